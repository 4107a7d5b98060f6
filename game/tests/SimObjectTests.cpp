/*
 * Checks the objects that a simulation is built from: simables and their handles, players,
 * connections, one-shot packets, models, activities and entities. Small test classes implement
 * just enough of each interface to be created and to count the callbacks they get. The test
 * packets, the connection factory and the one-shot handler meet through the class name
 * TestRenderConn. Attachments are checked from both sides and through the destruction of a
 * partner. Models, activities and entities given up with Release live on until
 * Sim::FlushDeferredReleases, so the checks around that call depend on its place.
 */
#include "SimTestUtil.h"

#include "game/sim/Connection.h"
#include "game/sim/Model.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"

#include <memory>

namespace {

// A simulated object that only carries its handle.
class TestSimable : public Sim::Object, public ISimable {
public:
    // Sim::Object is the first base, so it is already built when ISimable receives this and can
    // join the object's interface list. That is what lets QueryInterface<ISimable> find the object
    // from a plain Sim::Object pointer.
    TestSimable() : Sim::Object(1), ISimable(this) {}
    int GetSimableType() const override { return 0; }
    void Kill() override {}
    bool Attach(UCOM::IUnknown*) override { return false; }
    bool Detach(UCOM::IUnknown*) override { return false; }
    const Sim::Attachments* GetAttachments() const override { return nullptr; }
    bool AttachEntity(Sim::IEntity*) override { return false; }
    void DetachEntity() override {}
    IPlayer* GetPlayer() const override { return nullptr; }
    bool IsPlayer() const override { return false; }
    bool IsOwnedByPlayer() const override { return false; }
    Sim::IEntity* GetEntity() const override { return nullptr; }
    void DebugRigidBody() override {}
    HSIMABLE GetOwnerHandle() const override { return nullptr; }
    ISimable* GetOwner() const override { return nullptr; }
    bool IsOwnedBy(const ISimable*) const override { return false; }
    void SetOwner(const ISimable*) override {}
    const Attrib::Instance& GetAttributes() const override {
        return *static_cast<const Attrib::Instance*>(nullptr);
    }
    WCollisionTri& GetGroundTriangle() override { return *static_cast<WCollisionTri*>(nullptr); }
    const WCollisionTri& GetGroundTriangle() const override {
        return *static_cast<const WCollisionTri*>(nullptr);
    }
    IRigidBody* GetRigidBody() override { return nullptr; }
    const IRigidBody* GetRigidBody() const override { return nullptr; }
    bool IsRigidBodySimple() const override { return false; }
    bool IsRigidBodyComplex() const override { return true; }
    const Vector3& GetPosition() const override { return mPosition; }
    void GetTransform(Matrix4&) const override {}
    void GetLinearVelocity(Vector3& out) const override { out = mPosition; }
    void GetAngularVelocity(Vector3& out) const override { out = mPosition; }
    // Passing 0 asks for an ID made from the handle: its value with kSimableWorldIdBit set. A
    // given ID is kept as it is, so 0x42 stays 0x42.
    uint32_t GetWorldID() const override { return MakeWorldID(0); }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    EventSequencer::IEngine* ProcessStimulus(uint32_t) override { return nullptr; }
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }

private:
    Vector3 mPosition{};
};

// An attachable object with a simulated body.
class Body : public TestSimable, public IAttachable {
public:
    Body() : IAttachable(this), mList(this) {}
    // The list is emptied here, while the members and bases are still whole and OnDetached still
    // reaches this class. Partners drop their pointers in response, which is why a model's
    // GetAttachedBody and an entity's GetSimable turn null when the body dies.
    ~Body() override { mList.DetachAll(); }
    bool Attach(UCOM::IUnknown* o) override { return mList.Attach(o); }
    bool Detach(UCOM::IUnknown* o) override { return mList.Detach(o); }
    bool IsAttached(const UCOM::IUnknown* o) const override { return mList.IsAttached(o); }
    void OnAttached(IAttachable*) override { ++attached; }
    void OnDetached(IAttachable*) override { ++detached; }
    const Sim::Attachments* GetAttachments() const override { return &mList; }
    // Raised by the callbacks, so a test can tell that one attach or detach was reported exactly
    // once.
    int attached = 0, detached = 0;

private:
    Sim::Attachments mList;
};

