#pragma once
// The event sub-layer (ids 3000-3068): a race event's length, laps, type,
// discipline, names and preview images, whether it is new, and the play
// situation (career, two players, online). It reads the race definitions,
// the live race, the current event and hub, the race progress table and the
// other sub-layers at the moment of the call; while no race database exists
// every id is unavailable.
#include "frontend/dal/DALInterface.h"

#include <cstdint>

class GRaceParameters;

class DALEvent : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 3;

    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;

    // The two-player flag last given to id 3035.
    static bool GetTwoPlayerFlag();
};

// Race type 0-31 to the front end's mode id 11-40 (0 for 15, 22 and any
// other value), and back (-1 for anything that is not a mode id).
int RaceTypeToModeId(int raceType);
int ModeIdToRaceType(int modeId);
// The discipline of a race type: 1 grip, 2 drift, 3 drag, 4 speed, 0 none.
int RaceTypeToDiscipline(int raceType);
// The race kind of id 3014: 1-10, -1 kept, any other value 0.
int RaceTypeToEventKind(int raceType);
// The race an id of this layer talks about: selector a = -1 the live race
// (else the race being started), otherwise the race of event-ID hash a.
GRaceParameters* EventRaceOf(int a);

namespace DALEventCommands {

// The record shown beside an event: input the race collection key.
class GetEventScoresRecordsInfo : public DLCommandObject {
public:
    explicit GetEventScoresRecordsInfo(uint32_t raceKey) : mRaceKey(raceKey) {}
    bool Execute() override;

    uint32_t mRaceKey;
    uint32_t mRecordLabel = 0;
    int mRecordValue = 0;
    int mPlayerValue = 0;
    const uint32_t* mHubEntry = nullptr; // the hub's record entry, null when absent
    int mTargetValue = 0;
    uint32_t mTargetLabel = 0;
    bool mFound = false;
    uint32_t mHubValue = 0;
};

} // namespace DALEventCommands
