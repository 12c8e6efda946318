// A writer of a whole file (replaceFileWhole, or anything that writes
// through it) in a process of its own, held at its rename: the temporary
// file is made, written and flushed, as at any instant of a write before the
// rename. A seccomp filter hands the rename to the test, which lets it go
// on, or kills the writer there.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace kivo::test {

class HeldWriter {
public:
    // write runs in the writer and returns its exit code. With otherPid, the
    // writer runs in a user and PID namespace of its own under that pid (1,
    // or one that ended in this namespace, say).
    explicit HeldWriter(std::function<int()> write, pid_t otherPid = 0);
    ~HeldWriter();
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    bool held() const { return m_held; }
    // Whether the system lacks what the writer needs (namespaces, seccomp).
    bool cannot();
    // Lets the rename go on; the writer's exit code.
    int resume();
    // Kills the writer at its rename (a writer of this namespace).
    void kill();

private:
    int exitCode();

    pid_t m_pid = -1;
    int m_listener = -1;
    uint64_t m_request = 0;
    bool m_held = false;
    bool m_ended = false;
    int m_status = 0;
};

} // namespace kivo::test
