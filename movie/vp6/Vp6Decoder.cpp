/*
 * Decodes a packet from two bit streams: a boolean-coded first part with the header, model
 * updates, macroblock types and vectors, and a second part with the coefficients, boolean or
 * Huffman coded. Vp6DecodeFrame reads the header, which may reallocate the buffers, then
 * DecodeMacroblocks updates the models and walks the macroblocks, whose blocks DecodeBlock turns
 * into pixels. Models, vector grids and three frame buffers live in Vp6Decoder and carry over
 * between packets, so packets must arrive in stream order. After a frame the buffers swap roles
 * and the new picture gets replicated borders, which later motion vectors may read. The allocator
 * and the processor variant are shared by all decoders.
 */
#include "movie/vp6/Vp6Decoder.h"

#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "core/Allocator.h"
#include "movie/vp6/Vp6Internal.h"
#include "movie/vp6/Vp6Tables.h"
#include "platform/sys/Cpu.h"

namespace movie::vp6 {
namespace {

// Null means malloc and free. AlignedFree uses whatever allocator is set at that moment, so it
// must not change while a block allocated under the former one is still held.
QZ::Allocator::ICoreAllocator* g_allocator = nullptr;
// Starts as the plain code path and stays so until Vp6SelectProcessorVariant runs; DecodeBlock
// takes its SSE2 branches when this is Sse2.
Vp6Variant g_variant = Vp6Variant::Mmx;

// Over-allocates by alignment plus a pointer slot and keeps the allocated
// pointer in the slot just below the returned address.
void* AlignedAlloc(size_t size, size_t alignment) {
    const size_t slot = sizeof(void*);
    // The returned address lies at most slot + alignment - 1 bytes above raw, so size bytes still
    // fit after it.
    size_t total = size + alignment + slot;
    void* raw = g_allocator ? g_allocator->Alloc(total, "VP6", 1) : std::malloc(total);
    if (!raw) return nullptr;
    // The alignment must be a power of two for this mask. With 8-byte pointers, raw 0x1008 and
    // alignment 16: 0x1008 + 8 + 15 = 0x101F, rounded down to 0x1010, which leaves 0x1008 to
    // 0x100F for the slot.
    uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + slot + alignment - 1) & ~(uintptr_t)(alignment - 1);
    std::memcpy(reinterpret_cast<void*>(p - slot), &raw, slot);
    // Callers rely on the zero fill: a new Vp6Decoder has null buffer pointers and zero models,
    // and new frames and grids start at zero.
    std::memset(reinterpret_cast<void*>(p), 0, size);
    return reinterpret_cast<void*>(p);
}

// Accepts null, which lets FreeBuffers run on a half-allocated decoder. The pointer must come from
// AlignedAlloc, since the word below it is taken as the real allocation.
void AlignedFree(void* block) {
    if (!block) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof(void*));
    if (g_allocator)
        g_allocator->Free(raw, 0);
    else
        std::free(raw);
}

// Wraps modulo 65,536 instead of saturating, for example 40000 becomes -25536. The SSE2 paths keep
// the low 16 bits in the same way, so both give equal results.
inline int16_t W16(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}
inline uint8_t Clamp255(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Smallest magnitude of each Huffman token 0 to 10; HuffmanValue adds the extra bits. Token 7 has
// three of them and covers 11 to 18, just below token 8 at 19. Token 11 ends a block and has no
// entry.
const uint8_t kTokenBase[11] = {0, 1, 2, 3, 4, 5, 7, 11, 19, 35, 67};

// Coefficient group of each scan position 0..63 (bool coding).
const uint8_t kCoefficientGroup[64] = {0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
                                       4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5,
                                       5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
// Positions 0 to 10 fall into the same groups as in kCoefficientGroup, but from 11 on Huffman
// coding stays in group 3 where boolean coding goes on to groups 4 and 5.
inline int HuffmanGroup(int i) {
    return i <= 1 ? 0 : i <= 4 ? 1 : i <= 10 ? 2 : 3;
}

// Quarter samples when applied to luma and eighths when applied to the half-size chroma planes, so
// one vector serves both without scaling. The vector grid is allocated at four bytes per entry,
// which this layout must keep to.
struct Vector {
    int16_t x;
    int16_t y;
};

// The coefficient partition's boolean decoder: the same decisions as
// Vp6BoolDecoder (only the top eight bits of the value take part in one), with
// the value a register wide, so that bytes enter a word at a time and seldom.
struct CoeffBoolDecoder {
    using Word = uintptr_t;
    // Width of the decision window's word, 32 or 64 bits by platform. Shifts here are written
    // against it, so both widths give the same decisions.
    static constexpr int kBits = 8 * static_cast<int>(sizeof(Word));
    Word value; // the decision window in the top eight bits, then count more bits
    int count;  // valid bits below the window; refilled when negative
    uint32_t range;
    const uint8_t* ip;
    const uint8_t* end;
};

// What a decoded block leaves for its neighbours to the right and below: whether its own DC token
// was nonzero, for the boolean DC context, and its final DC with the reference it belongs to, for
// PredictDc.
struct BlockContext {
    uint8_t nonzero;
    int8_t type;
    int16_t reference;
    int16_t dc;
};

// Raw bits, most significant first; bits past the end read as 0.
struct BitReader {
    // The position is kept in bits from the start of data, so byte and bit within the byte come
    // from one counter.
    const uint8_t* data;
    size_t size;
    size_t bit;
    // n is at most 25: a four-byte load covers the bits whenever the
    // bytes are there; near the end the bits are taken one at a time.
    uint32_t Read(int n) {
        size_t byte = bit >> 3;
        // A count of 0 must take the slow path, because the final shift by 32 - n would then be a
        // shift by the full word width, which C++ leaves undefined.
        if (n > 0 && byte + 4 <= size) {
            const uint8_t* p = data + byte;
            uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            // Drops the bits of the first byte that were read before. At most 7 go, which leaves
            // the 25 bits that the limit on n rests on.
            w <<= bit & 7;
            bit += static_cast<size_t>(n);
            return w >> (32 - n);
        }
        return ReadSlow(n);
    }
    // Takes over within the last bytes of the data, where a four-byte load would cross the end.
    // The position stops advancing a few bytes past the end, so long reads of missing data cannot
    // make it grow without bound.
    uint32_t ReadSlow(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            size_t byte = bit >> 3;
            int b = byte < size ? (data[byte] >> (7 - (bit & 7))) & 1 : 0;
            v = (v << 1) | static_cast<uint32_t>(b);
            if (byte < size + 8) ++bit;
        }
        return v;
    }
    // Reads and then restores the position, so a peek near the end sees the same zero padding as a
    // real read.
    uint32_t Peek(int n) {
        size_t saved = bit;
        uint32_t v = Read(n);
        bit = saved;
        return v;
    }
};

// A reference is odd for a leaf (token * 2 + 1) and even for an inner node (index * 2), with the
// root at node 0. Eleven nodes suffice for twelve tokens. The lookup arrays give, for the next six
// bits, how many of them are used and the reference reached.
struct HuffmanTable {
    uint16_t nodes[11][2];
    uint8_t lookupBits[64];
    uint16_t lookupNode[64];
};

// The first two different nonzero vectors among the neighbours that use one reference.
// nearestIndex is the place in the search order where nearest was found, or 12 when there is none.
struct Candidates {
    Vector nearest;
    Vector near;
    int nearestIndex;
};

} // namespace

// Allocated zero-filled by Vp6CreateDecoder without running a constructor, so members must be
// valid as plain zero bytes.
struct Vp6Decoder {
    int width, height;
    // Macroblock counts include a border of three on each side, so candidate lookups around an
    // edge macroblock stay in the grids. A width of 640 gives 639 / 16 + 7 = 46, of which 40 are
    // decoded.
    int mbCols, mbRows;
    // Size in 8-pixel units, compared with the macroblock counts of a key frame's header to detect
    // a change of size.
    int blockCols, blockRows;
    int lumaStride, chromaStride;
    size_t frameSize;
    // Owns the three frame buffers; current, previous, golden and spare merely point into this
    // array.
    uint8_t* frames[3];
    // The buffer being written. It must differ from previous and golden, since prediction reads
    // those while this one is filled.
    uint8_t* current;
    uint8_t* previous;
    uint8_t* golden;
    // The third buffer while golden and previous are the same frame; null while the other three
    // pointers are all different.
    uint8_t* spare;

    bool keyFrame;
    int quantiser;
    int flagBit;
    // Read from key frames alone, so the frames that follow keep the last key frame's setting.
    bool interlaced;
    bool goldenRefresh;
    bool huffman;
    // Start of the coefficient partition, counted in bytes from the start of the packet.
    int partitionOffset;
    int interlaceProb;

    // Reads the first partition (models, types and vectors). It advances independently of the
    // coefficient reader below, although both are consumed macroblock by macroblock.
    Vp6BoolDecoder bd;
    CoeffBoolDecoder coeffBd;
    BitReader huffReader;

    // Weights by context and type: entry 0 for the type following itself, entry 1 for it following
    // another type. Frames change them by deltas, and the two probability arrays below are
    // recomputed from them.
    uint8_t stats[3][10][2];
    uint8_t sameTypeProbs[3][10];
    uint8_t treeProbs[3][10][9];
    VectorModel vectorModels[2];

    // Nodes 0 to 4 are adapted to the neighbours in dcContextProbs before use; nodes 5 to 10 are
    // used directly.
    uint8_t dcProbs[2][11];
    uint8_t dcContextProbs[2][3][5];
    // Band number of each zigzag position. Sorting by band yields scan, and scanPlace and selector
    // follow from that, so a change here needs BuildScanOrder.
    uint8_t band[64];
    uint8_t scan[64];
    uint8_t scanPlace[64]; // raster place of each scan position
    // For a scan index, one more than the highest zigzag position reached up to there. It tells
    // the transform how much of the block can be nonzero.
    uint8_t selector[64];
    uint8_t runProbs[2][14];
    uint8_t acProbs[2][3][6][11];
    // Huffman mode: how many following blocks of this plane type (0 luma, 1 chroma) have a zero
    // DC, or no AC coefficients, without a token of their own. The counts run on across
    // macroblocks within a frame.
    int zeroDcCount[2];
    int noAcCount[2];
    HuffmanTable dcTables[2];
    HuffmanTable runTables[2];
    // Indexed by class of the preceding coefficient, plane type and group, while acProbs has plane
    // type first.
    HuffmanTable acTables[3][2][6];

    uint8_t* typeGrid;
    Vector* vectorGrid;
    int previousType;
    int blockType[6];
    Vector blockVector[6];
    int candidateOffsets[12];
    Candidates found[3];

    BlockContext* aboveLuma;
    BlockContext* aboveU;
    BlockContext* aboveV;
    // Contexts to the left: two for the luma block rows, then one for U and one for V. They are
    // reset at the start of each macroblock row.
    BlockContext left[4];
    // Last DC by plane and reference, the prediction used when neither neighbour shares the
    // block's reference.
    int16_t lastDc[3][3];

    // Six blocks of 64. They must be all zero when a macroblock starts, because the token decoders
    // store nonzero values and skip the rest.
    int16_t* coefficients;
    int dcFactor;
    int acFactor;
    bool mbInterlaced;
    bool previousInterlaced;
};

// ---------------------------------------------------------------------------
// Boolean decoder

void Vp6BoolInit(Vp6BoolDecoder* d, const uint8_t* buffer, size_t size) {
    // The buffer is borrowed, not copied, so it must outlive the decoder's use of it.
    d->buffer = buffer;
    d->size = size;
    d->range = 255;
    d->value = 0;
    // Loads four bytes with the first one on top; missing bytes count as 0, so even an empty
    // buffer gives a defined state.
    for (size_t i = 0; i < 4; ++i)
        d->value = (d->value << 8) | (i < size ? buffer[i] : 0u);
    // Eight shifts may pass before a byte is needed. At any time 8 - bitsLeft low bits of value
    // are empty.
    d->bitsLeft = 8;
    d->position = 4;
}

