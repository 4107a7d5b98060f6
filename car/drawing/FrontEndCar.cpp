/*
 * Keeps the front-end cars in a doubly linked list that they join on construction and leave on
 * destruction, and draws them in a normal or a mirrored pass. Each car owns a render info built on
 * its own ride copy; a car without one stays listed but is not drawn. The same list is the last
 * source of a focus when the car shadow map is aimed, after an explicitly set position and the
 * local player.
 */
#include "car/drawing/FrontEndCar.h"

#include "attrib/Key.h"
#include "car/CarTextures.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "render/resources/Models.h"

#include <cstring>
#include <new>

FrontEndCar* FrontEndCar::sFirst = nullptr;

namespace {

Vector3 gFocusOffset{0.0f, 0.0f, 0.0f};
Vector3 gCameraOffset{0.0f, 0.0f, 0.0f};
const Vector3* gFocus = nullptr;
CarShadowAim gAim;

// The render attributes' reflection values: the car's height and its wheel
// size in inches.
const uint32_t kReflectionHeightKey = Attrib::StringToKey("REFLECTION_HEIGHT");
const uint32_t kWheelInchesKey = Attrib::StringToKey("WHEEL_INCHES");

// Reads a render attribute as a float; a missing one counts as 0, so a car with neither reflection
// value gets a lift of 0.
float RenderValue(const CarRenderInfo& car, uint32_t key) {
    const void* p = car.mRenderAttributes.GetAttributePointer(key, 0);
    float v = 0.0f;
    if (p != nullptr) std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

FrontEndCar::FrontEndCar(const RideInfo* ride, int32_t displayValue) : mDisplayValue(displayValue) {
    for (Matrix4& m : mMatrices)
        m = Matrix4Identity();
    // New cars go to the head, so First() is the newest car, and the shadow aim falls back on that
    // one.
    mNext = sFirst;
    if (sFirst != nullptr) sFirst->mPrev = this;
    sFirst = this;
    if (ride != nullptr) SetRideInfo(ride);
}

FrontEndCar::~FrontEndCar() {
    // The wait must come before the delete, as the render thread may still be drawing from the
    // render info.
    CarTexturesService::Get().WaitForRenderThreadIdle();
    delete mRenderInfo;
    mRenderInfo = nullptr;
    if (mRenderObject != nullptr) mRenderObject->UnInit();
    (mPrev != nullptr ? mPrev->mNext : sFirst) = mNext;
    if (mNext != nullptr) mNext->mPrev = mPrev;
}

void FrontEndCar::SetRideInfo(const RideInfo* ride) {
    // The render thread may still be drawing the old car from a frame
    // handed over: it goes only once that frame is drawn.
    if (mRenderInfo != nullptr) CarTexturesService::Get().WaitForRenderThreadIdle();
    delete mRenderInfo;
    mRenderInfo = nullptr;
    if (ride == nullptr) return;
    // The render info is built on a pointer to mRide, so the old one is deleted before the ride is
    // overwritten.
    mRide.Copy(*ride, true);
    mRenderInfo = new (std::nothrow) CarRenderInfo(&mRide);
}

void DestroyAllFrontEndCars() {
    // Ends because the destructor unlinks the car, which moves First() on to the next one.
    while (FrontEndCar* car = FrontEndCar::First())
        delete car;
}

void DrawFrontEndCars(const render::eView& view, bool reflection, uint32_t flags) {
    if (GetCarDrawSwitches().carsDrawn == 0) return;
    if (reflection && CarFrontEndDataService::Get().GetFrontEndState() == 5) return;
    for (FrontEndCar* car = FrontEndCar::First(); car != nullptr; car = car->Next()) {
        CarRenderInfo* info = car->GetRenderInfo();
        if (info == nullptr || car->mVisible == 0) continue;
        // Local copies: the mirroring below must not reach the car's own placement, which other
        // passes and the shadow aim read.
        Vector3 position = car->mPosition;
        Matrix4 orientation = car->mMatrices[0];
        if (reflection) {
            position.z -= 0.35f;
            for (int c = 0; c < 4; ++c)
                orientation.m[2][c] = -orientation.m[2][c];
            // The row was just negated, so subtracting along it moves the car up by the lift for
            // an upright car. With height 1.5 and 20 inch wheels the lift is 1.5 - 1.016 = 0.484,
            // and z ends 0.134 above the car's own after the 0.35 drop.
            const float lift = RenderValue(*info, kReflectionHeightKey) -
                               2.0f * 0.0254f * RenderValue(*info, kWheelInchesKey);
            position.x -= orientation.m[2][0] * lift;
            position.y -= orientation.m[2][1] * lift;
            position.z -= orientation.m[2][2] * lift;
        }
        info->mFrontEndValue = car->mDisplayValue;
        info->PrepareForView(view, position, &car->mMatrices[1], orientation, reflection);
        info->Render(view, position, &car->mMatrices[1], orientation, 0, flags, reflection);
    }
}

// Only the pointer is kept and it is read at each aim, so the vector must stay alive until another
// pointer or null replaces it.
void SetCarShadowFocus(const Vector3* position) {
    gFocus = position;
}

void SetCarShadowOffsets(const Vector3& focusOffset, const Vector3& cameraOffset) {
    gFocusOffset = focusOffset;
    gCameraOffset = cameraOffset;
}

// The first source found wins; with none, camera and focus keep their defaults. The result is also
// stored for GetCarShadowAim, which returns the last aim without recomputing it.
CarShadowAim AimCarShadowMap(const Vector3& cameraPosition) {
    CarShadowAim aim;
    Vector3 focus{};
    if (gFocus != nullptr) {
        focus = *gFocus;
        aim.aimed = true;
    } else if (IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
               player != nullptr && player->GetSimable() != nullptr) {
        // Simulation (x, y, z) is (z, -x, y) in render space.
        const Vector3& p = player->GetSimable()->GetPosition();
        focus = Vector3{p.z + gFocusOffset.x, -p.x + gFocusOffset.y, p.y + gFocusOffset.z};
        aim.aimed = true;
    } else if (FrontEndCar* car = FrontEndCar::First()) {
        focus = car->mPosition;
        aim.aimed = true;
    }
    if (aim.aimed) {
        aim.camera = Vector3{cameraPosition.x + gCameraOffset.x, cameraPosition.y + gCameraOffset.y,
                             cameraPosition.z + gCameraOffset.z};
        aim.focus = Vector3{focus.x + gFocusOffset.x, focus.y + gFocusOffset.y, focus.z + gFocusOffset.z};
    }
    gAim = aim;
    return aim;
}

const CarShadowAim& GetCarShadowAim() {
    return gAim;
}
