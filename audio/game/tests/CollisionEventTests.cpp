// Collision sounds: the audio-event factory's classes, the refusals of
// impacts too far, too weak or without a collection, the band an impact's
// intensity falls in and the rotation through its samples, and the life of
// a simple event between its caller and the state that plays it.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/AudioEvents.h"
#include "audio/game/StateManagers.h"
#include "audio/game/tests/support/SoundTestRig.h"

#include <memory>
#include <vector>

namespace sound_test {
namespace {

using Sound::AudioEventParams;
using Sound::CollisionEvent;

// Keys of two of the classes the first test looks up. The detailed class keeps its bands in
// arrays, while the simple one has just a magnitude in its layout.
constexpr uint32_t kDetailed = 0xe1e4a474u;
constexpr uint32_t kSimple = 0xfb111fefu;
constexpr uint32_t kFloatType = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kIntType = Attrib::StringToKey("QZ::Reflection::Int32");

// Bands at 0.1, 0.4 and 0.7 with volumes 100, 200, 300 and samples 10..16
// (band 0: 10, 11; band 1: 12, 13; band 2: 14, 15, 16); collection 2 has a
// band without samples. Simple collections of magnitude 0 and 5.
std::unique_ptr<Attrib::Test::LoadedVault> CollisionVault() {
    Attrib::VaultWriter w("collisions");
    // A layout size of 0 means the class has no fixed fields, so everything it stores goes through
    // the four array fields defined next.
    w.AddClass(kDetailed, 0);
    w.Define(kDetailed, 0xc6f6f5aau, kFloatType, 4, true);
    w.Define(kDetailed, 0x662a6646u, kIntType, 4, true);
    w.Define(kDetailed, 0x8e99041bu, kIntType, 4, true);
    w.Define(kDetailed, 0xa7042983u, kIntType, 4, true);
    const float bounds[3] = {0.1f, 0.4f, 0.7f};
    const int32_t volumes[3] = {100, 200, 300};
    // Each end is the index of a band's last sample, inclusive, and a band starts one past the
    // previous end. Band 2 therefore runs from index 4 to 6, which is samples 14, 15 and 16.
    const int32_t ends[3] = {1, 3, 6};
    const int32_t samples[7] = {10, 11, 12, 13, 14, 15, 16};
    for (uint32_t c : {1u, 2u}) {
        w.AddCollection(kDetailed, c);
        w.SetArray(kDetailed, c, 0xc6f6f5aau, 4, 3, bounds);
        w.SetArray(kDetailed, c, 0x662a6646u, 4, 3, volumes);
        // Band 1 would start at index 2 but ends at 1, so it holds nothing. An intensity of 0.5
        // lands in it.
        const int32_t emptyBand[3] = {1, 1, 6};
        w.SetArray(kDetailed, c, 0x8e99041bu, 4, 3, c == 1 ? ends : emptyBand);
        w.SetArray(kDetailed, c, 0xa7042983u, 4, 7, samples);
    }
    w.AddClass(kSimple, 224);
    for (uint32_t c : {1u, 2u}) {
        w.AddCollection(kSimple, c);
        // The magnitude fills the last four bytes of the 224-byte layout, at offsets 220 to 223.
        w.SetLayout(kSimple, c, 220, int32_t(c == 1 ? 0 : 5));
    }
    return std::make_unique<Attrib::Test::LoadedVault>("collisions", w.Build());
}

struct OneCamera : AudioCameraServices {
    bool GetCamera(int view, AudioCamera& out) override {
        if (view != 1) return false;
        out = AudioCamera{};
        return true;
    }
};

class CollisionEventTest : public SoundSystemTest {
protected:
    // The camera service is installed before the system starts, and the rotation is reset last
    // because the rotation test expects its very first pick to be sample 15, which holds only from
    // a fresh count.
    void SetUp() override {
        SoundSystemTest::SetUp();
        InstallAudioService<AudioCameraServices>(&camera);
        Start();
        ReloadAudioAttributes();
        LoadTrack();
        StartRaceAudio();
        Sound::ResetSampleRotation();
    }
    // The service pointer refers to this fixture's own camera, so it is cleared before the fixture
    // goes, but only after the sound system has been torn down.
    void TearDown() override {
        ResetAudioForTesting();
        SoundSystemTest::TearDown();
        InstallAudioService<AudioCameraServices>(nullptr);
    }
    // The distance goes on the x axis as seen from a default-built camera. The world id matches
    // the fixture's body, without which an event chooses no sample.
    AudioEventParams Params(uint32_t classKey, uint32_t collection, float intensity, float distance = 10.0f) {
        AudioEventParams p;
        p.positionA[0] = distance;
        p.intensity = intensity;
        p.collection = Attrib::RefSpec(classKey, collection);
        p.worldId = 0x6001;
        return p;
    }
    // The event the collision states hold, newest first; detaches them all.
    std::vector<CollisionEvent*> Playing() {
        // Collecting leaves the states attached; StopAll is what empties them. States without an
        // event are skipped, so the size is the number of events held.
        std::vector<CollisionEvent*> out;
        for (CSTATE_Base* s = QZXSound::Get()->mManagers[kMgrCollision]->mStates; s != nullptr; s = s->mNext)
            if (CollisionEvent* e = static_cast<CSTATE_Collision*>(s)->mEvent) out.push_back(e);
        return out;
    }
    void StopAll() {
        // The walk reads mNext after Detach, so it relies on a detached state keeping its place in
        // the list.
        for (CSTATE_Base* s = QZXSound::Get()->mManagers[kMgrCollision]->mStates; s != nullptr; s = s->mNext)
            s->Detach();
    }

