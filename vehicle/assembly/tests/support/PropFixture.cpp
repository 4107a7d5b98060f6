/*
 * Builds a prop vault in memory, packs the bounds of one cube, and implements a model that counts
 * the calls a prop makes on it. PropModel's constructor looks up the cube's bounds and takes their
 * root, so the pack from LoadCubeBounds must be loaded before a model is made, and a PropVault
 * with the named collection must exist too.
 */
#include "vehicle/assembly/tests/support/PropFixture.h"

#include "vehicle/assembly/Smackable.h"
#include "vehicle/geometry/CollisionGeometry.h"

namespace PropTest {

PropVault::PropVault(const std::vector<PropDef>& defs) {
    Attrib::Test::VaultWriter w("smackable-props");
    PropWriter::DefineClass(w);
    for (const PropDef& d : defs)
        PropWriter::AddProp(w, d);
    mLoaded = std::make_unique<Attrib::Test::LoadedVault>("smackable-props", w.Build());
}

Attrib::Instance PropVault::Get(const char* name) {
    return Attrib::Instance(Smackable::kClassKey, Attrib::StringToKey(name));
}

std::unique_ptr<GeometryTest::PackImage> LoadCubeBounds() {
    GeometryTest::CollectionSpec c;
    c.modelKey = kPropModel;
    GeometryTest::BoundsSpec root;
    // Stored in thousandths of a metre: 250 is 0.25 m, so the cube measures 0.5 m across.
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
    // Without a key mSequencer stays null, and GetEventSequencer returns null.
    if (sequenceKey != 0) mSequencer = EventSequencer::CreateEngine(this, sequenceKey, 0.0f, 1.0f);
}

PropModel::~PropModel() {
    EventSequencer::DeleteEngine(mSequencer);
    // The flag belongs to the caller and must outlive the model.
    if (mGone != nullptr) *mGone = true;
}

void PropModel::Release() {
    // Counted first, so nothing here touches the object after the base class's Release.
    ++released;
    Sim::Model::Release();
}

const CollisionGeometry::Bounds* PropModel::GetBoundsRecord() const {
    return static_cast<const CollisionGeometry::Bounds*>(GetBounds());
}

void PropModel::PlaceInWorld(const Matrix4& transform) {
    ++placed;
    // Row 3 holds the translation, the same row FillParams writes.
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
