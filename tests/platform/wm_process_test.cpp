// Window messages between processes of one device root: this test process,
// and one or two peers (wm_test_peer).
#include "platform/debug.h"
#include "platform/endpoint.h"
#include "platform/handles.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "platform/wm.h"
#include "platform/wm_internal.h"
#include "tests/platform/wm_test_util.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace ce;
using kivo::test::Child;
using kivo::test::handleFromReady;
using kivo::test::countOf;
using kivo::test::pumpUntil;
using kivo::test::DescriptorStarve;
using kivo::test::Starve;
using kivo::test::starveName;

namespace {

// Listens where the window endpoint of a process that does not exist would
// be, so that a test can script what the receiving process says; *window is
// a window of that process. The listener, or -1.
int scriptedEndpoint(HWND* window)
{
    const uint32_t fakePid = uint32_t(::getpid()) ^ 0x40000000u; // no process of ours
    sockaddr_un addr;
    const socklen_t len = ce::detail::abstractAddress("wm", std::to_string(fakePid), &addr);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 4) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    *window = ce::wm::makeHandle(fakePid, 1);
    return listener;
}

class WmProcess : public ::testing::Test {
protected:
    kivo::test::TempDeviceRoot root;

    // Starts a peer serving one window and returns its handle.
    HWND startPeer(std::unique_ptr<Child>& child, const std::string& cls, const std::string& title)
    {
        child = std::make_unique<Child>(
            "wm_test_peer", std::vector<std::string> { "serve", cls, title }, root.path() + "/peer-" + cls + ".err");
        return handleFromReady(child->readLine(60000));
    }

    // Connections that say nothing, more than one process's share, each
    // taken or turned away: the endpoint takes them in order, so once the
    // last is answered, all are. Empty when that did not happen.
    std::vector<int> crowd(pid_t pid)
    {
        std::vector<int> idle;
        for (int i = 0; i < 100; ++i) {
            idle.push_back(ce::wm::connectToProcess(uint32_t(pid)));
            if (idle.back() < 0) {
                ADD_FAILURE() << "cannot connect";
                return {};
            }
        }
        pollfd last { idle.back(), POLLIN, 0 };
        if (::poll(&last, 1, 10000) != 1) {
            ADD_FAILURE() << "no share per process";
            return {};
        }
        return idle;
    }

    // Lets a crowd go and returns once the endpoint has let go of each of
    // its connections (it closes its end when it reads the end of ours), so
    // that the next connection counts against a share free again.
    void release(const std::vector<int>& idle)
    {
        for (int fd : idle)
            ::shutdown(fd, SHUT_WR);
        for (int fd : idle) {
            for (;;) {
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 30000) != 1) {
                    ADD_FAILURE() << "the endpoint kept a connection that ended";
                    break;
                }
                char bytes[64];
                const ssize_t n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
            }
            ::close(fd);
        }
    }

    // How many frames the size of a post one connection holds unread; 0
    // when that cannot be told.
    static size_t framesAConnectionHolds()
    {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return 0;
        const unsigned char frame[sizeof(ce::wm::FrameHeader) + sizeof(ce::wm::MessageBody)] = {};
        size_t fill = 0;
        while (::send(pair[0], frame, sizeof frame, MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(sizeof frame))
            ++fill;
        ::close(pair[0]);
        ::close(pair[1]);
        return fill;
    }

    // The path of process pid's directory entry; empty when it has none.
    static std::string entryOf(uint32_t pid)
    {
        const std::string dir = runDirectory() + "/wm";
        std::string entry;
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return entry;
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(std::to_string(pid) + "-", 0) == 0)
                entry = dir + "/" + e->d_name;
        ::closedir(d);
        return entry;
    }

    std::string peerErrors(const std::string& cls)
    {
        std::ifstream f(root.path() + "/peer-" + cls + ".err");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(WmProcess, RegisteredIdsAgreeBetweenThreeProcesses)
{
    UINT mine = registerWindowMessage("WM_BTOUT_PHONE_STATE");
    Child a("wm_test_peer", { "ids", "WM_BTOUT_PHONE_STATE", "alpha", "beta", "gamma" });
    Child b("wm_test_peer", { "ids", "gamma", "beta", "alpha", "wm_btout_phone_state" });
    std::vector<std::string> la, lb;
    for (int i = 0; i < 4; ++i) {
        la.push_back(a.readLine());
        lb.push_back(b.readLine());
    }
    EXPECT_EQ(0, a.wait());
    EXPECT_EQ(0, b.wait());
    EXPECT_EQ(std::to_string(mine), la[0]);
    EXPECT_EQ(la[0], lb[3]);
    EXPECT_EQ(la[1], lb[2]);
    EXPECT_EQ(la[2], lb[1]);
    EXPECT_EQ(la[3], lb[0]);
    EXPECT_EQ(std::to_string(registerWindowMessage("beta")), la[2]);
    EXPECT_GE(std::stoul(la[1]), 0xC000ul);
}

TEST_F(WmProcess, FindsAnotherProcesssWindowAndForgetsItWhenKilled)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "KivoMap", "Map title");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(h, findWindow("KivoMap", nullptr));
    EXPECT_EQ(h, findWindow(nullptr, "Map title"));
    EXPECT_EQ(h, findWindow("kivomap", "MAP TITLE"));
    EXPECT_EQ(nullptr, findWindow("KivoMap", "Other"));
    EXPECT_TRUE(isWindow(h));
    EXPECT_EQ("Map title", getWindowTitle(h));
    EXPECT_EQ("KivoMap", getWindowClass(h));
    EXPECT_EQ(DWORD(peer->pid()), getWindowProcessId(h));
    auto tops = enumTopLevelWindows();
    EXPECT_NE(tops.end(), std::find(tops.begin(), tops.end(), h));

    peer->kill(); // leaves its directory entry behind
    EXPECT_EQ(nullptr, findWindow("KivoMap", nullptr));
    EXPECT_FALSE(isWindow(h));
    EXPECT_FALSE(postMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(0, sendMessage(h, WM_USER, 1, 1));
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, getLastError());
    // The stale entry was cleaned up on the way.
    DIR* d = ::opendir((runDirectory() + "/wm").c_str());
    ASSERT_NE(nullptr, d);
    int entries = 0;
    while (dirent* e = ::readdir(d))
        entries += e->d_name[0] != '.';
    ::closedir(d);
    EXPECT_EQ(0, entries);
}

TEST_F(WmProcess, PostSendAndBroadcastCarryTheirParameters)
{
    std::unique_ptr<Child> p1, p2;
    HWND h1 = startPeer(p1, "One", "one");
    HWND h2 = startPeer(p2, "Two", "two");
    ASSERT_TRUE(h1 && h2);

    EXPECT_TRUE(postMessage(h1, WM_NULL, 5, -6));
    EXPECT_EQ("msg 0 5 -6", p1->readLine());
    UINT status = registerWindowMessage("WM_KIVOWIFI_NOTIFY_STATUS");
    EXPECT_TRUE(postMessage(h1, status, 3, 0));
    EXPECT_EQ("msg " + std::to_string(status) + " 3 0", p1->readLine());
    for (int i = 0; i < 20; ++i) // posts keep their order
        postMessage(h1, WM_USER, WPARAM(i), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ("msg 1024 " + std::to_string(i) + " 0", p1->readLine());

    EXPECT_EQ(40 + 2, sendMessage(h2, WM_USER + 1, 40, 2));
    EXPECT_EQ(ERROR_SUCCESS, getLastError());
    EXPECT_EQ("msg 1025 40 2", p2->readLine());

    // Three processes: both peers and this process's own top-level window.
    std::vector<MSG> mine;
    HWND own = createWindow("Own", "own", [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        mine.push_back(MSG { h, m, w, l, 0 });
        return 0;
    });
    UINT touch = registerWindowMessage("WM_TOUCHEVENT_MOUSE_LBUTTONDOWN");
    EXPECT_TRUE(postMessage(HWND_BROADCAST, touch, 0, 0));
    EXPECT_EQ("msg " + std::to_string(touch) + " 0 0", p1->readLine());
    EXPECT_EQ("msg " + std::to_string(touch) + " 0 0", p2->readLine());
    ASSERT_TRUE(pumpUntil([&] { return !mine.empty(); }));
    EXPECT_EQ(touch, mine[0].message);
    destroyWindow(own);
}

TEST_F(WmProcess, CopyDataArrivesIntactAndTheResultComesBack)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Data", "data");
    ASSERT_NE(nullptr, h);
    UINT tag = registerWindowMessage("WM_KEYBD_IN_CREATEKEYBOARD");

    struct Case {
        size_t size;
        const char* label;
    } cases[] = { { 1560, "keyboard record" }, { MAX_COPYDATA_BYTES, "largest record" }, { 1, "one byte" } };
    for (const Case& c : cases) {
        std::vector<unsigned char> record(c.size);
        LRESULT sum = LRESULT(c.size);
        for (size_t i = 0; i < c.size; ++i) {
            record[i] = static_cast<unsigned char>((i * 31 + 7) & 0xFF);
            sum += record[i];
        }
        COPYDATASTRUCT cds { tag, DWORD(record.size()), record.data() };
        EXPECT_EQ(sum, sendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds))) << c.label;
        std::string line = peer->readLine();
        std::string hex;
        for (size_t i = 0; i < std::min<size_t>(64, c.size); ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", record[i]);
            hex += b;
        }
        EXPECT_EQ("copy " + std::to_string(tag) + " " + std::to_string(c.size) + " " + hex, line) << c.label;
    }

    COPYDATASTRUCT empty { tag, 0, nullptr };
    EXPECT_EQ(0, sendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)));
    EXPECT_EQ("copy " + std::to_string(tag) + " 0 -", peer->readLine());
    EXPECT_EQ(0, sendMessage(h, WM_COPYDATA, 0, 0));
    EXPECT_EQ("copy none", peer->readLine());

    std::vector<unsigned char> big(MAX_COPYDATA_BYTES + 1);
    COPYDATASTRUCT tooBig { tag, DWORD(big.size()), big.data() };
    EXPECT_EQ(0, sendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&tooBig)));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, getLastError());
    EXPECT_EQ(3, sendMessage(h, WM_USER, 1, 2)); // the peer saw nothing of it
    EXPECT_EQ("msg 1024 1 2", peer->readLine());
}

