#include "physics/shapes/CollisionShape.h"

#include "core/Matrix.h"
#include "core/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kBox = CollisionShape::kBox;
constexpr uint16_t kSphere = CollisionShape::kSphere;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A shape in its own frame; rows of `orient` are the box's axes.
struct Placed {
    int type;
    Vector3 centre;
    Vector3 half; // a sphere's radius in x
    Vector3 motion = {0, 0, 0};
    Matrix4 orient = Matrix4Identity();
};

Placed Box(Vector3 c, Vector3 h, Vector3 m = {0, 0, 0}) {
    return {kBox, c, h, m};
}
Placed Sphere(Vector3 c, float r, Vector3 m = {0, 0, 0}) {
    return {kSphere, c, {r, r, r}, m};
}
Placed Turned(Placed s, const Matrix4& orient) {
    s.orient = orient;
    return s;
}

Matrix4 RotationAbout(float x, float y, float z, float radians) {
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(radians * 0.5f) / len;
    Matrix4 m;
    QuaternionToMatrix(Quaternion{x * s, y * s, z * s, std::cos(radians * 0.5f)}, m);
    return m;
}

// The whole scene turned by `world`.
CollisionShape Make(const Placed& s, const Matrix4& world) {
    Matrix4 orient;
    Matrix4MultiplyTo(s.orient, world, orient);
    Vector3 c, m;
    Vector3Rotate(s.centre, world, c);
    Vector3Rotate(s.motion, world, m);
    return CollisionShape(orient, c, s.half, s.type, m);
}

Vector3 Xyz(const bVector3& v) {
    return {v.x, v.y, v.z};
}

// True when p lies in the shape, allowing tol for rounding.
bool Contains(const CollisionShape& s, const Vector3& p, float tol) {
    const Vector3 d{p.x - s.centre.x, p.y - s.centre.y, p.z - s.centre.z};
    if (s.type == kSphere) return Vector3Length(d) <= s.Radius() + tol;
    const float h[3] = {s.halfExtents.x, s.halfExtents.y, s.halfExtents.z};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(Vector3Dot(d, Xyz(s.axes[i]))) > h[i] + tol) return false;
    return true;
}

