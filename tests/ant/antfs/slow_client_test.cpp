// The ANT-FS host against a scripted client slow to take what it is asked:
// it may be asked a request again and answers every copy it took, and its
// answers carry nothing of what they answer. No answer is taken for
// another request than its own.
#include "ant/antfs/antfs_host_api.h"
#include "ant/antfs/antfs_host_engine.h"
#include "ant/senvoy_antfs.h"

#include "sim/ant_radio/ant_radio_model.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/antfs_peers.h"
#include "tests/ant/antfs/antfs_cancel_loop.h"
#include "tests/ant/antfs/antfs_host_peer_fixture.h"
#include "tests/ant/antfs/antfs_round_trip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace senvoy;
using kivo::sim::AntFsClientScript;
using kivo::sim::AntRadioModel;
using kivo::test::waitUntil;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kWaitMs = kivo::test::AntfsHostAgainstPeer::kWaitMs;

// The beacons in a row showing a client idle in transport after which the
// host takes a request for dropped and asks it again.
constexpr uint32_t kHostCount = 8;

Bytes fileOf(uint16_t index, size_t size)
{
    return kivo::test::antfsClientFileOf(index, size);
}

// The host on channel 0 against the scripted client, which has files 5
// and 6.
struct SlowClient : kivo::test::AntfsHostAgainstPeer {
    const Bytes file5 = fileOf(5, 1000);
    const Bytes file6 = fileOf(6, 1500);

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(AntfsHostAgainstPeer::SetUp());
        peer.script([&](AntFsClientScript& s) {
            s.files[5] = file5;
            s.files[6] = file6;
        });
    }
};

uint8_t hostState()
{
    ANTFSHostEngine* engine = ANTFSHost_CurrentEngine();
    return engine ? engine->getState() : 0;
}

} // namespace

// As above against a client slow to take what the host sends: the request
// went out and the radio reported it done, yet the client's beacons still
// show what they showed before it took the request for a while: busy, as
// while it sent its last answer, then not busy. They say nothing of the
// request: the host waits for its answer, which then comes. A client
// slower than the host's count and idle right after each answer may be
// asked a request again, taken before or after its cancel: it answers
// every copy, and no answer is taken for another request than its own.
TEST_F(SlowClient, DownloadsCancelledWhileTheClientIsSlowToTakeThemLeaveNoFileWithAnothersBytes)
{
    struct Row {
        uint32_t take;
        uint32_t busyAfterAnswers;
        int downloads;
    };
    const Row rows[] = { { 3, 1, 100 }, { kHostCount + 1, 0, 40 } };
    kivo::test::AntfsHostGiveUps givenUp;
    for (const Row& row : rows) {
        SCOPED_TRACE("each request taken after " + std::to_string(row.take) + " beacons, busy for "
            + std::to_string(row.busyAfterAnswers) + " after each answer");
        kivo::test::AntfsCancelLoop loop;
        for (uint16_t index = 11; index <= 14; ++index)
            loop.files[index] = fileOf(index, 300 + 200 * (index - 11));
        loop.downloads = row.downloads;
        loop.saved = [&](uint32_t index) { return saved(index); };
        loop.forget = [&](uint32_t index) { forget(index); };
        peer.script([&](AntFsClientScript& s) { s.files.insert(loop.files.begin(), loop.files.end()); });
        ASSERT_NO_FATAL_FAILURE(linked());
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            s.busyAfterAnswers = row.busyAfterAnswers;
        });
        ASSERT_NO_FATAL_FAILURE(loop.run(host));
        EXPECT_EQ(loop.wrong, 0);
        // (The pings of an idle link, taken as slowly, would keep it busy.)
        peer.script([](AntFsClientScript& s) {
            s.takeAfterBeacons = 0;
            s.busyAfterAnswers = 0;
        });
        ASSERT_EQ(ANTFSHost_Disconnect(), 1);
        ASSERT_EQ(host.next(), 114u);
        peer.stop();
        peer.clear();
    }
    EXPECT_EQ(givenUp.count, 0);
}

