/*
 * Answers online matchmaking's questions by copying data out of the career, its hubs and the race
 * database into plain records. Nothing is cached: the list of quick-match hubs is gathered anew on
 * each call, so an index below MatchHubCount holds only while the career's hubs stay the same.
 * Missing objects yield 0, false or a default record, and lists are cut to the size of the
 * receiving record.
 */
#include "gameplay/GOnlineMatchmakingCareer.h"

#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The hubs a quick match may name: neither career-flagged (6) nor custom.
std::vector<const GHub*> MatchHubs() {
    std::vector<const GHub*> out;
    if (const GCareer* career = GCareer::Get())
        for (const GHub* hub : career->Hubs())
            if (hub != nullptr && !hub->IsCareer() && !hub->IsCustomHub()) out.push_back(hub);
    return out;
}

} // namespace

int GOnlineMatchmakingCareer::MatchHubCount() {
    return int(MatchHubs().size());
}

// Indices run from 0 to MatchHubCount() - 1 in the order of the career's hubs; others give key 0.
uint32_t GOnlineMatchmakingCareer::MatchHubKey(int index) {
    const std::vector<const GHub*> hubs = MatchHubs();
    return index >= 0 && index < int(hubs.size()) ? hubs[size_t(index)]->GetCollectionKey() : 0;
}

bool GOnlineMatchmakingCareer::GetCustomRaceDay(int slot, OnlineCustomRaceDay& day, uint32_t& lighting) {
    // Set before the checks, so the caller gets the lighting even when the result is false; day is
    // then left untouched.
    lighting = Lighting();
    // Slots 0 to 4 only: any other would name the online game's own hub.
    if (slot < 0 || slot >= GKelmorathGame::kCustomHubs) return false;
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCustomHub(slot) : nullptr;
    if (hub == nullptr) return false;
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    day = OnlineCustomRaceDay();
    day.trackKey = record.GetTrack();
    day.difficulty = uint32_t(record.GetDifficulty());
    day.repairMarkers = uint32_t(record.GetRepairMarkers());
    // Cut to the array's size, since the loop below writes events[i] up to this count.
    day.eventCount = std::min<uint32_t>(record.GetNumEvents(), OnlineCustomRaceDay::kMaxEvents);
    for (uint32_t i = 0; i < day.eventCount; ++i) {
        const Gameplay::GHubEvent& e = record.GetEvent(int(i));
        day.events[i] = {e.raceKey, uint32_t(e.laps), uint32_t(e.lapRule)};
    }
    std::snprintf(day.name, sizeof day.name, "%s", record.GetRaceName());
    day.playMode = record.GetPlayMode();
    day.isShared = record.GetIsShared();
    day.flag = record.IsLoaded() ? 1 : 0;
    std::snprintf(day.guid, sizeof day.guid, "%s", record.GetGUID());
    for (int i = 0; i < OnlineCustomRaceDay::kCarModes; ++i)
        day.presetCars[i] = record.GetPresetCar(i);
    day.backupCarMode = uint32_t(record.GetBackupCarMode());
    day.isChallenge = record.IsChallenge() ? 1 : 0;
    return true;
}

void GOnlineMatchmakingCareer::GetHubRaces(int32_t hubId, OnlineHubRaces& races) {
    races = OnlineHubRaces();
    races.lighting = Lighting();
    const GCareer* career = GCareer::Get();
    const GHub* hub = career != nullptr ? career->FindHub(uint32_t(hubId)) : nullptr;
    if (hub == nullptr) return;
    // The count here and the keys below are asked for with the same true flag, so that index i
    // means the same race in both.
    races.count = std::min<uint32_t>(hub->GetRaceCount(true), OnlineHubRaces::kMaxRaces);
    const GRaceDatabase* database = GRaceDatabase::Get();
    for (uint32_t i = 0; i < races.count; ++i) {
        GRaceParameters* race =
            database != nullptr ? database->FindRace(hub->GetRaceKey(int(i), true)) : nullptr;
        // The race keeps its place, so later entries still line up with the hub's race indices.
        if (race == nullptr) continue; // both 0
        races.laps[i] = uint32_t(race->GetNumLaps());
        races.attribute[i] = uint32_t(race->GetIntAttribCC46590B());
    }
}

GOnlineMatchmakingCareer& TheOnlineMatchmakingCareer() {
    // Built on the first call; the reader installed with SetLightingWord is kept in this one
    // object.
    static GOnlineMatchmakingCareer career;
    return career;
}
