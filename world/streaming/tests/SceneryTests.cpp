/*
 * Builds small track bundles in memory, loads them and checks what the scenery tables then hold:
 * sections with their instances and models, instance entries, groups, shared model sets and track
 * boxes. A fake renderer takes the place of the world services, so a model is just a distinct
 * address and the requests can be counted. The tables are reached through global functions, so the
 * order of loading matters: where a test uses both, the entries and groups are loaded before the
 * section they act on. Messages posted by switching groups are counted only after the event queue
 * has been pumped.
 */
#include "world/streaming/Scenery.h"

#include "core/Hash.h"
#include "files/Bundle.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "world/WorldRecords.h"
#include "world/WorldServices.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace TrackTest;

// Instance flag that lets a mirrored group negate the instance's x axis. It lies above the low 16
// bits, and the tests expect it to survive when an entry's flags are applied.
constexpr uint32_t kMayMirror = 0x800000;

// Hands out distinct fake render models and logs what the world asks.
struct FakeRenderer : WorldRenderServices, WorldCarRenderServices {
    // Only the addresses of these bytes are used, as model handles; nothing is built in them.
    // Handles are distinct for the first 256 models and repeat after that, so a test that compares
    // handles must stay below that count.
    uint8_t storage[256] = {};
    int next = 0;
    std::vector<uint32_t> created;
    std::vector<eModel*> released;
    int crowdRequests = 0, worldResets = 0;
    std::vector<std::string> log;
    std::vector<int32_t> refreshed;
    // Declared after the containers, so those exist before the fake is installed and are still
    // there while the two installers are destroyed, in reverse order of declaration.
    ScopedWorldServices<WorldRenderServices> installRender{this};
    ScopedWorldServices<WorldCarRenderServices> installCar{this};

    eModel* CreateWorldModel(uint32_t key) override {
        created.push_back(key);
        return reinterpret_cast<eModel*>(&storage[next++ % 256]);
    }
    void ReleaseWorldModel(eModel* m) override { released.push_back(m); }
    void RequestCrowdReinit() override { ++crowdRequests; }
    void ResetWorldStateForRestart() override { ++worldResets; }
    // The second number is the index of the model record within its section, not of the instance:
    // a record with two models of its own logs the same line twice.
    void OnSceneryModelCreated(int s, int i, eModel*) override {
        log.push_back("made " + std::to_string(s) + ":" + std::to_string(i));
    }
    void OnSceneryModelReleased(int s, int i, eModel*) override {
        log.push_back("gone " + std::to_string(s) + ":" + std::to_string(i));
    }
    void OnScenerySectionLoaded(int s) override { log.push_back("loaded " + std::to_string(s)); }
    void OnScenerySectionUnloaded(int s) override { log.push_back("unloaded " + std::to_string(s)); }
    void RefreshWorldModel(int32_t id) override { refreshed.push_back(id); }
};

// A global because the subscription takes a plain function, which cannot carry a pointer to the
// fixture.
int gCrowdInits = 0;
void CountCrowdInit(const Hermes::Message&) {
    ++gCrowdInits;
}

class SceneryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Precondition for the whole suite: no streamer pool may be set up. If this fails, the
        // test body is skipped but TearDown still runs, with mSubscription at its initial 0.
        ASSERT_EQ(TrackStreamer::Get().GetPool(), nullptr);
        EventSys::InitQueues();
        gCrowdInits = 0;
        mSubscription =
            Hermes::SubscribeFunction(&CountCrowdInit, UCrc32(0x5E69929Au), Hermes::Ports::kGameplay);
    }
    void TearDown() override {
        Hermes::Unsubscribe(mSubscription);
        EventSys::InitQueues();
    }
    // Delivers what is queued, then returns the number of messages since the last call and starts
    // again from zero. Tests also call it just to drop messages that earlier steps posted, so that
    // the next count stands for one step alone.
    int PumpCrowdInits() {
        EventSys::PumpGeneralQueue();
        const int n = gCrowdInits;
        gCrowdInits = 0;
        return n;
    }
    uint32_t mSubscription = 0;
};

