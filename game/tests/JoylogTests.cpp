/*
 * Checks the recorder that captures a run's timings and inputs to a file and feeds them back in a
 * replay. A small simulated game runs once under capture and again in replay with other live
 * values, and both runs must give equal frames. Each record belongs to a channel, and a channel
 * has to be read in the order and with the bit counts it was written with; a read that does not
 * fit ends the replay. Recorder, frame sync source and game clock are global, so the fixture
 * resets them before each test.
 */
#include "game/main/GameClock.h"
#include "game/recorder/Joylog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Read in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// result rather than an error.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JoylogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Joylog::Stop();
        Joylog::SetFrameSyncSource(nullptr);
        TheGameClock().Reset();
        // The folder's name holds the test's name and the process id, so tests running at the same
        // time in separate processes do not delete each other's files.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("joylog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Stopped before the folder is removed, since a running capture has its file in there.
        Joylog::Stop();
        Joylog::SetFrameSyncSource(nullptr);
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

// What one frame of a run produced: the clock's view and the inputs used.
struct FrameRecord {
    uint32_t quanta;
    int steps;
    std::vector<int32_t> actions; // queue id, action, value ... (queue -1 ends the frame)
    uint32_t pathIterations;
    std::string text;
    // Compares all fields, the whole action list included, so that one comparison of two vectors
    // covers a whole run.
    bool operator==(const FrameRecord&) const = default;
};

// The number the frame sync check compares. It depends only on the frame, i * 31, and not on the
// seed, so capture and replay agree: frame 2 gives 62 in both.
uint32_t gPackages = 0;

// One frame of a small game: the clock, the input system's action records,
// a path search's iteration count and a recorded text. The live values are
// made from `seed`; in replay the recorder substitutes its own.
FrameRecord Frame(int i, uint32_t frameMs16, int seed) {
    FrameRecord r;
    // The time is in milliseconds with 16 fraction bits. In replay the recorded quanta and steps
    // take its place, so the argument then has no effect on the result.
    r.steps = TheGameClock().Update(frameMs16);
    r.quanta = TheGameClock().FrameQuanta();
    // The input system's records: in replay it reads up to the frame's end
    // marker instead of polling devices.
    const int actions = (seed + i) % 3;
    // Seed 1 at frame 1 gives (1 + 1) % 3 = 2 actions, so queues 1 and 2 are written and then -1.
    // The limit of 16 ends the loop even if no -1 ever turns up.
    for (int a = 0; a < 16; ++a) {
        int32_t queue;
        if (Joylog::IsReplaying()) {
            // Must be a signed read: -1 is stored in 8 bits as 0xFF, which would otherwise come
            // back as 255 and not end the loop.
            queue = Joylog::ReadSignedValue(8, JoylogChannel::InputActions);
        } else {
            queue = a == actions ? -1 : (seed + a) % 4;
            // The -1 is passed as 0xFFFFFFFF, so the bits above the eighth have to be dropped when
            // it is stored.
            Joylog::WriteValue(uint32_t(queue), 8, JoylogChannel::InputActions);
        }
        r.actions.push_back(queue);
        if (queue == -1) break;
        // RecordValue serves both modes, so no branch is needed: it returns the live value during
        // capture and the recorded one in replay.
        const uint32_t action =
            Joylog::RecordValue(uint32_t(seed * 7 + a) & 0xFF, 8, JoylogChannel::InputActions);
        const uint32_t value =
            Joylog::RecordValue(0x3F800000u + uint32_t(seed + i), 32, JoylogChannel::InputActions);
        r.actions.push_back(int32_t(action));
        r.actions.push_back(int32_t(value));
    }
    // At frame 3 the capture with seed 1 records 1003. The replay with seed 2 offers 2003 and must
    // still get 1003.
    r.pathIterations = Joylog::RecordValue(uint32_t(seed * 1000 + i), 32, JoylogChannel::PathSearch);
    char text[32];
    std::snprintf(text, sizeof text, "frame%d-%d", i, seed);
    // Replay overwrites the buffer in place, so the live "frame3-2" has become "frame3-1" by the
    // time it is copied to the record.
    Joylog::RecordString(text, sizeof text, 20);
    r.text = text;
    // Has to be set before CheckFrameSync, which asks the sync source for this number.
    gPackages = uint32_t(i * 31);
    Joylog::CheckFrameSync();
    return r;
}

