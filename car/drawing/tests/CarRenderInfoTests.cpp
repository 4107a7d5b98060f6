// The drawable car built from the test car's configuration: its texture-name
// table, the level of detail it picks per view, the rear wheel it borrows,
// and the body morphing of its part models.
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/CarTextures.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/FrontEndCar.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarLoadWorld.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarPacks.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestCarWriter::kTestCar;

uint32_t H(const std::string& name) {
    return StringHash(name.c_str());
}

// The game flow put into the front end or a race for a test.
class FlowState {
public:
    // Resets before asking for a state, so the flow starts from the same point whatever an earlier
    // test left behind.
    explicit FlowState(bool frontEnd) {
        GameFlowManager& flow = TheGameFlowManager();
        flow.Reset();
        if (frontEnd)
            flow.LoadFrontEnd();
        else
            flow.BootIntoRace();
        // The request is carried out step by step by Service, so the flow is pumped until it
        // reports itself settled. The limit of eight steps keeps a flow that never settles from
        // hanging the test run.
        for (int i = 0; i < 8 && !flow.IsSettled(); ++i)
            flow.Service();
    }
    // The flow manager is shared by the whole process, so it is reset for the next test. Copying
    // is deleted because the end of a copy would reset the flow while the test still relies on it.
    ~FlowState() { TheGameFlowManager().Reset(); }
    FlowState(const FlowState&) = delete;
    FlowState& operator=(const FlowState&) = delete;
};

// Gives the caller a ride of its own with the type set first and the stock parts second. The tests
// pass its raw pointer to a CarRenderInfo and declare the ride earlier, so it is destroyed after
// the drawing that was built on it.
std::unique_ptr<RideInfo> StockRide() {
    auto ride = std::make_unique<RideInfo>();
    ride->Init(kTestCar, 3, false, nullptr);
    ride->SetStockParts();
    return ride;
}

// Finds a part by its slot and the hash of its name. Callers check the slot or the layer count
// afterwards, so that a failed lookup does not pass for a test of the part.
const CarPart* Part(int slot, const char* name) {
    return CarPartDatabase::GetCarPart("test", kTestCar, slot, StringHash(name), -1);
}

// The permanent names stand at the start of the table and their number in a cell of its own. The
// search covers the first n cells and no more, so a name found only in a cell beyond them does not
// count as listed.
bool InPermanentList(const uint32_t* table, uint32_t hash) {
    const uint32_t n = table[CarTextureName::kPermanentCount];
    return std::find(table, table + n, hash) != table + n;
}

TEST(CarTextureNames, FixedCellsAndThePermanentListInTheFrontEndAndInARace) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    auto ride = StockRide();
    uint32_t table[CarTextureName::kWords];
    // Both passes fill the same array, so the race pass also has to get rid of what the front end
    // wrote: AUDIO_SKIN must be listed in the first pass and absent in the second.
    for (const bool frontEnd : {true, false}) {
        SCOPED_TRACE(frontEnd ? "front end" : "race");
        const FlowState flow(frontEnd);
        BuildCarTextureNameTable(table, *ride, frontEnd);
        EXPECT_EQ(table[CarTextureName::kSkin1], H("TESTCAR_R_SKIN1"));
        EXPECT_EQ(table[CarTextureName::kBodySkin], H("TESTCAR_R_SKIN1"))
            << "no livery, vinyl or default skin";
        EXPECT_EQ(table[CarTextureName::kShadow], H(frontEnd ? "TESTCAR_R_SHADOWFE" : "TESTCAR_R_SHADOWIG"));
        EXPECT_EQ(table[CarTextureName::kPermanentFirst], table[CarTextureName::kBodySkin]);
        EXPECT_EQ(InPermanentList(table, H("AUDIO_SKIN")), frontEnd);
        EXPECT_TRUE(InPermanentList(table, table[CarTextureName::kShadow]));
        EXPECT_LE(table[CarTextureName::kPermanentCount], uint32_t(CarTextureName::kMaxPermanent));
        // Every name once.
        const uint32_t n = table[CarTextureName::kPermanentCount];
        // Each entry is counted over the whole list. It finds itself, so 1 means unique and 2 or
        // more means a duplicate.
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(std::count(table, table + n, table[i]), 1) << i;
    }
}

