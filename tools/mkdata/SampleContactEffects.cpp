#include "tools/mkdata/SampleContactEffects.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "core/Hash.h"
#include "physics/damage/ContactEffects.h"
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
constexpr uint32_t kParticleGroup = Attrib::StringToKey("sample_stack");

ContactEffects::TableElement Element(uint32_t effect, float minimum, float maximum) {
    return ContactEffects::TableElement{
        0, ContactEffects::kDefaultSurface, 0, Attrib::RefSpec(kEffectClass, effect), minimum, maximum};
}

} // namespace

void AddContactEffects(Attrib::VaultWriter& w) {
    using namespace WorldConn;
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
    w.Set(kEffectClass, kImpact, kEffectEmitterGroup, Attrib::RefSpec(kEffectEmitterGroup, kParticleGroup));
    w.SetArray(kEffectClass, kImpact, kEffectImpactSounds, 4, 1, sounds);
    // The scrape: particles only, as long as the car slides along.
    w.AddCollection(kEffectClass, kScrape);
    w.SetArray(kEffectClass, kScrape, kEffectIntensityCurve, 4, 4, full);
    w.Set(kEffectClass, kScrape, kEffectAudioRange, 60.0f);
    w.Set(kEffectClass, kScrape, kEffectParticleRange, 150.0f);
    w.Set(kEffectClass, kScrape, kEffectInheritVelocity, 1.0f);
    w.Set(kEffectClass, kScrape, kEffectEmitterGroup, Attrib::RefSpec(kEffectEmitterGroup, kParticleGroup));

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
}

} // namespace SampleContactEffects
