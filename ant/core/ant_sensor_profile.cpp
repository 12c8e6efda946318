/*
 * Holds the process-wide sensor callback and the lookup of ANT network keys, and implements a
 * sensor channel. The channel configures, opens, reconfigures and closes one radio channel through
 * blocking commands, and turns the messages dispatched to it into state changes and reports.
 * Commands await their answers on the calling thread while received messages come through
 * onMessage, so events of an earlier close can arrive after the channel was opened again; arrival
 * numbers marked at each open tell them apart. The atomic m_state is written on both sides: by the
 * open and close paths, and by onMessage, dispatch and onManagerEvent.
 */
#include "ant/core/ant_sensor_profile.h"

#include "ant/core/ant_command.h"
#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/types.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#ifndef SENVOY_NETWORK_KEY_1
#define SENVOY_NETWORK_KEY_1 ""
#endif
#ifndef SENVOY_NETWORK_KEY_2
#define SENVOY_NETWORK_KEY_2 ""
#endif

namespace senvoy {

namespace {
// Recursive, so a callback may call ANTSensor_SetCallback or ANTSensor_Deliver again on the same
// thread without deadlock; SetCallback from another thread waits until a running callback returns.
std::recursive_mutex g_callbackMutex; // held while the callback runs
ANTSensorCallback g_callback = nullptr;
void* g_context = nullptr;

// Returns -1 for any character that is not a hex digit; both letter cases are accepted.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
} // namespace

void ANTSensor_SetCallback(ANTSensorCallback callback, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(g_callbackMutex);
    g_callback = callback;
    g_context = context;
}

bool ANTSensor_Deliver(uint32_t code, const uint8_t* record, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(g_callbackMutex);
    if (!g_callback)
        return false;
    g_callback(code, 0, record, length, g_context);
    return true;
}

bool ANTSensor_ParseKey(const char* text, uint8_t key[8])
{
    if (!text || !key)
        return false;
    uint8_t out[8];
    int digits = 0;
    // Separators (space, tab, colon, hyphen and comma) are skipped anywhere; every other character
    // must be a hex digit, paired high nibble first. Example: "0A:1b" fills 0x0A and 0x1B but has
    // only four digits, so it fails; a seventeenth digit fails at once. key is written only after
    // exactly 16 digits.
    for (const char* p = text; *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == ':' || *p == '-' || *p == ',')
            continue;
        int v = hexValue(*p);
        if (v < 0 || digits >= 16)
            return false;
        if (digits % 2 == 0)
            out[digits / 2] = uint8_t(v << 4);
        else
            out[digits / 2] |= uint8_t(v);
        ++digits;
    }
    if (digits != 16)
        return false;
    std::memcpy(key, out, 8);
    return true;
}

bool ANTSensor_NetworkKey(uint8_t network, uint8_t key[8])
{
    if (network == 0) {
        std::memset(key, 0, 8);
        return true;
    }
    std::string name = "NetworkKey" + std::to_string(network);
    // The registry answers "no such value" without an error of its own, and
    // a registry it could not read with ERROR_READ_FAULT.
    ce::setLastError(ce::ERROR_SUCCESS);
    // A stored value that is not a valid key is logged, and then the built key is tried, as when
    // no value is stored; only an unreadable registry gives up without it.
    if (auto value = ce::reg::getString(ce::reg::Root::LocalMachine, ANT_KEY_REGISTRY_PATH, name)) {
        if (ANTSensor_ParseKey(value->c_str(), key))
            return true;
        ce::debugPrintf("Senvoy: %s in HKEY_LOCAL_MACHINE\\%s is not 16 hex digits", name.c_str(),
            ANT_KEY_REGISTRY_PATH);
    } else if (ce::getLastError() == ce::ERROR_READ_FAULT) {
        // A key may be stored that differs from the built one: none is given.
        ce::debugPrintf("Senvoy: the registry cannot be read; the key of ANT network %u is not known now", network);
        return false;
    }
    // Only networks 1 and 2 have built keys. When the built one does not parse either, the last
    // error becomes ERROR_FILE_NOT_FOUND, which callers tell apart from ERROR_READ_FAULT.
    const char* built = network == 1 ? SENVOY_NETWORK_KEY_1 : network == 2 ? SENVOY_NETWORK_KEY_2 : "";
    if (ANTSensor_ParseKey(built, key))
        return true;
    ce::setLastError(ce::ERROR_FILE_NOT_FOUND);
    return false;
}

