/*
 * Checks how triggers are set up, report objects and show effects, and how characters obtain,
 * place and give up vehicles. A fixture builds the gameplay objects against a recording trigger
 * world; the tests find them by key, drive them directly and compare what the recorders hold.
 * Messages are queued, so a test subscribes first, pumps the queue after acting and only then
 * reads the captured list. The character tests add a host that hands out prepared vehicles in
 * order and notes each request.
 */
#include "gameplay/tests/RuntimeFixture.h"
#include "gameplay/tests/TestVehicle.h"

#include "ai/IVehicleCompanions.h"
#include "core/Hash.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GRaceStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

namespace {

using namespace RuntimeTest;

// Effect groups are numbered; each remembers whether it is enabled.
class RecordingWorld : public GTriggerWorld {
public:
    WorldIcon* AddWorldIcon(int kind, const Vector3&, float, bool) override {
        icons.push_back(WorldIcon{});
        icons.back().kind = static_cast<uint8_t>(kind);
        return &icons.back();
    }
    // The handle is the group's number times 16, and Id divides it back: the first group is number
    // 1, handle 16. Counting up before use keeps handles from being null. A new group starts
    // disabled, so a test sees it enabled only after an explicit call.
    void* CreateEffectGroup(uint32_t key, uint32_t flags, const Vector3&, GTrigger*) override {
        EXPECT_EQ(flags, 0x8040000u);
        lastKey = key;
        enabled[++next] = false;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(next * 16));
    }
    // at() throws for a group that was destroyed or not created here, so enabling a stale handle
    // fails the test instead of adding an entry.
    void EnableEffectGroup(void* g, bool on) override { enabled.at(Id(g)) = on; }
    void DestroyEffectGroup(void* g) override { enabled.erase(Id(g)); }
    int GetCareerValue(int id) override {
        EXPECT_EQ(id, 6004);
        return careerValue;
    }
    uint32_t CurrentCheckpointTrigger() override { return checkpoint; }
    // Reports the ground at the height of the point asked about, so a placed car keeps the height
    // it was given. The height is written even when the answer is false.
    bool FindGround(const Vector3& p, float, float& height) override {
        height = p.y;
        return ground;
    }
    static int Id(void* g) { return static_cast<int>(reinterpret_cast<uintptr_t>(g) / 16); }

    // A deque, because push_back leaves existing elements where they are and the pointers handed
    // out by AddWorldIcon must stay valid as more icons are added.
    std::deque<WorldIcon> icons;
    std::map<int, bool> enabled;
    int next = 0;
    uint32_t lastKey = 0;
    uint32_t checkpoint = 0;
    bool ground = true;
    int careerValue = 0;
};

struct Heard {
    uint32_t kind, target;
    std::vector<uint8_t> payload;
};
// Global because the subscription takes a plain function, which has no fixture to write to. SetUp
// clears it for each test.
std::vector<Heard> gHeard;
void Hear(const Hermes::Message& m) {
    // The message size includes 16 bytes that are not payload, so a 24-byte message gives 8
    // payload bytes. They are copied so that tests can read them after the pump has returned.
    gHeard.push_back(Heard{m.GetKind(), m.GetTarget(),
                           std::vector<uint8_t>(m.GetPayload(), m.GetPayload() + (m.GetSize() - 16))});
}

class World : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        ASSERT_TRUE(Build());
        gHeard.clear();
    }
    void TearDown() override {
        // Each test drops its own subscriptions, so a later test listening for the same kind does
        // not record a message twice.
        for (uint32_t id : mSubscriptions)
            Hermes::Handler::Unsubscribe(id);
        RuntimeFixture::TearDown();
    }
    void Listen(uint32_t kind, Hermes::PortKey port) {
        const uint32_t id = Hermes::SubscribeFunction(&Hear, UCrc32(kind), port);
        // With the target filter off, Hear also receives messages addressed to one particular
        // object, such as the speed message sent to a car's world id.
        Hermes::SetTargetFilter(id, false);
        mSubscriptions.push_back(id);
    }
    int Count(uint32_t kind) const {
        int n = 0;
        for (const Heard& h : gHeard)
            n += h.kind == kind;
        return n;
    }
    RecordingWorld mWorld;
    // Declared after mWorld, so it is constructed second and destroyed first, and the world
    // outlives its guard. As a member it is also in place before SetUp builds the triggers.
    GTriggerWorldService::Scoped mWorldGuard{mWorld};
    std::vector<uint32_t> mSubscriptions;
};

