/*
 * Models the simulated radio's answers and its simulated world. handle() takes one host message by
 * id and data bytes and returns the answers in order. It applies dropped-message faults first,
 * then a pending late close, then length and channel checks, then injected response codes, and
 * finally the per-id changes to the eight channels and the network keys. advance() moves the
 * microsecond clock and ticks each open channel once per channel period, in time order. A tick
 * reports a master's broadcast, defers to the shared air, finds and tracks a strap or peer, or
 * ends a search that timed out. Each strap keeps its own beat state, which beatUntil() brings up
 * to the clock before any page is built and before any rate or pause change.
 */
#include "sim/ant_radio/ant_radio_model.h"
#include "sim/ant_radio/ant_peer.h"

#include <algorithm>
#include <limits>

namespace kivo::sim {

namespace {
// Data bytes each message needs at least.
size_t minLength(uint8_t id)
{
    // Ids not listed need one byte, so a message with no data is answered as invalid whatever its
    // id.
    switch (id) {
    case 0x41: case 0x4A: case 0x4B: case 0x4C: case 0x53: return 1;
    case 0x44: case 0x45: case 0x47: case 0x4D: case 0x60: case 0x71: return 2;
    case 0x42: case 0x43: case 0x48: case 0x49: case 0x5A: return 3;
    case 0x51: return 5;
    case 0x59: return 6;
    case 0x46: case 0x4E: case 0x4F: case 0x50: return 9;
    default: return 1;
    }
}

// Messages whose data byte 0 is a filler or a network, not a channel.
bool radioWide(uint8_t id)
{
    // For these ids handle() skips the channel range check and gives the switch no channel, so c
    // stays null for them.
    return id == 0x46 || id == 0x47 || id == 0x48 || id == 0x4A || id == 0x53;
}
} // namespace

void AntRadioModel::setResponseCode(uint8_t id, uint8_t code, int count)
{
    // Only positive counts are decremented in handle(), so a count of -1 never reaches zero and
    // the code stays until it is set again with 0.
    m_codes[id] = { code, count };
}

void AntRadioModel::dropMessages(uint8_t id, int count)
{
    // Counts work as for response codes: -1 drops every message with this id until the count is
    // set to 0.
    m_drops[id] = count;
}

void AntRadioModel::reset()
{
    // Faults, logged transfers, straps, peers, the clock and the reset count are kept; only
    // channel state, pending late closes and keys go back to power-on.
    m_channels = {};
    m_closing = {};
    m_keys = {};
    m_keySet = {};
}

uint8_t AntRadioModel::statusByte(uint8_t ch) const
{
    const AntSimChannel& c = channel(ch);
    // Example: a tracking slave (state 3, type 0x00) on network 1 gives 3 | 1 << 2 = 0x07.
    return uint8_t((c.state & 3) | ((c.network & 3) << 2) | ((c.type & 0x0F) << 4));
}

std::vector<AntMessage> AntRadioModel::transferEnd(uint8_t ch, const std::vector<uint8_t>& payload)
{
    // A lost acknowledgement only turns a would-be completion into a failure; under Failed or
    // Silent the callback is never asked.
    if (m_transferOutcome == TransferOutcome::Completed && m_loseAcknowledgement && m_loseAcknowledgement(payload))
        return { event(ch, 6) };
    switch (m_transferOutcome) {
    case TransferOutcome::Completed: return { event(ch, 5) };
    case TransferOutcome::Failed: return { event(ch, 6) };
    case TransferOutcome::Silent: break;
    }
    return {};
}

std::vector<AntMessage> AntRadioModel::handle(uint8_t id, const std::vector<uint8_t>& data)
{
    // A drop swallows the message before anything else, including a pending late close, so that
    // close stays pending.
    auto drop = m_drops.find(id);
    if (drop != m_drops.end() && drop->second != 0) {
        if (drop->second > 0)
            --drop->second;
        return {};
    }
    // The channel is the low five bits of byte 0. A capabilities request (0x4D with 0x54) belongs
    // to no channel, so it leaves the close pending.
    if (!data.empty() && !radioWide(id) && (data[0] & 0x1F) < kChannels && m_closing[data[0] & 0x1F]
        && !(id == 0x4D && data.size() >= 2 && data[1] == 0x54)) {
        // A late close ends once this message on its channel is answered.
        const uint8_t closing = data[0] & 0x1F;
        // Cleared before the nested call so that call takes the normal path instead of coming back
        // here; if the answered message starts a new late close, the flag is set again and this
        // close does not end yet.
        m_closing[closing] = false;
        std::vector<AntMessage> out = handle(id, data);
        if (!m_closing[closing]) {
            AntSimChannel& c = channel(closing);
            // Only an open channel falls back to assigned; an unassign answered meanwhile was
            // refused, because it needs state 1.
            if (c.state >= 2) {
                c.state = 1;
                c.strap = -1;
                c.peer = -1;
            }
            out.push_back(event(closing, 7));
        }
        return out;
    }
    // Bursts take channel and sequence bits from byte 0 themselves, so they bypass the checks
    // below.
    if (id == 0x50)
        return handleBurst(data);
    // With empty data ch is 0 only for the error answer; the length check right below rejects the
    // message.
    uint8_t ch = data.empty() ? 0 : data[0];
    if (data.size() < minLength(id) || (!radioWide(id) && id != 0x4D && ch >= kChannels)
        || (id == 0x46 && ch >= kNetworks))
        return { response(ch, id, CODE_INVALID_MESSAGE) };
    // An injected code is used only once the message has proved well-formed, and it changes
    // nothing; a count of 3 answers the next three such messages this way, then normal handling
    // resumes.
    auto fault = m_codes.find(id);
    if (fault != m_codes.end() && fault->second.count != 0) {
        if (fault->second.count > 0)
            --fault->second.count;
        return { response(ch, id, fault->second.code) };
    }
    if (!radioWide(id) && id != 0x4D && id != 0x4A && ch >= kChannels)
        return { response(ch, id, CODE_INVALID_MESSAGE) };
    // Radio-wide ids get no channel; every case below that dereferences c handles a channel id.
    AntSimChannel* c = radioWide(id) ? nullptr : &channel(ch);
    // Shared path for settings that need the channel at least assigned: in any state from assigned
    // to tracking the setting is applied and answered OK, while unassigned answers wrong state
    // without applying it.
    auto needAssigned = [&](auto apply) -> std::vector<AntMessage> {
        if (c->state == 0)
            return { response(ch, id, CODE_WRONG_STATE) };
        apply();
        return { response(ch, id, CODE_OK) };
    };
    switch (id) {
    case 0x41: // unassign
        // Only an assigned, closed channel may be unassigned; the default-constructed channel also
        // puts rf, period and search timeout back to their defaults.
        if (c->state != 1)
            return { response(ch, id, CODE_WRONG_STATE) };
        *c = AntSimChannel {};
        return { response(ch, id, CODE_OK) };
    case 0x42: // assign
        if (c->state != 0)
            return { response(ch, id, CODE_WRONG_STATE) };
        // The network must exist, or later key lookups would use a different network, since key()
        // wraps the index.
        if (data[2] >= kNetworks)
            return { response(ch, id, CODE_INVALID_MESSAGE) };
        c->state = 1;
        c->type = data[1];
        c->network = data[2];
        return { response(ch, id, CODE_OK) };
    // Little-endian period in 1/32768 s units: bytes 0x00 0x20 give 8192, which periodUs() turns
    // into 250000 us.
    case 0x43: return needAssigned([&] { c->period = uint16_t(data[1] | (data[2] << 8)); });
    case 0x44: return needAssigned([&] { c->searchTimeout = data[1]; });
    case 0x45: return needAssigned([&] { c->rf = data[1]; });
    case 0x49: return needAssigned([] {});
    case 0x51:
        return needAssigned([&] {
            c->deviceNumber = uint16_t(data[1] | (data[2] << 8));
            c->deviceType = data[3];
            c->transmissionType = data[4];
        });
    case 0x59:
        // The list index is checked before the state, so a bad index on an unassigned channel
        // answers invalid message, not wrong state.
        if (data[5] >= c->list.size())
            return { response(ch, id, CODE_INVALID_MESSAGE) };
        return needAssigned([&] {
            c->list[data[5]] = { uint16_t(data[1] | (data[2] << 8)), data[3], data[4] };
        });
    case 0x5A:
        // A size equal to the list's four entries is allowed, since it is an entry count, not an
        // index.
        if (data[1] > c->list.size())
            return { response(ch, id, CODE_INVALID_MESSAGE) };
        return needAssigned([&] {
            c->listSize = data[1];
            c->exclude = data[2] != 0;
        });
    case 0x60: return needAssigned([&] { c->txPower = data[1]; });
    case 0x71: return needAssigned([&] { c->proximity = data[1]; });
    case 0x46: // network key
        // Here ch is the network number, already checked against kNetworks above; the eight key
        // bytes follow it.
        for (int i = 0; i < 8; ++i)
            m_keys[ch][size_t(i)] = data[size_t(1 + i)];
        m_keySet[ch] = true;
        return { response(ch, id, CODE_OK) };
    case 0x47: case 0x48: case 0x53:
        // These answer on channel 0 whatever byte 0 held, and change nothing in the model.
        return { response(0, id, CODE_OK) };
    case 0x4A:
        // The answer is one message with id 0x6F instead of a response, and it comes after the
        // state is cleared.
        reset();
        ++m_resets;
        return { { 0x6F, { 0x20 } } };
    case 0x4B: // open
        if (c->state != 1)
            return { response(ch, id, CODE_WRONG_STATE) };
        c->state = 2;
        // The first tick comes one period after opening, not at once.
        c->nextUs = m_nowUs + periodUs(c->period);
        // A timeout of 255 means the search never times out; otherwise each unit is 2.5 s, so the
        // default 12 sets a deadline 30 s on.
        c->searchDeadlineUs = c->searchTimeout == 255 ? std::numeric_limits<uint64_t>::max()
                                                      : m_nowUs + uint64_t(c->searchTimeout) * 2500000u;
        c->strap = -1;
        c->peer = -1;
        c->misses = 0;
        return { response(ch, id, CODE_OK) };
    case 0x4C: // close
        if (c->state < 2)
            return { response(ch, id, CODE_WRONG_STATE) };
        // A late close answers OK but leaves the channel open until the next message on it is
        // answered (see the top of handle()).
        if (m_lateCloses != 0) {
            if (m_lateCloses > 0)
                --m_lateCloses;
            m_closing[ch] = true;
            return { response(ch, id, CODE_OK) };
        }
        c->state = 1;
        c->strap = -1;
        c->peer = -1;
        // The close answer comes before the closed event.
        return { response(ch, id, CODE_OK), event(ch, 7) };
    case 0x4D: return handleRequest(ch, data[1]);
    case 0x4E: { // broadcast data from the host: sent on the channel, heard by its peers
        // A channel that is receiving a peer hands the data to that peer; otherwise the data goes
        // on the air to the channels that hear it.
        if (c->peer >= 0 && data.size() >= 9)
            return peerData(ch, data, false);
        std::vector<AntMessage> out;
        airForward(ch, id, data, out);
        return out;
    }
    case 0x4F: // acknowledged data
        if (c->state < 2)
            return { response(ch, id, CODE_WRONG_STATE) };
        // The eight payload bytes after the channel byte are logged before delivery, whether a
        // peer or the air takes them.
        m_transfers.emplace_back(data.begin() + 1, data.begin() + 9);
        if (c->peer >= 0)
            return peerData(ch, data, true);
        {
            std::vector<AntMessage> out;
            airForward(ch, id, data, out);
            // The air's messages come before the transfer's end event in the answer list.
            auto end = transferEnd(ch, std::vector<uint8_t>(data.begin() + 1, data.begin() + 9));
            out.insert(out.end(), end.begin(), end.end());
            return out;
        }
    default:
        return { response(ch, id, CODE_INVALID_MESSAGE) };
    }
}

std::vector<AntMessage> AntRadioModel::handleRequest(uint8_t ch, uint8_t what)
{
    // Capabilities answer for any channel byte, which is why handle() does not range-check 0x4D.
    if (what == 0x54) // capabilities: channels, networks, option bytes
        return { { 0x54, { kChannels, kNetworks, 0x00, 0x00, 0x00, 0x00 } } };
    if (ch >= kChannels)
        return { response(ch, 0x4D, CODE_INVALID_MESSAGE) };
    const AntSimChannel& c = channel(ch);
    if (what == 0x52)
        return { { 0x52, { ch, statusByte(ch) } } };
    // For a channel-id request the answer comes from, in order: the peer being received, a master
    // heard on this radio or on another radio's air, the strap being received, and last the
    // channel's own configured id.
    if (what == 0x51 && c.peer >= 0) { // the device found
        const AntPeer& p = *m_peers[size_t(c.peer)];
        return { { 0x51,
            { ch, uint8_t(p.deviceNumber & 0xFF), uint8_t(p.deviceNumber >> 8), p.deviceType,
                p.transmissionType } } };
    }
    if (what == 0x51 && c.type == 0x00) { // a slave that hears a master: its id
        // Only the first channel that hears this one is reported.
        for (uint8_t peer : airPeers(ch)) {
            const AntSimChannel& m = channel(peer);
            return { { 0x51,
                { ch, uint8_t(m.deviceNumber & 0xFF), uint8_t(m.deviceNumber >> 8), m.deviceType,
                    m.transmissionType } } };
        }
        if (const AirChannel* m = remoteMaster(ch))
            return { { 0x51,
                { ch, uint8_t(m->deviceNumber & 0xFF), uint8_t(m->deviceNumber >> 8), m->deviceType,
                    m->transmissionType } } };
    }
    if (what == 0x51 && c.strap >= 0) { // the strap found
        const AntStrap& s = m_straps[size_t(c.strap)];
        return { { 0x51,
            { ch, uint8_t(s.deviceNumber & 0xFF), uint8_t(s.deviceNumber >> 8), s.deviceType,
                s.transmissionType } } };
    }
    if (what == 0x51)
        return { { 0x51,
            { ch, uint8_t(c.deviceNumber & 0xFF), uint8_t(c.deviceNumber >> 8), c.deviceType,
                c.transmissionType } } };
    // Request ids other than 0x54, 0x52 and 0x51 are refused as invalid.
    return { response(ch, 0x4D, CODE_INVALID_MESSAGE) };
}

std::vector<AntMessage> AntRadioModel::handleBurst(const std::vector<uint8_t>& data)
{
    if (data.size() < 9)
        return { response(data.empty() ? 0 : data[0] & 0x1F, 0x50, CODE_INVALID_MESSAGE) };
    uint8_t ch = data[0] & 0x1F;
    // Byte 0 packs the channel (bits 0-4), the sequence (bits 5-6) and the last-packet flag (bit
    // 7): 0xA1 is channel 1, sequence 1, last.
    uint8_t sequence = (data[0] >> 5) & 3;
    bool last = (data[0] & 0x80) != 0;
    if (ch >= kChannels)
        return { response(ch, 0x50, CODE_INVALID_MESSAGE) };
    AntSimChannel& c = channel(ch);
    std::vector<AntMessage> out;
    // Sequence 0 starts a new burst and discards any unfinished one on this channel.
    if (sequence == 0) {
        c.burstNext = 0;
        c.burstData.clear();
        // A burst the fault refuses is refused at its first packet, and
        // the rest of it ignored.
        auto fault = m_codes.find(0x50);
        if (fault != m_codes.end() && fault->second.count != 0) {
            if (fault->second.count > 0)
                --fault->second.count;
            out.push_back(response(ch, 0x50, fault->second.code));
            // With -1, every later packet of this burst passes without effect until the last one
            // resets the channel.
            c.burstNext = -1;
        }
    }
    if (c.burstNext >= 0) {
        if (c.state < 2) {
            out.push_back(response(ch, 0x50, CODE_WRONG_STATE));
            c.burstNext = -1;
        } else if (sequence != c.burstNext) {
            out.push_back(event(ch, 6)); // packets lost or out of order
            c.burstNext = -1;
        } else {
            c.burstData.insert(c.burstData.end(), data.begin() + 1, data.begin() + 9);
            airForward(ch, 0x50, data, out);
            // After sequence 3 the count wraps to 1, not 0, since 0 only starts a burst: 0, 1, 2,
            // 3, 1, 2, 3.
            c.burstNext = sequence == 3 ? 1 : sequence + 1;
        }
    }
    if (last) {
        // Only a burst that was neither refused nor broken is logged and ended; a one-packet burst
        // (sequence 0 with the last bit) also completes here.
        if (c.burstNext >= 0) {
            m_transfers.push_back(c.burstData);
            auto end = transferEnd(ch, c.burstData);
            out.insert(out.end(), end.begin(), end.end());
        }
        c.burstNext = 0;
        c.burstData.clear();
    }
    return out;
}

uint64_t AntRadioModel::periodUs(uint16_t period)
{
    // A period of 0 counts as 1 so the clock keeps moving; 8192 gives 250000 us and 8070 gives
    // 246276 us after integer division.
    return uint64_t(std::max<uint16_t>(period, 1)) * 1000000u / 32768u;
}

uint64_t AntRadioModel::beatUs(const AntStrap& s)
{
    // 61440 is 60 s in the 1/1024 s units of beat time, so this is the beat interval in us: 60 bpm
    // gives 1024 units, 1000000 us; 70 bpm gives 877 units, 856445 us.
    return uint64_t(61440u / std::max<uint32_t>(s.bpm, 1)) * 1000000u / 1024u;
}

int AntRadioModel::addStrap(const AntStrap& strap)
{
    m_straps.push_back(strap);
    // The first beat falls one interval after the strap is added.
    m_straps.back().nextBeatUs = m_nowUs + beatUs(strap);
    return int(m_straps.size() - 1);
}

void AntRadioModel::setStrapRate(int index, uint32_t bpm)
{
    AntStrap& s = strap(index);
    // Beats already due at the old rate are counted first, so the new rate applies from now.
    beatUntil(s, m_nowUs);
    s.bpm = std::max<uint32_t>(bpm, 1);
    s.nextBeatUs = m_nowUs + beatUs(s);
}

void AntRadioModel::setStrapPaused(int index, bool paused)
{
    AntStrap& s = strap(index);
    beatUntil(s, m_nowUs);
    s.paused = paused;
    // Resuming starts a fresh interval instead of firing the beats that fell while paused.
    if (!paused)
        s.nextBeatUs = m_nowUs + beatUs(s);
}

void AntRadioModel::beatUntil(AntStrap& s, uint64_t us)
{
    // Uses the same truncated interval as beatUs(), so beatTime advances by exactly the interval
    // and rolls over as a 16-bit counter.
    const uint16_t interval = uint16_t(61440u / std::max<uint32_t>(s.bpm, 1));
    // Catches up every beat due by us; a long gap adds several beats, and the one-byte count wraps
    // past 255.
    while (!s.paused && s.nextBeatUs <= us) {
        s.previousBeatTime = s.beatTime;
        s.beatTime = uint16_t(s.beatTime + interval);
        ++s.beatCount;
        s.nextBeatUs += beatUs(s);
    }
}

namespace {

// Whether a slave channel hears a device sending on the air (a strap or a
// peer): its RF, period and id match, its network has the device's key, and
// its list lets the device through.
template <class Device>
bool channelHears(const AntSimChannel& c, const Device& d, bool keySet, const std::array<uint8_t, 8>& key)
{
    // Only slave channels (type 0x00) hear, and RF and period must match exactly.
    if (!d.inRange || c.type != 0x00 || c.rf != d.rf || c.period != d.period)
        return false;
    // Zero fields in the channel act as wildcards; the top bit of the channel's device type is
    // masked off before comparing.
    if ((c.deviceType & 0x7F) != 0 && (c.deviceType & 0x7F) != d.deviceType)
        return false;
    if ((c.deviceNumber != 0 && c.deviceNumber != d.deviceNumber)
        || (c.transmissionType != 0 && c.transmissionType != d.transmissionType))
        return false;
    // A device with no key is heard on any network; a device with a key needs the channel's
    // network key set and equal to it byte for byte.
    if (!d.networkKey.empty()
        && (!keySet || d.networkKey.size() != key.size() || !std::equal(d.networkKey.begin(), d.networkKey.end(), key.begin())))
        return false;
    // With a list set, exclude false accepts only listed device numbers and exclude true rejects
    // them.
    if (c.listSize > 0) {
        bool listed = false;
        for (uint8_t i = 0; i < c.listSize; ++i)
            listed = listed || c.list[i].deviceNumber == d.deviceNumber;
        if (listed == c.exclude)
            return false;
    }
    return true;
}

} // namespace

bool AntRadioModel::hears(const AntSimChannel& c, const AntStrap& s) const
{
    return channelHears(c, s, hasKey(c.network), key(c.network));
}

bool AntRadioModel::hearsPeer(const AntSimChannel& c, const AntPeer& p) const
{
    return channelHears(c, p, hasKey(c.network), key(c.network));
}

AntMessage AntRadioModel::page(uint8_t ch, AntStrap& s)
{
    beatUntil(s, m_nowUs);
    // k also counts messages missed in tick(), so the page sequence keeps its place across
    // dropouts.
    const uint32_t k = s.messages++;
    // Without toggling, page 0 goes out with bytes 1-3 left at 0xFF.
    uint8_t p[8] = { 0, 0xFF, 0xFF, 0xFF };
    if (s.toggles) {
        // Example: messages 0-59 send page 4; 60-63, the sixteenth group of four, send page 1;
        // 124-127 send page 2; 188-191 send page 3; then the cycle repeats. Bit 7 flips every four
        // messages.
        uint8_t number = (k / 4) % 16 == 15 ? uint8_t(1 + (k / 64) % 3) : 4;
        p[0] = uint8_t(number | (((k / 4) & 1) << 7));
        if (number == 1) {
            // Run time in 2 s units, as three little-endian bytes.
            uint32_t t = uint32_t(m_nowUs / 2000000u);
            p[1] = uint8_t(t);
            p[2] = uint8_t(t >> 8);
            p[3] = uint8_t(t >> 16);
        } else if (number == 2) {
            p[1] = 15;
            p[2] = uint8_t(s.deviceNumber);
            p[3] = uint8_t(s.deviceNumber >> 8);
        } else if (number == 3) {
            p[1] = 1;
            p[2] = 2;
            p[3] = 3;
        } else {
            p[2] = uint8_t(s.previousBeatTime);
            p[3] = uint8_t(s.previousBeatTime >> 8);
        }
    }
    p[4] = uint8_t(s.beatTime);
    p[5] = uint8_t(s.beatTime >> 8);
    p[6] = s.beatCount;
    // The heart-rate byte saturates at 255.
    p[7] = uint8_t(std::min<uint32_t>(s.bpm, 255));
    return { 0x4E, { ch, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7] } };
}

