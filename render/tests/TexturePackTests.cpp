/*
 * Checks how texture packs, the solids and models that use them, and the effects come and go
 * together. Tests build bundles in memory with the writers, load them through the chunk loaders,
 * look textures or solids up by name hash, and then unload in various orders. Handles, models and
 * replacement tables must follow: they move to another holder of the same name, or wait until one
 * arrives. Other tests damage single bytes of a good bundle and expect a refusal that leaves
 * nothing registered. The registries are shared by the whole process, so the fixture empties them
 * after each test, before the device stops.
 */
#include "render/resources/TexturePacks.h"

#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderWindow.h"
#include "render/effects/EffectClasses.h"
#include "render/effects/EffectSystem.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformTexture.h"
#include "render/handoff/RenderOptions.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/Textures.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include "core/Chunk.h"
#include "core/Hash.h"
#include "game/sim/SimClock.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Atomic.h"

#include "render/tests/LoadedBundle.h"
#include "render/tests/TextureDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render {
namespace {

using namespace platform::gfx;
using FileWriters::BundleWriter;
using FileWriters::Bytes;

// Every byte of the image has the same value, so reading one texel tells which texture a look-up
// returned. The image takes side x side x 4 bytes, 64 for the usual side of 4.
TextureSpec Tex(const char* name, uint8_t fill, int16_t side = 4) {
    TextureSpec t;
    t.name = name;
    t.width = t.height = side;
    t.image = Bytes(size_t(side) * size_t(side) * 4, fill);
    return t;
}

uint32_t H(const char* name) {
    return StringHash(name);
}

// Owns the recording device and the loaded bundles. Bundles stay in the fixture because a test may
// unload one and still read its chunks or load it again.
struct TexturePackTest : ::testing::Test {
    void SetUp() override { gpu.Start(); }
    void TearDown() override {
        // The order matters: effects, packs and solids are shut down while the device still
        // exists, and gpu.Stop comes last because it expects no live device object. Whatever still
        // holds one has to let go before that.
        ClearEffectDrawState();
        ShutdownEffects(); // for the tests that make them
        ShutdownTexturePacks();
        bundles.clear();
        ShutdownSolids();
        ResetTextureState();
        gpu.Stop();
    }
    // Each bundle is held through its own pointer, so references given out earlier stay valid when
    // the vector grows.
    LoadedBundle& Bundle(const Bytes& bytes) {
        bundles.push_back(std::make_unique<LoadedBundle>(bytes));
        return *bundles.back();
    }
    // Writes the pack as a bundle of its own and loads it. The result is returned so that a test
    // can unload that pack alone.
    LoadedBundle& LoadPack(const TexturePackWriter& pack) {
        BundleWriter w;
        pack.WritePack(w);
        LoadedBundle& b = Bundle(w.Finish());
        b.Load();
        return b;
    }
    // The first texel of a resident texture's image.
    static uint8_t Fill(uint32_t hash) {
        // A missing texture gives 0, so a test that uses this must choose a fill other than 0 to
        // tell the two apart.
        TextureInfo* t = GetTextureInfo(hash, 0);
        return t ? *static_cast<uint8_t*>(t->imageData) : 0;
    }

    std::vector<std::unique_ptr<LoadedBundle>> bundles;
    TextureDevice gpu;
};

TEST_F(TexturePackTest, BundlePackRegistersAttachesAndUnloadsWithoutTrace) {
    TextureRef early(H("ROAD")); // asked for before the pack arrives
    EXPECT_TRUE(IsOnUnresolvedList(&early));

    TexturePackWriter writer("TRACK", "TRACKS\\TEX.BIN", 0x51);
    writer.Add(Tex("ROAD", 0x11)).Add(Tex(kDefaultTextureName, 0x22)).Add(Tex("SIGN", 0x33));
    LoadedBundle& bundle = LoadPack(writer);

    EXPECT_EQ(LiveTexturePackCount(), 1u);
    // The default texture is registered like any other, which makes three.
    EXPECT_EQ(RegisteredTextureCount(), 3u);
    EXPECT_EQ(Fill(H("ROAD")), 0x11);
    EXPECT_EQ(Fill(H("SIGN")), 0x33);
    TextureInfo* road = GetTextureInfo(H("ROAD"), 0);
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->usedMark, 1);
    ASSERT_NE(road->platform, nullptr);
    EXPECT_NE(road->platform->ownTexture, nullptr);
    EXPECT_EQ(TexturePackNameHash(road->pack), H("TRACK"));
    // The waiting handle found its texture and sits on the pack.
    EXPECT_EQ(early.texture, road);
    // The pack keeps a list of the handles that use its textures. Through it the unload below can
    // reach this handle and send it back to waiting.
    EXPECT_EQ(road->pack->referrers.head, &early);
    // Misses: unknown names, hash 0; with default the default texture.
    EXPECT_EQ(GetTextureInfo(H("NOPE"), 0), nullptr);
    EXPECT_EQ(GetTextureInfo(0, 0), nullptr);
    EXPECT_EQ(GetTextureInfo(0, 1), GetTextureInfo(H(kDefaultTextureName), 0));
    EXPECT_EQ(GetTextureInfo(H("NOPE"), 1), GetDefaultTexture());
    // The platform flag: set by "off", cleared by "on"; never on the default.
    TextureInfo::SetPlatformFlag(road, 0);
    EXPECT_EQ(road->platform->flags & 2u, 2u);
    TextureInfo::SetPlatformFlag(road, 1);
    EXPECT_EQ(road->platform->flags & 2u, 0u);
    const uint32_t defaultFlags = GetDefaultTexture()->platform->flags;
    TextureInfo::SetPlatformFlag(GetDefaultTexture(), int(!(defaultFlags & 2u)));
    EXPECT_EQ(GetDefaultTexture()->platform->flags, defaultFlags);
    TextureInfo::SetPlatformFlag(nullptr, 0);

