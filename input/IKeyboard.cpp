/*
 * Routes one key press to the text-entry object: a non-zero character wins and its scan code is
 * ignored, otherwise the scan code selects an editing call.
 */
#include "input/IKeyboard.h"

namespace {

constexpr int kScanHome = 199;
constexpr int kScanLeft = 203;
constexpr int kScanRight = 205;
constexpr int kScanEnd = 207;
constexpr int kScanDelete = 211;

} // namespace

void DeliverKeyPress(int scanCode, int character) {
    IKeyboard& keyboard = KeyboardService::Get();
    if (character != 0) {
        keyboard.OnChar(character);
        return;
    }
    if (!keyboard.IsActive()) return;
    switch (scanCode) {
    case kScanDelete:
        keyboard.OnDeleteKey();
        break;
    case kScanLeft:
        keyboard.OnCursorLeft();
        break;
    case kScanRight:
        keyboard.OnCursorRight();
        break;
    case kScanHome:
        keyboard.OnHome();
        break;
    case kScanEnd:
        keyboard.OnEnd();
        break;
    // Other keys without a character are dropped, even during an edit.
    default:
        break;
    }
}
