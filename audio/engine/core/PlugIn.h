#pragma once
// The plug-in model: every processing step of a voice is a plug-in, a static
// self-describing descriptor plus an instance that the descriptor's
// functions build and run inside the voice's memory block.
//
// Writing a plug-in:
//   - Its instance type starts with the common head (derive from PlugIn) and
//     is trivially constructible: the voice fills the head, then calls the
//     descriptor's create function, which installs the base operations with
//     PlugIn::Construct, then its own table, then sets its own fields.
//   - process returns 1 when it produced output, 0 when it has nothing (a
//     finished source). It reads the frame context's input buffer set and
//     either works in place or writes the output set and swaps the sets.
//   - Changes from the game's threads arrive as commands (see
//     CommandBuffer): HandleEvent appends them, the audio thread runs them
//     at the start of the next frame.
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

class PlugIn;
class Voice;
struct FrameContext;
struct VoiceEntry;

// Four-character id, first character in the most significant byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Stage kinds (flags byte 0).
enum PlugInType : uint8_t {
    PLUGINTYPE_INPUT_SOURCE = 0,
    PLUGINTYPE_CHANNEL_MAPPER = 1,
    PLUGINTYPE_RESAMPLER = 2,
    PLUGINTYPE_INPUT_PROCESS = 3,
    PLUGINTYPE_STANDARD = 4,
};

// Channel configuration values besides plain counts.
constexpr int8_t kChannelsFixedByVoice = -2;
constexpr int8_t kChannelsAny = -3;
constexpr int8_t kChannelsSameAsInput = -4;
constexpr int8_t kChannelsEnd = -1;

// Range record value types.
enum RangeValueType : uint32_t {
    RANGE_INTEGER = 0,
    RANGE_FLOAT = 1,
    RANGE_DOUBLE = 2,
    RANGE_TEXT = 3,
    RANGE_POINTER = 4,
    RANGE_UNSIGNED = 5,
};

// Hard limits of one creation parameter, attribute or event field.
struct RangeRecord {
    uint32_t mDirection; // 0 input, 1 output / read-only
    uint32_t mValueType; // RangeValueType
    double mMinimum;
    double mMaximum;
    uint32_t mReserved[2];
};

struct EventRecord {
    uint32_t mFieldCount;
    uint32_t mReserved;
};

// Help records: the published vocabulary of a plug-in.
struct EnumValueHelp {
    const char* mName;
    const char* mLabel;
    const char* mHelp;
    int32_t mValue;
};

struct EnumHelp {
    const char* mLabel;
    const char* mHelp;
    uint32_t mValueCount;
    const EnumValueHelp* mValues;
};

struct ParameterHelp {
    const char* mName;
    const char* mLabel;
    const char* mHelp;
    const char* mUnits;
    double mDefault;
    double mNominalMinimum;
    double mNominalMaximum;
    const EnumHelp* mEnumeration;
    uint32_t mReserved;
};

struct EventHelp {
    const char* mName;
    const char* mParameterType;
    const char* mLabel;
    const char* mHelp;
};

struct PlugInHelp {
    const char* mDescription;
    const ParameterHelp* mParameters; // creation parameters, attributes, event fields
    uint32_t mParameterCount;
    const EventHelp* mEvents;
    uint32_t mEventCount;
};

using InstanceSizeFunction = uint32_t (*)(const VoiceEntry* entry);
using CreateFunction = bool (*)(PlugIn* instance, const void* creationParameters);
using RequestSamplesFunction = uint32_t (*)(PlugIn* instance, FrameContext* context, bool firstFrame,
                                            uint32_t wanted);
using ProcessFunction = uint32_t (*)(PlugIn* instance, FrameContext* context, bool firstFrame);

struct PlugInDescriptor {
    const char* mName;
    InstanceSizeFunction mInstanceSize;
    CreateFunction mCreate;
    RequestSamplesFunction mRequestSamples; // null for PLUGINTYPE_STANDARD
    ProcessFunction mProcess;
    const int8_t* mChannelConfiguration; // (input, output) pairs ended by (-1, -1)
    const RangeRecord* mRanges;
    const EventRecord* mEvents;
    uint32_t mReserved;
    PlugInDescriptor* mRegistryLink;
    uint32_t mId;
    uint32_t mFlags; // byte 0 stage kind, 1 creation parameters, 2 attributes, 3 events
    uint8_t mMapperMark;
    uint8_t mPlayerMark;
    uint8_t mRegistryIndex;
    uint8_t mReserved2;

    static constexpr uint32_t MakeFlags(uint8_t stageKind, uint8_t creationParameters, uint8_t attributes,
                                        uint8_t events) {
        return uint32_t(stageKind) | (uint32_t(creationParameters) << 8) | (uint32_t(attributes) << 16) |
               (uint32_t(events) << 24);
    }
    uint8_t GetStageKind() const { return uint8_t(mFlags); }
    uint8_t GetCreationParameterCount() const { return uint8_t(mFlags >> 8); }
    uint8_t GetAttributeCount() const { return uint8_t(mFlags >> 16); }
    uint8_t GetEventCount() const { return uint8_t(mFlags >> 24); }
};

