// The car loader's queue on the test car: loading to completion through the
// streaming packs, the drawable car a connection gets then, the complete
// test, shared packs, releases, the completion call and the cache.
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarLoadWorld.h"
#include "car/writers/TestCarPacks.h"
#include "core/Hash.h"
#include "game/sim/SimObject.h"
#include "render/resources/Solids.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using CarTest::LoadWorld;
using TestCarWriter::kTestCar;

// The connection's source object: it answers true to every service packet, so the tests need no
// simulation behind the car.
struct Source : Sim::Object {
    bool OnService(Sim::Connection*, Sim::Packet*) override { return true; }
};

std::unique_ptr<RideInfo> StockRide(uint32_t carType = kTestCar) {
    auto ride = std::make_unique<RideInfo>();
    ride->Init(carType, 3, false, nullptr);
    ride->SetStockParts();
    return ride;
}

uint32_t H(const std::string& name) {
    return StringHash(name.c_str());
}

// The car's record in the table, changed by a test (the table is the test
// world's own memory).
CarTypeInfo* TypeRecord(uint32_t carType) {
    return const_cast<CarTypeInfo*>(CarTypeDatabase::FindCarTypeInfo(carType));
}

// Follows one car from the open packet to its close. Loading and drawing are separate steps:
// Settle finishes the reads, but the render info appears only once CreatePendingCarRenderInfos is
// called on a complete car.
TEST(CarLoaderQueue, AConnectionsCarLoadsAndItsDrawableCarFollows) {
    LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    Source source;
    const RenderConn::Pkt_Car_Open open(kTestCar, 0x5001, 3, nullptr, 0, 1, 0, nullptr);
    std::unique_ptr<CarRenderConn> conn(static_cast<CarRenderConn*>(
        Sim::Connection::CreateForPacket(&source, open, RenderConn::kRenderConnectionValue)));
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->mState, VehicleRenderConn::kStateRequested);
    // Copied now because the last checks still need the handle after conn, and the way to its
    // ride, is gone.
    const uint32_t handle = conn->mRide->mLoaderHandle;
    LoadedCar* car = TheCarLoader().FindCar(handle);
    ASSERT_NE(car, nullptr);
    CreatePendingCarRenderInfos(); // not complete yet: nothing
    EXPECT_EQ(conn->mRenderInfo, nullptr);

    LoadWorld::Settle();
    EXPECT_TRUE(IsCarComplete(*car));
    EXPECT_EQ(car->state, 2);
    EXPECT_EQ(TheCarLoader().mBusy, CarLoader::kIdle);
    // The part models and the permanent textures are in.
    EXPECT_NE(render::eFindSolid(H(TestCarPacks::BodyModels().lods[0]), nullptr), nullptr);
    EXPECT_NE(render::GetTextureInfo(H("TESTCAR_R_SKIN1"), 0), nullptr);

    CreatePendingCarRenderInfos();
    EXPECT_EQ(conn->mState, VehicleRenderConn::kStateAttached);
    ASSERT_NE(conn->mRenderInfo, nullptr);
    EXPECT_NE(CarRenderInfo::EntryModel(conn->mRenderInfo->Entry(8, 0)), nullptr) << "the body";
    // The first Update after attaching moves the connection from kStateAttached to kStateReady.
    conn->Update(1.0f / 60.0f);
    EXPECT_EQ(conn->mState, VehicleRenderConn::kStateReady);
    // Closing gives the car back to the loader as a cached car.
    conn.reset();
    // The handle still leads to the same record, now with no references: closing the connection
    // does not unload the car.
    EXPECT_EQ(TheCarLoader().FindCar(handle), car);
    EXPECT_EQ(car->refCount, 0);
}

