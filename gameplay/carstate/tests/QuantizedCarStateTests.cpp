/*
 * Checks the packed car state from the single quantizers up to whole records. Most tests write a
 * state into a BitStream, read the time field themselves or leave it out, and then let Read unpack
 * the rest with matching section flags. What comes back is compared within half a quantizer step,
 * which is the largest error that rounding to the nearest code makes inside the range. The
 * remaining tests fix the packed size, the move onto the local race timer and the refusal of
 * damaged records.
 */
#include "gameplay/carstate/BitStream.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "gameplay/carstate/Quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const CarStateQuantizers& Q() {
    return CarStateQuantizers::Get();
}

// These widths decide the layout of every packed record, so a changed range or tolerance shows up
// here first.
TEST(CarStateQuantizers, SetUpFromTheirTolerances) {
    struct Case {
        const FloatQuantizer& q;
        int bits;
        double step;
    };
    // A velocity, for example, has 250 / 0.2 + 0.5 = 1250.5, so 1251 levels and 11 bits; the step
    // is then 250 / 2047, finer than the tolerance asks for.
    const Case cases[] = {
        {Q().PositionQuantizerX, 21, 32000.0 / 2097151.0},
        {Q().PositionQuantizerY, 21, 32000.0 / 2097151.0},
        {Q().PositionQuantizerZ, 21, 32000.0 / 2097151.0},
        {Q().VelocityQuantizer, 11, 250.0 / 2047.0},
        {Q().MatrixQuantizer, 7, 2.0 / 127.0},
        {Q().AngleQuantizer, 8, 1.0 / 255.0},
        {Q().AccelerationQuantizer, 8, 50.0 / 255.0},
        {Q().CompressionQuantizer, 8, 0.5 / 255.0},
        {Q().AVelocityQuantizer, 9, 10.0 / 511.0},
        {Q().ControlQuantizer, 2, 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.q.bits, c.bits) << c.q.name;
        EXPECT_NEAR(c.q.step, c.step, c.step * 1e-6) << c.q.name;
        EXPECT_FLOAT_EQ(c.q.halfStep, c.q.step / 2) << c.q.name;
    }
    EXPECT_EQ(Q().QuantInt2Bit.bits, 2);
    EXPECT_EQ(Q().QuantInt3Bit.bits, 3);
}

