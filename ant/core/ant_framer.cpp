/*
 * Turns outgoing messages into frames written with one port call, and parses the port's incoming
 * bytes back into messages under m_ringMutex, storing each checked message in a 65536-slot ring
 * that readers drain with peekMessage, waitMessage and readMessage. Before a message enters the
 * ring it is offered to the list of armed ANTResponseWaiter objects under m_waiterMutex. A thread
 * that arms a waiter before writing its request therefore gets the reply without reading the ring.
 * Every message the ring takes gets an arrival number, and each thread keeps the number of the
 * last one it read. A parser or port error is held and reported once, by the next read.
 */
#include "ant/core/ant_framer.h"

#include "ant/core/checksums.h"
#include "platform/debug.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace senvoy {

namespace {
// Per thread: the cancel word set by setThreadCancelWord, and the arrival number of the message
// that thread last took with readMessage; other threads never see either.
thread_local const std::atomic<uint32_t>* t_threadCancel = nullptr;
thread_local uint32_t t_lastRead = 0;
} // namespace

void ANTFramer::setThreadCancelWord(const std::atomic<uint32_t>* word)
{
    t_threadCancel = word;
}

bool ANTFramer::threadCancelRequested()
{
    // Only the value 1 counts as a cancel; a thread that set no word is never cancelled by this
    // check.
    return t_threadCancel && *t_threadCancel == 1;
}

uint32_t ANTFramer::arrivalOfLastRead()
{
    return t_lastRead;
}

uint32_t ANTFramer::nextArrival()
{
    OsLock lock(m_ringMutex);
    // Read under the ring lock because storeMessageLocked advances it on the port's reader thread.
    return m_arrivals;
}

ANTFramer::ANTFramer(const std::atomic<uint32_t>* cancelWord)
    : m_ring(new uint8_t[size_t(kRingSlots) * kSlotSize]())
    , m_cancel(cancelWord)
{
    // A failed primitive does not stop construction; it leaves m_initialised false, which setPort
    // reports by returning 0.
    if (m_ringMutex.create() != OS_OK || m_waiterMutex.create() != OS_OK || m_condition.create() != OS_OK)
        m_initialised = false;
}

ANTFramer::~ANTFramer()
{
    // Waiters still armed must not reach back into a framer that is gone.
    m_waiterMutex.lock();
    // Unlinks every armed waiter and clears its framer pointer, so a later disarm or wait on it
    // returns at once instead of locking the mutexes closed below.
    for (ANTResponseWaiter* w = m_waiters; w;) {
        ANTResponseWaiter* next = w->m_next;
        w->m_next = nullptr;
        w->m_linked = false;
        w->m_framer = nullptr;
        w = next;
    }
    m_waiters = nullptr;
    m_waiterMutex.unlock();
    m_condition.destroy();
    m_waiterMutex.close();
    m_ringMutex.close();
}

int ANTFramer::setPort(ANTPort* port)
{
    OsLock lock(m_ringMutex);
    // Dropping the ring's contents moves m_taken up to m_arrivals, so arrival numbers keep
    // counting across ports instead of restarting. The owed transfer ends are cleared under the
    // waiter lock, taken after m_ringMutex as the lock order requires.
    m_write = m_read = 0;
    m_taken = m_arrivals;
    m_waiterMutex.lock();
    std::memset(m_owedEnds, 0, sizeof m_owedEnds);
    m_waiterMutex.unlock();
    m_pos = 0;
    m_errorKind = m_errorCode = 0;
    // With a null port the ring and parser are still reset, but m_port keeps its previous value.
    if (!port)
        return 0;
    m_port = port;
    return m_initialised ? 1 : 0;
}

int ANTFramer::writeMessage(const uint8_t* msg, uint32_t n)
{
    // One load of the atomic port, so the null check and the write use the same port even if
    // setPort runs meanwhile.
    ANTPort* port = m_port;
    if (!msg || n > ANT_MAX_DATA || !port)
        return 0;
    uint8_t frame[ANT_MAX_FRAME];
    frame[0] = ANT_SYNC;
    frame[1] = uint8_t(n);
    // Copies the id and the n data bytes. Example n = 2: sync, length, id, d0 and d1 fill
    // frame[0..4], their XOR goes in frame[5], two zero bytes follow, and 8 bytes are written.
    std::memcpy(frame + 2, msg, n + 1);
    frame[3 + n] = Checksum_Xor(frame, int(n + 3));
    frame[4 + n] = 0;
    frame[5 + n] = 0;
    return port->write(frame, n + 6) ? 1 : 0;
}

