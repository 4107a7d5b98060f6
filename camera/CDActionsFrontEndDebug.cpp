/*
 * Supplies three camera actions: one that hands the last picture to the garage's orbit camera, a
 * debug camera, and a driving camera on a vehicle from the global lists. The front-end action does
 * its work once, in its constructor, and borrows the garage's mover, while the other two own
 * theirs. Both debug actions store the name of the action they replace, and GetNextAction returns
 * it to go back there. The watched vehicle comes from process-wide values that Update reads again,
 * so a change reaches a running action.
 */
#include "camera/CDActionsFrontEndDebug.h"

#include "camera/CDActionsTrackside.h"
#include "camera/Camera.h"
#include "camera/CameraMath.h"
#include "camera/CameraServices.h"
#include "camera/DrivingCameraMover.h"
#include "camera/GarageDebugCameraMovers.h"
#include "core/Angle16.h"
#include "core/FastMem.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "input/ActionQueue.h"
#include "vehicle/behavior/IVehicle.h"

#include <cmath>

using namespace CameraMath;

namespace {

constexpr uint32_t kDebugConfigKey = 0x98C7A2F5u;
constexpr int kNumVehicleLists = 12;

// A full turn is 65536 units, so 16384 becomes 90 degrees.
float AngleDegrees(Angle16 a) {
    return float(a) * 360.0f / 65536.0f;
}

// Debug cameras alternate: the world one first.
bool gNextDebugIsCar = false;

const CameraAI::ActionFactory::Prototype gFrontEndFactory(UCrc32(CameraAI::kFrontEndAction),
                                                          &CameraAI::CDActionFE::Create);
const CameraAI::ActionFactory::Prototype gDebugFactory(UCrc32(CameraAI::CDActionDebug::kName),
                                                       &CameraAI::CDActionDebug::Create);
const CameraAI::ActionFactory::Prototype gWatchCarFactory(UCrc32(CameraAI::CDActionDebugWatchCar::kName),
                                                          &CameraAI::CDActionDebugWatchCar::Create);

} // namespace

