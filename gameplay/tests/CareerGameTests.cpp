/*
 * Checks the career game against the fixture's gameplay data: its hubs and tiers, hub cars with
 * their damage slots, the movie queue, saving, messages, leaderboards and custom race days. Fake
 * services stand in for the rest of the program and log calls as strings in order, so a test can
 * compare a whole sequence at once. The fixture installs the fakes, loads the data, then builds
 * movie player, career game and career in that order. Race status, game mode flags and event
 * queues are shared by the process, so teardown puts them back. The movie player and game flow
 * tests near the middle and end need no career and build just what they use.
 */
#include "attrib/Database.h"
#include "game/events/EventSys.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/CareerWiring.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GKelmorathRaceStats.h"
#include "gameplay/GManager.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/GOnlineMatchmakingCareer.h"
#include "gameplay/GOnlinePeerRace.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GStats.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/tests/CareerFixture.h"
#include "gameplay/tests/StatsFixture.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CareerTest;

// Makes a vehicle handle out of a plain number. The handle is an identity and is never
// dereferenced here; the fakes cast it back to the number, so Handle(2) shows up in the log as
// "2". Zero would be the null handle.
HSIMABLE Handle(uintptr_t n) {
    return reinterpret_cast<HSIMABLE>(n);
}

// Keeps the marker kinds in the order they are redeemed, so a test sees both how many there were
// and in what sequence.
class RecordingRewards final : public CareerRewards {
public:
    void RedeemMarker(int kind) override { markers.push_back(kind); }
    std::vector<int> markers;
};

// Vehicles are numbered handles; each has a damage size and a fill byte.
class FakeKelmorath final : public KelmorathServices {
public:
    // Logs the kind and hands back a plain base part. The order of the log is the order in which
    // the career game asks for its parts.
    std::unique_ptr<KelmorathPart> CreatePart(KelmorathPartKind kind) override {
        parts.push_back(kind);
        return std::make_unique<KelmorathPart>();
    }
    int GetCareerCar() override { return 42; }
    void SetHubCar(int player, int car) override {
        calls.push_back("hub car " + Str(player) + " " + Str(car));
    }
    void RunDDayFlowDone() override { calls.push_back("dday"); }
    int GameFlowState() override { return flowState; }
    bool BootsIntoCareer() override { return boots; }
    uint32_t GetRegion() override { return region; }
    void SetRegion(uint32_t r) override { region = r; }
    void PrepareFrontEndForLoading() override { calls.push_back("prepare"); }
    void LoadRegion() override { calls.push_back("load region"); }
    // Kept in a field and not in the call log, so sequences compared through calls do not mention
    // the location.
    void SetHubCarLocation(uint32_t key) override { location = key; }
    void StartHub() override { calls.push_back("start hub"); }
    int LocalPlayerCount() override { return players; }
    // Player 0 alone can have a vehicle here; other indices get null.
    HSIMABLE PlayerVehicle(int player) override { return player == 0 ? playerVehicle : nullptr; }
    // Numbers come from a counter raised before use, so the first vehicle is 1 and a new vehicle
    // is never the null handle. The log line ends with the new number, as in "create 0 42 -> 2"
    // for player 0, car 42, vehicle 2.
    HSIMABLE CreateHubVehicle(int player, int car, const Vector3& position, float heading) override {
        lastPosition = position;
        lastHeading = heading;
        const uintptr_t n = ++made;
        live[n] = true;
        calls.push_back("create " + Str(player) + " " + Str(car) + " -> " + Str(int(n)));
        return Handle(n);
    }
    // Looking up an unknown handle adds it to the map as false, so a vehicle that was not created
    // here counts as missing, just like a removed one.
    bool VehicleExists(HSIMABLE v) override { return live[reinterpret_cast<uintptr_t>(v)]; }
    void RemoveVehicle(HSIMABLE v) override {
        live[reinterpret_cast<uintptr_t>(v)] = false;
        calls.push_back("remove " + Str(int(reinterpret_cast<uintptr_t>(v))));
    }
    // Gives the same spot for each vehicle, with x = 1. When "place 2 at 1" appears in the log,
    // the position handed to the new car is the one read through this call.
    bool GetPlacement(HSIMABLE, HubCarPlacement& out) override {
        out.position = Vector3{1.0f, 2.0f, 3.0f};
        return true;
    }
    void SetPlacement(HSIMABLE v, const HubCarPlacement& p) override {
        calls.push_back("place " + Str(int(reinterpret_cast<uintptr_t>(v))) + " at " +
                        Str(int(p.position.x)));
    }
    int32_t DamageDataSize(HSIMABLE) override { return damageSize; }
    // Fills the data with the vehicle's own number, so a test can tell from one byte whose damage
    // a slot holds: vehicle 2 writes bytes of value 2.
    void WriteDamageData(HSIMABLE v, uint8_t* out, uint32_t size) override {
        std::memset(out, int(reinterpret_cast<uintptr_t>(v)), size);
    }
    // Records the bytes even when restoreResult says the restore failed, so a test can choose the
    // outcome without changing what is handed over.
    int32_t RestoreDamageData(HSIMABLE, const uint8_t* data, uint32_t size) override {
        restored.assign(data, data + size);
        return restoreResult;
    }
    void RepairVehicle(HSIMABLE v) override {
        calls.push_back("repair " + Str(int(reinterpret_cast<uintptr_t>(v))));
    }
    float GetMeterValue() override { return meter; }
    // The negated meter shows which of the two getters was asked: with a meter of 4, a result of
    // -4 can only come from here.
    float GetMeterAlternativeValue() override { return -meter; }
    void SetMeterValue(float v) override { meter = v; }
    // Logged, unlike SetMeterValue, so a reset can be told from setting the meter to zero.
    void ResetMeter() override {
        meter = 0.0f;
        calls.push_back("reset meter");
    }
    // An unknown preset gives -1, the same value newCar starts with for a car that could not be
    // made.
    int32_t FindPresetCar(uint32_t preset) override {
        const auto it = presetCars.find(preset);
        return it != presetCars.end() ? it->second : -1;
    }
    int32_t CreateCustomizableCar(int32_t handle, int classValue) override {
        calls.push_back("make from " + Str(handle) + " class " + Str(classValue));
        return newCar;
    }
    void SetLastRewardCar(int32_t handle, int classValue) override {
        calls.push_back("reward " + Str(handle) + " class " + Str(classValue));
    }

    static std::string Str(int v) { return std::to_string(v); }
    std::vector<KelmorathPartKind> parts;
    std::vector<std::string> calls;
    std::map<uintptr_t, bool> live;
    std::vector<uint8_t> restored;
    uintptr_t made = 0;
    int flowState = 0;
    bool boots = false;
    uint32_t region = 0;
    uint32_t location = 0;
    int players = 1;
    HSIMABLE playerVehicle = nullptr;
    void CreateCareerVehicle(int car) override { calls.push_back("career vehicle " + Str(car)); }
    void NotifyEvent() override { calls.push_back("event"); }
    int32_t damageSize = 100;
    Vector3 lastPosition{};
    float lastHeading = 0.0f;
    int32_t restoreResult = 0;
    float meter = 0.0f;
    std::map<uint32_t, int32_t> presetCars;
    int32_t newCar = -1;
};

