// The skins built from a ride's textures: the composite wheel skins and the
// list of textures the vinyl compositor needs loaded.
#include "car/CarTextures.h"
#include "car/RideInfo.h"
#include "car/loader/CarLoader.h"
#include "car/loader/SkinCompositing.h"
#include "car/vinyl/VinylTextureTable.h"
#include "core/Hash.h"

namespace {

// Pairs the slot of the part that names a wheel's textures with the slot of the paint part that
// gives its colour.
struct Wheel {
    int mSlot;
    int mPaintSlot;
};
// WHEEL_FRONT with WHEEL_SPOKE_FRONT_PAINT, WHEEL_REAR with WHEEL_SPOKE_REAR_PAINT.
constexpr Wheel kWheels[2] = {{95, 153}, {96, 156}};

// The wheel part's two texture names; false when it has no texture base.
bool WheelTextures(const RideInfo& ride, int slot, uint32_t* wheel, uint32_t* mask) {
    const CarPart* part = ride.GetPart(slot);
    const uint32_t base = part != nullptr ? part->GetTextureBaseHash() : 0;
    // A missing part and a zero base hash both end here, with the two outputs left as the caller
    // set them.
    if (base == 0) return false;
    *wheel = StringHash33("_WHEEL", base);
    *mask = StringHash33("_WHEEL_INNER_MASK", base);
    return true;
}

} // namespace

// Wheel 0 is the front and wheel 1 the rear. A wheel whose skin is not loaded is passed over
// without affecting the result; one without a texture base makes it false, yet the other wheel is
// still built.
bool BuildCompositeWheelSkins(const RideInfo& ride) {
    bool all = true;
    for (int w = 0; w < 2; ++w) {
        TextureInfo* skin = FindLoadedCarTexture(w == 0 ? ride.mFrontWheelSkin : ride.mRearWheelSkin);
        if (skin == nullptr) continue;
        uint32_t wheel = 0, mask = 0;
        if (!WheelTextures(ride, kWheels[w].mSlot, &wheel, &mask)) {
            all = false;
            continue;
        }
        // The compose call stands before "&& all" so that it runs even after an earlier failure;
        // the other way round, short-circuiting would skip the rear wheel.
        all = ComposeSkinTextures(skin, FindLoadedCarTexture(wheel), FindLoadedCarTexture(mask),
                                  GetSkinColour(ride, kWheels[w].mPaintSlot)) != 0 &&
              all;
    }
    return all;
}

// The count is a local copy that each append updates through its address, so the caller has to
// carry on from the returned value.
int BuildCompositingTextureList(uint32_t* list, int count, int limit, const RideInfo& ride) {
    // Vinyl textures are listed when this signature is not recorded for the composite skin and the
    // ride has layers; the wheel textures below are listed either way.
    if (!TheVinylCompositor().IsSignatureRecorded(ride.mCompositeSkin, ride.GetVinylSignature()) &&
        ride.GetTotalVinylLayerCount(true) > 0) {
        AppendUniqueKey(list, &count, limit, VinylTextureBuilder::kBaseTexture);
        AppendUniqueKey(list, &count, limit, VinylTextureBuilder::kLookupTexture);
        if (ride.mLayerSelected != 0 || ride.mSecondLayerSelected != 0)
            AppendUniqueKey(list, &count, limit, VinylTextureBuilder::kSecondaryTexture);
        AppendUniqueKey(list, &count, limit, kVinylFillMaskTexture);
        AppendUniqueKey(list, &count, limit, kVinylOutlineMaskTexture);
        AppendUniqueKey(list, &count, limit, kVinylStrokeMaskTexture);
    }
    for (const Wheel& w : kWheels) {
        uint32_t wheel = 0, mask = 0;
        if (!WheelTextures(ride, w.mSlot, &wheel, &mask)) continue;
        AppendUniqueKey(list, &count, limit, wheel);
        AppendUniqueKey(list, &count, limit, mask);
    }
    return count;
}
