#include "ant/antfs/antfs_engine_base.h"

#include "ant/core/ant_command.h"
#include "ant/core/ant_framer.h"
#include "platform/debug.h"

#include <chrono>
#include <string>

namespace senvoy {

namespace {
constexpr uint32_t kReleaseCommandMs = 1000;
constexpr uint32_t kReleaseCloseMs = 2100;
} // namespace

ANTFSEngineBase::ANTFSEngineBase(const char* name, uint32_t cancelledResponse)
    : m_name(name)
    , m_cancelledResponse(cancelledResponse)
{
}

void ANTFSEngineBase::enterStateForFuzzing(uint8_t state, ANTFramer* framer, uint8_t channel)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_framer = framer;
    m_channel = channel;
    m_state = state;
}

void ANTFSEngineBase::takeChannel(ANTFramer* framer, uint8_t channel)
{
    if (m_state != kStateClosed || m_thread)
        close();
    m_framer = framer;
    m_channel = channel;
    m_channelTaken = true;
    m_stop = false;
    m_cancel = 0;
}

void ANTFSEngineBase::startIdle()
{
    m_responses.clear();
    {
        // Idle at once, so the caller may start a request right away.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_state = kStateIdle;
        resetLocked();
        queueResponse(kResponseReset);
    }
    // A thread that outlived its join bound still serves this engine.
    if (!m_thread) {
        m_thread = OsThread_Create(&ANTFSEngineBase::threadMain, this);
        if (!m_thread)
            ce::debugPrintf("%s: the engine thread did not start", m_name);
    }
}

void ANTFSEngineBase::stopThread()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_stop = true;
        cancelLocked();
    }
    m_responses.clear();
    const std::string who = std::string(m_name) + " engine";
    if (m_thread && OsThread_Join(m_thread, kCloseBoundMs, who.c_str()) == OS_OK) {
        OsThread_Close(m_thread);
        m_thread = nullptr;
    }
}

void ANTFSEngineBase::releaseRadioChannel()
{
    if (!m_channelUsed.exchange(false) || !m_framer)
        return;
    // Closed and unassigned whatever state it is in: the radio refuses
    // either at once where there is nothing to do, and takes them in order,
    // so a slow answer to one takes nothing from the other. What the radio
    // says of the channel afterwards tells whether it was let go.
    // A close the radio has not ended yet refuses the unassign: asked once
    // more then.
    uint8_t status = 0;
    bool known = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ANTCommand_CloseChannel(m_framer, m_channel, kReleaseCloseMs);
        ANTCommand_UnassignChannel(m_framer, m_channel, kReleaseCommandMs);
        known = ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, kReleaseCloseMs) != 0;
        if (known && (status & 3) == ANT_STATE_UNASSIGNED)
            return;
    }
    if (!known)
        ce::debugPrintf("%s: channel %u left without word from the radio on how it stands", m_name,
            unsigned(m_channel));
    else
        ce::debugPrintf("%s: channel %u could not be released (state %u)", m_name, unsigned(m_channel), status & 3);
}

void ANTFSEngineBase::closedLocked()
{
    // The word is the engine's own; nothing is left cancelled behind it.
    m_cancel = 0;
    clearPostedLocked();
    m_state = kStateClosed;
}

void ANTFSEngineBase::cancelLocked()
{
    // What runs stays pending until it ends on the cancel word.
    if (!m_serving && !isReset(m_pending))
        m_pending = 0;
    m_cancel = 1;
    m_requestCv.notify_all();
    m_messageCv.notify_all();
}

void ANTFSEngineBase::onManagerEvent(uint32_t event, uint32_t)
{
    if (event != 1 && event != ANT_MANAGER_EVENT_RESET)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state > kStateIdle) {
        m_cancel = 1;
        // Whatever the radio has on the channel now (a step that ran on
        // through the reset may have left it open) is set up from the start.
        m_channelTaken = true;
        radioResetLocked();
        postLocked(kRequestReset);
        m_messageCv.notify_all();
    }
}

