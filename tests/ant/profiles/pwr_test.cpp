// The power-meter profile: its decoder on payloads fed straight in, and its
// exports and calibrations on the simulated radio with simulated meters.
#include "ant/profiles/pwr_sensor.h"
#include "platform/debug.h"
#include "sim/ant_radio/sensor_models.h"
#include "tests/ant/profiles/profile_fixture.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

using namespace senvoy;
using namespace profiletest;
using kivo::sim::AntPage;
using kivo::sim::AntPowerMeter;
using kivo::sim::AntRadioModel;

namespace {

// Drives one PWRSensor directly, with no radio: pages go in through receivePage, and each record
// the sensor gives is caught by the shared callback into records.
struct PwrDecoder : ::testing::Test {
    Records records;
    PWRSensor pwr;
    void SetUp() override
    {
        // The callback is set process-wide, so it is pointed at this fixture's records here and
        // cleared in TearDown, before records is destroyed with the fixture.
        ANTSensor_SetCallback(&Records::callback, &records);
        // A null framer is enough for decoding; the channel given here comes back as byte 0 of
        // each record, which the tests check as 5.
        pwr.attach(nullptr, 5);
    }
    void TearDown() override { ANTSensor_SetCallback(nullptr, nullptr); }
    void feed(PWRSensor& s, const Bytes& p) { s.receivePage(p.data()); }
    void feed(const Bytes& p) { feed(pwr, p); }
    // Only the bytes of the newest record; tests that also need the code read records.last()
    // themselves.
    Bytes last() { return records.last().bytes; }
};

// Reads a double at a byte offset of a record; as with fieldAt, an offset whose eight bytes run
// past the end gives 0 rather than reading beyond the record.
double doubleAt(const Bytes& r, size_t offset)
{
    return fieldAt<double>(r, offset);
}

} // namespace

TEST_F(PwrDecoder, EachKindOfMeterGivesItsReadings)
{
    // One expected field of the final record; 32-bit fields are compared as unsigned integers, and
    // offset 4 only by its low byte.
    struct Reading {
        size_t offset;
        double value; // doubles; whole numbers for the 32-bit fields
        bool isDouble;
    };
    // A run of pages fed to a fresh decoder, the kind expected at record byte 2, and the fields to
    // check in the record the last page gives.
    struct Case {
        const char* name;
        std::vector<Bytes> pages;
        uint8_t type;
        std::vector<Reading> readings;
    };
    // First case traced: the period goes from 0x03E8 to 0x0BE8, 2048 ticks of 1/2048 s for one
    // event, so cadence at 120 is 60; torque goes from 0 to 0x0280, and 640 / 32 = 20 at 112;
    // angular velocity at 104 is 6.28125, and power at 56 is 20 x 6.28125 = 125.625.
    const Case cases[] = {
        { "crank torque",
            { { 0x12, 0x0A, 0x01, 0x3C, 0xE8, 0x03, 0x00, 0x00 }, { 0x12, 0x0B, 0x02, 0x3C, 0xE8, 0x0B, 0x80, 0x02 } },
            3, { { 120, 60, false }, { 104, 6.28125, true }, { 112, 20, true }, { 56, 125.625, true }, { 76, 1, false },
                   { 80, 1, false }, { 4, 60, false } } },
        { "wheel torque",
            { { 0x11, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 }, { 0x11, 0x04, 0x03, 0xFF, 0x00, 0x0C, 0x00, 0x00 } },
            2, { { 88, 14.904, true }, { 96, 6.21, true }, { 56, 0, true }, { 64, 1, false } } },
        { "crank torque frequency",
            { { 0x01, 0x10, 0x01, 0xFF, 0xFF, 0xFF, 0x01, 0xF4 }, { 0x20, 0x05, 0x00, 0xC8, 0x10, 0x00, 0x20, 0x00 },
                { 0x20, 0x06, 0x00, 0xC8, 0x17, 0xD0, 0x22, 0x58 } },
            4, { { 120, 60, false }, { 112, 5, true }, { 56, 31.40625, true }, { 128, 1, false } } },
        { "ticks below the zero offset",
            { { 0x01, 0x10, 0x01, 0xFF, 0xFF, 0xFF, 0x01, 0xF4 }, { 0x20, 0x05, 0x00, 0xC8, 0x10, 0x00, 0x20, 0x00 },
                { 0x20, 0x06, 0x00, 0xC8, 0x17, 0xD0, 0x22, 0x58 }, { 0x20, 0x07, 0x00, 0xC8, 0x1F, 0xA0, 0x24, 0x38 } },
            4, { { 120, 60, false }, { 112, 0, true }, { 56, 0, true } } },
        { "many ticks in a second",
            { { 0x01, 0x10, 0x01, 0xFF, 0xFF, 0xFF, 0x01, 0xF4 }, { 0x20, 0x05, 0x00, 0xC8, 0x10, 0x00, 0x20, 0x00 },
                { 0x20, 0x06, 0x00, 0xC8, 0x17, 0xD0, 0x22, 0x58 }, { 0x20, 0x07, 0x00, 0xC8, 0x1F, 0xA0, 0x4B, 0x48 } },
            4, { { 112, 499, true }, { 56, 3134.34375, true } } },
        // Products beyond 32 bits: torque x angular velocity, circumference
        // x events x 7372800, torque x cadence x 804.
        { "crank torque, products beyond 32 bits",
            { { 0x12, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 }, { 0x12, 0x01, 0x01, 0xFF, 0x10, 0x00, 0xFF, 0xFF } },
            3, { { 120, 7680, false }, { 104, 804, true }, { 112, 2047.96875, true }, { 56, 1646566.875, true } } },
        // Three wheel ticks but two torque events: the distance goes by the
        // ticks, the speed by the events.
        { "wheel torque, ticks and events differ",
            { { 0x11, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 }, { 0x11, 0x03, 0x03, 0xFF, 0x00, 0x08, 0x00, 0x00 } },
            2, { { 88, 14.904, true }, { 96, 6.21, true }, { 76, 2, false }, { 80, 3, false } } },
        // Back to wheel torque after another kind: the distance starts again.
        { "wheel torque after another kind",
            { { 0x11, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 }, { 0x11, 0x04, 0x03, 0xFF, 0x00, 0x0C, 0x00, 0x00 },
                { 0x20, 0x05, 0x00, 0xC8, 0x10, 0x00, 0x20, 0x00 }, { 0x11, 0x05, 0x0A, 0xFF, 0x00, 0x10, 0x00, 0x00 },
                { 0x11, 0x07, 0x0C, 0xFF, 0x00, 0x18, 0x00, 0x00 } },
            2, { { 88, 14.904, true }, { 96, 4.14, true }, { 80, 2, false } } },
        // Cadence byte 255 is no cadence: the last one stays.
        { "crank torque, an invalid cadence byte",
            { { 0x12, 0x0A, 0x01, 0x3C, 0xE8, 0x03, 0x00, 0x00 }, { 0x12, 0x0B, 0x02, 0xFF, 0xE8, 0x0B, 0x80, 0x02 } },
            3, { { 4, 60, false }, { 120, 60, false } } },
        { "wheel torque, products beyond 32 bits",
            { { 0x11, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 }, { 0x11, 0x03, 0x03, 0xFF, 0x00, 0x08, 0x00, 0x00 } },
            2, { { 88, 22.356, true }, { 96, 6.21, true } } },
        { "crank torque frequency, products beyond 32 bits",
            { { 0x20, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00 }, { 0x20, 0x01, 0x00, 0x64, 0x07, 0xD0, 0x9C, 0x40 } },
            4, { { 120, 60, false }, { 112, 4000, true }, { 56, 25125, true }, { 104, 6.28125, true } } },
    };
    for (const Case& c : cases) {
        // Attaching again on channel 5 is how these tests start the decoder over, so each case
        // begins without the counts of the case before.
        pwr.attach(nullptr, 5);
        records.clear();
        for (const Bytes& p : c.pages)
            feed(p);
        // Every page, including the first of a kind, gives exactly one record, so the count must
        // equal the number of pages.
        ASSERT_EQ(records.size(), c.pages.size()) << c.name; // one record a page
        Bytes r = last();
        // Every record checked in these tests is 136 bytes with code 103; byte 1 is 1 here, and 0
        // once the meter is reported gone.
        EXPECT_EQ(records.last().code, 103u);
        ASSERT_EQ(r.size(), 136u);
        EXPECT_EQ(r[0], 5) << c.name;
        EXPECT_EQ(r[1], 1) << c.name;
        EXPECT_EQ(r[2], c.type) << c.name;
        for (const Reading& want : c.readings) {
            if (want.isDouble)
                EXPECT_DOUBLE_EQ(doubleAt(r, want.offset), want.value) << c.name << " @" << want.offset;
            else
                EXPECT_EQ(fieldAt<uint32_t>(r, want.offset) & (want.offset == 4 ? 0xFF : 0xFFFFFFFF),
                    uint32_t(want.value))
                    << c.name << " @" << want.offset;
        }
    }
}

