#pragma once
// The memory-card data-access sub-layer: the save values the front end reads
// through data ids 19000 to 19015. Served here: the game version (19010) and
// its validity (19011).
#include "frontend/dal/DALInterface.h"

class DALMemcard : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 19;
    static constexpr DALDataId kIdGameVersion = 19010;
    static constexpr DALDataId kIdGameVersionValid = 19011;

    DALMemcard() : DALInterface(kSubLayerIndex) {}

    // Memory-card support on, the manager present with its device ready, and
    // the front-end memory-card interface present.
    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool SetFloat(DALDataId id, float value, int a, int b, int c) override;
    // 19010: 1; 19011 with a version in `a`: 1 when it is 1, else 0.
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
};