void ANTFramer::startFrameLocked()
{
    // The checksum starts with the sync byte; m_checksumIndex 2 holds only until the length byte
    // sets it to length + 3, and m_pos 1 makes the next byte the length.
    m_frame[0] = ANT_SYNC;
    m_xor = ANT_SYNC;
    m_checksumIndex = 2;
    m_pos = 1;
}

void ANTFramer::onByte(uint8_t b)
{
    OsLock lock(m_ringMutex);
    parseLocked(b);
}

void ANTFramer::onBytes(const uint8_t* bytes, uint32_t n)
{
    if (!bytes || n == 0)
        return;
    OsLock lock(m_ringMutex);
    for (uint32_t i = 0; i < n;) {
        // The fast path runs only inside a frame's id and data bytes; sync, length and checksum
        // bytes go through parseLocked one at a time. Example: length 8 gives checksum index 11,
        // so at m_pos 2 a 20-byte chunk copies 9 bytes at once and hands the tenth, the checksum,
        // to parseLocked.
        if (m_pos >= 2 && m_pos < m_checksumIndex) {
            // The data bytes of a frame in one run.
            uint32_t run = std::min(n - i, m_checksumIndex - m_pos);
            uint8_t x = m_xor;
            for (uint32_t k = 0; k < run; ++k)
                x ^= bytes[i + k];
            std::memcpy(m_frame + m_pos, bytes + i, run);
            m_xor = x;
            m_pos += run;
            i += run;
            continue;
        }
        parseLocked(bytes[i++]);
    }
}

void ANTFramer::parseLocked(uint8_t b)
{
    // m_pos is 0 while hunting for sync, 1 while expecting the length, 2 up to length + 2 for the
    // id and data, and length + 3 at the checksum.
    if (m_pos == 0) {
        if (b == ANT_SYNC)
            startFrameLocked();
        return;
    }
    if (m_pos == 1) {
        if (b > ANT_MAX_DATA) {
            // No ANT message has that many data bytes: the frame is dropped
            // and the parser looks for the next sync byte from here on.
            oversizedFrameLocked(b);
            m_pos = 0;
            // A length byte equal to the sync value is taken as the start of a new frame.
            if (b == ANT_SYNC)
                startFrameLocked();
            return;
        }
        m_frame[1] = b;
        m_xor ^= b;
        m_checksumIndex = uint32_t(b) + 3;
        m_pos = 2;
        return;
    }
    if (m_pos < m_checksumIndex) {
        m_frame[m_pos++] = b;
        m_xor ^= b;
        return;
    }
    // Any byte in the checksum position ends the frame. On a mismatch a checksum error is raised,
    // the message is dropped and the parser waits for the next sync byte.
    m_pos = 0;
    if (b != m_xor) {
        raiseErrorLocked(ANT_ERROR_PORT, ANT_CODE_CHECKSUM);
        return;
    }
    // m_frame[2] holds the id and m_frame[1] the data length; the data begins at m_frame[3].
    storeMessageLocked(m_frame[2], m_frame + 3, m_frame[1]);
}

void ANTFramer::oversizedFrameLocked(uint8_t announced)
{
    // Every drop is counted, but a line is logged at most once a second. Drops inside that second
    // add to the count the next logged line shows, and the count restarts after each line.
    ++m_oversized;
    const auto now = std::chrono::steady_clock::now();
    if (m_oversizedTold && now - m_oversizedToldAt < std::chrono::seconds(1))
        return;
    if (m_oversized == 1)
        ce::debugPrintf("ANTFramer: frame announcing %u data bytes dropped", announced);
    else
        ce::debugPrintf("ANTFramer: %u frames announcing more than %u data bytes dropped (the last %u)", m_oversized,
            unsigned(ANT_MAX_DATA), announced);
    m_oversized = 0;
    m_oversizedToldAt = now;
    m_oversizedTold = true;
}

