/*
 * Turns bounds packs held in loaded chunks into collections found by model key, and feeds their
 * records to collision scenes, car tagging and joints. The load callback checks a whole pack, then
 * fixes up its pointers in place and lists it. The records are not copied: they stay in the
 * chunk's memory and leave the list when it is unloaded. FindChild and the point cloud passes
 * depend on the fix-up having run. The pack list is shared by loading, unloading and Lookup, while
 * TagCarBounds rewrites flags in the loaded records, which later AddToScene and CreateHitch calls
 * read.
 */
#include "vehicle/geometry/CollisionGeometry.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "physics/dynamics/Joint.h"
#include "physics/dynamics/RigidBody.h"
#include "world/collision/WCollisionAssets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace CollisionGeometry {

namespace {

constexpr float kMillimetres = 1.0f / 1000.0f;
constexpr float kOrientationStep = 1.0f / 32767.0f;
// Sizes the fixed arrays of CarTagger. Records met after this many are ignored and keep the flags
// they were loaded with.
constexpr unsigned kMaxTaggedRecords = 50;

// A loaded pack: its chunk and its collections sorted by model key.
struct Pack {
    // Identifies the pack when its chunk is unloaded. The collection pointers below lead into this
    // chunk's memory, so they are valid only as long as it is.
    const ChunkHeader* chunk;
    std::vector<std::pair<uint32_t, Collection*>> entries;
};

// Newest first.
std::vector<Pack>& Packs() {
    // A function-local static is built on the first call, so the list is ready even if a chunk
    // callback runs during static initialisation.
    static std::vector<Pack> packs;
    return packs;
}

} // namespace

// Reads the collections of a pack: every sub-chunk is checked against the
// bytes it holds before anything is written.
struct PackReader {
    // What Check hands to FixUp: the aligned start of the collection and the cloud count already
    // read from behind its records.
    struct Checked {
        Collection* collection;
        uint32_t cloudCount;
    };

    // The collection a sub-chunk holds, or null when it does not fit or its
    // records point outside it.
    static bool Check(ChunkHeader* sub, Checked& out) {
        uint8_t* data = sub->GetData();
        const uint32_t size = sub->size;
        // The collection starts at the first 16-byte boundary in the data: an address ending in 8
        // (hex) skips 8 bytes, an aligned one skips none. This depends on where the chunk was
        // loaded, so it is worked out from the address.
        const uint32_t pad = uint32_t((16 - reinterpret_cast<uintptr_t>(data) % 16) % 16);
        if (size < pad || size - pad < 32) return false; // header and cloud block
        const uint32_t available = size - pad;
        auto* collection = reinterpret_cast<Collection*>(data + pad);
        const uint32_t count = collection->mCount;
        // Dividing the space left, instead of multiplying the count, keeps a huge count from
        // overflowing and passing the test.
        if (count > (available - 32) / sizeof(Bounds)) return false;
        uint32_t at = sizeof(Collection) + count * uint32_t(sizeof(Bounds));
        uint32_t clouds;
        std::memcpy(&clouds, data + pad + at, sizeof clouds);
        at += 16;
        for (uint32_t i = 0; i < clouds; ++i) {
            // The tests in this loop keep at from passing available, so the unsigned subtraction
            // cannot wrap. Each cloud needs room for its header before its point count is read,
            // and then room for that many points.
            if (available - at < sizeof(PointCloud)) return false;
            uint32_t points;
            std::memcpy(&points, data + pad + at, sizeof points);
            if (points > (available - at - sizeof(PointCloud)) / sizeof(bVector3)) return false;
            at += uint32_t(sizeof(PointCloud)) + points * uint32_t(sizeof(bVector3));
        }
        for (uint32_t i = 0; i < count; ++i) {
            const Bounds& b = *collection->GetBounds(i);
            // Children are a run of consecutive records. With 10 records, a run of 3 from index 7
            // just fits and a run of 4 is refused. A record without children may hold any
            // firstChild.
            if (b.childCount != 0 && (b.firstChild < 0 || uint32_t(b.firstChild) + b.childCount > count))
                return false;
            // -1 marks a record without a cloud; anything else must index an existing one.
            if (b.cloudIndex < -1 || (b.cloudIndex >= 0 && uint32_t(b.cloudIndex) >= clouds)) return false;
        }
        out = Checked{collection, clouds};
        return true;
    }

