/*
 * Turns a binary mix map into linked controllers and mixes, and evaluates them on each update to
 * fill the output blocks that sound nodes read. GameDMixImp owns the map: LoadMap has
 * QRVMixMap::Build check the data, count, allocate, fill and link every element, and Update runs
 * QRVMixMap::Process over the result. Nodes take part through DMixIO connections, which live in
 * the map's memory: Build attaches them as its last step, and UnloadMap detaches them before that
 * memory goes. Levels are carried either as mB, which are added, or as linear values up to kUnity,
 * which are multiplied.
 */
#include "audio/game/mixer/DynamicMixer.h"

#include "audio/game/AudioMemory.h"
#include "audio/game/QZXSound.h"
#include "audio/game/mixer/MixConversions.h"
#include "core/Console.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace Zandrel;

// ---- DMixIO ---------------------------------------------------------------------

namespace Zandrel {

void DMixIO::SetInput(int index, float value) {
    if (!(value == value)) value = 0.0f;
    if (value > 2147483520.0f) value = 2147483520.0f;
    if (value < -2147483520.0f) value = -2147483520.0f;
    SetInput(index, int32_t(value));
}

void DMixIO::SetInput(int index, int32_t value) {
    if (mInputs != nullptr && index >= 0 && index < kMixInputs) mInputs[index] = value;
}

int32_t DMixIO::GetInput(int index) const {
    return mInputs != nullptr && index >= 0 && index < kMixInputs ? mInputs[index] : 0;
}

// The ratio kind reads the 16 bits as signed, since Process stores negative cents in an unsigned
// word: -1200 is stored as 64336, comes back as -1200 and gives about 2048, half of 4096.
int DMixIO::GetOutput(int index, int kind) const {
    if (mOutputs == nullptr || kind > 4 || index < 0 || index >= kMixOutputs) return 0;
    const uint16_t raw = mOutputs->mOutputs[index];
    switch (kind) {
    case kRatio:
        return CentsToRatio4096(int16_t(raw));
    case kRaw:
        return raw;
    default:
        return raw & 0x7FFF;
    }
}

// Takes effect in the next Process, which then skips the sum of each master mix that writes to
// this block and gives the mix the value kSilenceMB. Activate undoes it in the same way, one
// Process later.
void DMixIO::Deactivate() {
    if (mOutputs != nullptr) mOutputs->mActive = 0;
}

void DMixIO::Activate() {
    if (mOutputs != nullptr) mOutputs->mActive = 1;
}

} // namespace Zandrel

// ---- Reading the map ---------------------------------------------------------------

namespace {

// Stands in the map's offset tables for a group or section that is not there.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
// Sizes the view tables here and the instance table in Build. ReadMap refuses a larger group
// count, so later code can index them by group without another test.
constexpr int kMaxGroups = 256;

// The numbers are part of the map format: the relative offset of section s is word s of the group
// header, and GroupView's arrays are indexed the same way. Renumbering them would read the wrong
// sections.
enum Section : int {
    kMixSection = 1,
    kPositionalSection = 2,
    kSubSection = 3,
    kMasterSection = 4,
    kOutputSection = 5,
    kEventSection = 6,
};

struct Reader {
    const uint8_t* data;
    uint32_t size;

    // Compares against the space left instead of adding, because the sum could wrap: offset
    // 0xFFFFFFF0 plus 0x20 bytes would come out as 0x10 and seem to fit.
    bool Has(uint32_t offset, uint32_t bytes) const { return offset <= size && bytes <= size - offset; }
    // Copies the bytes, so the offset need not be aligned. There is no range test here; the caller
    // must have asked Has first, or be walking records that ReadMap has already accepted.
    uint32_t Word(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, data + offset, 4);
        return v;
    }
};

// Record sizes vary with a count held in the record itself. Here two fixed words are followed by
// up to 31 scale references, counted in bits 16 to 20 of the second word: a count of 3 gives 5
// words, 20 bytes.
uint32_t MixRecordWords(uint32_t w1) {
    return 2 + ((w1 >> 16) & 31);
}
// One header word plus 24 bytes for each sub-record, counted in bits 24 to 27. Two sub-records
// make 52 bytes.
uint32_t PositionalRecordBytes(uint32_t w0) {
    return 4 + 24 * ((w0 >> 24) & 0xF);
}
uint32_t SubRecordWords(uint32_t w0) {
    return 2 + ((w0 >> 16) & 0xFF);
}
uint32_t MasterRecordWords(uint32_t w0) {
    return 3 + ((w0 >> 16) & 0xFF);
}
uint32_t EventRecordWords(uint32_t w1) {
    return 6 + ((w1 >> 16) & 0xF);
}

// The size of the record at `at` of a section kind, or 0 when its header
// words leave the data.
uint32_t RecordBytes(const Reader& r, int section, uint32_t at) {
    // A result of 0 can stand for failure because the smallest real record has 4 bytes. It also
    // keeps ReadMap's walk from standing still on one offset.
    switch (section) {
    case kMixSection:
        return r.Has(at, 8) ? 4 * MixRecordWords(r.Word(at + 4)) : 0;
    case kPositionalSection:
        return r.Has(at, 4) ? PositionalRecordBytes(r.Word(at)) : 0;
    case kSubSection:
        return r.Has(at, 4) ? 4 * SubRecordWords(r.Word(at)) : 0;
    case kMasterSection:
        return r.Has(at, 4) ? 4 * MasterRecordWords(r.Word(at)) : 0;
    case kEventSection:
        return r.Has(at, 8) ? 4 * EventRecordWords(r.Word(at + 4)) : 0;
    default:
        return 0;
    }
}

// One group's sections: absolute offsets of their first records (or of the
// first output-entry list) and their record counts.
struct GroupView {
    // Both arrays are indexed by Section, so entry 0 is unused. The output section gets an offset
    // but no count, since it holds one list per master mix and the master count serves for both.
    bool present = false;
    uint32_t first[7] = {};
    uint32_t count[7] = {};
};

// Returns false so that a caller can refuse the map in one statement. The reasons are string
// literals, which stay valid after the call.
bool Fail(const char** reason, const char* why) {
    if (reason != nullptr) *reason = why;
    return false;
}

// Checks the kind in the top three bits and the group number, but not whether the element exists
// in that group. Build's resolve deals with that later by pointing such a reference at a word that
// holds 0.
bool CheckRef(uint32_t ref, uint32_t groups, const char** reason) {
    const uint32_t kind = ref >> 29;
    if (kind > 5) return Fail(reason, "a reference of an unknown kind");
    if (RefGroup(ref) >= groups) return Fail(reason, "a reference to a group the map does not have");
    return true;
}

