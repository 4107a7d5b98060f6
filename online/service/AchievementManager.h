#pragma once
// The service layer's achievement client: the definition table (the game's
// offline award ids, then the service's definitions once logged in), local
// and service awards, the objects through which the game sees an owner's
// achievements, ladders and groups with their histories, and the
// checksummed text block in which the game keeps offline awards.
#include "online/service/AchievementService.h"
#include "online/service/Date.h"
#include "online/service/IdleClient.h"
#include "online/service/TransactionManager.h"
#include "online/service/User.h"
#include "online/service/framework/Framework.h"

#include <cstdint>

namespace Zorv {

struct OfflineAward;
class BoundedAttributeMap;
class AchievementManager;
class AchievementGroup;

// Achievement results.
constexpr int32_t kAchievementServerCode = -701;
constexpr int32_t kAchievementTransport = -702;
constexpr int32_t kAchievementBadChecksum = -703;
constexpr int32_t kAchievementNotLoggedIn = -707;
constexpr int32_t kAchievementNotOffline = -710;
constexpr int32_t kAchievementNotOfflineSet = -710;
constexpr int32_t kAchievementNotHeldUnset = -711;
constexpr int32_t kAchievementAlreadyAwarded = -712;
constexpr int32_t kAchievementNotAwarded = -717;
constexpr int32_t kAchievementBadVersion = -716;
constexpr int32_t kAchievementBadOfflineTable = -720;

// 0 stays 0; 20, -100, -103, -104, -105, -109 become -702; 99 -701; 19001
// -721; 19020, 19021, 19023 -717; 19042 -709; 19052 -722; others pass.
int32_t MapAchievementError(int32_t code);

// The block's checksum: the text as signed 16-bit little-endian words (an
// odd last byte ignored) summed with the carry folded back in; the low 16
// bits complemented, every higher bit set.
int64_t ChecksumText(const char* text, uint32_t length);

// One achievement of the table (the service's definition record, as the
// manager keeps it with the current user's count).
struct AchievementTableEntry {
    char name[32] = {};
    char group[32] = {};
    int32_t platformId = -1;
    int32_t tier = -1;
    int32_t count = 0;
    ZorvDateTime date;
    bool offline = false;
    // From the service (null until its definitions load).
    BoundedAttributeMap* attributes = nullptr;
    char displayName[32] = {};
};

// The award history of an achievement or ladder: one entry per award or
// removal the service kept.
class AchievementHistoryList {
public:
    // True when a goes before b.
    using Compare = bool (*)(const AchievementHistoryTyped& a, const AchievementHistoryTyped& b);

    AchievementHistoryList() = default;
    ~AchievementHistoryList() { Clear(); }
    AchievementHistoryList(const AchievementHistoryList&) = delete;
    AchievementHistoryList& operator=(const AchievementHistoryList&) = delete;
    int32_t Count() const { return count_; }
    const AchievementHistoryTyped* At(int32_t i) const { return i >= 0 && i < count_ ? items_[i] : nullptr; }
    // A stable sort; by date, the earlier first, without a comparison.
    void Sort(Compare compare = nullptr);
    // False when memory is short.
    bool Append(const AchievementHistoryTyped& entry);
    void CopyFrom(const AchievementHistoryList& other);
    void Clear();

private:
    AchievementHistoryTyped** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// One achievement of one owner, as the game sees it.
class Achievement {
public:
    Achievement(AchievementManager* manager, const char* group, const char* name, const Owner& owner);
    virtual ~Achievement();
    Achievement(const Achievement&) = delete;
    Achievement& operator=(const Achievement&) = delete;

    const char* GetName() const { return name_; }
    const char* GetGroupName() const { return group_; }
    // The definition's attribute; false (and an empty text) when the
    // definition or the key is missing.
    bool GetAttribute(const char* key, char* out, int32_t size) const;
    const Owner& GetOwner() const { return owner_; }
    bool IsOfflineAwardable() const;
    int32_t GetCount();
    bool IsAwarded() { return GetCount() > 0; }
    // Null unless logged in; the definition's date for the current user.
    const ZorvDateTime* GetDate() const;
    // GetDate's, or the object's own date when that is null: the date the
    // default list order compares.
    const ZorvDateTime& OrderDate() const;
    // Answered by the achievement histories received notice (-707 on a
    // later idle pass when not logged in); range may be null.
    void RequestHistories(const AchievementDateRange* range);
    AchievementHistoryList& GetHistories() { return histories_; }
    void ClearHistories() { histories_.Clear(); }
    // Answered by the achievement awarded and achievement revoked notices.
    void Award();
    void Revoke();
    int32_t Evaluate();

