// The names a program listens on are predictable, and abstract socket names
// carry no permissions: another account may take one first. The program
// then reports it and says nothing to the squatter.
#include "platform/debug.h"
#include "platform/device.h"
#include "platform/endpoint.h"
#include "platform/msgqueue.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/wm.h"

#include "tests/platform/peer.h"
#include "tests/support/confined.h"
#include "tests/support/programs.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class LogCapture {
public:
    LogCapture()
    {
        m_hook = ce::addDebugOutputHook([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { ce::removeDebugOutputHook(m_hook); }
    bool has(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& l : m_lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_hook = 0;
};

// A process of another account that holds an endpoint name; not ready when
// no other account can be taken here.
class Squatter : public kivo::test::OtherAccount {
public:
    Squatter(const std::string& kind, const std::string& name, const std::string& how = "listen")
        : OtherAccount({ "squat", kind, name, how }, "squatting")
    {
    }
    // What reached it, once it is told to end.
    std::string stop()
    {
        ::kill(peer().pid, SIGTERM);
        std::string line = peer().readLine();
        peer().wait();
        return line;
    }
};

TEST(Squat, AQueueNameOfAnotherAccountIsReportedAndNeverWrittenTo)
{
    kivo::test::TempDeviceRoot root;
    Squatter squatter("mq", "antmsgqueue");
    SKIP_WITHOUT_ANOTHER_ACCOUNT(squatter);
    LogCapture log;
    ce::MSGQUEUEOPTIONS ro { sizeof ro, ce::MSGQUEUE_ALLOW_BROKEN, 0, 64, 1 };
    EXPECT_EQ(ce::createMsgQueue("ANTMSGQUEUE", &ro), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_ACCESS_DENIED);
    ce::MSGQUEUEOPTIONS wo { sizeof wo, ce::MSGQUEUE_ALLOW_BROKEN, 0, 64, 0 };
    ce::HANDLE w = ce::createMsgQueue("ANTMSGQUEUE", &wo);
    ASSERT_TRUE(w);
    EXPECT_FALSE(ce::writeMsgQueue(w, "secret", 6, 100, 0));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_ACCESS_DENIED);
    ce::closeMsgQueue(w);
    EXPECT_TRUE(log.has("held by another account"));
    EXPECT_EQ(squatter.stop(), "received 0");
}

TEST(Squat, AWindowEndpointNameOfAnotherAccountIsReportedAndNeverTalkedTo)
{
    kivo::test::TempDeviceRoot root;
    Squatter squatter("wm", std::to_string(::getpid()));
    SKIP_WITHOUT_ANOTHER_ACCOUNT(squatter);
    LogCapture log;
    ce::HWND own = ce::createWindow("Mine", "mine", [](ce::HWND, ce::UINT, ce::WPARAM, ce::LPARAM) { return 0; });
    ASSERT_TRUE(own);
    EXPECT_TRUE(log.has("another account holds this process's endpoint name"));
    // A program of this account posting to the window does not reach it, and
    // does not talk to the squatter either.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(own)));
    kivo::test::Peer poster = kivo::test::startPeer({ "wm-post", hex });
    EXPECT_EQ(poster.readLine(), "posted 0 " + std::to_string(ce::ERROR_INVALID_WINDOW_HANDLE));
    poster.wait();
    EXPECT_EQ(squatter.stop(), "received 0");
    ce::destroyWindow(own);
}

// However another account's process holds a program's single-instance name
// (bound only, listening with its queue full, or answering), the program
// starts, and the lock file still lets one copy run. On a full disk, where
// a root never used has no lock file and none can be made, the name alone
// decides: a start waits a moment for a copy that may be starting, then
// runs.
TEST(Squat, ASingleInstanceNameHeldByAnotherAccountDoesNotStopAStart)
{
    for (const bool full : { false, true }) {
        for (const char* how : { "bound", "full", "listen" }) {
            SCOPED_TRACE(std::string(how) + (full ? ", on a full root never used" : ""));
            kivo::test::TempDeviceRoot root;
            Squatter squatter("instance", "KivoWiFi", how);
            SKIP_WITHOUT_ANOTHER_ACCOUNT(squatter);
            if (full) {
                const std::string at = root.path();
                const int code = kivo::test::runConfined(at, kivo::test::Confinement::OwnMounts, [&at] {
                    // A new disk over the root without room for one more name.
                    if (::mount("kivo-full", at.c_str(), "tmpfs", 0, "nr_inodes=1,mode=0700") != 0)
                        return kivo::test::kCannotConfine;
                    if (::mkdir((at + "/run").c_str(), 0700) == 0 || errno != ENOSPC)
                        return 2;
                    ce::SingleInstance start("KivoWiFi");
                    return start.acquire() ? 0 : 1;
                });
                if (code == kivo::test::kCannotConfine)
                    GTEST_SKIP() << "no namespaces to make a full disk in";
                EXPECT_EQ(code, 0);
            } else {
                ce::SingleInstance first("KivoWiFi");
                EXPECT_TRUE(first.acquire());
                ce::SingleInstance second("KivoWiFi");
                EXPECT_FALSE(second.acquire());
            }
            EXPECT_EQ(squatter.stop(), "received 0");
        }
    }
}

// The lock file is open to this account alone: another account cannot
// open the one a start makes, and one that an earlier version made open to
// all, held by another account, does not stop a start; one copy still runs.
TEST(Squat, ASingleInstanceLockFileAnotherAccountHoldsDoesNotStopAStart)
{
    kivo::test::TempDeviceRoot root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0); // as a root the user named may be
    const std::string file = ce::runDirectory() + "/KivoBT.lock";
    std::ofstream(file) << "";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    {
        kivo::test::OtherAccount holder({ "files", "open-held", "", file }, "ready");
        SKIP_WITHOUT_ANOTHER_ACCOUNT(holder);
        ce::SingleInstance first("KivoBT");
        EXPECT_TRUE(first.acquire());
        ce::SingleInstance second("KivoBT");
        EXPECT_FALSE(second.acquire());
    }
    {
        ce::SingleInstance made("KivoBT");
        ASSERT_TRUE(made.acquire());
    }
    kivo::test::OtherAccount opener({ "files", "open-held", "", file }, "ready");
    if (opener.ready())
        ADD_FAILURE() << "another account opened the lock file a start made";
    else
        EXPECT_EQ(opener.exitCode(), 1);
}

namespace {

// The connections waiting to be accepted at a listening Unix-domain address
// (what ss -xl shows as Recv-Q), asked of the kernel's socket diagnostics;
// -1 when nothing listens there.
int waitingAt(const sockaddr_un& address, socklen_t length)
{
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return -1;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask {};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = 1u << TCP_LISTEN;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
    const std::string wanted(address.sun_path, length - offsetof(sockaddr_un, sun_path));
    int waiting = -1;
    bool done = ::send(diag, &ask, sizeof ask, 0) != ssize_t(sizeof ask);
    while (!done) {
        alignas(nlmsghdr) char buffer[16384];
        ssize_t n = ::recv(diag, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            auto* socketInfo = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
            int left = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *socketInfo));
            std::string name;
            int queued = -1;
            for (auto* a = reinterpret_cast<rtattr*>(socketInfo + 1); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
                if (a->rta_type == UNIX_DIAG_NAME)
                    name.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
                else if (a->rta_type == UNIX_DIAG_RQLEN)
                    queued = int(static_cast<const unix_diag_rqlen*>(RTA_DATA(a))->udiag_rqueue);
            }
            if (name == wanted)
                waiting = queued;
        }
    }
    ::close(diag);
    return waiting;
}

} // namespace

