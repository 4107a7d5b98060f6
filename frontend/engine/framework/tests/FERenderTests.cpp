// The render pass and the front-end renderer: visibility, render contexts and
// the depth order of the walk; render slots, the quads of images and
// strings, the quad pools and fonts.
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/framework/tests/support/FETestTextures.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "frontend/engine/writers/FontWriter.h"

#include "core/Hash.h"
#include "render/frame/QuadRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using FEWriters::Bytes;

// Records what the render pass hands the game.
class Recorder : public FEGameInterface {
public:
    Recorder() { image = FEWriters::BuildPackage(FEWriters::PackageSpec{}); }
    // Whatever name is asked for, the same image comes back. Setting owned to false keeps the
    // bytes with the recorder, so it must live as long as a package that may still read them.
    const unsigned char* GetPackageData(const char*, bool* owned, uint32_t* size) override {
        *owned = false;
        *size = static_cast<uint32_t>(image.size());
        return image.data();
    }
    // The return value is a fixed 255, different from the context numbers in these tests, so a
    // context taken from the return value by mistake would show.
    uint32_t AssignRenderSlot(uint32_t context, FEObject* group) override {
        slots.push_back({context, group});
        return 255;
    }
    void RenderObjectList(FEObject** objects, uint32_t count) override {
        // Replaces the list of the pass before. The pointers are copied because the array belongs
        // to the caller, but the objects stay with their package.
        listed.assign(objects, objects + count);
    }
    Bytes image;
    std::vector<std::pair<uint32_t, FEObject*>> slots;
    std::vector<FEObject*> listed;
};

// Builds a small, unrotated object and appends it to the list. With no group above it that moves
// or turns it, position.z is its depth, and an alpha of 0 makes it clear.
FEObject* Add(FEMinList* list, uint32_t kind, FEVector3 position, int32_t alpha = 255) {
    FEObject* o = FECreateObject(kind);
    o->AllocateData(kind == FEObjType_Image ? 84 : 68);
    o->SetColor(FEColor{255, 255, 255, alpha}, false);
    o->SetSize({1, 1, 1}, false);
    o->SetRotation({0, 0, 0, 1}, false);
    o->SetPosition(position, false);
    list->Append(o);
    return o;
}

struct Scene {
    Scene() {
        engine.SetGameInterface(&game);
        package = engine.PushPackage("S.FNG", 0, 1, false);
    }
    // The recorder is declared before the engine so that it is destroyed after it: the engine
    // holds a pointer to it and uses its package image.
    Recorder game;
    FEngine engine;
    FEPackage* package;
};

// Objects are added out of depth order, so the expected list proves a sort: near 2, inGroup 3, the
// ties at 4, far 5. Equal depths keep the order in which they were added, tieA before tieB.
TEST(FERenderPass, VisibleObjectsAreListedByDepthUnderTheirGroupsContexts) {
    Scene s;
    FEMinList& top = s.package->objects;
    FEObject* far = Add(&top, FEObjType_Image, {0, 0, 5});
    FEObject* near = Add(&top, FEObjType_Image, {0, 0, 2});
    FEObject* behind = Add(&top, FEObjType_Image, {0, 0, -1});
    FEObject* clear = Add(&top, FEObjType_Image, {0, 0, 1}, 0);
    auto* group = static_cast<FEGroup*>(Add(&top, FEObjType_Group, {0, 0, 0}));
    FEObject* inGroup = Add(&group->children, FEObjType_Image, {0, 0, 3});
    auto* hiddenGroup = static_cast<FEGroup*>(Add(&group->children, FEObjType_Group, {0, 0, 0}, 0));
    FEObject* inHidden = Add(&hiddenGroup->children, FEObjType_Image, {0, 0, 1});
    FEObject* tieA = Add(&top, FEObjType_Image, {0, 0, 4});
    FEObject* tieB = Add(&top, FEObjType_Image, {0, 0, 4});
    // 77 is a marker that the walk would not assign here. An object that still has it afterwards
    // was skipped before its context was set, while one with a new value was reached.
    for (FEObject* o : {clear, inHidden, behind})
        o->renderContext = 77;

    s.engine.Render();
    EXPECT_EQ(s.game.listed, (std::vector<FEObject*>{near, inGroup, tieA, tieB, far}));
    EXPECT_EQ(behind->renderContext, 0) << "left out, yet given its context";
    EXPECT_EQ(clear->renderContext, 77);
    EXPECT_EQ(inHidden->renderContext, 77) << "a clear group hides its subtree";
    // A single slot means that the clear group inside asked for none. The child's context is the 1
    // passed to AssignRenderSlot, not the 255 it returned.
    ASSERT_EQ(s.game.slots.size(), 1u);
    EXPECT_EQ(s.game.slots[0], (std::pair<uint32_t, FEObject*>{1, group}));
    EXPECT_EQ(inGroup->renderContext, 1);
}

