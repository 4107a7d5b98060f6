#pragma once
// The creation record of a smackable prop: a world model (or a part broken
// off a car) that becomes a moving body; and what such a model offers the
// prop that takes it over.
#include "core/Hash.h"
#include "core/Matrix.h"
#include "core/UCOM.h"
#include "game/sim/SimObject.h"

#include <cstdint>

class IModel;
namespace CollisionGeometry {
struct Bounds;
}
namespace EventSequencer {
class IEngine;
}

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

// A world model's side of being a prop, found among the interfaces of the
// model's object. A model without it has no event sequence, counts as seen
// when it was in view, lies at distance 0, takes its bounds from the
// simulated model and goes (Release) wherever the prop lets it go.
class ISmackableModel : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ISmackableModel"; }
    explicit ISmackableModel(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ISmackableModel>()) {}

    // The model's event sequence, or null.
    virtual EventSequencer::IEngine* GetEventSequencer() = 0;
    // Drawn in the last frame.
    virtual bool IsVisible() const = 0;
    // The distance the model's drawing is judged at.
    virtual float GetModelDistance() const = 0;
    // The model's collision bounds record, or null.
    virtual const CollisionGeometry::Bounds* GetBoundsRecord() const = 0;
    // The prop has come to rest: the world takes the model back as a static
    // model at this transform.
    virtual void PlaceInWorld(const Matrix4& transform) = 0;
    // The prop rests where its model cannot be placed again (a part broken
    // off a car): the object that stands in for the model goes.
    virtual void ReleaseReplacement() = 0;

protected:
    ~ISmackableModel() override = default;
};

// Marks a model of placed scenery: such a prop is never released, demoted or
// destroyed with its prop.
class IPlaceableScenery : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IPlaceableScenery"; }
    explicit IPlaceableScenery(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IPlaceableScenery>()) {}

protected:
    ~IPlaceableScenery() override = default;
};
