// Opponents, the opponent manager, the opponent pickers and the AI
// performance settings, over a recording vehicle world.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "game/events/EventSys.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "gameplay/GCareer.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathAchievments.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/OpponentServices.h"
#include "gameplay/RaceServices.h"
#include "gameplay/tests/TestVehicle.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Makes a vehicle handle out of a small number. The fakes below only look such a handle up or
// print it back, so Car(4) shows in the step log as ":4" and has the world id 1004. It points at
// nothing, so it must not reach code that resolves handles to real vehicles.
HSIMABLE Car(uintptr_t n) {
    return reinterpret_cast<HSIMABLE>(n);
}

// Messages heard: the first payload word of each.
std::vector<uint32_t>& Heard() {
    // The list lives for the whole process, because HearFirstWord is subscribed as a plain
    // function and has no object to store into. Tests that count messages therefore clear it
    // before they subscribe.
    static std::vector<uint32_t> heard;
    return heard;
}
// Copies the word out with memcpy, so the payload needs neither alignment nor a known type. It
// must hold at least four bytes.
void HearFirstWord(const Hermes::Message& m) {
    uint32_t id;
    std::memcpy(&id, m.GetPayload(), sizeof id);
    Heard().push_back(id);
}

// A handle exists exactly while it is in live. Tests and Join insert handles,
// RecordingWorld::CreateVehicle adds the ones it hands out, and KillVehicle erases them, so Exists
// turns false after a kill in the same way for every caller.
class LiveVehicles : public RacerVehicles {
public:
    std::set<HSIMABLE> live;
    std::map<HSIMABLE, bool> collidable;
    bool Exists(HSIMABLE h) override { return live.count(h) != 0; }
    uint32_t WorldId(HSIMABLE h) override {
        // The offset keeps a world id apart from its handle: Car(4) gives 1004, so a test can tell
        // which of the two numbers a message carried.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)) + 1000;
    }
    void SetCollidable(HSIMABLE h, bool on) override { collidable[h] = on; }
};

// Records every vehicle step as "name:handle" and answers from its fields.
class RecordingWorld : public OpponentWorld {
public:
    explicit RecordingWorld(LiveVehicles& vehicles) : mVehicles(vehicles) {}
    std::vector<std::string> log;
    // What the next CreateVehicle calls return. Null plays a vehicle that cannot be made. The
    // value stays set until a test changes it.
    HSIMABLE nextVehicle = nullptr;
    std::vector<OpponentVehicleRequest> requests;
    // Owned copies of the requested names, index for index with requests, whose own name pointers
    // are cleared.
    std::vector<std::string> vehicleNames;
    bool attachments = false;
    bool extrapolating = false;
    // Callbacks given to CallWhenSafe, held back until the test runs them itself. That makes the
    // time between asking and running visible.
    std::vector<std::function<void()>> whenSafe;
    std::map<uint32_t, std::pair<std::string, int>> presets; // key -> vehicle, discipline
    std::set<std::string> knownCars;

    void Note(const char* what, HSIMABLE h) {
        log.push_back(std::string(what) + ":" + std::to_string(reinterpret_cast<uintptr_t>(h)));
    }
    bool HasVehicleFace(HSIMABLE h) override { return mVehicles.Exists(h); }
    // The switch value goes into the step's name, so an expected list checks both the direction
    // and the place in the order.
    void SetCarCollisions(HSIMABLE h, bool on) override { Note(on ? "collisions-on" : "collisions-off", h); }
    void SetPerpetratorRacer(HSIMABLE h, GRacerInfo*) override { Note("perpetrator", h); }
    void ResetDriverTarget(HSIMABLE h) override { Note("reset-target", h); }
    // Logs first and then takes the handle out of live. Any later Exists or HasVehicleFace on it
    // answers false, as for a destroyed vehicle.
    void KillVehicle(HSIMABLE h) override {
        Note("kill", h);
        mVehicles.live.erase(h);
    }
    void ReleaseEntity(HSIMABLE h) override { Note("release-entity", h); }
    void SetDriverClass(HSIMABLE h, int c) override {
        Note(("driver-class-" + std::to_string(c)).c_str(), h);
    }
    void SetDriverRaceSwitches(HSIMABLE h) override { Note("race-switches", h); }
    void SetRaceStartState(HSIMABLE h, bool) override { Note("race-start", h); }
    void RefreshVehicleAI(HSIMABLE h) override { Note("refresh-ai", h); }
    // The result is only a non-null marker, so that the caller goes on to the attach or destroy
    // step. The log keeps the entity kind but no handle, since no vehicle is involved yet.
    Sim::IEntity* CreateEntity(const char* kind) override {
        log.push_back(std::string("entity-") + kind);
        return reinterpret_cast<Sim::IEntity*>(0x10);
    }
    void AttachEntity(Sim::IEntity*, HSIMABLE h) override { Note("attach-entity", h); }
    void DestroyEntity(Sim::IEntity*) override { log.push_back("destroy-entity"); }
    void GiveOnlineRacer(HSIMABLE h, bool e) override {
        Note(e ? "online-racer-extrapolating" : "online-racer", h);
    }
    // Returns the extrapolating field as the dropped racer's mode. In the take-over test that
    // answer has to come back through GiveOnlineRacer, where it changes the logged step to
    // "online-racer-extrapolating".
    bool DropOnlineRacer(HSIMABLE h) override {
        Note("drop-online-racer", h);
        return extrapolating;
    }
    bool HasAttachmentSystem(HSIMABLE) override { return attachments; }
    // Answers true as if the request were accepted, but runs nothing. Damage and the pending count
    // must stay unchanged until the test calls the stored callback.
    bool CallWhenSafe(HSIMABLE, std::function<void()> callback) override {
        whenSafe.push_back(std::move(callback));
        return true;
    }
    // Keeps the request for later checks. The name is copied into vehicleNames, and both pointers
    // in the stored copy are cleared so that no test reads them after the call. With nextVehicle
    // null the request is still recorded, but nothing enters live.
    HSIMABLE CreateVehicle(const OpponentVehicleRequest& request) override {
        requests.push_back(request);
        vehicleNames.emplace_back(request.vehicleName != nullptr ? request.vehicleName : "");
        requests.back().vehicleName = nullptr; // the caller's text lives only for the call
        requests.back().blueprint = nullptr;
        if (nextVehicle != nullptr) mVehicles.live.insert(nextVehicle);
        return nextVehicle;
    }
    // An unknown key returns false and leaves both outputs untouched. The name buffer must have
    // room for 32 bytes, and a longer name is cut to 31 characters and a terminator.
    bool PresetRideInfo(uint32_t key, char* name, int* discipline) override {
        const auto it = presets.find(key);
        if (it == presets.end()) return false;
        std::snprintf(name, 32, "%s", it->second.first.c_str());
        *discipline = it->second.second;
        return true;
    }
    bool IsCarTypeKnown(const char* name) override { return knownCars.count(name) != 0; }
    // Goes through PresetRideInfo, so a preset unknown there fails here too, before the blueprint
    // is written. The first tuning value is the key's low byte, which marks the blueprint with the
    // preset it came from.
    bool LoadPresetRide(uint32_t key, FEBlueprint* out, char* name) override {
        int discipline = 0;
        if (!PresetRideInfo(key, name, &discipline)) return false;
        out->mTuning[0] = static_cast<float>(key & 0xFF);
        return true;
    }
    // Gives each part its own level, 10, 11 and 12 for parts 0 to 2. A level written back to the
    // wrong part would show in the "tuning-part-level" steps.
    int TuningLevel(HSIMABLE, int part) override { return 10 + part; }
    void SetTuningLevel(HSIMABLE h, int part, int level) override {
        Note(("tuning-" + std::to_string(part) + "-" + std::to_string(level)).c_str(), h);
    }
    // The two record ratings sit in separate fields, so a test can see which value the caller
    // asked for: the rating test sets 0.4 plain against 1.5 biased.
    float RecordPerformance(const char*, int, int, bool biased) override {
        return biased ? biasedRating : rating;
    }
    float VehiclePerformance(HSIMABLE, int, int) override { return liveRating; }
    const char* BootCarList() override { return bootList.c_str(); }
    bool HasDamageMeter() override { return damageMeter; }
    void ResetVehicleDamage(HSIMABLE h) override { Note("damage-reset", h); }
    void ReleasePlayerDamage(HSIMABLE h) override { Note("release-damage", h); }
    uint32_t AttachmentStateSize(HSIMABLE) override { return 3; }
    // Fills the state with a known byte, 0xAB, which ReadAttachmentState logs as 171. A restore of
    // the three saved bytes thus reads "restore-3-171", which proves both the size and that the
    // last byte survived.
    void WriteAttachmentState(HSIMABLE, void* buffer, uint32_t size) override {
        std::memset(buffer, 0xAB, size);
    }
    // Reads the byte at size - 1, so the size must be at least 1.
    void ReadAttachmentState(HSIMABLE h, const void* buffer, uint32_t size) override {
        Note(("restore-" + std::to_string(size) + "-" +
              std::to_string(static_cast<const uint8_t*>(buffer)[size - 1]))
                 .c_str(),
             h);
    }
    float rating = 0.0f, biasedRating = 0.0f, liveRating = 0.0f;
    std::string bootList;
    bool damageMeter = false;
    void SpawnGhosts(GRacerInfo&) override { log.push_back("ghosts"); }
    void SetRacerNextGoal(GRacerInfo&, uint32_t goal) override {
        log.push_back("goal-" + std::to_string(goal));
    }
    void SendRacerReady(uint32_t key) override { log.push_back("ready-" + std::to_string(key)); }

private:
    // Borrowed, not owned. The vehicles must outlive this world, because kills and creations
    // change their live set.
    LiveVehicles& mVehicles;
};

// A local player driving a test vehicle.
struct TestPlayer : UCOM::Object {
    class Face final : public IPlayer {
    public:
        explicit Face(TestPlayer* owner) : IPlayer(owner, true), mOwner(owner) {}
        // Hands out the address of the owner's car, so a player face is valid only as long as its
        // TestPlayer. The car is declared before the face and so exists before the face is built.
        ISimable* GetSimable() const override { return &mOwner->car.simable; }

    private:
        TestPlayer* mOwner;
    };
    TestVehicle car;
    Face face{this};
};

// The base of every test that needs opponents on a grid. GoogleTest builds a new fixture for each
// test, so the vehicles, log and manager start empty, while the mode flags, ports, queues and race
// status belong to the process and are reset by hand in SetUp and TearDown.
class Opponents : public ::testing::Test {
protected:
    // Ports and queues are cleared before the race status is created, so nothing queued or
    // subscribed by an earlier test reaches this one. The members below, including the installed
    // services, are already built when this runs.
    void SetUp() override {
        Hermes::ResetPorts();
        EventSys::InitQueues();
        SetGameModeFlags(kGameMode_Offline);
        mRace = GRaceStatus::CreateInstance();
    }
    // The manager goes first, so that its opponents are destroyed while the race status and both
    // installed services still exist. The services are members and are removed only after this
    // function. The flags return to offline because several tests switch to online.
    void TearDown() override {
        mManager.reset();
        GRaceStatus::DestroyInstance();
        SetGameModeFlags(kGameMode_Offline);
    }
    // The racer of a vehicle, joined for the opponent.
    GRacerInfo& Join(GOpponent& o, uintptr_t car) {
        // Makes the handle live before anyone is told of it, then links both directions: the racer
        // points at the opponent and the opponent holds the racer's index. LeaveRace has to undo
        // both links. The grid must have a free place, since the new racer is used unchecked.
        mVehicles.live.insert(Car(car));
        o.SetSimable(Car(car));
        GRacerInfo* r = mRace->AddRacer(Car(car));
        r->opponent = &o;
        o.SetRacerSlot(r->index);
        return *r;
    }

