/*
 * Drives the game window's message handling on a null window and reads the outcome from
 * RenderPlatform's flags, the key queue and the null window's counters. Messages arrive in two
 * ways: Send calls WindowProc directly, while posted ones wait in the window's queue until
 * PumpMessages takes them. Window state, the quit flag and the current window pointer are shared
 * by the whole process, so tests that swap in a local window or wait in the pump put the shared
 * state back. Front end, sound and online layers are replaced by small recorders installed for the
 * length of one test.
 */
#include "game/main/MainLoop.h"
#include "platform/sys/Thread.h"
#include "platform/sys/Time.h"
#include "render/tests/RendererFixture.h"

#include <cstring>
#include <string>
#include <vector>

using namespace platform::window;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

class GameWindowTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The class ties WindowProc to the window, and Create calls below refer to it by the name
        // "GameFrame". A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(window.RegisterClass({48, CS_CLASSDC, &WindowProc, "IDI_ICON1", "GameFrame"}));
    }
    // Goes straight to WindowProc, so the call returns the procedure's own result and nothing
    // passes through the queue.
    int32_t Send(uint32_t message, uint32_t wParam = 0, int32_t lParam = 0) {
        return WindowProc(window, message, wParam, lParam);
    }
};

// Restoring (by size or by activation) requests a device reset only for a
// full-screen display whose resources are usable.
TEST_F(GameWindowTest, RestoreRequestsAResetOnlyInFullScreenWithUsableResources) {
    // Each of the two conditions is taken away in turn: the second row is windowed, the third has
    // unusable resources, and both expect no reset.
    const struct { int32_t windowed, usable, reset; } cases[] = {{0, 1, 1}, {1, 1, 0}, {0, 0, 0}};
    for (bool byActivation : {false, true}) {
        for (const auto& c : cases) {
            // The first row ends with ResetRequested at 1, while the next expects 0 after
            // minimising, so each row must start from cleared state.
            RenderPlatform::ResetWindowState();
            RenderPlatform::Windowed = c.windowed;
            AtomicStore(&RenderPlatform::ResourcesUsable, c.usable);
            if (byActivation) {
                Send(WM_ACTIVATEAPP, 0);
            } else {
                window.Dispatch({WM_SIZE, SIZE_MINIMIZED, 0});
            }
            EXPECT_TRUE(RenderPlatform::IsMinimised());
            // Minimising by itself asks for nothing; the request belongs to the restore that
            // follows.
            EXPECT_EQ(AtomicLoad(&RenderPlatform::ResetRequested), 0);
            if (byActivation)
                Send(WM_ACTIVATEAPP, 1);
            else
                window.Dispatch({WM_SIZE, 0, 0});
            EXPECT_FALSE(RenderPlatform::IsMinimised());
            EXPECT_EQ(AtomicLoad(&RenderPlatform::ResetRequested), c.reset)
                << "windowed " << c.windowed << " usable " << c.usable << " activation " << byActivation;
        }
    }
    EXPECT_GT(window.QueueLength(), 0u); // every size message posts a paint
}

// A result of 0 does not tell whether a message was handled or passed on, so the
// default-processing counter is checked too. The two system commands that would start the screen
// saver or power down the monitor are swallowed, while another system command goes through.
TEST_F(GameWindowTest, MessageResultsAndDefaultProcessing) {
    const struct {
        uint32_t message, wParam;
        bool defaulted;
    } cases[] = {
        {WM_SYSCOMMAND, SC_SCREENSAVE, false},
        {WM_SYSCOMMAND, SC_MONITORPOWER, false},
        {WM_SYSCOMMAND, 0xF020, true},
        {WM_MOUSEWHEEL, 0, false},
        {WM_QUERYNEWPALETTE, 0, false},
        {WM_PALETTECHANGED, 1234, false},
        {WM_PAINT, 0, true},
        {WM_CLOSE, 0, false},
        {0x0400, 0, true},
    };
    for (const auto& c : cases) {
        // The counter runs on through the whole table, so each row compares it with its own
        // starting value.
        const int before = window.DefaultCalls();
        EXPECT_EQ(Send(c.message, c.wParam), 0);
        EXPECT_EQ(window.DefaultCalls() - before, c.defaulted ? 1 : 0) << std::hex << c.message;
    }
    // WM_PAINT appears once in the table; it is both painted and passed to default processing.
    EXPECT_EQ(window.Paints(), 1);
}

