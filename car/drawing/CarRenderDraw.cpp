// Drawing a car per view: the level of detail, the frame's matrices, damage
// state and skinning palette, and the draw itself (the damage-skinned mesh
// or the part pass and the passes after it).
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarDrawSteps.h"
#include "car/drawing/CarModelHashes.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/DamageSkinBinding.h"
#include "core/FrameAllocator.h"
#include "game/flow/GameFlowManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/device/TextureRecords.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/FrameHandOff.h"
#include "render/lighting/LightContext.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/Views.h"

#include <cmath>
#include <cstring>

namespace {

// Takes a car through one view in two stages. PrepareForView comes first: it picks the levels of
// detail, fills matrices in frame memory, refreshes the damage skins, builds the skinning palette
// and stamps the frame counter. Render refuses to draw unless that stamp is current, then repeats
// the culling with its own limits and draws either the one skinned mesh or the separate parts,
// followed by the wheels. The chosen LOD, the palette and the hidden bits in the part entries are
// the state the two stages share.
constexpr float kNormalTable[5] = {350.0f, 225.0f, 120.0f, 75.0f, 0.0f};
constexpr float kSplitTable[5] = {420.0f, 225.0f, 120.0f, 75.0f, 0.0f};
// Used for cars of kind 2 or with a minimum LOD of 2. A size of 15 is below 40 and 20 but not 10,
// which gives detail step 2.
constexpr float kDetailSteps[3] = {40.0f, 20.0f, 10.0f};
constexpr int kSlotDriver = 70;
constexpr int kSlotLivery = 130;
constexpr int kSlotVectorVinyl = 148;

bool InFrontEnd() {
    return GetGameFlowState() == kGameFlowState_InFrontEnd;
}

bool InRace() {
    return GetGameFlowState() == kGameFlowState_Racing;
}

bool CinematicPlaying() {
    return CarCinematicsService::Get().IsPlaying();
}

bool SplitView() {
    return render::GetViewLayoutMode() == 3 && !InFrontEnd();
}

Vector3 EyeOf(const render::eView& view) {
    float eye[3], forward[3];
    render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    return Vector3{eye[0], eye[1], eye[2]};
}

float Distance(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int CarKind(const CarTypeInfo* type) {
    return type != nullptr ? type->mCarKind : 0;
}

// Translation sits in the fourth row, so points are row vectors and the left matrix of a product
// applies first.
Matrix4 WithTranslation(const Matrix4& m, const Vector3& p) {
    Matrix4 out = m;
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    out.m[3][3] = 1.0f;
    return out;
}

// The result can be null when frame memory runs short, so callers test it before use. The memory
// belongs to the frame and is not freed here.
Matrix4* FrameMatrix() {
    return static_cast<Matrix4*>(FrameMallocMatrices(1));
}

// A true result makes ChooseLod go one level finer. Outside a race, or without a status or
// parameters, the answer is false.
bool RaceAsksFinerLod() {
    if (!InRace()) return false;
    GRaceStatus* status = GRaceStatus::Get();
    GRaceParameters* parameters = status != nullptr ? status->GetRaceParameters() : nullptr;
    return parameters != nullptr && parameters->IsFlag1CB5F238();
}

int ClampInto(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Whether the reflection rules cull the car: it lies more than 10 below the
// camera. Otherwise a low reflection value raises the view's minimum size.
bool ReflectionCulls(const render::eView& view, const Vector3& position, float* minimumSize) {
    // Height is z. With the camera at 25, a car at 14 is culled because 15 is above 14, while a
    // car at 16 is kept.
    if (EyeOf(view).z - 10.0f > position.z) return true;
    const CarViewValues& values = GetCarViewValues();
    const int id = view.id >= 0 && view.id < CarViewValues::kViews ? view.id : 0;
    // The caller must compare sizes after this call, since the limit it passed in may have grown
    // by 10.
    if (values.reflection[id] <= GetCarDrawSwitches().reflectionThreshold + 0.05f) *minimumSize += 10.0f;
    return false;
}

// A view id outside the table falls back to the limit of view 0 instead of reading past the array.
float MinimumSize(const render::eView& view) {
    const int id = view.id >= 0 && view.id < CarViewValues::kViews ? view.id : 0;
    return GetCarViewValues().minimumSize[id];
}

// New body-shaping values reach the morph targets: those the global switch
// asks for, and those the garage handed to this car's own configuration
// (its changed mark, cleared once they are applied).
void ApplyPendingBodyMorph(RideInfo* ride) {
    // Either trigger is enough. The ride's own mark is cleared after the values are applied, so
    // they are not applied again by the next view.
    if (ride == nullptr || (!BodyMorph::IsMorphChanged() && ride->mMorphChanged == 0)) return;
    BodyMorph::ApplyBodyMorph(ride->mMorphZones, *ride);
    ride->mMorphChanged = 0;
}

} // namespace

// Pixel size of the car's bounding radius. View 27 is measured through player 1's view in both
// uses; views 28, 33 and 34 are measured that way just when an LOD is being chosen, so their LOD
// follows what the player sees.
float CarRenderInfo::ProjectedSize(const render::eView& view, const Vector3& position, bool chooseLod) const {
    const bool mainView =
        view.id == 27 || (view.id == 28 && chooseLod) || (chooseLod && (view.id == 33 || view.id == 34));
    const render::eView& measure = mainView ? render::GetView(render::kPlayer1View) : view;
    const float p[3] = {position.x, position.y, position.z};
    return measure.GetPixelSize(p, mRadius);
}

// Returns the draw LOD, or -1 with both outputs at -1 when the car is culled. The secondary level
// starts from the same size steps but skips the adjustments for view 3 and for the race.
int CarRenderInfo::ChooseLod(const render::eView& view, const Vector3& position, const Matrix4& matrix,
                             bool reflection, int* lod, int* secondary) {
    *lod = *secondary = -1;
    const bool fe = InFrontEnd();
    float s = ProjectedSize(view, position, true);
    // A NaN would pass the minimum test below, because comparisons with it are false, and
    // converting it to int is undefined.
    if (!std::isfinite(s)) s = 0.0f;
    // Both reductions can apply, each cutting the fraction off: in a split-view reflection a size
    // of 103 becomes 72 and then 50.
    if (SplitView()) s = float(int(s * 0.7f));
    if (reflection && !fe) s = float(int(s * 0.7f));
    float minimum = MinimumSize(view);
    // This has to precede the size test, because it may raise the minimum.
    if (reflection && ReflectionCulls(view, position, &minimum)) return -1;
    // These four views skip the minimum size test but still have to pass the box test.
    const bool anyView = view.id == 27 || view.id == 28 || view.id == 33 || view.id == 34;
    if (s < minimum && !anyView) return -1;
    Matrix4 box;
    eMatrixMultiply(box, matrix, GetCarViewValues().carMatrix);
    box = WithTranslation(box, position);
    const float lo[3] = {mBoxMin.x, mBoxMin.y, mBoxMin.z}, hi[3] = {mBoxMax.x, mBoxMax.y, mBoxMax.z};
    // A state of 0 means the box lies wholly outside the view.
    if (view.GetVisibleState(lo, hi, &box.m[0][0]) == 0) return -1;
    // Done after culling, so a hidden car keeps its pending values, and before PrepareForView
    // updates the damage skins.
    if (fe) ApplyPendingBodyMorph(mRide);

    const float* table = SplitView() ? kSplitTable : kNormalTable;
    int l = 0, sec = 0;
    // The table falls from fine to coarse. A size of 100 is below 350, 225 and 120 but not 75, so
    // the step is 3.
    while (l < kNumLods - 1 && s < table[l]) {
        ++l;
        ++sec;
    }
    if (reflection && !fe) {
        ++l;
        ++sec;
    }
    // From here on the draw level can part from the secondary one.
    if (view.id == 3) ++l;
    if (RaceAsksFinerLod() && l > 0) --l;
    const CarDrawSwitches& sw = GetCarDrawSwitches();
    // The step counts from the car's finest level and is capped at its coarsest: with levels 1 to
    // 3, step 3 would give 4 and becomes 3. A forced value of -1 means no forcing; others are
    // clamped into the same range.
    l = sw.forcedLod != -1 ? ClampInto(sw.forcedLod, mMinLod, mMaxLod)
                           : (mMinLod + l < mMaxLod ? mMinLod + l : mMaxLod);
    sec = sw.forcedSecondaryLod != -1 ? ClampInto(sw.forcedSecondaryLod, mMinLod, mMaxLod)
                                      : (mMinLod + sec < mMaxLod ? mMinLod + sec : mMaxLod);
    *lod = l;
    *secondary = sec;
    return l;
}

// Returns whether the car passed the culling in ChooseLod. A culled car still gets its matrices,
// palette and frame stamp, so Render can make its own decision.
bool CarRenderInfo::PrepareForView(const render::eView& view, const Vector3& position,
                                   const Matrix4* otherMatrix, const Matrix4& orientation, bool reflection) {
    ChooseLod(view, position, orientation, reflection, &mChosenLod, &mSecondaryLod);
    // These four blocks come from frame memory and are requested anew for each call; a failed one
    // stays null and its step is skipped.
    mDistance = static_cast<float*>(FrameMalloc(sizeof(float)));
    mWorldMatrix = FrameMatrix();
    mViewMatrix = FrameMatrix();
    mLocalMatrix = FrameMatrix();
    const Vector3 eye = EyeOf(view);
    const float distance = Distance(eye, position);
    if (mDistance != nullptr) *mDistance = distance;
    if (mWorldMatrix != nullptr) *mWorldMatrix = WithTranslation(orientation, position);
    if (mViewMatrix != nullptr) *mViewMatrix = WithTranslation(GetCarViewValues().baseMatrix, position);
    if (mLocalMatrix != nullptr) *mLocalMatrix = otherMatrix != nullptr ? *otherMatrix : Matrix4Identity();
    if (!reflection) {
        // A small lift of the car, left out of reflections.
        if (mWorldMatrix != nullptr) mWorldMatrix->m[3][2] += 0.014f;
        // Scaling about the eye keeps the picture on screen but brings it 0.35 nearer in depth: at
        // distance 10 the factor is 0.965. At distance 0 the factor is 1, which avoids a division
        // by zero.
        const float f = distance > 0.0f ? (distance - 0.35f) / distance : 1.0f;
        if (InFrontEnd() && mWorldMatrix != nullptr) view.ScaleAboutEye(&mWorldMatrix->m[0][0], f);
        if (mViewMatrix != nullptr) {
            view.ScaleAboutEye(&mViewMatrix->m[0][0], f);
            // The shift by minus the position applies first, so the finished matrix accepts points
            // in world space: the car's own position goes to the origin and from there to the
            // scaled place.
            Matrix4 back = Matrix4Identity();
            back.m[3][0] = -position.x;
            back.m[3][1] = -position.y;
            back.m[3][2] = -position.z;
            Matrix4 moved;
            eMatrixMultiply(moved, back, *mViewMatrix);
            *mViewMatrix = moved;
        }
    }
    // Needs the world matrix set above and a valid LOD, so a culled car does no damage work here.
    if (mChosenLod >= 0) UpdateDamageSkins(view, mChosenLod);
    CarRenderSteps::PerViewUpdate(*this, view);
    if (mLightsPrepared == 0) CarRenderSteps::UpdateLightsForView(*this, view);

    // Cleared first, so that a failed allocation leaves null and Render falls back to drawing part
    // by part.
    mMatrixPalette = nullptr;
    if (mSkinned && mWorldMatrix != nullptr) {
        // Palette indices start at 0, so a highest index of 13 needs 14 matrices.
        const int entries = mMaxPaletteIndex + 1;
        mMatrixPalette = static_cast<Matrix4*>(FrameMallocMatrices(entries));
        if (mMatrixPalette != nullptr) {
            Matrix4 inverse;
            // Palette entries are relative to the car. A part that sits exactly on the world
            // matrix multiplies with the inverse to the identity and does not move.
            Matrix4InvertAffine(inverse, *mWorldMatrix);
            auto* attachments =
                mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
            Matrix4 zero;
            std::memset(&zero, 0, sizeof zero);
            for (int slot = 0; slot < kNumPartSlots; ++slot) {
                const int index = mPaletteIndex[slot];
                if (index < 0 || index >= entries) continue;
                Matrix4 bone;
                const Matrix4* source = mWorldMatrix;
                if (attachments != nullptr)
                    source = attachments->GetCarSlotMatrix(slot, &bone) != -1 ? &bone : nullptr;
                // Bit 0 of an entry hides the part. The zero matrix overrides the attachment's and
                // collapses the part's vertices, since a single skinned mesh cannot leave a part
                // out.
                if ((Entry(slot, mMinLod) & 1u) != 0) source = &zero;
                if (source == nullptr) continue;
                eMatrixMultiply(mMatrixPalette[index], *source, inverse);
            }
            // Written after the loop, so entry 0 is the identity even if a slot was mapped to it.
            mMatrixPalette[0] = Matrix4Identity();
            // The driver modelled in the mesh is also hidden when a separate character occupies
            // the first driver place, or both would be drawn.
            const bool driverHidden = (Entry(kSlotDriver, mMinLod) & 1u) != 0 || mDrivers[0] != nullptr;
            if (entries > 7)
                mMatrixPalette[7] = !driverHidden && mMarkers[MARKER_DRIVER] != nullptr
                                        ? *reinterpret_cast<const Matrix4*>(mMarkers[MARKER_DRIVER]->matrix)
                                        : zero;
            // Unlike the driver's entry, the seat entries have no zero fallback: without a marker,
            // what the loop wrote remains.
            if (entries > 12 && mMarkers[MARKER_SEAT_LEFT] != nullptr)
                mMatrixPalette[12] = *reinterpret_cast<const Matrix4*>(mMarkers[MARKER_SEAT_LEFT]->matrix);
            if (entries > 13 && mMarkers[MARKER_SEAT_RIGHT] != nullptr)
                mMatrixPalette[13] = *reinterpret_cast<const Matrix4*>(mMarkers[MARKER_SEAT_RIGHT]->matrix);
        }
    }
    // Stamped even for a culled car; Render compares it with the counter to know that the frame
    // memory above belongs to this frame.
    mLastFrame = RenderFrameCounter;
    return mChosenLod >= 0;
}

// Runs in a fixed order: move the deformer, rebuild the skins if the ride's parts changed, then
// dent the parts with newer damage.
void CarRenderInfo::UpdateDamageSkins(const render::eView& view, int lod) {
    if (mDeformer != nullptr && mWorldMatrix != nullptr)
        mDeformer->Update(*mWorldMatrix, view.id == 1 || view.id == 2);
    auto* attachments =
        mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
    // The changed mark is cleared after the rebuild, so without an attachment system it stays set
    // and the rebuild waits.
    if (mRide != nullptr && mRide->mChanged != 0 && attachments != nullptr) {
        uint32_t hashes[1000];
        ModelHashSet set(hashes, 1000);
        // The filter drops hashes with no loaded solid, so skins are built for parts that can be
        // found.
        GatherPartModelHashes(*mRide, InFrontEnd(), false, set,
                              [](uint32_t hash) { return render::eFindSolid(hash, nullptr) != nullptr; });
        CarRenderSteps::BuildDamageSkins(*this, set.Hashes(), set.Count(), attachments);
        mRide->mChanged = 0;
    }
    uint32_t entries[300];
    eSolid* solids[300];
    const void* records[300];
    const int n = CollectDamagedParts(attachments, lod, entries, solids, records, 300);
    if (n <= 0) return;
    // Cars of one type share their solids: a part is dented in a copy of
    // its own, made the first time it is dented (while dents are drawn).
    if (DamageSkinsDeform()) {
        render::eModel* models[300];
        for (int i = 0; i < n; ++i)
            models[i] = EntryModel(entries[i]);
        // An entry of solids may come back null where no copy could be made, so the deformation
        // step receives null for that part.
        CloneSolidsForDeformation(solids, models, n);
    }
    CarRenderSteps::ApplyDeformation(*this, entries, solids, records, n);
}

// False means the car was culled, was not prepared this frame or lacked frame memory. True also
// covers deliberate omissions, such as cars being switched off or the distance limits of the sun's
// view.
bool CarRenderInfo::Render(const render::eView& view, const Vector3& position, const Matrix4* otherMatrix,
                           const Matrix4& orientation, uint32_t renderFlags, uint32_t flags,
                           bool reflection) {
    (void)otherMatrix;
    if (mLastFrame != RenderFrameCounter) return false;
    const bool fe = InFrontEnd();
    const int kind = CarKind(mCarType);
    const int id = view.id >= 0 && view.id < CarViewValues::kViews ? view.id : 0;
    // 1. Size and culling.
    if (kind == 1) ++GetCarViewValues().carCounts[id];
    // Measured without LOD choice, so views 28, 33 and 34 use their own camera here and the size
    // can differ from the one in ChooseLod.
    float size = ProjectedSize(view, position, false);
    if (!std::isfinite(size)) size = 0.0f;
    if (SplitView()) size = float(int(size * 0.7f));
    if (reflection && !fe) size = float(int(size * 0.7f));
    float minimum = MinimumSize(view);
    if (reflection && ReflectionCulls(view, position, &minimum)) return false;
    // Just views 27 and 28 are exempt here, whereas ChooseLod also exempts 33 and 34.
    if (size < minimum && view.id != 27 && view.id != 28) return false;
    const CarDrawSwitches& sw = GetCarDrawSwitches();
    if (sw.carsDrawn == 0) return true;
    // 2. Frame memory and the box test: a short frame draws nothing.
    Matrix4* world = FrameMatrix();
    Matrix4* seat = FrameMatrix();
    // A failed light context is tolerated: the colour block stays null and drawing goes on. The
    // two matrices are essential.
    auto* lighting = static_cast<render::eLightContext*>(FrameMalloc(sizeof(render::eLightContext)));
    if (world == nullptr || seat == nullptr) return false;
    Matrix4 turned;
    // The draw matrix is built afresh and includes the car matrix, without the lift and eye
    // scaling of the prepared one. The palette still fits, because its entries are relative to the
    // car.
    eMatrixMultiply(turned, orientation, GetCarViewValues().carMatrix);
    *world = WithTranslation(turned, position);
    const float lo[3] = {mBoxMin.x, mBoxMin.y, mBoxMin.z}, hi[3] = {mBoxMax.x, mBoxMax.y, mBoxMax.z};
    if (view.GetVisibleState(lo, hi, &world->m[0][0]) == 0) return false;
    // 3. Pending body morphing.
    if (!InRace()) ApplyPendingBodyMorph(mRide);
    // 4. Lights.
    const Vector3 eye = EyeOf(view);
    const float distance = Distance(eye, position);
    const render::ModelColourBlock* colour = nullptr;
    // Views 25, 27 and 28 get no light context, no frame stamp and no per-view update.
    if (view.id != 25 && view.id != 27 && view.id != 28) {
        if (lighting != nullptr) {
            const float viewer[3] = {eye.x, eye.y, eye.z};
            if (render::eBuildLightContext(lighting, render::eGetLightSet(), world, nullptr, viewer,
                                           nullptr) != 0)
                colour = reinterpret_cast<const render::ModelColourBlock*>(lighting);
        }
        mFrameStamps[0] = RenderFrameCounter;
        CarRenderSteps::PerViewUpdate(*this, view);
    }
    // 5. Detail step and the draw LOD.
    if (sw.detailPass == 0 || size < 18.0f) renderFlags |= 1u;
    int f = 0;
    // Replaces the flags instead of adding to them, so a bit 0 set just above is lost and kind 2
    // still reaches the detail test.
    if (kind == 2) renderFlags = 0x80000;
    if (kind == 2 || mMinLod == 2) {
        if (size < 80.0f)
            for (float step : kDetailSteps)
                f += step > size ? 1 : 0;
    } else {
        const float* table = SplitView() ? kSplitTable : kNormalTable;
        while (f < kNumLods - 1 && table[f] > size)
            ++f;
    }
    // During cinematics the detail level drops at most one step.
    if (CinematicPlaying() && f > 1) f = 1;
    int detailLod = mMinLod + f + (reflection && !fe ? 1 : 0);
    if (detailLod > mMaxLod) detailLod = mMaxLod;
    // The chosen LOD can be -1 when preparation culled the car but the tests here let it through;
    // the finest level is then used. The last clamp keeps the index inside the skinned mesh array.
    int drawLod = sw.forcedLod != -1 ? ClampInto(sw.forcedLod, mMinLod, mMaxLod) : mChosenLod;
    if (drawLod < 0) drawLod = mMinLod;
    if (drawLod >= kNumLods) drawLod = kNumLods - 1;
    // 6. The detail pass.
    bool detail = (renderFlags & 1u) == 0;
    if (detail) {
        float threshold = 30.0f;
        // In these two views a limit of 300000 in effect turns the detail pass off for a ride with
        // a driver class, while 0.5 leaves it on for nearly any size.
        if (view.id == 27 || view.id == 28)
            threshold = mRide != nullptr && mRide->mDriverClass != 0 ? 300000.0f : 0.5f;
        // The size was reduced by 0.7 for split view, so the limit shrinks too: 30 becomes 21.
        if (SplitView()) threshold *= 0.7f;
        if (threshold > size) detail = false;
    }
    // A forced level replaces the computed one, including the cinematic and reflection
    // adjustments.
    if (sw.forcedSecondaryLod != -1) detailLod = ClampInto(sw.forcedSecondaryLod, mMinLod, mMaxLod);
    // 7. Render flags.
    if (kind != 0) renderFlags |= CinematicPlaying() ? 0x80800u : 0x800u;
    if (!fe && mRide != nullptr) {
        // Classes 1 and 2 share one bit and 3 to 5 another. The bit for class 7 also suppresses
        // the ground shadow and pass 2 further down.
        const uint32_t dc = mRide->mDriverClass;
        if (dc == 1 || dc == 2)
            renderFlags |= 0x800u;
        else if (dc >= 3 && dc <= 5)
            renderFlags |= 0x400u;
        else if (dc == 7)
            renderFlags |= 0x2000000u;
    }
    renderFlags |= 0x80000000u;
    // 8. The camera inside the car draws nothing.
    if (drawLod == 0 && distance < 4.0f && view.id == 1 && !CinematicPlaying()) {
        Matrix4 inverse;
        Matrix4InvertAffine(inverse, *world);
        Vector3 local;
        eTransformPoint(local, inverse, eye);
        // Raising the point by 0.5 shifts the test down: an eye from 0.5 below the box's floor to
        // 0.5 below its top counts as inside.
        local.z += 0.5f;
        if (local.x >= mBoxMin.x && local.x <= mBoxMax.x && local.y >= mBoxMin.y && local.y <= mBoxMax.y &&
            local.z >= mBoxMin.z && local.z <= mBoxMax.z)
            return false;
    }
    // 9. Ground height and damage zones.
    mGroundHeight = world->m[3][2];
    // The car's own height stands in outside a race and when no ground is found. The lookup works
    // in simulation axes, so the position is converted first.
    if (InRace()) {
        const Vector3 sim = RenderToSimAxes(position.x, position.y, position.z);
        mGroundCache.FindUnderPointWithCollider(mCollider, sim, true);
        if (mGroundCache.IsValid()) mGroundHeight = mGroundCache.GetHeightAt(sim);
    }
    {
        Matrix4 inverse;
        Matrix4InvertAffine(inverse, *world);
        Vector3 cameraInCar;
        eTransformPoint(cameraInCar, inverse, eye);
        // The angle of larger magnitude is used with its sign: -3000 and 2500 give -3000. Widening
        // to int first lets -32768 be negated.
        const int a = std::abs(int(mSteeringAngles[0])), b = std::abs(int(mSteeringAngles[1]));
        const int16_t larger = a >= b ? mSteeringAngles[0] : mSteeringAngles[1];
        // A full turn is 65536 units, so dividing by 10430.378 gives radians: 16384 becomes about
        // 1.571.
        CarRenderSteps::OrientDamageZones(*this, cameraInCar, float(larger) / 10430.378f);
        UpdateCullableParts(cameraInCar, float(larger) / 10430.378f, true);
    }
    // The wheels and brakes are drawn last, from the connection's matrices.
    const auto drawWheels = [&] {
        // Both the skinned and the part route end here, so the wheels are drawn after the body in
        // either case.
        mCarMatrix = *world;
        RenderWheels(view, eye, renderFlags, renderFlags, reflection, drawLod, drawLod, &mWheelMatrices[0],
                     &mWheelMatrices[4], &mWheelMatrices[8], 0, 0);
    };
    // 10. The light textures, and the replacement tables for this frame.
    UpdateLightTextures();
    for (render::eReplacementTextureTable& t : mTables) {
        // The resolved entries are cleared before Resolve, so this frame's lookups start afresh
        // instead of keeping earlier results.
        for (int i = 0; i < t.count; ++i)
            t.ClearResolved(i);
        t.Resolve();
    }
    if (mSkinned) {
        render::eReplacementTextureTable& skinned = mTables[TABLE_SKINNED];
        // The skinned mesh has one table for lights and windows together: slots 0 to 10 copy the
        // lights and 11 to 24 the windows, so window 3 lands in slot 14. It is resolved again
        // because its hashes have just been replaced.
        for (int i = 0; i < 11; ++i)
            skinned.SetReplacementHash(i, mTables[TABLE_LIGHT].GetReplacementHash(i));
        for (int i = 0; i < 14; ++i)
            skinned.SetReplacementHash(11 + i, mTables[TABLE_WINDOW].GetReplacementHash(i));
        skinned.Resolve();
    }
    // 11. The camera-relative pass.
    const uint32_t driverClass = mRide != nullptr ? mRide->mDriverClass : 0;
    if (view.id != 25 && view.id != 27 && view.id != 28 && driverClass != 7 && sw.projection != 0 &&
        !reflection && mViewMatrix != nullptr)
        CarRenderSteps::ProjectionPass(*this, view, *mViewMatrix);
    // 12. The damage-skinned mesh.
    auto* attachments =
        mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
    if (mSkinned) {
        if (attachments != nullptr && attachments->HasPartsChanged()) {
            for (int slot = 0; slot < kNumPartSlots; ++slot)
                if (attachments->GetCarSlotMeshPart(slot) != nullptr)
                    for (int lod = mMinLod; lod <= mMaxLod; ++lod) {
                        uint32_t& e = Entry(slot, lod);
                        // An entry above 3 holds a model as well as its two low flag bits. Both
                        // bits are rewritten: 0x1002 becomes 0x1001 when detached and 0x1000 when
                        // attached. The palette is built in PrepareForView, so it sees the change
                        // at its next run.
                        if (e > 3) e = (e & ~3u) | (attachments->IsCarSlotDetached(slot) ? 1u : 0u);
                    }
        }
        render::eModel* mesh = mSkinnedMeshes[drawLod].model;
        if (mesh != nullptr && mMatrixPalette != nullptr) {
            // Submitted as skinned: the palette technique moves each panel
            // by its own matrix.
            render::RenderModel(view, *mesh, &world->m[0][0], colour, renderFlags | render::kSubmitSkinned,
                                &mMatrixPalette[0].m[0][0], nullptr, nullptr);
            if (detail) CarRenderSteps::DrawDetailPass(*this, view, detailLod, renderFlags, colour);
            // The ground shadow (gated as after the parts) and the flares.
            mCarMatrix = *world;
            // A limit is the coarsest LOD at which the shadow is still drawn: with 2, LOD 3 goes
            // without. A missing limit list allows it at all levels.
            const int32_t* limits = mRide != nullptr ? mRide->mLodLimits : nullptr;
            if ((flags & 2u) == 0 && (limits == nullptr || limits[4] >= drawLod) && sw.lowDetail == 0 &&
                (renderFlags & 0x2000000u) == 0)
                CarRenderSteps::AfterSkinnedMesh(*this, view, 0, drawLod, renderFlags, colour);
            // The flares have no LOD limit and ignore the caller's flags.
            CarRenderSteps::AfterSkinnedMesh(*this, view, 1, drawLod, renderFlags, colour);
            drawWheels();
            if (mMarkers[MARKER_DRIVER] != nullptr) {
                const Matrix4& marker = *reinterpret_cast<const Matrix4*>(mMarkers[MARKER_DRIVER]->matrix);
                for (CarDriverCharacter* character : mDrivers) {
                    if (character == nullptr) continue;
                    // The marker is relative to the car, so it is multiplied by the world matrix
                    // to place the character. The one seat matrix is refilled for each driver
                    // before use.
                    eMatrixMultiply(*seat, marker, *world);
                    character->SetWorldMatrix(*seat);
                    character->Draw(view);
                }
            }
            // The part passes below must not run as well, or the body would be drawn twice.
            return true;
        }
        // No skinned mesh at this LOD: the car is drawn part by part.
    }
    // 13. The part pass and the passes after it. The sun's view stands 2000
    // away along the sun from player 1's camera: its distance limits are
    // measured from that camera.
    const float sunViewDistance = view.id == 27 ? Distance(EyeOf(render::GetView(1)), position) : 0.0f;
    // Beyond 150 nothing is drawn; between 35 and 150 the part pass runs alone, without wheels.
    // Other views have distance 0 and pass both tests.
    if (view.id == 27 && sunViewDistance > 150.0f) return true;
    mCarMatrix = *world;
    RenderPartPass(view, drawLod, renderFlags, colour);
    if (view.id == 27 && sunViewDistance > 35.0f) return true;
    const int32_t* words = mRide != nullptr ? mRide->mLodLimits : nullptr;
    // Each pass has its own word giving the coarsest LOD it is drawn at: a word of 1 admits LODs 0
    // and 1.
    auto allowed = [&](int word) { return words == nullptr || words[word] >= drawLod; };
    if (allowed(8)) CarRenderSteps::DrawPass(*this, 1, view, drawLod, renderFlags, colour);
    if ((flags & 2u) == 0) {
        if (allowed(4) && sw.lowDetail == 0 && (renderFlags & 0x2000000u) == 0)
            CarRenderSteps::DrawPass(*this, 2, view, drawLod, renderFlags, colour);
        if (!reflection) {
            // The vinyl bit goes into a copy of the flags, so it affects pass 3 and not the passes
            // that follow. A livery part, a vector vinyl part or a single layer is enough to set
            // it.
            uint32_t glassFlags = renderFlags;
            if (mRide != nullptr &&
                ((mRide->GetPart(kSlotLivery) != nullptr && mRide->GetPart(kSlotLivery)->IsPresent()) ||
                 (mRide->GetPart(kSlotVectorVinyl) != nullptr &&
                  mRide->GetPart(kSlotVectorVinyl)->IsPresent()) ||
                 mRide->GetVinylLayerCount() > 0 || mRide->GetSecondaryVinylLayerCount() > 0))
                glassFlags |= 0x10000000u;
            if (allowed(11)) CarRenderSteps::DrawPass(*this, 3, view, drawLod, glassFlags, colour);
            if (sw.lowDetail == 0) {
                if (allowed(12)) CarRenderSteps::DrawPass(*this, 4, view, drawLod, renderFlags, colour);
                if (allowed(13)) CarRenderSteps::DrawPass(*this, 5, view, drawLod, renderFlags, colour);
            }
        }
    }
    // Pass 6 has no LOD limit and also runs for reflections.
    CarRenderSteps::DrawPass(*this, 6, view, drawLod, renderFlags, colour);
    if (detail) CarRenderSteps::DrawDetailPass(*this, view, detailLod, renderFlags, colour);
    drawWheels();
    return true;
}
