// The wheels and brakes of a drawn car: built every frame from the wheel,
// caliper and rotor matrices the render connection hands over, scaled to
// the fitted rims and tyres, cambered and mirrored for the left side; and
// the visibility records their drawing consults.
#include "attrib/Instance.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/FrameAllocator.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderServices.h"
#include "render/lighting/LightContext.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include <cmath>
#include <cstring>

namespace {

// Render attributes of the wheels (by key): the wheel records {x, y, z,
// radius}, the rim offsets per wheel variant (front, rear; thousandths),
// the tyre widths per wheel variant (front, rear), the width factor per
// wheel and the camber coefficients per axle.
constexpr uint32_t kWheelRecords = 0x5E39D209;
// The rim offsets are read as single bytes, so the data can give 0 to 255 thousandths.
constexpr uint32_t kRimOffsetFront = 0xFD3077E8;
constexpr uint32_t kRimOffsetRear = 0xCCC484DC;
// The wheel variant picks the element, and the axle picks the float inside it.
constexpr uint32_t kTyreWidths = 0x7CE83504;
constexpr uint32_t kWidthFactor = 0x8F952090;
constexpr uint32_t kCamberFront = 0x8C032C9F;
constexpr uint32_t kCamberRear = 0x87D39B4F;

constexpr int kSlotCaliperFront = 10;
constexpr int kSlotCaliperRear = 11;
constexpr int kSlotRotorFront = 12;
constexpr int kSlotRotorRear = 13;
// The ride's LOD limits of the wheels and of the brakes.
constexpr int kWheelLodLimitWord = 15;
// An index into the ride's LOD limits; the brakes are drawn while the LOD is not above the value
// found there.
constexpr int kBrakeLodLimitWord = 9;
// 7 / 360 x 65536 is 1274.3, cut to a whole number.
constexpr uint16_t kTiltAngle = 1274; // 7 degrees
// Goes with a mirrored matrix, since mirroring one axis turns the triangles' corner order round.
constexpr uint32_t kReversedWinding = 0x40000;

// In thousandths per axle, shared by every car. 0 means no override, so an offset of 0 cannot be
// forced this way.
int gRimOffsetOverride[2] = {};

// Stops a NaN or infinity in the data from spreading through the matrices.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// Float `word` of element `index`; 0 when the attribute is absent or its
// elements are too short to hold that word (the data sets their size).
float AttributeFloat(const Attrib::Instance& a, uint32_t key, uint32_t index, int word = 0) {
    const Attrib::Attribute attribute = a.Get(key);
    // The size is checked before reading: word 1, for example, needs elements of at least 8 bytes.
    if (!attribute.IsValid() || attribute.mNode->mDefinition->mElementSize < (word + 1) * sizeof(float))
        return 0.0f;
    const auto* p = static_cast<const uint8_t*>(attribute.GetElementPointer(index));
    if (p == nullptr) return 0.0f;
    float value;
    // Copying the bytes makes no demand on the alignment of the attribute data.
    std::memcpy(&value, p + word * sizeof(float), sizeof value);
    return Finite(value);
}

int AttributeByte(const Attrib::Instance& a, uint32_t key, uint32_t index) {
    const auto* p = static_cast<const uint8_t*>(a.GetAttributePointer(key, index));
    return p != nullptr ? *p : 0;
}

// Products read from left to right: the left matrix acts on the vertices first.
Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    eMatrixMultiply(out, a, b);
    return out;
}

// The matrix rotated about its x axis, its translation kept.
Matrix4 RotatedAboutX(const Matrix4& m, int16_t angle) {
    Matrix4 out;
    // A negative angle wraps to the same turn, -1274 becoming 64262. The translation row is put
    // back afterwards, so the part turns about its own centre and does not swing round the car's
    // origin.
    eMatrixRotateX(out, m, Angle16(uint16_t(angle)));
    for (int c = 0; c < 4; ++c)
        out.m[3][c] = m.m[3][c];
    return out;
}

// Negating y alone swaps the part's two sides and also its winding, so drawing with it needs
// kReversedWinding.
Matrix4 Mirror() {
    Matrix4 m = Matrix4Identity();
    m.m[1][1] = -1.0f;
    return m;
}

