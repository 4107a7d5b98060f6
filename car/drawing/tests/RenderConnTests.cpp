/*
 * Tests the connections that draw cars, helicopters, props and car fragments, along with the
 * packets, attributes and effects they use. A Source plays the simulation's side: a connection's
 * Update hands it a service packet, its fill function writes the fields, and its answer decides
 * whether the object is shown. Cars come from the connection factory through OpenCar or Open;
 * OnLoaded followed by a served Update makes one ready, though several tests set the state by
 * hand. Stub services go in through Scoped objects and feed or record what the drawing code asks
 * for. Lookups such as FindByWorldID are static, so a connection left alive by one test would be
 * visible to the next.
 */
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarDrawSteps.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/RenderConnPackets.h"
#include "car/drawing/SimpleRenderConns.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/drawing/tests/TestCarTypes.h"
#include "car/tests/support/CarPackWorld.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "game/sim/SimObject.h"
#include "gameplay/ExtrapolatedCar.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "render/device/RenderServices.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"
#include "render/world/WorldModel.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using RenderConn::Pkt_Car_Open;
using RenderConn::Pkt_Car_Service;

// A simulated object that serves (or refuses) its connections, letting the
// test fill the packet.
struct Source : Sim::Object {
    // Serving with no fill set still counts as an answer: the packet then keeps the values its
    // constructor gave it.
    bool serve = true;
    std::function<void(Sim::Packet*)> fill;
    bool OnService(Sim::Connection*, Sim::Packet* p) override {
        // A refusal leaves the packet untouched, so a test that turns serve off need not clear
        // fill.
        if (serve && fill) fill(p);
        return serve;
    }
};

Pkt_Car_Open CarOpen(uint32_t worldId) {
    return Pkt_Car_Open(StringHash("TESTCAR"), worldId, 2, nullptr, 0, 1, 0, nullptr);
}

// A car connection made through the connection factory (for the test car's
// car type), with its drawable car attached unless asked not to.
std::unique_ptr<CarRenderConn> OpenCar(Source& source, uint32_t worldId, bool attach = true) {
    // Nothing names this object again; it is here for its lifetime, which covers both the creation
    // of the car and the building of its drawable below.
    const DrawTest::TestCarTypes types;
    const Pkt_Car_Open open = CarOpen(worldId);
    Sim::Connection* c = Sim::Connection::CreateForPacket(&source, open, RenderConn::kRenderConnectionValue);
    // The cast is unchecked and relies on the open packet's class selecting the CarRenderConn
    // factory. A null result stays null through it, which is why the next line tests the pointer.
    auto car = std::unique_ptr<CarRenderConn>(static_cast<CarRenderConn*>(c));
    // Without this step the car stays in its loading state, which a test can use to see what an
    // unserviced connection ignores.
    if (car != nullptr && attach) car->OnLoaded(new CarRenderInfo(car->mRide));
    return car;
}

// A car connection of the car type made through the connection factory
// while the caller keeps a car-type table loaded.
std::unique_ptr<CarRenderConn> Open(Source& source, uint32_t carType, uint32_t worldId) {
    // Unlike CarOpen, the type key is the caller's, and no table is created here: the caller's has
    // to outlive this call and any later OnLoaded.
    const Pkt_Car_Open open(carType, worldId, 2, nullptr, 0, 1, 0, nullptr);
    return std::unique_ptr<CarRenderConn>(static_cast<CarRenderConn*>(
        Sim::Connection::CreateForPacket(&source, open, RenderConn::kRenderConnectionValue)));
}

TEST(RenderConnPackets, KindsTypesAndSizes) {
    struct Row {
        std::unique_ptr<Sim::Packet> packet;
        const char* kind;
        const char* type;
        unsigned size;
    };
    Row rows[6];
    rows[0] = {std::make_unique<Pkt_Car_Open>(CarOpen(1)), "CarRenderConn", "Pkt_Car_Open", 32};
    rows[1] = {std::make_unique<Pkt_Car_Service>(true, 5.0f), "CarRenderConn", "Pkt_Car_Service", 372};
    rows[2] = {std::make_unique<RenderConn::Pkt_Heli_Service>(true, 5.0f), "HeliRenderConn",
               "Pkt_Heli_Service", 20};
    rows[3] = {std::make_unique<RenderConn::Pkt_VehicleFragment_Service>(true, 5.0f), "VehicleFragmentConn",
               "Pkt_VehicleFragment_Service", 12};
    rows[4] = {std::make_unique<RenderConn::Pkt_Smackable_Service>(true, 5.0f), "SmackableRenderConn",
               "Pkt_Smackable_Service", 16};
    rows[5] = {std::make_unique<RenderConn::Pkt_VehicleFragment_Open>(1, 2, 3, 4), "VehicleFragmentConn",
               "Pkt_VehicleFragment_Open", 20};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        // Class and name travel as 32-bit string hashes, so renaming a packet or its connection
        // class changes what the factory lookup matches. The sizes in the rows are literals, so a
        // field added to a packet shows up here.
        EXPECT_EQ(r.packet->ConnectionClass().GetValue(), HashString32(r.kind));
        EXPECT_EQ(r.packet->PacketName().GetValue(), HashString32(r.type));
        EXPECT_EQ(r.packet->Size(), r.size);
        EXPECT_EQ(r.packet->Reserved0(), 0u);
        EXPECT_EQ(r.packet->Reserved1(), 0u);
    }
}

TEST(RenderConnPackets, CarServiceStartsNeutralAndClear) {
    // The two constructor arguments land in mInView and mViewDistance; the other fields checked
    // below have to come from the defaults.
    Pkt_Car_Service p(true, 42.5f);
    EXPECT_EQ(p.mInView, 1);
    EXPECT_EQ(p.mViewDistance, 42.5f);
    EXPECT_EQ(p.mGear, 1);
    EXPECT_EQ(p.mTransmissionState, 1);
    EXPECT_EQ(p.mStateWord, 1);
    // The OR is 0 only when all four words are 0, so one check covers them.
    EXPECT_EQ(p.mLightsOn | p.mBrokenLights | p.mDamageWord | p.mContactBits, 0u);
    EXPECT_EQ(p.mWheels.travel[3], 0.0f);
    EXPECT_EQ(p.mRacerText, nullptr);
    EXPECT_FALSE(p.mSurfaces[0].IsValid());
    // Part ids 1 to 112 have bits; 0 and 113 set none.
    for (int id : {0, 1, 31, 32, 112, 113, -4})
        p.SetPartHiddenBit(id);
    // An id sets bit id % 32 of word id / 32. Ids 1 and 31 give 0x80000002, and the mask's clear
    // lowest bit states that id 0 sets nothing.
    EXPECT_EQ(p.mPartHidden[0], 0xFFFFFFFEu & ((1u << 1) | (1u << 31)));
    EXPECT_EQ(p.mPartHidden[1], 1u);
    // 112 is 3 * 32 + 16, so it sets bit 16 of word 3. Id 113 would be bit 17 of the same word;
    // the exact comparison shows it was refused.
    EXPECT_EQ(p.mPartHidden[3], 1u << 16);
    EXPECT_TRUE(p.IsPartHiddenBit(112));
    EXPECT_FALSE(p.IsPartHiddenBit(0));
}