// Section A1 with three instances: 0 may be mirrored, 1 and 2 not.
ScenerySectionSpec SectionA1() {
    ScenerySectionSpec s;
    s.number = 101;
    s.models.push_back({{0x1000, 0x1001, 0, 0x1003}, 0});
    s.instances.push_back({kMayMirror, 0, 41, {1, 2, 3}});
    s.instances.push_back({0, 0, 42, {4, 5, 6}});
    s.instances.push_back({0, 0, 43, {7, 8, 9}});
    // A child of zero or more is an instance index and a negative child -n is node n. Node 0
    // therefore holds node 1 and instance 2, and node 1 holds instances 0 and 1. Node 0 cannot be
    // named as a child, since 0 already means instance 0.
    s.nodes = {{-1, 2}, {0, 1}};
    s.links = {{0, 0}, {1, 1}, {2, 5}, {9, 0}}; // the last two name no entry of this section
    return s;
}

// Returns a finished bundle holding just this section, so that each section can be loaded and
// unloaded on its own.
Bytes Section(const ScenerySectionSpec& s) {
    ChunkBuilder b;
    WriteScenerySection(b, s);
    return b.Finish();
}

TEST_F(SceneryTest, LoadingASectionAppliesPendingFlagsAndMakesItsModels) {
    FakeRenderer renderer;
    ChunkBuilder table;
    table.Chunk(SceneryChunks::kInstanceTable,
                InstanceTable({{101, 0, 0x10}, {101, 1, 0x20}, {102, 0, 0x30}}));
    LoadedBundle instances(table.Finish());
    ASSERT_TRUE(instances.IsLoaded());
    // Flags set while the section is away wait for it.
    GetSceneryInstanceEntry(1)->SetFlags(0xFFFF, 0x40);
    // The first argument of SetFlags is the mask of bits to keep and the second the bits to add:
    // (0x20 & 0xFFFF) | 0x40 is 0x60. A mask of 0, as used further down, replaces the flags
    // altogether.
    EXPECT_EQ(GetSceneryInstanceEntry(1)->flags, 0x60);
    // The index by the entries' first byte: A1 (101 = 0x65) holds 0..1, A2 2.
    const struct {
        // Ranges are half open. A value without entries gets an empty range at the place where its
        // entries would stand, so 0x67 gives 3..3 and not an error.
        int v, begin, end;
    } ranges[] = {{0, 0, 0}, {0x65, 0, 2}, {0x66, 2, 3}, {0x67, 3, 3}, {255, 3, 3}};
    for (const auto& r : ranges) {
        // Reset for each row to values no row expects, so an output left unwritten shows as a
        // failure instead of passing on the last row's result.
        int b = -1, e = -1;
        GetSceneryInstanceIndexRange(r.v, &b, &e);
        EXPECT_EQ(b, r.begin) << r.v;
        EXPECT_EQ(e, r.end) << r.v;
    }

    ScenerySectionSpec spec = SectionA1();
    spec.models.push_back({{0x2000, 0x2000, 0xEC6185C8u, 0x2003}, 0}); // slot 1 reuses slot 0; a reserved key
    spec.models.push_back({{0, 0x3001, 0, 0}, 0});                     // slots 0 and 2 take slot 1's
    LoadedBundle section(Section(spec));
    ASSERT_TRUE(section.IsLoaded());
    ScenerySectionHeader* h = GetScenerySection(101);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->instanceCount, 3);
    EXPECT_EQ(h->nodeCount, 2);
    // An entry's flags are added to those the instance was stored with, so the mirror bit stays
    // beside the entry's 0x10.
    EXPECT_EQ(GetSceneryInstance(101, 0)->flags, kMayMirror | 0x10);
    // Both the 0x20 from the table and the 0x40 set before the section was there have arrived.
    EXPECT_EQ(GetSceneryInstance(101, 1)->flags, 0x60u);
    EXPECT_EQ(GetSceneryInstance(101, 2)->flags, 0u);
    EXPECT_EQ(GetSceneryInstance(101, 3), nullptr);

    // Record 0 asks for three models since its slot 2 is zero, record 1 for 0x2000 once and
    // 0x2003, and record 2 for 0x3001 alone. Keys are asked for in slot order, record by record.
    EXPECT_EQ(renderer.created, (std::vector<uint32_t>{0x1000, 0x1001, 0x1003, 0x2000, 0x2003, 0x3001}));
    const SceneryModelInfo* m = h->models;
    EXPECT_EQ(m[0].models[2], m[0].models[1]); // slot 2 without a model takes slot 1's
    EXPECT_EQ(m[1].models[1], m[1].models[0]);
    EXPECT_EQ(m[1].models[2], m[1].models[1]); // the reserved key gives no model of its own
    EXPECT_EQ(m[2].models[0], m[2].models[1]);
    // The section is announced only after its models have been made, so a listener can already use
    // them.
    EXPECT_EQ(renderer.log.back(), "loaded 101");
    // Once for 0x2000 and once for 0x2003. Slots that borrow another slot's model are not
    // reported.
    EXPECT_EQ(std::count(renderer.log.begin(), renderer.log.end(), "made 101:1"), 2);
    EXPECT_EQ(FindSceneryModelInfoByModelKey(0x2000), &m[1]);
    EXPECT_EQ(FindSceneryModelInfoByModelKey(0x3001), &m[2]);
    EXPECT_EQ(FindSceneryInstanceByModelKey(0x1000), GetSceneryInstance(101, 0));
    EXPECT_EQ(FindSceneryInstanceByWorldModelId(43), GetSceneryInstance(101, 2));
    EXPECT_EQ(FindSceneryInstanceByWorldModelId(44), nullptr);

    // A flag change reaches a loaded instance at once.
    GetSceneryInstanceEntry(0)->SetFlags(0, 0x100);
    // The mask of 0 dropped the entry's earlier 0x10, yet the instance keeps its own mirror bit.
    // The renderer is told as well, by the instance's world model id 41.
    EXPECT_EQ(GetSceneryInstance(101, 0)->flags, kMayMirror | 0x100);
    EXPECT_EQ(renderer.refreshed.back(), 41);

    renderer.log.clear();
    section.Unload();
    EXPECT_EQ(GetScenerySection(101), nullptr);
    EXPECT_EQ(renderer.released.size(), renderer.created.size()); // each distinct model once
    EXPECT_EQ(renderer.log.back(), "unloaded 101");
}

