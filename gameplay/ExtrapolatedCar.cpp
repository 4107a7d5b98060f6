/*
 * Keeps a ring of timed car states for one car and turns them into a smooth shown state. Outgoing
 * states go through WriteState and then WriteLatest. Incoming ones enter through ReceiveState,
 * which predicts a state up to the record's time and reads the record over it. Update extrapolates
 * the queued states to the present, blends them in order into display_, applies that to the
 * vehicle and chooses its physics mode. readIndex_ marks the oldest state still in use,
 * writeIndex_ the next slot to fill.
 */
#include "gameplay/ExtrapolatedCar.h"

#include "gameplay/carstate/BitStream.h"

#include <cmath>

namespace {
CarStateWorld& World() {
    return CarStateWorldService::Get();
}
} // namespace

ExtrapolatedCar::ExtrapolatedCar(int kind, int ownerNumber)
    : kind_(kind), ownerNumber_(ownerNumber), current_(&ring_[0]) {
    (void)ownerNumber_;
    if (kind == QuantizedCarState::kOnlineRacer) AddToList(EXTRAPOLATED_ONLINE_RACERS);
}

// The z axis turned by the shown orientation; an identity quaternion gives (0, 0, 1).
Vector3 ExtrapolatedCar::GetDisplayForward() const {
    const Quaternion& q = display_.orientation;
    return {2.0f * (q.x * q.z + q.y * q.w), 2.0f * (q.y * q.z - q.x * q.w),
            1.0f - 2.0f * (q.x * q.x + q.y * q.y)};
}

void ExtrapolatedCar::WriteState(ShadowVehicle vehicle, float now) {
    if (vehicle == 0) return;
    // writeIndex_ does not advance, so each capture replaces the one before.
    World().Capture(vehicle, ring_[writeIndex_], now);
}

void ExtrapolatedCar::WriteLatest(BitStream& stream, uint8_t flags) {
    ring_[writeIndex_].Write(stream, flags, resetCounter_);
    stream.WriteBits(echo_, 1);
    // Kept so that WriteLast can send the same state again.
    last_ = ring_[writeIndex_];
}

void ExtrapolatedCar::WriteLast(BitStream& stream, uint8_t flags) {
    last_.Write(stream, flags, resetCounter_);
    stream.WriteBits(echo_, 1);
}

void ExtrapolatedCar::ReceiveState(BitStream& stream, uint8_t flags, float now) {
    CarStateWorld& world = World();
    if (!world.SimulationRunning()) return;
    const float t = stream.ReadFloat();
    received_ = 1;
    // Refuse times that cannot be predicted to (damaged ghost, hostile peer);
    // a NaN also fails every comparison below.
    if (!std::isfinite(t) || last_.time >= t) return;
    if (flags & QuantizedCarState::kControls) lastControlsTime_ = t;
    if (kind_ == QuantizedCarState::kOnlineRacer && world.MasterTime() < 1.0f && vehicle_ != 0 &&
        world.Exists(vehicle_)) {
        // Reads the position from a copy of the stream, so the real one still stands at the start
        // of the record for Read below.
        BitStream ahead = stream;
        const Vector3 p = QuantizedCarState::ReadPosition(ahead, flags);
        if (Vector3Distance(p, world.Position(vehicle_)) > 0.5f) {
            received_ = 0;
            return;
        }
    }
    if (current_->blendProgress > 0.0f) {
        // One slot always stays empty, because equal indices mean an empty ring.
        const int n = (writeIndex_ + 1) % kRingSize;
        if (n == readIndex_) return; // ring full: the state is dropped
        current_ = &ring_[writeIndex_];
        writeIndex_ = n;
    }
    *current_ = last_;
    if (now - lastControlsTime_ < kStaleTime)
        current_->Extrapolate(t);
    else
        current_->Reset();
    const int counter = current_->Read(stream, t, flags, kind_, timeOffset_);
    echo_ = uint8_t(stream.ReadBits(1));
    if (counter < 0) {
        // A refused record: the slot holds the prediction, which is not news.
        *current_ = last_;
        return;
    }
    if (counter != resetCounter_ || (readIndex_ + 1) % kRingSize == writeIndex_) {
        // Jump to this state rather than easing into it.
        current_->BlendInto(last_, 0.2f);
        resetCounter_ = uint8_t(counter);
    }
    last_ = *current_;
}