TEST_F(WmProcess, FramesArrivingTogetherAreHandledWholeAndInOrder)
{
    using namespace ce::wm;
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Batch", "batch");
    ASSERT_NE(nullptr, h);
    const uint64_t window = uint64_t(reinterpret_cast<uintptr_t>(h));
    const uint32_t me = uint32_t(::getpid());
    UINT tag = registerWindowMessage("WM_KEYBD_IN_CREATEKEYBOARD");

    // A post, a record larger than one read, a send and another post, all in
    // one write: frames end and begin inside the endpoint's reads.
    std::vector<unsigned char> record(6000);
    LRESULT sum = LRESULT(record.size());
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<unsigned char>((i * 13 + 5) & 0xFF);
        sum += record[i];
    }
    std::string batch;
    auto add = [&](uint16_t kind, MessageBody body, const std::vector<unsigned char>& payload) {
        FrameHeader head { kFrameMagic, kFrameVersion, kind, uint32_t(sizeof body + payload.size()) };
        batch.append(reinterpret_cast<const char*>(&head), sizeof head);
        batch.append(reinterpret_cast<const char*>(&body), sizeof body);
        batch.append(payload.begin(), payload.end());
    };
    add(kFramePost, { window, 1, 0, 0, WM_USER, kFlagNoAck, 0, me, 1, 0 }, {});
    add(kFrameSend, { window, 0, 0, tag, WM_COPYDATA, kFlagCopyData, uint32_t(record.size()), me, 2, 0 }, record);
    add(kFrameSend, { window, 2, 3, 0, WM_USER + 2, 0, 0, me, 3, 0 }, {});
    add(kFramePost, { window, 9, 0, 0, WM_USER, kFlagNoAck, 0, me, 4, 0 }, {});

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    socklen_t len = ce::detail::abstractAddress("wm", std::to_string(peer->pid()), &addr);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len));
    ASSERT_TRUE(ce::detail::sendAll(fd, batch.data(), batch.size()));
    std::vector<std::pair<uint32_t, int64_t>> replies;
    for (int i = 0; i < 2; ++i) {
        FrameHeader head {};
        ReplyBody reply {};
        ASSERT_TRUE(ce::detail::recvAll(fd, &head, sizeof head));
        ASSERT_EQ(kFrameReply, head.kind);
        ASSERT_TRUE(ce::detail::recvAll(fd, &reply, sizeof reply));
        EXPECT_EQ(kStatusOk, reply.status);
        replies.emplace_back(reply.id, reply.result);
    }
    ::close(fd);
    EXPECT_EQ((std::vector<std::pair<uint32_t, int64_t>> { { 2, sum }, { 3, 5 } }), replies);

    // Sent messages run before posted ones that are waiting, so the first
    // post may run before or after the sends that came behind it; each kind
    // keeps its own order, and each message runs once.
    std::vector<std::string> posts, sends;
    for (int i = 0; i < 4; ++i) {
        std::string line = peer->readLine();
        (line.rfind("msg 1024 ", 0) == 0 ? posts : sends).push_back(line);
    }
    EXPECT_EQ((std::vector<std::string> { "msg 1024 1 0", "msg 1024 9 0" }), posts);
    ASSERT_EQ(2u, sends.size());
    EXPECT_EQ(0u, sends[0].find("copy " + std::to_string(tag) + " 6000 05121f")) << sends[0];
    EXPECT_EQ("msg 1026 2 3", sends[1]);
}

TEST_F(WmProcess, ProgramsSendingToEachOtherDoNotDeadlock)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Mutual", "mutual");
    ASSERT_NE(nullptr, h);
    const UINT pong = registerWindowMessage("peer-pong");
    int pongs = 0;
    HWND own = createWindow("Me", "me", [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == pong) {
            ++pongs;
            return LRESULT(w) * 100;
        }
        return 0;
    });
    // The peer's handler sends back to us while we wait for its answer.
    EXPECT_EQ(701, sendMessage(h, registerWindowMessage("peer-send-back"), WPARAM(own), 0));
    EXPECT_EQ(1, pongs);
    EXPECT_EQ("sent-back 700", peer->readLine());
    destroyWindow(own);
}

TEST_F(WmProcess, SendToAProcessKilledMidSendReturnsZero)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Hang", "hang");
    ASSERT_NE(nullptr, h);
    std::atomic<bool> returned { false };
    LRESULT result = -1;
    DWORD error = 0;
    std::thread sender([&] {
        result = sendMessage(h, registerWindowMessage("peer-hang"), 0, 0);
        error = getLastError();
        returned = true;
    });
    EXPECT_EQ("hanging", peer->readLine());
    EXPECT_FALSE(returned.load());
    peer->kill();
    sender.join(); // a hang here is the failure
    EXPECT_EQ(0, result);
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, error);
}

TEST_F(WmProcess, ASendWithATimeoutGivesUpOnAnUnresponsivePeerAndIsWithdrawn)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Stuck", "stuck");
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(postMessage(h, registerWindowMessage("peer-hold"), 0, 0));
    EXPECT_EQ("holding", peer->readLine());
    LRESULT result = -1;
    EXPECT_FALSE(sendMessageTimeout(h, WM_USER, 1, 2, 100, &result));
    EXPECT_EQ(ERROR_TIMEOUT, getLastError());
    EXPECT_EQ(0, result);
    // Once the peer is responsive again, the abandoned send is not run.
    std::ofstream(root.path() + "/release").put('1');
    EXPECT_EQ(7, sendMessage(h, WM_USER + 3, 3, 4));
    EXPECT_EQ("released", peer->readLine());
    EXPECT_EQ("msg 1027 3 4", peer->readLine());
}

