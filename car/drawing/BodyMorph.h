#pragma once
// Body morphing of part models: the 41 zones whose part models carry morph
// targets, the posing of a car's targets after the loader has them in, the
// application of changed slider values (with the rear bumper's target that
// follows the exhaust), and the models whose normals are smoothed together.
// The zone solids and the slider table are global and describe the car
// posed last: the garage edits one car at a time. Game thread only.
#include <cstdint>

class RideInfo;
struct MorphZone;
struct eSolid;

namespace BodyMorph {

constexpr int kZones = 41;
constexpr int kValuesPerZone = 11;
constexpr int kModelsPerZone = 12;
constexpr int kZoneHashes = kZones * kModelsPerZone;
constexpr int kSliderBytes = kZones * kValuesPerZone;
// Zones read by name.
constexpr int kZoneBumperRear = 1;
constexpr int kZoneWheelFront = 4;
constexpr int kZoneWheelRear = 5;
constexpr int kZoneHood = 12;
constexpr int kZoneSpoiler = 13;
constexpr int kZoneRoofScoop = 14;
constexpr int kZoneExhaust = 16;
// A weight change below this does not touch the model.
constexpr float kChangeThreshold = 0.01f;
// The exhaust part's exhaust-type value (a signed byte).
uint32_t ExhaustTypeKey();

// The part slot of a zone; -1 outside 0..40.
int ZoneSlot(int zone);

// The 12 model hashes of every zone at a LOD (k = 0 the base model, 1 to 11
// the targets), zone by zone; 0 for an empty slot.
void GatherMorphHashes(const RideInfo& ride, int lod, uint32_t out[kZoneHashes]);

// Binds the zones' base solids of one LOD from the hashes and applies the
// values: the slider table is rebuilt from the targets each solid has, and
// the rear bumper's highest target is left to the exhaust.
void PoseMorphTargets(MorphZone* zones, const uint32_t hashes[kZoneHashes], RideInfo& ride);
// Applies the zone values to the bound solids: a weight moves only when it
// changes by 0.01 or more; the hood never morphs.
void ApplyBodyMorph(MorphZone* zones, RideInfo& ride);
// ApplyBodyMorph, only while the morph-changed flag is set in the front end.
void ApplyBodyMorphInFrontEnd(MorphZone* zones, RideInfo& ride);
// Hands the value to the zone value store and applies.
void SetZoneValueAndApply(MorphZone* zones, RideInfo& ride, float value);
// The base models (LOD given) of every part the car type has for the
// smoothed slots that the ride accepts; the count may pass max (only max
// written).
int GatherSmoothingModels(const RideInfo& ride, uint32_t* hashes, int max, int lod);

// The slider table: byte 11z + k set when zone z's solid has target k.
const uint8_t* SliderTable();
eSolid* ZoneSolid(int zone);
bool IsZoneActive(int zone);
const uint32_t* MorphHashTable();
// The global flag that slider values changed (the garage sets it).
void SetMorphChanged(bool changed);
bool IsMorphChanged();
// Forgets every bound solid (a pack went, tests).
void Reset();

} // namespace BodyMorph