ANTSensorProfile::ANTSensorProfile(uint8_t kind, uint8_t deviceType, uint8_t rf, uint16_t period, uint8_t network)
    : m_deviceType(deviceType)
    , m_rf(rf)
    , m_period(period)
    , m_network(network)
{
    m_sensorKind = kind;
    m_haveKey = ANTSensor_NetworkKey(network, m_networkKey);
    // m_keyUnread is set only when the lookup failed on an unreadable registry, which leaves the
    // last error at ERROR_READ_FAULT; a missing key is final and openWith does not look it up
    // again.
    m_keyUnread = !m_haveKey && ce::getLastError() == ce::ERROR_READ_FAULT;
}

void ANTSensorProfile::attach(ANTFramer* framer, uint8_t channel)
{
    // Each attach starts the channel over: state unassigned, decoder reset, and the mark at the
    // framer's next arrival number, so closedBeforeLastOpen drops closed events that arrived
    // earlier.
    m_framer = framer;
    m_channel = channel;
    m_state = STATE_UNASSIGNED;
    // What the radio sent before is of the channel's earlier users.
    if (framer)
        markFrom(framer->nextArrival());
    resetDecoder();
}

bool ANTSensorProfile::requestStatus(uint8_t* radioState)
{
    uint8_t status = 0;
    if (!ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, ANT_COMMAND_TIMEOUT_MS))
        return false;
    *radioState = status & 3;
    return true;
}

int ANTSensorProfile::open(uint8_t channel, uint16_t deviceNumber, uint8_t searchTimeout)
{
    return openWith(channel, deviceNumber, searchTimeout, true, true);
}

int ANTSensorProfile::openWith(
    uint8_t channel, uint16_t deviceNumber, uint8_t searchTimeout, bool askStatus, bool keyFirst)
{
    if (!m_framer)
        return 0;
    m_channel = channel;
    m_deviceNumber = deviceNumber;
    m_searchTimeout = searchTimeout;
    // Returns 2 without sending a command, but the channel, device number and search timeout
    // stored above stay changed.
    if (m_state == STATE_SEARCHING || m_state == STATE_TRACKING)
        return 2;
    if (m_keyUnread) {
        // The registry could not be read before: that was no answer, so it
        // is looked at again now.
        m_haveKey = ANTSensor_NetworkKey(m_network, m_networkKey);
        m_keyUnread = !m_haveKey && ce::getLastError() == ce::ERROR_READ_FAULT;
    }
    if (m_keyUnread) {
        // Still unread: this open fails and the next one reads again.
        ce::debugPrintf("Senvoy: the key of ANT network %u cannot be read; the channel is not opened", m_network);
        ce::setLastError(ce::ERROR_READ_FAULT);
        return 0;
    }
    if (!m_haveKey) {
        // Without its network's key the channel could never hear a sensor.
        ce::debugPrintf("Senvoy: no key for ANT network %u (set NetworkKey%u in HKEY_LOCAL_MACHINE\\%s)",
            m_network, m_network, ANT_KEY_REGISTRY_PATH);
        return 0;
    }
    const uint32_t t = ANT_COMMAND_TIMEOUT_MS;
    // With askStatus the radio's own state decides the clean-up: a running channel is closed and
    // unassigned, and an assigned one only unassigned. Without it the state kept here decides, and
    // only a closed channel is unassigned first.
    if (askStatus) {
        uint8_t radio = 0;
        if (!requestStatus(&radio))
            return 0;
        if (radio == ANT_STATE_SEARCHING || radio == ANT_STATE_TRACKING) {
            if (!ANTCommand_CloseChannel(m_framer, channel, ANT_CLOSE_TIMEOUT_MS)
                || !ANTCommand_UnassignChannel(m_framer, channel, t))
                return 0;
        } else if (radio == ANT_STATE_ASSIGNED) {
            if (!ANTCommand_UnassignChannel(m_framer, channel, t))
                return 0;
        }
    } else if (m_state == STATE_CLOSED && !ANTCommand_UnassignChannel(m_framer, channel, t)) {
        return 0;
    }
    // keyFirst decides whether the network key goes before the channel assignment or after the RF
    // frequency; the other steps keep their order either way.
    if (keyFirst && !ANTCommand_SetNetworkKey(m_framer, m_network, m_networkKey, t))
        return 0;
    if (!ANTCommand_AssignChannel(m_framer, channel, 0x00, m_network, t)
        || !ANTCommand_SetChannelId(m_framer, channel, deviceNumber, m_deviceType, m_transmissionType, t)
        || !ANTCommand_SetRfFrequency(m_framer, channel, m_rf, t))
        return 0;
    if (!keyFirst && !ANTCommand_SetNetworkKey(m_framer, m_network, m_networkKey, t))
        return 0;
    if (!ANTCommand_SetChannelPeriod(m_framer, channel, m_period, t)
        || !ANTCommand_SetSearchTimeout(m_framer, channel, searchTimeout, t))
        return 0;
    // Set to closed before the open command, so an open answer that reaches onMessage first can
    // move it to searching with the compare-exchange there; if the open fails, the state stays
    // closed.
    m_state = STATE_CLOSED;
    if (!ANTCommand_OpenChannel(m_framer, channel, t))
        return 0;
    // The mark is the arrival number the command layer gives for the open's answer; dispatch drops
    // closed events numbered before it.
    markFrom(ANTCommand_LastResponseArrival());
    m_state = STATE_SEARCHING;
    m_enabled = 1;
    return 1;
}