TEST_F(SimTest, SimableHandlesFindLiveObjectsOnly) {
    EXPECT_EQ(ISimable::FindInstance(nullptr), nullptr);
    // The loop fills the table to its limit only if no simable is left over from elsewhere. A
    // leftover would take a slot, and the last object made here would fail its lookup.
    std::vector<std::unique_ptr<TestSimable>> live;
    for (unsigned i = 0; i < kMaxSimables; ++i)
        live.push_back(std::make_unique<TestSimable>());
    for (unsigned i = 0; i < live.size(); ++i) {
        EXPECT_EQ(ISimable::FindInstance(live[i]->GetInstanceHandle()), live[i].get()) << i;
        if (i > 0) {
            // Only the order of the values is checked, not that they rise by one.
            EXPECT_GT(ISimable::HandleValue(live[i]->GetInstanceHandle()),
                      ISimable::HandleValue(live[i - 1]->GetInstanceHandle()));
        }
    }
    // One more than the table holds is left out, findable by nothing.
    auto extra = std::make_unique<TestSimable>();
    EXPECT_EQ(ISimable::FindInstance(extra->GetInstanceHandle()), nullptr);
    EXPECT_EQ(ISimable::Count(), kMaxSimables);
    extra.reset();

    // A destroyed object's handle finds nothing, and handles are never reused.
    const HSIMABLE gone = live[100]->GetInstanceHandle();
    // Erasing destroys the object and frees its slot, without which fresh would be left out of the
    // full table as extra was. The index assumes that kMaxSimables is greater than 100.
    live.erase(live.begin() + 100);
    EXPECT_EQ(ISimable::FindInstance(gone), nullptr);
    auto fresh = std::make_unique<TestSimable>();
    EXPECT_GT(ISimable::HandleValue(fresh->GetInstanceHandle()), ISimable::HandleValue(gone));
    EXPECT_EQ(ISimable::FindInstance(fresh->GetInstanceHandle()), fresh.get());
    EXPECT_EQ(fresh->GetWorldID(), ISimable::HandleValue(fresh->GetInstanceHandle()) | kSimableWorldIdBit);
    EXPECT_EQ(fresh->MakeWorldID(0x42), 0x42u);
    // Objects can be found through their interface list too.
    EXPECT_EQ(static_cast<Sim::Object*>(fresh.get())->QueryInterface<ISimable>(), fresh.get());
}

struct TestPlayer : UCOM::Object, IPlayer {
    // The flag is handed to IPlayer as an argument because its constructor runs before this class
    // exists, when a call to IsLocal could not reach the override below. The member repeats the
    // flag for later calls.
    explicit TestPlayer(bool local) : IPlayer(this, local), local(local) {}
    bool IsLocal() const override { return local; }
    bool local;
};

TEST_F(SimTest, PlayersJoinAllAndLocalOrRemoteLists) {
    EXPECT_EQ(Sim::CountPlayers(), 0u);
    EXPECT_EQ(IPlayer::GetFirst(PLAYER_LOCAL), nullptr);
    {
        // The lists keep the order of construction: all players run local1, remote, local2, while
        // the local list goes straight from local1 to local2.
        TestPlayer local1(true), remote(false), local2(true);
        EXPECT_EQ(Sim::CountPlayers(), 3u);
        EXPECT_EQ(Sim::CountLocalPlayers(), 2u);
        EXPECT_EQ(IPlayer::GetFirst(PLAYER_ALL), &local1);
        EXPECT_EQ(IPlayer::Next(&local1, PLAYER_ALL), &remote);
        EXPECT_EQ(IPlayer::GetFirst(PLAYER_LOCAL), &local1);
        EXPECT_EQ(IPlayer::Next(&local1, PLAYER_LOCAL), &local2);
        EXPECT_EQ(IPlayer::GetFirst(PLAYER_REMOTE), &remote);
        EXPECT_TRUE(remote.IsInList(PLAYER_REMOTE));
        EXPECT_FALSE(remote.IsInList(PLAYER_LOCAL));
        EXPECT_EQ(static_cast<UCOM::Object&>(local1).QueryInterface<IPlayer>(), &local1);
    }
    // The players died at the end of the block, so the zero counts show that destruction takes
    // them off both lists.
    EXPECT_EQ(Sim::CountPlayers(), 0u);
    EXPECT_EQ(Sim::CountLocalPlayers(), 0u);
}

