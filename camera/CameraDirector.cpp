/*
 * Keeps a camera director for each local player view and decides every frame which camera action
 * that view runs. Update first matches directors to players; each director then counts its timers
 * down, settles on a desired name in SelectAction and, when its key differs from the running
 * action's, has CreateDesired build the replacement through the factory. The other free functions
 * push a choice in between frames by setting the desired name and the hold timer and calling
 * SwitchTo. The desired name and the two timers carry the choice from one frame to the next, so a
 * change to one usually needs a matching change to the others.
 */
#include "camera/CameraDirector.h"

#include "attrib/Key.h"
#include "camera/CDActionDrive.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraMover.h"
#include "camera/CameraServices.h"
#include "camera/ICESystem.h"
#include "core/FastMem.h"
#include "core/FixedVector.h"
#include "game/flow/GameFlowManager.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "input/ActionQueue.h"

#include <cstring>
#include <memory>
#include <new>

namespace CameraAI {

namespace {

constexpr uint32_t kDebugConfigKey = 0x98C7A2F5u;
constexpr uint32_t kCameraFinishedKind = 0xDCDEAB15u;

// The live directors, copied: an update or deletion may change the list.
// The list's capacity bounds the copy, so a frame's update allocates nothing.
using DirectorSnapshot = UTL::FixedVector<Director*, Director::ListView::Capacity()>;
DirectorSnapshot Snapshot() {
    DirectorSnapshot out;
    for (Director* d : Director::List)
        out.PushBack(d);
    return out;
}

// A null action matches no key, so a director that has no action yet goes on to create one.
bool SameKey(const Action* action, uint32_t key) {
    return action != nullptr && action->GetName().key == key;
}

} // namespace

// Keeps the pointer and not a copy of the text, so the string must outlive the KeyedName; a
// director stores one in mDesiredAction across frames. A null name becomes the empty name.
KeyedName KeyedName::Of(const char* name) {
    return KeyedName{Attrib::StringToKey(name), name != nullptr ? name : ""};
}

Action::Action(Director& director) : mDirector(director), mViewIndex(director.GetViewIndex()) {}

// ---- the director ----------------------------------------------------------------------

void* Director::operator new(std::size_t size) noexcept {
    // Because this operator is noexcept, a null result makes the new expression yield null without
    // running the constructor.
    return FastMemAlloc(size, "CameraAI::Director");
}

void Director::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, "CameraAI::Director");
}

Director::Director(int viewIndex)
    : mViewIndex(viewIndex), mDesiredAction(KeyedName::Of(kDriveAction)),
      mDebugQueue(std::make_unique<ActionQueue>(0, kDebugConfigKey, "CameraAI", false)) {
    mDebugQueue->SetEnabled(false);
}

Director::~Director() {
    // The member is cleared first, so anything the action's destructor reaches through its
    // director finds no action instead of a half-destroyed one.
    Action* action = mAction;
    mAction = nullptr;
    delete action;
}

void Director::Update(float dt) {
    // A pause stops the timers but not the choice or the action's update. A hold of 0.01 less a dt
    // of 0.016 leaves -0.006, and that negative value tells SelectAction that the hold ran out.
    if (!Sim::IsGamePaused()) {
        if (mTrackCarHold > 0.0f) mTrackCarHold -= dt;
        if (mHoldAfterTrackCar > 0.0f) mHoldAfterTrackCar -= dt;
    }
    SelectAction();
    if (mAction != nullptr) mAction->Update(dt);
}

bool Director::CreateDesired(bool clearBlend) {
    // The factory is keyed by the UCrc32 of the class name (the name's key
    // is the attribute key, a different hash).
    if (mDesiredAction.IsEmpty()) return false;
    const ActionFactory::Prototype* node = ActionFactory::Find(UCrc32(mDesiredAction.name));
    if (node == nullptr || node->GetCreateFunction() == nullptr) return false;
    // The old action is still alive and the blend flag still set while the new one is constructed,
    // so its constructor can read both through the director. A null result returns before anything
    // has changed.
    Action* created = node->GetCreateFunction()(*this);
    if (created == nullptr) return false;
    if (clearBlend) mBlendFromPrevious = false;
    Action* old = mAction;
    mAction = created;
    delete old;
    CameraAudioService::Get().SetCameraAction(mDesiredAction.key, mDesiredAction.name, mViewIndex);
    return true;
}

