/*
 * Keeps the Bluetooth manager's process-wide phone, call, music and notification state, turns the
 * stack's callbacks into posts to the internal windows and records sent to client windows, and
 * carries out the commands the windows ask for. Flags are atomics in one State; names, call
 * records, the track, the now-playing list and the phonebook cache sit under g_data, and each
 * load-change-save of the configuration file runs under g_config. A command goes to the stack when
 * the mode is kModeStack and to the serial phone link otherwise. Slow work (auto-connect, SMS
 * notify, phonebook download, music setup) runs on detached workers, counted so WaitForWorkers can
 * wait for all of them. BtManagerStart initialises the stack once and registers the callbacks;
 * when the last link drops, auto-connect starts again and the notifications are emptied.
 */
#include "bt/core/bt_manager.h"

#include "bt/core/ble_sensors.h"
#include "bt/core/bt_ipc.h"
#include "bt/core/bt_messages.h"
#include "bt/core/bt_sdk.h"
#include "bt/core/event_list.h"
#include "bt/core/phone_link.h"

#include "platform/debug.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/sync.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivo::bt {

namespace {

// Scaled milliseconds from the start of an auto-connect round after which it gives up; at a time
// scale of 0.01 that is 1.8 real seconds.
constexpr ce::DWORD kAutoConnectLimitMs = 180000;
// The control code Buzz hands the buzzer device for each beep.
constexpr ce::DWORD kBuzzerBeep = 0x8020243Cu;

// Process-wide state. Flags are atomics written by one thread and read by
// others; records and text sit under g_data.
struct State {
    // kModeNone until a hands-free or audio link to a type-2 phone sets kModeStack or a serial
    // link sets kModeSerial; it returns to kModeNone only when a connection event leaves no link
    // at all.
    std::atomic<int> mode { kModeNone };
    // -1 before the first hands-free event; after that, the kCall state that the last call event
    // set.
    std::atomic<int> callState { -1 };
    // One flag per link kind, read together by anyLink. A serial link sets all four at once and
    // its loss clears all four.
    std::atomic<int> serialLink { 0 }, handsFree { 0 }, audio { 0 }, messages { 0 };
    // bluetoothOn starts at 1 and BtManagerStop clears it; the auto-connect loop checks it between
    // sleeps so it can leave early. stackInitialised stays 1 after the first successful Init, so a
    // later start only makes the stack pairable again.
    std::atomic<int> bluetoothOn { 1 }, stackInitialised { 0 }, started { 0 }, phoneLinked { 0 };
    // The auto-connect loop runs only while this is 1. Any connection event sets it; the worker
    // that drops a hands-free phone of the wrong type clears it.
    std::atomic<int> reconnectAllowed { 1 };
    // smsNotifyAttempts counts PIMStartSMSNotify calls made since the hands-free link came up;
    // losing that link sets it back to 0.
    std::atomic<int> playing { 0 }, phonebookDelivering { 0 }, smsNotifyAttempts { 0 };
    // The state last sent to clients: 0 or 1 from announceBluetooth, 3 while auto-connect is
    // trying, and 1 again when a round gives up.
    std::atomic<int> phoneState { 0 };
    // Three-way calling marks: waitingCall from event 16 until the call is answered or declined,
    // twoCallsHeld after answering it, heldCall after declining it or on event 17, outgoing from
    // event 7 to the call's end.
    std::atomic<int> waitingCall { 0 }, twoCallsHeld { 0 }, heldCall { 0 }, outgoing { 0 };
    // previousCallEnded limits the missed-call entry to one per incoming call: the first call-info
    // event clears it and event 5 sets it again.
    std::atomic<int> previousCallEnded { 1 }, callMinimised { 0 };
    // Whether the last hands-free event was posted; events 3 and 17 are posted only when the event
    // before them was.
    std::atomic<int> lastEventPosted { 0 };
    // Set by the exchange at the start of autoConnect and cleared at its end, so only one round
    // runs at a time.
    std::atomic<int> autoConnectBusy { 0 };
    std::atomic<int> announced { 0 };
    // Raised once for each incoming message and stored as its id, so the first message gets 1.
    std::atomic<int> messageId { 0 };
    // Counts of missed-call and message entries in the notification list; sendCount posts their
    // sum.
    std::atomic<int> missed { 0 }, messagesHeld { 0 };
    // Service switches in StoreServiceSettings' order (call, message alerts, music control, voice
    // instruction, message), all on at start. Index 0 gates call posts, 1 message notifications
    // and 2 music posts.
    std::atomic<int> service[5] { { 1 }, { 1 }, { 1 }, { 1 }, { 1 } };
    // Copies set by SetSettingsCopies; settings[1] makes each incoming message post a touch to the
    // clients and buzz once.
    std::atomic<int> settings[5] { { 0 }, { 0 }, { 0 }, { 0 }, { 0 } };
};

State g;
// Guards the names, call records, track, play status, now-playing list and phonebook cache;
// GetManagerState holds it too, so the list size it reports matches the rest.
std::mutex g_data;
// The configuration file has writers on several threads (the settings
// screen, Bluetooth's on and off on workers): each load-change-save is one
// step under this lock, and so is every save.
std::mutex g_config;
// Written by readRemoteName, by the start from the last shortcut, and zero-filled when no link is
// left.
char16_t g_connectedName[33] = {}; // 32 code units and the terminator
char16_t g_lastPhoneName[33] = {}; // lParam of WM_STKOUTMSG_AUTOCONNECTING; stays valid
// The call that hands-free events 10 and 11 describe. Event 5 clears it, together with g_waiting,
// when the call counted as taken.
CallRecord g_current {};
// The knocking second call from event 16; posted instead of g_current while waitingCall is set.
CallRecord g_waiting {};
// Title, artist and album as music events 0, 6 and 7 or SetLinkTrack leave them; reset when the
// audio or serial link drops.
TrackBlock g_track {};
// The raw bytes of the last play-status event (music event 3).
uint8_t g_playStatus[kBtPlayStatusSize] = {};
// Entries collected from music event 9: at most 100, no byte-equal duplicates, emptied before each
// new request and when audio drops.
std::vector<std::array<uint8_t, kBtNowPlayingEntrySize>> g_nowPlaying;
// Filled by the first successful PhonebookCopy and kept until the last link drops;
// g_phonebookCached tells an empty cache from one not yet filled.
std::vector<uint8_t> g_phonebook;
bool g_phonebookCached = false;

// One list for the whole run: stop empties it, nothing destroys it, so a
// late callback or a second stop always finds it.
EventList& notifications()
{
    static EventList* list = new EventList;
    return *list;
}

// ---- time and workers -----------------------------------------------------------------------

std::atomic<double> g_scale { 1.0 };
// g_workers counts workers started and not yet finished; every change is made under g_workersMutex
// and followed by a notify, which is what WaitForWorkers waits on.
std::mutex g_workersMutex;
std::condition_variable g_workersCv;
int g_workers = 0;

// Real milliseconds divided by the scale, so with a scale below 1 time runs faster: at 0.01 one
// real second reads as 100000 scaled ms. It is paired with SleepScaled, which multiplies by the
// same scale.
uint64_t nowScaledMs()
{
    const auto real = std::chrono::steady_clock::now().time_since_epoch();
    const double ms = double(std::chrono::duration_cast<std::chrono::microseconds>(real).count()) / 1000.0;
    return uint64_t(ms / g_scale.load());
}

// The count is raised before the thread exists, so WaitForWorkers cannot see 0 in the gap between
// creation and the thread running. The thread lowers it after fn returns; if creation fails, it is
// lowered at once and fn never runs. Closing the handle leaves the thread detached.
void startWorker(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> l(g_workersMutex);
        ++g_workers;
    }
    ce::HANDLE h = ce::createThread([fn = std::move(fn)]() -> ce::DWORD {
        fn();
        std::lock_guard<std::mutex> l(g_workersMutex);
        --g_workers;
        g_workersCv.notify_all();
        return 0;
    });
    if (h) {
        ce::closeHandle(h);
    } else {
        std::lock_guard<std::mutex> l(g_workersMutex);
        --g_workers;
        g_workersCv.notify_all();
    }
}

void log(const char* text)
{
    ce::debugOutput(text);
}

