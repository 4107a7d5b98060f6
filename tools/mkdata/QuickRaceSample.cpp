#include "tools/mkdata/QuickRaceSample.h"

#include "attrib/Key.h"
#include "frontend/dal/DALLangHash.h"
#include "gameplay/GRaceParameters.h"
#include "tools/mkdata/SampleRoads.h"

namespace SampleData {

void AddQuickRace(Attrib::VaultWriter& w, uint32_t C, uint32_t raceRoot) {
    using R = GRaceParameters;
    const uint32_t int32 = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t text = Attrib::StringToKey("QZ::Reflection::Text");
    const uint32_t key = Attrib::StringToKey("GCollectionKey");
    for (uint32_t k : {R::kRaceKind, R::kRaceSubType, R::kNumLaps})
        w.Define(C, k, int32, 4);
    w.Define(C, R::kEventID, text, 4);
    w.Define(C, R::kTrackLayout, key, 4);
    w.Define(C, R::kOpponents, key, 4, true);

    const uint32_t race = Attrib::StringToKey(kQuickRaceCollection);
    w.AddCollection(C, race, raceRoot);
    w.SetText(C, race, R::kEventID, "QUICK");
    // A circuit race (kind 3, sub-type 0: race type 6).
    w.Set(C, race, R::kRaceKind, int32_t(3));
    w.Set(C, race, R::kRaceSubType, int32_t(0));
    w.Set(C, race, R::kNumLaps, int32_t(kQuickRaceLaps));
    w.Set(C, race, R::kTrackLayout, kSampleLayoutKey);
    // Each opponent is the race database's default one.
    uint32_t opponents[kQuickRaceOpponents];
    for (uint32_t& o : opponents)
        o = R::kDefaultOpponent;
    w.SetArray(C, race, R::kOpponents, 4, kQuickRaceOpponents, opponents);

    // The sample track under the tracks' root, its one layout the circuit's:
    // the races on it know their track (race days are made per track), and
    // its location code names it.
    constexpr uint32_t kTracksRoot = 0x41B22371u, kChildren = 0x916E0E78u;
    const uint32_t track = Attrib::StringToKey(kSampleTrackCollection);
    w.Define(C, DALLangHash::kLocationAttribute, int32, 4);
    w.AddCollection(C, kTracksRoot);
    w.SetArray(C, kTracksRoot, kChildren, 4, 1, &track);
    w.AddCollection(C, track, kTracksRoot);
    w.SetArray(C, track, kChildren, 4, 1, &kSampleLayoutKey);
    w.Set(C, track, DALLangHash::kLocationAttribute, kSampleTrackLocation);
}

} // namespace SampleData
