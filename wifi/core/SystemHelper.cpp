/*
 * A single helper, reached through instance(), sets the program's look, language and click sound.
 * init() finds the program directory from the running program's path and reads the day/night mode
 * and language from the registry. It then registers the common resource file and the mode's file
 * for the fixed 480x272 layout, installs the language's translator, and becomes the controls'
 * sound manager if none is set. setDayNight and setLanguage reload only the part that changed.
 * Device paths pass through hostPath before any file is opened.
 */
#include "wifi/core/SystemHelper.h"

#include "controls/core/ZyrelleControls.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/types.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmapCache>
#include <QResource>
#include <QTranslator>

#ifdef KIVO_HAVE_QT_MULTIMEDIA
#include <QAudioDeviceInfo>
#include <QSound>
#endif

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

const char* const kCommonKey = "Software\\Kivo\\common";
const char* const kDayNightValue = "Day Night settings";
const char* const kLanguageValue = "Language";
// The language code and ".qm" are appended to this prefix, e.g. "fr-FR" gives
// "...\Language\KivoWiFi_fr-FR.qm".
const char* const kLanguageFolder = "\\SystemDrive\\Falmo\\program\\wifi\\Language\\KivoWiFi_";
const char* const kProgramFile = "\\KivoWiFi.exe";
// directoryFromProgramPath looks at no more than this many characters of the program path.
constexpr int kMaxProgramPath = 260;

// The registry's three-letter language values and the language codes they
// select; every other value means English ("en-US").
const std::pair<const char*, const char*> kLanguages[] = {
    { "bul", "bg-BG" },
    { "cat", "ca-ES" },
    { "hrv", "hr-HR" },
    { "cze", "cs-CZ" },
    { "dan", "da-DK" },
    { "dut", "nl-NL" },
    { "est", "et-EE" },
    { "fin", "fi-FI" },
    { "fre", "fr-FR" },
    { "ger", "de-DE" },
    { "gre", "el-GR" },
    { "hun", "hu-HU" },
    { "ita", "it-IT" },
    { "lav", "lv-LV" },
    { "lit", "lt-LT" },
    { "nor", "nb-NO" },
    { "pol", "pl-PL" },
    { "por", "pt-PT" },
    { "rum", "ro-RO" },
    { "rus", "ru-RU" },
    { "srp", "sr-Latn-CS" },
    { "slo", "sk-SK" },
    { "slv", "sl-SI" },
    { "spa", "es-ES" },
    { "swe", "sv-SE" },
    { "tur", "tr-TR" },
};
// Adding or removing a language means changing this count as well.
static_assert(sizeof(kLanguages) / sizeof(kLanguages[0]) == 26, "language table");

// Set only by setRunningProgramPathForTesting; while it is non-empty, runningProgramPath returns
// it instead of the real path.
QString g_programPathOverride;

// A device path as a path on this machine.
QString hostPath(const QString& devicePath)
{
    return QString::fromStdString(ce::resolvePath(devicePath.toStdString()));
}

QString executableName()
{
    std::error_code ec;
    // If the link cannot be read, the name is empty, runningProgramPath returns empty, and the
    // program directory stays empty.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return QString();
    return QString::fromStdString(exe.filename().string());
}

} // namespace

SystemHelper* SystemHelper::instance()
{
    // Created on the first call and never deleted by the program; initialising a function-local
    // static is thread-safe in C++11.
    static SystemHelper* const helper = new SystemHelper();
    return helper;
}

SystemHelper::SystemHelper()
    : m_resolution(QStringLiteral("480x272"))
    , m_dayNight(QStringLiteral("Day"))
    , m_language(QStringLiteral("en-US"))
{
    setObjectName(QStringLiteral("SystemHelper"));
}

// Only tests end a helper; the program keeps its one helper until it exits.
SystemHelper::~SystemHelper()
{
    // The sound-manager role is cleared only if this helper holds it, so a manager set by someone
    // else stays.
    if (ZyrelleControls::GetSoundManager() == this)
        ZyrelleControls::SetSoundManager(nullptr);
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
    }
    if (!m_modeResource.isEmpty())
        QResource::unregisterResource(m_modeResource);
    if (!m_commonResource.isEmpty())
        QResource::unregisterResource(m_commonResource);
}

