// The ANT-FS exports driven from several threads on the simulated air, as
// an application and a host do: two users opening one channel at once,
// two Deinits while a callback still runs, and requests that meet a
// Cancel.
#include "ant/antfs/antfs_client_api.h"
#include "ant/antfs/antfs_client_engine.h"
#include "ant/antfs/antfs_host_api.h"
#include "ant/antfs/antfs_host_engine.h"
#include "ant/core/ant_command.h"
#include "ant/core/checksums.h"
#include "ant/core/ant_library.h"
#include "ant/senvoy_antfs.h"

#include "platform/paths.h"
#include "sim/ant_radio/ant_radio_model.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/antfs_peers.h"
#include "tests/ant/antfs/antfs_cancel_loop.h"
#include "tests/ant/antfs/antfs_host_peer_fixture.h"
#include "tests/ant/antfs/antfs_round_trip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace senvoy;
using kivo::sim::AntFsClientScript;
using kivo::sim::AntRadioModel;
using kivo::sim::AntRadioSim;
using Bytes = std::vector<uint8_t>;
using Events = kivo::test::AntfsEvents;

namespace {

constexpr uint32_t kWaitMs = 20000;

Bytes fileOf(uint16_t index, size_t size)
{
    return kivo::test::antfsClientFileOf(index, size);
}

using kivo::test::waitUntil;

// Calls a request export until it is taken (1), as an application that
// asks again while the host is busy does; what it finally returned.
int askUntilTaken(const std::function<int()>& call)
{
    int r = 0;
    waitUntil([&] { return (r = call()) == 1; });
    return r;
}

// The host on channel 0 against the scripted client, which has files 5
// and 6.
struct ExportsRace : kivo::test::AntfsHostAgainstPeerWithFiles {
    // The host linked afresh on channel 0, with the client started over.
    void relinked()
    {
        peer.stop();
        peer.clear();
        ASSERT_EQ(ANTFSHost_Open(0), 1);
        ASSERT_NO_FATAL_FAILURE(linked());
    }
    // A download of index asked, taken by the client and cancelled; with
    // endHeld, the radio's end of the request comes only after the cancel.
    void cancelledOnceTaken(uint16_t index, bool endHeld)
    {
        const size_t asked = commands(0x09).size();
        if (endHeld)
            sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
        ASSERT_EQ(ANTFSHost_Download(index, 0, 0), 1);
        ASSERT_TRUE(took(0x09, asked + 1));
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        EXPECT_EQ(host.next(), 103u);
        EXPECT_EQ(host.next(), 118u);
        if (endHeld) {
            sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
            sim.deliverHeld();
        }
    }
};

uint8_t clientState()
{
    ANTFSClientApi* api = ANTFSClient_Current();
    return api ? api->engine().getState() : 0;
}

// The client's configuration, beaconing away from where the host searches
// and links; what ANTFSClient_Config returned.
int configureClientAway()
{
    ANTFSClientConfig config = kivo::test::antfsClientConfig();
    config.beaconRfFrequency = 66;
    return ANTFSClient_Config(&config);
}

// A client made with this callback, beaconing on channel 1 away from the
// host; whether every step was taken.
bool clientBeaconingAway(void* context, ANTFSEventCallback callback)
{
    return ANTFSClient_InitEx(context, callback) == 1 && configureClientAway() == 1 && ANTFSClient_Open(1) == 1
        && ANTFSClient_OpenBeacon() == 1;
}

// Whatever fails, the client goes before what its callback uses.
struct ClientEnds {
    ~ClientEnds()
    {
        ANTFSClient_Close();
        ANTFSClient_DeinitEx();
    }
};

} // namespace

