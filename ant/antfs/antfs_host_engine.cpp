#include "ant/antfs/antfs_host_engine.h"
#include "ant/antfs/antfs_directory.h"
#include "ant/antfs/antfs_shared.h"
#include "ant/antfs/antfs_wire.h"

#include "ant/core/ant_command.h"
#include "ant/core/ant_framer.h"
#include "ant/core/checksums.h"
#include "platform/debug.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

namespace senvoy {

using namespace antfs_le;
using namespace antfs_wire;

namespace {

enum : uint8_t {
    REQ_RESET = ANTFSEngineBase::kRequestReset,
    REQ_SEARCH = 3,
    REQ_AUTHENTICATE = 8,
    REQ_DISCONNECT = 10,
    REQ_DOWNLOAD = 12,
    REQ_UPLOAD = 13,
    REQ_ERASE = 15,
    REQ_LINK_LOST = 16,
    REQ_FAILED = ANTFSEngineBase::kRequestFailed,
    REQ_FAILED_RESET = ANTFSEngineBase::kRequestFailedReset,
};

constexpr uint32_t kCommandMs = 1000;
constexpr uint32_t kCloseMs = 2100;
constexpr uint32_t kAckMs = ANTFSHostLink::kAckMs;
constexpr uint32_t kRequestMs = ANTFSHostLink::kRequestMs;
constexpr uint32_t kIdleMs = 2000;
constexpr uint32_t kSearchStepMs = 60000;
constexpr uint32_t kBurstsKept = 8;
// The longest the host waits for a client that shows itself busy with a
// request it no longer waits for: as long as it waits for any answer.
constexpr uint32_t kBusyMs = ANTFSHostLink::kAnswerMs;
// Beacons in a row that show the client idle in transport after a request
// went out show that it never took it. A slow client's radio beacons on
// from what it was last given for a few beacons after a request came, and
// a request asked again that the client took after all costs a second
// answer (the air time of the file once more) that the next request waits
// for; a request the client really dropped costs these beacons once, then
// the wait for the bound of the copy that was answered in its place.
constexpr uint32_t kUntakenBeacons = 8;
// Signs that came while no copy was owed, kept for copies noted late.
constexpr size_t kUnclaimedKept = 8;
// The kind of such a sign that is an answer whose id has not come yet.
constexpr uint8_t kAnyAnswer = 0xFF;
// A claimed file size beyond this is not believed: no such buffer is made.
constexpr uint64_t kLargestDownload = 64ull << 20;

const uint8_t kLinkTable[16] = { 3, 7, 15, 20, 25, 30, 34, 40, 45, 49, 54, 60, 65, 70, 75, 80 };

ANTFSTimeScale g_timeScale;
std::atomic<uint32_t> g_seed { 0 };
std::atomic<uint32_t> g_notedLateMs { 0 };

using Clock = std::chrono::steady_clock;

uint32_t msSince(Clock::time_point t)
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

} // namespace

void ANTFSHostEngine::setShuffleSeedForTests(uint32_t seed)
{
    g_seed = seed;
}

void ANTFSHostEngine::setTimeScaleForTests(uint32_t divisor)
{
    g_timeScale.set(divisor);
}

void ANTFSHostEngine::setCopiesNotedLateForTests(uint32_t ms)
{
    g_notedLateMs = ms;
}

size_t ANTFSHostEngine::burstsWaitingForTests()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_bursts.size();
}

uint32_t ANTFSHostEngine::scaled(uint32_t ms)
{
    return g_timeScale(ms);
}

ANTFSHostEngine::ANTFSHostEngine()
    : ANTFSEngineBase("ANT-FS host", ANTFS_HR_CANCELLED)
{
    std::memcpy(m_linkTable, kLinkTable, 16);
}

ANTFSHostEngine::~ANTFSHostEngine()
{
    close();
}

// ---- Operations -------------------------------------------------------------

void ANTFSHostEngine::close()
{
    stopThread();
    releaseRadioChannel();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    closedLocked();
    m_transfers.clear();
    m_rx.clear();
    m_rx.shrink_to_fit();
}

void ANTFSHostEngine::cancel()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    cancelLocked();
}

int ANTFSHostEngine::search(uint8_t rfFrequency, uint8_t linkFrequency, uint16_t deviceNumber)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_HOST_IDLE)
        return 0;
    if (m_pending)
        return 2;
    m_searchRf = rfFrequency;
    m_linkRfSetting = linkFrequency;
    m_searchDeviceNumber = deviceNumber;
    postLocked(REQ_SEARCH);
    return 1;
}

int ANTFSHostEngine::getDownloadProgress(uint32_t* done, uint32_t* total) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!done || !total)
        return 0;
    if (m_state != ANTFS_HOST_DOWNLOADING || !m_transfers.downloadProgress(done, total)) {
        *total = 10;
        *done = 0;
        return 0;
    }
    return 1;
}

int ANTFSHostEngine::getUploadProgress(uint32_t* done, uint32_t* total) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!done || !total)
        return 0;
    m_transfers.uploadProgress(done, total);
    return m_state == ANTFS_HOST_UPLOADING ? 1 : 0;
}

int ANTFSHostEngine::authenticate(uint8_t type, const uint8_t* text, uint32_t length, uint8_t* answer,
    uint32_t answerRoom, uint32_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_HOST_LINKED || length > 255 || (length && !text))
        return 0;
    if (m_pending)
        return 2;
    m_authCommand = type;
    m_authText.assign(text, text + length);
    m_answer = answer;
    m_answerRoom = answer ? answerRoom : 0;
    m_authTimeoutMs = timeoutMs;
    postLocked(REQ_AUTHENTICATE);
    return 1;
}

int ANTFSHostEngine::disconnect(uint8_t type, uint8_t duration, uint8_t appDuration)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state < 3)
        return 0;
    if (m_pending)
        return 2;
    m_disconnectType = type;
    m_disconnectTime = duration;
    m_disconnectAppTime = appDuration;
    postLocked(REQ_DISCONNECT);
    return 1;
}

int ANTFSHostEngine::download(
    uint16_t fileIndex, uint32_t offset, uint32_t size, uint32_t maxBlock, bool directory, int64_t listedSize)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_HOST_TRANSPORT)
        return 0;
    // Clients of this make and type know only the older request, whose
    // offset is 16 bits wide: a larger one cannot be asked for.
    const bool legacy = m_beaconManufacturer == 1 && m_beaconDeviceType == 782;
    if (legacy && offset > 0xFFFF)
        return 0;
    if (m_pending)
        return 2;
    m_transfers.takeDownload(fileIndex, offset, size, maxBlock, legacy, directory, listedSize);
    postLocked(REQ_DOWNLOAD);
    return 1;
}

