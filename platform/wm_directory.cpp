// The window directory: one file per process in <run>/wm, named
// "<pid>-<start time>", listing that process's windows. A process replaces
// its file atomically (write + rename) whenever its windows change and
// removes it at exit; a file whose process is gone (or whose pid now belongs
// to another process) is removed by whoever reads it.
#include "platform/debug.h"
#include "platform/paths.h"
#include "platform/wm_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace ce::wm {

namespace {

constexpr const char* kHeader = "kivo-wm 1";
constexpr size_t kMaxDirectoryFile = 1 << 20;

std::string directoryPath()
{
    std::string dir = runDirectory() + "/wm";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// Failures tests have a look give (see setLookFailureForTests), one per
// kind of look: the pid in the high half, errno in the low.
std::atomic<uint64_t> g_lookFailureForTests[3] { { 0 }, { 0 }, { 0 } };

// Whether a look of the kind at process pid is to fail for a test, and how.
bool failsForTests(LookForTests look, uint32_t pid, int* error)
{
    const uint64_t failure = g_lookFailureForTests[int(look)].load();
    if (failure == 0 || uint32_t(failure >> 32) != pid)
        return false;
    *error = int(uint32_t(failure));
    return true;
}

// Whether process pid still runs, asked of kill() when /proc did not say:
// 1 when it is one of this account's (or this process may signal it),
// 0 when there is no such process (ESRCH) or it is another account's
// (EPERM), -1 (errno set) when the answer says neither.
int signalAnswer(uint32_t pid)
{
    int failure = 0;
    int got;
    if (failsForTests(LookForTests::Signal, pid, &failure)) {
        errno = failure;
        got = -1;
    } else {
        got = ::kill(pid_t(pid), 0);
    }
    if (got == 0)
        return 1;
    return errno == ESRCH || errno == EPERM ? 0 : -1;
}

// State and start time of a process, from /proc: 1 when read, 2 when it
// runs but its state cannot be read, 0 when the process is gone, -1 when it
// cannot be told (no descriptor to read it with, say; errno says why).
// What the open of its stat file says, errno by errno:
// - ENOENT, ESRCH, EACCES, EPERM: no such process, or a look refused or
//   hidden, which tells nothing yet: hidepid=1 refuses it, and hidepid=2
//   does not show it at all, for another account's process, but just as
//   well for a live one of this account that is not dumpable (run with file
//   capabilities or set-id, or after PR_SET_DUMPABLE 0) or when this
//   process runs in a user namespace. kill(pid, 0) tells them apart: ESRCH,
//   gone; EPERM, another account's, so an entry of this account's directory
//   under it (no other account may write there: it is made 0755) was left
//   by one of this account's that ended; 0, a live process of this
//   account: 2. Without hidepid, a process /proc does not show is one
//   kill() does not find either.
// - everything else, passing (EMFILE, ENOMEM) or not foreseen (EIO):
//   cannot tell. Taking a live process for gone removes its entry, and with
//   it its windows, for good.
int processStat(uint32_t pid, char* state, unsigned long long* startTime)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    int fd;
    int failure = 0;
    if (failsForTests(LookForTests::Process, pid, &failure)) {
        fd = -1;
        errno = failure;
    } else {
        do
            fd = ::open(path, O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ESRCH || error == EACCES || error == EPERM) {
            const int runs = signalAnswer(pid);
            errno = runs < 0 ? errno : error;
            return runs == 1 ? 2 : runs;
        }
        errno = error;
        return -1;
    }
    char buf[4096];
    size_t have = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf + have, sizeof buf - 1 - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return error == ESRCH ? 0 : -1; // ESRCH: it ended after the open
        }
        if (n == 0 || (have += size_t(n)) == sizeof buf - 1)
            break;
    }
    ::close(fd);
    const std::string line(buf, have);
    size_t close = line.rfind(')');
    std::vector<std::string> fields;
    if (close != std::string::npos) {
        std::istringstream rest(line.substr(close + 1));
        std::string field;
        while (rest >> field && fields.size() < 20)
            fields.push_back(field);
    }
    if (fields.size() < 20) {
        errno = EIO; // not what the system writes there
        return -1;
    }
    *state = fields[0].empty() ? '?' : fields[0][0];
    *startTime = std::strtoull(fields[19].c_str(), nullptr, 10);
    return 1;
}

