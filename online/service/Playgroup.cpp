/*
 * Replaces the playgroup's id, leadership and members together, so nothing of the former group
 * stays visible.
 */
#include "online/service/Playgroup.h"

namespace Zorv {

void Playgroup::Set(int64_t id, bool leader, const int64_t* members, int32_t count) {
    id_ = id;
    leader_ = id != 0 && leader;
    memberCount_ = 0;
    // A null list still leaves the user in the group, with no members known.
    if (id == 0 || members == nullptr) return;
    for (int32_t i = 0; i < count && memberCount_ < kMaxMembers; ++i)
        members_[memberCount_++] = members[i];
}

} // namespace Zorv
