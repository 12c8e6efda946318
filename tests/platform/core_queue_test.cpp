#include "platform/debug.h"
#include "platform/msgqueue.h"
#include "platform/sync.h"

#include "tests/platform/peer.h"
#include "tests/support/confined.h"
#include "tests/support/programs.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

ce::HANDLE openQueue(const char* name, bool read, ce::DWORD maxMessage = 64)
{
    ce::MSGQUEUEOPTIONS o { sizeof(ce::MSGQUEUEOPTIONS), ce::MSGQUEUE_ALLOW_BROKEN, 0, maxMessage, read ? 1 : 0 };
    return ce::createMsgQueue(name, &o);
}

std::string readOne(ce::HANDLE q, ce::DWORD timeout, ce::DWORD* error = nullptr)
{
    char buf[64];
    ce::DWORD n = 0, flags = 0;
    if (!ce::readMsgQueue(q, buf, sizeof buf, &n, timeout, &flags)) {
        if (error)
            *error = ce::getLastError();
        return "<fail>";
    }
    return std::string(buf, n);
}

} // namespace

TEST(Queue, FedFromAnotherProcess)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE q = openQueue("WzcEventLoggingQueue", true);
    ASSERT_TRUE(q);
    ce::DWORD error = 0;
    EXPECT_EQ(readOne(q, 20, &error), "<fail>");
    EXPECT_EQ(error, ce::ERROR_TIMEOUT);
    ASSERT_EQ(kivo::test::runPeer({ "queue-write", "wzceventloggingqueue", "one", "two", "three" }), 0);
    EXPECT_EQ(ce::waitForSingleObject(q, 1000), ce::WAIT_OBJECT_0);
    EXPECT_EQ(readOne(q, 1000), "one");
    EXPECT_EQ(readOne(q, 1000), "two");
    EXPECT_EQ(readOne(q, 1000), "three");
    EXPECT_EQ(readOne(q, 20), "<fail>");
    ce::closeMsgQueue(q);
}

TEST(Queue, WriterRulesAndBrokenQueue)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE w = openQueue("Q1", false, 4);
    ASSERT_TRUE(w);
    EXPECT_FALSE(ce::writeMsgQueue(w, "x", 1, 0, 0));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_PIPE_NOT_CONNECTED); // nobody reads
    ce::HANDLE r = openQueue("Q1", true, 4);
    ASSERT_TRUE(r);
    EXPECT_FALSE(openQueue("Q1", true)); // one reader per name
    EXPECT_FALSE(ce::writeMsgQueue(w, "12345", 5, 0, 0));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(ce::writeMsgQueue(w, "1234", 4, 0, 0));
    char small[2];
    ce::DWORD n = 0, flags = 0;
    EXPECT_FALSE(ce::readMsgQueue(r, small, sizeof small, &n, 100, &flags)); // too large: dropped
    EXPECT_EQ(ce::getLastError(), ce::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(ce::writeMsgQueue(r, "x", 1, 0, 0)); // the read end cannot write
    ce::closeMsgQueue(r);
    ce::closeMsgQueue(w);
}

TEST(Queue, ClosingWakesABlockedReader)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE q = openQueue("ANTMSGQUEUE", true);
    std::atomic<int> result { -1 };
    std::thread reader([&] {
        char buf[42];
        ce::DWORD n, flags;
        result = ce::readMsgQueue(q, buf, sizeof buf, &n, ce::INFINITE, &flags) ? 1 : int(ce::getLastError());
    });
    ce::sleep(50);
    ce::closeMsgQueue(q);
    reader.join();
    EXPECT_EQ(result, int(ce::ERROR_INVALID_HANDLE));
    // The name is free again for a new reader.
    ce::HANDLE again = openQueue("ANTMSGQUEUE", true);
    EXPECT_TRUE(again);
    ce::closeMsgQueue(again);
}

TEST(Queue, ABurstWaitsForTheReaderInsteadOfBeingRefused)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE r = openQueue("Burst", true);
    ce::HANDLE w = openQueue("Burst", false);
    ASSERT_TRUE(r && w);
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(ce::writeMsgQueue(w, &i, sizeof i, 100, 0)) << i;
    for (int i = 0; i < 500; ++i) {
        int got = -1;
        ce::DWORD n = 0, flags = 0;
        ASSERT_TRUE(ce::readMsgQueue(r, &got, sizeof got, &n, 100, &flags));
        EXPECT_EQ(got, i);
    }
    // A new reader under the same name is reached by the old writer.
    ce::closeMsgQueue(r);
    ce::HANDLE r2 = openQueue("Burst", true);
    ASSERT_TRUE(r2);
    EXPECT_TRUE(ce::writeMsgQueue(w, "again", 5, 100, 0));
    EXPECT_EQ(readOne(r2, 1000), "again");
    ce::closeMsgQueue(r2);
    ce::closeMsgQueue(w);
}

