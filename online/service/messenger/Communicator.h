#pragma once
// The messenger client: it logs in over the messenger connection with the
// login key, downloads the buddy and block lists and the address setting,
// then keeps the lists, the local presence, conversations, game invitations
// and user searches current from the server's notices, and reports to the
// game through CommListener objects. Every notice and answer is outside
// input: senders are looked up, never trusted by name alone, and values are
// cut to their fields.
#include "online/service/CindraUserManager.h"
#include "online/service/IdleClient.h"
#include "online/service/MessageServices.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"
#include "online/service/messenger/MessengerMessages.h"
#include "online/service/messenger/PooledList.h"

#include <cstdint>

namespace Zorv {

class Communicator;
class LocalPresence;
class BuddyEntry;
class BlockEntry;
class RecentPlayerEntry;
class MessengerMessage;

// The game's view of the messenger. Every call comes from inside the
// service layer's pump; error is the mapped error (0 = success).
class CommListener {
public:
    virtual ~CommListener() = default;
    virtual void OnPresenceUpdated(ManagedUser* user) { (void)user; }
    virtual void OnPresenceSubscribed(ManagedUser* user, int32_t error) { (void)user, (void)error; }
    virtual void OnPresencePublished(LocalPresence* local, int32_t error) { (void)local, (void)error; }
    virtual void OnBuddyAdded(BuddyEntry* entry, int32_t error) { (void)entry, (void)error; }
    virtual void OnBuddyRemoved(BuddyEntry* entry, int32_t error) { (void)entry, (void)error; }
    virtual void OnOwnBuddyRequestSettled(BuddyEntry* entry, int32_t accepted) {
        (void)entry, (void)accepted;
    }
    virtual void OnReceivedBuddyRequestEnded(BuddyEntry* entry, int32_t accepted, int32_t error) {
        (void)entry, (void)accepted, (void)error;
    }
    virtual void OnBlockAdded(BlockEntry* entry, int32_t error) { (void)entry, (void)error; }
    virtual void OnBlockRemoved(BlockEntry* entry, int32_t error) { (void)entry, (void)error; }
    virtual void OnBlockModeChanged(BlockEntry* entry, int32_t error) { (void)entry, (void)error; }
    virtual void OnRecentPlayerAdded(RecentPlayerEntry* entry) { (void)entry; }
    virtual void OnRecentPlayerRemoved(RecentPlayerEntry* entry, int32_t error) { (void)entry, (void)error; }
    virtual void OnMessageSent(ManagedUser* user, MessengerMessage* message, int32_t error) {
        (void)user, (void)message, (void)error;
    }
    virtual void OnBroadcastSent(int32_t error, int32_t count, ManagedUser* const* users,
                                 const int32_t* reasons) {
        (void)error, (void)count, (void)users, (void)reasons;
    }
    virtual void OnMessageReceived(MessengerMessage* message) { (void)message; }
    virtual void OnAnnouncementReceived(const char* sender, const char* body) { (void)sender, (void)body; }
    virtual void OnInvitationSent(ManagedUser* user, int32_t error) { (void)user, (void)error; }
    virtual void OnRevocationSent(ManagedUser* user, int32_t error) { (void)user, (void)error; }
    virtual void OnInvitationReceived(ManagedUser* user) { (void)user; }
    virtual void OnInvitationWithdrawn(ManagedUser* user) { (void)user; }
    virtual void OnInvitationAnswered(ManagedUser* user, int32_t accepted) { (void)user, (void)accepted; }
    virtual void OnInvitationAnswerSent(ManagedUser* user, int32_t accepted, int32_t error) {
        (void)user, (void)accepted, (void)error;
    }
    virtual void OnUserSearchFinished(PooledList<ManagedUser>* results, int32_t error) {
        (void)results, (void)error;
    }
    virtual void OnGagChanged(LocalPresence* local, int32_t gagged) { (void)local, (void)gagged; }
    virtual void OnReserved() {}
    virtual void OnAddressSettingsSaved(LocalPresence* local, int32_t error) { (void)local, (void)error; }
};

// A visit-safe set of listeners: removal only clears an entry, additions
// fill empty entries only when no visit is under way.
template <class T> class ListenerRegistry {
public:
    static constexpr int32_t kCapacity = 16;
    void Add(T* listener) {
        if (listener == nullptr) return;
        for (int32_t i = 0; i < count_; ++i)
            if (items_[i] == listener) return;
        if (single_ == listener) return;
        if (depth_ == 0)
            for (int32_t i = 0; i < count_; ++i)
                if (items_[i] == nullptr) {
                    items_[i] = listener;
                    return;
                }
        if (count_ < kCapacity)
            items_[count_++] = listener;
        else if (single_ == nullptr)
            single_ = listener;
    }
    void Remove(T* listener) {
        for (int32_t i = 0; i < count_; ++i)
            if (items_[i] == listener) items_[i] = nullptr;
        if (single_ == listener) single_ = nullptr;
    }
    template <class F> void Call(F f) {
        // Entries added during the visit are not visited by it.
        ++depth_;
        const int32_t n = count_;
        for (int32_t i = 0; i < n; ++i)
            if (items_[i] != nullptr) f(items_[i]);
        if (single_ != nullptr) f(single_);
        --depth_;
    }

private:
    T* items_[kCapacity] = {};
    int32_t count_ = 0;
    T* single_ = nullptr;
    int32_t depth_ = 0;
};

// The local user's presence. Flags: bits 0 to 3 V, J, D, P; bit 4 gagged;
// bit 6 address setting enabled.
class LocalPresence {
public:
    ManagedUser* User() const { return user; }
    const char* Name() const { return user != nullptr ? user->Name() : ""; }
    uint64_t UserId() const { return user != nullptr ? user->UserId() : 0; }
    int32_t Number() const { return user != nullptr ? user->Number() : 0; }
    void SetShow(int32_t value) { show = value; }
    int32_t Show() const { return show; }
    void SetProduct(const char* text);
    const char* Product() const { return product; }
    const char* Title() const { return title; }
    void SetTitle(const char* text);
    int32_t TitleId() const { return titleId; }
    void SetTitleId(int32_t value) { titleId = value; }
    void SetV(bool on) { SetFlag(1, on); }
    bool V() const { return (flags & 1) != 0; }
    void SetJ(bool on) { SetFlag(2, on); }
    bool J() const { return (flags & 2) != 0; }
    void SetD(bool on) { SetFlag(4, on); }
    bool D() const { return (flags & 4) != 0; }
    void SetP(bool on) { SetFlag(8, on); }
    bool P() const { return (flags & 8) != 0; }
    // Sends "PSET"; the answer reaches OnPresencePublished.
    void PublishPresence();
    bool AddressEnabled() const { return (flags & 0x40) != 0; }
    const char* Address() const { return storedAddress; }
    // Sends "EPST"; the stored values change only when the server agrees.
    void SetAddressSetting(bool enable, const char* address);
    bool Gagged() const { return (flags & 0x10) != 0; }
    const char* Resource() const { return resource; }
    const char* ResourceHead() const { return resourceHead; }
    const char* ResourceTail() const { return resourceTail; }

