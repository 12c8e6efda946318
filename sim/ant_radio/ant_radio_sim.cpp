/*
 * Simulates the radio device for the host driver. It registers a device whose sessions take sent
 * frames through an I/O control, then checks, logs and feeds them to an AntRadioModel, and it
 * delivers the model's answers to the reader through a named message queue, cut into chunks. All
 * state lives in a shared Core guarded by one mutex, and every method named ...Locked expects that
 * mutex held. Callers steer it by injecting frames and faults, by holding answers, by advancing
 * simulated time by hand or with a clock thread, and by joining an air link that exchanges open
 * channels and transmissions with radios in other processes.
 */
#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/ant_air_link.h"

#include "platform/debug.h"
#include "platform/device.h"
#include "platform/msgqueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace kivo::sim {

namespace {
constexpr const char* kDeviceName = "ANT1:";
constexpr const char* kQueueName = "ANTMSGQUEUE";
// A write that cannot complete within this time fails and is logged with its error status.
constexpr uint32_t kQueueWriteTimeoutMs = 1000;
// The write end accepts more than the reader's 42 bytes, so a queue fault
// can hand the reader a message it cannot take.
constexpr uint32_t kWriteEndMaxMessage = 256;
// breakQueue() writes one message this long with its length byte set to 63.
constexpr size_t kBrokenMessageSize = 64;

uint8_t xorOf(const uint8_t* p, size_t n)
{
    // Frame checksum: the XOR of every byte from the sync byte through the last data byte.
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= p[i];
    return x;
}
} // namespace

struct AntRadioSim::Core {
    // Guards everything in Core; the model is touched only with it held.
    mutable std::mutex m;
    // Notified on every logged frame, so waitForSentFrames() can recheck acceptedCount.
    mutable std::condition_variable cv;
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
    std::vector<AntFrameRecord> log;
    // Sent frames logged as ok since the last clear; waitForSentFrames() compares against it.
    size_t acceptedCount = 0;
    // Chunk sizes used in turn, wrapping round to the first.
    std::vector<size_t> chunkSizes { kMaxChunk };
    size_t chunkIndex = 0;
    bool randomChunks = false;
    std::mt19937 rng;
    int corruptChecksums = 0;
    int failWrites = 0;
    bool failStart = false;
    int starts = 0;
    bool sessionOpen = false;
    // Opened by the first write, and closed when keepQueue() changes where the queue lives.
    ce::HANDLE queue = nullptr; // write end
    std::ofstream logFile;
    AntRadioModel model;
    AnswerMode answerMode = AnswerMode::Off;
    // In AnswerMode::Held the model's answers wait here until deliverHeld().
    std::vector<std::vector<uint8_t>> held; // received frames not yet queued
    // 0 turns off refusing transfers while an earlier transfer's end is held.
    uint8_t refuseOnAirCode = 0;
    std::set<uint8_t> refusedBursts; // channels whose burst was refused, until its last packet
    // The shared air, while joined: the channels last told to the other
    // radios, and the radios heard from.
    AntAirLink* air = nullptr;
    std::vector<AirChannel> announced;
    std::set<std::string> heard;

    ~Core()
    {
        if (queue)
            ce::closeMsgQueue(queue);
    }

