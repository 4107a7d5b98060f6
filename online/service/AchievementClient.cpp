// The achievement manager's service side: the login loading, logout, the
// award and removal batches, status changes, and the achievement objects.
#include "online/service/AchievementManager.h"

#include "net/socket/Socket.h"

#include "online/service/Allocator.h"
#include "online/service/AttributeMap.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/Utilities.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

// Each request is encoded into a stack buffer of this size, local to the function that sends it.
// The buffer is gone once that function returns.
constexpr uint32_t kPacketBuffer = 4096;
// Limit of the name arrays built on the stack. Names past it are left out of the request without
// an error.
constexpr int32_t kMaxNames = 256;

// The encoders while the hub has no achievement service: their packets go
// nowhere.
struct IdleAchievementRequests final : AchievementService {
    // With no hub behind it, this object exists so that Requests() can return something to call
    // even while the hub has no service to offer.
    IdleAchievementRequests() : AchievementService(nullptr) {}
};

// The link looks up the transaction manager at every call and checks it for null, so it can be
// created before a service connection exists and used after one has gone.
class HubAchievementLink final : public AchievementLink {
public:
    explicit HubAchievementLink(ServiceHubImpl* hub) : hub_(hub) {}

    int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) override {
        TransactionManager* m = hub_->Manager(HubConnection::Service);
        if (m == nullptr) {
            // With no connection the callback runs here, before Send returns, with a packet that
            // carries kTxnWrongState. Callers thus get their failure through the usual answer
            // handler, but must not touch userData after Send: the handler may already have freed
            // it.
            Packet answer;
            answer.kind = packet.kind;
            answer.error = kTxnWrongState;
            callback.Run(answer, userData);
            return kTxnWrongState;
        }
        return m->Send(packet, callback, userData, 10000);
    }
    // There is no callback on this path, so the return value is the caller's one sign of a
    // failure.
    int32_t SendOneWay(Packet& packet) override {
        TransactionManager* m = hub_->Manager(HubConnection::Service);
        return m != nullptr ? m->SendOneWay(packet) : kTxnWrongState;
    }
    void RegisterNotice(const char* name, const TransactionCallback& callback) override {
        TransactionManager* m = hub_->Manager(HubConnection::Service);
        if (m == nullptr) return;
        const TransactionDescriptor descriptor{"achi", name, 0};
        m->RegisterHandler(descriptor, callback, nullptr);
    }
    void CancelForOwner(const void* owner) override {
        if (TransactionManager* m = hub_->Manager(HubConnection::Service)) m->CancelForOwner(owner);
    }
    AchievementService* Requests() override {
        // The cast relies on slot 26 of the hub holding an AchievementService. An empty slot
        // yields the idle encoder, which lets callers use the result without a null check.
        auto* service = static_cast<AchievementService*>(hub_->Accessor(26));
        return service != nullptr ? service : &idle_;
    }
    // The -1 stands for no framework at all. Evaluate and EvaluateGroups test for a state below 0
    // before they do anything else.
    int32_t FrameworkState() override {
        Framework* framework = GetFramework();
        return framework != nullptr ? framework->GetState() : -1;
    }
    Owner CurrentUser() override {
        Owner owner;
        CindraUserManager* users = hub_->GetCindraUserManager();
        Owner::InitFromUser(owner, users != nullptr ? users->GetUser() : nullptr);
        return owner;
    }
    // The array type admits exactly four characters and the terminator, so an event name of any
    // other length does not compile.
    void LogTelemetry(const char (&event)[5]) override { TelemetryLogText(uint32_t(NetCode("ACHI")), uint32_t(NetCode(event)), ""); }
    void SetIdle(IdleClient* client, bool on) override {
        if (on)
            hub_->AddIdle(client);
        else
            hub_->RemoveIdle(client);
    }

private:
    ServiceHubImpl* hub_;
    IdleAchievementRequests idle_;
};

// Ids are compared together with the owner type: equal ids of different types are different
// owners.
bool SameOwner(const Owner& a, const Owner& b) {
    return a.ownerType == b.ownerType && a.id == b.id;
}

} // namespace

// ------------------------------------------------------------------ lists

template <class T> T* AchievementObjectList<T>::Find(const char* name) const {
    // An empty name counts as not found, even if an item with an empty name were in the list. With
    // duplicates, the first one added is returned.
    if (name == nullptr || name[0] == 0) return nullptr;
    for (int32_t i = 0; i < count_; ++i)
        if (std::strcmp(items_[i]->GetName(), name) == 0) return items_[i];
    return nullptr;
}

// The list owns the item from this call on, and frees it itself if it cannot grow. Null is
// refused, so the result of a failed New or Copy can be passed straight in.
template <class T> bool AchievementObjectList<T>::Append(T* item) {
    if (item == nullptr) return false;
    if (count_ == capacity_) {
        // Capacity goes 0, 8, 16, 32 and so on: adding the ninth item moves the first eight
        // pointers into an array of 16.
        const int32_t grown = capacity_ == 0 ? 8 : capacity_ * 2;
        auto** next = static_cast<T**>(Allocator::Alloc(uint32_t(grown) * sizeof(T*)));
        if (next == nullptr) {
            Delete(item);
            return false;
        }
        if (count_ > 0) std::memcpy(next, items_, uint32_t(count_) * sizeof(T*));
        Allocator::Free(items_);
        items_ = next;
        capacity_ = grown;
    }
    items_[count_++] = item;
    return true;
}

template <class T> void AchievementObjectList<T>::Clear() {
    // Objects may cancel requests whose answers read this list: take them
    // out before freeing them.
    T** items = items_;
    const int32_t count = count_;
    // The list already reads as empty while the destructors run, so a Find from one of them
    // returns null rather than an item that is being freed.
    items_ = nullptr;
    count_ = capacity_ = 0;
    for (int32_t i = 0; i < count; ++i)
        Delete(items[i]);
    Allocator::Free(items);
}

// The member bodies are in this source file, so other sources can link only against the element
// types instantiated here. A list of a new type needs its own line.
template class AchievementObjectList<Achievement>;
template class AchievementObjectList<AchievementLadder>;
template class AchievementObjectList<AchievementGroup>;

// ------------------------------------------------------------------ manager

// An Award or Remove batch waiting for its answer: the result list and its
// error map.
struct AchievementManager::BatchRequest {
    // The batch travels as the request's userData. Whoever tells the listeners about the outcome,
    // the answer handler or the logged-out path, deletes it, and the list frees its achievements
    // with it.
    AchievementObjectList<Achievement> list;
    // Runs parallel to the list: errors[k] belongs to list entry k, not to the k-th name the
    // caller passed, as unknown names never enter the list.
    int32_t* errors = nullptr;
    Owner owner;
    ~BatchRequest() { Allocator::Free(errors); }
};