    // The copy handed to listeners (owned by the receiver of the list).
    Achievement* Copy() const;
    void SetOwner(const Owner& owner) { owner_ = owner; }
    void SetCount(int32_t count) { count_ = count; }
    void SetDate(const ZorvDateTime& date) { date_ = date; }

private:
    friend class AchievementManager;
    void OnSetAnswer(Packet& answer, void*);
    void OnUnsetAnswer(Packet& answer, void*);
    void OnHistories(Packet& answer, void*);
    bool IsCurrentUsers() const;

    AchievementManager* manager_;
    char group_[32] = {};
    char name_[32] = {};
    int32_t count_ = 0;
    Owner owner_;
    ZorvDateTime date_;
    AchievementHistoryList histories_;
};

// One tiered group of one owner: its achievements are levels reached one
// after the other.
class AchievementLadder {
public:
    AchievementLadder(AchievementManager* manager, const char* group, const Owner& owner, int32_t tier);
    virtual ~AchievementLadder();
    AchievementLadder(const AchievementLadder&) = delete;
    AchievementLadder& operator=(const AchievementLadder&) = delete;

    const char* GetName() const { return group_; }
    // Definitions in the group; -1 unless logged in, 0 for a group the
    // table lacks.
    int32_t GetTierCount() const;
    // -1 unless logged in; the current user's is recomputed from the table.
    int32_t GetTier();
    const Owner& GetOwner() const { return owner_; }
    // False unless logged in, or when the tier's definition or the key is
    // missing.
    bool GetTierAttribute(const char* key, char* out, int32_t size);
    bool GetTierAttributeAt(int32_t tier, const char* key, char* out, int32_t size) const;
    bool GetGroupAttribute(const char* key, char* out, int32_t size) const;
    int32_t Evaluate();
    // Answered by the ladder promoted and ladder demoted notices; errors
    // found before sending arrive on a later idle pass.
    void Promote();
    void Demote();
    // Answered by the ladder histories received notice; sent whether or not
    // the player is logged in. range may be null.
    void RequestHistories(const AchievementDateRange* range);
    AchievementHistoryList& GetHistories() { return histories_; }
    void ClearHistories() { histories_.Clear(); }
    AchievementLadder* Copy() const;
    void SetTier(int32_t tier) { tier_ = tier; }

private:
    void OnPromoteAnswer(Packet& answer, void*);
    void OnDemoteAnswer(Packet& answer, void*);
    void OnHistories(Packet& answer, void*);
    bool IsCurrentUsers() const;

