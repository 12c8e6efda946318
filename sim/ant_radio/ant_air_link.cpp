/*
 * Lets simulated radios in separate processes of one account exchange datagram frames through Unix
 * sockets in a shared folder under the run directory. open binds this radio's socket, lists the
 * sockets already there, and starts a sender thread that drains the outgoing queue and a receiver
 * thread that polls the socket and a stop eventfd. sendToAll and sendTo only queue; an empty
 * target becomes the known radio set at delivery time. The receiver keeps that set current from
 * the frames it hears and hands each parsed frame to onFrame, while a radio that stops answering
 * is dropped and reported to onGone.
 */
#include "sim/ant_radio/ant_air_link.h"

#include "platform/debug.h"
#include "platform/endpoint.h"
#include "platform/paths.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace kivo::sim {

namespace {
// A receiver that takes nothing for this long loses the frame, so one stuck
// process never stalls the others' air. A loaded machine leaves a live
// process unscheduled for over a second now and then: the frames it would
// lose then are none a radio's air loses.
constexpr long kSendTimeoutMs = 5000;
// Numbers the links made in this process so each gets its own name: the first link in process 4711
// is "4711-1", the next "4711-2".
std::atomic<unsigned> g_radios { 0 };
} // namespace

// m and cv guard out and stopping; radiosMutex alone guards radios. fd and stopFd are set in open
// before either thread starts and are not changed while they run.
struct AntAirLink::Impl {
    FrameHandler onFrame;
    GoneHandler onGone;
    std::string dir;
    std::string name;
    int fd = -1;
    int stopFd = -1;
    std::thread receiver;
    std::thread sender;
    std::mutex m;
    std::condition_variable cv;
    // Frames waiting to be sent: to one radio, or to all (empty name).
    std::deque<std::pair<std::string, std::vector<uint8_t>>> out;
    // Set only by the destructor, under m; the sender stops once it is set and out is empty.
    bool stopping = false;
    // The other radios on the air: the sockets in the folder when this one
    // joined, then every radio heard from (each tells all when it joins),
    // less those that left or no longer answer.
    std::mutex radiosMutex;
    std::set<std::string> radios;

    std::string pathOf(const std::string& radio) const { return dir + "/" + radio; }

    // Every entry not starting with '.' and not this radio's own name counts as a radio; an
    // unreadable folder leaves the set as it was.
    void listRadios()
    {
        DIR* d = ::opendir(dir.c_str());
        if (!d)
            return;
        std::lock_guard<std::mutex> lock(radiosMutex);
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.empty() || n[0] == '.' || n == name)
                continue;
            radios.insert(std::move(n));
        }
        ::closedir(d);
    }

    std::vector<std::string> others()
    {
        std::lock_guard<std::mutex> lock(radiosMutex);
        return std::vector<std::string>(radios.begin(), radios.end());
    }

    // An empty target becomes a snapshot of others() taken now, so a radio removed meanwhile is
    // still tried for this frame. Each sendto is bounded by SO_SNDTIMEO; any other failure only
    // logs, and the frame is lost for that radio.
    void deliver(const std::string& target, const std::vector<uint8_t>& frame)
    {
        for (const std::string& radio : target.empty() ? others() : std::vector<std::string> { target }) {
            sockaddr_un addr;
            socklen_t len = 0;
            if (!ce::detail::pathAddress(pathOf(radio), &addr, &len))
                continue;
            ssize_t n;
            do
                n = ::sendto(fd, frame.data(), frame.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
            while (n < 0 && errno == EINTR);
            if (n >= 0)
                continue;
            // ECONNREFUSED means the socket file exists with nobody bound, so it is removed and
            // radios joining later do not list it; with ENOENT it is already gone. Either way
            // onGone runs on the sender thread.
            if (errno == ECONNREFUSED || errno == ENOENT) {
                // Nobody is bound there any more: the radio's process ended
                // without leaving.
                if (errno == ECONNREFUSED)
                    ::unlink(pathOf(radio).c_str());
                {
                    std::lock_guard<std::mutex> lock(radiosMutex);
                    radios.erase(radio);
                }
                onGone(radio);
            } else {
                ce::debugPrintf("simulated ANT air: a frame to %s lost (%s)", radio.c_str(), std::strerror(errno));
            }
        }
    }

    // The lock is dropped around deliver so callers of sendTo never wait on a slow receiver;
    // frames still go out one at a time, in queue order.
    void sendLoop()
    {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [this] { return stopping || !out.empty(); });
            // Reached only when stopping with nothing queued, so everything queued before the
            // destructor, the leaving frame included, is sent first.
            if (out.empty())
                return;
            auto next = std::move(out.front());
            out.pop_front();
            lock.unlock();
            deliver(next.first, next.second);
            lock.lock();
        }
    }

    // The name of the radio that sent from this address, or empty when it is
    // not a radio of this folder.
    std::string radioAt(const sockaddr_un& from, socklen_t len) const
    {
        // Unnamed and abstract senders (leading NUL) give empty. strnlen is bounded by both the
        // field size and len, since the path need not be terminated. Example: dir "D", path
        // "D/4711-1" gives "4711-1"; "D/x/y" or "D/" give empty.
        const size_t offset = offsetof(sockaddr_un, sun_path);
        if (len <= offset || from.sun_path[0] == '\0')
            return {};
        std::string path(from.sun_path, ::strnlen(from.sun_path, std::min(sizeof from.sun_path, size_t(len) - offset)));
        const std::string prefix = dir + "/";
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            return {};
        std::string radio = path.substr(prefix.size());
        return radio.find('/') == std::string::npos ? radio : std::string();
    }

    void receiveLoop()
    {
        pollfd p[2] = { { fd, POLLIN, 0 }, { stopFd, POLLIN, 0 } };
        for (;;) {
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                ce::debugPrintf("simulated ANT air: waiting for frames failed (%s)", std::strerror(errno));
                return;
            }
            // A stop signal ends the loop even while frames are still waiting on the socket.
            if (p[1].revents)
                return;
            // One byte more than kAirFrameMax, with MSG_TRUNC making recvfrom return the
            // datagram's full length, so an oversized frame is seen and dropped rather than cut
            // short.
            uint8_t buffer[kAirFrameMax + 1];
            sockaddr_un from {};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(
                fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                continue; // nothing after all, or interrupted
            std::string radio = radioAt(from, len);
            if (radio.empty()) {
                ce::debugPrintf("simulated ANT air: a frame from outside the air dropped");
                continue;
            }
            if (radio == name)
                continue;
            if (size_t(n) > kAirFrameMax) {
                ce::debugPrintf("simulated ANT air: a frame of %zd bytes from %s dropped: too long", n, radio.c_str());
                continue;
            }
            AirFrame frame;
            std::string error;
            if (!parseAirFrame(buffer, size_t(n), &frame, &error)) {
                ce::debugPrintf("simulated ANT air: a frame from %s dropped: %s", radio.c_str(), error.c_str());
                continue;
            }
            {
                // Any valid frame adds its sender, which is how a joining radio becomes known; a
                // Leaving frame removes it. onFrame then runs on the receiver thread, outside
                // radiosMutex.
                std::lock_guard<std::mutex> lock(radiosMutex);
                if (frame.kind == AirFrame::Kind::Leaving)
                    radios.erase(radio);
                else
                    radios.insert(radio);
            }
            onFrame(radio, frame);
        }
    }
};

