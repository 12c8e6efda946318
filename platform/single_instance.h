// One copy of a program per device root: the first start holds, for its
// whole life, a lock on a file in the run folder and a socket name private
// to the device root. A later start knows another copy runs when it finds
// the lock held, or a copy of this account answering at the name; the name
// alone decides only where the lock cannot be looked at (no lock file can
// be made on a full disk, a home on a network drive serves no locks, a
// damaged file system), and a name held by anything else (another
// account's process, say) never keeps a program from starting; nor does
// the lock file, open to this account alone. Starts at the same instant
// cannot both win, as two searches for a window could. A start that can
// look at neither (no descriptor free, say) cannot tell whether another
// copy runs, and does not run either. The copy that holds the name answers
// each later start's probe from a thread of its own, so that no number of
// later starts fills the name's queue.
#pragma once

#include "platform/wm.h"

#include <string>
#include <thread>

namespace ce {

class SingleInstance {
public:
    explicit SingleInstance(const std::string& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the only instance (it then holds the lock,
    // or where the lock cannot be looked at the name, until it ends). False
    // when another copy runs (last error ERROR_ALREADY_EXISTS), or when that
    // cannot be told (no descriptor free, say; the last error and
    // cannotTell() say why): either way this process must not run as the
    // only copy.
    bool acquire();

    // After acquire() refused: what could not be looked at, with each
    // errno; empty when another copy runs.
    const std::string& cannotTell() const { return m_cannotTell; }
    // The exit code of a start acquire() refused: 0 when another copy runs
    // (the start hands over to it); otherwise 1, once standard error says
    // what could not be looked at.
    int refusedExitCode() const;

    // Tests only: how long a copy pauses after a probe it could not take
    // (0: as the product does, 200 ms).
    static void setPauseForTests(int ms);
    // Tests only: a step of the lock, the open of its file or the flock,
    // fails with error (0: as the system answers it).
    enum class LockStep { Open, Flock };
    static void setLockFailureForTests(LockStep step, int error);

private:
    bool take();
    void answerProbes();

    std::string m_name;
    std::string m_file;
    int m_socket = -1;
    int m_fd = -1;
    int m_stop = -1; // eventfd: the answering thread ends
    bool m_anotherRuns = false; // the last refusal: another copy runs
    std::string m_cannotTell;
    std::thread m_answering;
};

// For a later start: the running copy's window, found by class or title
// (either may be null), waited for up to waitMs since that copy may still be
// starting; null when none came.
HWND waitForWindow(const char* className, const char* title, int waitMs);

} // namespace ce
