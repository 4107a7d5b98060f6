/*
 * Follows props through their life: made when a chunk loads, knocked over, reset, released out of
 * view, remembered after an unload, excluded, disabled or animated. Most tests load a chunk
 * through the fixture, take its records, act on a prop and then read the results from the prop,
 * the instance table's flags and the fixture's shared lists. A record's prop pointer is the main
 * witness, being null when no prop stands for it. Records belong to their loaded chunk, so they
 * have to be fetched again after a reload.
 */
#include "game/events/EventSys.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/WorldServices.h"
#include "world/collision/WTrigger.h"
#include "world/props/tests/PropFixture.h"
#include "world/streaming/Scenery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace PropTest;

namespace {

// Ignores its argument and returns the records of the last chunk in the list, or null when no
// chunk is loaded. It therefore suits a bundle only while that bundle's chunk is the last one, as
// when it is the only one loaded.
Props::InstanceRecord* RecordsOf(LoadedBundle& bundle) {
    (void)bundle;
    Props::InstanceChunk* last = nullptr;
    for (Props::InstanceChunk* c = Props::FirstChunk(); c != nullptr; c = Props::NextChunk(c))
        last = c;
    return last != nullptr ? Props::Records(last) : nullptr;
}

// Keeps a net count, additions less removals, so it shows how many bodies are followed at the
// moment.
struct Camera : WorldCameraServices {
    int tracked = 0;
    void AddTrackedBody(IBody*) override { ++tracked; }
    void RemoveTrackedBody(IBody*) override { --tracked; }
};

TEST_F(PropWorld, AKnockOverMakesASmackableHidesTheStaticCopyAndOpensOneConnection) {
    Camera cameras;
    // Installed before the load, because the props are made during it and the camera-avoidable one
    // is counted then.
    ScopedWorldServices<WorldCameraServices> installed(&cameras);
    LoadedBundle& bundle = LoadProps(101, {Prop(kAvoided, 0), Prop(kCone, 1, 20.0f)});
    ASSERT_TRUE(bundle.IsLoaded());
    Props::InstanceRecord* r = RecordsOf(bundle);
    Props::Scenery* prop = r[0].prop;
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(Props::CountSceneryModels(), 2);
    // Two props stand but only kAvoided sets the camera flag, hence one.
    EXPECT_EQ(cameras.tracked, 1) << "a camera-avoidable prop is followed";
    // The trigger box stands at the placement: the pivot 0.25 above it.
    ASSERT_NE(prop->GetTrigger(), nullptr);
    EXPECT_TRUE(prop->GetTrigger()->IsEnabled());
    EXPECT_FLOAT_EQ(prop->GetTrigger()->GetPosition().y, 0.25f);
    EXPECT_TRUE(prop->IsAvoidable()) << "drivers steer around a standing prop";
    Vector3 at;
    float radius;
    ASSERT_TRUE(prop->GetAvoidableBounds(at, radius));
    // The radius is taken across the ground: half extents of 0.5 m in x and z give sqrt(0.25 +
    // 0.25) = sqrt(0.5), about 0.707 m.
    EXPECT_FLOAT_EQ(radius, std::sqrt(0.5f));

    Knock(prop);
    ASSERT_EQ(Smackables().size(), 1u);
    EXPECT_EQ(Smackables()[0]->kind, 1u) << "the first knock-over since the reset";
    EXPECT_EQ(TheOpenings().opened, 1);
    EXPECT_EQ(TheOpenings().last.worldId, prop->GetWorldID());
    EXPECT_EQ(TheOpenings().last.modelKey, 0x0C7395A8u) << "no scenery model: the fallback name";
    EXPECT_NE(EntryFlags(0) & kSceneryStaticHidden, 0) << "the static copy is hidden";
    EXPECT_FALSE(prop->GetTrigger()->IsEnabled());
    EXPECT_EQ(prop->GetOpenings(), 1u);
    EXPECT_FALSE(prop->IsAvoidable()) << "not while it flies";
    // Knocked again while live: no second smackable, the trigger re-armed.
    Knock(prop);
    EXPECT_EQ(Smackables().size(), 1u);
    EXPECT_EQ(TheOpenings().opened, 1);

    // The reset undoes the whole knock: the connection closes, the static copy shows and the
    // opening count returns to 0, so a later knock would again be a first one.
    prop->Reset();
    EXPECT_EQ(TheOpenings().closed, 1);
    EXPECT_EQ(EntryFlags(0) & kSceneryStaticHidden, 0);
    EXPECT_TRUE(prop->IsAvoidable()) << "after its reset";
    EXPECT_EQ(prop->GetOpenings(), 0u);
}

TEST_F(PropWorld, AFailedCreationRearmsTheTrigger) {
    LoadedBundle& bundle = LoadProps(101, {Prop(kCone, 0)});
    Props::Scenery* prop = RecordsOf(bundle)[0].prop;
    ASSERT_NE(prop, nullptr);
    // Set after the load, so the prop stands normally and only the creation asked for by the knock
    // fails. The static copy must then stay visible, or the prop would vanish with nothing in its
    // place.
    gRefuseSmackables = true;
    Knock(prop);
    EXPECT_TRUE(Smackables().empty());
    EXPECT_TRUE(prop->GetTrigger()->IsEnabled()) << "the next touch tries again";
    EXPECT_EQ(EntryFlags(0) & kSceneryStaticHidden, 0);
}

// Knock cannot be used here, since it asserts that the prop has a trigger; the test looks only at
// what was made at load.
TEST_F(PropWorld, APropWithoutATriggerCannotBeKnockedOverButRunsItsSequence) {
    LoadedBundle& bundle = LoadProps(101, {Prop(kStill, 0)});
    Props::Scenery* prop = RecordsOf(bundle)[0].prop;
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetTrigger(), nullptr);
    EXPECT_NE(prop->GetSequencer(), nullptr);
}