// This process's start time, which names its directory entry; false (errno
// set) while it cannot be read. Only a time that was read is kept: an entry
// under another one would be taken by every other process for that of a
// process gone.
bool ownStartTime(unsigned long long* out)
{
    static std::atomic<unsigned long long> known { 0 };
    static std::atomic<bool> read { false };
    if (!read.load()) {
        char state;
        unsigned long long start = 0;
        if (processStat(uint32_t(::getpid()), &state, &start) != 1) {
            if (errno == 0)
                errno = EIO; // never taken for gone: it is this process
            return false;
        }
        known.store(start);
        read.store(true);
    }
    *out = known.load();
    return true;
}

// 1 when the process that published an entry under (pid, startTime) still
// runs, 0 when it is gone (no such process, a zombie, or another process
// under its pid), -1 when that cannot be told (errno says why). A live
// process of this account whose state cannot be read is taken for the one
// that published: its start time cannot be compared, and removing a live
// process's entry cannot be undone.
int processAlive(uint32_t pid, unsigned long long startTime)
{
    char state;
    unsigned long long start;
    const int got = processStat(pid, &state, &start);
    if (got == 2)
        return 1;
    if (got <= 0)
        return got;
    return state != 'Z' && state != 'X' && start == startTime ? 1 : 0;
}

// Class names and titles are written as "=" followed by the text with every
// byte outside printable ASCII, "%" and "=" as %XX, so a field is one token.
std::string encode(const std::string& s)
{
    std::string r = "=";
    for (unsigned char c : s) {
        if (c > 0x20 && c < 0x7F && c != '%' && c != '=') {
            r += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            r += hex;
        }
    }
    return r;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool decode(const std::string& token, std::string* out)
{
    if (token.empty() || token[0] != '=')
        return false;
    out->clear();
    for (size_t i = 1; i < token.size(); ++i) {
        if (token[i] != '%') {
            out->push_back(token[i]);
            continue;
        }
        if (i + 2 >= token.size())
            return false;
        int hi = hexDigit(token[i + 1]), lo = hexDigit(token[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(char(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool parseUnsigned(const std::string& s, int base, unsigned long long max, unsigned long long* out)
{
    if (s.empty() || s.size() > 20)
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, base);
    if (errno != 0 || end != s.c_str() + s.size() || v > max || s[0] == '-' || s[0] == '+')
        return false;
    *out = v;
    return true;
}

// "kept=<hex>[@<hex>],...": the messages a window takes from its own process
// only, each at most kMaxKeptMessage, ascending, each with the time it was
// kept since when that is not the window's creation.
bool parseKept(const std::string& token, std::vector<KeptMessage>* out)
{
    const std::string tag = "kept=";
    if (token.compare(0, tag.size(), tag) != 0 || token.size() == tag.size())
        return false;
    std::istringstream list(token.substr(tag.size()));
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t at = item.find('@');
        unsigned long long m, since = 0;
        if (!parseUnsigned(item.substr(0, at), 16, kMaxKeptMessage, &m)
            || (at != std::string::npos && !parseUnsigned(item.substr(at + 1), 16, ~0ull, &since))
            || (!out->empty() && UINT(m) <= out->back().message))
            return false;
        out->push_back({ UINT(m), since });
    }
    return token.back() != ',';
}

} // namespace

void setLookFailureForTests(LookForTests look, uint32_t pid, int error)
{
    g_lookFailureForTests[int(look)].store(error == 0 ? 0 : uint64_t(pid) << 32 | uint32_t(error));
}

bool parseDirectoryFile(const std::string& content, uint32_t pid, unsigned long long startTime, std::vector<WindowInfo>* out,
    std::string* why)
{
    std::istringstream in(content);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        *why = "bad header";
        return false;
    }
    if (!std::getline(in, line)) {
        *why = "no process line";
        return false;
    }
    {
        std::istringstream p(line);
        std::string tag, spid, sstart, extra;
        unsigned long long vpid, vstart;
        if (!(p >> tag >> spid >> sstart) || (p >> extra) || tag != "process"
            || !parseUnsigned(spid, 10, 0xFFFFFFFFull, &vpid) || !parseUnsigned(sstart, 10, ~0ull, &vstart)
            || vpid != pid || vstart != startTime) {
            *why = "bad process line";
            return false;
        }
    }
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string tag, shwnd, stop, stid, scls, stitle, skept, extra;
        if (!(w >> tag >> shwnd >> stop >> stid >> scls >> stitle) || tag != "window") {
            *why = "bad window line";
            return false;
        }
        WindowInfo info;
        if (w >> skept && !parseKept(skept, &info.keptInProcess)) {
            *why = "bad kept messages";
            return false;
        }
        if (w >> extra) {
            *why = "bad window line";
            return false;
        }
        unsigned long long hwnd, top, tid;
        if (!parseUnsigned(shwnd, 16, ~0ull, &hwnd) || !parseUnsigned(stop, 10, 1, &top)
            || !parseUnsigned(stid, 10, 0xFFFFFFFFull, &tid) || !decode(scls, &info.className)
            || !decode(stitle, &info.title) || uint32_t(hwnd >> 32) != pid || uint32_t(hwnd) == 0) {
            *why = "bad window line";
            return false;
        }
        info.hwnd = reinterpret_cast<HWND>(uintptr_t(hwnd));
        info.topLevel = top != 0;
        info.threadId = uint32_t(tid);
        out->push_back(std::move(info));
    }
    return true;
}

namespace {

struct Published {
    std::mutex mutex;
    std::set<std::string> files; // every file this process wrote, per root
    bool failing = false; // the last write failed
};

Published& published()
{
    static Published* p = new Published;
    return *p;
}

// Files found malformed, so each is reported once rather than on every look.
struct Reported {
    std::mutex mutex;
    std::set<std::string> keys;
};

void reportMalformed(const std::string& path, const std::string& why, off_t size, time_t mtime)
{
    static Reported* reported = new Reported; // never destroyed: other threads may look during exit
    std::string key = path + "#" + std::to_string(size) + "#" + std::to_string(mtime);
    std::lock_guard<std::mutex> lock(reported->mutex);
    if (reported->keys.insert(key).second)
        debugPrintf("window messages: ignored malformed window directory entry %s (%s)", path.c_str(), why.c_str());
}

} // namespace

std::string formatDirectoryFile(uint32_t pid, unsigned long long startTime, const std::vector<WindowInfo>& windows)
{
    std::ostringstream out;
    out << kHeader << "\n"
        << "process " << pid << " " << startTime << "\n";
    for (const WindowInfo& w : windows) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(handleValue(w.hwnd)));
        out << "window " << hex << " " << (w.topLevel ? 1 : 0) << " " << w.threadId << " " << encode(w.className) << " "
            << encode(w.title);
        const char* sep = " kept=";
        for (const KeptMessage& k : w.keptInProcess) {
            out << sep << std::hex << k.message;
            if (k.since != 0)
                out << "@" << k.since;
            out << std::dec;
            sep = ",";
        }
        out << "\n";
    }
    return out.str();
}

