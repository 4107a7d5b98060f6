// The dynamic mixer: its unit conversions, the checks a mix map must pass,
// and the values maps written by the project's writer produce.
#include "audio/game/mixer/DynamicMixer.h"
#include "audio/game/mixer/MixConversions.h"
#include "audio/game/writers/MixMapWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

using namespace Zandrel;
using namespace MixMapWriter;

TEST(MixConversions, MillibelsLevelsAndCentsMeetAtTheirFixedPoints) {
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"unity level", LinearToMB(0x7fff), -1},
        {"half level", LinearToMB(0x4000), -602},
        {"no level", LinearToMB(0), -10000},
        {"level 1", LinearToMB(1), -602 * 15 + 601},
        {"0 mB", MBToLinear(0), 0x7fff},
        {"-1 mB", MBToLinear(-1), 32730},
        {"-602 mB is half of 32768", MBToLinear(-602), 16384},
        {"-1204 mB", MBToLinear(-1204), 8192},
        {"silence", MBToLinear(-10000), 0},
        {"below 50 is 0", MBToLinear(-6000), 0},
        {"an octave up", CentsToRatio4096(1200), 8192},
        {"an octave down", CentsToRatio4096(-1200), 2048},
        {"no shift", CentsToRatio4096(0), 4096},
        {"ratio 1", RatioToCents(1.0f), -1},
        // An octave to the level table's resolution.
        {"ratio 0.5", RatioToCents(0.5f), -1201},
        {"ratio 2", RatioToCents(2.0f), 1201},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // Round trips stay within a millibel or two.
    for (int mB : {-1, -100, -602, -1500, -3000})
        EXPECT_NEAR(LinearToMB(MBToLinear(mB)), mB, 2) << mB;
}

TEST(MixConversions, LevelShapesFallRiseAndStopAtTheirEnds) {
    EXPECT_EQ(LevelShape(0, 0), 0x7fff);
    EXPECT_EQ(LevelShape(0, 0x7fff), 0);
    EXPECT_EQ(LevelShape(1, 0), 0);
    EXPECT_EQ(LevelShape(1, 0x7fff), 0x7fff);
    EXPECT_NEAR(LevelShape(1, 16383), 23134, 4); // the rising quarter cosine half way
    EXPECT_NEAR(LevelShape(4, 0), 0x7fff, 8);    // the interpolation's fraction starts above 0
    EXPECT_EQ(LevelShape(4, 0x7fff), 0);
    EXPECT_LT(LevelShape(4, 16384), LevelShape(0, 16384)); // the mirror falls sooner
    EXPECT_EQ(LevelShape(8, 1000), 0x7fff - 1000);
    EXPECT_EQ(LevelShape(9, 1000), 1000);
    EXPECT_EQ(LevelShape(2, 16384), LevelShape(0, 16384) * LevelShape(0, 16384) / 0x7fff);
    EXPECT_EQ(LevelShape(10, 1000), 0);
    EXPECT_EQ(LevelShape(0, -5), 0x7fff); // inputs are limited to 15 bits
    for (int x = 0; x < 0x7fff; x += 64)
        EXPECT_GE(LevelShape(0, x), LevelShape(0, x + 64)) << x;
    EXPECT_EQ(LevelShapeMB(0, 0x7fff), -10000);
    EXPECT_EQ(LevelShapeMB(0, 0), -1);
    EXPECT_EQ(LevelShapeMB(1, 0), 1); // the odd types negate the millibels of the even ones
}

// The game's side for a test: instance counts by group, and the connections
// the map attaches.
class TestMixer : public IDynamicMixer {
public:
    bool AttachConnection(DMixIO* connection) override {
        attached[connection->mId] = connection;
        return true;
    }
    int InstanceCount(int group) override {
        auto it = instances.find(group);
        return it == instances.end() ? 1 : it->second;
    }
    std::map<int, int> instances;
    std::map<uint32_t, DMixIO*> attached;
};

