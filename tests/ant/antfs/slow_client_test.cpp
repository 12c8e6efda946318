// The ANT-FS host against a scripted client slow to take what it is asked,
// busy a while before it answers, whose acknowledgements the radio loses:
// it may be asked a request again and answers every copy it took, and its
// answers carry nothing of what they answer. No answer is taken for
// another request than its own.
#include "ant/antfs/antfs_host_engine.h"
#include "ant/senvoy_antfs.h"

#include "sim/ant_radio/ant_radio_model.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/antfs_peers.h"
#include "tests/ant/antfs/antfs_cancel_loop.h"
#include "tests/ant/antfs/antfs_host_peer_fixture.h"
#include "tests/ant/antfs/antfs_round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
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
using SlowClient = kivo::test::AntfsHostAgainstPeerWithFiles;
using kivo::test::antfsHostState;

} // namespace

// A sync application's loop, cancelling every other download a moment
// after it was asked, against a client slow to take what the host sends:
// the request went out and the radio reported it done, yet the client's
// beacons still show what they showed before it took the request for a
// while: busy, as while it sent its last answer, then not busy. They say
// nothing of the request: the host waits for its answer, which then
// comes. A client slower than the host's count and idle right after each
// answer (or busy only while it prepares the next) may be asked a request
// again, taken before or after its cancel: it answers every copy, and no
// answer is taken for another request than its own.
TEST_F(SlowClient, DownloadsCancelledWhileTheClientIsSlowToTakeThemLeaveNoFileWithAnothersBytes)
{
    struct Row {
        uint32_t take;
        uint32_t busyAfterAnswers;
        uint32_t busyBeforeAnswers;
        int downloads;
    };
    const Row rows[] = { { 3, 1, 0, 100 }, { kHostCount + 1, 0, 0, 40 }, { kHostCount + 1, 0, 2, 40 } };
    kivo::test::AntfsHostGiveUps givenUp;
    for (const Row& row : rows) {
        SCOPED_TRACE("each request taken after " + std::to_string(row.take) + " beacons, busy for "
            + std::to_string(row.busyBeforeAnswers) + " before each answer and "
            + std::to_string(row.busyAfterAnswers) + " after it");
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
            s.busyBeforeAnswers = row.busyBeforeAnswers;
        });
        ASSERT_NO_FATAL_FAILURE(loop.run(host));
        EXPECT_EQ(loop.wrong, 0);
        // (The pings of an idle link, taken as slowly, would keep it busy.)
        peer.script([](AntFsClientScript& s) {
            s.takeAfterBeacons = 0;
            s.busyAfterAnswers = 0;
            s.busyBeforeAnswers = 0;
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
// file index. It may show itself busy for a beacon or two before each
// answer (what it shows busy then is that answer's, and tells nothing of
// a second copy still to take), and the radio may fail a request the
// client took (its acknowledgement lost). Whatever the count (below the
// host's, at it, and well past it) and whatever the beacon period, no
// answer is taken for another request than its own: files of one size
// asked one after another, with the newer request or the older one, the
// directory and then files of other sizes, the directory right after a
// file, and a file asked at the cancel of one whose copies are out. Every
// copy is answered, and no wait is sat out to its bound.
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
        { "the directory right after a file",
            [&] {
                inTurn({ 21 });
                ASSERT_EQ(ANTFSHost_Directory(), 1);
                ASSERT_NO_FATAL_FAILURE(saves(0, directory));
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
    // In each scenario: the radio fails the first or the second request
    // while the client takes it, or the client drops its first answer
    // once it showed itself busy with it.
    enum Mishap { kNone, kFirstAckLost, kSecondAckLost, kFirstAnswerDropped };
    struct Row {
        uint32_t beaconMs;
        uint32_t take;
        uint32_t busyBefore; // beacons busy before each answer
        Mishap mishap;
        bool legacy; // the client knows only the older request
        std::vector<size_t> scenarios;
    };
    const std::vector<size_t> all { 0, 1, 2, 3 }, inTurnOnly { 0 };
    std::vector<Row> rows;
    for (uint32_t take : { 0u, 4u, 6u, 7u, 8u, 9u, 10u, 16u, 17u, 25u })
        rows.push_back({ 20, take, 0, kNone, false, { 0, 1, 3 } });
    for (uint32_t take : { 6u, 9u, 17u })
        rows.push_back({ 20, take, 0, kNone, true, inTurnOnly });
    for (uint32_t take : { 4u, 6u, 7u, 10u, 12u, 16u })
        rows.push_back({ 125, take, 0, kNone, false, inTurnOnly });
    for (uint32_t busy : { 1u, 2u }) {
        for (uint32_t take : { 8u, 9u, 16u, 17u }) {
            rows.push_back({ 20, take, busy, kNone, false, all });
            rows.push_back({ 125, take, busy, kNone, false, inTurnOnly });
        }
        for (uint32_t take : { 9u, 17u })
            rows.push_back({ 20, take, busy, kNone, true, inTurnOnly });
    }
    for (Mishap lost : { kFirstAckLost, kSecondAckLost })
        for (uint32_t take : { 0u, 4u, 9u })
            rows.push_back({ 20, take, 0, lost, false, all });
    // Asked two or three times: what the client showed of the copy it
    // dropped tells nothing of the copies after it.
    for (uint32_t take : { 17u, 20u, 25u })
        rows.push_back({ 20, take, 1, kFirstAnswerDropped, false, inTurnOnly });
    for (const Row& row : rows) {
        SCOPED_TRACE("beacons every " + std::to_string(row.beaconMs) + " ms, each request taken after "
            + std::to_string(row.take) + ", busy for " + std::to_string(row.busyBefore) + " before each answer"
            + (row.mishap == kFirstAckLost        ? ", the first request's acknowledgement lost"
                    : row.mishap == kSecondAckLost    ? ", the second request's acknowledgement lost"
                    : row.mishap == kFirstAnswerDropped ? ", the first answer dropped"
                                                        : "")
            + (row.legacy ? ", the older request" : ""));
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
        uint32_t acksLost = 0;
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            s.busyBeforeAnswers = row.busyBefore;
            answered = s.answersSent;
            acksLost = s.acksLost;
        });
        for (size_t i : row.scenarios) {
            SCOPED_TRACE(scenarios[i].what);
            peer.script([&](AntFsClientScript& s) {
                s.lostAcks = row.mishap == kFirstAckLost || row.mishap == kSecondAckLost ? 1 : 0;
                s.lostAcksAfter = row.mishap == kSecondAckLost ? 1 : 0;
                s.droppedAnswers = row.mishap == kFirstAnswerDropped ? 1 : 0;
            });
            ASSERT_NO_FATAL_FAILURE(scenarios[i].run());
            peer.script([](AntFsClientScript& s) { s.lostAcks = s.lostAcksAfter = 0; });
        }
        // The client answered every copy it took but those it dropped.
        // (The pings of an idle link, taken as slowly, would keep it from
        // ever being done.)
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = 0;
            s.busyBeforeAnswers = 0;
            s.lostAcks = 0;
            acksLost = s.acksLost - acksLost;
        });
        if (row.mishap == kFirstAckLost || row.mishap == kSecondAckLost) {
            EXPECT_GT(acksLost, 0u) << "no acknowledgement lost: the row shows nothing";
        }
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.untakenCommands == 0 && s.heldAnswers == 0; }, kWaitMs));
        const size_t copies = commands(kind).size() - asked;
        peer.script([&](AntFsClientScript& s) { answered = s.answersSent - answered; });
        EXPECT_EQ(answered + (row.mishap == kFirstAnswerDropped ? row.scenarios.size() : 0), copies);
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
// download fails and the link ends, so nothing is owed after it: the
// client, no longer heard, drops the link and what it had not taken, and
// a new link downloads the next file with its own bytes.
TEST_F(SlowClient, AClientSlowerThanTheDownloadsBoundsIsLetGoAndOwedNothing)
{
    const Bytes file21 = fileOf(21, 800), file22 = fileOf(22, 800);
    peer.script([&](AntFsClientScript& s) {
        s.files[21] = file21;
        s.files[22] = file22;
    });
    // Past the bounds, the client takes nothing while linked.
    constexpr uint32_t kNever = 1000000;
    struct Row {
        const char* what;
        uint32_t timeScale;
        uint32_t beaconMs;
        uint32_t take; // beacons
        bool served;
    };
    // Served, the client takes the first copy only once the host asked
    // again, and well within the silence bound (however a loaded machine
    // holds either side up, the host asks again at most once every 8 of
    // the client's beacons). Let go, the host has four seconds or more to
    // ask again before its silence bound (eight slow beacons, and fifteen
    // requests take longer than that bound).
    const Row rows[] = {
        { "under the silence bound (5 s)", 2, 20, 60, true },
        { "past the silence bound (5 s)", 2, 125, kNever, false },
        { "under the fifteen requests", 1, 20, 96, true },
        { "past the fifteen requests", 1, 20, kNever, false },
    };
    kivo::test::AntfsHostGiveUps givenUp;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ANTFSHostEngine::setTimeScaleForTests(row.timeScale);
        ASSERT_NO_FATAL_FAILURE(linked(row.beaconMs));
        forget(21);
        const size_t asked = commands(0x09).size();
        const int askedBefore = givenUp.askedAgain;
        peer.clear();
        uint32_t answered = 0;
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            s.takeOnceUntaken = row.served ? 2 : 0;
            answered = s.answersSent;
        });
        ASSERT_EQ(ANTFSHost_Download(21, 0, 0), 1);
        uintptr_t parameter = 0;
        const uint32_t event = host.next(&parameter);
        // (The pings of an idle link, taken as slowly, would keep it busy.)
        peer.script([](AntFsClientScript& s) {
            s.takeAfterBeacons = 0;
            s.takeOnceUntaken = 0;
        });
        if (row.served) {
            ASSERT_EQ(event, 101u);
            EXPECT_EQ(saved(21), file21);
        } else {
            // The client, no longer heard, drops the link of itself.
            ASSERT_EQ(event, 103u);
            EXPECT_EQ(antfsHostState(), ANTFS_HOST_IDLE);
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
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
    EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
}

