/*
 * Runs the automatic join of saved networks for one visit of the searching screen. setupView
 * resets the per-visit state and the verdict file. DoAutoConnect then marks the saved slots that
 * are candidates (present in the visible list by name, or saved as hidden) and joins the lowest
 * one. The auto-connect ticks in timerEvent move on to the next candidate after
 * TICKS_PER_CANDIDATE ticks without association; once associated, they start the portal probe and
 * read its verdict. onCheckZKStatusSlot turns that verdict into the browser launch, the
 * save-and-sync path or the alert. The flow holds the shared state: the current and saved
 * settings, the cursor, the AP list and the loading frame.
 */
#include "wifi/views/WiFiSearchingView.h"

#include "controls/core/ZyrelleControls.h"
#include "wifi/core/KivoWiFiFlow.h"
#include "wifi/core/probe_files.h"
#include "wifi/views/forms/WiFiSearchingView480x272Class.h"
#include "wifi/views/portal_steps.h"
#include "wifi/views/screen_styles.h"
#include "wifi/views/view_timing.h"

#include <QTimerEvent>

namespace {

// Bounds every loop over the saved slots and over m_inRange.
constexpr int kSlots = kivowifi::SAVED_NETWORK_COUNT;

// A record counts as a placeholder when either its encryption or its authentication holds the
// placeholder text. Both setupView and the failed-join path treat such a record as nothing to
// join.
bool isPlaceholder(const WiFiSettings& s)
{
    return s.encryption == QLatin1String(kivowifi::PLACEHOLDER_TEXT)
        || s.authentication == QLatin1String(kivowifi::PLACEHOLDER_TEXT);
}

} // namespace

WiFiSearchingView::WiFiSearchingView(const QString&, KivoWiFiFlow* flow)
    : KivoWiFiBaseVirtualList(flow)
    , m_pFlow(flow)
{
    m_form = new WiFiSearchingView480x272Class;
    m_form->setupUi(this);
    m_searchInfo = m_form->SearchInfo;
    m_refBtn = m_form->RefBtn;
    m_autoSyncBtn = m_form->AutoSyncBtn;
    m_tick = m_form->icon;
    m_loading = m_form->Shade_2;

    m_refBtn->setText(QObject::tr("WIFI Settings"));
    m_autoSyncBtn->setText(QObject::tr("Sync at Start-up            "));
    m_form->lblTitleText->setText(QObject::tr("WIFI Sync"));
    // The tick shows that this screen switched auto-sync on.
    m_tick->hide();
    // Start mode 100 is the auto-sync start. It hides the settings button, the auto-sync switch
    // and its tick.
    if (m_pFlow && m_pFlow->startMode() == 100) {
        m_refBtn->hide();
        m_autoSyncBtn->hide();
        m_tick->hide();
    }

    // Tap sounds are hooked only when a sound manager exists; the auto-sync switch gets none.
    if (QObject* sound = ZyrelleControls::GetSoundManager()) {
        for (QPushButton* b : { m_refBtn, m_form->DisBtn, m_form->JoinBtn })
            connect(b, SIGNAL(clicked(bool)), sound, SLOT(onPlayTapSound(void)));
    }
    connect(m_refBtn, SIGNAL(clicked(bool)), this, SLOT(onRefreshBtnClick()));
    kivowifi::setButtonSymbol(m_form->btnBack, QLatin1String(kivowifi::kExitSymbol));
    if (m_pFlow)
        connect(m_form->btnBack, SIGNAL(clicked(bool)), m_pFlow, SLOT(onExitBtnClick()));
    connect(m_form->virtuallist, SIGNAL(clicked(const QModelIndex&)), this, SLOT(onAPListItemSelected(QModelIndex)));
    connect(m_autoSyncBtn, SIGNAL(clicked(bool)), this, SLOT(onAutoSyncBtnClick()));
    // Without a flow the day look is used.
    setStyleSheets(m_pFlow ? m_pFlow->currentDayNightMode() : QStringLiteral("Day"));
    m_framePixmap = kivowifi::skinPixmap(QStringLiteral(":/Loading_big/i_loading_1.png"));
    m_loading->setImage(m_framePixmap);
    connect(&m_animationTimer, SIGNAL(timeout()), this, SLOT(loadpic()));
}

