/*
 * Implements the ANT-FS client engine: the application's calls check and record state under
 * m_mutex and post numbered requests, which serve() then carries out on the engine thread,
 * returning a response code for the pump (0 for none) and optionally chaining a further request
 * through *next. The receive side (onMessage, under the lock) reassembles host packets and routes
 * them by session layer (link, authentication, transport), posting requests in turn. Host download
 * and erase requests are numbered; m_told, m_answered and m_held tie each application answer to
 * the request it was given for, so an answer the host has since replaced is refused or left
 * unsent. A periodic timer counts down pairing, and idleWaitMs and onIdle answer for an
 * application that stays silent past the link time-out.
 */
#include "ant/antfs/antfs_client_engine.h"
#include "ant/antfs/antfs_shared.h"
#include "ant/antfs/antfs_wire.h"

#include "ant/core/ant_command.h"
#include "ant/core/checksums.h"
#include "platform/debug.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace senvoy {

using namespace antfs_le;
using namespace antfs_wire;

namespace {

// Requests of the engine thread.
enum : uint8_t {
    // Request codes posted to the engine thread and dispatched by serve(); reset and failure take
    // the base's values, the rest are the engine's own.
    REQ_RESET = ANTFSEngineBase::kRequestReset,
    REQ_OPEN_BEACON = 2,
    REQ_CLOSE_BEACON = 3,
    REQ_LINK = 4,
    REQ_DISCONNECT = 5,
    REQ_PING = 6,
    REQ_ANSWER_AUTH = 7,
    REQ_PAIRING = 8,
    REQ_TRANSPORT_LINK = 9,
    REQ_DOWNLOAD = 10,
    REQ_DOWNLOAD_ANSWER = 11,
    REQ_UPLOAD_ANSWER = 13,
    REQ_ERASE = 14,
    REQ_ERASE_ANSWER = 15,
    REQ_LINK_TIMEOUT = 16,
    REQ_FAILED = ANTFSEngineBase::kRequestFailed,
    REQ_FAILED_RESET = ANTFSEngineBase::kRequestFailedReset,
};

// Bound for each single radio command; closing gets the longer kCloseMs, and answers sent as
// transfers get kAnswerMs.
constexpr uint32_t kCommandMs = 1000;
constexpr uint32_t kCloseMs = 2100;
constexpr uint32_t kAnswerMs = 10000;
// An authentication answer is sent up to this many times, stopping early on success, stop or
// cancel.
constexpr uint32_t kAuthAttempts = 8;
// Between download blocks the engine waits at most kDownloadSteps waits of kStepMs (scaled) each,
// about 5 s unscaled, for the host's next word.
constexpr uint32_t kDownloadSteps = 5;
constexpr uint32_t kStepMs = 1000;

// Divides the engine's timings for tests; scaled() passes every timer period and wait through it.
ANTFSTimeScale g_timeScale;
// Called at the start of each download block. setBlockStartHookForTests stores the context before
// the hook and serveDownload reads the hook first, so a hook that is seen comes with its context.
std::atomic<void (*)(void*)> g_blockStartHook { nullptr };
std::atomic<void*> g_blockStartContext { nullptr };

// The response to a refused download by its code.
uint32_t refusalResponse(uint8_t code)
{
    // Codes without a response of their own, such as a CRC mismatch or an invalid request, all
    // report the generic refusal.
    switch (code) {
    case DOWNLOAD_NO_FILE: return ANTFS_CR_DOWNLOAD_NO_FILE;
    case DOWNLOAD_NOT_READABLE: return ANTFS_CR_DOWNLOAD_NOT_READABLE;
    case DOWNLOAD_NOT_READY: return ANTFS_CR_DOWNLOAD_NOT_READY;
    default: return ANTFS_CR_DOWNLOAD_REFUSED;
    }
}

} // namespace

void ANTFSClientEngine::setTimeScaleForTests(uint32_t divisor)
{
    g_timeScale.set(divisor);
}

void ANTFSClientEngine::setBlockStartHookForTests(void (*hook)(void* context), void* context)
{
    g_blockStartContext = context;
    g_blockStartHook = hook;
}

uint32_t ANTFSClientEngine::scaled(uint32_t ms)
{
    return g_timeScale(ms);
}

// Maps a beacon period code to a channel period: codes 1 to 4 halve from 32768, 0 gives 65535, 7
// takes the custom period and any other code falls back to 65535; code 3, for example, gives 8192.
uint16_t ANTFSClientEngine::periodOf(uint8_t code, uint16_t custom)
{
    switch (code) {
    case 0: return 65535;
    case 1: return 32768;
    case 2: return 16384;
    case 3: return 8192;
    case 4: return 4096;
    case 7: return custom;
    default: return 65535;
    }
}

ANTFSClientEngine::ANTFSClientEngine()
    : ANTFSEngineBase("ANT-FS client", ANTFS_CR_CANCELLED)
{
    // Set before any configure so the beacon carries it; configure replaces the whole block, which
    // blockOf fills with the same constant.
    m_block.manufacturerId = kManufacturerId;
}

ANTFSClientEngine::~ANTFSClientEngine()
{
    // Closing here stops the engine thread and the timer while the members they use still exist.
    close();
}

// ---- Operations -------------------------------------------------------------

void ANTFSClientEngine::close()
{
    // The engine thread ends first, so no serve() step touches the radio while the channel is
    // released below.
    stopThread();
    // The pairing timer takes the lock: stopped without it.
    m_timer.stop();
    m_timerCreated = false;
    releaseRadioChannel();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    closedLocked();
}

int ANTFSClientEngine::configure(const ANTFSClientBlock& block)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Refused once a host is linked or later, so a live session never sees its block change.
    if (m_state >= ANTFS_CLIENT_LINK)
        return 0;
    // Authentication type 2 cannot be combined with pairing; each refusal leaves the previous
    // block in force.
    if (block.authenticationType == 2 && block.pairingEnabled)
        return 0;
    // A link time-out of 0 would have the engine wait for nothing and drop
    // every host at once.
    if (block.linkTimeoutSeconds == 0)
        return 0;
    // Stored whole; openBeacon and enterLink read the beacon settings from it when the beacon next
    // opens or returns to link.
    m_block = block;
    return 1;
}

int ANTFSClientEngine::openBeacon()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only from idle; 2 means a request is already pending and nothing was posted, 1 that the open
    // was posted.
    if (m_state != ANTFS_CLIENT_IDLE)
        return 0;
    if (m_pending)
        return 2;
    m_periodCode = m_block.beaconPeriodCode;
    m_period = periodOf(m_periodCode, m_customPeriod);
    // The low 16 bits of the serial become the channel's device number; a serial whose low 16 bits
    // are zero keeps the device number already set.
    if (uint16_t(m_block.serialNumber) != 0)
        m_deviceNumber = uint16_t(m_block.serialNumber);
    m_rf = m_block.beaconRf;
    // The radio work happens in serve() (REQ_OPEN_BEACON), which answers ANTFS_CR_BEACON_OPEN or,
    // on failure, chains REQ_FAILED.
    postLocked(REQ_OPEN_BEACON);
    return 1;
}

int ANTFSClientEngine::closeBeacon(int keepChannel)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Allowed from OPENING on; a nonzero keepChannel leaves the radio channel open at
    // REQ_CLOSE_BEACON, where only the session state is reset.
    if (m_state < ANTFS_CLIENT_OPENING)
        return 0;
    if (m_pending)
        return 2;
    m_closing = keepChannel != 0;
    postLocked(REQ_CLOSE_BEACON);
    return 1;
}

