// The characters' clip sequencer, description rules, shared ground heights
// and the performance-capture frames.
#include "anim/AnimController.h"
#include "anim/scene/CharacterClips.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Checks how one owner's clips are picked out of scene events and played through a controller, how
// rates, flags and skeleton types are derived, how ground heights are cached and how capture
// frames are chosen. Clips packs each row as a 32-bit owner followed by three 16-bit values, and
// Collect then keeps the rows of one owner. Times are in seconds and positions in frames, 30 to
// the second. The ground and capture tests work through global state and put it back before they
// end.
std::vector<uint8_t> Clips(std::initializer_list<std::array<uint32_t, 4>> clips) {
    std::vector<uint8_t> out;
    for (const auto& c : clips) {
        uint8_t rec[kSceneClipBytes];
        std::memcpy(rec, &c[0], 4);
        for (int i = 0; i < 3; ++i) {
            const uint16_t v = static_cast<uint16_t>(c[1 + i]);
            std::memcpy(rec + 4 + i * 2, &v, 2);
        }
        out.insert(out.end(), rec, rec + kSceneClipBytes);
    }
    return out;
}

struct Sequenced : ::testing::Test {
    AnimController controller;
    ClipSequencer seq;
    // Owner 7's clips {A, B, C}: {0, 0, 30} then {0, 30, 30}; owner 9's one clip between.
    std::vector<uint8_t> events = Clips({{7, 0, 0, 30}, {9, 0, 0, 5}, {7, 0, 30, 30}});
    void SetUp() override {
        controller.Init();
        // Longer than the 60 frames the two clips span, which tells the no-clip case apart from a
        // held clip.
        controller.length = 100;
        seq.controller = &controller;
    }
    void TearDown() override { seq.Release(); }
};

TEST_F(Sequenced, SequentialClipsFinishAtTheLastEnd) {
    seq.Collect(events.data(), 3, 7);
    ASSERT_EQ(seq.count, 2);
    // Clip 1 starts at 30 / 30 = 1.0 s, so 1.5 s is half a second into it: 0.5 * 30 = frame 15.
    seq.PositionClips(1.5f);
    EXPECT_EQ(seq.current, 1);
    EXPECT_NEAR(controller.position, 15.0f, 1e-4f);
    EXPECT_EQ(seq.finished, 0);
    seq.PositionClips(3.5f);
    EXPECT_EQ(seq.finished, 1);
    EXPECT_NEAR(controller.position, 30.0f, 1e-4f); // held at the last clip's end
}

TEST_F(Sequenced, SelectClipIndices) {
    seq.Collect(events.data(), 3, 7);
    seq.SelectClip(1);
    EXPECT_EQ(seq.current, 1);
    EXPECT_EQ(seq.sequenceTime, 1.0f); // sequential play starts the clip at B / 30
    // A negative index leaves the current clip alone, while 5, past the two clips, falls back to
    // clip 0.
    seq.SelectClip(-1);
    EXPECT_EQ(seq.current, 1);
    seq.SelectClip(5);
    EXPECT_EQ(seq.current, 0);
    EXPECT_EQ(seq.JumpToSecondClip(), 1.0f);
    ClipSequencer none;
    none.controller = &controller;
    none.Collect(events.data(), 3, 42);
    // With no clips for owner 42 there is nothing to jump to: the result is -1 and the controller
    // goes to its end, 100.
    EXPECT_EQ(none.JumpToSecondClip(), -1.0f);
    EXPECT_EQ(controller.position, controller.length);
}

TEST_F(Sequenced, ThenClipOnePlaysClipOneOverAndOver) {
    seq.playType = ClipSequencer::kThenClipOne;
    seq.Collect(events.data(), 3, 7);
    seq.PositionClips(0.5f);
    EXPECT_EQ(seq.current, 0);
    EXPECT_NEAR(controller.position, 15.0f, 1e-4f);
    seq.PositionClips(1.2f); // past clip 0's end: clip 1 from its start
    EXPECT_EQ(seq.current, 1);
    EXPECT_EQ(seq.sequenceTime, 0.0f);
    EXPECT_EQ(controller.position, 0.0f);
    // 100 steps of 1/30 s run past clip 1's one second three times, and it has to start again
    // rather than give way to clip 0.
    for (int frame = 0; frame < 100; ++frame) {
        seq.sequenceTime += 1.0f / 30;
        seq.PositionClips(seq.sequenceTime);
        EXPECT_EQ(seq.current, 1);
    }
}

