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
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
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
    enum Mishap { kNone, kDroppedRequest, kDroppedAnswer, kCutAnswer, kLostAck, kRefusal, kCancelHeldEnd, kLostCopy };
    uint32_t take = 0;
    uint32_t busyBefore = 0;
    uint32_t busyAfter = 0;
    Mishap mishap = kNone;

    std::string text() const
    {
        static const char* const names[] = { "nothing else", "the request dropped", "the answer dropped",
            "the answer cut, its rest lost", "the request's acknowledgement lost", "refused as not ready",
            "cancelled once sent while its end was held, the end then failed", "its first copy lost on the air" };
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
        s.lostCopies = mishap == kLostCopy ? 1 : 0;
        s.lostAcksAfter = 0;
        s.responseCodes.clear();
        if (mishap == kRefusal)
            s.responseCodes.push_back(3);
    }
    // Whether an erase the client did may yet be reported failed: its
    // answer never reached the host, or the client never had the request.
    bool explainsFailedErase() const
    {
        return mishap == kDroppedRequest || mishap == kDroppedAnswer || mishap == kCutAnswer;
    }
};

// What came of the requests, printed as one line however the test ends,
// so that the counts of many seeds can be gathered.
struct Tally {
    uint32_t seed = 0;
    int requests = 0, asked = 0, saved = 0, failed = 0, cancelled = 0, erased = 0, uploaded = 0, wrong = 0, links = 1;
    int done = 0;

    ~Tally()
    {
        std::printf("seed %u: saved %d, uploaded %d, failed %d, cancelled %d, erased %d, links %d, wrong %d%s\n",
            seed, saved, uploaded, failed, cancelled, erased, links, wrong,
            done < requests ? (" (stopped at request " + std::to_string(done) + ")").c_str() : "");
        std::fflush(stdout);
    }
};

} // namespace

