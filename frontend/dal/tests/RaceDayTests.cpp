// The race-day layer: the active race day's ids, the five custom race days
// (saving, finding, sharing, loading) and the race lists a race day may use.
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/tests/DALRaceDayData.h"
#include "frontend/dal/tests/DALWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace DALTest;
using namespace DALRaceDayCommands;
using Gameplay::GHubRecord;

// Runs the race-day ids and commands against loaded race data and the five custom slots, where a
// slot counts as saved once its record is marked loaded. Tests fill slots through SaveSlot or the
// commands under test, then read them back through Record or the profile. The slots are emptied
// before each test because they would otherwise keep what an earlier test saved. Member order
// matters: texts must exist before textsInstalled takes it, and is destroyed after it.
class RaceDay : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs on data
        // that did not load.
        ASSERT_TRUE(data.loaded);
        ResetCustomRaceDays();
    }
    // A saved race day on track A named name.
    void SaveSlot(int slot, const char* name, const char* guid = "GUID") {
        GHubRecord r;
        r.SetTrack(kTrackA);
        r.SetDifficulty(2);
        r.SetRaceName(name);
        r.SetGUID(guid);
        // This flag is what makes the slot count as saved; without it the searches below would
        // pass over the record.
        r.SetLoaded(true);
        data.Slot(slot).SetHubRecord(r);
    }
    GHubRecord Record(int slot) {
        GHubRecord r;
        data.Slot(slot).GetHubRecord(r);
        return r;
    }
    UserProfile& Profile() { return *GetUserProfile(0); }

    RaceDayData data;
    KeyTexts texts;
    DALTextsService::Scoped textsInstalled{texts};
};

TEST_F(RaceDay, ActiveRaceDayIdsStoreWhatTheirRulesLet) {
    // {id, selector a, value set, value read back}
    const struct {
        // The last two differ where an id narrows its value: 17005 and 17014 store 9 and 2 as 1,
        // while 17015 reads 2 back as 0 and so is not a plain nonzero test.
        int id, a, set, read;
    } cases[] = {
        {17000, -1, int(kTrackA), int(kTrackA)},
        {17001, -1, 3, 3},
        {17002, -1, 4, 4},
        {17003, 2, 77, 77},
        {17005, -1, 9, 1},
        {17006, -1, 2, 2},
        {17007, -1, 5, 5},
        {17008, -1, 6, 6},
        {17014, -1, 2, 1},
        {17015, -1, 2, 0},
        {17015, -1, 1, 1},
        {17016, -1, 3, 0},
        {17018, -1, 7, 7},
        {17019, -1, 1, 1},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Dal().SetInt(c.id, c.set, c.a, -1, -1)) << c.id;
        EXPECT_EQ(Int(c.id, c.a), c.read) << c.id << " set to " << c.set;
    }
    // The backup-car mode takes 0-3 and 5 only.
    ASSERT_TRUE(Dal().SetInt(17004, 2, -1, -1, -1));
    // The mode was set to 2 first, so a refused value shows as no change.
    for (int refused : {4, 6}) {
        Dal().SetInt(17004, refused, -1, -1, -1);
        EXPECT_EQ(Int(17004), 2) << refused;
    }
    Dal().SetInt(17004, 5, -1, -1, -1);
    EXPECT_EQ(Int(17004), 5);
    // Preset-car slots outside 0-4 read 0 and take nothing.
    Dal().SetInt(17003, 99, 7, -1, -1);
    EXPECT_EQ(Int(17003, 7), 0);

    // Event slots outside 0-7 address slot 0; a slot is filled from its race.
    ASSERT_TRUE(Dal().SetInt(17013, 9, int(kCircuitA1), 4, -1));
    // In the call above the value 9 is the slot, while the race key and the laps travel in the
    // selectors. Slot 9 is out of range and lands in slot 0, as does reading slot -3.
    EXPECT_EQ(uint32_t(Int(17010, 0)), kCircuitA1);
    EXPECT_EQ(uint32_t(Int(17010, -3)), kCircuitA1);
    EXPECT_EQ(Int(17011, 0), 4) << "a race whose laps are chosen keeps the chosen laps";
    EXPECT_EQ(Int(17009, 0), 0);
    Dal().SetInt(17013, 1, int(kDragA1), 4, -1);
    // The 4 laps asked for do not replace the rule of this race, which is 3.
    EXPECT_EQ(Int(17012, 1), 3) << "the third word is the race's lap rule";
    int v = -7;
    EXPECT_FALSE(Dal().GetInt(17009, &v, 5, -1, -1)) << "an empty slot has no race";
    // A failed read leaves the caller's variable alone; -7 is there to show it.
    EXPECT_EQ(v, -7);

    // The name is cut to the record's room.
    const std::string longName(40, 'n');
    ASSERT_TRUE(Dal().SetString(17020, longName.c_str(), 64, -1, -1, -1));
    EXPECT_EQ(std::string(Profile().mActiveRaceDay.GetRaceName()),
              std::string(GHubRecord::kMaxRaceNameLength, 'n'));
    EXPECT_FALSE(Dal().SetString(17020, nullptr, 64, -1, -1, -1));

    // The editing words sit in the profile beside the race day.
    Dal().SetInt(17018, 8, -1, -1, -1);
    // Id 17018 writes straight to the profile field, not to the race-day record.
    EXPECT_EQ(Profile().mRaceDayNumber, 8u);
    EXPECT_EQ(Int(17017), 1) << "outside a custom hub";
}