TEST(VehicleRenderConns, FindByWorldIdGivesTheFirstLiveMatch) {
    Source source;
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(77), nullptr);
    // Two live connections share world id 77, so the lookup has to choose, and the one made first
    // wins.
    auto first = OpenCar(source, 77);
    auto second = OpenCar(source, 77);
    auto other = OpenCar(source, 78);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(77), first.get());
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(78), other.get());
    // Destroying a connection takes it out of the lookup, and the next match in order is found
    // instead of a dangling pointer.
    first.reset();
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(77), second.get());
    EXPECT_EQ(VehicleRenderConn::FindByWorldID(79), nullptr);
}

// The car a view's camera follows gives its render matrix once it is past
// loading and shown; cars of other views, hidden or loading cars give none.
TEST(VehicleRenderConns, TheFollowedCarGivesItsRenderMatrixOnceReadyAndShown) {
    struct Follows final : CarCameraQueries {
        // The camera of view 1 follows world id 61 and no other pair matches, so car 60 and view 2
        // act as the negative cases.
        bool MoverFollows(int view, uint32_t worldId) override { return view == 1 && worldId == 61; }
        bool IsOutsideView(int) override { return true; }
        bool ShowsCarBody(int) override { return true; }
        int MoverKind(int) override { return 0; }
        bool CinematicCameraFollows(uint32_t) override { return false; }
        bool SeparateCameraFollows(uint32_t) override { return false; }
    } cameras;
    // Declared before the cars, so it is destroyed after them and the queries stay installed for
    // as long as they live.
    const CarCameraQueriesService::Scoped installed(cameras);
    Source source;
    auto other = OpenCar(source, 60);
    auto followed = OpenCar(source, 61);
    for (auto* car : {other.get(), followed.get()}) {
        // State and matrix are written directly, so the lookup is tested without a service round
        // or a simulated body.
        car->mState = VehicleRenderConn::kStateReady;
        car->mBodyRecord.matrix = Matrix4Identity();
    }
    // One turned element and one position element differ from the other car's identity matrix, so
    // a result taken from the wrong car would show in the checks.
    followed->mBodyRecord.matrix.m[0][1] = 0.5f;
    followed->mBodyRecord.matrix.m[3][0] = 12.0f;
    Matrix4 m{};
    ASSERT_TRUE(VehicleRenderConn::FollowedRenderMatrix(1, m));
    EXPECT_EQ(m.m[3][0], 12.0f);
    EXPECT_EQ(m.m[0][1], 0.5f);
    EXPECT_FALSE(VehicleRenderConn::FollowedRenderMatrix(2, m));
    followed->mHidden = 1;
    EXPECT_FALSE(VehicleRenderConn::FollowedRenderMatrix(1, m));
    // Shown again before the state is changed, so the last check fails on the loading state alone.
    followed->mHidden = 0;
    followed->mState = VehicleRenderConn::kStateRequested;
    EXPECT_FALSE(VehicleRenderConn::FollowedRenderMatrix(1, m));
}

TEST(VehicleRenderConns, CarEventsReachOnlyServicedConnections) {
    Source source;
    auto car = OpenCar(source, 5, false);
    ASSERT_NE(car, nullptr);
    VehicleRenderConn::SendCarEvent(car.get(), 0); // state 1: not serviced yet
    EXPECT_EQ(car->mFlags & CarRenderConn::kFlagEmitOnce, 0u);
    // The order matters: the drawable has to be attached before an Update can bring the car to
    // ready, and events count only from then on.
    car->OnLoaded(new CarRenderInfo(car->mRide));
    car->Update(0.0f);
    ASSERT_TRUE(car->IsReady());
    VehicleRenderConn::SendCarEvent(car.get(), 0);
    EXPECT_EQ(car->mFlags & CarRenderConn::kFlagEmitOnce, uint32_t(CarRenderConn::kFlagEmitOnce));
    // Event 3 sets the shift phase to 1 and event 4 to -1; event 7 further down leaves it where it
    // was.
    VehicleRenderConn::SendCarEvent(car.get(), 3);
    EXPECT_EQ(car->mShiftPhase, 1.0f);
    VehicleRenderConn::SendCarEvent(car.get(), 4);
    EXPECT_EQ(car->mShiftPhase, -1.0f);
    EXPECT_EQ(car->mFlameTime, 0.0f); // no vehicle attribute
    VehicleRenderConn::SendCarEvent(car.get(), 7);
    EXPECT_EQ(car->mShiftPhase, -1.0f);
    // A null connection has to be ignored. There is no expectation to check: returning normally is
    // the result.
    VehicleRenderConn::SendCarEvent(nullptr, 3);
}

TEST(VehicleRenderConns, RefusedServiceHidesUntilTheNextServedFrame) {
    Source source;
    auto car = OpenCar(source, 6);
    // Update builds the packet and passes it here before reading it back, so these fields arrive
    // as if the simulation had sent them. The cast holds because a car asks with a
    // Pkt_Car_Service.
    source.fill = [](Sim::Packet* p) {
        auto* s = static_cast<Pkt_Car_Service*>(p);
        s->mLightTexture = 9;
        s->mColourSelector = 2;
        s->mColourWord = 0xABCD;
        s->mRacerText = "Rival";
    };
    car->Update(0.0f);
    EXPECT_EQ(car->mHidden, 0);
    // Selector 2 gives this fixed colour; the selector table has a test of its own below.
    EXPECT_EQ(car->mLightColour, 0x9BFF41FFu);
    EXPECT_EQ(car->mColourWord, 0xABCDu);
    EXPECT_STREQ(car->mString, "Rival");
    // The new function replaces the old one, so the light and colour fields go back to the
    // packet's defaults while a different text is offered.
    source.fill = [](Sim::Packet* p) { static_cast<Pkt_Car_Service*>(p)->mRacerText = "Later"; };
    car->Update(0.0f);
    EXPECT_STREQ(car->mString, "Rival"); // the first non-empty text stays
    // One refused service is enough to hide the car, and one served service shows it again;
    // neither needs a new connection or a reload.
    source.serve = false;
    car->Update(0.0f);
    EXPECT_EQ(car->mHidden, 1);
    source.serve = true;
    car->Update(0.0f);
    EXPECT_EQ(car->mHidden, 0);
}

TEST(VehicleRenderConns, LightColourSelector) {
    struct Row {
        uint8_t selector;
        uint32_t colour;
    };
    const Row rows[] = {
        {0, 0x646464FF}, {1, 0x9BFF41FF}, {2, 0x9BFF41FF}, {3, 0x12345678}, {200, 0x12345678}};
    Source source;
    auto car = OpenCar(source, 8);
    for (const Row& r : rows) {
        // The colour is preset before each row, so selectors 3 and 200, which expect 0x12345678
        // back, prove that an unknown selector leaves the colour alone.
        car->mLightColour = 0x12345678;
        Pkt_Car_Service p(false, 0.0f);
        p.mColourSelector = r.selector;
        car->SelectLightTextureAndColour(p);
        EXPECT_EQ(car->mLightColour, r.colour) << int(r.selector);
        EXPECT_EQ(car->mLightTexture, nullptr); // no light textures loaded
    }
}