// Returns null for a null hub or when either allocation fails. The link is made with plain new, so
// the failure path releases it with delete and not with the allocator's Delete.
AchievementManager* AchievementManager::Create(ServiceHubImpl* hub) {
    if (hub == nullptr) return nullptr;
    auto* link = new (std::nothrow) HubAchievementLink(hub);
    if (link == nullptr) return nullptr;
    AchievementManager* m = New<AchievementManager>();
    if (m == nullptr) {
        delete link;
        return nullptr;
    }
    // ownedLink_ records the link made here, while link_ is the one in use and can be replaced
    // through SetLink.
    m->ownedLink_ = link;
    m->SetLink(link);
    m->framework_ = GetFramework();
    if (m->framework_ != nullptr) m->framework_->AddManagedComponent(m);
    m->hub_ = hub;
    return m;
}

void AchievementManager::Destroy() {
    Delete(this);
}

// The idle registration moves with the link: it is taken off the old link before the new one gets
// it, so Idle is not left registered through a link that is no longer used. Passing null just
// detaches.
void AchievementManager::SetLink(AchievementLink* link) {
    if (link_ != nullptr) link_->SetIdle(this, false);
    link_ = link;
    if (link_ != nullptr) link_->SetIdle(this, true);
}

// Asked of the framework each time and not stored, so two calls around other work can differ.
// Opening a lobby counts as logged in.
bool AchievementManager::LoggedIn() const {
    if (link_ == nullptr) return false;
    const int32_t s = link_->FrameworkState();
    return s == kPublicLoggedIn || s == kPublicOpeningLobby;
}

Owner AchievementManager::CurrentUser() const {
    return link_ != nullptr ? link_->CurrentUser() : Owner{};
}

// Does nothing unless the state is still kIdle, so a second call cannot start the table again.
// Without title parameters the start goes ahead with no offline awards.
void AchievementManager::Start() {
    if (state_ != kIdle) return;
    TitleParameters* p = hub_ != nullptr ? hub_->GetTitleParameters() : nullptr;
    if (p == nullptr) {
        OnStart(nullptr, 0);
        return;
    }
    OnStart(p->Achievements().GetOfflineAwards(), p->Achievements().GetOfflineAwardCount());
}

// An error set on the packet itself goes before the code in its contents. For example, error 5
// with any content code gives 5, while error 0 with content code 7 gives 7.
int32_t AchievementManager::AnswerCode(const Packet& answer) {
    return answer.error != 0 ? answer.error : answer.GetErrorCode();
}

// For requests about a single name, the first exception entry decides the outcome. An answer with
// no general error but exceptions.0.errorCode of 19020 gives 19020, where AnswerCode alone would
// report success.
int32_t AchievementManager::OneAnswerCode(const Packet& answer) {
    const int32_t code = AnswerCode(answer);
    return code != 0 ? code : answer.GetNumber("exceptions.0.errorCode", 0);
}

// The callback is bound to the achievement or ladder, not to the manager, so ObjectGone can cancel
// the request when that object is freed. A link must be set, as link_ is used without a check.
void AchievementManager::SendOne(bool set, const Owner& owner, const char* name,
                                 const TransactionCallback& callback) {
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    const char* names[1] = {name};
    if (set)
        link_->Requests()->SetAchievements(packet, &owner, names, 1, &source_);
    else
        link_->Requests()->UnsetAchievements(packet, &owner, names, 1, &source_);
    link_->Send(packet, callback, nullptr);
}

// Sends a request whose answer goes to a member function of the manager. The callback's owner is
// the manager, which is what lets OnLoggedOut cancel these requests with CancelForOwner(this).
int32_t AchievementManager::SendRequest(Packet& packet, void (AchievementManager::*handler)(Packet&, void*),
                                        void* userData) {
    using Handler = void (AchievementManager::*)(Packet&, void*);
    TransactionCallback callback;
    static_assert(sizeof(Handler) <= sizeof callback.data, "the handler fits the callback's data");
    callback.owner = this;
    // A member function pointer cannot be cast to plain data, so its bytes are copied into the
    // callback and copied back out in the trampoline. The static_assert above keeps the copy
    // within the field.
    std::memcpy(callback.data, &handler, sizeof handler);
    callback.trampoline = [](const TransactionCallback& self, Packet& answer, void* data) {
        Handler h;
        std::memcpy(&h, self.data, sizeof h);
        (static_cast<AchievementManager*>(self.owner)->*h)(answer, data);
    };
    return link_->Send(packet, callback, userData);
}

// Ends the login loading. The handlers return right after calling this, so no later request of the
// chain is sent and kServiceReady is not reached.
void AchievementManager::FailLoad(int32_t code) {
    loadError_ = MapError(code);
    state_ = kFailed;
}

// Loading is a chain of requests in which each answer handler sends the next: synch of offline
// awards, group definitions, achievement definitions, then the user's own achievements. An error
// at any step goes to FailLoad. The order matters, because each later step names groups or fills
// entries that an earlier one put in the table.
void AchievementManager::OnLoggedIn() {
    // A failed start stays visible: the framework fails the login with it.
    if (link_ == nullptr || startFailed_) return;
    link_->RegisterNotice("AchievementStatusChange",
                          TransactionCallback::Bind<&AchievementManager::OnStatusChange>(this));
    // Holds pointers into the table's entries, not copies, so the table must not be changed while
    // they are in use.
    const char* names[kMaxNames];
    int32_t count = 0;
    ForEach([&](AchievementTableEntry* d) {
        // Picks the offline-awardable entries that are already held, which are the ones the
        // service has to be told about.
        if (d->offline && d->count > 0 && count < kMaxNames) names[count++] = d->name;
    });
    // Built from the table as it stands, so the list is usable while loading goes on.
    // OnOwnAchievements builds it again once the service's counts are in.
    RebuildOwnAchievements();
    // With nothing held offline the synch request is skipped and the chain starts at its second
    // step.
    if (count == 0) {
        RequestGroupDefinitions();
        return;
    }
    const Owner user = CurrentUser();
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->SynchAchievements(packet, &user, names, count);
    SendRequest(packet, &AchievementManager::OnSynchAnswer, nullptr);
}

// The answer's contents are not read, only its code: the counts come later, with the user's own
// achievements.
void AchievementManager::OnSynchAnswer(Packet& answer, void*) {
    if (const int32_t code = AnswerCode(answer)) {
        FailLoad(code);
        return;
    }
    RequestGroupDefinitions();
}

// Second step of the loading, reached from OnSynchAnswer or directly from OnLoggedIn.
void AchievementManager::RequestGroupDefinitions() {
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->GetAchievementGroupDefinitions(packet, nullptr, 0, 0);
    SendRequest(packet, &AchievementManager::OnGroupDefinitions, nullptr);
}

namespace {

// The attributes of a view copied into a map of the layer's.
BoundedAttributeMap* CopyAttributes(const PacketAttributeView& view) {
    // The map always has room for one attribute at least: a view of 0 gives a capacity of 1, a
    // view of 5 gives 5.
    const int32_t count = view.Count() > 0 ? view.Count() : 1;
    BoundedAttributeMap* map =
        CreateAttributeMap(count, PacketAttributeView::kLimit, PacketAttributeView::kLimit);
    if (map != nullptr) map->CopyAll(view);
    return map;
}

} // namespace

