// How a car is heard: the sound connection's copy of the service packet
// into the car's audio record, its opening and readiness, the audio
// behaviour on a whole car of the driving rig, the AI cars' engine banks,
// and the AI car manager's choice of the cars heard.
#include "ai/tests/support/DriveRig.h"
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/car/SoundRacer.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "core/Math.h"
#include "game/events/Events.h"
#include "game/sim/SimObject.h"
#include "game/sim/SimSystem.h"
#include "render/handoff/RenderPlatform.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <functional>
#include <memory>

namespace sound_test {
namespace {

using SoundConn::Pkt_Car_Open;
using SoundConn::Pkt_Car_Service;

// A simulated object that answers its connection with a packet a test
// fills.
class PacketSource : public Sim::Object {
public:
    bool OnService(Sim::Connection*, Sim::Packet* packet) override {
        if (!serve || packet == nullptr) return false;
        if (fill) fill(*static_cast<Pkt_Car_Service*>(packet));
        return true;
    }
    void OnTaskUpdate(float) {}
    std::function<void(Pkt_Car_Service&)> fill;
    bool serve = true;
};

class CarSoundTest : public SoundSystemTest {
protected:
    // The sound system at full quality (four AI cars heard, the full pools).
    void StartFull() {
        previous = RenderPlatform::GetOption(31);
        RenderPlatform::SetOption(31, 1);
        Start();
        ReloadAudioAttributes();
    }
    void TearDown() override {
        SoundSystemTest::TearDown();
        if (previous >= 0) RenderPlatform::SetOption(31, previous);
    }
    int previous = -1;