    uint64_t nowUs() const
    {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - epoch).count());
    }

    void recordLocked(AntFrameRecord::Direction d, std::vector<uint8_t> bytes, std::string status)
    {
        // Time stamps are real microseconds since Core was created, not the model's simulated
        // clock.
        AntFrameRecord r { nowUs(), d, std::move(bytes), std::move(status) };
        if (logFile.is_open()) {
            logFile << formatRecord(r) << '\n';
            // Flushed after each line, so the file is up to date while the simulator runs.
            logFile.flush();
        }
        if (r.direction == AntFrameRecord::Direction::Sent && r.status == "ok")
            ++acceptedCount;
        log.push_back(std::move(r));
        cv.notify_all();
    }

    size_t nextChunkLocked()
    {
        size_t n;
        // Random sizes run from 1 to kMaxChunk, and listed sizes repeat in turn; either is clamped
        // to that range, so a 0 in the list sends one byte.
        if (randomChunks) {
            n = std::uniform_int_distribution<size_t>(1, kMaxChunk)(rng);
        } else {
            n = chunkSizes[chunkIndex % chunkSizes.size()];
            ++chunkIndex;
        }
        return std::min(std::max<size_t>(n, 1), kMaxChunk);
    }

    bool openQueueLocked()
    {
        if (!queue) {
            // Opens the write end with broken messages allowed and messages up to
            // kWriteEndMaxMessage bytes.
            ce::MSGQUEUEOPTIONS options { 20, ce::MSGQUEUE_ALLOW_BROKEN, 0, kWriteEndMaxMessage, ce::FALSE_ };
            queue = ce::createMsgQueue(kQueueName, &options);
        }
        return queue != nullptr;
    }

    // Writes one queue message; "queued" or why not.
    std::string writeLocked(const uint8_t* message, size_t size)
    {
        if (!openQueueLocked())
            return "queue-error";
        if (ce::writeMsgQueue(queue, message, ce::DWORD(size), kQueueWriteTimeoutMs, 0))
            return "queued";
        // A missing reader is told apart from other failures in the log.
        return ce::getLastError() == ce::ERROR_PIPE_NOT_CONNECTED ? "no-reader" : "queue-error";
    }

    // Cuts the stream into chunks and queues them. Frames are logged whole,
    // with the worst status of the chunks that carried the stream.
    bool deliverLocked(const std::vector<uint8_t>& stream, const std::vector<std::vector<uint8_t>>& frames)
    {
        std::string status = "queued";
        // Each chunk is one queue message: a length byte, then up to kMaxChunk stream bytes.
        // Example: a 9-byte frame with chunk sizes {4} goes out as messages carrying 4, 4 and 1
        // bytes.
        for (size_t pos = 0; pos < stream.size();) {
            size_t n = std::min(nextChunkLocked(), stream.size() - pos);
            uint8_t message[1 + kMaxChunk];
            message[0] = uint8_t(n);
            std::copy(stream.begin() + long(pos), stream.begin() + long(pos + n), message + 1);
            std::string s = writeLocked(message, n + 1);
            // A failing chunk does not stop the rest; the status kept is that of the last chunk
            // that failed.
            if (s != "queued")
                status = s;
            pos += n;
        }
        // Frames are logged after all chunks, each with the stream's final status, even if only
        // one chunk failed.
        for (const auto& f : frames)
            recordLocked(AntFrameRecord::Direction::Received, f, status);
        return status == "queued";
    }

    bool deliverFramesLocked(const std::vector<std::vector<uint8_t>>& frames)
    {
        if (frames.empty())
            return true;
        std::vector<uint8_t> stream;
        for (const auto& f : frames)
            stream.insert(stream.end(), f.begin(), f.end());
        return deliverLocked(stream, frames);
    }

    // Tells the other radios on the air what changed in the model: its open
    // channels, then what its channels sent.
    void airSyncLocked()
    {
        // Without a link there is no one to tell.
        if (!air)
            return;
        std::vector<AirChannel> channels = model.airChannels();
        // Channels are sent again only when they differ from the last announcement.
        if (channels != announced) {
            announced = channels;
            air->sendToAll(airChannelsFrame(channels));
        }
        for (const AirTransmission& t : model.takeAirOutbox())
            air->sendToAll(airTransmissionFrame(t));
    }

    std::vector<std::vector<uint8_t>> framesOf(const std::vector<AntMessage>& messages)
    {
        std::vector<std::vector<uint8_t>> frames;
        for (const AntMessage& m : messages)
            frames.push_back(receivedFrame(m.id, m.data));
        return frames;
    }

    // The world's clock moved on by us microseconds.
    void advanceLocked(uint64_t us)
    {
        // Answers from advancing time go straight to the reader and are never held, even in
        // AnswerMode::Held.
        deliverFramesLocked(framesOf(model.advance(us)));
        airSyncLocked();
    }

    // A frame from another radio on the air (checked already).
    void fromAirLocked(const std::string& radio, const AirFrame& frame)
    {
        if (!air)
            return;
        // A radio that leaves has its channels cleared here, so no slave here keeps hearing it.
        if (frame.kind == AirFrame::Kind::Leaving) {
            model.setRemoteChannels(radio, {});
            heard.erase(radio);
            return;
        }
        // The first frame of any kind from a radio gets this radio's open channels sent back to
        // it.
        if (heard.insert(radio).second) // a radio new on the air learns what is open here
            air->sendTo(radio, airChannelsFrame(model.airChannels()));
        if (frame.kind == AirFrame::Kind::Channels)
            model.setRemoteChannels(radio, frame.channels);
        else
            deliverFramesLocked(framesOf(model.receiveFromAir(frame.transmission)));
    }

    // Whether the end (completed or failed) of a transfer on ch is held.
    bool endHeldLocked(uint8_t ch) const
    {
        for (const auto& f : held)
            if (f.size() >= 7 && f[2] == 0x40 && (f[3] & 0x1F) == ch && f[4] == 1 && (f[5] == 5 || f[5] == 6))
                return true;
        return false;
    }

    // A transfer the radio refuses because the channel's last one is still
    // on the air: the refusal goes out at once, the rest of the burst is
    // ignored.
    bool refusedWhileOnAirLocked(uint8_t id, const std::vector<uint8_t>& data)
    {
        if (refuseOnAirCode == 0 || (id != 0x4F && id != 0x50) || data.empty())
            return false;
        const uint8_t ch = data[0] & 0x1F;
        // Once a burst's first packet is refused, its later packets are swallowed until the one
        // with the last bit, which ends the refusal.
        if (id == 0x50 && refusedBursts.count(ch)) {
            if (data[0] & 0x80)
                refusedBursts.erase(ch);
            return true;
        }
        // Only a new transfer is refused: acknowledged data, or a burst's sequence-0 packet; later
        // packets of an accepted burst go on to the model.
        const bool starts = id == 0x4F || ((data[0] >> 5) & 3) == 0;
        if (!starts || !endHeldLocked(ch))
            return false;
        // A one-packet burst needs no tracking, since its last packet is this one.
        if (id == 0x50 && !(data[0] & 0x80))
            refusedBursts.insert(ch);
        // The refusal goes straight to the reader, past the held list, and the model never sees
        // the transfer.
        deliverFramesLocked({ receivedFrame(0x40, { ch, id, refuseOnAirCode }) });
        return true;
    }

    // The model's answers to a frame the host sent (checked already).
    void answerLocked(const std::vector<uint8_t>& frame)
    {
        if (answerMode == AnswerMode::Off)
            return;
        // The frame passed checkSentFrame(), so the length byte fits: the id is byte 2 and the
        // data starts at byte 3.
        uint8_t n = frame[1];
        std::vector<uint8_t> data(frame.begin() + 3, frame.begin() + 3 + n);
        // Refusal applies only while answers are held, since only then can an earlier transfer's
        // end still be waiting.
        if (answerMode == AnswerMode::Held && refusedWhileOnAirLocked(frame[2], data))
            return;
        std::vector<std::vector<uint8_t>> frames = framesOf(model.handle(frame[2], data));
        // Held answers keep their order and go out together on deliverHeld().
        if (answerMode == AnswerMode::Held)
            held.insert(held.end(), frames.begin(), frames.end());
        else
            deliverFramesLocked(frames);
        // Air sync runs in both modes, so other radios get a transmission even while its answers
        // here are held.
        airSyncLocked();
    }
};