TEST_F(RaceDay, SavedRaceDaysAreNamedWithTheNextUnusedNumber) {
    texts.formats[kRaceDayWord] = "Race Day";
    // With the counter at 2 the next name would be "Race Day 3". Slot 0 already has it, ignoring
    // case, so the save moves on to 4 and leaves the counter there.
    Profile().mRaceDayCounter = 2;
    SaveSlot(0, "RACE DAY 3"); // the same name in another case
    SaveSlot(1, "Something else");
    SaveActiveRaceDay save(2);
    ASSERT_TRUE(save.Execute());
    EXPECT_STREQ(Record(2).GetRaceName(), "Race Day 4");
    EXPECT_TRUE(Record(2).IsLoaded());
    EXPECT_EQ(Profile().mRaceDayCounter, 4);
    // Id 17008 reads the same counter that the save has just advanced.
    EXPECT_EQ(Int(17008), 4);

    FindAllSavedSlots all(5);
    all.Execute();
    EXPECT_EQ(all.mCount, 3);
    EXPECT_EQ(all.mSlots[2], 2);
    FindAllSavedSlots two(2);
    two.Execute();
    EXPECT_EQ(two.mCount, 2) << "bounded by the capacity";
    FindEmptyRaceDay empty;
    ASSERT_TRUE(empty.Execute());
    EXPECT_EQ(empty.mSlot, 3);
    SaveSlot(3, "d");
    SaveSlot(4, "e");
    // The same command object is run again, so Execute has to overwrite the slot 3 left from its
    // first run.
    ASSERT_FALSE(empty.Execute());
    EXPECT_EQ(empty.mSlot, -1) << "all five saved";

    GetSharedRaceDaySaveName name(2);
    name.Execute();
    EXPECT_STREQ(name.mName, "Race Day 4");
    GetRaceDaySavesOptionsForShareScreen share;
    share.Execute();
    ASSERT_EQ(share.mOptions.size(), 5u);
    EXPECT_STREQ(share.mOptions[1].text, "Something else");
    EXPECT_EQ(share.mOptions[1].value, 1);

    CancelSaveForActiveRaceDay cancel(2);
    cancel.Execute();
    // Cancelling clears the saved mark, which makes the slot free again.
    EXPECT_FALSE(Record(2).IsLoaded());
    EXPECT_FALSE(SaveActiveRaceDay(7).Execute()) << "no such slot";
}

TEST_F(RaceDay, CustomHubsAreFoundByGuidWithinTheRecordsRoom) {
    // Exactly 20 characters, the length that fits the record. The longer GUID below therefore
    // matches after its tail is dropped, while one that differs in the 20th character does not.
    SaveSlot(1, "mine", "ABCDEF0123456789ABCD");
    SaveSlot(3, "other", "1111");
    struct Case {
        uint32_t hubKey;
        const char* guid;
        bool found;
        int slot;
    } cases[] = {
        {0, "ABCDEF0123456789ABCD", true, 1},
        {0, "ABCDEF0123456789ABCDEXTRA", true, 1}, // compared within the record's room
        {0, "ABCDEF0123456789ABCC", false, -1},
        {0, nullptr, false, -1},
        {data.game->GetCustomHubKey(3), nullptr, true, 3},
        {data.game->GetCustomHubKey(2), nullptr, false, -1}, // its own record is not saved
        {kRaceDayHub, nullptr, false, -1},                   // a hub in no slot
    };
    for (const Case& c : cases) {
        DoesUserHaveCustomHub find(c.hubKey, c.guid);
        EXPECT_EQ(find.Execute(), c.found) << (c.guid ? c.guid : "by key");
        EXPECT_EQ(find.mFound, c.found);
        // The slot is looked up only when a match is expected, since the other rows hold -1. A
        // failed search must report key 0.
        EXPECT_EQ(find.mFoundHubKey, c.found ? data.game->GetCustomHubKey(c.slot) : 0u);
    }
}

