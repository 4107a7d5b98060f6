#include "frontend/screens/options/OptionsFlows.h"

#include "frontend/screens/options/FEControllerOptions.h"
#include "frontend/screens/options/FEDemoOptions.h"
#include "frontend/screens/options/FEOptionsStateManager.h"

void InstallOptionsFlows() {
    RegisterOptionsTree();
    RegisterControllerOptions();
    RegisterDemoOptions();
}
