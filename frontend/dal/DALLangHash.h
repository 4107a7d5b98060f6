#pragma once
// The language-hash sub-layer (ids 4000-4017): game values turned into keys
// of the language tables (units, reward kinds, locations, race kinds, item
// and status codes) and distances and speeds converted into the units the
// player chose (option 5052: 1 metric, any other value imperial).
#include "frontend/dal/DALInterface.h"

#include <cstdint>

class DALLangHash : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 4;
    // The attribute of a gameplay collection that holds its location code.
    static constexpr uint32_t kLocationAttribute = 0xF77B36C2;

    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
};
