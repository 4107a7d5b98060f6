/*
 * Evaluates track data that maps control inputs to source gains, and plays the audible sources as
 * voices. Bind checks the data, and a registered block gets a working copy whose record words
 * Initialise replaces with addresses, so the original data must outlive the binding. An update
 * writes the engine inputs into that copy, Evaluate turns them into gains, and BandAidPlayer
 * makes, adjusts or destroys a voice per gain. Sys lists the registered blocks and goes away when
 * the last one is released. Before sound data is given up, LetGoOfData releases the blocks using
 * it and waits for the mixing frame to pass.
 */
#include "audio/game/mixer/TrackMixer.h"

#include "audio/codecs/HarvelPlayer.h"
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/game/AudioMemory.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "core/Console.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

#if !defined(TARMAC_NATIVE)
// Word() stores addresses in 32-bit words of the working copy; a wider pointer would lose its
// upper half there.
static_assert(sizeof(void*) == 4, "the working copy holds 32-bit pointer slots");
#endif

namespace TMIX {

namespace {

// Header offsets (bytes).
constexpr uint32_t kScalerRecords = 16, kZoneCount = 20, kCurveCount = 24, kSourceCount = 40,
                   kInputCount = 48, kScalerOffset = 60, kZoneOffset = 64, kCurveOffset = 68,
                   kCurveOutputOffset = 72, kRangeOffset = 76, kValueOffset = 80, kSourceValueOffset = 84,
                   kSourceOffset = 88, kBlockSize = 92, kFirstInput = 96;
// Record sizes in words, for walking the working copy. CheckTrackData walks the same records in
// bytes: 32, 44 and 36.
constexpr uint32_t kInputWords = 8, kScalerWords = 11, kSourceWords = 9;
// Curve outputs keep their values in an area of their own after the copy,
// indexed by value index (below this bound).
constexpr uint32_t kCurveValueSlots = 256;

// A falling quarter cosine rounded to six decimals. The last entry is set to exactly 0 so that a
// shape reading it reaches true silence, which RunEvents and the player test for.
struct ShapeTableData {
    float t[512];
    ShapeTableData() {
        for (int i = 0; i < 511; ++i)
            t[i] = float(std::round(std::cos(double(i) * 3.14159265358979323846 / 1024.0) * 1e6) / 1e6);
        t[511] = 0.0f;
    }
};

const ShapeTableData& Table() {
    static const ShapeTableData table;
    return table;
}

// Maps 0..1 to a table index. The negated comparison also sends NaN to 0, and anything from 1 up
// ends at 511; 0.5 gives int(255.5) = 255.
int Index(float u) {
    if (!(u > 0.0f)) return 0;
    if (u >= 1.0f) return 511;
    return int(511.0f * u);
}

// Floats and integers share the word array, so values are copied bytewise rather than read through
// a cast pointer.
float Get(const uint32_t* w) {
    float f;
    std::memcpy(&f, w, 4);
    return f;
}
void Put(uint32_t* w, float f) {
    std::memcpy(w, &f, 4);
}
float* Ptr(uint32_t word) {
    return reinterpret_cast<float*>(uintptr_t(word));
}
uint32_t Word(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// Reading the data for the check, bounded by the per-block part.
struct View {
    const uint8_t* d;
    uint32_t size; // bytes of the per-block part
    // The sum is made in 64 bits, so a huge count or offset from the data cannot wrap round and
    // pass.
    bool Has(uint64_t at, uint64_t bytes) const { return at + bytes <= size; }
    // Reads without a bounds check; the caller must have established the range with Has or an
    // earlier test.
    uint32_t W(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, d + at, 4);
        return v;
    }
    float F(uint32_t at) const {
        float v;
        std::memcpy(&v, d + at, 4);
        return v;
    }
};

bool Fail(const char** reason, const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
}

bool Finite(float f) {
    return std::isfinite(f);
}

} // namespace

float ShapeTable(int i) {
    return i >= 0 && i < 512 ? Table().t[i] : 0.0f;
}

// Even types fall from 1 to 0 as u goes from 0 to 1 and odd types rise from 0 to 1; other types
// give 0. Positions outside 0..1 hold the nearer end's value, which Evaluate relies on between two
// segments. Example at u = 0.5: type 0 reads t[255], about 0.709, and type 5 gives 1 - 0.709 =
// 0.291.
float Shape(int type, float u) {
    const float* t = Table().t;
    switch (type) {
    case 0:
        return t[Index(u)];
    case 1:
        return t[511 - Index(u)];
    case 2: {
        const float v = t[Index(u)];
        return v * v;
    }
    case 3: {
        const float v = t[511 - Index(u)];
        return v * v;
    }
    case 4:
        return 1.0f - t[Index(1.0f - u)];
    case 5:
        return 1.0f - t[Index(u)];
    case 6: {
        const float v = t[Index(1.0f - u)];
        return 1.0f - v * v;
    }
    case 7: {
        const float v = t[Index(u)];
        return 1.0f - v * v;
    }
    case 8:
        return u < 0.0f ? 1.0f : u > 1.0f ? 0.0f : 1.0f - u;
    case 9:
        return u < 0.0f ? 0.0f : u > 1.0f ? 1.0f : u;
    default:
        return 0.0f;
    }
}

// Validates the data in the order its parts depend on each other: header, offsets, inputs,
// sources, zones, scalers, curves, then overlaps. Initialise and Evaluate follow counts, ids and
// indices without testing bounds again, so a new field they use needs its check here. On failure
// the reason is a static string.
bool CheckTrackData(const void* data, uint32_t size, int maxSources, const char** reason) {
    if (data == nullptr || size < kFirstInput) return Fail(reason, "shorter than its header");
    const View whole{static_cast<const uint8_t*>(data), size};
    const uint32_t blockSize = whole.W(kBlockSize);
    // The size must be a multiple of 4 because the working copy is addressed in words, with its
    // extra areas starting right after this part.
    if (blockSize < kFirstInput || blockSize > size || (blockSize & 3) != 0)
        return Fail(reason, "a per-block size outside the data");
    const View v{whole.d, blockSize};
    // An offset equal to the block size is allowed, since an empty section may sit at the very
    // end.
    for (uint32_t at : {kScalerOffset, kZoneOffset, kCurveOffset, kCurveOutputOffset, kRangeOffset,
                        kValueOffset, kSourceValueOffset, kSourceOffset})
        if ((v.W(at) & 3) != 0 || v.W(at) > blockSize) return Fail(reason, "an offset outside the block");

    // Inputs and their elements.
    const uint32_t inputs = v.W(kInputCount);
    if (!v.Has(kFirstInput, uint64_t(inputs) * 32)) return Fail(reason, "input records past the block");
    uint64_t elements = 0;
    // Summed in 64 bits; each term is a 32-bit count taken straight from the data.
    for (uint32_t i = 0; i < inputs; ++i)
        elements += v.W(kFirstInput + 32 * i + 16);
    // An element owns two floats in the range section and one in the value section.
    if (!v.Has(v.W(kRangeOffset), elements * 8) || !v.Has(v.W(kValueOffset), elements * 4))
        return Fail(reason, "input values past the block");
    auto inputResolves = [&](uint32_t id, uint32_t element) {
        // The first record with the id decides, even if a later one has more elements. Initialise
        // searches the same way, so the element accepted here is the one whose address is stored.
        for (uint32_t i = 0; i < inputs; ++i)
            if (v.W(kFirstInput + 32 * i + 12) == id) return element < v.W(kFirstInput + 32 * i + 16);
        return false;
    };

    // Sources and curve outputs.
    const uint32_t sources = v.W(kSourceCount), curves = v.W(kCurveCount);
    if (uint64_t(sources) + curves > uint64_t(maxSources)) return Fail(reason, "too many sources");
    if (!v.Has(v.W(kSourceOffset), uint64_t(sources) * 36) ||
        !v.Has(v.W(kCurveOutputOffset), uint64_t(curves) * 36))
        return Fail(reason, "sources past the block");
    const uint8_t* tail = whole.d + blockSize;
    const uint32_t tailBytes = size - blockSize;
    for (uint32_t s = 0; s < sources; ++s) {
        const uint32_t at = v.W(kSourceOffset) + 36 * s;
        const uint32_t type = v.W(at), index = v.W(at + 4), offset = v.W(at + 8);
        // Adding 1 in 64 bits keeps an index of 0xFFFFFFFF from wrapping to 0.
        if (!v.Has(v.W(kSourceValueOffset), (uint64_t(index) + 1) * 4))
            return Fail(reason, "a source value past the block");
        if (offset >= tailBytes) return Fail(reason, "sound data outside the tail");
        // Every kind other than kHVL is checked as a sample file, and MakeVoice makes the same
        // two-way choice.
        if (type == kHVL) {
            if (!xj::audio::core::HarvelSynthData::Check(tail + offset, tailBytes - offset))
                return Fail(reason, "granular data refused");
        } else {
            if (!xj::audio::core::SndPlayer1::CheckSampleFile(tail + offset, tailBytes - offset))
                return Fail(reason, "a sample refused");
            // BandAidPlayer::Update divides the current rpm by this value, so it has to be finite
            // and above 0.
            const float rpm = v.F(at + 28);
            if (!Finite(rpm) || !(rpm > 0.0f)) return Fail(reason, "a sample without a recorded rpm");
        }
    }
    auto sourceIndexResolves = [&](uint32_t index) {
        for (uint32_t s = 0; s < sources; ++s)
            if (v.W(v.W(kSourceOffset) + 36 * s + 4) == index) return true;
        return false;
    };
    for (uint32_t c = 0; c < curves; ++c)
        if (v.W(v.W(kCurveOutputOffset) + 36 * c + 4) >= kCurveValueSlots)
            return Fail(reason, "a curve output index out of range");

    // Scaler ids (collected while walking the pairs), zones first for the
    // gates.
    const uint32_t zones = v.W(kZoneCount);
    // A zone takes at least 7 words, 28 bytes, so this bounds the count before the walk begins.
    if (zones > blockSize / 28) return Fail(reason, "too many zones");
    uint32_t at = v.W(kZoneOffset);
    // Each zone's segment count, for the gate entries.
    uint32_t zoneSegments[512];
    // Keeps z inside the fixed zoneSegments array below.
    if (zones > 512) return Fail(reason, "too many zones");
    uint32_t zoneStart = at;
    for (uint32_t z = 0; z < zones; ++z) {
        if (!v.Has(at, 28)) return Fail(reason, "a zone past the block");
        const uint64_t m = v.W(at + 4), k = v.W(at + 12);
        // A zone is 7 header words, k scaler ids and m pairs of 8-word segments. With k = 2 and m
        // = 1 that is 7 + 2 + 16 = 25 words, or 100 bytes.
        const uint64_t words = 7 + k + 16 * m;
        if (!v.Has(at, words * 4)) return Fail(reason, "a zone past the block");
        if (!inputResolves(v.W(at + 16), v.W(at + 20))) return Fail(reason, "a zone's input names nothing");
        zoneSegments[z] = uint32_t(2 * m);
        const uint32_t segments = at + uint32_t(4 * (7 + k));
        for (uint32_t s = 0; s < 2 * m; ++s) {
            const uint32_t seg = segments + 32 * s;
            if (!sourceIndexResolves(v.W(seg + 4))) return Fail(reason, "a segment drives no source");
            const float start = v.F(seg + 16), width = v.F(seg + 20), gain = v.F(seg + 24);
            // SegmentShape divides by the width, so 0 is refused along with values that are not
            // finite.
            if (!Finite(start) || !Finite(width) || !Finite(gain) || width == 0.0f)
                return Fail(reason, "a segment without a width");
        }
        // Zones vary in length, so the next one is found by stepping over this one; Initialise and
        // the later passes take the same stride.
        at += uint32_t(words * 4);
    }
    const uint32_t zoneEnd = at;
    const uint32_t scalerRecords = v.W(kScalerRecords);
    // Scalers come in pairs that share one gate list, so their number must be even. A pair without
    // gate entries takes 26 words, 104 bytes.
    if ((scalerRecords & 1) != 0 || scalerRecords / 2 > blockSize / 104)
        return Fail(reason, "a scaler count out of range");
    at = v.W(kScalerOffset);
    for (uint32_t p = 0; p < scalerRecords / 2; ++p) {
        if (!v.Has(at, 104)) return Fail(reason, "a scaler pair past the block");
        const uint64_t n = v.W(at + 92);
        // Two 11-word scalers and 4 shared words come first, then 4 words for each gate entry; n
        // is word 23, at byte 92.
        const uint64_t words = 26 + 4 * n;
        if (!v.Has(at, words * 4)) return Fail(reason, "a scaler pair past the block");
        for (uint32_t s = 0; s < 2; ++s) {
            const uint32_t sc = at + 44 * s;
            if (!inputResolves(v.W(sc + 8), v.W(sc + 12)))
                return Fail(reason, "a scaler's input names nothing");
            const float offset = v.F(sc + 24), scale = v.F(sc + 28), lo = v.F(sc + 32), hi = v.F(sc + 36);
            // Evaluate divides by the scale, so 0 is refused. A negative scale is accepted and
            // handled there by swapping the limits.
            if (!Finite(offset) || !Finite(scale) || !Finite(lo) || !Finite(hi) || scale == 0.0f)
                return Fail(reason, "a scaler without a scale");
        }
        for (uint32_t g = 0; g < n; ++g) {
            const uint32_t ge = at + 104 + 16 * g;
            const uint32_t za = v.W(ge), sa = v.W(ge + 4), zb = v.W(ge + 8), sb = v.W(ge + 12);
            // A gate entry names two segments as zone and segment numbers. The zone test comes
            // first because it guards the zoneSegments lookup.
            if (za >= zones || zb >= zones || sa >= zoneSegments[za] || sb >= zoneSegments[zb])
                return Fail(reason, "a gate names no segment");
        }
        at += uint32_t(words * 4);
    }
    const uint32_t pairEnd = at;
    // The zones' scaler ids.
    at = zoneStart;
    // This walk runs after the pairs were measured, so it can step through zones and pairs without
    // further size tests. An id may name either scaler of a pair; the second one starts 44 bytes
    // in.
    for (uint32_t z = 0; z < zones; ++z) {
        const uint32_t m = v.W(at + 4), k = v.W(at + 12);
        for (uint32_t i = 0; i < k; ++i) {
            const uint32_t id = v.W(at + 28 + 4 * i);
            bool found = false;
            uint32_t pair = v.W(kScalerOffset);
            for (uint32_t j = 0; j < scalerRecords / 2 && !found; ++j) {
                found = v.W(pair) == id || v.W(pair + 44) == id;
                pair += 4 * (26 + 4 * v.W(pair + 92));
            }
            if (!found) return Fail(reason, "a zone names no scaler");
        }
        at += 4 * (7 + k + 16 * m);
    }
    // Curves.
    at = v.W(kCurveOffset);
    for (uint32_t c = 0; c < curves; ++c) {
        if (!v.Has(at, 28)) return Fail(reason, "a curve past the block");
        const uint64_t n = v.W(at + 4), k = v.W(at + 12);
        const uint64_t words = 7 + k + 4 * n;
        if (!v.Has(at, words * 4)) return Fail(reason, "a curve past the block");
        if (!inputResolves(v.W(at + 16), v.W(at + 20))) return Fail(reason, "a curve's input names nothing");
        bool output = false;
        for (uint32_t o = 0; o < curves && !output; ++o)
            output = v.W(v.W(kCurveOutputOffset) + 36 * o + 4) == v.W(at);
        // A curve finds its output by id in the output records. A curve with no points writes
        // nothing, so it may go without one.
        if (n > 0 && !output) return Fail(reason, "a curve with no output");
        const uint32_t points = at + uint32_t(4 * (7 + k));
        // Words 1 and 2 of a point are its x and y; word 3 is overwritten with an address when the
        // block is bound.
        for (uint32_t p = 0; p < n; ++p)
            if (!Finite(v.F(points + 16 * p + 4)) || !Finite(v.F(points + 16 * p + 8)))
                return Fail(reason, "a curve point out of range");
        at += uint32_t(words * 4);
    }

    // The sections may not share bytes: the bind writes its own words into
    // the records and the block's owner writes the input values, so a
    // section lying over another would have its counts and indices
    // overwritten after this check passed them.
    uint64_t sourceValueSlots = 0;
    // The source value section has no count of its own; its extent follows from the highest index
    // a source uses.
    for (uint32_t s = 0; s < sources; ++s) {
        const uint64_t index = v.W(v.W(kSourceOffset) + 36 * s + 4);
        if (index + 1 > sourceValueSlots) sourceValueSlots = index + 1;
    }
    struct Span {
        uint64_t begin, end;
    };
    const Span spans[] = {
        {0, kFirstInput + 32ull * inputs},
        {v.W(kRangeOffset), v.W(kRangeOffset) + elements * 8},
        {v.W(kValueOffset), v.W(kValueOffset) + elements * 4},
        {v.W(kSourceValueOffset), v.W(kSourceValueOffset) + sourceValueSlots * 4},
        {v.W(kSourceOffset), v.W(kSourceOffset) + 36ull * sources},
        {v.W(kCurveOutputOffset), v.W(kCurveOutputOffset) + 36ull * curves},
        {zoneStart, zoneEnd},
        {v.W(kScalerOffset), pairEnd},
        {v.W(kCurveOffset), at},
    };
    // The spans are half open: sections that merely touch pass, and empty ones are left out of the
    // comparison.
    for (size_t i = 0; i < std::size(spans); ++i)
        for (size_t j = i + 1; j < std::size(spans); ++j)
            if (spans[i].begin < spans[i].end && spans[j].begin < spans[j].end &&
                spans[i].begin < spans[j].end && spans[j].begin < spans[i].end)
                return Fail(reason, "sections that overlap");
    return true;
}

// ---- TrackBlock -------------------------------------------------------------------

TrackBlock::~TrackBlock() {
    if (mBound) Release();
    mData = nullptr;
    mTail = nullptr;
    mBound = false;
}

// Default hooks for a block without sound of its own. Initialise calls AddSource for the sources
// first and the curve outputs after them, then BindInput in record order.
void TrackBlock::BindInput(float*, uint32_t*) {}
void TrackBlock::AddSource(uint32_t*) {}
void TrackBlock::SourceKindCount(uint32_t, int, int) {}
void TrackBlock::SourceSwitchedOn(uint32_t*) {}
// Returning true makes RunEvents clear the source's history, so no later silence event follows
// until the source has been on again.
bool TrackBlock::SourceEvent(uint32_t*, uint32_t) {
    return true;
}
void TrackBlock::Stop(int, int) {}

// Two blocks count as playing the same data when the first 12 bytes agree, even if the data lies
// at different addresses.
bool TrackBlock::SameData(const TrackBlock& other) const {
    if (mData == nullptr || other.mData == nullptr) return false;
    return std::memcmp(mData, other.mData, 12) == 0;
}

// Drops an earlier binding first, so refused data leaves the block unbound. The data is kept by
// pointer and must stay in place. Without registration there is no working copy, and Evaluate and
// SourceValue then do nothing or give 0.
bool TrackBlock::Bind(const void* data, uint32_t size, bool registerBlock) {
    if (mBound) Release();
    const char* reason = nullptr;
    if (!CheckTrackData(data, size, SourceLimit(), &reason)) {
        ConsolePrintf("TMIX: track data refused: %s\n", reason != nullptr ? reason : "");
        return false;
    }
    mData = static_cast<const uint8_t*>(data);
    mSize = size;
    uint32_t blockSize;
    std::memcpy(&blockSize, mData + kBlockSize, 4);
    mTail = mData + blockSize;
    mBound = true;
    if (registerBlock) {
        Sys* sys = Sys::Get() != nullptr ? Sys::Get() : Sys::Create();
        if (sys == nullptr || !sys->Add(this)) {
            Release();
            mBound = false;
            return false;
        }
    }
    return true;
}

void TrackBlock::Release() {
    // Leaving the registry comes before mData is cleared, because Remove still compares the
    // block's data to renumber its fellows. The last block to leave takes the registry with it.
    if (mCopy != nullptr) {
        if (Sys* sys = Sys::Get()) {
            if (sys->Remove(this) == 0) Sys::Destroy();
        } else {
            AudioFree(mCopy);
        }
        mCopy = nullptr;
    }
    if (mBound) {
        mData = nullptr;
        mTail = nullptr;
    }
    mBound = false;
}

int TrackBlock::SourceCount() const {
    if (mCopy == nullptr) return 0;
    return int(mCopy[kSourceCount / 4] + mCopy[kCurveCount / 4]);
}

// Sources are numbered first and curve outputs follow. With 3 sources and 2 curves, index 4 is the
// second curve output. Without a working copy, or outside the range, the value is 0.
float TrackBlock::SourceValue(int index) const {
    if (mCopy == nullptr || index < 0) return 0.0f;
    const uint32_t* w = mCopy;
    const uint32_t sources = w[kSourceCount / 4];
    const uint32_t* record;
    if (uint32_t(index) < sources)
        record = w + w[kSourceOffset / 4] / 4 + kSourceWords * uint32_t(index);
    else if (uint32_t(index) - sources < w[kCurveCount / 4])
        record = w + w[kCurveOutputOffset / 4] / 4 + kSourceWords * (uint32_t(index) - sources);
    else
        return 0.0f;
    return *Ptr(record[8]);
}

// The working copy: the per-block part, then the curve outputs' values,
// then each zone's word offset and scaler output pointers.
void TrackBlock::Initialise() {
    uint32_t* w = mCopy;
    // Example: a block of 400 bytes is 100 words, so the curve values start at word 100 and the
    // zone offsets at word 100 + 256 = 356.
    const uint32_t blockWords = w[kBlockSize / 4] / 4;
    float* curveValues = reinterpret_cast<float*>(w + blockWords);
    uint32_t* zoneOffsets = w + blockWords + kCurveValueSlots;
    const uint32_t inputs = w[kInputCount / 4], zones = w[kZoneCount / 4], curves = w[kCurveCount / 4],
                   sources = w[kSourceCount / 4], pairs = w[kScalerRecords / 4] / 2;
    uint32_t* const inputRecord = w + kFirstInput / 4;
    float* const ranges = reinterpret_cast<float*>(w + w[kRangeOffset / 4] / 4);
    float* const values = reinterpret_cast<float*>(w + w[kValueOffset / 4] / 4);
    float* const sourceValues = reinterpret_cast<float*>(w + w[kSourceValueOffset / 4] / 4);
    uint32_t* const sourceRecord = w + w[kSourceOffset / 4] / 4;
    uint32_t* const curveOutput = w + w[kCurveOutputOffset / 4] / 4;

    // 1. Inputs.
    uint32_t e = 0;
    // Elements of successive inputs lie back to back. If the first input has 5, the second one's
    // ranges start 10 floats in and its values 5 floats in.
    for (uint32_t i = 0; i < inputs; ++i) {
        uint32_t* r = inputRecord + kInputWords * i;
        r[6] = Word(ranges + 2 * e);
        r[7] = Word(values + e);
        e += r[4];
    }
    auto inputValue = [&](uint32_t id, uint32_t element) -> uint32_t {
        for (uint32_t i = 0; i < inputs; ++i) {
            const uint32_t* r = inputRecord + kInputWords * i;
            if (r[3] == id) return Word(Ptr(r[7]) + element);
        }
        return 0;
    };
    // 2. Scalers, zones and curves read their inputs.
    uint32_t* p = w + w[kScalerOffset / 4] / 4;
    for (uint32_t i = 0; i < pairs; ++i) {
        for (uint32_t s = 0; s < 2; ++s) {
            uint32_t* sc = p + kScalerWords * s;
            // From here on word 5 is the address of the input's current value, so Evaluate needs
            // no search by id.
            sc[5] = inputValue(sc[2], sc[3]);
        }
        p += 26 + 4 * p[23];
    }
    uint32_t* z = w + w[kZoneOffset / 4] / 4;
    for (uint32_t i = 0; i < zones; ++i) {
        // Zones vary in length; the stored word offset lets a gate entry reach its zone by number.
        zoneOffsets[i] = uint32_t(z - w);
        z[6] = inputValue(z[4], z[5]);
        z += 7 + z[3] + 16 * z[1];
    }
    uint32_t* c = w + w[kCurveOffset / 4] / 4;
    for (uint32_t i = 0; i < curves; ++i) {
        c[6] = inputValue(c[4], c[5]);
        c += 7 + c[3] + 4 * c[1];
    }
    // 3. Sources.
    for (uint32_t i = 0; i < sources; ++i) {
        uint32_t* s = sourceRecord + kSourceWords * i;
        // The sound data is not copied: this address points into the tail of the original data.
        s[3] = Word(mTail + s[2]);
        s[8] = Word(sourceValues + s[1]);
        s[6] = 0;
        // Called once words 3, 6 and 8 are set, since the block may keep the record pointer and
        // read them later.
        AddSource(s);
    }
    // 4. The count of each kind.
    for (uint32_t kind : {kHVL, kSNR, kCTRL}) {
        // n counts the kind among the sources and m among the curve outputs; the hook is called
        // even when both are 0.
        int n = 0, m = 0;
        for (uint32_t i = 0; i < sources; ++i)
            n += sourceRecord[kSourceWords * i] == kind ? 1 : 0;
        for (uint32_t i = 0; i < curves; ++i)
            m += curveOutput[kSourceWords * i] == kind ? 1 : 0;
        SourceKindCount(kind, n, m);
    }
    // 5. Zone segments drive their sources' values.
    for (uint32_t i = 0; i < zones; ++i) {
        uint32_t* zz = w + zoneOffsets[i];
        uint32_t* seg = zz + 7 + zz[3];
        for (uint32_t s = 0; s < 2 * zz[1]; ++s, seg += 8) {
            seg[7] = 0;
            // Segments name a source by its value index, and the address stored is that of the
            // value slot itself. Sources with the same index therefore share one value.
            for (uint32_t j = 0; j < sources; ++j)
                if (sourceRecord[kSourceWords * j + 1] == seg[1]) {
                    seg[7] = sourceRecord[kSourceWords * j + 8];
                    break;
                }
        }
    }
    // 6. Curve outputs, with values of their own.
    for (uint32_t i = 0; i < curves; ++i) {
        uint32_t* o = curveOutput + kSourceWords * i;
        // A zero in word 3 marks a record without sound data; BandAidPlayer::Update tests it
        // before making a voice.
        o[3] = 0;
        o[6] = 0;
        o[8] = Word(curveValues + o[1]);
        AddSource(o);
    }
    // 7. Curve points write the output of the curve's id.
    c = w + w[kCurveOffset / 4] / 4;
    for (uint32_t i = 0; i < curves; ++i) {
        uint32_t out = 0;
        for (uint32_t j = 0; j < curves; ++j)
            if (curveOutput[kSourceWords * j + 1] == c[0]) {
                out = curveOutput[kSourceWords * j + 8];
                break;
            }
        uint32_t* point = c + 7 + c[3];
        // Every point receives the address, though Evaluate reads it from the first point.
        for (uint32_t k = 0; k < c[1]; ++k)
            point[4 * k + 3] = out;
        c += 7 + c[3] + 4 * c[1];
    }
    // 8. The block hears of every input.
    for (uint32_t i = 0; i < inputs; ++i) {
        uint32_t* r = inputRecord + kInputWords * i;
        BindInput(Ptr(r[7]), r);
    }
}

namespace {

// Word 3 is the shape type, words 4 and 5 the start and width. With start 1000 and width 500, x =
// 1250 is shaped at 0.5.
float SegmentShape(const uint32_t* seg, float x) {
    return Shape(int(seg[3]), (x - Get(seg + 4)) / Get(seg + 5));
}

// Word 6 is a history of on and off, one bit per evaluation with the newest lowest. 01 in the low
// bits means just switched on, 10 just switched off. While the hook keeps returning false, it is
// called again after 8, 16, 24 and 31 silent evaluations, with a mask covering the matched bits.
// Example: on, then 8 times off gives 0x100, so mask 511.
void RunEvents(TrackBlock& block, uint32_t* record) {
    uint32_t h = (record[6] << 1) | (*Ptr(record[8]) != 0.0f ? 1u : 0u);
    record[6] = h;
    if ((h & 3) == 1) {
        block.SourceSwitchedOn(record);
        return;
    }
    uint32_t mask = 0;
    if ((h & 3) == 2)
        mask = 3;
    else if ((h & 0x1FF) == 0x100)
        mask = 511;
    else if ((h & 0x1FFFF) == 0x10000)
        mask = 0x1FFFF;
    else if ((h & 0x1FFFFFF) == 0x1000000)
        mask = 0x1FFFFFF;
    else if (h == 0x80000000u)
        mask = 0xFFFFFFFFu;
    if (mask != 0 && block.SourceEvent(record, mask)) record[6] = 0;
}

} // namespace

// The order matters: zones multiply scaler results, and events look at the finished values. Does
// nothing without a working copy.
void TrackBlock::Evaluate() {
    uint32_t* w = mCopy;
    if (w == nullptr) return;
    const uint32_t blockWords = w[kBlockSize / 4] / 4;
    const uint32_t* zoneOffsets = w + blockWords + kCurveValueSlots;
    const uint32_t zones = w[kZoneCount / 4], curves = w[kCurveCount / 4], sources = w[kSourceCount / 4],
                   pairs = w[kScalerRecords / 4] / 2;
    uint32_t* const sourceRecord = w + w[kSourceOffset / 4] / 4;
    uint32_t* const curveOutput = w + w[kCurveOutputOffset / 4] / 4;

    // 1. Scaler pairs.
    uint32_t* p = w + w[kScalerOffset / 4] / 4;
    for (uint32_t i = 0; i < pairs; ++i) {
        // The gate stays 0 unless x lies inside an entry, and the first entry that holds x
        // decides.
        float gate = 0.0f;
        const uint32_t* entry = p + 26;
        for (uint32_t g = 0; g < p[23]; ++g, entry += 4) {
            const uint32_t* za = w + zoneOffsets[entry[0]];
            const uint32_t* zb = w + zoneOffsets[entry[2]];
            const uint32_t* a = za + 7 + za[3] + 8 * entry[1];
            const uint32_t* b = zb + 7 + zb[3] + 8 * entry[3];
            const float x = *Ptr(za[6]);
            if (x > Get(a + 4) && x < Get(b + 4) + Get(b + 5)) {
                // Example: a starts at 1000 with width 200, b at 1800 with width 400. x = 1100 is
                // shaped by a at 0.5, while x = 1500 lies before b, so b's shape is held at its
                // starting value.
                gate = x < Get(a + 4) + Get(a + 5) ? SegmentShape(a, x) : SegmentShape(b, x);
                break;
            }
        }
        Put(p + 25, gate);
        for (uint32_t s = 0; s < 2; ++s) {
            uint32_t* sc = p + kScalerWords * s;
            const float offset = Get(sc + 6), scale = Get(sc + 7);
            // The limits go through the same offset and scale as the input. A negative scale
            // reverses their order, hence the sorting into low and high before clamping.
            const float lo = (Get(sc + 8) - offset) / scale, hi = (Get(sc + 9) - offset) / scale;
            float h = (*Ptr(sc[5]) - offset) / scale;
            const float low = lo < hi ? lo : hi, high = lo < hi ? hi : lo;
            h = h < low ? low : h > high ? high : h;
            // A set word 24 lets the gate decide how far the input counts: gate 0 gives 1 whatever
            // the input is, and gate 1 gives 1 - h. For h = 0.8 and gate 0.5 the result is 1 - 0.4
            // = 0.6.
            if (p[24] != 0) h = 1.0f - h * gate;
            Put(sc + 10, Shape(int(sc[1]), h));
        }
        p += 26 + 4 * p[23];
    }
    // 2. Source values start at 0.
    for (uint32_t i = 0; i < sources; ++i)
        *Ptr(sourceRecord[kSourceWords * i + 8]) = 0.0f;
    // 3. Zones.
    for (uint32_t i = 0; i < zones; ++i) {
        const uint32_t* z = w + zoneOffsets[i];
        float d = 1.0f;
        for (uint32_t k = 0; k < z[3]; ++k) {
            const uint32_t id = z[7 + k];
            const uint32_t* pair = w + w[kScalerOffset / 4] / 4;
            // The search goes through every pair and multiplies each scaler with the id, so
            // scalers sharing an id all apply.
            for (uint32_t j = 0; j < pairs; ++j) {
                if (pair[0] == id) d *= Get(pair + 10);
                if (pair[kScalerWords] == id) d *= Get(pair + kScalerWords + 10);
                pair += 26 + 4 * pair[23];
            }
        }
        const float x = *Ptr(z[6]);
        const uint32_t* seg = z + 7 + z[3];
        for (uint32_t m = 0; m < z[1]; ++m, seg += 16) {
            const uint32_t* a = seg;
            const uint32_t* b = seg + 8;
            // Both ends are exclusive, so x exactly at the start of a leaves the value untouched.
            if (!(Get(a + 4) < x && x < Get(b + 4) + Get(b + 5))) continue;
            if (x < Get(a + 4) + Get(a + 5))
                *Ptr(a[7]) = Get(a + 6) * SegmentShape(a, x) * d;
            else
                *Ptr(b[7]) = Get(b + 6) * SegmentShape(b, x) * d;
        }
    }
    // 4. Curves.
    const uint32_t* c = w + w[kCurveOffset / 4] / 4;
    for (uint32_t i = 0; i < curves; ++i) {
        const uint32_t n = c[1];
        const uint32_t* point = c + 7 + c[3];
        if (n > 0) {
            const float x = *Ptr(c[6]);
            // The last point's y stands when no interval holds x.
            float out = Get(point + 4 * (n - 1) + 2);
            for (uint32_t j = 0; j + 1 < n; ++j) {
                const float x0 = Get(point + 4 * j + 1), x1 = Get(point + 4 * (j + 1) + 1);
                // Intervals include their left end and exclude the right. Two points with the same
                // x form an empty interval, so the division below cannot meet a zero width.
                // Example: points (0, 0) and (10, 1) give 0.4 at x = 4.
                if (x0 <= x && x < x1) {
                    const float y0 = Get(point + 4 * j + 2), y1 = Get(point + 4 * (j + 1) + 2);
                    out = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
                    break;
                }
            }
            if (point[3] != 0) *Ptr(point[3]) = out;
        }
        c += 7 + c[3] + 4 * n;
    }
    // 5. Source events.
    for (uint32_t i = 0; i < sources; ++i)
        RunEvents(*this, sourceRecord + kSourceWords * i);
    for (uint32_t i = 0; i < curves; ++i)
        RunEvents(*this, curveOutput + kSourceWords * i);
}

// ---- Sys ------------------------------------------------------------------------------

namespace {
Sys* gSys = nullptr;
}

Sys* Sys::Get() {
    return gSys;
}

Sys* Sys::Create() {
    if (gSys == nullptr) gSys = new Sys();
    return gSys;
}

// Frees the registry without touching listed blocks; TrackBlock::Release calls it once the list is
// empty.
void Sys::Destroy() {
    delete gSys;
    gSys = nullptr;
}

int Sys::Count() const {
    int n = 0;
    for (TrackBlock* b = mBlocks; b != nullptr; b = b->mNextInSys)
        ++n;
    return n;
}

// Numbers the blocks with the same data 0, 1, 2 and so on in list order, so a removal closes the
// gap it leaves.
void Sys::Renumber(const TrackBlock& like) {
    int index = 0;
    for (TrackBlock* b = mBlocks; b != nullptr; b = b->mNextInSys)
        if (b->SameData(like)) b->mInstance = index++;
}

// Adding a block that is already listed keeps its place and replaces its working copy; a new one
// goes to the end. When memory is short the block is taken off the list again and false is
// returned.
bool Sys::Add(TrackBlock* block) {
    if (block == nullptr || block->mData == nullptr) return false;
    bool listed = false;
    for (TrackBlock* b = mBlocks; b != nullptr; b = b->mNextInSys)
        listed = listed || b == block;
    if (listed) {
        AudioFree(block->mCopy);
        block->mCopy = nullptr;
    } else {
        block->mNextInSys = nullptr;
        TrackBlock** tail = &mBlocks;
        while (*tail != nullptr)
            tail = &(*tail)->mNextInSys;
        *tail = block;
    }
    Renumber(*block);
    uint32_t blockSize;
    std::memcpy(&blockSize, block->mData + kBlockSize, 4);
    uint32_t zones;
    std::memcpy(&zones, block->mData + kZoneCount, 4);
    // The copy holds the per-block part, 256 curve values and one offset per zone. With 400 bytes
    // and 3 zones that is 400 + 1024 + 12 = 1436.
    const uint32_t bytes = blockSize + 4 * kCurveValueSlots + 4 * zones;
    block->mCopy = static_cast<uint32_t*>(AudioAlloc(bytes, "TMIX working copy"));
    if (block->mCopy == nullptr) {
        Remove(block);
        return false;
    }
    // Clearing first makes the curve values start at 0, as the data has no bytes for them.
    std::memset(block->mCopy, 0, bytes);
    std::memcpy(block->mCopy, block->mData, blockSize);
    block->mCopyBytes = bytes;
    block->Initialise();
    return true;
}

// Frees the working copy, unlinks the block if it is listed, and returns how many blocks remain,
// which Release uses to decide whether to destroy the registry.
int Sys::Remove(TrackBlock* block) {
    if (block == nullptr) return Count();
    AudioFree(block->mCopy);
    block->mCopy = nullptr;
    for (TrackBlock** b = &mBlocks; *b != nullptr; b = &(*b)->mNextInSys) {
        if (*b == block) {
            *b = block->mNextInSys;
            block->mNextInSys = nullptr;
            break;
        }
    }
    Renumber(*block);
    return Count();
}

// The audio core's frame count when a voice was last stopped: the stop
// runs with the commands that end that frame, and the frame being mixed
// meanwhile may still read the voice's sound data.
namespace {
bool gStopPending = false;
uint32_t gStopFrame = 0;

// A later stop overwrites the frame, so a wait covers the most recent one.
void NoteVoiceStop(xj::audio::core::System* system) {
    if (system == nullptr) return;
    gStopPending = true;
    gStopFrame = system->mFrameCounter;
}
} // namespace

// Call this before the memory goes away. It releases the blocks whose data starts inside the
// range, then waits for the frame of the last voice stop to pass. The wait applies to any pending
// stop, including one made earlier by a block outside this range.
void LetGoOfData(const void* data, uint32_t size) {
    const auto* begin = static_cast<const uint8_t*>(data);
    if (Sys* sys = Sys::Get(); sys != nullptr && begin != nullptr) {
        // Released blocks leave the list (and the last one takes the registry
        // with it): the blocks are gathered first.
        TrackBlock* blocks[64];
        int count = 0;
        for (TrackBlock* b = sys->mBlocks; b != nullptr && count < int(std::size(blocks)); b = b->mNextInSys)
            if (b->mData >= begin && b->mData < begin + size) blocks[count++] = b;
        for (int i = 0; i < count; ++i) {
            // Stop comes first: it destroys the voices reading the data and drops the player's
            // record pointers into the working copy, which Release then frees.
            blocks[i]->Stop(0, 0);
            blocks[i]->Release();
        }
    }
    xj::audio::core::System* system = GetAudioSystem();
    if (!gStopPending || system == nullptr) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Without a running output the frame count would not be expected to advance, so the wait ends
    // there; the deadline caps it at one second.
    while (!system->IsFrameAfter(gStopFrame) && xj::audio::core::Dac::IsRunning() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gStopPending = false;
}

} // namespace TMIX

// ---- BandAidPlayer ---------------------------------------------------------------------

using namespace xj::audio::core;

// The base destructor does not call Stop, so the voices have to be stopped here while the slots
// still exist.
BandAidPlayer::~BandAidPlayer() {
    Stop(0, 0);
}

void BandAidPlayer::BindInput(float* values, uint32_t* record) {
    // The engine input: the last input of id 0 counts.
    if (record == nullptr || record[3] != 0) return;
    mEngineValues = values;
    mEngineRange = reinterpret_cast<float*>(uintptr_t(record[6]));
    mEngineElements = record[4];
}

// Reads the range pair of the engine input's first element, the one Update fills with the rpm.
// False before an input is bound and after Stop.
bool BandAidPlayer::RpmRange(float& lowest, float& highest) const {
    if (mEngineRange == nullptr || mEngineElements == 0) return false;
    lowest = mEngineRange[0];
    highest = mEngineRange[1];
    return true;
}

// The position in mSources is also the voice slot number. Records past kMaxSources are ignored.
void BandAidPlayer::AddSource(uint32_t* record) {
    if (record != nullptr && mSourceCount < TMIX::kMaxSources) mSources[mSourceCount++] = record;
}

// Both callers hold the audio core lock. The stop is noted so that LetGoOfData can wait for it,
// and the slot is emptied so that Update can make a new voice there.
void BandAidPlayer::DestroyVoice(int i) {
    if (mSlots[i].voice != nullptr) {
        Voice::Destroy(mSlots[i].voice);
        TMIX::NoteVoiceStop(GetAudioSystem());
    }
    mSlots[i] = VoiceSlot{};
}

// Dropping the records and the engine input as well leaves Update with nothing to do until the
// block is bound again. The arguments are not used.
void BandAidPlayer::Stop(int, int) {
    {
        AudioCoreLock lock(GetAudioSystem());
        for (int i = 0; i < TMIX::kMaxSources; ++i)
            DestroyVoice(i);
    }
    mSourceCount = 0;
    mEngineValues = nullptr;
    mEngineRange = nullptr;
    mEngineElements = 0;
}

// Builds a chain of source, resampler and send for one record, under the lock Update holds. On
// false the slot stays empty, and Update tries again next time if the source is still audible.
bool BandAidPlayer::MakeVoice(int i, uint32_t* record) {
    System* system = GetAudioSystem();
    PlugInRegistry* registry = system != nullptr ? system->GetPlugInRegistry() : nullptr;
    if (registry == nullptr) return false;
    const bool granular = record[0] == TMIX::kHVL;
    const void* data = reinterpret_cast<const void*>(uintptr_t(record[3]));
    const PlugInDescriptor* source =
        registry->FindById(granular ? GamePlugInIds::kHarvelPlayer : GamePlugInIds::kSndPlayer1);
    const PlugInDescriptor* resample = registry->FindById(MakeFourCC('R', 's', 'p', '0'));
    const PlugInDescriptor* send = registry->FindById(GamePlugInIds::kSend);
    if (source == nullptr || resample == nullptr || send == nullptr) return false;
    HarvelPlayer::CreationParams harvel{data};
    SndPlayer1::CreationParams player{2.0f};
    // instances follows this order, so the slot's source, resample and send depend on it.
    const VoiceEntry entries[3] = {
        {granular ? static_cast<const void*>(&harvel) : static_cast<const void*>(&player), source, 1},
        {nullptr, resample, 1},
        {nullptr, send, 1},
    };
    PlugIn** instances = nullptr;
    Voice* voice = Voice::Create(0, 3, entries, &instances, system);
    if (voice == nullptr) return false;
    voice->SetName(granular ? "BandAidHarvelVoice" : "BandAidSndPlayerVoice");
    VoiceSlot& slot = mSlots[i];
    slot = VoiceSlot{instances[0], instances[1], instances[2], voice};
    Send::ConnectByPointerParams connect{mDestination};
    slot.send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
    // The granular player received its data at creation and just needs starting; the sample player
    // gets its data with the play event.
    if (granular) {
        slot.source->HandleEvent(HarvelPlayer::EVENT_START, nullptr);
    } else {
        SndPlayer1::PlayParams play{};
        play.pRamData = data;
        play.expelMode = 1.0f;
        slot.source->HandleEvent(SndPlayer1::EVENT_PLAY, &play);
    }
    return true;
}

// Writes the inputs, evaluates, then matches the voices to the gains. Without an engine input
// nothing is evaluated and the gains stay as they were.
void BandAidPlayer::Update(float pitch, float density) {
    if (mEngineValues != nullptr) {
        const float in[5] = {mRpm, mRpmChange, mLoad, mGear, mThrottle};
        // The data may declare fewer than five elements; writing past them would run into another
        // input's values.
        for (uint32_t e = 0; e < 5 && e < mEngineElements; ++e)
            mEngineValues[e] = in[e];
        Evaluate();
    }
    for (int i = 0; i < mSourceCount; ++i) {
        uint32_t* record = mSources[i];
        const float g = *reinterpret_cast<const float*>(uintptr_t(record[8]));
        // Curve outputs carry no sound of their own and are never heard.
        if (g > 0.0f && record[3] != 0) {
            // Held from the creation of the voice to its last parameter, so a new voice's pitch
            // and gain are set under the same lock.
            AudioCoreLock lock(GetAudioSystem());
            if (mSlots[i].voice == nullptr && !MakeVoice(i, record)) continue;
            VoiceSlot& slot = mSlots[i];
            float b = pitch;
            if (record[0] == TMIX::kHVL) {
                slot.source->SetParameter(HarvelPlayer::ATTRIBUTE_SETRPM, mRpm);
                slot.source->SetParameter(HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD, density);
            } else {
                float recorded;
                std::memcpy(&recorded, record + 7, 4);
                // Playing a recording made at 3000 rpm while the engine runs at 6000 doubles the
                // pitch. The result is kept within 0..12, and the divisor was checked to be above
                // 0.
                b = pitch * mRpm / recorded;
                b = b < 0.0f ? 0.0f : b > 12.0f ? 12.0f : b;
            }
            slot.resample->SetParameter(Resample::ATTRIBUTE_SETPITCH, b);
            slot.send->SetParameter(Send::ATTRIBUTE_SETGAIN, g);
        } else if (mSlots[i].voice != nullptr) {
            AudioCoreLock lock(GetAudioSystem());
            DestroyVoice(i);
        }
    }
}
