/*
 * Runs the hub commands and the 140xx data ids against a small career built by CareerData. A test
 * either reads and writes ids through Dal(), or builds a command object, calls Execute and reads
 * its result members. Enter decides which hub the ids speak about, while MarkHub changes the
 * career entry of any hub, current or not. Command results are snapshots, so a test that changes
 * the career builds a new command to see the change.
 */
#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/tests/DALCareerData.h"
#include "frontend/dal/tests/DALWorld.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/StartupOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace DALTest;
using namespace DALHubCommands;

class Hub : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // The hub words outlive a single test, so they are cleared on the way in as well as on the
        // way out.
        DALHub::ResetWords();
    }
    void TearDown() override {
        // PlayerCountRules ends with playerCountOverride still at 3, so the startup options are
        // put back here for the tests that follow.
        ResetStartupOptions();
        DALHub::ResetWords();
        World::TearDown();
    }
    // Constructed with the fixture object, hence before SetUp, and destroyed after TearDown.
    CareerData data;
};

TEST_F(Hub, IdsOfTheCurrentHub) {
    // Starts at 9, a value none of these ids gives, so a refusal that still writes its default can
    // be told from one that writes nothing.
    int v = 9;
    EXPECT_FALSE(Dal().GetInt(14016, &v, -1, -1, -1));
    EXPECT_EQ(v, 4) << "without a hub: 4 and false";
    EXPECT_TRUE(Dal().GetInt(14017, &v, -1, -1, -1));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(Int(14022), 1) << "no hub counts as a career hub";
    EXPECT_FALSE(Dal().GetInt(14001, &v, -1, -1, -1));

    const struct {
        uint32_t hub;
        int difficulty, careerHub, kind2;
    } cases[] = {{kCareerHubA, 3, 1, 0}, {kLevelHub, 4, 0, 1}, {kFirstChallenge, 1, 1, 0}};
    // Each round enters another hub and asks the same four ids, so an answer kept from the
    // previous hub would show up.
    for (const auto& c : cases) {
        data.Enter(c.hub);
        EXPECT_EQ(Int(14016), c.difficulty) << std::hex << c.hub;
        EXPECT_EQ(Int(14022), c.careerHub);
        EXPECT_EQ(Int(14023), c.kind2);
        EXPECT_EQ(Int(14001), int(c.hub));
    }
    data.Enter(kCareerHubA);
    EXPECT_EQ(Int(14003), 2);
    // The argument is a race index counted from 0: with 2 races, index 1 is the last one and 2 is
    // refused.
    EXPECT_EQ(Int(14008, 1), int(kCareerDrift));
    EXPECT_FALSE(Dal().GetInt(14008, &v, 2, -1, -1)) << "past the races";
    EXPECT_EQ(Int(14005), 100);
    EXPECT_EQ(Int(14006), 200);
    EXPECT_EQ(Int(14015), 1);
    EXPECT_FALSE(Dal().GetInt(14004, &v, 2, -1, -1)) << "players are 0 and 1";

    // The hub's one-shot notice reads once.
    data.Hub(kCareerHubA).SetTrackRecordFlag();
    EXPECT_EQ(Int(14030), 1);
    EXPECT_EQ(Int(14030), 0);

    // Won and dominated from the career entry; a flag-0x69DB2C6D hub is
    // never won.
    data.MarkHub(kCareerHubA, 0x4);
    // Marking B does not make it current: the next two reads still speak of A, and B's own answers
    // appear only after Enter.
    data.MarkHub(kCareerHubB, 0x4 | 0x8);
    EXPECT_EQ(Int(14009), 1);
    EXPECT_EQ(Int(14010), 0);
    data.Enter(kCareerHubB);
    EXPECT_EQ(Int(14009), 0);
    EXPECT_EQ(Int(14010), 1);
    EXPECT_EQ(Int(14020), 1);

    // Selecting hubs by index and key; an unknown key is refused.
    EXPECT_TRUE(Dal().SetInt(14001, int(kLevelHub), -1, -1, -1));
    // Compares addresses: the key must select the game's own hub object.
    EXPECT_EQ(data.game->GetCurrentHub(), &data.Hub(kLevelHub));
    EXPECT_FALSE(Dal().SetInt(14001, 0x12345678, -1, -1, -1));
    EXPECT_EQ(Int(14027, 0), int(data.game->GetHubByIndex(0)->GetCollectionKey()));
    EXPECT_FALSE(Dal().GetInt(14027, &v, 9999, -1, -1));
}

