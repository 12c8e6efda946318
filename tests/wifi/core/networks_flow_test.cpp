// The flow's saved networks and joins against the simulated adapter: reading,
// saving and forgetting WiFiSettings.ini, joining the record in use, the
// visible-network getters, the portal verdict, KivoMap's keyboard targets and
// device.xml.
#include "wifi/core/KivoWiFiFlow.h"

#include "platform/paths.h"
#include "sim/httptest/httptest_sim.h"
#include "sim/wzc/wzc_sim.h"
#include "tests/sim/httptest/local_http_server.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"
#include "tests/wifi/core/wireless_test_support.h"
#include "wifi/core/WiFiChechZk.h"
#include "wifi/core/probe_files.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace sim = kivo::sim::wzc;
using kivo::test::pumpUntil;

const char* const kWorld = R"({
  "adapter": { "name": "WLAN1", "description": "Sim adapter" },
  "scanDelayMs": 20, "associationDelayMs": 30, "addressDelayMs": 100,
  "networks": [
    { "ssid": "Home", "privacy": "AES", "authentication": "WPA2PSK", "rssi": -48, "key": "correct horse",
      "address": "192.168.1.20", "mask": "255.255.255.0", "gateway": "192.168.1.1", "dhcpServer": "192.168.1.254" },
    { "ssid": "Lobby", "privacy": "AES", "authentication": "WPA2", "rssi": -60, "address": "10.9.0.7",
      "authData": "0a0b0c", "eapType": 25 },
    { "ssid": "Cafe", "privacy": "none", "authentication": "Open", "rssi": -70, "address": "172.16.0.9" },
    { "ssid": "Old", "privacy": "WEP", "authentication": "Shared", "rssi": -80, "key": "ab#de", "keyIndex": 3,
      "address": "10.0.1.5" }
  ]
})";

// The program directory with a trailing backslash, so file names can be appended to it directly.
const char* const kDir = "\\SystemDrive\\Falmo\\program\\wifi\\";

// Creates the one QApplication on first use only. argc and argv are static because QApplication
// keeps references to them for as long as it lives.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "networks_flow_test";
    static char* argv[] = { name, nullptr };
    if (!qApp)
        new QApplication(argc, argv);
}

// Fills a WiFiSettings in field order: the encryption, authentication and key index texts, the
// network name, the user name "User" and the password. The save tests expect that "User" back for
// networks that are visible.
WiFiSettings record(const char* enc, const char* auth, const char* index, const char* name, const char* password)
{
    return { QLatin1String(enc), QLatin1String(auth), QLatin1String(index), QLatin1String(name), QStringLiteral("User"),
        QLatin1String(password) };
}

// Each test gets a fresh temporary device root with logging on and the simulated world reloaded;
// the flow itself is only built when the test calls makeFlow.
class NetworksFlow : public ::testing::Test {
protected:
    // Once per suite: the application, a 0.01 delay scale for CMyConfigWiFi's waits, and an exit
    // handler that does nothing, so an exit the flow asks for leaves the test process running.
    static void SetUpTestSuite()
    {
        ensureApplication();
        CMyConfigWiFi::setDelayScaleForTests(0.01);
        KivoWiFiFlow::setProcessExitHandler([](int) {});
    }

    // EnableLog=true makes the flow write the connect log that logged() searches. The world file
    // must be written before sim::reload so the reload picks it up.
    void SetUp() override
    {
        ce::setProgramDirectory("\\SystemDrive\\Falmo\\program\\wifi");
        root.writeFile(std::string(kDir) + "DebugSetting.ini", "EnableLog=true\n");
        root.writeFile(sim::kWorldFile, kWorld);
        sim::reload();
    }