    // Points every cloud at its points and every record at its collection.
    // Fixing up again writes the same values.
    static void FixUp(const Checked& c) {
        auto* base = reinterpret_cast<uint8_t*>(c.collection);
        // Retraces the walk made by Check, so it may trust the counts only for a collection that
        // passed there.
        uint32_t at = sizeof(Collection) + c.collection->mCount * uint32_t(sizeof(Bounds)) + 16;
        for (uint32_t i = 0; i < c.cloudCount; ++i) {
            auto* cloud = reinterpret_cast<PointCloud*>(base + at);
            // The points lie directly behind their cloud header, hence the address one PointCloud
            // further on.
            cloud->points = reinterpret_cast<bVector3*>(cloud + 1);
            at += uint32_t(sizeof(PointCloud)) + cloud->count * uint32_t(sizeof(bVector3));
        }
        for (uint32_t i = 0; i < c.collection->mCount; ++i)
            c.collection->GetBounds(i)->collection = c.collection;
        c.collection->mFixedUp = 1;
    }
};

// ---- records ----------------------------------------------------------------------------

Vector3 Bounds::GetPosition() const {
    return Vector3{position[0] * kMillimetres, position[1] * kMillimetres, position[2] * kMillimetres};
}

Vector3 Bounds::GetHalfExtents() const {
    return Vector3{halfExtents[0] * kMillimetres, halfExtents[1] * kMillimetres,
                   halfExtents[2] * kMillimetres};
}

Quaternion Bounds::GetOrientation() const {
    return Quaternion{orientation[0] * kOrientationStep, orientation[1] * kOrientationStep,
                      orientation[2] * kOrientationStep, orientation[3] * kOrientationStep};
}

// The link to the collection is set by FixUp, and until then this finds nothing. Only direct
// children are searched, not deeper levels.
const Bounds* Bounds::FindChild(uint32_t name) const {
    return collection != nullptr ? collection->GetChild(this, name) : nullptr;
}

const Bounds* Collection::GetChild(const Bounds* bounds, uint32_t nameKey) const {
    if (bounds == nullptr || bounds->childCount == 0 || bounds->firstChild < 0) return nullptr;
    for (uint32_t i = 0; i < bounds->childCount; ++i) {
        const Bounds* child = GetBounds(uint32_t(bounds->firstChild) + i);
        if (child != nullptr && child->nameKey == nameKey) return child;
    }
    return nullptr;
}

// The count is stored in the 16-byte block right behind the last record, so its place moves with
// mCount.
uint32_t Collection::GetCloudCount() const {
    uint32_t clouds;
    std::memcpy(&clouds,
                reinterpret_cast<const uint8_t*>(this) + sizeof(Collection) + mCount * sizeof(Bounds),
                sizeof clouds);
    return clouds;
}

const PointCloud* Collection::GetPointCloud(const Bounds* bounds) const {
    if (bounds == nullptr || bounds->cloudIndex < 0 || uint32_t(bounds->cloudIndex) >= GetCloudCount())
        return nullptr;
    const uint8_t* at =
        reinterpret_cast<const uint8_t*>(this) + sizeof(Collection) + mCount * sizeof(Bounds) + 16;
    // Clouds differ in length, so reaching one means stepping over all those before it: index 2
    // passes clouds 0 and 1. The cost grows with the index.
    for (int i = 0; i < bounds->cloudIndex; ++i)
        at += sizeof(PointCloud) + reinterpret_cast<const PointCloud*>(at)->count * sizeof(bVector3);
    return reinterpret_cast<const PointCloud*>(at);
}

const Bounds* Collection::FindByName(uint32_t nameKey) const {
    // Key 0 stands for an unnamed record, so searching for it would return an arbitrary one. For
    // repeated names the record with the lowest index wins.
    if (nameKey == 0) return nullptr;
    for (uint32_t i = 0; i < mCount; ++i)
        if (GetBounds(i)->nameKey == nameKey) return GetBounds(i);
    return nullptr;
}

// ---- scene passes -----------------------------------------------------------------------