TEST(CarTextureNames, BodySkinIsTheLiveryOverTheCompositeSkinOverTheDefault) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    // The lookup returns a const record, but this test has to switch the type's default skin on
    // and off. The record is shared by every ride of this type, so the change reaches beyond the
    // row that makes it.
    CarTypeInfo* type = const_cast<CarTypeInfo*>(CarTypeDatabase::FindCarTypeInfo(kTestCar));
    ASSERT_NE(type, nullptr);
    const uint32_t composite = H("TESTCAR_COMPOSITE_SKIN");
    struct Row {
        const char* what;
        bool livery, vinyl, defaultSkin;
        uint32_t skin;
    } rows[] = {
        {"nothing", false, false, false, H("TESTCAR_R_SKIN1")},
        {"the type's default skin", false, false, true, H("DEFAULT_SKIN")},
        {"a vinyl", false, true, true, composite},
        {"a livery", true, false, false, H("TESTCAR_LIVERY_RACE")},
        {"a livery over a vinyl", true, true, true, H("TESTCAR_LIVERY_RACE")},
    };
    uint32_t table[CarTextureName::kWords];
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto ride = StockRide();
        // The composite skin's hash is set in every row, also in those without a vinyl. The first
        // two rows thereby show that the hash alone changes nothing: it takes a vinyl layer for
        // the composite skin to be used.
        ride->mCompositeSkin = composite;
        if (r.vinyl) {
            // The layer has to exist before a part can be put on it. The count is asserted
            // afterwards, because without a layer the vinyl rows would test the same thing as the
            // rows without one.
            ride->InsertVinylLayer(0);
            ride->SetVinylLayerPart(0, Part(kCarSlotVectorVinyl, "VINYL_FLAME"));
            ASSERT_GE(ride->GetTotalVinylLayerCount(true), 1);
        }
        if (r.livery) ride->SetPart(kCarSlotLivery, Part(kCarSlotLivery, "LIVERY_RACE"), false);
        // Written in both directions on each row, since the type record keeps the value of the row
        // before.
        type->mDefaultSkin = r.defaultSkin ? 1 : 0;
        BuildCarTextureNameTable(table, *ride, false);
        EXPECT_EQ(table[CarTextureName::kBodySkin], r.skin);
        // The livery or composite skin comes first on the permanent list;
        // without either, the body skin does.
        EXPECT_EQ(table[CarTextureName::kPermanentFirst], r.skin);
    }
    // Leaves the default skin off, which the tests that expect the plain TESTCAR_R_SKIN1 rely on.
    type->mDefaultSkin = 0;
}

TEST(CarTextureNames, TheListsTakeEachKeyOnceUpToTheirCapacity) {
    // One cell more than the capacity, zeroed, serves as a guard: a write past the end would land
    // in it and be seen below. The keys start at 1 because 0 is refused as no key.
    uint32_t list[CarTextureName::kMaxPermanent + 1] = {};
    int count = 0;
    for (uint32_t key = 1; key <= uint32_t(CarTextureName::kMaxPermanent); ++key)
        ASSERT_EQ(AppendUniqueKey(list, &count, CarTextureName::kMaxPermanent, key), 1);
    EXPECT_EQ(AppendUniqueKey(list, &count, CarTextureName::kMaxPermanent, 500), 0) << "full";
    EXPECT_EQ(count, CarTextureName::kMaxPermanent);
    EXPECT_EQ(list[CarTextureName::kMaxPermanent], 0u) << "nothing written past the capacity";
    // Shortening the list to its first two entries, keys 1 and 2, makes room again. The two
    // refusals that follow can then come only from the key itself and not from a full list.
    count = 2;
    EXPECT_EQ(AppendUniqueKey(list, &count, CarTextureName::kMaxPermanent, 2), 0) << "listed";
    EXPECT_EQ(AppendUniqueKey(list, &count, CarTextureName::kMaxPermanent, 0), 0) << "no key";
    EXPECT_EQ(count, 2);
}

// ---- the level of detail

