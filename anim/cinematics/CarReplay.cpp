/*
 * Records the pose and controls of each listed car at 30 frames a second and later drives cars
 * through that recording. CarRecorder's task calls Service, which picks a replay step, a recording
 * step or the closing of an open file. Recording appends one record per car to the file or the
 * ring; replay goes through LoadRecording, PrepareCars, LoadFrame and DriveCar until Stop hands
 * the cars back. The two directions share mCars, mStartTime and mDataOffset, and mRestart tells
 * either of them to set itself up afresh. Replay time is the clock minus mBase, so seeking and
 * pausing work by moving mBase.
 */
#include "anim/cinematics/CarReplay.h"

#include "anim/cinematics/INIS.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace NIS {

namespace {

class SimulationClock final : public AnimCarReplay::Clock {
public:
    float Now() override { return Sim::GetTime(); }
    bool SimulationRunning() override { return Sim::GetState() == Sim::STATE_RUNNING; }
    bool CinematicExists() override { return INIS::Get() != nullptr; }
};
SimulationClock gSimulationClock;

// The scene placement and the matrix after it, shared with the camera engine.
Matrix4 gScenePlacement[2] = {Matrix4Identity(), Matrix4Identity()};

// Registers Construct under the hash of the class name, so the entity factory can make the
// recorder from that name alone.
const Sim::EntityFactory::Prototype sRecorderRow(UCrc32(CarRecorder::kClassName), &CarRecorder::Construct);

int FirstPlayerView() {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    return player != nullptr ? player->GetViewIndex() : 0;
}

// Copies bytes rather than casting the pointer, because p need not be aligned for a 32-bit read.
uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// Writes header and frames only on success, so a refused recording leaves the caller's values as
// they were.
bool ReadCarRecordingHeader(const uint8_t* data, size_t size, CarRecordingHeader& header, uint32_t& frames) {
    if (data == nullptr || size < kCarRecordHeaderSize) return false;
    CarRecordingHeader h;
    h.dataOffset = ReadWord(data);
    h.recordSize = ReadWord(data + 4);
    h.carsPerFrame = ReadWord(data + 8);
    std::memcpy(&h.startTime, data + 12, 4);
    // This bound also keeps size - h.dataOffset below from wrapping round.
    if (h.dataOffset < kCarRecordHeaderSize || h.dataOffset > size) return false;
    if (h.recordSize != kCarRecordSize) return false;
    // Zero cars would make the frame division below divide by zero.
    if (h.carsPerFrame == 0 || h.carsPerFrame > kMaxRecordedCars) return false;
    // With 4 cars a frame takes 224 bytes, so 1000 bytes with the data at 16 give 984 / 224 = 4
    // whole frames, and the last 88 bytes are ignored.
    const uint32_t whole =
        static_cast<uint32_t>((size - h.dataOffset) / (size_t(h.carsPerFrame) * kCarRecordSize));
    // Every value that drives a car must be a number within reach of any
    // world: a body put at an infinite or undefined place, or moved at a
    // speed that overflows, would poison the simulation.
    const uint8_t* record = data + h.dataOffset;
    for (size_t r = 0, n = size_t(whole) * h.carsPerFrame; r < n; ++r, record += kCarRecordSize)
        for (size_t at = 0; at < offsetof(CarMotionRecord, frame); at += 4) {
            // The member frame lies at byte 52, so the thirteen floats before it are checked and
            // the integer is left out.
            float v;
            std::memcpy(&v, record + at, 4);
            if (!std::isfinite(v) || std::fabs(v) > kMaxRecordedValue) return false;
        }
    header = h;
    frames = whole;
    return true;
}

AnimCarReplay::AnimCarReplay() : mClock(&gSimulationClock) {}

AnimCarReplay::~AnimCarReplay() {
    CloseFile();
}

// Null brings back the simulation's clock, so mClock is never null. The clock is not owned and
// must outlive its use here.
void AnimCarReplay::SetClock(Clock* clock) {
    mClock = clock != nullptr ? clock : &gSimulationClock;
}

AnimCarReplay& TheCarReplay() {
    static AnimCarReplay replay;
    return replay;
}

void AnimCarReplay::CloseFile() {
    if (mFile != nullptr) std::fclose(mFile);
    mFile = nullptr;
}

void AnimCarReplay::Service(float dt) {
    // Replay comes before recording, so the ring is not written while it is being played.
    if (mPlaying && mMemorySwitch) {
        ReplayStep(dt);
        return;
    }
    if (mRecordingDisabled) return;
    if (mRecordSwitch || mMemorySwitch) {
        // Must be set before RecordStep, which starts a new recording only while this flag is on.
        mRecordStart = true;
        RecordStep(dt);
        return;
    }
    // Both switches are off but a file is still open: the recording has just ended. mRestart makes
    // the next one begin afresh.
    if (mFile != nullptr) {
        EHideLoopingFlasherGeneric::Post(FirstPlayerView(), 2, 1);
        CloseFile();
        mRestart = true;
    }
}

void AnimCarReplay::StartRecording() {
    CloseFile();
    EFlasherGenericDebug::Post(FirstPlayerView(), "Recording...", 0, kRecordingFlasherKey, 2, 2, 0);
    const int count = CarReplayVehiclesService::Get().VehicleCount();
    mCars = static_cast<uint32_t>(std::max(count, 0));
    mStartTime = Now();
    mDataOffset = kCarRecordHeaderSize;
    if (mMemorySwitch) {
        mRingCars = std::min(mCars, kMaxRecordedCars);
        // Holds 225 frames, which is 7.5 seconds; 4 cars need 900 records. Assigning also zeroes
        // whatever an earlier recording left.
        mRing.assign(size_t(kCarRingFrames) * mRingCars, CarMotionRecord{});
        mRingWrite = 0;
    } else {
        // Opening with "wb" empties any earlier recording at this path.
        mFile = std::fopen(mPath.c_str(), "wb");
        if (mFile != nullptr) {
            const CarRecordingHeader h{kCarRecordHeaderSize, kCarRecordSize, mCars, mStartTime};
            if (std::fwrite(&h, sizeof h, 1, mFile) != 1) CloseFile();
        }
    }
    mRecordedFrames = 0;
}

// Takes at most one frame per call and carries the surplus over. With steps of 0.02 s the second
// call reaches 0.04, records, and keeps about 0.0067 for the next.
void AnimCarReplay::RecordStep(float dt) {
    mAccumulator += dt;
    if (mAccumulator <= kCarRecordStep) return;
    mAccumulator -= kCarRecordStep;
    CarReplayVehicles& vehicles = CarReplayVehiclesService::Get();
    if (mRecordStart && (mRestart || (!mMemorySwitch && mFile == nullptr))) StartRecording();
    const int count = vehicles.VehicleCount();
    // Records have no car number and are found by position alone, so the number of cars per frame
    // must stay fixed. A car joining or leaving forces a new recording.
    if (count < 0 || static_cast<uint32_t>(count) != mCars) {
        mRestart = true;
        return;
    }
    // A file that could not be opened records nothing; the next step tries again.
    if (!mMemorySwitch && mFile == nullptr) return;
    if (mMemorySwitch && (mRingCars != mCars || mRing.empty())) {
        mRestart = true;
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Starts zeroed, and is stored even when the car has no body or controls, so that later
        // cars keep their place in the frame.
        CarMotionRecord r{};
        IVehicle* car = vehicles.VehicleAt(i);
        Quaternion q;
        Vector3 p;
        if (car != nullptr && vehicles.ReadBody(car, q, p)) {
            r.orientation[0] = q.x;
            r.orientation[1] = q.y;
            r.orientation[2] = q.z;
            r.orientation[3] = q.w;
            r.position[0] = p.x;
            r.position[1] = p.y;
            r.position[2] = p.z;
        }
        CarControls c;
        if (car != nullptr && vehicles.ReadControls(car, c)) {
            r.steering = c.steering;
            r.gas = c.gas;
            r.brake = c.brake;
            r.handbrake = c.handbrake;
            r.clutch = c.clutch;
            r.nitrous = c.nitrous ? 1.0f : 0.0f;
        }
        if (mMemorySwitch) {
            r.frame = mRecordedFrames;
            mRing[mRingWrite] = r;
            mRingWrite = (mRingWrite + 1) % static_cast<uint32_t>(mRing.size());
        } else if (std::fwrite(&r, sizeof r, 1, mFile) != 1) {
            // A full disk ends this recording; a new one starts at the next step.
            CloseFile();
            mRestart = true;
            return;
        }
    }
    // Whole frames reach the file as they are taken, so a recording cut
    // short still reads back.
    if (mFile != nullptr) std::fflush(mFile);
    // Cleared only after every car of the frame is stored; the early returns above leave or set it
    // so that setup runs again.
    mRestart = false;
    ++mRecordedFrames;
}

void AnimCarReplay::EndRecording() {
    if (!mRecordStart) return;
    if (!mMemorySwitch) CloseFile();
    mRestart = true;
    mRecordStart = false;
}

bool AnimCarReplay::LoadRecording() {
    // The ring while it holds a memory recording, else the file read whole.
    if (mMemorySwitch && mRingCars > 0 && mRecordedFrames > 0 && !mRing.empty()) {
        mFromRing = true;
        mDataOffset = kCarRecordHeaderSize;
        mCars = mRingCars;
        mFrames = std::min(mRecordedFrames, kCarRingFrames);
        return true;
    }
    // The file's bytes stay in mWholeFile until Stop empties it, so repeated calls do not read the
    // disk again.
    mFromRing = false;
    if (mWholeFile.empty()) {
        // Pushes buffered records out first, since the second handle opened below sees only what
        // has reached the file.
        if (mFile != nullptr) std::fflush(mFile);
        std::FILE* f = std::fopen(mPath.c_str(), "rb");
        if (f == nullptr) return false;
        std::vector<uint8_t> bytes;
        uint8_t block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
        mWholeFile.swap(bytes);
    }
    CarRecordingHeader h;
    uint32_t frames = 0;
    if (!ReadCarRecordingHeader(mWholeFile.data(), mWholeFile.size(), h, frames)) {
        // Dropping refused bytes lets the next call read the file again instead of failing on the
        // same copy.
        mWholeFile.clear();
        return false;
    }
    mDataOffset = h.dataOffset;
    mCars = h.carsPerFrame;
    mStartTime = h.startTime;
    mFrames = frames;
    return true;
}

CarMotionRecord AnimCarReplay::RecordAt(uint32_t frame, uint32_t car) const {
    CarMotionRecord r{};
    if (frame >= mFrames || car >= mCars) return r;
    if (mFromRing) {
        // A full ring starts at its oldest frame, the one written next.
        const uint32_t ringFrames = static_cast<uint32_t>(mRing.size() / mRingCars);
        // For 4 cars and 300 recorded frames, mRingWrite is 1200 % 900 = 300, so first is 75:
        // frame 0 of the replay is recorded frame 75, the oldest still held.
        const uint32_t first = mRecordedFrames > ringFrames ? mRingWrite / mRingCars : 0;
        const uint32_t slot = (first + frame) % ringFrames;
        return mRing[size_t(slot) * mRingCars + car];
    }
    // The data offset need not be aligned.
    const size_t at = mDataOffset + (size_t(frame) * mCars + car) * kCarRecordSize;
    std::memcpy(&r, mWholeFile.data() + at, sizeof r);
    return r;
}

float AnimCarReplay::Length() {
    if (mRestart) LoadRecording();
    // 65 frames give 60 / 30 = 2 seconds. The comparison also keeps the unsigned subtraction from
    // wrapping for short recordings.
    return mFrames > 5 ? float(mFrames - 5) / kCarRecordRate : 0.0f;
}

float AnimCarReplay::RecordingLength() const {
    return mFrames > 1 ? float(mFrames - 1) / kCarRecordRate : 0.0f;
}

// Pairs each recorded slot with the vehicle at the same list index and makes substitutes for the
// rest: 5 recorded cars and 3 listed ones leave slots 3 and 4 to substitutes. Cars made here go
// into mSubstitutes, which Stop kills. A slot stays null if its car cannot be made, and ReplayStep
// passes over it.
void AnimCarReplay::PrepareCars() {
    CarReplayVehicles& vehicles = CarReplayVehiclesService::Get();
    const uint32_t defaultKey = Attrib::StringToKey("default");
    for (uint32_t key : vehicles.SceneCarKeys("recorded")) {
        if (key == 0 || key == defaultKey) continue;
        if (IVehicle* made = vehicles.CreateCar(key, kSceneCarDriverClass, kReplayCarFlags))
            mSubstitutes.push_back(made);
    }
    const int count = vehicles.VehicleCount();
    mSlots.assign(mCars, nullptr);
    for (uint32_t i = 0; i < mCars; ++i) {
        IVehicle* car = static_cast<int>(i) < count ? vehicles.VehicleAt(static_cast<int>(i)) : nullptr;
        if (car == nullptr) {
            car = vehicles.CreateCar(Attrib::StringToKey(kSubstituteCar), kSubstituteDriverClass,
                                     kReplayCarFlags);
            if (car != nullptr) mSubstitutes.push_back(car);
        }
        if (car != nullptr) vehicles.PrepareCar(car);
        mSlots[i] = car;
    }
}

// Needs at least one frame. Neighbours are clamped at both ends, so frame 0 is its own predecessor
// and the last frame its own successor. LoadRecording allows at most 12 cars, which is what the
// three arrays hold.
void AnimCarReplay::LoadFrame(uint32_t frame, float time) {
    const uint32_t last = mFrames - 1;
    for (uint32_t c = 0; c < mCars; ++c) {
        mPrevious[c] = RecordAt(frame > 0 ? frame - 1 : 0, c);
        mCurrent[c] = RecordAt(frame, c);
        mNext[c] = RecordAt(std::min(frame + 1, last), c);
    }
    mFrameIndex = static_cast<int32_t>(frame);
    mLoadTime = time;
}

void AnimCarReplay::DriveCar(uint32_t c, float time) {
    IVehicle* car = mSlots[c];
    CarReplayVehicles& vehicles = CarReplayVehiclesService::Get();
    const CarMotionRecord& cur = mCurrent[c];
    const CarMotionRecord& next = mNext[c];
    const CarMotionRecord& prev = mPrevious[c];
    // Blending is measured from the moment the frame was loaded, not from its nominal time, so it
    // starts at 0 on loading. A frame loaded at 1.05 s is half blended about 0.0167 s later.
    const float f = std::clamp((time - mLoadTime) * kCarRecordRate, 0.0f, 1.0f);
    const Vector3 position{cur.position[0] + f * (next.position[0] - cur.position[0]),
                           cur.position[1] + f * (next.position[1] - cur.position[1]),
                           cur.position[2] + f * (next.position[2] - cur.position[2])};
    const Quaternion a{cur.orientation[0], cur.orientation[1], cur.orientation[2], cur.orientation[3]};
    const Quaternion b{next.orientation[0], next.orientation[1], next.orientation[2], next.orientation[3]};
    Quaternion q;
    Vector4Lerp(a, b, f, q);
    // Speed comes from the step that led to this frame: 0.5 units between records gives 15 units a
    // second, and frame 0 gives zero.
    const Vector3 velocity{(cur.position[0] - prev.position[0]) * kCarRecordRate,
                           (cur.position[1] - prev.position[1]) * kCarRecordRate,
                           (cur.position[2] - prev.position[2]) * kCarRecordRate};
    vehicles.DriveBody(car, q, position, velocity, cur.gas <= 0.0001f);
    CarControls controls;
    controls.steering = cur.steering;
    controls.gas = cur.gas;
    controls.brake = cur.brake;
    controls.clutch = cur.clutch;
    controls.handbrake = cur.handbrake;
    controls.nitrous = cur.nitrous != 0.0f;
    vehicles.DriveControls(car, controls);
    vehicles.HoldGearbox(car);
    const int gear = vehicles.GetGear(car);
    // A pressed clutch puts the gearbox in neutral (1). On release only a car still in neutral is
    // moved to first forward gear (2); other gears are left alone.
    if (cur.clutch > 0.0f) {
        if (gear != 1) vehicles.Shift(car, 1);
    } else if (gear == 1) {
        vehicles.Shift(car, 2);
    }
}

void AnimCarReplay::ReplayStep(float dt) {
    if (mRestart || mSlots.empty()) {
        // The zero-frame check matters because mFrames - 1 is used below as an unsigned index.
        if (!LoadRecording() || mFrames == 0) {
            Stop();
            return;
        }
        PrepareCars();
        mFrameIndex = -1;
        mBase = Now();
        mRestart = false;
    }
    // Moving the base by dt cancels an equal advance of the clock, so the replay time holds still.
    if (mPaused || !mClock->SimulationRunning()) mBase += dt;
    const float last = float(mFrames - 1) / kCarRecordRate;
    const float time = std::clamp(Now() - mBase, 0.0f, last);
    // At 1.05 s the product is 31.5, which selects frame 31. The minimum guards against rounding
    // past the last frame.
    const uint32_t k = std::min(static_cast<uint32_t>(std::floor(time * kCarRecordRate)), mFrames - 1);
    if (static_cast<int32_t>(k) != mFrameIndex) LoadFrame(k, time);
    for (uint32_t c = 0; c < mCars && c < mSlots.size(); ++c)
        if (mSlots[c] != nullptr) DriveCar(c, time);
    if (k == mFrames - 1 || !mClock->CinematicExists()) {
        Stop();
        mRecordStart = true;
        // A full step is already banked, so the next recording step with a positive dt takes a
        // frame at once.
        mAccumulator = kCarRecordStep;
        mFrameIndex = -1;
        mBase = Now();
    }
}

void AnimCarReplay::Stop() {
    if (!mPlaying) return;
    CloseFile();
    if (!mMemorySwitch) mRestart = true;
    mPlaying = false;
    CarReplayVehicles& vehicles = CarReplayVehiclesService::Get();
    // Cars are released before substitutes are killed, because a substitute can also sit in mSlots
    // and must not be released after its death.
    for (IVehicle* car : mSlots)
        if (car != nullptr) vehicles.ReleaseCar(car);
    // Empty slots make the next ReplayStep load and prepare again, even in memory mode where
    // mRestart is left unchanged.
    mSlots.clear();
    for (IVehicle* car : mSubstitutes)
        vehicles.KillCar(car);
    mSubstitutes.clear();
    // Swapping frees the memory, which clear would keep, and makes the next load read the file
    // anew.
    std::vector<uint8_t>().swap(mWholeFile);
}

// ---- the scene face

uint32_t AnimCarReplay::GetKey() const {
    return StringHash(kRecordedSceneName);
}

void AnimCarReplay::Finish() {
    SetTime(Length() + 1.0f / kCarRecordRate);
    Pause();
}

bool AnimCarReplay::Skip() {
    Finish();
    return true;
}

float AnimCarReplay::GetCurrentTime() const {
    const float index = mFrameIndex > 0 ? float(mFrameIndex) : 0.0f;
    return mClock->Now() - mBase + index / kCarRecordRate;
}

// With the clock at 50, seeking to 2 sets the base to 48. ReplayStep clamps times outside the
// recording, and resets the base when it loads one, so a seek made before that is lost.
void AnimCarReplay::SetTime(float t) {
    mBase = Now() - t;
}

const Matrix4& AnimCarReplay::GetRootRotation() const {
    return gScenePlacement[0];
}

// Gives the fourth row of the second matrix in place; the cast relies on bVector3 starting with
// the same consecutive floats.
const bVector3& AnimCarReplay::GetRootTranslation() const {
    return *reinterpret_cast<const bVector3*>(&gScenePlacement[1].m[3][0]);
}

// ---- the entity

CarRecorder::CarRecorder() : Sim::Entity(0) {
    mTask = AddTask(kTaskList, 1.0f);
}

CarRecorder::~CarRecorder() {
    // Ends the task with the entity, so that OnTask is not called on a destroyed recorder.
    RemoveTask(mTask);
}

Sim::IEntity* CarRecorder::Construct(Sim::Param) {
    return new CarRecorder();
}

void CarRecorder::OnTask(Sim::HSIMTASK task, float dt) {
    if (task == mTask) TheCarReplay().Service(dt);
}

} // namespace NIS