// Shifts the range back to 128..255 in one step (a range already there
// shifts by zero, without a branch). A byte is read into the low bits each
// time eight bits have been shifted out; one step shifts at most seven bits,
// so at most one byte enters per step.
__attribute__((always_inline)) static inline void BoolNormalise(Vp6BoolDecoder* d) {
    // The range is 1 to 255 here, so the count of leading zeros is 24 to 31. A range of 0 would
    // make the builtin's result undefined, which is why both halves of a split must stay nonzero.
    const int shift = __builtin_clz(d->range) - 24;
    d->range <<= shift;
    d->value <<= shift;
    d->bitsLeft -= shift;
    if (d->bitsLeft <= 0) {
        // With bitsLeft 3 and a shift of 5, bitsLeft is -2 and ten low bits are empty; the byte
        // goes in two places up and fills bits 2 to 9. bitsLeft then becomes 6, for the two bits
        // still empty.
        if (d->position < d->size) d->value |= static_cast<uint32_t>(d->buffer[d->position]) << -d->bitsLeft;
        // Stops one past the size, so decoding on through padding zeros cannot make the position
        // wrap round.
        if (d->position <= d->size) ++d->position;
        d->bitsLeft += 8;
    }
}

// The decision itself is as good as random, so both outcomes are computed
// and selected rather than branched to.
__attribute__((always_inline)) static inline int BoolWithSplit(Vp6BoolDecoder* d, uint32_t split) {
    // The split is compared with the top eight bits of the value. Below it the bit is 0 and the
    // range becomes the split; otherwise the bit is 1 and both value and range lose the split.
    const uint32_t big = split << 24;
    const int bit = d->value >= big;
    const uint32_t upperRange = d->range - split;
    const uint32_t upperValue = d->value - big;
    d->range = bit ? upperRange : split;
    d->value = bit ? upperValue : d->value;
    BoolNormalise(d);
    return bit;
}

// The probability is the chance of a 0 bit in 256ths. For a range of 128 to 255 the split lies
// between 1 and range - 1, even for probability 0, so neither outcome empties the range. Range 255
// with probability 128 gives 1 + (254 * 128 >> 8) = 128.
static inline int BoolDecode(Vp6BoolDecoder* d, int probability) {
    return BoolWithSplit(d, 1 + (((d->range - 1) * static_cast<uint32_t>(probability)) >> 8));
}

// An even chance: the same split as probability 128 gives, without the multiplication.
static inline int BoolLiteral(Vp6BoolDecoder* d) {
    return BoolWithSplit(d, (d->range + 1) >> 1);
}

// Bytes past the end read as 0.
static void CoeffBoolFill(CoeffBoolDecoder* d) {
    using Word = CoeffBoolDecoder::Word;
    // count + 8 bits are valid at the top, window included. After CoeffBoolInit count is -8, so
    // with a 64-bit word the first byte goes to shift 56, the very top.
    int shift = CoeffBoolDecoder::kBits - 16 - d->count; // where the next byte's low bit goes
    if (d->end - d->ip >= static_cast<ptrdiff_t>(sizeof(Word))) {
        // The bytes that fit, from one big-endian word.
        Word w;
        std::memcpy(&w, d->ip, sizeof w);
        w = sizeof(Word) == 8 ? static_cast<Word>(__builtin_bswap64(w))
                              : static_cast<Word>(__builtin_bswap32(static_cast<uint32_t>(w)));
        // Whole bytes that fit below the valid bits. With 64 bits and count -1, shift is 49 and n
        // is 7: the word drops its last byte and moves up by one, so seven new bytes join the
        // seven bits already there.
        const int n = (shift >> 3) + 1;
        if (n < static_cast<int>(sizeof(Word))) w >>= CoeffBoolDecoder::kBits - 8 * n;
        d->value |= w << (shift & 7);
        d->ip += n;
        d->count += 8 * n;
        return;
    }
    // Near the end bytes enter singly. count grows for padding zeros too, so decoding runs on over
    // missing data without a special case in the decision code.
    for (; shift >= 0; shift -= 8) {
        const Word byte = d->ip < d->end ? *d->ip++ : 0u;
        d->value |= byte << shift;
        d->count += 8;
    }
}

static void CoeffBoolInit(CoeffBoolDecoder* d, const uint8_t* buffer, size_t size) {
    d->value = 0;
    // Marks even the decision window as empty, so the fill that follows loads it.
    d->count = -8;
    d->range = 255;
    d->ip = buffer;
    d->end = buffer + size;
    CoeffBoolFill(d);
}

// The callers branch on the decision anyway, so it is a branch here too: a
// well predicted one lets the next decision start before this one is known.
// The range goes back to 128..255 by a shift of 0 to 7.
__attribute__((always_inline)) static inline int CoeffBoolWithSplit(CoeffBoolDecoder* d, uint32_t split) {
    using Word = CoeffBoolDecoder::Word;
    // One decision shifts out at most seven bits, so a check before each decision is enough to
    // keep the eight-bit window valid.
    if (d->count < 0) CoeffBoolFill(d);
    const Word big = static_cast<Word>(split) << (CoeffBoolDecoder::kBits - 8);
    int bit;
    uint32_t range;
    if (d->value >= big) {
        bit = 1;
        range = d->range - split;
        d->value -= big;
    } else {
        bit = 0;
        range = split;
    }
    const int shift = __builtin_clz(range) - 24;
    d->range = range << shift;
    d->value <<= shift;
    d->count -= shift;
    return bit;
}

static inline int BoolDecode(CoeffBoolDecoder* d, int probability) {
    return CoeffBoolWithSplit(d, 1 + (((d->range - 1) * static_cast<uint32_t>(probability)) >> 8));
}

static inline int BoolLiteral(CoeffBoolDecoder* d) {
    return CoeffBoolWithSplit(d, (d->range + 1) >> 1);
}

int Vp6BoolDecode(Vp6BoolDecoder* d, int probability) {
    return BoolDecode(d, probability);
}

int Vp6BoolLiteral(Vp6BoolDecoder* d) {
    return BoolLiteral(d);
}

// Most significant bit first: the bits 1, 0, 1 give 5. A count of 0 reads nothing and gives 0.
int Vp6BoolLiterals(Vp6BoolDecoder* d, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 1) | BoolLiteral(d);
    return v;
}

// ---------------------------------------------------------------------------
// Variant selection and allocation

Vp6Variant Vp6SelectProcessorVariant() {
    // Sets the variant for every decoder in the process. SSE2 needs CPUID, one of the two named
    // vendors and the SSE2 bit; other processors get the Mmx setting, under which DecodeBlock runs
    // the plain C++ code.
    platform::sys::CpuInfo info = platform::sys::GetCpuInfo();
    bool known =
        std::strcmp(info.vendor, "GenuineIntel") == 0 || std::strcmp(info.vendor, "AuthenticAMD") == 0;
    g_variant = info.hasCpuid && known && info.sse2 ? Vp6Variant::Sse2 : Vp6Variant::Mmx;
    return g_variant;
}

Vp6Variant Vp6CurrentVariant() {
    return g_variant;
}

// Call this before the first decoder is created, or when none is left, since blocks must go back
// to the allocator they came from.
void Vp6SetAllocator(QZ::Allocator::ICoreAllocator* allocator) {
    g_allocator = allocator;
}

// The index is masked to 0..63, the range of the header's six-bit quantiser. The factor of 4 is
// part of the scale that the transform's final shifts remove.
int Vp6DcFactor(int q) {
    return 4 * kVp6DcDequant[q & 63];
}
int Vp6AcFactor(int q) {
    return 4 * kVp6AcDequant[q & 63];
}

// Leaves the pointers null, so it can run again at destruction and so that a null current marks a
// decoder without buffers for ParseFrameHeader and Vp6DecodeFrame.
static void FreeBuffers(Vp6Decoder* d) {
    for (uint8_t*& f : d->frames) {
        AlignedFree(f);
        f = nullptr;
    }
    AlignedFree(d->coefficients);
    AlignedFree(d->aboveLuma);
    AlignedFree(d->aboveU);
    AlignedFree(d->aboveV);
    AlignedFree(d->typeGrid);
    AlignedFree(d->vectorGrid);
    d->coefficients = nullptr;
    d->aboveLuma = d->aboveU = d->aboveV = nullptr;
    d->typeGrid = nullptr;
    d->vectorGrid = nullptr;
    d->current = d->previous = d->golden = d->spare = nullptr;
}

// 4080 is 255 macroblocks of 16 pixels, the most that a key frame's eight-bit counts can express.
static bool ValidSize(int width, int height) {
    return width >= 1 && height >= 1 && width <= 4080 && height <= 4080;
}

// Geometry, context arrays, grids and frame buffers for a size.
static bool AllocateBuffers(Vp6Decoder* d, int width, int height) {
    d->width = width;
    d->height = height;
    d->mbCols = (width - 1) / 16 + 7;
    d->mbRows = (height - 1) / 16 + 7;
    d->blockCols = width / 8;
    d->blockRows = height / 8;
    // 48 border pixels on each side of luma and, with half the stride, 24 on each side of chroma.
    d->lumaStride = width + 96;
    d->chromaStride = d->lumaStride / 2;
    // Turns row and column steps into grid index steps. They depend on mbCols and so must be
    // rebuilt with each new size.
    for (int i = 0; i < 12; ++i)
        d->candidateOffsets[i] = kCandidates[i][0] * d->mbCols + kCandidates[i][1];

    // Context arrays cover every decoded macroblock column (two luma
    // contexts each) even when the width is not a multiple of 16.
    int visibleMbCols = d->mbCols - 6;
    size_t lumaCtx = static_cast<size_t>(visibleMbCols * 2 + 10);
    size_t chromaCtx = static_cast<size_t>(visibleMbCols + 10);
    size_t grid = static_cast<size_t>(d->mbCols) * d->mbRows;
    d->coefficients = static_cast<int16_t*>(AlignedAlloc(6 * 64 * sizeof(int16_t), 16));
    d->aboveLuma = static_cast<BlockContext*>(AlignedAlloc(lumaCtx * 16, 16));
    d->aboveU = static_cast<BlockContext*>(AlignedAlloc(chromaCtx * 16, 16));
    d->aboveV = static_cast<BlockContext*>(AlignedAlloc(chromaCtx * 16, 16));
    d->typeGrid = static_cast<uint8_t*>(AlignedAlloc(grid, 16));
    d->vectorGrid = static_cast<Vector*>(AlignedAlloc(grid * 4, 16));
    if (!d->coefficients || !d->aboveLuma || !d->aboveU || !d->aboveV || !d->typeGrid || !d->vectorGrid) {
        // Releases whatever was obtained, so a failure leaves no buffers at all rather than a
        // partial set.
        FreeBuffers(d);
        return false;
    }
    // Luma with 48 border rows above and below. Each chroma plane takes a quarter of that, and one
    // spare luma line follows at the end.
    size_t plane = static_cast<size_t>(d->lumaStride) * (height + 96);
    d->frameSize = plane + plane / 2 + static_cast<size_t>(d->lumaStride);
    for (uint8_t*& f : d->frames) {
        f = static_cast<uint8_t*>(AlignedAlloc(d->frameSize, 32));
        if (!f) {
            FreeBuffers(d);
            return false;
        }
    }
    // The first decoded frame goes to frames[0]; until then the zero-filled frames[1] is what
    // Vp6GetPicture shows.
    d->current = d->frames[0];
    d->previous = d->frames[1];
    d->golden = d->frames[2];
    d->spare = nullptr;
    return true;
}

static void SetQuantiser(Vp6Decoder* d, int q) {
    d->quantiser = q;
    if (Vp6AcFactor(q) == d->acFactor) return;
    d->acFactor = Vp6AcFactor(q);
    d->dcFactor = Vp6DcFactor(q);
}

// The size given here is provisional: a key frame with other dimensions replaces the buffers.
// Returns null for a size outside the valid range or when memory runs out.
Vp6Decoder* Vp6CreateDecoder(int width, int height) {
    if (!ValidSize(width, height)) return nullptr;
    auto* d = static_cast<Vp6Decoder*>(AlignedAlloc(sizeof(Vp6Decoder), 16));
    if (!d) return nullptr;
    if (!AllocateBuffers(d, width, height)) {
        AlignedFree(d);
        return nullptr;
    }
    return d;
}

void Vp6DestroyDecoder(Vp6Decoder* d) {
    if (!d) return;
    FreeBuffers(d);
    AlignedFree(d);
}