int ANTFSHostEngine::upload(uint16_t fileIndex, uint32_t offset, uint32_t size, const uint8_t* data,
    bool startAtOffset, uint32_t maxBlock)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_HOST_TRANSPORT || (size && !data) || uint64_t(offset) + size > 0xFFFFFFFFu)
        return 0;
    if (m_pending)
        return 2;
    m_transfers.takeUpload(fileIndex, offset, size, data, startAtOffset, maxBlock);
    postLocked(REQ_UPLOAD);
    return 1;
}

int ANTFSHostEngine::erase(uint16_t fileIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_HOST_TRANSPORT)
        return 0;
    if (m_pending)
        return 2;
    m_transfers.takeErase(fileIndex);
    postLocked(REQ_ERASE);
    return 1;
}

void ANTFSHostEngine::attach(ANTFramer* framer, uint8_t channel)
{
    takeChannel(framer, channel);
    m_channelReady = false; // this channel is set up from the start
    // The link table in a new order each start: every place takes the
    // ((rand mod 15) + 1)-th unused entry, counting on from the last.
    uint32_t seed = g_seed ? g_seed.load() : uint32_t(std::time(nullptr));
    bool used[16] = {};
    uint32_t state = seed;
    int at = 15;
    for (int place = 0; place < 16; ++place) {
        state = state * 1103515245u + 12345u;
        int steps = int((state >> 16) % 15) + 1;
        while (steps > 0) {
            at = (at + 1) % 16;
            if (!used[at])
                --steps;
        }
        used[at] = true;
        m_linkTable[place] = kLinkTable[at];
    }
    startIdle();
}

// ---- Engine thread ----------------------------------------------------------

void ANTFSHostEngine::addFailures(uint32_t n)
{
    m_failures = std::min<uint32_t>(100, m_failures + n);
}

void ANTFSHostEngine::resetLocked()
{
    m_cancel = 0;
    m_beaconSeen = false;
    m_clientState = 0;
    m_lowerCount = 2;
    m_clientSerial = 0;
    m_clientName.clear();
    m_clientDeviceNumber = 0;
    m_rx.clear();
    m_rxActive = false;
    m_rxLimit = kShortArea;
    m_bursts.clear();
    m_owed.clear();
    m_unclaimedSigns.clear();
    m_quietSinceAnswer = false;
    m_busyCounted = false;
    m_busyPeriod = false;
    m_broadcastState = 0;
    m_transportShown = false;
    m_linkGivenUp = false;
    m_idleSinceAsked = 0;
    m_awaitedId = 0;
    m_awaitedDropped = false;
    m_awaitedMaybeDropped = false;
    m_otherSign = {};
    m_signPending = false;
    m_tentative = false;
    m_burstAwaited = false;
    if (m_state != ANTFS_HOST_CLOSED)
        m_state = ANTFS_HOST_IDLE;
    clearPostedLocked();
}

void ANTFSHostEngine::chainDroppedLocked(uint8_t next)
{
    // A search round ended as the cancel came: the search is over, and
    // the host takes requests again. The radio's channel has stopped
    // searching already; the next search sets it up again.
    if (next == REQ_SEARCH && m_state == ANTFS_HOST_SEARCHING)
        m_state = ANTFS_HOST_IDLE;
}

uint32_t ANTFSHostEngine::idleWaitMs() const
{
    return scaled(kIdleMs);
}

void ANTFSHostEngine::onIdle(std::unique_lock<std::recursive_mutex>& lock)
{
    if (m_state == ANTFS_HOST_LINKED || m_state == ANTFS_HOST_TRANSPORT) {
        lock.unlock();
        sendPing();
        lock.lock();
    }
}

ANTFSResponse ANTFSHostEngine::foundLocked() const
{
    ANTFSResponse found(ANTFS_HR_FOUND);
    found.client.serialNumber = m_clientSerial;
    found.client.manufacturerAndType = uint32_t(m_beaconManufacturer) | uint32_t(m_beaconDeviceType) << 16;
    found.client.beaconBytes = uint32_t(m_authType) | uint32_t(m_status1) << 8 | uint32_t(m_status2) << 16;
    found.channelDeviceNumber = m_clientDeviceNumber;
    found.data.assign(m_clientName.begin(), m_clientName.end());
    return found;
}

ANTFSResponse ANTFSHostEngine::serve(uint8_t request, uint8_t* next)
{
    switch (request) {
    case REQ_SEARCH: {
        m_state = ANTFS_HOST_SEARCHING;
        int r = runSearch();
        if (r == 1) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_state = ANTFS_HOST_LINKED;
            return foundLocked();
        }
        if (r == 0 && !m_stop) {
            *next = REQ_SEARCH; // the search runs on
            return {};
        }
        if (r == -2) {
            *next = REQ_FAILED;
            return {};
        }
        runDisconnect();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        resetLocked();
        return {};
    }
    case REQ_AUTHENTICATE:
        m_state = ANTFS_HOST_AUTHENTICATING;
        return runAuthenticate();
    case REQ_DISCONNECT: {
        m_state = ANTFS_HOST_DISCONNECTING;
        runDisconnect();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        resetLocked();
        return ANTFS_HR_DISCONNECTED;
    }
    case REQ_DOWNLOAD:
        m_state = ANTFS_HOST_DOWNLOADING;
        m_linkGivenUp = false;
        return endTransfer(m_transfers.runDownload(), ANTFS_HR_DOWNLOAD_FAILED);
    case REQ_UPLOAD:
        m_state = ANTFS_HOST_UPLOADING;
        m_linkGivenUp = false;
        return endTransfer(m_transfers.runUpload(), ANTFS_HR_UPLOAD_FAILED);
    case REQ_ERASE: {
        m_state = ANTFS_HOST_ERASING;
        m_linkGivenUp = false;
        ANTFSResponse r(m_transfers.runErase());
        // A client never ready to be asked is let go, as a failed download's.
        if (m_linkGivenUp)
            return endTransfer(std::move(r), ANTFS_HR_ERASE_FAILED);
        if (r.code == ANTFS_HR_ERASE_FAILED)
            addFailures(25);
        m_state = ANTFS_HOST_TRANSPORT;
        return r;
    }
    case REQ_LINK_LOST: {
        ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_beaconSeen = false;
        m_channelReady = false;
        if (m_state < ANTFS_HOST_LINKED)
            return {};
        resetLocked();
        return ANTFS_HR_LINK_LOST;
    }
    case REQ_FAILED: {
        ce::debugPrintf("ANT-FS host: a radio command failed; the channel is closed");
        ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs);
        ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs);
        uint8_t status = 0;
        ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, kCommandMs);
        m_channelReady = false;
        *next = REQ_FAILED_RESET;
        return ANTFS_HR_FAILED;
    }
    default:
        return {};
    }
}

