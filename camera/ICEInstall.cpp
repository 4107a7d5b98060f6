/*
 * Connects the cinematic camera engine to the running game. Installing registers the engine's
 * managers and handlers once, then sets the start-up step, two simulation hooks and the event
 * actions. From then on the simulation hooks drive the take's clock and the mover, while events
 * store a take request, pause the mover or send a moment message. The start-up step, the puncture
 * action and the recorded-cinematic action keep what was set before them and call it first or
 * last; the other actions simply take the slot.
 */
#include "camera/ICEInstall.h"
#include "camera/CDActionsTrackside.h"
#include "camera/CameraDirector.h"
#include "camera/ICECameraMover.h"
#include "camera/ICEMoments.h"
#include "camera/ICESystem.h"
#include "camera/ICEUserChannels.h"
#include "camera/ICEUserManagers.h"
#include "game/events/Events.h"
#include "game/main/GameMain.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "vehicle/chassis/IChassis.h"

#include <cstring>

namespace {

EPlayRecordedNIS::Hook gRecordedBefore = nullptr;
InitHook gCinematicStepBefore = nullptr;
ETirePunctured::Hook gPunctureBefore = nullptr;

void HearPuncture(ETirePunctured& event) {
    if (gPunctureBefore != nullptr) gPunctureBefore(event);
    CameraEvents::OnTirePunctured(event);
}

// The request is cleared before the earlier action runs, so a take which that action requests is
// kept.
void HearRecorded(EPlayRecordedNIS& event) {
    ICE::System::ClearRequest();
    if (gRecordedBefore != nullptr) gRecordedBefore(event);
}

void TickTakes(float dt) {
    ICE::System::Tick(dt);
}

// The game's cinematic-cameras start-up step, once the attribute vaults are
// in: the generic manager is made again, so that its groups are those of the
// camera sets the database names.
bool CinematicCamerasStep(GameStartup& startup) {
    // An earlier step that fails ends this one too, and the generic manager in place stays
    // registered.
    if (gCinematicStepBefore != nullptr && !gCinematicStepBefore(startup)) return false;
    ICE::SetGenericManager(new ICE::User_ICEGenericManager());
    return true;
}

void UpdateMoverSimulation(float dt) {
    if (ICE::ICECameraMover* mover = ICE::System::GetMover()) mover->SimulationUpdate(dt);
}

} // namespace

namespace CameraEvents {

void OnCinematicMoment(const char* name, int index, int context) {
    // Only a game with exactly one player, who is local, answers; otherwise the stored request and
    // the view stay as they were.
    if (Sim::CountPlayers() != 1 || Sim::CountLocalPlayers() == 0) return;
    ICE::System::RequestTake(name, index, context);
    CameraAI::SwitchViewCamera(1, CameraAI::kIceAction);
}

void OnTirePunctured(ETirePunctured& event) {
    ISimable* car = ISimable::FindInstance(event.mHandle);
    const IChassis* chassis = car != nullptr ? CameraAI::FaceOf<IChassis>(car) : nullptr;
    if (chassis == nullptr || !car->IsPlayer()) return;
    // The index is checked before the wheel is read: with four wheels, 0 to 3 pass and 4 is
    // dropped.
    if (event.mTyre < 0 || event.mTyre >= chassis->GetNumWheels()) return;
    MGamePlayMoment moment;
    const Vector3& wheel = chassis->GetWheelPosition(event.mTyre);
    moment.vectors[0][0] = wheel.x;
    moment.vectors[0][1] = wheel.y;
    moment.vectors[0][2] = wheel.z;
    moment.vectors[0][3] = 1.0f;
    moment.words[0] = uint32_t(reinterpret_cast<uintptr_t>(event.mHandle));
    moment.Send(Hermes::PortKey("TireBlo"));
}

void OnMomentStream(EMomentStrm& event) {
    MGamePlayMoment moment;
    // The sizes are those of the message, 48 bytes of vectors and 8 of words, so the event's
    // arrays must be at least as large.
    std::memcpy(moment.vectors, event.mVectors, sizeof moment.vectors);
    std::memcpy(moment.words, event.mWords, sizeof moment.words);
    moment.Send(Hermes::PortKey("MomentStrm"));
}

void OnCinematicCameraPause(bool paused) {
    if (ICE::ICECameraMover* mover = ICE::System::GetMover()) mover->SetPaused(paused);
}

} // namespace CameraEvents

void InstallCinematicCameras() {
    // A second install skips this block, so the user handlers are not added twice. Startup has to
    // come before them, because it does nothing once a handler exists.
    if (!ICE::System::IsStarted()) {
        ICE::System::Startup();
        ICE::SetTimer(new ICE::User_ICETimer());
        ICE::SetGenericManager(new ICE::User_ICEGenericManager());
        ICE::SetWorldManager(new ICE::User_ICEWorldManager());
        ICE::AddUserChannelHandlers();
    }
    // On a repeated install the previous hook is this step itself; storing it would make the step
    // call itself without end.
    if (InitHook previous = SetInitHook(InitStep::CinematicCameras, &CinematicCamerasStep);
        previous != &CinematicCamerasStep)
        gCinematicStepBefore = previous;
    Sim::SetHook(Sim::HOOK_CINEMATIC_CAMERA_TICK, &TickTakes);
    Sim::SetHook(Sim::HOOK_CINEMATIC_MOVER_UPDATE, &UpdateMoverSimulation);
    ECinematicMoment::SetAction(
        [](ECinematicMoment& e) { CameraEvents::OnCinematicMoment(e.mName, e.mIndex, e.mContext); });
    EMomentStrm::SetAction(&CameraEvents::OnMomentStream);
    EICECameraPause::SetAction([](EICECameraPause&) { CameraEvents::OnCinematicCameraPause(true); });
    EICECameraUnPause::SetAction([](EICECameraUnPause&) { CameraEvents::OnCinematicCameraPause(false); });
    // The same guard against self-chaining: the earlier action is saved only when ours is not yet
    // set.
    if (ETirePunctured::GetAction() != &HearPuncture) {
        gPunctureBefore = ETirePunctured::GetAction();
        ETirePunctured::SetAction(&HearPuncture);
    }
    if (EPlayRecordedNIS::GetAction() != &HearRecorded) {
        gRecordedBefore = EPlayRecordedNIS::GetAction();
        EPlayRecordedNIS::SetAction(&HearRecorded);
    }
}
