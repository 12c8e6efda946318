#include "platform/paths.h"

#include "platform/text.h"
#include "platform/types.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace ce {

namespace {

std::mutex g_mutex;
std::string g_root;
std::string g_programDir = "\\SystemDrive";
std::map<std::string, std::optional<uint64_t>> g_freeOverrides; // key: lower-case drive

std::string lower(const std::string& s)
{
    return detail::asciiLower(s);
}

std::vector<std::string> splitComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// The drives of the device; any other first component of a name without a
// leading separator ("OneDrive\x") is a folder of the program directory.
bool isDriveName(const std::string& component)
{
    std::string l = lower(component);
    return l == "systemdrive" || l == "datadrive";
}

// The account's home folder: HOME, else the account database. Never a
// folder shared by all accounts, where another account could prepare the
// device's files and names first.
std::string accountHome()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return found->pw_dir;
    // No home at all: a folder of this account alone in the temporary folder.
    std::string own = "/tmp/kivo-device-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    struct stat st {};
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()
        || (st.st_mode & 077) != 0)
        std::fprintf(stderr, "device root: %s is not a private folder of this account\n", own.c_str());
    return own;
}

std::string rootLocked()
{
    if (g_root.empty()) {
        const char* env = std::getenv("KIVO_DEVICE_ROOT");
        if (env && *env) {
            g_root = env;
        } else {
            g_root = accountHome() + "/.kivo-device";
        }
        std::error_code ec;
        g_root = std::filesystem::absolute(g_root, ec).lexically_normal().string();
        while (g_root.size() > 1 && g_root.back() == '/')
            g_root.pop_back();
        // A root made here is private to this account: it holds saved
        // passwords and every name the platform locks. One that stands
        // already (named by the user, say) keeps its mode.
        if (::mkdir(g_root.c_str(), 0700) != 0 && errno == ENOENT) {
            std::filesystem::create_directories(std::filesystem::path(g_root).parent_path(), ec);
            ::mkdir(g_root.c_str(), 0700);
        }
    }
    return g_root;
}

// The folder index's lock, and the forks this process came out of (asking
// for the process id would cost a call into the kernel at every lookup).
std::mutex g_indexMutex;
std::atomic<unsigned> g_forks { 0 };

// A process forked while another thread holds one of the locks of this file
// would find it held for ever: a fork waits until both are free, and the
// child starts with them free and makes an index of its own.
void lockForFork()
{
    g_mutex.lock();
    g_indexMutex.lock();
}

void unlockAfterFork()
{
    g_indexMutex.unlock();
    g_mutex.unlock();
}

void unlockInChild()
{
    g_forks.fetch_add(1, std::memory_order_relaxed);
    unlockAfterFork();
}

[[maybe_unused]] const int g_forkHandlers = ::pthread_atfork(lockForFork, unlockAfterFork, unlockInChild);

// The entries of the folders names were looked up in, by folded (lower-case)
// spelling, so that a name that does not exist yet costs no read of its
// whole folder. Each indexed folder is watched (inotify), and the events
// that came in are applied before every lookup: the kernel queues them as
// the change is made, so the index is never behind what a lookup could
// have seen on disk. A folder moved, removed, or replaced under its path,
// a lost event, or a process forked off with the watches of its parent
// make the index start again from a read of the folder.
//
// A folder found standing at its path inside an indexed parent stays there
// for as long as the parent stays indexed, its watch tells of no change to
// the folder's name (such a change forgets the folder and every folder
// indexed below it) and nothing is mounted or unmounted (the mount table's
// change notice; a file system mounted over an indexed folder, such as a
// card, tells its watch nothing), so a walk down from the device root
// checks the identity of the root alone. A folder reached through a
// symbolic link, or on its own, is checked (stat) at every use, and so is
// every folder where the mount table cannot be watched.
class FolderIndex {
public:
    // Whether dir holds an entry that folds to folded (its spelling in
    // *found); nullopt when the folder cannot be indexed.
    std::optional<bool> find(const std::string& dir, const std::string& folded, std::string* found)
    {
        std::lock_guard<std::mutex> lock(g_indexMutex);
        if (!ready())
            return std::nullopt;
        applyEvents();
        Folder* folder = folderAt(dir, false);
        if (!folder)
            return std::nullopt;
        auto hit = folder->names.find(folded);
        if (hit == folder->names.end() || hit->second.empty())
            return false;
        *found = *hit->second.begin();
        return true;
    }

