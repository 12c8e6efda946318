/*
 * Runs one Wi-Fi sync screen. On construction it either shows the last sync time and arms a resync
 * timer that sends the flow back to the searching screen, or shows the network name and arms a
 * step timer. The step timer's handler asks a WiFiSync engine for the server status and maps the
 * returned code to an alert number, or else starts a full sync whose engine signals drive the
 * slots that update the text or switch to the alert screen. Busy counts calls in progress so that
 * event() holds back a deletion posted meanwhile, and isReleased tells each step and slot whether
 * the flow still shows this screen.
 */
#include "wifi/views/WiFiSyncView.h"

#include "controls/core/phxIcon.h"
#include "controls/core/phxPushButton.h"
#include "platform/paths.h"
#include "wifi/core/KivoWiFiFlow.h"
#include "wifi/sync/wifisync.h"
#include "wifi/views/forms/WiFiSyncView480x272Class.h"
#include "wifi/views/portal_steps.h"
#include "wifi/views/screen_styles.h"
#include "wifi/views/view_timing.h"

#include <QDate>
#include <QEvent>
#include <QTime>
#include <QTimerEvent>

#include <exception>
#include <memory>

namespace {

// One function per program, empty by default; while it is empty startWiFiSync calls WiFiSyncInit
// on the engine.
WiFiSyncView::RunForTests& runForTests()
{
    static WiFiSyncView::RunForTests run;
    return run;
}

// One function per program, empty by default; while it is empty checkConnectServerStatus calls the
// engine's checkServerStatus.
WiFiSyncView::CheckForTests& checkForTests()
{
    static WiFiSyncView::CheckForTests check;
    return check;
}

// The network name as the screen shows it: from 16 characters on, its first
// 12 and "...".
QString shownNetworkName(const QString& name)
{
    // A 16-character name "ABCDEFGHIJKLMNOP" shows as "ABCDEFGHIJKL..."; a 15-character name shows
    // whole.
    return name.size() >= 16 ? name.left(12) + QStringLiteral("...") : name;
}

} // namespace

// Marks a call during which the screen must stay alive; the last one to end
// hands the screen over to a deletion asked for meanwhile.
class WiFiSyncView::Busy {
public:
    // Calls nest: a Busy inside timerEvent and another inside checkConnectServerStatus bring
    // m_busy to 2, and only the outer one's end can hand over the deletion.
    explicit Busy(WiFiSyncView& view)
        : m_view(view)
    {
        ++m_view.m_busy;
    }
    // event() swallowed the first DeferredDelete, so deleteLater posts a new one; that one arrives
    // with m_busy at 0 and goes through to the base class.
    ~Busy()
    {
        if (--m_view.m_busy == 0 && m_view.m_deleteWhenIdle)
            m_view.deleteLater();
    }
    // Not copyable, so each Busy makes exactly one increment and one decrement.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    WiFiSyncView& m_view;
};

// The storage is static, so the replacement holds for every screen built afterwards; passing an
// empty function restores the engine's own run.
void WiFiSyncView::setRunForTests(RunForTests run)
{
    runForTests() = std::move(run);
}

void WiFiSyncView::setCheckForTests(CheckForTests check)
{
    checkForTests() = std::move(check);
}

