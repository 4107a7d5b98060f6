#pragma once
// The position (0-2) of a dialog button's id among the open dialog's
// buttons (the normal set without a dialog); -1 for another id.
#include <cstdint>

int FEDialogButtonIndex(uint32_t button);