// A host linked on channel 0 and a client beaconing on channel 1 each open
// the free channel 2 from a thread of its own. One takes it; the other is
// refused and keeps its link running where it was.
TEST_F(ExportsRace, TheRefusedOfTwoOpensKeepsItsLinkRunning)
{
    Events client;
    ClientEnds clientEnds;
    ASSERT_EQ(ANTFSClient_InitEx(&client, &Events::callback), 1);
    ASSERT_EQ(configureClientAway(), 1);
    auto clientBeacons = [&] {
        ASSERT_EQ(ANTFSClient_Open(1), 1);
        ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
        ASSERT_EQ(client.next(), 201u);
    };
    ASSERT_NO_FATAL_FAILURE(clientBeacons());
    ASSERT_NO_FATAL_FAILURE(linked());

    constexpr int kRounds = 40;
    int hostRefused = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const uint8_t hostBefore = kivo::test::antfsHostState();
        const uint8_t clientBefore = clientState();
        ASSERT_EQ(hostBefore, ANTFS_HOST_TRANSPORT);
        std::atomic<int> ready { 0 };
        std::atomic<bool> go { false };
        int hostOpened = -1, clientOpened = -1;
        auto opener = [&](int* result, int (*open)(uint8_t)) {
            return std::thread([&ready, &go, result, open] {
                ++ready;
                while (!go)
                    std::this_thread::yield();
                *result = open(2);
            });
        };
        std::thread hostThread = opener(&hostOpened, &ANTFSHost_Open);
        std::thread clientThread = opener(&clientOpened, &ANTFSClient_Open);
        while (ready < 2)
            std::this_thread::yield();
        go = true;
        hostThread.join();
        clientThread.join();
        ASSERT_EQ(hostOpened + clientOpened, 1) << "host " << hostOpened << ", client " << clientOpened;

        if (hostOpened == 0) {
            ++hostRefused;
            EXPECT_EQ(kivo::test::antfsHostState(), hostBefore);
            ASSERT_NO_FATAL_FAILURE(downloads(5, file5));
        } else {
            ASSERT_NO_FATAL_FAILURE(relinked());
        }
        if (clientOpened == 0) {
            EXPECT_EQ(clientState(), clientBefore);
            // Its beacon still runs on channel 1: it closes and opens again.
            ASSERT_EQ(ANTFSClient_CloseBeacon(), 1);
            ASSERT_EQ(client.next(), 229u);
            ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
            ASSERT_EQ(client.next(), 201u);
        } else {
            // The client moved: its beacon does not run on without it on
            // the channel it left. It moves back and beacons at once.
            sim.withModel([](AntRadioModel& m) { EXPECT_EQ(m.channel(1).state, 0); });
            ASSERT_NO_FATAL_FAILURE(clientBeacons());
        }
    }
    RecordProperty("hostRefused", hostRefused);
}

namespace {

// An application whose callback holds one event until released, then
// calls the exports as an application may, and as its very last step
// says it returned.
struct HeldCallback {
    uint32_t holdCode = 0;
    int (*open)(uint8_t) = nullptr;
    void (*deinit)() = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    int openedAfter = -1;
    std::atomic<bool> returned { false };