struct EyeAt : render::ViewCameras {
    float eye[3] = {0, 0, 0};
    float forward[3] = {1, 0, 0};
    // Ignores which camera is asked about, so every view sees from the same eye. Tests move the
    // eye by writing to the fields between calls.
    void EyeAndForward(const void*, float e[3], float f[3]) override {
        for (int i = 0; i < 3; ++i)
            e[i] = eye[i], f[i] = forward[i];
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

// A view's platform record whose planes hold every box, restored afterwards.
class OpenView {
public:
    // mSaved is copied from mRecord, which works because mRecord is declared first and members are
    // initialised in the order of their declaration. The copy is also taken before the body clears
    // the planes.
    explicit OpenView(int id) : mRecord(*render::eViewPlatform::Get(id)), mSaved(mRecord) {
        std::memset(mRecord.planes, 0, sizeof mRecord.planes);
    }
    // Writes the whole record back, not just the planes. A copied guard would restore it a second
    // time, hence the deleted copy operations.
    ~OpenView() { mRecord = mSaved; }
    OpenView(const OpenView&) = delete;
    OpenView& operator=(const OpenView&) = delete;

private:
    render::eViewPlatform& mRecord;
    render::eViewPlatform mSaved;
};

// A bare drawable car (radius 3) six ahead of the eye: its projected size in
// the view is the view's pixel scale.
class ChooseLodTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.id = 1;
        // The switches and view values are global, so each test starts from their defaults and
        // TearDown puts them back.
        GetCarDrawSwitches() = CarDrawSwitches{};
        GetCarViewValues() = CarViewValues{};
        // At 1 a reflection leaves the view's minimum size as it is; lower values raise it. Tests
        // that want the raised minimum lower the value themselves.
        for (float& r : GetCarViewValues().reflection)
            r = 1.0f;
        car = std::make_unique<CarRenderInfo>(nullptr);
        // The distance of six used in Lod is matched to this radius. With any other radius
        // pixelScale would no longer be the projected size, and the sizes in the tests would mean
        // something else.
        ASSERT_EQ(car->mRadius, 3.0f);
        // The same height as the default in Lod, so the car is straight ahead and exactly six
        // away.
        eye.eye[2] = 1.0f;
    }
    void TearDown() override {
        // The car is destroyed here, while the fixture's camera service and opened view are still
        // in place; as members they go only after TearDown.
        car.reset();
        GetCarDrawSwitches() = CarDrawSwitches{};
        GetCarViewValues() = CarViewValues{};
        render::SetViewLayoutMode(0);
    }
    // Runs one LOD choice for a car of the given projected size and returns the level, which is -1
    // for a car that is culled. The level starts at 0, so a -1 can only have been written by
    // ChooseLod. The height moves the car up or down against the eye.
    int Lod(float size, bool reflection = false, float height = 1.0f, int* secondary = nullptr) {
        view.pixelScale = size;
        int lod = 0, second = 0;
        car->ChooseLod(view, Vector3{6.0f, 0.0f, height}, Matrix4Identity(), reflection, &lod, &second);
        if (secondary != nullptr) *secondary = second;
        return lod;
    }

    render::eView view;
    EyeAt eye;
    // Declared after the eye it refers to, so it is installed once the eye exists and removed
    // before the eye is destroyed.
    render::ViewCamerasService::Scoped eyeInstalled{eye};
    OpenView open{1};
    std::unique_ptr<CarRenderInfo> car;
};