TEST_F(RaceDay, AvailableRacesFollowPlayModeAndDifficulty) {
    // {difficulty, play mode, one-on-one offered, wheelie offered}
    const struct {
        // In play mode 0 one-on-one is offered at every difficulty listed, and in modes 1 and 2 it
        // is not. Wheelie depends on difficulty instead: it is missing at 1 and 2 and present from
        // 3 up.
        int difficulty;
        uint32_t playMode;
        bool oneOnOne, wheelie;
    } cases[] = {{1, 0, true, false}, {2, 0, true, false}, {3, 0, true, true},
                 {4, 0, true, true},  {3, 1, false, true}, {4, 2, false, true}};
    for (const auto& c : cases) {
        GetRaceDayAvailableRaces available(kTrackA, c.difficulty, c.playMode);
        ASSERT_TRUE(available.Execute());
        // Searches every mode list, so the check does not depend on which mode a race type is
        // filed under.
        bool oneOnOne = false, wheelie = false;
        for (const auto& mode : available.mModes)
            for (const auto& group : mode) {
                oneOnOne |= group.raceType == 8;
                wheelie |= group.raceType == 19;
            }
        EXPECT_EQ(oneOnOne, c.oneOnOne) << c.difficulty << "/" << c.playMode;
        EXPECT_EQ(wheelie, c.wheelie) << c.difficulty << "/" << c.playMode;
    }
    // The grip group of track A: one race per layout, the excluded key left
    // out; lap choices by the race's rules.
    GetRaceDayAvailableRaces available(kTrackA, 3, 0);
    available.Execute();
    // Race modes count from 1 and the lists from 0, hence the - 1.
    const int typeMode = RaceTypeToRaceMode(0) - 1;
    const GetRaceDayAvailableRaces::Group* grip = nullptr;
    for (const auto& group : available.mModes[typeMode])
        if (group.raceType == 0) grip = &group;
    // Stops the test here when the group is missing, because the lines below dereference the
    // pointer.
    ASSERT_NE(grip, nullptr);
    ASSERT_EQ(grip->races.size(), 2u);
    EXPECT_EQ(grip->races[0].raceKey, kCircuitA1);
    EXPECT_EQ(grip->races[1].raceKey, kCircuitA2);
    EXPECT_EQ(grip->races[0].lapKind, 0) << "laps are not chosen in a race of that mode";
    const GetRaceDayAvailableRaces::Group* drag = nullptr;
    for (const auto& mode : available.mModes)
        for (const auto& group : mode)
            if (group.raceType == 16) drag = &group;
    ASSERT_NE(drag, nullptr);
    // Lap kind 2 goes with a count set by the race's own rule, here 3, whereas kind 0 above offers
    // no lap choice.
    EXPECT_EQ(drag->races[0].lapKind, 2);
    EXPECT_EQ(drag->races[0].laps, 3);
    EXPECT_EQ(available.mGroupCounts[typeMode], int(available.mModes[typeMode].size()));
}

TEST_F(RaceDay, SlotOptionsOfferChoicesOrTheSavedValues) {
    GetRaceDaySlotOptionsForIndex open(0);
    // Has to be set before Execute, which uses the play mode to decide how many repair-marker
    // choices to offer.
    open.mPlayMode = GHubRecord::PLAY_MODE_MULTIPLAYER;
    ASSERT_TRUE(open.Execute());
    EXPECT_FALSE(open.mSaved);
    ASSERT_EQ(open.mRepairMarkerCount, 1) << "multiplayer race days have no repair markers";
    EXPECT_EQ(open.mRepairMarkers[0].value, 0u);
    EXPECT_EQ(open.mRepairMarkers[0].label, kOnlyNoMarkers);
    EXPECT_EQ(open.mTrackCount, 2);
    EXPECT_EQ(open.mTracks[0].label, uint32_t(Int(4009, int(kTrackA))));
    EXPECT_EQ(open.mDifficultyCount, 4);
    GetRaceDaySlotOptionsForIndex solo(0);
    solo.Execute();
    // Same empty slot with the play mode left at its default: six marker choices instead of one.
    EXPECT_EQ(solo.mRepairMarkerCount, 6);

    GHubRecord r;
    r.SetTrack(kTrackA);
    r.SetDifficulty(3);
    r.SetRepairMarkers(2);
    r.SetIsChallenge(true);
    r.SetPlayMode(1);
    r.AddEvent(kCircuitA1, 4);
    // One lap is deliberately below this race's rule of 3, to show which of the two numbers is
    // displayed.
    r.AddEvent(kDragA1, 1);
    r.SetLoaded(true);
    data.Slot(4).SetHubRecord(r);
    GetRaceDaySlotOptionsForIndex saved(4);
    ASSERT_TRUE(saved.Execute());
    EXPECT_TRUE(saved.mSaved);
    // A saved slot offers just the stored track, where the empty slot offered both.
    EXPECT_EQ(saved.mTrackCount, 1);
    EXPECT_EQ(saved.mChallenge[0].label, kChallengeOn);
    EXPECT_EQ(saved.mDifficulty[0].value, 3u);
    // Taken from the record during Execute; nothing set it on the command beforehand.
    EXPECT_EQ(saved.mPlayMode, 1u);
    ASSERT_EQ(saved.mEventCount, 2);
    EXPECT_EQ(saved.mEvents[0].lapKind, 1);
    EXPECT_EQ(saved.mEvents[0].laps, 4);
    EXPECT_EQ(saved.mEvents[1].lapKind, 2) << "laps below the lap rule show the rule";
    EXPECT_EQ(saved.mEvents[1].laps, 3);
}