    // The order of these members matters. The world refers to the vehicles, the two services refer
    // to both, and the manager is declared after them. C++ destroys members in reverse, so nothing
    // here outlives what it refers to.
    LiveVehicles mVehicles;
    RecordingWorld mWorld{mVehicles};
    RacerVehiclesService::Scoped mVehiclesInstalled{mVehicles};
    OpponentWorldService::Scoped mWorldInstalled{mWorld};
    // The fixture's own manager. Tests of code that asks for the process's manager call
    // CreateOpponentManager as well, work through GOpponentManager::Get() and destroy that one
    // themselves.
    std::unique_ptr<GOpponentManager> mManager = std::make_unique<GOpponentManager>();
    GRaceStatus* mRace = nullptr;
};

// Each kind offers exactly its faces, sits in a slot of its kind and starts
// in state 1 without a racer; its slot is zero-filled when it goes.
TEST_F(Opponents, KindsOfferTheirFacesInSlotsOfTheirKind) {
    // One row per factory: how to make the opponent, the slot kind it must take, and for each face
    // whether the query should find it. The eight flags are given as 1 or 0 in the order of the
    // declaration.
    struct Case {
        const char* what;
        std::function<GOpponent*(GOpponentManager&)> make;
        uint32_t slotKind;
        bool human, artificial, local, remote, localHuman, remoteHuman, localAI, remoteAI;
    } cases[] = {
        {"local human", [](GOpponentManager& m) { return m.CreateOpponent("me", 1); }, 1, 1, 0, 1, 0, 1, 0, 0,
         0},
        {"local AI", [](GOpponentManager& m) { return m.CreateLocalAIOpponent(0xC1, 2, 1); }, 2, 0, 1, 1, 0,
         0, 0, 1, 0},
        {"remote human", [](GOpponentManager& m) { return m.CreateRemoteHumanOpponent("you", 3); }, 3, 1, 0,
         0, 1, 0, 1, 0, 0},
        {"remote AI", [](GOpponentManager& m) { return m.CreateRemoteAIOpponent(0xC1, 4); }, 4, 0, 1, 0, 1, 0,
         0, 0, 1},
    };
    // Counts along with the rows. Nothing is freed inside the loop, so the four opponents must
    // take slots 0, 1, 2 and 3 in turn.
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GOpponent* o = c.make(*mManager);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->GetSlot(), slot);
        EXPECT_EQ(mManager->GetSlot(slot).kind, c.slotKind);
        EXPECT_EQ(o->GetState(), GOpponent::kStateCreated);
        EXPECT_EQ(o->GetRacerSlot(), -1);
        EXPECT_NE(QueryOpponent<GIOpponent>(o), nullptr);
        // Comparing presence with the flag tests both directions: a face the kind should lack must
        // come back null, not merely go unused. For example, the local AI row has human 0, so this
        // query has to fail.
        EXPECT_EQ(QueryOpponent<GIHumanOpponent>(o) != nullptr, c.human);
        EXPECT_EQ(QueryOpponent<GIArtificalOpponent>(o) != nullptr, c.artificial);
        EXPECT_EQ(QueryOpponent<GILocalOpponent>(o) != nullptr, c.local);
        EXPECT_EQ(QueryOpponent<GIRemoteOpponent>(o) != nullptr, c.remote);
        EXPECT_EQ(QueryOpponent<GILocalHumanOpponent>(o) != nullptr, c.localHuman);
        EXPECT_EQ(QueryOpponent<GIRemoteHumanOpponent>(o) != nullptr, c.remoteHuman);
        EXPECT_EQ(QueryOpponent<GILocalArtificalOpponent>(o) != nullptr, c.localAI);
        EXPECT_EQ(QueryOpponent<GIRemoteArtificalOpponent>(o) != nullptr, c.remoteAI);
        EXPECT_EQ(o->IsHuman(), c.human);
        EXPECT_EQ(o->IsLocal(), c.local);
        ++slot;
    }
    mManager->DestroyAllOpponents();
    for (int i = 0; i < 4; ++i) {
        // Kind 0 marks a free slot. The bytes are checked as well, because a later opponent is
        // built in the same storage.
        EXPECT_EQ(mManager->GetSlot(i).kind, 0u);
        const auto& s = mManager->GetSlot(i).storage;
        EXPECT_TRUE(std::all_of(std::begin(s), std::end(s), [](unsigned char b) { return b == 0; }));
    }
}

// A key already filed gives the filed opponent back whatever its kind; a
// twenty-fifth opponent is refused.
TEST_F(Opponents, ManagerFilesByKeyAndRefusesATwentyFifth) {
    // Takes slot 0 and is the smallest key of the test, which both the walk and the slot check at
    // the end rely on.
    GOpponent* first = mManager->CreateOpponent("me", 7);
    // Asks with a different kind on purpose. The key alone decides, so the local human comes back
    // and no second slot is used.
    EXPECT_EQ(mManager->CreateRemoteAIOpponent(0xC1, 7), first);
    // Keys 100 to 122 make 23 opponents, which with key 7 fill all 24 slots.
    for (uint32_t key = 100; key < 123; ++key)
        ASSERT_NE(mManager->CreateLocalAIOpponent(0xC1, key, 1), nullptr);
    EXPECT_EQ(mManager->CountOpponents(), 24);
    EXPECT_EQ(mManager->CreateRemoteHumanOpponent("late", 999), nullptr);
    // A refused creation must not leave its key filed, or a later lookup would find an entry with
    // no opponent behind it.
    EXPECT_EQ(mManager->FindOpponent(999), nullptr);
    EXPECT_EQ(mManager->AllocateSlot(2).first, -1);

    // Key order walks, and RemoveKey leaves the opponent alive in its slot.
    GOpponentManager::Iterator it = mManager->Begin();
    // Key 7 comes before 100 whatever the order of creation.
    EXPECT_EQ(it.Get(), first);
    it.Next();
    EXPECT_EQ(it.Get()->GetKey(), 100u);
    // Returns how many entries were taken out, so the second call gives 0. Only the filing is
    // undone: the opponent still answers with its key, and slot 0 still has its kind.
    EXPECT_EQ(mManager->RemoveKey(7), 1);
    EXPECT_EQ(mManager->RemoveKey(7), 0);
    EXPECT_EQ(first->GetKey(), 7u);
    EXPECT_EQ(mManager->GetSlot(0).kind, 1u);
}

// Gives key k the state k - 1, so keys 1 to 6 cover states 0 to 5. Only state 5, held by key 6 in
// slot 5, counts as marked; the other five must survive with their keys still filed.
TEST_F(Opponents, OnlyMarkedOpponentsAreDestroyed) {
    for (uint32_t key = 1; key <= 6; ++key) {
        GOpponent* o = mManager->CreateLocalAIOpponent(0xC1, key, 1);
        o->SetState(static_cast<int>(key - 1)); // states 0..5
    }
    mManager->DestroyMarkedOpponents();
    EXPECT_EQ(mManager->CountOpponents(), 5);
    EXPECT_EQ(mManager->FindOpponent(6), nullptr);
    EXPECT_EQ(mManager->GetSlot(5).kind, 0u);
    for (uint32_t key = 1; key <= 5; ++key)
        EXPECT_NE(mManager->FindOpponent(key), nullptr) << key;
}

// Names copied into 32 bytes keep a terminator; a computer driver without a
// character has an empty name.
TEST_F(Opponents, NamesStayTerminated) {
    // Of 40 characters the first 31 are kept, and the 32nd byte holds the terminator.
    const std::string longName(40, 'N');
    GOpponent* remote = mManager->CreateRemoteHumanOpponent(longName.c_str(), 1);
    EXPECT_EQ(std::string(remote->GetName()), std::string(31, 'N'));
    GOpponent* ai = mManager->CreateLocalAIOpponent(0xDEAD, 2, 1);
    EXPECT_STREQ(ai->GetName(), "");
}

// A local player's LeaveRace keeps its vehicle; a computer driver's resets
// its target, switches collisions off and destroys the vehicle. Both racers
// lose their opponent.
TEST_F(Opponents, LeavingTheRaceKeepsOnlyTheHumansVehicle) {
    // Built on the stack and not through the manager, since LeaveRace needs only the opponent, its
    // vehicle and its racer. The computer driver comes from the manager, so that it has the local
    // AI class and its own way of leaving.
    GOpponent human(GOpponent::kLocal | GOpponent::kHuman, 1);
    GOpponent* ai = mManager->CreateLocalAIOpponent(0xC1, 2, 1);
    GRacerInfo& humanRacer = Join(human, 1);
    GRacerInfo& aiRacer = Join(*ai, 2);

    human.LeaveRace();
    // The human only gives up its online racer. No kill, entity or target step may appear, because
    // the vehicle belongs to the player and not to the race.
    EXPECT_EQ(mWorld.log, std::vector<std::string>{"drop-online-racer:1"});
    EXPECT_EQ(human.GetSimable(), Car(1));
    EXPECT_EQ(humanRacer.opponent, nullptr);
    EXPECT_EQ(human.GetRacerSlot(), -1);

    mWorld.log.clear();
    ai->LeaveRace();
    // The kill has to be the last step: after it the handle no longer exists, and the steps before
    // it still act on the vehicle.
    EXPECT_EQ(mWorld.log, (std::vector<std::string>{"reset-target:2", "drop-online-racer:2",
                                                    "release-entity:2", "kill:2"}));
    EXPECT_FALSE(mVehicles.collidable[Car(2)]);
    EXPECT_EQ(ai->GetSimable(), nullptr);
    EXPECT_EQ(aiRacer.opponent, nullptr);
}

// Opponent b holds racer slot 0 while a has none. Releasing a must not treat its -1 as an index,
// nor fall back on slot 0, so b's link has to be unchanged afterwards.
TEST_F(Opponents, ReleasingWithoutARacerSlotTouchesNoRacer) {
    GOpponent a(GOpponent::kLocal | GOpponent::kArtificial, 1);
    GOpponent b(GOpponent::kLocal | GOpponent::kArtificial, 2);
    GRacerInfo& racer = Join(b, 5);
    a.SetRacerSlot(-1);
    a.ReleaseVehicle(true, true);
    EXPECT_EQ(racer.opponent, &b);
    EXPECT_TRUE(mWorld.log.empty()) << "no vehicle, no vehicle steps";
}

