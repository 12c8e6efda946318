#include "platform/loader.h"
#include "platform/paths.h"

#include "tests/support/confined.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

std::mutex g_failingMutex;
std::string g_failingFolder;
int g_failingError = 0;

// For the scope of one object, listing one folder fails with an error, as
// a failing disk or a network drive may answer: this program's opendir()
// stands before the C library's, for every caller in the process.
class FailingListing {
public:
    FailingListing(const std::string& folder, int error)
    {
        std::lock_guard<std::mutex> lock(g_failingMutex);
        g_failingFolder = folder;
        g_failingError = error;
    }
    ~FailingListing()
    {
        std::lock_guard<std::mutex> lock(g_failingMutex);
        g_failingFolder.clear();
        g_failingError = 0;
    }
    FailingListing(const FailingListing&) = delete;
    FailingListing& operator=(const FailingListing&) = delete;
};

} // namespace

extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "opendir"));
    {
        std::lock_guard<std::mutex> lock(g_failingMutex);
        if (g_failingError != 0 && g_failingFolder == name) {
            errno = g_failingError;
            return nullptr;
        }
    }
    return real(name);
}

TEST(Loader, LoadsByDeviceNameAndResolvesExports)
{
    kivo::test::TempDeviceRoot root;
    ce::HMODULE m = ce::loadLibrary("platformtestlib.DLL"); // found next to the program, any case
    ASSERT_TRUE(m);
    auto answer = reinterpret_cast<int (*)()>(ce::getProcAddress(m, "TestLibAnswer"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);

    EXPECT_EQ(ce::getProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_PROC_NOT_FOUND);

    auto seven = reinterpret_cast<int (*)()>(ce::getProcAddressOrdinal(m, 7));
    auto nine = reinterpret_cast<int (*)(int)>(ce::getProcAddressOrdinal(m, 9));
    ASSERT_TRUE(seven && nine);
    EXPECT_EQ(seven(), 7);
    EXPECT_EQ(nine(2), 18);
    EXPECT_EQ(ce::getProcAddressOrdinal(m, 8), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(ce::freeLibrary(m));
    EXPECT_FALSE(ce::freeLibrary(m));
    EXPECT_EQ(ce::getProcAddress(m, "TestLibAnswer"), nullptr);
}

TEST(Loader, MissingLibraryFailsCleanly)
{
    kivo::test::TempDeviceRoot root;
    EXPECT_EQ(ce::loadLibrary("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(ce::loadLibrary(""), nullptr);
    EXPECT_EQ(ce::getProcAddress(nullptr, "x"), nullptr);
    EXPECT_EQ(ce::getProcAddressOrdinal(nullptr, 1), nullptr);

    // A search folder that is a file holds no library: not found, as an
    // absent folder, rather than a failed search.
    const std::string file = root.path() + "/not-a-folder";
    { std::ofstream(file) << "x"; }
    const char* before = std::getenv("KIVO_LIBRARY_PATH");
    const std::string kept = before ? before : "";
    ::setenv("KIVO_LIBRARY_PATH", file.c_str(), 1);
    EXPECT_EQ(ce::loadLibrary("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_MOD_NOT_FOUND);
    if (before)
        ::setenv("KIVO_LIBRARY_PATH", kept.c_str(), 1);
    else
        ::unsetenv("KIVO_LIBRARY_PATH");
}

TEST(Loader, ALibraryWithoutOrdinalTableHasNoOrdinals)
{
    kivo::test::TempDeviceRoot root;
    // The platform library itself is a shared object next to the tests.
    ce::HMODULE m = ce::loadLibrary("kivo_platform.dll");
    ASSERT_TRUE(m);
    EXPECT_EQ(ce::getProcAddressOrdinal(m, 1), nullptr);
    ce::freeLibrary(m);
}

TEST(Loader, AFreedModuleIsAnInvalidHandle)
{
    kivo::test::TempDeviceRoot root;
    ce::HMODULE m = ce::loadLibrary("PlatformTestLib.dll");
    ASSERT_TRUE(m);
    ASSERT_TRUE(ce::freeLibrary(m));
    EXPECT_EQ(ce::getProcAddress(m, "TestLibAnswer"), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_INVALID_HANDLE);
    EXPECT_EQ(ce::getProcAddressOrdinal(m, 7), nullptr);
    EXPECT_EQ(ce::getLastError(), ce::ERROR_INVALID_HANDLE);
}

// A library that is nowhere is "not found" only when every folder was looked
// up: short of descriptors, the device folder named cannot be, and the call
// fails with that error instead.
TEST(Loader, AFolderThatCannotBeLookedUpIsNoMissingLibrary)
{
    using kivo::test::Starve;
    for (const Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        kivo::test::TempDeviceRoot root;
        std::filesystem::create_directories(root.path() + "/DataDrive/Falmo");
        ce::DWORD error = 0;
        {
            kivo::test::DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            EXPECT_EQ(ce::loadLibrary("\\DataDrive\\falmo\\NoSuchLibrary.dll"), nullptr);
            error = ce::getLastError();
        }
        EXPECT_NE(error, ce::ERROR_SUCCESS);
        if (how == Starve::No) {
            EXPECT_EQ(error, ce::ERROR_MOD_NOT_FOUND);
        } else if (how == Starve::NoneFree) {
            EXPECT_NE(error, ce::ERROR_MOD_NOT_FOUND) << "the folder was not looked up";
        }
    }
}

// The device folder named is looked up through the folders on its way
// (each listed for its spelling). A listing there that failed for a reason
// that passes or is not foreseen cannot tell where the device folder is,
// nor whether it holds the library: the search ends with that error, and
// the library of the same name next to the program is not loaded in its
// place. A listing refused for good holds nothing, and the search goes on.
TEST(Loader, ADeviceFolderWhoseLookupCannotTellEndsTheSearch)
{
    const struct {
        int error;
        ce::DWORD expected; // ERROR_SUCCESS: loaded from the program's folder
    } rows[] = { { EIO, ce::ERROR_GEN_FAILURE }, { EMFILE, ce::ERROR_GEN_FAILURE }, { ENOMEM, ce::ERROR_GEN_FAILURE },
        { EACCES, ce::ERROR_SUCCESS }, { ELOOP, ce::ERROR_SUCCESS }, { 0, ce::ERROR_SUCCESS } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error ? std::strerror(row.error) : "listed");
        kivo::test::TempDeviceRoot root;
        std::filesystem::create_directories(root.path() + "/DataDrive/Falmo");
        ce::HMODULE m = nullptr;
        ce::DWORD error = 0;
        {
            // "falmo" is spelt otherwise there: DataDrive is listed for it.
            FailingListing failing(root.path() + "/DataDrive", row.error);
            ce::setLastError(ce::ERROR_SUCCESS);
            m = ce::loadLibrary("\\DataDrive\\falmo\\PlatformTestLib.dll");
            error = ce::getLastError();
        }
        EXPECT_EQ(row.expected == ce::ERROR_SUCCESS, m != nullptr);
        if (m)
            ce::freeLibrary(m);
        else
            EXPECT_EQ(row.expected, error);
    }
}

// A search folder this account may not list or reach holds nothing for the
// search, as for the system's own loader: it is passed over, and a library
// further on is loaded. Here a copy of the test library under a name of its
// own stands in a folder named after the one that fails in the search path,
// loaded as another account. A folder it may enter but not list is asked by
// name, as the system's own loader opens a name there: the library under
// the name asked, with "lib" before it, or in lower case, is loaded from
// there; under a spelling of its own, unreadable, or a socket under the
// name, it is passed over. A listing or a look that failed for now (no
// descriptor free, a file under a lease being broken) cannot tell, and ends
// the search with its error instead.
TEST(Loader, AFolderThisAccountMayNotListIsPassedOverOrAskedByName)
{
    namespace fs = std::filesystem;
    constexpr uid_t kOther = 65534;
    enum class Placed { None, Copy, Unreadable, Socket, Leased };
    enum class From { Later, There, NotFound, Ended };
    struct Case {
        const char* what;
        const char* name; // what is loaded
        const char* searched; // the folder before the library's, in the device root
        bool programUnlisted; // the program's folder at 0711
        bool starved;
        Placed placed; // in the searched folder, or the program's when it is unlisted
        const char* placedName;
        From expected;
    };
    const Case cases[] = {
        { "a folder under one it may not search", "MovedTestLib.dll", "locked/sub", false, false, Placed::Copy,
            "MovedTestLib.so", From::Later },
        { "a folder it may not list", "MovedTestLib.dll", "unlisted", false, false, Placed::None, "", From::Later },
        { "a link loop", "MovedTestLib.dll", "loop", false, false, Placed::None, "", From::Later },
        { "a device folder that runs through a file", "\\SystemDrive\\afile\\sub\\MovedTestLib.dll", "", false, false,
            Placed::None, "", From::Later },
        { "the program's folder, which it may search but not list", "MovedTestLib.dll", "", true, false, Placed::None,
            "", From::Later },
        { "no descriptor free", "\\DataDrive\\Falmo\\MovedTestLib.dll", "", false, true, Placed::None, "",
            From::Ended },
        { "the name asked, in a folder it may not list", "MovedTestLib.dll", "unlisted", false, false, Placed::Copy,
            "MovedTestLib.so", From::There },
        { "lib and the name asked", "MovedTestLib.dll", "unlisted", false, false, Placed::Copy, "libMovedTestLib.so",
            From::There },
        { "the name in lower case", "MovedTestLib.dll", "unlisted", false, false, Placed::Copy, "movedtestlib.so",
            From::There },
        { "lib and the name in lower case", "MovedTestLib", "unlisted", false, false, Placed::Copy,
            "libmovedtestlib.so", From::There },
        { "the name asked, in the program's folder", "MovedTestLib.dll", "", true, false, Placed::Copy,
            "MovedTestLib.so", From::There },
        { "a spelling of its own", "MovedTestLib.dll", "unlisted", false, false, Placed::Copy, "MOVEDTESTLIB.so",
            From::Later },
        { "a file it may not read", "MovedTestLib.dll", "unlisted", false, false, Placed::Unreadable, "MovedTestLib.so",
            From::Later },
        { "a socket under the name", "MovedTestLib.dll", "unlisted", false, false, Placed::Socket, "MovedTestLib.so",
            From::Later },
        { "a file under a lease", "MovedTestLib.dll", "unlisted", false, false, Placed::Leased, "MovedTestLib.so",
            From::Ended },
        { "nothing there nor later", "NoSuchTestLib.dll", "unlisted", false, false, Placed::None, "", From::NotFound },
    };
    const char* const fromNames[] = { "loaded from the later folder", "loaded from the folder before it", "not found",
        "ended with another error" };
    const std::string library = fs::read_symlink("/proc/self/exe").parent_path().string() + "/PlatformTestLib.so";
    const char* before = std::getenv("KIVO_LIBRARY_PATH");
    const std::string kept = before ? before : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kivo::test::TempDeviceRoot root;
        const std::string later = root.path() + "/later";
        fs::create_directories(later);
        fs::copy_file(library, later + "/MovedTestLib.so");
        fs::create_directories(root.path() + "/locked/sub");
        fs::create_directories(root.path() + "/unlisted");
        fs::create_directories(root.path() + "/DataDrive/Falmo");
        fs::create_symlink("loop", root.path() + "/loop");
        root.writeFile("\\SystemDrive\\afile", "not a folder");
        const std::string program = ce::ensureDirectory(ce::programDirectory());
        ASSERT_FALSE(program.empty());
        const std::string placed = (*c.searched ? root.path() + "/" + c.searched : program) + "/" + c.placedName;
        int lease = -1;
        struct sigaction ignore = {}, sigioBefore = {};
        ignore.sa_handler = SIG_IGN;
        switch (c.placed) {
        case Placed::None:
            break;
        case Placed::Copy:
        case Placed::Unreadable:
        case Placed::Leased:
            fs::copy_file(library, placed);
            ASSERT_EQ(::chmod(placed.c_str(), c.placed == Placed::Unreadable ? 0700 : 0755), 0);
            if (c.placed == Placed::Leased) {
                // Taken back from whoever opens it, in a moment: until then
                // an open that may not wait is refused. The holder is told
                // by SIGIO, which would end this process.
                ASSERT_EQ(::sigaction(SIGIO, &ignore, &sigioBefore), 0);
                lease = ::open(placed.c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(lease, 0);
                ASSERT_EQ(::fcntl(lease, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
            }
            break;
        case Placed::Socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un at {};
            at.sun_family = AF_UNIX;
            ASSERT_LT(placed.size(), sizeof at.sun_path);
            std::strcpy(at.sun_path, placed.c_str());
            ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0) << std::strerror(errno);
            ::close(s);
            ASSERT_EQ(::chmod(placed.c_str(), 0777), 0);
            break;
        }
        }
        // Owned by root: another account gets only what the modes give.
        ASSERT_EQ(::chmod(root.path().c_str(), 0711), 0);
        ASSERT_EQ(::chmod((root.path() + "/locked").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((root.path() + "/unlisted").c_str(), 0311), 0);
        if (c.programUnlisted) {
            ASSERT_EQ(::chmod(program.c_str(), 0711), 0);
        }
        const std::string path = (*c.searched ? root.path() + "/" + c.searched + ":" : std::string()) + later;
        ::setenv("KIVO_LIBRARY_PATH", path.c_str(), 1);
        const int code = kivo::test::runAsAccount(kOther, [&] {
            std::optional<kivo::test::DescriptorStarve> starve;
            if (c.starved) {
                starve.emplace(kivo::test::Starve::NoneFree);
                if (!starve->ok())
                    return 3;
            }
            const ce::HMODULE m = ce::loadLibrary(c.name);
            const ce::DWORD error = ce::getLastError();
            starve.reset();
            if (!m)
                return error == ce::ERROR_MOD_NOT_FOUND ? int(From::NotFound) : int(From::Ended);
            void* answer = ce::getProcAddress(m, "TestLibAnswer");
            Dl_info info {};
            if (!answer || !::dladdr(answer, &info) || !info.dli_fname)
                return 4;
            return std::string(info.dli_fname) == later + "/MovedTestLib.so" ? int(From::Later) : int(From::There);
        });
        if (lease >= 0) {
            ::close(lease);
            ::sigaction(SIGIO, &sigioBefore, nullptr);
        }
        if (before)
            ::setenv("KIVO_LIBRARY_PATH", kept.c_str(), 1);
        else
            ::unsetenv("KIVO_LIBRARY_PATH");
        if (code == kivo::test::kCannotConfine)
            GTEST_SKIP() << "needs root to act as another account";
        ASSERT_TRUE(code >= 0 && code <= int(From::Ended)) << "3: cannot starve, 4: no export, else " << code;
        EXPECT_EQ(std::string(fromNames[int(c.expected)]), fromNames[code]);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    }
}