TEST(CharacterRules, RateFlagsAndTypes) {
    EXPECT_EQ(CharacterRate(0, false), 1.0f);
    EXPECT_EQ(CharacterRate(0, true), 0.5f);
    EXPECT_EQ(CharacterRate(2, true), 1.0f);
    // In these cases a name gives 0x1 and no name 0x2, 0x80 is added in each, and 0x8 appears
    // where 0x20 was not asked for.
    struct Case {
        uint32_t play;
        bool named;
        uint32_t want;
    } cases[] = {{0x40, true, 0x60 | 0x8 | 0x1 | 0x80},
                 {0x20 | 0x10, false, 0x20 | 0x10 | 0x2 | 0x80},
                 {0x100 | 0x400 | 0x1, true, 0x8 | 0x100 | 0x400 | 0x1 | 0x80}};
    for (const Case& c : cases)
        EXPECT_EQ(CharacterControllerFlags(c.play, c.named), c.want) << c.play;
    EXPECT_EQ(CharacterTypeForSkeleton(StringHash("RO01SkelSD")).type, 0);
    const CharacterTypeInfo ts = CharacterTypeForSkeleton(StringHash("TSSkel01"));
    EXPECT_EQ(ts.type, 1);
    EXPECT_FALSE(ts.shadow);
    EXPECT_TRUE(ts.randomClips);
    EXPECT_EQ(CharacterTypeForSkeleton(StringHash("Bip38")).type, 7);
    EXPECT_EQ(CharacterTypeForSkeleton(StringHash("Unknown")).type, -1);
}

struct CountingGround final : CharacterGround {
    int queries = 0;
    bool FindHeight(const Vector3& p, float* height) override {
        ++queries;
        *height = p.y + 0.5f;
        return true;
    }
};

TEST(CharacterGroundCache, SharedIndexQueriesOncePerFrame) {
    CountingGround ground;
    InstallCharacterGround(&ground);
    const float bone[3] = {1, 2, 3};
    float h = 0;
    for (int frame = 0; frame < 3; ++frame) {
        MarkSceneGroundDirty();
        EXPECT_TRUE(CharacterGroundHeight(5, bone, &h)); // the first character queries
        EXPECT_TRUE(CharacterGroundHeight(5, bone, &h)); // the second uses the cache
        // The fake answers p.y + 0.5, so 5.5 means the point asked about had y = 5, not the bone's
        // own 2.
        EXPECT_EQ(h, 3 + 2 + 0.5f);
    }
    EXPECT_EQ(ground.queries, 3);
    CharacterGroundHeight(0, bone, &h);
    CharacterGroundHeight(0, bone, &h);
    EXPECT_EQ(ground.queries, 5); // index 0 always queries
    InstallCharacterGround(nullptr);
}

TEST(UCapFrames, FramesWrapPauseAndBlend) {
    EXPECT_EQ(LiveUCapEntity(), nullptr);
    UCapPause(3); // no entity: nothing
    {
        CUCapAnimEntity e;
        EXPECT_EQ(LiveUCapEntity(), &e);
        e.BindCapture(10);
        e.SetPosition(0.5f); // frame 15 of 10 wraps to 5
        EXPECT_EQ(e.shownFrame, 5);
        UCapPause(3);
        e.Advance(0.1f);
        EXPECT_EQ(e.shownFrame, 3);
        // Ties frame 2 to the current time, so SetPosition with that same time shows 2 and the
        // pause at 3 no longer holds.
        UCapSetFrame(2); // from frame 2 at the current time
        e.SetPosition(e.time);
        EXPECT_EQ(e.shownFrame, 2);
        // The blend starts from frame 7 and lasts 0.2 s: after 0.1 s its weight is one half, and
        // the source has moved 0.1 * 30 = 3 frames, so 10 wraps to 0.
        UCapStartBlend(7, 0.2f);
        e.Advance(0.1f);
        EXPECT_NEAR(e.blendWeight, 0.5f, 1e-4f);
        EXPECT_EQ(e.blendSourceFrame, 10 % 10); // 7 + 3
        e.Advance(0.2f);                        // past the blend: continues from its source frame
        EXPECT_EQ(e.blendWeight, 0.0f);
    }
    EXPECT_EQ(LiveUCapEntity(), nullptr);
}

} // namespace