// What a sender that gave up reports depends on the receiver's answer to its
// cancel: a scripted endpoint stands in for the receiving process.
TEST_F(WmProcess, ASendGivenUpOnTakesTheReceiversWordOnWhatBecameOfIt)
{
    using namespace ce::wm;
    HWND h = nullptr;
    const int listener = scriptedEndpoint(&h);
    ASSERT_GE(listener, 0);

    struct Case {
        const char* what;
        std::vector<ReplyBody> answers; // after the cancel; none: never answers
        BOOL ok;
        LRESULT result;
    };
    const Case cases[] = {
        { "withdrawn", { { 0, kStatusWithdrawn, 0 } }, FALSE_, 0 },
        { "taken, still running", { { 0, kStatusTaken, 0 } }, FALSE_, 0 },
        { "ran to its end before the cancel", { { 42, kStatusOk, 0 }, { 0, kStatusTaken, 0 } }, TRUE_, 42 },
        { "window gone before the cancel", { { 0, kStatusNoWindow, 0 }, { 0, kStatusTaken, 0 } }, FALSE_, 0 },
        { "stopped: no answer", {}, FALSE_, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool sawEnd = false;
        // The sender waits a second for the answer to its cancel; a receiver
        // starved longer is taken for stopped, and the sender lets go of the
        // connection with the answer unread.
        bool letGo = false;
        std::atomic<bool> returned { false };
        MessageBody sent {};
        std::thread receiver([&] {
            // Every case starts on a fresh connection: the one before was
            // closed by the sender or by this side.
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ASSERT_GE(fd, 0);
            FrameHeader head;
            MessageBody body;
            CancelBody cancel;
            ASSERT_TRUE(ce::detail::recvAll(fd, &head, sizeof head));
            ASSERT_EQ(kFrameSend, head.kind);
            ASSERT_TRUE(ce::detail::recvAll(fd, &body, sizeof body));
            sent = body;
            ASSERT_TRUE(ce::detail::recvAll(fd, &head, sizeof head)); // nothing is answered in time
            ASSERT_EQ(kFrameCancel, head.kind);
            ASSERT_TRUE(ce::detail::recvAll(fd, &cancel, sizeof cancel));
            EXPECT_EQ(body.id, cancel.id);
            for (ReplyBody answer : c.answers) {
                answer.id = body.id;
                if (!writeFrame(fd, kFrameReply, &answer, sizeof answer, nullptr, 0, 1000)) {
                    letGo = true;
                    break;
                }
            }
            char b;
            if (c.answers.empty()) {
                sawEnd = ::recv(fd, &b, 1, 0) == 0; // the sender lets go of the connection
            } else if (!letGo) {
                while (!returned)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                letGo = ::recv(fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
            }
            ::close(fd);
        });
        LRESULT result = -1;
        const auto started = std::chrono::steady_clock::now();
        BOOL ok = sendMessageTimeout(h, WM_USER, 1, 2, 30, &result);
        DWORD error = getLastError();
        const auto took = std::chrono::steady_clock::now() - started;
        returned = true;
        receiver.join();
        if (letGo && !c.answers.empty()) {
            // Only once the second was out; then the send timed out.
            EXPECT_GE(took, std::chrono::milliseconds(1000));
            EXPECT_FALSE(ok);
            EXPECT_EQ(DWORD(ERROR_TIMEOUT), error);
            continue;
        }
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.result, result);
        DWORD expected = ERROR_TIMEOUT;
        if (c.ok)
            expected = ERROR_SUCCESS;
        else if (!c.answers.empty() && c.answers[0].status == kStatusNoWindow)
            expected = ERROR_INVALID_WINDOW_HANDLE;
        EXPECT_EQ(expected, error);
        EXPECT_EQ(c.answers.empty(), sawEnd);
        // Once the call has failed, the send's own deadline has passed: a
        // receiver that takes it only now refuses to run it (see below).
        if (!ok) {
            EXPECT_TRUE(sent.flags & kFlagDeadline);
            EXPECT_TRUE(deadlinePassed(sent.deadline));
        }
    }
    ::close(listener);
}

// The status an answer carries becomes the sender's error: a scripted
// endpoint answers each send at once with it.
TEST_F(WmProcess, ASendsAnswerStatusBecomesItsError)
{
    using namespace ce::wm;
    HWND h = nullptr;
    const int listener = scriptedEndpoint(&h);
    ASSERT_GE(listener, 0);

    struct Case {
        const char* what;
        ReplyBody answer;
        BOOL ok;
        LRESULT result;
        DWORD error;
    };
    const Case cases[] = {
        { "answered", { 42, kStatusOk, 0 }, TRUE_, 42, ERROR_SUCCESS },
        { "refused", { 0, kStatusRefused, 0 }, FALSE_, 0, ERROR_INVALID_PARAMETER },
        { "no such window", { 0, kStatusNoWindow, 0 }, FALSE_, 0, ERROR_INVALID_WINDOW_HANDLE },
        { "window gone", { 0, kStatusGone, 0 }, FALSE_, 0, ERROR_INVALID_WINDOW_HANDLE },
        // Taken by the window's thread only after its deadline: never run.
        { "too late to run", { 0, kStatusWithdrawn, 0 }, FALSE_, 0, ERROR_TIMEOUT },
    };
    // One connection serves the cases in turn (a new one when the sender
    // let the last go).
    std::thread receiver([&] {
        int fd = -1;
        for (const Case& c : cases) {
            FrameHeader head {};
            MessageBody body {};
            for (;;) {
                if (fd < 0)
                    fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                ASSERT_GE(fd, 0);
                if (ce::detail::recvAll(fd, &head, sizeof head) && ce::detail::recvAll(fd, &body, sizeof body))
                    break;
                ::close(fd);
                fd = -1;
            }
            EXPECT_EQ(kFrameSend, head.kind);
            ReplyBody answer = c.answer;
            answer.id = body.id;
            EXPECT_TRUE(writeFrame(fd, kFrameReply, &answer, sizeof answer, nullptr, 0, 1000));
        }
        if (fd >= 0)
            ::close(fd);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LRESULT result = -1;
        BOOL ok = sendMessageTimeout(h, WM_USER, 1, 2, 20000, &result);
        EXPECT_EQ(c.error, getLastError());
        EXPECT_EQ(c.ok, ok);
        EXPECT_EQ(c.result, result);
    }
    receiver.join();
    ::close(listener);
}

// A sender that gave up reports failure at its deadline whether or not the
// receiver's endpoint got to its cancel: a send that reaches the window's
// thread after its deadline is never run. Here the cancel never comes at all.
TEST_F(WmProcess, ASendWhoseDeadlinePassedIsNeverRunEvenWithoutItsCancel)
{
    using namespace ce::wm;
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Late", "late");
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(postMessage(h, registerWindowMessage("peer-hold"), 0, 0));
    EXPECT_EQ("holding", peer->readLine());

    int fd = connectToProcess(uint32_t(peer->pid()));
    ASSERT_GE(fd, 0);
    MessageBody late { uint64_t(reinterpret_cast<uintptr_t>(h)), 1, 2, 0, WM_USER, kFlagDeadline, 0,
        uint32_t(::getpid()), 7, 0 };
    ASSERT_TRUE(sendDeadline(ce::detail::nowMs(), 0, &late.deadline));
    ASSERT_TRUE(writeRequest(fd, kFrameSend, late, nullptr, 0));
    std::ofstream(root.path() + "/release").put('1');
    EXPECT_EQ("released", peer->readLine());
    FrameHeader head {};
    ReplyBody reply {};
    ASSERT_TRUE(ce::detail::recvAll(fd, &head, sizeof head));
    ASSERT_TRUE(ce::detail::recvAll(fd, &reply, sizeof reply));
    EXPECT_EQ(7u, reply.id);
    EXPECT_EQ(kStatusWithdrawn, reply.status);
    ::close(fd);
    EXPECT_EQ(7, sendMessage(h, WM_USER + 3, 3, 4));
    EXPECT_EQ("msg 1027 3 4", peer->readLine()); // not "msg 1024 1 2"
}

// One process cannot take every connection of another's endpoint: past its
// share it is told "busy" (not that the window is gone), and other
// processes still get through.
TEST_F(WmProcess, AProcessPastItsShareOfConnectionsIsToldBusyAndOthersStillGetThrough)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Crowded", "crowded");
    ASSERT_NE(nullptr, h);
    const std::vector<int> idle = crowd(peer->pid());
    ASSERT_FALSE(idle.empty());
    size_t refused = 0;
    for (int fd : idle) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 0) == 0)
            continue;
        ++refused;
        ce::wm::ReplyReader reader; // a busy reply, then the end
        ASSERT_EQ(1, reader.feed(fd));
        EXPECT_EQ(0u, reader.body().id);
        EXPECT_EQ(uint32_t(ce::wm::kStatusBusy), reader.body().status);
    }
    EXPECT_LT(refused, 100u - 32u);
    // Posts and sends alike are told it is busy, not that the window is gone.
    EXPECT_FALSE(postMessage(h, WM_USER, 1, 0));
    EXPECT_EQ(ERROR_BUSY, getLastError());
    EXPECT_EQ(0, sendMessage(h, WM_USER, 2, 0));
    EXPECT_EQ(ERROR_BUSY, getLastError());
    LRESULT result = -1;
    EXPECT_FALSE(sendMessageTimeout(h, WM_USER, 3, 0, 20000, &result));
    EXPECT_EQ(ERROR_BUSY, getLastError());
    EXPECT_EQ(0, result);
    Child other("wmsg", { "post", "--class", "Crowded", "1024", "5", "6" });
    EXPECT_EQ(0, other.wait());
    EXPECT_EQ("msg 1024 5 6", peer->readLine());
    release(idle);
    EXPECT_TRUE(postMessage(h, WM_USER, 7, 8));
    EXPECT_EQ("msg 1024 7 8", peer->readLine());

    // The refusals are logged as a flood: the first, then how many in all
    // once they have stopped (a few seconds later), not one line each.
    const std::string end = "no more connections refused as busy (";
    EXPECT_TRUE(kivo::test::waitUntil([&] { return peerErrors("Crowded").find(end) != std::string::npos; }, 30000));
    const std::string log = peerErrors("Crowded");
    EXPECT_EQ(1u, countOf(log, "one refused as busy")) << log.substr(0, 2000);
    const size_t at = log.find(end);
    ASSERT_NE(std::string::npos, at) << log.substr(0, 2000);
    EXPECT_EQ(refused + 3, std::stoul(log.substr(at + end.size()))) << log.substr(0, 2000);
}

// A sender that takes no replies loses its connection at the first reply
// that finds no room, with one line in the log however many replies were
// still to come.
TEST_F(WmProcess, ASenderThatTakesNoRepliesIsCutOffWithOneLogLine)
{
    using namespace ce::wm;
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Deaf", "deaf");
    ASSERT_NE(nullptr, h);
    int fd = connectToProcess(uint32_t(peer->pid()));
    ASSERT_GE(fd, 0);
    // Posts to a window that is not there: each is answered at once by the
    // endpoint and runs nothing.
    MessageBody post { uint64_t(reinterpret_cast<uintptr_t>(makeHandle(uint32_t(peer->pid()), 0xFFFF))), 0, 0, 0,
        WM_USER, 0, 0, uint32_t(::getpid()), 0, 0 };
    std::string burst;
    for (uint32_t i = 1; i <= 3000; ++i) {
        post.id = i;
        FrameHeader head { kFrameMagic, kFrameVersion, kFramePost, sizeof post };
        burst.append(reinterpret_cast<const char*>(&head), sizeof head);
        burst.append(reinterpret_cast<const char*>(&post), sizeof post);
    }
    ASSERT_TRUE(ce::detail::sendAll(fd, burst.data(), burst.size()));
    // Nothing is read here: the peer's replies fill the connection, and the
    // first one that finds no room for a second ends it.
    pollfd p { fd, POLLRDHUP, 0 };
    EXPECT_EQ(1, ::poll(&p, 1, 20000));
    ::close(fd);
    EXPECT_EQ(7, sendMessage(h, WM_USER + 2, 3, 4));
    EXPECT_EQ("msg 1026 3 4", peer->readLine());
    peer->kill();
    std::string log = peerErrors("Deaf");
    size_t lines = 0;
    for (size_t at = log.find("took no reply"); at != std::string::npos; at = log.find("took no reply", at + 1))
        ++lines;
    EXPECT_EQ(1u, lines) << log.substr(0, 2000);
}