// An allocator that counts what it hands out and gets back.
class CountingAllocator : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        ++allocations;
        return inner.Alloc(size, name, flags);
    }
    void Free(void* block, size_t size) override {
        ++frees;
        inner.Free(block, size);
    }
    QRVDMixAllocator inner;
    int allocations = 0;
    int frees = 0;
};

class MapTest : public ::testing::Test {
protected:
    bool Build(const MixMap& m) {
        bytes = Write(m);
        return map.Build(bytes.data(), uint32_t(bytes.size()), mixer, allocator);
    }
    int32_t* Inputs(uint32_t ref) {
        DMixIO* c = map.FindConnection(ConnectionIdOf(ref));
        return c != nullptr ? c->mInputs : nullptr;
    }
    DMixOutputBlock* Outputs(uint32_t target) {
        DMixIO* c = map.FindConnection(ConnectionIdOf(target));
        return c != nullptr ? c->mOutputs : nullptr;
    }
    void TearDown() override {
        map.Free();
        EXPECT_EQ(allocator.allocations, allocator.frees) << "every block of the map is freed";
    }

    TestMixer mixer;
    CountingAllocator allocator;
    QRVMixMap map;
    std::vector<uint8_t> bytes;
};

// Group 0 with one master mix of `type` over `inputs` into output 0 of the
// target object 3 of state 0.
MixMap OneMaster(std::vector<uint32_t> inputs, uint32_t type, int16_t offset, uint32_t channel = 31) {
    MixMap m;
    m.groups.resize(1);
    m.groups[0].masters.push_back(
        {offset, ObjectTarget(0, 0, 3), std::move(inputs), type, {{0, channel, 0, false}}});
    return m;
}

TEST_F(MapTest, OneSilentInputSilencesAMaster) {
    const uint32_t a = ObjectInput(0, 0, 5, 0), b = ObjectInput(0, 0, 5, 1);
    ASSERT_TRUE(Build(OneMaster({a, b}, 0, 0)));
    ASSERT_NE(Inputs(a), nullptr);
    DMixOutputBlock* out = Outputs(ObjectTarget(0, 0, 3));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->mActive, 1);
    struct Case {
        int32_t a, b;
        uint16_t volume;
    } cases[] = {{0, 0, 0x7fff}, {-602, 0, 16384}, {-301, -301, 16384}, {-10000, 0, 0}, {-10000, 500, 0}};
    for (const Case& c : cases) {
        Inputs(a)[0] = c.a;
        Inputs(b)[1] = c.b;
        map.Process(0, 1.0f / 60.0f);
        EXPECT_EQ(out->mOutputs[0], c.volume) << c.a << " " << c.b;
    }
    // Every connection the map made was handed to the game.
    EXPECT_EQ(int(mixer.attached.size()), map.ConnectionCount());
}

TEST_F(MapTest, PitchesBelowTwoOctavesDownStopAtTheLimitOrGoQuietWithAPositionalChannel) {
    MixMap m = OneMaster({ObjectInput(0, 0, 5, 0)}, 1, -5000);
    m.groups[0].masters.push_back({-5000,
                                   ObjectTarget(0, 0, 4),
                                   {ObjectInput(0, 0, 5, 0), Positional(0, 0, 2)},
                                   1,
                                   {{0, 0, 0, false}}});
    m.groups[0].positionals.push_back({Positional(0, 0, 2), {PositionalSub{}}});
    ASSERT_TRUE(Build(m));
    Inputs(ControllerInput(0, 0, 2, 0))[15] = 1; // the position controller follows a point
    map.Process(0, 1.0f / 60.0f);
    EXPECT_EQ(int16_t(Outputs(ObjectTarget(0, 0, 3))->mOutputs[0]), -4800);
    EXPECT_EQ(int16_t(Outputs(ObjectTarget(0, 0, 4))->mOutputs[0]), 0);
    // Within range both pass, and the top is two octaves up.
    MixMap up = OneMaster({ObjectInput(0, 0, 5, 0)}, 1, 3000);
    ASSERT_TRUE(Build(up));
    map.Process(0, 1.0f / 60.0f);
    EXPECT_EQ(int16_t(Outputs(ObjectTarget(0, 0, 3))->mOutputs[0]), 2400);
}

