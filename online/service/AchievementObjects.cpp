// The achievement objects' history requests and lists, the plain groups,
// the owner ladder request and the default orders of the manager's lists.
#include "online/service/AchievementManager.h"

#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/Utilities.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace Zorv {

namespace {

// Bytes of stack each request method in these classes sets aside for building its packet.
constexpr uint32_t kPacketBuffer = 4096;

// Ignores case, so "alpha" and "Alpha" rank as equal; the stable sorts below then leave such a
// pair in the order it had.
bool ByName(const char* a, const char* b) {
    return strcasecmp(a, b) < 0;
}

// Awarded achievements come first, the earliest OrderDate leading, and the rest follow by name.
// With B awarded on day 2, C on day 5 and A not awarded, the order is B, C, A.
bool AchievementOrder(Achievement* a, Achievement* b) {
    const bool awardedA = a->IsAwarded(), awardedB = b->IsAwarded();
    // When just one of the two is awarded, awardedA alone says whether a is that one.
    if (awardedA != awardedB) return awardedA;
    if (awardedA) return a->OrderDate().IsEarlier(b->OrderDate());
    return ByName(a->GetName(), b->GetName());
}

bool LadderOrder(AchievementLadder* a, AchievementLadder* b) {
    return ByName(a->GetName(), b->GetName());
}

bool GroupOrder(AchievementGroup* a, AchievementGroup* b) {
    return ByName(a->GetName(), b->GetName());
}

// Declared without a body on purpose of the lookup: Sort compiles only for an element type that
// has a specialization naming its order.
template <class T> struct DefaultOrder;
template <> struct DefaultOrder<Achievement> { static constexpr auto kCompare = AchievementOrder; };
template <> struct DefaultOrder<AchievementLadder> { static constexpr auto kCompare = LadderOrder; };
template <> struct DefaultOrder<AchievementGroup> { static constexpr auto kCompare = GroupOrder; };

bool HistoryOrder(const AchievementHistoryTyped& a, const AchievementHistoryTyped& b) {
    return a.date.IsEarlier(b.date);
}

// Appends every "histories" entry of the answer to the list.
void ReadHistories(const Packet& answer, AchievementHistoryList& list) {
    ChunkedListReader reader;
    reader.Begin(answer);
    AchievementHistoryTyped record;
    while (reader.NextHistoryTyped(record))
        list.Append(record);
}

// A request whose answer goes to the object's method.
template <auto Method, class T> void SendFor(AchievementManager* manager, T* object, Packet& packet) {
    // Method is fixed at compile time and bound to the object, so the answer comes back as a call
    // on that object. With no link nothing is sent, and no answer follows.
    if (AchievementLink* link = manager->Link())
        link->Send(packet, TransactionCallback::Bind<Method>(object), nullptr);
}

} // namespace

// ------------------------------------------------------------------ list orders

template <class T> void AchievementObjectList<T>::Sort(Compare compare) {
    // Lists of none or one are already in order, and leaving here also keeps an unallocated array
    // out of the pointer arithmetic below.
    if (count_ < 2) return;
    // A null compare selects the element type's default order.
    const Compare order = compare != nullptr ? compare : DefaultOrder<T>::kCompare;
    std::stable_sort(items_, items_ + count_, [order](T* a, T* b) { return order(a, b); });
}

// The body of Sort lives in this source file, so other sources can link only against the element
// types instantiated here. A new list type needs a line here and a DefaultOrder.
template void AchievementObjectList<Achievement>::Sort(Compare);
template void AchievementObjectList<AchievementLadder>::Sort(Compare);
template void AchievementObjectList<AchievementGroup>::Sort(Compare);

// ------------------------------------------------------------------ histories

void AchievementHistoryList::Sort(Compare compare) {
    if (count_ < 2) return;
    // Null selects oldest first, by the date of the history.
    const Compare order = compare != nullptr ? compare : HistoryOrder;
    // The array holds pointers while the compare functions take references, so the lambda
    // dereferences; sorting moves pointers and leaves the records where they are.
    std::stable_sort(items_, items_ + count_,
                     [order](const AchievementHistoryTyped* a, const AchievementHistoryTyped* b) {
                         return order(*a, *b);
                     });
}

// Stores its own copy of the entry, which lets ReadHistories reuse one record for the whole loop.
// A false return means an allocation failed and the entries already held are unchanged.
bool AchievementHistoryList::Append(const AchievementHistoryTyped& entry) {
    if (count_ == capacity_) {
        // Capacity goes 8, 16, 32 and so on, so the ninth entry causes the first move to a larger
        // array.
        const int32_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
        auto** next =
            static_cast<AchievementHistoryTyped**>(Allocator::Alloc(uint32_t(grown) * sizeof(void*)));
        // The old array is still in place here, so failure loses nothing.
        if (next == nullptr) return false;
        // On the first growth items_ may be null, and memcpy must not be given a null source even
        // for zero bytes.
        if (count_ > 0) std::memcpy(next, items_, uint32_t(count_) * sizeof(void*));
        Allocator::Free(items_);
        items_ = next;
        capacity_ = grown;
    }
    AchievementHistoryTyped* copy = New<AchievementHistoryTyped>(entry);
    // count_ moves only after the copy exists, so the list never counts an empty slot; an array
    // grown above simply stays larger.
    if (copy == nullptr) return false;
    items_[count_++] = copy;
    return true;
}