TEST_F(PwrDecoder, TheFirstPageOfAKindCarriesItsOwnFieldsOnly)
{
    // The first crank page alone: bytes 16 to 19 take its page bytes 1, 2, 4 and 5, while
    // everything from 56 on stays zero, as there is no earlier page to take differences from.
    feed({ 0x12, 0x0A, 0x01, 0x3C, 0xE8, 0x03, 0x00, 0x00 });
    Bytes r = last();
    EXPECT_EQ(r[2], 3);
    EXPECT_EQ(Bytes(r.begin() + 14, r.begin() + 20), (Bytes { 0, 0, 0x0A, 1, 0xE8, 3 }));
    EXPECT_EQ(Bytes(r.begin() + 56, r.end()), Bytes(136 - 56, 0));
    feed({ 0x12, 0x0B, 0x02, 0x3C, 0xE8, 0x0B, 0x80, 0x02 });
    // With a second page, differences exist and power appears, the same 125.625 as in the case
    // table.
    EXPECT_DOUBLE_EQ(doubleAt(last(), 56), 125.625);

    // A wheel page: another kind, the record starts again.
    feed({ 0x11, 0x01, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00 });
    // A wheel page after crank pages starts the record over: kind 2, page byte 1 copied to 10, the
    // crank bytes at 16 to 19 zeroed and the computed area empty again.
    r = last();
    EXPECT_EQ(r[2], 2);
    EXPECT_EQ(r[10], 1);
    EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 20), Bytes(4, 0)); // the crank page's fields went
    EXPECT_EQ(Bytes(r.begin() + 56, r.end()), Bytes(136 - 56, 0));
}

