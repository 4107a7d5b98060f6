#include "tools/mkdata/CareerSample.h"
#include "tools/mkdata/QuickRaceSample.h"

#include "attrib/Key.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceParameters.h"

namespace SampleData {

namespace {

struct CareerHub {
    uint32_t tier, hub;
    const char* name;
    int number; // on the career map; -1 for none
    uint32_t race;
};

} // namespace

void AddCareerHubs(Attrib::VaultWriter& w, uint32_t C) {
    using Game = GKelmorathGame;
    const uint32_t key = Attrib::StringToKey("GCollectionKey");
    w.Define(C, Game::kTrack, key, 4);
    const uint32_t track = Attrib::StringToKey(kSampleTrackCollection);
    const uint32_t quickRace = Attrib::StringToKey(kQuickRaceCollection);
    // The new career's race: the quick race's circuit under a name of its own.
    w.AddCollection(C, Game::kNewCareerRace, quickRace);
    w.SetText(C, Game::kNewCareerRace, GRaceParameters::kEventID, "PROLOGUE");
    const CareerHub hubs[] = {{Game::kNewCareerTier, Game::kNewCareerHub, "PROLOGUE", -1, Game::kNewCareerRace},
                              {Game::kStartTier, Game::kStartHub, "FIRST HUB", 0, quickRace}};
    for (const CareerHub& h : hubs) {
        w.AddCollection(C, h.tier, Game::kTierParent);
        w.SetArray(C, h.tier, Game::kTierHubList, 4, 1, &h.hub);
        w.AddCollection(C, h.hub, Game::kHubParent);
        w.SetText(C, h.hub, Game::kLocationName, h.name);
        w.Set(C, h.hub, Game::kHubFlags, GHub::kCareerHubFlags);
        if (h.number >= 0) w.Set(C, h.hub, GHub::kHubNumber, int32_t(h.number));
        w.Set(C, h.hub, Game::kTrack, track);
        w.SetArray(C, h.hub, GHub::kRaceList, 4, 1, &h.race);
    }
}

} // namespace SampleData
