// The simulated adapter's world: what the world file says, the adapter's
// state, and a timer thread that plays the delayed parts (the adapter
// appearing, scans, association, addresses) and writes the service's events.

#include "sim/wzc/wzc_service.h"
#include "sim/wzc/wzc_sim.h"

#include "platform/debug.h"
#include "platform/device.h"
#include "platform/msgqueue.h"
#include "platform/paths.h"

#include <QByteArray>
#include <QPasswordDigestor>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kivo::sim::wzc {

namespace {

using Clock = std::chrono::steady_clock;
using ce::BYTE;
using ce::DWORD;

// Caps the auth data kept for one network or one preferred record: a world file's authData may
// hold at most 2 * 4096 hex digits, and storePreferred keeps at most 4096 bytes of a record's auth
// data.
constexpr DWORD kMaxAuthData = 4096;

// One network in range, as the world file describes it; scan results and joins copy these by
// value.
struct Network {
    std::string ssid;
    DWORD privacy = ce::NDIS_PRIVACY_WEP_DISABLED;
    DWORD auth = ce::NDIS_AUTH_OPEN;
    DWORD infra = ce::NDIS_INFRA_INFRASTRUCTURE;
    int rssi = -60;
    // All zeros here; parseWorld gives each network a default BSSID from its index unless the file
    // sets one.
    BYTE bssid[6] = {};
    // Set only when the file has a non-null "key"; without it, keyMatches accepts any key once
    // privacy and authentication match.
    bool hasKey = false;
    std::string key;
    // One-based, from 1 to 4; keyMatches compares it with a record's zero-based KeyIndex.
    int keyIndex = 1;
    std::vector<BYTE> authData;
    DWORD eapType = ce::WZC_EAP_TYPE_TLS;
    // An empty address means the join stops at association: no address, no configured event.
    std::string address, mask, gateway, dhcpServer;
};

// A wired adapter listed after the simulated one in adaptersInfo; it never changes at run time.
struct OtherAdapter {
    std::string name, description, address, mask, gateway;
};

// A default Config has no adapter: readWorldFile returns one when the file is missing or refused.
// parseWorld starts from these defaults and overrides what the file gives.
struct Config {
    bool hasAdapter = false;
    std::string adapterName = "WLAN1";
    std::string adapterDescription = "Simulated 802.11 adapter";
    BYTE adapterMac[6] = { 0x02, 0x57, 0x5A, 0x43, 0x00, 0x01 };
    // Time after power-up before present() is true and the first scan starts.
    int appearDelayMs = 0;
    bool zeroConfig = true;
    bool radioOn = true;
    int scanDelayMs = 200;
    int associationDelayMs = 300;
    int addressDelayMs = 500;
    // How long the old association (and its address) stays after the
    // preferred list changed, as a real adapter stays on its network while
    // it tries the new one; 0 drops it at once.
    int associationLingerMs = 0;
    // What a scan reports and what a join may pick; reloadNetworks replaces only this list.
    std::vector<Network> networks;
    std::vector<OtherAdapter> others;
};

// ---- world file ------------------------------------------------------------------------

struct BadWorld : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts either a number no greater than max or a name looked up case-insensitively; for example
// "TKIP" is lowered to "tkip" and found in kPrivacyNames. Anything else throws BadWorld with the
// given path.
DWORD enumValue(const Json::Value& v, const char* what, const std::map<std::string, DWORD>& names, DWORD max)
{
    if (v.isUInt() && v.asUInt() <= max)
        return v.asUInt();
    if (v.isString()) {
        std::string s = v.asString();
        for (auto& c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        auto it = names.find(s);
        if (it != names.end())
            return it->second;
    }
    throw BadWorld(std::string(what) + " has an unknown value");
}

// A missing or null member gives def; a member that is present but not a string, or longer than
// maxLen bytes, throws. The length limits match the fixed-size buffers the strings are later
// copied into.
std::string text(
    const Json::Value& obj, const char* key, const std::string& def, size_t maxLen, const std::string& where)
{
    const Json::Value& v = obj[key];
    if (v.isNull())
        return def;
    if (!v.isString())
        throw BadWorld(where + "." + key + " must be a string");
    std::string s = v.asString();
    if (s.size() > maxLen)
        throw BadWorld(where + "." + key + " is longer than " + std::to_string(maxLen) + " bytes");
    return s;
}

// Like text: missing or null gives def, which is not range-checked; a present value must be an int
// within lo..hi inclusive.
int integer(const Json::Value& obj, const char* key, int def, int lo, int hi, const std::string& where)
{
    const Json::Value& v = obj[key];
    if (v.isNull())
        return def;
    if (!v.isInt() || v.asInt() < lo || v.asInt() > hi)
        throw BadWorld(
            where + "." + key + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v.asInt();
}

bool boolean(const Json::Value& obj, const char* key, bool def, const std::string& where)
{
    const Json::Value& v = obj[key];
    if (v.isNull())
        return def;
    if (!v.isBool())
        throw BadWorld(where + "." + key + " must be true or false");
    return v.asBool();
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Needs an even number of digits; an odd length fails before out is touched, and a bad digit fails
// with out already partly filled, so callers treat out as void on false.
bool parseHex(const std::string& s, std::vector<BYTE>* out)
{
    if (s.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int h = hexDigit(s[i]), l = hexDigit(s[i + 1]);
        if (h < 0 || l < 0)
            return false;
        out->push_back(BYTE(h << 4 | l));
    }
    return true;
}

// Colons and dashes are dropped wherever they are, so "02:00:00:00:00:01", "02-00-00-00-00-01" and
// "020000000001" all give the same six bytes; anything other than 12 hex digits throws.
void parseMac(const std::string& s, BYTE (&mac)[6], const std::string& where)
{
    std::string hex;
    for (char c : s)
        if (c != ':' && c != '-')
            hex += c;
    std::vector<BYTE> bytes;
    if (!parseHex(hex, &bytes) || bytes.size() != 6)
        throw BadWorld(where + " is not a MAC address");
    std::copy(bytes.begin(), bytes.end(), mac);
}

// Keys are lowercase because enumValue lowers the file's text before the lookup.
const std::map<std::string, DWORD> kPrivacyNames = {
    { "wep", 0 },
    { "none", 1 },
    { "disabled", 1 },
    { "wepkeyabsent", 2 },
    { "wepnotsupported", 3 },
    { "tkip", 4 },
    { "tkipkeyabsent", 5 },
    { "aes", 6 },
    { "aeskeyabsent", 7 },
};
const std::map<std::string, DWORD> kAuthNames = {
    { "open", 0 },
    { "shared", 1 },
    { "autoswitch", 2 },
    { "wpa", 3 },
    { "wpapsk", 4 },
    { "wpanone", 5 },
    { "wpa2", 6 },
    { "wpa2psk", 7 },
};

Config parseWorld(const std::string& content)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    Json::Value parsed;
    std::string errors;
    std::istringstream in(content);
    bool ok = false;
    try {
        // The reader reports most errors through its return value and errors; the catch covers the
        // deep-nesting case, so every failure leaves ok false and ends up as a BadWorld below.
        ok = Json::parseFromStream(builder, in, &parsed, &errors);
    } catch (const Json::Exception& e) {
        // The reader throws instead of failing when values nest too deep.
        errors = e.what();
    }
    if (!ok)
        throw BadWorld("not JSON: " + errors);
    // Read through a const reference: a non-const operator[] would add members.
    const Json::Value& root = parsed;
    if (!root.isObject())
        throw BadWorld("the world must be a JSON object");

    Config c;
    const Json::Value& adapter = root["adapter"];
    // A missing "adapter" member keeps the default adapter; an explicit null means no adapter at
    // all; any other value must be an object.
    c.hasAdapter = !root.isMember("adapter") || !adapter.isNull();
    if (c.hasAdapter && root.isMember("adapter")) {
        if (!adapter.isObject())
            throw BadWorld("adapter must be an object or null");
        c.adapterName = text(adapter, "name", c.adapterName, ce::MAX_ADAPTER_NAME_CHARS - 1, "adapter");
        if (c.adapterName.empty())
            throw BadWorld("adapter.name must not be empty");
        c.adapterDescription
            = text(adapter, "description", c.adapterDescription, ce::MAX_ADAPTER_DESCRIPTION_CHARS - 1, "adapter");
        // macAddress at most 17 characters, enough for six bytes with separators; parseMac then
        // insists on exactly six.
        if (adapter.isMember("macAddress"))
            parseMac(text(adapter, "macAddress", "", 17, "adapter"), c.adapterMac, "adapter.macAddress");
        c.appearDelayMs = integer(adapter, "appearDelayMs", 0, 0, 3600000, "adapter");
    }
    c.zeroConfig = boolean(root, "zeroConfigEnabled", true, "world");
    c.radioOn = boolean(root, "radioOn", true, "world");
    c.scanDelayMs = integer(root, "scanDelayMs", c.scanDelayMs, 0, 600000, "world");
    c.associationDelayMs = integer(root, "associationDelayMs", c.associationDelayMs, 0, 600000, "world");
    c.addressDelayMs = integer(root, "addressDelayMs", c.addressDelayMs, 0, 600000, "world");
    c.associationLingerMs = integer(root, "associationLingerMs", 0, 0, 600000, "world");

    const Json::Value& nets = root["networks"];
    if (!nets.isNull() && !nets.isArray())
        throw BadWorld("networks must be an array");
    // A missing networks member is a null value whose size is 0, so the loop simply does not run.
    for (Json::ArrayIndex i = 0; i < nets.size(); ++i) {
        const Json::Value& n = nets[i];
        std::string where = "networks[" + std::to_string(i) + "]";
        if (!n.isObject())
            throw BadWorld(where + " must be an object");
        Network net;
        net.ssid = text(n, "ssid", "", 32, where);
        if (n.isMember("privacy"))
            net.privacy = enumValue(n["privacy"], (where + ".privacy").c_str(), kPrivacyNames, 7);
        if (n.isMember("authentication"))
            net.auth = enumValue(n["authentication"], (where + ".authentication").c_str(), kAuthNames, 7);
        net.infra = boolean(n, "infrastructure", true, where) ? ce::NDIS_INFRA_INFRASTRUCTURE : ce::NDIS_INFRA_ADHOC;
        net.rssi = integer(n, "rssi", -60, -120, 0, where);
        // The default BSSID starts with 0x02 and carries the network's one-based index in its last
        // two bytes: networks[0] ends in 00 01, and networks[299] (index 300, hex 12C) ends in 01
        // 2C.
        net.bssid[0] = 0x02;
        net.bssid[5] = BYTE(i + 1);
        net.bssid[4] = BYTE((i + 1) >> 8);
        if (n.isMember("bssid"))
            parseMac(text(n, "bssid", "", 17, where), net.bssid, where + ".bssid");
        // hasKey tells an absent or null key from an empty one; text then returns "" in both
        // absent cases.
        net.hasKey = n.isMember("key") && !n["key"].isNull();
        net.key = text(n, "key", "", 64, where);
        net.keyIndex = integer(n, "keyIndex", 1, 1, 4, where);
        // authData is hex text, at most twice kMaxAuthData digits, decoded into bytes; text or
        // digits that are not hex make the whole file refused.
        if (n.isMember("authData") && !parseHex(text(n, "authData", "", 2 * kMaxAuthData, where), &net.authData))
            throw BadWorld(where + ".authData must be hexadecimal bytes");
        net.eapType = DWORD(integer(n, "eapType", int(ce::WZC_EAP_TYPE_TLS), 0, 255, where));
        net.address = text(n, "address", "", 15, where);
        net.mask = text(n, "mask", net.address.empty() ? "" : "255.255.255.0", 15, where);
        net.gateway = text(n, "gateway", "", 15, where);
        net.dhcpServer = text(n, "dhcpServer", "", 15, where);
        c.networks.push_back(net);
    }

    const Json::Value& others = root["otherAdapters"];
    if (!others.isNull() && !others.isArray())
        throw BadWorld("otherAdapters must be an array");
    for (Json::ArrayIndex i = 0; i < others.size(); ++i) {
        const Json::Value& a = others[i];
        std::string where = "otherAdapters[" + std::to_string(i) + "]";
        if (!a.isObject())
            throw BadWorld(where + " must be an object");
        OtherAdapter o;
        // Unnamed other adapters are called ETH1, ETH2, ... by their position in the list.
        o.name = text(a, "name", "ETH" + std::to_string(i + 1), ce::MAX_ADAPTER_NAME_CHARS - 1, where);
        o.description = text(a, "description", "", ce::MAX_ADAPTER_DESCRIPTION_CHARS - 1, where);
        o.address = text(a, "address", "0.0.0.0", 15, where);
        o.mask = text(a, "mask", "0.0.0.0", 15, where);
        o.gateway = text(a, "gateway", "", 15, where);
        c.others.push_back(o);
    }
    return c;
}

// Any failure is logged and turned into a default Config, so callers never see an exception and
// always get a world, possibly without an adapter.
Config readWorldFile()
{
    std::string path = ce::resolvePath(kWorldFile);
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        ce::debugPrintf("wzc sim: no world file at %s: no adapter", path.c_str());
        return {};
    }
    std::stringstream ss;
    ss << f.rdbuf();
    try {
        return parseWorld(ss.str());
    } catch (const BadWorld& e) {
        ce::debugPrintf("wzc sim: world file %s refused: %s: no adapter", path.c_str(), e.what());
        return {};
    }
}

// ---- keys --------------------------------------------------------------------------------

bool isWpaPersonal(DWORD privacy, DWORD auth)
{
    // True for the PSK authentication modes, for WPA-None with TKIP privacy, and for any network
    // with AES privacy whatever its authentication mode.
    return auth == ce::NDIS_AUTH_WPAPSK || auth == ce::NDIS_AUTH_WPA2PSK
        || (auth == ce::NDIS_AUTH_WPANONE && privacy == ce::NDIS_PRIVACY_TKIP_ENABLED)
        || privacy == ce::NDIS_PRIVACY_AES_ENABLED;
}

std::string ssidOf(const ce::WZC_WLAN_CONFIG& r)
{
    // SsidLength is clamped to 32, so a record with a larger length never reads past the Ssid
    // array.
    return std::string(reinterpret_cast<const char*>(r.Ssid.Ssid), std::min<DWORD>(r.Ssid.SsidLength, 32));
}

// Whether a preferred record carries the key the network accepts.
bool keyMatches(const ce::WZC_WLAN_CONFIG& rec, const Network& net)
{
    // Privacy and authentication must match the network exactly before the key is looked at.
    if (rec.Privacy != net.privacy || rec.AuthenticationMode != net.auth)
        return false;
    if (!net.hasKey)
        return true;
    BYTE material[32];
    // A local copy, so masking for the comparison never changes the caller's record.
    std::memcpy(material, rec.KeyMaterial, sizeof material);
    if (net.privacy == ce::NDIS_PRIVACY_WEP_ENABLED) {
        std::vector<BYTE> expected;
        // A WEP key of 5 or 13 characters is taken as ASCII text; any other length must be hex,
        // for example "0102030405" gives five bytes. Text that is neither makes every record fail.
        if (net.key.size() == 5 || net.key.size() == 13)
            expected.assign(net.key.begin(), net.key.end());
        else if (!parseHex(net.key, &expected))
            return false;
        // The record must flag its key as present, have the same length and use index keyIndex -
        // 1, so keyIndex 1 in the file needs KeyIndex 0.
        if (!(rec.dwCtlFlags & ce::WZC_CFG_KEY_PRESENT) || rec.KeyLength != expected.size()
            || rec.KeyIndex != DWORD(net.keyIndex - 1))
            return false;
        ce::wzcMaskKeyMaterial(material);
        return std::equal(expected.begin(), expected.end(), material);
    }
    if (isWpaPersonal(net.privacy, net.auth)) {
        std::vector<BYTE> expected;
        // A 64-character hex key is used as the raw 32-byte key; any other key is treated as a
        // passphrase and derived with the network's SSID, as password2Key does.
        if (net.key.size() != 64 || !parseHex(net.key, &expected))
            expected = derivePassphraseKey(net.key, net.ssid);
        if (!(rec.dwCtlFlags & ce::WZC_CFG_KEY_PRESENT))
            return false;
        // WPA material is passed through wzcMaskKeyMaterial only when the record says it is
        // masked; WEP material always is.
        if (rec.dwCtlFlags & ce::WZC_CFG_KEY_MASKED)
            ce::wzcMaskKeyMaterial(material);
        return std::equal(expected.begin(), expected.end(), material);
    }
    // Enterprise credentials are not modelled.
    return true;
}

// ---- the radio device ------------------------------------------------------------------------

class RadioSession : public ce::DeviceSession {
public:
    // The radio device takes no reads or writes; only ioControl does anything.
    bool read(std::vector<uint8_t>&, size_t, DWORD) override { return false; }
    bool write(const uint8_t*, size_t) override { return false; }
    bool ioControl(DWORD code, const std::vector<uint8_t>& in, std::vector<uint8_t>&, size_t, DWORD* error) override;
    void close() override { }
};

class RadioDriver : public ce::DeviceDriver {
public:
    // Every open gets a fresh session; the sessions hold no state, the world does.
    std::unique_ptr<ce::DeviceSession> open(DWORD, DWORD*) override { return std::make_unique<RadioSession>(); }
};

// ---- the world ------------------------------------------------------------------------------------

class World {
public:
    // A function-local static: built on first use, destroyed at exit, which stops the timer thread
    // and unregisters the device.
    static World& instance()
    {
        static World w;
        return w;
    }

    // Guards every field below and the task queue; the timer thread runs each task with it held.
    std::mutex m;

    // ---- state (under m) ----
    Config cfg;
    // The device root the world was read for; ensureLoaded re-reads when ce::deviceRoot() no
    // longer matches.
    std::string loadedRoot;
    bool loaded = false;
    bool radioOn = false;
    bool zeroConfig = false;
    // present() compares against this, so the adapter shows up exactly when the appear task is
    // due, even before that task has run.
    Clock::time_point appearAt;
    // Bumped whenever power or the world changes; appear and scan tasks capture it and do nothing
    // once it has moved on.
    unsigned radioGen = 0;
    bool scanned = false;
    std::vector<Network> scanResults;
    bool hasPreferred = false;
    std::vector<ce::WZC_WLAN_CONFIG> preferred;
    // Owns the auth data that preferred[i].EapolParams.pbAuthData points to; the two vectors are
    // always replaced together.
    std::vector<std::vector<BYTE>> preferredAuth;
    DWORD preferredIndex = 0;
    // Bumped to void pending join, association and address tasks, which capture it and return when
    // it differs.
    unsigned joinGen = 0;
    // Keeps the power-up task from starting a second join when setInterface already started one
    // while the adapter was appearing.
    bool joinedSinceAppear = false;
    bool associated = false;
    bool addressed = false;
    // The association is the one from before the preferred list changed,
    // kept until lingerGen's timer ends it or the new join replaces it.
    bool lingering = false;
    unsigned lingerGen = 0;
    Network joined;
    ce::WZC_CONTEXT context { 3000, 2000, 60000, 60000 };
    // Only the thread that asked for the failures meets them: the program's
    // own event thread reads the adapters too, at times no test can foresee.
    int failAdapterInfo = 0;
    // Only calls from this thread consume failAdapterInfo.
    std::thread::id failAdapterInfoThread;
    ce::HANDLE eventQueue = nullptr;
    std::string eventQueueRoot;

    // Callers must hold m.
    void ensureLoaded()
    {
        if (!loaded || loadedRoot != ce::deviceRoot())
            load();
    }

    // Drops every pending task and bumps both generations, so nothing from the old world can fire;
    // the adapter then powers up again if the file's radio is on. The context set through
    // setContext survives.
    void load()
    {
        loadedRoot = ce::deviceRoot();
        loaded = true;
        cfg = readWorldFile();
        tasks.clear();
        ++radioGen;
        ++joinGen;
        radioOn = cfg.radioOn;
        zeroConfig = cfg.zeroConfig;
        scanned = false;
        scanResults.clear();
        hasPreferred = false;
        preferred.clear();
        preferredAuth.clear();
        preferredIndex = 0;
        associated = addressed = false;
        failAdapterInfo = 0;
        if (radioOn)
            powerUp();
    }

    // The adapter exists only when the file has one, the radio is on and its appear delay has
    // passed.
    bool present() const { return cfg.hasAdapter && radioOn && Clock::now() >= appearAt; }

    // Compares the caller's string with the adapter name widened byte by byte, stopping at the
    // first difference or at the caller's NUL. With name "WLAN1": "WLAN1" matches at the shared
    // NUL; "WLAN" fails at index 4, where the caller has NUL and the name has '1'.
    bool isOurs(const char16_t* guid) const
    {
        if (!guid || !present())
            return false;
        std::u16string name(cfg.adapterName.begin(), cfg.adapterName.end());
        // Never past the caller's NUL, whatever the configured name holds.
        for (size_t i = 0;; ++i) {
            if (guid[i] != (i < name.size() ? name[i] : u'\0'))
                return false;
            if (guid[i] == u'\0')
                return i == name.size();
        }
    }

    // Callers must hold m. Scan results become visible after appearDelayMs plus scanDelayMs, since
    // the scan is started only when the adapter appears.
    void powerUp()
    {
        joinedSinceAppear = false;
        appearAt = Clock::now() + std::chrono::milliseconds(cfg.appearDelayMs);
        unsigned gen = radioGen;
        // Captures the generation so a power-off or reload before the delay ends voids this task.
        after(cfg.appearDelayMs, [this, gen] {
            if (gen != radioGen)
                return;
            scan();
            // The service joins its preferred networks once the adapter is up,
            // unless a new list already started a join.
            if (zeroConfig && !preferred.empty() && !joinedSinceAppear)
                startJoin();
        });
    }

    // Switching to the state it is already in changes nothing; otherwise the association ends and
    // old scan results are dropped whichever way it goes.
    void setRadio(bool on)
    {
        ensureLoaded();
        if (on == radioOn)
            return;
        radioOn = on;
        ++radioGen;
        disassociate();
        scanned = false;
        scanResults.clear();
        if (on)
            powerUp();
    }

    // Results appear only when the delayed task runs, and a power change before then cancels it;
    // earlier results stay visible meanwhile.
    void scan()
    {
        unsigned gen = radioGen;
        after(cfg.scanDelayMs, [this, gen] {
            if (gen != radioGen)
                return;
            scanned = true;
            // Copied from the configuration at the moment the scan completes, so a reloadNetworks
            // before then is seen by this scan.
            scanResults = cfg.networks;
        });
    }

    // Bumping joinGen also cancels any join in progress and any pending address for the old one.
    void disassociate()
    {
        ++joinGen;
        associated = addressed = false;
        lingering = false;
    }

    // The preferred list changed: the association ends now, or after the
    // linger time while a new join is tried.
    void leaveForNewList()
    {
        // Without a current association, or with no linger time, this is a plain disassociate.
        if (!associated || cfg.associationLingerMs <= 0) {
            disassociate();
            return;
        }
        // Cancels pending join tasks but keeps associated and addressed true for the linger time.
        ++joinGen;
        lingering = true;
        unsigned gen = ++lingerGen;
        // The timer ends the old association only if no later linger replaced it and it is still
        // lingering; a successful new association or a disassociate clears lingering first.
        after(cfg.associationLingerMs, [this, gen] {
            if (gen != lingerGen || !lingering)
                return;
            lingering = false;
            associated = addressed = false;
        });
    }

    // Matches on infrastructure mode and SSID only; the first matching network in file order wins.
    const Network* inRange(const ce::WZC_WLAN_CONFIG& rec) const
    {
        for (const Network& n : cfg.networks)
            if (n.infra == rec.InfrastructureMode && n.ssid == ssidOf(rec))
                return &n;
        return nullptr;
    }

    // Joins the first preferred network in range, as the service does after
    // its list changed.
    void startJoin()
    {
        // Must be called with m held; the result arrives through timer tasks and queue events,
        // never through a return value.
        joinedSinceAppear = true;
        // A lingering association stays up; only pending tasks are voided by the new generation.
        if (lingering)
            ++joinGen; // the old association stays until it times out or is replaced
        else
            disassociate();
        unsigned gen = joinGen;
        const ce::WZC_WLAN_CONFIG* target = nullptr;
        const Network* net = nullptr;
        // Preferred records are tried in list order, and the first that is in range is the only
        // one tried: a key mismatch there does not move on to the next record.
        for (const auto& rec : preferred) {
            if ((net = inRange(rec))) {
                target = &rec;
                break;
            }
        }
        // No preferred network in range: after a scan's delay the exhausted event is written,
        // unless another join or disassociation came first.
        if (!target) {
            after(cfg.scanDelayMs, [this, gen] {
                if (gen == joinGen)
                    writeEventLocked(ce::WZC_EVENT_PREFERRED_LIST_EXHAUSTED, "");
            });
            return;
        }
        // A copy, because net points into cfg.networks, which reloadNetworks may replace before
        // the tasks run.
        Network network = *net;
        // The key is checked now, when the join starts, not when the association delay ends.
        bool matches = keyMatches(*target, network);
        writeEventLocked(ce::WZC_EVENT_ASSOCIATING, network.ssid);
        // With associationDelayMs 300 and addressDelayMs 500, the association event comes 300 ms
        // after the join starts and the configured event 800 ms after it, each only if joinGen is
        // still the same.
        after(cfg.associationDelayMs, [this, gen, network, matches] {
            if (gen != joinGen)
                return;
            if (!matches) {
                writeEventLocked(ce::WZC_EVENT_FAILED_ASSOCIATION, network.ssid);
                return;
            }
            associated = true;
            addressed = false;
            lingering = false;
            joined = network;
            writeEventLocked(ce::WZC_EVENT_SUCCESSFUL_ASSOCIATION, network.ssid);
            if (network.address.empty())
                return;
            // The address task reuses the join's generation, so any change to the association
            // before the address arrives drops it.
            after(cfg.addressDelayMs, [this, gen, network] {
                if (gen != joinGen)
                    return;
                addressed = true;
                writeEventLocked(ce::WZC_EVENT_CONFIGURED, network.ssid);
            });
        });
    }

    // Returns whether the event was written; callers must hold m.
    bool writeEventLocked(DWORD code, const std::string& ssid)
    {
        ce::WZC_EVENT_MESSAGE msg {};
        msg.dwEventCode = code;
        // The SSID is cut at 32 bytes; the zero-filled message gives the detail text its
        // terminator.
        std::memcpy(msg.szSsid, ssid.data(), std::min<size_t>(ssid.size(), 32));
        const char* detail = "simulated adapter";
        for (size_t i = 0; detail[i]; ++i)
            msg.wszDetail[i] = char16_t(detail[i]);
        // One write end for every event, so the reader gets them in order.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The write end is created lazily and again when the device root changed, since the
            // queue lives under that root.
            if (!eventQueue || eventQueueRoot != ce::deviceRoot()) {
                if (eventQueue)
                    ce::closeMsgQueue(eventQueue);
                ce::MSGQUEUEOPTIONS o {};
                o.dwSize = sizeof o;
                // A write-only end; cbMaxMessage is exactly one event.
                o.dwFlags = ce::MSGQUEUE_ALLOW_BROKEN;
                o.dwMaxMessages = ce::WZC_EVENT_QUEUE_MAX_MESSAGES;
                o.cbMaxMessage = sizeof msg;
                o.bReadAccess = 0;
                eventQueue = ce::createMsgQueue(ce::WZC_EVENT_QUEUE_NAME, &o);
                eventQueueRoot = ce::deviceRoot();
                if (!eventQueue)
                    return false;
            }
            // At most two attempts: a failed write closes the end and the second attempt creates
            // it afresh; if that also fails the event is dropped and false returned.
            if (ce::writeMsgQueue(eventQueue, &msg, sizeof msg, 0, 0))
                return true;
            // No reader now: the write end is opened afresh for the next try.
            ce::closeMsgQueue(eventQueue);
            eventQueue = nullptr;
        }
        return false;
    }

    // Callers must hold m. Records are copied, and each record's auth data is copied from the
    // caller's pointer, so nothing the caller owns is kept.
    void storePreferred(const ce::WZC_WLAN_CONFIG* recs, DWORD count, DWORD index)
    {
        std::vector<ce::WZC_WLAN_CONFIG> list(recs, recs + count);
        std::vector<std::vector<BYTE>> auth(count);
        for (DWORD i = 0; i < count; ++i) {
            auto& e = list[i].EapolParams;
            // The service keeps its own copy of the auth data the caller handed in.
            if (e.pbAuthData && e.dwAuthDataLen > 0)
                auth[i].assign(e.pbAuthData, e.pbAuthData + std::min(e.dwAuthDataLen, kMaxAuthData));
            // Records without auth data end with length 0 and a null pointer; longer data is cut,
            // so dwAuthDataLen 5000 is stored as 4096.
            e.dwAuthDataLen = DWORD(auth[i].size());
            e.pbAuthData = nullptr;
        }
        // The pointers are set only after the swap, so they point at the member vectors' buffers,
        // which stay put until the next storePreferred.
        preferred.swap(list);
        preferredAuth.swap(auth);
        for (size_t i = 0; i < preferred.size(); ++i)
            preferred[i].EapolParams.pbAuthData = preferredAuth[i].empty() ? nullptr : preferredAuth[i].data();
        preferredIndex = index;
        hasPreferred = true;
    }

    // ---- timer thread ----
    void after(int ms, std::function<void()> fn)
    {
        // Callers must hold m; tasks due at the same time run in the order they were added, and
        // the wake-up lets the loop recompute its earliest deadline.
        tasks.emplace(Clock::now() + std::chrono::milliseconds(ms), std::move(fn));
        cv.notify_all();
    }

private:
    // Registering the device and starting the timer thread happen once, when the world is first
    // built.
    World()
    {
        driver = std::make_shared<RadioDriver>();
        ce::registerDevice(ce::WZC_RADIO_DEVICE, driver);
        worker = std::thread([this] { loop(); });
    }
    // Pending tasks are dropped rather than run before the thread is joined.
    ~World()
    {
        {
            std::lock_guard<std::mutex> l(m);
            quit = true;
            tasks.clear();
        }
        cv.notify_all();
        if (worker.joinable())
            worker.join();
        ce::unregisterDevice(ce::WZC_RADIO_DEVICE);
    }

    // Holds m except while waiting, so every task runs under the lock and may touch state and call
    // after() directly.
    void loop()
    {
        std::unique_lock<std::mutex> l(m);
        while (!quit) {
            if (tasks.empty()) {
                cv.wait(l);
                continue;
            }
            auto first = tasks.begin();
            // The wait releases m, and a load() in the meantime may clear tasks, so the iterator
            // is not used after waiting.
            const Clock::time_point when = first->first; // tasks may change while waiting
            if (Clock::now() < when) {
                cv.wait_until(l, when);
                continue;
            }
            // The task is taken out before it runs, so it may add tasks, and a quit set meanwhile
            // is seen on the next turn.
            auto fn = std::move(first->second);
            tasks.erase(first);
            fn();
        }
    }

    std::multimap<Clock::time_point, std::function<void()>> tasks;
    std::condition_variable cv;
    bool quit = false;
    std::thread worker;
    std::shared_ptr<RadioDriver> driver;
};

bool RadioSession::ioControl(DWORD code, const std::vector<uint8_t>& in, std::vector<uint8_t>&, size_t, DWORD* error)
{
    if (code != ce::IOCTL_WIFI_POWER_ON && code != ce::IOCTL_WIFI_POWER_OFF) {
        *error = ce::ERROR_NOT_SUPPORTED;
        return false;
    }
    // Exactly four bytes of input are required; their value is not read, the code alone decides on
    // or off.
    if (in.size() != 4) {
        *error = ce::ERROR_INVALID_PARAMETER;
        return false;
    }
    // setRadio loads the world file first, so powering the radio also reads it when needed.
    World& w = World::instance();
    std::lock_guard<std::mutex> l(w.m);
    w.setRadio(code == ce::IOCTL_WIFI_POWER_ON);
    return true;
}

// The world exists, and "HSC2:" is served, as soon as the simulator is loaded.
const bool g_started = (World::instance(), true);

// Allocated with calloc, so it is NUL-terminated and must be released with free; each byte becomes
// one UTF-16 unit, with no decoding of multi-byte text. Returns null when allocation fails.
char16_t* copyText16(const std::string& s)
{
    auto* p = static_cast<char16_t*>(std::calloc(s.size() + 1, sizeof(char16_t)));
    if (p)
        for (size_t i = 0; i < s.size(); ++i)
            p[i] = char16_t(static_cast<unsigned char>(s[i]));
    return p;
}

// Always allocates at least one byte so an empty SSID still gets a non-null pData; on allocation
// failure pData is null and dwDataLen 0.
void setRaw(ce::RAW_DATA& raw, const void* data, size_t size)
{
    // The block is released by deleteInterface with free.
    raw.pData = static_cast<BYTE*>(std::malloc(size ? size : 1));
    raw.dwDataLen = raw.pData ? DWORD(size) : 0;
    if (raw.pData && size)
        std::memcpy(raw.pData, data, size);
}

// The visible-list form of a network; its auth data is not attached here but by setList.
ce::WZC_WLAN_CONFIG scanRecord(const Network& n)
{
    ce::WZC_WLAN_CONFIG r {};
    r.Length = sizeof r;
    std::memcpy(r.MacAddress, n.bssid, 6);
    r.Ssid.SsidLength = DWORD(n.ssid.size());
    std::memcpy(r.Ssid.Ssid, n.ssid.data(), n.ssid.size());
    r.Privacy = n.privacy;
    r.Rssi = n.rssi;
    r.NetworkTypeInUse = 2;
    r.Configuration.Length = sizeof r.Configuration;
    r.Configuration.BeaconPeriod = 100;
    r.Configuration.DSConfig = 2437000;
    r.InfrastructureMode = n.infra;
    const BYTE rates[8] = { 0x82, 0x84, 0x8B, 0x96, 0x0C, 0x12, 0x18, 0x24 };
    std::memcpy(r.SupportedRates, rates, sizeof rates);
    r.AuthenticationMode = n.auth;
    // Networks with privacy at or above the TKIP value also report a multicast cipher.
    if (n.privacy >= ce::NDIS_PRIVACY_TKIP_ENABLED)
        r.WPAMCastCipher = ce::NDIS_ENCRYPTION2_ENABLED;
    // EAP parameters are filled only for networks whose file gave auth data.
    if (!n.authData.empty()) {
        r.EapolParams.bEnable8021x = 1;
        r.EapolParams.dwEapFlags = ce::WZC_EAP_FLAG_ENABLED;
        r.EapolParams.dwEapType = n.eapType;
    }
    return r;
}

// A counted list in one allocation; auth data follows the records and the
// records point into it.
void setList(ce::RAW_DATA& raw, const std::vector<ce::WZC_WLAN_CONFIG>& recs,
    const std::vector<std::vector<BYTE>>& auth, DWORD index)
{
    // One block: an 8-byte header (count, index), the records at wzcConfigListSize(i), then every
    // record's auth data in order. With two records and auth sizes 0 and 10, the block is
    // wzcConfigListSize(2) + 10 bytes, and the second record's pbAuthData is pData +
    // wzcConfigListSize(2).
    size_t size = ce::wzcConfigListSize(DWORD(recs.size()));
    for (const auto& a : auth)
        size += a.size();
    std::vector<BYTE> buf(size);
    DWORD n = DWORD(recs.size());
    // The header is written into the zeroed buffer and copied along with it; the records are
    // written straight into the allocation afterwards.
    std::memcpy(buf.data(), &n, 4);
    std::memcpy(buf.data() + 4, &index, 4);
    setRaw(raw, buf.data(), buf.size());
    if (!raw.pData)
        return;
    // Auth data is packed starting right after the last record.
    size_t tail = ce::wzcConfigListSize(n);
    for (DWORD i = 0; i < n; ++i) {
        ce::WZC_WLAN_CONFIG r = recs[i];
        r.EapolParams.pbAuthData = nullptr;
        r.EapolParams.dwAuthDataLen = 0;
        // auth may be shorter than recs; records without auth data get a null pointer and length
        // 0.
        if (i < auth.size() && !auth[i].empty()) {
            std::memcpy(raw.pData + tail, auth[i].data(), auth[i].size());
            r.EapolParams.pbAuthData = raw.pData + tail;
            r.EapolParams.dwAuthDataLen = DWORD(auth[i].size());
            tail += auth[i].size();
        }
        // The pointers written into each record point into this same allocation, so one free of
        // pData releases the records and their auth data together.
        std::memcpy(raw.pData + ce::wzcConfigListSize(i), &r, sizeof r);
    }
}

// Both strings are zeroed first, and strncpy leaves the last byte free, so each stays
// NUL-terminated even when the text is cut.
void fillAddr(ce::IP_ADDR_STRING& a, const std::string& ip, const std::string& mask)
{
    std::memset(&a, 0, sizeof a);
    std::strncpy(a.IpAddress, ip.c_str(), sizeof a.IpAddress - 1);
    std::strncpy(a.IpMask, mask.c_str(), sizeof a.IpMask - 1);
}

// The world under its lock, with its file read.
class LockedWorld {
public:
    // Holds m for the object's lifetime, and re-reads the world first if it was never read or the
    // device root changed.
    LockedWorld()
        : m_world(World::instance())
        , m_lock(m_world.m)
    {
        m_world.ensureLoaded();
    }
    World* operator->() { return &m_world; }
    World& operator*() { return m_world; }

private:
    World& m_world;
    std::lock_guard<std::mutex> m_lock;
};

// The common check of the interface calls: an entry keyed by the simulated
// adapter; the out flags are cleared first.
DWORD checkEntry(const World& w, const ce::INTF_ENTRY_EX* e, DWORD* outFlags)
{
    // A null entry fails before the out flags are touched.
    if (!e)
        return ce::ERROR_INVALID_PARAMETER;
    // Out flags are cleared even when the entry turns out not to name our adapter.
    if (outFlags)
        *outFlags = 0;
    // Returns 0 on success, so callers can write if (DWORD r = checkEntry(...)) return r.
    return w.isOurs(e->wszGuid) ? ce::ERROR_SUCCESS : ce::ERROR_FILE_NOT_FOUND;
}

} // namespace

