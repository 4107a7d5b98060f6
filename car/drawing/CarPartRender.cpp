// Part drawing of a car: the part model table at a LOD, the parts placed on
// body markers, blinking, marker publication and emitter positions.
#include "attrib/Instance.h"
#include "car/RideInfo.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "game/flow/GameFlowManager.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/frame/RenderRecords.h"
#include "render/resources/Models.h"

#include <cstring>

namespace {

constexpr uint32_t kBodyPaintMaterialKey = 0xD6D6080A;
constexpr int kSlotBody = 8;
constexpr int kSlotDriver = 70;
constexpr int kSlotExhaust = 72;
constexpr int kSlotLicensePlate = 80;
constexpr int kSlotRollCage = 81;
constexpr int kSlotRoofScoop = 84;
constexpr int kSlotSeatLeft = 85;
constexpr int kSlotSeatRight = 86;
constexpr int kSlotMirrorLeft = 87;
constexpr int kSlotMirrorRight = 88;
constexpr int kSlotSpoiler = 91;
constexpr int kSlotWindowFront = 97;
constexpr int kFirstWindTunnel = 103;
constexpr int kLastWindTunnel = 112;

// Slots drawn by their own operations.
bool IsDedicatedSlot(int slot) {
    return (slot >= 10 && slot <= 13) || slot == kSlotLicensePlate || (slot >= 84 && slot <= 86) ||
           slot == kSlotSpoiler || slot == 95 || slot == 96 ||
           (slot >= kFirstWindTunnel && slot <= kLastWindTunnel);
}

// The front window (97) is left out because RenderParts gives it the glass flags itself, together
// with the cracked bit.
bool IsGlassSlot(int slot) {
    return (slot >= 48 && slot <= 50) || slot == 52 || slot == 53 || (slot >= 98 && slot <= 102);
}

bool IsPaintedPanel(int slot) {
    switch (slot) {
    case 0:
    case 1:
    case 8:
    case 18:
    case 20:
    case 62:
    case 63:
    case 64:
    case 65:
    case 79:
    case 82:
    case 84:
    case 89:
    case 90:
    case 91:
    case 93:
    case 94:
        return true;
    default:
        return false;
    }
}

Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    eMatrixMultiply(out, a, b);
    return out;
}

// Views the marker's own floats as a Matrix4 without copying, so the reference is good only as
// long as the marker is. Translation sits in row 3.
const Matrix4& MarkerMatrix(const render::eMarker* marker) {
    return *reinterpret_cast<const Matrix4*>(marker->matrix);
}

// A frame block for a matrix; null (the shortfall recorded by the
// allocator) when the frame memory is exhausted.
Matrix4* FrameMatrix() {
    return static_cast<Matrix4*>(FrameMalloc(sizeof(Matrix4)));
}

// R: a quarter turn about y.
Matrix4 PlateRotation() {
    Matrix4 r = Matrix4Identity();
    // Angle16 counts 65536 units to a full turn, so 16384 is 90 degrees.
    eMatrixRotateY(r, Matrix4Identity(), static_cast<Angle16>(16384));
    return r;
}

// Written by the two setters and read by UpdateWindTunnel. Only the low byte of active counts, so
// 0x100 is treated as off.
struct WindTunnelState {
    uint32_t active = 0;
    int zone = 0;
    int slider = 0;
} gWindTunnel;

} // namespace

void ViewCarModelSubmitter::Submit(const render::eView& view, const render::eModel& model,
                                   const Matrix4& matrix, const render::ModelColourBlock* lighting,
                                   uint32_t flags) {
    render::RenderModel(view, model, &matrix.m[0][0], lighting, flags, nullptr, nullptr, nullptr);
}

// An entry carries a model in its upper bits and flags in the low two, so a value of 3 or less has
// no model and the debug cube stands in for it. Bit 0 hides the part but is not tested here; a
// caller that respects it must test it first.
void CarRenderInfo::RenderPartModel(const render::eView& view, uint32_t entry, const Matrix4& matrix,
                                    const render::ModelColourBlock* lighting, uint32_t flags,
                                    const void* lightMaterial) {
    CarModelSubmitter& submitter = CarModelSubmitterService::Get();
    if (entry <= 3) {
        submitter.Submit(view, *CarDebugCubeModel(), matrix, lighting, flags);
        return;
    }
    render::eModel* model = EntryModel(entry);
    // The material is set on the model itself, so it has to be in place before the submit. A null
    // material leaves whatever the model already carries.
    if (lightMaterial != nullptr)
        model->SetLightMaterial(kBodyPaintMaterialKey, const_cast<void*>(lightMaterial));
    submitter.Submit(view, *model, matrix, lighting, flags);
}

// Replaces the first spoiler mount with the second when the fitted spoiler carries a nonzero
// USEMARKER2. The marker table itself is changed, so later readers of MARKER_SPOILER see the
// second mount too. Repeating the call is harmless, but it has to come before MARKER_SPOILER is
// read.
void CarRenderInfo::ApplySpoilerMountSwitch() {
    if (mRide == nullptr || mMarkers[MARKER_SPOILER2] == nullptr) return;
    const CarPart* spoiler = mRide->GetPart(kSlotSpoiler);
    if (spoiler != nullptr && spoiler->IsPresent() &&
        spoiler->GetAttributeInt(StringHash("USEMARKER2"), 0) != 0)
        mMarkers[MARKER_SPOILER] = mMarkers[MARKER_SPOILER2];
}

