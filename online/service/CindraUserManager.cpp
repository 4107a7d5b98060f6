#include "online/service/CindraUserManager.h"

#include "online/service/Allocator.h"
#include "online/service/Utilities.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

int32_t g_nextNumber = 1;

} // namespace

// ------------------------------------------------------------------ presence

BuddyPresence::~BuddyPresence() {
    Allocator::Free(pool_);
}

void BuddyPresence::Update(int32_t show, int32_t titleId, const char* product, const char* title,
                           const char* rich, int32_t flags) {
    show_ = show;
    titleId_ = titleId;
    flags_ = flags & 15;
    Allocator::Free(pool_);
    pool_ = nullptr;
    product_ = title_ = rich_ = "";
    const char* texts[3] = {product != nullptr ? product : "", title != nullptr ? title : "",
                            rich != nullptr ? rich : ""};
    const size_t lengths[3] = {std::strlen(texts[0]), std::strlen(texts[1]), std::strlen(texts[2])};
    pool_ = static_cast<char*>(Allocator::Alloc(uint32_t(lengths[0] + lengths[1] + lengths[2] + 3)));
    if (pool_ == nullptr) return;
    char* at = pool_;
    const char** fields[3] = {&product_, &title_, &rich_};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(at, texts[i], lengths[i] + 1);
        *fields[i] = at;
        at += lengths[i] + 1;
    }
}

bool BuddyPresence::PlaysTitle(const char* localTitle) const {
    return title_[0] != 0 && localTitle != nullptr && localTitle[0] != 0 &&
           std::strcmp(title_, localTitle) == 0;
}

bool ManagedUser::PlaysLocalTitle() const {
    if (presence == nullptr || manager == nullptr || manager->GetPresenceLink() == nullptr) return false;
    return presence->PlaysTitle(manager->GetPresenceLink()->LocalTitle());
}

bool ManagedUser::J() const {
    if (presence == nullptr || !presence->J()) return false;
    GamePlayerQuery* query = manager != nullptr ? manager->GetGamePlayerQuery() : nullptr;
    return query == nullptr || !query->IsCurrentGamePlayer(user.id);
}

void ManagedUser::SetPresenceTracking(bool on, const UserCompletion* completion) {
    if (completion != nullptr) trackRefs += on ? 1 : -1;
    CindraUserManager::PresenceLink* link = manager != nullptr ? manager->GetPresenceLink() : nullptr;
    const bool settled = PresenceSubscribed() == on;
    const bool counted =
        completion != nullptr && (on ? (PresenceSubscribed() || trackRefs != 1) : trackRefs > 0);
    if (link == nullptr) {
        if (completion != nullptr) completion->Run(0);
        return;
    }
    if (settled || counted) {
        if (completion != nullptr)
            completion->Run(0);
        else
            link->ReportPresenceTracking(this);
        return;
    }
    link->SendPresenceTracking(this, on, completion);
}

// ------------------------------------------------------------------ manager

CindraUserManager::CindraUserManager() {
    scratch_.manager = this;
    ResetResolverEnabled();
}

CindraUserManager* CindraUserManager::Create(ServiceHubImpl*) {
    void* memory = Allocator::Alloc(sizeof(CindraUserManager));
    if (memory == nullptr) return nullptr;
    return new (memory) CindraUserManager();
}

void CindraUserManager::Destroy() {
    while (requests_ != nullptr) {
        Request* r = requests_;
        requests_ = r->next;
        Delete(r);
    }
    while (head_ != nullptr) {
        ManagedUser* u = head_;
        head_ = u->next;
        Delete(u->presence);
        Delete(u);
    }
    Delete(scratch_.presence);
    this->~CindraUserManager();
    Allocator::Free(this);
}

ManagedUser* CindraUserManager::AddUserRef(int32_t kind, const char* name, uint64_t id) {
    if (name == nullptr) name = "";
    ManagedUser* user = nullptr;
    for (ManagedUser* u = head_; u != nullptr && user == nullptr; u = u->next)
        if (id != 0 ? u->user.id == id : std::strcmp(u->user.name, name) == 0) user = u;
    if (user == nullptr) {
        user = New<ManagedUser>();
        if (user == nullptr) return nullptr;
        user->manager = this;
        user->number = g_nextNumber++;
        if (tail_ != nullptr)
            tail_->next = user;
        else
            head_ = user;
        tail_ = user;
        ++count_;
    }
    if (user->user.name[0] == 0) Utilities::StringCopy(user->user.name, sizeof user->user.name, name);
    if (user->user.id == 0) user->user.id = id;
    if (kind >= 0 && kind < kRoles && user->refs[kind] < 255) ++user->refs[kind];
    ++user->total;
    if (kind == kRoleCurrentUser) local_ = user;
    if (kind == kRoleAccount) {
        Utilities::StringCopy(scratch_.user.name, sizeof scratch_.user.name, name);
        scratch_.user.id = id;
        return &scratch_;
    }
    return user;
}

