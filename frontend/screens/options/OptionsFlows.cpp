/*
 * Registers the option flows and their screens in one call, handing the work to each screen's own
 * register function, so this call has to come before anything looks up one of these flows or
 * screens.
 */
#include "frontend/screens/options/OptionsFlows.h"

#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/screens/career/FECareerOverview.h"
#include "frontend/screens/career/FEMarkerManagement.h"
#include "frontend/screens/common/FEKeyboard.h"

#include "frontend/screens/options/FECareerStats.h"
#include "frontend/screens/options/FEControllerOptions.h"
#include "frontend/screens/options/FEDemoOptions.h"
#include "frontend/screens/options/FEOptionsStateManager.h"
#include "frontend/screens/options/FEPersonalStats.h"

void InstallOptionsFlows() {
    RegisterOptionsTree();
    RegisterControllerOptions();
    RegisterDemoOptions();
    RegisterScreenFactory(FEKeyboard::kPackage, &CreateFEKeyboard);
    // Both keyboard packages share one creator, so either name leads to the same function.
    RegisterScreenFactory(FEKeyboard::kPackagePS3, &CreateFEKeyboard);
    RegisterMarkerManagement();
    RegisterCareerOverview();
    RegisterCareerStats();
    RegisterPersonalStats();
}
