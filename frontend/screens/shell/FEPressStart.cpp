/*
 * Waits for a second controller to join. The state manager empties the second player's port and
 * shows the screen, and the screen filters each message by the port it came from before the base
 * class sees it. The manager's OnStart and OnBack can therefore exit without checking the
 * controller themselves.
 */
#include "frontend/screens/shell/FEPressStart.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEScreenQueries.h"
#include "frontend/engine/framework/FEngUtil.h"

namespace {
FePressStart* gLive = nullptr;
} // namespace

FEPressStartStateManager::FEPressStartStateManager(FEStateManager* parent) : FEStateManager(parent) {}

void FEPressStartStateManager::Start() {
    if (FEManager* root = FEManager::Get()) {
        // Clearing the port first means that a controller from an earlier join does not still
        // count as player 2's.
        root->SetPlayerPort(kSecondPlayer, kNoPort);
        root->SetCurrentPlayer(kSecondPlayer);
    }
    SwitchToPackage(kPackage, 0);
}

void FEPressStartStateManager::OnActivate() {
    if (GetSubState() != 0) return;
    if (FePressStart* screen = FePressStart::Get()) screen->SetSlotToFill(kSecondPlayer);
    if (FEManager* root = FEManager::Get()) root->SetCurrentPlayer(kSecondPlayer);
}

void FEPressStartStateManager::OnStart() {
    if (GetSubState() == 0) ExitWithResult(1, true);
}

void FEPressStartStateManager::OnBack() {
    if (GetSubState() == 0) ExitWithResult(0, true);
}

FePressStart::FePressStart(const ScreenConstructorData& data) : MenuScreen(data) {
    gLive = this;
    FEngSetLanguageHash(FEngFindObject(mPackageName, kPromptObject), kPromptText);
}

FePressStart::~FePressStart() {
    // The test keeps a newer screen registered if it was built before this one was destroyed.
    if (gLive == this) gLive = nullptr;
}

FePressStart* FePressStart::Get() {
    return gLive;
}

void FePressStart::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                       FEPackage* package) {
    const int port = ControllerIndexFromFlags(controllerMask);
    FEManager* root = FEManager::Get();
    const int firstPort = root != nullptr ? root->GetPlayerPort(0) : 0;
    if (message == kBack) {
        // Back from a controller other than player 1's stops here and never reaches the base
        // class.
        if (port != firstPort) return;
        if (root != nullptr) root->SetCurrentPlayer(0);
    } else if (message == kStart) {
        // Player 1's own START is dropped. Another port is stored before the base class gets the
        // message, so whatever START sets off finds the port already assigned.
        if (port == firstPort) return;
        if (root != nullptr) root->SetPlayerPort(mSlotToFill, port);
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

MenuScreen* CreateFePressStart(const ScreenConstructorData& data) {
    return new FePressStart(data);
}
