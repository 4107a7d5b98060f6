#pragma once
// Shadow car: records the local car's states twelve times a second into a
// fixed-size recording, and replays a recording through a ghost vehicle.
// The recording is the form in which ghosts are copied, saved, uploaded and
// downloaded, so its layout is fixed and checked before any use.
#include "core/Service.h"
#include "core/UCOM.h"
#include "gameplay/carstate/BitStream.h"
#include "vehicle/behavior/IVehicleCache.h"

#include <cstddef>
#include <cstdint>

// A recording (little-endian): car key, sample count, 180 blocks of 24
// packed car states each, and the race time at which recording began.
struct GhostRecording {
    static constexpr int kBlocks = 180;
    static constexpr int kBlockBytes = 832;
    static constexpr int kSamplesPerBlock = 24;
    static constexpr uint32_t kMaxSamples = kBlocks * kSamplesPerBlock; // 360 s
    static constexpr size_t kSize = 149772;

    uint32_t carKey;
    uint32_t sampleCount; // grows by 24 per completed block
    uint8_t blocks[kBlocks][kBlockBytes];
    float startTime; // race master time, seconds

    // A recording from outside (a file, a download) is used only when it is
    // exactly kSize bytes, its sample count is a multiple of 24 up to 4,320
    // and its start time is finite.
    static bool Validate(const void* data, size_t size);
};
static_assert(sizeof(GhostRecording) == GhostRecording::kSize);
static_assert(offsetof(GhostRecording, sampleCount) == 4);
static_assert(offsetof(GhostRecording, blocks) == 8);
static_assert(offsetof(GhostRecording, startTime) == 149768);

// The three recording buffers: enough for the current recording, the best one
// and one loaded shadow. A buffer is zero-filled when taken and when given back.
namespace GhostRecordingPool {
constexpr int kSlots = 3;
// A free buffer, or null when all three are in use.
GhostRecording* Take();
void Give(GhostRecording* recording);
int InUse();
} // namespace GhostRecordingPool

// A vehicle as the shadow car knows it: an opaque handle, 0 for none.
using ShadowVehicle = uint32_t;

// The car-state player that samples and smooths the states of one car; the
// gameplay library provides it.
class CarStatePlayer {
public:
    virtual ~CarStatePlayer() = default;
    // Captures the vehicle's state at time now into the newest slot.
    virtual void WriteState(ShadowVehicle vehicle, float now) = 0;
    // Packs the newest captured state (and keeps it as the last one).
    virtual void WriteLatest(BitStream& stream, uint8_t flags) = 0;
    // Packs the last state again.
    virtual void WriteLast(BitStream& stream, uint8_t flags) = 0;
    // Reads one packed state.
    virtual void ReceiveState(BitStream& stream, uint8_t flags, float now) = 0;
    // Drives the vehicle from the received states.
    virtual void Update(ShadowVehicle vehicle, float frameTime, float now) = 0;
    // Forgets every state.
    virtual void Reset(ShadowVehicle vehicle) = 0;
};

// What the shadow car needs from the libraries above it: the race master
// timer, its car-state players and the vehicles it records or drives.
class ShadowCarServices {
public:
    virtual ~ShadowCarServices() = default;
    // Seconds on the race master timer; 0 without a race.
    virtual float MasterTime() = 0;
    // A new car-state player for a shadow car, or null.
    virtual CarStatePlayer* CreateCarStatePlayer() = 0;
    virtual void DestroyCarStatePlayer(CarStatePlayer* player) = 0;
    // A ghost-class vehicle of the car key, activated; 0 when it cannot be made.
    virtual ShadowVehicle CreateGhost(uint32_t carKey) = 0;
    virtual bool Exists(ShadowVehicle vehicle) = 0;
    virtual uint32_t CarKey(ShadowVehicle vehicle) = 0;
    virtual bool IsGhost(ShadowVehicle vehicle) = 0; // driver class 8
    virtual bool IsActive(ShadowVehicle vehicle) = 0;
    virtual void Activate(ShadowVehicle vehicle) = 0;
    virtual void Deactivate(ShadowVehicle vehicle) = 0;
    // At the world origin facing +Z; the replayed states move it from there.
    virtual void PlaceAtOrigin(ShadowVehicle vehicle) = 0;
    virtual void Kill(ShadowVehicle vehicle) = 0;
    // The handle of a vehicle that vehicle management asks about: its
    // simulated object's handle.
    virtual ShadowVehicle HandleOf(const IVehicle& vehicle);
};
class NullShadowCarServices final : public ShadowCarServices {
public:
    float MasterTime() override { return 0.0f; }
    CarStatePlayer* CreateCarStatePlayer() override { return nullptr; }
    void DestroyCarStatePlayer(CarStatePlayer*) override {}
    ShadowVehicle CreateGhost(uint32_t) override { return 0; }
    bool Exists(ShadowVehicle) override { return false; }
    uint32_t CarKey(ShadowVehicle) override { return 0; }
    bool IsGhost(ShadowVehicle) override { return false; }
    bool IsActive(ShadowVehicle) override { return false; }
    void Activate(ShadowVehicle) override {}
    void Deactivate(ShadowVehicle) override {}
    void PlaceAtOrigin(ShadowVehicle) override {}
    void Kill(ShadowVehicle) override {}
};
using ShadowCarServicesService = Service<ShadowCarServices, NullShadowCarServices>;

