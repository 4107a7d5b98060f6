// The object utilities: visibility and dirty marks, scripts, texture-based
// sizes and coordinates, texts on strings and groups, the visitors, and the
// geometry of images, strings and groups.
#include "frontend/engine/framework/FEngUtil.h"

#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestTextures.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Builds interface objects by hand with known positions and sizes, applies the utilities to them
// and reads back flags, text, scripts or geometry. Make and MakeString produce the objects, and
// flags are reset before a call whose marks are checked, so that earlier setters cannot account
// for them. Tests on textures or text boxes keep a test texture set or test font alive while they
// measure. Wide turns plain text into the zero-terminated 16-bit form the strings take, and Narrow
// turns it back for comparison.
std::vector<uint16_t> Wide(const char* s) {
    std::vector<uint16_t> w(s, s + std::strlen(s));
    w.push_back(0);
    return w;
}

// A null pointer gives an empty string. Each unit is cut to a char, so this suits plain ASCII text
// only.
std::string Narrow(const uint16_t* s) {
    std::string out;
    while (s != nullptr && *s != 0)
        out.push_back(static_cast<char>(*s++));
    return out;
}

// Returns a raw pointer, which the caller puts in a unique_ptr or adds to a group. The data block
// is allocated before the setters run, and the rotation is the identity quaternion, so positions
// and sizes hold unrotated.
FEObject* Make(uint32_t kind, FEVector3 position, FEVector3 size, uint32_t dataSize = 144) {
    FEObject* o = FECreateObject(kind);
    o->AllocateData(dataSize);
    o->SetColor(FEColor{255, 255, 255, 255}, false);
    o->SetSize(size, false);
    o->SetRotation({0, 0, 0, 1}, false);
    o->SetPosition(position, false);
    // Cleared last, so that marks left by the setters above do not show up in a test's flag
    // checks.
    o->flags = 0;
    return o;
}

// The size of 1 leaves the text box unscaled, so its measures come from the font and the number of
// letters.
FEString* MakeString(uint32_t font, const char* text, uint32_t justification, FEVector3 position) {
    auto* s = static_cast<FEString*>(Make(FEObjType_String, position, {1, 1, 1}));
    s->handle = font;
    s->justification = justification;
    // The temporary from Wide lives until the end of this statement, so its pointer must not be
    // kept by the caller.
    s->SetWideText(Wide(text).data());
    s->flags = FEObjFlag_TextSet;
    return s;
}

TEST(FEngUtil, VisibilityMarksOnlyRealChanges) {
    std::unique_ptr<FEObject> o(Make(FEObjType_Image, {0, 0, 0}, {1, 1, 1}));
    FEngSetVisible(o.get(), true);
    EXPECT_EQ(o->flags, 0u) << "already visible: nothing marked";
    FEngSetVisible(o.get(), false);
    EXPECT_EQ(o->flags, FEObjFlag_Hidden | kFEngMarkLayoutAndRender);
    // Drops the marks but keeps the object hidden, so the next call would reveal a mark set for
    // hiding it twice.
    o->flags = FEObjFlag_Hidden;
    FEngHide(o.get());
    EXPECT_EQ(o->flags, FEObjFlag_Hidden);
    // Becoming visible removes the hidden bit and leaves just the marks for layout and render.
    FEngShow(o.get());
    EXPECT_EQ(o->flags, kFEngMarkLayoutAndRender);

    // Null objects and missing packages are accepted.
    FEngShow(nullptr);
    FEngSetVisible(nullptr, false);
    FEngShowObject("MISSING.FNG", 1);
    EXPECT_EQ(FEngFindObject(nullptr, 1), nullptr);
    EXPECT_EQ(FEngFindGroup("MISSING.FNG", 1), nullptr);
    EXPECT_EQ(FEngGetPackedColor(nullptr), 0u);
    EXPECT_FALSE(FEngIsScriptRunning(nullptr, 1));
}

