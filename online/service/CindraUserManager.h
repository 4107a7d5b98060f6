#pragma once
// The users the layer knows: the logged-in user, buddies, blocked users,
// recent players, search results, each referenced under a list kind; the
// presence of the users whose presence is subscribed; and a queue of
// requests that registered resolvers act on as users enter and leave the
// lists (the messenger subscribes presence through it).
#include "online/service/User.h"

#include <cstdint>

namespace Zorv {

class CindraUserManager;
class Packet;
class ServiceHubImpl;

// The presence of one subscribed user, kept current by presence notices.
// Flags: bit 0 V, bit 1 J, bit 2 D, bit 3 P.
class BuddyPresence {
public:
    int32_t Show() const { return show_; }
    const char* Product() const { return product_; }
    const char* Title() const { return title_; }
    const char* Rich() const { return rich_; }
    int32_t TitleId() const { return titleId_; }
    // Both titles set and equal, byte by byte.
    bool PlaysTitle(const char* localTitle) const;
    bool V() const { return (flags_ & 1) != 0; }
    bool J() const { return (flags_ & 2) != 0; }
    bool D() const { return (flags_ & 4) != 0; }
    bool P() const { return (flags_ & 8) != 0; }
    int32_t Flags() const { return flags_; }

    // From a presence notice: the three texts go into one pool of their size.
    void Update(int32_t show, int32_t titleId, const char* product, const char* title, const char* rich,
                int32_t flags);

    BuddyPresence() = default;
    ~BuddyPresence();
    BuddyPresence(const BuddyPresence&) = delete;
    BuddyPresence& operator=(const BuddyPresence&) = delete;

private:
    int32_t show_ = 1;
    char* pool_ = nullptr;
    const char* product_ = "";
    const char* title_ = "";
    const char* rich_ = "";
    int32_t titleId_ = 0;
    int32_t flags_ = 0;
};

// Called when a request has passed every resolver, or a presence
// subscription was answered (error in the first argument).
struct UserCompletion {
    void (*function)(void* object, int32_t error, void* argument) = nullptr;
    void* object = nullptr;
    void* argument = nullptr;
    bool IsSet() const { return function != nullptr; }
    void Run(int32_t error) const {
        if (function != nullptr) function(object, error, argument);
    }
};

// Decides whether a user counts as a player of the peer game in progress
// (its J flag then reads false); installed by the matchmaking layer.
class GamePlayerQuery {
public:
    virtual bool IsCurrentGamePlayer(uint64_t userId) = 0;

protected:
    ~GamePlayerQuery() = default;
};

class ManagedUser;

// Hears the answers of the user-information look-ups.
class UserManagerListener {
public:
    virtual ~UserManagerListener() = default;
    // The users in answer order (each holding a look-up reference), the raw
    // error; the array lives only during the call.
    virtual void OnUsersLookedUp(ManagedUser* const* users, int32_t count, int32_t error) = 0;
};

class ManagedUser {
public:
    static constexpr int32_t kKinds = 13;
    static constexpr int32_t kExtraSize = 36;

    // Subscribes (on) or unsubscribes this user's presence. With a
    // completion the subscription is counted in trackRefs and the messenger
    // asks only at the first reference and the last release.
    void SetPresenceTracking(bool on, const UserCompletion* completion = nullptr);
    bool PresenceSubscribed() const { return presence != nullptr; }
    int32_t PresenceCode() const { return presence != nullptr ? presence->Show() : 0; }
    const char* Product() const { return presence != nullptr ? presence->Product() : nullptr; }
    const char* Title() const { return presence != nullptr ? presence->Title() : nullptr; }
    const char* Rich() const { return presence != nullptr ? presence->Rich() : nullptr; }
    int32_t TitleId() const { return presence != nullptr ? presence->TitleId() : 0; }
    bool PlaysLocalTitle() const;
    bool V() const { return presence != nullptr && presence->V(); }
    bool J() const;
    bool D() const { return presence != nullptr && presence->D(); }
    bool P() const { return presence != nullptr && presence->P(); }
    const char* Name() const { return user.name; }
    uint64_t UserId() const { return user.id; }
    int32_t Number() const { return number; }
    bool ReferencedUnder(int32_t kind) const { return kind >= 0 && kind < kKinds && refs[kind] > 0; }
    int32_t Total() const { return total; }
    // The second id ("xuid" of a user-information answer), 0 when not set.
    uint64_t AltId() const { return altId; }
    // The second id, or the extra block, into out; false (out unchanged)
    // when it is not set.
    bool AltIdIfSet(uint64_t* out) const {
        if (!altIdSet || out == nullptr) return false;
        *out = altId;
        return true;
    }
    bool ExtraIfSet(uint8_t (*out)[kExtraSize]) const;
    // Sets the extra block (null clears it).
    void SetExtra(const uint8_t (*block)[kExtraSize]);