TEST_F(World, TriggerShapesFlagsAndExtents) {
    const struct {
        uint32_t key;
        uint32_t flags;
        float extents[3];
        // For the box rows this is half the diagonal of the X and Z extents, with the height left
        // out: 6 by 4 gives sqrt(3*3 + 2*2) = 3.6055513, and 10 by 1 gives sqrt(5*5 + 0.5*0.5) =
        // 5.0249378. The other rows have half their width, 10 giving 5 and 4 giving 2.
        float radius;
        uint16_t type;
    } cases[] = {
        {kRound, 0x04810D31u, {10, 10, 10}, 5.0f, 0},
        {kOneShot, 0x04810F31u, {10, 10, 10}, 5.0f, GTrigger::kEngage},
        {kBox, 0x04810D11u, {6, 8, 4}, 3.6055513f, 0},
        {kWide, 0x04810D11u, {10, 50, 1}, 5.0249378f, 0},
        {kFinish, 0x04810D31u, {4, 4, 4}, 2.0f, GTrigger::kFinish},
    };
    for (const auto& c : cases) {
        GTrigger* t = Find<GTrigger>(c.key);
        ASSERT_NE(t, nullptr) << std::hex << c.key;
        const WTrigger& w = t->GetWorldTrigger();
        EXPECT_EQ(w.flags, c.flags) << std::hex << c.key;
        EXPECT_FLOAT_EQ(w.sizeX, c.extents[0]) << std::hex << c.key;
        EXPECT_FLOAT_EQ(w.sizeY, c.extents[1]) << std::hex << c.key;
        EXPECT_FLOAT_EQ(w.sizeZ, c.extents[2]) << std::hex << c.key;
        EXPECT_FLOAT_EQ(w.radius, c.radius) << std::hex << c.key;
        // The mask keeps just the bits that the table describes, so other flags may be set without
        // failing a row, and a type of 0 means that none of these bits is set.
        EXPECT_EQ(t->GetFlags() & 0xFF08, c.type) << std::hex << c.key;
        ASSERT_NE(w.event, nullptr);
        EXPECT_EQ(w.event->type, 0xC34649C0u);
        // The argument carries the trigger's own key, which is what OnInternalEvent takes to find
        // the trigger again.
        EXPECT_EQ(w.event->argument, c.key);
        EXPECT_FALSE(t->IsArmed());
        EXPECT_FALSE(t->IsRegistered());
    }
}

