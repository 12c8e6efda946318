// Whole sync runs against the local sync service.
#include "wifi/sync/testfaults.h"

#include "tests/platform/wm_test_util.h"
#include "tests/wifi/sync/sync_service_fixture.h"

#include <QCryptographicHash>
#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

namespace {

using kivo::sim::HttpRequest;
using kivo::sim::HttpResponse;
using kivo::sim::SyncAction;
using kivo::test::kSyncLogDir;
using kivo::test::kUuid;

const std::string kTracks = "/DataDrive/Falmo/Tracks";
const std::string kCatalogs = std::string(kSyncLogDir) + "/RCF_TCF";

// Builds a recording GPX whose extensions carry type, profile, time, length, bounds and average
// speed. The point's name carries an escaped ampersand. A GPX without these extensions can no
// longer yield a record for upload, as RecordingWhoseRecordCannotBeBuiltIsSkipped shows.
std::string recordingGpx(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"><trk><type>Cycling</type><extensions>"
           "<profile>Profile1</profile><time>2013-05-04T17:03:21Z</time><length>12.5</length>"
           "<minlat>47.1</minlat><minlon>8.2</minlon><avgspeed>20.1</avgspeed></extensions>\n<trkseg>\n"
           "<trkpt lat=\"47.1\" lon=\"8.2\"><name>"
        + name + " &amp; co</name></trkpt>\n</trkseg></trk></gpx>\n";
}

// A minimal third-party track: just a name and an empty segment, with no extensions.
std::string trackGpx(const std::string& name)
{
    return "<?xml version=\"1.0\"?><gpx><trk><name>" + name + "</name><trkseg/></trk></gpx>";
}

// Hashes only the first 1499 bytes, as SHA-512 in hex, giving 128 characters. substr clamps, so a
// 5-byte content is hashed whole, while two contents that share their first 1499 bytes get the
// same hash. The engine finds files by the hashes named in action lists, so this must match how it
// hashes a file.
std::string hashOf(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content.substr(0, 1499)), QCryptographicHash::Sha512)
        .toHex()
        .toStdString();
}

class SyncRunTest : public kivo::test::SyncServiceFixture {
protected:
    // Clears the free-space override and the copy faults before the base teardown, so a test that
    // lowers the space or arms a copy error cannot leak into the next test.
    void TearDown() override
    {
        ce::setFreeSpaceOverride("DataDrive", std::nullopt);
        kivo::sync::setCopyFaultsForTesting({});
        SyncServiceFixture::TearDown();
    }

    // A file at a device path; returns its content.
    std::string put(const std::string& devicePath, const std::string& content)
    {
        // Returning the content lets callers keep the exact bytes they later compare or hash.
        m_root.writeFile(devicePath, content);
        return content;
    }
    // Recordings go under Profile1 and by default get .bin and .fit side files next to the GPX.
    // The returned GPX content is what hashOf is applied to.
    std::string recording(const std::string& name, bool sideFiles = true)
    {
        const std::string base = kTracks + "/Profile1/" + name;
        if (sideFiles) {
            put(base + ".bin", "bin");
            put(base + ".fit", "fit");
        }
        return put(base + ".gpx", recordingGpx(name));
    }
    // Third-party tracks lie directly in Tracks; the optional side file is a .bin only.
    std::string track(const std::string& name, bool sideFiles = false)
    {
        if (sideFiles)
            put(kTracks + "/" + name + ".bin", "bin");
        return put(kTracks + "/" + name + ".gpx", trackGpx(name));
    }
    bool has(const std::string& devicePath) const { return exists(devicePath); }
    // The hidden entries of the Tracks folder.
    std::vector<std::string> hiddenInTracks() const
    {
        std::vector<std::string> names;
        // None when the folder is missing: the expectations on its tracks tell.
        std::error_code missing;
        // Passing an error_code makes a missing folder yield an end iterator instead of throwing.
        // Only the first character of each name is checked, so ".mine" and ".sync-copy-…" both
        // count.
        for (const auto& e : std::filesystem::directory_iterator(ce::resolvePath(kTracks), missing))
            if (e.path().filename().string()[0] == '.')
                names.push_back(e.path().filename().string());
        return names;
    }