TEST_F(PwrDecoder, ANewZeroOffsetClearsWhatTheOldOneGave)
{
    // Calibration page 0x01 with 0x10, 0x01 sets a zero offset of 0x01F4, 500, read high byte
    // first; the two 0x20 pages after it then yield power, angular velocity and events.
    feed({ 0x01, 0x10, 0x01, 0xFF, 0xFF, 0xFF, 0x01, 0xF4 });
    feed({ 0x20, 0x05, 0x00, 0xC8, 0x10, 0x00, 0x20, 0x00 });
    feed({ 0x20, 0x06, 0x00, 0xC8, 0x17, 0xD0, 0x22, 0x58 });
    Bytes before = last();
    ASSERT_EQ(before[2], 4);
    ASSERT_NE(doubleAt(before, 56), 0); // power
    ASSERT_NE(doubleAt(before, 104), 0); // angular velocity
    ASSERT_NE(fieldAt<uint32_t>(before, 128), 0u); // events
    // The same page with 0x0200, 512, replaces the offset: 0x21 at byte 28, the offset at 30 and
    // again at 132, and the figures computed under the old offset are cleared.
    feed({ 0x01, 0x10, 0x01, 0xFF, 0xFF, 0xFF, 0x02, 0x00 });
    Bytes r = last();
    EXPECT_EQ(r[28], 0x21);
    EXPECT_EQ(fieldAt<uint16_t>(r, 30), 0x200);
    EXPECT_EQ(fieldAt<uint16_t>(r, 132), 0x200);
    EXPECT_EQ(Bytes(r.begin() + 56, r.begin() + 64), Bytes(8, 0));
    EXPECT_EQ(Bytes(r.begin() + 104, r.begin() + 124), Bytes(20, 0)); // angular velocity, torque, cadence
    EXPECT_EQ(Bytes(r.begin() + 128, r.begin() + 132), Bytes(4, 0));
}

TEST_F(PwrDecoder, PowerOnlyMetersAreRecognisedAfterFourPages)
{
    std::vector<int> types;
    // Six power-only pages with events 1 to 6 and an accumulated value of e x 200; the kind stays
    // 0 for three pages and becomes 1 on the fourth.
    for (uint8_t e = 1; e <= 6; ++e) {
        feed({ 0x10, e, uint8_t(0x80 | 50), 90, uint8_t(e * 200), uint8_t((e * 200) >> 8), 200, 0 });
        types.push_back(last()[2]);
    }
    EXPECT_EQ(types, (std::vector<int> { 0, 0, 0, 1, 1, 1 }));
    Bytes r = last();
    // After event 6: byte 3 is the event count, byte 4 is page byte 3 (90), byte 5 the pedal byte,
    // the 16-bit value at 8 comes from page bytes 6 and 7; 72 counts events 5 and 6 after the kind
    // was settled at event 4, so 2.
    EXPECT_EQ(r[3], 6);
    EXPECT_EQ(r[4], 90);
    EXPECT_EQ(r[5], 0x80 | 50);
    EXPECT_EQ(fieldAt<uint16_t>(r, 8), 200);
    EXPECT_EQ(fieldAt<uint32_t>(r, 72), 2u); // events since the kind was known

    // Pedal power bytes above 100 percent are no pedal power; 100 is.
    const std::pair<uint8_t, uint8_t> pedals[] = { { 0xFF, 0 }, { 101, 0 }, { 100, 100 }, { 0x80 | 100, 0x80 | 100 } };
    for (const auto& pedal : pedals) {
        feed({ 0x10, 7, pedal.first, 90, 0, 0, 0, 0 });
        EXPECT_EQ(last()[5], pedal.second) << int(pedal.first);
    }
}

TEST_F(PwrDecoder, AStandingCrankStopsPowerAndCadence)
{
    // Two crank pages one event apart set cadence 60 and torque 20; repeating the second page then
    // adds no event.
    feed({ 0x12, 0x0A, 0x01, 0x3C, 0xE8, 0x03, 0x00, 0x00 });
    feed({ 0x12, 0x0B, 0x02, 0x3C, 0xE8, 0x0B, 0x80, 0x02 });
    for (int i = 1; i <= 12; ++i) {
        feed({ 0x12, 0x0B, 0x02, 0x3C, 0xE8, 0x0B, 0x80, 0x02 });
        // The uint32 at 64 stays 0 through eleven unchanged repeats and turns 1 on the twelfth,
        // and by then cadence, angular velocity and power are zero.
        EXPECT_EQ(fieldAt<uint32_t>(last(), 64), i >= 12 ? 1u : 0u) << i;
    }
    Bytes r = last();
    EXPECT_EQ(fieldAt<uint32_t>(r, 120), 0u);
    EXPECT_DOUBLE_EQ(doubleAt(r, 104), 0);
    EXPECT_DOUBLE_EQ(doubleAt(r, 56), 0); // no power from a standing crank
    // The event count wraps from 255 to 0: one event.
    pwr.attach(nullptr, 5);
    // Across the wrap of the event byte from 0xFF to 0x00, the period goes from 0xFFF0 to 0x07F0
    // and the torque from 0xFFF0 to 0x0270, modulo 16 bits: 2048 ticks for one event give cadence
    // 60, and 640 / 32 = 20 torque.
    feed({ 0x12, 0xFF, 0x01, 0x3C, 0xF0, 0xFF, 0xF0, 0xFF });
    feed({ 0x12, 0x00, 0x02, 0x3C, 0xF0, 0x07, 0x70, 0x02 });
    r = last();
    EXPECT_EQ(fieldAt<uint32_t>(r, 120), 60u);
    EXPECT_DOUBLE_EQ(doubleAt(r, 112), 20);
}

