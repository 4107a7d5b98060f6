#pragma once
// A point a driver aims at: fixed (with or without a direction and a tag the
// race code gives it) or following another simulated object, with the
// distance and direction from its owner kept up to date. Every target is a
// member of one global list for its whole life; the simulation updates them
// all once per pass, and a placed vehicle's targets (those following it and
// those it owns) are updated at once. Game thread only.
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

class ISimable;

class AITarget {
public:
    // `owner`: the driver's simable (may be null).
    explicit AITarget(ISimable* owner);
    virtual ~AITarget();
    AITarget(const AITarget&) = delete;
    AITarget& operator=(const AITarget&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Not set: no point, no direction, no followed object, tag 0.
    void Clear();
    // Follows a live simulated object; one that is not alive leaves the
    // target cleared. The object already followed changes nothing.
    void SetTargetSimable(ISimable* simable);
    void SetTargetPoint(const Vector3& point);
    void SetTargetPointDir(const Vector3& point, const Vector3& direction, int32_t tag);
    // A point with its direction (tag 0).
    void SetPoint(const Vector3& point, const Vector3& direction) { SetTargetPointDir(point, direction, 0); }
    // Takes the followed object's position and forward axis, then the
    // distance and direction from the owner.
    void Update();

    // Updates every target that follows or belongs to the simable.
    static void UpdateTargetsOf(const ISimable* simable);
    // Updates every target, in list order.
    static void UpdateAllTargets();
    // The first target of the global list and the one after each.
    static AITarget* First();
    AITarget* Next() const { return mNext; }

    bool IsSet() const { return mSet; }
    bool IsValid() const { return mSet; }
    ISimable* GetOwner() const { return mOwner; }
    ISimable* GetTargetSimable() const { return mTargetSimable; }
    const Vector3& GetPosition() const { return mPoint; }
    const Vector3& GetDirection() const { return mDirection; }
    const Vector3& GetToTarget() const { return mToTarget; }
    float GetDistance() const { return mDistance; }
    int32_t GetTag() const { return mTag; }

private:
    AITarget* mPrev = nullptr;
    AITarget* mNext = nullptr;
    ISimable* mOwner;
    Vector3 mPoint{};
    ISimable* mTargetSimable = nullptr;
    Vector3 mDirection{};
    bool mSet = false;
    Vector3 mToTarget{};
    float mDistance = 0.0f;
    int32_t mTag = 0;
};

// The drivers' targets as the vehicles and the simulation reach them: the
// targets of a placed vehicle updated at once, all of them once per pass.
// The program entry installs them.
void InstallAITargets();