// ---- clients ------------------------------------------------------------------------------------

void sendPhoneState(int state, const std::u16string& name = {})
{
    // The record is zeroed first, so the unused name units are 0. The name is cut to 32 code
    // units, and the record goes to every client as WM_COPYDATA, waiting on each one.
    PhoneStateRecord r {};
    r.state = state;
    setField(r.name, 64, Utf16Prefix(name, 32));
    ExternalSendRecord(WM_BTOUT_PHONE_STATE, &r, sizeof r);
}

void sendCount()
{
    // Posts the two counts as one number: 2 missed calls and 3 messages give wParam 5.
    ExternalPostMessage(WM_BTOUT_COUNT_NOTIFICATIONS, ce::WPARAM(g.missed + g.messagesHeld), 0);
}

// ---- the last phone ---------------------------------------------------------------------------

bool readLastPhone(BtShortcut* out)
{
    // Asks twice: first the count with no buffer, refusing 0 or more than 1000, then the list
    // itself, refusing a fill larger than what was asked. The last shortcut is taken; with 3 of
    // them, list[2]. A success also stores its name in g_lastPhoneName.
    int count = 0;
    if (BtSdk::GetAllShortCuts(nullptr, &count) != 0 || count <= 0 || count > 1000) {
        log("\r\nEEEEEEEEEEEEEEEEE:No Shortcut!!!!!!!!!!!!!!!!!!!!!!!\r\n");
        return false;
    }
    std::vector<BtShortcut> list(static_cast<size_t>(count));
    int filled = count;
    if (BtSdk::GetAllShortCuts(list.data(), &filled) != 0 || filled <= 0 || filled > count) {
        log("\r\nEEEEEEEEEEEEEEEEE:No Shortcut!!!!!!!!!!!!!!!!!!!!!!!\r\n");
        return false;
    }
    *out = list[size_t(filled - 1)];
    // Forces a terminator, so fieldText below and the callers' reads stay inside the name.
    out->name[64] = 0;
    // A type-1 phone is only logged and still returned as found; autoConnect and the connection
    // events check the type themselves.
    if (out->type == 1)
        log("\r\nEEEEEEEEEEEEEEEEE:Invalid Phone Type!!!!!!!!!!!!!!!!!!!!!!!\r\n");
    std::lock_guard<std::mutex> l(g_data);
    setField(g_lastPhoneName, 33, fieldText(out->name, 32));
    return true;
}

} // namespace

// Goes through readLastPhone, so it refreshes g_lastPhoneName as well; a null name only reports
// whether a last phone exists.
bool LastPhoneName(std::u16string* name)
{
    BtShortcut phone {};
    if (!readLastPhone(&phone))
        return false;
    if (name)
        *name = fieldText(phone.name, 32);
    return true;
}

namespace {

// 0 when there is no shortcut, which is neither of the types 2 and 3 the connection events act on.
int lastPhoneType()
{
    BtShortcut sc {};
    return readLastPhone(&sc) ? sc.type : 0;
}

void readRemoteName(const uint8_t* address)
{
    // The name is asked for a second time when the first call fails or returns empty text;
    // whatever the second call leaves is used, even if empty.
    char16_t name[33] = {};
    if (BtSdk::GetRemoteName(address, name, 33) != 0 || !name[0])
        BtSdk::GetRemoteName(address, name, 33);
    name[32] = 0;
    std::lock_guard<std::mutex> l(g_data);
    setField(g_connectedName, 33, Utf16Prefix(fieldText(name, 32), 32));
}

// True while any link kind is up; a serial link counts as all four.
bool anyLink()
{
    return g.serialLink || g.handsFree || g.audio || g.messages;
}

// ---- worker bodies -----------------------------------------------------------------------------

void autoConnect()
{
    // The exchange tests and sets in one step: a second caller sees 1 and returns without touching
    // the flag that the running round owns.
    if (g.autoConnectBusy.exchange(1))
        return;
    if (!g.bluetoothOn) {
        g.autoConnectBusy = 0;
        return;
    }
    // The round's start, against which kAutoConnectLimitMs is measured.
    const uint64_t start = nowScaledMs();
    BtShortcut phone {};
    // The auto-connecting state (3) is announced only for a phone whose type is not 1.
    if (readLastPhone(&phone) && phone.type != 1) {
        sendPhoneState(3);
        g.phoneState = 3;
    }
    bool connected = false;
    // Leaves as soon as a serial or hands-free link exists, for instance one the phone opened on
    // its own while this round was waiting.
    while (g.reconnectAllowed && g.stackInitialised) {
        if (!g.bluetoothOn || g.serialLink || g.handsFree)
            break;
        SleepScaled(2000);
        if (!g.bluetoothOn)
            break;
        // With no shortcut yet, it keeps looking every second until the limit has passed.
        if (!readLastPhone(&phone)) {
            if (nowScaledMs() - start >= kAutoConnectLimitMs)
                break;
            SleepScaled(1000);
            continue;
        }
        // Tells the internal windows that an attempt starts (wParam 1), passing the static name's
        // address.
        PostInternal(WM_STKOUTMSG_AUTOCONNECTING, 1, reinterpret_cast<ce::LPARAM>(g_lastPhoneName));
        int result;
        // Type 2 connects the audio gateway first, ignoring its result, and then hands-free,
        // retried once; only the hands-free result counts. Type 3 uses the serial link. Any other
        // type ends the round.
        if (phone.type == 2) {
            BtSdk::Connect(phone.address, kBtConnectAudioGateway);
            result = BtSdk::Connect(phone.address, kBtConnectHandsFree);
            if (result != 0)
                result = BtSdk::Connect(phone.address, kBtConnectHandsFree);
        } else if (phone.type == 3) {
            result = BtSdk::Connect(phone.address, kBtConnectSerial);
        } else {
            break;
        }
        if (result == 0) {
            connected = true;
            break;
        }
        // After a failed attempt past the limit, the give-up notice (wParam 0) goes out only if
        // reconnecting is still allowed.
        if (nowScaledMs() - start >= kAutoConnectLimitMs) {
            if (g.reconnectAllowed)
                PostInternal(WM_STKOUTMSG_AUTOCONNECTING, 0, reinterpret_cast<ce::LPARAM>(g_lastPhoneName));
            break;
        }
        SleepScaled(1000);
    }
    // A phone that answered is reported by its connection events; only a
    // round that gave up (or was stopped) takes the auto-connecting state back.
    if (!connected && !anyLink() && g.phoneState == 3) {
        sendPhoneState(1);
        g.phoneState = 1;
    }
    g.autoConnectBusy = 0;
}

// A quick pre-check that spares a thread; the exchange in autoConnect is the real guard against
// two rounds.
void startAutoConnect()
{
    if (g.autoConnectBusy || !g.bluetoothOn)
        return;
    startWorker(autoConnect);
}

void startPhonebookDownload()
{
    BtSdk::PIMStartUpdateContacts();
}

void smsNotify()
{
    // At most three counted attempts per hands-free link. A call that returns non-zero waits 3
    // scaled seconds and tries once more, and both calls count.
    if (!g.messages && g.smsNotifyAttempts < 3) {
        ++g.smsNotifyAttempts;
        if (BtSdk::PIMStartSMSNotify() != 0) {
            SleepScaled(3000);
            ++g.smsNotifyAttempts;
            BtSdk::PIMStartSMSNotify();
        }
    }
    // Waits up to 10 scaled seconds for the message link, leaving early if Bluetooth goes off.
    for (int i = 0; i < 10 && !g.messages && g.bluetoothOn; ++i)
        SleepScaled(1000);
    // The download starts only while the count is still 2 or less. A first visit with one failed
    // call reaches 2 and downloads; a later visit pushes the count to 3 and does not.
    if (!g.phonebookDelivering && g.smsNotifyAttempts <= 2)
        startPhonebookDownload();
}

// What the manager asks the player's capabilities with, wherever it asks.
constexpr int kMusicCapabilities = 1;

// The now-playing list emptied and asked for anew, after the player's
// capabilities when they are wanted too.
void requestNowPlaying(bool capabilities)
{
    // The list is emptied under the lock before it is asked for again, so the event-9 entries of
    // the answer land in an empty list.
    if (capabilities)
        BtSdk::AVRCP_GetCapabilities(kMusicCapabilities);
    {
        std::lock_guard<std::mutex> l(g_data);
        g_nowPlaying.clear();
    }
    BtSdk::AVRCP_NowPlayingListItems();
}

void musicSetup()
{
    // The music callback is registered before anything is asked, so the answers reach
    // OnMusicEvent.
    BtSdk::AVRCP_RegCallBack(&OnMusicEvent);
    requestNowPlaying(true);
}

// A now-playing entry: an 8-byte identifier, then the title as UTF-16 text
// to the end of the entry.
constexpr size_t kEntryTitleOffset = 8;
// The bytes after the identifier, counted in 16-bit units; an odd trailing byte is not part of the
// title.
constexpr size_t kEntryTitleUnits = (kBtNowPlayingEntrySize - kEntryTitleOffset) / 2;

std::u16string entryTitle(const std::array<uint8_t, kBtNowPlayingEntrySize>& entry)
{
    // Copied into a char16_t array rather than read in place, since the entry's bytes carry no
    // char16_t alignment; the text stops at its first zero unit.
    char16_t title[kEntryTitleUnits];
    std::memcpy(title, entry.data() + kEntryTitleOffset, sizeof title);
    return fieldText(title, kEntryTitleUnits);
}

// The 1-based place of the first entry titled as the current track, 0 when
// none is. The track keeps fewer code units of its title than an entry
// holds: titles are compared as far as the track keeps them. g_data held.
int currentPlaceLocked()
{
    // Entries are cut to the track's title capacity before the compare, so an entry whose title is
    // longer than the track keeps still matches on the units the track holds.
    constexpr size_t kKept = std::size(g_track.title);
    const std::u16string title = fieldText(g_track.title, std::size(g_track.title));
    // An empty track title matches nothing, rather than the first untitled entry.
    if (title.empty())
        return 0;
    for (size_t i = 0; i < g_nowPlaying.size(); ++i)
        if (entryTitle(g_nowPlaying[i]).substr(0, kKept) == title)
            return int(i) + 1;
    return 0;
}

// Names the entry at index to the player. The stack gets a copy, taken
// under the lock: the list may change while it works. The stack's answer;
// none when there is no such entry (nothing asked).
std::optional<int> playEntry(int index, bool current)
{
    // For the current track the index comes from the place: place 3 gives index 2, and place 0
    // gives -1, which is refused.
    std::array<uint8_t, kBtNowPlayingEntrySize> entry;
    {
        std::lock_guard<std::mutex> l(g_data);
        if (current)
            index = currentPlaceLocked() - 1;
        if (index < 0 || size_t(index) >= g_nowPlaying.size())
            return std::nullopt;
        entry = g_nowPlaying[size_t(index)];
    }
    // Called after the lock is released, with the copied entry, so a slow stack call never holds
    // g_data.
    return BtSdk::AVRCP_PlayListItems(entry.data(), index);
}

void releaseNotification(void* record)
{
    // Every list entry was made with new in AddNotification.
    delete static_cast<NotificationRecord*>(record);
}

// The list is cleared and each record freed. The counters are zeroed but no count is posted here;
// BtManagerStop sends it afterwards.
void emptyNotifications()
{
    notifications().Clear(releaseNotification);
    g.missed = 0;
    g.messagesHeld = 0;
}

void dateNow(char16_t* field, size_t units)
{
    // Local time as month/day/year hours:minutes, 16 characters, cut to the field's size minus
    // one.
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
        tm.tm_hour, tm.tm_min);
    setField(field, units, QString::fromLatin1(text).toStdU16String());
}

