#include "frontend/engine/framework/FEStateManager.h"

// The base screen ignores the item; screens that restore a selection from
// the history take it in their own history-item slot.
void GiveHistoryItemToScreen(MenuScreen*, uintptr_t) {}