    AchievementManager* manager_;
    char group_[32] = {};
    Owner owner_;
    int32_t tier_ = -1;
    AchievementHistoryList histories_;
};

// A list of objects the manager owns.
template <class T> class AchievementObjectList {
public:
    AchievementObjectList() = default;
    ~AchievementObjectList() { Clear(); }
    AchievementObjectList(const AchievementObjectList&) = delete;
    AchievementObjectList& operator=(const AchievementObjectList&) = delete;
    // True when a goes before b.
    using Compare = bool (*)(T* a, T* b);

    int32_t Count() const { return count_; }
    T* At(int32_t i) const { return i >= 0 && i < count_ ? items_[i] : nullptr; }
    // Exact comparison of names; null for a null or empty key.
    T* Find(const char* name) const;
    // A stable sort. Without a comparison: achievements awarded first (two
    // awarded ones by date, the earlier first), the rest by name; ladders
    // and groups by name; names without regard to case.
    void Sort(Compare compare = nullptr);
    // False when memory is short (the object is then freed).
    bool Append(T* item);
    void Clear();
    // Hands the objects over without freeing them.
    void Release() { count_ = 0; }

private:
    T** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// One plain (not tiered) group of the current user's achievements.
class AchievementGroup {
public:
    AchievementGroup(AchievementManager* manager, const char* group);
    virtual ~AchievementGroup();
    AchievementGroup(const AchievementGroup&) = delete;
    AchievementGroup& operator=(const AchievementGroup&) = delete;

    const char* GetName() const { return group_; }
    // Definitions in the group; 0 for a group the table lacks.
    int32_t GetAchievementCount() const;
    // Rebuilt at each call: one achievement per definition, in table order.
    AchievementObjectList<Achievement>* GetAchievements();
    // False unless logged in, or when the key is missing.
    bool GetAttribute(const char* key, char* out, int32_t size) const;
    // "EvalAchievementsByGroup" for the current user.
    int32_t Evaluate();
    // Answered by the group histories received notice (-707 at once when not
    // logged in): each history goes to the achievement of its name.
    void RequestHistories(const AchievementDateRange* range);
    void ClearHistories();

private:
    void OnHistories(Packet& answer, void*);

    AchievementManager* manager_;
    char group_[32] = {};
    AchievementObjectList<Achievement> achievements_;
};

// What the manager reports; every operation does nothing by default.
// "result" is a mapped code, 0 on success. The lists and error maps are
// freed right after the notice.
class AchievementManagerListener {
public:
    virtual ~AchievementManagerListener() = default;
    virtual void OnAchievementAwarded(Achievement* achievement, int32_t result) {
        (void)achievement, (void)result;
    }
    virtual void OnAchievementRevoked(Achievement* achievement, int32_t result) {
        (void)achievement, (void)result;
    }
    virtual void OnAchievementHistoriesReceived(Achievement* achievement, int32_t result) {
        (void)achievement, (void)result;
    }
    virtual void OnLadderHistoriesReceived(AchievementLadder* ladder, int32_t result) {
        (void)ladder, (void)result;
    }
    virtual void OnGroupHistoriesReceived(AchievementGroup* group, int32_t result) {
        (void)group, (void)result;
    }
    virtual void OnOwnerAchievementsReceived(int32_t result) { (void)result; }
    virtual void OnOwnerLaddersReceived(int32_t result) { (void)result; }
    // errors: one code per list entry (0 for none).
    virtual void OnAchievementsGranted(AchievementObjectList<Achievement>* list, int32_t result,
                                       const int32_t* errors) {
        (void)list, (void)result, (void)errors;
    }
    virtual void OnAchievementsRemoved(AchievementObjectList<Achievement>* list, int32_t result,
                                       const int32_t* errors) {
        (void)list, (void)result, (void)errors;
    }
    virtual void OnLadderPromoted(AchievementLadder* ladder, int32_t result) { (void)ladder, (void)result; }
    virtual void OnLadderDemoted(AchievementLadder* ladder, int32_t result) { (void)ladder, (void)result; }
    virtual void OnLaddersPromoted(AchievementObjectList<AchievementLadder>* list, int32_t result) {
        (void)list, (void)result;
    }
    virtual void OnLaddersDemoted(AchievementObjectList<AchievementLadder>* list, int32_t result) {
        (void)list, (void)result;
    }
};

// How the manager reaches the service; the hub's form is made by the
// service entry, tests give their own.
class AchievementLink {
public:
    virtual ~AchievementLink() = default;
    // A request with its answer callback (time-out 10,000 ms).
    virtual int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) = 0;
    virtual int32_t SendOneWay(Packet& packet) = 0;
    virtual void RegisterNotice(const char* name, const TransactionCallback& callback) = 0;
    // Completes every pending request of the object with -104 at once.
    virtual void CancelForOwner(const void* owner) = 0;
    virtual AchievementService* Requests() = 0;
    // The framework's state; -1 without a framework.
    virtual int32_t FrameworkState() = 0;
    virtual Owner CurrentUser() = 0;
    virtual void LogTelemetry(const char (&event)[5]) = 0;
    virtual void SetIdle(IdleClient* client, bool on) = 0;
};

class AchievementManager : public ManagedComponent, public IdleClient {
public:
    static constexpr int32_t kBlockVersion = 3;
    static constexpr uint32_t kHeaderSize = 128;
    static constexpr uint32_t kBytesPerEntry = 96;
    enum State : int32_t { kIdle = 1, kOfflineReady = 2, kServiceReady = 3, kFailed = 5 };

    AchievementManager() = default;
    // With the hub's link (owned by the manager) and framework; registers
    // with the framework. Null when memory is short.
    static AchievementManager* Create(ServiceHubImpl* hub);
    ~AchievementManager() override;
    void Destroy();
    // The link stays the caller's.
    void SetLink(AchievementLink* link);
    AchievementLink* Link() const { return link_; }
    void AddListener(AchievementManagerListener* listener) { listeners_.Add(listener); }
    void RemoveListener(AchievementManagerListener* listener) { listeners_.Remove(listener); }
    template <class F> void Notify(F f) { listeners_.ForEach(f); }
    // The framework exists and its state is 5 or 4.
    bool LoggedIn() const;
    Owner CurrentUser() const;
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    // The framework's start: the source becomes "gclient" and the offline
    // award ids become definitions. 0, or -720 (state 5) at the first row
    // with an empty name or group. That failure is the manager's for good:
    // no login loads over it and no logout clears it, so every login fails
    // with -720 (rather than only those that the framework happens to look
    // at before a loading would have set state 3).
    int32_t OnStart(const OfflineAward* rows, int32_t count);
    int32_t State() const { return state_; }
    int32_t LoadError() const { return loadError_; }
    int32_t GetLastError() const { return lastRaw_; }
    const AchievementSource& GetSource() const { return source_; }
    // Maps the code as MapAchievementError does and keeps it as the last
    // raw code.
    int32_t MapError(int32_t code);

