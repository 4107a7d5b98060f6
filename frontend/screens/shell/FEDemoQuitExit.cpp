/*
 * Asks whether to quit the demonstration, and separately shows a timed marketing screen. The
 * question posts a quit event or returns to its parent. The marketing flow notes the time in
 * Start, polls it in Update and returns by itself; its entry value decides whether OnExit does
 * anything more.
 */
#include "frontend/screens/shell/FEDemoQuitExit.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Timer.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/main/MainLoop.h"

namespace {

FEStateManager* MakeDemoQuit(const FEFlowRequest& request) {
    return new FEDemoQuitStateManager(request.parent);
}
FEStateManager* MakeDemoExit(const FEFlowRequest& request) {
    return new FEDemoExitStateManager(request.parent, request.entryValue);
}

} // namespace

// --- the quit question -------------------------------------------------------

FEDemoQuitStateManager::FEDemoQuitStateManager(FEStateManager* parent) : FEStateManager(parent, 0) {}

void FEDemoQuitStateManager::Start() {
    SetSubState(0);
    ShowState();
}

void FEDemoQuitStateManager::ShowState() {
    if (mSubState == 0) FEShowDialogCancelOK(GetLocalizedString(kQuestionText));
}

void FEDemoQuitStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState != 0) return;
    // Confirming only posts the event and doesn't close this flow; any other button acts as back.
    if (FEIsConfirmButton(button))
        EQuitDemo::Post(EQuitDemo::kPlayerQuit);
    else
        OnBack();
}

void FEDemoQuitStateManager::OnBack() {
    if (mSubState == 0) ReturnToParent(true);
}

// --- the marketing screen ----------------------------------------------------

FEDemoExitStateManager::FEDemoExitStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {}

void FEDemoExitStateManager::Start() {
    SwitchToPackage(kPackage, 0);
    mRequestTime = RealTimeTicks;
}

void FEDemoExitStateManager::Update() {
    if (mSubState != 0 && mSubState != 1) return;
    // The unsigned difference holds across a counter wrap: from 0xFFFFF000 to 0x4000 is 20480
    // ticks, past the 20000 that make 5 s.
    if (mRequestTime == kSpent || uint32_t(RealTimeTicks - mRequestTime) < kShowTicks) return;
    // Marked as spent before returning, so a further Update can't return a second time.
    mRequestTime = kSpent;
    ReturnToParent(true);
}

void FEDemoExitStateManager::OnExit() {
    // The main menu opens this flow with entry value 0 and expects to go on to its map, so nothing
    // happens here.
    if (mEntryValue != 1) return;
    if (DemoDisk.launchMode == kRestartLaunchMode)
        ERestartDemo::Post();
    else
        RequestQuit();
}

void RegisterDemoQuitAndExit() {
    FEFlows::Register(FEFlows::kDemoQuit, &MakeDemoQuit);
    FEFlows::Register(FEFlows::kDemoExit, &MakeDemoExit);
}