// Hands out plain parts and keeps the kinds in order, which shows which binders the career game
// creates and when.
class FakeBinders final : public KelmorathBinderFactory {
public:
    std::unique_ptr<KelmorathPart> CreateBinder(KelmorathPartKind kind) override {
        made.push_back(kind);
        return std::make_unique<KelmorathPart>();
    }
    std::vector<KelmorathPartKind> made;
};

// Each fake is declared just before the scoped object that installs it. Members are destroyed in
// reverse, so a fake is uninstalled before it goes away. All of them are in place before SetUp
// runs, which matters because building the career game already asks them for parts and binders.
class CareerGame : public CareerData {
protected:
    // The order matters. The data must be loaded before the career game builds hubs and tiers from
    // it, and the career takes its lists from the game. The movie player comes before the game,
    // which supplies the condition for career movies. Emptying the queues lets QueuedEvents count
    // from zero.
    void SetUp() override {
        CareerData::SetUp();
        EventSys::InitQueues();
        movies = std::make_unique<GMoviePlayer>();
        game = std::make_unique<GKelmorathGame>();
        career = std::make_unique<GCareer>(game->HubList(), game->TierList());
    }
    // Takes things down in the reverse order of SetUp. Resetting a pointer that a test has already
    // emptied does nothing. The race status, the mode flags and the queues outlive a test, so a
    // play mode or an online flag left here would change the next one.
    void TearDown() override {
        career.reset();
        game.reset();
        movies.reset();
        GRaceStatus::DestroyInstance();
        SetGameModeFlags(0);
        EventSys::InitQueues();
        CareerData::TearDown();
    }
    // The key must belong to an existing hub, since FindHub gives null for others and the result
    // is dereferenced at once.
    GHub& Hub(uint32_t key) { return *game->FindHub(key); }
    // Nothing in these tests drains the queue, so the count grows over a test and later
    // expectations include earlier events.
    uint32_t QueuedEvents() { return EventSys::GetQueue(EventSys::kGeneralQueue)->GetEventCount(); }

    FakeKelmorath services;
    KelmorathServicesService::Scoped installed{services};
    FakeBinders binders;
    KelmorathBinderFactoryService::Scoped installedBinders{binders};
    RecordingRewards rewards;
    CareerRewardsService::Scoped installedRewards{rewards};
    std::unique_ptr<GMoviePlayer> movies;
    std::unique_ptr<GKelmorathGame> game;
    std::unique_ptr<GCareer> career;
};

TEST_F(CareerGame, BuildsHubsTiersAndTheCustomHubs) {
    EXPECT_EQ(GKelmorathGame::Get(), game.get());
    EXPECT_EQ(binders.made,
              (std::vector<KelmorathPartKind>{KelmorathPartKind::HubBinder, KelmorathPartKind::TierBinder,
                                              KelmorathPartKind::RaceParametersBinder}));
    EXPECT_EQ(services.parts, (std::vector<KelmorathPartKind>{KelmorathPartKind::RaceStats,
                                                              KelmorathPartKind::Achievements}));
    // Seven hubs of the data, five "ctm" hubs and "crnr".
    ASSERT_EQ(game->GetHubCount(), 13);
    // The three are kTier, kNextTier and kCustomTier. The data gives kCustomTier no hub list, yet
    // the five custom hubs report it as their tier further down.
    ASSERT_EQ(game->GetTierCount(), 3);
    EXPECT_EQ(Hub(kHubPoints).GetTier(), game->FindTier(kTier));
    EXPECT_EQ(Hub(kHubMarkers).GetTier(), game->FindTier(kNextTier));
    EXPECT_EQ(Hub(kHubCustom).GetTier(), nullptr) << "no tier lists it";
    EXPECT_EQ(game->FindHub(0x7100FFFFu), nullptr);
    EXPECT_EQ(game->FindTier(kHubPoints), nullptr);
    // Thirteen hubs have indices 0 to 12, so 13 and -1 are the nearest values outside the range.
    EXPECT_EQ(game->GetHubByIndex(13), nullptr);
    EXPECT_EQ(game->GetHubByIndex(-1), nullptr);

    GTier* customTier = game->FindTier(kCustomTier);
    ASSERT_NE(customTier, nullptr);
    for (int slot = 0; slot < GKelmorathGame::kCustomHubs; ++slot) {
        GHub* hub = game->GetCustomHub(slot);
        ASSERT_NE(hub, nullptr) << slot;
        EXPECT_EQ(game->GetCustomHubSlot(hub), slot);
        // kHubCustom in the data is also located at "ctm0", but it has no tier while slot 0's hub
        // belongs to the custom tier. The two are different hubs, so the location name alone does
        // not identify one.
        EXPECT_EQ(hub->GetLocationName(), "ctm" + std::to_string(slot));
        EXPECT_TRUE(hub->IsCustomHub()) << "filled from the template";
        EXPECT_NE(hub->GetRaceDay(), nullptr);
        EXPECT_EQ(hub->GetTier(), customTier);
    }
    // Slot 5 holds the "crnr" hub, one past the five custom slots. Slots out of range, here 7 and
    // -1, lead to the same hub and not to null.
    struct {
        int slot;
        uint32_t key;
    } other[] = {
        {7, game->GetCustomHubKey(5)}, {-1, game->GetCustomHubKey(5)}, {5, game->GetCustomHubKey(5)}};
    for (auto o : other)
        EXPECT_EQ(game->GetCustomHub(o.slot)->GetCollectionKey(), o.key) << o.slot;
    EXPECT_STREQ(game->GetCustomHub(7)->GetLocationName(), "crnr");
    // The "crnr" hub reports slot -1, which GetCustomHub turns back into the same hub. Hubs that
    // are in no custom slot, and null, get 0x7FFFFFFD instead, so callers can tell the two cases
    // apart.
    EXPECT_EQ(game->GetCustomHubSlot(game->GetCustomHub(7)), -1);
    EXPECT_EQ(game->GetCustomHubSlot(&Hub(kHubPoints)), 0x7FFFFFFD);
    EXPECT_EQ(game->GetCustomHubSlot(nullptr), 0x7FFFFFFD);
    EXPECT_EQ(ISelectionSet::All().back(), game.get());
}

