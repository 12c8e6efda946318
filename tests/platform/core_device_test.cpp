#include "platform/device.h"
#include "platform/registry.h"
#include "platform/sync.h"

#include "tests/platform/peer.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

namespace {

// An in-process device: control 0x10 answers with 4 bytes, anything else fails.
class Recorder : public ce::DeviceSession {
public:
    explicit Recorder(std::vector<std::string>* log)
        : m_log(log)
    {
    }
    bool read(std::vector<uint8_t>&, size_t, ce::DWORD) override { return true; }
    bool write(const uint8_t* d, size_t n) override
    {
        m_log->push_back(std::string(reinterpret_cast<const char*>(d), n));
        return true;
    }
    bool ioControl(
        ce::DWORD code, const std::vector<uint8_t>&, std::vector<uint8_t>& out, size_t, ce::DWORD* error) override
    {
        if (code != 0x10) {
            *error = ce::ERROR_NOT_SUPPORTED;
            return false;
        }
        out = { 1, 2, 3, 4 };
        return true;
    }
    void close() override { }

private:
    std::vector<std::string>* m_log;
};

class RecorderDriver : public ce::DeviceDriver {
public:
    std::vector<std::string> log;
    std::unique_ptr<ce::DeviceSession> open(ce::DWORD, ce::DWORD*) override { return std::make_unique<Recorder>(&log); }
};

// A misbehaving device: every read hands back more than one frame can carry.
class FloodSession : public ce::DeviceSession {
public:
    bool read(std::vector<uint8_t>& out, size_t, ce::DWORD) override
    {
        out.assign(3u << 20, 'f');
        return true;
    }
    bool write(const uint8_t*, size_t) override { return true; }
    bool ioControl(ce::DWORD, const std::vector<uint8_t>&, std::vector<uint8_t>&, size_t, ce::DWORD* error) override
    {
        *error = ce::ERROR_NOT_SUPPORTED;
        return false;
    }
    void close() override { }
};

class FloodDriver : public ce::DeviceDriver {
public:
    std::unique_ptr<ce::DeviceSession> open(ce::DWORD, ce::DWORD*) override { return std::make_unique<FloodSession>(); }
};

bool startServing(kivo::test::Peer& peer)
{
    return peer.readLine() == "ready";
}

// Whether the handle reaches platform_peer's echo device: its control 1
// hands the input back reversed, which no in-process driver here does.
bool echoes(ce::HANDLE h)
{
    uint8_t in[3] = { 1, 2, 3 }, out[3] = {};
    ce::DWORD n = 0;
    return ce::deviceIoControl(h, 1, in, sizeof in, out, sizeof out, &n) && n == 3 && out[0] == 3 && out[2] == 1;
}

// Whether an open of the name, from this process as it is now, reaches the
// echo device another process serves.
bool reachesEchoPeer(const std::string& name)
{
    ce::HANDLE h = ce::openDevice(name, ce::GENERIC_READ | ce::GENERIC_WRITE);
    if (h == ce::INVALID_HANDLE_VALUE)
        return false;
    const bool ok = echoes(h);
    ce::closeHandle(h);
    return ok;
}

bool isSocketFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Stops the peer and waits until every thread of it has stopped (a minute
// at most: only a hang would reach it).
bool stopPeer(kivo::test::Peer& peer)
{
    if (::kill(peer.pid, SIGSTOP) != 0)
        return false;
    for (int waited = 0; waited < 60000; waited += 10) {
        int status = 0;
        const pid_t got = ::waitpid(peer.pid, &status, WUNTRACED | WNOHANG);
        if (got == peer.pid)
            return WIFSTOPPED(status);
        if (got < 0)
            return false;
        ::poll(nullptr, 0, 10);
    }
    return false;
}

// Lets a stopped peer go on in every path out of a test, before the peer
// itself is killed: a stopped child must never outlive its test.
struct Resume {
    kivo::test::Peer& peer;
    ~Resume() { now(); }
    void now()
    {
        if (peer.pid > 0)
            ::kill(peer.pid, SIGCONT);
    }
};

} // namespace

TEST(Device, InProcessDriver)
{
    kivo::test::TempDeviceRoot root;
    auto driver = std::make_shared<RecorderDriver>();
    ce::registerDevice("HSC2:", driver);
    ce::HANDLE h = ce::openDevice("hsc2:", ce::GENERIC_READ | ce::GENERIC_WRITE);
    ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
    ce::DWORD n = 0;
    EXPECT_TRUE(ce::writeDevice(h, "abc", 3, &n));
    EXPECT_EQ(n, 3u);
    uint8_t out[2];
    EXPECT_TRUE(ce::deviceIoControl(h, 0x10, nullptr, 0, out, sizeof out, &n));
    EXPECT_EQ(n, 2u); // never more than the caller's buffer
    EXPECT_EQ(out[1], 2);
    EXPECT_FALSE(ce::deviceIoControl(h, 0x11, nullptr, 0, nullptr, 0, &n));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_NOT_SUPPORTED);
    ce::closeHandle(h);
    ce::unregisterDevice("HSC2:");
    EXPECT_EQ(driver->log, std::vector<std::string> { "abc" });
    EXPECT_EQ(ce::openDevice("HSC2:", 0), ce::INVALID_HANDLE_VALUE);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_DEV_NOT_EXIST);
}