    static void callback(uint32_t, uint32_t code, uintptr_t, void* context)
    {
        auto* self = static_cast<HeldCallback*>(context);
        if (code != self->holdCode)
            return;
        {
            std::unique_lock<std::mutex> lock(self->m);
            self->entered = true;
            self->cv.notify_all();
            self->cv.wait(lock, [&] { return self->released; });
        }
        // Answered at once, though another thread's Deinit waits for this
        // callback.
        self->openedAfter = self->open(0);
        self->deinit();
        self->returned = true;
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
};

} // namespace

// A callback holds an event while thread A calls Deinit and then thread B
// does: neither returns before the callback has returned.
TEST_F(ExportsRace, ASecondDeinitReturnsOnlyOnceTheCallbackEnded)
{
    struct Side {
        const char* name;
        void (*deinit)();
        bool (*running)(); // whether the exports still have their object
        // Makes the exports with the callback and brings the held event.
        std::function<void(HeldCallback*)> start;
    };
    const Side sides[] = {
        { "host", &ANTFSHost_Deinit, [] { return ANTFSHost_CurrentEngine() != nullptr; },
            [&](HeldCallback* held) {
                held->holdCode = 115;
                held->open = &ANTFSHost_Open;
                held->deinit = &ANTFSHost_Deinit;
                ANTFSHost_Close();
                ANTFSHost_DeinitEx();
                ASSERT_EQ(ANTFSHost_InitEx(held, &HeldCallback::callback), 1);
                ASSERT_EQ(ANTFSHost_Open(0), 1);
                peer.start();
                ASSERT_EQ(ANTFSHost_Search(), 1);
            } },
        { "client", &ANTFSClient_Deinit, [] { return ANTFSClient_Current() != nullptr; },
            [](HeldCallback* held) {
                held->holdCode = 201;
                held->open = &ANTFSClient_Open;
                held->deinit = &ANTFSClient_Deinit;
                ASSERT_TRUE(clientBeaconingAway(held, &HeldCallback::callback));
            } },
    };
    for (const Side& side : sides) {
        SCOPED_TRACE(side.name);
        HeldCallback held;
        // Whatever fails, the exports go before the callback's records.
        struct Ends {
            const Side& side;
            HeldCallback& held;
            ~Ends()
            {
                held.release();
                side.deinit();
            }
        } ends { side, held };
        ASSERT_NO_FATAL_FAILURE(side.start(&held));
        ASSERT_TRUE(held.waitEntered());

        bool aSawCallbackEnded = false;
        std::thread a([&] {
            side.deinit();
            aSawCallbackEnded = held.returned;
        });
        EXPECT_TRUE(waitUntil([&] { return !side.running(); })); // A's Deinit has taken the object
        // The callback is let go only once B has returned, or after a
        // while without it (B waiting for the callback, as it should): a B
        // that returns early always finds the callback still held.
        std::atomic<bool> bReturned { false };
        std::thread releaser([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (!bReturned && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            held.release();
        });
        side.deinit();
        const bool bSawCallbackEnded = held.returned;
        bReturned = true;
        releaser.join();
        a.join();
        EXPECT_TRUE(bSawCallbackEnded) << "the second Deinit returned while the callback ran";
        EXPECT_TRUE(aSawCallbackEnded) << "the first Deinit returned while the callback ran";
        EXPECT_EQ(held.openedAfter, 0);
    }
}

namespace {
// A callback that calls Deinit itself, then holds its event until let go.
struct SelfEndingCallback {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    std::atomic<bool> returned { false };

    static void callback(uint32_t, uint32_t code, uintptr_t, void* context)
    {
        auto* self = static_cast<SelfEndingCallback*>(context);
        if (code != 201)
            return;
        ANTFSClient_Deinit();
        std::unique_lock<std::mutex> lock(self->m);
        self->entered = true;
        self->cv.notify_all();
        self->cv.wait(lock, [&] { return self->released; });
        self->returned = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        released = true;
        cv.notify_all();
    }
};
void ignoreEvent(uint32_t, uint32_t, uintptr_t, void*) { }
} // namespace

// A callback ended its object with Deinit and still runs; another thread
// makes a new object and ends it: that Deinit returns only once the first
// callback has returned too.
TEST_F(ExportsRace, ADeinitAfterACallbacksOwnDeinitReturnsOnlyOnceThatCallbackEnded)
{
    SelfEndingCallback held;
    struct Ends {
        SelfEndingCallback& held;
        ~Ends()
        {
            held.release();
            ANTFSClient_Deinit();
        }
    } ends { held };
    ASSERT_TRUE(clientBeaconingAway(&held, &SelfEndingCallback::callback));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(held.m);
        return held.entered;
    }));

    ASSERT_EQ(ANTFSClient_InitEx(nullptr, &ignoreEvent), 1);
    // As in the test above: a Deinit that returns early finds the callback
    // still held.
    std::atomic<bool> deinitReturned { false };
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!deinitReturned && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.release();
    });
    const auto start = std::chrono::steady_clock::now();
    ANTFSClient_Deinit();
    const bool sawCallbackEnded = held.returned;
    deinitReturned = true;
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    releaser.join();
    EXPECT_TRUE(sawCallbackEnded) << "Deinit returned while the first object's callback ran";
    // Nor does it sit out its 9 s bound once the callback has ended.
    EXPECT_LT(ms, 4000);
}

// A Download taken after a Cancel, while the cancelled download is still
// ending, runs: the end of the cancelled one leaves it pending.
TEST_F(ExportsRace, ADownloadTakenWhileACancelledOneEndsRuns)
{
    ASSERT_NO_FATAL_FAILURE(linked());
    kivo::test::AntfsHostGiveUps givenUp;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        forget(5);
        // The client holds its answer to the request for file 6, so that
        // download surely runs when the cancel comes, and then drops it:
        // no late answer of it can be taken for the next.
        peer.script([](AntFsClientScript& s) { s.answersLeft = 0; });
        // Asked once the client showed itself idle since its last answer:
        // what it shows busy then is surely this request.
        ASSERT_TRUE(beaconsPass(2));
        const size_t asked = commands(0x09).size();
        ASSERT_EQ(ANTFSHost_Download(6, 0, 0), 1);
        ASSERT_TRUE(took(0x09, asked + 1));
        ASSERT_TRUE(beaconsPass(2));
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        // Asked again and again, so it is taken the moment the cancelled
        // download has let the link go.
        ASSERT_EQ(askUntilTaken([] { return ANTFSHost_Download(5, 0, 0); }), 1);
        peer.script([](AntFsClientScript& s) {
            s.dropHeld = true;
            s.answersLeft = -1;
        });
        EXPECT_EQ(host.next(), 103u); // the cancelled download
        EXPECT_EQ(host.next(), 118u);
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 5u);
        EXPECT_EQ(saved(5), file5);
    }
    // Nor does the next sit out the bound of the wait for the cancelled
    // one's answer: the client showed itself busy with it, then not.
    EXPECT_EQ(givenUp.count, 0);
}

