// LANGUAGE.ini's reader and writer and the language strings, on files in a
// fresh device root.
#include "platform/paths.h"
#include "tests/bt/ui/ui_test_support.h"
#include "tests/support/confined.h"
#include "tests/support/file_size_limit.h"


#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kivo::bt::test {
namespace {

// LANGUAGE.ini in device form under the program folder; the tests write it through the device root
// and compare what is read back byte for byte.
const std::string kIni = std::string(kProgramDir) + "\\config\\LANGUAGE.ini";

class IniTest : public UiTest {
protected:
    // Each IniTest has a manager of its own, so no test sees what another loaded.
    CeConfigFileManager ini;
    void load(const std::string& text)
    {
        writeDeviceFile(kIni, text);
        ASSERT_EQ(ini.LoadFile(QString::fromStdString(kIni).toStdU16String()), 0);
    }
};

TEST_F(IniTest, ReadsNumbersSectionsAndKeys)
{
    // The text has a key before any section, spaces around names and values, digits followed by
    // letters, a key with no name, and DEFAULT opened a second time as "[ DEFAULT ]", whose m is
    // found under DEFAULT.
    load("; comment\r\nstray=1\r\n[DEFAULT]\r\n  k = 0x1A \r\nn=12abc\r\nh=0XfF\r\nneg=-7\r\n=nokey\r\n"
         "eight=0x12345678\r\nnine=0x9abcdef01\r\n[ DEFAULT ]\r\nm=3\r\n[Other]\r\nx=y\r\n");
    struct Case {
        const char16_t* section;
        const char16_t* key;
        int expected;
    };
    // Values are trimmed and read as hex after 0x or 0X ("0XfF" gives 255). Reading stops at the
    // first non-digit ("12abc" gives 12). A value with no digits gives 0, not the default (x=y).
    // Section names match case-sensitively ("default" falls back to 77), and a key before any
    // section belongs to none.
    const Case cases[] = {
        { u"DEFAULT", u"k", 26 }, { u"DEFAULT", u"n", 12 }, { u"DEFAULT", u"h", 255 }, { u"DEFAULT", u"neg", -7 },
        { u"DEFAULT", u"m", 3 }, { u"DEFAULT", u"missing", 77 }, { u"Other", u"x", 0 }, { u"default", u"k", 77 },
        { u"NoSection", u"stray", 77 },
        // Eight hexadecimal digits are read whole; a ninth is not read.
        { u"DEFAULT", u"eight", 0x12345678 }, { u"DEFAULT", u"nine", int(0x9abcdef0u) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.GetInt(c.section, c.key, 77), c.expected) << QString::fromStdU16String(c.key).toStdString();
    // Two sections: both DEFAULT headers merge into one, and Other is the second.
    EXPECT_EQ(ini.SectionCount(), 2);

    char16_t buffer[10];
    // Filling with '#' keeps visible any place the calls did not write.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // GetString returns the count of characters copied (1 for "y"), 0 when it copies the given
    // default, and -1 when there is neither value nor default.
    EXPECT_EQ(ini.GetString(u"Other", u"x", nullptr, buffer, 10), 1);
    EXPECT_EQ(std::u16string(buffer), u"y");
    EXPECT_EQ(ini.GetString(u"Other", u"none", u"dflt", buffer, 10), 0);
    EXPECT_EQ(std::u16string(buffer), u"dflt");
    EXPECT_EQ(ini.GetString(u"Other", u"none", nullptr, buffer, 10), -1);
    // The size counts the terminator: 4 leaves room for three characters, so "12abc" comes out as
    // "12a" and the call returns 3.
    EXPECT_EQ(ini.GetString(u"DEFAULT", u"n", nullptr, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"12a");
    buffer[0] = u'#';
    // buffer + 1 with size 0 checks that nothing is written, not even one slot before the pointer.
    EXPECT_EQ(ini.GetString(u"DEFAULT", u"n", nullptr, buffer + 1, 0), 0);
    EXPECT_EQ(buffer[0], u'#') << "a size of 0 writes nothing, not even before the buffer";
}

TEST_F(IniTest, SetValueAppendsNewSectionsLastAndWritesTheWholeFile)
{
    // The input uses bare LF line ends, yet the written file uses CRLF with a blank line after
    // each section. NEW comes after DEFAULT, and the second call's output still holds the first
    // change, so each call rewrites the whole file.
    load("[DEFAULT]\nDEFAULT_LANGNAME=0\n");
    EXPECT_EQ(ini.SetValue(u"DEFAULT", u"DEFAULT_LANGNAME", u"1033"), 1);
    EXPECT_EQ(ini.SetValue(u"NEW", u"key", u"v"), 1);
    EXPECT_EQ(readDeviceFile(kIni), "[DEFAULT]\r\nDEFAULT_LANGNAME=1033\r\n\r\n[NEW]\r\nkey=v\r\n\r\n");
}

TEST_F(IniTest, AFailedWriteKeepsTheOldFile)
{
    load("[DEFAULT]\r\nDEFAULT_LANGNAME=1033\r\n\r\n");
    const std::string before = readDeviceFile(kIni);
    // The drive fills up part-way through the new file.
    {
        // The limit lasts only for this block, so the read-back below is not cut short.
        kivo::test::FileSizeLimit full(10);
        // The new file would be 36 bytes against a limit of 10; SetValue reports 0, and the file
        // must keep the old bytes.
        EXPECT_EQ(ini.SetValue(u"DEFAULT", u"DEFAULT_LANGNAME", u"1031"), 0);
    }
    EXPECT_EQ(readDeviceFile(kIni), before);
}

// A killed write leaves its unfinished file beside LANGUAGE.ini; the next
// write removes it (and the one fixed name of earlier versions), yet not the
// file of a write still under way, which its writer holds locked.
TEST_F(IniTest, AWriteRemovesWhatKilledWritesLeftButNotALiveOnes)
{
    load("[DEFAULT]\r\nDEFAULT_LANGNAME=1033\r\n\r\n");
    const std::string file = ce::resolvePath(kIni);
    // The plain ".tmp" name and two numbered names, slot 1 and the last slot, kTemporarySlots - 1,
    // all hold half-written content.
    const std::string killed[] = { file + ".tmp", file + ".1.tmp", file + "." + std::to_string(ce::kTemporarySlots - 1) + ".tmp" };
    for (const std::string& left : killed)
        std::ofstream(left) << "[DEFAULT]\r\nDEFA";
    // Slot 0 stands for a live writer: another descriptor holds an exclusive flock on it for as
    // long as the check runs.
    const std::string live = file + ".0.tmp";
    std::ofstream(live) << "[DEF";
    const int writer = ::open(live.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    // The write succeeds even though slot 0 is locked, and it deletes only the unlocked leftovers.
    EXPECT_EQ(ini.SetValue(u"DEFAULT", u"DEFAULT_LANGNAME", u"1031"), 1);
    for (const std::string& left : killed)
        EXPECT_FALSE(std::filesystem::exists(left)) << left;
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_EQ(readDeviceFile(kIni), "[DEFAULT]\r\nDEFAULT_LANGNAME=1031\r\n\r\n");
    ::close(writer);
}

TEST_F(IniTest, CommentLinesAreNeitherKeysNorSectionsAndAreNotWrittenBack)
{
    // A line whose first non-space character is ';' is a comment, even one shaped like a key or
    // like "[Hidden]". So the count stays at one section, and Serialise drops every comment.
    load("[DEFAULT]\r\n;old=1\r\n  ; spaced=2\r\n;[Hidden]\r\nkept=3\r\n");
    EXPECT_EQ(ini.GetInt(u"DEFAULT", u";old", 77), 77);
    EXPECT_EQ(ini.GetInt(u"DEFAULT", u"; spaced", 77), 77);
    EXPECT_EQ(ini.GetInt(u"DEFAULT", u"kept", 77), 3);
    EXPECT_EQ(ini.SectionCount(), 1);
    EXPECT_EQ(ini.Serialise(), "[DEFAULT]\r\nkept=3\r\n\r\n");
}

// How long many sections take to load is measured in the benchmarks.
TEST_F(IniTest, ManySectionsLoadAndATwiceOpenedOneStaysOne)
{
    // 20000 sections, then S7 opened again at the end. Its key joins the first S7, so the count
    // stays 20000 and both k and late read from S7.
    constexpr int kSections = 20000;
    std::string text;
    for (int i = 0; i < kSections; ++i)
        text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[S7]\nlate=1\n";
    // Parse takes the text directly, with no file involved.
    ini.Parse(text);
    EXPECT_EQ(ini.SectionCount(), kSections);
    EXPECT_EQ(ini.GetInt(u"S7", u"k", -1), 7);
    EXPECT_EQ(ini.GetInt(u"S7", u"late", -1), 1);
    EXPECT_EQ(ini.GetInt(u"S19999", u"k", -1), 19999);
}

TEST_F(IniTest, AFileThatCannotBeMadeFailsTheLoad)
{
    // The folders on this path do not exist, so LoadFile gives -1 instead of treating it as an
    // empty file to create later.
    EXPECT_EQ(ini.LoadFile(u"\\SystemDrive\\nowhere\\at\\all.ini"), -1);
}

// A file that is there but cannot be read, or whose folder cannot be listed
// (the name spelt otherwise: where it is cannot be told), is no missing
// file: the load fails, and no change is written over it, in its folder or
// in the working directory, whose files have the names a write's temporary
// files would have beside an empty name.
TEST_F(IniTest, AFileThatCannotBeReadIsNeitherMadeNorWrittenOver)
{
    // 65534 serves as both the uid and the gid of the account the load runs under.
    constexpr uid_t kOther = 65534;
    struct Case {
        const char* what;
        uid_t fileOwner;
        mode_t fileMode;
        mode_t folderMode;
        const char* asked;
    };
    // Cases: the file belongs to root with 0600, so the account cannot read it. The file is the
    // account's own but write-only (0200). The folder is 0300, so it can be searched but not
    // listed, and the asked name is spelt in lower case.
    const Case cases[] = {
        { "another account's file", 0, 0600, 0700, "\\SystemDrive\\lang\\config\\LANGUAGE.ini" },
        { "a file it may write but not read", kOther, 0200, 0700, "\\SystemDrive\\lang\\config\\LANGUAGE.ini" },
        { "the folder not listable", 0, 0644, 0300, "\\SystemDrive\\lang\\config\\language.ini" },
    };
    // contents maps every file name in a folder to its bytes, so comparing before and after
    // catches any file made, removed or changed.
    auto contents = [](const std::string& dir) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(e.path(), std::ios::binary);
            files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    const std::string root = ce::deviceRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeDeviceFile("\\SystemDrive\\lang\\config\\LANGUAGE.ini", "[S]\r\nk=1\r\n");
        // writeDeviceFile returns the host path; the folder is everything before the last '/'.
        const std::string config = file.substr(0, file.rfind('/'));
        const std::string cwd = ce::resolvePath("\\SystemDrive\\lang\\cwd", true);
        std::filesystem::create_directories(cwd);
        // Files named like temporary files beside an empty name. They belong to the other account,
        // so only the code's own choice could keep them unremoved.
        for (const char* name : { ".0.tmp", ".1.tmp", ".tmp", ".abc123.tmp" })
            std::ofstream(cwd + "/" + name) << "mine " << name;
        for (const auto& e : std::filesystem::directory_iterator(cwd))
            ASSERT_EQ(::chown(e.path().c_str(), kOther, kOther), 0);
        // Both folders are the other account's, so only the modes set for each case stand in its
        // way.
        for (const std::string& dir : { config, cwd })
            ASSERT_EQ(::chown(dir.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(config.c_str(), c.folderMode), 0);
        // The account may pass through the folders above.
        std::vector<std::pair<std::string, mode_t>> above;
        // Each folder above gains execute for group and others (0011); its old mode is kept in
        // above and put back after the run.
        for (const std::string& dir : { root, root + "/SystemDrive", root + "/SystemDrive/lang" }) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.c_str(), &st), 0);
            above.emplace_back(dir, st.st_mode & 07777);
            ::chmod(dir.c_str(), (st.st_mode & 07777) | 0011);
        }
        // Snapshots are taken before the account runs, for comparison afterwards.
        const auto inConfig = contents(config), inCwd = contents(cwd);

        // Runs the lambda as kOther and returns its value: 100 if chdir fails, otherwise bit 1 set
        // if the load did not give -1 and bit 2 set if SetValue returned nonzero.
        const int answered = kivo::test::runAsAccount(kOther, [&] {
            if (::chdir(cwd.c_str()) != 0)
                return 100;
            CeConfigFileManager mine;
            const int loaded = mine.LoadFile(QString::fromLatin1(c.asked).toStdU16String());
            const int written = mine.SetValue(u"S", u"k", u"2");
            return (loaded != -1 ? 1 : 0) | (written != 0 ? 2 : 0);
        });
        // Modes are restored before the skip check, and config becomes 0700 again, so remove_all
        // can list and delete it even after a skip.
        for (const auto& [dir, mode] : above)
            ::chmod(dir.c_str(), mode);
        ::chmod(config.c_str(), 0700);
        if (answered == kivo::test::kCannotConfine)
            GTEST_SKIP() << "needs root to act as another account";
        EXPECT_EQ(answered, 0) << "1: loaded, 2: written";
        EXPECT_EQ(contents(config), inConfig);
        EXPECT_EQ(contents(cwd), inCwd);
        // Each case starts from a fresh file and working folder.
        std::filesystem::remove_all(root + "/SystemDrive/lang");
    }
}

class LangTest : public UiTest {
protected:
    // strings is the process-wide instance, shared by every LangTest.
    CeLangStringFileResMgr& strings = CeLangStringFileResMgr::Instance();
    void setIni(const std::string& text)
    {
        writeDeviceFile(kIni, text);
        // Both shared instances are reset, so the next call reads the new LANGUAGE.ini instead of
        // the state held from before.
        CeConfigFileManager::ResetInstance();
        strings.ResetForTests();
    }
};

TEST_F(LangTest, IdFileEscapesSkipsEmptyAndGivesTheFirstOfTwins)
{
    const auto records = CeLangStringFileResMgr::ParseIdFile(
        u"12;Hello\\nWorld\r\n13; \r\n14 ;  a\\\\b\\r\\q\t\n15;cut\\0here\n;nothing\nabc;text\n12;second\n16;x;y\n");
    std::vector<std::pair<int, std::u16string>> got;
    for (const auto& r : records)
        got.emplace_back(r.id, r.text);
    const std::vector<std::pair<int, std::u16string>> expected = {
        { 12, u"Hello\nWorld" }, { 14, u"a\\b\r\\q" }, { 15, u"cut" }, { 12, u"second" }, { 16, u"x" },
    };
    EXPECT_EQ(got, expected);
}

TEST_F(LangTest, TheDeviceTemplateGivesEveryScreenText)
{
    // The template installed by the fixture sets 1033, and every id listed has text.
    EXPECT_EQ(strings.GetLanguage(), 1033);
    for (int id : { 10001, 10002, 10003, 10004, 10005, 10006, 10011, 10012, 10013, 10014, 10015, 10021, 10022, 10031,
             10032, 10041, 10042, 10043, 10051, 10052, 10053, 10061, 10062, 10071, 10091, 10101, 10201, 10202, 10301,
             10401 })
        EXPECT_FALSE(strings.String(id).empty()) << id;
    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A size of 4 copies "Pai" plus its terminator and returns 3; size 0 at buffer + 1 leaves
    // buffer[0] as 'P'.
    EXPECT_EQ(strings.GetString(10006, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"Pai");
    EXPECT_EQ(strings.GetString(10006, buffer + 1, 0), 0);
    EXPECT_EQ(buffer[0], u'P');
    EXPECT_EQ(strings.GetString(4711, buffer, 8), 0);
    EXPECT_EQ(std::u16string(buffer), u"Pai") << "an unknown id leaves the buffer";
}

TEST_F(LangTest, LanguagesByIdentifierAndTheDefaultWrittenBack)
{
    // Policy 1 reads files from RES_FILE_LOCATION: the English one relative to the program folder,
    // the German one an absolute device path, the French one missing. DEFAULT_LANGNAME=0 means no
    // language is loaded, so every id gives an empty string.
    setIni("[DEFAULT]\r\nDEFAULT_LANG_POLICY=1\r\nDEFAULT_LANGNAME=0\r\n[RES_FILE_LOCATION]\r\n"
           "ENG_LANG_FILE=Language\\en.txt\r\nGER_LANG_FILE=\\SystemDrive\\de.txt\r\n"
           "FRE_LANG_FILE=Language\\missing.txt\r\n");
    writeDeviceFile(std::string(kProgramDir) + "\\Language\\en.txt", utf16File(u"1;One\r\n"));
    writeDeviceFile("\\SystemDrive\\de.txt", utf16File(u"1;Eins\n"));
    EXPECT_EQ(strings.GetLanguage(), 0);
    EXPECT_EQ(strings.String(1), u"");

    // 2057 uses ENG_LANG_FILE. Success returns 1 and writes 2057 back as DEFAULT_LANGNAME.
    EXPECT_EQ(strings.SetLanguage(2057), 1);
    EXPECT_EQ(strings.String(1), u"One");
    EXPECT_EQ(strings.GetLanguage(), 2057);
    EXPECT_NE(readDeviceFile(kIni).find("DEFAULT_LANGNAME=2057\r\n"), std::string::npos);

    // 1039 has no file key, so there is nothing to load.
    EXPECT_EQ(strings.SetLanguage(1039), 0);
    EXPECT_EQ(strings.SetLanguage(1036), 0) << "a file that is not there";
    EXPECT_EQ(strings.String(1), u"One") << "the strings held stay";
    EXPECT_EQ(strings.SetLanguage(1031), 1);
    EXPECT_EQ(strings.String(1), u"Eins");
    // Asking for 0 keeps 1031 as the current language.
    EXPECT_EQ(strings.SetLanguage(0), 1) << "the default is the last loaded";
    EXPECT_EQ(strings.GetLanguage(), 1031);

    char16_t key[14];
    // The key is 13 characters plus a terminator, so a size of 13 is too small and gives 0, as an
    // unknown language does.
    EXPECT_EQ(CeLangStringFileResMgr::GetLanguageFileKey(2057, key, 14), 13);
    EXPECT_EQ(std::u16string(key), u"ENG_LANG_FILE");
    EXPECT_EQ(CeLangStringFileResMgr::GetLanguageFileKey(1033, key, 13), 0);
    EXPECT_EQ(CeLangStringFileResMgr::GetLanguageFileKey(1039, key, 14), 0);
}

TEST_F(LangTest, WithoutAPolicyEachLanguageHasAFileOfItsOwn)
{
    // With no DEFAULT_LANG_POLICY, the RES_FILE_LOCATION file is used even though a text and
    // mapping pair is set, so 1 reads "One", not "Mapped".
    setIni("[DEFAULT]\r\nDEFAULT_LANGNAME=0\r\n[RES_FILE_LOCATION]\r\nENG_LANG_FILE=Language\\en.txt\r\n"
           "[VEDRA_RES_FILE_LOCATION]\r\nENG_LANG_FILE=t.txt\r\nMAPPING_FILE_LOCATION=m.txt\r\n");
    writeDeviceFile(std::string(kProgramDir) + "\\Language\\en.txt", utf16File(u"1;One\r\n"));
    writeDeviceFile(std::string(kProgramDir) + "\\t.txt", utf16File(u"Mapped\n"));
    writeDeviceFile(std::string(kProgramDir) + "\\m.txt", utf16File(u"1;1\n"));
    EXPECT_EQ(strings.SetLanguage(2057), 1);
    EXPECT_EQ(strings.String(1), u"One");
}

TEST_F(LangTest, TextAndMappingFiles)
{
    // Policy 2 reads a text file of lines and a mapping file of "id;line number" pairs from the
    // VEDRA section.
    setIni("[DEFAULT]\r\nDEFAULT_LANG_POLICY=2\r\n[VEDRA_RES_FILE_LOCATION]\r\nENG_LANG_FILE=t.txt\r\n"
           "MAPPING_FILE_LOCATION=m.txt\r\nGER_LANG_FILE=none.txt\r\nFRE_LANG_FILE=empty.txt\r\n");
    writeDeviceFile(std::string(kProgramDir) + "\\t.txt", utf16File(u"First\r\n\r\n  Second\\n  \nUnmapped\n"));
    writeDeviceFile(std::string(kProgramDir) + "\\m.txt", utf16File(u"100;2\r\n101;1\n102;9\n"));
    writeDeviceFile(std::string(kProgramDir) + "\\empty.txt", utf16File(u"\n"));
    EXPECT_EQ(strings.SetLanguage(1033), 1);
    EXPECT_EQ(strings.String(100), u"Second\n");
    EXPECT_EQ(strings.String(101), u"First");
    EXPECT_EQ(strings.Count(), 2);
    EXPECT_TRUE(boxes.empty());

    // A missing German file returns 0 and shows a box, yet the strings held stay. An empty French
    // file still returns 1 but shows a different box.
    EXPECT_EQ(strings.SetLanguage(1031), 0);
    EXPECT_EQ(boxes, std::vector<std::string>({ "Id:1031: lang or lang maping file not Present!" }));
    EXPECT_EQ(strings.String(101), u"First");
    EXPECT_EQ(strings.SetLanguage(1036), 1);
    EXPECT_EQ(boxes.back(), "Id:1036:  init lang File Failed!");
}

TEST_F(LangTest, TheLastLinesCountWithoutALineEnd)
{
    setIni("[DEFAULT]\r\nDEFAULT_LANG_POLICY=2\r\n[VEDRA_RES_FILE_LOCATION]\r\nENG_LANG_FILE=t.txt\r\n"
           "MAPPING_FILE_LOCATION=m.txt\r\n");
    // Neither file ends with a line end, yet each last line counts.
    writeDeviceFile(std::string(kProgramDir) + "\\t.txt", utf16File(u"One\nTwo"));
    writeDeviceFile(std::string(kProgramDir) + "\\m.txt", utf16File(u"200;1\n201;2"));
    EXPECT_EQ(strings.SetLanguage(1033), 1);
    EXPECT_EQ(strings.String(200), u"One");
    EXPECT_EQ(strings.String(201), u"Two");
    EXPECT_EQ(strings.Count(), 2);
}

} // namespace
} // namespace kivo::bt::test
