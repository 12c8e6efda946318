// Windows: creation and end, the lookups by handle, class and title across
// the processes of the device root, bringing to the front and showing.
#include "platform/debug.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/wm_state.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace ce {

namespace wm {

bool isLocal(HWND h)
{
    return handlePid(h) == uint32_t(::getpid());
}

std::shared_ptr<WindowRec> localWindow(HWND h)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    auto it = s.windows.find(handleValue(h));
    return it == s.windows.end() ? nullptr : it->second;
}

WindowInfo infoOf(const WindowRec& w)
{
    WindowInfo info { w.hwnd, w.topLevel, w.threadId, w.className, w.title, {} };
    for (const auto& [message, since] : w.inProcessOnly)
        info.keptInProcess.push_back({ message, since });
    return info;
}

std::vector<WindowInfo> localWindows()
{
    std::vector<WindowInfo> list;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    for (auto& [key, w] : s.windows)
        list.push_back(infoOf(*w));
    return list;
}

void publish()
{
    // Serialised, so the last change of the windows is the one published.
    std::lock_guard<std::mutex> publishLock(state().publishMutex);
    // Unpublished, the windows cannot be found by other processes at all:
    // tried again until it works (once the device root has room again).
    if (!publishWindows(localWindows()))
        republishLater();
}

namespace {

bool validKeeps(const std::vector<UINT>& messages)
{
    return std::all_of(messages.begin(), messages.end(), [](UINT m) { return m <= kMaxKeptMessage; });
}

} // namespace

bool allWindows(std::vector<WindowInfo>* out)
{
    *out = localWindows();
    return otherProcessesWindows(out);
}

int lookupWindow(HWND h, WindowInfo* out)
{
    if (!h || h == HWND_BROADCAST)
        return 0;
    if (isLocal(h)) {
        auto w = localWindow(h);
        if (w) {
            std::lock_guard<std::mutex> lock(state().m);
            *out = infoOf(*w);
        }
        return w != nullptr ? 1 : 0;
    }
    // Only its own process's entry can hold it.
    std::vector<WindowInfo> theirs;
    const bool complete = otherProcessesWindows(&theirs, handlePid(h));
    const int error = errno;
    for (auto& w : theirs) {
        if (w.hwnd == h) {
            *out = w;
            return 1;
        }
    }
    errno = error;
    return complete ? 0 : -1;
}

DWORD lookFailure(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_READ_FAULT;
    }
}

BOOL fail(DWORD error)
{
    setLastError(error);
    return FALSE_;
}

BOOL statusResult(uint32_t status)
{
    if (status == kStatusOk)
        return TRUE_;
    if (status == kStatusCannotTry)
        return FALSE_;
    return fail(status == kStatusRefused ? ERROR_INVALID_PARAMETER
            : status == kStatusBusy          ? ERROR_BUSY
                                             : ERROR_INVALID_WINDOW_HANDLE);
}

namespace {

void atExit()
{
    stopEndpoint();
    unpublishAll();
}

} // namespace

bool takesFromOtherProcesses(const WindowRec& w, UINT message, uint64_t sentAt)
{
    std::lock_guard<std::mutex> lock(state().m);
    auto it = w.inProcessOnly.find(message);
    return it == w.inProcessOnly.end() || it->second > sentAt;
}

} // namespace wm

using namespace wm;

namespace {

std::mutex g_createdHookMutex;
std::function<void(HWND)> g_createdHook;

} // namespace

void setWindowCreatedHookForTests(std::function<void(HWND)> hook)
{
    std::lock_guard<std::mutex> lock(g_createdHookMutex);
    g_createdHook = std::move(hook);
}

