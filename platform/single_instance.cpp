#include "platform/single_instance.h"

#include "platform/debug.h"
#include "platform/endpoint.h"
#include "platform/handles.h"
#include "platform/paths.h"
#include "platform/sync.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ce {

SingleInstance::SingleInstance(const std::string& name)
    : m_name(name)
    , m_file(runDirectory() + "/" + name + ".lock")
{
}

SingleInstance::~SingleInstance()
{
    if (m_answering.joinable()) {
        detail::signalEventFd(m_stop);
        m_answering.join();
    }
    if (m_stop >= 0)
        ::close(m_stop);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_socket >= 0)
        ::close(m_socket);
}

namespace {

// What a step of the lock fails with, for tests (0: as the system answers).
std::atomic<int> g_lockFailureForTests[2] { { 0 }, { 0 } };

int lockFailureForTests(SingleInstance::LockStep step)
{
    return g_lockFailureForTests[int(step)].load();
}

// The name taken (bound and listened at), or -1 and errno.
int takeName(const sockaddr* at, socklen_t length)
{
    // Close-on-exec, so that a program this one starts does not hold it.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s >= 0 && ::bind(s, at, length) == 0 && ::listen(s, SOMAXCONN) == 0)
        return s;
    const int error = errno;
    if (s >= 0)
        ::close(s);
    errno = error;
    return -1;
}

// The lock file, open to this account alone: one that other accounts can
// open (an earlier version made it so) may be held by one of them for
// good, and goes once no process holds it. -1 (errno set) when it cannot
// be opened, whatever the reason, or when such a one is held (errno 0).
int openLockFile(const std::string& path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        if (const int failure = lockFailureForTests(SingleInstance::LockStep::Open)) {
            fd = -1;
            errno = failure;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        if (fd < 0)
            return -1;
        if (openToThisAccountOnly(fd))
            return fd;
        ::close(fd);
        const int held = openIfHeld(path); // removed when no process holds it
        if (held >= 0) {
            ::close(held);
            errno = 0;
            return -1;
        }
    }
    // Made anew twice and each time left open to other accounts.
    errno = 0;
    return -1;
}

} // namespace

// Each later start's probe is accepted and closed at once: left waiting,
// they would fill the name's queue, and a copy whose queue is full no
// longer answers the next start. One that cannot be taken (no descriptor
// free, say) stays queued and keeps the name readable: it is tried again
// after a pause, not at once again and again.
namespace {
std::atomic<int> g_pauseForTests { 0 };
} // namespace

void SingleInstance::setPauseForTests(int ms)
{
    g_pauseForTests = ms;
}

void SingleInstance::setLockFailureForTests(LockStep step, int error)
{
    g_lockFailureForTests[int(step)] = error;
}

void SingleInstance::answerProbes()
{
    constexpr int kPauseMs = 200;
    const int pauseMs = g_pauseForTests > 0 ? g_pauseForTests.load() : kPauseMs;
    pollfd watched[2] = { { m_socket, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            debugPrintf("single instance: %s stops answering later starts (errno %d)", m_name.c_str(), errno);
            return;
        }
        if (watched[1].revents)
            return;
        if (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        const int probe = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (probe >= 0) {
            ::close(probe);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            // The pause ends early when the copy stops.
            pollfd stop { m_stop, POLLIN, 0 };
            ::poll(&stop, 1, pauseMs);
        }
    }
}

bool SingleInstance::acquire()
{
    const bool only = take();
    if (only && m_socket >= 0 && !m_answering.joinable()) {
        m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stop >= 0)
            m_answering = std::thread(&SingleInstance::answerProbes, this);
    }
    return only;
}

bool SingleInstance::take()
{
    if (m_socket >= 0 || m_fd >= 0)
        return true;
    m_anotherRuns = false;
    m_cannotTell.clear();
    sockaddr_un address;
    const socklen_t length = detail::abstractAddress("instance", m_name, &address);
    const sockaddr* at = reinterpret_cast<const sockaddr*>(&address);
    auto anotherRuns = [this] {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        m_anotherRuns = true;
        setLastError(ERROR_ALREADY_EXISTS);
        return false;
    };
    auto said = [](const char* what, int error) {
        return std::string(what) + " (errno " + std::to_string(error) + ": " + std::strerror(error) + ")";
    };
    // The name is not secret (any account reads it in /proc/net/unix): it
    // says "a copy runs" only when one answers there as this account. The
    // lock decides wherever it can be looked at; where it cannot, the name
    // does, and only where neither can is it not known whether a copy runs.
    const int waitMs = 1000, step = 20;
    for (int waited = 0;; waited += step) {
        m_socket = takeName(at, length);
        const bool taken = m_socket < 0 && errno == EADDRINUSE;
        // The errno of a look at the name that failed (no descriptor for
        // the socket or the probe, say); 0 when the name told.
        int nameUnknown = m_socket < 0 && !taken ? errno : 0;
        if (taken && detail::answersAsThisAccount(at, length, SOCK_STREAM, &nameUnknown))
            return anotherRuns();
        // Opened and locked here, this start is the only copy; held
        // (EWOULDBLOCK), a copy runs. Any other failure, of the open or of
        // the lock, tells nothing of a copy, whether it lasts (a full or
        // read-only disk, a file this account may not open, a network home
        // without a lock service) or not (no descriptor free, a damaged
        // file system): the name decides then. A running copy answers at
        // its name, so a name this start took, or one no copy of this
        // account answers at, has no copy behind it (but for one that
        // started with no descriptor for its name, and holds only its lock).
        std::string lockUnknown;
        const int fd = openLockFile(m_file);
        if (fd >= 0) {
            int locked;
            if (const int failure = lockFailureForTests(LockStep::Flock)) {
                locked = -1;
                errno = failure;
            } else {
                locked = ::flock(fd, LOCK_EX | LOCK_NB);
            }
            if (locked == 0) {
                m_fd = fd;
                return true;
            }
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return anotherRuns();
            lockUnknown = said("its lock cannot be taken", error);
        } else if (errno != 0) {
            lockUnknown = said("its lock file cannot be opened", errno);
        } else {
            lockUnknown = "its lock file is open to other accounts and held";
        }
        if (nameUnknown != 0) {
            // Neither tells: the last error and cannotTell() say why.
            m_cannotTell = said("its name cannot be looked at", nameUnknown) + "; " + lockUnknown;
            debugPrintf("single instance: cannot tell whether %s runs: %s", m_name.c_str(), m_cannotTell.c_str());
            setLastErrorFromErrno(nameUnknown);
            return false;
        }
        if (!taken || waited >= waitMs) {
            // Held, yet by nothing that answers as this account: a copy that
            // bound it and listens a moment later, waited for above, or a
            // process of another account, which must not keep this program
            // from starting.
            debugPrintf("single instance: %s runs by its name alone%s: %s", m_name.c_str(),
                taken ? ", held by no copy of this account" : "", lockUnknown.c_str());
            return true;
        }
        sleep(step);
    }
}

int SingleInstance::refusedExitCode() const
{
    if (m_anotherRuns)
        return 0;
    std::fprintf(stderr, "%s: not started: cannot tell whether another copy runs: %s\n", m_name.c_str(),
        m_cannotTell.empty() ? "it was not looked at" : m_cannotTell.c_str());
    return 1;
}

HWND waitForWindow(const char* className, const char* title, int waitMs)
{
    const int step = 50;
    for (int waited = 0;; waited += step) {
        if (HWND window = findWindow(className, title))
            return window;
        if (waited >= waitMs)
            return nullptr;
        sleep(step);
    }
}

} // namespace ce
