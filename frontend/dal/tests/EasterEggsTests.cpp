// The bonus-code table: activation and its once-only sound, the profile's
// code mask, the grants, sequences through the action ring, typed texts and
// the career's restore.
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/tests/DALWorld.h"
#include "game/main/StartupOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DALTest;

// Keeps the ids in the order they were reported, repeats included, so a test can check both the
// order and the number of calls.
class Hooks final : public EasterEggsHooks {
public:
    void OnCodeActivated(int id) override { told.push_back(id); }
    void PlayActivationSound() override { ++sounds; }
    std::vector<int> told;
    int sounds = 0;
};

class CodeTable : public World {
protected:
    // World::SetUp comes first because it rebuilds the profile the career and the mask depend on.
    // The code table and the start-up words are shared by the whole process, so both are put back
    // to a known state before each test.
    void SetUp() override {
        World::SetUp();
        DestroyFECareer();
        career = CreateFECareer();
        Eggs().Reset();
        TheStartupWords.unlockAll = false;
    }
    void TearDown() override {
        Eggs().Reset();
        // Activating code 0 sets this process-wide word; left on, it would leak into tests that
        // run later.
        TheStartupWords.unlockAll = false;
        DestroyFECareer();
        World::TearDown();
    }
    static EasterEggs& Eggs() { return EasterEggs::Get(); }
    // A reference into profile 0, so tests can assign the mask as well as read it.
    uint32_t& Mask() { return GetUserProfile(0)->mSavedValueA; }
    int Owned(int type) { return GetFEMarkerManager()->CountMarkersOfType(type); }
    // Feeds each character's value to the table as one action id.
    void Press(const char* sequence) {
        for (const char* c = sequence; *c != '\0'; ++c)
            Eggs().PressAction(*c);
    }
    FECareer* career = nullptr;
    Hooks hooks;
    // Declared after hooks, so it is constructed later and destroyed earlier: the installation
    // ends while the recorder still exists.
    EasterEggsHooksService::Scoped hooksInstalled{hooks};
};

TEST_F(CodeTable, ActivationKeepsTheMaskTellsTheFlowAndSoundsOnce) {
    EXPECT_TRUE(Eggs().Activate(7));
    EXPECT_TRUE(Eggs().IsCodeActive(7));
    EXPECT_EQ(Mask(), 1u << 7);
    EXPECT_EQ(career->mProfileValueA, 1u << 7) << "the front-end copy follows";
    EXPECT_TRUE(Eggs().LastActivated());
    EXPECT_EQ(hooks.told, std::vector<int>{7});
    EXPECT_EQ(hooks.sounds, 1);
    // Repeating an active code still succeeds and is still reported to the hooks, hence two
    // entries in told; the sound count alone stays at one.
    EXPECT_TRUE(Eggs().Activate(7));
    EXPECT_EQ(hooks.sounds, 1) << "an active code activates silently";
    EXPECT_EQ(hooks.told.size(), 2u);

    EXPECT_FALSE(TheStartupWords.unlockAll);
    EXPECT_TRUE(Eggs().Activate(0));
    EXPECT_TRUE(TheStartupWords.unlockAll) << "code 0 unlocks everything";

    Eggs().GetEntry(3)->enterable = false;
    EXPECT_FALSE(Eggs().Activate(3));
    EXPECT_FALSE(Eggs().IsCodeActive(3));
    // Code n owns bit n: 128 for code 7 plus 1 for code 0 gives 129. The refused code 3 has left
    // no bit behind.
    EXPECT_EQ(Mask(), (1u << 7) | 1u);
    EXPECT_FALSE(Eggs().Activate(16)) << "no entry 16";
    EXPECT_FALSE(Eggs().IsCodeActive(16));
    EXPECT_FALSE(Eggs().IsCodeActive(17));
    EXPECT_FALSE(Eggs().IsCodeActive(-1));
}