namespace {

// Folds no ride, no part and a part that is not present into one null result, so callers need a
// single test.
const CarPart* PresentPart(const RideInfo* ride, int slot) {
    if (ride == nullptr) return nullptr;
    const CarPart* p = ride->GetPart(slot);
    return p != nullptr && p->IsPresent() ? p : nullptr;
}

} // namespace

// Gives 0 when the exhaust, its collection or its layout is missing. The drawing code compares the
// word with 1, which asks for separate tips whatever the kit number is.
uint32_t CarRenderInfo::ExhaustLayoutWord5() const {
    const CarPart* exhaust = PresentPart(mRide, kSlotExhaust);
    if (exhaust == nullptr || exhaust->mCollection == nullptr) return 0;
    const Attrib::Instance layout(exhaust->mCollection);
    const auto* words = static_cast<const uint32_t*>(layout.GetLayoutPointer());
    return words != nullptr ? words[5] : 0;
}

// Picks a slot's matrix from the first source that applies: a placement from the attachment
// system, a transform by it, or in the front end a body marker. The result is not null: it is
// either the address of base or a block of frame memory. The caller must therefore keep base alive
// while it uses the pointer, must not free it, and must not hold it beyond the frame.
const Matrix4* CarRenderInfo::GetPartMatrix(IAttachmentSystem* a, const Matrix4& car, const Matrix4& base,
                                            int slot) {
    // Has to run before spoilerMount is read below, or the old mount would be used for this call.
    if (slot == kSlotSpoiler) ApplySpoilerMountSwitch();
    const CarPart* exhaust = PresentPart(mRide, kSlotExhaust);
    const CarPart* spoiler = PresentPart(mRide, kSlotSpoiler);
    // The first exhaust marker that exists stands for the whole exhaust, so a body with only the
    // second and third markers uses the second.
    const render::eMarker* firstTip = mMarkers[MARKER_EXHAUST0] != nullptr   ? mMarkers[MARKER_EXHAUST0]
                                      : mMarkers[MARKER_EXHAUST1] != nullptr ? mMarkers[MARKER_EXHAUST1]
                                                                             : mMarkers[MARKER_EXHAUST2];
    const render::eMarker* spoilerMount = mMarkers[MARKER_SPOILER];
    const bool enabled = a != nullptr && a->IsEnabled();

    // B x C^-1 x Q in a frame block; B itself when none can be had.
    auto placed = [&](const Matrix4& q) -> const Matrix4* {
        // When base and car are the same matrix, as in the calls from RenderParts, B x C^-1
        // cancels and the result is Q. When base is a marker times the car, as RenderSpoiler may
        // pass, the car cancels and the marker times Q remains.
        Matrix4* out = FrameMatrix();
        if (out == nullptr) return &base;
        Matrix4 inverse;
        // A car matrix that cannot be inverted is replaced by identity, so the product is still
        // made from defined values.
        if (!Matrix4InvertAffine(inverse, car)) inverse = Matrix4Identity();
        *out = Mul(Mul(base, inverse), q);
        return out;
    };

    if (GetCarDrawSwitches().attachmentPlacement != 0 && enabled) {
        Matrix4 q;
        bool found;
        // A kit exhaust or spoiler is looked up by the name hash of its mount, the same hash
        // PublishMarkers hands over. Every other case, including kit 0, asks by slot, where -1
        // means that the slot has no placement and base is used.
        if (slot == kSlotExhaust && exhaust != nullptr && exhaust->mKitNumber != 0 && firstTip != nullptr)
            found = a->GetMarker(firstTip->nameHash, q);
        else if (slot == kSlotSpoiler && spoilerMount != nullptr && spoiler != nullptr &&
                 spoiler->mKitNumber >= 1)
            found = a->GetMarker(spoilerMount->nameHash, q);
        else
            found = a->GetPlacement(slot, q) != -1;
        return found ? placed(q) : &base;
    }
    if (enabled) {
        // With attachment placement switched off, q starts as base and the system transforms it.
        // Only the exhaust, license plate, roof scoop and spoiler are handled; any other slot
        // stays at base.
        Matrix4 q = base;
        if (slot == kSlotExhaust) {
            if (exhaust == nullptr || exhaust->mKitNumber == 0 || firstTip == nullptr) return &base;
            a->TransformByMarker(firstTip->nameHash, q);
        } else if (slot == kSlotLicensePlate || slot == kSlotRoofScoop) {
            a->TransformBySlot(slot, q);
        } else if (slot == kSlotSpoiler) {
            if (spoilerMount == nullptr || spoiler == nullptr || spoiler->mKitNumber == 0) return &base;
            a->TransformByMarker(spoilerMount->nameHash, q);
        } else {
            return &base;
        }
        return placed(q);
    }
    // Outside the front end a car without an enabled attachment system keeps base here, since
    // operations such as RenderExhaustTips and RenderLicensePlates multiply in the markers
    // themselves.
    if (!mFrontEndMode) return &base;
    Matrix4 m;
    if (slot == kSlotExhaust && exhaust != nullptr && exhaust->mKitNumber != 0 && firstTip != nullptr) {
        m = Mul(MarkerMatrix(firstTip), base);
    } else if (slot == kSlotLicensePlate &&
               (mMarkers[MARKER_PLATE_FRONT] != nullptr || mMarkers[MARKER_PLATE_REAR] != nullptr)) {
        // The rear mount wins when the body has both, because this path yields one matrix for the
        // slot.
        const render::eMarker* mount = mMarkers[MARKER_PLATE_REAR] != nullptr ? mMarkers[MARKER_PLATE_REAR]
                                                                              : mMarkers[MARKER_PLATE_FRONT];
        m = Mul(Mul(PlateRotation(), MarkerMatrix(mount)), base);
    } else if (slot == kSlotRoofScoop && mMarkers[MARKER_ROOFSCOOP] != nullptr) {
        m = Mul(MarkerMatrix(mMarkers[MARKER_ROOFSCOOP]), base);
    } else if (slot == kSlotSpoiler && spoilerMount != nullptr && spoiler != nullptr &&
               spoiler->mKitNumber != 0) {
        m = Mul(MarkerMatrix(spoilerMount), base);
    } else {
        return &base;
    }
    // The block is taken once a marker is known to apply, so slots that stay at base use no frame
    // memory. The copy is needed because m ends with this call.
    Matrix4* out = FrameMatrix();
    if (out == nullptr) return &base;
    *out = m;
    return out;
}