// WM_CLOSE is a request to quit, not a destruction: default processing would destroy the window at
// once, while the game still needs it for its shut-down. A second close changes nothing.
TEST_F(GameWindowTest, CloseTwiceSetsTheQuitFlagAndKeepsTheWindow) {
    ASSERT_TRUE(window.Create({"GameFrame", "t", WS_POPUP, 0, 0, 640, 480}));
    Send(WM_CLOSE);
    Send(WM_CLOSE);
    EXPECT_TRUE(IsQuitRequested());
    EXPECT_TRUE(window.Exists());
    window.Destroy(); // destruction posts the quit message
    Message m;
    ASSERT_TRUE(window.Peek(m, false));
    EXPECT_EQ(m.message, WM_QUIT);
}

// Capture keeps mouse messages coming to the window when a button is released outside it. Each
// button is pressed and released alone; holding both is not covered.
TEST_F(GameWindowTest, ButtonsCaptureAndRelease) {
    Send(WM_LBUTTONDOWN);
    EXPECT_TRUE(window.Captured());
    Send(WM_LBUTTONUP);
    EXPECT_FALSE(window.Captured());
    Send(WM_RBUTTONDOWN);
    EXPECT_TRUE(window.Captured());
    Send(WM_RBUTTONUP);
    EXPECT_FALSE(window.Captured());
}

// Turns each call into one string, such as "set 16 LostFocus", so a single vector comparison
// checks order, reason and caller together.
struct RecordingSound final : render::SoundPauses {
    bool exists = false;
    std::vector<std::string> calls;
    bool ManagerExists() override { return exists; }
    void SetPauseReason(bool set, uint32_t reason, const char* caller) override {
        calls.push_back(std::string(set ? "set " : "clear ") + std::to_string(reason) + " " + caller);
    }
};