namespace {
// The radio's word that ends a transfer on a channel: transfer completed or
// failed, or a refusal of an acknowledged message or burst packet.
bool endsATransfer(uint8_t id, const uint8_t* data, uint8_t n)
{
    // Needs the channel, the answered id and a code. When data[1] is 1 it is a channel event, and
    // codes 5 and 6 end the transfer; for the two other answered ids any nonzero code is a
    // refusal.
    if (id != 0x40 || n < 3)
        return false;
    if (data[1] == 1)
        return data[2] == 5 || data[2] == 6;
    return (data[1] == 0x4F || data[1] == 0x50) && data[2] != 0;
}

// A refusal answers the message written just before it, at once; the
// completed and failed events come once the transfer has been on the air.
bool isRefusal(const uint8_t* data)
{
    return data[1] != 1;
}
} // namespace

bool ANTFramer::abandonTransfer(uint8_t channel, ANTResponseWaiter* const* waiters, size_t n)
{
    m_waiterMutex.lock();
    // The check and the increment both run under m_waiterMutex, the lock offerToWaiters holds
    // while it marks a waiter done, so no end can be delivered between them. The channel is masked
    // to 0..31 as offerToWaiters masks data[0], and the count stops at 255.
    bool had = false;
    for (size_t i = 0; i < n; ++i)
        had = had || waiters[i]->m_done;
    uint8_t& owed = m_owedEnds[channel & 31];
    if (!had && owed < 255)
        ++owed;
    m_waiterMutex.unlock();
    return !had;
}

void ANTFramer::offerToWaiters(uint8_t id, const uint8_t* data, uint8_t n, uint32_t arrival)
{
    m_waiterMutex.lock();
    // A waiter matches when it is not yet done, has the same id, and its first m_matchLength
    // stored bytes equal the message's data; a match length of 0 accepts any message with that id.
    auto matches = [&](const ANTResponseWaiter* w) {
        if (w->m_done || w->m_id != id)
            return false;
        uint8_t m = w->m_matchLength;
        return m == 0 || (n >= m && std::memcmp(w->m_area, data, m) == 0);
    };
    // The end of an abandoned transfer: none of the channel's waiters takes
    // it. A refusal answers the message written just before it, so one that
    // a waiting transfer can take is that transfer's, and what is owed stays
    // owed: taking it to pay would hand the abandoned transfer's late
    // completion to a transfer that never went out. Only a refusal no
    // transfer awaits is the abandoned transfer's own end.
    if (endsATransfer(id, data, n)) {
        uint8_t& owed = m_owedEnds[data[0] & 31];
        // Example: one end is owed on channel 3 and a completion arrives; owed drops to 0 and no
        // waiter sees it. Had a refusal arrived that an armed waiter matches, the waiter would
        // take it and the count would stay 1.
        bool pays = owed > 0;
        if (pays && isRefusal(data))
            for (ANTResponseWaiter* w = m_waiters; w && pays; w = w->m_next)
                pays = !matches(w);
        if (pays) {
            --owed;
            m_waiterMutex.unlock();
            return;
        }
    }
    // Every matching waiter gets the message, not just the first one, and is signalled on its
    // condition, which it may share with other waiters.
    for (ANTResponseWaiter* w = m_waiters; w; w = w->m_next) {
        if (!matches(w))
            continue;
        uint8_t m = w->m_matchLength;
        w->m_length = n;
        w->m_arrival = arrival;
        // The first m bytes already equal the match bytes, so only the rest is copied into m_area.
        if (n > m)
            std::memcpy(w->m_area + m, data + m, size_t(n - m));
        w->m_done = true;
        w->m_condition->signal();
    }
    m_waiterMutex.unlock();
}