// A request posted just before a Cancel goes with it: after the 118 the
// link takes the next request at once, and nothing of the dropped one runs.
TEST_F(ExportsRace, ARequestPostedJustBeforeACancelIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(linked());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        forget(5);
        // The client holds its answers, so a download the engine took
        // cannot end before the cancel reaches it.
        peer.script([](AntFsClientScript& s) { s.answersLeft = 0; });
        ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        // The download ends failed if the engine took it before the cancel.
        uint32_t event;
        while ((event = host.next()) == 103)
            ;
        ASSERT_EQ(event, 118u);
        peer.script([](AntFsClientScript& s) { s.answersLeft = -1; });
        // An erase, whose answer no late download answer is taken for.
        ASSERT_EQ(ANTFSHost_Erase(9), 1) << "the download still runs";
        EXPECT_EQ(host.next(), 116u);
        EXPECT_TRUE(saved(5).empty());
    }
}

// A search round that ends (the radio's search timed out) as the cancel
// comes is not posted again: nothing is pending after the 118.
TEST_F(ExportsRace, ASearchRoundEndingAsTheCancelComesIsNotPostedAgain)
{
    ANTFSHostEngine::setTimeScaleForTests(100); // a round waits for beacons 0.6 s
    ASSERT_EQ(ANTFSHost_Search(), 1);
    ASSERT_TRUE(waitUntil([&] {
        bool searching = false;
        sim.withModel([&](AntRadioModel& m) { searching = m.channel(0).state == 2; });
        return searching;
    }));
    // The radio's search ends; the host's question of how the channel
    // stands is held until the cancel has come.
    sim.setAnswerMode(AntRadioSim::AnswerMode::Held);
    sim.withModel([](AntRadioModel& m) { m.channel(0).state = 1; });
    ASSERT_TRUE(waitUntil([&] { return sim.heldCount() > 0; }));
    ASSERT_EQ(ANTFSHost_Cancel(), 1);
    sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    sim.deliverHeld();
    ASSERT_EQ(host.next(), 118u);
    // Idle with nothing pending: neither still searching nor searching on.
    EXPECT_EQ(ANTFSHost_Search(), 1);
}

// A download cancelled while the client's answer to it is coming in, and
// the next file asked for: what came of the cancelled one began before the
// next request went out, so it is no answer to it. The next file is saved
// with its own bytes, never the cancelled file's.
TEST_F(ExportsRace, AnAnswerBegunBeforeTheNextRequestIsNotTakenForIt)
{
    const Bytes file7 = fileOf(7, 600);
    peer.script([&](AntFsClientScript& s) { s.files[7] = file7; });
    ASSERT_NO_FATAL_FAILURE(linked());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        forget(5);
        // The answer for file 7 stops after its first packet; its rest is
        // held, and so is every answer after it.
        peer.script([](AntFsClientScript& s) {
            s.cutAnswers = 1;
            s.answersLeft = 1;
        });
        const size_t asked = commands(0x09).size();
        ASSERT_EQ(ANTFSHost_Download(7, 0, 0), 1);
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.answersLeft == 0 && s.heldAnswers == 1; }, kWaitMs));
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        EXPECT_EQ(host.next(), 103u);
        EXPECT_EQ(host.next(), 118u);
        ASSERT_EQ(ANTFSHost_Download(5, 0, 0), 1);
        // The request for file 5 reached the client: the rest of file 7's
        // answer comes after it, then the answer for file 5.
        ASSERT_TRUE(took(0x09, asked + 2));
        peer.script([](AntFsClientScript& s) { s.answersLeft = -1; });
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 5u);
        const Bytes kept = saved(5);
        EXPECT_TRUE(kept == file5) << (kept == file7 ? "file 7's bytes saved as file 5"
                                                     : std::to_string(kept.size()) + " bytes saved as file 5");
    }
}

// A sync application's loop, cancels 0-3 ms after the request: no file is
// saved with another file's bytes.
TEST_F(ExportsRace, DownloadsCancelledJustAfterTheyWereAskedLeaveNoFileWithAnothersBytes)
{
    kivo::test::AntfsCancelLoop loop;
    for (uint16_t index = 11; index <= 14; ++index)
        loop.files[index] = fileOf(index, 300 + 200 * (index - 11)); // each answered in one block
    loop.saved = [&](uint32_t index) { return saved(index); };
    loop.forget = [&](uint32_t index) { forget(index); };
    peer.script([&](AntFsClientScript& s) { s.files.insert(loop.files.begin(), loop.files.end()); });
    ASSERT_NO_FATAL_FAILURE(linked());
    ASSERT_NO_FATAL_FAILURE(loop.run(host));
    RecordProperty("cancelled", loop.cancelled);
    EXPECT_EQ(loop.wrong, 0);
}

