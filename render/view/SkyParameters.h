#pragma once
// The sky parameter set: one object made at the renderer start that blends
// five attribute collections by the sun's height into a block of 33 floats
// the effects read, and keeps the sun and second-light directions with
// their far positions.
#include "attrib/Gen.h"

#include <cstdint>

namespace render {

class SkyParameters {
public:
    static constexpr uint32_t kClassKey = 0x399ED882u;
    static constexpr uint32_t kLayoutSize = 100;
    static constexpr int kBlockSize = 33;
    // Collections A to E.
    static constexpr uint32_t kCollections[5] = {0x3DCFA673u, 0xB902CFADu, 0x59C373C3u, 0xD835D0C8u,
                                                 0x796D5F9Au};
    using Instance = Attrib::Gen::TypedInstance<kClassKey, kLayoutSize>;

    // Binds the five collections (an absent one reads zeros), sets the
    // defaults, copies the sun and updates with 0.1.
    void Create();
    // Copies the sun direction and the second light direction from the
    // time-of-day lighting, with their far positions (× 100,000, w 1).
    void UpdateSun();
    // Blends the block for the sun's height and the blend value x.
    void Update(float x);
    void SetCarLotValue(int32_t value) { carLotValue_ = value; }

    // What the effects read: the water animation speed, the colour of the
    // world environment map (block 8-11), the ambient colour (block 0-3)
    // with the world-lighting word (the car-lot word), the light vector
    // (the sun direction).
    float SpeedScale() const { return speed_; }
    const float* SpecularColour() const { return block_ + 8; }
    const float* AmbientColour() const { return block_; }
    bool WorldLighting() const { return carLotValue_ != 0; }
    const float* LightVector() const { return sunDirection_; }

    const float* Block() const { return block_; }
    float BlendFactor() const { return blendFactor_; }
    const float* SunDirection() const { return sunDirection_; }
    const float* SunFarPosition() const { return sunFar_; }
    const float* SecondDirection() const { return secondDirection_; }
    const float* SecondFarPosition() const { return secondFar_; }
    int32_t CarLotValue() const { return carLotValue_; }

private:
    // block entries := from + x × (to − from) for the entries the
    // collections feed; the others keep their values.
    void Blend(float* block, const Instance& to, const Instance& from, float x) const;

    float speed_ = 1.0f;
    int32_t carLotValue_ = 0;
    Instance collections_[5];
    float blendFactor_ = 0.0f;
    float block_[kBlockSize] = {};
    float sunDirection_[4] = {};
    float sunFar_[4] = {};
    float secondDirection_[4] = {};
    float secondFar_[4] = {};
};

} // namespace render
