// The event being raced: heats tallied by time and by points, the grids, the
// rewards and the bounds of its tables, over a roster of opponents held by
// the test and a small gameplay data file with races and reward tuning.
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "game/flow/GameMode.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/GameplayStartup.h"
#include "gameplay/tests/RaceRig.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kRaceRoot = 0xD1E66B67u;   // "race"
constexpr uint32_t kGrip = 0x53000001u;       // type 6, start place absent
constexpr uint32_t kGripBack = 0x53000002u;   // type 6, start place -1
constexpr uint32_t kHeats = 0x53000003u;      // type 0, three heats
constexpr uint32_t kDrag = 0x53000004u;       // type 16
constexpr uint32_t kPoints = 0x53000005u;     // type 9
constexpr uint32_t kNoGrid = 0x53000006u;     // type 6 with the no-grid flag
constexpr uint32_t kRival = 0x54000001u;      // a rival character with three cars
constexpr uint32_t kPresetDrag = 0x54100001u; // class column 3
constexpr uint32_t kPresetGrip = 0x54100002u; // class column 0
constexpr uint32_t kPresetGrip2 = 0x54100003u;
constexpr uint32_t kRivalCarFlag = 0x22B910A8u;
constexpr uint32_t kStartPlace = 0x05E907A7u;
constexpr uint32_t kNoGridFlag = 0x8CB01ABFu;

// The entry for a place sits at place - 1: the reward cases expect 1000 for place 1 and 100 for
// place 4. Places 0 and 9 have no entry and pay 0.
constexpr float kPlaceRewards[4] = {1000.0f, 500.0f, 250.0f, 100.0f};
// The reward cases expect 500 for 90 s against a target of 100 s, which is this tuning times the
// share of the target saved: 5000 * (100 - 90) / 100.
constexpr float kTimeBonusTuning = 5000.0f;
constexpr float kBaseTuning = 300.0f;

// Builds the gameplay data in memory: a class for races and characters, and a second class whose
// default collection holds the reward tuning. The tests rely on these values, so a change to a
// race's heats, start place or flags here changes what they must expect.
GameplayData::PackParts EventCore() {
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t f32 = Attrib::StringToKey("QZ::Reflection::Float");
    const uint32_t b8 = Attrib::StringToKey("QZ::Reflection::Bool");
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, CollectionKeyTypeKey(), 4, true);
    for (uint32_t k : {GRaceParameters::kRaceKind, GRaceParameters::kRaceSubType, GEvent::kHeatCountAttribute,
                       kStartPlace})
        w.Define(C, k, i32, 4);
    w.Define(C, kNoGridFlag, b8, 1);
    w.Define(C, kRivalCarFlag, b8, 1);
    w.Define(C, GCharacterKeys::kOpponentType, i32, 4);
    w.Define(C, GCharacterKeys::kCarList, CollectionKeyTypeKey(), 4, true);
    w.AddCollection(C, kRival);
    w.Set(C, kRival, GCharacterKeys::kOpponentType, int32_t(3));
    // The order matters to the rival's car test. The drag car comes first so that the search has
    // to pass over it, and two cars of the grip class follow so that the first of them has to be
    // picked.
    const uint32_t cars[3] = {kPresetDrag, kPresetGrip, kPresetGrip2};
    w.SetArray(C, kRival, GCharacterKeys::kCarList, 4, 3, cars);
    w.Define(C, GEvent::kRaceList, CollectionKeyTypeKey(), 4, true);

    w.AddCollection(C, kRaceRoot);
    struct Race {
        uint32_t key;
        int32_t kind, sub, heats, startPlace;
        bool noGrid;
    };
    // The columns after the key are kind, sub-type, heats, start place and the no-grid flag. The
    // event sees the race type, not the kind: kind 3 gives type 6, for example, and kind 6 gives
    // type 16.
    const Race races[] = {{kGrip, 3, 0, 1, 0, false},   {kGripBack, 3, 0, 1, -1, false},
                          {kHeats, 1, 0, 3, 0, false},  {kDrag, 6, 0, 2, 0, false},
                          {kPoints, 4, 0, 1, 0, false}, {kNoGrid, 3, 0, 1, 0, true}};
    for (const Race& r : races) {
        w.AddCollection(C, r.key, kRaceRoot);
        w.Set(C, r.key, GRaceParameters::kRaceKind, r.kind);
        w.Set(C, r.key, GRaceParameters::kRaceSubType, r.sub);
        w.Set(C, r.key, GEvent::kHeatCountAttribute, r.heats);
        // A start place of 0 is left out of the data altogether, so kGrip tests a race without the
        // attribute and kGripBack one that stores -1.
        if (r.startPlace != 0) w.Set(C, r.key, kStartPlace, r.startPlace);
        if (r.noGrid) w.Set(C, r.key, kNoGridFlag, uint8_t(1));
        // Just one race carries this flag. The test that wins a rival's car runs on it.
        if (r.key == kGrip) w.Set(C, r.key, kRivalCarFlag, uint8_t(1));
    }
    w.AddCollection(C, GEvent::kEventCollection);

    // The tuning lives in a class of its own, read through its default collection. The place
    // rewards are an array of four floats, and the time bonus and base reward are single floats.
    const uint32_t T = GEvent::kTuningClass;
    w.AddClass(T, 0);
    w.Define(T, GEvent::kPlaceRewards, f32, 4, true);
    w.Define(T, GEvent::kTimeBonus, f32, 4);
    w.Define(T, GEvent::kBaseReward, f32, 4);
    w.AddCollection(T, Attrib::kDefaultCollectionKey);
    w.SetArray(T, Attrib::kDefaultCollectionKey, GEvent::kPlaceRewards, 4, 4, kPlaceRewards);
    w.Set(T, Attrib::kDefaultCollectionKey, GEvent::kTimeBonus, kTimeBonusTuning);
    w.Set(T, Attrib::kDefaultCollectionKey, GEvent::kBaseReward, kBaseTuning);
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// The opponents of the test, filed by key as the manager files them.
class Roster : public EventServices {
public:
    // The map owns the opponents and keeps them sorted by key. GetOpponents therefore lists them
    // in ascending key order, which the tests count on as the entry order.
    std::map<uint32_t, std::unique_ptr<GOpponent>> opponents;
    // A key without an entry here rates 0, because PerformanceRating looks it up with operator[].
    std::map<uint32_t, float> ratings;
    std::map<uint32_t, uint32_t> characters;
    std::vector<uint32_t> knownCars;
    // A log of the cars handed out, as preset and class value. GiveCareerCar gives nothing and
    // just adds to it.
    std::vector<std::pair<uint32_t, int>> givenCars;
    std::vector<uint32_t> repaired;
    int destroyCalls = 0;
    int pickerClears = 0;
    bool meter = false;