void AntRadioModel::tick(uint8_t ch, std::vector<AntMessage>& out)
{
    // advance() calls this only for open channels, in state 2 or 3.
    AntSimChannel& c = m_channels[ch];
    // Masters report one event per period and skip the air and reception steps below.
    if (c.type & 0x10) { // a master: its broadcast went out this period
        out.push_back(event(ch, 3));
        return;
    }
    // When airTick() handles the tick, nothing else is done for this channel.
    if (airTick(ch))
        return;
    if (c.state == 2) {
        // A strap that another channel is already receiving is skipped; the first free strap this
        // channel hears is taken.
        for (size_t i = 0; i < m_straps.size() && c.strap < 0; ++i) {
            bool taken = false;
            for (const AntSimChannel& other : m_channels)
                taken = taken || (&other != &c && other.strap == int(i));
            if (!taken && hears(c, m_straps[i]))
                c.strap = int(i);
        }
        // Peers are searched only when no strap is heard.
        if (c.strap < 0)
            findPeer(c);
        if (c.strap < 0 && c.peer < 0) {
            if (m_nowUs >= c.searchDeadlineUs) {
                c.state = 1;
                out.push_back(event(ch, 1)); // search timed out
                out.push_back(event(ch, 7)); // channel closed
            }
            return;
        }
        // Tracking starts on this same tick, which goes on to send the first page or the first
        // peer data.
        c.state = 3;
        c.misses = 0;
    }
    if (c.peer >= 0) {
        tickPeer(ch, out);
        return;
    }
    AntStrap& s = m_straps[size_t(c.strap)];
    // An out-of-range strap or a pending dropout costs one message, and the page counter still
    // advances so the toggle sequence stays in step.
    if (!s.inRange || s.dropouts > 0) {
        ++s.messages;
        if (s.dropouts > 0)
            --s.dropouts;
        out.push_back(event(ch, 2)); // a message missed
        // Dropouts alone do not end tracking; eight misses in a row while out of range send the
        // channel back to searching with a fresh deadline.
        if (!s.inRange && ++c.misses >= 8) {
            out.push_back(event(ch, 8)); // back to searching
            c.state = 2;
            c.strap = -1;
            c.searchDeadlineUs = c.searchTimeout == 255 ? std::numeric_limits<uint64_t>::max()
                                                        : m_nowUs + uint64_t(c.searchTimeout) * 2500000u;
        }
        return;
    }
    c.misses = 0;
    out.push_back(page(ch, s));
}