TEST_F(ChooseLodTest, SizeTableSplitScreenAndReflections) {
    // Some rows traced: 349 misses the first step of 350 and gets level 1. In split screen 330 *
    // 0.7 = 231 is still level 1 while 320 * 0.7 = 224 is level 2. A reflected 1000 becomes 700,
    // which is level 0, and one level coarser gives 1.
    struct Row {
        const char* what;
        float size;
        bool split, reflection;
        int lod;
    } rows[] = {
        {"350 keeps the finest", 350.0f, false, false, 0},
        {"just below 350", 349.0f, false, false, 1},
        {"225", 225.0f, false, false, 1},
        {"below 75", 74.0f, false, false, 4},
        // Split screen: 0.7 of the size against its own table (420 first).
        {"split 400 is 280", 400.0f, true, false, 1},
        {"split 330 is 231", 330.0f, true, false, 1},
        {"split 320 is 224", 320.0f, true, false, 2},
        // A reflection: 0.7 of the size and one level coarser.
        {"reflected 350 is 245, then one more", 350.0f, false, true, 2},
        {"reflected 1000 is 700, then one more", 1000.0f, false, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Layout mode 3 counts as split screen and 0 does not. The mode is global, so each row
        // sets it, and TearDown returns it to 0.
        render::SetViewLayoutMode(r.split ? 3 : 0);
        EXPECT_EQ(Lod(r.size, r.reflection), r.lod);
    }
}

TEST_F(ChooseLodTest, ForcedLodsAreKeptInTheCarsRange) {
    // With a range ending at 3, the forced 9 comes back as 3 and the forced secondary -4 as 0.
    car->mMaxLod = 3;
    GetCarDrawSwitches().forcedLod = 9;
    GetCarDrawSwitches().forcedSecondaryLod = -4;
    int secondary = -1;
    EXPECT_EQ(Lod(1000.0f, false, 1.0f, &secondary), 3);
    EXPECT_EQ(secondary, 0);
    // With nothing forced the size table decides again: a size of 10 is far below 75, which would
    // give level 4, and the car's maximum cuts that to 3.
    GetCarDrawSwitches() = CarDrawSwitches{};
    EXPECT_EQ(Lod(10.0f), 3) << "the car's maximum";
}

TEST_F(ChooseLodTest, ReflectionsCullCarsFarBelowTheCameraAndRaiseTheMinimumSize) {
    // With the eye at 20, a car at 9.5 is 10.5 below and one at 10.5 is 9.5 below, so the two
    // heights lie on either side of the culling depth. The third call repeats the deeper one
    // without a reflection to show that the rule is for reflections alone.
    eye.eye[2] = 20.0f;
    EXPECT_EQ(Lod(1000.0f, true, 9.5f), -1) << "10.5 below the camera";
    EXPECT_GE(Lod(1000.0f, true, 10.5f), 0) << "9.5 below";
    EXPECT_GE(Lod(1000.0f, false, 9.5f), 0) << "outside a reflection";
    // A low reflection value makes small cars too small to reflect.
    eye.eye[2] = 1.0f;
    // Index 1 is the id of the fixture's view. The reflected size is 20 * 0.7 = 14, which passes a
    // minimum of 5 but not the 15 that a reflection value of 0.2 raises it to. Outside a
    // reflection the plain 5 still holds, so 3 is culled.
    GetCarViewValues().minimumSize[1] = 5.0f;
    EXPECT_GE(Lod(20.0f, true), 0) << "14 is above 5";
    GetCarViewValues().reflection[1] = 0.2f;
    EXPECT_EQ(Lod(20.0f, true), -1) << "14 is below 15";
    EXPECT_EQ(Lod(3.0f), -1) << "below the view's minimum";
}

// The car detail option's LOD words are outside data: a range outside 0..4
// or turned round is brought inside before it indexes the model table.
TEST(CarLodRange, DetailWordsAreKeptInsideTheModelTable) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    // Each end is first brought into 0..4, so 7..100 becomes 4..4 and -100..-1 becomes 0..0. If
    // the maximum is then below the minimum it is raised to it: 3..1 becomes 3..3.
    struct Row {
        int32_t min, max;
        int wantMin, wantMax;
    } rows[] = {{0, 4, 0, 4}, {1, 3, 1, 3}, {-3, 9, 0, 4}, {7, 100, 4, 4}, {3, 1, 3, 3}, {-100, -1, 0, 0}};
    const FlowState flow(false);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.min << ".." << r.max);
        auto ride = StockRide();
        // The limits are written before the drawing is made, because its constructor is what turns
        // them into mMinLod and mMaxLod.
        ride->mLodLimits[0] = r.min;
        ride->mLodLimits[1] = r.max;
        const CarRenderInfo car(ride.get());
        EXPECT_EQ(car.mMinLod, r.wantMin);
        EXPECT_EQ(car.mMaxLod, r.wantMax);
        int lo = -1, hi = -1;
        // Even with level 2 forced and the slot ranges told to follow it, the body's range here
        // must be the one kept inside the table. GetCarSlotLodRange works from the ride, so it has
        // to do the same limiting as the constructor.
        GetCarDrawSwitches().forcedLod = 2;
        GetCarDrawSwitches().slotRangesFollowForcedLod = 1;
        ASSERT_TRUE(GetCarSlotLodRange(*ride, kCarSlotBody, false, &lo, &hi));
        EXPECT_EQ(lo, r.wantMin);
        EXPECT_EQ(hi, r.wantMax);
        GetCarDrawSwitches() = CarDrawSwitches{};
    }
}

