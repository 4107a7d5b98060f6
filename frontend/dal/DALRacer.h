#pragma once
// The racer sub-layer (ids 1000-1120): values of the race being driven for
// the HUD, the pause and result screens and the racer display commands,
// read from the live race status and its racers at the moment of the call
// and converted into display units (option 5052: 1 metric, 0 imperial).
// Selector a names a racer by row: 0 the first local player, 1 the last, 2
// to 9 the racer in place 1 to 8 (the lower slot when two share a place);
// in drag races whose attribute 0x5C76C761 reads 0, row 0 is the first
// local player's slot and row 1 slot 1. Without a race status every id
// answers false.
#include "frontend/dal/DALInterface.h"

struct GRacerInfo;
class GRaceStatus;

class DALRacer : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 1;

    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
};

// The racer a row names, and its slot; null (slot -1) when none.
GRacerInfo* ResolveRacerRow(GRaceStatus* race, int row, int* slot = nullptr);
