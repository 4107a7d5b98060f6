/*
 * Runs tables of argument lists through ParseCommandLine and compares the options it fills in.
 * Table rows start from fresh CommandLineOptions, so nothing carries over between them, and a
 * refused row must leave an error text while its option values are not looked at. Two tests go on
 * to apply the parsed options, which writes the globals TheBootToRace and TheStartupWords. There
 * is no fixture, so those tests reset the globals themselves, before applying and again
 * afterwards.
 */
#include "game/CommandLine.h"

#include "game/main/StartupOptions.h"
#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fields from frameLimit on have defaults, so a row is written out just as far as the last one
// it needs; the values are positional, and a new field belongs at the end. For a refused row the
// fields after ok are fillers.
struct Case {
    std::vector<const char*> args;
    bool ok;
    bool safeMode;
    bool clearStartupFlag;
    bool help;
    const char* dataFolder;
    uint32_t frameLimit = 0;
    bool summary = false;
    bool windowed = false;
    bool verbose = false;
    bool paced = false;
};

TEST(CommandLine, SwitchTable) {
    // A switch with a value takes it from the next argument or after an equals sign, and an empty
    // value is refused. A plain switch refuses an equals sign, as in --windowed=1. Frame counts
    // run from 1 to 2147483647: one more is refused, and so is the 20-digit number, which would
    // not fit in 64 bits either, so it must not wrap round into range. A frameLimit of 0 is what
    // remains when the switch is not given.
    const Case cases[] = {
        {{}, true, false, false, false, ""},
        {{"-safemode"}, true, true, false, false, ""},
        {{"/s"}, true, true, false, false, ""},
        {{"-SafeMode"}, true, true, false, false, ""},
        {{"/n"}, true, false, true, false, ""},
        {{"--help"}, true, false, false, true, ""},
        {{"--data", "/games/x", "/n", "-safemode"}, true, true, true, false, "/games/x"},
        {{"--data=rel"}, true, false, false, false, "rel"},
        {{"--data"}, false, false, false, false, ""},
        {{"--data="}, false, false, false, false, ""},
        {{"--bogus"}, false, false, false, false, ""},
        {{"/x"}, false, false, false, false, ""},
        {{"--frames", "600", "--summary"}, true, false, false, false, "", 600, true},
        {{"--summary", "--frames=1"}, true, false, false, false, "", 1, true},
        {{"--frames", "2147483647"}, true, false, false, false, "", 2147483647},
        {{"--frames"}, false, false, false, false, ""},
        {{"--frames="}, false, false, false, false, ""},
        {{"--frames", "0"}, false, false, false, false, ""},
        {{"--frames", "-3"}, false, false, false, false, ""},
        {{"--frames", "12x"}, false, false, false, false, ""},
        {{"--frames", "2147483648"}, false, false, false, false, ""},
        {{"--frames", "99999999999999999999"}, false, false, false, false, ""},
        {{"--windowed", "/n"}, true, false, true, false, "", 0, false, true},
        {{"--windowed=1"}, false, false, false, false, ""},
        {{"--verbose", "--summary"}, true, false, false, false, "", 0, true, false, true},
        {{"--verbose=1"}, false, false, false, false, ""},
        {{"--paced", "--frames", "60"}, true, false, false, false, "", 60, false, false, false, true},
        {{"--paced=1"}, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        // The program name takes index 0, as in the argv of main, so the row's own arguments start
        // at 1.
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        const bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
        // The trace joins the first two arguments, so a failure in the row with --frames and 0 is
        // labelled --frames0. The test for an empty list comes first because the row without
        // arguments has no element 0 to read.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + std::string(c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EQ(ok, c.ok);
        // After a refusal the options may be partly filled in, so they are not compared.
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.safeMode, c.safeMode);
        EXPECT_EQ(o.clearStartupFlag, c.clearStartupFlag);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.dataFolder, c.dataFolder);
        EXPECT_EQ(o.frameLimit, c.frameLimit);
        EXPECT_EQ(o.summary, c.summary);
        EXPECT_EQ(o.windowed, c.windowed);
        EXPECT_EQ(o.verbose, c.verbose);
        EXPECT_EQ(o.paced, c.paced);
    }
}

