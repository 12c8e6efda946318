// Every profile's channel closed and opened again while the library's
// receive thread lags behind the radio: what the application hears once the
// receive thread catches up.
#include "ant/core/ant_device_manager.h"
#include "ant/core/ant_library.h"
#include "sim/ant_radio/sensor_models.h"
#include "tests/ant/profiles/profile_fixture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace senvoy;
using namespace profiletest;
using kivo::sim::AntPagedDevice;
using kivo::sim::AntPeer;
using kivo::sim::AntPowerMeter;
using kivo::sim::AntRadioModel;
using kivo::sim::AntSpeedCadenceSensor;

namespace {

constexpr uint16_t kDevice = 0x0505;
constexpr uint8_t kChannel = 2;

struct Kind {
    const char* name;
    int (*connect)(uint8_t, uint16_t, uint8_t);
    int (*disconnect)(uint8_t);
    int (*configureList)(uint8_t, const uint16_t*, uint8_t, uint8_t);
    std::function<std::shared_ptr<AntPeer>()> peer; // null: a heart-rate strap
    Bytes key;
    uint32_t periodMs;
};

std::shared_ptr<AntPeer> paged(AntPagedDevice device)
{
    return std::make_shared<AntPagedDevice>(std::move(device));
}

const Kind kKinds[] = {
    { "HRM", &ANTHRM_Connect, &ANTHRM_Disconnect, &ANTHRM_ConfigureList, nullptr, kKey1, 246 },
    { "SAC", &ANTSAC_Connect, &ANTSAC_Disconnect, &ANTSAC_ConfigureList,
        [] { return std::make_shared<AntSpeedCadenceSensor>(); }, kKey1, 247 },
    { "PWR", &ANTPWR_Connect, &ANTPWR_Disconnect, &ANTPWR_ConfigureList,
        [] { return std::make_shared<AntPowerMeter>(AntPowerMeter::Kind::CrankTorque); }, kKey1, 250 },
    { "LEV", &ANTLEV_Connect, &ANTLEV_Disconnect, &ANTLEV_ConfigureList,
        [] { return paged(AntPagedDevice::lightElectricVehicle()); }, kKey1, 250 },
    { "BSD", &ANTBSD_Connect, &ANTBSD_Disconnect, &ANTBSD_ConfigureList, [] { return paged(AntPagedDevice::bsd()); },
        Bytes(8, 0), 125 },
    { "GNS", &ANTGNS_Connect, &ANTGNS_Disconnect, &ANTGNS_ConfigureList, [] { return paged(AntPagedDevice::gns()); },
        Bytes(8, 0), 125 },
    { "SMANO", &ANTSMANO_Connect, &ANTSMANO_Disconnect, &ANTSMANO_ConfigureList,
        [] { return paged(AntPagedDevice::smano()); }, kKey2, 250 },
    { "TRN", &ANTTRN_Connect, &ANTTRN_Disconnect, &ANTTRN_ConfigureList, [] { return paged(AntPagedDevice::trn()); },
        kKey1, 494 },
    { "VTX", &ANTVTX_Connect, &ANTVTX_Disconnect, &ANTVTX_ConfigureList, [] { return paged(AntPagedDevice::vtx()); },
        Bytes(8, 0), 250 },
};

// What the application does while the receive thread lags: each closes the
// channel and opens it again.
enum class Sequence {
    Reconnect, // Disconnect, Connect
    ListAndReconnect, // a new list, Disconnect, Connect
    List, // a new list
    RefusedListAndConnect, // a new list the radio refuses after the close, Connect
};

struct Row {
    const Kind* kind;
    Sequence sequence;
};

const char* nameOf(Sequence s)
{
    switch (s) {
    case Sequence::Reconnect: return "Reconnect";
    case Sequence::ListAndReconnect: return "ListAndReconnect";
    case Sequence::List: return "List";
    case Sequence::RefusedListAndConnect: return "RefusedListAndConnect";
    }
    return "";
}

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.kind->name << ", " << nameOf(row.sequence);
}

