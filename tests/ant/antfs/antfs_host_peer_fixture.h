// The host of the exports on channel 0 of the simulated radio against the
// scripted ANT-FS client on its air, for tests that drive the host through
// its exports and read what the client took.
#pragma once

#include "ant/antfs/antfs_host_api.h"
#include "ant/antfs/antfs_host_engine.h"
#include "ant/core/ant_library.h"
#include "ant/core/checksums.h"
#include "ant/senvoy_antfs.h"

#include "platform/paths.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/antfs_peers.h"
#include "tests/ant/antfs/antfs_round_trip.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kivo::test {

struct AntfsHostAgainstPeer : ::testing::Test {
    using Bytes = std::vector<uint8_t>;
    static constexpr uint32_t kWaitMs = 20000;

    TempDeviceRoot root;
    sim::AntRadioSim sim;
    AntfsEvents host;
    sim::AntFsClientPeer peer { sim, 0, &senvoy::Crc16_Update };

    void SetUp() override
    {
        ce::ensureDirectory("\\SystemDrive");
        sim.install();
        sim.setAnswerMode(sim::AntRadioSim::AnswerMode::Immediate);
        ASSERT_EQ(ANTLIB_Init(), 1);
        uint32_t event = 0;
        ASSERT_TRUE(senvoy::ANTLIB_Manager()->waitEvent(kWaitMs, &event));
        senvoy::ANTFSHostEngine::setShuffleSeedForTests(7);
        ASSERT_EQ(ANTFSHost_InitEx(&host, &AntfsEvents::callback), 1);
        ASSERT_EQ(ANTFSHost_Open(0), 1);
        ASSERT_EQ(ANTFSHost_SetSaveFilePath("\\SystemDrive\\", 13), 1); // the library keeps it between hosts
        peer.clear();
    }
    void TearDown() override
    {
        ANTFSHost_Close();
        ANTFSHost_DeinitEx();
        peer.stop();
        ANTLIB_Deinit();
        senvoy::ANTFSHostEngine::setTimeScaleForTests(1);
        senvoy::ANTFSHostEngine::setShuffleSeedForTests(0);
        senvoy::ANTFSHostEngine::setCopiesNotedLateForTests(0);
    }
    // The commands of one kind the client took, in order.
    std::vector<Bytes> commands(uint8_t kind)
    {
        std::vector<Bytes> out;
        peer.script([&](sim::AntFsClientScript& s) {
            for (const Bytes& c : s.commands)
                if (c[1] == kind)
                    out.push_back(c);
        });
        return out;
    }
    // Waits until the client has taken count commands of this kind in all.
    bool took(uint8_t kind, size_t count)
    {
        return peer.waitScript(
            [&](const sim::AntFsClientScript& s) {
                return size_t(std::count_if(s.commands.begin(), s.commands.end(),
                           [&](const Bytes& c) { return c[1] == kind; }))
                    >= count;
            },
            kWaitMs);
    }
    // Waits until the client has sent count more beacons.
    bool beaconsPass(uint32_t count)
    {
        uint32_t beacons = 0;
        peer.script([&](sim::AntFsClientScript& s) { beacons = s.beacons; });
        return peer.waitScript([&](const sim::AntFsClientScript& s) { return s.beacons >= beacons + count; }, kWaitMs);
    }
    // The client found (event 115), beaconing every beaconMs, and then let
    // in by pass-through (109).
    void found(uint32_t beaconMs = 20)
    {
        peer.start(beaconMs);
        ASSERT_EQ(ANTFSHost_Search(), 1);
        ASSERT_EQ(host.next(), 115u);
    }
    void linked(uint32_t beaconMs = 20)
    {
        ASSERT_NO_FATAL_FAILURE(found(beaconMs));
        ASSERT_EQ(ANTFSHost_PassThru(), 1);
        ASSERT_EQ(host.next(), 109u);
    }
    // The link ends (114) and the client stops, its log cleared, for the
    // next row of a table.
    void letGo()
    {
        ASSERT_EQ(ANTFSHost_Disconnect(), 1);
        ASSERT_EQ(host.next(), 114u);
        peer.stop();
        peer.clear();
    }
    // The authentication the next link asks with the passkey kept.
    void passkeyOnNextLink(Bytes* sent)
    {
        ASSERT_EQ(ANTFSHost_Disconnect(), 1);
        ASSERT_EQ(host.next(), 114u);
        ASSERT_EQ(ANTFSHost_Search(), 1);
        ASSERT_EQ(host.next(), 115u);
        ASSERT_EQ(ANTFSHost_Passkey(), 1);
        ASSERT_EQ(host.next(), 109u);
        *sent = commands(0x04).back();
    }
    // The file a download saved under its index.
    Bytes saved(uint32_t index)
    {
        std::ifstream in(ce::resolvePath("\\SystemDrive\\" + std::to_string(index) + ".dat"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Removes it.
    void forget(uint32_t index)
    {
        std::filesystem::remove(ce::resolvePath("\\SystemDrive\\" + std::to_string(index) + ".dat"));
    }
    // A download through the exports reaches the client and is saved.
    void downloads(uint16_t index, const Bytes& file)
    {
        forget(index);
        ASSERT_EQ(ANTFSHost_Download(index, 0, 0), 1);
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, index);
        EXPECT_EQ(saved(index), file);
    }
};

// As above, the client serving file 5 (1000 bytes) and file 6 (1500
// bytes).
struct AntfsHostAgainstPeerWithFiles : AntfsHostAgainstPeer {
    const Bytes file5 = antfsClientFileOf(5, 1000);
    const Bytes file6 = antfsClientFileOf(6, 1500);

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AntfsHostAgainstPeer::SetUp());
        peer.script([&](sim::AntFsClientScript& s) {
            s.files[5] = file5;
            s.files[6] = file6;
        });
    }
};

// The state of the exports' host engine (0 without one).
inline uint8_t antfsHostState()
{
    senvoy::ANTFSHostEngine* engine = senvoy::ANTFSHost_CurrentEngine();
    return engine ? engine->getState() : 0;
}

// A client's directory listing each of these files (index, size).
inline std::vector<uint8_t> antfsDirectoryListing(const std::vector<std::pair<uint16_t, uint32_t>>& listed)
{
    uint32_t size = 0;
    void* image = ANTFSDir_NewDirectory(uint16_t(listed.size()), 0, 0, &size);
    uint16_t place = 1;
    for (const auto& [index, length] : listed) {
        uint8_t entry[16] = { uint8_t(index), uint8_t(index >> 8), 0x80, 4 };
        for (int i = 0; i < 4; ++i)
            entry[8 + i] = uint8_t(length >> (8 * i));
        EXPECT_EQ(ANTFSDir_SetFileEntry(image, uint16_t(listed.size()), place++, entry), 1);
    }
    const std::vector<uint8_t> directory(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
    ANTFSDir_DeleteDirectory(image);
    return directory;
}

// Polls until ready or kWaitMs have passed; whether it became ready.
inline bool waitUntil(const std::function<bool()>& ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AntfsHostAgainstPeer::kWaitMs);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace kivo::test