    // A connection of a car of `carType` whose body has world id `id`; it
    // waits for a commit.
    CarSoundConn* Open(PacketSource& source, uint32_t id, int carType = 1) {
        Pkt_Car_Open open;
        open.mWorldId = id;
        open.mCarType = carType;
        open.mFlagA = 1;
        open.mOwner = &source;
        return static_cast<CarSoundConn*>(Sim::Connection::CreateForPacket(&source, open, kCarSoundChannel));
    }
};

TEST_F(CarSoundTest, TheConnectionCopiesThePacketAsTheCarRecordWantsIt) {
    Start();
    PacketSource source;
    WorldConn::Body body(0x3001);
    std::unique_ptr<CarSoundConn> c(Open(source, 0x3001));
    ASSERT_NE(c, nullptr);
    QZX_CarState* car = c->GetCarRecord();
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(QZX_CarState::FindByOwner(&source), car);
    EXPECT_EQ(car->worldId, 0x3001u);
    EXPECT_EQ(car->driveFigure, 0.5f);
    EXPECT_EQ(car->lastGear, 1);

    // Neither opened nor ready: nothing is serviced.
    int calls = 0;
    source.fill = [&](Pkt_Car_Service&) { ++calls; };
    c->Update(1.0f / 60.0f);
    EXPECT_EQ(calls, 0);
    CommitAudioAssets();
    EXPECT_TRUE(c->IsOpened());
    c->Update(1.0f / 60.0f);
    EXPECT_EQ(calls, 0); // opened, not yet ready
    Frame();             // the bank loader is idle: the opened car becomes ready
    EXPECT_TRUE(c->IsReady());

    // The figure means of two ticks; a wheel in the air keeps only its load
    // and thresholds; steering as a 16-bit angle, saturating.
    float m = 4.0f;
    source.fill = [&](Pkt_Car_Service& p) {
        p.mEngineM = m;
        p.mEngineRatio = m / 8.0f;
        p.mSteering = 0.5f;
        p.mGear = 3;
        for (int i = 0; i < 4; ++i) {
            p.mOnGround[i] = i != 1;
            p.mPair[i][0] = 1.0f;
            p.mPair[i][1] = -2.0f;
            p.mFigureD[i] = 0.3f;
            p.mFoldedAngle[i] = 0.1f;
            p.mThresholdF[i] = 0.17453f;
            p.mThresholdG[i] = 0.261795f;
            p.mLoad[i] = 0.05f;
            p.mFigureE[i] = 0.2f;
        }
        p.mWheelDamage[2] = 2;
    };
    c->Update(1.0f / 60.0f);
    EXPECT_EQ(car->serviced, 1);
    EXPECT_EQ(car->gearChanged, 1);
    EXPECT_EQ(car->lastGear, 3);
    EXPECT_EQ(car->wheels[2].enteredTwo, 1);
    m = 2.0f;
    c->Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(car->engineFigureMean, 3.0f);
    EXPECT_FLOAT_EQ(car->engineRatioMean, 0.375f);
    EXPECT_EQ(car->gearChanged, 0);
    EXPECT_EQ(car->wheels[2].enteredTwo, 0); // only on entering
    EXPECT_EQ(car->steeringAngle, 5215);
    const QZX_WheelAudio& air = car->wheels[1];
    EXPECT_EQ(air.onGround, 0);
    EXPECT_EQ(air.figureP, 0.0f);
    EXPECT_EQ(air.figureQ, 0.0f);
    EXPECT_EQ(air.figureD, 0.0f);
    EXPECT_EQ(air.foldedAngle, 0.0f);
    EXPECT_FLOAT_EQ(air.load, 0.05f);
    EXPECT_FLOAT_EQ(air.thresholdF, 0.17453f);
    EXPECT_FLOAT_EQ(air.thresholdG, 0.261795f);
    EXPECT_FLOAT_EQ(air.figureE, 0.2f);
    const QZX_WheelAudio& ground = car->wheels[0];
    EXPECT_FLOAT_EQ(ground.figureP, 1.0f);
    EXPECT_FLOAT_EQ(ground.figureQ, -2.0f);
    EXPECT_FLOAT_EQ(ground.foldedAngle, 0.1f);
    source.fill = [](Pkt_Car_Service& p) { p.mSteering = 5.0f; };
    c->Update(1.0f / 60.0f);
    EXPECT_EQ(car->steeringAngle, 32767);
    source.fill = [](Pkt_Car_Service& p) { p.mSteering = -5.0f; };
    c->Update(1.0f / 60.0f);
    EXPECT_EQ(car->steeringAngle, -32768);

    // A tick of no time keeps the acceleration.
    car->acceleration = Vector3{1.0f, 2.0f, 3.0f};
    c->Update(0.0f);
    EXPECT_EQ(car->acceleration.y, 2.0f);

    // A failed service clears the motion of the tick.
    car->speed = 5.0f;
    source.serve = false;
    c->Update(1.0f / 60.0f);
    EXPECT_EQ(car->serviced, 0);
    EXPECT_EQ(car->speed, 0.0f);
    EXPECT_EQ(car->engineFigureMean, 0.0f);

    // Without its world body the car is not serviced at all.
    source.serve = true;
    std::unique_ptr<CarSoundConn> other(Open(source, 0x3002));
    other->Open();
    other->GetCarRecord()->ready = 1;
    calls = 0;
    source.fill = [&](Pkt_Car_Service&) { ++calls; };
    other->Update(1.0f / 60.0f);
    EXPECT_EQ(calls, 0);
}

TEST_F(CarSoundTest, TheDriveFigureShapesTheThrottleByGearBelowReverseAndAboveSixth) {
    Start();
    // The drive figure after ten ticks at full throttle, by gear.
    auto after = [&](int gear) {
        PacketSource source;
        WorldConn::Body body(0x3100);
        std::unique_ptr<CarSoundConn> c(Open(source, 0x3100));
        c->Open();
        c->GetCarRecord()->ready = 1;
        source.fill = [gear](Pkt_Car_Service& p) {
            p.mEngineM = 1.0f;
            p.mGear = gear;
        };
        for (int i = 0; i < 10; ++i)
            c->Update(1.0f / 60.0f);
        return c->GetCarRecord()->driveFigure;
    };
    EXPECT_FLOAT_EQ(after(-1), after(1));
    EXPECT_FLOAT_EQ(after(9), after(6));
    EXPECT_GT(after(1), after(2)); // first gear's shaping is the strongest
    EXPECT_GT(after(2), after(3));
}

TEST(CarSoundPacket, WheelAnglesFoldIntoAQuarterTurnEachWay) {
    struct Case {
        float angle, folded;
    } cases[] = {{3.0f, 0.1415927f},
                 {-3.0f, -0.1415927f},
                 {1.0f, 1.0f},
                 {-1.5707964f, -1.5707964f},
                 {2.0f, 1.1415927f}};
    for (const Case& c : cases)
        EXPECT_NEAR(SoundConn::FoldWheelAngle(c.angle), c.folded, 1e-6f) << c.angle;
    // Packet wheel order: front left, front right, rear right, rear left.
    EXPECT_EQ(SoundConn::PacketWheel(0), 0);
    EXPECT_EQ(SoundConn::PacketWheel(1), 1);
    EXPECT_EQ(SoundConn::PacketWheel(2), 3);
    EXPECT_EQ(SoundConn::PacketWheel(3), 2);
    EXPECT_EQ(Pkt_Car_Service(0.0f).Size(), 356u);
    EXPECT_EQ(sizeof(Pkt_Car_Service), 356u);
}

TEST_F(CarSoundTest, ARigCarIsHeardOnceItsAssetsAreCommittedAndItsBanksHaveLoaded) {
    Start();
    // The behaviour and the connection are registered however the program
    // is linked.
    ASSERT_NE(BehaviorFactory::Find(UCrc32("SoundRacer")), nullptr);
    ASSERT_NE(Sim::ConnectionFactory::Find(UCrc32("CarSoundConn")), nullptr);
    const auto before = ECommitAudioAssets::GetAction();
    ECommitAudioAssets::SetAction([](ECommitAudioAssets&) { CommitAudioAssets(); });
    Sim::SetHook(Sim::HOOK_SOUND_UPDATE, &UpdateCarSoundConnections);
    {
        DriveTest::Rig rig;
        PVehicle* car = rig.Car();
        ASSERT_NE(car, nullptr);
        WorldConn::Body body(car->GetWorldID());
        Behavior* b = car->LoadBehavior(BEHAVIOR_MECHANIC_AUDIO, UCrc32("SoundRacer"), Sim::Param{});
        ASSERT_NE(b, nullptr);
        auto* racer = static_cast<SoundRacer*>(b);
        const IAudible* audible = static_cast<UCOM::Object*>(car)->QueryInterface<IAudible>();
        ASSERT_NE(audible, nullptr);
        ASSERT_NE(static_cast<UCOM::Object*>(car)->QueryInterface<ICarAudio>(), nullptr);
        ASSERT_NE(racer->GetConnection(), nullptr);
        EXPECT_EQ(racer->GetCarType(), 0); // the player's car
        EXPECT_FALSE(audible->IsSoundReady());
        // The connection asked for the commit; the simulation's frame runs it.
        rig.Frame();
        EXPECT_TRUE(racer->GetConnection()->IsOpened());
        EXPECT_FALSE(audible->IsSoundReady());
        Frame();
        EXPECT_TRUE(audible->IsSoundReady());
        rig.Press(DriveTest::kGas, true);
        for (int i = 0; i < 30; ++i)
            rig.Frame();
        // The sound updates filled the record from the car.
        const QZX_CarState* record = racer->GetConnection()->GetCarRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->serviced, 1);
        EXPECT_EQ(record->lastGear, car->GetTransmission()->GetGear());
        EXPECT_FLOAT_EQ(record->throttle, 1.0f);
        EXPECT_GT(record->engineFigureMean, 0.0f);
        // The engine's ratio runs to the red line with automatic gears and to
        // the maximum speed with manual ones.
        const IEngine* engine = car->GetEngine();
        Pkt_Car_Service p(0.0f);
        racer->FillServicePacket(p);
        EXPECT_FLOAT_EQ(p.mEngineRatio,
                        RampFloat(engine->GetRPM(), engine->GetIdleRPM(), engine->GetRedline()));
        rig.Data().options[HumanDriverData::kTransmission] = 1;
        Pkt_Car_Service manual(0.0f);
        racer->FillServicePacket(manual);
        EXPECT_FLOAT_EQ(manual.mEngineRatio,
                        RampFloat(engine->GetRPM(), engine->GetIdleRPM(), engine->GetMaxRPM()));
        // Chassis wheel 2 (rear left) is packet wheel 3.
        const IChassis* chassis = static_cast<UCOM::Object*>(car)->QueryInterface<IChassis>();
        ASSERT_NE(chassis, nullptr);
        EXPECT_FLOAT_EQ(p.mLoad[3], chassis->GetWheelCompression(2));
        EXPECT_FLOAT_EQ(p.mLoad[2], chassis->GetWheelCompression(3));
        EXPECT_FLOAT_EQ(p.mThresholdF[0], 0.17453f);
        EXPECT_EQ(p.mDriverKind, 1);
        // The car's audio goes with its behaviour.
        car->UnloadBehavior(BEHAVIOR_MECHANIC_AUDIO);
        EXPECT_EQ(CarSoundConn::List.Size(), 0u);
        EXPECT_EQ(QZX_CarState::Count(), 0u);
    }
    Sim::SetHook(Sim::HOOK_SOUND_UPDATE, nullptr);
    ECommitAudioAssets::SetAction(before);
}

// Engine banks named by a vault the test loads.
std::shared_ptr<Attrib::Test::LoadedVault> BankVault(int banks) {
    Attrib::VaultWriter w("banks");
    constexpr uint32_t kClass = 0xBA4C0001u;
    w.AddClass(kClass, 60);
    for (int i = 0; i < banks; ++i) {
        const std::string name = "engine" + std::to_string(i) + ".abk";
        w.AddCollection(kClass, uint32_t(i + 1));
        w.SetLayout(kClass, uint32_t(i + 1), 0, Attrib::StringToKey(name.c_str()));
        w.SetLayoutText(kClass, uint32_t(i + 1), 4, name.c_str());
    }
    return std::make_shared<Attrib::Test::LoadedVault>("banks", w.Build());
}

TEST_F(CarSoundTest, AIEngineBanksAreAskedForEarlyOnlyForOneToSevenCars) {
    StartFull();
    LoadTrack();
    StartRaceAudio(); // the race's bank slots
    auto vault = BankVault(9);
    struct Car {
        PacketSource source;
        std::unique_ptr<CarSoundConn> connection;
    };
    auto make = [&](int n) {
        std::vector<std::unique_ptr<Car>> cars;
        for (int i = 0; i < n; ++i) {
            auto car = std::make_unique<Car>();
            car->connection.reset(Open(car->source, 0x4000 + uint32_t(i)));
            car->connection->GetCarRecord()->engineBankA = new Attrib::Instance(0xBA4C0001u, uint32_t(i + 1));
            cars.push_back(std::move(car));
        }
        return cars;
    };
    {
        auto cars = make(3);
        // A player's car and an opened car are not in the list.
        PacketSource playerSource;
        std::unique_ptr<CarSoundConn> player(Open(playerSource, 0x4100, 0));
        player->GetCarRecord()->engineBankA = new Attrib::Instance(0xBA4C0001u, 9);
        const int before = QZXUlmaManager::Get()->Count();
        RebuildAIEngineList();
        ASSERT_EQ(AIEnginePairCount(), 3);
        EXPECT_EQ(QZXUlmaManager::Get()->Count(), before + 3); // bank A of each; no bank B or induction set
        ForgetCarAssets(cars[1]->connection->GetCarRecord());
        ASSERT_EQ(AIEnginePairCount(), 2);
        EXPECT_EQ(AIEnginePairAt(0).car, cars[0]->connection->GetCarRecord());
        EXPECT_EQ(AIEnginePairAt(1).car, cars[2]->connection->GetCarRecord());
        // Destroying a connection forgets its car.
        cars[0]->connection.reset();
        EXPECT_EQ(AIEnginePairCount(), 1);
    }
    {
        auto cars = make(8);
        const int before = QZXUlmaManager::Get()->Count();
        RebuildAIEngineList();
        EXPECT_EQ(AIEnginePairCount(), 8);
        EXPECT_EQ(QZXUlmaManager::Get()->Count(), before);
    }
    ResetAudioForTesting();
}

TEST_F(CarSoundTest, TheNearestFourAICarsWithinReachAreHeard) {
    StartFull();
    LoadTrack();
    StartRaceAudio();
    CSTATEMGR_Base* manager = QZXSound::Get()->mManagers[kMgrAICar];
    ASSERT_NE(manager, nullptr);
    struct Car {
        PacketSource source;
        std::unique_ptr<CarSoundConn> connection;
        QZX_CarState* record() const { return connection->GetCarRecord(); }
    };
    std::vector<std::unique_ptr<Car>> cars;
    auto place = [](QZX_CarState* r, float distance) { r->transform.m[3][0] = distance; };
    for (int i = 0; i < 5; ++i) {
        auto car = std::make_unique<Car>();
        car->connection.reset(Open(car->source, 0x5000 + uint32_t(i)));
        car->connection->Open();
        car->record()->serviced = 1;
        place(car->record(), 20.0f * float(i + 1));
        cars.push_back(std::move(car));
    }
    AudioListeners[0].cameraPosition = Vector3{};
    auto heard = [&](int i) { return manager->FindStateByObject(cars[size_t(i)]->record()) != nullptr; };
    manager->Update(1.0f / 60.0f);
    EXPECT_TRUE(heard(0) && heard(1) && heard(2) && heard(3));
    EXPECT_FALSE(heard(4));
    // The nearest goes far away: 166 m is past reach, but while it waits for
    // its banks it keeps its state; then the fifth takes the state it frees.
    place(cars[0]->record(), 166.0f);
    CSTATE_Base* state = manager->FindStateByObject(cars[0]->record());
    ASSERT_NE(state, nullptr);
    state->mAssetsPending = 1;
    manager->Update(1.0f / 60.0f);
    EXPECT_TRUE(heard(0));
    EXPECT_FALSE(heard(4));
    state->mAssetsPending = 0;
    manager->Update(1.0f / 60.0f);
    EXPECT_FALSE(heard(0));
    EXPECT_TRUE(heard(4));
    // Among the nearest four but beyond 165 m: no state.
    cars.resize(2);
    place(cars[0]->record(), 166.0f);
    manager->Update(1.0f / 60.0f);
    EXPECT_FALSE(heard(0));
    EXPECT_TRUE(heard(1));
    // A car that was not serviced this tick is not considered.
    place(cars[0]->record(), 10.0f);
    cars[0]->record()->serviced = 0;
    manager->Update(1.0f / 60.0f);
    EXPECT_FALSE(heard(0));
    cars.clear();
    ResetAudioForTesting();
}

} // namespace
} // namespace sound_test