int SystemHelper::init()
{
    // The first call fixes the cached directory, which loadResources and the sound path below
    // reuse.
    programDirectory();

    // The screens are laid out for the small portrait form whatever the
    // display measures.
    m_resolution = QStringLiteral("480x272");

    // Must come before loadResources, which builds the mode file name from m_dayNight; init
    // returns Success even when a load fails.
    m_dayNight = readDayNight();
    loadResources();

    m_language = readLanguage();
    loadTranslation(m_language);

    m_clickSound = programDirectory() + QStringLiteral("/Sounds/stdbuttondown.wav");

    if (!ZyrelleControls::GetSoundManager())
        ZyrelleControls::SetSoundManager(this);
    return Success;
}

QString SystemHelper::programDirectory()
{
    if (!m_programDirectoryFound) {
        m_programDirectory = directoryFromProgramPath(runningProgramPath());
        // The flag is set even when the directory came out empty, so a failed lookup is not
        // retried.
        m_programDirectoryFound = true;
    }
    return m_programDirectory;
}

namespace {

// The registry answers "no such value" without an error of its own, and a
// registry it could not read with ERROR_READ_FAULT: no answer at all.
bool registryUnread()
{
    return ce::getLastError() == ce::ERROR_READ_FAULT;
}

} // namespace

QString SystemHelper::readDayNight() const
{
    // While the registry cannot be read the mode in use stays (the default
    // only before there is one); nothing is written.
    const QString kept = m_dayNight.isEmpty() ? QStringLiteral("Day") : m_dayNight;
    // Clearing the error first means registryUnread reports only a read fault from this call.
    ce::setLastError(ce::ERROR_SUCCESS);
    std::optional<uint32_t> value = ce::reg::getDword(ce::reg::Root::LocalMachine, kCommonKey, kDayNightValue);
    if (!value && registryUnread())
        return kept;
    if (!value) {
        // A value written as text still counts by its number.
        auto text = ce::reg::getString(ce::reg::Root::LocalMachine, kCommonKey, kDayNightValue);
        if (!text && registryUnread())
            return kept;
        if (text) {
            bool ok = false;
            // The text " 1 " trims to 1 and gives Night; text that is not a number leaves value
            // empty and gives Day.
            uint number = QString::fromStdString(*text).trimmed().toUInt(&ok);
            if (ok)
                value = number;
        }
    }
    // Only exactly 1 selects Night; 0, 2 or a missing value give Day.
    return value && *value == 1 ? QStringLiteral("Night") : QStringLiteral("Day");
}

QString SystemHelper::readLanguage() const
{
    // While the registry cannot be read the language in use stays.
    ce::setLastError(ce::ERROR_SUCCESS);
    std::optional<std::string> value = ce::reg::getString(ce::reg::Root::LocalMachine, kCommonKey, kLanguageValue);
    // A value that is simply missing falls through to languageCodeFor with empty text, which gives
    // "en-US".
    if (!value && registryUnread() && !m_language.isEmpty())
        return m_language;
    return languageCodeFor(value ? QString::fromStdString(*value) : QString());
}

int SystemHelper::setDayNight(const QString& text)
{
    // The text is not checked against the known modes; any other text becomes part of the mode
    // file name.
    if (text == m_dayNight)
        return DayNightUnchanged;
    m_dayNight = text;
    return loadResources();
}

int SystemHelper::setLanguage(const QString& code)
{
    if (code == m_language)
        return LanguageUnchanged;
    m_language = code;
    return loadTranslation(code);
}

