/*
 * Builds a small physics simulation for tests out of attribute data, owners, bodies and track
 * geometry. Collections are written into a Vault and loaded; an Owner is then constructed with a
 * collection name, and LoadBody or LoadSimple attaches a body to it as its rigid-body behaviour.
 * World::Step drives those bodies using a scheduler, clock and event queues that are global state,
 * so World resets them on construction and a test should create its World before its owners.
 */
#include "physics/tests/support/PhysicsFixture.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "game/events/Collision.h"
#include "game/events/EventSys.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/Joint.h"
#include "physics/vehicle/RBVehicle.h"

#include <cmath>
#include <cstddef>

namespace PhysicsTest {

namespace {

using RigidBodySpecsWriter::kDefaultSurface;
constexpr uint32_t kRef = Attrib::StringToKey("Attrib::RefSpec");
constexpr uint32_t kByte = Attrib::StringToKey("QZ::Reflection::UInt8");

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

} // namespace

// ---- the vault ----------------------------------------------------------------------------

Vault::Vault() : mWriter("rigidbodies") {
    using namespace Physics;
    RigidBodySpecsWriter::DefineClasses(mWriter);
    mWriter.AddClass(kOwnerClass, 0);
    mWriter.Define(kOwnerClass, kRigidBodySpecsRefKey, kRef, 12);
    mWriter.Define(kOwnerClass, RBVehicle::kImmovableToPropsKey, kByte, 1);
    mWriter.AddClass(kContactClass, 96);
}

void Vault::AddSpecs(const char* name, const Specs& s) {
    const uint32_t k = Key(name);
    RigidBodySpecsWriter::AddSpecs(mWriter, name, s);
    mWriter.AddCollection(kOwnerClass, k);
    // The reference pairs the specs class with the same key k, so one name finds both the owner
    // collection and its specs.
    mWriter.Set(kOwnerClass, k, Physics::kRigidBodySpecsRefKey,
                Attrib::RefSpec(Physics::kRigidBodySpecsClassKey, k));
}

void Vault::AddOwnerWithoutSpecs(const char* name) {
    mWriter.AddCollection(kOwnerClass, Key(name));
    mWriter.Set(kOwnerClass, Key(name), Physics::kRigidBodySpecsRefKey,
                Attrib::RefSpec(Physics::kRigidBodySpecsClassKey, Key("no such specs")));
}

void Vault::AddSurface(const char* name) {
    mWriter.AddCollection(RigidBodySpecsWriter::kSurfaceClass, Key(name));
}

void Vault::SetOwnerValue(const char* name, uint32_t key, float value) {
    // An attribute is defined once per class but set per collection; insert reports true only for
    // a key's first use, so a second owner setting the same key skips the definition.
    if (mDefinedValues.insert(key).second)
        mWriter.Define(kOwnerClass, key, Key("QZ::Reflection::Float"), sizeof(float));
    mWriter.Set(kOwnerClass, Key(name), key, value);
}

void Vault::AddContactSpecs(const char* name, const float (&entries)[4][6], uint32_t bytes) {
    // The first short record fixes the size of this class, so short records in one vault should
    // all use the same byte count.
    if (bytes < 96 && !mShortContactClass) {
        // Records of a class whose layout is too short for the four entries.
        mWriter.AddClass(Key("shortcontactspecs"), bytes);
        mShortContactClass = true;
    }
    const uint32_t c = bytes < 96 ? Key("shortcontactspecs") : kContactClass;
    mWriter.AddCollection(c, Key(name));
    mWriter.SetLayoutBytes(c, Key(name), 0, entries, bytes < 96 ? bytes : 96);
}

bool Vault::Load() {
    // The writer's contents are built at this point, so add every collection before calling Load.
    mLoaded = std::make_unique<Attrib::Test::LoadedVault>("rigidbodies", mWriter.Build());
    return mLoaded->Get() != nullptr;
}

void Vault::Unload() {
    // The loaded vault is released before the database collects, so that its data can go in the
    // same call.
    mLoaded.reset();
    Attrib::Database::Get().CollectGarbage();
}

// ---- owners -------------------------------------------------------------------------------

Owner::Owner(const char* specs, int type) : PhysicsObject("physicsowner", specs, type, nullptr, 0) {}

Owner::~Owner() = default;

RigidBody* Owner::Body() const {
    const UCOM::Object* self = this;
    // The cast yields null both when no collision body is loaded and when the body is of another
    // kind.
    return dynamic_cast<RigidBody*>(self->QueryInterface<ICollisionBody>());
}

SimpleRigidBody* Owner::Simple() const {
    const UCOM::Object* self = this;
    return dynamic_cast<SimpleRigidBody*>(self->QueryInterface<ISimpleBody>());
}

CarOwner::CarOwner(const char* specs) : Owner(specs, 1), StubVehicle(this), IChassis(this) {
    // Vehicle attributes and wheel surfaces are both answered from this instance, so it is pointed
    // at the owner's own collection.
    attributes.ChangeCollection(GetAttributes().GetCollection());
}

RigidBody* LoadBody(Owner& owner, const BodySpec& spec, const char* className) {
    RBComplexParams record;
    record.position = &spec.position;
    record.linearVelocity = &spec.velocity;
    record.angularVelocity = &spec.spin;
    record.orientation = &spec.orientation;
    record.mass = spec.mass;
    // The record stores addresses, so this copy must live until LoadBehavior returns.
    Vector3 inertia = spec.inertia;
    // Only an all-zero inertia is replaced. Half extents are doubled to full sides: the default
    // 0.5 gives a 1 x 1 x 1 box.
    if (inertia.x == 0.0f && inertia.y == 0.0f && inertia.z == 0.0f)
        BoxInertia(inertia, spec.mass, 2.0f * spec.half.x, 2.0f * spec.half.y, 2.0f * spec.half.z);
    record.inertia = &inertia;
    record.dimension = &spec.half;
    record.hasVelocity = spec.hasVelocity ? 1 : 0;
    record.bounds = spec.bounds;
    record.exclusionMask = spec.exclusionMask;
    Behavior* b = owner.LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32(className), record);
    return dynamic_cast<RigidBody*>(b);
}