// A remote computer driver whose vehicle cannot be made still joins: its
// racer is added without a vehicle and the entity is dropped.
TEST_F(Opponents, RemoteDriversJoinWithOrWithoutAVehicle) {
    // The rows differ only in whether CreateVehicle succeeds. The entity is made before the
    // vehicle in both, so the failing row has to end with "destroy-entity" where the other
    // attaches it.
    struct Case {
        const char* what;
        HSIMABLE vehicle;
        std::vector<std::string> log;
    } cases[] = {
        {"no vehicle", nullptr, {"entity-OnlineRemoteAI", "destroy-entity"}},
        {"vehicle",
         Car(9),
         {"entity-OnlineRemoteAI", "attach-entity:9", "collisions-on:9", "perpetrator:9", "online-racer:9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs an empty grid, so that the racer lands in slot 0. It also needs key 5
        // unfiled, since otherwise the manager would give the earlier row's opponent back.
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        mManager->DestroyAllOpponents();
        mWorld.log.clear();
        mWorld.nextVehicle = c.vehicle;
        GOpponent* o = mManager->CreateRemoteHumanOpponent("peer", 5);
        o->JoinRace(GOpponent::kJoinFlag2);
        ASSERT_EQ(mRace->GetRacerCount(), 1);
        EXPECT_EQ(mRace->Slot(0).opponent, o);
        // In the first row this is null: the racer is on the grid without a car, and the name and
        // links are checked all the same.
        EXPECT_EQ(mRace->Slot(0).simable, c.vehicle);
        EXPECT_STREQ(mRace->Slot(0).name, "peer");
        EXPECT_EQ(o->GetRacerSlot(), 0);
        ASSERT_EQ(mWorld.requests.size(), 1u);
        EXPECT_EQ(mWorld.requests[0].driverClass, 6);
        // The parts make 0x72. The 0x20 is written apart because it goes with the join flag given
        // above; a join with flags 2 adds the same bit in LocalDriversBuildTheirPresetCar.
        EXPECT_EQ(mWorld.requests[0].flags, 0x52u | 0x20u);
        mWorld.requests.clear();
        std::vector<std::string> expected = c.log;
        // The table names the entity of a computer driver, because its first row is used again
        // after the loop. The copy is altered for a remote human, so the table itself stays as it
        // was.
        expected[0] = "entity-OnlineRemotePlayer";
        EXPECT_EQ(mWorld.log, expected);
    }
    // A remote computer driver without a preset car gets no vehicle and
    // still takes its racer.
    mManager->DestroyAllOpponents();
    GRaceStatus::DestroyInstance();
    mRace = GRaceStatus::CreateInstance();
    mWorld.log.clear();
    GOpponent* ai = mManager->CreateRemoteAIOpponent(0xC1, 6);
    ai->JoinRace(0);
    // Compares with the unaltered first row. nextVehicle still holds Car(9) from the last row, so
    // the null vehicle below shows that without a preset no vehicle was asked for at all.
    EXPECT_EQ(mWorld.log, cases[0].log);
    ASSERT_EQ(mRace->GetRacerCount(), 1);
    EXPECT_EQ(mRace->Slot(0).opponent, ai);
    EXPECT_EQ(mRace->Slot(0).simable, nullptr);
}

// A remote blueprint is checked before it is kept.
TEST_F(Opponents, RemoteBlueprintsAreCheckedBeforeUse) {
    // The manager returns the common opponent type, while SetBlueprint is called on the remote
    // human, so the test needs the derived type.
    auto* remote = dynamic_cast<GRemoteHumanOpponent*>(mManager->CreateRemoteHumanOpponent("peer", 1));
    ASSERT_NE(remote, nullptr);
    FEBlueprint good;
    good.mNumVinylLayers = 20;
    good.mTuning[0] = 7.0f;
    EXPECT_TRUE(remote->SetBlueprint(good));
    EXPECT_EQ(remote->GetBlueprint()->mTuning[0], 7.0f);
    // Copies the accepted blueprint and changes two things: the decal layer count, and a tuning
    // value that works as a marker. If a refused blueprint were even partly copied, the stored
    // tuning would read 9 and not 7.
    FEBlueprint bad = good;
    bad.mNumDecalLayers = 21;
    bad.mTuning[0] = 9.0f;
    EXPECT_FALSE(remote->SetBlueprint(bad));
    EXPECT_EQ(remote->GetBlueprint()->mTuning[0], 7.0f) << "the refused one changes nothing";
}

// Repairs asked twice before the attachment system runs them stay pending
// until both have run; each repair clears the damage.
TEST_F(Opponents, RepairsWhenSafeWaitForTheAttachmentSystem) {
    GOpponent o(GOpponent::kLocal | GOpponent::kArtificial, 1);
    Join(o, 3);
    o.SetDamage(2.5f);
    o.RepairWhenSafe();
    // Without an attachment system the request leaves no count behind. A count raised here would
    // have no callback to bring it down again.
    EXPECT_EQ(o.GetPendingCallbacks(), 0) << "without an attachment system nothing is asked";
    mWorld.attachments = true;
    o.RepairWhenSafe();
    o.RepairWhenSafe();
    // The two requests are counted and not merged into one. The damage keeps its 2.5 because the
    // recording world has only stored the callbacks.
    EXPECT_EQ(o.GetPendingCallbacks(), 2);
    EXPECT_EQ(o.GetDamage(), 2.5f);
    // Runs the first stored callback by hand. The count falls from 2 to 1 and the damage is
    // cleared at once, without waiting for the second.
    mWorld.whenSafe[0]();
    EXPECT_EQ(o.GetPendingCallbacks(), 1);
    EXPECT_EQ(o.GetDamage(), 0.0f);
    mWorld.whenSafe[1]();
    EXPECT_EQ(o.GetPendingCallbacks(), 0);
}

// A host change: only a remote computer driver is taken over, and only with
// a free slot; the new local driver keeps key, character, state and the
// vehicle, which it drives as a local computer racer.
TEST_F(Opponents, TakeOverReplacesOnlyARemoteComputerDriver) {
    // Keys 1, 2 and 3 take slots 0, 1 and 2, one opponent of each kind that the lookups below must
    // tell apart.
    mManager->CreateRemoteHumanOpponent("peer", 1);
    mManager->CreateLocalAIOpponent(0xC1, 2, 1);
    GOpponent* remote = mManager->CreateRemoteAIOpponent(0xC2, 3);
    EXPECT_EQ(mManager->TakeOverRemoteAI(99), nullptr);
    EXPECT_EQ(mManager->TakeOverRemoteAI(1), nullptr) << "a human";
    EXPECT_EQ(mManager->TakeOverRemoteAI(2), nullptr) << "already run here";

    // Adds 21 opponents to the three above, which fills all 24 slots. The new driver is built
    // before the old one is given up, so a take-over needs one more slot for a moment.
    for (uint32_t key = 100; key < 121; ++key)
        mManager->CreateLocalAIOpponent(0xC1, key, 1);
    EXPECT_EQ(mManager->TakeOverRemoteAI(3), nullptr) << "no free slot";
    // The refusal comes before anything is changed, so the remote driver stays filed under its key
    // and can be taken over later.
    EXPECT_EQ(mManager->FindOpponent(3), remote);
    for (uint32_t key = 100; key < 121; ++key)
        mManager->FindOpponent(key)->MarkForRemoval();
    // Frees the slots of the marked drivers in one pass, after all the lookups by key are done.
    mManager->DestroyMarkedOpponents();

    // Online, the new driver's vehicle gets its own entity and online racer,
    // extrapolating as the old one did; a racing racer restarts, one on the
    // grid reports ready.
    SetGameModeFlags(kGameMode_Online);
    // The steps up to "goal-77" are the same in both rows; tail holds what depends on the racer's
    // state. A racing racer gets its switches and race start, one on the grid gets "ready-3", and
    // both end with the AI refresh.
    struct Case {
        int racerState;
        std::vector<std::string> tail;
    } cases[] = {{kRacerStateRacing,
                  {"race-switches:4", "perpetrator:4", "collisions-off:4", "entity-OnlineLocalAI",
                   "attach-entity:4", "online-racer-extrapolating:4", "race-start:4", "refresh-ai:4"}},
                 {kRacerStateOnGrid,
                  {"perpetrator:4", "collisions-off:4", "entity-OnlineLocalAI", "attach-entity:4",
                   "online-racer-extrapolating:4", "ready-3", "refresh-ai:4"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.racerState);
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        mManager->DestroyAllOpponents();
        mManager->CreateRemoteHumanOpponent("peer", 1);
        mManager->CreateLocalAIOpponent(0xC1, 2, 1);
        remote = mManager->CreateRemoteAIOpponent(0xC2, 3);
        // Entered, no collisions, goal 77 and the extrapolating mode below are all set to values
        // that can be recognised later, so that each one can be followed from the old driver to
        // the new.
        remote->SetEntered();
        remote->SetNoCollisions(true);
        GRacerInfo& racer = Join(*remote, 4);
        racer.state = c.racerState;
        racer.nextGoal = 77;
        mWorld.extrapolating = true;
        mWorld.log.clear();
        // Queues, ports and the heard list start afresh before HearFirstWord is subscribed again.
        // Otherwise a row could count a message or a subscription left by the one before.
        EventSys::InitQueues();
        Hermes::ResetPorts();
        Heard().clear();
        Hermes::SubscribeFunction(&HearFirstWord, Hermes::MNotifyRacerStarted::kKind,
                                  Hermes::Ports::kGameplay);

        GOpponent* fresh = mManager->TakeOverRemoteAI(3);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(mManager->FindOpponent(3), fresh);
        const auto* local = dynamic_cast<GLocalArtificalOpponent*>(fresh);
        ASSERT_NE(local, nullptr);
        // A driver made here gets its number from the creation call. One taken over was given only
        // its key, so it has none and reads -1.
        EXPECT_EQ(local->GetAINumber(), -1);
        EXPECT_EQ(local->GetCharacterKey(), 0xC2u);
        EXPECT_EQ(fresh->GetState(), GOpponent::kStateEntered);
        EXPECT_TRUE(fresh->GetNoCollisions());
        EXPECT_EQ(fresh->GetSimable(), Car(4));
        // The racer is kept and only changes its opponent, so state and next goal live on in the
        // race while the driver object is replaced.
        EXPECT_EQ(racer.opponent, fresh);
        // The old driver is still in slot 2 while the new one is placed, so slots 0 to 2 are taken
        // and 3 is free. Slot 2 is emptied only afterwards.
        EXPECT_EQ(fresh->GetSlot(), 3) << "the first free slot";
        EXPECT_EQ(mManager->GetSlot(2).kind, 0u) << "the old slot is freed";
        // The shared beginning: the vehicle changes to driver class 3, then the old online racer
        // and entity are let go before the goal is set again. The old ones have to be gone before
        // the tail attaches the new entity and online racer.
        std::vector<std::string> expected{"driver-class-3:4", "drop-online-racer:4", "release-entity:4",
                                          "goal-77"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(mWorld.log, expected);
        // The message waits in the general queue, so it reaches HearFirstWord only through this
        // pump and cannot be counted before it.
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(Heard().size(), c.racerState == kRacerStateRacing ? 1u : 0u) << "MNotifyRacerStarted";
    }
}

// The local player joins with its own vehicle: racer, name, collisions,
// pursuit, ghosts and online racer, in that order.
TEST_F(Opponents, LocalPlayerJoinsWithItsVehicle) {
    auto* me = dynamic_cast<GLocalHumanOpponent*>(mManager->CreateOpponent("me", 1));
    ASSERT_NE(me, nullptr);
    // The join stops before it takes a racer, so a player set later can still join at slot 0.
    me->JoinRace(0);
    EXPECT_EQ(mRace->GetRacerCount(), 0) << "no player: nothing";

    TestPlayer player;
    me->SetPlayer(&player.face);
    EXPECT_EQ(me->GetPlayerNumber(), 0);
    me->SetNoCollisions(true);
    me->JoinRace(0);
    const HSIMABLE car = player.car.simable.GetInstanceHandle();
    ASSERT_EQ(mRace->GetRacerCount(), 1);
    EXPECT_EQ(mRace->Slot(0).opponent, me);
    EXPECT_EQ(mRace->Slot(0).simable, car);
    EXPECT_STREQ(mRace->Slot(0).name, "me");
    EXPECT_EQ(me->GetRacerSlot(), 0);
    // This handle comes from a real test vehicle and is not a fixed number, so the expected steps
    // are put together at run time.
    const std::string h = std::to_string(reinterpret_cast<uintptr_t>(car));
    EXPECT_EQ(mWorld.log, (std::vector<std::string>{"collisions-off:" + h, "perpetrator:" + h, "ghosts",
                                                    "online-racer:" + h}));
    EXPECT_EQ(mManager->FindOpponentForPlayer(0), me);
    EXPECT_EQ(mManager->FindOpponentForPlayer(1), nullptr);

    // Leaving keeps the player's vehicle.
    mVehicles.live.insert(car);
    mWorld.log.clear();
    me->LeaveRace();
    EXPECT_EQ(mWorld.log, std::vector<std::string>{"drop-online-racer:" + h});
    EXPECT_EQ(me->GetSimable(), car);
}

// After an event the achievement tracker hands online play's post-race
// updates what it found of the local player: whether the event's result
// places the player first, the player's racer and the race's mode.
TEST_F(Opponents, AchievementUpdatesTakeThePlayersResultAndRacer) {
    // The tracker asks the process's opponent manager and event.
    CreateOpponentManager();
    // Cleans up the process's event and manager in its destructor, so that an ASSERT that returns
    // early does not leave them to the next test. Being declared first, it runs after the player
    // and the tracker are gone, and it destroys the event before the manager whose opponent the
    // event holds.
    struct Ends {
        ~Ends() {
            GEvent::Destroy();
            DestroyOpponentManager();
        }
    } ends;
    auto* me = dynamic_cast<GLocalHumanOpponent*>(GOpponentManager::Get()->CreateOpponent("me", 1));
    ASSERT_NE(me, nullptr);
    TestPlayer player;
    me->SetPlayer(&player.face);
    me->JoinRace(0);
    ASSERT_EQ(mRace->GetRacerCount(), 1);
    GEvent* event = GEvent::Create();
    ASSERT_NE(event, nullptr);
    // The result is filed by entrant, so the player has to be in the event before
    // GetRacerHeatResult is asked about it below.
    ASSERT_TRUE(event->AddEntrant(me));
    event->SetHeatCount(1);
    event->SetHeat(0);
    // Inside this test the name hides the Heard() function above. It records the last call and the
    // number of calls.
    struct Heard : OnlineAchievements {
        int calls = 0;
        bool won = false;
        const GRacerInfo* me = nullptr;
        int mode = -1;
        void PostRaceAchievementUpdates(bool w, const GRacerInfo* racer, int raceMode) override {
            ++calls;
            won = w;
            me = racer;
            mode = raceMode;
        }
    } heard;
    OnlineAchievementsService::Scoped installed(heard);
    GKelmorathAchievments tracker;
    // Writes the overall result directly through the returned pointer, first as place 1 and then
    // as place 2. The only change between the passes is the place, so won has to follow it alone.
    for (int place : {1, 2}) {
        *event->GetRacerHeatResult(me, GEvent::kOverall) = GHeatResult{place, 0, 0, 0, 0, 30.0f, 0x6};
        // Starts each pass from an empty record, so the count must be exactly 1 and the values
        // cannot come from the pass before.
        heard = Heard{};
        tracker.Check(false);
        EXPECT_EQ(heard.calls, 1) << place;
        EXPECT_EQ(heard.won, place == 1) << place;
        EXPECT_EQ(heard.me, &mRace->Slot(0)) << place;
        EXPECT_EQ(heard.mode, mRace->GetCurrentRaceMode()) << place;
    }
}

// ---------------------------------------------------------------------------
// AI performance settings.

// The global generator's state, read by a full-range draw and stepped once
// by a mirror, so that the draws after it can be foretold.
uint32_t MirrorGlobalState() {
    // The first call both reveals the global state and steps the generator; the second steps the
    // copy in the same way, which leaves the two level. From then on each global draw needs a
    // matching draw on the mirror, with the same range and in the same order, or the forecasts
    // drift apart.
    uint32_t state = RandomInt(0xFFFFFFFFu);
    RandomIntWithState(0xFFFFFFFFu, state);
    return state;
}

class PerformanceSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Only tier 1 gets a range here. The other tiers keep their defaults unless a test fills
        // them.
        s.tierRange[1] = {10, 20};
        SetGameModeFlags(kGameMode_Offline);
    }
    void TearDown() override { SetGameModeFlags(kGameMode_Offline); }
    AIPerformanceSettings s;
};

TEST_F(PerformanceSettings, TierRangesOfflineOnlineAndOverridden) {
    // The upper end of the range is left out: 10 plus a draw below 20 - 10 gives 10 to 19. Forty
    // draws are a spot check of the limits; the exact values are tested with the mirror below.
    for (int i = 0; i < 40; ++i) {
        const int p = s.GetPerformancePercent(1, 0, 0);
        EXPECT_GE(p, 10);
        EXPECT_LE(p, 19);
    }
    // Offline the tier is drawn even under an override: two draws.
    s.overrideMin = 4;
    s.overrideMax = 9;
    uint32_t mirror = MirrorGlobalState();
    // Throws away the tier's draw, which the offline path makes even though the override replaces
    // its result. Leaving it out would shift the override's draw by one.
    RandomIntWithState(10, mirror);
    // The override works like a tier range: 4 plus a draw below 9 - 4 gives 4 to 8.
    const int expected = 4 + static_cast<int>(RandomIntWithState(5, mirror));
    EXPECT_EQ(s.GetPerformancePercent(1, 0, 0), expected);
    // One more draw from each side compares the two states. They agree only if the call above made
    // as many draws as the mirror did.
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), RandomIntWithState(0xFFFFFFFFu, mirror)) << "exactly two draws";

    SetGameModeFlags(kGameMode_Online);
    // With both ends at 0 no override applies. Online the result is the middle of the range and
    // not a draw, here (10 + 20) / 2 = 15, so it is the same on each call.
    s.overrideMin = s.overrideMax = 0;
    mirror = MirrorGlobalState();
    EXPECT_EQ(s.GetPerformancePercent(1, 0, 0), 15);
    s.overrideMin = 4;
    s.overrideMax = 9;
    // The middle of 4 and 9 in whole numbers: 13 / 2 gives 6.
    EXPECT_EQ(s.GetPerformancePercent(1, 0, 0), 6);
    // The mirror was taken before both online calls and not stepped since, so equality shows that
    // neither call touched the global generator.
    EXPECT_EQ(RandomInt(0xFFFFFFFFu), RandomIntWithState(0xFFFFFFFFu, mirror)) << "online draws nothing";
}