void ExpectNear(const Vector3& got, const Vector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

struct Case {
    std::string name;
    Placed first, second;
    bool touch;
    Vector3 normal = {};
    float depth = 0;
    Vector3 point = {};
    uint16_t pointOnFirst = 0;
    // Which of two equal-scoring faces is the reference is decided by
    // rounding once the scene is turned; the point then may be either
    // face's, so only its lying in both shapes is checked.
    bool pointExactWhenTurned = true;
    // A fixed world direction does not turn with the scene.
    bool turns = true;
};

// Flat wall: no thickness along x.
const Vector3 kWall = {0.0f, 2.0f, 5.0f};
// A long bar turned into a diamond section, then tipped so its +x end dips:
// its lowest edge runs through (1, 0.95, 0) and leaves the top of a unit box
// through the box's +x side.
Placed TippedBar() {
    Matrix4 m = Matrix4Identity();
    Matrix4RotateX(m, m, 0.125f);
    Matrix4RotateZ(m, m, -0.02f);
    const Vector3 a0{m.m[0][0], m.m[0][1], m.m[0][2]};
    Vector3 edge; // centre line to lowest edge: -0.5 a1 + 0.5 a2
    for (int k = 0; k < 3; ++k)
        (&edge.x)[k] = -0.5f * m.m[1][k] + 0.5f * m.m[2][k];
    const Vector3 c{1.0f - edge.x + a0.x, 0.95f - edge.y + a0.y, 0.0f - edge.z + a0.z};
    return Turned(Box(c, {3.0f, 0.5f, 0.5f}), m);
}

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // Spheres.
        {"SpheresOverlapAlongX",
         Sphere({1.5f, 0, 0}, 1),
         Sphere({0, 0, 0}, 1),
         true,
         {1, 0, 0},
         -0.5f,
         {0.5f, 0, 0},
         1},
        {"SpheresSameCentre",
         Sphere({3, 4, 5}, 2),
         Sphere({3, 4, 5}, 1),
         true,
         {0, -1, 0},
         -2.0f,
         {3, 6, 5},
         1,
         true,
         false},
        {"SpheresJustTouching", Sphere({2, 0, 0}, 1), Sphere({0, 0, 0}, 1), false},
        {"SpheresApart", Sphere({0, 2.5f, 0}, 1), Sphere({0, 0, 0}, 1), false},

        // Sphere against box and the exchanged pair.
        {"SphereOnBoxFace",
         Sphere({0, 1.5f, 0}, 1),
         Box({0, 0, 0}, {1, 1, 1}),
         true,
         {0, 1, 0},
         -0.5f,
         {0, 1, 0},
         0},
        {"BoxUnderSphere",
         Box({0, 0, 0}, {1, 1, 1}),
         Sphere({0, 1.5f, 0}, 1),
         true,
         {0, -1, 0},
         -0.5f,
         {0, 1, 0},
         1},
        {"SphereOnBoxEdge",
         Sphere({1.5f, 1.5f, 0}, 1),
         Box({0, 0, 0}, {1, 1, 1}),
         true,
         {0.70710678f, 0.70710678f, 0},
         0.70710678f - 1.0f,
         {1, 1, 0},
         0},
        {"SphereApartFromBox", Sphere({0, 2.5f, 0}, 1), Box({0, 0, 0}, {1, 1, 1}), false},
        {"SphereCentreInsideBox",
         Sphere({0.5f, 0.6f, -0.2f}, 0.5f),
         Box({0, 0, 0}, {2, 1, 3}),
         true,
         {0, 1, 0},
         -0.9f,
         {0.5f, 1.5f, -0.2f},
         0},
        // The path of the step passes the box's edge: the depth is taken at
        // first touch.
        {"SpherePassingBoxEdge",
         Sphere({1.5f, 0, 0}, 1, {0.3f, -3, 0}),
         Box({0, 0, 0}, {1, 1, 1}),
         true,
         {0.40873467f, 0.91265326f, 0},
         -0.50248140f,
         {1, 0, 0},
         0},
        {"SphereAgainstWall",
         Sphere({0.4f, 0, 0}, 1),
         Box({0, 0, 0}, kWall),
         true,
         {1, 0, 0},
         -0.6f,
         {0, 0, 0},
         0},
        {"WallAgainstSphere",
         Box({0, 0, 0}, kWall),
         Sphere({0.4f, 0, 0}, 1),
         true,
         {-1, 0, 0},
         -0.6f,
         {0, 0, 0},
         1},
        // A sphere that went through the wall this step is pushed back to
        // the side it came from.
        {"SphereThroughWall",
         Sphere({-0.3f, 0, 0}, 1, {-0.5f, 0, 0}),
         Box({0, 0, 0}, kWall),
         true,
         {1, 0, 0},
         -1.3f,
         {1.0f, 0, 0},
         0},
        {"SphereBesideWall", Sphere({0, 3.5f, 0}, 1), Box({0, 0, 0}, kWall), false},

        // Boxes.
        // Overlap 0.1 along x, 0.05 along y; moving together along x makes x
        // the contact face. The incident face is parallel to the reference
        // face.
        {"EqualBoxesClosingAlongX",
         Box({1.9f, 1.95f, 0}, {1, 1, 1}, {-0.2f, 0, 0}),
         Box({0, 0, 0}, {1, 1, 1}),
         true,
         {1, 0, 0},
         -0.1f,
         {1, 0.95f, 0},
         0,
         false},
        {"EqualBoxesAtRestTakeShallowAxis",
         Box({1.9f, 1.95f, 0}, {1, 1, 1}),
         Box({0, 0, 0}, {1, 1, 1}),
         true,
         {0, 1, 0},
         -0.05f,
         {0.9f, 1, 0},
         0,
         false},
        // A small box resting on a large one: the small box's face wins the
        // tie and the large box's face centre lies outside it.
        {"SmallBoxOnLarge",
         Box({3, 1.25f, 2}, {0.5f, 0.5f, 0.5f}),
         Box({0, 0, 0}, {5, 1, 5}),
         true,
         {0, 1, 0},
         -0.25f,
         {2.5f, 1, 1.5f},
         0,
         false},
        {"LargeBoxUnderSmall",
         Box({0, 0, 0}, {5, 1, 5}),
         Box({3, 1.25f, 2}, {0.5f, 0.5f, 0.5f}),
         true,
         {0, -1, 0},
         -0.25f,
         {3, 0.75f, 2},
         0,
         false},
        // An edge of a turned box pressed into a face: the deepest point is
        // the middle of that edge.
        {"BoxOnEdge",
         Turned(Box({0, 2.31421356f, 0}, {1, 1, 1}), RotationAbout(0, 0, 1, 0.78539816f)),
         Box({0, 0, 0}, {5, 1, 5}),
         true,
         {0, 1, 0},
         -0.1f,
         {0, 0.9f, 0},
         1,
         false},
        // The deepest corner lies beyond the face's side; the contact is
        // where the edge from it enters the face.
        {"EdgeEntersThroughSide",
         Box({0, 0, 0}, {1, 1, 1}),
         TippedBar(),
         true,
         {0, -1, 0},
         -0.05f,
         {1, 0.95f, 0},
         0},
        {"BoxesApartAlongX", Box({2.5f, 0, 0}, {1, 1, 1}), Box({0, 0, 0}, {1, 1, 1}), false},
        {"BoxesApartClosingFast", Box({2.5f, 0, 0}, {1, 1, 1}, {-5, 0, 0}), Box({0, 0, 0}, {1, 1, 1}), false},
        // Crossed edges with a gap: no face separates them, yet they are
        // apart.
        {"CrossedEdgesApart",
         Turned(Box({0, 2.87842712f, 0}, {1, 1, 1}), RotationAbout(1, 0, 0, 0.78539816f)),
         Turned(Box({0, 0, 0}, {1, 1, 1}), RotationAbout(0, 0, 1, 0.78539816f)), false},
        {"BoxesApartAlongTurnedFace",
         Turned(Box({0, 2.6f, 0}, {1, 1, 1}), RotationAbout(0, 0, 1, 0.78539816f)), Box({0, 0, 0}, {5, 1, 5}),
         false},
    };
    return cases;
}