// Out of descriptors, the endpoint leaves a pending connection in the
// backlog and looks again a little later instead of spinning on it; what
// was posted meanwhile arrives once a descriptor frees.
TEST_F(WmProcess, OutOfDescriptorsTheEndpointWaitsQuietlyAndCatchesUp)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Starved", "starved");
    ASSERT_NE(nullptr, h);
    const pid_t pid = peer->pid();
    // Every descriptor number below the limit is taken: accept has none.
    std::set<int> open;
    std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fdDir.c_str());
    ASSERT_NE(nullptr, d);
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            open.insert(std::atoi(e->d_name));
    ::closedir(d);
    int lowestFree = 0;
    while (open.count(lowestFree))
        ++lowestFree;
    rlimit before {};
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_NOFILE, nullptr, &before));
    rlimit starved = before;
    starved.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_NOFILE, &starved, nullptr));

    auto cpuTicks = [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream rest(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        return utime + stime;
    };
    // Handed over: it waits in the peer's backlog.
    EXPECT_TRUE(postMessage(h, WM_USER, 5, 6));
    const unsigned long long ticksBefore = cpuTicks();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const long long wallTicks = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - wallBefore)
                                    .count()
        * ::sysconf(_SC_CLK_TCK) / 1000;
    const unsigned long long used = cpuTicks() - ticksBefore;
    EXPECT_LT(used * 5, (unsigned long long)wallTicks) << used << " of " << wallTicks << " ticks busy";
    ASSERT_EQ(0, ::prlimit(pid, RLIMIT_NOFILE, &before, nullptr));
    EXPECT_EQ("msg 1024 5 6", peer->readLine());
    // Said when it starts and when it ends, not at every try.
    const std::string end = "no more failed tries to take a connection (";
    EXPECT_TRUE(kivo::test::waitUntil([&] { return peerErrors("Starved").find(end) != std::string::npos; }, 30000));
    const std::string log = peerErrors("Starved");
    EXPECT_EQ(1u, countOf(log, "cannot take a connection")) << log.substr(0, 2000);
    EXPECT_EQ(1u, countOf(log, end)) << log.substr(0, 2000);
}

// Idle means no timed wake-ups: the I/O thread waits for its descriptors
// only, however long nothing happens.
TEST_F(WmProcess, AnIdleEndpointDoesNotWakeUp)
{
    HWND own = createWindow("Idle", "idle", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(nullptr, own);
    Child poke("wmsg", { "post", "--class", "Idle", "1024", "1", "2" });
    EXPECT_EQ(0, poke.wait());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // At most one more round: the end of the tool's connection, if it was
    // not taken yet. A timed wake-up of every 500 ms makes three.
    const uint64_t polls = ce::wm::endpointPollCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    EXPECT_LE(ce::wm::endpointPollCount() - polls, 1u);
    destroyWindow(own);
}

TEST_F(WmProcess, GarbageOnAWindowEndpointIsDroppedAndLogged)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Victim", "victim");
    ASSERT_NE(nullptr, h);
    auto connectRaw = [&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        socklen_t len = ce::detail::abstractAddress("wm", std::to_string(peer->pid()), &addr);
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len));
        return fd;
    };
    struct Header {
        uint32_t magic;
        uint16_t version, kind;
        uint32_t bodyBytes;
    };
    struct Body {
        uint64_t hwnd, wParam;
        int64_t lParam;
        uint64_t dwData;
        uint32_t message, flags, cbData, senderPid, id, reserved;
    };
    auto frame = [](Header hd, Body b, size_t extra) {
        std::string s(reinterpret_cast<const char*>(&hd), sizeof hd);
        s.append(reinterpret_cast<const char*>(&b), sizeof b);
        s.append(extra, 'x');
        return s;
    };
    const uint32_t magic = 0x314D574Bu;
    Body good { uint64_t(reinterpret_cast<uintptr_t>(h)), 1, 2, 0, WM_USER, 0, 0, 0, 0, 0 };
    Body copy = good;
    copy.message = WM_COPYDATA;
    copy.flags = 1;
    copy.cbData = 100;
    Body rawCopy = good; // WM_COPYDATA with neither record nor null mark
    rawCopy.message = WM_COPYDATA;
    rawCopy.lParam = 0x4141414141;
    Body postedCopy = rawCopy;
    postedCopy.flags = 2;
    Body nullMarked = good;
    nullMarked.flags = 2; // the null mark on a message that carries no record
    Body foreign = good;
    foreign.hwnd ^= uint64_t(1) << 40; // another process's window
    std::vector<std::string> garbage = {
        std::string(200, '\x5a'), // noise
        frame({ magic, 2, 2, 56 }, good, 0).substr(0, 30), // truncated
        frame({ magic, 2, 9, 56 }, good, 0), // unknown kind
        frame({ magic, 2, 2, 0xFFFFFFF0u }, good, 0), // absurd length
        frame({ magic, 2, 2, 56 + 50 }, copy, 50), // record size mismatch
        frame({ magic, 2, 1, 56 + 100 }, copy, 100), // record on a post
        frame({ magic, 2, 1, 56 }, foreign, 0), // not this process's window
        frame({ magic, 2, 2, 56 }, rawCopy, 0), // a send of a bare address
        frame({ magic, 2, 1, 56 }, rawCopy, 0), // a post of a bare address
        frame({ magic, 2, 1, 56 }, postedCopy, 0), // a post with the null mark
        frame({ magic, 2, 2, 56 }, nullMarked, 0),
    };
    for (const std::string& g : garbage) {
        int fd = connectRaw();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ssize_t(g.size()), ::send(fd, g.data(), g.size(), MSG_NOSIGNAL));
        ::shutdown(fd, SHUT_WR);
        char buf[64];
        while (::recv(fd, buf, sizeof buf, 0) > 0) { }
        ::close(fd);
    }
    // The peer handled none of it and still answers.
    EXPECT_EQ(7, sendMessage(h, WM_USER + 2, 3, 4));
    EXPECT_EQ("msg 1026 3 4", peer->readLine());
    peer->kill();
    std::string log = peerErrors("Victim");
    size_t drops = 0;
    for (size_t at = log.find("dropped"); at != std::string::npos; at = log.find("dropped", at + 1))
        ++drops;
    EXPECT_EQ(garbage.size(), drops) << log;
}

TEST_F(WmProcess, MalformedDirectoryEntriesAreIgnored)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Listed", "listed");
    ASSERT_NE(nullptr, h);
    // Replace the peer's entry with nonsense: its windows can no longer be
    // found, but nothing breaks and the peer's next change repairs it.
    const std::string entry = entryOf(uint32_t(peer->pid()));
    ASSERT_FALSE(entry.empty());
    for (const std::string& junk : { std::string("kivo-wm 1\nprocess 1 2\n"),
             std::string("kivo-wm 1\nprocess x\nwindow zz\n"), std::string("\0\xff\n", 3) }) {
        std::ofstream(entry, std::ios::trunc) << junk;
        EXPECT_EQ(nullptr, findWindow("Listed", nullptr));
    }
    // Something that is no file at all must not hang the lookup.
    ASSERT_EQ(0, ::unlink(entry.c_str()));
    ASSERT_EQ(0, ::mkfifo(entry.c_str(), 0644));
    EXPECT_EQ(nullptr, findWindow("Listed", nullptr));
    // Posting by handle does not depend on the directory.
    EXPECT_TRUE(postMessage(h, WM_USER, 9, 9));
    EXPECT_EQ("msg 1024 9 9", peer->readLine());
}

