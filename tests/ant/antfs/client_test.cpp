// The ANT-FS client through its exports, on the simulated radio, against a
// scripted host on the air of its channel.
#include "ant/antfs/antfs_client_api.h"
#include "ant/antfs/antfs_client_engine.h"
#include "ant/core/ant_command.h"
#include "ant/core/ant_library.h"
#include "ant/core/checksums.h"
#include "ant/senvoy_antfs.h"

#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/antfs_peers.h"
#include "tests/ant/antfs/antfs_round_trip.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace senvoy;
using kivo::sim::AntFsHostPeer;
using kivo::sim::AntRadioModel;
using kivo::sim::AntRadioSim;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWaitMs = 10000;
const Bytes& kLink = kivo::test::kAntfsHostLink;
const Bytes& kPassThrough = kivo::test::kAntfsHostPassThrough;
const Bytes kDisconnect { 0x44, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };

struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, uintptr_t>> all;
    size_t cursor = 0;
    // An event of this code holds the event thread until release().
    uint32_t holdCode = 0;
    bool released = false;

    static void callback(uint32_t message, uint32_t code, uintptr_t parameter, void* context)
    {
        auto* self = static_cast<Events*>(context);
        EXPECT_GE(message, 0xC000u);
        std::unique_lock<std::mutex> lock(self->m);
        self->all.emplace_back(code, parameter);
        self->cv.notify_all();
        if (code == self->holdCode)
            self->cv.wait(lock, [&] { return self->released; });
    }
    void hold(uint32_t code)
    {
        std::lock_guard<std::mutex> lock(m);
        holdCode = code;
        released = false;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
    // The next event after the ones already taken, within the wait.
    uint32_t next(uintptr_t* parameter = nullptr, uint32_t ms = kWaitMs)
    {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return all.size() > cursor; }))
            return 0;
        if (parameter)
            *parameter = all[cursor].second;
        return all[cursor++].first;
    }
    size_t pending()
    {
        std::lock_guard<std::mutex> lock(m);
        return all.size() - cursor;
    }
};

// The file the get-file-data callback hands out.
struct Files {
    static Bytes image;
    static void get(uint16_t, uint32_t, uint32_t, const uint8_t** data, uint32_t* length)
    {
        *data = image.data();
        *length = uint32_t(image.size());
    }
    static void empty(uint16_t, uint32_t, uint32_t, const uint8_t** data, uint32_t* length)
    {
        *data = image.data();
        *length = 0;
    }
};
Bytes Files::image;

Bytes directoryImage()
{
    uint32_t size = 0;
    void* image = ANTFSDir_NewDirectory(2, 0, 0, &size);
    Bytes b(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
    ANTFSDir_DeleteDirectory(image);
    return b;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes padded(Bytes b)
{
    b.resize((b.size() + 7) / 8 * 8, 0);
    return b;
}

ANTFSClientConfig defaultConfig()
{
    ANTFSClientConfig c = kivo::test::antfsClientConfig();
    c.manufacturerId = 7; // not read: the beacon shows 59
    return c;
}

// The beacon of the authentication and transport layers: host serial in
// bytes 4-7.
Bytes beaconWithHost(uint8_t status2, uint8_t authType = 0)
{
    return { 0x43, 0x2C, status2, authType, 0xDD, 0xCC, 0xBB, 0xAA };
}

Bytes authAnswer(uint8_t type, const std::string& text = "")
{
    Bytes b { 0x44, 0x84, type, uint8_t(text.size()), 0x78, 0x56, 0x34, 0x12 };
    b.insert(b.end(), text.begin(), text.end());
    return padded(b);
}

Bytes downloadHeader(uint8_t code, uint32_t block, uint32_t offset, uint32_t size)
{
    Bytes b { 0x44, 0x89, code, 0x00 };
    for (uint32_t v : { block, offset, size })
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

// The download burst of a whole file as the client sends it, after its
// beacon.
Bytes wholeFileAnswer(const Bytes& file)
{
    const uint16_t crc = Crc16_Calc(file.data(), file.size());
    const Bytes footer { 0, 0, 0, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8) };
    return cat(cat(downloadHeader(0, uint32_t(file.size()), 0, uint32_t(file.size())), file), footer);
}

struct ClientFixture : ::testing::Test {
    kivo::test::TempDeviceRoot root;
    AntRadioSim sim;
    AntFsHostPeer host { sim, 0 };
    Events events;

    void SetUp() override
    {
        sim.install();
        sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
        ASSERT_EQ(ANTLIB_Init(), 1);
        uint32_t event = 0;
        ASSERT_TRUE(ANTLIB_Manager()->waitEvent(kWaitMs, &event));
        ASSERT_EQ(event, ANT_STATE_EVENT_OPENED);
        ASSERT_EQ(ANTFSClient_InitEx(&events, &Events::callback), 1);
        Files::image = directoryImage();
        ANTFSClient_SetGetFileDataCallback(&Files::get);
        ANTFSClientConfig c = defaultConfig();
        ASSERT_EQ(ANTFSClient_Config(&c), 1);
    }
    void TearDown() override
    {
        events.release();
        ANTFSClient_Close();
        ANTFSClient_DeinitEx();
        ANTLIB_Deinit();
        ANTFSClientEngine::setTimeScaleForTests(1);
    }
    ANTFSClientEngine& engine() { return ANTFSClient_Current()->engine(); }
    // The link time-out, on a clock this many times faster.
    void linkTimeout(uint8_t seconds, uint32_t faster)
    {
        ANTFSClientEngine::setTimeScaleForTests(faster);
        ANTFSClientConfig c = defaultConfig();
        c.linkTimeoutSeconds = seconds;
        ASSERT_EQ(ANTFSClient_Config(&c), 1);
    }

    void openBeacon()
    {
        ASSERT_EQ(ANTFSClient_Open(0), 1);
        ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
        ASSERT_EQ(events.next(), 201u);
    }
    void link()
    {
        ASSERT_TRUE(host.sendAcknowledged(kLink));
        ASSERT_EQ(events.next(), 202u);
    }
    void transport()
    {
        openBeacon();
        link();
        ASSERT_TRUE(host.sendAcknowledged(kPassThrough));
        ASSERT_EQ(events.next(), 206u);
    }
    // A download request: index, offset | initial flag, CRC seed, block.
    void requestDownload(uint16_t index, uint32_t offset, bool initial, uint16_t seed, uint32_t maxBlock = 0)
    {
        Bytes b { 0x44, 0x09, uint8_t(index), uint8_t(index >> 8), uint8_t(offset), uint8_t(offset >> 8),
            uint8_t(offset >> 16), uint8_t(offset >> 24), 0x00, uint8_t(initial ? 1 : 0), uint8_t(seed),
            uint8_t(seed >> 8), uint8_t(maxBlock), uint8_t(maxBlock >> 8), uint8_t(maxBlock >> 16),
            uint8_t(maxBlock >> 24) };
        ASSERT_TRUE(host.sendBurst(b));
    }
    Bytes nextBurst(size_t* cursor)
    {
        Bytes b;
        EXPECT_TRUE(host.nextBurst(cursor, &b, kWaitMs));
        return b;
    }
    // The host's last request served once it was told: a download answered
    // with the whole file (211), or an erase of eraseIndex told (224),
    // answered with code and its answer sent (225 erased, 226 refused).
    void servedNext(bool download, const Bytes& file, uint16_t eraseIndex, uint8_t code, size_t* cursor)
    {
        if (download) {
            const Bytes burst = nextBurst(cursor);
            ASSERT_GE(burst.size(), 8u) << "the download was not answered";
            EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(file));
            EXPECT_EQ(events.next(), 211u);
            return;
        }
        uintptr_t parameter = 0;
        ASSERT_EQ(events.next(&parameter), 224u) << "the erase of " << eraseIndex << " was not told";
        EXPECT_EQ(parameter, eraseIndex);
        ASSERT_EQ(ANTFSClient_SendEraseResponse(code), 1);
        const Bytes burst = nextBurst(cursor);
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), (Bytes { 0x44, 0x8B, code, 0, 0, 0, 0, 0 }));
        EXPECT_EQ(events.next(), code == 0 ? 225u : 226u);
    }
};

} // namespace