TEST(CarStateQuantizers, CodesAtTheEdges) {
    struct Case {
        const char* what;
        const FloatQuantizer& q;
        float x;
        uint32_t code;
        float back;
        float tolerance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero lies halfway between position codes 1048575 and 1048576. The step, rounded to float, is
    // a little above the exact quotient, which tips it to the lower code and reads back as
    // -0.0077. A throttle of 0.2 is 0.6 steps, plus 0.5 makes 1.1, hence code 1.
    const Case cases[] = {
        {"top of the world", Q().PositionQuantizerX, 16000.0f, 2097151, 16000.0f, 0.0f},
        {"bottom of the world", Q().PositionQuantizerX, -16000.0f, 0, -16000.0f, 0.0f},
        {"no code for 0", Q().PositionQuantizerX, 0.0f, 1048575, -0.0077f, 0.0002f},
        {"beyond the world", Q().PositionQuantizerZ, 1e9f, 2097151, 16000.0f, 0.0f},
        {"slow", Q().VelocityQuantizer, 0.05f, 1024, 0.061f, 0.001f},
        {"infinite speed", Q().VelocityQuantizer, -inf, 0, -125.0f, 0.0f},
        {"NaN speed, sent as 0", Q().VelocityQuantizer, nan, 1023, -0.061f, 0.001f},
        {"NaN throttle", Q().ControlQuantizer, nan, 0, 0.0f, 0.0f},
        {"NaN position", Q().PositionQuantizerY, nan, 1048575, -0.0077f, 0.0002f},
        {"control a fifth", Q().ControlQuantizer, 0.2f, 1, 1.0f / 3.0f, 1e-6f},
        {"control two thirds", Q().ControlQuantizer, 0.6f, 2, 2.0f / 3.0f, 1e-6f},
        {"control full", Q().ControlQuantizer, 1.0f, 3, 1.0f, 0.0f},
        {"compression below the first step", Q().CompressionQuantizer, 0.0005f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.q.Quantize(c.x), c.code) << c.what;
        EXPECT_NEAR(c.q.Dequantize(c.code), c.back, c.tolerance) << c.what;
    }
}

// Builds a state whose values each exercise some rule of the packing: tiny velocity and
// acceleration parts that read back as zero, a compression below the first step and one at the top
// of its range, and w parts that are set although they are not sent.
QuantizedCarState Moving(bool airborne) {
    QuantizedCarState s;
    s.position = {1234.5f, -20.25f, -8000.0f};
    s.steering = -0.4f;
    s.velocity = {30.0f, -0.05f, -12.0f};
    s.gas = 1.0f;
    s.acceleration = {3.0f, 0.05f, -9.0f};
    s.compression[0] = 0.1f;
    s.compression[1] = 0.2f;
    s.compression[2] = 0.0005f;
    s.compression[3] = 0.5f;
    s.brake = 0.3f;
    const float half = 0.6f; // a yaw of 1.2 radians, pitched a little when airborne
    s.orientation = {airborne ? 0.1f : 0.0f, std::sin(half), 0.0f, std::cos(half)};
    s.angularVelocity = {0.5f, -1.0f, 0.25f, 1.0f};
    s.angularAcceleration = {2.0f, -4.0f, 1.0f, 1.0f};
    s.handbrake = 0.0f;
    s.time = 42.5f;
    s.airborne = airborne ? 1 : 0;
    s.nitrous = 1;
    s.gear = 5;
    return s;
}

TEST(QuantizedCarState, PackedSizeDependsOnSectionsAndAirborne) {
    struct Case {
        uint8_t flags;
        bool airborne;
        int bits;
    };
    // The time field takes 32 bits, so 0x6F is 32 shorter than 0x2F, and with no sections 3 bits
    // remain beside it. Without kFull the size depends on airborne, 229 against 259; with it both
    // kinds of part are written and the sizes agree.
    const Case cases[] = {
        {0x2F, false, 267}, {0x2F, true, 267},  {0x0F, false, 229},
        {0x0F, true, 259},  {0x6F, false, 235}, {0x00, false, 35},
    };
    for (const Case& c : cases) {
        BitStream stream;
        QuantizedCarState s = Moving(c.airborne);
        s.Write(stream, c.flags, 2);
        EXPECT_EQ(stream.GetWritePosition(), c.bits) << int(c.flags) << " airborne " << c.airborne;
        // Write also records the flags in the state it packs, so it changes its source.
        EXPECT_EQ(s.flags, c.flags);
    }
}

TEST(QuantizedCarState, ReadsBackWhatWasWrittenWithinAStep) {
    for (bool airborne : {false, true}) {
        SCOPED_TRACE(airborne ? "airborne" : "grounded");
        BitStream stream;
        QuantizedCarState sent = Moving(airborne);
        sent.Write(stream, QuantizedCarState::kStandardFlags, 3);

        QuantizedCarState got;
        float offset = 0.0f;
        // The time comes first in the stream and Read does not consume it, so the caller has to
        // take it out before calling Read.
        const float time = stream.ReadFloat();
        EXPECT_EQ(time, 42.5f);
        EXPECT_EQ(
            got.Read(stream, time, QuantizedCarState::kStandardFlags, QuantizedCarState::kShadowCar, offset),
            3);
        // The 32 bits of the time and the 235 of the record add up to the written size, so a
        // following record would start at the right bit.
        EXPECT_EQ(stream.GetReadPosition(), 267);
        EXPECT_FALSE(stream.Failed());
        EXPECT_EQ(offset, 0.0f);

        const float p = Q().PositionQuantizerX.halfStep;
        EXPECT_NEAR(got.position.x, 1234.5f, p);
        EXPECT_NEAR(got.position.y, -20.25f, p);
        EXPECT_NEAR(got.position.z, -8000.0f, p);
        const float v = Q().VelocityQuantizer.halfStep;
        EXPECT_NEAR(got.velocity.x, 30.0f, v);
        // A velocity of 0 has no code of its own, so without the dead zone a resting car would
        // read back as moving at about 0.06.
        EXPECT_EQ(got.velocity.y, 0.0f) << "dead zone";
        EXPECT_NEAR(got.velocity.z, -12.0f, v);
        const float a = Q().AccelerationQuantizer.halfStep;
        EXPECT_NEAR(got.acceleration.x, 3.0f, a);
        EXPECT_EQ(got.acceleration.y, 0.0f) << "dead zone";
        EXPECT_NEAR(got.acceleration.z, -9.0f, a);
        EXPECT_NEAR(got.angularAcceleration.y, -4.0f, a);
        EXPECT_EQ(got.angularAcceleration.x, 0.0f) << "never sent";
        EXPECT_EQ(got.angularAcceleration.w, 0.0f);
        const float av = Q().AVelocityQuantizer.halfStep;
        EXPECT_NEAR(got.angularVelocity.x, 0.5f, av);
        EXPECT_NEAR(got.angularVelocity.y, -1.0f, av);
        EXPECT_NEAR(got.angularVelocity.z, 0.25f, av);
        EXPECT_EQ(got.angularVelocity.w, 0.0f);
        const float c = Q().CompressionQuantizer.halfStep;
        EXPECT_NEAR(got.compression[0], 0.1f, c);
        EXPECT_NEAR(got.compression[1], 0.2f, c);
        EXPECT_EQ(got.compression[2], 0.0f);
        EXPECT_EQ(got.compression[3], 0.5f);
        const float m = Q().MatrixQuantizer.halfStep;
        EXPECT_NEAR(got.orientation.x, sent.orientation.x, m);
        EXPECT_NEAR(got.orientation.y, sent.orientation.y, m);
        EXPECT_NEAR(got.orientation.w, sent.orientation.w, m);
        EXPECT_NEAR(got.steering, -0.4f, m);
        EXPECT_FLOAT_EQ(got.gas, 1.0f);
        // A brake of 0.3 is 0.9 steps of 1/3 and rounds to the first step, so controls come back
        // only as thirds.
        EXPECT_FLOAT_EQ(got.brake, 1.0f / 3.0f);
        EXPECT_EQ(got.handbrake, 0.0f);
        EXPECT_EQ(got.gear, 5);
        EXPECT_EQ(got.nitrous, 1);
        EXPECT_EQ(got.airborne, airborne ? 1 : 0);
        EXPECT_EQ(got.time, 42.5f);
        EXPECT_EQ(got.flags, QuantizedCarState::kStandardFlags);
        // Blend fields are not part of the packed form; a record just read has no rate chosen yet
        // and starts at progress 0.
        EXPECT_EQ(got.blendRate, -1.0f);
        EXPECT_EQ(got.blendProgress, 0.0f);
    }
}

TEST(QuantizedCarState, AGroundedCarWithoutTheFullFlagKeepsOnlyItsYaw) {
    for (float yaw : {0.0f, 1.2f, -2.5f, 3.1f, -3.1f}) {
        BitStream stream;
        QuantizedCarState sent;
        sent.orientation = {0.0f, std::sin(yaw / 2), 0.0f, std::cos(yaw / 2)};
        // The forward row of a pure yaw is (sin, 0, cos): a quarter turn
        // ahead of the yaw.
        float expected = yaw / 6.2831853f + 0.25f;
        // Headings wrap at half a turn: a yaw of 3.1 gives 0.493 + 0.25 = 0.743, which becomes
        // -0.257.
        if (expected > 0.5f) expected -= 1.0f;
        EXPECT_NEAR(sent.Heading(), expected, 1e-5f) << yaw;
        // 0x4F is the four sections without kFull and without a time field, the form in which a
        // grounded car's orientation shrinks to one angle.
        sent.Write(stream, 0x4F, 0);

        QuantizedCarState got;
        // Starting from a tilted orientation proves that Read clears x and z instead of leaving
        // them as they were.
        got.orientation = {0.3f, 0.3f, 0.3f, 0.3f};
        float offset = 0.0f;
        got.Read(stream, 1.0f, 0x4F, QuantizedCarState::kShadowCar, offset);
        EXPECT_EQ(got.orientation.x, 0.0f) << yaw;
        EXPECT_EQ(got.orientation.z, 0.0f) << yaw;
        // Half the angle step in turns, as a quaternion component.
        const float tolerance = 3.14159f * Q().AngleQuantizer.halfStep + 1e-5f;
        // Rebuilding the quaternion from an angle may give -q for q, which is the same rotation,
        // so the signs are matched before comparing.
        const float sign = got.orientation.w * sent.orientation.w < 0.0f ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * got.orientation.y, sent.orientation.y, tolerance) << yaw;
        EXPECT_NEAR(sign * got.orientation.w, sent.orientation.w, tolerance) << yaw;
    }
}

