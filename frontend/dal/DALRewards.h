#pragma once
// The rewards sub-layer (ids 16000-16003): how many rewards a reward list
// holds, whether markers of a type are owned and which icon a marker type
// shows; the commands that copy a reward list out and use a marker (the
// bonus codes' grants are the code table's, frontend/dal/EasterEggs.h).
#include "frontend/dal/DALInterface.h"

#include <cstdint>

class DALRewards : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 16;

    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
};


namespace DALRewardsCommands {
inline constexpr int kRewardListEntries = 5;
inline constexpr int kRewardLists = 4;
} // namespace DALRewardsCommands

class DL_RW_GetListOfRewards : public DLCommandObject {
public:
    explicit DL_RW_GetListOfRewards(int list) : mList(list) {}
    bool Execute() override;
    int mList;
    int mCount = 0;
    uint32_t mEntries[DALRewardsCommands::kRewardListEntries][3] = {};
};

class DL_RW_UtilizePlayerMarker : public DLCommandObject {
public:
    explicit DL_RW_UtilizePlayerMarker(int type) : mType(type) {}
    bool Execute() override;
    int mType;
};