TEST(Device, ServedByAnotherProcess)
{
    kivo::test::TempDeviceRoot root;
    auto peer = kivo::test::startPeer({ "device-serve", "COM3:" });
    ASSERT_TRUE(startServing(peer));
    ce::HANDLE h = ce::openDevice("COM3:", ce::GENERIC_READ | ce::GENERIC_WRITE);
    ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
    ce::DWORD n = 0;
    ASSERT_TRUE(ce::writeDevice(h, "hello", 5, &n));
    char buf[16];
    std::string got;
    while (got.size() < 5 && ce::readDevice(h, buf, sizeof buf, &n))
        got.append(buf, n);
    EXPECT_EQ(got, "hello");
    uint8_t in[3] = { 1, 2, 3 }, out[8];
    ASSERT_TRUE(ce::deviceIoControl(h, 1, in, 3, out, sizeof out, &n));
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_FALSE(ce::deviceIoControl(h, 2, nullptr, 0, nullptr, 0, &n));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_NOT_SUPPORTED);

    // A read with a time-out returns with nothing; closing wakes a blocked read.
    ce::setDeviceTimeouts(h, { 30 });
    EXPECT_TRUE(ce::readDevice(h, buf, sizeof buf, &n));
    EXPECT_EQ(n, 0u);
    ce::setDeviceTimeouts(h, { 0 });
    std::atomic<int> blocked { -1 };
    std::thread reader([&] { blocked = ce::readDevice(h, buf, sizeof buf, &n); });
    ce::sleep(50);
    ce::closeHandle(h);
    reader.join();
    EXPECT_EQ(blocked, 0);
}

TEST(Device, PeerThatDisappearsFailsCallsInsteadOfHanging)
{
    kivo::test::TempDeviceRoot root;
    auto peer = kivo::test::startPeer({ "device-serve", "ANT1:" });
    ASSERT_TRUE(startServing(peer));
    ce::HANDLE h = ce::openDevice("ANT1:", ce::GENERIC_READ | ce::GENERIC_WRITE);
    ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
    std::atomic<int> blocked { -1 };
    std::thread reader([&] {
        char buf[4];
        ce::DWORD n;
        blocked = ce::readDevice(h, buf, sizeof buf, &n);
    });
    ce::sleep(50);
    peer.kill();
    reader.join();
    EXPECT_EQ(blocked, 0);
    ce::DWORD n;
    EXPECT_FALSE(ce::writeDevice(h, "x", 1, &n));
    EXPECT_FALSE(ce::deviceIoControl(h, 1, "x", 1, nullptr, 0, &n));
    ce::closeHandle(h);
    // Nobody serves the name now (the socket file may be left behind).
    EXPECT_EQ(ce::openDevice("ANT1:", 0), ce::INVALID_HANDLE_VALUE);
}

