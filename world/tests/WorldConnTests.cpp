/*
 * Checks how simulated objects hand their transforms and velocities to the render side. A body is
 * found by world id, shared by the References and connections that hold it, and dropped with its
 * last holder. Data arrives either as a one-shot packet or through a connection that asks its
 * Source during ServiceAll, and is turned from simulation axes (x, y, z) into render axes (z, -x,
 * y) on the way. Init and Shutdown make and remove the server that owns the bodies, and the last
 * test runs them while holders are alive.
 */
#include "game/sim/SimObject.h"
#include "world/WorldConn.h"
#include "world/WorldConnPackets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace WorldConn;

namespace {

// A simulated object that serves its body connection from plain fields.
class Source : public Sim::Object {
public:
    // Returning false leaves the packet unfilled, which is how a test plays a feed that has
    // stopped. The cast is unchecked, so a Source must open nothing but body connections.
    bool OnService(Sim::Connection*, Sim::Packet* packet) override {
        if (!serve) return false;
        auto* p = static_cast<Pkt_Body_Service*>(packet);
        p->mMatrix = matrix;
        p->mVelocity = velocity;
        return true;
    }
    // The result is null when no server is running. Otherwise the caller ends the connection with
    // CloseConnection on the same Source.
    WorldBodyConn* Open(uint32_t worldId) {
        const Pkt_Body_Open open(matrix, worldId);
        return static_cast<WorldBodyConn*>(OpenConnection(open.ConnectionClass().GetValue(), open));
    }
    bool serve = true;
    Matrix4 matrix = Matrix4Identity();
    Vector3 velocity{0, 0, 0};
};

class WorldConnections : public ::testing::Test {
protected:
    void SetUp() override { Init(); }
    void TearDown() override { Shutdown(); }
    // Goes through the server, so call it only between Init and Shutdown.
    static size_t Bodies() { return GetServer()->CountBodies(); }
};

TEST(WorldConnAxes, SimulationTransformsBecomeRenderTransforms) {
    const Matrix4 identity = Matrix4Identity();
    // Rows and columns are both reordered, which is why the identity comes out unchanged.
    const Matrix4 r = ToRenderMatrix(identity);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(r.m[i][j], identity.m[i][j]) << i << j;
    Matrix4 s = Matrix4Identity();
    s.m[3][0] = 1, s.m[3][1] = 2, s.m[3][2] = 3;
    const Matrix4 placed = ToRenderMatrix(s);
    EXPECT_EQ(placed.m[3][0], 3.0f);
    EXPECT_EQ(placed.m[3][1], -1.0f);
    EXPECT_EQ(placed.m[3][2], 2.0f);
    // Heading along the simulation's +z: render row 0 is (1, 0, 0).
    EXPECT_EQ(placed.m[0][0], 1.0f);
    EXPECT_EQ(placed.m[0][1], 0.0f);
    // A car turned to face the simulation's +x: render x along (0, -1, 0).
    Matrix4 turned{};
    // Simulation row 2, the heading (1, 0, 0), becomes render row 0 as (0, -1, 0). Row 0, (0, 0,
    // -1), maps to (-1, 0, 0) and is negated into render row 1, giving (1, 0, 0).
    turned.m[0][2] = -1, turned.m[1][1] = 1, turned.m[2][0] = 1, turned.m[3][3] = 1;
    const Matrix4 t = ToRenderMatrix(turned);
    EXPECT_EQ(t.m[0][1], -1.0f);
    EXPECT_EQ(t.m[1][0], 1.0f);
    EXPECT_EQ(t.m[2][2], 1.0f);
    const bVector3 v = ToRenderVector(Vector3{1, 2, 3});
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, -1.0f);
    EXPECT_EQ(v.z, 2.0f);
}

TEST_F(WorldConnections, ReferencesShareCountedBodies) {
    // The count spans all References, so the test compares against its starting value. An unbound
    // Reference counts too, hence 3 below.
    const int before = Reference::Count();
    {
        Reference none(0);
        EXPECT_FALSE(none.IsBound());
        EXPECT_EQ(Bodies(), 0u) << "id 0 makes no body";
        auto a = std::make_unique<Reference>(5);
        Reference b(5);
        EXPECT_EQ(Reference::Count(), before + 3);
        ASSERT_TRUE(a->IsBound());
        EXPECT_EQ(a->GetBody(), b.GetBody());
        EXPECT_EQ(a->GetBody()->GetReferences(), 2);
        a.reset();
        EXPECT_EQ(Bodies(), 1u) << "kept by the second holder";
        b.Set(0);
        EXPECT_EQ(Bodies(), 0u) << "id 0 on a bound reference lets its body go";
        // Released, then bound again by Set, even with the same id.
        b.Set(6);
        b.Release();
        EXPECT_FALSE(b.IsBound());
        EXPECT_EQ(b.GetWorldID(), 6u);
        // Release keeps the id, so Set must look at whether the reference is bound and not just at
        // whether the id differs.
        b.Set(6);
        EXPECT_TRUE(b.IsBound());
        EXPECT_EQ(Bodies(), 1u);
    }
    EXPECT_EQ(Bodies(), 0u);
    EXPECT_EQ(Reference::Count(), before);
}