void AchievementManager::OnGroupDefinitions(Packet& answer, void*) {
    if (const int32_t code = AnswerCode(answer)) {
        FailLoad(code);
        return;
    }
    ChunkedListReader reader;
    reader.Begin(answer);
    char name[32];
    PacketAttributeView attributes;
    while (reader.NextGroupDefinition(name, sizeof name, attributes)) {
        // A group that cannot be inserted is skipped and the reading goes on, so one failure does
        // not lose the rest of the answer.
        Group* g = InsertGroup(name);
        if (g == nullptr) continue;
        // The group owns its map, so one left from an earlier definition has to be destroyed
        // before the pointer is overwritten.
        if (g->attributes != nullptr) DestroyAttributeMap(g->attributes);
        g->attributes = CopyAttributes(attributes);
        attributes.GetText("display_name", g->displayName, sizeof g->displayName);
    }
    // Which groups are tiered is known only once the definitions are in:
    // the group and ladder lists are rebuilt from the loaded table when next
    // asked for.
    groupObjects_.Clear();
    ladders_.Clear();
    const char* names[kMaxNames];
    // Gathered after the loop above, so groups that came with this answer are asked for along with
    // those from the offline table.
    const int32_t count = GroupNames(names, kMaxNames);
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->GetAchievementDefinitionsByGroup(packet, names, count, 0);
    SendRequest(packet, &AchievementManager::OnDefinitions, nullptr);
}

// Lists the untiered groups first and the tiered ones after, each in table order. With A tiered, B
// untiered and C tiered the result is B, A, C. The pointers belong to the table, and groups beyond
// the capacity are left out.
int32_t AchievementManager::GroupNames(const char** names, int32_t capacity) const {
    int32_t n = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t g = 0; g < groupCount_; ++g)
            if (groups_[g]->tiered == (pass == 1) && n < capacity) names[n++] = groups_[g]->name;
    return n;
}

void AchievementManager::OnDefinitions(Packet& answer, void*) {
    if (const int32_t code = AnswerCode(answer)) {
        FailLoad(code);
        return;
    }
    ChunkedListReader reader;
    reader.Begin(answer);
    AchievementDefinition record;
    while (reader.NextDefinition(record)) {
        // A record needs both names to be placed in the table, so one without either is passed
        // over.
        if (record.name[0] == 0 || record.groupName[0] == 0) continue;
        AchievementTableEntry* d = Insert(record.groupName, record.name);
        if (d == nullptr) continue;
        if (d->attributes != nullptr) DestroyAttributeMap(d->attributes);
        d->attributes = CopyAttributes(record.attributes);
        record.attributes.GetText("display_name", d->displayName, sizeof d->displayName);
        // The position doubles as the tier. A value below 0 marks an achievement outside any
        // ladder, and OnStatusChange uses the same test to tell the two kinds apart.
        d->tier = record.pos;
        // The last insertion decides whether the group is tiered.
        if (Group* g = FindTableGroup(record.groupName, nullptr)) g->tiered = record.pos >= 0;
    }
    const char* names[kMaxNames];
    // Taken again and not reused from the previous step, because the definitions just read may
    // have added groups and changed which are tiered.
    const int32_t count = GroupNames(names, kMaxNames);
    const Owner user = CurrentUser();
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->GetOwnerAchievementsByGroup(packet, &user, 1, names, count, 0);
    SendRequest(packet, &AchievementManager::OnOwnAchievements, nullptr);
}

// Last step of the loading. Names not in the table are ignored, and entries the answer does not
// mention keep the count and date they had.
void AchievementManager::OnOwnAchievements(Packet& answer, void*) {
    if (const int32_t code = AnswerCode(answer)) {
        FailLoad(code);
        return;
    }
    ChunkedListReader reader;
    reader.Begin(answer);
    OwnerAchievementInGroup record;
    while (reader.NextOwnerAchievementInGroup(record)) {
        if (AchievementTableEntry* d = Find(record.name)) {
            // A count below 0 from the service reads as not held.
            d->count = record.count > 0 ? record.count : 0;
            d->date = record.date;
        }
    }
    // Set only here, after all four steps have gone through. The rebuild follows the loop because
    // the objects copy their counts and dates from the table.
    state_ = kServiceReady;
    RebuildOwnAchievements();
}

// Returns the table to its offline part by compacting both levels in place. With entries A
// offline, B from the service and C offline, A and C move to slots 0 and 1 and the count becomes
// 2. The write index never passes the read index, so nothing unread is overwritten.
void AchievementManager::RemoveServiceDefinitions() {
    int32_t kept = 0;
    for (int32_t g = 0; g < groupCount_; ++g) {
        Group* group = groups_[g];
        int32_t n = 0;
        for (int32_t d = 0; d < group->count; ++d) {
            AchievementTableEntry* e = group->definitions[d];
            if (e->offline) {
                if (e->attributes != nullptr) DestroyAttributeMap(e->attributes);
                // Attributes and display name come from the service's definitions and go. The
                // entry itself stays with its count and date, so offline awards survive the
                // logout.
                e->attributes = nullptr;
                e->displayName[0] = 0;
                group->definitions[n++] = e;
            } else {
                if (e->attributes != nullptr) DestroyAttributeMap(e->attributes);
                Delete(e);
            }
        }
        group->count = n;
        if (group->attributes != nullptr) DestroyAttributeMap(group->attributes);
        group->attributes = nullptr;
        group->displayName[0] = 0;
        // A group left without entries is freed and not written back, so the groups after it move
        // down one slot.
        if (n == 0) {
            Allocator::Free(group->definitions);
            Allocator::Free(group);
            continue;
        }
        // A kept group is a plain one again until OnDefinitions sets its tiering at the next
        // login.
        group->tiered = false;
        groups_[kept++] = group;
    }
    groupCount_ = kept;
}

// The object lists go first, and their destructors withdraw the objects' own requests. Then the
// manager's requests are cancelled before the table shrinks, since their handlers write to it.
void AchievementManager::OnLoggedOut() {
    own_.Clear();
    ladders_.Clear();
    groupObjects_.Clear();
    ownerAchievements_.Clear();
    ownerLadders_.Clear();
    if (link_ != nullptr) link_->CancelForOwner(this);
    RemoveServiceDefinitions();
    // A failed start keeps its state here, for the same reason that OnLoggedIn refuses to run
    // after one.
    if (!startFailed_) state_ = kOfflineReady;
}

// Carries tier, count and date over to the entry of the same group and name, and adds no entry if
// there is none. The address check makes passing the table's own entry harmless.
void AchievementManager::UpdateDefinition(const AchievementTableEntry& from) {
    AchievementTableEntry* d = Find(from.group, from.name);
    if (d == nullptr || d == &from) return;
    d->tier = from.tier;
    d->count = from.count;
    d->date = from.date;
}

