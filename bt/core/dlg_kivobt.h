// The manager's hidden message window, titled "KivoBT": clients find it by
// that title, register through it and post their requests to it; it makes
// the controller window PhoneConnection once and starts the power monitor.
#pragma once

#include "platform/dialogs/dialog.h"

#include <deque>
#include <string>

namespace kivo::bt {

class PhoneConnection;

constexpr const char* kManagerTitle = "KivoBT";
constexpr const char* kRegistryKeyName = "Quorin BlueTooth Application";
// Sent by other programs: every manager screen is to close.
constexpr ce::UINT kMsgUserWake1 = ce::WM_USER + 34;
constexpr ce::UINT kMsgUserWake2 = ce::WM_USER + 35;
constexpr ce::UINT kMsgCloseScreens = 9001;

// The controller window, made once by the first CDlgKivoBT; null before.
PhoneConnection* ThePhoneConnection();
// Destroys it at the end of the program.
void DestroyPhoneConnection();

class CDlgKivoBT : public ce::dlg::Dialog {
public:
    CDlgKivoBT();
    ~CDlgKivoBT() override;

    ce::LRESULT OnCopyData(const ce::COPYDATASTRUCT* cds);
    ce::LRESULT OnUserWake();

protected:
    bool onInitDialog() override;

private:
    // Posts a client request on to PhoneConnection (nothing without it).
    ce::LRESULT ForwardRequest(ce::UINT message, ce::WPARAM wParam, ce::LPARAM lParam);
    // Registers or unregisters each waiting client by title as soon as its
    // window can be looked up, a client's own requests in the order it made
    // them; false while some still wait (they are tried again on a timer,
    // and one that cannot be looked up for about 10 s is dropped).
    bool SettleRegistrations();

    struct PendingRegistration {
        std::string title;
        bool registering = true;
        int retries = 0; // timer rounds it has waited through
    };
    std::deque<PendingRegistration> m_pendingRegistrations;
};

// The program's start-up: a second copy raises the first copy's phone
// window and ends with 0 (a start that could not tell whether a copy runs
// ends with 1, saying why on standard error); the first runs the message
// window until it closes. The exit code.
int RunKivoBT();
const char* RegistryKeyName();

} // namespace kivo::bt