namespace CameraAI {

// ---- the front-end camera ------------------------------------------------------------------

Action* CDActionFE::Create(Director& director) {
    IPlayer* player = FindPlayerForView(director.GetViewIndex());
    if (player == nullptr || player->GetSettings() == nullptr) return nullptr;
    return new CDActionFE(director);
}

void* CDActionFE::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionFE::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

CDActionFE::CDActionFE(Director& director) : Action(director), UCOM::Object(1) {
    CameraGarage& garage = CameraGarageService::Get();
    SelectCarCameraMover* orbit = garage.GetSelectCarMover();
    bVector3 centre{};
    const Camera* camera = orbit != nullptr ? orbit->GetCamera() : nullptr;
    // Without an orbit mover, its camera or an orbit centre, the action still exists but starts no
    // move.
    if (orbit == nullptr || camera == nullptr || !garage.GetOrbitCentre(centre)) return;
    // The orbit camera starts from the picture the cinematic left.
    const bVector3 d = camera->GetDirection();
    // The length of the direction on the ground plane, against which elevation is measured. For d
    // = (0.5, 0.5, 0.707) it is about 0.707, so elevation and yaw are both about 45 degrees.
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    const float elevation = AngleDegrees(ATan2Angle16(d.z, flat));
    const float yaw = AngleDegrees(ATan2Angle16(d.y, d.x));
    const float distance = Length(Sub(camera->GetPosition(), camera->GetTarget()));
    const Matrix4& m = camera->current.matrix;
    // Roll compares a negated axis of the camera matrix with s, a horizontal vector at right
    // angles to the view direction. A dot product of 0 gives 0 degrees, and 0.5 gives 30.
    const bVector3 n = Normalise(V(-m.m[0][0], -m.m[1][0], -m.m[2][0]));
    const bVector3 s = Normalise(Cross(V(0.0f, 0.0f, 1.0f), d));
    const float roll = AngleDegrees(ASinAngle16(Dot(s, n)));
    const float fov = AngleDegrees(camera->GetFieldOfView());
    // The look-at point is passed relative to the orbit centre: target (1, 3, 1) with centre (1,
    // 2, 0) gives (0, 1, 1).
    orbit->StartMove(V(elevation, yaw, distance), roll, fov, Sub(camera->GetTarget(), centre), 0.0f, 7.0f, 1);
}

const KeyedName& CDActionFE::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

CameraMover* CDActionFE::GetCameraMover() const {
    // Asked of the garage at each call and not stored, because this action does not own the mover
    // and there may be none.
    return CameraGarageService::Get().GetSelectCarMover();
}

// ---- the debug camera ----------------------------------------------------------------------

Action* CDActionDebug::Create(Director& director) {
    return new CDActionDebug(director);
}

void* CDActionDebug::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionDebug::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

CDActionDebug::CDActionDebug(Director& director)
    : Action(director), UCOM::Object(1),
      mQueue(std::make_unique<ActionQueue>(0, kDebugConfigKey, "CDActionDebug", false)) {
    mQueue->SetEnabled(false);
    bVector3 eye = V(0.0f, 0.0f, 1.0f), lookAt = V(0.0f, 0.0f, 1.0f);
    if (const Action* current = director.GetAction()) {
        mStoredName = current->GetName();
        const CameraMover* mover = current->GetCameraMover();
        if (const Camera* camera = mover != nullptr ? mover->GetCamera() : nullptr) {
            eye = camera->GetPosition();
            // A point 20 units ahead along the view: eye (0, 0, 1) and direction (1, 0, 0) give
            // (20, 0, 1).
            lookAt = Add(eye, Scale(camera->GetDirection(), 20.0f));
        }
    }
    if (gNextDebugIsCar)
        mMover = new DebugCarCameraMover(mViewIndex, eye, lookAt, 0);
    else
        mMover = new DebugWorldCameraMover(mViewIndex, eye, lookAt, 0);
    // The flag outlives the action, so the next debug camera created gets the other mover.
    gNextDebugIsCar = !gNextDebugIsCar;
}

CDActionDebug::~CDActionDebug() {
    delete mMover;
    mMover = nullptr;
    mQueue.reset();
}

const KeyedName& CDActionDebug::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

KeyedName CDActionDebug::GetNextAction() const {
    return mLeave ? mStoredName : KeyedName{};
}

CameraMover* CDActionDebug::GetCameraMover() const {
    return mMover;
}

void CDActionDebug::Update(float) {
    // Other inputs are popped and dropped. mLeave is not cleared again, so one leave action is
    // enough.
    while (!mQueue->IsEmpty()) {
        const QueuedAction* action = mQueue->GetAction();
        if (action == nullptr) break;
        if (action->id == kLeaveAction) mLeave = true;
        mQueue->PopAction();
    }
}

// ---- the watch-car camera ------------------------------------------------------------------

int& CDActionDebugWatchCar::VehicleList() {
    static int list = 0;
    return list;
}

int& CDActionDebugWatchCar::ListPosition() {
    static int position = 0;
    return position;
}

bool& CDActionDebugWatchCar::DebugHold() {
    static bool hold = false;
    return hold;
}

Action* CDActionDebugWatchCar::Create(Director& director) {
    // A current action is required because its name is where the watch-car camera returns to.
    if (director.GetAction() == nullptr) return nullptr;
    return new CDActionDebugWatchCar(director);
}

void* CDActionDebugWatchCar::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionDebugWatchCar::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

namespace {
// The vehicle the watch-car camera is set to, or null.
IVehicle* ChosenVehicle() {
    const int list = CDActionDebugWatchCar::VehicleList();
    if (list < 0 || list >= kNumVehicleLists) return nullptr;
    const unsigned count = IVehicle::Count(eVehicleList(list));
    if (count == 0) return nullptr;
    const int position = CDActionDebugWatchCar::ListPosition();
    // Wraps the position in both directions. With 5 vehicles, 7 gives 2, and -1 gives (-1 + 5) % 5
    // = 4. The casts to int matter: in unsigned arithmetic a negative position would first become
    // a huge number.
    const unsigned at = unsigned(((position % int(count)) + int(count)) % int(count));
    return IVehicle::Get(eVehicleList(list), at);
}
} // namespace

CDActionDebugWatchCar::CDActionDebugWatchCar(Director& director)
    : Action(director), UCOM::Object(2), IDebugWatchCar(this), mAnchor(std::make_unique<CameraAnchor>()) {
    if (const Action* current = director.GetAction()) mStoredName = current->GetName();
    // This lookup only selects the mover's first camera set, and it does not wrap the position.
    // mWatched stays null, so the first Update that finds a vehicle with a world body sets both
    // the car and its camera set.
    const int list = VehicleList();
    IVehicle* vehicle = nullptr;
    if (list >= 0 && list < kNumVehicleLists &&
        unsigned(ListPosition()) < IVehicle::Count(eVehicleList(list)))
        vehicle = IVehicle::Get(eVehicleList(list), unsigned(ListPosition()));
    mMover = new DrivingCameraMover(mViewIndex, mAnchor.get(), CarCameraSetKey(vehicle), 3, false);
}

CDActionDebugWatchCar::~CDActionDebugWatchCar() {
    // The mover was given a raw pointer to the anchor, so it is deleted first.
    delete mMover;
    mMover = nullptr;
    mAnchor.reset();
    mReference.Release();
}

const KeyedName& CDActionDebugWatchCar::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

KeyedName CDActionDebugWatchCar::GetNextAction() const {
    return DebugHold() ? KeyedName{} : mStoredName;
}

CameraMover* CDActionDebugWatchCar::GetCameraMover() const {
    return mMover;
}

ISimable* CDActionDebugWatchCar::GetWatchedSimable() const {
    return ISimable::FindInstance(mWatched);
}

void CDActionDebugWatchCar::Update(float dt) {
    // A watched car that went away is let go.
    if ((mWatched == nullptr || ISimable::FindInstance(mWatched) == nullptr) &&
        mReference.GetMatrix() != nullptr) {
        mWatched = nullptr;
        mReference.Set(0);
    }
    if (IVehicle* vehicle = ChosenVehicle()) {
        const ISimable* simable = vehicle->GetSimable();
        // Acts when the handle changes, so the camera set is not set again each frame. A vehicle
        // with world ID 0 is passed over and tried again at the next update, and the car watched
        // so far stays.
        if (simable != nullptr && simable->GetInstanceHandle() != mWatched && simable->GetWorldID() != 0) {
            mMover->SetCarRenderCollection(CarCameraSetKey(vehicle));
            mReference.Set(simable->GetWorldID());
            mWatched = simable->GetInstanceHandle();
        }
    }
    // Without a world body the anchor keeps its last pose.
    if (const Matrix4* matrix = mReference.GetMatrix()) {
        mAnchor->worldId = mReference.GetWorldID();
        mAnchor->Update(dt, *matrix);
    }
}

} // namespace CameraAI
