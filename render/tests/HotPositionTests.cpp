// Hot-position files: written and read back, slots past the file's records,
// the track names that give no file, damaged files refused, and the debug
// world's save and load requests on the player vehicle.
#include "render/world/HotPositions.h"

#include "files/bFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace render {
namespace {

// Gives each test its own data folder with a TRACKS folder inside, and points the file layer at
// it. The code under test uses names with backslashes, while Path, WriteText and Text reach the
// same file through the host's path.
struct HotPositionTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(mkdtemp(folder), nullptr);
        mkdir((std::string(folder) + "/TRACKS").c_str(), 0755);
        bSetDataFolder(folder);
    }
    void TearDown() override {
        // rmdir removes only empty folders, so the order is file, inner folder, outer folder.
        // Removing a file that no test wrote simply fails and is ignored.
        std::remove(Path().c_str());
        rmdir((std::string(folder) + "/TRACKS").c_str());
        rmdir(folder);
    }
    std::string Path() const { return std::string(folder) + "/TRACKS/HotPositionSAMPLE.HOT"; }
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the code under test opens the file.
    void WriteText(const std::string& text) { std::ofstream(Path(), std::ios::binary) << text; }
    // A missing file gives an empty string, which the debug-request test uses to show that nothing
    // was written.
    std::string Text() const {
        std::ifstream in(Path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a string
    // literal.
    char folder[32] = "/tmp/tarmac-hot-XXXXXX";
};

TEST_F(HotPositionTest, SavedPositionsAreWrittenAsTextAndReadBack) {
    // These values are exact both in binary and with two decimals, so the round trip through text
    // can be compared with EXPECT_EQ.
    const HotPosition a{{12.5f, -3.25f, 0.5f}, 0x4000, 31.5f};
    ASSERT_TRUE(SaveHotPosition("SAMPLE", 1, a));
    EXPECT_EQ(Text(), "//\r\n// HotPosition - TRACKS\\HotPositionSAMPLE.HOT\r\n//\r\n\r\n"
                      "HOTPOSITION:    12.50,   -3.25,    0.50  Angle = 0x4000  Speed = 31.50\r\n");
    HotPosition b{};
    ASSERT_TRUE(LoadHotPosition("SAMPLE", 1, b));
    EXPECT_EQ(b.position[0], 12.5f);
    EXPECT_EQ(b.position[1], -3.25f);
    EXPECT_EQ(b.heading, 0x4000);
    EXPECT_EQ(b.speed, 31.5f);
    EXPECT_FALSE(LoadHotPosition("SAMPLE", 2, b)) << "beyond the file's records";

    // Slot 3 of a file of one: three records, the second zero; slot 7 is 5.
    ASSERT_TRUE(SaveHotPosition("SAMPLE", 3, a));
    HotPosition records[kMaxHotPositions];
    EXPECT_EQ(ReadHotPositions("TRACKS\\HotPositionSAMPLE.HOT", records, kMaxHotPositions), 3);
    EXPECT_EQ(records[1].heading, 0);
    EXPECT_EQ(records[1].position[0], 0.0f);
    // Slot 7 does not mean a seventh record: it is stored as the fifth, so the file grows from
    // three records to five.
    ASSERT_TRUE(SaveHotPosition("SAMPLE", 7, HotPosition{{1, 2, 3}, 7, 0}));
    EXPECT_EQ(ReadHotPositions("TRACKS\\HotPositionSAMPLE.HOT", records, kMaxHotPositions), 5);
    EXPECT_EQ(records[4].heading, 7);
    EXPECT_EQ(ReadHotPositions("TRACKS\\HotPositionSAMPLE.HOT", records, 2), 2) << "at most n";
}

// The reader takes the keyword in either case, skips comment lines, and needs neither spaces after
// commas nor "\r\n" line ends. A heading of 100 is decimal, 0x10 is 16, and a missing speed reads
// as 0.
TEST_F(HotPositionTest, HandWrittenLinesMayLeaveOutTheSpeedAndUseDecimalHeadings) {
    WriteText("// mine\nhotposition: 1, 2, 3 Angle = 100\nHOTPOSITION: 4,5,6 Angle=0x10 Speed=2\n");
    HotPosition r[kMaxHotPositions];
    ASSERT_EQ(ReadHotPositions("TRACKS\\HotPositionSAMPLE.HOT", r, kMaxHotPositions), 2);
    EXPECT_EQ(r[0].heading, 100);
    EXPECT_EQ(r[0].speed, 0.0f);
    EXPECT_EQ(r[1].heading, 0x10);
    EXPECT_EQ(r[1].speed, 2.0f);
}

// A damaged file reads as -1, unlike a missing one, which reads as 0 records. The difference
// matters to saving: a missing file may be created, but a damaged one must keep its bytes, as
// rewriting it would lose what someone typed.
TEST_F(HotPositionTest, DamagedFilesAreRefusedAndNotWrittenOver) {
    const char* damaged[] = {
        "HOTPOSITION: 1, 2\n",                          // too few values
        "HOTPOSITION: 1, 2, x Angle = 1\n",             // not a number
        "HOTPOSITION: 1, 2, 3 Angle = 1 Speed = nan\n", // not finite
        "HOTPOSITION: 1, 2, 3 Angle = \"1\n",           // an unclosed quote
    };
    for (const char* text : damaged) {
        WriteText(text);
        HotPosition r[kMaxHotPositions];
        // A value the reader has to clear, showing that the caller's array holds no old data even
        // after a refusal.
        r[0].heading = 9;
        EXPECT_EQ(ReadHotPositions("TRACKS\\HotPositionSAMPLE.HOT", r, kMaxHotPositions), -1) << text;
        EXPECT_EQ(r[0].heading, 0) << text;
        EXPECT_FALSE(SaveHotPosition("SAMPLE", 1, HotPosition{})) << text;
        EXPECT_EQ(Text(), text) << "left as it was";
    }
    HotPosition r;
    EXPECT_EQ(ReadHotPositions("TRACKS\\HotPositionNONE.HOT", &r, 1), 0) << "a missing file";
}

// The track name becomes part of a path, so names with a separator of either kind, or "..", yield
// an empty file name, and saving then fails without writing.
TEST_F(HotPositionTest, TrackNamesThatCouldLeaveTheFolderGiveNoFile) {
    EXPECT_EQ(HotPositionFileName("SAMPLE"), "TRACKS\\HotPositionSAMPLE.HOT");
    for (const char* name : {"", "..", "A\\B", "../X", "A/B"}) {
        EXPECT_EQ(HotPositionFileName(name), "") << name;
        EXPECT_FALSE(SaveHotPosition(name, 1, HotPosition{})) << name;
    }
    EXPECT_EQ(HotPositionFileName(nullptr), "");
    // Slots count from 1, so 0 is refused even with a good track name.
    EXPECT_FALSE(SaveHotPosition("SAMPLE", 0, HotPosition{}));
}

// A player vehicle that records where it is put.
struct RecordingVehicle final : HotPositionVehicle {
    bool Current(Vector3& p, Vector3& f, float& v) override {
        p = position, f = forward, v = speed;
        return true;
    }
    // The count tells a placement apart from no call at all, even if the vehicle ends up where it
    // already was.
    void Place(const Vector3& p, const Vector3& f, float v) override {
        ++placed;
        position = p, forward = f, speed = v;
    }
    Vector3 position{1, 2, 3};
    Vector3 forward{-1, 0, 0}; // simulation -x: renderer +y, a quarter turn
    float speed = 20;
    int placed = 0;
};

// Follows the requests through three states: no vehicle, where they stay pending; a save that
// converts to renderer axes; and loads that convert back. A slot returns to 0 once its request has
// been dealt with, whether or not the vehicle moved.
TEST_F(HotPositionTest, TheDebugRequestsSaveAndMoveThePlayerVehicle) {
    DebugWorld debug;
    debug.saveSlot = 7;
    debug.loadSlot = 5;
    ServiceHotPositions(debug, "SAMPLE");
    EXPECT_EQ(debug.saveSlot, 7) << "no player vehicle: the requests wait";
    EXPECT_EQ(debug.loadSlot, 5);
    EXPECT_TRUE(Text().empty()) << "and no file is written";

    RecordingVehicle vehicle;
    HotPositionVehicleService::Scoped installed(vehicle);
    // Withdraws the waiting load, so the next call services the save alone.
    debug.loadSlot = 0;
    ServiceHotPositions(debug, "SAMPLE");
    EXPECT_EQ(debug.saveSlot, 0);
    HotPosition records[kMaxHotPositions];
    ASSERT_EQ(ReadHotPositions("TRACKS\\HotPositionSAMPLE.HOT", records, kMaxHotPositions), 5)
        << "slot 7 is the fifth record";
    // Simulation (1, 2, 3) becomes (3, -1, 2). Forward (-1, 0, 0) becomes (0, 1, 0), a quarter of
    // the 0x10000 full turn, hence the heading 0x4000.
    EXPECT_EQ(records[4].position[0], 3.0f) << "renderer axes (z, -x, y)";
    EXPECT_EQ(records[4].position[1], -1.0f);
    EXPECT_EQ(records[4].position[2], 2.0f);
    EXPECT_EQ(records[4].heading, 0x4000);
    EXPECT_EQ(records[4].speed, 20.0f);

    // Moves the vehicle away and turns it, so that the values checked after the loads can come
    // only from the file.
    vehicle.position = Vector3{50, 0, 50}, vehicle.forward = Vector3{0, 0, 1}, vehicle.speed = 0;
    // Slot 4 holds a zero record added as filler by the save to slot 7, and loading it still
    // places the vehicle. Slot 6 has no record, so the count stays at 1. Slot 5 is the saved
    // position and comes last, as the checks below read its values.
    for (const auto& [slot, placed] : {std::pair{4, 1}, std::pair{6, 1}, std::pair{5, 2}}) {
        debug.loadSlot = slot;
        ServiceHotPositions(debug, "SAMPLE");
        EXPECT_EQ(debug.loadSlot, 0) << slot;
        EXPECT_EQ(vehicle.placed, placed) << "slot " << slot << " (6 is beyond the file's records)";
    }
    EXPECT_NEAR(vehicle.position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(vehicle.position.y, 2.0f, 1e-4f);
    EXPECT_NEAR(vehicle.position.z, 3.0f, 1e-4f);
    // The direction is rebuilt from a 16-bit heading, so it is compared with a tolerance.
    EXPECT_NEAR(vehicle.forward.x, -1.0f, 1e-4f);
    EXPECT_NEAR(vehicle.forward.z, 0.0f, 1e-4f);
    EXPECT_EQ(vehicle.speed, 20.0f);

    // A track name that gives no file: the request is used up, nothing moves.
    debug.loadSlot = 1;
    ServiceHotPositions(debug, "../SAMPLE");
    EXPECT_EQ(debug.loadSlot, 0);
    EXPECT_EQ(vehicle.placed, 2);
}

} // namespace
} // namespace render