// Each internal window gets its own heap copy; the receiver frees it.
template <typename Record>
void postCopies(ce::UINT message, ce::WPARAM wParam, const Record* record)
{
    // Each window gets its own heap copy, which the receiver frees. A failed post deletes its
    // copy, since nobody would free it. A failed allocation or a null record posts a null lParam.
    for (ce::HWND w : InternalWindows()) {
        Record* copy = record ? new (std::nothrow) Record(*record) : nullptr;
        if (!ce::postMessage(w, message, wParam, reinterpret_cast<ce::LPARAM>(copy)))
            delete copy;
    }
}

std::string configurationDevicePath()
{
    // The file name is joined with a backslash to the program directory, whose trailing separators
    // ProgramDirectoryPath has already removed.
    return ProgramDirectoryPath() + "\\BravikConfig.dat";
}

// Trailing slashes are dropped first, but never the last character. With a root of /r: /r and /r/
// are the root, /r/sd is a drive, /r/sd/x is not, and /rx fails the compare because it needs /r/.
bool isDriveRoot(const std::string& linuxPath)
{
    const std::string root = ce::deviceRoot();
    std::string p = linuxPath;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == root)
        return true;
    // A drive: one component below the root.
    return p.size() > root.size() && p.compare(0, root.size() + 1, root + "/") == 0
        && p.find('/', root.size() + 1) == std::string::npos;
}

// Returns 0 when the path is missing or is not a directory; since lstat is used, a symlink to a
// directory also gives 0. Returns -1 when the directory cannot be opened or anything inside it
// fails, and 1 when all of it went. After a failure it keeps going and removes what it can.
int deleteTree(const std::string& linuxPath, bool removeRoot)
{
    struct stat st {};
    if (::lstat(linuxPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    DIR* dir = ::opendir(linuxPath.c_str());
    if (!dir)
        return -1;
    bool ok = true;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string child = linuxPath + "/" + name;
        struct stat cst {};
        if (::lstat(child.c_str(), &cst) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(cst.st_mode))
            ok = deleteTree(child, true) == 1 && ok;
        else
            ok = ::unlink(child.c_str()) == 0 && ok;
    }
    ::closedir(dir);
    // rmdir fails if anything was left behind, so a partial delete returns -1.
    if (removeRoot && ::rmdir(linuxPath.c_str()) != 0)
        ok = false;
    return ok ? 1 : -1;
}

} // namespace

// ---- fields --------------------------------------------------------------------------------------

std::u16string fieldText(const char16_t* field, size_t units)
{
    // Stops at the first zero or after units, whichever comes first, so an unterminated full field
    // gives exactly units code units.
    size_t n = 0;
    while (n < units && field[n])
        ++n;
    return std::u16string(field, n);
}

void setField(char16_t* field, size_t units, const std::u16string& text)
{
    // Zero units leaves the field untouched. Otherwise the last unit is always 0: with 33 units
    // and 40 units of text, 32 are copied and unit 32 is 0.
    if (!units)
        return;
    setFullField(field, units - 1, text);
    field[units - 1] = u'\0';
}

void setFullField(char16_t* field, size_t units, const std::u16string& text)
{
    // The rest is zero-filled, but text that fills the field leaves no terminator; readers
    // therefore pass a count to fieldText.
    const size_t n = std::min(text.size(), units);
    std::fill(field, field + units, u'\0');
    std::copy_n(text.begin(), n, field);
}

// ---- time ------------------------------------------------------------------------------------------

void SetTimeScale(double scale)
{
    // Zero and negative values are ignored, so nowScaledMs never divides by zero.
    if (scale > 0)
        g_scale = scale;
}

void SleepScaled(ce::DWORD ms)
{
    // Rounded up: 2000 at 0.01 sleeps 20 ms, and any nonzero request sleeps at least 1 ms.
    ce::sleep(ce::DWORD(std::ceil(double(ms) * g_scale.load())));
}

void RunWorker(std::function<void()> fn)
{
    startWorker(std::move(fn));
}

bool WaitForWorkers(ce::DWORD timeoutMs)
{
    std::unique_lock<std::mutex> l(g_workersMutex);
    // True when the count reached 0 within the timeout, false otherwise; a worker started later
    // raises the count again.
    return g_workersCv.wait_for(l, std::chrono::milliseconds(timeoutMs), [] { return g_workers == 0; });
}

// ---- start and stop -----------------------------------------------------------------------------

namespace {

// Records whether Bluetooth is on in the configuration, and tells the phone
// controller and the clients.
void announceBluetooth(int on)
{
    // The configuration is written first, then the internal windows and the clients are told;
    // phoneState becomes 0 or 1.
    StoreBluetoothOn(on);
    PostInternal(WM_STKOUTMSG_BTSTATUS, on, 0);
    sendPhoneState(on);
    g.phoneState = on;
}

} // namespace

