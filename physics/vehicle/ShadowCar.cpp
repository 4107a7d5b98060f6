/*
 * Records a vehicle's state into a fixed-size buffer and plays such a recording back on a ghost
 * vehicle. For recording, StartRecording sets up the buffer and RecordStep fills stream_, copying
 * it out one whole block at a time. For playback, PrepareGhost creates the car, StartPlayback
 * rewinds, and PlaybackStep reads samples as their times come up. Both directions share stream_,
 * vehicle_, player_ and the block_ and sample_ cursor, so one object does one or the other at a
 * time. Buffers come from a small fixed pool, and running without one is allowed for.
 */
#include "physics/vehicle/ShadowCar.h"

#include "game/sim/Simable.h"
#include "vehicle/behavior/IVehicle.h"

#include <cmath>
#include <cstring>

bool GhostRecording::Validate(const void* data, size_t size) {
    if (data == nullptr || size != kSize) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t count = 0;
    float start = 0.0f;
    std::memcpy(&count, bytes + offsetof(GhostRecording, sampleCount), 4);
    std::memcpy(&start, bytes + offsetof(GhostRecording, startTime), 4);
    // Recordings are stored in whole blocks, so a count that is not a multiple of the block size
    // is refused. The start time must be finite because the playback clock is built on it.
    return count % kSamplesPerBlock == 0 && count <= kMaxSamples && std::isfinite(start);
}

namespace GhostRecordingPool {
namespace {
struct Slots {
    GhostRecording recordings[kSlots];
    bool used[kSlots];
};
Slots& TheSlots() {
    static Slots slots{}; // one block set aside at start-up
    return slots;
}
} // namespace

// Hands out the first free slot, zeroed, or null when all are taken.
GhostRecording* Take() {
    Slots& s = TheSlots();
    for (int i = 0; i < kSlots; ++i) {
        if (!s.used[i]) {
            s.used[i] = true;
            std::memset(&s.recordings[i], 0, sizeof(GhostRecording));
            return &s.recordings[i];
        }
    }
    return nullptr;
}

void Give(GhostRecording* recording) {
    Slots& s = TheSlots();
    for (int i = 0; i < kSlots; ++i) {
        // Matching by address and by the used flag means null, a foreign pointer or a slot already
        // given back changes nothing.
        if (recording == &s.recordings[i] && s.used[i]) {
            std::memset(recording, 0, sizeof(GhostRecording));
            s.used[i] = false;
        }
    }
}

int InUse() {
    int n = 0;
    for (bool u : TheSlots().used)
        n += u ? 1 : 0;
    return n;
}
} // namespace GhostRecordingPool

namespace {
ShadowCarServices& Services() {
    return ShadowCarServicesService::Get();
}
} // namespace

ShadowVehicle ShadowCarServices::HandleOf(const IVehicle& vehicle) {
    const ISimable* simable = vehicle.GetSimable();
    // 0 stands for no vehicle throughout ShadowCar, so a vehicle without a simable is treated as
    // none.
    return simable != nullptr ? ISimable::HandleValue(simable->GetInstanceHandle()) : 0;
}

ShadowCar::ShadowCar(const ShadowCar& other)
    : UCOM::Object(), IVehicleCache(this), IStateRecordable(), nextRecordTime_(other.nextRecordTime_),
      playbackStart_(other.playbackStart_), playbackDone_(other.playbackDone_),
      nextPlaybackTime_(other.nextPlaybackTime_), full_(other.full_) {
    // The copy gets a buffer of its own, since each owner gives its buffer back on destruction. If
    // the pool is empty the copy simply has no recording. The vehicle and the player are not
    // copied and stay with the other object.
    if (other.recording_ != nullptr && TakeRecording())
        std::memcpy(recording_, other.recording_, sizeof(GhostRecording));
}

ShadowCar::~ShadowCar() {
    StopGhost();
    DeleteCarStatePlayer();
    if (ownsRecording_) GhostRecordingPool::Give(recording_);
}

bool ShadowCar::TakeRecording() {
    if (recording_ != nullptr) return true;
    recording_ = GhostRecordingPool::Take();
    ownsRecording_ = recording_ != nullptr;
    return recording_ != nullptr;
}

