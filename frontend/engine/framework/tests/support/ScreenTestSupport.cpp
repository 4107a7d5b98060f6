/*
 * Builds the package, font and resource data that screen tests load, and logs what screens tell
 * their manager. Packages are described as specs of objects and scripts, turned into image bytes
 * and, where a test needs it, wrapped in a resource record. RecordingRoot puts a RecordingManager
 * under a root FEManager; its handlers append text entries to one log, so a test can check which
 * handlers ran and in what order.
 */
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"

#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "frontend/engine/writers/FontWriter.h"

#include "core/Hash.h"

#include <cstring>

namespace fetest {
ResourceRecord::ResourceRecord(uint32_t kind, const std::vector<unsigned char>& data) {
    // Two words hold the header and the data is rounded up to whole words: 5 bytes need 2 + (5 +
    // 3) / 4 = 4 words. The size field keeps the exact 5, so the padding is not counted as data.
    mWords.assign(2 + (data.size() + 3) / 4, 0);
    Get()->id = kind;
    Get()->size = static_cast<uint32_t>(data.size());
    if (!data.empty()) std::memcpy(Get()->GetData(), data.data(), data.size());
}

ResourceRecord PlainPackageResource(const std::vector<unsigned char>& image) {
    return ResourceRecord(kFEPackageResourcePlain, image);
}

ResourceRecord CompressedPackageResource(const std::string& name, const std::vector<unsigned char>& image) {
    return ResourceRecord(kFEPackageResourceCompressed, FEWriters::CompressedPackageResource(name, image));
}

std::vector<unsigned char> SimplePackageImage(const std::string& name) {
    PackageSpec spec;
    spec.name = name;
    ObjectSpec o;
    o.definition = ObjectHeader(1, 1, "MAIN_GROUP");
    Bytes block(84, 0);
    const float one = 1.0f;
    std::memcpy(&block[52], &one, 4);
    std::memcpy(&block[64], &one, 4);
    PutRecord(&o.definition, "SA", block);
    o.scripts.push_back(Script("INIT", 100, 0, {}));
    spec.objects.push_back(o);
    return BuildPackage(spec);
}

namespace {

// Puts x and y at bytes 28 and 32 and 1.0 in the four floats from byte 52, leaving the rest zero.
// The last write ends at byte 68, so a block must have at least 68 bytes, which is what Strings
// use.
Bytes Block(uint32_t bytes, float x = 0, float y = 0) {
    Bytes block(bytes, 0);
    std::memcpy(&block[28], &x, 4);
    std::memcpy(&block[32], &y, 4);
    const float one = 1.0f;
    std::memcpy(&block[52], &one, 4);
    for (size_t at : {56u, 60u, 64u})
        std::memcpy(&block[at], &one, 4);
    return block;
}

// An object known only by its name hash.
ObjectSpec HashedObject(uint32_t kind, uint32_t guid, uint32_t hash, uint32_t flags,
                        std::initializer_list<const char*> scripts, float x = 0, float y = 0) {
    ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kind}));
    Bytes op = U32s({guid, hash, flags});
    PutU16(&op, kind == 2 ? 0 : 0xFFFF); // Strings use the package's font
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", Block(kind == 2 ? 68 : 84, x, y));
    o.scripts.push_back(Script("INIT", 100, 0, {}));
    for (const char* s : scripts)
        o.scripts.push_back(Script(s, 100, 0, {}));
    return o;
}

// Adds the two records that HashedObject leaves out for a String. Call it before the object is
// pushed into the spec, because the list holds a copy.
void MakeString(ObjectSpec* o, uint32_t wrapWidth) {
    PutRecord(&o->definition, "Sb", U32s({64}));
    PutRecord(&o->definition, "Sw", U32s({wrapWidth}));
}

} // namespace

std::vector<unsigned char> DialogPackageImage() {
    PackageSpec spec;
    spec.name = "FeDialog.fng";
    spec.resources = {"FONTS\\UTIL.FFN"};
    // GUIDs follow the order in which objects are added, 1 to 14, so inserting an object renumbers
    // those after it.
    uint32_t guid = 1;
    ObjectSpec body = HashedObject(2, guid++, 0x7EC0107Au, 0, {});
    MakeString(&body, 200);
    spec.objects.push_back(body);
    ObjectSpec measure = HashedObject(2, guid++, 0xDA473D2Fu, 0, {});
    MakeString(&measure, 100);
    spec.objects.push_back(measure);
    // The buttons of a set stand 40 apart, one under the other.
    const uint32_t buttons[] = {0xD93FE803u, 0x263A24C4u, 0x73346185u, 0xD8BAEF95u, 0x25B52C56u, 0x72AF6917u};
    // The first three buttons stand at x 0 and the last three at x 300. Index 4, for example, gets
    // x 300 and y 40 * (4 % 3) = 40.
    for (int i = 0; i < 6; ++i) {
        ObjectSpec button =
            HashedObject(2, guid++, buttons[i], 0x10000000u, {}, i < 3 ? 0.0f : 300.0f, 40.0f * (i % 3));
        MakeString(&button, 100);
        spec.objects.push_back(button);
    }
    spec.objects.push_back(HashedObject(1, guid++, 0x8F095FD5u, 0, {}));
    spec.objects.push_back(HashedObject(1, guid++, 0xBEB8E38Bu, 0, {"BUTTONS", "NO_BUTTONS"}));
    spec.objects.push_back(HashedObject(1, guid++, 0x144873E9u, 0, {"HIDE", "EXIT_STATIC"}));
    spec.objects.push_back(HashedObject(1, guid++, 0x794DE656u, 0, {}));
    spec.objects.push_back(HashedObject(1, guid++, 0x86C5C568u, 0, {"APPEAR"}));
    spec.objects.push_back(HashedObject(1, guid++, 0x1126C511u, 0, {"POS0", "POS1", "POS2", "POS3"}));
    spec.buttons = 6;
    return BuildPackage(spec);
}

