/*
 * Drives the trigger scan in a small grid world and checks which triggers fire, for which body and
 * with which state. The fixture builds the world, installs a recorder for the gameplay events and
 * registers triggers through Make; a test then places a Car and calls WTriggerManager::Update once
 * per step. The recorder and gFired are global, so SetUp empties the list and TearDown takes the
 * recorder off again. The plain tests at the end cover a trigger's matrix and event lookup, and
 * the manager when no world exists.
 */
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WTrigger.h"
#include "world/collision/tests/TriggerBody.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace WorldTest;
using TriggerTest::Car;

namespace {

// In one step a speed of 270 covers 4.5 m, 120 covers 2 m and 60 covers 1 m.
constexpr float kDt = 1.0f / 60.0f;

// state is 1 for a firing while inside and 2 for one on leaving. key is the number stored in the
// trigger's event record.
struct Fired {
    const void* object;
    int state;
    uint32_t key;
};
std::vector<Fired> gFired;
void RecordFire(EGTriggerInternal& e) {
    gFired.push_back(Fired{e.mObject, e.mEventType, e.mTrigger});
}

// A 40 x 40 grid of 1 m cells from the origin, with the trigger events of
// the gameplay kind recorded as they are built.
class TriggerScan : public ::testing::Test {
protected:
    void SetUp() override {
        GridSpec g;
        g.cellSize = 1.0f;
        g.rows = g.columns = 40;
        mTrack = std::make_unique<Track>(g, std::vector<PackSpec>{});
        ASSERT_TRUE(mTrack->loaded);
        ASSERT_NE(WTriggerManager::Get(), nullptr);
        gFired.clear();
        EGTriggerInternal::SetImmediate(&RecordFire);
    }
    // Triggers are taken out while the world still exists, and only then is the track dropped. The
    // trigger objects themselves stay in mOwned until the fixture is destroyed.
    void TearDown() override {
        EGTriggerInternal::SetImmediate(nullptr);
        for (WTrigger* t : mTriggers)
            WTriggerManager::Remove(t);
        mTriggers.clear();
        mTrack.reset();
        EventSys::GetQueue(EventSys::kGeneralQueue)->Clear();
    }

    // A registered trigger the test owns, firing the gameplay event with key.
    WTrigger* Make(uint32_t shape, uint32_t flags, const Vector3& at, const Vector3& half, uint32_t key = 7) {
        mEvents.push_back(std::make_unique<WTriggerEvent>(WTriggerEvent{EGTriggerInternal::kKind.GetValue(), key}));
        Matrix4 m = Matrix4Identity();
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
        // The constructor receives the flags without their low eight bits, so the shape is written
        // separately, before the trigger is registered. kCreatorOwned is set because mEvents owns
        // the record.
        auto* t = new WTrigger(m, half, mEvents.back().get(), (flags | WTrigger::kCreatorOwned) >> 8);
        t->flags = (t->flags & ~uint32_t(WTrigger::kShapeMask)) | shape;
        mOwned.emplace_back(t);
        WTriggerManager::Add(t);
        mTriggers.push_back(t);
        return t;
    }

