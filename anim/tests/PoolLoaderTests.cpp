// The library's memory pool and the image loader.
#include "AnimFixture.h"

#include "anim/qzgl4/DynamicLoader.h"

#include <string>

using namespace QZGL4Anim;
using namespace AnimWriters;

namespace {

// Exercises a pool that recycles blocks by size class and a loader that links relocatable ELF
// images in memory. HeaderOf reads the 32-bit word just before a block, which holds its size
// class. The loader tests build an image with ImageWriter, sometimes patch or damage its bytes,
// load it, and compare the linked words and reported symbols with what was written. Constructor
// and destructor hooks record their calls in gEvents, which SetUp empties. An importing image is
// unloaded before the one it imports from.
uint32_t HeaderOf(void* block) {
    uint32_t h;
    std::memcpy(&h, static_cast<uint8_t*>(block) - 4, 4);
    return h;
}

TEST(AnimPool, SizeClassesAndRecycling) {
    MemoryPoolManager pool;
    pool.Init(4096 * 4);
    // The class is the size divided by 16, rounded down: 0, 1 and 15 give 0, 16, 20 and 31 give 1,
    // and 40 gives 2.
    for (uint32_t size : {0u, 1u, 15u})
        EXPECT_EQ(HeaderOf(pool.Alloc(size)), 0u) << size;
    EXPECT_EQ(HeaderOf(pool.Alloc(16)), 1u);
    // A freed 20-byte block serves the next request of 16 to 31 bytes, not 40.
    void* twenty = pool.Alloc(20);
    pool.Free(twenty);
    void* forty = pool.Alloc(40);
    EXPECT_NE(forty, twenty);
    EXPECT_EQ(HeaderOf(forty), 2u);
    // 31 / 16 is 1, the freed block's class, so a block made for 20 bytes must have room for the
    // largest size of its class.
    EXPECT_EQ(pool.Alloc(31), twenty);
    pool.Reset();
    EXPECT_EQ(pool.GetUsed(), 0u);
    EXPECT_EQ(pool.GetFree(), 4096u * 4);
    pool.Release();
}

TEST(AnimPool, DestroyedObjectsStorageIsReused) {
    MemoryPoolManager pool;
    pool.Init(8192);
    for (uint32_t type : {uint32_t(kCycle), uint32_t(kPoseBlender), uint32_t(kCompoundChannel)}) {
        FnAnim* a = pool.ConstructByType(type);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Type(), type);
        // The freed storage goes to the next object of the same type, so the address compared
        // below matches; a must not be used as an object after this.
        pool.DestroyObject(a);
        EXPECT_EQ(pool.ConstructByType(type), a);
    }
    pool.Release();
}

TEST(AnimPoolDeath, OversizedOrPastTheEndRequestsEndTheProgram) {
    EXPECT_DEATH(
        {
            MemoryPoolManager pool;
            pool.Init(1024);
            pool.Alloc(4096);
        },
        "QZGL4Anim Memory Pool");
    // Ten requests of 100 bytes already take 1000 of the 1024 bytes, so the loop cannot reach its
    // end whatever the headers cost.
    EXPECT_DEATH(
        {
            MemoryPoolManager pool;
            pool.Init(1024);
            for (int i = 0; i < 100; ++i)
                pool.Alloc(100);
        },
        "QZGL4Anim Memory Pool");
}

// ---- loader -----------------------------------------------------------------------

std::vector<std::string> gEvents;
// Leaves the object's bytes as the image wrote them, since the destructor reads its name from
// there; a null address is reported as failure.
bool WidgetCtor(void* address, QZGL4::DynamicLoader*, const char* name) {
    gEvents.push_back(std::string("ctor ") + name);
    return address != nullptr;
}
void WidgetDtor(void* address) {
    // A destructor gets only the address, so the name is the text stored in the object. The copy
    // is 16 bytes however short the text is, which is why the image needs padding after its last
    // one.
    char name[16];
    std::memcpy(name, address, sizeof(name));
    name[15] = 0;
    gEvents.push_back(std::string("dtor ") + name);
}