TEST_F(World, TypedTriggersMakeTheirIcons) {
    // Icons are made at construction: build again with the recording world.
    GRuntimeInstanceFactory::Destroy(mCore);
    // Must be set before Build, because the icon flags checked below come from construction. At 5
    // the chop shop's icon still gets 0x03; at 6, further down, the same record gives 0.
    mWorld.careerValue = 5;
    ASSERT_TRUE(Build());
    const struct {
        uint32_t key;
        uint16_t type;
        int kind;
        uint32_t colour;
        const char* name;
        uint8_t flags;
    } cases[] = {
        {kCarLot, GTrigger::kCarLot, 11, 0xFF00A0C6u, "MINIMAP_ICON_CAR_LOT", 0},
        {kChopShop, GTrigger::kChopShop, 12, 0xFFF0C000u, "MINIMAP_ICON_CHOP_SHOP", 0x03},
        {kSafehouse, GTrigger::kSafehouse, 10, 0xFF66BA44u, "SAFEHOUSE_ICON", 0},
        {kTrapShown, GTrigger::kSpeedTrap, 15, 0xFFF29010u, "MINIMAP_ICON_SPEEDTRAP", 0x03},
        {kTrapHidden, GTrigger::kSpeedTrap, 16, 0xFFF29010u, "MINIMAP_ICON_SPEEDTRAP", 0x40},
        {kCheckpoint, GTrigger::kCheckpoint | GTrigger::kGate, 18, 0xFFF29010u, "MINIMAP_ICON_CHECKPOINT", 0},
    };
    for (const auto& c : cases) {
        GTrigger* t = Find<GTrigger>(c.key);
        ASSERT_NE(t, nullptr) << std::hex << c.key;
        // This mask also includes 0x10, which the shapes test leaves out, so that bit has to match
        // the row's type too.
        EXPECT_EQ(t->GetFlags() & 0xFF18, c.type) << std::hex << c.key;
        WorldIcon* icon = t->GetIcon();
        ASSERT_NE(icon, nullptr) << std::hex << c.key;
        EXPECT_EQ(icon->kind, c.kind);
        EXPECT_EQ(icon->colour, c.colour);
        EXPECT_EQ(icon->nameKey, StringHash(c.name));
        EXPECT_EQ(icon->flags, c.flags) << std::hex << c.key;
    }
    EXPECT_FALSE(Find<GTrigger>(kCheckpoint)->GetWorldTrigger().flags & WTrigger::kArmed)
        << "a checkpoint starts disarmed";
    // Hiding takes the icon's flags from 0x03 to 0 but keeps the icon itself, so GetIcon can still
    // be read afterwards.
    Find<GTrigger>(kChopShop)->HideIcon();
    EXPECT_EQ(Find<GTrigger>(kChopShop)->GetIcon()->flags, 0);

    // A career past the threshold leaves the icons unwanted.
    GRuntimeInstanceFactory::Destroy(mCore);
    mWorld.careerValue = 6;
    ASSERT_TRUE(Build());
    EXPECT_EQ(Find<GTrigger>(kChopShop)->GetIcon()->flags, 0);
}

TEST_F(World, ObjectsInsideAndLeavingPostTheirMessages) {
    Listen(kMTriggerEnter, Hermes::Ports::kGameplay);
    Listen(kMTriggerInside, Hermes::Ports::kGameplay);
    Listen(kMTriggerExit, Hermes::Ports::kGameplay);
    GTrigger* box = Find<GTrigger>(kBox);
    UCOM::Object car;
    // The same object is reported twice: the trigger remembers who is inside, so this makes one
    // enter message, two inside messages and a count of 1.
    box->OnWorldEvent(&car, GTrigger::kEventInside);
    box->OnWorldEvent(&car, GTrigger::kEventInside);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(Count(kMTriggerEnter), 1);
    EXPECT_EQ(Count(kMTriggerInside), 2);
    EXPECT_EQ(box->InsideCount(), 1u);
    ASSERT_FALSE(gHeard.empty());
    uint32_t sender;
    // The first four payload bytes hold the sending trigger's key. They are copied out because a
    // byte buffer promises no alignment for a direct 32-bit read.
    std::memcpy(&sender, gHeard[0].payload.data(), 4);
    EXPECT_EQ(gHeard[0].payload.size(), 8u);
    EXPECT_EQ(sender, kBox);

    box->OnWorldEvent(&car, GTrigger::kEventLeft);
    Find<GTrigger>(kRound)->OnWorldEvent(&car, GTrigger::kEventInside);
    Find<GTrigger>(kRound)->OnWorldEvent(&car, GTrigger::kEventLeft);
    box->OnWorldEvent(&car, 3); // other types post nothing
    // Drops what the first pump delivered. The exit message is still in the queue at this point,
    // so clearing before the pump does not lose it.
    gHeard.clear();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(Count(kMTriggerExit), 1) << "only the trigger with the exit notice tells";
    EXPECT_EQ(box->InsideCount(), 0u);

    // The world trigger's event reaches the trigger by key; traffic is ignored.
    GTrigger::OnInternalEvent(&car, GTrigger::kEventInside, kBox);
    // A key other than the box's must leave the box alone, so its count stays at the 1 made by the
    // call before.
    GTrigger::OnInternalEvent(&car, GTrigger::kEventInside, 0x12345);
    EXPECT_EQ(box->InsideCount(), 1u);
    // Carries a traffic AI interface, which is what sets it apart from the plain object above: the
    // same event with the same key is then not counted.
    struct TrafficCar : UCOM::Object {
        struct Driver : ITrafficAI {
            using ITrafficAI::ITrafficAI;
            void StartTraffic(float) override {}
        } driver{this};
    } traffic;
    GTrigger::OnInternalEvent(&traffic, GTrigger::kEventInside, kBox);
    EXPECT_EQ(box->InsideCount(), 1u);
}