bool Bounds::AddToScene(IBoundable* scene, const Bounds* bounds, SurfaceAttributes surface, bool childPass) {
    if (scene == nullptr || bounds == nullptr) return false;
    // The flag counts only when the record is reached as a child; the same record passed as the
    // root is still added.
    if (childPass && (bounds->flags & kSkipInTree) != 0) return false;
    const Vector3 half = bounds->GetHalfExtents();
    const Vector3 at = bounds->GetPosition();
    const Quaternion q = bounds->GetOrientation();

    // The record's own surface, unless it names the world's no-surface one.
    if (bounds->surface != 0) {
        const SurfaceAttributes own = LookupSurface(bounds->surface);
        if (own != NoSurfaceInstance().GetCollection()) surface = own;
    }

    bool added = false;
    // The primitive and point cloud flags are tested separately, so a record with both adds a box
    // description and a mesh.
    if ((bounds->flags & kPrimitive) != 0) {
        BoundsDescription d;
        d.nameKey = bounds->nameKey;
        d.halfExtents = half;
        d.radius = std::max(half.x, std::max(half.y, half.z));
        // A child keeps its place in the body; the root is the body's origin.
        d.position = childPass ? at : Vector3{0.0f, 0.0f, 0.0f};
        d.orientation = childPass ? q : Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        d.surface = surface;
        d.flags = bounds->flags;
        scene->AddBounds(d);
        added = true;
    }
    const PointCloud* cloud = (bounds->flags & kPointCloud) != 0 && bounds->collection != nullptr
                                  ? bounds->collection->GetPointCloud(bounds)
                                  : nullptr;
    if (cloud != nullptr && cloud->count != 0 && cloud->points != nullptr) {
        if (childPass) {
            // A child's points are handed over as stored in the pack, without applying the child's
            // position or orientation. The last argument is true for these pack-owned points and
            // false for the root's temporary copy.
            scene->AddMesh(bounds->flags, cloud->points, cloud->count, bounds->nameKey, surface, true);
        } else {
            // The root's place and orientation carry its cloud into the body.
            Matrix4 m;
            QuaternionToMatrix(q, m);
            m.m[3][0] = at.x;
            m.m[3][1] = at.y;
            m.m[3][2] = at.z;
            // Transforming a copy leaves the pack's points as loaded; working in place would apply
            // the root's transform again on every later call.
            std::vector<bVector3> points(cloud->points, cloud->points + cloud->count);
            for (bVector3& p : points)
                Vector3TransformPoint(p, m, p);
            scene->AddMesh(bounds->flags, points.data(), cloud->count, bounds->nameKey, surface, false);
        }
        added = true;
    }
    return added;
}

bool Collection::AddToScene(IBoundable* scene, const Bounds* bounds, SurfaceAttributes surface,
                            bool recurse) const {
    if (bounds == nullptr) return false;
    // Children take precedence: the root record itself is added only when recursion is off or no
    // child added anything.
    if (recurse) {
        bool any = false;
        // The call stands to the left of the || so that it runs for every child. The other way
        // round, the first success would short-circuit the rest and leave their shapes out.
        for (uint32_t i = 0; i < bounds->childCount && bounds->firstChild >= 0; ++i)
            any =
                Bounds::AddToScene(scene, GetBounds(uint32_t(bounds->firstChild) + i), surface, true) || any;
        if (any) return true;
    }
    return Bounds::AddToScene(scene, bounds, surface, false);
}

// ---- packs -------------------------------------------------------------------------------

