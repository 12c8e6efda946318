// The library core and its exports against the simulated radio.
#include "ant/core/ant_command.h"
#include "ant/core/ant_library.h"
#include "ant/senvoy.h"

#include "sim/ant_radio/ant_radio_sim.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace senvoy;
using kivo::sim::AntRadioModel;
using kivo::sim::AntRadioSim;
using Bytes = std::vector<uint8_t>;

namespace {

// Bounds every wait in this file, both condition waits and waitEvent, so a message or event that
// never comes fails the test after ten seconds instead of hanging it.
constexpr uint32_t kWaitMs = 10000;

// Records what the core hands it.
class RecordingHandler : public ANTChannelHandler {
public:
    // The flag is what isEnabled reports; a handler built with false checks that the core skips
    // disabled handlers on dispatch.
    explicit RecordingHandler(bool enabled = true)
        : m_enabled(enabled)
    {
    }
    // Keeps the channel in the inherited m_channel, which overrides of channel() return, and keeps
    // the framer so a test can compare it with manager->framer().
    void attach(ANTFramer* framer, uint8_t channel) override
    {
        m_channel = channel;
        this->framer = framer;
    }
    // Counted without the lock because it is read only after unregisterChannel has returned; the
    // routing test expects exactly one call.
    void detach() override { ++detached; }
    // Copies 1 + length bytes because the first byte is the message id: a 9-byte payload on 0x4E
    // is recorded as 10 bytes, {0x4E, 0x22, 3, ...}.
    void onMessage(const uint8_t* message, uint16_t length) override
    {
        std::lock_guard<std::mutex> lock(m);
        messages.emplace_back(message, message + 1 + length);
        cv.notify_all();
    }
    // Only the event code is kept, under the same mutex as the messages; the reset test expects
    // exactly one ANT_MANAGER_EVENT_RESET per handler.
    void onManagerEvent(uint32_t event, uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(event);
    }
    int isEnabled() const override { return m_enabled; }

    // Returns true once at least n messages are recorded and false after kWaitMs; the predicate is
    // checked under the lock, so a message that arrived before the wait still counts.
    bool waitMessages(size_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return messages.size() >= n; });
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<Bytes> messages;
    std::vector<uint32_t> events;
    ANTFramer* framer = nullptr;
    int detached = 0;

private:
    bool m_enabled;
};

// Counts this process's threads as the entries of /proc/self/task, skipping "." and ".."; it gives
// 0 if the directory cannot be opened.
size_t threadCount()
{
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

// Each test gets a fresh temporary device root and simulated radio; TearDown deinitialises and
// clears the factory override, so a failed test leaves no core or factory behind for the next one.
struct LibraryFixture : ::testing::Test {
    kivo::test::TempDeviceRoot root;
    AntRadioSim sim;

    void SetUp() override
    {
        // The simulated radio is installed before any ANTLIB_Init, so every core the tests start
        // opens it.
        sim.install();
        sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    }
    void TearDown() override
    {
        // Safe to reach when the test already deinitialised: the first test calls Deinit with no
        // library and expects nothing to happen.
        ANTLIB_Deinit();
        ANTLIB_SetManagerFactoryForTests(nullptr);
    }
    // Starts the library and waits until the radio is open.
    ANTDeviceManager* initOpen()
    {
        // EXPECT rather than ASSERT because ASSERT cannot be used in a function returning a value;
        // on failure the caller still gets the manager, possibly null.
        EXPECT_EQ(ANTLIB_Init(), 1);
        ANTDeviceManager* manager = ANTLIB_Manager();
        uint32_t event = 0;
        // With a null manager waitEvent is skipped by the &&, so event stays 0 and the next check
        // fails too.
        EXPECT_TRUE(manager && manager->waitEvent(kWaitMs, &event));
        EXPECT_EQ(event, ANT_STATE_EVENT_OPENED);
        return manager;
    }
};

} // namespace

