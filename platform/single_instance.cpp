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

// What the open of the lock file fails with, for tests (0: opened).
std::atomic<int> g_lockOpenFailureForTests { 0 };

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
// good, and goes once no process holds it. -1 when none can be made (no
// run folder, a full disk: then no copy can hold one either), when this
// account may not open it, or when such a one is held, with *cannotTell 0:
// the name decides then, and no other account's file keeps this program
// from starting. -1 with *cannotTell the errno of an open that failed
// otherwise (no descriptor free, an I/O error): whether a copy holds the
// lock is not known.
int openLockFile(const std::string& path, int* cannotTell)
{
    *cannotTell = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd;
        if (const int failure = g_lockOpenFailureForTests.load()) {
            fd = -1;
            errno = failure;
        } else {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        if (fd < 0) {
            // What the failure says, errno by errno: no run folder (ENOENT,
            // ENOTDIR), a full or read-only disk (ENOSPC, EDQUOT, EROFS), a
            // file this account may not open (EACCES, EPERM) or something
            // no open makes a lock of (EISDIR, ENXIO, ELOOP, ETXTBSY,
            // ENAMETOOLONG) last, and the file gives every start alike:
            // it decides nothing. Any other failure, passing (no descriptor
            // free) or not foreseen (EIO, ESTALE), may hide a copy holding
            // the lock, and another start may read it a moment later.
            switch (errno) {
            case ENOENT:
            case ENOTDIR:
            case ENOSPC:
            case EDQUOT:
            case EROFS:
            case EACCES:
            case EPERM:
            case EISDIR:
            case ENXIO:
            case ELOOP:
            case ETXTBSY:
            case ENAMETOOLONG:
                break;
            default:
                *cannotTell = errno;
            }
            return -1;
        }
        if (openToThisAccountOnly(fd))
            return fd;
        ::close(fd);
        const int held = openIfHeld(path); // removed when no process holds it
        if (held >= 0) {
            ::close(held);
            return -1;
        }
    }
    // Made anew twice and each time left open to other accounts: the name
    // decides, as for any file this account cannot use.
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

void SingleInstance::setLockOpenFailureForTests(int error)
{
    g_lockOpenFailureForTests = error;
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
    sockaddr_un address;
    const socklen_t length = detail::abstractAddress("instance", m_name, &address);
    const sockaddr* at = reinterpret_cast<const sockaddr*>(&address);
    // Whatever cannot be told keeps this start from running as the only
    // copy: the name taken here is let go, and the last error says why.
    auto cannotTell = [this](int error, const char* what) {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        debugPrintf("single instance: cannot tell whether %s runs: %s (errno %d)", m_name.c_str(), what, error);
        setLastErrorFromErrno(error);
        return false;
    };
    // The name is not secret (any account reads it in /proc/net/unix): it
    // says "a copy runs" only when one answers there as this account, and
    // the lock file decides wherever it can be made.
    const int waitMs = 1000, step = 20;
    for (int waited = 0;; waited += step) {
        m_socket = takeName(at, length);
        const bool taken = m_socket < 0 && errno == EADDRINUSE;
        // The errno of a look at the name that failed (no descriptor for
        // the socket or the probe, say); 0 when the name told.
        int nameUnknown = m_socket < 0 && !taken ? errno : 0;
        if (taken && detail::answersAsThisAccount(at, length, SOCK_STREAM, &nameUnknown)) {
            setLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        int lockUnknown = 0;
        const int fd = openLockFile(m_file, &lockUnknown);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                if (error != EWOULDBLOCK)
                    return cannotTell(error, "the lock cannot be taken");
                if (m_socket >= 0)
                    ::close(m_socket);
                m_socket = -1;
                setLastError(ERROR_ALREADY_EXISTS);
                return false;
            }
            m_fd = fd;
            return true;
        }
        if (lockUnknown != 0)
            return cannotTell(lockUnknown, "the lock file cannot be opened");
        // No file to lock (a full disk, or one that other accounts can open
        // held): the name decides, when it told. Held, yet by nothing that
        // answers as this account: a copy that bound it and listens a
        // moment later, or a process of another account, which must not
        // keep this program from starting.
        if (nameUnknown != 0)
            return cannotTell(nameUnknown, "its name cannot be looked at");
        if (!taken)
            return true;
        if (waited >= waitMs) {
            debugPrintf("single instance: the name of %s is held, but not by a copy of this account", m_name.c_str());
            return true;
        }
        sleep(step);
    }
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