// Drops from the calling thread's effective capabilities those that let it
// open any file (as root may): its opens are then checked against the
// files' modes as any account's are.
bool openOnlyWhatModesAllow()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// What sits at a live process's entry name that no open can read (a socket,
// a file this account may not read) is no entry: reported once as malformed
// and passed over, so lookups and broadcasts still answer for every other
// process, as they do for a link or a folder there. An open that failed for
// now (no descriptor free) cannot tell, and says so.
TEST_F(WmProcess, AnEntryNoOpenCanReadIsPassedOverAsMalformed)
{
    std::unique_ptr<Child> hidden, other;
    const HWND hiddenWindow = startPeer(hidden, "Hidden", "hidden");
    ASSERT_NE(nullptr, hiddenWindow);
    const HWND h = startPeer(other, "Other", "other");
    ASSERT_NE(nullptr, h);
    const std::string entry = entryOf(uint32_t(hidden->pid()));
    const std::string otherEntry = entryOf(uint32_t(other->pid()));
    ASSERT_FALSE(entry.empty());
    ASSERT_FALSE(otherEntry.empty());
    std::string listed;
    {
        std::ifstream in(entry, std::ios::binary);
        listed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(listed.empty());
    // The other process also lists a child window: one found only once
    // every top-level window was looked for.
    const HWND inner = wm::makeHandle(uint32_t(other->pid()), 0x7777);
    {
        char line[96];
        std::snprintf(line, sizeof line, "window %llx 0 1 =Inner =inner\n",
            static_cast<unsigned long long>(wm::handleValue(inner)));
        std::ofstream(otherEntry, std::ios::app) << line;
    }
    std::mutex logMutex;
    std::vector<std::string> logged;
    const int hook = addDebugOutputHook([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        if (line.find(entry) != std::string::npos)
            logged.push_back(line);
    });
    // The entry as listed, its open failing with error.
    auto failingOpen = [&](int error) {
        return std::function<int()>([&, error] {
            std::ofstream(entry, std::ios::binary) << listed;
            wm::setLookFailureForTests(wm::LookForTests::Entry, uint32_t(hidden->pid()), error);
            return -1;
        });
    };
    const struct {
        const char* what;
        std::function<int()> place; // a descriptor to hold meanwhile, or -1
        DWORD lookError; // what the lookups say; ERROR_SUCCESS when they tell
        size_t reports; // log lines about the entry
    } rows[] = {
        { "a socket",
            [&] {
                sockaddr_un addr {};
                addr.sun_family = AF_UNIX;
                EXPECT_LT(entry.size(), sizeof addr.sun_path);
                std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", entry.c_str());
                const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                EXPECT_EQ(0, ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) << std::strerror(errno);
                return s;
            },
            ERROR_SUCCESS, 1 },
        { "a file this account may not read",
            [&] {
                std::ofstream(entry, std::ios::binary) << listed;
                EXPECT_EQ(0, ::chmod(entry.c_str(), 0));
                return -1;
            },
            ERROR_SUCCESS, 1 },
        { "an entry whose open found no descriptor free", failingOpen(EMFILE), ERROR_TOO_MANY_OPEN_FILES, 0 },
        // Failures not foreseen (a failing disk, a device root on a network
        // drive) cannot tell either: a live window taken for gone would
        // have its registrations dropped.
        { "an entry whose open failed with EIO", failingOpen(EIO), ERROR_READ_FAULT, 0 },
        { "an entry whose open failed with ESTALE", failingOpen(ESTALE), ERROR_READ_FAULT, 0 },
        { "an entry whose open failed with ETIMEDOUT", failingOpen(ETIMEDOUT), ERROR_READ_FAULT, 0 },
    };
    UINT message = WM_USER + 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(0, ::unlink(entry.c_str()));
        const int held = row.place();
        HWND missing = h, child = nullptr;
        std::vector<HWND> tops;
        BOOL posted = FALSE_, hiddenLive = TRUE_;
        DWORD missingError = 0, childError = 0, topsError = 0, postError = 0, sendError = 0, hiddenError = 0;
        bool confined = false;
        const UINT post = message++, send = message++;
        // Opened as any account would: as root, a file's mode refuses
        // nothing.
        std::thread([&] {
            if (!(confined = openOnlyWhatModesAllow()))
                return;
            missing = findWindow("Nobody", nullptr);
            missingError = getLastError();
            child = findWindow("Inner", nullptr);
            childError = getLastError();
            tops = enumTopLevelWindows();
            topsError = getLastError();
            posted = postMessage(HWND_BROADCAST, post, 1, 0);
            postError = getLastError();
            sendMessage(HWND_BROADCAST, send, 2, 0);
            sendError = getLastError();
            hiddenLive = isWindow(hiddenWindow);
            hiddenError = getLastError();
        }).join();
        wm::setLookFailureForTests(wm::LookForTests::Entry, 0, 0);
        if (held >= 0)
            ::close(held);
        ASSERT_TRUE(confined);
        const bool tells = row.lookError == ERROR_SUCCESS;
        EXPECT_EQ(nullptr, missing);
        EXPECT_EQ(tells ? DWORD(ERROR_FILE_NOT_FOUND) : row.lookError, missingError);
        EXPECT_EQ(tells ? inner : nullptr, child);
        if (!tells) {
            EXPECT_EQ(row.lookError, childError);
        }
        EXPECT_EQ(std::vector<HWND> { h }, tops);
        EXPECT_EQ(row.lookError, topsError);
        EXPECT_EQ(tells, bool(posted));
        if (!tells) {
            EXPECT_EQ(row.lookError, postError);
        }
        EXPECT_EQ(row.lookError, sendError);
        // The window behind the entry: gone only where its entry is none.
        EXPECT_FALSE(hiddenLive);
        EXPECT_EQ(tells ? DWORD(ERROR_INVALID_WINDOW_HANDLE) : row.lookError, hiddenError);
        std::set<std::string> got { other->readLine(), other->readLine() };
        EXPECT_EQ((std::set<std::string> { "msg " + std::to_string(post) + " 1 0", "msg " + std::to_string(send) + " 2 0" }), got);
        std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_EQ(row.reports, logged.size()) << ::testing::PrintToString(logged);
        for (const std::string& line : logged)
            EXPECT_NE(std::string::npos, line.find("malformed")) << line;
        logged.clear();
    }
    removeDebugOutputHook(hook);
}

} // namespace

namespace {

TEST_F(WmProcess, AStoppedProcessDelaysNeitherPostsNorBroadcastsAndGetsThemOnce)
{
    std::unique_ptr<Child> stopped, awake;
    HWND hs = startPeer(stopped, "Stopped", "stopped");
    HWND ha = startPeer(awake, "Awake", "awake");
    ASSERT_TRUE(hs && ha);
    ASSERT_EQ(0, ::kill(stopped->pid(), SIGSTOP));
    const UINT touch = registerWindowMessage("WM_TOUCHEVENT_MOUSE_LBUTTONDOWN");
    // Handed over without waiting on the stopped process: nothing here is
    // answered by it, so a wait for it would never end. The bound is well above
    // the short wait for an answer, which a loaded machine may stretch.
    auto timed = [](auto call) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(call());
        return std::chrono::steady_clock::now() - started;
    };
    EXPECT_LT(timed([&] { return postMessage(hs, WM_USER, 1, 0); }), std::chrono::seconds(1));
    EXPECT_LT(timed([&] { return postMessage(HWND_BROADCAST, touch, 2, 0); }), std::chrono::seconds(1));
    // The awake process got the broadcast while the other one still sleeps.
    EXPECT_EQ("msg " + std::to_string(touch) + " 2 0", awake->readLine());
    ASSERT_EQ(0, ::kill(stopped->pid(), SIGCONT));
    EXPECT_EQ("msg 1024 1 0", stopped->readLine());
    EXPECT_EQ("msg " + std::to_string(touch) + " 2 0", stopped->readLine());
    // Once each: the next line is what comes after.
    EXPECT_EQ(5, sendMessage(hs, WM_USER + 5, 2, 3));
    EXPECT_EQ("msg 1029 2 3", stopped->readLine());
}

// A stopped process never answers whether it takes a post. The messages its
// window keeps in process are refused all the same, as they are by a process
// that answers: whether named at the window's creation or later.
TEST_F(WmProcess, APostAStoppedProcessWouldRefuseIsRefusedWithoutItsAnswer)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Keeper", "keeper");
    ASSERT_NE(nullptr, h);
    const UINT kept = registerWindowMessage("peer-kept");
    const UINT later = WM_USER + 7;
    ASSERT_EQ(1, sendMessage(h, registerWindowMessage("peer-keep"), later, 0));
    ASSERT_EQ(0, ::kill(peer->pid(), SIGSTOP));
    for (UINT m : { kept, later }) {
        SCOPED_TRACE(m);
        setLastError(0);
        EXPECT_FALSE(postMessage(h, m, 1, 0x41414141));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, getLastError());
    }
    EXPECT_TRUE(postMessage(h, WM_USER, 2, 0)); // handed over
    ASSERT_EQ(0, ::kill(peer->pid(), SIGCONT));
    // Neither refused post reached the window: the next line is what came
    // after them.
    EXPECT_EQ("msg 1024 2 0", peer->readLine());
    EXPECT_EQ(5, sendMessage(h, WM_USER + 5, 2, 3));
    EXPECT_EQ("msg 1029 2 3", peer->readLine());
}

// A post whose connection the endpoint turns away as busy only after the
// post has stopped waiting for it (the receiving process held up meanwhile)
// is reported as the window gets it: handed over and delivered. Once the
// crowd is gone, the next message from the same thread gets through on a new
// connection, not refused by the old busy answer.
TEST_F(WmProcess, APostWhoseConnectionIsTurnedAwayWhileTheEndpointIsHeldIsReportedAsItEnds)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Held", "held");
    ASSERT_NE(nullptr, h);
    const std::vector<int> idle = crowd(peer->pid());
    ASSERT_FALSE(idle.empty());

    ASSERT_TRUE(peer->stop());
    // A new connection, never answered while the process is stopped.
    setLastError(0);
    EXPECT_TRUE(postMessage(h, WM_USER, 1, 0)) << getLastError();
    ASSERT_TRUE(peer->resume());
    // The endpoint finds the share taken and turns the connection away; the
    // post reported handed over is delivered all the same.
    EXPECT_EQ("msg 1024 1 0", peer->readLine()) << "reported posted, never delivered";
    release(idle);
    EXPECT_EQ(5, sendMessage(h, WM_USER + 5, 2, 3)) << getLastError() << "\n" << peerErrors("Held");
    EXPECT_EQ("msg 1029 2 3", peer->readLine());
}

