// Files replaced whole: writers of one file at the same time, a write cut
// short, and what killed writers leave behind.
#include "platform/paths.h"

#include "tests/support/file_size_limit.h"
#include "tests/support/held_writer.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kivo::test::HeldWriter;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> folder(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::set<std::string> temporaries(const std::string& dir)
{
    std::set<std::string> names;
    for (const std::string& n : folder(dir))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0)
            names.insert(n);
    return names;
}

// The pid of a process of this namespace that has ended.
pid_t endedPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A whole write of text to file, for a writer of its own.
std::function<int()> writeOf(const std::string& file, const std::string& text)
{
    return [file, text] { return ce::replaceFileWhole(file, text.data(), text.size()); };
}

} // namespace

TEST(ReplaceFileWhole, WritersOfOneFileAtOnceEachPutAWholeFileInPlace)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string file = dir + "/settings.dat";
    const std::string texts[2] = { std::string(3000, 'a'), std::string(7000, 'b') };
    ASSERT_EQ(ce::replaceFileWhole(file, texts[0].data(), texts[0].size()), 0);

    std::atomic<bool> writing { true };
    std::atomic<int> failed { 0 }, torn { 0 };
    std::thread reader([&] {
        while (writing) {
            const std::string now = readFile(file);
            torn += now != texts[0] && now != texts[1];
        }
    });
    std::thread writers[2];
    for (int w = 0; w < 2; ++w)
        writers[w] = std::thread([&, w] {
            for (int i = 0; i < 1000; ++i)
                failed += ce::replaceFileWhole(file, texts[w].data(), texts[w].size()) != 0;
        });
    for (std::thread& t : writers)
        t.join();
    writing = false;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(folder(dir).count("settings.dat"), 1u);
    EXPECT_EQ(folder(dir).size(), 1u) << "no temporary file stays";
}

TEST(ReplaceFileWhole, AWriteCutShortKeepsTheOldFileAndLeavesNothing)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string file = dir + "/settings.dat";
    const std::string before(100, 'o');
    ASSERT_EQ(ce::replaceFileWhole(file, before.data(), before.size()), 0);
    const std::string after(5000, 'n');
    int error = 0;
    {
        kivo::test::FileSizeLimit limit(1000);
        error = ce::replaceFileWhole(file, after.data(), after.size());
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(folder(dir), std::set<std::string> { "settings.dat" });
}

// Every writer of a file through replaceFileWhole that is killed leaves its
// temporary file; the next whole write of that file removes them all, yet
// not the one of a writer still at work.
TEST(ReplaceFileWhole, TheNextWriteRemovesWhatKilledWritersLeftButNotALiveWritersFile)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string file = dir + "/download.fit";
    ASSERT_EQ(ce::replaceFileWhole(file, "old", 3), 0);
    // Five at work at once; the first four are killed.
    const auto named = [&](int i) { return "download.fit." + std::to_string(i) + ".tmp"; };
    std::vector<std::unique_ptr<HeldWriter>> killed;
    for (int i = 0; i < 4; ++i) {
        killed.push_back(std::make_unique<HeldWriter>(writeOf(file, "killed")));
        if (i == 0 && killed.back()->cannot())
            GTEST_SKIP() << "no seccomp user notification here to hold a writer at its rename";
        ASSERT_TRUE(killed.back()->held()) << i;
    }
    HeldWriter live(writeOf(file, "live"));
    ASSERT_TRUE(live.held());
    for (auto& writer : killed)
        writer->kill();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(temporaries(dir).count(named(i)), 1u) << "each writer's temporary file is there";

    ASSERT_EQ(ce::replaceFileWhole(file, "next", 4), 0);
    EXPECT_EQ(readFile(file), "next");
    const std::set<std::string> left = temporaries(dir);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(left.count(named(i)), 0u) << "a killed writer's stays: " << named(i);
    EXPECT_EQ(left.count(named(4)), 1u) << "the live writer's is taken away";
    EXPECT_EQ(live.resume(), 0) << "the live writer's rename finds its file";
    EXPECT_EQ(readFile(file), "live");
    EXPECT_EQ(folder(dir), std::set<std::string> { "download.fit" });
}

