// A second process for the platform tests. The device root comes from
// KIVO_DEVICE_ROOT, as for every program of the device. Commands:
//   reg-set <key> <name> <value>       sets a string under HKCU
//   reg-many <key> <prefix> <n>        sets n values <prefix>0 .. <prefix>n-1
//   queue-write <name> <msg>...        writes each message to the queue
//   as-other-user <command...>         the command as another account (77: cannot)
//   device-serve <name> [starved]      serves an echo device until stdin ends
//                                      or the process is killed; "starved":
//                                      takes every descriptor it may open
//                                      once it listens, so it can take no
//                                      connection
//   squat <kind> <name> [<how>]        listens on the endpoint address a
//                                      program of the root would use
//                                      ("wm" <pid>, "mq" <queue key>,
//                                      "instance" <program>), prints
//                                      "squatting", and at SIGTERM
//                                      "received <bytes>" of all it accepted;
//                                      how "bound": only binds it, "full":
//                                      listens with its queue kept full
//   wm-post <hwnd>                     posts WM_USER to the window; prints
//                                      "posted <result> <error>"
//   files <how> <mode> <path>...       "make": makes each file (octal mode,
//                                      holding "theirs"); "make-held": makes
//                                      and locks each; "open-held": opens
//                                      each standing file for reading and
//                                      locks it; "make-leased": makes each
//                                      and holds a read lease on it (taken
//                                      again whenever the kernel breaks it);
//                                      "run": makes each a copy of
//                                      /bin/sleep and runs it from there;
//                                      "churn": makes and removes each again
//                                      and again until SIGTERM, then removes
//                                      it and ends. Where a maker's path is
//                                      "folder:<path>" it makes a folder
//                                      there (that mode), "link:<path>" a
//                                      link to "<path>.gone", which is not
//                                      there, "fifo:<path>" a named pipe.
//                                      Prints "ready", then a holder waits
//                                      to be killed (1: a file could not be
//                                      made, opened, locked or run)
#include "platform/device.h"
#include "platform/endpoint.h"
#include "platform/wm.h"
#include "platform/msgqueue.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "tests/support/starved.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Echoes what is written; control 1 returns the input reversed, control 2 fails.
class EchoSession : public ce::DeviceSession {
public:
    bool read(std::vector<uint8_t>& out, size_t maxBytes, ce::DWORD timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m);
        auto ready = [&] { return closed || !data.empty(); };
        if (timeoutMs == 0)
            cv.wait(lock, ready);
        else
            cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        if (closed)
            return false;
        while (!data.empty() && out.size() < maxBytes) {
            out.push_back(data.front());
            data.pop_front();
        }
        return true;
    }
    bool write(const uint8_t* p, size_t n) override
    {
        std::lock_guard<std::mutex> lock(m);
        data.insert(data.end(), p, p + n);
        cv.notify_all();
        return true;
    }
    bool ioControl(
        ce::DWORD code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t, ce::DWORD* error) override
    {
        if (code == 1) {
            out.assign(in.rbegin(), in.rend());
            return true;
        }
        *error = ce::ERROR_NOT_SUPPORTED;
        return false;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(m);
        closed = true;
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::deque<uint8_t> data;
    bool closed = false;
};

