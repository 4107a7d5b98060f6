/*
 * Registers the constructor of the passive driver with the behavior factory, so that the driver
 * can be built by class key.
 */
#include "ai/AIVehicleEmpty.h"

#include "ai/AIFactories.h"

namespace {

AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleEmpty"), &AIVehicleEmpty::Construct);

} // namespace

AIVehicleEmpty::AIVehicleEmpty(const BehaviorParams& params)
    : AIVehicle(params, kDefaultRate, 0.0f, Sim::TASK_MODE_ELAPSED) {}

Behavior* AIVehicleEmpty::Construct(const BehaviorParams& params) {
    return new AIVehicleEmpty(params);
}
