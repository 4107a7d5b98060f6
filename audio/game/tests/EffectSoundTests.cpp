// The car's effect sounds heard through stand-in module classes: the shared
// readings of the mixer and the car, the wheel and induction controllers,
// skids and the road roll.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/effects/BodySound.h"
#include "audio/game/effects/DamageSound.h"
#include "audio/game/effects/DrivetrainSounds.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/effects/InductionSound.h"
#include "audio/game/effects/NitrousSound.h"
#include "audio/game/effects/SurfaceSounds.h"
#include "audio/game/effects/WheelControllers.h"
#include "audio/game/effects/WindSounds.h"
#include "audio/game/tests/support/EffectRecorder.h"
#include "car/RideInfo.h"
#include "game/flow/GameFlowManager.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "vehicle/chassis/IDrafter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace sound_test {
namespace {

constexpr uint32_t kSurfaceClass = WheelSoundKey::kSurfaceClass;
constexpr uint32_t kIntType = Attrib::StringToKey("QZ::Reflection::Int32");
constexpr uint32_t kFloatType = Attrib::StringToKey("QZ::Reflection::Float");

// Surfaces 1..5 of sound types 1..5 (surface 4 has rumble type 3, surface
// 5 none of either: type 0), and the wheel sound class's thresholds.
std::unique_ptr<Attrib::Test::LoadedVault> SurfaceVault() {
    Attrib::VaultWriter w("effectsurfaces");
    w.AddClass(kSurfaceClass, 0);
    w.Define(kSurfaceClass, EffectKey::kSurfaceSoundType, kIntType, 4);
    w.Define(kSurfaceClass, EffectKey::kRumbleType, kIntType, 4);
    w.AddCollection(kSurfaceClass, WheelSoundKey::kFallbackSurface);
    for (uint32_t i = 1; i <= 6; ++i) {
        w.AddCollection(kSurfaceClass, i);
        // Surface 5 gets a collection but no sound type, which the roll test reads as type 0.
        // Surface 6, set further down, shares type 2 with surface 2.
        if (i <= 4) w.Set(kSurfaceClass, i, EffectKey::kSurfaceSoundType, int32_t(i));
    }
    w.Set(kSurfaceClass, 4, EffectKey::kRumbleType, int32_t(3));
    w.Set(kSurfaceClass, 6, EffectKey::kSurfaceSoundType, int32_t(2));
    w.AddClass(WheelSoundKey::kWheelSoundClass, 0);
    w.Define(WheelSoundKey::kWheelSoundClass, WheelSoundKey::kBumpThresholds, kFloatType, 4, true);
    w.Define(WheelSoundKey::kWheelSoundClass, WheelSoundKey::kRoughBumpThresholds, kFloatType, 4, true);
    w.AddCollection(WheelSoundKey::kWheelSoundClass, Attrib::kDefaultCollectionKey);
    // The thresholds are in inches, as the bump test shows by dividing its travels by 39.3701 to
    // get metres. The lowest rough threshold, 1.0, lies above that test's largest travel of 0.4,
    // so a bump that reaches level 3 on an ordinary surface gives level 0 on a rough one.
    const float ordinary[3] = {0.1f, 0.2f, 0.3f}, rough[3] = {1.0f, 2.0f, 3.0f};
    w.SetArray(WheelSoundKey::kWheelSoundClass, Attrib::kDefaultCollectionKey, WheelSoundKey::kBumpThresholds,
               4, 3, ordinary);
    w.SetArray(WheelSoundKey::kWheelSoundClass, Attrib::kDefaultCollectionKey,
               WheelSoundKey::kRoughBumpThresholds, 4, 3, rough);
    return std::make_unique<Attrib::Test::LoadedVault>("effectsurfaces", w.Build());
}

// A mixer connection with blocks of its own.
struct Mix {
    // The connection refers to the two blocks beside it, so a test can write an output after
    // construction and have it read through io. A Mix therefore has to stay where it was built.
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixOutputBlock outputs{};
    Zandrel::DMixIO io;
    Mix() {
        io.SetInputBlock(inputs);
        io.SetOutputBlock(&outputs);
    }
};

// A car sound state of a manager with the objects of a mask, attached to a
// car record on surface 1 that carries even weights.
class EffectTest : public ::testing::Test {
protected:
    // Prepares everything up to the point of attaching, which is left to the test so that it can
    // first change the car or the objects. The order matters: sound classes are registered before
    // the recorder stands in for some of them, and the surface vault is loaded before the car's
    // wheels name collections in it. Bit n of the mask asks for the object that FindObject(n)
    // returns.
    void Build(int managerIndex, uint32_t objects) {
        RegisterSoundClasses();
        ResetTimeCounters();
        SFXCTL_Wheel::ResetSharedMemory();
        vault = SurfaceVault();
        recorder = std::make_unique<EffectRecorder>(CarEffectClasses());
        manager.SetIndex(uint32_t(managerIndex));
        state = static_cast<QZXCar*>(manager.CreateState(0));
        ASSERT_NE(state, nullptr);
        state->Init(objects);
        // The wheel controller exists when one of the chosen objects needs it. With an empty mask
        // the pointer stays null, hence the test on it before its connection is set.
        wheel = dynamic_cast<SFXCTL_Wheel*>(state->FindController(0));
        car.reset(QZX_CarState::Create(nullptr, 0, 0x5701, 0, nullptr));
        for (int i = 0; i < 4; ++i) {
            car->wheels[i].surface = Surface(1);
            car->wheels[i].previousSurface = Surface(1);
            // Equal weights of 1 give each wheel a quarter of the load, so a test that leaves them
            // alone sees shares of 25 %.
            car->wheels[i].figureC = 1.0f;
        }
        // The objects share one connection, so an output set in objectMix reaches each of them.
        // The wheel controller has its own, which keeps the words it writes apart from theirs.
        for (SndBase* n = state->mObjects; n != nullptr; n = n->mNext)
            n->mMixIO = &objectMix.io;
        if (wheel != nullptr) wheel->mMixIO = &wheelMix.io;
    }
    void Attach() { state->Attach(car.get()); }
    // Undoes Build from the user inward: the state lets go of the car before the car is deleted,
    // and the car's surface instances go before the vault that holds their collections. A test
    // that has already detached sets state to null so that this does not detach again.
    void TearDown() override {
        if (state != nullptr) state->Detach();
        manager.Shutdown();
        car.reset();
        recorder.reset();
        vault.reset();
        ClearSoundClassLists();
        ResetTimeCounters();
    }
    static Attrib::Instance Surface(uint32_t key) { return Attrib::Instance(kSurfaceClass, key); }
    // One audio frame of the state: controllers, objects and their
    // post-update, then the objects' processing.
    void Frame(float seconds = 1.0f / 60.0f) {
        // The clock moves first and the time counters follow it, so code that measures by audio
        // ticks, such as the draft fade, sees the same step as code that uses the seconds passed
        // in.
        Sim::AdvanceTime(seconds);
        UpdateSimTimeCounters();
        state->Update(seconds);
        state->ProcessObjects();
    }
    void MoveWheel(int i, uint32_t surface) {
        // The old surface must be saved before it is overwritten, since a change is recognised by
        // the two differing. They go on differing after the frame, so a test that wants a change
        // seen once has to make them equal again itself.
        car->wheels[i].previousSurface = car->wheels[i].surface;
        car->wheels[i].surface = Surface(surface);
    }

    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    std::unique_ptr<EffectRecorder> recorder;
    CSTATEMGR_PlayerCar manager;
    QZXCar* state = nullptr;
    SFXCTL_Wheel* wheel = nullptr;
    std::unique_ptr<QZX_CarState> car;
    Mix objectMix, wheelMix;
};

// ---- Shared readings ---------------------------------------------------------------

TEST(EffectValues, OutputsPitchesSpeedsBalancesAndLeadingWheels) {
    Mix m;
    SndStandInObject node(&SndBase::kClassRecord);
    node.mMixIO = &m.io;
    // Outputs 8 and 9 are 16-bit halves of the 32-bit word at byte 16, output 8 being the low one.
    // The value 0xF00D has its top bit set to separate the two readings: the raw one keeps it, the
    // level drops it and gives 0x700D.
    m.outputs.mOutputs[8] = 0x1234;
    m.outputs.mOutputs[9] = 0xF00D;
    uint32_t word4;
    std::memcpy(&word4, reinterpret_cast<const uint8_t*>(&m.outputs) + 16, 4);
    EXPECT_EQ(OutRaw(node, 8), int32_t(word4 & 0xFFFF));
    EXPECT_EQ(OutRaw(node, 9), int32_t(word4 >> 16));
    EXPECT_EQ(OutLevel(node, 9), 0x700D);
    // The pitch is 4096 x 2^(cents / 1200), so an octave down halves 4096 to 2048 and an octave up
    // doubles it to 8192. The negative value is stored in an unsigned output and has to be read
    // back as signed.
    const int16_t cents[3] = {0, -1200, 1200};
    const int32_t ratios[3] = {4096, 2048, 8192};
    for (int i = 0; i < 3; ++i) {
        m.outputs.mOutputs[10] = uint16_t(cents[i]);
        EXPECT_EQ(OutPitch(node, 10), ratios[i]) << cents[i];
    }
    node.mMixIO = nullptr;
    EXPECT_EQ(OutRaw(node, 9), 0);

    std::unique_ptr<QZX_CarState> car(QZX_CarState::Create(nullptr, 0, 0x5702, 0, nullptr));
    EXPECT_EQ(EffectSpeedValue(car.get()), 0);
    // The value is the speed in hundredths of a mile per hour, cut to a whole number: 26.8224 m/s
    // is 60 mph and gives 6000, while 26.82 m/s is about 59.996 mph and gives 5999. Using the y
    // axis here and x next shows that the direction does not matter.
    car->velocity = Vector3{0.0f, 26.8224f, 0.0f};
    EXPECT_EQ(EffectSpeedValue(car.get()), 6000);
    car->velocity = Vector3{26.82f, 0.0f, 0.0f};
    EXPECT_EQ(EffectSpeedValue(car.get()), 5999);
    // From 40 to 26.82 m/s is a loss of 13.18 m/s. At the 3276.7 per m/s that the roll test's
    // figure implies, this would be about -43187, so the result is held at -32767.
    car->previousVelocity = Vector3{40.0f, 0.0f, 0.0f};
    EXPECT_EQ(EffectSpeedChange(car.get()), -32767);
    car.reset();

    SFXCTL_Wheel w;
    // Wheels 0 and 3 are the left side and 1 and 2 the right. The balance is the distance from an
    // even split, scaled to 32767: (60 - 50) / 50 x 32767 = 6553.4, cut to 6553, and the other
    // side gets the same with the sign turned.
    const float shares[4] = {30.0f, 20.0f, 20.0f, 30.0f}; // the left side carries 60 %
    std::memcpy(w.mShare, shares, sizeof shares);
    EXPECT_EQ(SideLoadBalance(&w, 0), 6553);
    EXPECT_EQ(SideLoadBalance(&w, 1), -6553);
    for (float& s : w.mShare)
        s = 25.0f;
    EXPECT_EQ(SideLoadBalance(&w, 0), 0);

    // Arguments are the camera view and the side. Views 0 and 1 pick the front wheel of the side,
    // 0 or 1; view 2 and a number as far out as 9 pick the rear one, 3 on the left and 2 on the
    // right.
    EXPECT_EQ(LeadingWheel(1, 0), 0);
    EXPECT_EQ(LeadingWheel(0, 1), 1);
    EXPECT_EQ(LeadingWheel(2, 0), 3);
    EXPECT_EQ(LeadingWheel(9, 0), 3);
    EXPECT_EQ(LeadingWheel(9, 1), 2);
}

TEST_F(EffectTest, AnUnresolvedClassIsResolvedAtTheFirstVoiceAndStaysResolved) {
    Build(2, 0);
    int32_t words[kRollWords] = {7, 8, 9};
    // A negative key marks a class that has not been resolved yet. Creating the first voice
    // resolves it, after which the key is 0 or more.
    EXPECT_LT(GetSoundHandle(kSH_FX_ROLL).handle.key, 0);
    EffectVoice* v = CreateEffectVoice(kSH_FX_ROLL, nullptr, kRollWords, words, "");
    ASSERT_NE(v, nullptr);
    EXPECT_NE(v->instance, nullptr);
    EXPECT_GE(GetSoundHandle(kSH_FX_ROLL).handle.key, 0);
    ASSERT_EQ(recorder->Of("FX_ROLL").size(), 1u);
    RecordedVoice& r = *recorder->Of("FX_ROLL")[0];
    // The instance is given the voice's own block of words, not the local array, so a later change
    // through the voice is visible to it at the next notification.
    EXPECT_EQ(r.words, v->Words());
    EXPECT_EQ(r.notes[0][0], 7);
    // Word() counts from 1, so this changes index 1 of the block. The recorder adds a snapshot per
    // notification: the second note shows 80 there, and index 0 keeps its 7.
    v->Word(2) = 80;
    NotifyEffectVoice(v);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[1][0], 7);
    EXPECT_EQ(r.notes[1][1], 80);
    ReleaseEffectVoice(v);
    // The release clears the caller's pointer. The recorder's entry outlives the voice, which is
    // why r can still be asked whether it was released.
    EXPECT_EQ(v, nullptr);
    EXPECT_TRUE(r.released);
    // A class no module brings: a record with no instance, kept silent.
    EffectVoice* none = CreateEffectVoice(kSH_FX_Camera, nullptr, kRollWords, words, "");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->instance, nullptr);
    NotifyEffectVoice(none);
    ReleaseEffectVoice(none);
    // Both releases must give their storage back, including the one for the record that had no
    // instance.
    EXPECT_EQ(recorder->liveBlocks, 0);
}

