// The camera record and its maths, the shakes, the smoothing channels, the
// anchor, the driving camera's terms and the tracked-body lift.
#include "attrib/tests/support/VaultWriter.h"
#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraDirector.h"
#include "camera/CameraInstall.h"
#include "camera/CameraMath.h"
#include "camera/CameraMover.h"
#include "camera/CameraServices.h"
#include "camera/CameraSettings.h"
#include "camera/CameraShake.h"
#include "camera/Cubic.h"
#include "camera/DrivingCameraMover.h"
#include "camera/ICEUserManagers.h"
#include "camera/ice/ICETakes.h"
#include "camera/tests/support/InstalledCameras.h"
#include "camera/writers/CameraSettingsWriter.h"
#include "core/Average.h"
#include "core/Hash.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameServices.h"
#include "render/resources/Views.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/WorldServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace CameraMath;
namespace CS = CameraSettingsData;

// The mover's lift over the tracked bodies, reached from the test.
float TrackedBodyLiftForTest(const CameraMover& mover, const bVector3& eye) {
    // This sits outside the unnamed namespace, so it has external linkage and a declaration in
    // another translation unit can refer to it.
    return mover.GetTrackedBodyLift(eye);
}

namespace {

// Each component may differ by 1e-4 in absolute terms. The checks are not fatal, so one call can
// report all three components, and a NaN component fails because it is near nothing.
void ExpectVector(const bVector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4f);
    EXPECT_NEAR(v.y, y, 1e-4f);
    EXPECT_NEAR(v.z, z, 1e-4f);
}

// Row 3 holds the offset, as for row vectors. Used as a world-to-camera matrix it places the
// camera at the opposite point: an offset of z = -10 means a camera at height 10.
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

using CameraTest::InstalledCameras;

