#pragma once
// What the lighting takes from the car rendering above it. Until the car
// rendering installs its object the null one answers: no vehicle is followed
// (headlight records keep their values), the mip-map bias table and the car render start do nothing.
#include "core/Service.h"

namespace render {

class LightingCars {
public:
    virtual ~LightingCars() = default;
    // The render matrix of the live, loaded, visible vehicle connection the
    // player view (0 or 1) follows: its translation row and first row. False
    // when no connection matches.
    virtual bool FollowedCarMatrix(int player, float position[3], float direction[3]) = 0;
    virtual void UpdateMipMapBias() = 0;
    virtual void StartCarRendering() = 0;
};
class NullLightingCars final : public LightingCars {
public:
    bool FollowedCarMatrix(int, float[3], float[3]) override { return false; }
    void UpdateMipMapBias() override {}
    void StartCarRendering() override {}
};
using LightingCarsService = Service<LightingCars, NullLightingCars>;

} // namespace render