// The message is offered to waiters before the ring-full check, so a waiter still gets its reply
// when the ring drops it; the reply then carries m_arrivals, which a dropped message does not
// advance. Transfer ends are offered even with no waiter armed, so an owed end is still paid.
void ANTFramer::storeMessageLocked(uint8_t id, const uint8_t* data, uint8_t n)
{
    // Most messages are broadcasts nobody awaits. A waiter armed after this
    // check was armed after the message came, so it would not match anyway.
    if (m_armed.load() > 0 || endsATransfer(id, data, n))
        offerToWaiters(id, data, n, m_arrivals);
    // One slot always stays empty, so 65535 messages fill the ring. The uint16_t indices wrap at
    // 65536 on their own, and their difference cast to uint16_t still counts correctly after a
    // wrap. A full ring drops the message and raises error kind 1.
    if (uint16_t(m_write - m_read) == uint16_t(kRingSlots - 1)) {
        raiseErrorLocked(ANT_ERROR_RING_FULL, 0);
        return;
    }
    uint8_t* slot = m_ring.get() + size_t(m_write) * kSlotSize;
    // Slot layout: data length, id, then the data bytes.
    slot[0] = n;
    slot[1] = id;
    std::memcpy(slot + 2, data, n);
    ++m_write;
    ++m_arrivals;
    // Nobody waits while the reader thread is busy with earlier messages.
    if (m_readers > 0)
        m_condition.signal();
}

void ANTFramer::raiseErrorLocked(uint8_t kind, uint8_t code)
{
    // A newer error overwrites one not yet read, so only the last is reported.
    m_errorKind = kind;
    m_errorCode = code;
    m_condition.signal();
}

void ANTFramer::onPortEvent(uint8_t code)
{
    OsLock lock(m_ringMutex);
    raiseErrorLocked(ANT_ERROR_PORT, code);
}

uint16_t ANTFramer::peekLocked() const
{
    // A pending error hides any queued messages until readMessage reports and clears it.
    if (m_errorKind != 0)
        return ANT_READ_ERROR;
    if (m_write == m_read)
        return ANT_NO_MESSAGE;
    return m_ring[size_t(m_read) * kSlotSize];
}

uint16_t ANTFramer::peekMessage()
{
    OsLock lock(m_ringMutex);
    return peekLocked();
}

uint16_t ANTFramer::waitMessage(uint32_t timeoutMs)
{
    OsLock lock(m_ringMutex);
    uint16_t r = peekLocked();
    if (r != ANT_NO_MESSAGE || timeoutMs == 0)
        return r;
    // m_readers tells storeMessageLocked whether a signal is needed at all.
    ++m_readers;
    // Waits only once. A wake from wake(), an error or a new message returns a fresh peek, which
    // after wake can still be ANT_NO_MESSAGE.
    uint8_t woken = m_condition.timedWait(m_ringMutex, timeoutMs);
    --m_readers;
    switch (woken) {
    case OS_OK:
        return peekLocked();
    case OS_TIMEOUT:
        return ANT_NO_MESSAGE;
    default:
        // A failed wait becomes a pending error of kind 255, so the next readMessage reports it as
        // well.
        m_errorKind = ANT_ERROR_WAIT;
        m_errorCode = 0;
        return ANT_READ_ERROR;
    }
}

void ANTFramer::wake()
{
    OsLock lock(m_ringMutex);
    m_condition.signal();
}

uint16_t ANTFramer::readMessage(uint8_t* out, uint16_t max)
{
    if (!out)
        return ANT_READ_ERROR;
    OsLock lock(m_ringMutex);
    if (m_errorKind != 0) {
        out[0] = m_errorKind;
        if (m_errorKind == ANT_ERROR_PORT)
            out[1] = m_errorCode;
        m_errorKind = m_errorCode = 0;
        return ANT_READ_ERROR;
    }
    if (m_write == m_read)
        return ANT_NO_MESSAGE;
    const uint8_t* slot = m_ring.get() + size_t(m_read) * kSlotSize;
    ++m_read;
    // The calling thread records this message's arrival number. m_taken advances with m_read, so
    // it stays the number of the oldest message left.
    t_lastRead = m_taken++;
    uint16_t length = slot[0];
    // A max of 0 means no cut. Example: max 8 on a 9-byte message copies 8 data bytes and returns
    // 8; the ninth is lost because the slot is already taken.
    if (max != 0 && length > max)
        length = max;
    if (length > ANT_MAX_DATA) {
        out[0] = ANT_ERROR_BAD_LENGTH;
        return ANT_READ_ERROR;
    }
    out[0] = slot[1];
    std::memcpy(out + 1, slot + 2, length);
    return length;
}

int ANTFramer::allocMessage(uint8_t** out, uint32_t n)
{
    if (!out)
        return 0;
    *out = nullptr;
    // The buffer is always ANT_MESSAGE_SIZE zeroed bytes; n only decides whether one is given.
    if (n > ANT_MAX_DATA)
        return 0;
    *out = new (std::nothrow) uint8_t[ANT_MESSAGE_SIZE]();
    return *out ? 1 : 0;
}

