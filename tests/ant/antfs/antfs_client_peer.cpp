// An ANT-FS client in a process of its own, on a simulated radio of its own
// that joined the device root's air, for the two-process round trip.
//
// It opens the client's beacon on channel 0 and prints one line per client
// event ("event CODE PARAMETER"). Commands on stdin, one a line:
//   erase-response CODE   answer the host's erase request (one refused is
//                         no fault: a copy the host asked again replaced
//                         it, and the application is told of that one)
//   rf                    print "rf N", the RF of its channel 0
//   files FIRST COUNT SIZE  serve files FIRST.. of SIZE bytes each as well
//                         (antfsClientFileOf), then print "files"
//   mute                  no more event lines (a long run's would fill the
//                         pipe nobody reads), then print "mute"
//   hold MS               the application takes MS to hand over each file
//                         from now on, and prints "asked INDEX" as it begins
//                         to; then print "hold"
//   reopen                once the beacon closed after a disconnect, or
//                         its channel was closed because a radio command
//                         failed (228), open it again, as an application
//                         that syncs again does, until it is open (an open
//                         that fails so is tried again); then print
//                         "reopen"
//   failures              print "failures N": the times a radio command
//                         failed and the client closed its channel (228):
//                         a stall of this program outlasted a command's
//                         bound
//   stalls MIN            print "stalls N": N times this program's radio
//                         sent MIN beacons or more in a row with nothing
//                         new given between them (see stalls below)
//   erase-answers CODE    from now on the application answers every erase
//                         it is asked with CODE itself, as soon as it is
//                         told of it (its event line still comes); then
//                         print "erase-answers"
//   close                 close the beacon, as an application does once
//                         the host it served is gone (nothing to close
//                         where its channel was closed already); then
//                         print "close"
//   quit                  close everything and end (exit code 0)
// Anything that fails prints "error: ..." and ends with exit code 1.
#include "ant/core/ant_library.h"
#include "ant/senvoy.h"
#include "ant/senvoy_antfs.h"

#include "platform/paths.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "tests/ant/antfs/antfs_round_trip.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::mutex g_out;
std::vector<uint8_t> g_directory;
std::vector<uint8_t> g_file5;
std::mutex g_filesLock;
std::map<uint16_t, std::vector<uint8_t>> g_files;
std::atomic<unsigned> g_holdMs { 0 };
std::atomic<bool> g_muted { false };
// Whether the beacon is open: from its event 201 until its end, 229 (closed)
// or 228 (a radio command failed; the channel is closed); and the events
// 201 and 228 told so far.
std::mutex g_beaconLock;
bool g_beaconUp = false;
unsigned g_opened = 0;
unsigned g_failures = 0;
// Erases the application answers itself (erase-answers): the code (-1: none
// answered so) and the requests told and not yet answered.
std::mutex g_erasesLock;
std::condition_variable g_erasesCv;
int g_eraseCode = -1;
unsigned g_erasesTold = 0;
bool g_ending = false;

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << line << std::endl;
}

void onEvent(uint32_t, uint32_t code, uintptr_t parameter, void*)
{
    if (code == 201 || code == 228 || code == 229) {
        std::lock_guard<std::mutex> lock(g_beaconLock);
        g_beaconUp = code == 201;
        g_opened += code == 201;
        g_failures += code == 228;
    }
    if (code == 224) {
        std::lock_guard<std::mutex> lock(g_erasesLock);
        ++g_erasesTold;
        g_erasesCv.notify_all();
    }
    if (g_muted)
        return;
    say("event " + std::to_string(code) + " " + std::to_string(parameter));
}

