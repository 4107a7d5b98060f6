#include "core/BuildRegion.h"
#include "platform/sys/tests/SelfStart.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BuildRegion, OnlyEuropeanRegionsAnswerTrue) {
    // A process starts in America: checked in a process of its own, since
    // this one may have run tests that set the region.
    if (platform::sys::testing::FreshProcessAvailable()) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(std::exit(GetBuildRegion() == BUILD_REGION_AMERICA ? 0 : 1), ::testing::ExitedWithCode(0),
                    "");
    }

    const int saved = GetBuildRegion();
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
