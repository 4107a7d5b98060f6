#pragma once
// Force fields: objects that take hold of the model and smoke-ball particles
// passing near them and steer them. The emitter system keeps the registered
// fields; the simulation of the shared clouds applies those whose bounds
// overlap a cloud's. The one kind is the wheel-well field, a polyline a
// car places along a wheel well, which catches young, small particles,
// drags them along it and throws them out beside its start. Game thread.
#include <cstdint>

namespace render {

struct EmitterData;
struct eView;

// A particle's field state: free, released for good, or else the index of
// the segment it follows.
constexpr uint16_t kFieldFree = 0xFFFF;
constexpr uint16_t kFieldReleased = 0xFFFE;

class IAcidForceField {
public:
    virtual ~IAcidForceField() = default;
    virtual bool Overlaps(const float boundsMin[3], const float boundsMax[3]) const = 0;
    // Life is the remaining life in 1/1024 s, after this update's ageing.
    virtual void Apply(const EmitterData& data, float position[3], float velocity[3], float acceleration[3],
                       float& life, uint16_t& state, float dt) = 0;
    virtual void DebugDraw(const eView& view) = 0;
};

class WheelWellForceField final : public IAcidForceField {
public:
    static constexpr int kMaxPoints = 8;

    WheelWellForceField(int pointCount, float radius);
    // Stores the point and grows the bounds round it by the radius (they
    // never shrink).
    void SetPoint(int index, const float p[3]);
    void SetStrength(float unitsPerSecond) { strength_ = unitsPerSecond; }

    bool Overlaps(const float boundsMin[3], const float boundsMax[3]) const override;
    void Apply(const EmitterData& data, float position[3], float velocity[3], float acceleration[3],
               float& life, uint16_t& state, float dt) override;
    // The polyline as a ribbon of the field's radius in the immediate
    // geometry, shaded by strength and fading along it.
    void DebugDraw(const eView& view) override;

    const float* BoundsMin() const { return boundsMin_; }
    const float* BoundsMax() const { return boundsMax_; }

private:
    float points_[kMaxPoints][3] = {};
    int pointCount_;
    float strength_ = 0;
    float radius_;
    float boundsMin_[3];
    float boundsMax_[3];
};

namespace EmitterSystem {

void AddForceField(IAcidForceField* field);
// The owner removes a field before destroying it.
void RemoveForceField(IAcidForceField* field);
int ForceFieldCount();
// The registered fields overlapping the box, in list order, into out (at
// most max); their count.
int OverlappingForceFields(const float boundsMin[3], const float boundsMax[3], IAcidForceField** out,
                           int max);

} // namespace EmitterSystem
} // namespace render