TEST_F(PropWorld, KnockedOverPropsAreRememberedForThreeMinutes) {
    struct Held : WorldGameplayServices {
        bool held = false;
        bool IsWorldStateHeld() override { return held; }
    } gameplay;
    // The scoped service answers from the local flag, so each row can switch the hold on or off
    // while it stays installed.
    ScopedWorldServices<WorldGameplayServices> installed(&gameplay);
    struct Row {
        const char* what;
        float reloadAt;
        bool held;
        bool stillDown;
    } rows[] = {{"reloaded after 179 s", 179.0f, false, true},
                {"reloaded after 181 s", 181.0f, false, false},
                {"after 181 s while a race holds the world", 181.0f, true, true}};
    // The knock happens at clock 0, so the reload time is also the age of the memory. At 179 s it
    // is within the 180 s and the prop stays down; at 181 s it has lapsed and the prop stands
    // again, unless the world state is held.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Props::ForgetKnockedOver();
        Props::SetMemoryClock(0.0f);
        // Built here and not through LoadProps, because the row must unload, reload and finally
        // destroy the bundle, while the fixture would keep it until TearDown.
        auto bundle = std::make_unique<LoadedBundle>([] {
            ChunkBuilder b;
            WriteProps(b, 101, {PropWorld::Prop(kCone, 0), PropWorld::Prop(kForgotten, 1, 20.0f)});
            return b.Finish();
        }());
        Props::InstanceRecord* r = RecordsOf(*bundle);
        Knock(r[0].prop);
        Knock(r[1].prop);
        bundle->Unload();
        EXPECT_TRUE(Props::IsRemembered(101, 0));
        EXPECT_FALSE(Props::IsRemembered(101, 1)) << "a prop that is never remembered";
        // The clock moves while the chunk is out, so it is the reload that meets the aged memory.
        Props::SetMemoryClock(row.reloadAt);
        gameplay.held = row.held;
        ASSERT_TRUE(bundle->Load());
        // The reload makes the props anew, so the pointers taken before the unload must not be
        // used any more.
        r = RecordsOf(*bundle);
        EXPECT_EQ(r[0].prop == nullptr, row.stillDown);
        EXPECT_EQ((EntryFlags(0) & kSceneryStaticHidden) != 0, row.stillDown);
        EXPECT_NE(r[1].prop, nullptr);
        bundle.reset();
        Smackables().clear();
        // The instance table outlives the chunk and keeps its hidden flags; without clearing them
        // the next row would start with a copy already hidden.
        if (SceneryInstanceEntry* e = GetSceneryInstanceEntry(0)) e->flags = 0;
        if (SceneryInstanceEntry* e = GetSceneryInstanceEntry(1)) e->flags = 0;
        gameplay.held = false;
    }
}

