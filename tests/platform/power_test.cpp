// Power notifications through message queues, in this process and from the
// wmsg tool; the device root's foreground window.
#include "platform/msgqueue.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/wm.h"
#include "platform/wm_internal.h"
#include "tests/platform/peer.h"
#include "tests/platform/wm_test_util.h"
#include "tests/support/confined.h"
#include "tests/support/held_writer.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

using namespace ce;

namespace {

struct Received {
    DWORD message = 0, flags = 0, length = 0;
    std::u16string name;
    DWORD bytes = 0;
};

HANDLE readQueue(const char* name, DWORD maxMessage)
{
    MSGQUEUEOPTIONS o { sizeof(MSGQUEUEOPTIONS), 0, 0, maxMessage, TRUE_ };
    return createMsgQueue(name, &o);
}

// One record, or nothing within the wait.
bool receive(HANDLE q, Received* r, DWORD waitMs = 0)
{
    unsigned char buffer[220] = {};
    DWORD bytes = 0, flags = 0;
    if (!readMsgQueue(q, buffer, sizeof buffer, &bytes, waitMs, &flags))
        return false;
    r->bytes = bytes;
    std::memcpy(&r->message, buffer, 4);
    std::memcpy(&r->flags, buffer + 4, 4);
    std::memcpy(&r->length, buffer + 8, 4);
    r->name.assign(reinterpret_cast<const char16_t*>(buffer + POWER_BROADCAST_HEADER));
    return true;
}

} // namespace

TEST(Power, RegisteredQueuesReceiveTheEventsTheyAskedFor)
{
    kivo::test::TempDeviceRoot root;
    HANDLE monitor = readQueue("MonitorSysPower", 44);
    HANDLE status = readQueue("StatusWatcher", 220);
    ASSERT_TRUE(monitor && status);
    HANDLE transitions = requestPowerNotifications(monitor, PBT_TRANSITION);
    HANDLE changes = requestPowerNotifications(status, PBT_POWERSTATUSCHANGE);
    ASSERT_TRUE(transitions && changes);

    EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_SUSPEND, "suspend"), 1);
    Received r;
    ASSERT_TRUE(receive(monitor, &r));
    EXPECT_EQ(r.message, PBT_TRANSITION);
    EXPECT_EQ(r.flags, POWER_STATE_SUSPEND);
    EXPECT_EQ(r.name, u"suspend");
    EXPECT_EQ(r.length, 16u);
    EXPECT_EQ(r.bytes, POWER_BROADCAST_HEADER + 16);
    EXPECT_FALSE(receive(status, &r)) << "a queue gets only what it asked for";

    // A name longer than the queue's largest message is cut to fit.
    EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_ON, "a-very-long-state-name-indeed"), 1);
    ASSERT_TRUE(receive(monitor, &r));
    EXPECT_EQ(r.bytes, 44u);
    EXPECT_EQ(r.name, u"a-very-long-sta");

    EXPECT_EQ(notifyPower(PBT_POWERSTATUSCHANGE, 0, ""), 1);
    ASSERT_TRUE(receive(status, &r));
    EXPECT_EQ(r.message, PBT_POWERSTATUSCHANGE);

    // Stopped: nothing more arrives.
    EXPECT_TRUE(stopPowerNotifications(transitions));
    EXPECT_FALSE(stopPowerNotifications(transitions));
    EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_SUSPEND, "suspend"), 0);
    EXPECT_FALSE(receive(monitor, &r));

    // Only a queue's read end can be registered.
    EXPECT_EQ(requestPowerNotifications(nullptr, PBT_TRANSITION), nullptr);
    EXPECT_EQ(requestPowerNotifications(transitions, PBT_TRANSITION), nullptr);
    stopPowerNotifications(changes);
    closeMsgQueue(monitor);
    closeMsgQueue(status);
}