int OnChunkLoaded(ChunkHeader* chunk) {
    // The result tells whether the chunk was of this kind, not whether it was usable: 0 for a
    // foreign chunk, 1 even for a refused pack.
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != (kBoundsPackChunkId & kChunkIdMask)) return 0;
    // Every collection is checked before any is fixed up.
    std::vector<PackReader::Checked> collections;
    ChunkWalker walker(chunk);
    while (ChunkHeader* sub = walker.Next()) {
        if ((sub->id & kChunkIdMask) == 0) continue; // padding
        PackReader::Checked c;
        if (!PackReader::Check(sub, c)) {
            ConsolePrintf("CollisionGeometry: bounds pack refused: the collection ending at %u has counts or "
                          "links outside "
                          "its %u bytes\n",
                          walker.Position(), sub->size);
            // Leaving here drops the whole pack, including collections that passed. None has been
            // fixed up or listed yet, so there is nothing to undo.
            return 1;
        }
        collections.push_back(c);
    }
    // The walk also ends when a header is damaged, so the end of the loop alone does not prove
    // that the pack was read completely.
    if (walker.Failed()) {
        ConsolePrintf("CollisionGeometry: bounds pack refused: damaged chunk header at %u\n",
                      walker.Position());
        return 1;
    }
    Pack pack{chunk, {}};
    for (const PackReader::Checked& c : collections) {
        const uint32_t key = c.collection->GetModelKey();
        // upper_bound lands just behind any equal key, so a duplicate can only be the entry before
        // it. With keys 3, 5, 9 and a new 5 it points at 9, the entry before is 5, and the
        // newcomer is dropped without a fix-up.
        auto at = std::upper_bound(
            pack.entries.begin(), pack.entries.end(), key,
            [](uint32_t k, const std::pair<uint32_t, Collection*>& e) { return k < e.first; });
        if (at != pack.entries.begin() && (at - 1)->first == key) continue; // the first stays
        PackReader::FixUp(c);
        pack.entries.insert(at, {key, c.collection});
    }
    // Inserting at the front lets a newer pack hide collections of the same key in older ones.
    Packs().insert(Packs().begin(), std::move(pack));
    return 1;
}

int OnChunkUnloaded(ChunkHeader* chunk) {
    if (chunk == nullptr || (chunk->id & kChunkIdMask) != (kBoundsPackChunkId & kChunkIdMask)) return 0;
    std::vector<Pack>& packs = Packs();
    for (auto it = packs.begin(); it != packs.end(); ++it) {
        // The pack is recognised by the address of its chunk. Once it is erased, a collection it
        // was hiding in an older pack is found again. A refused pack was not listed, so the loop
        // then simply finds no match.
        if (it->chunk == chunk) {
            packs.erase(it);
            break;
        }
    }
    if (packs.empty()) packs.shrink_to_fit();
    return 1;
}

// Goes through the packs from newest to oldest with a binary search in each, which relies on the
// sorted insertion in OnChunkLoaded. An older pack answers only for keys the newer ones lack.
Collection* Lookup(uint32_t modelKey) {
    for (const Pack& pack : Packs()) {
        auto at = std::lower_bound(
            pack.entries.begin(), pack.entries.end(), modelKey,
            [](const std::pair<uint32_t, Collection*>& e, uint32_t k) { return e.first < k; });
        if (at != pack.entries.end() && at->first == modelKey && at->second != nullptr) return at->second;
    }
    return nullptr;
}

unsigned CountPacks() {
    return unsigned(Packs().size());
}

namespace {
// Ties the pack's chunk id to the two callbacks when static objects are constructed.
ChunkLoader gBoundsPackLoader(kBoundsPackChunkId, &OnChunkLoaded, &OnChunkUnloaded);
} // namespace

// ---- car tagging -------------------------------------------------------------------------

