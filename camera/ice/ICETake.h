#pragma once
// The take player: binds one take record, keeps the current key of every
// channel and the current value of every element, and evaluates them at a
// normalised time 0..1. Assembly takes (an edit list on the assembly
// channel) choose, key by key, which plain take of their group plays.
#include "camera/ice/ICETakes.h"

#include <cstdint>

namespace ICE {

constexpr uint16_t kNoKey = 0xFFFF;

class ICETake {
public:
    // From the small-block allocator, under the engine's name for it.
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICETake"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICETake");
    }

    ICETake();
    ICETake(const ICETake&) = delete;
    ICETake& operator=(const ICETake&) = delete;

    // With keep assembly the record becomes the sub-take and the assembly
    // channel stays bound to the main take.
    void Attach(ICETakeData* take, bool keepAssembly);
    // True when the assembly channel moved to another key.
    bool SetTime(float x, bool force, bool skipAssembly = false);
    // True when the channel's current key changed.
    bool EvaluateChannel(uint32_t channel, float t, bool force);

    float Value(uint32_t element) const;
    int32_t ValueInt(uint32_t element) const;
    float ValueAt(uint32_t element, uint32_t index) const;
    int32_t ValueAtInt(uint32_t element, uint32_t index) const;
    void WriteValueAt(uint32_t element, uint32_t index, ElementWord value);

    float KeyTime(uint32_t channel, uint32_t key) const;
    float Length(uint32_t channel, uint32_t key) const;
    uint16_t CurrentKey(uint32_t channel) const { return mTracks[channel].current; }
    uint16_t KeyCount(uint32_t channel) const { return mTracks[channel].keys; }
    uint16_t SlotCount(uint32_t channel) const { return mTracks[channel].slots; }
    // The first value slot of a key's curve segment.
    uint32_t KeySlot(uint32_t channel, uint32_t key) const { return Slot(mTracks[channel], key); }

    void SelectSubTake(uint32_t n, bool reevaluate);
    // Frees an owned main take, then unbinds.
    void Release();

    ICETakeData* GetMainTake() const { return mMain; }
    ICETakeData* GetSubTake() const { return mSub; }
    float GetTime() const { return mTime; }
    float GetSubTakeTime() const { return mSubTime; }
    float MainTakeDuration() const { return mMain != nullptr ? mMain->duration : 0.0f; }
    float SubTakeDuration() const { return mSub != nullptr ? mSub->duration : 0.0f; }

private:
    struct Track {
        uint16_t slots;
        uint16_t keys;
        uint16_t current;
        const uint16_t* slotMap;
        const uint16_t* keyTimes;
    };
    struct Segment {
        float p0, m0, p1, m1;
        float a, b, c, d;
        uint16_t mark;
    };

    uint32_t Slot(const Track& track, uint32_t key) const;
    float Tangent(uint32_t element, const Track& track, uint32_t key, int side, float chord) const;
    void BindChannel(uint32_t channel, ICETakeData* take);

    ICETakeData* mMain = nullptr;
    ICETakeData* mSub = nullptr;
    float mTime = 0.0f;
    float mSubTime = 0.0f;
    ElementWord mValues[kNumElements];
    Track mTracks[kNumChannels];
    Segment mSegments[kNumCurveElements];
    const uint8_t* mData[kNumElements];
};

} // namespace ICE
