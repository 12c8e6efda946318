#include "wifi/views/portal_steps.h"

#include "platform/paths.h"
#include "platform/process.h"
#include "wifi/core/WiFiChechZk.h"

#include <string>

namespace kivowifi {

namespace {

int g_liveProbes = 0;

} // namespace

void startPortalProbe()
{
    auto* probe = new WiFiChechZk;
    ++g_liveProbes;
    // A stopped or finished probe is not needed any more; the GUI thread
    // deletes it once its thread has ended.
    QObject::connect(probe, &QThread::finished, probe, &QObject::deleteLater);
    QObject::connect(probe, &QObject::destroyed, [] { --g_liveProbes; });
    probe->start(QThread::InheritPriority);
}

int livePortalProbes()
{
    return g_liveProbes;
}

bool launchPortalBrowser()
{
    return ce::launchProcess(PORTAL_BROWSER_PATH);
}

bool writeAutoSync(bool on)
{
    std::string path = ce::resolvePath("AutoSync.ini");
    if (path.empty())
        return false;
    // Other programs read the switch: a write the disk cannot take whole
    // leaves the one before (a write that came short is not one that failed
    // to Qt's file classes).
    const std::string text = on ? "WifiSyncOnOff=1" : "WifiSyncOnOff=0";
    return ce::replaceFileWhole(path, text.data(), text.size()) == 0;
}

QString shortNetworkName(const QString& name)
{
    return name.size() > 15 ? name.left(12) + QStringLiteral("...") : name;
}

} // namespace kivowifi