TEST_F(CareerGame, TrackRecordsCountPerModeOnlyInAHub) {
    game->IncrementTrackRecordCount(2);
    EXPECT_EQ(game->GetTrackRecordCount(2), 0u) << "no current hub";
    game->SetCurrentHub(&Hub(kHubPoints));
    // Five of these eight calls count: mode 2 twice and modes 1, 3 and 4 once each. Modes 0, 5 and
    // -1 lie outside 1 to 4 and are dropped without touching a neighbouring counter.
    for (int mode : {2, 2, 1, 4, 3, 0, 5, -1})
        game->IncrementTrackRecordCount(mode);
    uint32_t stored[4];
    game->GetTrackRecordCounts(stored);
    EXPECT_EQ(stored[0], 1u); // mode 1
    EXPECT_EQ(stored[1], 1u); // mode 3
    EXPECT_EQ(stored[2], 1u); // mode 4
    EXPECT_EQ(stored[3], 2u) << "mode 2 is the fourth counter";
    // Reading by mode has to undo the stored order 1, 3, 4, 2. Mode 2 therefore gives the 2 held
    // in stored[3], and modes without a counter read as 0.
    const struct {
        int mode;
        uint32_t count;
    } reads[] = {{1, 1}, {2, 2}, {3, 1}, {4, 1}, {0, 0}, {5, 0}};
    for (auto r : reads)
        EXPECT_EQ(game->GetTrackRecordCount(r.mode), r.count) << r.mode;
}

TEST_F(CareerGame, AnEliteTierUnlocksAndQueuesItsMovieOnce) {
    // Two conditions stand before the unlock: a race status must exist and its play mode must be
    // 3. The first two calls each miss one, and leave no flag behind.
    game->UnlockEliteOrgTier(2, kNextTier);
    EXPECT_EQ(game->GetEliteMovieFlags(), 0) << "no race status";
    GRaceStatus::CreateInstance()->SetPlayMode(1);
    game->UnlockEliteOrgTier(2, kNextTier);
    EXPECT_EQ(game->GetEliteMovieFlags(), 0) << "not in career play";

    GRaceStatus::Get()->SetPlayMode(3);
    game->UnlockEliteOrgTier(2, kNextTier);
    game->UnlockEliteOrgTier(2, kNextTier);
    EXPECT_EQ(game->GetEliteMovieFlags(), 0x08);
    EXPECT_STREQ(movies->GetQueued(0), "FMV09_Nitrocide");
    EXPECT_STREQ(movies->GetQueued(1), "") << "queued once";
    EXPECT_TRUE(career->IsTierUnlocked(*game->FindTier(kNextTier)));
    // The four markers come from the first successful call; the second adds none. The tier's other
    // hub, kHubMarkers, does not start unlocked, so its own ten markers are absent.
    EXPECT_EQ(rewards.markers, (std::vector<int>{15, 15, 15, 16}));
    EXPECT_TRUE(career->HasHubEntryFlag(Hub(kHubChallenge), CareerHubEntry::kUnlocked))
        << "the tier's starting hubs unlock with it";

    // Each type adds its own bit to the 0x08 that type 2 left: type 1 adds 0x01 for 0x09, type 3
    // adds 0x02 for 0x0B, type 4 adds 0x04 for 0x0F. Type 9 has neither a bit nor a movie.
    const struct {
        int type;
        uint8_t flags;
        const char* movie;
    } types[] = {{1, 0x09, "FMV07_Geffect"},
                 {3, 0x0B, "FMV06_RogueSpeed"},
                 {4, 0x0F, "FMV08_NoiseBomb"},
                 {9, 0x0F, ""}};
    for (int i = 0; i < 4; ++i) {
        // This key names no tier in the data, so flag and movie do not depend on the tier being
        // found. Entry 0 of the queue is still type 2's movie, hence the i + 1 below.
        game->UnlockEliteOrgTier(types[i].type, 0x12345678u);
        EXPECT_EQ(game->GetEliteMovieFlags(), types[i].flags) << types[i].type;
        EXPECT_STREQ(movies->GetQueued(i + 1), types[i].movie) << types[i].type;
    }
}

TEST_F(CareerGame, HubCarsKeepTheirDamageInSlots) {
    game->CreateHubCar(0, 7, kHubPoints);
    EXPECT_EQ(game->GetHubVehicle(0), Handle(1));
    EXPECT_EQ(game->GetHubCarKey(0), 7);

    // The same car again: the vehicle stays, only its damage is captured.
    services.calls.clear();
    // The return value is the number of local players, capped at two: one here, and two further
    // down where the fake reports three.
    EXPECT_EQ(game->SwitchHubCar(0, 7, kHubPoints), 1);
    EXPECT_EQ(game->GetHubVehicle(0), Handle(1));
    EXPECT_TRUE(services.calls.empty());
    EXPECT_EQ(QueuedEvents(), 0u);
    const GKelmorathGame::DamageSlot& first = game->GetDamageSlot(0);
    EXPECT_EQ(first.car, 7);
    EXPECT_EQ(first.player, 0);
    EXPECT_EQ(first.length, 100u);
    // Vehicle 1 filled 100 bytes with the value 1, so byte 99 is the last one written and byte 100
    // must still be zero.
    EXPECT_EQ(first.data[99], 1);
    EXPECT_EQ(first.data[100], 0);

    // Another car: the old one's damage is kept, the new one stands where it
    // stood, and the audio assets are committed.
    services.players = 3;
    // Car -1 stands for the career car, which the fake gives as 42. Car 7's slot stays in use, so
    // the damage of car 42 goes to slot 1.
    EXPECT_EQ(game->SwitchHubCar(0, -1, kHubPoints), 2) << "at most two players";
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"hub car 0 42", "remove 1", "create 0 42 -> 2", "place 2 at 1"}));
    EXPECT_EQ(game->GetHubCarKey(0), 42);
    EXPECT_EQ(QueuedEvents(), 1u);
    // While vehicle 2 is the hub car, only the career game itself may take it. Vehicle 1 stopped
    // being a hub car with the switch, so it is free for others.
    EXPECT_FALSE(game->MayTakeVehicle(Handle(2), nullptr));
    EXPECT_TRUE(game->MayTakeVehicle(Handle(2), game.get()));
    EXPECT_TRUE(game->MayTakeVehicle(Handle(1), nullptr));

    // Restoring hands the slot's data back; a failed restore stops captures.
    game->CaptureDamage(Handle(2));
    game->RestoreDamage(Handle(2));
    EXPECT_EQ(services.restored, std::vector<uint8_t>(100, 2));
    // From here the restore fails and marks the slot. The next capture is then skipped: the size
    // is now 50, but the slot still says 100, so the last good data is not overwritten.
    services.restoreResult = -1;
    game->RestoreDamage(Handle(2));
    EXPECT_EQ(game->GetDamageSlot(1).restoreFailed, 1);
    services.damageSize = 50;
    game->CaptureDamage(Handle(2));
    EXPECT_EQ(game->GetDamageSlot(1).length, 100u) << "not captured after a failed restore";
    // Passing true captures the damage on the way out. The failure mark is cleared first, so the
    // capture refused a moment ago now succeeds and the length becomes 50.
    game->ReleaseHubCar(0, true);
    EXPECT_EQ(game->GetDamageSlot(1).length, 50u) << "a release clears the flags first";
    EXPECT_EQ(game->GetHubVehicle(0), nullptr);
    EXPECT_EQ(game->GetHubCarKey(0), -1);

    // The opponent of the player's hub car drops that player's slot.
    game->CreateHubCar(0, 42, kHubPoints);
    game->CaptureDamage(game->GetHubVehicle(0));
    // Counts each non-null handle as existing, so the opponent's vehicle is taken as present
    // without a real simulation.
    struct LiveVehicles final : RacerVehicles {
        bool Exists(HSIMABLE vehicle) override { return vehicle != nullptr; }
    } live;
    RacerVehiclesService::Scoped liveInstalled(live);
    GOpponent human(GOpponent::kLocal | GOpponent::kHuman, 1);
    human.SetSimable(game->GetHubVehicle(0));
    // Drops the slot of the car this opponent is driving, slot 1 with car 42. Slot 0 belongs to
    // the same player but to car 7, and stays.
    game->ReleasePlayerDamage(&human);
    EXPECT_TRUE(game->GetDamageSlot(1).IsFree());
    EXPECT_FALSE(game->GetDamageSlot(0).IsFree());
    game->ForgetVehicle(game->GetHubVehicle(0));
    EXPECT_EQ(game->GetHubCarKey(0), -1);
    // Player 0 has no hub car left at this point, yet the slot of car 7 is freed. The repair
    // covers stored damage and not just the vehicle being driven.
    game->RepairAllLocalPlayers();
    EXPECT_TRUE(game->GetDamageSlot(0).IsFree());
}

