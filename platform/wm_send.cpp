// Posting and sending: to a window of the calling thread, of another thread
// of this process (through its queue), or of another process (through the
// calling thread's connection to that process's window endpoint).
//
// Each thread keeps one connection per process it talks to, so its posts
// and sends reach that process in the order they were made, and a message
// costs no connection of its own. Requests carry a number; the answer to a
// send, or the acknowledgement of a post, comes back with it. A post waits
// for its acknowledgement only briefly: a process that is stopped or busy
// gets the message when it runs again, and the post counts as handed over;
// on a connection the endpoint has not taken yet, the sender says so on it
// first (see settleUnanswered), so that a post reported posted is delivered;
// such a post goes out only with room for that word after it (readyForPost).
#include "platform/debug.h"
#include "platform/endpoint.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/wm_state.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace ce {

namespace wm {

namespace {

// How long a post waits for the acknowledgement of a live process's
// endpoint before it counts as handed over.
constexpr DWORD kPostAckWaitMs = 50;
// A cancel that finds no room at once ends the connection instead.
constexpr int kCancelWriteMs = 100;
// How long a sender that gave up waits for the receiver to say whether it
// withdrew the message; its endpoint answers at once unless it is stopped.
constexpr DWORD kCancelAnswerWaitMs = 1000;
// How long a post handed over waits for its answer when the directory
// cannot say whether the window refuses it: as long as for a cancel's answer,
// which a running endpoint gives at once. Longer only for tests.
std::atomic<DWORD> g_lateAnswerWaitMs { kCancelAnswerWaitMs };

// One thread's connection to another process's window endpoint.
struct Link {
    int fd = -1;
    bool broken = false;
    bool busy = false; // the endpoint had no room for this connection
    bool taken = false; // the endpoint took the connection: it has answered on it
    uint32_t nextId = 1;
    ReplyReader reader;
    std::set<uint32_t> waiting; // ids a wait on this thread still expects
    std::map<uint32_t, ReplyBody> arrived; // their replies, read meanwhile