// Replaces every object in the list, so pointers got earlier from FindAchievement are dead after
// this call. Entries of tiered groups are left out, as ladders stand for those. When logged out
// the objects get a default owner.
void AchievementManager::RebuildOwnAchievements() {
    own_.Clear();
    const bool loggedIn = LoggedIn();
    const Owner user = loggedIn ? CurrentUser() : Owner{};
    for (int32_t g = 0; g < groupCount_; ++g) {
        if (groups_[g]->tiered) continue;
        for (int32_t i = 0; i < groups_[g]->count; ++i) {
            AchievementTableEntry* d = groups_[g]->definitions[i];
            auto* a = New<Achievement>(this, d->group, d->name, user);
            if (a == nullptr) continue;
            a->count_ = d->count;
            a->date_ = d->date;
            own_.Append(a);
        }
    }
}

// Frees the existing ladders first, so earlier ladder pointers end here. When logged out the list
// simply stays empty.
void AchievementManager::RebuildLadders() {
    ladders_.Clear();
    if (!LoggedIn()) return;
    const Owner user = CurrentUser();
    for (int32_t g = 0; g < groupCount_; ++g) {
        if (!groups_[g]->tiered) continue;
        auto* ladder = New<AchievementLadder>(this, groups_[g]->name, user, -1);
        if (ladder == nullptr) continue;
        // Called for its effect: the ladder starts at tier -1, and GetTier stores the tier that
        // the table's counts give.
        ladder->GetTier();
        ladders_.Append(ladder);
    }
}

// The list stays the manager's, and its ladders live until the next rebuild or logout. An empty
// list is rebuilt at each call.
AchievementObjectList<AchievementLadder>* AchievementManager::GetLadders() {
    if (!LoggedIn()) return nullptr;
    if (ladders_.Count() == 0) RebuildLadders();
    return &ladders_;
}

// A miss rebuilds the whole list once and looks again. That frees the ladders handed out before,
// so callers should not keep one across a lookup of another group.
AchievementLadder* AchievementManager::FindLadder(const char* group) {
    if (group == nullptr || group[0] == 0 || !LoggedIn()) return nullptr;
    AchievementLadder* ladder = ladders_.Find(group);
    if (ladder == nullptr) {
        RebuildLadders();
        ladder = ladders_.Find(group);
    }
    return ladder;
}

// Returns -1 for an unknown or null group, which keeps that case apart from a group with 0
// entries.
int32_t AchievementManager::TierCount(const char* group) const {
    const Group* g = group != nullptr ? FindTableGroup(group, nullptr) : nullptr;
    return g != nullptr ? g->count : -1;
}

// Matches the stored tier and not the index, so the order of the entries does not matter. With
// tiers stored as 2, 0, 1, asking for 0 gives the second entry. Negative positions are refused
// because untiered entries carry negative tiers and would match.
AchievementTableEntry* AchievementManager::AtTier(const char* group, int32_t position) const {
    const Group* g = group != nullptr ? FindTableGroup(group, nullptr) : nullptr;
    if (g == nullptr || position < 0) return nullptr;
    for (int32_t i = 0; i < g->count; ++i)
        if (g->definitions[i]->tier == position) return g->definitions[i];
    return nullptr;
}

// The output is emptied before any other check, so a caller that ignores the result does not read
// stale text.
bool AchievementManager::GroupAttribute(const char* group, const char* key, char* out, int32_t size) const {
    if (out != nullptr && size > 0) out[0] = 0;
    const Group* g = group != nullptr ? FindTableGroup(group, nullptr) : nullptr;
    if (g == nullptr || g->attributes == nullptr || key == nullptr || out == nullptr || size <= 0)
        return false;
    return g->attributes->GetText(key, out, size);
}

// A miss rebuilds the list and looks once more, which frees the objects returned earlier. Names in
// tiered groups are not in this list, so for them the result is null even though the table knows
// them.
Achievement* AchievementManager::FindAchievement(const char* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    Achievement* a = own_.Find(name);
    if (a == nullptr) {
        RebuildOwnAchievements();
        a = own_.Find(name);
    }
    // The list may have been built before the login with a default owner, so the owner is brought
    // up to date on each lookup.
    if (a != nullptr && LoggedIn()) a->SetOwner(CurrentUser());
    return a;
}