    // Resolves components from parts[*next] on inside *out (an existing
    // folder), as matchEntry would one at a time: each appended to *out in
    // the spelling found, the given spelling first. Stops at a folder that
    // cannot be indexed (or, with stopAtMissing, at a component that does
    // not exist), *next then naming the first component left; stops after
    // a component that does not exist with *exists false.
    void walk(std::string* out, const std::vector<std::string>& parts, size_t* next, bool stopAtMissing, bool* exists)
    {
        std::lock_guard<std::mutex> lock(g_indexMutex);
        if (*next >= parts.size() || !ready())
            return;
        applyEvents();
        Folder* folder = folderAt(*out, false);
        while (folder && *next < parts.size()) {
            const std::string& component = parts[*next];
            m_folded.assign(component);
            for (char& c : m_folded)
                c = detail::asciiLower(c);
            auto hit = folder->names.find(m_folded);
            if (hit == folder->names.end() || hit->second.empty()) {
                if (stopAtMissing)
                    return;
                *exists = false;
                *out += '/';
                *out += component;
                ++*next;
                return;
            }
            *out += '/';
            *out += hit->second.count(component) ? component : *hit->second.begin();
            if (++*next < parts.size())
                folder = folderAt(*out, true);
        }
    }

private:
    static constexpr size_t kMaxFolders = 64;
    static constexpr uint32_t kEvents
        = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    struct Folder {
        int watch = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t lastUse = 0;
        // Known to stand at its path while it is kept (see above); else
        // checked at every use.
        bool trusted = false;
        // Folded spelling -> the entries that fold to it.
        std::unordered_map<std::string, std::set<std::string>> names;
    };
    using Folders = std::unordered_map<std::string, Folder>;

