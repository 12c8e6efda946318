/*
 * Sends commands and data to the ANT radio through a framer and waits for the radio's answers.
 * Each wait arms an ANTResponseWaiter on a message id and its leading data bytes before the write,
 * so an answer that comes at once is not missed. Simple commands go through ANTCommand_SendAndWait
 * and requests through ANTCommand_RequestMessage. Acknowledged data and bursts use TransferWaiters
 * and record how they ended in thread-local state, which the ANTCommand_Last* functions read back
 * on the same thread after the call. A timeout of 0 means the message is written without waiting
 * for any answer.
 */
#include "ant/core/ant_command.h"

#include "platform/debug.h"

#include <chrono>
#include <cstring>

namespace senvoy {

namespace {

using Clock = std::chrono::steady_clock;

// Per calling thread, so each caller reads the outcome of its own latest call and not that of
// another thread's; the transfer calls reset the flags as they start.
thread_local uint32_t t_lastCompletion = 0;
thread_local uint32_t t_lastResponse = 0;
thread_local bool t_lastCancelledOnAir = false;
thread_local uint8_t t_cancelledEnd = ANT_CANCELLED_NONE;
thread_local uint32_t t_cancelledArrival = 0;
thread_local bool t_failedOnAir = false;
thread_local uint32_t t_failedArrival = 0;

// Milliseconds since a steady-clock point, cut to 32 bits; the steady clock keeps the count
// unaffected by changes to the wall clock.
uint32_t elapsedMs(Clock::time_point since)
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Messages that belong to no channel: their data byte 0 is not a channel.
bool isRadioWide(uint8_t id)
{
    // For these ids RequestMessage matches the reply with no leading channel byte.
    return id == ANT_MSG_CAPABILITIES || id == 0x3E /* version */ || id == 0x61 /* serial number */
        || id == ANT_MSG_STARTUP;
}

// The answers a data transfer waits for, on one condition. The radio's
// retry event ends an attempt as a failure: the page is sent again by the
// channel's user, not by this wait.
struct TransferWaiters {
    ANTResponseWaiter completed;
    ANTResponseWaiter failed;
    ANTResponseWaiter retry;
    ANTResponseWaiter response;
    // Stays false when the caller passed timeout 0 and nothing was armed; the packet loop and
    // abandon look at it before trusting the waiters' state.
    bool armed = false;
    // The arrival number the ring gave the next message as the last word
    // went out: what the other side sends in answer comes at or after it.
    uint32_t lastWordFrom = 0;