TEST(Power, ARegistrationLeftByADeadProcessIsDroppedNotServedTwice)
{
    kivo::test::TempDeviceRoot root;
    HANDLE monitor = readQueue("MonitorSysPower", 44);
    ASSERT_TRUE(monitor);
    HANDLE live = requestPowerNotifications(monitor, PBT_TRANSITION);
    ASSERT_TRUE(live);

    // A process that registered the same queue and was killed before it could
    // take its registration back.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    std::string folder;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root.path()))
        if (e.is_regular_file() && e.path().filename().string().rfind(std::to_string(::getpid()) + "-", 0) == 0)
            folder = e.path().parent_path().string();
    ASSERT_FALSE(folder.empty()) << "the live registration's folder";
    const std::string dead = folder + "/" + std::to_string(child) + "-1";
    { std::ofstream(dead) << PBT_TRANSITION << "\t44\tMonitorSysPower\n"; }

    EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_ON, "on"), 1);
    Received r;
    EXPECT_TRUE(receive(monitor, &r));
    EXPECT_FALSE(receive(monitor, &r)) << "one event, once";
    EXPECT_FALSE(std::filesystem::exists(dead));
    stopPowerNotifications(live);
    closeMsgQueue(monitor);
}

// Each registration is written once: what a process killed while writing
// one left is taken away by the next sender, unless its writer still holds
// it; and one still being written is no registration yet, however whole
// what it holds so far.
TEST(Power, WhatKilledRegistrationsLeftGoesWithTheNextNotification)
{
    kivo::test::TempDeviceRoot root;
    HANDLE monitor = readQueue("MonitorSysPower", 44);
    ASSERT_TRUE(monitor);
    const std::string folder = runDirectory() + "/power";
    std::filesystem::create_directories(folder);
    const std::string left = folder + "/77-1-00000000000000aa.0.tmp";
    const std::string held = folder + "/78-1-00000000000000bb.0.tmp";
    { std::ofstream(left) << PBT_TRANSITION << "\t44\tMonitorSysPower\n"; }
    { std::ofstream(held) << PBT_TRANSITION << "\t44\tMonitorSysPower\n"; }
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_ON, "on"), 0);
    Received r;
    EXPECT_FALSE(receive(monitor, &r)) << "a registration being written was sent to";
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(held)) << "a live writer's";
    ::close(holder);
    closeMsgQueue(monitor);
}

// A registration lives as long as its process, seen from any PID namespace:
// a sender in a namespace of its own, where the registering process's pid
// names no process, reaches it and leaves it in place.
TEST(Power, ARegistrationAndItsSenderInDifferentPidNamespacesDeliver)
{
    kivo::test::TempDeviceRoot root;
    HANDLE monitor = readQueue("MonitorSysPower", 44);
    ASSERT_TRUE(monitor);
    HANDLE n = requestPowerNotifications(monitor, PBT_TRANSITION);
    ASSERT_TRUE(n);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(77);
        const pid_t sender = ::fork(); // pid 1 of the new namespace
        if (sender == 0)
            ::_exit(notifyPower(PBT_TRANSITION, POWER_STATE_SUSPEND, "suspend"));
        int status = 0;
        ::waitpid(sender, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no PID namespace can be made here (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "queues the sender reached";
    Received r;
    ASSERT_TRUE(receive(monitor, &r));
    EXPECT_EQ(r.flags, POWER_STATE_SUSPEND);
    EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_ON, "on"), 1) << "the registration is still there";
    ASSERT_TRUE(receive(monitor, &r));
    EXPECT_EQ(r.flags, POWER_STATE_ON);
    stopPowerNotifications(n);
    closeMsgQueue(monitor);
}