// Wires the form's widgets to members first, because setStyleSheets and showinfo, called at the
// end, use those members.
WiFiSyncView::WiFiSyncView(const QString&, KivoWiFiFlow* flow)
    : KivoWiFiBaseVirtualList(flow)
    , m_form(new WiFiSyncView480x272Class)
    , m_flow(flow)
{
    m_form->setupUi(this);
    m_message = m_form->SearchInfo;
    m_title = m_form->lblTitleText;
    m_settingsBtn = m_form->RefBtn;
    m_exitBtn = m_form->btnBack;
    kivowifi::setButtonSymbol(m_exitBtn, QLatin1String(kivowifi::kExitSymbol));
    m_autoSyncBtn = m_form->AutoSyncBtn;
    m_tick = m_form->icon;
    m_loading = m_form->Shade_2;

    m_title->setText(QObject::tr("WIFI Sync"));
    m_settingsBtn->setText(QObject::tr("WIFI Settings"));
    m_autoSyncBtn->setText(QObject::tr("Sync at Start-up            "));

    connect(m_settingsBtn, SIGNAL(clicked(bool)), this, SLOT(backBtnClick()));
    // Without a flow the exit button stays unconnected.
    if (m_flow)
        connect(m_exitBtn, SIGNAL(clicked(bool)), m_flow, SLOT(onExitBtnClick()));
    connect(m_autoSyncBtn, SIGNAL(clicked(bool)), this, SLOT(onAutoSyncBtnClick()));
    // Without a flow the screen takes the day style.
    setStyleSheets(m_flow ? m_flow->currentDayNightMode() : QStringLiteral("Day"));

    // In start mode 100 only the exit button remains. In other modes the tick follows the
    // launch-browser status: "1" shows it, "0" hides it, and any other value leaves it as the form
    // set it.
    if (m_flow && m_flow->startMode() == 100) {
        m_settingsBtn->hide();
        m_autoSyncBtn->hide();
        m_tick->hide();
    } else if (m_flow) {
        m_flow->readLaunchBrowserStatus();
        const QString status = m_flow->getBrowserStatus().launchBrowser;
        if (status == QLatin1String("1"))
            m_tick->show();
        else if (status == QLatin1String("0"))
            m_tick->hide();
    }

    // The first frame is shown at once; loadpic replaces it on each tick of the animation timer.
    m_framePixmap = kivowifi::skinPixmap(QStringLiteral(":/Loading_big/i_loading_1.png"));
    m_loading->setImage(m_framePixmap);
    connect(&m_animationTimer, SIGNAL(timeout()), this, SLOT(loadpic()));
    // This text is replaced right away by showinfo.
    m_message->setText(QStringLiteral("WifiSync"));
    showinfo();
}

// The timers are stopped before the form goes, so no tick reaches a slot that uses the form's
// widgets.
WiFiSyncView::~WiFiSyncView()
{
    m_stepTimer.stop();
    m_animationTimer.stop();
    m_resyncTimer.stop();
    delete m_form;
}

void WiFiSyncView::writeLog(const QString& text)
{
    if (m_flow)
        m_flow->writeLog(text);
}

void WiFiSyncView::setStyleSheets(const QString& mode)
{
    m_form->virtuallist->setStyleSheet(kivowifi::listStyleSheet(mode));
    // Both branches set the same background image and differ only in whitespace.
    m_form->wgEnd->setStyleSheet(mode == QLatin1String("Day")
            ? QStringLiteral("QWidget{                        background-image: url(:/Background/main_bg.png);}")
            : QStringLiteral("QWidget{                     background-image: url(:/Background/main_bg.png)}"));
    // The texts are black by day and white by night, as the rows'.
    m_message->setStyleSheet(mode == QLatin1String("Day") ? QStringLiteral("color: rgb(0, 0, 0);")
                                                          : QStringLiteral("color: rgb(255, 255, 255);"));
    // The buttons get one sheet, sized by the normal button width, whatever the mode.
    const QString buttons = kivowifi::screenButtonStyleSheet(kivowifi::normalButtonWidth());
    m_settingsBtn->setStyleSheet(buttons);
    m_exitBtn->setStyleSheet(buttons);
}

void WiFiSyncView::showinfo()
{
    // The animation starts first and is stopped again when a last sync time is known.
    m_animationTimer.start(kivowifi::screenInterval(LOADING_FRAME_MS));
    if (m_flow && !m_flow->lastSyncTime().isEmpty()) {
        writeLog(QStringLiteral("[In WifiSyncView - showinfo()] m_SyncDate != NULL"));
        m_message->setText(m_flow->lastSyncedText().arg(m_flow->lastSyncTime()));
        m_loading->hide();
        m_animationTimer.stop();
        // The unique connection keeps a second showinfo call from connecting GotoReSync twice.
        connect(&m_resyncTimer, SIGNAL(timeout()), this, SLOT(GotoReSync()), Qt::UniqueConnection);
        m_resyncTimer.start(kivowifi::screenInterval(RESYNC_MS));
        writeLog(QStringLiteral("[In WifiSyncView - showinfo()] show now date and 3 min call GotoReSync()"));
        return;
    }
    writeLog(QStringLiteral("[In WifiSyncView - showinfo()] m_SyncDate = NULL"));
    m_stepMs = STEP_MS;
    // The step timer has this screen as its receiver, so its ticks arrive in timerEvent and not in
    // a slot.
    m_stepTimer.start(kivowifi::screenInterval(m_stepMs), this);
    const QString network = m_flow ? m_flow->getWiFiSettings().network : QString();
    m_message->setText(QObject::tr("Connecting With \n%1").arg(shownNetworkName(network)));
    // Step 1 is the only step at which timerEvent acts.
    m_step = 1;
    writeLog(QStringLiteral("[In WifiSyncView - showinfo()] Show SSID and go to check sync status"));
}

