/*
 * Pins down what other tests rely on in the recording kit: connection flags count only after a
 * successful Create, and logged calls keep their order, channel and arguments.
 */
#include "platform/wheel/RecordingWheelKit.h"

#include <gtest/gtest.h>

namespace {

using platform::wheel::RecordingWheelKit;

TEST(RecordingWheelKit, ConnectionNeedsACreatedKit) {
    RecordingWheelKit kit;
    kit.SetConnected(1, true);
    kit.SetConnected(2, true); // no such channel
    // The flag for channel 1 is already set, but the kit has not been created yet.
    EXPECT_FALSE(kit.IsConnected(1));
    int window = 0;
    ASSERT_TRUE(kit.Create(&window));
    EXPECT_EQ(kit.Window(), &window);
    EXPECT_FALSE(kit.IsConnected(0));
    EXPECT_TRUE(kit.IsConnected(1));
    EXPECT_FALSE(kit.IsConnected(2));
    EXPECT_FALSE(kit.IsConnected(-1));

    RecordingWheelKit failing;
    failing.SetCreateResult(false);
    failing.SetConnected(0, true);
    EXPECT_FALSE(failing.Create(nullptr));
    // Even a channel marked as connected stays unavailable when creation fails.
    EXPECT_FALSE(failing.IsConnected(0));
}

TEST(RecordingWheelKit, LogsEveryCallWithItsArguments) {
    RecordingWheelKit kit;
    kit.PlaySpring(0, -500, 7764, 3000);
    kit.PlaySurfaceEffect(1, 2, 5000, 60, -1);
    kit.PlayConstantForce(0, 2550, 270);
    kit.StopDamper(1);
    ASSERT_EQ(kit.Calls().size(), 4u);
    EXPECT_EQ(kit.Calls()[0].op, "PlaySpring");
    EXPECT_EQ(kit.Calls()[0].args[0], -500);
    EXPECT_EQ(kit.Calls()[0].args[2], 3000);
    // The fourth argument is the duration; -1 must be logged as given, not converted.
    EXPECT_EQ(kit.Calls()[1].args[3], -1);
    EXPECT_EQ(kit.Calls()[2].args[1], 270);
    EXPECT_EQ(kit.Calls()[3].channel, 1);
    EXPECT_EQ(kit.Count("StopDamper"), 1);
    kit.ClearCalls();
    EXPECT_TRUE(kit.Calls().empty());
}

} // namespace
