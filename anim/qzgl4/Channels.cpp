// Common channel rules: frame search, attributes, default operations, the
// load-time fix-up and the checks every data block passes before it is used.
#include "anim/qzgl4/Channels.h"

#include "anim/qzgl4/MemoryPoolManager.h"

#include <cstdio>
#include <new>
#include <vector>

namespace QZGL4Anim {

// Checks animation data in a loaded image, prepares it for use and finds frames in it. Data passes
// through in a fixed order: a checker first walks a block and all it points to, noting the ranges
// it reads and the storage that objects will take, and only then does the fix-up build objects in
// the bytes in front of some blocks. The frame search relies on what the checker has established,
// above all that start times rise strictly from above 0. A bank is handled as a whole, so nothing
// in it is changed unless all of it passes.
static_assert(sizeof(void*) != 4 || sizeof(FnStatelessF3) <= kStatelessInPlaceBytes);
// The objects are built in a fixed number of bytes in front of their data, so they must not
// outgrow it. The test applies where pointers take 4 bytes and passes by itself elsewhere.
static_assert(sizeof(void*) != 4 || sizeof(FnStatelessQ) <= kStatelessInPlaceBytes);
static_assert(sizeof(void*) != 4 || sizeof(FnPoseAnim) <= kPoseAnimInPlaceBytes);

// The default for animations that do not depend on the step taken: the previous time is ignored
// and all bones are evaluated.
bool FnAnim::Update(float, float time, Out out) {
    return Evaluate(time, out, nullptr);
}

bool FnAnim::GetLength(float* length) {
    *length = 0;
    return true;
}

// A binary search, so the keys must be stored in rising order. The table is a 32-bit count
// followed by 8-byte entries, with the key in front and the value 4 bytes in, of which the low
// byte is returned. An empty table starts with hi at -1 and finds nothing; on failure value is not
// written.
bool FnAnimMemoryMap::GetAttribute(uint16_t key, uint8_t* value) const {
    const uint8_t* table = GetAttributes();
    if (table == nullptr) return false;
    int lo = 0, hi = static_cast<int>(RdU32(table)) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const uint8_t* e = table + 4 + mid * 8;
        const uint16_t k = RdU16(e);
        if (k == key) {
            *value = static_cast<uint8_t>(RdU32(e + 4) & 0xFF);
            return true;
        }
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

// The combining types are built in code and have no data block; the other types below kTypeCount
// do.
bool IsMemoryMapType(uint32_t type) {
    switch (type) {
    case kCycle:
    case kEventBlender:
    case kGraft:
    case kPoseBlender:
    case kPoseMirror:
    case kRunBlender:
    case kTurnBlender:
        return false;
    default:
        return type < kTypeCount;
    }
}

// Finds the frame at time t and how far t lies towards the next one. The table holds the start
// times of frames 1 to count - 1, as frame 0 starts at 0. With times 3, 5, 9 and t = 6 the result
// is frame 2 and weight (6 - 5) / (9 - 5) = 0.25; t = 2 gives frame 0 and weight 0.67; t = 10
// gives the last frame, 3, with weight 0.
FrameAt FindFrame(float t, int count, const uint8_t* table, int* cache) {
    FrameAt at{0, 0.0f};
    if (count <= 1) return at;
    if (table == nullptr) {
        int f = TruncTime(t);
        // Without a table frames are one time unit apart. The weight is taken before the frame is
        // clamped.
        at.weight = t - static_cast<float>(f);
        if (f < 0) f = 0;
        if (f > count - 1) f = count - 1;
        at.frame = f;
        return at;
    }
    const float first = static_cast<float>(RdU16(table));
    if (t < first) {
        at.weight = t / first;
        if (cache) *cache = 0;
        return at;
    }
    const int ti = TruncTime(t);
    const int last = count - 2; // entries 0 .. count - 2
    // The cache only says where to start. Entry k belongs to frame k + 1, so the cached frame less
    // 2 is one entry before the last hit, and the two loops below reach the right entry from any
    // start.
    int k = cache ? *cache - 2 : 0;
    if (k < 0) k = 0;
    if (k > last) k = last;
    while (k > 0 && RdU16(table + k * 2) > ti)
        --k;
    while (k < last && RdU16(table + (k + 1) * 2) <= ti)
        ++k;
    at.frame = k + 1;
    if (k < last) {
        const float a = static_cast<float>(RdU16(table + k * 2));
        const float b = static_cast<float>(RdU16(table + (k + 1) * 2));
        at.weight = (t - a) / (b - a);
    }
    if (cache) *cache = at.frame;
    return at;
}

// The time just past the start of the last frame: with start times 3, 5, 9 it is 10. Without a
// table it is the frame count.
float TableLength(int count, const uint8_t* table) {
    if (table == nullptr || count <= 1) return static_cast<float>(count);
    return static_cast<float>(RdU16(table + (count - 2) * 2)) + 1.0f;
}

// ---- fix-up ---------------------------------------------------------------------

void FixUpBlock(uint8_t* data) {
    // Reads counts and pointers without testing them, so the block must have passed the checker
    // first.
    if (data == nullptr) return;
    switch (RdU16(data)) {
    case kRawPoseChannel: {
        // Both signature tables: report codes no decoder knows.
        const uint32_t words = RdU32(data + 4);
        // Each signature table is a run of groups: a count, then that many codes. The words 2, 0,
        // 1, 1, 2 are a group with codes 0 and 1 and a group with code 2. Unknown codes are only
        // reported here and change nothing.
        for (int table = 0; table < 2; ++table) {
            const uint8_t* p = data + 16 + table * words * 4;
            uint32_t at = 0;
            while (at < words) {
                const uint32_t k = RdU32(p + at * 4);
                ++at;
                for (uint32_t c = 0; c < k && at < words; ++c, ++at)
                    if (RdU32(p + at * 4) > 2) std::printf("Bad signature channel type\n");
            }
        }
        break;
    }
    case kCompoundChannel: {
        const int n = RdU16(data + 8);
        for (int i = n - 1; i >= 0; --i)
            FixUpBlock(RdPtr(data + 12 + i * 4));
        break;
    }
    case kStatelessQ: {
        // Built with placement new in the bytes just before the block, so there is no allocation
        // to free. An attached F3 block gets its object here too, since no other case reaches it
        // through this one.
        auto* q = new (data - kStatelessInPlaceBytes) FnStatelessQ();
        q->Bind(data);
        if (uint8_t* t = RdPtr(data + 16)) {
            auto* f3 = new (t - kStatelessInPlaceBytes) FnStatelessF3();
            f3->Bind(t);
        }
        break;
    }
    case kStatelessF3:
        new (data - kStatelessInPlaceBytes) FnStatelessF3();
        break;
    case kPoseAnim:
        new (data - kPoseAnimInPlaceBytes) FnPoseAnim();
        break;
    default:
        break;
    }
}

// ---- checks -------------------------------------------------------------------------

namespace {

// Half open: end is the first address behind the range, so ranges that merely touch do not
// overlap.
struct Range {
    uintptr_t begin, end;
};

struct Checker {
    const uint8_t* base = nullptr;
    uint32_t size = 0;
    std::vector<Range> used;    // every table and block the data names
    std::vector<Range> objects; // in-place object storage

    // Tests that a range lies in the image and records it for NoOverlap. The length is compared
    // with the room left and not added to the address, so a huge length cannot wrap: in an image
    // of 100 bytes, offset 90 takes a length of 10 but not 11.
    bool In(const uint8_t* p, uint64_t length) {
        // An empty table may be left null: nothing of it is read.
        if (p == nullptr && length == 0) return true;
        const uintptr_t b = reinterpret_cast<uintptr_t>(base);
        const uintptr_t q = reinterpret_cast<uintptr_t>(p);
        if (q < b || q - b > size || length > size - (q - b)) return false;
        used.push_back({q, q + static_cast<uintptr_t>(length)});
        return true;
    }
    // Reserves the storage in front of a block where FixUpBlock will build an object. A block too
    // close to the start of the image has no room for one and fails.
    bool Object(const uint8_t* block, uint32_t bytes) {
        const uintptr_t b = reinterpret_cast<uintptr_t>(base);
        const uintptr_t q = reinterpret_cast<uintptr_t>(block);
        if (q < b + bytes || q > b + size) return false;
        // Objects hold pointers: 4-aligned storage.
        if (((q - bytes) & 3u) != 0) return false;
        objects.push_back({q - bytes, q});
        return true;
    }
    // Null or a table inside the image.
    bool OptionalIn(const uint8_t* p, uint64_t length) { return p == nullptr || In(p, length); }
    bool Attributes(const uint8_t* table) {
        if (table == nullptr) return true;
        // The count must be known to lie in the image before it is read to size the whole table.
        if (!In(table, 4)) return false;
        return In(table, 4 + static_cast<uint64_t>(RdU32(table)) * 8);
    }
    // Null, or count - 1 strictly rising u16 start times beginning above 0.
    bool Times(const uint8_t* table, int count) {
        if (table == nullptr) return true;
        // FindFrame returns before it touches the table in this case, so its contents do not
        // matter.
        if (count <= 1) return true;
        if (!In(table, static_cast<uint64_t>(count - 1) * 2)) return false;
        // Starting from 0 makes a first time of 0 fail. FindFrame divides by the first time and by
        // the gaps between neighbours, so none of these may be 0.
        uint16_t prev = 0;
        for (int i = 0; i < count - 1; ++i) {
            const uint16_t v = RdU16(table + i * 2);
            if (v <= prev) return false;
            prev = v;
        }
        return true;
    }
    bool Block(const uint8_t* data, int depth);
    bool BlockDelta(const uint8_t* d, uint16_t type);
    bool Stream(const uint8_t* stream, int rows, int* values);
    bool RawPose(const uint8_t* d);
    bool State(const uint8_t* d);
    bool Vrisk(const uint8_t* d);
    // Building an object overwrites its storage, so that storage must not hold data that is read
    // later.
    bool NoOverlap() const {
        for (const Range& o : objects)
            for (const Range& u : used)
                if (o.begin < u.end && u.begin < o.end) return false;
        return true;
    }
};

// Frames are stored in blocks of 2^shift, each with one row more than it has frames and padded to
// an even size. With 10 frames, shift 2 and 3 bytes a row, two full blocks take 16 bytes each (15
// padded) and the last 2 frames take 10 (9 padded), 42 in all.
uint64_t BlockBytes(int frames, int shift, uint64_t unit) {
    const uint64_t full = static_cast<uint64_t>(frames) >> shift;
    const uint64_t rest = static_cast<uint64_t>(frames) & ((1ull << shift) - 1);
    const uint64_t whole = (unit * ((1ull << shift) + 1) + 1) & ~1ull;
    return full * whole + (rest ? ((unit * (rest + 1) + 1) & ~1ull) : 0);
}

uint64_t Even(uint64_t v) {
    return (v + 1) & ~1ull;
}
uint64_t Four(uint64_t v) {
    return (v + 3) & ~3ull;
}

bool Checker::BlockDelta(const uint8_t* d, uint16_t type) {
    if (type == kDeltaF1 || type == kDeltaF3) {
        if (!In(d, 20)) return false;
        const int frames = RdU16(d + 12), n = RdU16(d + 14), s = d[16], c = d[17];
        const int k = type == kDeltaF3 ? 3 : 1;
        if (frames < 1 || s > 15) return false;
        // Decode buffers must fit pool blocks.
        if (n * k * 16 >= 4096) return false;
        if (!In(RdPtr(d + 4), static_cast<uint64_t>(n) * 2)) return false;
        if (!Times(RdPtr(d + 8), frames)) return false;
        const uint64_t params = 20 + static_cast<uint64_t>(n) * 12 * k;
        const uint64_t blocks = BlockBytes(frames, s, static_cast<uint64_t>(n) * k);
        // The constant entries follow the blocks: 2-byte indices from an even offset, then the
        // values from a multiple of 4. Offsets count from the start of the block, so the last one
        // is also the length to test.
        const uint64_t constIdx = Even(params + blocks);
        const uint64_t constVal = Four(constIdx + 2ull * c);
        return In(d, constVal + 4ull * k * c);
    }
    if (!In(d, 16)) return false;
    const int frames = RdU16(d + 4), n = d[6];
    if (frames < 1) return false;
    if (!Times(RdPtr(d + 8), frames)) return false;
    if (!In(RdPtr(d + 12), static_cast<uint64_t>(n))) return false;
    if (type == kDeltaSingleQ) {
        const int s = d[7];
        if (s > 15 || n * 64 >= 4096) return false;
        // The range test comes first in the condition, so each entry's byte is known to be in the
        // image before it is read.
        for (int i = 0; i < n; ++i)
            if (!In(d + 16, 14ull * (i + 1)) || d[16 + i * 14 + 12] > 2) return false;
        return In(d, 16 + 14ull * n + BlockBytes(frames, s, static_cast<uint64_t>(n)));
    }
    if (!In(d, 18)) return false;
    const int c = d[7], s = d[16];
    if (s > 15 || n * 32 >= 4096) return false;
    // The two remaining types differ only in the size of an entry's parameters, 12 or 16 bytes.
    // Both use 3 bytes per entry in a row, then one byte and 6 bytes for each constant entry.
    const uint64_t params = 18 + static_cast<uint64_t>(n) * (type == kDeltaQ ? 12 : 16);
    const uint64_t blocks = BlockBytes(frames, s, 3ull * n);
    const uint64_t bones = params + blocks;
    const uint64_t keys = Even(bones + c);
    return In(d, keys + 6ull * c);
}

// Checks a packed value stream and hands back its number of values per row. Rows start on whole
// bytes, so 5 values of 4 bits take 3 bytes. Callers pass one row fewer than they have frames or
// keys, so a single frame needs no rows.
bool Checker::Stream(const uint8_t* stream, int rows, int* values) {
    if (!In(stream, 4)) return false;
    const int v = RdU16(stream), bits = stream[2];
    if (bits != 4 && bits != 8 && bits != 16) return false;
    if (v * 4 >= 4096) return false;
    const uint64_t rowBytes = bits == 4 ? (v + 1) / 2 : (bits == 8 ? v : 2ull * v);
    if (rows < 0) rows = 0;
    *values = v;
    return In(stream, 4 + 12ull * v + rowBytes * rows);
}

bool Checker::RawPose(const uint8_t* d) {
    if (!In(d, 16)) return false;
    const uint32_t words = RdU32(d + 4), stride = RdU32(d + 8), frames = RdU32(d + 12);
    // The caps also keep the 32-bit offsets computed from words in the loop below from wrapping.
    if (frames < 1 || words > (1u << 20) || stride > (1u << 20)) return false;
    if (!In(d, 16 + 8ull * words + 4ull * stride * frames)) return false;
    // Every bone's codes consume values inside one frame's stride, and the
    // two tables agree.
    uint64_t consumed = 0;
    uint32_t at = 0;
    while (at < words) {
        const uint32_t k = RdU32(d + 16 + at * 4);
        if (RdU32(d + 16 + (words + at) * 4) != k) return false;
        ++at;
        // A group may not reach past the end of its table, or the second table's codes would be
        // read as the first's.
        if (k > words - at) return false;
        for (uint32_t c = 0; c < k; ++c, ++at) {
            const uint32_t code = RdU32(d + 16 + at * 4);
            if (RdU32(d + 16 + (words + at) * 4) != code) return false;
            // Code 0 takes four values from the frame, codes 1 and 2 take three and others none. A
            // group with codes 0 and 1 therefore needs a stride of at least 7.
            consumed += code == 0 ? 4 : (code <= 2 ? 3 : 0);
        }
    }
    return consumed <= stride;
}

bool Checker::State(const uint8_t* d) {
    if (!In(d, 10)) return false;
    const int keys = RdU16(d + 6), m = d[8], keySize = d[9];
    if (keys < 1 || keySize < 4) return false;
    if (!In(d, 10 + 2ull * m)) return false;
    // The bytes the fields take, walked as the unpacking walks them.
    uint64_t byte = 0, used = 0;
    for (int i = 0; i < m; ++i) {
        const uint16_t desc = RdU16(d + 10 + i * 2);
        // These descriptors take no room in the key.
        if (desc >= 0xC000) continue;
        static const int kWidth[6] = {1, 2, 4, 8, 16, 32};
        const int code = desc >> 13;
        if (code > 5) return false;
        const int width = kWidth[code];
        if (width < 8) {
            // A narrow field does not straddle two bytes; it moves on to the next one instead.
            // Widths 4, 2 and 4 put 6 bits in the first byte and 4 in the second, so they take 2
            // bytes.
            if (used + width > 8) {
                ++byte;
                used = 0;
            }
            used += width;
            if (used >= 8) {
                ++byte;
                used = 0;
            }
        } else {
            byte += width / 8;
            used = 0;
        }
    }
    // Four bytes of each key are not available to the fields, so 2 bytes of fields need a key size
    // of at least 6.
    if (byte + (used ? 1 : 0) > static_cast<uint64_t>(keySize - 4)) return false;
    return In(d, Four(10 + 2ull * m) + static_cast<uint64_t>(keys) * keySize);
}

bool Checker::Vrisk(const uint8_t* d) {
    if (!In(d, 20)) return false;
    const uint32_t count = RdU32(d + 4);
    if (count > (1u << 20) || !In(d, 20 + 8ull * count)) return false;
    const uint8_t* descriptors = RdPtr(d + 8);
    const uint8_t* offsets = RdPtr(d + 12);
    const uint8_t* stream = RdPtr(d + 16);
    // With no events the three pointers are not followed, so they are not tested.
    if (count == 0) return true;
    if (!In(descriptors, 12)) return false;
    const uint8_t* baseValues = RdPtr(descriptors + 4);
    const uint8_t* widths = RdPtr(descriptors + 8);
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t s = reinterpret_cast<uintptr_t>(stream);
    if (s < b || s > b + size) return false;
    // The stream does not state its length, so the end of the image is its limit.
    const uint64_t streamBytes = b + size - s;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = d + 20 + i * 8;
        const uint32_t number = RdU16(e), param = RdU16(e + 2);
        // The descriptor table states no length either, so it is tested up to the entry this event
        // names.
        if (!In(descriptors, 12 + 12ull * (number + 1))) return false;
        const uint8_t* desc = descriptors + 12 + number * 12;
        const uint32_t n = RdU16(desc + 4), first = RdU32(desc + 8);
        if (n > 32 || first > (1u << 20)) return false;
        if (n == 0) continue;
        if (!In(baseValues, 4ull * (first + n)) || !In(widths, static_cast<uint64_t>(first) + n))
            return false;
        if (!In(offsets, 2ull * (param + 1))) return false;
        uint64_t total = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const uint8_t w = widths[first + j];
            if (w > 32) return false;
            total += w;
        }
        // The offset is in bytes and the widths in bits, so both sides are compared in bits.
        // Offset 10 with 12 bits of fields ends at bit 92 and needs a stream of 12 bytes.
        if (static_cast<uint64_t>(RdU16(offsets + param * 2)) * 8 + total > streamBytes * 8) return false;
    }
    return true;
}

// Tests one block and, through its pointers, the blocks below it. The depth limit ends the
// recursion when a compound block contains itself, directly or through others. Types without a
// case fail.
bool Checker::Block(const uint8_t* d, int depth) {
    if (depth > 8 || !In(d, 4)) return false;
    if ((reinterpret_cast<uintptr_t>(d) & 3u) != 0) return false;
    const uint16_t type = RdU16(d);
    switch (type) {
    case kRawPoseChannel:
        return RawPose(d);
    case kRawEventChannel: {
        if (!In(d, 8)) return false;
        const uint32_t n = RdU32(d + 4);
        return n <= (1u << 24) && In(d, 8 + 16ull * n);
    }
    case kRawLinearChannel: {
        if (!In(d, 8)) return false;
        const int n = RdU16(d + 4), frames = RdU16(d + 6);
        if (frames < 1) return false;
        // The 2-byte list is padded to an even count so that the 4-byte values behind it stay
        // aligned: 3 entries take 8 bytes, not 6.
        return In(d, 8 + 2 * Even(n) + 4ull * n * frames);
    }
    case kDeltaLerpChan:
    case kDeltaQuatChan: {
        if (!In(d, 10)) return false;
        const int frames = RdU16(d + 8);
        int v = 0;
        if (frames < 1 || !Stream(RdPtr(d + 4), frames - 1, &v)) return false;
        // Quaternion streams hold four values per entry, so the row must divide evenly, and the
        // list at the end has one element per quaternion.
        if (type == kDeltaQuatChan && v % 4 != 0) return false;
        const int entries = type == kDeltaQuatChan ? v / 4 : v;
        return In(d, 10 + 2ull * entries);
    }
    case kKeyLerpChan:
    case kKeyQuatChan: {
        if (!In(d, 14)) return false;
        const int keys = RdU16(d + 12);
        int v = 0;
        if (keys < 1 || !Stream(RdPtr(d + 4), keys - 1, &v)) return false;
        // Unlike in other blocks the start times are required here, unless there is only one key.
        if (keys > 1 && RdPtr(d + 8) == nullptr) return false;
        if (!Times(RdPtr(d + 8), keys)) return false;
        if (type == kKeyQuatChan && v % 4 != 0) return false;
        const int entries = type == kKeyQuatChan ? v / 4 : v;
        return In(d, 14 + 2ull * entries);
    }
    case kPhaseChan: {
        if (!In(d, 10)) return false;
        const int frames = RdU16(d + 4);
        if (frames < 2) return false;
        const int flags = d[8];
        // The lowest of the four flag bits that is set picks how many frames one sample spans.
        // With 17 frames and flag 32 the step is 4, so 16 / 4 + 2 = 6 sample bytes are needed.
        const int step = (flags & 8) ? 1 : (flags & 16) ? 2 : (flags & 32) ? 4 : (flags & 64) ? 8 : 1;
        const int h = d[9] < 2 ? 2 : d[9];
        return In(d, 10ull + h + static_cast<uint64_t>((frames - 1) / step + 2));
    }
    case kCompoundChannel: {
        if (!In(d, 12)) return false;
        if (!Attributes(RdPtr(d + 4))) return false;
        const int n = RdU16(d + 8);
        if (n * 4 >= 4096 || !In(d, 12 + 4ull * n)) return false;
        for (int i = 0; i < n; ++i)
            if (!Block(RdPtr(d + 12 + i * 4), depth + 1)) return false;
        return true;
    }
    case kRawStateChan:
        return State(d);
    case kDeltaQ:
    case kDeltaQFast:
    case kDeltaSingleQ:
    case kDeltaF3:
    case kDeltaF1:
        return BlockDelta(d, type);
    case kStatelessF3: {
        if (!In(d, 24) || !Object(d, kStatelessInPlaceBytes)) return false;
        if (!Attributes(RdPtr(d + 4))) return false;
        const int frames = RdU16(d + 16), n = d[18], c = d[19];
        if (frames < 1 || !Times(RdPtr(d + 8), frames)) return false;
        if (!In(RdPtr(d + 12), 2ull * (n + c))) return false;
        const uint64_t data = 24 + 32ull * n;
        return In(d, Four(data + 6ull * n * frames) + 12ull * c);
    }
    case kStatelessQ: {
        if (!In(d, 24) || !Object(d, kStatelessInPlaceBytes)) return false;
        if (!Attributes(RdPtr(d + 4))) return false;
        const int frames = RdU16(d + 20), n = d[22], c = d[23];
        if (frames < 1 || !Times(RdPtr(d + 8), frames)) return false;
        if (!In(RdPtr(d + 12), static_cast<uint64_t>(n) + c)) return false;
        if (!In(d, 24 + 8ull * n * frames + 8ull * c)) return false;
        const uint8_t* t = RdPtr(d + 16);
        // The type is tested here because FixUpBlock builds an F3 object in front of this block
        // without looking at it.
        return t == nullptr || (In(t, 2) && RdU16(t) == kStatelessF3 && Block(t, depth + 1));
    }
    case kVriskEventChannel:
        return Vrisk(d);
    case kPoseAnim: {
        if (!In(d, 24) || !Object(d, kPoseAnimInPlaceBytes)) return false;
        const int keys = RdU16(d + 6), poses = RdU16(d + 20), slots = RdU16(d + 22);
        if (keys < 1 || !In(RdPtr(d + 8), 2ull * keys) || !In(RdPtr(d + 12), keys)) return false;
        const uint8_t* names = RdPtr(d + 12);
        // Each key names a pose by index, so an index at or above the pose count would read past
        // the pose table.
        for (int i = 0; i < keys; ++i)
            if (names[i] >= poses) return false;
        return In(RdPtr(d + 16), 16ull * slots * poses);
    }
    default:
        return false; // blenders have no data blocks
    }
}

} // namespace

