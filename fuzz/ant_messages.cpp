// Bytes from the radio, as the library core and the command layer read
// them: parsed by the framer, handed to the channel of each message, and
// taken as the replies to requests, channel responses and transfer events.
//
// Every write is answered by the fuzzer's bytes, and then by the port with
// what ends the command's wait: a zeroed reply to a request, a refusal to a
// command (and the channel-closed event after a close), the transfer-completed
// event after a burst's last packet. The fuzzer's answers come first, so they
// decide each outcome; the port's only keep the command from waiting out its
// time-out, a millisecond or more each, which held the target to about 150
// inputs a second.
//
// A one-byte input holds no frame: that radio is silent to the command the
// byte names (a close it accepts but never reports closed), so each time-out
// is still run through, by one command per such input.
// fuzz-links: senvoy_objects
#include "ant/core/ant_command.h"
#include "ant/core/ant_framer.h"
#include "ant/core/checksums.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

using namespace senvoy;

// Any code but 0 refuses a command.
constexpr uint8_t kRefused = 0x15;

class ReplayPort : public ANTPort {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The command being sent gets no answer but the fuzzer's.
    bool silent = false;
    ANTPortListener* listener = nullptr;
    int configure(uint32_t, uint32_t) override { return 1; }
    void setListener(ANTPortListener* l) override { listener = l; }
    int open() override { return 1; }
    void close() override { }
    int write(const uint8_t* frame, uint32_t length) override
    {
        if (!listener)
            return 1;
        for (size_t i = 0; i < size; ++i)
            listener->onByte(data[i]);
        // A frame is sync, length, id, data, checksum and two zeros.
        if (length >= 5)
            answer(frame[2], frame + 3, frame[1]);
        return 1;
    }
    uint32_t setting() const override { return 0; }

private:
    void send(std::initializer_list<uint8_t> message)
    {
        uint8_t frame[ANT_MAX_FRAME] = { ANT_SYNC, uint8_t(message.size() - 1) };
        std::memcpy(frame + 2, message.begin(), message.size());
        const int n = int(message.size()) + 2;
        frame[n] = Checksum_Xor(frame, n);
        listener->onBytes(frame, uint32_t(n + 1));
    }
    void answer(uint8_t id, const uint8_t* body, uint8_t n)
    {
        const uint8_t channel = n > 0 ? body[0] : 0;
        if (silent && id != ANT_MSG_CLOSE_CHANNEL)
            return;
        // Zeros finish any frame the input left open (length, id, 41 data
        // bytes and a checksum at most) without starting one, so the answer
        // is read as a frame of its own.
        static const uint8_t zeros[ANT_MAX_DATA + 3] = {};
        listener->onBytes(zeros, sizeof zeros);
        switch (id) {
        case ANT_MSG_REQUEST:
            if (n >= 2)
                send({ body[1], channel, 0, 0, 0, 0, 0, 0, 0 });
            break;
        case ANT_MSG_BURST_DATA:
            // A transfer looks for a failure after every packet, so a failure
            // here would undo a completion the fuzzer's bytes sent; the
            // completion is looked at only once the last packet went.
            if (channel & 0x80)
                send({ ANT_MSG_EVENT, uint8_t(channel & 0x1F), 1, ANT_EVENT_TRANSFER_TX_COMPLETED });
            break;
        case ANT_MSG_CLOSE_CHANNEL:
            if (silent) {
                send({ ANT_MSG_EVENT, channel, id, 0 });
                break;
            }
            send({ ANT_MSG_EVENT, channel, id, kRefused });
            send({ ANT_MSG_EVENT, channel, 1, ANT_EVENT_CHANNEL_CLOSED });
            break;
        default:
            send({ ANT_MSG_EVENT, channel, id, kRefused });
            break;
        }
    }
};

void drain(ANTFramer& framer)
{
    uint8_t message[ANT_MESSAGE_SIZE];
    for (;;) {
        uint16_t n = framer.readMessage(message, ANT_MAX_DATA);
        if (n == ANT_NO_MESSAGE)
            break;
        if (n != ANT_READ_ERROR)
            (void)ANTFramer::channelOf(message, n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // setPort empties the ring, the parser and the error, so nothing of one
    // input reaches the next.
    static ANTFramer* framer = new ANTFramer();
    static ReplayPort* port = new ReplayPort();
    port->data = data;
    port->size = size;
    port->setListener(framer);
    framer->setPort(port);

    constexpr int kCommands = 6;
    const int silentTo = size == 1 ? data[0] % kCommands : -1;
    uint16_t number = 0;
    uint8_t type = 0, transmission = 0, status = 0, caps[4] = {};
    const uint8_t payload[16] = {};
    for (int command = 0; command < kCommands; ++command) {
        port->silent = command == silentTo;
        switch (command) {
        case 0:
            ANTCommand_RequestChannelId(framer, 1, &number, &type, &transmission, 1);
            break;
        case 1:
            ANTCommand_RequestChannelStatus(framer, 1, &status, 1);
            break;
        case 2:
            ANTCommand_RequestCapabilities(framer, caps, 1);
            break;
        case 3:
            ANTCommand_OpenChannel(framer, 1, 1);
            break;
        case 4:
            ANTCommand_CloseChannel(framer, 1, 1);
            break;
        default:
            ANTCommand_SendBurst(framer, 1, payload, sizeof payload, 1);
            break;
        }
        drain(*framer);
    }
    return 0;
}
