/*
 * Carries cars and helicopters from a simulation packet to the screen. A factory makes the
 * connection, Load builds the ride and requests its assets, CreatePendingCarRenderInfos hands a
 * finished drawable to OnLoaded, and the next answered Update makes the connection ready to draw.
 * PassesDrawGate and Draw record frame counters and the nearest distance, which the following
 * Update reports back to the simulation. Close gives everything back and returns the connection to
 * its new state. The numbered skins and the rim angle are shared by all connections.
 */
#include "car/drawing/VehicleRenderConn.h"

#include "attrib/Database.h"
#include "attrib/Key.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarDrawSteps.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/loader/CarLoader.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/events/Events.h"
#include "game/sim/SimSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "world/collision/WCollider.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// How far the exhaust, engine-smoke and damage effects of a car reach.
constexpr float kEffectsReach = 80.0f;

// One flag for all cars: it tells whether the latest SetAxleValues call had a value of 0 or more.
bool gAxleValuesSet = false;
// Numbered skins 1-30 taken, bit n - 1 for number n.
uint32_t gNumberedSkins = 0;
// The rim table's angle, one counter for the process.
uint16_t gRimAngle = 0xA000;
int gRimSteps = 0;
// The target of view 3's mover (the rear-view mirror), recorded while drawn.
uint32_t gMirrorTarget = 0;

const CarProjectorSlot kProjectorSlots[2] = {
    {0, 90.0f, 0x80002, 12288},
    {0x90, 10.0f, 3, 16384},
};

Vector3 EyeOf(const render::eView& view) {
    float eye[3];
    float forward[3];
    render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    return Vector3{eye[0], eye[1], eye[2]};
}

void SetRow(Matrix4& m, int row, const Vector3& v, float w) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}

Vector3 Translation(const Matrix4& m) {
    return Vector3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Gives the lowest free number, or 0 when all are taken, which callers treat as no number. With 1
// and 2 taken the mask is 0b11, so bit 0b100 is set and 3 is returned.
int TakeNumberedSkin() {
    for (int n = 1; n <= VehicleRenderConn::kNumberedSkins; ++n) {
        const uint32_t bit = 1u << (n - 1);
        if ((gNumberedSkins & bit) == 0) {
            gNumberedSkins |= bit;
            return n;
        }
    }
    return 0;
}

void GiveNumberedSkin(int n) {
    // The range check lets Close pass 0 for "no number"; without it the shift count would be -1.
    if (n >= 1 && n <= VehicleRenderConn::kNumberedSkins) gNumberedSkins &= ~(1u << (n - 1));
}

bool TakesNumberedSkins(uint32_t carType) {
    const Attrib::Instance car(CarTypeDatabase::GetCarCollection(carType));
    const auto* flag =
        static_cast<const uint8_t*>(car.GetAttributePointer(VehicleRenderConn::kNumberedSkinsKey, 0));
    // A car type without the attribute takes no number.
    return flag != nullptr && *flag != 0;
}

// The render attributes' signed spoke byte (its bit 7 is the drawable car's
// fifth flag).
int SpokeByte(const Attrib::Instance& render) {
    const Attrib::Collection* c = render.GetCollection();
    const auto* layout = static_cast<const int8_t*>(render.GetLayoutPointer());
    // Byte 92 is read only when the layout has at least 93 bytes; otherwise the result is 0, which
    // OnLoaded takes as no spoke count.
    if (c == nullptr || c->GetClass() == nullptr || layout == nullptr || c->GetClass()->GetLayoutSize() <= 92)
        return 0;
    return layout[92];
}

bool ViewIsPlayer(int id) {
    return id >= 1 && id <= 3;
}

} // namespace

// ---- VehicleRenderConn

VehicleRenderConn::VehicleRenderConn(const Sim::ConnectionData& data, uint32_t renderCarType)
    : Sim::Connection(data), mRenderCarType(renderCarType) {
    const CarTypeInfo* type = CarTypeDatabase::FindCarTypeInfo(renderCarType);
    const uint32_t key = Attrib::HashString(type != nullptr ? type->mCollectionName : "");
    mRenderAttributes.ChangeCollection(Attrib::FindCollection(kRenderClass, key));
}

VehicleRenderConn::~VehicleRenderConn() {
    Close();
    // The collider is released here and not in Close, so a connection that is closed and loaded
    // again keeps using the same one.
    if (mCollider != nullptr) {
        WCollider::Release(mCollider);
        mCollider = nullptr;
    }
}

bool VehicleRenderConn::Load(uint32_t worldId, int32_t driverClass, bool commitNow,
                             const FEBlueprint* blueprint, bool reducedLod, IAttachmentSystem* attachments) {
    // A connection carries one load at a time: while it has a ride or a drawable, Close must come
    // first. An unknown car type is refused before anything is taken.
    if (mRenderInfo != nullptr || mRide != nullptr ||
        CarTypeDatabase::FindCarTypeInfo(mRenderCarType) == nullptr)
        return false;
    mBody.Set(worldId);
    mAttachments = attachments;
    mRide = new (std::nothrow) RideInfo();
    if (mRide == nullptr) return false;
    mRide->Init(mRenderCarType, uint32_t(driverClass), reducedLod, attachments);
    if (TakesNumberedSkins(mRenderCarType)) mNumberedSkin = TakeNumberedSkin();
    if (mNumberedSkin != 0) mRide->SetWheelMarkers(mNumberedSkin);
    mRide->SetStockParts();
    // The blueprint is written after the stock parts, so what it sets stands over them.
    if (blueprint != nullptr) FEBlueprintRide::WriteToRideInfo(*blueprint, mRide);
    RequestAssets(commitNow);
    return true;
}

void VehicleRenderConn::RequestAssets(bool commitNow) {
    if (mRide == nullptr) return;
    CarLoader& loader = TheCarLoader();
    // The handle is kept in the ride because CreatePendingCarRenderInfos looks the car up by it
    // and Close releases it.
    mRide->mLoaderHandle = loader.LoadCar(*mRide);
    if (commitNow) EventSys::Post<ECommitRenderAssets>(EventSys::kGeneralQueue);
    // This is the state that CreatePendingCarRenderInfos looks for.
    mState = kStateRequested;
    loader.Begin(nullptr, nullptr);
}

