// The sync screen on a real flow against the local sync service: the alert
// each outcome of the check and the run leads to, the progress text, the
// synced-at message and the re-sync, the screen released while it waits for
// an answer, and a look at each state.
#include "controls/core/LibraryInternal.h"
#include "controls/core/phxIcon.h"
#include "controls/core/phxPushButton.h"
#include "platform/paths.h"
#include "platform/wm.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/starved.h"
#include "tests/wifi/core/flow_test_support.h"
#include "tests/wifi/sync/sync_service_fixture.h"
#include "tests/wifi/views/views_test_support.h"
#include "wifi/core/KivoWiFiFlow.h"
#include "wifi/core/WifiApplication.h"
#include "wifi/core/flow_filter.h"
#include "wifi/views/WiFiSyncView.h"
#include "wifi/views/register_views.h"

#include <QCryptographicHash>
#include <QDate>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace {

using kivo::sim::HttpRequest;
using kivo::sim::HttpResponse;
using kivo::test::kUuid;

// Root of the recordings on the device; recording() writes each one under its Profile1 folder, the
// same profile that recordingGpx puts in the file.
const std::string kTracks = "/DataDrive/Falmo/Tracks";
// The message label's box on the screen.
const QRect kMessageBox(0, 40, 241, 121);

// Builds a small recording GPX whose single track point carries the given name, so each name gives
// different content and so a different hash; the success case and its expected upload event both
// build it from "Ride".
std::string recordingGpx(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"><trk><type>Cycling</type><extensions>"
           "<profile>Profile1</profile><time>2013-05-04T17:03:21Z</time><length>12.5</length>"
           "<minlat>47.1</minlat><minlon>8.2</minlon><avgspeed>20.1</avgspeed></extensions>\n<trkseg>\n"
           "<trkpt lat=\"47.1\" lon=\"8.2\"><name>"
        + name + "</name></trkpt>\n</trkseg></trk></gpx>\n";
}

// SHA-512 of at most the first 1499 characters, as lowercase hex; a shorter string is hashed
// whole, since substr stops at its end. The same helper gives the hash the service is told to ask
// for and the hash the expected upload event names, so both sides agree.
std::string hashOf(const std::string& content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content.substr(0, 1499)), QCryptographicHash::Sha512)
        .toHex()
        .toStdString();
}

// A pixel counts as green when its green channel is above 120 and beats red and blue by more than
// 40 each: (30,180,40) passes, while (150,180,40) fails because 180 is not above 190. Used to find
// the auto-sync tick in a screenshot.
bool isGreen(QRgb c)
{
    return qGreen(c) > 120 && qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
}

// Pumps events until the predicate holds or 10000 ms pass, and returns whether it held; every wait
// in this file shares this limit.
template <typename Pred> bool pumpUntil(Pred pred)
{
    return kivo::test::pumpEventsUntil(pred, 10000);
}

// Counts calls to the flow's process-exit handler, which is installed once for the suite so that a
// flow asking to exit leaves the test binary running.
int g_exits = 0;

class SyncViewTest : public kivo::test::SyncServiceFixture {
protected:
    // Runs once per suite: the application, skins, time scales, exit handler and registered views
    // stay in place across tests, so SetUp holds only per-test state.
    static void SetUpTestSuite()
    {
        // Static because the application object keeps references to argc and argv after this
        // function returns.
        static int argc = 1;
        static char name[] = "sync_view_test";
        static char* argv[] = { name, nullptr };
        // The application's filter turns hardware keys into the exit.
        if (!qApp)
            new WifiApplication(argc, argv);
        views_test::registerSkins();
        // Shrinks the config delays and the controls' timers so that waits meant to last seconds
        // end well inside the 10 s pump limit; the resync interval below is checked through
        // ScaledDuration for this reason.
        CMyConfigWiFi::setDelayScaleForTests(0.001);
        ZyrelleControls::Internal::SetTimeScale(0.02);
        KivoWiFiFlow::setProcessExitHandler([](int) { ++g_exits; });
        kivowifi::registerViews();
    }