// Each row starts from a complete car and spoils or varies one field, so a failing row names the
// one condition that IsCarComplete got wrong. Morph targets pass both as kLoaded and as kReleased,
// because they may go again once the body is posed; car parts in kReleased do not pass.
TEST(CarLoaderQueue, CompleteNeedsEveryPartOfTheCar) {
    const RideInfo ride;
    LoadedCar car(ride);
    LoadedPack pack{};
    car.solids.pack = &pack;
    // Sets every field the rows change, so nothing left by one row reaches the next.
    const auto complete = [&] {
        pack.mState = LoadedPack::kDone;
        car.solids.morphState = LoadedCar::kReleased;
        car.solids.partState = LoadedCar::kLoaded;
        car.textures.permanentState = car.textures.compositingState = car.textures.vinylState =
            LoadedCar::kLoaded;
        car.textures.compositeSkinBuilt = car.textures.vinylsRasterised = 1;
    };
    struct Row {
        const char* what;
        void (*change)(LoadedCar&, LoadedPack&);
        bool complete;
    };
    const Row rows[] = {
        {"everything in", [](LoadedCar&, LoadedPack&) {}, true},
        {"morph targets loaded", [](LoadedCar& c, LoadedPack&) { c.solids.morphState = LoadedCar::kLoaded; },
         true},
        {"solid pack opening", [](LoadedCar&, LoadedPack& p) { p.mState = LoadedPack::kLoading; }, false},
        {"morph targets asked",
         [](LoadedCar& c, LoadedPack&) { c.solids.morphState = LoadedCar::kRequested; }, false},
        {"parts released", [](LoadedCar& c, LoadedPack&) { c.solids.partState = LoadedCar::kReleased; },
         false},
        {"permanent textures asked",
         [](LoadedCar& c, LoadedPack&) { c.textures.permanentState = LoadedCar::kRequested; }, false},
        {"compositing not asked",
         [](LoadedCar& c, LoadedPack&) { c.textures.compositingState = LoadedCar::kNotRequested; }, false},
        {"vinyls loading", [](LoadedCar& c, LoadedPack&) { c.textures.vinylState = LoadedCar::kRequested; },
         false},
        {"wheel skins not built", [](LoadedCar& c, LoadedPack&) { c.textures.compositeSkinBuilt = 0; },
         false},
        {"vinyls not rasterised", [](LoadedCar& c, LoadedPack&) { c.textures.vinylsRasterised = 0; }, false},
    };
    for (const Row& r : rows) {
        complete();
        r.change(car, pack);
        EXPECT_EQ(IsCarComplete(car), r.complete) << r.what;
    }
    // pack is declared after car and so is destroyed first; without this, car would hold a
    // dangling pointer during its own destruction.
    car.solids.pack = nullptr;
}

// Runs the same ride as kinds 0, 1 and 2: kind 0 poses the body and loads models, kind 1 only
// loads models, kind 2 does neither. All three must still end as complete cars.
TEST(CarLoaderQueue, KindsOneAndTwoSkipPosingAndKindTwoLoadsNoModels) {
    LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    struct Row {
        int kind;
        bool posed, modelsLoaded;
    };
    for (const Row& r : {Row{0, true, true}, Row{1, false, true}, Row{2, false, false}}) {
        SCOPED_TRACE(r.kind);
        // Written before LoadCar, so that the whole load of this row sees the kind.
        TypeRecord(kTestCar)->mCarKind = r.kind;
        // Clears the zones posed by the kind 0 row, which would otherwise make the later rows look
        // posed.
        BodyMorph::Reset();
        auto ride = StockRide();
        // The check below looks at the rear bumper zone, so the ride gets a part in that slot.
        ride->SetPart(kCarSlotBumperRear,
                      CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBumperRear, 0, -1), true);
        CarLoader& loader = TheCarLoader();
        const uint32_t handle = loader.LoadCar(*ride);
        loader.Begin(nullptr, nullptr);
        LoadWorld::Settle();
        LoadedCar* car = loader.FindCar(handle);
        ASSERT_NE(car, nullptr);
        EXPECT_TRUE(IsCarComplete(*car));
        EXPECT_EQ(BodyMorph::ZoneSolid(BodyMorph::kZoneBumperRear) != nullptr, r.posed);
        EXPECT_EQ(car->solids.morphState, r.posed ? LoadedCar::kReleased : LoadedCar::kLoaded)
            << "posed targets go again in a race";
        EXPECT_EQ(render::eFindSolid(H(TestCarPacks::BodyModels().lods[0]), nullptr) != nullptr,
                  r.modelsLoaded);
        // Releasing only drops the reference and leaves a loaded car cached, so FreeCar has to
        // follow. The last Settle finishes the unloading; models still loaded from kind 1 would
        // make the lookup for kind 2 succeed.
        loader.ReleaseCar(handle);
        EXPECT_TRUE(loader.FreeCar(car, false));
        LoadWorld::Settle();
    }
    // Puts the shared record back, since the last row left it at kind 2.
    TypeRecord(kTestCar)->mCarKind = 0;
}

// Two requests for one ride give two car records with handles of their own, but the packs and
// textures behind them are the same objects. The sharing is checked before Begin because LoadCar
// already sets it up, before any read starts.
TEST(CarLoaderQueue, TwoRequestsForOneConfigurationShareTheirPacks) {
    LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    auto ride = StockRide();
    CarLoader& loader = TheCarLoader();
    const uint32_t a = loader.LoadCar(*ride);
    const uint32_t b = loader.LoadCar(*ride);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    LoadedCar* first = loader.FindCar(a);
    LoadedCar* second = loader.FindCar(b);
    ASSERT_TRUE(first != nullptr && second != nullptr && first != second);
    EXPECT_EQ(loader.mCarCount, 2);
    ASSERT_NE(first->solids.pack, nullptr);
    EXPECT_EQ(first->solids.pack, second->solids.pack);
    // One solid pack with two cars on it: mWord reads 2.
    EXPECT_EQ(first->solids.pack->mWord, 2);
    EXPECT_EQ(first->textures.pack, second->textures.pack);
    EXPECT_EQ(first->textures.pack->mValue, uint32_t(CarLoader::kTextureHeaderRoom));
    // Guards the permanent[0] lookups that follow, which would mean nothing for a car without
    // permanent textures.
    ASSERT_GT(first->textures.permanentCount, 0);
    EXPECT_EQ(first->textures.permanent[0], second->textures.permanent[0]);
    EXPECT_EQ(first->textures.permanent[0]->mRefCount, 2);
    loader.Begin(nullptr, nullptr);
    LoadWorld::Settle();
    EXPECT_TRUE(IsCarComplete(*first));
    EXPECT_TRUE(IsCarComplete(*second));
}

