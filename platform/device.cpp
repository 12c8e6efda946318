#include "platform/device.h"

#include "platform/debug.h"
#include "platform/endpoint.h"
#include "platform/handles.h"
#include "platform/loader.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace ce {

namespace {

// ---- wire format between a device's client and its server --------------
// Every frame: type (1), id (4), a (4), b (4), length (4), then length bytes.
enum FrameType : uint8_t { Open = 1, OpenReply, Read, ReadReply, Write, WriteReply, Ioctl, IoctlReply };
constexpr uint32_t kMaxFrame = 1u << 20;

struct Frame {
    uint8_t type = 0;
    uint32_t id = 0, a = 0, b = 0;
    std::vector<uint8_t> data;
};

void put32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}
uint32_t get32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr size_t kFrameHeaderBytes = 17;

void packHeader(const Frame& f, uint8_t (&h)[kFrameHeaderBytes])
{
    h[0] = f.type;
    put32(h + 1, f.id);
    put32(h + 5, f.a);
    put32(h + 9, f.b);
    put32(h + 13, uint32_t(f.data.size()));
}

bool sendFrame(int fd, std::mutex& m, const Frame& f)
{
    uint8_t h[kFrameHeaderBytes];
    packHeader(f, h);
    std::lock_guard<std::mutex> lock(m);
    return detail::sendAll(fd, h, sizeof h) && (f.data.empty() || detail::sendAll(fd, f.data.data(), f.data.size()));
}

// False on a closed peer or a malformed frame (which ends the connection).
bool recvFrame(int fd, Frame& f)
{
    uint8_t h[17];
    if (!detail::recvAll(fd, h, sizeof h))
        return false;
    f.type = h[0];
    f.id = get32(h + 1);
    f.a = get32(h + 5);
    f.b = get32(h + 9);
    uint32_t len = get32(h + 13);
    if (f.type < Open || f.type > IoctlReply || len > kMaxFrame) {
        debugPrintf("device: malformed frame (type %u, length %u) dropped with its connection", h[0], len);
        return false;
    }
    f.data.resize(len);
    return len == 0 || detail::recvAll(fd, f.data.data(), len);
}

std::string upperName(std::string name)
{
    while (!name.empty() && name.back() == ':')
        name.pop_back();
    return detail::asciiUpper(name);
}

std::string socketPath(const std::string& name)
{
    return deviceRoot() + "/dev/" + upperName(name);
}

std::mutex g_registryMutex;
std::map<std::string, std::shared_ptr<DeviceDriver>> g_drivers;

std::shared_ptr<DeviceDriver> registeredDriver(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_drivers.find(key);
    return it == g_drivers.end() ? nullptr : it->second;
}

// Driver libraries loaded so far, by lower-case name: each is loaded once
// and stays loaded, as drivers do.
std::mutex g_driverLibsMutex;
std::map<std::string, HMODULE> g_driverLibs;

// As the device's boot loads its built-in stream drivers: a key under
// HKEY_LOCAL_MACHINE\Drivers\BuiltIn with "Prefix" ("HSC"), "Index" (2) and
// "Dll" names the library that serves "HSC2:". Loading it lets the library
// register the device (when it loads, and each time its export
// "KivoRegisterDriver" is called: the device is looked for again after it
// was unregistered).
bool loadBuiltInDriver(const std::string& key)
{
    size_t digits = key.find_first_of("0123456789");
    if (digits == 0 || digits == std::string::npos)
        return false;
    std::string prefix = key.substr(0, digits);
    uint32_t index = uint32_t(std::strtoul(key.c_str() + digits, nullptr, 10));
    const std::string builtIn = "Drivers\\BuiltIn";
    for (const auto& sub : reg::subKeys(reg::Root::LocalMachine, builtIn)) {
        std::string entry = builtIn + "\\" + sub;
        auto p = reg::getString(reg::Root::LocalMachine, entry, "Prefix");
        auto i = reg::getDword(reg::Root::LocalMachine, entry, "Index");
        auto dll = reg::getString(reg::Root::LocalMachine, entry, "Dll");
        if (!p || !i || !dll || upperName(*p) != prefix || *i != index)
            continue;
        std::lock_guard<std::mutex> lock(g_driverLibsMutex);
        HMODULE& module = g_driverLibs[detail::asciiLower(*dll)];
        if (!module)
            module = loadLibrary(*dll);
        if (!module) {
            debugPrintf("device %s: driver library %s not found", key.c_str(), dll->c_str());
            return false;
        }
        if (auto reg = reinterpret_cast<void (*)()>(getProcAddress(module, "KivoRegisterDriver")))
            reg();
        return true;
    }
    return false;
}

