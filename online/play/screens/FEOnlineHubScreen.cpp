/*
 * Fills the chat lines of the joined hub's screen once at construction and, while the shared
 * keyboard entry is active, takes over the messages that entry sends. A closing message hides and
 * closes the entry, then goes as back or accept to the innermost manager of the chain. Other
 * messages go to the base hub screen, and registering the factory puts this screen behind the hub
 * package.
 */
#include "online/play/screens/FEOnlineHubScreen.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "online/play/OnlineHub.h"
#include "online/play/OnlineRaceFlow.h"

namespace {

// The innermost manager of the chain: the one the player is talking to.
FEStateManager* FrontManager() {
    FEStateManager* manager = FEManager::Get();
    while (manager != nullptr && manager->GetChild() != nullptr)
        manager = manager->GetChild();
    return manager;
}

MenuScreen* MakeOnlineHubScreen(const ScreenConstructorData& data) {
    return new FEOnlineHubScreen(data);
}

} // namespace

FEOnlineHubScreen::FEOnlineHubScreen(const ScreenConstructorData& data) : FEHubScreen(data) {
    ShowChat();
}

void FEOnlineHubScreen::ShowChat() {
    const OnlineHub* hub = GetOnlineHub();
    for (int line = 1; line <= kChatLines; ++line) {
        const char* text = hub != nullptr ? hub->GetChatLine(line - 1) : nullptr;
        FEPrintf(GetPackageName(), FEHashNumbered("CHAT_TEXT_%d", line), "{0:s}", text != nullptr ? text : "");
    }
}

void FEOnlineHubScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    FEKeyboardInput& keyboard = FEKeyboardInput::Get();
    if (!keyboard.IsActive()) return FEHubScreen::NotificationMessage(message, object, controllerMask, package);
    switch (message) {
    case kTyped:
    case kTypedOther:
        mLastInput = GetOnlineTicks();
        return;
    case kTick:
        if (FEManager* root = FEManager::Get()) root->Tick();
        return;
    case kCancelled:
    case kAccepted: {
        if (FEObject* entry = FEngFindObject(GetPackageName(), kEntryObject))
            FEngSetScript(entry, FEHashUpper("HIDE"), true);
        // Closed before the manager hears of it, so its handler runs with the entry already shut;
        // with no manager the entry still closes.
        keyboard.Close();
        FEStateManager* front = FrontManager();
        if (front == nullptr) return;
        if (message == kCancelled)
            front->OnBack();
        else
            front->OnAccept();
        return;
    }
    default:
        return FEHubScreen::NotificationMessage(message, object, controllerMask, package);
    }
}

void RegisterOnlineHubScreen() {
    RegisterScreenFactory(FEHubStateManager::kHubPackage, &MakeOnlineHubScreen);
}