// ---- Wheel controller ------------------------------------------------------------------

TEST_F(EffectTest, WheelSlipSlideSharesAndPositions) {
    Build(2, 1u << 3);
    ASSERT_NE(wheel, nullptr);
    Attach();
    // Two loaded wheels (each a half of the total: load factor 1), two
    // unloaded ones.
    car->wheels[2].figureC = car->wheels[3].figureC = 0.0f;
    // Angles are held in radians, and dividing by 57.29578 turns degrees into them. Wheel 0 keeps
    // its angle at the record's initial value, below its thresholds, so its slide must be exactly
    // 0.
    car->wheels[0].thresholdF = 10.0f / 57.29578f; // not sliding
    car->wheels[0].thresholdG = 20.0f / 57.29578f;
    car->wheels[0].figureD = -0.5f; // braking
    car->wheels[0].figureE = 0.1f;
    car->wheels[1].figureD = 0.5f; // spinning
    car->wheels[1].figureE = 0.1f;
    const float a2 = 30.0f / 57.29578f;
    car->wheels[1].thresholdF = 10.0f / 57.29578f;
    car->wheels[1].thresholdG = a2;
    // The folded angle is -60 degrees, half-way between the second threshold of 30 and 90. The
    // sign plays no part: the slide comes out positive, at about 0.625 of 32767.
    car->wheels[1].foldedAngle = -(30.0f + 30.0f) / 57.29578f; // half-way from 30 to 90 degrees
    car->wheels[2].figureD = 0.5f;                             // spinning without load
    car->wheels[2].figureE = 0.1f;
    Frame();
    // The sign of figureD decides the sign of the slip. A braking wheel's slip grows with its
    // load: the same figures give -14563 here at half the total and about -10402 in the AI car's
    // skid test at a quarter. The spinning wheels 1 and 2 give the same 2674.9 although wheel 2
    // carries nothing.
    EXPECT_NEAR(wheel->mSlip[0], -14563.1f, 0.5f);
    EXPECT_NEAR(wheel->mSlip[1], 2674.9f, 0.5f);
    EXPECT_NEAR(wheel->mSlip[2], 2674.9f, 0.5f);
    EXPECT_NEAR(wheel->mSlide[1], 20479.5f, 0.5f);
    EXPECT_EQ(wheel->mSlide[0], 0.0f);
    // Shares are percentages of the summed weights: 1 of 2 is 50 %. When the sum is 0 a division
    // would have no meaning, so the airborne case below expects 25 % each.
    EXPECT_FLOAT_EQ(wheel->mShare[0], 50.0f);
    EXPECT_FLOAT_EQ(wheel->mShare[3], 0.0f);
    // In the air: even shares.
    for (auto& w : car->wheels)
        w.figureC = 0.0f;
    Frame();
    for (float s : wheel->mShare)
        EXPECT_FLOAT_EQ(s, 25.0f);
    // Positions: slots 0, 1, 3, 2 for wheels 0..3 off the forward and side
    // axes; mode 1 puts all four at the car.
    car->transform.m[3][0] = 100.0f;
    // The mode is set by hand to test positions apart from the skid object, which sets it when it
    // is attached. The car stands at x = 100, so 103 is a front wheel 3 ahead and 98 a rear wheel
    // 2 behind, with positive y on the left.
    wheel->mPositionMode = 4;
    Frame();
    EXPECT_FLOAT_EQ(wheel->WheelPosition(0)[0], 103.0f);
    EXPECT_FLOAT_EQ(wheel->WheelPosition(0)[1], 1.2785749f);
    EXPECT_FLOAT_EQ(wheel->WheelPosition(1)[1], -1.2785749f);
    EXPECT_FLOAT_EQ(wheel->WheelPosition(2)[0], 98.0f);
    EXPECT_FLOAT_EQ(wheel->WheelPosition(2)[1], -1.2785749f);
    EXPECT_FLOAT_EQ(wheel->WheelPosition(3)[1], 1.2785749f);
    wheel->mPositionMode = 1;
    Frame();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(wheel->WheelPosition(i)[0], 100.0f);
        EXPECT_FLOAT_EQ(wheel->WheelPosition(i)[1], 0.0f);
    }
}

TEST_F(EffectTest, ABumpPastTheTopThresholdSoundsLevelThreeForOneUpdate) {
    Build(2, 1u << 3);
    Attach();
    car->bumpRange[0] = 1.0f;
    car->wheels[0].surface = Surface(3); // an ordinary surface
    EXPECT_FLOAT_EQ(wheel->mThresholds[2], 0.3f);
    // The level comes when the travel turns back, not when it passes the threshold. It peaks at
    // 0.4, above 0.3, in the third update; the fourth reads 0.35, sees the fall and reports level
    // 3. The fifth is still falling and reports 0, so one bump sounds once.
    const float inches[] = {0.0f, 0.2f, 0.4f, 0.35f, 0.3f};
    std::vector<int> levels;
    for (float m : inches) {
        car->wheels[0].load = m / 39.3701f;
        Frame();
        levels.push_back(wheel->mBumpLevel[0]);
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 0, 0, 3, 0}));
    // On a rough surface (type 2) the same bump stays below the rough set.
    car->wheels[0].surface = Surface(2);
    for (float m : inches) {
        car->wheels[0].load = m / 39.3701f;
        Frame();
        EXPECT_EQ(wheel->mBumpLevel[0], 0);
    }
}

