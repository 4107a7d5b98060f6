/*
 * Draws one bar of the row, looking its numbered objects up again on each call, so nothing is kept
 * between calls. A missing bar object skips only the colour and the width; the level text and the
 * heading are still set.
 */
#include "frontend/screens/career/FEStatBars.h"

#include "core/Hash.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"

void FEStatBars::SetBar(int index, uint32_t headerKey, int level, float value) const {
    if (index < 0 || index >= mCount) return;
    const int n = index + 1;
    FEObject* bar = FEngFindObject(mPackage, FEHashNumbered("STATS_BAR_%d", n));
    FEObject* backing = FEngFindObject(mPackage, FEHashNumbered("STATS_BACKING_%d", n));
    DALVehicleCommands::GetLevelColour colour(level);
    if (bar != nullptr && colour.Execute())
        FEngSetColor(bar, uint32_t(colour.mAlpha & 0xFF) << 24 | uint32_t(colour.mRed & 0xFF) << 16 |
                              uint32_t(colour.mGreen & 0xFF) << 8 | uint32_t(colour.mBlue & 0xFF));
    FEPrintf(mPackage, FEHashNumbered("STATS_LEVEL_%d", n), "{0:d}", level + 1);
    if (bar != nullptr && backing != nullptr) {
        const float range = mMaximum - mMinimum;
        float share = range > 0.0f ? (value - mMinimum) / range : 0.0f;
        // The negated test also catches NaN, which fails every comparison, and turns it into 0.
        // With a range of 0 to 0.25, a value of 0.125 gives 0.5.
        if (!(share >= 0.0f)) share = 0.0f;
        if (share > 1.0f) share = 1.0f;
        FEngSetWidth(bar, FEngGetWidth(backing) * share);
        FEngSetLeft(bar, FEngGetLeft(backing));
    }
    FEngSetLanguageHash(FEngFindObject(mPackage, FEHashNumbered("STATS_HEADER_%d", n)), headerKey);
}
