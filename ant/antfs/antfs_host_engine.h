// The ANT-FS host: searches a slave channel for a client's beacon, links
// the client onto a frequency of a shuffled table, asks for its serial
// number and name, authenticates, keeps the link alive with pings and
// disconnects; its transfers (antfs_host_transfers.h) download, upload and
// erase files over that link. Results are responses in a queue
// (waitResponse).
#pragma once

#include "ant/antfs/antfs_engine_base.h"
#include "ant/antfs/antfs_host_transfers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace senvoy {

class ANTFramer;

enum : uint8_t {
    ANTFS_HOST_CLOSED = ANTFSEngineBase::kStateClosed,
    ANTFS_HOST_IDLE = ANTFSEngineBase::kStateIdle,
    ANTFS_HOST_DISCONNECTING = 2,
    ANTFS_HOST_SEARCHING = 4,
    ANTFS_HOST_LINKED = 5,
    ANTFS_HOST_AUTHENTICATING = 6,
    ANTFS_HOST_TRANSPORT = 7,
    ANTFS_HOST_DOWNLOADING = 8,
    ANTFS_HOST_UPLOADING = 9,
    ANTFS_HOST_ERASING = 10,
};

enum : uint32_t {
    ANTFS_HR_RESET = ANTFSEngineBase::kResponseReset,
    ANTFS_HR_FAILED = 2,
    ANTFS_HR_FOUND = 4,
    ANTFS_HR_DISCONNECTED = 5,
    ANTFS_HR_LINK_LOST = 6,
    ANTFS_HR_AUTH_UNKNOWN = 7,
    ANTFS_HR_AUTH_ACCEPTED = 8,
    ANTFS_HR_AUTH_REJECTED = 9,
    ANTFS_HR_AUTH_NO_ANSWER = 10,
    ANTFS_HR_DOWNLOAD_DONE = 11,
    ANTFS_HR_DOWNLOAD_REFUSED = 12, // 13, 14, 15 for codes 1, 2, 3
    ANTFS_HR_DOWNLOAD_FAILED = 16,
    ANTFS_HR_UPLOAD_DONE = 17,
    ANTFS_HR_UPLOAD_REFUSED = 18, // 19, 20, 21 for codes 1, 2, 3
    ANTFS_HR_UPLOAD_FAILED = 22,
    ANTFS_HR_ERASED = 23,
    ANTFS_HR_ERASE_FAILED = 24,
    ANTFS_HR_CANCELLED = 28,
};

class ANTFSHostEngine : public ANTFSEngineBase, private ANTFSHostLink {
public:
    static constexpr uint32_t kShortArea = 65551; // answers and small downloads

    ANTFSHostEngine();
    ~ANTFSHostEngine() override;
    ANTFSHostEngine(const ANTFSHostEngine&) = delete;
    ANTFSHostEngine& operator=(const ANTFSHostEngine&) = delete;

    // Requests: 1 posted, 0 wrong state or arguments, 2 one is pending.
    void close() override;
    void cancel();
    int search(uint8_t rfFrequency, uint8_t linkFrequency, uint16_t deviceNumber);
    int getUploadProgress(uint32_t* done, uint32_t* total) const;
    int getDownloadProgress(uint32_t* done, uint32_t* total) const;
    // answer: where the client's answer string goes, up to answerRoom bytes;
    // may be null. What came is also the response's data.
    int authenticate(uint8_t type, const uint8_t* text, uint32_t length, uint8_t* answer, uint32_t answerRoom,
        uint32_t timeoutMs);
    int disconnect(uint8_t type, uint8_t duration, uint8_t appDuration);
    // directory: the file is the client's directory, done only when its
    // bytes are a whole directory image. listedSize: the file's size as the
    // client's directory lists it (-1: not listed). The response names the
    // file and carries its bytes.
    int download(uint16_t fileIndex, uint32_t offset, uint32_t size, uint32_t maxBlock, bool directory = false,
        int64_t listedSize = -1);
    int upload(uint16_t fileIndex, uint32_t offset, uint32_t size, const uint8_t* data, bool startAtOffset,
        uint32_t maxBlock);
    int erase(uint16_t fileIndex);

    // ANTChannelHandler.
    void attach(ANTFramer* framer, uint8_t channel) override;
    void onMessage(const uint8_t* message, uint16_t length) override;
    int isEnabled() const override { return m_state >= ANTFS_HOST_DISCONNECTING; }