// Each later start's probe is answered and closed: however many later
// starts there were, no connection waits at the running copy's name. Left
// waiting, they would fill its queue, and on a full disk every later start
// would then run as a second copy.
TEST(SingleInstance, LaterStartsLeaveNoConnectionWaitingAtTheRunningCopy)
{
    kivo::test::TempDeviceRoot root;
    ce::SingleInstance running("KivoBT");
    ASSERT_TRUE(running.acquire());
    for (int i = 0; i < 50; ++i) {
        ce::SingleInstance later("KivoBT");
        ASSERT_FALSE(later.acquire()) << i;
    }
    sockaddr_un address;
    const socklen_t length = ce::detail::abstractAddress("instance", "KivoBT", &address);
    ASSERT_GE(waitingAt(address, length), 0) << "the running copy listens at its name";
    EXPECT_TRUE(kivo::test::waitUntil([&] { return waitingAt(address, length) == 0; }, 10000))
        << waitingAt(address, length) << " connections wait";
}

// A running copy with no descriptor free cannot take a later start's probe:
// the probes stay queued, and the copy waits quietly instead of trying
// again and again, using no time of the processor. Once a descriptor frees,
// the probes are answered within a moment (the copy's pause is short).
TEST(SingleInstance, AtItsDescriptorLimitTheRunningCopyWaitsQuietlyForAProbe)
{
    kivo::test::TempDeviceRoot root;
    ce::SingleInstance running("KivoBT");
    ASSERT_TRUE(running.acquire());
    sockaddr_un address;
    const socklen_t length = ce::detail::abstractAddress("instance", "KivoBT", &address);
    std::vector<int> probes;
    for (int i = 0; i < 50; ++i) {
        probes.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(probes.back(), 0);
    }
    // Every descriptor number below the limit is taken: accept has none.
    rlimit before {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &before));
    const int lowestFree = ::dup(probes[0]);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit starved = before;
    starved.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &starved));
    int connected = 0;
    for (int probe : probes)
        connected += ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    // This thread sleeps: what the process uses meanwhile is the other
    // threads', the answering one among them.
    tms cpu0 {}, cpu1 {};
    const clock_t wall0 = ::times(&cpu0);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const clock_t wall1 = ::times(&cpu1);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &before));
    const auto freed = std::chrono::steady_clock::now();
    ASSERT_EQ(connected, 50) << "the probes reach the running copy";
    const long long used = (cpu1.tms_utime + cpu1.tms_stime) - (cpu0.tms_utime + cpu0.tms_stime);
    EXPECT_LT(used * 5, (long long)(wall1 - wall0)) << used << " of " << (wall1 - wall0) << " ticks busy";
    // All taken and closed within a moment of a descriptor freeing.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return waitingAt(address, length) == 0; }, 2000, 5))
        << waitingAt(address, length) << " probes still queued "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - freed).count()
        << " ms after descriptors were free again";
    for (int probe : probes) {
        pollfd p { probe, POLLIN, 0 };
        EXPECT_EQ(::poll(&p, 1, 30000), 1) << "a probe is never answered";
        char c;
        EXPECT_EQ(::read(probe, &c, 1), 0);
        ::close(probe);
    }
}

