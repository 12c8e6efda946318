/*
 * Starts the build's own programs, found beside the running test binary, with the device root and
 * an offscreen Qt platform set in their environment. PipedProgram drives one program over a pipe
 * pair: lines go to its standard input, lines come back from its standard output within a
 * deadline, and it is reaped once, with its status kept. runProgram gives a bounded run and
 * waitUntil a polled wait. runOnAFullDisk and twoStartsOnAFullNewDisk run programs inside a
 * confined child, collect their output through a descriptor opened before the confinement, make
 * room, and check through wmsg that a window answers.
 */
#include "tests/support/programs.h"

#include "platform/paths.h"
#include "platform/wm.h"
#include "tests/support/confined.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace kivo::test {

// The test's own executable is resolved through /proc and cut at its last slash. A failed readlink
// leaves an empty path, and substr then yields an empty string.
std::string binFolder()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    const std::string path(buf, n > 0 ? size_t(n) : 0);
    return path.substr(0, path.rfind('/'));
}

pid_t spawnProgram(const std::string& name, const std::vector<std::string>& args,
    const posix_spawn_file_actions_t* actions, const std::vector<std::string>& environment)
{
    // argv[0] is a full path, and posix_spawn (not posix_spawnp) runs it as given, so no PATH
    // search takes place.
    std::vector<std::string> argStore { binFolder() + "/" + name };
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The test's settings come first, then the caller's entries, then every inherited variable not
    // already named. For example, an inherited QT_QPA_PLATFORM=xcb is dropped because
    // QT_QPA_PLATFORM= is already present.
    std::vector<std::string> envStore { "KIVO_DEVICE_ROOT=" + ce::deviceRoot(), "QT_QPA_PLATFORM=offscreen" };
    envStore.insert(envStore.end(), environment.begin(), environment.end());
    // Compares the name up to and including '=', so FOO=1 does not claim FOOBAR=2: their prefixes
    // "FOO=" and "FOOB" differ.
    const auto given = [&envStore](const std::string& kv) {
        for (const std::string& set : envStore)
            if (kv.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0)
                return true;
        return false;
    };
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (!given(kv))
            envStore.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& kv : envStore)
        envp.push_back(kv.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

PipedProgram::~PipedProgram()
{
    // Closing input first lets a program that reads until end of input finish on its own; it then
    // gets 20 seconds before it is killed.
    closeInput();
    if (m_pid > 0 && !waitExit(20000))
        kill();
    if (m_out >= 0)
        ::close(m_out);
}

bool PipedProgram::start(const std::string& name, const std::vector<std::string>& args, const std::string& errorFile)
{
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are close-on-exec, but the dup2 copies onto 0 and 1 in the child lack that flag,
    // so only these two ends reach the program.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error is appended to the named file when one is given; otherwise it is inherited
    // from the test.
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    m_pid = spawnProgram(name, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent's copies of the child's ends were closed just above, so the program's exit gives
    // end of file on m_out, and closeInput gives the program end of file on its input.
    m_in = in[1];
    m_out = out[0];
    // After a failed spawn both descriptors are still set; closeInput and the destructor close
    // them.
    return m_pid > 0;
}

bool PipedProgram::send(const std::string& line)
{
    const std::string l = line + "\n";
    // False once input is closed or on a short write; a write to a full pipe blocks until the
    // program reads.
    return m_in >= 0 && ::write(m_in, l.data(), l.size()) == ssize_t(l.size());
}

// Returns one line without its newline and keeps any further data buffered for the next call.
// Timeout, end of file and read errors all return an empty string, as an empty line does.
std::string PipedProgram::line(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string l = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return l;
        }
        // The time left is recomputed on each pass, so timeoutMs bounds the whole call rather than
        // each read.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p { m_out, POLLIN, 0 };
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return {};
        char chunk[256];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        m_buffer.append(chunk, size_t(n));
    }
}

void PipedProgram::closeInput()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

bool PipedProgram::running()
{
    if (m_pid <= 0 || m_ended)
        return false;
    // Once waitpid returns the pid, m_ended stays true and m_status keeps the status for waitExit.
    m_ended = ::waitpid(m_pid, &m_status, WNOHANG) == m_pid;
    return !m_ended;
}

