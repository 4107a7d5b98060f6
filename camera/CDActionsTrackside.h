#pragma once
// The actions whose cameras stand beside the track: the trackside camera
// the director holds after a crash or at the race's end (CDActionTrackCar),
// and the showcase and race-start cameras that run only when a caller names
// them (CDActionShowcase, CDActionRaceStart). The first two follow the car
// of the view's player through an attachment list, so they learn when the
// player or the car goes away.
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "core/UCOM.h"
#include "game/sim/Attachable.h"
#include "world/WorldConn.h"

#include <memory>

class IVehicle;
struct GRacerInfo;
class ShowcaseCameraMover;
class TrackCarCameraMover;
class RaceStartCameraMover;

namespace CameraAI {

// The object's interface of that type, or null (also for a null object).
template <class T> T* FaceOf(const UCOM::IUnknown* object) {
    T* out = nullptr;
    if (object != nullptr) object->QueryInterface(&out);
    return out;
}

// The part of an action that follows the player's car: the attachment list,
// the car's world reference and its anchor. The drive action builds on it
// with its own acquisition (the locked target, the collision listener and
// the full anchor).
class CarFollowingAction : public Action, public UCOM::Object, public IAttachable {
public:
    CarFollowingAction(Director& director, IPlayer& player);
    ~CarFollowingAction() override;

    void Reset() override {}

    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable*) override {}
    // The player or the followed car going away clears it (for the car also
    // its reference and the anchor's world id).
    void OnDetached(IAttachable* other) override;
    const Sim::Attachments* GetAttachments() const override { return mAttachments.get(); }

    IVehicle* GetFollowedCar() const { return mCar; }
    const CameraAnchor& GetAnchor() const { return *mAnchor; }

    // The view has a player with a settings record whose object has a world
    // body; the player then, else null.
    static IPlayer* PlayerChecks(const Director& director);

protected:
    // The player's car becomes the followed one (the anchor's world id and,
    // when asked, its top speed filled).
    void AcquireCar(bool topSpeed);
    // The player's car bound, attached and named in the anchor; true only
    // when a car was newly bound (never while the director locks its target
    // when `honourLock` is set).
    bool BindPlayerCar(bool honourLock);
    void DropCar();
    // updateWhilePaused from the player's racer (false without one); the
    // racer, or null.
    GRacerInfo* ReadPausedFlag();
    // The anchor moved to the car's base point; false without a bound car.
    bool UpdateAnchor(float dt);

    IPlayer* mPlayer;
    IVehicle* mCar = nullptr;
    IAttachable* mPlayerLink = nullptr;
    IAttachable* mCarLink = nullptr;
    WorldConn::Reference mReference;
    std::unique_ptr<CameraAnchor> mAnchor;
    std::unique_ptr<Sim::Attachments> mAttachments;
};

class CDActionTrackCar final : public CarFollowingAction {
public:
    static constexpr const char* kName = kTrackCarAction;
    static Action* Create(Director& director);
    CDActionTrackCar(Director& director, IPlayer& player);
    ~CDActionTrackCar() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float dt) override;
    const KeyedName& GetName() const override;
    CameraMover* GetCameraMover() const override;

private:
    TrackCarCameraMover* mMover = nullptr;
};

class CDActionShowcase final : public CarFollowingAction {
public:
    static constexpr const char* kName = "CDActionShowcase";
    static Action* Create(Director& director);
    CDActionShowcase(Director& director, IPlayer& player);
    ~CDActionShowcase() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float dt) override;
    const KeyedName& GetName() const override;
    CameraMover* GetCameraMover() const override;

    // Whether the showcase camera stands on the car's other side: on a
    // two-car grid, the side away from the opponent.
    static bool ChooseOtherSide();

private:
    ShowcaseCameraMover* mMover = nullptr;
};

class CDActionRaceStart final : public Action, public UCOM::Object {
public:
    static constexpr const char* kName = "CDActionRaceStart";
    static Action* Create(Director& director);
    explicit CDActionRaceStart(Director& director);
    ~CDActionRaceStart() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float) override {}
    void Reset() override {}
    const KeyedName& GetName() const override;
    CameraMover* GetCameraMover() const override;

private:
    RaceStartCameraMover* mMover = nullptr;
};

} // namespace CameraAI

namespace CameraAI {
// The frame an action hands its anchor: the car's world-body matrix with the
// translation moved to the car's base point (half the body's height below
// its centre). False without a bound body or for a frame that is not finite.
bool CarBaseFrame(const WorldConn::Reference& reference, const IVehicle* car, Matrix4& frame);
// The key of the car's per-car render collection (its camera set), read at
// the element its configuration names; 0 without one.
uint32_t CarCameraSetKey(const IVehicle* car);
} // namespace CameraAI
