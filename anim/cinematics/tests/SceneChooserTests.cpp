// Scene choice: category names, the name check with "HD", the intro pick
// and the countdown's remembered intro, the arrest heat clamp, the finish
// ranking, and the flag-girl and crowd choices by hub organisation.
#include "ai/IPerpetrator.h"
#include "anim/cinematics/NISActivity.h"
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/SceneChooser.h"
#include "anim/cinematics/SceneMemory.h"
#include "anim/cinematics/tests/SceneFixture.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"
#include "game/sim/Player.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace NIS;
using scenetest::AlignedBytes;

namespace {

// Answers the chooser's race questions from plain fields, so a test changes the race by assigning
// to them between calls. A hub exists exactly when org is 0 or more; the default -1 means no hub.
struct Race final : ChooserRace {
    bool career = true;
    int kind = 1, racers = 4, group = 0, org = -1;
    float heat = 0.0f;
    int ranking = 0; // 0: unknown
    bool HasCareer() override { return career; }
    bool HasHub() override { return org >= 0; }
    int HubOrganisation() override { return org; }
    int RaceKind() override { return kind; }
    int CompetingRacers() override { return racers; }
    int PlayerRacerGroup() override { return group; }
    float PlayerHeat() override { return heat; }
    bool PlayerRanking(int* r) override {
        // With ranking 0 the caller's value is left untouched and the call reports failure, which
        // IsPlayerRankedFirst takes as first place.
        if (ranking == 0) return false;
        *r = ranking;
        return true;
    }
};

// Each test starts with small scene tables, a scripted race and a vault of intro and arrest
// descriptions. Tests set fields of race and then ask the chooser.
class SceneChoice : public ::testing::Test {
protected:
    void SetUp() override {
        FileWriters::BundleWriter w;
        // SceneA is listed only with its HD ending, so asking for the plain name exercises the
        // second lookup. DEFAULT_Intro is listed so that its refusal as an explicit name can't be
        // put down to absence.
        NISWriters::AddSceneTables(w,
                                   {{"Intro01", 0, 0, 0, 0, 0},
                                    {"Intro02", 0, 0, 0, 0, 0},
                                    {"SceneAHD", 0, 0, 0, 0, 0},
                                    {"DEFAULT_Intro", 0, 0, 0, 0, 0},
                                    {"Busted01", 0, 0, 0, 0, 0},
                                    {"BustedDefault", 0, 0, 0, 0, 0}},
                                   {"NIS_None"}, {});
        // The bytes are kept in a member because TearDown looks the container up in them again to
        // unload it.
        tables = std::make_unique<AlignedBytes>(w.Finish());
        ASSERT_EQ(LoadSceneTables(tables->Find(kSceneTablesContainer)), 1);
        InstallChooserRace(&race);
        Attrib::Test::VaultWriter v("scene-choice");
        const uint32_t intType = Attrib::StringToKey("QZ::Reflection::Int32");
        // The fixed part of an intro description is 20 bytes: the name at 0, practice at 4, racer
        // count at 12, then single bytes for enabled at 17, take at 18 and countdown take at 19.
        // The three lists are separate array attributes.
        v.AddClass(kIntroClass, 20);
        v.Define(kIntroClass, kRaceKindsKey, intType, 4, true);
        v.Define(kIntroClass, kRacerGroupsKey, intType, 4, true);
        v.Define(kIntroClass, kHubOrganisationsKey, intType, 4, true);
        // Writes one intro description. Group 3 and organisation 7 are the same in each, and a
        // race with group 0 and no hub still matches them, so only the race kind and the enabled
        // byte tell the records apart here.
        auto intro = [&](uint32_t key, const char* name, uint8_t enabled, int32_t kindValue, int8_t take,
                         int8_t countdown) {
            v.AddCollection(kIntroClass, key);
            v.SetLayoutText(kIntroClass, key, 0, name);
            v.SetLayout<int32_t>(kIntroClass, key, 4, 2);  // any practice
            v.SetLayout<int32_t>(kIntroClass, key, 12, 5); // any racer count
            v.SetLayout<uint8_t>(kIntroClass, key, 17, enabled);
            v.SetLayout<int8_t>(kIntroClass, key, 18, take);
            v.SetLayout<int8_t>(kIntroClass, key, 19, countdown);
            const int32_t kinds[1] = {kindValue}, groups[1] = {3}, orgs[1] = {7};
            v.SetArray(kIntroClass, key, kRaceKindsKey, 4, 1, kinds);
            v.SetArray(kIntroClass, key, kRacerGroupsKey, 4, 1, groups);
            v.SetArray(kIntroClass, key, kHubOrganisationsKey, 4, 1, orgs);
        };
        // Kind 11 is not used by any race in these tests, so this record is reached only as the
        // fallback.
        intro(kDefaultDescription, "DEFAULT_Intro", 1, 11, 0, 9);
        // The two takes differ, so a test can tell which one was read: 2 for the intro itself, 4
        // for the countdown that follows it.
        intro(0x1001, "Intro01", 1, 1, 2, 4);
        intro(0x1002, "Intro02", 0, 1, 3, 5); // disabled
        v.AddClass(kArrestClass, 0);
        v.Define(kArrestClass, kArrestSceneKey, Attrib::StringToKey("EA::Reflection::Text"), 4);
        v.Define(kArrestClass, kArrestHeatsKey, Attrib::StringToKey("QZ::Reflection::UInt8"), 1, true);
        v.AddCollection(kArrestClass, kDefaultDescription);
        v.SetText(kArrestClass, kDefaultDescription, kArrestSceneKey, "BustedDefault");
        v.AddCollection(kArrestClass, 0x2001);
        v.SetText(kArrestClass, 0x2001, kArrestSceneKey, "Busted01");
        // Only heat 10 is listed, so Busted01 is chosen only when the heat has ended up at exactly
        // ten. The default arrest record has no heats at all.
        const uint8_t heats[1] = {10};
        v.SetArray(kArrestClass, 0x2001, kArrestHeatsKey, 1, 1, heats);
        vault = std::make_unique<Attrib::Test::LoadedVault>("scene-choice", v.Build());
    }
    // The race is uninstalled before the fixture that owns it goes away, and the tables are
    // unloaded while their bytes are still held.
    void TearDown() override {
        vault.reset();
        InstallChooserRace(nullptr);
        UnloadSceneTables(tables->Find(kSceneTablesContainer));
    }
    // The chooser rewrites the name in place, so it gets a writable copy, and the result is
    // whatever the buffer holds afterwards. The name must fit in kSceneNameSize with its
    // terminator. The take goes both in and out: a known explicit name can leave the caller's
    // value alone.
    std::string Choose(const char* category, const char* name, int* take, bool* known = nullptr) {
        char buffer[kSceneNameSize];
        std::strcpy(buffer, name);
        const bool k = CAnimChooser::Get().Choose(category, buffer, take);
        if (known != nullptr) *known = k;
        return buffer;
    }
    Race race;
    std::unique_ptr<AlignedBytes> tables;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

TEST(SceneTypes, ByCategoryNameIgnoringCase) {
    const struct {
        const char* name;
        int type;
    } cases[] = {{"Moment", 5},     {"moment", 5},        {"MOMENT", 5}, {"Momentx", 0}, {"Intro", 1},
                 {"FinishCam", 12}, {"HUB_Pinkslip", 16}, {"Crowd", 17}, {"", 0},        {nullptr, 0}};
    // The whole name has to match: Momentx gives 0 although it begins with a listed name, and so
    // do the empty and null names.
    for (const auto& c : cases)
        EXPECT_EQ(GetNISSceneType(c.name), c.type) << (c.name ? c.name : "(null)");
}

TEST_F(SceneChoice, ExplicitNamesAreCheckedWithHD) {
    int take = 5;
    bool known = false;
    EXPECT_EQ(Choose("Outro", "SceneA", &take, &known), "SceneAHD");
    EXPECT_TRUE(known);
    // The 5 set above survives, so a valid explicit name does not touch the take. An unknown one
    // turns the name into kAutomatic and the take into -1.
    EXPECT_EQ(take, 5);
    EXPECT_EQ(Choose("Outro", "Nowhere", &take, &known), kAutomatic);
    EXPECT_FALSE(known);
    EXPECT_EQ(take, -1);
    EXPECT_FALSE(IsValidSceneName("DEFAULT_Intro")); // listed, but never valid
    EXPECT_TRUE(IsValidSceneName("Intro01"));
}

TEST_F(SceneChoice, IntroPickAndTheCountdownAfterIt) {
    int take = 0;
    // Intro02 lists the same race kind, so repeated picks that all give Intro01 show that the
    // disabled record stays out.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Choose("Intro", kAutomatic, &take), "Intro01"); // the one enabled match
        EXPECT_EQ(take, 2);
    }
    // This depends on the intro picks just made: the countdown reuses the remembered Intro01 and
    // returns its countdown take, 4, in place of its intro take, 2.
    EXPECT_EQ(Choose("Countdown", kAutomatic, &take), "Intro01");
    EXPECT_EQ(take, 4);
    // Nothing qualifies: the default record.
    race.kind = 3;
    EXPECT_EQ(Choose("Intro", kAutomatic, &take), "DEFAULT_Intro");
    EXPECT_EQ(take, 0);
    // Without a career the hub test fails every record.
    race.kind = 1;
    race.career = false;
    EXPECT_EQ(Choose("Intro", kAutomatic, &take), "DEFAULT_Intro");
    // An explicit intro keeps its name; its countdown take comes from its record.
    race.career = true;
    // Naming a scene outright skips the enabled test, so the disabled Intro02 is accepted. Its
    // countdown take, 5, is stored for the countdown to come.
    EXPECT_EQ(Choose("Intro", "Intro02", &take), "Intro02");
    EXPECT_EQ(CAnimChooser::Get().countdownTake, 5);
}

// 12 is brought down to 10 and finds Busted01. A negative heat also ends at ten's record, not at
// the lowest heat. 5 is in no list, so the default record answers.
TEST_F(SceneChoice, ArrestHeatIsClampedToTen) {
    const struct {
        float heat;
        const char* scene;
    } cases[] = {{12.0f, "Busted01"}, {-1.0f, "Busted01"}, {10.0f, "Busted01"}, {5.0f, "BustedDefault"}};
    for (const auto& c : cases) {
        race.heat = c.heat;
        // Starts at a value other than 0 so that the chooser's own write shows.
        int take = 7;
        EXPECT_EQ(Choose("Arrest", kAutomatic, &take), c.scene) << c.heat;
        EXPECT_EQ(take, 0) << c.heat; // no camera takes loaded
    }
}

TEST_F(SceneChoice, RankingFlagGirlsAndCrowd) {
    EXPECT_TRUE(IsPlayerRankedFirst()); // unknown: first
    race.ranking = 2;
    EXPECT_FALSE(IsPlayerRankedFirst());
    race.ranking = 1;
    EXPECT_TRUE(IsPlayerRankedFirst());
    const struct {
        int org;
        int variant;
        const char* crowd;
    } cases[] = {{-1, 0, "keep"},      {0, 2, "HubCrowd08"}, {1, 1, "HubCrowd07"},
                 {2, 2, "HubCrowd06"}, {3, 1, "HubCrowd05"}, {4, 3, "HubCrowd03"},
                 {5, 0, "HubCrowd02"}, {6, 0, "HubCrowd01"}, {9, 0, "keep"}};
    // Organisations -1 (no hub) and 9 (outside the known ones) give variant 0 and leave the name
    // alone. 5 and 6 also have variant 0 but do get a crowd, so the two choices are independent.
    for (const auto& c : cases) {
        race.org = c.org;
        EXPECT_EQ(ChooseFlagGirlVariant(), c.variant) << c.org;
        // Filled afresh for each case, so a name left by the previous organisation can't pass for
        // an untouched one.
        char name[kSceneNameSize] = "keep";
        GetHubCrowdScene(name);
        EXPECT_STREQ(name, c.crowd) << c.org;
    }
}

} // namespace