// True once a deletion was held back, when there is no flow, or when the flow's view for
// SYNC_VIEW_ID is another object; steps and slots then do nothing for this screen.
bool WiFiSyncView::isReleased() const
{
    return m_deleteWhenIdle || !m_flow || m_flow->view(SYNC_VIEW_ID) != this;
}

bool WiFiSyncView::event(QEvent* event)
{
    // Deleted under its own check or run (a deletion asked for by a slot the
    // wait served), the screen and its engine would be gone when the call
    // returns: the deletion waits until then.
    if (event->type() == QEvent::DeferredDelete && m_busy > 0) {
        // The flag makes isReleased true at once, so the call still running ends without touching
        // the flow.
        m_deleteWhenIdle = true;
        hide();
        // Returning true keeps the base class from deleting the object now.
        return true;
    }
    return KivoWiFiBaseVirtualList::event(event);
}

QString WiFiSyncView::syncTimeNow()
{
    // The time in Qt's TextDate form, a space, then the date as yyyy-MM-dd; the result is also
    // stored in the flow as the last sync time.
    const QString now = QStringLiteral("%1 %2").arg(
        QTime::currentTime().toString(Qt::TextDate), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    if (m_flow)
        m_flow->setLastSyncTime(now);
    return now;
}

QString WiFiSyncView::elapsedSeconds() const
{
    // Whole seconds, rounded down: 2999 ms gives "2". Before the stopwatch first starts it gives
    // "0".
    return QString::number(m_stopwatch.isValid() ? m_stopwatch.elapsed() / 1000 : 0);
}

void WiFiSyncView::showAlert(int type)
{
    // startWiFiSync reads this flag to learn whether its run reached an alert; a null flow is not
    // checked here.
    m_outcomeShown = true;
    m_flow->setAlertType(type);
    m_flow->switchView(ALERT_VIEW_ID, 0);
}

void WiFiSyncView::timerEvent(QTimerEvent* event)
{
    // Ticks of other timers go to the base class.
    if (event->timerId() != m_stepTimer.timerId()) {
        KivoWiFiBaseVirtualList::timerEvent(event);
        return;
    }
    writeLog(QStringLiteral("[In WifiSyncView - timerEvent()] test_zk() > 0 connect to internet successful."));
    // A tick is ignored past step 1, while a check or run of this screen is still in progress, and
    // once the screen is released.
    if (m_step != 1 || m_busy > 0 || isReleased())
        return;
    Busy busy(*this);

    m_stopwatch.start();
    m_message->setText(QObject::tr("Detecting your device..."));
    writeLog(QStringLiteral("[In WifiSyncView - timerEvent()] Device detecting start."));
    m_flow->CurrentNetworkStatus();
    QString code;
    checkConnectServerStatus(code);
    // If the screen was released during the check, the step timer stops and no alert is shown.
    if (isReleased()) {
        m_stepTimer.stop();
        return;
    }
    m_flow->CurrentNetworkStatus();
    writeLog(QStringLiteral("[In WifiSyncView - timerEvent()] get detect device time : %1").arg(elapsedSeconds())
        + QStringLiteral(" seconds."));
    writeLog(QStringLiteral("[In WifiSyncView - timerEvent()] check connect to server status: %1").arg(code));

    // E123001 gives alert 10, E123002 gives 3, E123003 gives 4, E123004 gives 5 and E123005 gives
    // 11. Any other code, the empty one included, starts the sync.
    int alert = -1;
    if (code == QLatin1String("E123001")) {
        alert = 10;
    } else if (code == QLatin1String("E123002")) {
        alert = 3;
    } else if (code == QLatin1String("E123003")) {
        alert = 4;
        // E123003 stamps the current time as the last sync and shows it before switching to the
        // alert.
        const QString now = syncTimeNow();
        writeLog(QStringLiteral("[In WifiSyncView - timerEvent()] no new data to sync show end time system =%1 (flow "
                                "=%2)and go to alert view")
                     .arg(now, m_flow->lastSyncTime()));
        m_message->setText(m_flow->lastSyncedText().arg(now));
    } else if (code == QLatin1String("E123004")) {
        alert = 5;
        writeLog(QStringLiteral(
            "[In WifiSyncView - timerEvent()] Lack of 5 MB space in device.Please delete some files in device."));
    } else if (code == QLatin1String("E123005")) {
        alert = 11;
        writeLog(QStringLiteral(
            "[In WifiSyncView - timerEvent()] Some essential parameter missing, check device.xml existed or not."));
    }
    if (alert >= 0) {
        // Moving past step 1 makes a later stray tick do nothing.
        ++m_step;
        writeLog(QStringLiteral("[In WifiSyncView - timerEvent()] ") + code);
        m_stepTimer.stop();
        showAlert(alert);
        return;
    }
    m_stepTimer.stop();
    startWiFiSync();
}

void WiFiSyncView::checkConnectServerStatus(QString& code)
{
    Busy busy(*this);
    writeLog(QStringLiteral("[In WifiSyncView - checkConnectServerStatus()] "));
    // Cleared before each check, which fills it; startWiFiSync passes it on to the sync run.
    m_sessionID = QString();
    try {
        auto engine = std::make_unique<WiFiSync>();
        // A replacement check gets the session ID by reference, as the engine does, and returns
        // the code.
        code = checkForTests() ? checkForTests()(m_sessionID) : engine->checkServerStatus(m_sessionID);
    } catch (const std::exception& e) {
        writeLog(QString::fromLocal8Bit(e.what()));
        // A thrown check counts as E123001, which timerEvent turns into alert 10.
        code = QStringLiteral("E123001");
    }
}

void WiFiSyncView::startWiFiSync()
{
    // The engine and its connections end with the try block, so only signals emitted during
    // WiFiSyncInit or the replacement run reach the slots.
    Busy busy(*this);
    writeLog(QStringLiteral("[In WifiSyncView - startWiFiSync()] start sync"));
    m_stopwatch.start();
    m_stepTimer.stop();
    // Reset so that the check below sees only alerts shown during this run.
    m_outcomeShown = false;
    try {
        auto engine = std::make_unique<WiFiSync>();
        connect(engine.get(), SIGNAL(wifiSyncStatusSignal(int, QString, QString)), this,
            SLOT(onWiFiSyncStatusSlot(int, QString, QString)));
        connect(engine.get(), SIGNAL(wifiSyncFinishSignal(int, int, int, int, QString)), this,
            SLOT(onWiFiSyncFinishSlot(int, int, int, int, QString)));
        connect(engine.get(), SIGNAL(wifiSyncErrorSignal(QString)), this, SLOT(onWiFiSyncErrorSlot(QString)));
        connect(engine.get(), SIGNAL(wifiSyncAllGpxSyncFinishedSignal(int, int, QString)), this,
            SLOT(onWiFiSyncSucessSlot(int, int, QString)));
        const QString session = m_sessionID;
        if (runForTests())
            runForTests()(*engine, session);
        else
            engine->WiFiSyncInit(session);
    } catch (const std::exception& e) {
        // After a thrown run, the check below still shows alert 12 unless an outcome was shown
        // first.
        writeLog(QStringLiteral("[In WifiSyncView - startWiFiSync()] sync failed: %1")
                     .arg(QString::fromLocal8Bit(e.what())));
    }
    // A run that ended without an outcome would leave "Updating..." on the
    // screen for good, and the auto-sync start mode would never end.
    if (!m_outcomeShown && !isReleased()) {
        writeLog(QStringLiteral("[In WifiSyncView - startWiFiSync()] the run ended without a result, go alert"));
        // The finish slot disables this button while progress is shown; it is enabled again here
        // before the alert.
        m_settingsBtn->setEnabled(true);
        showAlert(12);
    }
}

// Connected to the settings button. The views are released first; the searching view is then
// pushed and made current before the switch to the main view.
void WiFiSyncView::backBtnClick()
{
    m_flow->releaseViews();
    writeLog(QStringLiteral("[In WifiSyncView - backBtnClick]"));
    m_flow->pushViewId(SEARCHING_VIEW_ID);
    m_flow->setCurrentViewId(SEARCHING_VIEW_ID);
    m_flow->switchView(MAIN_VIEW_ID, 0);
}

void WiFiSyncView::GotoReSync()
{
    writeLog(QStringLiteral("[In WifiSyncView - GotoReSync()] every 3 min go to searching view"));
    // Settings are reread and EAPOL settings cleared before the switch, so the searching view
    // starts from the stored settings.
    m_flow->releaseViews();
    m_flow->readWiFiSettings();
    m_resyncTimer.stop();
    m_flow->clearEapolSettings();
    m_flow->switchView(SEARCHING_VIEW_ID, 0);
}

void WiFiSyncView::onSyncAsStartupBtnClick() { }

// Each case acts only when its code appears in szError; for type 0 a non-empty detail just enables
// the settings button again.
void WiFiSyncView::onWiFiSyncStatusSlot(int nActionType, QString szDetail, QString szError)
{
    if (isReleased())
        return;
    switch (nActionType) {
    case 0:
        if (!szDetail.isEmpty()) {
            m_settingsBtn->setEnabled(true);
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncStatusSlot()] WIFISYNC_SYNC_FINISH"));
        }
        break;
    case 1:
        if (szError.contains(QLatin1String("E123002"))) {
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncStatusSlot()] E123002 CHECK_UUID_ERROE"));
            m_stepTimer.stop();
            showAlert(3);
        }
        break;
    case 2:
        if (szError.contains(QLatin1String("E123003"))) {
            // Stamps the current time as the last sync in the flow.
            syncTimeNow();
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncStatusSlot()] E123003 NO_NEWITEMS_SYNC"));
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncErrorSlot(E123006)] get sync time : %1")
                         .arg(elapsedSeconds())
                + QStringLiteral(" seconds."));
            m_stepTimer.stop();
            showAlert(4);
        }
        break;
    case 3:
        if (szError.contains(QLatin1String("E123004"))) {
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncStatusSlot()] E123004 SPACE_NOT_ENOUGH"));
            m_stepTimer.stop();
            showAlert(5);
        }
        break;
    case 4:
        if (szError.contains(QLatin1String("E123001"))) {
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncStatusSlot()] E123001 UNCONNECT_INTERNET_TO_SERVER"));
            m_flow->CurrentNetworkStatus();
            m_stepTimer.stop();
            showAlert(10);
        } else if (szError.contains(QLatin1String("E123005"))) {
            m_stepTimer.stop();
            writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncStatusSlot()] E123005 MISSING_DEVICEXML"));
            showAlert(11);
        }
        break;
    default:
        break;
    }
}

