/*
 * Finds a button id's position by comparing three ids in order, so the first match wins on
 * duplicates.
 */
#include "frontend/screens/common/FEDialogButtonIndex.h"

#include "frontend/engine/framework/FEDialogScreen.h"

int FEDialogButtonIndex(uint32_t button) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    for (int i = 0; i < 3; ++i)
        if ((dialog != nullptr ? dialog->GetButtonId(i) : FEDialogScreen::kNormalSet[i]) == button) return i;
    return -1;
}
