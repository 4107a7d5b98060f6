// The sound system's view of the player views' cameras: the camera of each
// view's active mover, the first mover's type and point of view, and the
// view layout the listeners choose their camera by.
#include "camera/Camera.h"
#include "camera/CameraMover.h"
#include "camera/tests/support/InstalledCameras.h"
#include "game/program/AudioCameras.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(AudioCameras, ReadTheViewsActiveMovers) {
    CameraTest::InstalledCameras installed;
    AudioCameraServices& cameras = AudioCamerasFromViews();
    AudioCamera camera{};
    int type = 0, pov = 0;
    // No mover: no player view and no camera.
    EXPECT_EQ(cameras.ViewLayoutMode(), 0);
    EXPECT_FALSE(cameras.GetCamera(1, camera));
    EXPECT_FALSE(cameras.GetFirstMover(1, type, pov));

    auto first = std::make_unique<CameraMover>(1, CameraMover::kTrackCar);
    ASSERT_NE(first->GetCamera(), nullptr);
    // A view matrix of an eye at (10, 20, 5): the camera's position row.
    Matrix4 view = CameraStartMatrix();
    view.m[3][0] = -10.0f, view.m[3][1] = 20.0f, view.m[3][2] = 5.0f;
    ASSERT_TRUE(first->GetCamera()->SetCameraMatrix(view, 1.0f / 60.0f));
    const Camera& c = *first->GetCamera();
    EXPECT_EQ(cameras.ViewLayoutMode(), 1);
    ASSERT_TRUE(cameras.GetCamera(1, camera));
    EXPECT_FLOAT_EQ(camera.position[0], c.GetPosition().x);
    EXPECT_FLOAT_EQ(camera.position[1], c.GetPosition().y);
    EXPECT_FLOAT_EQ(camera.position[2], c.GetPosition().z);
    EXPECT_FLOAT_EQ(camera.forward[2], c.GetDirection().z);
    EXPECT_FLOAT_EQ(camera.velocity[0], c.GetVelocity().x);
    EXPECT_FALSE(cameras.GetCamera(2, camera));
    EXPECT_FALSE(cameras.GetCamera(0, camera));
    ASSERT_TRUE(cameras.GetFirstMover(1, type, pov));
    EXPECT_EQ(type, int(CameraMover::kTrackCar));
    EXPECT_EQ(pov, -1);

    // A second player view: two views.
    auto second = std::make_unique<CameraMover>(2, CameraMover::kDriving);
    EXPECT_EQ(cameras.ViewLayoutMode(), 2);
    EXPECT_TRUE(cameras.GetCamera(2, camera));
    second.reset();
    first.reset();
    EXPECT_EQ(cameras.ViewLayoutMode(), 0);
}

} // namespace
