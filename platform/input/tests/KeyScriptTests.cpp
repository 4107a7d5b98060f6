#include "platform/input/KeyScript.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

using platform::input::KeyScript;
using platform::input::ScriptedInput;

namespace {

constexpr uint32_t kReturn = 0x1C, kUp = 0xC8, kA = 0x1E;

// An open keyboard of a scripted input backend, read back key by key.
struct ScriptedKeyboard {
    ScriptedKeyboard() {
        platform::input::DeviceInfo info;
        EXPECT_EQ(input.Open(keyboard, info), platform::input::kOk);
    }
    bool Down(uint32_t key) {
        uint8_t keys[256];
        EXPECT_EQ(input.ReadKeyboard(keyboard, keys), platform::input::kOk);
        return keys[key] != 0;
    }
    ScriptedInput input;
    const uint32_t keyboard = input.AddKeyboard();
};

TEST(KeyScript, PressesHoldTheirKeysForTheirFramesAndOverlapsJoin) {
    KeyScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("# the throttle after three seconds\n"
                             "\n"
                             "180 UP 120\r\n"
                             "  2\treturn 1\n"
                             "250 up 100\n"
                             "5 A 2",
                             error))
        << error;
    ASSERT_EQ(script.Presses().size(), 4u);
    EXPECT_EQ(script.Presses()[0].frame, 180u);
    EXPECT_EQ(script.Presses()[0].scanCode, kUp);
    EXPECT_EQ(script.Presses()[1].scanCode, kReturn);

    ScriptedKeyboard keys;
    ScriptedInput& input = keys.input;
    const uint32_t keyboard = keys.keyboard;
    auto down = [&](uint32_t key) { return keys.Down(key); };
    struct Row {
        uint32_t frame;
        bool up, enter, a;
    };
    // UP from 180 to 299 then on to 349 by the overlapping press, RETURN on
    // frame 2 only, A on 5 and 6; frames may skip.
    const Row rows[] = {{0, false, false, false},   {2, false, true, false},    {3, false, false, false},
                        {6, false, false, true},    {7, false, false, false},   {179, false, false, false},
                        {180, true, false, false},  {299, true, false, false},  {349, true, false, false},
                        {350, false, false, false}, {9999, false, false, false}};
    for (const Row& r : rows) {
        script.Apply(r.frame, input, keyboard);
        EXPECT_EQ(down(kUp), r.up) << r.frame;
        EXPECT_EQ(down(kReturn), r.enter) << r.frame;
        EXPECT_EQ(down(kA), r.a) << r.frame;
        EXPECT_EQ(script.IsDown(kUp, r.frame), r.up) << r.frame;
    }
    // Going back starts over.
    script.Apply(200, input, keyboard);
    EXPECT_TRUE(down(kUp));
}

