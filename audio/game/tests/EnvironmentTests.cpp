// The trackside crowd: its spectators clustered one step a frame, the
// crowd states on the five emitters nearest to a listener, the grandstands
// within reach, and the crowd emitters' voices and cheers.
#include "audio/game/AudioListeners.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/tests/support/EffectRecorder.h"
#include "audio/game/world/EnvironmentSounds.h"
#include "core/Hash.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace sound_test {
namespace {

// Scenery of spectators and grandstands at given points.
struct Scenery : CrowdScenery {
    // The lookup adds an empty list for a key not met before, so an unknown type yields no calls.
    // The array given to take lives for one loop pass, so its pointer holds only during the call.
    void ForEach(uint32_t typeKey, void (*take)(void*, const float[3]), void* user) override {
        for (const Vector3& p : points[typeKey]) {
            const float at[3] = {p.x, p.y, p.z};
            take(user, at);
        }
    }
    std::map<uint32_t, std::vector<Vector3>> points;
    // The list is created on first use, and std::map keeps references to it valid when other keys
    // are added.
    std::vector<Vector3>& crowd() { return points[StringHash("CrowdCharacter")]; }
    std::vector<Vector3>& stands() { return points[StringHash("GrandStandCrowd")]; }
};

const std::vector<EffectRecorder::Class>& CrowdClasses() {
    static const std::vector<EffectRecorder::Class> classes = {{"FX_Stands", 3507, 32257, 8},
                                                               {"FX_Track", 3507, 13584, 8}};
    return classes;
}

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSoundClasses();
        ResetAudioListeners();
        previous = InstallCrowdScenery(&scenery);
        manager.SetIndex(5);
    }
    // The sound-object runtime with the crowd's classes, kept until the
    // manager has let go of its voices.
    EffectRecorder& Recorder() {
        // Tests that make voices call this before manager.Start(). A second call would destroy the
        // first recorder and leave references to it dangling.
        rec = std::make_unique<EffectRecorder>(CrowdClasses());
        return *rec;
    }
    void TearDown() override {
        // The order matters: Shutdown lets go of the voices while the recorder still exists, and
        // the fixture's scenery stays installed until the manager is done with it.
        manager.Shutdown();
        rec.reset();
        InstallCrowdScenery(previous);
        ResetAudioListeners();
        ClearSoundClassLists();
    }
    void Listen(int count, Vector3 a, Vector3 b = {}) {
        // Both slots are written even for a count of 1. The second then lies at the origin, and
        // only the count keeps it from being used.
        AudioListenerCount = count;
        AudioListeners[0].carPosition = a;
        AudioListeners[1].carPosition = b;
    }
    void CrowdInit() {
        // The message goes straight to the handler, with no port involved, so the effect is on
        // this manager alone.
        Hermes::MNotifyCrowdInit m;
        manager.OnCrowdInit(m);
    }
    int Attached(const WorldObjList& states) const {
        int n = 0;
        // Adds the flag as a number, so the sum is a count of states only while mAttached is 0 or
        // 1.
        for (const CSTATE_Base* s : states)
            n += s->mAttached;
        return n;
    }
    std::unique_ptr<EffectRecorder> rec;
    Scenery scenery;
    CrowdScenery* previous = nullptr;
    CSTATEMGR_Enviro manager;
};