TEST_F(MapTest, MixControllersGiveTheirDepthAtNoInputAndUnityAtFullInput) {
    MixMap m;
    m.groups.resize(1);
    const uint32_t in = ObjectInput(0, 0, 5, 0);
    m.groups[0].mixes.push_back({in, 9, -1200, {}});
    m.groups[0].mixes.push_back({in, 9, 300, {}});
    // Scaled by a half level: the level is halved in millibels.
    m.groups[0].mixes.push_back({in, 9, -1200, {ObjectInput(0, 0, 5, 1)}});
    m.groups[0].masters.push_back({0, ObjectTarget(0, 0, 3), {MixLevel(0, 0, 0)}, 7, {{0, 31, 0, false}}});
    m.groups[0].masters.push_back({0, ObjectTarget(0, 0, 3), {MixLevel(0, 0, 1)}, 7, {{1, 31, 0, false}}});
    m.groups[0].masters.push_back({0, ObjectTarget(0, 0, 3), {MixLevel(0, 0, 2)}, 7, {{2, 31, 0, false}}});
    ASSERT_TRUE(Build(m));
    int32_t* inputs = Inputs(in);
    DMixOutputBlock* out = Outputs(ObjectTarget(0, 0, 3));
    inputs[1] = 0x4000;
    // Plain outputs carry the master's millibels, limited to 0..25000.
    inputs[0] = 0x7fff;
    map.Process(0, 0.0f);
    EXPECT_NEAR(out->mOutputs[1], 300, 2); // the offset of a positive level word
    inputs[0] = 0;
    map.Process(0, 0.0f);
    EXPECT_EQ(out->mOutputs[0], 0); // -1200 limited to 0 as a plain output
    // Read as millibels through the linear forms:
    MixMap linear;
    linear.groups.resize(1);
    linear.groups[0].mixes = m.groups[0].mixes;
    linear.groups[0].masters.push_back(
        {0, ObjectTarget(0, 0, 3), {MixLevel(0, 0, 0)}, 0, {{0, 31, 0, false}}});
    linear.groups[0].masters.push_back(
        {0, ObjectTarget(0, 0, 3), {MixLevel(0, 0, 2)}, 0, {{2, 31, 0, false}}});
    ASSERT_TRUE(Build(linear));
    inputs = Inputs(in);
    out = Outputs(ObjectTarget(0, 0, 3));
    inputs[1] = 0x4000;
    inputs[0] = 0;
    map.Process(0, 0.0f);
    EXPECT_NEAR(LinearToMB(out->mOutputs[0]), -1200, 4);
    EXPECT_NEAR(LinearToMB(out->mOutputs[2]), -600, 4);
    inputs[0] = 0x7fff;
    map.Process(0, 0.0f);
    EXPECT_NEAR(LinearToMB(out->mOutputs[0]), 0, 2);
}

TEST_F(MapTest, AnInactiveTargetGetsOnlyItsFirstEntrysDefault) {
    MixMap m;
    m.groups.resize(1);
    for (uint32_t type : {0u, 1u, 2u})
        m.groups[0].masters.push_back(
            {0, ObjectTarget(0, 0, type + 3), {}, type, {{1, 31, 0, false}, {2, 31, 0, false}}});
    ASSERT_TRUE(Build(m));
    for (uint32_t type : {0u, 1u, 2u}) {
        DMixOutputBlock* out = Outputs(ObjectTarget(0, 0, type + 3));
        out->mActive = 0;
        out->mOutputs[2] = 77;
    }
    map.Process(0, 0.0f);
    EXPECT_EQ(Outputs(ObjectTarget(0, 0, 3))->mOutputs[1], 55536);
    EXPECT_EQ(Outputs(ObjectTarget(0, 0, 4))->mOutputs[1], 0);
    EXPECT_EQ(Outputs(ObjectTarget(0, 0, 5))->mOutputs[1], 25000);
    EXPECT_EQ(Outputs(ObjectTarget(0, 0, 3))->mOutputs[2], 77); // the later entries are left alone
}