bool PipedProgram::waitExit(int timeoutMs, int* status)
{
    if (m_pid <= 0)
        return false;
    // On timeout the program is left running and *status is not touched.
    if (!waitUntil([&] { return !running(); }, timeoutMs))
        return false;
    if (status)
        *status = m_status;
    return true;
}

void PipedProgram::kill()
{
    closeInput();
    // The kill is skipped once the program has been reaped, since its pid could then belong to
    // another process.
    if (running()) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_ended = true;
    }
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // Counts occurrences that do not overlap, because the search resumes after each match; e.g.
    // "aa" occurs once in "aaa". An empty part counts 0.
    for (size_t at = 0; !part.empty() && (at = text.find(part, at)) != std::string::npos; at += part.size())
        ++n;
    return n;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The predicate is tested before the deadline, so it always runs at least once, and the wait
    // may overrun timeoutMs by up to one step.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

bool stopProcess(pid_t pid, int timeoutMs)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    // The stop takes hold only as each thread comes to it; until then a
    // thread woken by what arrives may still answer it.
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // Polls every 2 ms until each thread's stat shows state T. The state is read two characters
    // after the last ')' because the name in parentheses may itself hold spaces or parentheses,
    // e.g. "1234 (my prog) T 1 ...".
    return waitUntil(
        [&] {
            DIR* d = ::opendir(tasks.c_str());
            // A task directory that cannot be opened, as for a process that has gone, counts as
            // not yet stopped.
            if (!d)
                return false;
            bool all = true;
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                std::ifstream stat(tasks + "/" + e->d_name + "/stat");
                std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
                const size_t close = text.rfind(')');
                if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T')
                    all = false;
            }
            ::closedir(d);
            return all;
        },
        timeoutMs, 2);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ce::messageWakeFd();
    // On each pass, polls the descriptor from messageWakeFd for up to 10 ms and then calls
    // pumpMessages, until done holds or the deadline passes.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd p { fd, POLLIN, 0 };
        ::poll(&p, 1, 10);
        ce::pumpMessages();
    }
    return true;
}

namespace {

// The program's state: running (true), or ended with *status.
bool stillRunning(pid_t pid, int* status)
{
    // Reaps the program once it has ended, so after a false result the pid must not be waited on
    // again; a waitpid error also reads as ended.
    return ::waitpid(pid, status, WNOHANG) == 0;
}

std::string describeEnd(int status)
{
    // A signal gets the shell-style code of 128 plus its number; e.g. SIGKILL (9) is described as
    // exit 137.
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + " (exit " + std::to_string(128 + WTERMSIG(status))
            + ")";
    return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

std::string readFrom(int fd)
{
    std::string text;
    char buf[4096];
    for (off_t at = 0;;) {
        // pread from offset 0 rereads the whole file on every call, whatever the descriptor's
        // position, which the O_APPEND writes keep at the end.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            return text;
        text.append(buf, size_t(n));
        at += n;
    }
}

void note(int fd, const std::string& line)
{
    const std::string l = "[full disk] " + line + "\n";
    // The result is tested only so that it is used; a lost note is not an error.
    if (::write(fd, l.data(), l.size()) < 0) { }
}

} // namespace

// With outFd, both output streams go to it; otherwise they are inherited. Returns -1 when the
// spawn fails, on a signal end, or on a timeout, after which the program is killed and reaped.
int runProgram(const std::string& name, const std::vector<std::string>& args, int outFd, int timeoutMs,
    const std::vector<std::string>& environment)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    }
    const pid_t pid = spawnProgram(name, args, &actions, environment);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return -1;
    int status = 0;
    if (!waitUntil([&] { return !stillRunning(pid, &status); }, timeoutMs)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program without arguments under the library that refuses Unix sockets and .lock files.
// Its output is captured in a file under the device root, which stays there. *output then holds
// that capture, or why the file could not be made.
int runWithoutLockOrName(const std::string& name, int timeoutMs, std::string* output)
{
    output->clear();
    const std::string outFile = ce::deviceRoot() + "/" + name + "-without-lock-or-name.out";
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        *output = outFile + " cannot be made: " + std::strerror(errno);
        return -1;
    }
    // The sanitizers' runtime then comes after the preloaded library, which
    // it would otherwise refuse.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // These entries override the inherited ones in spawnProgram. Existing ASAN_OPTIONS are kept,
    // with the link-order option appended after a colon, e.g.
    // "detect_leaks=0:verify_asan_link_order=0".
    const int code = runProgram(name, {}, out, timeoutMs,
        { "LD_PRELOAD=" + binFolder() + "/libkivo_test_no_instance_look.so",
            "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0" });
    ::close(out);
    std::ifstream in(outFile);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return code;
}

