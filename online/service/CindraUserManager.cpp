/*
 * Keeps a linked list of reference-counted user records and a first-in, first-out queue of
 * requests that two resolver slots work through one at a time. AddUserRef makes a record with its
 * first reference and ReleaseUserRef deletes it with the last, so a record pointer holds only as
 * long as a reference does. A resolver given a request must call RunRequests(false) when done, or
 * the queue stands still. Look-ups go out as packets built in a temporary buffer; OnLookupAnswer
 * turns their answers into records of the same list and tells the listeners.
 */
#include "online/service/CindraUserManager.h"

#include "online/service/AccountService.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/Utilities.h"

#include <cstring>
#include <new>

namespace Zorv {

bool ManagedUser::ExtraIfSet(uint8_t (*out)[kExtraSize]) const {
    if (!extraSet || out == nullptr) return false;
    std::memcpy(*out, extra, sizeof extra);
    return true;
}

void ManagedUser::SetExtra(const uint8_t (*block)[kExtraSize]) {
    extraSet = block != nullptr;
    if (block != nullptr)
        std::memcpy(extra, *block, sizeof extra);
    else
        std::memset(extra, 0, sizeof extra);
}

namespace {

// Shared by all managers and starting at 1, so the default number 0 stays with records never put
// in a list, such as the scratch record.
int32_t g_nextNumber = 1;

} // namespace

// ------------------------------------------------------------------ presence

BuddyPresence::~BuddyPresence() {
    Allocator::Free(pool_);
}

// The old pool is freed before the new texts are read, so no argument may point into this record's
// own texts. Callers must fetch Product, Title and Rich again after each update.
void BuddyPresence::Update(int32_t show, int32_t titleId, const char* product, const char* title,
                           const char* rich, int32_t flags) {
    show_ = show;
    titleId_ = titleId;
    // Keeps the four defined flag bits: 19 (binary 10011) is stored as 3.
    flags_ = flags & 15;
    Allocator::Free(pool_);
    pool_ = nullptr;
    // Set before the allocation, so that if it fails the texts read as empty rather than pointing
    // into the freed pool. The numbers and flags are new either way.
    product_ = title_ = rich_ = "";
    const char* texts[3] = {product != nullptr ? product : "", title != nullptr ? title : "",
                            rich != nullptr ? rich : ""};
    const size_t lengths[3] = {std::strlen(texts[0]), std::strlen(texts[1]), std::strlen(texts[2])};
    // The 3 is for the terminators: "ab", "c" and an empty text take 6 bytes and start at offsets
    // 0, 3 and 5.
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
    // An unset title on either side counts as no match, so two empty titles do not make a user a
    // player of the local title.
    return title_[0] != 0 && localTitle != nullptr && localTitle[0] != 0 &&
           std::strcmp(title_, localTitle) == 0;
}

bool ManagedUser::PlaysLocalTitle() const {
    if (presence == nullptr || manager == nullptr || manager->GetPresenceLink() == nullptr) return false;
    return presence->PlaysTitle(manager->GetPresenceLink()->LocalTitle());
}

bool ManagedUser::J() const {
    if (presence == nullptr || !presence->J()) return false;
    // Asked only when the presence carries the flag; with no query installed the flag stands as
    // received.
    GamePlayerQuery* query = manager != nullptr ? manager->GetGamePlayerQuery() : nullptr;
    return query == nullptr || !query->IsCurrentGamePlayer(user.id);
}

// Calls with a completion are counted, calls without one are not: an uncounted unsubscribe goes to
// the link even while trackRefs is above zero.
void ManagedUser::SetPresenceTracking(bool on, const UserCompletion* completion) {
    if (completion != nullptr) trackRefs += on ? 1 : -1;
    CindraUserManager::PresenceLink* link = manager != nullptr ? manager->GetPresenceLink() : nullptr;
    const bool settled = PresenceSubscribed() == on;
    // True when other counted references already decide the outcome. Two counted subscriptions
    // make trackRefs 1, which sends, then 2, which completes at once with 0. Two releases make it
    // 1, which completes at once, then 0, which sends if presence is still subscribed.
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

CindraUserManager::CindraUserManager(ServiceHubImpl* hub) : hub_(hub) {
    // AddUserRef sets the manager only on records it makes; the scratch record needs it here to
    // reach the presence link.
    scratch_.manager = this;
    ResetResolverEnabled();
}

CindraUserManager* CindraUserManager::Create(ServiceHubImpl* hub) {
    void* memory = Allocator::Alloc(sizeof(CindraUserManager));
    if (memory == nullptr) return nullptr;
    return new (memory) CindraUserManager(hub);
}

// Frees the manager's own memory last, so the pointer is dead afterwards. Waiting requests are
// deleted without running their completions, and the resolvers are not told that users leave.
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
    // The scratch record is a member and goes with the manager; only its presence is a separate
    // allocation.
    Delete(scratch_.presence);
    this->~CindraUserManager();
    Allocator::Free(this);
}

ManagedUser* CindraUserManager::AddUserRef(int32_t kind, const char* name, uint64_t id) {
    if (name == nullptr) name = "";
    ManagedUser* user = nullptr;
    // A nonzero id decides alone: a record named "ann" with id 0 is not found for "ann" with id 7,
    // which gets its own record.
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
    // The per-kind count is one byte and stops at 255; wrapping to 0 would make ReferencedUnder
    // deny a user that is still referenced.
    if (kind >= 0 && kind < kRoles && user->refs[kind] < 255) ++user->refs[kind];
    ++user->total;
    if (kind == kRoleCurrentUser) local_ = user;
    // The reference was counted on the listed record, but the caller gets the scratch record. That
    // one is not in the list, so ReleaseUserRef ignores it.
    if (kind == kRoleAccount) {
        Utilities::StringCopy(scratch_.user.name, sizeof scratch_.user.name, name);
        scratch_.user.id = id;
        return &scratch_;
    }
    return user;
}

void CindraUserManager::ReleaseUserRef(int32_t kind, ManagedUser* user) {
    bool known = false;
    // Compares addresses only, so a pointer that is not in the list is turned away without being
    // read.
    for (ManagedUser* u = head_; u != nullptr && !known; u = u->next)
        known = u == user;
    if (!known) return;
    if (kind >= 0 && kind < kRoles && user->refs[kind] > 0) --user->refs[kind];
    const int32_t total = user->total;
    if (user->total > 0) --user->total;
    // Runs on each release under the kind, not just the last. The counts are already lowered and
    // the record still exists, so a resolver can check ReferencedUnder to see whether the user has
    // really left.
    if (kind >= 0 && kind < kRoles)
        for (int32_t r = 0; r < 2; ++r)
            if (enabled_[kind][r] && resolvers_[r] != nullptr) resolvers_[r]->UserLeft(kind, user);
    if (kind == kRoleCurrentUser && user->refs[0] == 0 && local_ == user) local_ = nullptr;
    if (total != 1) return;
    // Requests hold plain pointers to the user, so they must go before the record is deleted.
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
        // Becomes null when the only record leaves, which makes AddUserRef start the list again at
        // head_.
        if (tail_ == u) tail_ = previous;
        --count_;
        if (local_ == u) local_ = nullptr;
        return;
    }
}