TEST_F(WorldConnections, AOneShotUpdateLastsOnlyWhileSomeoneHoldsTheBody) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 4.0f;
    const Pkt_Body_Send send(m, 9);
    EXPECT_TRUE(Sim::SendPacket(kWorldService, send));
    EXPECT_EQ(Bodies(), 0u) << "nobody references id 9";
    // The reference makes the body, so the same packet now has somewhere to stay. Its simulation x
    // of 4 arrives as render y -4.
    Reference held(9);
    EXPECT_TRUE(Sim::SendPacket(kWorldService, send));
    ASSERT_NE(held.GetMatrix(), nullptr);
    EXPECT_EQ(held.GetMatrix()->m[3][1], -4.0f);
    EXPECT_EQ(held.GetBody()->GetAge(), 0.0f);
}

TEST_F(WorldConnections, AccelerationComesFromTheChangeOfVelocityOnceTheBodyHasAnAge) {
    Source source;
    source.velocity = Vector3{0, 0, 10};
    WorldBodyConn* c = source.Open(0x1000001);
    ASSERT_NE(c, nullptr);
    Reference view(0x1000001);
    ServiceAll(1.0f / 60.0f);
    EXPECT_EQ(view.GetAcceleration()->x, 0.0f) << "the first service gives none";
    EXPECT_EQ(view.GetVelocity()->x, 10.0f);
    ServiceAll(1.0f / 60.0f);
    EXPECT_EQ(view.GetAcceleration()->x, 0.0f) << "constant velocity";
    // Simulation z is render x, so the change is 11 - 10 over 0.5 s, which gives 2.
    source.velocity = Vector3{0, 0, 11};
    ServiceAll(0.5f);
    EXPECT_FLOAT_EQ(view.GetAcceleration()->x, 2.0f);
    ServiceAll(0.0f);
    EXPECT_TRUE(std::isfinite(view.GetAcceleration()->x)) << "a frame without time";
    // A stopped feed keeps the last transform and velocity, without
    // acceleration, and starts its estimate again afterwards.
    source.matrix.m[3][2] = 7.0f;
    ServiceAll(1.0f / 60.0f);
    // The velocity of 30 set next must not get through while the source refuses; the view stays at
    // 11.
    source.serve = false;
    source.velocity = Vector3{0, 0, 30};
    ServiceAll(1.0f / 60.0f);
    EXPECT_EQ(view.GetMatrix()->m[3][2], 0.0f);
    EXPECT_EQ(view.GetMatrix()->m[3][0], 7.0f);
    EXPECT_EQ(view.GetVelocity()->x, 11.0f);
    EXPECT_EQ(view.GetAcceleration()->x, 0.0f);
    EXPECT_EQ(view.GetBody()->GetAge(), 0.0f);
    source.serve = true;
    // Measured against the old 11, the jump to 30 within 1/60 s would read as 1140. The age of 0
    // suppresses that.
    ServiceAll(1.0f / 60.0f);
    EXPECT_EQ(view.GetAcceleration()->x, 0.0f);
    source.CloseConnection(c);
    EXPECT_EQ(Bodies(), 1u) << "the view still holds it";
}

TEST_F(WorldConnections, CallerErrorsAndALateShutdownLeaveNothingBroken) {
    GetServer()->ReleaseBody(77); // ignored with a diagnostic
    Source source;
    WorldBodyConn* c = source.Open(3);
    Reference view(3);
    // Both the connection and the view outlive their server here. The view must come unbound, and
    // servicing the connection must do no harm.
    Shutdown();
    EXPECT_FALSE(view.IsBound());
    EXPECT_EQ(view.GetMatrix(), nullptr);
    ServiceAll(1.0f); // the connection's server has gone
    Init();
    view.Set(3);
    EXPECT_TRUE(view.IsBound()) << "binds to the new server";
    // Without a server a body connection cannot be opened.
    Shutdown();
    EXPECT_EQ(source.Open(4), nullptr);
    // The source closes its connection, opened under the first server, while a later one is
    // running; TearDown then has a server to shut down.
    Init();
    source.CloseConnection(c);
}

} // namespace