    void SetUp() override
    {
        SyncServiceFixture::SetUp();
        // Turns logging on, so connectLog() holds the lines the tests search for; the key is
        // written in both spellings.
        writeDebugSetting("EnableLog=true\nenablelog=true\n");
        newFlow();
    }

    void TearDown() override
    {
        // The flow is destroyed and pending deferred deletions are run before the hooks and the
        // free-space override are cleared, so screens released with deleteLater are gone before
        // their hooks are reset.
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WiFiSyncView::setRunForTests(nullptr);
        WiFiSyncView::setCheckForTests(nullptr);
        // Cleared here too because the low-space case sets it, and the failing download route can
        // set it in the middle of a run.
        ce::setFreeSpaceOverride("DataDrive", std::nullopt);
        SyncServiceFixture::TearDown();
    }

    // The mode goes to setStartMode; the tests treat 100 as auto-sync and 0 as an ordinary start.
    void newFlow(int mode = 0)
    {
        // Deferred deletions of the old flow's screens run before the new flow is built.
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        flow = std::make_unique<KivoWiFiFlow>();
        // The unique_ptr owns the flow, so closing it must not delete it as well.
        flow->setAttribute(Qt::WA_DeleteOnClose, false);
        flow->setStartMode(mode);
        // Only the network name changes; every other setting stays as the flow read it.
        WiFiSettings inUse = flow->getWiFiSettings();
        inUse.network = QStringLiteral("HomeNet");
        flow->setWiFiSettings(inUse);
        flow->show();
    }

    WiFiSyncView* openSync()
    {
        // The screen comes back through qobject_cast, so the caller gets null when no sync screen
        // is registered under SYNC_VIEW_ID.
        flow->switchView(SYNC_VIEW_ID, 0);
        return qobject_cast<WiFiSyncView*>(flow->view(SYNC_VIEW_ID));
    }

    // Opens the sync screen and waits for the alert it ends on; the alert
    // type, or -1 when none came.
    int syncToAlert()
    {
        // QPointer because the screen is released when the alert takes over; the pointer turns
        // null instead of dangling.
        QPointer<WiFiSyncView> sync = openSync();
        if (!sync)
            return -1;
        // A hang, or a move to any screen other than the alert, gives -1, so the EXPECT_EQ at the
        // call site shows the failure.
        if (!pumpUntil([&] { return flow->currentViewId() == ALERT_VIEW_ID; }))
            return -1;
        return flow->alertType();
    }

    // The message sits in the SearchInfo label on a screen and in the AlertInfo label on the alert
    // screen.
    QString message(QWidget* screen) const { return screen->findChild<QLabel*>("SearchInfo")->text(); }
    QString alertMessage() const { return flow->view(ALERT_VIEW_ID)->findChild<QLabel*>("AlertInfo")->text(); }
    // The connect log the screens write; tests search it for lines a path must or must not leave.
    std::string connectLog() const { return read("/SystemDrive/Falmo/program/wifi/Log/WifiConnectLog.txt"); }

    // Writes the .bin, .fit and .gpx files of one recording under Profile1 and returns the GPX
    // text, whose hash the success case hands to the service.
    std::string recording(const std::string& name)
    {
        const std::string base = kTracks + "/Profile1/" + name;
        m_root.writeFile(base + ".bin", "bin");
        m_root.writeFile(base + ".fit", "fit");
        const std::string content = recordingGpx(name);
        m_root.writeFile(base + ".gpx", content);
        return content;
    }

    // Rebuilt by newFlow and reset in TearDown before the fixture's own teardown.
    std::unique_ptr<KivoWiFiFlow> flow;
};

// Time text then date, as the screen and the engine write a sync time.
bool isSyncTime(const QString& text)
{
    // Needs exactly two space-separated parts: HH:MM:SS, then today's date as yyyy-MM-dd.
    // "09:05:33" followed by today's date passes; any other day, or a missing time, fails.
    const QStringList parts = text.split(' ');
    return parts.size() == 2 && QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(parts[0]).hasMatch()
        && parts[1] == QDate::currentDate().toString("yyyy-MM-dd");
}