// Walks all slots at one LOD, brings their hidden bits up to date and submits the ones that have
// no operation of their own. The mirror argument affects just the roll cage and the two mirrors.
// With simplePass set the hidden bits are still updated, but nothing is submitted.
void CarRenderInfo::RenderParts(IAttachmentSystem* a, const Matrix4& car, const render::eView& view,
                                uint32_t baseFlags, const render::ModelColourBlock* lighting, int lod,
                                bool mirror, bool simplePass, uint32_t extraFlags, uint32_t glassFlags,
                                uint32_t lowDetailFlags, bool paintFlag) {
    // Entry is indexed with lod below, so a value outside the table must stop here.
    if (lod < 0 || lod >= kNumLods) return;
    bool changed = false;
    if (a != nullptr) {
        // The change is read before it is acknowledged, and the loop below works from the saved
        // value.
        changed = a->HasChanged();
        a->AcknowledgeChange();
    }
    const CarDrawSwitches& switches = GetCarDrawSwitches();
    for (int slot = 0; slot < kNumPartSlots; ++slot) {
        uint32_t& entry = Entry(slot, lod);
        if (entry <= 3) continue;
        // The entry is a reference into the table, so the new hidden bit lasts beyond this loop.
        // Both low bits are cleared first: 0x8001 becomes 0x8000 when the part is attached and
        // stays 0x8001 when it is detached. This has to come before the dedicated-slot test,
        // because RenderSpoiler, RenderLicensePlates and RenderExhaustTips read the bit later.
        if (changed && a->GetRecord(slot) != nullptr) entry = (entry & ~3u) | (a->IsDetached(slot) ? 1u : 0u);
        if (entry & 1u) continue;
        if (IsDedicatedSlot(slot)) continue;
        render::eModel* model = EntryModel(entry);

        // These three parts take the car's first paint material and are submitted at once. They
        // skip the per-slot draw flags, the reflection switch and the slot materials that the rest
        // of the loop applies.
        if (slot == kSlotRollCage || slot == kSlotMirrorLeft || slot == kSlotMirrorRight) {
            if (mirror || simplePass) continue;
            if (mRide != nullptr)
                model->SetLightMaterial(kBodyPaintMaterialKey, const_cast<void*>(mRide->mPaintMaterials[0]));
            CarModelSubmitterService::Get().Submit(view, *model, *GetPartMatrix(a, car, car, slot), lighting,
                                                   baseFlags | extraFlags | lowDetailFlags);
            continue;
        }

        uint32_t slotFlags = 0;
        if (IsGlassSlot(slot))
            slotFlags = glassFlags;
        else if (slot == kSlotWindowFront)
            slotFlags = glassFlags | ((mWindowCracked & 1u) ? 0x80u : 0u);
        // Removes this bit from whatever glassFlags brought in. The same bit in baseFlags,
        // extraFlags or lowDetailFlags is unaffected.
        slotFlags &= ~0x04000000u;

        // Without a ride there are no per-slot draw flags to ask, so the slot counts as wanted.
        bool draw =
            !simplePass && switches.reflectionPass == 0 && (mRide == nullptr || mRide->mDrawFlags[slot] != 0);
        const Matrix4* matrix = nullptr;
        if (slot == kSlotDriver) {
            draw = draw && TheGameFlowManager().GetState() != kGameFlowState_InFrontEnd &&
                   switches.showDriver != 0;
            // The driver's matrix is the marker times the car. When the marker is missing, matrix
            // stays null and the code below falls back to the car matrix or to GetPartMatrix.
            if (mMarkers[MARKER_DRIVER] != nullptr) {
                Matrix4* block = FrameMatrix();
                if (block == nullptr) return; // frame memory exhausted: nothing more this pass
                *block = Mul(MarkerMatrix(mMarkers[MARKER_DRIVER]), car);
                matrix = block;
            }
        }
        if (slot == kSlotExhaust) {
            const CarPart* exhaust = PresentPart(mRide, kSlotExhaust);
            const uint32_t body = Entry(kSlotBody, lod);
            // The exhaust is left out here when the body has a visible model and either layout
            // word 5 is 1 or the kit is neither 0 nor 11. Kit 3 is therefore skipped, while kit 11
            // with word 5 at 0 is drawn in this loop. If the body entry is empty or hidden, the
            // exhaust also stays in this loop.
            if (exhaust != nullptr && exhaust->mCollection != nullptr && body > 3 && (body & 1u) == 0 &&
                (ExhaustLayoutWord5() == 1 || (exhaust->mKitNumber != 0 && exhaust->mKitNumber != 11)))
                continue; // the tips are drawn at their mounts
        }
        if (paintFlag && IsPaintedPanel(slot)) slotFlags |= 0x10000000u;
        if (slot >= kSlotWindowFront && slot <= 102) slotFlags |= 0x400000u;
        if (!draw) continue;

        // Applies once at least one driver object exists; with neither, the driver slot is drawn
        // like an ordinary part and gets no height offset.
        if (slot == kSlotDriver && (mDrivers[0] != nullptr || mDrivers[1] != nullptr)) {
            Matrix4 m = matrix != nullptr ? *matrix : car;
            const float v = mRideHeight;
            // The seat height is interpolated between two values by the ride height, and 0.0254
            // converts inches to metres. Heights of 2 and 6 at a ride height of 0.5 give 4 inches,
            // so 0.1016 is added to z.
            m.m[3][2] += (mDriverHeight[0] + (mDriverHeight[1] - mDriverHeight[0]) * v) * 0.0254f;
            if (mDrivers[0] != nullptr) {
                mDrivers[0]->SetWorldMatrix(m);
                mDrivers[0]->Draw(view);
            } else {
                // With just the second driver object set, the part model takes the first one's
                // place at the same matrix. It needs a frame block because m is a local that ends
                // with this iteration.
                Matrix4* block = FrameMatrix();
                if (block != nullptr) {
                    *block = m;
                    RenderPartModel(view, entry, *block, lighting,
                                    baseFlags | extraFlags | lowDetailFlags | slotFlags, nullptr);
                }
            }
            if (mDrivers[1] != nullptr) {
                mDrivers[1]->SetWorldMatrix(m);
                mDrivers[1]->Draw(view);
            }
            continue;
        }
        // The driver may already have its marker matrix; the other slots reaching this point are
        // placed by the attachment system or stay at the car.
        if (matrix == nullptr) matrix = GetPartMatrix(a, car, car, slot);
        ApplySlotMaterials(slot, *model);
        RenderPartModel(view, entry, *matrix, lighting, baseFlags | extraFlags | lowDetailFlags | slotFlags,
                        nullptr);
    }
}

