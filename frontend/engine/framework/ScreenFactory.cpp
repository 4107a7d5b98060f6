/*
 * Picks and builds the screen object for a front-end package from a fixed table that pairs package
 * file names with factory functions. Registration fills the table; creation then scans it by name
 * hash, calls the first matching factory, refreshes the new screen and hands it to the root
 * manager when the package counts as a screen. The table and the black screen's factory are
 * file-level state read at the moment of creation, so a factory must be registered before its
 * package asks for a screen. A null result is normal and means that the package has no screen.
 */
#include "frontend/engine/framework/ScreenFactory.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"

#include "core/Hash.h"

namespace {

// Kept apart from the table because the row of "FeBlackScreen.fng" already holds
// CreateBlackOrPlainScreen, which looks this pointer up on each call.
ScreenFactoryFunction gBlackScreenFactory = nullptr;

// Caller value 0, 2 or anything else but 1 gives a plain screen. Value 1 with nothing registered
// gives null, and CreateScreenForPackage then reports no screen instead of falling back to a plain
// one.
MenuScreen* CreateBlackOrPlainScreen(const ScreenConstructorData& data) {
    if (data.callerValue != 1) return CreateDefaultMenuScreen(data);
    return gBlackScreenFactory != nullptr ? gBlackScreenFactory(data) : nullptr;
}

// Rows whose packages have no screen keep a null factory; so do the rows of
// screens not registered (yet).
ScreenFactoryRow gRows[kScreenFactoryRows] = {
    {"FeMainMenu.fng", nullptr},
    {"FeMainMenu_Sub.fng", nullptr},
    {"FePauseOptionsMain.fng", nullptr},
    {"FEMarkerSelection.fng", nullptr},
    {"FE_SelectRewardCar.fng", nullptr},
    {"FESdominate.fng", nullptr},
    {"FEHubForcedCarRepair.fng", nullptr},
    {"FEHubOnline.fng", nullptr},
    {"FESSHubWinDialog.fng", nullptr},
    {"FEHubProgress.fng", nullptr},
    {"DEMO_NOTICE.fng", CreateDefaultMenuScreen},
    {"DEMO_ESRB.fng", CreateDefaultMenuScreen},
    {"DEMO_MARKETING.fng", CreateDefaultMenuScreen},
    {"DEMO_CAR_LEGAL.fng", CreateDefaultMenuScreen},
    {"DEMO_MUSIC_LEGAL.fng", CreateDefaultMenuScreen},
    {"trackStreamerLoading.fng", CreateDefaultMenuScreen},
    {"FeComingSoonM2.fng", CreateDefaultMenuScreen},
    {"FeComingSoonM3.fng", CreateDefaultMenuScreen},
    {"FeBackdrop.fng", CreateDefaultMenuScreen},
    {"DEMO_PSA.fng", CreateDefaultMenuScreen},
    {"FePSA.fng", CreateDefaultMenuScreen},
    {"FEICEGradient.fng", CreateDefaultMenuScreen},
    {"DEMO_OPTIONS.fng", nullptr},
    {"DEMO_OPTIONS_PC.fng", nullptr},
    {"DEMO_FEPostRaceResults.fng", nullptr},
    {"FePostRaceResults.fng", nullptr},
    {"FE_DemoMapScreen.fng", nullptr},
    {"Demo_HubStart.fng", nullptr},
    {"DEMO_PAUSE_MENU.fng", nullptr},
    {"FEHubMap.fng", nullptr},
    {"FERaceDayHubMap.fng", nullptr},
    {"FEHubTree.fng", nullptr},
    {"FEHubNotEligible.fng", nullptr},
    {"Car_Select.fng", nullptr},
    {"FECareerOverview.fng", nullptr},
    {"FEMarkerManagement.fng", nullptr},
    {"FEKingFlow.fng", nullptr},
    {"FEKingFlowRewards.fng", nullptr},
    {"FeEventRecords.fng", nullptr},
    {"FeEventMatchup.fng", nullptr},
    {"FePauseMain.fng", nullptr},
    {"Credits.fng", nullptr},
    {"FePCOptions.fng", nullptr},
    {"FeControllerConfig_PC_ReMap_Dialog.fng", nullptr},
    {"HUD_SingleRace.fng", nullptr},
    {"HUD_SingleRaceDrag.fng", nullptr},
    {"DiscError.fng", nullptr},
    {"InGameDialog.fng", nullptr},
    {"loading_boot.fng", nullptr},
    {"loading_boot_2.fng", nullptr},
    {"loading_boot_3.fng", nullptr},
    {"loading_boot_4.fng", nullptr},
    {"Autosave_Overlay.fng", nullptr},
    {"ControllerUnplugged.fng", CreateControllerUnplugged},
    {"FECarsBlueprints.fng", nullptr},
    {"FEOnlineShare_Send_Blueprint.fng", nullptr},
    {"FECustomizationMenu.fng", nullptr},
    {"FeCustomizePart_LIST.fng", nullptr},
    {"FeCustomization_TUNING.fng", nullptr},
    {"FeGarageRepairDialog.fng", nullptr},
    {"FeBlueprint_Summary.fng", nullptr},
    {"FEDyno.fng", nullptr},
    {"FE_Morphsmith.fng", nullptr},
    {"FeVisualWindowTint.fng", nullptr},
    {"UI_DebugCarCustomize.fng", nullptr},
    {"FeMyCarsManager.fng", nullptr},
    {"FeShowcase.fng", nullptr},
    {"FeVinylsLayerList.fng", nullptr},
    {"FeVinylSelect.fng", nullptr},
    {"FeColourChooser.fng", nullptr},
    {"FeVinylModify.fng", nullptr},
    {"FePaint.fng", nullptr},
    {"FEJukebox.fng", nullptr},
    {"FeControllerConfig_PC.fng", nullptr},
    {"HUD_NISflashers.fng", nullptr},
    {"FePressStart.fng", nullptr},
    {"Tutorial_Try.fng", nullptr},
    {"Tutorial_Intro.fng", nullptr},
    {"TutorialEndstate.fng", nullptr},
    {"FeGarageMain.fng", nullptr},
    {"FeDialog.fng", CreateFEDialogScreen},
    {"QZ_Jorva.fng", nullptr},
    {"Chyron_IG.fng", nullptr},
    {"Keyboard.fng", nullptr},
    {"Keyboard_PS3.fng", nullptr},
    {"FePhotoMode.fng", nullptr},
    {"FEAnyMovie.fng", nullptr},
    {"FESubtitler.fng", nullptr},
    {"FE_ModeSelect.fng", nullptr},
    {"FECarLot.fng", nullptr},
    {"FeChyron.fng", nullptr},
    {"FE_CodeEntry.fng", nullptr},
    {"FeBlackScreen.fng", CreateBlackOrPlainScreen},
    {"LS_Splash.fng", nullptr},
    {"WS_LS_Splash.fng", nullptr},
    {"Splash.fng", nullptr},
    {"Loading_Tips.fng", nullptr},
    {"LS_LangSelect.fng", nullptr},
    {"Loading.fng", nullptr},
    {"FePostRaceStats.fng", nullptr},
    {"FePostRaceRewards.fng", nullptr},
    {"FePostRaceRewards_Split.fng", nullptr},
    {"SpectatorOverlay.fng", nullptr},
    {"TotaledOverlay.fng", nullptr},
    {"FePostRacePlayerList.fng", nullptr},
    {"FePracticeMenu.fng", nullptr},
    {"FePostRaceMultiClass.fng", nullptr},
    {"FePostRaceMultiClass.fng", nullptr},
    {"FeSaveShadowDialog.fng", nullptr},
    {"FeDamageDialog.fng", nullptr},
    {"FE_RaceDayEventSettings_New.fng", nullptr},
    {"FE_ShareRaceDayPreview.fng", nullptr},
    {"FE_RaceDayCreation.fng", nullptr},
    {"FE_RaceDayDefineEvents_NEW.fng", nullptr},
    {"FEPCOnlineLoginSelection.fng", nullptr},
    {"FEPCOnlineLogin.fng", nullptr},
    {"FEPCOnlineCreateAccount.fng", nullptr},
    {"FEPCOnlineAccountTaken.fng", nullptr},
    {"FEPCOnlineForgotAccount.fng", nullptr},
    {"FeOnlineChatDialog.fng", nullptr},
    {"FeOnlineMessenger.fng", nullptr},
    {"FeOnlineMessengerUserPopup.fng", nullptr},
    {"FeOnlineMessengerChatPopup.fng", nullptr},
    {"FeOnlineDisconnect.fng", nullptr},
    {"FEOnlineTOS.fng", nullptr},
    {"FeOnlineLeaderboard.fng", nullptr},
};

} // namespace

