// Registrations live as one small file each in <run>/power, holding the
// events asked for, the queue's largest message and its name. The
// registering process keeps its file locked for as long as it is
// registered; a sender opens each queue by name and writes the record, and
// removes a registration that no process holds (its process is gone). A
// lock holds across PID namespaces, where a pid would name another process
// or none.
#include "platform/power.h"

#include "platform/handles.h"
#include "platform/msgqueue.h"
#include "platform/paths.h"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace ce {

namespace {

std::string powerDirectory()
{
    const std::string dir = runDirectory() + "/power";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

class Registration : public detail::KernelObject {
public:
    Registration(std::string file, int fd)
        : m_file(std::move(file))
        , m_fd(fd)
    {
    }
    ~Registration() override { remove(); }
    void onClose() override { remove(); }

private:
    // The name goes before the lock: a sender never finds it unheld while
    // it is there.
    void remove()
    {
        if (m_fd < 0)
            return;
        std::remove(m_file.c_str());
        ::close(m_fd);
        m_fd = -1;
    }

    std::string m_file;
    int m_fd;
};

// A name no other registration has, whatever process or PID namespace it
// comes from: two processes may share a pid (each in a namespace of its
// own), and copy one serial (forked).
std::string registrationName()
{
    static std::atomic<unsigned> serial { 0 };
    uint64_t random = 0;
    while (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) { }
    char tail[17];
    std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(random));
    return std::to_string(::getpid()) + "-" + std::to_string(++serial) + "-" + tail;
}

bool isTemporary(const std::string& name)
{
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

std::vector<uint8_t> record(DWORD message, DWORD flags, const std::string& stateName, DWORD maxBytes)
{
    std::u16string name(stateName.begin(), stateName.end());
    // The name and its NUL must fit the queue's largest message.
    const size_t room = maxBytes > POWER_BROADCAST_HEADER + 2 ? (maxBytes - POWER_BROADCAST_HEADER) / 2 - 1 : 0;
    if (name.size() > room)
        name.resize(room);
    const DWORD length = maxBytes >= POWER_BROADCAST_HEADER + 2 ? DWORD((name.size() + 1) * 2) : 0;
    std::vector<uint8_t> out(POWER_BROADCAST_HEADER + length, 0);
    std::memcpy(out.data(), &message, 4);
    std::memcpy(out.data() + 4, &flags, 4);
    std::memcpy(out.data() + 8, &length, 4);
    if (length)
        std::memcpy(out.data() + POWER_BROADCAST_HEADER, name.data(), name.size() * 2);
    return out;
}

} // namespace

HANDLE requestPowerNotifications(HANDLE msgQueue, DWORD flags)
{
    std::string name;
    DWORD maxMessage = 0;
    if (!msgQueueReadEnd(msgQueue, &name, &maxMessage) || flags == 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string file = powerDirectory() + "/" + registrationName();
    // Whole or not at all: a registration written empty (on a full device
    // root, say) would look made and never be sent anything. Locked from
    // before it has its name until it is taken back.
    const std::string text = std::to_string(flags) + "\t" + std::to_string(maxMessage) + "\t" + name + "\n";
    int fd = -1;
    if (const int error = replaceFileWhole(file, text.data(), text.size(), &fd)) {
        setLastErrorFromErrno(error);
        return nullptr;
    }
    return detail::addHandle(std::make_shared<Registration>(file, fd));
}

BOOL stopPowerNotifications(HANDLE notification)
{
    if (!detail::lookupAs<Registration>(notification)) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE_;
    }
    return closeHandle(notification);
}

int notifyPower(DWORD message, DWORD flags, const std::string& stateName)
{
    const std::string dir = powerDirectory();
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return 0;
    std::vector<std::string> files;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (!n.empty() && n[0] != '.')
            files.push_back(n);
    }
    ::closedir(d);

    int reached = 0;
    for (const std::string& n : files) {
        // What no process holds is gone with it: a registration left by a
        // process that died without taking it back (sending for it would
        // hand a live reader of the same queue name every event twice), or
        // what a process killed while registering left. Each registration is
        // written once, so no later write of it takes that away.
        const int fd = openIfHeld(dir + "/" + n);
        if (fd < 0)
            continue;
        ::close(fd);
        // A registration still being written is none yet.
        if (isTemporary(n))
            continue;
        std::ifstream in(dir + "/" + n);
        DWORD wanted = 0, maxMessage = 0;
        std::string queue;
        if (!(in >> wanted >> maxMessage) || !std::getline(in >> std::ws, queue) || queue.empty())
            continue;
        if ((wanted & message) == 0)
            continue;
        const std::vector<uint8_t> bytes = record(message, flags, stateName, maxMessage);
        MSGQUEUEOPTIONS options { sizeof(MSGQUEUEOPTIONS), 0, 0, DWORD(bytes.size()), FALSE_ };
        HANDLE q = createMsgQueue(queue.c_str(), &options);
        const bool sent = q && writeMsgQueue(q, bytes.data(), DWORD(bytes.size()), 0, 0);
        if (q)
            closeMsgQueue(q);
        if (sent)
            ++reached;
    }
    return reached;
}

} // namespace ce
