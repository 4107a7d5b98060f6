/*
 * Turns names collected from the selection sets into a yes-or-no test for scenery groups. Reset
 * empties the list, lets the registered sets add to it, then passes a plain function to
 * EnableMatching. That function reads the list through the singleton, so the list has to stay
 * filled until EnableMatching has returned.
 */
#include "gameplay/GPresentationController.h"

#include "core/Hash.h"
#include "game/events/Events.h"
#include "gameplay/GameplayServices.h"
#include "world/streaming/Scenery.h"

#include <algorithm>

namespace {

bool IsSelectedGroup(uint32_t key) {
    return GPresentationController::Get().IsSelected(key);
}

} // namespace

GPresentationController& GPresentationController::Get() {
    static GPresentationController controller;
    return controller;
}

void GPresentationController::Reset(bool full) {
    GPresentationController& c = Get();
    c.mGroups.clear();
    // A copy: a provider may register or leave while it is asked.
    const std::vector<ISelectionSet*> sets = ISelectionSet::All();
    for (ISelectionSet* set : sets)
        if (set) set->AddSelectionSets(c, full);
    // Also posts MNotifyCrowdInit, so the crowd is set up again.
    SceneryGroup::EnableMatching(&IsSelectedGroup);
    if (full) {
        GameplayWorld& world = GameplayWorldService::Get();
        world.ResetWorldCollision();
        world.RebuildRaceRoutes();
        EResetProps::Post();
    }
    c.mGroups.clear();
}

bool GPresentationController::IsSelected(uint32_t groupKey) const {
    return std::find(mGroups.begin(), mGroups.end(), groupKey) != mGroups.end();
}

// A null name is ignored and a repeated one adds nothing, so several sets may ask for the same
// group.
void GPresentationController::AddSelection(const char* name) {
    if (!name) return;
    const uint32_t key = StringHash(name);
    if (!IsSelected(key)) mGroups.push_back(key);
}
