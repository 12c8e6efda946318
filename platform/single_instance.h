// One copy of a program per device root: the first start holds, for its
// whole life, a lock on a file in the run folder and a socket name private
// to the device root. A later start knows another copy runs when it finds
// the lock held, or a copy of this account answering at the name; the name
// alone decides only where no lock file can be made (a full disk), and a
// name held by anything else (another account's process, say) never keeps
// a program from starting; nor does the lock file, open to this account
// alone. Starts at the same instant cannot both win, as two searches for a
// window could.
#pragma once

#include "platform/wm.h"

#include <string>

namespace ce {

class SingleInstance {
public:
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the only instance (it then holds the lock
    // until it ends).
    bool acquire();

private:
    std::string m_name;
    std::string m_file;
    int m_socket = -1;
    int m_fd = -1;
};

// For a later start: the running copy's window, found by class or title
// (either may be null), waited for up to waitMs since that copy may still be
// starting; null when none came.
HWND waitForWindow(const char* className, const char* title, int waitMs);

} // namespace ce
