#include "vehicle/assembly/tests/support/PropFixture.h"

#include "vehicle/assembly/Smackable.h"
#include "vehicle/geometry/CollisionGeometry.h"

namespace PropTest {

namespace {

const uint32_t kWord = Attrib::StringToKey("EA::Reflection::UInt32");

// Layout offsets of the prop class.
constexpr uint32_t kListenerOffset = 16;
constexpr uint32_t kMassOffset = 28;
constexpr uint32_t kAnchorOffset = 36;

} // namespace

PropVault::PropVault(const std::vector<PropDef>& defs) {
    Attrib::Test::VaultWriter w("smackable-props");
    const uint32_t c = Smackable::kClassKey;
    w.AddClass(c, 64);
    w.Define(c, Smackable::kForcedKey, kWord, 1);
    w.Define(c, Smackable::kSinkKey, kWord, 4, true);
    w.Define(c, Smackable::kSimplifyAgeKey, kWord, 4);
    w.Define(c, Smackable::kNeverBelowGroundKey, kWord, 1);
    w.Define(c, Smackable::kDisposalCostKey, kWord, 4);
    w.Define(c, Smackable::kExplosionFactorKey, kWord, 4);
    for (const PropDef& d : defs) {
        const uint32_t k = Attrib::StringToKey(d.name);
        w.AddCollection(c, k);
        w.SetLayoutText(c, k, kListenerOffset, d.listener);
        w.SetLayout(c, k, kMassOffset, d.mass);
        w.SetLayout(c, k, kAnchorOffset, d.anchorStrength);
        w.Set(c, k, Smackable::kForcedKey, d.forced);
        w.SetArray(c, k, Smackable::kSinkKey, 4, 2, d.sink);
        w.Set(c, k, Smackable::kSimplifyAgeKey, d.simplifyAge);
        w.Set(c, k, Smackable::kNeverBelowGroundKey, d.neverBelowGround);
        w.Set(c, k, Smackable::kDisposalCostKey, d.cost);
        w.Set(c, k, Smackable::kExplosionFactorKey, d.explosionFactor);
    }
    mLoaded = std::make_unique<Attrib::Test::LoadedVault>("smackable-props", w.Build());
}

Attrib::Instance PropVault::Get(const char* name) {
    return Attrib::Instance(Smackable::kClassKey, Attrib::StringToKey(name));
}

std::unique_ptr<GeometryTest::PackImage> LoadCubeBounds() {
    GeometryTest::CollectionSpec c;
    c.modelKey = kPropModel;
    GeometryTest::BoundsSpec root;
    root.halfExtents[0] = root.halfExtents[1] = root.halfExtents[2] = 250;
    root.nameKey = Attrib::StringToKey("ROOT");
    c.bounds.push_back(root);
    auto pack = std::make_unique<GeometryTest::PackImage>(GeometryTest::WritePack({c}));
    pack->Load();
    return pack;
}

PropModel::PropModel(const char* collection, uint32_t sequenceKey, bool* gone)
    : Sim::Model(nullptr, CollisionGeometry::Lookup(kPropModel)->GetRoot(), kPropModel, 1),
      ISmackableModel(this), mAttributes(PropVault::Get(collection)), mGone(gone) {
    if (sequenceKey != 0) mSequencer = EventSequencer::CreateEngine(this, sequenceKey, 0.0f, 1.0f);
}

PropModel::~PropModel() {
    EventSequencer::DeleteEngine(mSequencer);
    if (mGone != nullptr) *mGone = true;
}

void PropModel::Release() {
    ++released;
    Sim::Model::Release();
}

const CollisionGeometry::Bounds* PropModel::GetBoundsRecord() const {
    return static_cast<const CollisionGeometry::Bounds*>(GetBounds());
}

void PropModel::PlaceInWorld(const Matrix4& transform) {
    ++placed;
    placedAt = Vector3{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
}

void FillParams(SmackableParams& params, IModel* model, const Vector3& at, uint32_t kind,
                uint8_t keepDynamic) {
    params.transform = Matrix4Identity();
    params.transform.m[3][0] = at.x;
    params.transform.m[3][1] = at.y;
    params.transform.m[3][2] = at.z;
    params.kind = kind;
    params.model = model;
    params.keepDynamic = keepDynamic;
}

} // namespace PropTest
