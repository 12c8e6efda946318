#include "platform/loader.h"
#include "platform/paths.h"

#include "tests/support/confined.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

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

// A search folder this account may not list or reach holds nothing for the
// search, as for the system's own loader: it is passed over, and a library
// further on is loaded. Here a copy of the test library under a name of its
// own stands in a folder named after the one that fails in the search path,
// loaded as another account. A listing that failed for now (no descriptor
// free) cannot tell, and ends the search with its error instead.
TEST(Loader, AFolderThisAccountMayNotListIsPassedOver)
{
    namespace fs = std::filesystem;
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* what;
        const char* name; // what is loaded
        const char* searched; // the folder before the library's, in the device root
        bool programUnlisted; // the program's folder at 0711
        bool starved;
        bool loaded;
    };
    const Case cases[] = {
        { "a folder under one it may not search", "MovedTestLib.dll", "locked/sub", false, false, true },
        { "a folder it may not list", "MovedTestLib.dll", "unlisted", false, false, true },
        { "a link loop", "MovedTestLib.dll", "loop", false, false, true },
        { "a device folder that runs through a file", "\\SystemDrive\\afile\\sub\\MovedTestLib.dll", "", false, false,
            true },
        { "the program's folder, which it may search but not list", "MovedTestLib.dll", "", true, false, true },
        { "no descriptor free", "\\DataDrive\\Falmo\\MovedTestLib.dll", "", false, true, false },
    };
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
            if (m)
                return ce::getProcAddress(m, "TestLibAnswer") ? 0 : 4;
            return error == ce::ERROR_MOD_NOT_FOUND ? 1 : 2;
        });
        if (before)
            ::setenv("KIVO_LIBRARY_PATH", kept.c_str(), 1);
        else
            ::unsetenv("KIVO_LIBRARY_PATH");
        if (code == kivo::test::kCannotConfine)
            GTEST_SKIP() << "needs root to act as another account";
        EXPECT_EQ(code, c.loaded ? 0 : 2)
            << "0: loaded, 1: not found, 2: the search ended with another error, 3: cannot starve, 4: no export";
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    }
}