// A half turn: with both x and y negated the winding stays as it was.
Matrix4 TurnedAboutZ() {
    Matrix4 m = Matrix4Identity();
    m.m[0][0] = m.m[1][1] = -1.0f;
    return m;
}

bool InFrontEnd() {
    return GetGameFlowState() == kGameFlowState_InFrontEnd;
}

} // namespace

// The order matters: tyres and brakes each run front left, front right, rear right, rear left, and
// RenderWheels adds its wheel number to the first of each group.
const char* const CarRenderInfo::kCullablePartNames[kNumCullableParts] = {
    "CULLABLE_CAR_PART_TIRE_FL",   "CULLABLE_CAR_PART_TIRE_FR",    "CULLABLE_CAR_PART_TIRE_RR",
    "CULLABLE_CAR_PART_TIRE_RL",   "CULLABLE_CAR_PART_BRAKE_FL",   "CULLABLE_CAR_PART_BRAKE_FR",
    "CULLABLE_CAR_PART_BRAKE_RR",  "CULLABLE_CAR_PART_BRAKE_RL",   "CULLABLE_CAR_PART_SIDE_FRONT",
    "CULLABLE_CAR_PART_SIDE_REAR", "CULLABLE_CAR_PART_UNDERNEATH",
};

// Other axle numbers are ignored. The value takes effect the next time InitWheelDimensions runs,
// and 0 goes back to the car's data.
void CarRenderInfo::SetRimOffsetOverride(int axle, int value) {
    if (axle == 0 || axle == 1) gRimOffsetOverride[axle] = value;
}

void CarRenderInfo::SetCullableCentre(int index, const Vector3& centre) {
    if (index < 0 || index >= kNumCullableParts) return;
    mCullable[index].centre[0] = centre.x;
    mCullable[index].centre[1] = centre.y;
    mCullable[index].centre[2] = centre.z;
}

void CarRenderInfo::UpdateCullableParts(const Vector3& eyeInCar, float steering, bool testsOff) {
    (void)eyeInCar;
    (void)steering;
    // The car is only ever drawn with the tests off: every part is seen.
    if (!testsOff) return;
    // The frame count only grows here; nothing in this loop resets it.
    for (CullablePart& part : mCullable) {
        part.visible = 1;
        ++part.framesVisible;
    }
}

// Works out each wheel's lateral offset and its scales against the width and radius held for the
// axle. RenderWheels reads these results on each drawn frame, so this must run again after the
// ride, the wheel variant or the rim override changes. Everything is zeroed first, and stays zero
// when the car has neither a body nor a base model at its lowest LOD number.
void CarRenderInfo::InitWheelDimensions() {
    for (int i = 0; i < 4; ++i)
        mWheelOffset[i] = mWheelRadiusScale[i] = mWheelWidthScale[i] = 0.0f;
    mWheelMarkerY[0] = mWheelMarkerY[1] = 0.0f;
    if (EntryModel(Entry(kCarSlotBody, mMinLod)) == nullptr &&
        EntryModel(Entry(kCarSlotBase, mMinLod)) == nullptr)
        return;
    // No ride, or a negative variant, uses variant 0.
    const int variant = mRide != nullptr && mRide->mWheelVariant > 0 ? mRide->mWheelVariant : 0;
    const uint32_t k = uint32_t(variant);
    for (int i = 0; i < 4; ++i) {
        const int axle = i < 2 ? 0 : 1;
        // Word 1 is the wheel's y, held here with its sign turned; RenderWheels turns it back when
        // it builds the position.
        float offset = -AttributeFloat(mRenderAttributes, kWheelRecords, uint32_t(i), 1);
        int rim = gRimOffsetOverride[axle];
        if (rim == 0) rim = AttributeByte(mRenderAttributes, axle == 0 ? kRimOffsetFront : kRimOffsetRear, k);
        // The rim offset pushes the wheel away from the centre line on either side: with 25
        // thousandths, 0.8 becomes 0.825 and -0.8 becomes -0.825. An offset of exactly 0 takes the
        // minus side.
        offset += offset > 0.0f ? float(rim) / 1000.0f : -float(rim) / 1000.0f;
        mWheelOffset[i] = offset;
        const float f = AttributeFloat(mRenderAttributes, kTyreWidths, k, axle);
        const float g = AttributeFloat(mRenderAttributes, kWidthFactor, uint32_t(i));
        const float baseWidth = mTyreWidth[axle], baseRadius = mWheelRadius[axle];
        // A width of 0.25 with factor 1.2 against a base of 0.2 gives 1.5. If any of them is
        // missing or not positive, the wheel keeps its own width.
        mWheelWidthScale[i] = baseWidth > 0.0f && f * g > 0.0f ? f * g / baseWidth : 1.0f;
        const float radius = AttributeFloat(mRenderAttributes, kWheelRecords, uint32_t(i), 3);
        // By the same rule, a radius of 0.36 against 0.30 scales by 1.2.
        mWheelRadiusScale[i] = baseRadius > 0.0f && radius > 0.0f ? radius / baseRadius : 1.0f;
        // Scales that overflow (damaged widths or radii) draw the wheel as built.
        if (!std::isfinite(mWheelWidthScale[i])) mWheelWidthScale[i] = 1.0f;
        if (!std::isfinite(mWheelRadiusScale[i])) mWheelRadiusScale[i] = 1.0f;
    }
    // Found again on every drawn frame.
    mWheelMarkerY[0] = mWheelMarkerY[1] = 0.0f;
}

