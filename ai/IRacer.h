#pragma once
// A racer's link to the race: the race status places the car on the grid,
// switches its race mode and returns it to plain racing.
#include "core/UCOM.h"
#include "core/Vector.h"

// Where and how a racer starts.
struct RacerStartRecord {
    Vector3 position;
    float speed; // m/s
    Vector3 forward;
    float heat;
};

class IRacer : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IRacer"; }
    explicit IRacer(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IRacer>()) {}

    virtual void StartRace(const RacerStartRecord& record) = 0;
    // 0 grip or no race, 1 drag, 2 drift, 3 speed challenge.
    virtual void SetRaceState(int mode) = 0;
    virtual void ResetRaceState() = 0;
    virtual bool IsSlowStarter() const = 0;

protected:
    ~IRacer() override = default;
};
