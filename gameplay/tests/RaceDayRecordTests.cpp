/*
 * Tests GHubRecord through its setters, its validation in quick and full mode, and the 208-byte
 * image that ToBytes writes and ReadRaceDayRecord reads back. The fixture installs a FakeDataLayer
 * as the source of known tracks, races and cars, so a test can change a verdict by editing its
 * sets. Valid() supplies the passing baseline that the validation and reading tests then alter.
 * Expected images are laid out at literal offsets, so a moved field shows as a mismatch.
 */
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/tests/CareerFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CareerTest;
using Gameplay::GHubRecord;

class FakeDataLayer final : public RaceDayDataLayer {
public:
    void GetAllRaces(std::set<uint32_t>& out) override {
        ++allRacesRuns;
        // Valid() also holds kDragRule3 and still passes, so validation must not require this set
        // to list a record's events; the track's filtered set is the one that decides.
        out = {kGripLap};
    }
    void GetUnlockedTracks(std::set<uint32_t>& out) override { out = tracks; }
    void GetFilteredRaces(uint32_t track, std::set<uint32_t>& out) override {
        out = track == kTrack ? races : std::set<uint32_t>{};
    }
    bool IsPlayerCar(uint32_t car) override { return cars.count(car) != 0; }
    std::set<uint32_t> tracks = {kTrack};
    std::set<uint32_t> races = {kGripLap, kGripSprint, kDragRule3, kDriftRule0, kSpeedRule1};
    std::set<uint32_t> cars = {0xCA000001u};
    int allRacesRuns = 0;
};

// Writes little-endian whatever the host order: 0xDEADBEEF at 204 becomes EF BE AD DE. The vector
// is not grown, so it must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> Bytes(const GHubRecord& r) {
    std::vector<uint8_t> b(GHubRecord::kSize);
    r.ToBytes(b.data());
    return b;
}

class RaceDayRecord : public CareerData {
protected:
    // A record that passes full validation.
    GHubRecord Valid() {
        GHubRecord r;
        r.SetTrack(kTrack);
        r.SetDifficulty(2);
        // 6 is the highest count that passes; the validation table shows 7 refused.
        r.SetRepairMarkers(6);
        r.AddEvent(kGripLap, 5);
        r.AddEvent(kDragRule3, 9);
        r.SetPresetCar(0, 0xCA000001u);
        return r;
    }
    FakeDataLayer mDal;
    // Declared after mDal because it refers to it: the fake is built before it is installed and
    // outlives the installation.
    RaceDayDataLayerService::Scoped mInstalled{mDal};
};