TEST_F(ClientFixture, BeaconSetUpAndLinkFrameByFrame)
{
    host.clear();
    openBeacon();
    const std::vector<Bytes> setUp {
        { 0x4D, 0x00, 0x52 },
        { 0x46, 0x00, 0x5B, 0x17, 0xC2, 0x90, 0x3E, 0xD8, 0x41, 0x6A },
        { 0x42, 0x00, 0x10, 0x00 },
        { 0x43, 0x00, 0x00, 0x10 },
        { 0x45, 0x00, 0x32 },
        { 0x51, 0x00, 0x78, 0x56, 0x01, 0x05 },
        { 0x4B, 0x00 },
        { 0x45, 0x00, 0x32 },
        { 0x43, 0x00, 0x00, 0x10 },
        { 0x4E, 0x00, 0x43, 0x2C, 0x00, 0x00, 0x01, 0x00, 0x3B, 0x00 },
    };
    std::vector<Bytes> sent = host.sent();
    ASSERT_EQ(sent, setUp);
    EXPECT_EQ(AntFsHostPeer::frameOf(sent.back()),
        (Bytes { 0xA4, 0x09, 0x4E, 0x00, 0x43, 0x2C, 0x00, 0x00, 0x01, 0x00, 0x3B, 0x00, 0xB6 }));

    // Every period's broadcast is followed by a new beacon.
    size_t cursor = sent.size();
    sim.advanceTime(125);
    Bytes beacon;
    ASSERT_TRUE(host.nextBroadcast(&cursor, &beacon, kWaitMs));
    EXPECT_EQ(beacon, (Bytes { 0x43, 0x2C, 0x00, 0x00, 0x01, 0x00, 0x3B, 0x00 }));

    link();
    ASSERT_TRUE(host.nextBroadcast(&cursor, &beacon, kWaitMs));
    EXPECT_EQ(beacon, beaconWithHost(1));
    sent = host.sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), Bytes { 0x45, 0x00, 0x14 }), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), Bytes { 0x43, 0x00, 0x00, 0x10 }), sent.end());
    sim.withModel([](AntRadioModel& m) {
        EXPECT_EQ(m.channel(0).rf, 20);
        EXPECT_EQ(m.channel(0).period, 4096);
    });

    // Once linked the configuration is fixed.
    ANTFSClientConfig c = defaultConfig();
    EXPECT_EQ(ANTFSClient_Config(&c), 0);
    EXPECT_EQ(ANTFSClient_Config(nullptr), 1);
}

TEST_F(ClientFixture, ConfigRefusals)
{
    ANTFSClientConfig c = defaultConfig();
    c.authenticationType = 2; // pairing only, with pairing enabled
    EXPECT_EQ(ANTFSClient_Config(&c), 0);
    c = defaultConfig();
    c.linkTimeoutSeconds = 0; // would drop every host at once
    EXPECT_EQ(ANTFSClient_Config(&c), 0);
    c = defaultConfig();
    c.authenticationType = 2;
    c.pairingEnabled = 0;
    EXPECT_EQ(ANTFSClient_Config(&c), 1);
}

TEST_F(ClientFixture, AuthenticationAnswers)
{
    struct Case {
        const char* what;
        uint8_t authType;
        uint32_t pairing;
        Bytes request; // the Authenticate burst
        int pairAnswer; // -1: no pairing question; 0/1: AcceptPair; 2: let it time out
        Bytes answer; // the 0x84 after the beacon
        uint32_t event;
        std::string passkey = "0123456789"; // the client's own
    };
    const Bytes foreign { 0x44, 0x04, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11 };
    auto auth = [](uint8_t type, const std::string& text) {
        Bytes b { 0x44, 0x04, type, uint8_t(text.size()), 0xDD, 0xCC, 0xBB, 0xAA };
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    const Case cases[] = {
        { "pass-through", 0, 1, kPassThrough, -1, authAnswer(1), 206 },
        { "pass-through needs type 0", 3, 1, kPassThrough, -1, authAnswer(2), 207 },
        { "serial request", 1, 1, auth(1, ""), -1, authAnswer(0, "Kivo Edge"), 205 },
        { "passkey right", 3, 1, auth(3, "0123456789"), -1, authAnswer(1), 206 },
        { "passkey wrong", 3, 1, auth(3, "0123456788"), -1, authAnswer(2), 207 },
        { "passkey short", 3, 1, auth(3, "012345678"), -1, authAnswer(2), 207 },
        { "pairing accepted", 3, 1, auth(2, "Host"), 1, authAnswer(1, "0123456789"), 206 },
        { "pairing refused", 3, 1, auth(2, "Host"), 0, authAnswer(2), 207 },
        { "pairing timed out", 3, 1, auth(2, "Host"), 2, authAnswer(2), 209 },
        { "pairing disabled", 3, 0, auth(2, "Host"), -1, authAnswer(2), 207 },
        { "foreign serial", 0, 1, foreign, -1, authAnswer(2), 207 },
        { "foreign serial asking for the name", 0, 1,
            Bytes { 0x44, 0x04, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04 }, -1, authAnswer(2), 207 },
        // Refusals that would let a host in if they gave way.
        { "pass-through under type 1", 1, 1, kPassThrough, -1, authAnswer(2), 207 },
        { "pass-through under type 2", 2, 0, kPassThrough, -1, authAnswer(2), 207 },
        { "passkey longer", 3, 1, auth(3, "0123456789A"), -1, authAnswer(2), 207 },
        { "passkey empty against a stored one", 3, 1, auth(3, ""), -1, authAnswer(2), 207 },
        { "passkey empty, none stored, type 1", 1, 1, auth(3, ""), -1, authAnswer(2), 207, "" },
        { "passkey empty, none stored, type 2", 2, 0, auth(3, ""), -1, authAnswer(2), 207, "" },
        { "passkey empty, none stored, type 3", 3, 1, auth(3, ""), -1, authAnswer(1), 206, "" },
        { "passkey empty, none stored, type 0", 0, 1, auth(3, ""), -1, authAnswer(1), 206, "" },
        { "pairing from a foreign serial", 3, 1,
            Bytes { 0x44, 0x04, 0x02, 0x04, 0x44, 0x33, 0x22, 0x11, 'H', 'o', 's', 't' }, -1, authAnswer(2), 207 },
    };
    const std::string name = "Kivo Edge";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ANTFSClientConfig config = defaultConfig();
        config.authenticationType = c.authType;
        config.pairingEnabled = c.pairing;
        config.pairingTimeoutSeconds = 1;
        ASSERT_EQ(ANTFSClient_Config(&config), 1);
        openBeacon();
        engine().setFriendlyName(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
        engine().setPasskey(reinterpret_cast<const uint8_t*>(c.passkey.data()), uint32_t(c.passkey.size()));
        link();
        size_t cursor = host.sent().size();
        ASSERT_TRUE(c.request.size() == 8 ? host.sendAcknowledged(c.request) : host.sendBurst(c.request));
        if (c.pairAnswer >= 0) {
            ASSERT_EQ(events.next(), 208u);
            uint8_t buffer[16] = {};
            uint32_t length = sizeof buffer;
            ASSERT_EQ(engine().getHostFriendlyName(buffer, &length), 1);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "Host");
            if (c.pairAnswer < 2) {
                EXPECT_EQ(ANTFSClient_AcceptPair(c.pairAnswer), 1);
            }
        }
        Bytes burst = nextBurst(&cursor);
        ASSERT_GE(burst.size(), 8u);
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), c.answer);
        EXPECT_EQ(burst[0], 0x43);
        EXPECT_EQ(events.next(), c.event);
        ASSERT_EQ(ANTFSClient_CloseBeacon(), 1);
        ASSERT_EQ(events.next(), 229u);
        ASSERT_EQ(ANTFSClient_Close(), 1);
        host.clear();
    }
    EXPECT_EQ(events.pending(), 0u);
}