// The numbers tell the possible mistakes apart: with the pivot ignored the child would lie 10 + 1
// = 11 deep, and with the group's size of 3 applied to the offset 3 x 5 + 1 = 16, instead of 6.
TEST(FERenderPass, AGroupRotatesItsChildrenAboutItsPivotAndItsSizeDoesNotApply) {
    Scene s;
    auto* group = static_cast<FEGroup*>(Add(&s.package->objects, FEObjType_Group, {0, 0, 1}));
    group->Write(FEParamOffset::Pivot, FEVector3{5, 0, 0});
    group->SetSize({3, 3, 3}, false);
    const float h = std::sqrt(0.5f);
    group->SetRotation({0, -h, 0, h}, false); // -90 degrees about y: x turns into depth
    FEObject* child = Add(&group->children, FEObjType_Image, {10, 0, 0});
    s.engine.Render();
    ASSERT_EQ(s.game.listed.size(), 1u);
    EXPECT_EQ(s.game.listed[0], child);
    // The child sits 5 past the pivot: turned, it lies 5 deep, plus the
    // group's own depth of 1.
    EXPECT_NEAR(s.engine.GetRenderList()[0].depth, 6.0f, 1e-5f);
}

// 1030 objects lie at depths 1 to 1030 in the order they were added, so the last one kept has
// depth 1024 and the six beyond it are dropped without an error.
TEST(FERenderPass, TheListStopsAt1024Objects) {
    Scene s;
    for (int i = 0; i < 1030; ++i)
        Add(&s.package->objects, FEObjType_Image, {0, 0, float(1 + i)});
    s.engine.Render();
    EXPECT_EQ(s.game.listed.size(), FEngine::kRenderListSize);
    EXPECT_EQ(s.game.listed.back()->GetPosition().z, 1024.0f);
}

class FERendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The quad ring is global, so one left by an earlier test is destroyed first. The command
        // counts of each test then start at zero, and the slot is read only once the new ring
        // exists.
        render::DestroyQuadRing();
        render::CreateQuadRing(2000, 64);
        slot = render::QuadRingWriteSlot();
    }
    // The fixture owns what Object() made. Render objects are released while the renderer still
    // lives, and this runs for objects that were never drawn or were already released by the test,
    // so ReleaseRenderObjects has to accept both.
    void TearDown() override {
        for (FEObject* o : objects) {
            renderer.ReleaseRenderObjects(o);
            delete o;
        }
        render::DestroyQuadRing();
    }
    // Makes a white, unrotated object outside any package, for direct calls to RenderObject. The
    // source rectangle ends at (1, 1), the whole texture, and the flag asks for the quads to be
    // built on the first draw.
    FEObject* Object(uint32_t kind, FEVector3 position, FEVector3 size) {
        objects.push_back(FECreateObject(kind));
        FEObject* o = objects.back();
        o->AllocateData(kind == FEObjType_String ? 68 : 148);
        o->SetColor(FEColor{255, 255, 255, 255}, false);
        o->SetRotation({0, 0, 0, 1}, false);
        o->SetSize(size, false);
        o->SetPosition(position, false);
        o->Write(FEParamOffset::SourceLowerRight, FEVector2{1, 1});
        o->flags |= FEObjFlag_NeedsRender;
        return o;
    }
    // Returns the first vertex of a command, or null when there is no such command. Four vertices
    // make a quad, with corner 0 at the top left, 1 at the top right and 2 at the lower right.
    const render::QuadVertex* Quads(uint32_t command) {
        const render::QuadCommand* c = render::QuadRingCommand(slot, command);
        return c != nullptr ? render::QuadRingVertices(slot) + c->firstIndex : nullptr;
    }
    // Where a corner of a quad of the ring lies on the 640 x 480 canvas: the
    // ring holds clip space.
    static float CanvasX(const render::QuadVertex& v) { return (v.x + 1) * 320; }
    // Clip space points up and the canvas down, hence the flipped sign: y = 1 gives 0, the top
    // edge, y = 0 gives 240 and y = -1 gives 480.
    static float CanvasY(const render::QuadVertex& v) { return (1 - v.y) * 240; }
    fetest::TestTextures textures;
    cFEngRender renderer;
    std::vector<FEObject*> objects;
    uint32_t slot = 0;
};

// The position is the image's centre, counted from the middle of the canvas. A width of 100
// therefore runs from 320 - 50 = 270 to 370, and a height of 60 from 240 - 30 = 210 to 270.
TEST_F(FERendererTest, AnImageIsOneQuadOnTheCanvasWithItsTextureScaledToPowersOfTwo) {
    const TextureInfo* texture = textures.Add("PHOTO", 100, 60);
    FEObject* image = Object(FEObjType_Image, {0, 0, 0}, {100, 60, 1});
    image->handle = StringHash("PHOTO");
    renderer.RenderObject(image);
    ASSERT_EQ(render::QuadRingCommandCount(slot), 1u);
    EXPECT_EQ(render::QuadRingCommand(slot, 0)->texture, texture);
    const render::QuadVertex* q = Quads(0);
    EXPECT_FLOAT_EQ(CanvasX(q[0]), 270);
    EXPECT_FLOAT_EQ(CanvasY(q[0]), 210);
    EXPECT_FLOAT_EQ(CanvasX(q[2]), 370);
    EXPECT_FLOAT_EQ(CanvasY(q[2]), 270);
    EXPECT_FLOAT_EQ(q[2].z, 1);
    // White comes out as 0x7F in each colour channel, 255 halved and rounded down, while alpha
    // keeps its full 0xFF.
    EXPECT_EQ(q[0].colour, 0xFF7F7F7Fu);
    // The lower right of the source rectangle, moved inwards by half a
    // texel as every screen polygon is.
    EXPECT_FLOAT_EQ(q[2].u, 100.0f / 128 - 0.5f / 100);
    // Two sizes are at work: the extent is divided by the power of two (60 / 64 = 0.9375), the
    // half texel by the real height (0.5 / 60), which leaves about 0.9292.
    EXPECT_FLOAT_EQ(q[2].v, 60.0f / 64 - 0.5f / 60);

    // Unchanged, the cached quad is drawn again; a missing texture takes
    // none (the look-up has no default here) and draws nothing.
    image->flags &= ~FEObjFlag_NeedsRender;
    renderer.RenderObject(image);
    EXPECT_EQ(render::QuadRingCommandCount(slot), 2u);
    // The count of 2 shows that both draws went through the same render object rather than a newly
    // made one.
    EXPECT_EQ(static_cast<FERenderObject*>(image->renderData)->drawCount, 2u);
    FEObject* missing = Object(FEObjType_Image, {0, 0, 0}, {1, 1, 1});
    missing->handle = StringHash("NOPE");
    renderer.RenderObject(missing);
    EXPECT_EQ(render::QuadRingCommandCount(slot), 2u);
}