class IStateRecordable {
public:
    virtual ~IStateRecordable() = default;
    virtual void ClearRecording() = 0;
    virtual void ResetClocks() = 0;
    virtual void HideGhost() = 0;
    virtual void DeleteCarStatePlayer() = 0;
    virtual void RecordStep() = 0;
    virtual void PlaybackStep(float frameTime) = 0;
    virtual void StartRecording() = 0;
    virtual void StartPlayback() = 0;
    virtual void PrepareGhost() = 0;
};

// A vehicle cache ("ShadowCar"): vehicle management keeps the shadow car's
// own live vehicle and tells it when a vehicle goes.
class ShadowCar : public UCOM::Object, public IVehicleCache, public IStateRecordable {
public:
    static constexpr uint8_t kSampleFlags = 0x2F;
    static constexpr float kSampleInterval = 0.083333336f; // 1/12 s
    static constexpr float kPlaybackInterval = 0.05f;

    ShadowCar() : IVehicleCache(this) {}
    // Takes a free buffer for a copy of other's recording (none when all are
    // in use) and copies its clocks and flags.
    ShadowCar(const ShadowCar& other);
    ShadowCar& operator=(const ShadowCar&) = delete;
    ~ShadowCar() override;

    // ---- IVehicleCache
    const char* GetCacheName() const override { return "ShadowCar"; }
    bool CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const override;
    void OnVehicleReleased(const IVehicle& vehicle) override;
    uint32_t GetOwnerValue() const override { return 0; }

    // Takes a buffer when it has none and copies a recording from outside
    // into it; false (and nothing changed) when the data is not a valid
    // recording or no buffer is free.
    bool LoadRecording(const void* data, size_t size);
    // Clears the recording, gives the buffer back, deletes the player.
    void Release();

    void ClearRecording() override;
    void ResetClocks() override;
    void HideGhost() override;
    void DeleteCarStatePlayer() override;
    void RecordStep() override;
    void PlaybackStep(float frameTime) override;
    void StartRecording() override;
    void StartPlayback() override;
    void PrepareGhost() override;

    // Vehicle management: the shadow car keeps its own live vehicle.
    bool CanRelease(ShadowVehicle vehicle, const void* requester) const;
    void OnVehicleReleased(ShadowVehicle vehicle);

    void SetSourceVehicle(ShadowVehicle vehicle) { sourceVehicle_ = vehicle; }
    ShadowVehicle GetVehicle() const { return vehicle_; }
    GhostRecording* GetRecording() const { return recording_; }
    CarStatePlayer* GetCarStatePlayer() const { return player_; }
    bool IsFull() const { return full_ != 0; }
    bool IsPlaybackDone() const { return playbackDone_ != 0; }
    int GetBlock() const { return block_; }
    int GetSample() const { return sample_; }

private:
    void StopGhost();
    void LoadBlock(int block);
    void ReplacePlayer();
    bool TakeRecording();

    GhostRecording* recording_ = nullptr;
    ShadowVehicle vehicle_ = 0;
    ShadowVehicle sourceVehicle_ = 0;
    CarStatePlayer* player_ = nullptr;
    int block_ = 0;
    int sample_ = 0;
    BitStream stream_;
    BitStream scratch_;
    float nextRecordTime_ = 0.0f;
    float playbackStart_ = 0.0f;
    uint8_t playbackDone_ = 0;
    float nextPlaybackTime_ = 0.0f;
    uint8_t full_ = 0;
    uint8_t ownsRecording_ = 0;
};