// Tables are never read outside: a tier above 3 reads tier 3, a kind or
// slot outside adds nothing; the extra bonus is spent once.
TEST_F(PerformanceSettings, BonusesAndTablesStayInside) {
    SetGameModeFlags(kGameMode_Online);
    // Equal ends make the online middle exactly 30, which is easy to tell from tier 1's 15.
    s.tierRange[3] = {30, 30};
    for (int k = 0; k < 4; ++k)
        s.kindBonus[k] = 100 * (k + 1);
    for (int k = 0; k < 8; ++k)
        s.slotBonus[k] = k + 1;
    // The bonuses are chosen so that every sum shows its parts: hundreds come from the kind and
    // ones from the slot. Tier 1 with kind 3 and slot 7 gives 15 + 400 + 8 = 423, and tier 7 reads
    // tier 3, so it gives 30 + 100 + 1 = 131.
    struct Case {
        int tier, kind, slot, percent;
    } cases[] = {{1, 0, 0, 15 + 100 + 1},
                 {1, 3, 7, 15 + 400 + 8},
                 {7, 0, 0, 30 + 100 + 1},
                 {-2, 4, -1, 0},
                 {1, 9, 8, 15}};
    for (const Case& c : cases)
        EXPECT_EQ(s.GetPerformancePercent(c.tier, c.kind, c.slot), c.percent) << c.tier << "/" << c.kind;
    // Kind 9 and slot -1 add nothing, so the first call gives 15 + 5 = 20. That call uses the
    // bonus up, and the next one is back at 15.
    s.SetExtraBonus(5);
    EXPECT_EQ(s.GetPerformancePercent(1, 9, -1), 20);
    EXPECT_EQ(s.GetPerformancePercent(1, 9, -1), 15);

    s.tierClamp[3] = {0.5f, 2.0f};
    float target = 0.0f;
    // Tier 9 reads the clamp of tier 3, so the target 0 is raised to the lower limit 0.5.
    s.ClampPerformance(9, target);
    EXPECT_EQ(target, 0.5f);
}

TEST_F(PerformanceSettings, TeamBonusFavoursTheTeamsWithoutALocalPlayer) {
    s.teamBonus = 3;
    // A non-zero entry marks a team that has a local player. With four slots to a team, slots 0 to
    // 3 belong to team 0 and get nothing, while slots 4 to 7 belong to the unmarked team 1 and
    // gain 3.
    const uint8_t teams[8] = {1, 0};
    s.ApplyTeamBonus(teams, 4);
    EXPECT_EQ(std::vector<int>(s.slotBonus, s.slotBonus + 8), (std::vector<int>{0, 0, 0, 0, 3, 3, 3, 3}));
    const uint8_t none[8] = {};
    AIPerformanceSettings t;
    t.teamBonus = 3;
    // With no team marked, the bonus is split by side: the first team loses 3 and the second gains
    // 3.
    t.ApplyTeamBonus(none, 4);
    EXPECT_EQ(std::vector<int>(t.slotBonus, t.slotBonus + 8), (std::vector<int>{-3, -3, -3, -3, 3, 3, 3, 3}));
}

// ---------------------------------------------------------------------------
// Pickers over characters and hubs.

constexpr uint32_t kRoot = GOpponentKeys::kCharacterRoot;
// The keys only have to be distinct. PickerCore gives each one its type, level range and car, and
// files them under the root in the order of its table; the expected lists in the picker tests
// follow that order.
constexpr uint32_t kRegularA = 0xCA000001u, kRegularB = 0xCA000002u, kRegularHigh = 0xCA000003u,
                   kWild1 = 0xCA000011u, kWild2 = 0xCA000012u, kRival = 0xCA000021u, kCarless = 0xCA000031u;
constexpr uint32_t kHub = 0x71000001u, kRivalHub = 0x71000002u;

