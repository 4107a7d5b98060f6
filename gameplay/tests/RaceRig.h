/*
 * Replaces the vehicle and world services with scripted objects, so that race logic runs without a
 * simulation. A test sets fields on a Car or on the world, calls the race, and then reads back
 * what the race wrote to the same objects. Messages and flashers take another path: callbacks
 * append them to one shared log, which Drain empties after pumping the event queue. The fixture's
 * members install the services before SetUp creates the race, and SetUp first resets the clock,
 * queues, ports and log left by an earlier test.
 */
#pragma once
// A race status over scripted headless vehicles: each handle names a car
// whose velocity, pose, driver and chassis readings a test sets, a race of a
// chosen type code (its record held here), and a log of the messages and
// flashers the race posts.
#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/RaceServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RaceRig {

// Holds both the readings a test sets, such as velocity, and the commands a race gives, such as
// launches. A few, like collidable, go both ways.
struct Car {
    Vector3 velocity{0, 0, 0};
    Vector3 spin{0, 0, 0};
    Vector3 position{0, 0, 0};
    Vector3 up{0, 1, 0};
    Vector3 forward{0, 0, 1};
    bool player = false;
    int playerNumber = -1;
    bool collidable = true;
    bool driver = false;
    float lateralOffset = 0.0f;
    bool onRoad = false;
    uint16_t segmentWord = 0;
    uint16_t positionWord = 0;
    int contacts = 4;
    bool frontUp = false;
    int forceStopMode = 0;
    // -1 means no input block was ever set, which keeps an explicit 0 distinguishable.
    // forwardSpeed starts at -1 for the same reason.
    int inputBlock = -1;
    bool damageLocked = false;
    float speedValue = 0.0f;
    bool staging = false;
    bool hold = false;
    float forwardSpeed = -1.0f;
    bool hasLaunchValue = false;
    float launchValue = 0.0f;
    int launches = 0;
    bool aiControl = false;
    bool bodyCollisions = true;
    bool hasPursuit = false;
    // Handed out once: TakePursuitLevel zeroes it, so a test must set it again for each reading.
    float pursuitLevel = 0.0f;
    bool hasChassis = false;
    float chassisSpeed = 0.0f;
    // A starting value that differs from the origin, so a warp to (0, 0, 0) can be told from no
    // warp.
    Vector3 warpedTo{-1, -1, -1};
    Vector3 warpedFacing{0, 0, 0};
};

class ScriptedVehicles : public RacerVehicles {
public:
    // Map nodes do not move on insertion, so a Car reference from Add stays valid while more cars
    // are added.
    std::map<HSIMABLE, Car> cars;

    // The number itself becomes the pointer value and no object lies behind it, so a handle must
    // not be dereferenced. Number cars from 1, because 0 would be the null handle.
    static HSIMABLE Handle(uintptr_t n) { return reinterpret_cast<HSIMABLE>(n); }
    // Adding a number twice returns the existing car with its settings kept, not a fresh one.
    Car& Add(uintptr_t n) { return cars[Handle(n)]; }
    // Gives null for an unknown handle. Exists, IsPlayer, PlayerNumber and HasDriver accept that;
    // methods using other Car fields dereference the result at once, so the car must have been
    // added.
    Car* Find(HSIMABLE h) {
        auto it = cars.find(h);
        return it == cars.end() ? nullptr : &it->second;
    }