// The client holds its answer to a download the user cancelled, showing
// itself busy, past the time the host waits for such an answer, while the
// next file is asked for: a busy client takes no other request, so the
// host asks nothing until that answer has come, and the next file gets its
// own bytes. The cancel comes once the request went out, or while the
// radio's end of the request is still on its way (the client may have it
// then).
TEST_F(ExportsRace, TheNextRequestWaitsWhileTheClientIsBusyWithACancelledOnesAnswer)
{
    ANTFSHostEngine::setTimeScaleForTests(10); // an answer is waited for 1 s, a busy client 6 s
    ASSERT_NO_FATAL_FAILURE(linked());
    kivo::test::AntfsHostGiveUps givenUp;
    for (const bool endOnItsWay : { false, true }) {
        SCOPED_TRACE(endOnItsWay ? "the request's end on its way" : "the request went out");
        forget(6);
        peer.script([](AntFsClientScript& s) { s.answersLeft = 0; });
        const size_t asked = commands(0x09).size();
        ASSERT_NO_FATAL_FAILURE(cancelledOnceTaken(5, endOnItsWay));
        ASSERT_EQ(ANTFSHost_Download(6, 0, 0), 1);
        // Beacon after beacon shows the client busy, for 1.5 s: the request
        // for 6 waits.
        ASSERT_TRUE(beaconsPass(75));
        EXPECT_EQ(commands(0x09).size(), asked + 1) << "asked while the client was busy with the cancelled request";
        peer.script([](AntFsClientScript& s) { s.answersLeft = -1; });
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 6u);
        EXPECT_EQ(saved(6), file6);
    }
    EXPECT_EQ(givenUp.count, 0);
}

