/*
 * Fills the two tables that turn names into objects: the flow table, read by FEFlows::Create, and
 * the screen factory, keyed by package name. InstallScreenFlows writes the rows, partly itself and
 * partly through the register functions of other modules. The small makers above it run later,
 * when a flow is asked for by name, and each turns an FEFlowRequest into a new state manager under
 * the request's parent. MakeBundle is the one maker that goes back to the table, to build the flow
 * that runs inside its loader.
 */
#include "frontend/screens/ScreenFlows.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FeBlackScreen.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/race/FERaceOverlays.h"
#include "frontend/screens/race/FEUploadShadow.h"
#include "frontend/screens/shell/FECredits.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEHubRoot.h"
#include "frontend/screens/career/FEHubScreens.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/online/FELeaderboard.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/screens/options/OptionsFlows.h"
#include "frontend/screens/race/FEBundleStateManager.h"
#include "frontend/screens/race/FEPause.h"
#include "frontend/screens/race/FEPostRace.h"
#include "frontend/screens/race/FeOnlineDisconnect.h"
#include "frontend/screens/race/FeSaveShadowDialog.h"
#include "frontend/screens/race/LoadingScreens.h"
#include "frontend/screens/race/RaceFlows.h"
#include "frontend/screens/shell/FEAnyMovieScreen.h"
#include "frontend/screens/shell/FEBootFlow.h"
#include "frontend/screens/shell/FECodeEntry.h"
#include "frontend/screens/shell/FEDemoMain.h"
#include "frontend/screens/shell/FEDemoQuitExit.h"
#include "frontend/screens/shell/FEJukebox.h"
#include "frontend/screens/shell/FEMainMenu.h"
#include "frontend/screens/shell/FEMovies.h"
#include "frontend/screens/shell/FEOnlineMain.h"
#include "frontend/screens/shell/FEPressStart.h"

#include "core/Hash.h"

namespace {

// Puts a bundle loader between the caller and the flow that needs the bundle. A request with
// parent P, bundle B, child kMovies and movie M gives a loader for B under P, and a movies flow
// for M under that loader. Without a child name the loader is returned with no child flow set.
FEStateManager* MakeBundle(const FEFlowRequest& request) {
    auto* loader = new FEBundleStateManager(request.parent, request.bundle);
    if (request.child != nullptr) {
        // The copy carries the remaining fields, such as the movie and the entry value, on to the
        // child. Parent, bundle and child must be replaced: the child has to report to the loader,
        // and a child that is itself a bundle flow would nest without end if its own child name
        // stayed set.
        FEFlowRequest child = request;
        child.parent = loader;
        child.bundle = nullptr;
        child.child = nullptr;
        loader->SetChildFlow(FEFlows::Create(request.child, child));
    }
    return loader;
}

FEStateManager* MakeBootFlow(const FEFlowRequest& r) {
    return new FEDemoBootFlowStateManager(r.parent, r.entryValue);
}
// The entry comes from r.flag alone. Unlike the boot flow and the main menu, this maker ignores
// r.entryValue, so a caller has to set the flag to get entry 1.
FEStateManager* MakeDemoMain(const FEFlowRequest& r) {
    // The root's first main menu has entry 0, every later one 1.
    return new FEDemoMainStateManager(r.parent, r.flag ? 1 : 0);
}
FEStateManager* MakeMainMenu(const FEFlowRequest& r) {
    return new FEMainStateManager(r.parent, r.entryValue);
}
FEStateManager* MakeDemoPause(const FEFlowRequest& r) {
    return new FEDemoPauseStateManager(r.parent);
}
FEStateManager* MakeHubRoot(const FEFlowRequest& r) {
    return new FEHubRootStateManager(r.parent);
}
FEStateManager* MakeHubFlow(const FEFlowRequest& r) {
    return new FEHubStateManager(r.parent, r.entryValue);
}
// When a movie is played from a bundle, r.movie arrives here through the copy made in MakeBundle.
FEStateManager* MakeMovies(const FEFlowRequest& r) {
    return new FEMoviesStateManager(r.parent, r.movie);
}
FEStateManager* MakeSinglePostRace(const FEFlowRequest& r) {
    return new SinglePlayerPostRaceStateManager(r.parent);
}
FEStateManager* MakeDemoPostRace(const FEFlowRequest& r) {
    return new FEDemoPostRaceStateManager(r.parent);
}

} // namespace