// Every request meets a client drawn at random from all its switches
// together: slow to take it or not, busy before and after its answer, and
// now and then a request or an answer it drops, an answer cut short, an
// acknowledgement the radio loses, a refusal. Hundreds of downloads one
// after another, now and then the directory, now and then an erase, now
// and then an erase or an upload, now and then one cancelled a moment
// after it was asked, or cancelled once it went out while the radio still
// held its end, which then comes failed (the client has the request; its
// acknowledgement was lost), and now and then a request's first copy lost
// on the air: each file is saved with its own bytes or reported failed,
// never saved with another's, an erase is told done only when the client
// erased that file, and an upload only when the client holds its bytes.
// A download or an upload that meets nothing worse than one lost frame or
// one dropped word (and no cancel, no refusal) never fails. A request that
// failed and ended the link is followed by a new one.
// KIVO_RANDOM_SEED draws another run.
TEST_F(SlowClient, WhateverTheClientDoesToEachRequestNoFileIsSavedWithAnothersBytes)
{
    // A bound sat out costs 2.5 s, not 10: short enough for hundreds of
    // requests, long enough that a client program held up by a loaded
    // machine does not outlast a download's silence bound.
    ANTFSHostEngine::setTimeScaleForTests(4);
    Tally tally;
    tally.seed = 20261213;
    if (const char* chosen = std::getenv("KIVO_RANDOM_SEED"))
        tally.seed = uint32_t(std::strtoul(chosen, nullptr, 10));
    SCOPED_TRACE("seed " + std::to_string(tally.seed));
    std::mt19937 rng(tally.seed);
    auto chance = [&](uint32_t percent) { return rng() % 100 < percent; };
    const std::map<uint16_t, Bytes> files { { 21, fileOf(21, 800) }, { 22, fileOf(22, 800) }, { 23, fileOf(23, 600) },
        { 24, fileOf(24, 1000) } };
    std::vector<std::pair<uint16_t, uint32_t>> listed;
    for (const auto& [index, bytes] : files)
        listed.emplace_back(index, uint32_t(bytes.size()));
    const Bytes directory = kivo::test::antfsDirectoryListing(listed);
    peer.script([&](AntFsClientScript& s) {
        s.files.insert(files.begin(), files.end());
        s.files[0] = directory;
    });
    ASSERT_NO_FATAL_FAILURE(linked());
    // Whether the host put a download (or an erase) request on the air
    // since the radio's log held from messages: the client has it then,
    // taken or still to take.
    auto requestOnAir = [&](size_t from, bool erase) {
        const std::vector<Bytes> sent = peer.sent();
        for (size_t i = from; i < sent.size(); ++i) {
            const Bytes& m = sent[i];
            if (m.size() >= 4 && m[2] == 0x44
                && (erase ? m[0] == 0x4F && m[3] == 0x0B
                          : (m[0] == 0x50 && m[3] == 0x09) || (m[0] == 0x4F && m[3] == 0x06)))
                return true;
        }
        return false;
    };
    auto clientHas = [&](uint16_t index) {
        bool has = false;
        peer.script([&](AntFsClientScript& s) { has = s.files.count(index) != 0; });
        return has;
    };
    // The copies of the erase of index the client took: a client slow
    // past the host's count is asked again, and may answer each copy
    // otherwise (refused, then done).
    auto erasesTaken = [&](uint16_t index) {
        size_t taken = 0;
        peer.script([&](AntFsClientScript& s) {
            for (const Bytes& c : s.commands)
                taken += c[1] == 0x0B && (c[2] | c[3] << 8) == index ? 1 : 0;
        });
        return taken;
    };
    // Whether the host reported something other than progress not yet read.
    auto reported = [&] {
        std::lock_guard<std::mutex> lock(host.m);
        for (size_t i = host.cursor; i < host.all.size(); ++i)
            if (!kivo::test::antfsProgressEvent(host.all[i].first))
                return true;
        return false;
    };
    tally.requests = 240;
    for (int n = 0; n < tally.requests; tally.done = ++n) {
        Behaviour b;
        b.take = rng() % 3 == 0 ? rng() % 21 : rng() % 8;
        b.busyBefore = rng() % 3;
        b.busyAfter = rng() % 3;
        b.mishap = chance(40) ? Behaviour::Mishap(1 + rng() % 7) : Behaviour::kNone;
        const uint32_t kind = rng() % 100;
        const bool directoryAsked = kind < 10;
        const bool erase = kind >= 10 && kind < 23;
        const bool upload = kind >= 23 && kind < 35;
        // Each erase is of a file of its own, never downloaded, which the
        // client has until it erases it: whether it did tells what it
        // answered to that erase. Each upload is of a file of its own too.
        const uint16_t index = directoryAsked ? 0
            : erase                           ? uint16_t(100 + n)
            : upload                          ? uint16_t(400 + n)
                                              : uint16_t(21 + rng() % 4);
        const Bytes uploadBytes = upload ? fileOf(index, 64 + rng() % 1200) : Bytes();
        if ((directoryAsked || upload) && b.mishap == Behaviour::kCancelHeldEnd)
            b.mishap = Behaviour::kNone;
        if (erase && b.mishap == Behaviour::kNone && chance(35))
            b.mishap = Behaviour::kRefusal; // the client refuses many an erase
        const bool heldEnd = b.mishap == Behaviour::kCancelHeldEnd;
        if (heldEnd) // slow to take it: it may hold it still when the next request goes out
            b.take = 10 + rng() % 11;
        const bool cancel = heldEnd || (!directoryAsked && chance(15));
        const uint32_t cancelAfterMs = rng() % 301;
        // Nothing worse befell it than a frame lost or a word dropped: it
        // may not fail.
        const bool mustSucceed = !erase && !cancel && b.mishap != Behaviour::kRefusal;
        SCOPED_TRACE("request " + std::to_string(n) + ": "
            + (erase ? "erase of " : upload ? "upload of " + std::to_string(uploadBytes.size()) + " bytes to " : "download of ")
            + std::to_string(index) + ", " + b.text()
            + (cancel && !heldEnd ? ", cancelled after " + std::to_string(cancelAfterMs) + " ms" : ""));
        peer.script([&](AntFsClientScript& s) {
            b.apply(s);
            if (erase)
                s.files[index] = fileOf(index, 100);
        });
        if (index && !erase && !upload)
            forget(index);
        if (heldEnd) // the radio holds the end of the request
            sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Silent); });
        const size_t before = heldEnd ? peer.sent().size() : 0;
        ASSERT_EQ(erase          ? ANTFSHost_Erase(index)
                : upload         ? ANTFSHost_Upload(index, uint32_t(uploadBytes.size()), uploadBytes.data())
                : directoryAsked ? ANTFSHost_Directory()
                                 : ANTFSHost_Download(index, 0, 0),
            1);
        if (!erase && !upload)
            ++tally.asked;
        if (heldEnd) {
            // Once it is on the air (or the host ended it first), the
            // cancel; once the host has ended the request on it, the
            // request's end, failed. The client, slow to take it, may show
            // itself ready meanwhile.
            ASSERT_TRUE(kivo::test::waitUntil([&] { return requestOnAir(before, erase) || reported(); }));
            ASSERT_EQ(ANTFSHost_Cancel(), 1);
            ASSERT_TRUE(kivo::test::waitUntil(reported));
            ASSERT_TRUE(peer.injectEvent(6));
            sim.withModel([](AntRadioModel& m) { m.setTransferOutcome(AntRadioModel::TransferOutcome::Completed); });
            ++tally.cancelled;
        } else if (cancel) {
            std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
            ASSERT_EQ(ANTFSHost_Cancel(), 1);
            ++tally.cancelled;
        }
        // Until its end (the cancel's, after the cancelled request's own
        // where that came first).
        for (bool ended = false; !ended;) {
            uintptr_t parameter = 99;
            const uint32_t event = host.next(&parameter);
            ASSERT_NE(event, 0u) << "no end of the request";
            if (erase && (event == 116 || event == 117)) {
                const bool erased = !clientHas(index);
                if (event == 116) {
                    ++tally.erased;
                    if (!erased) {
                        ++tally.wrong;
                        ADD_FAILURE() << "told erased, yet the client did not erase it";
                    }
                } else {
                    ++tally.failed;
                    // Told by the answer to the copy that came first:
                    // another copy may have erased it since.
                    if (!cancel && !b.explainsFailedErase() && !(b.mishap == Behaviour::kRefusal && !erased)
                        && !(b.mishap == Behaviour::kRefusal && erasesTaken(index) > 1)) {
                        ++tally.wrong;
                        ADD_FAILURE() << "told failed, yet the client " << (erased ? "erased it" : "never refused it");
                    }
                }
            } else if (upload && event != 118) {
                Bytes held;
                peer.script([&](AntFsClientScript& s) { held = s.uploaded[index]; });
                if (event == 105) {
                    ++tally.uploaded;
                    if (held != uploadBytes) {
                        ++tally.wrong;
                        ADD_FAILURE() << "told uploaded, yet the client holds " << held.size() << " other bytes";
                    }
                } else {
                    ASSERT_TRUE(event == 107 || event == 106 || (event >= 122 && event <= 124)) << event;
                    ++tally.failed;
                    if (mustSucceed || (event != 107 && b.mishap != Behaviour::kRefusal)) {
                        ++tally.wrong;
                        ADD_FAILURE() << "the upload failed (" << event << ") on no more than one lost word";
                    }
                }
            } else if (!erase && event == 101) {
                ASSERT_EQ(parameter, index);
                const bool right = index == 0
                    ? Bytes(static_cast<const uint8_t*>(ANTFSHost_GetDirectoryData()),
                          static_cast<const uint8_t*>(ANTFSHost_GetDirectoryData()) + directory.size())
                        == directory
                    : this->saved(index) == files.at(index);
                if (!right) {
                    ++tally.wrong;
                    ADD_FAILURE() << "saved with another answer's bytes";
                }
                ++tally.saved;
            } else {
                ASSERT_TRUE(
                    event == 118 || (!erase && (event == 103 || (event >= 119 && event <= 121) || event == 102)))
                    << event;
                if (event != 118)
                    ++tally.failed;
                if (event != 118 && mustSucceed) {
                    ++tally.wrong;
                    ADD_FAILURE() << "the download failed (" << event << ") on no more than one lost word";
                }
            }
            ended = cancel ? event == 118 : true;
        }
        if (antfsHostState() == ANTFS_HOST_IDLE) {
            // The failed request ended the link: a new one, the client
            // as it comes.
            peer.script([](AntFsClientScript& s) { Behaviour {}.apply(s); });
            ASSERT_EQ(ANTFSHost_Search(), 1);
            ASSERT_EQ(host.next(), 115u);
            ASSERT_EQ(ANTFSHost_PassThru(), 1);
            ASSERT_EQ(host.next(), 109u);
            ++tally.links;
        }
    }
    RecordProperty("seed", std::to_string(tally.seed));
    RecordProperty("saved", tally.saved);
    RecordProperty("failed", tally.failed);
    RecordProperty("cancelled", tally.cancelled);
    RecordProperty("erased", tally.erased);
    RecordProperty("uploaded", tally.uploaded);
    RecordProperty("links", tally.links);
    EXPECT_EQ(tally.wrong, 0);
    // Most downloads met a client that answered them in time.
    EXPECT_GT(tally.saved, tally.asked / 2);
}
