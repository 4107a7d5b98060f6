/*
 * Checks how objects store, copy and report their state: setters and their dirty flag, deep copies
 * of groups, texts and images, package lookups, and the table of field offsets. MakeObject builds
 * an object whose position is driven by a script track, so a test can see a setter reach both the
 * data block and the track's base value. The clone tests link a parent and child by guid in both
 * directions, then check that the copy points at itself and not at its source.
 */
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FETypeTable.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// An object with a data block of the base parameters and an "INIT" script
// whose one linear track drives the position.
template <class T = FEObject> T* MakeObject(const char* name, uint32_t dataSize = 148) {
    T* object = new T();
    object->AllocateData(dataSize);
    object->SetName(name);
    FEScript* script = FEPool::AllocScript();
    script->id = FEHashUpper("INIT");
    script->length = 100;
    script->SetTrackCount(1);
    FEKeyTrack& track = script->tracks[0];
    track.paramType = FEParamType_Vector3;
    track.valueSize = 12;
    track.interpolation = FEInterp_Linear;
    // The track counts its offset in four-byte words, hence the division of the byte offset by 4.
    track.SetLengthAndOffset(100, FEParamOffset::Position / 4);
    FEKeyNode* key = FEPool::AllocKey();
    key->time = 50;
    const FEVector3 v{5, 6, 7};
    std::memcpy(key->value, &v, sizeof v);
    track.keys.Append(key);
    object->scripts.Append(script);
    object->currentScript = script;
    return object;
}

FEVector3 TrackBase(const FEObject* object) {
    FEVector3 v;
    // Reads the base value of the first script's first track, so the object must have one, as
    // those from MakeObject do.
    std::memcpy(&v, static_cast<FEScript*>(object->scripts.GetHead())->tracks[0].baseKey.value, sizeof v);
    return v;
}

FEMessageResponse* AddResponse(FEObject* object, uint32_t message, uint32_t opcode, uint32_t argument,
                               int32_t target) {
    // The response now belongs to the object; the pointer is returned so that a test can still add
    // a string to it.
    FEMessageResponse* r = FEPool::AllocResponse();
    r->message = message;
    r->SetCount(1);
    r->commands[0] = FEResponseCommand{opcode, argument, target};
    object->responses.Append(r);
    return r;
}
} // namespace

TEST(FEObject, SettersFollowTheirDirtyRules) {
    FEObject* o = MakeObject("obj");
    o->SetPosition({1, 2, 3}, false);
    EXPECT_TRUE(o->flags & FEObjFlag_Dirty);
    o->flags = 0;
    o->SetPosition({1, 2, 3.0000005f}, false); // within 1e-6: not dirty...
    EXPECT_FALSE(o->flags & FEObjFlag_Dirty);
    EXPECT_FLOAT_EQ(TrackBase(o).z, 3.0000005f); // ...but every script's base is rewritten
    // With true the value is added to the current one: x becomes 1 + 1 = 2, in the data block and
    // in the track's base alike.
    o->SetPosition({1, 0, 0}, true);
    EXPECT_FLOAT_EQ(o->GetPosition().x, 2.0f);
    EXPECT_FLOAT_EQ(TrackBase(o).x, 2.0f);

    struct {
        FEColor color;
        bool dirty;
    } colors[] = {{{10, 10, 10, 10}, true}, {{11, 9, 10, 11}, false}, {{13, 10, 10, 11}, true}};
    // Colours have a coarser tolerance than positions. The second differs from the first by at
    // most 1 in each channel and leaves the object unmarked; the third raises the first channel
    // from 11 to 13 and marks it.
    for (const auto& c : colors) {
        o->flags = 0;
        o->SetColor(c.color, false);
        EXPECT_EQ((o->flags & FEObjFlag_Dirty) != 0, c.dirty) << c.color.b;
    }
    o->flags = 0;
    // Rotations have no such tolerance: setting the very same value still marks the object.
    o->SetRotation(o->GetRotation(), false);
    EXPECT_TRUE(o->flags & FEObjFlag_Dirty);
    const FEQuaternion quarter{0, 0, 0.70710678f, 0.70710678f};
    o->SetRotation({0, 0, 0, 1}, false);
    // A quarter turn about z, applied twice on top of no rotation, makes a half turn, whose z part
    // is 2 × 0.7071 × 0.7071 = 1.
    o->SetRotation(quarter, true);
    o->SetRotation(quarter, true);
    EXPECT_NEAR(o->GetRotation().z, 1.0f, 1e-6f);
    delete o;
}

