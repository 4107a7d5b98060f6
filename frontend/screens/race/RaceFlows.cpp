/*
 * Fills the front end's registries with factories, so that a race flow's state manager is built on
 * request rather than at start-up, under the parent the request names.
 */
#include "frontend/screens/race/RaceFlows.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/screens/career/FEDemoHub.h"
#include "frontend/screens/race/FECarRepair.h"
#include "frontend/screens/race/FEEventMatchup.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "frontend/screens/race/FEPostRaceFlows.h"
#include "frontend/screens/race/FEPostRaceScreens.h"
#include "frontend/screens/race/FEPreRaceMatchup.h"
#include "frontend/screens/race/FERaceResult.h"

#include "game/events/Events.h"

namespace {

// Takes just the parent from the request; whatever else the request holds has no effect on this
// flow.
FEStateManager* MakeRaceResult(const FEFlowRequest& r) {
    return new FERaceResultStateManager(r.parent);
}

FEStateManager* MakePreRaceMatchup(const FEFlowRequest& r) {
    return new FEPreRaceMatchupStateManager(r.parent);
}

} // namespace

void InstallRaceFlows() {
    FEFlows::Register(FEFlows::kRaceResult, &MakeRaceResult);
    RegisterScreenFactory(FEEventMatchup::kPackage, &CreateFEEventMatchup);
    FEFlows::Register(FEFlows::kPreRaceMatchup, &MakePreRaceMatchup);
    // The action ignores the event object, so posting the event amounts to a plain call of
    // EnterPreRaceMatchup.
    EEnterPreRaceMatchup::SetAction([](EEnterPreRaceMatchup&) { EnterPreRaceMatchup(); });
    RegisterPostRaceScreens();
    RegisterPostRaceFlows();
    RegisterPhotoMode();
    InstallCarRepairFlows();
    RegisterDemoHubScreens();
}
