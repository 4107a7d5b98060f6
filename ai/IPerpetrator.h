#pragma once
// What every car that can commit an offence carries: its pursuit heat, its
// offence counters and values the pursuit and race code store and read, its
// record in the race and the time of its last insurance claim.
#include "core/UCOM.h"

#include <cstdint>

struct GRacerInfo;

class IPerpetrator : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IPerpetrator"; }
    explicit IPerpetrator(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IPerpetrator>()) {}

    virtual float GetHeat() const = 0;
    virtual void SetHeat(float heat) = 0; // at most 5
    virtual bool HasHeatChangedOffRace() const = 0;
    virtual void IgnoredValue(int value) = 0; // takes a value, does nothing
    virtual int GetOffenceValue() const = 0;
    virtual void SetOffenceValue(int value) = 0;
    virtual bool IsRacingWithTarget() const = 0;
    virtual bool QueryFalse8() const = 0; // false
    virtual bool GetFlagA() const = 0;
    virtual bool GetFlagB() const = 0;
    virtual bool GetImpactRatio(float* out) const = 0;
    // Count only while a race status exists that allows it.
    virtual void AddOffenceB(int value) = 0;
    virtual void AddOffenceA(int value) = 0;
    virtual int GetOffenceA() const = 0;
    virtual int GetOffenceB() const = 0;
    virtual void ClearOffences() = 0;
    virtual void SetRacerRecord(GRacerInfo* record) = 0;
    virtual GRacerInfo* GetRacerRecord() const = 0;
    virtual float GetLastClaimTime() const = 0;
    virtual void RaisePeakValue(float value) = 0;
    virtual float GetPeakValue() const = 0;

protected:
    ~IPerpetrator() override = default;
};