void CindraUserManager::ReleaseUserRef(int32_t kind, ManagedUser* user) {
    bool known = false;
    for (ManagedUser* u = head_; u != nullptr && !known; u = u->next)
        known = u == user;
    if (!known) return;
    if (kind >= 0 && kind < kRoles && user->refs[kind] > 0) --user->refs[kind];
    const int32_t total = user->total;
    if (user->total > 0) --user->total;
    if (kind >= 0 && kind < kRoles)
        for (int32_t r = 0; r < 2; ++r)
            if (enabled_[kind][r] && resolvers_[r] != nullptr) resolvers_[r]->UserLeft(kind, user);
    if (kind == kRoleCurrentUser && user->refs[0] == 0 && local_ == user) local_ = nullptr;
    if (total != 1) return;
    DropRequests(user);
    Remove(user);
    Delete(user->presence);
    Delete(user);
}

void CindraUserManager::Remove(ManagedUser* user) {
    ManagedUser* previous = nullptr;
    for (ManagedUser* u = head_; u != nullptr; previous = u, u = u->next) {
        if (u != user) continue;
        (previous != nullptr ? previous->next : head_) = u->next;
        if (tail_ == u) tail_ = previous;
        --count_;
        if (local_ == u) local_ = nullptr;
        return;
    }
}

void CindraUserManager::DropRequests(ManagedUser* user) {
    Request** link = &requests_;
    bool first = true;
    while (*link != nullptr) {
        Request* r = *link;
        if (r->user == user) {
            if (first) waiting_ = false; // its resolver's answer no longer matters
            *link = r->next;
            Delete(r);
        } else {
            link = &r->next;
        }
        first = false;
    }
}

ManagedUser* CindraUserManager::FindUserById(uint64_t id) const {
    if (id == 0 || int32_t(uint32_t(id >> 32)) < 0) return nullptr;
    for (ManagedUser* u = head_; u != nullptr; u = u->next)
        if (u->user.id == id) return u;
    return nullptr;
}

ManagedUser* CindraUserManager::FindUserByName(const char* name) const {
    if (name == nullptr || name[0] == 0) return nullptr;
    for (ManagedUser* u = head_; u != nullptr; u = u->next)
        if (std::strcmp(u->user.name, name) == 0) return u;
    return nullptr;
}

ManagedUser* CindraUserManager::FindUserByAltId(uint64_t id) const {
    for (ManagedUser* u = head_; u != nullptr; u = u->next)
        if (u->altIdSet && u->altId == id) return u;
    return nullptr;
}

ManagedUser* CindraUserManager::FindUserByNumber(int32_t number) const {
    for (ManagedUser* u = head_; u != nullptr; u = u->next)
        if (u->number == number) return u;
    return nullptr;
}

void CindraUserManager::SetResolverEnabled(int32_t kind, int32_t resolver, bool value) {
    if (kind >= 0 && kind < kRoles && resolver >= 0 && resolver < 2) enabled_[kind][resolver] = value;
}

void CindraUserManager::ResetResolverEnabled() {
    std::memset(enabled_, 0, sizeof enabled_);
    enabled_[1][0] = enabled_[5][0] = enabled_[11][0] = true;
}

bool CindraUserManager::ResolverEnabled(int32_t kind, int32_t resolver) const {
    return kind >= 0 && kind < kRoles && resolver >= 0 && resolver < 2 && enabled_[kind][resolver];
}

void CindraUserManager::RegisterResolver(int32_t index, UserResolver* resolver,
                                         const UserCompletion* completion) {
    if (index < 0 || index > 1) return;
    resolvers_[index] = resolver;
    for (int32_t k = 0; k < 12; ++k)
        QueueRequest(k, nullptr, nullptr, true, index);
    QueueRequest(12, nullptr, completion, true, index);
}

void CindraUserManager::QueueRequest(int32_t kind, ManagedUser* user, const UserCompletion* completion,
                                     bool single, int32_t index) {
    Request* r = New<Request>();
    if (r == nullptr) return;
    *r = Request{kind, index, single, user, completion != nullptr ? *completion : UserCompletion{}, nullptr};
    Request** link = &requests_;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = r;
    if (requests_ == r) RunRequests(true);
}

int32_t CindraUserManager::QueuedRequests() const {
    int32_t n = 0;
    for (Request* r = requests_; r != nullptr; r = r->next)
        ++n;
    return n;
}

void CindraUserManager::ClearPending() {
    waiting_ = false;
}

void CindraUserManager::RunRequests(bool advance) {
    while (requests_ != nullptr) {
        Request* r = requests_;
        int32_t from = r->index;
        if (!advance) {
            // The resolver at index has just finished.
            from = r->single ? 2 : r->index + 1;
        } else if (waiting_) {
            return;
        }
        const int32_t last = r->single ? r->index : 1;
        for (int32_t j = from; j <= last && j < 2; ++j) {
            if (resolvers_[j] == nullptr || !ResolverEnabled(r->kind, j)) continue;
            r->index = j;
            waiting_ = true;
            if (r->user != nullptr && r->user->user.id != 0)
                resolvers_[j]->ResolveUser(r->kind, j, r->user);
            else
                resolvers_[j]->ResolveAll(r->kind, j);
            return;
        }
        waiting_ = false;
        requests_ = r->next;
        const UserCompletion completion = r->completion;
        Delete(r);
        completion.Run(0);
        advance = true;
    }
}

} // namespace Zorv
