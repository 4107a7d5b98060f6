// The rig's damage image (its records as one memory image: the traversal,
// the reader, the load request and its completion, the bundle chunk id of
// the images) and its state snapshots.
#include "core/Chunk.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "files/DataFileReport.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/sim/Simable.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/MemImage.h"
#include "physics/damage/RigMath.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Rig;

// ---- the reader -----------------------------------------------------------------------------

namespace {

// The one image being read: its base, the cursor (bytes from the base) and
// the end of the image; the in-progress flag.
const uint8_t* gImageBase = nullptr;
// The bytes left are computed as gImageEnd - gImageCursor in unsigned arithmetic, which is
// meaningful only while the cursor has not passed the end. Both are offsets from gImageBase, not
// addresses.
uint32_t gImageCursor = 0;
uint32_t gImageEnd = 0;
// SetImage raises this and the destructor of MemImageLoadObj lowers it, so a successful SetImage
// has to be followed by a reader object that goes out of scope. Without one, the next SetImage
// would be refused.
bool gImageLoading = false;

// The bundle chunk of damage images: its id is theirs, but images are read
// from their own files, never from bundles.
constexpr uint32_t kDamageImageChunk = 0x3460Du;
// Answers 1 without looking at the chunk, and serves as both callbacks of the loader below.
int AcceptDamageImageChunk(ChunkHeader*) {
    return 1;
}
ChunkLoader sDamageImageChunkLoader(kDamageImageChunk, AcceptDamageImageChunk, AcceptDamageImageChunk);

} // namespace