// A copy stopped while it pauses (a probe it cannot take, no descriptor
// free) ends at once: the pause also ends on the stop. The pause is made
// long here (5 s), and each stop comes well inside it; every end is timed.
TEST(SingleInstance, ACopyStoppedWhileItPausesEndsAtOnce)
{
    kivo::test::TempDeviceRoot root;
    ce::SingleInstance::setPauseForTests(5000);
    struct PauseBack {
        ~PauseBack() { ce::SingleInstance::setPauseForTests(0); }
    } pauseBack;
    // The undefined-behaviour checker of the test tree needs descriptors the
    // first time it meets a type, here the copy's thread as it ends: a copy
    // that ends with them to spare first.
    {
        ce::SingleInstance first("KivoBT");
        ASSERT_TRUE(first.acquire());
    }
    long long slowest = 0;
    for (int round = 0; round < 3; ++round) {
        auto running = std::make_unique<ce::SingleInstance>("KivoBT");
        ASSERT_TRUE(running->acquire());
        sockaddr_un address;
        const socklen_t length = ce::detail::abstractAddress("instance", "KivoBT", &address);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(probe, 0);
        rlimit before {};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &before));
        const int lowestFree = ::dup(probe);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        rlimit starved = before;
        starved.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &starved));
        const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        // The copy's accept fails at once: it pauses.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto stop = std::chrono::steady_clock::now();
        running.reset();
        const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - stop).count();
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &before));
        ::close(probe);
        ASSERT_TRUE(connected) << "the probe reaches the running copy";
        slowest = std::max(slowest, took);
    }
    // Held by the pause, a stop would take about 4.5 s.
    EXPECT_LT(slowest, 2500) << "a copy stopped during its pause ended " << slowest << " ms later";
}

// A lock file the start may not open for writing (a device root mounted
// read-only) is the same for every start: it tells nothing of a copy, and
// the name decides, as where no lock file can be made.
TEST(SingleInstance, ALockFileThatCannotBeOpenedForWritingLeavesItToTheName)
{
    kivo::test::TempDeviceRoot root;
    {
        ce::SingleInstance earlier("KivoBT"); // leaves its lock file behind
        ASSERT_TRUE(earlier.acquire());
    }
    const int code = kivo::test::runConfined(root.path(), kivo::test::Confinement::ReadOnly, [] {
        ce::SingleInstance first("KivoBT");
        if (!first.acquire())
            return 1;
        ce::SingleInstance second("KivoBT");
        if (second.acquire())
            return 2;
        return ce::getLastError() == ce::ERROR_ALREADY_EXISTS ? 0 : 3;
    });
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to mount a read-only root in";
    EXPECT_EQ(0, code) << "1: the only start did not run; 2: a second copy ran; 3: not told a copy runs";
}