ANTFSResponse ANTFSHostEngine::endTransfer(ANTFSResponse response, uint32_t failed)
{
    if (response.code == failed && !m_cancel) {
        addFailures(25);
        runDisconnect();
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        resetLocked();
        return response;
    }
    m_state = ANTFS_HOST_TRANSPORT;
    return response;
}

bool ANTFSHostEngine::setUpSearchChannel(bool full)
{
    m_channelUsed = true;
    uint8_t status = 0;
    const bool known = ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, kCommandMs) != 0;
    if (!known && !full)
        return false;
    if (!known) {
        // Set up from the start whatever it is in (a user before us may
        // have left it open): closed and unassigned first, each refused at
        // once by the radio where there is nothing to do.
        ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs);
        ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs);
    } else if ((status & 3) >= ANT_STATE_SEARCHING && !ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs)) {
        return false;
    }
    if (full) {
        if (known && (status & 3) != ANT_STATE_UNASSIGNED
            && !ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs))
            return false;
        bool keyed = false;
        for (int attempt = 0; attempt < 6 && !keyed; ++attempt)
            keyed = ANTCommand_SetNetworkKey(m_framer, m_network, m_networkKey, kCommandMs) != 0;
        if (!keyed || !ANTCommand_AssignChannel(m_framer, m_channel, 0x00, m_network, kCommandMs)
            || !ANTCommand_SetChannelPeriod(m_framer, m_channel, m_searchPeriod, kCommandMs)
            || !ANTCommand_SetSearchTimeout(m_framer, m_channel, 255, kCommandMs)
            || !ANTCommand_SetRfFrequency(m_framer, m_channel, m_searchRf, kCommandMs)
            || !ANTCommand_SetSearchWaveform(m_framer, m_channel, kCommandMs))
            return false;
        m_channelReady = true;
    } else if (!ANTCommand_SetChannelPeriod(m_framer, m_channel, m_searchPeriod, kCommandMs)
        || !ANTCommand_SetRfFrequency(m_framer, m_channel, m_searchRf, kCommandMs)) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_beaconSeen = false;
        m_idsRecorded = false;
        m_clientState = 0;
    }
    return ANTCommand_SetChannelId(m_framer, m_channel, m_searchDeviceNumber, m_deviceType, m_transmissionType,
               kCommandMs)
        && ANTCommand_OpenChannel(m_framer, m_channel, kCommandMs);
}

bool ANTFSHostEngine::waitBeacon(uint32_t ms, bool linkState)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    const uint32_t seen = m_beacons;
    return m_messageCv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        if (m_stop || m_cancel)
            return true;
        if (m_beacons == seen)
            return false;
        return linkState ? m_clientState == 0 : m_clientState == 1 && m_beaconHostSerial == m_hostSerial;
    }) && !m_stop && !m_cancel;
}

int ANTFSHostEngine::runSearch()
{
    bool full = !m_channelReady;
    for (;;) {
        if (m_stop || m_cancel)
            return -1;
        if (!setUpSearchChannel(full))
            return m_cancel || m_stop ? -1 : -2;
        full = false;
        // A client in the link layer.
        for (;;) {
            if (waitBeacon(scaled(kSearchStepMs), true))
                break;
            if (m_stop || m_cancel)
                return -1;
            uint8_t status = 0;
            if (ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, kCommandMs)
                && (status & 3) < ANT_STATE_SEARCHING)
                return 0;
        }
        uint16_t number = 0;
        uint8_t type = 0, transmission = 0;
        if (ANTCommand_RequestChannelId(m_framer, m_channel, &number, &type, &transmission, kCommandMs)) {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_clientDeviceNumber = number;
        }
        if (!link()) {
            if (m_stop || m_cancel)
                return -1;
            continue; // back to searching
        }
        // Who it is: its serial number and name.
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_authCommand = AUTH_SERIAL;
            m_authText.clear();
            m_answer = nullptr;
            m_answerRoom = 0;
            m_authTimeoutMs = 5000;
        }
        m_state = ANTFS_HOST_LINKED;
        const uint32_t r = runAuthenticate().code;
        m_state = ANTFS_HOST_SEARCHING;
        if (r == ANTFS_HR_AUTH_ACCEPTED)
            return 1;
        if (m_stop || m_cancel)
            return -1;
        runDisconnect();
        full = true;
    }
}

namespace {

// The response id of the answer a command asks for; 0 for a command that
// gets none (link, disconnect, ping).
uint8_t answerTo(const uint8_t* sent)
{
    if (sent[0] != ANTFS_ID)
        return 0;
    switch (sent[1]) {
    case CMD_AUTHENTICATE:
    case CMD_DOWNLOAD_LEGACY:
    case CMD_DOWNLOAD:
    case CMD_UPLOAD:
    case CMD_ERASE:
    case CMD_UPLOAD_DATA:
        return uint8_t(sent[1] | 0x80);
    default:
        return 0;
    }
}

// How long the host waits for that answer.
uint32_t answerBoundMs(uint8_t response)
{
    switch (response) {
    case RSP_UPLOAD:
        return 5 * ANTFSHostLink::kAckMs;
    case RSP_ERASE:
    case RSP_UPLOAD_DATA:
        return ANTFSHostLink::kAnswerMs;
    default:
        return ANTFSHostLink::kRequestMs;
    }
}

bool atOrAfter(uint32_t arrival, uint32_t from)
{
    return int32_t(arrival - from) >= 0;
}

} // namespace

void ANTFSHostEngine::transferCompleted(const uint8_t* sent)
{
    // On the engine thread, right after the transfer's wait saw the event.
    const uint32_t arrival = ANTCommand_LastCompletionArrival();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_answerFrom = arrival;
    countIdleFromLocked(arrival, false);
    if (const uint8_t response = sent ? answerTo(sent) : 0)
        oweLocked(response, arrival, false);
}

bool ANTFSHostEngine::sendRequest(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs)
{
    return sendCopy(data, length, acknowledged, timeoutMs, false);
}

bool ANTFSHostEngine::sendAgain(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs)
{
    if (m_stop || m_cancel || (!acknowledged && length < 2) || (acknowledged && length != 8))
        return false;
    ce::debugPrintf("ANT-FS host: the client did not take the request; asking it again");
    return sendCopy(data, length, acknowledged, timeoutMs, true);
}