    // The static probe is stopped before the flow goes. Posted deferred deletes are then flushed
    // so no object scheduled for deletion outlives the test's device root.
    void TearDown() override
    {
        WiFiChechZk::stopActiveProbe();
        flow.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // WA_DeleteOnClose is turned off so that closing the widget never deletes what the unique_ptr
    // owns. The scan has a delay, so the visible list is refreshed on every pump round until all
    // four networks appear.
    void makeFlow()
    {
        flow.reset(new KivoWiFiFlow);
        flow->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(pumpUntil([&] {
            flow->configWiFi().refreshVisibleList();
            return flow->getAPCount() == 4;
        }));
    }

    std::string file(const char* name) const { return root.readFile(std::string(kDir) + name); }
    std::string connectLog() const { return file("Log\\WifiConnectLog.txt"); }
    // Matches the message part of a log line: after the " - " separator and up to the CRLF, the
    // format logLine produces.
    bool logged(const std::string& text) const { return connectLog().find(" - " + text + "\r\n") != std::string::npos; }

    // Each record goes into its own slot in order, 0, 1 and so on. QSettings writes the file when
    // ini is destroyed at the end of this call.
    void writeSaved(const std::vector<WiFiSettings>& records, const char* name = "WiFiSettings.ini")
    {
        QSettings ini(QString::fromStdString(ce::resolvePath(std::string(kDir) + name, true)), QSettings::IniFormat);
        for (size_t i = 0; i < records.size(); ++i)
            kivowifi::writeSlot(ini, int(i), records[i]);
    }

    // WiFiSettings.ini as another process saves it: written here under
    // another name (this process's settings objects share what they know
    // of a file by its name), then copied over it.
    void savedByAnotherProcess(const std::vector<WiFiSettings>& records)
    {
        writeSaved(records, "Elsewhere.ini");
        const std::string from = ce::resolvePath(std::string(kDir) + "Elsewhere.ini");
        const std::string to = ce::resolvePath(std::string(kDir) + "WiFiSettings.ini", true);
        // Overwriting replaces the file's content under the flow's settings objects; the helper
        // file is then removed so it leaves nothing behind.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(from);
    }

    bool joined(const char* ssid, int timeoutMs = 5000)
    {
        // Both sides must agree: the flow reports a connection and the simulator is associated
        // with this SSID.
        return pumpUntil([&] { return flow->isConnectStatus() && sim::status().associatedSsid == ssid; }, timeoutMs);
    }

    kivo::test::TempDeviceRoot root;
    std::unique_ptr<KivoWiFiFlow> flow;
};

TEST_F(NetworksFlow, VisibleNetworkGetters)
{
    makeFlow();
    // Sorted by SSID: Cafe, Home, Lobby, Old.
    EXPECT_EQ(flow->getAPName(0), QStringLiteral("Cafe"));
    EXPECT_EQ(flow->getAPName(3), QStringLiteral("Old"));
    // Index 1 is Home, the strongest network in the world at -48.
    EXPECT_EQ(flow->getAPSignalStrength(1), -48);
    EXPECT_EQ(flow->getAPPrivacy(1), 6);
    EXPECT_EQ(flow->getAPEncryptionText(1), QStringLiteral("Encryption 3 enabled"));
    EXPECT_EQ(flow->getAPAuthenticationText(1), QStringLiteral("WPA2 PSK"));
    // Index 0 is Cafe, the open network, reported as "WEP disabled".
    EXPECT_EQ(flow->getAPEncryptionText(0), QStringLiteral("WEP disabled"));
    EXPECT_EQ(flow->getAPAuthenticationText(3), QStringLiteral("Shared"));
    EXPECT_TRUE(flow->getAPKeyIndexText(3).startsWith(QStringLiteral("Key index ")));
    // A negative index, one equal to the count and one far past it all give an empty string or
    // zero, not a fault.
    for (int outside : { -1, 4, 1000 }) {
        EXPECT_EQ(flow->getAPName(outside), QString());
        EXPECT_EQ(flow->getAPSignalStrength(outside), 0);
        EXPECT_EQ(flow->getAPPrivacy(outside), 0);
        EXPECT_EQ(flow->getAPEncryptionText(outside), QString());
        EXPECT_EQ(flow->getAPAuthenticationText(outside), QString());
        EXPECT_EQ(flow->getAPKeyIndexText(outside), QString());
    }
    EXPECT_EQ(flow->refreshAPList(), 0);
}

TEST_F(NetworksFlow, ReadFallsBackToDefaultsAndPlaceholders)
{
    // No WiFiSettings.ini: the defaults fill the slots they hold, the rest
    // are empty slots.
    writeSaved({ record("WEP disabled", "Open", "Key index 1", "Cafe", "0") }, "WiFiSettingsDefault.ini");
    // Only the defaults file exists, holding Cafe in slot 0.
    makeFlow();
    // A missing settings file still reads as 0, but only defaults are held, so hasSavedNetworks is
    // false and the missing file is logged.
    EXPECT_EQ(flow->readWiFiSettings(), 0);
    EXPECT_FALSE(flow->hasSavedNetworks());
    EXPECT_TRUE(logged("[In WifiFlow - readWiFiSettings()] WiFiSettings.ini doesn't exist!"));
    EXPECT_EQ(flow->savedSettings(0).network, QStringLiteral("Cafe"));
    EXPECT_EQ(flow->savedSettings(1), kivowifi::placeholderSettings());
    // The record in use follows slot 0, here the default Cafe.
    EXPECT_EQ(flow->getWiFiSettings().network, QStringLiteral("Cafe"));
    EXPECT_EQ(flow->savedSettings(-1), kivowifi::placeholderSettings());

    // A slot with only its encryption text missing is read from the defaults.
    WiFiSettings half = record("", "WPA2 PSK", "Key index 1", "Half", "x");
    // Slot 1 has no encryption text, so it is taken from the defaults' slot 1. That slot is empty,
    // so the whole slot becomes the placeholder, while Home in slot 0 is kept.
    writeSaved({ record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "correct horse"), half });
    EXPECT_EQ(flow->readWiFiSettings(), 0);
    EXPECT_TRUE(flow->hasSavedNetworks());
    EXPECT_EQ(flow->savedSettings(0).network, QStringLiteral("Home"));
    EXPECT_EQ(flow->savedSettings(1), kivowifi::placeholderSettings());
    EXPECT_EQ(flow->savedNetworkCursor(), 0);
}