void Check(const Case& c, const Matrix4& world, bool turned) {
    SCOPED_TRACE(c.name + (turned ? " (turned)" : ""));
    CollisionShape a = Make(c.first, world);
    const CollisionShape b = Make(c.second, world);
    ASSERT_EQ(CollisionShape::Collide(a, b, a), c.touch);
    if (!c.touch) {
        EXPECT_EQ(a.depth, CollisionShape::kNoContactDepth);
        EXPECT_EQ(a.pointOnFirst, 0);
        return;
    }
    const float tol = turned ? 1e-4f : 2e-6f;
    Vector3 normal = c.normal, point = c.point;
    Vector3Rotate(c.normal, world, normal);
    Vector3Rotate(c.point, world, point);
    ExpectNear(Xyz(a.normal), normal, tol, "normal");
    EXPECT_NEAR(a.depth, c.depth, tol);
    EXPECT_EQ(a.contactPoint.w, 0.0f);
    EXPECT_EQ(a.normal.w, 0.0f);
    if (!turned || c.pointExactWhenTurned) {
        ExpectNear(Xyz(a.contactPoint), point, tol, "point");
        EXPECT_EQ(a.pointOnFirst, c.pointOnFirst);
    }
    // A box pair's single contact always lies in both boxes.
    if (c.first.type == kBox && c.second.type == kBox) {
        EXPECT_TRUE(Contains(a, Xyz(a.contactPoint), 1e-4f));
        EXPECT_TRUE(Contains(b, Xyz(a.contactPoint), 1e-4f));
    }
}