// Reads and checks the group table and every section of every group.
bool ReadMap(const Reader& r, uint32_t& groupCount, GroupView* groups, const char** reason) {
    // Works in two passes. The first checks the group table and the section headers and notes
    // offsets and counts; the second walks the records, whose sizes are only known from their own
    // words. Build then walks the same records without range tests, so whatever it reads has to be
    // covered here.
    if (!r.Has(0, 12)) return Fail(reason, "shorter than its header");
    groupCount = r.Word(4);
    if (groupCount == 0 || groupCount > uint32_t(kMaxGroups))
        return Fail(reason, "a group count out of range");
    const uint32_t table = r.Word(8);
    if (!r.Has(table, 4 * groupCount)) return Fail(reason, "the group table lies outside the map");
    for (uint32_t g = 0; g < groupCount; ++g) {
        GroupView& view = groups[g];
        view = GroupView{};
        const uint32_t base = r.Word(table + 4 * g);
        // An absent group keeps its number, so references to it are still accepted. Build gives it
        // no instances, and a reference to it then yields no entries.
        if (base == kAbsent) continue;
        if (!r.Has(base, 28)) return Fail(reason, "a group header lies outside the map");
        view.present = true;
        for (int s = 1; s <= 6; ++s) {
            const uint32_t rel = r.Word(base + 4 * uint32_t(s));
            if (rel == kAbsent) {
                view.first[s] = kAbsent;
                continue;
            }
            // The header test above proved that base lies within the data, so the subtraction
            // cannot go below 0 and base + rel cannot wrap.
            if (rel > r.size - base) return Fail(reason, "a section lies outside the map");
            const uint32_t at = base + rel;
            if (s == kOutputSection) {
                view.first[s] = at;
                continue;
            }
            if (!r.Has(at, 16)) return Fail(reason, "a section header lies outside the map");
            // A section header is 16 bytes, of which only the record count in the first word is
            // read. The records follow directly after it.
            view.count[s] = r.Word(at);
            view.first[s] = at + 16;
            // Every record takes at least four bytes.
            if (view.count[s] > (r.size - at - 16) / 4) return Fail(reason, "a record count past the map");
        }
    }
    for (uint32_t g = 0; g < groupCount; ++g) {
        GroupView& view = groups[g];
        if (!view.present) continue;
        for (int s : {kMixSection, kPositionalSection, kSubSection, kMasterSection, kEventSection}) {
            uint32_t at = view.first[s];
            for (uint32_t i = 0; i < view.count[s]; ++i) {
                const uint32_t bytes = RecordBytes(r, s, at);
                if (bytes == 0 || !r.Has(at, bytes)) return Fail(reason, "a record runs past the map");
                switch (s) {
                case kMixSection:
                    // Word 1 is left out because it holds the level word and the scale count. The
                    // others are references: word 0 the input, words 2 onward the scales.
                    for (uint32_t w = 0; w < bytes / 4; ++w)
                        if (w != 1 && !CheckRef(r.Word(at + 4 * w), groupCount, reason)) return false;
                    break;
                case kPositionalSection:
                    if ((r.Word(at) >> 29) != 4)
                        return Fail(reason, "a positional controller of another kind");
                    if (!CheckRef(r.Word(at), groupCount, reason)) return false;
                    break;
                case kSubSection:
                    if ((r.Word(at) & kRefLinearBit) != 0)
                        return Fail(reason, "a sub-mix marked as a master mix");
                    for (uint32_t w = 2; w < bytes / 4; ++w)
                        if (!CheckRef(r.Word(at + 4 * w), groupCount, reason)) return false;
                    break;
                case kMasterSection: {
                    const uint32_t target = r.Word(at + 8);
                    // The top bits 01 cover reference kinds 2 and 3, the two that name a node's
                    // connection. A master mix needs one, because its output block hangs on that
                    // connection.
                    if ((target >> 30) != 1) return Fail(reason, "a master mix whose target is no node");
                    if (!CheckRef(target, groupCount, reason)) return false;
                    for (uint32_t w = 3; w < bytes / 4; ++w)
                        if (!CheckRef(r.Word(at + 4 * w), groupCount, reason)) return false;
                    break;
                }
                case kEventSection: {
                    const uint32_t kind = (r.Word(at) >> 24) & 0xF;
                    // RunEnvelope gives these kinds their stages: 0 runs attack and release, 1
                    // adds a hold between them, and 3 runs attack, decay, sustain and release.
                    if (kind != 0 && kind != 1 && kind != 3)
                        return Fail(reason, "an envelope of an unknown kind");
                    if (!CheckRef(r.Word(at + 8), groupCount, reason)) return false;
                    for (uint32_t w = 6; w < bytes / 4; ++w)
                        if (!CheckRef(r.Word(at + 4 * w), groupCount, reason)) return false;
                    break;
                }
                default:
                    break;
                }
                at += bytes;
            }
        }
        // One output-entry list per master mix, in order.
        if (view.count[kMasterSection] > 0 && view.first[kOutputSection] != kAbsent) {
            // The lists have no table of offsets, so each is found by stepping over the one
            // before: a header word with the entry count in its low byte, then that many words. A
            // list with 3 entries takes 16 bytes.
            uint32_t at = view.first[kOutputSection];
            for (uint32_t m = 0; m < view.count[kMasterSection]; ++m) {
                if (!r.Has(at, 4)) return Fail(reason, "an output-entry list lies outside the map");
                const uint32_t header = r.Word(at);
                const uint32_t entries = header & 0xFF;
                if (entries > uint32_t(kMaxOutputEntries)) return Fail(reason, "more than 31 output entries");
                if (!r.Has(at + 4, 4 * entries))
                    return Fail(reason, "an output-entry list runs past the map");
                // The output index has five bits and could reach 31, but a block holds 30 outputs,
                // so 30 and 31 are refused.
                for (uint32_t e = 0; e < entries; ++e)
                    if (((r.Word(at + 4 + 4 * e) >> 26) & 31) >= uint32_t(kMixOutputs))
                        return Fail(reason, "an output entry past the output block");
                at += 4 + 4 * entries;
            }
        }
    }
    return true;
}

} // namespace

// Runs the same check as Build without making anything. The view table is static to keep its 256
// entries off the stack, and thread_local so that two threads checking maps do not share it.
bool Zandrel::CheckMixMap(const void* data, uint32_t size, const char** reason) {
    if (data == nullptr) return Fail(reason, "no map");
    const Reader r{static_cast<const uint8_t*>(data), size};
    uint32_t groups = 0;
    static thread_local GroupView views[kMaxGroups];
    return ReadMap(r, groups, views, reason);
}

// ---- QRVDMixAllocator ------------------------------------------------------------

void* QRVDMixAllocator::Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) {
    // Drops the last two arguments and takes the same path as the shorter form.
    return Alloc(size, name, flags);
}

void* QRVDMixAllocator::Alloc(size_t size, const char* name, unsigned) {
    return AudioAllocCounting(size, name, false, mFallbacks);
}

void QRVDMixAllocator::Free(void* block, size_t) {
    AudioFree(block);
}

// ---- The built map ------------------------------------------------------------------

namespace {

// Where references that name nothing end up. The links to it are read-only, so it stays 0 and
// Process needs no null tests: such an input adds 0 mB to a sum, counts as 0 among scales, and
// never fires as a trigger.
int32_t gDummyWord = 0;

// Shapes one input with one curve. Mix controllers with the same input and curve type share a
// processor, so the shaping is done once per update for all of them.
struct CurveProc {
    uint32_t ref; // the input reference with its curve-type bits
    const int32_t* input;
    int32_t mB;
    int32_t linear;
    int32_t type;
};

// Depth and k come from LevelWord when the map is built; mB and linear are the results of each
// update. firstScale and scaleCount mark this controller's run in the mixScales array.
struct MixCtl {
    int32_t curve;
    int32_t depthMB; // D
    int32_t k;
    uint32_t firstScale;
    uint32_t scaleCount;
    int32_t mB;
    int32_t linear;
};

// Settings of a positional controller for one mode. Bits 24 to 27 of w0 hold the mode, bits 12 to
// 15 and 8 to 11 the distance and angle sources; w1 holds four curve types and, in its low half,
// the pitch scale. Each range word holds a near and a far distance for one quarter turn.
struct PosSub {
    uint32_t w0;
    uint32_t w1;
    uint32_t range[4];
};

// Besides its results this keeps state between updates: selected changes only with the mode, and
// pitch moves step by step toward its target. The sub-records are shared by the instances of a
// group, the rest belongs to one instance.
struct PosCtl {
    uint32_t id; // its own reference, instance-tagged
    int32_t* inputs;
    uint32_t firstSub;
    uint32_t subCount;
    int32_t selected; // -1: none
    int32_t linear;
    int32_t pitch;
    float lastDistance;
    float distanceChange;
    int32_t mB;
    int32_t angle;
};

// An envelope with its position in time. Header bits 24 to 27 give the kind; 0x100 makes the hold
// or sustain last as long as the trigger, 0x200 lets the envelope itself be the level, and 0x400
// allows a new attack during the release. A stage word has its time in the low 12 bits and its
// curve in the next 4.
struct EventCtl {
    uint32_t header;
    int32_t levelWord;
    int32_t k;
    const int32_t* trigger;
    uint32_t stage[3];
    uint32_t firstScale;
    uint32_t scaleCount;
    int32_t state; // 0 idle, 1 attack, 2 hold or decay, 3 sustain, 4 release
    float elapsedMs;
    int32_t start;
    int32_t level;
    int32_t releaseFrom;
    int32_t mB;
    int32_t linear;
};

// Adds mB values and limits the sum. References find a sub-mix by its id within the group and
// instance, not by position as with the other mixes.
struct SubMix {
    uint32_t firstInput;
    uint32_t inputCount;
    uint32_t id;
    int32_t upper;
    int32_t lower;
    int32_t value;
};

// Adds its inputs into one value and writes it, shaped by the output entries, into the block of
// its target node. Channels are the positional controllers among its references, kept apart
// because an output entry can pick one by number.
struct MasterMix {
    uint32_t firstInput;
    uint32_t inputCount;
    uint32_t firstChannel;
    uint32_t channelCount;
    int32_t offset;
    DMixOutputBlock* block;
    uint32_t firstEntry;
    uint32_t entryCount;
    int32_t outputType;
    int32_t value;
    int32_t linear;
};

// One instance of a group as the map serves it.
struct QRVMixMapState {
    uint32_t group;
    uint32_t instance;
};

// The per-group processing record: where its elements start and how many
// each instance has.
struct GroupProc {
    // Elements lie instance by instance, so element i of instance n is at base + n * count + i.
    // With base 10 and count 4, element 1 of instance 2 is at 19. Build's fill loops must keep
    // this order or resolve returns the wrong elements.
    uint32_t instances;
    uint32_t mixBase, mixCount;
    uint32_t posBase, posCount;
    uint32_t eventBase, eventCount;
    uint32_t subBase, subCount;
    uint32_t masterBase, masterCount;
};

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Multiplies the scales as fractions of 32768, starting from kUnity, so an empty list changes
// nothing. One scale of 16384 gives about half of kUnity, and a negative scale counts as 0.
int Scale15(const int32_t* const* scales, uint32_t count) {
    int p = kUnity;
    for (uint32_t i = 0; i < count; ++i)
        p = (p * Clamp(*scales[i], 0, kUnity)) >> 15;
    return p;
}

// Depth and offset of a level word: a non-negative word is both, a negative
// one the depth alone.
void LevelWord(int16_t word, int32_t& depth, int32_t& k) {
    // k is how far the linear level drops at the far end of the control. A word of 0 gives k = 0,
    // so the input then has no effect; the minus sign in the first case makes 600 and -600 give
    // the same k.
    if (word >= 0) {
        depth = word;
        k = kUnity - MBToLinear(-word);
    } else {
        depth = 0;
        k = kUnity - MBToLinear(word);
    }
}

// Position of h between lo and hi, held to 0..1: 30 between 20 and 40 gives 0.5. An empty or
// reversed range turns into a step at hi instead of a division by zero.
float Fraction(float h, float lo, float hi) {
    if (!(hi > lo)) return h >= hi ? 1.0f : 0.0f;
    const float f = (h - lo) / (hi - lo);
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

} // namespace

// Holds the built map in flat arrays. Elements point into each other's arrays and into the input
// blocks, so no array may move or be resized after Build; a new map means freeing everything and
// building again.
struct QRVMixMap::Arrays {
    uint32_t groupCount = 0;
    GroupProc* groups = nullptr;
    QRVMixMapState* states = nullptr;
    uint32_t stateCount = 0;
    CurveProc* curves = nullptr;
    uint32_t curveCount = 0;
    MixCtl* mixes = nullptr;
    uint32_t mixCount = 0;
    const int32_t** mixScales = nullptr;
    PosCtl* positionals = nullptr;
    uint32_t posCount = 0;
    PosSub* posSubs = nullptr;
    EventCtl* events = nullptr;
    uint32_t eventCount = 0;
    const int32_t** eventScales = nullptr;
    SubMix* subs = nullptr;
    uint32_t subCount = 0;
    const int32_t** subInputs = nullptr;
    MasterMix* masters = nullptr;
    uint32_t masterCount = 0;
    const int32_t** masterInputs = nullptr;
    PosCtl** masterChannels = nullptr;
    uint32_t* outputEntries = nullptr;
    DMixOutputBlock* outputBlocks = nullptr;
    int32_t* inputBlocks = nullptr;
    DMixIO* connectionMemory = nullptr;
    // Every block, for freeing.
    void* blocks[24] = {};
    size_t sizes[24] = {};
    int blockCount = 0;
};

namespace {

// The build: one walk over the map that counts (first) and fills (second).
class Builder {
public:
    // Keeps the reader by reference and the two tables by pointer, so all three must outlive the
    // builder, as they do inside Build.
    Builder(const Reader& r, uint32_t groupCount, const GroupView* views, const uint32_t* instances)
        : mR(r), mGroupCount(groupCount), mViews(views), mInstances(instances) {}