// As above, but the client shows itself busy past the longest the host
// waits for a busy client (here 6 s), and lets the cancelled download's
// answer out only after that: the next file is never asked of it (it
// could not take it, and would answer the old request). The next download
// fails, the link ends, and no file holds another file's bytes; a new
// link downloads it. So too when the client's beacons showed it busy ever
// since its last answer: such a beacon may be left over from that answer,
// yet past the bound of a request it owes, it tells that the client still
// has it.
TEST_F(ExportsRace, AClientBusyPastTheLongestWaitIsAskedNothingAndLetGo)
{
    ANTFSHostEngine::setTimeScaleForTests(10); // an answer is waited for 1 s, a busy client 6 s
    struct Row {
        const char* what;
        uint8_t command;
        std::function<int()> ask;
        uint32_t failed;
        bool busySinceAnswer;
    };
    const Row rows[] = {
        { "the next download", 0x09, [] { return ANTFSHost_Download(6, 0, 0); }, 103, false },
        { "an erase", 0x0B, [] { return ANTFSHost_Erase(6); }, 117, false },
        { "the next download, busy ever since the last answer", 0x09, [] { return ANTFSHost_Download(6, 0, 0); }, 103,
            true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(linked());
        forget(6);
        if (row.busySinceAnswer) {
            peer.script([](AntFsClientScript& s) { s.busyAfterAnswers = 1u << 30; });
            ASSERT_NO_FATAL_FAILURE(downloads(5, file5));
        }
        peer.script([](AntFsClientScript& s) { s.answersLeft = 0; });
        const size_t asked = commands(row.command).size() + (row.command == 0x09 ? 1 : 0);
        const size_t disconnects = commands(0x03).size();
        ASSERT_NO_FATAL_FAILURE(cancelledOnceTaken(5, false));
        ASSERT_EQ(row.ask(), 1);
        EXPECT_EQ(host.next(), row.failed);
        EXPECT_EQ(kivo::test::antfsHostState(), ANTFS_HOST_IDLE);
        ASSERT_TRUE(took(0x03, disconnects + 1)) << "the client was not let go";
        EXPECT_EQ(commands(row.command).size(), asked) << "asked while the client was busy with the cancelled request";
        peer.script([](AntFsClientScript& s) {
            s.answersLeft = -1;
            s.busyAfterAnswers = 0;
        });
        ASSERT_TRUE(peer.waitScript([](const AntFsClientScript& s) { return s.heldAnswers == 0; }, kWaitMs));
        EXPECT_TRUE(saved(6).empty()) << saved(6).size() << " bytes saved as file 6";
    }
    ASSERT_NO_FATAL_FAILURE(linked());
    ASSERT_NO_FATAL_FAILURE(downloads(6, file6));
}

// The wait for the answer to a cancelled request ends as soon as the
// client cannot send it, not on the host's bound: the radio refused the
// request (the client never had it; one the radio failed it may have, its
// acknowledgement lost); the client showed itself busy with it, then
// dropped it; the link it was asked on ended. The next download is asked
// at once and saved.
TEST_F(ExportsRace, TheWaitForACancelledRequestsAnswerEndsOnceItCannotCome)
{
    ANTFSHostEngine::setTimeScaleForTests(10);
    ASSERT_NO_FATAL_FAILURE(linked());
    // Until the host has cancelled the download of 5, which the client
    // took once it had shown itself idle since its last answer (what it
    // shows busy then is surely this request).
    auto cancelled = [&](bool endHeld) {
        ASSERT_TRUE(beaconsPass(2));
        ASSERT_NO_FATAL_FAILURE(cancelledOnceTaken(5, endHeld));
    };
    struct Row {
        const char* name;
        std::function<void()> run;
    };
    const Row rows[] = {
        { "the radio refused it",
            [&] {
                sim.withModel([](AntRadioModel& m) { m.setResponseCode(0x50, 0x1F, 1); });
                peer.script([](AntFsClientScript& s) { s.silentCommands = 1; });
                ASSERT_NO_FATAL_FAILURE(cancelled(true));
            } },
        { "the client showed itself busy with it, then dropped it",
            [&] {
                peer.script([](AntFsClientScript& s) { s.answersLeft = 0; });
                ASSERT_NO_FATAL_FAILURE(cancelled(true));
                ASSERT_TRUE(beaconsPass(3));
                peer.script([](AntFsClientScript& s) {
                    s.dropHeld = true;
                    s.answersLeft = -1;
                });
            } },
        { "the link ended",
            [&] {
                peer.script([](AntFsClientScript& s) { s.answersLeft = 0; });
                ASSERT_NO_FATAL_FAILURE(cancelled(false));
                ASSERT_TRUE(beaconsPass(3));
                ASSERT_EQ(ANTFSHost_Disconnect(), 1);
                ASSERT_EQ(host.next(), 114u);
                peer.script([](AntFsClientScript& s) {
                    s.dropHeld = true;
                    s.answersLeft = -1;
                });
                ASSERT_EQ(ANTFSHost_Search(), 1);
                ASSERT_EQ(host.next(), 115u);
                ASSERT_EQ(ANTFSHost_PassThru(), 1);
                ASSERT_EQ(host.next(), 109u);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        forget(6);
        kivo::test::AntfsHostGiveUps givenUp;
        ASSERT_NO_FATAL_FAILURE(row.run());
        ASSERT_EQ(ANTFSHost_Download(6, 0, 0), 1);
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 6u);
        EXPECT_EQ(saved(6), file6);
        EXPECT_EQ(givenUp.count, 0) << "the host sat out its bound";
    }
}

namespace {

// A client's whole answer (after its beacon) to a download of this file
// from its start.
Bytes downloadAnswerOf(const Bytes& file)
{
    Bytes a { 0x44, 0x89, 0, 0 };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            a.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(file.size()));
    put32(0);
    put32(uint32_t(file.size()));
    a.insert(a.end(), file.begin(), file.end());
    a.resize(16 + (file.size() + 7) / 8 * 8, 0);
    const uint16_t crc = Crc16_Update(0, file.data(), file.size());
    Bytes footer(8, 0);
    footer[6] = uint8_t(crc);
    footer[7] = uint8_t(crc >> 8);
    a.insert(a.end(), footer.begin(), footer.end());
    return a;
}

} // namespace

// With the client's directory read, the first answer to a download is the
// file's only when its size is what the directory lists: one for a file
// of another size (a late answer to a cancelled request of file 5) is
// never saved as file 6, and the host waits on for its own answer. A
// client that says the other size again, asked again, has a file that
// changed since its directory was read: it is saved as the client sent it.
TEST_F(ExportsRace, AnAnswerForAFileOfAnotherSizeThanListedIsNotSavedAsTheFileAsked)
{
    ANTFSHostEngine::setTimeScaleForTests(10);
    struct Row {
        const char* name;
        uint32_t listedSize6;
        size_t answersTo6; // the requests for 6 the client takes
    };
    const Row rows[] = {
        { "listed as it is", uint32_t(file6.size()), 1 },
        { "listed before it changed", 1200, 2 },
    };
    ASSERT_NO_FATAL_FAILURE(linked());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes directory = kivo::test::antfsDirectoryListing({ { 5, uint32_t(file5.size()) }, { 6, row.listedSize6 } });
        peer.script([&](AntFsClientScript& s) { s.files[0] = directory; });
        ASSERT_EQ(ANTFSHost_Directory(), 1);
        ASSERT_EQ(host.next(), 101u);

        forget(6);
        const size_t asked = commands(0x09).size();
        // The request for 6 is answered with file 5's answer.
        peer.script([&](AntFsClientScript& s) { s.rawAnswers.push_back(downloadAnswerOf(file5)); });
        ASSERT_EQ(ANTFSHost_Download(6, 0, 0), 1);
        uintptr_t parameter = 0;
        ASSERT_EQ(host.next(&parameter), 101u);
        EXPECT_EQ(parameter, 6u);
        const Bytes kept = saved(6);
        EXPECT_TRUE(kept == file6) << (kept == file5 ? "file 5's bytes saved as file 6"
                                                     : std::to_string(kept.size()) + " bytes saved as file 6");
        EXPECT_EQ(commands(0x09).size(), asked + 1 + row.answersTo6);
    }
}