TEST(Queue, MessagesOfSeveralWritersComeInTheOrderWritten)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE r = openQueue("Order", true);
    ce::HANDLE a = openQueue("Order", false);
    ce::HANDLE b = openQueue("Order", false);
    ASSERT_TRUE(r && a && b);
    // Alternating writers, nothing read in between.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(ce::writeMsgQueue(i % 3 ? a : b, &i, sizeof i, 100, 0));
    for (int i = 0; i < 40; ++i) {
        int got = -1;
        ce::DWORD n = 0, flags = 0;
        ASSERT_TRUE(ce::readMsgQueue(r, &got, sizeof got, &n, 100, &flags));
        ASSERT_EQ(n, sizeof got);
        EXPECT_EQ(got, i);
    }
    ce::closeMsgQueue(a);
    ce::closeMsgQueue(b);
    ce::closeMsgQueue(r);
}

TEST(Queue, WritersOfAnotherUserAreNotHeard)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE q = openQueue("Private", true);
    ASSERT_TRUE(q);
    int code = kivo::test::runPeer({ "as-other-user", "queue-write", "Private", "intruder" });
    if (code == 77)
        GTEST_SKIP() << "needs root to act as another account";
    ASSERT_EQ(code, 3); // the writer refuses a reader of another account
    EXPECT_EQ(readOne(q, 200), "<fail>");
    ASSERT_EQ(kivo::test::runPeer({ "queue-write", "Private", "friend" }), 0);
    EXPECT_EQ(readOne(q, 1000), "friend");
    ce::closeMsgQueue(q);
}

TEST(Queue, AQueueKeptInTheProcessMeetsOnlyItsOwnEnds)
{
    kivo::test::TempDeviceRoot root;
    ce::keepMsgQueueInProcess("Own", true);
    ce::HANDLE mine = openQueue("OWN", true);
    ce::HANDLE writer = openQueue("own", false);
    ASSERT_TRUE(mine && writer);
    ASSERT_EQ(kivo::test::runPeer({ "queue-write", "Own", "from afar" }), 3); // no reader where it looks
    ASSERT_TRUE(ce::writeMsgQueue(writer, "near", 4, 100, 0));
    EXPECT_EQ(readOne(mine, 1000), "near");
    // The device root's queue of that name is another one, free for a
    // reader of its own.
    ce::keepMsgQueueInProcess("Own", false);
    ce::HANDLE rootWide = openQueue("Own", true);
    ASSERT_TRUE(rootWide);
    ASSERT_EQ(kivo::test::runPeer({ "queue-write", "Own", "from afar" }), 0);
    EXPECT_EQ(readOne(rootWide, 1000), "from afar");
    EXPECT_EQ(readOne(mine, 20), "<fail>");
    for (ce::HANDLE h : { writer, mine, rootWide })
        ce::closeMsgQueue(h);
}

TEST(Queue, AMessageOverTheReadersMaximumIsRefusedAndDropped)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE r = openQueue("Sizes", true, 8);
    ce::HANDLE w = openQueue("Sizes", false, 64); // a writer that believes in a larger maximum
    ASSERT_TRUE(r && w);
    std::string big(40, 'x');
    ASSERT_TRUE(ce::writeMsgQueue(w, big.data(), ce::DWORD(big.size()), 100, 0));
    ASSERT_TRUE(ce::writeMsgQueue(w, "ok", 2, 100, 0));
    // The 64-byte buffer would hold it, but nothing of it is handed out.
    ce::DWORD error = 0;
    EXPECT_EQ(readOne(r, 1000, &error), "<fail>");
    EXPECT_EQ(error, ce::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(readOne(r, 1000), "ok");
    ce::closeMsgQueue(w);
    ce::closeMsgQueue(r);
}