// A packet and connection kind registered for the tests.
struct TestOpen : Sim::Packet {
    // The connection class selects the factory entry and the one-shot handler. The packet name
    // does not take part in that choice; it tells packets of one class apart.
    UCrc32 ConnectionClass() const override {
        static const UCrc32 k("TestRenderConn");
        return k;
    }
    UCrc32 PacketName() const override {
        static const UCrc32 k("Pkt_Test_Open");
        return k;
    }
    unsigned Size() const override { return sizeof(*this); }
};
struct TestService : TestOpen {
    // Raised once for each time a source or model serves the packet. A value that stays at 1 after
    // a refused service shows that no handler was reached.
    int filled = 0;
    UCrc32 PacketName() const override { return UCrc32("Pkt_Test_Service"); }
};
struct Unregistered : TestOpen {
    UCrc32 ConnectionClass() const override { return UCrc32("NoSuchConn"); }
};

struct TestConnection : Sim::Connection {
    // Keeps the name instead of the pointer, so the open packet need not outlive the call that
    // opens the connection.
    explicit TestConnection(const Sim::ConnectionData& d)
        : Sim::Connection(d), openName(d.openPacket->PacketName()) {}
    static Sim::Connection* Create(const Sim::ConnectionData& d) {
        // The value 0xDEAD makes the factory return null. This gives the tests a path where the
        // class is known and yet no connection comes of it.
        return d.value == 0xDEAD ? nullptr : new TestConnection(d);
    }
    UCrc32 openName;
};
Sim::ConnectionFactory::Prototype gTestConn(UCrc32("TestRenderConn"), &TestConnection::Create);

struct Server : Sim::Object {
    bool OnService(Sim::Connection*, Sim::Packet* p) override {
        // The unchecked cast holds because the packets serviced through a Server in these tests
        // are all TestService objects.
        static_cast<TestService*>(p)->filled++;
        return true;
    }
};

TEST_F(SimTest, ConnectionsServeFromTheirSourceWhileItLives) {
    const unsigned before = Sim::Connection::Count();
    auto server = std::make_unique<Server>();
    TestOpen open;
    // Opening can fail in three ways, each giving null: no source, a factory that refuses, and a
    // class without a factory. The later count of before + 1 shows that none of them left a
    // connection behind.
    EXPECT_EQ(Sim::Connection::CreateForPacket(nullptr, open, 0), nullptr);
    EXPECT_EQ(server->OpenConnection(0xDEAD, open), nullptr); // the factory refused
    Unregistered other;
    EXPECT_EQ(server->OpenConnection(0, other), nullptr);
    Sim::Connection* c = server->OpenConnection(0xA3F44E2E, open);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(static_cast<TestConnection*>(c)->openName, UCrc32("Pkt_Test_Open"));
    EXPECT_EQ(c->GetValue(), 0xA3F44E2Eu);
    EXPECT_EQ(c->GetSource(), server.get());
    EXPECT_EQ(Sim::Connection::Count(), before + 1);
    TestService packet;
    EXPECT_TRUE(Sim::Connection::Service(c, &packet));
    EXPECT_EQ(packet.filled, 1);
    // The static form takes a null connection and answers false, so a caller may pass on a
    // connection that failed to open.
    EXPECT_FALSE(Sim::Connection::Service(nullptr, &packet));
    server.reset(); // the source goes first: the connection serves nothing
    EXPECT_EQ(c->GetSource(), nullptr);
    EXPECT_FALSE(c->Service(&packet));
    EXPECT_EQ(packet.filled, 1);
    // The object that opened the connection is gone, so another one closes it: closing is not tied
    // to the source. Closing null does nothing, and c must not be used afterwards.
    Sim::Object owner;
    owner.CloseConnection(c);
    owner.CloseConnection(nullptr);
    EXPECT_EQ(Sim::Connection::Count(), before);
}