// Each side opens a channel, moves to another and comes back: the channel
// it left is closed on the radio, and the first call after the move back
// works (it used to find the channel still open, take it as set up, and
// fail).
TEST_F(ExportsRace, AMoveAwayAndBackLeavesNothingThatFailsTheNextCall)
{
    auto unassigned = [&](uint8_t channel) {
        uint8_t state = 255;
        sim.withModel([&](AntRadioModel& m) { state = m.channel(channel).state; });
        return state == 0;
    };
    {
        SCOPED_TRACE("client");
        Events client;
        ClientEnds clientEnds;
        ASSERT_EQ(ANTFSClient_InitEx(&client, &Events::callback), 1);
        ASSERT_EQ(configureClientAway(), 1);
        for (uint8_t channel : { 1, 2, 1 }) {
            SCOPED_TRACE(int(channel));
            ASSERT_EQ(ANTFSClient_Open(channel), 1);
            EXPECT_TRUE(unassigned(channel == 1 ? 2 : 1));
            ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
            EXPECT_EQ(client.next(), 201u);
        }
    }
    {
        SCOPED_TRACE("host");
        peer.start();
        ASSERT_EQ(ANTFSHost_Search(), 1);
        ASSERT_EQ(host.next(), 115u);
        ASSERT_EQ(ANTFSHost_Open(3), 1);
        EXPECT_TRUE(unassigned(0));
        ASSERT_EQ(ANTFSHost_Open(0), 1);
        ASSERT_EQ(ANTFSHost_Search(), 1);
        EXPECT_EQ(host.next(), 115u);
    }
}

// The radio's answer to how a channel stands is lost (as a slow radio's
// is, when it comes after its wait), and the channel a side moves to was
// left open by another user with settings of its own. The move still lets
// go of the channel it leaves, and the channel taken is set up from the
// start: the client beacons with its own settings, the host finds its
// client.
TEST_F(ExportsRace, AMoveLetsGoAndSetsUpItsChannelsWhateverTheRadioAnswers)
{
    auto state = [&](uint8_t channel) {
        uint8_t s = 255;
        sim.withModel([&](AntRadioModel& m) { s = m.channel(channel).state; });
        return s;
    };
    auto loseNextStatusQuestion = [&] { sim.withModel([](AntRadioModel& m) { m.dropMessages(0x4D, 1); }); };
    {
        SCOPED_TRACE("client");
        Events client;
        ClientEnds clientEnds;
        ASSERT_TRUE(clientBeaconingAway(&client, &Events::callback));
        ASSERT_EQ(client.next(), 201u);
        sim.withModel([](AntRadioModel& m) {
            kivo::sim::AntSimChannel& c = m.channel(2);
            c.state = 3; // tracking another user's master
            c.type = 0x00;
            c.network = 1;
            c.deviceNumber = 999;
        });
        loseNextStatusQuestion();
        ASSERT_EQ(ANTFSClient_Open(2), 1);
        EXPECT_EQ(state(1), 0) << "the channel left is still set up";
        ASSERT_EQ(ANTFSClient_OpenBeacon(), 1);
        EXPECT_EQ(client.next(), 201u);
        const ANTFSClientConfig config = kivo::test::antfsClientConfig();
        sim.withModel([&](AntRadioModel& m) {
            const kivo::sim::AntSimChannel& c = m.channel(2);
            EXPECT_EQ(c.type, 0x10);
            EXPECT_EQ(c.network, 0);
            EXPECT_EQ(c.deviceNumber, uint16_t(config.serialNumber & 0xFFFF));
        });
    }
    {
        SCOPED_TRACE("host");
        peer.start();
        loseNextStatusQuestion();
        ASSERT_EQ(ANTFSHost_Search(), 1);
        ASSERT_EQ(host.next(), 115u);
        loseNextStatusQuestion();
        ASSERT_EQ(ANTFSHost_Open(3), 1);
        EXPECT_EQ(state(0), 0) << "the channel left is still set up";
    }
}