TEST_F(PwrDecoder, TwoMetersKeepTheirOwnFigures)
{
    // A second decoder on channel 6, fed between the first one's pages, shows that each keeps its
    // own previous page.
    PWRSensor other;
    other.attach(nullptr, 6);
    feed({ 0x12, 0x0A, 0x01, 0x3C, 0xE8, 0x03, 0x00, 0x00 });
    feed(other, { 0x12, 0x64, 0x01, 0x3C, 0x00, 0x40, 0x00, 0x10 });
    feed({ 0x12, 0x0B, 0x02, 0x3C, 0xE8, 0x0B, 0x80, 0x02 });
    EXPECT_EQ(fieldAt<uint32_t>(last(), 120), 60u);
    EXPECT_DOUBLE_EQ(doubleAt(last(), 112), 20);
    // The second meter goes from event 0x64 to 0x66, period 0x4000 to 0x4800 and torque 0x1000 to
    // 0x1200, all differences taken from its own earlier page and not from channel 5's.
    feed(other, { 0x12, 0x66, 0x03, 0x3C, 0x00, 0x48, 0x00, 0x12 });
    Bytes r = last();
    EXPECT_EQ(r[0], 6);
    EXPECT_EQ(fieldAt<uint32_t>(r, 120), 120u); // 2 events in 2048/2048 s
    EXPECT_DOUBLE_EQ(doubleAt(r, 112), 8); // 512/32 over 2 events
}

TEST_F(PwrDecoder, TwoPowerOnlyMetersCountTheirOwnEvents)
{
    PWRSensor other;
    other.attach(nullptr, 6);
    struct Meter {
        PWRSensor& sensor;
        uint8_t firstEvent, eventStep;
        std::vector<int> types;
    };
    // The meters start and step differently, one from 250 by 1 up to 255 and one from 10 by 3 up
    // to 25, so counts mixed between them would show.
    Meter meters[] = { { pwr, 250, 1, {} }, { other, 10, 3, {} } };
    for (int i = 0; i < 6; ++i) {
        for (Meter& m : meters) {
            const uint8_t e = uint8_t(m.firstEvent + i * m.eventStep);
            const uint16_t accumulated = uint16_t(e * 200);
            feed(m.sensor, { 0x10, e, 0xFF, 90, uint8_t(accumulated), uint8_t(accumulated >> 8), 200, 0 });
            m.types.push_back(last()[2]);
        }
    }
    for (const Meter& m : meters) {
        // Each sensor's own record is read through record(), since records.last() holds only
        // whichever meter was fed last.
        const uint8_t* r = m.sensor.record();
        EXPECT_EQ(m.types, (std::vector<int> { 0, 0, 0, 1, 1, 1 })) << int(r[0]);
        EXPECT_EQ(r[3], uint8_t(m.firstEvent + 5 * m.eventStep)) << int(r[0]);
        uint32_t total = 0;
        std::memcpy(&total, r + 72, 4);
        // Events counted after the kind became known on the fourth page: two pages more, each
        // adding eventStep, so 2 for one meter and 6 for the other.
        EXPECT_EQ(total, 2u * m.eventStep) << int(r[0]); // events since the kind was known
    }
}

TEST_F(PwrDecoder, CalibrationPagesFillTheCalibrationFields)
{
    struct Case {
        Bytes page;
        uint8_t status; // byte 28
        uint8_t autoZero; // byte 29
        int16_t data; // bytes 36-37
    };
    // Each page is decoded alone after a fresh attach: 0xAC gives status 0x11 and 0xAF gives 0x10,
    // page byte 2 is copied as the auto-zero byte even at 255, and bytes 6 and 7 are read low byte
    // first as signed, so 0xFFFE is -2.
    const Case cases[] = {
        { { 0x01, 0xAC, 0x01, 0xFF, 0xFF, 0xFF, 0x34, 0x12 }, 0x11, 1, 0x1234 },
        { { 0x01, 0xAF, 0x00, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF }, 0x10, 0, -2 },
        { { 0x01, 0xAC, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00 }, 0x11, 255, 0 },
    };
    for (const Case& c : cases) {
        pwr.attach(nullptr, 5);
        feed(c.page);
        Bytes r = last();
        EXPECT_EQ(r[28], c.status);
        EXPECT_EQ(r[29], c.autoZero);
        EXPECT_EQ(fieldAt<int16_t>(r, 36), c.data);
    }
    pwr.attach(nullptr, 5);
    // On the 0x12 page, byte 2 selects auto zero: 3 gives 1, 1 gives 0 and 2 gives 255; bytes 3
    // and 4 and bytes 5 and 6 land as signed 16-bit values at 32 and 34, low byte first.
    feed({ 0x01, 0x12, 0x03, 0x10, 0x00, 0xF0, 0xFF, 0xFF });
    Bytes r = last();
    EXPECT_EQ(r[29], 1);
    EXPECT_EQ(fieldAt<int16_t>(r, 32), 0x10);
    EXPECT_EQ(fieldAt<int16_t>(r, 34), -16);
    feed({ 0x01, 0x12, 0x01, 0x10, 0x00, 0xF0, 0xFF, 0xFF }); // supported, off
    EXPECT_EQ(last()[29], 0);
    feed({ 0x01, 0x12, 0x02, 0x10, 0x00, 0xF0, 0xFF, 0xFF }); // not supported
    EXPECT_EQ(last()[29], 255);

    // The manufacturer page.
    feed({ 80, 0xFF, 0xFF, 3, 0x34, 0x12, 0x78, 0x56 });
    r = last();
    EXPECT_EQ(fieldAt<uint32_t>(r, 40), 1u);
    EXPECT_EQ(r[44], 3);
    EXPECT_EQ(fieldAt<uint16_t>(r, 46), 0x1234);
    EXPECT_EQ(fieldAt<uint16_t>(r, 48), 0x5678);
}

