/*
 * Runs helper processes for tests. startPeer spawns platform_peer with its stdout on a pipe that
 * readLine consumes, and wait or kill reaps it. startForked runs a function in a forked child,
 * optionally under another uid, and waitWithin bounds the wait for it. OtherAccount starts the
 * peer through "as-other-user" and is ready when the first line matches.
 */
#include "tests/platform/peer.h"

#include "tests/support/programs.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kivo::test {

Peer::~Peer()
{
    // A peer never waited for is killed, so a failed test leaves no stray process.
    if (pid > 0)
        kill();
    if (out >= 0)
        ::close(out);
}

std::string Peer::readLine()
{
    std::string line;
    char c;
    // A peer that never answers ends the line after a minute instead of hanging the test.
    pollfd p { out, POLLIN, 0 };
    while (::poll(&p, 1, 60000) == 1 && ::read(out, &c, 1) == 1) {
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

int Peer::wait()
{
    int status = 0;
    if (pid > 0)
        ::waitpid(pid, &status, 0);
    pid = -1;
    // With pid already -1, status stays 0, so a repeated wait returns 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Peer::kill()
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

Peer startPeer(const std::vector<std::string>& args)
{
    Peer p;
    int fds[2];
    if (::pipe(fds) != 0)
        return p;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child closes its copy of the read end.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    p.pid = spawnProgram("platform_peer", args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    p.out = fds[0];
    return p;
}

int runPeer(const std::vector<std::string>& args)
{
    Peer p = startPeer(args);
    return p.wait();
}

pid_t startForked(const std::function<int()>& body, uid_t uid)
{
    // Flushing first keeps buffered output from being written by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups and gid are dropped before setuid, since afterwards they could no longer be
        // changed.
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
            ::_exit(77);
        ::_exit(body());
    }
    return pid;
}

int waitWithin(pid_t pid, int boundMs)
{
    // Checks every 10 ms: with boundMs 25 it checks at 0, 10, 20 and 30, then kills.
    for (int waited = 0;; waited += 10) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        if (waited >= boundMs)
            break;
        ::poll(nullptr, 0, 10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

namespace {

std::vector<std::string> asOtherAccount(const std::vector<std::string>& args)
{
    std::vector<std::string> all { "as-other-user" };
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

} // namespace

OtherAccount::OtherAccount(const std::vector<std::string>& args, const std::string& readyLine)
    : m_peer(startPeer(asOtherAccount(args)))
{
    m_ready = m_peer.readLine() == readyLine;
}

} // namespace kivo::test