TEST(Device, BuiltInDriverIsLoadedFromTheRegistry)
{
    kivo::test::TempDeviceRoot root;
    ce::DWORD n = 0;
    EXPECT_EQ(ce::openDevice("TDV7:", 0), ce::INVALID_HANDLE_VALUE); // no entry yet
    EXPECT_EQ(ce::getLastError(), ce::ERROR_DEV_NOT_EXIST);

    const std::string key = "Drivers\\BuiltIn\\TestDriver";
    ce::reg::setString(ce::reg::Root::LocalMachine, key, "Prefix", "TDV");
    ce::reg::setDword(ce::reg::Root::LocalMachine, key, "Index", 6);
    ce::reg::setString(ce::reg::Root::LocalMachine, key, "Dll", "PlatformTestDriver.dll");
    EXPECT_EQ(ce::openDevice("TDV7:", 0), ce::INVALID_HANDLE_VALUE); // another index
    ce::reg::setDword(ce::reg::Root::LocalMachine, key, "Index", 7);

    ce::HANDLE h = ce::openDevice("tdv7:", ce::GENERIC_READ);
    ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
    char out[4] = {};
    EXPECT_TRUE(ce::deviceIoControl(h, 5, nullptr, 0, out, sizeof out, &n));
    EXPECT_EQ(std::string(out, n), "ok");
    ce::closeHandle(h);
    ce::unregisterDevice("TDV7:");
}

TEST(Device, AServedNameKeepsItsFirstServer)
{
    kivo::test::TempDeviceRoot root;
    auto recorder = std::make_shared<RecorderDriver>();
    auto first = std::make_unique<ce::DeviceServer>("BUZ1:", recorder);
    ASSERT_TRUE(first->ok());
    {
        ce::DeviceServer second("buz1:", std::make_shared<FloodDriver>());
        EXPECT_FALSE(second.ok());
    }
    // The first one still answers, also after the refused one is gone.
    ce::HANDLE h = ce::openDevice("BUZ1:", ce::GENERIC_WRITE);
    ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
    uint8_t out[4];
    ce::DWORD n = 0;
    EXPECT_TRUE(ce::deviceIoControl(h, 0x10, nullptr, 0, out, sizeof out, &n));
    ce::closeHandle(h);
    first.reset();
    ce::DeviceServer again("BUZ1:", recorder); // the name is free once its server ends
    EXPECT_TRUE(again.ok());
}

TEST(Device, AServedReadNeverCarriesMoreThanAsked)
{
    kivo::test::TempDeviceRoot root;
    ce::DeviceServer server("FLD1:", std::make_shared<FloodDriver>());
    ASSERT_TRUE(server.ok());
    ce::HANDLE h = ce::openDevice("FLD1:", ce::GENERIC_READ);
    ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
    char buf[16];
    for (int i = 0; i < 2; ++i) { // the connection survives the oversized answer
        ce::DWORD n = 0;
        EXPECT_TRUE(ce::readDevice(h, buf, sizeof buf, &n)) << i;
        EXPECT_EQ(n, sizeof buf) << i;
    }
    ce::closeHandle(h);
}

// Short of descriptors, a server starting under a name another process
// serves cannot look whether that one is there: it must neither remove the
// live server's socket nor serve the name itself.
class DeviceStarved : public ::testing::TestWithParam<kivo::test::Starve> { };

TEST_P(DeviceStarved, AServerThatCannotLookLeavesTheLiveServerAlone)
{
    kivo::test::TempDeviceRoot root;
    auto peer = kivo::test::startPeer({ "device-serve", "BUZ2:" });
    ASSERT_TRUE(startServing(peer));
    auto driver = std::make_shared<RecorderDriver>();
    {
        // Refused as it should be; also an ordinary run of the same calls
        // before the starving (see starved.h on the sanitizer's pipe).
        ce::DeviceServer warm("BUZ2:", driver);
        EXPECT_FALSE(warm.ok());
    }
    std::optional<ce::DeviceServer> second;
    {
        kivo::test::DescriptorStarve starve(GetParam());
        ASSERT_TRUE(starve.ok()) << starve.why();
        second.emplace("BUZ2:", driver);
    }
    EXPECT_FALSE(second->ok());
    EXPECT_TRUE(isSocketFile(root.path() + "/dev/BUZ2"));
    EXPECT_TRUE(reachesEchoPeer("BUZ2:"));
}