// FEColor lists blue, green, red, alpha, whereas FEPackColour takes red, green, blue, alpha. The
// group's 255, 128, 0, 128 thus appears with its red and blue swapped in the expected call.
TEST_F(FERendererTest, RenderSlotsCarryTheGroupsMatrixAndColourToItsObjects) {
    textures.Add("DOT", 2, 2);
    FEObject* group = Object(FEObjType_Group, {100, 50, 0}, {1, 1, 1});
    group->SetColor(FEColor{255, 128, 0, 128}, false);
    // Context 350 takes no slot: the number itself comes back and the highest slot stays 0.
    // Context 3 does take one, and has to be assigned before an object with that renderContext is
    // drawn.
    EXPECT_EQ(renderer.AssignRenderSlot(350, group), 350u);
    EXPECT_EQ(renderer.GetHighestSlot(), 0);
    EXPECT_EQ(renderer.AssignRenderSlot(3, group), 128u);
    EXPECT_EQ(renderer.GetHighestSlot(), 3);

    FEObject* dot = Object(FEObjType_Image, {10, 0, 0}, {2, 2, 1});
    dot->handle = StringHash("DOT");
    dot->renderContext = 3;
    renderer.RenderObject(dot);
    const render::QuadVertex* q = Quads(0);
    ASSERT_NE(q, nullptr);
    // The group's offset and the object's own add up, and the last 1 is half the dot's width of 2.
    EXPECT_FLOAT_EQ(CanvasX(q[0]), 320 + 100 + 10 - 1);
    EXPECT_FLOAT_EQ(CanvasY(q[0]), 240 + 50 - 1);
    // (255 x 255 + 128) >> 8 = 254 blue, halved; alpha 128 x 255 modulated.
    EXPECT_EQ(q[0].colour,
              FEPackColour(0, (128 * 255 + 128) >> 8, (255 * 255 + 128) >> 8, (128 * 255 + 128) >> 8));
}

TEST_F(FERendererTest, QuadsBeyondThePoolComeFromAnOverflowPoolThatGoesWhenEmpty) {
    FEObject* owner = Object(FEObjType_Image, {0, 0, 0}, {1, 1, 1});
    textures.Add("DOT", 2, 2);
    owner->handle = StringHash("DOT");
    std::vector<FEObject*> images;
    // One image more than the pool has slots, each taking one quad: with 840 slots the 841st quad
    // has to come from the overflow pool.
    for (int i = 0; i < cFEngRender::kQuadSlots + 1; ++i) {
        FEObject* image = Object(FEObjType_Image, {0, 0, 0}, {1, 1, 1});
        image->handle = StringHash("DOT");
        renderer.RenderObject(image);
        images.push_back(image);
    }
    EXPECT_EQ(renderer.QuadsInUse(), 841u);
    EXPECT_TRUE(renderer.HasOverflowPool());
    // The last image holds the one overflow quad, so giving it back empties that pool and the pool
    // itself goes, while the 840 others stay in use.
    renderer.ReleaseRenderObjects(images.back());
    EXPECT_FALSE(renderer.HasOverflowPool());
    EXPECT_EQ(renderer.QuadsInUse(), 840u);
}

// An object destroyed with its render object (the engine going with its
// packages still loaded) hands the render object and its quads back to the
// renderer's pools.
TEST_F(FERendererTest, AnObjectDestroyedWhileDrawnGivesItsRenderObjectBack) {
    textures.Add("DOT", 2, 2);
    FEObject* image = Object(FEObjType_Image, {0, 0, 0}, {2, 2, 1});
    image->handle = StringHash("DOT");
    renderer.RenderObject(image);
    ASSERT_NE(image->renderData, nullptr);
    ASSERT_EQ(renderer.QuadsInUse(), 1u);
    // The test deletes the image itself, so it first leaves the fixture's list. Otherwise TearDown
    // would release and delete it a second time.
    objects.pop_back();
    delete image;
    EXPECT_EQ(renderer.QuadsInUse(), 0u);
}

