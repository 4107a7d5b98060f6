/*
 * Follows input from scripted keys, pads, mouse and wheel kit through the game device to its
 * channels and action queues, and checks pause requests, object lifetime and the start-up hooks.
 * Whatever Start must find, such as controllers, a window handle or a wheel connection, is set
 * before it. After that a test changes `input`, runs Frame and looks at the result. Tests with an
 * ActionQueue first run a frame and empty the queue, so that only actions they caused are
 * compared.
 */
#include "input/tests/InputTestKit.h"

#include "core/Math.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "input/InputStartup.h"

namespace {

using namespace InputTest;
using platform::input::JoystickState;
namespace CC = ControllerConfig;

constexpr uint32_t kDriverConfig = 0x7E570010u;

class GameDeviceWorld : public InputWorld {
protected:
    void SetUp() override { InputWorld::SetUp(); }
    // Changes just the scripted keyboard; the game sees it at the next Frame.
    void Key(uint32_t scan, bool down) { input.SetKey(keyboard, scan, down); }
};

TEST_F(GameDeviceWorld, KeyToQueuedActionsEndToEnd) {
    ControllerVault vault(
        {{kDriverConfig,
          {{"GAMEACTION_GAS", "GAME_ACTION_GAS", 1}, {"GAMEACTION_GAS", "GAME_ACTION_GAS", 2}}}});
    Start();
    ActionQueue q(0, kDriverConfig, "driver", false);
    Frame();
    ASSERT_TRUE(q.IsLive());
    // One channel for each row of the binding table, 0 to 67.
    EXPECT_EQ(InputSystem::Get().GetDevice(0)->GetChannelCount(), 68);
    while (!q.IsEmpty())
        q.PopAction();
    Key(200, true);
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 1.0f);
    Frame(); // held: nothing new
    Key(200, false);
    Frame();
    // Three frames ran but only two values were queued, because an action is queued on a change
    // and not for each frame.
    EXPECT_EQ(Drain(q), (std::vector<QueuedAction>{{8, 0, 1.0f}, {8, 0, 0.0f}}));
    // With no controller the pad-only rows stay 0 while the keyboard rows work.
    EXPECT_EQ(CC::GetGameControllerCount(), 0);
    Key(30, true); // A: the gas row's secondary key
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 1.0f);
    EXPECT_EQ(Channel(CC::kRowShiftFirst), 0.0f);
}

TEST_F(GameDeviceWorld, PedalReportsRampedValues) {
    ControllerVault vault({{kDriverConfig, {{"GAMEACTION_GAS", "GAME_ACTION_GAS", 0, 0.1f, 0.2f}}}});
    const uint32_t pedals = input.AddController(NameWithKey(0x17300A97u)); // gas on Y-
    Start();
    ActionQueue q(0, kDriverConfig, "driver", false);
    Frame();
    Drain(q);
    std::vector<QueuedAction> got;
    // The first position is only 0.5 / 32767.5 off the middle, far below the lower limit of 0.1,
    // so it queues nothing. That is why three positions give two actions.
    for (int32_t y : {32767, 16384, 0}) {
        input.Joystick(pedals).axes[1] = y;
        Frame();
        for (const QueuedAction& a : Drain(q))
            got.push_back(a);
    }
    const float half = (32767.5f - 16384.0f) / 32767.5f;
    // The 0.2 of the configuration is taken off the top of the range, so the ramp ends at 1 - 0.2
    // = 0.8.
    const std::vector<QueuedAction> expected = {{8, 0, RampFloat(half, 0.1f, 0.8f)}, {8, 0, 1.0f}};
    EXPECT_EQ(got, expected);
}

// A pad of a listed model drives its layout's rows from its buttons.
TEST_F(GameDeviceWorld, ListedPadButtonsDriveTheirRows) {
    const uint32_t pad = input.AddController(NameWithKey(0x09BC2740u)); // gas on button 0, brake on 2
    Start();
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 0.0f);
    input.Joystick(pad).buttons[0] = 0x80;
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 1.0f);
    EXPECT_EQ(Channel(1), 0.0f);
    // One button is let go and another pressed within the same frame, and both rows must follow at
    // once.
    input.Joystick(pad).buttons[0] = 0;
    input.Joystick(pad).buttons[2] = 0x80;
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 0.0f);
    EXPECT_EQ(Channel(1), 1.0f);
}