namespace {

class Session : public ce::DeviceSession {
public:
    explicit Session(std::shared_ptr<AntRadioSim::Core> core)
        : m_core(std::move(core))
    {
    }
    ~Session() override { close(); }

    // Raw reads and writes fail; all traffic goes through ioControl and the message queue.
    bool read(std::vector<uint8_t>&, size_t, ce::DWORD) override { return false; }
    bool write(const uint8_t*, size_t) override { return false; }

    bool ioControl(
        ce::DWORD code, const std::vector<uint8_t>& in, std::vector<uint8_t>&, size_t, ce::DWORD* error) override
    {
        std::lock_guard<std::mutex> lock(m_core->m);
        // Starting the link only counts starts, unless failStart is set.
        if (code == AntRadioSim::kIoctlStartLink) {
            if (m_core->failStart) {
                *error = ce::ERROR_GEN_FAILURE;
                return false;
            }
            ++m_core->starts;
            return true;
        }
        if (code != AntRadioSim::kIoctlSendFrame) {
            *error = ce::ERROR_NOT_SUPPORTED;
            return false;
        }
        // Write faults come before the frame check: the frame is logged as write-fault and never
        // reaches the model, and a count of -1 fails every write.
        if (m_core->failWrites != 0) {
            if (m_core->failWrites > 0)
                --m_core->failWrites;
            m_core->recordLocked(AntFrameRecord::Direction::Sent, in, "write-fault");
            *error = ce::ERROR_WRITE_FAULT;
            return false;
        }
        // A frame that fails the check is logged with its reason but gets no answer.
        std::string status = AntRadioSim::checkSentFrame(in.data(), in.size());
        bool ok = status == "ok";
        m_core->recordLocked(AntFrameRecord::Direction::Sent, in, std::move(status));
        if (!ok)
            *error = ce::ERROR_INVALID_DATA;
        else
            m_core->answerLocked(in);
        return ok;
    }