// Builds a whole data pack in memory. Classes come first, then the attributes each class may have,
// then the collections and their values, and Build turns the result into the two images that
// LoadCoreFromImage reads. Several tests share the records, so a changed value here moves
// expectations in more than one of them.
GameplayData::PackParts PickerCore() {
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32"), key = CollectionKeyTypeKey(),
                   skey = Attrib::StringToKey("Attrib::StringKey");
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {GCharacterKeys::kOpponentType, GOpponentKeys::kLevelMin, GOpponentKeys::kLevelMax,
                       GHub::kLevel, GOpponentKeys::kHubWildcardChance})
        w.Define(C, k, i32, 4);
    w.Define(C, GOpponentKeys::kHubOpponents, key, 4, true);
    w.Define(C, 0xBEAB64C5u, Attrib::StringToKey("char const*"), 4); // name label
    w.Define(C, 0x3B798AA2u, i32, 4);                                // rank
    w.Define(C, GCharacterKeys::kCarList, skey, 8, true);
    w.AddCollection(C, 0xFF4FE4B0u); // the characters' base
    struct Spec {
        // Types 0, 2 and 3 are sorted by the picker as regulars, wildcards and rivals. min and max
        // are both included: at level 1 the regulars kRegularA (0 to 2), kRegularB (1 to 1) and
        // kCarless (0 to 3) fit, while kRegularHigh (3 to 3) does not.
        uint32_t key;
        int32_t type, min, max;
        const char* car;
    } specs[] = {{kRegularA, 0, 0, 2, "preset_a"},    {kRegularB, 0, 1, 1, "preset_b"},
                 {kRegularHigh, 0, 3, 3, "preset_a"}, {kWild1, 2, 0, 3, "preset_a"},
                 {kWild2, 2, 0, 3, "preset_a"},       {kRival, 3, 0, 3, "preset_a"},
                 {kCarless, 0, 0, 3, "preset_none"}};
    std::vector<uint32_t> children;
    for (const Spec& s : specs) {
        w.AddCollection(C, s.key, 0xFF4FE4B0u);
        w.Set(C, s.key, GCharacterKeys::kOpponentType, s.type);
        w.Set(C, s.key, GOpponentKeys::kLevelMin, s.min);
        w.Set(C, s.key, GOpponentKeys::kLevelMax, s.max);
        // Stores the preset's name as a string key. "preset_none" has no entry in the fixture's
        // presets, so kCarless is a fitting character that cannot get a car.
        w.SetStringKeyArray(C, s.key, GCharacterKeys::kCarList, {s.car});
        children.push_back(s.key);
    }
    // Only kRegularA gets a label and a rank. The others show what happens to names when there is
    // no label.
    w.SetText(C, kRegularA, 0xBEAB64C5u, "NAME_A");
    w.Set(C, kRegularA, 0x3B798AA2u, int32_t(4));
    w.AddCollection(C, kRoot);
    // The root's child list is how the pickers reach the characters, so the table's order becomes
    // the order of their wildcards and regulars.
    w.SetArray(C, kRoot, kChildrenAttribute, 4, static_cast<uint16_t>(children.size()), children.data());
    w.AddCollection(C, kHub);
    w.Set(C, kHub, GHub::kLevel, int32_t(1));
    // A chance of 100 makes the wildcard certain, which keeps the race list predictable although
    // the chance is still drawn.
    w.Set(C, kHub, GOpponentKeys::kHubWildcardChance, int32_t(100));
    const uint32_t hubList[1] = {kRegularHigh};
    w.SetArray(C, kHub, GOpponentKeys::kHubOpponents, 4, 1, hubList);
    w.AddCollection(C, kRivalHub);
    // The rival stands second of three, so the list shows both that kRegularHigh before it is kept
    // and that kRegularA after it is not reached. This hub sets no level of its own.
    const uint32_t rivalList[3] = {kRegularHigh, kRival, kRegularA};
    w.SetArray(C, kRivalHub, GOpponentKeys::kHubOpponents, 4, 3, rivalList);
    // The pvehicle records of the presets' cars.
    const uint32_t pvehicle = Attrib::StringToKey("pvehicle");
    w.AddClass(pvehicle, 4);
    w.AddCollection(pvehicle, Attrib::StringToKey("car_a"));
    w.AddCollection(pvehicle, Attrib::StringToKey("car_b"));
    // Present so that the start-up list has a record to fall back on: the row "vehicle record
    // only" of LocalDriversBuildTheirPresetCar ends with this car.
    w.AddCollection(pvehicle, Attrib::StringToKey("car"));
    // "vehicle" records: car_b's forbids wheelies (its float 119 is set).
    w.AddClass(0xCA832D18u, 480);
    // Exists only in this class and has no pvehicle record, which is what separates
    // VehicleRecordExists from PVehicleRecordExists.
    w.AddCollection(0xCA832D18u, Attrib::StringToKey("car_a_custom"));
    w.AddCollection(0xCA832D18u, Attrib::StringToKey("v_b"), 0, 480);
    // The byte offset is 119 * 4 = 476, the last float of the 480-byte layout. The collection
    // therefore has to be added with its full size first.
    w.SetLayout(0xCA832D18u, Attrib::StringToKey("v_b"), 119 * 4, 1.0f);
    w.Define(pvehicle, GOpponentKeys::kVehicleReference, Attrib::StringToKey("Attrib::RefSpec"), 12, true);
    // A reference is three words, 12 bytes: the class key, the collection key and a zero. car_b
    // gets exactly one, so it has a first vehicle record but none at index 3 or 4.
    const uint32_t toVehicle[3] = {0xCA832D18u, Attrib::StringToKey("v_b"), 0};
    w.SetArray(pvehicle, Attrib::StringToKey("car_b"), GOpponentKeys::kVehicleReference, 12, 1, toVehicle);
    // v_b's nitrous tuning record has its flag byte set.
    const uint32_t nitrous = 0x40DFADC5u;
    w.AddClass(nitrous, 8);
    w.AddCollection(nitrous, Attrib::StringToKey("nos_flagged"));
    w.SetLayout(nitrous, Attrib::StringToKey("nos_flagged"), 0, uint8_t(1));
    w.Define(0xCA832D18u, nitrous, Attrib::StringToKey("Attrib::RefSpec"), 12);
    const uint32_t toNitrous[3] = {nitrous, Attrib::StringToKey("nos_flagged"), 0};
    // Completes the chain that CarHasDragSkillFlag follows: car_b, its first reference v_b, then
    // v_b's nitrous reference to the record whose first byte is 1.
    w.Set(0xCA832D18u, Attrib::StringToKey("v_b"), nitrous, toNitrous);
    // car_a's "vehicle" references 3 and 4 carry its drift ranges.
    const uint32_t f32Type = Attrib::StringToKey("float");
    w.Define(0xCA832D18u, 0x496CAD7Cu, f32Type, 4);
    w.Define(0xCA832D18u, 0xCF986DB8u, f32Type, 4);
    // Gives the two records different values for both attributes, so a test can tell which record
    // supplied the low end and which the high end: 0.25 and 0.75 for the range, 0.5 and 1.5 for
    // the factor.
    for (const auto& [name, range, factor] :
         {std::tuple{"v_lo", 0.25f, 0.5f}, std::tuple{"v_hi", 0.75f, 1.5f}}) {
        w.AddCollection(0xCA832D18u, Attrib::StringToKey(name));
        w.Set(0xCA832D18u, Attrib::StringToKey(name), 0x496CAD7Cu, range);
        w.Set(0xCA832D18u, Attrib::StringToKey(name), 0xCF986DB8u, factor);
    }
    // Five references of three words each. Words 0 to 8 are zero, so references 0 to 2 lead
    // nowhere; words 9 to 11 are reference 3, v_lo, and words 12 to 14 are reference 4, v_hi.
    const uint32_t carARefs[15] = {0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0xCA832D18u,
                                   Attrib::StringToKey("v_lo"),
                                   0,
                                   0xCA832D18u,
                                   Attrib::StringToKey("v_hi"),
                                   0};
    w.SetArray(pvehicle, Attrib::StringToKey("car_a"), GOpponentKeys::kVehicleReference, 12, 5, carARefs);
    // The AI performance settings.
    const uint32_t settings = AIPerformanceSettings::kClassKey, f32 = Attrib::StringToKey("float");
    w.AddClass(settings, 4);
    for (uint32_t k : {0x8821CB34u, 0x03BFCA4Du, 0xC2C870AAu, 0x3EFAD158u, 0x585B116Du})
        w.Define(settings, k, i32, 4);
    w.Define(settings, 0xBA2A4A57u, f32, 4);
    const uint32_t defaults = Attrib::StringToKey("default");
    w.AddCollection(settings, defaults);
    // The values differ from each other, so that SettingsLoadFromTheDefaultCollection can tell
    // where each one lands: 6 is the team bonus, -4 the bonus of kind 3, 10 and 20 the range of
    // tier 1, and 1.25 the upper clamp of tier 3.
    w.Set(settings, defaults, 0x8821CB34u, int32_t(6));
    w.Set(settings, defaults, 0x03BFCA4Du, int32_t(-4));
    w.Set(settings, defaults, 0xC2C870AAu, int32_t(10));
    w.Set(settings, defaults, 0x3EFAD158u, int32_t(20));
    w.Set(settings, defaults, 0xBA2A4A57u, 1.25f);
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// Adds loaded gameplay data to the opponents fixture. The data has to be published before the
// characters are made from their keys, and the characters are dropped before the data is
// withdrawn.
class Pickers : public Opponents {
protected:
    void SetUp() override {
        Opponents::SetUp();
        mData = std::make_unique<GManagerBase>();
        ASSERT_TRUE(mData->LoadCoreFromImage(GameplayData::WriteDataFile({PickerCore()}), 0));
        PublishGameplayData(mData.get());
        for (uint32_t k : {kRegularA, kRegularB, kRegularHigh, kWild1, kWild2, kRival, kCarless})
            mCharacters.push_back(std::make_unique<GCharacter>(k));
        // The second value is the preset's discipline. preset_a fits class column 0 and preset_b
        // does not, which is why kRegularB is never a candidate for the races here.
        mWorld.presets[Attrib::StringToKey("preset_a")] = {"car_a", 0};
        mWorld.presets[Attrib::StringToKey("preset_b")] = {"car_b", 1};
        mWorld.knownCars = {"car_a", "car_b"};
    }
    void TearDown() override {
        // Undoes SetUp from the end: first the characters, then the published pointer, then the
        // data itself. The database is collected only once the data that used it is gone, and the
        // base fixture comes last.
        mCharacters.clear();
        PublishGameplayData(nullptr);
        mData.reset();
        Attrib::Database::Get().CollectGarbage();
        Opponents::TearDown();
    }
    std::unique_ptr<GManagerBase> mData;
    std::vector<std::unique_ptr<GCharacter>> mCharacters;
};

TEST_F(Pickers, RebuildSortsCharactersByKindAndLevel) {
    GOfflineOpponentPicker& offline = mManager->OfflinePicker();
    GHub hub(kHub);
    offline.Rebuild(&hub);
    // The hub's own list is taken as it stands. kRegularHigh is for level 3 and still appears at
    // this hub of level 1.
    EXPECT_EQ(offline.hubOpponents, std::vector<uint32_t>{kRegularHigh});
    EXPECT_EQ(offline.wildcards, (std::vector<uint32_t>{kWild1, kWild2}));
    EXPECT_EQ(offline.regulars, (std::vector<uint32_t>{kRegularA, kRegularB, kCarless}));
    EXPECT_FALSE(mManager->AreAIOpponentsEnabled());
    // The full list is the hub's opponents, then the wildcards, then the regulars, each in the
    // order it was filled.
    EXPECT_EQ(mManager->GetCurrentOpponentList(),
              (std::vector<uint32_t>{kRegularHigh, kWild1, kWild2, kRegularA, kRegularB, kCarless}));
    offline.AddTotalledPair(kRegularA, 5);
    offline.Clear();
    EXPECT_TRUE(offline.GetAllCharacters().empty());
    EXPECT_EQ(offline.totalledPairs.size(), 1u) << "kept by Clear";

    offline.Rebuild(nullptr);
    EXPECT_TRUE(offline.hubOpponents.empty() && offline.wildcards.empty());
    // Without a hub there is no own list and there are no wildcards, and the level counts as 0.
    // kRegularB starts at level 1 and drops out.
    EXPECT_EQ(offline.regulars, (std::vector<uint32_t>{kRegularA, kCarless})) << "level 0";

    // A rival in second place ends the fill.
    GHub rivalHub(kRivalHub);
    offline.Rebuild(&rivalHub);
    // The fill stops right behind the rival, so kRegularA in third place is not taken, and the
    // wildcards and regulars that the other hub received stay empty.
    EXPECT_EQ(offline.hubOpponents, (std::vector<uint32_t>{kRegularHigh, kRival}));
    EXPECT_TRUE(offline.wildcards.empty() && offline.regulars.empty());
    EXPECT_TRUE(mManager->AreAIOpponentsEnabled());

    GOnlineOpponentPicker& online = mManager->OnlinePicker();
    online.Rebuild(&hub);
    // The online picker keeps only the regulars that fit the hub's level. It holds neither the
    // hub's own list nor the wildcards.
    EXPECT_EQ(online.characters, (std::vector<uint32_t>{kRegularA, kRegularB, kCarless}));
    SetGameModeFlags(kGameMode_Online);
    EXPECT_EQ(mManager->GetCurrentOpponentList(), online.characters);
    EXPECT_FALSE(mManager->AreAIOpponentsEnabled()) << "never online";
}