namespace {

struct PartTag {
    UCrc32 name;
    uint16_t flags;
};

// Flags given to a car's records by part name. CarTagger looks up several rows by name and uses
// the index without a test, so those names must stay in the table; a missing one would give -1.
// The order of the rows does not matter.
constexpr PartTag kPartTags[] = {
    {UCrc32("ROOT"), 64},
    {UCrc32("FENDER_FRONT_RIGHT"), 110},
    {UCrc32("BUMPER_REAR"), 110},
    {UCrc32("BUMPER_FRONT"), 110},
    {UCrc32("SPOILER"), 110},
    {UCrc32("EXHAUST"), 104},
    {UCrc32("FENDER_FRONT_LEFT"), 110},
    {UCrc32("TRUNK"), 96},
    {UCrc32("TRUNK_ROT"), 78},
    {UCrc32("HOOD"), 96},
    {UCrc32("HOOD_ROT"), 78},
    {UCrc32("MESH"), 80},
    {UCrc32("CHASSIS"), 70},
    {UCrc32("CHASSIS_TOP"), 70},
    {UCrc32("BUMPER_SPHERE"), 130},
    {UCrc32("BUMPER_BLOCKER"), 16448},
    {UCrc32("SIDE_MIRROR_LEFT"), 106},
    {UCrc32("SIDE_MIRROR_RIGHT"), 106},
};
constexpr unsigned kNumPartTags = sizeof(kPartTags) / sizeof(kPartTags[0]);
static_assert(kNumPartTags == 18);

int FindPartTag(uint32_t name) {
    for (unsigned i = 0; i < kNumPartTags; ++i)
        if (kPartTags[i].name.GetValue() == name) return int(i);
    return -1;
}

int PartTagIndex(const char* name) {
    return FindPartTag(UCrc32(name).GetValue());
}

// Gives the records of a car new flags in two steps that must run in this order: Visit gathers the
// tree and tags what it can by name, then TagTheRest shares out the remainder by height and
// volume. mRecords and mTagged run in parallel, indexed by order of visit.
class CarTagger {
public:
    void Visit(Bounds* record, uint32_t imposed) {
        // Skipping records already gathered also ends the recursion when child links form a loop.
        if (mCount == kMaxTaggedRecords || IndexOf(record) >= 0) return;
        const unsigned self = mCount++;
        mRecords[self] = record;
        mTagged[self] = false;
        // An imposed name replaces the record's own for tagging and for naming its children;
        // nameKey itself is not changed.
        const uint32_t name = imposed != 0 ? imposed : record->nameKey;
        Tag(self, FindPartTag(name));
        Collection* collection = record->collection;
        if (collection == nullptr || record->firstChild < 0) return;
        for (uint32_t i = 0; i < record->childCount; ++i) {
            Bounds* child = collection->GetBounds(uint32_t(record->firstChild) + i);
            if (child == nullptr) continue;
            uint32_t childName = 0;
            // Only nameless children get a name from their surroundings. A TRUNK or HOOD parent
            // decides first, and the child's flags count only after that. They are read before the
            // child's visit, which may overwrite them.
            if (child->nameKey == 0) {
                if (name == kPartTags[PartTagIndex("TRUNK")].name.GetValue())
                    childName = kPartTags[PartTagIndex("TRUNK_ROT")].name.GetValue();
                else if (name == kPartTags[PartTagIndex("HOOD")].name.GetValue())
                    childName = kPartTags[PartTagIndex("HOOD_ROT")].name.GetValue();
                else if ((child->flags & Bounds::kUnnamedSphere) != 0)
                    childName = kPartTags[PartTagIndex("BUMPER_SPHERE")].name.GetValue();
                else if ((child->flags & Bounds::kPointCloud) != 0)
                    childName = kPartTags[PartTagIndex("MESH")].name.GetValue();
            }
            Visit(child, childName);
        }
    }