TEST_F(SimTest, SendPacketRunsTheOneShotHandlerOfItsKind) {
    static UCrc32 seen;
    // Being static, the handler stays registered after the test ends. The lambda captures nothing
    // and can write to seen only because that is static too.
    static Sim::OneShotHandler handler(UCrc32("TestRenderConn"), [](UCrc32 service, const Sim::Packet&) {
        seen = service;
        return true;
    });
    TestOpen open;
    // The handler is found by the packet's connection class; the first argument is merely passed
    // on to it, as seen shows. A packet whose class has no handler makes SendPacket return false.
    EXPECT_TRUE(Sim::SendPacket(UCrc32("WORLD"), open));
    EXPECT_EQ(seen, UCrc32("WORLD"));
    Unregistered other;
    EXPECT_FALSE(Sim::SendPacket(UCrc32("WORLD"), other));
}

struct Prop : Sim::Model {
    Prop(Sim::Model* parent, uint32_t key) : Sim::Model(parent, nullptr, key, 0) {}
    void OnRenderConnected() override { ++connected; }
    void OnRenderDisconnected() override { ++disconnected; }
    bool ServeRenderPacket(Sim::Packet* p) override {
        // Sets the seen state together with filling the packet, so that one Service call shows
        // both that the request reached the model and that the value 7 is kept until the
        // connection is released.
        SetSeen(true, 7);
        static_cast<TestService*>(p)->filled++;
        return true;
    }
    int connected = 0, disconnected = 0;
};

TEST_F(SimTest, ModelsHaveHandlesPartsRenderConnectionsAndBodies) {
    // Held by raw pointers because the collector deletes root after its Release, and root takes
    // wheel with it. Deleting either by hand as well would free it twice.
    auto* root = new Prop(nullptr, 1);
    auto* wheel = new Prop(root, UCrc32("WHEEL").GetValue());
    EXPECT_EQ(IModel::FindInstance(root->GetInstanceHandle()), static_cast<IModel*>(root));
    EXPECT_EQ(root->GetChildPart(UCrc32("WHEEL").GetValue()), static_cast<IModel*>(wheel));
    EXPECT_EQ(wheel->GetRootModel(), static_cast<IModel*>(root));

    const unsigned before = Sim::Model::CountRenderConnections();
    TestOpen open;
    EXPECT_TRUE(root->IsInactive());
    ASSERT_TRUE(root->OpenRenderConnection(open, 0));
    ASSERT_TRUE(root->OpenRenderConnection(open, 0)); // counted once
    EXPECT_EQ(root->connected, 1);
    EXPECT_EQ(Sim::Model::CountRenderConnections(), before + 1);
    EXPECT_FALSE(root->IsInactive());
    TestService packet;
    EXPECT_TRUE(root->GetRenderConnection()->Service(&packet));
    EXPECT_TRUE(root->InView());
    EXPECT_EQ(root->GetSeenValue(), 7u);
    // Giving up the connection also clears what was seen through it: InView turns false and the
    // value goes from 7 back to 0.
    root->ReleaseRenderConnection();
    EXPECT_EQ(root->disconnected, 1);
    EXPECT_FALSE(root->InView());
    EXPECT_EQ(root->GetSeenValue(), 0u);
    EXPECT_EQ(Sim::Model::CountRenderConnections(), before);

    // A body attaches to the model; both sides know, and either may go first.
    auto body = std::make_unique<Body>();
    EXPECT_TRUE(root->Attach(static_cast<ISimable*>(body.get())));
    EXPECT_FALSE(root->Attach(static_cast<ISimable*>(body.get())));
    EXPECT_EQ(root->GetAttachedBody(), body.get());
    EXPECT_TRUE(body->IsAttached(static_cast<IModel*>(root)));
    EXPECT_EQ(body->attached, 1);
    root->DetachBody();
    EXPECT_EQ(root->GetAttachedBody(), nullptr);
    EXPECT_FALSE(body->IsAttached(static_cast<IModel*>(root)));
    EXPECT_EQ(body->detached, 1);
    // Attached once more so that the body can die while attached. Its destructor then has to clear
    // the model's pointer, without the DetachBody call used above.
    root->Attach(static_cast<ISimable*>(body.get()));
    body.reset();
    EXPECT_EQ(root->GetAttachedBody(), nullptr);

    // Releasing the root deletes it with its parts at the next collection.
    const HMODEL handle = root->GetInstanceHandle();
    // Both handles are taken before the release, since after the flush root and wheel point to
    // deleted models and only a lookup by handle is still valid.
    const HMODEL wheelHandle = wheel->GetInstanceHandle();
    root->Release();
    EXPECT_NE(IModel::FindInstance(handle), nullptr);
    Sim::FlushDeferredReleases();
    EXPECT_EQ(IModel::FindInstance(handle), nullptr);
    EXPECT_EQ(IModel::FindInstance(wheelHandle), nullptr);
}

