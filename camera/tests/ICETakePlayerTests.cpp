#include "camera/ice/ICETake.h"
#include "camera/writers/ICETakeWriter.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace ICE;
using CameraWriters::Take;

namespace {

ICETakeData* Record(std::vector<uint8_t>& bytes) {
    return reinterpret_cast<ICETakeData*>(bytes.data());
}

TEST(IceTakePlayer, CurvesStepsAndRounding) {
    Take take;
    take.Keys(kChannelMain, {0.5f});
    take.Set(kEyeX, {0.0f, 10.0f, 20.0f}); // one curve through a shared slot
    take.Set(kEyeY, {0.0f, 4.0f, 4.0f});
    take.SetInt(kSpaceEye, {1, 3});
    take.Keys(kChannelTime, {});
    take.SetInt(kTimeScale, {0, 3});
    take.Keys(kChannelLetterbox, {});
    take.SetInt(kLetterbox, {0, 1});
    take.Keys(kChannelFade, {0.25f, 0.5f}); // a jump at key 1: slots 0-1, 2-3
    take.channels[kChannelFade].slotMap = {2};
    take.channels[kChannelFade].slots = 4;
    take.SetInt(kFade, {0, 10, 50, 90});
    std::vector<uint8_t> bytes = CameraWriters::WriteTake(take);
    ICETake player;
    player.Attach(Record(bytes), false);
    player.SetTime(0.25f, true);
    // The single segment of a one-key channel is a line between slots 0 and 1.
    EXPECT_EQ(player.ValueInt(kTimeScale), 1); // 0.75 rounds to 1
    EXPECT_EQ(player.ValueInt(kSpaceEye), 1);
    EXPECT_FLOAT_EQ(player.Value(kEyeZ), 1.6f); // channel data all defaults
    EXPECT_EQ(player.ValueInt(kAperture), 37);  // a channel without keys
    player.SetTime(0.5f, false);
    EXPECT_EQ(player.ValueInt(kLetterbox), 1); // 0.5 rounds half up
    EXPECT_EQ(player.ValueInt(kTimeScale), 2); // 1.5 -> 2
    EXPECT_EQ(player.ValueInt(kSpaceEye), 3);  // the step value changes at its key
    EXPECT_EQ(player.CurrentKey(kChannelMain), 1u);
    // Continuous across the shared slot.
    player.SetTime(0.4999f, false);
    const float before = player.Value(kEyeX);
    player.SetTime(0.5001f, false);
    EXPECT_NEAR(player.Value(kEyeX), before, 0.01f);
    EXPECT_NEAR(player.Value(kEyeX), 10.0f, 0.01f);
    // The jump: each side's tangent is its own chord, so the fade is linear.
    player.SetTime(0.375f, false);
    EXPECT_EQ(player.ValueInt(kFade), 70);
    // Time 1 selects the last key.
    player.SetTime(1.0f, false);
    EXPECT_EQ(player.CurrentKey(kChannelFade), 2u);
    EXPECT_FLOAT_EQ(player.Value(kEyeX), 20.0f);

    // The same time unforced does nothing, even after the data changed.
    ElementWord w;
    w.f = 99.0f;
    player.WriteValueAt(kEyeX, 2, w);
    EXPECT_FALSE(player.SetTime(1.0f, false));
    EXPECT_FLOAT_EQ(player.Value(kEyeX), 20.0f);
    player.SetTime(1.0f, true);
    EXPECT_FLOAT_EQ(player.Value(kEyeX), 99.0f);
    player.Attach(nullptr, false);
    player.SetTime(0.5f, true);
    EXPECT_FLOAT_EQ(player.Value(kEyeX), -4.7f);
}

// Damaged keys: a time that is not a number plays as a key at the start, and
// a value out of an integer's range (or not a number) is held to it (or 0).
TEST(IceTakePlayer, DamagedKeysPlayWithinRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Take take;
    take.Keys(kChannelMain, {nan});
    take.Set(kEyeX, {0.0f, 10.0f, 20.0f});
    std::vector<uint8_t> bytes = CameraWriters::WriteTake(take);
    Take atStart = take;
    atStart.Keys(kChannelMain, {0.0f});
    atStart.Set(kEyeX, {0.0f, 10.0f, 20.0f});
    std::vector<uint8_t> startBytes = CameraWriters::WriteTake(atStart);
    ICETake player, reference;
    player.Attach(Record(bytes), false);
    reference.Attach(Record(startBytes), false);
    for (float t : {0.0f, 0.25f, 1.0f}) {
        player.SetTime(t, true);
        reference.SetTime(t, true);
        EXPECT_EQ(player.CurrentKey(kChannelMain), reference.CurrentKey(kChannelMain)) << t;
        EXPECT_FLOAT_EQ(player.Value(kEyeX), reference.Value(kEyeX)) << t;
    }

    const struct {
        float value;
        int32_t expected;
    } cases[] = {{3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {nan, 0}, {-7.5f, -7}};
    for (const auto& c : cases) {
        Take flat;
        flat.Keys(kChannelMain, {});
        flat.Set(kEyeX, {c.value, c.value});
        std::vector<uint8_t> flatBytes = CameraWriters::WriteTake(flat);
        ICETake p;
        p.Attach(Record(flatBytes), false);
        p.SetTime(0.5f, true);
        EXPECT_EQ(p.ValueInt(kEyeX), c.expected) << c.value;
    }
}

Take Plain(float eye) {
    Take t;
    t.duration = 2.0f;
    t.Keys(kChannelMain, {});
    t.Set(kEyeX, {eye, eye});
    t.Keys(kChannelShake, {});
    t.Set(kShakeAmplitude, {0.5f, 0.5f});
    return t;
}

TEST(IceTakePlayer, AssemblyPlaysSubTakes) {
    Take edit;
    edit.duration = 4.0f;
    edit.Keys(kChannelAssembly, {0.25f, 0.5f});
    edit.SetInt(kContainsSubtake, {1, 1, 0});
    edit.SetInt(kTakeNumber, {1, 40, 0}); // 40 is past the plain takes
    edit.Set(kTakeStart, {0.0f, 0.5f, 0.0f});
    const uint32_t key = StringHash("Edit");
    std::vector<uint8_t> bundle =
        CameraWriters::WriteTakeBundle({{0x80000010u, {{key, {Plain(1.0f), edit, Plain(2.0f)}}}}});
    ASSERT_EQ(LoadTakes(reinterpret_cast<ChunkHeader*>(bundle.data())), 1);
    ICEGroup* group = FindGroup(kGenericContext, key);
    ASSERT_NE(group, nullptr);
    ICETake player;
    player.Attach(NthTake(group, 0), false);
    EXPECT_TRUE(player.SetTime(0.0f, true));
    EXPECT_EQ(player.GetSubTake(), NthPlainTake(group, 1));
    EXPECT_FLOAT_EQ(player.Value(kEyeX), 2.0f);
    // Sub-take time: (0.125 - 0) * 4 s / 2 s.
    player.SetTime(0.125f, false);
    EXPECT_FLOAT_EQ(player.GetSubTakeTime(), 0.25f);
    // A take number past the plain takes keeps the sub-take.
    EXPECT_TRUE(player.SetTime(0.3f, false));
    EXPECT_EQ(player.GetSubTake(), NthPlainTake(group, 1));
    EXPECT_NEAR(player.GetSubTakeTime(), 0.5f + 0.05f * 2.0f, 1e-3f);
    EXPECT_NEAR(player.Value(kShakeAmplitude), 0.5f, 0.01f); // one 7-bit code step
    // No sub-take: the camera holds and the shake stops.
    EXPECT_TRUE(player.SetTime(0.75f, false));
    EXPECT_FLOAT_EQ(player.Value(kEyeX), 2.0f);
    EXPECT_FLOAT_EQ(player.Value(kShakeAmplitude), 0.0f);
    player.SelectSubTake(0, true);
    EXPECT_EQ(player.GetSubTake(), NthPlainTake(group, 0));
    EXPECT_FLOAT_EQ(player.Value(kEyeX), 1.0f);
    player.Release();
    EXPECT_EQ(player.GetMainTake(), nullptr);
    UnloadTakes(reinterpret_cast<ChunkHeader*>(bundle.data()));
}

} // namespace