// Describes the last completed frame. The pointers lead into the decoder's own buffer, which a
// later decode may reuse and Vp6DestroyDecoder frees, so copy the pixels before calling either.
Vp6Picture Vp6GetPicture(const Vp6Decoder* d) {
    Vp6Picture p{};
    if (!d->previous) return p; // no memory for the size the last key frame announced
    p.width = d->width;
    p.height = d->height;
    p.lumaStride = d->lumaStride;
    p.chromaWidth = d->width / 2;
    p.chromaHeight = d->height / 2;
    p.chromaStride = d->chromaStride;
    uint8_t* buf = d->previous;
    size_t plane = static_cast<size_t>(d->lumaStride) * (d->height + 96);
    p.buffer = buf;
    // Skips 48 border rows and 48 border columns to reach the first visible pixel; the chroma
    // planes skip 24 of each.
    p.luma = buf + 48 * d->lumaStride + 48;
    p.u = buf + plane + 24 * d->chromaStride + 24;
    p.v = buf + plane + plane / 4 + 24 * d->chromaStride + 24;
    return p;
}

// ---------------------------------------------------------------------------
// Models

static void ComputeModeProbabilities(Vp6Decoder* d) {
    for (int c = 0; c < 3; ++c)
        for (int t = 0; t < 10; ++t)
            Vp6ComputeModeProbabilitiesFor(d->stats[c], t, &d->sameTypeProbs[c][t], d->treeProbs[c][t]);
}

void Vp6ComputeModeProbabilitiesFor(const uint8_t stats[10][2], int t, uint8_t* sameType, uint8_t* p) {
    // The result is the chance of a 0 bit, meaning that the type changes, so a larger a makes it
    // smaller. For a = 30 and b = 10: 255 - 255 * 30 / 41 = 69. The + 1 avoids a division by zero
    // when both are 0.
    unsigned a = stats[t][0], b = stats[t][1];
    *sameType = static_cast<uint8_t>(255 - 255 * a / (a + b + 1));
    unsigned w[10];
    for (int k = 0; k < 10; ++k)
        w[k] = 100u * stats[k][1];
    // The repeated type has its own flag, so it takes no share of the tree that is read when the
    // type changes.
    w[t] = 0;
    // The sums mirror the tree that ParseType walks: {0, 2, 3, 4} against the rest, then pairs. A
    // change to one without the other would misread the stream.
    unsigned w02 = w[0] + w[2], w34 = w[3] + w[4], w0234 = w02 + w34;
    unsigned w17 = w[1] + w[7], w56 = w[5] + w[6], w89 = w[8] + w[9], w5689 = w56 + w89;
    unsigned w156789 = w17 + w5689, total = w0234 + w156789;
    // Each ratio is the weight of the 0 branch over both branches. Since the divisor exceeds the
    // numerator's weight, the result stays within 1..255: 100 against 0 gives 1 + 25500 / 101 =
    // 253.
    p[0] = static_cast<uint8_t>(1 + 255 * w0234 / (total + 1));
    p[1] = static_cast<uint8_t>(1 + 255 * w02 / (w0234 + 1));
    p[2] = static_cast<uint8_t>(1 + 255 * w17 / (w156789 + 1));
    p[3] = static_cast<uint8_t>(1 + 255 * w[0] / (w02 + 1));
    p[4] = static_cast<uint8_t>(1 + 255 * w[3] / (w34 + 1));
    p[5] = static_cast<uint8_t>(1 + 255 * w[1] / (w17 + 1));
    p[6] = static_cast<uint8_t>(1 + 255 * w56 / (w5689 + 1));
    p[7] = static_cast<uint8_t>(1 + 255 * w[5] / (w56 + 1));
    p[8] = static_cast<uint8_t>(1 + 255 * w[8] / (w89 + 1));
}

// Returns 0 or a signed multiple of 4. Common sizes have short codes and others are sent as seven
// bits times 4, up to 508, so the caller must clamp the sum.
static int ParseModeDelta(Vp6BoolDecoder* bd) {
    if (!BoolDecode(bd, 205)) return 0;
    int negative = BoolLiteral(bd);
    int magnitude;
    if (!BoolDecode(bd, 171))
        magnitude = BoolDecode(bd, 83) ? 4 : 8;
    else if (BoolDecode(bd, 199))
        magnitude = 4 * Vp6BoolLiterals(bd, 7);
    else if (BoolDecode(bd, 140))
        magnitude = 12;
    else if (BoolDecode(bd, 125))
        magnitude = 16;
    else if (BoolDecode(bd, 104))
        magnitude = 20;
    else
        magnitude = 24;
    return negative ? -magnitude : magnitude;
}

