/*
 * Scripted ANT-FS peers on a simulated radio. AntFsAir works on one channel of an AntRadioSim: it
 * injects broadcast, acknowledged and burst pages as received frames, and it moves the host's sent
 * messages into m_sent, where cursors find whole broadcasts, bursts or acknowledged messages.
 * AntFsClientPeer adds a thread that beacons, takes the host's ANT-FS commands from m_sent and
 * answers them as its AntFsClientScript says, with delays, drops, cut answers and lost
 * acknowledgements. m_mutex is recursive and guards m_sent and the script. Call start before
 * commands are answered; stop joins the thread and takes the peer off the air.
 */
#include "sim/ant_radio/antfs_peers.h"

#include "sim/ant_radio/ant_radio_model.h"

#include <algorithm>
#include <chrono>

namespace kivo::sim {

namespace {

// Little-endian: the bytes {0x34, 0x12} give 0x1234. The caller must make sure two bytes are
// readable.
uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Writes v low byte first, so 0x1234 becomes {0x34, 0x12}.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

// ---- The air of one channel -------------------------------------------------

AntFsAir::AntFsAir(AntRadioSim& sim, uint8_t channel)
    : m_sim(sim)
    , m_channel(channel)
{
}

// The data is the channel followed by eight payload bytes. A shorter payload is padded with zeros
// and a longer one is cut at eight. The result is false when a chunk could not be queued.
bool AntFsAir::sendPage(uint8_t id, const Bytes& payload)
{
    Bytes data(9, 0);
    data[0] = m_channel;
    for (size_t i = 0; i < payload.size() && i < 8; ++i)
        data[1 + i] = payload[i];
    return m_sim.injectFrame(id, data);
}

bool AntFsAir::sendBroadcast(const Bytes& payload)
{
    return sendPage(0x4E, payload);
}

bool AntFsAir::sendAcknowledged(const Bytes& payload)
{
    return sendPage(0x4F, payload);
}

bool AntFsAir::sendBurst(const Bytes& bytes)
{
    return m_sim.injectFrames(burstFrames(bytes));
}

// The channel byte holds the channel in bits 0-4, the sequence in bits 5-6 and a last-packet flag
// in bit 7. An empty input still gives one packet of zeros.
std::vector<AntFsAir::Bytes> AntFsAir::burstFrames(const Bytes& bytes) const
{
    std::vector<Bytes> frames;
    const size_t packets = bytes.empty() ? 1 : (bytes.size() + 7) / 8;
    for (size_t p = 0; p < packets; ++p) {
        // The first packet is 0, then 1, 2, 3, 1, ... With 20 bytes there are 3 packets with
        // sequences 0, 1 and 2; the third is flagged 0x80 and carries 4 bytes followed by zeros.
        uint8_t sequence = p == 0 ? 0 : uint8_t((p - 1) % 3 + 1);
        Bytes data(9, 0);
        data[0] = uint8_t((m_channel & 0x1F) | (sequence << 5) | (p + 1 == packets ? 0x80 : 0));
        for (size_t i = 0; i < 8 && p * 8 + i < bytes.size(); ++i)
            data[1 + i] = bytes[p * 8 + i];
        frames.push_back(AntRadioSim::receivedFrame(0x50, data));
    }
    return frames;
}

bool AntFsAir::injectEvent(uint8_t code)
{
    return m_sim.injectFrame(0x40, { m_channel, 1, code });
}

// The caller holds m_mutex. takeSentMessages removes the messages from the simulator's log, so
// each one reaches m_sent once.
void AntFsAir::collectLocked()
{
    for (Bytes& m : m_sim.takeSentMessages())
        m_sent.push_back(std::move(m));
}

std::vector<AntFsAir::Bytes> AntFsAir::sent()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    collectLocked();
    return m_sent;
}

// Bumping m_clears tells the client thread to rewind its cursor, because the indices it held now
// point past the cleared messages.
void AntFsAir::clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    collectLocked();
    m_sent.clear();
    ++m_clears;
}