    // Runs one sync and returns its signals, one line each.
    std::vector<std::string> run(const QString& sessionID = QString())
    {
        // Each run gets a fresh engine, so no state carries over between runs except what lies on
        // disk or in the service.
        auto sync = engine();
        std::vector<std::string> seen;
        // Formats a status signal as "status n [detail] [error]". On success the detail holds the
        // uploads and downloads as "up,down", for example "[2,2]".
        QObject::connect(sync.get(), &WiFiSync::wifiSyncStatusSignal, [&](int n, QString detail, QString error) {
            seen.push_back("status " + std::to_string(n) + " [" + detail.toStdString() + "] [" + error.toStdString()
                + "]");
        });
        // The first progress signal marks the point where the action list has been read.
        // m_onActionList fires only if nothing came before it, so it fires at most once per run.
        // The error text is appended with no separator.
        QObject::connect(sync.get(), &WiFiSync::wifiSyncFinishSignal, [&](int up, int down, int cur, int total, QString e) {
            if (seen.empty() && m_onActionList)
                m_onActionList();
            seen.push_back("progress " + std::to_string(up) + " " + std::to_string(down) + " " + std::to_string(cur)
                + " " + std::to_string(total) + e.toStdString());
        });
        QObject::connect(sync.get(), &WiFiSync::wifiSyncErrorSignal,
            [&](QString error) { seen.push_back("error [" + error.toStdString() + "]"); });
        // Keeps the date of the finished signal for checks such as the time-and-date format in the
        // happy path.
        QObject::connect(
            sync.get(), &WiFiSync::wifiSyncAllGpxSyncFinishedSignal, [&](int up, int down, QString date) {
                m_syncDate = date;
                seen.push_back("finished " + std::to_string(up) + " " + std::to_string(down));
            });
        // The whole run happens inside this call. seen is returned right after it, and the lambdas
        // capture it by reference, so every signal must have been emitted by now.
        sync->WiFiSyncInit(sessionID);
        return seen;
    }

    // Logging off: the run cleans up after itself.
    void loggingOff() { writeDebugSetting(""); }

    // Holds the date text of the last finished signal, checked as "hh:mm:ss yyyy-MM-dd".
    QString m_syncDate;
    // Runs when the run has read its action list.
    std::function<void()> m_onActionList;
};

using Signals = std::vector<std::string>;

TEST_F(SyncRunTest, HappyPathDownloadsUploadsAndDeletes)
{
    // The listener process must be listening before the run, so that the run's broadcast can be
    // seen in another process.
    kivo::test::Child listener("wmsg", { "listen", "--class", "SyncListener", "--count", "1" });
    // rfind at position 0 is a starts-with check.
    ASSERT_EQ(listener.readLine().rfind("listening", 0), 0u);

    const std::string ride = recording("Ride");
    const std::string old = recording("Old");
    // Keep has no side files and no action names it, so it must survive the run untouched.
    recording("Keep", false);
    const std::string gone = track("Gone", true);
    const std::string alps = track("Alps");
    const std::string first = "<gpx>first download</gpx>";
    const std::string second = "<gpx>second</gpx>";
    // With this setting, every uploaded file is deleted from the device along with its side files.
    m_service->setUploadSetting("delete_after_upload");
    // Action verbs match in any case, and "rename" is not an action, so the run counts 2 uploads
    // and 2 downloads. The second download is titled Alps while Alps.gpx still exists, so it lands
    // as Alps(1).gpx. This shows the downloads are placed before the upload of Alps removes the
    // original.
    m_service->setActions(kUuid,
        {
            { "Download", "Tom & Jerry, live", m_service->addDownload(first), "" },
            { "download", "Alps", m_service->addDownload(second), "" },
            { "UPLOAD", "", "", hashOf(ride) },
            { "upload", "", "", hashOf(alps) },
            { "delete", "", "", hashOf(gone) },
            { "Delete", "", "", hashOf(old) },
            { "rename", "", "", hashOf(ride) }, // not an action
        });

    // The total is 4 because deletions are not counted. The current count runs from 0 to 4 before
    // the status and finished signals.
    EXPECT_EQ(run(), (Signals { "progress 2 2 0 4", "progress 2 2 1 4", "progress 2 2 2 4", "progress 2 2 3 4",
                         "progress 2 2 4 4", "status 0 [2,2] []", "finished 2 2" }));
    const QStringList date = m_syncDate.split(' ');
    ASSERT_EQ(date.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(date[0]).hasMatch()) << m_syncDate.toStdString();
    EXPECT_EQ(date[1], QDate::currentDate().toString("yyyy-MM-dd"));

    // The broadcast reached the other process.
    EXPECT_NE(listener.readLineStartingWith("posted").find("msg=0x046F wparam=0 lparam=0"), std::string::npos);

    // The device: downloads under safe, unique names (the title's comma is
    // part of the name); deletions and uploads with their side files.
    EXPECT_EQ(read(kTracks + "/Tom & Jerry, live.gpx"), first);
    EXPECT_EQ(read(kTracks + "/Alps(1).gpx"), second);
    // Ride and Alps go because they were uploaded with delete_after_upload set; Old and Gone go
    // because they were named by delete actions. Each takes its side files with it.
    for (const char* goneFile : { "/Profile1/Ride.gpx", "/Profile1/Ride.bin", "/Profile1/Ride.fit", "/Profile1/Old.gpx",
             "/Profile1/Old.bin", "/Profile1/Old.fit", "/Gone.gpx", "/Gone.bin", "/Alps.gpx" })
        EXPECT_FALSE(has(kTracks + goneFile)) << goneFile;
    EXPECT_TRUE(has(kTracks + "/Profile1/Keep.gpx"));

    // The service: what it stored, with the metadata of each upload.
    const auto uploads = m_service->uploads();
    // Uploads arrive in action order. Recordings are sent as RCF with their hash in the metadata,
    // and third-party tracks as TCF.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].sha512, hashOf(ride));
    EXPECT_EQ(uploads[0].metaType, "RCF");
    EXPECT_EQ(uploads[0].content, ride);
    EXPECT_NE(uploads[0].metaData.find("\"o_hash\":\"" + hashOf(ride) + "\""), std::string::npos);
    EXPECT_EQ(uploads[1].metaType, "TCF");
    EXPECT_EQ(uploads[1].content, alps);
    EXPECT_TRUE(m_service->faults().empty());
    // Downloads come before uploads. Deletions never contact the service, so they leave no event.
    EXPECT_EQ(m_service->events(),
        (std::vector<std::string> { std::string("session ") + kUuid, std::string("setting ") + kUuid,
            std::string("tracklist ") + kUuid, "download track1.gpx", "download track2.gpx", "upload " + hashOf(ride),
            "upload " + hashOf(alps) }));
    // The catalogs it was sent name every track found.
    const auto catalogs = m_service->catalogsOf(kUuid);
    // The first catalog (RCF) lists recordings and the second (TCF) lists tracks. Both are built
    // before any action, so they also name the tracks deleted later.
    for (const std::string& content : { ride, old })
        EXPECT_NE(catalogs.first.find(hashOf(content)), std::string::npos);
    for (const std::string& content : { gone, alps })
        EXPECT_NE(catalogs.second.find(hashOf(content)), std::string::npos);

    // Logging is on: the run's files stay for inspection.
    EXPECT_TRUE(has(kCatalogs + "/RCF.txt"));
    EXPECT_TRUE(has(std::string(kSyncLogDir) + "/temp.json"));
    EXPECT_TRUE(has(std::string(kSyncLogDir) + "/response.xml"));
}