ScreenFactoryRow* ScreenFactoryRows() {
    return gRows;
}

// Hashes the row names again on each call, so the cost is a linear scan. Unlike
// CreateScreenForPackage it stops at a matching row whose factory is null, so a non-null result
// does not mean that a screen can be made.
const ScreenFactoryRow* FindScreenFactoryRow(uint32_t nameHash) {
    for (const ScreenFactoryRow& row : gRows)
        if (FEHashUpper(row.packageName) == nameHash) return &row;
    return nullptr;
}

bool RegisterScreenFactory(const char* packageName, ScreenFactoryFunction factory) {
    const uint32_t hash = FEHashUpper(packageName);
    bool found = false;
    // The scan goes on after a match because a name can stand in the table twice, as
    // "FePostRaceMultiClass.fng" does; both rows then hold the same factory.
    for (ScreenFactoryRow& row : gRows)
        if (FEHashUpper(row.packageName) == hash) {
            row.factory = factory;
            found = true;
        }
    return found;
}

// Takes effect at the next creation with caller value 1. Calling RegisterScreenFactory for
// "FeBlackScreen.fng" instead would replace the row's chooser, and this pointer would no longer be
// consulted.
void RegisterBlackScreenFactory(ScreenFactoryFunction factory) {
    gBlackScreenFactory = factory;
}

MenuScreen* CreateDefaultMenuScreen(const ScreenConstructorData& data) {
    return new MenuScreen(data);
}

MenuScreen* CreateScreenForPackage(FEPackage* package, uint32_t nameHash, int callerValue) {
    for (const ScreenFactoryRow& row : gRows) {
        // Rows without a factory are passed over before their names are hashed, so a later row of
        // the same name can still supply the screen.
        if (row.factory == nullptr || FEHashUpper(row.packageName) != nameHash) continue;
        MenuScreen* screen = row.factory(ScreenConstructorData{package->GetName(), package, callerValue});
        // A factory that declines ends the search; further rows of that name are not tried.
        if (screen == nullptr) return nullptr;
        // Refresh comes before the push, so the root receives a screen that has already been
        // refreshed once.
        screen->Refresh();
        // Without a root the screen is still returned, just not pushed.
        if (IsScreenPackageCounted(package))
            if (FEManager* root = FEManager::Get()) root->PushScreen(screen);
        return screen;
    }
    return nullptr;
}
