/*
 * Exercises bounds packs from loading to use, with packs built in memory from small specs. A
 * typical test writes its collections into a pack image, loads it, finds a collection by model key
 * and then adds it to a recording body, tags it as a car or hitches two bodies together. The
 * Geometry fixture owns the images made through Pack, which must outlive their registration
 * because collections are used in place. Loaded packs and joints are global state, so a test has
 * to unload its packs before it ends; TearDown checks the pack count and clears the joints.
 */
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultChunkWriter.h"
#include "attrib/tests/support/VaultWriter.h"
#include "files/Bundle.h"
#include "files/tests/support/BundleWriter.h"
#include "physics/dynamics/Joint.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/tests/support/StillEntity.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/geometry/tests/support/BoundsPackWriter.h"
#include "world/collision/WCollisionAssets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace GeometryTest {
namespace {

using CollisionGeometry::Bounds;
using CollisionGeometry::Collection;

// Part names are hashed the same way as a record's nameKey, so specs, look-ups and expectations
// can share readable strings.
uint32_t Key(const char* name) {
    return UCrc32(name).GetValue();
}

// A body as the geometry code sees it: its bounds, its dynamics entity and a
// record of what it was given.
class Body : public UCOM::Object, public CollisionGeometry::IBoundable, public Dynamics::Test::StillEntity {
public:
    // A body made without bounds still has its dynamics entity, which lets a test show what a
    // missing collection alone does.
    explicit Body(const Collection* bounds = nullptr)
        : UCOM::Object(2), CollisionGeometry::IBoundable(this), Dynamics::Test::StillEntity(this),
          mBounds(bounds) {}

    const Collection* GetCollection() const override { return mBounds; }
    void AddBounds(const CollisionGeometry::BoundsDescription& d) override { primitives.push_back(d); }
    void AddMesh(uint32_t userWord, const bVector3* vertices, unsigned count, uint32_t ownerKey,
                 const Attrib::Collection* surface, bool keep) override {
        // Both the points and the pointer are recorded: the copy stays readable whatever becomes
        // of the caller's buffer, and `given` tells whether the pack's own array was handed over.
        meshes.push_back(Mesh{userWord, std::vector<bVector3>(vertices, vertices + count), vertices, ownerKey,
                              surface, keep});
    }

    struct Mesh {
        uint32_t userWord;
        std::vector<bVector3> points;
        const bVector3* given;
        uint32_t ownerKey;
        const Attrib::Collection* surface;
        bool keep;
    };
    std::vector<CollisionGeometry::BoundsDescription> primitives;
    std::vector<Mesh> meshes;

private:
    const Collection* mBounds;
};

class Geometry : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so a test that forgot to unload its packs
    // fails here. Leftover joints are dropped so that the next test's joint count starts from
    // zero.
    void TearDown() override {
        EXPECT_EQ(CollisionGeometry::CountPacks(), 0u);
        Dynamics::Articulation::Joint::DestroyAll();
    }
    // Writes the pack but does not load it. The images sit behind unique_ptr, so a returned
    // reference stays valid when a later call makes the vector grow.
    PackImage& Pack(const std::vector<CollectionSpec>& collections) {
        mPacks.push_back(std::make_unique<PackImage>(WritePack(collections)));
        return *mPacks.back();
    }
    // Unloads the packs before their memory is freed. A pack the test has already unloaded is
    // unloaded once more here, which is accepted, as the first test checks.
    void UnloadAll() {
        for (auto& p : mPacks)
            p->Unload();
        mPacks.clear();
    }

    std::vector<std::unique_ptr<PackImage>> mPacks;
};

// One record whose raw x position serves as a label, so a look-up shows which of several
// collections with the same key was returned.
CollectionSpec Model(uint32_t key, int16_t tag) {
    CollectionSpec c;
    c.modelKey = key;
    BoundsSpec root;
    root.position[0] = tag;
    c.bounds = {root};
    return c;
}