// Takes over the car, which Close later deletes. The connection is attached but not yet drawn:
// PassesDrawGate wants the ready state, which comes with the next answered Update.
void VehicleRenderConn::OnLoaded(CarRenderInfo* car) {
    mState = kStateAttached;
    if (car == nullptr) return;
    // An earlier load may have left a collider, which is used again.
    if (mCollider == nullptr) mCollider = WCollider::Create(mBody.GetWorldID(), 1, 0x1C, 0);
    car->mCollider = mCollider;
    mRenderInfo = car;
    if (car->mDeformer != nullptr) car->mDeformer->OnCarAttached();
    car->mRebuildCounter = 0;
    const CarTypeInfo* type = CarTypeDatabase::FindCarTypeInfo(mRenderCarType);
    const CollisionGeometry::Collection* bounds =
        type != nullptr ? CollisionGeometry::Lookup(Attrib::StringToKey(type->mBaseName)) : nullptr;
    const CollisionGeometry::Bounds* root = bounds != nullptr ? bounds->GetRoot() : nullptr;
    if (root != nullptr) {
        int16_t v[7];
        // Both reads go by byte offset into the record, so they depend on its layout: the half
        // sizes start at byte 16 and the offset at byte 24, in thousandths. Copying avoids reading
        // through a pointer of the wrong type.
        std::memcpy(v, reinterpret_cast<const uint8_t*>(root) + 16, sizeof v);
        int16_t w[3];
        std::memcpy(w, reinterpret_cast<const uint8_t*>(root) + 24, sizeof w);
        // The same axis change as for props, (z, -x, y): (0, 300, -100) becomes (-0.1, 0, 0.3).
        mModelOffset = Vector4{float(w[2]) / 1000.0f, -float(w[0]) / 1000.0f, float(w[1]) / 1000.0f, 0.0f};
        const Vector3 half{float(v[0]) / 1000.0f, float(v[1]) / 1000.0f, float(v[2]) / 1000.0f};
        // The radius is the half diagonal of the box: half sizes of 0.9, 0.7 and 2.2 give about
        // 2.48.
        car->mRadius = Length(half);
    } else {
        mModelOffset = Vector4{car->mModelOffset.x, car->mModelOffset.y, car->mModelOffset.z, 0.0f};
    }
}

void VehicleRenderConn::Close() {
    // A second Close does nothing. This matters because the destructors of both CarRenderConn and
    // its base call it.
    if (mState == kStateNew && mRide == nullptr && mRenderInfo == nullptr) return;
    // A frame the render thread may still be drawing points into the
    // drawable car (its part matrices), the loaded car's models and this
    // connection: none of them goes before that frame is drawn.
    if (mRenderInfo != nullptr || mState == kStateReady) render::WaitForHandedFrames();
    if (mRenderInfo != nullptr) {
        // The collider belongs to the connection, so the drawable's pointer to it is cut before
        // the drawable goes.
        mRenderInfo->mCollider = nullptr;
        delete mRenderInfo;
        mRenderInfo = nullptr;
    }
    // The ride goes after the drawable, which was built from it, and its loader handle is read
    // before it is deleted.
    if (mRide != nullptr) {
        TheCarLoader().ReleaseCar(mRide->mLoaderHandle);
        delete mRide;
        mRide = nullptr;
    }
    GiveNumberedSkin(mNumberedSkin);
    mNumberedSkin = 0;
    mBody.Set(0);
    mState = kStateNew;
}

void VehicleRenderConn::BodyModelMatrix(Matrix4& out) const {
    const Matrix4* body = mBody.GetMatrix();
    out = body != nullptr ? *body : Matrix4Identity();
    Vector4 offset;
    // With w at 0 the offset is turned with the body but not moved. An unrotated body at (10, 5,
    // 1) with an offset of (0.1, 0, 0.3) gives (9.9, 5, 0.7).
    Vector4Transform(offset, out, mModelOffset);
    out.m[3][0] -= offset.x;
    out.m[3][1] -= offset.y;
    out.m[3][2] -= offset.z;
}

void VehicleRenderConn::GetRenderMatrix(Matrix4& out) const {
    BodyModelMatrix(out);
}

void VehicleRenderConn::OnCarEvent(int) {}
void VehicleRenderConn::DrawName(const render::eView&) {}

// Decides whether a view may draw this connection, and keeps the records that Update reports. It
// therefore has side effects and must run before Draw marks the car as drawn.
bool VehicleRenderConn::PassesDrawGate(const render::eView& view, bool allViewRules) {
    if (mHidden != 0 || mState != kStateReady) return false;
    // The first call in a frame resets the nearest distance and marks the car as seen, even if a
    // rule below then refuses the view. Update later calls the car visible when its last drawn
    // frame is not older than this one.
    if (mDistanceFrame != RenderFrameCounter) {
        mDistanceFrame = RenderFrameCounter;
        mViewDistance = kFarDistance;
        mLastSeenFrame = RenderFrameCounter;
    }
    CarCameraQueries& cameras = CarCameraQueriesService::Get();
    const uint32_t id = mBody.GetWorldID();
    // A car followed by the view's camera is left out unless the camera is outside it.
    if (cameras.MoverFollows(view.id, id) && !cameras.IsOutsideView(view.id)) return false;
    if (allViewRules) {
        // These two views leave out the followed car even when the camera is outside it.
        if ((view.id == 5 || view.id == 6) && cameras.MoverFollows(view.id, id)) return false;
        if (view.id >= 41 && view.id <= 46 && cameras.CinematicCameraFollows(id)) return false;
    }
    if (view.id == 3 && cameras.MoverFollows(3, id)) {
        gMirrorTarget = id;
        return false;
    }
    // Only views 1 to 3 measure the distance, and the smallest wins: 40 in view 1 and 25 in view 2
    // give 25. Without such a view it stays at kFarDistance.
    if (ViewIsPlayer(view.id)) {
        Matrix4 m;
        GetRenderMatrix(m);
        const Vector3 eye = EyeOf(view);
        const Vector3 p = Translation(m);
        const float d = Length(Vector3{p.x - eye.x, p.y - eye.y, p.z - eye.z});
        if (d < mViewDistance) mViewDistance = d;
    }
    return true;
}

VehicleRenderConn* VehicleRenderConn::FindByWorldID(uint32_t worldId) {
    for (VehicleRenderConn* c : List)
        if (c->GetWorldID() == worldId) return c;
    return nullptr;
}

// The first ready, unhidden connection that the view follows wins. On false, out is left
// untouched.
bool VehicleRenderConn::FollowedRenderMatrix(int view, Matrix4& out) {
    CarCameraQueries& cameras = CarCameraQueriesService::Get();
    for (VehicleRenderConn* c : List) {
        if (!c->IsReady() || c->mHidden != 0 || !cameras.MoverFollows(view, c->GetWorldID())) continue;
        c->GetRenderMatrix(out);
        return true;
    }
    return false;
}

void VehicleRenderConn::SendCarEvent(VehicleRenderConn* connection, int type) {
    // An event for a connection that is not serviced is dropped, not kept for later.
    if (connection != nullptr && connection->IsServiced()) connection->OnCarEvent(type);
}

void VehicleRenderConn::UpdateAll(float dt) {
    // An update may close its connection; walk by index.
    using Live = UTL::Listable<VehicleRenderConn, 12>;
    for (unsigned i = 0; i < Live::Count(); ++i)
        Live::Get(i)->Update(dt);
}

void VehicleRenderConn::DrawNames(const render::eView& view) {
    int show = 0;
    // A value that cannot be read counts the same as 0: no names.
    if (!CarFrontEndDataService::Get().GetInt(5051, show) || show == 0) return;
    if (view.id != 1 || CarCinematicsService::Get().IsPlaying() || Sim::IsGamePaused()) return;
    for (VehicleRenderConn* c : List)
        c->DrawName(view);
}

uint32_t VehicleRenderConn::NumberedSkinsInUse() {
    return gNumberedSkins;
}

const CarProjectorSlot* GetCarProjectorSlots() {
    return kProjectorSlots;
}