// Updates are ignored when the screen is released, when nTotal is 0, and when error text is given.
// For example, 2, 3, 1 and 5 show "Updating 2 recording(s), syncing 3 saved tracks ... 1/5".
void WiFiSyncView::onWiFiSyncFinishSlot(
    int nNeedUploadNum, int nNeedDownloadNum, int nCurrent, int nTotal, QString szError)
{
    if (isReleased() || nTotal == 0 || !szError.isEmpty())
        return;
    writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncFinishSlot()] show update data"));
    writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncFinishSlot()] %1/%2 ").arg(nCurrent).arg(nTotal));
    m_flow->CurrentNetworkStatus();
    // Kept disabled while updates arrive; the error slot, status type 0 and the no-outcome path in
    // startWiFiSync enable it again.
    m_settingsBtn->setEnabled(false);
    m_message->setText(QObject::tr("Updating %1 recording(s),\nsyncing %2 saved\n tracks ... %3/%4")
                           .arg(nNeedUploadNum)
                           .arg(nNeedDownloadNum)
                           .arg(nCurrent)
                           .arg(nTotal));
}

void WiFiSyncView::onWiFiSyncErrorSlot(QString szError)
{
    if (isReleased())
        return;
    m_flow->CurrentNetworkStatus();
    writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncErrorSlot()] get sync time : %1").arg(elapsedSeconds())
        + QStringLiteral(" seconds."));
    m_settingsBtn->setEnabled(true);
    m_flow->releaseViews();
    // Any error without E123006 gives alert 12; E123006 gives 13.
    int alert = 12;
    if (szError.contains(QLatin1String("E123006"))) {
        writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncErrorSlot(E123006)] SYNC_DATA_FAIL_FULL!! go alert"));
        alert = 13;
    } else {
        writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncErrorSlot()] SYNC_DATA_FAIL_FULL!! go alert"));
    }
    showAlert(alert);
}