TEST_F(Geometry, TheNewestPackWinsAndADuplicateInAPackKeepsTheFirst) {
    // Key 0x10 occurs twice in the older pack with labels 1 and 3, and key 0x20 occurs in both
    // packs with labels 2 and 4. The expected labels are therefore 1 for 0x10 and 4 for 0x20.
    PackImage& older = Pack({Model(0x10, 1), Model(0x20, 2), Model(0x10, 3)});
    PackImage& newer = Pack({Model(0x20, 4)});
    ASSERT_EQ(older.Load(), 1);
    ASSERT_EQ(newer.Load(), 1);
    EXPECT_EQ(CollisionGeometry::CountPacks(), 2u);
    ASSERT_NE(CollisionGeometry::Lookup(0x10), nullptr);
    EXPECT_EQ(CollisionGeometry::Lookup(0x10)->GetRoot()->position[0], 1);
    EXPECT_EQ(CollisionGeometry::Lookup(0x20)->GetRoot()->position[0], 4);
    EXPECT_EQ(CollisionGeometry::Lookup(0x30), nullptr);
    const Collection* c = CollisionGeometry::Lookup(0x10);
    EXPECT_TRUE(c->IsFixedUp());
    EXPECT_EQ(c->GetRoot()->collection, c);

    // The newer pack goes: the older one answers again.
    ASSERT_EQ(newer.Unload(), 1);
    EXPECT_EQ(CollisionGeometry::Lookup(0x20)->GetRoot()->position[0], 2);
    EXPECT_EQ(newer.Unload(), 1); // unknown now, still its own
    ChunkHeader other{0x8003B800u, 0};
    EXPECT_EQ(CollisionGeometry::OnChunkLoaded(&other), 0);
    EXPECT_EQ(CollisionGeometry::OnChunkUnloaded(&other), 0);

    // Loading the same data again fixes it up to the same bytes.
    const std::vector<uint8_t> before(older.Data(), older.Data() + older.Size());
    // The older pack is still loaded here, so the snapshot above already holds fixed-up data. A
    // second load has to accept records whose collection pointers are set and leave them as they
    // are.
    ASSERT_EQ(older.Load(), 1);
    EXPECT_EQ(std::memcmp(before.data(), older.Data(), before.size()), 0);
    ASSERT_EQ(older.Unload(), 1);
    UnloadAll();
    EXPECT_EQ(CollisionGeometry::Lookup(0x10), nullptr);
}

TEST_F(Geometry, DamagedPacksRegisterNothingAndLeaveLoadedPacksAlone) {
    PackImage& good = Pack({Model(0x10, 1)});
    ASSERT_EQ(good.Load(), 1);

    CollectionSpec cloudy = Model(0x40, 0);
    cloudy.bounds[0].cloudIndex = 0;
    cloudy.clouds = {{{1, 2, 3, 0}}};
    const std::vector<uint8_t> sound = WritePack({Model(0x40, 0)});
    const std::vector<uint8_t> soundCloud = WritePack({cloudy});
    // The image opens with two 8-byte chunk headers, the pack's and the sub-chunk's. The
    // sub-chunk's size is therefore at byte 12, the collection starts at 16, its record count is
    // at 20 and its first record at 32.
    const uint32_t collectionAt = 16; // the first collection's payload
    auto patched = [&](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // Overwrites a field of the first record, given its byte offset there: childCount is at 22,
    // cloudIndex at 23 and firstChild at 30.
    auto bounds = [&](std::vector<uint8_t> bytes, size_t field, const void* v, size_t n) {
        std::memcpy(bytes.data() + collectionAt + 16 + field, v, n);
        return bytes;
    };
    // The damaged collections have a single record, so index 0 is the highest valid child index.
    // Likewise the one cloud of `soundCloud` has index 0, and -1 is the lowest value cloudIndex
    // may take.
    const int16_t badChild = 3;
    const uint8_t one = 1;
    const int8_t badCloud = 1, worseCloud = -2;
    // Each row damages one aspect of a pack that is otherwise sound. The overflowing count is
    // chosen so that 0x0AAAAAAB records of 48 bytes come to 2^33 + 16 bytes, which is 16 in 32-bit
    // arithmetic; a size check done in 32 bits would take it for a tiny collection. The cloud
    // count lies right after the single record, and the first cloud's point count 16 bytes further
    // on.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"more records than bytes", patched(sound, collectionAt + 4, 1000)},
        {"a count that overflows", patched(sound, collectionAt + 4, 0x0AAAAAAB)},
        {"more clouds than bytes", patched(sound, collectionAt + 16 + 48, 5)},
        {"more points than bytes", patched(soundCloud, collectionAt + 16 + 48 + 16, 2)},
        {"a child past the records", bounds(bounds(sound, 30, &badChild, 2), 22, &one, 1)},
        {"children without a first child", bounds(sound, 22, &one, 1)},
        {"a cloud index past the clouds", bounds(soundCloud, 23, &badCloud, 1)},
        {"a cloud index below -1", bounds(sound, 23, &worseCloud, 1)},
        {"a sub-chunk too short for its collection", patched(sound, 12, 16)},
        {"a sub-chunk longer than the pack", patched(sound, 12, 4096)},
    };
    for (Row& row : rows) {
        PackImage damaged(row.bytes);
        EXPECT_EQ(damaged.Load(), 1) << row.what; // taken, and refused
        EXPECT_EQ(CollisionGeometry::CountPacks(), 1u) << row.what;
        EXPECT_EQ(CollisionGeometry::Lookup(0x40), nullptr) << row.what;
        // Unchanged bytes show that a refused pack is not left half fixed up.
        EXPECT_EQ(std::memcmp(damaged.Data(), row.bytes.data(), row.bytes.size()), 0) << row.what;
        EXPECT_EQ(damaged.Unload(), 1);
    }
    // The pack loaded before the damaged ones must still answer with its own data.
    EXPECT_EQ(CollisionGeometry::Lookup(0x10)->GetRoot()->position[0], 1);
    UnloadAll();
}