// ---- client side of a device served by another process -----------------

// A server that took the connection but does not answer (stopped, or too
// short of descriptors to accept it) must not hold its caller until it
// dies. An open, a write and a control are answered within this or fail
// with ERROR_TIMEOUT: a live server answers them as soon as its driver has
// done them, a moment's work, so 5 s is far beyond what a busy machine adds,
// yet soon enough for a caller to hear of a stuck server.
constexpr DWORD kAnswerBoundMs = 5000;
// A read with a time-out is answered once that passes at the latest; this
// is the room for the answer's way back. A read without one waits, as it
// would for a device that never gets data.
constexpr DWORD kReadMarginMs = 2000;

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

Clock::time_point deadlineIn(uint64_t ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

// The deadline of a call of an open started at startMs (detail::nowMs).
Clock::time_point openDeadline(uint64_t startMs)
{
    return deadlineIn(detail::remaining(kAnswerBoundMs, startMs));
}

// Milliseconds to the deadline as poll takes them: -1 for none.
int pollLeft(Clock::time_point deadline)
{
    if (deadline == kNoDeadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<int64_t>(left, INT_MAX));
}

enum class Sent { Done, Failed, Late };

// Writes exactly size bytes by the deadline: Late once it passed with the
// socket still full (the peer reads nothing), Failed when the peer is gone.
Sent sendBy(int fd, const uint8_t* p, size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Sent::Failed;
        const int left = pollLeft(deadline);
        if (left == 0)
            return Sent::Late;
        pollfd out { fd, POLLOUT, 0 };
        if (::poll(&out, 1, left) < 0 && errno != EINTR)
            return Sent::Failed;
    }
    return Sent::Done;
}

class RemoteSession : public DeviceSession {
public:
    explicit RemoteSession(int fd)
        : m_fd(fd)
    {
        m_receiver = std::thread([this] { receive(); });
    }
    ~RemoteSession() override
    {
        close();
        if (m_receiver.joinable())
            m_receiver.join();
        ::close(m_fd);
    }
    // The open of an open started at startMs.
    bool handshake(DWORD access, uint64_t startMs, DWORD* error)
    {
        Frame reply;
        if (!call(Frame { Open, 0, access, 0, {} }, reply, openDeadline(startMs))) {
            const DWORD why = failure();
            *error = why ? why : ERROR_DEV_NOT_EXIST;
            return false;
        }
        *error = reply.b;
        return reply.a != 0;
    }
    bool read(std::vector<uint8_t>& out, size_t maxBytes, DWORD timeoutMs) override
    {
        Frame reply;
        const Clock::time_point deadline
            = timeoutMs == 0 ? kNoDeadline : deadlineIn(uint64_t(timeoutMs) + kReadMarginMs);
        if (!call(Frame { Read, 0, uint32_t(std::min<size_t>(maxBytes, kMaxFrame)), timeoutMs, {} }, reply, deadline)
            || !reply.a)
            return false;
        out = std::move(reply.data);
        if (out.size() > maxBytes)
            out.resize(maxBytes);
        return true;
    }
    bool write(const uint8_t* data, size_t size) override
    {
        if (size > kMaxFrame)
            return false;
        Frame reply;
        return call(Frame { Write, 0, 0, 0, std::vector<uint8_t>(data, data + size) }, reply,
                   deadlineIn(kAnswerBoundMs))
            && reply.a;
    }
    bool ioControl(
        DWORD code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, size_t outSize, DWORD* error) override
    {
        Frame reply;
        if (in.size() > kMaxFrame
            || !call(Frame { Ioctl, 0, code, uint32_t(std::min<size_t>(outSize, kMaxFrame)), in }, reply,
                deadlineIn(kAnswerBoundMs))) {
            const DWORD why = failure();
            *error = why ? why : ERROR_GEN_FAILURE;
            return false;
        }
        if (!reply.a) {
            *error = reply.b;
            return false;
        }
        out = std::move(reply.data);
        if (out.size() > outSize)
            out.resize(outSize);
        return true;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endLocked(0);
    }
    // ERROR_TIMEOUT once the session ended because the server did not answer
    // a call in time (every later call fails too); 0 otherwise.
    DWORD failure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }

private:
    // Sends the request and waits for its answer until the deadline. False
    // when the session is over, the server went away, or the answer did not
    // come in time. A late answer may still come, and a request may have
    // gone out in part: the session then ends, so that nothing of it is ever
    // taken for a later call's answer.
    bool call(Frame request, Frame& reply, Clock::time_point deadline)
    {
        uint32_t id;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed)
                return false;
            id = ++m_nextId;
            m_pending[id] = nullptr;
        }
        request.id = id;
        const Sent sent = send(request, deadline);
        std::unique_lock<std::mutex> lock(m_mutex);
        bool late = sent == Sent::Late;
        if (sent == Sent::Done) {
            auto answered = [&] { return m_closed || m_pending[id] != nullptr; };
            if (deadline == kNoDeadline)
                m_cv.wait(lock, answered);
            else
                late = !m_cv.wait_until(lock, deadline, answered);
        }
        auto got = std::move(m_pending[id]);
        m_pending.erase(id);
        if (late) {
            endLocked(ERROR_TIMEOUT);
            return false;
        }
        if (!got)
            return false;
        reply = std::move(*got);
        return true;
    }
    // One frame whole, by the deadline; another call's frame may be going
    // out meanwhile, and waiting for it counts against this call's deadline.
    // The turn to send is a flag under m_mutex rather than a timed mutex: its
    // waits keep to the same clock as the answers' and are plain waits.
    Sent send(const Frame& f, Clock::time_point deadline)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto free = [&] { return m_closed || !m_sending; };
            if (deadline == kNoDeadline)
                m_cv.wait(lock, free);
            else if (!m_cv.wait_until(lock, deadline, free))
                return Sent::Late;
            if (m_closed)
                return Sent::Failed;
            m_sending = true;
        }
        uint8_t h[kFrameHeaderBytes];
        packHeader(f, h);
        Sent sent = sendBy(m_fd, h, sizeof h, deadline);
        if (sent == Sent::Done && !f.data.empty())
            sent = sendBy(m_fd, f.data.data(), f.data.size(), deadline);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sending = false;
        m_cv.notify_all();
        return sent;
    }
    void endLocked(DWORD why)
    {
        if (!m_closed) {
            m_closed = true;
            m_failure = why;
            ::shutdown(m_fd, SHUT_RDWR);
        }
        m_cv.notify_all();
    }
    void receive()
    {
        for (;;) {
            auto f = std::make_unique<Frame>();
            if (!recvFrame(m_fd, *f))
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_pending.find(f->id);
            if (it != m_pending.end() && !it->second)
                it->second = std::move(f);
            m_cv.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true; // the server went away: every call fails from now on
        m_cv.notify_all();
    }

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::map<uint32_t, std::unique_ptr<Frame>> m_pending;
    uint32_t m_nextId = 0;
    bool m_closed = false;
    bool m_sending = false; // a call's frame is going out
    DWORD m_failure = 0;
    std::thread m_receiver;
};

class DeviceObject : public detail::KernelObject {
public:
    explicit DeviceObject(std::unique_ptr<DeviceSession> s)
        : session(std::move(s))
    {
    }
    void onClose() override { session->close(); }
    std::unique_ptr<DeviceSession> session;
    RemoteSession* remote = nullptr; // the session, when another process serves the device
    std::atomic<DWORD> readTimeout { 0 };
    // Serial-port state: bytes a port-event wait took from the session and
    // no read has taken yet, the time-outs as set, the event mask.
    std::mutex commMutex;
    std::vector<uint8_t> arrived;
    COMMTIMEOUTS timeouts;
    std::atomic<DWORD> commMask { 0 };
};

