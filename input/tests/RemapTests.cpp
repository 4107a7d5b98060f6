/*
 * Feeds key presses and controller movements into an open capture and checks which binding slots
 * change. A test opens the capture with StartRemap, alters the scripted state and calls Frame,
 * because input is picked up only by an update. The result is read back from the binding table
 * through At. Bindings that a test expects but does not set are the ones in place after set-up.
 */
#include "input/tests/InputTestKit.h"

namespace {

using namespace InputTest;
using platform::input::JoystickState;
using CB = ControllerBinding;
namespace CC = ControllerConfig;

class Remap : public InputWorld {
protected:
    void SetUp() override {
        InputWorld::SetUp();
        // The pad is added before Start so that it exists when the devices are created.
        pad = input.AddController("Generic pad", 6, 32, 1);
        Start();
    }
    // Returns a copy, so a binding taken before a capture keeps its old value for comparison. Kind
    // 1 is the keyboard and 3 the controller.
    CB At(int kind, int row, bool primary) { return *CC::GetBinding(kind, row, primary, 0); }
    void Key(uint32_t scan, bool down) { input.SetKey(keyboard, scan, down); }
    uint32_t pad = kNoDevice;
};

TEST_F(Remap, KeyTakenFromAnotherRow) {
    // Capture UP (the gas row's primary) for the brake row's primary.
    CC::StartRemap(CC::kDeviceKeyboard, 1, true, 0);
    EXPECT_TRUE(CC::IsRemapActive());
    Key(200, true);
    Frame();
    EXPECT_FALSE(CC::IsRemapActive());
    EXPECT_EQ(At(1, 1, true), (CB{CB::kKey, 200, 0}));
    EXPECT_EQ(At(1, 1, false), (CB{CB::kKey, 44, 0})); // the brake's secondary stays
    EXPECT_EQ(At(1, 0, true), (CB{CB::kKey, 30, 0}));  // gas: secondary moved up
    EXPECT_TRUE(At(1, 0, false).IsEmpty());
    EXPECT_EQ(At(1, 27, true), (CB{CB::kKey, 200, 0})); // rows past 25 keep theirs
}

// Every case captures key 50; the slots beforehand and the edited slot differ. In the second case
// 50 is already the primary, so capturing it for the secondary drops 51 instead of binding 50
// twice.
TEST_F(Remap, AssignmentRules) {
    struct Case {
        const char* what;
        CB primary, secondary;
        bool editPrimary;
        CB wantPrimary, wantSecondary;
    } cases[] = {
        {"secondary while the primary is empty fills the primary", {}, {}, false, {CB::kKey, 50, 0}, {}},
        {"secondary equal to the primary clears the secondary",
         {CB::kKey, 50, 0},
         {CB::kKey, 51, 0},
         false,
         {CB::kKey, 50, 0},
         {}},
        {"primary equal to the secondary moves it up",
         {CB::kKey, 51, 0},
         {CB::kKey, 50, 0},
         true,
         {CB::kKey, 50, 0},
         {}},
        {"otherwise into the edited slot",
         {CB::kKey, 51, 0},
         {CB::kKey, 52, 0},
         false,
         {CB::kKey, 51, 0},
         {CB::kKey, 50, 0}},
    };
    const int row = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *CC::GetBinding(CC::kDeviceKeyboard, row, true, 0) = c.primary;
        *CC::GetBinding(CC::kDeviceKeyboard, row, false, 0) = c.secondary;
        CC::StartRemap(CC::kDeviceKeyboard, row, c.editPrimary, 0);
        Key(50, true);
        Frame();
        // The release gets a frame of its own; otherwise the key would still be down and the next
        // case's press would change nothing.
        Key(50, false);
        Frame();
        EXPECT_EQ(At(1, row, true), c.wantPrimary);
        EXPECT_EQ(At(1, row, false), c.wantSecondary);
    }
}

TEST_F(Remap, EscapeCancelsAndReleasesAreIgnored) {
    const CB before = At(1, 3, true);
    CC::StartRemap(CC::kDeviceKeyboard, 3, true, 0);
    Key(1, true);
    Frame();
    EXPECT_FALSE(CC::IsRemapActive());
    EXPECT_EQ(At(1, 3, true), before);
    // ESCAPE ends a controller capture too.
    CC::StartRemap(CC::kDeviceController, 3, true, 0);
    // ESCAPE is still down from the first capture, so this frame sees its release, and the
    // controller capture is expected to end on that.
    Key(1, false);
    Frame();
    EXPECT_FALSE(CC::IsRemapActive());
}

