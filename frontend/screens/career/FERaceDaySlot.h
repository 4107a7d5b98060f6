#pragma once
// The custom-hub slot whose race day is being edited: set when the race-day
// event editor opens on a slot, read when the race day is created, saved or
// cancelled (also by the car select that saves a created challenge).
namespace FERaceDaySlot {
inline constexpr int kSlots = 5;
// The slot, 0-4.
int Active();
// False (the slot unchanged) for a slot outside 0-4.
bool SetActive(int slot);
} // namespace FERaceDaySlot