TEST(Queue, LongNamesThatDifferOnlyAtTheEndAreDifferentQueues)
{
    kivo::test::TempDeviceRoot root;
    const std::string stem(150, 'q');
    ce::HANDLE a = openQueue((stem + "A").c_str(), true);
    ce::HANDLE b = openQueue((stem + "B").c_str(), true);
    ASSERT_TRUE(a && b);
    ce::HANDLE toB = openQueue((stem + "b").c_str(), false); // names meet without regard to case
    ASSERT_TRUE(ce::writeMsgQueue(toB, "for b", 5, 100, 0));
    EXPECT_EQ(readOne(b, 1000), "for b");
    EXPECT_EQ(readOne(a, 20), "<fail>");
    for (ce::HANDLE h : { toB, a, b })
        ce::closeMsgQueue(h);
}

TEST(Queue, AFullQueueMakesAWriteWaitItsTimeOutThenTakesItOnceThereIsRoom)
{
    kivo::test::TempDeviceRoot root;
    ce::MSGQUEUEOPTIONS ro { sizeof ro, ce::MSGQUEUE_ALLOW_BROKEN, 16, 64, 1 };
    ce::MSGQUEUEOPTIONS wo { sizeof wo, ce::MSGQUEUE_ALLOW_BROKEN, 16, 64, 0 };
    ce::HANDLE r = ce::createMsgQueue("Sixteen", &ro);
    ce::HANDLE w = ce::createMsgQueue("Sixteen", &wo);
    ASSERT_TRUE(r && w);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(ce::writeMsgQueue(w, &i, sizeof i, 0, 0)) << i;
    int extra = 16;
    EXPECT_FALSE(ce::writeMsgQueue(w, &extra, sizeof extra, 100, 0));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_TIMEOUT);
    // Another writer (another process) finds it full too.
    EXPECT_EQ(kivo::test::runPeer({ "queue-write", "Sixteen", "x" }), 3);
    // Room again once the reader takes one; a waiting writer takes it.
    std::atomic<bool> written { false };
    std::thread waiting([&] { written = ce::writeMsgQueue(w, &extra, sizeof extra, ce::INFINITE, 0) != 0; });
    int got = -1;
    ce::DWORD n = 0, flags = 0;
    ASSERT_TRUE(ce::readMsgQueue(r, &got, sizeof got, &n, 1000, &flags));
    EXPECT_EQ(got, 0);
    waiting.join();
    EXPECT_TRUE(written);
    for (int i = 1; i <= 16; ++i) {
        ASSERT_TRUE(ce::readMsgQueue(r, &got, sizeof got, &n, 1000, &flags));
        EXPECT_EQ(got, i);
    }
    ce::closeMsgQueue(w);
    ce::closeMsgQueue(r);
}

TEST(Queue, AWriteToAReaderTooBusyToAcceptKeepsItsTimeOut)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE r = openQueue("Busy", true);
    ASSERT_TRUE(r);
    // Fill the reader's backlog with connections it never accepts (it only
    // accepts while reading or waiting).
    std::vector<ce::HANDLE> writers;
    ce::DWORD lastError = 0;
    for (int i = 0; i < 200 && lastError != ce::ERROR_TIMEOUT; ++i) {
        ce::HANDLE w = openQueue("Busy", false);
        ASSERT_TRUE(w);
        writers.push_back(w);
        auto started = std::chrono::steady_clock::now();
        if (!ce::writeMsgQueue(w, "x", 1, 0, 0)) {
            lastError = ce::getLastError();
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        }
    }
    EXPECT_EQ(lastError, ce::ERROR_TIMEOUT);
    for (ce::HANDLE w : writers)
        ce::closeMsgQueue(w);
    ce::closeMsgQueue(r);
}