TEST_F(SimTest, ActivitiesAndEntitiesAreMadeByNameAndAttach) {
    struct Act : Sim::Activity {
        Act() : Sim::Activity(0) {}
        static Sim::IActivity* Create(Sim::Param) { return new Act; }
    };
    struct Ent : Sim::Entity {
        Ent() : Sim::Entity(0) {}
        static Sim::IEntity* Create(Sim::Param) { return new Ent; }
    };
    // The prototypes are static and stay registered after the test, so their names must not be
    // used for another activity or entity factory.
    static Sim::ActivityFactory::Prototype a(UCrc32("TestActivity"), &Act::Create);
    static Sim::EntityFactory::Prototype e(UCrc32("TestEntity"), &Ent::Create);
    EXPECT_EQ(Sim::Activity::Create(UCrc32("Missing"), Sim::Param{}), nullptr);
    Sim::IActivity* act = Sim::Activity::Create(UCrc32("TestActivity"), Sim::Param{});
    Sim::IEntity* ent = Sim::Entity::Create(UCrc32("TestEntity"), Sim::Param{});
    ASSERT_NE(act, nullptr);
    ASSERT_NE(ent, nullptr);

    auto car = std::make_unique<Body>();
    auto other = std::make_unique<Body>();
    IAttachable* actAttach = act->GetOwner()->QueryInterface<IAttachable>();
    EXPECT_TRUE(actAttach->Attach(static_cast<ISimable*>(car.get())));  // new
    EXPECT_FALSE(actAttach->Attach(static_cast<ISimable*>(car.get()))); // already there
    EXPECT_TRUE(car->IsAttached(act));

    EXPECT_TRUE(ent->AttachPhysics(car.get()));
    EXPECT_EQ(ent->GetSimable(), car.get());
    // The second body replaces the first instead of being refused: the call returns true and car
    // is detached from the entity.
    EXPECT_TRUE(ent->AttachPhysics(other.get())); // one at a time
    EXPECT_FALSE(car->IsAttached(ent));
    EXPECT_TRUE(other->IsAttached(ent));
    other.reset(); // the car goes: the entity lets go of it
    EXPECT_EQ(ent->GetSimable(), nullptr);

    act->Release();
    ent->Release();
    // The deletion happens here and not in Release. car is still attached to the activity and must
    // outlive it, so that its empty list can show that the activity let go.
    Sim::FlushDeferredReleases();
    EXPECT_EQ(car->GetAttachments()->Count(), 0u); // the activity detached on its way out
}

} // namespace