bool windowAnswers(const std::vector<std::string>& target, int timeoutMs)
{
    std::vector<std::string> args { "send" };
    args.insert(args.end(), target.begin(), target.end());
    args.push_back("0");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Repeats wmsg with the target words and a final 0 every 100 ms, output discarded, until one
    // run exits 0 or timeoutMs passes; each run is limited to 20 seconds.
    const bool answered = waitUntil([&] { return runProgram("wmsg", args, devNull, 20000) == 0; }, timeoutMs, 100);
    ::close(devNull);
    return answered;
}

// Codes: 1 for no output file, 2 when the program cannot start, 3 when the start text never
// appears within 180 seconds, 4 when the program ends on its own, 5 when the fill file cannot be
// removed, 6 when no window answers, 7 when afterRoom reports a problem; otherwise whatever
// runConfined returns.
int runOnAFullDisk(const std::string& name, const std::string& started, const std::vector<std::string>& target,
    std::string* report, const AfterRoomCheck& afterRoom)
{
    const std::string root = ce::deviceRoot();
    // Its output stays reachable through the descriptor once the full disk
    // covers the root, and this process reads it afterwards.
    const std::string outPath = root + "/full-disk-output.txt";
    // O_APPEND lets the program's output and this process's notes share one descriptor without
    // overwriting each other.
    const int out = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        *report = "cannot open " + outPath;
        return 1;
    }
    // Entries of processes that ended are dropped by any look at the
    // windows: done now, so that none frees a block on the full disk.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    runProgram("wmsg", { "list" }, devNull, 20000);
    ::close(devNull);
    const int code = runConfined(root, Confinement::FullDisk, [&] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        const pid_t pid = spawnProgram(name, {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pid < 0) {
            note(out, "cannot start " + name);
            return 2;
        }
        int status = 0;
        int result = 0;
        // Only a start that hangs takes this long: beside busy cores a
        // sanitized program may take over a minute to get there.
        if (!waitUntil([&] { return readFrom(out).find(started) != std::string::npos || !stillRunning(pid, &status); },
                180000)) {
            note(out, "never said \"" + started + "\"");
            result = 3;
        } else if (!stillRunning(pid, &status)) {
            note(out, describeEnd(status));
            return 4;
        }
        // The user deletes a track: the program is found and answers.
        if (result == 0 && ::unlink((root + "/" + kFillFile).c_str()) != 0) {
            note(out, "cannot make room");
            result = 5;
        }
        if (result == 0 && !windowAnswers(target, 30000)) {
            note(out, "its window does not answer once there is room");
            result = 6;
        }
        if (result == 0 && afterRoom) {
            // afterRoom gets a reader of the output so far and returns an empty string when all is
            // well, otherwise the text to note.
            const std::string wrong = afterRoom([&] { return readFrom(out); });
            if (!wrong.empty()) {
                note(out, wrong);
                result = 7;
            }
        }
        // A program that ended during the checks overrides their result with 4.
        if (!stillRunning(pid, &status)) {
            note(out, describeEnd(status));
            return 4;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return result;
    });
    *report = readFrom(out);
    ::close(out);
    ::unlink(outPath.c_str());
    return code;
}