// The open device behind h for one call: *count cleared first, null with
// the last error set for a bad handle or a missing buffer.
std::shared_ptr<DeviceObject> device(HANDLE h, bool buffersGiven, DWORD* count)
{
    auto d = detail::lookupAs<DeviceObject>(h);
    if (!d) {
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (count)
        *count = 0;
    if (!buffersGiven) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return d;
}

// The error of a failed read or write: ERROR_TIMEOUT once the server of a
// device served elsewhere stopped answering, else the call's own.
DWORD callError(DeviceObject& d, DWORD otherwise)
{
    const DWORD why = d.remote ? d.remote->failure() : 0;
    return why ? why : otherwise;
}

// Hands a call's result to the caller's buffer, never more than it holds.
BOOL copyOut(const std::vector<uint8_t>& data, void* buffer, DWORD size, DWORD* count)
{
    size_t n = std::min<size_t>(data.size(), size);
    if (n)
        std::memcpy(buffer, data.data(), n);
    if (count)
        *count = DWORD(n);
    return 1;
}

// The error of an open that cannot tell whether the device is served.
DWORD cannotTellError(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return ERROR_OUTOFMEMORY; // as for a handle wanting a descriptor
    case EAGAIN:
    case EINTR:
        return ERROR_TIMEOUT;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Connects to the process serving the device, within the bound of an open
// started at startMs: the connected socket, or -1. With -1, *unknown is 0
// when nobody serves it (no socket there, or one nobody listens at: ENOENT,
// ECONNREFUSED), else the error for "cannot tell" (the look failed, or the
// server's listening queue stayed full for the whole bound).
int connectServer(const std::string& key, uint64_t startMs, DWORD* unknown)
{
    *unknown = 0;
    sockaddr_un addr;
    socklen_t len;
    if (!detail::pathAddress(socketPath(key), &addr, &len))
        return -1; // no socket can have that name
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *unknown = cannotTellError(errno);
        return -1;
    }
    for (;;) {
        // A blocking connect waits while the listening queue is full; the
        // send time-out bounds that wait (EAGAIN once it passes).
        const DWORD left = detail::remaining(kAnswerBoundMs, startMs);
        int why = EAGAIN; // the bound passed with the queue still full
        if (left > 0) {
            const timeval wait { time_t(left / 1000), suseconds_t(left % 1000 * 1000) };
            if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) == 0
                && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
                // The session's sends keep deadlines of their own.
                const timeval none {};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
                return fd;
            }
            why = errno;
        }
        if (why == EINTR)
            continue; // within what is left of the bound
        ::close(fd);
        if (why != ENOENT && why != ECONNREFUSED)
            *unknown = cannotTellError(why);
        return -1;
    }
}

} // namespace

