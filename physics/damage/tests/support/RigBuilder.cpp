/*
 * Builds in memory the attribute collections the damage rigs read and keeps them loaded for as
 * long as a DamageVault lives. The constructor turns the two tuning specs into writer calls, class
 * by class: a class is added, its fields are defined, and then its collections and values are set.
 * The finished bytes are loaded in one last step, and the destructor unloads them.
 */
#include "physics/damage/tests/support/RigBuilder.h"

#include "attrib/Key.h"
#include "physics/damage/MeshAnchors.h"
#include "physics/damage/RigMath.h"
#include "vehicle/performance/Curve.h"

#include <cmath>
#include <cstring>

namespace DamageTest {

// ---- the attribute collections --------------------------------------------------------------

namespace {

constexpr uint32_t kFloat = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kByte = Attrib::StringToKey("QZ::Reflection::UInt8");
constexpr uint32_t kStageRecord = Attrib::StringToKey("DamageZoneStages");
// The zone curves' points, which the stored curves name (they live for the
// process, as a collection's arrays live with it).
float gCurveX[2] = {0.0f, 1.0f};
float gCurveY[2] = {0.0f, 1.0f};
float gCurveY2[2] = {0.0f, 0.0f};

} // namespace

DamageVault::DamageVault(const ZoneTuning& zones, const DamageTuningSpec& damage) {
    Attrib::Test::VaultWriter w("damage");
    const uint32_t zoneClass = 0xA8179450u, damageClass = 0x6121627Bu;
    w.AddClass(damageClass, 0);
    w.Define(damageClass, 0x68BB3200u, kByte, 1);
    w.Define(damageClass, 0xAE191938u, kFloat, 4);
    w.Define(damageClass, 0x2F0A6E4Fu, kFloat, 4);
    w.Define(damageClass, 0x9EDA11FBu, kFloat, 4);
    w.Define(damageClass, 0xAB58BFB4u, kFloat, 4);
    const uint32_t defaults = Attrib::StringToKey("default");
    w.AddCollection(damageClass, defaults);
    w.Set(damageClass, defaults, 0x68BB3200u, damage.rollCrushes);
    w.Set(damageClass, defaults, 0xAE191938u, damage.rollHardness);
    w.Set(damageClass, defaults, 0x2F0A6E4Fu, damage.lightMass);
    w.Set(damageClass, defaults, 0x9EDA11FBu, damage.heavyMass);
    w.Set(damageClass, defaults, 0xAB58BFB4u, damage.impactThreshold);
    // The vehicles' damage specs and the handling factors of damage levels 1
    // and 2 (floats at bytes 0, 4 and 8).
    const uint32_t specsClass = Attrib::StringToKey("damagespecs");
    w.AddClass(specsClass, 0);
    w.Define(specsClass, Attrib::StringToKey("shock_duration"), kFloat, 4);
    w.Define(specsClass, Attrib::StringToKey("shock_speed_change"), kFloat, 4);
    w.AddCollection(specsClass, defaults);
    w.Set(specsClass, defaults, Attrib::StringToKey("shock_duration"), damage.shockDuration);
    w.Set(specsClass, defaults, Attrib::StringToKey("shock_speed_change"), damage.shockSpeedChange);
    const uint32_t factorClass = 0x0DF2B3FEu;
    w.AddClass(factorClass, 12);
    const uint32_t levels[2] = {0xA864021Fu, 0x6B176FBFu};
    // Both collections of this class use a plain 12-byte layout, so the three factors are placed
    // by offset: f = 2 goes to byte 8.
    for (int l = 0; l < 2; ++l) {
        w.AddCollection(factorClass, levels[l]);
        for (uint32_t f = 0; f < 3; ++f)
            w.SetLayout(factorClass, levels[l], 4 * f, damage.factors[l][f]);
    }
    w.AddClass(zoneClass, 0);
    w.Define(zoneClass, 0xC56E139Du, kStageRecord, 32, true);
    w.Define(zoneClass, 0x8CD503AFu, CurveTypeKey(), sizeof(Curve), true);
    // Without the zone tuning the class and its fields are still defined, but it gets neither the
    // engine nor the default collection.
    if (zones.present) {
        const uint32_t engine = Attrib::StringToKey("front_engine");
        w.AddCollection(zoneClass, engine);
        float stages[14][8] = {};
        // All fourteen records are alike. A 32-byte record is eight floats, of which floats 3 and
        // 4 stay zero here.
        for (auto& s : stages) {
            s[0] = zones.stages[0];
            s[1] = zones.stages[1];
            s[2] = zones.stages[2];
            s[5] = zones.lightThreshold;
            s[6] = zones.crackThreshold;
            s[7] = zones.shatterThreshold;
        }
        w.SetArray(zoneClass, engine, 0xC56E139Du, 32, 14, stages);
        // The reduced rig's "default" zones: the front, rear and side terms
        // at byte 12 of records 3, 7 and 9.
        w.AddCollection(zoneClass, defaults);
        float reduced[14][8] = {};
        reduced[3][3] = zones.reducedTerms[0];
        reduced[7][3] = zones.reducedTerms[1];
        reduced[9][3] = zones.reducedTerms[2];
        w.SetArray(zoneClass, defaults, 0xC56E139Du, 32, 14, reduced);
        // The curves share one set of points, 0 and 1, and their limits carry the tuning. A silent
        // index keeps the points but gets yMax 0, equal to yMin, so its output range has no
        // height.
        Curve curves[14];
        for (int i = 0; i < 14; ++i) {
            Curve& c = curves[i];
            bool silent = false;
            for (int k : zones.silent)
                silent = silent || k == i;
            c.xMin = 0.0f;
            c.xMax = zones.curveSpan;
            c.yMin = 0.0f;
            c.yMax = silent ? 0.0f : zones.curveTop;
            c.X = gCurveX;
            c.Y = gCurveY;
            c.Y2 = gCurveY2;
            c.xCount = c.yCount = c.y2Count = 2;
        }
        w.SetArray(zoneClass, engine, 0x8CD503AFu, sizeof(Curve), 14, curves);
    }
    mLoaded = std::make_unique<Attrib::Test::LoadedVault>("damage", w.Build());
}

DamageVault::~DamageVault() {
    // Released by hand because members are destroyed only after the destructor's body, which would
    // put the release after the garbage collection.
    mLoaded.reset();
    Attrib::Database::Get().CollectGarbage();
}

} // namespace DamageTest