void ANTFramer::freeMessage(uint8_t* message)
{
    delete[] message;
}

uint8_t ANTFramer::channelOf(const uint8_t* msg, uint32_t dataLength)
{
    if (!msg || dataLength == 0)
        return 255;
    switch (msg[0]) {
    case 0x6F: // start-up
    case 0x54: // capabilities
    case 0x3E: // version
    case 0x61: // serial number
        return 255;
    case 0x40: // channel response: network key, transmit power and one more are radio-wide
        // For a channel response msg[2] is the answered id, and these three answers belong to no
        // channel.
        if (dataLength >= 2 && (msg[2] == 0x46 || msg[2] == 0x47 || msg[2] == 0x66))
            return 255;
        break;
    default:
        break;
    }
    // Otherwise the channel is the low five bits of the first data byte, 0 to 31; for example,
    // msg[1] 0x23 gives channel 3.
    return uint8_t(msg[1] & 31);
}

// ---- ANTResponseWaiter -----------------------------------------------------

ANTResponseWaiter::ANTResponseWaiter()
{
    m_ownCondition.create();
}

ANTResponseWaiter::~ANTResponseWaiter()
{
    disarm();
}

int ANTResponseWaiter::arm(uint8_t id, const uint8_t* matchBytes, uint8_t m, ANTFramer* framer, OsCondition* condition)
{
    if (!framer || m > ANT_MAX_DATA || (m > 0 && !matchBytes))
        return 0;
    // Re-arming first unlinks the waiter from the framer it was on, so it is never in two lists or
    // twice in one.
    disarm();
    OsLock lock(framer->m_waiterMutex);
    m_framer = framer;
    m_id = id;
    m_matchLength = m;
    m_length = 0;
    if (m > 0)
        std::memcpy(m_area, matchBytes, m);
    m_condition = condition ? condition : &m_ownCondition;
    m_done = false;
    m_next = nullptr;
    // Appended at the tail, so waiters are matched in the order they were armed. m_armed rises
    // with each link so storeMessageLocked starts offering messages.
    ANTResponseWaiter** tail = &framer->m_waiters;
    while (*tail)
        tail = &(*tail)->m_next;
    *tail = this;
    m_linked = true;
    ++framer->m_armed;
    return 1;
}

void ANTResponseWaiter::disarm()
{
    ANTFramer* framer = m_framer;
    if (!framer)
        return;
    OsLock lock(framer->m_waiterMutex);
    // Only a linked waiter is unlinked and uncounted. m_framer stays set, so wait still reports
    // the done flag after a disarm.
    if (m_linked) {
        for (ANTResponseWaiter** p = &framer->m_waiters; *p; p = &(*p)->m_next) {
            if (*p == this) {
                *p = m_next;
                break;
            }
        }
        m_linked = false;
        m_next = nullptr;
        --framer->m_armed;
    }
}

bool ANTResponseWaiter::wait(uint32_t timeoutMs)
{
    ANTFramer* framer = m_framer;
    if (!framer)
        return m_done;
    OsLock lock(framer->m_waiterMutex);
    // Waits once; a signal meant for another waiter on a shared condition returns early with
    // false.
    if (!m_done && timeoutMs != 0)
        m_condition->timedWait(framer->m_waiterMutex, timeoutMs);
    return m_done;
}

bool ANTResponseWaiter::waitAny(ANTResponseWaiter* const* waiters, size_t n, uint32_t timeoutMs)
{
    if (!waiters || n == 0 || !waiters[0])
        return false;
    // Only the first waiter's framer lock and condition are used; null entries after the first are
    // skipped by the check.
    ANTFramer* framer = waiters[0]->m_framer;
    auto anyDone = [&] {
        for (size_t i = 0; i < n; ++i)
            if (waiters[i] && waiters[i]->m_done)
                return true;
        return false;
    };
    if (!framer)
        return anyDone();
    OsLock lock(framer->m_waiterMutex);
    if (!anyDone() && timeoutMs != 0)
        waiters[0]->m_condition->timedWait(framer->m_waiterMutex, timeoutMs);
    return anyDone();
}

} // namespace senvoy