    bool Exists(HSIMABLE h) override { return Find(h) != nullptr; }
    bool IsPlayer(HSIMABLE h) override { return Find(h) && Find(h)->player; }
    int PlayerNumber(HSIMABLE h) override { return Find(h) ? Find(h)->playerNumber : -1; }
    uint32_t WorldId(HSIMABLE h) override {
        // Car 3 becomes 0x1000003. The ids stay distinct as long as car numbers are below
        // 0x1000000.
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)) | 0x1000000u;
    }
    Vector3 LinearVelocity(HSIMABLE h) override { return Find(h)->velocity; }
    Vector3 AngularVelocity(HSIMABLE h) override { return Find(h)->spin; }
    bool GetBody(HSIMABLE h, Vector3& p, Vector3& u, Vector3& f) override {
        Car* c = Find(h);
        p = c->position;
        u = c->up;
        f = c->forward;
        return true;
    }
    bool IsCollidable(HSIMABLE h) override { return Find(h)->collidable; }
    void SetCollidable(HSIMABLE h, bool on) override { Find(h)->collidable = on; }
    void ForceStop(HSIMABLE h, int mode) override { Find(h)->forceStopMode = mode; }
    // Ending a stop restores mode 0, so a ForceStop with mode 0 looks the same as none. Stops are
    // not counted: one end clears them.
    void EndForceStop(HSIMABLE h) override { Find(h)->forceStopMode = 0; }
    void SetDamageLock(HSIMABLE h, bool locked) override { Find(h)->damageLocked = locked; }
    void NotifyRaceClockStarted(HSIMABLE h) override { clockStarted.push_back(h); }
    // Kept in call order with repeats, so a test can detect a car notified twice.
    std::vector<HSIMABLE> clockStarted;
    void SetInputBlock(HSIMABLE h, int v) override { Find(h)->inputBlock = v; }
    bool HasDriver(HSIMABLE h) override { return Find(h) && Find(h)->driver; }
    float DriverLateralOffset(HSIMABLE h) override { return Find(h)->lateralOffset; }
    // The outputs are filled even when the car is off the road, so the return value alone tells
    // whether they count.
    bool DriverRoadPosition(HSIMABLE h, uint16_t& s, uint16_t& p, Vector3& at) override {
        Car* c = Find(h);
        s = c->segmentWord;
        p = c->positionWord;
        at = c->position;
        return c->onRoad;
    }
    float SpeedValue(HSIMABLE h) override { return Find(h)->speedValue; }
    void SetStaging(HSIMABLE h, bool on) override { Find(h)->staging = on; }
    void SetHold(HSIMABLE h, bool on) override { Find(h)->hold = on; }
    void SetForwardSpeed(HSIMABLE h, float v) override { Find(h)->forwardSpeed = v; }
    bool LaunchValue(HSIMABLE h, float& v) override {
        v = Find(h)->launchValue;
        return Find(h)->hasLaunchValue;
    }
    void Launch(HSIMABLE h) override { ++Find(h)->launches; }
    void SetAIControl(HSIMABLE h, bool on) override { Find(h)->aiControl = on; }
    void SetBodyCollisions(HSIMABLE h, bool on) override { Find(h)->bodyCollisions = on; }
    // With pursuitLevel 2.5 the first call yields 2.5 and the next 0, while the return value
    // follows hasPursuit both times.
    bool TakePursuitLevel(HSIMABLE h, float& level) override {
        level = Find(h)->pursuitLevel;
        Find(h)->pursuitLevel = 0.0f;
        return Find(h)->hasPursuit;
    }
    bool ChassisSpeed(HSIMABLE h, float& v) override {
        v = Find(h)->chassisSpeed;
        return Find(h)->hasChassis;
    }
    void ResetAndWarp(HSIMABLE h, const Vector3& p, const Vector3& d) override {
        Find(h)->warpedTo = p;
        Find(h)->warpedFacing = d;
    }
    // Route times: reference first lap 70 s, lap 60 s, six sectors 10..15 s.
    bool routeTimes = false;
    bool EstimateRouteTimes(HSIMABLE, float& firstLap, float& lap, float* sectors, int capacity,
                            int& count) override {
        // Off by default; the outputs are then left untouched.
        if (!routeTimes) return false;
        firstLap = 70.0f;
        lap = 60.0f;
        // count reports six sectors even if fewer fit. With a capacity of 4, the values 10 to 13
        // are written and count is still 6, so a caller must bound its reads by its own capacity.
        count = 6;
        for (int i = 0; i < std::min(count, capacity); ++i)
            sectors[i] = 10.0f + static_cast<float>(i);
        return true;
    }
    // Writes the same fields as ResetAndWarp and drops the two floats, so a test cannot tell from
    // the car which of the two was called.
    void ResetToStart(HSIMABLE h, const Vector3& p, const Vector3& d, float, float) override {
        Find(h)->warpedTo = p;
        Find(h)->warpedFacing = d;
    }
    // Leaves warpedFacing as it was, since no direction is given.
    void ResetToRoadPosition(HSIMABLE h, const Vector3& p) override { Find(h)->warpedTo = p; }
    int GroundContacts(HSIMABLE h) override { return Find(h)->contacts; }
    bool FrontWheelsUnloaded(HSIMABLE h) override { return Find(h)->frontUp; }
};

// Road segments by number: {start node, end node}.
class ScriptedWorld : public RaceWorld {
public:
    std::map<int, int> values;
    std::map<uint16_t, std::pair<uint16_t, uint16_t>> segments;
    bool boot = false;
    // An unset item reads as 0, and the count check keeps the lookup from inserting it.
    int GetDataValue(int item) override { return values.count(item) ? values[item] : 0; }
    // Each text id gives the same printf format for one float, so 12.34 is shown as "12.3 m".
    const char* GetLanguageText(uint32_t) override { return "%.1f m"; }
    bool IsBootToRace() override { return boot; }
    bool roadNear = false;
    Vector3 roadPoint{};
    // The point is written even when roadNear is false, so set both fields to script a hit.
    bool NearestRoadPoint(const Vector3&, Vector3& point) override {
        point = roadPoint;
        return roadNear;
    }
    std::vector<int> totalledAnims;
    void ShowTotalledAnim(int player) override { totalledAnims.push_back(player); }
    std::map<int, float> floats;
    void SetDataFloat(int item, float value) override { floats[item] = value; }
    // A segment stored as {10, 20} gives 10 then 20, or 20 then 10 when reversed. An unknown
    // number returns false and leaves both outputs alone.
    bool GetSegmentNodes(uint16_t segment, bool reverse, uint16_t& s, uint16_t& e) override {
        auto it = segments.find(segment);
        if (it == segments.end()) return false;
        s = reverse ? it->second.second : it->second.first;
        e = reverse ? it->second.first : it->second.second;
        return true;
    }
};