WiFiSearchingView::~WiFiSearchingView()
{
    delete m_form;
}

void WiFiSearchingView::writeLog(const QString& text)
{
    if (m_pFlow)
        m_pFlow->writeLog(text);
}

void WiFiSearchingView::setStyleSheets(const QString& mode)
{
    const int w = kivowifi::normalButtonWidth();
    // Only "Day" selects the day look; any other mode string gets the night colours.
    if (mode == QLatin1String("Day")) {
        m_form->virtuallist->setStyleSheet(
            QStringLiteral("phxVirtualList{background-image: url(:/Background/main_bg.png);}"));
        m_form->wgEnd->setStyleSheet(
            QStringLiteral("QWidget{                        background-image: url(:/Background/main_bg.png);}"));
    } else {
        m_form->virtuallist->setStyleSheet(
            QStringLiteral("phxVirtualList{                              background-color: rgb(65, 65, 65);}"));
        m_form->wgEnd->setStyleSheet(
            QStringLiteral("QWidget{                     background-image: url(:/Background/main_bg.png)}"));
    }
    // The status text reads like the list rows: black by day, white by night.
    m_searchInfo->setStyleSheet(mode == QLatin1String("Day") ? QStringLiteral("color: rgb(0, 0, 0);")
                                                               : QStringLiteral("color: rgb(255, 255, 255);"));
    // The three buttons and the back button share one style, built for the normal button width.
    const QString button = kivowifi::screenButtonStyleSheet(w);
    for (QPushButton* b : { m_refBtn, m_form->DisBtn, m_form->JoinBtn })
        b->setStyleSheet(button);
    m_form->btnBack->setStyleSheet(button);
}

// ---- a visit ---------------------------------------------------------------------------

void WiFiSearchingView::RefreshList()
{
    // Clears the flow's browser-launched flag, which DoAutoConnect sets again for this visit. The
    // AP list is then rebuilt with the flow's status timer stopped and restarted after it.
    writeLog(QStringLiteral("[In WiFiSearchingView - RefreshList()] Start"));
    m_pFlow->setBrowserLaunched(false);
    m_pFlow->stopStatusTimer();
    m_pFlow->refreshAPList();
    m_pFlow->restartStatusTimer();
    writeLog(QStringLiteral("[In WiFiSearchingView - RefreshList()] End"));
}

void WiFiSearchingView::setupView()
{
    // Resets one visit's state. The verdict file gets the no-result value, so the first reads find
    // that value rather than a verdict from an earlier visit.
    m_animationTimer.start(kivowifi::screenInterval(LOADING_FRAME_MS));
    m_probeState = 0;
    m_tickCount = 0;
    m_unreadablePolls = 0;
    m_browserStarted = false;

    if (kivowifi::writeLaunchBrowser(kivowifi::LAUNCH_BROWSER_NO_RESULT))
        writeLog(QStringLiteral("[In WifiSearching - setupView()] LaunchBrowser=999 and set defult"));

    // No slot is a candidate and no slot has a visible index until DoAutoConnect matches the slots
    // against the AP list.
    for (int k = 0; k < kSlots; ++k) {
        m_inRange[k] = false;
        m_pFlow->setSlotVisibleIndex(k, -1);
    }
    m_visibleNames.clear();

    // With placeholder settings in use there is nothing to join. All timers stop and the screen
    // leaves at once, by the exit in start mode 100 or otherwise to the main view.
    if (isPlaceholder(m_pFlow->getWiFiSettings())) {
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] not connect to wifi "
                                "m_pFlow->m_WiFiSettings.SettingsNetwork == BravikDefault"));
        stopAll();
        if (m_pFlow->startMode() == 100)
            m_pFlow->onExitBtnClick();
        else
            m_pFlow->switchView(MAIN_VIEW_ID, 0);
        return;
    }
    m_searchInfo->setText(QObject::tr("Searching networks..."));
    writeLog(QStringLiteral("[In WifiSearching - setupView()] ") + m_searchInfo->text());
}