// A download cancelled before the slow client took it is still owed its
// answer: a transfer that fails meanwhile (an idle ping's, the radio
// reporting it failed) tells nothing of that copy, whose own end had come,
// and neither does one the radio refuses (it never reached the client,
// but the copy did). The next download waits for the cancelled one's
// answer and is saved with its own bytes.
TEST_F(SlowClient, ATransferThatFailsWhileACopyIsOwedAccountsForNone)
{
    struct Row {
        const char* what;
        bool refused;
    };
    const Row rows[] = { { "the ping failed", false }, { "the ping refused", true } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An idle link is pinged after 2 s, an answer waited for 10 s.
        ASSERT_NO_FATAL_FAILURE(linked());
        forget(6);
        // The client takes nothing until the ping went out.
        peer.script([](AntFsClientScript& s) { s.takesLeft = 0; });
        const size_t before = peer.sent().size(), downloads = commands(0x09).size();
        ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
        // Once the request went out whole (the radio reports it done at
        // once), the download is cancelled.
        auto sentSince = [&](uint8_t id, uint8_t command) {
            const std::vector<Bytes> all = peer.sent();
            for (size_t i = before; i < all.size(); ++i)
                if (all[i].size() >= 4 && all[i][0] == id && all[i][2] == 0x44 && all[i][3] == command)
                    return true;
            return false;
        };
        ASSERT_TRUE(waitUntil([&] { return sentSince(0x50, 0x09); }));
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        EXPECT_EQ(host.next(), 103u);
        EXPECT_EQ(host.next(), 118u);
        // The next idle ping fails, or is refused (the radio's answer to it
        // is on its way as the ping is seen sent).
        sim.withModel([&](AntRadioModel& m) {
            if (row.refused)
                m.setResponseCode(0x4F, 0x1F, 1); // a transfer in progress
            else
                m.setTransferOutcome(AntRadioModel::TransferOutcome::Failed);
        });
        ASSERT_TRUE(waitUntil([&] { return sentSince(0x4F, 0x05); }));
        sim.withModel([](AntRadioModel& m) {
            m.setResponseCode(0x4F, 0, 0);
            m.setTransferOutcome(AntRadioModel::TransferOutcome::Completed);
        });
        // (The client holds the download and the ping.)
        ASSERT_TRUE(peer.waitScript([](const AntFsClientScript& s) { return s.untakenCommands >= 2; }, kWaitMs));
        size_t untaken = 0;
        peer.script([&](AntFsClientScript& s) { untaken = s.untakenCommands; });
        ASSERT_EQ(ANTFSHost_Download(6, 0, 0), 1);
        // The client takes the cancelled download once the next request
        // came (a host that wrote the cancelled copy off asks it at once),
        // or half a second on (one that waits for its answer asks nothing).
        uint32_t beacons = 0;
        peer.script([&](AntFsClientScript& s) { beacons = s.beacons; });
        ASSERT_TRUE(peer.waitScript(
            [&](const AntFsClientScript& s) { return s.untakenCommands > untaken || s.beacons >= beacons + 25; },
            kWaitMs));
        peer.script([](AntFsClientScript& s) { s.takesLeft = -1; });
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 6u);
        const Bytes kept = saved(6);
        EXPECT_TRUE(kept == file6) << (kept == file5 ? "the cancelled file's bytes saved as file 6"
                                                     : std::to_string(kept.size()) + " bytes saved as file 6");
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.untakenCommands == 0 && s.heldAnswers == 0; }, kWaitMs));
        ASSERT_EQ(commands(0x09).size(), downloads + 2);
        EXPECT_EQ(commands(0x09)[downloads][2], 5) << "the client never took the cancelled download";
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
}

