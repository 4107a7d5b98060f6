#pragma once
// The driver behaviour of a human player's car: who drives it (the player or
// the computer), a reference point that other parts store with it, the
// wrong-way flag, the player's car reset and the planned speeds along the
// race line.
#include "core/FastMem.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstddef>
#include <vector>

// Element storage from the small-block allocator.
template <class T> struct AIFastMemAllocator {
    using value_type = T;
    AIFastMemAllocator() = default;
    template <class U> AIFastMemAllocator(const AIFastMemAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(FastMemAlloc(n * sizeof(T), "AIFastMemAllocator")); }
    void deallocate(T* block, size_t n) { FastMemFree(block, n * sizeof(T), "AIFastMemAllocator"); }
    template <class U> friend bool operator==(const AIFastMemAllocator&, const AIFastMemAllocator<U>&) {
        return true;
    }
};

// One planned speed (m/s) per point of the loaded race line.
using AIRaceLineSpeeds = std::vector<float, AIFastMemAllocator<float>>;

class IHumanAI : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IHumanAI"; }
    explicit IHumanAI(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IHumanAI>()) {}

    // True while the computer has not taken the player's car over.
    virtual bool IsPlayerControlled() const = 0;
    virtual bool IsAIControlled() const = 0;
    // Hands the car to the computer (true) or back to the player (false).
    virtual void SetAIControl(bool on) = 0;
    virtual void SetReferencePoint(const Vector3& point, float value) = 0;
    virtual const Vector3* GetReferencePoint() const = 0;
    virtual float GetReferenceValue() const = 0;
    virtual void ClearReferenceValue() = 0;
    // True while the car drives against the race route.
    virtual bool IsWrongWay() const = 0;
    // Puts the car back on the road through its reset behaviour.
    virtual void ResetCar() = 0;
    virtual void ComputeRaceLineSpeeds() = 0;
    virtual const AIRaceLineSpeeds* GetRaceLineSpeeds() const = 0;

protected:
    ~IHumanAI() override = default;
};