void WiFiSyncView::onWiFiSyncSucessSlot(int nSuccessUploadedNum, int nSuccessDownloadNum, QString szSyncDate)
{
    if (isReleased())
        return;
    m_stepTimer.stop();
    // Zero counts on both sides still take the success path below.
    if (nSuccessUploadedNum == 0 && nSuccessDownloadNum == 0) {
        // Nothing was transferred (the server's list held only entries that
        // needed no transfer): still a success, shown as one.
        writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncSucessSlot()] SYNC_DATA_SUCCESS!! nSuccessUploadedNum "
                                "== 0 && nSuccessDownloadNum == 0)"));
    }
    // The counts and the server's sync date are stored in the flow before alert 6 is shown.
    m_flow->setSyncCounts(nSuccessUploadedNum, nSuccessDownloadNum);
    writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncSucessSlot()] SYNC_DATA_SUCCESS!!Go Alert and show data"));
    m_flow->setLastSyncTime(szSyncDate);
    m_message->setText(m_flow->lastSyncedText().arg(szSyncDate));
    writeLog(QStringLiteral("[In WifiSyncView - onWiFiSyncSucessSlot()] get sync time : %1").arg(elapsedSeconds())
        + QStringLiteral(" seconds."));
    showAlert(6);
}