TEST(KeyScript, ABadLineIsRefusedByItsNumberAndLeavesNothing) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"10 UP 5\n20 HYPERSPACE 5\n", "line 2: unknown key \"HYPERSPACE\""},
        {"-1 UP 5\n", "line 1: bad frame \"-1\""},
        {"2147483648 UP 5\n", "line 1: bad frame \"2147483648\""},
        {"99999999999999999999 UP 5\n", "line 1: bad frame"},
        {"1 UP 0\n", "line 1: bad count of held frames \"0\""},
        {"1 UP 5x\n", "line 1: bad count of held frames"},
        {"1 UP\n", "line 1: expected \"frame key held-frames\""},
        {"1 UP 5 6\n", "line 1: expected"},
        {"\n\n1 UP 5\n" + std::string(300, ' ') + "\n", "line 4: longer than 200 characters"},
        {"@track 100\n120 UP 5\n@track 200\n", "line 3: a second \"@track\" line"},
        {"@track\n", "line 1: expected \"@track frame\""},
        {"@track 10 UP\n", "line 1: expected \"@track frame\""},
        {"@track 100\n99 UP 5\n", "line 2: frame 99 is not after the track's load at 100"},
        {"@track 100\n100 UP 5\n", "line 2: frame 100 is not after the track's load at 100"},
        {"@stage logged in 500\n500 UP 5\n", "line 2: frame 500 is not after the stage \"logged in\" at 500"},
        {"@stage 500\n", "line 1: expected \"@stage name frame\""},
        {"@stage logged in\n", "line 1: expected \"@stage name frame\""},
        {"@stage logged in 5x\n", "line 1: expected \"@stage name frame\""},
        {"@stage login form 10\n20 UP 1\n@stage  login\tform 30\n",
         "line 3: a second \"@stage login form\" line"},
        {"@end 10\n@end 20\n", "line 2: a second \"@end\" line"},
        {"@end\n", "line 1: expected \"@end frame\""},
        {"@end 10 UP\n", "line 1: expected \"@end frame\""},
        {"@stage logged in 500\n@end 400\n", "line 2: frame 400 is not after the stage \"logged in\" at 500"},
    };
    for (const auto& c : cases) {
        KeyScript script;
        std::string error;
        EXPECT_FALSE(script.Parse(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(script.Presses().empty());
    }
    // A zero byte inside a line.
    KeyScript script;
    std::string error;
    EXPECT_FALSE(script.Parse(std::string("1 UP 5\n1 U\0P 5\n", 15), error));
    EXPECT_EQ(error, "line 2: holds a zero byte");
    // The largest frame and count are taken.
    EXPECT_TRUE(script.Parse("2147483647 DOWN 2147483647", error)) << error;
    EXPECT_TRUE(script.IsDown(0xD0, 2147483647u));
}

TEST(KeyScript, PressesAfterTheTrackAnchorMoveWithTheRunsTrackLoad) {
    ScriptedKeyboard keys;
    ScriptedInput& input = keys.input;
    const uint32_t keyboard = keys.keyboard;
    auto down = [&](uint32_t key) { return keys.Down(key); };
    // The menu's RETURN keeps its frame; UP was timed 20 frames after a load
    // on frame 100, A for the frame after it (one frame held).
    const std::string text = "10 RETURN 2\n@track 100\n120 UP 10\n101 A 1\n";
    for (const int load : {100, 103, 97}) {
        KeyScript script;
        std::string error;
        ASSERT_TRUE(script.Parse(text, error)) << error;
        EXPECT_TRUE(script.HasAnchor());
        for (uint32_t frame = 0; frame < 200; ++frame) {
            // As in the program: the load is known after the frame's keys.
            script.Apply(frame, input, keyboard);
            if (int(frame) == load) script.AnchorAt(frame);
            const bool up = int(frame) >= load + 20 && int(frame) < load + 30;
            EXPECT_EQ(down(kUp), up) << "load " << load << ", frame " << frame;
            EXPECT_EQ(script.IsDown(kUp, frame), up) << "load " << load << ", frame " << frame;
            EXPECT_EQ(down(kA), int(frame) == load + 1) << "load " << load << ", frame " << frame;
            EXPECT_EQ(down(kReturn), frame >= 10 && frame < 12) << "load " << load << ", frame " << frame;
        }
        script.AnchorAt(150); // a later load moves nothing
        EXPECT_TRUE(script.IsDown(kUp, uint32_t(load + 20)));
    }
    // No track loaded: the anchored presses never come.
    KeyScript script;
    std::string error;
    ASSERT_TRUE(script.Parse(text, error)) << error;
    for (uint32_t frame = 0; frame < 200; ++frame)
        script.Apply(frame, input, keyboard);
    EXPECT_FALSE(script.IsDown(kUp, 120));
    EXPECT_FALSE(down(kUp));
}

TEST(KeyScript, PressesAfterAStageWaitForItAndMoveWithTheFrameItIsReachedOn) {
    ScriptedKeyboard keys;
    // RETURN from the start; UP timed 10 frames after "login form" (reached
    // on 100 when timed), A 5 frames after "logged in" (timed on 300); the
    // track's keys beside them.
    const std::string text = "5 RETURN 1\n"
                             "@stage login form 100\n110 UP 2\n"
                             "@stage   logged\tin 300\n305 A 1\n"
                             "@track 400\n401 RETURN 1\n";
    const struct {
        int loginForm, loggedIn, track; // frames reached on, -1 never
    } runs[] = {
        {100, 300, 400}, // as timed
        {160, 250, -1},  // the form late, the login early: each moves by its own
        {-1, 420, 150},  // a stage never reached holds its keys for ever
    };
    for (const auto& run : runs) {
        KeyScript script;
        std::string error;
        ASSERT_TRUE(script.Parse(text, error)) << error;
        ASSERT_EQ(script.Anchors().size(), 3u);
        EXPECT_EQ(script.Anchors()[1].stage, "logged in");
        for (uint32_t frame = 0; frame < 600; ++frame) {
            const int f = int(frame);
            script.Apply(frame, keys.input, keys.keyboard);
            // Stages come in the front-end step, after the frame's keys; a
            // stage the script does not name changes nothing.
            script.ReachStage("map", frame);
            if (f == run.loginForm) script.ReachStage("login form", frame);
            if (f == run.loggedIn) script.ReachStage("logged in", frame);
            if (f == run.track) script.AnchorAt(frame);
            const std::string where = "run " + std::to_string(run.loginForm) + ", frame " + std::to_string(f);
            const bool up = run.loginForm >= 0 && f >= run.loginForm + 10 && f < run.loginForm + 12;
            EXPECT_EQ(keys.Down(kUp), up) << where;
            EXPECT_EQ(script.IsDown(kUp, frame), up) << where;
            EXPECT_EQ(keys.Down(kA), f == run.loggedIn + 5) << where;
            EXPECT_EQ(keys.Down(kReturn), f == 5 || (run.track >= 0 && f == run.track + 1)) << where;
        }
        // Reached again later: the first time holds.
        script.ReachStage("logged in", 590);
        EXPECT_EQ(script.IsDown(kA, uint32_t(run.loggedIn + 5)), true);
    }
    // A stage reached while the run is replayed from an earlier frame: the
    // presses stay in order after the replay starts over.
    KeyScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("2 UP 1\n@stage logged in 10\n12 A 1\n", error)) << error;
    for (uint32_t frame = 0; frame < 8; ++frame)
        script.Apply(frame, keys.input, keys.keyboard);
    script.ReachStage("logged in", 7);
    script.Apply(2, keys.input, keys.keyboard);
    EXPECT_TRUE(keys.Down(kUp));
    script.Apply(9, keys.input, keys.keyboard);
    EXPECT_TRUE(keys.Down(kA));
    script.Apply(10, keys.input, keys.keyboard);
    EXPECT_FALSE(keys.Down(kA));
}

