#pragma once
// The input side of the human driver: it owns the player's action queue and
// drains it once per simulation step into the car's control record, shaping
// the input on the way (dead zones, the handbrake's hold on the brake,
// automatic reverse, gear shifts, the drag start's first gear), and answers
// the player's option queries from the player's settings. It also applies
// the vehicle's lock mask to the controls and puts the car back on the road.
// The human driver behaviour owns one and gives it its control record and
// the vehicle's interfaces.
#include "core/Vector.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
class AIInput;
class ActionQueue;
class IChassis;
class IInput;
class IPlayer;
class IRigidBody;
class ISimable;
class ITiptronic;
class ITransmission;
class IVehicle;
struct PlayerSettings;

// Pedal input below this counts as 0 and above 1 minus it as 1.
inline float gHumanPedalDeadZone = 0.05f;
// End of the drag start's window (race time, s) for the automatic first gear.
inline float gHumanDragStartWindowEnd = 3.5f;

class AIVehicleHumanInput {
public:
    // What the input works on: the control record and the vehicle with its
    // simable, gearbox (and its tiptronic side) and chassis. Only the
    // control record is required.
    struct Links {
        AIInput* input = nullptr;
        IVehicle* vehicle = nullptr;
        ISimable* simable = nullptr;
        ITransmission* gearbox = nullptr;
        ITiptronic* tiptronic = nullptr;
        IChassis* chassis = nullptr;
    };

    // Lock-mask bits of the vehicle.
    enum : uint8_t {
        kLockFullBrake = 0x01,
        kLockStopBody = 0x02,
        kLockHalfBrake = 0x04,
        kLockFullBrake2 = 0x10,
    };

    AIVehicleHumanInput();
    ~AIVehicleHumanInput();
    AIVehicleHumanInput(const AIVehicleHumanInput&) = delete;
    AIVehicleHumanInput& operator=(const AIVehicleHumanInput&) = delete;

    void SetLinks(const Links& links) { mLinks = links; }
    const Links& GetLinks() const { return mLinks; }
    ActionQueue& GetQueue() { return *mQueue; }

    // Drains the queue into the control record (once per simulation step).
    void FetchInput();
    // Zeroes the control record and the held inputs, and flushes the queue.
    void ClearInput();
    void SetInputDisabled(bool disabled);
    bool IsInputDisabled() const { return mInputDisabled != 0; }

    // Who drives: the computer while set.
    bool IsAIControlled() const { return mAIControl != 0; }
    void SetAIControlFlag(bool on) { mAIControl = on ? 1 : 0; }
    bool IsWrongWay() const { return mWrongWay != 0; }
    void SetWrongWay(bool on) { mWrongWay = on ? 1 : 0; }

    // Gear shifts (gears: 0 reverse, 1 neutral, 2 first ...); whether the
    // gearbox took the request.
    bool ShiftToGear(int gear);
    bool ShiftBy(int delta);
    // Automatic reverse: reverse engages after braking to rest, releasing
    // the brake and pressing it again; the pedals then swap.
    void AutoReverse(float gas, float brake);
    // The drag start: first gear in the start window of the race timer
    // (null without a race record), once per race.
    void AutoFirstGear(float dt, const float* raceTimer);
    // Counts the seconds before the first throttle or brake input.
    void AccumulateIdleTime(float dt);
    // A new race state: the first-input facts start again.
    void RestartFirstInput();
    // Applies the vehicle's lock mask to the controls (the driver's step).
    void ApplyLockMask();
    // In an online game a flipped car is put back on the road.
    void ResetIfFlippedOnline();
    // Puts the car back on the road through the vehicle's reset behaviour
    // and the cameras back to driving; nothing without one.
    void ResetCar();

    // The player's option queries; `storedAutomatic` is what the computer
    // driver keeps, answered while it drives.
    bool AnswerAutomaticTransmission(bool storedAutomatic) const;
    bool AnswerUsesClutch() const;
    int AnswerTractionControl() const;
    int AnswerStabilityControl() const;
    int AnswerAntiLockBrakes() const;
    int AnswerInputProfile() const;