TEST_F(Hub, PlayerCountRules) {
    EXPECT_EQ(Int(14026), 1);
    EXPECT_TRUE(Dal().SetInt(14024, 1, -1, -1, -1));
    EXPECT_EQ(Int(14026), 2);
    EXPECT_EQ(Int(14024), 1);
    EXPECT_TRUE(Dal().SetInt(14024, 0, -1, -1, -1));
    // The override beats the stored choice: 14024 was just set to 0, which alone would give 1
    // player, yet 14026 reads 3 and 14024 reads 1.
    TheStartupWords.playerCountOverride = 3;
    EXPECT_EQ(Int(14026), 3);
    EXPECT_EQ(Int(14024), 1);
}

TEST_F(Hub, KingHubsListFiveRacesAtMost) {
    GetKingHubData king(kKingHub);
    ASSERT_TRUE(king.Execute());
    EXPECT_EQ(king.mKind, 5);
    EXPECT_EQ(king.mRaceCount, 5);
    // The image name is hashed with FEHashUpper but the event labels with StringHash, so an
    // expected value must use the matching function.
    EXPECT_EQ(king.mImage, FEHashUpper("king_flow_grip_bg"));
    // King hub labels start at 11, so slot 0 is EVENT_11 and slot 4 is EVENT_15; the ordinary hub
    // below has EVENT_01 in slot 1.
    EXPECT_EQ(king.mEventLabels[0], StringHash("EVENT_11"));
    EXPECT_EQ(king.mEventLabels[4], StringHash("EVENT_15"));
    GetKingHubData plain(kCareerHubA);
    plain.Execute();
    EXPECT_EQ(plain.mImage, 0u);
    EXPECT_EQ(plain.mKind, -1) << "no king hub keeps the caller's kind";
    EXPECT_EQ(plain.mEventLabels[1], StringHash("EVENT_01"));
    GetKingHubData missing(0x1234);
    EXPECT_FALSE(missing.Execute());
    EXPECT_EQ(missing.mRaceCount, 0);
}

TEST_F(Hub, SelectCarPostsToThePortOfItsFlag) {
    // Static because the listeners are plain function pointers and cannot capture a local. It
    // therefore survives the test body and must be cleared before use.
    static std::vector<std::pair<uint32_t, int32_t>> heard;
    heard.clear();
    auto listen =
        [](uint32_t port) {
            // The unary plus turns each lambda into a function pointer, which gives both branches
            // of the conditional one common type.
            return Hermes::SubscribeFunction<Hermes::MHubCarChanged>(
            port == 0 ? +[](const Hermes::Message& m) {
                heard.push_back({0, static_cast<const Hermes::MHubCarChanged&>(m).CarHandle});
            }
                      : +[](const Hermes::Message& m) {
                            heard.push_back({1, static_cast<const Hermes::MHubCarChanged&>(m).CarHandle});
                        },
            port == 0 ? Hermes::Ports::kGameplay : Hermes::Ports::kFrontend);
        };
    const uint32_t a = listen(0), b = listen(1);
    // The last argument picks the port: false goes to gameplay, recorded as 0, and true to the
    // frontend, recorded as 1. Both listeners stay subscribed throughout, so a message on the
    // wrong port would also be recorded.
    SelectCar offline(7, 0, false), online(8, 1, true);
    offline.Execute();
    online.Execute();
    // The messages wait in the general queue until it is pumped, so this has to come before the
    // listeners are removed.
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    Hermes::Unsubscribe(a);
    Hermes::Unsubscribe(b);
    EXPECT_EQ(heard, (std::vector<std::pair<uint32_t, int32_t>>{{0, 7}, {1, 8}}));
}