    // Opponents start in the entered state unless told otherwise, so that Prepare takes them. The
    // returned reference stays good while other opponents come and go, since each lives on the
    // heap, but adding the same key again destroys the earlier one.
    GOpponent& Add(uint32_t key, uint32_t faces, int state = GOpponent::kStateEntered) {
        auto o = std::make_unique<GOpponent>(faces, key);
        o->SetState(state);
        // Taken before the move, because o is empty once the map owns the opponent.
        GOpponent& ref = *o;
        opponents[key] = std::move(o);
        return ref;
    }
    GOpponent* FindOpponent(uint32_t key) override {
        const auto it = opponents.find(key);
        return it == opponents.end() ? nullptr : it->second.get();
    }
    void GetOpponents(std::vector<GOpponent*>& out) override {
        out.clear();
        for (auto& [key, o] : opponents)
            out.push_back(o.get());
    }
    void DestroyMarkedOpponents() override {
        ++destroyCalls;
        // Erasing an entry destroys its opponent, so pointers to a marked opponent must not be
        // used after this call.
        std::erase_if(opponents,
                      [](const auto& kv) { return kv.second->GetState() == GOpponent::kStateRemove; });
    }
    void ClearOpponentPickers() override { ++pickerClears; }
    float PerformanceRating(GOpponent& o, int) override { return ratings[o.GetKey()]; }
    void Repair(GOpponent& o) override { repaired.push_back(o.GetKey()); }
    bool HasDamageMeter() override { return meter; }
    // An opponent without a character answers 0. The count check also keeps the lookup from adding
    // an empty entry to the map.
    uint32_t CharacterKey(const GOpponent& o) override {
        return characters.count(o.GetKey()) ? characters[o.GetKey()] : 0;
    }
    bool IsCareerCarKnown(uint32_t preset) override {
        return std::find(knownCars.begin(), knownCars.end(), preset) != knownCars.end();
    }
    void GiveCareerCar(uint32_t preset, int classValue) override {
        givenCars.emplace_back(preset, classValue);
    }
};

constexpr uint32_t kAI = GOpponent::kLocal | GOpponent::kArtificial;
constexpr uint32_t kPlayer = GOpponent::kLocal | GOpponent::kHuman;

