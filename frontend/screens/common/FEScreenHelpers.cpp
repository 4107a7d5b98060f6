#include "frontend/screens/common/FEScreenHelpers.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FESoundSets.h"

void FEGarageCurtain(bool show) {
    if (FEObject* frame = FEngFindObject("FeGarageMain.fng", FENames::kBlackPolyFrame))
        FEngSetScript(frame, show ? FENames::kShow : FENames::kHide, true);
}

void FEPlayEventSound(int type) {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->PlayEventSound(type);
}

void FEPlayScreenSound(uint32_t attribute) {
    FESoundSetStack* stack = FESoundSetStack::Get();
    if (stack == nullptr) return;
    for (int type = 1; type <= 32; ++type)
        if (FESoundSetAttributeKey(type) == attribute) {
            stack->PlayEventSound(type);
            return;
        }
}

bool FEIsConfirmButton(uint32_t button) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    return dialog != nullptr ? button == dialog->GetButtonId(1) : button == FEDialogScreen::kNormalSet[1];
}

int FEScreenInt(DALDataId id, int a, int fallback) {
    int value = fallback;
    ScreenDataAccess().GetInt(id, &value, a, -1, -1);
    return value;
}