// Each case restarts the fixture, arranges the service or the device, then builds a new flow, so
// the flow sees the arranged state.
TEST_F(SyncViewTest, EachOutcomeOfTheCheckAndTheRunEndsOnItsAlert)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int alert;
    };
    // Makes the one action a download from a route that answers 500. Given a value, the route also
    // sets the drive's free space at the moment it fails, so the screen sees low space only after
    // the failed download: 499 KB gives alert 13, and no override gives 12.
    auto failingDownload = [this](std::optional<uint64_t> spaceAfterFailure) {
        m_server.addRoute("GET", "/broken/", [spaceAfterFailure](const HttpRequest&) {
            if (spaceAfterFailure)
                ce::setFreeSpaceOverride("DataDrive", *spaceAfterFailure);
            return HttpResponse::text(500, "oops");
        });
        m_service->setActions(kUuid, { { "download", "Bad", m_server.baseUrl() + "/broken/bad.gpx?x=1", "" } });
    };
    // The expected alert for each outcome; only nothing-to-sync (4) and success (6) must store a
    // sync time.
    const Case cases[] = {
        { "server unreachable", [this] { m_server.stop(); }, 10 },
        { "device not registered", [this] { m_service->scriptReturn("getSessionID", "error: unknown device"); }, 3 },
        { "nothing to sync", [] {}, 4 },
        { "low space",
            [this] {
                // A pending download with 3071 KB free ends on the low-space alert 5 without a
                // sync time.
                m_service->setActions(kUuid, { { "download", "Alps", m_service->addDownload("<gpx/>"), "" } });
                ce::setFreeSpaceOverride("DataDrive", 3071 * 1024);
            },
            5 },
        { "device.xml missing", [this] { std::filesystem::remove(ce::resolvePath(kivo::test::kDeviceXml)); }, 11 },
        { "download without space", [&] { failingDownload(499 * 1024); }, 13 },
        { "download failed", [&] { failingDownload(std::nullopt); }, 12 },
        { "success",
            [this] {
                // One recording on the device, two downloads and an upload naming the recording's
                // hash; this gives the "1 recording(s)" and "2 saved track(s)" in the alert text
                // below.
                const std::string ride = recording("Ride");
                m_service->setActions(kUuid,
                    { { "download", "Alps", m_service->addDownload("<gpx>alps</gpx>"), "" },
                        { "download", "Dolomites", m_service->addDownload("<gpx>dolo</gpx>"), "" },
                        { "upload", "", "", hashOf(ride) } });
            },
            6 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp give each case a fresh service and fresh files; the test's own
        // teardown at the end pairs with the last SetUp.
        TearDown();
        SetUp();
        c.arrange();
        newFlow(); // reads device.xml as it now is
        EXPECT_EQ(syncToAlert(), c.alert);
        EXPECT_EQ(flow->view(SYNC_VIEW_ID), nullptr); // every alert lets the sync screen go
        switch (c.alert) {
        case 4:
            // Nothing to sync still counts as a sync, so a time is stored.
            EXPECT_TRUE(isSyncTime(flow->lastSyncTime())) << flow->lastSyncTime().toStdString();
            break;
        case 6:
            EXPECT_EQ(alertMessage(), "1 recording(s)\n updated and 2\nsaved track(s) synced\n successfully.");
            EXPECT_TRUE(isSyncTime(flow->lastSyncTime())) << flow->lastSyncTime().toStdString();
            // One check and exactly one run: one session, one track list.
            EXPECT_EQ(m_service->events(),
                (std::vector<std::string> { std::string("session ") + kUuid, std::string("setting ") + kUuid,
                    std::string("tracklist ") + kUuid, "download track1.gpx", "download track2.gpx",
                    "upload " + hashOf(recordingGpx("Ride")) }));
            break;
        default:
            // Each failing outcome leaves the sync time empty.
            EXPECT_TRUE(flow->lastSyncTime().isEmpty());
            break;
        }
    }
}