namespace {

// In a confined process: a new, small file system over the root holding only
// `files`, then filled until neither a block nor a new name is left. The
// names of the fillers, for making room; empty when it cannot be made.
std::vector<std::string> fillNewDisk(const std::string& root, const std::vector<std::pair<std::string, std::string>>& files)
{
    // 4 MiB of space and 64 inodes keep the filling short; mode 0700 limits the new root to its
    // owner.
    if (::mount("kivo-full", root.c_str(), "tmpfs", 0, "size=4m,nr_inodes=64,mode=0700") != 0)
        return {};
    for (const auto& [path, content] : files) {
        // Each parent directory of a nested path is made in turn, e.g. a and then a/b for "a/b/c";
        // mkdir's result is ignored, so a directory that already exists does not stop it.
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            ::mkdir((root + "/" + path.substr(0, slash)).c_str(), 0700);
        const int fd = ::open((root + "/" + path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size());
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return {};
    }
    std::vector<std::string> fillers;
    const std::string blocks = root + "/" + kFillFile;
    const int fd = ::open(blocks.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    fillers.push_back(blocks);
    static char block[64 * 1024];
    // Writes 64 KiB chunks until one fails, then single bytes until not even one fits.
    while (::write(fd, block, sizeof block) > 0) { }
    while (::write(fd, block, 1) > 0) { }
    ::close(fd);
    // Empty files then take the remaining inodes until one cannot be made. Only ENOSPC counts as
    // full; any other error means the disk was not made.
    for (int i = 0;; ++i) {
        const std::string name = root + "/" + kFillFile + "-" + std::to_string(i);
        const int made = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made < 0)
            return errno == ENOSPC ? fillers : std::vector<std::string> {};
        ::close(made);
        fillers.push_back(name);
    }
}

} // namespace

// Codes: 1 for no output file, kCannotConfine when the small disk cannot be made, 2 when a copy
// cannot start, 3 when neither copy ends within 90 seconds, 4 when the copy that ended failed, 5
// when no window answers after room is made, 6 when the remaining copy has ended; otherwise
// whatever runConfined returns.
int twoStartsOnAFullNewDisk(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
    const std::vector<std::string>& target, std::string* report)
{
    const std::string root = ce::deviceRoot();
    // The output file stays reachable through the descriptor once the new
    // disk covers the root.
    const std::string outPath = root + "/two-starts-output.txt";
    const int out = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) {
        *report = "cannot open " + outPath;
        return 1;
    }
    const int code = runConfined(root, Confinement::OwnMounts, [&] {
        const std::vector<std::string> fillers = fillNewDisk(root, files);
        if (fillers.empty())
            return kCannotConfine;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
        // Both copies start at once on the full disk. The checks below pass only when one of them
        // ends with code 0 and the other keeps running.
        pid_t copies[2];
        for (pid_t& pid : copies)
            pid = spawnProgram(name, {}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        if (copies[0] < 0 || copies[1] < 0) {
            note(out, "cannot start " + name);
            return 2;
        }
        int status = 0;
        int ended = -1;
        int result = 0;
        // Stops at the first copy found to have ended; status then holds that copy's status, and
        // waitpid has already reaped it.
        waitUntil([&] {
            for (int i = 0; i < 2 && ended < 0; ++i)
                if (!stillRunning(copies[i], &status))
                    ended = i;
            return ended >= 0;
        }, 90000);
        if (ended < 0) {
            note(out, "both copies still run");
            result = 3;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            note(out, "the copy that ended " + describeEnd(status));
            result = 4;
        }
        const pid_t other = ended < 0 ? -1 : copies[1 - ended];
        // Every filler is removed, whatever the result so far, so the copy left running finds
        // room.
        for (const std::string& filler : fillers)
            ::unlink(filler.c_str());
        if (result == 0 && !windowAnswers(target, 30000)) {
            note(out, "the copy left running has no window that answers once there is room");
            result = 5;
        }
        if (result == 0 && !stillRunning(other, &status)) {
            note(out, "the other copy " + describeEnd(status));
            return 6;
        }
        for (int i = 0; i < 2; ++i)
            if (i != ended) { // the one that ended is reaped already
                ::kill(copies[i], SIGKILL);
                ::waitpid(copies[i], nullptr, 0);
            }
        ::umount2(root.c_str(), MNT_DETACH);
        return result;
    });
    *report = readFrom(out);
    ::close(out);
    ::unlink(outPath.c_str());
    return code;
}

} // namespace kivo::test
