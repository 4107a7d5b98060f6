/*
 * Poses the morph targets of one car's part models from its zone values. GatherMorphHashes yields
 * the model hashes, PoseMorphTargets uses them to bind a solid per zone and note which targets
 * exist, and ApplyBodyMorph writes the weights; later value changes need only ApplyBodyMorph. The
 * last two share gState, which describes the car posed last, so another car has to be posed before
 * its values are applied. The solids are borrowed from the renderer and looked up again on each
 * apply.
 */
#include "car/drawing/BodyMorph.h"

#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "car/drawing/MorphZoneStore.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "render/resources/Solids.h"

#include <cmath>
#include <cstring>

namespace BodyMorph {

namespace {

// The index is the zone number, so the order is tied to the zone constants. DOOR_LEFT and
// DOOR_RIGHT appear twice: zones 6 and 23 share a slot and thus a part, as do 7 and 24.
constexpr const char* kZoneSlotNames[kZones] = {
    "BUMPER_FRONT",
    "BUMPER_REAR",
    "SKIRT_LEFT",
    "SKIRT_RIGHT",
    "WHEEL_FRONT",
    "WHEEL_REAR",
    "DOOR_LEFT",
    "DOOR_RIGHT",
    "DOOR_REAR_LEFT",
    "DOOR_REAR_RIGHT",
    "FENDER_FRONT_LEFT",
    "FENDER_FRONT_RIGHT",
    "HOOD",
    "SPOILER",
    "ROOFSCOOP",
    "ROOF",
    "EXHAUST",
    "WINDOW_FRONT",
    "WINDOW_REAR",
    "WINDOW_FRONT_LEFT",
    "WINDOW_FRONT_RIGHT",
    "WINDOW_REAR_LEFT",
    "WINDOW_REAR_RIGHT",
    "DOOR_LEFT",
    "DOOR_RIGHT",
    "INTERIOR",
    "BODY_DOORLINE",
    "DAMAGE0_FRONT",
    "DAMAGE0_REAR",
    "WINDTUNNEL_TYPE1",
    "WINDTUNNEL_TYPE2",
    "WINDTUNNEL_TYPE3",
    "WINDTUNNEL_TYPE4",
    "WINDTUNNEL_TYPE5",
    "WINDTUNNEL_TYPE6",
    "WINDTUNNEL_TYPE7",
    "WINDTUNNEL_TYPE8",
    "WINDTUNNEL_TYPE9",
    "WINDTUNNEL_TYPE10",
    "BUMPER_REAR_EXTRA",
    "BUMPER_FRONT_EXTRA",
};

// The slots whose models are smoothed together after posing.
constexpr const char* kSmoothedSlotNames[] = {
    "BADGING_BUMPER_SET_FRONT",
    "BADGING_BUMPER_SET_REAR",
    "BASE",
    "BODY",
    "BRAKELIGHT_LEFT",
    "BRAKELIGHT_RIGHT",
    "BUMPER_FRONT",
    "BUMPER_FRONT_EXTRA",
    "BUMPER_REAR",
    "BUMPER_REAR_EXTRA",
    "DOOR_LEFT",
    "DOOR_RIGHT",
    "FENDER_FRONT_LEFT",
    "FENDER_FRONT_RIGHT",
    "HEADLIGHT_LEFT",
    "HEADLIGHT_RIGHT",
    "ROOF",
    "ROOFSCOOP",
    "SIDE_MIRROR_LEFT",
    "SIDE_MIRROR_RIGHT",
    "SKIRT_LEFT",
    "SKIRT_RIGHT",
    "SPOILER",
    "TRUNK",
};

struct State {
    eSolid* solids[kZones] = {};
    uint8_t active[kZones] = {};
    uint8_t sliders[kSliderBytes] = {};
    uint32_t hashes[kZoneHashes] = {};
    bool changed = false;
} gState;

const CarPart* PresentPart(const RideInfo& ride, int slot) {
    const CarPart* p = slot >= 0 ? ride.GetPart(slot) : nullptr;
    return p != nullptr && p->IsPresent() ? p : nullptr;
}

// Target k of a solid's morph block: slot k + 1 (slot 0 holds the base).
render::MorphTarget* Target(eSolid* solid, int k) {
    render::MorphTarget* slots = render::MorphTargets(solid);
    return slots != nullptr ? &slots[k + 1] : nullptr;
}

bool HasTarget(eSolid* solid, int k) {
    const render::MorphTarget* t = Target(solid, k);
    return t != nullptr && t->solid != nullptr;
}

} // namespace

uint32_t ExhaustTypeKey() {
    return StringHash("EXHAUST_TYPE");
}

int ZoneSlot(int zone) {
    if (zone < 0 || zone >= kZones) return -1;
    static int slots[kZones] = {};
    static bool filled = false;
    // The names are looked up once, on the first call with a valid zone. The flag is a plain bool,
    // so that call must not race with one on another thread.
    if (!filled) {
        for (int z = 0; z < kZones; ++z)
            slots[z] = GetCarSlotIDFromName(kZoneSlotNames[z]);
        filled = true;
    }
    return slots[zone];
}

void GatherMorphHashes(const RideInfo& ride, int lod, uint32_t out[kZoneHashes]) {
    for (int z = 0; z < kZones; ++z) {
        const CarPart* part = PresentPart(ride, ZoneSlot(z));
        // An absent part writes zeros over old entries, and PoseMorphTargets binds nothing for a
        // zone whose base hash is 0. Zone 1, model 3 lands at 15.
        for (int k = 0; k < kModelsPerZone; ++k)
            out[z * kModelsPerZone + k] = part != nullptr ? part->GetModelNameHash(0, lod, k) : 0;
    }
}

// Rebinds every zone from scratch, so no solid of the previous car stays. hashes must not be
// MorphHashTable() itself, as memcpy needs separate ranges. With null zones the solids are still
// bound but no weight is written.
void PoseMorphTargets(MorphZone* zones, const uint32_t hashes[kZoneHashes], RideInfo& ride) {
    std::memcpy(gState.hashes, hashes, sizeof gState.hashes);
    std::memset(gState.sliders, 0, sizeof gState.sliders);
    for (int z = 0; z < kZones; ++z) {
        gState.solids[z] = nullptr;
        const uint32_t base = hashes[z * kModelsPerZone];
        eSolid* solid = base != 0 ? render::eFindSolid(base, nullptr) : nullptr;
        if (solid == nullptr || render::MorphTargets(solid) == nullptr) continue;
        render::eResolveMorphTargets(solid);
        solid->flags |= eSolid::kMorphTargetsResolved;
        gState.solids[z] = solid;
        for (int k = 0; k < 10; ++k)
            if (HasTarget(solid, k)) gState.sliders[z * kValuesPerZone + k] = 1;
    }
    // The rear bumper's highest target follows the exhaust, not a slider.
    uint8_t* bumper = &gState.sliders[kZoneBumperRear * kValuesPerZone];
    int k = 10;
    while (k >= 1 && bumper[k] == 0)
        --k;
    // Clearing this byte is what points ApplyBodyMorph at the exhaust's target: with targets 0 to
    // 3 the scan stops at 3, which leaves 2 as the highest slider, and ApplyBodyMorph then writes
    // value 2 + 1 = 3.
    bumper[k < 1 ? 0 : k] = 0;
    ApplyBodyMorph(zones, ride);
}

void ApplyBodyMorph(MorphZone* zones, RideInfo& ride) {
    if (zones == nullptr) return;
    MorphZoneStore::Prepare(zones, ride);
    const CarPart* exhaust = PresentPart(ride, kCarSlotExhaust);
    // Only the low byte counts and it is signed: 1 to 127 let the exhaust drive the bumper, while
    // 200 reads as -56 and does not.
    if (exhaust != nullptr && int8_t(exhaust->GetAttributeInt(ExhaustTypeKey(), 0) & 0xFF) > 0) {
        const uint8_t* bumper = &gState.sliders[kZoneBumperRear * kValuesPerZone];
        int k = 10;
        while (k >= 1 && bumper[k] == 0)
            --k;
        if (k < 1) k = 0;
        MorphZone& rear = zones[kZoneBumperRear];
        // This has to precede the zone loop, which turns the rear bumper's values into weights in
        // the same pass.
        const float value = zones[kZoneExhaust].mValues[0];
        if (k + 1 < kValuesPerZone && rear.mValues[k + 1] != value) {
            rear.mValues[k + 1] = value;
            rear.mChanged = 1;
        }
    }
    for (int z = 0; z < kZones; ++z) {
        const CarPart* part = PresentPart(ride, ZoneSlot(z));
        gState.active[z] = z != kZoneHood && MorphZoneStore::PassesMorphCheck(part) ? 1 : 0;
        // A zone's solid counts only while it is still the one loaded under
        // the zone's base model: the car posed last may have been freed.
        eSolid* solid = gState.solids[z];
        const uint32_t base = gState.hashes[z * kModelsPerZone];
        if (solid != nullptr && (base == 0 || render::eFindSolid(base, nullptr) != solid)) {
            gState.solids[z] = nullptr;
            solid = nullptr;
        }
        if (gState.active[z] != 0 && solid != nullptr) {
            float weights[kValuesPerZone];
            // SpecialCase has to fill weights 0 to 9 for these zones, since the loop below reads
            // them all.
            if (z == kZoneWheelFront || z == kZoneWheelRear || z == kZoneSpoiler || z == kZoneRoofScoop)
                MorphZoneStore::SpecialCase(z, zones[z], weights);
            else
                for (int k = 0; k < 10; ++k)
                    weights[k] = zones[z].mValues[k];
            bool changed = false;
            for (int k = 0; k < 10; ++k) {
                render::MorphTarget* t = Target(solid, k);
                const float w = std::isfinite(weights[k]) ? weights[k] : 0.0f;
                // The comparison is with the weight last written, so small steps add up: from
                // 0.500, values of 0.504 and 0.508 are skipped and 0.512 goes through.
                if (t == nullptr || !(std::fabs(t->weight - w) >= kChangeThreshold)) continue;
                t->weight = w;
                changed = true;
            }
            if (changed) render::eApplyMorph(solid);
        }
        MorphZoneStore::Finish(z, zones, ride, ride.mKitType == 3);
    }
}

// The flag is not cleared here, so calls in the front end keep applying until
// SetMorphChanged(false).
void ApplyBodyMorphInFrontEnd(MorphZone* zones, RideInfo& ride) {
    if (gState.changed && GetGameFlowState() == kGameFlowState_InFrontEnd) ApplyBodyMorph(zones, ride);
}

void SetZoneValueAndApply(MorphZone* zones, RideInfo& ride, float value) {
    MorphZoneStore::SetValue(zones, value);
    ApplyBodyMorph(zones, ride);
}

// Returns the number found, not written, so a caller can detect a short buffer: 5 models with max
// 2 return 5 and fill 2. A null array only counts. Repeated hashes are kept.
int GatherSmoothingModels(const RideInfo& ride, uint32_t* hashes, int max, int lod) {
    int count = 0;
    for (const char* name : kSmoothedSlotNames) {
        const int slot = GetCarSlotIDFromName(name);
        const CarPart* part = nullptr;
        // The walk is bounded: a database that named a part twice in a
        // chain could not hold it longer.
        for (int guard = 0; guard < 4096; ++guard) {
            // The previous part is the cursor, starting at null, so it has to advance even past
            // parts that are skipped below.
            part = CarPartDatabase::NewGetCarPart("GatherModelHashes", ride.mCarType, slot, 0, part, -1);
            if (part == nullptr) break;
            if (!ride.IsDamagePartCurrent(slot, part)) continue;
            const uint32_t hash = part->GetModelNameHash(0, lod, 0);
            if (hash == 0) continue;
            if (count < max && hashes != nullptr) hashes[count] = hash;
            ++count;
        }
    }
    return count;
}

const uint8_t* SliderTable() {
    return gState.sliders;
}

eSolid* ZoneSolid(int zone) {
    return zone >= 0 && zone < kZones ? gState.solids[zone] : nullptr;
}

bool IsZoneActive(int zone) {
    return zone >= 0 && zone < kZones && gState.active[zone] != 0;
}

const uint32_t* MorphHashTable() {
    return gState.hashes;
}

void SetMorphChanged(bool changed) {
    gState.changed = changed;
}

bool IsMorphChanged() {
    return gState.changed;
}

// Drops the bindings, tables and changed flag only: the solids keep their weights, and ZoneSlot
// keeps its cached slots.
void Reset() {
    gState = State{};
}

} // namespace BodyMorph