// Runs that end in a way the service cannot produce: driven through the
// engine's own signals.
TEST_F(SyncViewTest, ASuccessWithoutTransfersAndARunWithoutOutcomeStillEndOnAnAlert)
{
    struct Case {
        const char* name;
        // The run hook stands in for the engine's run, so each case emits engine signals itself,
        // emits none, or throws.
        std::function<void(WiFiSync&)> run;
        int mode;
        int alert;
    };
    // No finished signal, progress alone, status 4 with an unrelated code, or an exception each
    // end on alert 12; the two no-signal cases check this in both start modes.
    const Case cases[] = {
        { "0/0 success",
            [](WiFiSync& e) {
                // Status 0 with "0,0", then a finished signal with zero counts and its own time;
                // the exact match below shows the screen stores the given time, not the clock.
                emit e.wifiSyncStatusSignal(0, "0,0", "");
                emit e.wifiSyncAllGpxSyncFinishedSignal(0, 0, "10:11:12 2026-12-10");
            },
            0, 6 },
        { "no signal", [](WiFiSync&) {}, 0, 12 },
        { "no signal, auto-sync", [](WiFiSync&) {}, 100, 12 },
        { "progress only", [](WiFiSync& e) { emit e.wifiSyncFinishSignal(1, 1, 0, 2, ""); }, 0, 12 },
        { "status 4 with another text", [](WiFiSync& e) { emit e.wifiSyncStatusSignal(4, "", "E123999"); }, 0, 12 },
        { "exception", [](WiFiSync&) { throw std::runtime_error("broken"); }, 0, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the flow is rebuilt for each case; the check still goes to the fixture's service.
        newFlow(c.mode);
        int runs = 0;
        // Setting the hook again each pass replaces the previous lambda, which captured the
        // previous case's counter.
        WiFiSyncView::setRunForTests([&](WiFiSync& engine, const QString&) {
            ++runs;
            c.run(engine);
        });
        EXPECT_EQ(syncToAlert(), c.alert);
        // Exactly one run per opening, even when the run throws or emits nothing.
        EXPECT_EQ(runs, 1);
        if (c.alert == 6) {
            EXPECT_EQ(alertMessage(), "0 recording(s)\n updated and 0\nsaved track(s) synced\n successfully.");
            EXPECT_EQ(flow->lastSyncTime(), "10:11:12 2026-12-10");
        }
    }
}

// Codes the check may give that the local service never gives at check time:
// each still ends on its alert, without a run.
TEST_F(SyncViewTest, CheckCodesTheServiceDoesNotGiveEndOnTheirAlertsWithoutARun)
{
    // Each code comes straight from the check hook, so no service answer is involved.
    const struct {
        const char* code;
        int alert;
        const char* logLine;
    } cases[] = {
        { "E123003", 4, "[In WifiSyncView - timerEvent()] E123003" },
        { "E123004", 5,
            "[In WifiSyncView - timerEvent()] Lack of 5 MB space in device.Please delete some files in device." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        int checks = 0;
        int runs = 0;
        // The check hook returns the code; the run hook only counts, and both codes must end
        // before any run.
        WiFiSyncView::setCheckForTests([&](QString&) {
            ++checks;
            return QString::fromLatin1(c.code);
        });
        WiFiSyncView::setRunForTests([&](WiFiSync&, const QString&) { ++runs; });
        EXPECT_EQ(syncToAlert(), c.alert);
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(flow->view(SYNC_VIEW_ID), nullptr);
        // The screen logs how it handled the code from its timer event; the line shows the code
        // came through the check.
        EXPECT_NE(connectLog().find(c.logLine), std::string::npos) << connectLog();
        if (c.alert == 4) {
            EXPECT_TRUE(isSyncTime(flow->lastSyncTime())) << flow->lastSyncTime().toStdString();
        } else {
            EXPECT_TRUE(flow->lastSyncTime().isEmpty());
        }
    }
}

// Progress text appears only for a signal with a nonzero total and an empty error; the first two
// calls leave the connecting text and an enabled settings button.
TEST_F(SyncViewTest, ProgressShowsOnlyWithATotalAndNoError)
{
    // An empty run hook leaves the screen waiting, so the slots can be called by hand.
    WiFiSyncView::setRunForTests([](WiFiSync&, const QString&) {});
    WiFiSyncView* sync = openSync();
    ASSERT_TRUE(sync);
    auto* settings = sync->findChild<QPushButton*>("RefBtn");
    const QString connecting = message(sync);
    EXPECT_EQ(connecting, "Connecting With \nHomeNet");
    EXPECT_EQ(WiFiSyncViewTestAccess::stepMs(*sync), 1000); // the check runs a second after the screen opens

    // The error code rules this progress out, and the next call fails on its zero total.
    sync->onWiFiSyncFinishSlot(3, 12, 4, 15, "E123006");
    sync->onWiFiSyncFinishSlot(3, 12, 0, 0, "");
    EXPECT_EQ(message(sync), connecting);
    EXPECT_TRUE(settings->isEnabled());

    // Counts 3 and 12 and progress 4 of 15 fill the three-line template, and the settings button
    // is disabled while progress shows.
    sync->onWiFiSyncFinishSlot(3, 12, 4, 15, "");
    EXPECT_EQ(message(sync), "Updating 3 recording(s),\nsyncing 12 saved\n tracks ... 4/15");
    EXPECT_FALSE(settings->isEnabled());
    const QImage image = views_test::shot(*sync, "sync_progress");
    // Dark pixels inside the band starting at y 28 must lie within the message box and stand more
    // than 40 px tall, which one line of text would not reach.
    const QRect text = views_test::boundsOf(image, QRect(0, 28, 240, 140), views_test::isDark);
    EXPECT_TRUE(text.isValid());
    EXPECT_TRUE(kMessageBox.contains(text));
    EXPECT_GT(text.height(), 40); // three lines
    EXPECT_EQ(flow->currentViewId(), SYNC_VIEW_ID);
}

// Names of up to 15 characters show whole; at 16 the first 12 stay and "..." follows, so 15
// characters show.
TEST_F(SyncViewTest, NetworkNamesFromSixteenCharactersAreShortened)
{
    const struct {
        QString network;
        QString shown;
    } cases[] = {
        { "HomeNet", "HomeNet" },
        { "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO" },
        { "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL..." },
    };
    WiFiSyncView::setRunForTests([](WiFiSync&, const QString&) {});
    for (const auto& c : cases) {
        WiFiSettings inUse = flow->getWiFiSettings();
        inUse.network = c.network;
        flow->setWiFiSettings(inUse);
        // Only a new screen reads the changed setting, so the screens are released and their
        // deletion run before reopening.
        flow->releaseViews();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WiFiSyncView* sync = openSync();
        EXPECT_EQ(message(sync), "Connecting With \n" + c.shown);
    }
}

TEST_F(SyncViewTest, NothingToSyncShowsTheSyncTimeAndSyncsAgainAMinuteLater)
{
    // With no actions scripted, the run finds nothing and ends on alert 4.
    ASSERT_EQ(syncToAlert(), 4);
    const QString syncTime = flow->lastSyncTime();

    // The alert's OK opens a new sync screen that shows the time, no check.
    auto* ok = flow->view(ALERT_VIEW_ID)->findChild<phxPushButton*>("BlackView");
    // The view is checked right after the click with no pumping, so the OK button switches screens
    // within the click.
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_EQ(flow->currentViewId(), SYNC_VIEW_ID);
    QPointer<WiFiSyncView> sync = qobject_cast<WiFiSyncView*>(flow->view(SYNC_VIEW_ID));
    ASSERT_TRUE(sync);
    // The synced-at text is the flow's template with the stored time filled in.
    EXPECT_EQ(message(sync), flow->lastSyncedText().arg(syncTime));
    // No step timer means no new check; only the resync timer runs, at 60000 ms scaled by the test
    // time scale.
    EXPECT_FALSE(WiFiSyncViewTestAccess::stepTimerActive(*sync));
    EXPECT_TRUE(WiFiSyncViewTestAccess::resyncTimerActive(*sync));
    EXPECT_EQ(WiFiSyncViewTestAccess::resyncInterval(*sync), ZyrelleControls::Internal::ScaledDuration(60000));
    EXPECT_FALSE(sync->findChild<phxIcon*>("Shade_2")->isVisible());
    const QImage image = views_test::shot(*sync, "sync_synced_at");
    const QRect text = views_test::boundsOf(image, QRect(0, 28, 240, 140), views_test::isDark);
    EXPECT_TRUE(kMessageBox.contains(text));
    EXPECT_GT(text.height(), 20); // two lines at least

    // Taken before the wait, so a resync that reached the service would show up as more calls.
    const size_t callsBefore = m_service->calls().size();
    // A minute later (on the tests' time scale) the searching screen takes
    // over (its own setup may move on at once).
    ASSERT_TRUE(pumpUntil([&] { return sync.isNull(); }));
    const std::string log = connectLog();
    // The resync line must be logged first; searching for the searching screen's InsertView from
    // that position makes the order part of the check.
    const auto resync = log.find("[In WifiSyncView - GotoReSync()] every 3 min go to searching view");
    ASSERT_NE(resync, std::string::npos);
    EXPECT_NE(log.find(std::string("InsertView : ") + viewLogName(SEARCHING_VIEW_ID), resync), std::string::npos);
    // The resync reaches the searching screen without calling the service.
    EXPECT_EQ(m_service->calls().size(), callsBefore);
}

// Exit, "WIFI Settings", the fourth hardware key or a release of the screens
// while the check or the run waits for an answer the service holds: the
// screen waits for the call to return, then goes without a further switch.
TEST_F(SyncViewTest, ReleasedWhileWaitingForAnAnswerTheScreenDoesNothingMore)
{
    // Each action maps to the screen the flow must end on; a release keeps SYNC_VIEW_ID as the
    // current id.
    enum Action { Exit, Settings, HardwareKey, Release };
    const struct {
        Action action;
        int endView;
    } actions[] = {
        { Exit, ALERT_VIEW_ID },
        { Settings, MAIN_VIEW_ID },
        { HardwareKey, ALERT_VIEW_ID },
        { Release, SYNC_VIEW_ID },
    };
    // Each action is tried once while the session call is held and once while the track-list call
    // is held.
    for (const char* held : { "getSessionID", "getTrackList" }) {
        for (const auto& a : actions) {
            SCOPED_TRACE(testing::Message() << held << " action " << a.action);
            TearDown();
            SetUp();
            recording("Ride");
            // A stalled response keeps the call waiting until timeOutHeldAnswers lets it time out.
            HttpResponse stall;
            stall.stall = true;
            m_service->scriptHttp(held, stall);
            QPointer<WiFiSyncView> sync = openSync();
            ASSERT_TRUE(sync);

            bool acted = false;
            QTimer watcher;
            // Acts only once, on the first tick after the service has logged the held operation,
            // so the action always lands while that call waits.
            QObject::connect(&watcher, &QTimer::timeout, [&] {
                if (acted)
                    return;
                for (const auto& call : m_service->calls())
                    if (call.operation == held)
                        acted = true;
                if (!acted)
                    return;
                switch (a.action) {
                case Exit:
                    QTest::mouseClick(sync->findChild<phxPushButton*>("btnBack"), Qt::LeftButton);
                    break;
                case Settings:
                    QTest::mouseClick(sync->findChild<QPushButton*>("RefBtn"), Qt::LeftButton);
                    break;
                case HardwareKey:
                    // One key action takes a set number of presses, all posted to the flow window,
                    // where the application's filter turns them into the exit.
                    for (int i = 0; i < kivowifi::HARDWARE_KEY_PRESSES_PER_ACTION; ++i)
                        ce::postMessage(flow->flowWindow(), kivowifi::WM_HARDWARE_KEY, 0, 0);
                    break;
                case Release:
                    flow->releaseViews();
                    break;
                }
            });
            watcher.start(2);
            // The held answer times out once the screen was told to go: the
            // call returns then, and the screen is deleted only then.
            timeOutHeldAnswers([&] { return size_t(acted); });
            // Read before the screen goes, so Settings and Release can be shown to leave the alert
            // type as it was.
            const int alertBefore = flow->alertType();
            ASSERT_TRUE(pumpUntil([&] { return sync.isNull(); }));
            EXPECT_TRUE(acted);
            EXPECT_EQ(flow->currentViewId(), a.endView);
            // The alert paths must show the exit alert rather than an outcome alert, and no "go
            // alert" in the log shows the returning call switched nothing.
            EXPECT_EQ(flow->alertType(), a.endView == ALERT_VIEW_ID ? ALERT_TYPE_EXIT : alertBefore);
            EXPECT_EQ(connectLog().find("go alert"), std::string::npos);
        }
    }
}

TEST_F(SyncViewTest, EachStateLooksRight)
{
    // Both start modes, each with both portal statuses; the run hook does nothing, so the screen
    // stays on its connecting text.
    WiFiSyncView::setRunForTests([](WiFiSync&, const QString&) {});
    for (int mode : { 0, 100 }) {
        for (const char* status : { "1", "0" }) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " portal " << status);
            // Written before newFlow, so the new flow and its screen read this status.
            m_root.writeFile("/SystemDrive/Falmo/program/wifi/CheckBrowserStatus.ini",
                std::string("[General]\nLaunchBrowser=") + status + "\n");
            newFlow(mode);
            WiFiSyncView* sync = openSync();
            ASSERT_TRUE(sync);
            const bool autoSync = mode == 100;
            auto* settings = sync->findChild<QPushButton*>("RefBtn");
            auto* autoSyncBtn = sync->findChild<phxPushButton*>("AutoSyncBtn");
            auto* tick = sync->findChild<phxIcon*>("icon");
            EXPECT_EQ(settings->text(), "WIFI Settings");
            EXPECT_EQ(autoSyncBtn->text(), "Sync at Start-up            ");
            EXPECT_EQ(sync->findChild<QLabel*>("lblTitleText")->text(), "WIFI Sync");
            // Auto-sync mode hides both buttons; the tick shows only in the ordinary mode with
            // status 1.
            EXPECT_EQ(settings->isVisible(), !autoSync);
            EXPECT_EQ(autoSyncBtn->isVisible(), !autoSync);
            const bool tickShown = !autoSync && std::string(status) == "1";
            EXPECT_EQ(tick->isVisible(), tickShown);

            const QImage image = views_test::shot(
                *sync, QStringLiteral("sync_connecting_mode%1_portal%2").arg(mode).arg(QLatin1String(status)));
            const QRect text = views_test::boundsOf(image, QRect(0, 28, 240, 140), views_test::isDark);
            EXPECT_TRUE(text.isValid());
            EXPECT_TRUE(kMessageBox.contains(text));
            const QRect tickBox(188, 260, 30, 30);
            // The tick's area starts at (188,260) and spans 30 by 30 pixels; green pixels are
            // found there only when the tick shows.
            EXPECT_EQ(views_test::boundsOf(image, tickBox, isGreen).isValid(), tickShown);
            // The buttons' frames where they are shown, the page where not.
            const QRect settingsBox = settings->geometry();
            // The button's centre pixel differs from the pixel just outside its top-left corner
            // when the frame is drawn, and both show the page when the button is hidden.
            EXPECT_EQ(image.pixel(settingsBox.center()) != image.pixel(settingsBox.left() + 2, settingsBox.top() - 2),
                !autoSync);

            // Detecting the device: its text, while the check waits.
            if (!autoSync && std::string(status) == "1") {
                HttpResponse stall;
                stall.stall = true;
                m_service->scriptHttp("getSessionID", stall);
                QImage detecting;
                QTimer watcher;
                QObject::connect(&watcher, &QTimer::timeout, [&] {
                    // Captures once, on the first tick after the service has seen any call.
                    if (detecting.isNull() && !m_service->calls().empty())
                        detecting = views_test::shot(*sync, "sync_detecting");
                });
                watcher.start(2);
                // The held answer times out once the screen was seen.
                timeOutHeldAnswers([&] { return size_t(!detecting.isNull()); });
                ASSERT_TRUE(pumpUntil([&] { return flow->currentViewId() == ALERT_VIEW_ID; }));
                // Clears the time-out callback so later passes do not inherit it.
                timeOutHeldAnswers(nullptr);
                ASSERT_FALSE(detecting.isNull());
                EXPECT_TRUE(
                    kMessageBox.contains(views_test::boundsOf(detecting, QRect(0, 28, 240, 140), views_test::isDark)));
            }
        }
    }
}