TEST_F(EnvironmentTest, TwentyFiveSpectatorsMakeTwoClustersSeededAtPointsZeroAndTenThatConverge) {
    // Points 0..9 and 20..24 round x = 0, points 10..19 round x = 100.
    for (int i = 0; i < 25; ++i) {
        // x runs over base + 0..4 and y over 0..2, so each group spans a few metres while the
        // groups lie 100 apart. No spectator can be nearer to the other group's centre.
        const float base = i >= 10 && i < 20 ? 100.0f : 0.0f;
        scenery.crowd().push_back(Vector3{base + float(i % 5), float(i % 3), 0.0f});
    }
    CrowdInit();
    ASSERT_EQ(manager.mBuildFlags, CSTATEMGR_Enviro::kBuilding);
    ASSERT_NE(manager.mWorkspace, nullptr);
    // One cluster comes from each full ten spectators: 25 give 2, and the five left over join
    // whichever centre is nearest.
    EXPECT_EQ(manager.mWorkspace->clusterCount, 2);
    ASSERT_EQ(manager.mEmitters.Size(), 2);
    EXPECT_FLOAT_EQ(manager.mEmitters[0].position[0], 0.0f);   // point 0
    EXPECT_FLOAT_EQ(manager.mEmitters[1].position[0], 100.0f); // point 10
    EXPECT_EQ(manager.mEmitters[1].kind, kCrowdEmitter);
    int steps = 0;
    // The bound of 50 ends the loop should the clustering never settle; the flag check below then
    // fails instead of the test hanging.
    while ((manager.mBuildFlags & CSTATEMGR_Enviro::kBuilding) != 0 && steps < 50) {
        manager.BuildStep();
        ++steps;
    }
    EXPECT_EQ(manager.mBuildFlags & CSTATEMGR_Enviro::kBuilding, 0);
    EXPECT_EQ(manager.mWorkspace, nullptr);
    EXPECT_LT(steps, 12);
    ASSERT_EQ(manager.mEmitters.Size(), 2);
    float a[3] = {}, b[3] = {};
    for (int i = 0; i < 25; ++i) {
        // Sums by the expected membership, 15 spectators in a and 10 in b. The x means are 30 / 15
        // = 2 and 1020 / 10 = 102, both away from the seeds at 0 and 100, so a centre that never
        // moved would fail.
        float* sum = i >= 10 && i < 20 ? b : a;
        sum[0] += scenery.crowd()[i].x;
        sum[1] += scenery.crowd()[i].y;
    }
    EXPECT_NEAR(manager.mEmitters[0].position[0], a[0] / 15.0f, 1e-4f);
    EXPECT_NEAR(manager.mEmitters[0].position[1], a[1] / 15.0f, 1e-4f);
    EXPECT_NEAR(manager.mEmitters[1].position[0], b[0] / 10.0f, 1e-4f);
}

TEST_F(EnvironmentTest, TooFewSpectatorsBuildNothingAndAClusterWithoutMembersKeepsItsCentre) {
    for (int i = 0; i < 9; ++i)
        scenery.crowd().push_back(Vector3{float(i), 0.0f, 0.0f});
    // Nine is one short of the ten a cluster takes, so the building flag is never raised.
    CrowdInit();
    EXPECT_EQ(manager.mBuildFlags, 0);
    EXPECT_EQ(manager.mEmitters.Size(), 0);
    // Twenty points on one spot: the second seed at the same place gets none.
    scenery.crowd().assign(20, Vector3{5.0f, 5.0f, 0.0f});
    // The same manager is initialised again, so the earlier empty result must not block a new
    // build.
    CrowdInit();
    for (int i = 0; i < 20 && (manager.mBuildFlags & CSTATEMGR_Enviro::kBuilding) != 0; ++i)
        manager.BuildStep();
    // Both seeds, points 0 and 10, lie at (5, 5). All twenty spectators go to one of them, and
    // averaging the other would divide zero by zero, so it has to stay at 5 and finite.
    ASSERT_EQ(manager.mEmitters.Size(), 2);
    EXPECT_FLOAT_EQ(manager.mEmitters[1].position[0], 5.0f);
    EXPECT_TRUE(std::isfinite(manager.mEmitters[1].position[1]));
}