TEST_F(RaceDayRecord, FilledRecordMatchesItsStoredImage) {
    GHubRecord r;
    r.SetTrack(kTrack);
    r.SetDifficulty(3);
    r.SetRepairMarkers(4);
    r.AddEvent(kGripLap, 5);     // lap race: laps as given, rule 0
    r.AddEvent(kUnknownRace, 7); // not in the database: rule 1
    r.AddEvent(kDragRule3, 9);   // rule 3: the race's 4 laps
    r.SetRaceName("Night %s run");
    r.SetPlayMode(GHubRecord::PLAY_MODE_SPLIT);
    r.SetIsShared(1);
    r.SetLoaded(true);
    r.SetGUID("0123456789abcdefghijKLMN");
    for (int i = 0; i < 5; ++i)
        r.SetPresetCar(i, 0xC0000000u + uint32_t(i));
    r.SetBackupCarMode(2);
    r.SetIsChallenge(true);
    r.SetCreatorID(0xDEADBEEFu);

    // Bytes() returns kSize bytes and vector comparison includes the length, so this literal 208
    // also pins the record's size.
    std::vector<uint8_t> want(208, 0);
    Put32(want, 0, kTrack);
    Put32(want, 4, 3);
    Put32(want, 8, 4);
    Put32(want, 12, 3);
    // Columns are race key, laps and lap rule. Entries are 12 bytes apart from offset 16, so eight
    // slots end at 112, where the name starts.
    const uint32_t events[3][3] = {{kGripLap, 5, 0}, {kUnknownRace, 7, 1}, {kDragRule3, 4, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            Put32(want, 16 + 12 * i + 4 * j, events[i][j]);
    std::memcpy(&want[112], "Night %s run", 12);
    Put32(want, 144, 1);
    Put32(want, 148, 1);
    want[152] = 1;
    // SetGUID was given 24 characters; 20 are kept at 153 to 172, and the zero at 173 ends the
    // string.
    std::memcpy(&want[153], "0123456789abcdefghij", 20);
    for (int i = 0; i < 5; ++i)
        Put32(want, 176 + 4 * i, 0xC0000000u + uint32_t(i));
    Put32(want, 196, 2);
    want[200] = 1;
    Put32(want, 204, 0xDEADBEEFu);
    EXPECT_EQ(Bytes(r), want);

    std::vector<uint8_t> empty(208, 0);
    Put32(empty, 196, 5);
    EXPECT_EQ(Bytes(GHubRecord()), empty) << "constructor: all zero but BackupCarMode 5";

    char line[32];
    r.FormatEventLine(2, line, sizeof(line));
    EXPECT_STREQ(line, "2\t0x51000003\t4");
}

TEST_F(RaceDayRecord, SettersAndSlotEdges) {
    GHubRecord r;
    EXPECT_EQ(r.GetBackupCarMode(), 5);
    // 4 is refused although 3 and 5 are accepted, so the setter's rule is not a plain range check.
    r.SetBackupCarMode(3);
    r.SetBackupCarMode(4);
    EXPECT_EQ(r.GetBackupCarMode(), 3) << "4 is ignored";
    r.SetBackupCarMode(-1);
    r.SetBackupCarMode(6);
    EXPECT_EQ(r.GetBackupCarMode(), 3);
    r.SetBackupCarMode(5);
    EXPECT_EQ(r.GetBackupCarMode(), 5);

    r.SetPresetCar(5, 0x1234u);
    r.SetPresetCar(-1, 0x1234u);
    r.SetPresetCar(4, 0x99u);
    EXPECT_EQ(r.GetPresetCar(5), 0u);
    EXPECT_EQ(r.GetPresetCar(-1), 0u);
    EXPECT_EQ(r.GetPresetCar(4), 0x99u);

    // Slots 0 and 2 used, 1 free: AddEvent fills slot 1.
    r.SetEvent(0, kGripLap, 2);
    r.SetEvent(2, kGripSprint, 4); // not a lap race: its own 2 laps
    // The count is set by hand to 2 while slot 2 is taken, so an AddEvent that used the count as
    // its index would overwrite kGripSprint instead of filling the gap.
    r.SetNumEvents(2);
    r.AddEvent(kSpeedRule1, 3);
    EXPECT_EQ(r.GetEvent(1).raceKey, kSpeedRule1);
    EXPECT_EQ(r.GetEvent(1).lapRule, 1);
    EXPECT_EQ(r.GetEvent(1).laps, 1) << "rule 1, not a lap race: the race's laps";
    EXPECT_EQ(r.GetEvent(2).laps, 2);
    EXPECT_EQ(r.GetNumEvents(), 3u);
    // Addresses are compared to show that an index outside 0 to 7 yields slot 0 itself, not a copy
    // or an empty event.
    EXPECT_EQ(&r.GetEvent(8), &r.GetEvent(0));
    EXPECT_EQ(&r.GetEvent(-1), &r.GetEvent(0));

    GHubRecord full;
    for (int i = 0; i < 9; ++i)
        full.AddEvent(kGripLap, 1);
    EXPECT_EQ(full.GetNumEvents(), 8u) << "a ninth event finds no slot";

    const std::string forty(40, 'x');
    r.SetRaceName(forty.c_str());
    EXPECT_EQ(std::string(r.GetRaceName()), std::string(30, 'x'));
    // Percent sequences must come back unchanged, which would fail if the name were ever used as a
    // format string.
    r.SetRaceName("100% %n%s");
    EXPECT_STREQ(r.GetRaceName(), "100% %n%s");
    r.SetGUID(forty.c_str());
    EXPECT_EQ(std::string(r.GetGUID()), std::string(20, 'x'));
}

TEST_F(RaceDayRecord, ValidationOrderAndQuickMode) {
    EXPECT_TRUE(Valid().Validate(false));
    EXPECT_TRUE(Valid().Validate(true));
    EXPECT_EQ(mDal.allRacesRuns, 2);

    // quick and full are the expected results of Validate(true) and Validate(false). Rows with
    // true, false mark rules that quick mode skips, such as lap limits and car ownership.
    struct Case {
        const char* what;
        void (*change)(GHubRecord&);
        bool quick, full;
    } cases[] = {
        {"difficulty 0", [](GHubRecord& r) { r.SetDifficulty(0); }, false, false},
        {"difficulty 5", [](GHubRecord& r) { r.SetDifficulty(5); }, false, false},
        {"repair markers 7", [](GHubRecord& r) { r.SetRepairMarkers(7); }, false, false},
        {"repair markers -1", [](GHubRecord& r) { r.SetRepairMarkers(-1); }, false, false},
        {"shared 2", [](GHubRecord& r) { r.SetIsShared(2); }, false, false},
        {"nine events", [](GHubRecord& r) { r.SetNumEvents(9); }, false, false},
        {"locked track", [](GHubRecord& r) { r.SetTrack(0x1234u); }, false, false},
        {"play mode 3", [](GHubRecord& r) { r.SetPlayMode(3); }, true, false},
        {"play mode 2", [](GHubRecord& r) { r.SetPlayMode(2); }, true, true},
        {"unknown preset car", [](GHubRecord& r) { r.SetPresetCar(4, 0xCA000002u); }, true, false},
        {"6-lap grip event", [](GHubRecord& r) { r.SetEvent(0, kGripLap, 6); }, true, false},
        {"0-lap grip event", [](GHubRecord& r) { r.SetEvent(0, kGripLap, 0); }, true, false},
        {"drift with lap rule 0", [](GHubRecord& r) { r.AddEvent(kDriftRule0, 1); }, true, false},
        {"race gone from the database", [](GHubRecord& r) { r.AddEvent(kUnknownRace, 2); }, true, false},
        {"free slot below NumEvents", [](GHubRecord& r) { r.SetNumEvents(3); }, true, true},
    };
    for (const Case& c : cases) {
        // A fresh baseline for each row keeps one change from hiding behind another.
        GHubRecord r = Valid();
        c.change(r);
        EXPECT_EQ(r.Validate(true), c.quick) << c.what;
        EXPECT_EQ(r.Validate(false), c.full) << c.what;
    }

    // Dropping the race from the track's list shows that quick mode does not consult that list.
    // The fake stays changed for the rest of this test, so this comes last.
    mDal.races.erase(kDragRule3);
    EXPECT_FALSE(Valid().Validate(false)) << "an event the track does not list";
    EXPECT_TRUE(Valid().Validate(true));
}

TEST_F(RaceDayRecord, ReadingBackRebuildsEventsAndRefusesBadImages) {
    GHubRecord stored = Valid();
    std::vector<uint8_t> bytes = Bytes(stored);
    // 16 + 12 + 4 = 32 is the laps field of event slot 1.
    Put32(bytes, 16 + 12 + 4, 1); // rule-3 race stored with 1 lap: rebuilt to 4
    bytes[175] = 0xAA;            // spare bytes are not kept
    GHubRecord out;
    ASSERT_TRUE(Gameplay::ReadRaceDayRecord(bytes.data(), bytes.size(), out));
    EXPECT_TRUE(out.IsLoaded());
    EXPECT_EQ(out.GetEvent(1).laps, 4);
    // Reading marks the record as loaded, so the original needs the same flag before the images
    // can match. The match also shows that the 0xAA at 175 was dropped.
    stored.SetLoaded(true);
    EXPECT_EQ(Bytes(out), Bytes(stored));

    // The odd track key tells a destination left alone from one that was cleared.
    GHubRecord sentinel;
    sentinel.SetTrack(0x77u);
    struct Refused {
        const char* what;
        size_t at;
        uint8_t value;
        size_t size;
        bool cleared; // false: refused, destination untouched
    } refused[] = {
        {"short", 0, 0, 207, false},
        {"long", 0, 0, 209, false},
        {"NumEvents 9", 12, 9, 208, false},
        {"NumEvents huge", 15, 0x80, 208, false},
        {"unterminated name", 143, 'x', 208, true},
        {"unterminated GUID", 173, 'x', 208, true},
        {"difficulty 0", 4, 0, 208, true},
    };
    for (const Refused& c : refused) {
        std::vector<uint8_t> b = Bytes(Valid());
        // Rows starting with 'u' need a whole text field without a zero: 32 bytes from 112 for the
        // name, 21 from 153 for the GUID. Other rows change one byte; 0x80 at 15 turns the count 2
        // into 0x80000002.
        if (c.what[0] == 'u')
            std::memset(&b[c.at == 143 ? 112 : 153], 'x', c.at == 143 ? 32 : 21);
        else
            b[c.at] = c.value;
        // Pads the buffer so that the 209-byte case stays within it; the reader learns the length
        // from c.size.
        b.resize(209, 0);
        GHubRecord r = sentinel;
        EXPECT_FALSE(Gameplay::ReadRaceDayRecord(b.data(), c.size, r)) << c.what;
        if (c.cleared) {
            GHubRecord cleared;
            cleared.SetLoaded(true);
            EXPECT_EQ(Bytes(r), Bytes(cleared)) << c.what;
        } else {
            EXPECT_EQ(r.GetTrack(), 0x77u) << c.what;
        }
    }
}

} // namespace
