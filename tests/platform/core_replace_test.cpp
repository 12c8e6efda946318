// Files replaced whole: writers of one file at the same time, a write cut
// short, and what killed writers leave behind.
#include "platform/paths.h"

#include "tests/platform/peer.h"
#include "tests/support/confined.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/held_writer.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
        // Not a name a write makes its own: six letters or digits.
        "a.dat.Ab3xY.tmp", "a.dat.Ab3xYz9.tmp", "a.dat.Ab-xYz.tmp", "b.dat.Ab3xYz.tmp",
        "a.dat.Q7rTw2.tmp", // held
    };
    const std::set<std::string> stale { "a.dat.tmp", "a.dat.0.tmp", "a.dat.5.tmp", "a.dat." + last + ".tmp",
        "a.dat.Ab3xYz.tmp" };
    for (const auto* names : { &kept, &stale })
        for (const std::string& n : *names)
            std::ofstream(dir + "/" + n) << "x";
    const int holder = ::open((dir + "/a.dat.3.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const int ownHolder = ::open((dir + "/a.dat.Q7rTw2.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(ownHolder, LOCK_EX), 0);
    // Not plain files: left alone, and a pipe does not hold the cleaner up.
    fs::create_directory(dir + "/a.dat.1.tmp");
    ASSERT_EQ(::mkfifo((dir + "/a.dat.2.tmp").c_str(), 0600), 0);
    fs::create_symlink(dir + "/a.dat.bak", dir + "/a.dat.4.tmp");

    EXPECT_EQ(ce::removeStaleTemporaries(dir + "/a.dat"), 5);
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
    ::close(ownHolder);
}

// A drive full of what killed writers left under names of their own (taken
// while the fixed names could not be used) is given back: a write that
// finds it full removes those and is tried once more.
TEST(ReplaceFileWhole, AWriteOnADriveFullOfLeftoversUnderNamesOfTheirOwnSucceeds)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string file = dir + "/settings.dat";
    ASSERT_EQ(ce::replaceFileWhole(file, "old", 3), 0);
    std::ofstream(file + ".Ab3xYz.tmp") << std::string(256 * 1024, 'x');
    const std::string text(64 * 1024, 'n');
    const int code = kivo::test::runConfined(root.path(), kivo::test::Confinement::FullDisk, [&] {
        const int error = ce::replaceFileWhole(file, text.data(), text.size());
        if (error != 0)
            return error == ENOSPC ? 1 : 2;
        if (readFile(file) != text)
            return 3;
        return folder(dir) == std::set<std::string> { "settings.dat" } ? 0 : 4;
    });
    if (code == kivo::test::kCannotConfine)
        GTEST_SKIP() << "no namespaces to make a full disk in";
    EXPECT_EQ(code, 0) << "1: ENOSPC, 2: another error, 3: not the bytes written, 4: something else stays";
}