// Checks ready under the lock, then waits between checks, so ready sees m_sent up to date. A
// timeout of 0 still checks once.
bool AntFsAir::waitFor(const std::function<bool()>& ready, uint32_t timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            collectLocked();
            if (ready())
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Sleeps up to 20 ms, or less when the radio accepts a frame, so a new message is looked
        // at soon after it arrives.
        m_sim.waitForSentFrames(1, 20);
    }
}

bool AntFsAir::waitSent(size_t count, uint32_t timeoutMs)
{
    return waitFor([&] { return m_sent.size() >= count; }, timeoutMs);
}

// Works on a copy of the cursor. On failure nextLocked moves it, but the caller's cursor stays
// where it was until a whole burst is found.
bool AntFsAir::nextBurst(size_t* cursor, Bytes* payload, uint32_t timeoutMs)
{
    return waitFor(
        [&] {
            size_t at = *cursor;
            if (!nextLocked(&at, payload, false))
                return false;
            *cursor = at;
            return true;
        },
        timeoutMs);
}

bool AntFsAir::nextBroadcast(size_t* cursor, Bytes* payload, uint32_t timeoutMs)
{
    return waitFor(
        [&] {
            for (size_t i = *cursor; i < m_sent.size(); ++i) {
                const Bytes& m = m_sent[i];
                // A message is its id followed by its data: 0x4E, the channel, then eight payload
                // bytes, so at least 10 bytes are needed.
                if (m.size() >= 10 && m[0] == 0x4E && m[1] == m_channel) {
                    payload->assign(m.begin() + 2, m.begin() + 10);
                    *cursor = i + 1;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// Scans from the cursor. When asked, an acknowledged message on this channel is returned at once.
// Burst packets are joined, eight bytes each, from a sequence-0 packet to the one flagged last.
// Three packets give 24 bytes and leave the cursor after the third.
bool AntFsAir::nextLocked(size_t* cursor, Bytes* payload, bool acknowledged)
{
    Bytes joined;
    size_t burstStart = 0;
    bool inBurst = false;
    for (size_t i = *cursor; i < m_sent.size(); ++i) {
        const Bytes& m = m_sent[i];
        if (m.size() < 10)
            continue;
        if (acknowledged && m[0] == 0x4F && m[1] == m_channel) {
            // Also ends a burst the library gave up on.
            payload->assign(m.begin() + 2, m.begin() + 10);
            *cursor = i + 1;
            return true;
        }
        if (m[0] != 0x50 || (m[1] & 0x1F) != m_channel)
            continue;
        // A new first packet drops a partial burst gathered before it. Packets that come before
        // any first packet are skipped.
        if (((m[1] >> 5) & 3) == 0) {
            joined.clear();
            inBurst = true;
            burstStart = i;
        }
        if (!inBurst)
            continue;
        joined.insert(joined.end(), m.begin() + 2, m.begin() + 10);
        if (m[1] & 0x80) {
            *payload = std::move(joined);
            *cursor = i + 1;
            return true;
        }
    }
    // Nothing whole yet: look again from a burst still coming in.
    *cursor = inBurst ? burstStart : m_sent.size();
    return false;
}

// An empty message gives an empty frame.
AntFsAir::Bytes AntFsAir::frameOf(const Bytes& message)
{
    if (message.empty())
        return {};
    return AntRadioSim::receivedFrame(message[0], Bytes(message.begin() + 1, message.end()));
}

// ---- The scripted client ------------------------------------------------------

namespace {

constexpr uint8_t ANTFS_ID = 0x44;
// Beacon slots without being heard after which a linked client drops back
// to the link layer, as a client's link time-out does.
constexpr uint32_t kUnheardSlots = 25;
// Its name on the air of the library's radio.
constexpr const char* kAirName = "antfs-client-peer";

} // namespace

// crc computes the CRCs of uploads and downloads from a seed and a block.
AntFsClientPeer::AntFsClientPeer(AntRadioSim& sim, uint8_t channel, Crc16 crc)
    : AntFsAir(sim, channel)
    , m_crc(crc)
{
}

AntFsClientPeer::~AntFsClientPeer()
{
    stop();
}

void AntFsClientPeer::start(uint32_t beaconMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_layer = 0;
    m_onRf = m_script.rf;
    m_untaken.clear();
    m_busyBeacons = 0;
    m_toTransport = 0;
    {
        std::lock_guard<std::mutex> copiesLock(m_lostAcks->copiesMutex);
        m_lostAcks->copyPayloads.clear();
    }
    // The host's radio fails what lostAcks and lostCopies pick.
    m_sim.withModel([acks = m_lostAcks](AntRadioModel& model) {
        model.loseAcknowledgements([acks](const std::vector<uint8_t>& payload) {
            if (payload.size() < 2 || payload[0] != ANTFS_ID || payload[1] == 0x02 || payload[1] == 0x03
                || payload[1] == 0x05)
                return false;
            if (acks->after > 0) {
                --acks->after;
                return false;
            }
            if (acks->copies > 0) {
                --acks->copies;
                ++acks->copiesLost;
                std::lock_guard<std::mutex> lock(acks->copiesMutex);
                acks->copyPayloads.push_back(payload);
                return true;
            }
            if (acks->count <= 0)
                return false;
            --acks->count;
            ++acks->lost;
            return true;
        });
    });
    // A beacon period of 0 is raised to 1 ms.
    m_thread = std::thread([this, beaconMs] { run(std::max<uint32_t>(beaconMs, 1)); });
}

void AntFsClientPeer::stop()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_running)
            return;
        m_stopping = true;
        m_changed.notify_all();
    }
    // The join happens with m_mutex released, because run takes the lock again on each pass and
    // would never see m_stopping.
    m_thread.join();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_running = false;
    m_sim.withModel([](AntRadioModel& model) {
        model.setRemoteChannels(kAirName, {}); // off the air
        model.loseAcknowledgements({});
    });
}

// The radio changes the counters in m_lostAcks while the script runs, so only the change's
// differences are added. For example, if lostAcks reads 3, the change sets it to 5 and the radio
// loses one meanwhile, the count ends at 4.
void AntFsClientPeer::script(const std::function<void(AntFsClientScript&)>& change)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    lostAcksToScriptLocked();
    const int lost = m_script.lostAcks, after = m_script.lostAcksAfter, copies = m_script.lostCopies;
    change(m_script);
    // What the change made of them, whatever the radio counted meanwhile.
    m_lostAcks->count += m_script.lostAcks - lost;
    m_lostAcks->after += m_script.lostAcksAfter - after;
    m_lostAcks->copies += m_script.lostCopies - copies;
    lostAcksToScriptLocked();
    // While running, the thread applies rf only when it drops back to the link layer.
    if (!m_running)
        m_onRf = m_script.rf;
}

void AntFsClientPeer::lostAcksToScriptLocked()
{
    m_script.lostAcks = m_lostAcks->count;
    m_script.lostAcksAfter = m_lostAcks->after;
    m_script.acksLost = m_lostAcks->lost;
    m_script.lostCopies = m_lostAcks->copies;
    m_script.copiesLost = m_lostAcks->copiesLost;
}

// Each recorded copy is removed once it is matched, so a repeated identical command is dropped
// only as often as copies were lost.
bool AntFsClientPeer::LostAcks::lostOnTheAir(const Bytes& command)
{
    // The radio picks a copy to lose under the lock it logs the copy with,
    // so the copy is here by the time the reader finds it in the log.
    std::lock_guard<std::mutex> lock(copiesMutex);
    auto it = std::find(copyPayloads.begin(), copyPayloads.end(), command);
    if (it == copyPayloads.end())
        return false;
    copyPayloads.erase(it);
    return true;
}

// m_changed is notified on each pass of run and by stop, so ready is checked against the script
// whenever it may have changed.
bool AntFsClientPeer::waitScript(const std::function<bool(const AntFsClientScript&)>& ready, uint32_t timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ready(m_script); });
}

