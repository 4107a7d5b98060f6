#include "frontend/screens/race/FEPause.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/race/FERaceMessages.h"

#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/StartupOptions.h"
#include "render/device/RenderServices.h"

#include <cstdio>

namespace {

using namespace FEPauseStates;

constexpr DALDataId kDalRepairsApply = 3034;
constexpr DALDataId kDalOnline = 3036;
constexpr DALDataId kDalFlaggedRace = 3027;
constexpr DALDataId kDalChallengeHub = 14018;
constexpr uint32_t kRestartText = 0x8A215978u;
constexpr uint32_t kOnlineText = 0x0EFF7C91u;
constexpr uint32_t kQuitText = 0x47103A4Du;
constexpr uint32_t kRestoreText = 0x25B3C0DEu;
constexpr int kPauseSoundReason = 1;

FEDemoPauseScreen* gDemoPauseScreen = nullptr;

int DalInt(DALDataId id) {
    return FEScreenInt(id);
}

// The career-data value the race-leaving flows reset (6006).
constexpr DALDataId kDalLeftRaceValue = 6006;

} // namespace

// --- the shared pause machinery ----------------------------------------------

FEPauseStateManager::FEPauseStateManager(FEStateManager* parent)
    : FEStateManager(parent), mRepair(std::make_unique<DALCareerCommands::CarDamageInfoFromRace>(0)) {
    if (!TheBootToRace.active) ScreenDataAccess().ExecuteCommand(mRepair.get());
}

FEPauseStateManager::~FEPauseStateManager() = default;

void FEPauseStateManager::Start() {
    ResumeGame();
}

void FEPauseStateManager::LeaveWithResult(int result) {
    if (mLeft) return;
    mLeft = true;
    ExitWithResult(result, false);
}

bool FEPauseStateManager::RunCommand(int item) {
    if (item != kItemQuit && item != kItemRestart) return false;
    const int online = DalInt(kDalOnline) != 0 ? 1 : 0;
    ShowSubState((item == kItemQuit ? kQuitQuestion : kRestartQuestion) + online);
    return true;
}

void FEPauseStateManager::ShowState() {
    uint32_t text = 0;
    switch (mSubState) {
    case kRestartQuestion:
        text = kRestartText;
        break;
    case kRestartQuestionOnline:
    case kQuitQuestionOnline:
        text = kOnlineText;
        break;
    case kQuitQuestion:
        text = kQuitText;
        break;
    case kRestoreDefaults:
        text = kRestoreText;
        break;
    default:
        return;
    }
    FEShowDialogChoice(GetLocalizedString(text));
}

void FEPauseStateManager::OnButtonSelected(uint32_t button) {
    const bool confirm = FEIsConfirmButton(button);
    switch (mSubState) {
    case kRestartQuestion:
        if (confirm)
            ConfirmRestart();
        else
            GoBackToState(kMenu);
        break;
    case kRestartQuestionOnline:
        if (confirm)
            LeaveWithResult(kRestart);
        else
            GoBackToState(mPreviousSubState);
        break;
    case kQuitQuestion:
    case kQuitQuestionOnline:
        if (confirm)
            LeaveWithResult(kQuit);
        else
            GoBackToState(kMenu);
        break;
    case kRestoreDefaults:
        GoBackToState(mPreviousSubState);
        break;
    default:
        break;
    }
}

void FEPauseStateManager::ConfirmRestart() {
    if (DalInt(kDalRepairsApply) == 0) {
        LeaveWithResult(kRestart);
        return;
    }
    if (DalInt(kDalChallengeHub) != 0) {
        mRepair->Repair(DALCareerCommands::CarDamageInfoFromRace::kPayCash);
        LeaveWithResult(kRestart);
        return;
    }
    if (mRepair->mDamageLevel > 0) {
        // The repair flow is another part's; without it the restart goes on
        // without a repair, as its flow answers when it has nothing to do.
        FEFlowRequest request{this, 0};
        if (FEStateManager* repair = FEFlows::Create("FixDamagedCarStateManager", request)) {
            PushChild(repair, kRepair);
            return;
        }
    }
    LeaveWithResult(kRestart);
}