TEST_F(MapTest, PositionalLevelsBlendBetweenQuadrantsAndDopplerMovesAFifthAFrame) {
    MixMap m;
    m.groups.resize(1);
    PositionalSub sub;
    sub.doppler = 340;
    for (int q = 0; q < 4; ++q) {
        sub.inner[q] = 10;
        sub.outer[q] = 110;
        sub.curve[q] = 8; // the falling line
    }
    sub.outer[1] = 60; // nearer to the side
    PositionalSub inCar = sub;
    inCar.mode = 2;
    inCar.doppler = 0;
    for (int q = 0; q < 4; ++q)
        inCar.outer[q] = 20;
    m.groups[0].positionals.push_back({Positional(0, 0, 2), {sub, inCar}});
    const uint32_t target = ObjectTarget(0, 0, 3);
    m.groups[0].masters.push_back({0, target, {Positional(0, 0, 2)}, 0, {{0, 0, 0, false}}});
    m.groups[0].masters.push_back({0, target, {Positional(0, 0, 2)}, 1, {{1, 0, 0, false}}});
    m.groups[0].masters.push_back({0, target, {Positional(0, 0, 2)}, 3, {{2, 0, 0, true}}});
    ASSERT_TRUE(Build(m));
    int32_t* in = Inputs(ControllerInput(0, 0, 2, 0));
    DMixOutputBlock* out = Outputs(target);
    in[15] = 1;
    auto level = [&](int distance, int angle, int mode = 0) {
        in[1] = distance * 100;
        in[3] = angle;
        map.Process(mode, 1.0f / 60.0f);
        return int(out->mOutputs[0]);
    };
    // Volumes pass through millibels: unity reads -1 mB.
    const int unity = MBToLinear(-1);
    EXPECT_EQ(level(10, 0), unity);                 // at the inner distance ahead
    EXPECT_NEAR(level(60, 0), 0x7fff / 2, 40);      // half way out ahead
    EXPECT_EQ(level(200, 0), 0);                    // beyond both outer distances
    EXPECT_NEAR(level(60, 0x2000), 0x7fff / 4, 40); // half way into the nearer side
    EXPECT_EQ(level(35, 0x4000), 16384);            // the side quadrant's own range
    EXPECT_EQ(level(10, 0x8000, 2), unity);         // the in-car record
    EXPECT_EQ(level(21, 0x8000, 2), 0);
    EXPECT_EQ(out->mOutputs[2], 0x8000); // the raw angle
    // Closing at 34 m/s against a scale of 340: the pitch moves a fifth of the
    // way to ratio 340 / 306 each frame.
    level(50, 0, 0);
    in[14] = -3400;
    const int target1 = RatioToCents(340.0f / 306.0f);
    int pitch = 0;
    for (int frame = 0; frame < 3; ++frame) {
        map.Process(0, 1.0f / 60.0f);
        pitch += int(float(target1 - pitch) * 0.2f);
        EXPECT_EQ(int16_t(out->mOutputs[1]), pitch) << frame;
    }
    // The reset bit: cleared, and the target is 0 this frame.
    in[15] |= int32_t(1u << 30);
    map.Process(0, 1.0f / 60.0f);
    pitch += int(float(0 - pitch) * 0.2f);
    EXPECT_EQ(int16_t(out->mOutputs[1]), pitch);
    EXPECT_EQ(in[15] & int32_t(1u << 30), 0);
    // A controller that follows nothing is silent.
    in[15] = 0;
    map.Process(0, 1.0f / 60.0f);
    EXPECT_EQ(out->mOutputs[0], 0);
}