    OneCamera camera;
    // The vault is built with the fixture, before SetUp runs, so its collections are already
    // loaded when the attributes are reloaded.
    std::unique_ptr<Attrib::Test::LoadedVault> vault = CollisionVault();
    WorldConn::Body body{0x6001};
};

TEST_F(CollisionEventTest, TheFactoryKnowsTheFiveCollisionClasses) {
    for (uint32_t key : {0xfb111fefu, 0xa358adb6u, 0xe1e4a474u, 0xf2d73a3cu, 0x81708b59u})
        EXPECT_NE(Sound::AudioEventFactory::Find(key), nullptr) << std::hex << key;
    // An unknown class gives a null result, but so does a detailed event that does play, so the
    // states are checked as well.
    EXPECT_EQ(Sound::CreateAudioEvent(Params(0x12345678u, 1, 0.5f)), nullptr);
    EXPECT_TRUE(Playing().empty());
}

TEST_F(CollisionEventTest, ImpactsBeyondAHundredMetresTooWeakOrWithoutACollectionAreNotHeard) {
    struct Case {
        const char* what;
        AudioEventParams params;
        bool heard;
        int volume;
    } cases[] = {
        {"100.5 m away", Params(kDetailed, 1, 0.5f, 100.5f), false, 0},
        {"99.5 m away", Params(kDetailed, 1, 0.5f, 99.5f), true, 200},
        {"below the first band", Params(kDetailed, 1, 0.05f), false, 0},
        {"band 1 at its bound", Params(kDetailed, 1, 0.4f), true, 200},
        {"above 1 is the last band", Params(kDetailed, 1, 1.7f), true, 300},
        {"a band without samples", Params(kDetailed, 2, 0.5f), false, 0},
        {"no collection", Params(kDetailed, 0, 0.5f), false, 0},
    };
    // The distances straddle the limit of 100. A bound belongs to the band it opens, so 0.4 gives
    // volume 200, while 0.05 lies under the lowest bound of 0.1 and is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(Sound::CreateAudioEvent(c.params), nullptr) << c.what; // the state owns a detailed event
        const std::vector<CollisionEvent*> playing = Playing();
        // This has to be an assertion that stops the test, since the next check indexes the first
        // element.
        ASSERT_EQ(playing.size(), c.heard ? 1u : 0u) << c.what;
        if (c.heard) {
            EXPECT_EQ(playing[0]->mVolume, c.volume) << c.what;
        }
        // Each case must start with no event held, or the count in the next one would include this
        // event.
        StopAll();
    }
}

TEST_F(CollisionEventTest, ImpactsOfOneClassRotateThroughTheirBandsSamples) {
    // 0.8 falls in band 2, samples 14 to 16. The count advances before it is used, so the offsets
    // are 1, 2, 3 modulo 3 = 0, and 4 modulo 3 = 1.
    std::vector<int> picked;
    for (int i = 0; i < 4; ++i) {
        Sound::CreateAudioEvent(Params(kDetailed, 1, 0.8f));
        const std::vector<CollisionEvent*> playing = Playing();
        ASSERT_EQ(playing.size(), 1u);
        // The sample number is copied out before StopAll, after which the event pointer is no
        // longer used.
        picked.push_back(playing[0]->mSample);
        StopAll();
    }
    // first + 1, first + 2, first, then around again.
    EXPECT_EQ(picked, (std::vector<int>{15, 16, 14, 15}));
    // Without a world body the event is made but chooses nothing.
    AudioEventParams p = Params(kDetailed, 1, 0.8f);
    // The fixture has a body for 0x6001 only.
    p.worldId = 0x6002;
    Sound::CreateAudioEvent(p);
    ASSERT_EQ(Playing().size(), 1u);
    // Sample 0 and volume 0x7fff are what an event carries when no band was chosen for it.
    EXPECT_EQ(Playing()[0]->mSample, 0);
    EXPECT_EQ(Playing()[0]->mVolume, 0x7fff);
    StopAll();
}

// The direction-sound class keeps its band bounds and band ends in its
// layout: a count, eight bounds, eight ends. A layout too short for the
// bands it counts has none.
TEST_F(CollisionEventTest, LayoutBandsAreReadOnlyWhereTheLayoutHoldsThem) {
    constexpr uint32_t kLayoutBands = 0xa358adb6u;
    auto vaultWith = [&](uint16_t layoutSize) {
        Attrib::VaultWriter w("bands");
        w.AddClass(kLayoutBands, layoutSize);
        w.Define(kLayoutBands, 0x662a6646u, kIntType, 4, true);
        w.Define(kLayoutBands, 0xa7042983u, kIntType, 4, true);
        w.AddCollection(kLayoutBands, 1);
        // The count says two bands whatever the layout size, so the 8-byte layout promises bands
        // it has no room for.
        w.SetLayout(kLayoutBands, 1, 0, int32_t(2));
        // A full layout takes 4 bytes of count, 32 of bounds and 32 of ends, which makes 68. The
        // ends start at offset 36.
        if (layoutSize >= 68) {
            w.SetLayout(kLayoutBands, 1, 4, 0.2f);
            w.SetLayout(kLayoutBands, 1, 8, 0.6f);
            w.SetLayout(kLayoutBands, 1, 36, int32_t(0));
            w.SetLayout(kLayoutBands, 1, 40, int32_t(1));
        }
        const int32_t volumes[2] = {111, 222}, samples[2] = {40, 41};
        w.SetArray(kLayoutBands, 1, 0x662a6646u, 4, 2, volumes);
        w.SetArray(kLayoutBands, 1, 0xa7042983u, 4, 2, samples);
        return std::make_unique<Attrib::Test::LoadedVault>("bands", w.Build());
    };
    struct Case {
        uint16_t layoutSize;
        // 0.7 is above the second bound of 0.6, so band 1 applies. Its ends 0 and 1 leave it only
        // index 1, so the rotation cannot change the pick of 41.
        int sample;
        int volume;
    } cases[] = {{68, 41, 222}, {8, 0, 0x7fff}};
    for (const Case& c : cases) {
        auto bands = vaultWith(c.layoutSize);
        Sound::CreateAudioEvent(Params(kLayoutBands, 1, 0.7f));
        const std::vector<CollisionEvent*> playing = Playing();
        ASSERT_EQ(playing.size(), 1u) << c.layoutSize;
        EXPECT_EQ(playing[0]->mSample, c.sample) << c.layoutSize;
        EXPECT_EQ(playing[0]->mVolume, c.volume) << c.layoutSize;
        StopAll();
        // The event is stopped first and its vault unloaded after that, so the next case can load
        // the same class again with another layout size.
        bands->Unload();
    }
}

TEST_F(CollisionEventTest, ASimpleEventLivesUntilBothItsCallerAndItsStateLetGo) {
    EXPECT_EQ(Sound::CreateAudioEvent(Params(kSimple, 1, 0.5f)), nullptr); // magnitude 0
    EXPECT_TRUE(Playing().empty());
    auto* e = static_cast<CollisionEvent*>(Sound::CreateAudioEvent(Params(kSimple, 2, 0.5f)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mMagnitude, 5);
    // One reference belongs to the caller and one to the state. Unlike a detailed event, a simple
    // one is returned so that the caller can keep updating it.
    EXPECT_EQ(e->mReferences, 2);
    EXPECT_EQ(e->mFlags & CollisionEvent::kSimple, CollisionEvent::kSimple);
    EXPECT_EQ(e->mInUse, 1);
    ASSERT_EQ(Playing().size(), 1u);
    // Continuous contact moves it and sets its level.
    const float a[3] = {1, 2, 3}, b[3] = {}, c[3] = {};
    e->Set(a, b, c, 0.5f);
    // 0.5 times 32767 is 16383.5, and the fraction is dropped.
    EXPECT_EQ(e->mIntensityLevel, 16383);
    EXPECT_FLOAT_EQ(e->mPositionCopies[0].z, 3.0f);
    // The count is taken before the release because the event must not be touched afterwards. A
    // drop of one shows that a single Release ended both references.
    const unsigned live = CollisionEvent::Count();
    // The caller's release detaches it from its state, which lets go too.
    e->Release();
    EXPECT_TRUE(Playing().empty());
    EXPECT_EQ(CollisionEvent::Count(), live - 1);
}

} // namespace
} // namespace sound_test
