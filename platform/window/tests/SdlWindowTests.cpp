/*
 * Feeds hand-made SDL events to an SdlWindow on SDL's dummy video driver and compares the messages
 * that come out with the Windows-style ones the game expects. The fixture registers a class,
 * creates one window and empties both queues, so a test sees just what it pushes or posts itself.
 * The Push helpers build one event each, and Peek, Get or Drain take the results. Messages given
 * to the procedure are logged in gProcSeen, which is shared by the tests and cleared in SetUp. The
 * last test checks the key tables and needs no window.
 */
#include "platform/window/SdlKeys.h"
#include "platform/window/SdlWindow.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace platform::window;

namespace {

std::vector<Message> gProcSeen;
int32_t Proc(IWindow&, uint32_t message, uint32_t wParam, int32_t lParam) {
    gProcSeen.push_back({message, wParam, lParam});
    return 5;
}

// Declared outside Message's own namespace, where the templates behind EXPECT_EQ would not find
// it; the tests therefore write the comparison out inside EXPECT_TRUE.
bool operator==(const Message& a, const Message& b) {
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

// Runs SDL's video on its dummy driver: windows exist without a display.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hint has to be in place before SDL's video starts, because the driver is chosen
        // then.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        gProcSeen.clear();
        ASSERT_TRUE(window.RegisterClass({48, CS_CLASSDC, &Proc, "IDI_ICON1", "GameFrame"}));
        // The outer height of 264 includes a caption of 24, which leaves the 320 x 240 client that
        // the WM_SIZE after a restore reports.
        ASSERT_TRUE(window.Create({"GameFrame", "t", WS_POPUP | WS_CAPTION, 100, 76, 320, 264}))
            << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); // what creation itself announced
        Message m;
        // Messages already turned over to the window are beyond the reach of the SDL flush, so
        // they are taken one by one.
        while (window.Peek(m, true)) {
        }
    }
    // Hints are process-wide, so this one is removed before other tests run.
    void TearDown() override { SDL_ResetHint(SDL_HINT_VIDEODRIVER); }

    uint32_t Id() { return SDL_GetWindowID(static_cast<SDL_Window*>(window.NativeHandle())); }
    void PushWindowEvent(uint8_t what, int32_t a = 0, int32_t b = 0) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = Id();
        e.window.event = what;
        e.window.data1 = a;
        e.window.data2 = b;
        // SDL_PushEvent returns 1 for a queued event, 0 for one stopped by a filter and a negative
        // number on failure.
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushKey(SDL_Scancode sc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = Id();
        e.key.keysym.scancode = sc;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushText(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = Id();
        // The event starts zeroed, so a text shorter than the array keeps its terminating zero;
        // the length is capped at the array's size.
        std::memcpy(e.text.text, text, std::min(std::strlen(text), sizeof e.text.text));
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushButton(bool down, uint8_t button, int x, int y) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = Id();
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void PushWheel(int32_t y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = Id();
        e.wheel.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Takes every queued message, one per peek.
    std::vector<Message> Drain() {
        std::vector<Message> seen;
        Message m;
        // The limit of 100 ends the loop even if Peek should never run dry, so a fault shows as a
        // failed test and not as a hang.
        while (seen.size() < 100 && window.Peek(m, true))
            seen.push_back(m);
        return seen;
    }

    SdlWindow window;
};

TEST_F(SdlWindowTest, EventsBecomeTheGameMessagesInOrderWithPostedOnes) {
    // Key messages carry a repeat count of 1 in the low half, the scan code from bit 16 and the
    // extended flag in bit 24, so the left arrow gives 0x014B0001 and Return gives 0x001C0001.
    const int32_t leftKey = 1 | (0x4B << 16) | (1 << 24); // extended key
    const int32_t returnKey = 1 | (0x1C << 16);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // Posted between two focus events, and expected between their messages: posted and translated
    // messages share one order. Each focus event yields two messages, WM_ACTIVATE and then
    // WM_ACTIVATEAPP.
    window.Post(WM_PAINT, 1, 2);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    PushKey(SDL_SCANCODE_LEFT);
    // Return gives a WM_CHAR of 13 right behind its key message, with the same lParam; the arrow
    // gives no character.
    PushKey(SDL_SCANCODE_RETURN);
    PushKey(SDL_SCANCODE_INTERNATIONAL9); // no number for it: nothing
    // The bytes C3 A9 are one two-byte UTF-8 character, (0x03 << 6) | 0x29 = 0xE9, so this text
    // makes two WM_CHAR messages.
    PushText("a\xC3\xA9");
    // C3 needs a continuation byte and '(' is not one, so just the lead byte is lost and '(' still
    // arrives. The two three-byte sequences leave nothing, and 'z' shows that decoding picks up
    // again after them.
    PushText("\xC3(\xE0\x80\x80\xED\xA0\x80z"); // broken, overlong and surrogate bytes dropped
    PushButton(true, SDL_BUTTON_LEFT, 10, 20);
    PushButton(false, SDL_BUTTON_LEFT, 10, 20);
    // A position packs x into the low 16 bits and y into the high 16, so x = -1 becomes 0xFFFF
    // without disturbing y = 3. The wParam holds the buttons that are down: 2 here, as the left
    // one has been released.
    PushButton(true, SDL_BUTTON_RIGHT, -1, 3);
    // One wheel step counts 120, so -2 becomes -240, which is 0xFF10 in 16 bits, and sits in the
    // upper half of wParam as 0xFF100000.
    PushWheel(-2);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    {
        // SDL's quit event asks for a close just as the window's close event does, hence the two
        // WM_CLOSE entries. WM_QUIT comes from PostQuit.
        SDL_Event q{};
        q.type = SDL_QUIT;
        SDL_PushEvent(&q);
    }
    window.PostQuit(3);

    const std::vector<Message> expected = {
        {WM_ACTIVATE, WA_INACTIVE, 0},
        {WM_ACTIVATEAPP, 0, 0},
        {WM_PAINT, 1, 2},
        {WM_ACTIVATE, 1, 0},
        {WM_ACTIVATEAPP, 1, 0},
        {WM_SIZE, SIZE_MINIMIZED, 0},
        {WM_SIZE, 0, (240 << 16) | 320},
        {WM_KEYDOWN, VK_LEFT, leftKey},
        {WM_KEYDOWN, 0x0D, returnKey},
        {WM_CHAR, 13, returnKey},
        {WM_CHAR, 'a', 1},
        {WM_CHAR, 0xE9, 1},
        {WM_CHAR, '(', 1},
        {WM_CHAR, 'z', 1},
        {WM_LBUTTONDOWN, 1, (20 << 16) | 10},
        {WM_LBUTTONUP, 0, (20 << 16) | 10},
        {WM_RBUTTONDOWN, 2, (3 << 16) | 0xFFFF},
        {WM_MOUSEWHEEL, uint32_t(uint16_t(-240)) << 16, 0},
        {WM_CLOSE, 0, 0},
        {WM_CLOSE, 0, 0},
    };
    std::vector<Message> seen;
    Message m;
    // Stopping at the expected count leaves the quit message in the queue for the checks further
    // down.
    while (seen.size() < expected.size() && window.Peek(m, true)) {
        // Each peek takes exactly one message: a second look shows the next.
        seen.push_back(m);
        // The sixth message is the minimising WM_SIZE. The restore event was pushed long before
        // this point, so a true answer shows that the state changes as messages are taken and does
        // not run ahead of them.
        if (seen.size() == 6) {
            EXPECT_TRUE(window.IsIconic());
        }
        if (seen.size() == 7) {
            EXPECT_FALSE(window.IsIconic());
        }
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(seen[i] == expected[i]) << "message " << i << ": " << std::hex << seen[i].message << " "
                                            << seen[i].wParam << " " << seen[i].lParam;

    // The quit message stays queued for as long as it is only looked at.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(window.Peek(m, false));
        EXPECT_EQ(m.message, WM_QUIT);
        EXPECT_EQ(m.wParam, 3u);
    }
    EXPECT_FALSE(window.Get(m)) << "Get answers false for the quit message and takes it";
    EXPECT_FALSE(window.Peek(m, false));
}

TEST_F(SdlWindowTest, ResizeFollowsTheEventsAndHugeSizesAreClamped) {
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 400);
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 400); // unchanged: no message
    // Width and height each have 16 bits in lParam, so 1 << 30 is held at 0xFFFF and -5 at 0. The
    // client rectangle must record the same clamped numbers.
    PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1 << 30, -5);
    const std::vector<Message> seen = Drain();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0] == (Message{WM_SIZE, 0, (400 << 16) | 640}));
    EXPECT_TRUE(seen[1] == (Message{WM_SIZE, 0, 0xFFFF}));
    EXPECT_EQ(window.ClientRect().Width(), 0xFFFF);
    EXPECT_EQ(window.ClientRect().Height(), 0);
}

