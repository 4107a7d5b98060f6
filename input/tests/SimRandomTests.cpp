/*
 * Checks the generator's step count, state and draws against products worked out in the test, its
 * scaling to floats, and its installation as the simulation's random source.
 */
#include "input/SimRandom.h"

#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

TEST(SimRandom, ResetStartsThirtyNineStepsIn) {
    SimRandom r;
    r.Init();
    r.Next16();
    r.Reset();
    EXPECT_EQ(r.steps, 39u);
    EXPECT_EQ(r.state, 0x379Du);
    EXPECT_EQ(r.state, r.lastProduct & 0xFFFFu);
    // The draw is the middle 16 bits of the product; the state its low bits.
    const uint32_t product = SimRandom::kMultiplier * 0x379Du;
    EXPECT_EQ(r.Next16(), (product >> 8) & 0xFFFFu);
    EXPECT_EQ(r.state, product & 0xFFFFu);
    EXPECT_EQ(r.steps, 40u);
}

// Without Reset the state is zero after Init, and zero times the multiplier stays zero.
TEST(SimRandom, UnresetStateZeroStaysZero) {
    SimRandom r;
    r.Init();
    EXPECT_EQ(r.Next16(), 0u);
    EXPECT_EQ(r.state, 0u);
}

TEST(SimRandom, NextFloatScalesTheDraw) {
    SimRandom a, b;
    a.Init();
    b.Init();
    a.Reset();
    b.Reset();
    // Both generators stand at the same state, so b's draw foretells the one inside a.NextFloat.
    const uint32_t draw = b.Next16();
    EXPECT_FLOAT_EQ(a.NextFloat(2.0f), float(draw) * 2.0f / 65536.0f);
}

TEST(SimRandom, InstalledInstanceIsResetBySimulation) {
    InstallSimRandom();
    ASSERT_EQ(Sim::GetRandom(), &SimRandom::Instance());
    SimRandom::Instance().Reset();
    EXPECT_EQ(SimRandom::Instance().steps, 39u);
    Sim::InstallRandom(nullptr, nullptr);
}