    void Reset();
    void SetFlag(uint8_t bit, bool on) { flags = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit); }

    Communicator* owner = nullptr;
    ManagedUser* user = nullptr;
    int32_t show = 1;
    char product[128] = {};
    char title[128] = {};
    int32_t titleId = 0;
    uint8_t flags = 0;
    char storedAddress[64] = {};
    bool pendingEnable = false;
    char pendingAddress[64] = {};
    char resource[128] = {};
    char resourceHead[128] = {};
    char resourceTail[128] = {};
};

class MessengerMessage;

// One per buddy or recent player: the game invitations both ways.
class GameInvitation {
public:
    bool ReceivedPending() const { return (flags & 1) != 0; }
    // answer 0 accept, 1 decline, 2 "R".
    void AnswerInvitation(int32_t answer);
    void Invite();
    void RevokeInvitation();
    bool SentPending() const { return (flags & 2) != 0; }

    Communicator* owner = nullptr;
    ManagedUser* user = nullptr;
    // Bit 0 received pending, bit 1 sent pending, bit 2 an invitation on
    // its way (a second one is refused until it is answered).
    uint8_t flags = 0;
    bool temporaryTracking = false;
    int32_t refs = 0;
};

// One per buddy: the chat with the user.
class Conversation {
public:
    void SendAnnouncement(const char* body);
    void SendChat(const char* subject, const char* body, int32_t seconds);
    PooledList<MessengerMessage>& Messages() { return messages; }
    // type 1 chat (stored), 2 announcement.
    void Send(int32_t type, const char* subject, const char* body, int32_t seconds);

    Communicator* owner = nullptr;
    ManagedUser* user = nullptr;
    PooledList<MessengerMessage> messages;
    int32_t refs = 0;
};