// A sender past its share posting to a stopped process fills a connection
// the endpoint has not taken, each post followed by the word that the
// sender stopped waiting for it. Whatever frames that want no answer
// (broadcasts) came first, so wherever a post falls against the end of the
// connection's buffer, a post reported posted reaches the window once and
// one reported refused never does.
TEST_F(WmProcess, PostsFillingAConnectionTheStoppedEndpointWillTurnAwayAreReportedAsTheyEnd)
{
    const size_t fill = framesAConnectionHolds();
    ASSERT_GT(fill, 8u);
    struct Case {
        int threads;
        size_t posts; // each thread's
        int broadcasts; // made by each thread before its posts
    };
    // One thread crosses the end of its connection once, with the post
    // falling on either side of it; eight cross it together.
    const Case cases[] = { { 1, fill / 2 + 1, 0 }, { 1, fill / 2 + 1, 1 }, { 1, fill / 2 + 1, 2 },
        { 8, fill * 15 / 16, 1 }, { 8, fill * 15 / 16, 3 } };
    constexpr size_t kCases = sizeof cases / sizeof cases[0];
    // The cases run at once, each with a process of its own; a broadcast
    // also reaches the others, on connections of their own.
    std::unique_ptr<Child> peers[kCases];
    HWND windows[kCases];
    std::vector<int> crowds[kCases];
    for (size_t c = 0; c < kCases; ++c) {
        windows[c] = startPeer(peers[c], "Full" + std::to_string(c), "full");
        ASSERT_NE(nullptr, windows[c]);
        crowds[c] = crowd(peers[c]->pid());
        ASSERT_FALSE(crowds[c].empty());
    }
    for (auto& peer : peers)
        ASSERT_TRUE(peer->stop());
    // reported[c][t][i]: post i of thread t of case c, reported posted.
    std::vector<std::vector<std::vector<char>>> reported(kCases);
    std::vector<std::thread> posters;
    for (size_t c = 0; c < kCases; ++c) {
        reported[c].assign(size_t(cases[c].threads), std::vector<char>(cases[c].posts, 0));
        for (int t = 0; t < cases[c].threads; ++t)
            posters.emplace_back([&, c, t] {
                for (int b = 0; b < cases[c].broadcasts; ++b)
                    postMessage(HWND_BROADCAST, WM_USER + 2, WPARAM(t), b);
                for (size_t i = 0; i < cases[c].posts; ++i)
                    reported[c][size_t(t)][i] = postMessage(windows[c], WM_USER + 1, WPARAM(t), LPARAM(i)) ? 1 : 0;
            });
    }
    for (auto& poster : posters)
        poster.join();
    for (auto& peer : peers)
        ASSERT_TRUE(peer->resume());

    for (size_t c = 0; c < kCases; ++c) {
        SCOPED_TRACE("threads " + std::to_string(cases[c].threads) + ", posts " + std::to_string(cases[c].posts)
            + ", broadcasts " + std::to_string(cases[c].broadcasts));
        // Another process's post: its connection comes after every one
        // of this process, so once it is handled, so is all they held.
        Child marker("wmsg", { "post", "--class", "Full" + std::to_string(c), "1024", "7", "7" });
        EXPECT_EQ(0, marker.wait());
        std::vector<std::vector<int>> delivered(size_t(cases[c].threads), std::vector<int>(cases[c].posts, 0));
        for (;;) {
            const std::string line = peers[c]->readLine(60000);
            ASSERT_FALSE(line.empty()) << "the marker never came\n" << peerErrors("Full" + std::to_string(c));
            if (line == "msg 1024 7 7")
                break;
            unsigned t = 0, i = 0;
            if (std::sscanf(line.c_str(), "msg 1025 %u %u", &t, &i) == 2) {
                ASSERT_LT(t, delivered.size());
                ASSERT_LT(i, delivered[t].size());
                ++delivered[t][i];
            }
        }
        size_t posted = 0;
        for (size_t t = 0; t < delivered.size(); ++t)
            for (size_t i = 0; i < delivered[t].size(); ++i) {
                const bool ok = reported[c][t][i] != 0;
                posted += ok;
                EXPECT_EQ(ok ? 1 : 0, delivered[t][i])
                    << "post " << i << " of thread " << t << (ok ? " reported posted" : " reported refused");
            }
        // A new connection is always had here: none had to be refused.
        EXPECT_EQ(size_t(cases[c].threads) * cases[c].posts, posted);
        for (int fd : crowds[c])
            ::close(fd);
    }
}

// Posts filling such a connection from a process short of descriptors,
// where what the system charges for a frame cannot be measured: once, for
// the process's first post (made with a single descriptor free, which its
// new connection takes), or throughout the posts (none free). A measure that
// failed is not taken for room, then or later: a post reported posted
// reaches the window once, and one reported refused never does.
TEST_F(WmProcess, PostsFillingAConnectionShortOfDescriptorsAreReportedAsTheyEnd)
{
    const size_t posts = 16;
    const size_t fill = framesAConnectionHolds();
    ASSERT_GT(fill, 2 * posts + 2);
    // Broadcasts (cheap: nobody waits for them) fill the connection first,
    // so that the last post's word, or the last post itself, meets its end.
    const int wordAtTheEnd = int(fill - 2 * posts + 1);
    struct Case {
        const char* mode;
        int broadcasts;
    };
    const Case cases[] = { { "spare", wordAtTheEnd }, { "spare", wordAtTheEnd + 1 }, { "starved", wordAtTheEnd },
        { "starved", wordAtTheEnd + 1 } };
    constexpr size_t kCases = sizeof cases / sizeof cases[0];
    // Each case has a receiving process and a sending one of its own; the
    // senders' broadcasts reach the other receivers too, on connections
    // that are taken.
    std::unique_ptr<Child> receivers[kCases], senders[kCases];
    HWND windows[kCases];
    for (size_t c = 0; c < kCases; ++c) {
        windows[c] = startPeer(receivers[c], "Short" + std::to_string(c), "short");
        ASSERT_NE(nullptr, windows[c]);
    }
    auto senderErrors = [&](size_t c) {
        std::ifstream f(root.path() + "/sender-" + std::to_string(c) + ".err");
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    for (size_t c = 0; c < kCases; ++c) {
        char hwnd[32];
        std::snprintf(hwnd, sizeof hwnd, "%llx", (unsigned long long)reinterpret_cast<uintptr_t>(windows[c]));
        senders[c] = std::make_unique<Child>("wm_test_peer",
            std::vector<std::string> {
                "crowd-post", hwnd, std::to_string(posts), std::to_string(cases[c].broadcasts), cases[c].mode },
            root.path() + "/sender-" + std::to_string(c) + ".err");
        if (std::string(cases[c].mode) == "spare") {
            ASSERT_EQ("first 1", senders[c]->readLine(60000)) << senderErrors(c);
        }
        ASSERT_EQ("crowded", senders[c]->readLine(60000)) << senderErrors(c);
    }
    for (auto& receiver : receivers)
        ASSERT_TRUE(receiver->stop());
    std::ofstream(root.path() + "/go").close();
    std::string reported[kCases];
    for (size_t c = 0; c < kCases; ++c) {
        // A bound for a hang only: a post waits up to a few seconds for room.
        const std::string line = senders[c]->readLineStartingWith("reported ", 240000);
        ASSERT_EQ(posts, line.size() - std::string("reported ").size()) << line;
        reported[c] = line.substr(std::string("reported ").size());
    }
    for (auto& receiver : receivers)
        ASSERT_TRUE(receiver->resume());

    for (size_t c = 0; c < kCases; ++c) {
        SCOPED_TRACE(std::string(cases[c].mode) + ", broadcasts " + std::to_string(cases[c].broadcasts));
        const std::string cls = "Short" + std::to_string(c);
        // Another process's post: its connection comes after every one of
        // the sender's, so once it is handled, so is all they held.
        Child marker("wmsg", { "post", "--class", cls, "1024", "7", "7" });
        EXPECT_EQ(0, marker.wait());
        std::vector<int> delivered(posts, 0);
        for (;;) {
            const std::string line = receivers[c]->readLine(60000);
            ASSERT_FALSE(line.empty()) << "the marker never came\n" << peerErrors(cls);
            if (line == "msg 1024 7 7")
                break;
            unsigned i = 0;
            if (std::sscanf(line.c_str(), "msg 1025 0 %u", &i) == 1) {
                ASSERT_LT(i, posts);
                ++delivered[i];
            }
        }
        for (size_t i = 0; i < posts; ++i) {
            const bool ok = reported[c][i] == '1';
            EXPECT_EQ(ok ? 1 : 0, delivered[i]) << "post " << i << (ok ? " reported posted" : " reported refused");
        }
    }
}

// A keep that cannot be published (here a folder stands where the directory
// writer puts its temporary file) is refused and changes nothing: another
// process reads no keep, and the window takes what it reports posted.
TEST_F(WmProcess, AKeepThatCannotBePublishedIsRefusedAndThePostIsTaken)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Unpublished", "unpublished");
    ASSERT_NE(nullptr, h);
    const std::string dir = runDirectory() + "/wm";
    std::string entry;
    if (DIR* d = ::opendir(dir.c_str())) {
        const std::string prefix = std::to_string(peer->pid()) + "-";
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
                entry = e->d_name;
        ::closedir(d);
    }
    ASSERT_FALSE(entry.empty());
    const std::string blocker = dir + "/." + entry + ".tmp";
    ASSERT_EQ(0, ::mkdir(blocker.c_str(), 0755));
    const UINT keep = registerWindowMessage("peer-keep");
    EXPECT_EQ(0, sendMessage(h, keep, WM_USER + 7, 0)) << "a keep no other process can read";

    ASSERT_TRUE(peer->stop()); // the post is reported without the peer's answer
    setLastError(0);
    EXPECT_TRUE(postMessage(h, WM_USER + 7, 1, 0)) << getLastError();
    ASSERT_TRUE(peer->resume());
    EXPECT_EQ("msg 1031 1 0", peer->readLine());

    // Once it can be published, the keep holds for every process.
    ASSERT_EQ(0, ::rmdir(blocker.c_str()));
    EXPECT_EQ(1, sendMessage(h, keep, WM_USER + 7, 0));
    ASSERT_TRUE(peer->stop());
    setLastError(0);
    EXPECT_FALSE(postMessage(h, WM_USER + 7, 2, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, getLastError());
    ASSERT_TRUE(peer->resume());
    EXPECT_EQ(5, sendMessage(h, WM_USER + 5, 2, 3));
    EXPECT_EQ("msg 1029 2 3", peer->readLine());
}

// A keep of a number no reader takes (above 16 bits) is refused and changes
// nothing: the process's windows are still found by others and take what
// they are sent. A window cannot be made with one either.
TEST_F(WmProcess, AKeepOfANumberNoReaderTakesIsRefusedAndHidesNothing)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Wide", "wide");
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0, sendMessage(h, registerWindowMessage("peer-keep"), 0x10000, 0));
    EXPECT_EQ(h, findWindow("Wide", nullptr));
    EXPECT_TRUE(isWindow(h));
    EXPECT_EQ("wide", getWindowTitle(h));
    EXPECT_EQ(DWORD(peer->pid()), getWindowProcessId(h));
    ASSERT_TRUE(peer->stop());
    EXPECT_TRUE(postMessage(h, WM_USER, 4, 0));
    ASSERT_TRUE(peer->resume());
    EXPECT_EQ("msg 1024 4 0", peer->readLine());

    setLastError(0);
    EXPECT_EQ(nullptr, createWindow("Wide", "mine", [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(0); }, true,
                           { WM_USER, 0x10000 }));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, getLastError());
}