// Short of descriptors, an open cannot look whether another process serves
// the device: it must fail with an error of its own rather than load the
// built-in driver the registry names for it, which would take every later
// open of the name in this process away from the live server.
TEST_P(DeviceStarved, AnOpenThatCannotLookFailsInsteadOfTakingTheBuiltInDriver)
{
    kivo::test::TempDeviceRoot root;
    const std::string key = "Drivers\\BuiltIn\\TestDriver";
    ce::reg::setString(ce::reg::Root::LocalMachine, key, "Prefix", "TDV");
    ce::reg::setDword(ce::reg::Root::LocalMachine, key, "Index", 7);
    ce::reg::setString(ce::reg::Root::LocalMachine, key, "Dll", "PlatformTestDriver.dll");
    // Opened once while nobody serves it, the library is loaded: starved,
    // nothing more would be needed to register the built-in driver again.
    ce::HANDLE local = ce::openDevice("TDV7:", 0);
    ASSERT_NE(local, ce::INVALID_HANDLE_VALUE);
    ce::closeHandle(local);
    ce::unregisterDevice("TDV7:");

    auto peer = kivo::test::startPeer({ "device-serve", "TDV7:" });
    ASSERT_TRUE(startServing(peer));
    ASSERT_TRUE(reachesEchoPeer("TDV7:"));
    ce::HANDLE h = ce::INVALID_HANDLE_VALUE;
    ce::DWORD error = 0;
    {
        kivo::test::DescriptorStarve starve(GetParam());
        ASSERT_TRUE(starve.ok()) << starve.why();
        h = ce::openDevice("TDV7:", ce::GENERIC_READ | ce::GENERIC_WRITE);
        error = ce::getLastError();
    }
    if (h != ce::INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(echoes(h));
        ce::closeHandle(h);
    } else {
        EXPECT_NE(error, ce::ERROR_SUCCESS);
        EXPECT_NE(error, ce::ERROR_DEV_NOT_EXIST); // it is served
    }
    EXPECT_TRUE(reachesEchoPeer("TDV7:"));
    ce::unregisterDevice("TDV7:");
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceStarved,
    ::testing::Values(kivo::test::Starve::No, kivo::test::Starve::OneFree, kivo::test::Starve::NoneFree),
    [](const auto& info) { return std::string(kivo::test::starveName(info.param)); });

// A server that took the connection but never answers: the call fails with
// ERROR_TIMEOUT instead of waiting until the server dies, and the session it
// ran on is over, so the server's late answer reaches no later call.
// Short of descriptors a server still answers the connections it has taken,
// so only an open meets it unanswering; with its listening queue full too,
// the open's connect itself waits.
namespace {

enum class Unanswering { Stopped, OutOfDescriptors, QueueFull };
enum class Call { Open, TimedRead, Write, WriteMoreThanTheConnectionHolds, Control, Purge };
struct UnansweredRow {
    Unanswering server;
    Call call;
};

std::string rowName(const UnansweredRow& row)
{
    static const char* const calls[]
        = { "Open", "TimedRead", "Write", "WriteMoreThanTheConnectionHolds", "Control", "Purge" };
    static const char* const servers[] = { "Stopped", "OutOfDescriptors", "QueueFull" };
    return std::string(servers[int(row.server)]) + calls[int(row.call)];
}

} // namespace

class DeviceUnanswered : public ::testing::TestWithParam<UnansweredRow> { };