void WiFiSearchingView::DoAutoConnect()
{
    m_pFlow->setBrowserLaunched(true);
    // m_visibleNames was emptied by setupView, so each visit appends the AP list once.
    for (int i = 0, n = m_pFlow->getAPCount(); i < n; ++i)
        m_visibleNames.append(m_pFlow->getAPName(i));

    // Each visible name claims the first unmarked slot with the same name, records its index there
    // and stops; a hidden slot is marked without an index and the scan goes on. Example: with
    // visible names A and B and slots (hidden H, B, A), name A marks slot 0 as hidden and matches
    // slot 2 at index 0; name B skips slot 0 and matches slot 1 at index 1. A hidden slot is
    // marked only if at least one name is visible.
    for (int j = 0; j < m_visibleNames.size(); ++j) {
        const QString& visible = m_visibleNames[j];
        for (int k = 0; k < kSlots; ++k) {
            const WiFiSettings saved = m_pFlow->savedSettings(k);
            if (m_inRange[k]) {
                writeLog(saved.network + QStringLiteral(" already insert to the network list which need to connect."));
                continue;
            }
            if (visible == saved.network) {
                m_inRange[k] = true;
                m_pFlow->setSlotVisibleIndex(k, j);
                writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] ") + saved.network
                    + QStringLiteral(" is in the network list[%1].").arg(j));
                break;
            }
            if (saved.userName == QLatin1String("Hidden")) {
                // A network saved while hidden is a candidate wherever it is;
                // it must not keep this visible name from its own later slot.
                m_inRange[k] = true;
                writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] ") + saved.network
                    + QStringLiteral(" is a hidden network."));
            }
        }
    }

    // With no candidate, only the animation stops before the alert.
    if (firstCandidate() < 0) {
        writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] Switch to alert view!"));
        m_animationTimer.stop();
        m_pFlow->setAlertType(0);
        m_pFlow->switchView(ALERT_VIEW_ID, 0);
        return;
    }
    writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] Ready to connect!"));
    // isConnectStatus, unlike isConnectedTo, names no network. Any existing association goes
    // straight to sync without a join, unless the flow's login result is 2.
    if (m_pFlow->isConnectStatus() && m_pFlow->loginResult() != 2) {
        writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] connect OK go to sync view"));
        stopAll();
        m_pFlow->setLastSyncTime(QString());
        m_pFlow->switchView(SYNC_VIEW_ID, 0);
        return;
    }
    writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] Start to connect!!!"));
    // Joins the lowest candidate and starts ticks at JOIN_TICK_MS; the logged attempt number is
    // tick count + 1, so the first attempt reads 1.
    joinSlot(firstCandidate());
    writeLog(QStringLiteral("[In WifiSearching - DoAutoConnect()] Connect to ") + m_pFlow->getWiFiSettings().network
        + QStringLiteral(" , connect time : ") + QString::number(m_tickCount + 1));
    startAutoConnectTimer(JOIN_TICK_MS);
}

int WiFiSearchingView::firstCandidate() const
{
    // joinSlot clears each slot's mark, so repeated calls walk the candidates in slot order and
    // return -1 once every one has been tried.
    for (int k = 0; k < kSlots; ++k)
        if (m_inRange[k])
            return k;
    return -1;
}

void WiFiSearchingView::joinSlot(int slot)
{
    // The cursor records which slot is being joined; onCheckZKStatusSlot reads it back to choose
    // the record to save and its visible index.
    m_pFlow->setSavedNetworkCursor(slot);
    m_pFlow->setWiFiSettings(m_pFlow->savedSettings(slot));
    m_inRange[slot] = false;
    const QString name = m_pFlow->getWiFiSettings().network;
    m_searchInfo->setText(QObject::tr("Connecting With \n%1").arg(kivowifi::shortNetworkName(name)));
    m_pFlow->joinNetwork();
}

void WiFiSearchingView::startAutoConnectTimer(int ms)
{
    // Keeps the interval as requested, before screen scaling, for tests. Starting a running
    // QBasicTimer restarts it with the new interval.
    m_autoConnectMs = ms;
    m_autoConnectTimer.start(kivowifi::screenInterval(ms), this);
}

void WiFiSearchingView::stopAll()
{
    m_autoConnectTimer.stop();
    m_pFlow->stopStatusTimer();
    m_animationTimer.stop();
}

