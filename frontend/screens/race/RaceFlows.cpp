#include "frontend/screens/race/RaceFlows.h"

#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/screens/race/FEEventMatchup.h"
#include "frontend/screens/race/FEPostRaceScreens.h"
#include "frontend/screens/race/FERaceResult.h"

namespace {

FEStateManager* MakeRaceResult(const FEFlowRequest& r) {
    return new FERaceResultStateManager(r.parent);
}

} // namespace

void InstallRaceFlows() {
    FEFlows::Register(FEFlows::kRaceResult, &MakeRaceResult);
    RegisterScreenFactory(FEEventMatchup::kPackage, &CreateFEEventMatchup);
    RegisterPostRaceScreens();
}