TEST_F(Geometry, ABundleWithAVaultAndABoundsPackLoadsBoth) {
    Attrib::Test::VaultWriter w("bounded");
    w.AddClass(0x5001, 0);
    w.AddCollection(0x5001, 0x5002);
    const Attrib::Test::VaultImage vault = w.Build();
    // This collection becomes a sub-chunk nested in the pack's container chunk, next to the two
    // vault chunks, so one load call has to reach both kinds of data.
    std::vector<uint8_t> collection = WriteCollection(Model(0x77, 9));
    BundleTest::BundleWriter bundle;
    bundle.Chunk(Attrib::kVaultDataChunkId, Attrib::Test::VaultChunkPayload("bounded.bin", vault.mBin))
        .Chunk(Attrib::kVaultDirectoryChunkId, Attrib::Test::VaultChunkPayload("bounded.vlt", vault.mVlt))
        .Begin(CollisionGeometry::kBoundsPackChunkId)
        .Chunk(0x0003B901u, collection)
        .End();
    PackImage image(bundle.Finish());
    void* memory = image.Data();
    int size = int(image.Size());
    // Memory and size are passed by address, so the unload below uses the values the load left in
    // them. This image is not in mPacks, which means UnloadChunks has to take the pack out of the
    // registry, not UnloadAll.
    ASSERT_TRUE(LoadChunksInPlace(&memory, &size, 0, "bounded"));
    EXPECT_NE(Attrib::FindCollection(0x5001, 0x5002), nullptr);
    ASSERT_NE(CollisionGeometry::Lookup(0x77), nullptr);
    EXPECT_EQ(CollisionGeometry::Lookup(0x77)->GetRoot()->position[0], 9);
    UnloadChunks(memory, size, "bounded");
    EXPECT_EQ(Attrib::FindCollection(0x5001, 0x5002), nullptr);
    EXPECT_EQ(CollisionGeometry::Lookup(0x77), nullptr);
    Attrib::Database::Get().CollectGarbage();
}