// Puts the slot's materials on the model under their keys. A null material is skipped, so the
// model keeps what it has for that key. It must run before the submit, since it changes the model
// and not the draw call.
void CarRenderInfo::ApplySlotMaterials(int slot, render::eModel& model) const {
    if (slot < 0 || slot >= kNumPartSlots) return;
    const SlotMaterials& m = mSlotMaterials[slot];
    for (int i = 0; i < m.count; ++i)
        if (m.materials[i] != nullptr) model.SetLightMaterial(m.keys[i], const_cast<void*>(m.materials[i]));
}

// Draws the spoiler from its mount, with the attachment system then able to move it. Kit 0 or a
// missing mount starts from the car matrix instead.
void CarRenderInfo::RenderSpoiler(IAttachmentSystem* a, const Matrix4& car, const render::eView& view,
                                  uint32_t flags, const render::ModelColourBlock* lighting, int lod) {
    Matrix4* block = FrameMatrix();
    if (block == nullptr) return;
    // Must come before MARKER_SPOILER is read below, so that the base and the stored matrix use
    // the chosen mount.
    ApplySpoilerMountSwitch();
    const CarPart* spoiler = PresentPart(mRide, kSlotSpoiler);
    const uint32_t entry = Entry(kSlotSpoiler, lod);
    if (entry <= 3) return;
    const Matrix4* base = &car;
    if (mMarkers[MARKER_SPOILER] != nullptr && spoiler != nullptr && spoiler->mKitNumber != 0) {
        *block = Mul(MarkerMatrix(mMarkers[MARKER_SPOILER]), car);
        // Stores the mount position before any attachment placement. It is updated even when the
        // spoiler is hidden, because the hidden bit is tested further down; without a mount or
        // with kit 0 the earlier value stays.
        mSpoilerMatrix = *block;
        base = block;
    }
    const Matrix4* matrix = GetPartMatrix(a, car, *base, kSlotSpoiler);
    if (entry & 1u) return;
    RenderPartModel(view, entry, *matrix, lighting, flags, nullptr);
}

