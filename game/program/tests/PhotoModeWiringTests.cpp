// Photo mode's program answers: the first local player's car in the
// camera's axes (none without a player, or for a place that is not a
// number), and no garage camera without the garage screen.
#include "game/program/PhotoModeWiring.h"

#include "frontend/dal/tests/DALTestCar.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PhotoModeWiring, TheCameraOrbitsTheFirstLocalPlayersCar) {
    FEPhotoModeHooks* before = &FEPhotoModeHooksService::Get();
    InstallPhotoModeWiring();
    FEPhotoModeHooks& hooks = FEPhotoModeHooksService::Get();
    ASSERT_NE(dynamic_cast<ProgramPhotoModeHooks*>(&hooks), nullptr);
    EXPECT_EQ(hooks.GarageCamera(), nullptr) << "no garage screen";
    hooks.ReleaseGarageCamera();

    bVector3 at{7.0f, 7.0f, 7.0f, 0.0f};
    EXPECT_FALSE(hooks.FirstPlayerVehiclePosition(at)) << "no player";
    EXPECT_FLOAT_EQ(at.x, 7.0f) << "left as it was";
    {
        DALTest::TestCar car(0);
        car.simable.position = Vector3{1.0f, 2.0f, 3.0f};
        ASSERT_TRUE(hooks.FirstPlayerVehiclePosition(at));
        // The simulation's (x, y, z) is the camera's (z, -x, y).
        EXPECT_FLOAT_EQ(at.x, 3.0f);
        EXPECT_FLOAT_EQ(at.y, -1.0f);
        EXPECT_FLOAT_EQ(at.z, 2.0f);
        car.simable.position = Vector3{std::nanf(""), 0.0f, 0.0f};
        EXPECT_FALSE(hooks.FirstPlayerVehiclePosition(at));
    }
    FEPhotoModeHooksService::Install(before);
}

} // namespace