TEST(VehicleRenderConns, HelicopterFollowsItsBodyLessTheModelOffset) {
    Source source;
    Sim::ConnectionData data{&source, nullptr, 0};
    // Made directly rather than through the factory, so the test has to set the body, drawable and
    // state that the update works with.
    HeliRenderConn heli(data, 0, 31, false);
    heli.mBody.Set(31);
    CarRenderInfo drawable(nullptr);
    heli.mRenderInfo = &drawable;
    // The test's body and the helicopter's share world id 31; the matrix set on this one is what
    // the helicopter reads during its update.
    WorldConn::Body body(31);
    Matrix4 m = Matrix4Identity();
    m.m[0][0] = 0.0f, m.m[0][1] = 1.0f; // x turned onto y
    m.m[1][0] = -1.0f, m.m[1][1] = 0.0f;
    m.m[3][0] = 10.0f, m.m[3][1] = 20.0f, m.m[3][2] = 30.0f;
    body.SetMatrix(m);
    // The offset is turned by the body's rows before it is taken off: 2 * (0, 1, 0) + 1 * (0, 0,
    // 1) = (0, 2, 1). The body at (10, 20, 30) therefore draws at (10, 18, 29).
    heli.mModelOffset = Vector4{2.0f, 0.0f, 1.0f, 0.0f};
    heli.mState = 2;
    // Starts hidden and not ready, so the checks after the update show that a served frame changes
    // both.
    heli.mHidden = 1;
    source.fill = [](Sim::Packet* p) {
        const float value = 2.5f;
        // Copies the float's bits instead of converting the number; mDrawValue has to read back as
        // exactly 2.5.
        std::memcpy(&static_cast<RenderConn::Pkt_Heli_Service*>(p)->mValue, &value, sizeof value);
    };
    heli.Update(0.016f);
    EXPECT_EQ(heli.mState, VehicleRenderConn::kStateReady);
    EXPECT_EQ(heli.mHidden, 0);
    EXPECT_EQ(heli.mDrawValue, 2.5f);
    EXPECT_FLOAT_EQ(heli.mRenderMatrix.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(heli.mRenderMatrix.m[3][1], 18.0f); // offset x turned onto y
    EXPECT_FLOAT_EQ(heli.mRenderMatrix.m[3][2], 29.0f);
    source.serve = false;
    heli.Update(0.016f);
    EXPECT_EQ(heli.mHidden, 1);
    // The drawable is a local declared after the helicopter, so it is destroyed first. Clearing
    // the pointer keeps the helicopter's destructor from meeting a dead object.
    heli.mRenderInfo = nullptr;
}

TEST(VehicleRenderConns, RenderMatrixAndMotionValues) {
    Source source;
    auto car = OpenCar(source, 40);
    CarRenderInfo& info = *car->mRenderInfo;
    // Shares world id 40 with the car, which is how the car's update finds the matrices set below.
    WorldConn::Body body(40);
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 1.0f;
    m.m[3][2] = 2.0f;
    body.SetMatrix(m);
    car->Update(0.5f);
    EXPECT_FLOAT_EQ(info.mVelocity.x, 2.0f); // from the stored origin to x = 1 in 0.5 s
    // 2 units in 0.5 s is 4. The velocity follows the body's own position: the 0.03 drop of the
    // render matrix, checked next, would have given 3.94.
    EXPECT_FLOAT_EQ(info.mVelocity.z, 4.0f);
    EXPECT_FLOAT_EQ(info.mRenderMatrix.m[3][2], 2.0f - 0.03f);
    // A quarter turn about z in 0.25 s.
    Matrix4 turned = m;
    // The rotation changes while the position stays the same, so this step must give an angular
    // rate and a velocity of 0.
    turned.m[0][0] = 0.0f, turned.m[0][1] = 1.0f;
    turned.m[1][0] = -1.0f, turned.m[1][1] = 0.0f;
    body.SetMatrix(turned);
    car->Update(0.25f);
    // The first 0.25 is a quarter of a full turn and the second is the time step, so the expected
    // rate is a full turn a second, about 6.283 radians.
    EXPECT_NEAR(info.mAngularRate.z, 0.25f * kTwoPi / 0.25f, 1e-4f);
    EXPECT_FLOAT_EQ(info.mVelocity.x, 0.0f);
    // Compared byte for byte: when Update returns, the stored previous matrix has already caught
    // up with the current one.
    EXPECT_EQ(std::memcmp(&info.mPrevRenderMatrix, &info.mRenderMatrix, sizeof(Matrix4)), 0);
    // dt 0 keeps the rates.
    car->Update(0.0f);
    // A rate is a difference divided by dt, so a zero step has to leave the old value instead of
    // dividing by 0.
    EXPECT_NEAR(info.mAngularRate.z, kTwoPi, 1e-4f);
}

// SetAxleValues writes elements 1 and 2 and negative numbers mean unset. One value of 0 or more is
// enough for AxleValuesSet: (0.5, -1) and (-1, 0) count, (-2, -0.5) does not. The query is static,
// so it is asked of the class and not of one car.
TEST(VehicleRenderConns, AxleValues) {
    Source source;
    auto car = OpenCar(source, 9);
    EXPECT_EQ(car->mAxleValues[0], -1.0f);
    car->SetAxleValues(0.5f, -1.0f);
    EXPECT_EQ(car->mAxleValues[1], 0.5f);
    EXPECT_EQ(car->mAxleValues[2], -1.0f);
    EXPECT_TRUE(CarRenderConn::AxleValuesSet());
    car->SetAxleValues(-2.0f, -0.5f);
    EXPECT_FALSE(CarRenderConn::AxleValuesSet());
    car->SetAxleValues(-1.0f, 0.0f);
    EXPECT_TRUE(CarRenderConn::AxleValuesSet());
}

// Alpha is 255 up to 24 units and then loses 8 a unit, cut to a whole number: 30 gives 255 - 48 =
// 207 and 55.8 gives 255 - 254.4, so 0. The result is not held at 0 (80 gives -193), so a caller
// has to treat negative values as invisible.
TEST(VehicleRenderConns, NameAlphaFadesFromTwentyFour) {
    struct Row {
        float distance;
        int alpha;
    };
    const Row rows[] = {{0.0f, 255}, {23.99f, 255}, {24.0f, 255}, {30.0f, 207},
                        {55.75f, 1}, {55.8f, 0},    {80.0f, -193}};
    for (const Row& r : rows)
        EXPECT_EQ(CarRenderConn::NameAlpha(r.distance), r.alpha) << r.distance;
}

// Reports one settable eye position whatever camera it is asked about. The forward vector is zero,
// so name drawing can take its direction from the eye's position alone.
struct EyeAt : render::ViewCameras {
    float eye[3] = {0, 0, 0};
    void EyeAndForward(const void*, float e[3], float f[3]) override {
        for (int i = 0; i < 3; ++i)
            e[i] = eye[i], f[i] = 0.0f;
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

// Records each text draw instead of rendering it. The text is copied into a string, so an entry
// does not depend on how long the caller's characters live.
struct TextLog : CarTextDrawing {
    struct Call {
        std::string text;
        uint32_t colour;
        Matrix4 matrix;
    };
    std::vector<Call> calls;
    bool DrawText3D(uint32_t font, const render::eView&, const char* text, uint32_t colour,
                    const Matrix4& m) override {
        EXPECT_EQ(font, StringHash("FONT_QRV_BODY"));
        calls.push_back({text, colour, m});
        return true;
    }
};

struct FrontEndValues : CarFrontEndData {
    int showNames = 1;
    bool GetInt(int id, int& out) override {
        // Other ids are refused and leave out unwritten, as for a value the front end does not
        // have.
        if (id != 5051) return false;
        out = showNames;
        return true;
    }
};

// Sets up one ready, shown car with the name "Kestrel" at the origin, a view with id 1 and the
// three stub services, so that a test has only the eye or a single condition to change.
class NameDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The allocator is shared by the whole program. It is set up here only when its size is 0,
        // and the flag remembers that, so TearDown does not shut down memory somebody else set up.
        frameMemory = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x10000, 0);
        car = OpenCar(source, 50);
        info = car->mRenderInfo;
        info->mRenderMatrix = Matrix4Identity();
        source.fill = [](Sim::Packet* p) { static_cast<Pkt_Car_Service*>(p)->mRacerText = "Kestrel"; };
        // This served update brings the car to ready and stores its name, both of which DrawNames
        // needs.
        car->Update(0.0f);
        // Has to follow Update, which writes the render matrix itself.
        info->mRenderMatrix = Matrix4Identity(); // the car at the origin
        car->mBodyRecord.matrix = Matrix4Identity();
        view.id = 1;
        // EyeAt ignores the camera pointer, so the view's own address serves as a non-null one.
        view.camera = &view;
    }
    void TearDown() override {
        if (frameMemory) gFrameAllocator.Shutdown();
    }
    bool frameMemory = false;
    Source source;
    std::unique_ptr<CarRenderConn> car;
    CarRenderInfo* info = nullptr;
    render::eView view;
    EyeAt eye;
    // Each stub is declared before the Scoped that installs it. Members are destroyed in reverse
    // order, so a service is withdrawn before the object behind it goes.
    render::ViewCamerasService::Scoped eyeInstalled{eye};
    TextLog text;
    CarTextDrawingService::Scoped textInstalled{text};
    FrontEndValues values;
    CarFrontEndDataService::Scoped valuesInstalled{values};
};