int ANTSensorProfile::configureListWith(uint8_t channel, const uint16_t* deviceNumbers, uint8_t count,
    uint8_t exclude, bool needTracking, uint8_t listTransmission)
{
    if (!m_framer || (count > 0 && !deviceNumbers))
        return 0;
    const uint32_t t = ANT_COMMAND_TIMEOUT_MS;
    // needTracking requires a tracking channel and always closes it. Otherwise any state ordered
    // from STATE_SEARCHING up is accepted, and the close is skipped when the status is 5.
    if (needTracking) {
        if (m_state != STATE_TRACKING || !ANTCommand_CloseChannel(m_framer, channel, t))
            return 0;
    } else {
        if (m_state < STATE_SEARCHING)
            return 0;
        uint8_t status = 0;
        if (!ANTCommand_RequestChannelStatus(m_framer, channel, &status, t))
            return 0;
        if (status != 5 && !ANTCommand_CloseChannel(m_framer, channel, t))
            return 0;
    }
    m_state = STATE_CLOSED;
    // List entries go to indices 0 to count - 1; a failure partway returns 0 and leaves the state
    // closed.
    for (uint8_t i = 0; i < count; ++i)
        if (!ANTCommand_AddChannelIdToList(m_framer, channel, deviceNumbers[i], m_deviceType, listTransmission, i, t))
            return 0;
    // After the list is set, the channel ID of the last open is set again and the channel
    // reopened; unlike openWith, m_enabled keeps its value.
    if (!ANTCommand_ConfigList(m_framer, channel, count, exclude, t)
        || !ANTCommand_SetChannelId(m_framer, channel, m_deviceNumber, m_deviceType, m_transmissionType, t)
        || !ANTCommand_OpenChannel(m_framer, channel, t))
        return 0;
    markFrom(ANTCommand_LastResponseArrival());
    m_state = STATE_SEARCHING;
    return 1;
}

void ANTSensorProfile::markFrom(uint32_t arrival)
{
    m_mark = arrival;
    m_marked = true;
}

bool ANTSensorProfile::closedBeforeLastOpen() const
{
    // Arrival numbers wrap, so they compare by signed difference: mark 10 and last read 8 give -2,
    // an earlier message; after a wrap, mark 2 and last read 4294967295 give -3, still earlier.
    return m_marked && int32_t(ANTFramer::arrivalOfLastRead() - m_mark) < 0;
}

int ANTSensorProfile::close()
{
    if (!m_framer)
        return 0;
    uint8_t radio = 0;
    if (!requestStatus(&radio))
        return 0;
    // Closes only a running channel, then unassigns unless the radio already had it unassigned; if
    // the unassign fails the state stays closed.
    if ((radio == ANT_STATE_SEARCHING || radio == ANT_STATE_TRACKING)
        && !ANTCommand_CloseChannel(m_framer, m_channel, ANT_CLOSE_TIMEOUT_MS))
        return 0;
    m_state = STATE_CLOSED;
    if (radio == ANT_STATE_UNASSIGNED)
        return 1;
    if (!ANTCommand_UnassignChannel(m_framer, m_channel, ANT_COMMAND_TIMEOUT_MS))
        return 0;
    m_state = STATE_UNASSIGNED;
    return 1;
}

int ANTSensorProfile::requestSensorId(uint8_t, uint8_t out[8])
{
    if (!m_framer || !out || m_state != STATE_TRACKING)
        return 0;
    uint16_t number = 0;
    uint8_t type = 0, transmission = 0;
    if (!ANTCommand_RequestChannelId(m_framer, m_channel, &number, &type, &transmission, ANT_COMMAND_TIMEOUT_MS))
        return 0;
    out[0] = m_channel;
    out[1] = 0;
    // The device number goes low byte first; bytes 1, 6 and 7 are zero.
    out[2] = uint8_t(number);
    out[3] = uint8_t(number >> 8);
    out[4] = type;
    out[5] = transmission;
    out[6] = out[7] = 0;
    return 1;
}

