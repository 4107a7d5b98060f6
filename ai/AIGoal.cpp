/*
 * Builds goals by class name and runs their actions. A goal's constructor creates its actions by
 * name, and the listed goals also make their first choice there; after that each Update chooses
 * again and runs the result. The goal owns its actions, and the current one is only a pointer into
 * that list.
 */
#include "ai/AIGoal.h"

#include "ai/AIAction.h"
#include "ai/AIFactories.h"
#include "core/FastMem.h"

#include <initializer_list>

namespace {

// The goal classes differ only in their actions, in this order.
class AIGoalNone : public AIGoal {
public:
    explicit AIGoalNone(ISimable* simable) : AIGoal(simable) { AddAction("AIActionNone"); }
};

// A goal whose actions are listed and whose first choice is made at once.
class ListedGoal : public AIGoal {
public:
    ListedGoal(ISimable* simable, std::initializer_list<const char*> actions) : AIGoal(simable) {
        for (const char* name : actions)
            AddAction(name);
        // The chosen action's BeginAction runs inside this constructor, before a class derived
        // from this one has run its own constructor body.
        ChooseAction(0.0f);
    }
};

class AIGoalStopShort : public ListedGoal {
public:
    explicit AIGoalStopShort(ISimable* simable)
        : ListedGoal(simable,
                     {"AIActionStopShort", "AIActionTooDamaged", "AIActionGetUnstuck", "AIActionAirborne"}) {}
};

class AIGoalRacer : public ListedGoal {
public:
    explicit AIGoalRacer(ISimable* simable)
        : ListedGoal(simable, {"AIActionRace", "AIActionStunned", "AIActionGetUnstuck"}) {}
};

class AIGoalDragRaceStage : public ListedGoal {
public:
    explicit AIGoalDragRaceStage(ISimable* simable)
        : ListedGoal(simable, {"AIActionDragRaceStage", "AIActionStunned"}) {}
};

class AIGoalSteeringTest : public ListedGoal {
public:
    explicit AIGoalSteeringTest(ISimable* simable) : ListedGoal(simable, {"AIActionSteeringTest"}) {}
};

template <class T> AIGoal* Make(ISimable* simable) {
    return new T(simable);
}

AIGoalFactory::Prototype sNone(AI::ClassKey("AIGoalNone"), &Make<AIGoalNone>);
AIGoalFactory::Prototype sStopShort(AI::ClassKey("AIGoalStopShort"), &Make<AIGoalStopShort>);
AIGoalFactory::Prototype sRacer(AI::ClassKey("AIGoalRacer"), &Make<AIGoalRacer>);
AIGoalFactory::Prototype sDragRaceStage(AI::ClassKey("AIGoalDragRaceStage"), &Make<AIGoalDragRaceStage>);
AIGoalFactory::Prototype sSteeringTest(AI::ClassKey("AIGoalSteeringTest"), &Make<AIGoalSteeringTest>);

} // namespace

AIGoal::AIGoal(ISimable* simable) : mSimable(simable) {}

AIGoal::~AIGoal() {
    // The running action is also in the list, so it is deleted here once and needs no delete of
    // its own.
    for (int i = 0; i < mCount; ++i)
        delete mActions[i];
    mCount = 0;
    mCurrent = nullptr;
}

void* AIGoal::operator new(size_t size) {
    return FastMemAlloc(size, "AIGoal");
}

// The virtual destructor makes size that of the real goal class, so the block is freed with the
// size it was allocated with.
void AIGoal::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AIGoal");
}

void AIGoal::AddAction(const char* name) {
    if (mCount >= kMaxActions) return;
    const UCrc32 key = AI::ClassKey(name);
    // The record lives on the stack, so an action may read it only while it is being created.
    AIActionParams params{mSimable};
    AIAction* action = AIActionFactory::CreateInstance(key, &params);
    if (action == nullptr) return;
    action->SetName(name, key);
    mActions[mCount++] = action;
}

void AIGoal::ChooseAction(float dt) {
    AIAction* current = mCurrent;
    bool finished = current != nullptr && current->IsFinished();
    float best = current != nullptr ? current->GetPriority() : 0.0f;
    AIAction* taken = nullptr;
    for (int i = 0; i < mCount; ++i) {
        AIAction* a = mActions[i];
        if (a == current && !finished) continue;
        if (!a->CanBeAttempted(dt)) continue;
        // A finished action sets no bar, so the first action that can be attempted is taken
        // whatever its priority; clearing the flag makes later ones reach that priority.
        // Priorities 1, 3 and 2 in list order end with 3. The finished action can itself be begun
        // again only if no earlier one was taken.
        if (finished || a->GetPriority() >= best) {
            finished = false;
            taken = a;
            best = a->GetPriority();
        }
    }
    // When nothing else can be attempted the current action stays, even a finished one, and Update
    // goes on running it.
    if (taken == nullptr) return;
    if (current != nullptr) current->FinishAction(dt);
    // Set before BeginAction, so an action that asks the goal for its current action while
    // beginning finds itself.
    mCurrent = taken;
    taken->BeginAction(dt);
}

void AIGoal::Update(float dt) {
    ChooseAction(dt);
    if (mCurrent != nullptr) mCurrent->Execute(dt);
}

void AIGoal::OnBehaviorChange(const UCrc32& mechanic) {
    for (int i = 0; i < mCount; ++i)
        mActions[i]->OnBehaviorChange(mechanic);
}

UCrc32 AIGoal::GetActionKey() const {
    return mCurrent != nullptr ? mCurrent->GetNameKey() : UCrc32();
}