// A root with three children: a box, a skipped sphere and a point cloud.
CollectionSpec SceneModel() {
    CollectionSpec c;
    c.modelKey = 0x90;
    BoundsSpec root, box, skipped, mesh;
    root.position[0] = 1000;
    root.position[1] = 2000;
    // The quaternion (0, 1, 0, 0) negates x and z and leaves y alone, which makes the turned cloud
    // points easy to work out by hand.
    root.orientation[1] = 32767; // a half turn about y
    root.orientation[3] = 0;
    // The root is a primitive and carries a cloud as well, so adding it alone gives one primitive
    // and one mesh.
    root.flags = 0x02 | 0x10;
    root.halfExtents[0] = 250;
    root.halfExtents[1] = 1500;
    root.halfExtents[2] = 750;
    root.childCount = 3;
    root.firstChild = 1;
    root.cloudIndex = 0;
    root.nameKey = Key("ROOT");
    box.position[2] = -500;
    box.flags = 0x04;
    box.halfExtents[1] = 100;
    box.nameKey = Key("BUMPER_FRONT");
    // 0x08 is one of the kPrimitive bits, so 0x20 (kSkipInTree) is what keeps this sphere out of
    // the child pass.
    skipped.flags = 0x08 | 0x20;
    mesh.flags = 0x10;
    mesh.cloudIndex = 0;
    mesh.nameKey = Key("EXHAUST");
    c.bounds = {root, box, skipped, mesh};
    // The fourth components differ from each other and from zero, so the test can see that the
    // transform carries w through unchanged.
    c.clouds = {{{1.0f, 0.0f, 0.0f, 7.0f}, {0.0f, 1.0f, 2.0f, 8.0f}}};
    return c;
}

TEST_F(Geometry, ScenePassesAddChildrenWhereTheyLieOrTheRootAtTheOrigin) {
    PackImage& pack = Pack({SceneModel()});
    ASSERT_EQ(pack.Load(), 1);
    const Collection* c = CollisionGeometry::Lookup(0x90);
    ASSERT_NE(c, nullptr);
    const Bounds* root = c->GetRoot();
    // A marker address with no object behind it. The test compares it and never reads through it.
    const Attrib::Collection* given = reinterpret_cast<const Attrib::Collection*>(0x1234);

    // Child pass: the box and the cloud as stored; the skipped sphere nothing.
    Body body(c);
    ASSERT_TRUE(c->AddToScene(&body, root, given, true));
    // One primitive and, below, one mesh: the root's own box and cloud stay out because its
    // children added something.
    ASSERT_EQ(body.primitives.size(), 1u);
    const CollisionGeometry::BoundsDescription& box = body.primitives[0];
    EXPECT_EQ(box.nameKey, Key("BUMPER_FRONT"));
    EXPECT_FLOAT_EQ(box.position.z, -0.5f);
    EXPECT_FLOAT_EQ(box.halfExtents.x, 0.5f);
    EXPECT_FLOAT_EQ(box.halfExtents.y, 0.1f);
    EXPECT_FLOAT_EQ(box.radius, 0.5f);
    EXPECT_FLOAT_EQ(box.orientation.w, 1.0f);
    EXPECT_EQ(box.surface, given);
    EXPECT_EQ(box.flags, 0x04u);
    ASSERT_EQ(body.meshes.size(), 1u);
    EXPECT_TRUE(body.meshes[0].keep);
    // The child pass hands over the pack's own points, so they are valid for as long as the pack
    // stays in memory.
    EXPECT_EQ(body.meshes[0].given, c->GetPointCloud(c->GetBounds(3))->points); // in place
    EXPECT_EQ(body.meshes[0].ownerKey, Key("EXHAUST"));
    EXPECT_EQ(body.meshes[0].points[1].z, 2.0f);

    // Root pass: the root at the origin, its cloud turned and moved.
    Body rootOnly(c);
    ASSERT_TRUE(c->AddToScene(&rootOnly, root, given, false));
    ASSERT_EQ(rootOnly.primitives.size(), 1u);
    const CollisionGeometry::BoundsDescription& r = rootOnly.primitives[0];
    // The root is stored at (1, 2, 0) metres with a half turn, yet it is described at the origin
    // without rotation. Its stored placement shows up in the cloud points instead.
    EXPECT_EQ(r.position.x, 0.0f);
    EXPECT_EQ(r.orientation.w, 1.0f);
    EXPECT_FLOAT_EQ(r.radius, 1.5f); // the largest half extent
    ASSERT_EQ(rootOnly.meshes.size(), 1u);
    // The flag differs from the child pass, which gave true for the pack's own array; here the
    // points have been turned and moved first.
    EXPECT_FALSE(rootOnly.meshes[0].keep);
    EXPECT_NEAR(rootOnly.meshes[0].points[0].x, 1.0f - 1.0f,
                1e-5f); // (1, 0, 0) turned to (-1, 0, 0), + (1, 2, 0)
    EXPECT_NEAR(rootOnly.meshes[0].points[0].y, 2.0f, 1e-5f);
    // The second point (0, 1, 2) turns to (0, 1, -2) and moves by (1, 2, 0) to (1, 3, -2).
    EXPECT_NEAR(rootOnly.meshes[0].points[1].z, -2.0f, 1e-4f);
    EXPECT_EQ(rootOnly.meshes[0].points[1].w, 8.0f);

    // When every child is skipped the root itself is added.
    CollectionSpec lone = SceneModel();
    // A key of its own keeps this variant apart from the first model, whose pack is still loaded.
    // The sphere is skipped already, so flagging records 1 and 3 leaves no child to add.
    lone.modelKey = 0x91;
    lone.bounds[1].flags |= 0x20;
    lone.bounds[3].flags |= 0x20;
    PackImage& lonePack = Pack({lone});
    ASSERT_EQ(lonePack.Load(), 1);
    const Collection* l = CollisionGeometry::Lookup(0x91);
    Body fallback(l);
    ASSERT_TRUE(l->AddToScene(&fallback, l->GetRoot(), given, true));
    ASSERT_EQ(fallback.primitives.size(), 1u);
    EXPECT_EQ(fallback.primitives[0].nameKey, Key("ROOT"));
    EXPECT_FALSE(l->AddToScene(&fallback, nullptr, given, true));

    // Look-ups.
    EXPECT_EQ(c->GetChild(root, Key("EXHAUST")), c->GetBounds(3));
    EXPECT_EQ(root->FindChild(Key("BUMPER_FRONT")), c->GetBounds(1));
    EXPECT_EQ(c->GetChild(root, Key("SPOILER")), nullptr);
    EXPECT_EQ(c->FindByName(Key("EXHAUST")), c->GetBounds(3));
    // The skipped sphere was given no name, but a null key must not find it.
    EXPECT_EQ(c->FindByName(0), nullptr);
    EXPECT_EQ(c->GetPointCloud(c->GetBounds(1)), nullptr);
    UnloadAll();
}