TEST_F(ClientFixture, DownloadsEraseUploadAndDisconnect)
{
    transport();
    const Bytes& image = Files::image;
    ASSERT_EQ(Crc16_Calc(image.data(), image.size()), 0xE625);
    const Bytes footer { 0, 0, 0, 0, 0, 0, 0x25, 0xE6 };

    // The directory served whole.
    size_t cursor = host.sent().size();
    requestDownload(0, 0, true, 0);
    Bytes burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin(), burst.begin() + 8), beaconWithHost(3));
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()),
        cat(cat(downloadHeader(0, 48, 0, 48), image), footer));
    EXPECT_EQ(events.next(), 211u);

    // Resumed from 16 with the right seed, and with a wrong one.
    requestDownload(0, 16, false, Crc16_Calc(image.data(), 16));
    burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()),
        cat(cat(downloadHeader(0, 32, 16, 48), Bytes(image.begin() + 16, image.end())), footer));
    EXPECT_EQ(events.next(), 211u);
    requestDownload(0, 16, false, 0x1234);
    burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), downloadHeader(5, 0, 16, 0));
    EXPECT_EQ(events.next(), 212u);

    // The host did not take the block and asks for another file.
    sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Failed); });
    requestDownload(0, 0, true, 0);
    burst = nextBurst(&cursor);
    sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Completed); });
    requestDownload(4, 0, true, 0);
    burst = nextBurst(&cursor);
    EXPECT_EQ(burst[10], 4); // invalid request
    EXPECT_EQ(events.next(), 212u);

    // Without a callback, or with no data, there is no such file.
    ANTFSClient_SetGetFileDataCallback(nullptr);
    requestDownload(0, 0, true, 0);
    burst = nextBurst(&cursor);
    EXPECT_EQ(burst[10], 1);
    EXPECT_EQ(events.next(), 213u);
    ANTFSClient_SetGetFileDataCallback(&Files::empty);
    requestDownload(0, 0, true, 0);
    burst = nextBurst(&cursor);
    EXPECT_EQ(burst[10], 1);
    EXPECT_EQ(events.next(), 213u);

    // Erase through the application.
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x05, 0x00 }));
    uintptr_t parameter = 0;
    EXPECT_EQ(events.next(&parameter), 224u);
    EXPECT_EQ(parameter, 5u);
    EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 1);
    burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), (Bytes { 0x44, 0x8B, 0x00, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(events.next(), 225u);

    // Every upload is refused.
    ASSERT_TRUE(host.sendBurst({ 0x44, 0x0A, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0 }));
    burst = nextBurst(&cursor);
    ASSERT_EQ(burst.size(), 32u);
    EXPECT_EQ(burst[8], 0x44);
    EXPECT_EQ(burst[9], 0x8A);
    EXPECT_EQ(burst[10], 4);
    EXPECT_EQ(events.next(), 219u);

    // Disconnect back to the link layer: the beacon is closed.
    ASSERT_TRUE(host.sendAcknowledged(kDisconnect));
    EXPECT_EQ(events.next(), 203u);
    EXPECT_EQ(events.next(), 229u);
    EXPECT_EQ(engine().getState(), ANTFS_CLIENT_IDLE);
}

namespace {
// Files by index, as the application hands them out at each request.
struct IndexedFiles {
    static std::map<uint16_t, const Bytes*> byIndex;
    static void get(uint16_t index, uint32_t, uint32_t, const uint8_t** data, uint32_t* length)
    {
        auto it = byIndex.find(index);
        *data = it == byIndex.end() ? nullptr : it->second->data();
        *length = it == byIndex.end() ? 0 : uint32_t(it->second->size());
    }
};
std::map<uint16_t, const Bytes*> IndexedFiles::byIndex;

Bytes patterned(size_t n, uint8_t mul, uint8_t add)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * mul + add);
    return b;
}
} // namespace

TEST_F(ClientFixture, AResumeIsCheckedAgainstTheFileItResumes)
{
    // A file served in blocks, then another file (or another version of
    // it) resumed past the start of the last block: its seed is the CRC of
    // its own bytes, not of the file served before.
    const Bytes five = patterned(3000, 7, 3);
    const Bytes six = patterned(3000, 13, 1);
    const Bytes fiveAgain = patterned(3000, 5, 9);
    struct Case {
        const char* what;
        uint16_t index;
        const Bytes* resumed;
    };
    const Case cases[] = {
        { "another file", 6, &six },
        { "another version of the same file", 5, &fiveAgain },
    };
    transport();
    ANTFSClient_SetGetFileDataCallback(&IndexedFiles::get);
    size_t cursor = host.sent().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexedFiles::byIndex = { { 5, &five }, { 6, &six } };
        requestDownload(5, 0, true, 0, 1000);
        Bytes burst = nextBurst(&cursor);
        ASSERT_GE(burst.size(), 24u);
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.begin() + 24), downloadHeader(0, 1000, 0, 3000));
        EXPECT_EQ(events.next(), 211u);
        requestDownload(5, 1000, false, Crc16_Calc(five.data(), 1000), 1000);
        burst = nextBurst(&cursor);
        ASSERT_GE(burst.size(), 24u);
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.begin() + 24), downloadHeader(0, 1000, 1000, 3000));
        EXPECT_EQ(events.next(), 211u);

        IndexedFiles::byIndex[c.index] = c.resumed;
        const Bytes& file = *c.resumed;
        requestDownload(c.index, 2000, false, Crc16_Calc(file.data(), 2000), 1000);
        burst = nextBurst(&cursor);
        const uint16_t crc = Crc16_Calc(file.data(), file.size());
        const Bytes footer { 0, 0, 0, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8) };
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()),
            cat(cat(downloadHeader(0, 1000, 2000, 3000), Bytes(file.begin() + 2000, file.end())), footer));
        EXPECT_EQ(events.next(), 211u);
    }
    EXPECT_EQ(events.pending(), 0u);
}

// A download request comes while the client's answer to the host's
// authentication goes out: its first packet while the client still
// answers, its rest once the client is in transport. The transport layer
// never saw the request's start, so it takes nothing of it (not a request
// for whatever index it held, the directory's); the host's next whole
// request is served.
TEST_F(ClientFixture, ABurstBegunBeforeTheClientMovedToTransportIsNotReadThere)
{
    const Bytes directory = directoryImage();
    const Bytes five = patterned(304, 7, 3); // whole packets: no padding before the footer
    IndexedFiles::byIndex = { { 0, &directory }, { 5, &five } };
    ANTFSClient_SetGetFileDataCallback(&IndexedFiles::get);
    openBeacon();
    link();
    size_t cursor = host.sent().size();
    sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
    ASSERT_TRUE(host.sendAcknowledged(kPassThrough));
    Bytes answer;
    ASSERT_TRUE(host.nextBurst(&cursor, &answer, kWaitMs)); // on the air, its end held
    ASSERT_EQ(engine().getState(), ANTFS_CLIENT_AUTH_ANSWER);
    // The packets as the radio hands them on, straight to the engine, so
    // that each is read in the layer meant.
    const Bytes request { 0x44, 0x09, 5, 0, 0, 0, 0, 0, 0x00, 1, 0, 0, 0, 0, 0, 0 };
    auto packet = [&](size_t i, uint8_t channelByte) {
        Bytes m { 0x50, channelByte };
        m.insert(m.end(), request.begin() + long(8 * i), request.begin() + long(8 * i + 8));
        engine().onMessage(m.data(), uint16_t(m.size()));
    };
    packet(0, 0x00); // sequence 0
    sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    sim.deliverHeld();
    ASSERT_EQ(events.next(), 206u);
    ASSERT_EQ(engine().getState(), ANTFS_CLIENT_TRANSPORT);
    packet(1, 0xA0); // sequence 1, the last
    requestDownload(5, 0, true, 0);
    const Bytes burst = nextBurst(&cursor);
    ASSERT_GE(burst.size(), 8u);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(five));
    EXPECT_EQ(events.next(), 211u);
    EXPECT_EQ(events.pending(), 0u);
}