// Gives the axle's lean as a 16-bit angle and the distance its wheels are lowered to go with it.
// Both results are set to 0 first, so the early returns leave an upright wheel.
void CarRenderInfo::AxleCamber(int axle, int lod, int16_t* angle, float* drop) const {
    *angle = 0;
    *drop = 0.0f;
    if (lod > 1) return;
    const float v = Finite(mRideHeight);
    // A ride height of 0.1 adds 0.25 x 0.4 = 0.1 to the camber coefficient; from 0.5 upwards
    // nothing is added. A height that is not finite is read as 0 and adds 0.125.
    const float lift = v < 0.5f ? 0.25f * (0.5f - v) : 0.0f;
    const float m = AttributeFloat(mRenderAttributes, axle == 0 ? kCamberFront : kCamberRear, 0) + lift;
    // m x 7 degrees in 16-bit units; far out of range counts as none.
    const double units = double(m) * 7.0 * 65536.0;
    // The negated test also catches NaN, and the bound keeps the conversion to int32_t within
    // range. A coefficient of 0.5 gives 229376 units, which divided by 360 is 637, or 3.5 degrees,
    // with a drop of 0.015.
    if (!(std::fabs(units) < 2.0e9)) return;
    *angle = int16_t(int32_t(units) / 360);
    *drop = m * 0.03f;
}

void CarRenderInfo::RenderWheel(const render::eView& view, int wheel, const Matrix4& wheelMatrix,
                                int16_t camber, const Matrix4& scale, const Matrix4* side,
                                const Matrix4* tilt, const Matrix4& position, const Matrix4& carWorld,
                                render::eLightContext* lighting, Matrix4* world, uint32_t entry,
                                const Vector3& eye, bool alternate, uint32_t flags) {
    (void)wheel;
    // 1-2. Cambered, then scale [x side] [x tilt] x wheel x position x car.
    const Matrix4 turned = camber != 0 ? RotatedAboutX(wheelMatrix, camber) : wheelMatrix;
    // The scale comes first so that it acts along the wheel model's own axes, before the side,
    // tilt and camber turn them.
    Matrix4 m = scale;
    if (side != nullptr) m = Mul(m, *side);
    if (tilt != nullptr) m = Mul(m, *tilt);
    *world = Mul(Mul(Mul(m, turned), position), carWorld);
    // 3. Lighting for the wheel.
    const render::ModelColourBlock* colour = nullptr;
    // Without a lighting record, or when the light context cannot be built, colour stays null and
    // the wheel is still drawn. Otherwise the draw gets a pointer into the caller's record, which
    // must remain valid for as long as the draw uses it.
    if (lighting != nullptr) {
        const float viewer[3] = {eye.x, eye.y, eye.z};
        if (render::eBuildLightContext(lighting, render::eGetLightSet(), world, nullptr, viewer, nullptr) !=
            0)
            colour = reinterpret_cast<const render::ModelColourBlock*>(lighting);
    }
    // 4. Only the inner face seen: the simpler rear model one LOD down.
    if (alternate && mMaxLod >= mMinLod + 1) {
        float eyeAt[3], forward[3];
        render::ViewCamerasService::Get().EyeAndForward(view.camera, eyeAt, forward);
        // Row 1 is the wheel's axle direction in the world, and a negative product means that it
        // points against the camera's view. Both side matrices negate this row for left wheels, so
        // one sign test serves both sides.
        const float dot =
            world->m[1][0] * forward[0] + world->m[1][1] * forward[1] + world->m[1][2] * forward[2];
        if (dot < 0.0f) entry = Entry(kCarSlotWheelRear, mMinLod + 1);
    }
    // 5.
    RenderPartModel(view, entry, *world, colour, flags, nullptr);
}

