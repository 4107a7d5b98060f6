#pragma once
// The race-day commands the hub map uses on the five custom race days.
#include "frontend/dal/DALInterface.h"

namespace DALRaceDayCommands {

// Forgets the race day of a custom hub slot (0-4): the hub's record, the
// progress of its events and its career entry are cleared.
class DeleteRaceDay : public DLCommandObject {
public:
    explicit DeleteRaceDay(int slot) : mSlot(slot) {}
    bool Execute() override;
    int mSlot;
};

} // namespace DALRaceDayCommands