    bool ready()
    {
        const unsigned forks = g_forks.load(std::memory_order_relaxed);
        if (m_fd >= 0 && m_forks == forks)
            return true;
        // A forked child shares its parent's queue of events and its notice
        // of mount changes: it keeps none of them (reading them would take
        // them from the parent) and starts its own.
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_mounts >= 0)
            ::close(m_mounts);
        m_folders.clear();
        m_byWatch.clear();
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Polled, it tells of every mount and unmount in this process's
        // mount namespace since it was last polled.
        m_mounts = m_fd >= 0 ? ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC) : -1;
        m_forks = forks;
        return m_fd >= 0;
    }

    // The index of the folder at dir, made when missing; null when dir is
    // no folder that can be indexed. Checked against the folder at dir,
    // unless descending from its parent, indexed and just found standing at
    // its own path (checked, or trusted on the way down from a checked
    // folder): its watch tells of any change to dir's name, so dir is then
    // trusted from there on.
    Folder* folderAt(const std::string& dir, bool descending)
    {
        auto it = m_folders.find(dir);
        if (descending && it != m_folders.end() && it->second.trusted && m_mounts >= 0) {
            it->second.lastUse = ++m_uses;
            return &it->second;
        }
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        if (it != m_folders.end() && (it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
            forget(dir); // another folder now stands at this path
            it = m_folders.end();
        }
        if (it == m_folders.end()) {
            it = index(dir, st);
            if (it == m_folders.end())
                return nullptr;
        }
        if (descending && !it->second.trusted) {
            // No link to a folder elsewhere, and the parent still indexed.
            struct stat own;
            const size_t slash = dir.rfind('/');
            it->second.trusted = slash != std::string::npos && slash > 0
                && m_folders.count(dir.substr(0, slash)) && ::lstat(dir.c_str(), &own) == 0
                && S_ISDIR(own.st_mode);
        }
        it->second.lastUse = ++m_uses;
        return &it->second;
    }

    // Whether path is dir or lies below it.
    static bool within(const std::string& path, const std::string& dir)
    {
        return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
    }

    // Forgets the index of dir and of every folder indexed below it.
    void forget(const std::string& dir)
    {
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            if (within(it->first, dir)) {
                ::inotify_rm_watch(m_fd, it->second.watch);
                m_byWatch.erase(it->second.watch);
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void forgetAll()
    {
        for (auto& [path, folder] : m_folders)
            ::inotify_rm_watch(m_fd, folder.watch);
        m_folders.clear();
        m_byWatch.clear();
    }

    // Watched first, then read: a change in between shows in both, and
    // applying it twice changes nothing.
    Folders::iterator index(const std::string& dir, const struct stat& st)
    {
        if (m_folders.size() >= kMaxFolders) {
            // The least used folder goes, never one above dir.
            auto oldest = m_folders.end();
            for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
                if (!within(dir, it->first) && (oldest == m_folders.end() || it->second.lastUse < oldest->second.lastUse))
                    oldest = it;
            if (oldest != m_folders.end())
                forget(std::string(oldest->first));
        }
        int watch = ::inotify_add_watch(m_fd, dir.c_str(), kEvents);
        if (watch < 0)
            return m_folders.end();
        auto same = m_byWatch.find(watch);
        if (same != m_byWatch.end()) {
            // The same folder under another path: one index, under one path.
            std::string other = same->second;
            forget(other);
            watch = ::inotify_add_watch(m_fd, dir.c_str(), kEvents);
            if (watch < 0)
                return m_folders.end();
        }
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            ::inotify_rm_watch(m_fd, watch);
            return m_folders.end();
        }
        Folder folder;
        folder.watch = watch;
        folder.dev = st.st_dev;
        folder.ino = st.st_ino;
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(d);
            if (!e)
                break;
            std::string name = e->d_name;
            if (name != "." && name != "..")
                folder.names[lower(name)].insert(std::move(name));
        }
        const int listed = errno;
        ::closedir(d);
        if (listed != 0) {
            // Part of a listing would tell names there as absent.
            ::inotify_rm_watch(m_fd, watch);
            return m_folders.end();
        }
        m_byWatch[watch] = dir;
        return m_folders.emplace(dir, std::move(folder)).first;
    }

    // Applies the changes told since the last lookup; a single call into the
    // kernel when there are none.
    void applyEvents()
    {
        pollfd told[2] = { { m_fd, POLLIN, 0 }, { m_mounts, POLLPRI, 0 } }; // a negative descriptor is left out
        while (::poll(told, 2, 0) < 0) {
            if (errno != EINTR) {
                forgetAll(); // nothing known of what changed
                return;
            }
        }
        if (told[1].revents & (POLLPRI | POLLERR)) {
            // Something was mounted or unmounted: a folder may now stand
            // where an indexed one stood, telling its watch nothing. Every
            // folder is checked again at its next use, and forgotten if
            // another stands at its path.
            for (auto& [path, folder] : m_folders)
                folder.trusted = false;
        }
        if (told[0].revents & POLLIN)
            readEvents();
    }

    void readEvents()
    {
        alignas(inotify_event) char buf[16384];
        for (;;) {
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                if (e->mask & IN_Q_OVERFLOW) {
                    forgetAll(); // events were lost
                    continue;
                }
                auto w = m_byWatch.find(e->wd);
                if (w == m_byWatch.end())
                    continue;
                const std::string dir = w->second;
                auto f = m_folders.find(dir);
                if (f == m_folders.end())
                    continue;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    if (e->mask & IN_IGNORED) { // the watch is gone already
                        m_byWatch.erase(w);
                        m_folders.erase(f);
                    }
                    forget(dir);
                    continue;
                }
                if (e->len == 0)
                    continue;
                std::string name(e->name); // NUL-padded
                if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                    f->second.names[lower(name)].insert(name);
                } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    auto it = f->second.names.find(lower(name));
                    if (it != f->second.names.end()) {
                        it->second.erase(name);
                        if (it->second.empty())
                            f->second.names.erase(it);
                    }
                }
                // Whatever stood at that name is gone or replaced.
                forget(dir + "/" + name);
            }
        }
    }

    int m_fd = -1;
    int m_mounts = -1; // /proc/self/mountinfo
    unsigned m_forks = 0;
    Folders m_folders;
    std::unordered_map<int, std::string> m_byWatch;
    uint64_t m_uses = 0;
    std::string m_folded; // room for the folded spelling of a component
};