// A post made before the window kept its message is taken, whenever the
// endpoint gets to it, and the directory tells a sender the same; one made
// after is refused by both.
TEST_F(WmProcess, APostMadeBeforeAKeepIsTakenAndOneMadeAfterIsNot)
{
    using namespace ce::wm;
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Later", "later");
    ASSERT_NE(nullptr, h);
    const uint64_t before = ce::detail::nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1, sendMessage(h, registerWindowMessage("peer-keep"), WM_USER + 7, 0));
    std::vector<KeptMessage> kept;
    std::vector<WindowInfo> theirs;
    ASSERT_TRUE(otherProcessesWindows(&theirs));
    for (const WindowInfo& w : theirs)
        if (w.hwnd == h)
            kept = w.keptInProcess;
    EXPECT_FALSE(keptAgainst(kept, WM_USER + 7, before));
    EXPECT_TRUE(keptAgainst(kept, WM_USER + 7, ce::detail::nowMs()));

    // Made before the keep, handled after it: as a sender that stopped
    // waiting reports it, the post is taken.
    const int fd = connectToProcess(uint32_t(peer->pid()));
    ASSERT_GE(fd, 0);
    MessageBody body { handleValue(h), 1, 0, before, WM_USER + 7, kFlagSentAt, 0, uint32_t(::getpid()), 1, 0 };
    ASSERT_TRUE(writeRequest(fd, kFramePost, body, nullptr, 0));
    ReplyReader reader;
    pollfd p { fd, POLLIN, 0 };
    ASSERT_EQ(1, ::poll(&p, 1, 10000));
    ASSERT_EQ(1, reader.feed(fd));
    EXPECT_EQ(uint32_t(kStatusOk), reader.body().status);
    ::close(fd);
    EXPECT_EQ("msg 1031 1 0", peer->readLine());

    setLastError(0);
    EXPECT_FALSE(postMessage(h, WM_USER + 7, 2, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, getLastError());
    EXPECT_EQ(5, sendMessage(h, WM_USER + 5, 2, 3));
    EXPECT_EQ("msg 1029 2 3", peer->readLine());
}

} // namespace

// A lookup that could not look (no descriptor free) says so by its error,
// never by the answer for a window that is not there; a post that could not
// be tried is not reported as one to a window gone.
TEST_F(WmProcess, LookupsShortOfDescriptorsTellCannotLookFromNotThere)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Looked", "looked");
    ASSERT_NE(nullptr, h);
    const HWND gone = wm::makeHandle(uint32_t(peer->pid()) ^ 0x40000000u, 1); // no process of ours
    // Once with descriptors to spare: the checker of the test tree meets the
    // types on the way (it needs descriptors to do so).
    ASSERT_EQ(h, findWindow("Looked", nullptr));
    ASSERT_FALSE(isWindow(gone));
    for (Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(starveName(how));
        HWND found = nullptr, missing = nullptr;
        BOOL live = FALSE_, dead = TRUE_, posted = FALSE_;
        DWORD foundError = 0, missingError = 0, liveError = 0, deadError = 0, pidError = 0, postError = 0, pid = 0;
        {
            DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            found = findWindow("Looked", nullptr);
            foundError = getLastError();
            missing = findWindow("Nobody", nullptr);
            missingError = getLastError();
            live = isWindow(h);
            liveError = getLastError();
            dead = isWindow(gone);
            deadError = getLastError();
            pid = getWindowProcessId(h);
            pidError = getLastError();
            // A thread of its own: its first post needs a new connection.
            std::thread([&] {
                posted = postMessage(h, WM_USER + 1, 7, 0);
                postError = getLastError();
            }).join();
        }
        if (how == Starve::NoneFree) {
            EXPECT_EQ(nullptr, found);
            EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, foundError);
            EXPECT_EQ(nullptr, missing);
            EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, missingError);
            EXPECT_FALSE(live);
            EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, liveError);
            EXPECT_FALSE(dead);
            EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, deadError);
            EXPECT_EQ(0u, pid);
            EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, pidError);
            EXPECT_FALSE(posted);
            EXPECT_EQ(ERROR_TOO_MANY_OPEN_FILES, postError);
        } else {
            EXPECT_EQ(h, found);
            EXPECT_EQ(nullptr, missing);
            EXPECT_EQ(ERROR_FILE_NOT_FOUND, missingError);
            EXPECT_TRUE(live);
            EXPECT_FALSE(dead);
            EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, deadError);
            EXPECT_EQ(DWORD(peer->pid()), pid);
            EXPECT_TRUE(posted);
            EXPECT_EQ("msg 1025 7 0", peer->readLine());
        }
    }
    // Nothing was taken for gone on the way.
    EXPECT_EQ(h, findWindow("Looked", nullptr));
}

