// A sync application's loop on the host's exports: the next file is asked
// for the moment the last is saved, and every other one is cancelled a
// moment after it was asked (its request on the air by then, or not yet),
// as a user tapping stop does, with the next file asked at once. The
// client's answers carry no file index: whatever the timing of the cancel
// and the next request, no file may be saved with another file's bytes,
// and every download not cancelled is saved.
#pragma once

#include "ant/senvoy_antfs.h"

#include "tests/ant/antfs/antfs_round_trip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kivo::test {

struct AntfsCancelLoop {
    using Bytes = std::vector<uint8_t>;

    std::map<uint16_t, Bytes> files; // what the client serves, by index: asked in turn
    int downloads = 400;
    uint32_t cancelAfterUs = 3000; // a cancel comes 0..this after the request
    uint32_t seed = 71;
    std::function<Bytes(uint32_t)> saved; // the file saved under an index
    std::function<void(uint32_t)> forget; // removes it

    int cancelled = 0;
    int wrong = 0;

    // Runs the loop; every fault is a test failure.
    void run(AntfsEvents& host)
    {
        std::vector<uint16_t> order;
        for (const auto& f : files)
            order.push_back(f.first);
        std::mt19937 rng(seed);
        int asked = 0;
        for (size_t round = 0; asked < downloads; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const uint16_t index = order[round % order.size()];
            ASSERT_NO_FATAL_FAILURE(ask(index));
            ++asked;
            if (round % 2 == 0) {
                ASSERT_NO_FATAL_FAILURE(ended(host, index, false));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % (cancelAfterUs + 1)));
            ASSERT_EQ(ANTFSHost_Cancel(), 1);
            ++cancelled;
            const uint16_t next = order[++round % order.size()];
            ASSERT_NO_FATAL_FAILURE(ask(next));
            ++asked;
            ASSERT_NO_FATAL_FAILURE(ended(host, next, true));
        }
    }

private:
    // Asked again and again, as an application does while the host is busy.
    void ask(uint16_t index)
    {
        forget(index);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AntfsEvents::kWaitMs);
        int r;
        while ((r = ANTFSHost_Download(index, 0, 0)) != 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(r, 1) << "the download of " << index << " was not taken";
    }
    // Takes events until index's download ended, checking every file saved
    // on the way. afterCancel: the download before it was cancelled, and
    // its end (saved or failed) and the cancel's (118) come first. Then the
    // one download outstanding is index's: any end is its own. A failed
    // download's event names no file.
    void ended(AntfsEvents& host, uint16_t index, bool afterCancel)
    {
        bool cancelSeen = !afterCancel;
        for (;;) {
            uintptr_t parameter = 0;
            const uint32_t event = host.next(&parameter);
            ASSERT_NE(event, 0u) << "no end of the download of " << index;
            if (event == 118) {
                ASSERT_FALSE(cancelSeen) << "a cancel reported that was not asked";
                cancelSeen = true;
                continue;
            }
            ASSERT_TRUE(event == 101 || event == 103) << event;
            if (event == 101) {
                const Bytes kept = saved(uint32_t(parameter));
                if (kept != files[uint16_t(parameter)]) {
                    ++wrong;
                    ADD_FAILURE() << "file " << parameter << " saved with other bytes (" << kept.size() << ")";
                }
            }
            if (!cancelSeen)
                continue; // the cancelled download's end
            ASSERT_EQ(event, 101u) << "the download of " << index << " failed";
            EXPECT_EQ(parameter, index) << "another file saved while " << index << " was asked";
            return;
        }
    }
};

} // namespace kivo::test
