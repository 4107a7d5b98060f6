// Deformable meshes and the frames anchored on them.
#include "physics/damage/AttachRecords.h"
#include "physics/damage/MeshAnchors.h"
#include "physics/damage/RigMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace Rig;

// A mesh over caller-owned arrays.
struct Mesh {
    explicit Mesh(std::vector<Vector3> at, std::vector<DeformSpring> s = {}) : springs(std::move(s)) {
        for (const Vector3& p : at)
            points.push_back({p, p, 0.0f});
        rest = points;
        restSprings = springs;
        mesh.state = DeformMesh::kSimulated;
        mesh.stepLength = 1.0f / 60.0f;
        mesh.pointCount = int32_t(points.size());
        mesh.points = points.data();
        mesh.restPoints = rest.data();
        mesh.springCount = int32_t(springs.size());
        mesh.springs = springs.empty() ? nullptr : springs.data();
        mesh.restSprings = springs.empty() ? nullptr : restSprings.data();
    }
    Vector3 Motion(int i) const { return Sub(points[size_t(i)].position, points[size_t(i)].previous); }
    std::vector<DeformPoint> points, rest;
    std::vector<DeformSpring> springs, restSprings;
    DeformMesh mesh{};
};

bool Near(const Vector3& a, const Vector3& b, float e = 1e-5f) {
    return std::fabs(a.x - b.x) <= e && std::fabs(a.y - b.y) <= e && std::fabs(a.z - b.z) <= e;
}

TEST(DeformMesh, IntegrationKeepsOrLosesMotionByTheDamping) {
    const struct {
        float damping;
        float kept; // share of the motion per step that survives
    } rows[] = {{0.0f, 1.0f}, {0.25f, 0.75f}, {1.0f, 0.0f}, {3.0f, 0.0f}, {-2.0f, 1.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.damping);
        Mesh m({{0, 0, 0}, {1, 2, 3}});
        m.mesh.damping = r.damping;
        m.points[1].previous = {0.9f, 2.0f, 3.1f}; // moving +0.1 x, -0.1 z per step
        m.mesh.Integrate(0.02f);
        EXPECT_EQ(m.mesh.stepLength, 0.02f);
        EXPECT_TRUE(Near(m.Motion(1), {0.1f * r.kept, 0.0f, -0.1f * r.kept}));
        EXPECT_TRUE(Near(m.Motion(0), {0, 0, 0}));
    }
    // The vertical acceleration adds h^2 x a; crumple weights stay.
    Mesh fall({{0, 0, 0}});
    fall.mesh.verticalAcceleration = -10.0f;
    fall.points[0].crumple = 0.5f;
    fall.mesh.Integrate(0.1f);
    EXPECT_FLOAT_EQ(fall.points[0].position.y, -0.1f);
    EXPECT_EQ(fall.points[0].crumple, 0.5f);
}

TEST(DeformMesh, SpringsRelaxOnceInOrderAndCoincidentPointsRest) {
    // Two springs sharing point 1: the second sees the first's correction.
    // (A damping of 1 keeps the advance from adding the corrections as motion.)
    Mesh m({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}}, {{0, 1, {}, 1.0f}, {1, 2, {}, 0.0f}});
    m.mesh.damping = 1.0f;
    m.mesh.Integrate(1.0f / 60.0f);
    EXPECT_TRUE(Near(m.points[0].position, {0.5f, 0, 0}));
    // 1 moved to 1.5 by the first spring; the second halves 1.5 to 2.
    EXPECT_TRUE(Near(m.points[1].position, {1.75f, 0, 0}));
    EXPECT_TRUE(Near(m.points[2].position, {1.75f, 0, 0}));
    // A spring whose points coincide has no direction: nothing moves, no NaN.
    Mesh same({{1, 1, 1}, {1, 1, 1}}, {{0, 1, {}, 0.5f}});
    same.mesh.Integrate(1.0f / 60.0f);
    EXPECT_TRUE(Near(same.points[0].position, {1, 1, 1}));
    EXPECT_TRUE(IsFinite(same.points[1].position));
}