TEST_F(MapTest, EnvelopesAttackHoldAndRelease) {
    MixMap m;
    m.groups.resize(1);
    const uint32_t trigger = ObjectInput(0, 0, 5, 0);
    // Kind 1 (attack 6 ticks, hold while triggered, release 6 ticks), its
    // level read in millibels.
    m.groups[0].events.push_back(
        {1, 0x300, 0, trigger, {StageWord(6, 9, 0), StageWord(0, 0, 0), StageWord(6, 8, 0)}, {}});
    m.groups[0].masters.push_back({0, ObjectTarget(0, 0, 3), {EventLevel(0, 0, 0)}, 0, {{0, 31, 0, false}}});
    ASSERT_TRUE(Build(m));
    int32_t* in = Inputs(trigger);
    uint16_t* out = Outputs(ObjectTarget(0, 0, 3))->mOutputs;
    const float dt = 1.0f / 60.0f;
    map.Process(0, dt);
    EXPECT_EQ(out[0], 0); // idle: silent
    in[0] = 1;
    std::vector<int> levels;
    for (int frame = 0; frame < 12; ++frame) {
        map.Process(0, dt);
        levels.push_back(out[0]);
    }
    // Rising over the attack's 100 ms, then held.
    EXPECT_LT(levels[0], levels[3]);
    EXPECT_LT(levels[3], 0x7fff);
    EXPECT_NEAR(levels[6], 0x7fff, 100);
    EXPECT_EQ(levels[11], levels[6]);
    in[0] = 0;
    levels.clear();
    for (int frame = 0; frame < 8; ++frame) {
        map.Process(0, dt);
        levels.push_back(out[0]);
    }
    EXPECT_GT(levels[0], levels[3]);
    EXPECT_EQ(levels[7], 0); // released and idle again
}

TEST_F(MapTest, ReferencesIntoAnotherGroupStandForEachOfItsInstances) {
    mixer.instances = {{0, 1}, {2, 3}};
    MixMap m;
    m.groups.resize(3);
    m.groups[1].present = false;
    // Every state of group 2 has its own mix controller over its own input;
    // the main state sums them all.
    m.groups[2].mixes.push_back({ObjectInput(2, 0, 7, 0), 9, -1000, {}});
    m.groups[2].masters.push_back({0, ObjectTarget(2, 0, 10), {MixLevel(2, 0, 0)}, 7, {{0, 31, 0, false}}});
    m.groups[0].subs.push_back({1, 0, -10000, {MixLevel(2, 0, 0)}});
    m.groups[0].masters.push_back({0, ObjectTarget(0, 0, 3), {SubMixLevel(0, 0, 1)}, 0, {{0, 31, 0, false}}});
    ASSERT_TRUE(Build(m));
    for (uint32_t state = 0; state < 3; ++state) {
        ASSERT_NE(Inputs(ObjectInput(2, state, 7, 0)), nullptr) << state;
        ASSERT_NE(Outputs(ObjectTarget(2, state, 10)), nullptr) << state;
    }
    EXPECT_EQ(Inputs(ObjectInput(2, 3, 7, 0)), nullptr);
    // State 1 at full input: its own master reads 0 mB (a plain 0), the others
    // their depth; the main state's sum holds all three.
    Inputs(ObjectInput(2, 1, 7, 0))[0] = 0x7fff;
    map.Process(0, 0.0f);
    EXPECT_EQ(Outputs(ObjectTarget(2, 1, 10))->mOutputs[0], 0);
    EXPECT_EQ(Outputs(ObjectTarget(2, 0, 10))->mOutputs[0], 0);
    const int sum = LinearToMB(Outputs(ObjectTarget(0, 0, 3))->mOutputs[0]);
    EXPECT_NEAR(sum, -2000, 8);
}

