/*
 * Prints the texts handed over by the ghost flow into the package's objects and plays sounds for
 * the player's input. The flow reaches the screen through its registration, calls SetTexts and
 * then Reveal. Input messages change nothing here but the remembered button, which tells a real
 * move from a push against the edge.
 */
#include "frontend/screens/race/FeSaveShadowDialog.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/screens/common/FEScreenHelpers.h"

namespace {

const char* OrNone(const char* text) {
    return text != nullptr && text[0] != 0 ? text : FeSaveShadowDialog::kNoValue;
}

} // namespace

FeSaveShadowDialog::FeSaveShadowDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

// The old score comes before the old name, and all five parameters have one type, so swapped
// arguments would compile unnoticed.
void FeSaveShadowDialog::SetTexts(const char* slot, const char* oldScore, const char* oldName,
                                  const char* newScore, const char* carName) {
    FEPrintf(GetPackageName(), kSlotObject, "{0:s}", slot != nullptr ? slot : "");
    FEPrintf(GetPackageName(), kNewScoreObject, "{0:s}", newScore != nullptr ? newScore : "");
    FEPrintf(GetPackageName(), kCarNameObject, "{0:s}", carName != nullptr ? carName : "");
    FEPrintf(GetPackageName(), kOldNameObject, "{0:s}", OrNone(oldName));
    FEPrintf(GetPackageName(), kOldScoreObject, "{0:s}", OrNone(oldScore));
}

void FeSaveShadowDialog::Reveal() {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr) return;
    // The -4 is a marker in place of an object and must not be dereferenced.
    for (uint32_t message : kRevealMessages)
        feng->QueueMessage(message, GetPackageName(), reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
}

void FeSaveShadowDialog::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                             FEPackage* package) {
    using namespace FEStateMessages;
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    // Read after the base class has handled the message, so a focus change made there is already
    // visible.
    FEObject* focused = GetPackage() != nullptr ? GetPackage()->focusedButton : nullptr;
    switch (message) {
    case kAccept:
        FEPlayEventSound(1);
        break;
    case kBack:
        FEPlayEventSound(2);
        break;
    case kScreenReady:
        // The first focused button is the baseline for later moves.
        mRemembered = focused;
        break;
    case kLeft:
    case kRight: {
        // Moving left onto another button plays 7 and remembers it; a second left that leaves the
        // focus there plays 22. Right uses 8 and 23 in the same way.
        const bool moved = focused != mRemembered;
        FEPlayEventSound(message == kLeft ? (moved ? 7 : 22) : (moved ? 8 : 23));
        if (moved) mRemembered = focused;
        break;
    }
    default:
        break;
    }
}

MenuScreen* CreateFeSaveShadowDialog(const ScreenConstructorData& data) {
    return new FeSaveShadowDialog(data);
}