// Four messages arrive while the manager exists, but two calls result, because repeats of the same
// state are not passed on.
TEST_F(GameWindowTest, FocusChangesReachAudioOnlyWhenTheSoundManagerExists) {
    RecordingSound sound;
    render::SoundPausesService::Scoped installed(sound);
    Send(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_TRUE(sound.calls.empty()); // no sound manager
    sound.exists = true;
    // The focus was already lost before the manager existed, yet this message must still produce
    // the "set": a change that could not be delivered may not be remembered as delivered.
    Send(WM_ACTIVATE, WA_INACTIVE);
    // WM_ACTIVATE keeps the activation state in the low word of wParam and a minimised flag in the
    // high word, so comparing the whole value with WA_INACTIVE would take this for an activation.
    Send(WM_ACTIVATE, WA_INACTIVE | 0x10000); // still inactive: no change
    Send(WM_ACTIVATE, 1);
    Send(WM_ACTIVATE, 2);
    EXPECT_EQ(sound.calls, (std::vector<std::string>{"set 16 LostFocus", "clear 16 LostFocus"}));
}

TEST_F(GameWindowTest, OnlineLayerHearsActivationChanges) {
    struct RecordingOnline final : render::OnlineLink {
        NullObjectAds ads;
        std::vector<bool> seen;
        DynamicAds& Ads() override { return ads; }
        void ActivationChanged(bool active) override { seen.push_back(active); }
    } online;
    // Declared after `online`, so it is destroyed first and the service never outlives the object
    // it refers to.
    render::OnlineLinkService::Scoped installed(online);
    Send(WM_ACTIVATEAPP, 0);
    Send(WM_ACTIVATEAPP, 1);
    EXPECT_EQ(online.seen, (std::vector<bool>{false, true}));
}

// Writes characters and editing keys into one string in the order of the callbacks, which makes
// the order itself testable.
struct KeyLog : IKeyboard {
    std::string log;
    bool IsActive() override { return true; }
    void OnChar(int c) override { log += char(c); }
    void OnDeleteKey() override { log += "<del>"; }
    void OnCursorLeft() override { log += "<left>"; }
    void OnCursorRight() override { log += "<right>"; }
    void OnHome() override { log += "<home>"; }
    void OnEnd() override { log += "<end>"; }
    void Accept() override {}
    void Close() override {}
    void CountMessage() override {}
};

// The keyboard pointer can be changed during a test, null standing for a front end without
// keyboard input.
struct FrontEndWithKeys final : render::FrontEndLink {
    IKeyboard* keys = nullptr;
    bool IsInStateOfType(int) override { return false; }
    IKeyboard* KeyboardInput() override { return keys; }
};

TEST_F(GameWindowTest, QueuedKeysReachTheFrontEndInOrder) {
    KeyLog keys;
    FrontEndWithKeys frontEnd;
    frontEnd.keys = &keys;
    render::FrontEndLinkService::Scoped installed(frontEnd);
    // 0x41 is a key-down with no editing callback. It still takes a place in the queue, so the
    // count is 1 + 6 + 1 = 8 while the log shows seven entries.
    const uint32_t downs[] = {VK_HOME, 0x41, VK_LEFT, VK_RIGHT, VK_DELETE, VK_END};
    Send(WM_CHAR, 'a');
    for (uint32_t vk : downs)
        Send(WM_KEYDOWN, vk);
    Send(WM_CHAR, 'b');
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 8u);
    RenderPlatform::ProcessQueuedKeys();
    EXPECT_EQ(keys.log, "a<home><left><right><del><end>b");
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 0u);
    // Without a keyboard-input object the keys are dropped.
    frontEnd.keys = nullptr;
    // The queue must be emptied even with no receiver, or the stale 'c' would reach the next
    // keyboard object.
    Send(WM_CHAR, 'c');
    RenderPlatform::ProcessQueuedKeys();
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 0u);
    EXPECT_EQ(keys.log, "a<home><left><right><del><end>b");
}

// Each pump returns the wParam of the message it found: 'x', 'y', then the quit code 5. The quit
// is left in the queue, so later pumps keep seeing it.
TEST_F(GameWindowTest, PumpDispatchesOneMessageAndLeavesTheQuit) {
    ASSERT_TRUE(window.Create({"GameFrame", "t", WS_POPUP, 0, 0, 640, 480}));
    RenderPlatform::KeepAwakeInput = 1;
    window.Post(WM_CHAR, 'x', 0);
    window.Post(WM_CHAR, 'y', 0);
    window.PostQuit(5);
    EXPECT_EQ(RenderPlatform::PumpMessages(), uint32_t('x'));
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 1u);
    EXPECT_EQ(window.CursorCounter(), -1);
    EXPECT_EQ(RenderPlatform::PumpMessages(), uint32_t('y'));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(RenderPlatform::PumpMessages(), 5u);
        EXPECT_EQ(window.QueueLength(), 1u); // the quit stays
    }
    EXPECT_EQ(window.CursorCounter(), 0); // shown again at the quit
    // One keep-awake move for each of the four pumps so far: two characters and two looks at the
    // quit.
    EXPECT_EQ(window.ZeroMoves(), 4);
    // Minimised: no keep-awake move.
    AtomicStore(&RenderPlatform::Minimised, 1);
    RenderPlatform::PumpMessages();
    EXPECT_EQ(window.ZeroMoves(), 4);
}

// Runs on a second thread. The delay gives the pump time to start waiting; if the post came first,
// the test would still pass but would not show the wait.
uint32_t PostLater(void* w) {
    platform::sys::SleepMs(20);
    static_cast<NullWindow*>(w)->Post(WM_CHAR, 'z', 0);
    return 0;
}