// Unlinks through the address of the pointer that leads to each request, so the front needs no
// special case. The completions of dropped requests are not run.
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
    // Tests the top bit of the id: 0x8000000000000000 is refused, 0x7FFFFFFFFFFFFFFF is searched
    // for.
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
    // The flag is tested too, because an unset second id also reads as 0.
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

// Each request is for this resolver alone. The queue keeps its order, so the completion on the
// kind-12 request runs after the twelve before it are through. Kinds the resolver is not enabled
// for pass without calling it, as do all of them when the resolver is null.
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
    // Only a request that landed at the front is started here; one behind others is reached when
    // RunRequests finishes those.
    if (requests_ == r) RunRequests(true);
}

int32_t CindraUserManager::QueuedRequests() const {
    int32_t n = 0;
    for (Request* r = requests_; r != nullptr; r = r->next)
        ++n;
    return n;
}

void CindraUserManager::ClearPending() {
    // The request stays at the front with its index, so the next RunRequests(true) hands it to the
    // same resolver again.
    waiting_ = false;
}

// Pass false only to report that the resolver working on the front request has finished; true
// starts the front request unless one is being worked on. For example, a kind-1 request under the
// default flags goes to resolver 0; its report moves on to index 1, which is not enabled, so the
// request completes and the next one starts.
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
            // Set before the call because a resolver may finish inside it and call
            // RunRequests(false). That nested call can delete the request, so nothing here touches
            // it afterwards.
            waiting_ = true;
            // A user whose id is not known yet cannot be resolved singly, so the whole kind is
            // resolved instead.
            if (r->user != nullptr && r->user->user.id != 0)
                resolvers_[j]->ResolveUser(r->kind, j, r->user);
            else
                resolvers_[j]->ResolveAll(r->kind, j);
            return;
        }
        waiting_ = false;
        requests_ = r->next;
        // The request is unlinked and its completion copied first, so the completion may queue new
        // requests. If one of those is handed to a resolver, waiting_ ends this loop on its next
        // turn.
        const UserCompletion completion = r->completion;
        Delete(r);
        completion.Run(0);
        advance = true;
    }
}