    // Nothing in state 3; otherwise every count 0 and tier position -1.
    void ResetOfflineAwards();
    // 0; -105 in state 3; -716 for another version; -703 for a checksum
    // that differs, a block shorter than its header and one entry, or an
    // entry text without its terminator (the last two change nothing).
    int32_t RestoreOfflineAwards(const char* text, uint32_t length);
    // Writes the block; nothing for a null buffer or 128 bytes or less.
    void SaveOfflineAwards(char* buffer, uint32_t length) const;
    uint32_t GetSavedSize() const;
    uint32_t GetMaxSavedSize() const;

    // 0, -710 without the offline flag, -712 when it is already awarded.
    int32_t AwardLocally(AchievementTableEntry* definition);

    // The login loading (state 3 when done, 5 with the load error when a
    // step fails) and the logout (state 2, offline definitions kept).
    void OnLoggedIn();
    void OnLoggedOut();
    // The "AchievementStatusChange" notice.
    void OnStatusChange(Packet& notice, void*);

    // The current user's achievement; null for a null or empty name.
    Achievement* FindAchievement(const char* name);
    AchievementObjectList<Achievement>& OwnAchievements() { return own_; }
    // The current user's ladders, rebuilt when empty; null unless logged in.
    AchievementObjectList<AchievementLadder>* GetLadders();
    // The own ladder of that group; null for a null or empty name or when
    // not logged in.
    AchievementLadder* FindLadder(const char* group);
    // Definitions of the group (-1 without it), the definition at a tier
    // position, and a group's attribute.
    int32_t TierCount(const char* group) const;
    AchievementTableEntry* AtTier(const char* group, int32_t position) const;
    bool GroupAttribute(const char* group, const char* key, char* out, int32_t size) const;
    // Answered by the achievements granted and achievements removed notices.
    void Award(const Owner& owner, const char* const* names, int32_t count);
    void Remove(const Owner& owner, const char* const* names, int32_t count);
    // Fill the owner achievement list; answered by the owner achievements
    // received notice (-707 at once when not logged in).
    void RequestOwnerAchievementsByGroup(const Owner* owners, int32_t ownerCount, const char* const* groups,
                                         int32_t groupCount);
    void RequestOwnerAchievements(const Owner* owners, int32_t ownerCount, const char* const* names,
                                  int32_t nameCount);
    AchievementObjectList<Achievement>& GetOwnerAchievements() { return ownerAchievements_; }
    void ClearOwnerAchievements() { ownerAchievements_.Clear(); }
    // Fills the owner ladder list (one ladder per owner and tiered group,
    // at the highest tier the owner holds); answered by the owner ladders
    // received notice (-707 at once when not logged in).
    void RequestOwnerLadders(const Owner* owners, int32_t ownerCount, const char* const* groups,
                             int32_t groupCount);
    AchievementObjectList<AchievementLadder>& GetOwnerLadders() { return ownerLadders_; }
    void ClearOwnerLadders() { ownerLadders_.Clear(); }
    // The plain groups: rebuilt at each call; FindGroup rebuilds only an
    // empty list. Null for a null or empty name.
    AchievementObjectList<AchievementGroup>* GetGroups();
    AchievementGroup* FindGroup(const char* name);
    int32_t Evaluate(const Owner& owner, const char* const* names, int32_t count);
    int32_t EvaluateGroups(const Owner& owner, const char* const* groups, int32_t count);
    // The interface's second evaluation entry: the same as EvaluateGroups.
    int32_t EvaluateGroupList(const Owner& owner, const char* const* groups, int32_t count) {
        return EvaluateGroups(owner, groups, count);
    }
    // Copies the service's fields into the table's definition of that group
    // and name; the offline flag and platform id stay. Nothing when missing.
    void UpdateDefinition(const AchievementTableEntry& from);

    // An object's failure reported on the next idle pass; dropped when the
    // object goes first.
    enum DeferredKind : int32_t { kDeferAward, kDeferRevoke, kDeferPromote, kDeferDemote, kDeferHistories };
    void Defer(void* object, int32_t kind, int32_t code);
    // An object going away: its pending requests complete with -104.
    void ObjectGone(void* object);