int BtManagerStart()
{
    // A second start only makes the stack pairable again, without another Init. If Init fails, 0
    // is returned and no flag changes.
    if (g.stackInitialised) {
        BtSdk::SetPairable(1, 1, 1);
    } else {
        if (BtSdk::Init() != 0) {
            log("***[BTManager] BCESDK_Init failed\r\n");
            return 0;
        }
        g.stackInitialised = 1;
    }
    g.bluetoothOn = 1;
    g.started = 1;
    // Creates the list before any callback can run.
    notifications();

    BtSdk::RegisterConnectCallback(&OnConnectionEvent);
    BtSdk::HFAP_RegisterCallback(&OnHandsFreeEvent, 0);
    BtSdk::PIMRegisterCallbackEx(&OnPimCallback, -1, &OnNewMessage);

    announceBluetooth(1);

    BtShortcut phone {};
    // With a last phone known, its name becomes the connected name and auto-connect starts;
    // phoneLinked stays 0 until a link comes up.
    if (readLastPhone(&phone)) {
        {
            std::lock_guard<std::mutex> l(g_data);
            setField(g_connectedName, 33, Utf16Prefix(fieldText(phone.name, 32), 32));
        }
        startAutoConnect();
    }
    return 1;
}

int BtManagerStop()
{
    // bluetoothOn is cleared before the disconnect, so a running auto-connect round leaves at its
    // next check instead of reconnecting.
    BtSdk::SetPairable(0, 0, 0);
    g.bluetoothOn = 0;
    BtShortcut phone {};
    if (readLastPhone(&phone))
        BtSdk::Disconnect(phone.address, kBtDisconnectPhone);
    g.phonebookDelivering = 0;
    // The notifications are emptied and the clients are sent a count of 0 before Bluetooth is
    // announced off; started is cleared last. stackInitialised stays 1.
    emptyNotifications();
    sendCount();
    announceBluetooth(0);
    g.started = 0;
    return 1;
}

int GetPhoneState()
{
    return g.phoneState;
}

void SetPhoneState(int state)
{
    g.phoneState = state;
}

int GetConnectedPhoneName(char16_t* buffer)
{
    // The buffer must hold 33 units. With no phone linked it is zero-filled and 0 is returned.
    std::lock_guard<std::mutex> l(g_data);
    if (!g.phoneLinked) {
        std::fill(buffer, buffer + 33, u'\0');
        return 0;
    }
    std::copy_n(g_connectedName, 33, buffer);
    buffer[32] = 0;
    return 1;
}

std::u16string ConnectedPhoneName()
{
    // Does not check phoneLinked, so after a start it may return the last phone's name before any
    // link exists.
    std::lock_guard<std::mutex> l(g_data);
    return fieldText(g_connectedName, 32);
}

// ---- calls and music --------------------------------------------------------------------------

namespace {

// Writes a command of the serial link, logging a failed write when the
// operation has a log line for it.
int linkCommand(uint8_t command, const char* failure = nullptr, const std::vector<uint8_t>& payload = {})
{
    // 1 when the frame was written; a failed write is logged only when a failure text was given.
    if (WritePhoneLinkFrame(command, payload))
        return 1;
    if (failure)
        log(failure);
    return 0;
}

} // namespace

int DialNumber(const std::u16string& number)
{
    // With the call service off, nothing is dialled in any mode.
    if (!g.service[0])
        return 0;
    // Every mode other than the stack's, kModeNone included, goes to the serial link, and the
    // frame write decides the result.
    if (g.mode != kModeStack)
        return linkCommand(kLinkDial, "hr: Write Com failed!\r\n", DialPayload(number));
    // The dial string goes out in the 8-bit code page (UTF-8 here).
    const QByteArray text = QString::fromStdU16String(number).toUtf8();
    // The stack reports success as 0, which becomes 1 here.
    return BtSdk::HFAP_Dial(text.constData(), text.size()) == 0 ? 1 : 0;
}

int AnswerCall()
{
    if (g.mode != kModeStack)
        return linkCommand(kLinkAnswer);
    // With a call knocking, answering switches to it rather than answering the first call, and a
    // minimised call window is told.
    if (g.waitingCall) {
        // The state first: the phone's answer to the switch may come at once.
        g.twoCallsHeld = 1;
        g.waitingCall = 0;
        BtSdk::HFAP_3WayCalling(2, 0);
        if (g.callMinimised)
            PostInternal(WM_INCALLMINMSG, 0, 0);
        return 1;
    }
    return BtSdk::HFAP_AnswerCall() == 0 ? 1 : 0;
}

int RejectOrHangUp()
{
    if (g.mode != kModeStack)
        return linkCommand(kLinkReject, "reject: Write Com failed!\r\n");
    // Checked in this order: with two calls held, the one in use is dropped; with one knocking, it
    // is declined and heldCall is set; otherwise the call is cancelled.
    if (g.twoCallsHeld) {
        g.twoCallsHeld = 0;
        BtSdk::HFAP_3WayCalling(1, 0);
        return 1;
    }
    if (g.waitingCall) {
        g.waitingCall = 0;
        g.heldCall = 1;
        BtSdk::HFAP_3WayCalling(0, 0);
        return 1;
    }
    return BtSdk::HFAP_CancelCall() == 0 ? 1 : 0;
}

// Volume and voice language exist only on the serial link.
int CallVolumeUp()
{
    return g.mode == kModeSerial ? linkCommand(kLinkCallVolumeUp, "up: Write Com failed!\r\n") : 0;
}

int CallVolumeDown()
{
    return g.mode == kModeSerial ? linkCommand(kLinkCallVolumeDown, "down: Write Com failed!\r\n") : 0;
}

int MusicVolumeUp()
{
    return g.mode == kModeSerial ? linkCommand(kLinkMusicVolumeUp, "volume up: Write Com failed!\r\n") : 0;
}

int MusicVolumeDown()
{
    return g.mode == kModeSerial ? linkCommand(kLinkMusicVolumeDown, "volume down: Write Com failed!\r\n") : 0;
}

int SetVoiceLanguage(int languageId)
{
    // Written in every mode; the frame write alone decides the result.
    return linkCommand(kLinkVoiceLanguage, nullptr, VoiceLanguagePayload(languageId));
}

int MusicPlayPause()
{
    // The playing flag picks pause or play; the flag itself changes only when the player reports
    // back through music events or SetLinkTrack.
    if (g.mode != kModeStack)
        return linkCommand(g.playing ? kLinkPause : kLinkPlay, "playorpause: Write Com failed!\r\n");
    return (g.playing ? BtSdk::AVRCPForcePause() : BtSdk::AVRCPForcePlay()) == 0 ? 1 : 0;
}

int MusicPrevious()
{
    if (g.mode != kModeStack)
        return linkCommand(kLinkPrevious, "last: Write Com failed!\r\n");
    return BtSdk::AVRCPPlayLast() == 0 ? 1 : 0;
}

int MusicNext()
{
    if (g.mode != kModeStack)
        return linkCommand(kLinkNext, "next: Write Com failed!\r\n");
    return BtSdk::AVRCPPlayNext() == 0 ? 1 : 0;
}

int SendEmergencyMessage(const std::u16string& number, const std::u16string& text)
{
    // The serial link gets the whole texts in its payload; the stack gets the number cut to 29
    // code units and the text to 1023. kModeNone returns 0.
    if (g.mode == kModeSerial)
        return linkCommand(kLinkSms, nullptr, SmsPayload(number, text));
    if (g.mode != kModeStack)
        return 0;
    const std::u16string n = Utf16Prefix(number, 29);
    const std::u16string t = Utf16Prefix(text, 1023);
    return BtSdk::PIMSendSMS(n.c_str(), t.c_str()) == 0 ? 1 : 0;
}

int DisconnectPhone()
{
    // Needs some link and a last shortcut; the disconnect goes to that shortcut's address.
    if (!anyLink())
        return 0;
    BtShortcut phone {};
    if (!readLastPhone(&phone))
        return 0;
    return BtSdk::Disconnect(phone.address, kBtDisconnectPhone) == 0 ? 1 : 0;
}