    // The three later waiters share the completed waiter's condition, so waitSlice wakes on any of
    // the four events. The && chain stops at the first waiter that fails to arm, leaving armed
    // false. The fourth matches an event that names the channel and the id just sent (the radio's
    // answer to the message itself); failedOrAnswered counts it as a failure.
    bool arm(ANTFramer* framer, uint8_t channel, uint8_t id)
    {
        const uint8_t done[] = { channel, 1, ANT_EVENT_TRANSFER_TX_COMPLETED };
        const uint8_t fail[] = { channel, 1, ANT_EVENT_TRANSFER_TX_FAILED };
        const uint8_t again[] = { channel, 1, ANT_EVENT_TRANSFER_RETRY };
        const uint8_t resp[] = { channel, id };
        armed = completed.arm(ANT_MSG_EVENT, done, 3, framer)
            && failed.arm(ANT_MSG_EVENT, fail, 3, framer, completed.ownCondition())
            && retry.arm(ANT_MSG_EVENT, again, 3, framer, completed.ownCondition())
            && response.arm(ANT_MSG_EVENT, resp, 2, framer, completed.ownCondition());
        return armed;
    }
    bool failedOrAnswered() const { return failed.done() || retry.done() || response.done(); }
    // Ended by the radio's failed event, the whole of it on the air: notes
    // it for the calling thread.
    void noteEnd(uint8_t result, bool lastWritten)
    {
        // Set only when all of these hold: the attempt failed, the final packet was written, the
        // failed event came and no retry event did. A burst whose last packet went out and drew
        // TX_FAILED sets it. If a retry event came as well, it stays false.
        t_failedOnAir = armed && result == ANT_RESULT_FAILED && lastWritten && failed.done() && !retry.done();
        if (t_failedOnAir)
            t_failedArrival = failed.arrival();
    }
    // Cancelled once its last packet went out: the radio's end of it is
    // still to come unless it came already, and is kept from the channel's
    // next transfer. Notes for the calling thread how that end stands: one
    // still to come comes after the last word went out (and the other
    // side's answer may have come already since).
    void abandon(ANTFramer* framer, uint8_t channel)
    {
        // Starts out as an end still to come after the last word. When the framer takes the
        // abandonment (true), that record stands. Otherwise the waiters show whether the end
        // already came as a completion or a failure. REFUSED covers the remaining case, including
        // the radio's own answer to the message.
        t_cancelledArrival = lastWordFrom;
        t_cancelledEnd = ANT_CANCELLED_END_TO_COME;
        ANTResponseWaiter* ends[] = { &completed, &failed, &response };
        if (!armed || framer->abandonTransfer(channel, ends, 3))
            return;
        if (completed.done()) {
            t_cancelledEnd = ANT_CANCELLED_COMPLETED;
            t_cancelledArrival = completed.arrival();
        } else if (failed.done()) {
            t_cancelledEnd = ANT_CANCELLED_FAILED;
            t_cancelledArrival = failed.arrival();
        } else {
            t_cancelledEnd = ANT_CANCELLED_REFUSED;
        }
    }
    bool waitSlice(uint32_t ms)
    {
        // The bool returned is not used: the caller checks every waiter again after each slice.
        ANTResponseWaiter* all[] = { &completed, &failed, &retry, &response };
        return ANTResponseWaiter::waitAny(all, 4, ms);
    }
};

// Waits in slices until the transfer ends one way or another, the cancel
// word is set or timeoutMs (counted from start) has passed.
uint8_t awaitTransferEnd(ANTFramer* framer, TransferWaiters& w, Clock::time_point start, uint32_t timeoutMs,
    uint32_t sliceMs)
{
    // The order of checks decides the result when several events are present. Retry goes first,
    // then completion over failure. Cancel and timeout come only after the events, so a transfer
    // that already ended reports its end. The timeout counts from start, so the time spent writing
    // packets uses it up too.
    for (;;) {
        // A completion after the retry event is a resend's, not this attempt's.
        if (w.retry.done())
            return ANT_RESULT_FAILED;
        if (w.completed.done()) {
            t_lastCompletion = w.completed.arrival();
            return ANT_RESULT_OK;
        }
        if (w.failedOrAnswered())
            return ANT_RESULT_FAILED;
        if (framer->cancelRequested())
            return ANT_RESULT_CANCELLED;
        uint32_t elapsed = elapsedMs(start);
        if (elapsed >= timeoutMs)
            return ANT_RESULT_TIMEOUT;
        // Example: timeoutMs 5000, elapsed 4500, sliceMs 1000 gives a 500 ms wait. Short slices
        // let the cancel word be seen without an event.
        uint32_t slice = timeoutMs - elapsed;
        w.waitSlice(slice < sliceMs ? slice : sliceMs);
    }
}

// Writes the segments as burst packets into message (10 bytes: id and 9
// data bytes), checking after each packet how the transfer stands.
uint8_t sendPackets(ANTFramer* framer, uint8_t channel, const ANTTransferSegment* segments, int count,
    uint32_t timeoutMs, uint32_t* sentCount, uint8_t* message, bool trace, TransferWaiters& w,
    Clock::time_point start, bool* lastWritten)
{
    // The last non-empty segment gets the end-of-burst bit on its final packet. Empty or null
    // segments are skipped wherever they are; with header 8 bytes, body 0 and footer null, last is
    // 0.
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (segments[i].data && segments[i].length > 0)
            last = i;
    if (last < 0)
        return ANT_RESULT_FAILED; // nothing to send
    uint32_t packet = 0;
    uint8_t result = ANT_RESULT_OK;
    for (int s = 0; s <= last && result == ANT_RESULT_OK; ++s) {
        const ANTTransferSegment& seg = segments[s];
        if (!seg.data || seg.length == 0)
            continue;
        // Eight payload bytes per packet. A short final packet is padded with zeros by the memset
        // before the copy.
        for (uint32_t pos = 0; pos < seg.length && result == ANT_RESULT_OK; pos += 8) {
            uint32_t n = seg.length - pos < 8 ? seg.length - pos : 8;
            bool lastPacket = s == last && pos + n == seg.length;
            // The first packet carries sequence 0 and later ones cycle 1, 2, 3. The fifth packet
            // (packet 4) gives (3 % 3) + 1 = 1. The second byte packs the channel into bits 0-4,
            // the sequence into bits 5-6 and the last flag into bit 7.
            uint8_t sequence = packet == 0 ? 0 : uint8_t((packet - 1) % 3 + 1);
            message[0] = ANT_MSG_BURST_DATA;
            message[1] = uint8_t((channel & 0x1F) | (sequence << 5) | (lastPacket ? 0x80 : 0));
            std::memset(message + 2, 0, 8);
            std::memcpy(message + 2, seg.data + pos, n);
            ++packet;
            // Taken before the write, so anything the other side sends in answer to the last
            // packet has an arrival at or after this number.
            if (lastPacket)
                w.lastWordFrom = framer->nextArrival();
            // 9 data bytes: the channel byte and 8 payload bytes. sentCount adds payload bytes
            // only, not padding. lastWritten is set only when the write succeeded.
            if (!framer->writeMessage(message, 9))
                result = ANT_RESULT_FAILED;
            else {
                *sentCount += n;
                *lastWritten = lastPacket;
                // Checked after every packet, so a cancel, an early failure or answer, or the
                // timeout stops the burst midway. Event checks apply only when armed, and timeout
                // checks only when a timeout was given.
                if (framer->cancelRequested())
                    result = ANT_RESULT_CANCELLED;
                else if (w.armed && w.failedOrAnswered())
                    result = ANT_RESULT_FAILED;
                else if (timeoutMs != 0 && elapsedMs(start) >= timeoutMs)
                    result = ANT_RESULT_TIMEOUT;
            }
            if (trace)
                ce::debugPrintf("pbCancel_ %d, eReturn %d", framer->cancelRequested() ? 1 : 0, result);
        }
    }
    return result;
}

// With timeoutMs 0 nothing is armed and the result is only whether every packet was written. A
// cancel is treated as on the air only when the final packet had been written; only then is the
// radio's end of it abandoned and recorded.
uint8_t transfer(ANTFramer* framer, uint8_t channel, const ANTTransferSegment* segments, int count,
    uint32_t timeoutMs, uint32_t* sentCount, uint8_t* message, bool trace, bool hasFooter)
{
    Clock::time_point start = Clock::now();
    t_lastCancelledOnAir = false;
    t_cancelledEnd = ANT_CANCELLED_NONE;
    t_failedOnAir = false;
    uint32_t localCount = 0;
    if (!sentCount)
        sentCount = &localCount;
    TransferWaiters w;
    if (timeoutMs != 0 && !w.arm(framer, channel, ANT_MSG_BURST_DATA))
        return ANT_RESULT_FAILED;
    bool lastWritten = false;
    uint8_t result
        = sendPackets(framer, channel, segments, count, timeoutMs, sentCount, message, trace, w, start, &lastWritten);
    if (result == ANT_RESULT_OK && timeoutMs != 0)
        result = awaitTransferEnd(framer, w, start, timeoutMs, 1000);
    t_lastCancelledOnAir = result == ANT_RESULT_CANCELLED && lastWritten;
    if (t_lastCancelledOnAir)
        w.abandon(framer, channel);
    w.noteEnd(result, lastWritten);
    if (trace)
        ce::debugPrintf("ulResponseTime_ %u, eReturn: %d, pucFooter_ %d", timeoutMs, result, hasFooter ? 1 : 0);
    return result;
}

// The first byte is the id, so the data length passed on is the count minus one. The longest list
// used in this file is the network key's 10 bytes.
int sendSimple(ANTFramer* framer, std::initializer_list<uint8_t> bytes, uint32_t timeoutMs)
{
    uint8_t message[ANT_MESSAGE_SIZE];
    uint8_t n = 0;
    for (uint8_t b : bytes)
        message[n++] = b;
    return ANTCommand_SendAndWait(framer, message, uint8_t(n - 1), timeoutMs);
}

} // namespace

uint32_t ANTCommand_LastCompletionArrival()
{
    return t_lastCompletion;
}

uint32_t ANTCommand_LastResponseArrival()
{
    return t_lastResponse;
}

bool ANTCommand_LastCancelledOnAir()
{
    return t_lastCancelledOnAir;
}

bool ANTCommand_LastFailedOnAir(uint32_t* arrival)
{
    if (arrival)
        *arrival = t_failedArrival;
    return t_failedOnAir;
}

uint8_t ANTCommand_LastCancelledEnd(uint32_t* arrival)
{
    if (arrival)
        *arrival = t_cancelledArrival;
    // Reports NONE unless the latest transfer on this thread was cancelled with its last packet on
    // the air; the arrival is written either way.
    return t_lastCancelledOnAir ? t_cancelledEnd : uint8_t(ANT_CANCELLED_NONE);
}

int ANTCommand_SendAndWait(ANTFramer* framer, const uint8_t* message, uint8_t dataLength, uint32_t timeoutMs)
{
    if (!framer || !message || dataLength > ANT_MAX_DATA)
        return 0;
    if (timeoutMs == 0)
        return framer->writeMessage(message, dataLength) ? 1 : 0;
    // The response event is matched on the first data byte (usually the channel) followed by the
    // id sent; dataLength excludes the id.
    uint8_t match[2] = { dataLength > 0 ? message[1] : uint8_t(0), message[0] };
    uint8_t matchLength = 2;
    // For this id only the low 5 bits of the first data byte are kept for the match.
    if (message[0] == 0x56) {
        match[0] &= 31;
    } else if (message[0] == 0x57 && dataLength > 1 && message[2] == 1) {
        // For this id with data byte 1 equal to 1, the match is one byte of value 4.
        match[0] = 4;
        matchLength = 1;
    }
    ANTResponseWaiter waiter;
    if (!waiter.arm(ANT_MSG_EVENT, match, matchLength, framer))
        return 0;
    if (!framer->writeMessage(message, dataLength))
        return 0;
    if (!waiter.wait(timeoutMs))
        return 0;
    // Kept only when a response arrived, so a timed-out call leaves the earlier value.
    t_lastResponse = waiter.arrival();
    // The code follows the match bytes; a response cut short is no success.
    return waiter.dataLength() > matchLength && waiter.data()[matchLength] == 0 ? 1 : 0;
}

int ANTCommand_RequestMessage(ANTFramer* framer, uint8_t requestedId, uint8_t channel, ANTMessageRecord* out,
    uint32_t timeoutMs)
{
    if (!framer)
        return 0;
    const uint8_t request[] = { ANT_MSG_REQUEST, channel, requestedId };
    // Without a place for the reply there is nothing to wait for, so the request is only written
    // (2 data bytes: channel and id).
    if (timeoutMs == 0 || !out)
        return framer->writeMessage(request, 2) ? 1 : 0;
    ANTResponseWaiter waiter;
    // A reply for another channel, asked for by another thread, is not ours.
    const uint8_t match[] = { channel };
    if (!waiter.arm(requestedId, match, isRadioWide(requestedId) ? 0 : 1, framer))
        return 0;
    if (!framer->writeMessage(request, 2))
        return 0;
    if (!waiter.wait(timeoutMs))
        return 0;
    // A reply longer than the record is cut to ANT_MAX_DATA. The rest of the record is zeroed, so
    // readers of fixed offsets see 0 past the reply.
    out->length = waiter.dataLength() > ANT_MAX_DATA ? ANT_MAX_DATA : waiter.dataLength();
    out->id = requestedId;
    std::memset(out->data, 0, sizeof out->data);
    std::memcpy(out->data, waiter.data(), out->length);
    return 1;
}

// messageLength counts the channel byte plus the payload: 9 carries 8 payload bytes. One message
// is its own last word, so a cancel is always treated as on the air and noteEnd is told it was
// written.
uint8_t ANTCommand_SendDataAndWait(ANTFramer* framer, uint8_t id, uint8_t channel, const uint8_t* payload,
    uint8_t messageLength, uint32_t timeoutMs)
{
    t_failedOnAir = false;
    if (!framer || messageLength < 1 || messageLength > ANT_MAX_DATA || (messageLength > 1 && !payload))
        return ANT_RESULT_FAILED;
    Clock::time_point start = Clock::now();
    uint8_t message[ANT_MESSAGE_SIZE];
    message[0] = id;
    message[1] = channel;
    if (messageLength > 1)
        std::memcpy(message + 2, payload, size_t(messageLength - 1));
    t_lastCancelledOnAir = false;
    t_cancelledEnd = ANT_CANCELLED_NONE;
    TransferWaiters w;
    // Armed before the write, as in transfer. With timeout 0 the call returns OK once the message
    // is written, without recording an end.
    if (timeoutMs != 0 && !w.arm(framer, channel, id))
        return ANT_RESULT_FAILED;
    w.lastWordFrom = framer->nextArrival();
    if (!framer->writeMessage(message, messageLength))
        return ANT_RESULT_FAILED;
    if (timeoutMs == 0)
        return ANT_RESULT_OK;
    const uint8_t result = awaitTransferEnd(framer, w, start, timeoutMs, 2000);
    t_lastCancelledOnAir = result == ANT_RESULT_CANCELLED;
    if (t_lastCancelledOnAir)
        w.abandon(framer, channel);
    w.noteEnd(result, true);
    return result;
}

// The packet buffer comes from the framer and goes back on every path after the transfer;
// NO_BUFFER means it could not be had.
uint8_t ANTCommand_SendBurst(ANTFramer* framer, uint8_t channel, const uint8_t* data, uint32_t length,
    uint32_t timeoutMs)
{
    t_failedOnAir = false;
    if (!framer)
        return ANT_RESULT_FAILED;
    uint8_t* message = nullptr;
    if (!framer->allocMessage(&message, 9) || !message)
        return ANT_RESULT_NO_BUFFER;
    ANTTransferSegment body { length, data };
    uint8_t result = transfer(framer, channel, &body, 1, timeoutMs, nullptr, message, false, false);
    ANTFramer::freeMessage(message);
    return result;
}

uint8_t ANTCommand_SendTransferAndWaitResponse(ANTFramer* framer, uint8_t channel, const uint8_t* header,
    const uint8_t* footer, const uint8_t* body, uint32_t bodyLength, uint32_t timeoutMs, uint32_t* sentCount)
{
    t_failedOnAir = false;
    if (!framer)
        return ANT_RESULT_FAILED;
    uint8_t message[ANT_MESSAGE_SIZE];
    // Header and footer are 8 bytes each when present and skipped when null; the body goes between
    // them. Trace output is on for this call.
    const ANTTransferSegment segments[] = { { header ? 8u : 0u, header }, { bodyLength, body },
        { footer ? 8u : 0u, footer } };
    return transfer(framer, channel, segments, 3, timeoutMs, sentCount, message, true, footer != nullptr);
}

uint8_t ANTCommand_SendTransfer(ANTFramer* framer, uint8_t channel, ANTTransferSegment header,
    ANTTransferSegment footer, ANTTransferSegment body, uint32_t timeoutMs, uint32_t* sentCount)
{
    t_failedOnAir = false;
    if (!framer)
        return ANT_RESULT_FAILED;
    uint8_t message[ANT_MESSAGE_SIZE];
    const ANTTransferSegment segments[] = { header, body, footer };
    return transfer(framer, channel, segments, 3, timeoutMs, sentCount, message, false, false);
}

// ---- Builders ---------------------------------------------------------------

int ANTCommand_UnassignChannel(ANTFramer* f, uint8_t channel, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_UNASSIGN_CHANNEL, channel }, t);
}