// Stands in for the race master timer, so each test chooses the local time that Read sees.
class FixedClock final : public RaceMasterClock {
public:
    float GetMasterTimerTime() override { return now; }
    float now = 0.0f;
};

TEST(QuantizedCarState, OnlineRacersAreMovedOntoTheLocalMasterTimer) {
    FixedClock clock;
    // The clock is declared first, so it is destroyed only after the object that installed it.
    RaceMasterClockService::Scoped installed(clock);
    QuantizedCarState sent = Moving(false);
    QuantizedCarState got;
    float offset = 0.0f;
    // The first record sets the offset to 90, so 100 becomes 10. The second would become 10.5,
    // ahead of the local 10.4, so the offset grows to 90.1. The third becomes 10.5, behind 10.8,
    // and the offset stays.
    const float master[] = {10.0f, 10.4f, 10.8f};
    const float received[] = {100.0f, 100.5f, 100.6f};
    const float expected[] = {10.0f, 10.4f, 10.5f};
    for (int k = 0; k < 3; ++k) {
        clock.now = master[k];
        BitStream stream;
        // The stream holds no time here because the received one is passed in directly. The reader
        // may leave out kNoTime, since Read never looks for the field.
        sent.Write(stream, QuantizedCarState::kStandardFlags | QuantizedCarState::kNoTime, 0);
        ASSERT_EQ(got.Read(stream, received[k], QuantizedCarState::kStandardFlags,
                           QuantizedCarState::kOnlineRacer, offset),
                  0);
        EXPECT_NEAR(got.time, expected[k], 1e-4f) << k;
    }
    EXPECT_NEAR(offset, 90.1f, 1e-4f);

    // Other kinds keep the received time and leave the offset alone.
    BitStream stream;
    sent.Write(stream, 0x6F, 0);
    got.Read(stream, 100.6f, 0x6F, QuantizedCarState::kShadowCar, offset);
    EXPECT_EQ(got.time, 100.6f);
    EXPECT_NEAR(offset, 90.1f, 1e-4f);
}