// Both events reach the row although one would be enough to end the capture. Key 50 goes to the
// empty primary even though the secondary is being edited; 51 then finds the primary filled and
// takes the secondary.
TEST_F(Remap, TwoEventsInOnePollAreBothAssigned) {
    *CC::GetBinding(CC::kDeviceKeyboard, 5, true, 0) = CB{};
    CC::StartRemap(CC::kDeviceKeyboard, 5, false, 0);
    Key(50, true);
    Key(51, true);
    Frame();
    EXPECT_EQ(At(1, 5, true), (CB{CB::kKey, 50, 0}));
    EXPECT_EQ(At(1, 5, false), (CB{CB::kKey, 51, 0}));
}

TEST_F(Remap, ChannelsHoldStillDuringACapture) {
    CC::StartRemap(CC::kDeviceController, 5, true, 0);
    Key(203, true); // LEFT: a keyboard press does not end a controller capture
    Frame();
    EXPECT_TRUE(CC::IsRemapActive());
    EXPECT_EQ(Channel(2), 0.0f); // and no channel is computed meanwhile
    CC::CancelRemap();
    Frame();
    EXPECT_EQ(Channel(2), 1.0f);
}

// The last number of a binding is an index within its kind of input: axes[5] becomes rotation 2 (5
// - 3), and a hat at 27000 hundredths of a degree becomes direction 3 (27000 / 9000). A hat at
// 4500 lies between two directions and is not taken.
TEST_F(Remap, ControllerInputsClassified) {
    struct Case {
        const char* what;
        void (*move)(JoystickState&);
        bool assigned;
        CB binding;
    } cases[] = {
        {"button", [](JoystickState& s) { s.buttons[12] = 0x80; }, true, {CB::kButton, 0, 12}},
        {"stick resting at 30000", [](JoystickState& s) { s.axes[0] = 30000; }, false, {}},
        {"stick pushed to 0", [](JoystickState& s) { s.axes[0] = 0; }, true, {CB::kAxisLow, 0, 0}},
        {"Y at the top", [](JoystickState& s) { s.axes[1] = 65023; }, true, {CB::kAxisHigh, 0, 1}},
        {"Rz at the bottom", [](JoystickState& s) { s.axes[5] = 512; }, true, {CB::kRotationLow, 0, 2}},
        {"slider 1 at the top",
         [](JoystickState& s) { s.sliders[1] = 65535; },
         true,
         {CB::kSliderHigh, 0, 1}},
        {"hat diagonal", [](JoystickState& s) { s.hats[0] = 4500; }, false, {}},
        {"hat left", [](JoystickState& s) { s.hats[0] = 27000; }, true, {CB::kHat, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JoystickState rest;
        input.SetJoystick(pad, rest);
        // A rejected input leaves its capture open, so it is cancelled here. The frame at rest
        // lets the next movement start from the neutral state.
        CC::CancelRemap();
        Frame();
        *CC::GetBinding(CC::kDeviceController, 30, true, 0) = CB{};
        CC::StartRemap(CC::kDeviceController, 30, true, 0);
        JoystickState moved = rest;
        c.move(moved);
        input.SetJoystick(pad, moved);
        Frame();
        EXPECT_EQ(CC::IsRemapActive(), !c.assigned);
        EXPECT_EQ(At(3, 30, true), c.binding);
    }
    CC::CancelRemap();
}

TEST_F(Remap, OtherControllersAndKeysAreIgnored) {
    CC::StartRemap(CC::kDeviceController, 30, true, 0);
    Key(50, true);
    Frame();
    EXPECT_TRUE(CC::IsRemapActive());
    EXPECT_EQ(At(1, 30, true), (CB{CB::kKey, 77, 0}));
    CC::CancelRemap();
}

// The captured press also makes P the pause key while it is still held, so a latch left set could
// turn the capture itself into a pause request. The single request expected at the end comes from
// the second press.
TEST_F(Remap, CapturingThePauseRowClearsTheLatch) {
    CC::StartRemap(CC::kDeviceKeyboard, CC::kRowPauseRequest, true, 0);
    Key(25, true); // P
    Frame();
    EXPECT_EQ(At(1, 24, true), (CB{CB::kKey, 25, 0}));
    EXPECT_FALSE(Device()->GetPauseLatch());
    Frame(); // still held: no request until released and pressed again
    EXPECT_TRUE(gameWindow.pauseRequests.empty());
    Key(25, false);
    Frame();
    Key(25, true);
    Frame();
    EXPECT_EQ(gameWindow.pauseRequests, std::vector<int>{1});
}

} // namespace