int ANTFSClientEngine::getHostFriendlyName(uint8_t* buffer, uint32_t* length) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_hostNameAvailable || !length)
        return 0;
    // Copies at most *length bytes and writes back the count copied, so a 12-byte name into an
    // 8-byte buffer copies 8; a null buffer is accepted only when nothing would be copied.
    uint32_t n = std::min<uint32_t>(*length, uint32_t(m_hostName.size()));
    if (n && !buffer)
        return 0;
    if (n)
        std::memcpy(buffer, m_hostName.data(), n);
    *length = n;
    return 1;
}

int ANTFSClientEngine::getTransferProgress(uint32_t* done, uint32_t* total) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!done || !total)
        return 0;
    // Outside a download it reports 0 of 10 and returns 0.
    if (m_state < ANTFS_CLIENT_TRANSPORT || m_state != ANTFS_CLIENT_DOWNLOADING) {
        *total = 10;
        *done = 0;
        return 0;
    }
    *total = m_blockLength + m_offset;
    // Total is the end of the block being sent; done is the offset plus the transfer's bytes past
    // its 24-byte header, capped at the block. Offset 1000, block 500 and 124 bytes sent give 1100
    // of 1500.
    uint32_t sent = m_sent;
    uint32_t body = sent > 24 ? sent - 24 : 0;
    *done = m_offset + std::min(body, m_blockLength);
    return 1;
}

int ANTFSClientEngine::acceptPair(int accept)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only while a pairing request waits and before its countdown ran out; a timed-out pairing is
    // answered by timerTick instead.
    if (!m_block.pairingEnabled || m_pairingTimedOut || m_state != ANTFS_CLIENT_PAIRING_WAIT)
        return 0;
    if (m_pending)
        return 2;
    // 255 stops timerTick's countdown; a nonzero m_busy makes the beacon show busy, and leaving
    // PAIRING_WAIT refuses a second accept while REQ_ANSWER_AUTH is served.
    m_countdown = 255;
    m_accept = accept != 0;
    m_busy = 4;
    m_state = ANTFS_CLIENT_AUTH_ANSWER;
    postLocked(REQ_ANSWER_AUTH);
    return 1;
}

int ANTFSClientEngine::getRequestInfo(ANTFSRequestInfo* info) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Filled only while m_busy is nonzero, that is while a host request is in hand.
    if (!info || m_busy == 0)
        return 0;
    *info = m_request;
    return 1;
}

int ANTFSClientEngine::requestToAnswer(uint32_t response, ANTFSRequestInfo* info)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only the two responses that wait for the application map to a waiting state; any other
    // response gives 0 and is refused.
    const uint8_t waiting = response == ANTFS_CR_DOWNLOAD_REQUEST ? ANTFS_CLIENT_DOWNLOAD_WAIT
        : response == ANTFS_CR_ERASE_REQUEST                      ? ANTFS_CLIENT_ERASE_WAIT
                                                                  : 0;
    // Not once an answer is taken: that request is answered.
    if (!info || !waiting || m_state != waiting || m_answered == m_request.number)
        return 0;
    if (requestStepLocked() != (waiting == ANTFS_CLIENT_DOWNLOAD_WAIT ? REQ_DOWNLOAD : REQ_ERASE)) {
        // The host asked for something of another kind before the
        // application read this request: that is told (or answered) by its
        // own step instead.
        tellReplacementLocked();
        return 0;
    }
    *info = m_request;
    // Marking the request told lets sendEraseResponse match its number, and it drops any pending
    // replacement notice.
    m_told = m_request.number;
    m_held = 0;
    m_tellDue = false;
    return 1;
}

int ANTFSClientEngine::sendDownloadResponse(uint8_t code, const ANTFSDownloadInfo& info, uint32_t fileSize,
    const uint8_t* data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_CLIENT_DOWNLOAD_WAIT)
        return 0;
    // An answer for a request that is no longer current (number or file changed) is refused, and
    // the held replacement, if any, is told now.
    if (info.request != m_request.number || info.fileIndex != m_request.fileIndex) {
        tellReplacementLocked();
        return 0;
    }
    // An accept needs data unless the file is empty; a second answer to the same request is
    // refused.
    if ((code == 0 && fileSize != 0 && !data) || m_answered == m_request.number)
        return 0;
    m_answered = m_request.number;
    m_held = 0;
    m_tellDue = false;
    m_responseCode = code;
    m_servedIndex = info.fileIndex;
    if (code == 0) {
        m_fileData = data;
        m_fileSize = fileSize;
        m_blockLimit = info.blockLimit;
        // The block starts at the host's offset clamped to the file and runs to its end, cut to
        // the host's maximum block size and to the application's limit: file 1000, offset 200,
        // maximum 0 and limit 512 give 512 bytes at 200.
        m_offset = std::min(m_request.offset, fileSize);
        uint32_t rest = fileSize - m_offset;
        uint32_t block = m_request.maxBlockSize;
        if (block == 0 || block > rest)
            block = rest;
        if (m_blockLimit && block > m_blockLimit)
            block = m_blockLimit;
        m_blockLength = block;
    }
    // After the host word the engine serves now, if any; never in the
    // place of one that waits.
    postWordLocked(REQ_DOWNLOAD_ANSWER);
    return 1;
}

int ANTFSClientEngine::sendUploadResponse(uint8_t, const void*)
{
    // Uploads are refused as they arrive; nothing waits for an answer.
    return 0;
}

int ANTFSClientEngine::sendEraseResponse(uint8_t code)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != ANTFS_CLIENT_ERASE_WAIT)
        return 0;
    // The erase answer is matched by the told number: a request the host replaced before the
    // application read it is refused and its replacement told.
    if (m_told != m_request.number) {
        tellReplacementLocked();
        return 0;
    }
    if (m_answered == m_told)
        return 0; // answered already
    m_answered = m_told;
    m_held = 0;
    m_tellDue = false;
    m_responseCode = code;
    postWordLocked(REQ_ERASE_ANSWER);
    return 1;
}

void ANTFSClientEngine::setFriendlyName(const uint8_t* name, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // At most 255 bytes, since the authentication answer carries the text's length in one byte; a
    // null name empties it.
    m_friendlyName.assign(reinterpret_cast<const char*>(name), name ? std::min<uint32_t>(length, 255) : 0);
}

void ANTFSClientEngine::setPasskey(const uint8_t* passkey, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_passkey.assign(reinterpret_cast<const char*>(passkey), passkey ? std::min<uint32_t>(length, 255) : 0);
}

void ANTFSClientEngine::attach(ANTFramer* framer, uint8_t channel)
{
    // The timer is created once per engine, ticking every scaled second for the pairing countdown;
    // a later attach keeps the existing one.
    takeChannel(framer, channel);
    if (!m_timerCreated) {
        if (m_timer.create(&ANTFSClientEngine::timerTick, this, scaled(1000), true) != OS_OK) {
            ce::debugPrintf("ANT-FS client: the pairing timer did not start");
            // On failure the engine stays attached to the channel but is not started idle.
            return;
        }
        m_timerCreated = true;
    }
    startIdle();
}

// ---- Engine thread ----------------------------------------------------------