    ~Link()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Reads the replies that are there, up to the one with id `until`
    // (0: all of them); false when the connection ended.
    bool readAvailable(uint32_t until = 0)
    {
        for (;;) {
            int got = reader.feed(fd);
            if (got == 0)
                return true;
            if (got < 0) {
                broken = true;
                return false;
            }
            const ReplyBody& b = reader.body();
            if (b.id == 0 && b.status == kStatusBusy) {
                busy = broken = true; // and the endpoint closes the connection
                return false;
            }
            taken = true;
            // The first answer counts: a send that ran before its cancel
            // arrived has the cancel's answer after its own.
            if (waiting.count(b.id))
                arrived.emplace(b.id, b);
            // else the answer to a request given up on
            if (until != 0 && b.id == until)
                return true;
        }
    }
};

// The calling thread's connections, by the peer's endpoint address.
thread_local std::map<std::string, std::shared_ptr<Link>> t_links;

std::string peerKey(uint32_t pid)
{
    sockaddr_un addr;
    socklen_t len = detail::abstractAddress("wm", std::to_string(pid), &addr);
    return std::string(addr.sun_path, len - offsetof(sockaddr_un, sun_path));
}

void dropLink(const std::string& key, const std::shared_ptr<Link>& link)
{
    link->broken = true;
    auto it = t_links.find(key);
    if (it != t_links.end() && it->second == link)
        t_links.erase(it);
}

// What the system charges a connection's buffer for a post's frame, measured
// on a pair of this kind; a "posted" word is smaller and costs no more. 0
// when it cannot be told (no descriptors for the pair, say): a failed
// measure is not kept, so the next post that needs it measures again.
int postCharge()
{
    static std::atomic<int> measured { 0 };
    const int known = measured.load(std::memory_order_relaxed);
    if (known > 0)
        return known;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const MessageBody body {};
    int queued = 0;
    if (!writeRequest(pair[0], kFramePost, body, nullptr, 0) || ::ioctl(pair[0], SIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    ::close(pair[0]);
    ::close(pair[1]);
    if (queued > 0)
        measured.store(queued, std::memory_order_relaxed);
    return queued;
}

// Whether a post written on fd now leaves room for its "posted" word after
// it: the system takes a write while what the connection holds unread is
// charged below its send buffer. A frame is kept to spare. An empty
// connection takes both. False as well when the post's charge, what the
// connection holds or its buffer cannot be told: the post is then held as
// when there is no room (see readyForPost).
bool roomForPostAndWord(int fd)
{
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
        return false;
    if (queued == 0)
        return true;
    const int charge = postCharge();
    int limit = 0;
    socklen_t len = sizeof limit;
    if (charge <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &limit, &len) != 0)
        return false;
    return int64_t(queued) + 2 * int64_t(charge) <= int64_t(limit);
}

// Before a post goes out on a connection the endpoint has not answered on:
// its "posted" word may have to follow it (see settleUnanswered), and a
// word that finds no room would leave a post reported handed over that an
// endpoint turning the connection away never delivers. So the post waits,
// as long as a request waits for room, until the connection has room for
// both, or the endpoint answers on it (then no word is needed). False when
// neither came, or the connection ended.
bool readyForPost(Link& link)
{
    const uint64_t start = detail::nowMs();
    for (;;) {
        if (link.broken)
            return false;
        if (link.taken || roomForPostAndWord(link.fd))
            return true;
        pollfd p { link.fd, POLLIN | POLLOUT, 0 };
        if (detail::waitReadable(&p, 1, DWORD(kWriteTimeoutMs), start) <= 0)
            return false;
        // Writable means drained to a quarter of its buffer at most: room
        // for both, whatever a frame costs, so also where that could not
        // be told.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        link.readAvailable();
    }
}

// Writes a request (numbering it) on this thread's connection to pid; a
// connection the process has closed (the write fails at once) is replaced
// once, also one it turned away as busy before (only a new connection tells
// whether this thread is past its share now) and one that stayed full for a
// write's bound. Replies still on a kept connection are read by the next
// wait. Null when the process cannot be reached, with *busy set when its
// endpoint said it had no room for this connection, and *cannotTell set to
// the errno of a connect that could not be tried (no descriptor free, say):
// then nothing is known of the process, which may well run.
std::shared_ptr<Link> request(uint32_t pid, uint16_t kind, MessageBody& body, const void* payload, size_t size,
    bool* busy = nullptr, int* cannotTell = nullptr)
{
    const std::string key = peerKey(pid);
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<Link> link;
        bool fresh = false;
        auto it = t_links.find(key);
        if (it != t_links.end() && !it->second->broken)
            link = it->second;
        if (!link) {
            if (it != t_links.end())
                t_links.erase(it);
            int fd = connectToProcess(pid);
            if (fd < 0) {
                if (cannotTell && !nobodyServes(errno))
                    *cannotTell = errno;
                return nullptr;
            }
            link = std::make_shared<Link>();
            link->fd = fd;
            t_links[key] = link;
            fresh = true;
        }
        body.id = link->nextId++;
        const bool mayNeedWord = kind == kFramePost && !(body.flags & kFlagNoAck);
        if ((!mayNeedWord || readyForPost(*link)) && writeRequest(link->fd, kind, body, payload, size))
            return link;
        link->readAvailable(); // why it was closed, when it said
        dropLink(key, link);
        if (link->busy && fresh) {
            if (busy)
                *busy = true;
            return nullptr;
        }
    }
    return nullptr;
}

// Waits for the reply with id until timeoutMs from start; a thread with a
// queue (own) keeps serving what is sent to it meanwhile. 1 with the reply
// in *out, 0 on time-out, -1 when the connection ended.
int awaitReply(Link& link, uint32_t id, uint64_t start, DWORD timeoutMs, const std::shared_ptr<ThreadQueue>& own,
    ReplyBody* out)
{
    SentWatch watch(own);
    for (;;) {
        auto it = link.arrived.find(id);
        if (it != link.arrived.end()) {
            *out = it->second;
            return 1;
        }
        if (link.broken)
            return -1;
        pollfd fds[2] = { { link.fd, POLLIN, 0 }, { own ? own->sentFd : -1, POLLIN, 0 } };
        int r = detail::waitReadable(fds, own ? 2 : 1, timeoutMs, start);
        if (r == 0)
            return 0;
        if (r < 0)
            return -1;
        if (own && (fds[1].revents & POLLIN))
            serveSent(own);
        if (fds[0].revents)
            link.readAvailable(id);
    }
}

// Withdraws a send given up on. The receiver answers the cancel at once from
// its endpoint thread, even while the window's thread is busy: withdrawn (it
// will never run) or taken (its thread got to it first). A send that ran to
// its end before the cancel arrived has its answer there first, and counts
// as answered after all. 1 then, with the answer in *reply; 0 otherwise.
int withdraw(uint32_t pid, const std::shared_ptr<Link>& link, uint32_t id, const std::shared_ptr<ThreadQueue>& own,
    ReplyBody* reply)
{
    CancelBody cancel { id, 0 };
    if (writeFrame(link->fd, kFrameCancel, &cancel, sizeof cancel, nullptr, 0, kCancelWriteMs)) {
        int got = awaitReply(*link, id, detail::nowMs(), kCancelAnswerWaitMs, own, reply);
        if (got == 1)
            return reply->status == kStatusWithdrawn || reply->status == kStatusTaken ? 0 : 1;
    }
    // No room for the cancel, or no answer (the process is stopped): the end
    // of the connection withdraws what the process has not taken by the
    // time it runs again.
    dropLink(peerKey(pid), link);
    return 0;
}

// A post whose acknowledgement did not come in time, on a connection the
// endpoint has not answered on yet: it may still turn the connection away
// as busy, and then it delivers only the posts whose senders said they
// stopped waiting. Said here, or, when that is too late (the endpoint shut
// the connection), what it said instead is read. 0: handed over; 1: its
// answer came after all (*reply); -1: turned away or gone (link->busy tells).
int settleUnanswered(Link& link, uint32_t id, ReplyBody* reply)
{
    if (link.taken)
        return 0; // the endpoint handles the post in its turn
    CancelBody posted { id, 0 };
    if (writeFrame(link.fd, kFramePosted, &posted, sizeof posted, nullptr, 0, kCancelWriteMs))
        return 0;
    link.readAvailable(id);
    auto it = link.arrived.find(id);
    if (it != link.arrived.end()) {
        *reply = it->second;
        return 1;
    }
    if (link.busy || link.broken)
        return -1;
    // No room for the word, though the post went out with room kept for it
    // (readyForPost): not expected. The post is in the endpoint's hands as
    // on any connection it takes; this one is not used again.
    debugOutput("window messages: no room to say a post was handed over; it is lost if its connection is turned "
                "away");
    link.broken = true;
    return 0;
}

// Sends a request and waits for its reply; 1, 0 (time-out: a send is
// withdrawn, a post handed over) or -1 as awaitReply, -2 when the process
// cannot be reached, -3 when its endpoint is too busy to take this thread's
// connection, -4 (errno set) when it could not be tried. A post handed over
// for which unknownFate() holds waits for its answer a while longer.
int transact(uint32_t pid, uint16_t kind, MessageBody& body, const void* payload, size_t size, DWORD timeoutMs,
    const std::shared_ptr<ThreadQueue>& own, ReplyBody* reply, const std::function<bool()>& unknownFate = {})
{
    uint64_t start = detail::nowMs();
    if (kind == kFrameSend && sendDeadline(start, timeoutMs, &body.deadline))
        body.flags |= kFlagDeadline;
    bool busy = false;
    int cannotTell = 0;
    std::shared_ptr<Link> link = request(pid, kind, body, payload, size, &busy, &cannotTell);
    if (!link) {
        errno = cannotTell;
        return busy ? -3 : cannotTell != 0 ? -4 : -2;
    }
    link->waiting.insert(body.id);
    int got = awaitReply(*link, body.id, start, timeoutMs, own, reply);
    if (got == 0 && kind == kFrameSend) {
        got = withdraw(pid, link, body.id, own, reply);
    } else if (got == 0) {
        got = settleUnanswered(*link, body.id, reply);
        // Handed over, its fate unknown to this process: the endpoint
        // answers a post from its own thread, whatever the window's thread
        // does, so only a stopped process keeps it waiting.
        if (got == 0 && !link->broken && unknownFate && unknownFate()) {
            debugPrintf("window messages: the window directory cannot be read (errno %d); waiting for process %u "
                        "to answer a post",
                errno, pid);
            const int late = awaitReply(*link, body.id, detail::nowMs(), g_lateAnswerWaitMs.load(), nullptr, reply);
            // The connection ending first means the process ended before it
            // answered: the post went to a process that is gone. One turned
            // away as busy after the word was said still delivers the post,
            // and a failed poll tells nothing: handed over, as before.
            if (late == 1)
                got = 1;
            else if (late < 0 && link->broken && !link->busy)
                got = -1;
        }
    } else if (got == 1 && reply->status == kStatusWithdrawn) {
        got = 0; // its deadline passed before the window's thread got to it
    }
    link->waiting.erase(body.id);
    link->arrived.erase(body.id);
    if (got < 0 || link->broken) {
        if (got < 0 && link->busy)
            got = -3;
        dropLink(peerKey(pid), link);
    }
    return got;
}

// Whether the other process's window h turns message, made at sentAt, away
// from other processes, by the directory: 1 kept, 0 taken (or the window is
// gone: then the endpoint drops it either way), -1 when the directory could
// not be read.
int keptByRemoteWindow(HWND h, UINT message, uint64_t sentAt)
{
    std::vector<WindowInfo> theirs;
    const bool complete = otherProcessesWindows(&theirs, handlePid(h));
    for (const WindowInfo& w : theirs)
        if (w.hwnd == h)
            return keptAgainst(w.keptInProcess, message, sentAt) ? 1 : 0;
    return complete ? 0 : -1;
}

uint32_t postRemote(HWND h, UINT message, WPARAM wParam, LPARAM lParam, bool wantAck)
{
    const uint64_t sentAt = detail::nowMs();
    MessageBody body { handleValue(h), uint64_t(wParam), int64_t(lParam), sentAt, message,
        kFlagSentAt | (wantAck ? 0u : kFlagNoAck), 0, uint32_t(::getpid()), 0, 0 };
    if (!wantAck) {
        MessageBody b = body;
        int cannotTell = 0;
        if (request(handlePid(h), kFramePost, b, nullptr, 0, nullptr, &cannotTell))
            return kStatusOk;
        if (cannotTell == 0)
            return kStatusNoWindow;
        setLastError(lookFailure(cannotTell));
        return kStatusCannotTry;
    }
    // A post runs nothing of this thread's while it waits: no queue.
    ReplyBody reply {};
    // Whether the process will refuse a post it has not answered is known
    // without it: its windows' kept messages are published with them, and
    // with when they were kept. Read once, and waited for when unreadable.
    int kept = -1;
    auto unknownFate = [&] { return (kept = keptByRemoteWindow(h, message, sentAt)) < 0; };
    switch (transact(handlePid(h), kFramePost, body, nullptr, 0, kPostAckWaitMs, nullptr, &reply, unknownFate)) {
    case 1:
        return reply.status <= kStatusGone ? reply.status : kStatusGone;
    case 0:
        // Handed over; the process takes it when it runs.
        if (kept < 0)
            kept = keptByRemoteWindow(h, message, sentAt);
        if (kept < 0) {
            // Neither the directory nor the stopped process said: the
            // post is in its hands, and it keeps few messages if any.
            debugPrintf("window messages: a post to stopped process %u counts as handed over: whether its window "
                        "keeps message 0x%x cannot be read",
                handlePid(h), unsigned(message));
        }
        return kept > 0 ? kStatusRefused : kStatusOk;
    case -2:
        return kStatusNoWindow;
    case -3:
        return kStatusBusy;
    case -4:
        setLastError(lookFailure(errno));
        return kStatusCannotTry;
    default:
        return kStatusGone;
    }
}

LRESULT sendRemote(HWND h, UINT message, WPARAM wParam, LPARAM lParam, const COPYDATASTRUCT* cds, DWORD timeoutMs)
{
    MessageBody body { handleValue(h), uint64_t(wParam), int64_t(lParam), 0, message, 0, 0, uint32_t(::getpid()), 0,
        0 };
    if (message == WM_COPYDATA) {
        body.lParam = 0; // an address means nothing over there
        if (cds) {
            body.flags = kFlagCopyData;
            body.dwData = uint64_t(cds->dwData);
            body.cbData = cds->cbData;
        } else {
            body.flags = kFlagNullData;
        }
    }
    ReplyBody reply {};
    int got = transact(handlePid(h), kFrameSend, body, cds ? cds->lpData : nullptr, cds ? cds->cbData : 0, timeoutMs,
        currentQueue(false), &reply);
    if (got == 0)
        return LRESULT(fail(ERROR_TIMEOUT));
    if (got == -3)
        return LRESULT(fail(ERROR_BUSY));
    if (got == -4)
        return LRESULT(fail(lookFailure(errno)));
    if (got == -1)
        debugPrintf("window messages: process %u ended before answering a sent message", handlePid(h));
    if (got < 0)
        return LRESULT(fail(ERROR_INVALID_WINDOW_HANDLE));
    if (!statusResult(reply.status))
        return 0;
    setLastError(ERROR_SUCCESS);
    return LRESULT(reply.result);
}

} // namespace

void setLateAnswerWaitForTests(DWORD ms)
{
    g_lateAnswerWaitMs = ms;
}

BOOL postTo(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!h || handlePid(h) == 0)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (isLocal(h))
        return statusResult(postLocal(h, message, wParam, lParam));
    return statusResult(postRemote(h, message, wParam, lParam, true));
}

} // namespace wm

