#include "tools/mkdata/SampleContactEffects.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/game/AudioEvents.h"
#include "core/Hash.h"
#include "physics/damage/ContactEffects.h"
#include "physics/damage/writers/RigBuilder.h"
#include "render/particles/EmitterCollections.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldEffects.h"

#include <cstdint>

namespace SampleContactEffects {
namespace {

constexpr uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kInt = Attrib::StringToKey("QZ::Reflection::Int32");
constexpr uint32_t kRef = Attrib::StringToKey("Attrib::RefSpec");
constexpr uint32_t kWord = Attrib::StringToKey("QZ::Reflection::UInt32");
constexpr uint32_t kTable = Attrib::StringToKey("EffectTableElement");
constexpr uint32_t kEffectClass = Attrib::StringToKey("contacteffect");
constexpr uint32_t kImpact = Attrib::StringToKey("sample_impact");
constexpr uint32_t kScrape = Attrib::StringToKey("sample_scrape");
constexpr uint32_t kTestCar = Attrib::StringToKey("TESTCAR");
constexpr uint32_t kScrapeGroup = Attrib::StringToKey("sample_stack");
constexpr uint32_t kEmitterClass = Attrib::StringToKey("emitterdata");
constexpr uint32_t kBurstEmitter = Attrib::StringToKey("sample_impact_burst");
constexpr uint32_t kBurstGroup = Attrib::StringToKey("sample_impact_burst");

// A short burst of small bright puffs: one 0.15 s spell of emission, each
// puff living under a second.
void AddBurstGroup(Attrib::VaultWriter& w) {
    w.AddCollection(kEmitterClass, kBurstEmitter);
    auto f = [&](uint32_t offset, float v) { w.SetLayout(kEmitterClass, kBurstEmitter, offset, v); };
    auto i = [&](uint32_t offset, int32_t v) { w.SetLayout(kEmitterClass, kBurstEmitter, offset, v); };
    f(0, 0.2f), f(4, 0.2f), f(8, 0.2f);                         // spawn box
    f(64, 0.15f), f(68, 0.25f), f(72, 0.3f), f(76, 0.1f);       // sizes, birth to death
    f(104, -2.0f);                                              // falling
    f(160, 60.0f);                                              // spread about local z
    f(164, 1.0f), f(168, 4.0f);                                 // speed
    f(172, 0.3f);                                               // size variation
    f(200, 0.15f);                                              // emitting for 0.15 s ...
    w.SetLayout(kEmitterClass, kBurstEmitter, 240, uint8_t(1)); // ... once
    f(212, 0.2f), f(216, 80.0f);                                // particles per second
    f(232, 0.3f), f(236, 0.8f);                                 // lifetime
    f(244, 360.0f);                                             // any start angle
    i(280, int32_t(0xFFE6A0FFu));                               // birth: bright yellow ...
    i(276, int32_t(0xFFB060E0u));
    i(272, int32_t(0xC0703080u));
    i(268, int32_t(0x60402000u)); // ... fading out, darker, at death
    w.AddCollection(render::kEmitterGroupClass, kBurstGroup);
    struct {
        Attrib::Array header;
        uint32_t reference[3];
    } references{{6, 1, 12, 0}, {kEmitterClass, kBurstEmitter, 0}};
    w.SetLayoutBytes(render::kEmitterGroupClass, kBurstGroup, 0, &references, sizeof references);
    w.SetLayout(render::kEmitterGroupClass, kBurstGroup, 84, 10.0f); // visibility radius
}

ContactEffects::TableElement Element(uint32_t effect, float minimum, float maximum) {
    return ContactEffects::TableElement{
        0, ContactEffects::kDefaultSurface, 0, Attrib::RefSpec(kEffectClass, effect), minimum, maximum};
}

// The detailed impact attributes the sound system reads (the samples are
// groups of the class's impact bank).
using Sound::kImpactBandEndsKey, Sound::kImpactBoundsKey, Sound::kImpactSamplesKey, Sound::kImpactVolumesKey;

void DefineImpactBands(Attrib::VaultWriter& w, uint32_t cls) {
    w.Define(cls, kImpactBoundsKey, kFloat, 4, true);
    w.Define(cls, kImpactVolumesKey, kInt, 4, true);
    w.Define(cls, kImpactBandEndsKey, kInt, 4, true);
    w.Define(cls, kImpactSamplesKey, kInt, 4, true);
}

// Three bands by the impact's intensity, each with its volume, over the
// bank's four groups (the hardest band alternating between the last two).
void SetImpactBands(Attrib::VaultWriter& w, uint32_t cls, uint32_t collection) {
    const float bounds[3] = {0.05f, 0.3f, 0.6f};
    const int32_t volumes[3] = {14000, 22000, 32767}, ends[3] = {0, 1, 3}, samples[4] = {0, 1, 2, 3};
    w.SetArray(cls, collection, kImpactBoundsKey, 4, 3, bounds);
    w.SetArray(cls, collection, kImpactVolumesKey, 4, 3, volumes);
    w.SetArray(cls, collection, kImpactBandEndsKey, 4, 3, ends);
    w.SetArray(cls, collection, kImpactSamplesKey, 4, 4, samples);
}

// The material impact sounds the burst asks for (the sound system plays
// them from its medium impact bank): a car's hits ("vehicle") and any
// other ("default").
void AddMaterialSounds(Attrib::VaultWriter& w) {
    constexpr uint32_t cls = WorldConn::kMaterialSoundClass;
    static_assert(Attrib::StringToKey("vehicle") == 0xCA832D18u, "the collection a car's hits play");
    w.AddClass(cls, 0);
    DefineImpactBands(w, cls);
    for (const uint32_t collection : {Attrib::kDefaultCollectionKey, Attrib::StringToKey("vehicle")}) {
        w.AddCollection(cls, collection);
        SetImpactBands(w, cls, collection);
    }
}

// The damage sounds (the sound system plays them from its heavy impact
// bank), in the order they are looked for: a bumper's or the hood's dent or
// fall, and the same parts straining on a joint at its limit; then the
// sounds of a breaking light and of cracking or shattering glass (one for
// the windscreen and the rear window, one for the other panes).
using WorldConn::kDamageSoundSlots, WorldConn::kLargePaneSound, WorldConn::kLightSound, WorldConn::kSmallPaneSound;

void AddDamageSounds(Attrib::VaultWriter& w) {
    constexpr uint32_t cls = WorldConn::kDamageSoundClass;
    w.AddClass(cls, 8); // byte 4: played for a joint at its limit
    DefineImpactBands(w, cls);
    w.Define(cls, kDamageSoundSlots, kInt, 4, true);
    const int32_t slots[3] = {DamageRig::kFrontBumperSlot, DamageRig::kRearBumperSlot, DamageRig::kHoodSlot};
    const uint32_t dent = Attrib::StringToKey("sample_part_damage"),
                   strain = Attrib::StringToKey("sample_part_strain");
    for (const uint32_t collection : {dent, strain}) {
        w.AddCollection(cls, collection);
        SetImpactBands(w, cls, collection);
        w.SetArray(cls, collection, kDamageSoundSlots, 4, 3, slots);
        w.SetLayout(cls, collection, 4, uint8_t(collection == strain ? 1 : 0));
    }
    for (const uint32_t collection : {kLightSound, kSmallPaneSound, kLargePaneSound}) {
        w.AddCollection(cls, collection);
        SetImpactBands(w, cls, collection);
    }
}

} // namespace

void AddContactEffects(Attrib::VaultWriter& w) {
    AddMaterialSounds(w);
    AddDamageSounds(w);
    using namespace WorldConn;
    AddBurstGroup(w);
    w.AddClass(kEffectClass, 0);
    w.Define(kEffectClass, kEffectIntensityCurve, kFloat, 4, true);
    w.Define(kEffectClass, kEffectVolumeCurve, kFloat, 4, true);
    w.Define(kEffectClass, kEffectInheritVelocity, kFloat, 4);
    w.Define(kEffectClass, kEffectAudioRange, kFloat, 4);
    w.Define(kEffectClass, kEffectParticleRange, kFloat, 4);
    w.Define(kEffectClass, kEffectEmitterGroup, kRef, 12);
    w.Define(kEffectClass, kEffectImpactSounds, kInt, 4, true);
    // The burst: full at a speed change of 1 (the tables give the effects
    // their share of the range), the material's impact sound.
    const float full[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const int32_t sounds[1] = {3};
    w.AddCollection(kEffectClass, kImpact);
    w.SetArray(kEffectClass, kImpact, kEffectIntensityCurve, 4, 4, full);
    w.Set(kEffectClass, kImpact, kEffectAudioRange, 60.0f);
    w.Set(kEffectClass, kImpact, kEffectParticleRange, 150.0f);
    w.Set(kEffectClass, kImpact, kEffectInheritVelocity, 0.5f);
    w.Set(kEffectClass, kImpact, kEffectEmitterGroup, Attrib::RefSpec(kEffectEmitterGroup, kBurstGroup));
    w.SetArray(kEffectClass, kImpact, kEffectImpactSounds, 4, 1, sounds);
    // The scrape: particles only, as long as the car slides along.
    w.AddCollection(kEffectClass, kScrape);
    w.SetArray(kEffectClass, kScrape, kEffectIntensityCurve, 4, 4, full);
    w.Set(kEffectClass, kScrape, kEffectAudioRange, 60.0f);
    w.Set(kEffectClass, kScrape, kEffectParticleRange, 150.0f);
    w.Set(kEffectClass, kScrape, kEffectInheritVelocity, 1.0f);
    w.Set(kEffectClass, kScrape, kEffectEmitterGroup, Attrib::RefSpec(kEffectEmitterGroup, kScrapeGroup));

    // The test car's tables: hits from 1 m/s of speed change (full at 8),
    // a landing from 4 (full at 14), scrapes from 2 m/s (full at 12).
    const uint32_t p = Physics::kPVehicleClassKey;
    using namespace ContactEffects;
    for (uint32_t kind : {kObjectHit, kObjectSlide, kBodyHit, kBodySlide, kGroundHit, kUnderCarHit})
        w.Define(p, kind, kTable, sizeof(TableElement), true);
    const TableElement hit = Element(kImpact, 1.0f, 8.0f), landing = Element(kImpact, 4.0f, 14.0f),
                       scrape = Element(kScrape, 2.0f, 12.0f);
    w.SetArray(p, kTestCar, kObjectHit, sizeof hit, 1, &hit);
    w.SetArray(p, kTestCar, kBodyHit, sizeof hit, 1, &hit);
    w.SetArray(p, kTestCar, kObjectSlide, sizeof scrape, 1, &scrape);
    w.SetArray(p, kTestCar, kBodySlide, sizeof scrape, 1, &scrape);
    w.SetArray(p, kTestCar, kGroundHit, sizeof landing, 1, &landing);
    w.SetArray(p, kTestCar, kUnderCarHit, sizeof landing, 1, &landing);
    // The computer racers of the test car take the car's effects; the
    // player's car takes the player's.
    w.Define(p, BEHAVIOR_MECHANIC_EFFECTS.GetValue(), kWord, 4, true);
    const uint32_t effects = UCrc32("EffectsCar").GetValue();
    w.SetArray(p, kTestCar, BEHAVIOR_MECHANIC_EFFECTS.GetValue(), 4, 1, &effects);
    // Its damage model, which hands the car's collisions to its damage rig.
    w.Define(p, BEHAVIOR_MECHANIC_DAMAGE.GetValue(), kWord, 4, true);
    const uint32_t damage = UCrc32("DamageRacer").GetValue();
    w.SetArray(p, kTestCar, BEHAVIOR_MECHANIC_DAMAGE.GetValue(), 4, 1, &damage);
}

} // namespace SampleContactEffects
