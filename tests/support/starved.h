// For the scope of one object, this process is short of file descriptors:
// every one it may open is taken but `spare`, as when a program has used up
// its share or another of its threads takes them as they come free. Opens,
// sockets, pipes and connects then fail with EMFILE once the spare ones are
// gone. Everything is handed back when the object goes.
//
// It holds for every thread of the process: keep the scope to the call under
// test, and look at the outcome once it has ended.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

// The rows of a table of cases: the call made with descriptors to spare, with
// exactly one free, or with none.
enum class Starve { No, OneFree, NoneFree };
const char* starveName(Starve how);
// Descriptors left free by each: -1 (no limit lowered) for Starve::No.
int starveSpare(Starve how);

class DescriptorStarve {
public:
    // Takes every descriptor this process may open but `spare` (>= 0); a
    // negative spare takes nothing.
    // With churn, a thread of its own takes a descriptor whenever one is
    // free and gives it back a moment later, as another thread of a program
    // short of them would: a call that closes one and opens another in turn
    // may then find none. It starts before the taking, so that nothing it
    // needs to start is missing, and takes none until the taking is done:
    // one it held then would be free again beside the spare ones.
    explicit DescriptorStarve(int spare, bool churn = false);
    explicit DescriptorStarve(Starve how, bool churn = false)
        : DescriptorStarve(starveSpare(how), churn)
    {
    }
    ~DescriptorStarve();
    DescriptorStarve(const DescriptorStarve&) = delete;
    DescriptorStarve& operator=(const DescriptorStarve&) = delete;

    // Whether the starving took hold: every descriptor but the spare ones
    // taken (always true when nothing was to be taken).
    bool ok() const { return m_ok; }
    // Why not, when !ok().
    const std::string& why() const { return m_why; }

    // Hands the descriptors back now (the destructor does it otherwise).
    void release();

private:
    rlimit m_old {};
    bool m_lowered = false;
    bool m_ok = true;
    std::string m_why;
    std::vector<int> m_taken;
    std::thread m_taker;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_takenAll { false };
};

// Leaves this process's registry as if it had never read its file: the
// registry looks once while there is none (so it holds none of it open),
// then the file is put back as it was, as another process would. The next
// registry call then reads it for the first time, which is what a process
// short of descriptors may fail at. False, with why, when that could not
// be done.
bool registryUnreadSoFar(std::string* why);

} // namespace kivo::test