void ANTFSClientEngine::resetLocked()
{
    // Clears the whole session: packet assembly, host identity and name, pending answers and
    // download position; told and answered go back to 0, which takeRequestLocked never gives a
    // request.
    m_cancel = 0;
    m_packet = 0;
    m_discard = false;
    m_messageWaiting = false;
    m_busy = 0;
    m_countdown = 255;
    m_pairingTimedOut = false;
    m_hostName.clear();
    m_hostNameLength = 0;
    m_hostNameAvailable = false;
    m_request = ANTFSRequestInfo {};
    m_incoming = ANTFSRequestInfo {};
    m_told = m_answered = 0;
    m_held = 0;
    m_tellDue = false;
    m_answering = false;
    m_next = ANTFSRequestInfo {};
    m_nextStep = 0;
    // 255 marks no response code chosen; the answer steps read it as their default.
    m_responseCode = 255;
    m_servedIndex = 0;
    m_fileSize = 0;
    m_offset = 0;
    m_blockLength = 0;
    m_fileData = nullptr;
    m_haveBlockStart = false;
    m_disconnectType = m_disconnectTime = m_disconnectAppTime = 0;
    m_hostSerial = 0;
    // A closed engine stays closed; any other state drops to idle.
    if (m_state != ANTFS_CLIENT_CLOSED)
        m_state = ANTFS_CLIENT_IDLE;
    clearPostedLocked();
}

bool ANTFSClientEngine::waitingForApplication() const
{
    return m_state == ANTFS_CLIENT_DOWNLOAD_WAIT || m_state == ANTFS_CLIENT_ERASE_WAIT;
}

uint32_t ANTFSClientEngine::idleWaitMs() const
{
    // The link time-out in milliseconds, scaled: 10 s gives 10000.
    const uint32_t full = scaled(uint32_t(m_block.linkTimeoutSeconds) * 1000u);
    if (!waitingForApplication())
        return full;
    // From when the application was asked, whatever else the host sent
    // meanwhile: a host that pings while it waits never ends the wait.
    const auto waited
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_askedAt).count();
    // Asked 4000 ms ago with a 10 s time-out, 6000 ms remain; past the time-out the wait is 0.
    return waited >= int64_t(full) ? 0 : full - uint32_t(waited);
}

// Picks what an idle period leads to: a link time-out for an idle authenticated session, a retry
// of the link beacon, an answer in the application's place, or an upload refusal when no time-out
// is set.
void ANTFSClientEngine::onIdle(std::unique_lock<std::recursive_mutex>& lock)
{
    const uint8_t state = m_state;
    // 255 disables the link time-out; a session at AUTH or beyond with nothing in hand drops back
    // to the link beacon.
    if (m_block.linkTimeoutSeconds != 255 && state >= ANTFS_CLIENT_AUTH && m_busy == 0) {
        m_pending = REQ_LINK_TIMEOUT;
    } else if (state == ANTFS_CLIENT_LINK) {
        // enterLink issues radio commands and takes m_mutex itself, so the lock is dropped around
        // it.
        lock.unlock();
        bool ok = enterLink();
        lock.lock();
        if (!ok)
            m_pending = REQ_FAILED;
    } else if (waitingForApplication()) {
        // An application that does not answer within the link time-out is
        // answered for, on what the host asks now (of whatever kind), so
        // neither the host nor the engine waits for good.
        const uint8_t asked = requestStepLocked();
        m_answered = m_request.number;
        m_held = 0;
        m_tellDue = false;
        if (asked == REQ_ERASE) {
            // The codes sent in the application's place are 1 for an erase, 4 for an upload and 3
            // for a download.
            m_responseCode = 1;
            m_pending = REQ_ERASE_ANSWER;
        } else if (asked == REQ_UPLOAD_ANSWER) {
            m_responseCode = 4;
            m_pending = REQ_UPLOAD_ANSWER;
        } else {
            m_responseCode = 3;
            m_pending = REQ_DOWNLOAD_ANSWER;
        }
    } else if (m_block.linkTimeoutSeconds == 255 && state == ANTFS_CLIENT_UPLOAD_WAIT) {
        // With the time-out disabled an upload that waits would never be answered, so it is
        // refused with code 5.
        m_responseCode = 5;
        m_pending = REQ_UPLOAD_ANSWER;
    }
}

uint8_t ANTFSClientEngine::stepAfterLocked()
{
    // A replacement whose turn came while another request was pending (a
    // ping, say) is told once that one is served. Decided as that request
    // is cleared: an answer refused just before finds it still pending and
    // leaves the telling to this.
    return m_tellDue && m_held && waitingForApplication() ? m_held : 0;
}

