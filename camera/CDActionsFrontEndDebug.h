#pragma once
// The front-end camera action (the garage's orbit camera continuing from the
// last picture of a cinematic that ended in the front end) and the debug
// actions: the debug camera (the free-flying world camera and the car
// camera, alternately on successive creations) and the watch-car camera (a
// driving camera on a vehicle of a global vehicle list). Nothing in the
// game names the debug actions; they run when a caller names them.
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "core/Listable.h"
#include "core/UCOM.h"
#include "world/WorldConn.h"

#include <memory>

class ActionQueue;
class DebugCameraMover;
class DrivingCameraMover;
class ISimable;

namespace CameraAI {

class CDActionFE final : public Action, public UCOM::Object {
public:
    static constexpr const char* kName = kFrontEndAction;
    static Action* Create(Director& director);
    explicit CDActionFE(Director& director);
    ~CDActionFE() override = default;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float) override {}
    void Reset() override {}
    const KeyedName& GetName() const override;
    // The garage's orbit camera; null without a garage screen.
    CameraMover* GetCameraMover() const override;
};

class CDActionDebug final : public Action, public UCOM::Object {
public:
    static constexpr const char* kName = "CDActionDebug";
    // The input action that leaves the debug camera.
    static constexpr int kLeaveAction = 39;
    static Action* Create(Director& director);
    explicit CDActionDebug(Director& director);
    ~CDActionDebug() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float dt) override;
    void Reset() override {}
    const KeyedName& GetName() const override;
    KeyedName GetNextAction() const override;
    CameraMover* GetCameraMover() const override;

    ActionQueue* GetQueue() const { return mQueue.get(); }

private:
    std::unique_ptr<ActionQueue> mQueue;
    KeyedName mStoredName;
    bool mLeave = false;
    DebugCameraMover* mMover = nullptr;
};

// The watch-car camera's interface: the car it watches.
class IDebugWatchCar : public UCOM::IUnknown, public UTL::Listable<IDebugWatchCar, 2> {
public:
    static const char* IdName() { return "IDebugWatchCar"; }
    explicit IDebugWatchCar(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDebugWatchCar>()) {}
    virtual ~IDebugWatchCar() = default;
    virtual ISimable* GetWatchedSimable() const = 0;
};

class CDActionDebugWatchCar final : public Action, public UCOM::Object, public IDebugWatchCar {
public:
    static constexpr const char* kName = "CDActionDebugWatchCar";
    static Action* Create(Director& director);
    explicit CDActionDebugWatchCar(Director& director);
    ~CDActionDebugWatchCar() override;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;

    void Update(float dt) override;
    void Reset() override {}
    const KeyedName& GetName() const override;
    // The stored name at once, unless the debug-hold flag is set.
    KeyedName GetNextAction() const override;
    CameraMover* GetCameraMover() const override;
    ISimable* GetWatchedSimable() const override;

    // The process-wide choice of the watched vehicle (0 and 0 at start:
    // the first vehicle of list 0) and the hold flag (off).
    static int& VehicleList();
    static int& ListPosition();
    static bool& DebugHold();

    const CameraAnchor& GetAnchor() const { return *mAnchor; }

private:
    KeyedName mStoredName;
    HSIMABLE mWatched = nullptr;
    WorldConn::Reference mReference;
    std::unique_ptr<CameraAnchor> mAnchor;
    DrivingCameraMover* mMover = nullptr;
};

} // namespace CameraAI