    User user;
    int32_t number = 0;
    uint8_t refs[kKinds] = {};
    int32_t total = 0;
    uint64_t altId = 0;
    bool altIdSet = false;
    // An optional block of a user of the registry (the messenger never sets it).
    uint8_t extra[kExtraSize] = {};
    bool extraSet = false;
    BuddyPresence* presence = nullptr;
    int32_t trackRefs = 0;
    CindraUserManager* manager = nullptr;
    ManagedUser* next = nullptr;
};

// Acts on the users of a list kind; reports the end of its work by
// calling RunRequests(false).
class UserResolver {
public:
    virtual ~UserResolver() = default;
    virtual void ResolveUser(int32_t kind, int32_t index, ManagedUser* user) = 0;
    virtual void ResolveAll(int32_t kind, int32_t index) = 0;
    virtual void UserLeft(int32_t kind, ManagedUser* user) = 0;
};

class CindraUserManager {
public:
    static constexpr int32_t kRoles = ManagedUser::kKinds;
    static constexpr int32_t kRoleCurrentUser = 0;
    static constexpr int32_t kKindBuddy = 1;
    static constexpr int32_t kKindBlock = 2;
    static constexpr int32_t kKindRecent = 3;
    static constexpr int32_t kKindSearch = 4;
    static constexpr int32_t kKindLookup = 10;
    static constexpr int32_t kRoleAccount = 12;
    using UserRecord = ManagedUser;

    // Allocated through the layer's allocator; null when memory is short.
    static CindraUserManager* Create(ServiceHubImpl* hub);
    void Destroy();

    // Finds the user by id (by name when the id is 0) or makes one, fills
    // the name and id it lacks and counts the reference under the kind.
    // Kind 0 makes it the local user; kind 12 also copies name and id into
    // the scratch record, which it returns. Null when memory is short.
    ManagedUser* AddUserRef(int32_t kind, const char* name, uint64_t id);
    // Drops one reference; the resolvers enabled for the kind hear of it;
    // the last reference removes the user's waiting requests and its record.
    void ReleaseUserRef(int32_t kind, ManagedUser* user);
    // The names the game-manager code still uses.
    ManagedUser* AddUserReference(int32_t kind, const char* name, uint64_t id) {
        return AddUserRef(kind, name, id);
    }
    void ReleaseUserReference(ManagedUser* user, int32_t kind) { ReleaseUserRef(kind, user); }

    // Null for id 0 and for ids whose high word is negative.
    ManagedUser* FindUserById(uint64_t id) const;
    // Exact and case-sensitive; null for null or empty text.
    ManagedUser* FindUserByName(const char* name) const;
    ManagedUser* FindUserByAltId(uint64_t id) const;
    ManagedUser* FindUserByNumber(int32_t number) const;
    ManagedUser* GetLocalUser() const { return local_; }
    ManagedUser* GetScratchUser() { return &scratch_; }
    // The logged-in user, or null.
    const User* GetUser() const { return local_ != nullptr ? &local_->user : nullptr; }
    const User& AccountOwner() const { return scratch_.user; }
    int32_t Count() const { return count_; }