FolderIndex& folderIndex()
{
    static FolderIndex* index = new FolderIndex; // never destroyed: paths resolve during exit
    return *index;
}

// Finds the entry of dir named like component, exact spelling first. A
// listing of dir that failed (but for dir being absent) tells nothing of
// the spelling there: its errno in *error, and the lookup fails.
std::string matchEntry(const std::string& dir, const std::string& component, bool* exists, int* error)
{
    *error = 0;
    struct stat st;
    std::string exact = dir + "/" + component;
    if (::lstat(exact.c_str(), &st) == 0) {
        *exists = true;
        return component;
    }
    std::string found;
    if (std::optional<bool> indexed = folderIndex().find(dir, lower(component), &found)) {
        *exists = *indexed;
        return *indexed ? found : component;
    }
    *exists = false;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (errno != ENOENT)
            *error = errno;
        return component;
    }
    found = component;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            *error = errno; // 0 at the end of the folder
            break;
        }
        if (::strcasecmp(e->d_name, component.c_str()) == 0) {
            found = e->d_name;
            *exists = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// The components of a device path below the root, "." and ".." applied (the
// latter never above the root), relative paths joined to the program
// directory. A path ends at its first NUL, as the device's file calls see it.
std::vector<std::string> logicalComponents(std::string devicePath, const std::string& programDir)
{
    devicePath.resize(std::min(devicePath.size(), devicePath.find('\0')));
    std::vector<std::string> given = splitComponents(devicePath);
    bool absolute = (!devicePath.empty() && (devicePath[0] == '\\' || devicePath[0] == '/'))
        || (!given.empty() && isDriveName(given[0]));
    std::vector<std::string> parts = absolute ? std::vector<std::string> {} : splitComponents(programDir);
    for (auto& c : given)
        parts.push_back(c);

    std::vector<std::string> stack;
    for (auto& c : parts) {
        if (c == ".")
            continue;
        if (c == "..") {
            if (!stack.empty())
                stack.pop_back();
            continue;
        }
        stack.push_back(c);
    }
    return stack;
}

} // namespace

std::string deviceRoot()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return rootLocked();
}

void setDeviceRoot(const std::string& linuxPath)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_root.clear();
    }
    ::setenv("KIVO_DEVICE_ROOT", linuxPath.c_str(), 1);
}

void setProgramDirectory(const std::string& devicePath)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_programDir = devicePath;
}

std::string programDirectory()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_programDir;
}

std::string resolvePath(const std::string& devicePath, bool createParents)
{
    if (devicePath.empty() || devicePath[0] == '\0') {
        setLastError(ERROR_PATH_NOT_FOUND);
        errno = ENOENT;
        return {};
    }
    std::string root;
    std::vector<std::string> stack;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        root = rootLocked();
        stack = logicalComponents(devicePath, g_programDir);
    }

    std::string out = root;
    bool existing = true;
    size_t i = 0;
    // What the index can tell at once; the rest (and folders to create)
    // one component at a time.
    folderIndex().walk(&out, stack, &i, createParents, &existing);
    for (; i < stack.size(); ++i) {
        std::string name = stack[i];
        if (existing) {
            int error = 0;
            name = matchEntry(out, stack[i], &existing, &error);
            if (error != 0) {
                // The spelling given may not be the one there: nothing is
                // made under it, and the caller sees why.
                setLastErrorFromErrno(error);
                errno = error;
                return {};
            }
        }
        out += "/" + name;
        if (createParents && i + 1 < stack.size() && !existing) {
            ::mkdir(out.c_str(), 0777);
            existing = true;
        }
    }
    return out;
}

std::string ensureDirectory(const std::string& devicePath)
{
    std::string p = resolvePath(devicePath, true);
    if (!p.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(p, ec);
    }
    return p;
}

