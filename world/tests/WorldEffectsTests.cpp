/*
 * Checks which particles and sounds the world effects start, how strong they are and when they
 * stop. EffectVault supplies the effect, material, car and damage sound collections, and the
 * Recorder is installed as the effect services, so groups, one-shots and sounds are logged instead
 * of played. Effects enter in three ways: a Sim::Effect whose connection is driven by ServiceAll,
 * a Pkt_Effect_Send for a single hit, and Hermes notices for car and glass damage. Tests set the
 * Recorder's distance, modes and refusals first, trigger the effect, then read what was logged.
 */
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "game/hermes/Ports.h"
#include "game/sim/Effect.h"
#include "world/WorldConn.h"
#include "world/WorldConnPackets.h"
#include "world/WorldDamageMessages.h"
#include "world/WorldEffects.h"
#include "world/collision/tests/TriggerBody.h"
#include "world/tests/support/EffectRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace WorldConn;

namespace {

using WorldTest::Played;
using WorldTest::Recorder;

constexpr uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kInt = Attrib::StringToKey("QZ::Reflection::Int32");
constexpr uint32_t kRef = Attrib::StringToKey("Attrib::RefSpec");
constexpr uint32_t kEffectClass = Attrib::StringToKey("effects");
constexpr uint32_t kVehicleClass = Attrib::StringToKey("pvehicle");
constexpr uint32_t kSparks = Attrib::StringToKey("sparks");
constexpr uint32_t kBare = Attrib::StringToKey("bare"); // no curves, no group, no sounds
constexpr uint32_t kCar = Attrib::StringToKey("car");
constexpr uint32_t kAsphalt = Attrib::StringToKey("asphalt");
constexpr uint32_t kDefault = Attrib::StringToKey("default");
constexpr uint32_t kMaterialSounds = 0x05C69BD6u;
constexpr uint32_t kSlots = 0x81257090u;
constexpr uint32_t kHoodSound = Attrib::StringToKey("hood");
constexpr uint32_t kHoodLimitSound = Attrib::StringToKey("hood_limit");

// The effects' vault: an effect with curves, ranges, a group and the three
// sound kinds; a material with two sounds; a car; two damage sounds for
// slot 7, one for a joint at its limit and one for any other hit.
struct EffectVault {
    // Definitions come before collections, and collections before their values, class by class.
    // The finished vault is loaded at the end, so lookups work once the constructor returns.
    EffectVault() {
        Attrib::Test::VaultWriter w("effects");
        w.AddClass(kEffectClass, 0);
        w.Define(kEffectClass, kEffectIntensityCurve, kFloat, 4, true);
        w.Define(kEffectClass, kEffectVolumeCurve, kFloat, 4, true);
        w.Define(kEffectClass, kEffectInheritVelocity, kFloat, 4);
        w.Define(kEffectClass, kEffectAudioRange, kFloat, 4);
        w.Define(kEffectClass, kEffectParticleRange, kFloat, 4);
        w.Define(kEffectClass, kEffectEmitterGroup, kRef, 12);
        w.Define(kEffectClass, kEffectImpactSounds, kInt, 4, true);
        w.AddCollection(kEffectClass, kSparks);
        w.AddCollection(kEffectClass, kBare);
        // Curves hold polynomial coefficients, constant term first, and the result is clamped to 0
        // to 1. Here a speed of 5 gives 0.1 * 5 = 0.5.
        const float intensity[4] = {0.0f, 0.1f, 0.0f, 0.0f}; // 10 m/s is full
        // A constant term alone: the volume is 0.5 at whatever speed.
        const float volume[4] = {0.5f, 0.0f, 0.0f, 0.0f};
        w.SetArray(kEffectClass, kSparks, kEffectIntensityCurve, 4, 4, intensity);
        w.SetArray(kEffectClass, kSparks, kEffectVolumeCurve, 4, 4, volume);
        w.Set(kEffectClass, kSparks, kEffectInheritVelocity, 0.5f);
        // Sound reaches twice as far as particles, so at a distance between 20 and 40 an effect is
        // heard but emits nothing.
        w.Set(kEffectClass, kSparks, kEffectAudioRange, 40.0f);
        w.Set(kEffectClass, kSparks, kEffectParticleRange, 20.0f);
        w.Set(kEffectClass, kSparks, kEffectEmitterGroup, Attrib::RefSpec(kEffectEmitterGroup, 0x1234u));
        const int32_t sounds[3] = {1, 3, 4};
        w.SetArray(kEffectClass, kSparks, kEffectImpactSounds, 4, 3, sounds);
        // Ranges are set here too, so a hit at close distance is not turned away for being too far
        // off.
        w.Set(kEffectClass, kBare, kEffectAudioRange, 40.0f);
        w.Set(kEffectClass, kBare, kEffectParticleRange, 20.0f);

        w.AddClass(kMaterialClass, 0);
        w.Define(kMaterialClass, kMaterialSounds, kRef, 12, true);
        w.AddCollection(kMaterialClass, kAsphalt);
        // The order matters: a side hit takes the second entry.
        const Attrib::RefSpec two[2] = {{kMaterialSoundClass, Attrib::StringToKey("thud")},
                                        {kMaterialSoundClass, Attrib::StringToKey("scrape")}};
        w.SetArray(kMaterialClass, kAsphalt, kMaterialSounds, 12, 2, two);

        w.AddClass(kVehicleClass, 0);
        w.AddCollection(kVehicleClass, kCar);

        w.AddClass(kDamageSoundClass, 8);
        w.Define(kDamageSoundClass, kSlots, kInt, 4, true);
        // Both sounds list the same slots, so the slot cannot tell them apart; the layout byte set
        // below does, with 1 for the joint at its limit.
        const int32_t slots[2] = {3, 7};
        for (uint32_t key : {kHoodLimitSound, kHoodSound}) {
            w.AddCollection(kDamageSoundClass, key);
            w.SetArray(kDamageSoundClass, key, kSlots, 4, 2, slots);
            w.SetLayout(kDamageSoundClass, key, 4, uint8_t(key == kHoodLimitSound ? 1 : 0));
        }
        vault = std::make_unique<Attrib::Test::LoadedVault>("effects", w.Build());
    }
    // The vault is let go first and the database collects afterwards; in the other order the vault
    // would still be loaded during the collection.
    ~EffectVault() {
        vault.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    static const Attrib::Collection* Find(uint32_t cls, uint32_t key) {
        return Attrib::FindCollection(cls, key);
    }
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

// Puts the Recorder in place of the installed services for one test. The previous services return
// before Shutdown, and the Recorder is a member, so it is still alive through TearDown. A new
// fixture object per test also means an empty log and a freshly loaded vault.
class WorldEffects : public ::testing::Test {
protected:
    void SetUp() override {
        Init();
        mPrevious = InstallWorldEffectServices(&services);
    }
    void TearDown() override {
        InstallWorldEffectServices(mPrevious);
        Shutdown();
    }
    const Attrib::Collection* Sparks() const { return EffectVault::Find(kEffectClass, kSparks); }
    const Attrib::Collection* Car() const { return EffectVault::Find(kVehicleClass, kCar); }
    const Attrib::Collection* Asphalt() const { return EffectVault::Find(kMaterialClass, kAsphalt); }
    // Sends a one-shot hit at a fixed position. World id 0 means no body, and a null effect
    // selects the sparks. The assertion ends just this helper, so the calling test goes on after a
    // failed send.
    void Send(const Vector3& direction, uint32_t worldId = 0, const Attrib::Collection* effect = nullptr) {
        const Pkt_Effect_Send send(Vector3{1, 2, 3}, worldId, direction, effect ? effect : Sparks(), Car(),
                                   Asphalt(), 9);
        ASSERT_TRUE(Sim::SendPacket(kWorldService, send));
    }
    // Keys come in the order the sounds were started, and the tests rely on that order.
    std::vector<uint32_t> PlayedKeys() const {
        std::vector<uint32_t> keys;
        for (const auto& p : services.played)
            keys.push_back(p->params.collectionKey);
        return keys;
    }

    EffectVault vault;
    Recorder services;
    WorldEffectServices* mPrevious = nullptr;
};

TEST(WorldEffectMath, CurvesClampAndTheShortestArcTurnsOneAxisOntoAnother) {
    // This curve is x - 0.5: it gives -0.5 at 0, cut to 0, then 0.5 at 1, and 8.5 at 9, cut to 1.
    const float c[4] = {-0.5f, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(EffectCurve(c, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(EffectCurve(c, 1.0f), 0.5f);
    EXPECT_EQ(EffectCurve(c, 9.0f), 1.0f);
    const bVector3 up{0, 0, 1, 0};
    // The last two targets are the edge cases. Opposite to the start axis there is no single
    // shortest turn, and equal to it there is no turn at all; in both the cross product is zero
    // and cannot serve as a rotation axis.
    const bVector3 targets[] = {{1, 0, 0, 0}, {0, 0.6f, 0.8f, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}};
    for (const bVector3& t : targets) {
        const Matrix4 m = ShortestArc(up, t, bVector3{4, 5, 6, 0});
        // The row-vector image of `up` is the target; the rows stay unit.
        EXPECT_NEAR(m.m[2][0], t.x, 1e-5f);
        EXPECT_NEAR(m.m[2][1], t.y, 1e-5f);
        EXPECT_NEAR(m.m[2][2], t.z, 1e-5f);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2], 1.0f, 1e-5f);
        EXPECT_EQ(m.m[3][0], 4.0f);
    }
    EXPECT_EQ(EffectEmitterFlags(nullptr, nullptr), kEmitterOnOther);
}

TEST_F(WorldEffects, AConnectionDrivesItsGroupAndSoundWhileItsSourceServes) {
    TriggerTest::Car car;
    Matrix4 placed = Matrix4Identity();
    placed.m[3][2] = 50.0f; // 50 m along the simulation's z
    const Pkt_Body_Send body(placed, car.owner.GetWorldID());
    ASSERT_TRUE(Sim::SendPacket(kWorldService, body));
    auto effect = std::make_unique<Sim::Effect>(car.owner.GetWorldID(), Car());
    // The velocity of 5 is half of what gives full intensity. The 42 must come back as the sound's
    // extra value.
    ASSERT_TRUE(effect->Fire(Sparks(), Vector3{0, 5, 0}, Asphalt(), Vector3{0, 0, 0}, 42, false));
    ASSERT_EQ(WorldEffectConn::Count(), 1u);
    WorldEffectConn* conn = WorldEffectConn::Get(0);
    ASSERT_EQ(services.groups.size(), 1u);
    Recorder::Group& group = *services.groups[0];
    EXPECT_EQ(group.key, 0x1234u);
    EXPECT_EQ(group.flags, kEmitterFromVehicle | kEmitterOnMaterial | kEmitterContinuous);
    EXPECT_FALSE(group.enabled);
    EXPECT_EQ(conn->GetAudioClass(), kMaterialClass);
    EXPECT_EQ(conn->GetAudioCollection(), kAsphalt);

    // Exactly at the particle range nothing is emitted; the sound plays.
    services.distance = 20.0f;
    ServiceAll(1.0f / 60.0f);
    EXPECT_FALSE(group.enabled);
    ASSERT_EQ(services.played.size(), 1u);
    EXPECT_EQ(services.played[0]->params.extra, 42u);
    EXPECT_FLOAT_EQ(services.played[0]->params.volume, 0.5f);
    EXPECT_EQ(services.played[0]->params.worldId, car.owner.GetWorldID());

    // Nearer: enabled and placed without motion, then moved with it; half
    // speed gives half intensity, straight up along render z.
    services.distance = 10.0f;
    ServiceAll(1.0f / 60.0f);
    EXPECT_TRUE(group.enabled);
    // The first placement after enabling carries no motion, since the group has no earlier
    // position to move from; the next service does.
    EXPECT_FALSE(group.lastWithMotion);
    EXPECT_FLOAT_EQ(group.intensity, 0.5f);
    EXPECT_NEAR(group.matrix.m[2][2], 1.0f, 1e-6f);
    ServiceAll(1.0f / 60.0f);
    EXPECT_TRUE(group.lastWithMotion);
    // Two updates in three services: the one at the range limit placed nothing.
    EXPECT_EQ(group.updates, 2);
    EXPECT_EQ(services.played.size(), 1u) << "the running sound is updated, not made again";

    // The source stops: sound released, group disabled, stopped.
    effect->Stop();
    ServiceAll(1.0f / 60.0f);
    EXPECT_TRUE(conn->IsStopped());
    EXPECT_TRUE(services.played[0]->released);
    EXPECT_FALSE(group.enabled);
    // Destroying the effect removes the connection and its group, so conn must not be used after
    // this.
    effect.reset();
    EXPECT_EQ(WorldEffectConn::Count(), 0u);
    EXPECT_EQ(services.destroyed.size(), 1u);
}

TEST_F(WorldEffects, ALocalEffectFollowsItsBodyAndARefusedSoundIsNotAskedAgain) {
    TriggerTest::Car car;
    Matrix4 placed = Matrix4Identity();
    placed.m[3][0] = 7.0f;                  // simulation x 7 is render y -7
    Reference hold(car.owner.GetWorldID()); // keeps the placed body
    ASSERT_TRUE(Sim::SendPacket(kWorldService, Pkt_Body_Send(placed, car.owner.GetWorldID())));
    auto effect = std::make_unique<Sim::Effect>(car.owner.GetWorldID(), Car());
    // The last argument makes the position relative to the body. Simulation (0, 0, 1) is render
    // (1, 0, 0), and added to the body at (0, -7, 0) it gives (1, -7, 0). A speed of 20 would give
    // intensity 2, which is cut to 1.
    ASSERT_TRUE(effect->Fire(Sparks(), Vector3{0, 20, 0}, Asphalt(), Vector3{0, 0, 1}, 0, true));
    services.refuseAudio = true;
    ServiceAll(0.1f);
    // The second service shows that the refusal is remembered: the Recorder's count of requests
    // stays at 1.
    ServiceAll(0.1f);
    EXPECT_EQ(services.created, 1);
    EXPECT_TRUE(WorldEffectConn::Get(0)->IsAudioRefused());
    const Recorder::Group& group = *services.groups[0];
    EXPECT_FLOAT_EQ(group.matrix.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(group.matrix.m[3][1], -7.0f);
    EXPECT_FLOAT_EQ(group.intensity, 1.0f);
}

TEST_F(WorldEffects, OneShotsPickTheirSoundsByDirectionMaterialAndSource) {
    TriggerTest::Car car;
    // The direction sound is chosen relative to the body, so the body must be held for the length
    // of the test. Without one that sound is left out.
    Reference hold(car.owner.GetWorldID());
    const uint32_t id = car.owner.GetWorldID();
    const uint32_t kVehicle = 0xCA832D18u;
    // Simulation z is the body's render x (forward), simulation y its render z.
    const struct {
        const char* name;
        Vector3 direction;
        std::vector<uint32_t> keys;
    } rows[] = {
        // Along the car: "front", but anything not pointing down becomes the
        // override collection.
        {"forward", {0, 0, 3}, {0x065AA189u, kVehicle, kDefault}},
        {"downward", {0, -3, 0}, {0x44ED4F83u, kVehicle, kDefault}},
        {"forward and down", {0, -3, 0.5f}, {0x44ED4F83u, kVehicle, kDefault}},
        {"forward, just too far down", {0, -0.7042f, 0.71f}, {0x050C6422u, kVehicle, kDefault}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        services.played.clear();
        Send(r.direction, id);
        EXPECT_EQ(PlayedKeys(), r.keys);
        // A one-shot keeps no hold on its sounds; they are released by the time the send returns.
        for (const auto& p : services.played)
            EXPECT_TRUE(p->released);
    }
    // The material's second sound for a side hit, its class kept; the
    // vehicle source still names the "vehicle" collection.
    services.played.clear();
    Send(Vector3{3, 0, 0}, id);
    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(services.played.size(), 3u);
    EXPECT_EQ(services.played[1]->params.classKey, kMaterialSoundClass);
    EXPECT_EQ(services.played[2]->params.classKey, kSourceSoundClass);
    // The switch silences the material sound; no body, no direction sound.
    services.played.clear();
    // With the material silenced and no body for a direction, the source sound is all that
    // remains.
    services.soundSwitch = true;
    Send(Vector3{3, 0, 0}, 0);
    EXPECT_EQ(PlayedKeys(), (std::vector<uint32_t>{kDefault}));
}

TEST_F(WorldEffects, OneShotRangesAndIntensity) {
    // 3 m/s with the effect's curve: intensity 0.3, one group placed up
    // along the direction, flagged one-shot.
    Send(Vector3{0, 3, 0});
    ASSERT_EQ(services.oneShots.size(), 1u);
    EXPECT_FLOAT_EQ(services.oneShots[0].intensity, 0.3f);
    EXPECT_EQ(services.oneShots[0].flags, kEmitterFromVehicle | kEmitterOnMaterial | kEmitterOneShot);
    // A one-shot turns its row 1 onto the direction, where the connection's group above uses row
    // 2. Simulation y is render z, hence column 2.
    EXPECT_NEAR(services.oneShots[0].matrix.m[1][2], 1.0f, 1e-6f);

    // Speed 0 with the identity curve: no particles, the sounds still play.
    services.oneShots.clear();
    services.played.clear();
    const auto* bare = EffectVault::Find(kEffectClass, kBare);
    Send(Vector3{0, 0, 0}, 0, bare);
    EXPECT_TRUE(services.oneShots.empty());
    // The sparks curve gives 0.1 * 0 = 0 as well. The two sounds counted below are the material
    // and source sounds of this send; the bare effect lists no sounds.
    Send(Vector3{0, 0, 0});
    EXPECT_TRUE(services.oneShots.empty());
    EXPECT_EQ(services.played.size(), 2u);

    // Beyond both ranges nothing; in audio mode 3 within 150 m the sounds
    // play again.
    services.played.clear();
    // Past the audio range of 40 and the particle range of 20. Mode 3 widens the range for sound
    // alone, so the particles stay away in the last check.
    services.distance = 100.0f;
    Send(Vector3{0, 3, 0});
    EXPECT_TRUE(services.played.empty());
    services.audioMode = 3;
    Send(Vector3{0, 3, 0});
    EXPECT_EQ(services.played.size(), 2u);
    EXPECT_TRUE(services.oneShots.empty());
}

TEST_F(WorldEffects, CarDamagePlaysTheMatchingDamageSoundOncePerPart) {
    TriggerTest::Car car;
    const uint32_t handle = ISimable::HandleValue(car.owner.GetInstanceHandle());
    auto part = [](uint8_t flags, int slot, float before, float after) {
        PartDamageNotice p;
        p.flags = flags;
        p.carSlot = slot;
        p.previousLevel = before;
        p.level = after;
        return p;
    };
    // Volume is a third of the counted rise. From 0.25 to 1 the rise of 0.75 is doubled to 1.5 and
    // gives 0.5; from 1 to 2.5 the rise of 1.5 is taken once and gives 0.5 too. An unchanged level
    // plays at volume 0, a lower one not at all. Flag 8 selects the limit sound.
    const struct {
        const char* name;
        PartDamageNotice part;
        uint32_t sound; // 0 none
        float volume;
    } rows[] = {
        {"up to level 1 counts twice", part(0, 7, 0.25f, 1.0f), kHoodSound, 0.5f},
        {"above level 1 once", part(0, 7, 1.0f, 2.5f), kHoodSound, 0.5f},
        {"no change still plays", part(0, 7, 2.0f, 2.0f), kHoodSound, 0.0f},
        {"a joint at its limit", part(8, 7, 0.0f, 0.75f), kHoodLimitSound, 0.5f},
        {"less damage", part(0, 7, 2.0f, 1.5f), 0, 0.0f},
        {"no slot", part(0, -1, 0.0f, 1.0f), 0, 0.0f},
        {"slot 162", part(0, 162, 0.0f, 1.0f), 0, 0.0f},
        {"a slot no sound lists", part(0, 8, 0.0f, 1.0f), 0, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        services.played.clear();
        // The notice carries just the number of parts. Their levels and slots are fetched from the
        // services, so both must be set before sending.
        services.parts = {r.part};
        MNotifyCarDamage notice;
        notice.body.vehicle = handle;
        notice.body.count = 1;
        notice.body.position = Vector3{0, 1, 2};
        // The notice is handled before Send returns, which is why the log can be read straight
        // away.
        notice.Send(Hermes::Ports::kGameplay);
        if (r.sound == 0) {
            EXPECT_TRUE(services.played.empty());
            continue;
        }
        ASSERT_EQ(services.played.size(), 1u);
        const EffectAudioParams& p = services.played[0]->params;
        EXPECT_EQ(p.collectionKey, r.sound);
        EXPECT_FLOAT_EQ(p.volume, r.volume);
        EXPECT_EQ(p.extra, uint32_t(r.part.carSlot));
        EXPECT_EQ(p.worldId, car.owner.GetWorldID());
        // The notice's position (0, 1, 2) has simulation z 2, which is render x.
        EXPECT_FLOAT_EQ(p.position.x, 2.0f);
        EXPECT_TRUE(services.played[0]->released);
    }
    // A sound of that collection still playing, an unknown car or one
    // without a rig: nothing.
    services.played.clear();
    services.parts = {part(0, 7, 0.0f, 1.0f)};
    MNotifyCarDamage notice;
    notice.body.vehicle = handle;
    notice.body.count = 1;
    // The three silent cases share one check at the end. Each obstacle is undone before the next
    // is set, so a single one is in force at a time.
    services.playingKey = kHoodSound;
    notice.Send(Hermes::Ports::kGameplay);
    services.playingKey = 0;
    services.hasRig = false;
    notice.Send(Hermes::Ports::kGameplay);
    services.hasRig = true;
    notice.body.vehicle = 0;
    notice.Send(Hermes::Ports::kGameplay);
    EXPECT_TRUE(services.played.empty());
}

TEST_F(WorldEffects, GlassDamagePlaysByPaneKind) {
    TriggerTest::Car car;
    // The notice sets no position, so the sound takes the car's: simulation x 1 becomes render y
    // -1.
    car.body.position = Vector3{1, 0, 0};
    // A broken pane plays at volume 1, one that is not broken at 0.25. With glass set, bits 1 and
    // 32 share one sound, bits 2 and 16 another, and bit 64 has none. Bit 16 without glass gets a
    // third sound, so the bit alone does not decide.
    const struct {
        uint8_t broken, glass;
        int32_t bit;
        uint32_t sound; // 0 none
        float volume;
    } rows[] = {
        {1, 0, 0x10, 0x0DDB3EDAu, 1.0f}, {0, 1, 1, 0x903A25C2u, 0.25f},  {1, 1, 32, 0x903A25C2u, 1.0f},
        {1, 1, 2, 0x34242D34u, 1.0f},    {0, 1, 16, 0x34242D34u, 0.25f}, {1, 1, 64, 0, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bit);
        services.played.clear();
        MNotifyGlassDamage notice;
        notice.body.vehicle = ISimable::HandleValue(car.owner.GetInstanceHandle());
        notice.body.broken = r.broken;
        notice.body.glass = r.glass;
        notice.body.bit = r.bit;
        notice.Send(Hermes::Ports::kGameplay);
        if (r.sound == 0) {
            EXPECT_TRUE(services.played.empty());
            continue;
        }
        ASSERT_EQ(services.played.size(), 1u);
        EXPECT_EQ(services.played[0]->params.collectionKey, r.sound);
        EXPECT_EQ(services.played[0]->params.volume, r.volume);
        // Glass has no car slot to pass on, so the marker for none is sent instead.
        EXPECT_EQ(services.played[0]->params.extra, kNoCarSlot);
        EXPECT_FLOAT_EQ(services.played[0]->params.position.y, -1.0f);
    }
}

} // namespace