uint32_t Packages() {
    return gPackages;
}

std::vector<FrameRecord> RunGame(int seed, uint32_t baseMs16) {
    // Capture and replay must start from the same clock state, or time left over from one run
    // would leak into the next.
    TheGameClock().Reset();
    std::vector<FrameRecord> frames;
    // Frame times vary by up to 6 * 40000 / 65536, about 3.7 ms, and frame 13 is a full second
    // longer, which makes the clock run several steps at once.
    for (int i = 0; i < 40; ++i)
        frames.push_back(
            Frame(i, baseMs16 + uint32_t(i % 7) * 40000u + uint32_t(i == 13) * (1000u << 16), seed));
    return frames;
}

TEST_F(JoylogTest, CaptureThenReplayRepeatsTheRunByteForByte) {
    Joylog::SetFrameSyncSource(Packages);
    ASSERT_TRUE(Joylog::StartCapture(Path(Joylog::kCaptureFileName)));
    EXPECT_TRUE(Joylog::IsCapturing());
    const std::vector<FrameRecord> captured = RunGame(1, uint32_t(16.6667 * 65536));
    // The file is used only after Stop, because a recording without its end record is refused as
    // truncated.
    ASSERT_TRUE(Joylog::Stop());

    std::filesystem::copy_file(Path(Joylog::kCaptureFileName), Path(Joylog::kReplayFileName));
    ASSERT_TRUE(Joylog::StartReplay(Path(Joylog::kReplayFileName))) << Joylog::LastError();
    // Other live frame times and inputs: the recording wins.
    const std::vector<FrameRecord> replayed = RunGame(2, uint32_t(3) << 16);
    // Still replaying after 40 frames means that no channel ran out, no bit count differed and the
    // frame sync held, as each of these would have ended the replay.
    EXPECT_TRUE(Joylog::IsReplaying()) << Joylog::LastError();
    EXPECT_EQ(Joylog::LastError(), "");
    EXPECT_EQ(replayed, captured);
    int steps = 0;
    for (const FrameRecord& f : captured)
        steps += f.steps;
    EXPECT_GT(steps, 40); // the long frame ran several steps
    Joylog::Stop();

    // Capturing the replayed values again writes the same bytes.
    ASSERT_TRUE(Joylog::StartCapture(Path("again.jlg")));
    TheGameClock().Reset();
    for (size_t i = 0; i < captured.size(); ++i) {
        // Writes by hand what Update and Frame record, in the same order. Records lie in the file
        // in the order of writing, so swapping two calls would change the bytes even where their
        // channels differ.
        Joylog::WriteValue(captured[i].quanta, 32, JoylogChannel::FrameTime);
        Joylog::WriteValue(uint32_t(captured[i].steps), 8, JoylogChannel::SimSteps);
        const std::vector<int32_t>& a = captured[i].actions;
        for (size_t k = 0; k < a.size();) {
            Joylog::WriteValue(uint32_t(a[k]), 8, JoylogChannel::InputActions);
            // An action takes three entries, but the closing -1 stands alone, so a[k + 1] would
            // lie past the end of the list.
            if (a[k] == -1) break;
            Joylog::WriteValue(uint32_t(a[k + 1]), 8, JoylogChannel::InputActions);
            Joylog::WriteValue(uint32_t(a[k + 2]), 32, JoylogChannel::InputActions);
            k += 3;
        }
        Joylog::WriteValue(captured[i].pathIterations, 32, JoylogChannel::PathSearch);
        std::string t = captured[i].text;
        // The buffer size differs from the 32 passed in Frame, yet the bytes must match, so only
        // the text itself may be stored.
        Joylog::RecordString(t.data(), t.size() + 1, 20);
        // Written directly, because CheckFrameSync would ask for gPackages, which still holds the
        // last frame's 39 * 31.
        Joylog::WriteValue(uint32_t(i * 31), 32, JoylogChannel::FrameSync);
    }
    ASSERT_TRUE(Joylog::Stop());
    EXPECT_EQ(ReadAll(Path("again.jlg")), ReadAll(Path(Joylog::kCaptureFileName)));
}