// A full frame pool draws less and never reads a record it did not get.
TEST_F(ChooseLodTest, WithoutFrameMemoryTheCarIsPreparedButNotDrawn) {
    // The test depends on this: an allocator of size 0 cannot hand out the matrix and distance
    // records that PrepareForView asks for.
    ASSERT_EQ(gFrameAllocator.GetSize(), 0) << "no frame memory in this test";
    view.pixelScale = 500.0f;
    const Vector3 at{6.0f, 0.0f, 1.0f};
    EXPECT_TRUE(car->PrepareForView(view, at, nullptr, Matrix4Identity(), false));
    EXPECT_EQ(car->mWorldMatrix, nullptr);
    EXPECT_EQ(car->mDistance, nullptr);
    // The car's last frame is made equal to the current one, so a difference in frame numbers
    // cannot be what makes Render return false.
    car->mLastFrame = RenderFrameCounter;
    EXPECT_FALSE(car->Render(view, at, nullptr, Matrix4Identity(), 0, 0, false));
}

// ---- the loaded car

class LoadedCarTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a world
    // that did not load.
    void SetUp() override { ASSERT_TRUE(world.Loaded()); }
    // LoadCar returns a handle, not a finished car; Begin and Settle then carry the load through.
    // The result is null both when the handle finds no car and when the car is incomplete, so one
    // check in the caller covers both. The car stays with the loader.
    LoadedCar* Load(RideInfo& ride) {
        CarLoader& loader = TheCarLoader();
        const uint32_t handle = loader.LoadCar(ride);
        loader.Begin(nullptr, nullptr);
        CarTest::LoadWorld::Settle();
        LoadedCar* car = loader.FindCar(handle);
        return car != nullptr && IsCarComplete(*car) ? car : nullptr;
    }
    CarTest::LoadWorld world;
};

TEST_F(LoadedCarTest, PartModelsPerLodAndTheFrontWheelDrawnAtTheRear) {
    auto ride = StockRide();
    ASSERT_NE(Load(*ride), nullptr);
    // Made only after the load has finished, so that the part models can find the solids they are
    // named after.
    const CarRenderInfo car(ride.get());
    const TestCarPacks::PartModels body = TestCarPacks::BodyModels();
    for (int lod = 0; lod < TestCarPacks::kLods; ++lod) {
        const render::eModel* model = CarRenderInfo::EntryModel(car.Entry(kCarSlotBody, lod));
        ASSERT_NE(model, nullptr) << lod;
        EXPECT_EQ(model->nameHash, H(body.lods[lod]));
    }
    // Slot 96 must be empty for this test to mean anything. The drawing then fills it with a
    // second model that carries the name of the front wheel's, as the two pointers differ but the
    // hashes agree.
    ASSERT_EQ(ride->GetPart(96), nullptr) << "no rear wheel part";
    const render::eModel* front = CarRenderInfo::EntryModel(car.Entry(95, 0));
    const render::eModel* rear = CarRenderInfo::EntryModel(car.Entry(96, 0));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(rear, nullptr);
    EXPECT_NE(rear, front) << "a model of its own";
    EXPECT_EQ(rear->nameHash, front->nameHash);
    // The box of the body-mounted slots and the skin on the permanent list.
    EXPECT_FLOAT_EQ(car.mBoxMax.x, 2.2f);
    EXPECT_FLOAT_EQ(car.mBoxMin.z, -0.6f);
    EXPECT_TRUE(InPermanentList(car.TextureNames(), H("TESTCAR_R_SKIN1")));
}

// The names of the models a car submits.
struct ModelRecorder : CarModelSubmitter {
    std::vector<uint32_t> models;
    // Draws nothing and keeps just the name hash, in the order of submission, so a test can ask
    // which models were drawn.
    void Submit(const render::eView&, const render::eModel& model, const Matrix4&,
                const render::ModelColourBlock*, uint32_t) override {
        models.push_back(model.nameHash);
    }
};

