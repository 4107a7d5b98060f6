#include "ai/Gps.h"

#include <gtest/gtest.h>

namespace {

TEST(Gps, ClearingForgetsTheDestinationAndNeedsNoGps) {
    Gps::Destroy();
    Gps::ClearDestination(); // nothing to clear, nothing happens
    Gps* gps = Gps::Create();
    ASSERT_EQ(Gps::Get(), gps);
    EXPECT_EQ(Gps::Create(), gps) << "one GPS";
    gps->RequestRoute(Vector3{1, 2, 3}, 5.0f, 1);
    ASSERT_TRUE(gps->HasDestination());
    EXPECT_EQ(gps->GetDestination().z, 3.0f);
    Gps::ClearDestination();
    EXPECT_FALSE(gps->HasDestination());
    Gps::Destroy();
    EXPECT_EQ(Gps::Get(), nullptr);
}

} // namespace