TEST_F(CareerGame, DamageOfAnUnfitSizeOrWithoutAFreeSlotIsNotKept) {
    const struct {
        // Sizes from 1 to 15240 are kept, and the rows test both ends and their neighbours. A
        // negative size is an error and sets captureFailed, while 0 and 15241 are passed over
        // without a mark. After -1 the slot is still free but carries the mark, so being free does
        // not mean being blank.
        int32_t size;
        bool kept, captureFailed;
    } sizes[] = {
        {-1, false, true}, {0, false, false}, {15241, false, false}, {1, true, false}, {15240, true, false}};
    for (auto s : sizes) {
        // Lets each row start on slot 0 without the failure mark or data of the row before.
        game->ClearDamageSlots();
        game->CreateHubCar(0, 7, 0);
        services.damageSize = s.size;
        game->CaptureDamage(game->GetHubVehicle(0));
        const GKelmorathGame::DamageSlot& slot = game->GetDamageSlot(0);
        EXPECT_EQ(!slot.IsFree(), s.kept) << s.size;
        EXPECT_EQ(slot.captureFailed, s.captureFailed ? 1 : 0) << s.size;
        EXPECT_EQ(slot.length, s.kept ? uint32_t(s.size) : 0u) << s.size;
        game->ReleaseHubCar(0, false);
    }

    // Ten slots used by the other player: nothing is kept for this one.
    std::vector<uint8_t> data(GKelmorathGame::kDamageDataSize, 9);
    std::vector<GKelmorathGame::SavedSlot> full;
    // Twelve entries for player 1, two more than there are slots. They all point into the one data
    // buffer, which therefore has to outlive the load.
    for (int i = 0; i < 12; ++i)
        full.push_back({100 + i, 1, 10, data.data()});
    game->LoadDamageSlots(full);
    EXPECT_EQ(game->SaveDamageSlots().size(), 10u) << "at most ten";
    game->CreateHubCar(0, 7, 0);
    services.damageSize = 20;
    game->CaptureDamage(game->GetHubVehicle(0));
    EXPECT_EQ(game->FindDamageSlot(0, 7), nullptr);
    for (const auto& saved : game->SaveDamageSlots())
        EXPECT_EQ(saved.player, 1);
    // Entries load in order, so car 105, the sixth entry, sits in slot 5. A full table is left as
    // it is and no slot is taken from player 1 for the new car.
    EXPECT_EQ(game->FindDamageSlot(1, 105), &game->GetDamageSlot(5)) << "its own slot";
}

TEST_F(CareerGame, TheCurrentHubAndTierDriveActivationAndLoading) {
    game->SetCurrentHub(&Hub(kHubPoints));
    EXPECT_EQ(game->GetCurrentTier(), game->FindTier(kTier));
    EXPECT_EQ(GManager::Get().ActivationList().back(), kTier);
    EXPECT_EQ(services.location, 0x74000001u);
    EXPECT_TRUE(services.calls.empty()) << "same region: the hub's activity starts";
    EXPECT_TRUE(movies->ShouldPlayCareerMovie());

    // The hub's region is 0. In flow state 3 the hub starts without loading, whatever the region;
    // in state 0 a region of 5 also brings the preparation and the load. The same hub is set in
    // each row, so setting the current hub again is not skipped.
    const struct {
        int flowState;
        uint32_t region;
        std::vector<std::string> calls;
    } cases[] = {
        {3, 0, {"start hub"}}, {0, 5, {"start hub", "prepare", "load region"}}, {3, 5, {"start hub"}}};
    for (const auto& c : cases) {
        services.calls.clear();
        services.flowState = c.flowState;
        services.region = c.region;
        game->SetCurrentHub(&Hub(kHubOneAtATime));
        EXPECT_EQ(services.calls, c.calls) << c.flowState << " " << c.region;
    }
    // This hub belongs to no tier, so the current tier becomes null and does not stay on the
    // previous hub's tier.
    game->SetCurrentHub(&Hub(kHubCustom));
    EXPECT_EQ(game->GetCurrentTier(), nullptr);
    EXPECT_FALSE(movies->ShouldPlayCareerMovie()) << "not a career hub";
    game->SetCurrentHub(nullptr);
    EXPECT_EQ(services.location, 0u);
    EXPECT_FALSE(movies->ShouldPlayCareerMovie());
    game.reset();
    EXPECT_FALSE(movies->ShouldPlayCareerMovie()) << "no predicate";
}

TEST_F(CareerGame, ANewCareerResetsEverythingAndMayBeginOffline) {
    game->SetCurrentHub(&Hub(kHubPoints));
    game->IncrementTrackRecordCount(1);
    game->SetEliteMovieFlags(0x0F);
    game->FindTier(kTier)->IncrementHubWon();
    Hub(kHubPoints).IncrementEventCount();
    Hub(kHubChallenge).IncrementEventCount();
    GHub::SetResetSuppressed(true);

    // With this set, NewCareer starts the offline career by itself. That is why the call to
    // BeginOfflineCareer further down finds its guard already taken and does nothing.
    services.boots = true;
    game->NewCareer();
    EXPECT_EQ(game->GetTrackRecordCount(1), 0u);
    EXPECT_EQ(game->GetEliteMovieFlags(), 0);
    EXPECT_EQ(game->FindTier(kTier)->GetHubWonCount(), 0u);
    EXPECT_EQ(Hub(kHubPoints).GetEventCount(), 0u) << "reset despite the suppression flag";
    EXPECT_EQ(Hub(kHubChallenge).GetEventCount(), 0u);
    // Booted into the career: the offline career begins (its fixed hub and
    // tier are not in this data).
    EXPECT_EQ(services.calls, (std::vector<std::string>{"dday"}));
    EXPECT_TRUE(career->IsCareerStarted());
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Offline));
    EXPECT_EQ(game->GetCurrentHub(), nullptr);
    EXPECT_EQ(QueuedEvents(), 1u) << "the quit to the front end";
    game->BeginOfflineCareer();
    EXPECT_EQ(services.calls.size(), 1u) << "at most once";

    // Now NewCareer only clears the guard and leaves the start to the explicit call. The event
    // count of 2 includes the one from the first start.
    services.boots = false;
    services.calls.clear();
    game->NewCareer();
    EXPECT_EQ(game->GetCurrentHub(), nullptr);
    game->BeginOfflineCareer();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"dday"})) << "a new career clears the guard";
    EXPECT_EQ(QueuedEvents(), 2u);
}