std::vector<AntMessage> AntRadioModel::advance(uint64_t us)
{
    std::vector<AntMessage> out;
    // Ticks run one at a time, the earliest due first and ties to the lowest channel, so a channel
    // whose periods fall within target can tick several times.
    const uint64_t target = m_nowUs + us;
    for (;;) {
        int next = -1;
        for (uint8_t ch = 0; ch < kChannels; ++ch) {
            const AntSimChannel& c = m_channels[ch];
            if (c.state >= 2 && c.nextUs <= target && (next < 0 || c.nextUs < m_channels[size_t(next)].nextUs))
                next = ch;
        }
        if (next < 0)
            break;
        AntSimChannel& c = m_channels[size_t(next)];
        // max keeps the clock from going backwards when a channel's period was already due before
        // now.
        m_nowUs = std::max(m_nowUs, c.nextUs);
        // Each tick schedules the next one a period later, so advancing 1 s on a channel with a
        // 250000 us period ticks it four times.
        c.nextUs += periodUs(c.period);
        tick(uint8_t(next), out);
    }
    // The clock ends exactly at target, and straps that no channel receives still beat up to it.
    m_nowUs = target;
    for (AntStrap& s : m_straps)
        beatUntil(s, m_nowUs);
    return out;
}

} // namespace kivo::sim