TEST(QuantizedCarState, ADamagedRecordIsRefusedAndChangesNothing) {
    FixedClock clock;
    clock.now = 5.0f;
    RaceMasterClockService::Scoped installed(clock);
    const QuantizedCarState sent = Moving(true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float time;
        int keepBytes; // of the packed record, -1 for all of it
        float offset = 2.0f;
    };
    // The whole record is 235 bits, or 30 bytes, so 20 bytes end inside it. In the last row both
    // numbers are finite, but -3e38 less 3e38 is beyond the float range and becomes infinite once
    // moved.
    const Case cases[] = {
        {"NaN time", nan, -1},
        {"infinite time", inf, -1},
        {"negative infinite time", -inf, -1},
        {"cut short", 3.0f, 20},
        {"empty", 3.0f, 0},
        {"a time the offset moves off the clock", -3e38f, -1, 3e38f},
    };
    for (const Case& c : cases) {
        BitStream full;
        // Write stores the flags in its state, so it needs a copy of the const original.
        QuantizedCarState copy = sent;
        copy.Write(full, 0x6F, 1);
        BitStream stream;
        stream.Assign(full.GetBuffer(), c.keepBytes < 0 ? full.GetByteCount() : c.keepBytes);

        QuantizedCarState got;
        // A time other than the reset value makes an unwanted Reset visible too.
        got.time = 7.0f;
        QuantizedCarState before = got;
        float offset = c.offset;
        EXPECT_EQ(got.Read(stream, c.time, 0x6F, QuantizedCarState::kOnlineRacer, offset), -1) << c.what;
        // Comparing the raw bytes covers all fields at once, including ones added later.
        EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        if (c.keepBytes < 0) {
            // A record refused for its time alone is still unpacked to its end. The position is
            // 235 and not 240, because the padding in the last byte does not belong to it.
            EXPECT_EQ(stream.GetReadPosition(), 235) << c.what << ": the record is consumed";
        }
    }
}

TEST(QuantizedCarState, ReadPositionLooksOnlyAtThePosition) {
    BitStream stream;
    QuantizedCarState sent = Moving(false);
    sent.Write(stream, QuantizedCarState::kStandardFlags, 0);
    stream.ReadFloat();
    const Vector3 p = QuantizedCarState::ReadPosition(stream, QuantizedCarState::kStandardFlags);
    EXPECT_NEAR(p.x, 1234.5f, Q().PositionQuantizerX.halfStep);
    EXPECT_NEAR(p.z, -8000.0f, Q().PositionQuantizerZ.halfStep);
    // Only the position is returned, but the whole record is consumed, so the same bits cannot be
    // given to Read afterwards without going back.
    EXPECT_EQ(stream.GetReadPosition(), 267);

    // A reset record sits on the origin's code.
    BitStream origin;
    QuantizedCarState().Write(origin, 0x4F, 0);
    const Vector3 o = QuantizedCarState::ReadPosition(origin, 0x4F);
    EXPECT_NEAR(o.y, -0.0077f, 0.0002f);
}

} // namespace