    // The packet's transport error, else its "errorCode".
    static int32_t AnswerCode(const Packet& answer);
    // As AnswerCode, else the first "exceptions" entry's code (an answer to
    // a request for one name).
    static int32_t OneAnswerCode(const Packet& answer);
    // "SetAchievements" (or "UnsetAchievements") for one name with the
    // source.
    void SendOne(bool set, const Owner& owner, const char* name, const TransactionCallback& callback);

    // ManagedComponent.
    void Start() override;
    void LoginPhaseBegins() override { OnLoggedIn(); }
    void Disconnected() override { OnLoggedOut(); }
    int32_t LoginStatus() override { return state_; }
    int32_t LocalConnectStatus() override { return 0; }
    int32_t LoginErrorCode() override { return loadError_; }
    // IdleClient: the deferred failures.
    void Idle(uint32_t now) override;

    // By group and name (bisection), or by name alone (the first group in
    // name order that holds it). Null when missing.
    AchievementTableEntry* Find(const char* group, const char* name) const;
    AchievementTableEntry* Find(const char* name) const;
    int32_t GroupCount() const { return groupCount_; }
    // The definitions of one group in table order.
    template <class F> void ForEachIn(const char* group, F f) const {
        if (const Group* g = group != nullptr ? FindTableGroup(group, nullptr) : nullptr)
            for (int32_t d = 0; d < g->count; ++d)
                f(g->definitions[d]);
    }
    int32_t DefinitionCount() const;
    // The definitions in table order (groups by name, then names).
    template <class F> void ForEach(F f) const {
        for (int32_t g = 0; g < groupCount_; ++g)
            for (int32_t d = 0; d < groups_[g]->count; ++d)
                f(groups_[g]->definitions[d]);
    }

private:
    struct Group {
        char name[32];
        bool tiered;
        AchievementTableEntry** definitions;
        int32_t count;
        int32_t capacity;
        BoundedAttributeMap* attributes;
        char displayName[32];
    };
    Group* FindTableGroup(const char* name, int32_t* position) const;
    AchievementTableEntry* Insert(const char* group, const char* name);
    Group* InsertGroup(const char* name);
    void Clear();
    // A failed load step: state 5 with the mapped code.
    void FailLoad(int32_t code);
    int32_t SendRequest(Packet& packet, void (AchievementManager::*handler)(Packet&, void*), void* userData);
    void OnSynchAnswer(Packet& answer, void*);
    void OnGroupDefinitions(Packet& answer, void*);
    void OnDefinitions(Packet& answer, void*);
    void OnOwnAchievements(Packet& answer, void*);
    void OnAwardAnswer(Packet& answer, void* request);
    void OnRemoveAnswer(Packet& answer, void* request);
    void RequestGroupDefinitions();
    // The group names, plain groups first, then the tiered ones.
    int32_t GroupNames(const char** names, int32_t capacity) const;
    void RebuildOwnAchievements();
    void RebuildLadders();
    void RequestOwner(bool byGroup, const Owner* owners, int32_t ownerCount, const char* const* names,
                      int32_t nameCount);
    void OnOwnerAchievements(Packet& answer, void* byGroup);
    void OnOwnerLadders(Packet& answer, void*);
    void RebuildGroups();
    void RemoveServiceDefinitions();

    struct Pending {
        void* object;
        int32_t kind;
        int32_t code;
    };
    struct BatchRequest;

    AchievementLink* link_ = nullptr;
    AchievementLink* ownedLink_ = nullptr;
    Framework* framework_ = nullptr;
    ListenerList<AchievementManagerListener> listeners_;
    AchievementObjectList<Achievement> own_;
    AchievementObjectList<AchievementLadder> ladders_;
    AchievementObjectList<Achievement> ownerAchievements_;
    AchievementObjectList<AchievementLadder> ownerLadders_;
    AchievementObjectList<AchievementGroup> groupObjects_;
    ServiceHubImpl* hub_ = nullptr;
    Pending pending_[16] = {};
    int32_t pendingCount_ = 0;
    // The failures being delivered in this idle pass.
    Pending* due_ = nullptr;
    int32_t dueCount_ = 0;

    int32_t state_ = kIdle;
    bool startFailed_ = false;
    int32_t loadError_ = 0;
    int32_t lastRaw_ = 0;
    int32_t offlineRows_ = 0;
    AchievementSource source_;
    Group** groups_ = nullptr;
    int32_t groupCount_ = 0;
    int32_t groupCapacity_ = 0;
};

} // namespace Zorv