TEST_F(CodeTable, UpkeepClearsByPersistenceKeyAndId) {
    for (int id : {2, 3, 4})
        Eggs().Activate(id);
    // Codes 2, 3 and 4 are all active here, so dropping 3 alone shows that the clearing goes by
    // this flag.
    Eggs().GetEntry(3)->persistent = false;
    Eggs().ClearNonPersistent();
    EXPECT_TRUE(Eggs().IsCodeActive(2));
    EXPECT_FALSE(Eggs().IsCodeActive(3));

    // Entries sharing a key exclude each other.
    Eggs().GetEntry(5)->exclusiveKey = 9;
    Eggs().GetEntry(6)->exclusiveKey = 9;
    Eggs().Activate(5);
    // Activating 6 switches 5 off because both carry key 9. Clearing the key afterwards takes 6
    // down too, without a successor.
    Eggs().Activate(6);
    EXPECT_FALSE(Eggs().IsCodeActive(5));
    EXPECT_TRUE(Eggs().IsCodeActive(6));
    Eggs().ClearExclusiveKey(9);
    EXPECT_FALSE(Eggs().IsCodeActive(6));

    Eggs().SetCodeActive(4, false);
    EXPECT_FALSE(Eggs().IsCodeActive(4));
    Eggs().SetCodeActive(40, true);
    EXPECT_TRUE(Eggs().IsCodeActive(2)) << "an unknown id changes nothing";
}

TEST_F(CodeTable, CashGrantsByCode) {
    const struct {
        int id;
        int cash;
    } cases[] = {{2, 10000}, {10, 10000}, {12, 10000}, {13, 10000}, {7, 2000}, {8, 4000},
                 {9, 8000},  {0, 0},      {1, 0},      {3, 0},      {6, 0},    {16, 0}};
    for (const auto& c : cases) {
        // The grants add up over the loop, so each row measures the difference from the balance
        // just before it. The effect is applied directly, without activating the code.
        const int before = Int(EasterEggs::kCashId);
        Eggs().ApplyEffect(c.id);
        EXPECT_EQ(Int(EasterEggs::kCashId) - before, c.cash) << "code " << c.id;
    }
}

TEST_F(CodeTable, MarkerGrantsStopAtTheLimit) {
    // Code 14 adds five markers but stops at 25: from 0 it reaches 5, from 22 just three fit, and
    // from 25 none do.
    const struct { int owned, after; } cases[] = {{0, 5}, {22, 25}, {25, 25}};
    for (const auto& c : cases) {
        GetFEMarkerManager()->Clear();
        for (int i = 0; i < c.owned; ++i)
            GetFEMarkerManager()->AddMarker(DALCareerCommands::kRepairMarker);
        Eggs().ApplyEffect(14);
        EXPECT_EQ(Owned(DALCareerCommands::kRepairMarker), c.after) << c.owned << " owned before";
    }
}

TEST_F(CodeTable, CarGrantsFindTheirCarOrDoNothing) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    auto cars = [&] {
        int n = 0;
        for (const FEPlayerCarEntry& e : db->mEntries)
            n += e.InUse() ? 1 : 0;
        return n;
    };
    const int empty = cars();
    for (int id : {4, 5, 11, 15})
        Eggs().ApplyEffect(id);
    EXPECT_EQ(cars(), empty) << "no such cars in the garage: no car";
    EXPECT_EQ(Owned(DALCareerCommands::kRepairMarker), 5) << "code 5 still adds its markers";

    // A stock car placed in the first slot for code 15 to find. It accounts for one of the two
    // extra cars expected below; the other is the one the code makes.
    db->mEntries[0] = {7, 0, 0x6B8F9A20u, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
    Eggs().ApplyEffect(15);
    EXPECT_EQ(cars(), empty + 2) << "code 15 makes its stock car customisable";
}