TEST_F(PwrDecoder, VerboseChecksNameWhatIsWrong)
{
    std::vector<std::string> lines;
    // Every debug output line is captured while the verbose checks run; the hook is removed at the
    // end of the test.
    int hook = ce::addDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
    struct Case {
        Bytes page;
        const char* line; // nullptr: nothing to say
    };
    // Each page must give exactly the one line listed, its text and spacing compared verbatim, so
    // any change to a message's wording fails here.
    const Case cases[] = {
        { { 0x01, 0x10, 0x01, 0xFF, 0x00, 0xFF, 0x01, 0xF4 }, "Error: bad reserved fields\n" },
        { { 0x01, 0x10, 0xAC, 0x02, 0xFF, 0xFF, 0xFF, 0xFF }, nullptr },
        { { 0x01, 0x10, 0xAC, 0x04, 0xFF, 0xFF, 0xFF, 0xFF }, "Error:unsupported acked message.\n" },
        { { 0x01, 0x10, 0xAC, 0x02, 0xFF, 0x00, 0xFF, 0xFF }, "Error:bad reserved field \n" },
        { { 0x01, 0x10, 0xAC, 0x04, 0x00, 0xFF, 0xFF, 0xFF },
            "Error: bad reserved field and unsupported acked message .\n" },
        { { 0x01, 0x10, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, "Error: Undefined CTF message  .\n" },
        { { 0x01, 0x12, 0x04, 0, 0, 0, 0, 0xFF }, "Error:  undefined auto zero status .\n" },
        { { 0x01, 0x12, 0x01, 0, 0, 0, 0, 0x00 }, "Error:bad reserved field  .\n" },
        { { 0x01, 0x12, 0x04, 0, 0, 0, 0, 0x00 }, "Error:Bad auto zero status and reserved field  .\n" },
        { { 0x01, 0xAA, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF }, "Error: Invalid value on reserved field  .\n" },
        { { 0x01, 0xAB, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xFF }, "Error: Invalid value on reserved field .\n" },
        { { 0x01, 0xAC, 0x07, 0xFF, 0xFF, 0xFF, 0, 0 }, "Error:  invalid auto zero status .\n" },
        { { 0x01, 0xAC, 0x01, 0x00, 0xFF, 0xFF, 0, 0 }, "Error:bad reserved field .\n" },
        { { 0x01, 0xAF, 0x07, 0x00, 0xFF, 0xFF, 0, 0 }, "Error: Bad auto zero status and reserved field .\n" },
        { { 0x01, 0x55, 0, 0, 0, 0, 0, 0 }, "Error:  Undefined calibration message .\n" },
        { { 0x02, 1, 0x00, 0xFF, 4, 5, 6, 0xFF }, "Error: bad reserved field.\n" },
        { { 0x10, 1, 0x32, 90, 0, 0, 0, 0 }, "Error:Invalid value in reserved field.\n" },
        { { 0x05, 0, 0, 0, 0, 0, 0, 0 }, "Error: Undefined page  .\n" },
    };
    for (const Case& c : cases) {
        pwr.attach(nullptr, 5);
        // Verbose is set again after each attach, since the final check shows that after attach
        // alone the decoder says nothing.
        pwr.setVerbose(true);
        lines.clear();
        feed(c.page);
        if (c.line)
            EXPECT_EQ(lines, std::vector<std::string> { c.line }) << int(c.page[1]);
        else
            EXPECT_TRUE(lines.empty()) << int(c.page[1]);
    }
    // Quiet unless asked.
    pwr.attach(nullptr, 5);
    lines.clear();
    // Page 0x05, which gave a line in verbose mode above, gives none now.
    feed({ 0x05, 0, 0, 0, 0, 0, 0, 0 });
    EXPECT_TRUE(lines.empty());
    ce::removeDebugOutputHook(hook);
}

namespace {

// Runs the whole library on the simulated radio with simulated power meters as peers; records
// arrive through the library fixture's callback.
struct PwrRadio : LibraryFixture {
    static constexpr uint32_t kPeriodMs = 250; // 8182 / 32768 s
    std::shared_ptr<AntPowerMeter> meter;

    // Each call makes a new meter and points meter at it, so received() reads only the newest one,
    // while earlier meters stay in the model as peers.
    void addMeter(AntPowerMeter::Kind kind, uint16_t number)
    {
        meter = std::make_shared<AntPowerMeter>(kind);
        meter->deviceNumber = number;
        meter->networkKey = kKey1;
        // Peers are added through withModel, as the model is shared with the simulator's own
        // thread.
        sim.withModel([&](AntRadioModel& m) { m.addPeer(meter); });
    }
    PWRSensor* pwr(uint8_t ch) { return static_cast<PWRSensor*>(SensorTable_Get(ch)); }
    // The meter's received pages, under the simulator's lock.
    std::vector<AntPage> received()
    {
        std::vector<AntPage> out;
        // Copies the list under the lock, so the test compares a snapshot rather than a list the
        // simulator may still be growing.
        sim.withModel([&](AntRadioModel&) { out = meter->received; });
        return out;
    }
    // Connects on ch and steps until the meter's kind is known.
    void connect(uint8_t ch)
    {
        // Device number 0 and search timeout 10; eight 250 ms steps cover at least the four pages
        // the decoder needs before the kind is known.
        ASSERT_EQ(ANTPWR_Connect(ch, 0, 10), 1);
        step(8, kPeriodMs);
        ASSERT_GE(records.size(), 4u);
    }
    // Byte 134 of each record from index from onward: 0 for an acknowledged request, 1 for a
    // resend and 2 for a failure, as the tests below expect.
    std::vector<int> statuses(size_t from)
    {
        std::vector<int> out;
        for (size_t i = from; i < records.size(); ++i)
            out.push_back(records.at(i).bytes[134]);
        return out;
    }
};

} // namespace

TEST_F(PwrRadio, ConnectOpensTheChannelAndACrankMeterIsReported)
{
    addMeter(AntPowerMeter::Kind::CrankTorque, 0x2345);
    sim.clearLog();
    ASSERT_EQ(ANTPWR_Connect(3, 0, 10), 1);
    // The channel is set up in this order, with network 1 taking kKey1 through keyMessage and the
    // period 0x1FF6, 8182, sent low byte first; a second Connect on the open channel answers 2.
    EXPECT_EQ(sim.takeSentMessages(),
        (std::vector<Bytes> { { 0x4D, 3, 0x52 }, { 0x42, 3, 0x00, 1 }, { 0x51, 3, 0, 0, 11, 0 }, { 0x45, 3, 57 },
            keyMessage(1, kKey1), { 0x43, 3, 0xF6, 0x1F }, { 0x44, 3, 10 }, { 0x4B, 3 } }));
    EXPECT_EQ(ANTPWR_Connect(3, 0, 10), 2);
    step(12, kPeriodMs);
    Bytes r = records.last().bytes;
    EXPECT_EQ(r[2], 3);
    // 60 x 2048 / 1365 is 90.02, so the cadence is 90.
    EXPECT_EQ(fieldAt<uint32_t>(r, 120), 90u); // 1365/2048 s a turn
    EXPECT_DOUBLE_EQ(doubleAt(r, 112), 20);
    EXPECT_DOUBLE_EQ(doubleAt(r, 56), (640.0 * (3293184 / 1365) / 32) / 256);
    uint8_t id[8] = {};
    EXPECT_EQ(ANTSENSOR_RequestSensorID(3, id, 8), 1);
    // The ID holds the channel, a zero byte, the device number 0x2345 low byte first, then 11 as
    // in the channel id message, 1 and two zeros.
    EXPECT_EQ(Bytes(id, id + 8), (Bytes { 3, 0, 0x45, 0x23, 11, 1, 0, 0 }));

    const uint16_t list[] = { 0x2345, 0x0001 };
    sim.clearLog();
    // Configuring a list on the open channel sets it up again: both numbers go in as list entries
    // 0 and 1, the list size of 2 is sent, the channel id goes back to device number 0, and the
    // channel opens once more.
    ASSERT_EQ(ANTPWR_ConfigureList(3, list, 2, 1), 1);
    EXPECT_EQ(sim.takeSentMessages(),
        (std::vector<Bytes> { { 0x4D, 3, 0x52 }, { 0x4C, 3 }, { 0x59, 3, 0x45, 0x23, 11, 5, 0 },
            { 0x59, 3, 0x01, 0x00, 11, 5, 1 }, { 0x5A, 3, 2, 1 }, { 0x51, 3, 0, 0, 11, 0 }, { 0x4B, 3 } }));

    // A reset of the radio: the caller learns the meter is gone.
    size_t before = records.size();
    // Records are waited for as they arrive, and the first one after the reset is the one checked,
    // with byte 1 at 0.
    sim.injectSerialError(0x01);
    ASSERT_TRUE(records.waitFor(before + 1));
    EXPECT_EQ(records.at(before).bytes[1], 0);
    EXPECT_EQ(records.at(before).code, 103u);
}

TEST_F(PwrRadio, AClosedEventHandedOnAfterTheChannelReopenedLeavesItSearching)
{
    // The close of a new list is awaited where the radio's answers arrive;
    // the profile hears of it from the receive thread, which may hand it on
    // only after the channel was opened again. Held here, it does.
    addMeter(AntPowerMeter::Kind::CrankTorque, 0x2345);
    connect(3);
    const uint16_t list[] = { 0x2345 };
    // The receive thread is stopped at a barrier message before the list is configured, so the
    // close this triggers reaches the profile only after release, when the channel is open again.
    ASSERT_TRUE(barrier.hold(sim));
    int configured = ANTPWR_ConfigureList(3, list, 1, 1);
    barrier.release();
    ASSERT_EQ(configured, 1);
    // A pass after release flushes everything that was held; the profile must then still be
    // searching rather than closed.
    ASSERT_TRUE(barrier.pass(sim));
    EXPECT_EQ(pwr(3)->state(), ANTSensorProfile::STATE_SEARCHING);

    // So a reset still tells the caller the meter is gone.
    size_t before = records.size();
    sim.injectSerialError(0x01);
    ASSERT_TRUE(records.waitFor(before + 1));
    EXPECT_EQ(records.last().bytes[1], 0);
    EXPECT_EQ(records.last().code, 103u);
}

TEST_F(PwrRadio, CalibrationsSendTheirPagesAndTheMetersAnswersAreReported)
{
    addMeter(AntPowerMeter::Kind::CrankTorque, 7);
    // Set under the lock before connecting, so the meter's answer to the manual zero will carry
    // 0x0102.
    sim.withModel([&](AntRadioModel&) { meter->calibrationData = 0x0102; });
    connect(2);
    // The settings feed four requests: autoZero 1 appears as byte 2 of the 0xAB page, the slope 20
    // as 0x00C8, 200, and of ctfSerial only the low 16 bits, 0x1234, both high byte first.
    ANTPWRSettings s {};
    s.autoZero = 1;
    s.ctfSerial = 0x00011234;
    s.ctfSlope = 20;
    s.wheelCircumference = 300;

    size_t before = records.size();
    // Each call returns 1 because the meter acknowledges at once, and the four pages reach the
    // meter in call order.
    EXPECT_EQ(ANTPWR_Cal_SetManualCalibration(2), 1);
    EXPECT_EQ(ANTPWR_Cal_SetAutoZero(2, &s), 1);
    EXPECT_EQ(ANTPWR_Cal_SetCTFSlope(2, &s), 1);
    EXPECT_EQ(ANTPWR_Cal_SetCTFSerial(2, &s), 1);
    EXPECT_EQ(received(),
        (std::vector<AntPage> { { 0x01, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },
            { 0x01, 0xAB, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, { 0x01, 0x10, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xC8 },
            { 0x01, 0x10, 0x03, 0xFF, 0xFF, 0xFF, 0x12, 0x34 } }));
    ASSERT_TRUE(records.waitFor(before + 4));
    EXPECT_EQ(statuses(before), (std::vector<int> { 0, 0, 0, 0 })); // each acknowledged
    EXPECT_EQ(pwr(2)->pendingRequest(), 0);

    // The meter answers the manual zero with its calibration response.
    step(2, kPeriodMs);
    bool answered = false;
    for (size_t i = before; i < records.size(); ++i) {
        const Bytes r = records.at(i).bytes;
        if (r[28] == 0x11) {
            answered = true;
            EXPECT_EQ(fieldAt<int16_t>(r, 36), 0x0102);
        }
    }
    EXPECT_TRUE(answered);

    // The circumference is stored in 8 bits, 300 - 256 = 44, and no page is sent for it.
    EXPECT_EQ(ANTPWR_Cal_SetWheelCircumference(2, &s), 1);
    EXPECT_EQ(pwr(2)->circumference(), 44); // 300 kept in 8 bits
    EXPECT_EQ(received().size(), 4u + 0); // nothing sent for it

    // Not on another kind of sensor, nor on an empty channel.
    EXPECT_EQ(ANTPWR_Cal_SetManualCalibration(1), 0);
    EXPECT_EQ(ANTPWR_Cal_SetAutoZero(2, nullptr), 0);
    ASSERT_EQ(ANTHRM_Connect(1, 0, 10), 1);
    EXPECT_EQ(ANTPWR_Cal_SetCTFSlope(1, &s), 0);
}

TEST_F(PwrRadio, ARequestTheRadioAsksAgainForIsResentThreeTimesThenFails)
{
    addMeter(AntPowerMeter::Kind::CrankTorque, 7);
    connect(4);
    // Four alike outcomes are scripted for the page: three resends, each reported with status 1,
    // then a failure with status 2, and nothing is left pending.
    sim.withModel([&](AntRadioModel&) { meter->transferScript = { 170, 170, 170, 170 }; });
    size_t before = records.size();
    EXPECT_EQ(ANTPWR_Cal_SetManualCalibration(4), 0); // not taken at once
    ASSERT_TRUE(records.waitFor(before + 4));
    EXPECT_EQ(statuses(before), (std::vector<int> { 1, 1, 1, 2 }));
    EXPECT_EQ(received().size(), 4u); // the page and three resends
    EXPECT_EQ(pwr(4)->pendingRequest(), 0);

    // The next request is one of its own: its resend carries its id.
    sim.withModel([&](AntRadioModel&) { meter->transferScript = { 170, 5 }; });
    ANTPWRSettings s {};
    s.autoZero = 0;
    before = records.size();
    EXPECT_EQ(ANTPWR_Cal_SetAutoZero(4, &s), 0);
    ASSERT_TRUE(records.waitFor(before + 2));
    EXPECT_EQ(statuses(before), (std::vector<int> { 1, 0 }));
    std::vector<AntPage> pages = received();
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[4][1], 0xAB);
    EXPECT_EQ(pages[5][1], 0xAB);
}

TEST_F(PwrRadio, ARequestTheRadioGivesUpOnIsReportedAndTheNextIsItsOwn)
{
    // The zero offset asked for when the meter is recognised fails outright.
    addMeter(AntPowerMeter::Kind::Ctf, 9);
    // The single scripted outcome answers the zero-offset page 0xAA that is sent when this meter
    // is recognised.
    sim.withModel([&](AntRadioModel&) { meter->transferScript = { 6 }; });
    connect(0);
    // The outcome comes back after the page that drew the request.
    ASSERT_TRUE(records.waitForRecord([](const Record& r) { return r.bytes[134] == 2; }));
    EXPECT_EQ(received(), (std::vector<AntPage> { { 0x01, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF } }));
    EXPECT_EQ(pwr(0)->pendingRequest(), 0);

    // A slope request the radio asks to send again: its resend is the slope.
    sim.withModel([&](AntRadioModel&) { meter->transferScript = { 170, 5 }; });
    ANTPWRSettings s {};
    s.ctfSlope = 20;
    size_t before = records.size();
    EXPECT_EQ(ANTPWR_Cal_SetCTFSlope(0, &s), 0); // not taken at once
    ASSERT_TRUE(records.waitFor(before + 2));
    EXPECT_EQ(statuses(before), (std::vector<int> { 1, 0 }));
    const AntPage slope { 0x01, 0x10, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xC8 };
    std::vector<AntPage> pages = received();
    ASSERT_EQ(pages.size(), 3u);
    // The first page is the failed 0xAA; the two after it are the slope page as sent and as
    // resent.
    EXPECT_EQ(pages[1], slope);
    EXPECT_EQ(pages[2], slope);
    EXPECT_EQ(pwr(0)->pendingRequest(), 0);
}

TEST_F(PwrRadio, ARequestNoOutcomeWillFollowIsNotLeftPending)
{
    struct Case {
        const char* what;
        AntPowerMeter::Kind kind;
        // Leaves a request behind on channel ch, then has the channel
        // tracking the meter.
        std::function<void(uint8_t ch, uint16_t number)> leaveRequest;
    };
    // Each case leaves a request from which no outcome will come, then the loop checks that the
    // slope request after it is handled as one of its own.
    const Case cases[] = {
        { "refused on a channel not open", AntPowerMeter::Kind::CrankTorque,
            [&](uint8_t ch, uint16_t number) {
                const uint16_t list[] = { number };
                // The last argument 0 makes the list without opening the channel, so the
                // calibration page is refused and must not stay pending.
                EXPECT_EQ(ANTPWR_ConfigureList(ch, list, 1, 0), 0); // made, not opened
                EXPECT_EQ(ANTPWR_Cal_SetManualCalibration(ch), 0); // the radio refuses the page
                EXPECT_EQ(pwr(ch)->pendingRequest(), 0);
                ASSERT_EQ(ANTPWR_Connect(ch, number, 10), 1);
                step(8, kPeriodMs);
            } },
        { "the channel closes while it waits", AntPowerMeter::Kind::Ctf,
            [&](uint8_t ch, uint16_t number) {
                // Outcome 0 leaves the zero-offset request unanswered, so it stays pending as 0xAA
                // until the channel event injected next closes the channel.
                sim.withModel([&](AntRadioModel&) { meter->transferScript = { 0 }; }); // no answer
                ASSERT_EQ(ANTPWR_Connect(ch, number, 10), 1);
                step(4, kPeriodMs);
                ASSERT_EQ(pwr(ch)->pendingRequest(), 0xAA);
                // A channel event for ch with bytes 1 and 7; the record it gives shows the meter
                // gone and the request failed.
                inject(0x40, { ch, 1, 7 });
                const Bytes closed = records.last().bytes;
                EXPECT_EQ(closed[1], 0);
                EXPECT_EQ(closed[134], 2); // it failed with the channel
                EXPECT_EQ(pwr(ch)->pendingRequest(), 0);
                ASSERT_EQ(ANTPWR_Connect(ch, number, 10), 1);
                step(2, kPeriodMs);
            } },
    };
    // Channels 1 and 2, with device numbers 21 and 22, one new meter per case.
    uint8_t ch = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t number = uint16_t(20 + ch);
        addMeter(c.kind, number);
        c.leaveRequest(ch, number);
        // The next request is one of its own: its resend carries its page.
        sim.withModel([&](AntRadioModel&) { meter->transferScript = { 170, 5 }; });
        ANTPWRSettings s {};
        s.ctfSlope = 20;
        const size_t before = records.size();
        EXPECT_EQ(ANTPWR_Cal_SetCTFSlope(ch, &s), 0);
        ASSERT_TRUE(records.waitFor(before + 2));
        EXPECT_EQ(statuses(before), (std::vector<int> { 1, 0 }));
        const AntPage slope { 0x01, 0x10, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xC8 };
        const std::vector<AntPage> pages = received();
        ASSERT_GE(pages.size(), 2u);
        // Checked from the end, since the meter's list may already hold pages from the
        // leaveRequest step.
        EXPECT_EQ(pages[pages.size() - 2], slope);
        EXPECT_EQ(pages.back(), slope);
        EXPECT_EQ(pwr(ch)->pendingRequest(), 0);
        ++ch;
    }
}

