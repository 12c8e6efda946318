/*
 * Keeps this process short of file descriptors for one object's lifetime: the constructor lowers
 * the soft RLIMIT_NOFILE near the highest open descriptor, opens /dev/null until EMFILE, then
 * closes the lowest `spare` of them. release, also run by the destructor, closes the rest,
 * restores the limit and joins the churn thread. registryUnreadSoFar hides the registry file while
 * the registry is queried, then puts it back.
 */
#include "tests/support/starved.h"

#include "platform/paths.h"
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kivo::test {

const char* starveName(Starve how)
{
    switch (how) {
    case Starve::No:
        return "NotStarved";
    case Starve::OneFree:
        return "OneFree";
    case Starve::NoneFree:
        return "NoneFree";
    }
    return "?";
}

int starveSpare(Starve how)
{
    // No gives -1, so the constructor returns before taking anything; OneFree gives 1 and NoneFree
    // gives 0.
    return how == Starve::No ? -1 : how == Starve::OneFree ? 1 : 0;
}

namespace {

// The highest descriptor open now; -1 when it cannot be told.
int highestOpen()
{
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return -1;
    // Starting at 2 counts the standard streams even if unlisted; "." and ".." fail the parse (end
    // stays at d_name) and are skipped.
    int highest = 2;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && fd > highest)
            highest = int(fd);
    }
    ::closedir(d);
    return highest;
}

} // namespace

DescriptorStarve::DescriptorStarve(int spare, bool churn)
{
    if (spare < 0)
        return;
    if (churn) {
        // The thread is started before the limit drops and spins until m_takenAll or m_stop, so it
        // holds nothing while the taking runs.
        m_taker = std::thread([this] {
            while (!m_takenAll.load() && !m_stop.load())
                sched_yield();
            while (!m_stop.load()) {
                const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                sched_yield();
                if (fd >= 0)
                    ::close(fd);
                sched_yield();
            }
        });
    }
    ::getrlimit(RLIMIT_NOFILE, &m_old);
    // A low limit keeps the filling short: every descriptor up to it is
    // taken one by one. What other threads open meanwhile only fills it
    // sooner.
    const int highest = highestOpen();
    if (highest < 0) {
        m_ok = false;
        m_why = "cannot list the open descriptors";
        return;
    }
    rlimit low = m_old;
    // For example, a highest open descriptor of 9 gives a soft limit of 74, so about 64 opens fill
    // it; the limit is only ever lowered, never raised.
    low.rlim_cur = rlim_t(highest) + 1 + 64;
    if (low.rlim_cur < m_old.rlim_cur) {
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
            m_ok = false;
            m_why = std::string("setrlimit: ") + std::strerror(errno);
            return;
        }
        m_lowered = true;
    }
    // EMFILE ends the loop as success; any other error marks failure but keeps what was taken so
    // release still closes it.
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != EMFILE) {
                m_ok = false;
                m_why = std::string("filling: ") + std::strerror(errno);
            }
            break;
        }
        m_taken.push_back(fd);
    }
    // The spare ones are the lowest, as a freed descriptor is the next one
    // handed out.
    for (int i = 0; i < spare && m_ok; ++i) {
        if (m_taken.empty()) {
            m_ok = false;
            m_why = "fewer descriptors than the spare ones";
            break;
        }
        // The kernel hands out the lowest free number next, so closing the lowest ones leaves
        // exactly the spare slots a later open gets.
        int lowest = 0;
        for (size_t j = 1; j < m_taken.size(); ++j)
            if (m_taken[j] < m_taken[size_t(lowest)])
                lowest = int(j);
        ::close(m_taken[size_t(lowest)]);
        m_taken.erase(m_taken.begin() + lowest);
    }
    // Not reached on the early returns; the churn thread then opens nothing and only m_stop in
    // release ends it.
    m_takenAll = true;
}

DescriptorStarve::~DescriptorStarve()
{
    release();
}

void DescriptorStarve::release()
{
    for (int fd : m_taken)
        ::close(fd);
    m_taken.clear();
    // The limit is restored before the join, so the ending thread has descriptors to spare.
    if (m_lowered) {
        ::setrlimit(RLIMIT_NOFILE, &m_old);
        m_lowered = false;
    }
    // Ended with descriptors back: the checker of the test tree may need
    // some as the thread ends.
    if (m_taker.joinable()) {
        m_stop = true;
        m_taker.join();
    }
}

bool registryUnreadSoFar(std::string* why)
{
    const std::string registry = ce::deviceRoot() + "/registry.txt";
    std::string text;
    {
        std::ifstream in(registry, std::ios::binary);
        if (!in) {
            *why = "no registry file";
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With the file gone, the key lookups below find nothing, which proves the registry held none
    // of it.
    if (std::remove(registry.c_str()) != 0) {
        *why = "the registry file cannot be removed";
        return false;
    }
    if (ce::reg::keyExists(ce::reg::Root::LocalMachine, "Software")
        || ce::reg::keyExists(ce::reg::Root::CurrentUser, "Software")) {
        *why = "the registry still holds keys with its file gone";
        return false;
    }
    // Writing a side file and renaming it over the path makes the registry file reappear whole in
    // one step.
    const std::string fresh = registry + ".new";
    std::ofstream(fresh, std::ios::binary) << text;
    if (std::rename(fresh.c_str(), registry.c_str()) != 0) {
        *why = "the registry file cannot be put back";
        return false;
    }
    return true;
}

} // namespace kivo::test