    void SetResolverEnabled(int32_t kind, int32_t resolver, bool value);
    // Clears every flag, then enables kinds 1, 5 and 11 for resolver 0.
    void ResetResolverEnabled();
    bool ResolverEnabled(int32_t kind, int32_t resolver) const;
    // Stores the resolver and queues a request for every kind 0 to 11, then
    // a kind-12 request carrying the completion.
    void RegisterResolver(int32_t index, UserResolver* resolver, const UserCompletion* completion);
    // Queues a request for one user (null: every user of the kind); it runs
    // at once when it is the only one queued.
    void QueueRequest(int32_t kind, ManagedUser* user, const UserCompletion* completion, bool single = false,
                      int32_t index = 0);
    void RunRequests(bool advance);
    int32_t QueuedRequests() const;
    // Forgets the request a resolver is working on (the messenger went down).
    void ClearPending();

    // Listeners of the look-ups; removal clears the entry.
    void AddListener(UserManagerListener* listener);
    void RemoveListener(UserManagerListener* listener);
    // One account-service look-up per call (ids, names or second ids, with
    // namespaces when given); the answer reaches the listeners. 0 when
    // sent, else the send's error (-707 without a service connection).
    int32_t LookupUsersById(const uint64_t* ids, int32_t count, const char* const* namespaces);
    int32_t LookupUsersByName(const char* const* names, int32_t count, const char* const* namespaces);
    int32_t LookupUsersByAltId(const uint64_t* ids, int32_t count);
    int32_t LookupUserById(uint64_t id, const char* nameSpace) {
        return LookupUsersById(&id, 1, nameSpace ? &nameSpace : nullptr);
    }
    int32_t LookupUserByName(const char* name, const char* nameSpace) {
        return LookupUsersByName(&name, 1, nameSpace ? &nameSpace : nullptr);
    }
    int32_t LookupUserByAltId(uint64_t id) { return LookupUsersByAltId(&id, 1); }
    // Releases the look-up reference of each user that holds one.
    void ReleaseLookedUpUsers(ManagedUser* const* users, int32_t count);
    void ReleaseLookedUpUser(ManagedUser* user) { ReleaseLookedUpUsers(&user, 1); }
    // A look-up's answer (public for the tests): records made or marked,
    // the listeners told.
    void OnLookupAnswer(const Packet& answer);

    // The first user record, for walking the list.
    ManagedUser* First() const { return head_; }

    // The peer game's players (J flag); none by default.
    void SetGamePlayerQuery(GamePlayerQuery* query) { gamePlayers_ = query; }
    GamePlayerQuery* GetGamePlayerQuery() const { return gamePlayers_; }

    // The presence side: the messenger that subscribes presence and keeps
    // the local title.
    class PresenceLink {
    public:
        virtual void SendPresenceTracking(ManagedUser* user, bool on, const UserCompletion* completion) = 0;
        // A change without a completion that needs no request: reported as
        // a success from a later pump.
        virtual void ReportPresenceTracking(ManagedUser* user) = 0;
        virtual const char* LocalTitle() = 0;

    protected:
        ~PresenceLink() = default;
    };
    void SetPresenceLink(PresenceLink* link) { link_ = link; }
    PresenceLink* GetPresenceLink() const { return link_; }

private:
    struct Request {
        int32_t kind;
        int32_t index;
        bool single;
        ManagedUser* user;
        UserCompletion completion;
        Request* next;
    };

    explicit CindraUserManager(ServiceHubImpl* hub);
    ~CindraUserManager() = default;
    int32_t SendLookup(Packet& packet);
    void OnLookupAnswerCallback(Packet& answer, void* userData);
    void Remove(ManagedUser* user);
    void DropRequests(ManagedUser* user);

    ManagedUser* head_ = nullptr;
    ManagedUser* tail_ = nullptr;
    int32_t count_ = 0;
    ManagedUser* local_ = nullptr;
    ManagedUser scratch_;
    Request* requests_ = nullptr;
    bool waiting_ = false;
    UserResolver* resolvers_[2] = {};
    bool enabled_[kRoles][2] = {};
    GamePlayerQuery* gamePlayers_ = nullptr;
    PresenceLink* link_ = nullptr;
    ServiceHubImpl* hub_ = nullptr;
    static constexpr int32_t kListeners = 8;
    UserManagerListener* listeners_[kListeners] = {};
};

} // namespace Zorv
