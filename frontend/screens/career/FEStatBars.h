#pragma once
// A package's row of performance bars: bar n (1 to the count) is the
// objects "STATS_BAR_n" over "STATS_BACKING_n", with its level in
// "STATS_LEVEL_n" and its heading in "STATS_HEADER_n". A bar is as wide as
// its value's share of the range (minimum to maximum) of the backing's
// width, starts where the backing starts and takes its level's colour.
// Game thread only.
#include "frontend/dal/DALPerformance.h"

#include <cstdint>

class FEStatBars {
public:
    FEStatBars(const char* package, int count, float minimum, float maximum)
        : mPackage(package), mCount(count), mMinimum(minimum), mMaximum(maximum) {}
    // Bar `index` (from 0); an index outside the row is ignored. A value
    // that is not a number, or a range of no width, draws an empty bar.
    void SetBar(int index, uint32_t headerKey, int level, float value) const;
    // The same from a slider of the car's statistics (its level and its
    // place within that level).
    void SetBar(int index, uint32_t headerKey, const DALSliderPosition& position) const {
        SetBar(index, headerKey, position.segment, position.fraction);
    }

private:
    const char* mPackage;
    int mCount;
    float mMinimum, mMaximum;
};