    std::unique_ptr<Track> mTrack;
    // Declared before mOwned, so the triggers are destroyed before the records they point to.
    std::vector<std::unique_ptr<WTriggerEvent>> mEvents;
    std::vector<std::unique_ptr<WTrigger>> mOwned;
    // Triggers that TearDown still has to remove. A test that removes one itself must also drop it
    // from here.
    std::vector<WTrigger*> mTriggers;
};

constexpr uint32_t kBox = WTrigger::kShapeBox, kSphere = WTrigger::kShapeSphere,
                   kCylinder = WTrigger::kShapeCylinder;
constexpr uint32_t kArmedComplex = WTrigger::kArmed | 0x4000; // reacts to complex bodies (0x40)

TEST_F(TriggerScan, EdgeCases) {
    const Vector3 centre{20, 0, 20};
    struct Row {
        const char* what;
        uint32_t shape, flags;
        Vector3 half;
        bool simple;
        float radius;
        // The trigger's matching flag is this bit shifted up by eight: 0x40 needs 0x4000 and 0x01
        // needs 0x0100. A trigger with only 0x0400 therefore ignores a body of presence 0x40.
        uint32_t presence;
        bool player;
        std::vector<Vector3> positions; // one per step
        Vector3 velocity;
        std::vector<int> fires; // the states fired after each step (0 none)
    };
    const Vector3 in{20, 0, 20};
    const Vector3 far{5, 0, 5};
    // The fast body goes from z 17 to 21.5 in one step, past a box that spans only 19.95 to 20.05,
    // so testing the two end positions alone would miss it. In the two rows about scan size the
    // body is at x 18 on 1 m cells: 1.5 m reaches 19.5, in the same column as the trigger's edge
    // at 19.7, while 0.5 m stops at 18.5, one column short.
    const Row rows[] = {
        {"a fast body crosses a thin box within one step", kBox, kArmedComplex, {5, 2, 0.05f}, false, 0.5f,
         0x40, false, {{20, 0, 17}}, {0, 0, 270}, {1}},
        {"the same body standing still beside it", kBox, kArmedComplex, {5, 2, 0.05f}, false, 0.5f, 0x40, false,
         {{20, 0, 17}}, {0, 0, 0}, {0}},
        {"a directional box ignores a body moving against its z axis", kBox,
         kArmedComplex | WTrigger::kDirectional, {2, 2, 2}, false, 1.0f, 0x40, false, {in}, {0, 0, -1}, {0}},
        {"and fires for one moving along it", kBox, kArmedComplex | WTrigger::kDirectional, {2, 2, 2}, false,
         1.0f, 0x40, false, {in}, {0, 0, 1}, {1}},
        {"a sleeping or hidden body triggers nothing", kBox, kArmedComplex, {2, 2, 2}, false, 1.0f, 0, false,
         {in, in}, {}, {0, 0}},
        {"a body the trigger does not react to", kBox, WTrigger::kArmed | 0x0400, {2, 2, 2}, false, 1.0f, 0x40,
         false, {in}, {}, {0}},
        {"an unarmed trigger", kBox, 0x4000, {2, 2, 2}, false, 1.0f, 0x40, false, {in}, {}, {0}},
        {"a plain trigger fires on every touching step", kBox, kArmedComplex, {2, 2, 2}, false, 1.0f, 0x40, false,
         {in, in, far}, {}, {1, 1, 0}},
        {"a one-shot trigger fires once", kBox, kArmedComplex | WTrigger::kOneShot, {2, 2, 2}, false, 1.0f, 0x40,
         false, {in, in, in}, {}, {1, 0, 0}},
        // Inside, inside, out of the scan's cells but still inside by its
        // prediction, then out.
        {"an exit trigger fires when the re-test first fails", kSphere, kArmedComplex | WTrigger::kFireOnExit,
         {1, 1, 1}, false, 0.5f, 0x40, false, {in, in, {21.0f + 1.0f + 0.5f + 1.5f, 0, 20}, {30, 0, 20}},
         {-120, 0, 0}, {0, 0, 0, 2}},
        {"with the inside bit too it fires on every touching step and once on leaving", kSphere,
         kArmedComplex | WTrigger::kFireOnExit | WTrigger::kFireInside, {1, 1, 1}, false, 0.5f, 0x40, false,
         {in, in, {30, 0, 20}}, {}, {1, 1, 2}},
        {"a fast simple body of radius 0.5 is scanned over 1.5 m", kSphere, WTrigger::kArmed | 0x0100,
         {0.3f, 0.3f, 0.3f}, true, 0.5f, 0x01, true, {{18.0f, 0, 20.5f}}, {60, 0, 0}, {1}},
        {"a complex body of that radius is scanned over its own", kSphere, kArmedComplex, {0.3f, 0.3f, 0.3f},
         false, 0.5f, 0x40, false, {{18.0f, 0, 20.5f}}, {60, 0, 0}, {0}},
        {"a player's trigger ignores simple bodies of others", kBox, WTrigger::kArmed | 0x0100 | WTrigger::kPlayerOnly,
         {2, 2, 2}, true, 0.5f, 0x01, false, {in}, {}, {0}},
        {"and fires for a player's simple body", kBox, WTrigger::kArmed | 0x0100 | WTrigger::kPlayerOnly,
         {2, 2, 2}, true, 0.5f, 0x01, true, {in}, {}, {1}},
        {"and for a complex body of anyone", kBox, kArmedComplex | WTrigger::kPlayerOnly, {2, 2, 2}, false, 1.0f,
         0x40, false, {in}, {}, {1}},
        {"a cylinder ignores a body above its top", kCylinder, kArmedComplex, {2, 2, 2}, false, 1.0f, 0x40, false,
         {{20, 3.1f, 20}}, {}, {0}},
        {"and takes one touching its top", kCylinder, kArmedComplex, {2, 2, 2}, false, 1.0f, 0x40, false,
         {{20, 2.9f, 20}}, {}, {1}},
        {"another shape is never inside", 0x40, kArmedComplex, {2, 2, 2}, false, 1.0f, 0x40, false, {in}, {}, {0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WTrigger* t = Make(r.shape, r.flags, centre, r.half);
        Car car;
        car.body.simple = r.simple;
        car.body.radius = r.radius;
        car.body.presence = r.presence;
        car.owner.player = r.player;
        car.body.velocity = r.velocity;
        for (size_t step = 0; step < r.positions.size(); ++step) {
            car.body.position = r.positions[step];
            // Emptied per step, so the count below covers this update alone.
            gFired.clear();
            WTriggerManager::Update(kDt);
            const int expected = r.fires[step];
            ASSERT_EQ(gFired.size(), expected != 0 ? 1u : 0u) << "step " << step;
            if (expected == 0) continue;
            EXPECT_EQ(gFired[0].state, expected);
            EXPECT_EQ(gFired[0].object, &car.object);
            EXPECT_EQ(gFired[0].key, 7u);
        }
        // Forgets bodies an exit trigger may still remember, so that the next row starts with no
        // entries.
        WTriggerManager::ClearPending();
        WTriggerManager::Remove(t);
        std::erase(mTriggers, t);
    }
}

// An exit trigger keeps an entry for a body inside it. Losing the entry because the body or
// trigger goes, or because all are cleared, must not count as leaving. gFired is never emptied in
// this test, so the last check covers all its updates.
TEST_F(TriggerScan, RememberedBodiesAreForgottenWithTheirTriggerOrWhenGone) {
    WTrigger* exit = Make(kSphere, kArmedComplex | WTrigger::kFireOnExit, {10, 0, 10}, {1, 1, 1});
    auto car = std::make_unique<Car>();
    car->body.position = Vector3{10, 0, 10};
    WTriggerManager::Update(kDt);
    const HSIMABLE handle = car->owner.GetInstanceHandle();
    EXPECT_TRUE(WTriggerManager::Get()->IsRemembered(exit, handle));
    // The body goes away: the entry is dropped without firing.
    car.reset();
    WTriggerManager::Update(kDt);
    EXPECT_TRUE(gFired.empty());
    EXPECT_EQ(WTriggerManager::Get()->CountRemembered(), 0u);

    // Remove and Release forget a trigger's entries; ClearPending forgets all.
    Car other;
    other.body.position = Vector3{10, 0, 10};
    WTriggerManager::Update(kDt);
    ASSERT_EQ(WTriggerManager::Get()->CountRemembered(), 1u);
    WTrigger::Release(exit);
    EXPECT_EQ(WTriggerManager::Get()->CountRemembered(), 0u);
    EXPECT_EQ(exit->event, mEvents.back().get()) << "the creator keeps its record";
    WTriggerManager::Update(kDt);
    WTriggerManager::ClearPending();
    EXPECT_EQ(WTriggerManager::Get()->CountRemembered(), 0u);
    WTriggerManager::Update(kDt);
    WTriggerManager::Remove(exit);
    std::erase(mTriggers, exit);
    EXPECT_EQ(WTriggerManager::Get()->CountRemembered(), 0u);
    // If an entry had survived, moving the body away would now fire state 2.
    other.body.position = Vector3{30, 0, 30};
    WTriggerManager::Update(kDt);
    EXPECT_TRUE(gFired.empty());
}

TEST_F(TriggerScan, AFiringThatRemovesATriggerLeavesTheScanSound) {
    // Whichever fires first takes the other out of the world.
    static WTrigger* sPair[2];
    // Both triggers have the same place and size, so without the removal one update would fire
    // both.
    sPair[0] = Make(kBox, kArmedComplex, {10, 0, 10}, {2, 2, 2}, 1);
    sPair[1] = Make(kBox, kArmedComplex, {10, 0, 10}, {2, 2, 2}, 2);
    EGTriggerInternal::SetImmediate([](EGTriggerInternal& e) {
        gFired.push_back(Fired{e.mObject, e.mEventType, e.mTrigger});
        // Key 1 picks the second trigger and key 2 the first. Both slots are cleared afterwards,
        // so a second firing would be counted but remove nothing.
        WTrigger*& other = sPair[e.mTrigger == 1 ? 1 : 0];
        if (other != nullptr) WTriggerManager::Remove(other);
        sPair[0] = sPair[1] = nullptr;
    });
    Car car;
    car.body.position = Vector3{10, 0, 10};
    WTriggerManager::Update(kDt);
    // Which trigger is gone depends on the firing order, so the world's own set tells which one
    // TearDown still has to remove.
    mTriggers.erase(std::remove_if(mTriggers.begin(), mTriggers.end(),
                                   [](WTrigger* t) { return WCollisionAssets::Get()->GetTriggers().count(t) == 0; }),
                    mTriggers.end());
    EXPECT_EQ(gFired.size(), 1u) << "the removed trigger is skipped";
}

TEST_F(TriggerScan, FindNearListsEachTriggerWhoseGrownCircleHoldsThePoint) {
    // Seen from above, the point is 1 m from near and 3.5 m from edge. That exceeds the 2 m
    // radius, so edge is found only because its own size is added.
    WTrigger* near = Make(kBox, kArmedComplex, {10, 0, 10}, {1, 1, 1});
    WTrigger* edge = Make(kSphere, kArmedComplex, {10, 0, 14.5f}, {1, 1, 1});
    Make(kBox, kArmedComplex, {30, 0, 30}, {1, 1, 1});
    std::vector<WTrigger*> found;
    WTriggerManager::FindNear(Vector3{10, 50, 11}, 2.0f, found);
    // Sorting both lists makes the order irrelevant, while a trigger listed twice would still show
    // as an extra element.
    std::sort(found.begin(), found.end());
    std::vector<WTrigger*> expected{near, edge};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << "height does not count, and each trigger comes once";
    found.clear();
    WTriggerManager::FindNear(Vector3{10, 0, 11}, std::nanf(""), found);
    EXPECT_TRUE(found.empty());
}

TEST_F(TriggerScan, AModelTriggerAsksForItsModelToBeKnockedOver) {
    static uint32_t sModel;
    static float sX;
    static const void* sHitting;
    // The request passes through the general queue, so the values stored here are read only after
    // Process has run.
    ESpawnSmackable::SetAction([](ESpawnSmackable& e) {
        sModel = e.mModel;
        // Element 12 of the flat matrix is m[3][0], the x position set below.
        sX = e.mTransform[12];
        sHitting = e.mHitting;
    });
    WTriggerEvent record{ESpawnSmackable::kKind.GetValue(), 0x1234};
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = 12.0f;
    // The record lives on the stack, so the trigger has to be marked as not owning it.
    WTrigger t(m, Vector3{1, 1, 1}, &record, (WTrigger::kCreatorOwned | kArmedComplex | WTrigger::kOneShot) >> 8);
    Car car;
    WTrigger::Fire(&t, car.owner.GetInstanceHandle());
    EXPECT_EQ(t.flags & WTrigger::kArmed, 0u) << "one-shot";
    EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
    EXPECT_EQ(sModel, 0x1234u);
    EXPECT_EQ(sX, 12.0f);
    EXPECT_EQ(sHitting, &car.owner);
    // TearDown doesn't reset this action, so the test has to.
    ESpawnSmackable::SetAction(nullptr);
}

TEST(WTriggerShape, TheTiltedFlagGivesTheUpAxisFromTheOtherTwo) {
    WTriggerEvent record{1, 2};
    Matrix4 m = Matrix4Identity();
    // Turned a quarter about z: x along y, y along -x.
    m.m[0][0] = 0, m.m[0][1] = 1;
    m.m[1][0] = -1, m.m[1][1] = 0;
    m.m[3][1] = 5.0f;
    WTrigger t(m, Vector3{1, 2, 3}, &record, WTrigger::kCreatorOwned >> 8);
    t.SetTransform(m, Vector3{1, 2, 3});
    EXPECT_NE(t.flags & WTrigger::kTilted, 0u);
    Matrix4 out;
    // The up axis comes from z cross x: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). Going 2 m against it
    // moves the origin from x 0 to 2.
    t.GetMatrix(out, true, true);
    EXPECT_FLOAT_EQ(out.m[1][0], -1.0f);
    EXPECT_FLOAT_EQ(out.m[1][1], 0.0f);
    EXPECT_FLOAT_EQ(out.m[3][0], 2.0f) << "lowered by half its height along its up axis";
    EXPECT_FLOAT_EQ(out.m[3][1], 5.0f);
    // An upright matrix has to clear the flag that the turned one set.
    t.SetTransform(Matrix4Identity(), Vector3{1, 2, 3});
    EXPECT_EQ(t.flags & WTrigger::kTilted, 0u);
    // The trigger now faces along +z. A zero vector still counts as facing along it, but one
    // pointing towards -z doesn't.
    EXPECT_TRUE(t.FacesAlong(Vector3{0, 0, 0}));
    EXPECT_FALSE(t.FacesAlong(Vector3{0, 0, -0.1f}));
    WTriggerEvent* found = nullptr;
    // The lookup goes by the record's first value, 1; its second value, 2, must not match.
    EXPECT_TRUE(t.HasEvent(1, &found));
    EXPECT_EQ(found, &record);
    EXPECT_FALSE(t.HasEvent(2, &found));
}

// Relies on no Track being alive. Update, FindNear and ClearPending must then return without a
// manager, even though a Car exists.
TEST(WTriggerManagerWithoutWorld, DoesNothing) {
    ASSERT_EQ(WTriggerManager::Get(), nullptr);
    TriggerTest::Car car;
    WTriggerManager::Update(kDt);
    std::vector<WTrigger*> found;
    WTriggerManager::FindNear(Vector3{0, 0, 0}, 10.0f, found);
    EXPECT_TRUE(found.empty());
    WTriggerManager::ClearPending();
}

} // namespace