TEST_F(PwrRadio, ACrankTorqueFrequencyMeterIsAskedForItsZeroOffset)
{
    addMeter(AntPowerMeter::Kind::Ctf, 9);
    sim.withModel([&](AntRadioModel&) {
        // Set under the lock: cadence 60 and torque 160 / 32 = 5 are expected back, and the offset
        // 480 at 30 and 132 in a record with 0x21 at byte 28.
        meter->zeroOffset = 480;
        meter->crank.rpm = 60;
        meter->torque32 = 160;
    });
    connect(0);
    step(8, kPeriodMs);
    std::vector<AntPage> pages = received();
    ASSERT_GE(pages.size(), 1u);
    EXPECT_EQ(pages[0], (AntPage { 0x01, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }));
    bool offset = false;
    // All records are scanned, as the zero-offset answer comes at no fixed place among the pages.
    for (size_t i = 0; i < records.size(); ++i) {
        const Bytes r = records.at(i).bytes;
        if (r[28] == 0x21) {
            offset = true;
            EXPECT_EQ(fieldAt<uint16_t>(r, 30), 480);
            EXPECT_EQ(fieldAt<uint16_t>(r, 132), 480);
        }
    }
    EXPECT_TRUE(offset);
    // Two pages more, not many: this meter also sends page 16, and a fourth
    // of those makes its kind open again, so that it is recognised and
    // asked for its zero offset anew, and the answer could be the last page.
    step(2, kPeriodMs);
    Bytes r = records.last().bytes;
    EXPECT_EQ(r[2], 4);
    EXPECT_EQ(fieldAt<uint32_t>(r, 120), 60u);
    EXPECT_DOUBLE_EQ(doubleAt(r, 112), 5);
}