// Builds the matrices for all four wheels, then draws the wheels and after them the calipers and
// rotors. It relies on the offsets and scales from InitWheelDimensions and on the visibility
// records. A reflection still refreshes the brake markers but draws nothing. The wheels and the
// brakes have separate LOD limits, so either can be drawn without the other.
void CarRenderInfo::RenderWheels(const render::eView& view, const Vector3& eye, uint32_t baseFlags,
                                 uint32_t renderFlags, bool reflection, int lod, int wheelLod,
                                 const Matrix4* wheels, const Matrix4* brakes, const Matrix4* rotors,
                                 uint32_t lowDetailFlags, uint32_t extraFlags) {
    if (lod < 0 || lod >= kNumLods) return;
    // 1. The brake marker of the wheel models.
    const render::eModel* front = EntryModel(Entry(kCarSlotWheelFront, mMinLod));
    const render::eModel* rear = EntryModel(Entry(kCarSlotWheelRear, mMinLod));
    const render::eMarker* frontMarker = front != nullptr ? front->FindMarker(kWheelBrakeMarker) : nullptr;
    // The front marker decides: without it both axles get 0, even if the rear model has one. A
    // rear model without a marker borrows the front value.
    if (frontMarker == nullptr) {
        mWheelMarkerY[0] = mWheelMarkerY[1] = 0.0f;
    } else {
        const render::eMarker* rearMarker = rear != nullptr ? rear->FindMarker(kWheelBrakeMarker) : nullptr;
        mWheelMarkerY[0] = Finite(frontMarker->matrix[3][1]);
        mWheelMarkerY[1] = rearMarker != nullptr ? Finite(rearMarker->matrix[3][1]) : mWheelMarkerY[0];
    }
    // 2. Camber and drop per axle.
    int16_t camber[2];
    float drop[2];
    AxleCamber(0, lod, &camber[0], &drop[0]);
    AxleCamber(1, lod, &camber[1], &drop[1]);
    // The wheels run front left, front right, rear right, rear left, so the signs make the two
    // sides of an axle lean opposite ways.
    const int16_t wheelCamber[4] = {camber[0], int16_t(-camber[0]), int16_t(-camber[1]), camber[1]};
    // 3. The lateral position comes from the dimensions.
    Matrix4 wheel[4], brake[4], rotor[4];
    for (int i = 0; i < 4; ++i) {
        wheel[i] = wheels[i];
        brake[i] = brakes[i];
        rotor[i] = rotors[i];
        // An incoming y left in place would be added to the one in the position matrix.
        wheel[i].m[3][1] = brake[i].m[3][1] = rotor[i].m[3][1] = 0.0f;
    }
    // 4. Scale, position and brake matrices.
    Matrix4 scale[4], position[4], caliperBase[4];
    for (int i = 0; i < 4; ++i) {
        const int axle = i < 2 ? 0 : 1;
        // The tyre's width after scaling. Where the data supplied a width, the base width cancels
        // out and this is the tyre width times its factor.
        const float w = mTyreWidth[axle] * mWheelWidthScale[i];
        scale[i] = Matrix4Identity();
        scale[i].m[0][0] = scale[i].m[2][2] = mWheelRadiusScale[i];
        scale[i].m[1][1] = mWheelWidthScale[i];
        scale[i].m[3][1] = -0.5f * w;
        position[i] = Matrix4Identity();
        // Moves the wheel's centre half a tyre width in from the offset: with w at 0.2, an offset
        // of -0.8 gives y 0.7 and one of 0.8 gives -0.7.
        position[i].m[3][1] =
            mWheelOffset[i] < 0.0f ? -(mWheelOffset[i] + 0.5f * w) : -(mWheelOffset[i] - 0.5f * w);
        position[i].m[3][2] -= drop[axle];
        caliperBase[i] = Matrix4Identity();
        // Repeats the wheel's own scale and half-width shift, so the brake sits where the marker
        // ends up on the scaled wheel. Marker 0.12, width scale 1.5 and w 0.3 give 0.18 - 0.15 =
        // 0.03. A marker of 0 counts as none and leaves the base as identity.
        if (mWheelMarkerY[axle] != 0.0f)
            caliperBase[i].m[3][1] = mWheelWidthScale[i] * mWheelMarkerY[axle] - 0.5f * w;
    }
    // 5. Nothing in a reflection.
    if (reflection) return;
    const bool cinematic = CarCinematicsService::Get().IsPlaying();
    // Without a ride the limit is the last LOD, so distance does not remove the wheels.
    const int wheelLimit = mRide != nullptr ? mRide->mLodLimits[kWheelLodLimitWord] : kNumLods - 1;
    const bool wheelsEnabled = mRide == nullptr || mRide->mDrawFlags[kCarSlotWheelFront] != 0;
    const Matrix4& car = mCarMatrix;
    // Bit 0 of the render flags leaves out the wheels only; the brakes below do not look at it.
    if (wheelsEnabled && (renderFlags & 1u) == 0 && wheelLimit >= lod) {
        // 6. Frame memory for the world matrices and the lighting.
        auto* worlds = static_cast<Matrix4*>(FrameMallocMatrices(4));
        auto* lights = static_cast<render::eLightContext*>(FrameMalloc(4 * sizeof(render::eLightContext)));
        // If frame memory runs out the wheels are skipped for this frame, and the brakes still get
        // their turn.
        if (worlds != nullptr && lights != nullptr) {
            std::memset(lights, 0, 4 * sizeof(render::eLightContext));
            // The wheel LOD may not pass the ride's limit: 3 with a limit of 1 becomes 1. The
            // clamps after it keep the level a valid index for Entry.
            int level = wheelLod < wheelLimit ? wheelLod : wheelLimit;
            if (level < 0) level = 0;
            if (level >= kNumLods) level = kNumLods - 1;
            // Matrix and winding flag depend on the same byte and must change together: the mirror
            // needs the reversed winding, the half turn does not.
            const Matrix4 sideMatrix = mFlagBytes[4] != 0 ? Mirror() : TurnedAboutZ();
            const uint32_t sideFlag = mFlagBytes[4] != 0 ? kReversedWinding : 0u;
            Matrix4 tiltMatrix;
            eMatrixRotateX(tiltMatrix, Matrix4Identity(), Angle16(kTiltAngle));
            // 7. Each visible wheel.
            for (int i = 0; i < 4; ++i) {
                // During a cinematic the wheels are drawn whatever their visibility records say.
                if (!cinematic && mCullable[CULLABLE_TIRE_FL + i].visible == 0) continue;
                const bool left = i == 0 || i == 3;
                const uint32_t entry = Entry(i < 2 ? kCarSlotWheelFront : kCarSlotWheelRear, level);
                // The simpler model is considered for rear wheels only, outside the front end and
                // cinematics, and only while the car's most detailed wheel is in use.
                const bool alternate = i >= 2 && !InFrontEnd() && !cinematic && level == mMinLod;
                const uint32_t flags =
                    baseFlags | lowDetailFlags | extraFlags | 0x50000000u | (left ? sideFlag : 0u);
                RenderWheel(view, i, wheel[i], wheelCamber[i], scale[i], left ? &sideMatrix : nullptr,
                            mWheelTilt[i] != 0 ? &tiltMatrix : nullptr, position[i], car, &lights[i],
                            &worlds[i], entry, eye, alternate, flags);
            }
            // 8.
            std::memcpy(mWheelWorld, worlds, sizeof mWheelWorld);
        }
    }
    // The brakes.
    const int brakeLimit = mRide != nullptr ? mRide->mLodLimits[kBrakeLodLimitWord] : kNumLods - 1;
    // The front caliper's entry at the lowest LOD number stands for the whole set: if it is 3 or
    // less, no brake is drawn on either axle.
    if (brakeLimit < lod || Entry(kSlotCaliperFront, mMinLod) <= 3) return;
    bool anyBrake = false;
    for (int i = 0; i < 4; ++i)
        anyBrake = anyBrake || mCullable[CULLABLE_BRAKE_FL + i].visible != 0;
    // Leaves before any frame memory is taken for brakes that would not be seen.
    if (!anyBrake) return;
    auto* caliperWorld = static_cast<Matrix4*>(FrameMallocMatrices(4));
    auto* rotorWorld = static_cast<Matrix4*>(FrameMallocMatrices(4));
    auto* caliperLights = static_cast<render::eLightContext*>(FrameMalloc(4 * sizeof(render::eLightContext)));
    auto* rotorLights = static_cast<render::eLightContext*>(FrameMalloc(4 * sizeof(render::eLightContext)));
    if (caliperWorld == nullptr || rotorWorld == nullptr || caliperLights == nullptr ||
        rotorLights == nullptr)
        return;
    // The brakes use the car's LOD directly, not the limited level chosen for the wheels.
    const uint32_t caliperEntry[2] = {Entry(kSlotCaliperFront, lod), Entry(kSlotCaliperRear, lod)};
    const uint32_t rotorEntry[2] = {Entry(kSlotRotorFront, lod), Entry(kSlotRotorRear, lod)};
    const Matrix4 mirror = Mirror();
    const float viewer[3] = {eye.x, eye.y, eye.z};
    for (int i = 0; i < 4; ++i) {
        if (mCullable[CULLABLE_BRAKE_FL + i].visible == 0) continue;
        const bool left = i == 0 || i == 3;
        const int axle = i < 2 ? 0 : 1;
        // Left brakes are always mirrored, so their winding is reversed whatever flag byte 4 chose
        // for the wheels.
        const uint32_t flags = baseFlags | extraFlags | 0x40000000u | (left ? kReversedWinding : 0u);
        const int16_t angle = wheelCamber[i];
        // Caliper and rotor get the same camber as their wheel, so they lean with it.
        const Matrix4 b = angle != 0 ? RotatedAboutX(brake[i], angle) : brake[i];
        const Matrix4 r = angle != 0 ? RotatedAboutX(rotor[i], angle) : rotor[i];
        // The mirror comes after the base, so the marker's offset changes side along with the
        // model.
        const Matrix4 base = left ? Mul(caliperBase[i], mirror) : caliperBase[i];
        caliperWorld[i] = Mul(Mul(Mul(base, b), position[i]), car);
        rotorWorld[i] = Mul(Mul(Mul(base, r), position[i]), car);
        // Drawing a brake needs its tyre to be visible as well as the brake itself; unlike the
        // wheels, a cinematic does not override these tests.
        if (mCullable[CULLABLE_TIRE_FL + i].visible == 0) continue;
        const render::ModelColourBlock* caliperColour = nullptr;
        const render::ModelColourBlock* rotorColour = nullptr;
        // Caliper and rotor each need their own light context, as it is built from the part's
        // world matrix and the two differ. A failed build leaves the colour null, and the part is
        // still drawn.
        if (render::eBuildLightContext(&caliperLights[i], render::eGetLightSet(), &caliperWorld[i], nullptr,
                                       viewer, nullptr) != 0)
            caliperColour = reinterpret_cast<const render::ModelColourBlock*>(&caliperLights[i]);
        if (render::eBuildLightContext(&rotorLights[i], render::eGetLightSet(), &rotorWorld[i], nullptr,
                                       viewer, nullptr) != 0)
            rotorColour = reinterpret_cast<const render::ModelColourBlock*>(&rotorLights[i]);
        RenderPartModel(view, caliperEntry[axle], caliperWorld[i], caliperColour, flags, nullptr);
        RenderPartModel(view, rotorEntry[axle], rotorWorld[i], rotorColour, flags, nullptr);
    }
}
