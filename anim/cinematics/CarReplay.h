#pragma once
// A development facility that records the motion and controls of every car
// at 30 frames a second, into the file "CarAnimRec.raw" or into a ring in
// memory, and plays a recording back by driving the same cars (or substitute
// cars) through their rigid bodies, controls and gearboxes. The entity
// "CarRecorder" gives it a simulation step; the one AnimCarReplay object does
// the work and is also the camera engine's scene "Recorded0001". Both
// switches are development settings, off unless a developer sets them.
//
// The vehicle side (the vehicle list, bodies, controls, gearboxes, making and
// killing cars) is reached through CarReplayVehicles, installed by the
// program; until then there are no vehicles to record or drive.
#include "camera/ICEManagers.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Service.h"
#include "core/Vector.h"
#include "game/sim/Activity.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class IVehicle;

namespace NIS {

constexpr const char* kCarRecordingFile = "CarAnimRec.raw";
constexpr const char* kRecordedSceneName = "Recorded0001";
constexpr uint32_t kCarRecordHeaderSize = 16;
constexpr uint32_t kCarRecordSize = 56;
constexpr uint32_t kMaxRecordedCars = 12;
constexpr uint32_t kCarRingFrames = 225;
constexpr float kCarRecordStep = 0.0333333f;
constexpr float kCarRecordRate = 30.0f;
constexpr float kMaxRecordedValue = 1.0e7f; // no stored value lies further from 0
constexpr uint32_t kRecordingFlasherKey = 0xA6797F23u;
constexpr const char* kSubstituteCar = "350z_track";
constexpr int kSubstituteDriverClass = 1;
constexpr int kSceneCarDriverClass = 5;
constexpr uint32_t kReplayCarFlags = 0x42;

// One car of one frame, little-endian as stored.
struct CarMotionRecord {
    float orientation[4]; // quaternion x, y, z, w
    float position[3];
    float steering;
    float gas;
    float brake;
    float handbrake;
    float clutch;
    float nitrous;  // 0 or 1
    uint32_t frame; // memory recordings only; 0 in the file
};
static_assert(sizeof(CarMotionRecord) == kCarRecordSize);

struct CarRecordingHeader {
    uint32_t dataOffset;
    uint32_t recordSize;
    uint32_t carsPerFrame;
    float startTime; // simulation seconds when recording began
};
static_assert(sizeof(CarRecordingHeader) == kCarRecordHeaderSize);

// Checks a whole recording and gives its header and whole-frame count (a
// trailing partial frame is not counted). Refused: shorter than the header,
// a data offset below 16 or past the end, a record size other than 56, no
// cars or more than 12, or a value of a whole frame that is not a finite
// number of at most 1e7.
bool ReadCarRecordingHeader(const uint8_t* data, size_t size, CarRecordingHeader& header, uint32_t& frames);

// A car's driver controls as recorded.
struct CarControls {
    float steering = 0.0f;
    float gas = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float clutch = 0.0f;
    bool nitrous = false;
};

// What the recorder asks of the vehicle side.
class CarReplayVehicles {
public:
    virtual ~CarReplayVehicles() = default;
    // The global vehicle list, in its order.
    virtual int VehicleCount() = 0;
    virtual IVehicle* VehicleAt(int index) = 0;
    // The car's rigid body; false without one.
    virtual bool ReadBody(IVehicle* car, Quaternion& orientation, Vector3& position) = 0;
    // The car's controls; false without them.
    virtual bool ReadControls(IVehicle* car, CarControls& out) = 0;
    // A new vehicle of a "pvehicle" collection; null when it cannot be made.
    virtual IVehicle* CreateCar(uint32_t collectionKey, int driverClass, uint32_t flags) = 0;
    virtual void KillCar(IVehicle* car) = 0;
    // The car keys of the cinematic collection of that name's car list.
    virtual std::vector<uint32_t> SceneCarKeys(const char* sceneName) = 0;
    // Speed 0, no linear or angular velocity, controls reset.
    virtual void PrepareCar(IVehicle* car) = 0;
    // The rigid body's orientation, position and linear velocity; the
    // angular velocity is zeroed when asked.
    virtual void DriveBody(IVehicle* car, const Quaternion& orientation, const Vector3& position,
                           const Vector3& linearVelocity, bool stopTurning) = 0;
    // Steering, gas, brake, clutch and handbrake; nitrous only when on.
    virtual void DriveControls(IVehicle* car, const CarControls& controls) = 0;
    // The gearbox is kept from shifting by itself; its gear (0 reverse,
    // 1 neutral, 2 and up forward, -1 without a gearbox) and a shift.
    virtual void HoldGearbox(IVehicle* car) = 0;
    virtual int GetGear(IVehicle* car) = 0;
    virtual void Shift(IVehicle* car, int gear) = 0;
    // The car leaves replay control (its attachments let it go).
    virtual void ReleaseCar(IVehicle* car) = 0;
};
// No vehicles: nothing is recorded, nothing can be made or driven.
class NullCarReplayVehicles final : public CarReplayVehicles {
public:
    int VehicleCount() override { return 0; }
    IVehicle* VehicleAt(int) override { return nullptr; }
    bool ReadBody(IVehicle*, Quaternion&, Vector3&) override { return false; }
    bool ReadControls(IVehicle*, CarControls&) override { return false; }
    IVehicle* CreateCar(uint32_t, int, uint32_t) override { return nullptr; }
    void KillCar(IVehicle*) override {}
    std::vector<uint32_t> SceneCarKeys(const char*) override { return {}; }
    void PrepareCar(IVehicle*) override {}
    void DriveBody(IVehicle*, const Quaternion&, const Vector3&, const Vector3&, bool) override {}
    void DriveControls(IVehicle*, const CarControls&) override {}
    void HoldGearbox(IVehicle*) override {}
    int GetGear(IVehicle*) override { return -1; }
    void Shift(IVehicle*, int) override {}
    void ReleaseCar(IVehicle*) override {}
};
using CarReplayVehiclesService = Service<CarReplayVehicles, NullCarReplayVehicles>;

// The recorder and its replay. One exists for the process (TheCarReplay);
// tests make their own.
class AnimCarReplay final : public ICE::ICEScene {
public:
    AnimCarReplay();
    ~AnimCarReplay() override;
    AnimCarReplay(const AnimCarReplay&) = delete;
    AnimCarReplay& operator=(const AnimCarReplay&) = delete;