// A damage-skinned car with no skinned mesh at its LOD is drawn part by part.
TEST_F(LoadedCarTest, ASkinnedCarWithoutItsSkinnedMeshIsDrawnPartByPart) {
    ModelRecorder recorder;
    const CarModelSubmitterService::Scoped submitter(recorder);
    EyeAt eye;
    const render::ViewCamerasService::Scoped eyeInstalled(eye);
    const OpenView open(1);
    const FlowState flow(false);
    // Switched on before the car is made, since mSkinned is already checked right after
    // construction.
    GetCarDrawSwitches().damageSkinning = 1;
    auto ride = StockRide();
    ASSERT_NE(Load(*ride), nullptr);
    CarRenderInfo car(ride.get());
    ASSERT_TRUE(car.mSkinned);
    render::eView view;
    view.id = 1;
    view.pixelScale = 1000.0f;
    const Vector3 at{8.0f, 0.0f, 0.0f};
    ++RenderFrameCounter;
    ASSERT_TRUE(car.PrepareForView(view, at, nullptr, Matrix4Identity(), false));
    // Makes sure that the level chosen by PrepareForView really lacks a skinned mesh; otherwise
    // the test could pass without taking the part-by-part path. The body model is looked up by the
    // same level, so the test does not depend on which one was chosen.
    ASSERT_EQ(car.mSkinnedMeshes[car.mChosenLod].model, nullptr);
    EXPECT_TRUE(car.Render(view, at, nullptr, Matrix4Identity(), 0, 0, false));
    EXPECT_NE(std::find(recorder.models.begin(), recorder.models.end(),
                        H(TestCarPacks::BodyModels().lods[car.mChosenLod])),
              recorder.models.end());
    GetCarDrawSwitches() = CarDrawSwitches{};
}

// The sun's view (27) stands 2000 away along the sun from player 1's
// camera: the car's parts reach it while the car is near that camera
// (within 150), not by the sun view's own distance.
TEST_F(LoadedCarTest, TheSunsViewDrawsTheCarByItsDistanceFromPlayerOnesCamera) {
    ModelRecorder recorder;
    const CarModelSubmitterService::Scoped submitter(recorder);
    // Only the addresses matter: they tell the two cameras apart. They are static because a member
    // function of a local struct cannot use the automatic variables around it.
    static const int kPlayerCamera = 0, kSunCamera = 0;
    struct TwoEyes : render::ViewCameras {
        float player = 0.0f;
        // The sun's eye is 2000 straight above the car at (8, 0, 0), while the player's eye moves
        // along x. Only the player's distance changes between the passes.
        void EyeAndForward(const void* camera, float e[3], float f[3]) override {
            e[0] = camera == &kSunCamera ? 8.0f : player;
            e[1] = 0.0f;
            e[2] = camera == &kSunCamera ? 2000.0f : 0.0f;
            f[0] = 1.0f, f[1] = f[2] = 0.0f;
        }
        const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
        void DeleteMover(render::CameraMoverNode*) override {}
        const void* NewViewCamera() override { return nullptr; }
    } eyes;
    const render::ViewCamerasService::Scoped eyeInstalled(eyes);
    const OpenView open(27);
    const FlowState flow(false);
    auto ride = StockRide();
    ASSERT_NE(Load(*ride), nullptr);
    CarRenderInfo car(ride.get());
    render::eView sun;
    sun.id = 27;
    sun.camera = &kSunCamera;
    sun.pixelScale = 1000.0f;
    // View 1 is a global record. Its camera is remembered here and put back at the end, because
    // kPlayerCamera means nothing to other tests.
    const void* saved = render::GetView(1).camera;
    render::GetView(1).camera = &kPlayerCamera;
    const Vector3 at{8.0f, 0.0f, 0.0f};
    // The car at x = 8 is 8 away from a player at 0 and 208 away from one at -200, one on each
    // side of 150.
    for (const float player : {0.0f, -200.0f}) {
        SCOPED_TRACE(player);
        eyes.player = player;
        recorder.models.clear();
        ++RenderFrameCounter;
        ASSERT_TRUE(car.PrepareForView(sun, at, nullptr, Matrix4Identity(), false));
        EXPECT_TRUE(car.Render(sun, at, nullptr, Matrix4Identity(), 0, 0, false));
        // Prepare and Render return true in both passes, so the difference shows only in what was
        // submitted. The comparison with -100 merely picks out the far pass, in which the list
        // must be empty.
        EXPECT_EQ(recorder.models.empty(), player < -100.0f);
    }
    render::GetView(1).camera = saved;
}

