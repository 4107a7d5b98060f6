// Typed text and keyboard events come from the player: any mode, any initial
// text, any sequence of characters (every code of 16 bits), editing keys,
// cursor moves and counted messages, ended by accepting or cancelling, must
// keep the text terminated within its 155 characters, the cursor within the
// text and the field's string and cursor object drawn from them.
//
// Input: {mode, maximum length, accept at once, initial text length, the
// initial text}, then operations of one byte each (some with one or two
// more): a character, back-space, delete, the four cursor keys, a cursor
// move, a counted message, the packed text; the last byte's low bit chooses
// accept or close.
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "fuzz/InputReader.h"

#include "core/Hash.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPackage = "ENTRY.FNG";

[[noreturn]] void Fail(const char* what, int value) {
    std::fprintf(stderr, "keyboard_entry: %s (%d)\n", what, value);
    std::abort();
}

// The one package image, by name.
class Records final : public FEPackageRecords {
public:
    bool Exists() override { return true; }
    const unsigned char* GetImage(const char* name, uint32_t* size) override {
        const bool ours = std::string(name) == kPackage;
        *size = ours ? uint32_t(image.size()) : 0;
        return ours ? image.data() : nullptr;
    }
    void SetCallerValue(const char*, uint32_t) override {}
    FEPackage* FindLoaded(const char* name) override {
        return cFEng::Get() != nullptr ? cFEng::Get()->GetEngine()->FindPackage(name) : nullptr;
    }
    bool RendersPackage(FEPackage*) override { return true; }
    void PackageLoaded(FEPackage*) override {}
    void PackageUnloaded(FEPackage*) override {}
    void DeliverToScreen(uint32_t, FEObject*, uint32_t, FEPackage*) override {}
    void ScreenSound(uint32_t, FEObject*, uint32_t, FEPackage*) override {}
    FEWriters::Bytes image;
};

FEPackage* Package() {
    static Records records;
    static FEPackage* package = [] {
        FEWriters::PackageSpec spec;
        spec.name = kPackage;
        spec.fileName = kPackage;
        spec.objects.push_back(FEWriters::PackageString(1, "FIELD", -100, 0, 200, {"INIT"}));
        spec.objects.push_back(
            FEWriters::PackageImage(2, "CARET", -100, 0, 2, 12, {"INIT", "BLINK", "HIDE"}));
        records.image = FEWriters::BuildPackage(spec);
        FEPackageRecordsService::Install(&records);
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
        return cFEng::Get()->FindPackage(kPackage);
    }();
    return package;
}

void Check(FEKeyboardInput& entry) {
    const uint16_t* text = entry.GetWideText();
    int n = 0;
    while (n < FEKeyboardInput::kCapacity && text[n] != 0)
        ++n;
    if (n >= FEKeyboardInput::kCapacity) Fail("text not terminated", n);
    if (entry.IsActive() && (entry.GetCursor() < 0 || entry.GetCursor() > n))
        Fail("cursor outside", entry.GetCursor());
    if (entry.GetFirstShown() < 0 || entry.GetFirstShown() % FEKeyboardInput::kScrollStep != 0)
        Fail("first shown", entry.GetFirstShown());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    FEPackage* package = Package();
    if (package == nullptr) Fail("no package", 0);
    InputReader in(data, size);
    static FEKeyboardInput entry;
    const int mode = in.Byte() % 9;
    const int maxLength = int(int8_t(in.Byte())) * 2;
    const bool atOnce = (in.Byte() & 1) != 0;
    std::string initial(in.Byte(), '\0');
    for (char& c : initial)
        c = char(in.Byte());
    entry.Open(maxLength, mode, package, FEHashUpper("FIELD"), FEHashUpper("CARET"), initial.c_str(), atOnce);
    Check(entry);
    while (!in.Done()) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
        case 0:
            entry.OnChar(in.Byte());
            break;
        case 1:
            entry.OnChar(int(in.Byte()) | int(in.Byte()) << 8);
            break;
        case 2:
            entry.OnChar(8);
            break;
        case 3:
            entry.OnDeleteKey();
            break;
        case 4:
            entry.OnCursorLeft();
            break;
        case 5:
            entry.OnCursorRight();
            break;
        case 6:
            (op & 0x10) != 0 ? entry.OnHome() : entry.OnEnd();
            break;
        case 7:
            entry.MoveCursorBy(int(int8_t(in.Byte())) * 40);
            break;
        case 8:
            for (int i = op >> 4; i >= 0; --i)
                entry.CountMessage();
            break;
        default:
            if (entry.GetText() == nullptr) Fail("no text", 0);
            break;
        }
        Check(entry);
    }
    if (size > 0 && (data[size - 1] & 1) != 0)
        entry.Accept();
    else
        entry.Close();
    if (entry.IsActive()) Fail("still open", 0);
    return 0;
}