// An entry whose process cannot be looked at in /proc: gone, and removed,
// when the look was refused or found nothing and kill() says there is no
// such process or it is another account's (the pid now another account's
// under hidepid=1 or 2); kept while the look failed for now or for a
// reason not foreseen. This process's own entry stays whatever its look
// says, and so does a live process of this account whose look is refused
// or hidden (one not dumpable under hidepid=1 or 2): its window is still
// found.
TEST_F(WmProcess, AnEntryIsRemovedOnlyWhenItsProcessIsToldGone)
{
    std::unique_ptr<Child> holder;
    const HWND held = startPeer(holder, "Holder", "holder");
    ASSERT_NE(nullptr, held);
    const std::string heldEntry = entryOf(uint32_t(holder->pid()));
    ASSERT_FALSE(heldEntry.empty());
    // Refused (hidepid=1) or not shown at all (hidepid=2): kill() finds it.
    for (int error : { EACCES, EPERM, ENOENT, ESRCH }) {
        SCOPED_TRACE(std::string("a live process of ours, its look refused or hidden: ") + std::strerror(error));
        wm::setLookFailureForTests(wm::LookForTests::Process, uint32_t(holder->pid()), error);
        const HWND found = findWindow("Holder", nullptr);
        const DWORD foundError = getLastError();
        const BOOL live = isWindow(held);
        wm::setLookFailureForTests(wm::LookForTests::Process, 0, 0);
        EXPECT_EQ(held, found) << "error " << foundError;
        EXPECT_TRUE(live);
        EXPECT_EQ(0, ::access(heldEntry.c_str(), F_OK));
    }

    const std::string dir = runDirectory() + "/wm";
    HWND own = createWindow("Own", "own", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(nullptr, own);
    const std::string ownEntry = entryOf(uint32_t(::getpid()));
    ASSERT_FALSE(ownEntry.empty());
    const uint32_t stalePid = uint32_t(::getpid()) ^ 0x40000000u; // no process of ours
    const unsigned long long staleStart = 12345;
    const std::string staleEntry = dir + "/" + std::to_string(stalePid) + "-" + std::to_string(staleStart);
    wm::WindowInfo window;
    window.hwnd = wm::makeHandle(stalePid, 1);
    window.topLevel = true;
    window.threadId = 1;
    window.className = "Stale";
    window.title = "stale";
    // A refused look asks kill(): no such process is its real answer here,
    // another account's one is fed to it.
    const struct {
        int error;
        int signalError; // 0: kill's own answer (ESRCH)
        bool gone;
        DWORD lookError; // of the lookups while the entry is kept
    } rows[] = { { ENOENT, 0, true, 0 }, { ESRCH, 0, true, 0 }, { EACCES, 0, true, 0 }, { EPERM, 0, true, 0 },
        { EACCES, EPERM, true, 0 }, { EPERM, EPERM, true, 0 }, { ENOENT, EPERM, true, 0 }, { ESRCH, EPERM, true, 0 },
        { ENOENT, EIO, false, ERROR_READ_FAULT }, { EMFILE, 0, false, ERROR_TOO_MANY_OPEN_FILES },
        { EIO, 0, false, ERROR_READ_FAULT } };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(std::strerror(row.error))
            + ", kill: " + std::strerror(row.signalError ? row.signalError : ESRCH));
        std::ofstream(staleEntry, std::ios::trunc) << wm::formatDirectoryFile(stalePid, staleStart, { window });
        wm::setLookFailureForTests(wm::LookForTests::Process, stalePid, row.error);
        wm::setLookFailureForTests(wm::LookForTests::Signal, stalePid, row.signalError);
        const HWND missing = findWindow("Nobody", nullptr);
        const DWORD missingError = getLastError();
        const HWND found = findWindow("Stale", nullptr);
        const DWORD foundError = getLastError();
        wm::setLookFailureForTests(wm::LookForTests::Process, 0, 0);
        wm::setLookFailureForTests(wm::LookForTests::Signal, 0, 0);
        EXPECT_EQ(nullptr, missing);
        EXPECT_EQ(nullptr, found);
        EXPECT_EQ(row.gone ? DWORD(ERROR_FILE_NOT_FOUND) : row.lookError, missingError);
        EXPECT_EQ(row.gone ? DWORD(ERROR_FILE_NOT_FOUND) : row.lookError, foundError);
        EXPECT_EQ(!row.gone, ::access(staleEntry.c_str(), F_OK) == 0);
        ::unlink(staleEntry.c_str());
    }
    for (int error : { EACCES, EPERM, ENOENT, ESRCH }) {
        SCOPED_TRACE(std::strerror(error));
        wm::setLookFailureForTests(wm::LookForTests::Process, uint32_t(::getpid()), error);
        const HWND missing = findWindow("Nobody", nullptr);
        const DWORD missingError = getLastError();
        wm::setLookFailureForTests(wm::LookForTests::Process, 0, 0);
        EXPECT_EQ(nullptr, missing);
        EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), missingError);
        EXPECT_EQ(0, ::access(ownEntry.c_str(), F_OK));
    }
    destroyWindow(own);
}

// Lookups racing a thread that takes descriptors as they come free: an
// entry whose process could not be checked is not removed, so the live
// process's window is found again, here and by another program, once there
// are descriptors again.
TEST_F(WmProcess, AnEntryALookupCouldNotCheckIsKeptForItsLiveProcess)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Raced", "raced");
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(h, findWindow("Raced", nullptr));
    int lookups = 0;
    {
        DescriptorStarve starve(Starve::OneFree, true);
        ASSERT_TRUE(starve.ok()) << starve.why();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            findWindow("Raced", nullptr);
            ++lookups;
        }
    }
    EXPECT_EQ(h, findWindow("Raced", nullptr)) << "after " << lookups << " lookups";
    Child lister("wmsg", { "list" });
    std::string listed, line;
    while (!(line = lister.readLine(20000)).empty())
        listed += line + "\n";
    EXPECT_NE(std::string::npos, listed.find("\"Raced\"")) << listed;
}

// A process's first window made short of descriptors: with too few for its
// endpoint it is not made, with an error; with its endpoint up but none to
// read its own start time or write its entry ("late"), it is published
// under its real start time and reached once there are descriptors again;
// with enough, at once. Never made and out of reach for good. (Two or three
// free, the endpoint's thread starts just when the undefined-behaviour
// checker of the test tree needs two descriptors of its own.)
TEST_F(WmProcess, AFirstWindowMadeShortOfDescriptorsIsReachableOrNotMade)
{
    const struct {
        const char* spare;
        bool made;
    } rows[] = { { "0", false }, { "1", false }, { "late", true }, { "4", true }, { "8", true } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.spare);
        const std::string cls = std::string("First") + row.spare;
        Child peer("wm_test_peer", { "serve-starved", row.spare, cls, "first" }, root.path() + "/peer-" + cls + ".err");
        const std::string said = peer.readLine(60000);
        if (!row.made) {
            EXPECT_EQ("failed " + std::to_string(ERROR_TOO_MANY_OPEN_FILES), said) << peerErrors(cls);
            continue;
        }
        const HWND h = handleFromReady(said);
        ASSERT_NE(nullptr, h) << said << peerErrors(cls);
        EXPECT_TRUE(kivo::test::waitUntil([&] { return findWindow(cls.c_str(), nullptr) == h; }, 30000))
            << peerErrors(cls);
        EXPECT_EQ(5, sendMessage(h, WM_USER + 1, 2, 3));
    }
}

namespace {

// What a post to a stopped process, made short of every descriptor, came to.
struct LatePost {
    BOOL posted = TRUE_;
    DWORD error = 0;
    bool waited = false; // it waited for the stopped process's answer
};

// Posts message to the window h of peer while peer is stopped and this
// process has no descriptor free: only the directory is out of reach, as
// this thread's connection is made and answered first. atWait runs on a
// thread of its own once the post waits for its answer (or has returned),
// and must let it end; the wait outlasts any delay of a busy machine.
LatePost postToStopped(Child& peer, HWND h, UINT message, const std::function<void()>& atWait)
{
    LatePost out;
    EXPECT_EQ(5, sendMessage(h, WM_USER + 5, 2, 3));
    EXPECT_EQ("msg 1029 2 3", peer.readLine());
    std::atomic<bool> waiting { false }, done { false };
    const int hook = addDebugOutputHook([&](const std::string& line) {
        if (line.find("to answer a post") != std::string::npos)
            waiting = true;
    });
    wm::setLateAnswerWaitForTests(120000);
    if (kivo::test::stopProcess(peer.pid())) {
        std::thread actor([&] {
            kivo::test::waitUntil([&] { return waiting.load() || done.load(); }, 60000, 5);
            atWait();
            // Its end waits for descriptors: the checker of the test tree may
            // need some as a thread ends.
            kivo::test::waitUntil([&] { return done.load(); }, 180000, 5);
        });
        {
            DescriptorStarve starve(Starve::NoneFree);
            if (starve.ok()) {
                out.posted = postMessage(h, message, 1, 0);
                out.error = getLastError();
            } else {
                ADD_FAILURE() << starve.why();
            }
        }
        done = true;
        actor.join();
    } else {
        ADD_FAILURE() << "the peer could not be stopped";
    }
    removeDebugOutputHook(hook);
    wm::setLateAnswerWaitForTests(1000);
    out.waited = waiting.load();
    return out;
}

} // namespace

// A post a stopped process has not answered, whose window's keeps cannot be
// read from the directory: it waits for the window's own answer rather than
// guess that the message is taken.
TEST_F(WmProcess, APostWhoseKeepsCannotBeReadTakesTheStoppedProcesssAnswer)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Unread", "unread");
    ASSERT_NE(nullptr, h);
    const pid_t pid = peer->pid();
    const LatePost post = postToStopped(*peer, h, registerWindowMessage("peer-kept"), [pid] { ::kill(pid, SIGCONT); });
    EXPECT_TRUE(post.waited);
    EXPECT_FALSE(post.posted);
    EXPECT_EQ(ERROR_INVALID_PARAMETER, post.error);
    // It never reached the window: the next line is what came after it.
    EXPECT_EQ(5, sendMessage(h, WM_USER + 5, 2, 3));
    EXPECT_EQ("msg 1029 2 3", peer->readLine());
}

// The same post, its process killed while the post waits: the process ended
// before it answered, and the post is one to a process gone.
TEST_F(WmProcess, APostWhoseStoppedProcessEndsBeforeItsAnswerIsNotPosted)
{
    std::unique_ptr<Child> peer;
    HWND h = startPeer(peer, "Ending", "ending");
    ASSERT_NE(nullptr, h);
    const pid_t pid = peer->pid();
    const LatePost post = postToStopped(*peer, h, WM_USER + 6, [pid] { ::kill(pid, SIGKILL); });
    EXPECT_TRUE(post.waited);
    EXPECT_FALSE(post.posted);
    EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, post.error);
}