TEST_F(GameWindowTest, MinimisedWithBlockingAllowedThePumpWaitsForAMessage) {
    AtomicStore(&RenderPlatform::Minimised, 1);
    AtomicStore(&RenderPlatform::BlockingPumpAllowed, 1);
    platform::sys::Thread* poster = platform::sys::Thread::Create(&PostLater, &window);
    poster->Resume();
    EXPECT_EQ(RenderPlatform::PumpMessages(), uint32_t('z')); // returns only with the message
    EXPECT_EQ(RenderPlatform::QueuedKeyCount(), 1u);
    // The thread uses the fixture's window, so it must have ended before the test does.
    poster->WaitForEnd();
    poster->Release();
    // Not allowed to block: an empty queue returns at once.
    AtomicStore(&RenderPlatform::BlockingPumpAllowed, 0);
    // 'z' has been taken, so the queue is empty and the window is still minimised; the permission
    // flag alone decides that this call returns.
    EXPECT_EQ(RenderPlatform::PumpMessages(), 0u);
    // Quitting: the shut-down goes on while the window stays minimised.
    AtomicStore(&RenderPlatform::BlockingPumpAllowed, 1);
    // With blocking allowed and nothing queued, this pump would wait forever without the quit
    // request.
    RequestQuit();
    EXPECT_EQ(RenderPlatform::PumpMessages(), 0u);
    ClearQuitFlag();
}

TEST_F(GameWindowTest, ACloseRequestFromAnotherThreadEndsTheMinimisedWaitAndAsksToQuit) {
    AtomicStore(&RenderPlatform::Minimised, 1);
    AtomicStore(&RenderPlatform::BlockingPumpAllowed, 1);
    // The explicit uint32_t return type lets the lambda convert to the function pointer that
    // Create takes; a plain `return 0` would deduce int.
    platform::sys::Thread* closer = platform::sys::Thread::Create(
        [](void*) -> uint32_t {
            platform::sys::SleepMs(20);
            RenderPlatform::PostCloseRequest(); // what a stop signal does
            return 0;
        },
        nullptr);
    closer->Resume();
    RenderPlatform::PumpMessages();
    closer->WaitForEnd();
    closer->Release();
    EXPECT_TRUE(IsQuitRequested());
    ClearQuitFlag();
}

// Uses a fresh window without a registered class, so the class details checked below come from
// CreateGameWindow itself.
TEST_F(GameWindowTest, CreationInFullScreenAndWindowed) {
    for (int32_t windowed : {0, 1}) {
        NullWindow w;
        RenderPlatform::SetWindow(&w);
        RenderPlatform::ResetWindowState();
        RenderPlatform::Windowed = windowed;
        RenderPlatform::SetWindowTitle("Title");
        RenderPlatform::CreateGameWindow();
        ASSERT_TRUE(w.Exists());
        EXPECT_STREQ(w.Class().className, "GameFrame");
        EXPECT_STREQ(w.Class().icon, "IDI_ICON1");
        EXPECT_EQ(w.Class().style, CS_CLASSDC);
        EXPECT_EQ(w.Title(), "Title");
        EXPECT_EQ(RenderPlatform::KeepAwakeInput, 1);
        const Rect r = w.WindowRect();
        EXPECT_EQ(r.left, 100);
        EXPECT_EQ(r.right, 740); // the null device side's display size, 640 x 480
        EXPECT_EQ(RenderPlatform::RecordedClientRect().Width(), 640);
        EXPECT_EQ(w.Style(), windowed ? (WS_POPUP | WS_CAPTION) : WS_VISIBLE);
        EXPECT_EQ(w.CursorImageCleared(), windowed == 0);
        RenderPlatform::DestroyGameWindow();
        // `w` dies at the end of this pass, so the shared pointer must go back to the fixture's
        // window first.
        RenderPlatform::SetWindow(&window);
    }
}

