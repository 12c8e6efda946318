// The ANT-FS host against a scripted client drawn at random, request by
// request, from every way it may misbehave: slow to take a request, busy
// before and after its answers, requests and answers dropped, answers cut
// short, acknowledgements lost, refusals, cancels. No answer is taken for
// another request than its own.
#include "ant/antfs/antfs_host_engine.h"
#include "ant/senvoy_antfs.h"

#include "sim/ant_radio/ant_radio_model.h"
#include "sim/ant_radio/ant_radio_sim.h"
#include "sim/ant_radio/antfs_peers.h"
#include "tests/ant/antfs/antfs_host_peer_fixture.h"
#include "tests/ant/antfs/antfs_round_trip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace senvoy;
using kivo::sim::AntFsClientScript;
using kivo::sim::AntRadioModel;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes fileOf(uint16_t index, size_t size)
{
    return kivo::test::antfsClientFileOf(index, size);
}

// The host on channel 0 against the scripted client, which has files 5
// and 6.
using SlowClient = kivo::test::AntfsHostAgainstPeerWithFiles;
using kivo::test::antfsHostState;

// What the client does to one request, drawn at random: how late it takes
// it, how long it shows itself busy before and after its answer, and at
// most one mishap.
struct Behaviour {
    enum Mishap { kNone, kDroppedRequest, kDroppedAnswer, kCutAnswer, kLostAck, kRefusal };
    uint32_t take = 0;
    uint32_t busyBefore = 0;
    uint32_t busyAfter = 0;
    Mishap mishap = kNone;

    std::string text() const
    {
        static const char* const names[]
            = { "nothing else", "the request dropped", "the answer dropped", "the answer cut, its rest lost",
                  "the request's acknowledgement lost", "refused as not ready" };
        return "taken after " + std::to_string(take) + " beacons, busy for " + std::to_string(busyBefore)
            + " before the answer and " + std::to_string(busyAfter) + " after it, " + names[mishap];
    }
    void apply(AntFsClientScript& s) const
    {
        s.takeAfterBeacons = take;
        s.busyBeforeAnswers = busyBefore;
        s.busyAfterAnswers = busyAfter;
        s.silentCommands = mishap == kDroppedRequest ? 1 : 0;
        s.droppedAnswers = mishap == kDroppedAnswer ? 1 : 0;
        s.cutAnswers = s.lostRests = mishap == kCutAnswer ? 1 : 0;
        s.lostAcks = mishap == kLostAck ? 1 : 0;
        s.lostAcksAfter = 0;
        s.responseCodes.clear();
        if (mishap == kRefusal)
            s.responseCodes.push_back(3);
    }
};

} // namespace

// Every request meets a client drawn at random from all its switches
// together: slow to take it or not, busy before and after its answer, and
// now and then a request or an answer it drops, an answer cut short, an
// acknowledgement the radio loses, a refusal. Hundreds of downloads one
// after another, now and then the directory, now and then one cancelled a
// moment after it was asked: each file is saved with its own bytes or
// reported failed, never saved with another's. A download that failed
// and ended the link is followed by a new one.
TEST_F(SlowClient, WhateverTheClientDoesToEachRequestNoFileIsSavedWithAnothersBytes)
{
    ANTFSHostEngine::setTimeScaleForTests(10); // a bound sat out costs 1 s, not 10
    const uint32_t seed = 20261213;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto chance = [&](uint32_t percent) { return rng() % 100 < percent; };
    const std::map<uint16_t, Bytes> files { { 21, fileOf(21, 800) }, { 22, fileOf(22, 800) },
        { 23, fileOf(23, 600) }, { 24, fileOf(24, 1000) } };
    std::vector<std::pair<uint16_t, uint32_t>> listed;
    for (const auto& [index, bytes] : files)
        listed.emplace_back(index, uint32_t(bytes.size()));
    const Bytes directory = kivo::test::antfsDirectoryListing(listed);
    peer.script([&](AntFsClientScript& s) {
        s.files.insert(files.begin(), files.end());
        s.files[0] = directory;
    });
    ASSERT_NO_FATAL_FAILURE(linked());
    int saved = 0, failed = 0, cancelled = 0, wrong = 0, links = 1;
    const int downloads = 240;
    for (int n = 0; n < downloads; ++n) {
        Behaviour b;
        b.take = rng() % 3 == 0 ? rng() % 21 : rng() % 8;
        b.busyBefore = rng() % 3;
        b.busyAfter = rng() % 3;
        b.mishap = chance(40) ? Behaviour::Mishap(1 + rng() % 5) : Behaviour::kNone;
        const bool directoryAsked = chance(10);
        const uint16_t index = directoryAsked ? 0 : uint16_t(21 + rng() % 4);
        const bool cancel = !directoryAsked && chance(15);
        const uint32_t cancelAfterMs = rng() % 301;
        SCOPED_TRACE("download " + std::to_string(n) + " of " + std::to_string(index) + ", " + b.text()
            + (cancel ? ", cancelled after " + std::to_string(cancelAfterMs) + " ms" : ""));
        peer.script([&](AntFsClientScript& s) { b.apply(s); });
        if (index)
            forget(index);
        ASSERT_EQ(directoryAsked ? ANTFSHost_Directory() : ANTFSHost_Download(index, 0, 0), 1);
        if (cancel) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            ASSERT_EQ(ANTFSHost_Cancel(), 1);
            ++cancelled;
        }
        // Until its end (the cancel's, after the cancelled download's own
        // where that came first).
        for (bool ended = false; !ended;) {
            uintptr_t parameter = 99;
            const uint32_t event = host.next(&parameter);
            ASSERT_NE(event, 0u) << "no end of the download";
            if (event == 101) {
                ASSERT_EQ(parameter, index);
                const bool right = index == 0 ? Bytes(static_cast<const uint8_t*>(ANTFSHost_GetDirectoryData()),
                                                    static_cast<const uint8_t*>(ANTFSHost_GetDirectoryData())
                                                        + directory.size())
                        == directory
                                              : this->saved(index) == files.at(index);
                if (!right) {
                    ++wrong;
                    ADD_FAILURE() << "saved with another answer's bytes";
                }
                ++saved;
            } else {
                ASSERT_TRUE(event == 103 || event == 118 || (event >= 119 && event <= 121) || event == 102) << event;
                if (event != 118)
                    ++failed;
            }
            ended = cancel ? event == 118 : true;
        }
        if (antfsHostState() == ANTFS_HOST_IDLE) {
            // The failed download ended the link: a new one, the client
            // as it comes.
            peer.script([](AntFsClientScript& s) { Behaviour {}.apply(s); });
            ASSERT_EQ(ANTFSHost_Search(), 1);
            ASSERT_EQ(host.next(), 115u);
            ASSERT_EQ(ANTFSHost_PassThru(), 1);
            ASSERT_EQ(host.next(), 109u);
            ++links;
        }
    }
    RecordProperty("saved", saved);
    RecordProperty("failed", failed);
    RecordProperty("cancelled", cancelled);
    RecordProperty("links", links);
    EXPECT_EQ(wrong, 0);
    // Most downloads met a client that answered them in time.
    EXPECT_GT(saved, downloads / 2);
}