    bundle.Unload();
    EXPECT_EQ(LiveTexturePackCount(), 0u);
    EXPECT_EQ(RegisteredTextureCount(), 0u);
    EXPECT_EQ(PresenceCount(H("ROAD")), 0u);
    EXPECT_EQ(GetDefaultTexture(), nullptr);
    // The handle must not keep a pointer into the pack's records. It keeps waiting for its hash
    // instead, so a later pack with ROAD could serve it again.
    EXPECT_EQ(early.texture, nullptr);
    EXPECT_TRUE(IsOnUnresolvedList(&early));
    // The default texture gone, a look-up with default answers null.
    EXPECT_EQ(GetTextureInfo(H("ROAD"), 1), nullptr);
    // Unloading parks the three device textures for a later release instead of releasing them at
    // once.
    EXPECT_EQ(PendingTextureReleaseCount(), 3u);
}

TEST_F(TexturePackTest, DeviceFieldsHeldInThePackAreNotTakenAsLive) {
    TexturePackWriter writer("TRACK", "TRACKS\\TEX.BIN", 0x51);
    writer.Add(Tex("ROAD", 0x11));
    LoadedBundle& bundle = LoadPack(writer);
    // The record lies in the bundle's own bytes, which survive the unload, so the test can damage
    // it before the second load.
    PlatformTexture* record = GetTextureInfo(H("ROAD"), 0)->platform;
    ASSERT_NE(record, nullptr);
    // Counted while ROAD is loaded, so the reload must bring back exactly this number, and the
    // last unload one less.
    const uint32_t live = LivePlatformTextureCount();
    bundle.Unload();
    // A damaged pack may hold anything in the device pointers and links.
    auto* junk = reinterpret_cast<PlatformTexture*>(uintptr_t(0x5A5A5A5A));
    record->texture = record->ownTexture = nullptr;
    // Following these links as if they belonged to a real list would read or write at a nonsense
    // address. The load has to set them afresh.
    record->next = record->prev = junk;
    bundle.Load();
    EXPECT_EQ(LivePlatformTextureCount(), live);
    bundle.Unload();
    EXPECT_EQ(LivePlatformTextureCount(), live - 1);
}

TEST_F(TexturePackTest, DataAheadOfItsHeaderIsParkedThenAttached) {
    TexturePackWriter writer("LATE", "", 0x77);
    writer.Add(Tex("ROAD", 0x44));
    BundleWriter dataOnly;
    writer.WriteData(dataOnly);
    LoadedBundle& data = Bundle(dataOnly.Finish());
    // Load answers with one result for each top-level chunk: 1 for accepted, 0 for refused. Data
    // without its header is accepted and set aside.
    EXPECT_EQ(data.Load(), std::vector<int>{1});
    ASSERT_TRUE(IsTextureDataParked(data.Chunks()[0]));

    BundleWriter headerOnly;
    // The header goes inside a pack container, while the data chunk above stands at the top level.
    // The two are separate bundles and can therefore arrive and leave in either order.
    headerOnly.Begin(kTexturePackChunk);
    writer.WriteHeader(headerOnly);
    headerOnly.End();
    LoadedBundle& header = Bundle(headerOnly.Finish());
    header.Load();
    // Loading the header picks up the waiting data, which then leaves the parked list.
    EXPECT_FALSE(IsTextureDataParked(data.Chunks()[0]));
    EXPECT_EQ(Fill(H("ROAD")), 0x44);
    EXPECT_STREQ(FirstTexturePack()->packName, "LATE");
    EXPECT_STREQ(FirstTexturePack()->fileName, "<null>");

    // The data going first takes the textures down with it.
    data.Unload();
    EXPECT_EQ(GetTextureInfo(H("ROAD"), 0), nullptr);
    // The header still holds its entry, so the texture stays registered, but without image data a
    // look-up does not return it. Only the header's unload brings the count to 0.
    EXPECT_EQ(RegisteredTextureCount(), 1u);
    header.Unload();
    EXPECT_EQ(RegisteredTextureCount(), 0u);

    // A data chunk unloaded while parked leaves the parked list.
    LoadedBundle& again = Bundle(dataOnly.Finish());
    again.Load();
    ASSERT_TRUE(IsTextureDataParked(again.Chunks()[0]));
    again.Unload();
    EXPECT_FALSE(IsTextureDataParked(again.Chunks()[0]));
}