void WiFiSyncView::onAutoSyncBtnClick()
{
    // Without a verdict read the setting to write is unknown: AutoSync.ini
    // keeps what it holds and the button stays as it is.
    if (m_flow->readLaunchBrowserStatus() != KivoWiFiFlow::RESULT_OK) {
        writeLog(QStringLiteral("[In WifiSyncView - onAutoSyncBtnClick()] CheckBrowserStatus.ini cannot be read"));
        return;
    }
    const QString status = m_flow->getBrowserStatus().launchBrowser;
    m_autoSyncBtn->setEnabled(false);
    // The switch flips: a status of "0" writes 1; any other status, such as "1", writes 0.
    const bool on = status == QLatin1String("0");
    // The tick changes only when the file was written.
    if (kivowifi::writeAutoSync(on))
        m_tick->setVisible(on);
    m_flow->readLaunchBrowserStatus();
    const QString again = m_flow->getBrowserStatus().launchBrowser;
    // The button is enabled again only if the reread gives "0" or "1"; otherwise it stays
    // disabled.
    if (again == QLatin1String("0") || again == QLatin1String("1"))
        m_autoSyncBtn->setEnabled(true);
}

void WiFiSyncView::loadpic()
{
    // The frame number lives in the flow: a stored 3 loads i_loading_4.png. Without a flow every
    // tick loads frame 1.
    int frame = m_flow ? m_flow->loadingFrame() + 1 : 1;
    m_framePixmap = kivowifi::skinPixmap(QStringLiteral(":/Loading_big/i_loading_%1.png").arg(frame));
    m_loading->setImage(m_framePixmap);
    // Paints at once instead of waiting for the event loop.
    repaint();
    // A stored 8 loads i_loading_9.png, then 1 is stored, so the next tick loads i_loading_2.png.
    if (frame > 8)
        frame = 1;
    if (m_flow)
        m_flow->setLoadingFrame(frame);
}