bool ANTFSHostEngine::sendCopy(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs, bool again)
{
    if (m_stop || m_cancel || (!acknowledged && length < 2) || (acknowledged && length != 8))
        return false;
    {
        // From here on, the copy awaited so far is no longer what a sign
        // is weighed against: one that comes before this copy is noted
        // (its send may end after the client took it and showed something
        // of it) is kept for this copy (awaitedNotedLocked).
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_awaitedId = 0;
    }
    const uint8_t r = acknowledged ? ANTCommand_SendAcknowledgedData(m_framer, m_channel, data, timeoutMs)
                                   : ANTCommand_SendBurst(m_framer, m_channel, data, length, timeoutMs);
    uint32_t arrival = 0;
    if (r == ANT_RESULT_OK) {
        arrival = ANTCommand_LastCompletionArrival();
    } else if (r == ANT_RESULT_FAILED && ANTCommand_LastFailedOnAir(&arrival)) {
        // The client may have it all the same (its acknowledgement was
        // lost): it is awaited as a copy that went out. One the client
        // never had shows itself untaken as any other, and goes out again.
        ce::debugPrintf("ANT-FS host: the radio failed a request the client may have; its answer is awaited");
    } else {
        if (r == ANT_RESULT_CANCELLED)
            transferCancelled(data);
        return false;
    }
    if (const uint32_t late = g_notedLateMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(late));
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Asked again, the answer is still taken from the first copy's end on:
    // the client answers either alike. Whether it took this one is told
    // from here on; if it took both, it answers both.
    if (!again)
        m_answerFrom = arrival;
    countIdleFromLocked(arrival, false);
    // What the client shows of an earlier copy's answer tells nothing of
    // this one.
    m_awaitedDropped = false;
    m_awaitedMaybeDropped = false;
    m_burstAwaited = false;
    if (const uint8_t response = answerTo(data)) {
        m_awaitedId = oweLocked(response, arrival, false, &m_awaitedDropped);
        awaitedNotedLocked(arrival);
    }
    return true;
}

void ANTFSHostEngine::awaitedNotedLocked(uint32_t from)
{
    // A sign of another copy than this one that came once this one was out
    // (before the engine thread could note it) is taken as if it had come
    // now.
    if (!m_otherSign.seen || !atOrAfter(m_otherSign.arrival, from) || m_awaitedId == 0
        || std::none_of(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return o.id == m_awaitedId; }))
        return;
    countIdleFromLocked(m_otherSign.countFrom, true);
    if (m_otherSign.kindless)
        m_awaitedMaybeDropped = true;
}

bool ANTFSHostEngine::ask(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs, int attempts,
    uint8_t response, uint32_t answerMs, std::vector<uint8_t>* answer)
{
    int sends = 0;
    // A copy the radio refused, or failed before all of it was on the
    // air, never reached the client: another goes out at once.
    auto send = [&](bool again) {
        while (sends < attempts && !m_stop && !m_cancel) {
            ++sends;
            if (sendCopy(data, length, acknowledged, timeoutMs, again))
                return true;
        }
        return false;
    };
    if (!send(false))
        return false;
    Clock::time_point sentAt = Clock::now();
    for (;;) {
        const uint32_t waited = msSince(sentAt);
        bool untaken = false;
        if (waited < answerMs && waitAnswer(response, answerMs - waited, answer, &untaken))
            return true;
        if (!untaken || sends >= attempts)
            return false;
        ce::debugPrintf("ANT-FS host: the client did not take the request; asking it again");
        if (!send(true))
            return false;
        sentAt = Clock::now();
    }
}

void ANTFSHostEngine::transferCancelled(const uint8_t* sent)
{
    uint32_t arrival = 0;
    const uint8_t end = ANTCommand_LastCancelledEnd(&arrival);
    const uint8_t response = answerTo(sent);
    if (!response
        || (end != ANT_CANCELLED_END_TO_COME && end != ANT_CANCELLED_COMPLETED && end != ANT_CANCELLED_FAILED))
        return; // the client never had it
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Its end may have come (and been handled here) before the cancel was
    // seen: the client may have it then, failed or not (its acknowledgement
    // lost), and its answer may have begun already.
    oweLocked(response, arrival, end == ANT_CANCELLED_END_TO_COME);
}

uint32_t ANTFSHostEngine::oweLocked(uint8_t response, uint32_t from, bool onAir, bool* dropped)
{
    // The receive side may have handled the answer's beginning, or the
    // client's beacons showing it done with the request, before the engine
    // thread came here from the copy's end: the first such sign since
    // accounts for it.
    for (auto it = m_unclaimedSigns.begin(); it != m_unclaimedSigns.end(); ++it) {
        if (!atOrAfter(it->arrival, from) || (it->kind != 0 && it->kind != kAnyAnswer && it->kind != response))
            continue;
        const bool any = it->kind == kAnyAnswer;
        if (dropped)
            *dropped = it->kind == 0;
        m_unclaimedSigns.erase(m_unclaimedSigns.begin(), it + 1);
        if (!any)
            return 0;
        // An answer whose id is still to come: this copy is taken for the
        // one it answers, as the oldest owed would be.
        m_tentativeCopy = Owed { ++m_owedIds, response, from, onAir, {}, {} };
        m_tentative = true;
        m_burstAwaited = true;
        return m_owedIds;
    }
    // All came before this copy, or answer another kind: none tells of it
    // or of a later one.
    m_unclaimedSigns.clear();
    const Clock::time_point now = Clock::now();
    m_owed.push_back(
        Owed { ++m_owedIds, response, from, onAir, now + std::chrono::milliseconds(scaled(answerBoundMs(response))),
            now + std::chrono::milliseconds(scaled(kBusyMs)) });
    return m_owedIds;
}

void ANTFSHostEngine::signLocked(uint32_t arrival, uint8_t kind)
{
    // One sign, one copy: a client that took a request twice answers (or
    // drops) each copy in turn, and what it showed of the first tells
    // nothing of the second. An answer tells its kind: it answers the
    // oldest copy of that kind, whatever of another kind the client never
    // had. A sign without one is the oldest copy's.
    auto it = m_owed.begin();
    if (kind != 0)
        it = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return o.response == kind; });
    if (it == m_owed.end()) {
        if (m_unclaimedSigns.size() >= kUnclaimedKept)
            m_unclaimedSigns.pop_front();
        m_unclaimedSigns.push_back(Sign { arrival, kind });
        return;
    }
    if ((kind != 0 || !it->onAir) && atOrAfter(arrival, it->from)) {
        const bool awaited = it->id == m_awaitedId;
        if (awaited && kind == 0)
            m_awaitedDropped = true;
        m_burstAwaited = awaited && kind != 0;
        const uint32_t id = it->id;
        m_owed.erase(it);
        otherCopySignLocked(id, arrival, kind);
        m_messageCv.notify_all();
    }
}