// Holds the library's receive thread once it handed on a page of its own
// on the barrier's channel (so the barrier counted it), before it reads the
// next message: outside the lock that Disconnect and Connect take, while
// the port's reader still answers their commands.
struct ReceiveGate {
    static constexpr uint8_t kMark = 0xA5; // the page's first byte
    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
    bool held = false;

    // Until release().
    bool hold(kivo::sim::AntRadioSim& sim)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            holding = true;
        }
        sim.injectFrame(0x4E, { 7, kMark, 0, 0, 0, 0, 0, 0, 0 });
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        holding = false;
        cv.notify_all();
    }
    void pass(const uint8_t* message, uint16_t length)
    {
        // Only its own page: a barrier page that the receive thread hands
        // on as hold() begins is no place to stop.
        if (message[0] != 0x4E || length < 9 || message[1] != 7 || message[2] != kMark)
            return;
        std::unique_lock<std::mutex> lock(m);
        if (!holding)
            return;
        held = true;
        cv.notify_all();
        // Bounded, so a failing test cannot hang the library's end.
        cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return !holding; });
        held = false;
    }
};

class LaggingManager : public ANTDeviceManager {
public:
    explicit LaggingManager(ReceiveGate& gate)
        : m_gate(gate)
    {
    }

protected:
    void dispatch(const uint8_t* message, uint16_t length) override
    {
        ANTDeviceManager::dispatch(message, length);
        m_gate.pass(message, length);
    }

private:
    ReceiveGate& m_gate;
};

// The library on the simulated radio with its receive thread to hold, and
// a sensor of a kind for the profile to find.
struct LaggingRadio : LibraryFixture {
    ReceiveGate gate;

    void SetUp() override
    {
        ANTLIB_SetManagerFactoryForTests([this] { return new LaggingManager(gate); });
        LibraryFixture::SetUp();
    }
    void TearDown() override
    {
        gate.release();
        LibraryFixture::TearDown();
        ANTLIB_SetManagerFactoryForTests(nullptr);
    }
    void addSensor(const Kind& kind)
    {
        if (!kind.peer) {
            kivo::sim::AntStrap strap;
            strap.deviceNumber = kDevice;
            strap.bpm = 80;
            strap.networkKey = kind.key;
            ASSERT_GE(sim.addStrap(strap), 0);
            return;
        }
        std::shared_ptr<AntPeer> peer = kind.peer();
        peer->deviceNumber = kDevice;
        peer->networkKey = kind.key;
        sim.withModel([&](AntRadioModel& m) { m.addPeer(peer); });
    }
    // The closed records of the channel from record index from on.
    size_t closedRecords(size_t from)
    {
        size_t n = 0;
        for (size_t i = from; i < records.size(); ++i) {
            Record r = records.at(i);
            if (r.bytes.size() >= 2 && r.bytes[0] == kChannel && r.bytes[1] == 0)
                ++n;
        }
        return n;
    }
};

struct ReopenRadio : LaggingRadio, ::testing::WithParamInterface<Row> {
    const Kind& kind() const { return *GetParam().kind; }
};

struct NewProfileRadio : LaggingRadio, ::testing::WithParamInterface<const Kind*> {
    const Kind& kind() const { return *GetParam(); }
};

void PrintTo(const Kind* kind, std::ostream* out)
{
    *out << kind->name;
}

std::vector<Row> allRows()
{
    std::vector<Row> rows;
    for (const Kind& k : kKinds)
        for (Sequence s : { Sequence::Reconnect, Sequence::ListAndReconnect, Sequence::List,
                 Sequence::RefusedListAndConnect })
            rows.push_back({ &k, s });
    return rows;
}

std::vector<const Kind*> allKinds()
{
    std::vector<const Kind*> kinds;
    for (const Kind& k : kKinds)
        kinds.push_back(&k);
    return kinds;
}

} // namespace

