#pragma once
// What the damage rig tests build rigs from: the builder and the small car
// (shared with the image writer), and the attribute collections the rigs read
// (the shared damage tuning and the zone tuning).
#include "attrib/tests/support/VaultWriter.h"
#include "physics/damage/writers/RigBuilder.h"

#include <memory>
#include <vector>

namespace DamageTest {

using namespace DamageRig;

// ---- the attribute collections --------------------------------------------------------------

struct ZoneTuning {
    // Every tuning index alike: the curve rises linearly from 0 at 0 mph to
    // curveTop at curveSpan mph (flat beyond); the stage values r0, r1, r2
    // (read through the curve) and the light, crack and shatter thresholds
    // of the zone fraction.
    float curveSpan = 200.0f, curveTop = 1.0f;
    // Tuning indices whose curve is flat at 0 (they take no impact).
    std::vector<int> silent;
    float stages[3] = {10.0f, 40.0f, 100.0f};
    float lightThreshold = 0.05f, crackThreshold = 0.1f, shatterThreshold = 0.3f;
    bool present = true;
    // The reduced rig's front, rear and side terms.
    float reducedTerms[3] = {3.0f, 2.0f, 1.0f};
};
struct DamageTuningSpec {
    uint8_t rollCrushes = 1;
    float rollHardness = 2.0f;
    float lightMass = 10.0f, heavyMass = 100.0f;
    // Contacts at or below this speed leave the reduced rig's level alone.
    float impactThreshold = 0.0f;
    // "damagespecs": seconds a full shock lasts, speed change of a full shock.
    float shockDuration = 0.5f, shockSpeedChange = 10.0f;
    // The handling factors' three floats at damage levels 1 and 2.
    float factors[2][3] = {{0.0f, 0.9f, 0.8f}, {0.0f, 0.7f, 0.6f}};
};

// A vault with the zone tuning ("front_engine") and the shared damage tuning
// ("default"), loaded for its lifetime.
class DamageVault {
public:
    explicit DamageVault(const ZoneTuning& zones = {}, const DamageTuningSpec& damage = {});
    ~DamageVault();
    DamageVault(const DamageVault&) = delete;
    DamageVault& operator=(const DamageVault&) = delete;

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
};

} // namespace DamageTest