// ---- notifications ----------------------------------------------------------------------------

NotificationRecord* AddNotification(int type, const void* record)
{
    // Only the two types are taken, and only with a record. The returned pointer belongs to the
    // list; RemoveNotification or emptyNotifications frees it.
    if (!record || (type != kNotificationMissedCall && type != kNotificationMessage))
        return nullptr;
    auto* n = new (std::nothrow) NotificationRecord {};
    if (!n)
        return nullptr;
    n->type = type;
    if (type == kNotificationMissedCall) {
        const auto* call = static_cast<const CallRecord*>(record);
        // A missed call stores at most 40 number units and 31 name units, and the date is the time
        // it was added.
        setField(n->number, 41, fieldText(call->number, 41));
        setField(n->name, 32, fieldText(call->name, 32));
        dateNow(n->date, 32);
        ++g.missed;
    } else {
        const auto* sms = static_cast<const SmsRecord*>(record);
        n->id = sms->id;
        setField(n->name, 32, fieldText(sms->name, 32));
        setField(n->number, 41, fieldText(sms->number, 41));
        // A message keeps its own date, cut to 31 units, and its text to 1023.
        setField(n->text, 1024, fieldText(sms->text, 1024));
        setField(n->date, 32, fieldText(sms->date, 33));
        ++g.messagesHeld;
    }
    sendCount();
    notifications().Append(n);
    return n;
}

int RemoveNotification(const NotificationRecord* record)
{
    if (!record)
        return 0;
    // Find's predicate returns true to go on and false to stop at the match. Entries match on
    // type, the whole number field and the date's first 32 bytes (16 code units); messages must
    // also match in the first kNotificationComparedBytes of the record.
    void* found = notifications().Find([&](void* p) {
        const auto* n = static_cast<const NotificationRecord*>(p);
        if (n->type != record->type || std::memcmp(n->number, record->number, sizeof n->number) != 0
            || std::memcmp(n->date, record->date, 32) != 0)
            return true;
        if (n->type == kNotificationMessage && std::memcmp(n, record, kNotificationComparedBytes) != 0)
            return true;
        return false;
    });
    // If no entry matches or it cannot be unlinked, 0 is returned and nothing is freed.
    if (!found || !notifications().Unlink(found))
        return 0;
    const int type = static_cast<NotificationRecord*>(found)->type;
    delete static_cast<NotificationRecord*>(found);
    if (type == kNotificationMissedCall)
        g.missed = std::max(0, g.missed - 1);
    else
        g.messagesHeld = std::max(0, g.messagesHeld - 1);
    sendCount();
    return 1;
}

NotificationRecord* FindMissedCall(const char16_t* number)
{
    // The key is zero-padded the same way stored numbers are, so the whole 41-unit field can be
    // compared: "123" does not match a stored "1234", which differs at unit 3. FindLast returns
    // the most recent such entry.
    char16_t key[41] = {};
    setField(key, 41, fieldText(number, 41));
    return static_cast<NotificationRecord*>(notifications().FindLast([&](void* p) {
        const auto* n = static_cast<const NotificationRecord*>(p);
        return n->type == kNotificationMissedCall && std::memcmp(n->number, key, sizeof key) == 0;
    }));
}

std::vector<NotificationRecord> NotificationsCopy()
{
    std::vector<NotificationRecord> out;
    // Returning true visits every entry; the records are copied by value, so the caller never
    // holds pointers into the list.
    notifications().Find([&](void* p) {
        out.push_back(*static_cast<const NotificationRecord*>(p));
        return true;
    });
    return out;
}

int MarkMessageRead(const NotificationRecord* record)
{
    // The place counts only messages and is 1-based: in the order missed call, message, missed
    // call, matching message it is 2. It is 0 when nothing matches.
    int position = 0;
    int result = 0;
    notifications().Find([&](void* p) {
        auto* n = static_cast<NotificationRecord*>(p);
        if (n->type != kNotificationMessage)
            return true;
        ++position;
        if (std::memcmp(n, record, kNotificationComparedBytes) != 0)
            return true;
        n->read = 1;
        result = position;
        return false;
    });
    return result;
}

int MissedCallCount()
{
    return g.missed;
}

int MessageCount()
{
    return g.messagesHeld;
}

// ---- configuration ----------------------------------------------------------------------------

std::string ProgramDirectoryPath()
{
    std::string dir = ce::programDirectory();
    // Trailing separators are removed but a lone one is kept, so names appended with a leading
    // backslash never double it.
    while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
}

int ProgramDirectory(char16_t* buffer, int size)
{
    // size counts the terminator: text longer than size - 1 units is cut.
    if (!buffer || size <= 0)
        return 0;
    setField(buffer, size_t(size), QString::fromStdString(ProgramDirectoryPath()).toStdU16String());
    return 1;
}

std::string ConfigurationPath()
{
    return configurationDevicePath();
}

namespace {

enum class ConfigFile { Whole, Missing, Unreadable, NotRead };

// Reads the record: whole (24 bytes, more are not read), missing (the
// defaults), unreadable (the defaults too: a file cut short holds nothing
// to trust), or not read (the defaults: the open or the read failed, no
// descriptor free, say, and the file may well be whole). What killed saves
// left beside it goes with the next save.
ConfigFile readConfiguration(BtConfigRecord* record, size_t* bytesRead = nullptr)
{
    *record = BtConfigRecord {};
    // An empty resolved path means the folder could not be looked at, which is not the same as a
    // missing file.
    const std::string path = ce::resolvePath(configurationDevicePath());
    if (path.empty())
        return ConfigFile::NotRead; // the folder could not be looked at: not a missing file
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT means missing; any other open error, EMFILE or EACCES say, is NotRead.
    if (fd < 0)
        return errno == ENOENT ? ConfigFile::Missing : ConfigFile::NotRead;
    BtConfigRecord read;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&read);
    size_t got = 0;
    bool failed = false;
    // Short reads are repeated and EINTR retried; a read of 0 is the end of the file. A 20-byte
    // file gives Unreadable with 20 in bytesRead, and a 30-byte file fills the 24-byte record and
    // gives Whole.
    while (got < sizeof read) {
        const ssize_t n = ::read(fd, bytes + got, sizeof read - got);
        if (n < 0 && errno == EINTR)
            continue;
        failed = n < 0;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (bytesRead)
        *bytesRead = got;
    // A read error is checked before the short count, so an error after part of the record is
    // NotRead, not Unreadable.
    if (failed)
        return ConfigFile::NotRead;
    if (got != sizeof read)
        return ConfigFile::Unreadable;
    *record = read;
    return ConfigFile::Whole;
}

// Writes the record; g_config held.
int saveLocked(const BtConfigRecord* record)
{
    const std::string devicePath = configurationDevicePath();
    // An unresolved path means nothing is written and 0 is returned, without the memory-full post.
    const std::string path = ce::resolvePath(devicePath, true);
    if (path.empty()) {
        // The program folder could not be looked at (no descriptor free, no
        // permission): nothing is written, and the last error says why.
        log("***[BTManager] BravikConfig.dat could not be looked up: not written\r\n");
        return 0;
    }
    bool noSpace = false;
    bool ok = false;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const auto free = ce::freeSpace(devicePath);
    // A new file is refused when the known free space is smaller than the record: with no file and
    // 10 bytes free, nothing is written. An existing file, or unknown free space, is always tried.
    if (!exists && free && *free < sizeof(BtConfigRecord)) {
        noSpace = true;
    } else {
        // Replaced whole, so a kill or a full drive part-way leaves the old
        // settings, never a record cut short.
        const int error = ce::replaceFileWhole(path, record, sizeof *record);
        ok = error == 0;
        noSpace = error == ENOSPC || error == EDQUOT;
    }
    // A full drive, whether known before or reported by the write, sets the last error and posts
    // memory-full to every client.
    if (noSpace) {
        ce::setLastError(ce::ERROR_NOT_ENOUGH_MEMORY);
        ExternalPostMessage(WM_BTOUT_MEMORY_FULL, 0, 0);
    }
    return ok ? 1 : 0;
}

// Loads the record, changes it and saves it, as one step. A file there that
// cannot be read whole is not written over with guesses for what it held:
// only a change that knows every field (complete) replaces it.
template <typename Change>
int updateConfiguration(Change change, bool complete)
{
    // The lock covers the read, the change and the save, so two writers cannot each load the old
    // record and lose the other's change.
    std::lock_guard<std::mutex> l(g_config);
    BtConfigRecord cfg;
    size_t got = 0;
    const ConfigFile file = readConfiguration(&cfg, &got);
    if (file == ConfigFile::NotRead) {
        // Whatever it holds stays: a change knows only its own fields.
        log("***[BTManager] BravikConfig.dat could not be read: not written\r\n");
        ce::setLastError(ce::ERROR_READ_FAULT);
        return 0;
    }
    // Missing files go on with the defaults; an unreadable file is replaced only by a complete
    // change.
    if (file == ConfigFile::Unreadable && !complete) {
        char text[128];
        std::snprintf(text, sizeof text, "***[BTManager] BravikConfig.dat unreadable (%zu bytes): not written\r\n", got);
        log(text);
        return 0;
    }
    // The change is told what was read, so it can fill fields the defaults would get wrong.
    change(cfg, file);
    return saveLocked(&cfg);
}

} // namespace

