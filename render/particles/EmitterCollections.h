#pragma once
// Effect groups and their emitters read from the attribute database: an
// emitter-group collection names up to six emitter collections and carries
// a visibility radius and, optionally, an intensity range per emitter; an
// emitter collection holds the emitter's 292-byte tuning layout and a few
// keyed values. Both are cached by collection key until Clear.
#include <cstdint>

namespace render {

struct EmitterData;
struct EmitterGroup;
struct EmitterGroupSpec;

constexpr uint32_t kEmitterGroupClass = 0xaba86e60u;
constexpr uint32_t kEmitterGroupLayoutSize = 88;
constexpr uint32_t kEmitterLayoutSize = 292;
constexpr int kMaxGroupReferences = 6;
constexpr uint32_t kIntensityRangesKey = 0x6d261bdeu;
// Keyed values of an emitter collection.
constexpr uint32_t kEmitterTrailKey = 0xa9d5e2bcu;
constexpr uint32_t kEmitterModelKey = 0x2190c29du;
constexpr uint32_t kEmitterCollisionKey = 0x63f20e2du;
constexpr uint32_t kEmitterPerDistanceKey = 0xa5c02b82u;
constexpr uint32_t kEmitterSparksKey = 0xfe40e637u;

namespace EmitterSystem {

// The group description of a key: null for key 0, "default", a missing
// collection, one without emitters, or one whose emitter references do not
// all resolve (or resolve to layouts that are not finite).
const EmitterGroupSpec* FindGroupSpec(uint32_t key);
// Whether a tuning layout may be used: every float field finite.
bool EmitterTuningUsable(const EmitterData& data);
// The emitter data of an emitter collection (class and key), or null.
const EmitterData* GetEmitterData(uint32_t classKey, uint32_t key);
// Creates a group from the group collection of the key (null when none).
EmitterGroup* CreateEmitterGroupByKey(uint32_t key, uint32_t flags);
// A one-shot group of the key's collection: its intensity set, stopped after
// its first burst, deleting itself when done, placed at the matrix with the
// velocity and enabled. Null when no group was made.
EmitterGroup* FireOneShotGroup(uint32_t key, uint32_t flags, const float matrix[16], float intensity,
                               const float velocity[3]);
// Forgets the cached descriptions (when the database they came from goes).
void ClearEmitterCollections();

} // namespace EmitterSystem
} // namespace render