    void close() override
    {
        std::lock_guard<std::mutex> lock(m_core->m);
        // The flag keeps a destructor run after an explicit close from clearing sessionOpen for a
        // newer session.
        if (!m_closed) {
            m_closed = true;
            m_core->sessionOpen = false;
        }
    }

private:
    std::shared_ptr<AntRadioSim::Core> m_core;
    bool m_closed = false;
};

class Driver : public ce::DeviceDriver {
public:
    explicit Driver(std::shared_ptr<AntRadioSim::Core> core)
        : m_core(std::move(core))
    {
    }
    std::unique_ptr<ce::DeviceSession> open(ce::DWORD, ce::DWORD* error) override
    {
        std::lock_guard<std::mutex> lock(m_core->m);
        // One session at a time; a second open fails until the first closes.
        if (m_core->sessionOpen) {
            *error = ce::ERROR_SHARING_VIOLATION; // opened without sharing
            return nullptr;
        }
        m_core->sessionOpen = true;
        return std::make_unique<Session>(m_core);
    }

private:
    std::shared_ptr<AntRadioSim::Core> m_core;
};

} // namespace

struct AntRadioSim::Serving {
    std::unique_ptr<ce::DeviceServer> server;
};

AntRadioSim::AntRadioSim()
    : m_core(std::make_shared<Core>())
{
}