HANDLE openDevice(const std::string& name, DWORD access)
{
    const uint64_t startMs = detail::nowMs();
    std::string key = upperName(name);
    if (key.empty()) {
        setLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<DeviceDriver> driver = registeredDriver(key);
    std::unique_ptr<DeviceSession> session;
    RemoteSession* remoteSession = nullptr;
    DWORD error = ERROR_DEV_NOT_EXIST;
    bool served = false;
    if (!driver) {
        DWORD unknown = 0;
        int fd = connectServer(key, startMs, &unknown);
        if (unknown) {
            // Served or not, it cannot be told: the built-in driver would
            // take the name from a live server for this process's later opens.
            setLastError(unknown);
            return INVALID_HANDLE_VALUE;
        }
        if (fd >= 0) {
            served = true;
            if (!detail::peerIsSameUser(fd)) {
                // Whoever could write the folder could serve the name: the
                // server must be of this account, or nothing is said to it.
                debugPrintf("device %s: served by another account; not opened", key.c_str());
                ::close(fd);
                error = ERROR_ACCESS_DENIED;
            } else {
                auto remote = std::make_unique<RemoteSession>(fd);
                if (remote->handshake(access, startMs, &error)) {
                    remoteSession = remote.get();
                    session = std::move(remote);
                }
            }
        }
        if (!served && loadBuiltInDriver(key))
            driver = registeredDriver(key);
    }
    if (driver)
        session = driver->open(access, &error);
    if (!session) {
        setLastError(error ? error : ERROR_DEV_NOT_EXIST);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_shared<DeviceObject>(std::move(session));
    object->remote = remoteSession;
    HANDLE h = detail::addHandle(object);
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL readDevice(HANDLE h, void* buffer, DWORD size, DWORD* bytesRead)
{
    auto d = device(h, buffer || !size, bytesRead);
    if (!d)
        return 0;
    std::vector<uint8_t> data;
    {
        std::lock_guard<std::mutex> lock(d->commMutex);
        if (!d->arrived.empty()) {
            const size_t n = std::min<size_t>(size, d->arrived.size());
            data.assign(d->arrived.begin(), d->arrived.begin() + long(n));
            d->arrived.erase(d->arrived.begin(), d->arrived.begin() + long(n));
            return copyOut(data, buffer, size, bytesRead);
        }
    }
    if (!d->session->read(data, size, d->readTimeout)) {
        setLastError(d->closed() ? ERROR_INVALID_HANDLE : callError(*d, ERROR_READ_FAULT));
        return 0;
    }
    return copyOut(data, buffer, size, bytesRead);
}

BOOL writeDevice(HANDLE h, const void* buffer, DWORD size, DWORD* bytesWritten)
{
    auto d = device(h, buffer || !size, bytesWritten);
    if (!d)
        return 0;
    if (!d->session->write(static_cast<const uint8_t*>(buffer), size)) {
        setLastError(callError(*d, ERROR_WRITE_FAULT));
        return 0;
    }
    if (bytesWritten)
        *bytesWritten = size;
    return 1;
}

BOOL deviceIoControl(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* bytesReturned)
{
    auto d = device(h, (in || !inSize) && (out || !outSize), bytesReturned);
    if (!d)
        return 0;
    std::vector<uint8_t> input(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + (in ? inSize : 0));
    std::vector<uint8_t> output;
    DWORD error = ERROR_GEN_FAILURE;
    if (!d->session->ioControl(code, input, output, outSize, &error)) {
        setLastError(error ? error : ERROR_GEN_FAILURE);
        return 0;
    }
    return copyOut(output, out, outSize, bytesReturned);
}

BOOL setDeviceTimeouts(HANDLE h, const DeviceTimeouts& timeouts)
{
    auto d = device(h, true, nullptr);
    if (!d)
        return 0;
    d->readTimeout = timeouts.readTimeoutMs;
    return 1;
}

BOOL getCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts)
{
    auto d = device(h, timeouts != nullptr, nullptr);
    if (!d)
        return 0;
    std::lock_guard<std::mutex> lock(d->commMutex);
    *timeouts = d->timeouts;
    return 1;
}

BOOL setCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts)
{
    auto d = device(h, timeouts != nullptr, nullptr);
    if (!d)
        return 0;
    std::lock_guard<std::mutex> lock(d->commMutex);
    d->timeouts = *timeouts;
    const bool returnAtOnce = timeouts->ReadIntervalTimeout == 0xFFFFFFFFu
        && !timeouts->ReadTotalTimeoutMultiplier && !timeouts->ReadTotalTimeoutConstant;
    // The multiplier is taken per byte of a typical read of the port.
    const uint64_t total = uint64_t(timeouts->ReadTotalTimeoutMultiplier) * 1024 + timeouts->ReadTotalTimeoutConstant;
    d->readTimeout = returnAtOnce ? 1 : DWORD(std::min<uint64_t>(total, 0xFFFFFFFEu));
    return 1;
}

BOOL setCommMask(HANDLE h, DWORD mask)
{
    auto d = device(h, true, nullptr);
    if (!d)
        return 0;
    d->commMask = mask;
    return 1;
}

BOOL waitCommEvent(HANDLE h, DWORD* mask)
{
    auto d = device(h, mask != nullptr, nullptr);
    if (!d)
        return 0;
    *mask = 0;
    if (!(d->commMask & EV_RXCHAR)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(d->commMutex);
            if (!d->arrived.empty()) {
                *mask = EV_RXCHAR;
                return 1;
            }
        }
        // Only this wait reads while nothing has arrived; what it gets is
        // kept for the reads that follow.
        std::vector<uint8_t> data;
        if (!d->session->read(data, 4096, 0)) {
            setLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        std::lock_guard<std::mutex> lock(d->commMutex);
        d->arrived.insert(d->arrived.end(), data.begin(), data.end());
    }
}

BOOL purgeComm(HANDLE h, DWORD flags)
{
    auto d = device(h, true, nullptr);
    if (!d)
        return 0;
    if (flags & PURGE_RXCLEAR) {
        {
            std::lock_guard<std::mutex> lock(d->commMutex);
            d->arrived.clear();
        }
        // Whatever the session already holds goes too; a bounded number of
        // short reads, so a peer that keeps sending cannot hold the call.
        for (int i = 0; i < 16; ++i) {
            std::vector<uint8_t> data;
            if (!d->session->read(data, 4096, 1) || data.empty())
                break;
        }
        // A short read the server did not answer in time (it was stopped,
        // or serving another thread's port-event wait first) ended the
        // session: the handle is of no more use, as every later call says.
        if (const DWORD why = callError(*d, 0)) {
            setLastError(why);
            return 0;
        }
    }
    return 1;
}

void registerDevice(const std::string& name, std::shared_ptr<DeviceDriver> driver)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_drivers[upperName(name)] = std::move(driver);
}