TEST_F(JoylogTest, ReplayEndsWhenTheRunLeavesTheRecording) {
    ASSERT_TRUE(Joylog::StartCapture(Path("a.jlg")));
    Joylog::WriteValue(0xFF, 8, 13);
    // The top bit of 13 is set, so a signed read gives 4096 - 8192 = -4096, just as 0xFF in 8 bits
    // gives 255 - 256 = -1.
    Joylog::WriteValue(0x1000, 13, 13);
    Joylog::WriteValue(7, 8, 4);
    // The fixture cleared the sync source and none is set here, so nothing supplies 0x12345 in
    // replay and the sync check fails.
    Joylog::WriteValue(0x12345, 32, JoylogChannel::FrameSync);
    ASSERT_TRUE(Joylog::Stop());

    struct Case {
        const char* name;
        void (*run)();
        bool stillReplaying;
        const char* error;
    };
    const Case cases[] = {
        {"signed values and channels read independently",
         [] {
             // Channel 4 is read first although it was written after channel 13.
             EXPECT_EQ(Joylog::ReadValue(8, 4), 7u);
             EXPECT_EQ(Joylog::ReadSignedValue(8, 13), -1);
             EXPECT_EQ(Joylog::ReadSignedValue(13, 13), -4096);
         },
         true, ""},
        {"an exhausted channel ends the replay",
         [] {
             EXPECT_EQ(Joylog::ReadValue(8, 4), 7u);
             // Only one value was written here, so the second read returns 0 and ends the replay.
             EXPECT_EQ(Joylog::ReadValue(8, 4), 0u);
         },
         false, "recording exhausted on channel 4"},
        {"a different bit count ends the replay", [] { EXPECT_EQ(Joylog::ReadValue(16, 13), 0u); }, false,
         "kind"},
        {"a lost frame sync ends the replay", [] { Joylog::CheckFrameSync(); }, false, "frame sync lost"},
        {"a channel with no records ends the replay", [] { Joylog::ReadValue(8, 31); }, false, "channel 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded again for each case, as reads use up records and a failed one ends the replay.
        ASSERT_TRUE(Joylog::StartReplay(Path("a.jlg")));
        c.run();
        EXPECT_EQ(Joylog::IsReplaying(), c.stillReplaying);
        EXPECT_NE(Joylog::LastError().find(c.error), std::string::npos) << Joylog::LastError();
        // Out of replay, recorded values give way to the live ones.
        if (!c.stillReplaying) {
            EXPECT_EQ(Joylog::RecordValue(42, 8, 4), 42u);
        }
        Joylog::Stop();
    }
}

TEST_F(JoylogTest, TextsAreCutToTheCallersBuffer) {
    ASSERT_TRUE(Joylog::StartCapture(Path("t.jlg")));
    char text[] = "a longer text";
    Joylog::RecordString(text, sizeof text, 7);
    uint16_t wide[] = {'w', 'i', 'd', 'e', 0};
    // The 5 counts elements with the closing zero, not bytes.
    Joylog::RecordWideString(wide, 5, 7);
    Joylog::RecordWideString(wide, 5, JoylogChannel::MemoryCard); // not on the memory-card channel
    ASSERT_TRUE(Joylog::Stop());
    ASSERT_TRUE(Joylog::StartReplay(Path("t.jlg")));
    char small[6] = "xxxxx";
    Joylog::RecordString(small, sizeof small, 7);
    // Six bytes hold five letters and the zero. The rest of the recorded text is used up as well,
    // so the wide text after it on the same channel is still found.
    EXPECT_STREQ(small, "a lon");
    uint16_t w[3] = {};
    Joylog::RecordWideString(w, 3, 7);
    EXPECT_EQ(w[0], 'w');
    EXPECT_EQ(w[1], 'i');
    EXPECT_EQ(w[2], 0);
    EXPECT_TRUE(Joylog::IsReplaying());
    EXPECT_EQ(Joylog::ReadValue(8, JoylogChannel::MemoryCard), 0u); // nothing was written there
    EXPECT_FALSE(Joylog::IsReplaying());
}

TEST_F(JoylogTest, DamagedOrTruncatedRecordingsAreRefused) {
    ASSERT_TRUE(Joylog::StartCapture(Path("good.jlg")));
    Joylog::WriteValue(0x1234, 16, 1);
    Joylog::WriteValue(5, 3, 3);
    char text[] = "abc";
    Joylog::RecordString(text, sizeof text, 5);
    ASSERT_TRUE(Joylog::Stop());
    const std::vector<uint8_t> good = ReadAll(Path("good.jlg"));
    // header 16 | 01 10 34 12 | 03 03 05 | 05 81 03 00 'a' 'b' 'c' | end 10
    ASSERT_EQ(good.size(), 16u + 4 + 3 + 7 + 10);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // Offsets count from the start of the file. The header ends at 16, so 18 is the 34 of the
    // first value and 22 is the 05 of the second.
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // Damage that breaks a record's form is named by its own error: 0x0D needs four bits where the
    // record states three. Turning 0x34 into 0x35 still gives a valid 16-bit value, so only the
    // checksum can find it.
    const Case cases[] = {
        {"empty", {}, "too short"},
        {"header only", cut(16), "too short"},
        {"cut inside the first value", cut(18), "too short"},
        {"cut inside a text", cut(28), "truncated"},
        {"no end record", cut(good.size() - 10), "truncated"},
        {"cut inside the end record", cut(good.size() - 3), "truncated"},
        {"trailing byte", trailing, "end record"},
        {"foreign file", with(0, 'X'), "JLOG"},
        {"newer version", with(4, 2), "version 2"},
        {"header size", with(6, 20), "header"},
        {"value byte flipped", with(18, 0x35), "checksum"},
        {"unknown channel", with(16, 40), "channel 40"},
        {"unknown kind", with(17, 0x40), "kind"},
        {"value wider than its bits", with(22, 0x0D), "wider"},
        {"record count", with(good.size() - 8, 9), "count"},
    };
    // Started first so that each refused load also shows that a recording is checked before it may
    // replace the running one.
    ASSERT_TRUE(Joylog::StartReplayFromMemory(good.data(), good.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Joylog::StartReplayFromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_NE(Joylog::LastError().find(c.error), std::string::npos) << Joylog::LastError();
        // The replay already running goes on untouched.
        EXPECT_TRUE(Joylog::IsReplaying());
    }
    EXPECT_EQ(Joylog::ReadValue(16, 1), 0x1234u);
    EXPECT_EQ(Joylog::ReadValue(3, 3), 5u);

    // A file on disk is checked the same way, and a missing one is named.
    std::ofstream(Path("cut.jlg"), std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 30);
    // The 30 bytes on disk hold the header and all three records and lack only the end record.
    EXPECT_FALSE(Joylog::StartReplay(Path("cut.jlg")));
    EXPECT_NE(Joylog::LastError().find("cut.jlg: recording truncated"), std::string::npos)
        << Joylog::LastError();
    EXPECT_FALSE(Joylog::StartReplay(Path("none.jlg")));
    EXPECT_NE(Joylog::LastError().find("none.jlg"), std::string::npos);
}

TEST_F(JoylogTest, CaptureThatCannotBeCreatedIsReported) {
    // StartCapture does not create folders, so a missing one makes it fail. Capture then has to
    // stay off, and the error names the file.
    EXPECT_FALSE(Joylog::StartCapture(Path("no-such-folder/x.jlg")));
    EXPECT_FALSE(Joylog::IsCapturing());
    EXPECT_NE(Joylog::LastError().find("x.jlg"), std::string::npos);
}

} // namespace