using namespace wm;

BOOL postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A record cannot outlive a post; numbers above 16 bits are the layer's.
    if (message == WM_COPYDATA || message > 0xFFFF)
        return fail(ERROR_INVALID_PARAMETER);
    if (window == HWND_BROADCAST) {
        // Handed to every top-level window without waiting on any of them;
        // FALSE when some could not be looked at (those found have it).
        std::vector<WindowInfo> list;
        const bool complete = allWindows(&list);
        const int error = errno;
        for (const WindowInfo& w : list) {
            if (!w.topLevel)
                continue;
            if (isLocal(w.hwnd))
                postLocal(w.hwnd, message, wParam, lParam);
            else
                postRemote(w.hwnd, message, wParam, lParam, false);
        }
        return complete ? TRUE_ : fail(lookFailure(error));
    }
    if (!window)
        return postThreadMessage(getCurrentThreadId(), message, wParam, lParam);
    return postTo(window, message, wParam, lParam);
}

namespace {

LRESULT sendWithin(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs)
{
    if (message > 0xFFFF)
        return LRESULT(fail(ERROR_INVALID_PARAMETER));
    const COPYDATASTRUCT* cds = nullptr;
    if (message == WM_COPYDATA && lParam) {
        cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds->cbData > MAX_COPYDATA_BYTES) {
            debugPrintf("window messages: refused a WM_COPYDATA record of %u bytes", unsigned(cds->cbData));
            return LRESULT(fail(ERROR_INVALID_PARAMETER));
        }
        if (cds->cbData > 0 && !cds->lpData)
            return LRESULT(fail(ERROR_INVALID_PARAMETER));
    }
    if (window == HWND_BROADCAST) {
        std::vector<WindowInfo> list;
        const bool complete = allWindows(&list);
        const int error = errno;
        for (const WindowInfo& w : list)
            if (w.topLevel)
                sendWithin(w.hwnd, message, wParam, lParam, timeoutMs);
        setLastError(complete ? ERROR_SUCCESS : lookFailure(error));
        return 0;
    }
    if (!window || handlePid(window) == 0)
        return LRESULT(fail(ERROR_INVALID_WINDOW_HANDLE));
    if (!isLocal(window))
        return sendRemote(window, message, wParam, lParam, cds, timeoutMs);

    auto w = localWindow(window);
    if (!w)
        return LRESULT(fail(ERROR_INVALID_WINDOW_HANDLE));
    if (w->threadId == getCurrentThreadId()) {
        LRESULT result = deliver(MSG { window, message, wParam, lParam, getTickCount() });
        setLastError(ERROR_SUCCESS); // whatever the handler left there
        return result;
    }
    return sendLocal(w, message, wParam, lParam, cds, timeoutMs);
}

} // namespace

LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return sendWithin(window, message, wParam, lParam, INFINITE);
}

BOOL sendMessageTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result)
{
    LRESULT r = sendWithin(window, message, wParam, lParam, timeoutMs);
    if (result)
        *result = r;
    return getLastError() == ERROR_SUCCESS ? TRUE_ : FALSE_;
}

} // namespace ce