TEST_F(EnvironmentTest, GrandstandsWithinReachOfTheNearerListenerGetAState) {
    EffectRecorder& recorder = Recorder();
    manager.Start(kAudioModeRace);
    ASSERT_EQ(manager.mGrandstandStates.Size(), 5);
    ASSERT_EQ(manager.mCrowdStates.Size(), 5);
    // There are no spectators here, so CrowdInit only collects the stands and no clustering runs.
    scenery.stands() = {Vector3{49.0f, 0.0f, 0.0f}, Vector3{0.0f, 300.0f, 0.0f}};
    CrowdInit();
    ASSERT_EQ(manager.mGrandstands.Size(), 2);
    // No listener: nothing at all is updated.
    manager.Update(0.1f);
    EXPECT_EQ(Attached(manager.mGrandstandStates), 0);
    EXPECT_FLOAT_EQ(manager.mRunningTime, 0.0f);
    Listen(1, Vector3{0.0f, 0.0f, 0.0f});
    manager.Update(0.1f);
    EXPECT_EQ(Attached(manager.mGrandstandStates), 1);
    // The state holds the address of the manager's own list element, so the list must not be
    // rebuilt or moved while states are attached.
    EXPECT_EQ(manager.mGrandstandStates[0]->mAttachedObject, &manager.mGrandstands[0]);
    ASSERT_EQ(recorder.Of("FX_Track").size(), 1u);
    // The stand was in reach at 49 and is out at 51, which puts the limit between the two. The
    // unused second slot at the origin is still 49 away, so this also shows that the count is
    // honoured.
    Listen(1, Vector3{-2.0f, 0.0f, 0.0f}); // 51 m
    manager.Update(0.1f);
    EXPECT_EQ(Attached(manager.mGrandstandStates), 0);
    // The recorder keeps released voices in its list, so index 0 is still the voice made above.
    EXPECT_TRUE(recorder.Of("FX_Track")[0]->released);
    // Two listeners: the nearer one counts.
    Listen(2, Vector3{-500.0f, 0.0f, 0.0f}, Vector3{10.0f, 290.0f, 0.0f});
    // The second listener is about 14 from the stand at y = 300 and over 290 from the other one,
    // while the first listener is far from both.
    manager.Update(0.1f);
    EXPECT_EQ(Attached(manager.mGrandstandStates), 1);
    EXPECT_EQ(manager.mGrandstandStates[0]->mAttachedObject, &manager.mGrandstands[1]);
}

TEST_F(EnvironmentTest, TheFiveNearestClustersGetTheCrowdStates) {
    EffectRecorder& recorder = Recorder();
    manager.Start(kAudioModeRace);
    // Seven clusters of ten along x, 100 m apart.
    for (int c = 0; c < 7; ++c)
        for (int i = 0; i < 10; ++i)
            scenery.crowd().push_back(Vector3{100.0f * float(c), float(i), 0.0f});
    // The seeds fall at points 0, 10, 20 and so on, one in each group of ten, so every centre
    // keeps its group's x exactly.
    CrowdInit();
    Listen(1, Vector3{650.0f, 0.0f, 0.0f});
    // Here Update itself advances the build, and the states are served only from the update after
    // the one that finishes it.
    for (int i = 0; i < 20 && (manager.mBuildFlags & CSTATEMGR_Enviro::kBuilding) != 0; ++i)
        manager.Update(1.0f / 60.0f);
    EXPECT_EQ(Attached(manager.mCrowdStates), 0); // none while building
    manager.Update(1.0f / 60.0f);
    EXPECT_EQ(Attached(manager.mCrowdStates), 5);
    // The records served are the first five, the nearest to x = 650.
    std::vector<float> served;
    for (const CSTATE_Base* s : manager.mCrowdStates)
        served.push_back(static_cast<const EmitterRecord*>(s->mAttachedObject)->position[0]);
    // Which state serves which cluster is not fixed, so the positions are sorted before comparing.
    // From x = 650 the chosen five are 50 to 450 away; those at 100 and 0, 550 and 650 away, are
    // left out.
    std::sort(served.begin(), served.end());
    EXPECT_EQ(served, (std::vector<float>{200.0f, 300.0f, 400.0f, 500.0f, 600.0f}));
    EXPECT_EQ(recorder.Of("FX_Stands").size(), 5u);
}