// Section 2601 is loaded second but must stand at the front of the list. The second half follows
// one table entry through two holders, the loaded section and an explicit take, and shows that
// unloading the section clears only the scenery pointer.
TEST_F(SceneryTest, ZSectionsComeFirstAndEntriesAreShared) {
    ScenerySectionSpec a = SectionA1();
    ScenerySectionSpec z;
    z.number = 2601;
    LoadedBundle first(Section(a));
    LoadedBundle second(Section(z));
    ASSERT_TRUE(first.IsLoaded() && second.IsLoaded());
    const InPlaceList& loaded = LoadedScenerySections();
    // The cast relies on the list link standing at the very start of the section header.
    EXPECT_EQ(reinterpret_cast<const ScenerySectionHeader*>(loaded.First())->sectionNumber, 2601);
    // The drive-by packs share the entry: it lives while either holds it.
    ScenerySectionEntry* e = TakeSceneryTableEntry(101);
    ASSERT_EQ(e, FindSceneryTableEntry(101));
    // One reference belongs to the loaded section and one to the call above. Each holder must give
    // back its own, and the entry disappears with the last.
    EXPECT_EQ(e->references, 2);
    first.Unload();
    EXPECT_EQ(FindSceneryTableEntry(101), e);
    EXPECT_EQ(e->scenery, nullptr);
    ReleaseSceneryTableEntry(101);
    EXPECT_EQ(FindSceneryTableEntry(101), nullptr);
    // Number 2800 lies outside what the table accepts, so the caller gets null and has nothing to
    // release.
    EXPECT_EQ(TakeSceneryTableEntry(2800), nullptr);
}

TEST_F(SceneryTest, LinkedRecordsAreFixedOnceAndShiftedWhenTheDataMoves) {
    ScenerySectionSpec spec = SectionA1();
    // Each pair names an instance and a model by index. Loading overwrites both indices in the
    // data with addresses, which is what makes a second load of the same bytes a special case.
    spec.linked = {{2, 0}, {1, 0}};
    LoadedBundle section(Section(spec));
    ASSERT_TRUE(section.IsLoaded());
    auto slots = [] {
        // The header is looked up on every call, because the section stands at another address
        // after Relocate and an older pointer would read the former place.
        const ScenerySectionHeader* h = GetScenerySection(101);
        uint32_t s[2];
        // A record is 32 bytes and its two slots begin at byte 16, so 32 + 16 skips the whole
        // first record. Copying the bytes avoids any demand on their alignment.
        std::memcpy(s, h->linkedRecords + 32 + 16, 8); // the second record
        return std::make_pair(s[0], s[1]);
    };
    auto expect = [&] {
        const ScenerySectionHeader* h = GetScenerySection(101);
        // The slots are four bytes each, so the expected addresses are cut to 32 bits before they
        // are compared.
        return std::make_pair(uint32_t(reinterpret_cast<uintptr_t>(&h->instances[1])),
                              uint32_t(reinterpret_cast<uintptr_t>(&h->models[0])));
    };
    EXPECT_EQ(slots(), expect());
    // Loaded again where it is: already pointers, left as they are.
    section.Unload();
    // The bytes now hold addresses instead of indices. Treating them as indices again would give
    // wrong pointers or a refusal.
    ASSERT_TRUE(section.Load());
    EXPECT_EQ(slots(), expect());
    // Loaded again after moving: shifted with the data.
    section.Relocate();
    ASSERT_TRUE(section.Load());
    // The expected pair is worked out from the new place, so addresses still pointing at the old
    // one would fail here.
    EXPECT_EQ(slots(), expect());
}