TEST_F(ClientFixture, RefusedCallsLeaveTheRunningClientAsItWas)
{
    // Each call refused while a host is linked, and again while an erase
    // waits for the application: the host's work goes on untouched.
    ANTFSClientConfig c = defaultConfig();
    c.beaconPeriodCode = 2;
    auto refuseAll = [&] {
        EXPECT_EQ(ANTFSClient_Open(ANT_CHANNELS), 0);
        EXPECT_EQ(ANTFSClient_Open(255), 0);
        EXPECT_EQ(ANTFSClient_Config(&c), 0);
        EXPECT_EQ(ANTFSClient_OpenBeacon(), 0);
        EXPECT_EQ(ANTFSClient_AcceptPair(1), 0);
    };
    openBeacon();
    link();
    refuseAll();
    EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 0);
    EXPECT_EQ(engine().getState(), ANTFS_CLIENT_AUTH);
    ASSERT_TRUE(host.sendAcknowledged(kPassThrough));
    ASSERT_EQ(events.next(), 206u);

    size_t cursor = host.sent().size();
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x05, 0x00 }));
    ASSERT_EQ(events.next(), 224u);
    refuseAll();
    EXPECT_EQ(engine().getState(), ANTFS_CLIENT_ERASE_WAIT);
    EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 1);
    Bytes burst = nextBurst(&cursor);
    // The beacon still shows the period code the client opened with.
    EXPECT_EQ(Bytes(burst.begin(), burst.end()),
        cat(beaconWithHost(3), Bytes { 0x44, 0x8B, 0x00, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(events.next(), 225u);
    EXPECT_EQ(events.pending(), 0u);
}

TEST_F(ClientFixture, BurstIntakeDiscardsWhatIsNotACommand)
{
    transport();
    size_t cursor = host.sent().size();
    // Not 0x44 first: the whole burst is ignored.
    ASSERT_TRUE(host.sendBurst({ 0x45, 0x09, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 }));
    // A download request in one packet lacks its second half.
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x09, 0, 0, 0, 0, 0, 0 }));
    // A failed reception from the host leaves the engine as it was.
    ASSERT_TRUE(host.injectEvent(4));
    // The next whole request is served.
    requestDownload(0, 0, true, 0);
    Bytes burst = nextBurst(&cursor);
    EXPECT_EQ(burst[10], 0);
    EXPECT_EQ(events.next(), 211u);
    EXPECT_EQ(events.pending(), 0u);
}

TEST_F(ClientFixture, LinkTimeOutOnAScaledClock)
{
    linkTimeout(2, 10);
    openBeacon();
    link();
    EXPECT_EQ(events.next(), 204u);
    // Back in the link layer: a host links again.
    link();
}

namespace {
std::mutex g_holdMutex;
std::condition_variable g_holdCv;
bool g_held = false;
bool g_release = false;
void holdingCallback(uint16_t, uint32_t, uint32_t, const uint8_t** data, uint32_t* length)
{
    std::unique_lock<std::mutex> lock(g_holdMutex);
    g_held = true;
    g_holdCv.notify_all();
    g_holdCv.wait(lock, [] { return g_release; });
    *data = Files::image.data();
    *length = uint32_t(Files::image.size());
}
} // namespace

TEST_F(ClientFixture, WithoutLinkTimeOutAnUnansweredDownloadIsRefusedNotReady)
{
    {
        // Held anew on every run of the test.
        std::lock_guard<std::mutex> lock(g_holdMutex);
        g_held = false;
        g_release = false;
    }
    linkTimeout(255, 100);
    transport();
    ANTFSClient_SetGetFileDataCallback(&holdingCallback);
    size_t cursor = host.sent().size();
    requestDownload(0, 0, true, 0);
    Bytes burst = nextBurst(&cursor);
    EXPECT_EQ(burst[10], 3);
    {
        std::lock_guard<std::mutex> lock(g_holdMutex);
        EXPECT_TRUE(g_held);
        g_release = true;
        g_holdCv.notify_all();
    }
    EXPECT_EQ(events.next(), 215u);
}

namespace {
// An application that keeps each file it is asked for until the test lets
// it answer, and notes what it was asked for.
struct SlowFiles {
    static std::mutex m;
    static std::condition_variable cv;
    static std::vector<uint16_t> asked;
    static bool hold;
    static size_t returned;
    static std::map<uint16_t, Bytes> files;
    static void get(uint16_t index, uint32_t, uint32_t, const uint8_t** data, uint32_t* length)
    {
        std::unique_lock<std::mutex> lock(m);
        asked.push_back(index);
        cv.notify_all();
        cv.wait(lock, [] { return !hold; });
        const Bytes& file = files[index];
        *data = file.data();
        *length = uint32_t(file.size());
        ++returned;
        cv.notify_all();
    }
    static void reset(bool holding)
    {
        std::lock_guard<std::mutex> lock(m);
        asked.clear();
        returned = 0;
        hold = holding;
    }
    static bool waitAsked(size_t count)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return asked.size() >= count; });
    }
    static bool waitReturned(size_t count)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return returned >= count; });
    }
    static void release()
    {
        std::lock_guard<std::mutex> lock(m);
        hold = false;
        cv.notify_all();
    }
    static std::vector<uint16_t> askedSoFar()
    {
        std::lock_guard<std::mutex> lock(m);
        return asked;
    }
};
std::mutex SlowFiles::m;
std::condition_variable SlowFiles::cv;
std::vector<uint16_t> SlowFiles::asked;
bool SlowFiles::hold = false;
size_t SlowFiles::returned = 0;
std::map<uint16_t, Bytes> SlowFiles::files;

// Lets a held application go when a test ends, failed or not, so the
// event thread it holds can be stopped.
struct ReleasedAtEnd {
    ~ReleasedAtEnd() { SlowFiles::release(); }
};

// Polls until ready or kWaitMs have passed; whether it became ready.
bool waitFor(const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the library has sent a message of this id after the first
// `from` messages.
bool sentAfter(AntFsHostPeer& host, size_t from, uint8_t id)
{
    return waitFor([&] {
        const std::vector<Bytes> sent = host.sent();
        for (size_t i = from; i < sent.size(); ++i)
            if (!sent[i].empty() && sent[i][0] == id)
                return true;
        return false;
    });
}

// The host asks the client to change frequency; the step runs with its
// radio answer held, and the application's answer to the request it was
// asked (SlowFiles, held) returns meanwhile.
void answerWhileAStepIsHeld(AntRadioSim& sim, AntFsHostPeer& host)
{
    const size_t before = host.sent().size();
    sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
    ASSERT_TRUE(host.sendAcknowledged(kLink));
    ASSERT_TRUE(sentAfter(host, before, 0x45)); // the step runs, its radio answer held
    SlowFiles::release();
    ASSERT_TRUE(SlowFiles::waitReturned(1));
}

// Waits until the client has taken the host's request for this file.
bool requestTaken(ANTFSClientEngine& engine, uint16_t index)
{
    return waitFor([&] {
        ANTFSRequestInfo info;
        return engine.getRequestInfo(&info) && info.fileIndex == index;
    });
}
} // namespace