    // Camera inputs.
    bool IsLookingBack() const { return mLookBack > 0.0f; }
    bool IsPullingBack() const { return mPullBack > 0.0f; }
    float GetCameraRotation() const { return mCameraRotation; }
    bool HasCameraInput() const { return mCameraExtra != 0.0f; }

    // The held inputs and facts, for the behaviour and tests.
    float GetGasInput() const { return mGas; }
    float GetBrakeInput() const { return mBrake; }
    float GetClutchInput() const { return mClutch; }
    float GetOversteerAmount() const { return mOversteerAmount; }
    float GetIdleTime() const { return mIdleTime; }
    bool IsFirstInputSeen() const { return mFirstInputSeen != 0; }
    bool IsSlowStarter() const { return mSlowStart != 0; }
    bool IsAutoFirstGearDone() const { return mAutoFirstGearDone != 0; }
    float GetLastStep() const { return mLastStep; }
    void SetLastStep(float dt) { mLastStep = dt; }
    float GetAssistHold() const { return mAssistHold; }
    float GetDragLaneRef() const { return mDragLaneRef; }

    // The driving assists: the steering assist toward the planned path
    // (aid 7), the brake hold at rest and the brake assist (aid 8), and the
    // speed challenge's lane keeper.
    float SteeringAssist(float steer);
    // The steering assist's kinds, the chassis's handling setting: 2 leaves
    // the steering to the player, 3 keeps a drag racer in its lane; any other
    // takes the general assist toward the path.
    static constexpr int kAssistKindNone = 2;
    static constexpr int kAssistKindLane = 3;
    float DragLaneKeeper(float steer);
    void HoldAndBrakeAssist(float gas, float brake, float clutch);
    float SpeedLaneKeeper(float steer);
    // The stability and speed assist the human chassis calls every step
    // with its attributes, whether it counter-steers, the speed of the
    // previous step and the step length.
    void ChassisStep(const Attrib::Instance& chassisAttributes, bool spinFlag, float previousSpeed, float dt);
    // The chassis's coasting deceleration per 20-mph band.
    static constexpr uint32_t kCoastingTableKey = 0xF62CFE82u;
    // In turns: the heading from the car to the path node 5 ahead, and the
    // car's heading across that node's lateral direction; 0 without nodes.
    float HeadingToPath() const;
    float TrailSideHeading() const;

private:
    IPlayer* GetPlayer() const;
    float GetSpeed() const;
    uint8_t GetLockMask() const;
    bool IsForceStopped() const;
    bool IsSlotCar() const;
    void FirstInputCheck(float value);
    static void DampSpin(IRigidBody& body, bool spinFlag, float drift);
    // Acts on one queued action; `shift` and `nitrous` collect the step's
    // requests.
    void Act(int32_t id, float value, bool canAct, bool resetAllowed, IPlayer& player, int& shift,
             bool& nitrous);

    Links mLinks;
    uint8_t mAIControl = 0;
    uint8_t mWrongWay = 0;
    ActionQueue* mQueue = nullptr;
    float mSteerRight = 0.0f;
    float mSteerLeft = 0.0f;
    float mOversteerAmount = 0.0f;
    uint8_t mOversteerButton = 0;
    float mOversteerRight = 0.0f;
    float mOversteerLeft = 0.0f;
    float mGas = 0.0f;
    float mBrake = 0.0f;
    float mClutch = 0.0f;
    float mClutchKick = 0.0f;
    float mLookBack = 0.0f;
    float mPullBack = 0.0f;
    float mCameraRotation = 0.0f;
    float mCameraExtra = 0.0f;
    float mLastStep = 0.0f;
    float mIdleTime = 0.0f;
    uint8_t mFirstInputSeen = 0;
    uint8_t mSlowStart = 0;
    uint8_t mInputDisabled = 0;
    uint8_t mReverseLatch = 0;
    uint8_t mStopSeen = 0;
    uint8_t mBrakeReleased = 0;
    uint8_t mForwardArmed = 1;
    float mAssistHold = 0.0f;
    float mDragLaneRef = 0.0f;
    uint8_t mAutoFirstGearDone = 0;
    float mAutoFirstGearTime = 0.0f;
};