void VehicleRenderConn::SetUpLightProjectors() {
    for (VehicleRenderConn* c : List) {
        CarRenderInfo* info = c->mRenderInfo;
        if (c->mHidden || c->mState != kStateReady || info == nullptr) continue;
        const Vector3 position = info->GetPosition();
        for (int i = 0; i < 2; ++i) {
            CarLightProjector& p = info->mProjectors[i];
            const CarProjectorSlot& slot = kProjectorSlots[i];
            // The first projector takes its source from the drawable car, the second the fixed one
            // of its slot.
            p.source = i == 0 ? info->mHeadlightSource : slot.source;
            p.angle = slot.angle;
            // The first projector points along the matrix's x row and the second against it, each
            // starting 2.2 out. For an unrotated car at (10, 0, 0) the origins are (12.2, 0, 0)
            // and (7.8, 0, 0).
            const float sign = i == 0 ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k)
                p.direction[k] = info->mRenderMatrix.m[0][k] * sign;
            p.direction[3] = 0.0f;
            p.origin[0] = position.x + p.direction[0] * 2.2f;
            p.origin[1] = position.y + p.direction[1] * 2.2f;
            p.origin[2] = position.z + p.direction[2] * 2.2f;
            p.origin[3] = 1.0f;
            p.slotWord = slot.slotWord;
            p.angle16 = static_cast<float>(slot.angle16);
            p.range = 10.0f;
            p.cleared = 0;
        }
    }
}

// Gives 0 without a drawable car or for a negative slot, as ShowPart and GetPartModelHash do.
uint32_t VehicleRenderConn::HidePart(int slot) {
    return mRenderInfo != nullptr && slot >= 0 ? mRenderInfo->SetPartHidden(slot, true) : 0;
}

uint32_t VehicleRenderConn::ShowPart(int slot) {
    return mRenderInfo != nullptr && slot >= 0 ? mRenderInfo->SetPartHidden(slot, false) : 0;
}

uint32_t VehicleRenderConn::GetPartModelHash(int slot) const {
    return mRenderInfo != nullptr && slot >= 0 ? mRenderInfo->GetPartModelHash(slot) : 0;
}

void VehicleRenderConn::SetDriverCharacters(CarDriverCharacter* first, CarDriverCharacter* second) {
    // Before OnLoaded there is nowhere to keep the characters and the call is dropped, so it has
    // to come after the car is attached.
    if (mRenderInfo == nullptr) return;
    mRenderInfo->mDrivers[0] = first;
    mRenderInfo->mDrivers[1] = second;
}

CarDriverCharacter* VehicleRenderConn::GetDriverCharacter() const {
    return mRenderInfo != nullptr ? mRenderInfo->mDrivers[0] : nullptr;
}

uint32_t VehicleRenderConn::GetRideKind() const {
    // 8 is the answer when there is no ride.
    if (mRide == nullptr) return 8;
    return mRide->mDriverClass;
}

// ---- HeliRenderConn

HeliRenderConn::HeliRenderConn(const Sim::ConnectionData& data, uint32_t renderCarType, uint32_t worldId,
                               bool commitNow)
    : VehicleRenderConn(data, renderCarType) {
    // The result is not looked at: after a refused load the connection stays in its new state, and
    // Update never makes it ready.
    Load(worldId, 5, commitNow, nullptr, false, nullptr);
}

void HeliRenderConn::Update(float) {
    // A last-seen frame of 0 means that no view has asked yet, so two zero counters do not count
    // as visible.
    const bool visible = mLastDrawnFrame >= mLastSeenFrame && mLastSeenFrame != 0;
    RenderConn::Pkt_Heli_Service packet(visible, mViewDistance);
    if (!Service(&packet)) {
        mHidden = 1;
        return;
    }
    // Until the car is attached an answered service changes nothing. Afterwards each one refreshes
    // the matrix before the gate is opened.
    if ((mState == kStateAttached || mState == kStateReady) && mRenderInfo != nullptr) {
        std::memcpy(&mDrawValue, &packet.mValue, sizeof mDrawValue);
        BodyModelMatrix(mRenderMatrix);
        mState = kStateReady;
        mHidden = 0;
    }
}

void HeliRenderConn::Draw(const render::eView& view, bool reflection, uint32_t flags) {
    if (!PassesDrawGate(view, false) || mRenderInfo == nullptr) return;
    Matrix4 m = mRenderMatrix;
    // Negating the z row mirrors the model through its own origin height; the translation is
    // unchanged.
    if (reflection)
        for (int c = 0; c < 4; ++c)
            m.m[2][c] = -m.m[2][c];
    // A NaN or infinite scale would spoil the whole matrix, so it is drawn as 1. The scale touches
    // the rotation rows and leaves the position alone.
    const float scale = std::isfinite(mDrawValue) ? mDrawValue : 1.0f;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= scale;
    const Vector3 p = Translation(m);
    if (mRenderInfo->Render(view, p, nullptr, m, 0, flags, reflection) && ViewIsPlayer(view.id))
        mLastDrawnFrame = RenderFrameCounter;
}

// ---- CarRenderConn

CarRenderConn::CarRenderConn(const Sim::ConnectionData& data, const RenderConn::Pkt_Car_Open& open,
                             uint32_t renderCarType)
    : VehicleRenderConn(data, renderCarType), mCarTypeKey(open.mModelHash), mDrawKind(open.mDrawKind),
      mBlueprint(open.mBlueprint), mCollectionKey(open.mCollectionKey), mDefer(open.mDefer),
      mReducedLod(open.mReducedLod) {
    // 1. The vehicle attributes, its physics, and the render variant of a
    // blueprint.
    mVehicleAttributes.ChangeCollection(Attrib::FindCollection(kPVehicleClassKey, open.mCollectionKey));
    // The physics attributes are reached through a reference held by the vehicle attributes, so
    // those must be set first.
    if (const auto* ref =
            static_cast<const Attrib::RefSpec*>(mVehicleAttributes.GetAttributePointer(kVehicleRefsKey, 0)))
        mPhysicsAttributes.ChangeCollection(ref->GetCollection());
    if (open.mBlueprint != nullptr) {
        // The blueprint's type is the index into the list of render references. A reference found
        // there replaces the collection that the base constructor chose by car type.
        const uint32_t variant = open.mBlueprint->mBlueprintType;
        if (const auto* ref = static_cast<const Attrib::RefSpec*>(
                mVehicleAttributes.GetAttributePointer(kRenderClass, variant)))
            mRenderAttributes.ChangeCollection(
                Attrib::FindCollectionOrDefault(kRenderClass, ref->GetCollectionKey()));
    }
    // 2. The wheels and the rim.
    for (int i = 0; i < 4; ++i) {
        // Records too short to be whole are not read (as the drawn car does).
        Vector4 whole{0.0f, 0.0f, 0.0f, 0.3f};
        // A record that is not read leaves the start value: a wheel at the origin with radius 0.3.
        ReadWholeWheelRecord(mRenderAttributes, uint32_t(i), whole);
        const WheelRecord record{whole.x, whole.y, whole.z, whole.w};
        // A radius that is not above 0.1 (a NaN or negative one too) is drawn
        // as 0.1.
        const float radius = record.radius > 0.1f ? record.radius : 0.1f;
        mWheels[i] = WheelRecord{record.x, record.y, record.z, 0.0f};
        mWheelParameters[i] = WheelParameters{radius, {0, 0}, -1, 0.0f};
        if (mPhysicsAttributes.GetCollection() != nullptr)
            mWheelParameters[i].halfTyreDiameter =
                Physics::Info::GetTireDiameter(mPhysicsAttributes, i < 2) * 0.5f;
        if (i == 0) {
            for (Vector3& point : mRim) {
                // The angle is a 16-bit fraction of a turn: 0xA000 is 0.625 of a turn, or 225
                // degrees. Each point goes back 0x2000, or 45 degrees, on a ring 1.2 times the
                // radius, so a wheel of 0.3 gives a ring of 0.36.
                const float a = float(gRimAngle) * (6.2831855f / 65536.0f);
                point = Vector3{std::cos(a) * radius * 1.2f, 0.05f, std::sin(a) * radius * 1.2f};
                gRimAngle = uint16_t(gRimAngle - 0x2000);
                // Eight steps of 0x2000 make one full turn, so the 16-bit angle is back at 0xA000
                // by itself when it is set again here.
                if (++gRimSteps == 8) {
                    gRimSteps = 0;
                    gRimAngle = 0xA000;
                }
            }
        }
    }
    // 3. The ride and its assets.
    Load(open.mWorldId, open.mDrawKind, open.mDefer == 0, open.mBlueprint, open.mReducedLod != 0,
         open.mAttachments);
    // Draw may render cars with this flag several times, by the pass count of the draw switches.
    if (open.mDrawKind == 0) mFlags |= kFlagMultiPass;
}