TEST_F(Geometry, ARecordsOwnSurfaceCountsUnlessItIsTheWorldsNoSurface) {
    constexpr uint32_t kSurfaceClass = Attrib::Gen::kClassKey248;
    Attrib::Test::VaultWriter w("surfaces");
    w.AddClass(kSurfaceClass, 248);
    w.AddCollection(kSurfaceClass, Attrib::StringToKey("unknown"));
    w.AddCollection(kSurfaceClass, Attrib::StringToKey("asphalt"));
    auto vault = std::make_unique<Attrib::Test::LoadedVault>("surfaces", w.Build());
    ASSERT_NE(vault->Get(), nullptr);
    const Attrib::Collection* unknown = Attrib::FindCollection(kSurfaceClass, Attrib::StringToKey("unknown"));
    const Attrib::Collection* asphalt = Attrib::FindCollection(kSurfaceClass, Attrib::StringToKey("asphalt"));
    // The last two cases below rest on this: the world's no-surface instance has to resolve to the
    // "unknown" collection of this test's vault.
    EXPECT_EQ(NoSurfaceInstance().GetCollection(), unknown);

    CollectionSpec c;
    c.modelKey = 0xA0;
    BoundsSpec root, own, none, missing;
    root.childCount = 3;
    root.firstChild = 1;
    // The root gets no flags here, and the three children differ in their surface key alone, so
    // the order of the primitives matches the order of the cases.
    own.flags = none.flags = missing.flags = 0x02;
    own.surface = Attrib::StringToKey("asphalt");
    none.surface = Attrib::StringToKey("unknown");
    missing.surface = Attrib::StringToKey("gravel"); // looked up as "unknown"
    c.bounds = {root, own, none, missing};
    PackImage& pack = Pack({c});
    ASSERT_EQ(pack.Load(), 1);
    const Collection* collection = CollisionGeometry::Lookup(0xA0);
    const Attrib::Collection* given = reinterpret_cast<const Attrib::Collection*>(0x1234);
    Body body(collection);
    collection->AddToScene(&body, collection->GetRoot(), given, true);
    ASSERT_EQ(body.primitives.size(), 3u);
    // Asphalt is a real surface and replaces the caller's. The key of "unknown" and the key
    // missing from the vault both end up as no surface, so those two records take `given`.
    EXPECT_EQ(body.primitives[0].surface, asphalt);
    EXPECT_EQ(body.primitives[1].surface, given);
    EXPECT_EQ(body.primitives[2].surface, given);
    UnloadAll();
    vault.reset();
    Attrib::Database::Get().CollectGarbage();
}

