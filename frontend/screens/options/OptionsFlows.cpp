#include "frontend/screens/options/OptionsFlows.h"

#include "frontend/screens/options/FEOptionsStateManager.h"

void InstallOptionsFlows() {
    RegisterOptionsTree();
}