TEST_F(GameDeviceWorld, PauseRequestedEveryFrameWhileHeld) {
    Start();
    Key(1, true);
    Frame();
    Frame();
    Frame();
    // The vector holds one entry for each request: three held frames make three. The frame with
    // the key up adds none, and pressing again makes the fourth.
    EXPECT_EQ(gameWindow.pauseRequests, std::vector<int>(3, 1));
    Key(1, false);
    Frame();
    Key(1, true);
    Frame();
    EXPECT_EQ(gameWindow.pauseRequests, std::vector<int>(4, 1));
}

TEST_F(GameDeviceWorld, NothingWhileTheWindowIsMinimised) {
    Start();
    gameWindow.minimised = true;
    // The key goes down while the window is minimised and stays down, so the first frame after the
    // window returns must show it without a new press.
    Key(200, true);
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 0.0f);
    gameWindow.minimised = false;
    Frame();
    EXPECT_EQ(Channel(CC::kRowGas), 1.0f);
}

TEST_F(GameDeviceWorld, MouseButtonsAndWheel) {
    Start();
    input.SetMouseButton(mouse, 1, true);
    input.SetMouseMotion(mouse, 0, 0, 120);
    Frame(); // the layer reads the mouse after the game device samples it
    Frame();
    EXPECT_TRUE(GameDevice::IsMouseButtonHeld(1));
    EXPECT_TRUE(GameDevice::WasMouseButtonPressed(1));
    EXPECT_FALSE(GameDevice::IsMouseButtonHeld(0));
    EXPECT_EQ(GameDevice::GetMouseWheelDelta(), 120.0f);
    // The button is still down, but pressed marks only the change and is gone one frame later.
    Frame();
    EXPECT_FALSE(GameDevice::WasMouseButtonPressed(1));
    EXPECT_EQ(GameDevice::GetMouseWheelDelta(), 0.0f); // taken once
    input.SetMouseButton(mouse, 1, false);
    Frame();
    // A release needs the second frame for the same reason as the press above.
    Frame();
    EXPECT_TRUE(GameDevice::WasMouseButtonReleased(1));
}

TEST_F(GameDeviceWorld, CreationAndLifetime) {
    ASSERT_EQ(GameDevice::LiveCount(), 0);
    Start();
    InputSystem& s = InputSystem::Get();
    EXPECT_EQ(s.GetDeviceCount(), 2); // the game device, and the tests' "KeyboardDevice"
    EXPECT_EQ(s.GetMissingMask(), 3u);
    EXPECT_EQ(GameDevice::LiveCount(), 1);
    EXPECT_TRUE(CC::IsOpen());
    {
        GameDevice second(3); // shares the table; only the last one frees it
        EXPECT_EQ(GameDevice::LiveCount(), 2);
    }
    EXPECT_TRUE(CC::IsOpen());
    // No wheel is connected here, and channels outside the kit's range, such as -1 and 7, are
    // answered with false as well.
    EXPECT_FALSE(s.IsSteeringWheelConnected(0));
    EXPECT_FALSE(s.IsSteeringWheelConnected(-1));
    EXPECT_FALSE(s.IsSteeringWheelConnected(7));
    EXPECT_NE(s.GetDevice(0)->GetFeedback(), nullptr);
    EXPECT_EQ(s.GetDevice(0)->QueryInterface<IFeedback>(), s.GetDevice(0)->GetFeedback());
    EXPECT_EQ(s.GetDevice(0)->GetSteeringWheel()->GetChannel(), 0);
    // Reset has to undo all that Start built: the last game device, the binding table that goes
    // with it, and the layer's manager.
    s.Reset();
    EXPECT_EQ(GameDevice::LiveCount(), 0);
    EXPECT_FALSE(CC::IsOpen());
    EXPECT_EQ(InputLayerManager::Instance(), nullptr);
}

