// The ANT-FS host through its exports in this process, against the ANT-FS
// client in another process of the same device root: each has a simulated
// radio of its own, and the two radios share the air.
#include "ant/antfs/antfs_host_api.h"
#include "ant/antfs/antfs_host_engine.h"
#include "ant/core/ant_library.h"
#include "ant/senvoy.h"
#include "ant/senvoy_antfs.h"

#include "platform/debug.h"
#include "platform/paths.h"
#include "sim/ant_radio/ant_radio_model.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "tests/ant/antfs/antfs_cancel_loop.h"
#include "tests/ant/antfs/antfs_round_trip.h"
#include "tests/support/programs.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using kivo::sim::AntRadioModel;
using kivo::sim::AntRadioSim;
using Bytes = std::vector<uint8_t>;

namespace {

// Bounds a hang only: beside a heavily loaded machine's other work the
// client program has taken over 20 s to open its beacon.
constexpr int kWaitMs = 60000;

// The client program's next event other than progress; 0 when none came.
uint32_t nextClientEvent(kivo::test::PipedProgram& client, uintptr_t* parameter = nullptr)
{
    for (;;) {
        std::istringstream in(client.line(kWaitMs));
        std::string word;
        unsigned long code = 0, value = 0;
        if (!(in >> word >> code >> value) || word != "event")
            return 0;
        if (kivo::test::antfsProgressEvent(uint32_t(code)))
            continue;
        if (parameter)
            *parameter = uintptr_t(value);
        return uint32_t(code);
    }
}

// The host here on the exports, the client program started and beaconing.
struct TwoProcesses : ::testing::Test {
    kivo::test::TempDeviceRoot root;
    AntRadioSim sim;
    kivo::test::PipedProgram client;
    kivo::test::AntfsEvents host;
    kivo::test::AntfsHostGiveUps givenUp;