// A writer in another PID namespace, under a pid that has ended here, holds
// the first temporary name of the file: it is still at work, its file stays,
// and a write here takes the next name and succeeds.
TEST(ReplaceFileWhole, AWriterInAnotherPidNamespaceKeepsItsNameAndAWriteHereTakesTheNext)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string file = dir + "/settings.dat";
    const pid_t ended = endedPid();
    HeldWriter other(writeOf(file, "other"), ended);
    if (other.cannot())
        GTEST_SKIP() << "no user and PID namespaces, clone3 with a chosen pid or seccomp user notification here";
    ASSERT_TRUE(other.held());
    const std::set<std::string> held = temporaries(dir);
    ASSERT_EQ(held, std::set<std::string> { "settings.dat.0.tmp" });

    ASSERT_EQ(ce::replaceFileWhole(file, "here", 4), 0);
    EXPECT_EQ(temporaries(dir), held);
    EXPECT_EQ(ce::removeStaleTemporaries(file), 0);
    EXPECT_EQ(temporaries(dir), held);
    EXPECT_EQ(other.resume(), 0);
    EXPECT_EQ(readFile(file), "other");
    EXPECT_EQ(folder(dir), std::set<std::string> { "settings.dat" });
}

// Which names beside a file count as its temporary files: only those are
// removed, and only plain files that no writer holds. A write passes over
// the names it cannot take.
TEST(ReplaceFileWhole, OnlyUnheldTemporaryFilesOfTheFileAreRemoved)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string last = std::to_string(ce::kTemporarySlots - 1);
    const std::set<std::string> kept {
        "a.dat", "a.dat.bak", "a.dat.0.tmpx", "a.dat.x.tmp", "a.dat.00.tmp", "a.dat.-1.tmp",
        "a.dat." + std::to_string(ce::kTemporarySlots) + ".tmp", // past the last slot
        "b.dat.0.tmp", // another file's
        "a.dat.3.tmp", // held, as a writer holds its own
    };
    const std::set<std::string> stale { "a.dat.tmp", "a.dat.0.tmp", "a.dat.5.tmp", "a.dat." + last + ".tmp" };
    for (const auto* names : { &kept, &stale })
        for (const std::string& n : *names)
            std::ofstream(dir + "/" + n) << "x";
    const int holder = ::open((dir + "/a.dat.3.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Not plain files: left alone, and a pipe does not hold the cleaner up.
    fs::create_directory(dir + "/a.dat.1.tmp");
    ASSERT_EQ(::mkfifo((dir + "/a.dat.2.tmp").c_str(), 0600), 0);
    fs::create_symlink(dir + "/a.dat.bak", dir + "/a.dat.4.tmp");

    EXPECT_EQ(ce::removeStaleTemporaries(dir + "/a.dat"), 4);
    std::set<std::string> expected = kept;
    expected.insert({ "a.dat.1.tmp", "a.dat.2.tmp", "a.dat.4.tmp" });
    EXPECT_EQ(folder(dir), expected);
    EXPECT_EQ(readFile(dir + "/a.dat.bak"), "x");

    // The first names other things or a live writer hold: the write takes
    // one further on.
    fs::create_directory(dir + "/a.dat.0.tmp");
    ASSERT_EQ(ce::replaceFileWhole(dir + "/a.dat", "new", 3), 0);
    EXPECT_EQ(readFile(dir + "/a.dat"), "new");
    expected.insert("a.dat.0.tmp");
    EXPECT_EQ(folder(dir), expected);
    EXPECT_EQ(readFile(dir + "/a.dat.bak"), "x");
    ::close(holder);
}