    // Tests only: the link table's shuffle seed (0: the time), and every
    // protocol time-out divided by divisor.
    static void setShuffleSeedForTests(uint32_t seed);
    static void setTimeScaleForTests(uint32_t divisor);
    // Tests only: each copy is noted this long after its send ended, as by
    // an engine thread the machine held up while the client went on.
    static void setCopiesNotedLateForTests(uint32_t ms);
    uint8_t linkFrequencyAt(uint8_t index) const { return m_linkTable[index % 16]; }
    // Tests only: how many whole bursts wait to be handled.
    size_t burstsWaitingForTests();

private:
    // ANTFSEngineBase.
    void resetLocked() override;
    ANTFSResponse serve(uint8_t request, uint8_t* next) override;
    // A linked client not heard from for a while is pinged.
    uint32_t idleWaitMs() const override;
    void onIdle(std::unique_lock<std::recursive_mutex>& lock) override;
    void chainDroppedLocked(uint8_t next) override;
    void radioResetLocked() override { m_channelReady = false; }
    void addFailures(uint32_t n);

    // Engine thread work.
    int runSearch(); // 1 found, 0 not found, -1 cancelled, -2 radio failure
    bool setUpSearchChannel(bool full);
    bool waitBeacon(uint32_t ms, bool linkState);
    bool link();
    // A command that asks for no answer (link, disconnect): true once the
    // radio took it, within attempts.
    bool sendAcknowledged(const uint8_t payload[8], uint32_t timeoutMs, int attempts);
    // ANTFSHostLink: what the transfers run on.
    bool dropAnswers(uint8_t response) override;
    // Under the lock (held by lock): every copy of this kind (response id)
    // the client may still answer accounted for, the oldest first, or let
    // go past its bound; false when the engine stops, the request was
    // cancelled, or the client stayed busy past its bound (the link is
    // given up).
    bool settleOwedLocked(std::unique_lock<std::recursive_mutex>& lock, uint8_t response);
    bool waitAnswer(uint8_t response, uint32_t timeoutMs, std::vector<uint8_t>* answer, bool* untaken) override;
    bool sendRequest(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs) override;
    bool sendAgain(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs) override;
    bool ask(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs, int attempts,
        uint8_t response, uint32_t answerMs, std::vector<uint8_t>* answer) override;
    // One copy of the request whose answer waitAnswer awaits next (again:
    // a copy after the first): true once it went out, or once the radio
    // failed it with the whole of it on the air.
    bool sendCopy(const uint8_t* data, uint32_t length, bool acknowledged, uint32_t timeoutMs, bool again);
    bool transferEnded() const override;
    uint32_t scaledMs(uint32_t ms) const override;
    ANTFSResponse runAuthenticate();
    // After a download or upload: one that failed (not cancelled) counts
    // against the link and ends it; any other goes back to transport.
    ANTFSResponse endTransfer(ANTFSResponse response, uint32_t failed);
    // The client taken, as a found response tells it (under the lock).
    ANTFSResponse foundLocked() const;
    bool runDisconnect();
    void sendPing();
    // After every acknowledged message and burst the engine sent: answers
    // are taken from what arrived after its completion, and the client
    // owes the answer to what it asks.
    void transferCompleted(const uint8_t* sent);
    // After a send that was cancelled: one cancelled once its last packet
    // went out may have reached the client, which then owes its answer,
    // whether its end completes or fails (its acknowledgement may have
    // been lost); only one the radio refused never reached it.
    void transferCancelled(const uint8_t* sent);
    // Under the lock: a copy of a request that asks for this answer
    // (response id) went out, its completion (or failure) at arrival from;
    // onAir: the copy's own end is still to come, and the client's beacons
    // tell nothing of it until it has. The copy's id, or 0 when a sign that
    // came before the engine thread got here accounted for it already
    // (*dropped: one that was no answer).
    uint32_t oweLocked(uint8_t response, uint32_t from, bool onAir, bool* dropped = nullptr);
    // Receive side, under the lock: what a message of the client's or the
    // radio's tells of the copies owed.
    void owedSeenLocked(const uint8_t* message, uint16_t length, uint32_t arrival);
    // Receive side, under the lock: a sign from the client, begun at
    // arrival, that it is done with one copy: an answer with this response
    // id began (kind), or (kind 0) it showed itself busy, then not,
    // without answering, or began an answer cut short before its id. An
    // answer accounts for the oldest copy owed of its kind, a sign without
    // a kind for the oldest copy owed, each when that went out before it
    // (an answer also for a cancelled copy whose end is still to come);
    // with none, it is kept for a copy the engine thread notes late.
    void signLocked(uint32_t arrival, uint8_t kind);
    // Under the lock: a sign (begun at arrival; kind as above) accounted
    // for this copy, which may not be the awaited one.
    void otherCopySignLocked(uint32_t accounted, uint32_t arrival, uint8_t kind);
    // Under the lock: the awaited copy (sent, its completion at from) was
    // just noted; a sign of another copy that came since counts for it.
    void awaitedNotedLocked(uint32_t from);
    // Under the lock: the client's idle beacons are counted again from this
    // arrival on (after: only what comes after it).
    void countIdleFromLocked(uint32_t arrival, bool after);
    // Receive side, under the lock: a beacon that leads a burst of the
    // client's came (at arrival), the first packet of an answer whose id
    // comes next (answerKindLocked; 0: not an ANT-FS answer).
    void answerBeganLocked(uint32_t arrival);
    void answerKindLocked(uint8_t kind);
    // Under the lock: the kept sign of an answer whose id had not come
    // goes (it is told otherwise now).
    void forgetAnyAnswerLocked();
    // Receive side, under the lock: the client's burst under way came to
    // no end (another began, or the client beacons on, not busy): a sign
    // still without a kind is one without, and an answer that accounted
    // for the awaited copy leaves it dropped.
    void burstCutLocked();
    // Under the lock: the client's beacons show that it never took the
    // request sent last (waitAnswer).
    bool untakenLocked() const;
    // Under the lock: the client may be asked a transport request now.
    bool readyForRequestLocked() const;
    // Under the lock: the transfer that runs fails and the link ends, for
    // this reason.
    void giveUpLinkLocked(const char* why);