TEST_F(TexturePackTest, LookupsPreferTheMostRecentlyUsedPackAndHandlesMoveBetweenPacks) {
    LoadedBundle& first =
        LoadPack(TexturePackWriter("A", "", 1).Add(Tex("SKY", 0xA1)).Add(Tex("ONLY_A", 0xA2)));
    LoadedBundle& second = LoadPack(TexturePackWriter("B", "", 2).Add(Tex("SKY", 0xB1)));
    // Pack A is at the front of the list: its SKY wins.
    EXPECT_EQ(Fill(H("SKY")), 0xA1);
    // A hit in B moves B to the front; B's SKY then wins.
    TextureInfo* onlyB = nullptr;
    // A hit in A keeps A in front, which sets the order before the third pack arrives.
    ASSERT_EQ(GetTextureInfo(H("ONLY_A"), 0)->pack, FirstTexturePack());
    {
        BundleWriter w;
        TexturePackWriter("C", "", 3).Add(Tex("ONLY_C", 0xC1)).WritePack(w);
        LoadedBundle& third = Bundle(w.Finish());
        third.Load();
        // The hit brings C to the front. C is then unloaded, which leaves A ahead of B again for
        // the handle checks below.
        onlyB = GetTextureInfo(H("ONLY_C"), 0);
        ASSERT_NE(onlyB, nullptr);
        EXPECT_EQ(FirstTexturePack(), onlyB->pack);
        third.Unload();
    }
    TextureInfo* skyA = GetTextureInfo(H("SKY"), 0);
    EXPECT_EQ(TexturePackNameHash(skyA->pack), H("A"));

    // A handle: the same hash with another texture changes nothing.
    TextureRef ref(H("SKY"));
    EXPECT_EQ(ref.texture, skyA);
    TextureInfo* dummy = GetTextureInfo(H("ONLY_A"), 0);
    // The texture offered differs but the hash is the same, and the hash alone decides whether the
    // handle changes.
    ref.SetTexture(H("SKY"), dummy);
    EXPECT_EQ(ref.texture, skyA);
    // A going: the handle finds SKY in B; B going too: it waits.
    first.Unload();
    // A's unload looks the hash up again among the packs that are left, instead of just clearing
    // the handle.
    ASSERT_NE(ref.texture, nullptr);
    EXPECT_EQ(TexturePackNameHash(ref.texture->pack), H("B"));
    EXPECT_EQ(*static_cast<uint8_t*>(ref.texture->imageData), 0xB1);
    second.Unload();
    EXPECT_TRUE(IsOnUnresolvedList(&ref));
    // Assign(null) clears; a texture without a pack sits on the no-pack list.
    ref.Assign(nullptr);
    EXPECT_FALSE(IsOnUnresolvedList(&ref));
    // All bytes are zero, so the record's pack pointer is null, which is what sends the handle to
    // the no-pack list.
    std::vector<uint8_t> loose(kTextureInfoFixedSize + 8, 0);
    auto* packless = reinterpret_cast<TextureInfo*>(loose.data());
    packless->nameHash = H("LOOSE");
    ref.Assign(packless);
    EXPECT_TRUE(IsOnNoPackList(&ref));
    // The record's memory is declared after the handle and so is freed first. Clearing here keeps
    // the handle from pointing at freed memory.
    ref.Clear();
}

TEST(TextureScroll, OffsetsByTypeStepAndSpeed) {
    struct Case {
        float time, speed;
        int type;
        float step, expected;
    };
    // Type 1 moves smoothly: 3.75 x 0.5 = 1.875, of which 0.875 is kept. Type 2 moves in whole
    // steps: 2.5 seconds hold two steps of 1 second, so 2 x 0.25 = 0.5. Type 0 gives 0 whatever
    // the speed.
    const Case cases[] = {
        {2.5f, 0.25f, 2, 1.0f, 0.5f},    // two whole steps
        {1.0f, -0.25f, 1, 0.0f, -0.25f}, // negative speeds stay in (-1, 0]
        {3.75f, 0.5f, 1, 0.0f, 0.875f},  // only the fraction
        {9.0f, 0.5f, 0, 1.0f, 0.0f},     // no scrolling
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(eGetTextureScrollOffset(c.time, c.speed, c.type, c.step), c.expected) << c.time;
    // From a record: speed in widths per second x 4096, step in seconds x 256.
    std::vector<uint8_t> bytes(kTextureInfoFixedSize + 4, 0);
    auto* t = reinterpret_cast<TextureInfo*>(bytes.data());
    // These fields stand for type 2, a step of 256 / 256 = 1 second and speeds of 1024 / 4096 =
    // 0.25 and -0.25. That is the first case of the table again, with V mirrored.
    t->scrollType = 2;
    t->scrollStep = 256;
    t->scrollSpeedU = 1024;
    t->scrollSpeedV = -1024;
    EXPECT_FLOAT_EQ(t->GetScrollU(2.5f), 0.5f);
    EXPECT_FLOAT_EQ(t->GetScrollV(2.5f), -0.5f);
}

TEST_F(TexturePackTest, AnimationShowsTheFrameAheadInEveryFrameTexture) {
    CreateTextureHandlePool();
    RenderPlatform::SetOption(17, 1);
    // This flag is shared by the whole process, so the test sets it back to 0 at its end.
    platform::sys::AtomicStore(&RenderPlatform::ResourcesUsable, 1);
    TexturePackWriter writer("ANIM", "", 9);
    writer.Add(Tex("F0", 0xF0)).Add(Tex("F1", 0xF1)).Add(Tex("F2", 0xF2)).Add(Tex("F3", 0xF3));
    writer.Animate({{"F0", "F1", "F2", "F3"}, 10, 0});
    writer.Animate({{"F0", "MISSING"}, 10, 0});
    LoadPack(writer);

    AnimatedTexture* anim = FirstAnimatedTexture();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->resolved, 1);
    ASSERT_NE(anim->next, nullptr);
    EXPECT_EQ(anim->next->resolved, 0); // a frame is missing: not animated

    ResetTimeCounters();
    // 21 steps of 1/60 second make 0.35 seconds. At 10 frames a second that is 3.5, so frame 3 is
    // current, with half a frame to spare against rounding.
    for (int i = 0; i < 21; ++i) // 0.35 s of simulation time
        Sim::AdvanceTime(1.0f / 60.0f);
    UpdateSimTimeCounters();
    UpdateAnimatedTextures();
    EXPECT_EQ(anim->currentFrame, 3);
    auto shown = [](const char* name) { return GetTextureInfo(StringHash(name), 0)->platform->texture; };
    auto own = [](const char* name) { return GetTextureInfo(StringHash(name), 0)->platform->ownTexture; };
    // Texture i shows the image of frame (current + i) mod 4. Only the shown pointer changes;
    // ownTexture keeps each texture's own image, so the next update still has all four to choose
    // from.
    EXPECT_EQ(shown("F0"), own("F3"));
    EXPECT_EQ(shown("F1"), own("F0")); // (3 + 1) mod 4
    // For i = 3 the rule gives (3 + 3) mod 4 = 2.
    EXPECT_EQ(shown("F3"), own("F2"));
    ResetTimeCounters();
    platform::sys::AtomicStore(&RenderPlatform::ResourcesUsable, 0);
}