TEST_F(MapTest, ProcessingAllocatesNothingAndTheSampleMapsBuild) {
    mixer.instances = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {6, 10}, {7, 6}};
    for (int players : {1, 2}) {
        ASSERT_TRUE(Build(SampleMap(players))) << players;
        EXPECT_EQ(map.KeptWord(), uint32_t(players));
        const int before = allocator.allocations;
        for (int frame = 0; frame < 100; ++frame)
            map.Process(frame % 3, 1.0f / 60.0f);
        EXPECT_EQ(allocator.allocations, before);
    }
}

TEST_F(MapTest, DamagedMapsAreRefusedWholeAndLeaveTheMixerIdle) {
    const std::vector<uint8_t> good = Write(SampleMap(1));
    ASSERT_TRUE(CheckMixMap(good.data(), uint32_t(good.size())));
    auto put = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto word = [](const std::vector<uint8_t>& b, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // The first group's sections, found through its header.
    const uint32_t group0 = word(good, word(good, 8));
    const uint32_t mixes = group0 + word(good, group0 + 4);
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    } cases[] = {
        {"header cut short", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 10); }},
        {"no groups",
         [&] {
             auto b = good;
             put(b, 4, 0);
             return b;
         }},
        {"group table past the end",
         [&] {
             auto b = good;
             put(b, 8, uint32_t(b.size()) - 4);
             return b;
         }},
        {"group past the end",
         [&] {
             auto b = good;
             put(b, word(b, 8), uint32_t(b.size()) - 8);
             return b;
         }},
        {"section past the end",
         [&] {
             auto b = good;
             put(b, group0 + 4, 0x7fffffff);
             return b;
         }},
        {"count past the end",
         [&] {
             auto b = good;
             put(b, mixes, 0x01000000);
             return b;
         }},
        {"record past the end",
         [&] {
             auto b = std::vector<uint8_t>(good.begin(), good.begin() + mixes + 20);
             return b;
         }},
        {"reference of no kind",
         [&] {
             auto b = good;
             put(b, mixes + 16, 0xC0000000u);
             return b;
         }},
        {"reference to a missing group",
         [&] {
             auto b = good;
             put(b, mixes + 16, ControllerInput(40, 0, 0, 0));
             return b;
         }},
        {"cut in the middle",
         [&] { return std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2); }},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bad = c.make();
        const char* reason = nullptr;
        EXPECT_FALSE(CheckMixMap(bad.data(), uint32_t(bad.size()), &reason)) << c.what;
        EXPECT_NE(reason, nullptr) << c.what;
        EXPECT_FALSE(map.Build(bad.data(), uint32_t(bad.size()), mixer, allocator)) << c.what;
        EXPECT_FALSE(map.IsBuilt()) << c.what;
    }
    // Records the writer would not make.
    struct Record {
        const char* what;
        std::function<void(MixMap&)> edit;
    } records[] = {
        {"32 output entries", [](MixMap& m) { m.groups[0].masters[0].outputs.resize(32); }},
        {"an output past the block", [](MixMap& m) { m.groups[0].masters[0].outputs[0].index = 30; }},
        {"a master of no node", [](MixMap& m) { m.groups[0].masters[0].target = MixLevel(0, 0, 0); }},
        {"an envelope of kind 2", [](MixMap& m) { m.groups[0].events[0].kind = 2; }},
    };
    for (const Record& r : records) {
        MixMap m = SampleMap(1);
        r.edit(m);
        const std::vector<uint8_t> bad = Write(m);
        EXPECT_FALSE(CheckMixMap(bad.data(), uint32_t(bad.size()))) << r.what;
    }
    std::vector<uint8_t> subMix = Write(SampleMap(1));
    const uint32_t group2 = word(subMix, word(subMix, 8) + 8);
    const uint32_t subs = group2 + word(subMix, group2 + 12);
    put(subMix, subs + 16, word(subMix, subs + 16) | 0x10000000u);
    EXPECT_FALSE(CheckMixMap(subMix.data(), uint32_t(subMix.size()))) << "a sub-mix marked as a master";
}

} // namespace
