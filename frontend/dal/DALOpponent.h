#pragma once
// The opponent sub-layer (ids 18000-18010): one opponent of the current
// event, named by its 32-bit key in selector a (the heat in selector b):
// its heat results, its event standing, its share of the prize money, its
// name and a status text. And the pre-race matchup: the racers of the race
// about to start with their cars' short names and ratings, in the order the
// matchup screen asks for, each with the side it is on.
#include "frontend/dal/DALInterface.h"

#include <cstdint>

struct GRacerInfo;
class GOpponent;

class DALOpponent : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 18;
    // The current hub's prize scheme (1 or 2) and the event race's purse.
    static constexpr uint32_t kPrizeScheme = 0x53C36D25;
    static constexpr uint32_t kNoFinishText = 0xDBD14921;

    // The opponent manager exists and has an opponent under key a.
    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
};

// An opponent's kind: 1 local player, 2 local computer driver, 3 remote
// player, 4 remote computer driver, 0 another participant.
int OpponentKind(const GOpponent* opponent);
// The integer attribute 0xC2D5790C of a racer's driver record (0 without
// one): 2 and 3 mark the rival side.
int RacerDriverSide(const GRacerInfo& racer);

namespace DALRacerCommands {

class PreRaceMatchupInfo : public DLCommandObject {
public:
    static constexpr int kEntries = 8;
    static constexpr uint32_t kNoLabel = 0x881F8EFA;
    static constexpr uint32_t kSideAttribute = 0xC2D5790C;
    struct Entry {
        GRacerInfo* racer = nullptr;
        float rating = 0.0f;
        uint32_t carName = kNoLabel; // the label key of the car's short name
        uint8_t valid = 0;
    };

    // Sort mode 0 by rating, 1 by the opponents' order, 2 group 0 first.
    explicit PreRaceMatchupInfo(int mode) : mMode(mode) {}
    bool Execute() override;

    // Per entry; an index outside 0-7 or an empty entry gives none, 0 or
    // false.
    const char* GetName(int i) const;
    const char* GetCarName(int i) const;
    float GetRating(int i) const;
    bool IsValid(int i) const;
    bool IsPlayer(int i) const;
    // 1 the first local player's racer, 2 the last local player's, 3 a
    // rival, else 0.
    int GetSide(int i) const;

    int mMode;
    int mLayout = 0; // 3 kinds 1-2, 2 kinds 6-7, 1 kinds 8-10, 0 kinds 3-5
    int mCount = 0;
    Entry mEntries[kEntries];
};

} // namespace DALRacerCommands