// An attribute slot: a float in its first 32 bits or a double in all 64.
union ParameterSlot {
    float mFloat;
    double mDouble;
};
static_assert(sizeof(ParameterSlot) == 8);

// Instance operations in table order.
struct PlugInOperations {
    void (*mShutdown)(PlugIn* instance);
    void (*mHandleEvent)(PlugIn* instance, int32_t eventIndex, void* parameters);
    uint32_t (*mTimerCycles)(PlugIn* instance);
    void (*mDestroy)(PlugIn* instance, uint32_t flags);
};

// The common head of every instance.
class PlugIn {
public:
    // Installs the base operations {nothing, nothing, 0, destroy}.
    static void Construct(PlugIn* instance);
    static const PlugInOperations kBaseOperations;

    // Operation 1, on the caller's thread (under the System lock).
    void HandleEvent(int32_t eventIndex, void* parameters);
    // Queues the set-parameter command; the value reaches the slot at the
    // start of the next frame. False (with a diagnostic) for an index beyond
    // the plug-in's attributes or when the command does not fit.
    bool SetParameter(uint32_t index, float value);
    // Read the slot directly (callers hold the lock); false for an index
    // beyond the plug-in's attributes.
    bool GetParameterFloat(uint32_t index, float* out) const;
    bool GetParameterDouble(uint32_t index, double* out) const;
    // Keeps the voice's tail length the sum of its plug-ins' tails.
    void SetTailLength(float samples);
    void SetLatency(float samples) { mLatency = samples; }
    uint8_t GetInputChannels() const { return mInputChannels; }
    uint8_t GetOutputChannels() const { return mOutputChannels; }

    const PlugInOperations* mOperations;
    System* mSystem;
    Voice* mVoice;
    ParameterSlot* mParameters;
    const PlugInDescriptor* mDescriptor;
    float mLatency;
    float mTailLength;
    uint32_t mCycles;
    uint8_t mInputChannels;
    uint8_t mOutputChannels;
};

// The System's list of registered descriptors, most recent first.
class PlugInRegistry {
public:
    // Links the descriptor and returns it; when one with the same id is
    // registered already, that one is returned and the new one is not linked.
    PlugInDescriptor* Register(PlugInDescriptor* descriptor);
    // Searches from the most recently registered; null when absent.
    PlugInDescriptor* FindById(uint32_t id) const;
    // The engine's own plug-ins, in their fixed order.
    void RegisterBuiltIns();

    PlugInDescriptor* mHead;
    PlugInDescriptor* mTail;
    uint32_t mCount;
    uint32_t mReserved;
    System* mSystem;
    uint8_t mNextIndex;
};

// ---- Shared routines ----------------------------------------------------

constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}
inline void LayoutNext(uint32_t* offset, uint32_t* runningSize, uint32_t itemSize, uint32_t alignment) {
    *offset = AlignUp(*runningSize, alignment);
    *runningSize = *offset + itemSize;
}
inline void LayoutAdvance(uint32_t* runningSize, uint32_t itemSize, uint32_t alignment) {
    *runningSize = AlignUp(*runningSize, alignment) + itemSize;
}

void SwapBytes32(void* destination, const void* source);
void SwapBytes64(void* destination, const void* source);
inline float AbsFloat(float x) {
    return x < 0.0f ? -x : x;
}
// Nearest, as the processor's default conversion does.
int32_t RoundToInt(float x);
// Truncation toward zero that saturates at the 32-bit limits (NaN gives 0),
// for converting values that come from outside.
inline int32_t SaturatingTrunc(double x) {
    if (x != x) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return int32_t(x);
}
// A value held within its range record's limits; NaN takes the fallback.
inline float ClampToRange(float value, float minimum, float maximum, float fallback) {
    if (value != value) return fallback;
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}
inline double ClampToRange(double value, double minimum, double maximum, double fallback) {
    if (value != value) return fallback;
    return value < minimum ? minimum : (value > maximum ? maximum : value);
}
inline void ClearQuad(float* four) {
    four[0] = four[1] = four[2] = four[3] = 0.0f;
}

// Temporary memory for one process call, taken top-down from a fixed static
// region; calls nest like a stack.
struct FrameScratchMark {
    void* mBlock;
    uint8_t* mPreviousTop;
};

class FrameScratch {
public:
    static constexpr uint32_t kRegionBytes = 22528;

    static void Mark(FrameScratchMark* mark);
    // Rounds the size up to a multiple of 128, takes that much and returns the
    // rounded size; the block is in the mark. Taking more than the region
    // holds ends the program.
    static uint32_t Alloc(FrameScratchMark* mark, uint32_t size);
    static void Release(FrameScratchMark* mark);
    // Fills the System's frame state from the static region (done when the
    // output plug-in is created).
    static void Attach(System* system);
    // The static frame state record.
    static FrameState* State();
};

} // namespace xj::audio::core