int SystemHelper::loadResources()
{
    QPixmapCache::clear();

    const QString folder = programDirectory() + QStringLiteral("/Resources/") + m_resolution;
    // The common file is registered once; later calls only swap the mode file.
    if (m_commonResource.isEmpty()) {
        const QString common = hostPath(folder + QStringLiteral("/KivoWiFiResCommon.bin"));
        if (!QResource::registerResource(common))
            return ResourceRegisterFailed;
        m_commonResource = common;
    } else if (!m_modeResource.isEmpty()) {
        // Only a file that was registered can be released; after a failed
        // load there is nothing to release and the new mode still loads.
        if (!QResource::unregisterResource(m_modeResource))
            return ResourceReleaseFailed;
        m_modeResource.clear();
    }

    const QString mode = hostPath(folder + QStringLiteral("/KivoWiFiRes") + m_dayNight + QStringLiteral(".bin"));
    // On failure m_modeResource stays empty, so the next call skips the release and tries the load
    // again.
    if (!QResource::registerResource(mode))
        return ResourceRegisterFailed;
    m_modeResource = mode;
    return Success;
}

int SystemHelper::loadTranslation(const QString& code)
{
    // The old translator is removed first, so at most one of this helper's translators is
    // installed.
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
        m_translator = nullptr;
    }

    const QString file = translationFileFor(code);
    // English and unknown codes have no file, so no translator is installed and the source texts
    // are shown.
    if (file.isEmpty())
        return Success;

    m_translator = new QTranslator();
    // A translator that fails to load stays allocated but uninstalled; the next load or the
    // destructor deletes it.
    if (!m_translator->load(hostPath(file)))
        return TranslationNotLoaded;
    QCoreApplication::installTranslator(m_translator);
    return Success;
}

void SystemHelper::onPlayTapSound()
{
    playClickSound();
}

void SystemHelper::onPlayWidgetSound(QString name)
{
    Q_UNUSED(name);
    playClickSound();
}

void SystemHelper::playClickSound()
{
    if (m_clickSound.isEmpty())
        return;
    const QString file = hostPath(m_clickSound);
    if (!QFileInfo(file).isFile())
        return;
#ifdef KIVO_HAVE_QT_MULTIMEDIA
    // Without an audio output the click is simply not heard.
    static const bool haveOutput = !QAudioDeviceInfo::availableDevices(QAudio::AudioOutput).isEmpty();
    // Whether an output exists is checked once per process, so a device that appears later is not
    // used.
    if (haveOutput)
        QSound::play(file);
#endif
}

QString SystemHelper::languageCodeFor(const QString& threeLetterCode)
{
    for (const auto& entry : kLanguages) {
        // The match is exact and case-sensitive: "fre" gives "fr-FR", while "FRE" gives "en-US".
        if (threeLetterCode == QLatin1String(entry.first))
            return QLatin1String(entry.second);
    }
    return QStringLiteral("en-US");
}

QString SystemHelper::translationFileFor(const QString& code)
{
    for (const auto& entry : kLanguages) {
        // Only codes in the table have a file, e.g. "de-DE" gives kLanguageFolder + "de-DE.qm".
        if (code == QLatin1String(entry.second))
            return QLatin1String(kLanguageFolder) + code + QStringLiteral(".qm");
    }
    return QString();
}

QString SystemHelper::directoryFromProgramPath(const QString& programPath)
{
    const QString path = programPath.left(kMaxProgramPath);
    // The cut is at the first "\KivoWiFi.exe": "\SystemDrive\Falmo\program\wifi\KivoWiFi.exe"
    // gives "\SystemDrive\Falmo\program\wifi". Without that name the result is empty.
    const int at = path.indexOf(QLatin1String(kProgramFile));
    return at < 0 ? QString() : path.left(at);
}

QString SystemHelper::runningProgramPath()
{
    if (!g_programPathOverride.isEmpty())
        return g_programPathOverride;
    QString name = executableName();
    if (name.isEmpty())
        return QString();
    // Appending ".exe" lets the name match kProgramFile, e.g. "KivoWiFi" becomes "KivoWiFi.exe".
    if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name += QStringLiteral(".exe");
    QString directory = QString::fromStdString(ce::programDirectory());
    // Backslashes give a device-style path, which directoryFromProgramPath searches for
    // kProgramFile.
    directory.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!directory.endsWith(QLatin1Char('\\')))
        directory += QLatin1Char('\\');
    return directory + name;
}

void SystemHelper::setRunningProgramPathForTesting(const QString& devicePath)
{
    g_programPathOverride = devicePath;
}