    // For a reference that must name exactly one thing. A reference to the record's own group
    // takes the instance being built; one to another group keeps the instance bits it has in the
    // map.
    uint32_t Single(uint32_t ref, uint32_t group, uint32_t instance) const {
        return RefGroup(ref) == group ? WithInstance(ref, instance) : ref;
    }
    // The number of entries a list reference stands for.
    uint32_t Expanded(uint32_t ref, uint32_t group) const {
        // A reference to the record's own group stands for the same instance only, one to another
        // group for all instances of that group. If group 2 has 3 instances, a reference to it
        // from group 5 counts as 3.
        const uint32_t g = RefGroup(ref);
        if (g == group) return 1;
        return g < mGroupCount ? mInstances[g] : 0;
    }
    // Must call f exactly as often as Expanded counts, because the arrays are sized by the one and
    // filled through the other.
    template <class F> void Expand(uint32_t ref, uint32_t group, uint32_t instance, F f) const {
        const uint32_t g = RefGroup(ref);
        if (g == group) {
            f(WithInstance(ref, instance));
            return;
        }
        const uint32_t n = g < mGroupCount ? mInstances[g] : 0;
        for (uint32_t j = 0; j < n; ++j)
            f(WithInstance(ref, j));
    }

    // The same over a record's reference list: words `from` up to `words`
    // of the record at `at`.
    uint32_t ExpandedList(uint32_t at, uint32_t from, uint32_t words, uint32_t group) const {
        uint32_t n = 0;
        for (uint32_t w = from; w < words; ++w)
            n += Expanded(mR.Word(at + 4 * w), group);
        return n;
    }
    template <class F>
    void ExpandList(uint32_t at, uint32_t from, uint32_t words, uint32_t group, uint32_t instance,
                    F f) const {
        for (uint32_t w = from; w < words; ++w)
            Expand(mR.Word(at + 4 * w), group, instance, f);
    }

