#pragma once
// Slip-streaming between cars: every chassis is a drafter, keeps its zones
// behind the car and a contact record for each other car near them.
#include "core/Listable.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

class ISimable;
struct DraftZonePair;

enum eDrafterList : unsigned { DRAFTER_LIST_ALL = 0, NUM_DRAFTER_LISTS = 16 };

// What one car keeps about another car's zones and its own place in them.
struct DraftContact {
    bool inside = false;
    float distanceFraction = 1.0f;
    float lateralFraction = 1.0f;
    float holdTimer = 0.0f; // s, up to 5 while inside, counting down outside
    float otherSpeed = 0.0f;
    Vector3 zoneDirection{};
    float zoneAngle = 0.0f;
};

class IDrafter : public UCOM::IUnknown,
                 public UTL::ListableSet<IDrafter, 12, eDrafterList, NUM_DRAFTER_LISTS> {
public:
    static const char* IdName() { return "IDrafter"; }
    explicit IDrafter(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IDrafter>()) {}

    virtual void UpdateDraftZone() = 0;
    virtual bool IsBeingDrafted() const = 0;
    virtual bool IsDrafting() const = 0;
    virtual void ComputeDraftAmount() = 0;
    virtual float GetDraftAmount() const = 0;
    // This car's draft value on the car with that key; 0 without a contact.
    virtual float GetDraftOn(uint32_t key) const = 0;
    virtual float GetDraftedAmount() const = 0;
    virtual void ComputeDraftedAmount(float dt) = 0;
    virtual const DraftZonePair& GetDraftZone() const = 0;
    virtual DraftContact& FindContact(IDrafter* other) = 0;
    virtual void ProcessContact(IDrafter* other, float dt) = 0;
    virtual void GetDraftForce(Vector3& out) const = 0;
    virtual ISimable* GetSimable() const = 0;

    static unsigned Count() { return ListableSet::Count(DRAFTER_LIST_ALL); }
    static IDrafter* Get(unsigned i) { return ListableSet::Get(DRAFTER_LIST_ALL, i); }

protected:
    ~IDrafter() override = default;
    friend class Chassis;
};

// The once-per-step drafting pass: every drafter places its zones, then each
// considers every other drafter with a body and sums its draft, then each
// learns how much it is drafted.
void UpdateDrafters(float dt);
// Puts the drafting pass on the simulation's step.
void InstallDrafters();
