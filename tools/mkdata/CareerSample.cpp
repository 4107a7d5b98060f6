#include "tools/mkdata/CareerSample.h"
#include "tools/mkdata/QuickRaceSample.h"

#include "attrib/Key.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceParameters.h"

#include <string>

namespace SampleData {

namespace {

constexpr const char* kFirstHubRace = "first_hub_race";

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
    w.SetLayoutText(C, Game::kNewCareerRace, 0, "prologue_race");
    w.SetLayoutText(C, Game::kNewCareerRace, 4, "gameplay/race/prologue_race");
    // One lap, as the hub's event below: a career's runs race both, and each
    // lap is some five thousand frames more of every one of them.
    SetRaceLaps(w, C, Game::kNewCareerRace, 1);
    // The first hub's event: the quick race's circuit again, named in its
    // layout as the hub's events are (the front end keys its rows and its
    // results by that name).
    const uint32_t hubRace = Attrib::StringToKey(kFirstHubRace);
    w.AddCollection(C, hubRace, quickRace);
    // Its event id is that name too: the hub's rows name their events by the
    // event found under it.
    w.SetText(C, hubRace, GRaceParameters::kEventID, kFirstHubRace);
    w.SetLayoutText(C, hubRace, 0, kFirstHubRace);
    w.SetLayoutText(C, hubRace, 4, (std::string("gameplay/race/") + kFirstHubRace).c_str());
    SetRaceLaps(w, C, hubRace, 1);
    const CareerHub hubs[] = {{Game::kNewCareerTier, Game::kNewCareerHub, "PROLOGUE", -1, Game::kNewCareerRace},
                              {Game::kStartTier, Game::kStartHub, "FIRST HUB", 0, hubRace}};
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
    // What an event pays: a base amount and one by place, so that a hub's
    // race scores and its first result sets the event's record.
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    const uint32_t T = GEvent::kTuningClass, D = Attrib::kDefaultCollectionKey;
    w.AddClass(T, 0);
    w.Define(T, GEvent::kBaseReward, floatType, 4);
    w.Define(T, GEvent::kPlaceRewards, floatType, 4, true);
    w.AddCollection(T, D);
    w.Set(T, D, GEvent::kBaseReward, 500.0f);
    const float byPlace[4] = {2000.0f, 1500.0f, 1000.0f, 500.0f};
    w.SetArray(T, D, GEvent::kPlaceRewards, 4, 4, byPlace);
}

} // namespace SampleData
