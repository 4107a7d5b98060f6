/*
 * Checks the life of a physics object and its ties to the rest of the simulation: handles, death
 * and collection, the body connection to the world, owners and players, and collision listeners.
 * The file stands in for the world by registering a connection class and a packet handler before
 * the tests run. The connection counts how often it is opened and closed, and the handler keeps
 * the packets it receives, so a test can see what the object sent or opened.
 */
#include "BehaviorTestKit.h"

#include "game/events/Collision.h"
#include "game/sim/Activity.h"
#include "game/sim/Connection.h"
#include "game/sim/Player.h"
#include "world/WorldConnPackets.h"

namespace BehaviorTest {
namespace {

using Strings = std::vector<std::string>;

uint32_t Handle(const ISimable& s) {
    return ISimable::HandleValue(s.GetInstanceHandle());
}

// The world's side of a body connection, as far as these tests need it: it
// keeps its source and the open packet's world id.
class BodyConnection : public Sim::Connection {
public:
    // The open packet is cast without a check, so this class may only be registered for a service
    // opened with a Pkt_Body_Open. The world id is copied out, leaving no need for the packet
    // later.
    explicit BodyConnection(const Sim::ConnectionData& data)
        : Sim::Connection(data),
          worldId(static_cast<const WorldConn::Pkt_Body_Open*>(data.openPacket)->mWorldId) {
        ++opened;
    }
    ~BodyConnection() override { ++closed; }
    static Sim::Connection* Create(const Sim::ConnectionData& data) { return new BodyConnection(data); }
    uint32_t worldId;
    // The counts run on through the whole program and are not reset, so a test notes them first
    // and compares differences.
    static inline int opened = 0;
    static inline int closed = 0;
};
Sim::ConnectionFactory::Prototype gBodyConnection(UCrc32("WorldBodyConn"), &BodyConnection::Create);

// What the world receives through Sim::SendPacket.
std::vector<WorldConn::Pkt_Body_Send> gSent;
// A packet meant for another service is refused with false and not recorded. An accepted one is
// stored as a copy, so a test can read it after the send has returned.
bool UpdateBody(UCrc32 service, const Sim::Packet& packet) {
    if (!(service == WorldConn::kWorldService)) return false;
    gSent.push_back(static_cast<const WorldConn::Pkt_Body_Send&>(packet));
    return true;
}
Sim::OneShotHandler gUpdateBody(UCrc32("World_UpdateBody"), &UpdateBody);

// A player's entity.
class PlayerEntity : public Sim::Entity, public IPlayer {
public:
    PlayerEntity() : Sim::Entity(1), IPlayer(this, true) {}
};

const Matrix4 kIdentityMatrix = Matrix4Identity();

// The callback is empty because the tests only count registrations.
struct Listener : Sim::Collision::IListener {
    void OnCollision(const Sim::Collision::Info&) override {}
};

TEST_F(Fixture, ObjectsTakeSerialHandlesAndAreFoundOnlyWhileTheyLive) {
    auto a = std::make_unique<TestObject>();
    auto b = std::make_unique<TestObject>(kOrdered, 0x5000u);
    // Handles are consecutive numbers, so two objects made one after the other differ by exactly
    // 1.
    EXPECT_EQ(Handle(*b), Handle(*a) + 1);
    EXPECT_EQ(ISimable::FindInstance(a->GetInstanceHandle()), a.get());
    // Without an id from the creator, the world id is the handle number with kSimableWorldIdBit
    // set.
    EXPECT_EQ(a->GetWorldID(), Handle(*a) | kSimableWorldIdBit);
    EXPECT_EQ(b->GetWorldID(), 0x5000u); // a world id given by the creator stays
    EXPECT_EQ(a->GetSimableType(), 1);
    EXPECT_EQ(a->GetAttributes().GetCollectionKey(), Attrib::StringToKey(kOrdered));
    EXPECT_NE(a->GetTaskHandle(), nullptr);
    // The expected pointer is made with a static_cast because an interface base can lie at another
    // address than the object itself.
    EXPECT_EQ(static_cast<const UCOM::Object*>(a.get())->QueryInterface<IBody>(),
              static_cast<IBody*>(a.get()));
    EXPECT_EQ(static_cast<const UCOM::Object*>(a.get())->QueryInterface<IAttachable>(),
              static_cast<IAttachable*>(a.get()));

    // The handle has to be read before the object goes; afterwards it is a number that must find
    // nothing. The other handle lies 1000 past the newest one and was not given out in this test.
    const HSIMABLE gone = a->GetInstanceHandle();
    a.reset();
    const HSIMABLE unknown = reinterpret_cast<HSIMABLE>(uintptr_t(Handle(*b) + 1000));
    for (HSIMABLE h : {HSIMABLE(nullptr), gone, unknown})
        EXPECT_EQ(ISimable::FindInstance(h), nullptr) << ISimable::HandleValue(h);

    // Without a rigid body the body queries answer rest and identity.
    Matrix4 m;
    b->GetTransform(m);
    EXPECT_EQ(std::memcmp(&m, &kIdentityMatrix, sizeof m), 0);
    // Starting from ones shows that the call writes the vector: left untouched, the sum would be 3
    // and not 0.
    Vector3 v{1, 1, 1};
    b->GetLinearVelocity(v);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    b->GetDimension(v);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    EXPECT_EQ(b->GetPosition().y, 0.0f);
    EXPECT_FALSE(b->IsRigidBodySimple());
    // An object without a rigid body counts as complex, so a true answer here does not prove that
    // there is a body.
    EXPECT_TRUE(b->IsRigidBodyComplex());
    b->DebugRigidBody(); // nothing to forward to

    // The cause lives in the object's holder.
    ISimable* simable = b.get();
    simable->SetCause(reinterpret_cast<HCAUSE>(7), 2.5f);
    EXPECT_EQ(simable->GetCause(), reinterpret_cast<HCAUSE>(7));
    EXPECT_EQ(simable->GetCauseTime(), 2.5f);
}

TEST_F(Fixture, AKilledObjectFinishesItsStepThenRestsUntilTheNextCollection) {
    // Made with a plain new because CollectGarbage deletes it. An owning pointer or a local object
    // would be destroyed a second time.
    auto* object = new TestObject();
    const HSIMABLE handle = object->GetInstanceHandle();
    LoggingBehavior* killer =
        static_cast<LoggingBehavior*>(object->Load(BEHAVIOR_MECHANIC_RIGIDBODY, kBehaviorA));
    object->Load(BEHAVIOR_MECHANIC_AI, kBehaviorB);
    killer->onStep = [object](LoggingBehavior&) { object->Kill(); };
    Log().clear();
    Step();
    // The kill comes from the first behaviour, yet the second still gets its step: death takes
    // effect from the next step on.
    EXPECT_EQ(Log(), (Strings{"object:update", "TestBehaviorA:step", "TestBehaviorB:step"}));
    EXPECT_TRUE(object->IsDead());

    Log().clear();
    Step();
    EXPECT_EQ(object->Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorC), nullptr);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(ISimable::FindInstance(handle), object); // kept until the pass