TEST_F(World, FinishLineEffectsHideWhileOccupied) {
    GTrigger* finish = Find<GTrigger>(kFinish);
    // Set before enabling, because the finish shows its effects only while the world names it as
    // the current checkpoint trigger.
    mWorld.checkpoint = kFinish;
    finish->SetEnabled(true);
    EXPECT_TRUE(finish->IsArmed());
    EXPECT_TRUE(finish->IsRegistered());
    EXPECT_EQ(mWorld.lastKey, Attrib::StringToKey("finish_fx"));
    finish->Refresh();
    // Enabling has already made the group, and the refresh after it must not leave a second one
    // behind.
    ASSERT_EQ(mWorld.enabled.size(), 1u);
    EXPECT_TRUE(mWorld.enabled.begin()->second);

    // Two objects show that the effects follow the number inside, not the last event: a enters (1,
    // hidden), b enters (2), a leaves (1, still hidden), b leaves (0, shown).
    UCOM::Object a, b;
    finish->OnWorldEvent(&a, GTrigger::kEventInside);
    EXPECT_FALSE(mWorld.enabled.begin()->second);
    EXPECT_TRUE(finish->GetFlags() & GTrigger::kHidden);
    finish->OnWorldEvent(&b, GTrigger::kEventInside);
    finish->OnWorldEvent(&a, GTrigger::kEventLeft);
    EXPECT_FALSE(mWorld.enabled.begin()->second) << "hidden while anyone is inside";
    finish->OnWorldEvent(&b, GTrigger::kEventLeft);
    EXPECT_TRUE(mWorld.enabled.begin()->second) << "back once the last object left";
    EXPECT_FALSE(finish->GetFlags() & GTrigger::kHidden);

    // Leaving race mode releases the finish's effects.
    GRaceStatus* race = GRaceStatus::CreateInstance();
    ASSERT_NE(race, nullptr);
    race->SetRoaming();
    EXPECT_TRUE(mWorld.enabled.empty());
    GRaceStatus::DestroyInstance();
    finish->Refresh();
    ASSERT_EQ(mWorld.enabled.size(), 1u) << "made again when next refreshed";

    // Not the current race's checkpoint trigger: refreshing leaves it dark.
    mWorld.checkpoint = 0;
    finish->Refresh();
    EXPECT_TRUE(mWorld.enabled.empty());
    finish->SetEnabled(false);
    EXPECT_FALSE(finish->IsRegistered());
    EXPECT_FALSE(finish->GetWorldTrigger().flags & WTrigger::kArmed);
}

TEST_F(World, EngageTriggersWithATargetAreDisarmed) {
    GTrigger* engage = Find<GTrigger>(kOneShot);
    // Enabled and registered first, since a freshly built trigger is neither armed nor registered
    // and the checks after the disarm would then prove nothing.
    engage->SetEnabled(true);
    ASSERT_TRUE(engage->IsRegistered());
    DisarmEngageTriggers();
    EXPECT_FALSE(engage->IsRegistered());
    EXPECT_FALSE(engage->IsArmed());
}

// The gameplay manager's side of characters: its live list and a cache.
class RecordingHost : public GCharacterHost {
public:
    void AddLiveCharacter(GCharacter* c) override { live.push_back(c); }
    void RemoveLiveCharacter(GCharacter* c) override { live.erase(std::find(live.begin(), live.end(), c)); }
    // Both cache lookups answer null, which sends a spawning character on to CreateVehicle, where
    // the request is recorded.
    ISimable* TakeCachedVehicle(const char*) override { return nullptr; }
    ISimable* TakeRandomCachedVehicle() override { return nullptr; }
    void ReturnCachedVehicle(uint32_t, ISimable* v) override { returned.push_back(v); }
    IVehicleCache* VehicleCache() override { return nullptr; }
    int CurrentRaceMode() override { return -1; }
    // Notes the request even when no car is left, then hands out the prepared cars in order, each
    // once. A test that spawns again with the same car has to put it back in the list.
    ISimable* CreateVehicle(int driverClass, uint32_t key, const Vector3&, const Vector3&) override {
        created.push_back({driverClass, key});
        if (vehicles.empty()) return nullptr;
        ISimable* s = &vehicles.front()->simable;
        vehicles.erase(vehicles.begin());
        return s;
    }
    std::vector<GCharacter*> live;
    std::vector<ISimable*> returned;
    std::vector<std::pair<int, uint32_t>> created;
    std::vector<TestVehicle*> vehicles;
};