TEST_F(NetworksFlow, SaveMarksHiddenNetworksAndForgetClearsThePresentFlag)
{
    makeFlow();
    // Saving builds on what was last read, so the file is read first.
    flow->readWiFiSettings();
    // Two saves without a read between: both networks stay.
    flow->setWiFiSettings(record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "correct horse"));
    flow->saveWiFiSettings();
    // Attic is not among the visible networks, so it is saved with the user name "Hidden". The
    // newest save goes to slot 0 and pushes Home to slot 1.
    flow->setWiFiSettings(record("WEP disabled", "Open", "Key index 1", "Attic", "0"));
    flow->saveWiFiSettings();
    EXPECT_EQ(flow->readWiFiSettings(), 0);
    EXPECT_EQ(flow->savedSettings(0).network, QStringLiteral("Attic"));
    EXPECT_EQ(flow->savedSettings(0).userName, QStringLiteral("Hidden"));
    EXPECT_EQ(flow->savedSettings(1).network, QStringLiteral("Home"));
    EXPECT_EQ(flow->savedSettings(1).userName, QStringLiteral("User"));

    // Saving Home again moves it back to the front.
    flow->setWiFiSettings(flow->savedSettings(1));
    flow->saveWiFiSettings();
    EXPECT_TRUE(logged("[In WifiFlow - saveWiFiSettings()] Update this Home."));
    EXPECT_EQ(flow->savedSettings(0).network, QStringLiteral("Home"));
    EXPECT_EQ(flow->savedSettings(1).network, QStringLiteral("Attic"));

    // Forgetting acts on the joining name, not on the record in use. With Home gone, Attic remains
    // and is logged as not a default.
    flow->setJoiningName(QStringLiteral("Home"));
    flow->forgetWiFiSettings();
    EXPECT_TRUE(flow->hasSavedNetworks());
    EXPECT_TRUE(logged("[In WifiFlow - forgetWiFiSettings()] Attic isn't defult."));
    // Forgetting the last network leaves only defaults, so every slot of the file must read back
    // as the placeholder, as the loop below checks.
    flow->setJoiningName(QStringLiteral("Attic"));
    flow->forgetWiFiSettings();
    EXPECT_FALSE(flow->hasSavedNetworks());
    EXPECT_TRUE(logged("[In WifiFlow - forgetWiFiSettings()] All default settings."));
    QSettings ini(
        QString::fromStdString(ce::resolvePath(std::string(kDir) + "WiFiSettings.ini")), QSettings::IniFormat);
    for (int slot = 0; slot < kivowifi::SAVED_NETWORK_COUNT; ++slot)
        EXPECT_EQ(kivowifi::readSlot(ini, slot), kivowifi::placeholderSettings()) << slot;
}