// Runs the event over real gameplay data while the roster stands in for the opponent manager. A
// typical test adds opponents, calls Enter, then for each heat calls AdvanceHeat, Result for the
// entrants and Tally, and reads the outcome through Overall or Slot.
class Event : public RaceRig::RaceFixture {
protected:
    void SetUp() override {
        RaceFixture::SetUp();
        mData = std::make_unique<GManagerBase>();
        ASSERT_TRUE(mData->LoadCoreFromImage(GameplayData::WriteDataFile({EventCore()}), 0));
        // The data is published before the race database is built, and the event comes last, when
        // races can be looked up. TearDown takes them down in the reverse order.
        PublishGameplayData(mData.get());
        mDatabase = std::make_unique<GRaceDatabase>();
        ASSERT_TRUE(mData->CompleteInitialisation());
        mEvent = GEvent::Create();
    }
    void TearDown() override {
        GEvent::Destroy();
        mDatabase.reset();
        PublishGameplayData(nullptr);
        mData.reset();
        Attrib::Database::Get().CollectGarbage();
        RaceFixture::TearDown();
    }
    // Changes the race status's race without setting up the event again. The entrants stay as they
    // are, so one field can be gridded for several races in turn.
    void RaceOf(uint32_t key) { mRace->SetRaceParameters(mDatabase->FindRace(key)); }
    // Enters the roster's opponents that are in state 3, in key order.
    void Enter() { mEvent->Prepare(); }
    // Files a result for the heat the event is in, so SetHeat or AdvanceHeat must come first. The
    // arguments run score, points, time. Place 0 means not placed, and in races by time the tests
    // pass the time as the score too.
    void Result(uint32_t key, float score, float points, float time, uint32_t reason = kFinished,
                int place = 0) {
        GHeatResult r{place, -1, 0, score, points, time, reason};
        mEvent->SetRacerHeatResult(mRoster.FindOpponent(key), r);
    }
    // Holds what Tally has worked out so far. The key must belong to an entrant: for other
    // opponents GetRacerHeatResult returns null, which is dereferenced here.
    const GHeatResult& Overall(uint32_t key) {
        return *mEvent->GetRacerHeatResult(mRoster.FindOpponent(key), GEvent::kOverall);
    }
    int Slot(uint32_t key) { return mRoster.FindOpponent(key)->GetRacerSlot(); }

    Roster mRoster;
    // Declared after mRoster so that the roster exists before it is installed and is still there
    // when the installation ends.
    EventServicesService::Scoped mRosterInstalled{mRoster};
    std::unique_ptr<GManagerBase> mData;
    std::unique_ptr<GRaceDatabase> mDatabase;
    // Not owned: GEvent keeps the single instance. A test that destroys and remakes the event must
    // fetch this pointer again.
    GEvent* mEvent = nullptr;
};

TEST_F(Event, SetupTakesTheRacesHeatsAndRankingRule) {
    struct Case {
        uint32_t race;
        bool single;
        int heats;
        bool lowerIsBetter;
    };
    // The second case asks for a single heat of a race that has three and gets 1. The points race
    // is the one where a higher score is better.
    const Case cases[] = {{kHeats, false, 3, true}, {kHeats, true, 1, true}, {kPoints, false, 1, false}};
    for (const Case& c : cases) {
        const uint32_t key = mEvent->SetupEvent(c.race, c.single);
        EXPECT_EQ(key, mEvent->GetKey());
        EXPECT_NE(key, GEvent::kEventCollection) << "the event runs on its own copy";
        EXPECT_EQ(mDatabase->FindRaceOrAlias(key), mDatabase->FindRace(c.race));
        EXPECT_EQ(mEvent->GetHeatCount(), c.heats) << std::hex << c.race;
        EXPECT_EQ(mEvent->IsLowerBetter(), c.lowerIsBetter) << std::hex << c.race;
    }
    // A key naming no race keeps the list as it stands.
    mEvent->SetupEvent(0x12345678u, false);
    // The 1 is left over from kPoints, the last case above.
    EXPECT_EQ(mEvent->GetHeatCount(), 1);

    // Heats run from -1 to the last; a single heat is the last once started.
    EXPECT_EQ(mEvent->GetHeat(), -1);
    EXPECT_FALSE(mEvent->IsLastHeat());
    EXPECT_TRUE(mEvent->AdvanceHeat());
    EXPECT_TRUE(mEvent->IsFirstHeat());
    EXPECT_TRUE(mEvent->IsLastHeat());
    EXPECT_FALSE(mEvent->IsMultiHeat());
    // Past the last heat AdvanceHeat answers false and leaves the heat where it was.
    EXPECT_FALSE(mEvent->AdvanceHeat());
    EXPECT_EQ(mEvent->GetHeat(), 0);
}

