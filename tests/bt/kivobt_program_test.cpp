// KivoBT as a program with three client programs (btclient): one copy per
// device, registration by title, notifications to exactly the registered
// clients, records of the stated sizes.
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/wm.h"
#include "tests/support/confined.h"
#include "tests/support/programs.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kivo::test::countOf;
using kivo::test::waitUntil;

// A program of the build with this test's device root: its input is a pipe
// from the test, its output comes back line by line, its errors go to a file.
// Killed at the end of the test's scope: KivoBT does not end with its input.
class Program {
public:
    Program(const std::string& name, const std::vector<std::string>& args, const std::string& errFile)
    {
        m_program.start(name, args, errFile);
    }
    ~Program() { m_program.kill(); }
    void send(const std::string& line) { ASSERT_TRUE(m_program.send(line)); }
    // The next line of output; empty after 20 s of silence or at the end.
    std::string readLine() { return m_program.line(20000); }
    bool running() { return m_program.running(); }
    int waitExit(int timeoutMs = 20000)
    {
        int status = 0;
        if (!m_program.waitExit(timeoutMs, &status))
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    kivo::test::PipedProgram m_program;
};

std::string readAll(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kPhoneState = "copydata WM_BTOUT_PHONE_STATE cb=132 state=0 name=";

} // namespace

TEST(KivoBTProgram, ServesRegisteredClientsAndRunsOnce)
{
    {
        std::ofstream world(ce::resolvePath("\\SystemDrive\\sim\\bt.json", true));
        world << R"({"contacts": 3})";
    }
    ::unlink(ce::resolvePath("\\SystemDrive\\Falmo\\program\\bt\\BravikConfig.dat").c_str());
    const std::string log = ce::deviceRoot() + "/kivobt.log";
    ::unlink(log.c_str());

    Program manager("KivoBT", {}, log);
    ASSERT_TRUE(waitUntil([] { return ce::findWindow(nullptr, "KivoBT") && ce::findWindow(nullptr, "PhoneConnection"); }, 20000));

    Program c1("btclient", { "Client One" }, log);
    Program c2("btclient", { "Client Two" }, log);
    Program c3("btclient", { "Client Three" }, log);
    for (Program* c : { &c1, &c2, &c3 })
        ASSERT_EQ(c->readLine(), "ready");

    // Registering again keeps one entry: one answer each.
    c2.send("register");
    EXPECT_EQ(c2.readLine(), "done");
    c1.send("post WM_BTIN_QUERY_PHONE_STATE");
    EXPECT_EQ(c1.readLine(), "done");
    for (Program* c : { &c1, &c2, &c3 })
        EXPECT_EQ(c->readLine(), kPhoneState);
    c1.send("post WM_BTIN_PHONEBOOK_LIST");
    EXPECT_EQ(c1.readLine(), "done");
    for (Program* c : { &c1, &c2, &c3 })
        EXPECT_EQ(c->readLine(), "copydata WM_BTOUT_PHONEBOOK_LIST cb=7842 entries=3");

    // The middle one leaves: the other two still hear, it does not.
    c2.send("unregister");
    EXPECT_EQ(c2.readLine(), "done");
    c3.send("post WM_BTIN_QUERY_PHONE_STATE");
    EXPECT_EQ(c3.readLine(), "done");
    EXPECT_EQ(c1.readLine(), kPhoneState);
    EXPECT_EQ(c3.readLine(), kPhoneState);
    c2.send("register");
    EXPECT_EQ(c2.readLine(), "done"); // nothing came in between
    c1.send("post WM_BTIN_BT_VERSION");
    EXPECT_EQ(c1.readLine(), "done");
    for (Program* c : { &c1, &c3, &c2 })
        EXPECT_EQ(c->readLine(), "copydata WM_BTOUT_BT_VERSION cb=128 text=1.0.1.1");
    EXPECT_NE(readAll(log).find("***[BTManager] ExternalSendMessage(2)"), std::string::npos);

    // The phone window's messages that carry addresses of the manager are
    // refused from this process, whatever address they name; the manager
    // goes on answering.
    const ce::HWND phone = ce::findWindow(nullptr, "PhoneConnection");
    const ce::LPARAM wild = ce::LPARAM(0x41414141);
    for (const char* name : { "WM_STKOUTMSG_DIALERINFO", "WM_STKMAPMSG_NEWMSG", "WM_STKOUTMSG_MUSICINFO",
             "WM_STKOUTMSG_AUTOCONNECTING" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ce::postMessage(phone, ce::registerWindowMessage(name), 0, wild));
        EXPECT_EQ(ce::getLastError(), ce::ERROR_INVALID_PARAMETER);
    }
    EXPECT_EQ(ce::sendMessage(phone, ce::registerWindowMessage("WM_BTIN_BT_VERSION"), ce::WPARAM(wild), 128), 0);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_INVALID_PARAMETER);
    c1.send("post WM_BTIN_QUERY_PHONE_STATE");
    EXPECT_EQ(c1.readLine(), "done");
    for (Program* c : { &c1, &c3, &c2 })
        EXPECT_EQ(c->readLine(), kPhoneState);
    EXPECT_TRUE(manager.running());

    // A second start raises the first copy's phone window and ends. Another
    // window is in front before it, so that only the second start can bring
    // the phone window there.
    const ce::HWND client = ce::findWindow(nullptr, "Client One");
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(ce::setForegroundWindow(client));
    ASSERT_TRUE(waitUntil([&] { return ce::getForegroundWindow() == client; }, 20000));
    {
        Program second("KivoBT", {}, log);
        EXPECT_EQ(second.waitExit(), 0);
    }
    EXPECT_TRUE(manager.running());
    EXPECT_TRUE(waitUntil([] {
        ce::HWND front = ce::getForegroundWindow();
        return front && ce::getWindowTitle(front) == "PhoneConnection";
    }, 20000));