TEST_F(CareerGame, HubActivitiesAndTheirHandlersLiveWithGameplay) {
    // Slots 0 to 5 get an activity, the last being the "crnr" hub, which is why both loops run up
    // to and including kCustomHubs.
    game->CreateHubActivities();
    for (int slot = 0; slot <= GKelmorathGame::kCustomHubs; ++slot)
        EXPECT_NE(GManager::FindActivityByKey(game->GetCustomHubKey(slot)), nullptr) << slot;
    EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kOverallDamage, Hermes::Kinds::kMNotifyCarDamage), 1u);

    // Both messages arrive on the same port; only the one naming the player's vehicle may mark it
    // destroyed, so the handler has to compare handles.
    services.playerVehicle = Handle(5);
    Hermes::MNotifyVehicleDestroyed other(Handle(6));
    other.Send(Hermes::Ports::kGameplay);
    EXPECT_FALSE(career->IsPlayerVehicleDestroyed());
    Hermes::MNotifyVehicleDestroyed mine(Handle(5));
    mine.Send(Hermes::Ports::kGameplay);
    EXPECT_TRUE(career->IsPlayerVehicleDestroyed());

    game->DestroyHubActivities();
    for (int slot = 0; slot <= GKelmorathGame::kCustomHubs; ++slot)
        EXPECT_EQ(GManager::FindActivityByKey(game->GetCustomHubKey(slot)), nullptr) << slot;
    EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kOverallDamage, Hermes::Kinds::kMNotifyCarDamage), 0u);
    EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, Hermes::Kinds::kMNotifyVehicleDestroyed), 0u);
}

TEST_F(CareerGame, ABootedRaceSetsUpTheFirstHubWithoutAnId) {
    struct Groups final : GameplayWorld {
        void EnableSceneryGroup(uint32_t key) override { keys.push_back(key); }
        std::vector<uint32_t> keys;
    } world;
    GameplayWorldService::Scoped installedWorld(world);
    // The fixture's teardown does not remove the opponent manager, so the test destroys it at its
    // end.
    CreateOpponentManager();
    GOfflineOpponentPicker& offline = GOpponentManager::Get()->OfflinePicker();
    GOnlineOpponentPicker& online = GOpponentManager::Get()->OnlinePicker();

    // The hubs come in key order; the one-at-a-time hub is the first
    // without an id (the points hub names the docks).
    GHub& hub = Hub(kHubOneAtATime);
    hub.IncrementEventCount();
    const struct {
        uint32_t modeFlags;
        bool offlineRebuilt;
    } modes[] = {{kGameMode_Offline, true}, {kGameMode_Online, false}, {kGameMode_Disconnected, false}};
    for (const auto& m : modes) {
        SetGameModeFlags(m.modeFlags);
        world.keys.clear();
        // Both pickers get fresh content in each round, so an empty one afterwards was rebuilt in
        // this round. Offline mode rebuilds the offline picker and leaves the online one alone;
        // online and disconnected modes do the reverse.
        offline.totalledPairs = {{1, 2}};
        online.characters = {3};
        game->SetUpBootHub();
        EXPECT_EQ(game->GetCurrentTier(), game->FindTier(kTier)) << m.modeFlags;
        EXPECT_EQ(game->GetCurrentHub(), nullptr) << "only the tier becomes current";
        EXPECT_EQ(hub.GetEventCount(), 0u) << "reset";
        EXPECT_EQ(hub.GetTimeOfDayIndex(), 0) << "first time of day after the reset";
        EXPECT_EQ(offline.totalledPairs.empty(), m.offlineRebuilt) << m.modeFlags;
        EXPECT_EQ(online.characters.empty(), !m.offlineRebuilt) << m.modeFlags;
        // The hub's own first list is used here although its second is missing. AddSelectionSets
        // would turn to the track for the same hub and give "SG_HARBOUR" and "SG_LIGHTS".
        EXPECT_EQ(world.keys, (std::vector<uint32_t>{StringHash("SG_START")})) << "the hub's own lists only";
    }
    DestroyOpponentManager();
}

TEST_F(CareerGame, TheEventAsksTheCareerGameAboutItsMeterAndCars) {
    OpponentManagerEventServices event;
    EXPECT_FALSE(event.HasDamageMeter()) << "no meter before gameplay starts";
    game->CreateHubActivities();
    EXPECT_TRUE(event.HasDamageMeter());
    game->DestroyHubActivities();
    EXPECT_FALSE(event.HasDamageMeter()) << "freed when gameplay stops";

    services.presetCars = {{0xA1u, 17}};
    EXPECT_TRUE(event.IsCareerCarKnown(0xA1u));
    EXPECT_FALSE(event.IsCareerCarKnown(0xA2u));
    // The preset is looked up first, and 0xA1 gives car 17. A new car is then made from it, and
    // only a valid handle, here 40, becomes the reward car. An unknown preset stops before the
    // first call.
    const struct {
        uint32_t preset;
        int32_t made;
        std::vector<std::string> calls;
    } gifts[] = {{0xA1u, 40, {"make from 17 class 2", "reward 40 class 2"}},
                 {0xA1u, -1, {"make from 17 class 2"}}, // a full garage: no reward car
                 {0xA2u, 40, {}}};
    for (const auto& g : gifts) {
        services.calls.clear();
        services.newCar = g.made;
        event.GiveCareerCar(g.preset, 2);
        EXPECT_EQ(services.calls, g.calls) << g.made;
    }

    career.reset();
    game.reset();
    services.calls.clear();
    EXPECT_FALSE(event.IsCareerCarKnown(0xA1u)) << "no career game";
    event.GiveCareerCar(0xA1u, 2);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(CareerGame, SelectionSetsComeFromTheHubOrItsTrack) {
    struct Names final : ISelectionConsumer {
        void AddSelection(const char* name) override { names.push_back(name); }
        std::vector<std::string> names;
    };
    // The hub's lists count only when both are there. The one-at-a-time hub has just the first, so
    // its "SG_START" is dropped and both lists of its track are taken. The extras are the second
    // list. A hub with neither lists nor track gives nothing.
    const struct {
        uint32_t hub;
        bool withoutExtras;
        std::vector<std::string> names;
    } cases[] = {{kHubPoints, false, {"SG_DOCKS", "SG_CRANES", "SG_BOATS"}},
                 {kHubPoints, true, {"SG_DOCKS", "SG_CRANES"}},
                 {kHubOneAtATime, false, {"SG_HARBOUR", "SG_LIGHTS"}},
                 {kHubNoAttributes, false, {}}};
    for (const auto& c : cases) {
        game->SetCurrentHub(&Hub(c.hub));
        Names names;
        game->AddSelectionSets(names, c.withoutExtras);
        EXPECT_EQ(names.names, c.names) << std::hex << c.hub;
    }
}

TEST_F(CareerGame, TheDamageMeterOfAHubChallenge) {
    services.meter = 4.0f;
    game->SetCurrentHub(&Hub(kHubPoints));
    EXPECT_EQ(game->GetDamageForHubChallenge(), 4.0f);
    Hub(kHubPoints).SetPracticeMode(true);
    EXPECT_EQ(game->GetDamageForHubChallenge(), -4.0f) << "practice reads the alternative value";
    game->ApplyDamageForHubChallenge(2.5f);
    EXPECT_EQ(services.meter, 2.5f);
    // Zero goes through the reset and not through SetMeterValue, as the logged call shows; 2.5 was
    // simply set and left no entry.
    game->ApplyDamageForHubChallenge(0.0f);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"reset meter"}));
    game->SetCurrentHub(&Hub(kHubChallenge));
    services.meter = 3.0f;
    EXPECT_EQ(game->GetDamageForHubChallenge(), 0.0f) << "a challenge hub resets it first";
}

