/*
 * Connects a car's drawing and per-frame motion to the modules that do the work: skinned meshes,
 * damage skins, the drop shadow, CarMotion and the particle effects. The functions keep no state
 * of their own; they read and write the CarRenderInfo or CarRenderConn they are given. In a frame
 * the motion steps build on one another: StepA brings the render matrix up to date, later steps
 * fill steering, wheel poses, roll, pitch and engine rock in mMotion, and UpdateEffects makes the
 * body matrix from them and copies it to mBodyRecord. The damage bursts place their emitters with
 * that copy.
 */
#include "car/drawing/CarDrawSteps.h"
#include "car/drawing/CarDrawServices.h"

#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/CarShadow.h"
#include "car/drawing/DamageSkinBinding.h"
#include "car/drawing/VehicleRenderConn.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/SkinnedMeshes.h"
#include "render/resources/Views.h"

#include <cmath>
#include <vector>

namespace CarRenderSteps {

// ---- the drawable car

void PrepareDamageState(CarRenderInfo&, IAttachmentSystem*) {}
// The "Car Lights" context and its two light records.
void SetUpLights(CarRenderInfo& car) {
    // InitLights clears the context and both records before it fills them, so a second call starts
    // afresh.
    car.InitLights();
}
void UpdateLightsForView(CarRenderInfo&, const render::eView&) {}
// Both calls read the car's light and window masks as they stand, so the masks must be set before
// this runs.
void UpdateLights(CarRenderInfo& car) {
    car.UpdateLightTextures();
    car.UpdateWindowTextures();
}
void SetUpDamageZones(CarRenderInfo&) {}

// Only the angle is kept; the camera position plays no part in the result.
void OrientDamageZones(CarRenderInfo& car, const Vector3&, float angle) {
    car.mDamageZones.orientation = angle;
}

void PrepareSkinning(CarRenderInfo&) {}

// For example, slots 9 and 14 are skinned while 10 to 13, 95 and 96 are not; a slot of -1 or
// kNumPartSlots gives false.
bool IsSkinnedSlot(int slot) {
    // Every body-mounted geometry slot; the wheels and brakes turn on their
    // own.
    return slot >= 0 && slot < CarRenderInfo::kNumPartSlots &&
           !((slot >= 10 && slot <= 13) || slot == 95 || slot == 96);
}

// The models array must have room for kNumPartSlots pointers, because that count is passed on
// whatever the caller has filled in.
render::eModel* BuildSkinnedMesh(CarRenderInfo&, int, render::eModel* const* models,
                                 const int16_t* paletteIndex, const float* weights) {
    return render::eBuildSkinnedMesh(models, CarRenderInfo::kNumPartSlots, paletteIndex, weights);
}

// A LOD outside 0 to kNumLods - 1 is ignored, as it would index past mSkinnedMeshes. The slot is
// not needed: the model pointer alone tells which part is meant.
void AttachToSkinnedMesh(CarRenderInfo& car, int, int lod, render::eModel* model) {
    if (lod >= 0 && lod < CarRenderInfo::kNumLods)
        render::eAttachToSkinnedMesh(car.mSkinnedMeshes[lod].model, model);
}
void DetachFromSkinnedMesh(CarRenderInfo& car, int, int lod, render::eModel* model) {
    if (lod >= 0 && lod < CarRenderInfo::kNumLods)
        render::eDetachFromSkinnedMesh(car.mSkinnedMeshes[lod].model, model);
}
void DestroySkinnedMesh(CarRenderInfo& car, int lod) {
    if (lod < 0 || lod >= CarRenderInfo::kNumLods) return;
    render::eDestroySkinnedMesh(car.mSkinnedMeshes[lod].model);
    // Resetting the record drops the pointer to the freed mesh, which ApplyDeformation would
    // otherwise still find when it walks mSkinnedMeshes.
    car.mSkinnedMeshes[lod] = CarSkinnedMesh{};
}
bool HasSkinnedCopy(const render::eModel* model) {
    return render::eHasSkinnedCopy(model);
}
void ReleaseSkinnedCopy(render::eModel* model) {
    render::eReleaseSkinnedCopy(model);
}
// Each solid is bound to the cage of the first slot whose model draws it.
void BuildDamageSkins(CarRenderInfo& car, const uint32_t* hashes, int count, IAttachmentSystem* attachments) {
    if (attachments == nullptr || hashes == nullptr || count <= 0) return;
    // The two lists run in parallel: slots[i] names the slot whose cage deforms solids[i]. A hash
    // that no model draws adds to neither, so they can end up shorter than count but keep the same
    // length.
    std::vector<int> slots;
    std::vector<uint32_t> solids;
    for (int k = 0; k < count; ++k) {
        int found = -1;
        // All LODs of a slot are tried before the next slot, and both loops stop at the first hit.
        // If slots 3 and 7 draw the same solid, slot 3 supplies the cage.
        for (int slot = 0; slot < CarRenderInfo::kNumPartSlots && found < 0; ++slot)
            for (int lod = 0; lod < CarRenderInfo::kNumLods && found < 0; ++lod) {
                const render::eModel* model = CarRenderInfo::EntryModel(car.Entry(slot, lod));
                if (model != nullptr && model->solid != nullptr && model->solid->nameHash == hashes[k])
                    found = slot;
            }
        if (found < 0) continue;
        slots.push_back(found);
        solids.push_back(hashes[k]);
    }
    AttachmentSkinProvider provider(attachments, &car);
    BindDamageSkins(provider, slots.data(), solids.data(), int(slots.size()));
}

// Works in two passes: all the solids are deformed in one call, then the skinned copies are
// refreshed. The order matters, since copies refreshed first would still show the vertices from
// before the deformation.
void ApplyDeformation(CarRenderInfo& car, const uint32_t*, eSolid* const* solids, const void* const* records,
                      int n) {
    if (solids == nullptr || records == nullptr || n <= 0) return;
    // Entry i belongs to solids[i] and records[i], and the records must point to AttachPart
    // objects, because the cast below cannot check them.
    std::vector<DamageSkin::DamageCage*> cages(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        cages[size_t(i)] = CageOfAttachPart(static_cast<const AttachPart*>(records[i]), &car);
    DeformDamageSkins(cages.data(), solids, n, static_cast<int32_t>(RenderFrameCounter));
    // This car's skinned meshes draw copies of the deformed solids' vertices.
    for (int i = 0; i < n; ++i) {
        // A solid may be listed more than once when parts share it. Only its first place refreshes
        // the copies: with solids A, B, A the third entry is skipped.
        bool seen = false;
        for (int k = 0; k < i && !seen; ++k)
            seen = solids[k] == solids[i];
        if (seen) continue;
        for (const CarSkinnedMesh& skinned : car.mSkinnedMeshes)
            if (skinned.model != nullptr) render::eUpdateSkinnedCopies(skinned.model, solids[i]);
    }
}
void SetUpMorphModels(CarRenderInfo& car) {
    car.mMorphModelsValid = 0;
}
void DestroyMorphModels(CarRenderInfo& car) {
    car.mMorphModelsValid = 0;
}
void SetUpDamageParts(CarRenderInfo&, int, int) {}
void PerViewUpdate(CarRenderInfo&, const render::eView&) {}
void ProjectionPass(CarRenderInfo&, const render::eView&, const Matrix4&) {}
void DrawPass(CarRenderInfo& car, int pass, const render::eView& view, int, uint32_t,
              const render::ModelColourBlock*) {
    // The drop shadow; not in the views that draw no shadows.
    if (pass == 2 && view.id != 25 && view.id != 27 && view.id != 28) CarShadow::Render(car, car.mCarMatrix);
}
void DrawDetailPass(CarRenderInfo&, const render::eView&, int, uint32_t, const render::ModelColourBlock*) {}
// Step 0 becomes pass 2 and every other value pass 6, so a car drawn as one mesh gets its shadow
// through the same code, with the same views left out, as a car drawn part by part.
void AfterSkinnedMesh(CarRenderInfo& car, const render::eView& view, int step, int lod, uint32_t renderFlags,
                      const render::ModelColourBlock* lighting) {
    DrawPass(car, step == 0 ? 2 : 6, view, lod, renderFlags, lighting);
}

// ---- the car render connection

namespace {

// The distance gates of the motion steps.
constexpr float kSteerReach = 100.0f;
// Gates the finest motion: the wheels' spin shake and the near flag given to PoseWheel and
// KickAndRock.
constexpr float kNearReach = 30.0f;
// Shared by the tyre heat, by roll and pitch and by the body matrix, so these stop at the same
// distance.
constexpr float kBodyReach = 80.0f;

} // namespace

void StepA(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet) {
    // Part visibility: every part-model bit that changed is applied.
    if (CarRenderInfo* info = car.mRenderInfo) {
        for (int w = 0; w < 4; ++w) {
            // The XOR leaves just the bits that differ from the mask applied last. A new 0110
            // against a stored 0010 gives 0100, so only bit 2 is handled and it now hides its
            // part.
            const uint32_t changed = packet.mPartHidden[w] ^ car.mPartHidden[w];
            for (int b = 0; b < 32 && changed != 0; ++b) {
                // Bit 5 of word 2 is slot 69. The four words hold 128 bits, so bits from
                // kNumPartSlots upwards have no slot and are dropped.
                const int slot = w * 32 + b;
                if ((changed >> b & 1u) != 0 && slot < CarRenderInfo::kNumPartSlots)
                    info->SetPartHidden(slot, (packet.mPartHidden[w] >> b & 1u) != 0);
            }
            // The mask is stored only while there is a drawable car. Without one the old mask
            // stays, so changes that arrive meanwhile still show up as differences once it exists.
            car.mPartHidden[w] = packet.mPartHidden[w];
        }
    }
    // The render matrix and motion values; the frame's jolt terms start at 0.
    car.UpdateRenderMatrix(dt);
    car.mMotion.ResetFrameTerms();
    CarMotion::AdvanceClock(car.mMotion, dt);
    // StepH reads mMotion.acceleration, so the tracking has to come before it in the frame.
    if (car.mRenderInfo != nullptr) CarMotion::TrackAcceleration(car.mMotion, car.mRenderInfo->mVelocity, dt);
}

// Copies the render matrix before UpdateEffects works the body's motion into it, so mCarMatrix,
// which also places the drop shadow, holds the car's place without this frame's roll and pitch.
void StepB(CarRenderConn& car, float dt) {
    if (CarRenderInfo* info = car.mRenderInfo) {
        info->mCarMatrix = info->mRenderMatrix;
        info->UpdateBlink(dt);
    }
}

void StepC(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet) {
    // Steering.
    if (!car.WithinMotionReach(kSteerReach)) {
        // Out of reach the angles are set to 0 rather than frozen, so a car that comes back starts
        // from straight wheels and not from an old angle.
        car.mMotion.steerAngle[0] = car.mMotion.steerAngle[1] = 0.0f;
        return;
    }
    CarMotion::Steer(car.mMotion, car.mMotionAttributes, packet.mWheels.steering, dt);
}

void StepD(CarRenderConn& car, float dt, float speed, const RenderConn::Pkt_Car_Service& packet) {
    // Wheel poses and the tyres' heat.
    CarRenderInfo* info = car.mRenderInfo;
    if (info == nullptr) return;
    const bool nearGate = car.WithinMotionReach(kNearReach), bodyGate = car.WithinMotionReach(kBodyReach);
    float shake[3];
    // Out of near reach the && skips the call and shake stays unset, which is why PoseWheel gets
    // null unless shaking is true.
    const bool shaking =
        nearGate && CarMotion::SpinShakeTerms(car.mMotion, car.mMotionAttributes, packet.mPitchScale, shake);
    for (int i = 0; i < 4; ++i) {
        const CarRenderConn::WheelParameters& p = car.mWheelParameters[i];
        CarMotion::WheelInput w;
        w.radius = p.radius;
        // A half tyre diameter of 0 or less falls back to the radius: 0.36 is used as it stands, 0
        // gives p.radius.
        w.restOffset = p.halfTyreDiameter > 0.0f ? p.halfTyreDiameter : p.radius;
        w.offset = Vector3{car.mWheels[i].x, car.mWheels[i].y, car.mWheels[i].z};
        w.groundSpeed = packet.mWheels.groundSpeed[i];
        w.travel = packet.mWheels.travel[i];
        w.flat = (packet.mFlatTyreBits >> i & 1u) != 0;
        // Each wheel writes three matrices, in blocks of four: wheel 1 fills entries 1, 5 and 9.
        // The x of wheel 0 is passed for all four wheels.
        CarMotion::PoseWheel(car.mMotion, i, w, dt, car.mSpokeAngle, speed, nearGate,
                             shaking ? shake : nullptr, bodyGate, packet.mWheels.slipExcess[i],
                             car.mWheels[0].x, &info->mWheelMatrices[i], &info->mWheelMatrices[4 + i],
                             &info->mWheelMatrices[8 + i]);
        info->mDamagedRim[i] = uint8_t(packet.mWheelDamageBits >> i & 1u);
        const bool contact = (packet.mContactBits >> i & 1u) != 0;
        float& heat = car.mMotion.smokeHeat[i];
        // Heat falls to 0 at once when the wheel loses contact or the car is out of body reach.
        // Otherwise it is advanced only while mClass8 is 0; with any other value the wheel keeps
        // the heat it had.
        if (!contact || !bodyGate)
            heat = 0.0f;
        else if (packet.mClass8 == 0)
            heat = CarMotion::TyreHeat(heat, packet.mWheels.longSlip[i], dt);
    }
}

void StepE(CarRenderConn& car, const RenderConn::Pkt_Car_Service& packet) {
    // The light textures.
    car.SelectLightTextureAndColour(packet);
}

void StepF(CarRenderConn&, float, float, const RenderConn::Pkt_Car_Service&) {}

void StepG(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet) {
    // Body roll and pitch.
    CarRenderInfo* info = car.mRenderInfo;
    // Clearing both angles here keeps an old lean from lingering in mMotion until the car comes
    // back into reach.
    if (info == nullptr || !car.WithinMotionReach(kBodyReach)) {
        car.mMotion.roll = car.mMotion.pitch = 0.0f;
        return;
    }
    const Vector3& v = info->mVelocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A velocity with a NaN or infinite part gives a speed that is not finite; 0 is passed instead
    // so that it cannot spread into the roll and pitch kept between frames.
    CarMotion::RollAndPitch(car.mMotion, car.mBodyMotion, info->mRenderMatrix, packet.mRollScale,
                            packet.mPitchScale, packet.mBodyLean, std::isfinite(speed) ? speed : 0.0f, dt);
}

// The flame timer runs down before the test for a drawable car, so it expires without one too. It
// may end slightly below 0: 0.010 with a dt of 0.016 leaves -0.006, and this step then leaves it
// alone.
void StepH(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet) {
    // The gear-change kick and the engine's rock.
    if (car.mFlameTime > 0.0f && std::isfinite(dt)) car.mFlameTime -= dt;
    CarRenderInfo* info = car.mRenderInfo;
    if (info == nullptr) return;
    const Vector3& v = info->mVelocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const Vector3& a = car.mMotion.acceleration;
    const float* forward = info->mRenderMatrix.m[0];
    // The dot product with the matrix's first row keeps only the part of the acceleration along
    // the car: with forward (1, 0, 0), an acceleration of (4, 2, 0) gives 4, and braking gives a
    // negative value.
    const float longitudinal = a.x * forward[0] + a.y * forward[1] + a.z * forward[2];
    // Distance does not end this step as it does StepG: KickAndRock is called at any range and
    // learns from its last argument whether the car is near.
    CarMotion::KickAndRock(car.mMotion, car.mBodyMotion, car.mMotionAttributes, &car.mShiftPhase,
                           packet.mGear, std::isfinite(speed) ? speed : 0.0f, longitudinal,
                           packet.mEnginePower, packet.mEngineSpeed, packet.mNisValues, dt,
                           car.WithinMotionReach(kNearReach));
}

void UpdateEffects(CarRenderConn& car, float factor, float, float) {
    // The body matrix, with the roll damping factor.
    CarRenderInfo* info = car.mRenderInfo;
    if (info == nullptr || !car.WithinMotionReach(kBodyReach)) return;
    float radius[4];
    for (int i = 0; i < 4; ++i)
        radius[i] = car.mWheelParameters[i].radius;
    // Uses the roll, pitch and wheel matrices left by the earlier steps, so it must run after
    // StepD, StepG and StepH.
    CarMotion::BodyMatrix(car.mMotion, car.mBodyMotion, factor, info->mRideHeight, radius,
                          info->mRenderMatrix, info->mWheelMatrices);
    // Record and render matrix must agree, since FireDamageBursts reads the record. When the
    // function returns early, the record keeps its previous place.
    car.mBodyRecord.matrix = info->mRenderMatrix;
    car.mBodyRecord.position =
        Vector3{info->mRenderMatrix.m[3][0], info->mRenderMatrix.m[3][1], info->mRenderMatrix.m[3][2]};
}

void AfterEffects(CarRenderConn&, const RenderConn::Pkt_Car_Service&, float) {}
namespace {

// A damage burst: the bit of its word, the vehicle attribute holding its
// emitter-group key and the damage zone whose positions it fires at.
struct DamageBurst {
    // A bit has meaning only within its own table: 0x8 is zone 22 among the light bursts but zone
    // 16 among the zone bursts.
    uint32_t bit;
    uint32_t attribute;
    // Index into CarRenderInfo's mEmitterLists.
    int zone;
};
// The broken-lights word: glass.
constexpr DamageBurst kLightBursts[] = {
    {0x8, 0x925D4FFA, 22}, {0x10, 0x925D4FFA, 23}, {0x1, 0x925D4FFA, 19}, {0x2, 0x925D4FFA, 20}};
// The zone word: bodywork.
constexpr DamageBurst kZoneBursts[] = {{0x2, 0xE311ACD3, 14},
                                       {0x4, 0x64F5C09B, 15},
                                       {0x8, 0xE311ACD3, 16},
                                       {0x10, 0x64F5C09B, 17},
                                       {0x20, 0x32128A63, 13}};

// Every changed bit fires its burst once at each of its zone's positions
// (the position's place times the car's render matrix), intensity 1.
template <size_t N>
void FireDamageBursts(CarRenderConn& car, uint32_t changed, const DamageBurst (&bursts)[N]) {
    CarRenderInfo* info = car.mRenderInfo;
    if (changed == 0 || info == nullptr) return;
    CarEffects& effects = CarEffectsService::Get();
    for (const DamageBurst& b : bursts) {
        // The mask tells that a bit changed, not in which direction, so the caller decides which
        // changes deserve a burst.
        if ((changed & b.bit) == 0) continue;
        const auto* key =
            static_cast<const uint32_t*>(car.mVehicleAttributes.GetAttributePointer(b.attribute, 0));
        // A vehicle without the attribute, or with a key of 0, has no effect for this burst; the
        // remaining bursts are still tried.
        if (key == nullptr || *key == 0) continue;
        // An empty list fires nothing; three positions in zone 22 with bit 0x8 changed make three
        // separate bursts.
        for (const CarEmitterPosition* p = info->mEmitterLists[b.zone].first; p != nullptr; p = p->next) {
            Matrix4 local = Matrix4Identity();
            local.m[3][0] = p->x, local.m[3][1] = p->y, local.m[3][2] = p->z;
            Matrix4 at;
            // The translation sits in row 3, so the local matrix comes first in the product: a
            // position of (1, 0, 0) lands one unit along the first row of the car's matrix.
            eMatrixMultiply(at, local, car.mBodyRecord.matrix);
            effects.FireOneShot(*key, 1.0f, at, nullptr);
        }
    }
}

} // namespace

// For example, 0x6 fires at zones 14 and 15, each with the key from its own attribute.
void FourthLightMaskChanged(CarRenderConn& car, uint32_t changedBits) {
    FireDamageBursts(car, changedBits, kZoneBursts);
}

// All four light bursts share one attribute, so they differ only in the zone they fire at.
void SecondLightMaskChanged(CarRenderConn& car, uint32_t changedBits) {
    FireDamageBursts(car, changedBits, kLightBursts);
}
void PlaceWheels(CarRenderConn&, CarRenderInfo&) {}
void AfterDraw(CarRenderConn&, const render::eView&) {}
void AfterDrawAll(const render::eView&) {}

bool IsInSpecialZone(const CarRenderConn&) {
    return false;
}

} // namespace CarRenderSteps