// Prepares the shared reader state for one image and checks the sizes that later steps subtract
// from. When it refuses, the globals keep their values, so a read already under way is not
// disturbed; the reason goes to why if the caller gave one.
bool MemImageLoadObj::SetImage(const void* block, uint32_t size, const char** why) {
    auto fail = [&](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (gImageLoading) return fail("another damage image is being read");
    if (block == nullptr || size < kHeaderSize) return fail("the file is shorter than an image header");
    uint32_t words[5];
    std::memcpy(words, block, sizeof words);
    // Word 1 counts the bytes after the first 8, so an image with 1000 there ends at 1008. The sum
    // is made in 64 bits: 0xFFFFFFFF would wrap to 7 in 32 bits and pass the size test, while here
    // it gives 0x100000007 and is refused.
    const uint64_t end = uint64_t(words[1]) + 8u;
    if (end > size) return fail("the image is longer than the file");
    const uint64_t blocks = kHeaderSize + sizeof(AttachDefinition) + sizeof(AttachCore);
    // The header and the two fixed blocks come before the data section. Testing end < blocks first
    // keeps end - blocks from wrapping around when the image is too short even for those.
    if (end < blocks || words[3] > end - blocks) return fail("the data section does not fit in the image");
    gImageBase = static_cast<const uint8_t*>(block);
    gImageCursor = 0;
    gImageEnd = uint32_t(end);
    gImageLoading = true;
    return true;
}

bool MemImageLoadObj::IsLoadInProgress() {
    return gImageLoading;
}

// Ends the read that SetImage started. The image block itself is not freed, and pointers already
// resolved into it keep their meaning after the reader is gone.
MemImageLoadObj::~MemImageLoadObj() {
    gImageLoading = false;
    gImageBase = nullptr;
    gImageCursor = gImageEnd = 0;
}

// The first reason is kept, since later failures tend to follow from it. The failed mark is not
// taken back here, and Transfer does nothing once it is set.
void MemImageLoadObj::Fail(const char* why) {
    if (!mFailed) mWhy = why;
    mFailed = true;
}

void MemImageLoadObj::Begin() {
    mMode = kBlocks;
    if (gImageBase == nullptr || gImageEnd - gImageCursor < kHeaderSize) return Fail("no image to read");
    std::memcpy(mHeader.words, gImageBase + gImageCursor, sizeof mHeader.words);
    gImageCursor += kHeaderSize;
}

// Answers false both on success and on failure, which makes TransferImage skip its writing side; a
// failure is told apart by HasFailed. The section is not copied: mData remembers where it starts
// and the cursor moves on to the relocation list behind it.
bool MemImageLoadObj::BeginData() {
    mMode = kData;
    mData = gImageBase + gImageCursor;
    if (gImageEnd - gImageCursor < mHeader.words[3]) {
        Fail("the data section does not fit in the image");
        return false;
    }
    gImageCursor += mHeader.words[3];
    return false;
}

// What a call does depends on the mode. Among the blocks it copies the next bytes of the image;
// among the pointers it reads one relocation word for each four bytes asked for and writes the
// resolved address. In data mode it moves nothing, because records are used where they lie.
void MemImageLoadObj::Transfer(void* data, uint32_t bytes) {
    if (data == nullptr || bytes == 0 || mFailed) return;
    if (mMode == kBlocks) {
        if (gImageEnd - gImageCursor < bytes) return Fail("the image ends inside its blocks");
        std::memcpy(data, gImageBase + gImageCursor, bytes);
        gImageCursor += bytes;
    } else if (mMode == kPointers) {
        auto* out = static_cast<uint8_t*>(data);
        for (uint32_t i = 0; i < (bytes + 3u) / 4u; ++i) {
            if (gImageEnd - gImageCursor < 4u) return Fail("the image ends inside its relocation list");
            uint32_t word;
            std::memcpy(&word, gImageBase + gImageCursor, 4);
            gImageCursor += 4;
            // A relocation word is the offset into the data section plus one, which leaves 0 free
            // for null: 1 means the first byte and 17 means mData + 16. An offset equal to the
            // data size is still accepted here, so a resolved pointer proves nothing about the
            // bytes behind it; Holds has to answer that.
            if (word != 0 && word - 1u > GetDataSize())
                return Fail("a relocation word lies past the data section");
            const uint8_t* resolved = word == 0 ? nullptr : mData + (word - 1u);
            // Four bytes are written per pointer, so the image format relies on pointers being 32
            // bits wide.
            std::memcpy(out + 4u * i, &resolved, 4);
        }
    }
}

void MemImageLoadObj::Align(uint32_t n) {
    // Rounds up to the next multiple of n, which need not be a power of two: at cursor 20 with n =
    // 16 this is 35 / 16 * 16 = 32, and a cursor of 32 stays. For 0 or 1 nothing moves, which also
    // avoids a division by zero.
    if (n > 1) gImageCursor = (gImageCursor + n - 1u) / n * n;
}

uint32_t MemImageLoadObj::GetPosition() {
    return gImageCursor;
}

// Tells whether a range lies whole inside the data section. Null holds exactly zero bytes, so a
// caller that allows an absent record must ask for size 0 in that case.
bool MemImageLoadObj::Holds(const void* p, uint64_t bytes) {
    if (p == nullptr) return bytes == 0;
    const auto* q = static_cast<const uint8_t*>(p);
    if (q < mData) return false;
    const uint64_t offset = uint64_t(q - mData);
    // Every record and array of the image is read in place as 32-bit words.
    if ((reinterpret_cast<uintptr_t>(q) & 3u) != 0) return false;
    // Comparing with what is left after the offset avoids a sum that could overflow. With 100
    // bytes of data and an offset of 96, a request for 4 bytes fits and one for 8 does not.
    return offset <= GetDataSize() && bytes <= GetDataSize() - offset;
}

// ---- the traversal --------------------------------------------------------------------------

namespace {

// What the traversal does with the records it reaches: with a reader, a
// record is used only once Holds has placed it whole in the data section.
struct Walker {
    MemImageInterface& io;
    // Once this turns false it stays false, and the helpers below stop reading. TransferImage can
    // therefore run through long lists of fields without testing each one and look at the result
    // at the end.
    bool ok = true;

    // A null pointer passes, because absence is not an error at this stage. True therefore does
    // not mean there is a record to enter; callers that dereference a single record test for null
    // themselves.
    bool Has(const void* p, uint64_t bytes) {
        if (!ok) return false;
        if (p != nullptr && !io.Holds(p, bytes)) ok = false;
        if (io.HasFailed()) ok = false;
        return ok;
    }
    void Data(void* p, uint64_t bytes) {
        // Transfer takes a 32-bit size, so sizes of zero, below zero or from 0x80000000 up are
        // passed over instead of being cut down.
        if (ok && p != nullptr && bytes > 0 && bytes < 0x80000000u) io.Transfer(p, uint32_t(bytes));
    }
    void P(void* field) {
        if (ok) io.Transfer(field, 4);
        if (io.HasFailed()) ok = false;
    }
    // A pointer array: its pointer, then one word per element.
    template <class T> void PE(T**(&pointer), int64_t count) {
        // The array's own pointer has to be resolved first, since the element words are written
        // into the storage it names. That storage is checked with Has before Data writes there.
        P(&pointer);
        if (count > 0 && Has(pointer, uint64_t(count) * 4u)) Data(pointer, uint64_t(count) * 4u);
        if (io.HasFailed()) ok = false;
    }
    template <class T> void Clear(AttachArray<T>& array) {
        // The storage lies inside the image block and not on the heap, so the array gives up
        // ownership; otherwise code that frees owned arrays would hand the heap an address from
        // the middle of the image.
        if (ok && io.ReleasesStorage()) array.owns = 0;
    }
};

// Turns a negative count into 0 and widens to 64 bits, so that multiplying by an element size
// afterwards does not overflow 32 bits.
int64_t Count(int32_t count) {
    return count > 0 ? count : 0;
}

} // namespace

// One routine describes the image for both writing and reading, which keeps the two in the same
// order. On reading, the definition and core are copied out of the blocks with raw pointer values,
// the data section is stepped over, and the pointer pass then turns those values into addresses.
// CheckImageRecords has to follow before the rig uses anything.
bool AttachSystemInPhysics::TransferImage(MemImageInterface& io) {
    Walker w{io};
    io.Begin();
    io.Transfer(&mDef, sizeof mDef);
    io.Transfer(&mCore, sizeof mCore);
    if (io.HasFailed()) return false;
    AttachCore& c = mCore;
    if (io.BeginData()) {
        // The writing side: the records in the order the reader finds them.
        w.Data(c.parts.data, Count(c.parts.count) * 4);
        w.Data(c.looseParts.data, Count(c.looseParts.count) * 4);
        w.Data(mDef.anchors.data, Count(mDef.anchors.count) * sizeof(MeshAnchor));
        w.Data(c.joints.data, Count(c.joints.count) * 4);
        w.Data(c.bounds, sizeof(PartBoundsRecord));
        w.Data(c.requests, sizeof(DamageRequests));
        w.Data(c.stateContext, sizeof(AttachStateContext));
        w.Data(c.models.data, Count(c.models.count) * sizeof(PartModelEntry));
        w.Data(c.extraRecords.data, Count(c.extraRecords.count) * 4);
        w.Data(c.mounts.data, Count(c.mounts.count) * sizeof(PartMount));
        // The record size of 332 bytes is repeated in CheckImageRecords and RecordsApart; the
        // three have to agree, or the checks would cover a different extent from the one written.
        for (uint8_t* record : c.extraRecords)
            w.Data(record, 332);
        for (AttachPart* part : c.parts)
            w.Data(part, sizeof(AttachPart));
        for (AttachJoint* joint : c.joints)
            w.Data(joint, sizeof(AttachJoint));
        for (AttachPart* part : c.parts) {
            if (part == nullptr) continue;
            w.Data(part->joints, part->jointCount * 4u);
            w.Data(part->children, part->childCount * 4u);
            w.Data(part->hanging, part->hangingCount * 4u);
            w.Data(part->zoneMin.data, Count(part->zoneMin.count) * sizeof(Vector3));
            w.Data(part->zoneMax.data, Count(part->zoneMax.count) * sizeof(Vector3));
            w.Data(part->zoneDeforms.data, Count(part->zoneDeforms.count) * 4);
            if (DeformMesh* mesh = part->mesh) {
                w.Data(mesh, sizeof(DeformMesh));
                w.Data(mesh->points, Count(mesh->pointCount) * sizeof(DeformPoint));
                w.Data(mesh->restPoints, Count(mesh->pointCount) * sizeof(DeformPoint));
                w.Data(mesh->springs, Count(mesh->springCount) * sizeof(DeformSpring));
                w.Data(mesh->restSprings, Count(mesh->springCount) * sizeof(DeformSpring));
                w.Data(mesh->records, Count(mesh->recordCount) * 32);
                w.Data(mesh->restRecords, Count(mesh->recordCount) * 32);
            }
            for (PartZoneDeform* z : part->zoneDeforms)
                if (z != nullptr) {
                    w.Data(z, sizeof(PartZoneDeform));
                    w.Data(z->offsets, z->count * sizeof(Vector3));
                }
            if (PartSkin* skin = part->skin) {
                const int64_t n = Count(skin->triangleCount);
                w.Data(skin, sizeof(PartSkin));
                w.Data(skin->triangles, n * 4);
                // The triangle list takes 4 bytes each, so 3 triangles end 12 bytes on and the
                // matrices would start off a 16-byte boundary without this step. CheckImageRecords
                // refuses a skin whose matrices or entries are not on one.
                io.Align(16);
                w.Data(skin->matricesA, n * 64);
                io.Align(16);
                w.Data(skin->matricesB, n * 64);
                io.Align(16);
                w.Data(skin->entries, n * 16);
            }
        }
        if (c.requests != nullptr) {
            w.Data(c.requests->dents.data, Count(c.requests->dents.count) * sizeof(DentRequest));
            w.Data(c.requests->crushes.data, Count(c.requests->crushes.count) * sizeof(CrushRequest));
        }
    }
    if (io.HasFailed()) return false;

    // From here each pointer field takes the next word of the relocation list, so the order of the
    // calls is part of the file format. Swapping two of them would give each field the other's
    // address, often without any failure being noticed.
    io.BeginPointers();
    w.P(&c.root);
    w.P(&c.body);
    w.PE(c.parts.data, Count(c.parts.count));
    w.Clear(c.parts);
    w.PE(c.looseParts.data, Count(c.looseParts.count));
    w.Clear(c.looseParts);
    w.P(&mDef.anchors.data);
    w.Clear(mDef.anchors);
    w.PE(c.joints.data, Count(c.joints.count));
    w.Clear(c.joints);
    w.P(&c.bounds);
    w.P(&c.requests);
    w.P(&c.stateContext);
    w.P(&c.models.data);
    w.Clear(c.models);
    w.PE(c.extraRecords.data, Count(c.extraRecords.count));
    w.Clear(c.extraRecords);
    w.P(&c.mounts.data);
    w.Clear(c.mounts);
    if (w.Has(c.models.data, uint64_t(Count(c.models.count)) * sizeof(PartModelEntry)))
        for (PartModelEntry& entry : c.models)
            w.P(&entry.relocated264);
    // The lists are walked only once their storage is known to hold them.
    for (int32_t i = 0; w.ok && i < c.parts.Size(); ++i) {
        AttachPart* part = c.parts.data[i];
        // A missing part takes no words from the list. It does not end the walk here;
        // CheckImageRecords refuses the rig for it afterwards.
        if (part == nullptr) continue;
        // The calls below write into the part itself, so the whole record must lie in the data
        // section before the first of them. Leaving the loop loses no error, since ok is already
        // false.
        if (!w.Has(part, sizeof(AttachPart))) break;
        w.P(&part->mesh);
        w.P(&part->parent);
        w.P(&part->partner);
        w.P(&part->fitted);
        w.P(&part->skin);
        w.PE(part->joints, part->jointCount);
        w.PE(part->children, part->childCount);
        w.PE(part->hanging, part->hangingCount);
        // The mesh can be entered only now, after its pointer was resolved above; before that, the
        // field held the raw value from the image. The skin further down depends on its own
        // pointer in the same way.
        if (DeformMesh* mesh = part->mesh; mesh != nullptr && w.Has(mesh, sizeof(DeformMesh))) {
            w.P(&mesh->points);
            w.P(&mesh->restPoints);
            w.P(&mesh->springs);
            w.P(&mesh->restSprings);
            w.P(&mesh->records);
            w.P(&mesh->restRecords);
        }
        w.PE(part->zoneDeforms.data, Count(part->zoneDeforms.count));
        w.Clear(part->zoneDeforms);
        for (int32_t z = 0; w.ok && z < part->zoneDeforms.Size(); ++z)
            if (PartZoneDeform* record = part->zoneDeforms.data[z];
                record != nullptr && w.Has(record, sizeof(PartZoneDeform)))
                w.P(&record->offsets);
        // Vectors contain no pointers, so for the two zone arrays only the array pointer is
        // resolved, where zoneDeforms also needed a word for each element.
        w.P(&part->zoneMin.data);
        w.Clear(part->zoneMin);
        w.P(&part->zoneMax.data);
        w.Clear(part->zoneMax);
        if (PartSkin* skin = part->skin; skin != nullptr && w.Has(skin, sizeof(PartSkin))) {
            w.P(&skin->triangles);
            w.P(&skin->matricesA);
            w.P(&skin->matricesB);
            w.P(&skin->entries);
        }
    }
    for (int32_t i = 0; w.ok && i < c.joints.Size(); ++i) {
        AttachJoint* joint = c.joints.data[i];
        if (joint == nullptr) continue;
        if (!w.Has(joint, sizeof(AttachJoint))) break;
        w.P(&joint->child);
        w.P(&joint->parent);
        w.P(&joint->relocated928);
        // The first link takes two words, the second one winning.
        w.P(&joint->linked[0]);
        w.P(&joint->linked[0]);
        w.P(&joint->linked[1]);
        w.P(&joint->stateSource);
    }
    if (DamageRequests* requests = c.requests;
        requests != nullptr && w.Has(requests, sizeof(DamageRequests))) {
        // Images store both lists empty: their words are those of their
        // pointers alone.
        auto list = [&](auto& array) {
            w.P(&array.data);
            const uint64_t words = uint64_t(Count(array.count)) * 4u;
            if (words > 0 && w.Has(array.data, words)) w.Data(array.data, words);
            w.Clear(array);
        };
        list(requests->dents);
        list(requests->crushes);
    }
    io.End();
    return w.ok && !io.HasFailed();
}

// ---- checking a loaded image ----------------------------------------------------------------

namespace {

// Compares addresses one by one, so a pointer into the middle of a listed record is not taken for
// that record. A null p matches if the list has a null entry.
template <class T> bool InList(const AttachArray<T*>& list, const T* p) {
    for (T* q : list)
        if (q == p) return true;
    return false;
}

// The first three indices must name points of the mesh, while the fourth may be -1 for an anchor
// of three points. With 3 points, 0, 1, 2, -1 fits; 0, 1, 3, -1 does not, and neither does a -1
// among the first three.
bool AnchorFits(const MeshAnchor& anchor, int32_t points) {
    const int16_t idx[4] = {anchor.a, anchor.b, anchor.c, anchor.d};
    for (int i = 0; i < 4; ++i) {
        if (i == 3 && idx[i] == -1) break;
        if (idx[i] < 0 || idx[i] >= points) return false;
    }
    return true;
}

} // namespace

// Everything the rig will index or follow, checked against the data section
// and against each other: array extents, counts within their records, point
// indices within their meshes, links between parts and joints within the
// rig's lists and the skins' matrices on 16-byte boundaries.
const char* AttachSystemInPhysics::CheckImageRecords(MemImageInterface& io, const uint8_t* dataStart) {
    AttachCore& c = mCore;
    // An array of `count` elements: absent (null) only when the rig does
    // without it, otherwise whole in the data section.
    auto holds = [&](const void* p, int64_t count, uint64_t size, bool optional = false) {
        if (count < 0) return false;
        if (p == nullptr) return count == 0 || optional;
        return io.Holds(p, uint64_t(count) * size);
    };
    if (!holds(c.parts.data, c.parts.count, 4) || !holds(c.joints.data, c.joints.count, 4) ||
        !holds(c.models.data, c.models.count, sizeof(PartModelEntry)) ||
        !holds(c.extraRecords.data, c.extraRecords.count, 4) ||
        !holds(c.mounts.data, c.mounts.count, sizeof(PartMount)))
        return "an array of the rig lies outside the data section";
    if (c.parts.count > 255 || c.joints.count > 0x10000) return "the rig has too many parts or joints";
    // The state context has to be present, because AcceptImage stores the rig in its owner field.
    // Absent bounds pass by asking Holds for zero bytes at null.
    if (!io.Holds(c.bounds, c.bounds != nullptr ? sizeof(PartBoundsRecord) : 0) ||
        !io.Holds(c.requests, c.requests != nullptr ? sizeof(DamageRequests) : 0) ||
        c.stateContext == nullptr || !io.Holds(c.stateContext, sizeof(AttachStateContext)))
        return "a record of the rig lies outside the data section";
    for (uint8_t* record : c.extraRecords)
        if (record == nullptr || !io.Holds(record, 332))
            return "a carried record lies outside the data section";
    const int32_t n = c.parts.count;
    // A rig with parts needs a root and a rig without parts must not have one: 3 parts with a null
    // root are refused, and so is a root with 0 parts. The body may be missing, but if named it
    // must be in the list.
    if ((n > 0) != (c.root != nullptr) || (c.root != nullptr && !InList(c.parts, c.root)) ||
        (c.body != nullptr && !InList(c.parts, c.body)))
        return "the root or body part is not one of the rig's parts";
    for (int32_t i = 0; i < n; ++i) {
        AttachPart* part = c.parts.data[i];
        if (part == nullptr) return "a part is missing";
        // Mounts name parts by their place in the list, so a part's own index must be that same
        // number.
        if (part->index != i) return "a part's index is not its place";
        if (part->damage.carSlot < 0 || part->damage.carSlot > AttachPart::kNoCarSlot)
            return "a part's car slot is out of range";
        if ((part->parent != nullptr && !InList(c.parts, part->parent)) ||
            (part->partner != nullptr && !InList(c.parts, part->partner)))
            return "a part links outside the rig";
        if (!holds(part->children, part->childCount, 4) || !holds(part->joints, part->jointCount, 4) ||
            !holds(part->hanging, part->hangingCount, 4))
            return "a part's lists lie outside the data section";
        for (int k = 0; k < part->childCount; ++k)
            if (!InList(c.parts, part->children[k]) || part->children[k]->parent != part)
                return "a part's child is not one of the rig's parts below it";
        // In a tree of n parts a part has at most n - 1 ancestors. With 3 parts a climb of 2 steps
        // is the longest possible, so reaching a fourth step proves the parent links go round;
        // without the count this loop would not end.
        int32_t depth = 0;
        for (const AttachPart* up = part->parent; up != nullptr; up = up->parent)
            if (++depth > n) return "the parts' tree has a loop";
        for (int k = 0; k < part->jointCount; ++k)
            if (!InList(c.joints, part->joints[k])) return "a part's joint is not one of the rig's joints";
        for (int k = 0; k < part->hangingCount; ++k)
            if (!InList(c.joints, part->hanging[k])) return "a part's joint is not one of the rig's joints";
        // Stays 0 for a part without a mesh, and the checks below build on that: a skin triangle
        // on such a part is refused for whatever point it names, and a zone shape must have a
        // count of 0.
        int32_t points = 0;
        if (DeformMesh* mesh = part->mesh) {
            points = mesh->pointCount;
            if (points < 1 || points > DeformMesh::kMaxPoints) return "a mesh's point count is out of range";
            if (!holds(mesh->points, points, sizeof(DeformPoint)) || mesh->points == nullptr ||
                !holds(mesh->restPoints, points, sizeof(DeformPoint)) || mesh->restPoints == nullptr ||
                !holds(mesh->springs, mesh->springCount, sizeof(DeformSpring)) ||
                !holds(mesh->restSprings, mesh->springCount, sizeof(DeformSpring)) ||
                !holds(mesh->records, mesh->recordCount, 32) ||
                !holds(mesh->restRecords, mesh->recordCount, 32))
                return "a mesh's arrays lie outside the data section";
            if (mesh->springCount > 0 && (mesh->springs == nullptr || mesh->restSprings == nullptr))
                return "a mesh's springs are missing";
            for (int32_t s = 0; s < mesh->springCount; ++s)
                for (const DeformSpring* spring : {&mesh->springs[s], &mesh->restSprings[s]})
                    if (spring->a >= points || spring->b >= points)
                        return "a spring names a point outside its mesh";
            if (!AnchorFits(part->selfAnchor, points)) return "a part's frame names a point outside its mesh";
        }
        if (!holds(part->zoneMin.data, part->zoneMin.count, sizeof(Vector3)) ||
            !holds(part->zoneMax.data, part->zoneMax.count, sizeof(Vector3)) ||
            !holds(part->zoneDeforms.data, part->zoneDeforms.count, 4))
            return "a part's zone arrays lie outside the data section";
        if (part->zoneDeforms.count > kDamageZones) return "a part has more zone shapes than zones";
        // Both arrays are indexed by mesh point, so each needs at least as many entries as the
        // mesh has points: 20 points with 19 entries are refused, while 21 entries pass.
        if (IsMeshPart(*part) && (part->zoneMin.count < points || part->zoneMax.count < points))
            return "a mesh part's zone offsets do not cover its mesh";
        for (PartZoneDeform* z : part->zoneDeforms) {
            if (z == nullptr) continue;
            // The count is compared as a single byte, the low one of the mesh's point count; a
            // count of 256 would be stored as 0. The extent of the offsets is therefore taken from
            // points and not from the shape's own count.
            if (z->count != uint8_t(points & 0xFF) || !holds(z->offsets, points, sizeof(Vector3)) ||
                (points > 0 && z->offsets == nullptr))
                return "a zone shape does not cover its mesh";
        }
        if (PartSkin* skin = part->skin) {
            const int32_t t = skin->triangleCount;
            // The triangles are required once the skin counts any, while the matrices and entries
            // may be null whatever the count, which is what the last argument allows.
            if (!holds(skin->triangles, t, sizeof(SkinTriangle)) || !holds(skin->matricesA, t, 64, true) ||
                !holds(skin->matricesB, t, 64, true) || !holds(skin->entries, t, 16, true))
                return "a skin's arrays lie outside the data section";
            // The boundary is measured from the start of the data section and not from address
            // zero: an offset of 32 passes and 40 is refused.
            for (const void* aligned :
                 {static_cast<const void*>(skin->matricesA), static_cast<const void*>(skin->matricesB),
                  static_cast<const void*>(skin->entries)})
                if (aligned != nullptr && (static_cast<const uint8_t*>(aligned) - dataStart) % 16 != 0)
                    return "a skin's matrices are not on a 16-byte boundary";
            for (int32_t k = 0; k < t; ++k)
                for (uint8_t v : skin->triangles[k].v)
                    if (v >= points) return "a skin triangle names a point outside its mesh";
        }
    }
    for (AttachJoint* joint : c.joints) {
        if (joint == nullptr) return "a joint is missing";
        if (joint->child == nullptr || !InList(c.parts, joint->child) || joint->parent == nullptr ||
            !InList(c.parts, joint->parent))
            return "a joint's parts are not the rig's parts";
        for (AttachJoint* other : {joint->linked[0], joint->linked[1], joint->stateSource})
            if (other != nullptr && !InList(c.joints, other)) return "a joint links outside the rig";
        if (joint->state < 0 || joint->state >= AttachJoint::kStates)
            return "a joint's state is out of range";
        // This comes before the loop over rotationPoints below, which would otherwise run past the
        // joint's fixed array on a large count.
        if (joint->rotationCount > AttachJoint::kMaxRotationPoints)
            return "a joint has too many rotation points";
        const int32_t points = joint->child->mesh != nullptr ? joint->child->mesh->pointCount : 0;
        // Without a mesh there are no points to compare with, so a joint whose child has none
        // keeps its point numbers unchecked.
        if (points > 0) {
            if (joint->translationPoint >= points || joint->sensorPoint >= points)
                return "a joint names a point outside its part's mesh";
            for (int k = 0; k < joint->rotationCount; ++k)
                if (joint->rotationPoints[k] >= points)
                    return "a joint names a point outside its part's mesh";
        }
    }
    for (PartMount& mount : c.mounts) {
        if (mount.part < -1 || mount.part >= n || mount.meshPart < -1 || mount.meshPart >= n ||
            mount.joint < -1 || mount.joint >= c.joints.count)
            return "a mount names a part or joint outside the rig";
        // Ending the strings at their last byte bounds later string reads, at the price of cutting
        // a longer name to 127 characters. The anchors become -1 whatever the image held, and
        // AcceptImage likewise drops the stored anchor list.
        mount.name[127] = mount.entryName[127] = mount.slotName[127] = '\0';
        mount.anchors[0] = mount.anchors[1] = -1;
    }
    for (PartModelEntry& entry : c.models)
        entry.name[127] = entry.partName[127] = '\0';
    // Comes last because RecordsApart dereferences parts and joints without testing for null and
    // trusts their counts, which the checks above have settled.
    if (!RecordsApart()) return "records of the rig overlap";
    return nullptr;
}

// The rig writes its records and arrays in place as it runs: two that share
// bytes would let one's values (a mesh's points) overwrite the other (a
// mesh's own pointers). The same record named twice is one record.
bool AttachSystemInPhysics::RecordsApart() const {
    const AttachCore& c = mCore;
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    auto add = [&](const void* p, int64_t count, uint64_t size) {
        if (p == nullptr || count <= 0) return;
        const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
        spans.emplace_back(begin, begin + uintptr_t(uint64_t(count) * size));
    };
    add(c.parts.data, c.parts.count, 4);
    add(c.joints.data, c.joints.count, 4);
    add(c.models.data, c.models.count, sizeof(PartModelEntry));
    add(c.extraRecords.data, c.extraRecords.count, 4);
    add(c.mounts.data, c.mounts.count, sizeof(PartMount));
    add(c.bounds, 1, sizeof(PartBoundsRecord));
    add(c.requests, 1, sizeof(DamageRequests));
    add(c.stateContext, 1, sizeof(AttachStateContext));
    for (uint8_t* record : c.extraRecords)
        add(record, 1, 332);
    for (const AttachPart* part : c.parts) {
        add(part, 1, sizeof(AttachPart));
        add(part->children, part->childCount, 4);
        add(part->joints, part->jointCount, 4);
        add(part->hanging, part->hangingCount, 4);
        add(part->zoneMin.data, part->zoneMin.count, sizeof(Vector3));
        add(part->zoneMax.data, part->zoneMax.count, sizeof(Vector3));
        add(part->zoneDeforms.data, part->zoneDeforms.count, 4);
        const DeformMesh* mesh = part->mesh;
        const int32_t points = mesh != nullptr ? mesh->pointCount : 0;
        if (mesh != nullptr) {
            add(mesh, 1, sizeof(DeformMesh));
            add(mesh->points, points, sizeof(DeformPoint));
            add(mesh->restPoints, points, sizeof(DeformPoint));
            add(mesh->springs, mesh->springCount, sizeof(DeformSpring));
            add(mesh->restSprings, mesh->springCount, sizeof(DeformSpring));
            add(mesh->records, mesh->recordCount, 32);
            add(mesh->restRecords, mesh->recordCount, 32);
        }
        for (const PartZoneDeform* z : part->zoneDeforms) {
            add(z, 1, sizeof(PartZoneDeform));
            if (z != nullptr) add(z->offsets, points, sizeof(Vector3));
        }
        if (const PartSkin* skin = part->skin) {
            add(skin, 1, sizeof(PartSkin));
            add(skin->triangles, skin->triangleCount, sizeof(SkinTriangle));
            add(skin->matricesA, skin->triangleCount, 64);
            add(skin->matricesB, skin->triangleCount, 64);
            add(skin->entries, skin->triangleCount, 16);
        }
    }
    for (const AttachJoint* joint : c.joints)
        add(joint, 1, sizeof(AttachJoint));
    // Sorted by start, an overlap between two ranges also shows between some pair of neighbours,
    // so one pass is enough. Ranges 0 to 16 and 16 to 32 merely touch and pass; 0 to 20 and 16 to
    // 32 cross and fail. Identical ranges are skipped as one record named twice.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i] != spans[i - 1] && spans[i].first < spans[i - 1].second) return false;
    return true;
}

// ---- loading --------------------------------------------------------------------------------

namespace {

// The damage files asked for, by the instance number of the rig that asked
// (numbers below 1,000); an entry is forgotten when its file goes.
ResourceFile* gDamageFiles[AttachSystemInPhysics::kDamageFileTableSize] = {};

// Searches the whole table, since one file may stand under several instance numbers. The callers
// here run it before UnloadResourceFile, so that no entry is left pointing at a resource that has
// gone.
void ForgetDamageFile(const ResourceFile* file) {
    for (ResourceFile*& entry : gDamageFiles)
        if (entry == file) entry = nullptr;
}

} // namespace

void* AttachSystemInPhysics::GetDamageFileOfInstance(int32_t instance) {
    return instance >= 0 && instance < kDamageFileTableSize ? gDamageFiles[instance] : nullptr;
}

// True means that a file is held or on its way, not that the rig has its records; those arrive
// later through OnDamageFileLoaded. False means nothing was started, for want of a vehicle, a type
// name, a fitting path or the file.
bool AttachSystemInPhysics::RequestDamageFile() {
    // One image per rig: a second request while one is held starts nothing.
    if (mResource != nullptr || mImage != nullptr) return true;
    const IVehicle* vehicle = GetVehicle();
    const char* carType = vehicle != nullptr
                              ? Physics::DamageCarDataService::Get().GetCarTypeName(vehicle->GetCarType())
                              : nullptr;
    if (carType == nullptr || carType[0] == '\0') return false;
    char name[260];
    // The result of snprintf is the length the full path needs, so 260 or more means it was cut.
    // The request is then dropped instead of looking for a file under a shortened name.
    if (std::snprintf(name, sizeof name, "CARS\\Damage\\%s.damage", carType) >= int(sizeof name))
        return false;
    if (!bFileExists(name)) return false;
    ResourceFile* file = CreateResourceFile(name, 6, 0, 0, 0);
    if (file == nullptr) return false;
    // Stored before BeginLoading, because the completion callback takes the file from this field
    // and does nothing when it is null.
    mResource = file;
    if (mInstance >= 0 && mInstance < kDamageFileTableSize) gDamageFiles[mInstance] = file;
    const int pool = Physics::GetDamagePool();
    // A negative number stands for no damage pool, and the main pool is used instead. The pool
    // number and the alignment share one value, with the alignment shifted up above the pool.
    file->SetAllocationParams(
        (pool >= 0 ? unsigned(pool) : unsigned(kMainPool)) | (4u << kMemoryPoolAlignmentShift), "damage");
    file->ReportFailureAs("the car keeps its shape");
    // The rig is passed as the callback's argument and dereferenced there, so it has to exist
    // still when loading completes.
    file->BeginLoading(&AttachSystemInPhysics::OnDamageFileLoaded, this);
    return true;
}

void AttachSystemInPhysics::OnDamageFileLoaded(void* argument) {
    auto* rig = static_cast<AttachSystemInPhysics*>(argument);
    auto* file = static_cast<ResourceFile*>(rig->mResource);
    if (file == nullptr) return;
    if (file->HasFailed() || file->GetMemory() == nullptr) {
        ConsolePrintf("AttachSystemInPhysics: %s could not be read\n", file->GetName());
        rig->mResource = nullptr;
        ForgetDamageFile(file);
        UnloadResourceFile(file);
        return;
    }
    // When the image is accepted the file stays loaded and mResource keeps it, because the rig
    // goes on using the records inside its memory. When it is refused nothing refers to the block
    // any more, and the file can go.
    if (!rig->AcceptImage(file->GetMemory(), uint32_t(file->GetSize()), file->GetName())) {
        rig->mResource = nullptr;
        ForgetDamageFile(file);
        UnloadResourceFile(file);
    }
}

// Takes the block over in place: on success the rig's parts, joints and meshes are addresses
// inside it, so it must outlive the rig's use of them. Only a rig without records accepts one. On
// refusal the block still belongs to the caller.
bool AttachSystemInPhysics::AcceptImage(void* block, uint32_t size, const char* name) {
    if (IsLoaded() || GetPartCount() != 0) return false;
    const char* why = nullptr;
    bool ok = MemImageLoadObj::SetImage(block, size, &why);
    if (ok) {
        // The reader lives only in this scope, so its destructor has already freed the shared
        // state for the next image when the rest of the function runs, including OnImageArrived.
        MemImageLoadObj io;
        ok = TransferImage(io);
        if (!ok)
            why = io.GetFailure() != nullptr ? io.GetFailure()
                                             : "a record or array lies outside the data section";
        if (ok) why = CheckImageRecords(io, io.GetDataStart());
        ok = ok && why == nullptr;
    }
    if (!ok) {
        // Nothing of the image stays: the rig is as before, without records.
        char message[384];
        std::snprintf(message, sizeof message, "damage image %s is damaged (%s); the car keeps its shape",
                      name != nullptr ? name : "(unnamed)", why != nullptr ? why : "unreadable");
        ConsolePrintf("AttachSystemInPhysics: %s\n", message);
        // Every car of the type reads the same image: it is named once.
        if (name == nullptr || ClaimDataFileReport(name)) Physics::ReportDamageProblem(message);
        // TransferImage may have copied blocks whose pointers lead into memory the caller is about
        // to unload, so both structures are wiped whole. The lines after it put back the values
        // that are not zero in an empty rig: the slot map, the step length and the root frame.
        std::memset(&mCore, 0, sizeof mCore);
        std::memset(&mDef, 0, sizeof mDef);
        for (int32_t& slot : mDef.carSlotMap)
            slot = -2;
        mDef.stepLength = kStep;
        mDef.rootFrame = Matrix4Identity();
        return false;
    }
    // The context's contents come from the image as they were stored, and the pointer pass does
    // not resolve its owner, so it is set here.
    mCore.stateContext->owner = this;
    // The arrays stay as the image holds them; those the rig grows at run
    // time (loose parts, anchors, the damage requests) start without storage
    // and take it from the heap as they grow, freed with the rig.
    auto fixed = [](auto& array) { array.capacity = array.count; };
    // With the capacity equal to the count there is no spare room, so nothing is appended in place
    // over whatever follows the array in the image.
    fixed(mCore.parts);
    fixed(mCore.joints);
    fixed(mCore.models);
    fixed(mCore.extraRecords);
    fixed(mCore.mounts);
    mCore.looseParts = {};
    mDef.anchors = {};
    // FreeGrownArrays frees only arrays marked as owning, so the mark is set before the list takes
    // its first storage from the heap.
    mDef.anchors.owns = 1;
    mCore.requests->dents = {};
    mCore.requests->crushes = {};
    for (AttachPart* part : mCore.parts) {
        // The pointer pass does not touch the model, so the value read from the image means
        // nothing in this run. The attached mark is cleared with it, as no mount has been attached
        // yet.
        part->model = nullptr;
        part->flags &= ~AttachPart::kMountAttached;
        fixed(part->zoneMin);
        fixed(part->zoneMax);
        fixed(part->zoneDeforms);
    }
    // Set once the records are complete and before OnImageArrived, so that code called from there
    // finds a rig that already holds its image.
    mImage = block;
    OnImageArrived();
    return true;
}

// Must run while the image is still loaded, because the damage requests it reads lie inside it.
// Arrays that still point into the image carry no owning mark and are just emptied.
void AttachSystemInPhysics::FreeGrownArrays() {
    auto release = [](auto& array) {
        if (array.owns) FreeRigStorage(array.data);
        array = {};
    };
    release(mCore.looseParts);
    release(mDef.anchors);
    if (mCore.requests != nullptr) {
        release(mCore.requests->dents);
        release(mCore.requests->crushes);
    }
}

// After this, pointers into the image are dangling, so the rig must have finished with its parts,
// joints and meshes.
void ReleaseDamageImage(void* resource) {
    ForgetDamageFile(static_cast<const ResourceFile*>(resource));
    UnloadResourceFile(static_cast<ResourceFile*>(resource));
}

// ---- state snapshots ------------------------------------------------------------------------

namespace {

// One piece of a snapshot at the context's length: copied out (mode 1) or
// in (mode 2) when there is a buffer with room for it; the length grows in
// every case.
void Piece(AttachStateContext& context, void* state, uint32_t bytes) {
    // With a size of 100 and a length of 80, a piece of 28 bytes finds 20 left and is not copied.
    // The length still becomes 108, which is past the size, so no later piece is copied either,
    // even a smaller one.
    const bool room = context.buffer != nullptr && context.length >= 0 && context.size >= context.length &&
                      uint32_t(context.size - context.length) >= bytes;
    if (room && state != nullptr) {
        if (context.mode == 1)
            std::memcpy(context.buffer + context.length, state, bytes);
        else if (context.mode == 2)
            std::memcpy(state, context.buffer + context.length, bytes);
    }
    // Growing without a copy is what lets the same walk measure a snapshot, and it keeps the
    // pieces after a null state at their places.
    context.length += int32_t(bytes);
}

} // namespace

// Saving, restoring and measuring share this one walk, so the layout is the same for the three.
// The order and sizes of the pieces are the snapshot format: a buffer can be read back only by a
// rig with matching joints, parts, meshes and zone shapes.
int32_t AttachSystemInPhysics::TransferState(AttachStateContext& context) {
    // The 28 bytes run on from rigTime over the members behind it, and the piece after it covers
    // bytes 8 to 307 of the definition. Moving or adding members in those stretches changes what a
    // snapshot holds.
    Piece(context, &mCore.rigTime, 28);
    Piece(context, reinterpret_cast<uint8_t*>(&mDef) + (1736 - 1728), 300);
    for (AttachJoint* joint : mCore.joints)
        Piece(context, joint != nullptr ? &joint->cleared952 : nullptr, 16);
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr) continue;
        // The part's kind and its mount's attachment are the rig's own, never
        // a snapshot's.
        const uint32_t kept = part->flags & (AttachPart::kMeshPart | AttachPart::kMountAttached);
        const int16_t slot = part->damage.carSlot;
        // These 28 bytes begin at the flags and reach over the damage slot, which is why both were
        // saved above and are put back after a restore.
        Piece(context, &part->flags, 28);
        if (context.mode == 2) {
            part->flags = (part->flags & ~(AttachPart::kMeshPart | AttachPart::kMountAttached)) | kept;
            part->damage.carSlot = slot;
        }
        // The flag tested is the rig's own, put back just above, so a buffer cannot switch a part
        // to the other layout halfway through. A mesh part with 10 points and 2 zone shapes takes
        // 28 + 40 + 240 + 8 = 316 bytes; a part without the flag takes 28 + 64 = 92.
        if (part->flags & AttachPart::kMeshPart) {
            DeformMesh* mesh = part->mesh;
            const int32_t points = mesh != nullptr && mesh->points != nullptr ? mesh->pointCount : 0;
            for (int32_t i = 0; i < points; ++i)
                Piece(context, &mesh->points[i].crumple, 4);
            for (AttachArray<Vector3>* offsets : {&part->zoneMin, &part->zoneMax})
                for (int32_t i = 0; i < points; ++i)
                    Piece(context, offsets->Has(i) ? &offsets->data[i] : nullptr, 12);
            // A missing zone shape takes no bytes at all, unlike a missing zone offset above,
            // which still takes its 12.
            for (PartZoneDeform* z : part->zoneDeforms)
                if (z != nullptr) Piece(context, &z->fraction, 4);
        } else {
            Piece(context, &part->world, 64);
        }
    }
    return context.length;
}