// Of two wildcards only the first is drawn, with a chance of 100; the draws
// come in their order: the chance, the wildcard, one per regular.
// The race world reads an opponent's car: its drift ranges from the records
// of its "vehicle" references 3 and 4, and its trap-speed figure.
TEST_F(Pickers, TheRaceWorldReadsTheOpponentsCar) {
    // Lets the test swap the opponent's car between calls by changing one pointer, while
    // everything else is answered by the recording world.
    struct CarWorld : RecordingWorld {
        using RecordingWorld::RecordingWorld;
        const char* CareerCarName(uint32_t) override { return car; }
        const char* car = "car_a";
    } world{mVehicles};
    OpponentWorldService::Scoped installed(world);
    GOpponent* me = mManager->CreateOpponent("me", 1);
    ASSERT_NE(me, nullptr);
    Join(*me, 0x40);
    GameplayRaceWorld raceWorld;
    // Values that no record holds, so an output that was not written can be seen.
    float lo = -1.0f, hi = -1.0f;
    ASSERT_TRUE(raceWorld.GetDriftCarRange(me->GetKey(), lo, hi));
    EXPECT_FLOAT_EQ(lo, 0.25f);
    EXPECT_FLOAT_EQ(hi, 0.75f);
    ASSERT_TRUE(raceWorld.GetCarDriftFactorRange(me->GetKey(), lo, hi));
    EXPECT_FLOAT_EQ(lo, 0.5f);
    EXPECT_FLOAT_EQ(hi, 1.5f);
    float figure = -1.0f;
    EXPECT_TRUE(raceWorld.GetCarTopSpeedFigure(me->GetKey(), 0, figure));
    EXPECT_TRUE(std::isfinite(figure));
    EXPECT_FALSE(raceWorld.CarHasDragSkillFlag(me->GetKey())) << "car_a has no first vehicle record";
    // The rating tier is the car's damage state.
    for (const auto& [damage, tier] : {std::pair{0.0f, 0}, std::pair{1.5f, 2}, std::pair{3.0f, 4}}) {
        me->SetDamage(damage);
        EXPECT_EQ(raceWorld.GetOpponentRatingTier(me->GetKey()), tier) << damage;
    }
    me->SetDamage(0.0f);
    EXPECT_EQ(raceWorld.GetOpponentRatingTier(0xDEADu), -1);

    // A car with one reference, an unknown car and an unknown opponent
    // answer nothing.
    lo = hi = -1.0f;
    // car_b has a single reference, so the drift lookup at indexes 3 and 4 fails, while the skill
    // flag, which goes through the first reference, succeeds.
    world.car = "car_b";
    EXPECT_FALSE(raceWorld.GetDriftCarRange(me->GetKey(), lo, hi));
    EXPECT_TRUE(raceWorld.CarHasDragSkillFlag(me->GetKey())) << "v_b's nitrous record is flagged";
    world.car = "no_such_car";
    EXPECT_FALSE(raceWorld.GetCarDriftFactorRange(me->GetKey(), lo, hi));
    EXPECT_FALSE(raceWorld.GetCarTopSpeedFigure(me->GetKey(), 0, figure));
    EXPECT_FALSE(raceWorld.CarHasDragSkillFlag(me->GetKey()));
    EXPECT_FALSE(raceWorld.GetDriftCarRange(0xDEADu, lo, hi));
    EXPECT_FLOAT_EQ(lo, -1.0f) << "left as it was";
}

TEST_F(Pickers, RaceListDrawsTheFirstWildcardAndShufflesTheRegulars) {
    GOfflineOpponentPicker& offline = mManager->OfflinePicker();
    GHub hub(kHub);
    offline.Rebuild(&hub);
    for (int run = 0; run < 5; ++run) {
        // The global generator may be anywhere at this point, so each run takes its state anew and
        // replays on the mirror the draws that BuildRaceList is about to make.
        uint32_t mirror = MirrorGlobalState();
        std::vector<uint32_t> regulars = offline.regulars;
        EXPECT_LT(RandomIntWithState(100, mirror), 100u);
        // With a range of 1 the result can only be 0, the first wildcard. The draw still has to be
        // made, because it steps the generator before the shuffle.
        EXPECT_EQ(RandomIntWithState(1, mirror), 0u);
        // Each place is swapped once, in order, with a partner drawn below size - 1. With three
        // regulars the partner is 0 or 1, so the last place is not drawn as a partner and moves
        // only on its own turn.
        for (size_t i = 0; i < regulars.size(); ++i)
            std::swap(regulars[i],
                      regulars[RandomIntWithState(static_cast<uint32_t>(regulars.size() - 1), mirror)]);
        offline.BuildRaceList(&hub);
        std::vector<uint32_t> expected{kRegularHigh, kWild1};
        expected.insert(expected.end(), regulars.begin(), regulars.end());
        EXPECT_EQ(offline.raceList, expected);
        // Both sides are level only if the build made five draws: the chance, the wildcard and one
        // for each of the three regulars.
        EXPECT_EQ(RandomInt(0xFFFFFFFFu), RandomIntWithState(0xFFFFFFFFu, mirror));
    }
}

TEST_F(Pickers, TotalledRegularsComeLast) {
    GOfflineOpponentPicker& offline = mManager->OfflinePicker();
    GHub hub(kHub);
    offline.Rebuild(&hub);
    offline.AddTotalledPair(kWild1, 0);       // a wildcard: not kept
    offline.AddTotalledPair(kRegularHigh, 0); // listed by the hub: not kept
    offline.AddTotalledPair(kRegularB, 0);    // no car for the race: key 0
    // Of the three pairs offered only the regular is kept, so only kRegularB is moved to the end.
    EXPECT_EQ(offline.totalledPairs.size(), 1u);
    // The shuffle differs from run to run, so several runs are needed to show that the last place
    // does not come about by chance.
    for (int run = 0; run < 5; ++run) {
        offline.BuildRaceList(&hub);
        EXPECT_EQ(offline.raceList.back(), kRegularB);
    }
}

// Candidates have a car of the race's class with a pvehicle record of a
// known car type; the offline list is walked in race-list order.
TEST_F(Pickers, CandidatesHaveACarForTheClass) {
    GOfflineOpponentPicker& offline = mManager->OfflinePicker();
    // Fills the lists by hand and not through Rebuild, so the order of the result can only come
    // from the race list. kRegularB is out because its car is of discipline 1, and kCarless
    // because its preset is unknown.
    offline.raceList = {kRegularHigh, kRegularB, kCarless, kRegularA};
    offline.regulars = {kRegularA};
    EXPECT_EQ(offline.GetCandidates(), (std::vector<uint32_t>{kRegularHigh, kRegularA})) << "class column 0";
    // Now kRegularB's car type is the only known one, but it still has the wrong discipline, so
    // both reasons together leave nobody.
    mWorld.knownCars = {"car_b"};
    EXPECT_TRUE(offline.GetCandidates().empty()) << "car_a's type is unknown";

    mWorld.knownCars = {"car_a", "car_b"};
    GOnlineOpponentPicker& online = mManager->OnlinePicker();
    // This picker was not filled beforehand; asking for candidates fills it. At level 0 that gives
    // kRegularA and kCarless, and only the first has a car.
    EXPECT_EQ(online.GetCandidates(), (std::vector<uint32_t>{kRegularA})) << "rebuilt at level 0";
}

// Ratings stay in [0, 1]; a NaN reads 0; the live kind needs the vehicle.
TEST_F(Opponents, PerformanceRatingsAreClampedByKind) {
    GOpponent o(GOpponent::kLocal | GOpponent::kArtificial, 1);
    // Kind 0 reads the record, kind 2 the biased record and kind 1 the live vehicle; kind 5 is
    // none of these and gives 0. The three sources differ in most rows, so a mix-up would show:
    // kind 2 with 1.5 is cut to 1, and kind 1 with a gone vehicle gives 0 and not 0.7.
    struct Case {
        int kind;
        float record, biased, live;
        bool vehicle;
        float rating;
    } cases[] = {{0, 0.4f, 0.9f, 0.1f, false, 0.4f},  {2, 0.4f, 1.5f, 0.1f, false, 1.0f},
                 {1, 0.4f, 0.9f, 0.7f, true, 0.7f},   {1, 0.4f, 0.9f, 0.7f, false, 0.0f},
                 {0, -2.0f, 0.0f, 0.0f, false, 0.0f}, {0, std::nanf(""), 0.0f, 0.0f, false, 0.0f},
                 {5, 0.4f, 0.4f, 0.4f, true, 0.0f}};
    for (const Case& c : cases) {
        mWorld.rating = c.record;
        mWorld.biasedRating = c.biased;
        mWorld.liveRating = c.live;
        // The opponent keeps the same handle in each row. Whether it counts as a vehicle depends
        // only on this set, so it is emptied and refilled per row.
        mVehicles.live.clear();
        if (c.vehicle) mVehicles.live.insert(Car(1));
        o.SetSimable(Car(1));
        EXPECT_EQ(o.GetPerformanceRating(c.kind), c.rating) << c.kind << " " << c.record;
    }
}

// Attachments are saved once and given back once; a repair with the
// career's damage meter clears the racer's damage (and, for RepairAll, its
// start damage) and tells the gameplay port.
TEST_F(Opponents, AttachmentsAndRepairs) {
    GOpponent o(GOpponent::kLocal | GOpponent::kHuman, 1);
    Join(o, 4);
    o.SaveAttachments();
    EXPECT_EQ(o.GetSavedAttachmentSize(), 0u) << "no attachment system";
    mWorld.attachments = true;
    o.SaveAttachments();
    // The second save must not replace or add to the first; the size stays at 3.
    o.SaveAttachments();
    EXPECT_EQ(o.GetSavedAttachmentSize(), 3u);
    o.RestoreAttachments();
    o.RestoreAttachments();
    // Two restores leave one step, since the first gives the saved state up and the second finds
    // none.
    EXPECT_EQ(mWorld.log, std::vector<std::string>{"restore-3-171:4"});
    EXPECT_EQ(o.GetSavedAttachmentSize(), 0u);

    // Without the meter the racer's own damage is still cleared, but there is no vehicle reset and
    // no message. With it, the only difference between Repair and RepairAll is the start damage,
    // which stays 1.5 or goes to 0.
    struct Case {
        bool meter, all;
        float startAfter;
        std::vector<std::string> log;
        size_t posted;
    } cases[] = {{false, false, 1.5f, {"release-damage:4"}, 0},
                 {true, false, 1.5f, {"damage-reset:4", "release-damage:4"}, 1},
                 {true, true, 0.0f, {"damage-reset:4", "release-damage:4"}, 1}};
    for (const Case& c : cases) {
        Heard().clear();
        // Subscribes for this row only and is removed below. A subscription left over would hear
        // the next row's message a second time.
        const uint32_t subscription = Hermes::SubscribeFunction(
            &HearFirstWord, Hermes::Kinds::kMNotifyCarRepaired, Hermes::Ports::kGameplay);
        mWorld.damageMeter = c.meter;
        mWorld.log.clear();
        o.SetDamage(2.0f);
        o.SetStartDamage(1.5f);
        c.all ? o.RepairAll() : o.Repair();
        // The message is queued, so it has to be pumped while the subscription still stands.
        EventSys::PumpGeneralQueue();
        Hermes::Unsubscribe(subscription);
        const std::vector<uint32_t>& heard = Heard();
        EXPECT_EQ(o.GetDamage(), 0.0f);
        EXPECT_EQ(o.GetStartDamage(), c.startAfter);
        EXPECT_EQ(mWorld.log, c.log);
        ASSERT_EQ(heard.size(), c.posted);
        if (c.posted) {
            EXPECT_EQ(heard[0], 1004u) << "the vehicle's world id";
        }
    }
}

// Fills the grid to its limit with racers that have no character. Each takes the next index, a
// drawn name and rank 0; the request after the last place is answered with null.
TEST_F(Opponents, RacersForCharactersStopAtEight) {
    for (int i = 0; i < GRaceStatus::kMaxRacers; ++i) {
        GRacerInfo* r = mRace->AddRacerForCharacter(nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, i);
        EXPECT_NE(r->name[0], '\0') << "a name is drawn";
        EXPECT_EQ(r->characterRank, 0);
    }
    EXPECT_EQ(mRace->AddRacerForCharacter(nullptr), nullptr);
}