uint8_t AntFsClientPeer::layer()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_layer;
}

// Publishes the peer to the model as a master channel (type 0x10) with the script's parameters and
// the current RF, then asks whether the host's channel hears it. run calls it with m_mutex held.
bool AntFsClientPeer::heard()
{
    const AntFsClientScript& s = m_script;
    AirChannel master;
    master.type = 0x10;
    master.rf = m_onRf;
    master.period = s.period;
    master.key = s.networkKey;
    master.deviceNumber = s.deviceNumber;
    master.deviceType = s.channelDeviceType;
    master.transmissionType = s.transmissionType;
    bool heard = false;
    // As another radio's master: the radio tracks it and reports its id by
    // its own rules.
    m_sim.withModel([&](AntRadioModel& model) {
        model.setRemoteChannels(kAirName, { master });
        heard = model.hearsRemote(m_channel, master);
    });
    return heard;
}

// In the link layer bytes 4-7 carry the device type and manufacturer id; after a link they carry
// the host serial the link gave.
AntFsAir::Bytes AntFsClientPeer::beaconLocked() const
{
    Bytes b { 0x43, m_script.status1, m_layer, m_script.authenticationType, 0, 0, 0, 0 };
    if (m_layer == 0) {
        put16(&b[4], m_script.deviceType);
        put16(&b[6], m_script.manufacturerId);
    } else {
        put32(&b[4], m_hostSerial);
    }
    return b;
}