TEST_F(CareerGame, SceneryGroupNamesAndCollectionPositions) {
    // The prefix is added unless the text already begins with it. The comparison minds case, so
    // the lower-case row gets a second prefix, and an empty text becomes the bare prefix.
    const struct {
        const char* text;
        const char* name;
    } names[] = {{"FIREWORKS", "SCENERY_GROUP_FIREWORKS"},
                 {"SCENERY_GROUP_FIREWORKS", "SCENERY_GROUP_FIREWORKS"},
                 {"", "SCENERY_GROUP_"},
                 {"scenery_group_x", "SCENERY_GROUP_scenery_group_x"}};
    for (auto n : names) {
        char out[64];
        GKelmorathGame::FormatSceneryGroupName(n.text, out, sizeof(out));
        EXPECT_STREQ(out, n.name);
    }
    Vector3 position{};
    float heading = 1.0f;
    EXPECT_FALSE(GKelmorathGame::GetCollectionPosition(0x7FFFFFFFu, position, heading));
    ASSERT_TRUE(GKelmorathGame::GetCollectionPosition(kCarLocation, position, heading));
    // The layout's (1, 2, 3) turns into (-2, 3, 1): x is the negated second value, y the third and
    // z the first. The heading is passed on unchanged.
    EXPECT_EQ(position.x, -2.0f);
    EXPECT_EQ(position.y, 3.0f);
    EXPECT_EQ(position.z, 1.0f);
    EXPECT_EQ(heading, 90.0f);
    game->CreateHubCar(1, 5, kCarLocation);
    EXPECT_EQ(services.lastPosition.x, -2.0f) << "a hub car stands at its location";
    EXPECT_EQ(services.lastHeading, 90.0f);

    struct Groups final : GameplayWorld {
        void EnableSceneryGroup(uint32_t key) override { keys.push_back(key); }
        std::vector<uint32_t> keys;
    } world;
    GameplayWorldService::Scoped installedWorld(world);
    game->ShowFireworks();
    EXPECT_TRUE(world.keys.empty()) << "no race";
    // The layout of this race lists "FIREWORKS_A", "NONE" and "SCENERY_GROUP_B". "NONE" is
    // skipped, the first gets the prefix and the last keeps its name, which leaves the two groups
    // expected below.
    GRaceStatus::CreateInstance()->SetRaceParameters(mDatabase->FindRace(kDriftRule0));
    game->ShowFireworks();
    EXPECT_EQ(world.keys, (std::vector<uint32_t>{StringHash("SCENERY_GROUP_FIREWORKS_A"),
                                                 StringHash("SCENERY_GROUP_B")}));
}

TEST_F(CareerGame, RepairingTheLocalComputerDriversOnly) {
    GRaceStatus* status = GRaceStatus::CreateInstance();
    GOpponent localAI(GOpponent::kLocal | GOpponent::kArtificial, 1), remoteAI(GOpponent::kArtificial, 2),
        human(GOpponent::kLocal | GOpponent::kHuman, 3);
    // Vehicle 11 alone is both local and computer driven. The others each miss something: 12 is
    // remote, 13 is a human, and 14 has no opponent at all, which the repair must allow for.
    const struct {
        uintptr_t vehicle;
        GOpponent* opponent;
    } racers[] = {{11, &localAI}, {12, &remoteAI}, {13, &human}, {14, nullptr}};
    for (auto r : racers)
        status->AddRacer(Handle(r.vehicle))->opponent = r.opponent;
    game->RepairAllLocalAIs();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"repair 11"}));
}

TEST_F(CareerGame, TheCareerCarIsSpawnedIntoTheNewCareerHub) {
    GKelmorathGame::SpawnCareerCar();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"hub car 0 42", "career vehicle 42", "event"}));
    game->SetCurrentHub(&Hub(kHubPoints));
    GKelmorathGame::SpawnCareerCar();
    EXPECT_EQ(Hub(kHubPoints).GetTimeOfDayIndex(), 0) << "the hub's time of day advances";
}

TEST(MoviePlayer, QueueKeepsTenDistinctUnplayedNames) {
    GMoviePlayer movies;
    EXPECT_EQ(GMoviePlayer::Get(), &movies);
    movies.Queue("FMV01_Intro");
    // Names are compared without regard to case, so this is a duplicate. Empty and null names are
    // ignored too, and the 31-character name lands directly behind the first.
    movies.Queue("fmv01_intro");
    movies.Queue("");
    movies.Queue(nullptr);
    movies.Queue(std::string(32, 'x').c_str());
    movies.Queue(std::string(31, 'y').c_str());
    EXPECT_STREQ(movies.GetQueued(0), "FMV01_Intro");
    EXPECT_STREQ(movies.GetQueued(1), std::string(31, 'y').c_str());
    EXPECT_STREQ(movies.GetQueued(2), "") << "a name of 32 characters is refused";
    // Two names are already waiting, so M0 to M7 fill the ten places and M7 ends at index 9. M8
    // and M9 find the queue full.
    for (int i = 0; i < 10; ++i)
        movies.Queue(("M" + std::to_string(i)).c_str());
    EXPECT_STREQ(movies.GetQueued(9), "M7");
    EXPECT_FALSE(movies.IsQueued("M8")) << "an eleventh name is dropped";
    EXPECT_TRUE(movies.IsQueued("m7"));

    char next[GMoviePlayer::kNameSize];
    ASSERT_TRUE(movies.TakeNext(next));
    EXPECT_STREQ(next, "FMV01_Intro");
    EXPECT_EQ(movies.GetPlayedCount(), 1u);
    // Taking the first name moves the others up by one: M7 goes from 9 to 8 and the last place
    // becomes empty.
    EXPECT_STREQ(movies.GetQueued(8), "M7");
    EXPECT_STREQ(movies.GetQueued(9), "");
    movies.Queue("fmv01_INTRO");
    EXPECT_FALSE(movies.IsQueued("FMV01_Intro")) << "a shown movie is not queued again";
    movies.Enqueue("fmv01_INTRO");
    EXPECT_TRUE(movies.IsQueued("FMV01_Intro")) << "the code's own queueing ignores the played list";
    movies.ClearQueue();
    EXPECT_FALSE(movies.HasQueued());
    // On an empty queue the buffer is cleared as well, so the name taken earlier does not linger
    // in it.
    EXPECT_FALSE(movies.TakeNext(next));
    EXPECT_STREQ(next, "");
}

