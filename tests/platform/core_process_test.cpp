#include "platform/paths.h"
#include "platform/process.h"
#include "platform/types.h"

#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    for (const Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        kivo::test::TempDeviceRoot root;
        fs::create_directories(root.path() + "/DataDrive/Falmo");
        // A program that needs nothing of the root, which goes with the row.
        fs::create_symlink("/bin/true", root.path() + "/DataDrive/Falmo/quiet");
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