// Each pass does the following: collect the host's messages, queue commands with their delays,
// take the due ones, hold their answers, and send held answers as bursts. In each beacon slot it
// then broadcasts a beacon and counts the delays down.
void AntFsClientPeer::run(uint32_t beaconMs)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextBeacon = Clock::now();
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    while (!m_stopping) {
        collectLocked();
        std::vector<Bytes> answers;
        Bytes command;
        // A test that cleared the log meanwhile took what it held: the
        // client reads on from its start, or it would skip as many of the
        // commands that came since as it had read before.
        if (m_cursorClears != m_clears) {
            m_cursorClears = m_clears;
            m_cursor = 0;
        }
        while (nextLocked(&m_cursor, &command, true)) {
            // A command whose acknowledgement the radio lost as a copy is skipped. If taking was
            // paused (takesLeft 0), it lifts the pause (-1 means no limit) and makes every waiting
            // command due now.
            if (m_lostAcks->lostOnTheAir(command)) {
                if (m_script.takesLeft == 0) {
                    m_script.takesLeft = -1;
                    for (auto& u : m_untaken)
                        u.second = 0;
                }
                continue;
            }
            const bool atOnce = m_script.linksAtOnce && command.size() >= 2 && command[1] == 0x02;
            m_untaken.emplace_back(std::move(command), atOnce ? 0 : m_script.takeAfterBeacons);
        }
        // takeOnceUntaken holds all commands until that many wait, then lets them through by going
        // to 0.
        if (m_script.takeOnceUntaken > 0 && m_untaken.size() >= m_script.takeOnceUntaken)
            m_script.takeOnceUntaken = 0;
        // Commands are taken in order, so one that is not yet due blocks those behind it.
        // takesLeft above 0 counts down, and 0 stops taking.
        while (!m_untaken.empty() && m_untaken.front().second == 0 && m_script.takesLeft != 0
            && m_script.takeOnceUntaken == 0) {
            if (m_script.takesLeft > 0)
                --m_script.takesLeft;
            take(m_untaken.front().first, &answers);
            m_untaken.pop_front();
        }
        // Each answer waits busyBeforeAnswers beacons before it may go out.
        for (Bytes& a : answers)
            m_held.emplace_back(std::move(a), m_script.busyBeforeAnswers);
        if (m_script.dropHeld) {
            m_script.dropHeld = false;
            m_held.clear();
            m_heldRest.clear();
        }
        lostAcksToScriptLocked();
        const bool isHeard = heard();
        // The rest of a cut answer goes first. An answersLeft of 0 stops all sending, and -1 or
        // any other negative value never runs out.
        while ((!m_heldRest.empty() || (!m_held.empty() && m_held.front().second == 0))
            && m_script.answersLeft != 0) {
            // droppedAnswers discards whole held answers unsent, but never a rest that is already
            // waiting.
            if (m_heldRest.empty() && m_script.droppedAnswers > 0) {
                --m_script.droppedAnswers;
                m_held.pop_front();
                continue;
            }
            if (m_script.answersLeft > 0)
                --m_script.answersLeft;
            if (!m_heldRest.empty()) {
                if (isHeard)
                    m_sim.injectFrames(m_heldRest);
                m_heldRest.clear();
                continue;
            }
            // What it says goes out led by its beacon; unheard, it is lost.
            if (isHeard) {
                // The burst starts with the beacon. With cutAnswers only the first packet goes
                // now, and the rest follows on a later pass unless lostRests drops it.
                Bytes burst = beaconLocked();
                burst.insert(burst.end(), m_held.front().first.begin(), m_held.front().first.end());
                std::vector<Bytes> frames = burstFrames(burst);
                if (m_script.cutAnswers > 0 && frames.size() > 1) {
                    --m_script.cutAnswers;
                    if (m_script.lostRests > 0)
                        --m_script.lostRests;
                    else
                        m_heldRest.assign(frames.begin() + 1, frames.end());
                    frames.resize(1);
                }
                m_sim.injectFrames(frames);
                m_busyBeacons = m_script.busyAfterAnswers;
                ++m_script.answersSent;
            }
            // The answer is popped even when unheard, so an answer made while unheard is lost.
            m_held.pop_front();
        }
        // A waiting rest counts as one held answer.
        m_script.heldAnswers = m_held.size() + (m_heldRest.empty() ? 0 : 1);
        m_script.untakenCommands = m_untaken.size();
        if (Clock::now() >= nextBeacon) {
            // The next slot is advanced by one period instead of being reset to now, so a late
            // pass is followed by beacons that catch up.
            nextBeacon += std::chrono::milliseconds(beaconMs);
            if (isHeard) {
                m_unheard = 0;
                Bytes beacon = beaconLocked();
                // Busy while it holds an answer it has not let out whole.
                if ((m_layer == 2 && (!m_held.empty() || !m_heldRest.empty() || m_busyBeacons > 0))
                    || m_toTransport > 0)
                    beacon[2] = 3;
                m_busyBeacons -= m_busyBeacons > 0 ? 1 : 0;
                // Only the front answer's delay counts down, one per beacon sent.
                if (!m_held.empty() && m_held.front().second > 0)
                    --m_held.front().second;
                sendBroadcast(beacon);
                // After an accepted authentication, transportAfterBeacons beacons pass before the
                // layer becomes 2.
                if (m_toTransport > 0 && --m_toTransport == 0)
                    m_layer = 2;
                ++m_script.beacons;
                for (auto& u : m_untaken)
                    u.second -= u.second > 0 ? 1 : 0;
                if (m_script.foreignBeacons > 0) {
                    --m_script.foreignBeacons;
                    // Two: as many as a host takes for its client dropping the link.
                    for (int i = 0; i < 2; ++i)
                        sendBroadcast({ 0x43, m_script.status1, 0, 0, 0xAD, 0x0B, 0x0F, 0x0F });
                }
            } else if (m_layer > 0 && ++m_unheard >= kUnheardSlots) {
                // Back in the link layer: what the lost link asked and it
                // had not taken yet is gone with it.
                m_untaken.clear();
                m_layer = 0;
                m_toTransport = 0;
                m_onRf = m_script.rf;
                m_unheard = 0;
            }
        }
        m_changed.notify_all();
        lock.unlock();
        // The lock is released while waiting, so tests can change and read the script between
        // passes.
        m_sim.waitForSentFrames(1, 5);
        lock.lock();
    }
}