// Works in three steps: collect an object for each known name, mark the offline-awardable ones in
// the table at once, then either tell the listeners now or send the request and let OnAwardAnswer
// tell them.
void AchievementManager::Award(const Owner& owner, const char* const* names, int32_t count) {
    auto* batch = New<BatchRequest>();
    if (batch == nullptr) return;
    batch->owner = owner;
    for (int32_t i = 0; names != nullptr && i < count; ++i)
        if (AchievementTableEntry* d = Find(names[i]))
            batch->list.Append(New<Achievement>(this, d->group, d->name, owner));
    const int32_t n = batch->list.Count();
    // At least one slot is requested, even for an empty list, so that a null result can only mean
    // a failed allocation.
    batch->errors = static_cast<int32_t*>(Allocator::Alloc(uint32_t(n > 0 ? n : 1) * sizeof(int32_t)));
    if (batch->errors == nullptr) {
        Delete(batch);
        return;
    }
    std::memset(batch->errors, 0, uint32_t(n > 0 ? n : 1) * sizeof(int32_t));
    for (int32_t i = 0; i < n; ++i) {
        AchievementTableEntry* d = Find(batch->list.At(i)->GetGroupName(), batch->list.At(i)->GetName());
        if (d == nullptr || !d->offline) continue;
        // The table is updated as the loop runs, so a repeated name is caught. With the same
        // offline name twice and a count of 0, the first entry sets the count to 1 with error 0,
        // and the second gets kAchievementAlreadyAwarded.
        if (d->count != 0)
            batch->errors[i] = kAchievementAlreadyAwarded;
        else
            d->count = 1;
    }
    if (!LoggedIn()) {
        if (link_ != nullptr) link_->LogTelemetry("EVNG");
        // This result is passed on without going through MapError, so the raw code is set by hand.
        lastRaw_ = 0;
        listeners_.ForEach(
            [&](AchievementManagerListener* l) { l->OnAchievementsGranted(&batch->list, 0, batch->errors); });
        // Listeners borrow the list and the error map for the length of the call only. One that
        // wants to keep an achievement has to take a Copy.
        Delete(batch);
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->SetAchievements(packet, &owner, names, count, &source_);
    // The batch belongs to OnAwardAnswer from here on. Without a connection that handler runs
    // inside this call, so the batch must not be used after it.
    SendRequest(packet, &AchievementManager::OnAwardAnswer, batch);
}

namespace {

// Records each "exceptions" entry's code (-1 without one) for the list
// entry of that name.
void ReadExceptions(const Packet& answer, AchievementObjectList<Achievement>& list, int32_t* errors) {
    // Entries are read by index until the first one without a name. If exceptions.0 names X and
    // the list holds Y, X, then errors[1] gets its code. The code replaces anything already in the
    // slot, and a name listed twice is marked in both places.
    char tag[64], name[32];
    for (int32_t i = 0;; ++i) {
        if (!answer.GetString(FormatTag(tag, "exceptions.%d.name", int(i)), name, sizeof name)) break;
        const int32_t code = answer.GetNumber(FormatTag(tag, "exceptions.%d.errorCode", int(i)), -1);
        for (int32_t k = 0; k < list.Count(); ++k)
            if (std::strcmp(list.At(k)->GetName(), name) == 0) errors[k] = code;
    }
}

} // namespace

// On a general error the exceptions are not read, so the error map still holds what Award put
// there. Otherwise the records of the answer fill the batch's objects and the table before the
// listeners are told.
void AchievementManager::OnAwardAnswer(Packet& answer, void* request) {
    auto* batch = static_cast<BatchRequest*>(request);
    int32_t code = AnswerCode(answer);
    int32_t result;
    if (code != 0) {
        result = MapError(code == 19020 ? kAchievementNotOfflineSet : code);
    } else {
        ReadExceptions(answer, batch->list, batch->errors);
        ChunkedListReader reader;
        reader.Begin(answer);
        OwnerAchievement record;
        const Owner user = CurrentUser();
        while (reader.NextOwnerAchievement(record)) {
            for (int32_t k = 0; k < batch->list.Count(); ++k) {
                Achievement* a = batch->list.At(k);
                if (std::strcmp(a->GetName(), record.name) != 0) continue;
                a->SetCount(record.count > 0 ? record.count : 0);
                a->SetDate(record.date);
                AchievementTableEntry* d = Find(a->GetGroupName(), a->GetName());
                // Offline-awardable entries were already marked in Award and would be counted
                // twice here. The table holds the current user's counts, so a record of another
                // owner changes only the batch's object.
                if (d != nullptr && !d->offline && record.ownerId == int64_t(user.id)) d->count += 1;
            }
        }
        if (link_ != nullptr) link_->LogTelemetry("EVNG");
        result = MapError(0);
    }
    listeners_.ForEach([&](AchievementManagerListener* l) {
        l->OnAchievementsGranted(&batch->list, result, batch->errors);
    });
    Delete(batch);
}

// Builds its batch as Award does but has no local step: when logged out, the whole batch is
// answered with kAchievementNotLoggedIn and the table stays as it is.
void AchievementManager::Remove(const Owner& owner, const char* const* names, int32_t count) {
    auto* batch = New<BatchRequest>();
    if (batch == nullptr) return;
    batch->owner = owner;
    for (int32_t i = 0; names != nullptr && i < count; ++i)
        if (AchievementTableEntry* d = Find(names[i]))
            batch->list.Append(New<Achievement>(this, d->group, d->name, owner));
    const int32_t n = batch->list.Count() > 0 ? batch->list.Count() : 1;
    batch->errors = static_cast<int32_t*>(Allocator::Alloc(uint32_t(n) * sizeof(int32_t)));
    if (batch->errors == nullptr) {
        Delete(batch);
        return;
    }
    std::memset(batch->errors, 0, uint32_t(n) * sizeof(int32_t));
    if (!LoggedIn()) {
        lastRaw_ = kAchievementNotLoggedIn;
        listeners_.ForEach([&](AchievementManagerListener* l) {
            l->OnAchievementsRemoved(&batch->list, kAchievementNotLoggedIn, batch->errors);
        });
        Delete(batch);
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->UnsetAchievements(packet, &owner, names, count, &source_);
    // Ownership of the batch passes to OnRemoveAnswer, under the same condition as in Award: no
    // use of it after this call.
    SendRequest(packet, &AchievementManager::OnRemoveAnswer, batch);
}

void AchievementManager::OnRemoveAnswer(Packet& answer, void* request) {
    auto* batch = static_cast<BatchRequest*>(request);
    const int32_t code = AnswerCode(answer);
    int32_t result;
    // Tests only the packet's own error, unlike OnAwardAnswer. An answer with error 0 but content
    // code 19021 still has its exceptions and records read, and its code is mapped at the end of
    // the other branch.
    if (answer.error != 0) {
        result = MapError(code == 19021 ? kAchievementNotHeldUnset : code);
    } else {
        ReadExceptions(answer, batch->list, batch->errors);
        ChunkedListReader reader;
        reader.Begin(answer);
        OwnerAchievement record;
        while (reader.NextOwnerAchievement(record))
            for (int32_t k = 0; k < batch->list.Count(); ++k)
                if (std::strcmp(batch->list.At(k)->GetName(), record.name) == 0)
                    batch->list.At(k)->SetCount(record.count > 0 ? record.count : 0);
        if (link_ != nullptr) link_->LogTelemetry("EVNR");
        result = MapError(code == 19021 ? kAchievementNotHeldUnset : code);
    }
    listeners_.ForEach([&](AchievementManagerListener* l) {
        l->OnAchievementsRemoved(&batch->list, result, batch->errors);
    });
    Delete(batch);
}

// Common body of the two public requests. The previous result list is freed before anything else,
// even if the request is then refused, so objects from an earlier answer must not be kept across a
// new request.
void AchievementManager::RequestOwner(bool byGroup, const Owner* owners, int32_t ownerCount,
                                      const char* const* names, int32_t nameCount) {
    ownerAchievements_.Clear();
    if (!LoggedIn()) {
        const int32_t result = MapError(kAchievementNotLoggedIn);
        listeners_.ForEach([&](AchievementManagerListener* l) { l->OnOwnerAchievementsReceived(result); });
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    if (byGroup)
        link_->Requests()->GetOwnerAchievementsByGroup(packet, owners, ownerCount, names, nameCount, 0);
    else
        link_->Requests()->GetOwnerAchievements(packet, owners, ownerCount, names, nameCount, 0);
    // The user data is used only as a flag: non-null tells OnOwnerAchievements that the names were
    // groups. The pointer itself is never followed.
    SendRequest(packet, &AchievementManager::OnOwnerAchievements, byGroup ? this : nullptr);
}

void AchievementManager::RequestOwnerAchievementsByGroup(const Owner* owners, int32_t ownerCount,
                                                         const char* const* groups, int32_t groupCount) {
    RequestOwner(true, owners, ownerCount, groups, groupCount);
}

void AchievementManager::RequestOwnerAchievements(const Owner* owners, int32_t ownerCount,
                                                  const char* const* names, int32_t nameCount) {
    RequestOwner(false, owners, ownerCount, names, nameCount);
}

void AchievementManager::OnOwnerAchievements(Packet& answer, void* byGroup) {
    if (const int32_t code = AnswerCode(answer)) {
        const int32_t result = MapError(code);
        listeners_.ForEach([&](AchievementManagerListener* l) { l->OnOwnerAchievementsReceived(result); });
        return;
    }
    ChunkedListReader reader;
    reader.Begin(answer);
    OwnerAchievementInGroup record;
    // The two requests have differently shaped records. Only the by-group reader is relied on for
    // the group name, so the by-name branch takes it from the table.
    while (byGroup != nullptr ? reader.NextOwnerAchievementInGroup(record)
                              : reader.NextOwnerAchievement(record)) {
        const char* group = record.groupName;
        if (byGroup == nullptr) {
            // By name: the group is the definition's; unknown names are left out.
            const AchievementTableEntry* d = Find(record.name);
            if (d == nullptr) continue;
            group = d->group;
        }
        // The record carries only an id, so the owner type is set to 1 here.
        auto* a = New<Achievement>(this, group, record.name, Owner{1, uint64_t(record.ownerId)});
        if (a == nullptr) continue;
        a->count_ = record.count > 0 ? record.count : 0;
        a->date_ = record.date;
        ownerAchievements_.Append(a);
    }
    // Logged only for a successful answer that left the list empty. Failed answers have returned
    // above.
    if (ownerAchievements_.Count() == 0 && link_ != nullptr) link_->LogTelemetry("ENVZ");
    const int32_t result = MapError(0);
    listeners_.ForEach([&](AchievementManagerListener* l) { l->OnOwnerAchievementsReceived(result); });
}

// The return value has three sources: 0 without a link or with a framework state below 0, the
// framework's state itself while not logged in, and the send code once the request goes out.
int32_t AchievementManager::Evaluate(const Owner& owner, const char* const* names, int32_t count) {
    if (link_ == nullptr || link_->FrameworkState() < 0) return 0;
    if (!LoggedIn()) return link_->FrameworkState();
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->EvalAchievements(packet, &owner, names, count);
    return link_->SendOneWay(packet);
}

int32_t AchievementManager::EvaluateGroups(const Owner& owner, const char* const* groups, int32_t count) {
    if (link_ == nullptr || link_->FrameworkState() < 0) return 0;
    if (!LoggedIn()) return link_->FrameworkState();
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->EvalAchievementsByGroup(packet, &owner, groups, count);
    return link_->SendOneWay(packet);
}

// Applies each change to the table and the live objects, collects copies in four lists, and tells
// the listeners after the last record. Copies are needed because a later FindAchievement or
// FindLadder may rebuild its list and free the object just changed.
void AchievementManager::OnStatusChange(Packet& notice, void*) {
    AchievementObjectList<Achievement> granted, removed;
    AchievementObjectList<AchievementLadder> promoted, demoted;
    ChunkedListReader reader;
    reader.Begin(notice);
    AchievementChange change;
    while (reader.NextChange(change)) {
        const bool grant = change.typeId == 1;
        // Type 1 grants, types 3 and 4 take away, and other types are skipped.
        if (!grant && change.typeId != 3 && change.typeId != 4) continue;
        AchievementTableEntry* d = Find(change.name);
        if (d == nullptr) continue;
        if (d->tier >= 0) {
            AchievementLadder* ladder = FindLadder(d->group);
            if (ladder == nullptr) continue;
            const int32_t tiers = TierCount(d->group);
            // The tier has to be read before the entry's count changes, because GetTier works it
            // out from the counts. Holding tier 1, a grant of tier 2 reads 1 and steps to 2. With
            // the count written first it would read 2 and step to 3.
            const int32_t next = ladder->GetTier() + (grant ? 1 : -1);
            // A step out of the ladder is not applied: with 3 tiers, going from 1 to 2 is taken,
            // going from 2 to 3 is not.
            if (next >= 0 && next < tiers) ladder->SetTier(next);
            (grant ? promoted : demoted).Append(ladder->Copy());
            d->count = grant ? 1 : 0;
            if (grant) d->date = change.date;
            continue;
        }
        Achievement* a = FindAchievement(change.name);
        if (a == nullptr) continue;
        if (grant) {
            // An offline-awardable achievement is held once at most, so a grant sets it to 1
            // however often it arrives. Others count up: 2 becomes 3.
            const int32_t next = d->offline ? 1 : a->count_ + 1;
            d->count = next;
            d->date = change.date;
            a->count_ = next;
            a->date_ = change.date;
            granted.Append(a->Copy());
        } else {
            // The count is lowered only while above 0, so a removal for one not held cannot make
            // it negative.
            if (!d->offline && a->count_ > 0) a->count_ -= 1;
            d->count = a->count_;
            removed.Append(a->Copy());
        }
    }
    // An empty error map: a zero per entry of the longer list.
    const int32_t longest = granted.Count() > removed.Count() ? granted.Count() : removed.Count();
    auto* none =
        static_cast<int32_t*>(Allocator::Alloc(uint32_t(longest > 0 ? longest : 1) * sizeof(int32_t)));
    if (none == nullptr) return;
    std::memset(none, 0, uint32_t(longest > 0 ? longest : 1) * sizeof(int32_t));
    if (granted.Count() > 0) {
        if (link_ != nullptr) link_->LogTelemetry("EVNG");
        listeners_.ForEach(
            [&](AchievementManagerListener* l) { l->OnAchievementsGranted(&granted, 0, none); });
    }
    if (removed.Count() > 0) {
        if (link_ != nullptr) link_->LogTelemetry("EVNR");
        listeners_.ForEach(
            [&](AchievementManagerListener* l) { l->OnAchievementsRemoved(&removed, 0, none); });
    }
    if (promoted.Count() > 0) {
        if (link_ != nullptr) link_->LogTelemetry("EVNP");
        listeners_.ForEach([&](AchievementManagerListener* l) { l->OnLaddersPromoted(&promoted, 0); });
    }
    if (demoted.Count() > 0) {
        if (link_ != nullptr) link_->LogTelemetry("EVND");
        listeners_.ForEach([&](AchievementManagerListener* l) { l->OnLaddersDemoted(&demoted, 0); });
    }
    Allocator::Free(none);
}

// Queues a failure that was found before any request was sent. The listener then hears of it from
// Idle and not from inside the call that failed. When the queue is full the entry is dropped.
void AchievementManager::Defer(void* object, int32_t kind, int32_t code) {
    if (pendingCount_ >= int32_t(sizeof pending_ / sizeof pending_[0])) return;
    pending_[pendingCount_++] = {object, kind, code};
}

// Run by the destructors of achievements and ladders. Queued entries are blanked and not taken
// out, so the indexes stay valid for an Idle pass that is walking them, and the object's open
// requests are cancelled.
void AchievementManager::ObjectGone(void* object) {
    for (int32_t i = 0; i < pendingCount_; ++i)
        if (pending_[i].object == object) pending_[i].object = nullptr;
    for (int32_t i = 0; i < dueCount_; ++i)
        if (due_[i].object == object) due_[i].object = nullptr;
    if (link_ != nullptr) link_->CancelForOwner(object);
}

void AchievementManager::Idle(uint32_t) {
    // Taken out first: a listener may start new work, or free an object
    // whose failure is still due in this pass (ObjectGone clears it).
    Pending due[16];
    // The local array must be at least as long as pending_, since up to that many entries are
    // copied into it.
    const int32_t count = pendingCount_;
    std::memcpy(due, pending_, sizeof(Pending) * uint32_t(count));
    // Reset before the listeners run, so whatever they defer lands in an empty queue and waits for
    // the next pass.
    pendingCount_ = 0;
    // Lets ObjectGone reach the local array while listeners run. It points into this call's stack,
    // so it has to be cleared again before returning.
    due_ = due;
    dueCount_ = count;
    for (int32_t i = 0; i < count; ++i) {
        void* object = due[i].object;
        if (object == nullptr) continue;
        const int32_t result = MapError(due[i].code);
        // Both casts are made from the same pointer, but only the one that fits the entry's kind
        // is used below. The kind given to Defer must therefore match the object's type.
        auto* a = static_cast<Achievement*>(object);
        auto* ladder = static_cast<AchievementLadder*>(object);
        listeners_.ForEach([&](AchievementManagerListener* l) {
            switch (due[i].kind) {
            case kDeferRevoke:
                l->OnAchievementRevoked(a, result);
                break;
            case kDeferPromote:
                l->OnLadderPromoted(ladder, result);
                break;
            case kDeferDemote:
                l->OnLadderDemoted(ladder, result);
                break;
            case kDeferHistories:
                l->OnAchievementHistoriesReceived(a, result);
                break;
            // Failed awards, queued with kDeferAward, are handled here.
            default:
                l->OnAchievementAwarded(a, result);
                break;
            }
        });
    }
    due_ = nullptr;
    dueCount_ = 0;
}

// ------------------------------------------------------------------ objects

Achievement::Achievement(AchievementManager* manager, const char* group, const char* name, const Owner& owner)
    : manager_(manager), owner_(owner) {
    // The names are copied and not pointed at, so the object outlives its table entry. Its methods
    // look the entry up again by group and name and have to allow for its being gone.
    Utilities::StringCopy(group_, sizeof group_, group != nullptr ? group : "");
    Utilities::StringCopy(name_, sizeof name_, name != nullptr ? name : "");
}

// Without this, a queued failure or a late answer would reach a freed object.
Achievement::~Achievement() {
    if (manager_ != nullptr) manager_->ObjectGone(this);
}

// The caller owns the copy. Requests and queued failures stay with the original, as they are tied
// to its address.
Achievement* Achievement::Copy() const {
    auto* a = New<Achievement>(manager_, group_, name_, owner_);
    if (a == nullptr) return nullptr;
    a->count_ = count_;
    a->date_ = date_;
    a->histories_.CopyFrom(histories_);
    return a;
}

// The current user is asked for at each call, so the same object can change sides after a
// different user logs in.
bool Achievement::IsCurrentUsers() const {
    return SameOwner(owner_, manager_->CurrentUser());
}

bool Achievement::GetAttribute(const char* key, char* out, int32_t size) const {
    if (out != nullptr && size > 0) out[0] = 0;
    const AchievementTableEntry* d = manager_->Find(group_, name_);
    if (d == nullptr || d->attributes == nullptr || key == nullptr || out == nullptr || size <= 0)
        return false;
    return d->attributes->GetText(key, out, size);
}

bool Achievement::IsOfflineAwardable() const {
    const AchievementTableEntry* d = manager_->Find(group_, name_);
    return d != nullptr && d->offline;
}

// The table counts only for the current user, so another owner's achievement keeps the count it
// was received with. In the other cases, including logged out, the table refreshes the stored
// count, which stays as it was if the entry is gone.
int32_t Achievement::GetCount() {
    if (manager_->LoggedIn() && !IsCurrentUsers()) return count_;
    if (const AchievementTableEntry* d = manager_->Find(group_, name_)) count_ = d->count;
    return count_;
}

// Always has a date to give: where GetDate returns null, as it does when logged out, the stored
// one is used.
const ZorvDateTime& Achievement::OrderDate() const {
    const ZorvDateTime* date = GetDate();
    return date != nullptr ? *date : date_;
}

// For the current user the pointer leads into the table entry, so it must not be kept past a
// logout, which may free that entry.
const ZorvDateTime* Achievement::GetDate() const {
    if (!manager_->LoggedIn()) return nullptr;
    if (!IsCurrentUsers()) return &date_;
    const AchievementTableEntry* d = manager_->Find(group_, name_);
    return d != nullptr ? &d->date : &date_;
}

// Logged out, only an offline-awardable achievement can be awarded, and listeners are called from
// within this function. Logged in, the outcome comes later, from OnSetAnswer or from Idle.
void Achievement::Award() {
    AchievementTableEntry* d = manager_->Find(group_, name_);
    if (!manager_->LoggedIn()) {
        if (d == nullptr || !d->offline) {
            const int32_t result = manager_->MapError(kAchievementNotLoggedIn);
            manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementAwarded(this, result); });
            return;
        }
        const int32_t code = manager_->AwardLocally(d);
        // A local failure is always reported from here, a local success only when the entry's
        // platformId is -1.
        if (code != 0 || d->platformId == -1) {
            const int32_t result = manager_->MapError(code);
            manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementAwarded(this, result); });
        }
        return;
    }
    // The local award comes first, and if it fails the service is not asked. If it succeeds the
    // request is still sent, so the service learns of the award too.
    if (d != nullptr && d->offline && IsCurrentUsers()) {
        if (const int32_t code = manager_->AwardLocally(d)) {
            manager_->Defer(this, AchievementManager::kDeferAward, code);
            return;
        }
    }
    manager_->SendOne(true, owner_, name_, TransactionCallback::Bind<&Achievement::OnSetAnswer>(this));
}