TEST_F(RaceDay, LoadsAreResetFirstAndChecked) {
    // This slot and the counter of 9 are leftovers for the load to clear: slot 2 must end up empty
    // and the counter must become 5, the first argument.
    SaveSlot(2, "old");
    Profile().mRaceDayCounter = 9;
    // One entry more than there are slots, so a count of 6 can be passed without reading beyond
    // the array.
    DALCustomRaceDayEntry entries[6] = {};
    auto good = [](GHubRecord& r) {
        r.SetTrack(kTrackA);
        r.SetDifficulty(2);
        r.AddEvent(kCircuitA1, 3);
        r.SetRaceName("loaded");
    };
    entries[0].slot = 4;
    good(entries[0].record);
    entries[1].slot = 1;
    entries[1].record.SetTrack(0xBADu); // a track the lists do not hold
    entries[1].record.SetDifficulty(2);
    ASSERT_TRUE(LoadCustomRaceDays(5, entries, 2));
    EXPECT_EQ(Profile().mRaceDayCounter, 5);
    EXPECT_STREQ(Record(4).GetRaceName(), "loaded");
    EXPECT_TRUE(Record(4).IsLoaded());
    EXPECT_EQ(Record(1).GetTrack(), 0u) << "a record its check refuses is loaded empty";
    // The refused record still marks slot 1 as saved, only with no track, so a bad record does not
    // fail the load as a whole.
    EXPECT_TRUE(Record(1).IsLoaded());
    EXPECT_FALSE(Record(2).IsLoaded()) << "the load starts from empty race days";

    // More than five, or a slot above 4, rejects the data; what came before
    // a bad slot stays applied.
    EXPECT_FALSE(LoadCustomRaceDays(1, entries, 6));
    entries[0].slot = 0;
    good(entries[0].record);
    // The bad slot comes second on purpose: entry 0 is applied before it is reached, so the call
    // returns false and slot 0 still holds "loaded".
    entries[1].slot = 5;
    EXPECT_FALSE(LoadCustomRaceDays(1, entries, 2));
    EXPECT_STREQ(Record(0).GetRaceName(), "loaded");
    EXPECT_FALSE(LoadCustomRaceDays(1, nullptr, 1));
}

TEST_F(RaceDay, CreatedRaceDayHasANewGuidAndBecomesTheHub) {
    Selections s;
    s.difficulty = 3;
    s.track = kTrackA;
    s.repairMarkers = 1;
    s.eventCount = 2;
    s.events[0] = {kCircuitA1, 2, 0};
    s.events[1] = {kOneOnOne, 1, 0};
    CreateActiveRaceDay create(s, 3);
    ASSERT_TRUE(create.Execute());
    EXPECT_EQ(create.mHubKey, data.game->GetCustomHubKey(3));
    const GHubRecord r = Record(3);
    EXPECT_EQ(r.GetNumEvents(), 2u);
    EXPECT_EQ(r.GetEvent(1).raceKey, kOneOnOne);
    // A full-length GUID, the 20 characters that hub searches compare.
    EXPECT_EQ(std::strlen(r.GetGUID()), 20u);
    EXPECT_TRUE(r.Validate(false));
    // Asks the hub and not the record, so creation must also have refreshed the hub's own race
    // list.
    EXPECT_EQ(data.Slot(3).GetRaceCount(true), 2u) << "the hub races the new events";
    // Slots run from 0 to 4, so 5 is refused.
    EXPECT_FALSE(CreateActiveRaceDay(s, 5).Execute());
}

} // namespace