void unregisterDevice(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_drivers.erase(upperName(name));
}

// ---- server side --------------------------------------------------------

struct DeviceServer::Impl {
    std::string path;
    std::shared_ptr<DeviceDriver> driver;
    int listenFd = -1;
    int wakeFd = -1;
    std::thread acceptor;
    std::mutex mutex;
    struct Connection {
        int fd;
        std::thread thread;
        std::atomic<bool> done { false };
    };
    std::vector<std::unique_ptr<Connection>> connections;

    void acceptLoop()
    {
        for (;;) {
            pollfd p[2] = { { listenFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (p[1].revents)
                return;
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Out of descriptors, say: the pending connection stays and
                // poll reports it again at once, so pause instead of spinning.
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                    ::poll(&p[1], 1, 50);
                continue;
            }
            if (!detail::peerIsSameUser(fd)) {
                debugPrintf("device %s: connection from another user refused", path.c_str());
                ::close(fd);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex);
            reapLocked();
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            Connection* raw = c.get();
            c->thread = std::thread([this, raw] {
                serve(raw->fd);
                raw->done = true;
            });
            connections.push_back(std::move(c));
        }
    }

    void reapLocked()
    {
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->done) {
                (*it)->thread.join();
                ::close((*it)->fd);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void serve(int fd)
    {
        std::mutex sendMutex;
        std::unique_ptr<DeviceSession> session;
        // Reads may block, so they run on a thread of their own, one at a time.
        std::mutex readMutex;
        std::condition_variable readCv;
        std::vector<Frame> reads;
        bool stopping = false;
        std::thread reader;

        Frame f;
        while (recvFrame(fd, f)) {
            if (f.type == Open && !session) {
                DWORD error = ERROR_DEV_NOT_EXIST;
                session = driver->open(f.a, &error);
                sendFrame(fd, sendMutex, Frame { OpenReply, f.id, session ? 1u : 0u, session ? 0u : error, {} });
                if (!session)
                    break;
                reader = std::thread([&] {
                    for (;;) {
                        Frame r;
                        {
                            std::unique_lock<std::mutex> lock(readMutex);
                            readCv.wait(lock, [&] { return stopping || !reads.empty(); });
                            if (stopping)
                                return;
                            r = std::move(reads.front());
                            reads.erase(reads.begin());
                        }
                        // Never more than asked, and never more than one frame holds,
                        // whatever the client asks or the driver returns.
                        size_t most = std::min<size_t>(r.a, kMaxFrame);
                        std::vector<uint8_t> data;
                        bool ok = session->read(data, most, r.b);
                        if (data.size() > most)
                            data.resize(most);
                        sendFrame(fd, sendMutex, Frame { ReadReply, r.id, ok ? 1u : 0u, 0, std::move(data) });
                    }
                });
                continue;
            }
            if (!session)
                break; // anything before a successful open is a protocol error
            if (f.type == Read) {
                std::lock_guard<std::mutex> lock(readMutex);
                reads.push_back(std::move(f));
                readCv.notify_one();
            } else if (f.type == Write) {
                bool ok = session->write(f.data.data(), f.data.size());
                sendFrame(
                    fd, sendMutex, Frame { WriteReply, f.id, ok ? 1u : 0u, ok ? 0u : DWORD(ERROR_WRITE_FAULT), {} });
            } else if (f.type == Ioctl) {
                std::vector<uint8_t> out;
                DWORD error = 0;
                bool ok = session->ioControl(f.a, f.data, out, f.b, &error);
                if (out.size() > f.b)
                    out.resize(f.b);
                sendFrame(fd, sendMutex, Frame { IoctlReply, f.id, ok ? 1u : 0u, ok ? 0u : error, std::move(out) });
            } else {
                debugPrintf("device %s: unexpected frame type %u; connection dropped", path.c_str(), f.type);
                break;
            }
        }
        if (session)
            session->close();
        {
            std::lock_guard<std::mutex> lock(readMutex);
            stopping = true;
            readCv.notify_all();
        }
        if (reader.joinable())
            reader.join();
        ::shutdown(fd, SHUT_RDWR);
    }
};

DeviceServer::DeviceServer(const std::string& name, std::shared_ptr<DeviceDriver> driver)
    : d(new Impl)
{
    d->driver = std::move(driver);
    d->path = socketPath(name);
    std::error_code ec;
    std::filesystem::create_directories(deviceRoot() + "/dev", ec);
    sockaddr_un addr;
    socklen_t len;
    if (!detail::pathAddress(d->path, &addr, &len)) {
        debugPrintf("device server %s: path too long for a socket", d->path.c_str());
        return;
    }
    // A name is served once: a live server keeps it, a socket left by a
    // killed one is replaced. Only a refused connection (a socket nobody
    // listens at) or no socket at all says nobody serves it. A probe that
    // fails otherwise (short of descriptors, interrupted, a listening queue
    // full) cannot tell: the socket may be a live server's, so it is left as
    // it is and this server fails.
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        debugPrintf("device server %s: cannot tell whether the name is served (%s); not served here",
            d->path.c_str(), std::strerror(errno));
        return;
    }
    const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    const int why = errno;
    ::close(probe);
    if (live) {
        if (detail::heldByAnotherAccount(reinterpret_cast<sockaddr*>(&addr), len, SOCK_STREAM))
            debugPrintf("device server %s: the name is held by another account", d->path.c_str());
        else
            debugPrintf("device server %s: already served by another server", d->path.c_str());
        return;
    }
    if (why != ECONNREFUSED && why != ENOENT) {
        debugPrintf("device server %s: cannot tell whether the name is served (%s); not served here",
            d->path.c_str(), std::strerror(why));
        return;
    }
    ::unlink(d->path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 16) != 0) {
        debugPrintf("device server %s: cannot listen (%s)", d->path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    d->wakeFd = eventfd(0, EFD_CLOEXEC);
    if (d->wakeFd < 0) {
        debugPrintf("device server %s: no wake-up descriptor (%s)", d->path.c_str(), std::strerror(errno));
        ::unlink(d->path.c_str());
        ::close(fd);
        return;
    }
    d->listenFd = fd;
    d->acceptor = std::thread([this] { d->acceptLoop(); });
}

DeviceServer::~DeviceServer()
{
    if (d->listenFd < 0)
        return;
    detail::signalEventFd(d->wakeFd);
    d->acceptor.join();
    // Unlinked while still listening, so a server started meanwhile under
    // the same name keeps its socket.
    ::unlink(d->path.c_str());
    ::close(d->listenFd);
    std::lock_guard<std::mutex> lock(d->mutex);
    for (auto& c : d->connections)
        ::shutdown(c->fd, SHUT_RDWR);
    for (auto& c : d->connections) {
        c->thread.join();
        ::close(c->fd);
    }
    d->connections.clear();
    ::close(d->wakeFd);
}

bool DeviceServer::ok() const
{
    return d->listenFd >= 0;
}

} // namespace ce