TEST_F(ClientFixture, AHostThatAsksAgainWhileTheApplicationAnswersIsServedWhatItAskedLast)
{
    // The application holds its answer for the first file while the host
    // asks again: for the same file (one answer serves it), or for
    // another (the application is asked for that one, and it is served).
    // Busy: the answer comes while the client changes frequency for the
    // host, and waits for that to end.
    struct Case {
        const char* what;
        bool another;
        bool busy;
        int rounds;
    };
    const Case cases[] = {
        { "the same file", false, false, 2 },
        { "another file", true, false, 10 },
        { "the same file, answered while busy", false, true, 1 },
        { "another file, answered while busy", true, true, 1 },
    };
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    size_t cursor = host.sent().size();
    for (const Case& c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            const uint16_t first = uint16_t(5 + 2 * round), second = uint16_t(first + 1);
            SlowFiles::files[first] = patterned(40 + 8 * round, 3, uint8_t(round));
            SlowFiles::files[second] = patterned(64 + 8 * round, 7, uint8_t(round));
            SlowFiles::reset(true);
            requestDownload(first, 0, true, 0);
            ASSERT_TRUE(SlowFiles::waitAsked(1));
            requestDownload(first, 0, true, 0);
            if (c.another)
                requestDownload(second, 0, true, 0);
            // A Link on the same frequency after them: once the client sets
            // what it asks for, it has taken what came before.
            const size_t before = host.sent().size();
            if (c.busy)
                sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
            ASSERT_TRUE(host.sendAcknowledged(kLink));
            ASSERT_TRUE(sentAfter(host, before, c.busy ? 0x45 : 0x43));
            if (c.another) {
                ASSERT_TRUE(requestTaken(engine(), second));
            }
            SlowFiles::release();
            if (c.busy) {
                // The radio answers the frequency change once the
                // application has answered.
                ASSERT_TRUE(SlowFiles::waitReturned(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
                sim.deliverHeld();
            }

            const uint16_t served = c.another ? second : first;
            const Bytes& file = SlowFiles::files[served];
            const uint16_t crc = Crc16_Calc(file.data(), file.size());
            const Bytes footer { 0, 0, 0, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8) };
            const Bytes burst = nextBurst(&cursor);
            ASSERT_GE(burst.size(), 8u);
            EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()),
                cat(cat(downloadHeader(0, uint32_t(file.size()), 0, uint32_t(file.size())), file), footer));
            EXPECT_EQ(events.next(), 211u);
            const std::vector<uint16_t> asked
                = c.another ? std::vector<uint16_t> { first, second } : std::vector<uint16_t> { first };
            EXPECT_EQ(SlowFiles::askedSoFar(), asked);
            EXPECT_EQ(events.pending(), 0u);
        }
    }
}

TEST_F(ClientFixture, AnEraseAnswerIsTakenOnlyForTheEraseTheApplicationWasToldOf)
{
    transport();
    size_t cursor = host.sent().size();
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x05, 0x00 }));
    uintptr_t parameter = 0;
    ASSERT_EQ(events.next(&parameter), 224u);
    EXPECT_EQ(parameter, 5u);
    // The host asks to erase file 7 before the application answers for 5:
    // that answer would reach the host as 7's.
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x07, 0x00 }));
    ASSERT_TRUE(requestTaken(engine(), 7));
    EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 0);
    ASSERT_EQ(events.next(&parameter), 224u);
    EXPECT_EQ(parameter, 7u);
    EXPECT_EQ(ANTFSClient_SendEraseResponse(1), 1);
    const Bytes burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), (Bytes { 0x44, 0x8B, 0x01, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(events.next(), 226u);
    EXPECT_EQ(events.pending(), 0u);
    EXPECT_EQ(host.sent().size(), cursor); // no second erase answer
}

TEST_F(ClientFixture, AnApplicationThatDoesNotAnswerIsAnsweredForWithinTheLinkTimeOut)
{
    // However often the host pings meanwhile: its words do not put the
    // application's time off. The clock runs at its own pace: the host must
    // ask the erase before the link times out, and a scaled 200 ms is a
    // window a loaded machine's test thread can miss.
    linkTimeout(2, 1);
    transport();
    size_t cursor = host.sent().size();
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x05, 0x00 }));
    ASSERT_EQ(events.next(), 224u);
    uint32_t event = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while ((event = events.next(nullptr, 20)) == 0 && std::chrono::steady_clock::now() < deadline)
        ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x05, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(event, 226u);
    const Bytes burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), (Bytes { 0x44, 0x8B, 0x01, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 0);
}

namespace {
// The host's ping, and a Link that moves the link to another frequency.
const Bytes kPing { 0x44, 0x05, 0, 0, 0, 0, 0, 0 };
const Bytes kLinkTo30 { 0x44, 0x02, 30, 0x04, 0xDD, 0xCC, 0xBB, 0xAA };

} // namespace

TEST_F(ClientFixture, AnAnswerIsServedThoughTheHostPingsRightAfterIt)
{
    // The application holds its answer for one file while the host asks
    // for another, then answers that one while the host pings every
    // millisecond: a ping never takes the answer's place.
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    size_t cursor = host.sent().size();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const uint16_t first = uint16_t(5 + 2 * round), second = uint16_t(first + 1);
        SlowFiles::files[first] = patterned(40, 3, uint8_t(round));
        SlowFiles::files[second] = patterned(64, 7, uint8_t(round));
        SlowFiles::reset(true);
        requestDownload(first, 0, true, 0);
        ASSERT_TRUE(SlowFiles::waitAsked(1));
        requestDownload(second, 0, true, 0);
        ASSERT_TRUE(requestTaken(engine(), second));
        std::atomic<bool> pinging { true };
        std::thread pinger([&] {
            while (pinging) {
                host.sendAcknowledged(kPing);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        SlowFiles::release();
        Bytes burst;
        // Lost, the answer would be given for the application only at the
        // link time-out (60 s).
        const bool answered = host.nextBurst(&cursor, &burst, kWaitMs);
        pinging = false;
        pinger.join();
        ASSERT_TRUE(answered) << "no answer";
        ASSERT_GE(burst.size(), 8u);
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(SlowFiles::files[second]));
        EXPECT_EQ(events.next(), 211u);
        EXPECT_EQ(SlowFiles::askedSoFar(), (std::vector<uint16_t> { first, second }));
    }
}

TEST_F(ClientFixture, AHostWordThatComesWhileAStepRunsIsServedAfterIt)
{
    // While the client changes frequency for the host (its radio commands
    // held), the application's answer for file 5 is refused (the host asked
    // for 6 since), so 6 is to be told once the change ends; and the host
    // moves the link again. Both are served: the application is asked for
    // 6, and 6 goes out on the second frequency.
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    SlowFiles::files[5] = patterned(40, 3, 1);
    SlowFiles::files[6] = patterned(64, 7, 2);
    SlowFiles::reset(true);
    size_t cursor = host.sent().size();
    requestDownload(5, 0, true, 0);
    ASSERT_TRUE(SlowFiles::waitAsked(1));
    requestDownload(6, 0, true, 0);
    ASSERT_TRUE(requestTaken(engine(), 6));
    ASSERT_NO_FATAL_FAILURE(answerWhileAStepIsHeld(sim, host));
    ASSERT_TRUE(host.sendAcknowledged(kLinkTo30));
    ASSERT_TRUE(waitFor([&] { return engine().wordsWaitingForTests() == 1; }))
        << "the host's word did not wait for the step";
    sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    sim.deliverHeld();

    const Bytes burst = nextBurst(&cursor);
    ASSERT_GE(burst.size(), 8u);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(SlowFiles::files[6]));
    EXPECT_EQ(events.next(), 211u);
    EXPECT_EQ(SlowFiles::askedSoFar(), (std::vector<uint16_t> { 5, 6 }));
    sim.withModel([](AntRadioModel& m) { EXPECT_EQ(m.channel(0).rf, 30); });
}