void ANTFSEngineBase::postLocked(uint8_t request)
{
    m_pending = request;
    m_requestCv.notify_all();
}

void ANTFSEngineBase::postWordLocked(uint8_t request, bool empty)
{
    if (m_pending == 0 && m_words.empty()) {
        postLocked(request);
        return;
    }
    if (empty || postedLocked(request))
        return;
    // A peer sends a word a channel period at the most, and the engine
    // takes each in turn: a long row means the engine is stuck.
    constexpr size_t kWordsKept = 16;
    if (m_words.size() >= kWordsKept) {
        // Told once until the row moves again.
        if (!m_wordsFull)
            ce::debugPrintf("%s: %zu words wait already; request %u and more dropped", m_name, m_words.size(),
                request);
        m_wordsFull = true;
        return;
    }
    m_words.push_back(request);
}

bool ANTFSEngineBase::postedLocked(uint8_t request) const
{
    if (m_pending == request && !m_serving)
        return true;
    for (uint8_t w : m_words)
        if (w == request)
            return true;
    return false;
}

void ANTFSEngineBase::clearPostedLocked()
{
    m_pending = 0;
    m_words.clear();
    m_wordsFull = false;
}

void ANTFSEngineBase::nextWordLocked()
{
    if (m_pending == 0 && !m_words.empty()) {
        m_pending = m_words.front();
        m_words.pop_front();
        m_wordsFull = false;
    }
}

ce::DWORD ANTFSEngineBase::threadMain(void* self)
{
    static_cast<ANTFSEngineBase*>(self)->mainLoop();
    return 0;
}

void ANTFSEngineBase::mainLoop()
{
    ANTFramer::setThreadCancelWord(&m_cancel);
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_cancel) {
            // What was pending before the cancel went with it; what is
            // pending now was posted after it, or is a reset.
            m_cancel = 0;
            queueResponse(m_cancelledResponse);
        }
        nextWordLocked();
        if (m_pending == 0) {
            const bool woken = m_requestCv.wait_for(lock, std::chrono::milliseconds(idleWaitMs()),
                [&] { return m_pending != 0 || m_stop || m_cancel; });
            if (!woken && !m_stop)
                onIdle(lock);
            continue; // the cancel word and the stop flag first
        }
        const uint8_t request = m_pending;
        m_serving = true;
        lock.unlock();
        uint8_t next = 0;
        ANTFSResponse response = serveRequest(request, &next);
        lock.lock();
        m_serving = false;
        if (m_pending == request)
            m_pending = 0; // a request posted meanwhile stays
        if (!next)
            next = stepAfterLocked();
        // A chained step is part of what ran: a cancel ends it too, and it
        // never takes the place of a request posted meanwhile (the radio's
        // reset, the host's next word), but for a failure, which resets.
        if (next) {
            if ((!m_cancel || isReset(next)) && (m_pending == 0 || isReset(next)))
                m_pending = next;
            else
                chainDroppedLocked(next);
        }
        // What waited behind the request comes after it and its step.
        nextWordLocked();
        // Queued once the request is cleared, so the caller may post the
        // next at once: the response carries its own request's records.
        if (response.code && !m_stop)
            queueResponse(std::move(response));
    }
    lock.unlock();
    ANTFramer::setThreadCancelWord(nullptr);
}

ANTFSResponse ANTFSEngineBase::serveRequest(uint8_t request, uint8_t* next)
{
    if (request != kRequestReset && request != kRequestFailedReset)
        return serve(request, next);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    resetLocked();
    if (request == kRequestReset)
        return ANTFSResponse(kResponseReset);
    // Then reset again and reported. Pending from here, under the same
    // lock: idle and with nothing pending, a caller's request would be
    // taken and then replaced by this reset.
    m_pending = kRequestReset;
    *next = kRequestReset;
    return {};
}

} // namespace senvoy
