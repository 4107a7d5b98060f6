/*
 * Registers an activity whose periodic task calls AIAvoidable::UpdateAvoidance, from construction
 * until the destructor removes it.
 */
#include "ai/AvoidableManager.h"

#include "ai/avoidable/AIAvoidable.h"

namespace {

Sim::ActivityFactory::Prototype sRegister(UCrc32("AvoidableManager"), &AvoidableManager::Construct);

} // namespace

Sim::IActivity* AvoidableManager::Construct(Sim::Param) {
    return new AvoidableManager();
}

AvoidableManager::AvoidableManager() : Sim::Activity(0) {
    mTask = AddTask(kTaskList, kRate);
}

AvoidableManager::~AvoidableManager() {
    if (mTask != nullptr) RemoveTask(mTask);
}

// Other handles are ignored, so only the constructor's task triggers a step.
void AvoidableManager::OnTask(Sim::HSIMTASK task, float) {
    if (task == mTask) AIAvoidable::UpdateAvoidance();
}
