/*
 * Turns vinyl shape-set chunks into usable structures in place, keeps the accepted sets in a ring
 * threaded through their own headers, binds one catalogue to its chunk's data, and does the 2-D
 * arithmetic that places a vinyl. Loading a set parses it layer by layer, converts its colours and
 * links it last, so lookups only meet sets that passed the checks. Registry nodes, layer pointers
 * and catalogue tables all point into chunk memory, so the matching unload must run before that
 * memory is released or reused.
 */
#include "car/vinyl/VinylShapeData.h"

#include "core/Angle16.h"
#include "render/resources/StreamingPacks.h"

#include <cmath>
#include <cstring>

namespace {

// Registry: circular doubly linked list through words 0 and 1 of each header.
VinylShapeSet* gRegistryHead = nullptr;
// Borrowed from the caller of SetKeyTable, so the entries must outlive their use here.
const VinylRegistry::KeyEntry* gKeyTable = nullptr;
int gKeyCount = 0;

// Compares addresses, not keys, and reads nothing from the set itself, so it can be asked about a
// header whose links are still raw file data.
bool Registered(const VinylShapeSet* set) {
    if (!gRegistryHead) return false;
    const VinylShapeSet* s = gRegistryHead;
    do {
        if (s == set) return true;
        s = s->next;
    } while (s != gRegistryHead);
    return false;
}

// Appends at the tail, which is the head's prev, so the head stays the oldest set. With A and B
// loaded, adding C gives A, B, C and back to A.
void Link(VinylShapeSet* set) {
    if (!gRegistryHead) {
        set->next = set->prev = set;
        gRegistryHead = set;
        return;
    }
    VinylShapeSet* tail = gRegistryHead->prev;
    set->prev = tail;
    set->next = gRegistryHead;
    tail->next = set;
    gRegistryHead->prev = set;
}

// The set must be in the ring, since its neighbours are written through its links. A set that is
// its own next is the last one and empties the registry; removing the head moves the head to the
// next oldest.
void Unlink(VinylShapeSet* set) {
    if (set->next == set) {
        gRegistryHead = nullptr;
    } else {
        set->prev->next = set->next;
        set->next->prev = set->prev;
        if (gRegistryHead == set) gRegistryHead = set->next;
    }
    set->next = set->prev = nullptr;
}

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

// The data of a record chunk when it is 4-byte aligned and holds at least
// `need` bytes, else null.
template <class T> T* Record(ChunkHeader* chunk, uint32_t need = sizeof(T)) {
    // A chunk larger than the record is accepted and its extra bytes are ignored. Callers that
    // pass a need of 0 get only the alignment check and must compare the size with a count
    // themselves.
    uint8_t* data = chunk->GetData();
    return Aligned4(data) && chunk->size >= need ? reinterpret_cast<T*>(data) : nullptr;
}

// Keeps alpha and green and exchanges the other two bytes: 0x11223344 becomes 0x11443322. Applying
// it twice restores the input, so a colour must be converted exactly once.
uint32_t SwapRedBlue(uint32_t c) {
    return (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
}

// Parses one layer container into its record; false refuses the set.
bool ParseLayer(ChunkHeader* container, VinylShapeLayer** out) {
    if (container->id != kVinylLayerChunk) return false;
    ChunkWalker walk(container);
    VinylShapeLayer* layer = nullptr;
    bool any = false;
    uint32_t pathsSize = 0, pointsSize = 0;
    while (ChunkHeader* c = walk.Next()) {
        any = true;
        if (c->id == kVinylLayerRecordChunk) {
            layer = Record<VinylShapeLayer>(c);
            if (!layer) return false;
            // These words hold whatever the file stored. Clearing them lets a null pointer mean
            // that the layer has no such part, which ConvertColours relies on.
            layer->paths = nullptr, layer->points = nullptr, layer->fill = nullptr, layer->stroke = nullptr;
            layer->shadow = nullptr, layer->innerBand = nullptr, layer->offsetBand = nullptr;
            layer->gradient = nullptr;
            continue;
        }
        // The part ids run without gaps from paths to gradient, so this range test skips unknown
        // chunks and leaves the gradient as the only id that can reach the default case.
        if (c->id < kVinylPathsChunk || c->id > kVinylGradientChunk) continue;
        // The record must come before its parts, because their pointers are stored in it.
        if (!layer) return false;
        bool ok = true;
        switch (c->id) {
        case kVinylPathsChunk:
            // The table size is only remembered here; it is compared with the record's count after
            // the walk, when both tables have been seen.
            ok = (layer->paths = Record<VinylPath>(c, 0)) != nullptr, pathsSize = c->size;
            break;
        case kVinylPointsChunk:
            ok = (layer->points = Record<VinylPoint>(c, 0)) != nullptr, pointsSize = c->size;
            break;
        case kVinylFillChunk:
            ok = (layer->fill = Record<VinylFill>(c)) != nullptr;
            break;
        case kVinylStrokeChunk:
            ok = (layer->stroke = Record<VinylStroke>(c)) != nullptr;
            break;
        case kVinylShadowChunk:
            ok = (layer->shadow = Record<VinylShadow>(c)) != nullptr;
            break;
        case kVinylInnerBandChunk:
            ok = (layer->innerBand = Record<VinylInnerBand>(c)) != nullptr;
            break;
        case kVinylOffsetBandChunk:
            ok = (layer->offsetBand = Record<VinylOffsetBand>(c)) != nullptr;
            break;
        default:
            ok = (layer->gradient = Record<VinylGradient>(c)) != nullptr;
            break;
        }
        if (!ok) return false;
    }
    // A walk that stopped on an error is refused even if the chunks read so far were good.
    if (walk.Failed() || !any || !layer) return false;
    // Counts must match their tables; a missing table is allowed only for a
    // count of zero.
    if (pathsSize / 4 != layer->pathCount || (layer->pathCount && !layer->paths)) return false;
    if (pointsSize / 4 != layer->pointCount || (layer->pointCount && !layer->points)) return false;
    // Every segment's control points must lie inside the point table.
    for (uint32_t p = 0; p < layer->pathCount; ++p) {
        const VinylPath& path = layer->paths[p];
        // Neighbouring segments share an end point, so n segments use 3n + 1 points. With
        // firstPoint 4 and two segments the last index is 10, and pointCount must be at least 11.
        // The sum is made in 32 bits so that it cannot wrap at 65536.
        if (path.segmentCount && uint32_t(path.firstPoint) + 3u * path.segmentCount >= layer->pointCount)
            return false;
    }
    *out = layer;
    return true;
}

// Optional parts may be null and are passed over. The words are rewritten inside the chunk, so the
// file order is gone afterwards.
void ConvertColours(VinylShapeSet& set) {
    for (uint32_t i = 0; i < set.layerCount; ++i) {
        VinylShapeLayer& l = *set.layers[i];
        if (l.fill) l.fill->colour = SwapRedBlue(l.fill->colour);
        if (l.stroke) l.stroke->colour = SwapRedBlue(l.stroke->colour);
        if (l.shadow) l.shadow->colour = SwapRedBlue(l.shadow->colour);
        if (l.innerBand) l.innerBand->colour = SwapRedBlue(l.innerBand->colour);
        if (l.offsetBand) l.offsetBand->colour = SwapRedBlue(l.offsetBand->colour);
        if (l.gradient) {
            l.gradient->colour0 = SwapRedBlue(l.gradient->colour0);
            l.gradient->colour1 = SwapRedBlue(l.gradient->colour1);
        }
    }
}

// The set's header: the last header record, the one loading registers when
// a damaged set holds several.
VinylShapeSet* HeaderOf(ChunkHeader* chunk) {
    VinylShapeSet* header = nullptr;
    ChunkWalker walk(chunk);
    while (ChunkHeader* c = walk.Next())
        if (c->id == kVinylShapeHeaderChunk) header = Record<VinylShapeSet>(c);
    return header;
}

} // namespace

int LoadVinylShapeSetChunk(ChunkHeader* chunk) {
    if (chunk->id != kVinylShapeSetChunk) return 0;
    VinylShapeSet* header = nullptr;
    uint32_t tableSlots = 0, layersSeen = 0;
    ChunkWalker walk(chunk);
    while (ChunkHeader* c = walk.Next()) {
        if (c->id == kVinylShapeHeaderChunk) {
            header = Record<VinylShapeSet>(c);
            // Linking a header that is already in the ring would overwrite its links and break the
            // ring, so a set must be unloaded before it is loaded again from the same address.
            if (!header || Registered(header)) return 0;
            header->layers = nullptr;
            tableSlots = 0;
        } else if (c->id == kVinylLayerTableChunk) {
            // The table must follow its header and may appear once per header; the layers pointer
            // was cleared above, so a non-null value here means a second table.
            if (!header || header->layers || !Aligned4(c->GetData())) return 0;
            header->layers = reinterpret_cast<VinylShapeLayer**>(c->GetData());
            tableSlots = c->size / 4;
            // Each slot is one 32-bit word, so a table for three layers has a chunk size of 12 to
            // 15 bytes.
            if (tableSlots != header->layerCount) return 0;
            for (uint32_t i = 0; i < tableSlots; ++i)
                header->layers[i] = nullptr;
        } else if (c->id == kVinylLayerChunk) {
            // Slots fill in order; one past the table refuses the set.
            if (!header || !header->layers || layersSeen >= tableSlots) return 0;
            // The slot is written only when the whole layer passes; on failure it stays null.
            if (!ParseLayer(c, &header->layers[layersSeen])) return 0;
            ++layersSeen;
        }
    }
    if (walk.Failed() || !header || !header->layers || layersSeen != header->layerCount) return 0;
    // The conversion is its own inverse, so it is skipped when a relocation distance is reported;
    // swapping colours that were already converted would undo them.
    if (render::StreamingRelocationDistance() == 0) ConvertColours(*header);
    // Linking comes last, so every refusal above leaves the registry untouched.
    Link(header);
    return 1;
}

int UnloadVinylShapeSetChunk(ChunkHeader* chunk) {
    if (chunk->id != kVinylShapeSetChunk) return 0;
    VinylShapeSet* header = HeaderOf(chunk);
    // A set that was refused at load is not in the ring, and its layer count and pointers cannot
    // be relied on, so it is left alone and the unload still reports success.
    if (!header || !Registered(header)) return 1;
    for (uint32_t i = 0; i < header->layerCount; ++i)
        header->layers[i] = nullptr;
    // The slots are cleared through this pointer first, and Unlink then clears the header's links,
    // so no pointer into the chunk remains in the set.
    header->layers = nullptr;
    Unlink(header);
    return 1;
}

namespace VinylRegistry {

// The ring has no null end, so the walk stops on returning to the head, and the empty case is
// tested first. If two loaded sets share a key, the older one is found.
VinylShapeSet* Find(uint32_t key) {
    if (!gRegistryHead) return nullptr;
    VinylShapeSet* s = gRegistryHead;
    do {
        if (s->key == key) return s;
        s = s->next;
    } while (s != gRegistryHead);
    return nullptr;
}

VinylShapeSet* First() {
    return gRegistryHead;
}

// Walks the whole ring on each call; no running total is kept.
int Count() {
    if (!gRegistryHead) return 0;
    int n = 0;
    const VinylShapeSet* s = gRegistryHead;
    do
        ++n, s = s->next;
    while (s != gRegistryHead);
    return n;
}

void SetKeyTable(const KeyEntry* entries, int count) {
    gKeyTable = entries;
    // A null table forces the count to 0, which keeps both lookups below from reading through it.
    gKeyCount = entries ? count : 0;
}

uint32_t GetKeyByIndex(int n) {
    // With bit 15 clear the 16-bit value cannot be negative, so only the upper bound is left to
    // test. Bits above 15 are dropped: 0x10002 reads entry 2.
    if (n & 0x8000) return 0;
    const int index = int16_t(n & 0xFFFF);
    if (index >= gKeyCount) return 0;
    return gKeyTable[index].key;
}

// A linear search, so the table needs no order; the first of several equal keys wins.
int GetIndexOfKey(uint32_t key) {
    for (int i = 0; i < gKeyCount; ++i) {
        if (gKeyTable[i].key == key) return i;
    }
    return -1;
}

} // namespace VinylRegistry

VinylCatalogue& VinylCatalogue::Get() {
    static VinylCatalogue catalogue;
    return catalogue;
}

// Assigning a fresh object also drops the cached car and group pointers, which would otherwise
// still point into the old chunk's data.
void VinylCatalogue::Clear() {
    *this = VinylCatalogue();
}

bool VinylCatalogue::Bind(void* data, uint32_t size) {
    Clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || !Aligned4(bytes) || size < 24) return false;
    uint32_t h[6];
    std::memcpy(h, bytes, sizeof h);
    if (h[0] != kVinylCatalogueMagic) return false;
    // The 64-bit arithmetic keeps large counts from wrapping to a matching size. Counts of 1, 2,
    // 3, 1 and 4 give 24 + 28 + 24 + 84 + 20 + 48 = 228 bytes.
    const uint64_t expected =
        24ull + 28ull * h[1] + 12ull * h[2] + 28ull * h[3] + 20ull * h[4] + 12ull * h[5];
    if (expected != size) return false;
    const auto* a = reinterpret_cast<const VinylCatalogueCar*>(bytes + 24);
    // Every car's ranges must lie inside tables B and E.
    for (uint32_t i = 0; i < h[1]; ++i)
        if (a[i].firstB > a[i].endB || a[i].endB > h[2] || a[i].firstE > a[i].endE || a[i].endE > h[4])
            return false;
    const uint8_t* p = bytes + 24;
    tableA = a, countA = h[1], p += 28u * h[1];
    tableB = p, countB = h[2], p += 12u * h[2];
    // The 28 bytes counted for each entry of C are stored as two arrays, all the 24-byte records
    // first and then the 4-byte words of table D. Tables F and G split their 12 bytes into 8 and 4
    // the same way.
    tableC = p, countC = h[3], p += 24u * h[3];
    tableD = p, p += 4u * h[3];
    tableE = p, countE = h[4], p += 20u * h[4];
    tableF = p, countF = h[5], p += 8u * h[5];
    tableG = p;
    boundData = data;
    return true;
}