TEST(FEObject, CloneOfGroupRetargetsGUIDsAndSharesKeys) {
    // Taken before anything is built, so that the last check can tell whether all key blocks came
    // back.
    const uint32_t keyBlocks = FEPool::KeyBlockCount();
    FEGroup* group = MakeObject<FEGroup>("group");
    FEObject* child = MakeObject("child");
    FEGroup::AddChild(group, child);
    // The guid stands in the argument as well as in the target, and the copy has to translate
    // both. The child's third response points up at the group, so translation must work from child
    // to parent too. A target of -1 names no object and stays as it is.
    AddResponse(group, 1, 0, child->guid, static_cast<int32_t>(child->guid));
    AddResponse(child, 2, 512, 0, -1)->SetString(0, "PKG.FNG");
    AddResponse(child, 3, 0, 0, static_cast<int32_t>(group->guid));
    auto* script = static_cast<FEScript*>(child->scripts.GetHead());
    script->SetEventCount(1);
    script->events[0] = FEScriptEvent{9, static_cast<int32_t>(child->guid), 0};

    auto* copy = static_cast<FEGroup*>(group->Clone(true));
    auto* copyChild = static_cast<FEObject*>(copy->children.GetHead());
    ASSERT_NE(copyChild, nullptr);
    EXPECT_NE(copy->guid, group->guid);
    EXPECT_EQ(copy->nameHash, group->nameHash);
    auto* groupResponse = static_cast<FEMessageResponse*>(copy->responses.GetHead());
    EXPECT_EQ(groupResponse->commands[0].argument, copyChild->guid);
    EXPECT_EQ(static_cast<uint32_t>(groupResponse->commands[0].target), copyChild->guid);
    auto* stringResponse = static_cast<FEMessageResponse*>(copyChild->responses.GetHead());
    EXPECT_STREQ(stringResponse->commands[0].GetString(), "PKG.FNG");
    EXPECT_NE(stringResponse->commands[0].GetString(),
              static_cast<FEMessageResponse*>(child->responses.GetHead())->commands[0].GetString());
    EXPECT_EQ(stringResponse->commands[0].target, -1);
    auto* upResponse = static_cast<FEMessageResponse*>(stringResponse->next);
    EXPECT_EQ(static_cast<uint32_t>(upResponse->commands[0].target), copy->guid);
    auto* copyScript = static_cast<FEScript*>(copyChild->scripts.GetHead());
    // The copy must run its own script; a pointer to the source's would dangle once the source is
    // deleted.
    EXPECT_EQ(copyChild->currentScript, copyScript);
    EXPECT_EQ(static_cast<uint32_t>(copyScript->events[0].target), copyChild->guid);
    // Shared keys: the copy reads the source's keys; freeing it leaves them.
    EXPECT_EQ(copyScript->tracks[0].keys.ResolveHead(), script->tracks[0].keys.ResolveHead());
    delete copy;
    // Read after the copy is gone: had the copy freed the shared keys, this would touch released
    // memory.
    EXPECT_EQ(static_cast<FEKeyNode*>(script->tracks[0].keys.ResolveHead())->time, 50);
    // Without sharing, the copy owns its own keys.
    FEObject* own = child->Clone(false);
    auto* ownTrack = &static_cast<FEScript*>(own->scripts.GetHead())->tracks[0];
    EXPECT_FALSE(ownTrack->keys.Refers());
    EXPECT_NE(ownTrack->keys.ResolveHead(), script->tracks[0].keys.ResolveHead());
    delete own;
    delete group;
    EXPECT_EQ(FEPool::KeyBlockCount(), keyBlocks);
}

TEST(FEObject, KindExtrasSurviveCloning) {
    auto* multi = new FEMultiImage();
    multi->AllocateData(140);
    multi->textures[1] = 77;
    multi->SetMaskCoords(2, 1, 2, 3, 4);
    // Index 3 is out of range: the setter does nothing, GetTexture returns all ones and
    // GetMaskCoords returns false.
    multi->SetMaskCoords(3, 9, 9, 9, 9); // ignored
    EXPECT_EQ(multi->GetTexture(3), 0xFFFFFFFFu);
    auto* copy = static_cast<FEMultiImage*>(multi->Clone(false));
    EXPECT_EQ(copy->GetTexture(1), 77u);
    EXPECT_EQ(copy->modes[2], 1u);
    float a, b, c, d;
    ASSERT_TRUE(copy->GetMaskCoords(2, &a, &b, &c, &d));
    EXPECT_EQ(d, 4.0f);
    // Read straight from the data block, to show that the coordinates were written there and
    // copied with it.
    EXPECT_EQ(copy->Read<FEVector2>(100).x, 1.0f);
    EXPECT_FALSE(copy->GetMaskCoords(3, &a, &b, &c, &d));
    delete copy;
    delete multi;

    auto* text = new FEString();
    text->SetText("Hello");
    text->SetLanguageLabel("LABEL");
    text->maxWidth = 300;
    auto* textCopy = static_cast<FEString*>(text->Clone(false));
    EXPECT_EQ(textCopy->GetText()[4], 'o');
    EXPECT_EQ(textCopy->languageHash, FEHashUpper("LABEL"));
    EXPECT_EQ(textCopy->maxWidth, 300);
    delete textCopy;
    delete text;
}