// An erase whose first two copies the radio reports failed though the
// client took them (their acknowledgements lost) is awaited as sent; the
// client, slow past the host's count and busy a while before each answer,
// shows itself idle long enough for the host to ask a second copy, and
// answers both. The second answer is owed: the next erase, which the
// client refuses, is not told done on the strength of it.
TEST_F(SlowClient, AnEraseWhoseAcknowledgementWasLostLeavesItsSecondAnswerOwed)
{
    ASSERT_NO_FATAL_FAILURE(linked());
    kivo::test::AntfsHostGiveUps givenUp;
    peer.script([](AntFsClientScript& s) {
        // The first copy is taken once the second came, however late the
        // host's thread asks it, and a few beacons after it at most: the
        // host, which counts the client's idle beacons from the second
        // copy on, never asks a third.
        s.takeOnceUntaken = 2;
        s.takeAfterBeacons = kHostCount + kHostCount / 2;
        s.busyBeforeAnswers = 2;
        s.lostAcks = 2;
        s.responseCodes = { 0, 0, 1 }; // both copies of the first erase done, the second erase refused
    });
    ASSERT_EQ(ANTFSHost_Erase(5), 1);
    EXPECT_EQ(host.next(), 116u);
    // (Taken at once, the next erase is asked once.)
    peer.script([](AntFsClientScript& s) { s.takeAfterBeacons = 0; });
    ASSERT_EQ(ANTFSHost_Erase(6), 1);
    EXPECT_EQ(host.next(), 117u) << "the second erase told done on the first one's spare answer";
    EXPECT_EQ(commands(0x0B).size(), 3u);
    uint32_t lost = 0;
    size_t codesLeft = 0;
    peer.script([&](AntFsClientScript& s) {
        lost = s.acksLost;
        codesLeft = s.responseCodes.size();
        s.busyBeforeAnswers = 0;
    });
    EXPECT_EQ(lost, 2u);
    EXPECT_EQ(codesLeft, 0u);
    EXPECT_EQ(givenUp.count, 0);
}