// Before Init the radio-test exports return 0 and send nothing; a second Init reuses the same core
// without restarting the radio, so startCount stays 1 until Deinit and a fresh Init make it 2.
TEST_F(LibraryFixture, ExportsNeedTheLibraryAndInitMakesOneCore)
{
    ANTLIB_Deinit(); // nothing to do
    EXPECT_EQ(ANTLIB_InitCWTestMode(), 0);
    EXPECT_EQ(ANTLIB_SetCWTestMode(3, 66), 0);
    EXPECT_EQ(ANTLIB_RxTxTest(), 0);
    EXPECT_TRUE(sim.takeSentMessages().empty());

    ANTDeviceManager* first = initOpen();
    EXPECT_EQ(ANTLIB_Init(), 1);
    EXPECT_EQ(ANTLIB_Manager(), first);
    EXPECT_EQ(sim.startCount(), 1);
    ANTLIB_Deinit();
    EXPECT_EQ(ANTLIB_Manager(), nullptr);
    EXPECT_EQ(ANTLIB_RxTxTest(), 0);
    // Stopping an open radio resets it first.
    EXPECT_EQ(sim.takeSentMessages().back(), (Bytes { 0x4A, 0x00 }));
    // The session closes after that reset message, so the next Init must start the radio again.
    EXPECT_FALSE(sim.sessionOpen());
    initOpen();
    EXPECT_EQ(sim.startCount(), 2);
}

// The factory's manager, built with nullptr, cannot start: Init returns 0 twice and keeps no
// manager, and once the factory is cleared Init works and the radio answers.
TEST_F(LibraryFixture, AFailedStartLeavesNothingBehindSoInitCanRetry)
{
    ANTLIB_SetManagerFactoryForTests([] { return new ANTDeviceManager(nullptr); });
    EXPECT_EQ(ANTLIB_Init(), 0);
    EXPECT_EQ(ANTLIB_Manager(), nullptr);
    EXPECT_EQ(ANTLIB_Init(), 0);
    ANTLIB_SetManagerFactoryForTests(nullptr);
    initOpen();
    EXPECT_EQ(ANTLIB_RxTxTest(), 1);
}

// Each export sends one command and returns 1 on the radio's answer: a 0x4D request for 0x54, then
// 0x53, then 0x48 carrying the arguments 3 and 66.
TEST_F(LibraryFixture, RadioTestExportsAwaitTheRadio)
{
    initOpen();
    sim.clearLog();
    EXPECT_EQ(ANTLIB_RxTxTest(), 1);
    EXPECT_EQ(ANTLIB_InitCWTestMode(), 1);
    EXPECT_EQ(ANTLIB_SetCWTestMode(3, 66), 1);
    EXPECT_EQ(sim.takeSentMessages(), (std::vector<Bytes> { { 0x4D, 0, 0x54 }, { 0x53, 0 }, { 0x48, 0, 3, 66 } }));
    // The model is made to drop 0x4D and to answer 0x53 with code 0x28, so both exports below
    // return 0.
    sim.withModel([](AntRadioModel& m) {
        m.dropMessages(0x4D, 1);
        m.setResponseCode(0x53, 0x28, 1);
    });
    EXPECT_EQ(ANTLIB_RxTxTest(), 0); // after its second of silence
    EXPECT_EQ(ANTLIB_InitCWTestMode(), 0);
}

