/*
 * Builds the rows and rating bars of a stats panel, wrapping widgets as menu data and drawing each
 * bar from a level and a value.
 */
#include "frontend/garage/FECustomizeStatsWidget.h"

#include "core/Hash.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/garage/TuningRules.h"

#include <new>

namespace Garage {

// Takes over the widget, which must come from new: if the datum can't be allocated, the widget is
// deleted here.
void AddSliderRow(ArrayWidgetMenu& menu, FEWidget* widget) {
    if (widget == nullptr) return;
    auto* datum = new (std::nothrow) SliderWidgetDatum(widget);
    if (datum == nullptr) {
        delete widget;
        return;
    }
    menu.AddDatum(datum);
}

// Index counts from 0 but object names from 1, and the level is shown one higher: index 0, level 2
// writes "3" to STATS_LEVEL_1.
void FECustomizeStatsWidget::SetBar(int index, uint32_t headerKey, int level, float value) const {
    if (index < 0 || index >= mBars) return;
    const int n = index + 1;
    DALVehicleCommands::GetLevelColour colour(level);
    FEObject* bar = FEngFindObject(mPackage, FEHashNumbered("STATS_BAR_%d", n));
    FEObject* backing = FEngFindObject(mPackage, FEHashNumbered("STATS_BACKING_%d", n));
    if (colour.Execute() && bar != nullptr)
        FEngSetColor(bar, uint32_t(colour.mAlpha & 0xFF) << 24 | uint32_t(colour.mRed & 0xFF) << 16 |
                              uint32_t(colour.mGreen & 0xFF) << 8 | uint32_t(colour.mBlue & 0xFF));
    FEPrintf(mPackage, FEHashNumbered("STATS_LEVEL_%d", n), "{0:d}", level + 1);
    if (bar != nullptr && backing != nullptr) {
        // Scaling the backing's width, not the bar's own, keeps repeated calls from compounding: a
        // fraction of 0.5 over 200 gives 100.
        FEngSetWidth(bar, FEngGetWidth(backing) * StatsBarFraction(value, mMinimum, mMaximum));
        FEngSetLeft(bar, FEngGetLeft(backing));
    }
    FEngSetLanguageHash(FEngFindObject(mPackage, FEHashNumbered("STATS_HEADER_%d", n)), headerKey);
}

} // namespace Garage