TEST(DeformMesh, RigidPlacementRescaleAndVelocity) {
    const Matrix4 lift = [] {
        Matrix4 t = Matrix4Identity();
        t.m[3][1] = 1.0f;
        return t;
    }();
    Mesh m({{0, 0, 0}, {1, 0, 0}});
    m.points[0].previous = {-0.1f, 0, 0};
    m.points[1].previous = {0.9f, 0, 0};
    m.mesh.PlaceRigidly(0.0f, 0.0f, lift); // at rest at the new pose
    EXPECT_TRUE(Near(m.points[1].position, {1, 1, 0}));
    EXPECT_TRUE(Near(m.Motion(1), {0, 0, 0}));
    m.points[0].previous = {-0.1f, 1, 0};
    m.mesh.PlaceRigidly(1.0f, 0.5f, lift); // old motion kept, half the displacement taken
    EXPECT_TRUE(Near(m.Motion(0), {0.1f, 0.5f, 0}));

    // Equal steps change nothing; halving the step halves the motion.
    Mesh r({{0, 0, 0}});
    r.points[0].previous = {-0.2f, 0, 0};
    r.mesh.RescaleStep(0.02f, 0.02f);
    EXPECT_TRUE(Near(r.Motion(0), {0.2f, 0, 0}));
    r.mesh.RescaleStep(0.02f, 0.01f);
    EXPECT_TRUE(Near(r.Motion(0), {0.1f, 0, 0}));
    // Neither acts on a mesh that is not simulated.
    r.mesh.state = 1;
    r.mesh.RescaleStep(0.01f, 0.04f);
    r.mesh.PlaceRigidly(0.0f, 0.0f, lift);
    EXPECT_TRUE(Near(r.Motion(0), {0.1f, 0, 0}));
    EXPECT_TRUE(Near(r.points[0].position, {0, 0, 0}));

    // Mean velocity over the step length; a step of 0 divides by 1 s.
    Vector3 linear, angular;
    r.mesh.stepLength = 0.01f;
    r.mesh.GetVelocity(linear, angular);
    EXPECT_TRUE(Near(linear, {10.0f, 0, 0}, 1e-3f));
    EXPECT_TRUE(Near(angular, {0, 0, 0}));
    r.mesh.stepLength = 0.0f;
    r.mesh.GetVelocity(linear, angular);
    EXPECT_TRUE(Near(linear, {0.1f, 0, 0}));
}

TEST(DeformMesh, CaptureOnlyWhenAskedAndResetReturnsToTheCapture) {
    Mesh m({{0, 0, 0}});
    m.points[0].position = {5, 0, 0};
    m.mesh.stamp = 9;
    m.mesh.CaptureRest(); // not asked: nothing
    EXPECT_TRUE(Near(m.rest[0].position, {0, 0, 0}));
    EXPECT_EQ(m.mesh.stamp, 9);
    m.mesh.capturePending = 1;
    m.mesh.CaptureRest();
    EXPECT_EQ(m.mesh.capturePending, 0);
    EXPECT_TRUE(Near(m.rest[0].position, {5, 0, 0}));
    EXPECT_EQ(m.mesh.stamp, 0);
    m.points[0].position = {7, 7, 7};
    m.points[0].crumple = 1.0f;
    m.mesh.word228 = 3;
    m.mesh.ResetToRest();
    EXPECT_TRUE(Near(m.points[0].position, {5, 0, 0}));
    EXPECT_EQ(m.points[0].crumple, 0.0f);
    EXPECT_EQ(m.mesh.word228, 0);
}

TEST(DeformMesh, DentsAndCrushesRaiseCrumpleWeights) {
    // Points along x; world = mesh space moved by +10 x (D).
    Matrix4 D = Matrix4Identity();
    D.m[3][0] = 10.0f;
    DentRequest dent{{10.0f, 0, 0}, 1.0f, 1, 0.0f};
    CrushRequest crush{};
    crush.orientation = crush.inverseOrientation = Matrix4Identity();
    crush.centre = {13.0f, 0, 0};
    crush.size = {2.0f, 2.0f, 2.0f};
    DamageRequests requests{};
    const struct {
        const char* what;
        float strength;
        float weightBefore;
        bool crush;
        float x; // the point's mesh-space x
        int counted;
        float weightAfter;
    } rows[] = {
        // A = (s - 0.44703) x 0.034952912, B = (s - 0.44703) x 0.007481559.
        {"a hard dent sets the floor A", 20.0f, 0.1f, false, 0.0f, 1, (20.0f - 0.44703f) * 0.034952912f},
        {"a repeated dent adds B above A", 20.0f, 0.9f, false, 0.0f, 1,
         0.9f + (20.0f - 0.44703f) * 0.007481559f},
        {"at full weight nothing is counted", 20.0f, 1.0f, false, 0.0f, 0, 1.0f},
        {"a soft dent counts but changes nothing", 0.44703f, 0.3f, false, 0.5f, 1, 0.3f},
        {"exactly at the radius is outside", 20.0f, 0.0f, false, 1.0f, 0, 0.0f},
        {"inside a crush", 100.0f, 0.0f, true, 3.5f, 1, 1.0f},
        {"exactly on a crush face is outside", 100.0f, 0.0f, true, 2.0f, 0, 0.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Mesh m({{r.x, 0, 0}});
        m.points[0].crumple = r.weightBefore;
        dent.strength = crush.strength = r.strength;
        requests.dents = {r.crush ? nullptr : &dent, r.crush ? 0 : 1, 1, 0, {}};
        requests.crushes = {r.crush ? &crush : nullptr, r.crush ? 1 : 0, 1, 0, {}};
        int32_t counter = 5;
        EXPECT_EQ(DeformMesh::ApplyDamageRequests(requests, m.points.data(), 1, counter, D), r.counted);
        EXPECT_EQ(counter, 5 + r.counted);
        EXPECT_NEAR(m.points[0].crumple, r.weightAfter, 1e-5f);
        EXPECT_TRUE(Near(m.points[0].position, {r.x, 0, 0})); // positions are not moved
    }
    // No requests: nothing, counter untouched.
    requests.dents.count = requests.crushes.count = 0;
    Mesh m({{0, 0, 0}});
    int32_t counter = 5;
    EXPECT_EQ(DeformMesh::ApplyDamageRequests(requests, m.points.data(), 1, counter, D), 0);
    EXPECT_EQ(counter, 5);
}

TEST(DeformMesh, TheLargestMeshFitsTheScratchOfTheRequestPass) {
    std::vector<Vector3> at;
    for (int i = 0; i < 256; ++i)
        at.push_back({float(i % 16) * 0.1f, float(i / 16) * 0.1f, 0});
    Mesh m(at);
    DentRequest dent{{0.75f, 0.75f, 0}, 10.0f, 1, 50.0f};
    DamageRequests requests{};
    requests.dents = {&dent, 1, 1, 0, {}};
    int32_t counter = 0;
    // Asked for more points than a mesh holds: the pass stops at 256.
    EXPECT_EQ(DeformMesh::ApplyDamageRequests(requests, m.points.data(), 300, counter, Matrix4Identity()),
              256);
}

// ---- anchors --------------------------------------------------------------------------------

Matrix4 Frame(const Vector3& origin) {
    Matrix4 f = Matrix4Identity();
    SetRow(f, 3, origin, 1.0f);
    return f;
}

bool Orthonormal(const Matrix4& m) {
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(Length(Row(m, a)) - 1.0f) > 1e-4f) return false;
        for (int b = a + 1; b < 3; ++b)
            if (std::fabs(Dot(Row(m, a), Row(m, b))) > 1e-4f) return false;
    }
    return IsFinite(m);
}