TEST_F(Event, ThreeHeatsByTimeRankAnEntrantWithoutTimesLast) {
    mRoster.Add(1, kAI);
    mRoster.Add(2, kAI);
    mRoster.Add(3, kAI);
    mRoster.Add(4, kAI, 2); // ready, not entered
    mEvent->SetupEvent(kHeats, false);
    Enter();
    ASSERT_EQ(mEvent->GetEntrantCount(), 3);
    // Times per heat; entrant 3 never sets one. Entrant 2 is out of heat 2,
    // which neither counts nor names its overall reason.
    const float times[3][3] = {{60.0f, 58.0f, 61.0f}, {59.0f, 57.0f, 50.0f}, {0.0f, 0.0f, 0.0f}};
    // Indexed like the times, by entrant and then by heat. Entrant 2's 50 s in the last heat would
    // be the best time of all, but it was knocked out there.
    const uint32_t reasons[3][3] = {{kFinished, kFinished, kFinished},
                                    {kFinished, kCrossedLine, kKnockedOut},
                                    {kFinished, kFinished, kFinished}};
    for (int h = 0; h < 3; ++h) {
        ASSERT_TRUE(mEvent->AdvanceHeat());
        EXPECT_EQ(mEvent->IsFirstHeat(), h == 0) << h;
        for (uint32_t key = 1; key <= 3; ++key)
            Result(key, times[key - 1][h], 10.0f * float(h + 1), times[key - 1][h], reasons[key - 1][h]);
        // The overall entries are brought up to date after each heat, not once at the end.
        mEvent->Tally();
    }
    // The best counting times are 57 s for entrant 2 and 58 s for entrant 1. Entrant 3's 0 is the
    // lowest number but means no time, so it must not win a ranking where lower is better.
    EXPECT_EQ(Overall(2).place, 1);
    EXPECT_EQ(Overall(1).place, 2);
    EXPECT_EQ(Overall(3).place, 3);
    EXPECT_FLOAT_EQ(Overall(2).raceTime, 57.0f);
    EXPECT_FLOAT_EQ(Overall(1).score, 58.0f);
    EXPECT_EQ(Overall(2).finishReason, uint32_t(kCrossedLine));
    EXPECT_EQ(Overall(1).finishReason, uint32_t(kFinished));
    EXPECT_TRUE(mEvent->IsLastHeat());
    // Compares addresses: the first place is the stored overall entry itself, not a copy of it.
    EXPECT_EQ(mEvent->GetFirstPlaceEntry(), &Overall(2));
}

TEST_F(Event, PointsKeepTheBestHeatNotTheSum) {
    mRoster.Add(1, kAI); // A: 300, 300
    mRoster.Add(2, kAI); // B: 450, 100
    Enter();
    // No race is set up here, so the ranking rule and the number of heats are set by hand.
    mEvent->SetLowerIsBetter(false);
    mEvent->SetHeatCount(2);
    const float scores[2][2] = {{300.0f, 300.0f}, {450.0f, 100.0f}};
    for (int h = 0; h < 2; ++h) {
        mEvent->AdvanceHeat();
        Result(1, scores[0][h], scores[0][h], 0.0f);
        Result(2, scores[1][h], scores[1][h], 0.0f);
        mEvent->Tally();
    }
    // A sum would put A first with 600 against 550. The best heat puts B first with 450 against
    // 300.
    EXPECT_EQ(Overall(2).place, 1);
    EXPECT_EQ(Overall(1).place, 2);
    EXPECT_FLOAT_EQ(Overall(2).points, 450.0f);
    EXPECT_FLOAT_EQ(Overall(1).points, 300.0f);
}

TEST_F(Event, ATotalledHeatWipesScorePointsAndTime) {
    mRoster.Add(1, kAI);
    mRoster.Add(2, kAI);
    Enter();
    mEvent->SetHeatCount(2);
    // Heat 0: the overall entry takes the totalled heat's place.
    mEvent->AdvanceHeat();
    Result(1, 70.0f, 5.0f, 70.0f, kFinished, 1);
    Result(2, 65.0f, 7.0f, 65.0f, kTotalled, 2);
    mEvent->Tally();
    EXPECT_EQ(Overall(2).place, 2);
    EXPECT_EQ(Overall(2).score, 0.0f);
    EXPECT_EQ(Overall(2).points, 0.0f);
    EXPECT_EQ(Overall(2).raceTime, 0.0f);
    // Heat 1: a good time first, then totalled again; with no time left it
    // ranks last.
    mEvent->AdvanceHeat();
    Result(1, 72.0f, 5.0f, 72.0f, kFinished, 1);
    // Both the place and the 60 s would win this heat, so the checks below show that being
    // totalled outweighs them. Entrant 1 then leads on its own times.
    Result(2, 60.0f, 9.0f, 60.0f, kTotalled, 1);
    mEvent->Tally();
    EXPECT_EQ(Overall(2).raceTime, 0.0f);
    EXPECT_EQ(Overall(2).finishReason, uint32_t(kTotalled));
    EXPECT_EQ(Overall(1).place, 1);
    EXPECT_EQ(Overall(2).place, 2);
}

