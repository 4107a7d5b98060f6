// Blueprints arrive from saves, other players and the player car database.
// Any blueprint written to the test car's ride, read back and written to a
// fresh ride must give the same ride again, and nothing may read or write
// outside the records, the database or the catalogues.
//
// Input: up to 1,964 bytes of the blueprint (missing bytes read as zero).
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarPackWorld.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The painted bits (12-15) follow the paints as each write applies them and
// are no part of what a blueprint stores; the material kinds are.
bool SamePart(const CarPart& a, const CarPart& b) {
    if (a.IsPresent() != b.IsPresent()) return false;
    return !a.IsPresent() || (a.mCollection == b.mCollection && a.mKitNumber == b.mKitNumber &&
                              (a.mPaintFlags & 0x0FFF) == (b.mPaintFlags & 0x0FFF) &&
                              a.GetPartNameHash() == b.GetPartNameHash());
}

bool SameBits(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

bool SameRide(const RideInfo& a, const RideInfo& b) {
    for (int slot = 0; slot < kNumCarSlots; ++slot)
        if (!SamePart(a.mParts[slot], b.mParts[slot])) return false;
    for (int p = 0; p < RideInfo::kNumPaints; ++p) {
        if (a.mPaintInUse[p] != b.mPaintInUse[p]) return false;
        if (a.mPaintInUse[p] && (!SameBits(&a.mPaints[p].mBase, &b.mPaints[p].mBase, 4) ||
                                 !SameBits(&a.mPaints[p].mFinish, &b.mPaints[p].mFinish, 4)))
            return false;
    }
    if (a.mLayerCount != b.mLayerCount || a.mSecondLayerCount != b.mSecondLayerCount ||
        a.mVariantIndex != b.mVariantIndex || !SameBits(&a.mEffectScale, &b.mEffectScale, 4))
        return false;
    const uint32_t layers = (1u << a.mLayerCount) - 1u, second = (1u << a.mSecondLayerCount) - 1u;
    if ((a.mLayerMask & layers) != (b.mLayerMask & layers) ||
        (a.mSecondLayerMask[0] & second) != (b.mSecondLayerMask[0] & second))
        return false;
    for (int i = 0; i < a.mLayerCount; ++i) {
        const RideVinylLayer &x = a.mVinylLayers[i], &y = b.mVinylLayers[i];
        if (!SamePart(x.mVinyl, y.mVinyl) || !SameBits(x.mPlacement, y.mPlacement, 8)) return false;
        for (int c = 0; c < 4; ++c)
            if (!SamePart(x.mColours[c].mSwatch, y.mColours[c].mSwatch) ||
                x.mColours[c].mFirst != y.mColours[c].mFirst ||
                x.mColours[c].mSecond != y.mColours[c].mSecond)
                return false;
    }
    for (int j = 0; j < a.mSecondLayerCount; ++j) {
        const RideSecondLayer &x = a.mSecondLayers[j], &y = b.mSecondLayers[j];
        if (!SamePart(x.mVinyl, y.mVinyl) || !SameBits(x.mPlacement, y.mPlacement, 8) ||
            !SamePart(x.mSwatch, y.mSwatch) || x.mFirst != y.mFirst || x.mSecond != y.mSecond)
            return false;
    }
    for (int z = 0; z < RideInfo::kNumMorphZones; ++z)
        if (!SameBits(a.mMorphZones[z].mValues, b.mMorphZones[z].mValues, sizeof(a.mMorphZones[z].mValues)))
            return false;
    for (int t = 0; t < RideInfo::kNumTuning; ++t)
        if (!SameBits(&a.mTuning[t].mValue, &b.mTuning[t].mValue, 4)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CarTest::PackWorld world;
    if (!world.Loaded()) __builtin_trap();
    FEBlueprint bp;
    std::memcpy(static_cast<void*>(&bp), data, size < sizeof(bp) ? size : sizeof(bp));
    auto first = std::make_unique<RideInfo>();
    auto second = std::make_unique<RideInfo>();
    first->Init(TestCarWriter::kTestCar, 0, false, nullptr);
    second->Init(TestCarWriter::kTestCar, 0, false, nullptr);
    FEBlueprintRide::WriteToRideInfo(bp, first.get());
    FEBlueprint back;
    FEBlueprintRide::ReadFromRideInfo(&back, *first);
    FEBlueprintRide::WriteToRideInfo(back, second.get());
    if (!SameRide(*first, *second)) __builtin_trap();
    return 0;
}