AntAirLink::AntAirLink(FrameHandler onFrame, GoneHandler onGone)
    : d(std::make_unique<Impl>())
{
    d->onFrame = std::move(onFrame);
    d->onGone = std::move(onGone);
}

// fd below zero means open never succeeded and no thread runs. The sender is joined first so the
// leaving frame goes out while fd is still open; the eventfd write then wakes the receiver;
// descriptors close only after both joins.
AntAirLink::~AntAirLink()
{
    if (d->fd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(d->m);
        d->out.emplace_back(std::string(), airLeavingFrame());
        d->stopping = true;
        d->cv.notify_all();
    }
    d->sender.join();
    uint64_t one = 1;
    while (::write(d->stopFd, &one, sizeof one) < 0 && errno == EINTR) { }
    d->receiver.join();
    ::close(d->fd);
    ::close(d->stopFd);
    ::unlink(d->pathOf(d->name).c_str());
}

// Returns at once after a successful open. lstat rather than stat, so a symbolic link fails the
// folder check; group or other permission bits also make it refuse.
bool AntAirLink::open()
{
    if (d->fd >= 0)
        return true;
    d->dir = ce::runDirectory() + "/ant-air";
    if (::mkdir(d->dir.c_str(), 0700) != 0 && errno != EEXIST) {
        ce::debugPrintf("simulated ANT air: cannot make %s (%s)", d->dir.c_str(), std::strerror(errno));
        return false;
    }
    // Only this account's radios may be on the air.
    struct stat st {};
    if (::lstat(d->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 077) != 0) {
        ce::debugPrintf("simulated ANT air: %s is not a folder of this account alone", d->dir.c_str());
        return false;
    }
    d->name = std::to_string(::getpid()) + "-" + std::to_string(++g_radios);
    sockaddr_un addr;
    socklen_t len = 0;
    if (!ce::detail::pathAddress(d->pathOf(d->name), &addr, &len)) {
        ce::debugPrintf("simulated ANT air: the socket path under %s is too long", d->dir.c_str());
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ::unlink(d->pathOf(d->name).c_str()); // left by an ended process of the same id
    timeval timeout { kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000 };
    // On any failure both descriptors are closed and the socket path removed; d->fd stays -1, so
    // open may be called again under a new name.
    if (fd < 0 || stopFd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
        ce::debugPrintf("simulated ANT air: cannot take a place on the air (%s)", std::strerror(errno));
        ::unlink(d->pathOf(d->name).c_str());
        if (fd >= 0)
            ::close(fd);
        if (stopFd >= 0)
            ::close(stopFd);
        return false;
    }
    d->fd = fd;
    d->stopFd = stopFd;
    d->listRadios(); // after binding: a radio that joins later finds this one
    // The threads hold a raw pointer to Impl; the destructor joins both before d is freed.
    Impl* impl = d.get();
    d->sender = std::thread([impl] { impl->sendLoop(); });
    d->receiver = std::thread([impl] { impl->receiveLoop(); });
    return true;
}

// Only queues and wakes the sender; it neither waits for delivery nor reports a loss.
void AntAirLink::sendToAll(std::vector<uint8_t> frame)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->out.emplace_back(std::string(), std::move(frame));
    d->cv.notify_all();
}

// The named radio is tried even when not in the set; a refused or missing one is removed and
// reported to onGone.
void AntAirLink::sendTo(const std::string& radio, std::vector<uint8_t> frame)
{
    std::lock_guard<std::mutex> lock(d->m);
    d->out.emplace_back(radio, std::move(frame));
    d->cv.notify_all();
}

} // namespace kivo::sim