void WiFiSearchingView::giveUp()
{
    if (m_pFlow->startMode() == 100) {
        m_pFlow->onExitBtnClick();
        return;
    }
    m_pFlow->setAlertType(0);
    m_pFlow->switchView(ALERT_VIEW_ID, 0);
}

void WiFiSearchingView::stopTimers()
{
    // Unlike stopAll, this leaves the flow's status timer running and also hides the screen.
    m_autoConnectTimer.stop();
    m_animationTimer.stop();
    hide();
}

void WiFiSearchingView::startCheckBrowser()
{
    writeLog(QStringLiteral("[In WifiSearching - startCheckBrowser()]  thread->start()"));
    kivowifi::startPortalProbe();
}

void WiFiSearchingView::timerEvent(QTimerEvent* event)
{
    // Only the auto-connect timer is handled here; any other timer goes to the base list class.
    if (event->timerId() != m_autoConnectTimer.timerId()) {
        KivoWiFiBaseVirtualList::timerEvent(event);
        return;
    }
    WiFiSettings inUse = m_pFlow->getWiFiSettings();
    // Only the network being joined counts: an association that lingers from
    // another network is not this join's success.
    if (!m_pFlow->isConnectedTo(inUse.network)) {
        // With TICKS_PER_CANDIDATE at 3, ticks with count 0 and 1 only count up, and the third
        // tick without association abandons the candidate.
        if (m_tickCount < TICKS_PER_CANDIDATE - 1) {
            ++m_tickCount;
            writeLog(QStringLiteral("[In WifiSearching - timerEvent()] Connect to ") + inUse.network
                + QStringLiteral(" , connect time : ") + QString::number(m_tickCount + 1));
            return;
        }
        m_probeState = 0;
        m_tickCount = 0;
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] can't connect to wifi"));
        // No saved settings, or an unnamed network, ends the search; in start mode 100 giveUp
        // exits instead of showing the alert.
        if (m_pFlow->savedSettingsReadResult() == KivoWiFiFlow::RESULT_NO_SETTINGS || inUse.network.isEmpty()) {
            stopAll();
            if (m_pFlow->startMode() != 100)
                writeLog(QStringLiteral("[In WifiSearching - timerEvent()] Can't connect to wifi ; "
                                        "m_pFlow->m_WiFiSettings.SettingsNetwork = NULL"));
            giveUp();
            return;
        }
        if (isPlaceholder(inUse)) {
            writeLog(QStringLiteral(
                "[In WifiSearching - timerEvent()] Can't connect to wifi. The ini file's network is BravikDefault"));
            stopAll();
            giveUp();
            return;
        }
        const int cursor = m_pFlow->savedNetworkCursor();
        // A cursor outside the slots leaves the timer running with the count already reset, so the
        // same network gets another full round of ticks.
        if (cursor < 0 || cursor >= kSlots)
            return;
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] connect fail and read next ap from ini file"));
        // The next candidate is joined on the same timer and interval; its count starts at 0
        // because it was reset above.
        const int next = firstCandidate();
        if (next < 0) {
            stopAll();
            writeLog(QStringLiteral(
                "[In WifiSearching - timerEvent()] Already try all networks of ini file and connect fail!"));
            giveUp();
            return;
        }
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] InNetworkList[%1] = true").arg(next));
        joinSlot(next);
        const QString name = m_pFlow->getWiFiSettings().network;
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] try to connect SSID = %1").arg(name));
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] Connect to ") + name
            + QStringLiteral(" , connect time : 1"));
        return;
    }

    // While associated, every tick clears the EAPOL registry and resets the count, so a later loss
    // of association gives the candidate a full round again.
    KivoWiFiFlow::clearEapolRegistry();
    m_tickCount = 0;
    // The first associated tick starts the probe; state 100 marks it as under way for the rest of
    // the visit.
    if (m_probeState != 100) {
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] connect successful and call browser test_zk() function"));
        startCheckBrowser();
        m_probeState = 100;
        m_unreadablePolls = 0;
        return;
    }
    // A verdict file that cannot be read holds no verdict for this tick: it
    // is read again at the next one.
    const bool readable = m_pFlow->readLaunchBrowserStatus() == KivoWiFiFlow::RESULT_OK;
    if (!readable)
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] CheckBrowserStatus.ini cannot be read"));
    else
        m_unreadablePolls = 0; // only a read that keeps failing ends the wait: the probe may still answer
    const QString status = m_pFlow->getBrowserStatus().launchBrowser;
    // Verdict "0" is a portal. The first such tick starts the browser and switches the ticks to
    // BROWSER_TICK_MS. Later "0" ticks wait for the flow's login result: 1 leads to success, 2 to
    // failure, and any other value keeps waiting.
    if (status == QLatin1String("0")) {
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] get ZKstatus = 0"));
        if (!m_browserStarted) {
            writeLog(QStringLiteral("[In WifiSearching - timerEvent()] get ZKstatus = 0 and lunch Browser"));
            onCheckZKStatusSlot(0);
            m_browserStarted = true;
        } else if (m_pFlow->loginResult() == 1) {
            writeLog(QStringLiteral(
                "[In WifiSearching - timerEvent()] get ZKstatus = 0 browser send success message go to Sync View"));
            onCheckZKStatusSlot(1);
        } else if (m_pFlow->loginResult() == 2) {
            writeLog(QStringLiteral(
                "[In WifiSearching - timerEvent()] get ZKstatus = 0 browser send fail message go to Alert View"));
            onCheckZKStatusSlot(-1);
        }
    } else if (status == QLatin1String("1")) {
        // Verdict "1" is internet and "2" is no internet; both end the wait at once, whether or
        // not the browser runs.
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] get ZKstatus = 1"));
        onCheckZKStatusSlot(1);
    } else if (status == QLatin1String("2")) {
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()]get ZKstatus = 2"));
        onCheckZKStatusSlot(-1);
    } else if (!readable && !m_browserStarted) {
        // A read that keeps failing (a folder at the file's name, no
        // permission, descriptors that never come free) would keep the
        // screen waiting for good: such polls, in a row, end the wait as the
        // connecting screen's polls without an answer do, here as a check
        // that found no internet. Once the browser runs, its login ends the wait through
        // the flow.
        if (m_unreadablePolls >= kivowifi::PROBE_POLLS_WITHOUT_VERDICT) {
            // With N = PROBE_POLLS_WITHOUT_VERDICT, unreadable polls with counts 0 to N-1 only
            // count up, and the (N+1)th in a row ends the search as no internet.
            writeLog(QStringLiteral("[In WifiSearching - timerEvent()] the verdict cannot be read, connect fail"));
            m_unreadablePolls = 0;
            onCheckZKStatusSlot(-1);
        } else {
            ++m_unreadablePolls;
        }
    }
}