class MessengerMessage {
public:
    uint32_t Id() const { return id; }
    ManagedUser* User() const { return user; }
    bool Incoming() const { return incoming; }
    // The name of the address an incoming message came from, as received
    // (also when no user record names the sender).
    const char* Sender() const { return sender; }
    const char* Subject() const { return subject; }
    const char* Body() const { return body; }
    int32_t Time() const { return time; }
    bool Unread() const { return unread; }
    void SetUnread(bool value) { unread = value; }
    bool IncomingFromKnownUser() const { return incoming && user != nullptr; }

    ~MessengerMessage() { Allocator::Free(pool); }

    uint32_t id = 0;
    ManagedUser* user = nullptr;
    Conversation* conversation = nullptr;
    int32_t time = 0;
    char* pool = nullptr;
    const char* subject = "";
    const char* body = "";
    bool incoming = false;
    bool unread = false;
    char sender[64] = {};
};

// Buddy states.
constexpr int32_t kBuddyConfirmed = 0;
constexpr int32_t kBuddyOwnRequest = 1;
constexpr int32_t kBuddyTheirRequest = 2;

class BuddyEntry {
public:
    ManagedUser* User() const { return user; }
    const char* Name() const { return user->Name(); }
    uint64_t UserId() const { return user->UserId(); }
    int32_t Number() const { return user->Number(); }
    int32_t State() const { return state; }
    // answer 0 accept, 1 refuse, 2 refuse and block; only for state 2.
    void AnswerBuddyRequest(int32_t answer);
    GameInvitation* Invitation() const { return invitation; }
    Conversation* Chat() const { return conversation; }

    Communicator* owner = nullptr;
    ManagedUser* user = nullptr;
    int32_t state = 0;
    GameInvitation* invitation = nullptr;
    Conversation* conversation = nullptr;
};

class BlockEntry {
public:
    ManagedUser* User() const { return user; }
    const char* Name() const { return user->Name(); }
    uint64_t UserId() const { return user->UserId(); }
    int32_t Mode() const { return mode; }
    void SetBlockMode(int32_t value);

    Communicator* owner = nullptr;
    ManagedUser* user = nullptr;
    int32_t mode = 1; // 1 "A", 2 "M", 3 "I"
};

class RecentPlayerEntry {
public:
    ManagedUser* User() const { return user; }
    const char* Name() const { return user->Name(); }
    uint64_t UserId() const { return user->UserId(); }
    GameInvitation* Invitation() const { return invitation; }

    ManagedUser* user = nullptr;
    GameInvitation* invitation = nullptr;
};

// What the client needs of the messenger connection and the framework;
// the hub's form is made by Communicator::Create, tests give their own.
class MessengerLink {
public:
    virtual ~MessengerLink() = default;
    // A request with its answer callback (time-out 10,000 ms).
    virtual int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) = 0;
    virtual int32_t SendOneWay(Packet& packet) = 0;
    virtual void RegisterNotice(uint32_t kind, const TransactionCallback& callback) = 0;
    virtual void CancelForOwner(const void* owner) = 0;
    // Closes the messenger connection with the code.
    virtual void CloseConnection(int32_t code) = 0;
    // Ends the login with the code (category 4, action 5, the text).
    virtual void ReportError(int32_t code, const char* text) = 0;
    virtual const char* LoginKey() = 0;
    virtual const char* ProductText() = 0;
    virtual const char* PresenceText() = 0;
    // Up to three resource names; stops at the first empty one.
    virtual const char* ResourceName(int32_t index) = 0;
    virtual uint32_t Now() = 0;
    // The request builders of the messenger service.
    virtual MessengerService* Requests() = 0;
    // Adds the client to (or removes it from) the hub's idle pass.
    virtual void SetIdle(IdleClient* client, bool on) = 0;
    virtual void LogTelemetry(const char (&category)[5], const char (&event)[5], int32_t value,
                              const char* text) = 0;
};