struct AntRadioSim::Clock {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

AntRadioSim::~AntRadioSim()
{
    // The clock stops first, so its thread no longer advances the model while the rest is torn
    // down.
    stopClock();
    leaveAir();
    uninstall();
    m_serving.reset();
}

void AntRadioSim::install()
{
    // serve() offers the same Core through a device server.
    ce::registerDevice(kDeviceName, std::make_shared<Driver>(m_core));
    m_installed = true;
    // keepQueue() acts only while installed, so the air's queue setting is applied here now that
    // the device exists.
    keepQueue(m_air != nullptr);
}

void AntRadioSim::uninstall()
{
    if (m_installed)
        ce::unregisterDevice(kDeviceName);
    m_installed = false;
    keepQueue(false);
}

void AntRadioSim::keepQueue(bool keep)
{
    // Keeping the queue in process applies only while installed; nothing is done when the wanted
    // state already holds.
    keep = keep && m_installed;
    if (keep == m_queueKept)
        return;
    std::lock_guard<std::mutex> lock(m_core->m);
    ce::keepMsgQueueInProcess(kQueueName, keep);
    m_queueKept = keep;
    if (m_core->queue) { // the next write opens the queue where it now is
        ce::closeMsgQueue(m_core->queue);
        m_core->queue = nullptr;
    }
}

bool AntRadioSim::joinAir()
{
    if (m_air)
        return true;
    // The callbacks hold only a weak pointer, so a frame that arrives after Core is gone is
    // dropped.
    std::weak_ptr<Core> weak = m_core;
    auto link = std::make_unique<AntAirLink>(
        [weak](const std::string& radio, const AirFrame& frame) {
            if (auto core = weak.lock()) {
                std::lock_guard<std::mutex> lock(core->m);
                core->fromAirLocked(radio, frame);
            }
        },
        [weak](const std::string& radio) {
            // A radio the link reports this way is forgotten as for a leaving frame: its channels
            // cleared and its name removed.
            if (auto core = weak.lock()) {
                std::lock_guard<std::mutex> lock(core->m);
                core->model.setRemoteChannels(radio, {});
                core->heard.erase(radio);
            }
        });
    {
        std::lock_guard<std::mutex> lock(m_core->m);
        // Set before open() so that a frame handed over as soon as the link opens already finds it
        // in Core.
        m_core->air = link.get();
    }
    // On failure Core's pointer is cleared before the unique_ptr frees the link on return.
    if (!link->open()) {
        std::lock_guard<std::mutex> lock(m_core->m);
        m_core->air = nullptr;
        return false;
    }
    m_air = std::move(link);
    keepQueue(true);
    std::lock_guard<std::mutex> lock(m_core->m);
    // From here on, what the channels send is queued for airSyncLocked().
    m_core->model.setAirOutbox(true);
    // Every radio on the air answers the first word of a new one with its
    // open channels.
    m_core->announced = m_core->model.airChannels();
    m_air->sendToAll(airChannelsFrame(m_core->announced));
    return true;
}

void AntRadioSim::leaveAir()
{
    if (!m_air)
        return;
    {
        std::lock_guard<std::mutex> lock(m_core->m);
        m_core->air = nullptr;
        m_core->model.setAirOutbox(false);
        // Channels learned from other radios go with the link, so slaves here stop hearing them.
        for (const std::string& radio : m_core->heard)
            m_core->model.setRemoteChannels(radio, {});
        m_core->heard.clear();
        m_core->announced.clear();
    }
    m_air.reset(); // tells the others; its threads end outside the lock
    keepQueue(false);
}

bool AntRadioSim::serve()
{
    auto serving = std::make_unique<Serving>();
    serving->server = std::make_unique<ce::DeviceServer>(kDeviceName, std::make_shared<Driver>(m_core));
    // On failure no server is kept, and an earlier one stays in place.
    if (!serving->server->ok())
        return false;
    m_serving = std::move(serving);
    return true;
}

std::vector<uint8_t> AntRadioSim::receivedFrame(uint8_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f;
    f.reserve(data.size() + 6); // room for a sent frame's two padding bytes
    f.push_back(0xA4);
    // The length byte counts data bytes only: one data byte gives the 5-byte frame A4 01 id d0
    // checksum.
    f.push_back(uint8_t(data.size()));
    f.push_back(id);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(xorOf(f.data(), f.size()));
    return f;
}

std::vector<uint8_t> AntRadioSim::sentFrame(uint8_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f = receivedFrame(id, data);
    // Sent frames carry two zero bytes after the checksum, which checkSentFrame() requires.
    f.push_back(0);
    f.push_back(0);
    return f;
}

std::string AntRadioSim::checkSentFrame(const uint8_t* b, size_t size)
{
    if (!b || size < 6)
        return "short";
    if (b[0] != 0xA4)
        return "bad-sync";
    size_t n = b[1];
    // At most 41 data bytes, and the size must be exact: n data bytes plus sync, length, id,
    // checksum and two trailer bytes, so 1 data byte means 7 bytes.
    if (n > 41 || size != n + 6)
        return "bad-length";
    // The checksum covers sync, length, id and data, not the trailer.
    if (b[3 + n] != xorOf(b, 3 + n))
        return "bad-checksum";
    if (b[4 + n] != 0 || b[5 + n] != 0)
        return "bad-trailer";
    return "ok";
}

void AntRadioSim::setChunkSizes(std::vector<size_t> sizes)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    // An empty list falls back to chunks of kMaxChunk.
    if (sizes.empty())
        sizes = { kMaxChunk };
    m_core->chunkSizes = std::move(sizes);
    // The pattern restarts from its first size and replaces random mode.
    m_core->chunkIndex = 0;
    m_core->randomChunks = false;
}