HWND createWindow(const std::string& className, const std::string& title, WindowProc proc, bool topLevel,
    const std::vector<UINT>& keptInProcess)
{
    // Every other process reads the keeps from the directory; one it cannot
    // read would hide all of this process's windows from it.
    if (!validKeeps(keptInProcess)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto q = currentQueue(true);
    if (!q)
        return nullptr;
    // A window that other processes could never reach is not made: with no
    // endpoint there is no thread either to publish it again later.
    if (ensureEndpoint() == EndpointState::Failed) {
        const int error = errno;
        setLastError(error == EMFILE || error == ENFILE ? ERROR_TOO_MANY_OPEN_FILES
                : error == ENOMEM || error == ENOBUFS  ? ERROR_NOT_ENOUGH_MEMORY
                                                      : ERROR_GEN_FAILURE);
        return nullptr;
    }
    auto w = std::make_shared<WindowRec>();
    w->className = className;
    w->title = title;
    w->proc = std::move(proc);
    w->topLevel = topLevel;
    w->threadId = q->threadId;
    w->queue = q;
    // Set before the window enters the table: the endpoint looks windows up
    // there, so from then on another process can reach it by its handle.
    for (UINT m : keptInProcess)
        w->inProcessOnly.emplace(m, 0);
    State& s = state();
    bool installHook = false;
    {
        std::lock_guard<std::mutex> lock(s.m);
        uint32_t serial = s.nextSerial++;
        if (serial == 0)
            serial = s.nextSerial++;
        w->hwnd = makeHandle(uint32_t(::getpid()), serial);
        s.windows[handleValue(w->hwnd)] = w;
        installHook = !s.exitHook;
        s.exitHook = true;
    }
    if (installHook)
        std::atexit(atExit);
    {
        std::function<void(HWND)> hook;
        {
            std::lock_guard<std::mutex> lock(g_createdHookMutex);
            hook = g_createdHook;
        }
        if (hook)
            hook(w->hwnd);
    }
    publish();
    return w->hwnd;
}

void withdrawWindows()
{
    atExit();
}

BOOL destroyWindow(HWND window)
{
    auto w = localWindow(window);
    if (!w)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    if (w->threadId != getCurrentThreadId())
        return fail(ERROR_ACCESS_DENIED);
    {
        std::lock_guard<std::mutex> lock(state().m);
        if (w->destroying)
            return TRUE_;
        w->destroying = true;
    }
    deliver(MSG { window, WM_DESTROY, 0, 0, getTickCount() });
    {
        std::lock_guard<std::mutex> lock(state().m);
        state().windows.erase(handleValue(window));
    }
    // What is still queued for the window goes with it; its senders get 0
    // now rather than whenever this thread pumps next.
    std::vector<std::shared_ptr<SentItem>> orphans;
    {
        std::lock_guard<std::mutex> lock(w->queue->m);
        w->closed = true;
        auto& posted = w->queue->posted;
        for (auto it = posted.begin(); it != posted.end();)
            it = it->hwnd == window ? posted.erase(it) : it + 1;
        auto& sent = w->queue->sent;
        for (auto it = sent.begin(); it != sent.end();) {
            if ((*it)->hwnd == window) {
                orphans.push_back(std::move(*it));
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
        w->queue->changed();
    }
    for (auto& item : orphans)
        complete(*item, 0, kStatusNoWindow);
    publish();
    return TRUE_;
}

namespace {

// The window's entry; false with the last error set when it is not there
// (ERROR_INVALID_WINDOW_HANDLE) or could not be looked at (lookFailure).
bool lookupOrFail(HWND window, WindowInfo* info)
{
    const int got = lookupWindow(window, info);
    if (got > 0)
        return true;
    setLastError(got == 0 ? ERROR_INVALID_WINDOW_HANDLE : lookFailure(errno));
    return false;
}

} // namespace

BOOL isWindow(HWND window)
{
    WindowInfo info;
    return lookupOrFail(window, &info) ? TRUE_ : FALSE_;
}

HWND findWindow(const char* className, const char* title)
{
    std::vector<WindowInfo> list;
    const bool complete = allWindows(&list);
    const int error = errno;
    auto matches = [&](const WindowInfo& w) {
        return (!className || detail::equalsNoCase(w.className, className))
            && (!title || detail::equalsNoCase(w.title, title));
    };
    // Top-level windows first, as the device searches; then any other.
    for (const WindowInfo& w : list)
        if (w.topLevel && matches(w))
            return w.hwnd;
    // A top-level match may sit in what could not be read.
    if (!complete) {
        setLastError(lookFailure(error));
        return nullptr;
    }
    for (const WindowInfo& w : list)
        if (!w.topLevel && matches(w))
            return w.hwnd;
    setLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

std::vector<HWND> enumTopLevelWindows()
{
    std::vector<HWND> result;
    std::vector<WindowInfo> list;
    const bool complete = allWindows(&list);
    const int error = errno;
    for (const WindowInfo& w : list)
        if (w.topLevel)
            result.push_back(w.hwnd);
    setLastError(complete ? ERROR_SUCCESS : lookFailure(error));
    return result;
}

std::string getWindowTitle(HWND window)
{
    WindowInfo info;
    return lookupOrFail(window, &info) ? info.title : std::string();
}

std::string getWindowClass(HWND window)
{
    WindowInfo info;
    return lookupOrFail(window, &info) ? info.className : std::string();
}

DWORD getWindowProcessId(HWND window)
{
    return isWindow(window) ? DWORD(handlePid(window)) : 0;
}

BOOL setForegroundWindow(HWND window)
{
    if (window && isLocal(window)) {
        auto w = localWindow(window);
        if (!w)
            return fail(ERROR_INVALID_WINDOW_HANDLE);
        if (w->threadId == getCurrentThreadId()) {
            runInternal(MSG { window, kInternalForeground, 0, 0, getTickCount() });
            wm::noteForeground(window);
            return TRUE_;
        }
    }
    if (!postTo(window, kInternalForeground, 0, 0))
        return FALSE_;
    wm::noteForeground(window);
    return TRUE_;
}

BOOL showWindow(HWND window, int command)
{
    if (window && isLocal(window)) {
        auto w = localWindow(window);
        if (!w)
            return fail(ERROR_INVALID_WINDOW_HANDLE);
        bool wasVisible = markShown(*w, command);
        if (w->threadId == getCurrentThreadId())
            runInternal(MSG { window, kInternalShow, WPARAM(command), 0, getTickCount() });
        else
            postLocal(window, kInternalShow, WPARAM(command), 0);
        return wasVisible ? TRUE_ : FALSE_;
    }
    return postTo(window, kInternalShow, WPARAM(command), 0);
}

BOOL keepMessagesInProcess(HWND window, const std::vector<UINT>& messages)
{
    if (!validKeeps(messages))
        return fail(ERROR_INVALID_PARAMETER);
    auto w = localWindow(window);
    if (!w)
        return fail(ERROR_INVALID_WINDOW_HANDLE);
    State& s = state();
    // Other processes learn of a keep from the directory (see postRemote):
    // it holds from the moment it is published with, and a post made before
    // it is still taken, so that what a sender reports of a post is what the
    // window does with it.
    std::lock_guard<std::mutex> publishLock(s.publishMutex);
    const uint64_t since = detail::nowMs();
    std::vector<UINT> added;
    {
        std::lock_guard<std::mutex> lock(s.m);
        for (UINT m : messages)
            if (w->inProcessOnly.emplace(m, since).second)
                added.push_back(m);
    }
    if (added.empty() || publishWindows(localWindows()))
        return TRUE_;
    // Unpublished, other processes would report posts of these messages as
    // handed over while the window turns them away: the keep is refused
    // whole, and the window goes on as before.
    const DWORD error = errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    {
        std::lock_guard<std::mutex> lock(s.m);
        for (UINT m : added)
            w->inProcessOnly.erase(m);
    }
    republishLater(); // the windows, should the entry lag behind them
    debugPrintf("window messages: could not keep %zu message(s) in process: the window directory cannot be written",
        added.size());
    return fail(error);
}

void setWindowActions(HWND window, std::function<void(int)> show, std::function<void()> activate)
{
    auto w = localWindow(window);
    if (!w) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return;
    }
    std::lock_guard<std::mutex> lock(state().m);
    w->onShow = std::move(show);
    w->onActivate = std::move(activate);
}

} // namespace ce
