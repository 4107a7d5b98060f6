/*
 * Checks the race progress table on its own, then the race database and the race status on
 * gameplay data built for the purpose. The RaceDatabase fixture loads a core image before its
 * tests and hands them the database as mDatabase; the pack test builds its own manager and data
 * file instead. Statistics, peers and world are replaced by recording fakes installed through
 * scoped objects, which have to be in place before the tested code asks for them. Races are found
 * by collection key, while their progress is kept under the hash of the event ID, so several tests
 * fetch both.
 */
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/ISelectionSet.h"
#include "gameplay/RaceServices.h"
#include "gameplay/tests/GameplayCoreTest.h"
#include "gameplay/tests/RaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace RaceTest;

// Writes a queued statistic as "statistic:value:kind:key" and cuts the value to an integer, so
// 61.5 is logged as 61. Submits are counted apart from the rows, as adding and submitting are
// separate calls.
class RecordingStats final : public OnlineStatUpdates {
public:
    void Add(int statistic, float value, int kind, const char* key) override {
        rows.push_back(std::to_string(statistic) + ":" + std::to_string(int(value)) + ":" +
                       std::to_string(kind) + ":" + key);
    }
    void Submit() override { ++submits; }
    std::vector<std::string> rows;
    int submits = 0;
};

TEST(RaceProgress, CompletionAvailabilityAndAFullTable) {
    RaceProgressTable table(2);
    // Play mode 3 sets 0x02, and the first completion in a mode also sets 0x20, giving 0x22. Play
    // mode 1 sets 0x01, so the later call adds 0x01 and 0x20 to 0x02 and gives 0x23.
    table.MarkCompleted(0xA, 3);
    EXPECT_EQ(table.Record(0).flags, 0x22u);
    table.AcknowledgeNew(0xA);
    table.MarkCompleted(0xA, 3);
    EXPECT_EQ(table.Record(0).flags, 0x02u) << "a second completion sets 0x20 no more";
    table.MarkCompleted(0xA, 1);
    EXPECT_EQ(table.Record(0).flags, 0x23u) << "the first completion in another play mode is new";

    // Asking about an unknown key has a side effect: the second of the two records now belongs to
    // 0xB, so the table is full for the steps that follow.
    EXPECT_FALSE(table.TestFlags(0xB, 0x01));
    EXPECT_EQ(table.Record(1).key, 0xBu) << "a test claims the record";
    // Full: nothing more is claimed and nothing changes.
    EXPECT_EQ(table.FindOrAdd(0xC), nullptr);
    EXPECT_FALSE(table.TestFlags(0xC, 0xFF));
    RaceProgressRecord r{};
    EXPECT_FALSE(table.GetRecord(0xC, &r));
    EXPECT_EQ(table.GetBestScore(0xC), 0u);
    // For a key that found no room, calls that would change a record must do nothing instead of
    // writing to another key's record; the two checks on the records below would show it.
    table.MarkCompleted(0xC, 3);
    table.ResetRecord(0xC);
    table.AcknowledgeNew(0xC);
    EXPECT_EQ(table.Record(0).key, 0xAu);
    EXPECT_EQ(table.Record(1).flags, 0u);
    EXPECT_EQ(table.FindOrAdd(0), nullptr) << "key 0 marks free records";

    // The key stays when the record is reset. Setting it to 0 would mark the slot free and leave a
    // gap in front of 0xB.
    table.ResetRecord(0xA);
    EXPECT_EQ(table.Record(0).key, 0xAu) << "a reset record keeps its place";
    EXPECT_EQ(table.Record(0).flags, 0u);
    EXPECT_TRUE(table.GetRecord(0xB, &r)) << "records after it stay reachable";
}

