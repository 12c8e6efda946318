// Starts tests/platform/platform_peer as a second process of the same device root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kivo::test {

struct Peer {
    int pid = -1;
    int out = -1; // the peer's stdout
    ~Peer();
    // Reads one line of the peer's output (without the newline); what came so
    // far at EOF or after a minute of silence. The bound only keeps a peer
    // that hangs from hanging the test: a slow machine never reaches it.
    std::string readLine();
    int wait(); // exit code
    void kill();
};

Peer startPeer(const std::vector<std::string>& args);
// Runs the peer to its end and returns its exit code.
int runPeer(const std::vector<std::string>& args);

// Runs body in a process forked from this one, as the account uid (its
// group the same, and no others) unless uid is 0: its pid.
pid_t startForked(const std::function<int()>& body, uid_t uid = 0);
// The forked process's exit code (77: it could not take the account); -1
// when it had not ended within boundMs (it is then killed), -2 when it
// ended otherwise.
int waitWithin(pid_t pid, int boundMs);

// The peer run as another account (uid 65534), ready once its first line is
// readyLine; not ready when no other account can be taken here (exit code
// 77: SKIP_WITHOUT_ANOTHER_ACCOUNT skips) or the command failed.
class OtherAccount {
public:
    OtherAccount(const std::vector<std::string>& args, const std::string& readyLine);
    bool ready() const { return m_ready; }
    int exitCode() { return m_peer.wait(); }
    Peer& peer() { return m_peer; }

private:
    Peer m_peer;
    bool m_ready = false;
};

#define SKIP_WITHOUT_ANOTHER_ACCOUNT(other)                                                                            \
    if (!(other).ready()) {                                                                                            \
        int code = (other).exitCode();                                                                                 \
        if (code == 77)                                                                                                \
            GTEST_SKIP() << "needs root to act as another account";                                                    \
        FAIL() << "the other account's process did not start (" << code << ")";                                       \
    }

} // namespace kivo::test