TEST_F(SdlWindowTest, BlockingGetWakesForAMessagePostedFromAnotherThread) {
    std::thread poster([this] {
        // Gives the main thread time to be waiting inside Get before the message arrives.
        SDL_Delay(50);
        window.Post(WM_CHAR, 'x', 0);
    });
    Message m;
    EXPECT_TRUE(window.Get(m));
    poster.join();
    EXPECT_TRUE(m == (Message{WM_CHAR, 'x', 0}));
}

TEST_F(SdlWindowTest, ProcedureSeesCreateDispatchAndDestroy) {
    gProcSeen.clear(); // a second window, beside the fixture's
    SdlWindow other;
    Message m;
    EXPECT_FALSE(other.Create({"GameFrame", "t", WS_POPUP, 0, 0, 10, 10})) << "class not registered";
    ASSERT_TRUE(other.RegisterClass({48, CS_CLASSDC, &Proc, nullptr, "GameFrame"}));
    // The style has no WS_CAPTION, which makes this a full-screen window, unlike the fixture's.
    ASSERT_TRUE(other.Create({"GameFrame", "t", WS_POPUP, 0, 0, 64, 48}));
    EXPECT_FALSE(other.Create({"GameFrame", "t", WS_POPUP, 0, 0, 64, 48})) << "one window at a time";
    int32_t w = 0, h = 0;
    other.DesktopSize(w, h);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    // Full screen: the display's only mode, not the asked 64 x 48.
    EXPECT_EQ(other.ClientRect().Width(), w);
    EXPECT_EQ(other.ClientRect().Height(), h);
    // Dispatch hands the message straight to the procedure and returns its result, the 5 from
    // Proc.
    EXPECT_EQ(other.Dispatch({WM_CHAR, 'q', 9}), 5);
    EXPECT_EQ(other.ShowCursor(false), -1);
    EXPECT_EQ(other.ShowCursor(false), -2);
    EXPECT_EQ(other.ShowCursor(true), -1);
    other.Destroy();
    EXPECT_FALSE(other.Exists());
    // A single WM_CREATE shows that the two refused Create calls never reached the procedure.
    const std::vector<Message> expected = {{WM_CREATE, 0, 0}, {WM_CHAR, 'q', 9}, {WM_DESTROY, 0, 0}};
    ASSERT_EQ(gProcSeen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(gProcSeen[i] == expected[i]) << i;
}

// Checks both key tables forwards, and the scan codes backwards too. Extended keys have 0x80 added
// to the scan code: keypad Enter is 0x1C + 0x80 = 0x9C. It shares the virtual key 0x0D with
// Return, so the scan code is what tells the two apart.
TEST(SdlKeys, ScanCodesAndVirtualKeysFollowKeyPositions) {
    struct Case {
        int sdl;
        uint32_t scan, vk;
    } const cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, 0x1B},
        {SDL_SCANCODE_A, 0x1E, 'A'},
        {SDL_SCANCODE_0, 0x0B, '0'},
        {SDL_SCANCODE_HOME, 0xC7, VK_HOME},
        {SDL_SCANCODE_END, 0xCF, VK_END},
        {SDL_SCANCODE_DELETE, 0xD3, VK_DELETE},
        {SDL_SCANCODE_RIGHT, 0xCD, VK_RIGHT},
        {SDL_SCANCODE_KP_ENTER, 0x9C, 0x0D},
        {SDL_SCANCODE_F12, 0x58, 0x7B},
        {SDL_SCANCODE_UNKNOWN, 0, 0},
        {SDL_NUM_SCANCODES, 0, 0},
        {-4, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SdlScancodeToScanCode(c.sdl), c.scan) << c.sdl;
        EXPECT_EQ(SdlScancodeToVirtualKey(c.sdl), c.vk) << c.sdl;
        // A scan code of 0 means no key and stands for several inputs here, the out-of-range ones
        // among them, so it has no single way back.
        if (c.scan != 0) {
            EXPECT_EQ(ScanCodeToSdlScancode(c.scan), c.sdl);
        }
    }
    EXPECT_EQ(ScanCodeToSdlScancode(0x7F), 0);
    // A number far outside the scan code range must answer 0 as well, not index past a table.
    EXPECT_EQ(ScanCodeToSdlScancode(100000), 0);
}

} // namespace
