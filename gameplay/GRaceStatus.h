#pragma once
// The race status as the drawn cars read it: whether a race with parameters
// runs, each racer's record (human or not, its two names) and the race's
// mode attribute. The running race installs its status; without one there
// are no race parameters and no racer records.
#include <cstdint>

class ISimable;

class GRacerInfo {
public:
    virtual ~GRacerInfo() = default;
    virtual bool GetIsHuman() const = 0;
    virtual const char* GetName() const = 0;
    // The racer record's second name field.
    virtual const char* GetSecondName() const = 0;
};

class GRaceStatus {
public:
    // The race parameters' mode attribute.
    static constexpr uint32_t kRaceModeKey = 0xB35F38C2;

    virtual ~GRaceStatus() = default;
    virtual bool HasRaceParameters() const = 0;
    // The mode attribute of the race parameters (0 without).
    virtual uint32_t GetRaceMode() const = 0;
    // The vehicle's racer record, or null.
    virtual GRacerInfo* GetRacerInfo(const ISimable* simable) const = 0;

    // The installed status, or null; Install returns the previous one.
    static GRaceStatus* Get();
    static GRaceStatus* Install(GRaceStatus* status);
};