CarRenderConn::~CarRenderConn() {
    // Close runs first because it waits for frames that may still point into this connection; the
    // name and the effect nodes go only after that.
    Close();
    delete[] mString;
    mString = nullptr;
    FreeEffects();
}

uint16_t CarRenderConn::RimAngle() {
    return gRimAngle;
}

void CarRenderConn::FreeEffects() {
    // The list is held by reference, so its head moves on before each node is deleted and ends as
    // null. The group is shut down first because it was created with the node.
    for (CarEffectNode*& list : mEffects) {
        while (CarEffectNode* node = list) {
            list = node->next;
            if (node->group != nullptr) CarEffectsService::Get().Shutdown(*node->group);
            delete node;
        }
    }
}

bool CarRenderConn::IsForcedVisible() const {
    CarCameraQueries& cameras = CarCameraQueriesService::Get();
    return cameras.CinematicCameraFollows(GetWorldID()) || cameras.SeparateCameraFollows(GetWorldID());
}

// Acts on a change only. Losing the object hides the car and disables its effect groups without
// freeing them. Regaining it just clears the flag: the car stays hidden until ApplyService reaches
// its end, so it is not drawn from old data.
void CarRenderConn::SetLost(bool lost) {
    const bool was = (mFlags & kFlagLost) != 0;
    if (was == lost) return;
    if (!lost) {
        mFlags &= ~kFlagLost;
        return;
    }
    mFlags |= kFlagLost;
    mEffectTimer = 0.0f;
    for (uint32_t& w : mWheelState)
        w = 0;
    mHidden = 1;
    for (CarEffectNode* list : mEffects)
        for (CarEffectNode* n = list; n != nullptr; n = n->next)
            if (n->group != nullptr) CarEffectsService::Get().Disable(*n->group, nullptr);
}

void CarRenderConn::Update(float dt) {
    // The counters come from frames drawn before this update. A car followed by a cinematic or
    // separate camera counts as visible even if it was not drawn.
    const bool visible = (mLastDrawnFrame >= mLastSeenFrame && mLastSeenFrame != 0) || IsForcedVisible();
    RenderConn::Pkt_Car_Service packet(visible, mViewDistance);
    if (!Service(&packet)) {
        SetLost(true);
        return;
    }
    SetLost(false);
    ApplyService(packet, dt);
}

void CarRenderConn::ApplyService(const RenderConn::Pkt_Car_Service& packet, float dt) {
    // Before the assets are attached the answer is dropped, though the object goes on being
    // serviced.
    if ((mState != kStateAttached && mState != kStateReady) || mRenderInfo == nullptr) return;
    CarRenderInfo& car = *mRenderInfo;
    // 1. Lights, flags and the steering angles.
    const uint32_t masks[5] = {packet.mLightsOn, packet.mBrokenLights, packet.mLightsSecond, packet.mZoneA,
                               packet.mZoneB};
    // The changed bits must be taken before the old masks are overwritten. An old mask of 0b0110
    // and a new one of 0b0011 give 0b0101. Both are used in the effects step further down.
    const uint32_t fourthChanged = masks[3] ^ mLightMasks[3];
    const uint32_t secondChanged = masks[1] ^ mLightMasks[1];
    std::memcpy(mLightMasks, masks, sizeof mLightMasks);
    car.mFrameTime = dt;
    std::memcpy(car.mLightMasks, masks, sizeof car.mLightMasks);
    CarRenderSteps::UpdateLights(car);
    car.mDrawableFlag = packet.mEngineDamage;
    car.mEffectsOff = packet.mFullThrottle;
    for (int i = 0; i < 2; ++i) {
        const float a = std::isfinite(packet.mWheels.steering[i]) ? packet.mWheels.steering[i] : 0.0f;
        mAngles[i] = a;
        // Turns radians into 65536ths of a turn: 0.5 gives 5215. The clamp comes before the
        // conversion because half a turn gives 32768, one more than int16_t holds.
        const float units = a * 10430.378f;
        car.mSteeringAngles[i] = int16_t(int32_t(std::fmax(-32768.0f, std::fmin(32767.0f, units))));
    }
    // 2. Speed and the effect timer.
    float speed = 0.0f;
    if (const bVector3* v = mBody.GetVelocity()) speed = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    // Written as a negated test so that a NaN speed becomes 0 too. A speed of 0.8 also counts as
    // standing still.
    if (!(speed >= 1.0f)) speed = 0.0f;
    // A dt that is not finite is skipped, since adding it would spoil the timer for good. The
    // remainder is kept at the wrap, so the timer runs on evenly.
    mEffectTimer += std::isfinite(dt) ? dt : 0.0f;
    if (mEffectTimer >= kEffectTimerWrap) mEffectTimer = std::fmod(mEffectTimer, kEffectTimerWrap);
    car.mEffectTimer = mEffectTimer;
    // 3. The steps of the frame.
    CarRenderSteps::StepA(*this, dt, packet);
    CarRenderSteps::StepB(*this, dt);
    // The flag is refreshed between the steps, so the ones that follow find this frame's answer in
    // mFlags.
    if (CarRenderSteps::IsInSpecialZone(*this))
        mFlags |= kFlagSpecialZone;
    else
        mFlags &= ~kFlagSpecialZone;
    CarRenderSteps::StepC(*this, dt, packet);
    CarRenderSteps::StepD(*this, dt, speed, packet);
    CarRenderSteps::StepE(*this, packet);
    CarRenderSteps::StepF(*this, dt, speed, packet);
    CarRenderSteps::StepG(*this, dt, packet);
    CarRenderSteps::StepH(*this, dt, packet);
    // 4. The first text.
    if (mString == nullptr && packet.mRacerText != nullptr && packet.mRacerText[0] != '\0') {
        // The first text that is not empty is copied and kept until the destructor, so the
        // packet's memory is not needed later. Later texts are not taken over.
        const size_t n = std::strlen(packet.mRacerText);
        mString = new (std::nothrow) char[n + 1];
        if (mString != nullptr) std::memcpy(mString, packet.mRacerText, n + 1);
    }
    // 5. The rear wheels' slip scales the effects.
    CarRenderSteps::UpdateEffects(
        *this, CarMotion::RollDamping(packet.mWheels.lateralSlip[2], packet.mWheels.lateralSlip[3]), 1.0f,
        dt);
    // 6. The exhaust, engine-smoke and damage effects, only for a car near
    // enough to see them: followed by a player camera, in a cinematic, or
    // drawn in the latest rendered frame within reach (this update runs
    // before the frame it serves is drawn, so "drawn this frame" is the
    // last-drawn counter not below the last-seen one).
    if (!IsForcedVisible() && !WithinMotionReach(kEffectsReach)) {
        // Out of reach, the groups are disabled but their nodes and keys stay, so they can run
        // again without being made anew.
        CarEffects& effects = CarEffectsService::Get();
        for (CarEffectNode* list : mEffects)
            for (CarEffectNode* n = list; n != nullptr; n = n->next)
                if (n->group != nullptr) effects.Disable(*n->group, nullptr);
    } else {
        UpdateAttachedEffects(packet, dt);
        CarRenderSteps::AfterEffects(*this, packet, dt);
        CarRenderSteps::FourthLightMaskChanged(*this, fourthChanged);
        CarRenderSteps::SecondLightMaskChanged(*this, secondChanged);
        // Cleared after the whole exhaust list has used it, so each tip can fire. A burst
        // requested out of reach keeps its flag and fires on the first update within reach.
        mFlags &= ~kFlagEmitOnce;
    }
    // 7.
    mState = kStateReady;
    // The car is released for drawing last, when the drawable has been filled by at least one full
    // update.
    mHidden = 0;
}

