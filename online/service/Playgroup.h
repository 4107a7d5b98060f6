#pragma once
// The logged-in user's playgroup as the service layer holds it: whether the
// layer works with playgroups at all, the group's id (0 while the user is in
// none), whether the user leads it, and its members' user ids.
#include <cstdint>

namespace Zorv {

class Playgroup {
public:
    static constexpr int32_t kMaxMembers = 32;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }
    bool InPlaygroup() const { return id_ != 0; }
    int64_t Id() const { return id_; }
    bool Leads() const { return id_ != 0 && leader_; }
    int32_t MemberCount() const { return id_ != 0 ? memberCount_ : 0; }
    const int64_t* Members() const { return members_; }

    // The user joins (or leads) the group with these members; members past
    // the limit are not kept. An id of 0 is no group.
    void Set(int64_t id, bool leader, const int64_t* members, int32_t count);
    void Clear() { Set(0, false, nullptr, 0); }

private:
    bool enabled_ = false;
    int64_t id_ = 0;
    bool leader_ = false;
    int64_t members_[kMaxMembers] = {};
    int32_t memberCount_ = 0;
};

} // namespace Zorv