// A font whose glyphs 'A'-'Z' are 10 wide (advance 10), a space of advance
// 10, an 'I' only 2 wide, and a kerning of -3 for "AV".
FEWriters::FontSpec TestFont(const char* name, bool glyphKerning) {
    FEWriters::FontSpec f;
    f.name = name;
    f.textureName = "FONTTEX";
    f.lineHeight = 20;
    f.glyphKerning = glyphKerning;
    // The space goes first and the letters follow in rising order, so a letter's index is 1 + c -
    // 'A': 'V' is glyph 22 and 'W' glyph 23.
    f.glyphs.push_back({' ', 10, 16, 0, 0, 0, 0, 10});
    for (uint16_t c = 'A'; c <= 'Z'; ++c)
        f.glyphs.push_back({c, uint8_t(c == 'I' ? 2 : 10), 16, uint16_t(c * 4), 8, 0, 0, 10});
    if (glyphKerning) {
        // Kerning comes in two layouts. Here the glyph 'V' counts its own entries, and the entry
        // names only the preceding 'A'; in the other layout the entry itself names both characters
        // of the pair.
        f.glyphs[1 + 'V' - 'A'].kerningCount = 1;
        f.kerning.push_back({'A', -3, 0});
    } else {
        f.kerning.push_back({'A', -3, 'V'});
    }
    return f;
}

// A resource record in aligned memory, handed to the font handlers.
struct FontRecord {
    // Room for the 8 bytes of the header and the data, rounded up to whole words, plus one spare:
    // 500 bytes of data give 511 / 4 + 1 = 128 words. A vector of words also gives the alignment
    // the header needs.
    explicit FontRecord(const Bytes& data) : words((data.size() + 8 + 3) / 4 + 1) {
        Header()->id = kFontResourceKind;
        Header()->size = static_cast<uint32_t>(data.size());
        std::memcpy(Header()->GetData(), data.data(), data.size());
    }
    ~FontRecord() {
        // Only a record that the handler accepted is unloaded, as a refused one has registered no
        // font. The unload runs before the vector frees the memory of the record.
        if (loaded) UnloadFontResource(Header());
    }
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(words.data()); }
    int Load() {
        loaded = LoadFontResource(Header()) == 1;
        return loaded ? 1 : 0;
    }
    std::vector<uint32_t> words;
    bool loaded = false;
};

// Widens ASCII text and adds the closing zero. Callers pass data() of the temporary straight into
// a call, which holds only until the end of that expression, so the pointer must not be stored.
std::vector<uint16_t> Wide(const char* s) {
    std::vector<uint16_t> w(s, s + std::strlen(s));
    w.push_back(0);
    return w;
}

