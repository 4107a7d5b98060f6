#pragma once
// The game activities with which the simulation is started for a race or a
// career visit: "QuickGame" and "CareerGame" (a quick game that plays a
// career). Starting one creates its child activities by name, in this order:
// the avoidables, cop and traffic managers, the parked-car spawner, the road
// path finder, the gameplay activity, the GPS, the cinematic listener and the
// crowd animation. A name without a registered class is skipped with a
// diagnostic. The game releases its children when it ends.
#include "game/sim/Activity.h"

namespace Sim {

class QuickGame : public Activity {
public:
    static constexpr const char* kChildNames[] = {
        "AvoidableManager", "AICopManager", "AITrafficManager",    "AIParkedCarSpawner", "AStarSearch",
        "GameplayActivity", "Gps",          "NISListenerActivity", "CrowdAnimActivity"};
    static constexpr unsigned kNumChildren = sizeof(kChildNames) / sizeof(kChildNames[0]);

    explicit QuickGame(const Param& param);
    ~QuickGame() override;
    static IActivity* Construct(Param param);

    // The child made for a name, null when skipped.
    IActivity* GetChild(unsigned index) const { return index < kNumChildren ? mChildren[index] : nullptr; }

private:
    IActivity* mChildren[kNumChildren] = {};
};

class CareerGame : public QuickGame {
public:
    explicit CareerGame(const Param& param) : QuickGame(param) {}
    static IActivity* Construct(Param param);
};

} // namespace Sim