TEST_F(Event, TablesAreNeverIndexedOutside) {
    // One more than the event can hold. Entry goes in key order, so key 9 is the one left out.
    for (uint32_t key = 1; key <= 9; ++key)
        mRoster.Add(key, kAI);
    Enter();
    EXPECT_EQ(mEvent->GetEntrantCount(), 8) << "a ninth entrant is refused";
    EXPECT_FALSE(mEvent->AddEntrant(mRoster.FindOpponent(9)));
    GOpponent* outsider = mRoster.FindOpponent(9);
    GOpponent* first = mRoster.FindOpponent(1);
    EXPECT_EQ(mEvent->GetRacerHeatResult(outsider, 0), nullptr);
    EXPECT_EQ(mEvent->GetReward(outsider), nullptr);
    for (int i : {-1, 4, 1000})
        EXPECT_EQ(mEvent->GetRacerHeatResult(first, i), nullptr) << i;
    // Index 3 can be read, although a heat numbered 3 stores nothing, as the loop below shows.
    EXPECT_NE(mEvent->GetRacerHeatResult(first, 3), nullptr);

    // Before the first heat and past the third nothing is stored or tallied.
    for (int heat : {-1, 3, 7}) {
        mEvent->SetHeat(heat);
        Result(1, 50.0f, 1.0f, 50.0f, kFinished, 1);
        mEvent->Tally();
        // The loop takes in the overall entry, so a tally outside the heats must leave that alone
        // as well.
        for (int i = 0; i <= GEvent::kOverall; ++i)
            EXPECT_EQ(mEvent->GetRacerHeatResult(first, i)->score, 0.0f) << heat << " " << i;
    }
    // Nothing placed: no first place and no fourth of a group.
    EXPECT_EQ(mEvent->GetFirstPlaceEntry(), nullptr);
    EXPECT_EQ(mEvent->GetFirstPlaceScore(), 0.0f);
    EXPECT_EQ(mEvent->FindPlaceFourOfGroup(0), nullptr);
    // The fourth place matches by the group's low byte.
    GHeatResult* r = mEvent->GetRacerHeatResult(mRoster.FindOpponent(5), GEvent::kOverall);
    r->place = 4;
    // The low byte of 0x101 is 1, so the entry answers to group 1 and not to group 0.
    r->group = 0x101;
    EXPECT_EQ(mEvent->FindPlaceFourOfGroup(1), r);
    EXPECT_EQ(mEvent->FindPlaceFourOfGroup(0), nullptr);
    r->place = 1;
    r->score = 42.0f;
    EXPECT_FLOAT_EQ(mEvent->GetFirstPlaceScore(), 42.0f);
}

TEST_F(Event, PerformanceGridPutsTheWeakestHumanThirdUnlessTheRaceSaysOtherwise) {
    struct Case {
        uint32_t race;
        // These are grid slots counted from 0. In the performance grids others holds the slots of
        // 13 and then 12, but in the race without one it holds those of 12 and then 13, hence the
        // two branches below.
        int human, weakestAI, others[2];
    };
    // Start place -1 keeps the grid; a start place of 0 (absent) moves the
    // player to the front; a race without a performance grid is in entry
    // order.
    const Case cases[] = {
        {kGripBack, 2, 0, {1, 3}},
        {kGrip, 0, 2, {1, 3}},
        {kNoGrid, 0, 1, {2, 3}},
    };
    mRoster.Add(10, kPlayer);
    mRoster.Add(11, kAI);
    mRoster.Add(12, kAI);
    mRoster.Add(13, kAI);
    // By rating the computer cars line up as 11, 13, 12, and the human goes in third: 11, 13, 10,
    // 12. For kGrip the human trades places with the car in front, giving 10, 13, 11, 12, so the
    // cars between do not shift.
    mRoster.ratings = {{10, 0.1f}, {11, 0.4f}, {12, 0.6f}, {13, 0.5f}};
    Enter();
    for (const Case& c : cases) {
        RaceOf(c.race);
        mEvent->AssignGridPositions();
        EXPECT_EQ(Slot(10), c.human) << std::hex << c.race;
        EXPECT_EQ(Slot(11), c.weakestAI) << std::hex << c.race;
        // The others by rating: 13 (0.5) before 12 (0.6).
        if (c.race != kNoGrid) {
            EXPECT_EQ(Slot(13), c.others[0]) << std::hex << c.race;
            EXPECT_EQ(Slot(12), c.others[1]) << std::hex << c.race;
        } else {
            EXPECT_EQ(Slot(12), c.others[0]);
            EXPECT_EQ(Slot(13), c.others[1]);
        }
    }
    // Online, the grid is in entry order whatever the race.
    RaceOf(kGripBack);
    // The mode flags are global, so they are saved here and put back before the checks. The race
    // is kGripBack, which put the human in slot 2 offline, so slot 0 shows that the online rule
    // won.
    const uint32_t flags = GetGameModeFlags();
    SetGameModeFlags(kGameMode_Online);
    mEvent->AssignGridPositions();
    SetGameModeFlags(flags);
    EXPECT_EQ(Slot(10), 0);
    EXPECT_EQ(Slot(13), 3);
}