// A missing attribute gives 0, which UpdateEffectNode takes as no effect: it shuts the old group
// down and makes none.
uint32_t CarRenderConn::EffectKey(uint32_t attribute) const {
    const auto* key = static_cast<const uint32_t*>(mVehicleAttributes.GetAttributePointer(attribute, 0));
    return key != nullptr ? *key : 0;
}

void CarRenderConn::UpdateEffectNode(CarEffectNode& node, uint32_t key, float dt, const float* velocity) {
    CarEffects& effects = CarEffectsService::Get();
    Matrix4 at;
    // The node's matrix is relative to the car, so the car's current matrix is applied on each
    // update and the effect moves along.
    eMatrixMultiply(at, node.matrix, mBodyRecord.matrix);
    // A key that made no group is not tried again until the key changes; a
    // group that ended by itself left the node without a key, so it is made
    // again.
    if (key != node.key) {
        if (node.group != nullptr) effects.Shutdown(*node.group);
        node.group = nullptr;
        node.key = key;
        if (key != 0) node.group = effects.CreateGroup(key, kNodeGroupFlags, at, node);
    }
    if (node.group != nullptr) effects.Run(*node.group, at, 1.0f, velocity, dt);
}

void CarRenderConn::UpdateAttachedEffects(const RenderConn::Pkt_Car_Service& packet, float dt) {
    CarEffects& effects = CarEffectsService::Get();
    // The pointer refers to the drawable's own velocity and is null without one.
    const float* velocity = mRenderInfo != nullptr ? &mRenderInfo->mVelocity.x : nullptr;
    // The exhaust tips: the flame at full throttle; else a requested burst,
    // or the flame while a gear change allows it; else nothing.
    for (CarEffectNode* n = mEffects[0]; n != nullptr; n = n->next) {
        if (packet.mFullThrottle != 0) {
            UpdateEffectNode(*n, EffectKey(kExhaustFlameKey), dt, velocity);
        } else if ((mFlags & kFlagEmitOnce) != 0) {
            Matrix4 at;
            // The burst is fired beside the node: its running group and its key stay as they are.
            eMatrixMultiply(at, n->matrix, mBodyRecord.matrix);
            if (const uint32_t key = EffectKey(kExhaustBurstKey))
                effects.FireOneShot(key, 1.0f, at, velocity);
        } else if ((mFlags & kFlagEffectsRun) != 0 && mFlameTime > 0.0f) {
            UpdateEffectNode(*n, EffectKey(kExhaustFlameKey), dt, velocity);
        } else if (n->group != nullptr) {
            effects.Disable(*n->group, nullptr);
        }
    }
    // The engine smoke by the damage level; a level without smoke stops the
    // node, a smoke attribute without a key leaves it as it is.
    const int level = packet.mDamageLevel;
    // Level 2 and levels from 3 up have their own smoke whatever the engine damage says. Level 1
    // with engine damage gets the engine-damage smoke; level 1 without it gets 0, which stops the
    // node.
    const uint32_t attribute = level == 2                  ? kSmokeLevel2Key
                               : level >= 3                ? kSmokeLevel3Key
                               : packet.mEngineDamage != 0 ? kSmokeEngineDamageKey
                                                           : 0;
    for (CarEffectNode* n = mEffects[1]; n != nullptr; n = n->next) {
        if (attribute == 0) {
            if (n->group != nullptr) {
                Matrix4 at;
                eMatrixMultiply(at, n->matrix, mBodyRecord.matrix);
                effects.Disable(*n->group, &at);
            }
            continue;
        }
        if (const uint32_t key = EffectKey(attribute)) UpdateEffectNode(*n, key, dt, velocity);
    }
}

void CarRenderConn::OnLoaded(CarRenderInfo* car) {
    VehicleRenderConn::OnLoaded(car);
    if (car == nullptr) return;
    const CarPart* wheel = mRide != nullptr ? mRide->GetPart(95) : nullptr;
    if (wheel != nullptr && wheel->IsPresent()) {
        // The spoke count is taken from the wheel part, then from the signed attribute byte
        // without its sign, then as 5. Five spokes give an angle of about 1.257 radians between
        // them.
        int spokes = int(wheel->GetSpokeCount());
        if (spokes == 0) spokes = std::abs(SpokeByte(mRenderAttributes));
        if (spokes == 0) spokes = 5;
        if (spokes != 0) mSpokeAngle = 6.2831855f / float(spokes);
    }
    ReadMotionAttributes();
    CarRenderSteps::PlaceWheels(*this, *car);
    // The attached effects: the exhaust tips on the first list, the car's
    // origin on the second.
    if (mEffects[0] == nullptr) {
        // The tail pointer keeps the nodes in marker order. A missing marker is skipped, while a
        // failed allocation ends the list early. Close leaves the nodes alone, so the null test
        // above keeps a second load from adding them twice.
        CarEffectNode** tail = &mEffects[0];
        for (int m = CarRenderInfo::MARKER_EXHAUST0; m <= CarRenderInfo::MARKER_EXHAUST2; ++m) {
            const render::eMarker* marker = car->mMarkers[m];
            if (marker == nullptr) continue;
            auto* node = new (std::nothrow) CarEffectNode();
            if (node == nullptr) break;
            std::memcpy(&node->matrix, marker->matrix, sizeof node->matrix);
            *tail = node;
            tail = &node->next;
        }
    }
    if (mEffects[1] == nullptr) {
        CarEffectNode** tail = &mEffects[1];
        for (const CarEmitterPosition* p = car->mEmitterLists[0].first; p != nullptr; p = p->next) {
            auto* node = new (std::nothrow) CarEffectNode();
            if (node == nullptr) break;
            // A marker brings a full matrix. Without one, only the position is set and the
            // rotation stays as the new node has it.
            if (p->marker != nullptr) {
                std::memcpy(&node->matrix, p->marker->matrix, sizeof node->matrix);
            } else {
                node->matrix.m[3][0] = p->x;
                node->matrix.m[3][1] = p->y;
                node->matrix.m[3][2] = p->z;
            }
            *tail = node;
            tail = &node->next;
        }
    }
}