static void ParseModeModels(Vp6Decoder* d) {
    for (int c = 0; c < 3; ++c) {
        // A preset replaces the whole set for this context before the deltas are added, so the two
        // steps cannot change places.
        if (BoolDecode(&d->bd, 174)) {
            int preset = Vp6BoolLiterals(&d->bd, 4);
            std::memcpy(d->stats[c], kVp6ModePresets[preset][c], sizeof(d->stats[c]));
        }
        if (BoolDecode(&d->bd, 254)) {
            for (int t = 0; t < 10; ++t)
                for (int i = 0; i < 2; ++i) {
                    int v = d->stats[c][t][i] + ParseModeDelta(&d->bd);
                    d->stats[c][t][i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        }
    }
    ComputeModeProbabilities(d);
}

// Seven bits are doubled, which gives even values up to 254, and 0 becomes 1. When the flag is 0
// the old probability stays.
static inline void UpdateProb(Vp6BoolDecoder* bd, int updateProb, uint8_t* target) {
    if (BoolDecode(bd, updateProb)) {
        int v = Vp6BoolLiterals(bd, 7) * 2;
        *target = static_cast<uint8_t>(v ? v : 1);
    }
}

static void ParseVectorModels(Vp6Decoder* d) {
    VectorModel* m = d->vectorModels;
    // The stream holds both components' flags first, then both short trees, then both sets of long
    // bits. Merging the loops would read the fields in the wrong order.
    for (int c = 0; c < 2; ++c) {
        UpdateProb(&d->bd, kVectorUpdateProbs[c].isLong, &m[c].isLong);
        UpdateProb(&d->bd, kVectorUpdateProbs[c].sign, &m[c].sign);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 7; ++i)
            UpdateProb(&d->bd, kVectorUpdateProbs[c].shortTree[i], &m[c].shortTree[i]);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            UpdateProb(&d->bd, kVectorUpdateProbs[c].longBits[i], &m[c].longBits[i]);
}

static void BuildScanOrder(Vp6Decoder* d) {
    int n = 0;
    // DC stays first whatever its band says. The other positions are sorted by band, and within a
    // band they keep their zigzag order.
    d->scan[n++] = 0;
    for (int b = 0; b < 16; ++b)
        for (int p = 1; p < 64; ++p)
            if (d->band[p] == b) d->scan[n++] = static_cast<uint8_t>(p);
    // Bands read from the stream are 4 bits, so every position is placed.
    for (int i = 0; i < 64; ++i)
        d->scanPlace[i] = kZigzag[d->scan[i]];
    // If scan begins 0, 1, 5, 2, selector begins 1, 2, 6, 6: once position 5 may be set, the lower
    // ones count as possibly set too.
    int largest = 0;
    for (int i = 0; i < 64; ++i) {
        if (d->scan[i] > largest) largest = d->scan[i];
        d->selector[i] = static_cast<uint8_t>(largest + 1);
    }
}

static void ComputeDcContextProbabilities(Vp6Decoder* d) {
    for (int pt = 0; pt < 2; ++pt)
        for (int ctx = 0; ctx < 3; ++ctx)
            for (int node = 0; node < 5; ++node) {
                // A linear adjustment of the base probability by the number of neighbours with
                // nonzero DC, clamped to 1..255. Only the first five nodes depend on the context.
                int v = ((d->dcProbs[pt][node] * kDcContextCoeffs[node][ctx][0] + 128) >> 8) +
                        kDcContextCoeffs[node][ctx][1];
                d->dcContextProbs[pt][ctx][node] = static_cast<uint8_t>(v < 1 ? 1 : v > 255 ? 255 : v);
            }
}

static void ParseCoefficientModels(Vp6Decoder* d, bool key) {
    Vp6BoolDecoder* bd = &d->bd;
    uint8_t work[11];
    // On a key frame, a node without an update takes the value last sent for the same node number,
    // or 128 if none was sent. If plane type 0 sends 60 for node 3 and type 1 sends nothing, type
    // 1 gets 60 as well. The array carries on from DC into the AC loops, so it must not be reset
    // between them.
    std::memset(work, 128, sizeof(work));
    for (int pt = 0; pt < 2; ++pt)
        for (int node = 0; node < 11; ++node) {
            if (BoolDecode(bd, kDcUpdateProbs[pt][node])) {
                int v = Vp6BoolLiterals(bd, 7) * 2;
                work[node] = static_cast<uint8_t>(v ? v : 1);
                d->dcProbs[pt][node] = work[node];
            } else if (key) {
                d->dcProbs[pt][node] = work[node];
            }
        }
    if (key) std::memcpy(d->runProbs, kDefaultRunProbs, sizeof(d->runProbs));
    if (BoolDecode(bd, 128)) {
        // Position 0 has no band update, as DC has a fixed place in the scan.
        for (int p = 1; p < 64; ++p)
            if (BoolDecode(bd, kVp6OrderUpdateProbs[p]))
                d->band[p] = static_cast<uint8_t>(Vp6BoolLiterals(bd, 4));
        BuildScanOrder(d);
    }
    for (int m = 0; m < 2; ++m)
        for (int node = 0; node < 14; ++node)
            UpdateProb(bd, kRunUpdateProbs[m][node], &d->runProbs[m][node]);
    for (int ct = 0; ct < 3; ++ct)
        for (int pt = 0; pt < 2; ++pt)
            for (int cg = 0; cg < 6; ++cg)
                for (int node = 0; node < 11; ++node) {
                    if (BoolDecode(bd, kVp6AcUpdateProbs[ct][pt][cg][node])) {
                        int v = Vp6BoolLiterals(bd, 7) * 2;
                        work[node] = static_cast<uint8_t>(v ? v : 1);
                        // The stream runs through classes outermost and plane types inside, while
                        // the array is stored with the plane type first; the index order here is
                        // deliberate.
                        d->acProbs[pt][ct][cg][node] = work[node];
                    } else if (key) {
                        d->acProbs[pt][ct][cg][node] = work[node];
                    }
                }
    // Must follow the DC updates above, from which the context probabilities are derived.
    ComputeDcContextProbabilities(d);
}

// ---------------------------------------------------------------------------
// Huffman tables

void Vp6TokenWeights(const uint8_t* p, uint32_t* w) {
    // Complements are taken against 255, and each product is cut to eight bits at once. Regrouping
    // the products would change the rounding, hence perhaps the tree, and the codes would no
    // longer match the stream.
    auto n = [](uint32_t v) { return 255u - v; };
    uint32_t P[11];
    for (int i = 0; i < 11; ++i)
        P[i] = p[i];
    // The end token comes from nodes 0 and 1. With every probability 128: w[11] = 128 * 128 >> 8 =
    // 64 and w[0] = 128 * 127 >> 8 = 63.
    w[11] = (P[0] * P[1]) >> 8;
    w[0] = (P[0] * n(P[1])) >> 8;
    w[1] = (n(P[0]) * P[2]) >> 8;
    uint32_t t = (n(P[0]) * n(P[2])) >> 8;
    uint32_t u = (t * P[3]) >> 8;
    w[2] = (u * P[4]) >> 8;
    uint32_t v = (u * n(P[4])) >> 8;
    w[3] = (v * P[5]) >> 8;
    w[4] = (v * n(P[5])) >> 8;
    uint32_t t2 = (t * n(P[3])) >> 8;
    uint32_t x = (t2 * P[6]) >> 8;
    w[5] = (x * P[7]) >> 8;
    w[6] = (x * n(P[7])) >> 8;
    uint32_t t3 = (t2 * n(P[6])) >> 8;
    uint32_t y = (t3 * P[8]) >> 8;
    w[7] = (y * P[9]) >> 8;
    w[8] = (y * n(P[9])) >> 8;
    uint32_t t4 = (t3 * n(P[8])) >> 8;
    w[9] = (t4 * P[10]) >> 8;
    w[10] = (t4 * n(P[10])) >> 8;
}

// Weights 0 to 7 stand for zero runs of 1 to 8, and weight 8 for the longer runs that carry six
// extra bits. The products follow the same tree as the run code in DecodeCoefficientsBool.
void Vp6RunWeights(const uint8_t* r, uint32_t* w) {
    auto n = [](uint32_t v) { return 255u - v; };
    uint32_t R[8];
    for (int i = 0; i < 8; ++i)
        R[i] = r[i];
    uint32_t a = (R[0] * R[1]) >> 8;
    w[0] = (a * R[2]) >> 8;
    w[1] = (a * n(R[2])) >> 8;
    uint32_t b = (n(R[1]) * R[0]) >> 8;
    w[2] = (b * R[3]) >> 8;
    w[3] = (b * n(R[3])) >> 8;
    uint32_t r4 = (n(R[0]) * R[4]) >> 8;
    uint32_t c = (r4 * R[5]) >> 8;
    w[4] = (c * R[6]) >> 8;
    w[5] = (c * n(R[6])) >> 8;
    uint32_t e = (r4 * n(R[5])) >> 8;
    w[6] = (e * R[7]) >> 8;
    w[7] = (e * n(R[7])) >> 8;
    w[8] = (n(R[0]) * n(R[4])) >> 8;
}

void Vp6BuildHuffmanTree(const uint32_t* weights, int n, uint16_t nodes[][2]) {
    struct Entry {
        uint32_t weight;
        uint16_t ref;
    };
    // Room for 24 entries, which bounds n; the callers here pass 12 and 9.
    Entry list[24];
    int count = 0;
    auto insert = [&](Entry e) {
        int pos = 0;
        // A new entry goes before those of equal weight. This tie rule decides which token gets
        // which code, so it must stay exactly so.
        while (pos < count && list[pos].weight < e.weight)
            ++pos;
        for (int k = count; k > pos; --k)
            list[k] = list[k - 1];
        list[pos] = e;
        ++count;
    };
    // Zero weights count as 1, so every token gets a code. For weights 5, 1, 1 the list becomes
    // token 2, token 1, token 0; the codes are then 1 for token 0, 01 for token 1 and 00 for token
    // 2.
    for (int i = 0; i < n; ++i)
        insert({weights[i] ? weights[i] : 1u, static_cast<uint16_t>(i * 2 + 1)});
    // Nodes are numbered downwards, so the last merge lands on node 0, where decoding starts.
    int next = n - 2;
    while (count > 1) {
        Entry e0 = list[0], e1 = list[1];
        for (int k = 2; k < count; ++k)
            list[k - 2] = list[k];
        count -= 2;
        nodes[next][0] = e0.ref;
        nodes[next][1] = e1.ref;
        insert({e0.weight + e1.weight, static_cast<uint16_t>(next * 2)});
        --next;
    }
}

static void BuildTable(HuffmanTable* t, const uint32_t* weights, int n) {
    Vp6BuildHuffmanTree(weights, n, t->nodes);
    // Walks the tree for each possible six-bit prefix. A one-bit code fills 32 entries; a code
    // longer than six bits leaves an even reference, from which HuffmanDecode carries on.
    for (int v = 0; v < 64; ++v) {
        uint16_t ref = 0;
        int bits = 0;
        while (!(ref & 1) && bits < 6) {
            ref = t->nodes[ref >> 1][(v >> (5 - bits)) & 1];
            ++bits;
        }
        t->lookupBits[v] = static_cast<uint8_t>(bits);
        t->lookupNode[v] = ref;
    }
}

static void BuildHuffmanTables(Vp6Decoder* d) {
    uint32_t w[12];
    for (int pt = 0; pt < 2; ++pt) {
        // Huffman DC tables come from the base probabilities, without the neighbour contexts that
        // boolean coding uses.
        Vp6TokenWeights(d->dcProbs[pt], w);
        BuildTable(&d->dcTables[pt], w, 12);
    }
    for (int m = 0; m < 2; ++m) {
        Vp6RunWeights(d->runProbs[m], w);
        BuildTable(&d->runTables[m], w, 9);
    }
    for (int ct = 0; ct < 3; ++ct)
        for (int pt = 0; pt < 2; ++pt)
            for (int cg = 0; cg < 6; ++cg) {
                Vp6TokenWeights(d->acProbs[pt][ct][cg], w);
                BuildTable(&d->acTables[ct][pt][cg], w, 12);
            }
}

static int HuffmanDecode(BitReader* r, const HuffmanTable* t) {
    uint32_t v = r->Peek(6);
    // Consumes the bits of the code alone and not all six that were looked at.
    r->Read(t->lookupBits[v]);
    uint16_t ref = t->lookupNode[v];
    while (!(ref & 1))
        ref = t->nodes[ref >> 1][r->Read(1)];
    return ref >> 1;
}

// ---------------------------------------------------------------------------
// Coefficients

static int DecodeTokenValue(CoeffBoolDecoder* bd, const uint8_t* p, const uint8_t* q, int* cls) {
    if (!BoolDecode(bd, p[2])) {
        *cls = 1;
        return 1;
    }
    *cls = 2;
    // Magnitudes 2, 3 and 4 end here. p and q differ for DC, where nodes up to 4 are
    // context-adapted and the later ones are not; for AC the caller passes one array as both.
    if (!BoolDecode(bd, p[3])) return BoolDecode(bd, p[4]) ? 3 + BoolDecode(bd, q[5]) : 2;
    // Larger magnitudes fall into six categories, each with a base value and a number of extra
    // bits, sent from the highest bit down with a probability per bit.
    int cat;
    if (!BoolDecode(bd, q[6]))
        cat = BoolDecode(bd, q[7]);
    else if (!BoolDecode(bd, q[8]))
        cat = 2 + BoolDecode(bd, q[9]);
    else
        cat = 4 + BoolDecode(bd, q[10]);
    int extra = 0;
    for (int b = kCategoryBits[cat] - 1; b >= 0; --b)
        extra |= BoolDecode(bd, kCategoryProbs[cat][b]) << b;
    return kCategoryBase[cat] + extra;
}

static int DecodeCoefficientsBool(Vp6Decoder* d, int16_t* block, int pt, BlockContext* left,
                                  BlockContext* above) {
    // Only 16-bit coefficients are stored while decoding (the contexts'
    // bytes are written once it is done), so the decoder's state, which no
    // 16-bit store can alias, stays in registers.
    CoeffBoolDecoder* bd = &d->coeffBd;
    // The number of neighbours with a nonzero DC token, 0 to 2.
    int ctx = left->nonzero + above->nonzero;
    const uint8_t* P = d->dcContextProbs[pt][ctx];
    const uint8_t* Q = d->dcProbs[pt];
    int cls = 0;
    const uint8_t nonzero = static_cast<uint8_t>(BoolDecode(bd, P[0]));
    if (nonzero) {
        int v = DecodeTokenValue(bd, P, Q, &cls);
        block[0] = W16(BoolLiteral(bd) ? -v : v);
    }
    int i = 1;
    while (i <= 63) {
        const uint8_t* A = d->acProbs[pt][cls][kCoefficientGroup[i]];
        // Past position 1, class 0 means that a zero run has just ended. The coefficient after a
        // run is known to be nonzero, so the stream holds no zero flag for it and reading one
        // would lose step. At position 1 class 0 just means a zero DC, and the flag is there.
        if ((i > 1 && cls == 0) || BoolDecode(bd, A[0])) {
            int v = DecodeTokenValue(bd, A, A, &cls);
            block[d->scanPlace[i]] = W16(BoolLiteral(bd) ? -v : v);
            ++i;
        } else {
            // After a zero flag, a 0 here ends the block and a 1 announces a zero run.
            if (!BoolDecode(bd, A[1])) break;
            const uint8_t* R = d->runProbs[i < 6 ? 0 : 1];
            int run;
            if (!BoolDecode(bd, R[0])) {
                run = !BoolDecode(bd, R[1]) ? 1 + BoolDecode(bd, R[2]) : 3 + BoolDecode(bd, R[3]);
            } else if (!BoolDecode(bd, R[4])) {
                run = !BoolDecode(bd, R[5]) ? 5 + BoolDecode(bd, R[6]) : 7 + BoolDecode(bd, R[7]);
            } else {
                // Nine plus six bits sent lowest first, so 9 to 72. This can carry i past 63,
                // which ends the loop and is why the selector index below is clamped.
                run = 9;
                for (int b = 0; b < 6; ++b)
                    run += BoolDecode(bd, R[8 + b]) << b;
            }
            // The run counts the current position too: run 3 at i = 4 skips 4, 5 and 6 and goes on
            // at 7.
            i += run;
            cls = 0;
        }
    }
    left->nonzero = above->nonzero = nonzero;
    // i is one past the last coded place, so a block with no AC coefficients gives selector[1],
    // which is at least 2, and does not take the transform's DC-only shortcut.
    return d->selector[i < 63 ? i : 63];
}

static int HuffmanValue(BitReader* r, int token) {
    int v = kTokenBase[token];
    // Tokens 5 to 9 have 1 to 5 extra bits and token 10 has 11. Token 7 with the bits 101 gives 11
    // + 5 = 16. The sign bit follows.
    if (token > 4) v += static_cast<int>(r->Read(token < 10 ? token - 4 : 11));
    return r->Read(1) ? -v : v;
}

static int DecodeCoefficientsHuffman(Vp6Decoder* d, int16_t* block, int pt) {
    BitReader* r = &d->huffReader;
    int cls;
    if (d->zeroDcCount[pt] > 0) {
        --d->zeroDcCount[pt];
        cls = 0;
    } else {
        int token = HuffmanDecode(r, &d->dcTables[pt]);
        // An end token in the DC place means the whole block is empty. It returns before the AC
        // run count is looked at, so such a block does not use up one of that count.
        if (token == 11) return d->selector[0];
        if (token == 0) {
            // The number of further blocks with a zero DC, in growing codes: 0 or 1 directly, 2 to
            // 5, 6 to 9, and 10 to 73.
            int n = static_cast<int>(r->Read(2));
            if (n == 2)
                n = 2 + static_cast<int>(r->Read(2));
            else if (n == 3)
                n = r->Read(1) ? 10 + static_cast<int>(r->Read(6)) : 6 + static_cast<int>(r->Read(2));
            d->zeroDcCount[pt] = n;
            cls = 0;
        } else {
            int v = HuffmanValue(r, token);
            block[0] = W16(v);
            cls = (v < 0 ? -v : v) < 2 ? 1 : 2;
        }
    }
    // This block has no AC by an earlier count; selector[0] is 1, so the transform uses DC alone.
    if (d->noAcCount[pt] > 0) {
        --d->noAcCount[pt];
        return d->selector[0];
    }
    int i = 1;
    int last = 0;
    while (i <= 63) {
        last = i;
        int token = HuffmanDecode(r, &d->acTables[cls][pt][HuffmanGroup(i)]);
        if (token == 11) {
            if (i == 1) {
                // An end token right at position 1 also tells how many blocks in a row have no AC:
                // 1 or 2 directly, 3 to 6, 7 to 10, or 11 to 74. This block is one of them, hence
                // the m - 1 that is stored.
                int m = 1 + static_cast<int>(r->Read(2));
                if (m == 3)
                    m = 3 + static_cast<int>(r->Read(2));
                else if (m == 4)
                    m = r->Read(1) ? 11 + static_cast<int>(r->Read(6)) : 7 + static_cast<int>(r->Read(2));
                d->noAcCount[pt] = m - 1;
            }
            break;
        }
        if (token == 0) {
            int run = HuffmanDecode(r, &d->runTables[i < 6 ? 0 : 1]);
            // Run symbols are one less than the run, so symbol 2 skips three positions. Symbol 8
            // reads six more bits, for runs of 9 to 72 as in the boolean form.
            if (run > 7) run = 8 + static_cast<int>(r->Read(6));
            i += run + 1;
            cls = 0;
        } else {
            int v = HuffmanValue(r, token);
            block[d->scanPlace[i]] = W16(v);
            cls = (v < 0 ? -v : v) < 2 ? 1 : 2;
            ++i;
        }
    }
    // last is the position of the last token read. Nonzero values are not stored beyond it, so its
    // selector covers them.
    return d->selector[last < 63 ? last : 63];
}

static void PredictDc(int16_t* block, int ref, int type, BlockContext* left, BlockContext* above,
                      int16_t* lastDc) {
    // Blocks predict DC from neighbours with the same reference: one match gives its value, two
    // give their mean cut towards zero (-3 / 2 is -1), and none gives the plane's last DC for that
    // reference. The values are those before dequantisation, so this must run before the
    // transform.
    int n = 0, s = 0;
    if (left->reference == ref) {
        s += left->dc;
        ++n;
    }
    if (above->reference == ref) {
        s += above->dc;
        ++n;
    }
    int prediction = n == 1 ? s : n == 2 ? s / 2 : lastDc[ref];
    int16_t dc = W16(block[0] + prediction);
    block[0] = dc;
    lastDc[ref] = dc;
    // Overwrites the contexts for the blocks to the right and below, which is why blocks must be
    // decoded in raster order.
    left->type = above->type = static_cast<int8_t>(type);
    left->reference = above->reference = static_cast<int16_t>(ref);
    left->dc = above->dc = dc;
}

// ---------------------------------------------------------------------------
// Transform and prediction

// (c * v) >> 16 with the product kept to 32 bits: the difference inputs of
// the C4 products can exceed 16 bits, and their products then wrap instead of
// overflowing.
static inline int M(int c, int v) {
    // For example M(46341, 100) = 4634100 >> 16 = 70. Negative products round down, not towards
    // zero.
    return static_cast<int32_t>(static_cast<uint32_t>(c) * static_cast<uint32_t>(v)) >> 16;
}

// One 8-point pass. The butterflies work on 32-bit values; only the callers
// narrow the results (row results are stored as 16-bit values).
// With kLow, inputs 4..7 are known to be zero (the ten-coefficient form),
// and their products, all zero, are left out.
template <bool kLow> static void Butterfly(const int16_t* x, int step, int* out) {
    // cos(k * pi / 16) scaled by 65,536, for k from 1 to 7.
    const int C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080, C7 = 12785;
    int x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    int x4 = kLow ? 0 : x[4 * step], x5 = kLow ? 0 : x[5 * step], x6 = kLow ? 0 : x[6 * step],
        x7 = kLow ? 0 : x[7 * step];
    int A = M(C1, x1) + M(C7, x7);
    int B = M(C7, x1) - M(C1, x7);
    int C = M(C3, x3) + M(C5, x5);
    int D = M(C3, x5) - M(C5, x3);
    int Ad = M(C4, A - C);
    int Bd = M(C4, B - D);
    int Cd = A + C;
    int Dd = B + D;
    int E = M(C4, x0 + x4);
    int F = M(C4, x0 - x4);
    int G = M(C2, x2) + M(C6, x6);
    int H = M(C6, x2) - M(C2, x6);
    int Ed = E - G;
    int Gd = E + G;
    int Add = F + Ad;
    int Bdd = Bd - H;
    int Fd = F - Ad;
    int Hd = Bd + H;
    out[0] = Gd + Cd;
    out[7] = Gd - Cd;
    out[1] = Add + Hd;
    out[2] = Add - Hd;
    out[3] = Ed + Dd;
    out[4] = Ed - Dd;
    out[5] = Fd + Bdd;
    out[6] = Fd - Bdd;
}

// A pass whose inputs 1..7 are all zero gives M(C4, x0) at every output (all
// other products are zero), so such rows and columns skip the butterfly.
template <bool kLow> static void FullTransform(const int16_t* in, int16_t* residual) {
    const int C4 = 46341;
    const int n = kLow ? 4 : 8;
    int16_t t[64];
    for (int r = 0; r < 8; ++r) {
        const int16_t* row = in + r * 8;
        int16_t* dst = t + r * 8;
        bool flat = r < n;
        if (flat)
            for (int c = 1; c < n; ++c)
                flat = flat && row[c] == 0;
        // In the low form rows 4 to 7 are not read at all; they are taken as zero.
        if (r >= n || flat) {
            int16_t v = r < n ? W16(M(C4, row[0])) : 0;
            for (int c = 0; c < 8; ++c)
                dst[c] = v;
            continue;
        }
        int out[8];
        Butterfly<kLow>(row, 1, out);
        for (int c = 0; c < 8; ++c)
            dst[c] = W16(out[c]);
    }
    for (int c = 0; c < 8; ++c) {
        bool flat = true;
        for (int r = 1; r < n; ++r)
            flat = flat && t[r * 8 + c] == 0;
        if (flat) {
            // Column results stay within 16 bits after the shift.
            int16_t v = W16((M(C4, t[c]) + 8) >> 4);
            for (int r = 0; r < 8; ++r)
                residual[r * 8 + c] = v;
            continue;
        }
        int out[8];
        Butterfly<kLow>(t + c, 8, out);
        for (int r = 0; r < 8; ++r)
            residual[r * 8 + c] = W16((out[r] + 8) >> 4);
    }
}

void Vp6InverseTransform(const int16_t* coefficients, int dcFactor, int acFactor, int selector,
                         int16_t* residual) {
    if (selector <= 1) {
        // DC alone: one value for the whole block. DC 3 with factor 40 gives (120 + 15) >> 5 = 4.
        // The rounding term is 15, not 16, and the SSE2 version calls this code to keep it the
        // same.
        int16_t v = W16((W16(coefficients[0] * dcFactor) + 15) >> 5);
        for (int i = 0; i < 64; ++i)
            residual[i] = v;
        return;
    }
    int16_t dq[64];
    if (selector <= 10) {
        std::memset(dq, 0, sizeof(dq));
        // Reads just the first ten zigzag places, so a selector that is too small would silently
        // drop coefficients.
        for (int z = 0; z < 10; ++z) {
            int place = kZigzag[z];
            dq[place] = W16(coefficients[place] * (place ? acFactor : dcFactor));
        }
        FullTransform<true>(dq, residual);
        return;
    } else {
        for (int i = 0; i < 64; ++i)
            dq[i] = W16(coefficients[i] * (i ? acFactor : dcFactor));
    }
    FullTransform<false>(dq, residual);
}

// The transform on 32-bit lanes, four rows or columns at a time. Each lane
// computes exactly what Butterfly computes: products keep their low 32 bits
// before the shift, and 16-bit narrowing wraps.
namespace {

// A constant below 65,536 in every 16-bit lane.
struct Constant {
    __m128i c;
    // Constants from 32,768 up keep their bit pattern in the lane though it reads as negative; M4
    // uses just the low and unsigned high products, where that does not matter.
    explicit Constant(int v) : c(_mm_set1_epi16(static_cast<int16_t>(v))) {}
};

// (v * C) >> 16 on the product's low 32 bits. With v = h * 65536 + l (l the
// unsigned low half), those bits are l * C plus the low half of h * C moved
// up: the 16-bit low products of both halves at once, plus the high half of
// l * C moved up.
inline __m128i M4(const Constant& k, __m128i v) {
    // The shift by 16 discards the high product of the upper half, which lies beyond the 32 bits
    // that are kept.
    const __m128i low = _mm_add_epi32(_mm_mullo_epi16(v, k.c), _mm_slli_epi32(_mm_mulhi_epu16(v, k.c), 16));
    return _mm_srai_epi32(low, 16);
}

void Butterfly4(const __m128i* x, __m128i* out) {
    const Constant C1(64277), C2(60547), C3(54491), C4(46341), C5(36410), C6(25080), C7(12785);
    __m128i A = _mm_add_epi32(M4(C1, x[1]), M4(C7, x[7]));
    __m128i B = _mm_sub_epi32(M4(C7, x[1]), M4(C1, x[7]));
    __m128i C = _mm_add_epi32(M4(C3, x[3]), M4(C5, x[5]));
    __m128i D = _mm_sub_epi32(M4(C3, x[5]), M4(C5, x[3]));
    __m128i Ad = M4(C4, _mm_sub_epi32(A, C));
    __m128i Bd = M4(C4, _mm_sub_epi32(B, D));
    __m128i Cd = _mm_add_epi32(A, C);
    __m128i Dd = _mm_add_epi32(B, D);
    __m128i E = M4(C4, _mm_add_epi32(x[0], x[4]));
    __m128i F = M4(C4, _mm_sub_epi32(x[0], x[4]));
    __m128i G = _mm_add_epi32(M4(C2, x[2]), M4(C6, x[6]));
    __m128i H = _mm_sub_epi32(M4(C6, x[2]), M4(C2, x[6]));
    __m128i Ed = _mm_sub_epi32(E, G);
    __m128i Gd = _mm_add_epi32(E, G);
    __m128i Add = _mm_add_epi32(F, Ad);
    __m128i Bdd = _mm_sub_epi32(Bd, H);
    __m128i Fd = _mm_sub_epi32(F, Ad);
    __m128i Hd = _mm_add_epi32(Bd, H);
    out[0] = _mm_add_epi32(Gd, Cd);
    out[7] = _mm_sub_epi32(Gd, Cd);
    out[1] = _mm_add_epi32(Add, Hd);
    out[2] = _mm_sub_epi32(Add, Hd);
    out[3] = _mm_add_epi32(Ed, Dd);
    out[4] = _mm_sub_epi32(Ed, Dd);
    out[5] = _mm_add_epi32(Fd, Bdd);
    out[6] = _mm_sub_epi32(Fd, Bdd);
}

// Butterfly4 with inputs 4..7 known to be zero (the ten-coefficient form):
// their products, all zero, are left out.
void Butterfly4Low(const __m128i* x, __m128i* out) {
    const Constant C1(64277), C2(60547), C3(54491), C4(46341), C5(36410), C6(25080), C7(12785);
    __m128i A = M4(C1, x[1]);
    __m128i B = M4(C7, x[1]);
    __m128i C = M4(C3, x[3]);
    __m128i D = _mm_sub_epi32(_mm_setzero_si128(), M4(C5, x[3]));
    __m128i Ad = M4(C4, _mm_sub_epi32(A, C));
    __m128i Bd = M4(C4, _mm_sub_epi32(B, D));
    __m128i Cd = _mm_add_epi32(A, C);
    __m128i Dd = _mm_add_epi32(B, D);
    __m128i E = M4(C4, x[0]);
    __m128i F = E;
    __m128i G = M4(C2, x[2]);
    __m128i H = M4(C6, x[2]);
    __m128i Ed = _mm_sub_epi32(E, G);
    __m128i Gd = _mm_add_epi32(E, G);
    __m128i Add = _mm_add_epi32(F, Ad);
    __m128i Bdd = _mm_sub_epi32(Bd, H);
    __m128i Fd = _mm_sub_epi32(F, Ad);
    __m128i Hd = _mm_add_epi32(Bd, H);
    out[0] = _mm_add_epi32(Gd, Cd);
    out[7] = _mm_sub_epi32(Gd, Cd);
    out[1] = _mm_add_epi32(Add, Hd);
    out[2] = _mm_sub_epi32(Add, Hd);
    out[3] = _mm_add_epi32(Ed, Dd);
    out[4] = _mm_sub_epi32(Ed, Dd);
    out[5] = _mm_add_epi32(Fd, Bdd);
    out[6] = _mm_sub_epi32(Fd, Bdd);
}

// Sign-extends four 16-bit values to 32-bit lanes.
inline __m128i Widen(const int16_t* p) {
    // Each value is doubled into both halves of its lane, and the arithmetic shift brings the
    // upper copy down with its sign.
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// Narrows two sets of four 32-bit lanes to eight wrapped 16-bit values.
inline __m128i Narrow(__m128i lo, __m128i hi) {
    // The pack instruction saturates, so each lane is first wrapped into the 16-bit range: 40000
    // becomes -25536 as with W16, not 32767.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

inline void Transpose8(const __m128i* r, __m128i* o) {
    // Interleaves 16-bit, then 32-bit, then 64-bit units, after which o[k] holds column k of the
    // input.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    o[0] = _mm_unpacklo_epi64(b0, b4);
    o[1] = _mm_unpackhi_epi64(b0, b4);
    o[2] = _mm_unpacklo_epi64(b1, b5);
    o[3] = _mm_unpackhi_epi64(b1, b5);
    o[4] = _mm_unpacklo_epi64(b2, b6);
    o[5] = _mm_unpackhi_epi64(b2, b6);
    o[6] = _mm_unpacklo_epi64(b3, b7);
    o[7] = _mm_unpackhi_epi64(b3, b7);
}

void Transpose8x8(const int16_t* in, int16_t* out) {
    __m128i r[8], o[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 8));
    Transpose8(r, o);
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 8), o[i]);
}

// The transform on eight 16-bit lanes. For inputs within +-kFastLimit no
// butterfly value leaves 16 bits (the largest, an output, stays below
// 6.4 times the largest input), so 16-bit lanes compute exactly what the
// 32-bit butterfly computes; (C * v) >> 16 is the signed high product, plus
// v where C, at 32768 or more, reads as C - 65536.
constexpr int kFastLimit = 4096;

template <int C> inline __m128i M8(__m128i v) {
    if (C >= 32768)
        return _mm_add_epi16(_mm_mulhi_epi16(v, _mm_set1_epi16(static_cast<int16_t>(C - 65536))), v);
    return _mm_mulhi_epi16(v, _mm_set1_epi16(static_cast<int16_t>(C)));
}

// Butterfly on eight lanes; with kLow, inputs 4..7 are zero.
template <bool kLow> inline void Butterfly8(const __m128i* x, __m128i* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x4 = kLow ? zero : x[4], x5 = kLow ? zero : x[5], x6 = kLow ? zero : x[6],
                  x7 = kLow ? zero : x[7];
    const __m128i A = kLow ? M8<64277>(x[1]) : _mm_add_epi16(M8<64277>(x[1]), M8<12785>(x7));
    const __m128i B = kLow ? M8<12785>(x[1]) : _mm_sub_epi16(M8<12785>(x[1]), M8<64277>(x7));
    const __m128i C = kLow ? M8<54491>(x[3]) : _mm_add_epi16(M8<54491>(x[3]), M8<36410>(x5));
    const __m128i D = _mm_sub_epi16(kLow ? zero : M8<54491>(x5), M8<36410>(x[3]));
    const __m128i Ad = M8<46341>(_mm_sub_epi16(A, C));
    const __m128i Bd = M8<46341>(_mm_sub_epi16(B, D));
    const __m128i Cd = _mm_add_epi16(A, C);
    const __m128i Dd = _mm_add_epi16(B, D);
    const __m128i E = M8<46341>(kLow ? x[0] : _mm_add_epi16(x[0], x4));
    const __m128i F = kLow ? E : M8<46341>(_mm_sub_epi16(x[0], x4));
    const __m128i G = kLow ? M8<60547>(x[2]) : _mm_add_epi16(M8<60547>(x[2]), M8<25080>(x6));
    const __m128i H = kLow ? M8<25080>(x[2]) : _mm_sub_epi16(M8<25080>(x[2]), M8<60547>(x6));
    const __m128i Ed = _mm_sub_epi16(E, G);
    const __m128i Gd = _mm_add_epi16(E, G);
    const __m128i Add = _mm_add_epi16(F, Ad);
    const __m128i Bdd = _mm_sub_epi16(Bd, H);
    const __m128i Fd = _mm_sub_epi16(F, Ad);
    const __m128i Hd = _mm_add_epi16(Bd, H);
    out[0] = _mm_add_epi16(Gd, Cd);
    out[7] = _mm_sub_epi16(Gd, Cd);
    out[1] = _mm_add_epi16(Add, Hd);
    out[2] = _mm_sub_epi16(Add, Hd);
    out[3] = _mm_add_epi16(Ed, Dd);
    out[4] = _mm_sub_epi16(Ed, Dd);
    out[5] = _mm_add_epi16(Fd, Bdd);
    out[6] = _mm_sub_epi16(Fd, Bdd);
}

// True when every lane of v[0..n) lies within +-kFastLimit.
inline bool WithinFastLimit(const __m128i* v, int n) {
    // Tracks the largest and smallest values rather than absolute ones, as -32768 has no positive
    // counterpart in 16 bits.
    __m128i hi = v[0], lo = v[0];
    for (int i = 1; i < n; ++i) {
        hi = _mm_max_epi16(hi, v[i]);
        lo = _mm_min_epi16(lo, v[i]);
    }
    const __m128i out = _mm_or_si128(_mm_cmpgt_epi16(hi, _mm_set1_epi16(kFastLimit)),
                                     _mm_cmplt_epi16(lo, _mm_set1_epi16(-kFastLimit)));
    return _mm_movemask_epi8(out) == 0;
}

// The whole transform on 16-bit lanes of the dequantised rows r when they
// and the row results allow it; false (nothing written) otherwise. With
// kLow only rows and columns 0..3 hold inputs (rows 4..7 of r are zero).
template <bool kLow> bool FastTransformSse2(const __m128i* r, int16_t* residual) {
    __m128i x[8], y[8];
    // The limit is tested on the inputs and again on the row results, since each pass could leave
    // 16 bits by itself. Either failure sends the caller to the 32-bit version.
    if (!WithinFastLimit(r, kLow ? 4 : 8)) return false;
    // Rows: lanes are rows; output k of every row forms column k.
    Transpose8(r, x);
    Butterfly8<kLow>(x, y);
    if (!WithinFastLimit(y, 8)) return false;
    // Columns: lanes are columns; rows 4..7 of the row results are zero in
    // the low form.
    Transpose8(y, x);
    Butterfly8<kLow>(x, y);
    // Outputs stay below about 26,215, so adding 8 cannot overflow a lane.
    const __m128i round = _mm_set1_epi16(8);
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + i * 8),
                         _mm_srai_epi16(_mm_add_epi16(y[i], round), 4));
    return true;
}

