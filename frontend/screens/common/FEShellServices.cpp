#include "frontend/screens/common/FEShellServices.h"

#include "frontend/engine/framework/FEManager.h"

namespace {
int gArgument = 0;
}

namespace FERequestedMode {

// The mode is the root's entry value, which its Start reads when the front
// end is entered again.
void Set(int mode, int argument) {
    if (FEManager* root = FEManager::Get()) root->SetEntryValue(mode);
    gArgument = argument;
}

int Mode() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetEntryValue() : 0;
}

int Argument() {
    return gArgument;
}

} // namespace FERequestedMode