TestFont::TestFont() {
    FEWriters::FontSpec f;
    f.name = "UTIL";
    f.textureName = "FONTTEX";
    f.lineHeight = 20;
    f.glyphs.push_back({' ', 10, 16, 0, 0, 0, 0, 10});
    // The fourth value is four times the character code, from 260 for 'A' to 360 for 'Z', so no
    // two letters share it.
    for (uint16_t c = 'A'; c <= 'Z'; ++c)
        f.glyphs.push_back({c, 10, 16, uint16_t(c * 4), 8, 0, 0, 10});
    const auto data = FEWriters::FontResource(f);
    // The destructor passes this same buffer to UnloadFontResource, so it must not be resized
    // while the font is loaded.
    mWords.assign(2 + (data.size() + 3) / 4, 0);
    auto* header = reinterpret_cast<ChunkHeader*>(mWords.data());
    header->id = kFontResourceKind;
    header->size = static_cast<uint32_t>(data.size());
    std::memcpy(header->GetData(), data.data(), data.size());
    mLoaded = LoadFontResource(header) == 1;
}

TestFont::~TestFont() {
    if (mLoaded) UnloadFontResource(reinterpret_cast<ChunkHeader*>(mWords.data()));
}

// The single command carries the message's own number, so the game receives the same message that
// the package was sent.
void ForwardToGame(FEPackage* package, uint32_t message) {
    FEMessageResponse* r = FEPool::AllocResponse();
    r->message = message;
    r->SetCount(1);
    r->commands[0] = FEResponseCommand{2, message, -1};
    package->responses.Append(r);
}

// The log is declared before the manager and is therefore constructed first, so the manager
// receives the address of a live vector.
RecordingRoot::RecordingRoot() : manager(*new RecordingManager(&log)) {
    root.SetChild(&manager);
}

void RecordingManager::PushScreen(MenuScreen* screen) {
    // Logging comes first, so this entry precedes any that the base class's push gives rise to. A
    // null screen is logged as "-" and still passed on.
    Log(std::string("PushScreen ") + (screen != nullptr ? screen->GetPackageName() : "-"));
    FEStateManager::PushScreen(screen);
}
void RecordingManager::PopScreen() {
    Log("PopScreen");
    FEStateManager::PopScreen();
}
int RecordingManager::FEngMsg(uint32_t, int sound) {
    // Nothing is logged here. The offset lets a test tell the manager's answer from the sound the
    // screen passed in.
    return sound + soundOffset;
}
void RecordingManager::OnPadButtonPressed(int button) {
    // From here on the handlers only log and do not call the base class, so its own reactions are
    // replaced.
    Log("Pressed " + std::to_string(button));
}
void RecordingManager::OnPadButtonReleased(uint32_t button) {
    Log("Released " + std::to_string(button));
}
void RecordingManager::Tick() {
    Log("Tick");
}
void RecordingManager::OnButtonSelected(uint32_t hash) {
    Log("ButtonSelected " + std::to_string(hash));
}
void RecordingManager::OnFocusChanged(uint32_t hash) {
    Log("FocusChanged " + std::to_string(hash));
}
void RecordingManager::OnScreenReady() {
    Log("ScreenReady");
}
void RecordingManager::OnPackageSignalA() {
    // Some entries differ from the handler's name: tests must look for "22", "23" and "24" here,
    // "MouseActivity" for OnPackageSignalE and "70" for OnResume.
    Log("22");
}
void RecordingManager::OnPackageSignalB() {
    Log("23");
}
void RecordingManager::OnPackageSignalC() {
    Log("24");
}
void RecordingManager::OnTransitionDone() {
    Log("TransitionDone");
}
void RecordingManager::OnPackageSignalE() {
    Log("MouseActivity");
}
void RecordingManager::OnNextAlt() {
    Log("NextAlt");
}
void RecordingManager::OnPreviousAlt() {
    Log("PreviousAlt");
}
void RecordingManager::OnMovieSkipped() {
    Log("MovieSkipped");
}
void RecordingManager::OnSelectionChanged(uintptr_t value) {
    Log("SelectionChanged " + std::to_string(value));
}
void RecordingManager::OnItemChosen(uintptr_t value, int button) {
    Log("ItemChosen " + std::to_string(value) + " " + std::to_string(button));
}
void RecordingManager::OnAccept() {
    Log("Accept");
}
void RecordingManager::OnBack() {
    Log("Back");
}
void RecordingManager::OnDown() {
    Log("Down");
}
void RecordingManager::OnLeft(uint32_t hash) {
    Log("Left " + std::to_string(hash));
}
void RecordingManager::OnUp() {
    Log("Up");
}
void RecordingManager::OnRight(uint32_t hash) {
    Log("Right " + std::to_string(hash));
}
void RecordingManager::OnStart() {
    Log("Start");
}
void RecordingManager::OnResume() {
    Log("70");
}
void RecordingManager::OnEvent(int event) {
    Log("Event " + std::to_string(event));
}

} // namespace fetest