// Runs one request on the engine thread and returns the response for the pump, code 0 for none;
// radio commands run with m_mutex released, taken only to read or change state.
ANTFSResponse ANTFSClientEngine::serve(uint8_t request, uint8_t* next)
{
    switch (request) {
    case REQ_OPEN_BEACON:
        m_state = ANTFS_CLIENT_OPENING;
        m_channelUsed = true;
        // Sets the channel up, then enters the link beacon; either failing chains REQ_FAILED,
        // which closes the channel.
        if (channelSetup() && enterLink())
            return ANTFS_CR_BEACON_OPEN;
        *next = REQ_FAILED;
        return {};
    case REQ_CLOSE_BEACON: {
        // Closes the radio channel unless the caller asked to keep it; the session is then reset
        // to idle in both cases.
        if (!m_closing && !closeChannel()) {
            *next = REQ_FAILED;
            return {};
        }
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        resetLocked();
        m_state = ANTFS_CLIENT_IDLE;
        return ANTFS_CR_BEACON_CLOSED;
    }
    case REQ_LINK: {
        bool fromLink;
        uint8_t rf, power;
        uint16_t period;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // Only a session still at LINK moves to the frequency and period the host asked for;
            // in another state the current ones are kept.
            fromLink = m_state == ANTFS_CLIENT_LINK;
            if (fromLink) {
                m_rf = m_linkRf;
                m_periodCode = m_linkPeriodCode;
                m_period = periodOf(m_periodCode, m_customPeriod);
            }
            rf = m_rf;
            period = m_period;
            power = m_linkPower;
        }
        if (fromLink
            && (!ANTCommand_SetRfFrequency(m_framer, m_channel, rf, kCommandMs)
                || !ANTCommand_SetChannelPeriod(m_framer, m_channel, period, kCommandMs)
                || (m_powerSet && !ANTCommand_SetChannelTxPower(m_framer, m_channel, power, kCommandMs)))) {
            *next = REQ_FAILED;
            return {};
        }
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // 255 keeps the pairing countdown off until a pairing request sets it.
            m_state = ANTFS_CLIENT_AUTH;
            m_countdown = 255;
        }
        broadcastBeacon();
        return ANTFS_CR_LINKED;
    }
    case REQ_DISCONNECT: {
        if (!enterLink()) {
            *next = REQ_FAILED;
            return {};
        }
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A disconnect of type 1 also clears the session; others keep it while the beacon returns
        // to link.
        if (m_disconnectType == 1)
            resetLocked();
        return ANTFS_CR_DISCONNECTED;
    }
    case REQ_PING:
        return {}; // the link time-out starts again
    case REQ_ANSWER_AUTH:
        return answerAuthentication();
    case REQ_PAIRING: {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The countdown starts from the configured pairing time-out; timerTick lowers it once per
        // scaled second.
        m_countdown = m_block.pairingTimeoutSeconds;
        m_state = ANTFS_CLIENT_PAIRING_WAIT;
        return ANTFS_CR_PAIRING_REQUEST;
    }
    case REQ_TRANSPORT_LINK: {
        uint8_t rf;
        uint16_t period;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // The host moves the channel while transport goes on: its frequency and period become
            // current and the state stays.
            m_rf = m_linkRf;
            m_periodCode = m_linkPeriodCode;
            m_period = periodOf(m_periodCode, m_customPeriod);
            rf = m_rf;
            period = m_period;
        }
        if (!ANTCommand_SetRfFrequency(m_framer, m_channel, rf, kCommandMs)
            || !ANTCommand_SetChannelPeriod(m_framer, m_channel, period, kCommandMs)) {
            *next = REQ_FAILED;
            return {};
        }
        broadcastBeacon();
        return {};
    }
    case REQ_DOWNLOAD: {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The application now holds the request: m_askedAt starts the time-out idleWaitMs counts,
        // and the request is marked told.
        m_state = ANTFS_CLIENT_DOWNLOAD_WAIT;
        m_servedIndex = m_request.fileIndex;
        m_messageWaiting = false;
        m_told = m_request.number;
        m_held = 0;
        m_tellDue = false;
        m_askedAt = std::chrono::steady_clock::now();
        // The event thread reads the request as it tells the application
        // (requestToAnswer): by then the host may have asked again.
        return ANTFS_CR_DOWNLOAD_REQUEST;
    }
    case REQ_DOWNLOAD_ANSWER: {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_answered != m_request.number) {
                // The host asked for something else once the answer was
                // taken: its block would reach the host as the new file's.
                // The answer ends unsent, and the new request is told (or
                // answered, an upload).
                m_responseCode = 255;
                m_fileData = nullptr;
                m_held = requestStepLocked();
                m_tellDue = true;
                *next = m_held;
                return ANTFS_CR_DOWNLOAD_FAILED;
            }
            // m_answering makes hostAskedLocked queue further host requests in m_next until
            // answerEndedLocked takes them.
            m_state = ANTFS_CLIENT_DOWNLOADING;
            m_answering = true;
        }
        // m_sent feeds getTransferProgress and restarts for each answer.
        m_sent = 0;
        ANTFSResponse r(serveDownload());
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_responseCode = 255;
        m_fileData = nullptr;
        // Back to TRANSPORT; a request the host made meanwhile is chained through *next.
        answerEndedLocked(next);
        return r;
    }
    case REQ_UPLOAD_ANSWER: {
        uint8_t code;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            m_state = ANTFS_CLIENT_UPLOAD_ANSWER;
            m_answering = true;
            // No code chosen (255) sends refusal code 4.
            code = m_responseCode == 255 ? 4 : m_responseCode;
        }
        // The answer occupies 24 bytes, zero past the code, sent behind the current beacon.
        uint8_t body[24] = { ANTFS_ID, RSP_UPLOAD, code };
        uint8_t r = sendWithBeacon(body, sizeof body, kCommandMs);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_responseCode = 255;
        answerEndedLocked(next);
        if (r != ANT_RESULT_OK)
            return ANTFS_CR_UPLOAD_FAILED;
        // Codes 1 to 3 give the refusal response plus the code, so 2 gives ANTFS_CR_UPLOAD_REFUSED
        // + 2; any other code gives the plain refusal.
        return code >= 1 && code <= 3 ? ANTFS_CR_UPLOAD_REFUSED + code : ANTFS_CR_UPLOAD_REFUSED;
    }
    case REQ_ERASE: {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // As for downloads, m_askedAt starts the application's time-out and the request is marked
        // told.
        m_state = ANTFS_CLIENT_ERASE_WAIT;
        m_told = m_request.number;
        m_held = 0;
        m_tellDue = false;
        m_askedAt = std::chrono::steady_clock::now();
        return ANTFS_CR_ERASE_REQUEST;
    }
    case REQ_ERASE_ANSWER: {
        uint8_t code;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (m_answered != m_request.number) {
                // The host asked for something else once the answer was
                // taken: it would take this answer as that request's.
                m_responseCode = 255;
                m_held = requestStepLocked();
                m_tellDue = true;
                *next = m_held;
                return ANTFS_CR_ERASE_FAILED;
            }
            code = m_responseCode;
            m_answering = true;
        }
        uint8_t body[8] = { ANTFS_ID, RSP_ERASE, code };
        uint8_t r = sendWithBeacon(body, sizeof body, kAnswerMs);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_responseCode = 255;
        answerEndedLocked(next);
        if (r != ANT_RESULT_OK)
            return ANTFS_CR_ERASE_FAILED;
        // Code 0 reports the erase done, any other code the refusal.
        return code == 0 ? ANTFS_CR_ERASED : ANTFS_CR_ERASE_REFUSED;
    }
    case REQ_LINK_TIMEOUT:
        // A time-out arriving after the session fell below AUTH does nothing.
        if (m_state < ANTFS_CLIENT_AUTH)
            return {};
        if (!enterLink()) {
            *next = REQ_FAILED;
            return {};
        }
        return ANTFS_CR_LINK_TIMEOUT;
    case REQ_FAILED:
        // The channel is closed and unassigned, and REQ_FAILED_RESET follows.
        failChannel();
        *next = REQ_FAILED_RESET;
        return ANTFS_CR_FAILED;
    default:
        return {};
    }
}

// ---- Radio work -------------------------------------------------------------

bool ANTFSClientEngine::channelSetup()
{
    // A channel taken afresh is set up from the start, whatever it is found
    // in: a beacon left running there is not this engine's.
    const bool fresh = m_channelTaken.exchange(false);
    // The channel's state is the low two bits of the status the radio reports.
    uint8_t status = 0;
    const bool known = ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, kCommandMs) != 0;
    // Without a status only a fresh channel goes on, set up from scratch.
    if (!known && !fresh)
        return false;
    // A fresh channel that is searching or tracking, or one of unknown status, is closed and
    // unassigned first; an assigned one is only unassigned; an unassigned one goes straight to
    // setup.
    if (!known || (fresh && (status & 3) >= ANT_STATE_SEARCHING)) {
        // Closed and unassigned first, each refused at once by the radio
        // where there is nothing to do.
        ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs);
        ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs);
    } else if ((status & 3) == ANT_STATE_TRACKING) {
        // Still tracking from this engine's earlier open: nothing to redo.
        return true;
    } else if ((status & 3) == ANT_STATE_ASSIGNED && !ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs)) {
        return false;
    }
    uint8_t key[8];
    uint8_t network, deviceType, transmission, rf, power;
    uint16_t period, deviceNumber;
    {
        // Settings are copied under the lock so the commands below run without it.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::memcpy(key, m_networkKey, 8);
        network = m_network;
        period = m_period;
        rf = m_rf;
        power = m_beaconPower;
        deviceNumber = m_deviceNumber;
        deviceType = m_channelDeviceType;
        transmission = m_transmissionType;
    }
    // Network key, assignment, period and frequency in this order; the first failure returns
    // false.
    if (!ANTCommand_SetNetworkKey(m_framer, network, key, kCommandMs)
        || !ANTCommand_AssignChannel(m_framer, m_channel, 0x10, network, kCommandMs)
        || !ANTCommand_SetChannelPeriod(m_framer, m_channel, period, kCommandMs)
        || !ANTCommand_SetRfFrequency(m_framer, m_channel, rf, kCommandMs))
        return false;
    // Transmit power only when one was set: per channel, else the radio-wide setting; only both
    // failing aborts.
    if (m_powerSet && !ANTCommand_SetChannelTxPower(m_framer, m_channel, power, kCommandMs)
        && !ANTCommand_SetTransmitPower(m_framer, power, kCommandMs))
        return false;
    // The channel id goes last, then the channel opens.
    return ANTCommand_SetChannelId(m_framer, m_channel, deviceNumber, deviceType, transmission, kCommandMs)
        && ANTCommand_OpenChannel(m_framer, m_channel, kCommandMs);
}