class AnimLoader : public animtest::AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        gEvents.clear();
        QZGL4::TypeConstructors().Add("Widget", reinterpret_cast<uintptr_t>(&WidgetCtor));
        QZGL4::TypeDestructors().Add("Widget", reinterpret_cast<uintptr_t>(&WidgetDtor));
        // RenderMethod has a constructor registered, so its absence from gEvents comes from the
        // loader's own rule and not from a missing entry.
        QZGL4::TypeConstructors().Add("RenderMethod", reinterpret_cast<uintptr_t>(&WidgetCtor));
        QZGL4::TypeConstructors().Add("Gadget", reinterpret_cast<uintptr_t>(&WidgetCtor));
    }
    // Links in place: relocations are written into image itself, so it must not be resized or
    // destroyed before the loader is unloaded.
    bool Link(QZGL4::DynamicLoader& loader, Bytes& image) {
        return loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr);
    }
};

TEST_F(AnimLoader, TypedNamesBecomeNameAndType) {
    ImageWriter w;
    w.Symbol("Thing", "Widget", w.Text("W1"));
    w.Symbol("__Plain", "", w.Text("P"));
    Bytes image = w.Finish();
    alignas(16) static uint8_t buffer[4096];
    std::memcpy(buffer, image.data(), image.size());
    QZGL4::DynamicLoader loader;
    ASSERT_TRUE(loader.Load(buffer, static_cast<uint32_t>(image.size()), nullptr)) << loader.Error();
    uint32_t index = 0;
    QZGL4::SymbolInfo info;
    ASSERT_TRUE(loader.FindSymbolByType("Widget", &index, &info));
    EXPECT_STREQ(info.name, "Thing");
    EXPECT_TRUE(info.definedHere);
    EXPECT_STREQ(reinterpret_cast<const char*>(info.address), "W1");
    bool plain = false;
    for (uint32_t i = 0; i < loader.GetSymbolCount(); ++i) {
        const QZGL4::SymbolInfo s = loader.GetSymbolInfo(i);
        if (std::strcmp(s.name, "__Plain") == 0) plain = std::strcmp(s.type, "") == 0;
    }
    EXPECT_TRUE(plain);
    EXPECT_EQ(loader.GetSymbolInfo(999).name, nullptr);
    loader.Unload();
}

TEST_F(AnimLoader, ImportsResolveAgainstEarlierImages) {
    ImageWriter a;
    const uint32_t value = a.U32(0x12345678);
    a.Symbol("Shared", "", value);
    Bytes imageA = a.Finish();
    ImageWriter b;
    const uint32_t slot = b.U32(0);
    b.Import("Shared", slot);
    Bytes imageB = b.Finish();
    QZGL4::DynamicLoader la, lb;
    ASSERT_TRUE(Link(la, imageA));
    ASSERT_TRUE(Link(lb, imageB));
    uint32_t index = 0;
    QZGL4::SymbolInfo shared;
    for (uint32_t i = 0; i < la.GetSymbolCount(); ++i)
        if (std::strcmp(la.GetSymbolInfo(i).name, "Shared") == 0) shared = la.GetSymbolInfo(i);
    uint32_t linked;
    // Offsets from the writer count from the section data, which begins 64 bytes into the image.
    // The slot holds 32 bits, so the symbol's address is cut to 32 bits for the comparison.
    std::memcpy(&linked, lb.Base() + 64 + slot, 4);
    EXPECT_EQ(linked, static_cast<uint32_t>(shared.address));
    bool reported = false;
    for (index = 0; index < lb.GetSymbolCount(); ++index) {
        const QZGL4::SymbolInfo s = lb.GetSymbolInfo(index);
        if (std::strcmp(s.name, "Shared") == 0) {
            reported = true;
            EXPECT_FALSE(s.definedHere);
            EXPECT_EQ(s.address, shared.address);
        }
    }
    EXPECT_TRUE(reported);
    lb.Unload();
    la.Unload();
}