void FullTransformSse2(const int16_t* in, int16_t* residual) {
    alignas(16) int16_t transposed[64];
    alignas(16) int16_t rows[64];
    // Rows: lanes are rows, so the rows' k-th values come from the k-th row
    // of the transposed block; the results form the rows' columns.
    Transpose8x8(in, transposed);
    __m128i x[8], lo[8], hi[8];
    for (int k = 0; k < 8; ++k)
        x[k] = Widen(transposed + k * 8);
    // The first call handles rows 0 to 3 and the second rows 4 to 7, because a register holds four
    // 32-bit lanes.
    Butterfly4(x, lo);
    for (int k = 0; k < 8; ++k)
        x[k] = Widen(transposed + k * 8 + 4);
    Butterfly4(x, hi);
    for (int k = 0; k < 8; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(transposed + k * 8), Narrow(lo[k], hi[k]));
    Transpose8x8(transposed, rows);
    // Columns: lanes are columns.
    const __m128i round = _mm_set1_epi32(8);
    for (int k = 0; k < 8; ++k)
        x[k] = Widen(rows + k * 8);
    Butterfly4(x, lo);
    for (int k = 0; k < 8; ++k)
        x[k] = Widen(rows + k * 8 + 4);
    Butterfly4(x, hi);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + r * 8),
                         Narrow(_mm_srai_epi32(_mm_add_epi32(lo[r], round), 4),
                                _mm_srai_epi32(_mm_add_epi32(hi[r], round), 4)));
}