    // Up to this pass the dead object neither steps nor accepts a behaviour, but its handle still
    // finds it. From here on the pointer object dangles.
    PhysicsObject::CollectGarbage();
    EXPECT_EQ(ISimable::FindInstance(handle), nullptr);
    // The subclass goes first; then the behaviours in mechanic key order.
    EXPECT_EQ(Log(), (Strings{"object:dtor", "TestBehaviorB:dtor", "TestBehaviorA:change:AI",
                              "TestBehaviorA:dtor"}));
    EXPECT_EQ(Sim::CountTasks(), 1u); // marked removed, dropped at the next tick
    Sim::BeginTaskTick();
    EXPECT_EQ(Sim::CountTasks(), 0u);
}

// The connection belongs to the object and not to the rigid body: it opens with the first rigid
// body, outlasts its replacement and removal, and closes when the object is killed.
TEST_F(Fixture, TheBodyConnectionOpensOnceAndServesTheRigidBodyOrRest) {
    TestObject object;
    const int opened = BodyConnection::opened, closed = BodyConnection::closed;
    object.Load(BEHAVIOR_MECHANIC_ENGINE, kBehaviorA);
    // A behaviour in another mechanic does not open the connection.
    EXPECT_EQ(object.GetBodyConnection(), nullptr);

    auto* body = static_cast<TestRigidBody*>(object.Load(BEHAVIOR_MECHANIC_RIGIDBODY, kRigidBodyA));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(object.GetRigidBody(), static_cast<IRigidBody*>(body));
    Sim::Connection* connection = object.GetBodyConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(BodyConnection::opened, opened + 1);
    EXPECT_EQ(static_cast<BodyConnection*>(connection)->worldId, object.GetWorldID());

    body->position = Vector3{1, 2, 3};
    body->velocity = Vector3{4, 5, 6};
    body->matrix.m[0][0] = -1.0f;
    WorldConn::Pkt_Body_Service packet;
    // The service packet joins the body's matrix with its position in row 3: m[0][0] is the -1 set
    // above, m[3][1] is the y of 2, and m[3][3] stays 1.
    ASSERT_TRUE(connection->Service(&packet));
    EXPECT_EQ(packet.mMatrix.m[0][0], -1.0f);
    EXPECT_EQ(packet.mMatrix.m[3][1], 2.0f);
    EXPECT_EQ(packet.mMatrix.m[3][3], 1.0f);
    EXPECT_EQ(packet.mVelocity.z, 6.0f);
    EXPECT_EQ(object.GetPosition().z, 3.0f);
    object.DebugRigidBody();
    EXPECT_EQ(Log().back(), "TestRigidBodyA:debug");

    // A rigid body of another class replaces it on the same connection.
    auto* other = static_cast<TestRigidBody*>(object.Load(BEHAVIOR_MECHANIC_RIGIDBODY, kRigidBodyB));
    // The first body was destroyed by this load, so the pointer body must not be used any more.
    EXPECT_EQ(object.GetRigidBody(), static_cast<IRigidBody*>(other));
    EXPECT_EQ(object.GetBodyConnection(), connection);
    EXPECT_EQ(BodyConnection::opened, opened + 1);

    // Without a rigid body the connection is served identity and rest.
    object.UnloadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY);
    EXPECT_EQ(object.GetRigidBody(), nullptr);
    WorldConn::Pkt_Body_Service rest;
    // Values away from rest are put in first, so the checks below prove that serving overwrites
    // them.
    rest.mMatrix.m[1][1] = 9.0f;
    rest.mVelocity = Vector3{1, 1, 1};
    ASSERT_TRUE(connection->Service(&rest));
    EXPECT_EQ(std::memcmp(&rest.mMatrix, &kIdentityMatrix, sizeof rest.mMatrix), 0);
    EXPECT_EQ(rest.mVelocity.x + rest.mVelocity.y + rest.mVelocity.z, 0.0f);