TEST_F(Hub, MapHubsMarkTheNextHubAndShowOneShowdown) {
    GetMapHubs map(true);
    ASSERT_TRUE(map.Execute());
    ASSERT_EQ(map.mTiers.size(), 11u);
    const MapTierEntry& start = map.mTiers[0];
    EXPECT_EQ(start.leadHub, kFirstChallenge);
    // The lead hub of the first tier is the one to play next while it is
    // neither unlocked, won nor dominated: the first mark of the map.
    auto find = [](const MapTierEntry& tier, uint32_t key) -> const MapHubEntry* {
        for (const MapHubEntry& e : tier.hubs)
            if (e.key == key) return &e;
        return nullptr;
    };
    const MapHubEntry* first = find(start, kFirstChallenge);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->flags & (kMapHubUnlocked | kMapHubNext), uint32_t(kMapHubNext));
    EXPECT_EQ(find(start, kCareerHubA)->flags & kMapHubNext, 0u) << "not a lead hub";
    EXPECT_EQ(find(start, kHiddenHub), nullptr) << "outside the progression";
    const MapHubEntry* levels = find(start, kLevelHub);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(levels->flags & (kMapHubNotCareer | kMapHubPlayModes), kMapHubNotCareer | kMapHubPlayModes);
    EXPECT_EQ(levels->detail, StringHash("HUB_DIFFICULTY_8"));
    // A hub's number (its icon's on the map) is the one its name is made of.
    EXPECT_EQ(levels->number, 12);
    // The number is padded to three digits: 12 becomes HUB_NAME_012.
    EXPECT_EQ(levels->nameHash, StringHash("HUB_NAME_012"));
    EXPECT_EQ(start.hubs.back().number, 99) << "the garage";

    const MapTierEntry& showdowns = map.mTiers[10];
    EXPECT_NE(find(showdowns, kShowdown1), nullptr);
    EXPECT_EQ(find(showdowns, kShowdown2), nullptr) << "until the first showdown is beaten";
    EXPECT_EQ(showdowns.leadHub, kShowdown1);
    // Bit 0x4 counts as beaten. The next map drops the first showdown, and the second takes its
    // place as lead hub.
    data.MarkHub(kShowdown1, 0x4);
    GetMapHubs after(true);
    after.Execute();
    EXPECT_EQ(find(after.mTiers[10], kShowdown1), nullptr);
    EXPECT_NE(find(after.mTiers[10], kShowdown2), nullptr);
    EXPECT_EQ(after.mTiers[10].leadHub, kShowdown2);

    data.MarkHub(kFirstChallenge, 0x2);
    // The older map still says next, since it was filled before bit 0x2 was set; only the map
    // built below sees the hub as unlocked.
    EXPECT_EQ(find(after.mTiers[0], kFirstChallenge)->flags & kMapHubNext, uint32_t(kMapHubNext));
    GetMapHubs unlocked(true);
    unlocked.Execute();
    EXPECT_EQ(find(unlocked.mTiers[0], kFirstChallenge)->flags & (kMapHubUnlocked | kMapHubNext),
              uint32_t(kMapHubUnlocked));
    // Asking for every hub shows both showdowns.
    GetMapHubs every(true, true);
    // The first showdown is beaten by now, so a map without the second argument would list
    // kShowdown2 alone.
    every.Execute();
    EXPECT_NE(find(every.mTiers[10], kShowdown1), nullptr);
    EXPECT_NE(find(every.mTiers[10], kShowdown2), nullptr);

    // Newly unlocked hubs: a hub counts when it is new; the list empties
    // unless kept.
    data.career->UnlockHub(data.Hub(kCareerHubB));
    GetMapHubs fresh(true);
    fresh.Execute();
    // Works on the tiers of another command through their address, so fresh must outlive it.
    // Passing false means the career's list is not kept, which is why it is empty afterwards.
    GetNewlyUnlockedHubs kept(&fresh.mTiers, false);
    ASSERT_TRUE(kept.Execute());
    ASSERT_EQ(kept.mFirst.size(), 1u);
    EXPECT_EQ(kept.mFirst[0]->key, kCareerHubB);
    EXPECT_TRUE(data.career->NewlyUnlockedHubs().empty());
}

TEST_F(Hub, RequiredCarsAndOrganisationNames) {
    GetRequiredCarsToRaceHub cars(kLevelHub);
    ASSERT_TRUE(cars.Execute());
    EXPECT_TRUE(cars.mNeeded[0] && cars.mNeeded[1] && cars.mNeeded[2]);
    EXPECT_FALSE(cars.mNeeded[3]);
    GetHubIsType six(kCareerHubA, 6), two(kCareerHubA, 2);
    six.Execute();
    two.Execute();
    EXPECT_TRUE(six.mResult);
    EXPECT_FALSE(two.mResult);
    // KeyTexts answers a label key with K and its eight hex digits, so the text expected below
    // reveals which key was looked up.
    KeyTexts texts;
    DALTextsService::Scoped textsInstalled(texts);
    GetHubOrgName org(kCareerHubA);
    org.Execute();
    EXPECT_STREQ(org.mText, "K2131C80B");
}

} // namespace