TEST(FEFonts, FontsAreCheckedNamedWithoutLanguageAndMeasureWithKerning) {
    // Both kerning layouts must measure the same. The record is destroyed at the end of each
    // round, so the second round finds the name BODY free again.
    for (bool glyphKerning : {false, true}) {
        FontRecord record(FEWriters::FontResource(TestFont("BODY_FRENCH", glyphKerning)));
        ASSERT_EQ(record.Load(), 1);
        const FEFont* font = FindFont(FEHashUpper("BODY"));
        ASSERT_NE(font, nullptr);
        // The second character is the one drawn before: 'V' after 'A' advances 10 - 3 = 7, while
        // after 'B' there is no pair and it stays 10.
        EXPECT_EQ(GlyphAdvance(font, 'V', 'A'), 7);
        EXPECT_EQ(GlyphAdvance(font, 'V', 'B'), 10);
        EXPECT_EQ(GlyphAdvance(font, '\r', 'A'), 0);
        // Only the first line is measured, up to the '^': 10 + 7 + 10 + 10 + 7 = 44. TextWidth
        // takes the widest line, the nine letters after the break, at 90.
        EXPECT_EQ(LineWidth(font, Wide("AV AV^AAAAAAAAA").data(), 0, 0, false), 44);
        EXPECT_EQ(TextWidth(font, Wide("AV AV^AAAAAAAAA").data()), 90);
        // Both '^' and the newline break a line. The first of the three lines counts 20, and each
        // further one 20 plus the leading of 5, so the height is 70.
        EXPECT_EQ(TextHeight(font, Wide("AB^CD\nEF").data(), 5, 0, 0, false), 20 + 2 * 25);
        EXPECT_EQ(LineWidth(font, Wide("AAA AAA").data(), 0, 50, true), 30) << "cut at the last space";
        EXPECT_EQ(WordWidth(font, Wide("AB CD").data(), 0), 20);
        EXPECT_EQ(WordWidth(font, Wide("AB CD").data(), 0x200), 0);
    }
    EXPECT_EQ(FindFont(FEHashUpper("BODY")), nullptr) << "unloaded with its record";

    const Bytes good = FEWriters::FontResource(TestFont("HEAD", true));
    // Takes the bytes by value and returns the changed copy, so each damaged case starts from the
    // same good font and differs from it in one place.
    auto put = [](Bytes b, size_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const struct {
        const char* what;
        Bytes data;
    } bad[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 500)},
        {"glyphs past the end", put(good, 512, 1000)},
        {"glyph table offset past the end", put(good, 520, 0x7FFFFFF0)},
        {"kerning past the end", put(good, 528, 1000)},
        {"a glyph's kerning past the table", put(good, 536 + 16 * 23 + 14, 5)},
    };
    for (const auto& b : bad) {
        FontRecord record(b.data);
        EXPECT_EQ(record.Load(), 0) << b.what;
    }
    // No font is registered at this point: the good ones left with their records, and the refused
    // ones were never added.
    EXPECT_EQ(FirstFont(), nullptr);

    // A damaged line height or leading summed over lines saturates.
    FEWriters::FontSpec tall = TestFont("TALL", false);
    tall.lineHeight = 0x7FFFFFF0u;
    FontRecord record(FEWriters::FontResource(tall));
    ASSERT_EQ(record.Load(), 1);
    const FEFont* font = FindFont(FEHashUpper("TALL"));
    // Three lines of this height with the largest leading go far beyond 32 bits. The sum has to
    // stop at INT32_MAX, since a wrapped, negative height would upset whatever is laid out from
    // it.
    EXPECT_EQ(TextHeight(font, Wide("A^B^C").data(), 0x7FFFFFFF, 0, 0, false), INT32_MAX);
    EXPECT_EQ(LineCount(font, Wide("A^B").data(), 0, 0, 0, false), 1);
}

