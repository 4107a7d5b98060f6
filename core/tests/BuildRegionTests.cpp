#include "core/BuildRegion.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildRegion, OnlyEuropeanRegionsAnswerTrue) {
    const int saved = GetBuildRegion();
    EXPECT_EQ(saved, BUILD_REGION_AMERICA); // nothing has set it
    const struct {
        int region;
        bool european;
    } cases[] = {{BUILD_REGION_AMERICA, false}, {BUILD_REGION_EUROPE, true}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        SetBuildRegion(c.region);
        EXPECT_EQ(GetBuildRegion(), c.region);
        EXPECT_EQ(IsEuropeanBuildRegion(), c.european) << c.region;
    }
    SetBuildRegion(saved);
}

} // namespace