TEST(FEString, TextMarksDirtyOnlyWhenItChanges) {
    FEString s;
    s.SetText("Hi");
    EXPECT_TRUE(s.flags & FEObjFlag_Dirty);
    s.flags = 0;
    s.SetText("Hi");
    EXPECT_FALSE(s.flags & FEObjFlag_Dirty);
    // "H" is the beginning of "Hi", so a comparison that stopped at the end of the shorter text
    // would miss this change.
    s.SetText("H");
    EXPECT_TRUE(s.flags & FEObjFlag_Dirty);
    s.flags = 0;
    const uint16_t wide[] = {'H', 0};
    // The same text in 16-bit characters is no change, whichever setter brings it.
    s.SetWideText(wide);
    EXPECT_FALSE(s.flags & FEObjFlag_Dirty);
    const uint16_t longer[] = {'a', 'b', 'c', 'd', 'e', 'f', 0};
    s.SetWideText(longer);
    EXPECT_TRUE(s.flags & FEObjFlag_Dirty);
    EXPECT_GE(s.capacity, 6u);
    s.flags = 0;
    FEStringSetLanguageHash(&s, 5);
    EXPECT_TRUE(s.flags & FEObjFlag_Dirty);
    s.flags = 0;
    FEStringSetLanguageHash(&s, 5);
    EXPECT_FALSE(s.flags & FEObjFlag_Dirty);
}

TEST(FEPackage, LookupsWalkGroupsBeforeLaterSiblings) {
    FEPackage package;
    FEGroup* group = MakeObject<FEGroup>("group");
    // Both objects share one name, so the lookup by hash shows the order of the walk: the group's
    // child is found before the group's next sibling. The upper-case hash matches because names
    // are hashed without regard to case.
    FEObject* nested = MakeObject("twin");
    FEObject* later = MakeObject("twin");
    nested->SetPosition({10, 20, 0}, false);
    group->SetPosition({100, 50, 0}, false);
    group->SetSize({2, 3, 1}, false);
    nested->flags |= FEObjFlag_MouseTarget;
    later->flags |= FEObjFlag_MouseTarget;
    // The later object is given no resource index, so connecting must leave its handle at 0.
    nested->resourceIndex = 0;
    FEGroup::AddChild(group, nested);
    package.objects.Append(group);
    package.objects.Append(later);
    EXPECT_EQ(package.FindObjectByHash(FEHashUpper("TWIN")), nested);
    EXPECT_EQ(package.FindObjectByGUID(later->guid), later);
    EXPECT_EQ(package.FindObjectByHash(1234), nullptr);

    package.BuildMouseEntries();
    // The group is not marked as a mouse target and gets no entry of its own, yet its children are
    // still visited.
    ASSERT_EQ(package.mouseEntryCount, 2u);
    const FEMouseEntry* entry = package.FindMouseEntry(nested);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->x, 120.0f); // 100 + 2 × 10
    EXPECT_FLOAT_EQ(entry->y, 110.0f); // 50 + 3 × 20

    package.resources = new FEResourceRequest[1]{{0, nullptr, 0, 0, 0x11, 0x22}};
    package.resourceCount = 1;
    package.ConnectResources();
    EXPECT_EQ(nested->handle, 0x11u);
    EXPECT_EQ(nested->handle2, 0x22u);
    EXPECT_EQ(later->handle, 0u);

    later->currentScript = nullptr;
    // Clears script and flags first, so that the reset has to restore INIT as the current script
    // and set the whole group of dirty marks.
    later->flags = 0;
    package.ResetObjects();
    EXPECT_EQ(later->currentScript, later->FindScript(FEHashUpper("INIT")));
    EXPECT_EQ(later->flags & FEObjFlag_DirtyMarks, FEObjFlag_DirtyMarks);
}

TEST(FETypeTable, FieldsLieAtTheirOffsets) {
    FETypeTable table;
    table.Build();
    // Offsets are bytes into an object's data block, and each kind has its own fields: byte 132 is
    // a corner colour in one kind and a rotation pivot in another.
    struct {
        uint32_t kind;
        const char* field;
        uint32_t offset;
    } cases[] = {{FEObjType_ColoredImage, "bottom left", 132},
                 {FEObjType_MultiImage, "Pivot Rot (Z)", 132},
                 {FEObjType_MultiImage, "Mask 3: Lower Right", 124},
                 {FEObjType_AnimImage, "Frame Number", 84},
                 {FEObjType_Group, "Size", 56}};
    for (const auto& c : cases) {
        FETypeNode* type = table.FindType(c.kind);
        ASSERT_NE(type, nullptr);
        FEFieldNode* field = type->FindField(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(field->offset, c.offset) << c.field;
    }
    // An image field looked up in a kind that lacks it gives null, not the field of another kind.
    EXPECT_EQ(table.FindType(FEObjType_Group)->FindField("Source: Upper Left"), nullptr);
    EXPECT_STREQ(table.FindType(FEObjType_CodeList)->GetName(), "Code List");
    float defaultSize[3];
    // Defaults are kept as raw bytes, so they are copied into floats here. The third part of a
    // size starts at 1, not 0.
    std::memcpy(defaultSize, table.FindTypeByName("IMAGE")->FindField("Size")->defaultValue,
                sizeof defaultSize);
    EXPECT_EQ(defaultSize[2], 1.0f);
}