    void SetUp() override
    {
        ce::ensureDirectory("\\SystemDrive");
        sim.install();
        ASSERT_TRUE(sim.joinAir());
        sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
        ASSERT_EQ(ANTLIB_Init(), 1);
        uint32_t event = 0;
        ASSERT_TRUE(senvoy::ANTLIB_Manager()->waitEvent(kWaitMs, &event));
        sim.startClock();

        ASSERT_TRUE(client.start("antfs_client_peer"));
        ASSERT_EQ(nextClientEvent(client), 201u); // its beacon is open

        ASSERT_EQ(ANTFSHost_InitEx(&host, &kivo::test::AntfsEvents::callback), 1);
        ASSERT_EQ(ANTFSHost_Open(0), 1); // channel 0 here as well: another radio
        ASSERT_EQ(ANTFSHost_SetSaveFilePath("\\SystemDrive\\", 13), 1);
    }
    void TearDown() override
    {
        ANTFSHost_Close();
        ANTFSHost_DeinitEx();
        sim.stopClock();
        ANTLIB_Deinit();
    }
    // Found and let in by pass-through.
    void linked()
    {
        ASSERT_EQ(ANTFSHost_Search(), 1);
        ASSERT_EQ(host.next(), 115u);
        ASSERT_EQ(ANTFSHost_PassThru(), 1);
        ASSERT_EQ(host.next(), 109u);
    }
    // A command the client program answers with one line: that line, past
    // the event lines before it.
    std::string ask(const std::string& command)
    {
        if (!client.send(command))
            return {};
        for (;;) {
            std::string line = client.line(kWaitMs);
            if (line.rfind("event ", 0) != 0)
                return line;
        }
    }
    // A download of this file asked through the exports is saved with its
    // bytes (what was saved before is removed first).
    void downloads(uint16_t index, const Bytes& file)
    {
        const std::string path = "\\SystemDrive\\" + std::to_string(index) + ".dat";
        std::remove(ce::resolvePath(path).c_str());
        ASSERT_EQ(ANTFSHost_Download(index, 0, 0), 1);
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, index);
        const std::string saved = root.readFile(path);
        EXPECT_EQ(Bytes(saved.begin(), saved.end()), file);
    }
    // The copies of a request the host's radio sent, and those of them it
    // reported failed though the client program took them.
    struct LostAcknowledgements {
        std::atomic<int> copies { 0 };
        std::atomic<int> lost { 0 };
    };
    // From now on the host's radio loses the acknowledgement of every third
    // copy it sends of the request with this command (and, unless type is
    // negative, this type in its third byte).
    std::shared_ptr<LostAcknowledgements> loseEveryThirdAcknowledgementOf(uint8_t command, int type = -1)
    {
        auto acks = std::make_shared<LostAcknowledgements>();
        sim.withModel([&](AntRadioModel& m) {
            m.loseAcknowledgements([acks, command, type](const Bytes& payload) {
                if (payload.size() < 3 || payload[0] != 0x44 || payload[1] != command
                    || (type >= 0 && payload[2] != type))
                    return false;
                if (++acks->copies % 3 != 1)
                    return false;
                ++acks->lost;
                return true;
            });
        });
        return acks;
    }
    // What a stall of the client program costs under the host's rules, and
    // no more. A request after whose end the client's beacons showed it
    // idle (authenticating or in transport, not busy) kUntakenBeacons
    // times in a row before anything of the request is one the client
    // never took: it is asked again. The client shows a request it took at
    // its next beacon, unless its program stalls: its radio then beacons
    // on with what it was last given (a row of beacons with nothing given
    // between). A copy asked again may leave the answer of the one the
    // client never answers owed: only then is a bound sat out. Where both
    // programs keep time, nothing is asked again and no bound is sat out.
    static constexpr int kUntakenBeacons = 8;
    void expectNoMoreThanStallsCost()
    {
        const int shownUntaken = requestsShownUntaken();
        const int stalls = clientStalls(kUntakenBeacons / 2);
        RecordProperty("clientFailures", clientFailures());
        RecordProperty("askedAgain", givenUp.askedAgain.load());
        RecordProperty("satOut", givenUp.count.load());
        RecordProperty("shownUntaken", shownUntaken);
        RecordProperty("clientStalls", stalls);
        ASSERT_GE(stalls, 0);
        EXPECT_LE(clientFailures(), clientStalls(2));
        EXPECT_LE(givenUp.askedAgain.load(), shownUntaken);
        EXPECT_LE(shownUntaken, stalls);
        EXPECT_LE(givenUp.count.load(), givenUp.askedAgain.load());
    }
    // The times the client program's radio sent min beacons or more in a
    // row with nothing new given between them: the program stalled (-1: no
    // answer).
    int clientStalls(int min) { return count("stalls " + std::to_string(min)); }
    // The times a radio command of the client program failed and its client
    // closed the channel (-1: no answer): a stall outlasted the command's
    // bound.
    int clientFailures() { return count("failures"); }
    // The client program's answer "WORD N" to a command whose first word is
    // WORD: N (-1, and a failure that shows the answer, otherwise).
    int count(const std::string& command)
    {
        const std::string answer = ask(command);
        std::istringstream in(answer);
        std::string word;
        int n = -1;
        if (in >> word >> n && word == command.substr(0, command.find(' ')))
            return n;
        ADD_FAILURE() << command << ": " << answer;
        return -1;
    }
    // The requests of the host (acknowledged data or bursts its radio took)
    // after whose end (sent, or failed: the client may have it all the
    // same) the client's beacons showed it idle kUntakenBeacons times
    // before they showed it busy or its answer came. Read from this
    // process's radio log.
    int requestsShownUntaken()
    {
        using Direction = kivo::sim::AntFrameRecord::Direction;
        enum { None, Sent, Ended } request = None;
        int idle = 0, untaken = 0;
        for (const auto& r : sim.log()) {
            const Bytes& f = r.bytes; // 0xA4, length, id, channel, ...
            if (f.size() < 7 || (f[3] & 0x1F) != 0)
                continue;
            const uint8_t id = f[2];
            if (r.direction == Direction::Sent) {
                if (id == 0x4F || id == 0x50) {
                    request = Sent;
                    idle = 0;
                }
            } else if (id == 0x40 && f[4] == 0x01 && (f[5] == 0x05 || f[5] == 0x06)) {
                if (request == Sent)
                    request = Ended;
            } else if (request == Ended && id == 0x4E && f[4] == 0x43) {
                if (f[6] != 1 && f[6] != 2) {
                    request = None; // busy, or another layer
                } else if (++idle == kUntakenBeacons) {
                    ++untaken;
                    request = None;
                }
            } else if (id == 0x4F || id == 0x50) {
                request = None; // its answer
            }
        }
        return untaken;
    }
    // The host ends the link and the client program opens its beacon again
    // for the next. The host may have taken the link for lost before it
    // was asked to end it (0), or be about to (2: the loss is what it has
    // in hand): it says so, and only a client program that stalled on this
    // link (its beacons two or more behind it, since stallsBefore) shows
    // it a lower layer. The client's application lets go of the link then
    // as well, and the next link goes on. A stall may outlast a radio
    // command's bound in the client program as well: its client then
    // closes the channel and says so (228), and its application opens the
    // beacon again (reopen waits until it is open).
    void linkEnds(int stallsBefore, int* lost)
    {
        const int disconnect = ANTFSHost_Disconnect();
        if (disconnect == 1) {
            ASSERT_EQ(host.next(), 114u);
        } else {
            ASSERT_TRUE(disconnect == 0 || disconnect == 2) << disconnect;
            ASSERT_EQ(host.next(), 113u);
            EXPECT_GT(clientStalls(2), stallsBefore);
            ++*lost;
            ASSERT_EQ(ask("close"), "close");
        }
        ASSERT_EQ(ask("reopen"), "reopen");
    }
    void quit()
    {
        ASSERT_TRUE(client.send("quit"));
        int status = -1;
        EXPECT_TRUE(client.waitExit(kWaitMs, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

} // namespace

TEST_F(TwoProcesses, TheHostFindsLinksAndTransfersWithAClientOfAnotherProcess)
{
    // The client's next event, the one expected: where a stall of the
    // client program had a request asked again, the client tells of it
    // again, and such a repeat of an event seen before is passed over (the
    // application answers every erase it is told of, so an erase told again
    // is answered again).
    std::set<uint32_t> seen;
    int repeats = 0;
    auto clientEvent = [&](uint32_t expected, uintptr_t* parameter = nullptr) {
        for (;;) {
            uintptr_t value = 0;
            const uint32_t event = nextClientEvent(client, &value);
            if (event != expected && seen.count(event)) {
                ++repeats;
                continue;
            }
            seen.insert(event);
            if (parameter)
                *parameter = value;
            return event;
        }
    };
    ASSERT_EQ(ANTFSHost_Search(), 1);
    ASSERT_EQ(host.next(), 115u);
    EXPECT_EQ(clientEvent(202), 202u);
    EXPECT_EQ(clientEvent(205), 205u); // the host asked who it is
    EXPECT_EQ(host.info.serialNumber, 0x12345678u);
    EXPECT_EQ(host.info.deviceType, 1);
    EXPECT_EQ(host.info.channelDeviceNumber, 0x5678);
    // Both radios moved to the link's frequency.
    const unsigned code = senvoy::ANTFSHost_CurrentEngine()->linkFrequencyAt(0);
    sim.withModel([&](AntRadioModel& m) { EXPECT_EQ(m.channel(0).rf, code); });
    EXPECT_EQ(ask("rf"), "rf " + std::to_string(code));

    ASSERT_EQ(ANTFSHost_PassThru(), 1);
    EXPECT_EQ(host.next(), 109u);
    EXPECT_EQ(clientEvent(206), 206u);

    const Bytes directory = kivo::test::antfsClientDirectory();
    ASSERT_EQ(ANTFSHost_Directory(), 1);
    uintptr_t parameter = 99;
    EXPECT_EQ(host.next(&parameter), 101u);
    EXPECT_EQ(parameter, 0u);
    EXPECT_EQ(clientEvent(211), 211u);
    const uint8_t* dir = static_cast<const uint8_t*>(ANTFSHost_GetDirectoryData());
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(Bytes(dir, dir + directory.size()), directory);

    ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
    EXPECT_EQ(host.next(&parameter), 101u);
    EXPECT_EQ(parameter, 5u);
    EXPECT_EQ(clientEvent(211), 211u);
    const std::string saved = root.readFile("\\SystemDrive\\5.dat");
    EXPECT_EQ(Bytes(saved.begin(), saved.end()), kivo::test::antfsClientFile5());

    // The application answers on a thread of its own, as soon as it is told
    // (an answer to the erase told first may be refused where a copy asked
    // again replaced it: the replacement is told and answered in turn).
    ASSERT_EQ(ask("erase-answers 0"), "erase-answers");
    ASSERT_EQ(ANTFSHost_Erase(5), 1);
    EXPECT_EQ(clientEvent(224, &parameter), 224u);
    EXPECT_EQ(parameter, 5u);
    EXPECT_EQ(host.next(), 116u);
    EXPECT_EQ(clientEvent(225), 225u);

    const uint8_t data[16] = { 1, 2, 3 };
    ASSERT_EQ(ANTFSHost_Upload(7, sizeof data, data), 1);
    EXPECT_EQ(host.next(), 106u); // refused: this client takes no uploads
    EXPECT_EQ(clientEvent(219), 219u);

    ASSERT_EQ(ANTFSHost_Disconnect(), 1);
    EXPECT_EQ(host.next(), 114u);
    EXPECT_EQ(clientEvent(203), 203u);
    EXPECT_EQ(clientEvent(229), 229u);

    RecordProperty("repeats", repeats);
    EXPECT_LE(repeats, 2 * givenUp.askedAgain.load()); // an erase's 224 and 225
    expectNoMoreThanStallsCost();
    quit();
}

// An application that asks for a file the moment the client let it in,
// link after link, against the client program: its engine moves to
// transport only once its answer to the authentication went out, and
// drops what it is asked before. Every download is asked once the client
// shows itself in transport, and saved whole on its link. The client shows
// itself busy the moment it takes a request: it is asked one twice only
// where its program stalled. Each link runs the same race (the download is
// asked 3 ms after the answer to the authentication came, and costs a
// beacon): forty sample how a loaded machine orders it as well as more do.
TEST_F(TwoProcesses, EveryLinkDownloadsTheFileAskedTheMomentItWasLetIn)
{
    ASSERT_EQ(ask("mute"), "mute");
    const Bytes file5 = kivo::test::antfsClientFile5();
    int lost = 0;
    for (int link = 0; link < 40; ++link) {
        SCOPED_TRACE("link " + std::to_string(link));
        const int stallsBefore = clientStalls(2);
        std::remove(ce::resolvePath("\\SystemDrive\\5.dat").c_str());
        ASSERT_NO_FATAL_FAILURE(linked());
        ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 5u);
        const std::string saved = root.readFile("\\SystemDrive\\5.dat");
        ASSERT_EQ(Bytes(saved.begin(), saved.end()), file5);
        ASSERT_NO_FATAL_FAILURE(linkEnds(stallsBefore, &lost));
    }
    RecordProperty("lost", lost);
    expectNoMoreThanStallsCost();
    quit();
}

// The sync application's loop against the client program: four hundred
// downloads, every other one cancelled 0-20 ms after it was asked (two
// hundred cancels, ten to a millisecond of that span). The files are of one
// size, so only the order of what the client sends tells a late answer from
// the right one. None is saved with another file's bytes and none is lost;
// a stall of the client program costs no more than the host's rules say.
TEST_F(TwoProcesses, DownloadsCancelledJustAfterTheyWereAskedLeaveNoFileWithAnothersBytes)
{
    ASSERT_EQ(ask("files 11 4 600"), "files");
    ASSERT_EQ(ask("mute"), "mute");
    ASSERT_NO_FATAL_FAILURE(linked());
    kivo::test::AntfsCancelLoop loop;
    for (uint16_t index = 11; index <= 14; ++index)
        loop.files[index] = kivo::test::antfsClientFileOf(index, 600);
    loop.downloads = 400;
    loop.cancelAfterUs = 20000;
    loop.saved = [&](uint32_t index) {
        const std::string s = root.readFile("\\SystemDrive\\" + std::to_string(index) + ".dat");
        return Bytes(s.begin(), s.end());
    };
    loop.forget = [&](uint32_t index) {
        std::remove(ce::resolvePath("\\SystemDrive\\" + std::to_string(index) + ".dat").c_str());
    };
    ASSERT_NO_FATAL_FAILURE(loop.run(host));
    RecordProperty("cancelled", loop.cancelled);
    EXPECT_EQ(loop.wrong, 0);
    expectNoMoreThanStallsCost();
    quit();
}

// The host's radio reports every third download request failed though the
// client program took it (its acknowledgement lost on the way back): the
// client answers it all the same, and that answer is owed before the
// request goes out again. Every file is saved with its own bytes on its
// link, and no wait is sat out to its bound unless a stall of the client
// program had a copy asked again.
TEST_F(TwoProcesses, ARequestWhoseAcknowledgementWasLostIsOwedItsAnswer)
{
    ASSERT_EQ(ask("files 11 4 600"), "files");
    ASSERT_EQ(ask("mute"), "mute");
    const auto acks = loseEveryThirdAcknowledgementOf(0x09);
    ASSERT_NO_FATAL_FAILURE(linked());
    for (int n = 0; n < 60; ++n) {
        const uint16_t index = uint16_t(11 + n % 4);
        SCOPED_TRACE("download " + std::to_string(n) + " of " + std::to_string(index));
        ASSERT_NO_FATAL_FAILURE(downloads(index, kivo::test::antfsClientFileOf(index, 600)));
    }
    sim.withModel([](AntRadioModel& m) { m.loseAcknowledgements({}); });
    EXPECT_GE(acks->lost.load(), 20);
    expectNoMoreThanStallsCost();
    quit();
}

// The client's application takes a while to hand over a file the host
// asked for and cancelled at once; an erase is asked right after the
// cancel. The client shows itself busy until the application has answered,
// past the time the host waits for an answer: the erase is asked once the
// cancelled download's answer came, told to the client's application and
// done. The host's bounds are shrunk only as far as leaves the client
// program's stalls a margin: the host waits 2.5 s for the client to show
// itself in transport as well (a stall longer than that ends the link).
TEST_F(TwoProcesses, AnEraseAskedWhileTheApplicationHoldsACancelledDownloadIsToldAndDone)
{
    senvoy::ANTFSHostEngine::setTimeScaleForTests(4); // an answer is waited for 2.5 s, a busy client 15 s
    ASSERT_NO_FATAL_FAILURE(linked());
    EXPECT_EQ(nextClientEvent(client), 202u);
    EXPECT_EQ(nextClientEvent(client), 205u);
    EXPECT_EQ(nextClientEvent(client), 206u);
    ASSERT_EQ(ask("hold 5000"), "hold");
    ASSERT_EQ(ask("erase-answers 0"), "erase-answers"); // as the round trip does
    ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
    ASSERT_EQ(client.line(kWaitMs), "asked 5");
    ASSERT_EQ(ANTFSHost_Cancel(), 1);
    uint32_t event = host.next();
    EXPECT_TRUE(event == 103 || event == 118) << event;
    if (event == 103) {
        EXPECT_EQ(host.next(), 118u);
    }
    ASSERT_EQ(ANTFSHost_Erase(5), 1);
    uintptr_t parameter = 0;
    for (event = nextClientEvent(client, &parameter); event == 211 || event == 212;)
        event = nextClientEvent(client, &parameter); // the cancelled download's answer went out
    EXPECT_EQ(event, 224u);
    EXPECT_EQ(parameter, 5u);
    EXPECT_EQ(host.next(), 116u);
    EXPECT_EQ(givenUp.count, 0);
    senvoy::ANTFSHostEngine::setTimeScaleForTests(1);
    quit();
}

// The host's radio reports every third erase request failed though the
// client program took it. The host awaits the client's answer to the copy
// it sent rather than sending another: the client's application is asked
// each erase once, and its answer is reported done. The download asked next
// goes out as soon as the client is ready again, not once the erase's bound
// has passed, and is saved with its own bytes. A request goes out again,
// and is told and answered again, only where a stall of the client program
// had it asked again.
TEST_F(TwoProcesses, AnEraseWhoseAcknowledgementWasLostIsDoneOnceAndHoldsNoDownloadBack)
{
    ASSERT_EQ(ask("files 11 4 600"), "files");
    ASSERT_NO_FATAL_FAILURE(linked());
    EXPECT_EQ(nextClientEvent(client), 202u);
    EXPECT_EQ(nextClientEvent(client), 205u);
    EXPECT_EQ(nextClientEvent(client), 206u);
    const auto acks = loseEveryThirdAcknowledgementOf(0x0B);
    // The client's application answers every erase it is told of: one
    // asked again that the client took after all is told and answered
    // twice, as a download asked again is answered twice. Their events may
    // come before any event the row awaits next, and are counted.
    ASSERT_EQ(ask("erase-answers 0"), "erase-answers");
    int answeredAgain = 0;
    // The client's next event but such repeats: expected (with parameter
    // when it is not -1), or the first other than a repeat.
    auto clientEvent = [&](uint32_t expected, long parameter = -1) {
        for (;;) {
            uintptr_t value = 0;
            const uint32_t event = nextClientEvent(client, &value);
            if (event == expected && (parameter < 0 || value == uintptr_t(parameter)))
                return event;
            if (event != 211 && event != 224 && event != 225)
                return event;
            if (event != 225)
                ++answeredAgain;
        }
    };
    constexpr int kErases = 15;
    for (int n = 0; n < kErases; ++n) {
        const uint16_t erased = uint16_t(11 + n % 4);
        const uint16_t asked = uint16_t(11 + (n + 1) % 4);
        SCOPED_TRACE("erase " + std::to_string(n) + " of " + std::to_string(erased));
        ASSERT_EQ(ANTFSHost_Erase(erased), 1);
        ASSERT_EQ(clientEvent(224, erased), 224u);
        ASSERT_EQ(host.next(), 116u);
        EXPECT_EQ(clientEvent(225), 225u);

        ASSERT_NO_FATAL_FAILURE(downloads(asked, kivo::test::antfsClientFileOf(asked, 600)));
        EXPECT_EQ(clientEvent(211), 211u);
    }
    sim.withModel([](AntRadioModel& m) { m.loseAcknowledgements({}); });
    EXPECT_GE(acks->copies.load(), kErases);
    EXPECT_LE(acks->copies.load(), kErases + givenUp.askedAgain.load());
    EXPECT_GE(acks->lost.load(), 5);
    EXPECT_LE(answeredAgain, givenUp.askedAgain.load());
    expectNoMoreThanStallsCost();
    quit();
}

// The host's radio reports every third pass-through authentication failed
// though the client program took it and let the host in. The host awaits
// the client's answer to the copy it sent: every link reaches transport
// with one authentication (another only where a stall of the client
// program had it asked again), and the file asked the moment it did is
// saved whole without a wait sat out to its bound.
TEST_F(TwoProcesses, APassThroughWhoseAcknowledgementWasLostLetsTheHostInAndItsDownloadThrough)
{
    ASSERT_EQ(ask("mute"), "mute");
    const auto acks = loseEveryThirdAcknowledgementOf(0x04, 0); // pass-through
    const Bytes file5 = kivo::test::antfsClientFile5();
    constexpr int kLinks = 15;
    int lost = 0;
    for (int link = 0; link < kLinks; ++link) {
        SCOPED_TRACE("link " + std::to_string(link));
        const int stallsBefore = clientStalls(2);
        ASSERT_NO_FATAL_FAILURE(linked());
        ASSERT_NO_FATAL_FAILURE(downloads(5, file5));
        ASSERT_NO_FATAL_FAILURE(linkEnds(stallsBefore, &lost));
    }
    sim.withModel([](AntRadioModel& m) { m.loseAcknowledgements({}); });
    RecordProperty("lost", lost);
    EXPECT_GE(acks->copies.load(), kLinks);
    EXPECT_LE(acks->copies.load(), kLinks + givenUp.askedAgain.load());
    EXPECT_GE(acks->lost.load(), 5);
    expectNoMoreThanStallsCost();
    quit();
}