// Tests a single block and all it refers to, without changing anything. The overlap test has to
// come last, once all ranges are recorded.
bool CheckDataBlock(const uint8_t* base, uint32_t size, const uint8_t* data, int depth) {
    Checker c;
    c.base = base;
    c.size = size;
    return c.Block(data, depth) && c.NoOverlap();
}

// Returns false with the bank untouched if any animation in it fails.
bool FixUpAnimationBank(uint8_t* bank, const uint8_t* gImageBase, uint32_t gImageSize) {
    if (gImageBase == nullptr) return false;
    Checker c;
    c.base = gImageBase;
    c.size = gImageSize;
    if (!c.In(bank, 24)) return false;
    const uint32_t count = RdU32(bank + 4);
    if (count > (1u << 16)) return false;
    uint8_t* anims = RdPtr(bank + 16);
    uint8_t* names = RdPtr(bank + 20);
    if (count != 0 && (!c.In(anims, 4ull * count) || !c.In(names, 4ull * count))) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* name = RdPtr(names + i * 4);
        const uintptr_t b = reinterpret_cast<uintptr_t>(gImageBase);
        const uintptr_t p = reinterpret_cast<uintptr_t>(name);
        // A name's length is not known beforehand, so its start is tested first and then a
        // terminating zero is looked for up to the end of the image.
        if (p < b || p >= b + gImageSize) return false;
        if (std::memchr(name, 0, b + gImageSize - p) == nullptr) return false;
        if (!c.Block(RdPtr(anims + i * 4), 0)) return false;
    }
    // One checker serves the whole bank, so an object of one animation is also tested against the
    // data of all the others.
    if (!c.NoOverlap()) return false;
    // The first writes to the image happen here, after every test has passed.
    for (uint32_t i = count; i-- > 0;)
        FixUpBlock(RdPtr(anims + i * 4));
    return true;
}

} // namespace QZGL4Anim