int ANTCommand_AssignChannel(ANTFramer* f, uint8_t channel, uint8_t channelType, uint8_t network, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_ASSIGN_CHANNEL, channel, channelType, network }, t);
}

int ANTCommand_SetChannelPeriod(ANTFramer* f, uint8_t channel, uint16_t period, uint32_t t)
{
    // Little endian: period 8192 (0x2000) goes out as 0x00, 0x20.
    return sendSimple(f, { ANT_MSG_CHANNEL_PERIOD, channel, uint8_t(period & 0xFF), uint8_t(period >> 8) }, t);
}

int ANTCommand_SetSearchTimeout(ANTFramer* f, uint8_t channel, uint8_t searchTimeout, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_SEARCH_TIMEOUT, channel, searchTimeout }, t);
}

int ANTCommand_SetRfFrequency(ANTFramer* f, uint8_t channel, uint8_t rf, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_RF_FREQUENCY, channel, rf }, t);
}

int ANTCommand_SetNetworkKey(ANTFramer* f, uint8_t network, const uint8_t key[8], uint32_t t)
{
    if (!key)
        return 0;
    return sendSimple(
        f, { ANT_MSG_NETWORK_KEY, network, key[0], key[1], key[2], key[3], key[4], key[5], key[6], key[7] }, t);
}