TEST(CollisionShape, PairCases) {
    for (const Case& c : Cases())
        Check(c, Matrix4Identity(), false);
}

// The same scenes turned as a whole give the same contacts, turned.
TEST(CollisionShape, PairCasesTurned) {
    const Matrix4 turns[] = {RotationAbout(1, 2, 3, 0.7f), RotationAbout(0, 1, 0, 0.5235988f),
                             RotationAbout(-2, 1, 0.5f, 2.9f)};
    for (const Matrix4& world : turns)
        for (const Case& c : Cases())
            if (c.turns) Check(c, world, true);
}

// Resting stacks in many placements: every overlap is reported with the face
// depth and the upward normal, whichever of the tied faces rounding picks.
TEST(CollisionShape, BoxesRestingOnBoxesAlwaysTouch) {
    const Matrix4 world = RotationAbout(0.3f, 1, -0.2f, 1.1f);
    const Vector3 up{world.m[1][0], world.m[1][1], world.m[1][2]};
    for (float x = -4.9f; x <= 4.9f; x += 0.7f) {
        for (float small = 0.1f; small <= 2.0f; small += 0.3f) {
            const Placed top = Box({x, 1 + small - 0.01f, 0.37f * x}, {small, small, small});
            const Placed base = Box({0, 0, 0}, {5, 1, 5});
            CollisionShape a = Make(top, world);
            const CollisionShape b = Make(base, world);
            SCOPED_TRACE("x " + std::to_string(x) + " size " + std::to_string(small));
            ASSERT_TRUE(CollisionShape::Collide(a, b, a));
            ExpectNear(Xyz(a.normal), up, 1e-4f, "normal");
            EXPECT_NEAR(a.depth, -0.01f, 1e-4f);
            EXPECT_TRUE(Contains(a, Xyz(a.contactPoint), 1e-4f));
            EXPECT_TRUE(Contains(b, Xyz(a.contactPoint), 1e-4f));
        }
    }
}

TEST(CollisionShape, EmptyShapesNeverTouch) {
    const Matrix4 id = Matrix4Identity();
    const CollisionShape box(id, {0, 0, 0}, {1, 1, 1}, kBox, {0, 0, 0});
    const CollisionShape sphere(id, {0, 0, 0}, {1, 1, 1}, kSphere, {0, 0, 0});
    for (int badType : {0, 3, -1, 65537}) {
        CollisionShape none(id, {0, 0, 0}, {1, 1, 1}, badType, {0, 0, 0});
        EXPECT_EQ(none.type, CollisionShape::kNone) << badType;
        for (const CollisionShape* other : {&box, &sphere, static_cast<const CollisionShape*>(&none)}) {
            CollisionShape first = *other;
            EXPECT_FALSE(CollisionShape::Collide(none, *other, none));
            EXPECT_EQ(none.depth, CollisionShape::kNoContactDepth);
            EXPECT_FALSE(CollisionShape::Collide(first, none, first));
            EXPECT_EQ(first.depth, CollisionShape::kNoContactDepth);
        }
    }
    // A type written straight into the record past the table has no test.
    CollisionShape odd = box;
    odd.type = 9;
    EXPECT_FALSE(CollisionShape::Collide(odd, box, odd));
    EXPECT_FALSE(CollisionShape::Collide(box, odd, odd));
}

