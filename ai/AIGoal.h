#pragma once
// What a driver wants (race, stop short, stage a drag race ...): a goal runs
// actions and is created by name through the goal family. The driver owns
// its goal and deletes it when the goal changes.
#include "core/Hash.h"

#include <cstdint>

class ISimable;

class AIGoal {
public:
    virtual ~AIGoal() = default;
    // The key of the action the goal runs now; the empty key for none.
    virtual UCrc32 GetActionKey() const { return UCrc32(); }
    // A sibling behaviour of the driver's vehicle changed.
    virtual void OnBehaviorChange(const UCrc32& mechanic) { (void)mechanic; }
    // True while the goal has something to do.
    virtual bool IsActive() const { return false; }
    // One AI step.
    virtual void Update(float dt) { (void)dt; }
};