void Director::SelectAction() {
    // 1. A hold that ran out: back to driving, blending, and no automatic
    // track-car camera for 5 seconds.
    if (mTrackCarHold < 0.0f) {
        // Zero means that no hold is running, so this branch runs once for each expiry.
        mTrackCarHold = 0.0f;
        mHoldAfterTrackCar = 5.0f;
        mDesiredAction = KeyedName::Of(kDriveAction);
        mBlendFromPrevious = true;
    }
    // 2. The automatic track-car camera, not while a cinematic exists.
    CameraCinematics& cinematics = CameraCinematicsService::Get();
    if (!cinematics.ActivityExists()) CheckCrashCamera(*this);
    // 3. The cinematic camera, and what follows it.
    if (IsCinematicCameraActive(mViewIndex)) {
        mDesiredAction = KeyedName::Of(kIceAction);
        if (cinematics.ActivityExists() && cinematics.IsPlaying()) mBlendFromPrevious = cinematics.IsMoment();
        // Zero, not a negative value, drops the hold without triggering step 1 on the next frame.
        // The wait before the next automatic track-car camera is dropped too.
        mTrackCarHold = 0.0f;
        mHoldAfterTrackCar = 0.0f;
    } else if (SameKey(mAction, Attrib::StringToKey(kIceAction))) {
        mDesiredAction = KeyedName::Of(
            TheGameFlowManager().GetState() == kGameFlowState_InFrontEnd ? kFrontEndAction : kDriveAction);
        // Posted while the cinematic action is still the running one. Once that action has been
        // replaced the test above fails, so a successful switch sends a single message.
        Hermes::Message finished(UCrc32(kCameraFinishedKind), sizeof(Hermes::Message));
        finished.Post(Hermes::Ports::kGameplay);
    }
    // 4. The action's own request.
    if (mAction != nullptr) {
        // Comes after steps 1 to 3 and therefore overrides them, the cinematic choice included.
        const KeyedName next = mAction->GetNextAction();
        if (!next.IsEmpty()) mDesiredAction = next;
    }
    // 5, 6. Nothing to change.
    if (SameKey(mAction, mDesiredAction.key)) return;
    if (mDesiredAction.IsEmpty()) return;
    // 7 to 10.
    mTarget = FindViewTarget(mViewIndex);
    CreateDesired(true);
}

void Director::SwitchTo(const KeyedName& name) {
    // Takes effect within the call instead of on the next Update. A request from the running
    // action still wins over the name given, mTarget stays as it is, and the blend flag is left
    // set for the new action.
    mDesiredAction = name;
    if (mAction != nullptr) {
        const KeyedName next = mAction->GetNextAction();
        if (!next.IsEmpty()) mDesiredAction = next;
    }
    if (SameKey(mAction, mDesiredAction.key)) return;
    if (mDesiredAction.IsEmpty()) return;
    CreateDesired(false);
}

void Director::Reset() {
    mTrackCarHold = 0.0f;
    mHoldAfterTrackCar = 0.0f;
    mBlendFromPrevious = false;
    mLockTarget = false;
    SwitchTo(KeyedName::Of(kDriveAction));
    // SwitchTo does nothing when the right action is already running, so the action's own state
    // has to be reset separately.
    if (mAction != nullptr) mAction->Reset();
}

// ---- free functions ----------------------------------------------------------------------

void Update(float dt) {
    for (int view = 1; view <= 2; ++view) {
        IPlayer* player = FindPlayerForView(view);
        Director* director = FindDirectorForView(view);
        if (director != nullptr && player == nullptr) {
            delete director;
        } else if (player != nullptr && director == nullptr) {
            new Director(view); // joins the list; none this frame when memory is short
        }
    }
    const DirectorSnapshot directors = Snapshot();
    for (Director* d : directors)
        d->Update(dt);
}

Director* FindDirectorForView(int viewIndex) {
    for (Director* d : Director::List)
        if (d->GetViewIndex() == viewIndex) return d;
    return nullptr;
}

IPlayer* FindPlayerForView(int viewIndex) {
    for (IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL); p != nullptr; p = IPlayer::Next(p, PLAYER_LOCAL))
        if (p->GetViewIndex() == viewIndex) return p;
    return nullptr;
}

Director* FindDirectorForCar(uint32_t worldId) {
    for (Director* d : Director::List) {
        IPlayer* player = FindPlayerForView(d->GetViewIndex());
        const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
        if (simable != nullptr && simable->GetWorldID() == worldId) return d;
    }
    return nullptr;
}