TEST_F(FERendererTest, StringsAreLaidOutWithTheirFontSqueezedOrWrappedToTheirWidth) {
    textures.Add("FONTTEX", 512, 64);
    FontRecord record(FEWriters::FontResource(TestFont("BODY", false)));
    ASSERT_EQ(record.Load(), 1);
    auto* text = static_cast<FEString*>(Object(FEObjType_String, {0, 0, 0}, {1, 1, 1}));
    text->handle = FEHashUpper("BODY");
    text->flags |= 0x2;                              // the text as set, not the localiser's
    text->SetText("AAAAAAAAAA AAAAAAAAA AAAAAAAAI"); // 300 wide, the I drawn 4 wide
    // The text is 30 glyphs of advance 10, or 300, so a limit of 200 squeezes positions and glyph
    // widths by 2 / 3. The last glyph starts at 290 x 2 / 3, about 193.3.
    text->maxWidth = 200;
    renderer.RenderObject(text);
    ASSERT_EQ(render::QuadRingCommandCount(slot), 1u);
    const render::QuadCommand* c = render::QuadRingCommand(slot, 0);
    EXPECT_EQ(c->quadCount, 30u) << "one quad per glyph, spaces included";
    const render::QuadVertex* q = Quads(0);
    const render::QuadVertex* last = q + 4 * 29;
    EXPECT_NEAR(CanvasX(last[1]) - CanvasX(last[0]), 4.0f * 2 / 3, 1e-4f)
        << "a narrow glyph is 4 wide, squeezed";
    EXPECT_NEAR(CanvasX(last[0]) - 320, 290.0f * 2 / 3, 1e-3f);
    // The source rectangle reaches one texel past the glyph, here to 260 - 1 = 259 on the left and
    // 8 + 16 + 1 = 25 at the bottom, before the usual half texel inwards.
    EXPECT_FLOAT_EQ(q[0].u, (65 * 4 - 1) / 512.0f + 0.5f / 512);
    EXPECT_FLOAT_EQ(q[2].v, (8 + 16 + 1) / 64.0f - 0.5f / 64);

    // Text over the world: centred, the vertical axis up, one quad each.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const uint32_t before = render::QuadRingCommandCount(slot);
    renderer.DrawWorldText(FindFont(FEHashUpper("BODY")), "AB", 0xFFFFFFFFu, world);
    ASSERT_EQ(render::QuadRingCommandCount(slot), before + 2);
    const render::QuadCommand* glyph = render::QuadRingCommand(slot, before);
    EXPECT_TRUE(glyph->hasMatrix);
    // Element 12 is the x of the translation. The matrix travels with the command and the vertices
    // stay in the text's own units, so CanvasX and CanvasY don't apply to them.
    EXPECT_EQ(glyph->matrix[12], 5.0f);
    const render::QuadVertex* g = render::QuadRingVertices(slot) + glyph->firstIndex;
    // "AB" is 20 wide and centred, so it starts at -10. With y pointing up, the glyph hangs from
    // the line height of 20 and, being 16 high, ends at 4.
    EXPECT_FLOAT_EQ(g[0].x, -10);
    EXPECT_FLOAT_EQ(g[0].y, 20);
    EXPECT_FLOAT_EQ(g[2].y, 4);
    EXPECT_EQ(g[0].colour, 0xFF7F7F7Fu);

    // Wrapped, the lines break at the spaces instead (and drop them).
    text->justification = 0x10;
    // The quads built for the squeezed text are cached, so the new justification shows only once
    // they are asked for again.
    text->flags |= FEObjFlag_NeedsRender;
    renderer.RenderObject(text);
    const render::QuadCommand* wrapped = render::QuadRingCommand(slot, before + 2);
    ASSERT_NE(wrapped, nullptr);
    // The first line takes 10 + 1 + 9 glyphs, exactly 200 wide, and the second the last 9. Only
    // the space at the break is dropped, so 29 quads remain and glyph 20 opens the second line.
    EXPECT_EQ(wrapped->quadCount, 29u);
    const render::QuadVertex* w = render::QuadRingVertices(slot) + wrapped->firstIndex;
    EXPECT_FLOAT_EQ(CanvasX(w[4 * 20]), 320) << "the second line starts at the left";
    EXPECT_FLOAT_EQ(CanvasY(w[4 * 20]), 240 + 20);
}

} // namespace