TEST_F(SceneryTest, GroupsSwitchTheirInstances) {
    FakeRenderer renderer;
    ChunkBuilder b;
    // Entries 0 to 2 belong to section 101 and entry 3 to section 2650, which is not loaded. The
    // groups below refer to entries by these positions.
    b.Chunk(SceneryChunks::kInstanceTable,
            InstanceTable({{101, 0, 0}, {101, 1, 0}, {101, 2, 0}, {2650, 0, 0}}));
    // Each group gives its name, its index in the state table, a flag, a section number and the
    // entries it switches. Only SCENERY_GROUP_B has the flag, which adds 4 to its state.
    b.Chunk(SceneryChunks::kGroups, SceneryGroups({
                                        {"BARRIER_A", 1, 0, 101, {0, 1}},
                                        {"SCENERY_GROUP_B", 2, 1, 0, {2}},
                                        {"SMOKEABLE", 3, 0, 0, {2}},
                                        {"EXEMPT", 4, 0, 2650, {3}},
                                    }));
    LoadedBundle tables(b.Finish());
    ASSERT_TRUE(tables.IsLoaded());
    LoadedBundle section(Section(SectionA1()));
    ASSERT_TRUE(section.IsLoaded());
    const uint32_t a = StringHash("BARRIER_A"), bKey = StringHash("SCENERY_GROUP_B"),
                   smoke = StringHash("SMOKEABLE"), exempt = StringHash("EXEMPT");
    SceneryInstance* mirrorable = GetSceneryInstance(101, 0);
    // Taken before any group is switched; every later mirror check is measured against it.
    const float x0 = mirrorable->rotation[0][0];

    // State bytes: 1 on, | 2 mirrored, | 4 by the group's flag.
    const struct {
        uint32_t key;
        bool mirrored;
        int index, state;
    } states[] = {{a, false, 1, 1}, {a, true, 1, 3}, {bKey, false, 2, 5}, {bKey, true, 2, 7}};
    for (const auto& s : states) {
        SceneryGroup::Enable(s.key, s.mirrored);
        EXPECT_EQ(SceneryGroup::State(s.index), s.state);
        EXPECT_EQ(GetSceneryGroupState(uint32_t(s.index)), s.state); // what world collision reads
    }
    // Four calls on two groups give four messages, so enabling a group that is already on posts
    // again, here with a change of mirroring.
    EXPECT_EQ(PumpCrowdInits(), 4);
    EXPECT_EQ(renderer.crowdRequests, 4);
    EXPECT_EQ(renderer.worldResets, 4);

    // Mirror: on (x axis negated, bit 0x800), off again, back on.
    SceneryGroup::Enable(a, true);
    // The table above had already left group A mirrored, so this call repeats the same state. The
    // axis must be negated once relative to the start; negating on each call would bring it back
    // to x0.
    EXPECT_EQ(mirrorable->rotation[0][0], -x0);
    EXPECT_EQ(mirrorable->flags & 0x800, 0x800u);
    SceneryGroup::Enable(a, false);
    EXPECT_EQ(mirrorable->rotation[0][0], x0);
    EXPECT_EQ(mirrorable->flags & 0x800, 0u);
    SceneryGroup::Enable(a, true);
    EXPECT_EQ(mirrorable->rotation[0][0], -x0);
    // An instance that may not be mirrored keeps its axes.
    EXPECT_EQ(GetSceneryInstance(101, 1)->rotation[0][0], x0);
    // The bit follows the group even where the axes were left alone, so 0x800 by itself does not
    // prove that an instance's axes are negated.
    EXPECT_EQ(GetSceneryInstance(101, 1)->flags & 0x800, 0x800u);

    int16_t sections[8];
    // Groups A and B are both on, but B carries section number 0 and adds nothing to the list.
    ASSERT_EQ(SceneryGroup::ListSwitchedOnSections(sections, 8), 1);
    EXPECT_EQ(sections[0], 101);
    EXPECT_EQ(SceneryGroup::ListSwitchedOnSections(sections, 0), 0);

    // Off: disabled and hidden.
    SceneryGroup::Disable(a);
    EXPECT_EQ(SceneryGroup::State(1), 0);
    // Both bits of 0x18 must be set, one alone would not do.
    EXPECT_EQ(mirrorable->flags & 0x18, 0x18u);
    PumpCrowdInits();

    // A group of the sections 2610..2699 changes state, posts, and leaves
    // its instances alone.
    SceneryGroup::Enable(exempt, false);
    // State and message do not depend on the instances: the section of this group is not loaded
    // and its entry's flags stay 0.
    EXPECT_EQ(SceneryGroup::State(4), 1);
    EXPECT_EQ(GetSceneryInstanceEntry(3)->flags, 0);
    EXPECT_EQ(PumpCrowdInits(), 1);

    // DisableAll(false) leaves groups that are off alone; (true) applies the
    // off flags to every group but "SMOKEABLE"; both post once.
    SceneryGroup::Enable(smoke, false);
    // Disabling group A had left 0x18 in this entry. Clearing it by hand makes visible which of
    // the two DisableAll calls writes the flags again.
    GetSceneryInstanceEntry(0)->SetFlags(0, 0);
    PumpCrowdInits();
    SceneryGroup::DisableAll(false);
    EXPECT_EQ(GetSceneryInstanceEntry(0)->flags, 0); // group A was off already
    EXPECT_EQ(SceneryGroup::State(3), 1);
    // Group B was still on, so this call does switch it off, while SMOKEABLE above keeps its
    // state.
    EXPECT_EQ(SceneryGroup::State(2), 0);
    EXPECT_EQ(PumpCrowdInits(), 1);
    SceneryGroup::DisableAll(true);
    EXPECT_EQ(GetSceneryInstanceEntry(0)->flags, 0x18);
    EXPECT_EQ(SceneryGroup::State(3), 1);
    EXPECT_EQ(PumpCrowdInits(), 1);

    // Matching: switched on by the predicate, off otherwise ("SMOKEABLE" kept).
    SceneryGroup::EnableMatching([](uint32_t key) { return key == StringHash("SCENERY_GROUP_B"); });
    // Enabled without mirroring: 1 for on and 4 for the group's flag make 5.
    EXPECT_EQ(SceneryGroup::State(2), 5);
    EXPECT_EQ(SceneryGroup::State(1), 0);
    EXPECT_EQ(SceneryGroup::State(3), 1);
    // The whole batch posts a single message, however many groups it switches.
    EXPECT_EQ(PumpCrowdInits(), 1);

    EXPECT_NE(SceneryGroup::FindNamePrefix("barriers_north"), nullptr);
    // A matching prefix may carry the value 0, so callers must tell an unknown name by the null
    // pointer and not by the value.
    EXPECT_EQ(SceneryGroup::FindNamePrefix("free_roam_1")->value, 0);
    EXPECT_EQ(SceneryGroup::FindNamePrefix("GATE"), nullptr);

    // Unloading the groups clears the table and sets byte 0.
    section.Unload();
    tables.Unload();
    EXPECT_EQ(SceneryGroup::State(0), 1);
    EXPECT_EQ(SceneryGroup::State(2), 0);
    EXPECT_EQ(SceneryGroup::Find(a), nullptr);
}