// A client slow to take what it is asked: for takeAfterBeacons of its
// beacons after a request came, they still show it idle in transport, so
// the host may take the request for dropped and ask it again; the client
// then answers every copy it took, each alike, and its answers carry no
// file index. Whatever the count (below the host's, at it, and well past
// it) and whatever the beacon period, no answer is taken for another
// request than its own: files of one size asked one after another, with
// the newer request or the older one, the directory and then files of
// other sizes, and a file asked at the cancel of one whose copies are out.
// Every copy is answered, and no wait is sat out to its bound.
TEST_F(SlowClient, NoCopyOfARequestASlowClientTookLendsItsAnswerToAnother)
{
    const std::map<uint16_t, Bytes> same { { 21, fileOf(21, 800) }, { 22, fileOf(22, 800) }, { 23, fileOf(23, 800) } };
    const Bytes directory = kivo::test::antfsDirectoryListing({ { 5, uint32_t(file5.size()) }, { 6, uint32_t(file6.size()) } });
    peer.script([&](AntFsClientScript& s) {
        s.files.insert(same.begin(), same.end());
        s.files[0] = directory;
    });
    kivo::test::AntfsHostGiveUps givenUp;
    // The next event ends the download of index, saved with these bytes
    // (the directory: kept as the host's copy).
    auto saves = [&](uint16_t index, const Bytes& file) {
        uintptr_t parameter = 99;
        ASSERT_EQ(host.next(&parameter), 101u) << "the download of " << index << " failed";
        ASSERT_EQ(parameter, index);
        if (index == 0) {
            const uint8_t* copy = static_cast<const uint8_t*>(ANTFSHost_GetDirectoryData());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(Bytes(copy, copy + directory.size()), directory) << "the directory is another answer";
        } else {
            const Bytes kept = saved(index);
            EXPECT_TRUE(kept == file) << kept.size() << " bytes of other data saved as file " << index;
        }
    };
    auto inTurn = [&](const std::vector<uint16_t>& order) {
        for (uint16_t index : order) {
            forget(index);
            ASSERT_EQ(ANTFSHost_Download(index, 0, 0), 1);
            ASSERT_NO_FATAL_FAILURE(saves(index, same.at(index)));
        }
    };
    struct Scenario {
        const char* what;
        std::function<void()> run;
    };
    const Scenario scenarios[] = {
        { "files of one size in turn",
            [&] {
                inTurn({ 21, 22, 23 });
            } },
        { "the directory, then files of other sizes",
            [&] {
                ASSERT_EQ(ANTFSHost_Directory(), 1);
                ASSERT_NO_FATAL_FAILURE(saves(0, directory));
                forget(5);
                forget(6);
                ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
                ASSERT_NO_FATAL_FAILURE(saves(5, file5));
                ASSERT_EQ(ANTFSHost_Download(6, 0, 0), 1);
                ASSERT_NO_FATAL_FAILURE(saves(6, file6));
            } },
        { "a file asked at the cancel of one whose copies are out",
            [&] {
                forget(21);
                forget(22);
                const size_t before = commands(0x09).size();
                const int again = givenUp.askedAgain;
                ASSERT_EQ(ANTFSHost_Download(21, 0, 0), 1);
                // Once the request went out again (well past the count) or
                // the client took it (below it); near the count, whichever
                // comes first.
                ASSERT_TRUE(waitUntil([&] { return givenUp.askedAgain > again || commands(0x09).size() > before; }));
                ASSERT_EQ(ANTFSHost_Cancel(), 1);
                for (uint32_t event = 0; event != 118;) {
                    uintptr_t parameter = 0;
                    event = host.next(&parameter);
                    ASSERT_TRUE(event == 101 || event == 103 || event == 118) << event;
                    if (event == 101) {
                        EXPECT_EQ(parameter, 21u);
                        EXPECT_EQ(saved(21), same.at(21)) << "the cancelled file saved with other bytes";
                    }
                }
                ASSERT_EQ(ANTFSHost_Download(22, 0, 0), 1);
                ASSERT_NO_FATAL_FAILURE(saves(22, same.at(22)));
            } },
    };
    struct Row {
        uint32_t beaconMs;
        uint32_t take;
        bool legacy; // the client knows only the older request
        size_t scenarios; // the first so many are run
    };
    std::vector<Row> rows;
    for (uint32_t take : { 0u, 4u, 6u, 7u, 8u, 9u, 10u, 16u, 17u, 25u })
        rows.push_back({ 20, take, false, std::size(scenarios) });
    for (uint32_t take : { 6u, 9u, 17u })
        rows.push_back({ 20, take, true, 1 });
    for (uint32_t take : { 4u, 6u, 7u, 10u, 12u, 16u })
        rows.push_back({ 125, take, false, 1 });
    for (const Row& row : rows) {
        SCOPED_TRACE("beacons every " + std::to_string(row.beaconMs) + " ms, each request taken after "
            + std::to_string(row.take) + (row.legacy ? ", the older request" : ""));
        peer.script([&](AntFsClientScript& s) {
            s.deviceType = row.legacy ? 782 : 1;
            s.manufacturerId = row.legacy ? 1 : 59;
        });
        peer.start(row.beaconMs);
        ASSERT_EQ(ANTFSHost_Search(), 1);
        ASSERT_EQ(host.next(), 115u);
        ASSERT_EQ(ANTFSHost_PassThru(), 1);
        ASSERT_EQ(host.next(), 109u);
        uint32_t answered = 0;
        const uint8_t kind = row.legacy ? 0x06 : 0x09;
        const size_t asked = commands(kind).size();
        const int again = givenUp.askedAgain;
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            answered = s.answersSent;
        });
        for (size_t i = 0; i < row.scenarios; ++i) {
            SCOPED_TRACE(scenarios[i].what);
            ASSERT_NO_FATAL_FAILURE(scenarios[i].run());
        }
        // The client answered every copy it took. (The pings of an idle
        // link, taken as slowly, would keep it from ever being done.)
        peer.script([](AntFsClientScript& s) { s.takeAfterBeacons = 0; });
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.untakenCommands == 0 && s.heldAnswers == 0; }, kWaitMs));
        const size_t copies = commands(kind).size() - asked;
        peer.script([&](AntFsClientScript& s) { answered = s.answersSent - answered; });
        EXPECT_EQ(answered, copies);
        // The host counts the beacon the client sent as the request came,
        // before it saw it: a client taking after one beacon fewer than the
        // count may be asked again, and one that takes just after it may
        // answer before the host could ask.
        if (row.take + 2 <= kHostCount) {
            EXPECT_EQ(givenUp.askedAgain, again) << "a request asked again that the client took";
        } else if (row.take >= 2 * kHostCount) {
            EXPECT_GT(givenUp.askedAgain, again) << "no request was asked again: the row shows nothing";
        }
        ASSERT_EQ(ANTFSHost_Disconnect(), 1);
        ASSERT_EQ(host.next(), 114u);
        peer.stop();
        peer.clear();
    }
    EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
}