// The ten-coefficient form: only rows and columns 0..3 hold inputs, so the
// rows take one pass over rows 0..3 (rows 4..7 give zeros) and the columns
// two passes with their inputs 4..7 zero.
void LowTransformSse2(const int16_t* in, int16_t* residual) {
    alignas(16) int16_t transposed[64];
    alignas(16) int16_t rows[64];
    Transpose8x8(in, transposed);
    __m128i x[8], lo[8], hi[8];
    for (int k = 0; k < 4; ++k)
        x[k] = Widen(transposed + k * 8);
    Butterfly4Low(x, lo);
    // lo[k] holds output k of rows 0..3: row r's outputs are lane r of lo[0..7].
    alignas(16) int16_t t[64];
    const __m128i zero = _mm_setzero_si128();
    // Rows 4 to 7 have zero inputs and so zero results, which fill the upper four lanes.
    for (int k = 0; k < 8; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + k * 8), Narrow(lo[k], zero));
    Transpose8x8(t, rows);
    const __m128i round = _mm_set1_epi32(8);
    for (int k = 0; k < 4; ++k)
        x[k] = Widen(rows + k * 8);
    Butterfly4Low(x, lo);
    for (int k = 0; k < 4; ++k)
        x[k] = Widen(rows + k * 8 + 4);
    Butterfly4Low(x, hi);
    for (int r = 0; r < 8; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + r * 8),
                         Narrow(_mm_srai_epi32(_mm_add_epi32(lo[r], round), 4),
                                _mm_srai_epi32(_mm_add_epi32(hi[r], round), 4)));
}

} // namespace

void Vp6InverseTransformSse2(const int16_t* coefficients, int dcFactor, int acFactor, int selector,
                             int16_t* residual) {
    if (selector <= 1) {
        Vp6InverseTransform(coefficients, dcFactor, acFactor, selector, residual);
        return;
    }
    alignas(16) int16_t dq[64];
    __m128i r[8];
    const __m128i zero = _mm_setzero_si128();
    const __m128i ac = _mm_set1_epi16(static_cast<int16_t>(acFactor));
    // 16-bit products keep their low 16 bits, as W16 does.
    const __m128i factors = _mm_insert_epi16(ac, static_cast<int16_t>(dcFactor), 0);
    if (selector <= 10) {
        // The first ten zigzag places are columns 0-3 of row 0, 0-2 of row 1,
        // 0-1 of row 2 and 0 of row 3. They are read one by one: the token
        // decoder has just stored them so.
        const int16_t* c = coefficients;
        r[0] = _mm_mullo_epi16(_mm_setr_epi16(c[0], c[1], c[2], c[3], 0, 0, 0, 0), factors);
        r[1] = _mm_mullo_epi16(_mm_setr_epi16(c[8], c[9], c[10], 0, 0, 0, 0, 0), ac);
        r[2] = _mm_mullo_epi16(_mm_setr_epi16(c[16], c[17], 0, 0, 0, 0, 0, 0), ac);
        r[3] = _mm_mullo_epi16(_mm_setr_epi16(c[24], 0, 0, 0, 0, 0, 0, 0), ac);
        for (int i = 4; i < 8; ++i)
            r[i] = zero;
        if (FastTransformSse2<true>(r, residual)) return;
        // The fast form declined because of large values, so the same dequantised rows go through
        // the 32-bit transform.
        for (int i = 0; i < 8; ++i)
            _mm_store_si128(reinterpret_cast<__m128i*>(dq + i * 8), r[i]);
        LowTransformSse2(dq, residual);
        return;
    }
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + i * 8)),
                               i ? ac : factors);
    if (FastTransformSse2<false>(r, residual)) return;
    for (int i = 0; i < 8; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(dq + i * 8), r[i]);
    FullTransformSse2(dq, residual);
}

// Weights for a position f eighths of the way to the next pixel. They sum to 128, matching the
// shift by 7: f = 2 gives 96 and 32.
void Vp6FilterWeights(int f, int* w0, int* w1) {
    *w0 = 128 - 16 * f;
    *w1 = 16 * f;
}

void Vp6PredictFromReference(const uint8_t* src, int stride, int x, int y, bool luma, int16_t* out) {
    // Luma vectors have two fraction bits and chroma vectors three; luma fractions are doubled
    // below to share the table of eighths.
    int m = luma ? 3 : 7;
    int fx = x & m, fy = y & m;
    // The whole part was rounded towards zero by the caller, so a negative fraction lies to the
    // left of src. For x = -3 the whole part is 0 and fx is 1: base moves one pixel left, and
    // weights 96 and 32 give the position -0.75.
    int ox = fx ? (x > 0 ? 1 : -1) : 0;
    int oy = fy ? (y > 0 ? 1 : -1) : 0;
    if (!ox && !oy) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * 8 + c] = src[r * stride + c];
        return;
    }
    int wx0, wx1, wy0, wy1;
    Vp6FilterWeights(luma ? 2 * fx : fx, &wx0, &wx1);
    Vp6FilterWeights(luma ? 2 * fy : fy, &wy0, &wy1);
    const uint8_t* base = src + (ox < 0 ? -1 : 0) + (oy < 0 ? -stride : 0);
    if (!oy) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * 8 + c] = static_cast<int16_t>(
                    (base[r * stride + c] * wx0 + base[r * stride + c + 1] * wx1 + 64) >> 7);
    } else if (!ox) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * 8 + c] = static_cast<int16_t>(
                    (base[r * stride + c] * wy0 + base[(r + 1) * stride + c] * wy1 + 64) >> 7);
    } else {
        // Filters nine rows across first, then down. Both passes round, so swapping them would
        // change pixels. The reads cover a 9 by 9 area.
        int tmp[9][8];
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 8; ++c)
                tmp[r][c] = (base[r * stride + c] * wx0 + base[r * stride + c + 1] * wx1 + 64) >> 7;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * 8 + c] = static_cast<int16_t>((tmp[r][c] * wy0 + tmp[r + 1][c] * wy1 + 64) >> 7);
    }
}