// The group has no instances at all, so the change in the height lookup can come only from the
// group's state and not from instance flags.
TEST_F(SceneryTest, WorldCollisionSeesASwitchedGroup) {
    ChunkBuilder b;
    b.Chunk(SceneryChunks::kGroups, SceneryGroups({{"BARRIER_ROAD", 3, 0, 0, {}}}));
    LoadedBundle groups(b.Finish());
    ASSERT_TRUE(groups.IsLoaded());
    WorldTest::Track track(WorldTest::GridSpec{}, {FlatGround(3)});
    ASSERT_TRUE(track.loaded);
    float h = 0;
    // The track was loaded while the group was off. Its ground is in memory but the lookup passes
    // it over until the group is enabled.
    EXPECT_FALSE(FindWorldHeightFromGrid(Vector3{50, 3, 50}, h, nullptr));
    SceneryGroup::Enable(StringHash("BARRIER_ROAD"), false);
    EXPECT_TRUE(FindWorldHeightFromGrid(Vector3{50, 3, 50}, h, nullptr));
    SceneryGroup::Disable(StringHash("BARRIER_ROAD"));
    EXPECT_FALSE(FindWorldHeightFromGrid(Vector3{50, 3, 50}, h, nullptr));
}

TEST_F(SceneryTest, SharedModelSetsAndTrackBoxes) {
    FakeRenderer renderer;
    ChunkBuilder b;
    WriteModelSets(b, {{0xAAAA, {0x10, 0, 0x11}}, {0xBBBB, {}}});
    Bytes box(96, 0);
    // The key is the first field and is stored low byte first, so this one byte makes it 7.
    box[0] = 7;
    b.AlignedChunk(GetTrackObbChunkId(), Bytes(box.begin(), box.end()));
    LoadedBundle sets(b.Finish());
    ASSERT_TRUE(sets.IsLoaded());
    SceneryModelSet* set = FindSceneryModelSet(0xAAAA);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->flags & 2, 2);
    EXPECT_EQ(renderer.created, (std::vector<uint32_t>{0x10, 0x11}));
    // An empty entry of a shared set stays null; it does not borrow a neighbour's model as the
    // slots of a section's model record do.
    EXPECT_EQ(set->Entries()[1].model, nullptr);
    EXPECT_EQ(GetTrackObbCount(), 1u);
    EXPECT_EQ(GetTrackObb(0)->key, 7u);

    ScenerySectionSpec spec = SectionA1();
    spec.models[0].sharedSetKey = 0xAAAA;
    LoadedBundle section(Section(spec));
    ASSERT_TRUE(section.IsLoaded());
    // The key in the section's model record has become a pointer to the set, which is why the sets
    // are loaded first and unloaded last.
    EXPECT_EQ(GetScenerySection(101)->models[0].sharedSet, set);
    section.Unload();

    // Taken after the section has gone, so the two releases counted below can only be the set's
    // own.
    const size_t releasedBefore = renderer.released.size();
    sets.Unload();
    EXPECT_EQ(FindSceneryModelSet(0xAAAA), nullptr);
    EXPECT_EQ(renderer.released.size(), releasedBefore + 2);
    EXPECT_EQ(GetTrackObbCount(), 0u);
}