// Places the scoop at its marker, or at the car matrix when the body has none. The attachment
// system is not asked.
void CarRenderInfo::RenderRoofScoop(const render::eView& view, uint32_t flags,
                                    const render::ModelColourBlock* lighting, int lod) {
    Matrix4* block = FrameMatrix();
    if (block == nullptr) return;
    const Matrix4* matrix;
    if (mMarkers[MARKER_ROOFSCOOP] != nullptr) {
        *block = Mul(MarkerMatrix(mMarkers[MARKER_ROOFSCOOP]), mCarMatrix);
        // Recorded before the entry is looked at, so the stored matrix is current even when this
        // LOD has no scoop model.
        mRoofScoopMatrix = *block;
        matrix = block;
    } else {
        mRoofScoopMatrix = mCarMatrix;
        matrix = &mCarMatrix;
    }
    // The hidden bit is not consulted here.
    const uint32_t entry = Entry(kSlotRoofScoop, lod);
    if (entry > 3) RenderPartModel(view, entry, *matrix, lighting, flags, nullptr);
}

// Draws the one plate model at each mount the body has, so a body with both mounts shows it twice.
// The product reads left to right: quarter turn, mount, car.
void CarRenderInfo::RenderLicensePlates(const render::eView& view, uint32_t flags,
                                        const render::ModelColourBlock* lighting, int lod) {
    const Matrix4 r = PlateRotation();
    for (int m : {MARKER_PLATE_FRONT, MARKER_PLATE_REAR}) {
        if (mMarkers[m] == nullptr) continue;
        Matrix4* block = FrameMatrix();
        // One failed allocation drops that plate and the other mount is still tried.
        if (block == nullptr) continue;
        *block = Mul(Mul(r, MarkerMatrix(mMarkers[m])), mCarMatrix);
        const uint32_t entry = Entry(kSlotLicensePlate, lod);
        if (entry > 3 && (entry & 1u) == 0) RenderPartModel(view, entry, *block, lighting, flags, nullptr);
    }
}

// Draws the exhaust model once at each of up to three mounts and records where each tip stands. A
// null exhaust or mount skips the tip and leaves its recorded matrix as it was.
void CarRenderInfo::RenderExhaustTips(const render::eView& view, uint32_t baseFlags, uint32_t extraFlags,
                                      const render::ModelColourBlock* lighting, int lod) {
    const CarPart* exhaust = PresentPart(mRide, kSlotExhaust);
    for (int tip = 0; tip < 3; ++tip) {
        Matrix4* block = FrameMatrix();
        const uint32_t word5 = ExhaustLayoutWord5();
        const render::eMarker* mount = mMarkers[MARKER_EXHAUST0 + tip];
        if (block == nullptr || exhaust == nullptr || mount == nullptr) continue;
        // Kit 11 draws like kit 0: no tips unless the layout asks for them.
        if (!(word5 == 1 || (exhaust->mKitNumber != 0 && exhaust->mKitNumber != 11))) continue;
        // Rebuilt for each tip, so the winding bit set for the second tip does not carry over to
        // the third.
        uint32_t flags = baseFlags | extraFlags;
        if (tip == 1) {
            *block = Mul(Mul(CarMirrorY(), MarkerMatrix(mount)), mCarMatrix);
            flags |= 0x40000; // mirrored: reversed winding
        } else {
            *block = Mul(MarkerMatrix(mount), mCarMatrix);
        }
        // Stored ahead of the hidden test, so a hidden tip still has a current matrix.
        mExhaustTipMatrices[tip] = *block;
        const uint32_t entry = Entry(kSlotExhaust, lod);
        if (entry > 3 && (entry & 1u) == 0) RenderPartModel(view, entry, *block, lighting, flags, nullptr);
    }
}

// Draws the exhaust tips after the first one. It depends on mExhaustTipCount, which PublishMarkers
// sets, so that has to run first; a count of 0 or 1 leaves nothing to add.
void CarRenderInfo::RenderAttachedExhaustTips(IAttachmentSystem* a, const render::eView& view, uint32_t flags,
                                              const render::ModelColourBlock* lighting, int lod) {
    const CarPart* exhaust = PresentPart(mRide, kSlotExhaust);
    if (exhaust == nullptr || exhaust->mKitNumber == 0 || mExhaustTipCount <= 1) return;
    const uint32_t word5 = ExhaustLayoutWord5();
    if (!(word5 == 1 || (exhaust->mKitNumber != 0 && exhaust->mKitNumber != 11))) return;
    const bool enabled = a != nullptr && a->IsEnabled();
    // Counts mounts that exist, not indices: with only the second and third markers present, the
    // second is passed over and the third is drawn.
    bool first = true;
    for (int tip = 0; tip < 3; ++tip) {
        const render::eMarker* mount = mMarkers[MARKER_EXHAUST0 + tip];
        if (mount == nullptr) continue;
        if (first) { // the exhaust model itself stands at the first tip
            first = false;
            continue;
        }
        auto* block = static_cast<Matrix4*>(FrameMallocMatrices(1));
        // Returns instead of going on to the next tip, since each further tip would need a block
        // as well.
        if (block == nullptr) return;
        const Matrix4& b = mCarMatrix;
        if (enabled) {
            Matrix4 q;
            bool found = true;
            // The switch picks the same two routes as GetPartMatrix: a placement looked up by the
            // marker's hash, which may fail, or a transform that starts from the car matrix.
            if (GetCarDrawSwitches().attachmentPlacement != 0) {
                found = a->GetMarker(mount->nameHash, q);
            } else {
                q = b;
                a->TransformByMarker(mount->nameHash, q);
            }
            // A tip the attachment system cannot place stays at its mount.
            if (!found) {
                *block = Mul(MarkerMatrix(mount), b);
            } else {
                Matrix4 inverse;
                // Here b is the car matrix itself, so b times its inverse cancels and the tip ends
                // up at q. Identity stands in when no inverse exists.
                if (!Matrix4InvertAffine(inverse, mCarMatrix)) inverse = Matrix4Identity();
                *block = Mul(Mul(b, inverse), q);
            }
        } else {
            *block = Mul(MarkerMatrix(mount), b);
        }
        const uint32_t entry = Entry(kSlotExhaust, lod);
        if (entry > 3 && (entry & 1u) == 0) RenderPartModel(view, entry, *block, lighting, flags, nullptr);
    }
}