// While one thread ends the exports' object and makes a new one again and
// again, others call the request exports: each runs on a live object or
// returns 0, and no object goes while a call runs on it (AddressSanitizer
// reports a use after free otherwise).
TEST_F(ExportsRace, RequestExportsRacingDeinitRunOnALiveObjectOrReturn0)
{
    Events client;
    std::atomic<bool> done { false };
    auto hammer = [&](const std::function<void()>& calls) {
        return std::thread([&done, calls] {
            while (!done)
                calls();
        });
    };
    std::vector<std::thread> callers;
    callers.push_back(hammer([] {
        ANTFSHost_Download(5, 0, 0);
        ANTFSHost_Cancel();
        ANTFSHost_Search();
        ANTFSHost_Erase(9);
        ANTFSHost_PassThru();
    }));
    callers.push_back(hammer([] {
        const uint8_t time[4] = { 1, 2, 3, 4 };
        ANTFSHost_SetTime(time);
        ANTFSHost_Disconnect();
        uint8_t pair[8] = {};
        ANTFSHost_Pair(pair, sizeof pair);
    }));
    callers.push_back(hammer([] {
        ANTFSClientConfig config = kivo::test::antfsClientConfig();
        ANTFSClient_Config(&config);
        ANTFSClient_OpenBeacon();
        ANTFSClient_CloseBeacon();
        ANTFSClient_SendEraseResponse(0);
        ANTFSClient_AcceptPair(1);
    }));
    for (int round = 0; round < 30; ++round) {
        ANTFSHost_Deinit();
        ASSERT_EQ(ANTFSHost_InitEx(&host, &kivo::test::AntfsEvents::callback), 1);
        ASSERT_EQ(ANTFSHost_Open(0), 1);
        ANTFSClient_Deinit();
        ASSERT_EQ(ANTFSClient_InitEx(&client, &Events::callback), 1);
        ASSERT_EQ(ANTFSClient_Open(1), 1);
    }
    done = true;
    for (std::thread& t : callers)
        t.join();
    ANTFSClient_Close();
    ANTFSClient_DeinitEx();
}

// As above for an erase, asked with an acknowledged message: what came of
// the cancelled erase of file 5 began before the erase of 6 went out, so
// the client's refusal of 6 is what the host reports.
TEST_F(ExportsRace, ALateAnswerToACancelledEraseIsNotTakenForTheNextErase)
{
    ASSERT_NO_FATAL_FAILURE(linked());
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        // The answer for 5 (erased) stops after its first packet; its rest
        // is held, and so is every answer after it. 6 is refused.
        peer.script([](AntFsClientScript& s) {
            s.cutAnswers = 1;
            s.answersLeft = 1;
            s.responseCodes = { 0, 1 };
        });
        const size_t asked = commands(0x0B).size();
        ASSERT_EQ(ANTFSHost_Erase(5), 1);
        ASSERT_TRUE(peer.waitScript(
            [](const AntFsClientScript& s) { return s.answersLeft == 0 && s.heldAnswers == 1; }, kWaitMs));
        ASSERT_EQ(ANTFSHost_Cancel(), 1);
        uint32_t event;
        while ((event = host.next()) == 117)
            ;
        ASSERT_EQ(event, 118u);
        ASSERT_EQ(ANTFSHost_Erase(6), 1);
        ASSERT_TRUE(took(0x0B, asked + 2));
        peer.script([](AntFsClientScript& s) { s.answersLeft = -1; });
        EXPECT_EQ(host.next(), 117u) << "the cancelled erase's answer was taken for file 6";
    }
}

namespace {
// A callback that ends its object, calls Deinit again, makes a new object
// and ends that one too, all from the callback, and notes how long that
// took: none of these waits for the callback itself.
struct DeinitsInCallback {
    std::atomic<bool> done { false };
    std::atomic<int64_t> ms { -1 };
    static void callback(uint32_t, uint32_t code, uintptr_t, void* context)
    {
        auto* self = static_cast<DeinitsInCallback*>(context);
        if (code != 201 || self->done)
            return;
        const auto start = std::chrono::steady_clock::now();
        ANTFSClient_Deinit();
        ANTFSClient_Deinit();
        ANTFSClient_InitEx(nullptr, &ignoreEvent);
        ANTFSClient_Deinit();
        self->ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
        self->done = true;
    }
};
} // namespace

// Deinits from a callback return at once: none waits for the callback
// itself, which would sit out the 9 s bound of its wait.
TEST_F(ExportsRace, DeinitsFromACallbackReturnAtOnce)
{
    DeinitsInCallback in;
    ASSERT_TRUE(clientBeaconingAway(&in, &DeinitsInCallback::callback));
    ASSERT_TRUE(waitUntil([&] { return in.done.load(); }));
    EXPECT_LT(in.ms.load(), 4000);
    ANTFSClient_Deinit(); // waits for that callback to end
}