TEST(KeyScript, TheRunEndsOnItsEndFrameMovedWithItsAnchor) {
    KeyScript script;
    std::string error;
    ASSERT_TRUE(script.Parse("10 UP 1\n@end 50\n", error)) << error;
    EXPECT_FALSE(script.HasEnded(49));
    EXPECT_TRUE(script.HasEnded(50));
    // After a stage: not before it is reached, then its distance after it.
    ASSERT_TRUE(script.Parse("@stage logged in 100\n@end 130\n", error)) << error;
    EXPECT_FALSE(script.HasEnded(1000));
    script.ReachStage("logged in", 400);
    EXPECT_FALSE(script.HasEnded(429));
    EXPECT_TRUE(script.HasEnded(430));
    // No end line: the run goes on.
    ASSERT_TRUE(script.Parse("10 UP 1\n", error)) << error;
    EXPECT_FALSE(script.HasEnded(KeyScript::kMaxFrame));
}

TEST(KeyScript, AFileIsReadWithinItsSizeAndNamedInItsErrors) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tarmac-keys-" + std::to_string(::getpid()))).string();
    auto write = [&](const std::string& text) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    KeyScript script;
    std::string error;
    write("0 RETURN 3\n");
    EXPECT_TRUE(script.Load(path, error)) << error;
    EXPECT_EQ(script.Presses().size(), 1u);
    write("0 RETURN 3\nnonsense\n");
    EXPECT_FALSE(script.Load(path, error));
    EXPECT_EQ(error, path + " line 2: expected \"frame key held-frames\"");
    EXPECT_TRUE(script.Presses().empty());
    write(std::string(KeyScript::kMaxFileBytes + 1, '\n'));
    EXPECT_FALSE(script.Load(path, error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    std::filesystem::remove(path);
    EXPECT_FALSE(script.Load(path, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

} // namespace