TEST_F(GameDeviceWorld, WheelKitCreatedOnceWithTheWindow) {
    // Only the address is used, as a handle that can be recognised again.
    static int sWindow;
    gameWindow.handle = &sWindow;
    wheel.SetConnected(1, true);
    input.AddController(NameWithKey(CC::kShifterWheelKey));
    Start();
    EXPECT_EQ(wheel.Window(), &sWindow);
    ASSERT_GE(wheel.Calls().size(), 3u);
    EXPECT_EQ(wheel.Calls()[0].op, "Create");
    EXPECT_EQ(wheel.Calls()[1].op, "Update");
    EXPECT_EQ(wheel.Calls()[2].op, "PlaySpring");
    // Channel 1 is the connected one, and the count below shows that no other channel got a
    // spring.
    EXPECT_EQ(wheel.Calls()[2].channel, 1);
    EXPECT_EQ(wheel.Calls()[2].args[1], 180);
    EXPECT_EQ(wheel.Count("PlaySpring"), 1);
    wheel.ClearCalls();
    Frame(); // every poll of the layer updates the kit
    EXPECT_EQ(wheel.Count("Update"), 1);
    EXPECT_FALSE(InputSystem::Get().IsSteeringWheelConnected(0));
    wheel.SetConnected(0, true);
    // No frame has run since the change, so the answer comes from the kit directly and not from a
    // value kept at the last poll.
    EXPECT_TRUE(InputSystem::Get().IsSteeringWheelConnected(0));
}

TEST_F(GameDeviceWorld, NoKitWhenItsCreationFails) {
    wheel.SetCreateResult(false);
    // The channel is marked as connected to show that this counts for nothing when there is no
    // kit.
    wheel.SetConnected(0, true);
    Start();
    EXPECT_EQ(GetSteeringWheelKit(), nullptr);
    EXPECT_FALSE(InputSystem::Get().IsSteeringWheelConnected(0));
}

TEST_F(GameDeviceWorld, FullScalePedalsRestAtTheTop) {
    input.AddController(NameWithKey(CC::kFullScalePedalsKey));
    input.AddController("other");
    Start();
    // Rest states are kept for each controller: Y and Rz of the pedals rest at 0xFFFF, while the
    // ordinary controller's Y rests at the middle, 32767.
    EXPECT_EQ(CC::GetRestState(0)->words[ControllerState::kY], 0xFFFF);
    EXPECT_EQ(CC::GetRestState(0)->words[ControllerState::kRz], 0xFFFF);
    EXPECT_EQ(CC::GetRestState(1)->words[ControllerState::kY], 32767);
    EXPECT_TRUE(Device()->IsListedModel());
}

// Runs without the fixture, so nothing has installed a window or texts.
TEST(InputServices, NullAnswersUntilInstalled) {
    EXPECT_FALSE(InputWindowService::Installed());
    EXPECT_FALSE(InputWindowService::Get().IsMinimised());
    EXPECT_EQ(InputWindowService::Get().NativeHandle(), nullptr);
    InputWindowService::Get().RequestPause(1); // does nothing
    char text[8] = "junk";
    EXPECT_FALSE(GetLocalizedText(1234u, text, sizeof text));
    // A failed lookup empties the buffer, so the old "junk" is not shown by a caller that ignores
    // the result.
    EXPECT_STREQ(text, "");
    // Texts that write past their capacity still leave a terminated text.
    InputTest::TestTexts overrun;
    overrun.text = [](uint32_t, char* buffer, int capacity) {
        // Fills all eight bytes and leaves no room for the terminator, so seven characters must
        // remain.
        for (int i = 0; i < capacity; ++i)
            buffer[i] = 'x';
        return true;
    };
    {
        LocalizedTextsService::Scoped installed(overrun);
        EXPECT_TRUE(GetLocalizedText(1u, text, sizeof text));
        EXPECT_STREQ(text, "xxxxxxx");
    }
    EXPECT_FALSE(GetLocalizedText(1u, text, sizeof text)); // the scope put the null texts back
}

} // namespace

namespace {

TEST_F(GameDeviceWorld, StartupStepAndFrameSlot) {
    InstallInputStartup();
    // Setting null hands back the hook that was installed, which lets the test call it directly
    // and leaves the slot empty.
    InitHook init = SetInitHook(InitStep::Input, nullptr);
    FrameHook frame = SetFrameHook(FrameStep::Input, nullptr);
    ASSERT_NE(init, nullptr);
    ASSERT_NE(frame, nullptr);
    // Start is not used here, so the keyboard has to be added by hand before the init hook looks
    // for devices.
    keyboard = input.AddKeyboard();
    GameStartup startup;
    EXPECT_TRUE(init(startup));
    EXPECT_TRUE(InputSystem::Get().IsEnabled());
    ASSERT_NE(Device(), nullptr);
    input.SetKey(keyboard, 200, true);
    // A single call must both poll the layer and update the device, as the channel is read
    // straight afterwards.
    frame(FrameContext{});
    EXPECT_EQ(Channel(ControllerConfig::kRowGas), 1.0f);
}

} // namespace