SimpleRigidBody* LoadSimple(Owner& owner, const Vector3& position, float radius, const Vector3& velocity,
                            float mass) {
    RBSimpleParams record;
    const Matrix4 identity = Matrix4Identity();
    record.position = &position;
    record.linearVelocity = &velocity;
    record.orientation = &identity;
    record.radius = radius;
    record.mass = mass;
    Behavior* b = owner.LoadBehavior(BEHAVIOR_MECHANIC_RIGIDBODY, UCrc32("SimpleRigidBody"), record);
    return dynamic_cast<SimpleRigidBody*>(b);
}

Matrix4 AxisRotation(const Vector3& axis, float turns) {
    // A quaternion takes half the angle: 0.25 turns gives 0.785 radians here, for a 90 degree
    // rotation.
    const float half = 0.5f * turns * 6.2831855f;
    Vector3 n;
    Vector3NormalizeCopy(axis, n);
    const float s = std::sin(half);
    Matrix4 m;
    QuaternionToMatrix(Quaternion{n.x * s, n.y * s, n.z * s, std::cos(half)}, m);
    return m;
}

std::unique_ptr<WorldTest::Track> MakeTrack(float half, float degrees, std::vector<WCollisionBarrier> walls) {
    using namespace WorldTest;
    GridSpec grid;
    grid.cellSize = 20.0f;
    // The division truncates: half = 100 gives 10 cells a side, while 15 would give 1 and leave
    // ground outside the grid.
    grid.rows = grid.columns = uint32_t(2.0f * half / grid.cellSize);
    grid.origin = Vector3{-half, 0.0f, -half};
    PackSpec pack;
    InstanceSpec ground;
    ground.position = Vector3{0, 0, 0};
    ground.half = Vector3{half, half, half};
    // 1.5 exceeds the 1.414 x half from the centre to a corner of level ground.
    ground.radius = half * 1.5f;
    pack.instances.push_back(ground);
    ArticleSpec article;
    article.strips.push_back(FlatQuad(half, 0.0f, std::tan(degrees * 3.14159265f / 180.0f)));
    article.barriers = std::move(walls);
    article.surfaceKeys = {kDefaultSurface};
    pack.articles[0] = article;
    return std::make_unique<Track>(grid, std::vector<PackSpec>{pack});
}

// ---- the world ----------------------------------------------------------------------------

World::World() {
    Sim::ResetScheduler();
    ResetTimeCounters();
    EventSys::InitQueues();
    Sim::Collision::ResetListeners();
}

World::~World() {
    // Killed objects go first, while the joints and attribute data still exist; the vault is
    // unloaded last.
    CollectGarbage();
    Dynamics::Articulation::Joint::DestroyAll();
    Sim::ResetScheduler();
    Sim::Collision::ResetListeners();
    EventSys::InitQueues();
    vault.Unload();
}

void World::CollectGarbage() {
    PhysicsObject::CollectGarbage();
}

void World::Step(float dt) {
    Sim::BeginTaskTick();
    Sim::AdvanceTime(dt);
    SimpleRigidBody::DoPass(dt);
    RigidBody::DoCollisionPass(dt);
    // Collision reports are delivered before the behaviours run; the second pump delivers what the
    // behaviours post, so nothing waits for the next step.
    EventSys::PumpGeneralQueue();
    Sim::RunTaskList(PhysicsObject::kTaskList, dt);
    EventSys::PumpGeneralQueue();
}

} // namespace PhysicsTest