void ExtrapolatedCar::Update(ShadowVehicle vehicle, float frameTime, float now) {
    if (vehicle == 0) return;
    vehicle_ = vehicle;
    CarStateWorld& world = World();
    if (kind_ == QuantizedCarState::kOnlineRacer && world.MasterTime() < 1.0f) return;
    if (holdTime_ == 0.0f && world.AtRest(vehicle)) holdTime_ = now + kRestHold;

    QuantizedCarState& s = ring_[readIndex_];
    // While the car is held at rest, the read slot is refilled from the live vehicle. With a hold
    // time of 12.0, a state at 11.8 keeps the hold, while one with a pose at 12.3 ends it and
    // extrapolation resumes.
    if (holdTime_ > 0.0f && ((s.flags & QuantizedCarState::kPose) == 0 || holdTime_ >= s.time) &&
        !world.IsCurrentRaceKind7()) {
        world.Capture(vehicle, s, holdTime_);
    } else {
        s.Extrapolate(now);
        holdTime_ = 0.0f;
    }
    display_ = s;
    // Walks from older to newer. States no later than the hold time are skipped, and a finished
    // blend moves readIndex_ up, which frees the older slots for ReceiveState.
    for (int n = (readIndex_ + 1) % kRingSize; n != writeIndex_; n = (n + 1) % kRingSize) {
        QuantizedCarState& e = ring_[n];
        if (holdTime_ >= e.time) {
            readIndex_ = n;
            continue;
        }
        e.Extrapolate(now);
        if (e.BlendInto(display_, frameTime)) readIndex_ = n;
    }
    const bool drag = world.IsDragRace();
    // The newest slot, shown without blending. Adding kRingSize keeps the index from going
    // negative when writeIndex_ is 0.
    if (drag) display_ = ring_[(writeIndex_ + kRingSize - 1) % kRingSize];
    if (received_) world.ApplyToVehicle(display_, vehicle, kind_);

    if (world.Exists(vehicle)) {
        int mode = world.PhysicsMode(vehicle);
        const bool fresh = now - lastControlsTime_ < kStaleTime;
        // The isfinite test catches a NaN difference, which would fail the first comparison and
        // pass as recent.
        if (std::fabs(now - last_.time) >= kStaleTime || !std::isfinite(now - last_.time)) {
            if (mode != 0) world.SetPhysicsMode(vehicle, 0);
            echo_ = 0;
            drive_ = 0;
        } else if (mode == 1) {
            if (world.PlacementFailed(vehicle) || !fresh) drive_ = 0;
        } else {
            drive_ = 1;
        }
        // Read again because the block above may have set mode 0.
        mode = world.PhysicsMode(vehicle);
        if (drive_) {
            // Leaving mode 0 needs ground under the shown position; leaving another mode needs a
            // placement that has not failed. Fresh controls are required either way.
            const bool ok = mode == 0 ? world.IsOnGround(display_.position) : !world.PlacementFailed(vehicle);
            if (mode != 1 && ok && fresh) {
                world.SetPhysicsMode(vehicle, 1);
                world.ApplyDirect(display_, vehicle);
            }
        } else if (mode == 1) {
            world.SetPhysicsMode(vehicle, 2);
        }
        physicsMode_ = world.PhysicsMode(vehicle);
        if (world.IsActive(vehicle) && received_) {
            if (drag) world.ApplyDirect(display_, vehicle);
            world.ApplyToVehicle(display_, vehicle, kind_);
        }
    }
    // Cleared each full update, so the vehicle is only applied to after another ReceiveState.
    received_ = 0;
}

void ExtrapolatedCar::Reset(ShadowVehicle vehicle) {
    current_ = &ring_[0];
    writeIndex_ = readIndex_ = 0;
    ring_[0].Reset();
    last_.Reset();
    holdTime_ = 0.0f;
    CarStateWorld& world = World();
    if (vehicle != 0 && world.Exists(vehicle) && world.PhysicsMode(vehicle) == 1)
        world.SetPhysicsMode(vehicle, 2);
    drive_ = 0;
    // With no vehicle known, ReceiveState skips its distance check until Update supplies one.
    vehicle_ = 0;
}
