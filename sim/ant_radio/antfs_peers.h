// ANT-FS peers of the simulated radio, on the air of one of the library's
// channels: they put broadcasts, acknowledged data, bursts and channel
// events on that channel and log every message the library sends.
//
// The host peer is a scripted ANT-FS host driven step by step by a test,
// which reads the library client's beacons and answers packet by packet.
// The client peer is a scripted ANT-FS client that runs on a thread of its
// own: it beacons, answers the library host's commands from its files, and
// misbehaves on demand. Its beacon shows it busy while it holds an answer
// (answersLeft, cutAnswers).
#pragma once

#include "sim/ant_radio/ant_radio_sim.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo::sim {

class AntFsAir {
public:
    using Bytes = std::vector<uint8_t>;

    AntFsAir(AntRadioSim& sim, uint8_t channel);
    virtual ~AntFsAir() = default;
    AntFsAir(const AntFsAir&) = delete;
    AntFsAir& operator=(const AntFsAir&) = delete;

    // A broadcast or an acknowledged message (8 bytes, shorter ones padded
    // with zeros).
    bool sendBroadcast(const Bytes& payload);
    bool sendAcknowledged(const Bytes& payload);
    // A burst: the bytes in 8-byte packets (the last padded), sequence
    // numbers 0, 1, 2, 3, 1, ... and the last-packet bit.
    bool sendBurst(const Bytes& bytes);
    // Channel event code on the channel (4: a burst from the host failed).
    bool injectEvent(uint8_t code);

    // Every message the library sent (id and data), in order, since the
    // peer was made or last cleared; takes them out of the radio's log.
    std::vector<Bytes> sent();
    void clear();
    // Waits until the library has sent at least count messages in all.
    bool waitSent(size_t count, uint32_t timeoutMs);
    // The next complete burst the library sent on the channel after
    // *cursor (an index into sent()), its payload joined; *cursor moves past
    // it. Waits up to timeoutMs.
    bool nextBurst(size_t* cursor, Bytes* payload, uint32_t timeoutMs);
    // The next broadcast (payload, 8 bytes) on the channel after *cursor.
    bool nextBroadcast(size_t* cursor, Bytes* payload, uint32_t timeoutMs);

    // A frame as the radio carries it (no trailing zeros) of a sent message.
    static Bytes frameOf(const Bytes& message);

protected:
    bool sendPage(uint8_t id, const Bytes& payload);
    // The frames of a burst of these bytes, as the radio passes them on.
    std::vector<Bytes> burstFrames(const Bytes& bytes) const;
    bool waitFor(const std::function<bool()>& ready, uint32_t timeoutMs);
    // Under m_mutex: moves the radio's log of sent messages into m_sent.
    void collectLocked();
    // Under m_mutex: the next whole burst (or, with acknowledged, also
    // acknowledged message) the library sent on the channel at or after
    // *cursor. Without one, *cursor moves on to where one may yet come.
    bool nextLocked(size_t* cursor, Bytes* payload, bool acknowledged);

    AntRadioSim& m_sim;
    const uint8_t m_channel;
    std::recursive_mutex m_mutex;
    std::vector<Bytes> m_sent;
    uint32_t m_clears = 0; // times m_sent was cleared: indexes into it from before are void
};

class AntFsHostPeer : public AntFsAir {
public:
    using AntFsAir::AntFsAir;
};

// What the client peer is and does; changed under the peer's lock
// (AntFsClientPeer::script).
struct AntFsClientScript {
    using Bytes = std::vector<uint8_t>;