// Only ANT-FS commands of at least 8 bytes are recorded. Link, disconnect and ping are handled
// before silentCommands and raw answers apply. A link sets layer 1, the RF from byte 2 and the
// host serial from bytes 4-7.
void AntFsClientPeer::take(const Bytes& c, std::vector<Bytes>* answers)
{
    AntFsClientScript& s = m_script;
    if (c.size() < 8 || c[0] != ANTFS_ID)
        return;
    s.commands.push_back(c);
    switch (c[1]) {
    case 0x02: // link
        if (s.ignoreLinks > 0) {
            --s.ignoreLinks;
            return;
        }
        m_layer = 1;
        m_onRf = c[2];
        m_hostSerial = get32(&c[4]);
        if (s.foreignSerialLinks > 0) {
            --s.foreignSerialLinks;
            // The serial is inverted, so the beacons carry a serial other than the host's.
            m_hostSerial = ~m_hostSerial;
        }
        return;
    case 0x03: // disconnect
        m_layer = 0;
        m_toTransport = 0;
        m_onRf = s.rf;
        return;
    case 0x05: // ping
        return;
    default:
        break;
    }
    if (s.silentCommands > 0) {
        --s.silentCommands;
        return;
    }
    // The next canned answer, if any, replaces the one built here.
    auto raw = [&] {
        if (s.rawAnswers.empty())
            return false;
        answers->push_back(std::move(s.rawAnswers.front()));
        s.rawAnswers.pop_front();
        return true;
    };
    switch (c[1]) {
    case 0x04: { // authenticate
        if (m_layer != 1 || raw())
            return;
        // Only in the link layer. Type 1 answers with the friendly name and answer type 0. Other
        // types answer with authAnswer, and add the passkey when it is 1 and the type is 2. A name
        // of 3 bytes gives 11 bytes, padded to 16.
        const uint8_t type = c[2];
        std::string text;
        uint8_t answerType = 0;
        if (type == 1) {
            text = s.friendlyName;
        } else {
            answerType = s.authAnswer;
            if (answerType == 1 && type == 2)
                text = s.passkey;
            if (answerType == 1 && s.transportAfterBeacons > 0)
                m_toTransport = s.transportAfterBeacons;
            else if (answerType == 1)
                m_layer = 2;
        }
        // The length field is one byte, so at most 255 bytes of text are sent.
        text.resize(std::min<size_t>(text.size(), 255));
        Bytes a(8, 0);
        a[0] = ANTFS_ID;
        a[1] = 0x84;
        a[2] = answerType;
        a[3] = uint8_t(text.size());
        put32(&a[4], s.serialNumber);
        a.insert(a.end(), text.begin(), text.end());
        a.resize((a.size() + 7) / 8 * 8, 0);
        answers->push_back(std::move(a));
        return;
    }
    case 0x06: // download, the older request
    case 0x09: // download
        // A request too short for its fields goes unanswered, as a short
        // upload does.
        if (m_layer == 2 && !raw() && (c[1] == 0x06 || c.size() >= 16))
            answers->push_back(downloadAnswerLocked(c, c[1] == 0x06));
        return;
    // The index is in bytes 2-3 and the size asked for in bytes 12-15. A request under 16 bytes
    // asks for none, so nothing is cut. The answer gives the next code, the held size to resume
    // from, the limits and the CRC of what is held.
    case 0x0A: { // upload request: where it has the file to, and how much it takes
        if (m_layer != 2 || raw())
            return;
        Bytes& held = s.uploaded[get16(&c[2])];
        const uint32_t asked = c.size() >= 16 ? get32(&c[12]) : 0xFFFFFFFFu;
        if (asked != 0xFFFFFFFFu && asked < held.size())
            held.resize(asked); // written again from there
        Bytes a(24, 0);
        a[0] = ANTFS_ID;
        a[1] = 0x8A;
        a[2] = nextCodeLocked();
        put32(&a[4], uint32_t(held.size()));
        put32(&a[8], s.maxFileSize);
        put32(&a[12], s.uploadBlock);
        put16(&a[22], m_crc(0, held.data(), held.size()));
        answers->push_back(std::move(a));
        return;
    }
    // Data bytes are the command minus its 8-byte header and 8-byte footer, capped to what is left
    // of the announced total. A 40-byte command at offset 0 with a total of 10 takes 10. When no
    // request is found, the total is 0, so nothing is taken.
    case 0x0C: { // upload data: header (CRC seed, offset), data, footer (CRC)
        if (m_layer != 2 || raw() || c.size() < 16)
            return;
        // The size its request announced: the last upload request's.
        uint16_t index = 0;
        uint32_t total = 0;
        for (auto it = s.commands.rbegin(); it != s.commands.rend(); ++it)
            if ((*it)[1] == 0x0A && it->size() >= 16) {
                index = get16(&(*it)[2]);
                total = get32(&(*it)[4]);
                break;
            }
        Bytes& held = s.uploaded[index];
        const uint32_t offset = get32(&c[4]);
        const uint32_t length = std::min(uint32_t(c.size() - 16), total - std::min(offset, total));
        const uint8_t* block = c.data() + 8;
        uint8_t code = 0;
        // Code 4 is sent when the offset is not the held size or the data is larger than
        // uploadBlock. Code 5 is sent when the header seed is not the CRC of what is held, or the
        // last two bytes are not the CRC of the block from that seed.
        if (offset != held.size() || length > s.uploadBlock)
            code = 4; // not where it has the file to, or more than it takes
        else if (get16(&c[2]) != m_crc(0, held.data(), held.size())
            || get16(&c[c.size() - 2]) != m_crc(get16(&c[2]), block, length))
            code = 5; // CRC incorrect
        if (code == 0)
            held.insert(held.end(), block, block + length);
        answers->push_back({ ANTFS_ID, 0x8C, code, 0, 0, 0, 0, 0 });
        return;
    }
    case 0x0B: { // erase
        if (m_layer != 2 || raw())
            return;
        // The file is removed only on code 0. A missing file is still answered with 0.
        const uint8_t code = nextCodeLocked();
        if (code == 0)
            s.files.erase(get16(&c[2]));
        answers->push_back({ ANTFS_ID, 0x8B, code, 0, 0, 0, 0, 0 });
        return;
    }
    default:
        return;
    }
}