// Draws each seat on its own mount. A seat needs a frame block, a present part and a marker, and a
// lack of one of them does not stop the other seat.
void CarRenderInfo::RenderSeats(const render::eView& view, uint32_t flags,
                                const render::ModelColourBlock* lighting, int lod) {
    const int slots[2] = {kSlotSeatLeft, kSlotSeatRight};
    const int mounts[2] = {MARKER_SEAT_LEFT, MARKER_SEAT_RIGHT};
    for (int i = 0; i < 2; ++i) {
        Matrix4* block = FrameMatrix();
        if (block == nullptr || PresentPart(mRide, slots[i]) == nullptr || mMarkers[mounts[i]] == nullptr)
            continue;
        *block = Mul(MarkerMatrix(mMarkers[mounts[i]]), mCarMatrix);
        // The hidden bit is not consulted here.
        const uint32_t entry = Entry(slots[i], lod);
        if (entry > 3) RenderPartModel(view, entry, *block, lighting, flags, nullptr);
    }
}

// Draws the selected rig at the car, or at the spoiler mount when its part is named SPOILER. A
// type outside 103..112 draws nothing, which is how the value 0 set by the wind-tunnel functions
// turns the rig off.
void CarRenderInfo::RenderWindTunnel(const render::eView& view, uint32_t flags,
                                     const render::ModelColourBlock* lighting) {
    const int type = GetCarDrawSwitches().windTunnelType;
    if (type < kFirstWindTunnel || type > kLastWindTunnel) return;
    Matrix4* block = FrameMatrix();
    if (block == nullptr) return;
    *block = mCarMatrix;
    // The rig is taken from LOD 0 whatever LOD the car is drawn at.
    const uint32_t entry = Entry(type, 0);
    if (entry <= 3) return;
    const CarPart* part = PresentPart(mRide, type);
    if (part != nullptr && mMarkers[MARKER_SPOILER] != nullptr &&
        CarPartNameHash(part->GetNameTableIndex()) == StringHash("SPOILER"))
        *block = Mul(MarkerMatrix(mMarkers[MARKER_SPOILER]), *block);
    RenderPartModel(view, entry, *block, lighting, flags, nullptr);
}

// Draws one full pass of the car's parts at a single LOD. The group limits then decide which
// mounted parts follow: a limit of 2 draws its group at LODs 0, 1 and 2 and drops it from 3 on.
void CarRenderInfo::RenderPartPass(const render::eView& view, int lod, uint32_t baseFlags,
                                   const render::ModelColourBlock* lighting) {
    if (IsBlinkHidden()) return;
    // The lower bound is applied first, so the upper one wins if the two ever cross. With a range
    // of 1..3, LOD 0 becomes 1 and LOD 4 becomes 3.
    if (lod < mMinLod) lod = mMinLod;
    if (lod > mMaxLod) lod = mMaxLod;
    auto* a = mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
    const bool reflection = GetCarDrawSwitches().reflectionPass != 0;
    // Has to be the first draw of the pass, because it updates the hidden bits that the plate,
    // spoiler and exhaust operations test afterwards.
    RenderParts(a, mCarMatrix, view, baseFlags, lighting, lod, false, false, 0, 0, 0, false);
    // The front end adds the further tips without a LOD limit; elsewhere every mounted tip is
    // drawn, as far as the exhaust limit allows.
    if (mFrontEndMode)
        RenderAttachedExhaustTips(a, view, baseFlags, lighting, lod);
    else if (mGroupLodLimits[LIMIT_EXHAUST] >= lod)
        RenderExhaustTips(view, baseFlags, 0, lighting, lod);
    if (mGroupLodLimits[LIMIT_PLATES] >= lod && mPlatesAllowed)
        RenderLicensePlates(view, baseFlags, lighting, lod);
    if (mGroupLodLimits[LIMIT_SPOILER] >= lod) RenderSpoiler(a, mCarMatrix, view, baseFlags, lighting, lod);
    if (mGroupLodLimits[LIMIT_ROOF] >= lod && !reflection) RenderRoofScoop(view, baseFlags, lighting, lod);
    if (mGroupLodLimits[LIMIT_SEATS] >= lod && !reflection) RenderSeats(view, baseFlags, lighting, lod);
    RenderWindTunnel(view, baseFlags, lighting);
}

void CarRenderInfo::UpdateBlink(float dt) {
    if (!mBlinking) return;
    mBlinkTimer += dt;
    // Stepping back by 0.12 makes the timer run in a loop from about -0.07 up to 0.05. For
    // example, 0.04 plus a dt of 0.016 gives 0.056, which becomes -0.064. One call steps back at
    // most once.
    if (mBlinkTimer > 0.05f) mBlinkTimer -= 0.12f;
}