void Achievement::OnSetAnswer(Packet& answer, void*) {
    int32_t code = AchievementManager::OneAnswerCode(answer);
    if (code == 19020) code = kAchievementNotOfflineSet;
    if (code != 0) {
        const int32_t result = manager_->MapError(code);
        manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementAwarded(this, result); });
        return;
    }
    AchievementTableEntry* d = manager_->Find(group_, name_);
    // An offline-awardable entry already went through AwardLocally in Award, so only the others
    // are counted here.
    if (d != nullptr && !d->offline && IsCurrentUsers()) d->count += 1;
    // The date is replaced only if the answer holds a record. Otherwise the table and the object
    // keep the dates they had.
    if (answer.FindValue("achievements.0.ownerId") != nullptr) {
        ZorvDateTime date;
        ChunkedListReader::ReadDate(answer, "achievements.0.date", date);
        if (d != nullptr) d->date = date;
        date_ = date;
    }
    manager_->Link()->LogTelemetry("EVNG");
    const int32_t result = manager_->MapError(0);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementAwarded(this, result); });
}

// Being logged out is reported at once, while an achievement that is not awarded is reported from
// the next Idle.
void Achievement::Revoke() {
    if (!manager_->LoggedIn()) {
        const int32_t result = manager_->MapError(kAchievementNotLoggedIn);
        manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementRevoked(this, result); });
        return;
    }
    if (!IsAwarded()) {
        manager_->Defer(this, AchievementManager::kDeferRevoke, kAchievementNotAwarded);
        return;
    }
    manager_->SendOne(false, owner_, name_, TransactionCallback::Bind<&Achievement::OnUnsetAnswer>(this));
}

