#pragma once
// The collision bounds record of a world model: its prop side's record when
// its object has one, else the simulated model's own; null without either.
#include "game/sim/Model.h"
#include "vehicle/behavior/SmackableParams.h"

namespace CollisionGeometry {
struct Bounds;
}

inline ISmackableModel* SmackableSideOf(IModel* model) {
    if (model == nullptr) return nullptr;
    UCOM::Object* object = static_cast<UCOM::IUnknown*>(model)->GetOwner();
    return object != nullptr ? object->QueryInterface<ISmackableModel>() : nullptr;
}

inline const CollisionGeometry::Bounds* ModelBoundsOf(IModel* model) {
    if (const ISmackableModel* side = SmackableSideOf(model)) return side->GetBoundsRecord();
    const auto* simulated = dynamic_cast<const Sim::Model*>(model);
    return simulated != nullptr ? static_cast<const CollisionGeometry::Bounds*>(simulated->GetBounds())
                                : nullptr;
}
