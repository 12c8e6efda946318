/*
 * Keeps an ini file in memory as an ordered list of sections, each an ordered list of key/value
 * pairs, with a name index for look-ups. LoadFile reads the whole file and hands its text to
 * Parse. GetString and GetInt look values up through find. SetValue changes the held data and then
 * rewrites the whole file from Serialise. One recursive mutex guards all of it, and Instance makes
 * a single process-wide manager the first time it is asked.
 */
#include "bt/lang/config_file.h"

#include "platform/paths.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace kivo::bt {

namespace {

// Qt's Latin-1 conversion: characters outside Latin-1 do not come back as they went in, so names
// and values are held to that range.
std::string to8Bit(const std::u16string& text)
{
    return QString::fromStdU16String(text).toLatin1().toStdString();
}

std::u16string from8Bit(const std::string& text)
{
    return QString::fromLatin1(text.data(), int(text.size())).toStdU16String();
}

// Strips spaces and tabs at the front, and also CR and LF at the back, so a CRLF line loses its
// CR; for example "  key = v\r" gives "key = v".
std::string trim(const std::string& s)
{
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// Copies at most size - 1 code units and terminates whenever size is positive; for example size 4
// and "Hello" leave "Hel" and return 3. A size of 0 or less writes nothing.
int copyOut(const std::u16string& text, char16_t* buffer, int size)
{
    if (size <= 0)
        return 0;
    const size_t n = std::min(text.size(), size_t(size - 1));
    text.copy(buffer, n);
    buffer[n] = 0;
    return int(n);
}

// Guards the two below. g_instanceTried makes the load happen once, so after a failed load
// Instance stays null until ResetInstance.
std::mutex g_instanceLock;
std::unique_ptr<CeConfigFileManager> g_instance;
bool g_instanceTried = false;

} // namespace

int IniTextToInt(const std::string& text)
{
    // Reads at most eight hex digits, since i stops before 10; any further digits are ignored
    // rather than shifted in.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t value = 0;
        for (size_t i = 2; i < text.size() && i < 10; ++i) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            value = value << 4 | uint32_t(digit);
        }
        // The 32 bits become an int as they stand, so "0xFFFFFFFF" reads as -1.
        return int(value);
    }
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capped at 2^31 so that "-2147483648" still reaches INT32_MIN after negation, while
        // "99999999999" ends at INT32_MAX. Text after the digits, as in "12abc", is ignored.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    return int(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

CeConfigFileManager* CeConfigFileManager::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instanceTried) {
        g_instanceTried = true;
        auto manager = std::make_unique<CeConfigFileManager>();
        std::string dir = ce::programDirectory();
        // Trailing separators are removed so that the appended path has a single backslash before
        // config.
        while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
            dir.pop_back();
        if (manager->LoadFile(QString::fromStdString(dir + "\\config\\LANGUAGE.ini").toStdU16String()) == 0)
            g_instance = std::move(manager);
    }
    return g_instance.get();
}

void CeConfigFileManager::ResetInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceLock);
    g_instance.reset();
    g_instanceTried = false;
}

int CeConfigFileManager::LoadFile(const std::u16string& path)
{
    // Recursive because Parse takes the same lock while LoadFile holds it.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_sections.clear();
    m_byName.clear();
    // Kept once the file is read or made: a file that was not read is never
    // written over with what little this manager would hold.
    m_path.clear();
    const std::string file = ce::resolvePath(QString::fromStdU16String(path).toStdString());
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Made empty when missing; a folder that is not there fails, and so
        // does a file there that could not be opened (no descriptor free, no
        // permission). An empty path (its folder could not be looked at)
        // cannot be made.
        struct stat st {};
        // Only a plain "does not exist" goes on to create the file. A file that exists but would
        // not open, or any other stat error, fails.
        if (::stat(file.c_str(), &st) == 0 || errno != ENOENT)
            return -1;
        // Opening for append creates the file without truncating one that appeared in the
        // meantime.
        std::ofstream made(file, std::ios::binary | std::ios::app);
        if (!made)
            return -1;
        m_path = path;
        return 0;
    }
    // The file is read whole in binary, so CRLF stays in the text and trim later takes off the CR.
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str());
    m_path = path;
    return 0;
}