// For each fault a fresh core is opened with handlers on channels 0 and 5; each handler must see
// exactly one reset event, and Deinit at the end of the loop lets the next round start anew.
TEST_F(LibraryFixture, ARadioErrorResetsTheLinkAndTellsEveryHandler)
{
    struct Fault {
        const char* name;
        std::function<void(AntRadioSim&)> raise;
    };
    const Fault faults[] = {
        { "checksum",
            [](AntRadioSim& s) {
                // The corruption only shows once a frame crosses the link, so a broadcast data
                // frame is injected right after.
                s.corruptNextChecksums(1);
                s.injectFrame(0x4E, { 0, 1, 2, 3, 4, 5, 6, 7, 8 });
            } },
        { "serial error", [](AntRadioSim& s) { s.injectSerialError(0x02); } },
    };
    for (const Fault& f : faults) {
        ANTDeviceManager* manager = initOpen();
        RecordingHandler a, b;
        ASSERT_EQ(manager->registerChannel(0, &a), 1);
        ASSERT_EQ(manager->registerChannel(5, &b), 1);
        sim.clearLog();
        f.raise(sim);
        uint32_t event = 0;
        ASSERT_TRUE(manager->waitEvent(kWaitMs, &event)) << f.name;
        EXPECT_EQ(event, ANT_STATE_EVENT_RESET) << f.name;
        EXPECT_EQ(a.events, std::vector<uint32_t> { ANT_MANAGER_EVENT_RESET }) << f.name;
        EXPECT_EQ(b.events, std::vector<uint32_t> { ANT_MANAGER_EVENT_RESET }) << f.name;
        // Without auto-retry the link stays closed, and the radio was not
        // sent a reset command on the way.
        EXPECT_EQ(manager->connectionState(), ANT_CONNECTION_CLOSED) << f.name;
        EXPECT_FALSE(sim.sessionOpen()) << f.name;
        EXPECT_TRUE(sim.takeSentMessages().empty()) << f.name;
        // The frame with the bad checksum is not handed to the channel 0 handler.
        EXPECT_TRUE(a.messages.empty()) << f.name;
        manager->unregisterChannel(&a);
        manager->unregisterChannel(&b);
        ANTLIB_Deinit();
    }
}

// Channel 8 lies beyond the table, channel 2 is already taken, and unregistering a handler that
// was never registered returns 0.
TEST_F(LibraryFixture, MessagesReachOnlyTheHandlerOfTheirChannel)
{
    ANTDeviceManager* manager = initOpen();
    RecordingHandler two, zeroDisabled(false), other;
    ASSERT_EQ(manager->registerChannel(2, &two), 1);
    ASSERT_EQ(manager->registerChannel(0, &zeroDisabled), 1);
    EXPECT_EQ(two.framer, manager->framer());
    EXPECT_EQ(manager->registerChannel(8, &other), 0);
    EXPECT_EQ(manager->registerChannel(2, &other), 0);
    EXPECT_EQ(manager->unregisterChannel(&other), 0);

    sim.injectFrame(0x4E, { 0x08, 1, 1, 1, 1, 1, 1, 1, 1 }); // channel 8: beyond the table
    sim.injectFrame(0x4E, { 0x09, 1, 1, 1, 1, 1, 1, 1, 1 }); // channel 9: nobody's
    sim.injectFrame(0x4E, { 0x00, 2, 2, 2, 2, 2, 2, 2, 2 }); // disabled handler
    sim.injectFrame(0x40, { 0x02, 0x46, 0x00 }); // radio-wide response
    // 0x22 & 0x1F = 2, so this frame reaches channel 2 even with the upper bits set; of all the
    // frames injected here, it and the 0x40 response on channel 2 are the only two the handler
    // gets.
    sim.injectFrame(0x4E, { 0x22, 3, 3, 3, 3, 3, 3, 3, 3 }); // channel bits 0-4: 2
    sim.injectFrame(0x40, { 0x02, 0x01, 0x07 });
    ASSERT_TRUE(two.waitMessages(2));
    EXPECT_EQ(two.messages,
        (std::vector<Bytes> { { 0x4E, 0x22, 3, 3, 3, 3, 3, 3, 3, 3 }, { 0x40, 0x02, 0x01, 0x07 } }));
    EXPECT_TRUE(zeroDisabled.messages.empty());

    // Unregistering detaches the handler once and frees channel 2 for another handler.
    EXPECT_EQ(manager->unregisterChannel(&two), 1);
    EXPECT_EQ(two.detached, 1);
    EXPECT_EQ(manager->registerChannel(2, &other), 1);
    manager->unregisterChannel(&other);
    manager->unregisterChannel(&zeroDisabled);
}

