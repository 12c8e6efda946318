// A second (or third) process for the window-message tests.
//
//   wm_test_peer serve CLASS TITLE    one top-level window; prints "ready <hwnd>"
//                                      then one line per message it handles
//   wm_test_peer serve-starved SPARE|late CLASS TITLE
//                                      as serve, the window made with only
//                                      SPARE descriptors free (late: none
//                                      once its endpoint is up); prints
//                                      "failed <error>" when it is not made
//   wm_test_peer ids NAME...          prints the registered id of each name
//   wm_test_peer crowd-post HWND POSTS BROADCASTS spare|starved
//                                      a sender past its share of HWND's
//                                      process, short of descriptors (below)
//
// The served window answers a send with wParam + lParam, a WM_COPYDATA with
// cbData + the sum of its bytes; "peer-send-back" (wParam = a window) sends
// "peer-pong" to that window and answers its result + 1; "peer-hang" never
// returns; "peer-hold" returns once the file "release" appears in the device
// root; "peer-quit" ends the program. The window takes "peer-kept" from its
// own process only, and "peer-keep" adds message wParam to those it so keeps.
#include "platform/paths.h"
#include "platform/wm.h"
#include "platform/wm_internal.h"
#include "tests/support/starved.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ce;

namespace {

void line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void line(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// spare: the descriptors left free while the process's first window is
// made (-1: all there are); with late, none are left from the moment its
// endpoint is up until the window is made, so that only publishing it finds
// none.
int serve(const std::string& cls, const std::string& title, int spare = -1, bool late = false)
{
    const UINT sendBack = registerWindowMessage("peer-send-back");
    const UINT pong = registerWindowMessage("peer-pong");
    const UINT hang = registerWindowMessage("peer-hang");
    const UINT hold = registerWindowMessage("peer-hold");
    const UINT quit = registerWindowMessage("peer-quit");
    const UINT keep = registerWindowMessage("peer-keep");
    const UINT kept = registerWindowMessage("peer-kept");
    auto proc = [&](HWND window, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COPYDATA) {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
            if (!cds) {
                line("copy none");
                return 0;
            }
            std::string hex;
            LRESULT sum = cds->cbData;
            auto* p = static_cast<const unsigned char*>(cds->lpData);
            for (DWORD i = 0; i < cds->cbData; ++i) {
                sum += p[i];
                if (i < 64) {
                    char b[3];
                    std::snprintf(b, sizeof b, "%02x", p[i]);
                    hex += b;
                }
            }
            line("copy %lu %u %s", static_cast<unsigned long>(cds->dwData), unsigned(cds->cbData),
                hex.empty() ? "-" : hex.c_str());
            return sum;
        }
        if (m == sendBack) {
            LRESULT r = sendMessage(reinterpret_cast<HWND>(w), pong, 7, 0);
            line("sent-back %ld", long(r));
            return r + 1;
        }
        if (m == hang) {
            line("hanging");
            for (;;)
                ::pause();
        }
        if (m == hold) {
            line("holding");
            while (::access((deviceRoot() + "/release").c_str(), F_OK) != 0)
                ::usleep(5000);
            line("released");
            return 0;
        }
        if (m == quit) {
            postQuitMessage(3);
            return 0;
        }
        if (m == keep)
            return keepMessagesInProcess(window, { UINT(w) });
        line("msg %u %lu %ld", m, static_cast<unsigned long>(w), long(l));
        return LRESULT(w + WPARAM(l));
    };
    HWND self = nullptr;
    if (spare >= 0) {
        // The thread's queue first, as a program that pumps before it makes
        // a window: the undefined-behaviour checker of the test tree needs
        // descriptors the first time it meets a type, and short of them
        // reports a fault that is not there.
        MSG none;
        peekMessage(&none, nullptr, 0, 0, PM_NOREMOVE);
    }
    {
        // The process's first window, made short of descriptors when asked.
        kivo::test::DescriptorStarve starve(late ? -1 : spare);
        std::unique_ptr<kivo::test::DescriptorStarve> lateStarve;
        if (late)
            setWindowCreatedHookForTests([&](HWND) { lateStarve = std::make_unique<kivo::test::DescriptorStarve>(0); });
        self = createWindow(cls, title, proc, true, { kept });
        setWindowCreatedHookForTests({});
    }
    if (!self) {
        line("failed %lu", static_cast<unsigned long>(getLastError()));
        return 2;
    }
    line("ready %llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(self)));
    MSG msg;
    while (getMessage(&msg, nullptr, 0, 0) > 0) {
        translateMessage(&msg);
        dispatchMessage(&msg);
    }
    destroyWindow(self);
    line("bye %lu", static_cast<unsigned long>(msg.wParam));
    return int(msg.wParam);
}

// A sender past its share of connections of the process of window h, short
// of descriptors: "spare" makes this process's first post with only one
// descriptor free, "starved" makes its posts below with none. Prints
// "crowded" once the process has turned this one's share away (or taken it),
// then, once the file "go" is in the device root, makes `broadcasts`
// broadcasts and `posts` posts to h (wParam 0, lParam its number) from a
// thread of their own, and prints "reported " and, for each post, 1 when it
// was reported posted, else 0. Then it holds its connections until killed.
int crowdPost(HWND h, size_t posts, int broadcasts, const std::string& mode)
{
    // The receiver stays stopped until every sender has reported its posts:
    // a post that waits for its answer because the directory cannot be read
    // (no descriptor free) never gets one, and ends handed over whether it
    // waited the product's second or not at all.
    wm::setLateAnswerWaitForTests(0);
    // The undefined-behaviour checker needs two descriptors to look at an
    // object's type the first time it meets it: a send first lets it meet
    // what a post uses (a send measures nothing a post does).
    sendMessage(h, WM_USER + 4, 0, 0);
    if (mode == "spare") {
        // The thread stays, and with it its connection: a connection that
        // ended while the share below is taken would free a place in it.
        std::promise<bool> first;
        std::future<bool> posted = first.get_future();
        std::thread([&first, h] {
            bool ok = false;
            {
                kivo::test::DescriptorStarve starve(kivo::test::Starve::OneFree);
                ok = postMessage(h, WM_USER + 3, 0, 0);
            }
            first.set_value(ok);
            for (;;)
                ::pause();
        }).detach();
        line("first %d", posted.get() ? 1 : 0);
    }
    std::vector<int> crowd;
    for (int i = 0; i < 100; ++i) {
        crowd.push_back(wm::connectToProcess(wm::handlePid(h)));
        if (crowd.back() < 0) {
            line("cannot connect");
            return 1;
        }
    }
    // Connections are taken in order: once the last is answered, all are.
    pollfd last { crowd.back(), POLLIN, 0 };
    if (::poll(&last, 1, 60000) != 1) {
        line("no share per process");
        return 1;
    }
    line("crowded");
    while (::access((deviceRoot() + "/go").c_str(), F_OK) != 0)
        ::usleep(5000);
    std::string reported;
    std::thread([&] {
        for (int b = 0; b < broadcasts; ++b)
            postMessage(HWND_BROADCAST, WM_USER + 2, 0, b);
        std::unique_ptr<kivo::test::DescriptorStarve> starve;
        if (mode == "starved")
            starve = std::make_unique<kivo::test::DescriptorStarve>(kivo::test::Starve::NoneFree);
        for (size_t i = 0; i < posts; ++i)
            reported += postMessage(h, WM_USER + 1, 0, LPARAM(i)) ? '1' : '0';
    }).join();
    line("reported %s", reported.c_str());
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "serve") == 0)
        return serve(argv[2], argv[3]);
    if (argc >= 5 && std::strcmp(argv[1], "serve-starved") == 0)
        return std::strcmp(argv[2], "late") == 0 ? serve(argv[3], argv[4], 0, true)
                                                  : serve(argv[3], argv[4], std::atoi(argv[2]));
    if (argc >= 2 && std::strcmp(argv[1], "ids") == 0) {
        for (int i = 2; i < argc; ++i)
            line("%u", registerWindowMessage(argv[i]));
        return 0;
    }
    if (argc >= 6 && std::strcmp(argv[1], "crowd-post") == 0)
        return crowdPost(reinterpret_cast<HWND>(uintptr_t(std::strtoull(argv[2], nullptr, 16))),
            size_t(std::strtoul(argv[3], nullptr, 10)), std::atoi(argv[4]), argv[5]);
    std::fprintf(
        stderr, "usage: wm_test_peer serve CLASS TITLE | serve-starved SPARE CLASS TITLE | ids NAME... | crowd-post "
                "HWND POSTS BROADCASTS MODE\n");
    return 2;
}