// Queued codes are used one per answer; once the queue is empty, every answer gets 0.
uint8_t AntFsClientPeer::nextCodeLocked()
{
    if (m_script.responseCodes.empty())
        return 0;
    const uint8_t code = m_script.responseCodes.front();
    m_script.responseCodes.pop_front();
    return code;
}

// A queued code comes first; otherwise 1 means no such file and 4 means the offset is past its
// end. Error answers carry only the 8- or 16-byte header.
AntFsAir::Bytes AntFsClientPeer::downloadAnswerLocked(const Bytes& c, bool legacy)
{
    AntFsClientScript& s = m_script;
    const uint16_t index = get16(&c[2]);
    uint8_t code = nextCodeLocked();
    auto file = s.files.find(index);
    if (code == 0 && file == s.files.end())
        code = 1; // no such file
    const uint32_t offset = legacy ? get16(&c[4]) : get32(&c[4]);
    if (code == 0 && offset > file->second.size())
        code = 4;
    Bytes a;
    a.reserve(64);
    a.resize(legacy ? 8 : 16, 0);
    a[0] = ANTFS_ID;
    a[1] = legacy ? 0x86 : 0x89;
    a[2] = code;
    if (code != 0)
        return a;
    const Bytes& f = file->second;
    if (legacy) {
        // 0x44, 0x86, code, 0, offset (u16), file size (u16), the block.
        put16(&a[4], uint16_t(offset));
        put16(&a[6], uint16_t(f.size()));
        const size_t length = std::min<size_t>(get16(&c[6]), f.size() - offset);
        a.insert(a.end(), f.begin() + long(offset), f.begin() + long(offset + length));
        a.resize((a.size() + 7) / 8 * 8, 0);
        return a;
    }
    // The length is what is left of the file, capped by the requested size when it is not zero,
    // and by maxBlock. A 20-byte file at offset 4 gives 16: 32 bytes, padded to 40, with the CRC
    // in bytes 38-39.
    size_t length = f.size() - offset;
    if (get32(&c[12]) != 0)
        length = std::min<size_t>(length, get32(&c[12]));
    if (s.maxBlock != 0)
        length = std::min<size_t>(length, s.maxBlock);
    put32(&a[4], uint32_t(length));
    put32(&a[8], offset);
    put32(&a[12], uint32_t(f.size()));
    const uint8_t* block = f.data() + offset;
    a.insert(a.end(), block, block + length);
    a.resize((a.size() + 7) / 8 * 8 + 8, 0);
    // The CRC is seeded from bytes 10-11 of the request. badCrcAnswers inverts it for that many
    // answers.
    uint16_t crc = m_crc(get16(&c[10]), block, length);
    if (s.badCrcAnswers > 0) {
        --s.badCrcAnswers;
        crc = uint16_t(~crc);
    }
    put16(&a[a.size() - 2], crc);
    return a;
}

} // namespace kivo::sim