// A result left over from an earlier test is cleared when the shapes part.
TEST(CollisionShape, ApartClearsEarlierContact) {
    const Matrix4 id = Matrix4Identity();
    CollisionShape sphere(id, {0, 1.5f, 0}, {1, 1, 1}, kSphere, {0, 0, 0});
    const CollisionShape box(id, {0, 0, 0}, {1, 1, 1}, kBox, {0, 0, 0});
    CollisionShape boxFirst = box;
    ASSERT_TRUE(CollisionShape::Collide(boxFirst, sphere, boxFirst));
    ASSERT_EQ(boxFirst.pointOnFirst, 1);
    sphere.Translate({0, 2, 0});
    EXPECT_EQ(sphere.motion.y, 2.0f);
    EXPECT_EQ(sphere.centre.y, 3.5f);
    EXPECT_FALSE(CollisionShape::Collide(boxFirst, sphere, boxFirst));
    EXPECT_EQ(boxFirst.depth, CollisionShape::kNoContactDepth);
    EXPECT_EQ(boxFirst.pointOnFirst, 0);
}

TEST(CollisionShape, InitFillsBoxAndSphere) {
    const Matrix4 turn = RotationAbout(1, 1, 0, 0.4f);
    const CollisionShape box(turn, {1, 2, 3}, {0.5f, 2, 4}, kBox, {0, -1, 0});
    const float h[3] = {0.5f, 2, 4};
    for (int i = 0; i < 3; ++i) {
        ExpectNear(Xyz(box.axes[i]), {turn.m[i][0], turn.m[i][1], turn.m[i][2]}, 0, "axis");
        ExpectNear(Xyz(box.scaledAxes[i]), {turn.m[i][0] * h[i], turn.m[i][1] * h[i], turn.m[i][2] * h[i]}, 0,
                   "scaled axis");
    }
    EXPECT_EQ(box.depth, CollisionShape::kNoContactDepth);
    EXPECT_EQ(box.pointOnFirst, 0);

    const CollisionShape sphere(turn, {1, 2, 3}, {0.5f, 2, 1}, kSphere, {0, -1, 0});
    EXPECT_EQ(sphere.type, kSphere);
    ExpectNear(sphere.halfExtents, {2, 2, 2}, 0, "radius in all three");
    EXPECT_EQ(sphere.centre.w, 1.0f);
    EXPECT_EQ(sphere.motion.y, -1.0f);
}

// Broken or extreme numbers give no contact or a finite one, never a crash.
TEST(CollisionShape, NonFiniteAndHugeInputs) {
    const Matrix4 id = Matrix4Identity();
    Matrix4 nanMatrix = id;
    nanMatrix.m[0][0] = kNaN;
    const Vector3 zero{0, 0, 0};
    const Vector3 bad[] = {
        {kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}, {1e30f, -1e30f, 1e30f}, {3e38f, 3e38f, 0}};
    for (int firstType : {1, 2}) {
        for (int secondType : {1, 2}) {
            for (const Vector3& v : bad) {
                const CollisionShape good(id, zero, {1, 1, 1}, secondType, zero);
                const CollisionShape variants[] = {
                    CollisionShape(id, v, {1, 1, 1}, firstType, zero),
                    CollisionShape(id, zero, v, firstType, zero),
                    CollisionShape(id, zero, {1, 1, 1}, firstType, v),
                    CollisionShape(nanMatrix, v, {1, 1, 1}, firstType, v),
                };
                for (CollisionShape s : variants) {
                    CollisionShape other = good;
                    if (CollisionShape::Collide(s, good, s)) {
                        EXPECT_FALSE(std::isnan(s.depth));
                    }
                    if (CollisionShape::Collide(other, s, other)) {
                        EXPECT_FALSE(std::isnan(other.depth));
                    }
                }
                CollisionShape lost(id, {kNaN, kNaN, kNaN}, {1, 1, 1}, firstType, zero);
                EXPECT_FALSE(CollisionShape::Collide(lost, good, lost));
            }
        }
    }
}