void WiFiSearchingView::onCheckZKStatusSlot(int status)
{
    // The ticks and the flow's status timer stop while the browser starts. The ticks then resume
    // at BROWSER_TICK_MS, and timerEvent watches the flow's login result from there.
    if (status == 0) {
        m_autoConnectTimer.stop();
        m_pFlow->stopStatusTimer();
        m_probeState = 100;
        writeLog(QStringLiteral("[In WifiSearching - timerEvent()] test_zk() = 0 create browser process START"));
        m_pFlow->setLoginPending(true);
        if (!kivowifi::launchPortalBrowser())
            writeLog(QStringLiteral("[In WifiSearching - onCheckZKStatusSlot()] the browser could not be started"));
        startAutoConnectTimer(BROWSER_TICK_MS);
        writeLog(QStringLiteral("[In WifiSearching - onCheckZKStatusSlot()] test_zk() = 0 create browser process END "
                                "Created new timer ever 11 sec"));
        return;
    }
    if (status > 0) {
        writeLog(QStringLiteral("[In WifiSearching - onCheckZKStatusSlot()] test_zk() > 0 go to Sync view"));
        stopAll();
        // The current settings become the saved record at the cursor that joinSlot set, so the
        // record saved below is the one that was joined.
        const int cursor = m_pFlow->savedNetworkCursor();
        const WiFiSettings record = m_pFlow->savedSettings(cursor);
        m_pFlow->setWiFiSettings(record);
        m_pFlow->setJoiningName(record.network);
        // For a hidden network, the saved AP index is found by name in the current AP list and
        // left unchanged when the name is absent. For "User", it is the index DoAutoConnect
        // recorded; any other user name leaves it unchanged.
        if (record.userName == QLatin1String("Hidden")) {
            for (int i = 0, n = m_pFlow->getAPCount(); i < n; ++i) {
                if (m_pFlow->getAPName(i) == record.network) {
                    m_pFlow->setSavedAPIndex(i);
                    writeLog(QStringLiteral("m_GetSaveAPIndex = %1").arg(i));
                    break;
                }
            }
        } else if (record.userName == QLatin1String("User")) {
            m_pFlow->setSavedAPIndex(m_pFlow->slotVisibleIndex(cursor));
        }
        m_probeState = 100;
        m_pFlow->setLastSyncTime(QString());
        // The settings are saved and read back before the sync view opens.
        m_pFlow->saveWiFiSettings();
        m_pFlow->readWiFiSettings();
        m_pFlow->switchView(SYNC_VIEW_ID, 0);
        return;
    }
    // Failure clears the EAPOL settings, stops only the auto-connect timer and resets the verdict
    // file before the alert.
    writeLog(QStringLiteral(
        "[In WifiSearching - onCheckZKStatusSlot()] test_zk() <0 connect to internet fail go to alert view"));
    m_pFlow->clearEapolSettings();
    m_autoConnectTimer.stop();
    if (kivowifi::writeLaunchBrowser(kivowifi::LAUNCH_BROWSER_NO_RESULT))
        writeLog(QStringLiteral("[In WifiSearching - onCheckZKStatusSlot()] LaunchBrowser=999 and set defult"));
    m_pFlow->setAlertType(0);
    m_pFlow->switchView(ALERT_VIEW_ID, 0);
}

