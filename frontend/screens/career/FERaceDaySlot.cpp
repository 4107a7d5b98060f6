/*
 * Keeps the slot in one byte shared by all callers, starting at 0, so Active() is in range before
 * any SetActive.
 */
#include "frontend/screens/career/FERaceDaySlot.h"

namespace {
unsigned char gActive = 0;
} // namespace

namespace FERaceDaySlot {
int Active() {
    return gActive;
}
bool SetActive(int slot) {
    if (slot < 0 || slot >= kSlots) return false;
    gActive = static_cast<unsigned char>(slot);
    return true;
}
} // namespace FERaceDaySlot