    // Its channel: the network key and period of ANT-FS (the period its
    // beacon's period code 4 shows), its id (what the radio reports once it
    // hears it). Then what its beacon shows.
    std::array<uint8_t, 8> networkKey { 0x5B, 0x17, 0xC2, 0x90, 0x3E, 0xD8, 0x41, 0x6A };
    uint16_t period = 4096;
    uint16_t deviceNumber = 0x5678;
    uint8_t channelDeviceType = 1;
    uint8_t transmissionType = 5;
    uint8_t rf = 50; // where it beacons in the link layer
    uint8_t status1 = 0x04 | 0x20; // period code 4, data available
    uint8_t authenticationType = 0;
    uint16_t deviceType = 1;
    uint16_t manufacturerId = 59;
    uint32_t serialNumber = 0x12345678;
    std::string friendlyName = "Peer";
    std::string passkey; // its answer to a pairing
    uint8_t authAnswer = 1; // to pass-through, pairing and passkey: 1 accept, 2 reject
    std::map<uint16_t, Bytes> files;
    uint32_t maxBlock = 0; // the most it sends in one download answer; 0: no limit
    uint32_t maxFileSize = 0xFFFFFFFFu; // the largest upload it takes
    uint32_t uploadBlock = 0xFFFFFFFFu; // the most it takes in one upload block
    std::map<uint16_t, Bytes> uploaded; // what uploads wrote, by index

    // Faults, each for the next so many times.
    int ignoreLinks = 0; // a Link leaves it beaconing where it was
    int foreignSerialLinks = 0; // it links, showing another host's serial
    int badCrcAnswers = 0; // a download answer whose CRC is wrong
    int silentCommands = 0; // a command (other than Link, Ping, Disconnect) is not answered
    std::deque<uint8_t> responseCodes; // the code of the next download, upload or erase answers
    std::deque<Bytes> rawAnswers; // the next answer bursts, after the beacon, as given
    int foreignBeacons = 0; // after each own beacon, two of another client in the link layer
    // How many more answers go out; the ones after wait until it is raised.
    // -1: every answer goes out at once.
    int answersLeft = -1;
    // The next answers go out cut after their first packet (the beacon
    // that leads them): the rest is held, as an answer is, and counts as
    // one answer more when it goes out.
    int cutAnswers = 0;
    // The rests of the next cut answers are lost on the air instead: the
    // host has their first packet and no more, as of a burst that failed.
    int lostRests = 0;
    // Each command is taken only once this many more of its beacons went
    // out after it came, showing what they showed before: a slow client
    // whose radio beacons on from what it was last given.
    uint32_t takeAfterBeacons = 0;
    // A Link is taken at once, whatever takeAfterBeacons says.
    bool linksAtOnce = false;
    // No command is taken until this many wait untaken (then it is 0 and
    // takeAfterBeacons alone counts): a client slow enough that the host
    // asks a request again before it takes the first copy, however long a
    // loaded machine holds up either side.
    size_t takeOnceUntaken = 0;
    // How many more commands it takes (-1: every one); those after stay
    // untaken, its beacons showing what they showed before, until it is
    // raised, or until a copy is lost on the air (lostCopies), which takes
    // them at once: a client that takes a request it held just as the
    // host's next one goes missing.
    int takesLeft = -1;
    // After each answer, this many of its beacons still show it busy, as
    // the radio of a client that was busy while it answered beacons on.
    uint32_t busyAfterAnswers = 0;
    // Each answer goes out only once this many of its beacons went out
    // since it took the command (or since the answer before went out),
    // showing it busy: a client that prepares its answer for a while.
    uint32_t busyBeforeAnswers = 0;
    // The answers it holds go unsent, as a client's that gives up on the
    // requests they answer (then cleared).
    bool dropHeld = false;
    // The next answers, each once it is ready to go out, are dropped
    // instead: the client showed itself busy with the command, then not,
    // and never answers it.
    int droppedAnswers = 0;
    // Lost acknowledgements: of the next commands the host sends that ask
    // for an answer (not Link, Ping or Disconnect), once lostAcksAfter
    // more went through, each of the next lostAcks reaches the client,
    // which takes it, while the host's radio reports its transfer failed.
    int lostAcks = 0;
    int lostAcksAfter = 0;
    // Copies lost on the air: as lostAcks, once lostAcksAfter more went
    // through (and before lostAcks), each of the next lostCopies never
    // reaches the client, and the host's radio reports its transfer failed.
    int lostCopies = 0;
    // An authentication it accepts takes it to transport only after this
    // many more of its beacons, which show it busy meanwhile; what the
    // transport layer asks until then it drops, as a client slow to move
    // there does.
    uint32_t transportAfterBeacons = 0;