class Characters : public World {
protected:
    void SetUp() override {
        World::SetUp();
        InstallCharacterHost(&mHostSide);
        character = Find<GCharacter>(kCharacter);
        ASSERT_NE(character, nullptr);
    }
    void TearDown() override {
        // The host is removed while the characters still exist, so their destruction in
        // World::TearDown is not reported to mHostSide.
        InstallCharacterHost(nullptr);
        World::TearDown();
    }
    // Vehicles outlive the characters that the fixture's tear-down destroys.
    TestVehicle& Car(uint32_t key) { return mCars.emplace_back(key); }
    // A deque keeps its elements in place as cars are added at the end, so the references returned
    // by Car and each car's pointer back to itself stay valid.
    std::deque<TestVehicle> mCars;
    RecordingHost mHostSide;
    GCharacter* character = nullptr;
    const Vector3 at{1, 2, 3}, facing{0, 0, 1};
};

TEST_F(Characters, SpawnStoresMetresPerSecondAndTellsTheTrafficAiInMph) {
    Listen(UCrc32("MSetTrafficSpeed").GetValue(), Hermes::Ports::kAIAction);
    TestVehicle& car = Car(0x5150);
    mHostSide.vehicles.push_back(&car);
    character->Spawn(at, facing, at, facing, 50.0f);
    // 50 mph times 0.44703 is 22.3515 metres per second. The message converts this back to mph,
    // which is why the check on it below allows a small rounding error.
    EXPECT_FLOAT_EQ(character->GetSpeed(), 22.3515f);
    ASSERT_EQ(mHostSide.created.size(), 1u);
    EXPECT_EQ(mHostSide.created[0].first, 4) << "a cop car takes driver class 4";
    EXPECT_EQ(mHostSide.created[0].second, Attrib::StringToKey("copmidsize"));
    EXPECT_EQ(character->GetState(), GCharacter::kPlaced)
        << "a loaded vehicle on found ground is placed at once";
    EXPECT_TRUE(car.active);
    EXPECT_FLOAT_EQ(car.speed, 22.3515f);
    // The requested height, at.y = 2, comes back unchanged because the recording world reports the
    // ground at the point it is asked about.
    EXPECT_FLOAT_EQ(car.placedAt.y, 2.0f);
    EXPECT_EQ(mHostSide.live, std::vector<GCharacter*>{character});

    EventSys::PumpGeneralQueue();
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].target, car.simable.GetWorldID()) << "addressed to the vehicle";
    // The payload is read as two floats in bytes 0 to 7, both holding the same speed, followed by
    // a 32-bit word at byte 8.
    float mph[2];
    uint32_t fix;
    std::memcpy(mph, gHeard[0].payload.data(), 8);
    std::memcpy(&fix, gHeard[0].payload.data() + 8, 4);
    EXPECT_NEAR(mph[0], 50.0f, 1e-3f);
    EXPECT_EQ(mph[0], mph[1]);
    EXPECT_EQ(fix, 1u);
}