// Hands the mounts of the fitted parts to the attachment system under their name hashes, and
// counts the exhaust tips for RenderAttachedExhaustTips. GetPartMatrix looks the mounts up by the
// same hashes, so this has to run before parts are placed. Without an enabled system the front end
// still gets its tip count, while outside it the count is left as it was.
void CarRenderInfo::PublishMarkers(IAttachmentSystem* a) {
    const CarPart* exhaust = PresentPart(mRide, kSlotExhaust);
    const bool exhaustKit = exhaust != nullptr && exhaust->mKitNumber != 0;
    if (a == nullptr || !a->IsEnabled()) {
        if (!mFrontEndMode) return;
        mExhaustTipCount = 0;
        for (int t = 0; t < 3; ++t)
            if (mMarkers[MARKER_EXHAUST0 + t] != nullptr && exhaustKit) ++mExhaustTipCount;
        return;
    }
    a->BeginMarkerSet();
    // The frame handed over: the mount's rotation rows with the first and
    // third axes negated, then its translation.
    auto hand = [&](const render::eMarker* mount) {
        float frame[3][4];
        const Matrix4& m = MarkerMatrix(mount);
        for (int c = 0; c < 3; ++c) {
            frame[0][c] = -m.m[0][c];
            frame[1][c] = m.m[1][c];
            frame[2][c] = -m.m[2][c];
        }
        frame[0][3] = m.m[3][0];
        frame[1][3] = m.m[3][1];
        frame[2][3] = m.m[3][2];
        a->SetMarker(mount->nameHash, frame);
    };
    for (int m : {MARKER_PLATE_FRONT, MARKER_PLATE_REAR})
        if (mMarkers[m] != nullptr) hand(mMarkers[m]);
    const CarPart* spoiler = PresentPart(mRide, kSlotSpoiler);
    // Both mounts are handed over, so a lookup succeeds whichever marker ApplySpoilerMountSwitch
    // leaves in MARKER_SPOILER. Kit 0 publishes neither, in line with GetPartMatrix, which asks by
    // marker for kits from 1 up.
    if (spoiler != nullptr && spoiler->mKitNumber != 0)
        for (int m : {MARKER_SPOILER, MARKER_SPOILER2})
            if (mMarkers[m] != nullptr) hand(mMarkers[m]);
    if (mMarkers[MARKER_ROOFSCOOP] != nullptr) hand(mMarkers[MARKER_ROOFSCOOP]);
    // Reset before counting, so repeated calls do not add up and removing the exhaust kit brings
    // the count back to 0.
    mExhaustTipCount = 0;
    if (exhaustKit)
        for (int t = 0; t < 3; ++t)
            if (mMarkers[MARKER_EXHAUST0 + t] != nullptr) {
                hand(mMarkers[MARKER_EXHAUST0 + t]);
                ++mExhaustTipCount;
            }
}

namespace {

// Emitter rows: up to four marker hashes and a count (255: built in).
struct EmitterRow {
    uint32_t hashes[4];
    uint8_t count;
};

// The row index is the emitter list number, so the order must not change. Rows 0..8 are computed
// from the geometry record, rows with a count of 0 stay empty, and the rest name the marker to
// search for. The table is built on the first call because two of its hashes are computed then.
const EmitterRow* EmitterRows() {
    static const EmitterRow rows[CarRenderInfo::kNumEmitterLists] = {
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{}, 255},
        {{0x66E91B12}, 1},
        {{0x66A4A9DE}, 1},
        {{}, 0},
        {{}, 0},
        {{0x3A1F611A}, 1},
        {{0xF42535C3}, 1},
        {{0xED6C14E4}, 1},
        {{0x793AB5B6}, 1},
        {{0x9B5D78F7}, 1},
        {{}, 0},
        {{0x8DEADF46}, 1},
        {{0x4BB58F99}, 1},
        {{}, 0},
        {{StringHash("BRAKELIGHT_LEFT")}, 1},
        {{StringHash("BRAKELIGHT_RIGHT")}, 1},
        {{}, 0},
        {{}, 0},
        {{}, 0},
        {{0x494ED280}, 1},
    };
    return rows;
}

} // namespace

// Searches the models of all slots at the lowest LOD for the given marker hashes and appends one
// record per match, so a hash found in several parts yields several positions. The coordinates are
// the marker's own translation, without the car matrix. The list index is not checked here, so the
// caller must pass a valid one. Returns how many records were added.
int CarRenderInfo::CollectMarkerPositions(int list, const uint32_t* hashes, int count) {
    SlotPool* pool = CarEmitterPositionPool();
    int added = 0;
    for (int slot = 0; slot < kNumPartSlots; ++slot) {
        const render::eModel* model = EntryModel(Entry(slot, mMinLod));
        if (model == nullptr) continue;
        for (const render::eMarker* m = model->GetNextMarker(nullptr); m != nullptr;
             m = model->GetNextMarker(m)) {
            bool wanted = false;
            for (int i = 0; i < count; ++i)
                wanted = wanted || m->nameHash == hashes[i];
            if (!wanted || pool == nullptr) continue;
            auto* p = static_cast<CarEmitterPosition*>(pool->Malloc());
            // An exhausted pool skips this marker without counting it, and the search goes on.
            if (p == nullptr) continue;
            *p = CarEmitterPosition{nullptr, m->matrix[3][0], m->matrix[3][1], m->matrix[3][2], m};
            CarEmitterPositionList& l = mEmitterLists[list];
            // Appending at the tail keeps the records in slot order; an empty list needs first set
            // as well.
            if (l.last != nullptr)
                l.last->next = p;
            else
                l.first = p;
            l.last = p;
            ++added;
        }
    }
    return added;
}

