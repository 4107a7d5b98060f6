#pragma once
// The body-shaping zones of a ride: 41 zones of 11 slider values each, their
// record operations, the zones linked to others, the two-sided zones whose
// slider splits into two morph targets, the wind-tunnel response curve and
// the 32 tuning values a ride and a blueprint keep by slider.
#include "car/RideInfo.h"

#include <cstdint>

struct FEBlueprint;

namespace Morphsmith {

constexpr int kZones = RideInfo::kNumMorphZones;
constexpr int kValues = 11;
constexpr int kNoZone = 41;
// The tuning value computed from the zones rather than stored.
constexpr uint32_t kAeroCollectionKey = 0xBBADA6D1;
constexpr uint32_t kPhysicsRefsKey = 0x6B868DDF;
constexpr uint32_t kAeroResponseKey = 0xE77E81C7;

// --- one zone ---
void Clear(MorphZone& zone);
void Copy(MorphZone& zone, const MorphZone& source);
// Stores x; the changed byte is set when it differs from the stored value.
void SetValue(MorphZone& zone, int i, float x);

// --- the 41 zones with their leading byte ---
void Reset(uint8_t& leading, MorphZone* zones);
// Every value of the ride's zones (changed bytes set where different);
// nothing for a null ride.
void CopyFrom(MorphZone* zones, const RideInfo* ride);
void SetFromArray(MorphZone* zones, const float values[kZones * kValues]);
void GetAsArray(const MorphZone* zones, float out[kZones * kValues]);
// Every zone linked to the source in that column (0 or 1) takes a copy of
// the source's record. Nothing for a source above 40 or a column above 1.
void CopyToLinked(MorphZone* zones, int source, int column);
// The zone that feeds a zone's column, kNoZone for none.
int LinkedZone(int zone, int column);

// --- two-sided zones and their weights ---
// Rebuilds which zones are two-sided: wheels (4, 5), spoiler (13) and roof
// scoop (14) whose slot's part is a morph-target part. Clears the hood's
// split switch.
void RebuildTwoSided(const RideInfo& ride);
bool IsTwoSided(int zone);
void SetHoodSplitSwitch(bool on);
// 0.5 where a two-sided zone splits at value index `kind` (4, 5, 13 at 5;
// 14 at 3), and for the hood (12) at index 0 while its switch is on; else 0.
float GetZoneSplitOffset(int zone, int kind);
// The index tables of the zones whose slider splits (11 entries each) and
// the index they split at.
const int* SplitIndexTable(int zone);
int SplitIndex(int zone);
// weights[i] = values[table[i]]; then the value at the split is turned into
// the two halves' weights: P beyond 0.5, Q below it.
void ComputeZoneWeights(float out[kValues], const float values[kValues], int zone, const int table[kValues],
                        int split);
// The number of highlight models of a zone (non-zero hashes of its row),
// one less for a two-sided zone. `hashes` holds 12 per zone.
int CountZoneTargets(int zone, const uint32_t* hashes);

// Whether the garage shows the highlight of the zone being edited. Setting
// it waits until the render thread has no frame in progress, so that no
// frame draws half of it.
void SetMorphHighlight(uint8_t on);
uint8_t MorphHighlight();

// The wind-tunnel response of slider value x of a zone's target i: 0 at
// x = 0, 1 at x = 1.
float MorphResponse(float x, int zone, int i);

// --- tuning values by slider ---
// The slider's index in the tuning-slider list, 0 when it is not listed.
int FindTuningSlider(uint32_t classKey, uint32_t collectionKey);
// The same, -1 when it is not listed.
int FindListedTuningSlider(uint32_t classKey, uint32_t collectionKey);
// A slider not in the list stores nothing (its index 0 would be the first
// slider's); the aerodynamic value is computed, not stored.
void SetTuningValue(RideInfo& ride, uint32_t classKey, uint32_t collectionKey, float value);
// The aerodynamic value is computed from the ride's zones and stored in its
// entry; other references read their entry (zeroes past 31).
RideTuning GetTuningValue(RideInfo& ride, uint32_t classKey, uint32_t collectionKey,
                          const uint32_t* highlightHashes);
float AerodynamicValue(const RideInfo& ride, const uint32_t* highlightHashes);
void SetBlueprintTuningValue(FEBlueprint& blueprint, uint32_t classKey, uint32_t collectionKey, float value);
float GetBlueprintTuningValue(const FEBlueprint& blueprint, uint32_t classKey, uint32_t collectionKey);

} // namespace Morphsmith