// Returns the session to the link beacon on the configured beacon frequency and period; refused on
// a closed engine, the radio is touched only once the channel is OPENING or later, and with
// m_closing set the state is left as it is.
bool ANTFSClientEngine::enterLink()
{
    uint8_t rf, power;
    uint16_t period;
    bool closing;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_state < ANTFS_CLIENT_IDLE)
            return false;
        closing = m_closing;
        m_rf = m_block.beaconRf;
        m_periodCode = m_block.beaconPeriodCode;
        m_period = periodOf(m_periodCode, m_customPeriod);
        rf = m_rf;
        period = m_period;
        power = m_beaconPower;
    }
    if (m_state >= ANTFS_CLIENT_OPENING) {
        if (!ANTCommand_SetRfFrequency(m_framer, m_channel, rf, kCommandMs)
            || !ANTCommand_SetChannelPeriod(m_framer, m_channel, period, kCommandMs)
            || (m_powerSet && !ANTCommand_SetChannelTxPower(m_framer, m_channel, power, kCommandMs)))
            return false;
        if (closing)
            return true;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Back at LINK with nothing in hand: a half-received burst is dropped and no message
        // waits.
        m_state = ANTFS_CLIENT_LINK;
        m_busy = 0;
        m_packet = 0;
        m_discard = false;
        m_messageWaiting = false;
    }
    broadcastBeacon();
    return true;
}

bool ANTFSClientEngine::closeChannel()
{
    return ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs) != 0;
}

void ANTFSClientEngine::failChannel()
{
    ce::debugPrintf("ANT-FS client: a radio command failed; the channel is closed");
    // Each step runs whatever the one before returned.
    ANTCommand_CloseChannel(m_framer, m_channel, kCloseMs);
    ANTCommand_UnassignChannel(m_framer, m_channel, kCommandMs);
    uint8_t status = 0;
    ANTCommand_RequestChannelStatus(m_framer, m_channel, &status, kCommandMs);
}

uint8_t ANTFSClientEngine::status1Locked() const
{
    // Period code in bits 0-2, then pairing (0x08), upload (0x10) and data available (0x20); code
    // 4 with pairing on gives 0x0C.
    return uint8_t((m_periodCode & 7) | (m_block.pairingEnabled ? 0x08 : 0) | (m_block.uploadEnabled ? 0x10 : 0)
        | (m_block.dataAvailable ? 0x20 : 0));
}

// Eight bytes: id, status byte, session state, authentication type, then device type and
// manufacturer before authentication or the host's serial from then on.
void ANTFSClientEngine::buildBeaconLocked(uint8_t out[8]) const
{
    // Busy outranks the layer in byte 2: 3 while a request is in hand, else 0 for link, 1 for
    // authentication, 2 for transport.
    const uint8_t state = m_state;
    out[0] = BEACON_ID;
    out[1] = status1Locked();
    if (m_busy)
        out[2] = 3;
    else if (state < ANTFS_CLIENT_AUTH)
        out[2] = 0;
    else if (state < ANTFS_CLIENT_TRANSPORT)
        out[2] = 1;
    else
        out[2] = 2;
    out[3] = m_block.authenticationType;
    if (state < ANTFS_CLIENT_AUTH) {
        put16(out + 4, m_block.deviceType);
        put16(out + 6, m_block.manufacturerId);
    } else {
        put32(out + 4, m_hostSerial);
    }
}

void ANTFSClientEngine::broadcastBeacon()
{
    uint8_t beacon[8];
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        buildBeaconLocked(beacon);
    }
    // Sent without the lock; the beacon is the state as it was when built.
    ANTCommand_SendBroadcastData(m_framer, m_channel, beacon);
}

uint8_t ANTFSClientEngine::sendWithBeacon(const uint8_t* body, uint32_t length, uint32_t timeoutMs)
{
    uint8_t beacon[8];
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        buildBeaconLocked(beacon);
    }
    // The current beacon rides as the first 8 bytes of the transfer with the body after it; the
    // ANT result is returned.
    return ANTCommand_SendTransfer(m_framer, m_channel, { 8, beacon }, {}, { length, body }, timeoutMs, nullptr);
}

// Sends the answer to the host's authenticate command and moves the session by its outcome: a
// serial answer stays in AUTH, an accept opens TRANSPORT, a reject or timed-out pairing returns to
// the link beacon, and a send failing every attempt goes back to AUTH with no response.
uint32_t ANTFSClientEngine::answerAuthentication()
{
    uint8_t type;
    bool timedOut;
    std::string text;
    uint32_t serial;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        timedOut = m_pairingTimedOut;
        // A pairing whose countdown ran out is rejected, whatever the application said.
        if (timedOut) {
            m_pairingTimedOut = false;
            m_accept = false;
        }
        m_state = ANTFS_CLIENT_AUTH_ANSWER;
        // A serial request carries the friendly name and an accepted pairing the passkey; other
        // answers carry no text.
        if (m_accept && m_authCommand == AUTH_SERIAL) {
            type = AUTH_ANSWER_SERIAL;
            text = m_friendlyName;
        } else if (m_accept) {
            type = AUTH_ANSWER_ACCEPT;
            if (m_authCommand == AUTH_PAIRING)
                text = m_passkey;
        } else {
            type = AUTH_ANSWER_REJECT;
        }
        serial = m_block.serialNumber;
    }
    // Eight header bytes then the text: a 5-byte name gives a 13-byte body with byte 3 set to 5.
    std::vector<uint8_t> body(8 + text.size(), 0);
    body[0] = ANTFS_ID;
    body[1] = RSP_AUTHENTICATE;
    body[2] = type;
    body[3] = uint8_t(text.size());
    put32(body.data() + 4, serial);
    std::memcpy(body.data() + 8, text.data(), text.size());
    uint8_t r = ANT_RESULT_FAILED;
    for (uint32_t attempt = 0; attempt < kAuthAttempts && r != ANT_RESULT_OK; ++attempt) {
        // m_stop and m_cancel end the retries early, with r still failed.
        if (m_stop || m_cancel)
            break;
        r = sendWithBeacon(body.data(), uint32_t(body.size()), kAnswerMs);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Busy clears whatever the outcome, so the beacon no longer shows it.
        m_busy = 0;
        if (r != ANT_RESULT_OK) {
            m_state = ANTFS_CLIENT_AUTH;
            return 0;
        }
        if (type == AUTH_ANSWER_SERIAL) {
            m_state = ANTFS_CLIENT_AUTH;
            return ANTFS_CR_SERIAL_SENT;
        }
        if (type == AUTH_ANSWER_ACCEPT) {
            m_state = ANTFS_CLIENT_TRANSPORT;
            return ANTFS_CR_AUTH_ACCEPTED;
        }
    }
    // enterLink takes the lock itself, so it runs after the scope closes.
    enterLink();
    return timedOut ? ANTFS_CR_PAIRING_TIMEOUT : ANTFS_CR_AUTH_REJECTED;
}