    for (Program* c : { &c1, &c2, &c3 }) {
        c->send("quit");
        EXPECT_EQ(c->waitExit(), 0);
    }
    ce::postMessage(ce::findWindow(nullptr, "KivoBT"), ce::WM_CLOSE, 0, 0);
    EXPECT_EQ(manager.waitExit(), 0);
    EXPECT_EQ(ce::findWindow(nullptr, "KivoBT"), nullptr);
}

// Two starts at the same instant: one runs on, the other ends once it has
// found the first one's window. Each pair in a fresh device root.
TEST(KivoBTProgram, TwoStartsAtOnceLeaveOneRunning)
{
    for (int pair = 0; pair < 12; ++pair) {
        SCOPED_TRACE(pair);
        kivo::test::TempDeviceRoot root;
        const std::string log = root.path() + "/kivobt.log";
        kivo::test::PipedProgram a, b;
        ASSERT_TRUE(a.start("KivoBT", {}, log));
        ASSERT_TRUE(b.start("KivoBT", {}, log));
        int status = -1;
        kivo::test::PipedProgram* ended = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (kivo::test::PipedProgram* p : { &a, &b })
                if (!p->running())
                    ended = p;
            return ended != nullptr;
        }, 30000)) << "both copies still run";
        ASSERT_TRUE(ended->waitExit(0, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readAll(log);
        kivo::test::PipedProgram& first = ended == &a ? b : a;
        EXPECT_TRUE(first.running());
        ASSERT_TRUE(waitUntil([] { return ce::findWindow(nullptr, "KivoBT") != nullptr; }, 20000));
        ce::postMessage(ce::findWindow(nullptr, "KivoBT"), ce::WM_CLOSE, 0, 0);
        EXPECT_TRUE(first.waitExit(20000));
    }
}

// A start that can look at neither its lock nor its name cannot tell
// whether a copy runs: it does not run, and, once its wait for a running
// copy's window (20 s) is over, ends with an error, saying on standard
// error what it could not look at and why.
TEST(KivoBTProgram, AStartThatCannotTellWhetherACopyRunsEndsWithAnError)
{
    kivo::test::TempDeviceRoot root;
    std::string output;
    EXPECT_EQ(1, kivo::test::runWithoutLockOrName("KivoBT", 120000, &output)) << output;
    const std::string said = "KivoBT: not started: cannot tell whether another copy runs: its name cannot be "
                             "looked at (errno "
        + std::to_string(EMFILE);
    EXPECT_NE(std::string::npos, output.find(said)) << output;
    EXPECT_NE(std::string::npos, output.find("its lock file cannot be opened (errno " + std::to_string(EMFILE)))
        << output;
    EXPECT_EQ(nullptr, ce::findWindow(nullptr, "KivoBT"));
}

// Where no lock file can be made (a full disk, never used), two starts at
// once still leave exactly one KivoBT running.
TEST(KivoBTProgram, TwoStartsOnAFullNeverUsedDiskLeaveOneRunning)
{
    kivo::test::TempDeviceRoot root;
    std::string report;
    const int code = kivo::test::twoStartsOnAFullNewDisk("KivoBT", { { "SystemDrive/sim/bt.json", R"({"contacts": 3})" } },
        { "--title", "KivoBT" }, &report);
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to make a full disk in";
    EXPECT_EQ(0, code) << report;
}

// A device whose disk filled up: KivoBT still starts (its power registration
// is refused), does not crash, and once the user makes room its window
// answers and its power monitor is back: a wake from suspend then restarts
// Bluetooth.
TEST(KivoBTProgram, OnAFullDiskItStartsAndAnswersOnceThereIsRoom)
{
    kivo::test::TempDeviceRoot root;
    root.writeFile("\\SystemDrive\\sim\\bt.json", R"({"contacts": 3})");
    // Bluetooth on, so that a wake from suspend restarts it.
    const int32_t config[6] = { 1, 1, 1, 1, 1, 1 };
    root.writeFile("\\SystemDrive\\Falmo\\program\\bt\\BravikConfig.dat",
        std::string(reinterpret_cast<const char*>(config), sizeof config));
    const std::vector<std::string> window { "--title", "KivoBT" };
    {
        // A device that ran before: the message names its programs
        // registered are kept.
        Program first("KivoBT", {}, root.path() + "/kivobt-first.log");
        ASSERT_TRUE(kivo::test::windowAnswers(window, 60000));
    }
    std::string report;
    // Room is made only once the power monitor has tried (it starts after
    // the last window at start-up is made): a window made after that would
    // publish every window again by itself.
    const int code = kivo::test::runOnAFullDisk("KivoBT", "power monitor not started", window, &report,
        [](const std::function<std::string()>& output) -> std::string {
            const std::string restart = "resumed from suspend: restarting Bluetooth";
            const bool restarted = waitUntil(
                [&] {
                    ce::notifyPower(ce::PBT_TRANSITION, ce::POWER_STATE_SUSPEND, "suspend");
                    return output().find(restart) != std::string::npos;
                },
                30000, 200);
            return restarted ? std::string() : "a wake from suspend once there is room does not restart Bluetooth";
        });
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to make a full disk in";
    EXPECT_EQ(0, code) << report;
    EXPECT_NE(report.find("cannot publish windows"), std::string::npos) << report;
    // Said once when it starts failing and once when it works again, however
    // often it was tried meanwhile.
    EXPECT_EQ(1u, countOf(report, "power monitor not started")) << report;
    EXPECT_EQ(1u, countOf(report, "power monitor started after all")) << report;
}
