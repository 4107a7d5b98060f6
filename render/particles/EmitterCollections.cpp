/*
 * Builds emitter tuning and group descriptions from attribute collections on first request and
 * keeps them in two maps, so later requests get the same pointers. FindGroupSpec builds a group by
 * fetching each referenced emitter through GetEmitterData, and both creation functions start from
 * it. A refused key is not remembered and is read again next time. Descriptions point into the
 * emitter map, so the two maps are emptied together.
 */
#include "render/particles/EmitterCollections.h"

#include "attrib/Database.h"
#include "attrib/Types.h"
#include "render/particles/EmitterSystem.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace render {
namespace EmitterSystem {
namespace {

// Owns the arrays that spec points at, so the vectors must not grow once those pointers are taken.
struct CachedGroup {
    EmitterGroupSpec spec;
    std::vector<EmitterData*> references;
    std::vector<float> ranges; // pairs
};

std::map<uint64_t, std::unique_ptr<EmitterData>> gData;
std::map<uint32_t, std::unique_ptr<CachedGroup>> gGroups;

// When the attribute is missing, out keeps its value, which lets callers set a default first. The
// size of T must match the stored value, as it is not checked here.
template <typename T> bool ReadKeyed(const Attrib::Collection* c, uint32_t key, T& out) {
    const void* p = c->GetAttributePointer(key, 0);
    if (p == nullptr) return false;
    std::memcpy(&out, p, sizeof out);
    return true;
}

std::unique_ptr<EmitterData> ReadEmitter(const Attrib::Collection* c) {
    auto d = std::make_unique<EmitterData>();
    d->key = c->GetKey();
    const void* layout = c->GetLayout();
    const uint32_t size = c->GetClass() != nullptr ? c->GetClass()->GetLayoutSize() : 0;
    // Copies the shorter of the two sizes: a 200-byte layout fills the first 200 bytes and leaves
    // the rest as constructed, while a longer one is cut at 292.
    if (layout != nullptr)
        std::memcpy(d->layout, layout, size < kEmitterLayoutSize ? size : kEmitterLayoutSize);
    if (!EmitterTuningUsable(*d)) return nullptr;
    uint8_t flag = 0;
    if (ReadKeyed(c, kEmitterTrailKey, flag)) d->trail = flag != 0;
    struct {
        uint32_t hash;
        int32_t slot;
    } model{};
    if (ReadKeyed(c, kEmitterModelKey, model)) d->modelHash = model.hash, d->modelSlot = model.slot;
    flag = 0;
    if (ReadKeyed(c, kEmitterCollisionKey, flag)) d->collision = flag != 0;
    float perDistance = 0.0f;
    // A value that is not finite is ignored and the constructed one stays.
    if (ReadKeyed(c, kEmitterPerDistanceKey, perDistance) && std::isfinite(perDistance))
        d->minPerDistance = perDistance;
    // Find also reports which collection holds the node, and the array is taken from that one.
    // Each element must have at least the 8 bytes copied, and references beyond kMaxSparkRefs are
    // dropped.
    const Attrib::Collection* owner = nullptr;
    if (const Attrib::Node* node = c->Find(kEmitterSparksKey, &owner); node != nullptr && owner != nullptr)
        if (const Attrib::Array* refs = owner->ArrayBlock(node);
            refs != nullptr && refs->GetElementSize() >= 8)
            for (uint32_t i = 0; i < refs->GetLength() && d->sparkRefCount < EmitterData::kMaxSparkRefs; ++i)
                std::memcpy(d->sparkRefs[d->sparkRefCount++], refs->GetElement(i), 8);
    d->ComputeCurves();
    return d;
}

} // namespace

bool EmitterTuningUsable(const EmitterData& d) {
    // Every float field of the tuning must be a number: a NaN rate or
    // lifetime would spread through the particles.
    static constexpr int kIntegerOffsets[] = {132, 136, 140, 148, 156, 188, 192, 220,
                                              240, 256, 268, 272, 276, 280, 288};
    // Walks the layout as 73 four-byte words and skips the 15 listed as integers. An integer such
    // as 0xFFFFFFFF would read as NaN and get a good layout refused.
    for (int offset = 0; offset < int(kEmitterLayoutSize); offset += 4) {
        bool integer = false;
        for (int i : kIntegerOffsets)
            integer = integer || i == offset;
        if (!integer && !std::isfinite(d.F(offset))) return false;
    }
    return true;
}

const EmitterData* GetEmitterData(uint32_t classKey, uint32_t key) {
    // The class fills the upper half, so equal keys in different classes stay apart: class 2 with
    // key 5 gives 0x0000000200000005.
    const uint64_t id = uint64_t(classKey) << 32 | key;
    auto found = gData.find(id);
    if (found != gData.end()) return found->second.get();
    const Attrib::Collection* c = Attrib::FindCollection(classKey, key);
    if (c == nullptr) return nullptr;
    std::unique_ptr<EmitterData> d = ReadEmitter(c);
    if (d == nullptr) return nullptr;
    return (gData[id] = std::move(d)).get();
}

const EmitterGroupSpec* FindGroupSpec(uint32_t key) {
    if (key == 0 || key == kDefaultCollectionKey) return nullptr;
    auto found = gGroups.find(key);
    if (found != gGroups.end()) return &found->second->spec;
    const Attrib::Collection* c = Attrib::FindCollection(kEmitterGroupClass, key);
    if (c == nullptr || c->GetLayout() == nullptr || c->GetClass() == nullptr ||
        c->GetClass()->GetLayoutSize() < kEmitterGroupLayoutSize)
        return nullptr;
    const auto* layout = static_cast<const uint8_t*>(c->GetLayout());
    // References start at byte 8. The sixth ends at byte 80, short of the radius at 84, which is
    // why a larger count is refused before the loop.
    Attrib::Array header;
    std::memcpy(&header, layout, sizeof header);
    // The references live in the fixed layout: room for six of 12 bytes.
    if (header.mCount == 0 || header.mCount > kMaxGroupReferences || header.mElementSize != 12)
        return nullptr;
    auto group = std::make_unique<CachedGroup>();
    for (uint32_t i = 0; i < header.mCount; ++i) {
        // Only the class and key are read from each 12-byte reference.
        uint32_t ref[2];
        std::memcpy(ref, layout + 8 + 12 * i, sizeof ref);
        const EmitterData* d = GetEmitterData(ref[0], ref[1]);
        // One unusable emitter refuses the whole group; emitters read before it stay cached.
        if (d == nullptr) return nullptr;
        group->references.push_back(const_cast<EmitterData*>(d));
    }
    const Attrib::Collection* owner = nullptr;
    // Ranges count only when there is exactly one per emitter; otherwise the group has none and
    // rangeCount is 0.
    if (const Attrib::Node* node = c->Find(kIntensityRangesKey, &owner); node != nullptr && owner != nullptr)
        if (const Attrib::Array* ranges = owner->ArrayBlock(node);
            ranges != nullptr && ranges->mElementSize == 8 && ranges->mCount == header.mCount)
            for (uint32_t i = 0; i < ranges->mCount; ++i) {
                float r[2];
                std::memcpy(r, ranges->GetElement(i), sizeof r);
                // If either end is not finite the whole pair becomes 0 to 1, which keeps the later
                // pairs in step with their emitters.
                if (!std::isfinite(r[0]) || !std::isfinite(r[1])) r[0] = 0.0f, r[1] = 1.0f;
                group->ranges.insert(group->ranges.end(), {r[0], r[1]});
            }
    float radius;
    std::memcpy(&radius, layout + 84, sizeof radius);
    EmitterGroupSpec& spec = group->spec;
    spec.key = key;
    spec.referenceCount = int(group->references.size());
    // Taken only now that both vectors are complete, since an insertion could move their storage.
    spec.references = group->references.data();
    // The floats lie flat, two to a range: three emitters give six floats and a count of 3.
    spec.rangeCount = int(group->ranges.size() / 2);
    spec.ranges = reinterpret_cast<const float(*)[2]>(group->ranges.data());
    spec.radius = std::isfinite(radius) ? radius : 0.0f;
    // Only the owning pointer moves into the map; the group stays at its address, so the pointers
    // inside spec remain good.
    return &(gGroups[key] = std::move(group))->spec;
}

EmitterGroup* CreateEmitterGroupByKey(uint32_t key, uint32_t flags) {
    const EmitterGroupSpec* spec = FindGroupSpec(key);
    return spec != nullptr ? CreateEmitterGroup(spec, flags) : nullptr;
}

// Everything is set before Enable, so the group is enabled with its intensity, matrix and velocity
// in place. A null velocity means standing still.
EmitterGroup* FireOneShotGroup(uint32_t key, uint32_t flags, const float matrix[16], float intensity,
                               const float velocity[3]) {
    EmitterGroup* group = CreateEmitterGroupByKey(key, flags);
    if (group == nullptr) return nullptr;
    group->intensity = intensity;
    group->StopEmitting(false);
    group->flags |= kGroupOneShot;
    group->SetLocalWorldInitial(matrix);
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    group->SetVelocity(velocity != nullptr ? velocity : kStill);
    group->Enable();
    return group;
}

// Every description and emitter pointer handed out earlier is invalid after this. Groups go first
// because they point into the emitter data.
void ClearEmitterCollections() {
    gGroups.clear();
    gData.clear();
}

} // namespace EmitterSystem
} // namespace render