// ------------------------------------------------------------------ look-ups

void CindraUserManager::AddListener(UserManagerListener* listener) {
    for (UserManagerListener* l : listeners_)
        if (l == listener) return;
    for (UserManagerListener*& l : listeners_)
        if (l == nullptr) {
            l = listener;
            return;
        }
}

void CindraUserManager::RemoveListener(UserManagerListener* listener) {
    for (UserManagerListener*& l : listeners_)
        if (l == listener) l = nullptr;
}

int32_t CindraUserManager::SendLookup(Packet& packet) {
    TransactionManager* m = hub_ != nullptr ? hub_->Manager(HubConnection::Service) : nullptr;
    if (m == nullptr) return -707;
    return m->Send(packet, TransactionCallback::Bind<&CindraUserManager::OnLookupAnswerCallback>(this),
                   nullptr, 10000);
}

namespace {

// The look-up packet over a buffer of the given size from the layer's
// allocator, freed once the packet is handed over.
template <class Build> int32_t WithBuffer(uint32_t size, Build build) {
    char* buffer = static_cast<char*>(Allocator::Alloc(size));
    if (buffer == nullptr) return kTxnNoRoom;
    int32_t result;
    {
        // The inner block ends the packet's life before the buffer under it is freed.
        Packet packet(buffer, size);
        result = build(packet);
    }
    Allocator::Free(buffer);
    return result;
}

} // namespace

int32_t CindraUserManager::LookupUsersById(const uint64_t* ids, int32_t count,
                                           const char* const* namespaces) {
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    if (account == nullptr || ids == nullptr || count <= 0) return -707;
    // 32 bytes per id plus a fixed share: 10 ids take 18 * 32 = 576 bytes, or 19 * 32 = 608 with
    // namespaces. A namespaces array must hold count entries.
    const uint32_t size = uint32_t(count + (namespaces != nullptr ? 9 : 8)) * 32;
    return WithBuffer(size, [&](Packet& packet) {
        if (namespaces != nullptr) {
            auto* items =
                static_cast<NamespaceUserId*>(Allocator::Alloc(uint32_t(count) * sizeof(NamespaceUserId)));
            if (items == nullptr) return kTxnNoRoom;
            for (int32_t i = 0; i < count; ++i)
                items[i] = NamespaceUserId{namespaces[i], int64_t(ids[i])};
            account->LookupUserInfoByNamespace(packet, items, count, nullptr, 0);
            Allocator::Free(items);
        } else {
            auto* list = static_cast<int64_t*>(Allocator::Alloc(uint32_t(count) * sizeof(int64_t)));
            if (list == nullptr) return kTxnNoRoom;
            for (int32_t i = 0; i < count; ++i)
                list[i] = int64_t(ids[i]);
            account->LookupUserInfo(packet, list, count, nullptr, 0, nullptr, 0);
            Allocator::Free(list);
        }
        return SendLookup(packet);
    });
}