// ---- buttons and animation -------------------------------------------------------------

void WiFiSearchingView::onAPListItemSelected(QModelIndex) { }

void WiFiSearchingView::onRefreshBtnClick()
{
    // Leaves for the main view with all three timers stopped and the EAPOL settings cleared.
    m_autoConnectTimer.stop();
    m_pFlow->clearEapolSettings();
    m_pFlow->stopStatusTimer();
    m_animationTimer.stop();
    m_pFlow->switchView(MAIN_VIEW_ID, 0);
}

void WiFiSearchingView::onAutoSyncBtnClick()
{
    // Without a verdict read the setting to write is unknown: AutoSync.ini
    // keeps what it holds and the button stays as it is.
    if (m_pFlow->readLaunchBrowserStatus() != KivoWiFiFlow::RESULT_OK) {
        writeLog(QStringLiteral("[In WifiSearching - onAutoSyncBtnClick()] CheckBrowserStatus.ini cannot be read"));
        return;
    }
    // The switch follows the verdict just read: "0" writes auto-sync on and any other value writes
    // it off. The tick changes only when the write succeeded.
    const QString status = m_pFlow->getBrowserStatus().launchBrowser;
    m_autoSyncBtn->setEnabled(false);
    const bool on = status == QLatin1String("0");
    if (kivowifi::writeAutoSync(on))
        m_tick->setVisible(on);
    // The button stays disabled unless a fresh read finds "0" or "1".
    m_pFlow->readLaunchBrowserStatus();
    const QString again = m_pFlow->getBrowserStatus().launchBrowser;
    if (again == QLatin1String("0") || again == QLatin1String("1"))
        m_autoSyncBtn->setEnabled(true);
}

void WiFiSearchingView::loadpic()
{
    // The frame number lives in the flow, not in this view; it is advanced before use and set back
    // to 1 once it passes 8.
    int frame = m_pFlow->loadingFrame() + 1;
    m_pFlow->setLoadingFrame(frame);
    m_framePixmap = kivowifi::skinPixmap(QStringLiteral(":/Loading_big/i_loading_%1.png").arg(frame));
    m_loading->setImage(m_framePixmap);
    m_loading->repaint();
    if (frame > 8)
        m_pFlow->setLoadingFrame(1);
}

// Delivers one auto-connect tick as if the timer had fired, using the timer's own id so that
// timerEvent takes the auto-connect branch.
bool WiFiSearchingViewTestAccess::tick(WiFiSearchingView& v)
{
    if (!v.m_autoConnectTimer.isActive())
        return false;
    QTimerEvent event(v.m_autoConnectTimer.timerId());
    v.timerEvent(&event);
    return true;
}
