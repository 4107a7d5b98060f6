/*
 * Clears one custom hub's race day: the slot is checked, then event progress, hub and career entry
 * are reset in turn, and a missing progress table or career is skipped.
 */
#include "frontend/dal/DALRaceDay.h"

#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/RaceProgressTable.h"

namespace DALRaceDayCommands {

bool DeleteRaceDay::Execute() {
    GKelmorathGame* game = GKelmorathGame::Get();
    GHub* hub = game != nullptr && mSlot >= 0 && mSlot < GKelmorathGame::kCustomHubs
                    ? game->GetCustomHub(mSlot)
                    : nullptr;
    if (hub == nullptr) return false;
    // The event hashes come from the hub itself, so they are read before the hub is reset.
    if (RaceProgressTable* progress = RaceProgressTable::Get())
        for (uint32_t i = 0; i < hub->GetRaceCount(true); ++i)
            progress->ResetRecord(hub->GetRaceEventIDHash(int(i)));
    hub->ResetCustomRaceDay();
    if (GCareer* career = GCareer::Get()) career->ResetHubEntry(*hub);
    hub->Reset();
    return true;
}

} // namespace DALRaceDayCommands
