// A body's collision primitives: the default box or sphere, primitives and
// point clouds from collision geometry, the bounds flags, editing by id,
// switching an owner's parts out, and the centre of mass from the volumes.
#include "physics/tests/support/PhysicsFixture.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace PhysicsTest;
using Primitive = RigidBody::Primitive;

std::vector<const Primitive*> ListOf(const RigidBody& body) {
    std::vector<const Primitive*> out;
    for (const Primitive* p = body.GetFirstPrimitive(); p != nullptr; p = body.NextPrimitive(p))
        out.push_back(p);
    return out;
}

class Primitives : public ::testing::Test {
protected:
    void SetUp() override {
        Specs box;
        box.gravity = 0.0f;
        box.primitiveOffset = Vector3{0, 0.25f, 0};
        world.vault.AddSpecs("box", box);
        Specs ball = box;
        ball.sphere = true;
        world.vault.AddSpecs("ball", ball);
        ASSERT_TRUE(world.vault.Load());
    }
    RigidBody* Make(Owner& owner, const CollisionGeometry::Collection* bounds = nullptr) {
        BodySpec spec;
        spec.half = Vector3{0.5f, 1.0f, 2.0f};
        spec.bounds = bounds;
        return LoadBody(owner, spec);
    }
    World world;
};

TEST_F(Primitives, TheDefaultPrimitiveIsABoxOrASphere) {
    Owner boxOwner("box", 2), ballOwner("ball", 2);
    const RigidBody* box = Make(boxOwner);
    const RigidBody* ball = Make(ballOwner);
    ASSERT_TRUE(box && ball);
    ASSERT_EQ(box->GetPrimitiveCount(), 1u);
    const Primitive& b = *box->GetFirstPrimitive();
    EXPECT_EQ(b.type, uint32_t(Primitive::kBox));
    EXPECT_EQ(b.flags, 0x7u);
    EXPECT_EQ(b.localPosition.y, 0.25f); // the specs' offset
    EXPECT_EQ(b.halfExtents.z, 2.0f);
    const Primitive& s = *ball->GetFirstPrimitive();
    EXPECT_EQ(s.type, uint32_t(Primitive::kSphereType));
    EXPECT_EQ(s.flags, 0x13u);
    EXPECT_EQ(s.localPosition.y, 0.0f);
    EXPECT_EQ(s.halfExtents.x, 2.0f); // the largest half extent
}

// The low byte of the bounds flags: nothing without one of 0x2, 0x4, 0x8;
// otherwise bit 0x1 excludes and bits 0x2..0x8 become world, bodies and
// triangles; 0x40 adds a box (moved by the specs' offset), 0x80 a sphere.
TEST_F(Primitives, BoundsFlagsTable) {
    struct Row {
        uint32_t flags;
        std::vector<uint32_t> added; // primitive flags, list order
    };
    const Row rows[] = {
        {0x40, {}},          // no collision bit
        {0xC1, {}},          // excluded only
        {0x42, {0x1}},       // world
        {0x44, {0x2}},       // bodies
        {0x48, {0x4}},       // triangles
        {0x4F, {0xF}},       // all, excluded
        {0x8E, {0x17}},      // a sphere
        {0xC6, {0x13, 0x3}}, // both: the sphere goes to the front
        {0x0E, {}},          // neither shape bit
        {0x142, {0x1}},      // only the low byte counts
    };
    for (const Row& r : rows) {
        Owner owner("box", 2);
        RigidBody* body = Make(owner);
        CollisionGeometry::BoundsDescription d{};
        d.nameKey = 0x1234;
        d.position = Vector3{1, 0, 0};
        d.halfExtents = Vector3{0.2f, 0.3f, 0.4f};
        d.radius = 0.4f;
        d.orientation = Quaternion{0, 0, 0, 1};
        d.flags = r.flags;
        body->AddBounds(d);
        std::vector<const Primitive*> all = ListOf(*body);
        std::vector<uint32_t> added;
        for (const Primitive* p : all)
            if (p->userWord == 0x1234) added.push_back(p->flags);
        EXPECT_EQ(added, r.added) << std::hex << r.flags;
        for (const Primitive* p : all) {
            if (p->userWord != 0x1234) continue;
            if (p->type == Primitive::kBox) {
                EXPECT_EQ(p->localPosition.y, 0.25f);
                EXPECT_EQ(p->halfExtents.z, 0.4f);
            } else {
                EXPECT_EQ(p->localPosition.y, 0.0f);
                EXPECT_EQ(p->halfExtents.x, 0.4f);
            }
        }
    }
}