class Communicator final : public ManagedComponent,
                           public UserResolver,
                           public CindraUserManager::PresenceLink,
                           public IdleClient {
public:
    enum State : int32_t { kDisconnected = 1, kConnecting = 2, kOnline = 3, kFailed = 5 };
    static constexpr uint32_t kRosterStallMs = 5000;
    static constexpr uint32_t kSearchStallMs = 1000;
    static constexpr int32_t kDeferredCapacity = 10;

    // With the hub's connection, framework and user registry; registers with
    // the framework. Null when memory is short.
    static Communicator* Create(ServiceHubImpl* hub);
    // With a link of the caller's (owned by the caller).
    Communicator(CindraUserManager* users, MessengerLink* link, Framework* framework);
    ~Communicator() override;
    void Destroy();

    void AddListener(CommListener* listener) { listeners_.Add(listener); }
    void RemoveListener(CommListener* listener) { listeners_.Remove(listener); }
    void AddReadyListener(CommListener* listener) { readyListeners_.Add(listener); }
    void RemoveReadyListener(CommListener* listener) { readyListeners_.Remove(listener); }
    void SearchUsers(const char* name, bool anyResource, int32_t maxResults);
    void BroadcastMessage(ManagedUser* const* recipients, int32_t count, int32_t type, const char* subject,
                          const char* body, int32_t seconds);
    PooledList<BuddyEntry>& GetBuddyList() { return buddies_; }
    PooledList<BlockEntry>& GetBlockList() { return blocks_; }
    void SetMaxRecentPlayers(int32_t n);
    int32_t GetMaxRecentPlayers() const { return maxRecent_; }
    PooledList<RecentPlayerEntry>& GetRecentPlayers() { return recent_; }
    LocalPresence* GetLocalUser() { return local_.user != nullptr ? &local_ : nullptr; }
    void SetMaxInbox(int32_t n);
    int32_t GetMaxInbox() const { return maxInbox_; }
    PooledList<MessengerMessage>& GetInbox() { return inbox_; }
    PooledList<MessengerMessage>& GetUnthreadedMessages() { return unthreaded_; }
    int32_t GetLastError() const { return lastError_; }
    int32_t GetState() const { return state_; }
    int32_t FailedError() const { return failedError_; }
    PooledList<ManagedUser>& GetSearchResults() { return search_; }
    CindraUserManager* Users() const { return users_; }

    // The host-name part of user addresses.
    void SetMessagingDomain(const char* domain);
    const char* MessagingDomain() const { return domain_; }

    // Buddy list.
    void AddBuddy(const char* address);
    void RemoveBuddy(BuddyEntry* entry);
    void BroadcastToBuddies(int32_t type, const char* subject, const char* body, int32_t seconds);
    BuddyEntry* FindBuddy(const char* address);
    // Default order: users online first, then names without regard to case.
    void SortBuddiesByPresence();
    // Block list.
    void AddBlock(const char* address, int32_t mode);
    void RemoveBlock(BlockEntry* entry);
    BlockEntry* FindBlock(const char* address);
    // Recent players.
    void AddRecentPlayer(const char* address, uint64_t id);
    void RemoveRecentPlayer(RecentPlayerEntry* entry);
    // Revokes every own invitation still pending (a game ended).
    void RevokeAllInvitations();

    // The connection watcher.
    void OnConnected();
    void OnDisconnected();
    void OnTick(uint32_t now);
    void OnIdle(uint32_t now);

    // ManagedComponent.
    void LoginPhaseBegins() override { OnConnected(); }
    void Disconnected() override { OnDisconnected(); }
    void Poll(uint32_t now) override {
        OnTick(now);
        OnIdle(now);
    }
    int32_t LoginStatus() override { return state_; }
    int32_t LocalConnectStatus() override { return 0; }
    int32_t LoginErrorCode() override { return failedError_; }
    // IdleClient.
    void Idle(uint32_t now) override { OnIdle(now); }

    // UserResolver (the presence resolver, index 0).
    void ResolveUser(int32_t kind, int32_t index, ManagedUser* user) override;
    void ResolveAll(int32_t kind, int32_t index) override;
    void UserLeft(int32_t kind, ManagedUser* user) override;
    // PresenceLink.
    void SendPresenceTracking(ManagedUser* user, bool on, const UserCompletion* completion) override;
    void ReportPresenceTracking(ManagedUser* user) override;
    const char* LocalTitle() override { return local_.title; }

    // The notices, public for the fuzz target and tests.
    void OnNotice(Packet& packet);

private:
    friend class LocalPresence;
    friend class GameInvitation;
    friend class Conversation;
    friend class BuddyEntry;
    friend class BlockEntry;

    using Handler = void (Communicator::*)(Packet& packet, void* userData);
    int32_t Request(Packet& packet, Handler handler, void* userData);
    void Post(int32_t code, void (*deliver)(Communicator* self, int32_t code, void* argument),
              void* argument);
    void DeliverDeferred();

    void OnAuthAnswer(Packet& answer, void*);
    void OnRosterSize(Packet& answer, void*);
    void OnAddressAnswer(Packet& answer, void*);
    void RequestBlockList();
    void RequestAddress();
    void OnRoster(Packet& packet);
    void OnRosterChange(Packet& packet);
    void OnPresence(Packet& packet);
    void OnAdmin(Packet& packet);
    void OnPing(Packet& packet);
    void OnReceived(Packet& packet);
    void OnInvitationNotice(Packet& packet);
    void OnSearchResult(Packet& packet);
    void OnPublishAnswer(Packet& answer, void*);
    void OnAddressSaved(Packet& answer, void*);
    void OnBuddyRequestAnswer(Packet& answer, void*);
    void OnRemoveBuddyAnswer(Packet& answer, void* entry);
    void OnBuddyResponseAnswer(Packet& answer, void* entry);
    void OnAddBlockAnswer(Packet& answer, void* entry);
    void OnRemoveBlockAnswer(Packet& answer, void* entry);
    void OnBlockModeAnswer(Packet& answer, void* entry);
    void OnSearchAnswer(Packet& answer, void*);
    void OnInviteAnswer(Packet& answer, void* invitation);
    void OnRevokeAnswer(Packet& answer, void* invitation);
    void OnInviteResponseAnswer(Packet& answer, void* invitation);
    void OnSendAnswer(Packet& answer, void* record);
    void OnBroadcastAnswer(Packet& answer, void*);
    void OnTrackingAnswer(Packet& answer, void* record);
    void ContinueResolveAll(int32_t error);

    // Entries and the per-user records.
    BuddyEntry* NewBuddy(const char* name, uint64_t id, int32_t state);
    void DestroyBuddy(BuddyEntry* entry);
    BlockEntry* NewBlock(const char* name, uint64_t id, int32_t mode);
    void DestroyBlock(BlockEntry* entry);
    void DestroyRecent(RecentPlayerEntry* entry);
    GameInvitation* InvitationFor(ManagedUser* user, bool create);
    Conversation* ConversationFor(ManagedUser* user, bool create);
    void ReleaseInvitation(GameInvitation* invitation);
    void ReleaseConversation(Conversation* conversation);
    void EmptyRegistries();
    bool ValidInvitation(const GameInvitation* invitation) const;
    bool ValidConversation(const Conversation* conversation) const;
    bool Blocks(const ManagedUser* user) const;
    // The registry's user of that name: exact, else without regard to case
    // (messenger names compare so).
    ManagedUser* FindUser(const char* name) const;
    // The name as the registry spells it, when it knows the user.
    const char* Spelling(const char* name) const;
    void TrackTemporarily(GameInvitation* invitation, bool on);
    MessengerMessage* AddMessage(Conversation* conversation, int32_t time, const char* subject,
                                 const char* body, bool incoming);
    void RemoveMessage(MessengerMessage* message);
    void EmptyInbox();
    void EmptySearch();
    void SendMessage(Conversation* conversation, int32_t type, const char* subject, const char* body,
                     int32_t seconds);
    void Reset();

    CindraUserManager* users_;
    MessengerLink* link_;
    Framework* framework_;
    bool ownsLink_ = false;
    ListenerRegistry<CommListener> listeners_;
    ListenerRegistry<CommListener> readyListeners_;
    int32_t state_ = kDisconnected;
    int32_t failedError_ = 0;
    int32_t lastError_ = 0;
    int32_t rosterRemaining_ = 0;
    uint32_t rosterDeadline_ = 0;
    bool rosterPhase_ = false;
    PooledList<BuddyEntry> buddies_;
    PooledList<BlockEntry> blocks_;
    LocalPresence local_;
    PooledList<GameInvitation> invitations_;
    PooledList<RecentPlayerEntry> recent_;
    int32_t maxRecent_ = 32;
    PooledList<MessengerMessage> inbox_;
    int32_t maxInbox_ = 128;
    PooledList<MessengerMessage> unthreaded_;
    PooledList<Conversation> conversations_;
    PooledList<ManagedUser> search_;
    int32_t searchRemaining_ = 0;
    uint32_t searchDeadline_ = 0;
    char domain_[128] = {};
    // The walk of the presence resolver over every user of a kind.
    int32_t walkKind_ = -1;
    ManagedUser* walkNext_ = nullptr;
    struct Deferred {
        int32_t code;
        void (*deliver)(Communicator* self, int32_t code, void* argument);
        void* argument;
    };
    Deferred deferred_[kDeferredCapacity] = {};
    int32_t deferredCount_ = 0;
};

} // namespace Zorv
