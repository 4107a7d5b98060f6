#pragma once
// The front-end simulation ("FESimActivity"): the game activity of the
// simulation the garage runs while a car is on the dynamometer. The dyno
// screen asks for its car through CreateDynoVehicle, which starts this
// simulation when none runs and makes the car from the physics collection
// and the configuration at the garage's marker; the end of the dyno removes
// the car and ends the simulation it started.
//
// The front end has no track: the car stands in the garage's own small
// world (kGarageWorldBundle: its marker and the floor's collision), loaded
// for the run when no other world's collision is in and put away at the
// run's end, so that the next track makes its collision afresh.
#include "attrib/Instance.h"
#include "core/Vector.h"
#include "game/sim/Activity.h"
#include "game/sim/Simable.h"

class RideInfo;

class FESimActivity : public Sim::Activity {
public:
    static constexpr const char* kName = "FESimActivity";
    static constexpr const char* kGarageWorldBundle = "FRONTEND\\GARAGE.BUN";

    explicit FESimActivity(const Sim::Param& param);
    ~FESimActivity() override;
    static Sim::IActivity* Construct(Sim::Param param);

    // The live activity, null when none.
    static FESimActivity* Current() { return sCurrent; }

    // Starts the front-end simulation when none runs, then makes the car of
    // the physics collection (class pvehicle) and configuration on the
    // spot, replacing an earlier one. False when another simulation runs,
    // the collection is not a pvehicle or the car could not be made.
    static bool CreateDynoVehicle(const Attrib::Instance& physics, const RideInfo* ride, int flag);
    // Where the dyno car is made: the garage's world marker when the loaded
    // world has one, else the origin.
    static Vector3 DynoCarPosition();
    // Removes the car, ends the simulation CreateDynoVehicle started and
    // puts away the garage world it loaded.
    static void DynoEnded();
    // True while the garage world the dyno loaded is in.
    static bool GarageWorldLoaded();

    ISimable* GetDynoVehicle() const { return ISimable::FindInstance(mCar); }

private:
    void RemoveCar();

    HSIMABLE mCar = nullptr;
    bool mStartedForDyno = false; // this simulation was started for the dyno car
    static inline FESimActivity* sCurrent = nullptr;
};
