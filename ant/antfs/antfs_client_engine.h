// The ANT-FS client: a master channel that broadcasts the ANT-FS beacon and
// follows a host through the link, authentication and transport layers. It
// answers authentication, serves downloads of files the application hands
// it, answers erase requests through the application and refuses uploads.
// What happens is reported as numbered responses in a queue (waitResponse).
#pragma once

#include "ant/antfs/antfs_engine_base.h"
#include "ant/core/os_services.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace senvoy {

class ANTFramer;

// The settings configure() takes: the first 28 bytes of the exported
// client configuration, little-endian.
struct ANTFSClientBlock {
    uint32_t serialNumber = 0;
    uint16_t deviceType = 0;
    uint16_t manufacturerId = 0;
    uint8_t beaconRf = 50; // MHz above 2400
    uint8_t beaconPeriodCode = 3; // 0-4, 7
    uint8_t reserved[2] = {};
    uint32_t pairingEnabled = 1;
    uint32_t uploadEnabled = 0;
    uint32_t dataAvailable = 1;
    uint8_t authenticationType = 0;
    uint8_t linkTimeoutSeconds = 60; // 255: none
    uint8_t pairingTimeoutSeconds = 5;
    uint8_t reserved2 = 0;
};
static_assert(sizeof(ANTFSClientBlock) == 28, "the client block is 28 bytes");

// The file an application names in its download answer, and the request
// it answers (ANTFSRequestInfo::number).
struct ANTFSDownloadInfo {
    uint16_t fileIndex = 0;
    uint32_t blockLimit = 0; // 0: none
    uint32_t request = 0;
};

// Engine states.
enum : uint8_t {
    ANTFS_CLIENT_CLOSED = ANTFSEngineBase::kStateClosed,
    ANTFS_CLIENT_IDLE = ANTFSEngineBase::kStateIdle,
    ANTFS_CLIENT_OPENING = 2,
    ANTFS_CLIENT_LINK = 4,
    ANTFS_CLIENT_AUTH = 5,
    ANTFS_CLIENT_AUTH_ANSWER = 6,
    ANTFS_CLIENT_PAIRING_WAIT = 7,
    ANTFS_CLIENT_TRANSPORT = 8,
    ANTFS_CLIENT_DOWNLOADING = 9,
    ANTFS_CLIENT_DOWNLOAD_WAIT = 10,
    ANTFS_CLIENT_UPLOAD_ANSWER = 11,
    ANTFS_CLIENT_UPLOAD_WAIT = 12,
    ANTFS_CLIENT_ERASE_WAIT = 13,
};

// Responses (waitResponse).
enum : uint32_t {
    ANTFS_CR_RESET = ANTFSEngineBase::kResponseReset,
    ANTFS_CR_FAILED = 2, // a radio command failed; idle, no beacon
    ANTFS_CR_BEACON_OPEN = 3,
    ANTFS_CR_BEACON_CLOSED = 4,
    ANTFS_CR_LINKED = 5,
    ANTFS_CR_DISCONNECTED = 6,
    ANTFS_CR_LINK_TIMEOUT = 7,
    ANTFS_CR_SERIAL_SENT = 8,
    ANTFS_CR_AUTH_ACCEPTED = 9,
    ANTFS_CR_AUTH_REJECTED = 10,
    ANTFS_CR_PAIRING_REQUEST = 11,
    ANTFS_CR_PAIRING_TIMEOUT = 12,
    ANTFS_CR_DOWNLOAD_REQUEST = 13,
    ANTFS_CR_DOWNLOAD_SENT = 14,
    ANTFS_CR_DOWNLOAD_REFUSED = 15, // code 4 or 5, or another not listed below
    ANTFS_CR_DOWNLOAD_NO_FILE = 16,
    ANTFS_CR_DOWNLOAD_NOT_READABLE = 17,
    ANTFS_CR_DOWNLOAD_NOT_READY = 18,
    ANTFS_CR_DOWNLOAD_FAILED = 19,
    ANTFS_CR_UPLOAD_REFUSED = 22,
    ANTFS_CR_UPLOAD_FAILED = 26,
    ANTFS_CR_ERASE_REQUEST = 27,
    ANTFS_CR_ERASED = 28,
    ANTFS_CR_ERASE_REFUSED = 29,
    ANTFS_CR_ERASE_FAILED = 30,
    ANTFS_CR_CANCELLED = 31,
};

class ANTFSClientEngine : public ANTFSEngineBase {
public:
    static constexpr uint8_t kManufacturerId = 59;