// Serves one download answer block by block: builds the 24-byte header behind the beacon, sends
// the block with its CRC in the footer (or a header-only refusal), then waits for the host's next
// download request to serve the next block; 0 on stop or cancel.
uint32_t ANTFSClientEngine::serveDownload()
{
    uint8_t code;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // No code chosen counts as an accept.
        code = m_responseCode == 255 ? 0 : m_responseCode;
        m_messageWaiting = false;
    }
    for (;;) {
        uint8_t header[24];
        uint8_t footer[8] = {};
        const uint8_t* block = nullptr;
        uint32_t blockLength = 0;
        bool waiting;
        if (void (*hook)(void*) = g_blockStartHook)
            hook(g_blockStartContext);
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            if (code == 0) {
                const ANTFSRequestInfo& r = m_request;
                if (!r.initialRequest && r.crcSeed != 0) {
                    // The host resumes: its seed must be the CRC of what it
                    // holds, which the block served last may shorten when it
                    // came from this very file.
                    const bool sameFile = m_haveBlockStart && m_blockFileIndex == m_servedIndex
                        && m_blockFileData == m_fileData && m_blockFileSize == m_fileSize;
                    // For the same file the CRC carries on from the last block's start seed over
                    // the bytes since; otherwise it is computed from the file's start. A last
                    // block at 0 and a resume at 512 hash bytes 0 to 511 from that block's seed.
                    uint16_t crc = sameFile && m_offset >= m_blockStart
                        ? Crc16_Update(m_blockStartCrc, m_fileData + m_blockStart, m_offset - m_blockStart)
                        : Crc16_Calc(m_fileData, m_offset);
                    if (crc != r.crcSeed)
                        code = DOWNLOAD_CRC_MISMATCH;
                }
                // The host's seed starts the CRC of the block sent now.
                m_crc = r.crcSeed;
            }
            // Only a request counts: a ping that comes as the block starts
            // out is no reason to hold it back.
            waiting = m_nextStep != 0;
            buildBeaconLocked(header);
            // Bytes 8-23 hold id, response and code, then block length, offset and file size, with
            // the lengths 0 on a refusal.
            std::memset(header + 8, 0, 16);
            header[8] = ANTFS_ID;
            header[9] = RSP_DOWNLOAD;
            header[10] = code;
            put32(header + 12, code == 0 ? m_blockLength : 0);
            put32(header + 16, m_offset);
            put32(header + 20, code == 0 ? m_fileSize : 0);
            if (code == 0) {
                block = m_fileData + m_offset;
                blockLength = m_blockLength;
                // The footer's last two bytes carry the CRC over the block, seeded by the host.
                put16(footer + 6, Crc16_Update(m_crc, block, blockLength));
            }
        }
        // A request already queued keeps this block back; the loop goes straight to reading it.
        if (!waiting) {
            uint8_t r;
            if (code != 0) {
                // A refusal is the header alone, sent as a burst.
                r = ANTCommand_SendBurst(m_framer, m_channel, header, sizeof header, kAnswerMs);
                if (r == ANT_RESULT_OK)
                    return refusalResponse(code);
            } else {
                // The time-out grows with the block, 1000 bytes giving 2 * 2500 = 5000 ms; past
                // 715827 bytes a fixed bound is used.
                uint32_t timeout = blockLength > 715827u ? 0xFFFFFFFEu : 2 * (blockLength + 1500);
                uint32_t sent = 0;
                r = ANTCommand_SendTransfer(m_framer, m_channel, { sizeof header, header }, { 8, footer },
                    { blockLength, block }, timeout, &sent);
                // Bytes sent, for getTransferProgress.
                m_sent = sent;
                if (r == ANT_RESULT_OK) {
                    std::lock_guard<std::recursive_mutex> lock(m_mutex);
                    // Recorded so a later resume of this file checks the host's seed from here
                    // rather than from offset 0.
                    m_blockStart = m_offset;
                    m_blockStartCrc = m_crc;
                    m_haveBlockStart = true;
                    m_blockFileIndex = m_servedIndex;
                    m_blockFileData = m_fileData;
                    m_blockFileSize = m_fileSize;
                    return ANTFS_CR_DOWNLOAD_SENT;
                }
            }
            // Cancelled or stopped gives no response; any other failure falls to waiting for the
            // host.
            if (r == ANT_RESULT_CANCELLED || m_stop)
                return 0;
        }
        // The host did not take it, or asks again: wait for its next word.
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // Busy is cleared and the beacon sent, so the host sees the engine free for its next
            // word.
            m_busy = 0;
        }
        broadcastBeacon();
        std::unique_lock<std::recursive_mutex> lock(m_mutex);
        uint32_t steps = 0;
        // At most kDownloadSteps waits of kStepMs; onPacket notifies m_messageCv as each whole
        // message arrives.
        while (!m_nextStep && !m_messageWaiting && !m_stop && !m_cancel && steps < kDownloadSteps) {
            m_messageCv.wait_for(lock, std::chrono::milliseconds(scaled(kStepMs)),
                [&] { return m_nextStep || m_messageWaiting || m_stop || m_cancel; });
            ++steps;
        }
        if (m_stop || m_cancel)
            return 0;
        // No word, or another than a download request: the download ends,
        // and a request of another kind is taken once it has.
        if (m_nextStep != REQ_DOWNLOAD)
            return ANTFS_CR_DOWNLOAD_FAILED;
        m_messageWaiting = false;
        // The host asks again: read as the next block's request, whatever
        // other words came after it.
        const uint32_t number = m_request.number;
        // The answered request's number stays, so m_answered still matches for the block that
        // follows.
        m_request = m_next;
        m_request.number = number;
        m_nextStep = 0;
        m_busy = 9;
        // Another file's request, or an offset past the end, is answered invalid; otherwise the
        // next block is sized as in sendDownloadResponse, and an earlier refusal code is kept.
        if (m_request.fileIndex != m_servedIndex) {
            code = DOWNLOAD_INVALID;
        } else if (code == DOWNLOAD_OK) {
            if (m_request.offset > m_fileSize) {
                code = DOWNLOAD_INVALID;
            } else {
                m_offset = m_request.offset;
                uint32_t rest = m_fileSize - m_offset;
                uint32_t len = m_request.maxBlockSize;
                if (len == 0 || len > rest)
                    len = rest;
                if (m_blockLimit && len > m_blockLimit)
                    len = m_blockLimit;
                m_blockLength = len;
            }
        }
    }
}

// ---- Receive side -----------------------------------------------------------

void ANTFSClientEngine::timerTick(void* self)
{
    // Runs once per scaled second on the timer and counts only while a pairing waits.
    auto* e = static_cast<ANTFSClientEngine*>(self);
    std::lock_guard<std::recursive_mutex> lock(e->m_mutex);
    if (e->m_state != ANTFS_CLIENT_PAIRING_WAIT)
        return;
    // 0 and 255 mean no count; from 30 the time-out is marked on the 30th tick.
    if (e->m_countdown != 0 && e->m_countdown != 255 && --e->m_countdown == 0)
        e->m_pairingTimedOut = true;
    // The rejection goes out through REQ_ANSWER_AUTH; while another request is pending, later
    // ticks try again.
    if (e->m_pairingTimedOut && !e->m_pending)
        e->postLocked(REQ_ANSWER_AUTH);
}

