#pragma once
// The animation library's objects: every animation, channel and blender is an
// FnAnim with one virtual interface. A channel (FnAnimMemoryMap) is bound to a
// data block inside a linked bank image and decodes it in place. The first
// u16 of a data block is its type id, the second its tag word.
//
// Times are in frames (floats). A pose is 12 floats per bone: scale x, y, z,
// a column factor, rotation x, y, z, w, translation x, y, z, 1.0. A bone mask
// selects bone b by bit (b mod 32) of word b / 32; null selects every bone.
//
// Outputs carry their size: a channel never writes a float index at or past
// Out::count, and an event type at or past a handler table's count is
// skipped, so data that names a bone the pose lacks cannot write outside it.
//
// Game thread only.
#include <cstdint>
#include <cstring>

namespace QZGL4Anim {

enum TypeId : uint16_t {
    kRawPoseChannel = 0,
    kRawEventChannel = 1,
    kRawLinearChannel = 2,
    kCycle = 3,
    kEventBlender = 4,
    kGraft = 5,
    kPoseBlender = 6,
    kPoseMirror = 7,
    kRunBlender = 8,
    kTurnBlender = 9,
    kDeltaLerpChan = 10,
    kDeltaQuatChan = 11,
    kKeyLerpChan = 12,
    kKeyQuatChan = 13,
    kPhaseChan = 14,
    kCompoundChannel = 15,
    kRawStateChan = 16,
    kDeltaQ = 17,
    kDeltaQFast = 18,
    kDeltaSingleQ = 19,
    kDeltaF3 = 20,
    kDeltaF1 = 21,
    kStatelessQ = 22,
    kStatelessF3 = 23,
    kVriskEventChannel = 24,
    kPoseAnim = 25,
};
constexpr int kTypeCount = 26;
// In-place objects sit this many bytes in front of their data block.
constexpr uint32_t kStatelessInPlaceBytes = 24;
constexpr uint32_t kPoseAnimInPlaceBytes = 16;
constexpr int kBoneFloats = 12;

inline bool IsInPlaceType(uint32_t type) {
    return type == kStatelessQ || type == kStatelessF3 || type == kPoseAnim;
}

// Where an animation writes: count floats at values, or, for event
// channels' Update, a handler table of count entries (handlers set). An
// event channel fires into a handler table only and the other channels
// write into floats only, so a compound of both can be updated either way.
struct Out {
    float* values = nullptr;
    uint32_t count = 0;
    bool handlers = false;
};

// One entry of an event handler table: its first operation gets the event.
class EventHandler {
public:
    virtual void OnEvent(float time, const void* event, void* user) = 0;

protected:
    ~EventHandler() = default;
};
struct Handlers {
    EventHandler* const* table = nullptr;
    uint32_t count = 0;
};

// The predicate of FindStateTime: accepts a state record.
class StatePredicate {
public:
    virtual bool Accept(const void* state) = 0;

protected:
    ~StatePredicate() = default;
};

// An attribute entry {u16 key, u16 reserved, u32 value}, after a u32 count.
struct AttributeTable {
    uint32_t count;
};
constexpr uint16_t kAttributeFPS = 1;

inline bool MaskSelects(const uint32_t* mask, uint32_t bone) {
    return mask == nullptr || ((mask[bone >> 5] >> (bone & 31)) & 1u) != 0;
}

// Little-endian field reads at any alignment from data already checked.
inline uint16_t RdU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t RdU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t RdI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float RdF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint8_t* RdPtr(const uint8_t* p) {
    uint32_t v = RdU32(p);
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(v));
}

// Truncation towards zero of a time, safe for every float (NaN gives 0).
inline int TruncTime(float t) {
    if (!(t == t)) return 0;
    if (t > 1.0e9f) return 1000000000;
    if (t < -1.0e9f) return -1000000000;
    return static_cast<int>(t);
}

class FnAnimSuper {
public:
    virtual ~FnAnimSuper() = default;
};

class FnAnim : public FnAnimSuper {
public:
    explicit FnAnim(uint16_t type) : mType(type) {}
    ~FnAnim() override = default;
    virtual uint16_t GetTag() const { return 0; }
    virtual void SetUseFrameRate(bool) {}
    virtual bool Update(float previous, float time, Out out);
    virtual bool GetLength(float* length);
    virtual bool Measure(const void* parameters, float* out) {
        (void)parameters;
        (void)out;
        return false;
    }
    virtual bool Evaluate(float, Out, const uint32_t*) { return false; }
    virtual bool Sample(float, void*) { return false; }
    virtual bool SampleValue(float, Out) { return false; }
    virtual bool FireEvents(float, float, Handlers, void*) { return false; }
    virtual bool SampleValue2(float time, Out out) { return SampleValue(time, out); }
    virtual bool SampleState(float, void*, uint32_t) { return false; }
    virtual bool SampleKeys(float, const void*, Out) { return false; }
    virtual bool FindStateTime(StatePredicate*, float, float*) { return false; }
    virtual const void* GetLinked() const { return nullptr; }
    virtual const uint8_t* GetAttributes() const { return nullptr; }

    uint16_t Type() const { return mType; }

protected:
    uint32_t mSpare = 0;
    uint16_t mType;
    uint16_t mPad = 0;
};

class FnAnimMemoryMap : public FnAnim {
public:
    explicit FnAnimMemoryMap(uint16_t type) : FnAnim(type) {}
    uint16_t GetTag() const override { return mData ? RdU16(mData + 2) : 0; }
    virtual void Bind(uint8_t* data) { mData = data; }
    virtual uint8_t* GetData() const { return mData; }
    virtual uint8_t* GetDataAlias() const { return mData; }
    virtual bool EvaluateMasked(float time, const uint32_t* mask, Out out) {
        return Evaluate(time, out, mask);
    }
    // The low byte of attribute key's value; false (value untouched) when the
    // block has no table or the key is absent.
    bool GetAttribute(uint16_t key, uint8_t* value) const;

protected:
    uint8_t* mData = nullptr;
};

} // namespace QZGL4Anim