int ANTCommand_SetTransmitPower(ANTFramer* f, uint8_t power, uint32_t t)
{
    // The first data byte is 0, so the response is matched on 0 in the channel's place.
    return sendSimple(f, { ANT_MSG_TRANSMIT_POWER, 0x00, power }, t);
}

int ANTCommand_SetCWTestMode(ANTFramer* f, uint8_t power, uint8_t rf, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_CW_TEST, 0x00, power, rf }, t);
}

int ANTCommand_SetSearchWaveform(ANTFramer* f, uint8_t channel, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_SEARCH_WAVEFORM, channel, 0x56, 0x00 }, t);
}

// Answered by the startup message rather than a channel response. The waiter matches any startup
// message and is armed before the write.
int ANTCommand_ResetSystem(ANTFramer* framer, uint32_t timeoutMs)
{
    if (!framer)
        return 0;
    const uint8_t reset[] = { ANT_MSG_RESET_SYSTEM, 0x00 };
    if (timeoutMs == 0)
        return framer->writeMessage(reset, 1) ? 1 : 0;
    ANTResponseWaiter startup;
    if (!startup.arm(ANT_MSG_STARTUP, nullptr, 0, framer))
        return 0;
    if (!framer->writeMessage(reset, 1))
        return 0;
    return startup.wait(timeoutMs) ? 1 : 0;
}