TEST_F(ClientFixture, AnAnswerTakenBeforeTheHostAskedAgainIsNotSentForTheNewRequest)
{
    // The application's answer is taken while the client changes frequency
    // for the host (its radio commands held); before the change ends, the
    // host asks for something else. The answer would reach the host as the
    // new request's: it is not sent, and the application is asked again,
    // whatever the new request's kind.
    struct Case {
        const char* what;
        bool download;
        bool nextDownload; // the host's new request
        uint32_t failed; // the event of the answer not sent
    };
    const Case cases[] = {
        { "download", true, true, 216 },
        { "erase", false, false, 227 },
        { "download, then an erase", true, false, 216 },
        { "erase, then a download", false, true, 227 },
    };
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    SlowFiles::files[5] = patterned(40, 3, 1);
    SlowFiles::files[6] = patterned(64, 7, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t cursor = host.sent().size();
        SlowFiles::reset(c.download); // a download asked after the erase is answered at once
        if (c.download) {
            requestDownload(5, 0, true, 0);
            ASSERT_TRUE(SlowFiles::waitAsked(1));
        } else {
            ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x05, 0x00 }));
            uintptr_t parameter = 0;
            ASSERT_EQ(events.next(&parameter), 224u);
            ASSERT_EQ(parameter, 5u);
        }
        const size_t before = host.sent().size();
        sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
        ASSERT_TRUE(host.sendAcknowledged(kLink));
        ASSERT_TRUE(sentAfter(host, before, 0x45));
        if (c.download) {
            SlowFiles::release();
            ASSERT_TRUE(SlowFiles::waitReturned(1));
        } else {
            ASSERT_EQ(ANTFSClient_SendEraseResponse(0), 1);
        }
        ASSERT_TRUE(waitFor([&] { return engine().wordsWaitingForTests() == 1; })); // the answer waits
        if (c.nextDownload)
            requestDownload(6, 0, true, 0);
        else
            ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x07, 0x00 }));
        ASSERT_TRUE(requestTaken(engine(), c.nextDownload ? 6 : 7));
        sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
        sim.deliverHeld();

        EXPECT_EQ(events.next(), c.failed);
        Bytes burst;
        if (c.nextDownload) {
            burst = nextBurst(&cursor);
            ASSERT_GE(burst.size(), 8u);
            EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(SlowFiles::files[6]))
                << "not 6's bytes";
            EXPECT_EQ(events.next(), 211u);
            EXPECT_EQ(
                SlowFiles::askedSoFar(), (c.download ? std::vector<uint16_t> { 5, 6 } : std::vector<uint16_t> { 6 }));
        } else {
            uintptr_t parameter = 0;
            ASSERT_EQ(events.next(&parameter), 224u);
            EXPECT_EQ(parameter, 7u);
            ASSERT_EQ(ANTFSClient_SendEraseResponse(1), 1);
            burst = nextBurst(&cursor);
            ASSERT_GE(burst.size(), 8u);
            EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), (Bytes { 0x44, 0x8B, 0x01, 0, 0, 0, 0, 0 }));
            EXPECT_EQ(events.next(), 226u);
        }
        EXPECT_EQ(events.pending(), 0u);
    }
}

TEST_F(ClientFixture, AnEraseReplacedBeforeTheApplicationReadsItIsAnsweredAsTheOneItIsToldOf)
{
    // The event thread is held on the event before the erase request while
    // the host asks to erase 5 and then 7: the application is told of 7,
    // and its answer is taken for 7.
    transport();
    size_t cursor = host.sent().size();
    events.hold(211);
    requestDownload(0, 0, true, 0);
    ASSERT_EQ(events.next(), 211u); // held in its callback from here
    nextBurst(&cursor);
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x05, 0x00 }));
    ASSERT_TRUE(waitFor([&] { return engine().getState() == ANTFS_CLIENT_ERASE_WAIT; }));
    ASSERT_TRUE(host.sendAcknowledged({ 0x44, 0x0B, 0x07, 0x00 }));
    ASSERT_TRUE(requestTaken(engine(), 7));
    events.release();
    uintptr_t parameter = 0;
    ASSERT_EQ(events.next(&parameter), 224u);
    EXPECT_EQ(parameter, 7u);
    EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 1);
    const Bytes burst = nextBurst(&cursor);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), (Bytes { 0x44, 0x8B, 0x00, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(events.next(), 225u);
    EXPECT_EQ(events.pending(), 0u);
}

namespace {
// The host's requests as the tests send them.
const Bytes kUpload5 { 0x44, 0x0A, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0 };
Bytes eraseOf(uint16_t index)
{
    return { 0x44, 0x0B, uint8_t(index), uint8_t(index >> 8) };
}

// Waits until the client has taken every message the host put on the air
// so far: the radio's "broadcast sent" event, queued after them, has the
// client send its beacon, and the client takes messages in their order.
bool allTaken(AntFsHostPeer& host)
{
    const size_t before = host.sent().size();
    return host.injectEvent(3) && sentAfter(host, before, 0x4E);
}
} // namespace

TEST_F(ClientFixture, ARequestTheHostMakesWhileTheClientSendsItsLastAnswerIsToldAfterIt)
{
    // The host has the whole answer to its last request and asks anew while
    // the client still waits for its radio to end that answer (the end is
    // held): the new request is the next one, told to the application once
    // the answer ends, never the replacement of the one answered.
    enum Kind { Download, Erase, Upload };
    struct Case {
        const char* what;
        Kind answered;
        Kind next;
    };
    const Case cases[] = {
        { "a download, then another file", Download, Download },
        { "a download, then an erase", Download, Erase },
        { "an erase, then another", Erase, Erase },
        { "an erase, then a download", Erase, Download },
        { "a refused upload, then a download", Upload, Download },
    };
    transport();
    const Bytes five = patterned(40, 3, 1), six = patterned(64, 7, 2);
    IndexedFiles::byIndex = { { 5, &five }, { 6, &six } };
    ANTFSClient_SetGetFileDataCallback(&IndexedFiles::get);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t cursor = host.sent().size();
        uintptr_t parameter = 0;
        Bytes burst;
        // The first request, its answer's end held by the radio.
        if (c.answered == Erase) {
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(5)));
            ASSERT_EQ(events.next(&parameter), 224u);
            ASSERT_EQ(parameter, 5u);
            sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
            ASSERT_EQ(ANTFSClient_SendEraseResponse(0), 1);
        } else {
            sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
            if (c.answered == Download) {
                ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, true, 0));
            } else {
                ASSERT_TRUE(host.sendBurst(kUpload5));
            }
        }
        burst = nextBurst(&cursor);
        ASSERT_GE(burst.size(), 11u);
        EXPECT_EQ(burst[9], c.answered == Download ? 0x89 : c.answered == Erase ? 0x8B : 0x8A);
        // The host has it and asks anew.
        if (c.next == Download) {
            ASSERT_NO_FATAL_FAILURE(requestDownload(6, 0, true, 0));
        } else {
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(7)));
        }
        ASSERT_TRUE(allTaken(host));
        sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
        sim.deliverHeld();
        EXPECT_EQ(events.next(), c.answered == Download ? 211u : c.answered == Erase ? 225u : 219u);

        // The new request is told, and its answer served.
        ASSERT_NO_FATAL_FAILURE(servedNext(c.next == Download, six, 7, 1, &cursor));
        EXPECT_EQ(events.pending(), 0u);
        EXPECT_EQ(engine().getState(), ANTFS_CLIENT_TRANSPORT);
    }
}

