#pragma once
// Scripts, key tracks and keys: the animation records of an object.
#include "frontend/engine/fe/FEList.h"

#include <cstddef>
#include <cstdint>

enum FEParamType : uint8_t {
    FEParamType_Int = 1,
    FEParamType_Float = 2,
    FEParamType_Vector2 = 3,
    FEParamType_Vector3 = 4,
    FEParamType_Quaternion = 5,
    FEParamType_Color = 6,
};

// Bytes of one value of a parameter type (0 for an unknown type).
uint32_t FEParamTypeSize(uint32_t type);

// One key: a time in FE ticks and a value laid out as the parameter type.
struct FEKeyNode : FEMinNode {
    static void* operator new(size_t) = delete;
    static void operator delete(void* p);

    int32_t time = 0;
    unsigned char value[16] = {};
};
static_assert(sizeof(FEKeyNode) == 32);

enum FEInterpolation : uint8_t {
    FEInterp_Step = 0,
    FEInterp_Linear = 1,
    FEInterp_LinearRelative = 3,
};

struct FEKeyTrack {
    static constexpr uint8_t kLoopModeMask = 0x7F;
    static constexpr uint8_t kFinished = 0x80;

    int32_t GetLength() const { return static_cast<int32_t>(lengthAndOffset << 8) >> 8; }
    uint32_t GetDataOffset() const { return lengthAndOffset >> 24; }
    void SetLengthAndOffset(int32_t length, uint32_t offset) {
        lengthAndOffset = (static_cast<uint32_t>(length) & 0xFFFFFFu) | (offset << 24);
    }

    // Writes the track's value at time t into the parameter it drives; a
    // track whose parameter lies outside the block writes nothing.
    void Evaluate(int32_t t, unsigned char* data, uint32_t dataSize);

    // Copies everything but the keys.
    void CopyFields(const FEKeyTrack& from);

    uint8_t paramType = 0;
    uint8_t valueSize = 0;
    uint8_t interpolation = 0;
    uint8_t loopMode = 0;
    uint32_t lengthAndOffset = 0;
    FEKeyNode baseKey;
    FERefList keys;
};

struct FEScriptEvent {
    uint32_t message;
    int32_t target;
    uint32_t time;
};
static_assert(sizeof(FEScriptEvent) == 12);

struct FEScript : FEMinNode {
    static void* operator new(size_t) = delete;
    static void operator delete(void* p);

    FEScript() = default;
    ~FEScript() override;
    FEScript(const FEScript&) = delete;
    FEScript& operator=(const FEScript&) = delete;

    // Copies length, mode, chain id (in chainId), tracks and events. With
    // shareKeys the tracks refer to the source's key lists; otherwise every
    // key is copied into new pooled keys.
    void CopyFrom(const FEScript& source, bool shareKeys);
    void SetTrackCount(uint32_t count);
    void SetEventCount(uint32_t count);
    void SetName(const char* text);
    // The first track driving the data-block word offset, or null.
    FEKeyTrack* FindTrack(uint32_t wordOffset) const;

    uint32_t length = 0;
    int32_t time = 0;
    uint32_t flags = 0;
    FEScript* chain = nullptr;
    uint32_t chainId = 0xFFFFFFFFu; // the id the chain is stored under until linked
    uint32_t trackCount = 0;
    FEKeyTrack* tracks = nullptr;
    uint32_t eventCount = 0;
    FEScriptEvent* events = nullptr;
    char* name = nullptr;
    uint32_t id = 0;
};