class EchoDriver : public ce::DeviceDriver {
public:
    std::unique_ptr<ce::DeviceSession> open(ce::DWORD, ce::DWORD*) override { return std::make_unique<EchoSession>(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string cmd = argv[1];
    if (cmd == "as-other-user") {
        // Runs the rest of the command line as another account (root only).
        if (::getuid() != 0)
            return 77;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 77;
        ++argv;
        --argc;
        cmd = argv[1];
    }
    if (cmd == "reg-set" && argc == 5)
        return ce::reg::setString(ce::reg::Root::CurrentUser, argv[2], argv[3], argv[4]) ? 0 : 1;
    if (cmd == "reg-many" && argc == 5) {
        // Each write re-reads and replaces the whole file; a missing lock
        // between processes would lose the other process's values.
        int n = std::atoi(argv[4]);
        for (int i = 0; i < n; ++i)
            if (!ce::reg::setDword(ce::reg::Root::CurrentUser, argv[2], argv[3] + std::to_string(i), ce::DWORD(i)))
                return 1;
        return 0;
    }
    if (cmd == "queue-write" && argc >= 3) {
        ce::MSGQUEUEOPTIONS o { sizeof(ce::MSGQUEUEOPTIONS), ce::MSGQUEUE_ALLOW_BROKEN, 0, 64, 0 };
        ce::HANDLE q = ce::createMsgQueue(argv[2], &o);
        if (!q)
            return 1;
        for (int i = 3; i < argc; ++i)
            if (!ce::writeMsgQueue(q, argv[i], ce::DWORD(std::strlen(argv[i])), 1000, 0))
                return 3;
        ce::closeMsgQueue(q);
        return 0;
    }
    if (cmd == "squat" && (argc == 4 || argc == 5)) {
        const std::string how = argc == 5 ? argv[4] : "listen";
        const bool stream = std::strcmp(argv[2], "wm") == 0 || std::strcmp(argv[2], "instance") == 0;
        const int type = stream ? SOCK_STREAM : SOCK_SEQPACKET;
        int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        sockaddr_un addr;
        socklen_t len = ce::detail::abstractAddress(argv[2], argv[3], &addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
            return 1;
        if (how != "bound" && ::listen(fd, how == "full" ? 0 : 16) != 0)
            return 1;
        // Its own connections, never accepted, until no more fit.
        std::vector<int> filling;
        while (how == "full") {
            const int c = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0)
                return 1;
            if (::connect(c, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
                ::close(c);
                if (errno != EAGAIN)
                    return 1;
                break;
            }
            filling.push_back(c);
        }
        const bool accepting = how == "listen";
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        int stop = ::signalfd(-1, &term, SFD_CLOEXEC);
        std::printf("squatting\n");
        std::fflush(stdout);
        std::vector<int> conns;
        size_t received = 0;
        for (;;) {
            std::vector<pollfd> p { { stop, POLLIN, 0 }, { accepting ? fd : -1, POLLIN, 0 } };
            for (int c : conns)
                p.push_back({ c, POLLIN, 0 });
            if (::poll(p.data(), p.size(), -1) < 0)
                continue;
            if (p[0].revents)
                break;
            if (p[1].revents) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    conns.push_back(c);
            }
            for (size_t i = 2; i < p.size(); ++i) {
                char buf[4096];
                ssize_t n = p[i].revents ? ::recv(p[i].fd, buf, sizeof buf, MSG_DONTWAIT) : -1;
                if (n > 0)
                    received += size_t(n);
            }
        }
        std::printf("received %zu\n", received);
        return 0;
    }
    if (cmd == "wm-post" && argc == 3) {
        auto window = reinterpret_cast<ce::HWND>(uintptr_t(std::strtoull(argv[2], nullptr, 16)));
        ce::BOOL ok = ce::postMessage(window, ce::WM_USER, 0, 0);
        std::printf("posted %d %u\n", int(ok), unsigned(ce::getLastError()));
        return 0;
    }
    if (cmd == "files" && argc >= 5) {
        const std::string how = argv[2];
        const bool make = how != "open-held";
        const mode_t mode = mode_t(std::strtoul(argv[3], nullptr, 8));
        if (how == "churn") {
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &term, nullptr);
            for (long round = 0;; ++round) {
                for (int i = 4; i < argc; ++i) {
                    // Made where it is not (a writer of the other account
                    // may hold the name a moment), and removed at once.
                    const int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                    if (fd < 0)
                        continue;
                    const bool made = ::fchmod(fd, mode) == 0 && ::write(fd, "theirs", 6) == 6;
                    ::close(fd);
                    ::unlink(argv[i]);
                    if (!made)
                        return 1;
                }
                if (round == 0) {
                    std::printf("ready\n");
                    std::fflush(stdout);
                }
                sigset_t pending;
                if (::sigpending(&pending) == 0 && sigismember(&pending, SIGTERM))
                    return 0;
            }
        }
        if (how == "make-leased")
            ::signal(SIGIO, SIG_IGN); // a lease broken is not an end
        std::vector<int> leased;
        for (int i = 4; i < argc; ++i) {
            const std::string at = argv[i];
            if (make && at.rfind("folder:", 0) == 0) {
                const std::string path = at.substr(7);
                if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
                    return 1;
                continue;
            }
            if (make && at.rfind("link:", 0) == 0) {
                const std::string path = at.substr(5);
                if (::symlink((path + ".gone").c_str(), path.c_str()) != 0)
                    return 1;
                continue;
            }
            if (make && at.rfind("fifo:", 0) == 0) {
                const std::string path = at.substr(5);
                if (::mkfifo(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
                    return 1;
                continue;
            }
            if (how == "run") {
                std::ifstream in("/bin/sleep", std::ios::binary);
                std::stringstream program;
                program << in.rdbuf();
                const std::string bytes = program.str();
                const int fd = ::open(argv[i], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                if (bytes.empty() || fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())
                    || ::fchmod(fd, mode) != 0 || ::close(fd) != 0)
                    return 1;
                const pid_t parent = ::getpid();
                const pid_t child = ::fork();
                if (child == 0) {
                    // Ends with this process, however that ends.
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                    if (::getppid() != parent)
                        ::_exit(1);
                    ::execl(argv[i], "sleep", "100000", static_cast<char*>(nullptr));
                    ::_exit(1);
                }
                // Running from it once the child's program is that file.
                const std::string exe = "/proc/" + std::to_string(child) + "/exe";
                for (int waited = 0;; ++waited) {
                    char target[4096];
                    const ssize_t n = ::readlink(exe.c_str(), target, sizeof target);
                    if (n > 0 && std::string(target, size_t(n)) == at)
                        break;
                    if (waited >= 10000 || ::waitpid(child, nullptr, WNOHANG) == child)
                        return 1;
                    ::usleep(1000);
                }
                continue;
            }
            const int fd = make ? ::open(argv[i], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)
                                : ::open(argv[i], O_RDONLY | O_CLOEXEC);
            if (fd < 0 || (make && (::fchmod(fd, mode) != 0 || ::write(fd, "theirs", 6) != 6)))
                return 1;
            if (how == "make-leased") {
                // A read lease needs the file open for reading only.
                ::close(fd);
                const int reading = ::open(argv[i], O_RDONLY | O_CLOEXEC);
                if (reading < 0 || ::fcntl(reading, F_SETLEASE, F_RDLCK) != 0)
                    return 1;
                leased.push_back(reading);
            } else if (how == "make") {
                ::close(fd);
            } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                return 1;
            }
        }
        std::printf("ready\n");
        std::fflush(stdout);
        // A lease the kernel broke (lease-break-time after a writer's open)
        // is taken again, as by a holder that never lets go for long.
        while (!leased.empty()) {
            for (int fd : leased)
                if (::fcntl(fd, F_GETLEASE) == F_UNLCK)
                    ::fcntl(fd, F_SETLEASE, F_RDLCK);
            ::usleep(5000);
        }
        while (how != "make")
            ::pause();
        return 0;
    }
    if (cmd == "device-serve" && (argc == 3 || (argc == 4 && std::strcmp(argv[3], "starved") == 0))) {
        ce::DeviceServer server(argv[2], std::make_shared<EchoDriver>());
        // Held until the process ends: a connection waits in the listening
        // queue, never accepted.
        kivo::test::DescriptorStarve starve(argc == 4 && server.ok() ? 0 : -1);
        std::printf("%s\n", server.ok() && starve.ok() ? "ready" : "failed");
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) { }
        ce::sleep(1000000);
        return 0;
    }
    return 2;
}