namespace {

// The first local player and the car it drives.
class Driver final : public UCOM::Object, public IPlayer {
public:
    Driver() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
    ISimable* GetSimable() const override { return &car.simable; }
    // Mutable because GetSimable is const yet hands out a pointer through which the car can be
    // changed.
    mutable scenetest::RaceCar car;
};

// What the chooser reads of the race as gameplay keeps it: the race's kind
// and practice flag, the racers still in it, and the first player's racer
// (its group and its place, the finish camera's ranking); without a race or
// a career it answers "no race".
TEST(GameplayRace, TheChooserReadsTheRaceStatusAndThePlayersRacer) {
    GameplayChooserRace game;
    InstallChooserRace(&game);
    EXPECT_FALSE(game.HasCareer());
    EXPECT_FALSE(game.HasHub());
    EXPECT_EQ(game.RaceKind(), 0);
    EXPECT_EQ(game.HubOrganisation(), -1);
    EXPECT_TRUE(IsPlayerRankedFirst()); // no racer: first
    {
        // The player and the other car live in this inner scope and so outlast the race status,
        // which is destroyed by hand at its end.
        Driver player;
        scenetest::RaceCar other;
        GRaceStatus* race = GRaceStatus::CreateInstance();
        ASSERT_NE(race, nullptr);
        RaceRecord record{};
        // The parameters are built on a pointer to the record, and the fields filled in afterwards
        // are the ones the answers below reflect.
        GRaceParameters parameters(0u, &record);
        record.raceType = 19;       // a kind-7 race
        record.flags = 0x00100000u; // practice
        race->SetRaceParameters(&parameters);
        // The racer is tied to the player by the handle of the car the player's GetSimable
        // returns. The second racer belongs to no player and only raises the count to 2.
        GRacerInfo* mine = race->AddRacer(player.car.simable.GetInstanceHandle());
        ASSERT_NE(race->AddRacer(other.simable.GetInstanceHandle()), nullptr);
        ASSERT_NE(mine, nullptr);
        mine->group = 1;
        mine->place = 2;
        EXPECT_EQ(game.RaceKind(), 7);
        EXPECT_TRUE(game.IsPracticeRace());
        EXPECT_EQ(game.CompetingRacers(), 2);
        EXPECT_EQ(game.PlayerRacerGroup(), 1);
        EXPECT_EQ(game.LocalPlayerCount(), 1);
        EXPECT_FALSE(IsPlayerRankedFirst());
        // The place is read anew at each question, so changing it on the racer is enough to change
        // the ranking.
        mine->place = 1;
        EXPECT_TRUE(IsPlayerRankedFirst());
        // The parameters and their record are locals, so the race lets go of them before it is
        // destroyed and before they leave scope.
        race->SetRaceParameters(nullptr);
        GRaceStatus::DestroyInstance();
    }
    InstallChooserRace(nullptr);
}

} // namespace