// Fills the emitter lists once per car, partly from markers and partly from the four points of the
// geometry record. While the body model hash is 0 it does nothing, so it can be called again
// later. The first call that gets past this test sets the built flag even when geometry is null,
// so the record has to be supplied by then.
void CarRenderInfo::BuildEmitterPositions(const float* geometry) {
    if (mEmittersBuilt || mBodyModelHash == 0) return;
    SlotPool* pool = CarEmitterPositionPool();
    for (int row = 0; row < kNumEmitterLists; ++row) {
        const EmitterRow& r = EmitterRows()[row];
        if (r.count != 255) {
            // The count is capped at 4, the size of the hash array.
            if (r.count > 0) CollectMarkerPositions(row, r.hashes, r.count > 4 ? 4 : r.count);
            continue;
        }
        if (geometry == nullptr) continue;
        // Points 0..3 are the record's four points (4 floats each).
        auto point = [&](int i) { return geometry + i * 4; };
        float x = 0, y = 0, z = 0;
        const float* marker = nullptr;
        // Takes the middle of two points: (2, 1, 0) and (2, -1, 0) give (2, 0, 0). Rows 1 to 4 use
        // it for the pairs 0-1, 2-3, 0-3 and 1-2, while row 0 keeps the origin.
        auto mid = [&](int i, int j) {
            x = (point(i)[0] + point(j)[0]) * 0.5f;
            y = (point(i)[1] + point(j)[1]) * 0.5f;
            z = (point(i)[2] + point(j)[2]) * 0.5f;
        };
        switch (row) {
        case 0:
            break;
        case 1:
            mid(0, 1);
            break;
        case 2:
            mid(2, 3);
            break;
        case 3:
            mid(0, 3);
            break;
        case 4:
            mid(1, 2);
            break;
        default: {
            // Rows 5..8 are the four points themselves: row 6 starts at word 4, row 7 at word 8
            // and row 8 at word 12. The record must therefore hold at least 15 floats.
            const int word = row == 5 ? 0 : (row - 5) * 4;
            x = geometry[word], y = geometry[word + 1], z = geometry[word + 2];
            marker = row == 5 ? geometry : nullptr;
            break;
        }
        }
        auto* p = pool != nullptr ? static_cast<CarEmitterPosition*>(pool->Malloc()) : nullptr;
        if (p == nullptr) continue; // a pool failure leaves the row empty
        *p = CarEmitterPosition{nullptr, x, y, z, reinterpret_cast<const render::eMarker*>(marker)};
        CarEmitterPositionList& l = mEmitterLists[row];
        if (l.last != nullptr)
            l.last->next = p;
        else
            l.first = p;
        l.last = p;
    }
    mEmittersBuilt = 1;
}

void SetWindTunnelActive(uint32_t value) {
    gWindTunnel.active = value;
    // Clearing the type at once stops RenderWindTunnel without waiting for the next
    // UpdateWindTunnel.
    if ((value & 0xFF) == 0) GetCarDrawSwitches().windTunnelType = 0;
}

void SetWindTunnelSelection(int zone, int slider) {
    gWindTunnel.zone = zone;
    gWindTunnel.slider = slider;
}

// Chooses the rig that RenderWindTunnel draws and copies the selected slider's value into the zone
// record that belongs to it. Switched off or without records, it sets the type to 0, which draws
// nothing.
void UpdateWindTunnel(CarMorphZoneRecord* zones) {
    int& type = GetCarDrawSwitches().windTunnelType;
    if ((gWindTunnel.active & 0xFF) == 0 || zones == nullptr) {
        type = 0;
        return;
    }
    const int zone = gWindTunnel.zone;
    const int slider = gWindTunnel.slider;
    if (zone == 13) {
        // Copies the whole record, its changed flag included.
        zones[29] = zones[13];
        type = 103;
        return;
    }
    // A selection out of range returns without touching the type, so the previous rig stays.
    if (zone < 0 || zone > 40 || slider < 0) return;
    // Slider 0 maps to record 29 and slider 9 to record 38, where higher sliders stay as well.
    const int target = slider + 29 < 38 ? slider + 29 : 38;
    const float value = zones[zone].values[slider < 11 ? slider : 10];
    // All eleven values of the target get the same number. The changed flag is set only when one
    // really differs, so an idle slider does not mark the record every frame; clearing the flag is
    // left to others.
    for (float& v : zones[target].values)
        if (v != value) {
            v = value;
            zones[target].changed = 1;
        }
    // Slider 0 gives type 103, slider 9 gives 104, and sliders 1 to 8 give 105 to 112, so the rigs
    // do not follow slider order.
    type = slider == 0 ? 103 : slider == 9 ? 104 : 104 + slider;
}