TEST(RaceProgress, RecordScoresAndBestsQueueOnlineStatistics) {
    RecordingStats stats;
    OnlineStatUpdatesService::Scoped scoped(stats);
    RaceProgressTable table(4);
    // Record score 1000: 1200 beats it, 1500 beats 1200, 1300 does not.
    struct {
        uint32_t score;
        bool broken;
        uint32_t best;
    } events[] = {{1200, true, 1200}, {1500, true, 1500}, {1300, false, 1500}};
    for (auto e : events) {
        // The bar is the higher of the given record score and the stored best: 1300 is above 1000
        // but below the stored 1500, so the best stays.
        EXPECT_EQ(table.CheckRecordBroken(0x5, 1000.0f, e.score), e.broken) << e.score;
        EXPECT_EQ(table.GetBestScore(0x5), e.best);
    }
    EXPECT_TRUE(table.TestFlags(0x5, 0x40));
    EXPECT_FALSE(RaceProgressTable(1).CheckRecordBroken(0x6, 2000.0f, 1500));
    // A broken record queues its score twice, as statistic 4 with kind 0 and as statistic 5 with
    // kind 1; the key 0x5 is written as text without a prefix.
    EXPECT_EQ(stats.rows.front(), "4:1200:0:5");
    EXPECT_EQ(stats.rows[1], "5:1200:1:5");

    // Kind 3: race time and best lap kept lower, 0 counting as empty.
    stats.rows.clear();
    RacerResult racer{};
    racer.raceTime = 90;
    racer.bestLapTime = 30;
    racer.topSpeed = 61.5f;
    racer.distance = 4500;
    // Average speed is distance over time, 4500 / 90 = 50, and speeds are stored times 100: 5000
    // for the average and 6150 for the top speed of 61.5. The second result averages about 47 and
    // tops out at 50, so it replaces neither.
    table.UpdateBests(0x7, 3, racer);
    racer.raceTime = 95;
    racer.bestLapTime = 28;
    racer.topSpeed = 50;
    table.UpdateBests(0x7, 3, racer);
    RaceProgressRecord r{};
    ASSERT_TRUE(table.GetRecord(0x7, &r));
    float time, lap;
    // The record keeps times as the bits of a float in a 32-bit integer, so they are copied out
    // and not converted. 28 replaces 30, but 95 does not replace 90.
    std::memcpy(&time, &r.best[0], 4);
    std::memcpy(&lap, &r.best[1], 4);
    EXPECT_EQ(time, 90.0f);
    EXPECT_EQ(lap, 28.0f);
    EXPECT_EQ(r.bestTopSpeed, 6150);
    EXPECT_EQ(r.bestAverageSpeed, 5000);
    EXPECT_EQ(stats.submits, 2);
    // The second update sends the bests as they stand after it, not the new result: time 90 and
    // top speed 61, although it brought 95 and 50. Speeds go out under kinds 0 and 1, times under
    // kinds 0 and 2.
    const std::vector<std::string> second = {"0:61:0:7", "1:61:1:7", "2:50:0:7", "3:50:1:7",
                                             "6:90:0:7", "7:90:2:7", "8:28:0:7", "9:28:2:7"};
    EXPECT_EQ(std::vector<std::string>(stats.rows.begin() + 8, stats.rows.end()), second);

    // KeepLower without empty-is-zero keeps a stored 0.
    uint32_t stored = 0;
    // A stored 0 is lower than 5, so it stays; with the third argument true it counts as empty and
    // is overwritten.
    RaceProgressTable::KeepLower(5.0f, stored, false, 0, 1, 1);
    EXPECT_EQ(stored, 0u);
    RaceProgressTable::KeepLower(5.0f, stored, true, 0, 1, 1);
    EXPECT_NE(stored, 0u);
}

class RaceDatabase : public GameplayCoreTest {
protected:
    void SetUp() override { LoadCore(RaceCore()); }
};

