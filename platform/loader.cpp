#include "platform/loader.h"

#include "platform/debug.h"
#include "platform/paths.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace ce {

struct ModuleTag {
    void* dl;
};

namespace {

std::mutex g_mutex;
std::vector<std::string> g_searchPaths;
// Never destroyed: a library loaded for the life of the process stays known
// (and reachable) through the end of static destruction.
std::set<ModuleTag*>& g_modules = *new std::set<ModuleTag*>;

std::string exeFolder()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string p(buf, size_t(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// Whether a folder whose listing, or whose lookup on the device, failed
// with error holds nothing for this search, as the system's own dynamic
// loader passes over what it may not open: there is none there (ENOENT), a
// file stands where a folder is named (ENOTDIR), this account may not list
// or reach it (EACCES, EPERM), its path loops or is too long (ELOOP,
// ENAMETOOLONG). These last as long as the folder stays as it is. Every
// other failure, passing (EMFILE, ENOMEM) or not foreseen (EIO), cannot
// tell whether the folder holds the library.
bool holdsNothing(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
        return true;
    default:
        return false;
    }
}

// The file in folder named by the exact spelling asked of a folder this
// account may enter but not list, as the system's own loader opens a name
// there: "name.so" and "libname.so", as asked and in lower case. Empty when
// none is there, or when each look failed as holdsNothing says; a look
// that failed otherwise cannot tell, its errno in *error.
std::string openableIn(const std::string& folder, const std::string& base, int* error)
{
    std::string lowered = base;
    for (char& c : lowered)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> names { base + ".so", "lib" + base + ".so" };
    if (lowered != base) {
        names.push_back(lowered + ".so");
        names.push_back("lib" + lowered + ".so");
    }
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        // O_NONBLOCK: a FIFO under that name does not hold this look. It is
        // handed on as a listing would hand it on, and its load waits as
        // the system's own loader does on one.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        const int failure = errno;
        // ENXIO: something no open reads stands under the name (a socket),
        // as a listing would find it; loading it fails, and the search
        // goes on, as for any file found that is no library.
        if (failure == ENXIO)
            return path;
        if (!holdsNothing(failure)) {
            *error = failure;
            return {};
        }
    }
    return {};
}

// The file in folder named like wanted (".so" or "lib...so"), case aside.
// Empty when it is not there, or when the folder holds nothing for the
// search (holdsNothing). A folder this account may enter but not list is
// asked by name (openableIn). A listing or a look that failed otherwise
// cannot tell: its errno in *error, for the search to end there rather
// than load a library of the same name from a folder further on.
std::string findIn(const std::string& folder, const std::string& base, int* error)
{
    *error = 0;
    if (folder.empty())
        return {};
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        const int listError = errno;
        if (listError == EACCES || listError == EPERM)
            return openableIn(folder, base, error);
        if (!holdsNothing(listError))
            *error = listError;
        return {};
    }
    std::string a = base + ".so", b = "lib" + base + ".so", found;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0 && !holdsNothing(errno)) // 0 at the end of the folder
                *error = errno;
            break;
        }
        if (::strcasecmp(e->d_name, a.c_str()) == 0 || ::strcasecmp(e->d_name, b.c_str()) == 0) {
            found = folder + "/" + e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

void addLibrarySearchPath(const std::string& linuxFolder)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_searchPaths.push_back(linuxFolder);
}

HMODULE loadLibrary(const std::string& deviceName)
{
    std::string name = deviceName;
    std::string deviceFolder;
    auto sep = name.find_last_of("\\/");
    if (sep != std::string::npos) {
        deviceFolder = name.substr(0, sep);
        name = name.substr(sep + 1);
    }
    std::string base = name;
    if (base.size() > 4 && ::strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    else if (base.size() > 3 && ::strcasecmp(base.c_str() + base.size() - 3, ".so") == 0)
        base.resize(base.size() - 3);
    if (base.empty()) {
        setLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    // The folders in the order searched, each with the errno of its lookup
    // on the device when that failed. One whose lookup or listing cannot
    // tell (no descriptor free, say) may hold the library asked for: the
    // search ends there with its error, rather than load one of the same
    // name from a folder further on.
    struct Folder {
        std::string path;
        int lookupError;
    };
    std::vector<Folder> folders;
    for (const std::string& device : { deviceFolder, programDirectory() }) {
        if (device.empty())
            continue;
        std::string folder = resolvePath(device);
        folders.push_back({ folder, folder.empty() ? (errno != 0 ? errno : EIO) : 0 });
    }
    folders.push_back({ exeFolder(), 0 });
    if (const char* env = std::getenv("KIVO_LIBRARY_PATH")) {
        std::string s = env, cur;
        for (char c : s + ":") {
            if (c == ':') {
                if (!cur.empty())
                    folders.push_back({ cur, 0 });
                cur.clear();
            } else {
                cur += c;
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const std::string& path : g_searchPaths)
            folders.push_back({ path, 0 });
    }

    for (const Folder& folder : folders) {
        if (folder.lookupError != 0) {
            if (holdsNothing(folder.lookupError))
                continue;
            setLastErrorFromErrno(folder.lookupError);
            return nullptr;
        }
        int listError = 0;
        std::string file = findIn(folder.path, base, &listError);
        if (listError != 0) {
            setLastErrorFromErrno(listError);
            return nullptr;
        }
        if (file.empty())
            continue;
        void* dl = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!dl) {
            debugPrintf("loadLibrary(%s): %s", deviceName.c_str(), ::dlerror());
            continue;
        }
        auto* m = new ModuleTag { dl };
        std::lock_guard<std::mutex> lock(g_mutex);
        g_modules.insert(m);
        return m;
    }
    setLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

namespace {

// Looks up a symbol of a module still loaded; the lock keeps freeLibrary
// from unloading it meanwhile. Null with the last error set otherwise.
void* findSymbol(HMODULE module, const char* name)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!module || !g_modules.count(module)) {
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = ::dlsym(module->dl, name);
    if (!p)
        setLastError(ERROR_PROC_NOT_FOUND);
    return p;
}

} // namespace

void* getProcAddress(HMODULE module, const char* name)
{
    if (!name) {
        setLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return findSymbol(module, name);
}

void* getProcAddressOrdinal(HMODULE module, uint16_t ordinal)
{
    auto* table = static_cast<const KivoOrdinalEntry*>(findSymbol(module, "KivoOrdinalTable"));
    if (!table)
        return nullptr;
    for (; table->ordinal != 0; ++table)
        if (table->ordinal == ordinal && table->function)
            return table->function;
    setLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL freeLibrary(HMODULE module)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!module || !g_modules.erase(module)) {
            setLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
    }
    ::dlclose(module->dl);
    delete module;
    return 1;
}

} // namespace ce
