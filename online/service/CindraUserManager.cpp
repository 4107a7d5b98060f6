#include "online/service/CindraUserManager.h"

#include "online/service/Allocator.h"
#include "online/service/Utilities.h"

#include <cstring>
#include <new>

namespace Zorv {

CindraUserManager* CindraUserManager::Create(ServiceHubImpl*) {
    void* memory = Allocator::Alloc(sizeof(CindraUserManager));
    if (memory == nullptr) return nullptr;
    return new (memory) CindraUserManager();
}

void CindraUserManager::Destroy() {
    for (int32_t i = 0; i < count_; ++i)
        Allocator::Free(records_[i]);
    Allocator::Free(records_);
    this->~CindraUserManager();
    Allocator::Free(this);
}

CindraUserManager::UserRecord* CindraUserManager::AddUserReference(int32_t role, const char* name,
                                                                   uint64_t id) {
    if (name == nullptr) name = "";
    UserRecord* record = nullptr;
    for (int32_t i = 0; i < count_ && record == nullptr; ++i) {
        UserRecord* r = records_[i];
        if (id != 0 ? r->user.id == id : std::strcmp(r->user.name, name) == 0) record = r;
    }
    if (record == nullptr) {
        if (count_ == capacity_) {
            const int32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
            auto** grown =
                static_cast<UserRecord**>(Allocator::Alloc(uint32_t(capacity) * sizeof(UserRecord*)));
            if (grown == nullptr) return nullptr;
            if (count_ > 0) std::memcpy(grown, records_, uint32_t(count_) * sizeof(UserRecord*));
            Allocator::Free(records_);
            records_ = grown;
            capacity_ = capacity;
        }
        void* memory = Allocator::Alloc(sizeof(UserRecord));
        if (memory == nullptr) return nullptr;
        record = new (memory) UserRecord{};
        records_[count_++] = record;
    }
    Utilities::StringCopy(record->user.name, sizeof(record->user.name), name);
    record->user.id = id;
    if (role >= 0 && role < kRoles) ++record->roleCounts[role];
    ++record->totalCount;
    if (role == kRoleCurrentUser) current_ = record;
    if (role == kRoleAccount) accountOwner_ = record->user;
    return record;
}

void CindraUserManager::ReleaseUserReference(UserRecord* record, int32_t role) {
    for (int32_t i = 0; i < count_; ++i) {
        if (records_[i] != record) continue;
        if (role >= 0 && role < kRoles && record->roleCounts[role] > 0) --record->roleCounts[role];
        if (record->totalCount > 0) --record->totalCount;
        if (record->totalCount == 0 && record != current_) {
            records_[i] = records_[--count_];
            record->~UserRecord();
            Allocator::Free(record);
        }
        return;
    }
}

} // namespace Zorv