TEST_F(RaceDatabase, FindsRacesByKeyHashAndIndex) {
    GRaceDatabase& db = *mDatabase;
    EXPECT_EQ(GRaceDatabase::Get(), &db);
    EXPECT_EQ(RaceProgressTable::Get(), &db.Progress());
    ASSERT_EQ(db.GetRaceCount(), 3u) << "races A, B and the one derived through A; not the template";
    EXPECT_EQ(db.Progress().GetCapacity(), 43u);
    GRaceParameters* a = db.FindRace(kRaceA);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(db.FindRace(kRaceDerived), nullptr);
    EXPECT_EQ(db.FindRace(kTemplateRace), nullptr);
    EXPECT_EQ(db.FindRace(kLayout), nullptr);
    EXPECT_EQ(db.FindRaceByEventIDHash(Attrib::StringToKey("sf.1.1.long1")), a);
    EXPECT_EQ(db.FindRaceByEventIDHash(0x1234), nullptr);
    EXPECT_EQ(db.GetRace(3), nullptr) << "past the end";
    EXPECT_EQ(db.GetTrackConfigNumber(kLayout), 0);
    EXPECT_EQ(db.GetTrackConfigNumber(0x999), -1);

    std::vector<std::pair<uint32_t, GRaceParameters*>> map = {
        {kRaceB, nullptr}, {0x42, nullptr}, {kRaceA, nullptr}};
    db.ResolveRaces(map);
    EXPECT_EQ(map[0].second, db.FindRace(kRaceB));
    EXPECT_EQ(map[1].second, nullptr);
    EXPECT_EQ(map[2].second, a);

    // Availability: race A (flag 0xB39ED8C3, 0xA4E6FCFD clear) is open for
    // kinds 0 and 3.
    const uint32_t hashA = a->GetEventIDHash();
    EXPECT_TRUE(db.Progress().TestFlags(hashA, 0x04));
    EXPECT_TRUE(db.Progress().TestFlags(hashA, 0x08));
    EXPECT_FALSE(db.Progress().TestFlags(hashA, 0x10));
    EXPECT_FALSE(db.IsRaceAvailable(hashA, 1));
    EXPECT_FALSE(db.IsRaceAvailable(0x77, 0)) << "no such race";
    db.UnlockRaceByHash(db.FindRace(kRaceB)->GetEventIDHash());
    EXPECT_TRUE(db.Progress().TestFlags(db.FindRace(kRaceB)->GetEventIDHash(), 0x0C));

    std::vector<std::pair<GRaceParameters*, int>> scores = {{a, 0}, {db.FindRace(kRaceB), 0}};
    // With a record score of 0, 700 counts as a new best. B has no score yet, so its entry stays
    // 0.
    db.Progress().CheckRecordBroken(hashA, 0, 700);
    db.Progress().FillBestScores(scores);
    EXPECT_EQ(scores[0].second, 700);
    EXPECT_EQ(scores[1].second, 0);
}

TEST_F(RaceDatabase, CustomRaceSlotsPurgeAndThePendingEvent) {
    GRaceDatabase& db = *mDatabase;
    GRaceParameters* a = db.FindRace(kRaceA);
    EXPECT_EQ(db.CreateCustomRace(nullptr), nullptr);
    GRaceCustom* slots[8];
    for (auto& s : slots)
        ASSERT_NE(s = db.CreateCustomRace(a), nullptr);
    EXPECT_EQ(db.CreateCustomRace(a), nullptr) << "a ninth custom race is refused";
    // Custom races follow the loaded ones in the index: with three loaded races, index 10 is the
    // eighth custom race and 11 is past the end.
    EXPECT_EQ(db.GetRace(db.GetRaceCount() + 7), slots[7]);
    EXPECT_EQ(db.GetRace(db.GetRaceCount() + 8), nullptr);
    EXPECT_EQ(db.FindRace(slots[3]->GetCollectionKey()), slots[3]);
    for (int i = 4; i < 8; ++i)
        db.DeleteCustomRace(slots[i]);

    // [A held, B, C held, D] -> [A, C].
    db.SetEventRace(slots[0], 3);
    // Holding works here because slots[0] is the pending event; slots[2] gets its held mark
    // directly. The purge deletes the unheld races and closes the gaps, so slots[2] moves to index
    // 1, and slots[1] and slots[3] must not be used afterwards.
    db.HoldEventRace(slots[0]);
    slots[2]->SetHeld(true);
    db.PurgeCustomRaces();
    ASSERT_EQ(db.GetCustomRaceCount(), 2u);
    EXPECT_EQ(db.GetCustomRace(0), slots[0]);
    EXPECT_EQ(db.GetCustomRace(1), slots[2]);
    EXPECT_EQ(db.GetCustomRace(2), nullptr);

    // Replacing the pending event deletes the held race it owned.
    db.SetEventRace(a, 1);
    EXPECT_EQ(db.GetCustomRaceCount(), 1u);
    EXPECT_EQ(db.GetCustomRace(0), slots[2]);
    EXPECT_EQ(db.GetEventRace(), a);
    EXPECT_EQ(db.GetEventPlayMode(), 1);
    // Holding a race that is not pending deletes it.
    GRaceCustom* extra = db.CreateCustomRace(a);
    // The race is gone after this call, so the pointer must not be used again. The pending event
    // at this point is still race A.
    db.HoldEventRace(extra);
    EXPECT_EQ(db.GetCustomRaceCount(), 1u);
    db.ClearEventRace();
    EXPECT_EQ(db.GetEventRace(), nullptr);
    EXPECT_EQ(db.GetEventPlayMode(), 0);
}

