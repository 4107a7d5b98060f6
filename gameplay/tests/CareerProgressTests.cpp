/*
 * Drives one GCareer over a small set of hubs and tiers and checks unlocking, domination, event
 * counters, restoring a saved hub and starting anew. Progress lives in entries keyed by hub or
 * tier: the tests plant flags in an entry, call the career, a tier or a hub, and read the result
 * back from any of the three. What the career sends outwards goes through two installed fakes,
 * which append it to lists, so comparing a whole list checks number and order together.
 */
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/tests/CareerFixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CareerTest;

class RecordingRewards final : public CareerRewards {
public:
    void RedeemMarker(int kind) override { markers.push_back(kind); }
    std::vector<int> markers;
};

// The race and won fields are the answers the career gets, set by a test before the call. The
// calls list is the trace of what the career asked for, one formatted string per call.
class FakeCareerServices final : public CareerServices {
public:
    uint32_t CurrentEventRaceKey() override { return race; }
    bool DidPlayerWin() override { return won; }
    void ShowHub(uint32_t key) override { calls.push_back("show " + std::to_string(key)); }
    void LogTelemetry(int category, int code, const char* text) override {
        calls.push_back("telemetry " + std::to_string(category) + " " + std::to_string(code) + " '" + text +
                        "'");
    }
    void ResetCodeEntryForNewCareer() override { calls.push_back("code entry"); }
    void EmptyPlayedMovies() override { calls.push_back("played movies"); }
    void StartNewCareerGame() override { calls.push_back("career game"); }
    uint32_t race = 0;
    bool won = false;
    std::vector<std::string> calls;
};

// The career game's hubs and tiers, each hub pointing at the tier that
// lists it.
class CareerProgress : public CareerData {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the hubs and tiers exist only
        // while its data does.
        CareerData::SetUp();
        for (uint32_t key : {kHubOneAtATime, kHubPoints, kHubChallenge, kHubCustom, kHubMarkers})
            hubs[key] = std::make_unique<GHub>(key);
        tier = std::make_unique<GTier>(kTier);
        next = std::make_unique<GTier>(kNextTier);
        // The challenge and custom hubs get no tier here; the unlock cases below depend on that.
        hubs[kHubOneAtATime]->SetTier(tier.get());
        hubs[kHubPoints]->SetTier(tier.get());
        hubs[kHubMarkers]->SetTier(next.get());
        std::vector<GHub*> list;
        // The map iterates by ascending key, so the career gets its hubs in key order and not in
        // the order of the list above.
        for (auto& [key, hub] : hubs)
            list.push_back(hub.get());
        career = std::make_unique<GCareer>(list, std::vector<GTier*>{tier.get(), next.get()});
    }
    void TearDown() override {
        // The career was given raw pointers to the hubs, and the hubs to the tiers, so the owners
        // go in that order: career, hubs, tiers.
        career.reset();
        hubs.clear();
        tier.reset();
        next.reset();
        CareerData::TearDown();
    }
    // Takes only keys created in SetUp: for another key the map would insert an empty pointer, and
    // this would dereference it.
    GHub& Hub(uint32_t key) { return *hubs[key]; }
    RecordingRewards rewards;
    // Holds a reference to the member above it. Members are destroyed in reverse order, so each
    // Scoped object must be declared after its fake to be gone before it.
    CareerRewardsService::Scoped installed{rewards};
    FakeCareerServices services;
    CareerServicesService::Scoped installedServices{services};
    std::map<uint32_t, std::unique_ptr<GHub>> hubs;
    std::unique_ptr<GTier> tier, next;
    std::unique_ptr<GCareer> career;
};

TEST_F(CareerProgress, HubUnlockingFollowsTierAndEntryFlags) {
    EXPECT_TRUE(career->IsTierUnlocked(*tier)) << "the tier starts unlocked";
    EXPECT_FALSE(career->IsTierUnlocked(*next));
    EXPECT_EQ(career->FindHubEntry(kHubPoints)->flags, CareerHubEntry::kUnlocked)
        << "its starting hub is unlocked with it";
    EXPECT_TRUE(career->NewlyUnlockedHubs().empty()) << "a reset career starts with none to show";

    // In the flags 0x2 is unlocked and 0x8 completed, so 0xA is both. Completion alone does not
    // open a hub (0x8 gives false), and a one-at-a-time hub closes again once completed.
    struct {
        const char* what;
        uint32_t hub, flags;
        bool tierUnlocked, unlocked;
    } cases[] = {
        {"not a career hub", kHubCustom, 0, false, true},
        {"career hub without tier", kHubChallenge, 0, false, true},
        {"tier locked", kHubPoints, 0x2, false, false},
        {"entry not unlocked", kHubPoints, 0x8, true, false},
        {"unlocked", kHubPoints, 0x2, true, true},
        {"unlocked and completed", kHubPoints, 0xA, true, true},
        {"one at a time, unlocked", kHubOneAtATime, 0x2, true, true},
        {"one at a time, completed: closed", kHubOneAtATime, 0xA, true, false},
    };
    for (auto c : cases) {
        if (CareerHubEntry* e = career->FindHubEntry(c.hub)) e->flags = c.flags;
        // Both entries are overwritten, not or-ed, so a row does not depend on the rows before it.
        career->FindTierEntry(kTier)->flags = c.tierUnlocked ? CareerTierEntry::kUnlocked : 0;
        EXPECT_EQ(career->IsHubUnlocked(Hub(c.hub)), c.unlocked) << c.what;
    }
    // The challenge hub above was open without a tier and with flags 0; this hub stays shut
    // without a tier even though its entry says unlocked.
    Hub(kHubMarkers).SetTier(nullptr);
    career->FindHubEntry(kHubMarkers)->flags = CareerHubEntry::kUnlocked;
    EXPECT_FALSE(career->IsHubUnlocked(Hub(kHubMarkers))) << "without tier, locked by its attribute";
}