void ANTFSHostEngine::countIdleFromLocked(uint32_t arrival, bool after)
{
    m_untakenFrom = arrival;
    m_untakenAfter = after;
    m_idleSinceAsked = 0;
}

void ANTFSHostEngine::otherCopySignLocked(uint32_t accounted, uint32_t arrival, uint8_t kind)
{
    if (accounted == m_awaitedId)
        return;
    // The engine thread notes a copy only once it saw its send end: a sign
    // that came meanwhile is kept for it (awaitedNotedLocked).
    m_otherSign = OtherSign { true, arrival, m_lastArrival, kind == 0 };
    if (m_awaitedId == 0)
        return;
    const auto awaited
        = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return o.id == m_awaitedId; });
    if (awaited == m_owed.end())
        return;
    // What the client showed was another copy's: the busy beacons and the
    // burst of it tell nothing of the awaited one, whose beacons showing
    // the client idle are counted again from here.
    countIdleFromLocked(m_lastArrival, true);
    // A sign without a kind that came once the awaited copy was out may
    // have been the awaited copy's own (the older one it accounted for
    // the client may never have had): the request is asked again rather
    // than waited for to its bound. Another copy of the same request is
    // answered alike, and owed like any.
    if (kind == 0 && !awaited->onAir && atOrAfter(arrival, awaited->from))
        m_awaitedMaybeDropped = true;
}

void ANTFSHostEngine::answerBeganLocked(uint32_t arrival)
{
    m_signPending = true;
    m_signArrival = arrival;
    m_tentative = false;
    // Most likely the oldest copy's answer: it is accounted for at once,
    // until the answer's id tells otherwise; with none owed, for the copy
    // the engine thread notes next.
    const auto oldest = m_owed.begin();
    if (oldest == m_owed.end()) {
        if (m_unclaimedSigns.size() >= kUnclaimedKept)
            m_unclaimedSigns.pop_front();
        m_unclaimedSigns.push_back(Sign { arrival, kAnyAnswer });
    } else if (atOrAfter(arrival, oldest->from)) {
        m_tentativeCopy = *oldest;
        m_tentative = true;
        m_burstAwaited = oldest->id == m_awaitedId;
        m_owed.erase(oldest);
        m_messageCv.notify_all();
    }
}

void ANTFSHostEngine::forgetAnyAnswerLocked()
{
    m_unclaimedSigns.erase(std::remove_if(m_unclaimedSigns.begin(), m_unclaimedSigns.end(),
                               [&](const Sign& sign) { return sign.kind == kAnyAnswer; }),
        m_unclaimedSigns.end());
}

void ANTFSHostEngine::answerKindLocked(uint8_t kind)
{
    m_signPending = false;
    if (!m_tentative) {
        forgetAnyAnswerLocked(); // told now, with its kind
        signLocked(m_signArrival, kind);
        return;
    }
    m_tentative = false;
    if (kind == 0 || kind == m_tentativeCopy.response) {
        otherCopySignLocked(m_tentativeCopy.id, m_signArrival, kind);
        return;
    }
    // The answer to a copy of another kind: the oldest copy, never had or
    // dropped by the client, is still owed, in its place, and the answer
    // accounts for the oldest of its own kind.
    const auto later = std::find_if(
        m_owed.begin(), m_owed.end(), [&](const Owed& o) { return int32_t(o.id - m_tentativeCopy.id) > 0; });
    m_owed.insert(later, m_tentativeCopy);
    m_burstAwaited = false;
    signLocked(m_signArrival, kind);
}

void ANTFSHostEngine::burstCutLocked()
{
    if (m_signPending && !m_tentative) {
        forgetAnyAnswerLocked(); // told now, as no answer
        signLocked(m_signArrival, 0);
    } else if (m_burstAwaited) {
        m_awaitedDropped = true;
        m_messageCv.notify_all();
    } else if (m_signPending && m_tentative) {
        otherCopySignLocked(m_tentativeCopy.id, m_signArrival, 0);
        m_messageCv.notify_all();
    }
    m_signPending = false;
    m_tentative = false;
    m_burstAwaited = false;
}

bool ANTFSHostEngine::untakenLocked() const
{
    // Busy beacons left over from the client's last answer say nothing of
    // the request: only those the readiness rule counts do.
    // Since the request went out, or since the client was last seen done
    // with another copy (what came up to it was that copy's).
    auto since = [&](uint32_t arrival) {
        return m_untakenAfter ? int32_t(arrival - m_untakenFrom) > 0 : atOrAfter(arrival, m_untakenFrom);
    };
    return m_idleSinceAsked >= kUntakenBeacons && !(m_busyCounted && since(m_lastBusy))
        && !(m_burstBegun && since(m_lastBurstBegin));
}

bool ANTFSHostEngine::readyForRequestLocked() const
{
    // A busy beacon counts only once one not busy came after the client's
    // last answer began: until then it may be left over from that answer.
    const bool busy = m_broadcastState == 3 && m_busyCounted && m_lastBusy == m_lastBroadcast;
    return m_transportShown && !busy;
}

void ANTFSHostEngine::giveUpLinkLocked(const char* why)
{
    ce::debugPrintf("ANT-FS host: %s; the link ends", why);
    m_linkGivenUp = true;
    m_owed.clear();
    m_unclaimedSigns.clear();
    m_awaitedId = 0;
    m_tentative = false;
}

