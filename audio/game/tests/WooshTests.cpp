// The drive-by woosh: the group a woosh plays by kind, speed and rotation
// counter, and a woosh played by the running sound system from the
// drive-by bank until its set ends and the drive-by lets go.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/codecs/CodecList.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/CodecService.h"
#include "audio/game/StateManagers.h"
#include "audio/game/SubMixMgr.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/splicer/SpliceManager.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/world/AudioWorldLink.h"
#include "audio/game/world/WooshSound.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/world/WorldReverb.h"
#include "audio/game/writers/SoundZoneWriter.h"
#include "audio/game/writers/SpliceBankWriter.h"
#include "core/Hash.h"
#include "game/sim/Model.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/props/Props.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <cmath>
#include <limits>
#include <vector>

namespace sound_test {
namespace {

TEST(WooshChoice, GroupsByKindSpeedAndTheSharedCounters) {
    // The counters are shared state that outlives a test, so each block of expectations starts
    // from zero or its group numbers would depend on what ran before.
    ResetWooshCounters();
    // Kind 2 at 31.5: level 1, the six variations in turn.
    for (int g = 15; g <= 20; ++g)
        EXPECT_EQ(NextWooshGroup(2, 31.5f), g);
    // The seventh call wraps: six variations fill 15 to 20, then the counter comes round to the
    // first again.
    EXPECT_EQ(NextWooshGroup(2, 31.5f), 15);
    // Kind 4 at or above 45: level 2, three variations.
    ResetWooshCounters();
    EXPECT_EQ(NextWooshGroup(4, 45.0f), 81);
    EXPECT_EQ(NextWooshGroup(4, 60.0f), 82);
    // The level stops at 2 however high the speed: this gives the third variation, 83, and the
    // next call wraps to 81.
    EXPECT_EQ(NextWooshGroup(4, 1.0e9f), 83);
    EXPECT_EQ(NextWooshGroup(4, 45.0f), 81);
    // Kind 12 keeps its own counter and its single level.
    ResetWooshCounters();
    // Had kind 12 read this counter, its first group would be 21 + 4 = 25, and the counter would
    // no longer be 4 after the loop.
    WooshCounter(false) = 4;
    for (int g = 21; g <= 26; ++g)
        EXPECT_EQ(NextWooshGroup(12, 45.0f), g);
    EXPECT_EQ(WooshCounter(false), 4);
    // Below 18 (and for speeds that are not finite) the lowest level.
    ResetWooshCounters();
    EXPECT_EQ(NextWooshGroup(1, 10.0f), 57);
    // NaN and negative infinity fall to the same level as 10.0 and still advance the counter,
    // hence 57, 58, 59.
    EXPECT_EQ(NextWooshGroup(1, std::numeric_limits<float>::quiet_NaN()), 58);
    EXPECT_EQ(NextWooshGroup(1, -std::numeric_limits<float>::infinity()), 59);
    // Kinds of 3 and 6 variations share a counter: after c = 5 of kind 1
    // the counter is 6 and kind 4 takes variation 0.
    WooshCounter(false) = 5;
    // 57 + 5 = 62. The counter is left at 6 instead of wrapping to 0, and each kind reduces it by
    // its own number of variations: 6 mod 3 = 0 gives 75.
    EXPECT_EQ(NextWooshGroup(1, 10.0f), 62);
    EXPECT_EQ(WooshCounter(false), 6);
    EXPECT_EQ(NextWooshGroup(4, 10.0f), 75);
    // Kinds past the table take the default row; the volume outputs.
    ResetWooshCounters();
    // Base 0, variation 0 and level 2 at three groups a level make 6. The call advances the
    // counter, so the next one, at the lowest level, gets variation 1.
    EXPECT_EQ(NextWooshGroup(99, 45.0f), 0 + 0 + 3 * 2);
    EXPECT_EQ(NextWooshGroup(-3, 10.0f), 1);
    // Pairs of kind and expected output. Most kinds map to themselves, but 3 and 8 trade places,
    // and kind 40, past the table, shares output 1 with kind 1.
    const int outputs[][2] = {{2, 2}, {3, 8},  {4, 4},   {5, 5}, {6, 6}, {7, 7},
                              {8, 3}, {10, 9}, {12, 10}, {1, 1}, {40, 1}};
    for (const auto& o : outputs)
        EXPECT_EQ(WooshVolumeOutput(o[0]), o[1]) << o[0];
}

TEST(WooshWorld, TheDriveByMarkersOfTheDrivableSectionAtAPoint) {
    using namespace TrackTest;
    // Two sections side by side, 100 wide; a marker in the first, its
    // centre 5 above the road, and another trigger beside it.
    LayoutSpec layout;
    layout.regularCount = 10;
    layout.boundaries = {BoundarySpec{101, Rect(0, 0, 100, 100)}, BoundarySpec{102, Rect(100, 0, 200, 100)}};
    layout.visibility = {{101, {101, 102}}, {102, {101, 102}}};
    DriveByPackSpec pack;
    pack.section = 101;
    pack.cellSize = 25.0f;
    // Four cells of 25 each way cover the section's 100 by 100 exactly.
    pack.columns = pack.rows = 4;
    DriveByTriggerSpec overpass;
    overpass.bits = 0x10007u;
    overpass.word = StringHash("OVERPASS");
    overpass.centre[0] = overpass.centre[1] = 50.0f;
    overpass.centre[2] = 5.0f;
    overpass.radius = 10.0f;
    // Copied from the first trigger, so it keeps the radius of 10 and the height of 5; only its
    // bits, word and x differ.
    DriveByTriggerSpec other = overpass;
    other.bits = 0x1;
    other.word = 7;
    other.centre[0] = 60.0f;
    pack.triggers = {overpass, other};
    ChunkBuilder b;
    WriteLayout(b, layout);
    WriteDriveByPack(b, pack);
    LoadedBundle bundle(b.Finish());
    ASSERT_TRUE(bundle.IsLoaded());
    AudioWorldServices& world = TrackAudioWorld();
    AudioMarker found[40];
    // x = 55 is 5 from both centres, 50 and 60. The height of -999 would put it far outside either
    // radius, so the match has to ignore height.
    const float inBoth[3] = {55.0f, 50.0f, -999.0f};
    ASSERT_EQ(world.FindTriggersNear(inBoth, found, 40), 2);
    EXPECT_EQ(found[0].triggerType, 0x10007u);
    // The hash is written out as a number, so a change in StringHash or in how the word is stored
    // shows up here.
    EXPECT_EQ(found[0].typeKey, 0xF6D173D2u);
    EXPECT_EQ(found[0].position[2], 5.0f);
    EXPECT_EQ(found[1].typeKey, 7u);
    // With room for one, the result is the number written, not the two that match.
    EXPECT_EQ(world.FindTriggersNear(inBoth, found, 1), 1);
    // x = 41 is 9 from the first centre and 19 from the second, so only the first is within 10. y
    // = 150 lies outside both sections.
    const float past[3] = {41.0f, 50.0f, -999.0f}, offTrack[3] = {50.0f, 150.0f, -999.0f};
    EXPECT_EQ(world.FindTriggersNear(past, found, 40), 1); // the marker only
    EXPECT_EQ(world.FindTriggersNear(offTrack, found, 40), 0);
    const float nan[3] = {std::nanf(""), 50.0f, -999.0f};
    EXPECT_EQ(world.FindTriggersNear(nan, found, 40), 0);
    // The other section has no pack.
    const float second[3] = {150.0f, 50.0f, -999.0f};
    EXPECT_EQ(world.FindTriggersNear(second, found, 40), 0);
    bundle.Unload();
    // The point that found two markers now finds none, so nothing of the pack is kept after the
    // unload.
    EXPECT_EQ(world.FindTriggersNear(inBoth, found, 40), 0);
}

// A loose prop: a model with its smackable collection, standing at a
// place with its trigger box around it.
struct LooseProp : Sim::Model {
    // The upright value goes into the vertical part of the up axis: 1 for a prop that stands, less
    // for one that has tipped. Height stays 0, as x and z span the ground.
    LooseProp(uint32_t collection, float x, float z, float upright)
        : Sim::Model(nullptr, nullptr, 0, 0), attributes(Props::kSmackableClass, collection) {
        placement = Matrix4Identity();
        placement.m[1][1] = upright;
        placement.m[3][0] = x;
        placement.m[3][2] = z;
        // The box carries the model's handle, which ties it back to this prop. The placement must
        // be filled in first, since the box is made from it.
        trigger = ModelTrigger::Create(uint32_t(reinterpret_cast<uintptr_t>(GetInstanceHandle())), placement,
                                       Vector3{0.5f, 0.5f, 0.5f}, 0);
    }
    // The box goes with the model, or a later search could reach a handle whose model is gone.
    ~LooseProp() override { ModelTrigger::Destroy(trigger); }
    void GetTransform(Matrix4& out) const override { out = placement; }
    const Attrib::Instance* GetAttributes() const override { return &attributes; }
    Attrib::Instance attributes;
    Matrix4 placement;
    ModelTrigger* trigger;
};

TEST(WooshWorld, TheLoosePropsNearAPointWithTheirDriveByAttributes) {
    // The grid, and the vault below, are declared before the props and so are destroyed after
    // them, once the props have given up their boxes and attributes.
    const WorldTest::Track grid(WorldTest::GridSpec{}, {});
    ASSERT_TRUE(grid.loaded);
    const uint32_t heard = Attrib::StringToKey("heard"), plain = Attrib::StringToKey("plain");
    Attrib::Test::VaultWriter w("props");
    w.AddClass(Props::kSmackableClass, 16);
    // The sizes 1 and 4 must match the uint8_t and int32_t values set below. The plain collection
    // gets no values, so its reads fall back to the class defaults.
    w.Define(Props::kSmackableClass, DriveByPropKeys::kFlag, Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    w.Define(Props::kSmackableClass, DriveByPropKeys::kKind, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(Props::kSmackableClass, heard);
    w.AddCollection(Props::kSmackableClass, plain);
    w.Set(Props::kSmackableClass, heard, DriveByPropKeys::kFlag, uint8_t(1));
    w.Set(Props::kSmackableClass, heard, DriveByPropKeys::kKind, int32_t(5));
    const Attrib::Test::LoadedVault vault("props", w.Build());

    // Two props near the point (one standing, one fallen), one far from it,
    // and a trigger box that names no model.
    LooseProp standing(heard, 20.0f, 20.0f, 1.0f);
    LooseProp fallen(plain, 26.0f, 20.0f, 0.5f);
    LooseProp far(heard, 20.0f, 60.0f, 1.0f);
    ModelTrigger* noModel = ModelTrigger::Create(0, Matrix4Identity(), Vector3{0.5f, 0.5f, 0.5f}, 0);

    AudioWorldServices& world = TrackAudioWorld();
    // In x and z the standing prop is 2 away, the fallen one about 6.3 (6 across, 2 along) and the
    // far one 38, so a radius of 20 takes the first two.
    const float point[3] = {20.0f, 0.0f, 22.0f};
    AudioProp found[64];
    ASSERT_EQ(world.FindPropsNear(point, 20.0f, found, 64), 2);
    // The order of the results is not part of the contract, so the two are told apart by key.
    const AudioProp* a = found[0].key == heard ? &found[0] : &found[1];
    const AudioProp* b = a == &found[0] ? &found[1] : &found[0];
    EXPECT_EQ(a->key, heard);
    EXPECT_EQ(a->attributeClass, Props::kSmackableClass);
    EXPECT_FALSE(a->active) << "an untouched prop has no awake smackable";
    EXPECT_EQ(a->driveBy, 1);
    EXPECT_EQ(a->driveByKind, 5);
    EXPECT_EQ(a->transform[1][1], 1.0f);
    EXPECT_EQ(a->transform[3][0], 20.0f);
    EXPECT_EQ(b->key, plain);
    EXPECT_EQ(b->driveBy, 0) << "no flag: the class default";
    EXPECT_EQ(b->driveByKind, 0);
    EXPECT_EQ(b->transform[1][1], 0.5f);
    EXPECT_EQ(world.FindPropsNear(point, 20.0f, found, 1), 1);
    const float nan[3] = {std::nanf(""), 0.0f, 22.0f};
    EXPECT_EQ(world.FindPropsNear(nan, 20.0f, found, 64), 0);
    // This box has no owning prop, so it is destroyed by hand.
    ModelTrigger::Destroy(noModel);
}

// Builds the smallest useful bank in memory: one short tone as its only sample, and one group with
// one default entry.
std::vector<uint8_t> WooshBank() {
    splice_writer::Bank b;
    audio_tool::SampleSpec spec;
    b.samples.push_back(audio_tool::WriteSampleFile(spec, splice_writer::Tone(700.0f, 0.2f, 0.8f, 8.0f)).ram);
    splice_writer::Entry e;
    b.groups.push_back({{e}});
    return splice_writer::Write(b);
}

class WooshSoundTest : public SoundSystemTest {
protected:
    void TearDown() override {
        // The audio is reset while the fixture's members still exist, because the vault, the codec
        // service and the mix blocks are destroyed only after TearDown.
        ResetAudioForTesting();
        SoundSystemTest::TearDown();
    }
    // Walks the drive-by manager's list for the first attached state, or gives null if every slot
    // is free. The cast relies on that manager holding only drive-by states.
    CSTATE_DriveBy* Attached() {
        for (CSTATE_Base* s = QZXSound::Get()->mManagers[kMgrDriveBy]->mStates; s != nullptr; s = s->mNext)
            if (s->mAttached) return static_cast<CSTATE_DriveBy*>(s);
        return nullptr;
    }
    // The mix blocks live in the fixture, not in a test body, because a woosh keeps a pointer to
    // io while later frames run.
    Zandrel::DMixOutputBlock outputs{};
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixIO io;
    std::shared_ptr<void> vault;
    xj::audio::core::ScopedCodecService codecs{xj::audio::core::GetCodecLibraryService()};
};

TEST_F(WooshSoundTest, ADriveByPlaysTheWooshBankUntilItsSetEnds) {
    // The bank file and the attribute that names it are in place before the system starts and
    // reloads its attributes.
    Write("sound/Splicer/WOOSH.spl", WooshBank());
    AudioAttributes a;
    a.names = {{kWooshBankNameKey, {"WOOSH.spl"}}};
    vault = LoadAudioVault(a);
    Start();
    ReloadAudioAttributes();
    LoadTrack();
    StartRaceAudio();
    ResetWooshCounters();
    for (int i = 0; i < 4; ++i)
        Frame();
    // The baseline for the last check, that the sink received more audio once the drive-by had
    // started.
    const size_t before = sink->Captured().size();
    CSTATE_Base* slot = QZXSound::Get()->mManagers[kMgrDriveBy]->FindStateByIndex(0);
    ASSERT_NE(slot, nullptr);
    DriveByRequest request{12, nullptr, 30.0f, {5.0f, 0.0f, 0.0f}, 0, 0};
    slot->Attach(&request);
    ASSERT_EQ(Attached(), slot);
    auto* woosh = dynamic_cast<SFXObj_WooshNG*>(slot->mObjects);
    ASSERT_NE(woosh, nullptr);
    // Kind 12 with fresh counters takes its first variation, 21, as in the choice test.
    EXPECT_EQ(woosh->mGroup, 21);
    EXPECT_TRUE(TheSpliceManager()->HasBank(0));
    ASSERT_NE(woosh->mSplice, nullptr);
    // The one-frame inputs: set by the start, cleared by the next process.
    for (uint16_t& o : outputs.mOutputs)
        o = 0x7fff;
    io.SetOutputBlock(&outputs);
    io.SetInputBlock(inputs);
    woosh->mMixIO = &io;
    // Both inputs are set by hand, so the zeros after Process show that it cleared them and not
    // that they were never set.
    woosh->SetInput(11, 32767);
    woosh->SetInput(13, 32767);
    woosh->Process();
    EXPECT_EQ(inputs[11], 0);
    EXPECT_EQ(inputs[13], 0);
    // Ends as soon as the state lets go. The limit of 120 frames turns a woosh that never ends
    // into a failed check below instead of a hang.
    for (int i = 0; i < 120 && Attached() != nullptr; ++i) {
        Frame();
        WaitForAudioFrames(2);
    }
    EXPECT_EQ(Attached(), nullptr);
    EXPECT_GT(sink->Captured().size(), before);
}

TEST_F(WooshSoundTest, ATunnelAheadOfTheLeadCarAsksForOneEntryWooshAboveTheRampsStart) {
    Start();
    ReloadAudioAttributes();
    LoadTrack();
    StartRaceAudio();
    QZXSound* sound = QZXSound::Get();
    CSTATE_Base* main = sound->mManagers[kMgrMain]->mStates;
    ASSERT_NE(main, nullptr);
    auto* tunnel = dynamic_cast<SFXCTL_Tunnel*>(main->FindController(10));
    auto* reverb = dynamic_cast<SFXObj_WorldReverb*>(main->FindObject(10));
    ASSERT_NE(tunnel, nullptr);
    ASSERT_NE(reverb, nullptr);
    EXPECT_NE(reverb->mVoices, nullptr); // the sub-mix manager's world voices
    // A tunnel from 5 m ahead of the car to 100 m.
    SoundZoneWriter::Zone zone;
    zone.type = 3;
    zone.corners = SoundZoneWriter::Rect(5.0f, -10.0f, 100.0f, 10.0f);
    std::vector<uint8_t> zones = SoundZoneWriter::Container({zone});
    // Loading and unloading name the chunk by this buffer's address, so the vector must not be
    // resized or dropped before the unload at the end.
    ASSERT_NE(TrackPathManager::LoadChunk(reinterpret_cast<ChunkHeader*>(zones.data())), 0);
    std::unique_ptr<QZX_CarState> car(QZX_CarState::Create(nullptr, 0, 0x5801, 0, nullptr));
    car->transform.m[0][0] = 1.0f; // looking along +x
    car->velocity = Vector3{18.0f, 0.0f, 0.0f};
    // The player's car sound state (the rig has no local player to make it).
    ASSERT_EQ(sound->mManagers[kMgrPlayerCar]->FindStateByIndex(0), nullptr);
    CSTATE_Base* player = sound->mManagers[kMgrPlayerCar]->CreateState(0);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->mStateIndex, 0);
    player->Init(0);
    player->Attach(car.get());
    Frame();
    Frame();
    EXPECT_EQ(tunnel->mTypeAhead, 3);
    EXPECT_EQ(tunnel->mEntry, 0); // at 18 m/s the ramp has not started
    EXPECT_EQ(Attached(), nullptr);
    car->velocity = Vector3{30.0f, 0.0f, 0.0f};
    int requests = 0;
    for (int i = 0; i < 30; ++i) {
        Frame();
        // The entry word is 1 only in a frame that asks for a woosh, so the sum counts requests.
        // The car's place is not changed in the loop, so the tunnel stays ahead throughout.
        requests += tunnel->mEntry;
        // Checked in the first frame only, since the woosh may end and its state detach during the
        // later ones.
        if (i == 0) {
            ASSERT_NE(Attached(), nullptr);
            EXPECT_EQ(Attached()->mData.kind, 4);
            EXPECT_FLOAT_EQ(Attached()->mData.speed, 30.0f);
            // The ramp runs from 18 to 45: (30 - 18) / (45 - 18) = 12 / 27, about 0.444. At 18 it
            // is 0, which is why the earlier frames asked for nothing.
            EXPECT_NEAR(tunnel->mEntryFactor, 12.0f / 27.0f, 1e-5f);
            EXPECT_FLOAT_EQ(tunnel->mProbe[2], 10.0f);
        }
    }
    EXPECT_EQ(requests, 1); // held for 3 s
    // Inside the tunnel: its words.
    car->transform.m[3][0] = 50.0f;
    Frame();
    EXPECT_EQ(tunnel->mInTunnel, 1);
    EXPECT_EQ(tunnel->mTypeHere, 3);
    // The state holds a plain pointer to the car, so it lets go before the car is destroyed at the
    // end of the test.
    player->Detach();
    TrackPathManager::UnloadChunk(reinterpret_cast<ChunkHeader*>(zones.data()));
}

} // namespace
} // namespace sound_test
