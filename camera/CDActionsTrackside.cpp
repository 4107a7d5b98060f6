/*
 * Runs the camera actions that watch a car from beside the track, and keeps a record of the
 * followed car up to date for their movers. On each update a car-following action rebinds if the
 * player's car has changed, turns the car's world matrix into a frame at its base and hands that
 * to the anchor, which the mover reads through a raw pointer. The attachment list reports when the
 * player or the car goes away, so that the stored pointers can be cleared. The race-start action
 * follows no car and only owns its mover.
 */
#include "camera/CDActionsTrackside.h"

#include "camera/CDActionDrive.h"
#include "camera/CameraMath.h"
#include "camera/CameraSettings.h"
#include "camera/TracksideCameraMovers.h"
#include "core/FastMem.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cmath>

using namespace CameraMath;

namespace {

// The racer flag that keeps the anchor moving while the game is paused.
constexpr uint32_t kRacerFlagUpdateWhilePaused = 4;

template <class T> T* Face(const UCOM::IUnknown* object) {
    return CameraAI::FaceOf<T>(object);
}

// These objects are built during static initialisation, each pairing the hash of an action's name
// with the Create function that makes it.
const CameraAI::ActionFactory::Prototype gTrackCarFactory(UCrc32(CameraAI::kTrackCarAction),
                                                          &CameraAI::CDActionTrackCar::Create);
const CameraAI::ActionFactory::Prototype gShowcaseFactory(UCrc32(CameraAI::CDActionShowcase::kName),
                                                          &CameraAI::CDActionShowcase::Create);
const CameraAI::ActionFactory::Prototype gRaceStartFactory(UCrc32(CameraAI::CDActionRaceStart::kName),
                                                           &CameraAI::CDActionRaceStart::Create);

} // namespace