struct Tuning : AudioSoundAIServices {
    // Answers true for every offset, so the caller gets 0 for all values but the one at 84, the
    // interval between cheers.
    bool TuningFloat(uint32_t offset, float& out) override {
        out = offset == 84 ? interval : 0.0f;
        return true;
    }
    float interval = 3.0f;
};

TEST_F(EnvironmentTest, CrowdVoicesStartOnTheSecondFrameAndCheerOncePerInterval) {
    EffectRecorder& recorder = Recorder();
    ResetTimeCounters();
    Tuning tuning;
    AudioSoundAIServices* before = InstallAudioService<AudioSoundAIServices>(&tuning);
    manager.Start(kAudioModeRace);
    CSTATE_Base* state = manager.mCrowdStates[0];
    auto* emitter = dynamic_cast<SFXOBJ_CrowdEmitter*>(state->mObjects);
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(emitter->mCrowdPosition, nullptr);
    EmitterRecord cluster{{1.0f, 2.0f, 3.0f}, kCrowdEmitter};
    auto advance = [](float s) {
        // Both calls are needed, in this order: the clock moves first, then the counters are
        // brought up to it.
        Sim::AdvanceTime(s);
        UpdateSimTimeCounters();
    };
    advance(10.0f);
    state->Attach(&cluster);
    ASSERT_EQ(recorder.Of("FX_Stands").size(), 1u);
    RecordedVoice& v = *recorder.Of("FX_Stands")[0];
    emitter->Process();
    EXPECT_EQ(v.notes.back()[0], 0); // silent on its first frame
    // Two strong collisions 0.5 s apart: one cheer.
    Hermes::MNotifyCrowdInit hit;
    // The same message type that starts a build in CrowdInit() asks for a cheer when sent on this
    // port.
    hit.Send(Hermes::Ports::kHighImpactCollision);
    EXPECT_EQ(emitter->mCheerRequest, SFXOBJ_CrowdEmitter::kCollisionCheer);
    emitter->Process();
    // The second Process raises the voice to full level, passes the cheer on in word 7 and clears
    // the request, so one request is played once.
    EXPECT_EQ(v.notes.back()[0], 32767);
    EXPECT_EQ(v.notes.back()[7], 1);
    EXPECT_EQ(emitter->mCheerRequest, 0);
    advance(0.5f);
    hit.Send(Hermes::Ports::kHighImpactCollision);
    // Only 0.5 s of the 3 s interval has passed, so the second hit leaves no request.
    EXPECT_EQ(emitter->mCheerRequest, 0);
    // A lap of no player's racer cheers not.
    Hermes::MNotifyLapFinished lap;
    // This makes 5.5 s since the cheer, past the interval, so the refusal below is due to the lap
    // and not to the timing.
    advance(5.0f);
    lap.Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(emitter->mCheerRequest, 0);
    // A grandstand voice made after the shared counter passed 1 starts at once.
    state->Detach();
    EmitterRecord stand{{0.0f, 0.0f, 0.0f}, kGrandstandEmitter};
    state->Attach(&stand);
    ASSERT_EQ(recorder.Of("FX_Track").size(), 1u);
    emitter->Process();
    EXPECT_EQ(recorder.Of("FX_Track")[0]->notes.back()[0], 32767);
    // A record of another kind gets no voice.
    state->Detach();
    // Both voice pointers must be null, which also shows that Detach dropped the grandstand voice.
    EmitterRecord other{{0.0f, 0.0f, 0.0f}, 3};
    state->Attach(&other);
    EXPECT_EQ(emitter->mClusterVoice, nullptr);
    EXPECT_EQ(emitter->mGrandstandVoice, nullptr);
    // The service is a local of this test, so the earlier one goes back before it is destroyed.
    InstallAudioService<AudioSoundAIServices>(before);
    ResetTimeCounters();
}

} // namespace
} // namespace sound_test