TEST_P(DeviceUnanswered, TheCallEndsWithATimeOut)
{
    const UnansweredRow row = GetParam();
    const bool starved = row.server != Unanswering::Stopped;
    kivo::test::TempDeviceRoot root;
    auto peer = starved ? kivo::test::startPeer({ "device-serve", "COM5:", "starved" })
                        : kivo::test::startPeer({ "device-serve", "COM5:" });
    ASSERT_TRUE(startServing(peer));
    Resume resume { peer };
    std::vector<int> queued; // connections of this test that fill the server's queue
    struct CloseAll {
        std::vector<int>& fds;
        ~CloseAll()
        {
            for (int fd : fds)
                ::close(fd);
        }
    } closeQueued { queued };
    if (row.server == Unanswering::QueueFull) {
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        const std::string path = root.path() + "/dev/COM5";
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                const int why = errno;
                ::close(fd);
                ASSERT_EQ(why, EAGAIN) << std::strerror(why);
                break;
            }
            queued.push_back(fd);
            ASSERT_LT(queued.size(), 4096u);
        }
    }
    ce::HANDLE h = ce::INVALID_HANDLE_VALUE;
    if (row.call != Call::Open) {
        h = ce::openDevice("COM5:", ce::GENERIC_READ | ce::GENERIC_WRITE);
        ASSERT_NE(h, ce::INVALID_HANDLE_VALUE);
        ASSERT_TRUE(ce::setDeviceTimeouts(h, { 200 }));
    }
    if (row.server == Unanswering::Stopped) {
        ASSERT_TRUE(stopPeer(peer));
    }

    // On a thread of its own: a call that waits for ever is ended by the
    // server's end, after the bound below.
    std::promise<std::pair<ce::BOOL, ce::DWORD>> result;
    auto done = result.get_future();
    std::thread caller([&] {
        ce::BOOL ok = 0;
        ce::DWORD n = 0;
        std::vector<char> data(row.call == Call::WriteMoreThanTheConnectionHolds ? 512 * 1024 : 8, 'w');
        uint8_t in[3] = { 1, 2, 3 }, out[3];
        switch (row.call) {
        case Call::Open: {
            ce::HANDLE opened = ce::openDevice("COM5:", ce::GENERIC_READ | ce::GENERIC_WRITE);
            ok = opened != ce::INVALID_HANDLE_VALUE;
            const ce::DWORD error = ce::getLastError();
            if (ok)
                ce::closeHandle(opened);
            result.set_value({ ok, error });
            return;
        }
        case Call::TimedRead:
            ok = ce::readDevice(h, data.data(), ce::DWORD(data.size()), &n);
            break;
        case Call::Write:
        case Call::WriteMoreThanTheConnectionHolds:
            ok = ce::writeDevice(h, data.data(), ce::DWORD(data.size()), &n);
            break;
        case Call::Control:
            ok = ce::deviceIoControl(h, 1, in, sizeof in, out, sizeof out, &n);
            break;
        case Call::Purge:
            ok = ce::purgeComm(h, ce::PURGE_RXCLEAR);
            break;
        }
        result.set_value({ ok, ce::getLastError() });
    });
    // Far beyond any bound of the calls: reached only by a call that hangs.
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        resume.now();
        peer.kill();
    }
    caller.join();
    const auto [ok, error] = done.get();
    EXPECT_TRUE(returned) << "the call waited for an answer that never came";
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ce::ERROR_TIMEOUT);

    if (returned && !starved) {
        resume.now();
        if (h != ce::INVALID_HANDLE_VALUE) {
            // The session is over: the late answer is nobody's.
            EXPECT_FALSE(echoes(h));
            EXPECT_EQ(ce::getLastError(), ce::ERROR_TIMEOUT);
        }
        EXPECT_TRUE(reachesEchoPeer("COM5:")); // the server itself answers again
    }
    if (h != ce::INVALID_HANDLE_VALUE)
        ce::closeHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceUnanswered,
    ::testing::Values(UnansweredRow { Unanswering::Stopped, Call::Open },
        UnansweredRow { Unanswering::Stopped, Call::TimedRead }, UnansweredRow { Unanswering::Stopped, Call::Write },
        UnansweredRow { Unanswering::Stopped, Call::WriteMoreThanTheConnectionHolds },
        UnansweredRow { Unanswering::Stopped, Call::Control }, UnansweredRow { Unanswering::Stopped, Call::Purge },
        UnansweredRow { Unanswering::OutOfDescriptors, Call::Open },
        UnansweredRow { Unanswering::QueueFull, Call::Open }),
    [](const auto& info) { return rowName(info.param); });