bool keptAgainst(const std::vector<KeptMessage>& kept, UINT message, uint64_t sentAt)
{
    auto it = std::lower_bound(kept.begin(), kept.end(), message,
        [](const KeptMessage& k, UINT m) { return k.message < m; });
    return it != kept.end() && it->message == message && it->since <= sentAt;
}

bool publishWindows(const std::vector<WindowInfo>& windows)
{
    uint32_t pid = uint32_t(::getpid());
    std::string dir = directoryPath();
    auto& pub = published();
    std::lock_guard<std::mutex> lock(pub.mutex);
    unsigned long long startTime = 0;
    if (!ownStartTime(&startTime)) {
        // Nothing was published yet (the time is kept once read): with no
        // windows left there is nothing to remove, else it is tried again.
        if (windows.empty())
            return true;
        const int error = errno;
        if (!pub.failing)
            debugPrintf("window messages: cannot publish windows: own start time unknown (errno %d)", error);
        pub.failing = true;
        errno = error;
        return false;
    }
    std::string name = std::to_string(pid) + "-" + std::to_string(startTime);
    std::string path = dir + "/" + name;
    if (windows.empty()) {
        ::unlink(path.c_str());
        pub.files.erase(path);
        pub.failing = false;
        return true;
    }
    std::string tmp = dir + "/." + name + ".tmp";
    const std::string content = formatDirectoryFile(pid, startTime, windows);
    int error = 0;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
    } else {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n != ssize_t(content.size()))
            error = n < 0 ? errno : ENOSPC;
        ::close(fd);
    }
    if (error == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        // Said once however often it is tried again.
        if (!pub.failing)
            debugPrintf("window messages: cannot publish windows in %s (errno %d)", dir.c_str(), error);
        pub.failing = true;
        if (fd >= 0)
            ::unlink(tmp.c_str());
        errno = error;
        return false;
    }
    if (pub.failing)
        debugPrintf("window messages: windows published in %s again", dir.c_str());
    pub.failing = false;
    pub.files.insert(path);
    return true;
}