void ANTSensorProfile::onMessage(const uint8_t* message, uint16_t length)
{
    if (!message || length >= ANT_NO_MESSAGE || length == 0)
        return;
    const uint8_t id = message[0];
    const uint8_t* data = message + 1;
    // An event or response needs the channel, the answered id and a code; shorter ones never count
    // as responses.
    const bool response = id == ANT_MSG_EVENT && length >= 3;
    // Ownership follows the channel in the low five bits, with exceptions. The network key answer
    // belongs to the profiles of that network number, and the transmit power answer and the
    // start-up message are taken by every profile.
    bool mine = (data[0] & 31) == m_channel;
    if (response && data[1] == ANT_MSG_NETWORK_KEY)
        mine = data[0] == m_network;
    else if ((response && data[1] == ANT_MSG_TRANSMIT_POWER) || id == ANT_MSG_STARTUP)
        mine = true;
    if (!mine)
        return;
    if (id == ANT_MSG_EVENT) {
        if (length < 3)
            return;
        // A data[1] of 1 marks a channel event: its channel, 1 and event code go to m_data and are
        // dispatched as an event. Any other value answers a command and goes to m_response.
        if (data[1] == 1) {
            std::memcpy(m_data, data, 3);
            dispatch(data[2], true);
        } else {
            std::memcpy(m_response, data, 3);
            // The caller waits for its commands' answers where they arrive,
            // so a close it awaited may reach this thread only after it
            // opened the channel again. The open's answer follows that
            // close's event here: the channel searches again.
            if (data[1] == ANT_MSG_OPEN_CHANNEL && data[2] == 0) {
                uint8_t closed = STATE_CLOSED;
                m_state.compare_exchange_strong(closed, STATE_SEARCHING);
            }
        }
        return;
    }
    uint32_t code;
    switch (id) {
    case ANT_MSG_BROADCAST_DATA: code = ANT_CODE_BROADCAST; break;
    case ANT_MSG_ACKNOWLEDGED_DATA: code = ANT_CODE_ACKNOWLEDGED; break;
    case ANT_MSG_BURST_DATA: code = ANT_CODE_BURST; break;
    // Ids 0x5D to 0x5F become codes 157 to 159; any other id not listed passes on unchanged as its
    // code.
    case 0x5D: code = 157; break;
    case 0x5E: code = 158; break;
    case 0x5F: code = 159; break;
    default: code = id; break;
    }
    if (code >= ANT_CODE_BROADCAST && code <= 159) {
        // A data message shorter than a channel byte and a page is no page.
        if (length < 9)
            return;
        // m_data gets the channel byte and the eight page bytes; decode then reads the page from
        // m_data + 1.
        std::memcpy(m_data, data, 9);
    } else {
        // Other messages keep at most their first three data bytes in m_response.
        std::memcpy(m_response, data, length < 3 ? length : 3);
    }
    dispatch(code, false);
}

void ANTSensorProfile::dispatch(uint32_t code, bool event)
{
    // Compares the channel byte stored in m_data with this profile's channel.
    if (m_data[0] != m_channel)
        return;
    if (event && code != ANT_EVENT_CHANNEL_CLOSED) {
        onEvent(uint8_t(code));
    } else if (code == ANT_EVENT_CHANNEL_CLOSED) {
        // The caller awaits its commands' answers where they arrive, so the
        // closed event of a close before its last open (a new list's, or a
        // Disconnect's before a Connect) may reach this thread only after
        // the channel was opened again: it searches, and the application
        // must not hear of a sensor lost that it has just connected.
        if (closedBeforeLastOpen())
            return;
        // A closed event at or after the last open's mark sets closed, not unassigned, and is
        // reported.
        m_state = STATE_CLOSED;
        reportClosed();
    } else if (code == ANT_CODE_BROADCAST || code == ANT_CODE_ACKNOWLEDGED) {
        // A broadcast or acknowledged page means the sensor is heard: the state becomes tracking,
        // then the page is decoded and reported. Other codes fall through with nothing done.
        m_state = STATE_TRACKING;
        decode(m_data + 1);
        report();
    }
}

void ANTSensorProfile::onManagerEvent(uint32_t event, uint32_t)
{
    if (event != ANT_MANAGER_EVENT_RESET)
        return;
    // A radio reset drops the channel: the state becomes unassigned at once, and a closed report
    // goes out only when the channel was searching or tracking, so a channel already closed is not
    // reported twice.
    uint8_t was = m_state.exchange(STATE_UNASSIGNED);
    if (was == STATE_SEARCHING || was == STATE_TRACKING)
        reportClosed();
}

} // namespace senvoy