TEST_F(Characters, SpawnStepsWaitForLoadingAndGround) {
    TestVehicle& car = Car(0x5150);
    car.loading = true;
    mHostSide.vehicles.push_back(&car);
    // Loading and ground are both withheld and then granted one at a time, so each stage can be
    // seen: attached while loading, ready once loaded, and placed only when ground is found.
    // StepSpawn returns true only on the step that places the car.
    mWorld.ground = false;
    character->Spawn(at, facing, at, facing, 0.0f);
    EXPECT_EQ(character->GetState(), GCharacter::kAttached);
    car.loading = false;
    EXPECT_FALSE(character->StepSpawn());
    EXPECT_EQ(character->GetState(), GCharacter::kReady) << "no ground yet";
    mWorld.ground = true;
    EXPECT_TRUE(character->StepSpawn());
    EXPECT_EQ(car.speed, 0.0f) << "no speed given: none set";

    // A character without a vehicle to be had stays idle and tries again.
    character->Despawn();
    EXPECT_EQ(character->GetState(), GCharacter::kIdle);
    EXPECT_EQ(car.simable.kills, 1) << "a vehicle not from the cache is told to go away";
    EXPECT_TRUE(mHostSide.live.empty());
    // The host's one car went to the first spawn, so CreateVehicle now returns null and the
    // character must end up idle without a vehicle.
    character->Spawn(at, facing, at, facing, 10.0f);
    EXPECT_EQ(character->GetState(), GCharacter::kIdle);
    EXPECT_EQ(character->GetVehicle(), nullptr);
}

TEST_F(Characters, UnspawnAndDespawnRules) {
    TestVehicle& first = Car(1);
    TestVehicle& second = Car(2);
    mHostSide.vehicles = {&first, &second};
    character->Spawn(at, facing, at, facing, 0.0f);
    ASSERT_EQ(character->GetState(), GCharacter::kPlaced);
    EXPECT_FALSE(character->CanDespawn()) << "still seen";
    // With no players about, having been out of view for half a second is enough; at 0 the car
    // counts as seen and must stay.
    first.unseen = 0.5f;
    EXPECT_TRUE(character->CanDespawn()) << "no players to be near";

    // Placed and seen: despawning waits for the manager.
    first.unseen = 0.0f;
    character->Unspawn();
    EXPECT_EQ(character->GetState(), GCharacter::kDespawning);
    EXPECT_EQ(character->GetVehicle(), &first.vehicle);
    // Unseen: released at once.
    first.unseen = 1.0f;
    // The state is kDespawning before and after this call, so the vehicle pointer, not the state,
    // tells whether the car has been released.
    character->Unspawn();
    EXPECT_EQ(character->GetState(), GCharacter::kDespawning);
    EXPECT_EQ(character->GetVehicle(), nullptr);
    EXPECT_TRUE(mHostSide.live.empty());

    // Spawning while the previous vehicle is still placed releases it first.
    mHostSide.vehicles = {&first, &second};
    character->Spawn(at, facing, at, facing, 0.0f);
    // The unspawn above has already told this car to go away, so the check compares the increase
    // and not the total.
    const int killsBefore = first.simable.kills;
    character->Spawn(at, facing, at, facing, 0.0f);
    EXPECT_EQ(first.simable.kills, killsBefore + 1);
    EXPECT_EQ(character->GetVehicle(), &second.vehicle);

    // Attached or ready: back to idle at once.
    second.loading = true;
    TestVehicle& third = Car(3);
    third.loading = true;
    mHostSide.vehicles = {&third};
    // This first releases the second car, still placed from the previous spawn, and then takes the
    // third, whose loading flag holds the character at kAttached.
    character->Spawn(at, facing, at, facing, 0.0f);
    ASSERT_EQ(character->GetState(), GCharacter::kAttached);
    character->Unspawn();
    EXPECT_EQ(character->GetState(), GCharacter::kIdle);
    EXPECT_EQ(character->GetVehicle(), nullptr);
    // Unspawning an idle character without a vehicle must change nothing.
    character->Unspawn();
    EXPECT_EQ(character->GetState(), GCharacter::kIdle);
}

TEST_F(Characters, BootedRacesSpawnOnlyCops) {
    TheBootToRace.active = true;
    TestVehicle& car = Car(1);
    mHostSide.vehicles = {&car};
    character->Spawn(at, facing, at, facing, 0.0f);
    // The boot options are global, so the flag is cleared as soon as the spawn has seen it, before
    // the check and before later tests run.
    TheBootToRace.active = false;
    EXPECT_EQ(character->GetState(), GCharacter::kPlaced) << "the character drives a cop car";
}

} // namespace