TEST_F(SyncRunTest, SessionFailuresEndWithTheirStatus)
{
    // Each case arranges one failure before the session is obtained and gives the single status
    // signal it should end with.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Signals expected;
    } cases[] = {
        { "empty answer", [&] { m_service->scriptReturn("getSessionID", " "); }, { "status 1 [] [E123002]" } },
        { "error answer", [&] { m_service->scriptReturn("getSessionID", "ERROR 4"); }, { "status 1 [] [E123002]" } },
        { "server error", [&] { m_service->scriptHttp("getSessionID", HttpResponse::text(500, "")); },
            { "status 4 [] [E123001]" } },
        { "session step throws", [&] { kivo::sync::armTestFault("getSessionID"); }, { "status 4 [] [E123001]" } },
        { "no identity", [&] { m_root.writeFile(kivo::test::kDeviceXml, "<device/>"); }, { "status 4 [] [E123005]" } },
    };
    // With logging off, every case also checks that a failed run removes the log folder.
    loggingOff();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are cleared on every pass, so the count after the loop covers only the last
        // case, the one without identity.
        m_server.clearRequests();
        // The recording is rewritten on every pass and must still be there after each failure.
        recording("Ride");
        c.arrange();
        EXPECT_EQ(run(), c.expected);
        EXPECT_FALSE(has(kSyncLogDir)); // cleaned up
        EXPECT_TRUE(has(kTracks + "/Profile1/Ride.gpx"));
    }
    // Without identity nothing was sent at all.
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(SyncRunTest, GivenSessionIsUsedAndTrackListFailureEndsTheRun)
{
    track("Alps");
    // The session the caller obtained: no session request.
    QString session;
    QString code;
    // The session is obtained outside the run. Clearing the requests afterwards means the count
    // below holds only the run's own requests.
    ASSERT_TRUE(engine()->getSessionID(session, code));
    m_server.clearRequests();
    m_service->scriptReturn("getTrackList", "Error: catalog refused");
    // An answer starting with "Error:" counts as a failed track list. It ends the run with status
    // 4, and the error carries a message after the code.
    EXPECT_EQ(run(session), Signals { "status 4 [] [E123001:Unable to connect to server.Please check your network.]" });
    ASSERT_EQ(m_server.requestCount(), 2u); // upload setting, track list
    EXPECT_TRUE(logged("getTrackList return false, exit."));
}

// A run whose action list gives no uploads or downloads emits one progress signal of zeros and
// then status 2 with E123003.
TEST_F(SyncRunTest, ActionListsThatGiveNothingToTransfer)
{
    const std::string gone = track("Gone", true);
    // Only deletions: they happen, then nothing is left to sync.
    m_service->setActions(kUuid, { { "delete", "", "", hashOf(gone) }, { "delete", "", "", std::string(128, 'f') } });
    EXPECT_EQ(run(), (Signals { "progress 0 0 0 0", "status 2 [] [E123003]" }));
    EXPECT_FALSE(has(kTracks + "/Gone.gpx"));
    EXPECT_FALSE(has(kTracks + "/Gone.bin"));
    EXPECT_TRUE(logged("Can't find this Hash code in RCF&TCF."));

    // A truncated array, a lone object and non-JSON text are each logged as a parse failure. Each
    // then ends like an empty list, not as an error.
    for (const char* text : { "[{\"o_action\":\"download\",", "{\"o_action\":\"upload\"}", "not json" }) {
        SCOPED_TRACE(text);
        m_service->setActionListText(kUuid, text);
        EXPECT_EQ(run(), (Signals { "progress 0 0 0 0", "status 2 [] [E123003]" }));
        EXPECT_TRUE(logged("getActionList -> reader.parse failed"));
    }
}

