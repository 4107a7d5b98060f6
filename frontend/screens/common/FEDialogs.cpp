/*
 * Prepares the texts and configurations behind the shared dialog. The one-line forms and the hash
 * form look up captions and go through FEShowDialog, which widens up to four 8-bit texts and
 * passes them to FEShowDialogWide. Text entry takes its own path, to the keyboard or to a pending
 * configuration. A null caption means no button, which is why a missing language string is turned
 * into empty text instead.
 */
#include "frontend/screens/common/FEDialogs.h"

#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"

#include "core/Console.h"

#include <cstring>
#include <vector>

namespace {

// The wide form of an 8-bit text; what could not be turned stays as far as
// it was turned (the buffer starts cleared).
std::vector<uint16_t> Widen(const char* text) {
    if (text == nullptr) text = "";
    std::vector<uint16_t> wide(std::strlen(text) + 1, 0);
    if (!PackedToUSC2(wide.data(), static_cast<uint32_t>(wide.size()), text))
        ConsolePrintf("Localizer:  PackedToUSC2() unable to unpack %s\n", text);
    // Ends the text even if the conversion filled the whole buffer: "OK" gets three units, and the
    // last is 0.
    wide.back() = 0;
    return wide;
}

// A language string; a missing one reads as the empty text.
const char* Text(uint32_t hash) {
    const char* text = GetLocalizedString(hash);
    return text != nullptr ? text : "";
}

} // namespace

void FEShowDialogWide(const uint16_t* message, const uint16_t* button1, const uint16_t* button2,
                      const uint16_t* button3, bool flag) {
    ShowDialog(message, button1, button2, button3, flag);
}

void FEShowDialog(const char* message, const char* button1, const char* button2, const char* button3,
                  bool flag) {
    // These vectors own the wide texts and out only points into them, so they must outlive the
    // call below. A null input keeps its null pointer.
    std::vector<uint16_t> texts[4];
    const char* in[4] = {message, button1, button2, button3};
    const uint16_t* out[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < 4; ++i)
        if (in[i] != nullptr) {
            texts[i] = Widen(in[i]);
            out[i] = texts[i].data();
        }
    FEShowDialogWide(out[0], out[1], out[2], out[3], flag);
}

void FEShowDialogOK(const char* message) {
    FEShowDialog(message, Text(FEDialogTexts::kOK), nullptr, nullptr, true);
}

void FEShowDialogCancel(const char* message) {
    FEShowDialog(message, Text(FEDialogTexts::kCancel), nullptr, nullptr, true);
}

void FEShowDialogCancelOK(const char* message) {
    FEShowDialog(message, Text(FEDialogTexts::kCancel), Text(FEDialogTexts::kOK), nullptr, true);
}

void FEShowDialogChoice(const char* message) {
    // The declining caption comes first, at position 0, and the confirming one at position 1.
    FEShowDialog(message, Text(FEDialogTexts::kNo), Text(FEDialogTexts::kYes), nullptr, true);
}

void FEShowDialogButtons(uint32_t message, int count, uint32_t button1, uint32_t button2, uint32_t button3,
                         bool flag) {
    const uint32_t hashes[3] = {button1, button2, button3};
    const char* buttons[3] = {nullptr, nullptr, nullptr};
    // The bound of 3 protects the arrays from a larger count. With a count of 2 the third caption
    // stays null, whatever hash was passed.
    for (int i = 0; i < 3 && i < count; ++i)
        buttons[i] = Text(hashes[i]);
    FEShowDialog(Text(message), buttons[0], buttons[1], buttons[2], flag);
}

void FEOpenTextEntry(uint32_t objectHash, int inputMode, char* text, int maxLength, bool useKeyboard,
                     uint32_t caretHash) {
    if (useKeyboard) {
        cFEng* feng = cFEng::Get();
        FEPackage* package = feng != nullptr ? feng->GetEngine()->TopInputPackage() : nullptr;
        // Without a package that takes input there is nothing to edit, so the request is dropped.
        if (package == nullptr) return;
        FEScreenServicesService::Get().OpenKeyboard(
            maxLength, inputMode, package->fileName != nullptr ? package->fileName : "", objectHash,
            caretHash != 0 ? caretHash : FEDialogTexts::kCaret, text);
        return;
    }
    auto* config = new FEDialogConfig;
    config->textEntry = true;
    config->closesWithHide = true;
    config->entryText = text;
    config->entryKind = inputMode;
    config->maxLength = maxLength;
    config->buttons[config->buttonCount++] = Widen(Text(FEDialogTexts::kDone));
    // The configuration has to be pending before OpenDialog, which is not handed one.
    FEDialogConfig::SetPending(config);
    OpenDialog();
}