// A reader that ended without closing (killed) leaves the queue's count
// behind, full: a new reader of that name without a maximum removes it, so
// that its writers never wait for room a reader long gone would give back.
TEST(Queue, AReaderWithoutAMaximumRemovesTheCountOfOneThatWasKilled)
{
    kivo::test::TempDeviceRoot root;
    std::fflush(nullptr);
    const pid_t killed = ::fork();
    if (killed == 0) {
        ce::MSGQUEUEOPTIONS one { sizeof one, 0, 1, 64, 1 };
        ce::HANDLE r = ce::createMsgQueue("Stale", &one);
        ce::HANDLE w = openQueue("Stale", false);
        ::_exit(r && w && ce::writeMsgQueue(w, "x", 1, 0, 0) ? 0 : 1); // nothing closed
    }
    int status = -1;
    ASSERT_EQ(killed, ::waitpid(killed, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ce::HANDLE r = openQueue("Stale", true);
    ce::HANDLE w = openQueue("Stale", false);
    ASSERT_TRUE(r && w);
    for (const char* message : { "a", "b" })
        EXPECT_TRUE(ce::writeMsgQueue(w, message, 1, 100, 0)) << message << ": error " << ce::getLastError();
    EXPECT_EQ(readOne(r, 1000), "a");
    ce::closeMsgQueue(w);
    ce::closeMsgQueue(r);
}

// The queue's shared count needs one block of the device root: on a full one
// the reader's creation fails (logged once however often a program tries
// again), and a queue without a maximum needs no block at all. Once there
// is room, the creation works.
TEST(Queue, ACreationOnAFullDeviceRootFailsCleanly)
{
    kivo::test::TempDeviceRoot root;
    int code = kivo::test::runConfined(root.path(), kivo::test::Confinement::FullDisk, [&] {
        int lines = 0;
        const int hook = ce::addDebugOutputHook([&](const std::string& line) {
            lines += line.find("shared count cannot be made") != std::string::npos;
        });
        ce::MSGQUEUEOPTIONS counted { sizeof(ce::MSGQUEUEOPTIONS), 0, 8, 64, 1 };
        for (int i = 0; i < 3; ++i)
            if (ce::createMsgQueue("Counted", &counted) || ce::getLastError() != ce::ERROR_DISK_FULL)
                return 1;
        ce::removeDebugOutputHook(hook);
        if (lines != 1)
            return 4;
        ce::HANDLE uncounted = openQueue("Uncounted", true);
        ce::HANDLE writer = openQueue("Uncounted", false);
        if (!uncounted || !writer || !ce::writeMsgQueue(writer, "up", 2, 100, 0))
            return 2;
        if (readOne(uncounted, 1000) != "up")
            return 3;
        if (::unlink((root.path() + "/" + kivo::test::kFillFile).c_str()) != 0)
            return 5;
        ce::HANDLE made = ce::createMsgQueue("Counted", &counted);
        if (!made)
            return 6;
        ce::closeMsgQueue(made);
        return 0;
    });
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to make a full disk in";
    EXPECT_EQ(0, code) << "135 is the bus error of a page with no block behind it";
}

// Out of descriptors, a reader cannot accept a waiting writer: its wait
// stays quiet instead of spinning on the listener, and the message comes in
// once a descriptor frees.
TEST(Queue, OutOfDescriptorsAReaderWaitsQuietlyAndCatchesUp)
{
    kivo::test::TempDeviceRoot root;
    ce::HANDLE q = openQueue("Starved", true);
    ASSERT_TRUE(q);
    ASSERT_EQ(kivo::test::runPeer({ "queue-write", "Starved", "late" }), 0); // waits to be accepted
    rlimit before {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &before));
    int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit starved = before;
    starved.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &starved));
    timespec cpu0 {}, cpu1 {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    ce::DWORD error = 0;
    std::string got = readOne(q, 400, &error);
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &before));
    EXPECT_EQ("<fail>", got);
    EXPECT_EQ(ce::ERROR_TIMEOUT, error);
    const double busyMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
    EXPECT_LT(busyMs, 80.0) << "the wait spun";
    EXPECT_EQ(readOne(q, 2000), "late");
    ce::closeMsgQueue(q);
}

