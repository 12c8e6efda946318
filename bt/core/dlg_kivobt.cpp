#include "bt/core/dlg_kivobt.h"

#include "bt/core/bt_copydata.h"
#include "bt/core/bt_ipc.h"
#include "bt/core/bt_manager.h"
#include "bt/core/bt_messages.h"
#include "bt/core/phone_rows.h"
#include "bt/core/power_monitor.h"
#include "bt/ui/phone_connection.h"

#include "platform/debug.h"
#include "platform/dialogs/services.h"
#include "platform/single_instance.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>

namespace kivo::bt {

namespace {

std::atomic<PhoneConnection*> g_phone { nullptr };
const char* g_registryKey = nullptr;
// How long a second start waits for the first one's window.
constexpr int kFirstCopyWaitMs = 20000;
// Registrations whose client could not be looked up are tried again this
// often, for at most kRegistrationRetries rounds (about 10 s); at most this
// many wait.
constexpr int kRegistrationTimer = 1;
constexpr int kRegistrationRetryMs = 200;
constexpr int kRegistrationRetries = 10000 / kRegistrationRetryMs;
constexpr size_t kMaxPendingRegistrations = 64;

const char* requestName(bool registering)
{
    return registering ? "registration" : "unregistration";
}

} // namespace

PhoneConnection* ThePhoneConnection()
{
    return g_phone;
}

void DestroyPhoneConnection()
{
    PhoneConnection* phone = g_phone.exchange(nullptr);
    if (!phone)
        return;
    phone->destroyWindow();
    delete phone;
}

CDlgKivoBT::CDlgKivoBT()
    : Dialog(288, kManagerTitle)
{
    onMessage(ce::WM_COPYDATA,
        [this](ce::WPARAM, ce::LPARAM l) { return OnCopyData(reinterpret_cast<const ce::COPYDATASTRUCT*>(l)); });
    onMessage(kMsgUserWake1, [this](ce::WPARAM, ce::LPARAM) { return OnUserWake(); });
    onMessage(kMsgUserWake2, [this](ce::WPARAM, ce::LPARAM) { return OnUserWake(); });
    for (ce::UINT id : { WM_BTIN_QUERY_PHONE_STATE, WM_BTIN_PHONEWND_SHOW, WM_BTIN_NOTIWND_SHOW,
             WM_BTIN_MUSICWND_SHOW, WM_BTIN_VOICEINSTR_DATA, WM_BTIN_VOICEINSTR_AUDIODATA, WM_BTIN_SEND_EMERGENCYMSG,
             WM_BTIN_PHONEBOOK_LIST, WM_BTIN_RESTORE_FACTORYRESET, WM_BTIN_LANGUGE_SETTING, WM_BTIN_BLE_SCAN,
             WM_BTIN_BLE_SCAN_CANCEL, WM_BTIN_BLE_CONNECT, WM_BTIN_BLE_DISCONNECT, WM_BTIN_BT_VERSION })
        onMessage(id, [this, id](ce::WPARAM w, ce::LPARAM l) { return ForwardRequest(id, w, l); });
}

CDlgKivoBT::~CDlgKivoBT()
{
    ce::dlg::killTimer(this, kRegistrationTimer);
    StopPowerMonitor();
}

bool CDlgKivoBT::onInitDialog()
{
    moveWindow(0, 0, 0, 0);
    showWindow(ce::SW_HIDE);
    if (!g_phone) {
        auto* phone = new PhoneConnection;
        if (phone->create()) {
            phone->showWindow(ce::SW_HIDE);
            g_phone = phone;
        } else {
            ce::debugOutput("***[BTManager] the phone window cannot be made\r\n");
            delete phone;
        }
    }
    StartPowerMonitor();
    return true;
}

ce::LRESULT CDlgKivoBT::OnCopyData(const ce::COPYDATASTRUCT* cds)
{
    if (!cds)
        return 0;
    if (cds->dwData == WM_BTIN_REGISTER || cds->dwData == WM_BTIN_UNREGISTER) {
        const auto title = CopyDataText(cds, 256);
        if (!title) {
            ce::debugPrintf("***[BTManager] registration refused: %u bytes\r\n", unsigned(cds->cbData));
        } else {
            const std::string name = Utf8(*title);
            ce::debugOutput("window name is " + name + "\r\n");
            const bool registering = cds->dwData == WM_BTIN_REGISTER;
            if (!name.empty() && m_pendingRegistrations.size() >= kMaxPendingRegistrations) {
                // The request has no answer to carry the refusal: the log
                // is all there is.
                ce::debugPrintf("***[BTManager] %s of %s refused: too many wait for a lookup\r\n",
                    requestName(registering), name.c_str());
            } else if (!name.empty()) {
                m_pendingRegistrations.push_back({ name, registering });
                if (!SettleRegistrations() && !ce::dlg::timerActive(this, kRegistrationTimer)) {
                    ce::debugOutput("***[BTManager] a client's window cannot be looked up now; tried again\r\n");
                    ce::dlg::setTimer(this, kRegistrationTimer, kRegistrationRetryMs, [this] {
                        for (PendingRegistration& p : m_pendingRegistrations)
                            ++p.retries;
                        if (SettleRegistrations())
                            ce::dlg::killTimer(this, kRegistrationTimer);
                    });
                }
            }
        }
    }
    PhoneConnection* phone = g_phone;
    if (!phone || !phone->hwnd())
        return 0;
    return ce::sendMessage(phone->hwnd(), ce::WM_COPYDATA, 0, reinterpret_cast<ce::LPARAM>(cds));
}

bool CDlgKivoBT::SettleRegistrations()
{
    auto& pending = m_pendingRegistrations;
    for (auto it = pending.begin(); it != pending.end();) {
        // A client's register and unregister take effect in the order it
        // sent them: one behind a waiting request of the same title waits
        // too. Others do not wait for it.
        const std::string& title = it->title;
        if (std::any_of(pending.begin(), it,
                [&](const PendingRegistration& p) { return ce::detail::equalsNoCase(p.title, title); })) {
            ++it;
            continue;
        }
        ce::HWND client = ce::findWindow(nullptr, title.c_str());
        const ce::DWORD error = client ? ce::ERROR_SUCCESS : ce::getLastError();
        // A lookup that could not look (no descriptor free, say) is not "no
        // such client": dropping it at once would leave the client without
        // the notifications it asked for, or with those it turned down. It
        // is given a bound all the same.
        if (!client && error != ce::ERROR_FILE_NOT_FOUND) {
            if (it->retries < kRegistrationRetries) {
                ++it;
                continue;
            }
            ce::debugPrintf(
                "***[BTManager] %s of %s dropped: its window could not be looked up for %d s (error %u)\r\n",
                requestName(it->registering), title.c_str(), kRegistrationRetries * kRegistrationRetryMs / 1000,
                unsigned(error));
        } else if (client && it->registering) {
            RegisterClientWindow(client);
        } else if (client) {
            UnregisterClientWindow(client);
        }
        // An unregister that cannot find its window may come from a client
        // that has ended since: its handle, and any other that is gone,
        // gives its place back.
        if (!client && !it->registering)
            DropGoneClientWindows();
        it = pending.erase(it);
    }
    return pending.empty();
}

ce::LRESULT CDlgKivoBT::OnUserWake()
{
    if (ce::HWND front = ce::getForegroundWindow()) {
        SleepScaled(200);
        ce::postMessage(front, kMsgCloseScreens, 0, 0);
    }
    return 1;
}

ce::LRESULT CDlgKivoBT::ForwardRequest(ce::UINT message, ce::WPARAM wParam, ce::LPARAM lParam)
{
    PhoneConnection* phone = g_phone;
    if (!phone || !phone->hwnd())
        return 0;
    if (message == WM_BTIN_LANGUGE_SETTING)
        return ce::sendMessage(phone->hwnd(), message, wParam, lParam);
    if (message == WM_BTIN_BT_VERSION)
        return ce::postMessage(phone->hwnd(), WM_BTIN_BT_VERSION, reinterpret_cast<ce::WPARAM>(VersionText()),
            kVersionTextBytes);
    return ce::postMessage(phone->hwnd(), message, wParam, lParam);
}

const char* RegistryKeyName()
{
    return g_registryKey;
}

int RunKivoBT()
{
    // The lock decides which start runs: two at the same instant could both
    // find no window. The later one waits for the first one's window (it
    // may still be starting) to bring its phone window to the front; so
    // does one that could not tell whether a copy runs, which then ends
    // with an error all the same.
    ce::SingleInstance single(kManagerTitle);
    if (!single.acquire()) {
        if (ce::HWND running = ce::waitForWindow(nullptr, kManagerTitle, kFirstCopyWaitMs))
            ce::postMessage(running, WM_BTIN_PHONEWND_SHOW, 0, 0);
        return single.refusedExitCode();
    }
    g_registryKey = kRegistryKeyName;
    {
        CDlgKivoBT dialog;
        dialog.doModal();
    }
    DestroyPhoneConnection();
    return 0;
}

} // namespace kivo::bt