bool CarRenderConn::WithinMotionReach(float reach) const {
    if (CarCinematicsService::Get().IsPlaying()) return true;
    CarCameraQueries& cameras = CarCameraQueriesService::Get();
    // A car followed in view 1 or 2 is within reach at any distance, as is every car during a
    // cinematic.
    if (cameras.MoverFollows(1, GetWorldID()) || cameras.MoverFollows(2, GetWorldID())) return true;
    const bool drawn = mLastDrawnFrame >= mLastSeenFrame && mLastSeenFrame != 0;
    // A car that was not drawn lately is out of reach however near it is. A reach of 80 with a
    // scale of 0.5 ends at 40.
    return drawn && mViewDistance <= reach * GetCarViewValues().effectDistanceScale;
}

void CarRenderConn::ReadMotionAttributes() {
    const Attrib::Collection* c = mRenderAttributes.GetCollection();
    const uint32_t size = c != nullptr && c->GetClass() != nullptr ? c->GetClass()->GetLayoutSize() : 0;
    mBodyMotion = CarMotion::BodyAttributes::FromLayout(mRenderAttributes.GetLayoutPointer(), size);
    auto value = [&](uint32_t key) {
        const auto* p = static_cast<const float*>(mVehicleAttributes.GetAttributePointer(key, 0));
        // A missing or non-finite attribute reads as 0, so no NaN gets into the motion values
        // through here.
        return p != nullptr && std::isfinite(*p) ? *p : 0.0f;
    };
    CarMotion::VehicleAttributes& a = mMotionAttributes;
    a.maxSteer = value(0xA9633FDE);
    a.steerRate = value(0x79356463);
    a.kickReturnRate = value(0xDA27CD35);
    a.kickAngle = value(0x24E25513);
    a.engineRockRate = value(0xFAAD3E61);
    a.engineRev = value(0x564773BE);
    a.idleRockPerSpeed = value(0xF947FE58);
    a.idleRockBase = value(0xE91F59BD);
    a.spinShake = value(0x44E52948);
}

void CarRenderConn::GetRenderMatrix(Matrix4& out) const {
    // Gives the matrix stored by the latest UpdateRenderMatrix and not the body's current one, so
    // the drawing, the name and the marker of a frame agree.
    out = mBodyRecord.matrix;
}

Matrix4 CarRenderConn::ViewMatrix(const render::eView& view, bool reflection) const {
    Matrix4 m = mBodyRecord.matrix;
    if (CarCameraQueriesService::Get().MoverKind(view.id) == 1) {
        Vector4 offset;
        Vector4Transform(offset, m, mModelOffset);
        m.m[3][0] -= offset.x;
        m.m[3][1] -= offset.y;
        m.m[3][2] -= offset.z;
    }
    if (reflection) {
        for (int c = 0; c < 4; ++c)
            m.m[2][c] = -m.m[2][c];
        const float ground = mRenderInfo != nullptr ? mRenderInfo->mGroundHeight : 0.0f;
        // The height is mirrored about the ground: with the ground at 2, a car at 2.5 goes to 1.5.
        // A car less than 0.1 above the ground, or below it, keeps its height.
        if (m.m[3][2] >= ground + 0.1f) m.m[3][2] = 2.0f * ground - m.m[3][2];
    }
    return m;
}

void CarRenderConn::PrepareForView(const render::eView& view, bool reflection) {
    // The gate comes first, even for reflections that are refused below, because it also keeps the
    // seen frame and the distance.
    if (!PassesDrawGate(view, true) || mRenderInfo == nullptr) return;
    std::memcpy(mRenderInfo->mWheelState, mWheelState, sizeof mWheelState);
    // Reflections are prepared for view 5 alone, and only in layout modes below 3. Draw has the
    // same condition, and the two must agree.
    if (reflection && (view.id != 5 || render::GetViewLayoutMode() >= 3)) return;
    const Matrix4 m = ViewMatrix(view, reflection);
    mRenderInfo->PrepareForView(view, Translation(m), nullptr, m, reflection);
}

void CarRenderConn::Draw(const render::eView& view, bool reflection, uint32_t flags) {
    if (!PassesDrawGate(view, true) || mRenderInfo == nullptr) return;
    std::memcpy(mRenderInfo->mWheelState, mWheelState, sizeof mWheelState);
    if (reflection && (view.id != 5 || render::GetViewLayoutMode() >= 3)) return;
    const Matrix4 m = ViewMatrix(view, reflection);
    const uint32_t renderFlags = reflection ? 1025u : 0u;
    bool drawn = false;
    const int passes = GetCarDrawSwitches().passCount;
    if ((mFlags & kFlagMultiPass) != 0 && passes > 0) {
        // Render stands before "|| drawn" on purpose: the other way round, the short circuit would
        // skip the remaining passes after the first one that drew.
        for (int i = 0; i < passes; ++i)
            drawn = mRenderInfo->Render(view, Translation(m), nullptr, m, renderFlags, flags, reflection) ||
                    drawn;
    } else {
        drawn = mRenderInfo->Render(view, Translation(m), nullptr, m, renderFlags, flags, reflection);
    }
    // Only views 1 to 3 mark the car as drawn. This is what the next Update compares with the
    // last-seen frame.
    if (drawn && ViewIsPlayer(view.id)) mLastDrawnFrame = RenderFrameCounter;
    CarRenderSteps::AfterDraw(*this, view);
}