// The frames to read back: a list of numbers from 0, kept sorted and each
// once; anything else in it is refused.
TEST(CommandLine, ShotFrames) {
    // The folder and the frames are independent: a row may give one without the other, and an
    // absent folder is an empty string.
    struct ShotCase {
        std::vector<const char*> args;
        bool ok;
        std::vector<uint32_t> frames;
        const char* folder;
    };
    // The second row shows sorting and merging: 1300,0,850,850 becomes 0, 850, 1300. Frame 0 is
    // valid here, unlike the count of --frames. An empty item, in the middle or after a last
    // comma, refuses the whole list, as does a space inside a number.
    const ShotCase cases[] = {
        {{"--shot-frames", "850"}, true, {850}, ""},
        {{"--shot-frames=1300,0,850,850", "--shot-folder", "shots"}, true, {0, 850, 1300}, "shots"},
        {{"--shot-folder=out", "--shot-frames", "2147483647"}, true, {2147483647}, "out"},
        {{"--shot-frames"}, false, {}, ""},
        {{"--shot-frames", ""}, false, {}, ""},
        {{"--shot-frames", "1,,2"}, false, {}, ""},
        {{"--shot-frames", "1,"}, false, {}, ""},
        {{"--shot-frames", "-1"}, false, {}, ""},
        {{"--shot-frames", "12 3"}, false, {}, ""},
        {{"--shot-frames", "2147483648"}, false, {}, ""},
        {{"--shot-folder"}, false, {}, ""},
        {{"--shot-folder="}, false, {}, ""},
    };
    for (const ShotCase& c : cases) {
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        // Every row here has at least one argument, so element 0 can be read without a check for
        // an empty list.
        SCOPED_TRACE(c.args[0] + std::string(c.args.size() > 1 ? c.args[1] : ""));
        // ASSERT ends the test at the first wrong verdict, so the comparisons below run just when
        // the verdict was the expected one.
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.shotFrames, c.frames);
        EXPECT_EQ(o.shotFolder, c.folder);
    }
    // More frames than a run could want are refused, not kept.
    std::string many = "0";
    // The list holds 1001 different numbers from 0 to 1000. Each would be accepted alone, so it is
    // the length of the list that gets it refused.
    for (int i = 1; i <= 1000; ++i)
        many += "," + std::to_string(i);
    const char* argv[] = {"tarmac", "--shot-frames", many.c_str()};
    CommandLineOptions o;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(3, argv, o, error));
}

// How often the window shows a frame: a count from 1, anything else refused.
TEST(CommandLine, ShowEvery) {
    // Without the switch the value is 1, so showing every frame is the default. The 0 in the
    // refused rows is a filler and is not compared.
    const struct {
        std::vector<const char*> args;
        bool ok;
        uint32_t every;
    } cases[] = {
        {{}, true, 1},
        {{"--show-every", "3"}, true, 3},
        {{"--show-every=1"}, true, 1},
        {{"--show-every"}, false, 0},
        {{"--show-every", "0"}, false, 0},
        {{"--show-every=-2"}, false, 0},
        {{"--show-every", "3x"}, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + std::string(c.args.size() > 1 ? c.args[1] : ""));
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error), c.ok);
        if (c.ok)
            EXPECT_EQ(o.showEvery, c.every);
        else
            EXPECT_FALSE(error.empty());
    }
}

// The track name becomes a file name: only a plain one that fits is taken,
// and the boot is set only when the data folder holds the track.
TEST(CommandLine, RaceSwitch) {
    // Sixty-four characters are already one too many or more. The table stores the pointer from
    // c_str, so this string must outlive the table.
    const std::string tooLong(64, 'T');
    // A null track marks a refused row. The name is built into a path, SAMPLE giving
    // TRACKS\STREAMSAMPLE.BUN, so a slash, a backslash or a drive colon in it could lead out of
    // the track folder.
    const struct {
        std::vector<const char*> args;
        const char* track; // null: refused
    } cases[] = {
        {{"--race", "SAMPLE"}, "SAMPLE"},
        {{"--race=SAMPLE", "--summary"}, "SAMPLE"},
        {{"--race"}, nullptr},
        {{"--race="}, nullptr},
        {{"--race", "../x"}, nullptr},
        {{"--race", "A\\B"}, nullptr},
        {{"--race", "C:X"}, nullptr},
        {{"--race", tooLong.c_str()}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        SCOPED_TRACE(c.args.back());
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error), c.track != nullptr);
        // Missing, empty, too long and not plain all give the same message, so its wording is
        // fixed here for all of them.
        if (c.track == nullptr)
            EXPECT_EQ(error, "--race needs a plain track name");
        else
            EXPECT_EQ(o.raceTrack, c.track);
    }

    platform::fs::testing::TempFolder folder;
    CommandLineOptions o;
    o.dataFolder = folder.Path();
    o.raceTrack = "SAMPLE";
    // The boot options are a global that an earlier test may have changed; starting from defaults
    // makes the check after the refusal meaningful.
    TheBootToRace = BootToRaceOptions{};
    std::string error;
    // The folder is still empty, so a name the parser would accept fails at this later step. The
    // error names the missing file, and the boot must stay inactive.
    EXPECT_FALSE(ApplyRaceSwitch(o, error));
    EXPECT_EQ(error, "missing data file: TRACKS\\STREAMSAMPLE.BUN");
    EXPECT_FALSE(TheBootToRace.active);
    // One byte is enough: the check is for the file's presence, not its contents. The backslash
    // path in the error above and this slash path name the same file.
    folder.Write("TRACKS/STREAMSAMPLE.BUN", "x");
    EXPECT_TRUE(ApplyRaceSwitch(o, error));
    EXPECT_TRUE(TheBootToRace.active);
    EXPECT_STREQ(TheBootToRace.trackName, "SAMPLE");
    // Cleared so that active can be false below just because the call without a track left it
    // alone. It also keeps this boot from reaching later tests.
    TheBootToRace = BootToRaceOptions{};
    EXPECT_TRUE(ApplyRaceSwitch(CommandLineOptions{}, error)) << "no switch, nothing to do";
    EXPECT_FALSE(TheBootToRace.active);
}

