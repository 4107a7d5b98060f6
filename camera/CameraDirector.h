#pragma once
// The camera director: one per local player view (views 1 and 2, at most two
// live), which chooses the view's camera action by name every frame. Its
// rules, in order: the cinematic camera while a cinematic plays on the view,
// the track-car camera while a hold timer runs, the front-end camera when a
// cinematic ends in the front end, otherwise the drive camera; the running
// action may ask for another by name. Actions are made through a factory
// keyed by the hash of their class name; a name nobody registered, or a
// factory that refuses, leaves the current action in place.
//
// The camera update event runs CameraAI::Update and then the movers
// (UpdateCameraMovers).
#include "core/Factory.h"
#include "core/Hash.h"
#include "core/Listable.h"

#include <cstdint>
#include <memory>

class ActionQueue;
class CameraMover;
class IPlayer;
struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

namespace CameraAI {

// A name with its key (Attrib::StringToKey of the name).
struct KeyedName {
    uint32_t key = 0;
    const char* name = "";

    static KeyedName Of(const char* name);
    bool IsEmpty() const { return name == nullptr || name[0] == '\0'; }
};

class Director;

// The director's unit of choice: an object made by name that owns the
// movers of one view while the director keeps it.
class Action {
public:
    explicit Action(Director& director);
    virtual ~Action() = default;
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

    virtual void Update(float dt) = 0;
    virtual void Reset() = 0;
    virtual const KeyedName& GetName() const = 0;
    // A request for another action; the empty name for none.
    virtual KeyedName GetNextAction() const { return KeyedName{}; }
    virtual CameraMover* GetCameraMover() const = 0;
    virtual void SetParameter(float) {}

    Director& GetDirector() const { return mDirector; }
    int GetViewIndex() const { return mViewIndex; }

protected:
    Director& mDirector;
    int mViewIndex;
};

// The action factory: {name key, create function (director) → action or
// null}, filled by static initialisers, found by key.
using ActionFactory = UCOM::Factory<Director&, Action, UCrc32>;

class Director : public UTL::Listable<Director, 2> {
public:
    explicit Director(int viewIndex);
    virtual ~Director();
    Director(const Director&) = delete;
    Director& operator=(const Director&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    // Timers down (unless paused), the choice, the action's update.
    void Update(float dt);
    void SelectAction();
    // An immediate switch by name.
    void SwitchTo(const KeyedName& name);
    // Back to the drive camera.
    void Reset();

    int GetViewIndex() const { return mViewIndex; }
    Action* GetAction() const { return mAction; }
    HSIMABLE GetTarget() const { return mTarget; }
    const KeyedName& GetDesiredAction() const { return mDesiredAction; }
    float GetTrackCarHold() const { return mTrackCarHold; }
    float GetHoldAfterTrackCar() const { return mHoldAfterTrackCar; }
    bool GetBlendFromPrevious() const { return mBlendFromPrevious; }
    bool GetLockTarget() const { return mLockTarget; }

    friend void StartTrackCarForRaceOver(IPlayer& player);
    friend void StartTrackCarHold(Director& director);
    friend void EndTrackCarHold(uint32_t worldId);

private:
    // Steps 8 to 10 of the choice: make the desired action, replace the
    // current one and report the change.
    bool CreateDesired(bool clearBlend);

    int32_t mViewIndex;
    HSIMABLE mTarget = nullptr;
    KeyedName mDesiredAction;
    Action* mAction = nullptr;
    float mTrackCarHold = 0.0f;
    float mHoldAfterTrackCar = 0.0f;
    bool mBlendFromPrevious = false;
    bool mLockTarget = false;
    // Bound to the debug controller configuration, never enabled or read.
    std::unique_ptr<ActionQueue> mDebugQueue;
};

// The per-frame entry: directors made for views that gained a local player
// and deleted for views that lost theirs, then every director's update.
void Update(float dt);

Director* FindDirectorForView(int viewIndex);
// The first local player whose view number is viewIndex.
IPlayer* FindPlayerForView(int viewIndex);
// The director whose view's player drives the object of that world id.
Director* FindDirectorForCar(uint32_t worldId);
// The handle of the object the next action of the view should follow (view
// 15 counts as view 1); 0 when there is none or it has no world body.
HSIMABLE FindViewTarget(int viewIndex);
bool IsCinematicCameraActive(int viewIndex);
// The automatic track-car camera: a car upside down after a hard knock in
// the air, or at speed, gets the 35-second hold.
void CheckCrashCamera(Director& director);
void SwitchViewCamera(int viewIndex, const char* actionName);
// The 2-second track-car camera on the finishing player's car (one local
// player only).
void StartTrackCarForRaceOver(IPlayer& player);
void StartTrackCarHold(Director& director);
// Ends the hold of that car's director once its first 2 seconds are past.
void EndTrackCarHold(uint32_t worldId);
void ResetAllDirectors();
void DeleteAllDirectors();
// For every director running the cinematic action: the action's parameter
// 1 (frozen) or 0.
void SetIceAnchorFrozen(bool frozen);

// Action names the director chooses by itself.
inline constexpr const char* kDriveAction = "CDActionDrive";
inline constexpr const char* kIceAction = "CDActionIce";
inline constexpr const char* kTrackCarAction = "CDActionTrackCar";
inline constexpr const char* kFrontEndAction = "CDActionFE";

} // namespace CameraAI