bool VinylCatalogue::GetSize(uint32_t carKey, float out[2]) {
    const VinylCatalogueCar* car = nullptr;
    // The pointer is tested along with the key because a cleared catalogue has a cached key of 0,
    // which would otherwise match a request for key 0. Failed searches are not cached.
    if (mCachedCar && mCachedKey == carKey) {
        car = mCachedCar;
    } else {
        car = FindCatalogueEntry(tableA, 0, int(countA), carKey);
        if (car) mCachedKey = carKey, mCachedCar = car;
    }
    if (!car) {
        out[0] = out[1] = 1.0f;
        return false;
    }
    out[0] = car->width;
    out[1] = car->height;
    return true;
}

int LoadVinylCatalogueChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kVinylCatalogueChunk) return 0;
    return VinylCatalogue::Get().Bind(chunk->GetData(), chunk->size) ? 1 : 0;
}

int UnloadVinylCatalogueChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kVinylCatalogueChunk) return 0;
    // Only the chunk the catalogue is bound to clears it: unloading a chunk
    // that was refused or replaced leaves the loaded catalogue alone.
    if (VinylCatalogue::Get().boundData == chunk->GetData()) VinylCatalogue::Get().Clear();
    return 1;
}

namespace {

// The table must be sorted by its first word as an unsigned number. The range is half open: hi is
// never read, and lo equal to hi means absent. Over [0, 5) the first probe is entry 2, then the
// search continues in [0, 2) or [3, 5).
template <uint32_t Stride> const uint8_t* SearchByFirstWord(const void* table, int lo, int hi, uint32_t key) {
    if (!table) return nullptr;
    const auto* base = static_cast<const uint8_t*>(table);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        uint32_t k;
        std::memcpy(&k, base + uint32_t(mid) * Stride, 4);
        if (k == key) return base + uint32_t(mid) * Stride;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Each loader object ties a chunk id to its load and unload functions; being at namespace scope,
// they are set up during static initialisation.
const ChunkLoader gShapeSetLoader(kVinylShapeSetChunk, LoadVinylShapeSetChunk, UnloadVinylShapeSetChunk);
const ChunkLoader gCatalogueLoader(kVinylCatalogueChunk, LoadVinylCatalogueChunk, UnloadVinylCatalogueChunk);

} // namespace

const VinylCatalogueCar* FindCatalogueEntry(const VinylCatalogueCar* table, int lo, int hi, uint32_t key) {
    return reinterpret_cast<const VinylCatalogueCar*>(SearchByFirstWord<28>(table, lo, hi, key));
}

const void* FindVinylTextureEntry(const void* table, int lo, int hi, uint32_t key) {
    return SearchByFirstWord<16>(table, lo, hi, key);
}

void VinylPlacement::SetRotationScale(float sx, float sy, float tx_, float ty_, float angle) {
    // The cosine is taken as the sine a quarter turn ahead. The unit square's u axis becomes sx
    // times (cos, sin) and its v axis sy times (-sin, cos).
    const float s = SinRadians(angle), co = SinRadians(angle + 1.5707964f);
    Set(co * sx, s * sx, -s * sy, co * sy, tx_, ty_);
}

void VinylPlacement::SetCentredScale(float sx, float sy) {
    // The offset keeps 0.5 fixed: for a scale of 0.5 it is 0.25, and 0.5 x 0.5 + 0.25 is 0.5
    // again.
    Set(sx, 0, 0, sy, (1.0f - sx) / 2.0f, (1.0f - sy) / 2.0f);
}

void ComposePlacements(VinylPlacement& out, const VinylPlacement& A, const VinylPlacement& B) {
    // Built in a local so that out may be the same object as A or B. B's offset passes through A's
    // linear part before A's own offset is added.
    VinylPlacement r;
    r.a = A.a * B.a + A.c * B.b;
    r.b = A.b * B.a + A.d * B.b;
    r.c = A.a * B.c + A.c * B.d;
    r.d = A.b * B.c + A.d * B.d;
    r.tx = A.a * B.tx + A.c * B.ty + A.tx;
    r.ty = A.b * B.tx + A.d * B.ty + A.ty;
    out = r;
}

void VinylPlacementRect::ToPlacement(VinylPlacement& out, float aspect) const {
    float w = width, h = height;
    // Shrinks one side and never enlarges either. A 2 by 1 rectangle with aspect 1 becomes 1 by 1;
    // with aspect 0.25 it becomes 2 by 0.5.
    if (aspect > h / w)
        w = h / aspect;
    else
        h = aspect * w;
    const float s = SinRadians(angle), co = SinRadians(angle + 1.5707964f);
    // Steps back from the centre by half of each rotated side, because the placement's offset is
    // where the corner (0, 0) lands.
    const float tx = x - w * co / 2.0f + h * s / 2.0f;
    const float ty = y - h * co / 2.0f - w * s / 2.0f;
    out.SetRotationScale(w, h, tx, ty, angle);
}

namespace {
// Truncates toward zero and clamps, NaN giving the low end.
int ClampTrunc(float v, int lo, int hi) {
    // The negated comparison is what catches NaN. Both limits are tested before the cast, since
    // converting a float outside the range of int is undefined.
    if (!(v >= float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int(v);
}
} // namespace

void PackVinylPlacement(VinylTransform& out, const VinylPlacement& p) {
    constexpr float kTwoPi = 6.2831855f;
    // The sum is where the point (0.5, 0.5) lands, measured from the middle of the texture in
    // steps of 1/512. A centre at 0.75 is stored as 128, and an identity placement as 0.
    out.x = int16_t(ClampTrunc((p.tx - 0.5f + p.a / 2.0f + p.c / 2.0f) * 512.0f, -512, 511));
    out.y = int16_t(ClampTrunc((p.ty - 0.5f + p.b / 2.0f + p.d / 2.0f) * 512.0f, -512, 511));
    // The scale is the length of the transformed axis: 1.0 is stored as 255 and 0.5 as 127. The
    // lower limit of 1 keeps a tiny scale from becoming zero.
    out.scaleX = uint8_t(ClampTrunc(std::sqrt(p.a * p.a + p.b * p.b) * 255.0f, 1, 255));
    out.scaleY = uint8_t(ClampTrunc(std::sqrt(p.c * p.c + p.d * p.d) * 255.0f, 1, 255));
    const float rotation = float(ATan2Angle16(p.a, p.b)) * kTwoPi / 65536.0f;
    // One turn is 256 steps, so an angle of 16384 out of 65536 is stored as 64.
    out.rotation = uint8_t(ClampTrunc(rotation / (kTwoPi / 256.0f), 0, 255));
    const float yAngle = float(ATan2Angle16(p.c, p.d)) * kTwoPi / 65536.0f;
    // Skew is how far the v axis lies beyond a right angle from the u axis, in steps of 1/128
    // turn.
    const int skew = ClampTrunc((yAngle - (rotation + kTwoPi / 4.0f)) / (kTwoPi / 128.0f), 0, 127);
    // The shift leaves bit 0 clear, which marks absolute mode; a skew of 10 steps is stored as 20.
    out.flags = uint8_t(skew << 1);
}