void FEPauseStateManager::OnRepairFinished(int result) {
    if (result == 0)
        LeaveWithResult(kRestart);
    else if (result == 1)
        SetSubState(kMenu);
}

void FEPauseStateManager::OnChildFinished(int result) {
    if (mSubState == kRepair) OnRepairFinished(result);
}

void FEPauseStateManager::OnBack() {
    if (mSubState == kRestoreDefaults) GoBackToState(mPreviousSubState);
}

void FEPauseStateManager::OnStart() {
    if (mSubState == kMenu) OnBack();
}

void FEPauseStateManager::OnExit() {
    switch (mResult) {
    case kResume:
        // The race HUD is built again when the flow has gone.
        break;
    case kRestart:
        ERestartRace::Post();
        break;
    case kQuit:
        ScreenDataAccess().SetInt(kDalLeftRaceValue, -1, -1, -1, -1);
        if (DalInt(kDalFlaggedRace) == 1) {
            FERequestedMode::Set(2);
            EUnPause::Post();
            EQuitToFE::Post(3, 0);
        } else {
            ELoadingScreenOn::Post(4, 5);
            EUnPause::Post();
            PostNotifyEscaped(2);
        }
        break;
    default:
        break;
    }
}

// --- the demonstration's pause -----------------------------------------------

FEDemoPauseStateManager::FEDemoPauseStateManager(FEStateManager* parent) : FEPauseStateManager(parent) {
    render::SoundPausesService::Get().SetPauseReason(true, kPauseSoundReason, "EPause");
}

void FEDemoPauseStateManager::Start() {
    SwitchToPackage(kMenuPackage, kMenu);
}

void FEDemoPauseStateManager::OnChildFinished(int result) {
    if (mSubState == kDemoOptions || mSubState == kDemoControls) {
        SetSubState(kMenu);
        return;
    }
    FEPauseStateManager::OnChildFinished(result);
}

void FEDemoPauseStateManager::OnItemChosen(uintptr_t item, int) {
    if (mSubState != kMenu) return;
    switch (item) {
    case 0:
        RunCommand(kItemRestart);
        break;
    case 1:
        if (FEStateManager* options = FEFlows::Create("FEDemoOptionsStateManager", {this, 0}))
            PushChild(options, kDemoOptions);
        break;
    case 2:
        if (FEStateManager* controls = FEFlows::Create("PCFeControllerOptionsStateManager", {this, 0}))
            PushChild(controls, kDemoControls);
        break;
    case 3:
        RunCommand(kItemQuit);
        break;
    default:
        break;
    }
}

void FEDemoPauseStateManager::OnBack() {
    if (mSubState == kMenu) LeaveWithResult(kResume);
}

// --- the demo pause menu -----------------------------------------------------

FEDemoPauseScreen* FEDemoPauseScreen::Get() {
    return gDemoPauseScreen;
}

FEDemoPauseScreen::FEDemoPauseScreen(const ScreenConstructorData& data)
    // Scrolling mode: up and down step one row at a time through the four.
    : ArrayScrollerMenu(data, 1, 4, true, false, false) {
    for (int row = 0; row < 4; ++row) {
        char name[24];
        std::snprintf(name, sizeof name, "DATA_ROW_%d", row + 1);
        FEObject* object = mPackage != nullptr ? mPackage->FindObjectByHash(FEHashUpper(name)) : nullptr;
        AddSlot(new StringArraySlot(object));
    }
    for (int row = 0; row < 4; ++row)
        AddDatum(new ArrayDatum(kRowTexts[row], static_cast<uint32_t>(row)));
    SetSelection(0, 0);
    RefreshSlots();
    gDemoPauseScreen = this;
}

FEDemoPauseScreen::~FEDemoPauseScreen() {
    if (gDemoPauseScreen == this) gDemoPauseScreen = nullptr;
}

MenuScreen* CreateFEDemoPauseScreen(const ScreenConstructorData& data) {
    return new FEDemoPauseScreen(data);
}