int LoadConfiguration(BtConfigRecord* record)
{
    // On 0 the record holds the defaults that readConfiguration put in first.
    return readConfiguration(record) == ConfigFile::Whole ? 1 : 0;
}

int SaveConfiguration(const BtConfigRecord* record)
{
    // Writes the caller's record whole without reading the file first, under the same lock as the
    // updates.
    std::lock_guard<std::mutex> l(g_config);
    return saveLocked(record);
}

int StoreServiceSettings(int call, int messageAlerts, int musicControl, int voiceInstruction, int message)
{
    // The in-memory switches change first and stay changed even if the save fails.
    const int values[5] = { call, messageAlerts, musicControl, voiceInstruction, message };
    for (int i = 0; i < 5; ++i)
        g.service[i] = values[i];
    // Bluetooth's field is kept; in place of a file that is missing or
    // cannot be read, whether Bluetooth is on now (the defaults' off would
    // start the next run with Bluetooth off).
    const int on = g.started;
    // complete is true, since every field is known: this call replaces an unreadable file.
    return updateConfiguration(
        [&](BtConfigRecord& cfg, ConfigFile file) {
            cfg.call = call;
            cfg.messageAlerts = messageAlerts;
            cfg.musicControl = musicControl;
            cfg.voiceInstruction = voiceInstruction;
            cfg.message = message;
            if (file != ConfigFile::Whole)
                cfg.bluetoothOn = on;
        },
        true);
}

int StoreBluetoothOn(int on)
{
    // Changes only the on field; as an incomplete change it leaves an unreadable file alone and
    // returns 0.
    return updateConfiguration([on](BtConfigRecord& cfg, ConfigFile) { cfg.bluetoothOn = on; }, false);
}

// ---- buzzer and reset -------------------------------------------------------------------------

int Buzz(int type)
{
    // Type 1 gives 3 cycles, type 2 one, anything else none and 0. Each cycle is 5 beeps 50 scaled
    // ms apart and a 500 ms pause, so type 1 is 15 beeps over about 2.25 unscaled seconds.
    const int cycles = type == 1 ? 3 : type == 2 ? 1 : 0;
    for (int c = 0; c < cycles; ++c) {
        for (int beep = 0; beep < 5; ++beep) {
            // The device is opened for each beep; a beep whose open fails is skipped and the
            // timing stays the same.
            ce::HANDLE h = ce::openDevice("BUZ1:", ce::GENERIC_READ);
            if (h) {
                const uint32_t value = 15;
                ce::deviceIoControl(h, kBuzzerBeep, &value, sizeof value, nullptr, 0, nullptr);
                ce::closeHandle(h);
            }
            SleepScaled(50);
        }
        SleepScaled(500);
    }
    return cycles ? 1 : 0;
}

int FactoryReset()
{
    const std::string dir = ProgramDirectoryPath();
    {
        // Not while a save is on its way; with what killed saves left.
        std::lock_guard<std::mutex> l(g_config);
        // Each looked up first: a folder that cannot be looked at (no
        // descriptor free, no permission) leaves everything as it is, and
        // the reset fails.
        const char* const names[] = { "\\BravikConfig.dat", "\\HRData.txt", "\\CSCData.txt" };
        // All three paths are resolved before anything is deleted, so a failed lookup leaves every
        // file in place.
        std::string paths[3];
        for (size_t i = 0; i < 3; ++i) {
            paths[i] = ce::resolvePath(dir + names[i]);
            if (paths[i].empty()) {
                log("***[BTManager] factory reset: the settings could not be looked up\r\n");
                return 0;
            }
        }
        for (const std::string& path : paths) {
            struct stat st {};
            // lstat is used, so a symlink is removed itself and a directory of the same name is
            // left.
            if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                ::unlink(path.c_str());
        }
        ce::removeStaleTemporaries(paths[0]);
    }
    char16_t save[260] = {};
    // The stack's save folder is required: if it cannot be had, the reset returns 0 after the
    // files above are already gone.
    if (BtSdk::GetSavePath(save, 260) != 0 || !save[0])
        return 0;
    save[259] = 0;
    const std::string devicePath = QString::fromStdU16String(fieldText(save, 260)).toStdString();
    // Only a full removal counts; a missing save folder makes deleteTree return 0, which also
    // fails the reset.
    return DeleteDirectoryTree(devicePath, true) == 1 ? 1 : 0;
}

int DeleteDirectoryTree(const std::string& devicePath, bool removeRoot)
{
    // An empty path gives 0; an unresolved path, the device root or a drive gives -1 without
    // deleting anything.
    if (devicePath.empty())
        return 0;
    const std::string path = ce::resolvePath(devicePath);
    // The whole device, or one of its drives, is never a stack's save folder.
    if (path.empty() || isDriveRoot(path))
        return -1;
    return deleteTree(path, removeRoot);
}

// ---- callbacks ------------------------------------------------------------------------------------

void OnConnectionEvent(int connected, const uint8_t* address, int kind)
{
    if (kind == kBtKindBle) {
        OnBleLinkEvent(connected, address); // sensors are handled apart
        return;
    }
    // The name is read for every non-BLE connect, before its kind is looked at.
    if (connected && address)
        readRemoteName(address);
    if (connected)
        g.reconnectAllowed = 1;
    switch (kind) {
    case kBtKindHandsFree:
        if (connected) {
            g.handsFree = 1;
            // Only a type-2 phone keeps a hands-free link: the mode becomes the stack's and SMS
            // notify starts. Any other phone is dropped on a worker, with reconnecting turned off
            // first.
            if (lastPhoneType() == 2) {
                g.mode = kModeStack;
                startWorker(smsNotify);
            } else {
                startWorker([] {
                    g.reconnectAllowed = 0;
                    DisconnectPhone();
                });
            }
        } else {
            // The attempt count is reset, so the next hands-free link gets three tries again.
            g.smsNotifyAttempts = 0;
            g.phonebookDelivering = 0;
            g.handsFree = 0;
        }
        break;
    case kBtKindAudio:
        if (connected) {
            g.audio = 1;
            // A type-2 phone's audio link sets the stack mode and registers for music events on a
            // worker.
            if (lastPhoneType() == 2) {
                g.mode = kModeStack;
                startWorker(musicSetup);
            }
        } else {
            g.audio = 0;
            std::lock_guard<std::mutex> l(g_data);
            g_nowPlaying.clear();
            g_track = TrackBlock {};
        }
        break;
    case kBtKindSerial:
        if (connected) {
            g.mode = kModeSerial;
            g.serialLink = g.handsFree = g.audio = g.messages = 1;
            // Opening the port and starting the phonebook download run on separate workers.
            startWorker(OpenPhoneLinkPort);
            startWorker(startPhonebookDownload);
        } else {
            g.phonebookDelivering = 0;
            g.serialLink = g.handsFree = g.audio = g.messages = 0;
            {
                std::lock_guard<std::mutex> l(g_data);
                g_track = TrackBlock {};
            }
            ClosePhoneLinkPort();
        }
        break;
    case kBtKindMessages:
        g.messages = connected ? 1 : 0;
        break;
    case kBtKindLinkLost:
        if (!connected) {
            BtShortcut phone {};
            // Tells the windows that auto-connecting stopped (wParam 0), but only when a last
            // phone exists.
            if (readLastPhone(&phone))
                PostInternal(WM_STKOUTMSG_AUTOCONNECTING, 0, reinterpret_cast<ce::LPARAM>(g_lastPhoneName));
        }
        break;
    default:
        break;
    }
    // The link state is the new one before the result is posted: the page
    // refreshes on it from another thread and must not read the old one.
    const bool linked = connected || anyLink();
    if (linked) {
        g.phoneLinked = 1;
    } else {
        g.phoneLinked = 0;
        g.mode = kModeNone;
        std::lock_guard<std::mutex> l(g_data);
        std::fill(std::begin(g_connectedName), std::end(g_connectedName), u'\0');
        g_phonebook.clear();
        g_phonebook.shrink_to_fit();
        g_phonebookCached = false;
    }
    PostInternal(WM_STKOUTMSG_CONNECT_RESULT, ce::WPARAM(connected), kind);
    if (linked)
        return;
    startAutoConnect();
    emptyNotifications();
}