TEST(FEngUtil, ScriptsAreMadeCurrentAndRunUntilTheirLength) {
    std::unique_ptr<FEObject> o(Make(FEObjType_Image, {0, 0, 0}, {1, 1, 1}));
    FEScript* a = FEPool::AllocScript();
    a->id = 0xA;
    a->length = 100;
    o->scripts.Append(a);
    // The object has no script with this id, so null is returned.
    EXPECT_EQ(FEngSetScript(o.get(), 0xB, true), nullptr);
    EXPECT_EQ(FEngSetScript(o.get(), 0xA, true), a);
    EXPECT_TRUE(FEngIsScriptCurrent(o.get(), 0xA));
    a->time = 60;
    EXPECT_EQ(FEngSetScript(o.get(), 0xA, false), a);
    EXPECT_EQ(a->time, 60) << "no restart keeps the time";
    // The length itself still counts as running. With a length of 100, the script is over from
    // 101.
    a->time = 100;
    EXPECT_TRUE(FEngIsScriptRunning(o.get(), 0xA));
    a->time = 101; // a finished play-once script
    EXPECT_FALSE(FEngIsScriptRunning(o.get(), 0xA));
    EXPECT_EQ(FEngSetScript(o.get(), 0xA, true), a);
    EXPECT_EQ(a->time, 0);
}

TEST(FEngUtil, ABorrowedScriptRunsOnTheBorrowerUntilItIsReturned) {
    std::unique_ptr<FEObject> templ(Make(FEObjType_Image, {0, 0, 0}, {1, 1, 1}));
    std::unique_ptr<FEObject> o(Make(FEObjType_Image, {0, 0, 0}, {1, 1, 1}));
    FEScript* own = FEPool::AllocScript();
    own->id = 0xA;
    o->scripts.Append(own);
    FEScript* lent = FEPool::AllocScript();
    lent->id = 0xB;
    lent->length = 50;
    // The chain is stored as an id, so the copy has to look it up among the borrower's scripts. It
    // must find own there, as the template has no script 0xA.
    lent->chainId = 0xA; // ends on the borrower's own script
    lent->SetTrackCount(1);
    lent->tracks[0].keys.Append(FEPool::AllocKey());
    templ->scripts.Append(lent);

    EXPECT_EQ(FEngBorrowScript(o.get(), templ.get(), 0xC), nullptr) << "the template has no such script";
    EXPECT_EQ(o->scripts.GetCount(), 1u);
    FEScript* copy = FEngBorrowScript(o.get(), templ.get(), 0xB);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, lent);
    EXPECT_EQ(o->currentScript, copy);
    EXPECT_EQ(copy->chain, own);
    EXPECT_EQ(copy->length, 50u);
    // Points a remaining script at the borrowed one. Returning the copy must clear this link, or
    // own would chain to a script that is gone.
    own->chain = copy;

    FEngReturnScript(templ.get(), copy); // not the template's: untouched
    EXPECT_EQ(o->scripts.GetCount(), 2u);
    // The copy is also the current script, so the borrower ends up with no current script rather
    // than falling back to own.
    FEngReturnScript(o.get(), copy);
    EXPECT_EQ(o->scripts.GetCount(), 1u);
    EXPECT_EQ(o->currentScript, nullptr);
    EXPECT_EQ(own->chain, nullptr);
    EXPECT_EQ(templ->scripts.GetCount(), 1u) << "the template keeps its own";
    EXPECT_EQ(FEngBorrowScript(nullptr, templ.get(), 0xB), nullptr);
    FEngReturnScript(nullptr, nullptr);
}

