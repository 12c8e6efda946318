#include "platform/paths.h"
#include "platform/process.h"
#include "platform/types.h"

#include "tests/support/programs.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;

TEST(Process, StartsAProgramPlacedUnderTheRoot)
{
    kivo::test::TempDeviceRoot root;
    // A device program that records its arguments and its device root.
    std::string dir = ce::ensureDirectory("\\SystemDrive\\Falmo\\program\\wifi\\browser");
    std::string script = dir + "/zk_launcher";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\necho \"$KIVO_DEVICE_ROOT $1\" > \"$KIVO_DEVICE_ROOT/started.txt\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    EXPECT_TRUE(ce::launchProcess("SystemDrive\\Falmo\\program\\wifi\\browser\\zk_launcher.exe", { "arg" }));
    std::string got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = root.readFile("\\started.txt");
    }
    EXPECT_EQ(got, root.path() + " arg\n");
    EXPECT_FALSE(ce::launchProcess("\\SystemDrive\\nothing.exe"));
    EXPECT_EQ(ce::getLastError(), ce::ERROR_FILE_NOT_FOUND);
}

// Short of descriptors, the folder a program stands in may not be looked
// up: the start then fails with that error, not "no such program".
TEST(Process, AProgramWhoseFolderCannotBeLookedUpIsNotReportedMissing)
{
    using kivo::test::Starve;
    // The threads of this process now.
    const auto threads = [] {
        std::set<std::string> ids;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/self/task", ec))
            ids.insert(task.path().filename().string());
        return ids;
    };
    for (const Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        kivo::test::TempDeviceRoot root;
        fs::create_directories(root.path() + "/DataDrive/Falmo");
        // A program that needs nothing of the root, which goes with the row.
        fs::create_symlink("/bin/true", root.path() + "/DataDrive/Falmo/quiet");
        if (how == Starve::No) {
            // Started once with descriptors to spare, and reaped: the
            // sanitizer's first look at the reaping thread's type needs a
            // descriptor, and would report a fault where there is none.
            const std::set<std::string> before = threads();
            ASSERT_TRUE(ce::launchProcess("\\DataDrive\\Falmo\\quiet"));
            ASSERT_TRUE(kivo::test::waitUntil(
                [&] {
                    const std::set<std::string> now = threads();
                    return std::includes(before.begin(), before.end(), now.begin(), now.end());
                },
                30000))
                << "the program started is never reaped";
        }
        bool started = false;
        ce::DWORD error = 0;
        {
            kivo::test::DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            started = ce::launchProcess("\\DataDrive\\falmo\\quiet.exe");
            error = ce::getLastError();
        }
        if (how == Starve::No) {
            EXPECT_TRUE(started);
        } else if (!started) {
            EXPECT_NE(error, ce::ERROR_SUCCESS);
            EXPECT_NE(error, ce::ERROR_FILE_NOT_FOUND) << "the program is there";
        }
    }
}