TEST(MoviePlayer, SavedSectionSizesAndRoundTrip) {
    GMoviePlayer movies;
    for (const char* name : {"A", "B", "C"}) {
        movies.Queue(name);
        // Popping a name also records it as played, which is where three of the four played
        // entries come from.
        movies.PopFront();
    }
    movies.Queue("Waiting");
    // The count and three hashes take 4 + 12 = 16 bytes and ten names of 32 bytes take 320,
    // together 336. The section ends on a multiple of 16 counted with its offset: from offset 8, 8
    // + 336 = 344 is padded to 352, so the size is 344. A fourth hash makes 340, padded to 352.
    const struct { uint32_t offset, size; } sizes[] = {{0, 336}, {32, 336}, {8, 344}};
    for (auto s : sizes)
        EXPECT_EQ(movies.SaveSize(s.offset), s.size) << s.offset;
    movies.MarkPlayed(StringHashNoCase("D"));
    EXPECT_EQ(movies.SaveSize(0), 352u);

    std::vector<uint8_t> bytes(movies.SaveSize(0), 0xEE);
    movies.WriteSave(bytes.data(), 0);
    GMoviePlayer other;
    other.Queue("Stale");
    EXPECT_EQ(other.ReadSave(bytes.data(), uint32_t(bytes.size()), 0), 352);
    EXPECT_EQ(other.GetPlayedCount(), 4u);
    EXPECT_TRUE(other.IsPlayed(StringHashNoCase("b")));
    EXPECT_STREQ(other.GetQueued(0), "Waiting");
    EXPECT_FALSE(other.IsQueued("Stale"));
    std::vector<uint8_t> again(bytes.size());
    other.WriteSave(again.data(), 0);
    // The first buffer began as 0xEE and the second as zeros, so they match only if WriteSave
    // writes each byte, padding included.
    EXPECT_EQ(again, bytes);

    // Damaged: a count past the bytes, a section cut short, a name without
    // its end.
    EXPECT_EQ(other.ReadSave(bytes.data(), 351, 0), -1);
    // A refused section leaves an empty played list, not the four entries read before.
    EXPECT_EQ(other.GetPlayedCount(), 0u);
    // In 32 bits, 4 + 4 * 0xFFFFFFFF wraps round to 0, which would look like a small section. The
    // bounds check has to hold for such a count too.
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(bytes.data(), &huge, 4);
    EXPECT_EQ(other.ReadSave(bytes.data(), uint32_t(bytes.size()), 0), -1);
    std::vector<uint8_t> unterminated(336, 'z');
    std::memset(unterminated.data(), 0, 4);
    // A name that fills its 32 bytes without an end is accepted but cut to 31 characters, so that
    // reading it as a string stops inside its place.
    EXPECT_EQ(other.ReadSave(unterminated.data(), 336, 0), 336);
    EXPECT_EQ(std::strlen(other.GetQueued(9)), 31u);
}

} // namespace

namespace {

// The career game's parts carried by the career section, the hubs' cars and
// slots, and a new career, through the services the career installs.
TEST_F(CareerGame, TheCareerSectionHubsAndNewCareersReachTheGame) {
    // These connect the career, the hubs and a new career to the career game. Each is declared
    // before the scoped object that installs it and so outlives the installation.
    GameplayCareerSection section;
    CareerSectionPartsService::Scoped installedSection{section};
    GameplayHubServices hubs;
    HubServicesService::Scoped installedHubs{hubs};
    GameplayCareerServices newCareer;
    CareerServicesService::Scoped installedCareer{newCareer};

    game->SetCurrentHub(&Hub(kHubPoints));
    Hub(kHubPoints).SetupPlayerCar(7, 0);
    EXPECT_EQ(game->GetHubCarKey(0), 7) << "the hub hands its car to the career game";
    services.damageSize = 300;
    game->CaptureDamage(game->GetHubVehicle(0));
    game->IncrementTrackRecordCount(3);
    game->SetEliteMovieFlags(0x05);
    movies->Queue("Shown");
    movies->PopFront();
    movies->Queue("Waiting");

    std::vector<uint8_t> block(GCareer::kSectionLimit, 0xEE);
    uint32_t written = 0;
    ASSERT_TRUE(career->Save(block.data(), block.data(), GCareer::kSectionLimit, &written));

    // Wipes the slots, flags and movies after saving, so that the values found in them after the
    // load must come from the block.
    game->ClearDamageSlots();
    game->SetEliteMovieFlags(0);
    movies->ClearQueue();
    movies->EmptyPlayed();
    ASSERT_TRUE(career->Load(block.data(), block.data(), written));
    const GKelmorathGame::DamageSlot& slot = game->GetDamageSlot(0);
    EXPECT_EQ(slot.car, 7);
    EXPECT_EQ(slot.length, 300u);
    EXPECT_EQ(slot.data[299], 1);
    EXPECT_EQ(game->GetTrackRecordCount(3), 1u);
    EXPECT_EQ(game->GetEliteMovieFlags(), 0x05);
    EXPECT_STREQ(movies->GetQueued(0), "Waiting");
    EXPECT_TRUE(movies->IsPlayed(StringHashNoCase("SHOWN")));

    Hub(kHubPoints).Reset();
    EXPECT_TRUE(game->GetDamageSlot(0).IsFree()) << "a hub reset clears the slots";

    // The hubs' messages: the event started and the tutorial's end on
    // "Gameplay", a changed car on "Frontend" with its car and player.
    static std::vector<std::string> heard;
    heard.clear();
    const uint32_t ids[] = {
        Hermes::SubscribeFunction([](const Hermes::Message&) { heard.push_back("event started"); },
                                  Hermes::MHubEventStarted::kKind, Hermes::Ports::kGameplay),
        Hermes::SubscribeFunction([](const Hermes::Message&) { heard.push_back("movie finished"); },
                                  Hermes::MNotifyMovieFinished::kKind, Hermes::Ports::kGameplay),
        Hermes::SubscribeFunction(
            [](const Hermes::Message& m) {
                // The cast holds because this handler is subscribed to the kind of MHubCarChanged
                // alone.
                const auto& changed = static_cast<const Hermes::MHubCarChanged&>(m);
                heard.push_back("car " + std::to_string(changed.CarHandle) + " " +
                                std::to_string(changed.PlayerIndex));
            },
            Hermes::MHubCarChanged::kKind, Hermes::Ports::kFrontend)};
    Hub(kHubPoints).StartCurrentEvent();
    Hub(kHubPoints).DoTutorial();
    Hub(kHubPoints).UpdateCars();
    // 4294967295 is -1 read as an unsigned 32-bit handle, and the 0 after it is the player.
    EXPECT_EQ(heard, (std::vector<std::string>{"event started", "movie finished", "car 4294967295 0"}));
    // The subscriptions are not tied to the test's scope and would go on adding to the list in
    // later tests.
    for (uint32_t id : ids)
        Hermes::Unsubscribe(id);
    career->NewCareer();
    EXPECT_EQ(game->GetTrackRecordCount(3), 0u) << "the career game starts over";
    EXPECT_EQ(movies->GetPlayedCount(), 0u);
    EXPECT_FALSE(movies->HasQueued());
}

} // namespace