// A writer that connects short of descriptors may be unable to open the
// queue's shared count. It then cannot tell whether the queue has a
// maximum, and writes nothing: a full queue with a maximum of one takes no
// second message, neither then nor, descriptors back, later on the same
// connection, and every place the reader gives back is one a message took.
TEST(Queue, AWriterThatCannotOpenTheCountWritesNothingPastTheMaximum)
{
    using kivo::test::Starve;
    for (const Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        kivo::test::TempDeviceRoot root;
        ce::MSGQUEUEOPTIONS ro { sizeof ro, ce::MSGQUEUE_ALLOW_BROKEN, 1, 64, 1 };
        ce::MSGQUEUEOPTIONS wo { sizeof wo, ce::MSGQUEUE_ALLOW_BROKEN, 1, 64, 0 };
        ce::HANDLE r = ce::createMsgQueue("OnlyOne", &ro);
        ce::HANDLE first = ce::createMsgQueue("OnlyOne", &wo);
        ce::HANDLE late = ce::createMsgQueue("OnlyOne", &wo);
        ASSERT_TRUE(r && first && late);
        ASSERT_TRUE(ce::writeMsgQueue(first, "first", 5, 0, 0)); // full
        bool written = true;
        ce::DWORD error = 0;
        {
            kivo::test::DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            written = ce::writeMsgQueue(late, "late", 4, 0, 0) != 0;
            error = ce::getLastError();
        }
        EXPECT_FALSE(written) << "a second message in a queue of one";
        EXPECT_NE(error, ce::ERROR_SUCCESS);
        EXPECT_NE(error, ce::ERROR_PIPE_NOT_CONNECTED) << "the reader is there";
        if (how == Starve::No) {
            EXPECT_EQ(error, ce::ERROR_TIMEOUT);
        }
        // Descriptors back, the same writer still finds the queue full.
        EXPECT_FALSE(ce::writeMsgQueue(late, "again", 5, 0, 0)) << "a second message in a queue of one";
        EXPECT_EQ(ce::getLastError(), ce::ERROR_TIMEOUT);
        // One message was written, and its place alone is given back.
        EXPECT_EQ(readOne(r, 1000), "first");
        EXPECT_EQ(readOne(r, 0), "<fail>");
        EXPECT_TRUE(ce::writeMsgQueue(late, "room", 4, 0, 0));
        EXPECT_FALSE(ce::writeMsgQueue(first, "full", 4, 0, 0));
        EXPECT_EQ(ce::getLastError(), ce::ERROR_TIMEOUT);
        EXPECT_EQ(readOne(r, 1000), "room");
        for (ce::HANDLE h : { late, first, r })
            ce::closeMsgQueue(h);
    }
}

// A writer with exactly one descriptor free still connects: the shared count
// is read, and let go, before the socket is made. The maximum holds all the
// same, and a queue without one takes what comes.
TEST(Queue, AWriterWithOneDescriptorFreeWritesWithinTheMaximum)
{
    {
        // The sanitizer's type check needs a descriptor the first time it
        // meets a type: a write is met here with some to spare, on a queue
        // of its own, so that the starved rows pass when run alone.
        kivo::test::TempDeviceRoot root;
        ce::MSGQUEUEOPTIONS ro { sizeof ro, ce::MSGQUEUE_ALLOW_BROKEN, 1, 64, 1 };
        ce::MSGQUEUEOPTIONS wo { sizeof wo, ce::MSGQUEUE_ALLOW_BROKEN, 1, 64, 0 };
        ce::HANDLE r = ce::createMsgQueue("Warm", &ro);
        ce::HANDLE w = ce::createMsgQueue("Warm", &wo);
        ASSERT_TRUE(r && w);
        ASSERT_NE(ce::writeMsgQueue(w, "warm", 4, 0, 0), 0);
        EXPECT_EQ(readOne(r, 1000), "warm");
        ce::closeMsgQueue(w);
        ce::closeMsgQueue(r);
    }
    for (const ce::DWORD max : { 1u, 0u }) {
        SCOPED_TRACE(max);
        kivo::test::TempDeviceRoot root;
        ce::MSGQUEUEOPTIONS ro { sizeof ro, ce::MSGQUEUE_ALLOW_BROKEN, max, 64, 1 };
        ce::MSGQUEUEOPTIONS wo { sizeof wo, ce::MSGQUEUE_ALLOW_BROKEN, max, 64, 0 };
        ce::HANDLE r = ce::createMsgQueue("OneFree", &ro);
        ce::HANDLE w = ce::createMsgQueue("OneFree", &wo);
        ASSERT_TRUE(r && w);
        bool first = false, second = false;
        ce::DWORD firstError = 0, secondError = 0;
        {
            kivo::test::DescriptorStarve starve(kivo::test::Starve::OneFree);
            ASSERT_TRUE(starve.ok()) << starve.why();
            first = ce::writeMsgQueue(w, "one", 3, 0, 0) != 0;
            firstError = ce::getLastError();
            second = ce::writeMsgQueue(w, "two", 3, 0, 0) != 0;
            secondError = ce::getLastError();
        }
        EXPECT_TRUE(first) << "error " << firstError;
        EXPECT_EQ(readOne(r, 1000), "one");
        if (max == 1) {
            EXPECT_FALSE(second) << "a second message in a queue of one";
            EXPECT_EQ(secondError, ce::ERROR_TIMEOUT);
        } else {
            EXPECT_TRUE(second) << "error " << secondError;
            EXPECT_EQ(readOne(r, 1000), "two");
        }
        EXPECT_EQ(readOne(r, 0), "<fail>");
        ce::closeMsgQueue(w);
        ce::closeMsgQueue(r);
    }
}