// Full screen switches off the hot keys of features that are off; features
// in use are left alone; shutdown writes the saved records back.
TEST_F(GameWindowTest, AccessibilityHotKeysOffInFullScreenAndRestored) {
    // Each record starts with its size in bytes, followed by the flags, where bit 0 means the
    // feature is on. With it off, bits 2 and 3 are cleared: 0x0E becomes 0x02 and 0x7C becomes
    // 0x70. Toggle has bit 0 set and keeps 0x0F.
    const uint32_t sticky[2] = {8, 0x0000000Eu}; // off, hot keys on
    const uint32_t toggle[2] = {8, 0x0000000Fu}; // on
    const uint32_t filter[6] = {24, 0x0000007Cu, 1, 2, 3, 4};
    window.SetStoredAccessKeys(AccessKeys::Sticky, sticky, 8);
    window.SetStoredAccessKeys(AccessKeys::Toggle, toggle, 8);
    window.SetStoredAccessKeys(AccessKeys::Filter, filter, 24);
    RenderPlatform::CreateGameWindow();
    uint32_t now[6];
    window.GetAccessKeys(AccessKeys::Sticky, now, 8);
    EXPECT_EQ(now[1], 0x2u);
    window.GetAccessKeys(AccessKeys::Toggle, now, 8);
    EXPECT_EQ(now[1], 0xFu);
    window.GetAccessKeys(AccessKeys::Filter, now, 24);
    EXPECT_EQ(now[1], 0x70u);
    // The words after the flags must survive, since the whole 24-byte record is written.
    EXPECT_EQ(now[5], 4u);
    RenderPlatform::SetAccessibilityShortcuts(true);
    window.GetAccessKeys(AccessKeys::Sticky, now, 8);
    EXPECT_EQ(now[1], 0xEu);
    window.GetAccessKeys(AccessKeys::Filter, now, 24);
    EXPECT_EQ(std::memcmp(now, filter, 24), 0);
}

// The virtual screen is 640 x 480. A wide picture spans 854 units, 107 of them beyond each side.
// In the windowed row 24 caption lines come off: 264 - 24 = 240, within 504 - 24 = 480. An empty
// client area gives 0, 0 instead of a division by zero.
TEST_F(GameWindowTest, MouseSampleMapsTheCursorIntoTheVirtualScreen) {
    const struct {
        int32_t windowed, width, height, cursorX, cursorY;
        int32_t desktopW, desktopH;
        int32_t x, y;
    } cases[] = {
        {0, 1280, 720, 100 + 640, 100 + 360, 1280, 720, 320, 240}, // wide: 0.5 x 854 - 107
        {0, 640, 480, 100 + 320, 100 + 120, 1024, 768, 320, 120},  // 4:3
        {1, 640, 504, 100 + 0, 100 + 264, 1024, 768, 0, 240},      // windowed: caption lines off
        {0, 0, 0, 500, 500, 1024, 768, 0, 0},                      // empty client area
    };
    for (const auto& c : cases) {
        NullWindow w;
        w.RegisterClass({48, CS_CLASSDC, &WindowProc, "IDI_ICON1", "GameFrame"});
        w.Create(
            {"GameFrame", "", c.windowed ? (WS_POPUP | WS_CAPTION) : WS_POPUP, 100, 100, c.width, c.height});
        w.SetCursor(c.cursorX, c.cursorY);
        w.SetDesktop(c.desktopW, c.desktopH);
        RenderPlatform::SetWindow(&w);
        RenderPlatform::Windowed = c.windowed;
        MouseState m;
        m.Sample();
        EXPECT_EQ(m.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(m.y, c.y) << c.width << "x" << c.height;
        // A new MouseState starts at zero, so the first movement equals the position.
        EXPECT_EQ(m.dx, c.x);
        EXPECT_TRUE(m.HasActivity() || (c.x == 0 && c.y == 0));
        RenderPlatform::SetWindow(&window);
    }
}

} // namespace