TEST_F(CareerProgress, UnlockingRedeemsMarkersOnce) {
    // Unlock is called on the current tier but opens the one after it. The repeat must add no
    // markers, or the list would hold eight instead of four.
    tier->Unlock();
    tier->Unlock();
    EXPECT_EQ(rewards.markers, (std::vector<int>{15, 15, 15, 16})) << "the next tier's markers, once";
    EXPECT_TRUE(career->IsTierUnlocked(*next));
    EXPECT_TRUE(career->HasHubEntryFlag(Hub(kHubChallenge), CareerHubEntry::kUnlocked))
        << "its starting hub is unlocked";
    // This hub belongs to the tier just unlocked, but its own entry is not unlocked yet, and both
    // are needed.
    EXPECT_FALSE(career->IsHubUnlocked(Hub(kHubMarkers)));
    next->Unlock(); // no next tier: nothing
    EXPECT_EQ(rewards.markers.size(), 4u);

    rewards.markers.clear();
    career->UnlockHub(Hub(kHubMarkers));
    career->UnlockHub(Hub(kHubMarkers));
    EXPECT_EQ(rewards.markers, (std::vector<int>{15, 15, 15, 15, 15, 16, 16, 16, 16, 16}));
    EXPECT_TRUE(career->IsHubUnlocked(Hub(kHubMarkers)));
    // One entry after two calls: the repeat is not listed twice, and the challenge hub, unlocked
    // along with its tier, is not listed at all.
    ASSERT_EQ(career->NewlyUnlockedHubs().size(), 1u);
    EXPECT_EQ(career->NewlyUnlockedHubs()[0], &Hub(kHubMarkers));
}

TEST_F(CareerProgress, DominatingTheLastHubRemembersTheTierAndCountsFollowCompletion) {
    // The completed flag has to be in the entry before the increment, because the increment is
    // what checks whether the tier's hubs are all complete.
    career->FindHubEntry(kHubPoints)->flags |= CareerHubEntry::kCompleted;
    tier->IncrementHubDominated();
    EXPECT_EQ(career->GetRememberedTier(), nullptr) << "one career hub of the tier is not complete";
    career->FindHubEntry(kHubOneAtATime)->flags |= CareerHubEntry::kCompleted;
    tier->IncrementHubDominated();
    EXPECT_EQ(career->GetRememberedTier(), tier.get());
    // Two hubs have been dominated, but the previous count stays at 1 until the tier is
    // acknowledged, then moves to 2.
    EXPECT_EQ(tier->GetPreviousDominated(), 1u);
    career->AcknowledgeEliteTier();
    EXPECT_EQ(career->GetRememberedTier(), nullptr);
    EXPECT_EQ(tier->GetPreviousDominated(), 2u);
    EXPECT_FALSE(career->AreAllTierHubsComplete(0x1234u));

    // The marker hub is outside the progression (its attribute 0xCFBB1A59).
    career->FindHubEntry(kHubMarkers)->flags |= CareerHubEntry::kCompleted;
    // Five hubs exist; without the marker hub and the custom hub, which is no career hub, 3
    // remain. Three entries carry the completed flag, but the marker hub's is not counted, which
    // gives 2.
    EXPECT_EQ(career->CountProgressionHubs(), 3u);
    EXPECT_EQ(career->CountCompletedCareerHubs(), 2u);

    EXPECT_FALSE(Hub(kHubPoints).HasDoneIntroNIS());
    Hub(kHubPoints).SetDoneIntroNIS();
    Hub(kHubPoints).SetDoneUnlockNIS();
    EXPECT_TRUE(Hub(kHubPoints).HasDoneIntroNIS());
    EXPECT_FALSE(Hub(kHubPoints).HasDoneDelayedNIS());
    EXPECT_TRUE(Hub(kHubPoints).HasDoneUnlockNIS());
    // The hub's setters write into the career's entry. 0xE00 covers the bits 0x200, 0x400 and
    // 0x800; intro and unlock leave 0xA00, so 0x400 is still clear, in line with the delayed check
    // above.
    EXPECT_EQ(career->FindHubEntry(kHubPoints)->flags & 0xE00u, 0xA00u);
    Hub(kHubCustom).SetDoneIntroNIS();
    EXPECT_FALSE(Hub(kHubCustom).HasDoneIntroNIS()) << "only career hubs keep cinematic flags";
}

