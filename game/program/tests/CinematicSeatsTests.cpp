// The program's seats and racer boxes for cinematic characters, over the
// presented test car: a character named for "car1" sits in its render
// connection and takes its seat matrix, the racer's input is found, and the
// car's box is given while it moves and withheld while it is held stopped.
#include "game/program/CinematicSeats.h"

#include "ai/IInput.h"
#include "ai/tests/support/DriveRig.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/INIS.h"
#include "anim/scene/SceneCharacters.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/tests/support/PresentedCarRig.h"
#include "core/Hash.h"
#include "render/resources/Models.h"
#include "render/world/WorldModel.h"
#include "vehicle/assembly/PVehicle.h"

#include <gtest/gtest.h>

namespace {

// The cinematic as the seats ask it: "car1" is the presented car.
class OneCarCinematic final : public INIS {
public:
    explicit OneCarCinematic(IVehicle* car) : car(car) {}
    ~OneCarCinematic() override { Unregister(); }
    void AddRaceCars(int, const char*) override {}
    void SetStartLocation(const Vector3&, float) override {}
    void SetStartLocationAngle(const bVector3&, Angle16) override {}
    void Start(int, const char*, int, int) override {}
    void End() override {}
    bool IsPlaying() const override { return true; }
    ICE::ICEScene* GetCameraScene() override { return nullptr; }
    int GetNamedCarCount() const override { return 1; }
    const char* GetCarName(int) const override { return "car1"; }
    bool GetCarMatrix(int, Matrix4&, bool) const override { return false; }
    IVehicle* GetCar(uint32_t key) const override { return key == HashString32("car1") ? car : nullptr; }
    IVehicle* car;
};

class CinematicSeats : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(presented.world.Loaded());
        ASSERT_NE(car, nullptr);
        InstallCinematicSeats();
    }
    void TearDown() override {
        InstallCharacterSeats(nullptr);
        NIS::InstallHeldVehicleBoxes(nullptr);
        render::SceneShadowsService::Install(nullptr);
    }
    // Frames run until the car's connection is drawn (at most two seconds).
    VehicleRenderConn* ReadyConnection() {
        for (int frame = 0; frame < 60; ++frame) {
            Matrix4 pose;
            car->GetTransform(pose);
            presented.Frame(pose);
            VehicleRenderConn* c = presented.Connection();
            if (c != nullptr && c->IsReady() && c->mRenderInfo != nullptr) return c;
        }
        return nullptr;
    }

    DriveTest::TestPlayer player;
    CarTest::PresentedCarRig presented{player};
    PVehicle* const car = presented.car;
};

TEST_F(CinematicSeats, ACharacterSitsInTheNamedCarAndTakesItsSeat) {
    CBasicCharacterAnimEntity driver, beside, elsewhere;
    driver.placement = -1;    // car1
    beside.placement = -1;    // car1 too: its driver is taken
    elsewhere.placement = -2; // no such car
    IAnimEntity* list[] = {&driver, &elsewhere};
    OneCarCinematic nis(car);
    // Not drawn yet: nobody sits.
    SeatCharactersInCars(list, 2);
    EXPECT_FALSE(driver.Seated());
    VehicleRenderConn* c = ReadyConnection();
    ASSERT_NE(c, nullptr) << "the car's connection is drawn";
    SeatCharactersInCars(list, 2);
    ASSERT_TRUE(driver.Seated());
    EXPECT_FALSE(elsewhere.Seated());
    EXPECT_EQ(driver.renderConnection, c);
    EXPECT_EQ(driver.racer, static_cast<IVehicle*>(car));
    IInput* input = nullptr;
    static_cast<IVehicle*>(car)->QueryInterface(&input);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(SeatedRacerInput(driver), input);
    EXPECT_EQ(SeatedRacerInput(elsewhere), nullptr);

    // The car's drawing hands its seat to the character.
    CarDriverCharacter* seat = c->mRenderInfo->mDrivers[0];
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(c->mRenderInfo->mDrivers[1], nullptr);
    Matrix4 at = Matrix4Identity();
    at.m[3][0] = 3.0f;
    seat->SetWorldMatrix(at);
    EXPECT_EQ(driver.seatOffset.m[3][0], 3.0f);

    // A second character for the car finds its driver and sits beside it.
    IAnimEntity* second[] = {&beside};
    SeatCharactersInCars(second, 1);
    ASSERT_NE(c->mRenderInfo->mDrivers[1], nullptr);
    EXPECT_EQ(c->mRenderInfo->mDrivers[0], seat);
    c->mRenderInfo->mDrivers[1]->SetWorldMatrix(at);
    EXPECT_EQ(beside.seatOffset.m[3][0], 3.0f);

    driver.Release();
    EXPECT_EQ(c->mRenderInfo->mDrivers[0], nullptr);
    EXPECT_EQ(c->mRenderInfo->mDrivers[1], nullptr);
    EXPECT_FALSE(driver.Seated());
}

TEST_F(CinematicSeats, TheMovingRacerGivesItsBoxAndTheHeldOneNone) {
    NIS::HeldVehicleBox boxes[4];
    EXPECT_EQ(CinematicRacingCarBoxes(boxes, 4), 0) << "no drawn body yet";
    VehicleRenderConn* c = ReadyConnection();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(GetVehiclePartModel(car->GetWorldID(), 8), nullptr) << "the test car has a body model";
    ASSERT_EQ(CinematicRacingCarBoxes(boxes, 4), 1);
    const Matrix4* drawn = c->mBody.GetMatrix();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(boxes[0].origin.x, drawn->m[3][0]);
    EXPECT_EQ(boxes[0].origin.z, drawn->m[3][2]);
    float min[3], max[3];
    GetVehiclePartModel(car->GetWorldID(), 8)->GetBoundingBox(min, max);
    EXPECT_EQ(boxes[0].boxMin.x, min[0]);
    EXPECT_EQ(boxes[0].boxMax.z, max[2]);
    EXPECT_EQ(CinematicRacingCarBoxes(boxes, 0), 0) << "no room";
    car->SetForceStopped(true);
    EXPECT_TRUE(car->IsHeldStopped());
    EXPECT_EQ(car->GetSpeed(), 0.0f);
    EXPECT_EQ(CinematicRacingCarBoxes(boxes, 4), 0) << "held stopped";
    car->SetForceStopped(false);
    EXPECT_EQ(CinematicRacingCarBoxes(boxes, 4), 1);
}

} // namespace