namespace {

// At the countdown an intro keeps its start-line characters looping when
// the first drag kind (6 or 7) among its description's race kinds comes
// with a description whose second word (its practice selector) is 0.
TEST(CountdownLoop, TheFirstDragKindOfTheIntroDescriptionDecides) {
    Attrib::Test::VaultWriter v("countdown-loop");
    v.AddClass(kIntroClass, 20);
    v.Define(kIntroClass, kRaceKindsKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4, true);
    // In {1, 6} the 1 is passed over and 6 decides, with second word 0, so it loops. {6} with
    // second word 2 does not. {1, 8} and the empty list hold no drag kind, so a second word of 0
    // is not enough.
    const struct {
        uint32_t key;
        int32_t second;
        std::vector<int32_t> kinds;
        bool loops;
    } cases[] = {
        {0x3001, 0, {1, 6}, true},  {0x3002, 0, {7}, true}, {0x3003, 2, {6}, false},
        {0x3004, 0, {1, 8}, false}, {0x3005, 0, {}, false},
    };
    for (const auto& c : cases) {
        v.AddCollection(kIntroClass, c.key);
        v.SetLayout<int32_t>(kIntroClass, c.key, 4, c.second);
        // For the empty case the attribute is left out altogether, so the lookup also has to cope
        // with a description that has no race kinds.
        if (!c.kinds.empty())
            v.SetArray(kIntroClass, c.key, kRaceKindsKey, 4, uint16_t(c.kinds.size()), c.kinds.data());
    }
    Attrib::Test::LoadedVault vault("countdown-loop", v.Build());
    for (const auto& c : cases)
        EXPECT_EQ(LoopsCharactersAtCountdown(c.key), c.loops) << std::hex << c.key;
    EXPECT_FALSE(LoopsCharactersAtCountdown(0x3999)); // no description
}

} // namespace

