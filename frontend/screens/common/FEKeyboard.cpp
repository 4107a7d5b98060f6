/*
 * Puts up an on-screen keyboard whose keys type into the shared FEKeyboardInput. SetRequest stores
 * what to edit before the screen is created, and the constructor opens the input and draws the
 * keys from it. The functions in FEKeyboardKeys turn a key number, the mode, caps and shift into a
 * character; drawing and typing both use them, so a key drawn as disabled also types nothing.
 * NotificationMessage routes key presses and ends the input. The request and the live keyboard are
 * file-wide state.
 */
#include "frontend/screens/common/FEKeyboard.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace FEKeyboardKeys {

// Both rows are indexed by key number less one, so a position must hold the two faces of one key:
// key 1 is '1' or '/', key 16 is 'a' or 'A'.
const char kNormalRow[kKeys + 1] = "1234567890'_-.@abcdefghijklm?!nopqrstuvwxyz,&";
const char kShiftedRow[kKeys + 1] = "/\\|`~#%+*=\":;()ABCDEFGHIJKLM<>NOPQRSTUVWXYZ[]";

namespace {
bool In(const char* set, char c) {
    // strchr also finds the terminator, so without the first test character 0 would belong to
    // every set.
    return c != 0 && std::strchr(set, c) != nullptr;
}
} // namespace

bool InSetA(char c) {
    return In("-=/?\\;',.!@#~%`&*()_+[]|:\"<>", c);
}
bool InSetB(char c) {
    return InSetA(c) && !In("-.@_", c);
}
bool InSetC(char c) {
    return In(":;()", c);
}
bool InSetD(char c) {
    return In("/\\|`~#%+*=", c);
}

int LayoutOf(int languageId) {
    switch (languageId) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return languageId;
    case 15:
        return 7;
    default:
        return 0;
    }
}

bool StartsShifted(int mode) {
    return mode == 4 || mode == 6;
}

char KeyChar(int key, int mode, bool caps, bool shift) {
    // KeyOfObject gives 0 for an object that is no key; it becomes character 0 here, so such a
    // press types nothing.
    if (key < 1 || key > kKeys) return 0;
    const char normal = kNormalRow[key - 1];
    // Caps and shift cancel each other: with both on, the normal row is used.
    const char c = caps != shift ? kShiftedRow[key - 1] : normal;
    if (mode == 5) {
        // Shifted signs from sets C and D fall back to the normal face, and set B then gives 0.
        // Shifted key 1 turns '/' back into '1', while shifted key 11 is a double quote, which is
        // in neither C nor D but is in B, and gives 0.
        const char result = InSetC(c) || InSetD(c) ? normal : c;
        return InSetB(result) ? 0 : result;
    }
    if (mode == 6) {
        // Set D has to be tested before set A, which contains it. This keeps the digits reachable
        // in a mode that stays shifted: key 1 gives '1' for '/', while key 12 has ':' and gives 0.
        if (InSetD(c)) return normal;
        return InSetA(c) ? 0 : c;
    }
    return c;
}

bool KeyDisabled(int key, int mode, bool caps, bool shift) {
    const char c = KeyChar(key, mode, caps, shift);
    if (c == 0) return true;
    // These modes leave the sign visible on its key and only disable it, where modes 5 and 6
    // replace or blank it in KeyChar.
    if ((mode == 1 || mode == 2 || mode == 4) && InSetA(c)) return true;
    return mode == 5 && InSetB(c);
}

} // namespace FEKeyboardKeys

namespace {

using namespace FEKeyboardKeys;

FEKeyboard* gKeyboard = nullptr;
FEKeyboard::Request gRequest;
std::string gRequestText;
std::string gRequestPrompt;

constexpr uint32_t kLabelObject = 0x42ADB44Cu, kLabelText = 0xFD5DC341u, kPromptObject = 0x59C69891u,
                   kPromptGroup = 0xEB8B1E5Au, kShiftObject = 0xDE045B21u, kShiftedText = 0xEE72A644u,
                   kNormalText = 0xD83CCAE7u;
constexpr int kLanguageRussian = 15, kLanguageKorean = 13;

} // namespace

void FEKeyboard::SetRequest(const Request& request) {
    // The text and prompt pointers are aimed at file-wide copies, so the caller's strings need not
    // outlive this call. A null prompt stays null because the constructor tests it before showing
    // the prompt group.
    gRequest = request;
    gRequestText = request.text != nullptr ? request.text : "";
    gRequestPrompt = request.prompt != nullptr ? request.prompt : "";
    gRequest.text = gRequestText.c_str();
    gRequest.prompt = request.prompt != nullptr ? gRequestPrompt.c_str() : nullptr;
}

