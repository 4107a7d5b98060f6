/*
 * Builds the small world the prop tests run in and takes it down again. Prepare sets up what a
 * prop draws on: the test factory, the car-side service, bounds, attributes and the instance
 * table, with a grid and a simulation if asked. LoadProps then adds chunks of placed props, and
 * Knock drives one through its trigger box and the general event queue. The smackables made and
 * the connections counted are kept in shared statics that outlive a test, so Prepare resets the
 * counts and TearDown empties the list.
 */
#include "world/props/tests/PropFixture.h"

#include "attrib/Key.h"
#include "game/events/EventSequencer.h"
#include "game/events/EventSys.h"
#include "game/sim/SimSystem.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/collision/WTrigger.h"
#include "world/streaming/Scenery.h"

namespace PropTest {

const uint32_t kCone = Attrib::StringToKey("cone");
const uint32_t kStill = Attrib::StringToKey("still");
const uint32_t kForgotten = Attrib::StringToKey("forgotten");
const uint32_t kAvoided = Attrib::StringToKey("avoided");
// The same name is hashed in kSequenceDef, which ties kStill's stored value to that definition.
const uint32_t kSequence = UCrc32("PropTestSequence").GetValue();

bool gRefuseSmackables = false;

Openings& TheOpenings() {
    static Openings o;
    return o;
}

std::vector<std::unique_ptr<TestSmackable>>& Smackables() {
    static std::vector<std::unique_ptr<TestSmackable>> list;
    return list;
}

namespace {

// Null is returned, before anything is made, when the parameter gives no SmackableParams, when its
// model is not a Props::BaseModel, or when the test refuses. Otherwise the shared list owns the
// object and the caller gets only a pointer into it.
ISimable* CreateSmackable(const Sim::Param& param) {
    const SmackableParams* p = param.Fetch<SmackableParams>(SmackableParams::kType);
    auto* model = p != nullptr ? dynamic_cast<Props::BaseModel*>(p->model) : nullptr;
    if (model == nullptr || gRefuseSmackables) return nullptr;
    // The constructor already activates the model, so the render connection is asked for before
    // the kind is stored on the next line.
    Smackables().push_back(std::make_unique<TestSmackable>(model));
    Smackables().back()->kind = p->kind;
    return &Smackables().back()->simable;
}
// Registered when the first prop world is prepared, after every static
// registration: the test's props are found before the vehicles' own
// "Smackable", which the whole-car tests link in too.
void RegisterTestSmackable() {
    // A function-local static is built on the first call only, so later tests do not register the
    // class again.
    static SimableFactory::Prototype sSmackable(UCrc32("Smackable"), &CreateSmackable);
}

// The car side's opening of a prop's render connection: a connection of a
// kind of the test's own that counts openings and closings.
class PropOpenPacket : public Sim::Packet {
public:
    // Must be the name sPropConnection is registered under, or opening with this packet would not
    // lead to PropConnection.
    UCrc32 ConnectionClass() const override { return UCrc32("PropTestRenderConn"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_PropTest_Open"); }
    unsigned Size() const override { return sizeof(*this); }
};
class PropConnection : public Sim::Connection {
public:
    explicit PropConnection(const Sim::ConnectionData& data) : Sim::Connection(data) {
        ++TheOpenings().opened;
    }
    ~PropConnection() override { ++TheOpenings().closed; }
    static Sim::Connection* Create(const Sim::ConnectionData& data) { return new PropConnection(data); }
};
Sim::ConnectionFactory::Prototype sPropConnection(UCrc32("PropTestRenderConn"), &PropConnection::Create);

// The fields are recorded before the opening is tried, so the last request is known even if it
// fails.
struct CarSide : WorldCarRenderServices {
    bool OpenPropRenderConnection(Sim::Model& model, const PropRenderFields& fields) override {
        TheOpenings().last = fields;
        return model.OpenRenderConnection(PropOpenPacket{}, 0);
    }
} gCarSide;

const EventSequencer::HandlerDef kNoHandlers[1] = {{0, 0, nullptr}};
const EventSequencer::Definition kSequenceDef{UCrc32("PropTestSequence").GetValue(), 0, kNoHandlers};

} // namespace

TestSmackable::TestSmackable(Props::BaseModel* m) : model(m) {
    // Attached before the activation, so the model already holds its simable when OnActivate runs.
    model->Attach(&simable);
    model->OnActivate(); // as the smackable asks for the prop's render connection
}

TestSmackable::~TestSmackable() {
    // Runs while the members still exist, so attached objects are let go before simable and object
    // are destroyed.
    attachable.list.DetachAll();
}

void PropWorld::Prepare(bool ownWorld) {
    mOwnWorld = ownWorld;
    // These statics are shared by the tests of the process; a previous test's counts and refusal
    // must not leak into this one.
    TheOpenings() = Openings{};
    gRefuseSmackables = false;
    RegisterTestSmackable();
    Props::Install();
    mCarSide = std::make_unique<ScopedWorldServices<WorldCarRenderServices>>(&gCarSide);
    EventSequencer::InitKeywords();
    EventSequencer::RegisterDefinition(&kSequenceDef);
    if (ownWorld) {
        WorldTest::GridSpec g;
        mGrid = std::make_unique<WorldTest::Track>(g, std::vector<WorldTest::PackSpec>{});
    }
    GeometryTest::CollectionSpec cone{kConeBounds, {}, {}};
    GeometryTest::BoundsSpec root;
    // Written in thousandths of a metre: 500 is a half extent of 0.5 m, and the 250 below is 0.25
    // m.
    root.halfExtents[0] = root.halfExtents[1] = root.halfExtents[2] = 500;
    root.position[1] = 250; // the pivot 0.25 m above the placed point
    root.nameKey = 0x9756DF79u;
    cone.bounds.push_back(root);
    GeometryTest::CollectionSpec empty{kEmptyBounds, {}, {}};
    GeometryTest::BoundsSpec flat;
    flat.halfExtents[0] = flat.halfExtents[1] = flat.halfExtents[2] = 0;
    empty.bounds.push_back(flat);
    mBounds = std::make_unique<GeometryTest::PackImage>(GeometryTest::WritePack({cone, empty}));
    ASSERT_EQ(mBounds->Load(), 1);

    using Props::kSmackableClass;
    namespace K = Props::SmackableKeys;
    Attrib::Test::VaultWriter w("props");
    w.AddClass(kSmackableClass, 16);
    const uint32_t boolType = Attrib::StringToKey("QZ::Reflection::Bool");
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    // The last argument matches the bytes written by Set below: one for a uint8_t flag, four for
    // the float.
    for (uint32_t key :
         {K::kAIAvoidable, K::kCameraAvoidable, K::kNoTrigger, K::kStartSequencer, K::kNeverRemembered})
        w.Define(kSmackableClass, key, boolType, 1);
    w.Define(kSmackableClass, K::kOutOfViewTime, floatType, 4);
    // All four share the 2 s out-of-view time; kCone gets nothing more, which makes it the plain
    // prop.
    for (uint32_t c : {kCone, kStill, kForgotten, kAvoided}) {
        w.AddCollection(kSmackableClass, c);
        w.Set(kSmackableClass, c, K::kOutOfViewTime, 2.0f);
    }
    w.Set(kSmackableClass, kStill, K::kNoTrigger, uint8_t(1));
    w.SetLayout(kSmackableClass, kStill, K::kSequenceOffset, kSequence);
    w.Set(kSmackableClass, kForgotten, K::kNeverRemembered, uint8_t(1));
    w.Set(kSmackableClass, kAvoided, K::kAIAvoidable, uint8_t(1));
    w.Set(kSmackableClass, kAvoided, K::kCameraAvoidable, uint8_t(1));
    mVault = std::make_unique<Attrib::Test::LoadedVault>("props", w.Build());

    ChunkBuilder b;
    std::vector<InstanceEntrySpec> entries;
    // Entries 0 to 7 exist, so a prop naming entry 500 lies past the table.
    for (int16_t i = 0; i < 8; ++i)
        entries.push_back({101, i, 0});
    b.Chunk(SceneryChunks::kInstanceTable, InstanceTable(entries));
    mTable = std::make_unique<LoadedBundle>(b.Finish());
    ASSERT_TRUE(mTable->IsLoaded());

    const uint32_t none = 0;
    if (ownWorld) {
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}, &none, 0));
    }
    // A fixed start lets a test choose exactly how long ago a prop was knocked over.
    Props::SetMemoryClock(0.0f);
}