TEST_F(NameDrawing, AlphaFollowsTheFadeDistanceAndThePlaneFacesTheEye) {
    struct Row {
        float eyeX, eyeY;
        int alpha; // -1: not drawn
    };
    // The fade distance is |x| + |y| and not the straight line: (30, 25.75) counts as 55.75,
    // giving 255 - 254 = 1, although the eye is only about 39.5 away. At (30, 26) the sum is 56
    // and alpha -1, so nothing is drawn.
    const Row rows[] = {{10.0f, 0.0f, 255}, {12.0f, 12.0f, 255}, {30.0f, 25.75f, 1}, {30.0f, 26.0f, -1}};
    for (const Row& r : rows) {
        text.calls.clear();
        // 1.4 is also the height of the name above the car, so the eye is level with it.
        eye.eye[0] = r.eyeX, eye.eye[1] = r.eyeY, eye.eye[2] = 1.4f;
        car->DrawName(view);
        if (r.alpha < 0) {
            EXPECT_TRUE(text.calls.empty()) << r.eyeY;
            continue;
        }
        ASSERT_EQ(text.calls.size(), 1u) << r.eyeY;
        // Alpha goes into the top byte; the lower three bytes are the same at any distance.
        EXPECT_EQ(text.calls[0].colour, (uint32_t(r.alpha) << 24) | 0x808000u);
        EXPECT_EQ(text.calls[0].text, "Kestrel");
    }
    // The eye straight along +x: first axis up x d = (0, 1, 0) scaled, origin
    // 1.4 above the car, unscaled.
    text.calls.clear();
    eye.eye[0] = 10.0f, eye.eye[1] = 0.0f, eye.eye[2] = 1.4f;
    car->DrawName(view);
    ASSERT_EQ(text.calls.size(), 1u);
    const Matrix4& m = text.calls[0].matrix;
    // With the direction to the eye d = (1, 0, 0), up x d = (0, 0, 1) x (1, 0, 0) = (0, 1, 0). The
    // three axes are 0.015 long, which sets the size of the text, while the translation row stays
    // in world units.
    EXPECT_NEAR(m.m[0][1], 0.015f, 1e-7f);
    EXPECT_NEAR(m.m[1][2], 0.015f, 1e-7f);
    EXPECT_NEAR(m.m[2][0], -0.015f, 1e-7f); // up x a = (-1, 0, 0)
    EXPECT_FLOAT_EQ(m.m[3][2], 1.4f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST_F(NameDrawing, NamesNeedTheSwitchViewOneAndAReadyShownCar) {
    eye.eye[0] = 5.0f;
    // The positive case comes first and leaves one entry in the log. Each later call breaks one
    // condition after the previous one has been put right again.
    VehicleRenderConn::DrawNames(view);
    EXPECT_EQ(text.calls.size(), 1u);
    view.id = 2;
    VehicleRenderConn::DrawNames(view);
    view.id = 1;
    values.showNames = 0;
    VehicleRenderConn::DrawNames(view);
    values.showNames = 1;
    car->mHidden = 1;
    VehicleRenderConn::DrawNames(view);
    car->mHidden = 0;
    car->mState = 2;
    VehicleRenderConn::DrawNames(view);
    // The log was not cleared in between, so a count still at 1 shows that none of the four calls
    // drew.
    EXPECT_EQ(text.calls.size(), 1u);
}

// Distance is again |x| + |y|: (50, 0) and (-30, 20) both come to 50 and give 0.3. At 120 the size
// is 0.45, below the 0.51 a straight continuation would reach. A scale of 1 doubles the result.
TEST(VehicleRenderConns, MarkerSizeGrowsWithDistanceAndScale) {
    struct Row {
        float eyeX, eyeY, scale, size;
    };
    const Row rows[] = {
        {0, 0, 0, 0.15f}, {50, 0, 0, 0.3f}, {60, 60, 0, 0.45f}, {60, 60, 1, 0.9f}, {-30, 20, 0, 0.3f}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(CarRenderConn::MarkerSize(Vector3{r.eyeX, r.eyeY, 9}, Vector3{0, 0, 0}, r.scale),
                        r.size);
}

TEST(VehicleRenderConns, LightProjectorsOfReadyShownCars) {
    Source source;
    auto car = OpenCar(source, 60);
    auto hidden = OpenCar(source, 61);
    CarRenderInfo& info = *car->mRenderInfo;
    CarRenderInfo& hiddenInfo = *hidden->mRenderInfo;
    car->Update(0.0f);
    hidden->Update(0.0f);
    // Set after the updates because a served update shows the car again.
    hidden->mHidden = 1;
    info.mHeadlightSource = 0x51;
    // Also placed after Update, which would otherwise write over the matrix the projectors are
    // built from.
    info.mRenderMatrix = Matrix4Identity();
    info.mRenderMatrix.m[3][0] = 100.0f;
    // A static call that walks the live cars itself; no car is passed in.
    VehicleRenderConn::SetUpLightProjectors();
    const CarLightProjector& front = info.mProjectors[0];
    const CarLightProjector& back = info.mProjectors[1];
    EXPECT_EQ(front.source, 0x51u);
    // The front projector takes its source from mHeadlightSource; the back one has a source of its
    // own that the field does not affect.
    EXPECT_EQ(back.source, 0x90u);
    EXPECT_EQ(front.angle, 90.0f);
    EXPECT_EQ(back.angle, 10.0f);
    EXPECT_EQ(front.direction[0], 1.0f);
    EXPECT_EQ(back.direction[0], -1.0f);
    // The origins lie 2.2 ahead of and behind the car along its own x axis: 100 + 2.2 and 100 -
    // 2.2.
    EXPECT_FLOAT_EQ(front.origin[0], 102.2f);
    EXPECT_FLOAT_EQ(back.origin[0], 97.8f);
    EXPECT_EQ(front.slotWord, 0x80002u);
    EXPECT_EQ(back.slotWord, 3u);
    EXPECT_EQ(front.angle16, 12288.0f);
    EXPECT_EQ(back.angle16, 16384.0f);
    EXPECT_EQ(front.range, 10.0f);
    // The hidden car was skipped, so its projector still has the range of 0 it started with.
    EXPECT_EQ(hiddenInfo.mProjectors[0].range, 0.0f);
}

TEST(VehicleRenderConns, NearViewTest) {
    Source source;
    auto car = OpenCar(source, 70);
    CarRenderConn::ViewSettings settings{5.0f, 1, 0};
    struct Row {
        float x;
        uint32_t target;
        bool near;
    };
    // The mover has to be neither too close nor too far: 30 passes, 5 and 60 do not. At 30 the
    // answer is still no when the target is the car's own world id, 70.
    const Row rows[] = {{5.0f, 0, false}, {30.0f, 0, true}, {30.0f, 70, false}, {60.0f, 0, false}};
    for (const Row& r : rows) {
        const Vector3 mover{r.x, 0, 0};
        EXPECT_EQ(car->IsNearView(&settings, &mover, r.target), r.near) << r.x;
    }
    const Vector3 mover{30, 0, 0};
    // Settings of zero, null settings and a null mover each turn the test off and give false.
    CarRenderConn::ViewSettings off{0.0f, 0, 0};
    EXPECT_FALSE(car->IsNearView(&off, &mover, 0));
    EXPECT_FALSE(car->IsNearView(nullptr, &mover, 0));
    EXPECT_FALSE(car->IsNearView(&settings, nullptr, 0));
}

TEST(PaintLightColour, PacksScaledBytes) {
    // The first value scales the next three and the fifth stands alone: 0.5 * 1 * 255 = 127.5,
    // then 63.75 and 31.875, cut to 7F, 3F and 1F from the lowest byte up, with 1.0 as FF on top.
    const float values[5] = {0.5f, 1.0f, 0.5f, 0.25f, 1.0f};
    EXPECT_EQ(PaintLightColourWord({1, values}), 0xFF1F3F7Fu);
    EXPECT_EQ(PaintLightColourWord({0, values}), 0u);
    EXPECT_EQ(PaintLightColourWord({1, nullptr}), 0u);
    // 2 * 1 * 255 = 510 is 0x1FE. Just 0xFE is kept, so the overflow does not run into the next
    // byte.
    const float over[5] = {2.0f, 1.0f, 0.0f, 0.0f, 0.0f}; // 510: the low 8 bits are kept
    EXPECT_EQ(PaintLightColourWord({1, over}), 510u & 0xFFu);
}

TEST(SimpleRenderConns, SmackableAndFragmentConnectionsFromTheirFactories) {
    Source source;
    // The first triple is in thousandths and in simulation axes. The offset is its negative in
    // drawing axes, (-z, x, -y) / 1000, so (1000, -2000, 500) becomes (-0.5, 1, 2).
    const RenderConn::SmackableBounds bounds{{1000, -2000, 500}, {0, 0, 0}};
    RenderConn::Pkt_Smackable_Open open;
    open.mModelKey = 0x1234;
    open.mWorldId = 88;
    open.mBounds = &bounds;
    open.mWords[2] = 7;
    open.mValues[1] = 3;
    std::unique_ptr<Sim::Connection> smack(Sim::Connection::CreateForPacket(&source, open, 0));
    // A checked cast: it gives null if the packet's class led the factory to some other connection
    // type.
    auto* s = dynamic_cast<SmackableRenderConn*>(smack.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mBody.GetWorldID(), 88u);
    EXPECT_EQ(s->mWords[2], 7u);
    EXPECT_EQ(s->mValues[1], 3u);
    EXPECT_FLOAT_EQ(s->mOffset[0], -0.5f);
    EXPECT_FLOAT_EQ(s->mOffset[1], 1.0f);
    EXPECT_FLOAT_EQ(s->mOffset[2], 2.0f);
    // A connection is on the list from its construction to its destruction. The extra parentheses
    // keep the comma between the template arguments from splitting the macro's own arguments.
    EXPECT_EQ((UTL::Listable<SmackableRenderConn, 256>::Count()), 1u);
    smack.reset();
    EXPECT_EQ((UTL::Listable<SmackableRenderConn, 256>::Count()), 0u);

    // The name keys have to be set up before a slot's key can be read or a fragment can match one.
    InitCarSlotNameKeys();
    const uint32_t hoodKey = GetCarSlotNameKey(79);
    struct Row {
        uint32_t key;
        int id;
    };
    // A key is turned back into its slot number; an unknown key and 0 both give -1, and the
    // connection is still made.
    const Row rows[] = {{hoodKey, 79}, {0xDEADBEEF, -1}, {0, -1}};
    for (const Row& r : rows) {
        // The arguments are the vehicle's world id, the fragment's own world id, the part's name
        // key and the bounds word, as the checks below read them back.
        RenderConn::Pkt_VehicleFragment_Open fragmentOpen(3, 4, r.key, 0x55);
        std::unique_ptr<Sim::Connection> f(Sim::Connection::CreateForPacket(&source, fragmentOpen, 0));
        auto* fragment = dynamic_cast<VehicleFragmentConn*>(f.get());
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ(fragment->mPartId, r.id);
        EXPECT_EQ(fragment->mVehicleWorldId, 3u);
        EXPECT_EQ(fragment->mBody.GetWorldID(), 4u);
        EXPECT_EQ(fragment->mBoundsWord, 0x55u);
    }
}

TEST(CarPartQueries, FirstAttributeOfEachKeyOrZero) {
    // Records 0 and 4 share a key with values 0x11 and 0x99; the one listed first has to win. The
    // spoke value is stored as -7 and its count read as 7, so the sign is dropped.
    const CarPartAttribute records[] = {
        {0xEBB03E66, 0x11},         {0x10C98090, 0x22}, {0x6BA02C05, 0x33},
        {0x1B0EA1A9, uint32_t(-7)}, {0xEBB03E66, 0x99},
    };
    // A list is a count followed by that many record indices. Word 0 holds 5 and is followed by
    // indices 0 to 4; word 6 holds 0 and is an empty list on its own. A part names its list by the
    // position of the count word.
    const int16_t lists[] = {5, 0, 1, 2, 3, 4, 0};
    CarPartAttributeStorage storage;
    storage.mLists = lists;
    storage.mListWords = 7;
    storage.mRecords = records;
    storage.mRecordCount = 5;
    // The installed storage is shared by the whole program and the new one is a local, so the old
    // pointer is kept and put back before this function ends.
    const CarPartAttributeStorage* before = GetCarPartAttributeStorage();
    InstallCarPartAttributeStorage(&storage);
    CarPart part{1, 0, 0, nullptr, 0, 0, 0};
    EXPECT_EQ(part.GetNamePrefixHash(), 0x11u);
    EXPECT_EQ(part.GetTextureBaseHash(), 0x22u);
    EXPECT_EQ(part.GetMaterialHash(), 0x33u);
    EXPECT_EQ(part.GetSpokeCount(), 7u);
    CarPart empty{1, 0, 6, nullptr, 0, 0, 0}; // an empty list
    CarPart none{1, 0, CarPart::kNoAttributes, nullptr, 0, 0, 0};
    for (const CarPart& p : {empty, none}) {
        EXPECT_EQ(p.GetNamePrefixHash(), 0u);
        EXPECT_EQ(p.GetSpokeCount(), 0u);
    }
    InstallCarPartAttributeStorage(before);
}

} // namespace

namespace {

// The test car's render attributes (of its collection name): the four wheel
// records with a radius each (none at all when empty) and the signed spoke
// byte of the layout.
class RenderAttributes {
public:
    // recordSize below 16 writes each record's first words only.
    RenderAttributes(const std::vector<float>& radii, int8_t spokeByte, uint16_t recordSize = 16) {
        // Builds a one-class, one-collection vault and keeps it loaded for the object's lifetime,
        // so the object has to exist before a car that should read it is opened.
        const uint32_t cls = VehicleRenderConn::kRenderClass;
        const uint32_t key = Attrib::HashString("TESTCAR_R");
        Attrib::VaultWriter w("render_attributes");
        w.AddClass(cls, 96);
        w.Define(cls, CarRenderConn::kWheelRecordsKey, Attrib::StringToKey("UMath::Vector4"), recordSize,
                 true);
        w.AddCollection(cls, key);
        // With no radii the collection still exists but has no wheel array, which is a different
        // case from an array holding zeros.
        if (!radii.empty()) {
            float records[4][4] = {};
            for (int i = 0; i < 4; ++i) {
                records[i][0] = i < 2 ? 1.3f : -1.3f;
                // The radius is the fourth float, 12 bytes into the record. The index wraps, so a
                // single radius serves all four wheels.
                records[i][3] = radii[size_t(i) % radii.size()];
            }
            // Packs the first recordSize bytes of each 16-byte record. A size of 8 keeps x and y
            // and leaves the radius out; a size above 16 would read past the record.
            std::vector<uint8_t> packed;
            for (const auto& r : records)
                packed.insert(packed.end(), reinterpret_cast<const uint8_t*>(r),
                              reinterpret_cast<const uint8_t*>(r) + recordSize);
            w.SetArray(cls, key, CarRenderConn::kWheelRecordsKey, recordSize, 4, packed.data());
        }
        w.SetLayout(cls, key, 92, spokeByte);
        mVault = std::make_unique<Attrib::Test::LoadedVault>("render_attributes", w.Build());
    }

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST(VehicleRenderConnAttributes, WheelRadiiAreAtLeastATenthAndTheSpokeByteGivesTheSpokeAngle) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    const float nan = std::nanf("");
    // A radius that can't be read becomes 0.3; one that can is raised to at least 0.1, so 0.05, 0,
    // -0.3 and not-a-number all give 0.1. The spoke angle is a full turn divided by the byte's
    // absolute value, with 5 used for 0.
    struct Row {
        const char* what;
        std::vector<float> radii;
        int8_t spokes;
        float radius, spokeAngle;
        uint16_t recordSize = 16;
    } rows[] = {
        {"no wheel records", {}, 0, 0.3f, kTwoPi / 5.0f},
        {"a small radius", {0.05f}, -6, 0.1f, kTwoPi / 6.0f},
        {"a usable radius", {0.4f}, 8, 0.4f, kTwoPi / 8.0f},
        {"zero", {0.0f}, 0, 0.1f, kTwoPi / 5.0f},
        {"negative", {-0.3f}, 0, 0.1f, kTwoPi / 5.0f},
        {"not a number", {nan}, 0, 0.1f, kTwoPi / 5.0f},
        // Records of {x, y} only: the radius is not read past them.
        {"records too short", {0.4f}, 0, 0.3f, kTwoPi / 5.0f, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Loaded before the car is opened, since the wheel radii are checked right after opening,
        // and destroyed after the car.
        const RenderAttributes attributes(r.radii, r.spokes, r.recordSize);
        Source source;
        auto car = Open(source, TestCarWriter::kTestCar, 70);
        ASSERT_NE(car, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(car->mWheelParameters[i].radius, r.radius) << i;
        // One radius that is not a number would spread into the rim's points, so they are checked
        // as well.
        for (const Vector3& point : car->mRim)
            EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.z));
        ASSERT_NE(car->mRide->GetPart(95), nullptr) << "the front wheel";
        car->OnLoaded(new CarRenderInfo(car->mRide));
        // Checked after OnLoaded, while the radii above were already in place when the car was
        // opened.
        EXPECT_FLOAT_EQ(car->mSpokeAngle, r.spokeAngle);
    }
}

TEST(VehicleRenderConns, NumberedSkinsAreTakenLowestFirstAndGivenBack) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    Source source;
    auto first = Open(source, TestCarWriter::kSecondCar, 81);
    auto second = Open(source, TestCarWriter::kSecondCar, 82);
    auto plain = Open(source, TestCarWriter::kTestCar, 83);
    ASSERT_TRUE(first != nullptr && second != nullptr && plain != nullptr);
    // Numbers start at 1; 0 means the car has no numbered skin.
    EXPECT_EQ(first->mNumberedSkin, 1);
    EXPECT_EQ(second->mNumberedSkin, 2);
    EXPECT_EQ(plain->mNumberedSkin, 0) << "its car type has none";
    // The result is a set of bits and not a count: skins 1 and 2 are bits 0 and 1, which makes 3.
    EXPECT_EQ(VehicleRenderConn::NumberedSkinsInUse(), 3u);
    // Destroying a car frees its number, so the next car takes 1 again and not 3.
    first.reset();
    auto third = Open(source, TestCarWriter::kSecondCar, 84);
    EXPECT_EQ(third->mNumberedSkin, 1);
    third.reset();
    second.reset();
    EXPECT_EQ(VehicleRenderConn::NumberedSkinsInUse(), 0u);
}

TEST(VehicleRenderConns, ReflectionsMirrorCarsAtLeastATenthAboveTheGround) {
    Source source;
    auto car = OpenCar(source, 90);
    car->mRenderInfo->mGroundHeight = 0.0f;
    render::eView view;
    view.id = 5;
    struct Row {
        float height;
        bool reflection;
        float drawnAt;
    } rows[] = {{1.0f, true, -1.0f}, {0.1f, true, -0.1f}, {0.05f, true, 0.05f}, {1.0f, false, 1.0f}};
    for (const Row& r : rows) {
        car->mBodyRecord.matrix = Matrix4Identity();
        car->mBodyRecord.matrix.m[3][2] = r.height;
        const Matrix4 m = car->ViewMatrix(view, r.reflection);
        EXPECT_FLOAT_EQ(m.m[3][2], r.drawnAt) << r.height;
        // The up row is reversed for every reflection, including the 0.05 row whose height was
        // left alone.
        EXPECT_EQ(m.m[2][2], r.reflection ? -1.0f : 1.0f) << "the up row turned over";
    }
}

TEST(SimpleRenderConns, APropsModelGoesWhileUnansweredAndComesBack) {
    Source source;
    // Shares world id 88 with the prop opened below, which gives the prop a body to follow.
    WorldConn::Body body(88);
    RenderConn::Pkt_Smackable_Open open;
    open.mModelKey = 0x1234;
    open.mWorldId = 88;
    std::unique_ptr<Sim::Connection> c(Sim::Connection::CreateForPacket(&source, open, 0));
    auto* prop = dynamic_cast<SmackableRenderConn*>(c.get());
    ASSERT_NE(prop, nullptr);
    prop->Update(0.0f);
    ASSERT_NE(prop->mModel, nullptr) << "made on the first answer";
    // A refusal drops the model but keeps the connection, so the next answer can make the model
    // again without reopening.
    source.serve = false;
    prop->Update(0.0f);
    EXPECT_EQ(prop->mModel, nullptr);
    source.serve = true;
    prop->Update(0.0f);
    EXPECT_NE(prop->mModel, nullptr);
}

TEST(SimpleRenderConns, PlateFragmentsTakeTheirBoundsOrientationOnly) {
    const DrawTest::TestCarTypes types;
    InitCarSlotNameKeys();
    // The car's bounds: the fragment's part turned a quarter about the
    // simulation's up axis and placed 1 m to its side.
    GeometryTest::BoundsSpec root, part;
    // The root names its children by position: one child, starting at index 1, which is where part
    // stands in the pack below.
    root.childCount = 1;
    root.firstChild = 1;
    // This is the bounds word the fragments are opened with; it is how they find this part in the
    // vehicle's bounds.
    part.nameKey = 0x55;
    // 23170 / 32767 is about 0.7071, the sine and cosine of 45 degrees. As the y and w of a
    // quaternion they make a turn of 90 degrees.
    part.orientation[1] = 23170;
    part.orientation[3] = 23170;
    part.position[0] = 1000;
    const GeometryTest::PackImage bounds(
        GeometryTest::WritePack({{Attrib::StringToKey("TESTCAR"), {root, part}, {}}}));
    ASSERT_EQ(bounds.Load(), 1);
    Source source;
    // World id 3 is the vehicle id the fragment packets carry, so the fragments find their models
    // and bounds through this car.
    auto car = Open(source, TestCarWriter::kTestCar, 3);
    ASSERT_NE(car, nullptr);
    car->OnLoaded(new CarRenderInfo(car->mRide));
    render::eModel models[2];
    models[0].nameHash = 0x7001;
    models[1].nameHash = 0x7002;
    // The same model goes into every level of detail, so the result does not depend on which level
    // a fragment picks.
    for (int lod = 0; lod < CarRenderInfo::kNumLods; ++lod) {
        car->mRenderInfo->SetPartModel(80, lod, &models[0]); // the licence plate
        car->mRenderInfo->SetPartModel(79, lod, &models[1]); // the hood
    }
    WorldConn::Body fragmentBody(4);
    for (const int slot : {80, 79}) {
        SCOPED_TRACE(slot);
        RenderConn::Pkt_VehicleFragment_Open open(3, 4, GetCarSlotNameKey(slot), 0x55);
        std::unique_ptr<Sim::Connection> c(Sim::Connection::CreateForPacket(&source, open, 0));
        auto* fragment = dynamic_cast<VehicleFragmentConn*>(c.get());
        ASSERT_NE(fragment, nullptr);
        fragment->Update(0.0f);
        ASSERT_NE(fragment->mModel, nullptr);
        EXPECT_EQ(fragment->mModelHash, slot == 80 ? 0x7001u : 0x7002u);
        // The absolute values are summed, so the check does not depend on which axis or sign the 1
        // m ends up in. The hood gives about 1 and the plate about 0, either side of the 0.5
        // limit.
        const float moved = std::fabs(fragment->mLocal.m[3][0]) + std::fabs(fragment->mLocal.m[3][1]) +
                            std::fabs(fragment->mLocal.m[3][2]);
        EXPECT_EQ(moved > 0.5f, slot == 79);
        // The cosine of 90 degrees is 0, and this holds for both slots: the plate drops the
        // position but keeps the turn.
        EXPECT_NEAR(std::fabs(fragment->mLocal.m[0][0]), 0.0f, 1e-3f) << "turned a quarter";
    }
    // Released by hand because the models are declared after the car and would be destroyed before
    // it, and because the bounds should not be unloaded while the car is alive.
    car.reset();
    bounds.Unload();
}

TEST(ExtrapolatedCars, OnlyOnlineRacersJoinTheList) {
    // Checks are made against the count found at the start, so cars already on the list do not
    // matter.
    const unsigned before = ExtrapolatedCar::Count(EXTRAPOLATED_ONLINE_RACERS);
    {
        ExtrapolatedCar racer(QuantizedCarState::kOnlineRacer, 1);
        ExtrapolatedCar other(5, 2);
        EXPECT_EQ(ExtrapolatedCar::Count(EXTRAPOLATED_ONLINE_RACERS), before + 1);
        EXPECT_EQ(ExtrapolatedCar::GetFirst(EXTRAPOLATED_ONLINE_RACERS), &racer);
    }
    EXPECT_EQ(ExtrapolatedCar::Count(EXTRAPOLATED_ONLINE_RACERS), before);
}

// A changed bit of the broken-lights or zone word fires its burst (the
// vehicle attribute's emitter group) once at every position of its damage
// zone, placed by the car's render matrix; unchanged bits and bits of no
// burst fire nothing, nor does a burst whose attribute is missing.
TEST(VehicleRenderConns, ChangedDamageBitsFireTheirBurstsAtTheirZonesPositions) {
    // Records one-shot bursts with the translation row of their matrix, which is where each burst
    // is placed.
    struct Bursts final : CarEffects {
        CarEffectGroup* CreateGroup(uint32_t, uint32_t, const Matrix4&, CarEffectNode&) override {
            return nullptr;
        }
        void Run(CarEffectGroup&, const Matrix4&, float, const float*, float) override {}
        void Disable(CarEffectGroup&, const Matrix4*) override {}
        void Shutdown(CarEffectGroup&) override {}
        bool FireOneShot(uint32_t key, float intensity, const Matrix4& m, const float*) override {
            fired.push_back({key, intensity, m.m[3][0], m.m[3][1], m.m[3][2]});
            return true;
        }
        struct Shot {
            uint32_t key;
            float intensity, x, y, z;
            bool operator==(const Shot&) const = default;
        };
        std::vector<Shot> fired;
    } bursts;
    CarEffectsService::Scoped installed(bursts);
    const uint32_t kClass = 0x5EED0001, kCollection = Attrib::StringToKey("BURSTS");
    const uint32_t u32 = Attrib::StringToKey("QZ::Reflection::Int32");
    Attrib::VaultWriter w("bursts");
    w.AddClass(kClass, 0);
    for (uint32_t key : {0x925D4FFAu, 0xE311ACD3u})
        w.Define(kClass, key, u32, 4);
    w.AddCollection(kClass, kCollection);
    // The attribute's value is the emitter group's key, so these two numbers are what should come
    // back in the recorded shots.
    w.Set(kClass, kCollection, 0x925D4FFAu, uint32_t(0xC1A55));
    w.Set(kClass, kCollection, 0xE311ACD3u, uint32_t(0xD3E7));
    Attrib::Test::LoadedVault vault("bursts", w.Build());

    Source source;
    auto car = OpenCar(source, 41);
    ASSERT_NE(car->mRenderInfo, nullptr);
    car->mVehicleAttributes = Attrib::Instance(kClass, kCollection);
    // With a render matrix moved 10 along x, the positions (1, 2, 3), (4, 5, 6) and (0, 0, 1)
    // become (11, 2, 3), (14, 5, 6) and (10, 0, 1).
    car->mBodyRecord.matrix = Matrix4Identity();
    car->mBodyRecord.matrix.m[3][0] = 10.0f;
    CarEmitterPosition glassA{nullptr, 1, 2, 3, nullptr}, glassB{nullptr, 4, 5, 6, nullptr};
    glassA.next = &glassB;
    CarEmitterPosition bumper{nullptr, 0, 0, 1, nullptr};
    CarRenderInfo& info = *car->mRenderInfo;
    // The lists are about to point at local nodes, so the original ones are kept and put back
    // before those nodes go out of scope.
    const CarEmitterPositionList saved22 = info.mEmitterLists[22], saved14 = info.mEmitterLists[14],
                                 saved13 = info.mEmitterLists[13];
    info.mEmitterLists[22] = {&glassA, &glassB};
    info.mEmitterLists[14] = {&bumper, &bumper};
    // This zone has a position too, so the silence of bit 0x20 comes from its attribute and not
    // from an empty list.
    info.mEmitterLists[13] = {&bumper, &bumper};

    CarRenderSteps::SecondLightMaskChanged(*car, 0x8 | 0x4);  // 0x4 is no burst's
    CarRenderSteps::FourthLightMaskChanged(*car, 0x2 | 0x20); // 0x20's attribute is missing
    // A word of 0 has no bit to fire for, so the list below stays at three shots.
    CarRenderSteps::SecondLightMaskChanged(*car, 0);
    using Shot = decltype(bursts.fired)::value_type;
    EXPECT_EQ(
        bursts.fired,
        (std::vector<Shot>{{0xC1A55, 1.0f, 11, 2, 3}, {0xC1A55, 1.0f, 14, 5, 6}, {0xD3E7, 1.0f, 10, 0, 1}}));
    info.mEmitterLists[22] = saved22;
    info.mEmitterLists[14] = saved14;
    info.mEmitterLists[13] = saved13;
}

// The attached effects of a car near the view: the exhaust tips' flame at
// full throttle (made once, then run), a requested burst, the flame while a
// gear change allows it, else disabled; the engine smoke by damage level
// (a new level's key replaces the group, a level without smoke disables it
// where it is); far away every group is disabled.
TEST(VehicleRenderConns, ExhaustAndEngineSmokeTakeTheirGroupsFromTheVehicleAttributes) {
    // Turns each call into a line of text, so a test can compare which calls a frame made and in
    // what order. Wrong creation flags alter the text and so break the comparison.
    struct Effects final : CarEffects {
        CarEffectGroup* CreateGroup(uint32_t key, uint32_t flags, const Matrix4&, CarEffectNode&) override {
            log.push_back("create " + std::to_string(key) + (flags == 0x10800000 ? "" : " bad flags"));
            // The attempt is logged before it is refused, so a failed creation appears as a
            // "create" with no "run" after it.
            if (key == failing) return nullptr;
            // The group is just a distinct non-null address; this class never reads through it.
            return reinterpret_cast<CarEffectGroup*>(&groups[made++ % 8]);
        }
        void Run(CarEffectGroup&, const Matrix4&, float, const float*, float) override {
            log.push_back("run");
        }
        void Disable(CarEffectGroup&, const Matrix4* m) override {
            log.push_back(m ? "disable moved" : "disable");
        }
        void Shutdown(CarEffectGroup&) override { log.push_back("shutdown"); }
        bool FireOneShot(uint32_t key, float, const Matrix4&, const float*) override {
            log.push_back("burst " + std::to_string(key));
            return true;
        }
        // Hands over the log and leaves it empty, so each expectation sees one frame's calls.
        std::vector<std::string> Take() { return std::exchange(log, {}); }
        std::vector<std::string> log;
        int groups[8] = {};
        int made = 0;
        uint32_t failing = 0;
    } effects;
    CarEffectsService::Scoped installed(effects);
    const uint32_t kClass = 0x5EED0002, kCollection = Attrib::StringToKey("EXHAUST");
    Attrib::VaultWriter w("exhaust");
    w.AddClass(kClass, 0);
    // Attribute key and group key. The logs below show the roles: 1 is the flame, 2 the burst, 3
    // the smoke at damage level 2 and 4 the smoke at level 3.
    const uint32_t keys[][2] = {{0x60CEC115, 1}, {0xB699B7BE, 2}, {0x30B2997B, 3}, {0xF7B59FC7, 4}};
    for (const auto& k : keys)
        w.Define(kClass, k[0], Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(kClass, kCollection);
    for (const auto& k : keys)
        w.Set(kClass, kCollection, k[0], k[1]);
    Attrib::Test::LoadedVault vault("exhaust", w.Build());

    Source source;
    Pkt_Car_Service wanted(true, 10.0f);
    // Reads wanted by reference at each service, so a change made between two frames takes effect
    // at the next Update.
    source.fill = [&](Sim::Packet* p) {
        auto* packet = static_cast<Pkt_Car_Service*>(p);
        packet->mFullThrottle = wanted.mFullThrottle;
        packet->mDamageLevel = wanted.mDamageLevel;
        packet->mEngineDamage = wanted.mEngineDamage;
    };
    auto car = OpenCar(source, 42);
    ASSERT_NE(car->mRenderInfo, nullptr);
    car->mVehicleAttributes = Attrib::Instance(kClass, kCollection);
    ASSERT_EQ(car->mEffects[0], nullptr) << "the test car has no exhaust markers";
    ASSERT_EQ(car->mEffects[1], nullptr);
    // The nodes are attached by hand: index 0 carries the exhaust and index 1 the engine smoke.
    car->mEffects[0] = new CarEffectNode();
    car->mEffects[1] = new CarEffectNode();
    // As in the program: drawn in the latest rendered frame, then updated
    // for the next one before it is drawn.
    auto frame = [&] {
        // If the counter was 10, the car is marked as seen and drawn in frame 11 and updated while
        // the counter is 12, so it counts as drawn in the frame just before.
        car->mLastSeenFrame = car->mLastDrawnFrame = ++RenderFrameCounter;
        RenderFrameCounter += 1;
        car->mViewDistance = 10.0f;
        car->Update(1.0f / 60.0f);
        return effects.Take();
    };
    using Log = std::vector<std::string>;
    wanted.mFullThrottle = 1;
    EXPECT_EQ(frame(), (Log{"create 1", "run"}));
    EXPECT_EQ(frame(), (Log{"run"}));
    wanted.mFullThrottle = 0;
    car->OnCarEvent(0); // a one-shot burst
    EXPECT_EQ(frame(), (Log{"burst 2"}));
    EXPECT_EQ(frame(), (Log{"disable"})) << "no gear change: the flame is off";
    // The flame needs both this flag and time left in mFlameTime. The group made earlier is still
    // there, so it runs without another "create".
    car->mFlags |= CarRenderConn::kFlagEffectsRun;
    car->mFlameTime = 1.0f;
    EXPECT_EQ(frame(), (Log{"run"}));
    car->mFlags &= ~uint32_t(CarRenderConn::kFlagEffectsRun);
    effects.Take();

    wanted.mDamageLevel = 2;
    // The leading "disable" here and in the frames below is the exhaust, which has no reason to
    // burn; the rest of the log belongs to the smoke.
    EXPECT_EQ(frame(), (Log{"disable", "create 3", "run"}));
    wanted.mDamageLevel = 3;
    // The old group is shut down before the new one is made, since the node holds one group at a
    // time.
    EXPECT_EQ(frame(), (Log{"disable", "shutdown", "create 4", "run"}));
    wanted.mDamageLevel = 0;
    // Without smoke at this level the group is disabled with a matrix, which the log shows as
    // "moved", and it is kept rather than shut down.
    EXPECT_EQ(frame(), (Log{"disable", "disable moved"}));
    RenderFrameCounter += 1;
    car->mViewDistance = 1000.0f;
    car->Update(1.0f / 60.0f);
    EXPECT_EQ(effects.Take(), (Log{"disable", "disable"})) << "far away";

    // A key that makes no group is not tried again until the key changes.
    effects.failing = 3;
    // The node still holds the group for key 4, so that is shut down first; key 3 is then refused
    // and nothing runs.
    wanted.mDamageLevel = 2;
    EXPECT_EQ(frame(), (Log{"disable", "shutdown", "create 3"}));
    EXPECT_EQ(frame(), (Log{"disable"}));
    wanted.mDamageLevel = 3;
    // A new key is tried at once. There is no "shutdown" because the refused key left no group
    // behind.
    EXPECT_EQ(frame(), (Log{"disable", "create 4", "run"}));
}

} // namespace