// A writer reaches a new reader only once the reader's count stands as it
// wants it. The writer was connected to the reader before, with one message
// of its waiting there; a write made in the moment between the new reader's
// taking the name and putting its count in place is refused as one to no
// reader. Let through, it would keep the count of the reader before for as
// long as it stays connected: a closed one's, and it writes past the new
// reader's maximum; a killed one's, full, and every write times out.
TEST(Queue, AWriterReachesANewReaderOnlyOnceItsCountIsInPlace)
{
    const struct {
        const char* what;
        bool killed; // else closed
        ce::DWORD newMax;
    } cases[] = {
        { "a reader with a maximum of 1 closed, another with the same", false, 1 },
        { "a reader killed with its queue full, another without a maximum", true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kivo::test::TempDeviceRoot root;
        ce::MSGQUEUEOPTIONS one { sizeof one, ce::MSGQUEUE_ALLOW_BROKEN, 1, 64, 1 };
        ce::HANDLE w = openQueue("Restarted", false);
        ASSERT_TRUE(w);
        ce::HANDLE before = nullptr;
        pid_t killed = -1;
        if (c.killed) {
            int ready[2];
            ASSERT_EQ(0, ::pipe(ready));
            std::fflush(nullptr);
            killed = ::fork();
            if (killed == 0) {
                const char made = ce::createMsgQueue("Restarted", &one) ? 'y' : 'n';
                (void)!::write(ready[1], &made, 1);
                while (made == 'y')
                    ::pause(); // until killed, holding its queue
                ::_exit(1);
            }
            ::close(ready[1]);
            char made = 0;
            EXPECT_EQ(1, ::read(ready[0], &made, 1));
            ::close(ready[0]);
            ASSERT_EQ('y', made);
        } else {
            before = ce::createMsgQueue("Restarted", &one);
            ASSERT_TRUE(before);
        }
        const ce::BOOL filled = ce::writeMsgQueue(w, "x", 1, 0, 0);
        const ce::DWORD fillError = ce::getLastError();
        // The reader before goes whatever the write came to: a failed row
        // leaves no process behind.
        if (c.killed) {
            ASSERT_EQ(0, ::kill(killed, SIGKILL));
            ASSERT_EQ(killed, ::waitpid(killed, nullptr, 0));
        } else {
            ce::closeMsgQueue(before);
        }
        ASSERT_TRUE(filled) << "error " << fillError;

        std::atomic<int> stage { 0 }; // 1: the name is taken, 2: the write was made
        ce::setMsgQueueStartHookForTests([&] {
            stage = 1;
            kivo::test::waitUntil([&] { return stage == 2; }, 60000, 1);
        });
        ce::HANDLE after = nullptr;
        ce::MSGQUEUEOPTIONS ro { sizeof ro, ce::MSGQUEUE_ALLOW_BROKEN, c.newMax, 64, 1 };
        std::thread making([&] { after = ce::createMsgQueue("Restarted", &ro); });
        const bool inMoment = kivo::test::waitUntil([&] { return stage == 1; }, 60000, 1);
        const ce::BOOL early = ce::writeMsgQueue(w, "a", 1, 0, 0);
        const ce::DWORD earlyError = ce::getLastError();
        stage = 2;
        making.join();
        ce::setMsgQueueStartHookForTests({});
        ASSERT_TRUE(inMoment);
        ASSERT_TRUE(after);
        EXPECT_FALSE(early);
        EXPECT_EQ(ce::ERROR_PIPE_NOT_CONNECTED, earlyError);

        std::vector<std::string> accepted;
        for (const char* message : { "b", "c", "d" })
            if (ce::writeMsgQueue(w, message, 1, 0, 0))
                accepted.push_back(message);
        EXPECT_EQ(c.newMax == 0 ? 3u : 1u, accepted.size());
        for (const std::string& message : accepted)
            EXPECT_EQ(message, readOne(after, 1000));
        EXPECT_EQ("<fail>", readOne(after, 0));
        ce::closeMsgQueue(w);
        ce::closeMsgQueue(after);
    }
}