// Collision geometry replaces the default box: its children as primitives
// and its point cloud used in place. Parts are switched out by owner key,
// primitives edited by id, and the centre of mass follows their volumes.
TEST_F(Primitives, GeometryPartsEditingAndCentreOfMass) {
    using namespace GeometryTest;
    CollectionSpec c;
    c.modelKey = 0x5150;
    BoundsSpec root, front, rear, ghost, cloud;
    root.childCount = 4;
    root.firstChild = 1;
    root.flags = 0x02;
    front.position[2] = 1000;
    front.halfExtents[0] = 500;
    front.flags = 0x44; // a box that hits bodies
    front.nameKey = 0xF00;
    rear.position[2] = -1000;
    rear.flags = 0x46;
    rear.nameKey = 0xBAC;
    ghost.flags = 0x48 | 0x20; // left out of the tree pass
    cloud.flags = 0x10;
    cloud.cloudIndex = 0;
    cloud.nameKey = 0xF00;
    c.bounds = {root, front, rear, ghost, cloud};
    c.clouds = {{{0, -1, 0, 0}, {0, -1, 1, 0}}};
    PackImage pack(WritePack({c}));
    ASSERT_EQ(pack.Load(), 1);
    const CollisionGeometry::Collection* geometry = CollisionGeometry::Lookup(0x5150);
    ASSERT_NE(geometry, nullptr);

    // The pack outlives the body, whose point cloud lies in it.
    auto owner = std::make_unique<Owner>("box", 2);
    RigidBody* body = Make(*owner, geometry);
    ASSERT_NE(body, nullptr);
    const std::vector<const Primitive*> parts = ListOf(*body);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->userWord, 0xF00u);
    EXPECT_EQ(parts[0]->localPosition.z, 1.0f);
    EXPECT_EQ(parts[0]->localPosition.y, 0.25f);
    EXPECT_EQ(parts[1]->flags, 0x3u);
    EXPECT_NE(parts[0]->id, parts[1]->id);
    // |(0, 0.25, 1)| + |(0.5, 0.5, 0.5)|
    EXPECT_NEAR(body->GetBoundingRadius(), std::sqrt(1.0625f) + std::sqrt(0.75f), 1e-5f);
    const RigidBody::Mesh* mesh = body->GetFirstMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->count, 2u);
    EXPECT_EQ(mesh->vertices[1].z, 1.0f);
    EXPECT_EQ(mesh->flags & RigidBody::Mesh::kOwnsVertices, 0); // used in place
    EXPECT_EQ(body->NextMesh(mesh), nullptr);

    // The owner key switches its box and its cloud out and back; the null
    // key does nothing.
    body->EnableCollisionWith(0xF00, false);
    EXPECT_NE(parts[0]->flags & Primitive::kExcluded, 0u);
    EXPECT_EQ(parts[1]->flags & Primitive::kExcluded, 0u);
    EXPECT_NE(mesh->flags & RigidBody::Mesh::kExcluded, 0);
    body->EnableCollisionWith(0, true);
    EXPECT_NE(parts[0]->flags & Primitive::kExcluded, 0u);
    body->EnableCollisionWith(0xF00, true);
    EXPECT_EQ(parts[0]->flags & Primitive::kExcluded, 0u);
    EXPECT_EQ(mesh->flags & RigidBody::Mesh::kExcluded, 0);

    // Volume-weighted: the front box (1 m^3) and the rear one (1 m^3).
    ASSERT_TRUE(body->ComputeCenterOfMass());
    EXPECT_NEAR(body->GetCenterOfMass().z, 0.0f, 1e-6f);
    EXPECT_NEAR(body->GetCenterOfMass().y, 0.25f, 1e-6f);

    // Editing by id; an id the body lacks is ignored and answers nothing.
    const uint32_t unknown = parts[0]->id + parts[1]->id + 1;
    uint32_t type = 99;
    EXPECT_FALSE(body->GetPrimitive(unknown, nullptr, nullptr, nullptr, &type));
    EXPECT_EQ(type, 99u);
    const Vector3 bigger{3, 0.5f, 0.5f};
    body->BeginPrimitiveEdit();
    body->SetPrimitive(unknown, nullptr, &bigger);
    body->SetPrimitive(parts[1]->id, nullptr, &bigger);
    body->EndPrimitiveEdit();
    Vector3 half;
    uint32_t user = 0;
    ASSERT_TRUE(body->GetPrimitive(parts[1]->id, nullptr, &user, &half, &type));
    EXPECT_EQ(half.x, 3.0f);
    EXPECT_EQ(user, 0xBACu);
    EXPECT_EQ(type, uint32_t(Primitive::kBox));
    EXPECT_EQ(parts[0]->halfExtents.x, 0.5f);
    EXPECT_NEAR(body->GetBoundingRadius(), std::sqrt(1.0625f) + std::sqrt(9.5f), 1e-5f);
    // Now the rear box is six times the front one.
    ASSERT_TRUE(body->ComputeCenterOfMass());
    EXPECT_NEAR(body->GetCenterOfMass().z, (1.0f - 6.0f) / 7.0f, 1e-5f);

    // Without primitives that collide with bodies there is no centre.
    body->BeginPrimitiveEdit();
    const Vector3 flat{0, 0, 0};
    body->SetPrimitive(parts[0]->id, nullptr, &flat);
    body->SetPrimitive(parts[1]->id, nullptr, &flat);
    body->EndPrimitiveEdit();
    EXPECT_FALSE(body->ComputeCenterOfMass());
    EXPECT_EQ(body->GetCenterOfMass().z, 0.0f);

    owner.reset();
    EXPECT_EQ(pack.Unload(), 1);
}

// Copied point clouds belong to the body and outlive the caller's data.
TEST_F(Primitives, CopiedPointCloudsAreTheBodysOwn) {
    Owner owner("box", 2);
    RigidBody* body = Make(owner);
    std::vector<bVector3> points = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    body->AddMesh(7, points.data(), 2, 0xAB, nullptr, false);
    body->AddMesh(8, nullptr, 5, 0xAB, nullptr, false); // nothing to add
    points.assign(2, bVector3{9, 9, 9, 0});
    const RigidBody::Mesh* mesh = body->GetFirstMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(body->NextMesh(mesh), nullptr);
    EXPECT_NE(mesh->flags & RigidBody::Mesh::kOwnsVertices, 0);
    EXPECT_EQ(mesh->vertices[1].y, 5.0f);
    EXPECT_EQ(mesh->userWord, 7u);
}

} // namespace