// What ReleaseCar does depends on whether loading has begun. Before Begin the record is freed at
// once and counted in mFreedCount; after Begin it has to stay, with refCount 0, while its read is
// under way.
TEST(CarLoaderQueue, ReleasingANeverStartedCarFreesItAndALoadingOneOnlyDropsItsReference) {
    LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    auto ride = StockRide();
    CarLoader& loader = TheCarLoader();
    const uint32_t idle = loader.LoadCar(*ride);
    loader.ReleaseCar(idle);
    EXPECT_EQ(loader.FindCar(idle), nullptr);
    EXPECT_EQ(loader.mCarCount, 0);
    EXPECT_EQ(loader.mFreedCount, 1);
    const uint32_t started = loader.LoadCar(*ride);
    loader.Begin(nullptr, nullptr); // its first read is out
    loader.ReleaseCar(started);
    ASSERT_NE(loader.FindCar(started), nullptr);
    EXPECT_EQ(loader.FindCar(started)->refCount, 0);
    // Lets the outstanding read finish before the test world is torn down.
    LoadWorld::Settle();
}

void Completed(void* count) {
    ++*static_cast<int*>(count);
}

// Catches the loader in the gap between its last read and the completion call, then adds a second
// car there. The reads are stepped by hand because Settle would run straight through that gap.
TEST(CarLoaderQueue, BeginWhileTheCompletionWaitsServicesAgainAndCompletesOnce) {
    LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    CarLoader& loader = TheCarLoader();
    auto first = StockRide();
    const uint32_t a = loader.LoadCar(*first);
    int calls = 0;
    loader.Begin(&Completed, &calls);
    // Run the reads until the completion call waits.
    for (int i = 0; i < 10000 && loader.mBusy != CarLoader::kFinished; ++i) {
        QueuedFileThread::Resume();
        WaitForFileSystemIdle();
        ServiceResourceLoading();
    }
    ASSERT_EQ(loader.mBusy, CarLoader::kFinished);
    EXPECT_EQ(calls, 0);
    auto second = StockRide();
    const uint32_t b = loader.LoadCar(*second);
    // Passing no callback does not cancel the one already waiting: it still runs, once, after the
    // second car is in as well.
    loader.Begin(nullptr, nullptr);
    EXPECT_EQ(loader.mBusy, CarLoader::kWaiting);
    LoadWorld::Settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(IsCarComplete(*loader.FindCar(a)));
    EXPECT_TRUE(IsCarComplete(*loader.FindCar(b)));
    EXPECT_EQ(loader.mBusy, CarLoader::kIdle);
}

// Fills every slot with the same ride, which works because each request takes a record of its own
// even when the packs are shared.
TEST(CarLoaderQueue, WithEveryCarSlotTakenTheOldestCachedCarGoesFirst) {
    LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    CarLoader& loader = TheCarLoader();
    auto ride = StockRide();
    uint32_t handles[CarLoader::kMaxLoadedCars];
    for (uint32_t& h : handles) {
        h = loader.LoadCar(*ride);
        ASSERT_NE(h, 0u);
    }
    loader.Begin(nullptr, nullptr);
    LoadWorld::Settle();
    EXPECT_EQ(loader.mCarCount, CarLoader::kMaxLoadedCars);
    // Released in the order 5, 2, so the two meanings of oldest differ: car 2 is evicted although
    // it was released last, which shows that load order decides.
    loader.ReleaseCar(handles[5]);
    loader.ReleaseCar(handles[2]);
    ASSERT_NE(loader.FindCar(handles[2]), nullptr);
    const uint32_t another = loader.LoadCar(*ride);
    ASSERT_NE(another, 0u);
    EXPECT_EQ(loader.FindCar(handles[2]), nullptr) << "the oldest cached car";
    EXPECT_NE(loader.FindCar(handles[5]), nullptr);
    // One car went and one came, so the count stays at the limit.
    EXPECT_EQ(loader.mCarCount, CarLoader::kMaxLoadedCars);
}

} // namespace