int ANTCommand_OpenChannel(ANTFramer* f, uint8_t channel, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_OPEN_CHANNEL, channel }, t);
}

// Two waits of up to timeoutMs each: first the command's response, then the closed event. The
// closed waiter is armed first, so an event that comes before the response is still caught.
int ANTCommand_CloseChannel(ANTFramer* framer, uint8_t channel, uint32_t timeoutMs)
{
    if (!framer)
        return 0;
    const uint8_t close[] = { ANT_MSG_CLOSE_CHANNEL, channel };
    if (timeoutMs == 0)
        return ANTCommand_SendAndWait(framer, close, 1, 0);
    ANTResponseWaiter closed;
    const uint8_t match[] = { channel, 1, ANT_EVENT_CHANNEL_CLOSED };
    if (!closed.arm(ANT_MSG_EVENT, match, 3, framer))
        return 0;
    if (!ANTCommand_SendAndWait(framer, close, 1, timeoutMs))
        return 0;
    return closed.wait(timeoutMs) ? 1 : 0;
}

int ANTCommand_SendBroadcastData(ANTFramer* framer, uint8_t channel, const uint8_t payload[8])
{
    if (!framer || !payload)
        return 0;
    // Written with no wait, 9 data bytes: the channel and the 8 payload bytes.
    uint8_t message[10] = { ANT_MSG_BROADCAST_DATA, channel };
    std::memcpy(message + 2, payload, 8);
    return framer->writeMessage(message, 9) ? 1 : 0;
}