// A lock that cannot be looked at, whatever its open or its flock failed
// with (a file this account may not open, a damaged file system, a home on
// a network drive whose lock service does not answer), tells nothing of a
// copy: the name decides. A start runs where no copy answers at the name,
// and a later one finds it there; beside a whole copy it does not run. Only
// where the name cannot be looked at either does it not know, and says
// both on standard error when it ends.
TEST(SingleInstance, ALockThatCannotBeLookedAtLeavesTheStartToTheName)
{
    using Step = ce::SingleInstance::LockStep;
    enum class Outcome { Only, AnotherRuns, CannotTell };
    const struct {
        Step step;
        int error;
        bool copyRuns; // a whole copy, which took the lock before it failed
        bool starved; // no descriptor free: the name cannot be looked at
        Outcome expected;
    } rows[] = {
        { Step::Open, EACCES, false, false, Outcome::Only },
        { Step::Open, EIO, false, false, Outcome::Only },
        { Step::Open, ESTALE, true, false, Outcome::AnotherRuns },
        { Step::Open, ETIMEDOUT, false, false, Outcome::Only },
        { Step::Open, EUCLEAN, false, false, Outcome::Only },
        { Step::Open, EUCLEAN, true, false, Outcome::AnotherRuns },
        { Step::Open, EINVAL, false, false, Outcome::Only },
        { Step::Open, EOVERFLOW, false, false, Outcome::Only },
        { Step::Open, EOPNOTSUPP, true, false, Outcome::AnotherRuns },
        { Step::Flock, ENOLCK, false, false, Outcome::Only },
        { Step::Flock, ENOLCK, true, false, Outcome::AnotherRuns },
        { Step::Flock, EIO, false, false, Outcome::Only },
        { Step::Open, EUCLEAN, false, true, Outcome::CannotTell },
    };
    struct FailureBack {
        ~FailureBack()
        {
            ce::SingleInstance::setLockFailureForTests(Step::Open, 0);
            ce::SingleInstance::setLockFailureForTests(Step::Flock, 0);
        }
    } failureBack;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.step == Step::Open ? "open: " : "flock: ") + std::strerror(row.error)
            + (row.copyRuns ? ", beside a copy" : "") + (row.starved ? ", no descriptor free" : ""));
        kivo::test::TempDeviceRoot root;
        std::unique_ptr<ce::SingleInstance> copy;
        if (row.copyRuns) {
            copy = std::make_unique<ce::SingleInstance>("KivoBT");
            ASSERT_TRUE(copy->acquire());
        }
        ce::SingleInstance start("KivoBT");
        ce::SingleInstance::setLockFailureForTests(row.step, row.error);
        bool only = false;
        ce::DWORD error = 0;
        {
            kivo::test::DescriptorStarve starve(row.starved ? kivo::test::Starve::NoneFree : kivo::test::Starve::No);
            ASSERT_TRUE(starve.ok()) << starve.why();
            ce::setLastError(ce::ERROR_SUCCESS);
            only = start.acquire();
            error = ce::getLastError();
        }
        const Outcome got = only                ? Outcome::Only
            : error == ce::ERROR_ALREADY_EXISTS ? Outcome::AnotherRuns
                                                : Outcome::CannotTell;
        EXPECT_EQ(int(row.expected), int(got)) << "acquire " << only << ", last error " << error;
        if (got == Outcome::CannotTell) {
            EXPECT_NE(ce::ERROR_SUCCESS, error);
            EXPECT_NE(std::string::npos, start.cannotTell().find("its name cannot be looked at (errno 24"))
                << start.cannotTell();
            const std::string lockSaid = "its lock file cannot be opened (errno " + std::to_string(row.error);
            EXPECT_NE(std::string::npos, start.cannotTell().find(lockSaid)) << start.cannotTell();
            testing::internal::CaptureStderr();
            const int code = start.refusedExitCode();
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(1, code);
            EXPECT_NE(std::string::npos,
                said.find("KivoBT: not started: cannot tell whether another copy runs: " + start.cannotTell()))
                << said;
        } else if (got == Outcome::AnotherRuns) {
            EXPECT_EQ(0, start.refusedExitCode());
        }
        // The lock still failing, a later start finds the one that runs.
        if (got == Outcome::Only || row.copyRuns) {
            ce::SingleInstance later("KivoBT");
            ce::setLastError(ce::ERROR_SUCCESS);
            EXPECT_FALSE(later.acquire());
            EXPECT_EQ(ce::ERROR_ALREADY_EXISTS, ce::getLastError());
        }
        ce::SingleInstance::setLockFailureForTests(row.step, 0);
    }
}