void CeConfigFileManager::Parse(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    Section* current = nullptr;
    size_t start = 0;
    // Lines before any section header are dropped, as are ';' comments and lines without '='. A
    // value keeps everything after the first '=', so "a=b=c" gives key a with value "b=c". A
    // repeated header adds to the section already held.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = &sectionNamed(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !current)
            continue;
        const std::string key = trim(line.substr(0, eq));
        if (key.empty())
            continue;
        // A repeated key is appended again; find and SetValue only ever reach the first one.
        current->keys.push_back({ key, trim(line.substr(eq + 1)) });
    }
}

const std::string* CeConfigFileManager::find(const std::string& section, const std::string& key) const
{
    // The map holds pointers into m_sections. A std::list never moves its elements, so these
    // pointers stay valid as sections are added.
    const auto s = m_byName.find(section);
    if (s == m_byName.end())
        return nullptr;
    for (const Key& k : s->second->keys)
        if (k.key == key)
            return &k.value;
    return nullptr;
}

CeConfigFileManager::Section& CeConfigFileManager::sectionNamed(const std::string& name)
{
    // operator[] inserts a null pointer for a new name, which is then pointed at the new list
    // element.
    Section*& s = m_byName[name];
    if (!s) {
        m_sections.push_back({ name, {} });
        s = &m_sections.back();
    }
    return *s;
}

int CeConfigFileManager::GetString(
    const std::u16string& section, const std::u16string& key, const char16_t* def, char16_t* buffer, int size)
{
    // A missing buffer fails before the default is considered. A found value returns its copied
    // length; a default always returns 0.
    if (!buffer)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (const std::string* value = find(to8Bit(section), to8Bit(key)))
        return copyOut(from8Bit(*value), buffer, size);
    if (!def)
        return -1;
    copyOut(def, buffer, size);
    return 0;
}

int CeConfigFileManager::GetInt(const std::u16string& section, const std::u16string& key, int def)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::string* value = find(to8Bit(section), to8Bit(key));
    // A key that is present with non-numeric text gives 0 from IniTextToInt, not the default.
    return value ? IniTextToInt(*value) : def;
}

int CeConfigFileManager::SetValue(const std::u16string& section, const std::u16string& key, const std::u16string& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::string s8 = to8Bit(section);
    const std::string k8 = to8Bit(key);
    // The value is set in memory before writing, so after a failed write the new value is still
    // held for later reads.
    Section* target = &sectionNamed(s8);
    Key* found = nullptr;
    for (Key& k : target->keys)
        if (k.key == k8) {
            found = &k;
            break;
        }
    if (found)
        found->value = to8Bit(value);
    else
        target->keys.push_back({ k8, to8Bit(value) });
    // When no file was loaded or made, write gives 0 without touching the disk.
    return write();
}

std::string CeConfigFileManager::Serialise() const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::string out;
    // Sections and keys come out in the order held, with CRLF endings and a blank line after each
    // section. Comments from the read file are not kept, since Parse dropped them.
    for (const Section& s : m_sections) {
        out += "[" + s.name + "]\r\n";
        for (const Key& k : s.keys)
            out += k.key + "=" + k.value + "\r\n";
        out += "\r\n";
    }
    return out;
}

int CeConfigFileManager::write()
{
    // m_path stays empty until LoadFile has read or made the file.
    if (m_path.empty())
        return 0;
    // A write cut short must not leave the file truncated: the new text goes
    // to a file beside it, which then replaces it; what killed writes left
    // beside it goes at the same time.
    const std::string file = ce::resolvePath(QString::fromStdU16String(m_path).toStdString());
    const std::string text = Serialise();
    // replaceFileWhole's 0 for success is turned into this class's 1.
    return ce::replaceFileWhole(file, text.data(), text.size()) == 0 ? 1 : 0;
}

} // namespace kivo::bt