// A client slower still is asked again every few beacons, as often as the
// download's bounds let the host: below them, every copy is answered in
// turn and the file is saved; past them (the client silent for longer
// than the host waits, or asked as many times as the host asks), the
// download fails and the link ends, so nothing is owed after it. The
// client's late answers go nowhere, and a new link downloads the next file
// with its own bytes.
TEST_F(SlowClient, AClientSlowerThanTheDownloadsBoundsIsLetGoAndOwedNothing)
{
    const Bytes file21 = fileOf(21, 800), file22 = fileOf(22, 800);
    peer.script([&](AntFsClientScript& s) {
        s.files[21] = file21;
        s.files[22] = file22;
    });
    struct Row {
        const char* what;
        uint32_t timeScale;
        uint32_t take; // beacons, 20 ms each
        bool served;
    };
    const Row rows[] = {
        { "under the silence bound (1 s)", 10, 20, true },
        { "well past the silence bound", 10, 100, false },
        { "under the fifteen requests", 1, 96, true },
        { "past the fifteen requests", 1, 160, false },
    };
    kivo::test::AntfsHostGiveUps givenUp;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ANTFSHostEngine::setTimeScaleForTests(row.timeScale);
        ASSERT_NO_FATAL_FAILURE(linked());
        forget(21);
        const size_t asked = commands(0x09).size();
        const int askedBefore = givenUp.askedAgain;
        peer.clear();
        uint32_t answered = 0;
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            answered = s.answersSent;
        });
        ASSERT_EQ(ANTFSHost_Download(21, 0, 0), 1);
        uintptr_t parameter = 0;
        const uint32_t event = host.next(&parameter);
        // (The pings of an idle link, taken as slowly, would keep it busy.)
        peer.script([](AntFsClientScript& s) { s.takeAfterBeacons = 0; });
        if (row.served) {
            ASSERT_EQ(event, 101u);
            EXPECT_EQ(saved(21), file21);
        } else {
            // The client, no longer heard, drops the link of itself.
            ASSERT_EQ(event, 103u);
            EXPECT_EQ(hostState(), ANTFS_HOST_IDLE);
            EXPECT_TRUE(saved(21).empty());
            bool letGo = false;
            for (const Bytes& m : peer.sent())
                letGo = letGo || (m.size() >= 4 && m[0] == 0x4F && m[2] == 0x44 && m[3] == 0x03);
            EXPECT_TRUE(letGo) << "the client was not let go";
            ASSERT_NO_FATAL_FAILURE(linked());
        }
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.untakenCommands == 0 && s.heldAnswers == 0; }, kWaitMs));
        peer.script([&](AntFsClientScript& s) { answered = s.answersSent - answered; });
        const int again = givenUp.askedAgain - askedBefore;
        EXPECT_GT(again, 0);
        EXPECT_LE(again, 14) << "asked more than fifteen times";
        if (row.served) {
            EXPECT_EQ(answered, commands(0x09).size() - asked) << "a copy taken and not answered";
        }
        ASSERT_NO_FATAL_FAILURE(downloads(22, file22));
        ASSERT_EQ(ANTFSHost_Disconnect(), 1);
        ASSERT_EQ(host.next(), 114u);
    }
    EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
}