void files(uint16_t index, uint32_t, uint32_t, const uint8_t** data, uint32_t* length)
{
    if (const unsigned ms = g_holdMs) {
        say("asked " + std::to_string(index));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    const std::vector<uint8_t>* f = index == 0 ? &g_directory : index == 5 ? &g_file5 : nullptr;
    {
        std::lock_guard<std::mutex> lock(g_filesLock);
        auto it = g_files.find(index);
        if (it != g_files.end())
            f = &it->second; // never erased: stays valid after the lock
    }
    *data = f ? f->data() : nullptr;
    *length = f ? uint32_t(f->size()) : 0;
}

// Polls ready for up to 20 s; whether it became true.
template <typename Ready> bool within20s(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The times the radio sent min beacons or more in a row on one beacon given:
// the client engine hands its radio a beacon of its state at every beacon
// sent (EVENT_TX), so a row of beacons sent with none given between shows
// this program stalled (its radio's clock makes up for the time it stood
// still at once, or ran while the engine's thread waited for a core). The
// beacons of such a row show the client as it was before the stall: idle,
// though its radio may have taken a request meanwhile. Read from the
// radio's frame log.
unsigned stalls(const std::vector<kivo::sim::AntFrameRecord>& log, unsigned min)
{
    using Direction = kivo::sim::AntFrameRecord::Direction;
    unsigned inRow = 0, rows = 0;
    for (const auto& r : log) {
        const std::vector<uint8_t>& f = r.bytes; // 0xA4, length, id, channel, ...
        if (f.size() < 6 || (f[3] & 0x1F) != 0)
            continue;
        if (r.direction == Direction::Sent && f[2] == 0x4E) {
            inRow = 0;
        } else if (r.direction == Direction::Received && f[2] == 0x40 && f[4] == 0x01 && f[5] == 0x03) {
            if (++inRow == min)
                ++rows;
        }
    }
    return rows;
}

// The application's answers to the erases it is told of, on a thread of
// its own (as an application answers outside the engine's callback), while
// erase-answers is on. One the engine no longer takes (the host gave up on
// it) is let go.
void answerErases()
{
    std::unique_lock<std::mutex> lock(g_erasesLock);
    for (;;) {
        g_erasesCv.wait(lock, [] { return g_ending || (g_eraseCode >= 0 && g_erasesTold > 0); });
        if (g_ending)
            return;
        --g_erasesTold;
        const uint8_t code = uint8_t(g_eraseCode);
        lock.unlock();
        within20s([&] { return ANTFSClient_SendEraseResponse(code) != 2; });
        lock.lock();
    }
}

bool beaconUp()
{
    std::lock_guard<std::mutex> lock(g_beaconLock);
    return g_beaconUp;
}

// Opens the beacon and waits until it is open: an open whose radio command
// failed (a stall of this program outlasted the command's bound) closes the
// channel again (228) and is tried again. Whether it opened within 20 s.
bool openUntilOpen()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        unsigned opened = 0, failures = 0;
        {
            std::lock_guard<std::mutex> lock(g_beaconLock);
            opened = g_opened;
            failures = g_failures;
        }
        if (!within20s([] { return ANTFSClient_OpenBeacon() == 1; }))
            return false;
        bool open = false;
        if (!within20s([&] {
                std::lock_guard<std::mutex> lock(g_beaconLock);
                open = g_opened > opened;
                return open || g_failures > failures;
            }))
            return false;
        if (open)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

int fail(const std::string& what)
{
    say("error: " + what);
    return 1;
}

} // namespace

int main()
{
    using kivo::sim::AntRadioSim;
    g_directory = kivo::test::antfsClientDirectory();
    g_file5 = kivo::test::antfsClientFile5();

    AntRadioSim sim;
    sim.install();
    if (!sim.joinAir())
        return fail("no place on the air");
    sim.setAnswerMode(AntRadioSim::AnswerMode::Immediate);
    if (ANTLIB_Init() != 1)
        return fail("the library did not start");
    uint32_t event = 0;
    if (!senvoy::ANTLIB_Manager()->waitEvent(20000, &event))
        return fail("the radio did not come up");
    sim.startClock();

    if (ANTFSClient_InitEx(nullptr, &onEvent) != 1)
        return fail("no client");
    ANTFSClient_SetGetFileDataCallback(&files);
    const ANTFSClientConfig c = kivo::test::antfsClientConfig();
    if (ANTFSClient_Config(&c) != 1 || ANTFSClient_Open(0) != 1 || ANTFSClient_OpenBeacon() != 1)
        return fail("the client did not open");

    std::thread eraseAnswers(answerErases);
    int code = 0;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit")
            break;
        unsigned value = 0;
        if (cmd == "erase-response" && in >> value && value <= 0xFF) {
            ANTFSClient_SendEraseResponse(uint8_t(value));
        } else if (unsigned first = 0, count = 0, size = 0; cmd == "files" && in >> first >> count >> size
                   && first + count <= 0x10000) {
            std::lock_guard<std::mutex> lock(g_filesLock);
            for (unsigned i = first; i < first + count; ++i)
                g_files[uint16_t(i)] = kivo::test::antfsClientFileOf(uint16_t(i), size);
            say("files");
        } else if (cmd == "mute") {
            g_muted = true;
            say("mute");
        } else if (cmd == "hold" && in >> value) {
            g_holdMs = value;
            say("hold");
        } else if (cmd == "reopen") {
            if (!within20s([] { return !beaconUp(); })) {
                code = fail("the beacon did not close");
                break;
            }
            if (!openUntilOpen()) {
                code = fail("the beacon did not open again");
                break;
            }
            say("reopen");
        } else if (cmd == "erase-answers" && in >> value && value <= 0xFF) {
            {
                std::lock_guard<std::mutex> lock(g_erasesLock);
                g_eraseCode = int(value);
                g_erasesTold = 0;
            }
            say("erase-answers");
        } else if (cmd == "close") {
            if (!within20s([] { return !beaconUp() || ANTFSClient_CloseBeacon() == 1; })) {
                code = fail("the beacon was not closed");
                break;
            }
            say("close");
        } else if (cmd == "stalls" && in >> value) {
            say("stalls " + std::to_string(stalls(sim.log(), value)));
        } else if (cmd == "failures") {
            std::lock_guard<std::mutex> lock(g_beaconLock);
            say("failures " + std::to_string(g_failures));
        } else if (cmd == "rf") {
            uint8_t rf = 0;
            sim.withModel([&](kivo::sim::AntRadioModel& m) { rf = m.channel(0).rf; });
            say("rf " + std::to_string(rf));
        } else {
            code = fail("unknown command: " + line);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_erasesLock);
        g_ending = true;
        g_erasesCv.notify_all();
    }
    eraseAnswers.join();
    ANTFSClient_Close();
    ANTFSClient_DeinitEx();
    sim.stopClock();
    ANTLIB_Deinit();
    return code;
}
