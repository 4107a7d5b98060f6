#pragma once
// The props' test world: a simulation, a collision grid for the trigger
// boxes, a bounds pack of the props' models, a vault of smackable
// collections, the scenery instance table, and a "Smackable" that attaches
// to the model it is made for and opens its render connection. The render
// connections of props are recorded.
#include "attrib/tests/support/VaultWriter.h"
#include "game/sim/Attachable.h"
#include "game/sim/Connection.h"
#include "game/sim/SimObject.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"
#include "world/collision/tests/TriggerBody.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/WorldServices.h"
#include "world/props/PropModels.h"
#include "world/props/Props.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace PropTest {

using namespace TrackTest;

constexpr uint32_t kConeBounds = 0xC0E0u;  // a cone 0.5 x 0.5 x 0.5 m
constexpr uint32_t kEmptyBounds = 0xE0E0u; // bounds without size
extern const uint32_t kCone;               // a plain prop
extern const uint32_t kStill;              // no trigger, a sequence
extern const uint32_t kForgotten;          // never remembered
extern const uint32_t kAvoided;            // AI and camera avoidable
extern const uint32_t kSequence;           // the sequence definition of kStill

// A smackable made for a prop model: it attaches itself and has the model
// open its render connection.
class TestSmackable {
public:
    explicit TestSmackable(Props::BaseModel* model);
    ~TestSmackable();
    TestSmackable(const TestSmackable&) = delete;
    TestSmackable& operator=(const TestSmackable&) = delete;

    class Attachable : public IAttachable {
    public:
        explicit Attachable(UCOM::Object* owner) : IAttachable(owner) {}
        bool Attach(UCOM::IUnknown* object) override { return list.Attach(object); }
        bool Detach(UCOM::IUnknown* object) override { return list.Detach(object); }
        bool IsAttached(const UCOM::IUnknown* object) const override { return list.IsAttached(object); }
        void OnAttached(IAttachable*) override {}
        void OnDetached(IAttachable*) override {}
        const Sim::Attachments* GetAttachments() const override { return &list; }
        Sim::Attachments list{this};
    };

    UCOM::Object object; // made before the interfaces that register with it
    TriggerTest::Owner simable{&object};
    Attachable attachable{&object};
    Props::BaseModel* model;
    uint32_t kind = 0; // the creation record's kind
};

// What the render connections of props saw.
struct Openings {
    int opened = 0;
    int closed = 0;
    PropRenderFields last;
};
Openings& TheOpenings();
// Smackables made, and whether the next creation is refused.
std::vector<std::unique_ptr<TestSmackable>>& Smackables();
extern bool gRefuseSmackables;

class PropWorld : public ::testing::Test {
protected:
    void SetUp() override { Prepare(true); }
    void TearDown() override;
    // The props' data, with a collision grid and a simulation of its own
    // unless another world (a driving rig's) provides them.
    void Prepare(bool ownWorld);

    // A props chunk of the section with the records, loaded.
    LoadedBundle& LoadProps(uint16_t section, const std::vector<PropSpec>& props);
    static PropSpec Prop(uint32_t smackable, uint16_t entry, float x = 10.0f, uint32_t bounds = kConeBounds);
    // Fires the model's trigger box as a body entering it would.
    static void Knock(Props::Scenery* prop);
    // The flags of an instance table entry.
    static uint16_t EntryFlags(int entry);

    std::unique_ptr<WorldTest::Track> mGrid;
    std::unique_ptr<GeometryTest::PackImage> mBounds;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
    std::unique_ptr<LoadedBundle> mTable;
    std::vector<std::unique_ptr<LoadedBundle>> mChunks;
    bool mOwnWorld = true;
    std::unique_ptr<ScopedWorldServices<WorldCarRenderServices>> mCarSide;
};

} // namespace PropTest