TEST(MeshAnchors, AFrameBoundToItsTriangleFollowsIt) {
    // Two triangles in the z = 0 plane; the frame sits on the first.
    Mesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}});
    const SkinTriangle triangles[2] = {{{3, 4, 5}, 0}, {{0, 1, 2}, 0}};
    MeshAnchor anchor{};
    ASSERT_TRUE(BindFrameToMesh(Frame({0.2f, 0.2f, 0}), triangles, 2, anchor, m.points.data(), 6, 0.01f));
    EXPECT_EQ(anchor.a, 0); // the nearer triangle, though listed second
    EXPECT_EQ(anchor.d, -1);
    EXPECT_NEAR(anchor.heights[0], 0.0f, 1e-6f);  // the origin lies on the triangle
    EXPECT_NEAR(anchor.heights[3], 0.01f, 1e-6f); // the z tip stands off it
    Matrix4 f = AnchorToMatrix(m.points.data(), 6, anchor);
    EXPECT_TRUE(Near(Row(f, 3), {0.2f, 0.2f, 0}));
    EXPECT_TRUE(Orthonormal(f));
    // The triangle moves: the frame moves with it.
    for (int i = 0; i < 3; ++i)
        m.points[size_t(i)].position = Add(m.points[size_t(i)].position, {0, 0, 3});
    EXPECT_TRUE(Near(Row(AnchorToMatrix(m.points.data(), 6, anchor), 3), {0.2f, 0.2f, 3}));
    // A dent bends the triangle: the rebuilt frame is still orthonormal.
    m.points[1].position = {1.0f, 0.3f, 3.6f};
    EXPECT_TRUE(Orthonormal(AnchorToMatrix(m.points.data(), 6, anchor)));
}

TEST(MeshAnchors, DegenerateAndOutOfRangeAnchorsGiveUsableFrames) {
    const struct {
        const char* what;
        std::vector<Vector3> points;
        MeshAnchor anchor;
    } rows[] = {
        {"a collapsed triangle",
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         {0, 1, 2, -1, {{1, 0, 0}, {1, 0, 0}}, {0, 1, 1, 1}}},
        {"a point past the mesh", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7, -1, {}, {}}},
        {"a quad of four points",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {0, 1, 2, 3, {{0.5f, 0.5f, 0}, {0.6f, 0.5f, 0}, {0.5f, 0.6f, 0}, {0.5f, 0.5f, 0}}, {0, 0, 0, 0.1f}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        Mesh m(r.points);
        const Matrix4 f = AnchorToMatrix(m.points.data(), int32_t(r.points.size()), r.anchor);
        EXPECT_TRUE(Orthonormal(f));
    }
    // The quad's frame sits at its centre.
    Mesh quad(rows[2].points);
    EXPECT_TRUE(Near(Row(AnchorToMatrix(quad.points.data(), 4, rows[2].anchor), 3), {0.5f, 0.5f, 0}));
    // Binding needs a triangle with area and points inside the mesh.
    Mesh flat({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    const SkinTriangle line[2] = {{{0, 1, 2}, 0}, {{0, 1, 9}, 0}};
    MeshAnchor anchor{};
    EXPECT_FALSE(BindFrameToMesh(Frame({0, 0, 0}), line, 2, anchor, flat.points.data(), 3, 0.01f));
}

} // namespace
