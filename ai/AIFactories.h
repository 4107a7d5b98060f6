#pragma once
// The factory families through which every AI part of a vehicle is created
// by class name: driver behaviours, actions, goals, strategies, tactics,
// mistake containers, mistakes, vehicle controllers and single controls (the
// AI's simulation activities use Sim::ActivityFactory). Each class registers
// itself with a static Prototype of its family under the UCrc32 of its class
// name, e.g.
//
//     static AIGoalFactory::Prototype sRegister(UCrc32("AIGoalRacer"), &AIGoalRacer::Construct);
//
// Creation looks the name's key up in the family; a name without a
// registration gives null and the caller carries on without that part.
#include "core/Factory.h"
#include "core/Hash.h"

#include <utility>

class ISimable;
class IVehicle;
class IVehicleAI;
class IChassis;
class ITransmission;
class Behavior;
struct BehaviorParams;
class AIVehicle;
class AIAction;
class AIGoal;
class AIStrategy;
class AITactic;
class AIMistakeContainer;
class AIMistake;
class AIVehicleController;
class AIVehicleControl;

// The creation record of every action: the vehicle that owns the driver.
struct AIActionParams {
    ISimable* simable = nullptr;
};

// The creation record of a strategy: the vehicle and its driver.
struct AIStrategyParams {
    ISimable* simable = nullptr;
    AIVehicle* vehicle = nullptr;
};

// The creation record of a tactic: the vehicle, the strategy that runs the
// tactic and the driver.
struct AITacticParams {
    ISimable* simable = nullptr;
    AIStrategy* strategy = nullptr;
    AIVehicle* vehicle = nullptr;
};

// The creation record of a mistake container: its driver.
struct AIMistakeContainerParams {
    AIVehicle* vehicle = nullptr;
};

// The creation record of a mistake: its driver.
struct AIMistakeParams {
    AIVehicle* vehicle = nullptr;
};

// What a vehicle controller and its controls work on. The controller holds
// one and refreshes it before every update and reset; any interface may be
// null.
struct AIVehicleControlParams {
    AIVehicle* owner = nullptr;
    ISimable* simable = nullptr;
    IVehicle* vehicle = nullptr;
    IVehicleAI* vehicleAI = nullptr;
    IChassis* chassis = nullptr;
    ITransmission* transmission = nullptr;
};

// The families. The driver behaviours share the family of every behaviour.
using AIBehaviorFactory = UCOM::Factory<const BehaviorParams&, Behavior, UCrc32>;
using AIActionFactory = UCOM::Factory<AIActionParams*, AIAction, UCrc32>;
using AIGoalFactory = UCOM::Factory<ISimable*, AIGoal, UCrc32>;
using AIStrategyFactory = UCOM::Factory<AIStrategyParams*, AIStrategy, UCrc32>;
using AITacticFactory = UCOM::Factory<AITacticParams*, AITactic, UCrc32>;
using AIMistakeContainerFactory = UCOM::Factory<AIMistakeContainerParams*, AIMistakeContainer, UCrc32>;
using AIMistakeFactory = UCOM::Factory<AIMistakeParams*, AIMistake, UCrc32>;
using AIVehicleControllerFactory = UCOM::Factory<AIVehicle*, AIVehicleController, UCrc32>;
using AIVehicleControlFactory = UCOM::Factory<AIVehicleControlParams&, AIVehicleControl, UCrc32>;

namespace AI {

// The key a class registers under: the lookup2 key of the name's bytes
// without the terminator; 0 for a null or empty name.
constexpr UCrc32 ClassKey(const char* name) {
    return UCrc32(HashString32(name));
}

// Creates the class registered under `name` in `Family` from `argument`;
// null when no class of the family has the name's key. The caller owns the
// result.
template <class Family, class Argument> auto Create(const char* name, Argument&& argument) {
    return Family::CreateInstance(ClassKey(name), std::forward<Argument>(argument));
}

} // namespace AI