// The flags of the records of a tagged collection.
std::vector<uint16_t> Flags(const Collection* c) {
    std::vector<uint16_t> f;
    for (uint32_t i = 0; i < c->GetCount(); ++i)
        f.push_back(c->GetBounds(i)->flags);
    return f;
}

TEST_F(Geometry, CarTaggingNamesPartsThenFindsTheChassis) {
    // root: TRUNK (with an unnamed child), HOOD (unnamed child), an unnamed
    // 0x80 sphere, an unnamed 0x10 mesh, a tall thin box, a big box and a
    // small box, each unnamed.
    CollectionSpec c;
    c.modelKey = 0xB0;
    // Records 1 to 7 are the root's children; 8, 9 and 10 hang below 1, 2 and 6. Children are
    // stored consecutively, so a parent needs just a first index and a count.
    std::vector<BoundsSpec> b(11);
    b[0].childCount = 7;
    b[0].firstChild = 1;
    b[1].nameKey = Key("TRUNK");
    b[1].childCount = 1;
    b[1].firstChild = 8;
    b[2].nameKey = Key("HOOD");
    b[2].childCount = 1;
    b[2].firstChild = 9;
    b[3].flags = 0x80;
    b[4].flags = 0x10;
    b[5].position[1] = 1500; // highest top
    // A thin footprint gives this part little volume, so it is its height that earns it the top
    // tag.
    b[5].halfExtents[0] = b[5].halfExtents[2] = 10;
    b[6].halfExtents[0] = 2000; // largest volume, with a child
    b[6].childCount = 1;
    b[6].firstChild = 10;
    b[7].halfExtents[0] = 100; // what is left
    b[10].halfExtents[0] = 1;
    c.bounds = b;
    PackImage& pack = Pack({c});
    ASSERT_EQ(pack.Load(), 1);
    Collection* car = CollisionGeometry::Lookup(0xB0);
    CollisionGeometry::TagCarBounds(car->GetRoot());
    // In hex, TRUNK and HOOD end as 0x60, which includes kSkipInTree, while their unnamed children
    // get 0x4E with all the kPrimitive bits. The sphere keeps its 0x80 and gains 0x02, and the
    // mesh keeps kPointCloud in 0x50. Records 5 and 6, the top and the chassis, both become 0x46,
    // as does record 10 below the chassis. The leftover record 7 becomes 0x4040, with no primitive
    // bit.
    EXPECT_EQ(Flags(car), (std::vector<uint16_t>{64, 96, 96, 130, 80, 70, 70, 16448, 78, 78, 70}));

    // A tree whose every record has a name gets no chassis tags.
    CollectionSpec named;
    named.modelKey = 0xB1;
    std::vector<BoundsSpec> n(3);
    n[0].childCount = 2;
    n[0].firstChild = 1;
    n[1].nameKey = Key("SPOILER");
    n[2].nameKey = Key("SIDE_MIRROR_LEFT");
    // The expected result is 106, or 0x6A, which no longer has bit 0x01: tagging does more than
    // add bits to the flags already there.
    n[2].flags = 0x3;
    named.bounds = n;
    // A loop: the child's child is the root; and a root of 60 children.
    CollectionSpec loop;
    loop.modelKey = 0xB2;
    std::vector<BoundsSpec> l(2);
    l[0].childCount = 1;
    l[0].firstChild = 1;
    l[1].childCount = 1;
    // Index 0 is a valid record, so the pack passes its load checks and the loop is left for the
    // tagging walk to deal with.
    l[1].firstChild = 0;
    l[1].nameKey = Key("EXHAUST");
    loop.bounds = l;
    CollectionSpec wide;
    wide.modelKey = 0xB3;
    // The root and 60 children exceed the limit of 50 visits. The root uses one visit and children
    // 1 to 49 the rest, so record 50 is the first one left untouched.
    std::vector<BoundsSpec> w(61);
    w[0].childCount = 60;
    w[0].firstChild = 1;
    for (int i = 1; i <= 60; ++i)
        w[i].nameKey = Key("MESH");
    wide.bounds = w;
    PackImage& more = Pack({named, loop, wide});
    ASSERT_EQ(more.Load(), 1);
    CollisionGeometry::TagCarBounds(CollisionGeometry::Lookup(0xB1)->GetRoot());
    EXPECT_EQ(Flags(CollisionGeometry::Lookup(0xB1)), (std::vector<uint16_t>{64, 110, 106}));
    CollisionGeometry::TagCarBounds(CollisionGeometry::Lookup(0xB2)->GetRoot());
    EXPECT_EQ(Flags(CollisionGeometry::Lookup(0xB2)), (std::vector<uint16_t>{64, 104}));
    Collection* big = CollisionGeometry::Lookup(0xB3);
    CollisionGeometry::TagCarBounds(big->GetRoot());
    EXPECT_EQ(big->GetBounds(49)->flags, 80); // the 50th record visited
    EXPECT_EQ(big->GetBounds(50)->flags, 0);  // past the list: left alone
    CollisionGeometry::TagCarBounds(nullptr);
    UnloadAll();
}

