/*
 * Builds a small list page in memory, with sound data to match, and loads it into the engine for
 * widget tests. The page's bytes are assembled from object specs and registered under the
 * package's name, then the fixture pushes the package and runs an engine update before checking
 * that it is there. The sound vault gives each event type a made-up sound value and a list that
 * leads from that value back to the type, so a recorder sees plain type numbers. The fixture
 * creates the vault before the engine and releases it after.
 */
#include "frontend/engine/widgets/tests/support/FEListPackage.h"

#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include "attrib/Database.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"

#include <cstring>

namespace fetest {

namespace {

constexpr uint32_t kWordType = 0x5A0F1A11u;
constexpr uint32_t kEntryType = 0x5A0F1A13u;
// Types 7 and 8 are left out because the vault stores them in the set's fixed layout, not as
// attributes.
constexpr int kTypes[] = {1, 2, 4, 5, 6, 18, 20, 21, 22, 23};

// The value differs from the type (type 18 gives 0xA12), so a test that sees 18 knows the lookup
// went through the sound list.
uint32_t SoundOf(int type) {
    return 0xA00u + static_cast<uint32_t>(type);
}

// A data block of the kind's size: white, at (x, y), w x h.
Bytes Block(uint32_t bytes, float x, float y, float w, float h) {
    return FEWriters::ObjectData(bytes, x, y, w, h, 0);
}

// The data block is 84 bytes, the size for kind 1. The scripts have a length of 100 and no tracks,
// so playing one changes the current script and animates nothing.
ObjectSpec Image(uint32_t guid, const std::string& name, float x, float y, float w, float h,
                 std::initializer_list<const char*> scripts, uint32_t flags = 0) {
    ObjectSpec o;
    o.definition = ObjectHeader(1, guid, name, flags);
    PutRecord(&o.definition, "SA", Block(84, x, y, w, h));
    for (const char* s : scripts)
        o.scripts.push_back(Script(s, 100, 0, {}));
    return o;
}

} // namespace

std::vector<unsigned char> ListPackageImage(const std::string& name, int slots) {
    PackageSpec spec;
    spec.name = name;
    uint32_t guid = 1;
    // Slot i is centred at y = -200 + 30 * i: slot 0 at -200 and slot 8 at 40. The guid keeps
    // counting through the objects added later, so none is repeated.
    for (int i = 0; i < slots; ++i)
        spec.objects.push_back(Image(guid++, "SLOT_" + std::to_string(i), 0, -200.0f + 30.0f * i, 100, 20,
                                     {"INIT", "HIGHLIGHT", "UNHIGHLIGHT", "GREY"}, FEObjFlag_MouseTarget));
    ObjectSpec text;
    text.definition = ObjectHeader(2, guid++, "TEXT_0");
    PutRecord(&text.definition, "SA", Block(68, 0, 100, 1, 1));
    PutRecord(&text.definition, "Sb", U32s({64}));
    text.scripts.push_back(Script("INIT", 100, 0, {}));
    spec.objects.push_back(text);
    spec.objects.push_back(Image(guid++, "CURSOR_POSITION", 0, 0, 100, 20, {"INIT", "HIDE", "SHOW"}));
    spec.objects.push_back(
        Image(guid++, "scrollbar_Backing", 200, 0, 20, 300, {"INIT", "HIDE", "SHOW"}, FEObjFlag_MouseTarget));
    // The backing is 300 high around y = 0, so its top edge is at -150. A handle 20 high centred
    // at -140 starts exactly there, at the top of its travel.
    spec.objects.push_back(Image(guid++, "scrollbar_Handle", 200, -140, 20, 20, {"INIT", "HIDE", "SHOW"},
                                 FEObjFlag_MouseTarget));
    for (const char* arrow : {"scrollbar_Arrow_1", "scrollbar_Arrow_2"})
        spec.objects.push_back(
            Image(guid++, arrow, 200, 0, 20, 20, {"INIT", "HIDE", "SHOW", "DIM", "NORMAL"}));
    return BuildPackage(spec);
}

EventSoundVault::EventSoundVault(uint32_t kListSet) {
    using Attrib::Test::VaultWriter;
    const uint32_t cls = FESoundSetClassKey();
    VaultWriter w("listsounds");
    // The 8 bytes are the layout's two words, filled below: type 8 at offset 0 and type 7 at
    // offset 4.
    w.AddClass(cls, 8);
    for (int t : kTypes)
        w.Define(cls, FESoundSetAttributeKey(t), kWordType, 4);
    w.Define(cls, kFESoundListEntries, kEntryType, sizeof(FESoundListEntry), true);
    w.AddCollection(cls, kListSet);
    for (int t : kTypes)
        w.Set(cls, kListSet, FESoundSetAttributeKey(t), SoundOf(t));
    w.SetLayout(cls, kListSet, 0, SoundOf(8));
    w.SetLayout(cls, kListSet, 4, SoundOf(7));
    // The second collection is the way back, from sound value to number: the entry for type 7 is
    // {0xA07, 7}. Types 7 and 8 are added by hand since kTypes lacks them.
    w.AddCollection(cls, kFESoundList);
    std::vector<FESoundListEntry> entries;
    for (int t : kTypes)
        entries.push_back({SoundOf(t), t});
    entries.push_back({SoundOf(7), 7});
    entries.push_back({SoundOf(8), 8});
    w.SetArray(cls, kFESoundList, kFESoundListEntries, sizeof(FESoundListEntry),
               static_cast<uint32_t>(entries.size()), entries.data());
    mVault = std::make_unique<Attrib::Test::LoadedVault>("listsounds", w.Build());
    // The vault has to be loaded before its set is pushed. Dropping the old stack first leaves
    // this set as the only one on it.
    FESoundSetStack::Destroy();
    FESoundSetStack::Create()->Push(kListSet);
}

// The stack goes first because it refers to a set in the vault; garbage is collected before the
// vault's data is unloaded.
EventSoundVault::~EventSoundVault() {
    FESoundSetStack::Destroy();
    Attrib::Database::Get().CollectGarbage();
    mVault->Unload();
}

void ListPackageFixture::SetUp() {
    vault = std::make_unique<EventSoundVault>();
    records.images["LIST.FNG"] = ListPackageImage("LIST.FNG");
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage("LIST.FNG", 0);
    cFEng::Get()->UpdateEngineNow();
    ASSERT_NE(cFEng::Get()->FindPackage("LIST.FNG"), nullptr);
}

void ListPackageFixture::TearDown() {
    cFEng::DestroyFEng();
    vault.reset();
}

// The package is looked up on each call, so the result is null, not stale, when it is not loaded.
// The name is hashed in upper case, which makes its case irrelevant.
FEObject* ListPackageFixture::Object(const char* name) {
    FEPackage* package = cFEng::Get()->FindPackage("LIST.FNG");
    return package != nullptr ? package->FindObjectByHash(FEHashUpper(name)) : nullptr;
}

FEObject* ListPackageFixture::Slot(int i) {
    return Object(("SLOT_" + std::to_string(i)).c_str());
}

std::string ListPackageFixture::CurrentScript(const FEObject* object) {
    if (object == nullptr || object->currentScript == nullptr) return "";
    const char* name = object->currentScript->name;
    return name != nullptr ? name : "";
}

std::string ListPackageFixture::Text(const FEObject* object) {
    std::string s;
    if (object == nullptr || object->type != FEObjType_String) return s;
    const uint16_t* t = static_cast<const FEString*>(object)->GetText();
    for (; t != nullptr && *t != 0; ++t)
        s.push_back(static_cast<char>(*t));
    return s;
}

} // namespace fetest