class MorphTest : public LoadedCarTest {
protected:
    void SetUp() override {
        LoadedCarTest::SetUp();
        // In the front end the targets stay loaded after posing.
        TheCarLoader().SetMode(0, 0);
        ride = StockRide();
        // The parts are set before the load, so that the loader brings in the solids whose zones
        // the tests shape.
        ride->SetPart(kCarSlotBumperRear, Part(kCarSlotBumperRear, "TESTCAR_KIT00_BUMPER_REAR"), false);
        ride->SetPart(79, Part(79, "TESTCAR_KIT00_HOOD"), false);
        ride->SetPart(kCarSlotExhaust, Part(kCarSlotExhaust, "TESTCAR_KIT00_EXHAUST"), false);
        ASSERT_NE(ride->GetPart(kCarSlotBumperRear), nullptr);
        ASSERT_NE(ride->GetPart(79), nullptr);
        ASSERT_NE(Load(*ride), nullptr);
        // A zone has a solid only while a posed car provides one, so it is asked for after the
        // load.
        bumper = BodyMorph::ZoneSolid(BodyMorph::kZoneBumperRear);
        ASSERT_NE(bumper, nullptr);
    }
    // Zone value k drives entry k + 1 of the solid's target array, so mValues[1] is read back from
    // entry 2. The shift is kept here so that tests can use the zone's own numbering.
    float Weight(eSolid* solid, int target) { return render::MorphTargets(solid)[target + 1].weight; }
    void Apply() { BodyMorph::ApplyBodyMorph(ride->mMorphZones, *ride); }

    std::unique_ptr<RideInfo> ride;
    eSolid* bumper = nullptr;
};

TEST_F(MorphTest, TheRearBumpersLastTargetFollowsTheExhaustNotASlider) {
    // The slider table is one flat array with kValuesPerZone bytes for each zone, so a zone's row
    // starts at its number times that width. A 1 marks a target with a slider; the bumper's last
    // target must have 0.
    const uint8_t* sliders =
        BodyMorph::SliderTable() + BodyMorph::kZoneBumperRear * BodyMorph::kValuesPerZone;
    for (int k = 0; k < TestCarPacks::kRearBumperTargets; ++k)
        EXPECT_EQ(sliders[k], k < TestCarPacks::kRearBumperTargets - 1 ? 1 : 0) << k;
    // The exhaust's first value must arrive at target 5 of the bumper, while the bumper's own
    // third value goes to target 2 as usual.
    ride->mMorphZones[BodyMorph::kZoneExhaust].mValues[0] = 0.75f;
    ride->mMorphZones[BodyMorph::kZoneBumperRear].mValues[2] = 0.5f;
    Apply();
    EXPECT_FLOAT_EQ(Weight(bumper, 5), 0.75f);
    EXPECT_FLOAT_EQ(Weight(bumper, 2), 0.5f);
    EXPECT_TRUE(BodyMorph::IsZoneActive(BodyMorph::kZoneBumperRear));
}

TEST_F(MorphTest, ChangesBelowAHundredthAndTheHoodAreLeftAlone) {
    MorphZone& zone = ride->mMorphZones[BodyMorph::kZoneBumperRear];
    zone.mValues[1] = 0.5f;
    Apply();
    ASSERT_FLOAT_EQ(Weight(bumper, 1), 0.5f);
    zone.mValues[1] = 0.505f;
    Apply();
    EXPECT_FLOAT_EQ(Weight(bumper, 1), 0.5f) << "0.005 is no change";
    // A step of 0.02 from the applied 0.5 is over a hundredth and is taken, unlike the 0.005
    // before it.
    zone.mValues[1] = 0.52f;
    Apply();
    EXPECT_FLOAT_EQ(Weight(bumper, 1), 0.52f);

    // The hood has a solid with a target, so a weight that stays at 0 means the zone was passed
    // over, not that there was nothing to move.
    eSolid* hood = BodyMorph::ZoneSolid(BodyMorph::kZoneHood);
    ASSERT_NE(hood, nullptr) << "the hood has a target";
    ride->mMorphZones[BodyMorph::kZoneHood].mValues[0] = 1.0f;
    Apply();
    EXPECT_EQ(Weight(hood, 0), 0.0f);
    EXPECT_FALSE(BodyMorph::IsZoneActive(BodyMorph::kZoneHood));
}