// Derives the velocity and turn rates from the last step, then stores the new matrix for drawing
// and for the next comparison. The order matters: the previous values must be read before they are
// replaced.
void CarRenderConn::UpdateRenderMatrix(float dt) {
    CarRenderInfo* info = mRenderInfo;
    if (info == nullptr) return;
    const Matrix4* bodyMatrix = mBody.GetMatrix();
    const Matrix4 body = bodyMatrix != nullptr ? *bodyMatrix : Matrix4Identity();
    const Vector3 bodyPosition{body.m[3][0], body.m[3][1], body.m[3][2]};
    // A step of 0 keeps the old rates and avoids a division by zero. The angles are in turns, so
    // 0.01 of a turn in 0.02 seconds gives about 3.14 radians per second.
    if (dt > 0.0f) {
        const Vector3 previous = MatrixToEulerTurns(info->mPrevRenderMatrix);
        const Vector3 current = MatrixToEulerTurns(body);
        info->mAngularRate.x = (current.x - previous.x) * kTwoPi / dt;
        info->mAngularRate.y = (current.y - previous.y) * kTwoPi / dt;
        info->mAngularRate.z = (current.z - previous.z) * kTwoPi / dt;
        info->mVelocity.x = (bodyPosition.x - info->mPrevPosition.x) / dt;
        info->mVelocity.y = (bodyPosition.y - info->mPrevPosition.y) / dt;
        info->mVelocity.z = (bodyPosition.z - info->mPrevPosition.z) / dt;
        // The position moves on only with a positive step, so movement during a zero step is
        // counted in the next velocity. It is the body's own position, without the model offset.
        info->mPrevPosition = bodyPosition;
    }
    BodyModelMatrix(info->mRenderMatrix);
    // The car is lowered by 0.03 before the copies are made, so the drawable and the body record
    // share the same height.
    info->mRenderMatrix.m[3][2] -= 0.03f;
    info->mPrevRenderMatrix = info->mRenderMatrix;
    mBodyRecord.matrix = info->mRenderMatrix;
    mBodyRecord.position = Translation(info->mRenderMatrix);
}

void CarRenderConn::SelectLightTextureAndColour(const RenderConn::Pkt_Car_Service& packet) {
    const int selector = packet.mLightTexture;
    // A selector outside 1 to 4 clears the texture, whereas a colour selector other than 0, 1 or 2
    // leaves the last colour standing.
    mLightTexture =
        selector >= 1 && selector <= 4 ? render::GetTextureInfo(kLightTextures[selector - 1], 0) : nullptr;
    if (packet.mColourSelector == 0)
        mLightColour = 0x646464FF;
    else if (packet.mColourSelector == 1 || packet.mColourSelector == 2)
        mLightColour = 0x9BFF41FF;
    mColourWord = packet.mColourWord;
}

void CarRenderConn::OnCarEvent(int type) {
    switch (type) {
    case 0:
        mFlags |= kFlagEmitOnce; // a one-shot exhaust burst
        break;
    case 3:
    case 4: {
        mShiftPhase = type == 3 ? 1.0f : -1.0f;
        // Reset first, so a car without the attribute ends with 0. UpdateAttachedEffects runs the
        // gear-change flame only while this is above 0.
        mFlameTime = 0.0f;
        if (const Attrib::Collection* c = Attrib::FindCollection(kPVehicleClassKey, mCollectionKey))
            if (const void* p = c->GetAttributePointer(kFlameTimeKey, 0))
                std::memcpy(&mFlameTime, p, sizeof(float));
        break;
    }
    default:
        break;
    }
}

void CarRenderConn::SetAxleValues(float front, float rear) {
    mAxleValues[0] = mAxleValues[1] = front;
    mAxleValues[2] = mAxleValues[3] = rear;
    // Two negative values clear the flag, for all cars and not just this one.
    gAxleValuesSet = front >= 0.0f || rear >= 0.0f;
}

bool CarRenderConn::AxleValuesSet() {
    return gAxleValuesSet;
}

int CarRenderConn::NameAlpha(float fadeDistance) {
    if (fadeDistance < 24.0f) return 255;
    // The name loses 8 steps of alpha per unit beyond 24: 40 gives 255 - 128 = 127. From about 56
    // the result is 0 or negative, and DrawName then draws nothing.
    return static_cast<int>(255.0f - (fadeDistance - 24.0f) * 8.0f);
}

// Builds an upright plane at origin that turns towards the eye about the vertical alone: the
// second row stays straight up however high the eye is. Scale applies to the three axes and not to
// the origin.
Matrix4 CarRenderConn::FacingPlane(const Vector3& eye, const Vector3& origin, float scale) {
    const Vector3 up{0.0f, 0.0f, 1.0f};
    Vector3 toEye;
    eye.SubTo(origin, toEye);
    Vector3 d;
    Vector3NormalizeTo(d, toEye);
    Vector3 a;
    Vec3Cross(a, up, d);
    Vector3 c;
    Vec3Cross(c, up, a);
    Matrix4 m;
    SetRow(m, 0, Vector3{a.x * scale, a.y * scale, a.z * scale}, 0.0f);
    SetRow(m, 1, Vector3{up.x * scale, up.y * scale, up.z * scale}, 0.0f);
    SetRow(m, 2, Vector3{c.x * scale, c.y * scale, c.z * scale}, 0.0f);
    SetRow(m, 3, origin, 1.0f);
    return m;
}

void CarRenderConn::DrawName(const render::eView& view) {
    if (mHidden || mState != kStateReady || mString == nullptr || mString[0] == '\0') return;
    Matrix4 car;
    GetRenderMatrix(car);
    const Vector3 eye = EyeOf(view);
    const Vector3 origin{car.m[3][0], car.m[3][1], car.m[3][2] + 1.4f};
    // The distance is the sum of the x and y differences, without the height: 12 and 16 give 28
    // and an alpha of 223.
    const float fade = AbsFloat(eye.x - origin.x) + AbsFloat(eye.y - origin.y);
    const int alpha = NameAlpha(fade);
    if (alpha <= 0) return;
    // The matrix is in frame memory and is not freed here. If there is none left, the name is
    // missing for this frame.
    auto* matrix = static_cast<Matrix4*>(FrameMalloc(sizeof(Matrix4)));
    if (matrix == nullptr) return;
    *matrix = FacingPlane(eye, origin, 0.015f);
    // Alpha goes into the top byte: 127 gives 0x7F808000.
    const uint32_t colour = (static_cast<uint32_t>(alpha) << 24) | 0x808000u;
    CarTextDrawingService::Get().DrawText3D(StringHash("FONT_QRV_BODY"), view, mString, colour, *matrix);
}

float CarRenderConn::MarkerSize(const Vector3& eye, const Vector3& car, float markerScale) {
    // The marker grows with distance so that it stays readable: 50 away gives 0.15 + 0.15 = 0.3,
    // and from 100 on it stays at 0.45, both before the marker scale.
    const float m = ClampFloat(0.01f * (AbsFloat(eye.x - car.x) + AbsFloat(eye.y - car.y)), 0.0f, 1.0f);
    return (0.15f + 0.3f * m) * (1.0f + markerScale);
}

void CarRenderConn::DrawMarker(const render::eView& view) {
    if (mMarkerTexture == nullptr) return;
    Matrix4 car;
    GetRenderMatrix(car);
    const Vector3 eye = EyeOf(view);
    const Vector3 position{car.m[3][0], car.m[3][1], car.m[3][2]};
    const float s = MarkerSize(eye, position, mMarkerScale);
    render::ePoly poly;
    // The square stands on its origin, since y runs from 0 to 2s: a size of 0.3 gives 0.6 by 0.6.
    // The texture's v runs the other way, with 1 at the bottom corners.
    const float corners[4][2] = {{-s, 0.0f}, {s, 0.0f}, {s, 2.0f * s}, {-s, 2.0f * s}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        poly.corners[i][0] = corners[i][0];
        poly.corners[i][1] = corners[i][1];
        poly.corners[i][2] = 0.0f;
        poly.corners[i][3] = 1.0f;
        poly.uv[i][0] = uv[i][0];
        poly.uv[i][1] = uv[i][1];
        std::memcpy(poly.colours[i], mMarkerColour, 4);
    }
    // A full frame pool drops the marker for this frame.
    auto* matrix = static_cast<Matrix4*>(FrameMalloc(sizeof(Matrix4)));
    if (matrix == nullptr) return;
    *matrix = FacingPlane(eye, Vector3{position.x, position.y, position.z + 1.2f}, 1.0f);
    render::eRenderPoly(poly, mMarkerTexture, &matrix->m[0][0]);
}