TEST_F(PropWorld, RecordsPastTwoThousandAndFortySevenAreNeverRemembered) {
    // 2049 records have indexes 0 to 2048, so the last lies one past the limit of 2047.
    std::vector<PropSpec> many(2049, Prop(0, 0));
    // Only the first and the last make props: the rest have no collection.
    many[0] = Prop(kCone, 0);
    many[2048] = Prop(kCone, 2, 30.0f);
    LoadedBundle& bundle = LoadProps(102, many);
    ASSERT_TRUE(bundle.IsLoaded());
    Props::InstanceRecord* r = RecordsOf(bundle);
    Knock(r[0].prop);
    Knock(r[2048].prop);
    bundle.Unload();
    EXPECT_TRUE(Props::IsRemembered(102, 0));
    EXPECT_FALSE(Props::IsRemembered(102, 2048));
}

TEST_F(PropWorld, DisabledAndExcludedInstancesGetNoProp) {
    // Must be set before the load, since that is when it is decided whether the instance gets a
    // prop.
    GetSceneryInstanceEntry(1)->flags = kSceneryDisabled;
    PropSpec excluded = Prop(kCone, 2, 30.0f);
    // The record's mask shares its bit with the exclusion set on the next line; the other two
    // records name no mask and are untouched by it.
    excluded.exclusionMask = 0x4;
    Props::SetExclusion(0x4);
    LoadedBundle& bundle = LoadProps(101, {Prop(kCone, 0), Prop(kCone, 1, 20.0f), excluded});
    Props::InstanceRecord* r = RecordsOf(bundle);
    EXPECT_NE(r[0].prop, nullptr);
    EXPECT_EQ(r[1].prop, nullptr);
    EXPECT_EQ(r[2].prop, nullptr);
    EXPECT_NE(EntryFlags(2) & kSceneryStaticHidden, 0) << "an excluded instance is hidden";
    // The chunk stays loaded while the exclusion changes, so the same record gains its prop here
    // and loses it again at the next SetExclusion.
    Props::ClearExclusion(0x4);
    EXPECT_NE(r[2].prop, nullptr) << "the refresh makes it";
    Props::SetExclusion(0x4);
    EXPECT_EQ(r[2].prop, nullptr);
    // Disabling an instance later takes its prop.
    GetSceneryInstanceEntry(0)->flags = kSceneryDisabled;
    Props::DisableAll();
    EXPECT_EQ(r[0].prop, nullptr);
    bundle.Unload();
    // Both entries carry the disabled flag at the unload, and neither prop was knocked, so neither
    // may come back as a remembered one.
    EXPECT_FALSE(Props::IsRemembered(101, 0)) << "disabled, not knocked over";
    EXPECT_FALSE(Props::IsRemembered(101, 1));
}

TEST_F(PropWorld, AKnockedOverPropOutOfViewIsReleasedAfterItsTime) {
    LoadedBundle& bundle = LoadProps(101, {Prop(kCone, 0)});
    Props::Scenery* prop = RecordsOf(bundle)[0].prop;
    Knock(prop);
    ASSERT_NE(prop->GetRenderConnection(), nullptr);
    EXPECT_FLOAT_EQ(prop->GetOutOfViewTimer(), 2.0f);
    Props::SmackableServicePacket seen;
    seen.inView = 1;
    // 300 steps of 0.1 s make 30 s, far beyond the 2 s limit, so only being reported in view on
    // each step keeps the connection open.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(prop->GetRenderConnection()->Service(&seen));
        prop->Update(0.1f);
    }
    EXPECT_NE(prop->GetRenderConnection(), nullptr) << "seen all along";
    EXPECT_EQ(seen.value, 0xFFFFFFFFu) << "the answer is the visible-parts mask";
    Props::SmackableServicePacket unseen;
    prop->GetRenderConnection()->Service(&unseen);
    // 1.5 s is still short of the 2 s limit; the further 1.0 s makes 2.5 s and passes it.
    prop->Update(1.5f);
    EXPECT_NE(prop->GetRenderConnection(), nullptr);
    prop->Update(1.0f);
    EXPECT_EQ(prop->GetRenderConnection(), nullptr) << "released after 2 s out of view";
    EXPECT_NE(EntryFlags(0) & kSceneryStaticHidden, 0) << "and gone until the next reset";
    EXPECT_FALSE(prop->GetTrigger()->IsEnabled());
    prop->HidePart(0x1234); // not a child: nothing changes
    EXPECT_EQ(prop->GetVisibleParts(), 0xFFFFFFFFu);
    EXPECT_FALSE(prop->IsPartShown(0x1234));
}