TEST_F(RaceDatabase, ZoneSwitchingAtTheStartFollowsCareerPlay) {
    GRaceDatabase& db = *mDatabase;
    GRaceParameters* a = db.FindRace(kRaceA);
    GRaceParameters* b = db.FindRace(kRaceB);
    EXPECT_TRUE(IsZoneSwitchingDisabledAtStart(a));
    EXPECT_FALSE(IsZoneSwitchingDisabledAtStart(b)) << "outside the career B names no text";
    // Play mode 3 on the pending event makes this career play. The answer depends on that shared
    // state and not just on the race passed in: B turns from false to true without changing
    // itself.
    db.SetEventRace(b, 3);
    EXPECT_TRUE(IsZoneSwitchingDisabledAtStart(b));
    EXPECT_TRUE(IsZoneSwitchingDisabledAtStart(a)) << "A's flag is clear: its other text counts";
    EXPECT_EQ(GetRaceMode(a), 1);
    EXPECT_EQ(GetRaceMode(b), 2);
}

} // namespace

namespace {

TEST(RaceDatabasePacks, RacesLoseAndRegainInstancesWithTheirPacks) {
    xj::core::testing::FileSysTestFolder folder;
    bSetDataFolder(folder.Folder().c_str());
    // Race P lives in its own pack "race_p", which its pack-name attribute
    // names too; race Q in "race_q".
    auto racePack = [](const char* name, uint32_t key, const char* eventID) {
        Attrib::VaultWriter w(name);
        w.AddCollection(kGameplayClassKey, key, kRaceRoot, sizeof(GameplayLayout));
        w.SetText(kGameplayClassKey, key, GRaceParameters::kEventID, eventID);
        w.SetText(kGameplayClassKey, key, GRaceParameters::kPackName, name);
        w.Set(kGameplayClassKey, key, GRaceParameters::kRaceKind, int32_t(2));
        const Attrib::VaultImage image = w.Build();
        return GameplayData::PackParts{name, image.mBin, image.mVlt};
    };
    const std::vector<uint8_t> file = GameplayData::WriteDataFile(
        {RaceCore(), racePack("race_p", 0x58000001, "p.1"), racePack("race_q", 0x58000002, "q.1")});
    // The same bytes go to disk and are loaded from memory below, so a pack that is preloaded
    // later matches the core the manager already knows.
    folder.Write("GLOBAL/GAMEPLAY.BIN", file);
    {
        GManagerBase data;
        ASSERT_TRUE(data.LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        data.LoadCore("GLOBAL\\GAMEPLAY.BIN"); // no compressed copy: refused, nothing kept
        ASSERT_TRUE(data.LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        PublishGameplayData(&data);
        {
            // The inner block ends the life of the database while the gameplay data are still
            // published; after that the pointer is withdrawn and the manager destroyed.
            GRaceDatabase db;
            ASSERT_TRUE(data.CompleteInitialisation());
            GRaceParameters* p = db.FindRace(0x58000001);
            GRaceParameters* q = db.FindRace(0x58000002);
            ASSERT_TRUE(p && q);
            EXPECT_EQ(data.FindPack("race_p")->Kind(), GameplayPack::kKindRaceNamed);
            // The race object outlives its pack: p stays usable without an instance, so a caller
            // has to check GetInstance before reading attributes through it.
            EXPECT_FALSE(p->GetInstance()) << "its pack went after start-up";
            EXPECT_EQ(p->GetRaceType(), 3) << "the record answers without the pack";
            EXPECT_EQ(db.FindRaceByEventIDHash(Attrib::StringToKey("q.1")), q);

            p->PreloadPacks();
            ASSERT_TRUE(data.FindPack("race_p")->IsLoaded());
            ASSERT_TRUE(p->GetInstance() && p->GetInstance()->IsValid()) << "rebuilt with its pack";
            db.SetEventRace(p, 3);
            // Loading race_q unloads race_p, which takes p's instance with it and, because p is
            // pending, the event race too.
            q->PreloadPacks();
            EXPECT_FALSE(data.FindPack("race_p")->IsLoaded()) << "one race-named pack at a time";
            EXPECT_FALSE(p->GetInstance());
            EXPECT_EQ(db.GetEventRace(), nullptr) << "the pending race went with its pack";
            EXPECT_TRUE(q->GetInstance() && q->GetInstance()->IsValid());
        }
        PublishGameplayData(nullptr);
    }
    Attrib::Database::Get().CollectGarbage();
}

} // namespace

namespace {

// The race status and career seen by the race database's result steps.
class ResultPeers final : public GameplayPeers {
public:
    bool HasRaceStatus() override { return race != nullptr; }
    GRaceParameters* GetRace() override { return race; }
    int GetPlayMode() override { return playMode; }
    // On failure the caller's result is left unwritten; on success it is cleared first, so the
    // fields other than the top speed read 0.
    bool GetFirstLocalRacerResult(RacerResult* out) override {
        if (!racer) return false;
        *out = RacerResult{};
        out->topSpeed = 30.0f;
        return true;
    }
    bool GetFirstLocalRacerEventPoints(uint32_t* out) override {
        *out = points;
        return racer;
    }
    uint32_t GetCurrentEventKey() override { return eventKey; }
    bool IsCurrentHubCareer() override { return careerHub; }
    void CountTrackRecord(int mode) override { counted.push_back(mode); }
    void MarkHubTrackRecord() override { ++hubMarks; }
    void NotifyProgressWrappers() override { ++notified; }
    GRaceParameters* race = nullptr;
    int playMode = 3;
    bool racer = true;
    uint32_t points = 0;
    uint32_t eventKey = 0;
    bool careerHub = true;
    std::vector<int> counted;
    int hubMarks = 0;
    int notified = 0;
};

int gRecordsBroken = 0;
int gBrokenMode = 0;
// The cast to the concrete message is valid because the function is subscribed for that message's
// kind alone.
void OnTrackRecordBroken(const Hermes::Message& m) {
    ++gRecordsBroken;
    gBrokenMode = static_cast<const Hermes::MNotifyTrackRecordBroken&>(m).RaceMode;
}

TEST_F(RaceDatabase, ResultsCountOnlyInCareerPlayWithALocalRacer) {
    GRaceDatabase& db = *mDatabase;
    ResultPeers peers;
    GameplayPeersService::Scoped scope(peers);
    GRaceParameters* a = db.FindRace(kRaceA);
    const uint32_t hashA = a->GetEventIDHash();
    EXPECT_EQ(IsCurrentRaceDrag(), 0) << "no race status";

    // Race result: nothing without a racer or outside career play.
    peers.race = a;
    EXPECT_EQ(IsCurrentRaceDrag(), 0) << "a grip race";
    // Each pair breaks one condition, first the racer and then the play mode, so a result accepted
    // on the strength of the other alone is caught.
    for (auto [racer, mode] : {std::pair{false, 3}, std::pair{true, 0}}) {
        peers.racer = racer;
        peers.playMode = mode;
        db.RecordRaceResult(true);
        EXPECT_FALSE(db.Progress().TestFlags(hashA, 0x02)) << racer << mode;
    }
    peers.racer = true;
    peers.playMode = 3;
    // False withholds the completion mark and the notice, but the bests are still updated: the top
    // speed of 30 is stored as 3000.
    db.RecordRaceResult(false);
    EXPECT_EQ(db.Progress().FindOrAdd(hashA)->bestTopSpeed, 3000u) << "bests are kept without the mark";
    EXPECT_FALSE(db.Progress().TestFlags(hashA, 0x02));
    db.RecordRaceResult(true);
    EXPECT_TRUE(db.Progress().TestFlags(hashA, 0x02));
    EXPECT_EQ(peers.notified, 1);

    // Track record (the race's record score is 1000): broken once by 1200
    // points in a career hub.
    Hermes::ResetPorts();
    gRecordsBroken = 0;
    Hermes::SubscribeFunction(OnTrackRecordBroken, Hermes::MNotifyTrackRecordBroken::kKind,
                              Hermes::Ports::kGameplay);
    peers.eventKey = kRaceA;
    peers.points = 1000;
    db.CheckTrackRecord(false);
    EXPECT_EQ(gRecordsBroken, 0) << "equalling the record breaks nothing";
    peers.points = 1200;
    db.CheckTrackRecord(false);
    EXPECT_EQ(gRecordsBroken, 1) << "sent at once";
    EXPECT_EQ(gBrokenMode, GetRaceMode(a));
    EXPECT_EQ(peers.counted, std::vector<int>{GetRaceMode(a)});
    EXPECT_EQ(peers.hubMarks, 1);
    EXPECT_EQ(peers.notified, 1) << "no mark, no notice";
    db.CheckTrackRecord(true);
    EXPECT_EQ(gRecordsBroken, 1) << "the same points break nothing";
    EXPECT_EQ(peers.notified, 2);
    peers.careerHub = false;
    peers.points = 1500;
    db.CheckTrackRecord(false);
    EXPECT_EQ(gRecordsBroken, 1) << "outside a career hub a record is kept but not announced";
    EXPECT_EQ(db.Progress().GetBestScore(hashA), 1500u);
    Hermes::ResetPorts();

    EXPECT_EQ(db.FindRaceForActivity(nullptr), nullptr);
}

} // namespace

namespace {

TEST_F(RaceDatabase, LayoutAccessorsFindTheirRegisteredTriggers) {
    GRaceParameters* a = mDatabase->FindRace(kRaceA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetCheckpointTrigger(0), nullptr) << "no instance yet";
    EXPECT_EQ(a->GetFinishTrigger(), nullptr);
    // Constructing a trigger registers it under its key, and the accessors look for a live one by
    // that key, so the same call that gave null above now finds it.
    GTrigger first(kCheckpoint[0]);
    GTrigger finish(kFinishKey);
    EXPECT_EQ(a->GetCheckpointTrigger(0), &first);
    EXPECT_EQ(a->GetCheckpointTrigger(1), nullptr) << "a checkpoint without an instance";
    EXPECT_EQ(a->GetCheckpointTrigger(3), nullptr) << "past the end";
    EXPECT_EQ(a->GetCheckpointTrigger(-1), nullptr);
    EXPECT_EQ(a->GetFinishTrigger(), &finish);
    EXPECT_EQ(a->GetRaceMarker(0), nullptr) << "the race names no marker";
}

} // namespace

namespace {

// What the race status reads of the front end and the gameplay manager as it
// is made.
class StartupWorld final : public RaceWorld {
public:
    int GetDataValue(int item) override { return item == GRaceStatus::kRaceRecordValue ? recordKey : 0; }
    bool GetDataFloat(int item, float& value) override {
        // Returning false leaves the value as the caller had it, so the status must supply its own
        // default, here 0.
        if (item != GRaceStatus::kDifficultyBiasValue || !biasStored) return false;
        value = bias;
        return true;
    }
    bool IsEngagePassPending() override { return pending; }
    void RunEngagePass(int argument) override { passes.push_back(argument); }
    int32_t recordKey = 0;
    bool biasStored = false;
    float bias = 0.0f;
    bool pending = false;
    std::vector<int> passes;
};

TEST_F(RaceDatabase, RaceStatusFindsItsRecordReadsItsDifficultyAndRunsAPendingEngagePass) {
    const struct {
        const char* what;
        int32_t recordKey;
        bool biasStored;
        float bias;
        bool eventRace;
        bool pending;
        bool found;
        float expectedBias;
        std::vector<int> passes;
    } cases[] = {
        {"roaming with a pending pass", kPackedValue, true, 0.25f, false, true, true, 0.25f, {1}},
        {"an event race runs no pass", kPackedValue, true, -0.5f, true, true, true, -0.5f, {}},
        {"roaming without a pending pass", kPackedValue, false, 0.0f, false, false, true, 0.0f, {}},
        {"an unknown key; a stored bias that is not a number", 5, true, NAN, false, true, false, 0.0f, {1}},
    };
    for (const auto& c : cases) {
        StartupWorld world;
        world.recordKey = c.recordKey;
        world.biasStored = c.biasStored;
        world.bias = c.bias;
        world.pending = c.pending;
        // Installed before the status is made, since the constructor reads the record key, the
        // bias and the pending pass.
        RaceWorldService::Scoped installed(world);
        if (c.eventRace)
            mDatabase->SetEventRace(mDatabase->FindRace(kRaceA), 3);
        else
            mDatabase->ClearEventRace();
        GRaceStatus status;
        const GRaceDatabase::PackedEntry* record = status.GetRaceRecord();
        ASSERT_EQ(record != nullptr, c.found) << c.what;
        if (record) {
            EXPECT_EQ(GameplayAttrib::Read<int32_t>(record->instance, kPackedValueKey), kPackedValue)
                << c.what;
        }
        // NaN equals nothing, itself included, so the last case can pass only because a stored
        // value that is not a number is replaced by 0.
        EXPECT_EQ(status.difficultyBias, c.expectedBias) << c.what;
        EXPECT_EQ(status.GetDifficultyBias(), c.expectedBias) << "career play: " << c.what;
        status.SetPlayMode(1);
        EXPECT_EQ(status.GetDifficultyBias(), 0.0f) << "a quick race: " << c.what;
        // Making the status runs the pass once, with argument 1, when one is pending and no event
        // race is set.
        EXPECT_EQ(world.passes, c.passes) << c.what;
        // The tuning defaults.
        EXPECT_EQ(status.difficultyAdjusted, 0);
        EXPECT_EQ(status.tuningValueA, 0.00005f);
        EXPECT_EQ(status.tuningValueB, 0.001f);
        ASSERT_EQ(status.tuningCurveACount, 2);
        ASSERT_EQ(status.tuningCurveBCount, 2);
        EXPECT_EQ(status.tuningCurveA[1], 0.2f);
        EXPECT_EQ(status.tuningCurveB[1], 1000.0f);
        EXPECT_EQ(status.tuningCurveA[2], 0.0f);
    }
    mDatabase->ClearEventRace();
}

TEST_F(RaceDatabase, RaceStatusOffersItsLayoutsSceneryGroups) {
    struct Names final : ISelectionConsumer {
        void AddSelection(const char* name) override { names.emplace_back(name); }
        std::vector<std::string> names;
    };
    auto* status = new GRaceStatus;
    // The base pointer is taken while the object lives. The registry holds base pointers, whose
    // address may differ from that of the status, and converting after the delete would not be
    // allowed.
    ISelectionSet* asSet = status;
    EXPECT_EQ(ISelectionSet::All().back(), asSet);

    Names roaming;
    status->AddSelectionSets(roaming, true);
    EXPECT_TRUE(roaming.names.empty()) << "no race chosen";

    status->SetRaceParameters(mDatabase->FindRace(kRaceA));
    Names unwanted, wanted;
    status->AddSelectionSets(unwanted, false);
    status->AddSelectionSets(wanted, true);
    EXPECT_TRUE(unwanted.names.empty());
    EXPECT_EQ(wanted.names, (std::vector<std::string>{"SCENERY_GROUP_SG_PIER", "SCENERY_GROUP_ARCH"}))
        << "the prefix is added once";

    status->SetRaceParameters(mDatabase->FindRace(kRaceB));
    Names noLayout;
    status->AddSelectionSets(noLayout, true);
    EXPECT_TRUE(noLayout.names.empty()) << "a race without a track layout";

    delete status;
    for (ISelectionSet* set : ISelectionSet::All())
        EXPECT_NE(set, asSet);
}

} // namespace

namespace {

// The race's checkpoint triggers listed at the start and what a racer has
// still to pass of them, as the drivers ask it: race A is a lap race of three
// checkpoints and a finish.
TEST_F(RaceDatabase, RacersSeeTheCheckpointsAheadOfThem) {
    GTrigger c0(kCheckpoint[0]), c1(kCheckpoint[1]), c2(kCheckpoint[2]), finish(kFinishKey);
    GRaceStatus* status = GRaceStatus::CreateInstance();
    status->FillCheckpoints();
    EXPECT_TRUE(status->checkpoints.empty()) << "no race";
    GRaceStatus::RouteSpec route;
    EXPECT_FALSE(status->GatherRaceRoute(route));
    status->SetRaceParameters(mDatabase->FindRace(kRaceA));
    // The drivers' route: the start (the layout's third checkpoint), the
    // three checkpoints and the finish, looping.
    ASSERT_TRUE(status->GatherRaceRoute(route));
    ASSERT_EQ(route.positions.size(), 5u);
    ASSERT_EQ(route.directions.size(), 5u);
    EXPECT_TRUE(route.loop);
    // Position 0 is the start, so checkpoint i sits at i + 1; the finish takes position 4.
    for (int i = 0; i < 3; ++i) {
        Vector3 p{};
        mDatabase->FindRace(kRaceA)->GetCheckpointPosition(i, p);
        EXPECT_EQ(route.positions[size_t(i + 1)].x, p.x) << i;
        EXPECT_EQ(route.positions[size_t(i + 1)].z, p.z) << i;
    }
    EXPECT_EQ(route.positions[0].x, route.positions[3].x) << "starts on the third checkpoint";
    status->checkpoints.push_back(status); // a leftover entry goes
    // The list is rebuilt, not added to: the leftover entry would otherwise make it four long.
    status->FillCheckpoints();
    const GRuntimeInstance* listed[] = {&c0, &c1, &c2};
    ASSERT_EQ(status->GetCheckpointCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(status->checkpoints[size_t(i)], listed[i]);
    status->lapCount = 2;

    GRaceStatusForAI view;
    AI::RaceStatusService::Scoped installed(view);
    AI::IRaceStatus& ai = AI::RaceStatusService::Get();
    GRacerInfo& racer = status->Slot(0);
    // Index 3 is the finish, which counts as the fourth point of a lap.
    const Vector3 points[] = {c0.GetTriggerPosition(), c1.GetTriggerPosition(), c2.GetTriggerPosition(),
                              finish.GetTriggerPosition()};
    struct Case {
        const char* what;
        // What is left is (2 - lapsDone) * 4 - passed. Two passed on the first lap give 8 - 2 = 6,
        // and three passed on the last lap give 4 - 3 = 1. The points ahead run up to the finish
        // and then start again at checkpoint 0 if another lap follows.
        int passed, lapsDone, left;
        std::vector<int> ahead; // point index of k = 0, 1, ...; then none
    } cases[] = {
        {"at the start: two laps of four", 0, 0, 8, {0, 1, 2, 3, 0, 1, 2, 3}},
        {"past two on the first lap", 2, 0, 6, {2, 3, 0, 1, 2, 3}},
        {"past every checkpoint of the last lap", 3, 1, 1, {3}},
        {"both laps done", 0, 2, 0, {}},
    };
    for (const Case& c : cases) {
        racer.checkpointsThisLap = c.passed;
        racer.results.lapsCompleted = c.lapsDone;
        EXPECT_EQ(ai.GetRacerCheckpointsLeft(&racer), c.left) << c.what;
        // k runs one beyond the expected list, so the end of the race is checked as well as the
        // points before it. The loop must leave there, as there is no expected point to compare.
        for (size_t k = 0; k <= c.ahead.size(); ++k) {
            float at[3] = {};
            const bool found = ai.GetRacerCheckpointAhead(&racer, int(k), at);
            ASSERT_EQ(found, k < c.ahead.size()) << c.what << " k " << k;
            if (!found) break;
            const Vector3& want = points[c.ahead[k]];
            EXPECT_EQ(at[0], want.x) << c.what << " k " << k;
            EXPECT_EQ(at[1], want.y) << c.what << " k " << k;
            EXPECT_EQ(at[2], want.z) << c.what << " k " << k;
        }
    }
    float at[3] = {};
    EXPECT_FALSE(ai.GetRacerCheckpointAhead(&racer, -1, at));
    EXPECT_EQ(ai.GetRacerCheckpointsLeft(nullptr), 0);

    // A script's entry that is no live trigger gives no position.
    racer.checkpointsThisLap = 0;
    racer.results.lapsCompleted = 0;
    // The status is a runtime instance but no trigger, so it has no position to give. The entry
    // keeps its place in the count: k = 1 still means the second checkpoint.
    status->checkpoints[0] = status;
    EXPECT_FALSE(ai.GetRacerCheckpointAhead(&racer, 0, at));
    EXPECT_TRUE(ai.GetRacerCheckpointAhead(&racer, 1, at));
    status->StartRace();
    EXPECT_EQ(status->checkpoints[0], status) << "the scripts' list is kept";
    status->checkpoints.clear();
    status->StartRace();
    EXPECT_EQ(status->GetCheckpointCount(), 3) << "an empty list is filled at the start";
    GRaceStatus::DestroyInstance();
    // The view stays installed longer than the status it reports on, so it has to look the status
    // up on each call; a pointer kept from earlier would dangle here.
    EXPECT_EQ(ai.GetRacerCheckpointsLeft(&racer), 0) << "no race status";
}

} // namespace