std::optional<uint64_t> freeSpace(const std::string& devicePath)
{
    {
        // The drive is the first component the path resolves to, for a
        // relative name that of the program directory.
        std::lock_guard<std::mutex> lock(g_mutex);
        std::vector<std::string> parts = logicalComponents(devicePath, g_programDir);
        auto it = parts.empty() ? g_freeOverrides.end() : g_freeOverrides.find(lower(parts[0]));
        if (it != g_freeOverrides.end() && it->second)
            return it->second;
    }
    std::string p = resolvePath(devicePath);
    if (p.empty())
        return std::nullopt; // the last error says why
    // Walk up to the nearest existing folder.
    std::filesystem::path fp(p);
    std::error_code ec;
    while (!fp.empty() && !std::filesystem::exists(fp, ec))
        fp = fp.parent_path();
    struct statvfs st;
    if (fp.empty() || ::statvfs(fp.c_str(), &st) != 0) {
        setLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

void setFreeSpaceOverride(const std::string& drive, std::optional<uint64_t> bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (bytes)
        g_freeOverrides[lower(drive)] = bytes;
    else
        g_freeOverrides.erase(lower(drive));
}

namespace {

std::string temporaryName(const std::string& linuxPath, int slot)
{
    return linuxPath + "." + std::to_string(slot) + ".tmp";
}

// Whether fd, locked, is still the plain file named path: not renamed
// away, removed or replaced meanwhile by whoever held it before.
bool stillNamed(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Another account's file at a name a writer would use is passed over: never
// written, waited for or removed. And a lock of a file that other accounts
// can open may be held by one of them for good, so it is never waited for;
// the names made here are open to this account alone.
bool ownedHere(const struct stat& st)
{
    return st.st_uid == ::geteuid();
}

bool ownedHere(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && ownedHere(st);
}

bool privateHere(const struct stat& st)
{
    return ownedHere(st) && (st.st_mode & 077) == 0;
}

// Whether anything at all stands at path (a link is not followed).
bool standsAt(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Opens path for reading, never following a link nor waiting on a pipe,
// and tries a lock of the given kind without waiting. The descriptor, or -1;
// *locked false when another holds the lock.
int openAndTryLock(const std::string& path, int kind, bool* locked)
{
    *locked = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        *locked = ::flock(fd, kind | LOCK_NB) == 0;
    return fd;
}

// A writer holds a lock on its temporary file from just after taking it
// until it is renamed or removed, and a maker keeps its file locked; the
// lock goes with the process's end, however it ends. So a file that can be
// locked is a leftover, whatever process or PID namespace made it. Removed
// under an exclusive lock, and only while the name still leads to the file
// locked: a writer that renamed it meanwhile has put it in place, and a
// name made again is another writer's.
bool removeIfUnheld(const std::string& path)
{
    bool locked = false;
    const int fd = openAndTryLock(path, LOCK_EX, &locked);
    const bool removed = locked && ownedHere(fd) && stillNamed(fd, path) && ::unlink(path.c_str()) == 0;
    if (fd >= 0)
        ::close(fd);
    return removed;
}

enum class Slot { Taken, Held, Moved, Other };

// How often a name is tried again when its open failed and nothing stands
// there any more: whatever refused the open (another account's file, say)
// went away meanwhile. Each try loses only to a name that comes and goes
// again in the moment between the open and the look.
constexpr int kNameRetries = 16;

// Takes the temporary name of one slot: made, or a killed writer's left
// there taken over, locked and emptied. The descriptor in *fd when Taken;
// Held when a live writer holds it; Moved when whoever held it renamed or
// removed it meanwhile; Other when something else, or another account's
// file, stands at that name; else -errno. With wait, a name that no other
// account can hold is waited for.
int takeSlot(const std::string& temp, bool wait, int* fd)
{
    // Not O_TRUNC: the file may be a live writer's until its lock is taken.
    for (int attempt = 0;; ++attempt) {
        *fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (*fd >= 0)
            break;
        const int error = errno;
        // Whatever the error, a name that is not a plain file of this
        // account's is passed over: another account's file may refuse the
        // open in many ways (its mode, a lease it holds, its program running
        // from it), as may a folder, a link or a pipe; the further names
        // and the write's own name take over.
        struct stat st {};
        if (::lstat(temp.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !ownedHere(st)))
            return int(Slot::Other);
        // Nothing there, or a file of this account's: what refused the open
        // may have gone meanwhile, and the name is tried again.
        if (attempt + 1 >= kNameRetries)
            return -error;
    }
    // A file that has another name too is never written into: that name may
    // be a link another account made to some other file of this one's
    // (where the kernel lets an account link files it does not own), and
    // the write would fill that file with these bytes.
    struct stat st {};
    if (::fstat(*fd, &st) != 0 || !ownedHere(st) || st.st_nlink > 1) {
        ::close(*fd);
        return int(Slot::Other);
    }
    int locked;
    do
        locked = ::flock(*fd, LOCK_EX | (wait && privateHere(st) ? 0 : LOCK_NB));
    while (locked != 0 && errno == EINTR);
    const int error = errno;
    if (locked != 0) {
        ::close(*fd);
        return error == EWOULDBLOCK ? int(Slot::Held) : -error;
    }
    // Renamed or removed by the writer or cleaner that held it before: the
    // slot is tried again.
    if (!stillNamed(*fd, temp)) {
        ::close(*fd);
        return int(Slot::Moved);
    }
    if (::ftruncate(*fd, 0) != 0) {
        const int truncError = errno;
        ::unlink(temp.c_str());
        ::close(*fd);
        return -truncError;
    }
    return int(Slot::Taken);
}

// The name writers of the file hold, with a shared lock, while they use the
// further names (from 1): while it stands, the next write looks for what
// killed writers left under those; it goes with the last of them. Also
// the one fixed temporary name of earlier versions.
std::string sharedName(const std::string& linuxPath)
{
    return linuxPath + ".tmp";
}

// Whether the further names may be used: the shared name made if missing
// and held with a shared lock (*sharedFd, else -1), or standing where no
// writer of this account takes it away while it is used (anything this
// account cannot use there: another account's file, a folder, a link, or
// a file held exclusively by one that is never waited for), its presence
// then telling the next write to look at those names. False only when
// nothing stands there and nothing can be made.
bool holdShared(const std::string& linuxPath, int* sharedFd)
{
    *sharedFd = -1;
    const std::string shared = sharedName(linuxPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(shared.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            return standsAt(shared);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedHere(st)) {
            ::close(fd);
            return true;
        }
        int locked;
        do
            locked = ::flock(fd, LOCK_SH | (privateHere(st) ? 0 : LOCK_NB));
        while (locked != 0 && errno == EINTR);
        const bool heldByOthers = locked != 0 && errno == EWOULDBLOCK;
        if (locked == 0 && stillNamed(fd, shared)) {
            *sharedFd = fd;
            return true;
        }
        ::close(fd);
        if (heldByOthers)
            return true;
        // Removed by the last writer that used it: made again.
    }
    return false;
}

// Removes what killed writers left under the further names, and the shared
// name (open at sharedFd, or -1 when it cannot be opened) when no writer
// uses them: its lock taken exclusively, no writer can take one until it
// is gone.
int removeFurther(const std::string& linuxPath, int sharedFd)
{
    const bool alone = sharedFd >= 0 && ::flock(sharedFd, LOCK_EX | LOCK_NB) == 0;
    int removed = 0;
    for (int slot = 1; slot < kTemporarySlots; ++slot)
        removed += removeIfUnheld(temporaryName(linuxPath, slot));
    const std::string shared = sharedName(linuxPath);
    if (alone && ownedHere(sharedFd) && stillNamed(sharedFd, shared) && ::unlink(shared.c_str()) == 0)
        ++removed;
    return removed;
}

// The names of a write's own beside the file: "<path>.XXXXXX.tmp", six
// letters or digits that no one can guess (mkostemps).
constexpr size_t kOwnNameLetters = 6;

bool isOwnName(const std::string& entry, const std::string& base)
{
    const size_t size = base.size() + 1 + kOwnNameLetters + 4;
    if (entry.size() != size || entry.compare(0, base.size(), base) != 0 || entry[base.size()] != '.'
        || entry.compare(size - 4, 4, ".tmp") != 0)
        return false;
    for (size_t i = base.size() + 1; i < size - 4; ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes what killed writers left under names of their own: as under the
// fixed names, only this account's plain files that no live writer holds.
// Unlike those, these names must be looked for in the folder: done only
// where a write takes a name of its own (the fixed names are then held by
// what is never waited for), where a drive is full, and by
// removeStaleTemporaries, so that a write of a file whose fixed names can
// be used still costs the same whatever else the folder holds. The number
// removed.
int removeOwnNames(const std::string& linuxPath)
{
    const size_t slash = linuxPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : linuxPath.substr(0, slash);
    const std::string base = slash == std::string::npos ? linuxPath : linuxPath.substr(slash + 1);
    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return 0;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(folder))
        if (isOwnName(entry->d_name, base))
            found.push_back(entry->d_name);
    ::closedir(folder);
    int removed = 0;
    for (const std::string& name : found)
        removed += removeIfUnheld(dir + "/" + name);
    return removed;
}

// A name of this write's own beside the file, for when no fixed one can be
// used: made anew, so no one else can have it open, and open to this
// account alone; locked as every writer's temporary file is. What killed
// writers left under such names goes first (removeOwnNames): however often
// writers are killed while the fixed names cannot be used, their leftovers
// do not pile up. A cleaner may take a name made here before its lock is
// (it is this account's and unheld for that moment): the lock taken, a
// name that no longer leads to the file is made again.
int openOwnName(const std::string& linuxPath, std::string* temp)
{
    removeOwnNames(linuxPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = linuxPath + ".XXXXXX.tmp";
        const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
        if (fd < 0)
            return -errno;
        // Waited for: only a cleaner of this account's can hold it, briefly.
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked == 0 && stillNamed(fd, name)) {
            *temp = name;
            return fd;
        }
        const int error = errno;
        ::close(fd);
        if (locked != 0)
            return -error;
    }
    return -EAGAIN;
}

// The first name no live writer holds, locked; the descriptor, or -errno.
// A writer alone takes the first; one at the same time as others a further
// one, holding the shared name (*sharedFd) until its write ends. Another
// account's file at a name is passed over. When every name is held (more
// writers at once than names), the first that no other account can hold
// is waited for. When none can be used (each another account's, or held
// by what is never waited for), the write takes a name of its own: no
// other account can refuse it.
int openTemporary(const std::string& linuxPath, std::string* temp, int* sharedFd)
{
    *sharedFd = -1;
    *temp = temporaryName(linuxPath, 0);
    int fd = -1;
    const int first = takeSlot(*temp, false, &fd);
    if (first == int(Slot::Taken) || first < 0)
        return first == int(Slot::Taken) ? fd : first;
    bool further = false;
    for (int round = 0; round < 100; ++round) {
        if (!further)
            further = holdShared(linuxPath, sharedFd);
        const int names = further ? kTemporarySlots : 1;
        for (int slot = 1; slot < names; ++slot) {
            *temp = temporaryName(linuxPath, slot);
            const int result = takeSlot(*temp, false, &fd);
            if (result == int(Slot::Taken) || result < 0)
                return result == int(Slot::Taken) ? fd : result;
        }
        bool moved = false;
        for (int slot = 0; slot < names && !moved; ++slot) {
            *temp = temporaryName(linuxPath, slot);
            const int result = takeSlot(*temp, true, &fd);
            if (result == int(Slot::Taken) || result < 0)
                return result == int(Slot::Taken) ? fd : result;
            moved = result == int(Slot::Moved); // freed meanwhile: every name is tried again
        }
        if (!moved)
            break;
    }
    return openOwnName(linuxPath, temp);
}

// What killed writers left under the fixed names (see
// removeStaleTemporaries): those names tried alone, the folder not listed.
int removeStaleFixedNames(const std::string& linuxPath)
{
    int removed = removeIfUnheld(temporaryName(linuxPath, 0));
    const std::string name = sharedName(linuxPath);
    const int shared = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (shared >= 0) {
        removed += removeFurther(linuxPath, shared);
        ::close(shared);
    } else if (errno != ENOENT && standsAt(name)) {
        removed += removeFurther(linuxPath, -1); // cannot be opened (another account's, a link): it stands for good
    }
    return removed;
}

// One whole write through a temporary name: 0, or the errno of the step
// that failed (the temporary file then gone).
int writeThroughTemporary(const std::string& linuxPath, const void* data, size_t size, int* keepLocked, bool flushToDisk)
{
    std::string temp;
    int shared = -1;
    const int fd = openTemporary(linuxPath, &temp, &shared);
    int error = fd < 0 ? -fd : 0;
    const char* at = static_cast<const char*>(data);
    for (size_t left = size; left > 0 && !error;) {
        const ssize_t n = ::write(fd, at, left);
        if (n > 0) {
            at += n;
            left -= size_t(n);
        } else if (n == 0) {
            error = ENOSPC; // nothing more fits
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (!error && flushToDisk && ::fsync(fd) != 0)
        error = errno;
    // Renamed (or removed) while its lock is held: until then a cleaner
    // must see it as a live writer's.
    if (!error && ::rename(temp.c_str(), linuxPath.c_str()) != 0)
        error = errno;
    if (error && fd >= 0)
        ::unlink(temp.c_str());
    if (!error && keepLocked)
        *keepLocked = fd;
    else if (fd >= 0)
        ::close(fd); // written already: a failure closing it would not undo the rename
    if (shared >= 0) {
        removeFurther(linuxPath, shared);
        ::close(shared);
    }
    return error;
}

} // namespace

int replaceFileWhole(const std::string& linuxPath, const void* data, size_t size, int* keepLocked, bool flushToDisk)
{
    if (keepLocked)
        *keepLocked = -1;
    // No name (a path that could not be resolved): its temporary names
    // would be ".0.tmp" and the like in the working directory.
    if (linuxPath.empty())
        return ENOENT;
    // What killed writers of this file left under its fixed names goes
    // first: it may be what keeps the drive full.
    removeStaleFixedNames(linuxPath);
    int error = writeThroughTemporary(linuxPath, data, size, keepLocked, flushToDisk);
    // A full drive may be full of what killed writers left under names of
    // their own (taken while the fixed names could not be used, perhaps
    // long ago): those are looked for, and the write is tried once more
    // where any went.
    if ((error == ENOSPC || error == EDQUOT) && removeOwnNames(linuxPath) > 0)
        error = writeThroughTemporary(linuxPath, data, size, keepLocked, flushToDisk);
    return error;
}

int removeStaleTemporaries(const std::string& linuxPath)
{
    if (linuxPath.empty())
        return 0; // not the working directory's ".0.tmp", ".tmp"...
    return removeStaleFixedNames(linuxPath) + removeOwnNames(linuxPath);
}

int openIfHeld(const std::string& linuxPath)
{
    // Shared, so that two readers at once both see that no process holds
    // it; removed only under an exclusive lock.
    bool unheld = false;
    const int fd = openAndTryLock(linuxPath, LOCK_SH, &unheld);
    if (fd < 0 || !unheld)
        return fd;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, linuxPath))
        ::unlink(linuxPath.c_str());
    ::close(fd);
    return -1;
}

bool openToThisAccountOnly(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && privateHere(st);
}

void setLastErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        setLastError(ERROR_SUCCESS);
        break;
    case ENOSPC:
    case EDQUOT:
        setLastError(ERROR_DISK_FULL);
        break;
    case EEXIST:
        setLastError(ERROR_FILE_EXISTS);
        break;
    case ENOENT:
        setLastError(ERROR_FILE_NOT_FOUND);
        break;
    case ENOTDIR:
        setLastError(ERROR_PATH_NOT_FOUND);
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        setLastError(ERROR_ACCESS_DENIED);
        break;
    case ENAMETOOLONG:
        setLastError(ERROR_FILENAME_EXCED_RANGE);
        break;
    default:
        setLastError(ERROR_GEN_FAILURE);
        break;
    }
}

std::string runDirectory()
{
    std::string dir = deviceRoot() + "/run";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

} // namespace ce