void ANTFSHostEngine::owedSeenLocked(const uint8_t* message, uint16_t length, uint32_t arrival)
{
    const uint8_t id = message[0];
    if (id == ANT_MSG_BURST_DATA && length >= 9) {
        const uint8_t* packet = message + 2;
        if (((message[1] >> 5) & 3) != 0) {
            // The packet after the beacon that leads an answer: its id.
            if (m_signPending && m_rxActive)
                answerKindLocked(packet[0] == ANTFS_ID ? packet[1] : 0);
            return;
        }
        if (m_rxActive)
            burstCutLocked();
        m_lastBurstBegin = arrival;
        m_burstBegun = true;
        m_quietSinceAnswer = false;
        // The client began to answer the oldest copy it owes of the
        // answer's kind: whatever of it comes is taken for no later
        // request, which goes out after this began. The busy beacons
        // before it were this answer's.
        m_busyPeriod = false;
        m_burstAwaited = false;
        if (packet[0] == BEACON_ID && (message[1] & 0x80) == 0)
            answerBeganLocked(arrival);
        else
            signLocked(arrival, packet[0] == ANTFS_ID ? packet[1] : 0);
        return;
    }
    if (id != ANT_MSG_EVENT || length < 3)
        return;
    // A cancelled copy's own end, the first on the channel since:
    // completed or failed, the client may have it, and its answer may come
    // from here on; refused, the client never had it.
    const uint8_t kind = message[2], code = message[3];
    const bool ended = kind == 1 && (code == ANT_EVENT_TRANSFER_TX_COMPLETED || code == ANT_EVENT_TRANSFER_TX_FAILED);
    const bool refused = (kind == ANT_MSG_ACKNOWLEDGED_DATA || kind == ANT_MSG_BURST_DATA) && code != 0;
    if (!ended && !refused)
        return;
    for (auto it = m_owed.begin(); it != m_owed.end();) {
        if (!it->onAir || !atOrAfter(arrival, it->from)) {
            ++it;
        } else if (ended) {
            it->from = arrival;
            it->onAir = false;
            ++it;
        } else {
            it = m_owed.erase(it);
            m_messageCv.notify_all();
        }
    }
}

bool ANTFSHostEngine::sendAcknowledged(const uint8_t payload[8], uint32_t timeoutMs, int attempts)
{
    for (int i = 0; i < attempts && !m_stop && !m_cancel; ++i) {
        if (ANTCommand_SendAcknowledgedData(m_framer, m_channel, payload, timeoutMs) == ANT_RESULT_OK) {
            transferCompleted(payload);
            return true;
        }
    }
    return false;
}

bool ANTFSHostEngine::link()
{
    uint8_t rf;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_failures >= 100) {
            m_linkIndex = uint8_t((m_linkIndex + 1) % 16);
            m_failures = 0;
        }
        rf = m_linkRfSetting != 255 ? m_linkRfSetting : m_linkTable[m_linkIndex];
        m_linkRf = rf;
        m_otherHost = false;
    }
    uint8_t command[8] = { ANTFS_ID, CMD_LINK, rf, 4 };
    put32(command + 4, m_hostSerial);
    if (!sendAcknowledged(command, kAckMs, 8))
        return false;
    if (!ANTCommand_SetChannelPeriod(m_framer, m_channel, 4096, kCommandMs)
        || !ANTCommand_SetSearchTimeout(m_framer, m_channel, 3, kCommandMs)
        || !ANTCommand_SetRfFrequency(m_framer, m_channel, rf, kCommandMs))
        return false;
    for (int wait = 0; wait < 3; ++wait) {
        if (waitBeacon(scaled(kAckMs), false))
            return true;
        if (m_stop || m_cancel)
            return false;
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_otherHost) {
            m_failures = 100; // another host has it
            return false;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    addFailures(25);
    return false;
}

bool ANTFSHostEngine::settleOwedLocked(std::unique_lock<std::recursive_mutex>& lock, uint8_t response)
{
    auto ended = [&] { return m_stop || m_cancel; };
    auto oldestOfKind = [&] {
        return std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return o.response == response; });
    };
    // Every copy of this kind the client may still answer is accounted for
    // first, the oldest first: its answer would be taken for this one's.
    while (!ended()) {
        const auto oldest = oldestOfKind();
        if (oldest == m_owed.end())
            break;
        const uint32_t id = oldest->id;
        const Clock::time_point until = oldest->until, busyFor = oldest->busyUntil;
        auto settled = [&] {
            return ended() || std::none_of(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return o.id == id; });
        };
        // Past the answer's own bound, a client whose beacon shows it busy
        // still has the request, and takes no other: it is waited for
        // while it does.
        if (!m_messageCv.wait_until(lock, until, settled))
            m_messageCv.wait_until(lock, busyFor, [&] { return settled() || m_clientState != 3; });
        if (settled())
            continue;
        // Still busy: a request sent now would never be seen, and the
        // answer that comes next would be the old one.
        if (m_clientState == 3) {
            giveUpLinkLocked("the client is busy with the request before past the longest wait");
            return false;
        }
        ce::debugPrintf("ANT-FS host: the answer to the request before did not come; asking on");
        m_owed.erase(std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return o.id == id; }));
    }
    return !ended();
}

bool ANTFSHostEngine::dropAnswers(uint8_t response)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto ended = [&] { return m_stop || m_cancel; };
    const Clock::time_point now = Clock::now();
    // A busy client is waited for as long as any answer is, from when the
    // request it may be busy with went out.
    const Clock::time_point busyUntil
        = m_owed.empty() ? now + std::chrono::milliseconds(scaled(kBusyMs)) : m_owed.back().busyUntil;
    if (!settleOwedLocked(lock, response))
        return false;
    // A copy of another kind is never answered in this one's place: it
    // holds nothing back but the client's readiness below, shown by a
    // beacon that came after it went out (one before tells nothing of it),
    // and is let go once its time passed.
    m_owed.erase(std::remove_if(m_owed.begin(), m_owed.end(),
                     [&](const Owed& o) { return o.response != response && o.until <= now; }),
        m_owed.end());
    const bool othersOwed = !m_owed.empty();
    const uint32_t othersFrom = othersOwed ? m_owed.back().from : 0;
    auto readyNow
        = [&] { return readyForRequestLocked() && (!othersOwed || int32_t(m_lastBroadcast - othersFrom) > 0); };
    // Only a client that shows itself in transport, and not busy, is
    // asked: until then it drops what it is asked.
    if (!ended() && !readyNow()) {
        auto ready = [&] { return readyNow() || ended(); };
        if (!m_messageCv.wait_until(lock, now + std::chrono::milliseconds(scaled(kRequestMs)), ready))
            m_messageCv.wait_until(lock, busyUntil, [&] { return ready() || m_broadcastState != 3; });
        if (!ready()) {
            giveUpLinkLocked(m_broadcastState == 3 ? "the client stays busy past the longest wait"
                                                   : "the client did not show itself in transport");
            return false;
        }
    }
    m_bursts.clear();
    m_rxLimit = kShortArea;
    return !ended();
}

bool ANTFSHostEngine::transferEnded() const
{
    return m_stop || m_cancel || m_linkGivenUp;
}

uint32_t ANTFSHostEngine::scaledMs(uint32_t ms) const
{
    return scaled(ms);
}