void ANTFSClientEngine::onMessage(const uint8_t* message, uint16_t length)
{
    // Null, empty and oversize messages are ignored before the lock is taken.
    if (!message || length >= ANT_NO_MESSAGE || length < 1)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Only this channel's messages, and only while enabled; the low 5 bits of byte 1 carry the
    // channel.
    if (!isEnabled() || (message[1] & 31) != m_channel)
        return;
    const uint8_t id = message[0];
    if (id == ANT_MSG_EVENT) {
        // A channel event with byte 2 equal to 1 passes its code in byte 3; a burst-data event
        // with a nonzero code marks the transfer failed.
        if (length >= 3 && message[2] == 1)
            onEvent(message[3]);
        else if (length >= 3 && message[2] == ANT_MSG_BURST_DATA && message[3] != 0)
            m_transferFailed = true;
        return;
    }
    if ((id == ANT_MSG_ACKNOWLEDGED_DATA || id == ANT_MSG_BURST_DATA) && length >= 9) {
        const bool acknowledged = id == ANT_MSG_ACKNOWLEDGED_DATA;
        // Acknowledged messages are whole; a burst packet is first when bits 5-6 of byte 1 are
        // zero and last when bit 7 is set.
        const bool first = acknowledged || ((message[1] >> 5) & 3) == 0;
        const bool last = acknowledged || (message[1] & 0x80) != 0;
        onPacket(message + 2, first, last);
    }
}

void ANTFSClientEngine::onEvent(uint8_t code)
{
    switch (code) {
    case 3: { // broadcast sent: every period carries the current state
        uint8_t beacon[8];
        buildBeaconLocked(beacon);
        ANTCommand_SendBroadcastData(m_framer, m_channel, beacon);
        break;
    }
    case 4: // receive transfer failed
        // A burst lost part-way: its rest is discarded when a request is pending, and the packet
        // count and busy are reset.
        m_discard = m_pending != 0;
        m_packet = 0;
        m_busy = 0;
        break;
    case ANT_EVENT_TRANSFER_TX_FAILED:
        m_transferFailed = true;
        break;
    default:
        break;
    }
}

void ANTFSClientEngine::onPacket(const uint8_t* data, bool first, bool last)
{
    // Reassembles host messages packet by packet and routes each packet to the layer of the
    // current state.
    const uint8_t state = m_state;
    // LINK is layer 0, AUTH through PAIRING_WAIT layer 1, TRANSPORT and beyond layer 2; any other
    // state (255) reaches no layer.
    const uint8_t layer = state == ANTFS_CLIENT_LINK ? 0
        : state >= ANTFS_CLIENT_AUTH && state <= ANTFS_CLIENT_PAIRING_WAIT ? 1
        : state >= ANTFS_CLIENT_TRANSPORT                                  ? 2
                                                                           : 255;
    if (first) {
        m_packet = 0;
        m_packetLayer = layer;
        // A first packet is dropped unless it is ANT-FS; download, upload and upload-data need a
        // second packet, so one arriving alone is dropped too.
        m_discard = data[0] != ANTFS_ID
            || (last && (data[1] == CMD_DOWNLOAD || data[1] == CMD_UPLOAD || data[1] == CMD_UPLOAD_DATA));
        if (!m_discard)
            m_lastCommand = data[1];
    } else if (m_packet == 0) {
        m_discard = true; // the rest of a burst whose start was lost
    } else if (layer != m_packetLayer) {
        // The engine moved to another layer while the burst came (the
        // answer to an authentication went out): the layer it moved to
        // never read the burst's start, and would take its rest for the
        // rest of something else (a download of whatever index it holds).
        m_discard = true;
    }
    if (!m_discard) {
        if (layer == 0)
            linkLayer(data, first, last);
        else if (layer == 1)
            authLayer(data, first, last);
        else if (layer == 2)
            transportLayer(data, first, last);
    }
    // m_packet counts the message's packets so far; transportLayer sees 1 on the second packet.
    ++m_packet;
    if (last) {
        if (!m_discard) {
            // Wakes serveDownload's wait between blocks.
            m_messageWaiting = true;
            m_messageCv.notify_all();
        }
        m_packet = 0;
    }
}

void ANTFSClientEngine::linkLayer(const uint8_t* data, bool first, bool)
{
    // Link commands fit in one packet; later packets are ignored.
    if (!first)
        return;
    if (data[1] == CMD_LINK) {
        m_linkRf = data[2];
        m_linkPeriodCode = data[3];
        // The host's serial goes into the beacon from AUTH on and must match later link and
        // authentication commands.
        m_hostSerial = get32(data + 4);
        postWordLocked(REQ_LINK);
    } else if (data[1] == CMD_DISCONNECT) {
        m_disconnectType = data[2];
        m_disconnectTime = data[3];
        m_disconnectAppTime = data[4];
        postWordLocked(REQ_DISCONNECT);
    }
}

void ANTFSClientEngine::authLayer(const uint8_t* data, bool first, bool last)
{
    if (first) {
        // An authenticate command starts collection: busy, type and host length, accepted only if
        // its serial matches the linked host's.
        switch (data[1]) {
        case CMD_AUTHENTICATE:
            m_busy = 4;
            m_authCommand = data[2];
            m_hostNameLength = data[3];
            m_accept = get32(data + 4) == m_hostSerial;
            m_hostName.clear();
            m_hostNameAvailable = false;
            m_passkeyPosition = 0;
            m_passkeyMatches = true;
            if (last)
                finishAuthenticateLocked();
            return;
        case CMD_DISCONNECT:
            m_disconnectType = data[2];
            m_disconnectTime = data[3];
            m_disconnectAppTime = data[4];
            postWordLocked(REQ_DISCONNECT);
            return;
        case CMD_PING:
            m_busy = 0;
            postWordLocked(REQ_PING, true);
            return;
        default:
            m_busy = 0;
            return;
        }
    }
    // Later packets count only for an authenticate in progress.
    if (m_lastCommand != CMD_AUTHENTICATE || m_busy != 4)
        return;
    for (int i = 0; i < 8; ++i) {
        // Pairing collects the host's name up to its stated length (at most 255); passkey compares
        // byte by byte, any mismatch or a stored key shorter than the host's failing it.
        if (m_authCommand == AUTH_PAIRING && m_hostName.size() < std::min<uint32_t>(m_hostNameLength, 255))
            m_hostName.push_back(char(data[i]));
        if (m_authCommand == AUTH_PASSKEY && m_passkeyPosition < m_hostNameLength) {
            if (m_passkeyPosition >= m_passkey.size() || uint8_t(m_passkey[m_passkeyPosition]) != data[i])
                m_passkeyMatches = false;
            ++m_passkeyPosition;
        }
    }
    if (last)
        finishAuthenticateLocked();
}

