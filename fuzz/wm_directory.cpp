// The window directory: the files other processes of the device root publish
// in run/wm, one per process ("<pid>-<start time>"), read by every lookup of
// a window by class or title. The input is one such file, filed under the
// name of a live process (this one's parent), so the content is read and
// parsed rather than cleared away as a dead process's. The first byte picks
// whether the file starts with a sound header and process line, so that the
// window lines are reached; the rest is the input as it is.
//
// Checked beyond "no crash": a file is taken whole or not at all, every
// window it yields belongs to the process the file is filed under, and the
// messages a window keeps are message numbers, ascending. The same input,
// read as windows (names and titles of any bytes, kept messages with the
// times they were kept since), is written as the writer writes it and must
// read back the same.
// fuzz-links: kivo_platform

#include "fuzz/support/device_root.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/paths.h"
#include "platform/wm.h"
#include "platform/wm_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

using kivo::fuzz::FuzzInput;

namespace {

// Field 22 of /proc/<pid>/stat: the start time the directory names files by.
std::string startTime(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) { }
    return field;
}

// Windows of process pid made from the input, as the writer may be given.
std::vector<ce::wm::WindowInfo> windowsFrom(FuzzInput& in, uint32_t pid)
{
    std::vector<ce::wm::WindowInfo> windows(in.below(5));
    for (ce::wm::WindowInfo& w : windows) {
        w.hwnd = ce::wm::makeHandle(pid, in.u32() | 1);
        w.topLevel = in.flag();
        w.threadId = in.u32();
        w.className = in.text(in.below(12));
        w.title = in.text(in.below(12));
        unsigned m = in.u16() % 0x100;
        for (uint32_t n = in.below(4); n > 0 && m <= ce::wm::kMaxKeptMessage; --n) {
            const uint64_t since = in.flag() ? 0 : (uint64_t(in.u32()) << 32 | in.u32());
            w.keptInProcess.push_back({ ce::UINT(m), since });
            m += 1 + in.u16();
        }
    }
    return windows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kivo::fuzz::ensureDeviceRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const pid_t owner = ::getppid();
    const std::string start = startTime(owner);
    const std::string dir = ce::runDirectory() + "/wm";
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + std::to_string(owner) + "-" + start;
    std::string content;
    if (in.flag())
        content = "kivo-wm 1\nprocess " + std::to_string(owner) + " " + start + "\n";
    const std::vector<uint8_t> rest = in.rest();
    content.append(rest.begin(), rest.end());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;

    std::vector<ce::wm::WindowInfo> listed;
    ce::wm::otherProcessesWindows(&listed);
    for (const ce::wm::WindowInfo& w : listed) {
        FUZZ_CHECK(ce::wm::handlePid(w.hwnd) == uint32_t(owner));
        for (size_t i = 0; i < w.keptInProcess.size(); ++i)
            FUZZ_CHECK(w.keptInProcess[i].message <= ce::wm::kMaxKeptMessage
                && (i == 0 || w.keptInProcess[i - 1].message < w.keptInProcess[i].message));
    }
    ce::findWindow("Fuzz", nullptr);
    std::remove(path.c_str());

    FuzzInput again(data, size);
    const uint32_t pid = uint32_t(owner);
    const std::vector<ce::wm::WindowInfo> written = windowsFrom(again, pid);
    std::vector<ce::wm::WindowInfo> read;
    std::string why;
    FUZZ_CHECK(ce::wm::parseDirectoryFile(
        ce::wm::formatDirectoryFile(pid, 7, written), pid, 7, &read, &why));
    FUZZ_CHECK(read.size() == written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        FUZZ_CHECK(read[i].hwnd == written[i].hwnd && read[i].topLevel == written[i].topLevel);
        FUZZ_CHECK(read[i].threadId == written[i].threadId);
        FUZZ_CHECK(read[i].className == written[i].className && read[i].title == written[i].title);
        FUZZ_CHECK(read[i].keptInProcess == written[i].keptInProcess);
    }
    return 0;
}