void OnHandsFreeEvent(int event, const BtCallRecord* record)
{
    // Events 3 and 17 post only if the event before them was posted; any event not listed clears
    // that mark and posts nothing.
    bool post = true;
    switch (event) {
    case 3:
        // An audio status of 0 asks the stack to transfer the audio, logging a failure.
        if (BtSdk::HFAP_GetAudioStatus() == 0) {
            log("***Transfer\r\n");
            if (BtSdk::HFAP_Transfer() != 0)
                log("***Trans Fail\r\n");
        }
        post = g.lastEventPosted;
        break;
    case 5: {
        g.previousCallEnded = 1;
        const int state = g.callState;
        // The missed-call entry for this number is taken back only when the call counted as taken:
        // minimised, outgoing on the serial link, or active. A call that ended while ringing keeps
        // its entry.
        if (g.callMinimised || (g.mode == kModeSerial && state == kCallOutgoing) || state == kCallActive) {
            char16_t number[41];
            {
                std::lock_guard<std::mutex> l(g_data);
                // The number is copied and the lock released before the list is searched, since
                // removal posts the count.
                std::copy_n(g_current.number, 41, number);
            }
            if (NotificationRecord* missed = FindMissedCall(number))
                RemoveNotification(missed);
            std::lock_guard<std::mutex> l(g_data);
            g_current = CallRecord {};
            g_waiting = CallRecord {};
            g.callMinimised = 0;
        }
        // Every call end clears the mark, answered or not: a stale mark would
        // keep the next unanswered call out of the missed calls.
        g.outgoing = 0;
        g.callState = kCallEnded;
        break;
    }
    case 6:
        g.callState = kCallActive;
        // heldCall is read here and then cleared by every event 6.
        if (g.outgoing && g.mode == kModeStack && !g.heldCall) {
            CallRecord current;
            {
                std::lock_guard<std::mutex> l(g_data);
                current = g_current;
            }
            AddNotification(kNotificationMissedCall, &current);
        }
        g.heldCall = 0;
        break;
    case 7:
        g.outgoing = 1;
        g.callState = kCallOutgoing;
        break;
    case 8:
        g.callState = kCallRinging;
        break;
    case 10:
    case 11:
        if (record) {
            std::lock_guard<std::mutex> l(g_data);
            g_current = *record;
        }
        // Each incoming call is entered as missed at its first call-info event, once per call;
        // event 5 takes it back if the call was taken.
        if (!g.outgoing && g.previousCallEnded && g.service[0]) {
            g.previousCallEnded = 0;
            CallRecord current;
            {
                std::lock_guard<std::mutex> l(g_data);
                current = g_current;
            }
            AddNotification(kNotificationMissedCall, &current);
        }
        break;
    case 15:
        break;
    case 16:
        if (record) {
            {
                std::lock_guard<std::mutex> l(g_data);
                g_waiting = *record;
            }
            // A knocking call is entered without the once-per-call gate, so each event 16 with a
            // record adds an entry.
            AddNotification(kNotificationMissedCall, record);
        }
        g.waitingCall = 1;
        break;
    case 17:
        g.waitingCall = 0;
        g.heldCall = 1;
        post = g.lastEventPosted;
        break;
    default:
        g.lastEventPosted = 0;
        return;
    }
    // Kept for events 3 and 17; the post itself also needs the call service on.
    g.lastEventPosted = post ? 1 : 0;
    if (!post || !g.service[0])
        return;
    CallRecord copy;
    {
        std::lock_guard<std::mutex> l(g_data);
        // The knocking call is posted while one is waiting, the current call otherwise; the event
        // number goes in wParam.
        copy = g.waitingCall ? g_waiting : g_current;
    }
    postCopies(WM_STKOUTMSG_DIALERINFO, ce::WPARAM(event), &copy);
}

void OnNewMessage(int event, const void* data)
{
    if (event == 1) {
        if (!data)
            return;
        // The touch and the buzz come before the service check, so they happen even when message
        // notifications are off.
        if (g.settings[1]) {
            ExternalPostMessage(WM_TOUCHEVENT_MOUSE_LBUTTONDOWN, 0, 0);
            startWorker([] { Buzz(2); });
        }
        SmsRecord sms = *static_cast<const SmsRecord*>(data);
        // The id is raised even when the message is then dropped, so ids can skip numbers.
        sms.id = ++g.messageId;
        if (!g.service[1])
            return;
        // A message with no date gets the time of its arrival.
        if (!sms.date[0])
            dateNow(sms.date, 33);
        // Posted to the internal windows only when the list took the record.
        if (AddNotification(kNotificationMessage, &sms))
            postCopies(WM_STKMAPMSG_NEWMSG, 1, &sms);
    } else if (event == 3 || event == 5) {
        // Events 3 and 5 post the send result with wParam 0 and event 4 with wParam 1.
        PostInternal(WM_STKOUTMSG_SENDMSGRESULT, 0, 0);
    } else if (event == 4) {
        PostInternal(WM_STKOUTMSG_SENDMSGRESULT, 1, 0);
    }
}

void OnPimCallback(int event, int, int)
{
    if (event == 1) {
        // Delivery is marked only when the stack reports at least one contact.
        int count = 0;
        if (BtSdk::PIMGetContacts(nullptr, &count) == 0 && count > 0)
            g.phonebookDelivering = 1;
    }
    if (g.phonebookDelivering)
        PostInternal(WM_BTOUT_SERVICE_PHONEBOOK_AVAILABLITY, 0, 0);
    if (event == 1 || event == 2) {
        if (event == 2)
            g.phonebookDelivering = 0;
        // Events 1 and 2 send the cached phonebook, which is filled once per link; an empty book
        // goes out as a record of size 0 with no data.
        const std::vector<uint8_t> book = PhonebookCopy();
        ExternalSendRecord(WM_BTOUT_PHONEBOOK_LIST, book.empty() ? nullptr : book.data(), ce::DWORD(book.size()));
    } else if (event == 8) {
        PostInternal(WM_STKOUTMSG_SENDMSGRESULT, 0, 0);
    }
    // While in stack mode with no message link, each PIM event starts another SMS notify worker,
    // limited by its attempt count.
    if (g.mode == kModeStack && !g.messages)
        startWorker(smsNotify);
}