bool ShadowCar::LoadRecording(const void* data, size_t size) {
    // Checked before a buffer is taken, so refused data neither uses up a slot nor disturbs the
    // recording already held.
    if (!GhostRecording::Validate(data, size)) return false;
    if (!TakeRecording()) return false;
    std::memcpy(recording_, data, sizeof(GhostRecording));
    return true;
}

void ShadowCar::Release() {
    // Must come before the buffer is given back, because it still writes the sample count into it.
    ClearRecording();
    if (ownsRecording_) GhostRecordingPool::Give(recording_);
    recording_ = nullptr;
    ownsRecording_ = 0;
    DeleteCarStatePlayer();
}

void ShadowCar::StopGhost() {
    ShadowCarServices& s = Services();
    // While recording, vehicle_ is the source car and not a ghost, so that car is only forgotten
    // here and never killed.
    if (vehicle_ != 0 && s.Exists(vehicle_) && s.IsGhost(vehicle_)) {
        s.Deactivate(vehicle_);
        s.Kill(vehicle_);
    }
    vehicle_ = 0;
}

void ShadowCar::HideGhost() {
    ShadowCarServices& s = Services();
    // The ghost is kept and vehicle_ still names it, so StartPlayback can activate it again.
    if (vehicle_ != 0 && s.Exists(vehicle_) && s.IsGhost(vehicle_) && s.IsActive(vehicle_))
        s.Deactivate(vehicle_);
}

void ShadowCar::ClearRecording() {
    StopGhost();
    nextPlaybackTime_ = Services().MasterTime();
    // The buffer itself is kept; a count of 0 makes the next playback step end at once.
    if (recording_ != nullptr) recording_->sampleCount = 0;
    stream_.Reset();
    scratch_.Reset();
    block_ = sample_ = 0;
}

void ShadowCar::ResetClocks() {
    block_ = sample_ = 0;
    nextPlaybackTime_ = Services().MasterTime();
}

void ShadowCar::DeleteCarStatePlayer() {
    if (player_ != nullptr) Services().DestroyCarStatePlayer(player_);
    player_ = nullptr;
}

void ShadowCar::ReplacePlayer() {
    DeleteCarStatePlayer();
    player_ = Services().CreateCarStatePlayer();
}

void ShadowCar::StartRecording() {
    ShadowCarServices& s = Services();
    const float now = s.MasterTime();
    StopGhost();
    // Set after StopGhost, which would otherwise clear it.
    vehicle_ = sourceVehicle_;
    // With no free buffer nothing is recorded.
    TakeRecording();
    stream_.Reset();
    scratch_.Reset();
    block_ = sample_ = 0;
    full_ = 0;
    ReplacePlayer();
    nextRecordTime_ = now;
    if (recording_ != nullptr) {
        recording_->sampleCount = 0;
        recording_->startTime = now;
        recording_->carKey = s.CarKey(vehicle_);
    }
}

void ShadowCar::RecordStep() {
    const float now = Services().MasterTime();
    // The comparison is strict and nextRecordTime_ starts at the current time, so the first sample
    // is taken on a later clock value than the start.
    if (now <= nextRecordTime_) return;
    if (block_ <= GhostRecording::kBlocks) {
        if (recording_ != nullptr && player_ != nullptr) {
            player_->WriteState(vehicle_, now);
            scratch_.Reset();
            player_->WriteLatest(scratch_, kSampleFlags);
            player_->WriteLast(stream_, kSampleFlags);
            // Only a finished block is copied and counted. Stopping halfway through the third
            // block leaves a recording of two blocks.
            if (sample_ == GhostRecording::kSamplesPerBlock - 1) {
                // The block past the last one is taken and discarded.
                if (block_ < GhostRecording::kBlocks) {
                    std::memcpy(recording_->blocks[block_], stream_.GetBuffer(), GhostRecording::kBlockBytes);
                    recording_->sampleCount += GhostRecording::kSamplesPerBlock;
                } else {
                    full_ = 1;
                }
                stream_.Reset();
            }
            if (++sample_ == GhostRecording::kSamplesPerBlock) {
                sample_ = 0;
                ++block_;
            }
        }
    } else {
        full_ = 1;
    }
    // Advancing by the fixed interval instead of from the current time lets the calls after a slow
    // frame catch up, one sample per call.
    nextRecordTime_ += kSampleInterval;
    nextPlaybackTime_ += kPlaybackInterval;
}