// Makes new copies of the entries, so the two lists share none. The other list must not be this
// one, because Clear runs before its entries are read.
void AchievementHistoryList::CopyFrom(const AchievementHistoryList& other) {
    Clear();
    for (int32_t i = 0; i < other.count_; ++i)
        Append(*other.items_[i]);
}

void AchievementHistoryList::Clear() {
    for (int32_t i = 0; i < count_; ++i)
        Delete(items_[i]);
    Allocator::Free(items_);
    // Append hands items_ to Free when it grows, so the pointer must not keep the old address.
    // With the capacity back at zero, the next growth starts at 8 again.
    items_ = nullptr;
    count_ = capacity_ = 0;
}

// Empties the list first, since OnHistories appends to it. Without a login no packet is built; the
// not-logged-in result goes through the manager's Defer instead.
void Achievement::RequestHistories(const AchievementDateRange* range) {
    histories_.Clear();
    if (!manager_->LoggedIn()) {
        manager_->Defer(this, AchievementManager::kDeferHistories, kAchievementNotLoggedIn);
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    const char* names[1] = {name_};
    manager_->Link()->Requests()->GetAchievementHistories(packet, &owner_, names, 1, range, 0);
    SendFor<&Achievement::OnHistories>(manager_, this, packet);
}

// Listeners are told on success and on failure alike. On a nonzero code nothing is read from the
// answer, and the result passed on is the mapped code.
void Achievement::OnHistories(Packet& answer, void*) {
    const int32_t code = AchievementManager::AnswerCode(answer);
    if (code == 0) ReadHistories(answer, histories_);
    const int32_t result = manager_->MapError(code);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementHistoriesReceived(this, result); });
}

// Asks by group name where an achievement asks by its own name; the list is emptied even when
// there is no link to ask through.
void AchievementLadder::RequestHistories(const AchievementDateRange* range) {
    histories_.Clear();
    AchievementLink* link = manager_->Link();
    if (link == nullptr) return;
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    const char* groups[1] = {group_};
    link->Requests()->GetAchievementHistoriesByGroup(packet, &owner_, groups, 1, range, 0);
    SendFor<&AchievementLadder::OnHistories>(manager_, this, packet);
}

void AchievementLadder::OnHistories(Packet& answer, void*) {
    const int32_t code = AchievementManager::AnswerCode(answer);
    if (code == 0) ReadHistories(answer, histories_);
    const int32_t result = manager_->MapError(code);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnLadderHistoriesReceived(this, result); });
}

// ------------------------------------------------------------------ groups

AchievementGroup::AchievementGroup(AchievementManager* manager, const char* group) : manager_(manager) {
    // A null name is kept as empty text, and the copy is limited to the size of group_.
    Utilities::StringCopy(group_, sizeof group_, group != nullptr ? group : "");
}

AchievementGroup::~AchievementGroup() {
    // A history request still out answers (-104) while the group exists.
    if (manager_ != nullptr) manager_->ObjectGone(this);
}

int32_t AchievementGroup::GetAchievementCount() const {
    const int32_t n = manager_->TierCount(group_);
    // A negative tier count is reported as zero, so callers can use the result as a loop bound.
    return n < 0 ? 0 : n;
}

// Builds new objects from the manager's table on each call, so histories attached to the earlier
// objects are not carried over.
AchievementObjectList<Achievement>* AchievementGroup::GetAchievements() {
    achievements_.Clear();
    const bool loggedIn = manager_->LoggedIn();
    // Without a login the achievements are still listed, but with a default Owner.
    const Owner user = loggedIn ? manager_->CurrentUser() : Owner{};
    manager_->ForEachIn(group_, [&](const AchievementTableEntry* d) {
        Achievement* a = New<Achievement>(manager_, d->group, d->name, user);
        // Leaves only the lambda, so a failed allocation skips this one entry.
        if (a == nullptr) return;
        a->SetCount(d->count);
        a->SetDate(d->date);
        achievements_.Append(a);
    });
    return &achievements_;
}

bool AchievementGroup::GetAttribute(const char* key, char* out, int32_t size) const {
    // Done before the login check, so the caller finds empty text in out even when the answer is
    // false.
    if (out != nullptr && size > 0) out[0] = 0;
    if (!manager_->LoggedIn()) return false;
    return manager_->GroupAttribute(group_, key, out, size);
}

int32_t AchievementGroup::Evaluate() {
    const char* groups[1] = {group_};
    return manager_->EvaluateGroups(manager_->CurrentUser(), groups, 1);
}