TEST_F(EffectTest, SurfacesFollowTheSidesAndTheFallbackAndTheRoughParent) {
    Build(2, 1u << 3);
    Attach();
    Frame();
    // Side A stands for wheels 0 and 3 and takes a new surface once both are on it. Until then the
    // single wheel already reads surface 3 while the side stays on 1.
    MoveWheel(0, 3);
    Frame();
    // Wheels 0 and 3 differ: side A keeps surface 1.
    EXPECT_EQ(wheel->mSurfaces[SFXCTL_Wheel::kSideA].GetCollectionKey(), 1u);
    EXPECT_EQ(wheel->WheelSurface(0).GetCollectionKey(), 3u);
    EXPECT_EQ(wheel->mPrevious[SFXCTL_Wheel::kWheel0].GetCollectionKey(), 1u);
    MoveWheel(3, 3);
    Frame();
    EXPECT_EQ(wheel->mSurfaces[SFXCTL_Wheel::kSideA].GetCollectionKey(), 3u);
    EXPECT_EQ(wheelMix.inputs[0], 0);
    // One damaged wheel is enough here to bring its whole side to the fallback surface, although
    // wheel 1 on the same side still reads surface 1. This differs from an ordinary change, which
    // waits for both wheels.
    car->wheels[2].damage = 0x2; // sounds on the fallback surface
    Frame();
    EXPECT_EQ(wheel->WheelSurface(2).GetCollectionKey(), WheelSoundKey::kFallbackSurface);
    EXPECT_EQ(wheel->mSurfaces[SFXCTL_Wheel::kSideB].GetCollectionKey(), WheelSoundKey::kFallbackSurface);
    EXPECT_EQ(wheel->WheelSurface(1).GetCollectionKey(), 1u);
}

TEST_F(EffectTest, SurfaceEffectNotificationsKeepTheTenNewest) {
    Build(2, 1u << 3);
    ASSERT_NE(wheel, nullptr);
    // Twelve messages go through the gameplay port and the list stops at ten. The wheel controller
    // hears them without being attached to a car, so entries can build up before the first frame.
    for (uint32_t i = 0; i < 12; ++i) {
        Hermes::MNotifySurfaceFX m;
        m.Key = 1 + (i % 4);
        m.Send(Hermes::Ports::kGameplay);
    }
    ASSERT_NE(wheel->mSurfFX, nullptr);
    EXPECT_EQ(wheel->mSurfFX->Count(), 10);
}

// ---- Induction ----------------------------------------------------------------------------