TEST_F(AnimLoader, ConstructorsSkipRenderMethodAndDestructorsRunInReverse) {
    ImageWriter w;
    w.Symbol("one", "Widget", w.Text("one"));
    w.Symbol("skipped", "RenderMethod", w.Text("rm"));
    w.Symbol("two", "Widget", w.Text("two"));
    w.Symbol("gadget", "Gadget", w.Text("gadget")); // constructed, no destructor
    w.Zeros(16);
    Bytes image = w.Finish();
    QZGL4::DynamicLoader loader;
    ASSERT_TRUE(Link(loader, image));
    EXPECT_EQ(loader.ConstructorCalls(), 3u);
    loader.Unload();
    EXPECT_EQ(gEvents,
              (std::vector<std::string>{"ctor one", "ctor two", "ctor gadget", "dtor two", "dtor one"}));
    EXPECT_EQ(QZGL4::LoadedImageCount(), 0);
}

TEST_F(AnimLoader, SymbolPoolKeepsEveryEntryWhenItDoubles) {
    QZGL4::SymbolPool pool;
    // Values start at 1 because Find returns 0 for a name it lacks.
    for (int i = 0; i < 600; ++i)
        pool.Add(("name" + std::to_string(i)).c_str(), static_cast<uintptr_t>(i + 1));
    EXPECT_GE(pool.Capacity(), 600u);
    for (int i = 0; i < 600; ++i) {
        int found = 0;
        EXPECT_EQ(pool.Find(("name" + std::to_string(i)).c_str(), &found), static_cast<uintptr_t>(i + 1));
        EXPECT_EQ(found, 1);
    }
    int found = 1;
    EXPECT_EQ(pool.Find("absent", &found), 0u);
    EXPECT_EQ(found, 0);
}

