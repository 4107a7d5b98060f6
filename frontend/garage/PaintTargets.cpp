/*
 * Maps paint target keys to car slots and decides which targets and finishes a paint screen
 * offers. ReadBodyPaintPanels gathers the facts about the edited car, and BuildPaintTargets turns
 * them into an ordered key list without touching the session. Each key from that list can then be
 * given to FindPaintTarget for its slots and to GetPaintTargetGroupKey for its group.
 */
#include "frontend/garage/PaintTargets.h"

#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/SelectableParts.h"

#include <memory>
#include <new>

namespace Garage {

namespace {

struct TargetRow {
    uint32_t mKey;
    const char* mSwatch;
    const char* mPaint;
};

// The all-spokes row has the same slots as the front spokes, so slots alone cannot tell these two
// targets apart; code that must treat them differently has to compare the key.
constexpr TargetRow kTargets[] = {
    {kTargetBody, "BODY_PAINT_SWATCH", "BODY_PAINT_GROUP"},
    {kTargetHood, "HOOD_PAINT_SWATCH", "HOOD_PAINT_GROUP"},
    {kTargetSpoiler, "SPOILER_PAINT_SWATCH", "SPOILER_PAINT_GROUP"},
    {kTargetBumperFront, "BUMPER_FRONT_PAINT_SWATCH", "BUMPER_FRONT_PAINT_GROUP"},
    {kTargetBumperRear, "BUMPER_REAR_PAINT_SWATCH", "BUMPER_REAR_PAINT_GROUP"},
    {kTargetSkirts, "SKIRT_PAINT_SWATCH", "SKIRT_PAINT_GROUP"},
    {kTargetSpokesFront, "WHEEL_SPOKE_FRONT_PAINT_SWATCH", "WHEEL_SPOKE_FRONT_PAINT_GROUP"},
    {kTargetSpokesRear, "WHEEL_SPOKE_REAR_PAINT_SWATCH", "WHEEL_SPOKE_REAR_PAINT_GROUP"},
    {kTargetSpokesAll, "WHEEL_SPOKE_FRONT_PAINT_SWATCH", "WHEEL_SPOKE_FRONT_PAINT_GROUP"},
    {kTargetWindowTint, "WINDOW_TINT_SWATCH", "WINDOW_TINT_GROUP"},
};

constexpr uint32_t kBodyFinishes[] = {0x2421696C, 0x6F64DE4F, 0x2488099F, 0x667F0EEE,
                                      0x24C03398, 0x9EB32602, 0x23D2F913};
constexpr uint32_t kRimFinishes[] = {0x6F64DE4F, 0x2488099F, 0x9EB32602};
constexpr uint32_t kWindowFinishes[] = {0x5122EF33, 0x30FC8B5D, 0x5169076F};

} // namespace

bool FindPaintTarget(uint32_t key, PaintTarget* out) {
    for (const TargetRow& row : kTargets)
        if (row.mKey == key) {
            // Slot names are resolved at each lookup, and out may be null when the caller only
            // wants to know whether the key exists.
            if (out != nullptr)
                *out = PaintTarget{key, GetCarSlotIDFromName(row.mSwatch), GetCarSlotIDFromName(row.mPaint)};
            return true;
        }
    return false;
}

uint32_t GetPaintTargetGroupKey(uint32_t key) {
    // Kept by hand alongside kTargets: a new row there gets group 0 until it has a case here.
    switch (key) {
    case kTargetBody:
    case kTargetHood:
    case kTargetSpoiler:
    case kTargetBumperFront:
    case kTargetBumperRear:
    case kTargetSkirts:
        return kBodyPaintGroupKey;
    case kTargetSpokesFront:
    case kTargetSpokesRear:
    case kTargetSpokesAll:
        return kSpokePaintGroupKey;
    default:
        return 0;
    }
}

const uint32_t* GetPaintFinishes(int kind, int* count) {
    const uint32_t* keys = kind == kPaintBody  ? kBodyFinishes
                           : kind == kPaintRim ? kRimFinishes
                                               : kWindowFinishes;
    // The literal 3 serves both the rim and the window table, so resizing either one means
    // changing this. A kind other than body or rim gets the window finishes.
    if (count != nullptr)
        *count = kind == kPaintBody ? int(sizeof(kBodyFinishes) / sizeof(kBodyFinishes[0])) : 3;
    return keys;
}

int BuildPaintTargets(int kind, const BodyPaintPanels& panels, uint32_t* out) {
    int n = 0;
    if (out == nullptr) return 0;
    // Body paint is offered whatever the panels say, so the list is never empty for a non-null
    // out. A carbon hood with an unpaintable spoiler, the rest plain, gives body, front bumper,
    // rear bumper and skirts: 4 targets.
    if (kind == kPaintBody) {
        out[n++] = kTargetBody;
        if (!panels.mHoodCarbon) out[n++] = kTargetHood;
        if (panels.mSpoilerPaintable) out[n++] = kTargetSpoiler;
        if (!panels.mBumperFrontCarbon) out[n++] = kTargetBumperFront;
        if (!panels.mBumperRearCarbon) out[n++] = kTargetBumperRear;
        if (!panels.mSkirtsCarbon) out[n++] = kTargetSkirts;
    } else if (kind == kPaintRim) {
        out[n++] = kTargetSpokesFront;
        out[n++] = kTargetSpokesRear;
        out[n++] = kTargetSpokesAll;
    } else {
        out[n++] = kTargetWindowTint;
    }
    return n;
}

BodyPaintPanels ReadBodyPaintPanels() {
    CustomizeSession& s = CustomizeSession::Get();
    BodyPaintPanels p;
    p.mHoodCarbon = s.IsCarbonInSlot(kCarSlotHood);
    p.mBumperFrontCarbon = s.IsCarbonInSlot(kCarSlotBumperFront);
    p.mBumperRearCarbon = s.IsCarbonInSlot(kCarSlotBumperRear);
    // Only the left skirt is asked, and its answer decides the single skirts target.
    p.mSkirtsCarbon = s.IsCarbonInSlot(kCarSlotSkirtLeft);
    // The spoiler the previewed car shows, with a model to draw.
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    // If the allocation fails, mSpoilerPaintable keeps its default of false and the spoiler is
    // left out of the targets.
    if (ride != nullptr) {
        ride->Init(s.GetCarType(), 0, false, nullptr);
        s.BuildPreviewRideInfo(ride.get());
        const CarPart* spoiler = ride->GetPart(kCarSlotSpoiler);
        // The order matters: the null test must come before the calls on the part. A model name
        // hash of 0 counts as no model to draw.
        p.mSpoilerPaintable = spoiler != nullptr && spoiler->IsPresent() &&
                              spoiler->GetModelNameHash(0, 0, 0) != 0 &&
                              !s.IsKitNotPaintable(kCarSlotSpoiler);
    }
    return p;
}

} // namespace Garage