// A start short of descriptors may be unable to look at the lock file or
// the name. With one free, the name is taken and the lock file cannot be
// opened: the name decides, and the start runs beside no whole copy (nor
// beside one that holds only the lock, as a copy started short of
// descriptors does, which does not answer at the name). With none, it can
// look at neither, cannot tell whether a copy runs, and does not run as the
// only one, not even where no copy runs. The last error tells "another copy
// runs" from "cannot tell". Whatever it did, a later start with
// descriptors back finds one copy running, and once no copy runs a start
// runs.
TEST(SingleInstance, AStartThatCannotTellWhetherACopyRunsDoesNotRunAsTheOnlyOne)
{
    using kivo::test::Starve;
    enum class Running { None, Whole, LockOnly };
    enum class Outcome { Only, AnotherRuns, CannotTell };
    const auto outcome = [](bool only, ce::DWORD error) {
        return only ? Outcome::Only : error == ce::ERROR_ALREADY_EXISTS ? Outcome::AnotherRuns : Outcome::CannotTell;
    };
    struct Row {
        Running running;
        Starve starve;
        Outcome expected;
    } rows[] = {
        { Running::None, Starve::No, Outcome::Only },
        { Running::None, Starve::OneFree, Outcome::Only },
        { Running::None, Starve::NoneFree, Outcome::CannotTell },
        { Running::Whole, Starve::No, Outcome::AnotherRuns },
        { Running::Whole, Starve::OneFree, Outcome::AnotherRuns }, // it answers at its name
        { Running::Whole, Starve::NoneFree, Outcome::CannotTell },
        { Running::LockOnly, Starve::No, Outcome::AnotherRuns },
        { Running::LockOnly, Starve::OneFree, Outcome::Only },
        { Running::LockOnly, Starve::NoneFree, Outcome::CannotTell },
    };
    const char* const runningNames[] = { "no copy", "a whole copy", "a copy holding only the lock" };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(runningNames[int(row.running)]) + " runs, " + kivo::test::starveName(row.starve));
        kivo::test::TempDeviceRoot root;
        std::unique_ptr<ce::SingleInstance> whole;
        int lockOnly = -1;
        if (row.running == Running::Whole) {
            whole = std::make_unique<ce::SingleInstance>("KivoBT");
            ASSERT_TRUE(whole->acquire());
        } else if (row.running == Running::LockOnly) {
            lockOnly = ::open((ce::runDirectory() + "/KivoBT.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(lockOnly, 0);
            ASSERT_EQ(::flock(lockOnly, LOCK_EX | LOCK_NB), 0);
        }
        ce::SingleInstance start("KivoBT");
        bool only = false;
        ce::DWORD error = 0;
        {
            kivo::test::DescriptorStarve starve(row.starve);
            ASSERT_TRUE(starve.ok()) << starve.why();
            ce::setLastError(ce::ERROR_SUCCESS);
            only = start.acquire();
            error = ce::getLastError();
        }
        EXPECT_EQ(int(outcome(only, error)), int(row.expected)) << "acquire " << only << ", last error " << error;
        if (!only) {
            EXPECT_NE(error, ce::ERROR_SUCCESS);
        }
        // Looked at with descriptors back: the running copy is still the
        // only one.
        {
            ce::SingleInstance later("KivoBT");
            const bool laterOnly = later.acquire();
            if (row.running == Running::None) {
                EXPECT_EQ(laterOnly, !only) << "a later start, with descriptors back";
            } else {
                EXPECT_FALSE(laterOnly) << "a later start, with descriptors back, beside the running copy";
            }
        }
        whole.reset();
        if (lockOnly >= 0)
            ::close(lockOnly);
    }
}

TEST(Squat, ADeviceServedByAnotherAccountIsNotOpened)
{
    kivo::test::TempDeviceRoot root;
    // A root other accounts may write in, as a shared one would be.
    ::chmod(root.path().c_str(), 0755);
    std::string dev = root.path() + "/dev";
    ::mkdir(dev.c_str(), 0777);
    ::chmod(dev.c_str(), 0777);
    kivo::test::Peer server = kivo::test::startPeer({ "as-other-user", "device-serve", "SQT1:" });
    std::string line = server.readLine();
    if (line.empty() && server.wait() == 77)
        GTEST_SKIP() << "needs root to act as another account";
    ASSERT_EQ(line, "ready");
    LogCapture log;
    EXPECT_EQ(ce::openDevice("SQT1:", ce::GENERIC_READ | ce::GENERIC_WRITE), ce::INVALID_HANDLE_VALUE);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(log.has("served by another account"));
    server.kill();
}

} // namespace