TEST_F(CodeTable, SequencesMatchTheLatestPressesAndTheRingKeeps31) {
    Eggs().StartSequenceWatch();
    // Stray presses ahead of the sequence, showing that the match looks at the latest presses and
    // not at the whole ring.
    Press("66");
    Press(EasterEggs::SequenceText(5));
    EXPECT_TRUE(Eggs().IsCodeActive(5));
    EXPECT_EQ(Eggs().GetRingCount(), 0) << "a match empties the ring";
    EXPECT_EQ(Mask(), 0u) << "a sequence keeps no mask bit";
    EXPECT_EQ(hooks.told, std::vector<int>{5});

    // 40 presses that complete nothing: the latest 31 are kept.
    for (int i = 0; i < 40; ++i)
        Eggs().PressAction(46 + i % 2);
    EXPECT_EQ(Eggs().GetRingCount(), 31);
    uint8_t ring[EasterEggs::kRingSize] = {};
    Eggs().CopyRing(ring);
    EXPECT_EQ(ring[0], 47) << "the tenth press is the oldest kept";
    EXPECT_EQ(ring[30], 47);
    // The high bytes of an action id do not count.
    std::string seq = EasterEggs::SequenceText(9);
    for (char c : seq)
        Eggs().PressAction(0x1200 | c);
    EXPECT_TRUE(Eggs().IsCodeActive(9));
    Eggs().StopSequenceWatch();
    EXPECT_FALSE(Eggs().IsWatching());
}

TEST_F(CodeTable, TheWatchTakesCodes2To15FromTheMask) {
    Eggs().SetCodeActive(1, true);
    Eggs().SetCodeActive(4, true);
    // Bits 0, 3 and 15 are set, against flags already on for 1 and 4. Starting the watch turns 3
    // and 15 on and 4 off, while 0 stays off and 1 stays on, as neither is taken from the mask.
    Mask() = (1u << 0) | (1u << 3) | (1u << 15);
    Eggs().StartSequenceWatch();
    EXPECT_TRUE(Eggs().IsWatching());
    EXPECT_FALSE(Eggs().IsCodeActive(0)) << "codes 0 and 1 keep their flags";
    EXPECT_TRUE(Eggs().IsCodeActive(1));
    EXPECT_TRUE(Eggs().IsCodeActive(3));
    EXPECT_FALSE(Eggs().IsCodeActive(4));
    EXPECT_TRUE(Eggs().IsCodeActive(15));
    Eggs().PollSequences();
    EXPECT_EQ(Eggs().GetRingCount(), 0) << "nothing pressed";
    Eggs().StopSequenceWatch();
}

TEST_F(CodeTable, TypedCodesIgnoreLetterCaseOnly) {
    std::string upper = EasterEggs::TypedCode(13);
    for (char& c : upper)
        c = char(c - 'a' + 'A');
    EXPECT_EQ(EasterEggs::MatchTypedCode(upper.c_str()), 13);
    EXPECT_EQ(EasterEggs::MatchTypedCode("Cash4000"), 8) << "digits compare as they are";
    EXPECT_EQ(EasterEggs::MatchTypedCode("cash4000 "), -1);
    EXPECT_EQ(EasterEggs::MatchTypedCode(""), -1);
    EXPECT_EQ(EasterEggs::MatchTypedCode(nullptr), -1);
    EXPECT_EQ(EasterEggs::MatchTypedCode("**********"), -1);
    EXPECT_EQ(EasterEggs::MatchTypedCode(std::string(300, 'a').c_str()), -1);
    EXPECT_EQ(EasterEggs::TypedCode(16), nullptr);
}

TEST_F(CodeTable, ACareerRestoresTheMaskAndGrantsEveryActiveCodeAgain) {
    career->mProfileValueA = 1u << 9;
    // With the profile's mask emptied, bit 9 can come back from the career's copy, set just above.
    // SetCodeActive then marks the codes active without granting anything yet.
    Mask() = 0;
    Eggs().SetCodeActive(9, true);
    Eggs().SetCodeActive(14, true);
    Eggs().SetCodeActive(1, true);
    const int cash = Int(EasterEggs::kCashId);
    Eggs().RestoreForCareer();
    EXPECT_EQ(Int(EasterEggs::kCashId), cash + 8000);
    EXPECT_EQ(Owned(DALCareerCommands::kRepairMarker), 5);
    // 512 + 16384 = 16896. Code 1 was active as well, yet it is expected neither in the mask nor
    // among the reported ids.
    EXPECT_EQ(Mask(), (1u << 9) | (1u << 14)) << "the kept mask plus the re-activated codes";
    EXPECT_EQ(hooks.told, (std::vector<int>{9, 14}));
    // The codes were already active when they were activated again, and that makes no sound.
    EXPECT_EQ(hooks.sounds, 0);
}

} // namespace