    // What it took.
    std::vector<Bytes> commands; // every ANT-FS command, in order
    uint32_t beacons = 0;
    size_t heldAnswers = 0; // waiting for answersLeft, a cut answer's rest among them
    size_t untakenCommands = 0; // come and not yet taken (takeAfterBeacons)
    uint32_t answersSent = 0; // whose first packet went out on the air
    uint32_t acksLost = 0; // transfers the host's radio failed as lostAcks asked
    uint32_t copiesLost = 0; // commands lost on the air as lostCopies asked
};

class AntFsClientPeer : public AntFsAir {
public:
    using Crc16 = uint16_t (*)(uint16_t seed, const uint8_t* bytes, size_t n);

    // crc: the CRC-16 of ANT-FS data, continued from a seed.
    AntFsClientPeer(AntRadioSim& sim, uint8_t channel, Crc16 crc);
    ~AntFsClientPeer() override; // stops

    // Beacons every beaconMs and answers until stopped.
    void start(uint32_t beaconMs = 20);
    void stop();
    void script(const std::function<void(AntFsClientScript&)>& change);
    // Waits until the script satisfies ready (checked under the lock).
    bool waitScript(const std::function<bool(const AntFsClientScript&)>& ready, uint32_t timeoutMs);
    // 0 link, 1 authentication, 2 transport.
    uint8_t layer();

private:
    void run(uint32_t beaconMs);
    // Puts its channel on the air as it is now; whether the library's
    // channel hears it.
    bool heard();
    Bytes beaconLocked() const;
    void take(const Bytes& command, std::vector<Bytes>* answers);
    Bytes downloadAnswerLocked(const Bytes& command, bool legacy);
    uint8_t nextCodeLocked(); // of the next answer, from the script

    Crc16 m_crc;
    AntFsClientScript m_script;
    uint8_t m_layer = 0;
    uint8_t m_onRf = 0; // where it is now
    uint32_t m_hostSerial = 0;
    uint32_t m_unheard = 0; // beacon slots in a row the host did not hear
    // Answers not yet let out (answersLeft), each with the beacons still
    // to go out before it is ready (busyBeforeAnswers; counted down for
    // the first only).
    std::deque<std::pair<Bytes, uint32_t>> m_held;
    std::vector<Bytes> m_heldRest; // frames of a cut answer not yet let out
    // Commands come and not yet taken (takeAfterBeacons), in order, each
    // with the beacons still to go out before it is.
    std::deque<std::pair<Bytes, uint32_t>> m_untaken;
    uint32_t m_busyBeacons = 0; // still to show busy after an answer
    uint32_t m_toTransport = 0; // beacons still to go before it is in transport
    size_t m_cursor = 0;
    uint32_t m_cursorClears = 0; // m_clears when m_cursor was last valid
    bool m_running = false;
    bool m_stopping = false;
    // lostAcks, lostAcksAfter and lostCopies as the radio counts them
    // down, with the radio's lock held: kept out of the peer's lock, which
    // is taken before the radio's. The copies lost wait in copyPayloads
    // until the client's reader comes to them and passes them by.
    struct LostAcks {
        std::atomic<int> after { 0 };
        std::atomic<int> count { 0 };
        std::atomic<uint32_t> lost { 0 };
        std::atomic<int> copies { 0 };
        std::atomic<uint32_t> copiesLost { 0 };
        std::mutex copiesMutex;
        std::vector<Bytes> copyPayloads;
        // Whether the client never got this command: then no longer awaited.
        bool lostOnTheAir(const Bytes& command);
    };
    std::shared_ptr<LostAcks> m_lostAcks = std::make_shared<LostAcks>();
    void lostAcksToScriptLocked();
    std::condition_variable_any m_changed;
    std::thread m_thread;
};

} // namespace kivo::sim