    ANTFSClientEngine();
    ~ANTFSClientEngine() override;
    ANTFSClientEngine(const ANTFSClientEngine&) = delete;
    ANTFSClientEngine& operator=(const ANTFSClientEngine&) = delete;

    // Operations: 1 done, 0 refused in this state, 2 another request is
    // still pending.
    void close() override;
    int configure(const ANTFSClientBlock& block);
    int openBeacon();
    int closeBeacon(int keepChannel);
    int getHostFriendlyName(uint8_t* buffer, uint32_t* length) const;
    int getTransferProgress(uint32_t* done, uint32_t* total) const;
    int acceptPair(int accept);
    // A copy of the host's current request while one is handled (busy),
    // else 0.
    int getRequestInfo(ANTFSRequestInfo* info) const;
    // The host's request that the application answers now, read as it is
    // told of it (response ANTFS_CR_DOWNLOAD_REQUEST or
    // ANTFS_CR_ERASE_REQUEST): 1 while that kind of request waits for the
    // application, else 0. A host that asks for something else before the
    // answer has the answer refused, and is told of in turn.
    int requestToAnswer(uint32_t response, ANTFSRequestInfo* info);
    // Refused (0) for a request the host has since replaced or one
    // answered already. Taken while the engine serves a word of the host,
    // the answer is served after it.
    int sendDownloadResponse(uint8_t code, const ANTFSDownloadInfo& info, uint32_t fileSize, const uint8_t* data);
    int sendUploadResponse(uint8_t code, const void* info);
    // Answers the erase request the application was told of last; refused
    // (0) when the host has since asked to erase another file, or once
    // answered. Served as the download answer is.
    int sendEraseResponse(uint8_t code);

    // What the engine answers a serial request and an accepted pairing
    // with (up to 255 bytes each; empty unless set).
    void setFriendlyName(const uint8_t* name, uint32_t length);
    void setPasskey(const uint8_t* passkey, uint32_t length);

    // ANTChannelHandler.
    void attach(ANTFramer* framer, uint8_t channel) override;
    void onMessage(const uint8_t* message, uint16_t length) override;
    int isEnabled() const override { return m_state >= ANTFS_CLIENT_OPENING; }

    bool constructionFailed() const { return false; }

    // Tests only: every time-out of the engine divided by this (1 restores).
    static void setTimeScaleForTests(uint32_t divisor);
    // Tests only: called on the engine thread, without the lock, as each
    // download block is about to be made out, so a test can put a word of
    // the host just there (null: nothing).
    static void setBlockStartHookForTests(void (*hook)(void* context), void* context);

private:
    static void timerTick(void* self);
    // ANTFSEngineBase.
    void resetLocked() override;
    ANTFSResponse serve(uint8_t request, uint8_t* next) override;
    uint8_t stepAfterLocked() override;
    // The link time-out: without a word from the host for so long, the
    // link ends (or, without one, the application is answered for).
    uint32_t idleWaitMs() const override;
    void onIdle(std::unique_lock<std::recursive_mutex>& lock) override;

    // Radio work (engine thread).
    bool channelSetup();
    bool enterLink();
    bool closeChannel();
    void failChannel();
    void broadcastBeacon();
    void buildBeaconLocked(uint8_t out[8]) const;
    uint8_t status1Locked() const;
    uint32_t answerAuthentication();
    uint32_t serveDownload();
    uint8_t sendWithBeacon(const uint8_t* body, uint32_t length, uint32_t timeoutMs);

    // Receive side.
    void onEvent(uint8_t code);
    void onPacket(const uint8_t* data, bool first, bool last);
    void linkLayer(const uint8_t* data, bool first, bool last);
    void authLayer(const uint8_t* data, bool first, bool last);
    void transportLayer(const uint8_t* data, bool first, bool last);
    void finishAuthenticateLocked();
    // A host request the application answers: taken as the current one,
    // or, while the application answers another, as its replacement, of
    // whatever kind (tell: the request that tells or answers it).
    void takeRequestLocked(const ANTFSRequestInfo& request);
    void replaceRequestLocked(const ANTFSRequestInfo& request, uint8_t tell);
    // While the application is asked: the request that tells or answers
    // m_request, of a replacement not yet told or of the one told.
    uint8_t requestStepLocked() const;
    // A whole request of the host in the transport layer (step: the
    // request that tells or answers it).
    void hostAskedLocked(const ANTFSRequestInfo& request, uint8_t step);
    // Takes a request as the current one, showing the host it is busy.
    void askLocked(const ANTFSRequestInfo& request, uint8_t step);
    // An answer's serve ends (the transport layer again); a request that
    // came while it was on the air is taken and chained to be told.
    void answerEndedLocked(uint8_t* next);
    // An answer for a replaced request came: the replacement is told next.
    void tellReplacementLocked();
    bool waitingForApplication() const;