// The same two-tap prediction on 16-bit lanes. Every intermediate is at most
// 255 * 128 + 64, so the lanes hold exactly the plain arithmetic's values.
void Vp6PredictFromReferenceSse2(const uint8_t* src, int stride, int x, int y, bool luma, int16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    auto store = [&](int r, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * 8), v); };
    int m = luma ? 3 : 7;
    int fx = x & m, fy = y & m;
    int ox = fx ? (x > 0 ? 1 : -1) : 0;
    int oy = fy ? (y > 0 ? 1 : -1) : 0;
    if (!ox && !oy) {
        for (int r = 0; r < 8; ++r)
            store(r, load(src + r * stride));
        return;
    }
    int wx0, wx1, wy0, wy1;
    Vp6FilterWeights(luma ? 2 * fx : fx, &wx0, &wx1);
    Vp6FilterWeights(luma ? 2 * fy : fy, &wy0, &wy1);
    const uint8_t* base = src + (ox < 0 ? -1 : 0) + (oy < 0 ? -stride : 0);
    const __m128i round = _mm_set1_epi16(64);
    auto filter = [&](__m128i a, __m128i b, __m128i w0, __m128i w1) {
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1));
        return _mm_srli_epi16(_mm_add_epi16(sum, round), 7);
    };
    __m128i hx0 = _mm_set1_epi16(static_cast<int16_t>(wx0)), hx1 = _mm_set1_epi16(static_cast<int16_t>(wx1));
    __m128i vy0 = _mm_set1_epi16(static_cast<int16_t>(wy0)), vy1 = _mm_set1_epi16(static_cast<int16_t>(wy1));
    if (!oy) {
        for (int r = 0; r < 8; ++r)
            store(r, filter(load(base + r * stride), load(base + r * stride + 1), hx0, hx1));
    } else if (!ox) {
        // Each lower row becomes the next step's upper row, so it is loaded, and in the two-way
        // case filtered, just once.
        __m128i above = load(base);
        for (int r = 0; r < 8; ++r) {
            __m128i below = load(base + (r + 1) * stride);
            store(r, filter(above, below, vy0, vy1));
            above = below;
        }
    } else {
        __m128i above = filter(load(base), load(base + 1), hx0, hx1);
        for (int r = 0; r < 8; ++r) {
            const uint8_t* row = base + (r + 1) * stride;
            __m128i below = filter(load(row), load(row + 1), hx0, hx1);
            store(r, filter(above, below, vy0, vy1));
            above = below;
        }
    }
}

namespace {

// b must be positive. FloorDiv(-7, 2) is -4, where plain division would give -3.
inline int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int CeilDiv(int a, int b) {
    return -FloorDiv(-a, b);
}

// Keeps a block's source window inside the frame border. A window that lies
// wholly past an edge reads replicated edge pixels, so moving it to a nearer
// position that still lies wholly past that edge gives the same pixels.
inline int ClampWhole(int whole, int blockPos, int step, int planeSize) {
    // With step 1, a block at 16 and a plane 64 wide, whole is held to -24..48, so the window
    // starts between -8 and 64. That keeps its reads, with the extra filter pixel, well inside a
    // 24-pixel border. In interlaced macroblocks the offset counts two lines at a time, hence the
    // step.
    int lo = FloorDiv(-8 * step - blockPos, step);
    int hi = CeilDiv(planeSize - 1 + step - blockPos, step);
    return whole < lo ? lo : whole > hi ? hi : whole;
}

} // namespace

// ---------------------------------------------------------------------------
// Macroblocks

static void FindCandidates(Vp6Decoder* d, int gridIndex, int ref) {
    Candidates& c = d->found[ref];
    c.nearest = {0, 0};
    c.near = {0, 0};
    c.nearestIndex = 12;
    bool haveNearest = false, haveNear = false;
    // Scans the neighbours in table order and stops at the second distinct vector. Zero vectors
    // are passed over, so the border cells of the grid, whose vectors stay zero, yield no
    // candidates.
    for (int i = 0; i < 12 && !haveNear; ++i) {
        int g = gridIndex + d->candidateOffsets[i];
        if (kTypeReference[d->typeGrid[g] % 10] != ref) continue;
        Vector v = d->vectorGrid[g];
        if (v.x == 0 && v.y == 0) continue;
        if (!haveNearest) {
            c.nearest = v;
            c.nearestIndex = i;
            haveNearest = true;
        } else if (v.x != c.nearest.x || v.y != c.nearest.y) {
            c.near = v;
            haveNear = true;
        }
    }
}

static int Context(const Vp6Decoder* d, int ref) {
    // 1 when no candidate was found, 2 when there is just nearest, and 0 when there are both. A
    // zero near means that none was found, since zero vectors are skipped.
    const Candidates& c = d->found[ref];
    if (c.nearestIndex == 12) return 1;
    return (c.near.x == 0 && c.near.y == 0) ? 2 : 0;
}

static int ParseType(Vp6Decoder* d, int t, int c) {
    Vp6BoolDecoder* bd = &d->bd;
    // A 1 bit repeats the previous macroblock's type. Otherwise the tree below gives another one,
    // with probabilities chosen by context and previous type.
    if (BoolDecode(bd, d->sameTypeProbs[c][t])) return t;
    const uint8_t* P = d->treeProbs[c][t];
    if (!BoolDecode(bd, P[0])) {
        if (BoolDecode(bd, P[1])) return 3 + BoolDecode(bd, P[4]);
        return 2 * BoolDecode(bd, P[3]);
    }
    if (BoolDecode(bd, P[2])) {
        if (BoolDecode(bd, P[6])) return 8 + BoolDecode(bd, P[8]);
        return 5 + BoolDecode(bd, P[7]);
    }
    return BoolDecode(bd, P[5]) ? 7 : 1;
}

static Vector ParseVectorDelta(Vp6Decoder* d, int ref) {
    const Candidates& c = d->found[ref];
    // The nearest vector serves as base only when it came from the first two search places; from
    // farther off the delta is the whole vector.
    Vector base = c.nearestIndex < 2 ? c.nearest : Vector{0, 0};
    int comp[2] = {base.x, base.y};
    for (int k = 0; k < 2; ++k) {
        const VectorModel& m = d->vectorModels[k];
        Vp6BoolDecoder* bd = &d->bd;
        int delta;
        if (BoolDecode(bd, m.isLong)) {
            // Bit 3 comes last because it may be implied: magnitudes below 8 have the short form,
            // so if bits 4 to 7 are all 0, bit 3 must be 1. Low bits 101 with no high bits thus
            // mean 13.
            static const int kOrder[7] = {0, 1, 2, 7, 6, 5, 4};
            delta = 0;
            for (int b : kOrder)
                delta |= BoolDecode(bd, m.longBits[b]) << b;
            if (delta & 0xF0)
                delta |= BoolDecode(bd, m.longBits[3]) << 3;
            else
                delta |= 8;
        } else {
            const uint8_t* s = m.shortTree;
            if (BoolDecode(bd, s[0]))
                delta = BoolDecode(bd, s[4]) ? 6 + BoolDecode(bd, s[6]) : 4 + BoolDecode(bd, s[5]);
            else
                delta = BoolDecode(bd, s[1]) ? 2 + BoolDecode(bd, s[3]) : BoolDecode(bd, s[2]);
        }
        // The sign is in the stream for nonzero deltas alone.
        if (delta && BoolDecode(bd, m.sign)) delta = -delta;
        comp[k] = W16(comp[k] + delta);
    }
    return {static_cast<int16_t>(comp[0]), static_cast<int16_t>(comp[1])};
}

static inline int ChromaAverage(int s) {
    // Divides the sum of four vectors by 4, rounding to nearest with halves away from zero: 2
    // gives 1, -2 gives -1 and -1 gives 0.
    return s >= 0 ? (s + 2) >> 2 : (s + 1) >> 2;
}

static void ParseMacroblockAndVectors(Vp6Decoder* d, int gridIndex) {
    // Needed for every macroblock, whatever its type, because the type's context depends on these
    // candidates. The golden candidates are searched just for the types that use them.
    FindCandidates(d, gridIndex, 1);
    int context = Context(d, 1);
    int type = ParseType(d, d->previousType, context);
    d->typeGrid[gridIndex] = static_cast<uint8_t>(type);
    d->previousType = type;
    Vector v{0, 0};
    switch (type) {
    case 2:
        v = ParseVectorDelta(d, 1);
        break;
    case 3:
        v = d->found[1].nearest;
        break;
    case 4:
        v = d->found[1].near;
        break;
    case 6:
        FindCandidates(d, gridIndex, 2);
        v = ParseVectorDelta(d, 2);
        break;
    case 8:
        FindCandidates(d, gridIndex, 2);
        v = d->found[2].nearest;
        break;
    case 9:
        FindCandidates(d, gridIndex, 2);
        v = d->found[2].near;
        break;
    default:
        break;
    }
    if (type == 7) {
        // All four block types come first, then the vectors of the blocks
        // that need them.
        static const int kBlockTypes[4] = {0, 2, 3, 4};
        for (int b = 0; b < 4; ++b)
            d->blockType[b] = kBlockTypes[Vp6BoolLiterals(&d->bd, 2)];
        int sx = 0, sy = 0;
        for (int b = 0; b < 4; ++b) {
            int bt = d->blockType[b];
            Vector bv{0, 0};
            if (bt == 2)
                bv = ParseVectorDelta(d, 1);
            else if (bt == 3)
                bv = d->found[1].nearest;
            else if (bt == 4)
                bv = d->found[1].near;
            d->blockVector[b] = bv;
            sx += bv.x;
            sy += bv.y;
        }
        // Chroma has one block per plane for the four luma blocks, so it takes their mean vector.
        Vector cv{static_cast<int16_t>(ChromaAverage(sx)), static_cast<int16_t>(ChromaAverage(sy))};
        for (int b = 4; b < 6; ++b) {
            d->blockType[b] = 7;
            d->blockVector[b] = cv;
        }
        // Later macroblocks see the last luma block's vector as this one's candidate.
        d->vectorGrid[gridIndex] = d->blockVector[3];
    } else {
        d->vectorGrid[gridIndex] = v;
        for (int b = 0; b < 6; ++b) {
            d->blockType[b] = type;
            d->blockVector[b] = v;
        }
    }
}

static void DecodeBlock(Vp6Decoder* d, int b, int mbType, uint8_t* dst, int stride, int posX, int posY,
                        int step, int planeW, int planeH, BlockContext* left, BlockContext* above,
                        int16_t* lastDc) {
    // The order in this function matters: read tokens, add the DC prediction, transform, clear the
    // block, then write pixels.
    int16_t* block = d->coefficients + b * 64;
    int pt = b < 4 ? 0 : 1;
    int selector = d->huffman ? DecodeCoefficientsHuffman(d, block, pt)
                              : DecodeCoefficientsBool(d, block, pt, left, above);
    int ref = kTypeReference[mbType];
    PredictDc(block, ref, d->blockType[b], left, above, lastDc);

    const bool sse2 = g_variant == Vp6Variant::Sse2;
    alignas(16) int16_t residual[64];
    if (sse2)
        Vp6InverseTransformSse2(block, d->dcFactor, d->acFactor, selector, residual);
    else
        Vp6InverseTransform(block, d->dcFactor, d->acFactor, selector, residual);
    // Clears just what the selector says may be set, so the next block in this place starts from
    // zeros; a leftover would show up as a false coefficient.
    if (selector <= 1) {
        block[0] = 0;
    } else if (selector <= 10) {
        for (int z = 0; z < 10; ++z)
            block[kZigzag[z]] = 0;
    } else {
        std::memset(block, 0, 64 * sizeof(int16_t));
    }

    uint8_t* out = dst;
    // Type 1 has no prediction: the residual is centred on 128 and clamped.
    if (mbType == 1) {
        if (sse2) {
            const __m128i bias = _mm_set1_epi16(128);
            for (int r = 0; r < 8; ++r) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + r * 8));
                // Saturation keeps every sum on the same side of 0..255.
                v = _mm_adds_epi16(v, bias);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(v, v));
            }
            return;
        }
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                out[r * stride + c] = Clamp255(residual[r * 8 + c] + 128);
        return;
    }
    // All three frames share one layout, so the same offset finds the block's place in the
    // reference.
    ptrdiff_t offset = out - d->current;
    const uint8_t* reference = (ref == 2 ? d->golden : d->previous) + offset;
    alignas(16) int16_t prediction[64];
    int bt = d->blockType[b];
    // Types 0 and 5 copy from the same place, and so do luma blocks of type 0 inside a four-vector
    // macroblock.
    bool moves = mbType != 0 && mbType != 5 && !(b < 4 && bt == 0);
    int vx = 0, vy = 0;
    const uint8_t* source = reference;
    bool luma = b < 4;
    if (moves) {
        Vector v = d->blockVector[b];
        vx = v.x;
        vy = v.y;
        int s = luma ? 2 : 3, m = luma ? 3 : 7;
        // Shifts with rounding towards zero, since the predictor steps left or up by itself for
        // negative fractions. A luma x of -3 gives 0 and -5 gives -1.
        int ix = (v.x + (v.x < 0 ? m : 0)) >> s;
        int iy = (v.y + (v.y < 0 ? m : 0)) >> s;
        int cix = ClampWhole(ix, posX, 1, planeW);
        int ciy = ClampWhole(iy, posY, step, planeH);
        // Only the source place is clamped; the fraction and the filter
        // direction still come from the vector.
        source = reference + ciy * stride + cix;
    }
    if (sse2) {
        Vp6PredictFromReferenceSse2(source, stride, vx, vy, luma, prediction);
        for (int r = 0; r < 8; ++r) {
            __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(prediction + r * 8));
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + r * 8));
            v = _mm_adds_epi16(p, v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(v, v));
        }
        return;
    }
    Vp6PredictFromReference(source, stride, vx, vy, luma, prediction);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            out[r * stride + c] = Clamp255(prediction[r * 8 + c] + residual[r * 8 + c]);
}