// A request cancelled while the radio has yet to report its end, which
// then comes failed: the client has it all the same (its acknowledgement
// lost). The cancel is seen only once the radio's wait for that end looks
// up again (a second for a burst, two for an acknowledged message); a
// client slow to take the request answers it after that, one that took it
// at once before. Its answer, still to come, is owed: the next download,
// asked at once, is saved with its own bytes, and the next erase, which
// the client refuses, is not told done on the strength of the cancelled
// one's answer. One that came already is owed no more.
TEST_F(SlowClient, ARequestCancelledBeforeItsEndFailedIsOwedItsAnswer)
{
    struct Row {
        bool erase;
        uint32_t beaconMs;
        uint32_t take; // beacons after which the client takes the cancelled request
        uint32_t busyBefore;
    };
    const Row rows[] = {
        { false, 20, 0, 0 },
        { false, 20, 75, 0 },
        { false, 20, 75, 1 },
        { false, 125, 12, 0 },
        { false, 125, 12, 1 },
        { true, 20, 0, 0 },
        { true, 20, 125, 0 },
        { true, 20, 125, 1 },
        { true, 125, 20, 0 },
    };
    kivo::test::AntfsHostGiveUps givenUp;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.erase ? "an erase" : "a download") + ", beacons every "
            + std::to_string(row.beaconMs) + " ms, the cancelled request taken after " + std::to_string(row.take)
            + ", busy for " + std::to_string(row.busyBefore) + " before each answer");
        const uint8_t kind = row.erase ? 0x0B : 0x09;
        peer.script([&](AntFsClientScript& s) {
            s.files[5] = file5;
            s.responseCodes.clear();
            if (row.erase)
                s.responseCodes = { 0, 1 }; // the cancelled erase done, the next refused
        });
        ASSERT_NO_FATAL_FAILURE(linked(row.beaconMs));
        forget(6);
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            s.busyBeforeAnswers = row.busyBefore;
        });
        // The radio holds the request's end; the client has the request
        // (not yet taken) as it is cancelled.
        sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Silent); });
        const size_t before = commands(kind).size();
        size_t total = 0;
        peer.script([&](AntFsClientScript& s) { total = s.commands.size(); });
        ASSERT_EQ(row.erase ? ANTFSHost_Erase(5) : ANTFSHost_Download(5, 0, 0), 1);
        ASSERT_TRUE(peer.waitScript(
            [&](const AntFsClientScript& s) { return s.untakenCommands > 0 || s.commands.size() > total; }, kWaitMs));
        peer.script([](AntFsClientScript& s) { s.takeAfterBeacons = 0; }); // the next request, at once
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        for (uint32_t event = 0; event != 118;) {
            event = host.next();
            ASSERT_TRUE(event == 103 || event == 117 || event == 118) << event;
        }
        // The end comes, failed.
        ASSERT_TRUE(peer.injectEvent(6));
        sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Completed); });
        if (row.erase) {
            ASSERT_EQ(ANTFSHost_Erase(6), 1);
            EXPECT_EQ(host.next(), 117u) << "the refused erase told done on the cancelled one's answer";
        } else {
            ASSERT_NO_FATAL_FAILURE(downloads(6, file6)); // never the cancelled file's bytes
        }
        const std::vector<Bytes> taken = commands(kind);
        ASSERT_GE(taken.size(), before + 2);
        EXPECT_EQ(taken[before][2], 5) << "the client never took the cancelled request: the row shows nothing";
        peer.script([](AntFsClientScript& s) {
            s.takeAfterBeacons = 0;
            s.busyBeforeAnswers = 0;
        });
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
    EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
}