// The garage hands new shape values to the shown car's configuration and
// marks it changed: the car's next LOD choice in the front end applies them
// and clears the mark; values changed without the mark wait for it.
TEST_F(MorphTest, TheShownCarTakesItsMarkedShapeAtItsNextLodChoiceInTheFrontEnd) {
    GetCarViewValues() = CarViewValues{};
    EyeAt eye;
    eye.eye[2] = 1.0f;
    render::ViewCamerasService::Scoped eyeInstalled{eye};
    OpenView open{1};
    render::eView view;
    view.id = 1;
    view.pixelScale = 500.0f;
    CarRenderInfo car(ride.get());
    FlowState frontEnd(true);
    // Repeats the same choice from the same viewpoint, so only the ride's values and its mark can
    // make a difference. A result of 0 or more also shows that the car was not culled.
    auto choose = [&] {
        int lod = 0, secondary = 0;
        return car.ChooseLod(view, Vector3{6.0f, 0.0f, 1.0f}, Matrix4Identity(), false, &lod, &secondary);
    };
    // No change may be pending beforehand, or the first choice could apply the shape without the
    // mark set below.
    ASSERT_FALSE(BodyMorph::IsMorphChanged());
    MorphZone& zone = ride->mMorphZones[BodyMorph::kZoneBumperRear];
    zone.mValues[1] = 0.5f;
    ride->mMorphChanged = 1;
    ASSERT_GE(choose(), 0);
    EXPECT_FLOAT_EQ(Weight(bumper, 1), 0.5f);
    EXPECT_EQ(ride->mMorphChanged, 0);
    zone.mValues[1] = 0.8f;
    ASSERT_GE(choose(), 0);
    EXPECT_FLOAT_EQ(Weight(bumper, 1), 0.5f) << "no mark, no change";
    GetCarViewValues() = CarViewValues{};
}

// Once the posed car is gone its zone solids are no longer shaped.
TEST_F(MorphTest, AFreedCarsZonesAreLeftAlone) {
    CarLoader& loader = TheCarLoader();
    // Releasing the cars and then trimming the cache to 0 leaves nothing loaded behind the zones.
    // The fixture's bumper pointer must not be read after this, which is why the test asks
    // ZoneSolid again.
    loader.ReleaseAll();
    loader.TrimCache(0);
    ride->mMorphZones[BodyMorph::kZoneBumperRear].mValues[1] = 0.5f;
    Apply();
    EXPECT_EQ(BodyMorph::ZoneSolid(BodyMorph::kZoneBumperRear), nullptr);
}

// Counts the waits for the render thread; no textures of its own.
class WaitCounter final : public CarTextures {
public:
    TextureInfo* Find(uint32_t) override { return nullptr; }
    void* Lock(TextureInfo&) override { return nullptr; }
    void Unlock(TextureInfo&) override {}
    void WaitForRenderThreadIdle() override { ++waits; }
    int waits = 0;
};

// A front-end car given a new ride frees its old drawing only after the
// render thread, which may still draw it from a handed-over frame, is idle.
TEST(FrontEndCars, ANewRideWaitsForTheRenderThreadBeforeTheOldDrawingGoes) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    const FlowState flow(true);
    auto ride = StockRide();
    WaitCounter counter;
    const CarTexturesService::Scoped textures(counter);
    int madeWithoutFreeing = 0;
    {
        // The inner scope ends the car's life while the counter is still installed, so that the
        // destructor's wait can be counted after it.
        FrontEndCar car(nullptr, 0);
        EXPECT_EQ(car.GetRenderInfo(), nullptr);
        car.SetRideInfo(ride.get());
        ASSERT_NE(car.GetRenderInfo(), nullptr);
        madeWithoutFreeing = counter.waits; // a first drawing frees nothing
        car.SetRideInfo(ride.get());
        // The first ride costs m waits, and the second costs the same m plus one for freeing the
        // old drawing, so the total is 2m + 1. With m = 0 that is 1, with m = 1 it is 3.
        EXPECT_EQ(counter.waits, 2 * madeWithoutFreeing + 1) << "the old drawing went without a wait";
        EXPECT_NE(car.GetRenderInfo(), nullptr);
        // Cleared so that the check after the scope sees the destructor's waits alone.
        counter.waits = 0;
    }
    EXPECT_GE(counter.waits, 1) << "the destructor waits too";
}

} // namespace