    // Receive side.
    // broadcast: a beacon of its own, not the one that leads a burst.
    void onBeacon(const uint8_t* b, bool broadcast);
    void onPacket(const uint8_t* data, bool first, bool last);

    static uint32_t scaled(uint32_t ms);

    // Channel settings.
    uint8_t m_network = 0;
    uint8_t m_networkKey[8] = { 0x5B, 0x17, 0xC2, 0x90, 0x3E, 0xD8, 0x41, 0x6A };
    uint16_t m_searchPeriod = 4096;
    uint16_t m_searchDeviceNumber = 0;
    uint8_t m_deviceType = 1;
    uint8_t m_transmissionType = 0;
    uint8_t m_searchRf = 50;
    uint8_t m_linkRfSetting = 255;
    uint8_t m_linkTable[16] = {};
    uint8_t m_linkIndex = 0;
    uint32_t m_failures = 0;
    uint8_t m_linkRf = 0;
    bool m_channelReady = false;
    uint32_t m_hostSerial = 0;

    // What the beacons told.
    uint8_t m_clientState = 0;
    uint8_t m_status1 = 0;
    uint8_t m_status2 = 0;
    uint8_t m_authType = 0;
    uint16_t m_beaconDeviceType = 0;
    uint16_t m_beaconManufacturer = 0;
    uint32_t m_beaconHostSerial = 0;
    bool m_beaconSeen = false;
    bool m_idsRecorded = false; // device type and manufacturer of this search's client
    bool m_otherHost = false; // a client showed another host's serial
    uint32_t m_beacons = 0; // counted, for waiters
    uint8_t m_lowerCount = 2;

    // The client taken.
    uint16_t m_clientDeviceNumber = 0;
    uint32_t m_clientSerial = 0;
    std::string m_clientName;

    // Authentication request.
    uint8_t m_authCommand = 0;
    std::vector<uint8_t> m_authText;
    uint8_t* m_answer = nullptr;
    uint32_t m_answerRoom = 0;
    uint32_t m_authTimeoutMs = 5000;

    // Disconnect request.
    uint8_t m_disconnectType = 0;
    uint8_t m_disconnectTime = 0;
    uint8_t m_disconnectAppTime = 0;

    // Transfers: their records and progress.
    ANTFSHostTransfers m_transfers { *this };

    // A client cannot begin answering a request before it has taken it: a
    // burst whose first packet arrived before the radio reported the
    // request's transfer done answers something earlier (a cancelled
    // download, say) and is no answer to it. Both are told apart by the
    // radio's own order: the arrival numbers the framer gives its messages.
    uint32_t m_answerFrom = 0; // arrival of the latest request's completed event
    struct Burst {
        uint32_t arrival; // of its first packet
        uint32_t end; // of its last
        std::vector<uint8_t> bytes;
    };