TEST_F(NetworksFlow, AReadThatFailedIsNotTheGroundOfASave)
{
    using kivo::test::Starve;
    const WiFiSettings home = record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "correct horse");
    const WiFiSettings cafe = record("WEP disabled", "Open", "Key index 1", "Cafe", "0");
    const WiFiSettings attic = record("WEP disabled", "Open", "Key index 1", "Attic", "0");
    const std::string settingsPath = ce::resolvePath(std::string(kDir) + "WiFiSettings.ini", true);
    makeFlow();
    // The same steps at each starving level. Each round starts from the other process's Home and
    // Cafe, written after the last read.
    for (Starve how : { Starve::No, Starve::OneFree, Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        // Another process saved Home and Cafe after this one last read.
        savedByAnotherProcess({ home, cafe });
        int readResult = -1;
        {
            kivo::test::DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            readResult = flow->readWiFiSettings();
        }
        // Only the unstarved read is required to succeed; a starved one may succeed or fail.
        if (how == Starve::No) {
            EXPECT_EQ(readResult, 0);
        }
        // However the read went, it took nothing for "no networks saved".
        if (readResult == 0) {
            EXPECT_TRUE(flow->hasSavedNetworks());
            EXPECT_EQ(flow->savedSettings(0).network, QStringLiteral("Home"));
        } else {
            EXPECT_EQ(readResult, KivoWiFiFlow::RESULT_NO_SETTINGS);
        }

        // Whatever the read gave, the save writes Attic in slot 0 ahead of Home and Cafe, so the
        // other process's networks are never lost.
        flow->setWiFiSettings(attic);
        EXPECT_EQ(flow->saveWiFiSettings(), 0);
        QSettings ini(QString::fromStdString(settingsPath), QSettings::IniFormat);
        EXPECT_EQ(kivowifi::readSlot(ini, 0).network, QStringLiteral("Attic"));
        EXPECT_EQ(kivowifi::readSlot(ini, 1), home);
        EXPECT_EQ(kivowifi::readSlot(ini, 2), cafe);
    }

    // While the file still cannot be read nothing is written.
    savedByAnotherProcess({ home, cafe });
    const std::string before = file("WiFiSettings.ini");
    {
        kivo::test::DescriptorStarve starve(Starve::NoneFree);
        ASSERT_TRUE(starve.ok()) << starve.why();
        EXPECT_EQ(flow->readWiFiSettings(), KivoWiFiFlow::RESULT_NO_SETTINGS);
        flow->setWiFiSettings(attic);
        EXPECT_EQ(flow->saveWiFiSettings(), KivoWiFiFlow::RESULT_NO_SETTINGS);
        flow->setJoiningName(QStringLiteral("Home"));
        flow->forgetWiFiSettings();
    }
    EXPECT_EQ(file("WiFiSettings.ini"), before);
    // The failed save leaves the record in use as Attic. Once descriptors are back, the read sees
    // Home and Cafe as the other process left them.
    EXPECT_EQ(flow->getWiFiSettings(), attic);
    EXPECT_EQ(flow->readWiFiSettings(), 0);
    EXPECT_EQ(flow->savedSettings(0), home);
    EXPECT_EQ(flow->savedSettings(1), cafe);
}

TEST_F(NetworksFlow, JoiningASavedWpaNetworkAssociatesAndGetsAnAddress)
{
    writeSaved({ record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "correct horse") });
    makeFlow();
    ASSERT_EQ(flow->readWiFiSettings(), 0);
    // Joining uses the record in slot 0 after the read; 0 means the join was requested, and
    // joined() then waits for the association.
    EXPECT_EQ(flow->joinNetwork(), 0);
    ASSERT_TRUE(joined("Home"));
    bool usable = false;
    QString ip;
    // Only usable and the IP address are asked for; every other output is passed as nullptr.
    flow->getAdapterInfo(&usable, nullptr, nullptr, nullptr, &ip, nullptr, nullptr, nullptr);
    EXPECT_TRUE(usable);
    EXPECT_EQ(ip, QStringLiteral("192.168.1.20"));
    // CurrentNetworkStatus reports on the joining name and logs Home's signal of -48 from the
    // world.
    flow->setJoiningName(QStringLiteral("Home"));
    flow->CurrentNetworkStatus();
    EXPECT_TRUE(logged("[In WifiFlow - CurrentNetworkStatus()] Home is connected, signal strength: -48"));
}