    static uint16_t periodOf(uint8_t code, uint16_t custom);
    static uint32_t scaled(uint32_t ms);

    PeriodicTimer m_timer;
    bool m_timerCreated = false;

    // Channel settings.
    uint8_t m_network = 0;
    uint8_t m_networkKey[8] = { 0x5B, 0x17, 0xC2, 0x90, 0x3E, 0xD8, 0x41, 0x6A };
    uint16_t m_deviceNumber = 100;
    uint8_t m_channelDeviceType = 1;
    uint8_t m_transmissionType = 5;
    uint16_t m_period = 4096;
    uint16_t m_customPeriod = 4096;
    bool m_powerSet = false;
    uint8_t m_beaconPower = 3;
    uint8_t m_linkPower = 3;

    ANTFSClientBlock m_block;
    std::string m_friendlyName;
    std::string m_passkey;

    // Beacon.
    uint8_t m_rf = 50;
    uint8_t m_periodCode = 3;
    uint32_t m_hostSerial = 0;

    // Burst intake.
    uint32_t m_packet = 0; // packets of the running burst so far
    bool m_discard = false;
    // The layer (0 link, 1 authentication, 2 transport) the running
    // burst's first packet came in: a burst is read by one layer only.
    uint8_t m_packetLayer = 0;
    bool m_messageWaiting = false;
    uint8_t m_lastCommand = 0; // of the last complete message
    std::atomic<bool> m_transferFailed { false };

    // Link command.
    uint8_t m_linkRf = 0;
    uint8_t m_linkPeriodCode = 0;

    // Authentication.
    uint8_t m_authCommand = 0;
    bool m_accept = false;
    uint8_t m_countdown = 255;
    bool m_pairingTimedOut = false;
    std::string m_hostName;
    uint32_t m_hostNameLength = 0; // announced
    bool m_hostNameAvailable = false;
    uint32_t m_passkeyPosition = 0;
    bool m_passkeyMatches = true;

    // Disconnect.
    uint8_t m_disconnectType = 0;
    uint8_t m_disconnectTime = 0;
    uint8_t m_disconnectAppTime = 0;

    // Request and transfer. m_request is the host's current request; a
    // request's packets gather in m_incoming until it is whole.
    ANTFSRequestInfo m_request;
    ANTFSRequestInfo m_incoming;
    uint32_t m_requestCount = 0; // numbers the host's requests
    uint32_t m_told = 0; // the request the application was told of last
    uint32_t m_answered = 0; // the request the pending answer is for
    // A replacement the application is not yet told of (the request that
    // tells it, or answers an upload), and whether it is due: once the
    // answer for the request it replaced came, so the application has one
    // request to answer at a time.
    uint8_t m_held = 0;
    bool m_tellDue = false;
    // The answer to m_request is on the air: the host has it, or gave up
    // on it, so a request it makes meanwhile is a new one, never its
    // replacement. That request (the last of them) waits in m_next until
    // the answer ends, with the step that tells it.
    bool m_answering = false;
    ANTFSRequestInfo m_next;
    uint8_t m_nextStep = 0;
    // When the application was asked: it answers within the link time-out.
    std::chrono::steady_clock::time_point m_askedAt;
    uint8_t m_responseCode = 255;
    uint16_t m_servedIndex = 0;
    uint32_t m_fileSize = 0;
    uint32_t m_offset = 0;
    uint32_t m_blockLength = 0;
    uint32_t m_blockLimit = 0;
    uint16_t m_crc = 0;
    const uint8_t* m_fileData = nullptr;
    // The block served last: where it started, the CRC before it, and the
    // file it came from (index, data, size), so a resume of another file
    // never continues from it.
    uint32_t m_blockStart = 0;
    uint16_t m_blockStartCrc = 0;
    bool m_haveBlockStart = false;
    uint16_t m_blockFileIndex = 0;
    const uint8_t* m_blockFileData = nullptr;
    uint32_t m_blockFileSize = 0;
    std::atomic<uint32_t> m_sent { 0 };

    uint8_t m_busy = 0;
    bool m_closing = false;
};

} // namespace senvoy