namespace CameraAI {

// The matrix supplies the orientation and the rigid body the position; without a rigid body the
// matrix's own translation stays. `frame` may already be overwritten when the result is false, so
// a caller must not use it then.
bool CarBaseFrame(const WorldConn::Reference& reference, const IVehicle* car, Matrix4& frame) {
    if (car == nullptr) return false;
    const Matrix4* body = reference.GetMatrix();
    if (body == nullptr) return false;
    frame = *body;
    const ISimable* simable = car->GetSimable();
    const IRigidBody* rigid = simable != nullptr ? simable->GetRigidBody() : nullptr;
    if (rigid == nullptr) return IsFinite(frame);
    // Half the height is taken off in the body's own axes and then turned to the world, which
    // keeps the point under the car when it tilts. An upright body 1.4 high at y = 10 gives y =
    // 9.3. The change to render axes comes only after the sum, because both terms are in sim axes.
    Vector3 offset{0.0f, -rigid->GetDimension().y * 0.5f, 0.0f};
    rigid->ConvertLocalToWorld(offset, false);
    const Vector3& p = rigid->GetPosition();
    SetRow(frame, 3, SimToRender(Vector3{p.x + offset.x, p.y + offset.y, p.z + offset.z}));
    return IsFinite(frame);
}

uint32_t CarCameraSetKey(const IVehicle* car) {
    if (car == nullptr) return 0;
    const FEBlueprint* blueprint = car->GetBlueprint();
    // Without a blueprint element 0 is read, whereas without a car the key itself is 0.
    const uint32_t element = blueprint != nullptr ? blueprint->mBlueprintType : 0;
    return CameraSettingsData::ReferencedKey(car->GetVehicleAttributes(), CameraSettingsData::kCarRenderClass,
                                             element);
}

// ---- following the player's car ------------------------------------------------------------

IPlayer* CarFollowingAction::PlayerChecks(const Director& director) {
    IPlayer* player = FindPlayerForView(director.GetViewIndex());
    if (player == nullptr || player->GetSettings() == nullptr) return nullptr;
    const ISimable* simable = player->GetSimable();
    if (simable == nullptr || simable->GetWorldID() == 0) return nullptr;
    return player;
}

CarFollowingAction::CarFollowingAction(Director& director, IPlayer& player)
    : Action(director), UCOM::Object(2), IAttachable(this), mPlayer(&player),
      mAnchor(std::make_unique<CameraAnchor>()),
      mAttachments(std::make_unique<Sim::Attachments>(static_cast<IAttachable*>(this))) {
    // The player's IAttachable is kept beside the pointer because OnDetached receives only that
    // interface and has to recognise the player by it.
    mAttachments->Attach(mPlayer);
    mPlayerLink = Face<IAttachable>(mPlayer);
}

CarFollowingAction::~CarFollowingAction() {
    // An action that let its list go already (in its own order) has nothing
    // left here but the reference.
    if (mAttachments != nullptr) {
        if (mPlayer != nullptr) mAttachments->Detach(mPlayer);
        DropCar();
    }
    mAnchor.reset();
    mAttachments.reset();
    mReference.Release();
}

bool CarFollowingAction::Attach(UCOM::IUnknown* object) {
    return mAttachments->Attach(object);
}

bool CarFollowingAction::Detach(UCOM::IUnknown* object) {
    return mAttachments->Detach(object);
}

bool CarFollowingAction::IsAttached(const UCOM::IUnknown* object) const {
    return mAttachments->IsAttached(object);
}

void CarFollowingAction::OnDetached(IAttachable* other) {
    if (other == nullptr) return;
    // The departing object may be half destroyed: it is known by the link
    // it had when it was attached, never asked again.
    if (mPlayer != nullptr && mPlayerLink == other) mPlayer = nullptr, mPlayerLink = nullptr;
    // With mCar null CarBaseFrame fails, so the anchor keeps its last pose until another car is
    // bound.
    if (mCar != nullptr && mCarLink == other) {
        mCarLink = nullptr;
        mCar = nullptr;
        mReference.Set(0);
        mAnchor->worldId = 0;
    }
}

void CarFollowingAction::DropCar() {
    if (mCar == nullptr || mAttachments == nullptr) return;
    // The pointer is copied first because a successful Detach can reach OnDetached, which clears
    // mCar while the call is still running.
    IVehicle* car = mCar;
    if (!mAttachments->Detach(car)) {
        // A car without an attachment interface leaves without a notice.
        mReference.Set(0);
        mAnchor->worldId = 0;
    }
    mCar = nullptr;
    mCarLink = nullptr;
}

// Cars are compared by their simable, so this can be called on every update and returns false
// while the car is unchanged. If the player has no simable, or the simable no vehicle interface,
// the car followed so far stays bound.
bool CarFollowingAction::BindPlayerCar(bool honourLock) {
    if (mPlayer == nullptr) return false;
    ISimable* simable = mPlayer->GetSimable();
    if (simable == nullptr) return false;
    if (mCar != nullptr && mCar->GetSimable() == simable) return false;
    if (honourLock && mDirector.GetLockTarget()) return false;
    IVehicle* vehicle = Face<IVehicle>(simable);
    if (vehicle == nullptr) return false;
    DropCar();
    mReference.Set(vehicle->GetSimable()->GetWorldID());
    // The old car is gone by this point, so a car without a world matrix leaves none followed. As
    // mCar is then null, the next call tries again.
    if (mReference.GetMatrix() == nullptr) return false;
    mCar = vehicle;
    mCarLink = Face<IAttachable>(vehicle);
    mAttachments->Attach(vehicle);
    mAnchor->worldId = simable->GetWorldID();
    return true;
}

// The lock on the director's target is ignored here. Top speed is read only when a car is newly
// bound, not on every update.
void CarFollowingAction::AcquireCar(bool topSpeed) {
    if (!BindPlayerCar(false) || !topSpeed) return;
    if (const ITransmission* gearbox = Face<ITransmission>(mCar)) mAnchor->topSpeed = gearbox->GetMaxSpeed();
}

GRacerInfo* CarFollowingAction::ReadPausedFlag() {
    const GRaceStatus* race = GRaceStatus::Get();
    const ISimable* simable = mPlayer != nullptr ? mPlayer->GetSimable() : nullptr;
    GRacerInfo* racer = race != nullptr && simable != nullptr
                            ? const_cast<GRaceStatus*>(race)->GetRacerInfo(simable->GetInstanceHandle())
                            : nullptr;
    // The flag is written on every call, so it drops back to false once the race or the racer is
    // gone and the anchor then stops during a pause.
    mAnchor->updateWhilePaused = racer != nullptr && racer->TestFlags(kRacerFlagUpdateWhilePaused);
    return racer;
}

bool CarFollowingAction::UpdateAnchor(float dt) {
    Matrix4 frame;
    if (!CarBaseFrame(mReference, mCar, frame)) return false;
    mAnchor->Update(dt, frame);
    return true;
}

// ---- the trackside camera ------------------------------------------------------------------

Action* CDActionTrackCar::Create(Director& director) {
    IPlayer* player = PlayerChecks(director);
    return player != nullptr ? new CDActionTrackCar(director, *player) : nullptr;
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null,
// which Create then returns.
void* CDActionTrackCar::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionTrackCar::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

CDActionTrackCar::CDActionTrackCar(Director& director, IPlayer& player)
    : CarFollowingAction(director, player) {
    AcquireCar(true);
    // This has to come before UpdateAnchor, since the anchor tests the flag when the game is
    // paused.
    ReadPausedFlag();
    // The anchor starts at the car with the car's own motion, so that the
    // first spot is chosen ahead of a moving car, as every later one is.
    if (UpdateAnchor(0.0f))
        if (const ISimable* simable = mCar->GetSimable()) {
            // A time step of 0 moves the anchor but gives it no velocity, so the velocity is read
            // from the simable instead.
            Vector3 v{};
            simable->GetLinearVelocity(v);
            const bVector3 velocity = SimToRender(v);
            if (IsFinite(velocity)) {
                mAnchor->velocity = velocity;
                // Speed is set together with velocity because the next anchor update derives the
                // acceleration from the change in this stored speed.
                mAnchor->speed = Length(velocity);
            }
        }
    mMover = new TrackCarCameraMover(mViewIndex, mAnchor.get(), false);
    mMover->Reset();
}

CDActionTrackCar::~CDActionTrackCar() {
    // The mover holds a pointer into the anchor, and the base destructor frees the anchor
    // afterwards, so the mover has to go first.
    delete mMover;
    mMover = nullptr;
}

const KeyedName& CDActionTrackCar::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

CameraMover* CDActionTrackCar::GetCameraMover() const {
    return mMover;
}

void CDActionTrackCar::Update(float dt) {
    if (mPlayer == nullptr) {
        DropCar();
        return;
    }
    AcquireCar(true);
    ReadPausedFlag();
    if (mCar == nullptr) return;
    Matrix4 frame;
    // The frame is tested before anything is written, so on failure the anchor keeps both its pose
    // and its wheel state.
    if (!CarBaseFrame(mReference, mCar, frame)) return;
    const IChassis* chassis = Face<IChassis>(mCar);
    mAnchor->wheelsOnGround = chassis != nullptr && chassis->GetNumWheelsOnGround() > 0;
    mAnchor->Update(dt, frame);
}

// ---- the showcase camera -------------------------------------------------------------------

Action* CDActionShowcase::Create(Director& director) {
    IPlayer* player = PlayerChecks(director);
    return player != nullptr ? new CDActionShowcase(director, *player) : nullptr;
}

void* CDActionShowcase::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionShowcase::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

CDActionShowcase::CDActionShowcase(Director& director, IPlayer& player)
    : CarFollowingAction(director, player) {
    AcquireCar(false);
    UpdateAnchor(0.0f);
    // The side is chosen once, at construction, and stays the same however the cars move later.
    mMover = new ShowcaseCameraMover(mViewIndex, mAnchor.get(), ChooseOtherSide());
    mMover->Reset();
}

CDActionShowcase::~CDActionShowcase() {
    delete mMover;
    mMover = nullptr;
}

const KeyedName& CDActionShowcase::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

CameraMover* CDActionShowcase::GetCameraMover() const {
    return mMover;
}

// The paused flag is not read for this action, so its anchor stands still while the game is
// paused.
void CDActionShowcase::Update(float dt) {
    if (mPlayer == nullptr) {
        DropCar();
        return;
    }
    AcquireCar(false);
    UpdateAnchor(dt);
}

bool CDActionShowcase::ChooseOtherSide() {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return false;
    Vector3 playerHeading{}, playerPosition{}, otherPosition{};
    int playerWord = 0, otherWord = 0;
    // If several racers are not players, the last one found is the one compared.
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo* racer = race->GetRacerInfoByIndex(i);
        const ISimable* simable = racer != nullptr ? ISimable::FindInstance(racer->simable) : nullptr;
        if (simable == nullptr) continue;
        Matrix4 m;
        simable->GetTransform(m);
        Vector3 v{};
        simable->GetLinearVelocity(v);
        Vector3 heading{m.m[0][0], m.m[0][1], m.m[0][2]};
        const float v2 = v.x * v.x + v.y * v.y + v.z * v.z;
        // Above about 0.32 m/s (0.1 is the squared speed) the direction of travel replaces the
        // first row of the transform, which serves as heading for a car at rest. The threshold
        // also keeps the square root away from zero.
        if (v2 > 0.1f) {
            const float inv = 1.0f / std::sqrt(v2);
            heading = Vector3{v.x * inv, v.y * inv, v.z * inv};
        }
        const Vector3 position{m.m[3][0], m.m[3][1], m.m[3][2]};
        if (simable->IsPlayer()) {
            playerHeading = heading, playerPosition = position, playerWord = racer->place;
        } else {
            otherPosition = position, otherWord = racer->place;
        }
    }
    // A place of 0 here means that the player or the opponent was not found.
    if (playerWord == 0 || otherWord == 0) return false;
    const float dx = otherPosition.x - playerPosition.x, dz = otherPosition.z - playerPosition.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // The second test rejects cars at the same spot, which would divide by zero below, and also a
    // distance that is NaN.
    if (distance > 6.0f || !(distance > 0.0f)) return false;
    // s = (0, 1, 0) × heading, horizontal.
    const float sx = playerHeading.z, sz = -playerHeading.x;
    // Only the sign matters: positive means the opponent lies towards s. With heading (0, 0, 1), s
    // is (1, 0, 0); an opponent at dx = 3, dz = 0 gives sd = 1, so the result is true for a player
    // in place 1 and false in place 2. Any other place gives false.
    const float sd = (sx * dx + sz * dz) / distance;
    return (playerWord == 1 && sd > 0.0f) || (playerWord == 2 && sd < 0.0f);
}

// ---- the race-start camera -----------------------------------------------------------------

Action* CDActionRaceStart::Create(Director& director) {
    return new CDActionRaceStart(director);
}

void* CDActionRaceStart::operator new(std::size_t size) noexcept {
    return FastMemAlloc(size, kName);
}

void CDActionRaceStart::operator delete(void* block, std::size_t size) noexcept {
    FastMemFree(block, size, kName);
}

// No player is needed, and as Update is empty the action itself changes nothing after
// construction.
CDActionRaceStart::CDActionRaceStart(Director& director) : Action(director), UCOM::Object(1) {
    mMover = new RaceStartCameraMover(mViewIndex, V(0.0f, 0.0f, 0.0f), 0);
    mMover->Reset();
}

CDActionRaceStart::~CDActionRaceStart() {
    delete mMover;
    mMover = nullptr;
}

const KeyedName& CDActionRaceStart::GetName() const {
    static const KeyedName name = KeyedName::Of(kName);
    return name;
}

CameraMover* CDActionRaceStart::GetCameraMover() const {
    return mMover;
}

} // namespace CameraAI
