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

// A folder named in the call that this account may not list may hold the
// library asked for: the search ends there, and no library of the same name
// is loaded from the program's own folder further on. Whether the name is
// spelt as the folder is (only its listing fails) or not (its lookup fails
// too). A folder that can be listed and does not hold it is passed.
TEST(Loader, AFolderThatCannotBeListedEndsTheSearch)
{
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* name;
        mode_t mode;
        bool loaded;
    };
    const Case cases[] = {
        { "\\DataDrive\\Falmo\\PlatformTestLib.dll", 0700, true },
        { "\\DataDrive\\Falmo\\PlatformTestLib.dll", 0300, false },
        { "\\DataDrive\\falmo\\PlatformTestLib.dll", 0300, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.mode == 0300 ? ", not listable" : ", listable"));
        kivo::test::TempDeviceRoot root;
        const std::string folder = root.path() + "/DataDrive/Falmo";
        std::filesystem::create_directories(folder);
        ASSERT_FALSE(ce::ensureDirectory(ce::programDirectory()).empty()); // searched next, listable
        ASSERT_EQ(::chmod(root.path().c_str(), 0711), 0);
        ASSERT_EQ(::chmod((root.path() + "/DataDrive").c_str(), 0711), 0);
        ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        const int code = kivo::test::runAsAccount(kOther, [&] {
            if (ce::loadLibrary(c.name))
                return 0;
            return ce::getLastError() == ce::ERROR_ACCESS_DENIED ? 1 : 2;
        });
        if (code == kivo::test::kCannotConfine)
            GTEST_SKIP() << "needs root to act as another account";
        EXPECT_EQ(code, c.loaded ? 0 : 1) << "0: loaded, 1: refused as not listable, 2: another error";
    }
}