    // CHASSIS_TOP, CHASSIS and BUMPER_BLOCKER among what no name tagged.
    void TagTheRest() {
        int best = -1;
        int32_t bestTop = 0;
        for (unsigned i = 0; i < mCount; ++i) {
            if (mTagged[i]) continue;
            // Upper edge in the records' own units: a centre at 600 with half height 200 reaches
            // 800 and beats 700 with 50. On a tie the record visited first stays.
            const int32_t top = int32_t(mRecords[i]->position[1]) + int32_t(mRecords[i]->halfExtents[1]);
            if (best < 0 || top > bestTop) best = int(i), bestTop = top;
        }
        if (best >= 0) TagSubtree(unsigned(best), PartTagIndex("CHASSIS_TOP"));
        best = -1;
        // The product of three 16-bit extents can reach about 3.5e13, far beyond 32 bits. This
        // search runs after the CHASSIS_TOP subtree is tagged, so those records no longer compete.
        int64_t bestVolume = 0;
        for (unsigned i = 0; i < mCount; ++i) {
            if (mTagged[i]) continue;
            const int16_t* h = mRecords[i]->halfExtents;
            const int64_t volume = int64_t(h[0]) * int64_t(h[1]) * int64_t(h[2]);
            if (best < 0 || volume > bestVolume) best = int(i), bestVolume = volume;
        }
        if (best >= 0) TagSubtree(unsigned(best), PartTagIndex("CHASSIS"));
        int left = -1, untagged = 0;
        for (unsigned i = 0; i < mCount; ++i)
            if (!mTagged[i]) left = int(i), ++untagged;
        // With two or more records left over there is no telling which one is the blocker, so all
        // of them keep their loaded flags.
        if (untagged == 1) Tag(unsigned(left), PartTagIndex("BUMPER_BLOCKER"));
    }

private:
    int IndexOf(const Bounds* record) const {
        for (unsigned i = 0; i < mCount; ++i)
            if (mRecords[i] == record) return int(i);
        return -1;
    }
    void Tag(unsigned i, int row) {
        // A name without a row leaves the record untagged, which makes it a candidate for
        // TagTheRest.
        if (row < 0) return;
        // Replaces the flags as a whole, so bits from the pack that are not in the row are lost.
        mRecords[i]->flags = kPartTags[row].flags;
        ++mCounters[row];
        mTagged[i] = true;
    }
    // The record and every untagged visited record below it.
    void TagSubtree(unsigned i, int row) {
        bool inSubtree[kMaxTaggedRecords] = {};
        // The subtree is collected first and tagged afterwards. Marking passes through records
        // that already have a tag, so untagged ones below them are still reached, while the tagged
        // ones keep theirs.
        MarkSubtree(i, inSubtree);
        for (unsigned k = 0; k < mCount; ++k)
            if (inSubtree[k] && !mTagged[k]) Tag(k, row);
    }
    void MarkSubtree(unsigned i, bool* inSubtree) const {
        if (inSubtree[i]) return; // a link back into the subtree
        inSubtree[i] = true;
        const Bounds* record = mRecords[i];
        if (record->collection == nullptr || record->firstChild < 0) return;
        for (uint32_t c = 0; c < record->childCount; ++c) {
            const int k = IndexOf(record->collection->GetBounds(uint32_t(record->firstChild) + c));
            // Children that Visit did not gather, for instance beyond the record limit, have no
            // index and are passed over.
            if (k >= 0) MarkSubtree(unsigned(k), inSubtree);
        }
    }

    Bounds* mRecords[kMaxTaggedRecords] = {};
    bool mTagged[kMaxTaggedRecords] = {};
    unsigned mCount = 0;
    unsigned mCounters[kNumPartTags] = {};
};

} // namespace

void TagCarBounds(Bounds* root) {
    if (root == nullptr) return;
    CarTagger tagger;
    // The root is tagged as ROOT whatever its own name is. The flags go into the loaded records
    // themselves, so every user of the same collection sees them.
    tagger.Visit(root, kPartTags[PartTagIndex("ROOT")].name.GetValue());
    tagger.TagTheRest();
}

// ---- hitches -----------------------------------------------------------------------------

namespace {

const Bounds* FirstChildWith(const Collection* collection, const Bounds* parent, uint32_t name,
                             uint16_t flag) {
    if (collection == nullptr || parent == nullptr || parent->firstChild < 0) return nullptr;
    for (uint32_t i = 0; i < parent->childCount; ++i) {
        const Bounds* child = collection->GetBounds(uint32_t(parent->firstChild) + i);
        // Name and flag must both match, so records that share a name but play another role are
        // passed over.
        if (child != nullptr && child->nameKey == name && (child->flags & flag) != 0) return child;
    }
    return nullptr;
}

Quaternion Combined(const Bounds& parent, const Bounds& child) {
    Quaternion q;
    QuaternionMultiply(child.GetOrientation(), parent.GetOrientation(),
                       q); // the child's turn, then the parent's
    return q;
}

} // namespace