TEST(FEngUtil, TextureSizesAndCoordinatesFollowTheTexture) {
    fetest::TestTextures textures;
    textures.Add("PANEL", 256, 64);
    std::unique_ptr<FEObject> image(Make(FEObjType_Image, {0, 0, 0}, {1, 1, 1}));
    FEngSetTextureHash(image.get(), StringHash("PANEL"));
    EXPECT_EQ(image->flags, kFEngMarkLayoutAndRender);
    image->flags = 0;
    // Setting the same texture again is no change and must leave the flags at 0.
    FEngSetTextureHash(image.get(), StringHash("PANEL"));
    EXPECT_EQ(image->flags, 0u);

    // The factors apply to the texture, not to the present size: 256 times 0.5 and 64 times 2 both
    // give 128.
    FEngSetWidthScale(image.get(), 0.5f);
    FEngSetHeightScale(image.get(), 2.0f);
    EXPECT_FLOAT_EQ(image->GetSize().x, 128.0f);
    EXPECT_FLOAT_EQ(image->GetSize().y, 128.0f);
    EXPECT_NE(image->flags & kFEngMarkLayout, 0u);

    // Pixels are divided by the texture's size: 64 / 256 and 16 / 64 give 0.25, and the right edge
    // 128 / 256 gives 0.5.
    FEngSetUVTopLeft(image.get(), 64, 16);
    FEngSetUVRight(image.get(), 128);
    const FEVector2 ul = image->Read<FEVector2>(FEParamOffset::SourceUpperLeft);
    const FEVector2 lr = image->Read<FEVector2>(FEParamOffset::SourceLowerRight);
    EXPECT_FLOAT_EQ(ul.x, 0.25f);
    EXPECT_FLOAT_EQ(ul.y, 0.25f);
    EXPECT_FLOAT_EQ(lr.x, 0.5f);

    std::unique_ptr<FEObject> group(Make(FEObjType_Group, {0, 0, 0}, {1, 1, 1}));
    // A group has no texture to measure, so the factor itself becomes its width. A model is left
    // alone, flags included.
    FEngSetWidthScale(group.get(), 3.0f);
    EXPECT_FLOAT_EQ(group->GetSize().x, 3.0f);
    std::unique_ptr<FEObject> model(Make(FEObjType_Model, {0, 0, 0}, {1, 1, 1}));
    FEngSetWidthScale(model.get(), 3.0f);
    EXPECT_FLOAT_EQ(model->GetSize().x, 1.0f);
    EXPECT_EQ(model->flags, 0u);

    FEngSetValue(image.get(), 45.0f);
    EXPECT_FLOAT_EQ(FEngGetValue(image.get()), 45.0f);
    FEngSetColor(image.get(), 0x80102030u);
    EXPECT_EQ(FEngGetPackedColor(image.get()), 0x80102030u);
}

TEST(FEngUtil, TextsReachStringsAndEveryNestedStringOfAGroup) {
    FEGroup group;
    auto* a = static_cast<FEString*>(Make(FEObjType_String, {0, 0, 0}, {1, 1, 1}));
    auto* inner = static_cast<FEGroup*>(Make(FEObjType_Group, {0, 0, 0}, {1, 1, 1}));
    auto* b = static_cast<FEString*>(Make(FEObjType_String, {0, 0, 0}, {1, 1, 1}));
    FEObject* pcOnly = Make(FEObjType_Image, {0, 0, 0}, {1, 1, 1});
    // The second string and the image sit one level down, in the inner group, so the checks on
    // them show that the visits descend.
    FEGroup::AddChild(&group, a);
    FEGroup::AddChild(&group, inner);
    FEGroup::AddChild(inner, b);
    FEGroup::AddChild(inner, pcOnly);

    FEngSetString(&group, Wide("LAP").data());
    EXPECT_EQ(Narrow(b->GetText()), "LAP");
    EXPECT_NE(b->flags & FEObjFlag_TextSet, 0u);

    // Starts from a string whose text was set directly. The language hash takes over by clearing
    // that bit, and the string is marked dirty.
    b->flags = FEObjFlag_TextSet;
    FEngSetLanguageHashAny(&group, 0x1234);
    EXPECT_EQ(b->languageHash, 0x1234u);
    EXPECT_EQ(b->flags & FEObjFlag_TextSet, 0u);
    EXPECT_NE(b->flags & FEObjFlag_Dirty, 0u);

    // Black with full alpha is the case the visitor skips. The white string turns green, and the
    // white image stays white because it is not a string.
    b->SetColor(FEColor{0, 0, 0, 255}, false);
    FEngSetColorForStringOnly colour(0xFF00FF00u);
    FEngVisit(&group, &colour);
    EXPECT_EQ(FEngGetPackedColor(a), 0xFF00FF00u);
    EXPECT_EQ(FEngGetPackedColor(b), 0xFF000000u) << "black strings keep their colour";
    EXPECT_EQ(FEngGetPackedColor(pcOnly), 0xFFFFFFFFu);

    // The visitor picks objects by the first flag. It clears the second, keeps the first and adds
    // the hidden bit with its marks, while the string without the flag stays untouched.
    pcOnly->flags = kFEngFlagNotForPC | kFEngFlagPCCleared;
    a->flags = 0;
    FEngHidePCObjects hide;
    FEngVisit(&group, &hide);
    EXPECT_EQ(pcOnly->flags, kFEngFlagNotForPC | FEObjFlag_Hidden | kFEngMarkLayoutAndRender);
    EXPECT_EQ(a->flags, 0u);
}

