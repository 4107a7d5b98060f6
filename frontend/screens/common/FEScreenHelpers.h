#pragma once
// Small steps the shell, hub and race flows share.
#include "frontend/dal/DALInterface.h"

#include <cstdint>
#include <vector>

class FEAnimMenu;

// "SHOW" (true) or "HIDE" on the garage scene's curtain, when the garage's
// package is up.
void FEGarageCurtain(bool show);
// The current sound set's sound of a front-end sound event.
void FEPlayEventSound(int type);
// A screen sound by its sound-set attribute (the event type read through
// that attribute).
void FEPlayScreenSound(uint32_t attribute);
// The dialog's second button, the one that confirms a question.
bool FEIsConfirmButton(uint32_t button);
// A data value through the screens' data access; `fallback` when it is not
// served.
int FEScreenInt(DALDataId id, int a = -1, int fallback = 0);
// A menu level of plain items (ids and their label hashes) handed to the
// menu: as its first level, or as the look-ahead of the highlighted item.
// Nothing without a menu.
void FEOpenMenuLevel(FEAnimMenu* menu, const std::vector<uint32_t>& ids, const std::vector<uint32_t>& texts,
                     bool first);
// The ids and label hashes of a group of the menu table, in table order.
void FEMenuGroupItems(uint32_t group, std::vector<uint32_t>& ids, std::vector<uint32_t>& texts);