void Achievement::OnUnsetAnswer(Packet& answer, void*) {
    int32_t code = AchievementManager::OneAnswerCode(answer);
    if (code == 19021) code = kAchievementNotHeldUnset;
    if (code == 0) {
        AchievementTableEntry* d = manager_->Find(group_, name_);
        // Only the table is changed. For the current user GetCount takes the new value from there,
        // so the object's own count needs no update.
        if (d != nullptr && IsCurrentUsers() && d->count > 0) d->count -= 1;
        manager_->Link()->LogTelemetry("EVNR");
    }
    const int32_t result = manager_->MapError(code);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnAchievementRevoked(this, result); });
}

int32_t Achievement::Evaluate() {
    const char* names[1] = {name_};
    return manager_->Evaluate(owner_, names, 1);
}

// ------------------------------------------------------------------ ladders

AchievementLadder::AchievementLadder(AchievementManager* manager, const char* group, const Owner& owner,
                                     int32_t tier)
    : manager_(manager), owner_(owner), tier_(tier) {
    Utilities::StringCopy(group_, sizeof group_, group != nullptr ? group : "");
}

AchievementLadder::~AchievementLadder() {
    if (manager_ != nullptr) manager_->ObjectGone(this);
}

AchievementLadder* AchievementLadder::Copy() const {
    auto* ladder = New<AchievementLadder>(manager_, group_, owner_, tier_);
    if (ladder != nullptr) ladder->histories_.CopyFrom(histories_);
    return ladder;
}