TEST_F(SyncRunTest, FreeSpaceIsTestedBeforeTheTransfers)
{
    const std::string ride = recording("Ride");
    m_service->setActions(kUuid, { { "upload", "", "", hashOf(ride) } });
    // This is one byte short of 3072 KiB: 3071 × 1024 + 1023 = 3145727 against 3145728. The first
    // progress signal still appears, so space is tested after the list is read and before any
    // transfer.
    ce::setFreeSpaceOverride("DataDrive", 3071 * 1024 + 1023);
    EXPECT_EQ(run(), (Signals { "progress 1 0 0 1", "status 3 [] [E123004]" }));
    EXPECT_TRUE(m_service->uploads().empty());

    // Exactly 3072 KiB is enough, so the limit is inclusive.
    ce::setFreeSpaceOverride("DataDrive", 3072 * 1024);
    EXPECT_EQ(run(), (Signals { "progress 1 0 0 1", "progress 1 0 1 1", "status 0 [1,0] []", "finished 1 0" }));
    EXPECT_EQ(m_service->uploads().size(), 1u);
    // The setting said nothing about deleting: the recording stays.
    EXPECT_TRUE(has(kTracks + "/Profile1/Ride.gpx"));
}

TEST_F(SyncRunTest, UploadSettingDecidesWhetherUploadedFilesStay)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        bool deleted;
    } cases[] = {
        { "delete", [&] { m_service->setUploadSetting("delete_after_upload"); }, true },
        { "keep", [&] { m_service->setUploadSetting("dont_delete_after_upload"); }, false },
        { "anomalous", [&] { m_service->setUploadSetting("delete"); }, false },
        { "unreadable",
            [&] {
                m_service->setUploadSetting("delete_after_upload");
                m_service->scriptHttp("getUploadAction", HttpResponse::text(500, ""));
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording is rewritten on each pass because the delete case removes it. Its content
        // is the same each time, so its hash is too.
        const std::string ride = recording("Ride");
        c.script();
        m_service->setActions(kUuid, { { "upload", "", "", hashOf(ride) } });
        EXPECT_EQ(run(), (Signals { "progress 1 0 0 1", "progress 1 0 1 1", "status 0 [1,0] []", "finished 1 0" }));
        for (const char* ext : { ".gpx", ".bin", ".fit" })
            EXPECT_EQ(has(kTracks + "/Profile1/Ride" + ext), !c.deleted) << ext;
    }
    EXPECT_TRUE(logged("checkServerUploadSetting return false,set m_bUploadSetting_DeleteFile = false"));
    // Every case uploads successfully, so the stored uploads add up to one per case.
    EXPECT_EQ(m_service->uploads().size(), std::size(cases));
}

TEST_F(SyncRunTest, FailedDownloadsStopTheRunAndCopyNothing)
{
    const std::string content = "<gpx>served</gpx>";
    // A download that fails lowers the free space first, for the cases
    // that need the device short of space when the failure is judged.
    std::optional<uint64_t> spaceAfterFailure;
    // Builds a route handler that, when a space is set, lowers the free space at request time,
    // before the failure is judged. The response is captured by value; spaceAfterFailure is
    // captured by reference, so each case's value applies.
    auto failing = [&](HttpResponse response) {
        return [&, response](const HttpRequest&) {
            if (spaceAfterFailure)
                ce::setFreeSpaceOverride("DataDrive", *spaceAfterFailure);
            return response;
        };
    };
    HttpResponse stall;
    stall.stall = true;
    // The body is 5000 bytes, but the connection closes after 100, so the download arrives cut
    // off.
    HttpResponse cut = HttpResponse::text(200, std::string(5000, 'x'));
    cut.closeAfterBodyBytes = 100;
    struct Case {
        const char* name;
        HttpResponse response;
        std::optional<uint64_t> space;
        std::string expectedError;
    } cases[] = {
        { "stall", stall, std::nullopt, "" },
        { "500", HttpResponse::text(500, "oops"), std::nullopt, "" },
        { "cut off", cut, std::nullopt, "" },
        { "500, short of space", HttpResponse::text(500, "oops"), 499 * 1024, "E123006" },
    };
    // A request counts only if its target still carries the "?x=1" query, so the URL must be
    // requested with its query kept.
    auto brokenRequests = [&] {
        size_t n = 0;
        for (const auto& r : m_server.requests())
            n += r.path == "/broken/bad.gpx" && r.target == "/broken/bad.gpx?x=1";
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case lowers the free space, so the override is reset before each case.
        ce::setFreeSpaceOverride("DataDrive", std::nullopt);
        spaceAfterFailure = c.space;
        // Each try of the stalled download times out once it reached the service.
        const size_t before = brokenRequests();
        timeOutHeldAnswers(c.response.stall ? std::function<size_t()>([&, before] { return brokenRequests() - before; })
                                            : nullptr);
        m_server.addRoute("GET", "/broken/", failing(c.response));
        m_service->setActions(kUuid,
            { { "download", "Good", m_service->addDownload(content), "" },
                { "download", "Bad", m_server.baseUrl() + "/broken/bad.gpx?x=1", "" },
                { "download", "Never", m_service->addDownload(content), "" } });
        // Good is copied and counted as 1 of 3. Bad fails and the run stops with a single error
        // signal, so Never is not attempted.
        EXPECT_EQ(run(), (Signals { "progress 0 3 0 3", "progress 0 3 1 3", "error [" + c.expectedError + "]" }));
        EXPECT_EQ(read(kTracks + "/Good.gpx"), content);
        EXPECT_FALSE(has(kTracks + "/Bad.gpx"));
        EXPECT_FALSE(has(kTracks + "/Never.gpx"));
        // Removing Good.gpx keeps the next case's Good from landing as Good(1).gpx.
        std::filesystem::remove(ce::resolvePath(kTracks + "/Good.gpx"));
    }
    // Each failing download was tried twice.
    EXPECT_EQ(brokenRequests(), 2 * std::size(cases));
}

TEST_F(SyncRunTest, EmptyDownloadIsCopiedUnlessShortOfSpace)
{
    m_service->setActions(kUuid, { { "download", "Empty", m_service->addDownload(""), "" } });
    // An empty body still counts as a successful download and is copied as an empty file.
    EXPECT_EQ(run(), (Signals { "progress 0 1 0 1", "progress 0 1 1 1", "status 0 [0,1] []", "finished 0 1" }));
    EXPECT_TRUE(has(kTracks + "/Empty.gpx"));
    EXPECT_EQ(read(kTracks + "/Empty.gpx"), "");

    // Enough for the run's test, too little once the download is judged.
    m_server.addRoute("GET", "/empty/", [](const HttpRequest&) {
        ce::setFreeSpaceOverride("DataDrive", 100 * 1024);
        return HttpResponse::text(200, "");
    });
    m_service->setActions(kUuid, { { "download", "Empty2", m_server.baseUrl() + "/empty/e.gpx", "" } });
    // No progress follows the failed download, and the error carries E123006.
    EXPECT_EQ(run(), (Signals { "progress 0 1 0 1", "error [E123006]" }));
    EXPECT_FALSE(has(kTracks + "/Empty2.gpx"));
}

// Tracks lies where no file can be made, not even by root: the copy fails.
TEST_F(SyncRunTest, FailedCopyIsAFailedDownload)
{
    std::filesystem::create_directories(ce::resolvePath("/DataDrive/Falmo"));
    // Tracks becomes a link to /proc/self/fdinfo, where no file can be created. The copy fails
    // with an empty error, and no success is logged.
    std::filesystem::create_directory_symlink("/proc/self/fdinfo", ce::resolvePath("/DataDrive/Falmo") + "/Tracks");
    m_service->setActions(kUuid, { { "download", "Ride", m_service->addDownload("<gpx/>"), "" } });
    EXPECT_EQ(run(), (Signals { "progress 0 1 0 1", "error []" }));
    EXPECT_NE(log().find(" - copy file failed: " + kTracks + "/Ride.gpx,Error info: "), std::string::npos) << log();
    EXPECT_FALSE(logged("Download one GPX file successfully."));
}

TEST_F(SyncRunTest, FailedUploadsStopTheRun)
{
    const std::string a = recording("A");
    const std::string b = recording("B");
    m_service->setUploadSetting("delete_after_upload");
    struct Case {
        const char* name;
        std::function<void()> script;
    } cases[] = {
        { "error answer", [&] { m_service->scriptReturn("uploadTrack", "error: disk full"); } },
        { "neither success nor error", [&] { m_service->scriptReturn("uploadTrack", "queued"); } },
        { "server error", [&] { m_service->scriptHttp("uploadTrack", HttpResponse::text(500, "")); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        m_service->setActions(kUuid, { { "upload", "", "", hashOf(a) }, { "upload", "", "", hashOf(b) } });
        EXPECT_EQ(run(), (Signals { "progress 2 0 0 2", "error []" }));
        // The first failed: nothing was uploaded, nothing deleted.
        EXPECT_TRUE(has(kTracks + "/Profile1/A.gpx"));
        EXPECT_TRUE(has(kTracks + "/Profile1/B.gpx"));
    }
    EXPECT_TRUE(m_service->uploads().empty());

    // A hash neither catalog holds.
    m_service->setActions(kUuid, { { "upload", "", "", std::string(128, 'e') } });
    EXPECT_EQ(run(), (Signals { "progress 1 0 0 1", "error []" }));
    EXPECT_TRUE(logged("can't find this Hash code in RCF&TCF."));
}

// The recording loses its summary after the catalogs were written: its
// record cannot be built for the upload, and it is skipped as uploaded.
TEST_F(SyncRunTest, RecordingWhoseRecordCannotBeBuiltIsSkipped)
{
    const std::string ride = recording("Ride");
    const std::string other = recording("Other");
    m_service->setUploadSetting("delete_after_upload");
    m_service->setActions(kUuid, { { "upload", "", "", hashOf(ride) }, { "upload", "", "", hashOf(other) } });
    // After the catalogs were sent, Ride.gpx is rewritten without its extensions. Ride still
    // counts as done in the progress, but it is neither uploaded nor deleted, and its side files
    // stay. Other is uploaded and deleted as usual.
    m_onActionList = [&] { put(kTracks + "/Profile1/Ride.gpx", "<gpx><trk><trkseg/></trk></gpx>"); };
    EXPECT_EQ(run(), (Signals { "progress 2 0 0 2", "progress 2 0 1 2", "progress 2 0 2 2", "status 0 [2,0] []",
                         "finished 2 0" }));
    EXPECT_TRUE(logged("ignore this file: " + kTracks + "/Profile1/Ride.gpx.")) << log();
    EXPECT_TRUE(has(kTracks + "/Profile1/Ride.gpx"));
    EXPECT_TRUE(has(kTracks + "/Profile1/Ride.bin"));
    EXPECT_FALSE(has(kTracks + "/Profile1/Other.gpx"));
    ASSERT_EQ(m_service->uploads().size(), 1u);
    EXPECT_EQ(m_service->uploads()[0].sha512, hashOf(other));
}

TEST_F(SyncRunTest, EveryRunEndsWithOneSignal)
{
    const std::string ride = recording("Ride");
    m_service->setActions(kUuid, { { "download", "T", m_service->addDownload("<gpx/>"), "" } });
    // A fault armed at the start of the download step turns the run into exactly one error signal,
    // with no status or finished signal after it.
    kivo::sync::armTestFault("startDownloadGpxFile");
    EXPECT_EQ(run(), (Signals { "progress 0 1 0 1", "error []" }));

    m_service->setActions(kUuid, { { "upload", "", "", hashOf(ride) } });
    kivo::sync::armTestFault("startUploadGpxFile");
    EXPECT_EQ(run(), (Signals { "progress 1 0 0 1", "error []" }));
    EXPECT_TRUE(logged("startUploadGpxFile failed: test fault in startUploadGpxFile"));
}

TEST_F(SyncRunTest, LoggingOffRemovesTheRunsFiles)
{
    loggingOff();
    const std::string ride = recording("Ride");
    // A read-only leftover in the log folder still goes: the whole folder must be absent after the
    // run.
    put(std::string(kSyncLogDir) + "/leftover.txt", "x");
    std::filesystem::permissions(ce::resolvePath(std::string(kSyncLogDir) + "/leftover.txt"),
        std::filesystem::perms::owner_read);
    m_service->setActions(kUuid,
        { { "upload", "", "", hashOf(ride) }, { "download", "New", m_service->addDownload("<gpx>n</gpx>"), "" } });
    EXPECT_EQ(run(), (Signals { "progress 1 1 0 2", "progress 1 1 1 2", "progress 1 1 2 2", "status 0 [1,1] []",
                         "finished 1 1" }));
    EXPECT_FALSE(has(kSyncLogDir));
    EXPECT_EQ(read(kTracks + "/New.gpx"), "<gpx>n</gpx>");
    // No upload setting asks for deletion, so the uploaded recording stays.
    EXPECT_TRUE(has(kTracks + "/Profile1/Ride.gpx"));
}

// Copies into Tracks, on one file system (a second link) and across two
// (a hidden file named only when whole): a whole track or nothing new, and
// never a file that was there replaced.
TEST_F(SyncRunTest, CopiesIntoTracksLeaveWholeTracksOrNothing)
{
    std::string big;
    // Appends points until the text reaches at least 300 KiB. This makes a download big enough to
    // cross the 100 KiB the full-drive case leaves.
    for (int i = 0; big.size() < 300 * 1024; ++i)
        big += "<trkpt lat=\"47." + std::to_string(i) + "\" lon=\"8.2\"/>\n";
    // Static, so the capture-less lambda handed to setCopyFaultsForTesting can reach the case's
    // own callback.
    static std::function<void()> s_afterBlock;
    struct Case {
        const char* name;
        int linkErrno;
        int writeErrno;
        bool takenMeanwhile;
        bool shortOfSpace;
        Signals expected;
        int errorInfo;
    } cases[] = {
        { "one file system", 0, 0, false, false, { "progress 0 1 0 1", "progress 0 1 1 1", "status 0 [0,1] []", "finished 0 1" }, 0 },
        { "across", EXDEV, 0, false, false, { "progress 0 1 0 1", "progress 0 1 1 1", "status 0 [0,1] []", "finished 0 1" }, 0 },
        { "across, name taken meanwhile", EXDEV, 0, true, false, { "progress 0 1 0 1", "error []" }, 80 },
        { "across, DataDrive full", EXDEV, ENOSPC, false, true, { "progress 0 1 0 1", "error [E123006]" }, 112 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty Tracks and a clear log, so names and log lines come only
        // from this case.
        std::filesystem::remove_all(ce::resolvePath(kTracks));
        clearLog();
        ce::setFreeSpaceOverride("DataDrive", std::nullopt);
        // Captures c by reference, which stays valid while this iteration's run lasts. It writes
        // "mine" only once, while Big.gpx is still absent.
        s_afterBlock = [&] {
            if (c.takenMeanwhile && !has(kTracks + "/Big.gpx"))
                put(kTracks + "/Big.gpx", "mine");
        };
        kivo::sync::setCopyFaultsForTesting({ c.linkErrno, c.writeErrno, [] { s_afterBlock(); } });
        // The download lowers the free space where the case wants the
        // device short of it once the copy failed.
        m_server.addRoute("GET", "/big/", [&](const HttpRequest&) {
            if (c.shortOfSpace)
                ce::setFreeSpaceOverride("DataDrive", 100 * 1024);
            return HttpResponse::text(200, big, "application/gpx+xml");
        });
        m_service->setActions(kUuid, { { "download", "Big", m_server.baseUrl() + "/big/b.gpx", "" } });
        EXPECT_EQ(run(), c.expected);
        // A taken name must keep "mine", and a failed copy must add no file. In every case, no
        // numbered copy and no hidden leftover may stay behind.
        EXPECT_EQ(read(kTracks + "/Big.gpx"), c.takenMeanwhile ? "mine" : c.errorInfo ? "" : big);
        EXPECT_EQ(has(kTracks + "/Big.gpx"), c.takenMeanwhile || !c.errorInfo);
        EXPECT_FALSE(has(kTracks + "/Big(1).gpx"));
        EXPECT_EQ(hiddenInTracks(), std::vector<std::string> {});
        if (c.errorInfo) {
            EXPECT_TRUE(logged("copy file failed: " + kTracks + "/Big.gpx,Error info: " + std::to_string(c.errorInfo)))
                << log();
        }
        if (c.writeErrno) {
            // The write failure is logged with the system's ENOSPC text, followed by the URL.
            EXPECT_NE(log().find(": No space left on device, url: "), std::string::npos) << log();
        }
    }
}

// Every free name is taken up to the last one tried, which is taken too:
// the copy fails and leaves that file as it was, on one file system or two.
TEST_F(SyncRunTest, CopyNeverReplacesTheLastNameTried)
{
    put(kTracks + "/Name.gpx", "0");
    // Together with Name.gpx, this makes 999 existing files, Name.gpx through Name(998).gpx.
    for (int n = 1; n <= 998; ++n)
        put(kTracks + "/Name(" + std::to_string(n) + ").gpx", std::to_string(n));
    for (int linkErrno : { 0, EXDEV }) {
        SCOPED_TRACE(linkErrno);
        kivo::sync::setCopyFaultsForTesting({ linkErrno, 0, nullptr });
        m_service->setActions(kUuid, { { "download", "Name", m_service->addDownload("<gpx>new</gpx>"), "" } });
        // The last name tried is Name(998).gpx. It is taken, so the copy fails with error info 80
        // and never goes on to Name(999). This holds both with and without EXDEV.
        EXPECT_EQ(run(), (Signals { "progress 0 1 0 1", "error []" }));
        EXPECT_EQ(read(kTracks + "/Name(998).gpx"), "998");
        EXPECT_FALSE(has(kTracks + "/Name(999).gpx"));
        EXPECT_TRUE(logged("copy file failed: " + kTracks + "/Name(998).gpx,Error info: 80")) << log();
        EXPECT_EQ(hiddenInTracks(), std::vector<std::string> {});
    }
}

// What a killed copy left in Tracks goes with the next run; other hidden
// files there are the user's.
TEST_F(SyncRunTest, NextRunRemovesWhatAKilledCopyLeft)
{
    // A file named like a partial copy is removed at the next run, even one with nothing to sync.
    // The .mine file, with its other hidden name, is kept.
    put(kTracks + "/.sync-copy-4242-0.part", "<gpx>cut o");
    put(kTracks + "/.mine", "keep");
    EXPECT_EQ(run(), (Signals { "progress 0 0 0 0", "status 2 [] [E123003]" }));
    EXPECT_EQ(hiddenInTracks(), std::vector<std::string> { ".mine" });
    EXPECT_TRUE(logged("Removed a copy left unfinished: " + kTracks + "/.sync-copy-4242-0.part")) << log();
}

// temp.json lies on a full drive: the run works from the list it received
// and never takes the failure for "nothing to sync".
TEST_F(SyncRunTest, ActionListThatCannotBeSavedIsStillDone)
{
    const std::string ride = recording("Ride");
    m_service->setActions(kUuid,
        { { "upload", "", "", hashOf(ride) }, { "download", "New", m_service->addDownload("<gpx>n</gpx>"), "" } });
    const std::string tempJson = std::string(kSyncLogDir) + "/temp.json";
    // Writing the file first makes sure the log folder exists, so the link to /dev/full can take
    // its place.
    put(tempJson, "");
    std::filesystem::remove(ce::resolvePath(tempJson));
    std::filesystem::create_symlink("/dev/full", ce::resolvePath(tempJson));
    // The write fails with ENOSPC, but both transfers still run from the list held in memory.
    // Afterwards, temp.json is no longer the link.
    EXPECT_EQ(run(), (Signals { "progress 1 1 0 2", "progress 1 1 1 2", "progress 1 1 2 2", "status 0 [1,1] []",
                         "finished 1 1" }));
    EXPECT_TRUE(logged("saveToJsonTempFile: cannot write " + tempJson + ": No space left on device")) << log();
    EXPECT_FALSE(std::filesystem::is_symlink(ce::resolvePath(tempJson)));
    EXPECT_EQ(read(kTracks + "/New.gpx"), "<gpx>n</gpx>");
    EXPECT_EQ(m_service->uploads().size(), 1u);
}

// RCF.txt lies on a full drive: no cut-off catalog is left, and the
// service is sent none.
TEST_F(SyncRunTest, CatalogThatCannotBeWrittenIsNotSent)
{
    const std::string ride = recording("Ride");
    const std::string alps = track("Alps");
    auto sync = engine();
    // Scans and writes the catalogs directly, without a run, so the catalog failure can be seen on
    // its own.
    sync->scanOwnRecordings(QString::fromStdString(kTracks));
    sync->scan3rdPartyTracks(QString::fromStdString(kTracks));
    std::filesystem::create_directories(ce::resolvePath(kCatalogs));
    std::filesystem::create_symlink("/dev/full", ce::resolvePath(kCatalogs + "/RCF.txt"));
    sync->generateRCFFile(QString::fromStdString(kCatalogs));
    sync->generateTCFFile(QString::fromStdString(kCatalogs));
    // Asserted: /dev/full would read as an endless catalog.
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ce::resolvePath(kCatalogs + "/RCF.txt"))));
    EXPECT_NE(log().find("saveToRCFFile: cannot write " + kCatalogs + "/RCF.txt: No space left on device"),
        std::string::npos)
        << log();

    QString session;
    QString code;
    ASSERT_TRUE(sync->getSessionID(session, code));
    QString text;
    // Sending the track list carries the catalogs. The failed RCF goes as empty text, while TCF
    // still names Alps.
    ASSERT_TRUE(sync->getTrackList(session, text));
    EXPECT_EQ(m_service->catalogsOf(kUuid).first, "");
    EXPECT_NE(m_service->catalogsOf(kUuid).second.find(hashOf(alps)), std::string::npos);
}

// /DataDrive is not there: no free space is reported for it.
TEST_F(SyncRunTest, MissingDataDriveHasNoFreeSpace)
{
    std::filesystem::remove(ce::resolvePath("/DataDrive"));
    auto sync = engine();
    // With /DataDrive removed, the free-space query returns false and logs the failed call. Once
    // the folder exists again, it returns true.
    EXPECT_FALSE(sync->getDataDriveFreeSize(0));
    EXPECT_TRUE(logged("Call to GetDiskFreeSpaceEx() failed."));
    std::filesystem::create_directories(ce::resolvePath("/DataDrive"));
    EXPECT_TRUE(sync->getDataDriveFreeSize(1));
}

// A track whose GPX file cannot be deleted keeps its side files.
TEST_F(SyncRunTest, SideFilesStayWhenTheTrackCannotBeDeleted)
{
    const std::string gone = track("Gone", true);
    m_service->setActions(kUuid, { { "delete", "", "", hashOf(gone) } });
    // A folder takes the file's place once the catalogs are made.
    m_onActionList = [&] {
        std::filesystem::remove(ce::resolvePath(kTracks + "/Gone.gpx"));
        put(kTracks + "/Gone.gpx/inside", "x");
    };
    EXPECT_EQ(run(), (Signals { "progress 0 0 0 0", "status 2 [] [E123003]" }));
    EXPECT_TRUE(logged("Delete track failed: " + kTracks + "/Gone.gpx")) << log();
    EXPECT_EQ(read(kTracks + "/Gone.bin"), "bin");
}

TEST_F(SyncRunTest, ActionListNamesAndSkippedEntries)
{
    const std::string text = kivo::sim::SyncService::actionListJson({
        { "download", "a/b:c", "http://h/1", "" },
        { "download", "x?y", "http://h/2", "" },
        { "download", "\\/:*?\"><|", "http://h/3", "" },
        { "download", "skipped", "?", "" },
        { "download", "skipped too", "", "" },
        { "download", "two marks", "??", "" },
        { "upload", "", "", "" },
        { "upload", "", "", "u1" },
        { "delete", "", "", "d1" },
    });
    QList<DownloadEntry> downloads;
    QStringList uploads;
    QStringList deletes;
    ASSERT_TRUE(engine()->getActionList(text, &downloads, &uploads, &deletes));
    std::vector<std::string> got;
    for (const auto& d : downloads)
        got.push_back(d.name.toStdString() + " " + d.url.toStdString());
    EXPECT_EQ(got,
        (std::vector<std::string> { "a_b_c http://h/1", "x_y http://h/2", "_________ http://h/3", "two marks ??" }));
    EXPECT_EQ(uploads, QStringList { "u1" });
    EXPECT_EQ(deletes, QStringList { "d1" });
}

} // namespace