uint8_t ANTCommand_SendAcknowledgedData(ANTFramer* framer, uint8_t channel, const uint8_t payload[8],
    uint32_t timeoutMs)
{
    t_failedOnAir = false;
    if (!payload)
        return ANT_RESULT_FAILED;
    // 9 = channel byte + the 8 payload bytes.
    return ANTCommand_SendDataAndWait(framer, ANT_MSG_ACKNOWLEDGED_DATA, channel, payload, 9, timeoutMs);
}

int ANTCommand_SetChannelId(ANTFramer* f, uint8_t channel, uint16_t deviceNumber, uint8_t deviceType,
    uint8_t transmissionType, uint32_t t)
{
    return sendSimple(f,
        { ANT_MSG_CHANNEL_ID, channel, uint8_t(deviceNumber & 0xFF), uint8_t(deviceNumber >> 8), deviceType,
            transmissionType },
        t);
}

int ANTCommand_InitCWTestMode(ANTFramer* f, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_CW_INIT, 0x00 }, t);
}

int ANTCommand_AddChannelIdToList(ANTFramer* f, uint8_t channel, uint16_t deviceNumber, uint8_t deviceType,
    uint8_t transmissionType, uint8_t listIndex, uint32_t t)
{
    return sendSimple(f,
        { ANT_MSG_ADD_TO_LIST, channel, uint8_t(deviceNumber & 0xFF), uint8_t(deviceNumber >> 8), deviceType,
            transmissionType, listIndex },
        t);
}