// The contacts of a fixed random scene, folded into one digest. The tests run
// in both the i386 and the x86-64 build against the same value, so a faster
// path that rounds differently, in either width, shows here. Boxes and
// spheres of every pairing, moving or still, flat boxes (walls) among them.
TEST(CollisionShape, ContactsOfARandomSceneArePinnedBitForBit) {
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    uint32_t digest = 2166136261u;
    auto fold = [&digest](const void* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            digest = (digest ^ static_cast<const uint8_t*>(bytes)[i]) * 16777619u;
    };
    int touching = 0;
    for (int i = 0; i < 4000; ++i) {
        CollisionShape* shapes[2] = {};
        alignas(CollisionShape) uint8_t store[2][sizeof(CollisionShape)];
        for (int k = 0; k < 2; ++k) {
            // A unit quaternion made with a square root only, which rounds the
            // same everywhere (the sine and cosine of the C library need not).
            const float qx = next() - 0.5f, qy = next() - 0.5f, qz = next() - 0.5f, qw = next() - 0.5f;
            const float inv = 1.0f / std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw + 1e-6f);
            Matrix4 orient;
            QuaternionToMatrix(Quaternion{qx * inv, qy * inv, qz * inv, qw * inv}, orient);
            const Vector3 c{4 * next(), 4 * next(), 4 * next()};
            Vector3 h{0.2f + 2 * next(), 0.2f + 2 * next(), 0.2f + 2 * next()};
            if (next() < 0.15f) h.y = 0; // a wall
            const Vector3 m =
                next() < 0.5f ? Vector3{0, 0, 0} : Vector3{2 * next() - 1, 2 * next() - 1, 2 * next() - 1};
            shapes[k] = new (store[k]) CollisionShape(orient, c, h, next() < 0.5f ? kBox : kSphere, m);
        }
        CollisionShape& a = *shapes[0];
        const bool hit = CollisionShape::Collide(a, *shapes[1], a);
        touching += hit;
        fold(&hit, 1);
        fold(&a.contactPoint, sizeof a.contactPoint);
        fold(&a.normal, sizeof a.normal);
        fold(&a.depth, sizeof a.depth);
        fold(&a.pointOnFirst, sizeof a.pointOnFirst);
    }
    EXPECT_GT(touching, 1000);
    EXPECT_EQ(digest, 3598260492u);
}

TEST(CollisionShape, SegmentPlaneIntersect) {
    struct Row {
        Vector3 start, end;
        bool hit;
        Vector3 point;
    };
    const Vector3 n{0, 1, 0}, onPlane{5, 2, -3};
    const Row rows[] = {
        {{0, 0, 0}, {0, 8, 4}, true, {0, 2, 1}}, // crossing a quarter of the way
        {{1, 2, 1}, {1, 5, 1}, true, {1, 2, 1}}, // starting on the plane
        {{0, 0, 0}, {4, 0, 0}, false, {}},       // along the plane
        {{0, 3, 0}, {0, 2.5f, 9}, false, {}},    // would cross past the end
        {{0, 0, 0}, {0, 1e-7f, 0}, false, {}},   // too short to tell
        {{0, kNaN, 0}, {0, 5, 0}, false, {}},
    };
    for (const Row& r : rows) {
        Vector3 out{-7, -7, -7};
        EXPECT_EQ(SegmentPlaneIntersect(n, onPlane, r.start, r.end, out), r.hit);
        if (r.hit) ExpectNear(out, r.point, 1e-6f, "crossing");
    }
}

TEST(CollisionShape, RaySphereExit) {
    struct Row {
        Vector3 direction, point;
        float radius, distance;
    };
    const Row rows[] = {
        {{-1, 0, 0}, {-0.4f, 0, 0}, 1, 0.6f}, {{1, 0, 0}, {-0.4f, 0, 0}, 1, 1.4f},
        {{0, 0, 1}, {0, 0, 0}, 2, 2},         {{0, 1, 0}, {0, 3, 0}, 2, 0}, // outside
        {{0, 1, 0}, {0, 2, 0}, 2, 0},                                       // on the surface
        {{0, 1, 0}, {kNaN, 0, 0}, 2, 0},                                    // no answer for a lost point
    };
    for (const Row& r : rows)
        EXPECT_NEAR(RaySphereExit({0, 0, 0}, r.direction, r.point, r.radius), r.distance, 1e-6f);
}

} // namespace