// A user moving to a channel takes it first: from then on only that user
// registers there, until it registers (which ends the reservation) or lets
// it go.
TEST_F(LibraryFixture, AReservedChannelIsTakenOnlyByItsReserver)
{
    ANTDeviceManager* manager = initOpen();
    RecordingHandler a, b;
    // ANT_CHANNELS is one past the last channel, so it cannot be reserved.
    EXPECT_EQ(manager->reserveChannel(ANT_CHANNELS, &a), 0);
    ASSERT_EQ(manager->reserveChannel(3, &a), 1);
    // A reserver reserving again still gets 1.
    EXPECT_EQ(manager->reserveChannel(3, &a), 1);
    EXPECT_EQ(manager->reserveChannel(3, &b), 0);
    EXPECT_EQ(manager->registerChannel(3, &b), 0);
    manager->releaseChannel(3, &b); // not b's to let go
    EXPECT_EQ(manager->registerChannel(3, &b), 0);
    ASSERT_EQ(manager->registerChannel(3, &a), 1);
    // A registered channel cannot be reserved by anyone else.
    EXPECT_EQ(manager->reserveChannel(3, &b), 0);
    ASSERT_EQ(manager->unregisterChannel(&a), 1);
    // The registration ended the reservation: the next user takes it.
    ASSERT_EQ(manager->reserveChannel(3, &b), 1);
    manager->releaseChannel(3, &b);
    ASSERT_EQ(manager->registerChannel(3, &a), 1);
    // Its own slot a user may take again, to move there anew.
    EXPECT_EQ(manager->reserveChannel(3, &a), 1);
    manager->releaseChannel(3, &a);
    manager->unregisterChannel(&a);
}

TEST_F(LibraryFixture, UnregisteringWaitsForADispatchInProgress)
{
    ANTDeviceManager* manager = initOpen();
    // The handler is busy with a message when another thread unregisters it.
    // Unregistering asks the handler for its channel first; from then on the
    // handler gives the unregistering thread a while to (wrongly) return
    // before it finishes its message.
    struct Busy : RecordingHandler {
        // The promises order the two threads: entered tells the test that dispatch is inside
        // onMessage, and unregistering tells onMessage that unregisterChannel has begun.
        std::promise<void> entered;
        mutable std::promise<void> unregistering;
        mutable std::atomic<bool> asked { false };
        std::atomic<bool> left { false };
        std::mutex m2;
        std::condition_variable cv2;
        bool unregistered = false;
        uint8_t channel() const override
        {
            // exchange lets only the first call fulfil the promise, since a second set_value on a
            // promise throws.
            if (!asked.exchange(true))
                unregistering.set_value();
            return m_channel;
        }
        void onMessage(const uint8_t*, uint16_t) override
        {
            entered.set_value();
            unregistering.get_future().wait();
            std::unique_lock<std::mutex> lock(m2);
            // The flag is set only after unregisterChannel returns; if unregistering waits for the
            // dispatch, this wait ends on the 300 ms timeout, and left is already true when
            // unregisterChannel returns.
            cv2.wait_for(lock, std::chrono::milliseconds(300), [&] { return unregistered; });
            left = true;
        }
    } handler;
    ASSERT_EQ(manager->registerChannel(1, &handler), 1);
    sim.injectFrame(0x4E, { 0x01, 0, 0, 0, 0, 0, 0, 0, 0 });
    // Unregistering starts only once the message is inside the handler, so the dispatch is surely
    // in progress.
    handler.entered.get_future().wait();

    bool leftWhenUnregistered = false;
    std::thread disconnect([&] {
        manager->unregisterChannel(&handler);
        leftWhenUnregistered = handler.left.load();
        std::lock_guard<std::mutex> lock(handler.m2);
        handler.unregistered = true;
        handler.cv2.notify_all();
    });
    disconnect.join();
    EXPECT_TRUE(leftWhenUnregistered);
}

// Three cycles: while open the process has more threads than at the start, and after each Deinit
// exactly as many.
TEST_F(LibraryFixture, DeinitLeavesNoThreadRunning)
{
    size_t before = threadCount();
    for (int i = 0; i < 3; ++i) {
        initOpen();
        EXPECT_GT(threadCount(), before);
        ANTLIB_Deinit();
        EXPECT_EQ(threadCount(), before);
    }
}