// Two processes that are each pid 1 of a PID namespace of their own, with
// the same serial (forked from one process), register at once: each name
// is their own, and both receive.
TEST(Power, RegistrationsOfTwoProcessesThatArePidOneOfTheirOwnNamespacesBothReceive)
{
    kivo::test::TempDeviceRoot root;
    int ready[2], go[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    std::fflush(nullptr);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] != 0)
            continue;
        ::close(ready[0]);
        ::close(go[1]);
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(77);
        const pid_t registering = ::fork(); // pid 1 of the new namespace
        if (registering == 0) {
            HANDLE monitor = readQueue(c == 0 ? "MonitorA" : "MonitorB", 44);
            if (!monitor || !requestPowerNotifications(monitor, PBT_TRANSITION))
                ::_exit(2);
            char byte = 'r';
            // Registered; then waits until the sender is done (the end of go).
            if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 0)
                ::_exit(3);
            Received r;
            ::_exit(receive(monitor, &r, 10000) && r.flags == POWER_STATE_SUSPEND ? 0 : 1);
        }
        int status = 0;
        ::waitpid(registering, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte;
    int registered = 0;
    pollfd readable { ready[0], POLLIN, 0 };
    while (registered < 2 && ::poll(&readable, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1)
        ++registered;
    if (registered == 2) {
        EXPECT_EQ(notifyPower(PBT_TRANSITION, POWER_STATE_SUSPEND, "suspend"), 2) << "registrations reached";
    }
    ::close(go[1]);
    ::close(ready[0]);
    int codes[2];
    for (int c = 0; c < 2; ++c) {
        int status = 0;
        ::waitpid(children[c], &status, 0);
        codes[c] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (codes[0] == 77 || codes[1] == 77)
        GTEST_SKIP() << "no PID namespace can be made here (needs root)";
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(codes[0], 0) << "the first did not receive";
    EXPECT_EQ(codes[1], 0) << "the second did not receive";
}

// A registration is made whole or not at all: on a full disk an empty one
// would look made and never be sent anything.
TEST(Power, ARegistrationThatCannotBeWrittenIsRefused)
{
    kivo::test::TempDeviceRoot root;
    const int code = kivo::test::runConfined(root.path(), kivo::test::Confinement::FullDisk, [] {
        HANDLE monitor = readQueue("MonitorSysPower", 44);
        if (!monitor)
            return 1;
        if (requestPowerNotifications(monitor, PBT_TRANSITION) || getLastError() != ERROR_DISK_FULL)
            return 2;
        std::error_code ec;
        if (std::filesystem::directory_iterator(runDirectory() + "/power", ec) != std::filesystem::directory_iterator())
            return 3; // nothing is left behind
        return 0;
    });
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to make a full disk in";
    EXPECT_EQ(0, code);
}

TEST(Power, WmsgNotifiesQueuesOfThisDeviceRoot)
{
    kivo::test::TempDeviceRoot root;
    HANDLE monitor = readQueue("MonitorSysPower", 44);
    ASSERT_TRUE(monitor);
    HANDLE n = requestPowerNotifications(monitor, POWER_NOTIFY_ALL);
    ASSERT_TRUE(n);
    struct Case {
        std::vector<std::string> args;
        DWORD message, flags;
    } cases[] = {
        { { "power", "suspend" }, PBT_TRANSITION, POWER_STATE_SUSPEND },
        { { "power", "0x120000" }, PBT_TRANSITION, 0x120000 },
        { { "power", "on", "2" }, PBT_RESUME, POWER_STATE_ON },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        kivo::test::Child tool("wmsg", c.args);
        EXPECT_NE(tool.readLine(20000).find("to 1 queue"), std::string::npos);
        EXPECT_EQ(tool.wait(), 0);
        Received r;
        ASSERT_TRUE(receive(monitor, &r, 5000));
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.flags, c.flags);
    }
    stopPowerNotifications(n);
    closeMsgQueue(monitor);
}

TEST(Foreground, TheLastWindowBroughtToTheFront)
{
    kivo::test::TempDeviceRoot root;
    EXPECT_EQ(getForegroundWindow(), nullptr);
    HWND a = createWindow("ForeA", "A", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    HWND b = createWindow("ForeB", "B", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(setForegroundWindow(a));
    EXPECT_EQ(getForegroundWindow(), a);
    EXPECT_TRUE(setForegroundWindow(b));
    EXPECT_EQ(getForegroundWindow(), b);
    // A window that is gone is no foreground window.
    destroyWindow(b);
    EXPECT_EQ(getForegroundWindow(), nullptr);
    destroyWindow(a);
}

// A change of the foreground window that cannot be written (a full disk)
// leaves the last one as it was instead of none.
TEST(Foreground, AChangeThatCannotBeWrittenKeepsTheLastOne)
{
    kivo::test::TempDeviceRoot root;
    HWND a = createWindow("ForeA", "A", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    HWND b = createWindow("ForeB", "B", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(setForegroundWindow(a));
    // Seen from a process of the full disk: this one's windows are another's.
    const int code = kivo::test::runConfined(root.path(), kivo::test::Confinement::FullDisk, [&] {
        wm::noteForeground(b);
        return getForegroundWindow() == a ? 0 : 1;
    });
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to make a full disk in";
    EXPECT_EQ(0, code);
    destroyWindow(b);
    destroyWindow(a);
}

// Every writer of the foreground record killed part-way leaves its temporary
// file; the next change takes them all away.
TEST(Foreground, WhatKilledWritersLeftGoesWithTheNextChange)
{
    kivo::test::TempDeviceRoot root;
    HWND a = createWindow("ForeA", "A", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    ASSERT_TRUE(a);
    ASSERT_TRUE(setForegroundWindow(a));
    std::vector<std::unique_ptr<kivo::test::HeldWriter>> killed;
    for (int i = 0; i < 4; ++i) {
        killed.push_back(std::make_unique<kivo::test::HeldWriter>([a] {
            wm::noteForeground(a);
            return 0;
        }));
        if (killed.back()->cannot())
            GTEST_SKIP() << "no seccomp user notification here to hold a writer at its rename";
        ASSERT_TRUE(killed.back()->held()) << i;
    }
    for (auto& writer : killed)
        writer->kill();
    const auto temporaries = [] {
        size_t count = 0;
        for (const auto& e : std::filesystem::directory_iterator(runDirectory()))
            count += e.path().filename().string().rfind("wm-foreground.", 0) == 0;
        return count;
    };
    ASSERT_GE(temporaries(), 4u) << "each killed writer's temporary file is there";
    ASSERT_TRUE(setForegroundWindow(a));
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(getForegroundWindow(), a);
    destroyWindow(a);
}

// Two writers of the foreground record that are each pid 1 of a PID
// namespace of their own, at once: each puts its whole record in place.
TEST(Foreground, WritersThatArePidOneOfTheirOwnNamespacesEachPutTheirRecord)
{
    kivo::test::TempDeviceRoot root;
    HWND a = createWindow("ForeA", "A", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    HWND b = createWindow("ForeB", "B", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); });
    ASSERT_TRUE(a && b);
    kivo::test::HeldWriter first([a] {
        wm::noteForeground(a);
        return 0;
    }, 1);
    if (first.cannot())
        GTEST_SKIP() << "no user and PID namespaces or seccomp user notification here";
    ASSERT_TRUE(first.held());
    kivo::test::HeldWriter second([b] {
        wm::noteForeground(b);
        return 0;
    }, 1);
    ASSERT_TRUE(second.held());
    EXPECT_EQ(second.resume(), 0);
    EXPECT_EQ(getForegroundWindow(), b);
    EXPECT_EQ(first.resume(), 0);
    EXPECT_EQ(getForegroundWindow(), a);
    destroyWindow(b);
    destroyWindow(a);
}

// Two programs changing the foreground window at once, beside another
// account that holds the record's names open (this account's, made open to
// all by an earlier version, in a root open to all): every change ends,
// and the record names one of their windows.
TEST(Foreground, ChangesOfTwoProgramsEndWhateverAnotherAccountHolds)
{
    kivo::test::TempDeviceRoot root;
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    HWND windows[2] = {
        createWindow("ForeA", "A", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); }),
        createWindow("ForeB", "B", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); }),
    };
    ASSERT_TRUE(windows[0] && windows[1]);
    ASSERT_TRUE(setForegroundWindow(windows[0]));
    const std::string record = runDirectory() + "/wm-foreground";
    std::vector<std::string> args { "files", "open-held", "" };
    for (const char* name : { ".tmp", ".0.tmp" }) {
        args.push_back(record + name);
        std::ofstream(args.back()) << "older";
        ASSERT_EQ(::chmod(args.back().c_str(), 0644), 0);
    }
    kivo::test::OtherAccount other(args, "ready");
    SKIP_WITHOUT_ANOTHER_ACCOUNT(other);
    pid_t programs[2];
    for (int p = 0; p < 2; ++p)
        programs[p] = kivo::test::startForked([&windows, p] {
            for (int i = 0; i < 100; ++i)
                wm::noteForeground(windows[(i + p) & 1]);
            return 0;
        });
    for (pid_t program : programs)
        EXPECT_EQ(kivo::test::waitWithin(program, 60000), 0) << "-1: a change still waited after a minute";
    const HWND front = getForegroundWindow();
    EXPECT_TRUE(front == windows[0] || front == windows[1]);
    destroyWindow(windows[1]);
    destroyWindow(windows[0]);
}