// A request other than a download whose first copy the radio reports
// failed: either the client took it (its acknowledgement lost), or the
// copy was lost on the air. The host awaits it as sent: a client that took
// it is not asked again, one that shows itself idle for the host's count
// of beacons is asked a second copy. Either way the client takes one copy,
// the request succeeds without a wait sat out to its bound, and the next
// downloads are saved with their own bytes: the second copy of another
// kind still owed holds none of them back.
TEST_F(SlowClient, ARequestWhoseFirstCopyFailedIsAwaitedAsSent)
{
    const Bytes upload { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    struct Request {
        const char* what;
        uint8_t kind;
        int throughFirst; // requests of the link that go through before it
        std::function<void()> ask; // once the client was found
    };
    auto uploads = [&] {
        ASSERT_EQ(ANTFSHost_PassThru(), 1);
        ASSERT_EQ(host.next(), 109u);
        ASSERT_EQ(ANTFSHost_Upload(7, uint32_t(upload.size()), upload.data()), 1);
        ASSERT_EQ(host.next(), 105u);
    };
    const Request requests[] = {
        { "a pass-through authentication", 0x04, 0,
            [&] {
                ASSERT_EQ(ANTFSHost_PassThru(), 1);
                ASSERT_EQ(host.next(), 109u);
            } },
        { "an erase", 0x0B, 1,
            [&] {
                ASSERT_EQ(ANTFSHost_PassThru(), 1);
                ASSERT_EQ(host.next(), 109u);
                ASSERT_EQ(ANTFSHost_Erase(5), 1);
                ASSERT_EQ(host.next(), 116u);
            } },
        { "an upload request", 0x0A, 1, uploads },
        { "an upload's data", 0x0C, 2, uploads },
    };
    kivo::test::AntfsHostGiveUps givenUp;
    for (const Request& request : requests) {
        for (bool onTheAir : { false, true }) {
            SCOPED_TRACE(
                std::string(request.what) + (onTheAir ? ", its copy lost on the air" : ", its acknowledgement lost"));
            peer.script([](AntFsClientScript& s) { s.uploaded.clear(); });
            uint32_t lost = 0;
            const int bounds = givenUp.count;
            ASSERT_NO_FATAL_FAILURE(found());
            // (The search asks the client's name by an authentication.)
            const size_t before = commands(request.kind).size();
            peer.script([&](AntFsClientScript& s) {
                s.lostAcksAfter = request.throughFirst;
                (onTheAir ? s.lostCopies : s.lostAcks) = 1;
                lost = s.acksLost + s.copiesLost;
            });
            ASSERT_NO_FATAL_FAILURE(request.ask());
            EXPECT_EQ(givenUp.count, bounds) << "a wait sat out to its bound";
            EXPECT_EQ(commands(request.kind).size() - before, 1u) << "the client took it twice, or never";
            peer.script([&](AntFsClientScript& s) {
                lost = s.acksLost + s.copiesLost - lost;
                if (request.kind == 0x0A || request.kind == 0x0C) {
                    EXPECT_EQ(s.uploaded[7], upload);
                }
            });
            EXPECT_EQ(lost, 1u) << "nothing lost: the row shows nothing";
            // Two: the second is asked once the first's answer accounted
            // for its own copy, not for the spare one of another kind.
            ASSERT_NO_FATAL_FAILURE(downloads(6, file6));
            ASSERT_NO_FATAL_FAILURE(downloads(6, file6));
            EXPECT_EQ(givenUp.count, bounds) << "a wait sat out to its bound";
            ASSERT_NO_FATAL_FAILURE(letGo());
        }
    }
}

// A download whose copy the client accounted for without a whole answer:
// it dropped the request right after an answer whose busy tail was still
// going out; it showed itself busy with it, then idle, and never
// answered; or its answer was cut short and the rest lost on the air. The
// host asks again (after its count of idle beacons, past the busy tail; at
// once once it is accounted for), and the file is saved with its bytes on
// the same link. Mishaps in a row do not add up. No wait is sat out to its
// bound but one: a request the client dropped is asked again, and the
// answer to the second copy accounts for the first (a slow client may yet
// take it), so the next download waits for the second copy's bound.
TEST_F(SlowClient, ADownloadTheClientAccountedForWithoutAnAnswerIsAskedAgainOnItsLink)
{
    ANTFSHostEngine::setTimeScaleForTests(10); // a bound sat out costs 1 s, not 10
    const std::map<uint16_t, Bytes> files { { 21, fileOf(21, 800) }, { 22, fileOf(22, 600) }, { 23, fileOf(23, 900) } };
    peer.script([&](AntFsClientScript& s) { s.files.insert(files.begin(), files.end()); });
    using Mishap = std::function<void(AntFsClientScript&)>;
    const Mishap none = [](AntFsClientScript&) {};
    auto busyTail = [](uint32_t beacons) { return [=](AntFsClientScript& s) { s.busyAfterAnswers = beacons; }; };
    const Mishap dropped = [](AntFsClientScript& s) { s.silentCommands = 1; };
    auto droppedAfterBusy = [](uint32_t beacons) {
        return [=](AntFsClientScript& s) {
            s.busyBeforeAnswers = beacons;
            s.droppedAnswers = 1;
        };
    };
    const Mishap cutAndLost = [](AntFsClientScript& s) {
        s.cutAnswers = 1;
        s.lostRests = 1;
    };
    struct Row {
        const char* what;
        std::vector<std::pair<uint16_t, Mishap>> downloads; // each with what goes wrong as it is asked
        int bounds; // of dropped requests with a download after them
    };
    const Row rows[] = {
        { "a request dropped right after an answer's busy tail of one beacon", { { 21, busyTail(1) }, { 22, dropped } },
            0 },
        { "a request dropped right after an answer's busy tail of two beacons",
            { { 21, busyTail(2) }, { 22, dropped } }, 0 },
        { "an answer dropped after one busy beacon", { { 21, droppedAfterBusy(1) }, { 22, none } }, 0 },
        { "an answer dropped after two busy beacons", { { 21, droppedAfterBusy(2) }, { 22, none } }, 0 },
        { "an answer cut short whose rest is lost", { { 21, cutAndLost }, { 22, none } }, 0 },
        { "a chain of them",
            { { 21, busyTail(1) }, { 22, dropped }, { 23, droppedAfterBusy(1) }, { 21, cutAndLost }, { 22, dropped },
                { 23, none } },
            2 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kivo::test::AntfsHostGiveUps givenUp;
        ASSERT_NO_FATAL_FAILURE(linked());
        const size_t links = commands(0x02).size();
        int step = 0;
        for (const auto& [index, mishap] : row.downloads) {
            SCOPED_TRACE("download " + std::to_string(++step) + ", of file " + std::to_string(index));
            peer.script(mishap);
            ASSERT_NO_FATAL_FAILURE(downloads(index, files.at(index)));
            EXPECT_EQ(antfsHostState(), ANTFS_HOST_TRANSPORT);
        }
        EXPECT_EQ(commands(0x02).size(), links) << "the link ended and was made again";
        EXPECT_EQ(givenUp.count, row.bounds) << "a wait sat out to its bound";
        peer.script([](AntFsClientScript& s) {
            s.busyAfterAnswers = 0;
            s.busyBeforeAnswers = 0;
        });
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
}

// An upload to a client that takes each command later than the host's
// count: the host sends the block again once the client shows itself idle
// for its count, never the upload request, which would start the client's
// file over. The client answers both copies (the second a refusal of data
// it has), the first answer is the block's, and the upload is done with
// the client holding the bytes, on its link, no wait sat out to its bound.
TEST_F(SlowClient, AnUploadToAClientSlowerThanTheHostsCountIsDoneOnItsLink)
{
    const Bytes upload = fileOf(7, 700);
    struct Row {
        uint32_t beaconMs;
        uint32_t take;
    };
    const Row rows[] = { { 20, 9 }, { 20, 11 }, { 20, 14 }, { 20, 18 }, { 125, 9 }, { 125, 14 } };
    for (const Row& row : rows) {
        SCOPED_TRACE("beacons every " + std::to_string(row.beaconMs) + " ms, each command taken after "
            + std::to_string(row.take));
        kivo::test::AntfsHostGiveUps givenUp;
        peer.script([](AntFsClientScript& s) { s.uploaded.clear(); });
        ASSERT_NO_FATAL_FAILURE(linked(row.beaconMs));
        const size_t links = commands(0x02).size();
        peer.script([&](AntFsClientScript& s) { s.takeAfterBeacons = row.take; });
        ASSERT_EQ(ANTFSHost_Upload(7, uint32_t(upload.size()), upload.data()), 1);
        EXPECT_EQ(host.next(), 105u);
        EXPECT_EQ(antfsHostState(), ANTFS_HOST_TRANSPORT);
        peer.script([](AntFsClientScript& s) { s.takeAfterBeacons = 0; });
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.untakenCommands == 0 && s.heldAnswers == 0; }, kWaitMs));
        peer.script([&](AntFsClientScript& s) { EXPECT_EQ(s.uploaded[7], upload); });
        // Within a few beacons of the host's count, a client or a host
        // held up by a loaded machine may take the block before the host
        // asks again (the client beacons what it missed back to back); at
        // twice the count, never.
        if (row.take >= 2 * kHostCount) {
            EXPECT_GT(givenUp.askedAgain, 0) << "nothing asked again: the row shows nothing";
        }
        EXPECT_EQ(commands(0x02).size(), links) << "the link ended and was made again";
        EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
}

// A client that takes the link at once and every later command late: the
// host asks its serial number twice, and the client answers both copies.
// The pass-through that follows is asked once the second serial answer
// came, and is answered by its own answer: the host is in transport, and
// the next download is saved.
TEST_F(SlowClient, APassThroughAfterASerialNumberAskedTwiceIsAnsweredByItsOwnAnswer)
{
    struct Row {
        uint32_t beaconMs;
        uint32_t take;
    };
    const Row rows[] = { { 20, 9 }, { 20, 12 }, { 20, 16 }, { 125, 9 }, { 125, 12 } };
    for (const Row& row : rows) {
        SCOPED_TRACE("beacons every " + std::to_string(row.beaconMs) + " ms, each command but the link taken after "
            + std::to_string(row.take));
        kivo::test::AntfsHostGiveUps givenUp;
        peer.script([&](AntFsClientScript& s) {
            s.linksAtOnce = true;
            s.takeAfterBeacons = row.take;
        });
        const size_t links = commands(0x02).size(), authentications = commands(0x04).size();
        ASSERT_NO_FATAL_FAILURE(found(row.beaconMs));
        ASSERT_EQ(ANTFSHost_PassThru(), 1);
        ASSERT_EQ(host.next(), 109u);
        EXPECT_EQ(antfsHostState(), ANTFS_HOST_TRANSPORT);
        EXPECT_EQ(peer.layer(), 2);
        if (row.take >= 2 * kHostCount) { // (as in the upload's rows)
            EXPECT_GE(commands(0x04).size() - authentications, 3u)
                << "the serial number asked once: the row shows nothing";
        }
        ASSERT_NO_FATAL_FAILURE(downloads(6, file6));
        EXPECT_EQ(commands(0x02).size() - links, 1u) << "the link ended and was made again";
        EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
        peer.script([](AntFsClientScript& s) {
            s.takeAfterBeacons = 0;
            s.linksAtOnce = false;
        });
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
}

// A copy the radio failed on the air never reached the client, which
// answers only its repeat: the host, not knowing, keeps it owed as the
// oldest copy. A sign without a kind from the client (busy, then quiet,
// without an answer; an answer cut short before its id) that came once
// the awaited copy went out may be that copy's own: the request is asked
// again at once rather than waited for to its bound. And what the client
// shows of another copy (a slow client's second answer to an erase or a
// download asked twice) does not keep a copy it never had from being seen
// untaken. Each request is done on its link, no wait sat out to its bound.
TEST_F(SlowClient, ACopyTheClientNeverHadHoldsNoRequestBack)
{
    const Bytes upload = fileOf(7, 64);
    using Change = std::function<void(AntFsClientScript&)>;
    const Change none = [](AntFsClientScript&) {};
    const Change lostCopy = [](AntFsClientScript& s) {
        s.lostCopies = 1;
        s.lostAcksAfter = 0;
    };
    const Change cut = [](AntFsClientScript& s) { s.cutAnswers = s.lostRests = 1; };
    auto droppedAfterBusy = [](uint32_t beacons) {
        return [=](AntFsClientScript& s) {
            s.busyBeforeAnswers = beacons;
            s.droppedAnswers = 1;
        };
    };
    auto both = [](Change a, Change b) {
        return [=](AntFsClientScript& s) {
            a(s);
            b(s);
        };
    };
    enum Op { kPassThrough, kDownload, kErase, kUpload };
    struct Row {
        const char* what;
        uint32_t beaconMs;
        uint32_t take;
        uint32_t busyBefore;
        std::vector<std::pair<Op, Change>> steps; // each with what goes wrong as it is asked
        // A sign without a kind comes while the lost copy is owed: the
        // download is asked again at once on it.
        bool atOnce;
        // The client takes the first step's first copy only, and holds its
        // second until the next step's copy is lost on the air: the answer
        // to it, another copy's, comes once the lost copy went out.
        bool secondCopyHeld = false;
        // The host's thread notes the last step's copy this late, the
        // client taking it and showing a sign of it meanwhile.
        uint32_t notedLateMs = 0;
    };
    std::vector<Row> rows;
    for (uint32_t beaconMs : { 20u, 125u }) {
        rows.push_back({ "a download's first copy lost, its second copy's answer cut", beaconMs, 0, 0,
            { { kDownload, both(lostCopy, cut) } }, true });
        rows.push_back({ "a download's first copy lost, its second copy's answer dropped after a busy beacon",
            beaconMs, 0, 0, { { kDownload, both(lostCopy, droppedAfterBusy(1)) } }, true });
        rows.push_back({ "a download's first copy lost, its second copy's answer dropped after two busy beacons",
            beaconMs, 0, 0, { { kDownload, both(lostCopy, droppedAfterBusy(2)) } }, true });
        for (const auto& [what, op] : { std::pair<const char*, Op> { "an erase", kErase },
                 { "an upload", kUpload }, { "a pass-through", kPassThrough } }) {
            rows.push_back({ what, beaconMs, 0, 0, { { op, lostCopy }, { kDownload, cut } }, true });
            rows.push_back({ what, beaconMs, 0, 0, { { op, lostCopy }, { kDownload, droppedAfterBusy(1) } }, true });
        }
        rows.push_back({ "an erase's first copy lost, then a download whose answer is cut before the host noted it",
            beaconMs, 0, 0, { { kErase, lostCopy }, { kDownload, cut } }, true, false, 300 });
        // Taking each command 12 beacons late, the client is asked the first
        // step twice (the host's count is 8) and busy with it before a third.
        rows.push_back({ "a slow client asked an erase twice, then a download whose first copy is lost", beaconMs,
            12, 2, { { kErase, none }, { kDownload, lostCopy } }, false, true });
        rows.push_back({ "a slow client asked a download twice, then an erase whose first copy is lost", beaconMs,
            12, 2, { { kDownload, none }, { kErase, lostCopy } }, false, true });
    }
    static const char* const names[] = { "a pass-through", "a download", "an erase", "an upload" };
    for (const Row& row : rows) {
        std::string steps;
        for (const auto& step : row.steps)
            steps += std::string(steps.empty() ? "" : ", then ") + names[step.first];
        SCOPED_TRACE(std::string(row.what) + " (" + steps + "), beacons every " + std::to_string(row.beaconMs)
            + " ms, each command taken after " + std::to_string(row.take) + ", busy for "
            + std::to_string(row.busyBefore) + " before each answer");
        kivo::test::AntfsHostGiveUps givenUp;
        uint32_t lost = 0;
        peer.script([&](AntFsClientScript& s) {
            s.files[5] = file5;
            s.uploaded.clear();
            lost = s.copiesLost;
        });
        const size_t links = commands(0x02).size();
        if (row.steps.front().first == kPassThrough) {
            ASSERT_NO_FATAL_FAILURE(found(row.beaconMs));
        } else {
            ASSERT_NO_FATAL_FAILURE(linked(row.beaconMs));
        }
        peer.script([&](AntFsClientScript& s) {
            s.takeAfterBeacons = row.take;
            s.busyBeforeAnswers = row.busyBefore;
            s.takesLeft = row.secondCopyHeld ? 1 : -1;
        });
        int step = 0;
        for (const auto& [op, mishap] : row.steps) {
            SCOPED_TRACE("step " + std::to_string(++step) + ", " + names[op]);
            // Each step is asked once the client is done with what came
            // before and beaconed on: a busy beacon right after an answer
            // may be that answer's, and tells the host nothing until a
            // quiet one came after it. Where the first step's second copy
            // is held, the client must hold it: it was asked twice.
            const size_t held = row.secondCopyHeld && step == 2 ? 1 : 0;
            ASSERT_TRUE(peer.waitScript(
                [&](const AntFsClientScript& s) { return s.untakenCommands == held && s.heldAnswers == 0; },
                kWaitMs));
            ASSERT_TRUE(beaconsPass(2));
            peer.script(mishap);
            if (step == int(row.steps.size()))
                senvoy::ANTFSHostEngine::setCopiesNotedLateForTests(row.notedLateMs);
            switch (op) {
            case kPassThrough:
                ASSERT_EQ(ANTFSHost_PassThru(), 1);
                ASSERT_EQ(host.next(), 109u);
                break;
            case kDownload:
                ASSERT_NO_FATAL_FAILURE(downloads(6, file6));
                break;
            case kErase:
                ASSERT_EQ(ANTFSHost_Erase(5), 1);
                ASSERT_EQ(host.next(), 116u);
                break;
            case kUpload:
                ASSERT_EQ(ANTFSHost_Upload(7, uint32_t(upload.size()), upload.data()), 1);
                ASSERT_EQ(host.next(), 105u);
                break;
            }
            EXPECT_EQ(antfsHostState(), ANTFS_HOST_TRANSPORT);
        }
        senvoy::ANTFSHostEngine::setCopiesNotedLateForTests(0);
        peer.script([&](AntFsClientScript& s) {
            lost = s.copiesLost - lost;
            s.takesLeft = -1;
            s.takeAfterBeacons = 0;
            s.busyBeforeAnswers = 0;
            s.lostCopies = 0;
            if (std::any_of(row.steps.begin(), row.steps.end(), [](const auto& st) { return st.first == kUpload; })) {
                EXPECT_EQ(s.uploaded[7], upload);
            }
        });
        EXPECT_EQ(lost, 1u) << "no copy lost: the row shows nothing";
        if (row.atOnce) {
            EXPECT_GT(givenUp.maybeDropped, 0) << "asked again only once the client's idle beacons were counted";
        }
        EXPECT_EQ(commands(0x02).size() - links, 1u) << "the link ended and was made again";
        EXPECT_EQ(givenUp.count, 0) << "a wait sat out to its bound";
        ASSERT_NO_FATAL_FAILURE(letGo());
    }
}

// An upload whose first copy was lost leaves its repeat's spare copy owed
// (the host cannot know the client never had the first): the next upload
// waits for that copy's bound before it asks. That wait is no silence of
// the client's: the next upload, whose answer is then cut short, is asked
// again within its own bound and done.
TEST_F(SlowClient, AnUploadAfterAWaitForACopyOwedHasItsOwnSilenceBound)
{
    ANTFSHostEngine::setTimeScaleForTests(10); // the upload's bounds 1.5 s
    const Bytes first = fileOf(7, 64), second = fileOf(8, 300);
    kivo::test::AntfsHostGiveUps givenUp;
    ASSERT_NO_FATAL_FAILURE(linked());
    peer.script([](AntFsClientScript& s) { s.lostCopies = 1; });
    ASSERT_EQ(ANTFSHost_Upload(7, uint32_t(first.size()), first.data()), 1);
    ASSERT_EQ(host.next(), 105u);
    peer.script([](AntFsClientScript& s) { s.cutAnswers = s.lostRests = 1; });
    ASSERT_EQ(ANTFSHost_Upload(8, uint32_t(second.size()), second.data()), 1);
    EXPECT_EQ(host.next(), 105u);
    EXPECT_EQ(antfsHostState(), ANTFS_HOST_TRANSPORT);
    peer.script([&](AntFsClientScript& s) {
        EXPECT_EQ(s.uploaded[8], second);
        EXPECT_EQ(s.copiesLost, 1u);
        EXPECT_EQ(s.cutAnswers, 0) << "no answer cut: the test shows nothing";
    });
    EXPECT_EQ(givenUp.count, 1) << "the spare copy's bound was not what the second upload waited for";
}