// Joins two bodies at a pair of hitch records, which must be direct children of each root, and
// adds angle limits for matching axes. The out points are written once both hitches are found, so
// they may be set even when the joint then fails and false is returned.
bool CreateHitch(IBoundable* bodyA, uint32_t keyA, IBoundable* bodyB, uint32_t keyB, Vector3* outPointA,
                 Vector3* outPointB, uint32_t mode) {
    if (bodyA == nullptr || bodyB == nullptr) return false;
    const Collection* boundsA = bodyA->GetCollection();
    const Collection* boundsB = bodyB->GetCollection();
    // Starting from null lets the test below catch a query that leaves the pointer untouched.
    Dynamics::IEntity* entityA = nullptr;
    Dynamics::IEntity* entityB = nullptr;
    bodyA->QueryInterface(&entityA);
    bodyB->QueryInterface(&entityB);
    if (boundsA == nullptr || boundsB == nullptr || entityA == nullptr || entityB == nullptr) return false;

    const Bounds* hitchB = FirstChildWith(boundsB, boundsB->GetRoot(), keyB, Bounds::kHitchB);
    const Bounds* hitchA = FirstChildWith(boundsA, boundsA->GetRoot(), keyA, Bounds::kHitchA);
    if (hitchA == nullptr || hitchB == nullptr) return false;
    const Vector3 pointA = hitchA->GetPosition(), pointB = hitchB->GetPosition();
    if (outPointA != nullptr) *outPointA = pointA;
    if (outPointB != nullptr) *outPointB = pointB;

    const uint32_t joint = Dynamics::Articulation::Joint::Create(entityA, pointA, entityB, pointB, mode);
    if (joint == 0) return false;

    // Each limit axis of A's hitch with a partner of the same name under B's:
    // the limit hangs on A's lever, in A's hitch frame, and bounds the
    // heading of B's partner axis.
    for (uint32_t i = 0; hitchA->firstChild >= 0 && i < hitchA->childCount; ++i) {
        const Bounds* axis = boundsA->GetBounds(uint32_t(hitchA->firstChild) + i);
        if (axis == nullptr || (axis->flags & (Bounds::kLimitLevel | Bounds::kLimitHeading)) == 0) continue;
        const Bounds* partner = FirstChildWith(boundsB, hitchB, axis->nameKey, Bounds::kLimitPartner);
        // An axis without a partner only goes without its limit; the joint stands and the result
        // is still true.
        if (partner == nullptr) continue;
        Matrix4 frame, partnerFrame;
        // An axis record is oriented relative to its hitch, so both turns are combined to get its
        // frame in the body.
        QuaternionToMatrix(Combined(*hitchA, *axis), frame);
        QuaternionToMatrix(Combined(*hitchB, *partner), partnerFrame);
        // Half extents are doubled for the partner's full length, which scales row 2 of its frame,
        // its local z direction in body B.
        const float length = 2.0f * partner->GetHalfExtents().y;
        const Vector3 limitAxis{partnerFrame.m[2][0] * length, partnerFrame.m[2][1] * length,
                                partnerFrame.m[2][2] * length};
        const Vector3 size = axis->GetHalfExtents();
        // The limit angle is drawn as a box: half its width against its full length. With x = 0.5
        // and y = 0.25 this is atan2(0.5, 0.5), or 45 degrees, used for both limit arguments.
        const float degrees = std::atan2(size.x, 2.0f * size.y) * (180.0f / kPi);
        // A record with both limit flags counts as a level limit.
        const int kind = (axis->flags & Bounds::kLimitLevel) != 0 ? 2 : 0;
        Dynamics::Articulation::Joint::AddConstraint(joint, entityA, frame, degrees, degrees, limitAxis,
                                                     kind);
    }
    return true;
}

// Joins two bodies at records sharing one name. Unlike CreateHitch it searches the whole
// collection at any depth, checks no flags, adds no limits, and writes the out points only once
// the joint exists.
bool JoinAtMount(const Collection* boundsA, Dynamics::IEntity* entityA, const Collection* boundsB,
                 Dynamics::IEntity* entityB, uint32_t mountKey, Vector3* outPointA, Vector3* outPointB) {
    if (boundsA == nullptr || boundsB == nullptr || entityA == nullptr || entityB == nullptr) return false;
    const Bounds* mountA = boundsA->FindByName(mountKey);
    const Bounds* mountB = boundsB->FindByName(mountKey);
    if (mountA == nullptr || mountB == nullptr) return false;
    const Vector3 pointA = mountA->GetPosition(), pointB = mountB->GetPosition();
    if (Dynamics::Articulation::Joint::Create(entityA, pointA, entityB, pointB, 0) == 0) return false;
    if (outPointA != nullptr) *outPointA = pointA;
    if (outPointB != nullptr) *outPointB = pointB;
    return true;
}

} // namespace CollisionGeometry