TEST_F(PwrRadio, APowerOnlyMeterAndAWheelMeterOnTwoChannels)
{
    addMeter(AntPowerMeter::Kind::PowerOnly, 11);
    auto first = meter;
    addMeter(AntPowerMeter::Kind::WheelTorque, 12);
    sim.withModel([&](AntRadioModel&) { meter->wheel.rpm = 200; });
    ASSERT_EQ(ANTPWR_Connect(0, 11, 10), 1);
    ASSERT_EQ(ANTPWR_Connect(1, 12, 10), 1);
    // Twenty steps of 250 ms, five seconds, for both channels; for each channel only its last
    // record, found by byte 0, is kept.
    step(20, kPeriodMs);
    Bytes a, b;
    for (size_t i = 0; i < records.size(); ++i) {
        const Record rec = records.at(i);
        (rec.bytes[0] == 0 ? a : b) = rec.bytes;
    }
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a[2], 1);
    // Kind 1 with the instantaneous 200 for the power-only meter on channel 0, kind 2 for the
    // wheel meter on channel 1.
    EXPECT_EQ(fieldAt<uint16_t>(a, 8), 200);
    EXPECT_EQ(b[2], 2);
    // 207 cm in 614/2048 s.
    EXPECT_NEAR(doubleAt(b, 88), 207.0 * 7372800 / (614 * 100) / 1000, 0.001);
}