void AntRadioSim::setRandomChunks(uint32_t seed)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    // The same seed gives the same sequence of chunk sizes.
    m_core->rng.seed(seed);
    m_core->randomChunks = true;
}

bool AntRadioSim::injectFrame(uint8_t id, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> f = receivedFrame(id, data);
    std::lock_guard<std::mutex> lock(m_core->m);
    // Only injected frames are corrupted, one per call, by inverting the checksum byte; the
    // model's answers keep theirs.
    if (m_core->corruptChecksums > 0) {
        --m_core->corruptChecksums;
        f.back() ^= 0xFF;
    }
    return m_core->deliverLocked(f, { f });
}

bool AntRadioSim::injectFrames(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> stream;
    for (const auto& f : frames)
        stream.insert(stream.end(), f.begin(), f.end());
    std::lock_guard<std::mutex> lock(m_core->m);
    // All frames go as one stream, so a chunk may span a frame boundary.
    return m_core->deliverLocked(stream, frames);
}

bool AntRadioSim::injectBytes(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    // The bytes are logged as one record, whatever frames they hold.
    return m_core->deliverLocked(bytes, { bytes });
}

void AntRadioSim::corruptNextChecksums(int count)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->corruptChecksums = count;
}

bool AntRadioSim::injectSerialError(uint8_t code)
{
    // An 0xAE frame carrying the code, sent like any injected frame and so open to checksum
    // corruption.
    return injectFrame(0xAE, { code });
}

void AntRadioSim::failWrites(int count)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->failWrites = count;
}

void AntRadioSim::failStart(bool fail)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->failStart = fail;
}

bool AntRadioSim::breakQueue()
{
    std::vector<uint8_t> message(kBrokenMessageSize, 0);
    message[0] = uint8_t(kBrokenMessageSize - 1);
    std::lock_guard<std::mutex> lock(m_core->m);
    // Bypasses chunking and logging: the oversized message goes straight to the queue.
    return m_core->writeLocked(message.data(), message.size()) == "queued";
}

std::vector<AntFrameRecord> AntRadioSim::log() const
{
    std::lock_guard<std::mutex> lock(m_core->m);
    // Returned as a copy, so callers can read it without the lock.
    return m_core->log;
}

std::vector<std::vector<uint8_t>> AntRadioSim::sentFrames() const
{
    std::lock_guard<std::mutex> lock(m_core->m);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : m_core->log)
        if (r.direction == AntFrameRecord::Direction::Sent && r.status == "ok")
            out.push_back(r.bytes);
    return out;
}

std::vector<std::vector<uint8_t>> AntRadioSim::takeSentMessages()
{
    std::lock_guard<std::mutex> lock(m_core->m);
    std::vector<std::vector<uint8_t>> out;
    // Drops sync and length in front, and the checksum and two trailer bytes behind; the log is
    // then cleared, so each call returns only what came since the last.
    for (const auto& r : m_core->log)
        if (r.direction == AntFrameRecord::Direction::Sent && r.status == "ok")
            out.emplace_back(r.bytes.begin() + 2, r.bytes.end() - 3); // id and data
    m_core->log.clear();
    m_core->acceptedCount = 0;
    return out;
}

bool AntRadioSim::waitForSentFrames(size_t count, uint32_t timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_core->m);
    // Counts ok frames since the last clear, so a count of 2 waits for two more after clearLog()
    // or takeSentMessages().
    return m_core->cv.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return m_core->acceptedCount >= count; });
}

void AntRadioSim::clearLog()
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->log.clear();
    m_core->acceptedCount = 0;
}