// Rows hold function addresses, so the makers in this file build nothing until their flow is
// created.
void InstallScreenFlows() {
    FEFlows::Register(FEFlows::kBundle, &MakeBundle);
    FEFlows::Register(FEFlows::kBootFlow, &MakeBootFlow);
    FEFlows::Register(FEFlows::kDemoMain, &MakeDemoMain);
    FEFlows::Register(FEFlows::kDemoPause, &MakeDemoPause);
    FEFlows::Register(kMainMenuFlow, &MakeMainMenu);
    RegisterOnlineMainFlow();
    FEFlows::Register(FEFlows::kMovies, &MakeMovies);
    FEFlows::Register(FEFlows::kHubRoot, &MakeHubRoot);
    FEFlows::Register(FEHubRootStateManager::kHubFlow, &MakeHubFlow);
    FEFlows::Register(FEFlows::kSinglePostRace, &MakeSinglePostRace);
    FEFlows::Register(FEFlows::kDemoPostRace, &MakeDemoPostRace);
    InstallGarageFlowRows();
    RegisterLeaderboard();
    RegisterPCOnlineLogin();
    // Three package names share one creator, so whichever splash package is loaded gets the same
    // kind of screen.
    for (const char* splash : {"Splash.fng", "LS_Splash.fng", "WS_LS_Splash.fng"})
        RegisterScreenFactory(splash, &CreateSplashScreen);
    RegisterScreenFactory(LanguageSelectScreen::kPackage, &CreateLanguageSelectScreen);
    RegisterScreenFactory(FEStateManager::kAnyMoviePackage, &CreateFEAnyMovieScreen);
    RegisterScreenFactory(FESubtitler::kPackage, &CreateFESubtitler);
    RegisterScreenFactory(FEDemoPauseStateManager::kMenuPackage, &CreateFEDemoPauseScreen);
    RegisterScreenFactory("FePauseMain.fng", &CreateFePauseMain);
    RegisterScreenFactory("FeOnlineDisconnect.fng", &CreateFeOnlineDisconnect);
    RegisterScreenFactory(FeSaveShadowDialog::kPackage, &CreateFeSaveShadowDialog);
    RegisterScreenFactory(FEPressStartStateManager::kPackage, &CreateFePressStart);
    RegisterScreenFactory(FEHubStateManager::kHubPackage, &CreateFEHubScreen);
    // A row counts as free when it is absent or has no factory yet, so a creator registered
    // earlier is kept. The plain menu screens below follow the same rule. It matters for
    // kMapPackage: if RegisterDemoHubScreens ran first, its map screen stays and is not replaced
    // by the default one.
    if (const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(FEMainStateManager::kMenuPackage));
        row == nullptr || row->factory == nullptr)
        RegisterScreenFactory(FEMainStateManager::kMenuPackage, &CreateFeMainMenu);
    // The other screens of these flows are plain menu screens.
    for (const char* plain :
         {"DEMO_NOTICE.fng", "DEMO_ESRB.fng", "DEMO_CAR_LEGAL.fng", "DEMO_MUSIC_LEGAL.fng",
          FEDemoMainStateManager::kMapPackage, FEDemoPostRaceStateManager::kResultsPackage})
        if (const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(plain));
            row == nullptr || row->factory == nullptr)
            RegisterScreenFactory(plain, &CreateDefaultMenuScreen);
    InstallRaceFlows();
    LoadingScreens::Install();
    RegisterHubScreens();
    RegisterHubMapCarSelect();
    InstallOptionsFlows();
    InstallCodeEntry();
    RegisterDemoQuitAndExit();
    RegisterJukebox();
    RegisterChyronScreens();
    RegisterCredits();
    RegisterBlackScreen();
    RegisterRaceOverlays();
    RegisterUploadShadow();
}