void ANTFSClientEngine::finishAuthenticateLocked()
{
    // Pass-through is accepted only under authentication type 0, a serial request is always
    // answered, pairing goes to the application (REQ_PAIRING) when allowed, and passkey follows
    // the comparison.
    const uint8_t authType = m_block.authenticationType;
    switch (m_authCommand) {
    case AUTH_PASS_THROUGH:
        if (authType != 0)
            m_accept = false;
        postWordLocked(REQ_ANSWER_AUTH);
        break;
    case AUTH_SERIAL:
        postWordLocked(REQ_ANSWER_AUTH);
        break;
    case AUTH_PAIRING:
        // Pairing is refused when disabled, under authentication types above 3, or for a foreign
        // serial.
        if (!m_block.pairingEnabled || authType > 3 || !m_accept) {
            m_accept = false;
            postWordLocked(REQ_ANSWER_AUTH);
        } else {
            // The host's name is offered only when it sent one.
            m_hostNameAvailable = m_hostNameLength != 0;
            postWordLocked(REQ_PAIRING);
        }
        break;
    case AUTH_PASSKEY: {
        const uint32_t stored = uint32_t(m_passkey.size());
        // Accepted when the serial matched, the host's length equals the stored key's and every
        // byte arrived and matched: a stored 4-byte key and 4 matching bytes from the host pass.
        bool ok = m_accept && m_hostNameLength == stored && m_passkeyPosition >= stored && m_passkeyMatches;
        // An empty stored key passes only under authentication type 0 or 3.
        if (stored == 0 && authType != 0 && authType != 3)
            ok = false;
        m_accept = ok;
        postWordLocked(REQ_ANSWER_AUTH);
        break;
    }
    default:
        m_accept = false;
        postWordLocked(REQ_ANSWER_AUTH);
        break;
    }
}

void ANTFSClientEngine::takeRequestLocked(const ANTFSRequestInfo& request)
{
    m_request = request;
    // Numbers wrap past 0 to 1, since 0 means none for m_told and m_answered.
    if (++m_requestCount == 0)
        m_requestCount = 1;
    m_request.number = m_requestCount;
    m_held = 0;
    m_tellDue = false;
}

void ANTFSClientEngine::replaceRequestLocked(const ANTFSRequestInfo& request, uint8_t tell)
{
    // A host asking again for what it asked waits for the same answer.
    const ANTFSRequestInfo& c = m_request;
    // Same step and same fields: the number, and any answer already taken, stay valid.
    if (tell == requestStepLocked() && request.fileIndex == c.fileIndex && request.offset == c.offset
        && request.maxBlockSize == c.maxBlockSize && request.maxUploadSize == c.maxUploadSize
        && request.crcSeed == c.crcSeed && request.initialRequest == c.initialRequest)
        return;
    askLocked(request, tell);
    // Told (an upload: answered) once the application's answer for the
    // request it replaces has come (and been refused); one of the same kind
    // at once when the application reads the request before it answers.
    m_held = tell;
}

uint8_t ANTFSClientEngine::requestStepLocked() const
{
    // A held replacement decides the kind; otherwise the waiting state does.
    if (m_held)
        return m_held;
    return m_state == ANTFS_CLIENT_ERASE_WAIT ? REQ_ERASE : REQ_DOWNLOAD;
}

void ANTFSClientEngine::askLocked(const ANTFSRequestInfo& request, uint8_t step)
{
    takeRequestLocked(request);
    // Erase and upload start with a refusal code preset in m_responseCode.
    if (step == REQ_DOWNLOAD) {
        m_busy = 9;
    } else if (step == REQ_ERASE) {
        m_responseCode = 1;
        m_busy = 11;
    } else {
        m_busy = 10;
        m_responseCode = 4; // uploads are refused
    }
}

void ANTFSClientEngine::hostAskedLocked(const ANTFSRequestInfo& request, uint8_t step)
{
    // While an answer is being sent only the latest request is kept; answerEndedLocked takes it
    // afterwards.
    if (m_answering) {
        m_next = request;
        m_nextStep = step;
        return;
    }
    const uint8_t state = m_state;
    // In TRANSPORT the request is taken and posted; in states other than TRANSPORT and the two
    // waits it is dropped.
    if (state == ANTFS_CLIENT_TRANSPORT) {
        askLocked(request, step);
        postWordLocked(step);
    } else if (waitingForApplication()) {
        // Whatever its kind: the host gave up on the request the
        // application answers, and waits for this one's answer instead.
        replaceRequestLocked(request, step);
    }
}

void ANTFSClientEngine::answerEndedLocked(uint8_t* next)
{
    m_state = ANTFS_CLIENT_TRANSPORT;
    m_busy = 0;
    m_answering = false;
    if (!m_nextStep)
        return;
    // The queued request gets a fresh number and its busy code before it is chained.
    askLocked(m_next, m_nextStep);
    *next = m_nextStep;
    m_nextStep = 0;
}

void ANTFSClientEngine::tellReplacementLocked()
{
    // Nothing held: nothing to tell.
    if (!m_held)
        return;
    m_tellDue = true;
    // With another request pending, stepAfterLocked hands on the held one once that is served.
    if (!m_pending)
        postLocked(m_held);
}

void ANTFSClientEngine::transportLayer(const uint8_t* data, bool first, bool last)
{
    if (first) {
        switch (data[1]) {
        // A link from the linked host changes frequency and period without leaving transport; a
        // link from any other serial is ignored.
        case CMD_LINK:
            if (get32(data + 4) == m_hostSerial) {
                m_linkRf = data[2];
                m_linkPeriodCode = data[3];
                postWordLocked(REQ_TRANSPORT_LINK);
            }
            break;
        case CMD_DISCONNECT:
            m_disconnectType = data[2];
            m_disconnectTime = data[3];
            m_disconnectAppTime = data[4];
            postWordLocked(REQ_DISCONNECT);
            break;
        case CMD_PING:
            postWordLocked(REQ_PING, true);
            break;
        case CMD_DOWNLOAD:
            // Download and upload only start here; their second packet completes them.
            m_incoming = ANTFSRequestInfo {};
            m_incoming.fileIndex = get16(data + 2);
            m_incoming.offset = get32(data + 4);
            break;
        case CMD_UPLOAD:
            m_incoming = ANTFSRequestInfo {};
            m_incoming.fileIndex = get16(data + 2);
            m_incoming.maxUploadSize = get32(data + 4);
            break;
        case CMD_ERASE: {
            ANTFSRequestInfo erase;
            erase.fileIndex = get16(data + 2);
            // An erase fits in one packet and is taken at once.
            hostAskedLocked(erase, REQ_ERASE);
            break;
        }
        default:
            break;
        }
        return;
    }
    // Only the second packet is read; later ones carry nothing for these commands.
    if (m_packet != 1)
        return;
    if (m_lastCommand == CMD_DOWNLOAD) {
        // Bit 0 of byte 1 flags an initial request; the CRC seed and maximum block size follow.
        m_incoming.initialRequest = data[1] & 1;
        m_incoming.crcSeed = get16(data + 2);
        m_incoming.maxBlockSize = get32(data + 4);
        // During a download this is the host asking again, which the
        // download reads as its next block's request if its block did not
        // go out; if it did, the request is taken once the download ends.
        if (last)
            hostAskedLocked(m_incoming, REQ_DOWNLOAD);
    } else if (m_lastCommand == CMD_UPLOAD) {
        // The upload's second packet carries the offset; the request is then refused through
        // REQ_UPLOAD_ANSWER.
        m_incoming.offset = get32(data + 4);
        if (last)
            hostAskedLocked(m_incoming, REQ_UPLOAD_ANSWER);
    }
}

} // namespace senvoy
