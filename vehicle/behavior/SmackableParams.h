#pragma once
// The creation record of a smackable prop: a world model (or a part broken
// off a car) that becomes a moving body.
#include "core/Hash.h"
#include "core/Matrix.h"
#include "game/sim/SimObject.h"

#include <cstdint>

class IModel;

struct SmackableParams : Sim::Param {
    static constexpr UCrc32 kType{"SmackableParams"};
    SmackableParams() : Sim::Param(kType, this) {}
    SmackableParams(const SmackableParams&) = delete;
    SmackableParams& operator=(const SmackableParams&) = delete;

    Matrix4 transform{}; // world transform, position in the fourth row
    uint32_t kind = 0;   // its low byte is kept by the prop
    IModel* model = nullptr;
    uint8_t forced = 0;      // made even when the budgets are tight
    uint8_t keepDynamic = 0; // never settles back into a static model
};