// One posted or sent message or flasher.
struct Heard {
    uint32_t kind;
    uint32_t port;
    std::vector<uint32_t> words; // payload words
};
// A free function with a static, because the subscribed callbacks are plain functions with no
// fixture to write to. The log therefore outlives each test and has to be cleared.
inline std::vector<Heard>& Log() {
    static std::vector<Heard> log;
    return log;
}
inline void Record(const Hermes::Message& m) {
    Heard h{m.GetKind(), m.GetPort(), {}};
    // The payload is read from byte 16 in whole words: a 24-byte message gives two, and a tail
    // shorter than four bytes is dropped. A float appears as its bit pattern.
    for (uint32_t off = 16; off + 4 <= m.GetSize(); off += 4) {
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(&m) + off, 4);
        h.words.push_back(w);
    }
    Log().push_back(h);
}
// Marks flashers in the shared log. It has to differ from the subscribed message kinds, or OfKind
// would mix them.
constexpr uint32_t kFlasherKind = 0xF1A5E000u;
inline void RecordFlasher(EFlasherGeneric& e) {
    Log().push_back({kFlasherKind, 0, {e.mStyle, static_cast<uint32_t>(e.mPriority)}});
}

class RaceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTimeCounters();
        EventSys::InitQueues();
        Hermes::ResetPorts();
        Log().clear();
        // Kinds outside this list are not recorded, so finding none of them in the log proves
        // nothing. Each is heard on two ports, and Heard::port tells which one delivered it.
        for (UCrc32 kind : {Hermes::MNotifyRacerFinished::kKind, Hermes::MRaceStateExit::kKind,
                            Hermes::MRaceStateEnter::kKind, Hermes::MPlayerStateExit::kKind,
                            Hermes::MPlayerStateEnter::kKind, Hermes::MNotifyRacerTimer::kKind,
                            Hermes::MWheelieStart::kKind, Hermes::MWheelieEnd::kKind,
                            Hermes::MNotifyVehicleDestroyed::kKind, Hermes::MNotifyRaceTimeExpired::kKind}) {
            Hermes::SubscribeFunction(Record, kind, Hermes::Ports::kGameplay);
            Hermes::SubscribeFunction(Record, kind, Hermes::Ports::kOnlineHub);
        }
        EFlasherGeneric::SetAction(RecordFlasher);
        mRace = GRaceStatus::CreateInstance();
    }
    void TearDown() override {
        mOpponents.clear();
        // The race holds the raw pointer given to SetRaceParameters, so it is destroyed before
        // mParams.
        GRaceStatus::DestroyInstance();
        mParams.reset();
        EFlasherGeneric::SetAction(nullptr);
        Hermes::ResetPorts();
        EventSys::InitQueues();
        ResetTimeCounters();
    }

    // A race of the type code.
    void UseRace(int type, uint32_t flags = 0, float length = 0.0f) {
        mParams = std::make_unique<GRaceParameters>(0x51000001u, &mRecord);
        // The fields are set after construction because the constructor packs the record and could
        // overwrite them.
        mRecord.raceType = static_cast<int8_t>(type);
        mRecord.flags = flags;
        mRecord.raceLength = length;
        mRace->SetRaceParameters(mParams.get());
    }
    // A racer on car n; humans get a local human opponent.
    GRacerInfo& AddRacer(uintptr_t n, bool human = false) {
        // The car exists before the race learns its handle, so queries made while adding the racer
        // find it.
        mVehicles.Add(n);
        GRacerInfo* r = mRace->AddRacer(ScriptedVehicles::Handle(n));
        if (human) {
            // The fixture owns the opponent and the racer merely points to it. Adding n gives each
            // car's opponent its own number, 102 for car 2.
            mOpponents.push_back(std::make_unique<GOpponent>(GOpponent::kLocal | GOpponent::kHuman, 100 + n));
            r->opponent = mOpponents.back().get();
        }
        return *r;
    }
    // Messages heard since the last call, after pumping the queue.
    std::vector<Heard> Drain() {
        // Posted messages wait in the queue, so without the pump they would be missing here and
        // turn up in a later call.
        EventSys::PumpGeneralQueue();
        std::vector<Heard> out = Log();
        Log().clear();
        return out;
    }
    static std::vector<Heard> OfKind(const std::vector<Heard>& all, uint32_t kind) {
        std::vector<Heard> out;
        for (const Heard& h : all)
            if (h.kind == kind) out.push_back(h);
        return out;
    }
    static void Step(float dt) { Sim::AdvanceTime(dt); }

    ScriptedVehicles mVehicles;
    ScriptedWorld mWorld;
    // Declared after the objects they install, so these are destroyed first and the services do
    // not outlast what they refer to.
    RacerVehiclesService::Scoped mVehiclesInstalled{mVehicles};
    RaceWorldService::Scoped mWorldInstalled{mWorld};
    RaceRecord mRecord{};
    std::unique_ptr<GRaceParameters> mParams;
    std::vector<std::unique_ptr<GOpponent>> mOpponents;
    // Not owned through this pointer: the instance is made in SetUp and ended by DestroyInstance.
    GRaceStatus* mRace = nullptr;
};

} // namespace RaceRig