TEST(FEngUtil, ImageGeometryAndRotatedBounds) {
    // The position is the centre, and corners use the absolute width: 10 - 50 = -40 and 10 + 50 =
    // 60, although the width is negative. Vertically, 20 - 20 = 0 and 20 + 20 = 40.
    std::unique_ptr<FEObject> image(Make(FEObjType_Image, {10, 20, 5}, {-100, 40, 1}));
    float x = 0, y = 0;
    FEngGetTopLeft(image.get(), &x, &y);
    EXPECT_FLOAT_EQ(x, -40);
    EXPECT_FLOAT_EQ(y, 0);
    FEngGetBottomRight(image.get(), &x, &y);
    EXPECT_FLOAT_EQ(x, 60);
    EXPECT_FLOAT_EQ(y, 40);
    FEngGetObjectSize(image.get(), &x, &y);
    EXPECT_FLOAT_EQ(x, -100) << "the size keeps its sign";

    // Moves the centre by half the size, to 50 and 20. The depth of 5 is kept.
    FEngSetTopLeft(image.get(), 0, 0);
    EXPECT_FLOAT_EQ(image->GetPosition().x, 50);
    EXPECT_FLOAT_EQ(image->GetPosition().y, 20);
    EXPECT_FLOAT_EQ(image->GetPosition().z, 5);

    FEngBounds b{};
    // A quarter turn swaps the half extents of 50 and 20, so the bounds reach 20 to each side and
    // 50 up and down.
    FEngSetRotationZ(image.get(), 90);
    FEngGetObjectBounds(image.get(), &b);
    EXPECT_NEAR(b.left, 50 - 20, 1e-3);
    EXPECT_NEAR(b.right, 50 + 20, 1e-3);
    EXPECT_NEAR(b.top, 20 - 50, 1e-3);
    EXPECT_NEAR(b.bottom, 20 + 50, 1e-3);
    FEngSetRotationZ(image.get(), 45);
    FEngGetObjectBounds(image.get(), &b);
    // At 45 degrees each half extent contributes its length divided by the root of two, about 49.5
    // together, so the box is about 99 wide.
    const float half = (50 + 20) / std::sqrt(2.0f);
    EXPECT_NEAR(b.right - b.left, 2 * half, 1e-3) << "grown to the rotated corners";
}