TEST_F(ClientFixture, ARequestOfAnotherKindWhileTheApplicationAnswersIsToldOrAnsweredOnceItHas)
{
    // The host gives up on the request the application answers and asks
    // for something of another kind. The application answers late (its
    // answer is refused then), or reads its request only after the host
    // asked anew (it is not asked at all then): either way the new request
    // is told and answered, or, an upload, refused. The download asked
    // first and the erase of the same file name alike what they ask for.
    enum Kind { Download, Erase, Upload };
    struct Case {
        const char* what;
        Kind first;
        Kind next;
        bool readsLate;
    };
    const Case cases[] = {
        { "a download answered late, then an erase", Download, Erase, false },
        { "a download answered late, then an upload", Download, Upload, false },
        { "an erase answered late, then a download", Erase, Download, false },
        { "an erase answered late, then an upload", Erase, Upload, false },
        { "a download read late, then an erase", Download, Erase, true },
        { "an erase read late, then a download", Erase, Download, true },
    };
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    SlowFiles::files[5] = patterned(40, 3, 1);
    SlowFiles::files[6] = patterned(64, 7, 2);
    const ReleasedAtEnd released;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uintptr_t parameter = 0;
        if (c.readsLate) {
            // The event thread is held on the answered erase of 9 until the
            // host has asked anew.
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(9)));
            ASSERT_EQ(events.next(), 224u);
            events.hold(225);
            ASSERT_EQ(ANTFSClient_SendEraseResponse(0), 1);
            ASSERT_EQ(events.next(), 225u);
        }
        size_t cursor = host.sent().size();
        SlowFiles::reset(c.first == Download);
        if (c.first == Download) {
            ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, false, 0));
        } else {
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(5)));
        }
        const uint8_t waiting = c.first == Download ? ANTFS_CLIENT_DOWNLOAD_WAIT : ANTFS_CLIENT_ERASE_WAIT;
        if (c.readsLate) {
            ASSERT_TRUE(waitFor([&] { return engine().getState() == waiting; }));
        } else if (c.first == Download) {
            ASSERT_TRUE(SlowFiles::waitAsked(1));
        } else {
            ASSERT_EQ(events.next(&parameter), 224u);
            ASSERT_EQ(parameter, 5u);
        }

        if (c.next == Download) {
            ASSERT_NO_FATAL_FAILURE(requestDownload(6, 0, true, 0));
        } else if (c.next == Erase) {
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(5)));
        } else {
            ASSERT_TRUE(host.sendBurst(kUpload5));
        }
        ASSERT_TRUE(allTaken(host));
        if (c.readsLate) {
            events.release();
        } else if (c.first == Download) {
            SlowFiles::release();
            ASSERT_TRUE(SlowFiles::waitReturned(1));
        } else {
            EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 0) << "the erase of 5 was answered for the new request";
        }

        if (c.next == Download) {
            ASSERT_NO_FATAL_FAILURE(servedNext(true, SlowFiles::files[6], 0, 0, &cursor));
            EXPECT_EQ(SlowFiles::askedSoFar(), (std::vector<uint16_t> { 6 }));
        } else if (c.next == Erase) {
            ASSERT_NO_FATAL_FAILURE(servedNext(false, {}, 5, 0, &cursor));
            EXPECT_EQ(SlowFiles::askedSoFar(), (c.readsLate ? std::vector<uint16_t> {} : std::vector<uint16_t> { 5 }));
        } else {
            const Bytes burst = nextBurst(&cursor);
            ASSERT_GE(burst.size(), 11u) << "the upload was not answered";
            EXPECT_EQ(Bytes(burst.begin() + 8, burst.begin() + 11), (Bytes { 0x44, 0x8A, 4 }));
            EXPECT_EQ(events.next(), 219u);
        }
        EXPECT_EQ(events.pending(), 0u);
        EXPECT_EQ(engine().getState(), ANTFS_CLIENT_TRANSPORT);
    }
}

TEST_F(ClientFixture, AnApplicationThatDoesNotAnswerIsAnsweredForTheRequestOfAnotherKindThatReplacedItsOwn)
{
    // Without a link time-out the application's answer is given for it on
    // a bound (here scaled down): for what the host asks by then, a request
    // of another kind than the one the application was asked.
    struct Case {
        const char* what;
        bool download; // the application is asked for a download, the host then erases
        Bytes answer; // the start of what the client answers
        uint32_t event;
    };
    const Case cases[] = {
        { "a download, then an erase", true, { 0x44, 0x8B, 0x01 }, 226 },
        { "an erase, then a download", false, { 0x44, 0x89, 0x03 }, 215 },
    };
    linkTimeout(255, 100);
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    SlowFiles::files[5] = patterned(40, 3, 1);
    SlowFiles::files[6] = patterned(64, 7, 2);
    const ReleasedAtEnd released;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t cursor = host.sent().size();
        SlowFiles::reset(true);
        if (c.download) {
            ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, true, 0));
            ASSERT_TRUE(SlowFiles::waitAsked(1));
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(7)));
        } else {
            ASSERT_TRUE(host.sendAcknowledged(eraseOf(5)));
            ASSERT_EQ(events.next(), 224u);
            ASSERT_NO_FATAL_FAILURE(requestDownload(6, 0, true, 0));
        }
        const Bytes burst = nextBurst(&cursor);
        ASSERT_GE(burst.size(), 11u);
        EXPECT_EQ(Bytes(burst.begin() + 8, burst.begin() + 11), c.answer);
        SlowFiles::release();
        EXPECT_EQ(events.next(), c.event);
        EXPECT_EQ(ANTFSClient_SendEraseResponse(0), 0);
        EXPECT_EQ(events.pending(), 0u);
        EXPECT_EQ(engine().getState(), ANTFS_CLIENT_TRANSPORT);
    }
}

TEST_F(ClientFixture, AHostThatAsksAgainForABlockThatFailedIsServedThoughItPingsAfterwards)
{
    // The radio fails the block (its end held); the host asks for it again
    // and then pings before the client learns of the failure. The ping is
    // no request: the block is served again.
    transport();
    const Bytes five = patterned(40, 3, 1);
    IndexedFiles::byIndex = { { 5, &five } };
    ANTFSClient_SetGetFileDataCallback(&IndexedFiles::get);
    size_t cursor = host.sent().size();
    sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Failed); });
    sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
    ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, true, 0));
    Bytes burst = nextBurst(&cursor);
    ASSERT_GE(burst.size(), 8u);
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(five));
    ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, true, 0));
    ASSERT_TRUE(host.sendAcknowledged(kPing));
    ASSERT_TRUE(allTaken(host));
    sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Completed); });
    sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    sim.deliverHeld();

    burst = nextBurst(&cursor);
    ASSERT_GE(burst.size(), 8u) << "the host's request was not answered";
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(five));
    EXPECT_EQ(events.next(), 211u);
    EXPECT_EQ(events.pending(), 0u);
}

namespace {
// Holds the engine thread as the first download block is about to be made
// out, until the test lets it go.
struct BlockStart {
    std::mutex m;
    std::condition_variable cv;
    bool arrived = false;
    bool go = false;
    static void hook(void* context)
    {
        auto* self = static_cast<BlockStart*>(context);
        std::unique_lock<std::mutex> lock(self->m);
        if (self->arrived)
            return;
        self->arrived = true;
        self->cv.notify_all();
        self->cv.wait(lock, [&] { return self->go; });
    }
    bool waitArrived()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return arrived; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
        cv.notify_all();
    }
    BlockStart() { ANTFSClientEngine::setBlockStartHookForTests(&BlockStart::hook, this); }
    ~BlockStart()
    {
        letGo();
        ANTFSClientEngine::setBlockStartHookForTests(nullptr, nullptr);
    }
};
} // namespace