// A local computer driver joins with its racer and the character's preset
// car for the race's class, built to match the tier's share of the human
// average, held in the tier's clamp.
TEST_F(Pickers, LocalDriversBuildTheirPresetCar) {
    // One object serves both interfaces. Its disciplines repeat those of the fixture's presets,
    // since the driver's car choice asks this world while the recording world answers for the
    // preset itself. An unknown preset gives -1.
    struct Worlds : GameplayWorld, RaceWorld {
        int PresetRideDiscipline(uint32_t key) override {
            return key == Attrib::StringToKey("preset_a")   ? 0
                   : key == Attrib::StringToKey("preset_b") ? 1
                                                            : -1;
        }
        bool IsBootToRace() override { return boot; }
        bool boot = false;
    } worlds;
    GameplayWorldService::Scoped gameplayWorld(worlds);
    RaceWorldService::Scoped raceWorld(worlds);
    AIPerformanceSettings& settings = AIPerformanceSettings::Get();
    // These settings are shared by the whole process, so they are set back to defaults here and
    // again at the end of the test.
    settings = AIPerformanceSettings{};
    // Equal ends leave nothing to chance offline: the share is 10 percent in each row.
    settings.tierRange[0] = {10, 10};
    settings.tierClamp[0] = {0.0f, 0.85f};
    TestPlayer player;
    // Makes the player's car count for the human average. liveRating is then the only figure in
    // it, so the average is 0.8.
    mVehicles.live.insert(player.car.simable.GetInstanceHandle());
    mWorld.liveRating = 0.8f;

    // The driver is number 2, so it takes the second entry of a start-up list: "car_x, car_b"
    // gives car_b, while "car_x" alone is too short and leaves the preset's car_a. In the two "-"
    // rows the dash fills the first place. car_a_custom is known only as a vehicle record and ends
    // as "car"; a name with no record makes no vehicle.
    struct Case {
        const char* what;
        uint32_t character;
        bool boot, noCollisions;
        std::string bootList;
        uint32_t flags;
        const char* vehicle; // null: none made
        uint32_t createFlags;
    } cases[] = {
        {"preset", kRegularA, false, false, "", 0, "car_a", 0x5B},
        {"no collisions, flag 2", kRegularA, false, true, "", 2, "car_a", 0xDB | 0x20},
        {"start-up list", kRegularA, true, false, "car_x, car_b", 0, "car_b", 0x5B},
        {"list too short", kRegularA, true, false, "car_x", 0, "car_a", 0x5B},
        {"vehicle record only", kRegularA, true, false, "- car_a_custom", 0, "car", 0x5B},
        {"no record at all", kRegularA, true, false, "- nothing", 0, nullptr, 0},
        {"no preset", kCarless, false, false, "", 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GRaceStatus::DestroyInstance();
        mRace = GRaceStatus::CreateInstance();
        // Frees key 50, so that the next row gets a new driver and not the one before it with its
        // old vehicle.
        mManager->DestroyAllOpponents();
        mWorld.requests.clear();
        mWorld.vehicleNames.clear();
        mWorld.log.clear();
        mWorld.nextVehicle = Car(7);
        mWorld.bootList = c.bootList;
        worlds.boot = c.boot;
        GOpponent* ai = mManager->CreateLocalAIOpponent(c.character, 50, 2);
        ai->SetNoCollisions(c.noCollisions);
        ai->JoinRace(c.flags);
        ASSERT_EQ(mRace->GetRacerCount(), 1) << "the racer is taken first";
        // Holds for the rows without a car too: the racer is taken and given its character before
        // any car is looked for.
        EXPECT_EQ(mRace->Slot(0).character, FindCharacterByKey(c.character));
        if (c.vehicle == nullptr) {
            EXPECT_TRUE(mWorld.requests.empty());
            EXPECT_EQ(ai->GetSimable(), nullptr);
            continue;
        }
        ASSERT_EQ(mWorld.requests.size(), 1u);
        const OpponentVehicleRequest& r = mWorld.requests[0];
        EXPECT_EQ(mWorld.vehicleNames[0], c.vehicle);
        EXPECT_EQ(r.driverClass, 3);
        EXPECT_EQ(r.flags, c.createFlags);
        EXPECT_TRUE(r.match);
        EXPECT_FLOAT_EQ(r.matchTarget, 0.85f) << "0.8 + 10 % = 0.88, clamped";
        EXPECT_EQ(r.matchColumn, 0);
        EXPECT_EQ(mRace->Slot(0).opponent, ai);
        EXPECT_EQ(mRace->Slot(0).simable, Car(7));
        EXPECT_EQ(ai->GetSimable(), Car(7));
        // Each part's level is read from the vehicle and written back unchanged, 10, 11 and 12.
        // These steps come before the racer and the collision switch are set.
        EXPECT_EQ(mWorld.log, (std::vector<std::string>{
                                  "tuning-0-10:7", "tuning-1-11:7", "tuning-2-12:7", "perpetrator:7",
                                  c.noCollisions ? "collisions-off:7" : "collisions-on:7"}));
    }
    settings = AIPerformanceSettings{};
}

TEST_F(Pickers, SettingsLoadFromTheDefaultCollection) {
    AIPerformanceSettings s;
    // Starts from leftovers on purpose, so the checks show that Load replaces the whole state and
    // does not just add to it. The spent count goes back to 1, and a slot bonus from an earlier
    // race is wiped.
    s.extraBonus = 5;
    s.extraBonusCount = 0;
    s.slotBonus[3] = 9;
    s.Load();
    EXPECT_EQ(s.extraBonus, 0);
    EXPECT_EQ(s.extraBonusCount, 1);
    EXPECT_EQ(s.slotBonus[3], 0);
    EXPECT_EQ(s.teamBonus, 6);
    EXPECT_EQ(s.kindBonus[3], -4);
    EXPECT_EQ(s.tierRange[1].min, 10);
    EXPECT_EQ(s.tierRange[1].max, 20);
    EXPECT_EQ(s.tierClamp[3].hi, 1.25f);
    EXPECT_EQ(s.tierRange[2].max, 0) << "a missing attribute reads 0";
}

// The race preparation loads the settings afresh (ending an unspent extra
// bonus) and marks the teams of the opponents driven here.
TEST_F(Pickers, RacePreparationLoadsSettingsAndMarksLocalTeams) {
    AIPerformanceSettings& settings = AIPerformanceSettings::Get();
    settings.SetExtraBonus(5);
    PrepareAIPerformanceSettings(nullptr);
    EXPECT_EQ(settings.extraBonus, 0);
    EXPECT_EQ(settings.teamBonus, 6);
    CreateOpponentManager();
    GOpponentManager* m = GOpponentManager::Get();
    // Four slots make a team, so slot 1 puts the local player in team 0. The remote player in slot
    // 5 does not mark team 1, and the driver without a racer slot marks none. Team 1, slots 4 to
    // 7, therefore gets the loaded bonus of 6.
    m->CreateOpponent("me", 1)->SetRacerSlot(1);
    m->CreateRemoteHumanOpponent("peer", 2)->SetRacerSlot(5);
    m->CreateLocalAIOpponent(kRegularA, 3, 1); // not on the grid
    ApplyRaceTeamBonus(4);
    EXPECT_EQ(std::vector<int>(settings.slotBonus, settings.slotBonus + 8),
              (std::vector<int>{0, 0, 0, 0, 6, 6, 6, 6}));
    DestroyOpponentManager();
    // The loaded settings would otherwise stay in force for later tests.
    settings = AIPerformanceSettings{};
}

// A computer driver and its racer are named from the character's label; in
// career play the racer takes the character's rank.
TEST_F(Pickers, DriversAreNamedFromTheirLabel) {
    // Texts are looked up by the hash of the label and not by the label itself, so only the hash
    // of "NAME_A" gives a name.
    struct Texts : RaceWorld {
        const char* GetLanguageText(uint32_t key) override {
            return key == StringHash("NAME_A") ? "Alice" : "";
        }
    } texts;
    RaceWorldService::Scoped installed(texts);
    EXPECT_STREQ(mManager->CreateLocalAIOpponent(kRegularA, 1, 1)->GetName(), "Alice");
    EXPECT_STREQ(mManager->CreateRemoteAIOpponent(kRegularB, 2)->GetName(), "") << "no label";
    GRacerInfo* racer = mRace->AddRacerForCharacter(FindCharacterByKey(kRegularA));
    ASSERT_NE(racer, nullptr);
    EXPECT_STREQ(racer->name, "Alice");
    EXPECT_EQ(racer->characterRank, 4);
    // Any rank seen after this would be wrong: the same character that had rank 4 above now gets
    // 0, since mode 1 is not career play.
    mRace->SetPlayMode(1);
    EXPECT_EQ(mRace->AddRacerForCharacter(FindCharacterByKey(kRegularA))->characterRank, 0);
    // Without a label the racer still needs something to show and draws a name, whereas the
    // opponent above stays unnamed.
    EXPECT_STRNE(mRace->AddRacerForCharacter(FindCharacterByKey(kRegularB))->name, "") << "a drawn name";
}

// The mark is float 119 of the car's first vehicle record. car_a's first reference leads nowhere
// and an unknown car has no record, so both read 0 and are allowed; car_b reads 1 through v_b and
// is refused.
TEST_F(Pickers, WheelieRacesTakeOnlyCarsWithoutTheWheelieMark) {
    EXPECT_TRUE(IsCarAllowedInWheelieRace("car_a")) << "no vehicle reference reads 0";
    EXPECT_FALSE(IsCarAllowedInWheelieRace("car_b"));
    EXPECT_TRUE(IsCarAllowedInWheelieRace("no_such_car"));
    EXPECT_TRUE(PVehicleRecordExists("car_b"));
    EXPECT_FALSE(PVehicleRecordExists("car_a_custom"));
    EXPECT_TRUE(VehicleRecordExists("car_a_custom"));
}

// The human average: online, over the event's entered human entrants'
// blueprints; offline, over the local players' vehicles; 0 without cars.
TEST_F(Opponents, HumanAverageCountsOnlyHumanCars) {
    // Reports four entrants, of which 99 has no opponent and 3 is a computer driver; neither may
    // enter the average. A blueprint's rating is simply its first tuning value.
    struct Entrants : RecordingWorld {
        using RecordingWorld::RecordingWorld;
        void GetEventEntrants(std::vector<uint32_t>& out) override { out = {1, 2, 3, 99}; }
        float BlueprintPerformance(const char*, const FEBlueprint& b, int, int) override {
            return b.mTuning[0];
        }
    } world(mVehicles);
    world.liveRating = 0.8f;
    OpponentWorldService::Scoped installed(world);
    EXPECT_EQ(GetAverageHumanPerformance(), 0.0f) << "no player";
    TestPlayer player;
    EXPECT_EQ(GetAverageHumanPerformance(), 0.0f) << "its vehicle has no vehicle face";
    mVehicles.live.insert(player.car.simable.GetInstanceHandle());
    EXPECT_FLOAT_EQ(GetAverageHumanPerformance(), 0.8f);

    CreateOpponentManager();
    GOpponentManager* m = GOpponentManager::Get();
    FEBlueprint fast, slow;
    fast.mTuning[0] = 0.9f;
    slow.mTuning[0] = 0.5f;
    auto* a = dynamic_cast<GRemoteHumanOpponent*>(m->CreateRemoteHumanOpponent("a", 1));
    auto* b = dynamic_cast<GRemoteHumanOpponent*>(m->CreateRemoteHumanOpponent("b", 2));
    a->SetBlueprint(fast);
    b->SetBlueprint(slow);
    a->SetEntered();
    b->SetEntered();
    m->CreateLocalAIOpponent(0xC1, 3, 1)->SetEntered();
    SetGameModeFlags(kGameMode_Online);
    // The two humans give (0.9 + 0.5) / 2 = 0.7. The live rating is still 0.8, so this also shows
    // that online play rates the blueprints and not the local vehicle.
    EXPECT_FLOAT_EQ(GetAverageHumanPerformance(), 0.7f);
    // Moves b out of the entered state, which takes it out of both the sum and the count: 0.9 / 1
    // remains.
    b->SetReady();
    EXPECT_FLOAT_EQ(GetAverageHumanPerformance(), 0.9f) << "only entered opponents count";
    DestroyOpponentManager();
}

} // namespace