    const Reader& mR;
    uint32_t mGroupCount;
    const GroupView* mViews;
    const uint32_t* mInstances;
};

// True for reference kinds 2 and 3, which point at a node's inputs and so need a connection.
bool IsNodeRef(uint32_t ref) {
    return (ref >> 30) == 1;
}

} // namespace

QRVMixMap::~QRVMixMap() {
    Free();
}

// Binary search for the first id not below the wanted one. It relies on mConnections being in
// rising order of mId, which Build gets from its sorted id list.
Zandrel::DMixIO* QRVMixMap::FindConnection(uint32_t id) const {
    int lo = 0, hi = mConnectionCount;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (mConnections[mid]->mId < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < mConnectionCount && mConnections[lo]->mId == id ? mConnections[lo] : nullptr;
}

// The connections are destroyed before the blocks because their memory is one of the blocks. After
// a build that ran out of memory the count is still 0, so no destructor runs on raw memory.
// Resetting the members lets a second call find nothing to do.
void QRVMixMap::Free() {
    if (mArrays != nullptr) {
        Arrays* a = mArrays;
        for (uint32_t i = 0; a->connectionMemory != nullptr && i < uint32_t(mConnectionCount); ++i)
            a->connectionMemory[i].~DMixIO();
        for (int i = a->blockCount - 1; i >= 0; --i)
            mAllocator->Free(a->blocks[i], a->sizes[i]);
        a->~Arrays();
        mAllocator->Free(a, sizeof(Arrays));
    }
    mArrays = nullptr;
    mConnections = nullptr;
    mConnectionCount = 0;
    mBuilt = false;
    mMode = mPreviousMode = -1;
}

// Frees the old map first, so a refusal leaves no map at all. The stages depend on each other:
// checked data lets the counting skip range tests, the counts size the arrays, and each element
// must have its place before references can become pointers. Process works on these arrays and
// does not go back to the map data.
bool QRVMixMap::Build(const void* data, uint32_t size, IDynamicMixer& mixer,
                      QZ::Allocator::ICoreAllocator& allocator) {
    Free();
    mAllocator = &allocator;
    const char* reason = nullptr;
    const Reader r{static_cast<const uint8_t*>(data), size};
    uint32_t groupCount = 0;
    static thread_local GroupView views[kMaxGroups];
    if (data == nullptr || !ReadMap(r, groupCount, views, &reason)) {
        ConsolePrintf("QRVMixMap: map refused: %s\n", reason != nullptr ? reason : "no map");
        return false;
    }
    mKeptWord = r.Word(0);

    // 1. The instances of every present group.
    uint32_t instances[kMaxGroups] = {};
    // The counts are taken once, here, and fix the size of everything below. Instances that appear
    // afterwards have no elements until the map is built again.
    for (uint32_t g = 0; g < groupCount; ++g)
        if (views[g].present) instances[g] = uint32_t(Clamp(mixer.InstanceCount(int(g)), 0, kMaxInstances));
    Builder b(r, groupCount, views, instances);

    // 2. Count pass.
    uint32_t states = 0, mixCount = 0, mixScales = 0, posCount = 0, posSubs = 0, eventCount = 0,
             eventScales = 0, subCount = 0, subInputs = 0, masterCount = 0, masterInputs = 0,
             masterChannels = 0, outputEntries = 0, idSlots = 0;
    // Totals for each array, multiplied by the group's instances. This walk and the fill walk
    // further down must treat records alike, since the fill writes without checking the array
    // ends.
    for (uint32_t g = 0; g < groupCount; ++g) {
        const GroupView& v = views[g];
        if (!v.present) continue;
        const uint32_t n = instances[g];
        states += n;
        uint32_t at = v.first[kMixSection];
        for (uint32_t i = 0; i < v.count[kMixSection]; ++i) {
            const uint32_t words = MixRecordWords(r.Word(at + 4));
            mixScales += n * b.ExpandedList(at, 2, words, g);
            // An upper limit, not a count: one id for the input and, for each listed reference, as
            // many as a group may have instances. A 5-word record in a group of 2 instances
            // reserves 2 * 4 * kMaxInstances slots.
            idSlots += n * (1 + words - 2) * kMaxInstances;
            at += 4 * words;
        }
        mixCount += n * v.count[kMixSection];
        at = v.first[kPositionalSection];
        // Not multiplied by the instances, because these sub-records are only read and one copy
        // serves the whole group.
        for (uint32_t i = 0; i < v.count[kPositionalSection]; ++i) {
            posSubs += (r.Word(at) >> 24) & 0xF;
            at += PositionalRecordBytes(r.Word(at));
        }
        posCount += n * v.count[kPositionalSection];
        idSlots += n * v.count[kPositionalSection];
        at = v.first[kEventSection];
        for (uint32_t i = 0; i < v.count[kEventSection]; ++i) {
            const uint32_t words = EventRecordWords(r.Word(at + 4));
            eventScales += n * b.ExpandedList(at, 6, words, g);
            idSlots += n * (1 + words - 6) * kMaxInstances;
            at += 4 * words;
        }
        eventCount += n * v.count[kEventSection];
        at = v.first[kSubSection];
        for (uint32_t i = 0; i < v.count[kSubSection]; ++i) {
            const uint32_t words = SubRecordWords(r.Word(at));
            subInputs += n * b.ExpandedList(at, 2, words, g);
            idSlots += n * (words - 2) * kMaxInstances;
            at += 4 * words;
        }
        subCount += n * v.count[kSubSection];
        at = v.first[kMasterSection];
        for (uint32_t i = 0; i < v.count[kMasterSection]; ++i) {
            const uint32_t words = MasterRecordWords(r.Word(at));
            for (uint32_t w = 3; w < words; ++w) {
                const uint32_t ref = r.Word(at + 4 * w);
                // Positional references become channels and all others become inputs. The fill and
                // the linking below make the same split, so the three places must change together.
                if ((ref & kRefKindMask) == kRefPositional)
                    masterChannels += n * b.Expanded(ref, g);
                else
                    masterInputs += n * b.Expanded(ref, g);
            }
            idSlots += n * (1 + words - 3) * kMaxInstances;
            at += 4 * words;
        }
        masterCount += n * v.count[kMasterSection];
        if (v.count[kMasterSection] > 0 && v.first[kOutputSection] != kAbsent) {
            uint32_t list = v.first[kOutputSection];
            for (uint32_t m = 0; m < v.count[kMasterSection]; ++m) {
                const uint32_t entries = r.Word(list) & 0xFF;
                outputEntries += entries;
                list += 4 + 4 * entries;
            }
        }
    }

    // The distinct connection ids, gathered in a scratch array.
    uint32_t* ids =
        idSlots > 0 ? static_cast<uint32_t*>(allocator.Alloc(4 * idSlots, "Temp MIXMAP ALLOC", 0)) : nullptr;
    if (idSlots > 0 && ids == nullptr) return false;
    uint32_t idCount = 0;
    auto noteId = [&](uint32_t ref) {
        if (IsNodeRef(ref) && idCount < idSlots) ids[idCount++] = ConnectionIdOf(ref);
    };
    // Notes the connection id behind each node reference, instance by instance, in the order the
    // records come. Duplicates are expected here, as many elements read the same node.
    for (uint32_t g = 0; g < groupCount; ++g) {
        const GroupView& v = views[g];
        if (!v.present) continue;
        for (uint32_t inst = 0; inst < instances[g]; ++inst) {
            uint32_t at = v.first[kMixSection];
            for (uint32_t i = 0; i < v.count[kMixSection]; ++i) {
                const uint32_t words = MixRecordWords(r.Word(at + 4));
                noteId(b.Single(r.Word(at), g, inst));
                b.ExpandList(at, 2, words, g, inst, noteId);
                at += 4 * words;
            }
            at = v.first[kPositionalSection];
            for (uint32_t i = 0; i < v.count[kPositionalSection]; ++i) {
                // The positional controller reads the connection of the
                // position controller its reference names.
                noteId(kRefControllerInput | (b.Single(r.Word(at), g, inst) & 0x00FFFFF0u));
                at += PositionalRecordBytes(r.Word(at));
            }
            at = v.first[kEventSection];
            for (uint32_t i = 0; i < v.count[kEventSection]; ++i) {
                const uint32_t words = EventRecordWords(r.Word(at + 4));
                noteId(b.Single(r.Word(at + 8), g, inst));
                b.ExpandList(at, 6, words, g, inst, noteId);
                at += 4 * words;
            }
            at = v.first[kSubSection];
            for (uint32_t i = 0; i < v.count[kSubSection]; ++i) {
                const uint32_t words = SubRecordWords(r.Word(at));
                b.ExpandList(at, 2, words, g, inst, noteId);
                at += 4 * words;
            }
            at = v.first[kMasterSection];
            for (uint32_t i = 0; i < v.count[kMasterSection]; ++i) {
                const uint32_t words = MasterRecordWords(r.Word(at));
                noteId(b.Single(r.Word(at + 8), g, inst));
                b.ExpandList(at, 3, words, g, inst, noteId);
                at += 4 * words;
            }
        }
    }
    // Sorting serves two ends: unique only drops neighbours that are equal, and FindConnection
    // searches by halves. Afterwards idCount is the number of connections, while idSlots still
    // gives the size needed to free the scratch array.
    std::sort(ids, ids + idCount);
    idCount = uint32_t(std::unique(ids, ids + idCount) - ids);
    // Curve processors: at most one per mix controller.
    const uint32_t curveSlots = mixCount;
    // Master targets: at most one output block per connection.
    const uint32_t blockSlots = idCount;

    // 3. Every array at once.
    void* arraysBlock = allocator.Alloc(sizeof(Arrays), "QRVMixMap", 0);
    // Nothing has been stored in the map yet, so only the scratch array has to be given back.
    if (arraysBlock == nullptr) {
        if (ids != nullptr) allocator.Free(ids, 4 * idSlots);
        return false;
    }
    Arrays* a = new (arraysBlock) Arrays();
    mArrays = a;
    bool allocated = true;
    // Allocates, clears and records one block so that Free can return it. Zero bytes give null
    // without counting as a failure, and after one failure the later calls do nothing, so a single
    // test at the end is enough. There are 19 calls below and room for 24 blocks.
    auto take = [&](size_t bytes, const char* name) -> void* {
        if (bytes == 0 || !allocated) return nullptr;
        void* p = allocator.Alloc(bytes, name, 0);
        if (p == nullptr) {
            allocated = false;
            return nullptr;
        }
        std::memset(p, 0, bytes);
        a->blocks[a->blockCount] = p;
        a->sizes[a->blockCount] = bytes;
        ++a->blockCount;
        return p;
    };
    a->groupCount = groupCount;
    a->groups = static_cast<GroupProc*>(take(sizeof(GroupProc) * groupCount, "Dyn Mix Proc Array"));
    a->states =
        static_cast<QRVMixMapState*>(take(sizeof(QRVMixMapState) * states, "QRVMixMapState Object Memory"));
    a->curves = static_cast<CurveProc*>(take(sizeof(CurveProc) * curveSlots, "Curve Proc Data Array"));
    a->mixes = static_cast<MixCtl*>(take(sizeof(MixCtl) * mixCount, "QRVMixCtl Unique Data Array"));
    a->mixScales =
        static_cast<const int32_t**>(take(sizeof(int32_t*) * mixScales, "Scale Input Ptr Array Block"));
    a->positionals = static_cast<PosCtl*>(take(sizeof(PosCtl) * posCount, "3DMixCtl Unique Data Block"));
    a->posSubs = static_cast<PosSub*>(take(sizeof(PosSub) * posSubs, "3DMixCtl Shared Data Block"));
    a->events = static_cast<EventCtl*>(take(sizeof(EventCtl) * eventCount, "EvtMixCtl Unique Data Block"));
    a->eventScales =
        static_cast<const int32_t**>(take(sizeof(int32_t*) * eventScales, "EvtMixCtl Shared Data Block"));
    a->subs = static_cast<SubMix*>(take(sizeof(SubMix) * subCount, "SubMix Unique Data Block"));
    a->subInputs =
        static_cast<const int32_t**>(take(sizeof(int32_t*) * subInputs, "Sub Channel Input Array Block"));
    a->masters =
        static_cast<MasterMix*>(take(sizeof(MasterMix) * masterCount, "MasterMix Unique Data Block"));
    a->masterInputs = static_cast<const int32_t**>(
        take(sizeof(int32_t*) * masterInputs, "Master Channel Input Array Block"));
    a->masterChannels =
        static_cast<PosCtl**>(take(sizeof(PosCtl*) * masterChannels, "MasterMix Proc Data Block"));
    a->outputEntries = static_cast<uint32_t*>(take(4 * outputEntries, "MasterMix Shared Data Block"));
    a->outputBlocks = static_cast<DMixOutputBlock*>(
        take(sizeof(DMixOutputBlock) * blockSlots, "Master Channel Output Array Block"));
    a->inputBlocks = static_cast<int32_t*>(take(4 * kMixInputs * idCount, "DMIX SFXOBJ, SFXCTL Input Block"));
    a->connectionMemory = static_cast<DMixIO*>(take(sizeof(DMixIO) * idCount, "DMixIO Object Memory"));
    mConnections = static_cast<DMixIO**>(take(sizeof(DMixIO*) * idCount, "DMixIO Ptr Array"));
    // Free returns the blocks recorded so far. The scratch ids are not among them and have to go
    // separately.
    if (!allocated) {
        if (ids != nullptr) allocator.Free(ids, 4 * idSlots);
        ConsolePrintf("QRVMixMap: no memory for the map\n");
        Free();
        return false;
    }

    // 6. One connection per distinct id (sorted, for the lookups below).
    for (uint32_t i = 0; i < idCount; ++i) {
        DMixIO* c = new (&a->connectionMemory[i]) DMixIO(ids[i]);
        // Each connection gets its own 16 input words from the one array: number 2 has words 32 to
        // 47. They start at 0 from the clearing in take.
        c->SetInputBlock(a->inputBlocks + kMixInputs * i);
        mConnections[i] = c;
    }
    mConnectionCount = int(idCount);
    if (ids != nullptr) allocator.Free(ids, 4 * idSlots);

    // 4. The elements of every group and instance.
    uint32_t stateIndex = 0, mixIndex = 0, mixScale = 0, posIndex = 0, subRecord = 0, eventIndex = 0,
             eventScale = 0, subIndex = 0, subInput = 0, masterIndex = 0, masterInput = 0, masterChannel = 0,
             outputEntry = 0;
    // The running indexes go through all groups, so each base is simply where the group before
    // ended. Absent groups get counts of 0, which makes resolve reject references to them.
    for (uint32_t g = 0; g < groupCount; ++g) {
        const GroupView& v = views[g];
        GroupProc& gp = a->groups[g];
        gp.instances = v.present ? instances[g] : 0;
        gp.mixCount = v.present ? v.count[kMixSection] : 0;
        gp.posCount = v.present ? v.count[kPositionalSection] : 0;
        gp.eventCount = v.present ? v.count[kEventSection] : 0;
        gp.subCount = v.present ? v.count[kSubSection] : 0;
        gp.masterCount = v.present ? v.count[kMasterSection] : 0;
        gp.mixBase = mixIndex;
        gp.posBase = posIndex;
        gp.eventBase = eventIndex;
        gp.subBase = subIndex;
        gp.masterBase = masterIndex;
        if (!v.present) continue;
        // The sub-records of the group's positional controllers, shared by
        // its instances.
        const uint32_t firstSub = subRecord;
        {
            uint32_t at = v.first[kPositionalSection];
            for (uint32_t i = 0; i < v.count[kPositionalSection]; ++i) {
                const uint32_t k = (r.Word(at) >> 24) & 0xF;
                for (uint32_t s = 0; s < k; ++s) {
                    PosSub& sub = a->posSubs[subRecord++];
                    const uint32_t so = at + 4 + 24 * s;
                    sub.w0 = r.Word(so);
                    sub.w1 = r.Word(so + 4);
                    for (int q = 0; q < 4; ++q)
                        sub.range[q] = r.Word(so + 8 + 4 * uint32_t(q));
                }
                at += PositionalRecordBytes(r.Word(at));
            }
        }
        // The output-entry lists, shared by the instances.
        uint32_t firstEntries[256] = {};
        uint32_t entryCounts[256] = {};
        uint32_t entryTypes[256] = {};
        if (v.count[kMasterSection] > 0 && v.first[kOutputSection] != kAbsent) {
            uint32_t list = v.first[kOutputSection];
            // Copies the lists once per group and notes where each begins; the masters of every
            // instance then point at the same entries.
            for (uint32_t m = 0; m < v.count[kMasterSection] && m < 256; ++m) {
                const uint32_t header = r.Word(list);
                const uint32_t entries = header & 0xFF;
                firstEntries[m] = outputEntry;
                entryCounts[m] = entries;
                entryTypes[m] = (header >> 24) & 0xF;
                for (uint32_t e = 0; e < entries; ++e)
                    a->outputEntries[outputEntry++] = r.Word(list + 4 + 4 * e);
                list += 4 + 4 * entries;
            }
        }
        for (uint32_t inst = 0; inst < instances[g]; ++inst) {
            a->states[stateIndex++] = QRVMixMapState{g, inst};
            uint32_t at = v.first[kMixSection];
            for (uint32_t i = 0; i < v.count[kMixSection]; ++i) {
                const uint32_t words = MixRecordWords(r.Word(at + 4));
                MixCtl& m = a->mixes[mixIndex++];
                // A curve processor per distinct input reference (its
                // curve-type bits included).
                const uint32_t input = b.Single(r.Word(at), g, inst);
                // Looks for a processor made earlier for the same reference. The curve type takes
                // part in the comparison, so one input used with two curve types gets two
                // processors.
                uint32_t c = 0;
                while (c < a->curveCount && a->curves[c].ref != input)
                    ++c;
                if (c == a->curveCount) {
                    a->curves[c] = CurveProc{input, nullptr, kSilenceMB, 0, int32_t((input >> 24) & 0xF)};
                    ++a->curveCount;
                }
                m.curve = int32_t(c);
                LevelWord(int16_t(r.Word(at + 4) & 0xFFFF), m.depthMB, m.k);
                // Only reserves the run of scale pointers. They are filled in step 7, as a scale
                // may belong to a group that has not been laid out yet.
                m.firstScale = mixScale;
                mixScale += b.ExpandedList(at, 2, words, g);
                m.scaleCount = mixScale - m.firstScale;
                m.mB = kSilenceMB;
                at += 4 * words;
            }
            at = v.first[kPositionalSection];
            uint32_t sub = firstSub;
            for (uint32_t i = 0; i < v.count[kPositionalSection]; ++i) {
                const uint32_t k = (r.Word(at) >> 24) & 0xF;
                PosCtl& p = a->positionals[posIndex++];
                p.id = b.Single(r.Word(at), g, inst);
                p.firstSub = sub;
                p.subCount = k;
                // No sub-record is chosen yet; the first Process sees a change of mode and picks
                // one.
                p.selected = -1;
                p.linear = kUnity;
                p.pitch = 0;
                p.lastDistance = 1.0f;
                p.distanceChange = 1.0f;
                p.mB = kSilenceMB;
                sub += k;
                at += PositionalRecordBytes(r.Word(at));
            }
            at = v.first[kEventSection];
            for (uint32_t i = 0; i < v.count[kEventSection]; ++i) {
                const uint32_t words = EventRecordWords(r.Word(at + 4));
                EventCtl& e = a->events[eventIndex++];
                e.header = r.Word(at);
                e.levelWord = int16_t(r.Word(at + 4) & 0xFFFF);
                int32_t depth = 0;
                LevelWord(int16_t(e.levelWord), depth, e.k);
                for (int s = 0; s < 3; ++s) {
                    uint32_t stage = r.Word(at + 12 + 4 * uint32_t(s));
                    // A time of 0 becomes one tick.
                    if ((stage & 0xFFF) == 0) stage |= 1;
                    e.stage[s] = stage;
                }
                e.firstScale = eventScale;
                eventScale += b.ExpandedList(at, 6, words, g);
                e.scaleCount = eventScale - e.firstScale;
                // The same resting values Process uses for an idle envelope: silence when the
                // envelope is the level itself, 0 mB when it only adjusts one.
                e.mB = (e.header & 0x200) != 0 ? kSilenceMB : 0;
                at += 4 * words;
            }
            at = v.first[kSubSection];
            for (uint32_t i = 0; i < v.count[kSubSection]; ++i) {
                const uint32_t w0 = r.Word(at), w1 = r.Word(at + 4);
                const uint32_t words = SubRecordWords(w0);
                SubMix& s = a->subs[subIndex++];
                s.id = (w0 >> 8) & 0xFF;
                s.upper = int32_t((w1 >> 16) & 0x7FFF);
                s.lower = int16_t(w1 & 0xFFFF);
                s.firstInput = subInput;
                subInput += b.ExpandedList(at, 2, words, g);
                s.inputCount = subInput - s.firstInput;
                s.value = kSilenceMB;
                at += 4 * words;
            }
            at = v.first[kMasterSection];
            for (uint32_t i = 0; i < v.count[kMasterSection]; ++i) {
                const uint32_t words = MasterRecordWords(r.Word(at));
                MasterMix& m = a->masters[masterIndex++];
                m.offset = int16_t(r.Word(at + 4) >> 16);
                m.firstInput = masterInput;
                m.firstChannel = masterChannel;
                // Counts through Expand rather than by words, since one reference can stand for
                // several instances. The linking step walks the references in the same order and
                // so fills exactly the runs reserved here.
                for (uint32_t w = 3; w < words; ++w) {
                    const uint32_t ref = r.Word(at + 4 * w);
                    const bool positional = (ref & kRefKindMask) == kRefPositional;
                    b.Expand(ref, g, inst, [&](uint32_t) {
                        if (positional)
                            ++masterChannel;
                        else
                            ++masterInput;
                    });
                }
                m.inputCount = masterInput - m.firstInput;
                m.channelCount = masterChannel - m.firstChannel;
                // The tables above have 256 places per group; a master beyond them has no entries
                // and writes no outputs.
                m.firstEntry = i < 256 ? firstEntries[i] : 0;
                m.entryCount = i < 256 ? entryCounts[i] : 0;
                m.outputType = int32_t(i < 256 ? entryTypes[i] : 0);
                m.value = kSilenceMB;
                at += 4 * words;
            }
        }
    }
    a->stateCount = stateIndex;
    a->mixCount = mixIndex;
    a->posCount = posIndex;
    a->eventCount = eventIndex;
    a->subCount = subIndex;
    a->masterCount = masterIndex;

    // 7. Every reference resolved to the address of its value.
    auto resolve = [&](uint32_t ref) -> int32_t* {
        // Turns a reference into the address of the value it stands for, so that Process can read
        // it without a lookup. The linear bit picks the linear result over the mB one where an
        // element has both. Whatever is not found falls out of the switch to the word that is
        // always 0.
        const uint32_t g = RefGroup(ref), inst = RefInstance(ref);
        const bool linear = (ref & kRefLinearBit) != 0;
        const GroupProc* gp = g < groupCount ? &a->groups[g] : nullptr;
        switch (ref >> 29) {
        case 0: {
            const uint32_t index = ref & 0x7FF;
            if (gp == nullptr || inst >= gp->instances || index >= gp->mixCount) break;
            MixCtl& m = a->mixes[gp->mixBase + inst * gp->mixCount + index];
            return linear ? &m.linear : &m.mB;
        }
        // This kind covers both mixes: with the linear bit it is a master mix by position, without
        // it a sub-mix by its 8-bit id.
        case 1: {
            if (gp == nullptr || inst >= gp->instances) break;
            if (linear) {
                const uint32_t index = ref & 0x7FF;
                if (index >= gp->masterCount) break;
                return &a->masters[gp->masterBase + inst * gp->masterCount + index].value;
            }
            for (uint32_t j = 0; j < gp->subCount; ++j) {
                SubMix& s = a->subs[gp->subBase + inst * gp->subCount + j];
                if (s.id == (ref & 0xFF)) return &s.value;
            }
            break;
        }
        case 2:
        case 3:
            if (DMixIO* c = FindConnection(ConnectionIdOf(ref))) return &c->mInputs[ref & 0xF];
            break;
        // The low 24 bits, instance included, must equal the controller's id. Bits 24 to 27 are no
        // part of it but choose the result: 1 the angle, 2 the linear level, anything else mB.
        case 4: {
            if (gp == nullptr || inst >= gp->instances) break;
            for (uint32_t j = 0; j < gp->posCount; ++j) {
                PosCtl& p = a->positionals[gp->posBase + inst * gp->posCount + j];
                if ((p.id & 0x00FFFFFFu) != (ref & 0x00FFFFFFu)) continue;
                const uint32_t selector = (ref >> 24) & 0xF;
                return selector == 1 ? &p.angle : selector == 2 ? &p.linear : &p.mB;
            }
            break;
        }
        case 5: {
            const uint32_t index = ref & 0x7FF;
            if (gp == nullptr || inst >= gp->instances || index >= gp->eventCount) break;
            EventCtl& e = a->events[gp->eventBase + inst * gp->eventCount + index];
            return linear ? &e.linear : &e.mB;
        }
        default:
            break;
        }
        return &gDummyWord;
    };
    // Like the positional case of resolve, but returns the controller itself, because an output
    // may need its level, its pitch or its angle. A null is kept in the channel list and handled
    // in Process.
    auto findPositional = [&](uint32_t ref) -> PosCtl* {
        const uint32_t g = RefGroup(ref), inst = RefInstance(ref);
        if (g >= groupCount) return nullptr;
        const GroupProc& gp = a->groups[g];
        if (inst >= gp.instances) return nullptr;
        for (uint32_t j = 0; j < gp.posCount; ++j) {
            PosCtl& p = a->positionals[gp.posBase + inst * gp.posCount + j];
            if ((p.id & 0x00FFFFFFu) == (ref & 0x00FFFFFFu)) return &p;
        }
        return nullptr;
    };
    // Bits 24 to 27 hold the curve type here, so they are cleared before the reference is
    // resolved.
    for (uint32_t c = 0; c < a->curveCount; ++c)
        a->curves[c].input = resolve(a->curves[c].ref & ~0x0F000000u);
    uint32_t blocks = 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const GroupView& v = views[g];
        if (!v.present) continue;
        const GroupProc& gp = a->groups[g];
        for (uint32_t inst = 0; inst < gp.instances; ++inst) {
            uint32_t at = v.first[kMixSection];
            for (uint32_t i = 0; i < gp.mixCount; ++i) {
                const uint32_t words = MixRecordWords(r.Word(at + 4));
                MixCtl& m = a->mixes[gp.mixBase + inst * gp.mixCount + i];
                uint32_t slot = m.firstScale;
                b.ExpandList(at, 2, words, g, inst,
                             [&](uint32_t ref) { a->mixScales[slot++] = resolve(ref); });
                at += 4 * words;
            }
            for (uint32_t i = 0; i < gp.posCount; ++i) {
                PosCtl& p = a->positionals[gp.posBase + inst * gp.posCount + i];
                // Builds the same id that was noted for this controller during the gathering.
                // Without a connection inputs stays null and the controller remains silent.
                DMixIO* c = FindConnection(kRefControllerInput | (p.id & 0x00FFFFF0u));
                p.inputs = c != nullptr ? c->mInputs : nullptr;
            }
            at = v.first[kEventSection];
            for (uint32_t i = 0; i < gp.eventCount; ++i) {
                const uint32_t words = EventRecordWords(r.Word(at + 4));
                EventCtl& e = a->events[gp.eventBase + inst * gp.eventCount + i];
                e.trigger = resolve(b.Single(r.Word(at + 8), g, inst));
                uint32_t slot = e.firstScale;
                b.ExpandList(at, 6, words, g, inst,
                             [&](uint32_t ref) { a->eventScales[slot++] = resolve(ref); });
                at += 4 * words;
            }
            at = v.first[kSubSection];
            for (uint32_t i = 0; i < gp.subCount; ++i) {
                const uint32_t words = SubRecordWords(r.Word(at));
                SubMix& s = a->subs[gp.subBase + inst * gp.subCount + i];
                uint32_t slot = s.firstInput;
                b.ExpandList(at, 2, words, g, inst,
                             [&](uint32_t ref) { a->subInputs[slot++] = resolve(ref); });
                at += 4 * words;
            }
            at = v.first[kMasterSection];
            for (uint32_t i = 0; i < gp.masterCount; ++i) {
                const uint32_t words = MasterRecordWords(r.Word(at));
                MasterMix& m = a->masters[gp.masterBase + inst * gp.masterCount + i];
                uint32_t input = m.firstInput, channel = m.firstChannel;
                // Keeps two running slots, so inputs and channels each stay in the order of the
                // record. Channel numbers in the output entries depend on that order.
                for (uint32_t w = 3; w < words; ++w) {
                    const uint32_t ref = r.Word(at + 4 * w);
                    const bool positional = (ref & kRefKindMask) == kRefPositional;
                    b.Expand(ref, g, inst, [&](uint32_t e) {
                        if (positional)
                            a->masterChannels[channel++] = findPositional(e);
                        else
                            a->masterInputs[input++] = resolve(e);
                    });
                }
                // The target's output block: a connection keeps the first it
                // was given.
                if (DMixIO* c = FindConnection(ConnectionIdOf(b.Single(r.Word(at + 8), g, inst)))) {
                    // Several master mixes may have the same target; they then share one block and
                    // each writes its own outputs in it. As a connection gets at most one block,
                    // blockSlots is enough. The block starts active.
                    if (c->mOutputs == nullptr && blocks < blockSlots) {
                        DMixOutputBlock* block = &a->outputBlocks[blocks++];
                        std::memset(block, 0, sizeof(*block));
                        block->mActive = 1;
                        c->SetOutputBlock(block);
                    }
                    m.block = c->mOutputs;
                }
                at += 4 * words;
            }
        }
    }
    mBuilt = true;
    mMode = mPreviousMode = -1;
    // Connections are handed out only when everything is linked, so a build that fails has given
    // no node a pointer into memory about to be freed.
    for (int i = 0; i < mConnectionCount; ++i)
        mixer.AttachConnection(mConnections[i]);
    return true;
}

namespace {

// The stage times of an envelope, in milliseconds.
float StageMs(uint32_t ticks) {
    // Ticks are sixtieths of a second in 12 bits: 30 ticks are 500 ms, and the longest stage, 4095
    // ticks, is about 68 seconds.
    return float(ticks & 0xFFF) * 16.66667f;
}

// A stage's progress 0..0x7fff at fraction f along the rising member of its
// curve family (types 10 and above move in a straight line).
int Progress(uint32_t curve, float f) {
    const int x = int(f * 32767.0f);
    return curve <= 9 ? LevelShape(int(curve | 1), x) : Clamp(x, 0, kUnity);
}

// Moves one envelope on by dtMs and leaves its height, 0 to kUnity, in e.level. A stage that ends
// hands the loop on to the next one within the same call; a stage still running sets the level and
// returns. Process turns the level into mB afterwards.
void RunEnvelope(EventCtl& e, float dtMs) {
    const bool trigger = e.trigger != nullptr && *e.trigger != 0;
    const uint32_t kind = (e.header >> 24) & 0xF;
    const bool hold = (e.header & 0x100) != 0;
    const bool retrigger = (e.header & 0x400) != 0;
    // The trigger is read as a state, not as an edge: if it is still set when an envelope has
    // returned to idle, the next update starts another attack.
    if (e.state == 0) {
        if (!trigger) {
            e.elapsedMs = 0.0f;
            e.start = 0;
            e.level = 0;
            return;
        }
        e.state = 1;
        e.elapsedMs = 0.0f;
        e.start = e.level;
    }
    e.elapsedMs += dtMs;
    // The new attack starts from the level the release had reached, so there is no jump.
    if (e.state == 4 && trigger && retrigger) {
        e.state = 1;
        e.start = e.level;
        e.elapsedMs = 0.0f;
    }
    // Stages may end inside the frame; the time left carries on.
    for (int guard = 0; guard < 6; ++guard) {
        switch (e.state) {
        case 1: { // attack to full
            // With the hold bit, letting go during the attack goes straight to the release, which
            // falls from the level reached so far and not from full.
            if (hold && !trigger) {
                e.state = 4;
                e.releaseFrom = e.level;
                e.elapsedMs = 0.0f;
                continue;
            }
            const float t = StageMs(e.stage[0]);
            // A stage of a single tick is 16.66667 ms and counts as instant. For a longer one the
            // time left over is passed on: 510 ms into a 500 ms attack leaves 10 ms for the next
            // stage.
            if (t <= 16.67f || e.elapsedMs >= t) {
                e.level = kUnity;
                e.elapsedMs = t <= 16.67f ? 0.0f : e.elapsedMs - t;
                e.state = kind == 0 ? 4 : 2;
                e.releaseFrom = kUnity;
                continue;
            }
            // Covers the given share of the way from start to kUnity, so an attack that starts
            // halfway up still arrives at full on time.
            e.level =
                e.start + (((kUnity - e.start) * Progress((e.stage[0] >> 12) & 0xF, e.elapsedMs / t)) >> 15);
            return;
        }
        case 2: {
            if (kind == 1) { // hold
                const bool done = hold ? !trigger : e.elapsedMs >= StageMs(e.stage[1]);
                e.level = kUnity;
                if (!done) return;
                // A timed hold passes its spare time to the release. One ended by the trigger has
                // no set length, so the release starts from 0.
                if (!hold)
                    e.elapsedMs -= StageMs(e.stage[1]);
                else
                    e.elapsedMs = 0.0f;
                e.state = 4;
                e.releaseFrom = kUnity;
                continue;
            }
            // decay to the sustain level
            const int sustain = Clamp(int(e.stage[2] >> 16), 0, kUnity);
            // Stage word 1 serves two stages for this kind: bits 16 to 27 are the decay time, the
            // low 12 bits the sustain time used in state 3.
            const float t = float((e.stage[1] >> 16) & 0xFFF) * 16.66667f;
            if (t <= 16.67f || e.elapsedMs >= t) {
                e.level = sustain;
                e.elapsedMs = t <= 16.67f ? 0.0f : e.elapsedMs - t;
                e.state = 3;
                continue;
            }
            e.level =
                kUnity - (((kUnity - sustain) * Progress((e.stage[1] >> 12) & 0xF, e.elapsedMs / t)) >> 15);
            return;
        }
        case 3: { // sustain
            e.level = Clamp(int(e.stage[2] >> 16), 0, kUnity);
            const bool done = hold ? !trigger : e.elapsedMs >= StageMs(e.stage[1]);
            if (!done) return;
            if (!hold)
                e.elapsedMs -= StageMs(e.stage[1]);
            else
                e.elapsedMs = 0.0f;
            e.state = 4;
            e.releaseFrom = e.level;
            continue;
        }
        case 4: { // release to silence
            // Without a middle stage the release is the second stage, otherwise the third. The
            // upper half of that third word is the sustain level, which StageMs masks off.
            const uint32_t stage = kind == 0 ? e.stage[1] : e.stage[2];
            const float t = StageMs(stage);
            if (t <= 16.67f || e.elapsedMs >= t) {
                e.state = 0;
                e.elapsedMs = 0.0f;
                e.start = 0;
                e.level = 0;
                return;
            }
            e.level =
                e.releaseFrom - ((e.releaseFrom * Progress((stage >> 12) & 0xF, e.elapsedMs / t)) >> 15);
            return;
        }
        default:
            e.state = 0;
            return;
        }
    }
}

} // namespace

// Evaluates the whole map once. The steps run in the order in which results are normally used, and
// each element reads its sources through the pointers set by Build. A source from a later step
// still holds the value of the previous update, as when an event controller scales a mix
// controller, so changing the order changes the timing.
void QRVMixMap::Process(int mode, float dt) {
    if (!mBuilt || mArrays == nullptr) return;
    Arrays& a = *mArrays;
    // 1. Modes and times.
    mPreviousMode = mMode;
    mMode = mode;
    mDt = dt;
    mDtMs = dt * 1000.0f;
    // Build leaves the mode at -1, so the first call with a real mode counts as a change and makes
    // the positional controllers choose their settings.
    const bool modeChanged = mMode != mPreviousMode;

    // 2. Curve processors.
    for (uint32_t i = 0; i < a.curveCount; ++i) {
        CurveProc& c = a.curves[i];
        c.linear = LevelShape(c.type, *c.input);
        c.mB = LinearToMB(c.linear);
    }
    // 3. Mix controllers.
    for (uint32_t i = 0; i < a.mixCount; ++i) {
        MixCtl& m = a.mixes[i];
        // With a level word of 600 the result is 600 mB at full input and about 0 at input 0,
        // where the inner level is about -600 and the depth adds 600. With -600 it is 0 at full
        // input and about -600 at input 0.
        const int x = a.curves[m.curve].linear;
        const int p = Scale15(a.mixScales + m.firstScale, m.scaleCount);
        // The scales shrink the mB figure and not the loudness: a product of 0 gives 0 mB, which
        // means no change, rather than silence.
        m.mB = ((LinearToMB(kUnity - (((kUnity - x) * m.k) >> 15)) + m.depthMB) * p) >> 15;
        m.linear = MBToLinear(m.mB);
    }
    // 4. Positional controllers.
    for (uint32_t i = 0; i < a.posCount; ++i) {
        PosCtl& p = a.positionals[i];
        if (modeChanged) {
            p.selected = -1;
            // Takes the first sub-record made for the current mode, else the first for mode 0.
            // With neither, selected stays -1 and the controller is silent.
            for (int want : {mMode, 0}) {
                for (uint32_t s = 0; s < p.subCount && p.selected < 0; ++s)
                    if (int((a.posSubs[p.firstSub + s].w0 >> 24) & 0xF) == want) p.selected = int32_t(s);
                if (p.selected >= 0) break;
            }
        }
        int32_t* in = p.inputs;
        // The node has to set bit 0 of input 15 for its position to count. Until then the
        // controller is held at silence, and the zeroed pitch makes a later start begin without a
        // shift.
        if (in == nullptr || (in[15] & 1) == 0 || p.selected < 0) {
            p.mB = kSilenceMB;
            p.linear = 0;
            p.pitch = 0;
            continue;
        }
        const PosSub& sub = a.posSubs[p.firstSub + uint32_t(p.selected)];
        const uint32_t distance = (sub.w0 >> 12) & 0xF, angleSource = (sub.w0 >> 8) & 0xF;
        // Distances arrive in hundredths, so 2550 means 25.5. The source number picks the input;
        // any other number gives -1, which lies below every range and so counts as nearest.
        const float h = distance == 0 ? float(in[1]) / 100.0f : distance == 1 ? float(in[0]) / 100.0f : -1.0f;
        const int angle = (angleSource == 0 ? in[3] : angleSource == 1 ? in[2] : 0) & 0xFFFF;
        p.angle = angle;
        // A full turn is 65536 steps, so the top two bits give the quarter and the rest the place
        // within it. An angle of 20480 is in quarter 1, 4096 steps in, a fourth of the way to the
        // next.
        const int q = angle >> 14;
        const int within = angle - q * 0x4000;
        const uint32_t types[4] = {sub.w1 >> 28, (sub.w1 >> 16) & 0xF, (sub.w1 >> 24) & 0xF,
                                   (sub.w1 >> 20) & 0xF};
        // The range words belong to the four directions that border the quarters. f and g are near
        // and far at the start of this quarter, G and H at its end; after quarter 3 the index
        // wraps to 0.
        const float f = float(sub.range[q] & 0x7FFF), g = float((sub.range[q] >> 16) & 0x7FFF);
        const int next = (q + 1) & 3;
        const float G = float(sub.range[next] & 0x7FFF), H = float((sub.range[next] >> 16) & 0x7FFF);
        // Silent only beyond both far distances. Past just one of them, the blend below still lets
        // the other direction be heard.
        if (h > g && h > H) {
            p.mB = kSilenceMB;
            p.linear = 0;
            p.pitch = 0;
        } else {
            const int A = LevelShape(int(types[q]), int(Fraction(h, f, g) * 32767.0f));
            const int B = within > 0 ? LevelShape(int(types[q]), int(Fraction(h, G, H) * 32767.0f)) : kUnity;
            // Blends from the level at the quarter's start to that at its end. A fourth of the way
            // in, the result is A + (B - A) / 4; exactly on the border B has no weight, which is
            // why it is not worked out there.
            p.linear = A + (B - A) * within / 0x4000;
            p.mB = LinearToMB(p.linear);
        }
        const int scale = int(sub.w1 & 0xFFFF);
        if (scale != 0) {
            // The distance source decides which bit of input 15 is the reset request. It is
            // cleared once seen, the one place where Process writes to a node's inputs, so it
            // holds for a single update with a target of 0.
            const int32_t resetBit = distance == 0 ? int32_t(1u << 30) : int32_t(1u << 31);
            int target = 0;
            if ((in[15] & resetBit) != 0) {
                in[15] &= ~resetBit;
            } else {
                // The pitch ratio is scale / (scale + closing), so a positive input lowers the
                // pitch: scale 400 and 100 give 0.8, about -386 cents. A sum of 0 or less has no
                // usable ratio and counts as 1, no shift.
                const float closing = float(distance == 0 ? in[14] : in[13]) / 100.0f;
                const float sum = float(scale) + closing;
                target = RatioToCents(sum > 0.0f ? float(scale) / sum : 1.0f);
            }
            // Goes a fifth of the way per update, whatever dt is, to avoid audible steps: from 0
            // toward -386 the first step is -77. The cut to a whole number leaves a gap under five
            // cents as it is.
            p.pitch += int(float(target - p.pitch) * 0.2f);
            p.distanceChange = h - p.lastDistance;
            p.lastDistance = h;
        }
    }
    // 5. Event controllers.
    for (uint32_t i = 0; i < a.eventCount; ++i) {
        EventCtl& e = a.events[i];
        RunEnvelope(e, mDtMs);
        const bool mBMode = (e.header & 0x200) != 0;
        if (e.state == 0 && e.level == 0) {
            e.mB = mBMode ? kSilenceMB : 0;
        } else {
            // With 0x200 set the envelope's height is the level. Otherwise it moves between 0 mB
            // when idle and the level word at its top: a word of -600 pulls the level down to
            // about -600, a word of 600 raises it to 600, because the subtraction of k and the
            // added word cancel at height 0.
            int out;
            if (mBMode)
                out = LinearToMB(e.level);
            else if (e.levelWord < 0)
                out = LinearToMB(kUnity - ((e.k * e.level) >> 15));
            else
                out = LinearToMB(kUnity - e.k + ((e.k * e.level) >> 15)) + e.levelWord;
            const int p = Scale15(a.eventScales + e.firstScale, e.scaleCount);
            // The scales act in two ways. When the envelope is the level they multiply loudness,
            // so 0 means silence; when it is an adjustment they shrink the mB figure, so 0 means
            // no change.
            e.mB = mBMode ? LinearToMB((p * MBToLinear(out)) >> 15) : (out * p) >> 15;
        }
        e.linear = MBToLinear(e.mB);
    }
    // 6. Sub-mixes.
    for (uint32_t i = 0; i < a.subCount; ++i) {
        SubMix& s = a.subs[i];
        // Adding mB multiplies the gains: -300 and -450 give -750. An empty list gives 0. The
        // lower limit is applied last and wins if the two limits cross.
        int sum = 0;
        for (uint32_t j = 0; j < s.inputCount; ++j)
            sum += *a.subInputs[s.firstInput + j];
        if (sum > s.upper) sum = s.upper;
        if (sum < s.lower) sum = s.lower;
        s.value = sum;
    }
    // 7. Master mixes.
    for (uint32_t i = 0; i < a.masterCount; ++i) {
        MasterMix& m = a.masters[i];
        // An inactive target saves the sum, and any mix that reads this one sees silence.
        if (m.block == nullptr || m.block->mActive == 0) {
            m.value = kSilenceMB;
            continue;
        }
        int value = m.offset;
        for (uint32_t j = 0; j < m.inputCount; ++j) {
            const int v = *a.masterInputs[m.firstInput + j];
            // One silent input silences the whole mix. Just adding it would let a positive input
            // or offset lift the sum above silence again.
            if (v <= kSilenceMB) {
                value = kSilenceMB;
                break;
            }
            value += v;
        }
        m.value = value;
    }
    // 8. Outputs.
    for (uint32_t i = 0; i < a.masterCount; ++i) {
        // Masters that share a block write in order, so for the same output index the last one
        // stands.
        const MasterMix& m = a.masters[i];
        if (m.block == nullptr) continue;
        const uint32_t* entries = a.outputEntries + m.firstEntry;
        const int type = m.outputType;
        // Only the output of the first entry gets a resting value, and the others keep what they
        // had. For type 1 this is 0 cents; for type 2 it is 25000, the top of its scale.
        if (m.block->mActive == 0) {
            if (m.entryCount == 0) continue;
            const uint32_t index = (entries[0] >> 26) & 31;
            const int def = type == 1 ? 0 : type == 2 ? 25000 : 55536;
            if (index < uint32_t(kMixOutputs)) m.block->mOutputs[index] = uint16_t(def);
            continue;
        }
        // An entry packs the output index in bits 26 to 30, the channel in bits 21 to 25 and a
        // signed offset in the low half. 0x0820FF9C means output 2, channel 1, offset -100.
        for (uint32_t j = 0; j < m.entryCount; ++j) {
            const uint32_t e = entries[j];
            const uint32_t index = (e >> 26) & 31;
            if (index >= uint32_t(kMixOutputs)) continue;
            const uint32_t channel = (e >> 21) & 31;
            const int offset = int16_t(e & 0xFFFF);
            int out;
            // A channel number at or past the count means that the entry uses no positional
            // source. A valid number with a null controller is different: its level then counts as
            // silence.
            const PosCtl* p = channel < m.channelCount ? a.masterChannels[m.firstChannel + channel] : nullptr;
            if (channel < m.channelCount) {
                const int level = p != nullptr ? p->mB : kSilenceMB;
                const int pitch = p != nullptr ? p->pitch : 0;
                if ((e & 0x80000000u) != 0) {
                    out = p != nullptr ? p->angle & 0xFFFF : 0;
                } else if (type == 0 || type == 4) {
                    // Offset, distance level and mix are added in mB and capped at 0, so sums
                    // above that give no more than full level.
                    out = MBToLinear(Clamp(offset + level + m.value, kSilenceMB, 0));
                } else if (type == 1) {
                    out = offset + pitch + m.value;
                    if (out > 2400) out = 2400;
                    if (out < -4800) out = 0;
                } else if (type == 2) {
                    out = Clamp(offset + m.value, kSilenceMB, 0);
                } else {
                    out = m.value;
                }
            } else if (type == 0 || type == 4) {
                out = MBToLinear(Clamp(offset + m.value, kSilenceMB, 0));
            } else if (type == 1) {
                out = Clamp(offset + m.value, -4800, 2400);
            } else if (type == 2) {
                // Scales 25000 by the sum read as cents: 0 gives 25000 and -1200, one octave down,
                // about 12500.
                out = int(25000.0f * CentsToRatio(Clamp(offset + m.value, kSilenceMB, 0)));
            } else {
                out = Clamp(m.value, 0, 25000);
            }
            // Negative cents wrap into the unsigned word here, and GetOutput turns them back by
            // reading it as signed.
            m.block->mOutputs[index] = uint16_t(out);
        }
    }
}

// ---- The master and the game's mixer ---------------------------------------------------

namespace {
QRVMixMaster* gMaster = nullptr;
}

// Null before GameDMixImp::Init, after Shutdown, or when Init found no memory for the master.
QRVMixMaster* GetMixMaster() {
    return gMaster;
}

GameDMixImp::~GameDMixImp() {
    Shutdown();
}

// Lends the connection to the node with the same id; the map still owns it. An id without a node
// is no error and also returns true, so false means only a null connection.
bool GameDMixImp::AttachConnection(Zandrel::DMixIO* connection) {
    if (connection == nullptr) return false;
    if (SndBase* node = QZXSound::FindNodeByConnectionId(connection->mId)) node->mMixIO = connection;
    return true;
}

int GameDMixImp::InstanceCount(int group) {
    return QZXSound::StateCount(group);
}

// Shutdown comes first so that a second Init does not lose the earlier objects. It also drops a
// loaded map, so LoadMap has to follow. If memory runs out the member stays null and nothing is
// reported.
void GameDMixImp::Init(int, int groups, void*) {
    Shutdown();
    void* master = mAllocator.Alloc(sizeof(QRVMixMaster), "QRVMixMaster", 0);
    if (master != nullptr) {
        mMaster = new (master) QRVMixMaster();
        mMaster->mGroups = groups;
        gMaster = mMaster;
    }
    void* snapshot = mAllocator.Alloc(sizeof(QRVSnapshotMixer), "SnapshotMixer", 0);
    if (snapshot != nullptr) mSnapshot = new (snapshot) QRVSnapshotMixer();
}

// The old map goes before the new one is checked, so after a failure no map is left. mData is set
// only on success.
bool GameDMixImp::LoadMap(const void* data, uint32_t size) {
    UnloadMap();
    void* block = mAllocator.Alloc(sizeof(QRVMixMap), "QRVMixMap", 0);
    if (block == nullptr) return false;
    mMap = new (block) QRVMixMap();
    if (!mMap->Build(data, size, *this, mAllocator)) {
        UnloadMap();
        return false;
    }
    mData = data;
    return true;
}

// Counts the call even when there is no map to process.
void GameDMixImp::Update(float dt) {
    ++mUpdates;
    if (HasMap()) mMap->Process(mMode, dt);
}

void GameDMixImp::UnloadMap() {
    if (mMap != nullptr) {
        // The nodes still holding a connection of the map forget it.
        for (int i = 0; i < mMap->ConnectionCount(); ++i) {
            // Has to come before the destructor, which frees the connections: a node would
            // otherwise keep a pointer into freed memory. Comparing with c leaves alone a node
            // that has since been given another connection.
            Zandrel::DMixIO* c = mMap->ConnectionAt(i);
            if (SndBase* node = QZXSound::FindNodeByConnectionId(c->mId))
                if (node->mMixIO == c) node->mMixIO = nullptr;
        }
        // The map was made with placement new in allocator memory, so its destructor is called by
        // hand and the block is returned with its size.
        mMap->~QRVMixMap();
        mAllocator.Free(mMap, sizeof(QRVMixMap));
    }
    mMap = nullptr;
    mData = nullptr;
}

void GameDMixImp::Shutdown() {
    UnloadMap();
    if (mMaster != nullptr) {
        // Clears the shared pointer only if it still names this object's master, so a mixer set up
        // later keeps its own.
        if (gMaster == mMaster) gMaster = nullptr;
        mAllocator.Free(mMaster, sizeof(QRVMixMaster));
        mMaster = nullptr;
    }
    if (mSnapshot != nullptr) {
        mAllocator.Free(mSnapshot, sizeof(QRVSnapshotMixer));
        mSnapshot = nullptr;
    }
}