// Three separate option objects are used, so a value set by one parse cannot pass for the result
// of another. The counts passed must match the array lengths, program name included.
TEST(CommandLine, FullFrontEndSwitch) {
    const char* with[] = {"tarmac", "--summary", "--full-front-end"};
    const char* without[] = {"tarmac", "--summary"};
    const char* wrong[] = {"tarmac", "--full-front-end=1"};
    CommandLineOptions o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(3, with, o, error));
    EXPECT_TRUE(o.fullFrontEnd);
    CommandLineOptions plain;
    ASSERT_TRUE(ParseCommandLine(2, without, plain, error));
    EXPECT_FALSE(plain.fullFrontEnd);
    CommandLineOptions refused;
    EXPECT_FALSE(ParseCommandLine(2, wrong, refused, error));
    // The error repeats the argument as typed, value included: a plain switch with a value is
    // treated as an unknown switch.
    EXPECT_EQ(error, "unknown switch: --full-front-end=1");
}

TEST(CommandLine, FileSwitches) {
    // The keys field doubles as the verdict: null means refused, so every accepted row has to give
    // --keys, even where it is there to test --settings. Spaces inside a path are kept, and an
    // empty argument after a switch counts as no value.
    const struct {
        std::vector<const char*> args;
        const char* keys;  // null: refused
        const char* audio; // with keys
        const char* settings = "";
    } cases[] = {
        {{"--keys", "drive.txt", "--audio-wav=out.wav"}, "drive.txt", "out.wav"},
        {{"--keys=k", "--audio-wav", "a b.wav"}, "k", "a b.wav"},
        {{"--keys"}, nullptr, nullptr},
        {{"--keys="}, nullptr, nullptr},
        {{"--audio-wav"}, nullptr, nullptr},
        {{"--audio-wav", ""}, nullptr, nullptr},
        {{"--keys", "k", "--settings", "online/settings.ini"}, "k", "", "online/settings.ini"},
        {{"--settings=s.ini", "--keys=k"}, "k", "", "s.ini"},
        {{"--settings"}, nullptr, nullptr},
        {{"--settings="}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        SCOPED_TRACE(c.args.front());
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error), c.keys != nullptr);
        if (c.keys == nullptr) {
            // Looking for these words tells a missing value from an unknown switch, whose message
            // is worded differently. The rest of the text is free to vary by switch.
            EXPECT_NE(error.find("needs a"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.keysFile, c.keys);
        EXPECT_EQ(o.audioWavFile, c.audio);
        EXPECT_EQ(o.settingsFile, c.settings);
    }
}

// A plain text search over a list kept by hand: a new switch is covered once it is added here.
TEST(CommandLine, UsageNamesEverySwitch) {
    const std::string usage = CommandLineUsage();
    for (const char* s :
         {"--data", "-safemode", "/s", "/n", "--frames", "--summary", "--windowed", "--verbose", "--race",
          "--keys", "--audio-wav", "--full-front-end", "--paced", "--settings", "--help"})
        EXPECT_NE(usage.find(s), std::string::npos) << s;
}

} // namespace

// The recorder's switches: a path each, one of the two at a time; applied,
// they point the recorder's start-up words at the recording.
TEST(CommandLine, RecorderSwitches) {
    // A repeated --capture keeps its last value, b in the third row. Giving both switches is
    // refused whatever their values, and --replays shows that a longer word is not taken for
    // --replay.
    const struct {
        std::vector<const char*> args;
        bool ok;
        const char* capture;
        const char* replay;
    } cases[] = {
        {{"--capture", "run.jlg"}, true, "run.jlg", ""},
        {{"--replay=runs"}, true, "", "runs"},
        {{"--capture=a", "--capture", "b"}, true, "b", ""},
        {{"--capture"}, false, "", ""},
        {{"--replay="}, false, "", ""},
        {{"--capture", "a", "--replay", "b"}, false, "", ""},
        {{"--replays", "b"}, false, "", ""},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        SCOPED_TRACE(c.args[0]);
        ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.captureRecording, c.capture);
        EXPECT_EQ(o.replayRecording, c.replay);
        // ApplyRecorderSwitches writes to global start-up words, so they are reset for each row;
        // otherwise the capture of the first row could still be set when the replay row is
        // checked.
        ResetStartupOptions();
        ApplyRecorderSwitches(o);
        // An empty string in the row means the switch was not given, so testing its first
        // character gives the expected flag.
        EXPECT_EQ(TheStartupWords.recorderCapture, *c.capture != '\0');
        EXPECT_EQ(TheStartupWords.recorderReplay, *c.replay != '\0');
        // Capture and replay share one path word, and the two flags say which of them it is for.
        // The row --replay=runs therefore expects the path runs with the replay flag alone set.
        EXPECT_EQ(TheStartupWords.recorderPath, *c.capture != '\0' ? c.capture : c.replay);
    }
    // Leaves the start-up words at their defaults for whatever test runs next in the process.
    ResetStartupOptions();
}
