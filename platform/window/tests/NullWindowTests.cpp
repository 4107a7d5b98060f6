/*
 * Drives a NullWindow through its message queue, its life from class registration to destruction,
 * its cursor counter and its accessibility records. Proc logs the messages the window hands it in
 * gSeen, which the first test clears before creating its window and then reads to check creation
 * and destruction.
 */
#include "platform/window/NullWindow.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform::window;

namespace {

std::vector<uint32_t> gSeen;
int32_t Proc(IWindow&, uint32_t message, uint32_t, int32_t) {
    gSeen.push_back(message);
    // An arbitrary value that the first test looks for as the result of Dispatch.
    return 7;
}

TEST(NullWindow, QueuePeekTakeAndDispatch) {
    NullWindow w;
    Message m;
    EXPECT_FALSE(w.Create({"GameFrame", "t", WS_POPUP, 0, 0, 10, 10})); // class not registered
    ASSERT_TRUE(w.RegisterClass({48, CS_CLASSDC, &Proc, "IDI_ICON1", "GameFrame"}));
    gSeen.clear();
    ASSERT_TRUE(w.Create({"GameFrame", "t", WS_POPUP, 5, 6, 10, 20}));
    EXPECT_EQ(gSeen, std::vector<uint32_t>{WM_CREATE});
    EXPECT_FALSE(w.Peek(m, false));
    w.Post(WM_CHAR, 'a', 3);
    w.PostQuit(2);
    ASSERT_TRUE(w.Peek(m, false));
    // The look before took nothing, so the character and the quit are both still queued.
    EXPECT_EQ(w.QueueLength(), 2u);
    ASSERT_TRUE(w.Peek(m, true));
    EXPECT_EQ(m.wParam, uint32_t('a'));
    EXPECT_EQ(w.Dispatch(m), 7);
    // Get answers false for the quit yet still fills the message, so the exit code 2 can be read
    // from wParam.
    EXPECT_FALSE(w.Get(m)); // the quit
    EXPECT_EQ(m.wParam, 2u);
    // Left edge 5 plus width 10.
    EXPECT_EQ(w.WindowRect().right, 15);
    EXPECT_EQ(w.ClientRect().Height(), 20);
    w.Destroy();
    EXPECT_FALSE(w.Exists());
    EXPECT_EQ(gSeen.back(), WM_DESTROY);
}

TEST(NullWindow, GetWaitsForAMessageFromAnotherThread) {
    NullWindow w;
    std::thread poster([&w] { w.Post(WM_KEYDOWN, 0x41, 0); });
    Message m;
    EXPECT_TRUE(w.Get(m));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    poster.join();
}

TEST(NullWindow, CursorCounterCaptureAndAccessRecords) {
    NullWindow w;
    // The counter starts at 0 and each call returns the value after its change, so two hides need
    // two shows to get back.
    EXPECT_EQ(w.ShowCursor(false), -1);
    EXPECT_EQ(w.ShowCursor(false), -2);
    EXPECT_EQ(w.ShowCursor(true), -1);
    w.SetCapture(true);
    EXPECT_TRUE(w.Captured());
    const uint8_t record[24] = {24, 0, 0, 0, 9};
    uint8_t out[24] = {};
    EXPECT_FALSE(w.SetAccessKeys(AccessKeys::Filter, record, 8)); // wrong size
    EXPECT_TRUE(w.SetAccessKeys(AccessKeys::Filter, record, 24));
    EXPECT_TRUE(w.GetAccessKeys(AccessKeys::Filter, out, 24));
    EXPECT_EQ(out[4], 9);
    // The same buffer and size just worked for Filter; Sticky refuses them because the size
    // belongs to the kind.
    EXPECT_FALSE(w.GetAccessKeys(AccessKeys::Sticky, out, 24));
    w.SetDesktop(1920, 1080);
    int32_t dw = 0, dh = 0;
    w.DesktopSize(dw, dh);
    EXPECT_EQ(dw, 1920);
    EXPECT_EQ(dh, 1080);
}

} // namespace