TEST_F(Event, LastHeatPutsTheHumanOnPoleBesideTheLeader) {
    mRoster.Add(1, kAI);
    mRoster.Add(2, kAI);
    mRoster.Add(3, kPlayer);
    mRoster.Add(4, kAI);
    Enter();
    RaceOf(kDrag);
    mEvent->SetHeatCount(2);
    // Heats count from 0, so heat 1 of 2 is the last.
    mEvent->SetHeat(1);
    // Names the leader by hand instead of running and tallying a first heat. The two cars left
    // over fill slots 2 and 3 in entry order.
    mEvent->GetRacerHeatResult(mRoster.FindOpponent(4), GEvent::kOverall)->place = 1;
    mEvent->AssignGridPositions();
    EXPECT_EQ(Slot(3), 0);
    EXPECT_EQ(Slot(4), 1);
    EXPECT_EQ(Slot(1), 2);
    EXPECT_EQ(Slot(2), 3);
}

// The drawn grid is a permutation; the human of a drift race starts on pole
// and never beside a totalled car; without a human the grid is only drawn.
TEST_F(Event, RandomGridKeepsTheHumanAwayFromATotalledCar) {
    mRoster.Add(1, kPlayer);
    for (uint32_t key = 2; key <= 6; ++key)
        mRoster.Add(key, kAI);
    Enter();
    // The draw is random, so a single round could pass by luck.
    for (int round = 0; round < 20; ++round) {
        // Whichever car is drawn beside the pole is totalled.
        for (uint32_t key = 2; key <= 6; ++key)
            mRoster.FindOpponent(key)->SetDamage(0.0f);
        mEvent->AssignRandomGrid(true);
        ASSERT_EQ(Slot(1), 0);
        uint32_t beside = 0;
        for (uint32_t key = 2; key <= 6; ++key)
            if (Slot(key) == 1) beside = key;
        ASSERT_NE(beside, 0u);
        // The first draw shows which car stands beside the pole. Totalling that one gives the
        // second draw a car it has to keep out of slot 1.
        mRoster.FindOpponent(beside)->SetDamage(3.0f);
        mEvent->AssignRandomGrid(true);
        std::vector<int> slots;
        for (uint32_t key = 1; key <= 6; ++key)
            slots.push_back(Slot(key));
        std::sort(slots.begin(), slots.end());
        // Sorted, the slots must be exactly 0 to 5: no slot is shared and none is left empty.
        EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        for (uint32_t key = 2; key <= 6; ++key) {
            if (Slot(key) == 1) {
                EXPECT_NE(mRoster.FindOpponent(key)->GetDamageState(), 4);
            }
        }
    }
    mRoster.opponents.erase(1);
    // The erase destroyed the human's opponent, so the entrants are taken again from the five that
    // remain.
    mEvent->Prepare();
    mEvent->AssignRandomGrid(true);
    std::vector<int> slots;
    for (uint32_t key = 2; key <= 6; ++key)
        slots.push_back(Slot(key));
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(Event, RewardsForPlaceTimeAndDamage) {
    struct Case {
        const char* what;
        uint32_t race;
        int place;
        float time, points, damage;
        uint32_t reason;
        GEventReward want;
    };
    // Damage costs nothing up to 1, and up to 2 the part above 1 is the share of the base reward
    // lost: 1.6 leaves 300 * (1 - 0.6) = 120. A share of 0.97 is over 0.95 and leaves 0, as does
    // 2.5. Points are cut to whole numbers, 1234.7 to 1234, and a racer knocked out gets nothing
    // even in first place.
    const Case cases[] = {
        {"90 s against a target of 100", kGrip, 1, 90.0f, 0.0f, 0.0f, kFinished, {1000, 300, 500}},
        {"slower than the target", kGrip, 2, 110.0f, 0.0f, 0.0f, kFinished, {500, 300, 0}},
        {"points races pay their points", kPoints, 4, 90.0f, 1234.7f, 0.0f, kFinished, {100, 300, 1234}},
        {"no place, no place reward", kGrip, 0, 90.0f, 0.0f, 0.0f, kFinished, {0, 300, 500}},
        {"a place past the table", kGrip, 9, 90.0f, 0.0f, 0.0f, kFinished, {0, 300, 500}},
        {"damage past a third costs its share", kGrip, 1, 90.0f, 0.0f, 1.6f, kFinished, {1000, 120, 500}},
        {"a share above 0.95 costs it all", kGrip, 1, 90.0f, 0.0f, 1.97f, kFinished, {1000, 0, 500}},
        {"slight damage costs nothing", kGrip, 1, 90.0f, 0.0f, 0.9f, kFinished, {1000, 300, 500}},
        {"past two thirds no base", kGrip, 1, 90.0f, 0.0f, 2.5f, kFinished, {1000, 0, 500}},
        {"out of the race", kGrip, 1, 90.0f, 0.0f, 0.0f, kKnockedOut, {0, 0, 0}},
    };
    GOpponent& o = mRoster.Add(1, kPlayer);
    o.SetTargetTime(100.0f);
    // The damage cases are run with a damage meter present.
    mRoster.meter = true;
    for (const Case& c : cases) {
        o.SetDamage(c.damage);
        // No case expects -1, so a reward left unset would show up.
        GEventReward r{-1, -1, -1};
        const GHeatResult overall{c.place, 0, 0, c.time, c.points, c.time, c.reason};
        // Works from the result passed in, so the opponent need not be entered and no heat has to
        // be run.
        GEvent::ComputeEventReward(&o, r, overall, mDatabase->FindRace(c.race));
        EXPECT_EQ(r.placeReward, c.want.placeReward) << c.what;
        EXPECT_EQ(r.baseReward, c.want.baseReward) << c.what;
        EXPECT_EQ(r.bonus, c.want.bonus) << c.what;
    }
}

TEST_F(Event, CleanupRemovesComputerDriversAndLeaversAndRepairsOnline) {
    mRoster.Add(1, kPlayer);
    mRoster.Add(2, kAI);
    mRoster.Add(3, GOpponent::kRemote | GOpponent::kHuman, GOpponent::kStateLeaving);
    mRoster.Add(4, GOpponent::kRemote | GOpponent::kHuman);
    mEvent->SetupEvent(kHeats, false);
    Enter();
    // Makes the world report an online game, the case in which the opponents that stay are
    // repaired.
    mWorld.values[GEvent::kOnlineItem] = 1;
    mEvent->Cleanup();
    EXPECT_EQ(mRoster.destroyCalls, 1);
    // Opponent 2 goes as a computer driver and 3 because it is leaving. The remote human 4 stays,
    // so being remote is no reason for removal.
    EXPECT_EQ(mRoster.opponents.size(), 2u);
    EXPECT_NE(mRoster.FindOpponent(1), nullptr);
    EXPECT_NE(mRoster.FindOpponent(4), nullptr);
    EXPECT_EQ(mRoster.repaired, (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(mEvent->GetEntrantCount(), 0);
    EXPECT_EQ(mEvent->GetHeatCount(), 0);
    EXPECT_EQ(mEvent->GetHeat(), -1);

    // The quick event enters every opponent at once, in a single heat.
    mEvent->StartQuickEvent();
    EXPECT_EQ(mRoster.pickerClears, 1);
    EXPECT_EQ(mEvent->GetEntrantCount(), 2);
    EXPECT_EQ(mRoster.FindOpponent(4)->GetState(), GOpponent::kStateEntered);
    EXPECT_TRUE(mEvent->IsFirstHeat());
    EXPECT_TRUE(mEvent->IsLastHeat());
}

TEST_F(Event, CreatedOnceAndGoneAfterDestroy) {
    EXPECT_EQ(GEvent::Get(), mEvent);
    EXPECT_EQ(GEvent::Create(), mEvent);
    EXPECT_TRUE(GEvent::Exists());
    ASSERT_NE(mEvent->GetActivity(), nullptr);
    EXPECT_TRUE(mEvent->GetActivity()->IsWritable());
    // From here until the next Create mEvent points at a destroyed event and must not be used.
    GEvent::Destroy();
    EXPECT_FALSE(GEvent::Exists());
    // The boot-to-race switch starts the test event with every opponent.
    mRoster.Add(1, kPlayer, 1);
    mWorld.boot = true;
    mEvent = GEvent::Create();
    // The opponent is in state 1, which Prepare would not enter. The boot switch takes it in
    // regardless.
    EXPECT_EQ(mEvent->GetEntrantCount(), 1);
    EXPECT_EQ(mEvent->GetHeat(), 0);
    // With the boot switch on, a reset ends in heat 0 again and not in the -1 that Cleanup leaves.
    mEvent->Reset();
    EXPECT_EQ(mEvent->GetHeat(), 0);
    mWorld.boot = false;
}

// The gameplay activity's race runtime makes the event and drops it.
TEST_F(Event, TheRaceRuntimeMakesAndDropsTheEvent) {
    GameplayRaceRuntimeImpl runtime;
    // Drops the event that SetUp made, because the runtime works on the same single instance.
    runtime.DestroyEvent();
    EXPECT_EQ(GEvent::Get(), nullptr);
    runtime.CreateEvent();
    mEvent = GEvent::Get();
    ASSERT_NE(mEvent, nullptr);
    EXPECT_NE(mEvent->GetKey(), 0u);
    // The gameplay manager's peers name it as the current event.
    GRaceStatusPeers peers;
    EXPECT_EQ(peers.GetCurrentEventKey(), mEvent->GetKey());
    // TearDown calls GEvent::Destroy once more after this, so destroying must also work when there
    // is no event.
    runtime.DestroyEvent();
    EXPECT_EQ(peers.GetCurrentEventKey(), 0u);
}

// The local player's reward goes to the current hub; a win in a race that
// names it gives the player the rival's first known car of the race's class.
// In practice mode nothing is handed out.
TEST_F(Event, RewardsGoToTheHubAndAWinOverARivalGivesItsCar) {
    struct Presets : GameplayWorld {
        // The drag preset answers class 3 and the others class 0, which is the class the grip race
        // asks for.
        int PresetRideDiscipline(uint32_t key) override { return key == kPresetDrag ? 3 : 0; }
    } presets;
    GameplayWorldService::Scoped presetsInstalled(presets);
    GHub hub(0x55000001u);
    struct Parts : CareerSectionParts {
        GHub* hub = nullptr;
        GHub* CurrentHub() override { return hub; }
    } parts;
    parts.hub = &hub;
    CareerSectionPartsService::Scoped partsInstalled(parts);
    GCharacter rival(kRival);
    mRoster.Add(1, kPlayer).SetTargetTime(100.0f);
    mRoster.Add(2, kAI);
    mRoster.characters[2] = kRival;
    // The drag car is missing here and is of the wrong class too. That leaves the two grip cars,
    // and the first in the rival's list must be the one given.
    mRoster.knownCars = {kPresetGrip, kPresetGrip2};

    mEvent->SetupEvent(kGrip, false);
    Enter();
    mEvent->AdvanceHeat();
    Result(1, 90.0f, 0.0f, 90.0f, kFinished, 1);
    Result(2, 95.0f, 0.0f, 95.0f, kFinished, 2);
    mEvent->Tally();
    mEvent->BestowRewards();
    const GEventReward* player = mEvent->GetReward(mRoster.FindOpponent(1));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->placeReward, 1000);
    EXPECT_EQ(player->baseReward, 300);
    EXPECT_EQ(player->bonus, 500);
    EXPECT_EQ(mEvent->GetReward(mRoster.FindOpponent(2))->placeReward, 500);
    // The sum of the three parts: 1000 for the place, 300 base and 500 for beating the target by
    // 10 s. The computer racer's reward is worked out as well but does not go into this score.
    EXPECT_EQ(hub.GetPlayerScore(0), 1800u);
    EXPECT_EQ(hub.GetDoneKey(0), kGrip);
    EXPECT_EQ(mRoster.givenCars, (std::vector<std::pair<uint32_t, int>>{{kPresetGrip, 0}}));

    mEvent->Reset();
    hub.SetPracticeMode(true);
    // Puts the event back in a heat by hand, so that the result below is stored and tallied.
    mEvent->SetHeat(0);
    Result(1, 80.0f, 0.0f, 80.0f, kFinished, 1);
    mEvent->Tally();
    mEvent->BestowRewards();
    // The player wins again, and faster, yet the reward is 0. The hub's score and the list of cars
    // given stay as the first win left them.
    EXPECT_EQ(mEvent->GetReward(mRoster.FindOpponent(1))->placeReward, 0);
    EXPECT_EQ(hub.GetPlayerScore(0), 1800u);
    EXPECT_EQ(mRoster.givenCars.size(), 1u);
}

} // namespace
