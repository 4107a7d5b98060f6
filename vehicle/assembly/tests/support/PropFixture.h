#pragma once
// What the prop tests and benchmark share: a vault of prop collections
// written in code, the collision bounds of a half-metre cube, and a world
// model that a prop takes over and that records what the prop does with it.
#include "attrib/Instance.h"
#include "attrib/tests/support/VaultWriter.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Model.h"
#include "vehicle/assembly/writers/PropWriter.h"
#include "vehicle/behavior/SmackableParams.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace PropTest {

// The model key of the cube's bounds.
inline constexpr uint32_t kPropModel = 0x5A4C0001u;

// A prop collection.
using PropDef = PropWriter::Prop;

// The prop collections, loaded for the fixture's life.
class PropVault {
public:
    explicit PropVault(const std::vector<PropDef>& defs);
    bool Loaded() const { return mLoaded->Get() != nullptr; }
    static Attrib::Instance Get(const char* name);

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mLoaded;
};

// The loaded bounds of the cube (half extents 0.25 m).
std::unique_ptr<GeometryTest::PackImage> LoadCubeBounds();

// A world model over the cube's bounds whose attributes are a prop
// collection; with a sequence key, it runs that sequence. `gone` (when
// given) is set when the model is deleted.
class PropModel final : public Sim::Model, public ISmackableModel, public EventSequencer::IContext {
public:
    PropModel(const char* collection, uint32_t sequenceKey = 0, bool* gone = nullptr);
    ~PropModel() override;

    const Attrib::Instance* GetAttributes() const override { return &mAttributes; }
    void Release() override;
    EventSequencer::IEngine* GetEventSequencer() override { return mSequencer; }
    bool IsVisible() const override { return visible; }
    float GetModelDistance() const override { return 12.5f; }
    const CollisionGeometry::Bounds* GetBoundsRecord() const override;
    void PlaceInWorld(const Matrix4& transform) override;
    void ReleaseReplacement() override { ++replacementsReleased; }
    void* GetContextInterface() override { return this; }

    bool visible = true;
    int released = 0, placed = 0, replacementsReleased = 0;
    Vector3 placedAt{};

private:
    Attrib::Instance mAttributes;
    bool* mGone;
    EventSequencer::IEngine* mSequencer = nullptr;
};

// The creation record of a prop over a model at a position.
void FillParams(SmackableParams& params, IModel* model, const Vector3& at, uint32_t kind = 0,
                uint8_t keepDynamic = 0);

} // namespace PropTest