    // A placed body is sent once, without a connection.
    gSent.clear();
    EXPECT_TRUE(object.SendBodyPacket());
    // The packet arrives through UpdateBody above, which shows it was addressed to the world
    // service.
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].mWorldId, object.GetWorldID());

    object.Kill();
    // The kill alone closes the connection, without waiting for a collection pass; the pointer
    // connection is dead from here.
    EXPECT_EQ(object.GetBodyConnection(), nullptr);
    EXPECT_EQ(BodyConnection::closed, closed + 1);
}

// The owner queries follow the chain upwards and must end even when it runs in a circle that does
// not contain the starting object.
TEST_F(Fixture, OwnerChainsEndAtPlayersAtTheirEndsAndInLoops) {
    TestObject a, b, c, d;
    auto player = std::unique_ptr<PlayerEntity>(new PlayerEntity);
    // a -> b -> c -> b: a loop that never comes back to a.
    a.SetOwner(&b);
    b.SetOwner(&c);
    c.SetOwner(&b);
    EXPECT_FALSE(a.IsOwnedByPlayer());
    EXPECT_FALSE(a.IsOwnedBy(&d));
    // Ownership reaches through several links: a belongs to b, and b to c.
    EXPECT_TRUE(a.IsOwnedBy(&c));
    EXPECT_FALSE(a.IsOwnedBy(nullptr));
    EXPECT_EQ(a.GetOwner(), &b);

    // d owns itself: no player, no loop.
    d.SetOwner(&d);
    EXPECT_FALSE(d.IsOwnedByPlayer());
    EXPECT_TRUE(d.IsOwnedBy(&d));

    // A player's entity makes c a player's, and everything c owns.
    c.Load(BEHAVIOR_MECHANIC_AI, kBehaviorA);
    Log().clear();
    // Attaching from the entity's side sets both ends, and the object passes the news to its
    // behaviours.
    EXPECT_TRUE(player->AttachPhysics(&c));
    EXPECT_EQ(Log(), (Strings{"TestBehaviorA:attached"}));
    EXPECT_TRUE(c.IsPlayer());
    EXPECT_EQ(c.GetPlayer(), static_cast<IPlayer*>(player.get()));
    EXPECT_EQ(c.GetEntity(), static_cast<Sim::IEntity*>(player.get()));
    EXPECT_FALSE(c.Attach(static_cast<Sim::IEntity*>(player.get()))); // already the entity
    EXPECT_TRUE(a.IsOwnedByPlayer());
    EXPECT_TRUE(b.IsOwnedByPlayer());
    c.SetOwner(nullptr);
    // The query looks at owners and not at the object itself. The owner of b is c, a player's
    // object, so b qualifies; c is a player's object but now has no owner, so it does not.
    EXPECT_TRUE(b.IsOwnedByPlayer());
    EXPECT_FALSE(c.IsOwnedByPlayer());

    c.DetachEntity();
    EXPECT_FALSE(c.IsPlayer());
    // Detaching from the object's side clears the entity's end as well.
    EXPECT_EQ(static_cast<Sim::IEntity*>(player.get())->GetSimable(), nullptr);
    EXPECT_EQ(Log().back(), "TestBehaviorA:detached");
    c.AttachEntity(player.get());
    EXPECT_TRUE(c.IsPlayer());
    c.AttachEntity(nullptr);
    EXPECT_EQ(c.GetEntity(), nullptr);
}

TEST_F(Fixture, NoCollisionListenerOutlivesItsObject) {
    Listener listener, other;
    auto* object = new TestObject();
    // Taken now, because the listeners are counted by this key after the object is gone.
    const uint32_t key = Handle(*object);
    EXPECT_TRUE(Sim::Collision::AddListenerForObject(&listener, static_cast<ISimable*>(object), "Effects"));
    EXPECT_TRUE(Sim::Collision::AddListener(&other, key, "ChassisHuman"));
    EXPECT_TRUE(Sim::Collision::AddListener(&other, key + 1000, "ChassisHuman"));
    // One listener was added by object and one by number, and both count under the same key, which
    // is therefore the object's handle number.
    EXPECT_EQ(Sim::Collision::CountListeners(key), 2u);
    object->Kill();
    PhysicsObject::CollectGarbage();
    EXPECT_EQ(Sim::Collision::CountListeners(key), 0u);
    // Only the dead object's key is cleared; a listener under another key stays.
    EXPECT_EQ(Sim::Collision::CountListeners(key + 1000), 1u);
}

} // namespace
} // namespace BehaviorTest