void OnMusicEvent(int event, const void* data)
{
    switch (event) {
    case 0:
    case 6:
    case 7: {
        if (!data)
            return;
        char16_t* field = nullptr;
        TrackBlock block;
        {
            std::lock_guard<std::mutex> l(g_data);
            // The chosen field is filled to all 64 units with no terminator, and the whole block
            // is copied under the lock so the post sees one consistent track.
            field = event == 0 ? g_track.title : event == 6 ? g_track.artist : g_track.album;
            setFullField(field, 64, fieldText(static_cast<const char16_t*>(data), 64));
            block = g_track;
        }
        if (g.service[2])
            postCopies(WM_STKOUTMSG_MUSICINFO, ce::WPARAM(event), &block);
        break;
    }
    case 3: {
        if (!data)
            return;
        PlayStatus status;
        // The bytes are copied before the int at offset 12 is read, avoiding an unaligned access;
        // a value of 1 means playing.
        std::memcpy(status.bytes, data, sizeof status.bytes);
        int32_t fourth = 0;
        std::memcpy(&fourth, status.bytes + 12, 4);
        {
            std::lock_guard<std::mutex> l(g_data);
            std::memcpy(g_playStatus, status.bytes, sizeof g_playStatus);
        }
        g.playing = fourth == 1;
        if (g.service[2])
            postCopies(WM_STKOUTMSG_MUSICINFO, 3, &status);
        break;
    }
    case 4:
        // The player asks for its list item again: the current track's
        // entry, or none when the current title is not in the list.
        startWorker([] {
            // When the current title is not in the list, a null entry with index 0 answers the
            // player.
            if (!playEntry(0, true))
                BtSdk::AVRCP_PlayListItems(nullptr, 0);
        });
        break;
    case 8:
        log("*** reject...\r\n");
        break;
    case 9: {
        if (!data)
            return;
        std::array<uint8_t, kBtNowPlayingEntrySize> entry;
        std::memcpy(entry.data(), data, entry.size());
        std::lock_guard<std::mutex> l(g_data);
        // At most 100 entries; an entry byte-equal to one already held is ignored.
        if (g_nowPlaying.size() < 100 && std::find(g_nowPlaying.begin(), g_nowPlaying.end(), entry) == g_nowPlaying.end())
            g_nowPlaying.push_back(entry);
        break;
    }
    case 10:
        // Asks again without the capabilities, on a worker.
        startWorker([] { requestNowPlaying(false); });
        break;
    case 11: {
        if (!data)
            return;
        int32_t first = 0;
        std::memcpy(&first, data, 4);
        // The first int equal to 1 means playing; it is posted as wParam 32 with the flag in
        // lParam.
        g.playing = first == 1;
        if (g.service[2])
            PostInternal(WM_STKOUTMSG_MUSICINFO, 32, g.playing);
        break;
    }
    default:
        break;
    }
}

std::vector<uint8_t> PhonebookCopy()
{
    // Both stack calls and the copy run under g_data. The cache is filled only on a full success;
    // more than 10000 contacts, or a fill larger than asked, returns empty and leaves it unfilled.
    std::lock_guard<std::mutex> l(g_data);
    if (!g_phonebookCached) {
        int count = 0;
        if (BtSdk::PIMGetContacts(nullptr, &count) != 0 || count <= 0 || count > 10000)
            return {};
        std::vector<uint8_t> book(size_t(count) * kBtPhonebookEntrySize);
        int filled = count;
        if (BtSdk::PIMGetContacts(book.data(), &filled) != 0 || filled <= 0 || filled > count)
            return {};
        // Sized down to what the stack actually filled: 5 of 8 asked keeps 5 entries.
        book.resize(size_t(filled) * kBtPhonebookEntrySize);
        g_phonebook = std::move(book);
        g_phonebookCached = true;
    }
    return g_phonebook;
}

// ---- state for the windows ---------------------------------------------------------------------

ManagerState GetManagerState()
{
    std::lock_guard<std::mutex> l(g_data);
    // The atomics are read one by one, so flags that change during the call may come from
    // different moments; the list size is read under the lock.
    return ManagerState { g.mode, g.callState, g.serialLink, g.handsFree, g.audio, g.messages, g.bluetoothOn,
        g.stackInitialised, g.started, g.phoneLinked, g.reconnectAllowed, g.playing, g.phonebookDelivering,
        g.waitingCall, g.twoCallsHeld, g.heldCall, g.outgoing, g.previousCallEnded, g.callMinimised,
        int(g_nowPlaying.size()) };
}

void SetReconnectAllowed(bool allowed)
{
    g.reconnectAllowed = allowed ? 1 : 0;
}

void SetCallMinimised(bool minimised)
{
    g.callMinimised = minimised ? 1 : 0;
}

int ServiceFlag(int field)
{
    // An index outside 0 to 4 gives 0.
    return field >= 0 && field < 5 ? g.service[field].load() : 0;
}

void SetSettingsCopies(int call, int messageAlerts, int musicControl, int voiceInstruction, int message)
{
    const int values[5] = { call, messageAlerts, musicControl, voiceInstruction, message };
    for (int i = 0; i < 5; ++i)
        g.settings[i] = values[i];
}

int SettingsCallCopy()
{
    return g.settings[0];
}

void SetSettingsCallCopy(int call)
{
    g.settings[0] = call;
}

bool PhoneAnnounced()
{
    return g.announced;
}

void SetPhoneAnnounced(bool announced)
{
    g.announced = announced ? 1 : 0;
}

TrackBlock CurrentTrack()
{
    std::lock_guard<std::mutex> l(g_data);
    return g_track;
}

void SetCurrentTrack(const TrackBlock& track)
{
    std::lock_guard<std::mutex> l(g_data);
    g_track = track;
}

std::vector<std::u16string> NowPlayingTitles()
{
    std::lock_guard<std::mutex> l(g_data);
    std::vector<std::u16string> titles;
    for (const auto& entry : g_nowPlaying)
        titles.push_back(entryTitle(entry));
    return titles;
}

int CurrentTrackPlace()
{
    std::lock_guard<std::mutex> l(g_data);
    return currentPlaceLocked();
}

int PlayNowPlayingEntry(int index)
{
    // An empty optional compares unequal to 0, so a missing entry gives 0, just as a stack failure
    // does.
    return playEntry(index, false) == 0 ? 1 : 0;
}

int AskMusicCapabilities()
{
    return BtSdk::AVRCP_GetCapabilities(kMusicCapabilities) == 0 ? 1 : 0;
}

void RefreshNowPlaying()
{
    // The request, with capabilities, runs on a worker.
    startWorker([] { requestNowPlaying(true); });
}

void SetStackInitialised()
{
    g.stackInitialised = 1;
}

void SetLinkTrack(int status, const TrackBlock* block)
{
    // The track is stored before anything is posted, so whoever takes the
    // playing state reads the track that came with it.
    TrackBlock copy;
    {
        std::lock_guard<std::mutex> l(g_data);
        g_track = block ? *block : TrackBlock {};
        copy = g_track;
    }
    // A null block clears the track and changes no playing state. Status 0 means playing, 1
    // stopped, and any other status leaves the flag as it was.
    if (block) {
        if (status == 0)
            g.playing = 1;
        else if (status == 1)
            g.playing = 0;
        PostInternal(WM_STKOUTMSG_MUSICINFO, 32, g.playing);
    }
    // The track block is posted with wParam 31 only when the music service is on; the playing
    // state above is posted regardless.
    if (g.service[2])
        postCopies(WM_STKOUTMSG_MUSICINFO, 31, &copy);
}

void ResetManagerForTests()
{
    // Workers are waited for, up to 60 seconds, before anything is reset, so none writes after the
    // reset; after that every flag and record goes back to its starting value under g_data.
    ResetBleForTests();
    ClosePhoneLinkPort();
    WaitForWorkers(60000);
    emptyNotifications();
    std::lock_guard<std::mutex> l(g_data);
    g.mode = kModeNone;
    g.callState = -1;
    g.serialLink = g.handsFree = g.audio = g.messages = 0;
    g.bluetoothOn = 1;
    g.stackInitialised = g.started = g.phoneLinked = 0;
    g.reconnectAllowed = 1;
    g.playing = g.phonebookDelivering = g.smsNotifyAttempts = 0;
    g.phoneState = 0;
    g.waitingCall = g.twoCallsHeld = g.heldCall = g.outgoing = 0;
    g.previousCallEnded = 1;
    g.callMinimised = 0;
    g.lastEventPosted = 0;
    g.autoConnectBusy = 0;
    g.announced = 0;
    for (auto& f : g.service)
        f = 1;
    for (auto& f : g.settings)
        f = 0;
    std::fill(std::begin(g_connectedName), std::end(g_connectedName), u'\0');
    g_current = g_waiting = CallRecord {};
    g_track = TrackBlock {};
    g_nowPlaying.clear();
    g_phonebook.clear();
    g_phonebookCached = false;
}

} // namespace kivo::bt