uint32_t Word(const Bytes& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void SetWord(Bytes& b, uint32_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// The word at byte 32 is the offset of the section headers, 40 bytes each, so adding 2 * 40
// reaches the name field of section 2, the symbol table. Without that name no symbols are listed
// and no constructors run, yet the relocations still reach the table, which their own section
// header names.
TEST_F(AnimLoader, RelocationsUseTheSymbolTableTheyNameWithoutASymtab) {
    ImageWriter a;
    a.Symbol("Shared", "", a.U32(0x12345678));
    Bytes imageA = a.Finish();
    ImageWriter b;
    const uint32_t text = b.Text("own");
    b.Align(4);
    const uint32_t own = b.Pointer(text);
    const uint32_t import = b.U32(0);
    b.Import("Shared", import);
    b.Symbol("Thing", "Widget", text);
    Bytes imageB = b.Finish();
    // B's symbol table loses its name ".symtab".
    SetWord(imageB, Word(imageB, 32) + 2 * 40, 0);
    QZGL4::DynamicLoader la, lb;
    ASSERT_TRUE(Link(la, imageA));
    ASSERT_TRUE(Link(lb, imageB)) << lb.Error();
    // Its relocations are applied all the same: the pointer to its own data
    // and the import from the earlier image; its symbols are not seen.
    uintptr_t shared = 0;
    for (uint32_t i = 0; i < la.GetSymbolCount(); ++i)
        if (std::strcmp(la.GetSymbolInfo(i).name, "Shared") == 0) shared = la.GetSymbolInfo(i).address;
    uint32_t linked = 0;
    std::memcpy(&linked, lb.Base() + 64 + import, 4);
    EXPECT_EQ(linked, static_cast<uint32_t>(shared));
    std::memcpy(&linked, lb.Base() + 64 + own, 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(linked)), "own");
    EXPECT_EQ(lb.GetSymbolCount(), 0u);
    EXPECT_EQ(lb.ConstructorCalls(), 0u);
    EXPECT_TRUE(gEvents.empty());
    lb.Unload();
    la.Unload();
}

// The owner's resolver of the resolution-order test.
uintptr_t TestResolver(const char* name, int* found) {
    *found = std::strcmp(name, "ByResolver") == 0 || std::strcmp(name, "InBoth") == 0;
    // Names other than ByResolver give 0x4444 even when found is 0, so the loader has to go by
    // found: for OnlyGlobal this result must be dropped in favour of 0x2222.
    return std::strcmp(name, "ByResolver") == 0 ? 0x3333u : 0x4444u;
}

TEST_F(AnimLoader, ImportsResolveByImagesThenResolverThenGlobalSymbols) {
    ImageWriter a;
    a.Symbol("Both", "", a.U32(1));
    a.Symbol("OnlyImage", "", a.U32(2));
    Bytes imageA = a.Finish();
    QZGL4::GlobalSymbols().Add("Both", 0x1111);
    QZGL4::GlobalSymbols().Add("InBoth", 0x5555);
    QZGL4::GlobalSymbols().Add("OnlyGlobal", 0x2222);
    ImageWriter b;
    const char* names[] = {"Both", "OnlyImage", "ByResolver", "InBoth", "OnlyGlobal", "Missing"};
    uint32_t slots[6];
    for (int i = 0; i < 6; ++i) {
        slots[i] = b.U32(0);
        b.Import(names[i], slots[i]);
    }
    Bytes imageB = b.Finish();
    QZGL4::DynamicLoader la, lb;
    ASSERT_TRUE(Link(la, imageA));
    ASSERT_TRUE(lb.Load(imageB.data(), static_cast<uint32_t>(imageB.size()), &TestResolver)) << lb.Error();
    auto addressIn = [](const QZGL4::DynamicLoader& l, const char* name) {
        for (uint32_t i = 0; i < l.GetSymbolCount(); ++i)
            if (std::strcmp(l.GetSymbolInfo(i).name, name) == 0) return l.GetSymbolInfo(i);
        return QZGL4::SymbolInfo{};
    };
    // Both is in image A and the global pool and takes A's address; InBoth is known to the
    // resolver and the pool and takes the resolver's 0x4444; Missing is known to none, and its
    // slot holds 0 without failing the load.
    const uint32_t want[6] = {static_cast<uint32_t>(addressIn(la, "Both").address),
                              static_cast<uint32_t>(addressIn(la, "OnlyImage").address),
                              0x3333u,
                              0x4444u,
                              0x2222u,
                              0u};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        uint32_t linked = 0;
        std::memcpy(&linked, lb.Base() + 64 + slots[i], 4);
        EXPECT_EQ(linked, want[i]);
        const QZGL4::SymbolInfo info = addressIn(lb, names[i]);
        EXPECT_FALSE(info.definedHere);
        if (i < 5) {
            EXPECT_EQ(static_cast<uint32_t>(info.address), want[i]);
        }
    }
    lb.Unload();
    la.Unload();
}