TEST_F(NetworksFlow, WrongKeysFail)
{
    makeFlow();
    // A passphrase the network refuses: the join is made, association fails.
    flow->setWiFiSettings(record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "wrong horse"));
    // The wrong passphrase is accepted by the join call, returning 0, but the simulator never
    // associates within the one-second wait.
    EXPECT_EQ(flow->joinNetwork(), 0);
    EXPECT_FALSE(joined("Home", 1000));
    EXPECT_FALSE(sim::status().associated);

    // A key the layer cannot use: joined again through the visible list,
    // which refuses it too.
    flow->setWiFiSettings(record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "short"));
    // A key the layer rejects logs a config error and is retried through the visible list, which
    // returns RESULT_JOIN_RETRIED and leaves a grace count of 2; that join fails too.
    EXPECT_EQ(flow->joinNetwork(), KivoWiFiFlow::RESULT_JOIN_RETRIED);
    EXPECT_TRUE(logged("[In WifiFlow - joinNetwork()] config error"));
    EXPECT_TRUE(logged("[In WifiFlow - joinNetwork()] m_WiFiSetting_Home = str_Home"));
    EXPECT_TRUE(logged("[In WifiFlow - joinNetwork()] Do connect!!!"));
    EXPECT_EQ(flow->statusGraceCount(), 2);
    EXPECT_FALSE(joined("Home", 1000));
}

TEST_F(NetworksFlow, KeysIndexesAndBlankKeysJoin)
{
    makeFlow();
    // WEP with its key at index 3.
    flow->setWiFiSettings(record("WEP enabled", "Shared", "Key index 3", "Old", "ab#de"));
    EXPECT_EQ(flow->joinNetwork(), 0);
    EXPECT_TRUE(joined("Old"));
    // An open network saved without a password.
    flow->setWiFiSettings(record("WEP disabled", "Open", "Key index 1", "Cafe", "0"));
    EXPECT_EQ(flow->joinNetwork(), 0);
    EXPECT_TRUE(joined("Cafe"));
    // An 802.1X network, saved without a password (stored as "0"): the
    // explicit join has no key to give, so it goes through the visible list
    // with an automatic key, which carries the network's 802.1X settings.
    flow->setWiFiSettings(record("Encryption 3 enabled", "WPA2", "Key index 1", "Lobby", "0"));
    // A "0" password gives the explicit join no key, so the join is retried through the visible
    // list and succeeds.
    EXPECT_EQ(flow->joinNetwork(), KivoWiFiFlow::RESULT_JOIN_RETRIED);
    EXPECT_TRUE(joined("Lobby"));
    // After the three joins, the preferred list holds a single entry, Lobby's, with 802.1X on and
    // the world's EAP type 25.
    auto preferred = sim::preferredList();
    ASSERT_EQ(preferred.size(), 1u);
    EXPECT_EQ(preferred[0].EapolParams.bEnable8021x, 1);
    EXPECT_EQ(preferred[0].EapolParams.dwEapType, 25u);
}

TEST_F(NetworksFlow, AJoinStopsTheRunningProbe)
{
    // A local HTTP server stands in for the portal and answers 200 with a login page. The httptest
    // config sends the probe's host to its port, and 20 ms rounds keep the probe busy.
    kivo::test::LocalHttpServer portal;
    portal.setAnswer(kivo::test::LocalHttpServer::status(200, "OK", "<html>log in</html>"));
    root.writeFile(kivo::sim::HTTPTEST_CONFIG, "[hosts]\nws.kivoshare.com=127.0.0.1:" + std::to_string(portal.port()));
    WiFiChechZk::setRoundIntervalForTesting(20);
    makeFlow();
    auto* probe = new WiFiChechZk; // the screens start probes without keeping them
    probe->start();
    // The probe has run at least once when its verdict file reads LaunchBrowser=0.
    ASSERT_TRUE(pumpUntil([&] { return file("CheckBrowserStatus.ini") == "LaunchBrowser=0"; }));

    flow->setWiFiSettings(record("Encryption 3 enabled", "WPA2 PSK", "Key index 1", "Home", "correct horse"));
    // The join itself asks the running probe to stop, and wait confirms its thread ended within 5
    // s.
    flow->joinNetwork();
    EXPECT_TRUE(probe->isStopRequested());
    EXPECT_TRUE(probe->wait(5000));
    // Whatever the probe had found before the join is the old connection's;
    // from here on it writes nothing.
    kivowifi::writeLaunchBrowser(kivowifi::LAUNCH_BROWSER_NO_RESULT);
    // 100 ms is five 20 ms rounds. Neither the server's request count nor the 999 verdict may
    // change, since a stopped probe sends and writes nothing.
    size_t probes = portal.count();
    kivo::test::pumpFor(100);
    EXPECT_EQ(portal.count(), probes);
    EXPECT_EQ(file("CheckBrowserStatus.ini"), "LaunchBrowser=999");
    EXPECT_EQ(flow->readLaunchBrowserStatus(), 0);
    EXPECT_EQ(flow->getBrowserStatus().launchBrowser, QStringLiteral("999"));
    // The interval is reset before the probe is deleted, so later tests do not inherit 20 ms.
    WiFiChechZk::setRoundIntervalForTesting(0);
    delete probe;
}

