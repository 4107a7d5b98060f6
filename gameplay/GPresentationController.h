#pragma once
// The presentation controller: switches the world's scenery groups to the
// set the current race or hub needs and, for a full reset, sets the world's
// collision objects, race routes and props back for a restart. The set is
// gathered from every registered selection set (the career game and the race
// status) and is empty between resets.
#include "gameplay/ISelectionSet.h"

#include <cstdint>
#include <list>

class GPresentationController : public ISelectionConsumer {
public:
    static GPresentationController& Get();

    // Gathers the scenery groups of every selection set (asked with `full`),
    // switches those on and every other group off, and with `full` resets
    // the world's collision objects, rebuilds the race routes and posts
    // EResetProps. The list is empty again afterwards.
    static void Reset(bool full);
    // The group key is in the list being applied.
    bool IsSelected(uint32_t groupKey) const;

    // A scenery group's name: its key (StringHash) joins the list once.
    void AddSelection(const char* name) override;
    uint32_t Count() const { return static_cast<uint32_t>(mGroups.size()); }

private:
    std::list<uint32_t> mGroups;
};