TEST_F(AnimLoader, RelocationTypesChangeTheirOwnBitsOnly) {
    ImageWriter w;
    const uint32_t raw[5] = {0x10u, 0xFC000010u, 0xABCD0001u, 0xABCD0001u, 0x77u};
    const uint8_t types[5] = {2, 4, 5, 6, 3};
    uint32_t slots[5];
    // Pointer(0) makes a slot with a relocation against the start of the data; its word is then
    // replaced by the value under test, which acts as the addend.
    for (int i = 0; i < 5; ++i) {
        slots[i] = w.Pointer(0);
        w.PatchU32(slots[i], raw[i]);
    }
    Bytes image = w.Finish();
    // A relocation entry is 8 bytes, and byte 4 is its type, the low byte of the second word; the
    // symbol index sits in the bits above and stays as written.
    const uint32_t rel = Word(image, Word(image, 32) + kRelocationSection * 40 + 16);
    for (int i = 0; i < 5; ++i)
        image[rel + i * 8 + 4] = types[i];
    QZGL4::DynamicLoader loader;
    ASSERT_TRUE(Link(loader, image)) << loader.Error();
    const uint32_t S = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loader.Base() + 64));
    // With S = 0x00412340, type 2 gives 0x00412350, type 4 gives 0xFC1048E0 (S >> 2 is 0x001048D0,
    // plus 0x10), type 5 gives 0xABCD0042 and type 6 gives 0xABCD2341. Type 3 leaves its word
    // alone. Type 5 adds the upper half of S with no carry from the lower.
    const uint32_t want[5] = {
        raw[0] + S,
        (raw[1] & 0xFC000000u) | ((raw[1] + (S >> 2)) & 0x03FFFFFFu),
        0xABCD0000u | ((0x0001u + (S >> 16)) & 0xFFFFu),
        0xABCD0000u | ((0x0001u + S) & 0xFFFFu),
        raw[4],
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(static_cast<int>(types[i]));
        EXPECT_EQ(Word(image, 64 + slots[i]), want[i]);
    }
    loader.Unload();
}

TEST_F(AnimLoader, DamagedImagesAreRefusedAndLinkNothing) {
    ImageWriter w;
    const uint32_t target = w.Text("data");
    w.Align(4);
    w.Pointer(target);
    w.Symbol("one", "Widget", target);
    const Bytes good = w.Finish();
    const uint32_t shoff = Word(good, 32);
    const uint32_t rel = shoff + kRelocationSection * 40;
    struct Case {
        const char* what;
        // shoff is where the section headers start and rel is the relocation section's header.
        // Within a header, +16 is the section's offset, +20 its size, +24 the section holding its
        // symbols and +28 the section its relocations change.
        void (*edit)(Bytes&, uint32_t shoff, uint32_t rel);
    } cases[] = {
        {"relocation offset past its section",
         [](Bytes& b, uint32_t, uint32_t r) { SetWord(b, Word(b, r + 16), 0x7FFFFFF0); }},
        {"relocation naming no symbol",
         [](Bytes& b, uint32_t, uint32_t r) { SetWord(b, Word(b, r + 16) + 4, (999u << 8) | 2); }},
        {"section past the image", [](Bytes& b, uint32_t s, uint32_t) { SetWord(b, s + 40 + 20, 0x100000); }},
        {"section headers past the image", [](Bytes& b, uint32_t, uint32_t) { SetWord(b, 32, 0xFFFFFF00); }},
        {"symbol name past its table",
         [](Bytes& b, uint32_t s, uint32_t) { SetWord(b, Word(b, s + 2 * 40 + 16) + 32, 0xFFFF); }},
        // A relocation of its own table would move the offsets checked.
        {"relocation of its own table", [](Bytes& b, uint32_t, uint32_t r) { SetWord(b, r + 28, 4); }},
        {"relocation of the symbol table", [](Bytes& b, uint32_t, uint32_t r) { SetWord(b, r + 28, 2); }},
        {"relocations naming a string table as symbols",
         [](Bytes& b, uint32_t, uint32_t r) { SetWord(b, r + 24, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = good;
        c.edit(image, shoff, rel);
        // Taken after the edit, so the comparison below shows that a refused image has had no
        // relocation applied to it.
        const Bytes before = image;
        QZGL4::DynamicLoader loader;
        EXPECT_FALSE(Link(loader, image));
        EXPECT_EQ(QZGL4::LoadedImageCount(), 0);
        EXPECT_TRUE(gEvents.empty());
        EXPECT_EQ(image, before);
    }
    // Every cut of a good image is refused or linked, never read past.
    for (size_t n = 0; n < good.size(); n += 7) {
        Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        QZGL4::DynamicLoader loader;
        // A cut may still hold enough to link, and then it must be unloaded before cut is
        // destroyed at the end of the pass.
        if (Link(loader, cut)) loader.Unload();
    }
}

} // namespace