// ---- the C++ API ------------------------------------------------------------------------------------

void reload()
{
    World& w = World::instance();
    std::lock_guard<std::mutex> l(w.m);
    // Reads the file again even when the device root is unchanged, unlike LockedWorld.
    w.load();
}

void reloadNetworks()
{
    LockedWorld w;
    // An unreadable or refused file gives no networks in range; current scan results and any
    // association stay until the next scan or join.
    w->cfg.networks = readWorldFile().networks;
}

Status status()
{
    LockedWorld w;
    Status s;
    s.radioOn = w->radioOn;
    s.adapterPresent = w->present();
    s.zeroConfigEnabled = w->zeroConfig;
    s.associated = w->associated;
    s.hasAddress = w->addressed;
    // joined keeps the last network after disassociation, so the SSID is reported only while
    // associated.
    if (w->associated)
        s.associatedSsid = w->joined.ssid;
    return s;
}

bool hasPreferredList()
{
    LockedWorld w;
    return w->hasPreferred;
}

std::vector<ce::WZC_WLAN_CONFIG> preferredList()
{
    LockedWorld w;
    // The copies' pbAuthData point into the world's own buffers, valid until the list is next
    // replaced.
    return w->preferred;
}

void setPreferredList(const std::vector<ce::WZC_WLAN_CONFIG>& list, DWORD index)
{
    LockedWorld w;
    // Unlike setInterface, this neither leaves the current association nor starts a join.
    w->storePreferred(list.data(), DWORD(list.size()), index);
}

