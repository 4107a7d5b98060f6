// The car audio record's own operations: a wheel's surface, the resets the
// sound connection makes, the copy of the service block and the speed.
#include "attrib/Gen.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/car/CarAudio.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the car audio record on its own, without a sound system or a connection. The first test
// gives a wheel a surface from a small vault and then resets the wheel and the service block; the
// second derives speeds from a velocity. Records come from Create and are owned by the test.
constexpr uint32_t kGravel = 0xE1u;

TEST(CarAudioRecord, WheelsResetToTheDefaultSurfaceOnTheGround) {
    Attrib::VaultWriter w("carsurfaces");
    w.AddClass(Attrib::Gen::kClassKey248, 248);
    // The reset looks up the default collection, so the vault must hold it beside the gravel one.
    w.AddCollection(Attrib::Gen::kClassKey248, Attrib::kDefaultCollectionKey);
    w.AddCollection(Attrib::Gen::kClassKey248, kGravel);
    Attrib::Test::LoadedVault vault("carsurfaces", w.Build());
    {
        std::unique_ptr<QZX_CarState> car(QZX_CarState::Create(nullptr, 0, 0x5801, 0, nullptr));
        ASSERT_NE(car, nullptr);
        QZX_WheelAudio& wheel = car->wheels[2];
        wheel.surface = Attrib::Instance(Attrib::Gen::kClassKey248, kGravel);
        Attrib::Instance out;
        EXPECT_EQ(car->GetWheelInstance(&out, 2), &out);
        EXPECT_EQ(out.GetCollectionKey(), kGravel);

        wheel.figureP = wheel.figureC = wheel.load = wheel.spare[1] = 2.0f;
        wheel.onGround = 0;
        wheel.damage = wheel.enteredOne = 1;
        QZX_CarState::ResetWheel(wheel);
        EXPECT_EQ(wheel.surface.GetCollectionKey(), Attrib::kDefaultCollectionKey);
        EXPECT_EQ(wheel.previousSurface.GetCollectionKey(), Attrib::kDefaultCollectionKey);
        EXPECT_EQ(wheel.onGround, 1) << "on the ground, not 0";
        // The four fields were 2 each, a sum of 8, so 0 shows that they were cleared.
        EXPECT_EQ(wheel.figureP + wheel.figureC + wheel.load + wheel.spare[1], 0.0f);
        EXPECT_EQ(wheel.damage | wheel.enteredOne, 0);

        // The values differ, so a field copied to the wrong place would show in the last two,
        // flags 7 and figure4 6.
        QZX_InductionAudio packet{3, 1.0f, 2.0f, 4u, 5.0f, 6.0f, 7u};
        QZX_CarState::CopyServiceBlock(&car->induction, packet);
        EXPECT_EQ(car->induction.flags, 7u);
        EXPECT_EQ(car->induction.figure4, 6.0f);
        car->ResetServiceBlocks();
        EXPECT_EQ(car->induction.type, 0);
        EXPECT_EQ(car->induction.figure1, 0.0f);
        EXPECT_EQ(car->induction.flags, 0u);
    }
    Attrib::Database::Get().CollectGarbage();
}

TEST(CarAudioRecord, SpeedInMetresPerSecondAndMilesPerHour) {
    std::unique_ptr<QZX_CarState> car(QZX_CarState::Create(nullptr, 0, 0x5802, 0, nullptr));
    ASSERT_NE(car, nullptr);
    // The speed is the length of the whole vector, height included: 3 and -4 give 5. One metre per
    // second is about 2.23699 miles per hour, so 5 gives 11.18495.
    const struct {
        Vector3 velocity;
        float speed, mph;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
        {{3.0f, 0.0f, -4.0f}, 5.0f, 11.184949874f},
        {{0.0f, 10.0f, 0.0f}, 10.0f, 22.36989975f},
    };
    for (const auto& c : cases) {
        car->velocity = c.velocity;
        EXPECT_FLOAT_EQ(car->GetSpeed(), c.speed);
        EXPECT_FLOAT_EQ(car->GetSpeedMph(), c.mph);
    }
}

} // namespace
