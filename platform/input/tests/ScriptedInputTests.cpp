/*
 * Drives ScriptedInput through key translation, failures injected into a controller, and mouse
 * readings. Each test builds its own ScriptedInput, so no device or queued failure carries over to
 * the next. A device is added first, then opened by the id that returned, and after that acquired
 * or read.
 */
#include "platform/input/ScriptedInput.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::input;

TEST(ScriptedInput, UsLayoutKeys) {
    ScriptedInput s;
    struct Case {
        uint32_t scan, vk;
        const char* text; // null: no text
    } cases[] = {
        {1, 27, "\x1b"},    {2, '1', "1"},      {11, '0', "0"},     {12, 189, "-"},  {14, 8, "\b"},
        {16, 'Q', "q"},     {28, 13, "\r"},     {29, 162, nullptr}, {30, 'A', "a"},  {39, 186, ";"},
        {43, 220, "\\"},    {50, 'M', "m"},     {53, 191, "/"},     {57, 32, " "},   {59, 112, nullptr},
        {71, 36, nullptr},  {74, 109, "-"},     {76, 12, nullptr},  {156, 13, "\r"}, {181, 111, "/"},
        {200, 38, nullptr}, {211, 46, nullptr}, {255, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.ScanToVirtualKey(c.scan), c.vk) << "scan " << c.scan;
        // Starts non-empty, so the empty-string check below proves that a terminator is written
        // even when the result is 0.
        char text[4] = "zz";
        const int n = s.VirtualKeyToText(c.vk, c.scan, text, sizeof text);
        if (c.text == nullptr) {
            EXPECT_EQ(n, 0) << "scan " << c.scan;
            EXPECT_STREQ(text, "");
        } else {
            EXPECT_STREQ(text, c.text) << "scan " << c.scan;
        }
    }
}

TEST(ScriptedInput, InjectedFailures) {
    ScriptedInput s;
    const uint32_t pad = s.AddController("pad");
    DeviceInfo info;
    EXPECT_EQ(s.Acquire(pad), kErrUnplugged); // not open yet
    ASSERT_EQ(s.Open(pad, info), kOk);
    EXPECT_EQ(info.productName, "pad");
    // The two lost answers come first and the given error follows once: lost, lost, failed, then
    // ok.
    s.FailAcquire(pad, 2, kErrFailed);
    EXPECT_EQ(s.Acquire(pad), kErrInputLost);
    EXPECT_EQ(s.Acquire(pad), kErrInputLost);
    EXPECT_EQ(s.Acquire(pad), kErrFailed);
    EXPECT_EQ(s.Acquire(pad), kOk);
    s.FailPoll(pad, 1);
    EXPECT_EQ(s.Poll(pad), kErrNotAcquired);
    EXPECT_EQ(s.Poll(pad), kOk);
    // A device that has gone never answers "input lost".
    s.FailAcquire(pad, 5);
    // Five failures are still queued here, so the next answer must come from the closed state and
    // not from the queue.
    s.Close(pad);
    EXPECT_EQ(s.Acquire(pad), kErrUnplugged);
    s.SetDetached(pad, true);
    EXPECT_TRUE(s.Enumerate().empty());
    EXPECT_EQ(s.Open(pad, info), kErrUnplugged);
}

TEST(ScriptedInput, MouseMotionIsReadOnce) {
    ScriptedInput s;
    const uint32_t m = s.AddMouse();
    DeviceInfo info;
    s.Open(m, info);
    s.SetMouseMotion(m, 3, -4, 120);
    s.SetMouseButton(m, 2, true);
    MouseState st;
    ASSERT_EQ(s.ReadMouse(m, st), kOk);
    EXPECT_EQ(st.wheel, 120);
    EXPECT_EQ(st.buttons[2], 0x80);
    // The first reading used up the wheel's 120, so this one gives 0, while the button is a held
    // state and stays 0x80.
    ASSERT_EQ(s.ReadMouse(m, st), kOk);
    EXPECT_EQ(st.wheel, 0);
    EXPECT_EQ(st.buttons[2], 0x80);
}

} // namespace