bool AchievementLadder::IsCurrentUsers() const {
    return SameOwner(owner_, manager_->CurrentUser());
}

// Tells two cases apart: -1 means not logged in, 0 a group the table does not know or one without
// entries.
int32_t AchievementLadder::GetTierCount() const {
    if (!manager_->LoggedIn()) return -1;
    const int32_t n = manager_->TierCount(group_);
    return n < 0 ? 0 : n;
}

// For the current user this is the highest tier with a count above 0, and gaps do not matter:
// counts 1, 0, 1, 0 for tiers 0 to 3 give 2. It also stores the result, which the answer handlers
// build on. For another owner the stored tier is returned unchanged.
int32_t AchievementLadder::GetTier() {
    if (!manager_->LoggedIn()) return -1;
    if (IsCurrentUsers()) {
        int32_t best = -1;
        for (int32_t p = 0, n = manager_->TierCount(group_); p < n; ++p)
            if (const AchievementTableEntry* d = manager_->AtTier(group_, p))
                if (d->count > 0 && d->tier > best) best = d->tier;
        tier_ = best;
    }
    return tier_;
}

bool AchievementLadder::GetTierAttributeAt(int32_t tier, const char* key, char* out, int32_t size) const {
    if (out != nullptr && size > 0) out[0] = 0;
    if (!manager_->LoggedIn()) return false;
    const AchievementTableEntry* d = manager_->AtTier(group_, tier);
    if (d == nullptr || d->attributes == nullptr || key == nullptr || out == nullptr || size <= 0)
        return false;
    return d->attributes->GetText(key, out, size);
}

// With no tier held GetTier gives -1, for which AtTier finds nothing, so the result is false and
// the text empty.
bool AchievementLadder::GetTierAttribute(const char* key, char* out, int32_t size) {
    return GetTierAttributeAt(GetTier(), key, out, size);
}

bool AchievementLadder::GetGroupAttribute(const char* key, char* out, int32_t size) const {
    if (out != nullptr && size > 0) out[0] = 0;
    if (!manager_->LoggedIn()) return false;
    return manager_->GroupAttribute(group_, key, out, size);
}

int32_t AchievementLadder::Evaluate() {
    const char* groups[1] = {group_};
    return manager_->EvaluateGroups(owner_, groups, 1);
}

void AchievementLadder::Promote() {
    const int32_t tier = GetTier();
    // A ladder with no tier held is at -1, so its first promotion asks for tier 0. From tier 1 the
    // entry of tier 2 is requested.
    const AchievementTableEntry* next = manager_->AtTier(group_, tier + 1);
    if (manager_->TierCount(group_) < 0 || next == nullptr) {
        manager_->Defer(this, AchievementManager::kDeferPromote, -714);
        return;
    }
    if (tier >= manager_->TierCount(group_) - 1) {
        manager_->Defer(this, AchievementManager::kDeferPromote, kAchievementAlreadyAwarded);
        return;
    }
    manager_->SendOne(true, owner_, next->name,
                      TransactionCallback::Bind<&AchievementLadder::OnPromoteAnswer>(this));
}

void AchievementLadder::OnPromoteAnswer(Packet& answer, void*) {
    int32_t code = AchievementManager::OneAnswerCode(answer);
    if (code == 0) {
        // Steps up first and then marks the entry reached, so that a later GetTier, which reads
        // the counts, agrees: from tier 1, tier_ becomes 2 and the entry of tier 2 gets count 1.
        ++tier_;
        if (IsCurrentUsers())
            if (AchievementTableEntry* d = manager_->AtTier(group_, tier_)) d->count = 1;
        manager_->Link()->LogTelemetry("EVNP");
    }
    const int32_t result = manager_->MapError(code);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnLadderPromoted(this, result); });
}

void AchievementLadder::Demote() {
    const int32_t tier = GetTier();
    const AchievementTableEntry* current = manager_->AtTier(group_, tier);
    int32_t code = 0;
    // The lowest tier cannot be given up, and a ladder with no tier has nothing to give up. The
    // last case covers a tier without an entry, so current is not null once the request is sent.
    if (tier == 0)
        code = -713;
    else if (tier < 0)
        code = kAchievementNotAwarded;
    else if (current == nullptr)
        code = -715;
    if (code != 0) {
        manager_->Defer(this, AchievementManager::kDeferDemote, code);
        return;
    }
    manager_->SendOne(false, owner_, current->name,
                      TransactionCallback::Bind<&AchievementLadder::OnDemoteAnswer>(this));
}

void AchievementLadder::OnDemoteAnswer(Packet& answer, void*) {
    int32_t code = AchievementManager::OneAnswerCode(answer);
    if (code == 0) {
        // The reverse order of OnPromoteAnswer: the entry being left is cleared while tier_ still
        // names it. From tier 2, the entry of tier 2 gets count 0 and then tier_ becomes 1.
        if (IsCurrentUsers())
            if (AchievementTableEntry* d = manager_->AtTier(group_, tier_)) d->count = 0;
        manager_->Link()->LogTelemetry("EVND");
        --tier_;
    }
    const int32_t result = manager_->MapError(code);
    manager_->Notify([&](AchievementManagerListener* l) { l->OnLadderDemoted(this, result); });
}

} // namespace Zorv