// A null buffer makes Piece count without copying, and mode 1 keeps the restoring branch out, so
// the rig is not changed. With 2 joints and 2 parts that are not mesh parts the result is 28 + 300
// + 32 + 184 = 544.
int32_t AttachSystemInPhysics::MeasureState() {
    AttachStateContext measure{this, nullptr, 0, 0, 1};
    return TransferState(measure);
}

// Puts the snapshot's damage onto the rig where it stands now, not where it stood when saved. The
// values are read first, then brought into range, and then the parts are placed, reshaped and
// listed again from them. A result above size means that the buffer was too short for some pieces.
int32_t AttachSystemInPhysics::RestoreState(const void* buffer, int32_t size) {
    // The present frame and loaded mark are taken before Reset and the transfer, which may
    // overwrite them.
    const Matrix4 C = mDef.rootFrame;
    const uint8_t loaded = mDef.loaded;
    Reset();
    // The const can be cast away because mode 2 only reads from the buffer.
    AttachStateContext local{this, static_cast<uint8_t*>(const_cast<void*>(buffer)), size, 0, 2};
    AttachStateContext& context = mCore.stateContext != nullptr ? *mCore.stateContext : local;
    context = local;
    const int32_t length = TransferState(context);
    // What the rig leans on stays in range whatever the buffer held.
    mDef.loaded = loaded;
    if (mInert) mDef.active = 0;
    // Written as negated comparisons so that a NaN fails them too: 0, -1, 2 and NaN all become
    // kStep, while 1 stays.
    if (!(mDef.stepLength > 0.0f) || !(mDef.stepLength <= 1.0f)) mDef.stepLength = kStep;
    for (AttachJoint* joint : mCore.joints)
        if (joint != nullptr && (joint->state < 0 || joint->state >= AttachJoint::kStates)) joint->state = 0;
    const Matrix4 S = mDef.rootFrame;
    // Undoes the snapshot's root frame and applies the present one. If the root was saved at x =
    // 10 with a loose part at 12 and the rig now stands at 50, unrotated, the part goes to 52.
    // With equal frames nothing moves.
    const Matrix4 T = Mul(Inverse(S), C);
    if (AttachPart* root = mCore.root) {
        root->flags &= ~AttachPart::kMatrixInvalid;
        Place(*root, C, false, 1.0f, 1.0f);
    }
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr || part == mCore.root || IsMeshPart(*part)) continue;
        if (part->flags & AttachPart::kLoose) {
            const Matrix4 W = Mul(part->world, T);
            Place(*part, W, true, 0.0f, 0.0f);
            // Both poses get the same value, so the jump from the saved place to the new one
            // leaves no difference between them that would look like movement.
            part->previousWorld = part->world = W;
            InvalidateSubtree(*part);
            // Cleared after InvalidateSubtree, since this part's own matrix has just been set and
            // is current, unlike those of the parts below it.
            part->flags &= ~AttachPart::kMatrixInvalid;
        } else {
            InvalidateSubtree(*part);
        }
    }
    // A snapshot holds only crumple values, zone offsets and fractions for a mesh, so its shape
    // has to be worked out again from them. This waits until the parts above have been placed.
    for (AttachPart* part : mCore.parts)
        if (part != nullptr && IsMeshPart(*part) && !(part->flags & AttachPart::kDetached))
            ReshapePart(*part);
    for (AttachPart* part : mCore.parts) {
        if (part == nullptr || IsMeshPart(*part) || !(part->flags & AttachPart::kLoose)) continue;
        // The list of loose parts is not in the snapshot and is rebuilt here from the flags.
        AppendLoose(*part);
        if (!(part->flags & AttachPart::kFollowingModel)) continue;
        if (part->model == nullptr && !(part->flags & AttachPart::kModelFailed)) {
            // A failed attempt is remembered in the flags, and the test above then keeps a later
            // pass from trying again.
            if (!CreatePartModel(*part)) part->flags |= AttachPart::kModelFailed;
        } else if (part->model != nullptr) {
            IRigidBody* body = part->model->GetRigidBody();
            if (body != nullptr && !body->IsActive()) body->SetActive(true);
        }
    }
    for (AttachPart* part : mCore.parts)
        if (part != nullptr && !IsMeshPart(*part) && (part->flags & AttachPart::kDetached))
            ReportSlotRemoved(*part);
    return length;
}
