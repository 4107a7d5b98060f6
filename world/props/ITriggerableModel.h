#pragma once
// A model that carries a trigger box which can turn it into a prop: the
// world's props and the detached parts of cars. A smackable places the box
// of the model it flies as.
#include "core/Matrix.h"

class ITriggerableModel {
public:
    virtual ~ITriggerableModel() = default;
    // Places the model's trigger box at the matrix; disarmed unless keepArmed.
    virtual void PlaceTrigger(const Matrix4& matrix, bool keepArmed) = 0;
};
