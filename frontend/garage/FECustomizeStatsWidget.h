#pragma once
// The garage screens' widget rows and rating bars. Rating bars on a package's "STATS_*" objects: per bar n
// (from 1) the bar and its backing, the level and the header; the bar's width is the value's share of the
// widget's range of the backing's width, in the level's colour.
#include <cstdint>

class ArrayWidgetMenu;
class FEWidget;

namespace Garage {

// A slider row of the garage's widget menus: the widget (owned from here
// on) in a row of its own; a widget or row that could not be made adds none.
void AddSliderRow(ArrayWidgetMenu& menu, FEWidget* widget);

class FECustomizeStatsWidget {
public:
    FECustomizeStatsWidget(const char* package, int bars, float minimum, float maximum)
        : mPackage(package), mBars(bars), mMinimum(minimum), mMaximum(maximum) {}
    // Bar index 0 .. bars - 1; others are ignored.
    void SetBar(int index, uint32_t headerKey, int level, float value) const;
    int GetBarCount() const { return mBars; }
    const char* GetPackage() const { return mPackage; }

private:
    const char* mPackage;
    int mBars;
    float mMinimum;
    float mMaximum;
};

} // namespace Garage