bool otherProcessesWindows(std::vector<WindowInfo>* result, uint32_t onlyPid)
{
    // What could not be looked at: the first such errno. Such an entry is
    // neither removed nor taken for one without windows.
    int cannotTell = 0;
    auto note = [&cannotTell](int error) {
        if (cannotTell == 0)
            cannotTell = error != 0 && error != ENOENT ? error : EIO;
    };
    std::string dir = directoryPath();
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (errno == ENOENT)
            return true; // no directory: no process published anything
        note(errno);
        errno = cannotTell;
        return false;
    }
    uint32_t self = uint32_t(::getpid());
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0)
                note(errno);
            break;
        }
        names.push_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name == "." || name == "..")
            continue;
        // "<pid>-<start>" or a writer's ".<pid>-<start>.tmp".
        bool tmp = name[0] == '.';
        std::string core = tmp ? name.substr(1) : name;
        if (tmp) {
            if (core.size() < 4 || core.compare(core.size() - 4, 4, ".tmp") != 0)
                continue;
            core.resize(core.size() - 4);
        }
        size_t dash = core.find('-');
        unsigned long long pid = 0, start = 0;
        if (dash == std::string::npos || !parseUnsigned(core.substr(0, dash), 10, 0xFFFFFFFFull, &pid)
            || !parseUnsigned(core.substr(dash + 1), 10, ~0ull, &start))
            continue; // not ours
        if (onlyPid != 0 && pid != onlyPid)
            continue;
        std::string path = dir + "/" + name;
        const int alive = processAlive(uint32_t(pid), start);
        if (alive == 0) {
            ::unlink(path.c_str());
            continue;
        }
        if (tmp || pid == self)
            continue;
        if (alive < 0) {
            // Removed only once it is known to be gone: a live process
            // republishes only when its own windows change.
            note(errno);
            continue;
        }
        // Non-blocking and not through links: whatever sits under the name
        // (a FIFO, a device), looking must never hang or read elsewhere.
        struct stat st { };
        int fd = -1;
        int failure = 0;
        if (failsForTests(LookForTests::Entry, uint32_t(pid), &failure))
            errno = failure;
        else
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (fd < 0) {
            // What the failed open says, errno by errno: ENOENT, the entry
            // was removed meanwhile, as its process ended; ELOOP (a link),
            // ENXIO (a socket), EACCES or EPERM (a file its own account may
            // not read) stand at the name for good, and no open will ever
            // read them: not an entry, reported once and passed over. Any
            // other failure, passing (EMFILE) or not (EIO from a failing
            // disk, ESTALE or ETIMEDOUT from a network drive), cannot tell:
            // taking a live process's entry for no entry would have its
            // windows taken for gone, and its registrations dropped.
            const int error = errno;
            if (error == ENOENT)
                continue;
            if (error == ELOOP) {
                reportMalformed(path, "a link", 0, 0);
            } else if (error == ENXIO || error == EACCES || error == EPERM) {
                struct stat item { };
                ::lstat(path.c_str(), &item);
                reportMalformed(path, std::string("cannot be opened: ") + std::strerror(error), item.st_size,
                    item.st_mtime);
            } else {
                note(error);
            }
            continue;
        }
        if (::fstat(fd, &st) != 0) {
            note(errno);
            ::close(fd);
            continue;
        }
        if (!S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxDirectoryFile) {
            ::close(fd);
            reportMalformed(path, "not a plain file of sane size", st.st_size, st.st_mtime);
            continue;
        }
        std::string content(size_t(st.st_size), '\0');
        ssize_t n = ::read(fd, content.data(), content.size());
        const int readError = errno;
        ::close(fd);
        if (n != ssize_t(content.size())) {
            // An entry is replaced whole by a rename: its file never
            // changes size, so a short read is a failed one.
            note(n < 0 ? readError : EIO);
            continue;
        }
        std::vector<WindowInfo> windows;
        std::string why;
        if (!parseDirectoryFile(content, uint32_t(pid), start, &windows, &why)) {
            reportMalformed(path, why, st.st_size, st.st_mtime);
            continue;
        }
        result->insert(result->end(), windows.begin(), windows.end());
    }
    errno = cannotTell;
    return cannotTell == 0;
}

void unpublishAll()
{
    auto& pub = published();
    std::lock_guard<std::mutex> lock(pub.mutex);
    for (const std::string& f : pub.files)
        ::unlink(f.c_str());
    pub.files.clear();
}

} // namespace ce::wm