// With status 0 the click writes the switch on and shows the tick; with 1 it writes it off; with
// an unknown value it writes off and disables the button.
TEST_F(SyncViewTest, SyncAtStartUpWritesTheSwitchByThePortalStatus)
{
    WiFiSyncView::setRunForTests([](WiFiSync&, const QString&) {});
    const struct {
        const char* status;
        const char* written;
        bool tick;
        bool enabledAfter;
    } cases[] = {
        { "0", "WifiSyncOnOff=1", true, true },
        { "1", "WifiSyncOnOff=0", false, true },
        { "999", "WifiSyncOnOff=0", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        m_root.writeFile("/SystemDrive/Falmo/program/wifi/CheckBrowserStatus.ini",
            std::string("[General]\nLaunchBrowser=") + c.status + "\n");
        newFlow();
        WiFiSyncView* sync = openSync();
        auto* button = sync->findChild<phxPushButton*>("AutoSyncBtn");
        QTest::mouseClick(button, Qt::LeftButton);
        // read compares the whole file, so the file holds only the key line.
        EXPECT_EQ(read("/SystemDrive/Falmo/program/wifi/AutoSync.ini"), c.written);
        EXPECT_EQ(sync->findChild<phxIcon*>("icon")->isVisible(), c.tick);
        EXPECT_EQ(button->isEnabled(), c.enabledAfter);
    }
}

// Other programs read the switch: a write the disk cannot take whole leaves
// the one before, never a part of the new one.
TEST_F(SyncViewTest, SyncAtStartUpKeepsTheSwitchWholeOnAFullDisk)
{
    WiFiSyncView::setRunForTests([](WiFiSync&, const QString&) {});
    const std::string autoSync = "/SystemDrive/Falmo/program/wifi/AutoSync.ini";
    m_root.writeFile("/SystemDrive/Falmo/program/wifi/CheckBrowserStatus.ini", "LaunchBrowser=1");
    // The switch starts on, so the status of 1 asks the click to turn it off.
    m_root.writeFile(autoSync, "WifiSyncOnOff=1");
    newFlow();
    WiFiSyncView* sync = openSync();
    auto* button = sync->findChild<phxPushButton*>("AutoSyncBtn");
    {
        // The limit holds only for the click inside this scope; the file must keep its previous
        // content whole.
        kivo::test::FileSizeLimit full(4);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(read(autoSync), "WifiSyncOnOff=1");
}

TEST_F(SyncViewTest, SyncAtStartUpKeepsTheSwitchWhenThePortalStatusCannotBeRead)
{
    using kivo::test::Starve;
    WiFiSyncView::setRunForTests([](WiFiSync&, const QString&) {});
    const std::string status = "/SystemDrive/Falmo/program/wifi/CheckBrowserStatus.ini";
    const std::string autoSync = "/SystemDrive/Falmo/program/wifi/AutoSync.ini";
    // The status names the switch off; the file cannot be read: a folder
    // stands at its name, or the click finds no descriptor free.
    const struct {
        const char* name;
        bool folder;
        Starve how;
    } cases[] = {
        { "a folder at the status file's name", true, Starve::No },
        { "no descriptor free", false, Starve::NoneFree },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears either the file or the folder a previous case left at this path.
        const std::string statusPath = ce::resolvePath(status, true);
        std::filesystem::remove_all(statusPath);
        if (c.folder)
            ASSERT_TRUE(std::filesystem::create_directory(statusPath));
        else
            m_root.writeFile(status, "LaunchBrowser=1");
        m_root.writeFile(autoSync, "WifiSyncOnOff=1");
        newFlow();
        WiFiSyncView* sync = openSync();
        auto* button = sync->findChild<phxPushButton*>("AutoSyncBtn");
        auto* tick = sync->findChild<phxIcon*>("icon");
        const bool tickBefore = tick->isVisible();
        {
            kivo::test::DescriptorStarve starve(c.how);
            // A failed setup stops the case, so it cannot pass without the starved descriptors.
            ASSERT_TRUE(starve.ok()) << starve.why();
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // The switch, the tick and the button's enabled state all stay as they were before the
        // click.
        EXPECT_EQ(read(autoSync), "WifiSyncOnOff=1");
        EXPECT_EQ(tick->isVisible(), tickBefore);
        EXPECT_TRUE(button->isEnabled());
    }
    // Removes the folder or file, so no later test reads a status left behind here.
    std::filesystem::remove_all(ce::resolvePath(status));
}

} // namespace