TEST_P(ReopenRadio, NoCloseBeforeTheLastOpenIsReported)
{
    // The caller's commands are answered where the radio's messages arrive,
    // while the application hears of them from the receive thread. Held
    // here, that thread hands on the closed events of the sequence's closes
    // only after its last call returned and the channel searches again.
    const Sequence sequence = GetParam().sequence;
    addSensor(kind());
    ASSERT_EQ(kind().connect(kChannel, 0, 10), 1);
    step(8, kind().periodMs);
    ASSERT_EQ(SensorTable_Get(kChannel)->state(), ANTSensorProfile::STATE_TRACKING);
    if (sequence == Sequence::RefusedListAndConnect)
        sim.withModel([](AntRadioModel& m) { m.setResponseCode(0x59, AntRadioModel::CODE_INVALID_MESSAGE, 1); });

    ASSERT_TRUE(gate.hold(sim));
    const uint16_t list[] = { kDevice };
    int listed = 1, disconnected = 1, connected = 1;
    if (sequence != Sequence::Reconnect)
        listed = kind().configureList(kChannel, list, 1, 0);
    if (sequence == Sequence::Reconnect || sequence == Sequence::ListAndReconnect)
        disconnected = kind().disconnect(kChannel);
    if (sequence != Sequence::List)
        connected = kind().connect(kChannel, 0, 10);
    const size_t afterLastCall = records.size();
    gate.release();
    ASSERT_EQ(listed, sequence == Sequence::RefusedListAndConnect ? 0 : 1);
    ASSERT_EQ(disconnected, 1);
    ASSERT_EQ(connected, 1);
    ASSERT_TRUE(barrier.pass(sim));
    EXPECT_EQ(closedRecords(afterLastCall), 0u);
    EXPECT_EQ(SensorTable_Get(kChannel)->state(), ANTSensorProfile::STATE_SEARCHING);

    // A close of the channel as it is now still reaches the application.
    inject(0x40, { kChannel, 1, 7 });
    EXPECT_EQ(closedRecords(afterLastCall), 1u);
    EXPECT_EQ(SensorTable_Get(kChannel)->state(), ANTSensorProfile::STATE_CLOSED);
}

TEST_P(NewProfileRadio, HearsNoCloseOfTheChannelsEarlierProfile)
{
    // After a Disconnect the channel's next profile is made by whatever the
    // application asks of the channel first; a new list is refused, as
    // nothing is open. The Disconnect's closed event, handed on late,
    // reaches that profile.
    ASSERT_EQ(kind().connect(kChannel, 0, 10), 1);
    const size_t before = records.size();
    ASSERT_TRUE(gate.hold(sim));
    const int disconnected = kind().disconnect(kChannel);
    const uint16_t list[] = { kDevice };
    const int listed = kind().configureList(kChannel, list, 1, 0);
    gate.release();
    ASSERT_EQ(disconnected, 1);
    ASSERT_EQ(listed, 0);
    ASSERT_TRUE(barrier.pass(sim));
    EXPECT_EQ(closedRecords(before), 0u);

    ASSERT_EQ(kind().connect(kChannel, 0, 10), 1);
    ASSERT_TRUE(barrier.pass(sim));
    EXPECT_EQ(closedRecords(before), 0u);
    EXPECT_EQ(SensorTable_Get(kChannel)->state(), ANTSensorProfile::STATE_SEARCHING);
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, ReopenRadio, ::testing::ValuesIn(allRows()),
    [](const ::testing::TestParamInfo<Row>& info) {
        return std::string(info.param.kind->name) + nameOf(info.param.sequence);
    });

INSTANTIATE_TEST_SUITE_P(EveryProfile, NewProfileRadio,
    ::testing::ValuesIn(allKinds()),
    [](const ::testing::TestParamInfo<const Kind*>& info) { return std::string(info.param->name); });