HSIMABLE FindViewTarget(int viewIndex) {
    IPlayer* player = FindPlayerForView(viewIndex == 15 ? 1 : viewIndex);
    if (player == nullptr || player->GetSettings() == nullptr) return nullptr;
    ISimable* simable = player->GetSimable();
    CameraCinematics& cinematics = CameraCinematicsService::Get();
    if (simable == nullptr && cinematics.ActivityExists())
        simable = cinematics.GetCar(HashString32(viewIndex == 2 ? "car2" : "car1"));
    if (simable == nullptr || simable->GetWorldID() == 0) return nullptr;
    return simable->GetInstanceHandle();
}

bool IsCinematicCameraActive(int viewIndex) {
    if (FindDirectorForView(viewIndex) == nullptr) return false;
    CameraCinematics& cinematics = CameraCinematicsService::Get();
    // With an activity, both its playback and its camera scene must be running; picture-in-picture
    // counts when there is no activity. If neither applies, a pending request still makes the
    // camera active.
    if (cinematics.ActivityExists()) {
        if (cinematics.IsPlaying() && cinematics.IsCameraSceneRunning()) return true;
    } else if (cinematics.IsPictureInPictureRunning()) {
        return true;
    }
    return ICE::System::HasRequest();
}

void CheckCrashCamera(Director& director) {
    // The first timer keeps a running hold from being restarted at 35 every frame; the second
    // enforces the 5-second wait after one ran out.
    if (director.GetTrackCarHold() > 0.0f || director.GetHoldAfterTrackCar() > 0.0f) return;
    if (IsPursuitBreakerBlendRaised()) return;
    CameraMover* mover = GetViewCameraMover(director.GetViewIndex());
    if (mover == nullptr || mover->GetType() != CameraMover::kDriving) return;
    const CameraAnchor* anchor = mover->GetAnchor();
    if (anchor == nullptr) return;
    const bool knocked = anchor->impactA > 0.25f || anchor->impactB > 0.25f || anchor->impactC > 0.25f;
    // Goes on when the car was knocked while off its wheels, or when it is faster than 20 whatever
    // the knocks. With impactA at 0.3, wheels on the ground and speed 10 it returns here; the same
    // car at speed 25 reaches the orientation test.
    if (!(knocked && !anchor->wheelsOnGround) && !(anchor->speed > 20.0f)) return;
    if (anchor->orientation.m[2][2] < 0.0f) StartTrackCarHold(director);
}

void SwitchViewCamera(int viewIndex, const char* actionName) {
    if (Director* d = FindDirectorForView(viewIndex)) d->SwitchTo(KeyedName::Of(actionName));
}

void StartTrackCarForRaceOver(IPlayer& player) {
    if (Sim::CountLocalPlayers() > 1) return;
    Director* d = FindDirectorForView(player.GetViewIndex());
    if (d == nullptr) return;
    d->mDesiredAction = KeyedName::Of(kTrackCarAction);
    // This also cuts a running 35-second hold down to 2 seconds.
    d->mTrackCarHold = 2.0f;
    d->SwitchTo(d->mDesiredAction);
}

void StartTrackCarHold(Director& director) {
    director.mDesiredAction = KeyedName::Of(kTrackCarAction);
    director.mTrackCarHold = 35.0f;
    director.SwitchTo(director.mDesiredAction);
}

void EndTrackCarHold(uint32_t worldId) {
    Director* d = FindDirectorForCar(worldId);
    // A 35-second hold that has fallen below 33 has run for more than 2 seconds. The -1 switches
    // nothing by itself: the next SelectAction treats it as a hold that ran out, even during a
    // pause.
    if (d != nullptr && d->mTrackCarHold < 33.0f) d->mTrackCarHold = -1.0f;
}

void ResetAllDirectors() {
    const DirectorSnapshot directors = Snapshot();
    for (Director* d : directors)
        d->Reset();
}

void DeleteAllDirectors() {
    const DirectorSnapshot directors = Snapshot();
    for (Director* d : directors)
        delete d;
}

void SetIceAnchorFrozen(bool frozen) {
    for (Director* d : Director::List)
        if (SameKey(d->GetAction(), Attrib::StringToKey(kIceAction)))
            d->GetAction()->SetParameter(frozen ? 1.0f : 0.0f);
}

} // namespace CameraAI