bool ANTFSHostEngine::waitAnswer(uint8_t response, uint32_t timeoutMs, std::vector<uint8_t>* answer, bool* untaken)
{
    if (untaken)
        *untaken = false;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    Clock::time_point start = Clock::now();
    for (;;) {
        while (!m_bursts.empty()) {
            Burst burst = std::move(m_bursts.front());
            m_bursts.pop_front();
            // Begun before the latest request's completion (or at it: a
            // completion the full ring could not keep leaves its number to
            // what came next).
            if (int32_t(burst.arrival - m_answerFrom) < 0)
                continue;
            const std::vector<uint8_t>& b = burst.bytes;
            size_t skip = !b.empty() && b[0] == BEACON_ID ? 8 : 0; // the client's beacon leads its answer
            if (b.size() >= skip + 8 && b[skip] == ANTFS_ID && b[skip + 1] == response) {
                answer->assign(b.begin() + long(skip), b.end());
                return true;
            }
        }
        if (m_stop || m_cancel)
            return false;
        if (untaken && (untakenLocked() || m_awaitedMaybeDropped)) {
            if (m_awaitedMaybeDropped)
                ce::debugPrintf("ANT-FS host: the client may have dropped the request's answer");
            *untaken = true;
            return false;
        }
        // Done with every copy, and no whole answer to come: asked again
        // at once rather than waited for to the bound.
        if (untaken && m_awaitedDropped) {
            ce::debugPrintf("ANT-FS host: the client dropped the request's answer");
            return false;
        }
        uint32_t elapsed = msSince(start);
        if (elapsed >= timeoutMs)
            return false;
        m_messageCv.wait_for(lock, std::chrono::milliseconds(timeoutMs - elapsed), [&] {
            return !m_bursts.empty() || m_stop || m_cancel
                || (untaken && (untakenLocked() || m_awaitedDropped || m_awaitedMaybeDropped));
        });
    }
}

ANTFSResponse ANTFSHostEngine::runAuthenticate()
{
    uint8_t type;
    std::vector<uint8_t> text;
    uint32_t timeout;
    {
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        type = m_authCommand;
        text = m_authText;
        timeout = m_authTimeoutMs;
        m_transportShown = false;
        // Only a client that shows the authentication layer (or busy) is asked.
        if (m_clientState != 1 && m_clientState != 3) {
            m_state = ANTFS_HOST_LINKED;
            addFailures(50);
            return ANTFS_HR_AUTH_NO_ANSWER;
        }
        // A copy of an earlier authentication the client may still answer
        // (a slow client asked its serial number twice) is accounted for
        // first: its answer would be taken for this one's.
        const bool settled = settleOwedLocked(lock, RSP_AUTHENTICATE);
        m_linkGivenUp = false;
        if (!settled) {
            m_state = ANTFS_HOST_LINKED;
            if (m_cancel || m_stop)
                return {};
            addFailures(50);
            return ANTFS_HR_AUTH_NO_ANSWER;
        }
        m_bursts.clear();
    }
    std::vector<uint8_t> command(8, 0);
    command[0] = ANTFS_ID;
    command[1] = CMD_AUTHENTICATE;
    command[2] = type;
    command[3] = uint8_t(text.size());
    put32(command.data() + 4, m_hostSerial);
    if (!text.empty()) {
        command.insert(command.end(), text.begin(), text.end());
        command.resize(text.size() + 16, 0);
    }
    std::vector<uint8_t> answer;
    const bool answered = ask(command.data(), uint32_t(command.size()), text.empty(), kRequestMs, 8, RSP_AUTHENTICATE,
        scaled(timeout), &answer);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_state = ANTFS_HOST_LINKED;
    if (m_cancel || m_stop)
        return {};
    if (!answered) {
        addFailures(50);
        return ANTFS_HR_AUTH_NO_ANSWER;
    }
    const uint8_t answerType = answer[2];
    const uint32_t length = std::min<uint32_t>(answer[3], uint32_t(answer.size() - 8));
    if (type == AUTH_SERIAL && answerType == AUTH_ANSWER_SERIAL) {
        m_clientSerial = get32(answer.data() + 4);
        m_clientName.assign(answer.begin() + 8, answer.begin() + 8 + long(length));
        return ANTFS_HR_AUTH_ACCEPTED;
    }
    // The answer goes to the caller's room and back with the response.
    ANTFSResponse r(answerType == AUTH_ANSWER_ACCEPT ? ANTFS_HR_AUTH_ACCEPTED
            : answerType == AUTH_ANSWER_REJECT       ? ANTFS_HR_AUTH_REJECTED
                                                     : ANTFS_HR_AUTH_UNKNOWN);
    r.pairing = type == AUTH_PAIRING;
    const uint32_t kept = std::min(m_answerRoom, length);
    if (m_answer && kept) {
        std::memcpy(m_answer, answer.data() + 8, kept);
        r.data.assign(answer.begin() + 8, answer.begin() + 8 + long(kept));
    }
    if (answerType == AUTH_ANSWER_ACCEPT)
        m_state = ANTFS_HOST_TRANSPORT;
    return r;
}

bool ANTFSHostEngine::runDisconnect()
{
    uint8_t command[8] = { ANTFS_ID, CMD_DISCONNECT, m_disconnectType, m_disconnectTime, m_disconnectAppTime };
    bool sent = sendAcknowledged(command, kAckMs, 8);
    if (m_disconnectType == 1) {
        ANTCommand_SetChannelPeriod(m_framer, m_channel, m_searchPeriod, kCommandMs);
        ANTCommand_SetRfFrequency(m_framer, m_channel, m_searchRf, kCommandMs);
    } else {
        ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs);
        ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs);
        m_channelReady = false;
    }
    return sent;
}

void ANTFSHostEngine::sendPing()
{
    const uint8_t ping[8] = { ANTFS_ID, CMD_PING };
    if (ANTCommand_SendAcknowledgedData(m_framer, m_channel, ping, kAckMs) == ANT_RESULT_OK)
        transferCompleted(ping);
}

// ---- Receive side -----------------------------------------------------------