// Damaged headers: each is refused whole, leaving nothing registered.
TEST_F(TexturePackTest, DamagedHeadersAreRefusedWithNothingRegistered) {
    TexturePackWriter writer("BAD", "", 5);
    writer.Add(Tex("ONE", 1)).Add(Tex("TWO", 2));
    writer.Animate({{"ONE", "TWO"}, 10, 0});
    BundleWriter w;
    writer.WritePack(w);
    const Bytes good = w.Finish();

    // Where each child chunk's payload starts in the good bundle.
    auto payloadOf = [&](uint32_t id) -> size_t {
        // Searches word by word for the chunk id and steps over the 8-byte chunk header. A result
        // of 0 can only mean not found, since a payload starts at 8 or later.
        for (size_t at = 0; at + 8 <= good.size(); at += 4)
            if (FileWriters::GetU32(good, at) == id) return at + 8;
        return 0;
    };
    const size_t hashes = payloadOf(kTextureHashTableChunk);
    const size_t records = payloadOf(kTextureInfoChunk);
    const size_t platforms = payloadOf(kTexturePlatformChunk);
    const size_t anim = payloadOf(kAnimatedTextureChunk);
    ASSERT_TRUE(hashes && records && platforms && anim);
    // One damage: the bytes that overwrite the good bundle from offset at, and a label for the
    // failure message.
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // An offset 4 below a payload is the size field of that chunk's header. The platform chunk
    // gets size 24, one record, where two textures need 48. The frame count 0xFE is -2 as a signed
    // byte, and the bytes 00 10 00 00 read as 4096.
    const Case cases[] = {
        {"hash table out of order", hashes, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"record hash not its entry's", records + 12, {1, 2, 3, 4}},
        {"name length zero", records + 88, {0}},
        {"name length past the records", records + 88, {0x7F}},
        {"name not terminated", records + 89, {'X', 'X', 'X', 'X', 'X', 'X', 'X'}},
        {"platform records short by one", platforms - 4, {24, 0, 0, 0}},
        {"frame count zero", anim + 36, {0}},
        {"frame count negative", anim + 36, {0xFE}},
        {"frame table past the chunk", anim + 4, {0x00, 0x10, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so one damage never hides another.
        Bytes bad = good;
        std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        LoadedBundle b(bad);
        // The whole pack counts as one chunk, so a single bad child makes its result 0. The checks
        // that follow make sure that nothing read before the bad child stayed registered.
        EXPECT_EQ(b.Load(), std::vector<int>{0}) << c.what;
        EXPECT_EQ(LiveTexturePackCount(), 0u) << c.what;
        EXPECT_EQ(RegisteredTextureCount(), 0u) << c.what;
        EXPECT_EQ(FirstAnimatedTexture(), nullptr) << c.what;
    }
    // Truncated anywhere: the walker refuses the container.
    for (size_t cut : {size_t(12), good.size() / 2, good.size() - 4}) {
        Bytes bad(good.begin(), good.begin() + cut);
        // The word at byte 4 is the container's size without its 8-byte header. It keeps the full
        // length although the bytes are cut, so the size alone cannot be relied on.
        FileWriters::PutU32(bad, 4, uint32_t(good.size() - 8)); // still claims all
        LoadedBundle b(bad);
        b.Load();
        EXPECT_EQ(LiveTexturePackCount(), 0u) << cut;
    }
}

TEST_F(TexturePackTest, ImageOutsideTheDataStaysNonResident) {
    TexturePackWriter writer("SHORT", "", 6);
    writer.Add(Tex("FITS", 1)).Add(Tex("OUTSIDE", 2));
    BundleWriter w;
    writer.WritePack(w);
    Bytes bytes = w.Finish();
    // OUTSIDE's image offset moved past the end of the data.
    const uint32_t outside = H("OUTSIDE");
    std::vector<TexturePackWriter::Placed> layout = writer.Layout();
    size_t recordsAt = 0;
    // The loop runs to the end and keeps the last match, and 0 means that none was found.
    for (size_t at = 0; at + 8 <= bytes.size(); at += 4)
        if (FileWriters::GetU32(bytes, at) == kTextureInfoChunk) recordsAt = at + 8;
    ASSERT_NE(recordsAt, 0u);
    size_t at = recordsAt;
    for (const auto& p : layout) {
        // The image offset sits 20 bytes into the record. 0x10000 is 65536, far beyond the data of
        // two 64-byte images.
        if (p.nameHash == outside) FileWriters::PutU32(bytes, at + 20, 0x10000);
        // Records differ in length with their names, so the walk adds the size of each one in
        // layout order.
        at += TexturePackWriter::Record(p).size();
    }
    LoadedBundle& b = Bundle(bytes);
    b.Load();
    EXPECT_NE(GetTextureInfo(H("FITS"), 0), nullptr);
    EXPECT_EQ(GetTextureInfo(H("OUTSIDE"), 0), nullptr);
    // Both are registered. Only the look-up leaves out the one without an image, and the bad
    // offset does not cost the pack its good texture.
    EXPECT_EQ(RegisteredTextureCount(), 2u);
}

TEST_F(TexturePackTest, ReplacementTablesSubstituteAndForgetUnloadedTextures) {
    LoadedBundle& pack = LoadPack(TexturePackWriter("R", "", 7)
                                      .Add(Tex("BODY", 1))
                                      .Add(Tex("BODY_RED", 2))
                                      .Add(Tex(kDefaultTextureName, 3)));
    TextureInfo* body = GetTextureInfo(H("BODY"), 0);
    TextureInfo* red = GetTextureInfo(H("BODY_RED"), 0);
    // A solid's texture table written by hand: one entry with its texture, one whose texture is
    // absent.
    TextureHashEntry solidTable[2] = {{H("BODY"), body}, {H("WHEEL"), nullptr}};
    void* slot = solidTable;

    eReplacementTextureTable::Entry entries[2];
    eReplacementTextureTable table;
    // The table works on the caller's array, which is why the test can read the resolved textures
    // straight from entries.
    table.Init(entries, 2);
    table.SetReplacedHash(0, H("BODY"));
    table.SetReplacementHash(0, H("BODY_RED"));
    table.SetReplacedHash(1, H("WHEEL"));
    table.SetReplacementHash(1, H("NOT_LOADED"));
    table.Resolve();
    EXPECT_EQ(entries[0].resolved, red);
    EXPECT_EQ(entries[1].resolved, GetDefaultTexture()); // missing shows the default

    eSolid solid{};
    solid.textureTable = solidTable;
    solid.textureCount = 2;
    // The solid is pointed at a substituted table and its own is left as it was, so that restoring
    // only has to put the old pointer back.
    eApplyModelReplacements(&solid, &table, false);
    slot = solid.textureTable;
    auto* applied = static_cast<TextureHashEntry*>(slot);
    EXPECT_NE(applied, solidTable);
    // The entry keeps the hash of the replaced texture while its texture is already the
    // replacement.
    EXPECT_EQ(applied[0].nameHash, H("BODY"));
    EXPECT_EQ(applied[0].texture, red);
    EXPECT_EQ(applied[1].texture, GetDefaultTexture());
    // Restored before the pack leaves, so the solid no longer shows the substituted textures when
    // they go.
    eRestoreModelReplacements(&solid, &table);
    EXPECT_EQ(solid.textureTable, solidTable);
    EXPECT_EQ(solidTable[0].texture, body);

    pack.Unload();
    EXPECT_EQ(entries[0].resolved, nullptr);
    // This entry showed the default texture, which was in the same pack, so it has to be forgotten
    // as well.
    EXPECT_EQ(entries[1].resolved, nullptr);
    table.Release();
}

TEST_F(TexturePackTest, PageTablesAndExtensionRecords) {
    // Two page tables; an unknown key gives the first record of the first.
    auto pages = [](uint32_t k0, uint32_t k1) {
        // A page record takes 32 bytes with its key at byte 20, so 64 bytes hold two records.
        Bytes b(64, 0); // the payload is 16-byte aligned: records from its start
        FileWriters::PutU32(b, 20, k0);
        FileWriters::PutU32(b, 32 + 20, k1);
        return b;
    };
    BundleWriter w;
    w.Chunk(kTexturePageTableChunk, pages(10, 11));
    w.Chunk(kTexturePageTableChunk, pages(20, 21));
    LoadedBundle& b = Bundle(w.Finish());
    b.Load();
    ASSERT_NE(eFindTexturePage(21), nullptr);
    // Key 21 is the second record of the second table, so the search has to go through every table
    // before it falls back.
    EXPECT_EQ(eFindTexturePage(21)->key, 21u);
    EXPECT_EQ(eFindTexturePage(99)->key, 10u);
    b.Unload();
    // With both tables gone there is no first record to fall back on, and the answer is null.
    EXPECT_EQ(eFindTexturePage(10), nullptr);

    // An extension record attaches to its texture and leaves with its chunk.
    LoadPack(TexturePackWriter("E", "", 8).Add(Tex("PCAWATER0", 1)));
    // The record begins with the hash of the texture it belongs to, and this word alone links the
    // two.
    Bytes record(128, 0);
    FileWriters::PutU32(record, 0, H("PCAWATER0"));
    BundleWriter ext;
    ext.Begin(kTextureExtensionChunk)
        .Chunk(kTextureExtensionRecordChunk, record)
        .Chunk(kTextureExtensionBlock1Chunk, Bytes(16, 0))
        .End();
    LoadedBundle& e = Bundle(ext.Finish());
    e.Load();
    TextureInfo* water = GetTextureInfo(H("PCAWATER0"), 0);
    ASSERT_NE(water->extraData, nullptr);
    // The variable for the second block starts at 1, so a 0 read back must come from the record
    // and not from the initial value.
    uint32_t hash = 0, block2 = 1;
    std::memcpy(&hash, water->extraData, 4);
    std::memcpy(&block2, static_cast<uint8_t*>(water->extraData) + 124, 4);
    EXPECT_EQ(hash, H("PCAWATER0"));
    EXPECT_EQ(block2, 0u); // no second block
    e.Unload();
    // The texture outlives the extension, so its pointer is cleared before the chunk's memory can
    // go.
    EXPECT_EQ(water->extraData, nullptr);
}

TEST_F(TexturePackTest, StreamedTexturesRegisterOneByOne) {
    TexturePackWriter writer("STREAM", "TRACKS\\STREAM.BIN", 0);
    writer.Add(Tex("NEAR", 0x5A)).Add(Tex("FAR", 0x5B));
    BundleWriter w;
    writer.WriteHeader(w, false);
    LoadedBundle& header = Bundle(w.Finish());
    StreamingHeaderResult parsed;
    ChunkHeader* chunk = header.Chunks()[0];
    // The length counts the 8-byte chunk header as well as the payload. The bundle itself is not
    // loaded here; its first chunk goes straight to the parser.
    ASSERT_TRUE(eTexturePackHeaderParsed(chunk, chunk->size + 8, &parsed));
    TexturePackInfo* info = parsed.info;
    ASSERT_NE(info, nullptr);
    TexturePack* pack = info->pack;
    EXPECT_EQ(parsed.entryCount, 2u);
    // Without those 8 bytes the chunk claims more than is there and is refused.
    EXPECT_FALSE(eTexturePackHeaderParsed(chunk, chunk->size, &parsed)); // header cut short

    // An entry: the image, then the texture's record and platform record.
    TextureRef ref(H("NEAR"));
    for (const auto& p : writer.Layout()) {
        if (p.nameHash != H("NEAR")) continue;
        Bytes entry = p.spec.image;
        Bytes record = TexturePackWriter::Record(p);
        // The record is brought to 124 bytes and 24 zero bytes for the platform record follow, a
        // trailer of 148. With the 64-byte image the entry is 212 bytes long.
        record.resize(124, 0);
        entry.insert(entry.end(), record.begin(), record.end());
        entry.resize(entry.size() + 24, 0);
        std::vector<uint8_t> buffer(entry.size() + 4);
        // Moves up to the next multiple of 4. This skips at most 3 bytes, which the 4 spare bytes
        // of the buffer cover.
        uint8_t* data = buffer.data() + (4 - reinterpret_cast<uintptr_t>(buffer.data()) % 4) % 4;
        std::memcpy(data, entry.data(), entry.size());
        // Relative to its entry the image starts at its offset.
        ASSERT_TRUE(eStreamedTextureLoaded(pack, data, uint32_t(entry.size()), 0));
        EXPECT_EQ(Fill(H("NEAR")), 0x5A);
        EXPECT_NE(ref.texture, nullptr);
        EXPECT_FALSE(eStreamedTextureLoaded(pack, data, uint32_t(entry.size()), 0)); // already there
        // Unloading takes out this texture alone; the pack stays open until eTexturePackClosed.
        eStreamedTextureUnloading(pack, data, uint32_t(entry.size()), 0);
        EXPECT_EQ(GetTextureInfo(H("NEAR"), 0), nullptr);
        EXPECT_TRUE(IsOnUnresolvedList(&ref));
        // A trailer too short or an image past it is refused.
        EXPECT_FALSE(eStreamedTextureLoaded(pack, data, 100, 0));
        // The end of the entry is unchanged, so the trailer is still found, but only 56 bytes lie
        // before it where the image needs 64.
        EXPECT_FALSE(eStreamedTextureLoaded(pack, data + 8, uint32_t(entry.size() - 8), 0));
    }
    // Parsing the header registered nothing by itself: with NEAR unloaded and FAR never streamed
    // in, the count is 0.
    EXPECT_EQ(RegisteredTextureCount(), 0u);
    eTexturePackClosed(info);
    EXPECT_EQ(LiveTexturePackCount(), 0u);
}

// A bundle of a texture pack (with an animated texture) and a solid pack
// whose solid names two of its textures and one that is absent.
TEST_F(TexturePackTest, SolidsTakeTheirTexturesAndModelsFollowTheirSolids) {
    RenderPlatform::SetOption(17, 1);
    eModel early;
    early.Init(H("BODY")); // made before anything loads: waits

    TexturePackWriter textures("CAR", "", 0x10);
    textures.Add(Tex("PAINT", 1)).Add(Tex("GLASS", 2)).Add(Tex(kDefaultTextureName, 3));
    textures.Add(Tex("LIGHT0", 4)).Add(Tex("LIGHT1", 5));
    textures.Animate({{"LIGHT0", "LIGHT1"}, 5, 1});
    BundleWriter w;
    // The textures are written ahead of the solids, so they are registered by the time the solids
    // look them up.
    textures.WritePack(w);
    SolidPackWriter("CARSOLIDS")
        .Add({"BODY", {"PAINT", "GLASS", "ABSENT"}, {7}, {"WHEEL_FL", "WHEEL_FR", "SEAT"}})
        .WritePack(w);
    LoadedBundle& bundle = Bundle(w.Finish());
    EXPECT_EQ(bundle.Load(), (std::vector<int>{1, 1}));
    EXPECT_EQ(FirstAnimatedTexture()->resolved, 1);

    eSolid* body = eFindSolid(H("BODY"), nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(RegisteredSolidCount(), 1u);
    auto* table = static_cast<TextureHashEntry*>(body->textureTable);
    // Entries follow the order in which the solid names its textures.
    EXPECT_EQ(table[0].texture, GetTextureInfo(H("PAINT"), 0));
    EXPECT_EQ(table[1].texture, GetTextureInfo(H("GLASS"), 0));
    EXPECT_EQ(table[2].texture, GetDefaultTexture()); // the absent one
    // Loading the solid bound the model that was waiting. The model made below is bound by Init,
    // as the solid is already there.
    EXPECT_EQ(early.solid, body);
    EXPECT_NE(early.FindMarker(H("SEAT")), nullptr);
    eModel late;
    late.Init(H("BODY"));
    EXPECT_EQ(late.solid, body);

    // A second pack with a solid of the same name: both are duplicates, and
    // removing the first hands its models to the second.
    BundleWriter w2;
    SolidPackWriter("SPARE").Add({"BODY", {"PAINT"}, {}, {}}).WritePack(w2);
    LoadedBundle& spare = Bundle(w2.Finish());
    spare.Load();
    eSolid* other = nullptr;
    // A look-up by hash returns a single solid, so the second one of that name has to be found by
    // walking the list.
    for (eSolid* s = body; s; s = s->next)
        if (s != body && s->nameHash == H("BODY")) other = s;
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(body->flags & eSolid::kDuplicateName);
    EXPECT_TRUE(other->flags & eSolid::kDuplicateName);

    // Clones: BODY with two clones names its third "BODY-c2".
    eSolid* c0 = eCloneSolid(body);
    eSolid* c1 = eCloneSolid(body);
    eSolid* c2 = eCloneSolid(body);
    ASSERT_TRUE(c0 && c1 && c2);
    EXPECT_STREQ(c2->name, "BODY-c2");
    EXPECT_EQ(eFindSolid(H("BODY-c2"), nullptr), c2);
    EXPECT_EQ(eFindSolid(H("BODY-c0"), nullptr), c0);
    eDestroyClone(c1);
    // Destroying the middle clone renames nothing: c0 and c2 keep their names, and the count falls
    // to 2.
    EXPECT_EQ(eFindSolid(H("BODY-c1"), nullptr), nullptr);
    EXPECT_EQ(CloneCount(body), 2u);
    // A clone of a clone goes with it, never outliving its parent.
    eSolid* cc = eCloneSolid(c0);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(eFindSolid(H("BODY-c0-c0"), nullptr), cc);

    // The texture pack going: the tables fall back to nothing resident
    // rather than pointing into its memory.
    LoadedBundle& texturesOnly = bundle;
    (void)texturesOnly;
    bundle.Unload(); // solids first (reverse order), then the textures
    // Both models pass to the spare solid, although one had waited for BODY and the other had
    // found it at once.
    EXPECT_EQ(early.solid, other);
    EXPECT_EQ(late.solid, other);
    EXPECT_EQ(CloneCount(body), 0u);
    // The clones leave with the solid they were made from, at both depths.
    EXPECT_EQ(eFindSolid(H("BODY-c2"), nullptr), nullptr);
    EXPECT_EQ(eFindSolid(H("BODY-c0-c0"), nullptr), nullptr);
    auto* spareTable = static_cast<TextureHashEntry*>(other->textureTable);
    // PAINT and the default texture were in the same pack, so there is nothing to fall back on and
    // the entry must be null.
    EXPECT_EQ(spareTable[0].texture, nullptr);
    spare.Unload();
    EXPECT_EQ(early.solid, nullptr);
    EXPECT_EQ(FirstUnboundModel(), &early);
    EXPECT_EQ(RegisteredSolidCount(), 0u);
    // The unbound list holds the addresses of these two local models, so they must leave it before
    // the function returns.
    early.UnInit();
    late.UnInit();
}

// Two solids of one name in one list, and a third in another list: as the
// first list leaves, its model passes to the second solid, then to the
// other list's, and no removed solid stays findable.
TEST_F(TexturePackTest, ModelsPassBetweenSolidsOfOneNameAsTheirListLeaves) {
    eModel model;
    model.Init(H("BODY"));
    BundleWriter a, b;
    SolidPackWriter("DUP").Add({"BODY", {}, {}, {}}).Add({"BODY", {}, {}, {}}).WritePack(a);
    SolidPackWriter("OTHER").Add({"BODY", {}, {}, {}}).WritePack(b);
    LoadedBundle& dup = Bundle(a.Finish());
    LoadedBundle& other = Bundle(b.Finish());
    ASSERT_EQ(dup.Load(), std::vector<int>{1});
    // Remembered to show that the model left it. The pointer is only compared afterwards, never
    // followed.
    eSolid* first = model.solid;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(other.Load(), std::vector<int>{1});

    // The model may pass to the list's other BODY on the way, but that one leaves in the same
    // unload, so it must end on the solid of the other list.
    dup.Unload();
    EXPECT_EQ(RegisteredSolidCount(), 1u);
    ASSERT_NE(model.solid, nullptr);
    EXPECT_NE(model.solid, first);
    EXPECT_EQ(model.solid, eFindSolid(H("BODY"), nullptr));
    // The link has to hold in both directions: the new solid also lists the model, or its own
    // unload could not release it.
    EXPECT_EQ(FirstModelOf(model.solid), &model);
    other.Unload();
    EXPECT_EQ(model.solid, nullptr);
    EXPECT_EQ(FirstUnboundModel(), &model);
    model.UnInit();
}

TEST_F(TexturePackTest, DamagedSolidPacksAreRefusedWithNothingRegistered) {
    BundleWriter w;
    SolidPackWriter("LIST").Add({"ROCK", {"STONE"}, {}, {"TOP"}}).WritePack(w);
    const Bytes good = w.Finish();
    auto payloadOf = [&](uint32_t id) -> size_t {
        for (size_t at = 0; at + 8 <= good.size(); at += 4)
            if (FileWriters::GetU32(good, at) == id) return at + 8;
        return 0;
    };
    const size_t header = payloadOf(kSolidHeaderChunk);
    const size_t hashes = payloadOf(kSolidHashTableChunk);
    ASSERT_TRUE(header && hashes);
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // The solid has one texture and one marker, so counts of 5 and 9 run past their tables, and
    // 0xFF is -1 as a signed byte. Changing the hash at byte 16 leaves the solid out of its list's
    // table. Sixty X bytes remove the end of the name, and hashes - 4 is a chunk's size field.
    const Case cases[] = {
        {"texture count past its table", header + 25, {5}},
        {"negative marker count", header + 27, {0xFF}},
        {"markers past their chunk", header + 27, {9}},
        {"solid missing from its list", header + 16, {1, 2, 3, 4}},
        {"name not terminated", header + 184, std::vector<uint8_t>(60, 'X')},
        {"list hash table past the list's end", hashes - 4, {0xF0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        LoadedBundle b(bad);
        EXPECT_EQ(b.Load(), std::vector<int>{0}) << c.what;
        EXPECT_EQ(RegisteredSolidCount(), 0u) << c.what;
        EXPECT_EQ(eFindSolid(H("ROCK"), nullptr), nullptr) << c.what;
    }
    // The undamaged bytes load after all the refusals. This shows that the damage alone caused
    // them and that they left nothing behind to block the solid.
    LoadedBundle ok(good);
    EXPECT_EQ(ok.Load(), std::vector<int>{1});
    EXPECT_EQ(RegisteredSolidCount(), 1u);
}

TEST_F(TexturePackTest, EffectsLookTheirTexturesUpFallingBackOnTheDefault) {
    // The effects are made on the recording device, so they must be shut down before it stops,
    // which TearDown does.
    ASSERT_TRUE(InitEffects(gpu.device));
    auto* grass = static_cast<eEffect_GRASSTERRAIN*>(GetEffect(EEFFECT_GRASSTERRAIN));
    auto* car = static_cast<eEffect_CARNORMALMAP*>(GetEffect(EEFFECT_CARNORMALMAP));
    auto* water = static_cast<eEffect_WATER*>(GetEffect(EEFFECT_WATER));
    // Nothing loaded, not even the default texture: nothing to bind.
    UpdateEffectTextures();
    EXPECT_EQ(grass->noiseTexture, nullptr);
    EXPECT_EQ(water->pcaTexture0, nullptr);

    LoadPack(TexturePackWriter("BOOT", "", 1).Add(Tex(kDefaultTextureName, 1)).Add(Tex("CAR_SCRATCH", 2)));
    UpdateEffectTextures();
    IBaseTexture* fallback = GetDefaultTexture()->platform->texture;
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(grass->noiseTexture, fallback); // "2DNOISE" is missing
    EXPECT_EQ(car->scratchTexture, GetTextureInfo(H("CAR_SCRATCH"), 0)->platform->texture);
    // This effect keeps the texture's record, while the other two keep the device texture, hence
    // the different comparison.
    EXPECT_EQ(water->pcaTexture0, GetDefaultTexture());

    LoadPack(TexturePackWriter("NOISE", "", 2).Add(Tex("2DNOISE", 3)));
    // Loading a pack does not change the effects by itself. The look-ups are repeated here, and
    // the real texture takes the place of the default.
    UpdateEffectTextures();
    EXPECT_EQ(grass->noiseTexture, GetTextureInfo(H("2DNOISE"), 0)->platform->texture);
    grass->Start(0, nullptr, 0);
    IBaseTexture* bound = nullptr;
    // Reads back what the effect really has bound, not just the field. The call hands over a
    // reference, which is released below so that no device object is left when the device stops.
    grass->RuntimeEffect()->GetTexture(grass->Slot(EffectParam::MISCMAP1_TEXTURE).handle, &bound);
    EXPECT_EQ(bound, grass->noiseTexture);
    if (bound) bound->Release();
}

} // namespace
} // namespace render