FEKeyboard::FEKeyboard(const ScreenConstructorData& data) : MenuScreen(data) {
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kSoundSet);
    mMode = gRequest.mode;
    if (mPackage != nullptr)
        FEKeyboardInput::Get().Open(gRequest.maxLength, mMode, mPackage, gRequest.textObject,
                                    FEKeyboardInput::kDefaultCursor, gRequest.text, false);
    mLayout = LayoutOf(GetCurrentLanguageId());
    mCaps = false;
    mShift = StartsShifted(mMode);
    if (mPackage != nullptr) {
        FEngSetLanguageHash(mPackage->FindObjectByHash(kLabelObject), kLabelText);
        if (gRequest.prompt != nullptr) {
            FEPrintfObject(mPackage->FindObjectByHash(kPromptObject), "{0:s}", gRequest.prompt);
            FEngSetScript(mPackage->FindObjectByHash(kPromptGroup), FEHashUpper("SHOW"), true);
        }
    }
    // Drawing depends on the mode, caps and shift, so it comes after they are set.
    ShowKeys();
    gKeyboard = this;
}

FEKeyboard::~FEKeyboard() {
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    // An older keyboard destroyed after a newer one was created must not clear the newer one's
    // pointer.
    if (gKeyboard == this) gKeyboard = nullptr;
}

FEKeyboard* FEKeyboard::Get() {
    return gKeyboard;
}

FEObject* FEKeyboard::KeyObject(const char* format, int key) const {
    if (mPackage == nullptr) return nullptr;
    char name[40];
    std::snprintf(name, sizeof name, format, key);
    return mPackage->FindObjectByHash(FEHashUpper(name));
}

int FEKeyboard::KeyOfObject(const FEObject* object) const {
    if (object == nullptr) return 0;
    for (int key = 1; key <= kKeys; ++key) {
        char name[16];
        std::snprintf(name, sizeof name, "KEY_%.2d", key);
        if (object->nameHash == FEHashUpper(name)) return key;
    }
    return 0;
}

void FEKeyboard::ShowKeys() {
    const int language = GetCurrentLanguageId();
    for (int key = 1; key <= kKeys; ++key) {
        const char c = KeyChar(key, mMode, mCaps, mShift);
        // Character 0 makes this an empty text, so the key is drawn blank.
        const char text[2] = {c, 0};
        for (const char* format : {"KEYNUM_%.2d", "KEYNUM_SHADOW_%.2d"}) {
            FEObject* object = KeyObject(format, key);
            if (language == kLanguageRussian || language == kLanguageKorean) {
                const uint16_t wide[2] = {uint16_t(uint8_t(c)), 0};
                FEngSetString(object, wide);
            } else {
                FEPrintfObject(object, "{0:s}", text);
            }
        }
        FEngSetScript(KeyObject("KEY_%.2d DISABLE", key),
                      FEHashUpper(KeyDisabled(key, mMode, mCaps, mShift) ? "SHOW" : "HIDE"), true);
    }
    if (mPackage != nullptr)
        FEngSetLanguageHash(mPackage->FindObjectByHash(kShiftObject),
                            IsShifted() ? kShiftedText : kNormalText);
}

void FEKeyboard::TypeKey(int key) {
    if (KeyDisabled(key, mMode, mCaps, mShift)) return;
    const char c = KeyChar(key, mMode, mCaps, mShift);
    if (c != 0) FEKeyboardInput::Get().OnChar(uint8_t(c));
}

void FEKeyboard::ToggleShift() {
    // Mode 6 keeps its shifted start, and mode 4 is set to shifted again below, so only the other
    // modes toggle.
    if (mMode == 6) return;
    mCaps = false;
    mShift = mMode == 4 ? true : !mShift;
    ShowKeys();
}

void FEKeyboard::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                     FEPackage* package) {
    FEKeyboardInput& input = FEKeyboardInput::Get();
    switch (message) {
    case FEStateMessages::kButtonSelected:
        TypeKey(KeyOfObject(object));
        break;
    case kCursorLeft:
        input.MoveCursorBy(-1);
        break;
    case kCursorRight:
        input.MoveCursorBy(1);
        break;
    case kSpace:
        if (mMode == 0) input.OnChar(' ');
        break;
    case kShift:
        ToggleShift();
        break;
    case kBackspace:
        if (input.GetWideText()[0] != 0)
            input.OnChar(8);
        else
            FEPlayEventSound(26);
        break;
    case FEStateMessages::kTransitionDone:
        // An empty text is not accepted here, though kStart below accepts one.
        if (input.GetWideText()[0] != 0 && input.IsActive()) input.Accept();
        break;
    case FEStateMessages::kUp:
        FEPlayEventSound(6);
        break;
    case FEStateMessages::kDown:
        FEPlayEventSound(5);
        break;
    case FEStateMessages::kLeft:
        FEPlayEventSound(7);
        break;
    case FEStateMessages::kRight:
        FEPlayEventSound(8);
        break;
    default:
        break;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    if (message == FEStateMessages::kStart && input.IsActive()) input.Accept();
    if (message == FEStateMessages::kBack && input.IsActive()) input.Close();
}

MenuScreen* CreateFEKeyboard(const ScreenConstructorData& data) {
    return new FEKeyboard(data);
}