void ANTFSHostEngine::onMessage(const uint8_t* message, uint16_t length)
{
    if (!message || length >= ANT_NO_MESSAGE || length < 1)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!isEnabled() || (message[1] & 31) != m_channel)
        return;
    m_lastArrival = ANTFramer::arrivalOfLastRead();
    owedSeenLocked(message, length, m_lastArrival);
    const uint8_t id = message[0];
    if (id == ANT_MSG_EVENT) {
        if (length >= 3 && message[2] == 1 && message[3] == ANT_EVENT_RX_SEARCH_TIMEOUT
            && m_state >= ANTFS_HOST_LINKED) {
            m_rxFailed = true;
            postLocked(REQ_LINK_LOST);
        }
        return;
    }
    if (id == ANT_MSG_BROADCAST_DATA && length >= 9) {
        if (message[2] == BEACON_ID)
            onBeacon(message + 2, true);
        return;
    }
    if ((id == ANT_MSG_ACKNOWLEDGED_DATA || id == ANT_MSG_BURST_DATA) && length >= 9) {
        const bool acknowledged = id == ANT_MSG_ACKNOWLEDGED_DATA;
        const bool first = acknowledged || ((message[1] >> 5) & 3) == 0;
        const bool last = acknowledged || (message[1] & 0x80) != 0;
        onPacket(message + 2, first, last);
        // A beacon leads every answer burst.
        if (first && message[2] == BEACON_ID)
            onBeacon(message + 2, false);
    }
}

void ANTFSHostEngine::onBeacon(const uint8_t* b, bool broadcast)
{
    const uint8_t periodCode = b[1] & 7;
    if (periodCode == 5 || periodCode == 6)
        return; // not a beacon
    const uint8_t clientState = b[2] & 0x0F;
    if (clientState < 4) {
        // Bytes 4-7 show the client's device type and manufacturer in the
        // link layer and its host's serial number above it. A beacon that
        // shows neither this search's client nor this host is another
        // device's (or another host's client): it changes nothing here.
        const uint32_t shown = get32(b + 4);
        if (clientState == 1 && shown != m_hostSerial)
            m_otherHost = true;
        if (!m_idsRecorded && clientState == 0) {
            m_beaconDeviceType = get16(b + 4);
            m_beaconManufacturer = get16(b + 6);
            m_idsRecorded = true;
        }
        const uint32_t ids = uint32_t(m_beaconDeviceType) | uint32_t(m_beaconManufacturer) << 16;
        if (shown != m_hostSerial && !(m_idsRecorded && shown == ids))
            return;
        if (clientState == 1)
            m_beaconHostSerial = shown;
    }
    m_status1 = b[1];
    m_status2 = b[2];
    m_authType = b[3];
    m_clientState = clientState;
    m_beaconSeen = true;
    ++m_beacons;
    // The client's radio beacons on with what its client last gave it, and
    // a slow client gives it late: after the awaited answer's request went
    // out, beacons sent before the client took it still show it not busy,
    // however many come. Only busy, then not busy shows the client done
    // with the request without answering it. And a busy beacon counts only
    // once one not busy came after the client's last answer began: until
    // then it may still be that answer's.
    if (broadcast) {
        if (clientState != 3) {
            // A burst of the client's that had not ended is over: it beacons
            // on, done with it. (What of it may still come is taken for no
            // request asked since.)
            if (m_rxActive)
                burstCutLocked();
            m_quietSinceAnswer = true;
            // Busy, then not, and no answer began meanwhile: the client is
            // done with one copy without answering it.
            if (m_busyPeriod) {
                m_busyPeriod = false;
                signLocked(m_lastBusy, false);
            }
        } else if (m_quietSinceAnswer) {
            m_lastBusy = m_lastArrival;
            m_busyCounted = true;
            m_busyPeriod = true;
        }
        m_broadcastState = clientState;
        m_lastBroadcast = m_lastArrival;
        if (clientState == 2)
            m_transportShown = true;
        // The engine thread learns of a request's completion before the
        // messages that came ahead of it are handled here: a beacon sent
        // before the client could have had the request tells nothing of
        // it.
        if ((clientState == 1 || clientState == 2) && int32_t(m_lastArrival - m_untakenFrom) > 0)
            ++m_idleSinceAsked;
    }
    // A client that shows a lower layer than ours has dropped the link.
    const uint8_t state = m_state;
    const uint8_t layer = state >= ANTFS_HOST_TRANSPORT ? 2 : state >= ANTFS_HOST_LINKED ? 1 : 0;
    if (m_clientState != 3 && m_clientState < layer && state != ANTFS_HOST_AUTHENTICATING) {
        if (m_lowerCount > 0 && --m_lowerCount == 0) {
            m_lowerCount = 2;
            postLocked(REQ_LINK_LOST);
        }
    } else {
        m_lowerCount = 2;
    }
    m_messageCv.notify_all();
}

void ANTFSHostEngine::onPacket(const uint8_t* data, bool first, bool last)
{
    if (first) {
        m_rx.clear();
        m_rxArrival = ANTFramer::arrivalOfLastRead();
        m_rxActive = true;
        m_rxFailed = false;
        m_rxLimit = kShortArea;
    } else if (!m_rxActive) {
        return;
    }
    if (!m_rxFailed) {
        if (m_rx.size() + 8 > m_rxLimit) {
            m_rxFailed = true; // longer than its buffer: the burst fails
        } else {
            try {
                m_rx.insert(m_rx.end(), data, data + 8);
            } catch (const std::bad_alloc&) {
                ce::debugPrintf("ANT-FS host: Memory allocation failure!");
                m_rxFailed = true;
            }
            // A download answer names its file size in its second header
            // packet: the buffer grows to the file and its framing.
            const size_t skip = !m_rx.empty() && m_rx[0] == BEACON_ID ? 8 : 0;
            if (m_rx.size() == skip + 16 && m_rx[skip] == ANTFS_ID && m_rx[skip + 1] == RSP_DOWNLOAD) {
                const uint64_t size = uint64_t(get32(m_rx.data() + skip + 12)) + 40 + skip;
                if (size > kLargestDownload)
                    m_rxFailed = true;
                else
                    m_rxLimit = uint32_t(std::max<uint64_t>(kShortArea, size));
            } else if (m_rx.size() == skip + 8 && m_rx[skip] == ANTFS_ID && m_rx[skip + 1] == RSP_DOWNLOAD_LEGACY) {
                // A legacy answer's file size is 16 bits wide: never too large.
                m_rxLimit = uint32_t(std::max<size_t>(kShortArea, get16(m_rx.data() + skip + 6) + 40 + skip));
            }
        }
    }
    if (last) {
        if (!m_rxFailed) {
            if (m_bursts.size() >= kBurstsKept)
                m_bursts.pop_front();
            m_bursts.push_back(Burst { m_rxArrival, ANTFramer::arrivalOfLastRead(), std::move(m_rx) });
        }
        m_rx.clear();
        m_rxActive = false;
        m_messageCv.notify_all();
    }
}

} // namespace senvoy