namespace {

// A player's car that can be pursued: on the players' list, with a heat.
class PursuedCar final : public UCOM::Object {
public:
    // Joins the vehicle lists when built, which is what makes it findable as a player's vehicle,
    // and leaves them in its destructor so that no list keeps a dead vehicle. It has no simable,
    // so the heat must be reached without one.
    class Vehicle final : public StubVehicle {
    public:
        explicit Vehicle(PursuedCar* owner) : StubVehicle(owner), mOwner(owner) {
            JoinAllVehicles();
            JoinLists(1u << VEHICLE_PLAYERS);
        }
        ~Vehicle() override { JoinLists(0u); }
        ISimable* GetSimable() override { return nullptr; }
        const ISimable* GetSimable() const override { return nullptr; }
        const Vector3& GetPosition() const override { return mOwner->position; }
        const Attrib::Instance& GetVehicleAttributes() const override { return mOwner->attributes; }

    private:
        PursuedCar* mOwner;
    };
    // Only GetHeat carries information. SetHeat does nothing, so a test assigns the field
    // directly.
    class Heat final : public IPerpetrator {
    public:
        explicit Heat(UCOM::Object* owner) : IPerpetrator(owner) {}
        float heat = 0.0f;
        float GetHeat() const override { return heat; }
        void SetHeat(float) override {}
        bool HasHeatChangedOffRace() const override { return false; }
        void IgnoredValue(int) override {}
        int GetOffenceValue() const override { return 0; }
        void SetOffenceValue(int) override {}
        bool IsRacingWithTarget() const override { return false; }
        bool QueryFalse8() const override { return false; }
        bool GetFlagA() const override { return false; }
        bool GetFlagB() const override { return false; }
        bool GetImpactRatio(float*) const override { return false; }
        void AddOffenceB(int) override {}
        void AddOffenceA(int) override {}
        int GetOffenceA() const override { return 0; }
        int GetOffenceB() const override { return 0; }
        void ClearOffences() override {}
        void SetRacerRecord(GRacerInfo*) override {}
        GRacerInfo* GetRacerRecord() const override { return nullptr; }
        float GetLastClaimTime() const override { return 0.0f; }
        void RaisePeakValue(float) override {}
        float GetPeakValue() const override { return 0.0f; }
    };
    // Position and attributes are declared before the vehicle, which returns references to them,
    // so they are built before it and destroyed after it.
    Vector3 position{0, 0, 0};
    Attrib::Instance attributes;
    Vehicle vehicle{this};
    Heat perpetrator{this};
};

// The arrest's heat is the first player vehicle's pursuit heat.
TEST(GameplayRace, TheHeatIsTheFirstPlayerVehiclesPursuitHeat) {
    GameplayChooserRace game;
    // Asked before the car exists, because building it is what puts a vehicle on the players'
    // list. The object is questioned directly and needs no installing.
    EXPECT_EQ(game.PlayerHeat(), 0.0f); // no player vehicle
    PursuedCar car;
    car.perpetrator.heat = 4.5f;
    EXPECT_EQ(game.PlayerHeat(), 4.5f);
}

} // namespace
