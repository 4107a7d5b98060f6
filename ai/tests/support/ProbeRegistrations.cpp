#include "ai/tests/support/ProbeRegistrations.h"
#include "ai/AIFactories.h"

namespace {

// Never dereferenced: the pointer only carries the argument back to the test.
AIGoal* ConstructProbeGoal(ISimable* simable) {
    return reinterpret_cast<AIGoal*>(simable);
}

AIVehicleControl* ConstructProbeControl(AIVehicleControlParams& params) {
    return reinterpret_cast<AIVehicleControl*>(&params);
}

AIGoalFactory::Prototype sProbeGoal(AI::ClassKey(AITest::kProbeGoalName), &ConstructProbeGoal);
AIVehicleControlFactory::Prototype sProbeControl(AI::ClassKey(AITest::kProbeControlName),
                                                 &ConstructProbeControl);

} // namespace