    // The development switches, both off by default.
    void SetRecordSwitch(bool on) { mRecordSwitch = on; }
    void SetMemorySwitch(bool on) { mMemorySwitch = on; }
    bool RecordSwitch() const { return mRecordSwitch; }
    bool MemorySwitch() const { return mMemorySwitch; }
    // Recording disabled leaves both switches without effect on recording.
    void SetRecordingDisabled(bool disabled) { mRecordingDisabled = disabled; }
    // Where the file recording goes and where the replay reads it.
    void SetFilePath(std::string path) { mPath = std::move(path); }

    // One simulation step: a replay step while playing with the memory
    // switch on, otherwise a recording step while a switch is on, or the end
    // of recording with both off.
    void Service(float dt);
    void Stop();
    void EndRecording();
    void MarkPlaying() { mPlaying = true; }
    bool IsPlaying() const { return mPlaying; }

    // (frames - 5) / 30 s (never below 0); the header is read again first
    // when a restart is due.
    float Length();
    // (frames - 1) / 30 s of the recording as last read.
    float RecordingLength() const;
    uint32_t FrameCount() const { return mFrames; }
    uint32_t CarsPerFrame() const { return mCars; }
    uint32_t RecordedFrames() const { return mRecordedFrames; }
    int SubstituteCount() const { return static_cast<int>(mSubstitutes.size()); }
    bool IsRecordingToFile() const { return mFile != nullptr; }

    // The scene face.
    void Finish();
    float GetCurrentTime() const override;
    void SetTime(float t);
    void Pause() { mPaused = true; }
    void Resume() { mPaused = false; }
    bool IsRunning() const { return mPlaying; }
    bool IsPaused() const { return mPaused; }
    uint32_t GetKey() const override;
    int32_t GetArgument() const override { return 0; }
    bool Skip() override;
    bool MayPlay() const override { return false; }
    void Seek(float seconds) override { SetTime(seconds); }
    const Matrix4& GetRootRotation() const override;
    const bVector3& GetRootTranslation() const override;

    // The simulation's clock and state as the replay reads them (the
    // simulation's own by default; tests set their own).
    class Clock {
    public:
        virtual ~Clock() = default;
        virtual float Now() = 0;
        virtual bool SimulationRunning() = 0;
        virtual bool CinematicExists() = 0;
    };
    void SetClock(Clock* clock);

private:
    void RecordStep(float dt);
    void ReplayStep(float dt);
    void StartRecording();
    void CloseFile();
    bool LoadRecording();
    CarMotionRecord RecordAt(uint32_t frame, uint32_t car) const;
    void LoadFrame(uint32_t frame, float time);
    void DriveCar(uint32_t car, float time);
    void PrepareCars();
    float Now() { return mClock->Now(); }

    bool mRecordSwitch = false;
    bool mMemorySwitch = false;
    bool mRecordingDisabled = false;
    bool mPlaying = false;
    bool mRestart = true;
    bool mRecordStart = false;
    bool mPaused = false;
    float mAccumulator = 0.0f;
    float mBase = 0.0f;
    std::string mPath = kCarRecordingFile;
    std::FILE* mFile = nullptr;
    std::vector<uint8_t> mWholeFile; // the file recording, read whole for replay
    bool mFromRing = false;
    uint32_t mDataOffset = 0;
    uint32_t mCars = 0;
    uint32_t mFrames = 0;
    float mStartTime = 0.0f;
    int32_t mFrameIndex = -1; // the loaded frame, -1 none
    float mLoadTime = 0.0f;
    std::vector<IVehicle*> mSlots; // the car each recorded slot drives
    std::vector<IVehicle*> mSubstitutes;
    // Current, previous and next record of each car.
    CarMotionRecord mCurrent[kMaxRecordedCars]{};
    CarMotionRecord mPrevious[kMaxRecordedCars]{};
    CarMotionRecord mNext[kMaxRecordedCars]{};
    std::vector<CarMotionRecord> mRing;
    uint32_t mRingWrite = 0;
    uint32_t mRingCars = 0;
    uint32_t mRecordedFrames = 0;
    Clock* mClock;
};

AnimCarReplay& TheCarReplay();

// The entity that gives the process's replay its simulation step at task
// list 11.
class CarRecorder final : public Sim::Entity {
public:
    static constexpr const char* kClassName = "CarRecorder";
    static constexpr unsigned kTaskList = 11;
    CarRecorder();
    ~CarRecorder() override;
    static Sim::IEntity* Construct(Sim::Param param);
    void OnTask(Sim::HSIMTASK task, float dt) override;

private:
    Sim::HSIMTASK mTask;
};

} // namespace NIS
