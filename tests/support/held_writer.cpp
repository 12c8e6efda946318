/*
 * Forks a writer process that installs a seccomp filter turning each rename call into a user
 * notification, passes the filter's listener descriptor back over a socket pair, then runs the
 * test's action. The constructor receives that descriptor and waits up to 30 seconds for the first
 * notified rename, recording its request id. resume answers that request so the rename proceeds,
 * while closing the listener makes the held rename fail. With a nonzero pid the writer starts
 * inside fresh user and PID namespaces, as their first process or through clone3 under that exact
 * pid. exitCode reaps the writer once and caches its status for later queries.
 */
#include "tests/support/held_writer.h"

#include <linux/filter.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kivo::test {

namespace {

// A writer's exit code when the system lacks what the test needs.
constexpr int kCannot = 77;

// Opens an existing file for writing only (no O_CREAT) and reports success only when the whole
// text goes out in one write, as the /proc id-map files require.
bool writeText(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Waits up to 30 seconds for the writer's one-byte message and takes the descriptor carried with
// it as SCM_RIGHTS data; -1 on timeout, on a message of another size, or when no descriptor is
// attached.
int receiveListener(int socket)
{
    pollfd p { socket, POLLIN, 0 };
    if (::poll(&p, 1, 30000) != 1)
        return -1;
    char byte;
    iovec io { &byte, 1 };
    // Room for exactly one descriptor, aligned so the CMSG macros can work on the buffer in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr m {};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    if (::recvmsg(socket, &m, MSG_CMSG_CLOEXEC) != 1)
        return -1;
    const cmsghdr* c = CMSG_FIRSTHDR(&m);
    if (!c || c->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return fd;
}

// In the writer: hands every rename to the test, then writes.
int write(int socket, const std::function<int()>& action)
{
    // The program loads the syscall number. For each rename variant, a JEQ falls through to a
    // USER_NOTIF return on a match or skips one instruction to the next test, and any other call
    // is allowed. With three variants that is 1 + 3×2 + 1 = 8 instructions.
    std::vector<sock_filter> filter { BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)) };
    for (long call : {
#ifdef SYS_rename
             // Plain rename exists only on some architectures, so it is listed only where its
             // number is defined.
             long(SYS_rename),
#endif
             long(SYS_renameat), long(SYS_renameat2) }) {
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(call), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program { static_cast<unsigned short>(filter.size()), filter.data() };
    // An unprivileged process may install a seccomp filter only after setting no_new_privs;
    // failing here counts as the system lacking support.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return kCannot;
    // NEW_LISTENER makes the call return the descriptor on which this filter's notifications
    // arrive.
    const int listener = int(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (listener < 0)
        return kCannot;
    char byte = 0;
    iovec io { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m {};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &listener, sizeof listener);
    if (::sendmsg(socket, &m, 0) != 1)
        return 2;
    ::close(listener);
    ::close(socket);
    // The writer's own copy of the listener is dropped because a held rename fails only once every
    // copy is closed; otherwise the parent's close in cannot() or the destructor would leave the
    // writer stuck.
    return action();
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal is reported as 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// In the child: a user and a PID namespace of its own, whose first process
// is the writer (pid 1), or starts the writer under the pid asked for.
int inOtherNamespace(int socket, const std::function<int()>& action, pid_t pid)
{
    // The ids are read before unshare, since afterwards they read as the overflow id until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0)
        return kCannot;
    writeText("/proc/self/setgroups", "deny");
    // Maps the caller's own uid and gid onto themselves, one id each; e.g. uid 1000 gives the line
    // "1000 1000 1".
    if (!writeText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n")
        || !writeText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return kCannot;
    // CLONE_NEWPID applies only to children made after unshare, so this fork makes the new
    // namespace's pid 1.
    const pid_t first = ::fork();
    if (first < 0)
        return kCannot;
    if (first == 0) {
        if (pid == 1)
            ::_exit(write(socket, action));
        // Otherwise the first child stays as the namespace's init and asks clone3, through
        // set_tid, for the writer to get the chosen pid at this one level.
        clone_args args;
        std::memset(&args, 0, sizeof args);
        pid_t chosen = pid;
        args.exit_signal = SIGCHLD;
        args.set_tid = uint64_t(uintptr_t(&chosen));
        args.set_tid_size = 1;
        const long writer = ::syscall(SYS_clone3, &args, sizeof args);
        if (writer == 0)
            ::_exit(write(socket, action));
        if (writer < 0)
            ::_exit(kCannot);
        ::_exit(waitFor(pid_t(writer)));
    }
    // The outer child's exit code is the first child's, which on the clone3 path relays the
    // writer's.
    return waitFor(first);
}

} // namespace

HeldWriter::HeldWriter(std::function<int()> action, pid_t otherPid)
{
    int pair[2];
    // Without a socket pair, m_pid and m_listener stay -1, so held() is false and exitCode returns
    // -1.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    // Pending stdio output is flushed so the forked child does not write out a second copy of it.
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(pair[0]);
        ::_exit(otherPid ? inOtherNamespace(pair[1], action, otherPid) : write(pair[1], action));
    }
    ::close(pair[1]);
    // The listener is received only when the fork succeeded; otherwise m_listener stays -1 and the
    // poll below is skipped.
    if (m_pid > 0)
        m_listener = receiveListener(pair[0]);
    ::close(pair[0]);
    seccomp_notif request;
    std::memset(&request, 0, sizeof request);
    pollfd p { m_listener, POLLIN, 0 };
    // The writer's rename comes, or the writer ends without one.
    if (m_listener >= 0 && ::poll(&p, 1, 30000) == 1 && (p.revents & POLLIN)
        && ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0) {
        // This id names the one pending rename; resume must answer with it.
        m_request = request.id;
        m_held = true;
    }
}

HeldWriter::~HeldWriter()
{
    // A rename never let go fails, and the writer ends.
    if (m_listener >= 0)
        ::close(m_listener);
    // The writer is reaped unless exitCode already did so. Once the listener is closed, a held
    // writer sees its rename fail and can exit.
    if (m_pid > 0 && !m_ended)
        ::waitpid(m_pid, nullptr, 0);
}

// Used only when nothing was held. Closing the listener fails any rename that arrives late, then
// the writer is reaped and its exit code compared with kCannot.
bool HeldWriter::cannot()
{
    if (m_held)
        return false;
    if (m_listener >= 0) {
        ::close(m_listener); // whatever holds it up fails
        m_listener = -1;
    }
    return exitCode() == kCannot;
}

int HeldWriter::resume()
{
    seccomp_notif_resp answer;
    std::memset(&answer, 0, sizeof answer);
    answer.id = m_request;
    // CONTINUE makes the kernel run the original rename instead of returning a made-up result.
    answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // With no held request, or if the kernel rejects the answer, -1 is returned and the writer is
    // not reaped.
    if (!m_held || ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) != 0)
        return -1;
    return exitCode();
}

void HeldWriter::kill()
{
    ::kill(m_pid, SIGKILL);
    // Reaping at once records the signal, so a later exitCode reports -1.
    exitCode();
}

// Blocks on the first call and caches the status in m_status. A writer ended by a signal yields
// -1, as does having no writer at all.
int HeldWriter::exitCode()
{
    if (m_pid <= 0)
        return -1;
    if (!m_ended) {
        ::waitpid(m_pid, &m_status, 0);
        m_ended = true;
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

} // namespace kivo::test
