/*
 * Tests the probe's file helpers: the format of a log line, appending with optional folder
 * creation and a size limit, the mapping from probe results to the launch-browser verdict, and
 * writing and reading the verdict file. The reader returns an optional, which keeps three cases
 * apart: a value, an empty string for a missing file, and no value for a file that exists but
 * cannot be read. Each test that touches files gets its own temporary device root.
 */
#include "platform/paths.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"
#include "wifi/core/probe_files.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kivowifi;

TEST(ProbeFiles, LogLineFormat)
{
    // Date and time are zero-padded, joined by " - ", followed by " - ", the message and a CRLF
    // ending.
    QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 2));
    EXPECT_EQ(logLine(when, QStringLiteral("[In X - y()] hello")),
        QStringLiteral("2024-03-09 - 07:05:02 - [In X - y()] hello\r\n"));
}

TEST(ProbeFiles, AppendLogLineFolderAndSizeLimit)
{
    kivo::test::TempDeviceRoot root;
    const QString file = QStringLiteral("/SystemDrive/Falmo/program/wifi/Log/Test.txt");
    // Without its folder nothing is written unless asked to create it.
    EXPECT_FALSE(appendLogLine(file, QStringLiteral("a"), false));
    EXPECT_FALSE(std::filesystem::exists(root.path() + "/SystemDrive"));
    EXPECT_TRUE(appendLogLine(file, QStringLiteral("a"), true));
    // The folder now exists, so a plain append succeeds; the accented character is written as its
    // two UTF-8 bytes.
    EXPECT_TRUE(appendLogLine(file, QStringLiteral("b é"), false));
    std::string text = root.readFile(file.toStdString());
    EXPECT_NE(text.find(" - a\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - b \xC3\xA9\r\n"), std::string::npos);

    // Above 2 MB the file starts over.
    std::string big(LOG_SIZE_LIMIT + 1, 'x');
    root.writeFile(file.toStdString(), big);
    EXPECT_TRUE(appendLogLine(file, QStringLiteral("fresh"), false));
    text = root.readFile(file.toStdString());
    EXPECT_LT(text.size(), 100u);
    EXPECT_NE(text.find(" - fresh\r\n"), std::string::npos);
    // Exactly at the limit it is kept.
    root.writeFile(file.toStdString(), std::string(LOG_SIZE_LIMIT, 'x'));
    EXPECT_TRUE(appendLogLine(file, QStringLiteral("kept"), false));
    EXPECT_GT(root.readFile(file.toStdString()).size(), size_t(LOG_SIZE_LIMIT));
}

TEST(ProbeFiles, VerdictForProbeResults)
{
    struct {
        int result, value;
    } cases[] = { { 204, 1 }, { 200, 1 }, { 1, 1 }, { 0, 0 }, { -1, 2 }, { -3, 2 } };
    for (auto c : cases)
        EXPECT_EQ(launchBrowserValueForProbe(c.result), c.value) << c.result;
}

TEST(ProbeFiles, WriteLaunchBrowserReplacesTheFileInTheProgramDirectory)
{
    kivo::test::TempDeviceRoot root;
    ce::setProgramDirectory("\\SystemDrive\\Falmo\\program\\wifi");
    // Without the program directory the write is skipped.
    EXPECT_FALSE(writeLaunchBrowser(LAUNCH_BROWSER_NO_RESULT));
    ce::ensureDirectory("\\SystemDrive\\Falmo\\program\\wifi");
    // An existing file with a section header and other lines is replaced whole by the single line,
    // with no section and no trailing newline.
    root.writeFile(BROWSER_STATUS_PATH, "[General]\nLaunchBrowser=0\nsomething else\n");
    EXPECT_TRUE(writeLaunchBrowser(LAUNCH_BROWSER_NO_RESULT));
    EXPECT_EQ(root.readFile(BROWSER_STATUS_PATH), "LaunchBrowser=999");
    EXPECT_TRUE(writeLaunchBrowser(LAUNCH_BROWSER_INTERNET));
    EXPECT_EQ(root.readFile(BROWSER_STATUS_PATH), "LaunchBrowser=1");
}

TEST(ProbeFiles, ReadingTheVerdict)
{
    struct {
        const char* text;
        const char* value;
    } cases[] = {
        { "LaunchBrowser=0", "0" },
        { "LaunchBrowser=999", "999" },
        { "  LaunchBrowser = 1 \r\n", "1" },
        { "[General]\nLaunchBrowser=2\n", "2" },
        { "[Other]\nLaunchBrowser=2\n", "" },
        { "", "" },
        { "LaunchBrow", "" },
        { "; note\nOther=1\nLaunchBrowser=\n", "" },
        { "\xff\xfe\x00garbage", "" },
    };
    for (auto c : cases)
        EXPECT_EQ(launchBrowserFromText(QByteArray(c.text)), QString::fromLatin1(c.value)) << c.text;
    // A NUL ends the value; the blanks before it are trimmed all the same.
    const char nulAfterBlank[] = "LaunchBrowser=0 \0";
    const char nulInLine[] = "LaunchBrowser= 1\t\0junk\n";
    // sizeof minus one drops only the literal's own terminating NUL, so the NUL inside the text
    // reaches the parser.
    EXPECT_EQ(launchBrowserFromText(QByteArray(nulAfterBlank, sizeof nulAfterBlank - 1)), QStringLiteral("0"));
    EXPECT_EQ(launchBrowserFromText(QByteArray(nulInLine, sizeof nulInLine - 1)), QStringLiteral("1"));

    kivo::test::TempDeviceRoot root;
    EXPECT_EQ(readLaunchBrowser(), QString());
    root.writeFile(BROWSER_STATUS_PATH, "LaunchBrowser=0");
    EXPECT_EQ(readLaunchBrowser(), QStringLiteral("0"));
    // Written by the probe through the program directory, read by the path.
    ce::setProgramDirectory("\\SystemDrive\\Falmo\\Program\\WiFi");
    ASSERT_TRUE(writeLaunchBrowser(LAUNCH_BROWSER_INTERNET));
    EXPECT_EQ(readLaunchBrowser(), QStringLiteral("1"));
}

TEST(ProbeFiles, AVerdictFileThatCannotBeReadIsNotAMissingOne)
{
    using kivo::test::Starve;
    kivo::test::TempDeviceRoot root;
    const std::string path = ce::resolvePath(BROWSER_STATUS_PATH, true);
    // A file holding a verdict, read as the starving allows: its value, or
    // nothing at all, never the "no verdict" of a missing file.
    root.writeFile(BROWSER_STATUS_PATH, "LaunchBrowser=1");
    for (Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        // Left without a value when the read cannot open the file, as opposed to an empty string,
        // which means no file.
        std::optional<QString> value;
        {
            kivo::test::DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            value = readLaunchBrowser();
        }
        // Only with no descriptor free does the read fail; with one free it still returns the
        // stored verdict.
        if (how == Starve::NoneFree) {
            EXPECT_FALSE(value.has_value());
        } else {
            EXPECT_EQ(value, QStringLiteral("1"));
        }
    }
    // A folder at the file's name: there, but not readable as a file.
    std::filesystem::remove(path);
    // A directory at the file's path counts as present but unreadable, so there is no value; once
    // it is removed the result is the empty string of a missing file.
    std::filesystem::create_directory(path);
    EXPECT_FALSE(readLaunchBrowser().has_value());
    std::filesystem::remove(path);
    EXPECT_EQ(readLaunchBrowser(), QString());
}
