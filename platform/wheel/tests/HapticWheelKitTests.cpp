/*
 * Tests the SDL wheel kit in three layers. The effect builders are pure functions and are checked
 * by their numbers alone. The kit is then driven without a usable wheel, with a virtual controller
 * attached, and last on a real force-feedback device where the machine has one.
 */
#include "platform/wheel/HapticWheelKit.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace platform::wheel {
namespace {

TEST(HapticWheelKit, EffectsCarryTheKitsUnitsInSdlsRanges) {
    const SDL_HapticEffect spring = SpringEffect(-10000, 10000, 5000);
    EXPECT_EQ(spring.type, SDL_HAPTIC_SPRING);
    EXPECT_EQ(spring.condition.length, SDL_HAPTIC_INFINITY);
    // Full negative deflection maps to -32767, the mirror image of the positive end, and not to
    // -32768.
    EXPECT_EQ(spring.condition.center[0], -32767);
    EXPECT_EQ(spring.condition.right_sat[0], 65535);
    // 5000 * 32767 / 10000 is 16383.5, and the fraction is dropped.
    EXPECT_EQ(spring.condition.left_coeff[0], 16383);
    // Out-of-range numbers clamp instead of wrapping.
    EXPECT_EQ(SpringEffect(30000, -5, 20000).condition.center[0], 32767);
    // Saturation is unsigned in SDL, so a negative one ends at 0 rather than wrapping to a large
    // value.
    EXPECT_EQ(SpringEffect(30000, -5, 20000).condition.left_sat[0], 0);
    EXPECT_EQ(SpringEffect(30000, -5, 20000).condition.right_coeff[0], 32767);

    const SDL_HapticEffect constant = ConstantForceEffect(-2500, 270);
    EXPECT_EQ(constant.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(constant.constant.direction.type, SDL_HAPTIC_POLAR);
    EXPECT_EQ(constant.constant.direction.dir[0], 27000);
    // 2500 * 32767 / 10000 is 8191.75. The fraction is cut towards zero, and the sign survives as
    // the direction of the push.
    EXPECT_EQ(constant.constant.level, -8191);
    EXPECT_EQ(ConstantForceEffect(0, -90).constant.direction.dir[0], 27000);

    EXPECT_EQ(DamperEffect(10000).type, SDL_HAPTIC_DAMPER);
    // Looks at the second axis to show that the values are not written to the first one only.
    EXPECT_EQ(DamperEffect(10000).condition.left_coeff[1], 32767);

    struct Case {
        int wave;
        uint16_t type;
    } waves[] = {
        {0, SDL_HAPTIC_SINE}, {1, SDL_HAPTIC_TRIANGLE}, {2, SDL_HAPTIC_SAWTOOTHUP}, {7, SDL_HAPTIC_SINE}};
    // Wave 7 is not defined by the kit and must come out as a sine.
    for (const Case& c : waves)
        EXPECT_EQ(SurfaceEffect(c.wave, 100, 50, -1).type, c.type) << c.wave;
    const SDL_HapticEffect surface = SurfaceEffect(1, 10000, 0, 250);
    EXPECT_EQ(surface.periodic.magnitude, 32767);
    // A period of 0 is raised to the shortest one allowed, 1 ms.
    EXPECT_EQ(surface.periodic.period, 1);
    EXPECT_EQ(surface.periodic.length, 250u);
    EXPECT_EQ(SurfaceEffect(0, 1, 80, -1).periodic.length, SDL_HAPTIC_INFINITY);
}

TEST(HapticWheelKit, WithoutAForceFeedbackDeviceNoChannelIsConnectedAndEveryCallIsHarmless) {
    HapticWheelKit kit;
    ASSERT_TRUE(kit.Create(nullptr)) << SDL_GetError();
    // A controller without force feedback is no wheel of the kit.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The controller calls itself a wheel, yet the kit goes by its haptic ability and not by this
    // type.
    desc.type = SDL_JOYSTICK_TYPE_WHEEL;
    desc.naxes = 3;
    desc.nbuttons = 4;
    desc.name = "virtual wheel";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    kit.Update();
    // A machine with a real haptic device may rightly report a connected channel, so the check
    // applies only when SDL finds none.
    if (SDL_NumHaptics() == 0) {
        for (int channel : {-1, 0, 1, 2})
            EXPECT_FALSE(kit.IsConnected(channel)) << channel;
    }
    // Channels -1 and 2 lie just outside the valid range and would index past the array if a call
    // missed its check.
    for (int channel : {-1, 0, 1, 2}) {
        kit.PlaySpring(channel, 0, 200, 200);
        kit.PlayConstantForce(channel, 5000, 270);
        kit.PlayDamper(channel, 3000);
        kit.PlaySurfaceEffect(channel, 2, 4000, 60, -1);
        kit.StopSpring(channel);
        kit.StopConstantForce(channel);
        kit.StopDamper(channel);
        kit.StopSurfaceEffect(channel);
        kit.RestoreFirst(channel);
        kit.RestoreSecond(channel);
        EXPECT_FALSE(kit.QueryMode(channel, 2));
        EXPECT_FALSE(kit.ConstantForceBlocked(channel));
    }
    SDL_JoystickDetachVirtual(index);
    // Runs once more after the detach, so the kit also meets a device list that has become
    // shorter.
    kit.Update();
}

TEST(HapticWheelKit, PlaysOnARealForceFeedbackDevice) {
    HapticWheelKit kit;
    ASSERT_TRUE(kit.Create(nullptr));
    if (!kit.IsConnected(0)) GTEST_SKIP() << "no force-feedback controller attached to this machine";
    // Every effect starts, updates in place and stops without upsetting the
    // device.
    kit.PlaySpring(0, 0, 200, 200);
    // The spring from the line before already exists, so this play takes the update path instead
    // of creating an effect.
    kit.PlaySpring(0, 1000, 5000, 5000);
    kit.PlayConstantForce(0, 2000, 270);
    kit.PlayDamper(0, 1000);
    kit.PlaySurfaceEffect(0, 0, 1000, 50, -1);
    // Going from sine to triangle changes the SDL effect type, so the first surface effect is
    // destroyed and a new one is made.
    kit.PlaySurfaceEffect(0, 1, 1000, 50, -1);
    kit.StopSpring(0);
    kit.StopConstantForce(0);
    kit.StopDamper(0);
    kit.StopSurfaceEffect(0);
    // The channel must still hold its device: a refused effect may be skipped, but it must not
    // drop the wheel.
    EXPECT_TRUE(kit.IsConnected(0));
}

} // namespace
} // namespace platform::wheel