// A tractor (hitch A with two limit axes) and a trailer (hitch B with the
// partners of both).
std::vector<CollectionSpec> HitchModels() {
    CollectionSpec tractor, trailer;
    tractor.modelKey = 0xC0;
    trailer.modelKey = 0xC1;
    std::vector<BoundsSpec> a(5), b(4);
    a[0].childCount = 2;
    a[0].firstChild = 1;
    a[1].nameKey = Key("5THWHEEL");
    a[1].flags = 0x800; // the wrong kind of hitch for A: skipped
    a[2].nameKey = Key("5THWHEEL");
    a[2].flags = 0x400;
    // The hitch point in millimetres, expected below as 1.2 and -2.0 metres.
    a[2].position[1] = 1200;
    a[2].position[2] = -2000;
    a[2].childCount = 2;
    a[2].firstChild = 3;
    a[3].nameKey = Key("YAW");
    a[3].flags = 0x100;
    a[3].halfExtents[0] = 500;
    // The second argument of the arc tangent is the full height, twice the 250 mm half extent.
    a[3].halfExtents[1] = 250; // atan2(0.5, 0.5) = 45 degrees
    a[4].nameKey = Key("PITCH");
    a[4].flags = 0x200;
    a[4].halfExtents[0] = 866;
    a[4].halfExtents[1] = 250; // atan2(0.866, 0.5) = 60 degrees
    b[0].childCount = 1;
    b[0].firstChild = 1;
    b[1].nameKey = Key("KINGPIN");
    b[1].flags = 0x800;
    b[1].position[2] = 5000;
    b[1].childCount = 2;
    b[1].firstChild = 2;
    // The partners are stored in the opposite order to the tractor's axes, so pairing them by
    // position instead of by name would swap the two results.
    b[2].nameKey = Key("PITCH");
    b[2].flags = 0x1000;
    b[2].halfExtents[1] = 1000;
    b[3].nameKey = Key("YAW");
    b[3].flags = 0x1000;
    b[3].halfExtents[1] = 750;
    tractor.bounds = a;
    trailer.bounds = b;
    return {tractor, trailer};
}