int32_t CindraUserManager::LookupUsersByName(const char* const* names, int32_t count,
                                             const char* const* namespaces) {
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    if (account == nullptr || names == nullptr || count <= 0) return -707;
    // Five names take 5 * 48 + 256 = 496 bytes, or 5 * 80 + 256 = 656 with namespaces.
    const uint32_t size = uint32_t(count) * (namespaces != nullptr ? 80 : 48) + 256;
    return WithBuffer(size, [&](Packet& packet) {
        if (namespaces != nullptr) {
            auto* items = static_cast<NamespaceUserName*>(
                Allocator::Alloc(uint32_t(count) * sizeof(NamespaceUserName)));
            if (items == nullptr) return kTxnNoRoom;
            for (int32_t i = 0; i < count; ++i)
                items[i] = NamespaceUserName{namespaces[i], names[i]};
            account->LookupUserInfoByNamespace(packet, nullptr, 0, items, count);
            Allocator::Free(items);
        } else {
            account->LookupUserInfo(packet, nullptr, 0, names, count, nullptr, 0);
        }
        return SendLookup(packet);
    });
}

int32_t CindraUserManager::LookupUsersByAltId(const uint64_t* ids, int32_t count) {
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    if (account == nullptr || ids == nullptr || count <= 0) return -707;
    return WithBuffer(uint32_t(count + 8) * 32, [&](Packet& packet) {
        auto* list = static_cast<int64_t*>(Allocator::Alloc(uint32_t(count) * sizeof(int64_t)));
        if (list == nullptr) return kTxnNoRoom;
        for (int32_t i = 0; i < count; ++i)
            list[i] = int64_t(ids[i]);
        // The second ids go in the last list of the call; the user-id and name lists stay empty.
        account->LookupUserInfo(packet, nullptr, 0, nullptr, 0, list, count);
        Allocator::Free(list);
        return SendLookup(packet);
    });
}

void CindraUserManager::OnLookupAnswerCallback(Packet& answer, void*) {
    OnLookupAnswer(answer);
}

void CindraUserManager::OnLookupAnswer(const Packet& answer) {
    ManagedUser** found = nullptr;
    int32_t n = 0;
    if (answer.error == 0) {
        UserInfoListReader reader;
        reader.Begin(answer);
        // Limits the count to 0 to 4096, which bounds the array; entries past that are not read.
        const int32_t count = reader.Count() > 0 ? (reader.Count() < 4096 ? reader.Count() : 4096) : 0;
        if (count > 0)
            found = static_cast<ManagedUser**>(Allocator::Alloc(uint32_t(count) * sizeof(ManagedUser*)));
        for (int32_t i = 0; found != nullptr && i < count; ++i) {
            UserInfoEntry e;
            if (!reader.Get(i, &e) || e.userId <= 0) continue;
            ManagedUser* u = FindUserById(uint64_t(e.userId));
            // A user already holding a look-up reference gets no second one, so repeated look-ups
            // are undone by a single release.
            if (u == nullptr || !u->ReferencedUnder(kKindLookup))
                u = AddUserRef(kKindLookup, e.userName, uint64_t(e.userId));
            if (u == nullptr) continue;
            // The first second id received is kept; a 0 in the answer means none was given.
            if (e.xuid != 0 && !u->altIdSet) {
                u->altId = uint64_t(e.xuid);
                u->altIdSet = true;
            }
            found[n++] = u;
        }
    }
    // Listeners are told on failure too, with a count of 0 and a null array, so they can end their
    // wait.
    for (UserManagerListener* l : listeners_)
        if (l != nullptr) l->OnUsersLookedUp(found, n, answer.error);
    Allocator::Free(found);
}

// Reads each record before ReleaseUserRef checks it against the list, so the entries must be null
// or point to live records.
void CindraUserManager::ReleaseLookedUpUsers(ManagedUser* const* users, int32_t count) {
    for (int32_t i = 0; users != nullptr && i < count; ++i)
        if (users[i] != nullptr && users[i]->ReferencedUnder(kKindLookup))
            ReleaseUserRef(kKindLookup, users[i]);
}

} // namespace Zorv
