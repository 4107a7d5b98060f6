/*
 * Turns a local player's queued actions into the car's controls and adds driving assists on top.
 * FetchInput drains the queue through Act, which keeps pedal, steering and camera values between
 * steps, and then derives gas, brake, gear and steering from them through the shift, auto-reverse
 * and assist methods. ApplyLockMask and ResetIfFlippedOnline act after the controller in the
 * simulation task, while ChassisStep works on the body itself and reads the gas that FetchInput
 * left. The Answer methods report the player's options. The links must be set first: the input
 * link is used unchecked, the others may be null.
 */
#include "ai/AIVehicleHumanInput.h"

#include "attrib/Instance.h"

#include "ai/AIInput.h"
#include "ai/AIServices.h"
#include "ai/AIVehicleHumanServices.h"
#include "ai/IResetable.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/WRoadNav.h"
#include "core/FastMem.h"
#include "core/Math.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "input/ActionQueue.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cmath>
#include <new>

namespace {

constexpr float kOversteerSpeedNormaliser = 100.0f; // m/s
constexpr float kFirstInputThreshold = 0.01f;
constexpr float kSlowStartLimit = 10.0f; // s
constexpr float kGearActionThreshold = 1e-6f;
constexpr float kNitrousThreshold = 0.1f;
constexpr float kResetSpeedLimit = 1.0f;       // m/s
constexpr float kDragStartWindowBegin = 3.0f;  // s of race time
constexpr float kManualShiftLockout = 0.5f;    // s after the drag start's shift
constexpr float kAutoReverseRest = 0.5f;       // m/s
constexpr float kAutoReverseCoast = 0.8f;      // m/s
constexpr float kAutoReverseBackLimit = -5.0f; // m/s
// The port that hears a human driver's upshifts.
constexpr uint32_t kShiftPort = 0x4B505784u;
constexpr int kGearReverse = 0;
constexpr int kGearNeutral = 1;
constexpr int kGearFirst = 2;

// The queue's label for the player's driving configuration.
constexpr const char* kQueueName = "InputPlayer";

// Snaps both ends of a pedal and leaves the middle unscaled. With a zone of 0.1, 0.05 becomes 0,
// 0.95 becomes 1 and 0.5 stays 0.5. Applying it twice changes nothing more, which matters because
// FetchInput stores the result back into the same members.
float ApplyDeadZone(float value) {
    if (value > 1.0f - gHumanPedalDeadZone) return 1.0f;
    if (value < gHumanPedalDeadZone) return 0.0f;
    return value;
}

HSIMABLE HandleOf(const ISimable* simable) {
    return simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

} // namespace

AIVehicleHumanInput::AIVehicleHumanInput() {
    // The queue is built in place in a FastMem block, so this object owns it by hand: the
    // destructor must run the queue's destructor before it gives back the block, with the same
    // size and label.
    void* block = FastMemAlloc(sizeof(ActionQueue), "ActionQueue");
    mQueue = new (block) ActionQueue(true);
}

AIVehicleHumanInput::~AIVehicleHumanInput() {
    mQueue->~ActionQueue();
    FastMemFree(mQueue, sizeof(ActionQueue), "ActionQueue");
}

IPlayer* AIVehicleHumanInput::GetPlayer() const {
    return mLinks.simable != nullptr ? mLinks.simable->GetPlayer() : nullptr;
}

float AIVehicleHumanInput::GetSpeed() const {
    return mLinks.vehicle != nullptr ? mLinks.vehicle->GetSpeed() : 0.0f;
}

uint8_t AIVehicleHumanInput::GetLockMask() const {
    return mLinks.vehicle != nullptr ? mLinks.vehicle->GetLockMask() : 0;
}

bool AIVehicleHumanInput::IsForceStopped() const {
    return mLinks.vehicle != nullptr && mLinks.vehicle->IsForceStopped();
}

bool AIVehicleHumanInput::IsSlotCar() const {
    return mLinks.chassis != nullptr && mLinks.chassis->IsSlotCar();
}

void AIVehicleHumanInput::ClearInput() {
    // The call names AIInput's own version because AIVehicleHuman overrides ClearInput with a call
    // back to this method; a plain virtual call would recurse without end.
    mLinks.input->AIInput::ClearInput();
    mSteerLeft = mSteerRight = 0.0f;
    mOversteerAmount = 0.0f;
    mOversteerButton = 0;
    mOversteerLeft = mOversteerRight = 0.0f;
    mGas = mBrake = 0.0f;
    mClutch = mClutchKick = 0.0f;
    mLookBack = mPullBack = mCameraRotation = 0.0f;
    // Actions still waiting would otherwise put old pedal and steering values back at the next
    // fetch. The auto-reverse latches and the first-input state are not part of the clearing.
    mQueue->Flush();
}

void AIVehicleHumanInput::SetInputDisabled(bool disabled) {
    if (disabled == (mInputDisabled != 0)) return;
    mInputDisabled = disabled ? 1 : 0;
    mQueue->SetEnabled(!disabled);
}

// Decides the slow start once, at the first gas or brake value above 0.01. AccumulateIdleTime
// stops counting from then on, so mIdleTime keeps the wait: 12 s makes a slow start, exactly 10 s
// does not. Later inputs change nothing until RestartFirstInput.
void AIVehicleHumanInput::FirstInputCheck(float value) {
    if (mFirstInputSeen == 0 && value > kFirstInputThreshold) {
        mFirstInputSeen = 1;
        mSlowStart = mIdleTime > kSlowStartLimit ? 1 : 0;
    }
}

void AIVehicleHumanInput::AccumulateIdleTime(float dt) {
    if (mFirstInputSeen == 0) mIdleTime += dt;
}

void AIVehicleHumanInput::RestartFirstInput() {
    mFirstInputSeen = 0;
    mSlowStart = 0;
    mIdleTime = 0.0f;
}

void AIVehicleHumanInput::FetchInput() {
    AIInput& input = *mLinks.input;
    // A disabled input throws the waiting actions away and leaves the controls as they are, while
    // the cinematic and lock cases below also clear them.
    if (mInputDisabled != 0) {
        mQueue->Flush();
        return;
    }
    if (HumanDriverCinematicsService::Get().TakesPlayerCar()) {
        ClearInput();
        return;
    }
    if (GetLockMask() != 0) {
        ClearInput();
        input.SetBrake(1.0f);
        return;
    }

    IPlayer* player = GetPlayer();
    PlayerSettings* settings = player != nullptr ? player->GetSettings() : nullptr;
    if (settings == nullptr) {
        mQueue->SetDevice(-1);
        mQueue->SetConfig(0, kQueueName);
        return;
    }
    HumanDriverData& data = HumanDriverDataService::Get();
    mQueue->SetDevice(player->GetControllerPort());
    mQueue->SetConfig(data.GetControlConfigKey(*settings, 1, data.UsesDefaultControls(*player)), kQueueName);
    mQueue->SetEnabled(Sim::IsInputEnabled());

    // While the computer drives, actions are still drained and stored so that stale ones do not
    // pile up, but the method stops after the loop, before the pedals and steering are written.
    const bool canAct = !IsAIControlled();
    const bool resetAllowed = !HumanDriverCamerasService::Get().IsResetBlocked();
    int shift = 0;
    bool nitrous = false;
    const float speedFraction = std::fmin(std::fabs(GetSpeed()) / kOversteerSpeedNormaliser, 1.0f);

    while (!mQueue->IsEmpty()) {
        const QueuedAction* action = mQueue->GetAction();
        const int32_t id = action != nullptr ? action->id : 0;
        // A value that is not a number, or infinite, counts as no input.
        const float value = action != nullptr && std::isfinite(action->value) ? action->value : 0.0f;
        Act(id, value, canAct, resetAllowed, *player, shift, nitrous);
        mQueue->PopAction();
    }

    // The button's oversteer grows with speed from 0.5 at rest to 1 at 100 m/s: at 50 m/s the
    // fraction is 0.5 and the amount 0.5 + 0.5 * 0.5 = 0.75.
    mOversteerAmount = mOversteerButton != 0 ? speedFraction + (1.0f - speedFraction) * 0.5f : 0.0f;
    if (!canAct) return; // the computer's controls stay

    // The event marks only the change from off to on, so the old state has to be read before
    // SetNitrous replaces it.
    if (!input.IsNitrousOn() && nitrous) EPlayerTriggeredNOS::Post(HandleOf(mLinks.simable));
    input.SetNitrous(nitrous);

    // The button has no side of its own and takes that of the steering; with the wheel centred it
    // counts as left. The separate left and right oversteer actions are added on top.
    const float oversteerSign = mSteerRight - mSteerLeft > 0.0f ? mOversteerAmount : -mOversteerAmount;
    input.SetOversteer(oversteerSign + mOversteerRight - mOversteerLeft);

    mGas = ApplyDeadZone(mGas);
    mBrake = ApplyDeadZone(mBrake);
    // A held handbrake releases the foot brake.
    input.SetGas(mGas);
    input.SetBrake(input.GetHandbrake() != 0.0f ? 0.0f : mBrake);

    // The order counts. The player's shift goes first so that AutoReverse judges the resulting
    // gear, and AutoReverse swaps the pedals before HoldAndBrakeAssist runs, because it would
    // otherwise overwrite the assist's brake.
    ShiftBy(shift);
    if (input.IsAutomaticTransmission()) AutoReverse(mGas, mBrake);

    float steer = mSteerRight - mSteerLeft;
    if (mLinks.vehicle != nullptr && mLinks.vehicle->GetAid(7) != 0 && !IsWrongWay())
        steer = SteeringAssist(steer);
    HoldAndBrakeAssist(mGas, mBrake, mClutch);
    if (mLinks.vehicle != nullptr && mLinks.vehicle->GetRaceMode() == IVehicle::RACE_MODE_SPEED)
        steer = SpeedLaneKeeper(steer);
    // Last of the steering steps, so that no assist can turn a slot car. The steering is written
    // only after SteeringAssist, which reads the previous step's value from the input.
    if (IsSlotCar()) steer = 0.0f;
    input.SetSteering(steer);
}

// Stores what lasts and hands back what is done once per fetch. Steering, pedal and camera values
// stay in members until a later action or a clear replaces them, so a held control needs no
// repeat; shift and nitrous go out by reference and are applied after the loop, so two upshifts in
// one fetch move one gear.
void AIVehicleHumanInput::Act(int32_t id, float value, bool canAct, bool resetAllowed, IPlayer& player,
                              int& shift, bool& nitrous) {
    AIInput& input = *mLinks.input;
    switch (id) {
    case GAMEACTION_STEERLEFT:
        mSteerLeft = value;
        break;
    case GAMEACTION_STEERRIGHT:
        mSteerRight = value;
        break;
    case GAMEACTION_OVERSTEER:
        mOversteerButton = value > 0.0f ? 1 : 0;
        break;
    case GAMEACTION_OVERSTEERLEFT:
        mOversteerLeft = value;
        break;
    case GAMEACTION_OVERSTEERRIGHT:
        mOversteerRight = value;
        break;
    case GAMEACTION_TURNLEFT:
    case GAMEACTION_TURNRIGHT:
        if (mLinks.chassis != nullptr) mLinks.chassis->RequestTurn(id == GAMEACTION_TURNLEFT);
        break;
    case GAMEACTION_GAS:
    case GAMEACTION_GAS_SLOTCAR:
        if (IsSlotCar() == (id == GAMEACTION_GAS_SLOTCAR)) {
            mGas = value;
            FirstInputCheck(value);
        }
        break;
    case GAMEACTION_BRAKE:
        mBrake = value;
        FirstInputCheck(value);
        break;
    case GAMEACTION_HANDBRAKE:
        if (canAct) input.SetHandbrake(value > 0.0f ? value : 0.0f);
        break;
    case GAMEACTION_GAMEBREAKER:
        if (canAct && resetAllowed) {
            int32_t allowed = 0;
            if (AI::DataAccessService::Get().GetInt(HumanDriverData::kItemGameBreaker,
                                                    player.GetSettingsIndex(), allowed) &&
                allowed != 0)
                player.TriggerGameBreaker();
        }
        break;
    case GAMEACTION_SHIFTUP:
        shift = 1;
        break;
    case GAMEACTION_SHIFTDOWN:
        shift = -1;
        break;
    case GAMEACTION_SHIFTFIRST:
    case GAMEACTION_SHIFTSECOND:
    case GAMEACTION_SHIFTTHIRD:
    case GAMEACTION_SHIFTFOURTH:
    case GAMEACTION_SHIFTFIFTH:
    case GAMEACTION_SHIFTSIXTH:
        // Relies on the six gear actions having consecutive ids: SHIFTFOURTH is three past
        // SHIFTFIRST and gives 2 + 3 = 5. The threshold ignores the release of the button, and
        // these direct shifts go past ShiftBy's refusals.
        if (value > kGearActionThreshold) ShiftToGear(kGearFirst + (id - GAMEACTION_SHIFTFIRST));
        break;
    case GAMEACTION_SHIFTNEUTRAL:
        if (value > kGearActionThreshold) ShiftToGear(kGearNeutral);
        break;
    case GAMEACTION_SHIFTREVERSE:
        if (value > kGearActionThreshold) ShiftToGear(kGearReverse);
        break;
    case GAMEACTION_NOS: {
        int32_t fitted = 0;
        if (AI::DataAccessService::Get().GetInt(HumanDriverData::kItemNitrousFitted,
                                                player.GetSettingsIndex(), fitted) &&
            fitted != 0)
            nitrous = value > kNitrousThreshold;
        break;
    }
    case GAMEACTION_RESET:
        if (canAct && !IsForceStopped() && resetAllowed && std::fabs(GetSpeed()) < kResetSpeedLimit)
            ResetCar();
        break;
    case GAMEACTION_CLUTCH:
        mClutch = value;
        input.SetClutch(value);
        break;
    case GAMEACTION_CLUTCH_KICK:
        mClutchKick = value;
        if (mLinks.gearbox != nullptr) mLinks.gearbox->ClutchKick(value);
        break;
    case CAMERAACTION_CHANGE:
        if (PlayerSettings* settings = player.GetSettings())
            HumanDriverDataService::Get().NextCameraView(*settings);
        break;
    case CAMERAACTION_LOOKBACK:
        mLookBack = value;
        break;
    case CAMERAACTION_PULLBACK:
        // Works as a toggle: once on, the next pull-back action turns it off whatever its value,
        // while look-back follows its value.
        mPullBack = mPullBack > 0.0f ? 0.0f : value;
        break;
    case CAMERAACTION_ROT_LEFT:
        mCameraRotation = -value;
        break;
    case CAMERAACTION_ROT_RIGHT:
        mCameraRotation = value;
        break;
    default:
        break; // not the driver's
    }
}

bool AIVehicleHumanInput::ShiftToGear(int gear) {
    ITransmission* gearbox = mLinks.gearbox;
    if (gearbox == nullptr) return false;
    // Only a rise to a gear the box has is announced, and before the box is asked, so the message
    // stands for the attempt and goes out even if the shift is then refused. Leaving reverse
    // counts as a rise.
    if (gearbox->GetGear() < gear && gearbox->GetTopGear() >= gear) {
        const HSIMABLE handle = HandleOf(mLinks.simable);
        Hermes::PostMessage(Hermes::Kinds::kMShiftedUp, Hermes::PortKey(kShiftPort), &handle, sizeof(handle));
    }
    if (mLinks.input->IsAutomaticTransmission() && mLinks.tiptronic != nullptr)
        return mLinks.tiptronic->TiptronicShift(gear);
    return gearbox->Shift(gear);
}

bool AIVehicleHumanInput::ShiftBy(int delta) {
    ITransmission* gearbox = mLinks.gearbox;
    if (delta == 0 || gearbox == nullptr) return false;
    const int current = gearbox->GetGear();
    int target = current + delta;
    if (target < kGearReverse) target = kGearReverse;
    if (target > gearbox->GetTopGear()) target = gearbox->GetTopGear();
    // Leaving reverse in automatic mode is left to AutoReverse, which watches the pedals.
    if (current == kGearReverse && mLinks.input->IsAutomaticTransmission()) return false;
    if (target == current) return false;
    if (IsForceStopped() && target > kGearFirst) return false;
    // After AutoFirstGear has put the drag car in first, the player's own shift is ignored for 0.5
    // s, so a press made at the same moment does not go on to second.
    if (mAutoFirstGearDone != 0 && mAutoFirstGearTime < kManualShiftLockout) return false;
    if (mLinks.vehicle != nullptr && mLinks.vehicle->IsStaged()) return false;
    return ShiftToGear(target);
}

// Shifts between reverse and first from the pedals alone. Latches tell a brake press meant to stop
// from one meant to back up: after braking to rest the pedal must come up and go down again, as
// the first low-speed step only sets mStopSeen, the release sets mBrakeReleased, the step after
// sets mReverseLatch, and the next press shifts.
void AIVehicleHumanInput::AutoReverse(float gas, float brake) {
    ITransmission* gearbox = mLinks.gearbox;
    if (gearbox == nullptr) return;
    const float v = GetSpeed();
    const int gear = gearbox->GetGear();
    if (gear != kGearReverse) {
        // Rolling out between 0.5 and 0.8 m/s with both pedals up already counts as a stop, so the
        // first brake press below 0.5 m/s may select reverse at once.
        if (v > kAutoReverseRest && v < kAutoReverseCoast && gas == 0.0f && brake == 0.0f) {
            mForwardArmed = 1;
            mStopSeen = 1;
        }
        if (v < kAutoReverseRest) {
            // The car was braked down from driving: disarming here and returning keeps the still
            // pressed brake from selecting reverse in this step or the following ones.
            if (brake != 0.0f && mStopSeen == 0 && mForwardArmed != 0) {
                mForwardArmed = 0;
                mStopSeen = 1;
                return;
            }
            if (mStopSeen != 0) {
                if (brake == 0.0f && mBrakeReleased == 0) {
                    mBrakeReleased = 1;
                    return;
                }
                if (mBrakeReleased != 0) mReverseLatch = 1;
            }
        }
        if (v > kAutoReverseRest && gas > 0.0f) {
            mReverseLatch = 0;
            mStopSeen = 0;
            mBrakeReleased = 0;
            mForwardArmed = 1;
        }
        if (v < kAutoReverseRest && brake > 0.0f && gas == 0.0f && (mReverseLatch != 0 || mForwardArmed != 0))
            gearbox->Shift(kGearReverse);
    } else if (v > kAutoReverseBackLimit && (brake == 0.0f || gas > 0.0f)) {
        // Reached with the brake pedal up or the gas pedal down. At 5 m/s backwards or faster the
        // car stays in reverse, where the gas pedal brakes it first: at -7 m/s it slows until the
        // speed passes -5, then first is taken.
        gearbox->Shift(kGearFirst);
    }
    if (gearbox->GetGear() == kGearReverse) {
        // Backwards the brake pedal drives and the gas pedal brakes.
        mLinks.input->SetGas(brake);
        mLinks.input->SetBrake(gas);
        // Leaves the latches as if the brake had been released at a stop, so that a car put back
        // into first can return to reverse on the next press, until gas above 0.5 m/s clears them.
        mReverseLatch = 1;
        mBrakeReleased = 1;
        mForwardArmed = 0;
        mStopSeen = 1;
    }
}

// Puts a drag car in first once if it still sits in neutral between 3 s and the window's end; a
// null timer means no race time and no shift. Afterwards the time since the shift is counted for
// ShiftBy's lockout, and a forced stop arms the shift for another start.
void AIVehicleHumanInput::AutoFirstGear(float dt, const float* raceTimer) {
    if (mAutoFirstGearDone == 0) {
        if (raceTimer != nullptr && mLinks.vehicle != nullptr && mLinks.gearbox != nullptr &&
            mLinks.vehicle->GetRaceMode() == IVehicle::RACE_MODE_DRAG && *raceTimer > kDragStartWindowBegin &&
            *raceTimer < gHumanDragStartWindowEnd && mLinks.gearbox->GetGear() == kGearNeutral) {
            ShiftToGear(kGearFirst);
            mAutoFirstGearDone = 1;
        }
        return;
    }
    mAutoFirstGearTime += dt;
    if (IsForceStopped()) {
        mAutoFirstGearDone = 0;
        mAutoFirstGearTime = 0.0f;
    }
}

// Runs after the controller in the simulation task, so it overrides what the computer or the
// player asked for. With both brake kinds set the half brake is written last and wins.
void AIVehicleHumanInput::ApplyLockMask() {
    const uint8_t mask = GetLockMask();
    if (mask == 0) return;
    ClearInput();
    if (mask & (kLockFullBrake2 | kLockFullBrake)) mLinks.input->SetBrake(1.0f);
    if (mask & kLockHalfBrake) mLinks.input->SetBrake(0.5f);
    if ((mask & kLockStopBody) && mLinks.simable != nullptr) {
        if (IRigidBody* body = mLinks.simable->GetRigidBody()) {
            body->SetLinearVelocity(Vector3{0.0f, 0.0f, 0.0f});
            body->SetAngularVelocity(Vector3{0.0f, 0.0f, 0.0f});
        }
    }
}

void AIVehicleHumanInput::ResetIfFlippedOnline() {
    int32_t online = 0;
    if (!AI::DataAccessService::Get().GetInt(HumanDriverData::kItemOnlineGame, -1, online) || online == 0)
        return;
    if (mLinks.chassis != nullptr && mLinks.chassis->IsUpsideDownAtRest()) ResetCar();
}

void AIVehicleHumanInput::ResetCar() {
    IResetable* resetable = nullptr;
    if (!UCOM::IUnknown::QueryInterface(mLinks.input->GetOwner(), &resetable)) return;
    resetable->ResetVehicle(true);
    HumanDriverCamerasService::Get().ReturnDirectorsToDrive();
}

namespace {

// An option of the player's settings; 0 without a player, a settings record
// or a readable value.
int ReadOption(IPlayer* player, HumanDriverData::Option option) {
    PlayerSettings* settings = player != nullptr ? player->GetSettings() : nullptr;
    if (settings == nullptr) return 0;
    int32_t value = 0;
    if (!HumanDriverDataService::Get().GetOption(option, *settings, value)) return 0;
    return value;
}

} // namespace

// Options 1 and 2 are the manual ones, 2 with the clutch, so 0 means automatic, also when
// ReadOption finds no player or settings. Under computer control the stored answer holds instead,
// and the clutch counts as unused.
bool AIVehicleHumanInput::AnswerAutomaticTransmission(bool storedAutomatic) const {
    if (IsAIControlled()) return storedAutomatic;
    const int transmission = ReadOption(GetPlayer(), HumanDriverData::kTransmission);
    return transmission != 1 && transmission != 2;
}

bool AIVehicleHumanInput::AnswerUsesClutch() const {
    return !IsAIControlled() && ReadOption(GetPlayer(), HumanDriverData::kTransmission) == 2;
}

int AIVehicleHumanInput::AnswerTractionControl() const {
    return ReadOption(GetPlayer(), HumanDriverData::kTractionControl);
}

int AIVehicleHumanInput::AnswerStabilityControl() const {
    return ReadOption(GetPlayer(), HumanDriverData::kStabilityControl);
}

int AIVehicleHumanInput::AnswerAntiLockBrakes() const {
    return ReadOption(GetPlayer(), HumanDriverData::kAntiLockBrakes);
}

int AIVehicleHumanInput::AnswerInputProfile() const {
    IPlayer* player = GetPlayer();
    if (player == nullptr || player->GetSettings() == nullptr) return 0;
    int32_t profile = 0;
    if (!AI::DataAccessService::Get().GetInt(AI::kInputProfileItem, player->GetSettingsIndex(), profile))
        return 0;
    return profile;
}

// ---- driving assists ----------------------------------------------------------------

namespace {

// The steering assist's gain per level of aid 7.
constexpr float kSteeringAssistGain[21] = {0.0f,  0.4f,  1.0f,  1.8f,  2.8f,  4.0f,  4.7f,
                                           5.3f,  6.0f,  7.0f,  8.0f,  9.1f,  10.2f, 11.5f,
                                           13.0f, 15.0f, 17.5f, 20.0f, 23.0f, 26.0f, 30.0f};
// The brake assist's ramp of speed excess (m/s) per level of aid 8; level 0
// never brakes.
constexpr float kBrakeRampStart[21] = {1000.0f, 4.5f, 4.0f, 3.4f, 3.2f, 3.0f, 2.5f, 2.6f, 2.4f, 2.2f, 2.0f,
                                       1.8f,    1.6f, 1.4f, 1.2f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
constexpr float kBrakeRampEnd[21] = {1000.0f, 200.0f, 140.0f, 58.0f, 51.0f, 45.0f, 38.0f,
                                     32.0f,   28.0f,  24.0f,  20.0f, 18.0f, 15.0f, 12.0f,
                                     11.0f,   10.0f,  7.8f,   6.0f,  4.0f,  2.0f,  0.1f};
constexpr float kMphPerMps = 2.23699f;

int Level(int level) {
    return level < 0 ? 0 : (level > 20 ? 20 : level);
}

float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

} // namespace

// The signed angle from the car's nose to path node 5, in turns: facing +z with the node toward +x
// gives asin(1) / 2pi = 0.25. A ring of five nodes or fewer gives 0, which adds no steering.
float AIVehicleHumanInput::HeadingToPath() const {
    const IVehicleAI* ai = mLinks.vehicle != nullptr ? mLinks.vehicle->GetAI() : nullptr;
    const PathRing* ring = ai != nullptr ? ai->GetPathRing() : nullptr;
    const IRigidBody* body = mLinks.simable != nullptr ? mLinks.simable->GetRigidBody() : nullptr;
    if (ring == nullptr || body == nullptr || ring->GetCount() <= 5) return 0.0f;
    const PathNode& node = ring->Node(5);
    const Vector3& p = body->GetPosition();
    float dx = node.baseX - p.x, dz = node.baseZ - p.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f) {
        dx /= length;
        dz /= length;
    }
    const Vector3 f = body->GetForwardVector();
    return std::asin(Clamp(dx * f.z - dz * f.x, -1.0f, 1.0f)) / kTwoPi;
}

// The negated dot product of the car's forward vector and path node 5's direction. DragLaneKeeper
// needs only its sign; the 0 returned without a path fails its test and so gives no correction.
float AIVehicleHumanInput::TrailSideHeading() const {
    const IVehicleAI* ai = mLinks.vehicle != nullptr ? mLinks.vehicle->GetAI() : nullptr;
    const PathRing* ring = ai != nullptr ? ai->GetPathRing() : nullptr;
    const IRigidBody* body = mLinks.simable != nullptr ? mLinks.simable->GetRigidBody() : nullptr;
    if (ring == nullptr || body == nullptr || ring->GetCount() <= 5) return 0.0f;
    const PathNode& node = ring->Node(5);
    const Vector3 f = body->GetForwardVector();
    return -(f.x * node.dirX + f.z * node.dirZ);
}

// The steering assist, by the chassis's handling setting: kind 2 leaves the
// player's steering alone; in a drag race kind 3 keeps the car in the lane it
// was staged in; otherwise a correction toward the planned path (for kind 0
// fading in over small inputs and out near full lock) that can cancel the
// player's input but never reverse it.
float AIVehicleHumanInput::SteeringAssist(float steer) {
    if (mLinks.vehicle == nullptr) return Clamp(steer, -1.0f, 1.0f);
    // The human chassis answers the player's handling setting (0, 2 or 3);
    // every other chassis answers 0.
    const int kind = mLinks.chassis != nullptr ? mLinks.chassis->GetHandlingSetting() : 0;
    if (kind == kAssistKindNone) return steer;
    if (kind == kAssistKindLane && mLinks.vehicle->GetRaceMode() == IVehicle::RACE_MODE_DRAG)
        return DragLaneKeeper(steer);
    float k = kSteeringAssistGain[Level(mLinks.vehicle->GetAidDefault(7))];
    if (kind == 0) {
        // By the steering of the previous step.
        const float s = std::fabs(mLinks.input->GetSteering());
        k = s < 0.5f ? k * RampFloat(s, 0.01f, 0.1f) : k * (1.0f - RampFloat(s, 0.9f, 0.99f));
    }
    const float h = HeadingToPath();
    // Steering input of 0.13 or less is not corrected, so a centred wheel is left alone here. At
    // level 10 the unfaded gain is 8: a heading of 0.02 turns gives g = 0.16, so 0.3 becomes 0.46
    // and -0.3 becomes -0.14; with g = 0.5, -0.3 stops at 0.
    if (std::fabs(steer) > 0.13f) {
        const float g = h * k;
        if (g * steer < 0.0f)
            steer += ClampToRange(g, -std::fabs(steer), std::fabs(steer));
        else
            steer += g;
    }
    return Clamp(steer, -1.0f, 1.0f);
}

// The drag race's lane keeper: while staged it notes the lane the car stands
// in (a reference scaled by the road's width and the car's size when the
// driver has a road navigator); on the run it steers back toward that lane
// when the car drifts away from it while heading further away.
float AIVehicleHumanInput::DragLaneKeeper(float steer) {
    IVehicle& vehicle = *mLinks.vehicle;
    const IVehicleAI* ai = vehicle.GetAI();
    if (ai == nullptr) return Clamp(steer, -1.0f, 1.0f);
    const float lane = ai->GetLaneOffset();
    if (vehicle.IsStaged()) {
        mDragLaneRef = lane;
        const WRoadNav* nav = ai->GetRoadNav();
        const IRigidBody* body = mLinks.simable != nullptr ? mLinks.simable->GetRigidBody() : nullptr;
        if (nav != nullptr) {
            // The edge points are world positions: their mean distance from
            // the world origin stands for the road's width here.
            const WRoadNavCookie& sample = nav->currentSample;
            const float w = 0.5f * (std::sqrt(sample.leftX * sample.leftX + sample.leftZ * sample.leftZ) +
                                    std::sqrt(sample.rightX * sample.rightX + sample.rightZ * sample.rightZ));
            const float b = body != nullptr ? body->GetDimension().x : 0.0f;
            const float sign = lane > 0.0f ? 1.0f : (lane < 0.0f ? -1.0f : 0.0f);
            // A sample at the origin has no width: the lane offset stays the reference.
            if (w > 0.0f) mDragLaneRef = sign * 0.5f * std::fabs((w + 0.4f + b) / w);
        }
    }
    if (vehicle.GetAid(7) != 0 && !vehicle.IsStaged() && !IsForceStopped()) {
        const float h = TrailSideHeading();
        // Drift from the noted lane. At level 10 the correction is 8 * -0.05 = -0.4 per unit, so a
        // drift of 0.5 adds -0.2 to the steering.
        const float d = lane - mDragLaneRef;
        if (d * h < 0.0f)
            return Clamp(steer + kSteeringAssistGain[Level(vehicle.GetAidDefault(7))] * d * -0.05f, -1.0f,
                         1.0f);
    }
    return Clamp(steer, -1.0f, 1.0f);
}

// Brakes when the car is much faster than the speed planned ahead, and holds
// a car at rest with a brake that fades as it starts to roll.
void AIVehicleHumanInput::HoldAndBrakeAssist(float gas, float brake, float clutch) {
    if (mLinks.gearbox == nullptr || mLinks.vehicle == nullptr) return;
    AIInput& input = *mLinks.input;
    const float v = GetSpeed();
    const int gear = mLinks.gearbox->GetGear();
    // Splits a car that moves or is asked to from one at rest. Gas in neutral, or with the clutch
    // at 0.99 or more, does not drive the car and so does not end the hold.
    if (brake > 0.0f || v > 1.0f || (gas > 0.0f && gear != 1 && clutch < 0.99f)) {
        const int level = Level(mLinks.vehicle->GetAidDefault(8));
        const IVehicleAI* ai = mLinks.vehicle->GetAI();
        const WRoadNav* nav = ai != nullptr ? ai->GetRoadNav() : nullptr;
        const PathRing* ring = ai != nullptr ? ai->GetPathRing() : nullptr;
        if (!(v * kMphPerMps > 45.0f) || IsWrongWay() || nav == nullptr || !(nav->lateralExcess < 0.2f) ||
            ring == nullptr || ring->GetCount() <= 30)
            return;
        const PathNode& ahead = ring->Node(30);
        if (!(ahead.maxOffset - ahead.minOffset < 30.0f)) return;
        const float excess = v - ring->Node(1).speed;
        // The stronger of the assist's and the player's brake counts, up to 0.79, a cap that also
        // holds a fully pressed pedal. Gas gives way to it: brake 0.3 with no excess leaves full
        // gas at 1 - 0.3 - 0.12 = 0.58.
        const float a = std::fmax(RampFloat(excess, kBrakeRampStart[level], kBrakeRampEnd[level]), brake);
        input.SetBrake(std::fmin(a, 0.79f));
        if (a > 0.0f) input.SetGas(std::fmax(0.0f, gas - a - 0.12f));
        return;
    }
    // Full brake at rest, falling to 0.25 at 1 m/s backwards in reverse and toward 0.25 at 0.5 m/s
    // forwards in the other gears, where rolling back keeps the full brake.
    if (gear == 0)
        input.SetBrake(1.0f - 0.75f * RampFloat(-v, 0.0f, 1.0f));
    else if (v < 0.5f)
        input.SetBrake(1.0f - 0.75f * RampFloat(v, 0.0f, 0.5f));
}

namespace {

// asin of a clamped value, in turns.
float HeadingTurns(float e, float bound) {
    return std::asin(Clamp(e, -bound, bound)) / kTwoPi;
}

// How far a direction (x, z) turns away from a trail sample's forward.
float AcrossSample(const WRoadNavCookie& sample, const Vector3& f) {
    return sample.forwardZ * f.x - sample.forwardX * f.z;
}

Vector3 Plus(const Vector3& a, const Vector3& b) {
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}
Vector3 Minus(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector3 Times(const Vector3& a, float k) {
    return Vector3{a.x * k, a.y * k, a.z * k};
}
float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const Vector3& a) {
    return std::sqrt(Dot(a, a));
}
Vector3 Unit(const Vector3& a) {
    const float length = Length(a);
    return length > 0.0f ? Times(a, 1.0f / length) : a;
}
Vector3 Crossed(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
bool SameSign(float a, float b) {
    return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f);
}

// The middle of a sample's edges at its centre's height.
Vector3 SampleMiddle(const WRoadNavCookie& sample) {
    return Vector3{0.5f * (sample.leftX + sample.rightX), sample.centreY,
                   0.5f * (sample.leftZ + sample.rightZ)};
}

// The coasting deceleration of a 20-mph speed band from the chassis's
// table; 0 without one.
float CoastingDeceleration(const Attrib::Instance& chassis, float speed) {
    const Attrib::Attribute table = chassis.Get(AIVehicleHumanInput::kCoastingTableKey);
    const uint32_t count = table.IsValid() ? table.GetLength() : 0;
    if (count == 0 || table.mNode->mDefinition->GetElementSize() < sizeof(float)) return 0.0f;
    // 25 m/s is 55.9 mph and falls in band 2; speeds past the table use its last entry. The
    // comparison below is made in float before the cast, since casting an out-of-range float is
    // undefined.
    const float band = std::floor(std::fabs(speed) * kMphPerMps / 20.0f);
    const uint32_t i = band < float(count - 1) ? uint32_t(band) : count - 1;
    const auto* value = static_cast<const float*>(table.GetElementPointer(i));
    return value != nullptr && std::isfinite(*value) ? *value : 0.0f;
}

} // namespace

// The speed challenge's lane keeper: pushes the steering back toward the
// middle of the road, outside a dead band, unless the road ahead bends the
// other way or the player already steers back harder.
float AIVehicleHumanInput::SpeedLaneKeeper(float steer) {
    const IVehicleAI* ai = mLinks.vehicle != nullptr ? mLinks.vehicle->GetAI() : nullptr;
    const WRoadNav* nav = ai != nullptr ? ai->GetRoadNav() : nullptr;
    const IRigidBody* body = mLinks.simable != nullptr ? mLinks.simable->GetRigidBody() : nullptr;
    if (nav == nullptr || body == nullptr || nav->GetTrail() == nullptr) return steer;
    const WRoadNavCookie& sample = nav->currentSample;
    const Vector3 f = body->GetForwardVector();
    const Vector3& p = body->GetPosition();
    const float e = AcrossSample(sample, f);
    const float h = HeadingTurns(e, 1.0f);
    const WRoadNavCookieRing& trail = *nav->GetTrail();
    for (int i = 4; i <= 9; ++i)
        if (const WRoadNavCookie* ahead = trail.Get(nav->aheadCursor + i))
            if (h * HeadingTurns(AcrossSample(*ahead, f), 1.0f) < 0.0f) return steer;
    const float width = sample.rightOffset - sample.leftOffset;
    if (!(width != 0.0f) || !std::isfinite(width)) return steer; // a damaged sample: no push
    const float lat = sample.forwardZ * (p.x - sample.centreX) - sample.forwardX * (p.z - sample.centreZ);
    // Place across the road, -1 at the left edge and 1 at the right. With edges at -4 and 4 and
    // lat 2, t is 0.5; the dead band takes 0.3, and the push is 0.2 * 0.05 = 0.01.
    const float t = 2.0f * ((lat - sample.leftOffset) / width - 0.5f);
    float d = 0.0f;
    if (t < 0.0f)
        d = t + 0.3f <= 0.0f ? t + 0.3f : 0.0f;
    else
        d = t - 0.3f >= 0.0f ? t - 0.3f : 0.0f;
    const float b = HeadingTurns(e, 0.999999f);
    float a = Clamp(d * 0.05f, -0.06f, 0.06f);
    // Steering further toward the side the car is already on strengthens the push: steer 0.5 gives
    // 3 * 0.5 + 0.5 = 2, and the factor is at least 1.
    if (lat * steer > 0.0f) a *= std::fmax(3.0f * std::fabs(steer) + 0.5f, 1.0f);
    a *= std::fmin(50.0f * std::fabs(b) + 0.2f, 1.0f);
    if (a * b <= 0.0f) return steer;
    // The push may add to or reduce the steering but not reverse it: steer 0.01 with a = 0.02
    // stays 0.01 and does not become -0.01.
    if (std::fabs(steer) > std::fabs(a) || a * steer <= 0.0f) return steer - a;
    return steer;
}

// The stability and speed assist of the human chassis's step: the brake
// assist's level from aid 5, the speed limiter (aid 6) or the coasting
// deceleration, and while the car slides (or for 2 s after) a pull of its
// motion back along and toward the path, the lane pull on its velocity
// (aid 4) and spin damping. The pull is an acceleration: it acts on the body
// as the force of that acceleration on the body's mass for the step.
void AIVehicleHumanInput::ChassisStep(const Attrib::Instance& chassisAttributes, bool spinFlag,
                                      float previousSpeed, float dt) {
    IVehicle* vehicle = mLinks.vehicle;
    IVehicleAI* ai = vehicle != nullptr ? vehicle->GetAI() : nullptr;
    IRigidBody* body = mLinks.simable != nullptr ? mLinks.simable->GetRigidBody() : nullptr;
    if (vehicle == nullptr || ai == nullptr || body == nullptr || mLinks.chassis == nullptr || !(dt > 0.0f))
        return;
    const float v = vehicle->GetSpeed();
    const float drift = vehicle->GetSlip();
    const float r = ai->GetRoadRadiusAhead();
    // Done before the slide test, so that the level is refreshed in every valid step; a road
    // radius other than 0 sets it to 0.
    vehicle->SetAid(8, r == 0.0f ? vehicle->GetAidDefault(5) : 0, false);

    const float a = std::fabs(drift * 360.0f);
    const bool wheelsDown = mLinks.chassis->GetNumWheelsOnGround() > 2;
    if (!((a >= 15.0f && wheelsDown) || mAssistHold > 0.0f)) return;
    const float k = RampFloat(v, 8.0f, 13.0f);

    // The path's direction just ahead: the planned path, else the trail.
    // Without either there is nothing to pull the motion toward, but the
    // hold still runs out and a spin is still damped.
    Vector3 first{}, second{};
    const PathRing* ring = ai->GetPathRing();
    const WRoadNav* nav = ai->GetRoadNav();
    const WRoadNavCookieRing* trail = nav != nullptr ? nav->GetTrail() : nullptr;
    bool hasPath = true;
    if (ring != nullptr && ring->GetCount() > 2) {
        ai->GetPathSection(0, 0.0f, 1.0f, &first, nullptr);
        ai->GetPathSection(1, 0.0f, 1.0f, &second, nullptr);
    } else if (trail != nullptr && trail->Get(nav->aheadCursor) != nullptr &&
               trail->Get(nav->aheadCursor + 1) != nullptr) {
        first = SampleMiddle(*trail->Get(nav->aheadCursor));
        second = SampleMiddle(*trail->Get(nav->aheadCursor + 1));
    } else {
        hasPath = false;
    }
    const Vector3 direction = Unit(Minus(second, first));

    // Only a slide under gas renews the 2 s; a slide without gas lets them run down like any other
    // step.
    if (a > 15.0f && wheelsDown && mGas > 1e-6f)
        mAssistHold = 2.0f;
    else
        mAssistHold -= dt;

    // Without a planned path the limit is out of reach. With one it is 20 percent above the plan
    // at node 1: 50 m/s allows 60.
    float limit = 99999.0f;
    if (ring != nullptr && ring->GetCount() > 1) limit = 1.2f * ring->Node(1).speed;
    const float accel = (v - previousSpeed) / dt;
    float push = 0.0f;
    // Cancels the present gain in speed, then adds up to m toward the limit: at 62 m/s with limit
    // 60, a gain of 1 and m = 3, push is -1 - 2 = -3.
    if (vehicle->GetAid(6) != 0 && v > limit) {
        if (accel > 0.0f) push = -accel;
        const float m =
            3.0f * RampFloat(float(vehicle->GetAidDefault(6)), 0.0f, float(vehicle->GetAidLevelCount(6)));
        push += ClampToRange(limit - v, -m, m);
    } else if (accel < 0.0f) {
        push = CoastingDeceleration(chassisAttributes, v);
        if (mGas < 1e-6f) push *= 1.0f - mLinks.input->GetHandbrake();
    }
    if (!((a > 15.0f && wheelsDown) || mAssistHold > 0.0f)) return;
    if (!hasPath) {
        DampSpin(*body, spinFlag, drift);
        return;
    }

    const Vector3 velocity = body->GetLinearVelocity();
    const Vector3 along = Unit(velocity);
    const float g = 1.0f + 0.5f * RampFloat(v, 0.0f, 89.2f);
    const Vector3& p = vehicle->GetPosition();
    // Zero when the car already moves along the path, and then Unit gives zero too and the turning
    // part vanishes; at most 2 when it moves the other way, giving a factor of 6 before g.
    const Vector3 turn = Minus(direction, along);
    Vector3 toward = Times(Minus(second, p), 0.5f);
    if (Length(toward) > 4.0f) toward = Times(Unit(toward), 4.0f);
    const Vector3 force = Plus(
        Plus(Times(direction, push), Times(Unit(turn), (2.0f + 2.0f * Length(turn)) * g)), Times(toward, g));

    // The lane pull turns the velocity toward the road's direction.
    if (vehicle->GetAid(4) != 0 && nav != nullptr) {
        const WRoadNavCookie& sample = nav->currentSample;
        const Vector3 n{sample.forwardX, body->GetForwardVector().y, sample.forwardZ};
        const Vector3 side = Crossed(n, body->GetUpVector());
        if (Dot(side, along) * Dot(side, Unit(Minus(second, p))) < 0.0f) {
            const float h = ai->GetLaneOffset();
            const Vector3& u = velocity;
            const float horizontal = std::sqrt(u.x * u.x + u.z * u.z);
            const float s = (n.x * u.z - n.z * u.x) / std::fmax(horizontal, 1e-6f);
            // Near the lane the pull grows with the offset and the level; from 4 on a fixed 0.01
            // replaces it. The factor k then removes the pull below 8 m/s.
            const float pull = std::fabs(h) < 4.0f ? Clamp(RampFloat(float(vehicle->GetAidDefault(4)), 0.0f,
                                                                     float(vehicle->GetAidLevelCount(4))) *
                                                               h,
                                                           -1.0f, 1.0f)
                                                   : 0.01f;
            float blend = pull * k * s;
            if (SameSign(drift, r)) blend *= 0.05f;
            const float w = std::fabs(blend);
            const float speed = Length(u);
            const Vector3 unit = Unit(u);
            Vector3 next{((1.0f - w) * unit.x + w * n.x) * speed, u.y,
                         ((1.0f - w) * unit.z + w * n.z) * speed};
            if (SameSign(r, h)) {
                const Vector3 change = Minus(next, u);
                if (Length(change) > 0.05f) next = Plus(u, Times(Unit(change), 0.05f));
            }
            body->SetLinearVelocity(next);
        }
    }

    DampSpin(*body, spinFlag, drift);
    // The mass turns the acceleration into a force, and k fades it in between 8 and 13 m/s. The
    // force was worked out from the velocity before the lane pull, since velocity is a copy.
    body->ResolveForce(Times(force, k * body->GetMass()));
}

// With the chassis's spin flag, a car drifting past 40 degrees while its yaw
// rate has the other sign gets a torque against its yaw.
void AIVehicleHumanInput::DampSpin(IRigidBody& body, bool spinFlag, float drift) {
    // A drift of 0.15 turns with a yaw rate of -0.5 gives a torque of 3000 about the vertical
    // axis; a yaw rate with the drift's own sign is left alone.
    const float yawRate = body.GetAngularVelocity().y;
    if (spinFlag && ((drift > 0.1111112f && yawRate < 0.0f) || (drift < -0.1111112f && yawRate > 0.0f)))
        body.ResolveTorque(Vector3{0.0f, yawRate * -6000.0f, 0.0f});
}