TEST_F(Geometry, AHitchJoinsTwoBodiesAndLimitsTheirHeading) {
    PackImage& pack = Pack(HitchModels());
    ASSERT_EQ(pack.Load(), 1);
    Body tractor(CollisionGeometry::Lookup(0xC0)), trailer(CollisionGeometry::Lookup(0xC1));
    using Dynamics::Articulation::Joint;
    // Joint ids advance by 4: the hitch's is the one after this probe's.
    const uint32_t id = Joint::Create(&tractor, Vector3{}, &trailer, Vector3{}, 0) + 4;
    // The probe is removed before the hitch is made, so the count below sees the hitch alone; the
    // expected id relies on numbering that carries on after DestroyAll.
    Joint::DestroyAll();
    Vector3 pointA{}, pointB{};
    ASSERT_TRUE(CollisionGeometry::CreateHitch(&tractor, Key("5THWHEEL"), &trailer, Key("KINGPIN"), &pointA,
                                               &pointB, 0x1));
    EXPECT_FLOAT_EQ(pointA.y, 1.2f);
    EXPECT_FLOAT_EQ(pointA.z, -2.0f);
    EXPECT_FLOAT_EQ(pointB.z, 5.0f);
    ASSERT_EQ(Joint::Count(), 1u);
    // Body has several base classes, so its IEntity part may lie at another address than the Body
    // itself. Converting first makes the comparison use the pointer a lever holds.
    const Dynamics::IEntity* tractorEntity = &tractor;
    const Joint* hitch = Joint::Find(id);
    ASSERT_NE(hitch, nullptr);
    EXPECT_EQ(hitch->GetLeverA().entity, tractorEntity);
    EXPECT_EQ(hitch->GetLeverB().fixed, 1); // the mode's flags
    EXPECT_FLOAT_EQ(hitch->GetLeverA().anchor.y, 1.2f);
    // Both axes become constraints of the one joint, in the order of the tractor's records: YAW
    // first, then PITCH.
    ASSERT_EQ(hitch->GetConstraintCount(), 2u);
    const auto* yaw = hitch->GetConstraint(0);
    const auto* pitch = hitch->GetConstraint(1);
    // The limits hang on the tractor's lever.
    EXPECT_EQ(yaw->base->entity, tractorEntity);
    EXPECT_EQ(yaw->type, 2);
    // Limits are stored as fractions of a full turn: 45 degrees is 0.125 and 60 degrees about
    // 0.1667. The lower limit is expected to be positive too.
    EXPECT_NEAR(yaw->upper * 360.0f, 45.0f, 1e-3f);
    EXPECT_NEAR(yaw->lower * 360.0f, 45.0f, 1e-3f);
    EXPECT_NEAR(yaw->axis.z, 1.5f, 1e-5f); // the partner's third row x twice its half height
    EXPECT_EQ(pitch->type, 0);
    EXPECT_NEAR(pitch->upper * 360.0f, 60.0f, 1e-2f);
    // The PITCH partner's half height is 1000 mm, so its axis has length 2.0, against 1.5 from the
    // 750 mm of YAW.
    EXPECT_NEAR(pitch->axis.z, 2.0f, 1e-5f);

    // No hitch pair, no bounds or no entity: no joint.
    Joint::DestroyAll();
    Body noBounds(nullptr);
    // The tractor has no part named KINGPIN, so the first call finds no hitch on that side; the
    // second fails because noBounds has no collection. Null output pointers are allowed in both.
    EXPECT_FALSE(CollisionGeometry::CreateHitch(&tractor, Key("KINGPIN"), &trailer, Key("KINGPIN"), nullptr,
                                                nullptr, 0));
    EXPECT_FALSE(CollisionGeometry::CreateHitch(&noBounds, Key("5THWHEEL"), &trailer, Key("KINGPIN"), nullptr,
                                                nullptr, 0));
    EXPECT_EQ(Joint::Count(), 0u);
    UnloadAll();
}

} // namespace
} // namespace GeometryTest