void failNextAdapterInfoCalls(int count)
{
    LockedWorld w;
    w->failAdapterInfo = count;
    // A later call replaces both the count and the thread.
    w->failAdapterInfoThread = std::this_thread::get_id();
}

bool writeEvent(DWORD code, const std::string& ssid)
{
    // Does not read the world file; an event can be written before the world is loaded.
    World& w = World::instance();
    std::lock_guard<std::mutex> l(w.m);
    return w.writeEventLocked(code, ssid);
}

std::vector<BYTE> derivePassphraseKey(const std::string& passphrase, const std::string& ssid)
{
    // PBKDF2 with HMAC-SHA1, the SSID as salt, 4096 iterations and a 32-byte result, as WPA-PSK
    // derives its key.
    QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha1, QByteArray::fromStdString(passphrase), QByteArray::fromStdString(ssid), 4096, 32);
    // Always 32 bytes; should the digest come back shorter, the rest stays zero.
    std::vector<BYTE> out(32, 0);
    std::memcpy(out.data(), key.constData(), std::min<size_t>(32, size_t(key.size())));
    return out;
}

// ---- the service ------------------------------------------------------------------------------------

namespace service {

// The table is cleared first; with no adapter present the call succeeds with zero interfaces.
DWORD enumInterfaces(ce::INTFS_KEY_TABLE* table)
{
    if (!table)
        return ce::ERROR_INVALID_PARAMETER;
    LockedWorld w;
    table->dwNumIntfs = 0;
    table->pIntfs = nullptr;
    if (!w->present())
        return ce::ERROR_SUCCESS;
    // One entry whose guid is the adapter name; the caller frees both blocks.
    table->pIntfs = static_cast<ce::INTF_KEY_ENTRY*>(std::calloc(1, sizeof(ce::INTF_KEY_ENTRY)));
    if (!table->pIntfs)
        return ce::ERROR_NOT_ENOUGH_MEMORY;
    table->pIntfs[0].wszGuid = copyText16(w->cfg.adapterName);
    table->dwNumIntfs = 1;
    return ce::ERROR_SUCCESS;
}

DWORD queryInterface(DWORD inFlags, ce::INTF_ENTRY_EX* e, DWORD* outFlags)
{
    LockedWorld w;
    if (DWORD r = checkEntry(*w, e, outFlags))
        return r;
    char16_t* guid = e->wszGuid;
    // Every field but the guid is reset, so what the caller had in them is overwritten, not freed;
    // deleteInterface releases what this fills.
    std::memset(e, 0, sizeof *e);
    e->wszGuid = guid;
    e->bInitialized = 1;
    if (inFlags & ce::WZC_FIELD_DESCRIPTION)
        e->wszDescr = copyText16(w->cfg.adapterDescription);
    // Media state follows association alone.
    e->ulMediaState = w->associated ? 0 : 1;
    e->ulPhysicalMediaType = 9;
    e->nInfraMode = int32_t(w->associated ? w->joined.infra : ce::NDIS_INFRA_INFRASTRUCTURE);
    e->nAuthMode = int32_t(w->associated ? w->joined.auth : ce::NDIS_AUTH_OPEN);
    e->nWepStatus = int32_t(w->associated ? w->joined.privacy : ce::NDIS_PRIVACY_WEP_DISABLED);
    e->dwCtlFlags = w->zeroConfig ? ce::WZC_CTL_ENABLED : 0;
    if ((inFlags & ce::WZC_FIELD_SSID) && w->associated)
        setRaw(e->rdSSID, w->joined.ssid.data(), w->joined.ssid.size());
    if (inFlags & ce::WZC_FIELD_BSSID) {
        BYTE none[6] = {};
        setRaw(e->rdBSSID, w->associated ? w->joined.bssid : none, 6);
    }
    // The visible list is filled only after a scan has finished and found networks; otherwise
    // rdBSSIDList stays empty.
    if ((inFlags & ce::WZC_FIELD_VISIBLE_LIST) && w->scanned && !w->scanResults.empty()) {
        std::vector<ce::WZC_WLAN_CONFIG> recs;
        std::vector<std::vector<BYTE>> auth;
        for (const Network& n : w->scanResults) {
            recs.push_back(scanRecord(n));
            auth.push_back(n.authData);
        }
        setList(e->rdBSSIDList, recs, auth, 0);
    }
    if ((inFlags & ce::WZC_FIELD_PREFERRED_LIST) && w->hasPreferred)
        setList(e->rdStSSIDList, w->preferred, w->preferredAuth, w->preferredIndex);
    // All requested flags are echoed back, including those whose fields were left empty.
    if (outFlags)
        *outFlags = inFlags;
    return ce::ERROR_SUCCESS;
}

DWORD setInterface(DWORD inFlags, ce::INTF_ENTRY_EX* e, DWORD* outFlags)
{
    LockedWorld w;
    if (DWORD r = checkEntry(*w, e, outFlags))
        return r;
    const ce::WZC_WLAN_CONFIG* recs = nullptr;
    DWORD count = 0, index = 0;
    if (inFlags & ce::WZC_FIELD_PREFERRED_LIST) {
        const ce::RAW_DATA& raw = e->rdStSSIDList;
        // Validation happens before anything changes, so refused data leaves the world as it was.
        // The count is bounded by the block's length: a block with room for two records that
        // claims three is refused.
        if (raw.pData && raw.dwDataLen >= ce::WZC_CONFIG_LIST_HEADER) {
            std::memcpy(&count, raw.pData, 4);
            std::memcpy(&index, raw.pData + 4, 4);
            if (count > (raw.dwDataLen - ce::WZC_CONFIG_LIST_HEADER) / sizeof(ce::WZC_WLAN_CONFIG))
                return ce::ERROR_INVALID_DATA;
            recs = reinterpret_cast<const ce::WZC_WLAN_CONFIG*>(raw.pData + ce::WZC_CONFIG_LIST_HEADER);
        } else if (raw.pData || raw.dwDataLen) {
            return ce::ERROR_INVALID_DATA;
        }
    }
    bool join = false;
    if (inFlags & ce::WZC_FIELD_CONTROL_FLAGS) {
        bool on = (e->dwCtlFlags & ce::WZC_CTL_ENABLED) != 0;
        // Turning Zero Config off ends the association at once; turning it on only asks for a join
        // below.
        if (on != w->zeroConfig) {
            w->zeroConfig = on;
            if (on)
                join = true;
            else
                w->disassociate();
        }
    }
    if (inFlags & ce::WZC_FIELD_PREFERRED_LIST) {
        // The records are copied out of the caller's block before storePreferred, which also
        // copies the auth data they point to.
        std::vector<ce::WZC_WLAN_CONFIG> copy(count);
        if (count)
            std::memcpy(copy.data(), recs, count * sizeof(ce::WZC_WLAN_CONFIG));
        w->storePreferred(copy.data(), count, index);
        // Called after the store and before startJoin, so a lingering association is already
        // marked when the join begins and is kept by it.
        w->leaveForNewList();
        join = true;
    }
    // A new list with Zero Config off is stored, and the old association still left, but no join
    // starts.
    if (join && w->zeroConfig && !w->preferred.empty())
        w->startJoin();
    if (outFlags)
        *outFlags = inFlags;
    return ce::ERROR_SUCCESS;
}

DWORD refreshInterface(DWORD inFlags, ce::INTF_ENTRY_EX* e, DWORD* outFlags)
{
    LockedWorld w;
    if (DWORD r = checkEntry(*w, e, outFlags))
        return r;
    // Only starts a scan; results arrive after scanDelayMs, and the old ones stay visible until
    // then.
    w->scan();
    if (outFlags)
        *outFlags = inFlags;
    return ce::ERROR_SUCCESS;
}

DWORD queryContext(DWORD inFlags, ce::WZC_CONTEXT* context, DWORD* outFlags)
{
    if (!context)
        return ce::ERROR_INVALID_PARAMETER;
    // Neither context call reads the world file; the context is kept across reloads.
    World& w = World::instance();
    std::lock_guard<std::mutex> l(w.m);
    *context = w.context;
    if (outFlags)
        *outFlags = inFlags;
    return ce::ERROR_SUCCESS;
}

DWORD setContext(DWORD inFlags, ce::WZC_CONTEXT* context, DWORD* outFlags)
{
    if (!context)
        return ce::ERROR_INVALID_PARAMETER;
    World& w = World::instance();
    std::lock_guard<std::mutex> l(w.m);
    w.context = *context;
    if (outFlags)
        *outFlags = inFlags;
    return ce::ERROR_SUCCESS;
}

ce::BOOL password2Key(ce::WZC_WLAN_CONFIG* config, const char* passphrase)
{
    if (!config || !passphrase)
        return 0;
    // Only the first 63 bytes of the passphrase are used.
    std::string pass(passphrase, strnlen(passphrase, 63));
    std::vector<BYTE> key = derivePassphraseKey(pass, ssidOf(*config));
    // The derived key is written unmasked into the caller's record; its key flags are left as they
    // were.
    std::memcpy(config->KeyMaterial, key.data(), 32);
    return 1;
}

void deleteInterface(ce::INTF_ENTRY_EX* e)
{
    if (!e)
        return;
    // The guid is not freed here; the caller owns it.
    std::free(e->wszDescr);
    e->wszDescr = nullptr;
    // Freeing a null pointer does nothing, so entries that were never filled are safe to pass.
    for (ce::RAW_DATA* r : { &e->rdSSID, &e->rdBSSID, &e->rdBSSIDList, &e->rdStSSIDList, &e->rdCtrlData }) {
        std::free(r->pData);
        r->pData = nullptr;
        r->dwDataLen = 0;
    }
}

// Lists the simulated adapter, when present, followed by the other adapters, linked through Next
// into the caller's buffer.
DWORD adaptersInfo(ce::IP_ADAPTER_INFO* buffer, DWORD* size)
{
    if (!size)
        return ce::ERROR_INVALID_PARAMETER;
    LockedWorld w;
    std::vector<ce::IP_ADAPTER_INFO> list;
    if (w->present()) {
        ce::IP_ADAPTER_INFO a {};
        std::strncpy(a.AdapterName, w->cfg.adapterName.c_str(), sizeof a.AdapterName - 1);
        std::strncpy(a.Description, w->cfg.adapterDescription.c_str(), sizeof a.Description - 1);
        a.AddressLength = 6;
        std::memcpy(a.Address, w->cfg.adapterMac, 6);
        a.Index = 1;
        a.Type = 71;
        const Network& n = w->joined;
        bool addr = w->associated && w->addressed;
        // DHCP reads as enabled unless associated with a network whose file gives no DHCP server.
        a.DhcpEnabled = !(w->associated && n.dhcpServer.empty());
        fillAddr(a.IpAddressList, addr ? n.address : "0.0.0.0", addr ? n.mask : "0.0.0.0");
        fillAddr(a.GatewayList, addr ? n.gateway : "", "");
        fillAddr(a.DhcpServer, addr ? n.dhcpServer : "", "");
        list.push_back(a);
    }
    // The simulated adapter has index 1; the others follow from 2 in file order, whether or not
    // the simulated one is present.
    DWORD index = 2;
    for (const OtherAdapter& o : w->cfg.others) {
        ce::IP_ADAPTER_INFO a {};
        std::strncpy(a.AdapterName, o.name.c_str(), sizeof a.AdapterName - 1);
        std::strncpy(a.Description, o.description.c_str(), sizeof a.Description - 1);
        a.Index = index++;
        a.Type = 6;
        fillAddr(a.IpAddressList, o.address, o.mask);
        fillAddr(a.GatewayList, o.gateway, "");
        fillAddr(a.DhcpServer, "", "");
        list.push_back(a);
    }
    // With no adapters at all the call fails before an injected failure is consumed.
    if (list.empty())
        return ce::ERROR_NO_DATA;
    DWORD needed = DWORD(list.size() * sizeof(ce::IP_ADAPTER_INFO));
    // Each Next points at the next record in the caller's buffer, the last at null.
    auto fill = [&] {
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].Next = i + 1 < list.size() ? &buffer[i + 1] : nullptr;
            std::memcpy(&buffer[i], &list[i], sizeof list[i]);
        }
    };
    // An injected failure is consumed even when the buffer was null or small. With two adapters of
    // record size S it reports 3S, one more record than needed; a retry with 3S and no failures
    // left gets both records filled.
    if (w->failAdapterInfo > 0 && w->failAdapterInfoThread == std::this_thread::get_id()) {
        // An adapter appeared while the chain was written: what was there
        // before stays in the buffer, and the call fails asking for more.
        --w->failAdapterInfo;
        if (buffer && *size >= needed)
            fill();
        *size = needed + DWORD(sizeof(ce::IP_ADAPTER_INFO));
        return ce::ERROR_BUFFER_OVERFLOW;
    }
    // A null or short buffer reports exactly the size needed.
    if (!buffer || *size < needed) {
        *size = needed;
        return ce::ERROR_BUFFER_OVERFLOW;
    }
    fill();
    return ce::ERROR_SUCCESS;
}

} // namespace service

} // namespace kivo::sim::wzc