void PropWorld::TearDown() {
    // The props go first, while the table, vault and bounds they were made from are still loaded.
    mChunks.clear();
    Smackables().clear();
    if (mOwnWorld) Sim::Shutdown();
    // Follows the unloading of the chunks, so nothing that leaves in the memory reaches the next
    // test.
    Props::ForgetKnockedOver();
    Props::ClearExclusion(0xFFFFFFFFu);
    Props::SetMemoryClock(-1.0f);
    mTable.reset();
    mVault.reset();
    mBounds->Unload();
    mBounds.reset();
    mGrid.reset();
    mCarSide.reset();
    EventSys::GetQueue(EventSys::kGeneralQueue)->Clear();
}

// The reference stays valid until TearDown even when more chunks are loaded, because the vector
// holds pointers and not the bundles themselves. Whether the load succeeded is left to the caller
// to check.
LoadedBundle& PropWorld::LoadProps(uint16_t section, const std::vector<PropSpec>& props) {
    ChunkBuilder b;
    WriteProps(b, section, props);
    mChunks.push_back(std::make_unique<LoadedBundle>(b.Finish()));
    return *mChunks.back();
}

PropSpec PropWorld::Prop(uint32_t smackable, uint16_t entry, float x, uint32_t bounds) {
    PropSpec p;
    p.position[0] = x;
    p.position[2] = 10.0f;
    p.boundsKey = bounds;
    p.smackableKey = smackable;
    p.instanceEntry = entry;
    return p;
}

// The queue is processed here so that the outcome is visible on return. IsEnabled is not
// consulted, which lets a test knock a prop that is already down.
void PropWorld::Knock(Props::Scenery* prop) {
    ASSERT_NE(prop->GetTrigger(), nullptr);
    WTrigger::Fire(prop->GetTrigger()->GetTrigger(), nullptr);
    EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
}

uint16_t PropWorld::EntryFlags(int entry) {
    const SceneryInstanceEntry* e = GetSceneryInstanceEntry(entry);
    // A missing entry reads as every flag set, so a check for a clear flag fails on it.
    return e != nullptr ? e->flags : 0xFFFF;
}

} // namespace PropTest