TEST(Camera, ANewCameraAndTheViewsLens) {
    // The target lies 10 units along the direction from the position: 1100 - 10 = 1090. The rates
    // must start at zero, since nothing has moved yet.
    const Camera c;
    ExpectVector(c.GetPosition(), 0.0f, 0.0f, 1100.0f);
    ExpectVector(c.GetDirection(), 0.0f, 0.0f, -1.0f);
    ExpectVector(c.GetTarget(), 0.0f, 0.0f, 1090.0f);
    ExpectVector(c.GetVelocity(), 0.0f, 0.0f, 0.0f);
    ExpectVector(c.rates.direction, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(c.GetFieldOfViewRate(), 0);

    // The renderer's views carry real cameras, whose lens it reads.
    InstalledCameras cameras;
    // Fatal on failure, because the lens is then read through this view's camera pointer.
    ASSERT_TRUE(render::ViewHasCamera(1));
    render::CameraLens lens;
    render::ViewCamerasService::Get().Lens(render::GetView(1).camera, lens);
    // At 65536 units to a turn, 14017 is 77 degrees with the fraction cut off (77 × 65536 / 360 =
    // 14017.4).
    EXPECT_EQ(lens.fieldOfView, 14017);
    EXPECT_EQ(lens.nearClip, 0.5f);
    EXPECT_EQ(lens.farClip, 10000.0f);
    EXPECT_NE(render::GetView(1).camera, render::GetView(2).camera);
    EXPECT_EQ(render::GetView(1).camera, render::GetView(5).camera) << "view 5 shares player 1's camera";
}

TEST(Camera, FieldOfViewRatesWrapAndTruncate) {
    struct Row {
        Angle16 from, to;
        float perSecond; // 1 / the frame's length
        int16_t rate;
    };
    // The difference is taken in 16 bits, so 0 to 65535 is a step of -1, not +65535, and gives -60
    // at 60 frames a second. At 1 / 0.03 the product is 33.3, cut towards zero for both signs.
    // Half a turn at 2 a second is 65536 units, which wraps to 0.
    for (const Row& r : {Row{100, 99, 60.0f, -60}, Row{0, 65535, 60.0f, -60}, Row{100, 99, 1.0f / 0.03f, -33},
                         Row{99, 100, 1.0f / 0.03f, 33}, Row{0, 32768, 2.0f, 0}})
        EXPECT_EQ(static_cast<int16_t>(FieldOfViewRate(r.to, r.from, r.perSecond)), r.rate)
            << r.from << " to " << r.to;
}

TEST(Camera, ElapsedZeroKeepsRatesACutForgetsTheFrameAndBadMatricesAreRefused) {
    Camera c;
    // The camera goes from its starting height of 1100 to 10 in half a second, which leaves a rate
    // that the next step can be seen to keep.
    c.SetCameraMatrix(Translation(0, 0, -10), 0.5f);
    const bVector3 rate = c.GetVelocity();
    EXPECT_NE(rate.z, 0.0f);
    // With no time elapsed there is nothing to divide the movement by, so the position is taken
    // and the old velocity stays.
    c.SetCameraMatrix(Translation(0, 0, -20), 0.0f);
    ExpectVector(c.GetPosition(), 0.0f, 0.0f, 20.0f);
    ExpectVector(c.GetVelocity(), rate.x, rate.y, rate.z);

    // The mark is set before the new matrix and consumed by it. The jump from 20 to 30 then yields
    // no velocity, and the elapsed time reads 1, not the 0.5 passed in.
    c.MarkCut();
    c.SetCameraMatrix(Translation(0, 0, -30), 0.5f);
    ExpectVector(c.GetVelocity(), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(c.elapsed, 1.0f);

    // A matrix that is not finite never reaches the camera.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // The bad element is in the rotation part, so checking the offset alone would miss it. The
        // camera must still be at 30, from the last accepted matrix.
        Matrix4 m = Translation(0, 0, -40);
        m.m[1][2] = bad;
        EXPECT_FALSE(c.SetCameraMatrix(m, 0.5f));
        ExpectVector(c.GetPosition(), 0.0f, 0.0f, 30.0f);
    }

    // Freezing takes no camera argument: it is one switch shared by the whole process. It is
    // released before the checks, so that a failure here can't leave later tests with cameras that
    // refuse every matrix.
    SetCameraFrozen(true);
    const float elapsed = c.elapsed;
    EXPECT_FALSE(c.SetCameraMatrix(Translation(0, 0, -50), 0.25f));
    SetCameraFrozen(false);
    ExpectVector(c.GetPosition(), 0.0f, 0.0f, 30.0f);
    EXPECT_EQ(c.elapsed, elapsed);
}

TEST(CameraMaths, SwizzleOfTheStartMatrix) {
    Matrix4 out;
    eSwizzleWorldToCameraMatrix(CameraStartMatrix(), out);
    // The fourth column counts too: row 0 ends in 100, so a swizzle that filled that column with
    // 0, 0, 0, 1 would fail here.
    const float expected[4][4] = {{-1, 0, 0, 100}, {0, 1, 0, 0}, {0, 0, -1, 0}, {1200, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out.m[r][c], expected[r][c]) << r << "," << c;
    // Both forms agree, and the identity stays the identity.
    Matrix4 other;
    // This form takes the output first, the other one takes it last.
    eSwizzleWorldToCamera(other, CameraStartMatrix());
    // Comparing bytes is stricter than comparing values: a zero of the other sign in either result
    // would fail.
    EXPECT_EQ(std::memcmp(&out, &other, sizeof out), 0);
    eSwizzleWorldToCameraMatrix(Matrix4Identity(), out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST(CameraMaths, AverageOfFiveAfterSevenAndSaturatingAngles) {
    // Seven values go into a window of five, so 1 and 2 drop out and the mean of x is (3 + 4 + 5 +
    // 6 + 7) / 5 = 5.
    tAverage<bVector3> average(5);
    for (int i = 1; i <= 7; ++i)
        average.Record(V(float(i), 2.0f * float(i), 0.0f));
    ExpectVector(average.average, 5.0f, 10.0f, 0.0f); // 3 to 7

    // Degrees from outside data never convert out of range.
    struct Row {
        float degrees;
        int32_t units;
    };
    // Casting a float that an int32_t can't hold is undefined in C++, so the conversion has to
    // clamp first. The limits appear divided by 360 because the clamp applies before that
    // division: 90 degrees is 90 × 65536 / 360 = 16384. NaN has no side to clamp to and becomes 0.
    const float inf = std::numeric_limits<float>::infinity();
    for (const Row& r : {Row{90.0f, 16384}, Row{-90.0f, -16384}, Row{std::nanf(""), 0},
                         Row{inf, std::numeric_limits<int32_t>::max() / 360},
                         Row{-inf, std::numeric_limits<int32_t>::min() / 360},
                         Row{1e30f, std::numeric_limits<int32_t>::max() / 360}})
        EXPECT_EQ(DegreesToAngleUnits(r.degrees), r.units) << r.degrees;
    EXPECT_EQ(UnitsToAngle(std::nanf("")), UnitsToAngle(0.0f));
    // -1.5 is cut towards zero to -1 and then wraps to 65535. Rounding down would give 65534.
    EXPECT_EQ(UnitsToAngle(-1.5f), Angle16(65535));
}

// The shake slots are shared state reached through free functions, so they are emptied on both
// sides of each test. Otherwise a shake still running could block or alter one in the next test.
class Shakes : public ::testing::Test {
protected:
    void SetUp() override { ResetShakes(); }
    void TearDown() override { ResetShakes(); }
};

TEST_F(Shakes, ImpactThresholdsPeaksAndDurations) {
    struct Row {
        float z; // the impact's up part (weight 1)
        bool starts;
        float peak, duration;
    };
    // Between 100 and 600 both figures grow in a straight line. For 350 the fraction is 250 / 500
    // = 0.5, so the peak is 0.1 + 0.5 × 0.3 = 0.25 and the duration 0.3 + 0.5 × 0.4 = 0.5. Above
    // 600 they stay at their maximum, and NaN starts nothing, just like 99.
    for (const Row& r :
         {Row{99.0f, false, 0, 0}, Row{100.0f, true, 0.1f, 0.3f}, Row{350.0f, true, 0.25f, 0.5f},
          Row{600.0f, true, 0.4f, 0.7f}, Row{5000.0f, true, 0.4f, 0.7f}, Row{std::nanf(""), false, 0, 0}}) {
        // Each row needs an empty slot, because a running shake can turn a weaker one away.
        ResetShakes();
        StartImpactShake(0, V(0.0f, 0.0f, r.z));
        const ShakeSlot& s = GetShakeSlot(0);
        // A null curve is how a slot says that no shake is running.
        EXPECT_EQ(s.curve != nullptr, r.starts) << r.z;
        if (!r.starts) continue;
        EXPECT_NEAR(Length(s.direction), r.peak, 1e-5f) << r.z;
        EXPECT_NEAR(s.duration, r.duration, 1e-5f) << r.z;
    }
    // A weaker impact while a strong shake runs leaves it; a stronger one
    // replaces it.
    ResetShakes();
    // The duration tells which shake holds the slot: 0.7 for the strong one, 0.3 for the weak one.
    StartImpactShake(0, V(0.0f, 0.0f, 600.0f));
    StartImpactShake(0, V(0.0f, 0.0f, 100.0f));
    EXPECT_NEAR(GetShakeSlot(0).duration, 0.7f, 1e-5f);
    AdvanceShakes(0.6f); // the curve is at 0.11 now, above the new peak of 0.1
    StartImpactShake(0, V(0.0f, 0.0f, 100.0f));
    EXPECT_NEAR(GetShakeSlot(0).duration, 0.7f, 1e-5f);
    // The strong shake has now run 0.68 of its 0.7 s, so it is still live. The newcomer's peak is
    // compared with the present strength, not with the original peak, and 0.1 beats 0.02.
    AdvanceShakes(0.08f); // 0.02 now
    StartImpactShake(0, V(0.0f, 0.0f, 100.0f));
    EXPECT_NEAR(GetShakeSlot(0).duration, 0.3f, 1e-5f);
}

} // namespace

#include "camera/CDActionDrive.h"
#include "vehicle/behavior/IExplodeable.h"

namespace {

// Constructing one is enough for ShakeFromExplosions to find it, and destroying it takes it away
// again: the test passes no explosion to the call and registers none itself.
class NearExplosion final : public UCOM::Object, public IExplosion {
public:
    NearExplosion(const Vector3& at, float radius, float strength)
        : UCOM::Object(1), IExplosion(this), mAt(at), mRadius(radius), mStrength(strength) {}
    Vector3 GetPosition() const override { return mAt; }
    float GetRadius() const override { return mRadius; }
    uint32_t GetFlags() const override { return kAffectsVehicles; }
    HCAUSE GetCause() const override { return nullptr; }
    // The push comes to the shake through this getter, as nothing else here exposes the strength.
    float GetExpansionSpeed() const override { return mStrength; }
    bool HasSecondaryStimulus() const override { return false; }
    float GetEventTime() const override { return 0.0f; }

private:
    Vector3 mAt;
    float mRadius, mStrength;
};

TEST_F(Shakes, ExplosionsNearTheCameraJoltItAway) {
    Camera camera;
    // The position is written directly, so no rates or cut handling come into play.
    camera.current.position = V(10.0f, 0.0f, 0.0f);
    struct Row {
        float above;    // the explosion's height over the camera (render z)
        float radius;   // its sphere
        float strength; // its push
        // The scale acts on the jolt, not on the finished peak. A push of 4 over 1/60 s is 240,
        // halved to 120, which gives 0.112. Halving the peak of 240 instead would give 0.184 / 2 =
        // 0.092.
        float dt, scale;
        float peak; // of the shake started (0: none)
    };
    // A push of 2 over 1/60 s is a jolt of 120 (peak 0.1 + 20 × 0.3 / 500);
    // 6 or more saturates at 0.4; the hood halves it.
    for (const Row& r :
         {Row{3.0f, 2.0f, 2.0f, 1.0f / 60.0f, 1.0f, 0.112f}, Row{3.0f, 2.0f, 10.0f, 1.0f / 60.0f, 1.0f, 0.4f},
          Row{3.0f, 2.0f, 4.0f, 1.0f / 60.0f, 0.5f, 0.112f},
          Row{4.0f, 2.0f, 10.0f, 1.0f / 60.0f, 1.0f, 0.0f}, // at the reach's edge
          Row{3.0f, 0.5f, 10.0f, 1.0f / 60.0f, 1.0f, 0.0f}, // too small to reach
          Row{0.0f, 2.0f, 10.0f, 1.0f / 60.0f, 1.0f, 0.0f}, // at the camera itself
          Row{3.0f, 2.0f, 10.0f, 0.0f, 1.0f, 0.0f}}) {      // a step of no time
        // The explosion below is local to the loop body, so just one is alive at a time, but the
        // slot outlives it and must be emptied for each row.
        ResetShakes();
        // Render (10, 0, h) is the simulation's (0, h, 10).
        NearExplosion explosion(Vector3{0.0f, r.above, 10.0f}, r.radius, r.strength);
        CameraAI::ShakeFromExplosions(0, camera, r.scale, r.dt);
        const ShakeSlot& slot = GetShakeSlot(0);
        SCOPED_TRACE(testing::Message() << r.above << " " << r.radius << " " << r.strength << " " << r.dt);
        // A fatal check, so that a row expecting a shake doesn't go on to measure an empty slot.
        ASSERT_EQ(slot.curve != nullptr, r.peak > 0.0f);
        if (r.peak == 0.0f) continue;
        EXPECT_NEAR(Length(slot.direction), r.peak, 1e-3f);
        // Pushed down, away from the blast above (the slot keeps it negated).
        EXPECT_GT(slot.direction.z, 0.0f);
    }
    // The loop's explosions are all destroyed by now, so this call runs with none alive.
    ResetShakes();
    CameraAI::ShakeFromExplosions(0, camera, 1.0f, 1.0f / 60.0f);
    EXPECT_EQ(GetShakeSlot(0).curve, nullptr) << "no live explosion, no shake";
}

TEST_F(Shakes, TheChopTheCurvesEndAndTheView) {
    // At the start the curve is at full strength, while its end already reads 0, so a shake that
    // has run its whole time adds nothing.
    EXPECT_EQ(ImpactShakeCurve().Evaluate(1.0f), 0.0f) << "the last point is excluded";
    EXPECT_EQ(ImpactShakeCurve().Evaluate(0.0f), 1.0f);
    // A duration of 1 s makes seconds and normalised time the same, which lets the steps below be
    // given as fractions of the chop frequency.
    StartShake(0, V(0.0f, 0.0f, 1.0f), 1.0f, kShakeChopFrequency);
    // Normalised time 1.5 / frequency lies in the first odd interval.
    AdvanceShakes(1.5f / kShakeChopFrequency);
    ExpectVector(GetShakeVector(0), 0.0f, 0.0f, 0.0f);
    // This brings the time to 2.5 / frequency, the middle of an even interval, where the shake
    // shows again. The chop switches the shake on and off by interval and leaves the slot running
    // throughout.
    AdvanceShakes(1.0f / kShakeChopFrequency);
    EXPECT_GT(Length(GetShakeVector(0)), 0.5f);
    // Without a simulation time runs slow (its scale is below 1): the view
    // is left alone and the strength query writes nothing.
    float strength = -1.0f;
    // The strength was preset to -1, so an untouched output can be told from a written zero.
    GetCameraShakeStrength(1, strength);
    EXPECT_EQ(strength, -1.0f);
    Matrix4 view = Matrix4Identity();
    ApplyCameraShake(1, view);
    const Matrix4 identity = Matrix4Identity();
    EXPECT_EQ(std::memcmp(&view, &identity, sizeof view), 0);
    // The total is now past the duration of 1 s, which frees the slot and not just its vector.
    AdvanceShakes(1.0f);
    EXPECT_EQ(GetShakeSlot(0).curve, nullptr);
    ExpectVector(GetShakeVector(0), 0.0f, 0.0f, 0.0f);
}

TEST(Cubic, AHalfWayStepAndAZeroDuration) {
    Cubic1D c;
    c.SetDuration(1.0f);
    c.SetTarget(10.0f);
    // The channel follows 3t² - 2t³. At t = 0.5 that is half of the 10, and the slope 6t(1 - t) =
    // 1.5 times 10 gives the rate of 15.
    c.Update(0.5f);
    EXPECT_NEAR(c.GetValue(), 5.0f, 1e-4f);
    EXPECT_NEAR(c.GetRate(), 15.0f, 1e-4f);
    c.Update(0.5f);
    EXPECT_NEAR(c.GetValue(), 10.0f, 1e-4f);

    Cubic1D instant;
    // Time divided by a duration of zero would be infinite or NaN, so the channel must go to its
    // target on the first update instead.
    instant.SetDuration(0.0f);
    instant.SetTarget(3.0f);
    instant.Update(1.0f / 60.0f);
    EXPECT_TRUE(std::isfinite(instant.GetValue()));
    EXPECT_NEAR(instant.GetValue(), 3.0f, 1e-4f);
}

TEST(CameraAnchor, ATeleportKeepsTheVelocityAndTheFourthComponentStays) {
    CameraAnchor a;
    Matrix4 frame = Translation(0, 0, 0);
    // An affine matrix would hold 1 here. The odd value shows at the end whether the anchor
    // carries this element through or rewrites it.
    frame.m[3][3] = 0.75f;
    // The first update has no time step and gives the anchor a position to measure from.
    a.Update(0.0f, frame);
    for (int i = 1; i <= 10; ++i) {
        frame.m[3][0] = 0.5f * float(i); // 30 m/s along x
        a.Update(1.0f / 60.0f, frame);
    }
    ExpectVector(a.velocity, 30.0f, 0.0f, 0.0f);
    // 400 m in 1/60 s would be 24000 m/s. The anchor treats this as a teleport: the position
    // follows at once and the velocity keeps its 30.
    frame.m[3][0] += 400.0f;
    a.Update(1.0f / 60.0f, frame);
    ExpectVector(a.position, frame.m[3][0], 0.0f, 0.0f);
    ExpectVector(a.velocity, 30.0f, 0.0f, 0.0f);
    EXPECT_EQ(a.orientation.m[3][3], 0.75f);
}

// A CameraSettings collection of terms and ranges, written for the test.
class Terms : public ::testing::Test {
protected:
    // The class and its fields are defined before the collection is added and filled. The image is
    // built again for each test that uses the fixture.
    static Attrib::VaultImage Image() {
        Attrib::VaultWriter w("camera_terms");
        w.AddClass(CS::kCameraSettingsClass, CS::kLayoutSize);
        CameraWriters::DefineCameraSettings(w);
        const uint32_t c = Attrib::StringToKey("terms");
        w.AddCollection(CS::kCameraSettingsClass, c);
        // Position: a reversed speed range, a percentage of 100 on a blend, a
        // kind nobody knows; Height: added from 0 to 100 mph, 1 to 3 m.
        const CS::CameraTerm position[] = {{0, 60.0f, {2.0f, 7.0f}, 20.0f, {9.0f, 9.0f}},
                                           {2, 0.0f, {1.0f, 1.0f}, 100.0f, {1.0f, 1.0f}},
                                           {1, 0.0f, {100.0f, 100.0f}, 100.0f, {100.0f, 100.0f}},
                                           {9, 0.0f, {50.0f, 50.0f}, 100.0f, {50.0f, 50.0f}}};
        // Each entry reads as kind, low speed, low values for the two variants, high speed, high
        // values. Variant 0 adds 2 from the reversed range and 1 from the blend, which makes 3,
        // and variant 1 adds 7 and 1, which makes 8.
        w.SetArray(CS::kCameraSettingsClass, c, CS::kPosition, sizeof(CS::CameraTerm), 4, position);
        const CS::CameraTerm height = {0, 0.0f, {1.0f, 1.0f}, 100.0f, {3.0f, 3.0f}};
        w.SetArray(CS::kCameraSettingsClass, c, CS::kHeight, sizeof height, 1, &height);
        // Here the order is low speed, low value, high speed, high value. At 50 mph the first
        // range is empty and gives 40, the second is half way and gives 5, and the sum is 45.
        const CS::CameraRange lock[] = {{50.0f, 40.0f, 50.0f, 80.0f}, {0.0f, 0.0f, 100.0f, 10.0f}};
        w.SetArray(CS::kCameraSettingsClass, c, CS::kDirectionLock, sizeof(CS::CameraRange), 2, lock);
        return w.Build();
    }
    // Members are initialised in the order they are declared, so the vault has to stay above the
    // settings instance that looks up a collection in it.
    Attrib::Test::LoadedVault vault{"camera_terms", Image()};
    Attrib::Instance settings{CS::kCameraSettingsClass, Attrib::StringToKey("terms")};
};

TEST_F(Terms, SpeedTermsAndRanges) {
    ASSERT_TRUE(settings.IsValid());
    // The tables state speeds in miles per hour, but the evaluators are passed speeds multiplied
    // by this factor.
    constexpr float mph = DrivingCameraMover::kMph;
    struct Row {
        uint32_t key;
        int variant;
        float speedMph;
        float value;
    };
    // A term whose high speed is not above its low one gives its low value;
    // the blend of 1 is kept whole by the 100 % factor; the unknown kind adds
    // nothing.
    for (const Row& r : {Row{CS::kPosition, 0, 0.0f, 3.0f}, Row{CS::kPosition, 0, 200.0f, 3.0f},
                         Row{CS::kPosition, 1, 80.0f, 8.0f}, Row{CS::kHeight, 0, 50.0f, 2.0f},
                         Row{CS::kHeight, 0, 150.0f, 3.0f}, Row{CS::kPitch, 0, 50.0f, 0.0f}})
        EXPECT_NEAR(
            DrivingCameraMover::EvaluateTerms(settings, r.key, r.variant, r.speedMph * mph, 0.0f, 0.0f),
            r.value, 1e-4f)
            << r.key << " at " << r.speedMph;
    // Ranges: a reversed or empty range gives its low value.
    EXPECT_NEAR(DrivingCameraMover::EvaluateRange(settings, CS::kDirectionLock, 50.0f * mph), 45.0f, 1e-3f);
    // At a standstill the second range adds 0, so only the first range's low value is left.
    EXPECT_NEAR(DrivingCameraMover::EvaluateRange(settings, CS::kDirectionLock, 0.0f), 40.0f, 1e-3f);
}

TEST(DrivingCameraMotion, TheAccelerationTable) {
    struct Row {
        float in, out;
    };
    // The response is clamped at 50 either way and is not a straight line: half of that input, 25,
    // gives 0.125 and not 0.5. NaN becomes 0, so a bad acceleration can't get into the camera.
    for (const Row& r : {Row{-100.0f, -1.0f}, Row{-50.0f, -1.0f}, Row{0.0f, 0.0f}, Row{8.333333f, 0.025f},
                         Row{25.0f, 0.125f}, Row{50.0f, 1.0f}, Row{1e9f, 1.0f}, Row{std::nanf(""), 0.0f}})
        EXPECT_NEAR(DrivingCameraMover::MapAcceleration(r.in), r.out, 1e-4f) << r.in;
}

// A box-shaped body the cameras keep clear of.
struct Box : UCOM::Object, IBody {
    Box() : IBody(this) {}
    Matrix4 transform = Matrix4Identity(); // simulation axes
    Vector3 half{};
    void GetTransform(Matrix4& out) const override { out = transform; }
    void GetLinearVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetAngularVelocity(Vector3& out) const override { out = Vector3{}; }
    // These are half extents, so a box of height 1 here reaches from -1 to +1.
    void GetDimension(Vector3& out) const override { out = half; }
    const Attrib::Instance& GetAttributes() const override { return attributes; }
    uint32_t GetWorldID() const override { return 7; }
    Attrib::Instance attributes;
};

TEST(TrackedBodies, TheListAndTheLiftOverAWideBody) {
    Box wide;
    // The list exists only between StartCameraService and StopCameraService, and adding a body
    // outside that time does nothing.
    AddCameraTrackedBody(&wide);
    EXPECT_EQ(CountCameraTrackedBodies(), 0) << "no list outside a simulation";
    StartCameraService();
    AddCameraTrackedBody(&wide);
    // Adding the same body twice keeps one entry, and null is ignored, so a single removal is
    // enough at the end.
    AddCameraTrackedBody(&wide);
    AddCameraTrackedBody(nullptr);
    EXPECT_EQ(CountCameraTrackedBodies(), 1);

    // A body 20 m wide and long and 1 m high (half extents), at the origin.
    wide.half = Vector3{10.0f, 1.0f, 10.0f};
    // With -1 the mover has no camera, which is enough here because the lift depends on the eye
    // passed in.
    CameraMover mover(-1, CameraMover::kDriving);
    EXPECT_EQ(mover.GetCamera(), nullptr);
    // The eye at its centre, on the ground: lifted to the rounded top, 1.8.
    EXPECT_NEAR(TrackedBodyLiftForTest(mover, V(0.0f, 0.0f, 0.0f)), 1.8f, 1e-4f);
    // Above the top, or beyond the body's reach: no lift.
    EXPECT_EQ(TrackedBodyLiftForTest(mover, V(0.0f, 0.0f, 2.0f)), 0.0f);
    EXPECT_EQ(TrackedBodyLiftForTest(mover, V(30.0f, 0.0f, 0.0f)), 0.0f);
    // A lift larger than the body's radius is ignored: a tall, thin body.
    wide.half = Vector3{0.1f, 40.0f, 0.1f};
    // The eye is 30 m below the centre and the top is 40 m above it, so clearing the body would
    // take a lift of about 70 m.
    EXPECT_EQ(TrackedBodyLiftForTest(mover, V(0.0f, 0.0f, -30.0f)), 0.0f);

    // The box is a local variable, so it leaves the list before its storage ends.
    RemoveCameraTrackedBody(&wide);
    EXPECT_EQ(CountCameraTrackedBodies(), 0);
    StopCameraService();
}

TEST(CrashCamera, ARollAtSpeedStartsTheHold) {
    InstalledCameras cameras;
    struct Row {
        float speed;
        bool upsideDown, airborneAfterKnock, holds;
    };
    // Being upside down is needed but not enough: it also takes speed, or being in the air after a
    // knock. At 10 the car on its wheels' contact starts no hold, but the knocked one does, and at
    // 25 the upright car starts none.
    for (const Row& r : {Row{25.0f, true, false, true}, Row{10.0f, true, false, false},
                         Row{10.0f, true, true, true}, Row{25.0f, false, false, false}}) {
        CameraAnchor anchor;
        anchor.speed = r.speed;
        anchor.wheelsOnGround = !r.airborneAfterKnock;
        anchor.impactB = r.airborneAfterKnock ? 0.3f : 0.0f;
        anchor.orientation = Matrix4Identity();
        // This element is the up part of the car's own up axis, so -1 turns the car on its roof.
        if (r.upsideDown) anchor.orientation.m[2][2] = -1.0f;
        auto* director = new CameraAI::Director(1);
        // CheckCrashCamera is given only the director, so the anchor can reach it only through
        // this mover. The mover has to exist before the call even though nothing below names it.
        DrivingCameraMover mover(1, &anchor, 0, 2, false);
        CameraAI::CheckCrashCamera(*director);
        EXPECT_EQ(director->GetTrackCarHold(), r.holds ? 35.0f : 0.0f)
            << r.speed << " " << r.airborneAfterKnock;
        delete director;
    }
}

} // namespace

namespace {

// Shared by the vibration and point-of-view tests. The latter compares what a mover has bound with
// the figures SamplePov gives for the same sample.
Attrib::VaultImage SampleCameraVault() {
    Attrib::VaultWriter w("camera_sample");
    CameraWriters::WriteSampleCameraSettings(w);
    return w.Build();
}

TEST(Vibration, NoTrembleBelowFiveMph) {
    // Declared before the cameras and movers, so it is destroyed after them and their settings
    // stay loaded for as long as they live.
    Attrib::Test::LoadedVault vault("camera_sample", SampleCameraVault());
    InstalledCameras cameras;
    struct Row {
        float mph;
        bool trembles;
    };
    for (const Row& r : {Row{0.0f, false}, Row{4.9f, false}, Row{6.0f, true}, Row{60.0f, true}}) {
        CameraAnchor anchor;
        anchor.orientation = Matrix4Identity();
        anchor.speed = r.mph * DrivingCameraMover::kMph;
        anchor.wheelsOnGround = true;
        DrivingCameraMover mover(1, &anchor, 0, 2, false);
        // 40 frames of 1/60 s are 0.67 s. With fewer than 30 no row would tremble, whatever its
        // speed.
        for (int frame = 0; frame < 40; ++frame) // past the half-second start delay
            mover.Update(1.0f / 60.0f);
        EXPECT_EQ(mover.GetCamera()->vibrationMagnitude > 0.0f, r.trembles) << r.mph;
    }
}

} // namespace

namespace {

TEST(CameraEvents, TheWorldsResetAndARestartStopTheShakes) {
    InstalledCameras cameras;
    // The fatal check after this proves that a shake is running. Without it the test would pass
    // even if none had ever started.
    StartFixedShake(0, V(0.2f, 0.0f, 0.3f));
    ASSERT_NE(GetShakeSlot(0).curve, nullptr);
    WorldCameras().ResetForWorldReset();
    EXPECT_EQ(GetShakeSlot(0).curve, nullptr);
    // The reset above emptied the slot, so the restart needs a shake of its own to stop.
    StartFixedShake(0, V(0.2f, 0.0f, 0.3f));
    CameraEvents::OnRestartRace();
    EXPECT_EQ(GetShakeSlot(0).curve, nullptr);
}

// The generic camera sets' groups are made at the game's cinematic-cameras
// start-up step, once the attribute vaults are in (the program installs the
// cameras before any vault is loaded).
TEST(CameraEvents, TheCinematicStartUpStepMakesTheGenericCameraSetsGroups) {
    InstalledCameras cameras;
    // The group is found by StringHash of the text "Challenge", while the vault's collection has
    // the StringToKey of "challenge". The start-up step has to get the first from the text in the
    // layout, not from the collection's key.
    const uint32_t setKey = StringHash("Challenge");
    ASSERT_EQ(ICE::FindGroup(ICE::kGenericContext, setKey), nullptr);
    const uint32_t cls = ICE::User_ICEGenericManager::kCameraSetClass;
    Attrib::VaultWriter w("camera_sets");
    w.AddClass(cls, sizeof(const char*));
    w.AddCollection(cls, Attrib::StringToKey("challenge"));
    w.SetLayoutText(cls, Attrib::StringToKey("challenge"), 0, "Challenge");
    Attrib::Test::LoadedVault vault("camera_sets", w.Build());
    // SetInitHook returns the hook it replaces, so null is put in just to read the installed step,
    // and the next line puts the step back.
    const InitHook step = SetInitHook(InitStep::CinematicCameras, nullptr);
    SetInitHook(InitStep::CinematicCameras, step);
    ASSERT_NE(step, nullptr);
    GameStartup startup;
    EXPECT_TRUE(step(startup));
    ICE::ICEGroup* group = ICE::FindGroup(ICE::kGenericContext, setKey);
    ASSERT_NE(group, nullptr);
    char name[20];
    ICE::GetGenericManager()->GetNameOfKey(setKey, name);
    EXPECT_STREQ(name, "Challenge");
    // The group is removed so that a later run of this test in the same process again finds none
    // at its start.
    ICE::RemoveGroup(group);
}

// The scripts' smooth-exit flag is the cinematic camera system's own, which
// its shutdown clears.
TEST(CameraEvents, TheScriptsSmoothExitIsTheCinematicSystemsFlag) {
    {
        // The inner block ends the installation early: its destructor runs the shutdown, and the
        // flag is read again after that.
        InstalledCameras cameras;
        EXPECT_FALSE(ICE::System::GetSmoothExit());
        // The flag is set through the scripts' service and read through two other routes, which
        // shows that there is one flag and no copies.
        LuaCamerasService::Get().SetSmoothExit(true);
        EXPECT_TRUE(ICE::System::GetSmoothExit());
        EXPECT_TRUE(GetCameraSmoothExit());
    }
    EXPECT_FALSE(ICE::System::GetSmoothExit());
}

} // namespace

namespace {

// Data access with the value 3035 (the alternative points of view).
struct Alternatives : CameraDataAccess {
    int value = 0;
    bool GetInt(int id, int& out) override {
        // Other ids return false and leave the output as the caller set it.
        if (id != 3035) return false;
        out = value;
        return true;
    }
    int GetCameraType(const IPlayer&) override { return 2; }
    int GetStoredPointOfView(const IPlayer&) override { return 2; }
    bool IsStreamerLoadingScreenShown() override { return false; }
};

TEST(DrivingCameraPov, TheNineReferencesAndTheAlternatives) {
    Attrib::Test::LoadedVault vault("camera_sample", SampleCameraVault());
    Alternatives data;
    // The test's data access is in place only while this object lives. It refers to the data
    // above, which is declared first and so outlives it.
    CameraDataAccessService::Scoped installed{data};
    CameraAnchor anchor;
    anchor.orientation = Matrix4Identity();
    struct Row {
        int alternative, pov, storedPov, settingsOf; // the point of view whose figures are bound
    };
    // With the alternative on, point of view 1 binds the figures of 0 but still reports 1, and 5
    // is not affected. 9 and -1 lie outside 0 to 8 and end up as 2.
    for (const Row& r : {Row{0, 0, 0, 0}, Row{0, 1, 1, 1}, Row{0, 2, 2, 2}, Row{0, 4, 4, 4}, Row{0, 8, 8, 8},
                         Row{1, 1, 1, 0}, Row{1, 5, 5, 5}, Row{0, 9, 2, 2}, Row{0, -1, 2, 2}}) {
        // Set before the mover is made, because the constructor already binds the settings and no
        // update follows.
        data.value = r.alternative;
        DrivingCameraMover mover(-1, &anchor, 0, r.pov, false);
        EXPECT_EQ(mover.GetPov(), r.storedPov) << r.pov;
        // The position at zero speed serves as a fingerprint of which point of view's settings
        // were bound.
        const float position = DrivingCameraMover::EvaluateTerms(mover.GetCameraAttributes(), CS::kPosition,
                                                                 0, 0.0f, 0.0f, 0.0f);
        EXPECT_NEAR(position, CameraWriters::SamplePov(r.settingsOf).position, 1e-5f)
            << r.pov << " with 3035 = " << r.alternative;
    }
    // The hood and bumper flags follow the bound settings.
    DrivingCameraMover mover(-1, &anchor, 0, 1, false);
    // The last row left the alternative at 0, so point of view 1 has its own settings here. With 1
    // it would have bound those of 0.
    EXPECT_TRUE(mover.IsHoodPov());
    EXPECT_FALSE(mover.IsOutsidePov());
    mover.SetLookBack(true);
    EXPECT_FALSE(mover.IsHoodPov()) << "looking back from the hood";
    mover.SetPov(0);
    EXPECT_FALSE(mover.ShowsCarBody());
}

} // namespace

#include "camera/TracksideCameraMovers.h"

TEST(TracksideCamera, LeadsFieldOfViewSuitabilityAndThePairing) {
    float far = 0.0f, near = 0.0f;
    // At 60 m/s the 150 m limit allows 150 / 60 = 2.5 s. The near lead of 1.5 s covers only 90 m
    // and is not cut, but at 120 m/s the same limit brings it down to 1.25 s. Standing still, the
    // far lead is 5 s, with no division by the speed.
    TrackCarCameraMover::LeadTimes(60.0f, far, near);
    EXPECT_FLOAT_EQ(far, 2.5f) << "never more than 150 m ahead";
    EXPECT_FLOAT_EQ(near, 1.5f);
    TrackCarCameraMover::LeadTimes(0.0f, far, near);
    EXPECT_EQ(far, 5.0f);
    TrackCarCameraMover::LeadTimes(120.0f, far, near);
    EXPECT_FLOAT_EQ(near, 1.25f);

    // 9672 units are 53.13 degrees, the angle that 10 m fill at a distance of 10 m. Far and near
    // distances stop at 1000 and 14000.
    EXPECT_NEAR(TrackCarCameraMover::FieldOfViewAt(10.0f), 9672, 2);
    EXPECT_EQ(TrackCarCameraMover::FieldOfViewAt(200.0f), 1000);
    EXPECT_EQ(TrackCarCameraMover::FieldOfViewAt(1.0f), 14000);
    EXPECT_EQ(TrackCarCameraMover::FieldOfViewAt(0.0f), 14000) << "nearer than 1 m counts as 1 m";

    using CameraMath::V;
    const bVector3 X = V(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(TrackCarCameraMover::Suitability(V(1.0f, 0.0f, 0.0f), X, V(0.0f, 0.0f, 0.0f)), 1.0f)
        << "no previous spot";
    // Seen from the car, this spot and the last one are almost at right angles, and both are well
    // away from it, so nothing is taken off.
    EXPECT_NEAR(TrackCarCameraMover::Suitability(V(0.0f, 30.0f, 1.0f), X, V(30.0f, 1.0f, 1.0f)), 1.0f, 1e-5f);
    // 2.5 m from the car: 1 − 2.5 × 0.18.
    EXPECT_NEAR(TrackCarCameraMover::Suitability(V(0.0f, 2.5f, 0.0f), X, V(40.0f, 1.0f, 1.0f)), 0.55f, 1e-5f);
    // The same direction as the last spot, far from it: (1 − 0.3 × 3) at d = 1.
    EXPECT_NEAR(TrackCarCameraMover::Suitability(V(100.0f, 0.0f, 0.0f), X, V(50.0f, 1e-3f, 1e-3f)), 0.1f,
                1e-4f);

    struct Case {
        float e1, s1, e2, s2;
        int pick;
    };
    // The pick is the position of the winning argument, 0 to 3, or -1 when all are too small, as
    // with 0.01. An e outweighs a somewhat larger s: 2.5 beats 4, but 2 does not.
    for (const Case& c :
         {Case{0.0f, 0.0f, 0.0f, 0.01f, -1}, Case{5.0f, 1.0f, 4.0f, 1.0f, 0}, Case{1.0f, 5.0f, 1.0f, 4.0f, 1},
          Case{1.0f, 1.0f, 3.0f, 0.0f, 2}, Case{0.0f, 0.0f, 0.0f, 0.5f, 3}, Case{2.5f, 0.0f, 0.0f, 4.0f, 0},
          Case{2.0f, 0.0f, 0.0f, 4.0f, 3}})
        EXPECT_EQ(TrackCarCameraMover::Choose(c.e1, c.s1, c.e2, c.s2), c.pick) << c.e1 << " " << c.s1;
}

#include "camera/GarageDebugCameraMovers.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"

TEST(GarageCamera, ShortWayMovesTheSpringAndTheOrbitClamps) {
    // The first angle is moved by whole turns until it lies within 180 degrees of the second, so
    // plain interpolation between the two takes the short way. The result may therefore be below 0
    // or above 360.
    EXPECT_FLOAT_EQ(SelectCarCameraMover::ShortWay(10.0f, 350.0f), 370.0f) << "350 to 10 turns 20 degrees";
    EXPECT_FLOAT_EQ(SelectCarCameraMover::ShortWay(350.0f, 10.0f), -10.0f);
    EXPECT_FLOAT_EQ(SelectCarCameraMover::ShortWay(100.0f, 90.0f), 100.0f);
    // The spring turns the fraction of time into the fraction of the move. It runs ahead of a
    // straight line, with 93 % done at half time.
    EXPECT_NEAR(SelectCarCameraMover::Spring(0.25f, 7.0f, 1), 0.38215f, 1e-4f);
    EXPECT_NEAR(SelectCarCameraMover::Spring(0.5f, 7.0f, 1), 0.93350f, 1e-4f);
    EXPECT_NEAR(SelectCarCameraMover::Spring(1.0f, 7.0f, 1), 1.0f, 1e-6f) << "settles exactly at the end";

    SelectCarCameraMover mover(-1);
    EXPECT_EQ(mover.GetOrbitMode(), SelectCarCameraMover::kFree);
    // The vector holds elevation, yaw and distance in that order, not a point in space.
    mover.SetPose(CameraMath::V(100.0f, 350.0f, 6.0f), 0.0f, 40.0f, CameraMath::V(0.0f, 0.0f, 0.0f));
    mover.StartMove(CameraMath::V(100.0f, 10.0f, 6.0f), 0.0f, 50.0f, CameraMath::V(0.0f, 0.0f, 1.0f), 0.0f,
                    7.0f, 1);
    mover.SetOrbitInputX(5.0f, false);
    EXPECT_EQ(mover.GetOrbitMode(), SelectCarCameraMover::kMoving) << "input is ignored during a move";
    mover.Update(1.0f / 60.0f);
    EXPECT_EQ(mover.GetOrbitMode(), SelectCarCameraMover::kResting) << "a move of duration 0 arrives at once";
    EXPECT_NEAR(mover.GetPose().yaw, 10.0f, 1e-3f);
    EXPECT_EQ(mover.GetPose().fov, 50.0f);
    EXPECT_EQ(mover.GetPose().lookAtOffset.z, 1.0f);

    // A half-way move along the spring, through 360.
    mover.StartMove(CameraMath::V(100.0f, 350.0f, 6.0f), 0.0f, 50.0f, CameraMath::V(0.0f, 0.0f, 1.0f), 1.0f,
                    7.0f, 1);
    // 30 frames of 1/60 s are half of the move's 1 s. The yaw runs from 370 down to 350, so at
    // 0.9335 of the way it is 370 - 18.67 = 351.33.
    for (int i = 0; i < 30; ++i)
        mover.Update(1.0f / 60.0f);
    const float g = SelectCarCameraMover::Spring(0.5f, 7.0f, 1);
    EXPECT_NEAR(mover.GetPose().yaw, 10.0f - 20.0f * g + 360.0f, 0.2f);
    // One frame more than the 30 left, so that rounding in the summed time can't leave the move
    // just short of its end.
    for (int i = 0; i < 31; ++i)
        mover.Update(1.0f / 60.0f);
    EXPECT_EQ(mover.GetOrbitMode(), SelectCarCameraMover::kResting);

    // Free orbit never leaves its range.
    for (float input : {25.0f, -25.0f}) {
        mover.SetOrbitInputY(input, true);
        mover.SetZoomInput(input, false);
        // Ten seconds of full input, long enough to reach the limit from the present pose. The
        // values are compared exactly because a clamp returns the limit itself.
        for (int i = 0; i < 600; ++i)
            mover.Update(1.0f / 60.0f);
        EXPECT_EQ(mover.GetPose().elevation, input > 0.0f ? 125.0f : 90.0f);
        EXPECT_EQ(mover.GetPose().distance, input > 0.0f ? 10.25f : 4.65f);
    }
}

TEST(DebugCameras, ResponseBoostsAndThePitchLimit) {
    struct Case {
        float in, out;
    };
    // From 0.9 to 1 the output climbs from 0.4 to 1, so 0.95 gives 0.7, while 0.45 gives only
    // 0.09. Negative input counts as none and input above 1 as full.
    for (const Case& c : {Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.45f, 0.09f}, Case{0.9f, 0.4f},
                          Case{0.95f, 0.7f}, Case{2.0f, 1.0f}})
        EXPECT_NEAR(DebugResponse(c.in), c.out, 1e-5f) << c.in;

    DebugWorldCameraMover mover(-1, CameraMath::V(0.0f, 0.0f, 10.0f), CameraMath::V(20.0f, 0.0f, 10.0f), 0);
    ActionQueue* queue = mover.GetQueue();
    ASSERT_NE(queue, nullptr);
    for (int id : {DEBUGACTION_TURBO, DEBUGACTION_SUPER_TURBO})
        ASSERT_TRUE(queue->Enqueue(QueuedAction{id, 0, 1.0f}, false));
    // An update of no time takes in the queued actions without moving the camera.
    mover.Update(0.0f);
    EXPECT_EQ(DebugCameraMover::Boost(), 7.16f) << "super turbo wins";
    // A value of 0 releases the button. Turbo was not released and needs no new action, so held
    // buttons are remembered between updates.
    ASSERT_TRUE(queue->Enqueue(QueuedAction{DEBUGACTION_SUPER_TURBO, 0, 0.0f}, false));
    mover.Update(0.0f);
    EXPECT_EQ(DebugCameraMover::Boost(), 3.06f);

    // Looking up (pitch rate 20000 a second at full stick) stops just short
    // of straight up.
    ASSERT_TRUE(queue->Enqueue(QueuedAction{DEBUGACTION_LOOK_DOWN, 0, 1.0f}, false));
    // Two seconds at 20000 units a second would be 40000, well past the 16384 of straight up, so
    // without the limit the view would tip over backwards.
    for (int i = 0; i < 120; ++i)
        mover.Update(1.0f / 60.0f);
    const DebugCameraShared& shared = DebugCamera();
    const bVector3 d = CameraMath::Sub(shared.lookAt, shared.eye);
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    // Straight up would leave no horizontal part, and the view would have no heading.
    EXPECT_GT(flat, 0.0f);
    EXPECT_NEAR(int16_t(ATan2Angle16(flat, d.z)), DebugWorldCameraMover::kPitchLimit, 4);
    EXPECT_NEAR(shared.eye.z, 10.0f, 1e-4f) << "no rise without a vertical speed";
}