// Unlike Achievement::RequestHistories, a missing login is reported through Notify here and not
// through Defer.
void AchievementGroup::RequestHistories(const AchievementDateRange* range) {
    if (!manager_->LoggedIn()) {
        const int32_t result = manager_->MapError(kAchievementNotLoggedIn);
        manager_->Notify([&](AchievementManagerListener* l) { l->OnGroupHistoriesReceived(this, result); });
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    const Owner user = manager_->CurrentUser();
    const char* groups[1] = {group_};
    manager_->Link()->Requests()->GetAchievementHistoriesByGroup(packet, &user, groups, 1, range, 0);
    SendFor<&AchievementGroup::OnHistories>(manager_, this, packet);
}

// One answer covers the whole group, so each record is handed to the achievement of the same name.
// An error leaves the present achievements and their histories as they were.
void AchievementGroup::OnHistories(Packet& answer, void*) {
    const int32_t code = AchievementManager::AnswerCode(answer);
    if (code == 0) {
        // Must come before the loop: the new objects start without records from an earlier answer,
        // and Find needs them in the list.
        GetAchievements();
        ChunkedListReader reader;
        reader.Begin(answer);
        AchievementHistoryTyped record;
        // A record whose name matches no achievement of the group is dropped.
        while (reader.NextHistoryTyped(record))
            if (Achievement* a = achievements_.Find(record.name)) a->GetHistories().Append(record);
    }
    const int32_t result = manager_->MapError(code);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnGroupHistoriesReceived(this, result); });
}

// Works on the achievements already listed and does not rebuild them.
void AchievementGroup::ClearHistories() {
    for (int32_t i = 0; i < achievements_.Count(); ++i)
        achievements_.At(i)->ClearHistories();
}

// Only groups without tiers become AchievementGroup objects; tiered ones are represented by
// ladders.
void AchievementManager::RebuildGroups() {
    groupObjects_.Clear();
    for (int32_t g = 0; g < groupCount_; ++g)
        if (!groups_[g]->tiered) groupObjects_.Append(New<AchievementGroup>(this, groups_[g]->name));
}

AchievementObjectList<AchievementGroup>* AchievementManager::GetGroups() {
    RebuildGroups();
    return &groupObjects_;
}

// Rebuilds only when the list is empty, so repeated lookups return the same object until GetGroups
// or another rebuild replaces the list.
AchievementGroup* AchievementManager::FindGroup(const char* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    if (groupObjects_.Count() == 0) RebuildGroups();
    return groupObjects_.Find(name);
}

// ------------------------------------------------------------------ owner ladders

void AchievementManager::RequestOwnerLadders(const Owner* owners, int32_t ownerCount,
                                             const char* const* groups, int32_t groupCount) {
    // Cleared before the login check, so ladders of an earlier request do not stay behind a failed
    // one.
    ownerLadders_.Clear();
    if (!LoggedIn()) {
        const int32_t result = MapError(kAchievementNotLoggedIn);
        listeners_.ForEach([&](AchievementManagerListener* l) { l->OnOwnerLaddersReceived(result); });
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->GetOwnerAchievementsByGroup(packet, owners, ownerCount, groups, groupCount, 0);
    SendRequest(packet, &AchievementManager::OnOwnerLadders, nullptr);
}

// Folds a flat list of achievements into one ladder per owner and group, then tells the listeners
// once, after the last record.
void AchievementManager::OnOwnerLadders(Packet& answer, void*) {
    if (const int32_t code = AnswerCode(answer)) {
        const int32_t result = MapError(code);
        listeners_.ForEach([&](AchievementManagerListener* l) { l->OnOwnerLaddersReceived(result); });
        return;
    }
    ChunkedListReader reader;
    reader.Begin(answer);
    OwnerAchievementInGroup record;
    while (reader.NextOwnerAchievementInGroup(record)) {
        const AchievementTableEntry* d = Find(record.groupName, record.name);
        // The table supplies the tier, so a record it does not know cannot be placed.
        if (d == nullptr) continue;
        const Owner owner{1, uint64_t(record.ownerId)};
        const int32_t tiers = TierCount(d->group);
        // With three tiers, 0 to 2 are in range, while -1 and 3 are not.
        const bool inRange = d->tier >= 0 && d->tier < tiers;
        // One ladder per owner and group: the highest tier the owner holds.
        AchievementLadder* held = nullptr;
        // Both sides of the name comparison use the table's spelling of the group, so an exact
        // match is enough.
        for (int32_t i = 0; i < ownerLadders_.Count() && held == nullptr; ++i) {
            AchievementLadder* l = ownerLadders_.At(i);
            if (std::strcmp(l->GetName(), d->group) == 0 && l->GetOwner().ownerType == owner.ownerType &&
                l->GetOwner().id == owner.id)
                held = l;
        }
        if (held != nullptr) {
            // The order of records does not matter: tiers 0, 2, 1 create the ladder at 0, raise it
            // to 2 and leave it there.
            if (inRange && d->tier > held->GetTier()) held->SetTier(d->tier);
            continue;
        }
        // An out-of-range tier still yields a ladder, at -1. A later record with tier 0 raises it,
        // because 0 is greater than -1.
        ownerLadders_.Append(New<AchievementLadder>(this, d->group, owner, inRange ? d->tier : -1));
    }
    const int32_t result = MapError(0);
    listeners_.ForEach([&](AchievementManagerListener* l) { l->OnOwnerLaddersReceived(result); });
}

} // namespace Zorv