bool CarRenderConn::IsNearView(const ViewSettings* settings, const Vector3* moverPosition,
                               uint32_t moverTarget) const {
    // The negated test also refuses a NaN range. The range serves only as a switch here; the
    // distances compared below are fixed.
    if (settings == nullptr || !(settings->range > 0.0f) || moverPosition == nullptr) return false;
    Matrix4 car;
    GetRenderMatrix(car);
    const float dx = car.m[3][0] - moverPosition->x, dy = car.m[3][1] - moverPosition->y,
                dz = car.m[3][2] - moverPosition->z;
    const float d = SqrtFloat(dx * dx + dy * dy + dz * dz);
    if (d >= 60.0f) return false;
    // The limit of 60 comes first, so even the mover's target is refused beyond it. Within it, the
    // target counts as near at any distance. Another car at 30 passes when excludeFar is 0.
    if (d < 10.0f || moverTarget == GetWorldID()) return settings->excludeNear == 0;
    return settings->excludeFar == 0;
}

uint32_t PaintLightColourWord(const PaintLightColour& colour) {
    if (colour.present == 0 || colour.values == nullptr) return 0;
    const float k = colour.values[0];
    // Keeps the low 8 bits, so one channel cannot spill into the next. Products should stay within
    // 0 to 1: 382 would be kept as 126.
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu; };
    // The first channel goes into the lowest byte and the fourth into the highest, which the
    // factor does not scale. A factor of 0.5 with four values of 1 gives 0xFF7F7F7F.
    return byte(k * colour.values[1] * 255.0f) | (byte(k * colour.values[2] * 255.0f) << 8) |
           (byte(k * colour.values[3] * 255.0f) << 16) | (byte(colour.values[4] * 255.0f) << 24);
}

// ---- the lists of connections

void DrawAllVehicles(const render::eView& view, bool reflection, uint32_t flags) {
    for (VehicleRenderConn* c : VehicleRenderConn::List)
        c->Draw(view, reflection, flags);
    CarRenderSteps::AfterDrawAll(view);
}

void DrawAllVehicleShadows(const render::eView& view) {
    // Shadows use the ordinary Draw, so the same gate applies and a car drawn here in views 1 to 3
    // also counts as drawn.
    for (VehicleRenderConn* c : VehicleRenderConn::List)
        c->Draw(view, false, 0);
}

void PrepareAllVehicles(const render::eView& view, bool reflection) {
    for (VehicleRenderConn* c : VehicleRenderConn::List)
        c->PrepareForView(view, reflection);
}

void DrawAllVehicleExtras(const render::eView& view, int a, int b) {
    CarCameraQueries& cameras = CarCameraQueriesService::Get();
    for (VehicleRenderConn* c : VehicleRenderConn::List) {
        // The tests of the draw gate are repeated here instead of calling it, so this pass does
        // not change the seen frame or the distance.
        if (c->mHidden != 0 || c->mState != VehicleRenderConn::kStateReady || c->mRenderInfo == nullptr)
            continue;
        Matrix4 m;
        c->GetRenderMatrix(m);
        if (cameras.MoverFollows(view.id, c->GetWorldID()) && !cameras.IsOutsideView(view.id)) continue;
        // The mode bits, and the road-reflection pass.
        c->mRenderInfo->RenderLightFlares(view, Translation(m), m, 0, b != 0, uint32_t(a),
                                          c->GetRideKind() != 0);
    }
}

render::eModel* GetVehiclePartModel(uint32_t worldId, int part) {
    VehicleRenderConn* c = VehicleRenderConn::FindByWorldID(worldId);
    // Null also covers a car that is known but has no drawable yet.
    return c != nullptr && c->mRenderInfo != nullptr ? c->mRenderInfo->GetPartModel(part) : nullptr;
}

void CreatePendingCarRenderInfos() {
    CarLoader& loader = TheCarLoader();
    for (VehicleRenderConn* c : VehicleRenderConn::List) {
        // Only connections still waiting for assets are looked at, which keeps a second drawable
        // from being made for the same car.
        if (c->mState != VehicleRenderConn::kStateRequested || c->mRide == nullptr) continue;
        const LoadedCar* car = loader.FindCar(c->mRide->mLoaderHandle);
        // A car that is missing, unreferenced or incomplete is passed over, and the next call
        // looks again.
        if (car == nullptr || car->refCount <= 0 || !IsCarComplete(*car)) continue;
        CarRenderInfo* info = new (std::nothrow) CarRenderInfo(c->mRide);
        // After a failed allocation the state is still requested, so the next call tries once
        // more.
        if (info != nullptr) c->OnLoaded(info);
    }
}

// ---- the factories

namespace {

// The render car type of an open packet's car type, 0 when either is
// missing.
uint32_t RenderCarTypeOf(const Sim::ConnectionData& data) {
    if (data.openPacket == nullptr || !(data.openPacket->PacketName() == UCrc32("Pkt_Car_Open"))) return 0;
    const auto& open = *static_cast<const RenderConn::Pkt_Car_Open*>(data.openPacket);
    const CarTypeInfo* type = CarTypeDatabase::FindCarTypeInfo(open.mModelHash);
    // Two lookups must succeed: the opened type names the type to render, and that one has to
    // exist too, because Load refuses unknown types.
    if (type == nullptr || CarTypeDatabase::FindCarTypeInfo(type->mCarTypeKey) == nullptr) return 0;
    return type->mCarTypeKey;
}

Sim::Connection* CreateCarRenderConn(const Sim::ConnectionData& data) {
    const uint32_t render = RenderCarTypeOf(data);
    // A nonzero type also proves that the packet is a Pkt_Car_Open, which the cast below relies
    // on.
    if (render == 0) return nullptr;
    return new (std::nothrow)
        CarRenderConn(data, *static_cast<const RenderConn::Pkt_Car_Open*>(data.openPacket), render);
}

Sim::Connection* CreateHeliRenderConn(const Sim::ConnectionData& data) {
    const uint32_t render = RenderCarTypeOf(data);
    if (render == 0) return nullptr;
    const auto& open = *static_cast<const RenderConn::Pkt_Car_Open*>(data.openPacket);
    // A helicopter commits its assets at once when the low byte of the draw kind is 0; a car
    // decides this by mDefer.
    return new (std::nothrow) HeliRenderConn(data, render, open.mWorldId, (open.mDrawKind & 0xFF) == 0);
}

// Both factories read the same kind of open packet, so the registered name alone decides which
// class is made.
Sim::ConnectionFactory::Prototype sCarRenderConn(UCrc32("CarRenderConn"), &CreateCarRenderConn);
Sim::ConnectionFactory::Prototype sHeliRenderConn(UCrc32("HeliRenderConn"), &CreateHeliRenderConn);

} // namespace