TEST_F(SceneryTest, DamagedSceneryIsRefusedAndLeavesWhatIsLoaded) {
    FakeRenderer renderer;
    ChunkBuilder tables;
    tables.Chunk(SceneryChunks::kInstanceTable, InstanceTable({{101, 0, 0}}));
    tables.Chunk(SceneryChunks::kGroups, SceneryGroups({{"BARRIER_A", 1, 0, 0, {0}}}));
    LoadedBundle loaded(tables.Finish());
    LoadedBundle good(Section(SectionA1()));
    ASSERT_TRUE(loaded.IsLoaded() && good.IsLoaded());
    // The count must stay the same through every damaged bundle: a bad section has to be refused
    // before the first of its models is made.
    const size_t modelsBefore = renderer.created.size();

    auto section = [](std::function<void(ScenerySectionSpec&)> change) {
        ScenerySectionSpec s = SectionA1();
        // Another number than the loaded section's, so that a refusal comes from the damage and
        // not from a duplicate. It is set before the change is applied, which lets a case replace
        // it, as section 2800 does.
        s.number = 102;
        change(s);
        return Section(s);
    };
    // The cases overwrite bytes of a valid group. Bytes 12 and 13 are its index, low byte first:
    // 0x00, 0x10 is 0x1000, or 4096, and 0x80 in byte 13 sets the sign bit. Byte 14 is the number
    // of entries, raised to 3 where one was written.
    auto groups = [](std::function<void(Bytes&)> change) {
        Bytes g = SceneryGroups({{"BARRIER_B", 2, 0, 0, {0}}});
        change(g);
        ChunkBuilder b;
        b.Chunk(SceneryChunks::kGroups, g);
        return b.Finish();
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"a culling tree with a cycle", section([](ScenerySectionSpec& s) {
             // Node 0 leads to node 1, node 1 to node 2 and node 2 back to node 1, so a walk down
             // the tree would never end. Every index is within the table, so a range check alone
             // would not catch it.
             s.nodes = {{-1}, {-2}, {-1}};
         })},
        {"a node as its own child", section([](ScenerySectionSpec& s) {
             s.nodes = {{-1}, {-1}};
         })},
        {"a child node past the table", section([](ScenerySectionSpec& s) { s.nodes = {{-2}}; })},
        {"a child instance past the table", section([](ScenerySectionSpec& s) { s.nodes = {{3}}; })},
        {"eleven children", section([](ScenerySectionSpec& s) { s.nodes = {std::vector<int16_t>(11, 0)}; })},
        {"a linked record naming instance 3", section([](ScenerySectionSpec& s) {
             // The section has instances 0 to 2, so 3 is the first index past the end.
             s.linked = {{3, 0}};
         })},
        {"a linked record naming model 1", section([](ScenerySectionSpec& s) {
             s.linked = {{0, 1}};
         })},
        {"section 2800", section([](ScenerySectionSpec& s) { s.number = 2800; })},
        {"no header",
         [] {
             ChunkBuilder b;
             // Without a header the container is not treated as a section, and a models chunk met
             // on its own is refused.
             b.Begin(SceneryChunks::kSectionContainer).Chunk(SceneryChunks::kModels, Bytes(76, 0)).End();
             return b.Finish();
         }()},
        {"a header cut short",
         [] {
             ChunkBuilder b;
             b.Begin(SceneryChunks::kSectionContainer)
                 .AlignedChunk(SceneryChunks::kHeader, Bytes(40, 0))
                 .End();
             return b.Finish();
         }()},
        {"group index 4096", groups([](Bytes& g) { g[12] = 0x00, g[13] = 0x10; })},
        {"a negative group index", groups([](Bytes& g) { g[13] = 0x80; })},
        {"group entries past the chunk", groups([](Bytes& g) { g[14] = 3; })},
        {"a model set with more models than bytes",
         [] {
             ChunkBuilder b;
             b.Begin(SceneryChunks::kSharedModelSets)
                 .Chunk(0x3410C, Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})
                 .End();
             return b.Finish();
         }()},
        {"a model set cut short",
         [] {
             ChunkBuilder b;
             b.Begin(SceneryChunks::kSharedModelSets).Chunk(0x3410C, Bytes{1, 0, 0, 0}).End();
             return b.Finish();
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Each bundle is loaded next to the intact ones, so the checks below show both that it was
        // refused and that nothing already loaded was disturbed.
        LoadedBundle bad(c.second);
        EXPECT_FALSE(bad.IsLoaded());
        EXPECT_EQ(GetScenerySection(102), nullptr);
        EXPECT_NE(GetScenerySection(101), nullptr);
        EXPECT_NE(SceneryGroup::Find(StringHash("BARRIER_A")), nullptr);
        EXPECT_EQ(SceneryGroup::Find(StringHash("BARRIER_B")), nullptr);
        EXPECT_EQ(renderer.created.size(), modelsBefore);
    }
    // A container without a header is not a section: its chunks load one by
    // one, a nested section among them, and all unload with it.
    {
        ChunkBuilder b;
        b.Begin(SceneryChunks::kSectionContainer);
        ScenerySectionSpec nested = SectionA1();
        nested.number = 102;
        WriteScenerySection(b, nested);
        b.Chunk(SceneryChunks::kInstanceTable, InstanceTable({{102, 0, 0}, {102, 1, 0}}));
        b.End();
        LoadedBundle inner(b.Finish());
        ASSERT_TRUE(inner.IsLoaded());
        EXPECT_NE(GetScenerySection(102), nullptr);
        // Two and not three: the new table has taken the place of the one loaded at the start.
        // Unloading it therefore leaves no entries, as the old table does not come back.
        EXPECT_EQ(GetSceneryInstanceEntryCount(), 2);
        inner.Unload();
        EXPECT_EQ(GetScenerySection(102), nullptr);
        EXPECT_EQ(GetSceneryInstanceEntryCount(), 0);
        EXPECT_NE(GetScenerySection(101), nullptr);
    }
    // The same container twice would link its header twice: refused.
    void* memory = good.Data();
    int size = good.Size();
    EXPECT_FALSE(LoadChunksInPlace(&memory, &size, 0, "again"));
    EXPECT_NE(GetScenerySection(101), nullptr);
}

} // namespace
