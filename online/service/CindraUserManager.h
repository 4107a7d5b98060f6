#pragma once
// The users the layer knows: the account that logged in and the persona
// that plays, each counted per role.
#include "online/service/User.h"

#include <cstdint>

namespace Zorv {

class ServiceHubImpl;

class CindraUserManager {
public:
    static constexpr int32_t kRoles = 13;
    static constexpr int32_t kRoleCurrentUser = 0;
    static constexpr int32_t kRoleAccount = 12;

    struct UserRecord {
        User user;
        int32_t roleCounts[kRoles];
        int32_t totalCount;
    };

    // Allocated through the layer's allocator; null when memory is short.
    static CindraUserManager* Create(ServiceHubImpl* hub);
    void Destroy();

    // Finds the user by id (by name when the id is 0) or makes one, stores
    // name and id, and counts the reference for the role. Role 0 makes it
    // the current user; role 12 also copies it into the account owner.
    // Null when memory is short.
    UserRecord* AddUserReference(int32_t role, const char* name, uint64_t id);
    // Drops one reference of the role; the last reference of a user that
    // is not the current one frees its record.
    void ReleaseUserReference(UserRecord* record, int32_t role);
    // The logged-in user, or null.
    const User* GetUser() const { return current_ != nullptr ? &current_->user : nullptr; }
    const User& AccountOwner() const { return accountOwner_; }
    int32_t Count() const { return count_; }

private:
    CindraUserManager() = default;
    ~CindraUserManager() = default;

    UserRecord** records_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    UserRecord* current_ = nullptr;
    User accountOwner_;
};

} // namespace Zorv
