#pragma once
// The skin compositor's progress machine: one step per service call of the
// car loader, through the tiles and layers of a car skin and, for a
// block-compressed skin, the compression job that finishes it (polled once a
// step until it is done). Game thread only.
#include "core/Service.h"
#include "render/dxt/TextureCompressJob.h"

#include <cstdint>

// The quality the compositor asks for.
inline constexpr int32_t kSkinCompressQuality = 10;
// Label of the job record in the track streamer's lent memory.
inline constexpr const char* kSkinCompressJobLabel = "Temporary buffer to tile vinyl texture.";

// The track streamer's lent memory, where job records live.
class JobRecordMemory {
public:
    virtual ~JobRecordMemory() = default;
    virtual void* Allocate(int size, const char* label) = 0;
    virtual void Free(void* block) = 0;
};

class SkinCompositor {
public:
    static constexpr int kNumSurfaces = 5;
    enum Flags : uint32_t {
        kCompress = 1,
        kHasTiles = 2,
        kHasLayers = 4,
        kSecondLayer = 8,
        kWaiting = 16,
        kIdle = 32,
    };
    // Event keys that stop the compositor.
    static constexpr uint32_t kStopEvents[] = {0x33813FBB, 0x818BF68A, 0x818F410B, 0xB2C3EDA8};
    static constexpr uint32_t kStopAndDropLayersEvent = 0x3BF21127;
    static constexpr uint32_t kStopAndDropSecondLayerEvent = 0xA71CC43E;

    // Everything cleared: state 0, no job, no surfaces, idle.
    void Reset();
    // State 0, counter 0, idle, the locked surfaces released.
    void Stop();
    // Stops on any of the stop events (dropping the layers or second layer
    // for their events).
    void OnEvents(const uint32_t* keys, int count);
    // One step of the progress machine.
    void Step();

    // Job record memory for freeing finished jobs (the track streamer's
    // lent memory when null).
    void SetJobMemory(JobRecordMemory* memory) { mJobMemory = memory; }

    bool Has(uint32_t flag) const { return (mFlags & flag) != 0; }
    void Set(uint32_t flag, bool on) { mFlags = on ? (mFlags | flag) : (mFlags & ~flag); }

    int mState = 0;
    int mCounter = 0;
    int mTileCount = 0;
    int mTotalSteps = 0;
    uint32_t mFlags = kIdle;
    TextureCompressJob* mPendingJob = nullptr;
    void* mSurfaces[kNumSurfaces] = {};
    JobRecordMemory* mJobMemory = nullptr;
};
