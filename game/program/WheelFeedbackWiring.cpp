#include "game/program/WheelFeedbackWiring.h"

#include "attrib/Instance.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GRaceStatus.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cmath>

namespace {

// The local player whose wheel feels its car: the first one driving a car,
// else the first one (whose wheel then holds its idle spring).
IPlayer* WheelPlayer() {
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL))
        if (p->GetSimable() != nullptr) return p;
    return IPlayer::GetFirst(PLAYER_LOCAL);
}

void ReadSurface(const Attrib::Instance& surface, WheelSurfaceFeel& out) {
    out = WheelSurfaceFeel{};
    // A surface without a vibration threshold does not vibrate (rather
    // than buzzing at nothing from a threshold of 0).
    if (!GameplayAttrib::ReadElement(&surface, ProgramWheelFeedback::kSurfaceThresholdKey, 0, &out.threshold,
                                     sizeof out.threshold))
        return;
    out.present = true;
    out.effectKind = GameplayAttrib::Read<int32_t>(&surface, ProgramWheelFeedback::kSurfaceEffectKindKey);
    out.scale = GameplayAttrib::Read<float>(&surface, ProgramWheelFeedback::kSurfaceScaleKey);
    // The surface records carry no vibration base or period: a vibration
    // rises from 0 and plays at the kit's own period.
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

} // namespace

bool ProgramWheelFeedback::Read(WheelFeedbackFrame& f) {
    f = WheelFeedbackFrame{};
    if (!Sim::Exists()) return false;
    f.inputPaused = Sim::IsPaused();
    const GRaceStatus* race = GRaceStatus::Get();
    f.raceActive = race != nullptr && race->StateCheckAny(kRacingState);
    IPlayer* player = WheelPlayer();
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    if (car == nullptr) return false;
    const UCOM::IUnknown* object = car;
    IVehicle* vehicle = nullptr;
    IChassis* chassis = nullptr;
    IEngine* engine = nullptr;
    object->QueryInterface(&vehicle);
    object->QueryInterface(&chassis);
    object->QueryInterface(&engine);
    if (vehicle == nullptr || chassis == nullptr) return false;
    // The steering's feel: a counter-steering car pulls the wheel towards
    // the lock it steers into; otherwise the wheel's angle against its lock.
    SteeringInfo feel;
    if (!chassis->GetSteeringFeel(feel)) return false;
    f.springMode = feel.counterSteerActive != 0;
    f.side = feel.output;
    f.amount = feel.displayLock;
    f.range = feel.lockConstant;

    f.speed = vehicle->GetSpeed();
    f.raceMode = vehicle->GetRaceMode();
    f.staged = vehicle->IsStaged();
    for (int i = 0; i < 2; ++i) {
        f.frontContact[i] = chassis->IsWheelOnGround(i);
        f.frontForce[i] = chassis->GetWheelLateralForce(i);
        if (f.frontContact[i]) ReadSurface(chassis->GetWheelSurface(i), f.surface[i]);
        f.surfaceSpeed[i] = Length(chassis->GetWheelVelocity(i));
    }
    if (chassis->GetNumWheels() > 3) {
        f.rearSkid[0] = chassis->GetWheelSkidFactor(3);
        f.rearSkid[1] = chassis->GetWheelSkidFactor(2);
    }
    if (engine != nullptr) {
        f.hasEngine = true;
        f.engineSpeed = engine->GetRPM();
        f.engineSpeedLimit = engine->GetRedline(); // the engine speed holds at it
        f.engineBuzz =
            engine->GetThrottle() > 0.999999f && engine->IsNOSEngaged() && engine->GetNOSCharge() > 0.0f;
    }
    return true;
}

float ProgramWheelFeedback::GetTime() {
    return Sim::GetTime();
}

int ProgramWheelFeedback::GetPlayerPort() {
    if (const IPlayer* player = WheelPlayer()) mPort = player->GetControllerPort();
    return mPort;
}

void InstallWheelFeedback() {
    static ProgramWheelFeedback source;
    WheelFeedbackService::Install(&source);
}
