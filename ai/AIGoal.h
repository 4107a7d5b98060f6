#pragma once
// What a driver wants (race, stop short, stage a drag race, run the
// steering test, nothing): a goal owns a fixed list of actions and, each
// time it runs, picks the action to run by priority and whether it can be
// attempted, then runs it. Created by class name through the goal family
// with the vehicle's simable; the driver owns its goal and deletes it when
// the goal changes.
#include "core/Hash.h"

#include <cstddef>

class AIAction;
class ISimable;

class AIGoal {
public:
    static constexpr int kMaxActions = 8;

    explicit AIGoal(ISimable* simable = nullptr);
    // Deletes every action in list order (the running one without its
    // finish).
    virtual ~AIGoal();
    AIGoal(const AIGoal&) = delete;
    AIGoal& operator=(const AIGoal&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Picks the action to run: a running action is displaced only by one
    // that can be attempted and has at least its priority, or by any that
    // can be attempted once it reports finished; ties go to the later one
    // in the list. The outgoing action is finished, the incoming begun.
    virtual void ChooseAction(float dt);
    // One AI step: choose, then run the current action.
    virtual void Update(float dt);
    // A sibling behaviour of the driver's vehicle changed: told to every
    // action in list order.
    virtual void OnBehaviorChange(const UCrc32& mechanic);
    // No goal of the game answers true.
    virtual bool IsActive() const { return false; }
    virtual void DoNothing() {}

    // Creates the action registered under the name and appends it; a name
    // without a registered action adds nothing.
    void AddAction(const char* name);

    AIAction* GetCurrentAction() const { return mCurrent; }
    // The key of the current action's name; the empty key for none.
    UCrc32 GetActionKey() const;
    int GetActionCount() const { return mCount; }
    AIAction* GetAction(int i) const { return i >= 0 && i < mCount ? mActions[i] : nullptr; }
    ISimable* GetSimable() const { return mSimable; }

private:
    AIAction* mCurrent = nullptr;
    AIAction* mActions[kMaxActions] = {};
    int mCount = 0;
    ISimable* mSimable;
};