TEST_F(PropWorld, SpawnNowKnocksThePropOverWithoutACollision) {
    LoadedBundle& bundle = LoadProps(101, {Prop(kCone, 0)});
    Props::Scenery* prop = RecordsOf(bundle)[0].prop;
    prop->SpawnNow();
    // SpawnNow goes through the event queue as a touch does, so the smackable is looked for only
    // after processing.
    EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
    EXPECT_EQ(Smackables().size(), 1u);
    EXPECT_NE(prop->GetRenderConnection(), nullptr);
    EXPECT_EQ(Smackables()[0]->kind, 1u);

    // Let go without a reset, the prop is knocked again: no longer its first.
    prop->Release();
    // The list owns the first smackable even after the release, so it is emptied to make the size
    // and index below refer to the second.
    Smackables().clear();
    prop->SpawnNow();
    EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
    ASSERT_EQ(Smackables().size(), 1u);
    // Release, unlike Reset, does not start the count again, so this creation is marked 0 and not
    // 1.
    EXPECT_EQ(Smackables()[0]->kind, 0u);
}

TEST_F(PropWorld, DamagedChunksAreRefusedAndLeaveWhatIsLoaded) {
    LoadedBundle& good = LoadProps(101, {Prop(kCone, 0)});
    ASSERT_TRUE(good.IsLoaded());
    struct Row {
        const char* what;
        std::function<void(std::vector<PropSpec>&, Bytes&)> damage;
    } rows[] = {
        {"a position that is not a number",
         [](std::vector<PropSpec>& p, Bytes&) { p[0].position[1] = std::nanf(""); }},
        {"an instance entry past the table",
         [](std::vector<PropSpec>& p, Bytes&) { p[0].instanceEntry = 500; }},
        {"a count past the chunk",
         [](std::vector<PropSpec>&, Bytes& bytes) {
             const uint16_t many = 1000;
             // The chunk's data starts at byte 16 and the count lies 10 bytes into it, at byte 26.
             // It now claims 1000 records where one was written. The size check also makes the
             // first call, on empty bytes, do nothing.
             if (bytes.size() > 32) std::memcpy(bytes.data() + 16 + 10, &many, 2);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<PropSpec> props{Prop(kCone, 1, 20.0f)};
        Bytes unused;
        // Each damage runs twice: here on the specs before they are written, and below on the
        // finished bytes. A row acts on only one of the two, so its other call changes nothing
        // that is loaded.
        r.damage(props, unused);
        ChunkBuilder b;
        WriteProps(b, 103, props);
        Bytes bytes = b.Finish();
        r.damage(props, bytes);
        LoadedBundle bad(bytes);
        EXPECT_FALSE(bad.IsLoaded());
    }
    // The refused chunks are not in the list, so the last chunk is still the good one and its
    // single prop is the only model.
    EXPECT_NE(RecordsOf(good)[0].prop, nullptr);
    EXPECT_EQ(Props::CountSceneryModels(), 1);
    // A prop whose bounds are empty is simply absent, its instance hidden.
    LoadedBundle& empty = LoadProps(104, {Prop(kCone, 3, 30.0f, kEmptyBounds)});
    EXPECT_EQ(RecordsOf(empty)[0].prop, nullptr);
    EXPECT_NE(EntryFlags(3) & kSceneryStaticHidden, 0);
}

// A world animation node that moves along x.
struct Node : Props::IAnimator {
    float x = 5.0f;
    bool shown = true;
    int released = 0;
    bool GetAnimatedTransform(Matrix4& out, Vector3& linear, Vector3& angular) override {
        out = Matrix4Identity();
        // The translation sits in the matrix's fourth row, so x alone moves the node. The speed
        // reported below is fixed at 1 and does not follow from changes of x.
        out.m[3][0] = x;
        linear = Vector3{1, 0, 0};
        angular = Vector3{0, 0, 0};
        return true;
    }
    void ShowNode(bool s) override { shown = s; }
    bool IsNodeShown() const override { return shown; }
    void OnHandleReleased(Props::AnimHandle*) override { ++released; }
};

TEST_F(PropWorld, AnimationHandlesMeetTheirNodesAndInstancesByKey) {
    Node node;
    // The node registers before its section loads; the instance finds it.
    Props::AnimHandle* h = Props::RegisterAnimator(77, &node);
    ASSERT_NE(h, nullptr);
    PropSpec animated = Prop(kCone, 0);
    // The flag marks the record as animated and the key must equal the registered 77 for both
    // sides to share one handle.
    animated.flags = Props::kAnimated;
    animated.animationKey = 77;
    LoadedBundle& bundle = LoadProps(101, {animated});
    Props::InstanceRecord* r = RecordsOf(bundle);
    EXPECT_EQ(r[0].handle, h);
    ASSERT_NE(r[0].prop, nullptr);
    node.x = 9.0f;
    // One update carries the node's place to the record, the trigger box and the prop's velocity,
    // which the checks below read in turn.
    Props::UpdateAnimations(0.016f);
    EXPECT_EQ(r[0].position[0], 9.0f) << "the record follows its node";
    EXPECT_FLOAT_EQ(r[0].prop->GetTrigger()->GetPosition().x, 9.0f);
    Vector3 v;
    r[0].prop->GetLinearVelocity(v);
    EXPECT_EQ(v.x, 1.0f);
    const uint32_t values[2] = {1, 2};
    h->FireEvents(values, 2); // no sequencer: nothing
    // The node goes while the section stays: the handle serves the instance.
    h->OnAnimatorReleased();
    // A handle lives while its node or its instance still uses it, so h remains valid here. After
    // the unload both are gone, and only the lookup by key may be used, not h.
    EXPECT_EQ(Props::FindAnimHandle(77), h);
    bundle.Unload();
    EXPECT_EQ(Props::FindAnimHandle(77), nullptr) << "gone with the section";

    // Three records of one key: the first holds the handle, the others get
    // none, and the section goes without leaving a record on a freed handle.
    LoadedBundle& three = LoadProps(102, {animated, animated, animated});
    // No node is registered for the key now, so the handle exists through the first record alone
    // and goes with it.
    Props::InstanceRecord* t = RecordsOf(three);
    ASSERT_NE(t[0].handle, nullptr);
    EXPECT_EQ(t[1].handle, nullptr);
    EXPECT_EQ(t[2].handle, nullptr);
    EXPECT_EQ(t[0].handle->GetInstance(), &t[0]);
    three.Unload();
    EXPECT_EQ(Props::FindAnimHandle(77), nullptr);

    // At most 64 handles.
    std::vector<Props::AnimHandle*> handles;
    // Keys 1001 to 1064 fill the 64 places with distinct handles; they have a node but no
    // instance.
    for (uint32_t k = 1; k <= 64; ++k)
        handles.push_back(Props::GetAnimHandle(1000 + k, nullptr, &node));
    EXPECT_EQ(Props::AnimHandle::Count(), 64);
    EXPECT_EQ(Props::GetAnimHandle(2000, nullptr, &node), nullptr) << "a 65th key gets no handle";
    EXPECT_EQ(Props::GetAnimHandle(0, nullptr, &node), nullptr);
    // With no instance behind them, losing the node ends each handle, so the pointers in the
    // vector must not be used afterwards.
    for (Props::AnimHandle* a : handles)
        a->OnAnimatorReleased();
    EXPECT_EQ(Props::AnimHandle::Count(), 0);
}

} // namespace

TEST_F(PropWorld, TheRestartResetPutsKnockedPropsBackAndMakesNoMissingOne) {
    LoadedBundle& bundle = LoadProps(101, {Prop(kCone, 0), Prop(kCone, 1, 20.0f)});
    Props::InstanceRecord* r = RecordsOf(bundle);
    ASSERT_NE(r[0].prop, nullptr);
    // Leaves a loaded record without a prop, the state in which a reset and a refresh behave
    // differently.
    Props::DeleteProp(&r[1]);
    Knock(r[0].prop);
    ASSERT_NE(EntryFlags(0) & kSceneryStaticHidden, 0);
    WorldProps().ResetProps();
    EXPECT_EQ(TheOpenings().closed, 1) << "the knocked prop's connection closes";
    EXPECT_EQ(EntryFlags(0) & kSceneryStaticHidden, 0) << "its static copy shows again";
    EXPECT_EQ(r[1].prop, nullptr) << "a reset makes no prop (a refresh would)";
    // Comes last, because it fills the gap that the check before it needs to find still empty.
    Props::RefreshAll();
    EXPECT_NE(r[1].prop, nullptr);
}
