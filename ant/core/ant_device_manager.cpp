/*
 * Runs two threads over one port and framer: a state thread that opens the port, retries a failed
 * open and resets the radio link, and a receive thread that reads each message from the framer and
 * hands it to the handler registered for its channel. The threads share m_action under
 * m_stateMutex, the event queue under m_queueMutex, and the handler table under m_handlerMutex and
 * the recursive m_dispatchMutex. start() launches the threads and asks for an open. stop() wakes
 * and joins them before closing the port.
 */
#include "ant/core/ant_device_manager.h"

#include "ant/core/ant_command.h"
#include "platform/debug.h"

namespace senvoy {

namespace {
// Longest wait of the state thread for an action, and so the interval between retries of a failed
// open.
constexpr uint32_t kActionWaitMs = 1000;
// Bound on each receive wait, so the loop checks m_stop at least this often.
constexpr uint32_t kReceiveWaitMs = 1000;
constexpr uint8_t ACTION_NONE = 0;
constexpr uint8_t ACTION_OPEN = 1;
// Set by requestReset from the receive thread; resetRadioLocked turns it into ACTION_RESET_DONE so
// the state loop goes on to reopen or close.
constexpr uint8_t ACTION_RESET = 2;
constexpr uint8_t ACTION_RESET_DONE = 3;
} // namespace

ANTDeviceManager::ANTDeviceManager()
    : ANTDeviceManager(std::make_unique<ANTDriverPort>())
{
}

ANTDeviceManager::ANTDeviceManager(std::unique_ptr<ANTPort> port)
    : m_port(std::move(port))
    , m_framer(std::make_unique<ANTFramer>(&m_cancel))
{
    // On any failure every public method returns early; the port gets no listener.
    if (m_queueMutex.create() != OS_OK || m_stateMutex.create() != OS_OK || m_handlerMutex.create() != OS_OK
        || m_actionCondition.create() != OS_OK || m_eventCondition.create() != OS_OK || !m_port
        || !m_framer->setPort(m_port.get())) {
        m_constructionFailed = true;
        return;
    }
    m_port->setListener(m_framer.get());
}

ANTDeviceManager::~ANTDeviceManager()
{
    // Joins the threads before the listener is cleared.
    stop();
    if (m_port)
        m_port->setListener(nullptr);
}

int ANTDeviceManager::start(bool autoRetry)
{
    if (m_constructionFailed)
        return 0;
    // A manager that is running is stopped first; if a thread cannot be joined, start fails.
    if (m_state != ANT_CONNECTION_STOPPED && !stop())
        return 0;
    // Cleared before the threads are created, since both loops leave as soon as m_stop is set.
    m_cancel = 0;
    m_stop = false;
    m_autoRetry = autoRetry;
    if (!m_framer->setPort(m_port.get()))
        return 0;
    // stop() nulls a handle only after a successful join, so a restart creates fresh threads.
    if (!m_stateThread) {
        m_stateThread = OsThread_Create(&ANTDeviceManager::stateThreadMain, this);
        if (!m_stateThread) {
            ce::debugPrintf("ANTDeviceManager: cannot start the state thread");
            return 0;
        }
    }
    if (!m_receiveThread) {
        m_receiveThread = OsThread_Create(&ANTDeviceManager::receiveThreadMain, this);
        if (!m_receiveThread) {
            ce::debugPrintf("ANTDeviceManager: cannot start the receive thread");
            return 0;
        }
    }
    {
        OsLock lock(m_queueMutex);
        // Events of an earlier run are dropped so waitEvent sees only this run's.
        m_events.clear();
    }
    OsLock lock(m_stateMutex);
    m_action = ACTION_OPEN;
    m_actionCondition.signal();
    return 1;
}

bool ANTDeviceManager::stop()
{
    if (m_constructionFailed)
        return true;
    {
        OsLock lock(m_stateMutex);
        // Set under the state mutex so the state loop cannot miss it between its check and its
        // wait.
        m_stop = true;
        m_actionCondition.signal();
    }
    {
        OsLock lock(m_queueMutex);
        // Wakes waitEvent callers, which then find the queue empty and return false.
        m_eventCondition.broadcast();
        m_events.clear();
    }
    {
        OsLock handlerLock(m_handlerMutex);
        for (auto& r : m_reserved)
            r = nullptr;
        std::lock_guard<std::recursive_mutex> lock(m_dispatchMutex);
        for (auto& h : m_handlers)
            h = nullptr; // not told: their owners delete them
    }
    m_framer->wake();
    bool ended = true;
    // Each join is bounded; a thread that did not end keeps its handle, so a later stop() tries
    // again.
    if (m_stateThread) {
        if (OsThread_Join(m_stateThread, kStateJoinBoundMs, "ANTDeviceManager state thread") == OS_OK) {
            OsThread_Close(m_stateThread);
            m_stateThread = nullptr;
        } else {
            ended = false;
        }
    }
    if (m_receiveThread) {
        if (OsThread_Join(m_receiveThread, kReceiveJoinBoundMs, "ANTDeviceManager receive thread") == OS_OK) {
            OsThread_Close(m_receiveThread);
            m_receiveThread = nullptr;
        } else {
            ended = false;
        }
    }
    if (!ended)
        return false; // a thread still runs on this object: leave its port alone
    {
        OsLock lock(m_stateMutex);
        // Sends the reset message without waiting, unless a reset action is pending.
        closePort();
        m_action = ACTION_NONE;
    }
    m_state = ANT_CONNECTION_STOPPED;
    return true;
}

int ANTDeviceManager::registerChannel(uint8_t channel, ANTChannelHandler* handler)
{
    if (channel >= ANT_CHANNELS || !handler || m_constructionFailed)
        return 0;
    OsLock lock(m_handlerMutex);
    // Fails when another handler reserved the channel or one is already registered; a reservation
    // by this same handler is consumed.
    if (m_reserved[channel] && m_reserved[channel] != handler)
        return 0;
    {
        std::lock_guard<std::recursive_mutex> dispatchLock(m_dispatchMutex);
        if (m_handlers[channel])
            return 0;
        // Attached before it becomes visible to dispatch.
        handler->attach(m_framer.get(), channel);
        m_handlers[channel] = handler;
    }
    m_reserved[channel] = nullptr;
    return 1;
}

int ANTDeviceManager::reserveChannel(uint8_t channel, const ANTChannelHandler* handler)
{
    if (channel >= ANT_CHANNELS || !handler || m_constructionFailed)
        return 0;
    OsLock lock(m_handlerMutex);
    // The same handler may reserve again, including one already registered on the channel.
    if ((m_handlers[channel] && m_handlers[channel] != handler)
        || (m_reserved[channel] && m_reserved[channel] != handler))
        return 0;
    m_reserved[channel] = handler;
    return 1;
}

void ANTDeviceManager::releaseChannel(uint8_t channel, const ANTChannelHandler* handler)
{
    if (channel >= ANT_CHANNELS || !handler || m_constructionFailed)
        return;
    OsLock lock(m_handlerMutex);
    if (m_reserved[channel] == handler)
        m_reserved[channel] = nullptr;
}

int ANTDeviceManager::unregisterChannel(ANTChannelHandler* handler)
{
    if (!handler || m_constructionFailed)
        return 0;
    OsLock lock(m_handlerMutex);
    uint8_t channel = handler->channel();
    // Taking the dispatch lock waits for a call into the handler in progress.
    std::lock_guard<std::recursive_mutex> dispatchLock(m_dispatchMutex);
    if (channel >= ANT_CHANNELS || m_handlers[channel] != handler)
        return 0;
    handler->detach();
    m_handlers[channel] = nullptr;
    return 1;
}

uint8_t ANTDeviceManager::connectionState() const
{
    return m_state;
}

bool ANTDeviceManager::waitEvent(uint32_t timeoutMs, uint32_t* event)
{
    if (m_constructionFailed)
        return false;
    OsLock lock(m_queueMutex);
    // Waits once: a wake without an event, or a timeoutMs of 0 on an empty queue, gives false.
    if (m_events.empty() && timeoutMs != 0 && !m_stop)
        m_eventCondition.timedWait(m_queueMutex, timeoutMs);
    if (m_events.empty())
        return false;
    if (event)
        *event = m_events.front();
    m_events.pop_front();
    return true;
}

// Takes only the queue mutex; both callers already hold m_stateMutex, so the order is state then
// queue. After stop() events are dropped.
void ANTDeviceManager::postEventLocked(uint32_t event)
{
    OsLock lock(m_queueMutex);
    if (m_stop)
        return;
    m_events.push_back(event);
    m_eventCondition.signal();
}

bool ANTDeviceManager::openPort()
{
    // A retry starts from a fresh open; the close comes before the two settings are applied.
    if (m_portOpen) {
        m_port->close();
        m_portOpen = false;
    }
    if (!m_port->configure(m_portSettingA, m_portSettingB) || !m_port->open())
        return false;
    m_portOpen = true;
    return true;
}

void ANTDeviceManager::closePort()
{
    if (!m_portOpen)
        return;
    // A reset caused by a radio error does not talk to the radio first.
    if (m_action != ACTION_RESET)
        ANTCommand_ResetSystem(m_framer.get(), 0);
    m_port->close();
    m_portOpen = false;
}

ce::DWORD ANTDeviceManager::stateThreadMain(void* self)
{
    static_cast<ANTDeviceManager*>(self)->stateLoop();
    return 0;
}

ce::DWORD ANTDeviceManager::receiveThreadMain(void* self)
{
    static_cast<ANTDeviceManager*>(self)->receiveLoop();
    return 0;
}

void ANTDeviceManager::stateLoop()
{
    m_stateRunning = true;
    for (;;) {
        uint8_t action;
        {
            OsLock lock(m_stateMutex);
            if (m_action == ACTION_NONE && !m_stop) {
                // In RETRYING with auto-retry, a wait that times out with no action becomes an
                // open: a failed open is retried about once a second.
                uint8_t r = m_actionCondition.timedWait(m_stateMutex, kActionWaitMs);
                if (r == OS_TIMEOUT && m_action == ACTION_NONE && m_state == ANT_CONNECTION_RETRYING && m_autoRetry)
                    m_action = ACTION_OPEN; // a failed open is retried once a second
            }
            action = m_action;
        }
        if (m_stop)
            break;
        if (action == ACTION_NONE)
            continue;
        uint32_t event = 0;
        if (action == ACTION_OPEN) {
            // The open runs outside the state mutex, so requestReset from the receive thread never
            // waits for it.
            bool opened = openPort();
            if (opened) {
                m_state = ANT_CONNECTION_OPEN;
                event = ANT_STATE_EVENT_OPENED;
            } else if (!m_autoRetry) {
                m_state = ANT_CONNECTION_CLOSED;
                event = ANT_STATE_EVENT_OPEN_FAILED;
                ce::debugPrintf("ANTDeviceManager: the radio did not open");
            } else {
                // No event and, below, m_action goes back to NONE; the timed wait above brings the
                // next attempt.
                m_state = ANT_CONNECTION_RETRYING;
            }
        }
        OsLock lock(m_stateMutex);
        if (event)
            postEventLocked(event);
        action = m_action; // the receive thread may have asked for a reset meanwhile
        if (action == ACTION_RESET)
            resetRadioLocked();
        else if (action != ACTION_RESET_DONE) {
            m_action = ACTION_NONE;
            continue;
        }
        if (m_autoRetry) {
            m_state = ANT_CONNECTION_RETRYING;
            m_action = ACTION_OPEN;
        } else {
            m_state = ANT_CONNECTION_CLOSED;
            m_action = ACTION_NONE;
        }
    }
    OsLock lock(m_stateMutex);
    m_action = ACTION_NONE;
    // stop() closes the port once the receive thread has ended too.
    m_stateRunning = false;
}

void ANTDeviceManager::resetRadioLocked()
{
    // Only an open link is reset.
    if (m_state != ANT_CONNECTION_OPEN)
        return;
    ce::debugPrintf("ANTDeviceManager: resetting the radio link");
    {
        std::lock_guard<std::recursive_mutex> lock(m_dispatchMutex);
        // Handlers hear of the reset while the port is still open, under the dispatch lock so no
        // onMessage runs at the same time.
        for (ANTChannelHandler* h : m_handlers)
            if (h)
                h->onManagerEvent(ANT_MANAGER_EVENT_RESET, 0);
    }
    closePort(); // no 0x4A: the action is a reset
    // The state a waiter of the reset event reads must already be the one
    // after the reset.
    m_state = m_autoRetry ? ANT_CONNECTION_RETRYING : ANT_CONNECTION_CLOSED;
    m_action = ACTION_RESET_DONE;
    m_actionCondition.signal();
    postEventLocked(ANT_STATE_EVENT_RESET);
}

void ANTDeviceManager::requestReset()
{
    OsLock lock(m_stateMutex);
    // A reset already pending or done is not asked for twice.
    if (m_action == ACTION_NONE || m_action == ACTION_OPEN) {
        m_action = ACTION_RESET;
        m_actionCondition.signal();
    }
}

void ANTDeviceManager::receiveLoop()
{
    m_receiveRunning = true;
    uint8_t message[ANT_MESSAGE_SIZE];
    while (!m_stop) {
        uint16_t r = m_framer->waitMessage(kReceiveWaitMs);
        if (m_stop)
            break;
        if (r == ANT_NO_MESSAGE)
            continue;
        // Gives the data length, ANT_NO_MESSAGE, or ANT_READ_ERROR, in which case message[0] holds
        // the error kind and, for a port error, message[1] a code.
        uint16_t n = m_framer->readMessage(message, ANT_MAX_DATA);
        if (n == ANT_NO_MESSAGE)
            continue;
        if (n == ANT_READ_ERROR) {
            ce::debugPrintf("ANTDeviceManager: radio error (kind %u, code %u)", message[0],
                message[0] == ANT_ERROR_PORT ? message[1] : 0u);
            requestReset();
            continue;
        }
        // A serial error from the radio resets the link like a read error, and is not dispatched.
        if (message[0] == ANT_MSG_SERIAL_ERROR) {
            ce::debugPrintf("ANTDeviceManager: the radio reports a serial error (%u)", n > 0 ? message[1] : 0u);
            requestReset();
            continue;
        }
        dispatch(message, n);
    }
    m_receiveRunning = false;
}

void ANTDeviceManager::dispatch(const uint8_t* message, uint16_t length)
{
    uint8_t channel = ANTFramer::channelOf(message, length);
    // Messages with no channel in range, such as radio-wide replies, go to no handler.
    if (channel >= ANT_CHANNELS)
        return;
    // Held across onMessage, so unregisterChannel waits for a call in progress to end.
    std::lock_guard<std::recursive_mutex> lock(m_dispatchMutex);
    ANTChannelHandler* h = m_handlers[channel];
    if (h && h->isEnabled())
        h->onMessage(message, length);
}

} // namespace senvoy