namespace {

TEST_F(FERendererTest, ColouredImagesModulateEachCornerAndTheCursorHidesWhenIdle) {
    textures.Add("DOT", 2, 2);
    FEObject* image = Object(FEObjType_ColoredImage, {0, 0, 0}, {2, 2, 1});
    image->handle = StringHash("DOT");
    image->SetColor(FEColor{255, 255, 255, 128}, false);
    // Only two corners are given a colour, red at the top left and blue at the lower right. The
    // other two stay zero, which the check of corner 1 relies on.
    image->Write(FEParamOffset::TopLeft, FEColor{0, 0, 255, 255});
    image->Write(FEParamOffset::BottomRight, FEColor{255, 0, 0, 255});
    renderer.RenderObject(image);
    const render::QuadVertex* q = Quads(0);
    ASSERT_NE(q, nullptr);
    // The image's colour scales each corner with rounding: alpha (255 x 128 + 128) >> 8 = 128,
    // while a full channel gives 254, not 255.
    const int32_t a = (255 * 128 + 128) >> 8, full = (255 * 255 + 128) >> 8;
    EXPECT_EQ(q[0].colour, FEPackColour(full, 0, 0, a));
    EXPECT_EQ(q[2].colour, FEPackColour(0, 0, full, a));
    EXPECT_EQ(q[1].colour, 0u) << "a corner left black and clear";

    // A two-layer image: the mask rectangle in pixels turned 90 degrees
    // about its centre, back in texture units.
    textures.Add("MASK", 4, 4);
    auto* multi = static_cast<FEMultiImage*>(Object(FEObjType_MultiImage, {0, 0, 0}, {4, 4, 1}));
    multi->handle = StringHash("DOT");
    multi->textures[0] = StringHash("MASK");
    // On the 4 x 4 mask this rectangle is 4 x 2 pixels with its centre at (2, 1). Corner (0, 0)
    // lies (-2, -1) from it, turns to (1, -2) and lands on (3, -1), or (0.75, -0.25) in texture
    // units.
    multi->SetMaskCoords(0, 0, 0, 1, 0.5f);
    multi->Write(FEParamOffset::PivotRotZ, FEVector3{0, 0, 90});
    renderer.RenderObject(multi);
    const render::QuadCommand* layered = render::QuadRingCommand(slot, 1);
    ASSERT_NE(layered, nullptr);
    EXPECT_NE(layered->secondTexture, nullptr);
    const render::QuadVertex* m = Quads(1);
    // The top-left corner (0, 0) of the 1 x 0.5 mask turns about (0.5, 0.25)
    // to (0.75, -0.25), then moves inwards by half a texel of the mask.
    EXPECT_NEAR(m[0].u2, 0.75f + 0.5f / 4, 1e-5f);
    EXPECT_NEAR(m[0].v2, -0.25f + 0.5f / 4, 1e-5f);

    // The cursor: its texture's size at the mouse, until it idles for more
    // than 2 seconds outside the front end and the pause.
    const TextureInfo* cursor = textures.Add(cFEngRender::kCursorTexture, 16, 24);
    const uint32_t before = render::QuadRingCommandCount(slot);
    // The third argument is the time in seconds. The mouse position counts from the canvas's top
    // left and marks the cursor's own top left, unlike an image's position, so the quad runs from
    // (100, 50) to (116, 74).
    renderer.DrawMouseCursor(100, 50, 10.0f);
    ASSERT_EQ(render::QuadRingCommandCount(slot), before + 1);
    const render::QuadVertex* c = Quads(before);
    EXPECT_FLOAT_EQ(CanvasX(c[0]), 100);
    EXPECT_FLOAT_EQ(CanvasY(c[0]), 50);
    EXPECT_FLOAT_EQ(CanvasX(c[2]), 116);
    EXPECT_FLOAT_EQ(CanvasY(c[2]), 74);
    EXPECT_EQ(c[0].colour, 0x80808080u);
    EXPECT_EQ(render::QuadRingCommand(slot, before)->texture, cursor);
    // The mouse hasn't moved for 12.5 - 10 = 2.5 seconds, past the limit of 2. A move by a single
    // unit at 12.6 is enough to bring the cursor back.
    renderer.DrawMouseCursor(100, 50, 12.5f);
    EXPECT_EQ(render::QuadRingCommandCount(slot), before + 1) << "idle: hidden";
    renderer.DrawMouseCursor(101, 50, 12.6f);
    EXPECT_EQ(render::QuadRingCommandCount(slot), before + 2) << "moved: shown again";
    renderer.cursorOn = false;
    // The mouse has moved again, so the idle time can't be what hides the cursor here: with
    // cursorOn false nothing is drawn and the count stays.
    renderer.DrawMouseCursor(120, 50, 12.7f);
    EXPECT_EQ(render::QuadRingCommandCount(slot), before + 2);
}

} // namespace