namespace {

TEST(CareerGameFlow, TheRegionToLoadGoesToTheGameFlow) {
    GameplayKelmorathServices services;
    TheGameFlowManager().Reset();
    EXPECT_EQ(services.GameFlowState(), int(TheGameFlowManager().GetState()));
    services.SetRegion(0x55u);
    EXPECT_EQ(services.GetRegion(), 0x55u);
    // The load is only requested here. The region becomes current when the flow manager is
    // serviced, so the pending state is checked before that step.
    services.LoadRegion();
    EXPECT_EQ(TheGameFlowManager().GetPendingState(), kGameFlowState_LoadingRegion);
    TheGameFlowManager().Service();
    EXPECT_EQ(TheGameFlowManager().CurrentRegion(), 0x55u);
    // The flow manager is shared by the process, so it is reset before and after the test.
    TheGameFlowManager().Reset();
}

TEST(CareerGameFlow, TheAudioCommitAfterACarChangeIsPosted) {
    EventSys::InitQueues();
    GameplayKelmorathServices services;
    services.PostCommitAudioAssets();
    EXPECT_EQ(EventSys::GetQueue(EventSys::kGeneralQueue)->GetEventCount(), 1u);
    EventSys::InitQueues();
}

// The leaderboards count a hub's race by the hub's key and the race's place
// in its list; a custom hub only when the user owns it.
TEST_F(CareerGame, TheLeaderboardsNameTheHubAndItsRace) {
    StatsTest::LoggedIn online;
    OnlineGameService::Scoped installed(online);
    TheOnlineStatUpdateList().Clear();
    GStats stats;
    // Without a current hub there is no key to count under, so no row is added.
    GKelmorathRaceStats::RecordLeaderboardEvent(stats, true); // no current hub
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
    game->SetCurrentHub(&Hub(kHubPoints));
    GKelmorathRaceStats::RecordLeaderboardEvent(stats, true);
    GKelmorathRaceStats::RecordLeaderboardEvent(stats, false);
    ASSERT_EQ(TheOnlineStatUpdateList().Count(), 2);
    const std::string won = TheOnlineStatUpdateList().Row(0).key;
    const std::string raced = TheOnlineStatUpdateList().Row(1).key;
    // The last 11 characters are the hub's key in hex and the race's index, 0 for the first in the
    // list.
    EXPECT_EQ(won.substr(won.size() - 11), "_71000002_0");
    EXPECT_NE(won, raced) << "statistics 78 and 77";
    EXPECT_EQ(TheOnlineStatUpdateList().Row(0).kind, GStats::kAdd);
    game->SetCurrentHub(&Hub(kHubCustom));
    GKelmorathRaceStats::RecordLeaderboardEvent(stats, true);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 2) << "no custom hub of the user's";
    TheOnlineStatUpdateList().Clear();
    game->SetCurrentHub(nullptr);
}

} // namespace

namespace {

// A custom race day leaves this machine as matchmaking reads it and arrives
// on another as the online game's own custom hub.
TEST_F(CareerGame, ARaceDayTravelsFromACustomHubToTheOnlineGamesHub) {
    Gameplay::GHubRecord sent;
    sent.SetTrack(kTrack);
    sent.SetDifficulty(2);
    sent.SetRepairMarkers(3);
    sent.AddEvent(kGripLap, 5);
    sent.AddEvent(kDragRule3, 9);
    sent.SetRaceName("Harbour Night");
    sent.SetGUID("GUID-0001");
    sent.SetPresetCar(1, 0x77000001u);
    sent.SetBackupCarMode(2);
    game->GetCustomHub(2)->SetHubRecord(sent);

    GOnlineMatchmakingCareer reads;
    reads.SetLightingWord([]() -> uint32_t { return 0x4C000001u; });
    OnlineCustomRaceDay day;
    // Starts at a value the source does not return, so the check below shows that the call wrote
    // it.
    uint32_t lighting = 9;
    ASSERT_TRUE(reads.GetCustomRaceDay(2, day, lighting));
    EXPECT_EQ(0x4C000001u, lighting) << "the lighting record's first word";
    EXPECT_EQ(kTrack, day.trackKey);
    EXPECT_EQ(2u, day.difficulty);
    EXPECT_EQ(3u, day.repairMarkers);
    ASSERT_EQ(2u, day.eventCount);
    EXPECT_EQ(kDragRule3, day.events[1].raceKey);
    // Compared with what the record holds and not with the 9 passed in, so the check does not rely
    // on how AddEvent treats the number.
    EXPECT_EQ(uint32_t(sent.GetEvent(1).laps), day.events[1].laps);
    EXPECT_EQ(3u, day.events[1].third);
    EXPECT_STREQ("Harbour Night", day.name);
    EXPECT_EQ(0x77000001u, day.presetCars[1]);
    EXPECT_EQ(2u, day.backupCarMode);
    // Slots 0 to 4 belong to the player. GetCustomHub would answer these three with the "crnr"
    // hub, so the reader must refuse them itself before using it.
    for (int slot : {-1, 5, 7})
        EXPECT_FALSE(reads.GetCustomRaceDay(slot, day, lighting)) << "not a player's slot: " << slot;

    GOnlinePeerRace race;
    // Read again, because the refused calls above were given the same output variables.
    ASSERT_TRUE(reads.GetCustomRaceDay(2, day, lighting));
    EXPECT_EQ(game->GetCustomHubKey(5), race.InstallCustomRaceDay(day));
    Gameplay::GHubRecord installed;
    // Slot -1 leads to the hub of slot 5, the one whose key the install returned, and not to slot
    // 2 where the race day came from.
    game->GetCustomHub(-1)->GetHubRecord(installed);
    uint8_t a[Gameplay::GHubRecord::kSize], b[Gameplay::GHubRecord::kSize];
    sent.ToBytes(a);
    installed.ToBytes(b);
    // Comparing the serialized bytes also covers what the record stores beyond the fields checked
    // one by one above.
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "the same record on both machines";
}

} // namespace