int ANTCommand_ConfigList(ANTFramer* f, uint8_t channel, uint8_t listSize, uint8_t exclude, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_CONFIG_LIST, channel, listSize, exclude }, t);
}

int ANTCommand_SetChannelTxPower(ANTFramer* f, uint8_t channel, uint8_t power, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_CHANNEL_TX_POWER, channel, power }, t);
}

int ANTCommand_SetProximitySearch(ANTFramer* f, uint8_t channel, uint8_t threshold, uint32_t t)
{
    return sendSimple(f, { ANT_MSG_PROXIMITY_SEARCH, channel, threshold }, t);
}

// ---- Requests ---------------------------------------------------------------

int ANTCommand_RequestChannelId(ANTFramer* framer, uint8_t channel, uint16_t* deviceNumber, uint8_t* deviceType,
    uint8_t* transmissionType, uint32_t timeoutMs)
{
    if (timeoutMs == 0)
        return ANTCommand_RequestMessage(framer, ANT_MSG_CHANNEL_ID, channel, nullptr, 0);
    ANTMessageRecord reply;
    if (!ANTCommand_RequestMessage(framer, ANT_MSG_CHANNEL_ID, channel, &reply, timeoutMs))
        return 0;
    // The reply needs 5 bytes: channel, two bytes of device number (low byte first), device type
    // and transmission type.
    if (reply.length < 5) {
        ce::debugPrintf("ANTCommand: channel id reply of %u bytes is too short", reply.length);
        return 0;
    }
    // The outputs are written only when all three pointers are given; otherwise the call still
    // succeeds.
    if (deviceNumber && deviceType && transmissionType) {
        *deviceNumber = uint16_t(reply.data[1] | (reply.data[2] << 8));
        *deviceType = reply.data[3];
        *transmissionType = reply.data[4];
    }
    return 1;
}

int ANTCommand_RequestChannelStatus(ANTFramer* framer, uint8_t channel, uint8_t* status, uint32_t timeoutMs)
{
    if (timeoutMs == 0)
        return ANTCommand_RequestMessage(framer, ANT_MSG_CHANNEL_STATUS, channel, nullptr, 0);
    ANTMessageRecord reply;
    if (!ANTCommand_RequestMessage(framer, ANT_MSG_CHANNEL_STATUS, channel, &reply, timeoutMs))
        return 0;
    if (reply.length < 2) {
        ce::debugPrintf("ANTCommand: channel status reply of %u bytes is too short", reply.length);
        return 0;
    }
    // The status is the byte after the channel.
    if (status)
        *status = reply.data[1];
    return 1;
}

int ANTCommand_RequestCapabilities(ANTFramer* framer, uint8_t out[4], uint32_t timeoutMs)
{
    if (timeoutMs == 0)
        return ANTCommand_RequestMessage(framer, ANT_MSG_CAPABILITIES, 0, nullptr, 0);
    ANTMessageRecord reply;
    // Requested on channel 0; being radio-wide, the reply is matched on its id alone.
    if (!ANTCommand_RequestMessage(framer, ANT_MSG_CAPABILITIES, 0, &reply, timeoutMs))
        return 0;
    if (out)
        std::memcpy(out, reply.data, 4); // bytes past the reply are 0
    return 1;
}

} // namespace senvoy