TEST_F(EffectTest, InductionReleasedAfterFullSpoolGivesItsReleaseClass) {
    Build(2, 0);
    // Controllers are added by bit number, the same number FindController takes. With no object in
    // the mask nothing else would bring them, and the dependency is joined by hand: type 1 names
    // the engine controller, which induction reads its speed, throttle and load from.
    state->AddControllers((1u << 1) | (1u << 16));
    auto* induction = dynamic_cast<SFXCTL_Induction*>(state->FindController(16));
    auto* engine = dynamic_cast<SFXCTL_Engine*>(state->FindController(1));
    ASSERT_NE(induction, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(induction->GetDependencyType(0), 1);
    induction->SetDependency(engine);
    Attrib::VaultWriter w("induction");
    constexpr uint32_t kClass = 0x1D0C7101u;
    w.AddClass(kClass, 0);
    using namespace InductionSoundKey;
    for (uint32_t key :
         {kSpoolTimes, kLoadThresholds, kReleaseThrottle, kReleaseSpeed, kReleaseLimits, kRampTimes})
        w.Define(kClass, key, kFloatType, 4, true);
    w.AddCollection(kClass, 1);
    const float spool[2] = {0.5f, 0.5f}, loads[2] = {0.3f, 0.1f}, throttle = 0.5f, speed = 0.1f,
                limits[2] = {0.4f, 0.7f}, ramp[2] = {0.2f, 0.2f};
    w.SetArray(kClass, 1, kSpoolTimes, 4, 2, spool);
    w.SetArray(kClass, 1, kLoadThresholds, 4, 2, loads);
    w.SetArray(kClass, 1, kReleaseThrottle, 4, 1, &throttle);
    w.SetArray(kClass, 1, kReleaseSpeed, 4, 1, &speed);
    w.SetArray(kClass, 1, kReleaseLimits, 4, 2, limits);
    w.SetArray(kClass, 1, kRampTimes, 4, 2, ramp);
    Attrib::Test::LoadedVault tuning("induction", w.Build());
    car->inductionSet = new Attrib::Instance(kClass, 1);
    Attach();
    induction->mMixIO = &wheelMix.io;
    // Full spool for 2 s at a throttle that holds level 0.9.
    const float q = (0.9f - 0.12f);
    float spoolingOutput = -1.0f;
    for (int i = 0; i < 150; ++i) {
        Sim::AdvanceTime(1.0f / 60.0f);
        UpdateSimTimeCounters();
        // The engine controller is written by hand and induction updated directly. A full Frame
        // would also update the engine controller, which takes these figures from the car record.
        engine->mEngineSpeed = 0.8f;
        engine->mThrottle = q;
        engine->mLoad = 0.6f;
        induction->Update(1.0f / 60.0f);
        // Update 10 is about 0.18 s into a spool time of 0.5 s, so the output has to lie strictly
        // between 0 and full. The 150 updates last 2.5 s, well past the spool time.
        if (i == 10) spoolingOutput = float(induction->mSpoolOutput);
    }
    EXPECT_GT(spoolingOutput, 0.0f);
    EXPECT_LT(spoolingOutput, 32767.0f);
    EXPECT_EQ(induction->mSpoolOutput, 32767);
    EXPECT_NEAR(induction->mLevel, 0.9f, 1e-4f);
    EXPECT_EQ(induction->mFlags & SFXCTL_Induction::kSpooled, SFXCTL_Induction::kSpooled);
    // A throttle of 0.2 is under the release throttle of 0.5. The level of 0.9 lies above both
    // release limits, 0.4 and 0.7, and gives the top class, 3. The same update clears the flags,
    // the level and the mixer input, so the next spool starts from nothing.
    engine->mThrottle = 0.2f; // below the release throttle
    induction->Update(1.0f / 60.0f);
    EXPECT_EQ(induction->mReleaseClass, 3);
    EXPECT_EQ(induction->mFlags, 0);
    EXPECT_EQ(wheelMix.inputs[0], 0);
    EXPECT_EQ(induction->mLevel, 0.0f);
}

TEST_F(EffectTest, TheBlowerPlaysWhileTheCarHasAnInductionPart) {
    constexpr uint32_t kPart = 0x1D0C7102u;
    Attrib::VaultWriter w("inductionpart");
    w.AddClass(kPart, 8);
    w.Define(kPart, InductionPartKey::kTuningA, kIntType, 4);
    w.Define(kPart, InductionPartKey::kTuningB, kIntType, 4);
    w.Define(kPart, InductionPartKey::kLevels, kIntType, 4, true);
    w.AddCollection(kPart, 1);
    w.SetLayout(kPart, 1, 0, Attrib::StringToKey("BLOWER_007.abk"));
    // The blower's number is read out of this bank name: the digits 007 become 7, which the voice
    // later receives as word 14.
    w.SetLayoutText(kPart, 1, 4, "BLOWER_007.abk");
    w.Set(kPart, 1, InductionPartKey::kTuningA, int32_t(1234));
    w.Set(kPart, 1, InductionPartKey::kTuningB, int32_t(99999)); // held at 0x7fff
    const int32_t levels[2] = {32767, 16384};
    w.SetArray(kPart, 1, InductionPartKey::kLevels, 4, 2, levels);
    Attrib::Test::LoadedVault part("inductionpart", w.Build());
    Build(2, 1u << 0);
    auto* blower = dynamic_cast<SFXOBJ_Induction*>(state->FindObject(0));
    ASSERT_NE(blower, nullptr);
    EXPECT_NE(blower->mInduction, nullptr);
    car->inductionSet = new Attrib::Instance(kPart, 1);
    Attach();
    EXPECT_EQ(blower->mInductionNumber, 7);
    for (uint16_t& o : objectMix.outputs.mOutputs)
        o = 0x7fff;
    objectMix.outputs.mOutputs[3] = 0; // 0 cents
    Frame();
    ASSERT_EQ(recorder->Of("FX_BLOWER").size(), 1u);
    const std::vector<int32_t>& words = recorder->Of("FX_BLOWER")[0]->notes.back();
    EXPECT_EQ(words[13], 7);
    // A level is scaled by its output in 15-bit fixed point, so full by full loses one: 32767 x
    // 32767 >> 15 = 32766. Level B gives 16384 x 32767 >> 15 = 16383.
    EXPECT_EQ(words[1], 32766); // level A x output 1 >> 15
    EXPECT_EQ(words[7], 16383);
    EXPECT_EQ(words[3], 4096);
    EXPECT_EQ(words[19], 1234);
    EXPECT_EQ(words[20], 0x7fff);
    blower->mInduction->mReleaseClass = 3;
    // Processing alone passes the release class on. A Frame would first update the induction
    // controller, which could change the value set by hand.
    blower->Process();
    EXPECT_EQ(recorder->Of("FX_BLOWER")[0]->notes.back()[21], 3);
    // The part goes away: so does the blower.
    delete car->inductionSet;
    // The blower follows this pointer from frame to frame, so clearing it is enough to have the
    // voice released while the car stays attached.
    car->inductionSet = nullptr;
    Frame();
    EXPECT_TRUE(recorder->Of("FX_BLOWER")[0]->released);
}

// ---- Skids --------------------------------------------------------------------------------

TEST_F(EffectTest, AnAICarHasOneSkidVoiceAtTheCarWithBalance25AndTheLargerSideType) {
    // Manager 3 makes the AI car, whose skid object has one voice where the player's car can have
    // four. Attaching passes that choice to the wheel controller as position mode 1, which puts
    // the wheels' sound at the car itself.
    Build(3, 1u << 3);
    auto* skids = dynamic_cast<SFXOBJ_Skids*>(state->FindObject(3));
    ASSERT_NE(skids, nullptr);
    EXPECT_EQ(skids->mVoiceCount, 1);
    Attach();
    EXPECT_EQ(wheel->mPositionMode, 1);
    ASSERT_EQ(recorder->Of("FX_SKID_NG").size(), 1u);
    MoveWheel(1, 3);
    MoveWheel(2, 3);
    // Wheel 3 brakes and wheel 0 spins with equal figures, giving about -10402 and 2674.9. The
    // single voice takes the one with the larger magnitude and keeps its sign, so a plain maximum
    // would pick the wrong wheel.
    car->wheels[3].figureD = -0.5f;
    car->wheels[3].figureE = 0.1f;
    car->wheels[0].figureD = 0.5f;
    car->wheels[0].figureE = 0.1f;
    objectMix.outputs.mOutputs[4] = 1234;
    objectMix.outputs.mOutputs[24] = 30000; // word 17 stops at 25000
    Frame();
    const RecordedVoice& v = *recorder->Of("FX_SKID_NG")[0];
    // One note comes from the voice's creation at the attach and one from the frame, so a frame
    // notifies the voice once.
    ASSERT_EQ(v.notes.size(), 2u);
    const std::vector<int32_t>& w = v.notes.back();
    EXPECT_EQ(w[0], 32767);
    EXPECT_EQ(w[1], 1234);
    EXPECT_EQ(w[16], 25000);
    EXPECT_EQ(w[15], 4096); // output 20 reads 0 cents
    EXPECT_EQ(w[21], 25);
    EXPECT_EQ(w[22], 3);           // side B's type 3 beats side A's 1
    EXPECT_NEAR(w[20], -10402, 1); // the braking wheel's slip has the larger magnitude
}

TEST_F(EffectTest, FourSkidVoicesReadTheirAxleAndLoadAndRampTheirInputs) {
    Build(2, 1u << 3);
    auto* skids = dynamic_cast<SFXOBJ_Skids*>(state->FindObject(3));
    ASSERT_NE(skids, nullptr);
    // The count has to be set before the attach, which creates the voices and sets the wheel
    // controller's position mode from it.
    skids->mVoiceCount = 4; // the player's car at full quality
    Attach();
    EXPECT_EQ(wheel->mPositionMode, 4);
    ASSERT_EQ(recorder->Of("FX_SKID_NG").size(), 4u);
    // Load shares 25, 50, 0, 25 %.
    const float weights[4] = {1.0f, 2.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        car->wheels[i].figureC = weights[i];
    for (int k = 0; k < 30; ++k)
        objectMix.outputs.mOutputs[k] = uint16_t(100 + k);
    // A full slide on every wheel.
    for (auto& wh : car->wheels) {
        wh.thresholdF = 0.1f;
        wh.thresholdG = 0.2f;
        wh.foldedAngle = 1.5f;
    }
    Frame();
    auto words = [&](int j) { return recorder->Of("FX_SKID_NG")[size_t(j)]->notes.back(); };
    // The load word is the distance of the wheel's share from 25 %, with 25 % as full scale: a
    // share of 25 gives 0, 50 gives 32767 and 0 gives -32767.
    EXPECT_EQ(words(0)[21], 0);
    EXPECT_EQ(words(1)[21], 32767);
    EXPECT_EQ(words(2)[21], -32767);
    // Voice 2 is on axle 1.
    const std::vector<int32_t> w2 = words(2);
    EXPECT_EQ(w2[1], 105);
    EXPECT_EQ(w2[2], 107);
    EXPECT_EQ(w2[4], 113);
    EXPECT_EQ(w2[7], 109);
    EXPECT_EQ(w2[10], 117);
    EXPECT_EQ(w2[14], 102);
    EXPECT_EQ(w2[16], 125);
    EXPECT_EQ(w2[17], 127);
    // Input 1 climbs toward the slide by 500 per voice pass, from the words
    // the voices were last given.
    EXPECT_EQ(objectMix.inputs[1], 0);
    Frame();
    // Four voices pass in a frame, each adding 500, which makes 2000. The first frame added
    // nothing because the voices had not yet been given a slide when the input was worked out.
    EXPECT_EQ(objectMix.inputs[1], 2000);
    Frame();
    EXPECT_EQ(objectMix.inputs[1], 4000);
    // Reverse gear, the throttle and the chassis flag.
    car->lastGear = 0;
    car->throttle = 0.2f;
    car->chassisFlag = 1;
    Frame();
    EXPECT_EQ(words(3)[23], 1);
    EXPECT_EQ(words(3)[24], 1);
    EXPECT_EQ(words(3)[25], 1);
    state->Detach();
    for (RecordedVoice* v : recorder->Of("FX_SKID_NG"))
        EXPECT_TRUE(v->released);
    // The test has already detached the state to see its voices released; a null pointer makes
    // TearDown skip its own detach.
    state = nullptr;
}

// ---- Road roll --------------------------------------------------------------------------

TEST_F(EffectTest, RollTransitionsAlternateTheirVariantsPerSide) {
    Build(2, 1u << 4);
    Attach();
    ASSERT_EQ(recorder->Of("FX_ROLL_TRANS").size(), 2u);
    RecordedVoice& left = *recorder->Of("FX_ROLL_TRANS")[0];
    RecordedVoice& right = *recorder->Of("FX_ROLL_TRANS")[1];
    // Moves one wheel, runs a frame and then makes previous and current surfaces equal. Without
    // the last part the same change would still be there in the next step and be heard again.
    auto step = [&](int wheelIndex, uint32_t surface) {
        MoveWheel(wheelIndex, surface);
        Frame();
        for (auto& w : car->wheels)
            w.previousSurface = w.surface;
    };
    const size_t l0 = left.notes.size();
    // Changes between types 1, 2 and 3 sound and flip the side's variant between 1 and 2. A change
    // to type 4, or to or from type 0, adds no note and leaves the variant where it was: after the
    // silent steps the left side goes on with 1, since its last sound was 2.
    step(0, 2); // 1 -> 2
    EXPECT_EQ(left.notes.size(), l0 + 1);
    EXPECT_EQ(left.notes.back()[8], 1);
    step(0, 3); // 2 -> 3
    EXPECT_EQ(left.notes.size(), l0 + 2);
    EXPECT_EQ(left.notes.back()[8], 2);
    step(0, 4); // 3 -> 4: none
    EXPECT_EQ(left.notes.size(), l0 + 2);
    step(0, 5); // onto type 0: none
    EXPECT_EQ(left.notes.size(), l0 + 2);
    step(1, 2); // the right side keeps its own alternation
    EXPECT_EQ(right.notes.back()[8], 1);
    step(0, 1); // type 0 -> 1: none
    EXPECT_EQ(left.notes.size(), l0 + 2);
    step(1, 1);
    EXPECT_EQ(right.notes.back()[8], 2);
    // Wheels 0 and 3 in one frame refresh the left voice once.
    const size_t before = left.notes.size();
    // Step is not used here because both wheels have to change before the same frame.
    MoveWheel(0, 2);
    MoveWheel(3, 2);
    Frame();
    EXPECT_EQ(left.notes.size(), before + 1);
    EXPECT_EQ(left.notes.back()[8], 1);
}

TEST_F(EffectTest, RollWordsFollowTheLeadingWheelsAndTheRumbleFallsBackToTheTrailingWheel) {
    Build(2, 1u << 4);
    Attach();
    car->wheels[0].surface = Surface(3);
    car->wheels[3].surface = Surface(4); // rumble type 3
    car->wheels[0].previousSurface = Surface(3);
    car->wheels[3].previousSurface = Surface(4);
    // Bit 0x4 raises the damage word of the left voice even though wheel 0 leads there. Unlike 0x2
    // in the surface test it does not move the wheel to the fallback surface: wheel 3 still reads
    // type 4 at the end.
    car->wheels[3].damage = 0x4;
    // 10 m/s is 22.3699 mph, which gives 2236 in hundredths. The gain of 1 m/s over the previous
    // velocity gives a tenth of full scale, 3276.
    car->velocity = Vector3{10.0f, 0.0f, 0.0f};
    car->previousVelocity = Vector3{9.0f, 0.0f, 0.0f};
    state->mCameraView = 1;
    objectMix.outputs.mOutputs[8] = 500;
    objectMix.outputs.mOutputs[9] = 600;
    Frame();
    auto roll = recorder->Of("FX_ROLL");
    auto rumble = recorder->Of("FX_RUMBLE");
    ASSERT_EQ(roll.size(), 2u);
    ASSERT_EQ(rumble.size(), 2u);
    const std::vector<int32_t>& l = roll[0]->notes.back();
    EXPECT_EQ(l[16], 3);   // wheel 0 leads in view 1
    EXPECT_EQ(l[4], 500);  // output 8 (left)
    EXPECT_EQ(l[11], 500); // word 12 repeats word 5
    EXPECT_EQ(roll[1]->notes.back()[4], 600);
    EXPECT_EQ(l[15], 2236); // 10 m/s
    EXPECT_EQ(l[18], 3276); // gaining 1 m/s
    EXPECT_EQ(l[22], 1);    // wheel 3 is damaged
    EXPECT_EQ(roll[1]->notes.back()[22], 0);
    EXPECT_EQ(rumble[0]->notes.back()[8], 3); // wheel 0 has none: wheel 3's
    // Moving to view 2 is the one change before this frame, so the type going from 3 to 4 comes
    // from the choice of leading wheel, which is now the rear one.
    state->mCameraView = 2;
    Frame();
    EXPECT_EQ(roll[0]->notes.back()[16], 4); // wheel 3 leads
}

// ---- Drivetrain and sputter ------------------------------------------------------------

class DrivetrainTest : public EffectTest {
protected:
    void SetUp() override {
        // The bank collection must be loaded, and set on the car, before the attach, where the
        // drivetrain object reads it. The sweetener bank number 12 comes from the digits in the
        // name SWT_012.abk. TearDown deletes the car, and its bank instance with it, before this
        // fixture's vault is destroyed.
        Attrib::VaultWriter w("drivetrainbanks");
        const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
        w.AddClass(kBankClass, 0);
        w.Define(kBankClass, DrivetrainSoundKey::kWhineVolume, kIntType, 4);
        w.Define(kBankClass, DrivetrainSoundKey::kSweetenerVolume, kIntType, 4);
        w.Define(kBankClass, DrivetrainSoundKey::kSputterVolume, kIntType, 4);
        w.Define(kBankClass, DrivetrainSoundKey::kBankReferences, stringKey, 8, true);
        w.AddCollection(kBankClass, 1);
        w.Set(kBankClass, 1, DrivetrainSoundKey::kWhineVolume, int32_t(32767));
        w.Set(kBankClass, 1, DrivetrainSoundKey::kSweetenerVolume, int32_t(40000));
        w.Set(kBankClass, 1, DrivetrainSoundKey::kSputterVolume, int32_t(32767));
        w.SetStringKeyArray(kBankClass, 1, DrivetrainSoundKey::kBankReferences, {"SWT_012.abk"});
        banks = std::make_unique<Attrib::Test::LoadedVault>("drivetrainbanks", w.Build());
        Build(2, (1u << 11) | (1u << 2));
        car->engineBankA = new Attrib::Instance(kBankClass, 1);
        car->maxRpm = 8000.0f;
        drivetrain = dynamic_cast<SFXOBJ_Drivetrain*>(state->FindObject(11));
        sputter = dynamic_cast<SFXOBJ_Sputter*>(state->FindObject(2));
        ASSERT_NE(drivetrain, nullptr);
        ASSERT_NE(sputter, nullptr);
        Attach();
        for (int k = 0; k < Zandrel::kMixOutputs; ++k)
            objectMix.outputs.mOutputs[k] = 0x7fff;
        objectMix.outputs.mOutputs[7] = 0; // pitches at 0 cents
    }
    static constexpr uint32_t kBankClass = 0xD417E001u;
    std::unique_ptr<Attrib::Test::LoadedVault> banks;
    SFXOBJ_Drivetrain* drivetrain = nullptr;
    SFXOBJ_Sputter* sputter = nullptr;
};

TEST_F(DrivetrainTest, ShiftsOnlyInTheNearViewsAndWhineAndSweetenerReach32787) {
    EXPECT_EQ(drivetrain->mSweetenerBank, 12);
    ASSERT_NE(drivetrain->mDrivetrain, nullptr);
    state->mCameraView = 2;
    drivetrain->mDrivetrain->mFlags = SFXCTL_Drivetrain::kGearRose;
    // Update is called directly so that the flags set by hand survive. A Frame would run the
    // drivetrain controller first, and that controller works its flags out from the car.
    drivetrain->Update(0.0f);
    EXPECT_TRUE(recorder->Of("FX_SHIFTING_01").empty());
    state->mCameraView = 0;
    drivetrain->Update(0.0f);
    ASSERT_EQ(recorder->Of("FX_SHIFTING_01").size(), 1u);
    EXPECT_EQ(recorder->Of("FX_SHIFTING_01")[0]->notes[0][0], 1); // rose
    EXPECT_EQ(recorder->Of("FX_SHIFTING_01")[0]->notes[0][5], 1); // view 0
    // Reverse above the maximum engine speed: the whine's level stops at 32787.
    drivetrain->mEngine->mSplicerRpm = 10000.0f;
    drivetrain->mDrivetrain->mFlags = SFXCTL_Drivetrain::kReverse;
    drivetrain->Update(0.0f);
    ASSERT_EQ(recorder->Of("CAR_WHINE").size(), 1u);
    EXPECT_EQ(recorder->Of("CAR_WHINE")[0]->notes.back()[2], 32787);
    EXPECT_EQ(recorder->Of("CAR_WHINE")[0]->notes.back()[1], 10000);
    // The whine lasts as long as the reverse flag: one update without it releases the voice.
    drivetrain->mDrivetrain->mFlags = 0;
    drivetrain->Update(0.0f);
    EXPECT_TRUE(recorder->Of("CAR_WHINE")[0]->released);
    // A finished shift with a loud sweetener volume: 32787 too, and the
    // shift flags are acknowledged.
    car->engineRatioMean = 0.8f;
    drivetrain->mDrivetrain->mFlags = SFXCTL_Drivetrain::kShiftFinished;
    drivetrain->Update(0.0f);
    ASSERT_EQ(recorder->Of("CAR_SWTN").size(), 1u);
    EXPECT_EQ(recorder->Of("CAR_SWTN")[0]->notes[0][0], 1);
    EXPECT_EQ(recorder->Of("CAR_SWTN")[0]->notes[0][1], 12);
    EXPECT_EQ(recorder->Of("CAR_SWTN")[0]->notes[0][3], 32787);
    // The drivetrain object clears the flag once it has played the shift. The controller leaves
    // its pulse standing until then, so this is what stops one shift from sounding again at the
    // next update.
    EXPECT_EQ(drivetrain->mDrivetrain->mFlags & SFXCTL_Drivetrain::kShiftFinished, 0u);
}

TEST_F(DrivetrainTest, SputterIntensityFollowsTheTimeAtFullThrottle) {
    ASSERT_NE(sputter->mSputter, nullptr);
    SFXCTL_Engine& engine = *sputter->mEngine;
    const struct {
        float seconds;
        int32_t intensity;
    } cases[] = {{10.0f, 0x7fff}, {12.0f, 0x7fff}, {5.0f, 16383}};
    // Each round takes two updates: the first sees full throttle and its duration, the second sees
    // the throttle at 0 and starts the sputter. Intensity is the duration as a part of 10 s, held
    // at 1: 5 s gives 0.5 x 32767 = 16383, and 12 s gives the same 0x7fff as 10 s. One voice
    // serves all the rounds.
    for (const auto& c : cases) {
        engine.mFlags |= SFXCTL_Engine::kFullThrottle;
        engine.mFullThrottleSeconds = c.seconds;
        sputter->Update(0.0f);
        engine.mFlags &= ~uint32_t(SFXCTL_Engine::kFullThrottle);
        engine.mThrottle = 0.0f;
        engine.mEngineSpeed = 0.5f;
        sputter->Update(0.0f);
        sputter->Process();
        const std::vector<int32_t>& w = recorder->Of("CAR_Sputter")[0]->notes.back();
        EXPECT_EQ(w[8], 1) << c.seconds;
        EXPECT_EQ(w[10], c.intensity) << c.seconds;
        // Back on the throttle: the sputter stops.
        engine.mThrottle = 0.5f;
        sputter->Update(0.0f);
        sputter->Process();
        EXPECT_EQ(recorder->Of("CAR_Sputter")[0]->notes.back()[8], 0);
    }
}

// ---- Engine damage ----------------------------------------------------------------------

TEST_F(EffectTest, DamageChoosesItsBanksAndFollowsTheEngineAndFiresBogs) {
    Attrib::VaultWriter w("damagebanks");
    const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
    w.AddClass(DamageSoundKey::kBankClass, 0);
    w.Define(DamageSoundKey::kBankClass, DamageSoundKey::kListA, stringKey, 8, true);
    w.Define(DamageSoundKey::kBankClass, DamageSoundKey::kListB, stringKey, 8, true);
    w.AddCollection(DamageSoundKey::kBankClass, Attrib::kDefaultCollectionKey);
    w.SetStringKeyArray(DamageSoundKey::kBankClass, Attrib::kDefaultCollectionKey, DamageSoundKey::kListA,
                        {"A0.abk", "A1.abk", "A2.abk"});
    w.SetStringKeyArray(DamageSoundKey::kBankClass, Attrib::kDefaultCollectionKey, DamageSoundKey::kListB,
                        {"B0.abk"});
    Attrib::Test::LoadedVault lists("damagebanks", w.Build());
    Build(2, 1u << 12);
    auto* damage = dynamic_cast<SFXOBJ_Damage*>(state->FindObject(12));
    auto* engine = dynamic_cast<SFXCTL_Engine*>(state->FindController(1));
    ASSERT_NE(damage, nullptr);
    ASSERT_EQ(damage->mEngine, engine);
    EXPECT_NE(damage->mCarPosition, nullptr);
    // Each attach picks a bank again, and the thirty rounds are there to see all three. With even,
    // independent picks the chance of missing one is about 3 x (2/3)^30, less than 1 in 50,000.
    // List B has one entry, so its choice can be nothing but 0.
    bool seen[3] = {};
    for (int i = 0; i < 30; ++i) {
        Attach();
        ASSERT_GE(damage->mChoiceA, 0);
        ASSERT_LE(damage->mChoiceA, 2);
        seen[damage->mChoiceA] = true;
        EXPECT_EQ(damage->mChoiceB, 0);
        state->Detach();
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
    Attach();
    ASSERT_EQ(recorder->Of("FX_DAMAGE").size(), 1u); // kept across detaches
    ASSERT_EQ(recorder->Of("FX_RAD").size(), 1u);
    auto last = [&](const char* cls) { return recorder->Of(cls).back()->notes.back(); };
    struct Case {
        float damage, rpm;
        int radiator, rpmWord;
    } cases[] = {{0.9f, 10500.0f, 1, 10000}, {0.899f, 3000.0f, 0, 3000}};
    // 0.9 and 0.899 show that the radiator starts at 0.9 itself, not above it. Engine speed is
    // passed on as it is up to 10000 and held there, so 10500 reads 10000. The load of 0.5 becomes
    // 16383.
    for (const Case& c : cases) {
        engine->mDamage = c.damage;
        engine->mRealRpm = c.rpm;
        engine->mLoad = 0.5f;
        damage->Process();
        EXPECT_EQ(last("FX_RAD")[7], c.radiator) << c.damage;
        EXPECT_EQ(last("FX_DAMAGE")[7], c.rpmWord) << c.rpm;
        EXPECT_EQ(last("FX_DAMAGE")[8], 16383);
    }
    // The engine blows: word 11.
    Hermes::MNotifyEngineBlown blown;
    blown.Send(Hermes::Ports::kGameplay);
    damage->Process();
    EXPECT_EQ(last("FX_DAMAGE")[10], 1);
    // Two judder half-cycle ends: the second bog replaces the first.
    for (int i = 0; i < 2; ++i) {
        // Processing clears the half-cycle flag after using it, so the flag has to be raised again
        // for a second bog. Otherwise one half-cycle would start a new bog at every pass.
        engine->mFlags |= SFXCTL_Engine::kJudderHalfCycle;
        damage->Process();
        EXPECT_EQ(engine->mFlags & SFXCTL_Engine::kJudderHalfCycle, 0u);
    }
    const auto bogs = recorder->Of("FX_BOG");
    ASSERT_EQ(bogs.size(), 2u);
    EXPECT_TRUE(bogs[0]->released);
    EXPECT_FALSE(bogs[1]->released);
    EXPECT_GE(bogs[1]->notes[0][7], 0);
    EXPECT_LE(bogs[1]->notes[0][7], 6);
    // Stop ends the running bog and also forgets that the engine blew, so the next use of the
    // object does not begin with a blown engine.
    damage->Stop();
    EXPECT_TRUE(bogs[1]->released);
    EXPECT_EQ(damage->mBlown, 0);
}

// ---- Nitrous ----------------------------------------------------------------------------

class NitrousTest : public EffectTest {
protected:
    void SetUp() override {
        Build(2, 1u << 1);
        nitrous = dynamic_cast<CARSFX_Nitrous*>(state->FindObject(1));
        ASSERT_NE(nitrous, nullptr);
        Attach();
        // The outputs are set after the attach, so the voices made later start from these values.
        // 3600 cents would be a ratio of 8, or 32768, and is held at 0x4000, two octaves up.
        // 0x8123 has its top bit set to show that this word is passed on raw.
        for (uint16_t& o : objectMix.outputs.mOutputs)
            o = 0x7fff;
        objectMix.outputs.mOutputs[0] = 0x8123;         // raw
        objectMix.outputs.mOutputs[2] = 2000;           // purge level
        objectMix.outputs.mOutputs[3] = uint16_t(3600); // three octaves: past the pitch limit
        objectMix.outputs.mOutputs[4] = 1000;
    }
    CARSFX_Nitrous* nitrous = nullptr;
};

struct PlayingCinematic : AudioCinematicServices {
    bool IsPlaying() override { return true; }
};

TEST_F(NitrousTest, TheBoostPlaysOutAfterTheNitrousStopsUntilTheModuleFinishesIt) {
    EXPECT_NE(nitrous->mCarPosition, nullptr);
    Frame();
    EXPECT_TRUE(recorder->Of("FX_NITROUS").empty());
    car->engineFlag = 1;
    // The nitrous starts its voice when the flag goes on. A second update with the flag still up
    // must leave the one voice alone.
    nitrous->Update(0.0f);
    nitrous->Update(0.0f); // still on: no second boost
    ASSERT_EQ(recorder->Of("FX_NITROUS").size(), 1u);
    RecordedVoice* boost = recorder->Of("FX_NITROUS")[0];
    EXPECT_EQ(boost->notes[0], (std::vector<int32_t>{0x7fff, 0x7fff, 0, 0x8123, 0x4000, 25000, 0, 0, 0, 0}));
    EXPECT_EQ(objectMix.inputs[1], 0x7fff);
    nitrous->Process();
    EXPECT_EQ(boost->notes.back()[2], 1000); // output 4
    EXPECT_EQ(boost->notes.back()[4], 0x4000);
    // The nitrous stops: the boost is told so and keeps being fed.
    car->engineFlag = 0;
    nitrous->Update(0.0f);
    EXPECT_EQ(objectMix.inputs[1], 0);
    // The stop is passed on as word 8 of the voice, not as a release, so the module can play the
    // sound to its end. Meanwhile the mixer input falls to 0 at once.
    EXPECT_EQ(boost->notes.back()[7], 1);
    const size_t notes = boost->notes.size();
    nitrous->Process();
    EXPECT_EQ(boost->notes.size(), notes + 1);
    EXPECT_EQ(boost->notes.back()[7], 1);
    EXPECT_FALSE(boost->released);
    // The module finishes it: released at the next pass.
    recorder->Finish(boost);
    // The end of a voice is noticed in Process, which releases it and clears mBoost. A later start
    // then has a free place for its new voice.
    nitrous->Process();
    EXPECT_EQ(nitrous->mBoost, nullptr);
    // Again on: a fresh boost.
    car->engineFlag = 1;
    nitrous->Update(0.0f);
    EXPECT_EQ(recorder->Of("FX_NITROUS").size(), 2u);
    nitrous->Stop();
    EXPECT_TRUE(recorder->Of("FX_NITROUS")[1]->released);
}

TEST_F(NitrousTest, APurgeRequestPlaysOnePurgeAtATimeAndIsCleared) {
    state->mPurgeRequest = 1;
    nitrous->Update(0.0f);
    ASSERT_EQ(recorder->Of("FX_PURGE").size(), 1u);
    RecordedVoice* purge = recorder->Of("FX_PURGE")[0];
    EXPECT_EQ(purge->notes[0], (std::vector<int32_t>{0, 0x7fff, 0, 0, 0, 25000, 0, 0}));
    EXPECT_EQ(state->mPurgeRequest, 0);
    EXPECT_EQ(objectMix.inputs[2], 0x7fff);
    nitrous->Process();
    EXPECT_EQ(purge->notes.back()[0], 2000);
    EXPECT_EQ(purge->notes.back()[3], 0x8123);
    EXPECT_EQ(purge->notes.back()[4], 4096);
    // Asked again while it plays: the request waits for it to finish.
    state->mPurgeRequest = 1;
    nitrous->Update(0.0f);
    EXPECT_EQ(recorder->Of("FX_PURGE").size(), 1u);
    // The request is cleared when a purge starts, not when it is read, so one made during a purge
    // is kept. It takes a Process to notice the end of the first purge and then an Update to start
    // the second.
    EXPECT_EQ(state->mPurgeRequest, 1);
    recorder->Finish(purge);
    nitrous->Process();
    EXPECT_EQ(nitrous->mPurge, nullptr);
    nitrous->Update(0.0f);
    EXPECT_EQ(recorder->Of("FX_PURGE").size(), 2u);
    EXPECT_EQ(state->mPurgeRequest, 0);
}

TEST_F(NitrousTest, ACinematicHoldsTheMixerInputsAtZero) {
    PlayingCinematic cinematic;
    // Installing returns the service that was there before. It has to be put back before the test
    // ends, since the cinematic is a local object that the services would otherwise still refer
    // to.
    AudioCinematicServices* before = InstallAudioService<AudioCinematicServices>(&cinematic);
    car->engineFlag = 1;
    state->mPurgeRequest = 1;
    nitrous->Update(0.0f);
    EXPECT_EQ(recorder->Of("FX_NITROUS").size(), 1u);
    EXPECT_EQ(recorder->Of("FX_PURGE").size(), 1u);
    EXPECT_EQ(objectMix.inputs[1], 0);
    EXPECT_EQ(objectMix.inputs[2], 0);
    // The inputs are filled with 5 to show that Process writes the zeros itself and does not just
    // leave those of Update standing. The voices are still made during a cinematic; just their
    // mixer inputs are held down.
    objectMix.inputs[1] = objectMix.inputs[2] = 5;
    nitrous->Process();
    EXPECT_EQ(objectMix.inputs[1], 0);
    EXPECT_EQ(objectMix.inputs[2], 0);
    InstallAudioService<AudioCinematicServices>(before);
}

// ---- Body and road defects ---------------------------------------------------------

class BodyTest : public EffectTest {
protected:
    void SetUp() override {
        // The defect toggle is static and would carry over from one test to the next, so it is
        // reset both before the build and after the teardown. The expected variants assume it
        // starts at 0.
        SFXOBJ_BodyFX::ResetDefectToggle();
        Build(2, 1u << 13);
        body = dynamic_cast<SFXOBJ_BodyFX*>(state->FindObject(13));
        ASSERT_NE(body, nullptr);
        Attach();
        ASSERT_EQ(recorder->Of("FX_BODY").size(), 2u);
        ASSERT_EQ(recorder->Of("FX_DEFECT").size(), 1u);
        defect = recorder->Of("FX_DEFECT")[0];
    }
    void TearDown() override {
        EffectTest::TearDown();
        SFXOBJ_BodyFX::ResetDefectToggle();
    }
    // One frame with the given notifications; the defect voice's word 9.
    int32_t DefectFrame(const std::vector<int32_t>& values) {
        // Values go straight into the wheel controller's list, without messages. The frame has to
        // empty it, or the entries would count again in the next frame.
        for (int32_t v : values)
            wheel->mSurfFX->Push(v);
        Frame();
        EXPECT_EQ(wheel->mSurfFX->Count(), 0);
        return defect->notes.back()[8];
    }
    SFXOBJ_BodyFX* body = nullptr;
    RecordedVoice* defect = nullptr;
};

TEST_F(BodyTest, DefectsPassOnTheMajorValueOrANewValueAfterAQuietFrameAlternately) {
    struct Step {
        std::vector<int32_t> entries;
        int32_t word9;
        int toggleAfter;
    };
    // The steps run on one voice and one toggle, so each depends on those before it and none can
    // be moved or dropped alone. A new value flips the toggle and has the toggle's old value
    // added: 3 + 0 = 3, then 4 + 1 = 5. Limiting comes last: 30 + 1 = 31 is held at 7 and -29 at
    // 0, and both still flip the toggle. The major values 5 and 6 leave it alone.
    const Step steps[] = {
        {{2, 6}, 6, 0},                // 6 wins outright, whatever else came
        {{}, 0, 0},                    // nothing: the variant stays
        {{3}, 3, 1},                   // new after a quiet frame: itself, the toggle flips
        {{3}, 0, 1},                   // the same value again: nothing new
        {{}, 0, 1},     {{4}, 5, 0},   // the next new value: itself + 1
        {{}, 5, 0},                    // an empty frame keeps the variant in word 9
        {{5, 7}, 5, 0},                // 5 is looked for first
        {{2}, 0, 0},                   // last value 5, not 0: nothing new
        {{}, 0, 0},     {{-29}, 0, 1}, // a value out of range: the word limited to 0..7
        {{}, 0, 1},     {{30}, 7, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(DefectFrame(s.entries), s.word9) << "step " << i;
        EXPECT_EQ(SFXOBJ_BodyFX::DefectToggle(), s.toggleAfter) << "step " << i;
        ++i;
    }
}

TEST_F(BodyTest, SidesTakeTheirSeveritiesSurfacesSlipsAndOutputs) {
    for (int k = 0; k < Zandrel::kMixOutputs; ++k)
        objectMix.outputs.mOutputs[k] = uint16_t(100 + k);
    objectMix.outputs.mOutputs[17] = 0; // 0 cents
    car->wheels[0].surface = Surface(3);
    car->wheels[1].surface = Surface(2);
    car->wheels[2].surface = Surface(4);
    car->wheels[3].surface = Surface(1);
    state->mCameraView = 1;
    Frame();
    // The frame has run, so these values replace what the wheel controller worked out, and the
    // body object is then driven directly to keep them. Severity 0 takes the 3 in entry 2, so
    // severities pair entries 0 with 2 and 1 with 3, while surfaces pair 0 with 3 and 1 with 2.
    wheel->mBumpLevel[0] = 2;
    wheel->mBumpLevel[2] = 3;
    wheel->mBumpLevel[1] = 1;
    wheel->mBumpLevel[3] = 0;
    wheel->mSlip[3] = -1234.0f;
    wheel->mSlip[2] = 4321.0f;
    wheel->mSlide[0] = 700.0f;
    wheel->mSlide[3] = 900.0f;
    body->Update(0.0f);
    EXPECT_EQ(body->mSeverity[0], 3);
    EXPECT_EQ(body->mSeverity[1], 1);
    body->Process();
    // Each pass adds a note, so l and r stand for this one. The checks after the change of view
    // fetch the newest notes again.
    const std::vector<int32_t>& l = recorder->Of("FX_BODY")[0]->notes.back();
    const std::vector<int32_t>& r = recorder->Of("FX_BODY")[1]->notes.back();
    EXPECT_EQ(l[29], 3);
    EXPECT_EQ(r[29], 1);
    EXPECT_EQ(l[26], 3); // view 1: wheel 0's surface
    EXPECT_EQ(r[26], 2); // and wheel 1's
    EXPECT_EQ(l[1], 103);
    EXPECT_EQ(r[1], 104);
    EXPECT_EQ(l[2], 112);
    EXPECT_EQ(l[3], 4096); // pitch of output 17
    EXPECT_EQ(l[19], 109);
    EXPECT_EQ(r[19], 110);
    EXPECT_EQ(l[20], 115);
    EXPECT_EQ(l[24], 100); // raw output 0
    EXPECT_EQ(r[24], 101);
    EXPECT_EQ(l[31], -1234); // wheel 3's slip on the left
    EXPECT_EQ(r[31], 4321);  // wheel 2's on the right
    EXPECT_EQ(l[30], 700);   // wheel 0's slide in the near views, on both sides
    EXPECT_EQ(r[30], 700);
    EXPECT_EQ(l[0], 32767); // words that keep their initial values
    EXPECT_EQ(l[4], 25000);
    const std::vector<int32_t>& d = defect->notes.back();
    EXPECT_EQ(d[1], 111);
    EXPECT_EQ(d[2], 116);
    EXPECT_EQ(d[3], 102);
    // In view 2 the surface words move to the rear wheels, 3 on the left and 2 on the right, and
    // the left voice's slide moves from wheel 0 to wheel 3.
    state->mCameraView = 2;
    body->Update(0.0f);
    body->Process();
    EXPECT_EQ(recorder->Of("FX_BODY")[0]->notes.back()[26], 1); // wheel 3's surface
    EXPECT_EQ(recorder->Of("FX_BODY")[1]->notes.back()[26], 4); // wheel 2's
    EXPECT_EQ(recorder->Of("FX_BODY")[0]->notes.back()[30], 900);
}

TEST_F(EffectTest, ABodyWithoutWheelControllerStaysSilent) {
    Build(2, 0);
    // This body is not in the state's object list; it is given the state by hand and finds no
    // wheel controller at Init. It then stays inactive, and both Update and Process must do
    // nothing instead of reaching for the controller.
    SFXOBJ_BodyFX lone;
    lone.SetState(state);
    lone.Init();
    EXPECT_FALSE(lone.mActive);
    lone.Update(0.0f);
    lone.Process();
    EXPECT_TRUE(recorder->Of("FX_BODY").empty());
    EXPECT_TRUE(recorder->Of("FX_DEFECT").empty());
}

// ---- Wind ------------------------------------------------------------------------------

TEST_F(EffectTest, TheWeatherWindFallsToAQuarterAt70MphAndMakesItsVoiceAtTheFirstUpdate) {
    Build(2, 1u << 6);
    Attach();
    EXPECT_TRUE(recorder->Of("FX_WIND_Weather").empty());
    objectMix.outputs.mOutputs[0] = 32767;
    const struct {
        float mph;
        int32_t level;
    } cases[] = {{0.0f, 32767}, {35.0f, 20479}, {70.0f, 8191}, {140.0f, 8191}};
    // The level falls in a straight line to a quarter at 70 mph and stays there: 35 mph leaves 1 -
    // 0.75 x 0.5 = 0.625 of 32767, which is 20479, and a quarter is 8191. The speed is put on the
    // z axis to show that the whole vector counts.
    for (const auto& c : cases) {
        car->velocity = Vector3{0.0f, 0.0f, c.mph / 2.23699f};
        Frame();
        ASSERT_EQ(recorder->Of("FX_WIND_Weather").size(), 1u);
        EXPECT_EQ(recorder->Of("FX_WIND_Weather")[0]->notes.back()[0], c.level) << c.mph;
    }
    // A speed that is not a number must give the full level, the same as standing still, and not
    // an undefined word.
    car->velocity = Vector3{NAN, 0.0f, 0.0f};
    Frame();
    EXPECT_EQ(recorder->Of("FX_WIND_Weather")[0]->notes.back()[0], 32767);
}

// A car's drafting as the wind noise reads it: the contact this car keeps
// about the car ahead.
class DraftingCar final : public IDrafter {
public:
    // Passing the owner on to IDrafter is what ties this interface to the car object, so the wind
    // noise can get from the car's owner to the contact.
    explicit DraftingCar(UCOM::Object* owner) : IDrafter(owner) {}
    void UpdateDraftZone() override {}
    bool IsBeingDrafted() const override { return false; }
    bool IsDrafting() const override { return contact.inside; }
    void ComputeDraftAmount() override {}
    float GetDraftAmount() const override { return 0.0f; }
    float GetDraftOn(uint32_t) const override { return 0.0f; }
    float GetDraftedAmount() const override { return 0.0f; }
    void ComputeDraftedAmount(float) override {}
    const DraftZonePair& GetDraftZone() const override { return *static_cast<const DraftZonePair*>(nullptr); }
    // The same record is returned whichever car is asked about, so a test steers the whole draft
    // by editing one contact.
    DraftContact& FindContact(IDrafter*) override { return contact; }
    void ProcessContact(IDrafter*, float) override {}
    void GetDraftForce(Vector3& out) const override { out = Vector3{}; }
    ISimable* GetSimable() const override { return nullptr; }
    DraftContact contact;
};

struct CarAhead : AudioSoundAIServices {
    // Notes who asked, so a test can check that the wind noise passes its own car. The distance of
    // 12.5 reaches mixer input 7 as 12500, in thousandths. A null result stands for no car ahead.
    UCOM::Object* NearestCarAhead(const UCOM::Object* self, float& distance) override {
        asked = self;
        distance = 12.5f;
        return ahead;
    }
    UCOM::Object* ahead = nullptr;
    const UCOM::Object* asked = nullptr;
};

struct OneCamera : AudioCameraServices {
    bool GetCamera(int view, AudioCamera& out) override {
        out = {};
        // A camera exists for view 1 alone, and present takes that one away as well.
        return view == 1 && present;
    }
    bool present = true;
};

class WindNoiseTest : public EffectTest {
protected:
    void SetUp() override {
        Build(2, 1u << 5);
        wind = dynamic_cast<SFXOBJ_WindNoise*>(state->FindObject(5));
        ASSERT_NE(wind, nullptr);
        car->owner = &mine;
        ahead.ahead = &theirs;
        previousAI = InstallAudioService<AudioSoundAIServices>(&ahead);
        previousCamera = InstallAudioService<AudioCameraServices>(&camera);
        Attach();
        ASSERT_EQ(recorder->Of("FX_WIND").size(), 1u);
    }
    void TearDown() override {
        InstallAudioService<AudioSoundAIServices>(previousAI);
        InstallAudioService<AudioCameraServices>(previousCamera);
        EffectTest::TearDown();
    }
    const std::vector<int32_t>& Words() { return recorder->Of("FX_WIND")[0]->notes.back(); }
    // The car objects are declared before the drafters that take their addresses. Members are
    // destroyed in reverse order, so each drafter goes before its owner.
    UCOM::Object mine, theirs;
    DraftingCar myDraft{&mine}, theirDraft{&theirs};
    CarAhead ahead;
    OneCamera camera;
    AudioSoundAIServices* previousAI = nullptr;
    AudioCameraServices* previousCamera = nullptr;
    SFXOBJ_WindNoise* wind = nullptr;
};

TEST_F(WindNoiseTest, ADraftSetsItsLevelsAndFadesOverTwoSecondsAfterTheCarLeavesIt) {
    myDraft.contact.inside = true;
    myDraft.contact.otherSpeed = 0.5f;
    myDraft.contact.distanceFraction = 0.8f;
    Frame();
    EXPECT_EQ(ahead.asked, &mine);
    EXPECT_FLOAT_EQ(wind->mDraftA, 0.8f);
    EXPECT_FLOAT_EQ(wind->mDraftB, 0.5f);
    EXPECT_EQ(objectMix.inputs[7], 12500);
    // Draft A is the contact's distance fraction and draft B its other speed. Both are scaled to
    // 32767 and cut: 0.8 gives 26213 and 0.5 gives 16383.
    EXPECT_EQ(Words()[28], 26213); // 0.8 x 32767
    EXPECT_EQ(Words()[27], 16383);
    // Out of the draft: each update takes A down by 1 - x/2.
    myDraft.contact.inside = false;
    myDraft.contact.otherSpeed = 0.25f;
    float level = 0.8f;
    float lastX = 0.0f;
    // The fade compounds: each update multiplies the level already lowered by 1 - x / 2, with x
    // the seconds since the fade began, so the result depends on the number of updates as well as
    // on the time. At x = 1 an update halves the level. A tick is 0.00025 s. The limit of 60
    // frames ends the loop even if the fade never does.
    for (int frame = 1; frame < 60; ++frame) {
        Frame(0.1f);
        if ((wind->mDraftFlags & SFXOBJ_WindNoise::kFadingOut) == 0) break;
        lastX = float(AudioTicks() - wind->mFadeStart) * 0.00025f;
        level *= 1.0f - lastX * 0.5f;
        EXPECT_NEAR(wind->mDraftA, level, 1e-5f) << frame;
        // Draft B does not fade; it follows the contact's 0.25 until the fade is over and then
        // drops to 0 together with A.
        EXPECT_FLOAT_EQ(wind->mDraftB, 0.25f);
        if (frame == 5) {
            // Back in while fading: the record's figure again, at once; the
            // fade starts over when the car leaves again.
            myDraft.contact.inside = true;
            Frame(0.1f);
            EXPECT_FLOAT_EQ(wind->mDraftA, 0.8f);
            myDraft.contact.inside = false;
            level = 0.8f;
        }
    }
    // The last faded update was within 2 s; past them both levels are 0.
    EXPECT_LE(lastX, 2.0f);
    // With steps of 0.1 s the last faded update has to fall in the final stretch before 2 s. The
    // lower bound catches a fade that ends too soon.
    EXPECT_GT(lastX, 1.85f);
    EXPECT_GT(float(AudioTicks() - wind->mFadeStart) * 0.00025f, 2.0f);
    EXPECT_EQ(wind->mDraftA, 0.0f);
    EXPECT_EQ(wind->mDraftB, 0.0f);
    EXPECT_EQ(Words()[28], 0);
}

TEST_F(WindNoiseTest, NoCarAheadStillsTheLevelsAndAMissingDrafterKeepsThem) {
    myDraft.contact.inside = true;
    myDraft.contact.distanceFraction = 0.5f;
    Frame();
    EXPECT_FLOAT_EQ(wind->mDraftA, 0.5f);
    {
        UCOM::Object bare; // a car without a drafter
        ahead.ahead = &bare;
        Frame();
        // A car ahead without a drafter gives no new figures, so the old level stands. That
        // differs from having no car ahead, which sets it to 0.
        EXPECT_FLOAT_EQ(wind->mDraftA, 0.5f);
    }
    camera.present = false; // no player camera: nothing is tracked
    // The bare car has just gone out of scope, so the pointer must be changed before the next
    // frame. With the camera missing too, the null is not acted on until the camera returns.
    ahead.ahead = nullptr;
    Frame();
    EXPECT_FLOAT_EQ(wind->mDraftA, 0.5f);
    camera.present = true;
    Frame();
    EXPECT_EQ(wind->mDraftA, 0.0f);
}

struct TunnelGarage : AudioGarageServices {
    bool IsReady() override { return ready; }
    bool WindTunnelOn() override { return on; }
    const char* CurrentCarName() override { return name; }
    bool WindTunnelCarStats(const RideInfo& r, const char*, float& first, float& second) override {
        // Counts rides by address: a call with the same ride as last time adds nothing, so the
        // count shows how often the tunnel built a new one.
        if (&r != lastRide) ++rides;
        lastRide = &r;
        // Both levels come from b: at 0.5 they are 0.35 + 0.2 and 0.4 + 0.15, each 0.55, and at 1
        // they are 0.9 and 0.3. The change of car can thus be told from the levels alone.
        first = b * 0.7f + 0.2f;
        second = (1.0f - b) * 0.8f + b * 0.3f;
        return true;
    }
    bool ready = true, on = true;
    const char* name = "CARA";
    float b = 0.5f;
    const RideInfo* lastRide = nullptr;
    int rides = 0;
};

TEST_F(EffectTest, TheWindTunnelStartsOnItsSecondFrameAndBuildsARidePerCar) {
    Build(2, 0); // the runtime and its voices; the tunnel stands on its own
    GameFlowManager& flow = TheGameFlowManager();
    flow.Reset();
    flow.LoadFrontEnd();
    // The tunnel runs in the front end alone, and loading takes several service calls, so the flow
    // is driven until it settles before the tunnel is initialised.
    while (!flow.IsSettled())
        flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_InFrontEnd);
    TunnelGarage garage;
    AudioGarageServices* previous = InstallAudioService<AudioGarageServices>(&garage);
    {
        SFXOBJ_WindTunnel tunnel;
        tunnel.mMixIO = &objectMix.io;
        objectMix.outputs.mOutputs[0] = 1000;
        tunnel.Init();
        EXPECT_TRUE(tunnel.mActive);
        garage.ready = false; // the garage not ready yet: nothing is read
        tunnel.Update(0.0f);
        EXPECT_EQ(tunnel.mRide, nullptr);
        garage.ready = true;
        tunnel.Update(0.0f);
        EXPECT_FLOAT_EQ(tunnel.mTunnelLevel1, 0.55f);
        EXPECT_FLOAT_EQ(tunnel.mTunnelLevel2, 0.55f);
        tunnel.Process();
        ASSERT_EQ(recorder->Of("FX_Wind_Tunnel").size(), 1u);
        RecordedVoice& v = *recorder->Of("FX_Wind_Tunnel")[0];
        // The first Process creates the voice, and its single note is the one from creation. The
        // second pass adds the first real notification.
        EXPECT_EQ(v.notes.size(), 1u); // silent on its first frame
        tunnel.Process();
        ASSERT_EQ(v.notes.size(), 2u);
        EXPECT_EQ(v.notes.back()[0], 32767);
        tunnel.Process();
        EXPECT_EQ(v.notes.back()[1], 1000);
        EXPECT_EQ(v.notes.back()[7], 18021); // 0.55 x 32767
        const RideInfo* ride = tunnel.mRide.get();
        tunnel.Update(0.0f); // the same car keeps its ride
        EXPECT_EQ(tunnel.mRide.get(), ride);
        EXPECT_EQ(garage.rides, 1);
        static const char other[] = "CARB";
        // A new name makes the next update build another ride, while the unchanged name above kept
        // the same pointer.
        garage.name = other;
        garage.b = 1.0f;
        tunnel.Update(0.0f);
        EXPECT_EQ(garage.rides, 2);
        EXPECT_FLOAT_EQ(tunnel.mTunnelLevel1, 0.9f);
        EXPECT_FLOAT_EQ(tunnel.mTunnelLevel2, 0.3f);
        garage.on = false; // out of the tunnel: levels 0, the voice let go
        tunnel.Update(0.0f);
        EXPECT_FALSE(tunnel.mActive);
        EXPECT_EQ(tunnel.mTunnelLevel1, 0.0f);
        tunnel.Process();
        EXPECT_TRUE(v.released);
        garage.on = true; // a later voice starts at once
        tunnel.Update(0.0f);
        tunnel.Process();
        ASSERT_EQ(recorder->Of("FX_Wind_Tunnel").size(), 2u);
        // The silent first frame applies once per tunnel object. The second voice gets its
        // creation note and its first notification in the same pass, hence two notes after one
        // Process.
        EXPECT_EQ(recorder->Of("FX_Wind_Tunnel")[1]->notes.size(), 2u);
        tunnel.Stop();
        EXPECT_EQ(tunnel.mRide, nullptr);
    }
    // Out of the front end the tunnel never starts.
    flow.Reset();
    SFXOBJ_WindTunnel idle;
    idle.Init();
    EXPECT_FALSE(idle.mActive);
    InstallAudioService<AudioGarageServices>(previous);
}

} // namespace
} // namespace sound_test