TEST_F(CareerProgress, EventResultsCountPerRaceMode) {
    struct {
        uint32_t race;
        bool won;
        // Pointer to member that picks the counters a race should change, so one loop body serves
        // all four modes.
        CareerSavedBlock::ModeCounters CareerSavedBlock::*mode;
    } cases[] = {{kGripLap, true, &CareerSavedBlock::grip},
                 {kDriftRule0, false, &CareerSavedBlock::drift},
                 {kDragRule3, true, &CareerSavedBlock::drag},
                 {kSpeedRule1, false, &CareerSavedBlock::speed}};
    for (auto c : cases) {
        services.race = c.race;
        services.won = c.won;
        // Taken anew for each row, as the counts add up over the loop. Comparing the whole block
        // also catches a change to another mode or to an unrelated field. A lost race raises
        // finished only.
        const CareerSavedBlock before = career->SavedBlock();
        career->CountEventResult();
        CareerSavedBlock want = before;
        ++(want.*c.mode).finished;
        if (c.won) ++(want.*c.mode).won;
        EXPECT_EQ(std::memcmp(&career->SavedBlock(), &want, sizeof(want)), 0) << std::hex << c.race;
    }
    const CareerSavedBlock before = career->SavedBlock();
    services.race = kUnknownRace;
    career->CountEventResult();
    EXPECT_EQ(std::memcmp(&career->SavedBlock(), &before, sizeof(before)), 0) << "no race: nothing";
}

TEST_F(CareerProgress, SavedHubRestoreAndNewCareer) {
    // A reference into the career, so the checks below see what the restore and the new career do
    // to the block.
    CareerSavedBlock& saved = career->SavedBlock();
    saved.hub.hubKey = kHubPoints;
    saved.hub.points[0] = 900;
    career->RestoreSavedHub();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"show " + std::to_string(kHubPoints)}));
    // Static on GHub, so it is not tied to this career; it must read false again once NewCareer
    // has run.
    EXPECT_TRUE(GHub::IsResetSuppressed());
    EXPECT_FALSE(career->HasSavedHub());
    EXPECT_EQ(saved.hub.points[0], 0u);
    saved.hub.hubKey = 0x1234u;
    career->RestoreSavedHub();
    EXPECT_EQ(services.calls.size(), 1u) << "a key naming no hub is only cleared";

    services.calls.clear();
    // Unlocked, completed and one cinematic bit (0x200): the reset must clear them all, not just
    // the progress bits.
    career->FindHubEntry(kHubOneAtATime)->flags = 0x20A;
    career->FindHubEntry(kHubOneAtATime)->value = 5;
    career->ResetHubEntry(Hub(kHubOneAtATime));
    EXPECT_EQ(career->FindHubEntry(kHubOneAtATime)->flags, 0u);
    EXPECT_EQ(career->FindHubEntry(kHubOneAtATime)->value, 0u);
    // Leaves traces in hub, tier, vehicle and counters, so that each reset checked after NewCareer
    // has something to undo.
    career->FindHubEntry(kHubMarkers)->flags = 0x2;
    career->FindTierEntry(kNextTier)->flags = 0x2;
    career->SetPlayerVehicleDestroyed();
    saved.careerStarted = 1;
    saved.grip.won = 3;
    career->NewCareer();
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"telemetry 0 0 ''", "code entry", "played movies", "career game"}));
    EXPECT_FALSE(GHub::IsResetSuppressed());
    EXPECT_FALSE(career->IsCareerStarted());
    EXPECT_FALSE(career->IsPlayerVehicleDestroyed());
    EXPECT_EQ(saved.grip.won, 0u);
    EXPECT_EQ(career->FindHubEntry(kHubMarkers)->flags, 0u);
    EXPECT_EQ(career->FindTierEntry(kNextTier)->flags, 0u);
    // The first tier is not left at zero like the next one: a new career needs one open tier to
    // start from.
    EXPECT_EQ(career->FindTierEntry(kTier)->flags, CareerTierEntry::kUnlocked);
    EXPECT_EQ(career->FindHubEntry(kHubCustom)->hubKey, kHubCustom) << "other hubs keep their entries";
}

} // namespace