// Without a roster of its own the event takes its entrants from the manager
// and leaves the manager to destroy the computer drivers at cleanup.
TEST_F(Opponents, TheEventTakesItsEntrantsFromTheManager) {
    CreateOpponentManager();
    GOpponentManager* manager = GOpponentManager::Get();
    ASSERT_NE(manager, nullptr);
    GOpponent* me = manager->CreateOpponent("me", 1);
    manager->CreateLocalAIOpponent(0xC1, 2, 1);
    // State 0 keeps this driver out of the event, although the manager still holds it. That
    // separates what Prepare selects from what Cleanup destroys.
    manager->CreateLocalAIOpponent(0xC2, 3, 2)->SetState(0); // not entered
    me->SetState(GOpponent::kStateEntered);
    manager->FindOpponent(2)->SetState(GOpponent::kStateEntered);
    {
        // The inner block ends the event before the manager is destroyed, since the event's
        // entrants belong to the manager.
        GEvent event;
        event.Prepare();
        ASSERT_EQ(event.GetEntrantCount(), 2);
        EXPECT_EQ(event.GetEntrantKey(0), 1u);
        EXPECT_EQ(event.GetEntrantKey(1), 2u);
        event.Cleanup();
    }
    EXPECT_EQ(manager->FindOpponent(1), me);
    EXPECT_EQ(manager->FindOpponent(2), nullptr);
    // This driver was no entrant and is gone all the same: the cleanup removes the manager's
    // computer drivers, not just those in the event.
    EXPECT_EQ(manager->FindOpponent(3), nullptr);
    DestroyOpponentManager();
}

// A race prepared through the race status with gameplay's own partners: the
// event holds the entered player, the offline picker offers the computer
// drivers with a car for the race, each joins in grid order with a vehicle
// made for its preset car, and the race's clean-up gives back only the
// drivers' vehicles. The car records answer from the recording world; every
// vehicle step goes through the vehicles' own faces.
TEST_F(Pickers, PreparedRaceJoinsThePlayerAndTheChosenDrivers) {
    // Answers the record lookups from the recording world and makes test vehicles, while the
    // remaining vehicle steps are inherited and act on those vehicles.
    struct Cars : VehicleOpponentWorld {
        explicit Cars(RecordingWorld& records) : records(records) {}
        bool PresetRideInfo(uint32_t key, char* name, int* discipline) override {
            return records.PresetRideInfo(key, name, discipline);
        }
        bool LoadPresetRide(uint32_t key, FEBlueprint* out, char* name) override {
            return records.LoadPresetRide(key, out, name);
        }
        bool IsCarTypeKnown(const char* name) override { return records.IsCarTypeKnown(name); }
        HSIMABLE CreateVehicle(const OpponentVehicleRequest& request) override {
            // Turns the name into a string at once, as its text lasts only for the call. The
            // request must carry a name here.
            requests.push_back(std::to_string(request.driverClass) + " " + request.vehicleName);
            made.push_back(std::make_unique<TestVehicle>());
            return made.back()->simable.GetInstanceHandle();
        }
        RecordingWorld& records;
        std::vector<std::string> requests;
        // Owns the made vehicles until the test ends. The handles stay valid, and the kill counts
        // can still be read after the race has let the vehicles go.
        std::vector<std::unique_ptr<TestVehicle>> made;
    } cars(mWorld);
    struct Worlds : GameplayWorld, GameplayRaceWorld {
        int PresetRideDiscipline(uint32_t key) override {
            return key == Attrib::StringToKey("preset_a") ? 0 : -1;
        }
        int GetDataValue(int item) override { return item == 17017 ? 1 : 0; }
    } worlds;
    VehicleRacerVehicles vehicles;
    RacerVehiclesService::Scoped vehiclesInstalled(vehicles);
    OpponentWorldService::Scoped carsInstalled(cars);
    GameplayWorldService::Scoped gameplayWorld(worlds);
    RaceWorldService::Scoped raceWorld(worlds);
    ASSERT_FALSE(RacePreparationService::Installed()) << "the race status prepares with gameplay's own";

    CreateOpponentManager();
    GOpponentManager* manager = GOpponentManager::Get();
    TestPlayer player;
    GOpponent* me = manager->CreateOpponent("me", 900);
    QueryOpponent<GILocalHumanOpponent>(me)->SetPlayer(&player.face);
    // The player has to be entered before the event prepares, because the event takes only entered
    // opponents from the manager.
    me->SetEntered();
    GEvent* event = GEvent::Create();
    event->Prepare();

    // This one call does all that is checked below: it takes the player from the event, picks and
    // creates the driver, enters it in the event and joins both to the grid.
    mRace->Prepare();

    // Level 0 offers two regulars; only kRegularA has a car for the class.
    ASSERT_EQ(mRace->GetRacerCount(), 2);
    ASSERT_EQ(event->GetEntrantCount(), 2);
    const GRacerInfo& human = mRace->Slot(0);
    const GRacerInfo& driver = mRace->Slot(1);
    EXPECT_EQ(human.opponent, me);
    EXPECT_EQ(human.simable, player.car.simable.GetInstanceHandle());
    EXPECT_STREQ(human.name, "me");
    ASSERT_NE(driver.opponent, nullptr);
    EXPECT_EQ(driver.opponent->GetState(), GOpponent::kStateEntered);
    EXPECT_EQ(QueryOpponent<GIArtificalOpponent>(driver.opponent)->GetCharacterKey(), kRegularA);
    EXPECT_EQ(driver.opponent->GetRacerSlot(), 1);
    EXPECT_EQ(event->GetEntrantKey(1), driver.opponent->GetKey());
    // The keys stand in grid order, so index 0 belongs to the racer in slot 0 and index 1 to the
    // one in slot 1.
    EXPECT_EQ(mRace->opponentKeys, (std::vector<uint32_t>{900, driver.opponent->GetKey()}));
    EXPECT_EQ(cars.requests, std::vector<std::string>{"3 car_a"});
    ASSERT_EQ(cars.made.size(), 1u);
    EXPECT_EQ(driver.simable, cars.made[0]->simable.GetInstanceHandle());
    EXPECT_EQ(driver.opponent->GetSimable(), driver.simable);

    // Kept apart because the clean-up unlinks the opponent from its racer, after which
    // driver.opponent no longer leads to it. The pointer holds until the event is destroyed below.
    GOpponent* ai = driver.opponent;
    mRace->Cleanup();
    EXPECT_EQ(cars.made[0]->simable.kills, 1) << "the driver's vehicle goes";
    EXPECT_EQ(ai->GetSimable(), nullptr);
    EXPECT_EQ(player.car.simable.kills, 0) << "the player's stays";
    EXPECT_EQ(me->GetSimable(), player.car.simable.GetInstanceHandle());
    // The player keeps its car but not its place: the link to the old grid must be gone before the
    // next race gives out slots.
    EXPECT_EQ(me->GetRacerSlot(), -1);

    GEvent::Destroy();
    EXPECT_EQ(manager->FindOpponent(900), me) << "the event's clean-up keeps the player";
    // Destroying the event removed the computer driver, so the player is the only opponent left.
    EXPECT_EQ(manager->CountOpponents(), 1);
    DestroyOpponentManager();
}

// The vehicle faces over a live vehicle, a gone one and a vehicle the
// factory cannot make.
TEST_F(Opponents, VehicleFacesAnswerFromTheLiveVehicle) {
    // These adapters are called directly and not installed, so the fixture's recording world plays
    // no part in the answers.
    VehicleRacerVehicles vehicles;
    VehicleOpponentWorld world;
    TestVehicle car;
    const HSIMABLE live = car.simable.GetInstanceHandle();
    EXPECT_TRUE(vehicles.Exists(live));
    EXPECT_EQ(vehicles.WorldId(live), car.simable.GetWorldID());
    EXPECT_TRUE(world.HasVehicleFace(live));
    EXPECT_EQ(vehicles.GroundContacts(live), -1) << "no chassis";
    EXPECT_FALSE(vehicles.GetBody(live, car.placedAt, car.placedAt, car.placedAt)) << "no rigid body";
    world.SetDriverClass(live, 3);
    EXPECT_EQ(car.driverClass, 3);
    world.KillVehicle(live);
    EXPECT_EQ(car.simable.kills, 1);

    // A handle that belongs to no vehicle. Each query has to answer with its "none" value, false
    // or -1, and the kill must pass without effect.
    const HSIMABLE gone = Car(0x7FFF0000u);
    EXPECT_FALSE(vehicles.Exists(gone));
    EXPECT_FALSE(world.HasVehicleFace(gone));
    EXPECT_EQ(vehicles.PlayerNumber(gone), -1);
    world.KillVehicle(gone);

    // The preparation waits for a vehicle still loading its drawing or sound.
    GameplayRacePreparation prep;
    car.loading = true;
    EXPECT_FALSE(prep.IsVehicleLoaded(live));
    car.loading = false;
    EXPECT_TRUE(prep.IsVehicleLoaded(live));
    // A gone vehicle counts as loaded. If it did not, a preparation waiting for all its cars would
    // wait for one that can no longer finish.
    EXPECT_TRUE(prep.IsVehicleLoaded(gone));

    OpponentVehicleRequest request;
    request.driverClass = 3;
    for (const char* name : {"", "no_such_car"}) {
        request.vehicleName = name;
        EXPECT_EQ(world.CreateVehicle(request), nullptr) << name;
    }
}

// The race-flow adapters' peers: the manager's opponents in key order, a
// remote player's car kept through its own face, and the event's heats, the
// end of a heat tallying it.
TEST_F(Opponents, RaceFlowPeersAnswerFromTheManagerAndTheEvent) {
    OpponentManagerRaceFlowPeers peers;
    // Asked before there is a manager or an event. The peers have to answer 0, null or false, and
    // ending a heat has to be accepted without one.
    EXPECT_EQ(peers.OpponentCount(), 0);
    EXPECT_EQ(peers.OpponentAt(0), nullptr);
    EXPECT_FALSE(peers.HasEvent());
    EXPECT_EQ(peers.GetHeatCount(), 0);
    peers.EndHeat();

    CreateOpponentManager();
    GOpponentManager* manager = GOpponentManager::Get();
    GOpponent* me = manager->CreateOpponent("me", 5);
    manager->CreateLocalAIOpponent(0xC1, 9, 1);
    // Created last but with the smallest key, so the walk below gives keys 2, 5 and 9 and cannot
    // be mistaken for the order of creation.
    GOpponent* remote = peers.CreateRemoteHumanOpponent("peer", 2);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(peers.CreateRemoteHumanOpponent("again", 2), remote);
    ASSERT_EQ(peers.OpponentCount(), 3);
    EXPECT_EQ(peers.OpponentAt(0), remote);
    EXPECT_EQ(peers.OpponentAt(1), me);
    EXPECT_EQ(peers.OpponentAt(2)->GetKey(), 9u);
    // One past the end and -1 are both answered with null, so a caller may walk until it gets
    // null.
    EXPECT_EQ(peers.OpponentAt(3), nullptr);
    EXPECT_EQ(peers.OpponentAt(-1), nullptr);
    EXPECT_EQ(peers.FindOpponent(5), me);

    FEBlueprint blueprint;
    blueprint.mCarTypeKey = 0x1234u;
    peers.SetRemoteCar(*remote, 77, blueprint);
    peers.SetRemoteCar(*me, 78, blueprint); // not a remote player: nothing
    // The cast holds because this opponent was created as a remote human above.
    EXPECT_EQ(static_cast<GRemoteHumanOpponent*>(remote)->GetPeerValue(), 77u);
    EXPECT_EQ(QueryOpponent<GIHumanOpponent>(remote)->GetBlueprint()->mCarTypeKey, 0x1234u);

    GEvent* event = GEvent::Create();
    event->SetHeatCount(3);
    event->AddEntrant(me);
    EXPECT_TRUE(peers.HasEvent());
    // The heat is chosen before the result is set, since the result is filed under the current
    // heat.
    peers.SetCurrentHeat(0);
    EXPECT_EQ(event->GetHeat(), 0);
    EXPECT_EQ(peers.GetHeatCount(), 3);
    GHeatResult result{2, 0, 0, 10.0f, 20.0f, 30.0f, 0x6};
    event->SetRacerHeatResult(me, result);
    peers.EndHeat();
    // Only one of the three heats has a result, so the overall time after the tally is that heat's
    // own 30.
    EXPECT_EQ(event->GetRacerHeatResult(me, GEvent::kOverall)->raceTime, 30.0f);
    EXPECT_EQ(peers.GetCurrentHeat(), 0) << "the adapters advance the heat";
    GEvent::Destroy();
    DestroyOpponentManager();
}