TEST_F(NetworksFlow, SettingsKeysAndKeyboardTargets)
{
    makeFlow();
    // A known settings key returns 0 and changes the record in use; an unknown key returns 6.
    EXPECT_EQ(flow->setSetting(QStringLiteral("Settings/User name"), QStringLiteral("rider")), 0);
    EXPECT_EQ(flow->getWiFiSettings().userName, QStringLiteral("rider"));
    EXPECT_EQ(flow->setSetting(QStringLiteral("Settings/Colour"), QStringLiteral("x")), 6);

    // Without KivoMap the request is not delivered, but the target is kept.
    EXPECT_EQ(flow->requestExternalKeyboard(4, -1, QString(), true), 7);
    EXPECT_EQ(flow->keyboardTarget(), 4);
    EXPECT_EQ(flow->onKeyboardText(QStringLiteral("pa55word")), 0);
    EXPECT_EQ(flow->getWiFiSettings().password, QStringLiteral("pa55word"));
    // Empty keyboard text returns 0 but leaves the password as it was.
    EXPECT_EQ(flow->onKeyboardText(QString()), 0);
    EXPECT_EQ(flow->getWiFiSettings().password, QStringLiteral("pa55word"));
    flow->requestExternalKeyboard(2, -1, QStringLiteral("Network"), false);
    flow->onKeyboardText(QStringLiteral("Typed"));
    EXPECT_EQ(flow->getWiFiSettings().network, QStringLiteral("Typed"));
    // Target 9 is not a known field, so the text is refused with RESULT_BAD_KEYBOARD_TARGET.
    flow->requestExternalKeyboard(9, -1, QString(), false);
    EXPECT_EQ(flow->onKeyboardText(QStringLiteral("x")), KivoWiFiFlow::RESULT_BAD_KEYBOARD_TARGET);

    // Target 0: the key of a visible network.
    flow->requestExternalKeyboard(0, 1, QString(), true);
    EXPECT_EQ(flow->onKeyboardText(QStringLiteral("correct horse")), 0);
    EXPECT_TRUE(joined("Home"));
}

TEST_F(NetworksFlow, EnableWiFiSwitchesZeroConfigAndReportsTheState)
{
    makeFlow();
    // Switching Wi-Fi off and on toggles the simulator's zero-config state, and wifiState reports
    // each state.
    flow->enableWiFi(false);
    EXPECT_FALSE(sim::status().zeroConfigEnabled);
    EXPECT_EQ(flow->wifiState(), KIVOWIFI_DISABLEND);
    flow->enableWiFi(true);
    EXPECT_TRUE(sim::status().zeroConfigEnabled);
    EXPECT_EQ(flow->wifiState(), KIVOWIFI_ENABLEND);
}

TEST_F(NetworksFlow, DeviceBrandNamesTheService)
{
    // Per device.xml: the hardware type expected as the brand, and whether the service texts are
    // renamed. Only "USA-West" renames; lowercase "usa" does not; a missing file gives an empty
    // brand.
    struct Case {
        const char* xml;
        const char* brand;
        bool renamed;
    } cases[] = {
        { "<device><hardware><type>USA-West</type></hardware></device>", "USA-West", true },
        { "<device><hardware><type>usa</type></hardware></device>", "usa", false },
        { nullptr, "", false },
    };
    makeFlow();
    for (const auto& c : cases) {
        if (c.xml)
            root.writeFile("\\SystemDrive\\device.xml", c.xml);
        else
            std::remove(ce::resolvePath("\\SystemDrive\\device.xml").c_str());
        // Each round re-reads device.xml; the brand is logged every time, even when it is empty.
        flow->readDeviceXml();
        EXPECT_EQ(flow->brandName(), QLatin1String(c.brand));
        // The register text carries the renamed service name exactly when the case renames, and
        // the last-synced text carries the default name exactly when it does not.
        EXPECT_EQ(flow->registerDeviceText().contains(QStringLiteral("Zyrelle Pedara")), c.renamed) << c.brand;
        EXPECT_EQ(flow->lastSyncedText().contains(QStringLiteral("KivoShare")), !c.renamed) << c.brand;
        EXPECT_TRUE(logged("BrandName : " + std::string(c.brand)));
    }
}

} // namespace