TEST_F(ClientFixture, APingThatComesAsABlockStartsIsNotTakenForAskingAgain)
{
    // The client has its block to send when the host's ping arrives: only
    // a request of the host holds a block back, so the block goes out.
    transport();
    const Bytes five = patterned(40, 3, 1);
    IndexedFiles::byIndex = { { 5, &five } };
    ANTFSClient_SetGetFileDataCallback(&IndexedFiles::get);
    size_t cursor = host.sent().size();
    BlockStart start;
    ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, true, 0));
    ASSERT_TRUE(start.waitArrived());
    ASSERT_TRUE(host.sendAcknowledged(kPing));
    ASSERT_TRUE(allTaken(host));
    start.letGo();

    const Bytes burst = nextBurst(&cursor);
    ASSERT_GE(burst.size(), 8u) << "the block did not go out";
    EXPECT_EQ(Bytes(burst.begin() + 8, burst.end()), wholeFileAnswer(five));
    EXPECT_EQ(events.next(), 211u);
    EXPECT_EQ(events.pending(), 0u);
}

TEST_F(ClientFixture, AnAnswerThatWaitedWhenTheRadioResetsIsNotServedAfterIt)
{
    // The application's answer waits behind a frequency change whose radio
    // commands are held, and the radio resets: the link is over, so the
    // answer goes with it. Served after the reset, it would put a download
    // answer on the air of no link and leave the client in the transport
    // layer, where OpenBeacon is refused.
    transport();
    ANTFSClient_SetGetFileDataCallback(&SlowFiles::get);
    SlowFiles::files[5] = patterned(40, 3, 1);
    SlowFiles::reset(true);
    ASSERT_NO_FATAL_FAILURE(requestDownload(5, 0, true, 0));
    ASSERT_TRUE(SlowFiles::waitAsked(1));
    ASSERT_NO_FATAL_FAILURE(answerWhileAStepIsHeld(sim, host));
    ASSERT_TRUE(waitFor([&] { return engine().wordsWaitingForTests() == 1; })); // the answer waits
    const size_t atReset = host.sent().size();
    engine().onManagerEvent(ANT_MANAGER_EVENT_RESET, 0);
    sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    sim.deliverHeld();

    // Idle with nothing pending once the reset is through: OpenBeacon is
    // taken, and opens the beacon though the step left the channel open.
    ASSERT_TRUE(waitFor([] { return ANTFSClient_OpenBeacon() == 1; })) << "state " << int(engine().getState());
    const std::vector<Bytes> sent = host.sent();
    for (size_t i = atReset; i < sent.size(); ++i)
        EXPECT_NE(sent[i][0], 0x50) << "a burst went out after the reset";
    EXPECT_TRUE(waitFor([&] { return engine().getState() == ANTFS_CLIENT_LINK; }))
        << "the beacon did not open on the channel the reset left open (state " << int(engine().getState()) << ")";
}

TEST_F(ClientFixture, AFailedRadioCommandIsReported)
{
    // Without this the client fell idle without a word.
    sim.withModel([](AntRadioModel& m) { m.setResponseCode(0x42, AntRadioModel::CODE_WRONG_STATE, 1); });
    ASSERT_EQ(ANTFSClient_Open(0), 1);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        if (round > 0)
            sim.withModel([](AntRadioModel& m) { m.setResponseCode(0x42, AntRadioModel::CODE_WRONG_STATE, 1); });
        ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
        // Asked again all along: refused while the failure is served (the
        // engine resets twice), taken once idle again, and then served.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        int r = 0;
        while ((r = ANTFSClient_OpenBeacon()) != 1 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(r, 1);
        EXPECT_EQ(events.next(), 228u);
        ASSERT_EQ(events.next(), 201u);
        ASSERT_EQ(ANTFSClient_CloseBeacon(), 1);
        ASSERT_EQ(events.next(), 229u);
    }
}

TEST_F(ClientFixture, CloseLeavesOtherChannelsSendingAndASecondInitChangesNothing)
{
    openBeacon();
    EXPECT_EQ(ANTFSClient_InitEx(&events, &Events::callback), 1);
    EXPECT_EQ(ANTFSClient_Init(nullptr), 1);
    link(); // the running client still reports
    ASSERT_EQ(ANTFSClient_Close(), 1);

    ANTFramer* framer = ANTLIB_Manager()->framer();
    ASSERT_EQ(ANTCommand_AssignChannel(framer, 1, 0x10, 0, 1000), 1);
    ASSERT_EQ(ANTCommand_OpenChannel(framer, 1, 1000), 1);
    const uint8_t payload[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    EXPECT_EQ(ANTCommand_SendAcknowledgedData(framer, 1, payload, 1000), ANT_RESULT_OK);
    // A burst reads the cancel word after every packet.
    EXPECT_EQ(ANTCommand_SendBurst(framer, 1, payload, sizeof payload, 1000), ANT_RESULT_OK);
}

TEST_F(ClientFixture, AMoveLetsGoOfTheChannelLeftThoughItsCloseEndsLate)
{
    // The radio ends each close only once it has answered the next message
    // on the channel, so the unassign asked right after it is refused: the
    // channel the client leaves is let go all the same, and the client
    // beacons again when it moves back there.
    openBeacon();
    sim.withModel([](AntRadioModel& m) { m.endClosesLate(-1); });
    for (uint8_t channel : { 1, 0 }) {
        SCOPED_TRACE(int(channel));
        ASSERT_EQ(ANTFSClient_Open(channel), 1);
        sim.withModel([&](AntRadioModel& m) {
            EXPECT_EQ(m.channel(channel == 0 ? 1 : 0).state, 0) << "the channel left is not unassigned";
        });
        ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
        EXPECT_EQ(events.next(), 201u);
    }
    sim.withModel([](AntRadioModel& m) { m.endClosesLate(0); });
}

TEST_F(ClientFixture, LibraryDeinitWithTheClientOpen)
{
    openBeacon();
    link();
    ANTLIB_Deinit();
    EXPECT_EQ(ANTFSClient_Open(0), 0);
    EXPECT_EQ(ANTFSClient_Close(), 0);
}

TEST(ClientLifecycle, InitAndDeinitPairsAndNoLibrary)
{
    kivo::test::TempDeviceRoot root;
    Events events;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(ANTFSClient_InitEx(&events, &Events::callback), 1);
        ANTFSClient_DeinitEx();
    }
    ASSERT_EQ(ANTFSClient_Init(nullptr), 1);
    EXPECT_EQ(ANTFSClient_Open(0), 0);
    EXPECT_EQ(ANTFSClient_Close(), 0);
    EXPECT_EQ(ANTFSClient_OpenBeacon(), 0);
    ANTFSClient_Deinit();
    EXPECT_EQ(ANTFSClient_Config(nullptr), 0);
    EXPECT_EQ(ANTFSClient_OpenBeacon(), 0);
}

TEST(ClientLifecycle, ADeinitWakesTheEventThreadItStops)
{
    // Were the event thread left to end its wait for a response on its own,
    // each Deinit here would take nearly that wait. Ten of them in a row
    // are held to half of what they would then take: a woken thread ends in
    // milliseconds, far within that however loaded the machine.
    constexpr uint32_t kWaitMs = ANTFSExports<ANTFSClientApi>::kEventWaitMs;
    constexpr uint32_t kSettleMs = 100;
    constexpr int kRounds = 10;
    kivo::test::TempDeviceRoot root;
    Events events;
    std::chrono::steady_clock::duration spent {};
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(ANTFSClient_InitEx(&events, &Events::callback), 1);
        // The event thread starts its wait meanwhile; one that has not yet
        // finds itself stopped and never waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        const auto start = std::chrono::steady_clock::now();
        ANTFSClient_DeinitEx();
        spent += std::chrono::steady_clock::now() - start;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
    EXPECT_LT(ms, kRounds * (kWaitMs - kSettleMs) / 2) << "Deinits sat out the event thread's wait";
}