    // What the client may still answer: every copy of a request it may
    // have taken and not yet begun to answer, oldest first. A client
    // answers every copy it took, in the order it took them, and its
    // answers carry nothing of what they answer but their response id; a
    // slow one shows itself idle for a while after it took one. So no
    // other request of the same kind goes out (dropAnswers) until each
    // copy of that kind is accounted for; a copy of another kind is never
    // answered in its place, and holds it back only until a beacon after
    // that copy shows the client ready (in transport, not busy). Each sign
    // from the client accounts for one copy: an answer that began after
    // it, the oldest of the answer's kind; or a busy
    // period after it (busy, then not busy) in which no answer began, or
    // an answer cut short before its id, the oldest of any kind; the busy
    // beacons before an answer are that answer's, so a busy period tells
    // of one copy, never of every copy sent before it. Besides: the radio
    // refused a cancelled copy (the client never had it), or the copy's
    // answer bound passed while the client does not show itself busy. A
    // send the radio failed once it was on the air, cancelled or not, is
    // owed all the same: the client may have it. A link that ends owes
    // nothing.
    struct Owed {
        uint32_t id; // counted, for a waiter to tell the copy it waits for
        uint8_t response; // the id of the answer it asks for
        uint32_t from; // arrival of its completion (onAir: of the cancelled send's last word)
        bool onAir;
        std::chrono::steady_clock::time_point until; // its answer's bound
        std::chrono::steady_clock::time_point busyUntil; // the longest a busy client is waited for
    };
    std::deque<Owed> m_owed;
    uint32_t m_owedIds = 0;
    // Signs (signLocked) that came while no copy they could account for
    // was owed: the engine thread notes a copy only once it saw its send
    // end, and its answer may have begun by then.
    struct Sign {
        uint32_t arrival;
        uint8_t kind;
    };
    std::deque<Sign> m_unclaimedSigns;
    // The copy of the latest request sent last (0: none owed), and whether
    // a sign without an answer accounted for it: the client is done with
    // every copy of that request and no whole answer is coming.
    uint32_t m_awaitedId = 0;
    bool m_awaitedDropped = false;
    // A sign without a kind that may have been the awaited copy's came
    // while an older copy it accounted for was owed: asked again at once.
    bool m_awaitedMaybeDropped = false;
    // The latest sign that accounted for another copy than the awaited
    // one: where it began, the arrival idle beacons are counted after, and
    // whether it was without a kind.
    struct OtherSign {
        bool seen;
        uint32_t arrival;
        uint32_t countFrom;
        bool kindless;
    };
    OtherSign m_otherSign {};
    // The client's burst under way: its first packet (a beacon) came at
    // m_signArrival and its second, with the answer's id, is still to come
    // (m_signPending). Meanwhile the oldest copy owed is taken for the one
    // it answers (m_tentativeCopy, while m_tentative), and put back should
    // the id be another kind's. Its sign accounted for the awaited copy
    // (m_burstAwaited), so that a burst cut short drops it.
    bool m_signPending = false;
    uint32_t m_signArrival = 0;
    bool m_tentative = false;
    Owed m_tentativeCopy {};
    bool m_burstAwaited = false;
    // A beacon of the client's not showing it busy came after its last
    // answer began.
    bool m_quietSinceAnswer = false;
    // Arrival of the client's last busy beacon that came after a quiet one
    // since its last answer began (m_busyCounted: there was one).
    uint32_t m_lastBusy = 0;
    bool m_busyCounted = false;
    // A busy period is open: since a counted busy beacon no beacon showed
    // the client quiet and no answer began. Its sign comes at its last
    // busy beacon, m_lastBusy: a copy that went out before that is one
    // the client may have been busy with.
    bool m_busyPeriod = false;
    // The client's latest beacon of its own (not one leading a burst):
    // its state and arrival.
    uint8_t m_broadcastState = 0;
    uint32_t m_lastBroadcast = 0;
    // Since the link's authentication was asked, a beacon of its own
    // showed the client in transport: only then does it take transport
    // requests (it drops them until it has moved there).
    bool m_transportShown = false;
    // A client that stayed busy, or out of transport, past its bound: the
    // transfer that runs fails and the link ends.
    std::atomic<bool> m_linkGivenUp { false };
    // What the client showed since m_untakenFrom: beacons of its own idle
    // in the layer it is in. Its busy ones are m_lastBusy's, counted as the
    // readiness rule counts them. The count starts at the latest request's
    // completion (m_untakenAfter false: what came at it counts), or after a
    // sign of another copy than the awaited one (m_untakenAfter true).
    uint32_t m_idleSinceAsked = 0;
    uint32_t m_untakenFrom = 0;
    bool m_untakenAfter = false;
    uint32_t m_lastArrival = 0; // of the channel's last message handled
    uint32_t m_lastBurstBegin = 0; // arrival of the first packet of the client's last burst
    bool m_burstBegun = false;

    // Bursts from the client.
    std::vector<uint8_t> m_rx;
    uint32_t m_rxArrival = 0;
    uint32_t m_rxLimit = kShortArea;
    bool m_rxActive = false;
    bool m_rxFailed = false;
    std::deque<Burst> m_bursts; // complete ones, oldest first
};

} // namespace senvoy