void ShadowCar::LoadBlock(int block) {
    stream_.Reset();
    // A block number out of range, or no recording, leaves the stream empty.
    if (recording_ != nullptr && block >= 0 && block < GhostRecording::kBlocks)
        stream_.Assign(recording_->blocks[block], GhostRecording::kBlockBytes);
}

void ShadowCar::StartPlayback() {
    ShadowCarServices& s = Services();
    const float now = s.MasterTime();
    stream_.Reset();
    block_ = sample_ = 0;
    if (player_ != nullptr) player_->Reset(vehicle_);
    if (vehicle_ != 0 && s.Exists(vehicle_)) {
        if (!s.IsActive(vehicle_)) s.Activate(vehicle_);
        s.PlaceAtOrigin(vehicle_);
    }
    // PlaybackStep measures elapsed playback time from this moment.
    playbackStart_ = now;
    nextPlaybackTime_ = now;
    playbackDone_ = 0;
    LoadBlock(0);
}

void ShadowCar::PlaybackStep(float frameTime) {
    if (playbackDone_) return;
    const float now = Services().MasterTime();
    if (now < nextPlaybackTime_) return;
    // The count comes from outside: never trust it past the last block.
    uint32_t count = recording_ != nullptr ? recording_->sampleCount : 0;
    if (count > GhostRecording::kMaxSamples) count = GhostRecording::kMaxSamples;
    // After two full blocks block_ is 2 and sample_ is 0, so played equals a count of two blocks
    // and playback ends with the ghost hidden.
    const uint32_t played = uint32_t(block_) * GhostRecording::kSamplesPerBlock + uint32_t(sample_);
    if (played >= count || player_ == nullptr) {
        HideGhost();
        playbackDone_ = 1;
    } else {
        // Shifts the present into the recording's own time: a start time of 100, playback begun at
        // 250 and a present time of 253 give 103.
        const float clock = recording_->startTime + (now - playbackStart_);
        // A sample begins with its time as a float. Peeking leaves it in the stream, so a sample
        // that is not yet due waits for a later call.
        uint32_t bits = stream_.PeekBits(32);
        float next;
        std::memcpy(&next, &bits, 4);
        if (clock > next) {
            player_->ReceiveState(stream_, kSampleFlags, clock);
            player_->Update(vehicle_, frameTime, clock);
            if (++sample_ == GhostRecording::kSamplesPerBlock) {
                sample_ = 0;
                // Running off the last block removes the ghost altogether, unlike the end of a
                // shorter recording, which only hides it.
                if (++block_ >= GhostRecording::kBlocks) {
                    StopGhost();
                    playbackDone_ = 1;
                } else {
                    LoadBlock(block_);
                }
            }
        }
    }
    nextRecordTime_ += kSampleInterval;
    nextPlaybackTime_ += kPlaybackInterval;
}

void ShadowCar::PrepareGhost() {
    ShadowCarServices& s = Services();
    ReplacePlayer();
    // Removes any earlier ghost and clears vehicle_, so the early returns below leave no vehicle
    // set.
    StopGhost();
    if (recording_ == nullptr) return;
    // An unknown car key gives no ghost.
    const ShadowVehicle ghost = s.CreateGhost(recording_->carKey);
    if (ghost == 0) return;
    s.Activate(ghost);
    s.PlaceAtOrigin(ghost);
    vehicle_ = ghost;
}

bool ShadowCar::CanRelease(ShadowVehicle vehicle, const void*) const {
    ShadowCarServices& s = Services();
    // While the tracked vehicle exists, only that one is held back; otherwise any handle but 0 may
    // go. The requester plays no part.
    if (vehicle_ != 0 && s.Exists(vehicle_)) return vehicle != vehicle_;
    return vehicle != 0;
}

bool ShadowCar::CanRelease(const IVehicle& vehicle, const IVehicleCache* requester) const {
    return CanRelease(Services().HandleOf(vehicle), requester);
}

void ShadowCar::OnVehicleReleased(const IVehicle& vehicle) {
    OnVehicleReleased(Services().HandleOf(vehicle));
}

void ShadowCar::OnVehicleReleased(ShadowVehicle vehicle) {
    if (vehicle_ == 0) return;
    // A vehicle that has lost its simable arrives as handle 0 and cannot be matched, so the
    // tracked handle is then dropped only if its vehicle no longer exists.
    if (vehicle == vehicle_ || (vehicle == 0 && !Services().Exists(vehicle_))) vehicle_ = 0;
}