bool AntRadioSim::setLogFile(const std::string& linuxPath)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->logFile.close();
    m_core->logFile.clear();
    // Appends, so several runs can share one file.
    m_core->logFile.open(linuxPath, std::ios::out | std::ios::app);
    return m_core->logFile.is_open();
}

std::string AntRadioSim::formatRecord(const AntFrameRecord& r)
{
    char head[48];
    // Example: 1500000 us with a sent reset frame gives 1.500000 tx A4 01 4A 00 EF 00 00 ok.
    std::snprintf(head, sizeof head, "%llu.%06llu %s", static_cast<unsigned long long>(r.timeUs / 1000000),
        static_cast<unsigned long long>(r.timeUs % 1000000),
        r.direction == AntFrameRecord::Direction::Sent ? "tx" : "rx");
    std::string line = head;
    for (uint8_t b : r.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    line += ' ';
    line += r.status;
    return line;
}

int AntRadioSim::startCount() const
{
    std::lock_guard<std::mutex> lock(m_core->m);
    return m_core->starts;
}

bool AntRadioSim::sessionOpen() const
{
    std::lock_guard<std::mutex> lock(m_core->m);
    return m_core->sessionOpen;
}

void AntRadioSim::setAnswerMode(AnswerMode mode)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->answerMode = mode;
}

size_t AntRadioSim::deliverHeld()
{
    std::lock_guard<std::mutex> lock(m_core->m);
    std::vector<std::vector<uint8_t>> frames;
    // Swapped out so the held list is empty afterwards, even if delivery fails.
    frames.swap(m_core->held);
    m_core->deliverFramesLocked(frames);
    return frames.size();
}

void AntRadioSim::refuseTransfersWhileOnAir(uint8_t code)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    m_core->refuseOnAirCode = code;
    // Changing the code also forgets bursts being refused.
    m_core->refusedBursts.clear();
}

size_t AntRadioSim::heldCount() const
{
    std::lock_guard<std::mutex> lock(m_core->m);
    return m_core->held.size();
}

void AntRadioSim::advanceTime(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    // This and the clock thread advance the model only under the core lock, so their steps do not
    // interleave.
    m_core->advanceLocked(uint64_t(ms) * 1000u);
}

void AntRadioSim::startClock()
{
    if (m_clock)
        return;
    m_clock = std::make_unique<Clock>();
    Clock* clock = m_clock.get();
    std::shared_ptr<Core> core = m_core;
    // The thread holds its own shared_ptr, so Core stays alive while it runs.
    clock->thread = std::thread([clock, core] {
        auto last = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(clock->m);
        // Wakes every 5 ms or at stop, and advances the model by the real time that passed, so
        // simulated time follows the wall clock.
        while (!clock->cv.wait_for(lock, std::chrono::milliseconds(5), [clock] { return clock->stop; })) {
            auto now = std::chrono::steady_clock::now();
            uint64_t us = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
            last = now;
            // The core lock is taken inside the clock lock; stopClock() takes only the clock lock,
            // so setting stop does not wait on the model.
            std::lock_guard<std::mutex> coreLock(core->m);
            core->advanceLocked(us);
        }
    });
}

void AntRadioSim::stopClock()
{
    if (!m_clock)
        return;
    {
        std::lock_guard<std::mutex> lock(m_clock->m);
        m_clock->stop = true;
        m_clock->cv.notify_all();
    }
    // Joined outside the clock lock, since the thread needs that lock to see stop.
    m_clock->thread.join();
    m_clock.reset();
}

int AntRadioSim::addStrap(const AntStrap& strap)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    // Taken under the core lock, so a running clock thread is not ticking straps meanwhile.
    return m_core->model.addStrap(strap);
}

void AntRadioSim::withModel(const std::function<void(AntRadioModel&)>& fn)
{
    std::lock_guard<std::mutex> lock(m_core->m);
    fn(m_core->model);
    // Changes made through fn reach the other radios at once, not only at the next tick.
    m_core->airSyncLocked();
}


} // namespace kivo::sim