static void ResetContext(BlockContext* c) {
    c->nonzero = 0;
    c->type = -1;
    // A reference of 4 matches no real one, so PredictDc ignores this neighbour.
    c->reference = 4;
    c->dc = 0;
}

static void DecodeMacroblock(Vp6Decoder* d, int row, int col) {
    int gridIndex = row * d->mbCols + col;
    int vr = row - 3, vc = col - 3;
    d->mbInterlaced = false;
    if (d->interlaced) {
        int p = d->interlaceProb;
        // The flag tends to repeat: p is the chance of a progressive macroblock, halved after an
        // interlaced neighbour and moved half way to 256 otherwise. With p = 100 this gives 50 or
        // 178. The first column uses p unchanged.
        if (vc > 0) p = d->previousInterlaced ? p - p / 2 : p + (256 - p) / 2;
        d->mbInterlaced = BoolDecode(&d->bd, p) != 0;
    }
    int type;
    if (!d->keyFrame) {
        ParseMacroblockAndVectors(d, gridIndex);
        type = d->typeGrid[gridIndex];
    } else {
        type = 1;
        for (int b = 0; b < 6; ++b) {
            d->blockType[b] = 1;
            d->blockVector[b] = {0, 0};
        }
    }
    size_t plane = static_cast<size_t>(d->lumaStride) * (d->height + 96);
    uint8_t* luma = d->current + 48 * d->lumaStride + 48;
    uint8_t* u = d->current + plane + 24 * d->chromaStride + 24;
    uint8_t* v = d->current + plane + plane / 4 + 24 * d->chromaStride + 24;
    int ls = d->lumaStride;
    int step = d->mbInterlaced ? 2 : 1;
    for (int b = 0; b < 4; ++b) {
        int bx = vc * 16 + (b & 1) * 8;
        // In an interlaced macroblock the lower two blocks start one line down and all four use a
        // doubled stride, so blocks 0 and 1 fill the even lines and 2 and 3 the odd ones.
        int by = vr * 16 + ((b >> 1) ? (d->mbInterlaced ? 1 : 8) : 0);
        BlockContext* above = &d->aboveLuma[vc * 2 + (b & 1)];
        BlockContext* left = &d->left[b >> 1];
        DecodeBlock(d, b, type, luma + by * ls + bx, ls * step, bx, by, step, d->width, d->height, left,
                    above, d->lastDc[0]);
    }
    int cx = vc * 8, cy = vr * 8, cs = d->chromaStride;
    DecodeBlock(d, 4, type, u + cy * cs + cx, cs, cx, cy, 1, d->width / 2, d->height / 2, &d->left[2],
                &d->aboveU[vc], d->lastDc[1]);
    DecodeBlock(d, 5, type, v + cy * cs + cx, cs, cx, cy, 1, d->width / 2, d->height / 2, &d->left[3],
                &d->aboveV[vc], d->lastDc[2]);
    // Kept for the next macroblock of this row; DecodeMacroblocks clears it at each row start.
    d->previousInterlaced = d->mbInterlaced;
}

static void DecodeMacroblocks(Vp6Decoder* d) {
    if (!d->keyFrame) {
        ParseModeModels(d);
        ParseVectorModels(d);
        // The first macroblock of a frame is coded as if it followed one of type 0; the value then
        // runs on from row to row.
        d->previousType = 0;
    } else {
        // A key frame puts models, grids and scan bands back to fixed defaults, so decoding can
        // start there without any earlier frame.
        std::memcpy(d->stats, kDefaultStats, sizeof(d->stats));
        ComputeModeProbabilities(d);
        std::memcpy(d->vectorModels, kDefaultVectorModels, sizeof(d->vectorModels));
        size_t grid = static_cast<size_t>(d->mbCols) * d->mbRows;
        std::memset(d->typeGrid, 1, grid);
        std::memset(d->vectorGrid, 0, grid * sizeof(Vector));
        std::memcpy(d->band, d->interlaced ? kInterlacedBands : kProgressiveBands, 64);
        BuildScanOrder(d);
    }
    // Has to follow the scan order reset above, as it may change bands, and precede the Huffman
    // tables, which are built from the probabilities it reads.
    ParseCoefficientModels(d, d->keyFrame);
    if (d->huffman) BuildHuffmanTables(d);
    if (d->interlaced) d->interlaceProb = Vp6BoolLiterals(&d->bd, 8);

    int visibleCols = d->mbCols - 6;
    for (int i = 0; i < visibleCols * 2 + 10; ++i)
        ResetContext(&d->aboveLuma[i]);
    for (int i = 0; i < visibleCols + 10; ++i) {
        ResetContext(&d->aboveU[i]);
        ResetContext(&d->aboveV[i]);
    }
    std::memset(d->lastDc, 0, sizeof(d->lastDc));
    // The chroma planes start their DC prediction for reference 0 at 128 instead of 0.
    d->lastDc[1][0] = 128;
    d->lastDc[2][0] = 128;
    std::memset(d->coefficients, 0, 6 * 64 * sizeof(int16_t));
    d->zeroDcCount[0] = d->zeroDcCount[1] = 0;
    d->noAcCount[0] = d->noAcCount[1] = 0;

    // Visits the visible macroblocks only, leaving the three border cells on each side of the
    // grids untouched.
    for (int row = 3; row <= d->mbRows - 4; ++row) {
        for (BlockContext& c : d->left)
            ResetContext(&c);
        d->previousInterlaced = false;
        for (int col = 3; col <= d->mbCols - 4; ++col)
            DecodeMacroblock(d, row, col);
    }
}

// Fills each plane's border by replicating its edge pixels.
static void ExtendBorders(Vp6Decoder* d, uint8_t* frame) {
    size_t plane = static_cast<size_t>(d->lumaStride) * (d->height + 96);
    struct Plane {
        uint8_t* base;
        int stride, border, w, h;
    } planes[3] = {{frame, d->lumaStride, 48, d->width, d->height},
                   {frame + plane, d->chromaStride, 24, d->width / 2, d->height / 2},
                   {frame + plane + plane / 4, d->chromaStride, 24, d->width / 2, d->height / 2}};
    for (const Plane& p : planes) {
        // Tiny pictures can have chroma planes with no pixels, and then there is no edge to copy.
        if (p.w <= 0 || p.h <= 0) continue;
        int visible = p.stride - 2 * p.border;
        for (int r = 0; r < p.h; ++r) {
            uint8_t* row = p.base + static_cast<size_t>(r + p.border) * p.stride;
            // Sides first, then whole rows above and below, which fills the corners as well.
            // Pixels that a macroblock wrote beyond a width that is no multiple of 16 are
            // overwritten here.
            std::memset(row, row[p.border], p.border);
            int right = p.stride - p.border - p.w;
            (void)visible;
            std::memset(row + p.border + p.w, row[p.border + p.w - 1], right);
        }
        uint8_t* first = p.base + static_cast<size_t>(p.border) * p.stride;
        uint8_t* last = p.base + static_cast<size_t>(p.border + p.h - 1) * p.stride;
        for (int r = 0; r < p.border; ++r) {
            std::memcpy(p.base + static_cast<size_t>(r) * p.stride, first, p.stride);
            std::memcpy(p.base + static_cast<size_t>(p.border + p.h + r) * p.stride, last, p.stride);
        }
    }
}

// Reads the frame header. Returns false when the frame cannot be decoded
// (a key frame announcing a size outside 1..4080 or no memory for it).
static bool ParseFrameHeader(Vp6Decoder* d, const uint8_t* data, size_t size) {
    BitReader br{data, size, 0};
    // The first byte is the frame kind (0 for a key frame), six quantiser bits and a flag. Other
    // frames then have a 16-bit partition offset and start the boolean data at byte 3; key frames
    // have one more byte before the offset and start it at byte 4.
    d->keyFrame = br.Read(1) == 0;
    int quantiser = static_cast<int>(br.Read(6));
    d->flagBit = static_cast<int>(br.Read(1));
    if (!d->keyFrame) {
        Vp6BoolInit(&d->bd, size > 3 ? data + 3 : data + size, size > 3 ? size - 3 : 0);
        d->partitionOffset = static_cast<int>(br.Read(16));
        d->goldenRefresh = BoolLiteral(&d->bd) != 0;
    } else {
        br.Read(5);
        br.Read(2);
        d->interlaced = br.Read(1) != 0;
        Vp6BoolInit(&d->bd, size > 4 ? data + 4 : data + size, size > 4 ? size - 4 : 0);
        d->partitionOffset = static_cast<int>(br.Read(16));
        // Rows come before columns, both in macroblocks. The reads after them skip fields that are
        // not used here but must be consumed to reach the Huffman flag.
        int rows = Vp6BoolLiterals(&d->bd, 8);
        int cols = Vp6BoolLiterals(&d->bd, 8);
        Vp6BoolLiterals(&d->bd, 8);
        Vp6BoolLiterals(&d->bd, 8);
        Vp6BoolLiterals(&d->bd, 2);
        // Buffers are kept when the size is unchanged. A missing current means that an earlier
        // allocation failed, so this key frame tries again.
        if (rows * 2 != d->blockRows || cols * 2 != d->blockCols || !d->current) {
            if (rows == 0 || cols == 0) return false;
            FreeBuffers(d);
            if (!AllocateBuffers(d, cols * 16, rows * 16)) return false;
        }
    }
    d->huffman = BoolLiteral(&d->bd) != 0;
    SetQuantiser(d, quantiser);
    return true;
}

int Vp6DecodeFrame(Vp6Decoder* d, const uint8_t* data, size_t size) {
    // The result is 0 on every path, so it does not tell a caller whether the packet was decoded.
    if (!d) return 0;
    // Without buffers (a key frame's size found no memory) only a key frame
    // that gets them decodes.
    if (!ParseFrameHeader(d, data, size) || !d->current) return 0;
    size_t offset = static_cast<size_t>(d->partitionOffset);
    // An offset at or past the end gives an empty partition, which both coefficient readers treat
    // as zeros.
    const uint8_t* partition = offset < size ? data + offset : data + size;
    size_t partitionSize = offset < size ? size - offset : 0;
    if (d->huffman)
        d->huffReader = BitReader{partition, partitionSize, 0};
    else
        CoeffBoolInit(&d->coeffBd, partition, partitionSize);

    DecodeMacroblocks(d);

    uint8_t* decoded = d->current;
    // The old previous buffer can be written next unless it is also golden, and in that case spare
    // holds the free third buffer.
    uint8_t* oldPrevious = d->previous;
    d->previous = decoded;
    if (d->spare) {
        d->current = d->spare;
        d->spare = nullptr;
    } else {
        d->current = oldPrevious;
    }
    // Runs after the whole frame is decoded and before any other frame predicts from it, since
    // vectors may point into the border.
    ExtendBorders(d, d->previous);
    if (d->keyFrame || d->goldenRefresh) {
        // The frame becomes golden without a copy: two pointers share it, and the former golden
        // buffer is set aside as spare. After a first key frame previous and golden are frames[0],
        // current is frames[1] and spare is frames[2].
        d->spare = d->golden;
        d->golden = d->previous;
    }
    return 0;
}

} // namespace movie::vp6