TEST(FEngUtil, StringGeometryComesFromTheJustifiedTextBox) {
    fetest::TestFont font;
    // Ten letters measure 100 by 20, so each is 10 wide. Justification 1 | 4 centres the box on
    // the position in both directions, which puts its top left at -50, -10.
    std::unique_ptr<FEString> centred(MakeString(FEHashUpper("UTIL"), "AAAAAAAAAA", 1 | 4, {0, 0, 0}));
    float x = 0, y = 0;
    FEngGetTopLeft(centred.get(), &x, &y);
    EXPECT_FLOAT_EQ(x, -50);
    EXPECT_FLOAT_EQ(y, -10);
    FEngGetObjectSize(centred.get(), &x, &y);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 20);

    // Here the position is the right edge. Four letters are 40 wide, so a left edge at 10 needs x
    // = 50. Centring then works on the box, which spans -20 to 20, and not on the position.
    std::unique_ptr<FEString> right(MakeString(FEHashUpper("UTIL"), "AAAA", 2, {0, 0, 0}));
    FEngSetTopLeft(right.get(), 10, 10);
    EXPECT_FLOAT_EQ(right->GetPosition().x, 50);
    EXPECT_FLOAT_EQ(right->GetPosition().y, 10);
    FEngSetObjectCenter(right.get(), 0, 0);
    EXPECT_FLOAT_EQ(FEngGetCenterX(right.get()), 0);
    EXPECT_FLOAT_EQ(FEngGetCenterY(right.get()), 0);
    FEngBounds b{};
    FEngGetObjectBounds(right.get(), &b);
    EXPECT_FLOAT_EQ(b.left, -20);
    EXPECT_FLOAT_EQ(b.right, 20);

    // The engine's mouse hit test uses this geometry, edges included.
    FEObjectGeometryService::Scoped geometry(TheFEngObjectGeometry());
    cFEngGameInterface game;
    // This point is the bottom left corner of the box, so it tests two edges at once. One unit
    // further left is outside.
    EXPECT_TRUE(game.IsPointInObject(-50, 10, centred.get()));
    EXPECT_FALSE(game.IsPointInObject(-51, 0, centred.get()));

    // Without a loaded font a string has no geometry.
    std::unique_ptr<FEString> orphan(MakeString(0x1234, "AAAA", 0, {5, 5, 0}));
    // Marker values: the getter must leave its outputs as they were when the string cannot be
    // measured, and the setter must not move the string.
    x = 77;
    y = 88;
    FEngGetTopLeft(orphan.get(), &x, &y);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(y, 88);
    FEngSetTopLeft(orphan.get(), 0, 0);
    EXPECT_FLOAT_EQ(orphan->GetPosition().x, 5);
}

TEST(FEngUtil, GroupGeometryUnitesItsChildren) {
    FEGroup empty;
    empty.AllocateData(68);
    // With no children to unite, the group's own position serves as its top left and its size is
    // 0.
    empty.SetPosition({30, 40, 0}, false);
    float x = 0, y = 0;
    FEngGetTopLeft(&empty, &x, &y);
    EXPECT_FLOAT_EQ(x, 30);
    EXPECT_FLOAT_EQ(y, 40);
    FEngGetObjectSize(&empty, &x, &y);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 0);

    FEGroup group;
    group.AllocateData(68);
    group.SetSize({2, 2, 1}, false);
    group.SetRotation({0, 0, 0, 1}, false);
    group.SetPosition({100, 0, 0}, false);
    // The children span -20 to 0 and 20 to 40 across, and together -10 to 10 down. The union is 60
    // by 20, and with the group at 100 its left edge is 80. These two getters ignore the group's
    // scale of 2.
    FEGroup::AddChild(&group, Make(FEObjType_Image, {-10, 0, 0}, {20, 20, 1}));
    FEGroup::AddChild(&group, Make(FEObjType_Image, {30, 5, 0}, {20, 10, 1}));
    FEngGetTopLeft(&group, &x, &y);
    EXPECT_FLOAT_EQ(x, 80);
    EXPECT_FLOAT_EQ(y, -10);
    FEngGetObjectSize(&group, &x, &y);
    EXPECT_FLOAT_EQ(x, 60);
    EXPECT_FLOAT_EQ(y, 20);
    FEngBounds b{};
    FEngGetObjectBounds(&group, &b);
    EXPECT_FLOAT_EQ(b.left, 100 - 40) << "children's bounds scaled by the group's size";
    EXPECT_FLOAT_EQ(b.right, 100 + 80);

    // The union starts at -20, -10 from the group's position, so the position becomes 20, 10. This
    // too goes by the unscaled union.
    FEngSetTopLeft(&group, 0, 0);
    EXPECT_FLOAT_EQ(group.GetPosition().x, 20);
    EXPECT_FLOAT_EQ(group.GetPosition().y, 10);
}

} // namespace