// A writer that takes over what a killed writer left at a name, longer
// than what it writes, puts its own bytes in place and nothing after them.
TEST(ReplaceFileWhole, AWriteThatTakesOverALongerLeftoverPutsOnlyItsOwnBytesInPlace)
{
    kivo::test::TempDeviceRoot root;
    const std::string dir = root.path() + "/files";
    fs::create_directory(dir);
    const std::string file = dir + "/settings.dat";
    // The first name is a live writer's; what a killed writer left stands
    // at the next, where only a write at the same time as others looks.
    const int live = ::open((file + ".0.tmp").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    std::ofstream(file + ".1.tmp") << std::string(4000, 'x');

    ASSERT_EQ(ce::replaceFileWhole(file, "short", 5), 0);
    EXPECT_EQ(readFile(file), "short");
    ::close(live);
}

// Names beside a file that another account made, holds open (this
// account's, made open to every account by an earlier version), holds a
// lease on, runs its program from, or makes and removes again and again: a
// write passes over them, whatever refuses its open, never waits for their
// locks, and leaves them as they are; when it can use none of the fixed
// names, it takes one of its own. A further name that links to another
// file of the writer's is never written into. What killed writers left
// goes, whatever stands at the shared name: under the further names, and
// under names of their own where they could use no fixed one, so that
// writers killed again and again leave one file at most. Two writers at
// once, as an ordinary account and as root (whom no file mode stops), in
// folders every account writes in and in one of this account's own.
TEST(ReplaceFileWhole, NamesAnotherAccountMadeOrHoldsNeitherRefuseNorHoldAWrite)
{
    const std::string first = "settings.dat.0.tmp", shared = "settings.dat.tmp";
    std::vector<std::string> eight;
    for (int slot = 0; slot < ce::kTemporarySlots; ++slot)
        eight.push_back("settings.dat." + std::to_string(slot) + ".tmp");
    // Of the writer's account, as a killed writer leaves them: unheld.
    const std::vector<std::string> left { "settings.dat.6.tmp", "settings.dat.7.tmp" };
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t writer; // 0: as this process (root)
        // What the other account does: "make", "make-held", "open-held",
        // "make-leased", "run" or "churn" (see platform_peer).
        const char* how;
        const char* mode; // of the files it makes
        std::vector<std::string> names; // "folder:", "link:" and "fifo:" make those instead of a file
        // This account's live writers hold every further name for a while
        // first: a write waits for one of them.
        bool furtherHeld;
        // Another file of the writer's, linked at the second name too.
        bool linked;
        std::vector<std::string> leftovers;
        int writes = 100; // by each of the two writers
    } cases[] = {
        { "its first name, in a sticky folder of all", 01777, 65533, "make", "0644", { first }, false, false, {} },
        { "its first name, in a folder of all", 02777, 65533, "make", "0644", { first }, false, false, {} },
        { "its first and shared names, written as root", 01777, 0, "make", "0644", { first, shared }, false, false,
            {} },
        { "its first and shared names, held and closed", 02777, 65533, "make-held", "0600", { first, shared }, false,
            false, left },
        { "this account's names open to all, held by it", 0755, 0, "open-held", "", { first, shared }, true, false,
            {} },
        { "its first name and a folder at the shared name", 01777, 65533, "make", "0600",
            { first, "folder:" + shared }, false, false, left },
        { "its first name and a folder at the shared name, written as root", 02777, 0, "make", "0644",
            { first, "folder:" + shared }, false, false, left },
        { "its first name and a dangling link at the shared name", 02777, 65533, "make", "0644",
            { first, "link:" + shared }, false, false, left },
        { "its first name and a dangling link at the shared name, written as root", 01777, 0, "make", "0644",
            { first, "link:" + shared }, false, false, left },
        { "its first name and a pipe at the shared name", 01777, 65533, "make", "0644",
            { first, "fifo:" + shared }, false, false, left },
        { "its first name leased, in a sticky folder of all", 01777, 65533, "make-leased", "0666", { first }, false,
            false, {} },
        { "its first name leased, in a folder of all, written as root", 02777, 0, "make-leased", "0600", { first },
            false, false, {} },
        { "a program of its running from its first name, in a sticky folder of all", 01777, 65533, "run", "0777",
            { first }, false, false, {} },
        { "a program of its running from its first name, written as root", 02777, 0, "run", "0700", { first },
            false, false, {} },
        { "its first name made and removed again and again, in a sticky folder of all", 01777, 65533, "churn",
            "0644", { first }, false, false, {}, 400 },
        { "its first name made and removed again and again, in a folder of all", 02777, 65533, "churn", "0644",
            { first }, false, false, {}, 400 },
        { "all its names", 01777, 65533, "make", "0644", eight, false, false, {} },
        { "all its names, written as root", 02777, 0, "make", "0600", eight, false, false, {} },
        { "its first name, and the second a link to another file", 01777, 65533, "make", "0644", { first }, false,
            true, {} },
        { "its first name, and the second a link to another file, written as root", 02777, 0, "make", "0644",
            { first }, false, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kivo::test::TempDeviceRoot root;
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        const std::string dir = root.path() + "/files";
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
        const std::string file = dir + "/settings.dat";
        const uid_t writerUid = c.writer ? c.writer : ::geteuid();
        auto writersFile = [&](const std::string& name, const std::string& text) {
            const std::string path = dir + "/" + name;
            std::ofstream(path) << text;
            return ::chmod(path.c_str(), 0600) == 0 && ::chown(path.c_str(), writerUid, writerUid) == 0;
        };
        std::set<std::string> expected { "settings.dat" };
        if (c.linked) {
            // Made here: whoever made the second name, the write sees a
            // file of its own with two names.
            ASSERT_TRUE(writersFile("keep.dat", "kept"));
            ASSERT_EQ(::link((dir + "/keep.dat").c_str(), (file + ".1.tmp").c_str()), 0);
            expected.insert("keep.dat");
        }
        for (const std::string& n : c.leftovers)
            ASSERT_TRUE(writersFile(n, "left"));
        std::vector<std::string> args { "files", c.how, c.mode };
        std::vector<std::pair<std::string, char>> theirs; // name, kind: 'f'ile, 'd' folder, 'l'ink, 'p'ipe
        for (const std::string& n : c.names) {
            const size_t colon = n.find(':');
            const std::string name = colon == std::string::npos ? n : n.substr(colon + 1);
            theirs.emplace_back(name, colon == std::string::npos ? 'f' : n[0] == 'f' ? (n[1] == 'o' ? 'd' : 'p') : 'l');
            args.push_back((colon == std::string::npos ? "" : n.substr(0, colon + 1)) + dir + "/" + name);
            if (std::string(c.how) == "open-held") {
                std::ofstream(dir + "/" + name) << "older";
                ASSERT_EQ(::chmod((dir + "/" + name).c_str(), 0644), 0);
            }
            expected.insert(name);
        }
        kivo::test::OtherAccount other(args, "ready");
        SKIP_WITHOUT_ANOTHER_ACCOUNT(other);

        const std::string texts[2] = { std::string(300, 'a'), std::string(700, 'b') };
        const pid_t writer = kivo::test::startForked(
            [&] {
                std::vector<int> held;
                for (int slot = 1; c.furtherHeld && slot < ce::kTemporarySlots; ++slot) {
                    const std::string name = file + "." + std::to_string(slot) + ".tmp";
                    held.push_back(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
                    if (held.back() < 0 || ::flock(held.back(), LOCK_EX) != 0)
                        return 100;
                }
                std::atomic<int> failed { 0 };
                std::thread writers[2];
                for (int w = 0; w < 2; ++w)
                    writers[w] = std::thread([&, w] {
                        for (int i = 0; i < c.writes; ++i)
                            failed += ce::replaceFileWhole(file, texts[w].data(), texts[w].size()) != 0;
                    });
                if (!held.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    for (int slot = 1; slot < ce::kTemporarySlots; ++slot) {
                        // As a live writer's rename takes its name away.
                        ::unlink((file + "." + std::to_string(slot) + ".tmp").c_str());
                        ::close(held[size_t(slot - 1)]);
                    }
                }
                for (std::thread& t : writers)
                    t.join();
                return std::min(failed.load(), 99);
            },
            c.writer);
        EXPECT_EQ(kivo::test::waitWithin(writer, 60000), 0) << "writes that failed (-1: still waiting after a minute)";
        // Writers killed at work, one after another: what each left goes
        // with the next write. Each takes a fixed name where one can be
        // used, else a name of its own.
        const bool allTaken = c.names == eight;
        for (int kill = 0; kill < 3; ++kill) {
            SCOPED_TRACE("killed writer " + std::to_string(kill));
            HeldWriter killed([&] {
                if (c.writer && (::setgroups(0, nullptr) != 0 || ::setgid(c.writer) != 0 || ::setuid(c.writer) != 0))
                    return 100;
                return ce::replaceFileWhole(file, "killed", 6);
            });
            if (killed.cannot())
                GTEST_SKIP() << "no seccomp user notification here to hold a writer at its rename";
            EXPECT_TRUE(killed.held()) << "the write to be killed did not reach its rename";
            // What is there besides the other account's names (one that
            // comes and goes may be the writer's a moment) and the shared
            // name a writer at a further name holds.
            std::vector<std::string> writers;
            for (const std::string& n : temporaries(dir)) {
                struct stat at {};
                const bool writersOwn = ::lstat((dir + "/" + n).c_str(), &at) == 0 && at.st_uid == writerUid;
                if (n != shared && (!expected.count(n) || (std::string(c.how) == "churn" && writersOwn)))
                    writers.push_back(n);
            }
            ASSERT_EQ(writers.size(), 1u) << "the held writer's name, and nothing the killed ones left: "
                                          << ::testing::PrintToString(writers);
            const std::string own = writers[0].substr(std::string("settings.dat.").size());
            EXPECT_EQ(own.size(), allTaken ? 10u : 5u)
                << writers[0] << (allTaken ? ": not a name of its own" : ": not a fixed name");
            killed.kill();
        }
        const pid_t next = kivo::test::startForked(
            [&] { return ce::replaceFileWhole(file, texts[0].data(), texts[0].size()); }, c.writer);
        EXPECT_EQ(kivo::test::waitWithin(next, 60000), 0) << "the write after the killed ones";
        if (std::string(c.how) == "churn") {
            // Its names gone with its end.
            ::kill(other.peer().pid, SIGTERM);
            EXPECT_EQ(other.exitCode(), 0);
            for (const auto& [n, kind] : theirs)
                expected.erase(n);
            theirs.clear();
        }

        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << "no file in place";
        EXPECT_EQ(st.st_uid, writerUid) << "the file in place is the writer's";
        EXPECT_EQ(st.st_mode & 077, 0u) << "and open to its account alone";
        const std::string now = readFile(file);
        EXPECT_TRUE(now == texts[0] || now == texts[1]) << now.size();
        if (c.linked) {
            EXPECT_EQ(readFile(dir + "/keep.dat"), "kept") << "the linked file was written into";
        }
        for (const auto& [n, kind] : theirs) {
            const std::string path = dir + "/" + n;
            ASSERT_EQ(::lstat(path.c_str(), &st), 0) << n;
            EXPECT_EQ(st.st_uid == 65534, std::string(c.how) != "open-held") << n;
            if (kind == 'd')
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << n;
            else if (kind == 'l')
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << n;
            else if (kind == 'p')
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << n;
            else if (std::string(c.how) == "run")
                EXPECT_EQ(readFile(path), readFile("/bin/sleep")) << n;
            else
                EXPECT_EQ(readFile(path), std::string(c.how) != "open-held" ? "theirs" : "older") << n;
        }
        // Nothing else: no name of the writers' own, no leftover.
        EXPECT_EQ(folder(dir), expected);
    }
}

// A path that could not be resolved is empty. Taken as a name, its
// temporary names would be the working directory's ".0.tmp", ".tmp" and
// the like: each call refuses it and leaves that folder as it was.
TEST(ReplaceFileWhole, AnEmptyPathIsRefusedAndTheWorkingDirectoryIsLeftAlone)
{
    kivo::test::TempDeviceRoot root;
    const std::string cwd = root.path() + "/cwd";
    fs::create_directory(cwd);
    const std::set<std::string> names { ".0.tmp", ".1.tmp", ".7.tmp", ".tmp", ".abc123.tmp", "keep" };
    const fs::path before = fs::current_path();
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    int kept = 0;
    const Case cases[] = {
        { "replaceFileWhole", [] { return ce::replaceFileWhole("", "new", 3); }, ENOENT },
        { "replaceFileWhole, kept locked",
            [&] {
                const int error = ce::replaceFileWhole("", "new", 3, &kept, false);
                return kept == -1 ? error : -1;
            },
            ENOENT },
        { "removeStaleTemporaries", [] { return ce::removeStaleTemporaries(""); }, 0 },
        { "openIfHeld",
            [] {
                errno = 0;
                const int fd = ce::openIfHeld("");
                return fd == -1 ? errno : -1;
            },
            ENOENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : names)
            std::ofstream(cwd + "/" + n) << "mine " << n;
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(folder(cwd), names);
        for (const std::string& n : names)
            EXPECT_EQ(readFile(cwd + "/" + n), "mine " + n);
    }
    fs::current_path(before);
}
