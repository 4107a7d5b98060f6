#include "online/service/messenger/Communicator.h"

#include "net/crypto/SecureMem.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/Utilities.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace Zorv {

namespace {

constexpr uint32_t kPacketBuffer = 256;

// Which answer codes reach the listener unmapped.
int32_t MapExcept(int32_t raw, std::initializer_list<int32_t> kept) {
    for (int32_t k : kept)
        if (raw == k) return raw;
    return MapMessengerError(raw);
}

// The wire's flags are V 1, J 2, P 4, D 8; the records keep D in bit 2 and
// P in bit 3.
int32_t SwapDP(int32_t flags) {
    return (flags & 3) | ((flags & 4) != 0 ? 8 : 0) | ((flags & 8) != 0 ? 4 : 0);
}

bool Given(const char* text) {
    return text != nullptr && text[0] != 0;
}

// The context of an answer that needs more than one value.
struct AnswerContext {
    void* object;
    void* second;
    int32_t value;
    int32_t number;
};

AnswerContext* NewContext(void* object, void* second, int32_t value, int32_t number = 0) {
    AnswerContext* c = New<AnswerContext>();
    if (c != nullptr) *c = AnswerContext{object, second, value, number};
    return c;
}

uint32_t g_nextMessageId = 1;

} // namespace

// ------------------------------------------------------------------ local presence

void LocalPresence::SetProduct(const char* text) {
    Utilities::StringCopy(product, sizeof product, text != nullptr ? text : "");
}

void LocalPresence::SetTitle(const char* text) {
    Utilities::StringCopy(title, sizeof title, text != nullptr ? text : "");
}

void LocalPresence::Reset() {
    user = nullptr;
    show = 1;
    product[0] = title[0] = storedAddress[0] = pendingAddress[0] = 0;
    resource[0] = resourceHead[0] = resourceTail[0] = 0;
    titleId = 0;
    flags = 0;
    pendingEnable = false;
}

void LocalPresence::PublishPresence() {
    if (owner == nullptr) return;
    char status[160];
    std::snprintf(status, sizeof status, "en=Playing %s", title);
    MessengerPresence p;
    p.resource = resource;
    p.show = show;
    p.status = status;
    p.product = product;
    p.attributes = SwapDP(flags & 15);
    p.title = title;
    p.titleId = titleId;
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    owner->link_->Requests()->PSET(packet, p);
    owner->Request(packet, &Communicator::OnPublishAnswer, nullptr);
}

void LocalPresence::SetAddressSetting(bool enable, const char* address) {
    if (owner == nullptr) return;
    pendingEnable = enable;
    Utilities::StringCopy(pendingAddress, sizeof pendingAddress, address != nullptr ? address : "");
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    owner->link_->Requests()->EPST(packet, pendingAddress, enable, true);
    owner->Request(packet, &Communicator::OnAddressSaved, nullptr);
}

// ------------------------------------------------------------------ construction

Communicator::Communicator(CindraUserManager* users, MessengerLink* link, Framework* framework)
    : users_(users), link_(link), framework_(framework) {
    Utilities::StringCopy(domain_, sizeof domain_, kDefaultMessagingDomain);
    local_.owner = this;
    recent_.ResetPool(16, 16);
    inbox_.ResetPool(16, 16);
    unthreaded_.ResetPool(16, 16);
    if (users_ != nullptr) {
        users_->SetPresenceLink(this);
        users_->RegisterResolver(0, this, nullptr);
    }
    if (framework_ != nullptr) framework_->AddManagedComponent(this);
}

Communicator::~Communicator() {
    state_ = kDisconnected;
    if (framework_ != nullptr) framework_->RemoveManagedComponent(this);
    if (link_ != nullptr) {
        link_->CancelForOwner(this);
        link_->SetIdle(this, false);
    }
    Reset();
    EmptyRegistries();
    if (users_ != nullptr) {
        if (users_->GetPresenceLink() == this) users_->SetPresenceLink(nullptr);
        users_->RegisterResolver(0, nullptr, nullptr);
        // Nothing may resume a resolver that is gone.
        users_->ClearPending();
    }
    if (ownsLink_) delete link_;
}

void Communicator::Destroy() {
    Delete(this);
}

void Communicator::SetMessagingDomain(const char* domain) {
    Utilities::StringCopy(domain_, sizeof domain_, domain != nullptr ? domain : "");
}

// ------------------------------------------------------------------ sending

int32_t Communicator::Request(Packet& packet, Handler handler, void* userData) {
    TransactionCallback c;
    c.owner = this;
    // The handler rides in the callback's data words.
    static_assert(sizeof(Handler) <= sizeof(c.data), "a member pointer fits the callback's data");
    std::memcpy(c.data, &handler, sizeof handler);
    c.trampoline = [](const TransactionCallback& self, Packet& answer, void* data) {
        Handler h;
        std::memcpy(&h, self.data, sizeof h);
        (static_cast<Communicator*>(self.owner)->*h)(answer, data);
    };
    return link_->Send(packet, c, userData);
}

void Communicator::Post(int32_t code, void (*deliver)(Communicator*, int32_t, void*), void* argument) {
    if (deferredCount_ >= kDeferredCapacity) return; // a full queue refuses the post
    deferred_[deferredCount_++] = Deferred{code, deliver, argument};
}

void Communicator::DeliverDeferred() {
    // The last queued first; what the calls post waits for the next pass.
    Deferred pending[kDeferredCapacity];
    const int32_t n = deferredCount_;
    std::memcpy(pending, deferred_, sizeof(Deferred) * uint32_t(n));
    deferredCount_ = 0;
    for (int32_t i = n - 1; i >= 0; --i)
        pending[i].deliver(this, pending[i].code, pending[i].argument);
}

// ------------------------------------------------------------------ start-up

void Communicator::OnConnected() {
    state_ = kConnecting;
    failedError_ = 0;
    static const char* const kNotices[] = {"ADMN", "GNOT", "RNOT", "PING", "PGET", "RECV", "ROST", "USER"};
    for (const char* kind : kNotices) {
        TransactionCallback c;
        c.owner = this;
        c.trampoline = [](const TransactionCallback& self, Packet& packet, void*) {
            static_cast<Communicator*>(self.owner)->OnNotice(packet);
        };
        link_->RegisterNotice(uint32_t(uint8_t(kind[0])) << 24 | uint32_t(uint8_t(kind[1])) << 16 |
                                  uint32_t(uint8_t(kind[2])) << 8 | uint32_t(uint8_t(kind[3])),
                              c);
    }
    rosterRemaining_ = 0;
    searchRemaining_ = 0;
    link_->SetIdle(this, true);
    // "/name" for each resource name, up to three, each at most 32 characters.
    char resources[3 * 34 + 1] = {};
    for (int32_t i = 0; i < 3; ++i) {
        const char* name = link_->ResourceName(i);
        if (!Given(name)) break;
        char piece[34];
        piece[0] = '/';
        Utilities::StringCopy(piece + 1, 33, name);
        std::strncat(resources, piece, sizeof resources - std::strlen(resources) - 1);
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->AuthByKey(packet, link_->LoginKey(), link_->ProductText(), "2.0",
                                 link_->PresenceText(), resources);
    Request(packet, &Communicator::OnAuthAnswer, nullptr);
    SecureWipe(buffer, sizeof buffer);
}

void Communicator::OnAuthAnswer(Packet& answer, void*) {
    const int32_t raw = answer.error;
    lastError_ = raw;
    if (raw != 0) {
        state_ = kFailed;
        failedError_ = raw;
        return;
    }
    char user[128], title[128];
    answer.GetString("USER", user, sizeof user);
    answer.GetString("TITL", title, sizeof title);
    const int32_t titleId = answer.GetNumber("TIID", 0);
    MessengerAddress address;
    address.Parse(user, domain_);
    ManagedUser* local = users_ != nullptr ? users_->GetLocalUser() : nullptr;
    if (local == nullptr && users_ != nullptr)
        local = users_->AddUserRef(CindraUserManager::kRoleCurrentUser, address.name, 0);
    if (local != nullptr && local->user.name[0] == 0)
        Utilities::StringCopy(local->user.name, sizeof local->user.name, address.name);
    local_.user = local;
    Utilities::StringCopy(local_.resource, sizeof local_.resource, address.resource);
    Utilities::StringCopy(local_.resourceHead, sizeof local_.resourceHead, address.resourceHead);
    Utilities::StringCopy(local_.resourceTail, sizeof local_.resourceTail, address.resourceTail);
    local_.SetTitle(title);
    local_.SetTitleId(titleId);
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->RGET(packet, 1, nullptr, local_.resourceHead, true, true);
    rosterPhase_ = false;
    Request(packet, &Communicator::OnRosterSize, nullptr);
}

void Communicator::OnRosterSize(Packet& answer, void*) {
    const int32_t raw = answer.error;
    lastError_ = raw;
    if (raw != 0) {
        state_ = kFailed;
        failedError_ = raw;
        return;
    }
    int32_t n = answer.GetNumber("SIZE", 0);
    if (n < 0) n = 0;
    if (!rosterPhase_) {
        while (BuddyEntry* e = buddies_.First()) {
            buddies_.Remove(e);
            DestroyBuddy(e);
        }
        buddies_.ResetPool(n == 0 ? 16 : n, 16);
        EmptyRegistries();
        link_->LogTelemetry("HDWR", "FRND", n, nullptr);
    } else {
        while (BlockEntry* e = blocks_.First()) {
            blocks_.Remove(e);
            DestroyBlock(e);
        }
        blocks_.ResetPool(n == 0 ? 16 : n, 16);
    }
    rosterRemaining_ = n;
    if (n > 0) {
        rosterDeadline_ = link_->Now() + kRosterStallMs;
        return;
    }
    if (!rosterPhase_)
        RequestBlockList();
    else
        RequestAddress();
}

void Communicator::RequestBlockList() {
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->RGET(packet, 2, nullptr, local_.resourceHead, false, false);
    rosterPhase_ = true;
    rosterRemaining_ = 0;
    Request(packet, &Communicator::OnRosterSize, nullptr);
}

void Communicator::RequestAddress() {
    while (RecentPlayerEntry* e = recent_.First()) {
        recent_.Remove(e);
        DestroyRecent(e);
    }
    recent_.ResetPool(16, 16);
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->EPGT(packet);
    Request(packet, &Communicator::OnAddressAnswer, nullptr);
}

void Communicator::OnAddressAnswer(Packet& answer, void*) {
    const int32_t raw = answer.error;
    lastError_ = raw;
    if (raw != 0) {
        state_ = kFailed;
        failedError_ = raw;
        return;
    }
    char enable[8];
    answer.GetString("ADDR", local_.storedAddress, sizeof local_.storedAddress);
    answer.GetString("ENAB", enable, sizeof enable);
    local_.SetFlag(0x40, enable[0] == 'T');
    lastError_ = 0;
    if (users_ == nullptr) {
        state_ = kOnline;
        return;
    }
    users_->QueueRequest(CindraUserManager::kKindBuddy, nullptr, nullptr);
    users_->QueueRequest(CindraUserManager::kKindBlock, nullptr, nullptr);
    UserCompletion done;
    done.object = this;
    done.function = [](void* object, int32_t, void*) {
        auto* self = static_cast<Communicator*>(object);
        self->readyListeners_.Call([](CommListener* l) { l->OnPresenceUpdated(nullptr); });
        self->state_ = kOnline;
    };
    users_->QueueRequest(12, nullptr, &done, true);
}

void Communicator::OnTick(uint32_t now) {
    if (rosterRemaining_ > 0 && int32_t(rosterDeadline_ - now) < 0) {
        rosterRemaining_ = 0;
        link_->CloseConnection(kTxnTimeout);
    }
}

void Communicator::OnIdle(uint32_t now) {
    if (searchRemaining_ > 0 && int32_t(searchDeadline_ - now) < 0) {
        searchRemaining_ = 0;
        listeners_.Call([&](CommListener* l) { l->OnUserSearchFinished(&search_, kTxnTimeout); });
        EmptySearch();
    }
    if (deferredCount_ > 0) DeliverDeferred();
}

void Communicator::OnDisconnected() {
    state_ = kDisconnected;
    link_->CancelForOwner(this);
    link_->SetIdle(this, false);
    if (users_ != nullptr) users_->ClearPending();
    Reset();
}

void Communicator::Reset() {
    while (BuddyEntry* e = buddies_.First()) {
        buddies_.Remove(e);
        DestroyBuddy(e);
    }
    while (BlockEntry* e = blocks_.First()) {
        blocks_.Remove(e);
        DestroyBlock(e);
    }
    EmptySearch();
    while (RecentPlayerEntry* e = recent_.First()) {
        recent_.Remove(e);
        DestroyRecent(e);
    }
    local_.Reset();
    EmptyInbox();
    rosterRemaining_ = 0;
    searchRemaining_ = 0;
    walkKind_ = -1;
}

// ------------------------------------------------------------------ notices

void Communicator::OnNotice(Packet& packet) {
    switch (packet.kind) {
    case MessengerKind("ADMN"):
        OnAdmin(packet);
        break;
    case MessengerKind("GNOT"):
        OnInvitationNotice(packet);
        break;
    case MessengerKind("RNOT"):
        OnRosterChange(packet);
        break;
    case MessengerKind("PING"):
        OnPing(packet);
        break;
    case MessengerKind("PGET"):
        OnPresence(packet);
        break;
    case MessengerKind("RECV"):
        OnReceived(packet);
        break;
    case MessengerKind("ROST"):
        OnRoster(packet);
        break;
    case MessengerKind("USER"):
        OnSearchResult(packet);
        break;
    default:
        break;
    }
}

void Communicator::OnPing(Packet& packet) {
    char buffer[kPacketBuffer];
    Packet reply(buffer, sizeof buffer);
    // The body travels back unchanged; a body too long for the buffer is
    // not echoed at all rather than cut.
    const char* body = packet.Text();
    uint32_t length = packet.Length();
    while (length > 0 && body != nullptr && body[length - 1] == 0)
        --length;
    if (length >= sizeof buffer) return;
    link_->Requests()->PING(reply, body, length);
    link_->SendOneWay(reply);
}

void Communicator::OnAdmin(Packet& packet) {
    AdminNotice notice;
    notice.Read(packet);
    switch (ReadAdminNotice(notice.type)) {
    case 1:
        link_->ReportError(kForcedOff, "Admin Notice: Boot");
        break;
    case 4:
        link_->ReportError(kServerGoodbyeDuplicate, "Admin Notice: Duplicate");
        break;
    case 2:
    case 3: {
        const bool gagged = ReadAdminNotice(notice.type) == 2;
        local_.SetFlag(0x10, gagged);
        listeners_.Call([&](CommListener* l) { l->OnGagChanged(&local_, gagged ? 1 : 0); });
        break;
    }
    default:
        break;
    }
}

void Communicator::OnRoster(Packet& packet) {
    if (rosterRemaining_ <= 0) return;
    rosterDeadline_ = link_->Now() + kRosterStallMs;
    RosterEntryNotice notice;
    notice.Read(packet, domain_);
    MessengerAddress address;
    address.Parse(notice.user, domain_);
    const uint64_t id = notice.userId > 0 ? uint64_t(notice.userId) : 0;
    const int32_t attr = ReadRosterEntryAttr(notice.attributes);
    if (address.name[0] != 0) {
        if (!rosterPhase_) {
            const int32_t state = attr == 4   ? kBuddyOwnRequest
                                  : attr == 5 ? kBuddyTheirRequest
                                              : kBuddyConfirmed;
            BuddyEntry* entry = NewBuddy(address.name, id, state);
            if (entry != nullptr && state == kBuddyConfirmed && entry->user->presence == nullptr)
                entry->user->presence = New<BuddyPresence>();
        } else {
            NewBlock(address.name, id, attr >= 1 && attr <= 3 ? attr : 1);
        }
    }
    if (--rosterRemaining_ > 0) return;
    if (!rosterPhase_)
        RequestBlockList();
    else
        RequestAddress();
}

void Communicator::OnRosterChange(Packet& packet) {
    RosterChangeNotice notice;
    notice.Read(packet);
    MessengerAddress address;
    address.Parse(notice.user, domain_);
    if (address.name[0] == 0) return;
    const uint64_t id = notice.userId > 0 ? uint64_t(notice.userId) : 0;
    BuddyEntry* entry = FindBuddy(address.name);
    auto setId = [&](BuddyEntry* e) {
        if (e->user->user.id == 0) e->user->user.id = id;
    };
    switch (ReadRosterChange(notice.change)) {
    case 1: {
        if (entry == nullptr) entry = NewBuddy(address.name, id, kBuddyOwnRequest);
        if (entry == nullptr) return;
        setId(entry);
        const int32_t attr = ReadRosterChangeAttr(notice.attributes);
        if (attr == 5) {
            entry->state = kBuddyTheirRequest;
            listeners_.Call([&](CommListener* l) { l->OnBuddyAdded(entry, 0); });
        } else if (attr == 4) {
            return;
        } else {
            if (entry->user->presence == nullptr) entry->user->presence = New<BuddyPresence>();
            entry->state = kBuddyConfirmed;
            listeners_.Call([&](CommListener* l) { l->OnOwnBuddyRequestSettled(entry, 1); });
        }
        break;
    }
    case 2: {
        if (entry == nullptr) return;
        buddies_.Remove(entry);
        if (entry->state == kBuddyTheirRequest)
            listeners_.Call([&](CommListener* l) { l->OnReceivedBuddyRequestEnded(entry, 0, 0); });
        else if (entry->state == kBuddyOwnRequest)
            listeners_.Call([&](CommListener* l) { l->OnOwnBuddyRequestSettled(entry, 0); });
        else
            listeners_.Call([&](CommListener* l) { l->OnBuddyRemoved(entry, 0); });
        DestroyBuddy(entry);
        break;
    }
    case 3: {
        if (entry == nullptr) return;
        setId(entry);
        Utilities::StringCopy(entry->user->user.name, sizeof entry->user->user.name, address.name);
        const bool wasOwn = entry->state == kBuddyOwnRequest;
        entry->state = kBuddyConfirmed;
        if (users_ == nullptr) return;
        UserCompletion c;
        c.object = this;
        c.argument = wasOwn ? entry : nullptr;
        c.function = [](void* object, int32_t, void* argument) {
            auto* self = static_cast<Communicator*>(object);
            auto* e = static_cast<BuddyEntry*>(argument);
            if (e == nullptr || !self->buddies_.Contains(e)) return;
            self->listeners_.Call([&](CommListener* l) { l->OnOwnBuddyRequestSettled(e, 1); });
        };
        users_->QueueRequest(CindraUserManager::kKindBuddy, entry->user, &c);
        break;
    }
    default:
        break;
    }
}

void Communicator::OnPresence(Packet& packet) {
    PresenceNotice notice;
    notice.Read(packet, domain_);
    MessengerAddress address;
    address.Parse(notice.user, domain_);
    ManagedUser* user = FindUser(address.name);
    if (user == nullptr || user->presence == nullptr) return;
    user->presence->Update(ReadShowCode(notice.show), notice.titleId, notice.product, notice.title,
                           notice.rich, SwapDP(ReadPresenceFlags(notice.attributes)));
    listeners_.Call([&](CommListener* l) { l->OnPresenceUpdated(user); });
}

void Communicator::OnSearchResult(Packet& packet) {
    if (searchRemaining_ <= 0) return;
    SearchResultNotice notice;
    notice.Read(packet, domain_);
    MessengerAddress address;
    address.Parse(notice.user, domain_);
    if (address.name[0] != 0 && users_ != nullptr) {
        if (ManagedUser* user = users_->AddUserRef(CindraUserManager::kKindSearch, Spelling(address.name), 0))
            if (!search_.Append(user)) users_->ReleaseUserRef(CindraUserManager::kKindSearch, user);
    }
    searchDeadline_ = link_->Now() + kSearchStallMs;
    if (--searchRemaining_ > 0) return;
    listeners_.Call([&](CommListener* l) { l->OnUserSearchFinished(&search_, 0); });
    EmptySearch();
}

void Communicator::OnInvitationNotice(Packet& packet) {
    InvitationNotice notice;
    notice.Read(packet);
    const int32_t type = ReadInvitationNotice(notice.type);
    if (type == 0 || users_ == nullptr) return;
    MessengerAddress address;
    address.Parse(type <= 2 ? notice.host : notice.user, domain_);
    ManagedUser* user = FindUser(address.name);
    if (user == nullptr || user == users_->GetLocalUser() || user == local_.user) return;
    GameInvitation* invitation = InvitationFor(user, false);
    if (invitation == nullptr || Blocks(user)) return;
    switch (type) {
    case 1:
        invitation->flags |= 1;
        if (!user->PresenceSubscribed()) TrackTemporarily(invitation, true);
        listeners_.Call([&](CommListener* l) { l->OnInvitationReceived(user); });
        break;
    case 2:
        if (!invitation->ReceivedPending()) return;
        invitation->flags &= uint8_t(~1);
        if (invitation->temporaryTracking) TrackTemporarily(invitation, false);
        listeners_.Call([&](CommListener* l) { l->OnInvitationWithdrawn(user); });
        break;
    default: {
        invitation->flags &= uint8_t(~2);
        listeners_.Call([&](CommListener* l) { l->OnInvitationAnswered(user, type == 3 ? 1 : 0); });
        char buffer[kPacketBuffer];
        Packet revoke(buffer, sizeof buffer);
        link_->Requests()->GRVK(revoke, user->Name(), local_.resource, 0);
        link_->SendOneWay(revoke);
        break;
    }
    }
}

void Communicator::TrackTemporarily(GameInvitation* invitation, bool on) {
    invitation->temporaryTracking = on;
    invitation->user->SetPresenceTracking(on);
}

void Communicator::OnReceived(Packet& packet) {
    ReceivedMessageNotice notice;
    notice.Read(packet, domain_);
    if (notice.type[0] != 'C') {
        listeners_.Call([&](CommListener* l) { l->OnAnnouncementReceived(notice.user, notice.body); });
        return;
    }
    if (local_.Gagged()) return;
    MessengerAddress address;
    address.Parse(notice.user, domain_);
    ManagedUser* user = FindUser(address.name);
    Conversation* conversation = user != nullptr ? ConversationFor(user, false) : nullptr;
    MessengerMessage* message = AddMessage(conversation, notice.time, notice.subject, notice.body, true);
    if (message == nullptr) return;
    std::snprintf(message->sender, sizeof message->sender, "%s", address.name);
    link_->LogTelemetry("COMM", "EVNR", 0, "");
    listeners_.Call([&](CommListener* l) { l->OnMessageReceived(message); });
}

// ------------------------------------------------------------------ presence resolver

void Communicator::ResolveUser(int32_t, int32_t, ManagedUser* user) {
    ManagedUser* local = users_->GetLocalUser();
    if (user == nullptr || (local != nullptr && local->user.id == user->user.id)) {
        // Nothing to subscribe for the local user: finish at once.
        users_->RunRequests(false);
        return;
    }
    UserCompletion c;
    c.object = this;
    c.function = [](void* object, int32_t, void*) {
        static_cast<Communicator*>(object)->users_->RunRequests(false);
    };
    user->SetPresenceTracking(true, &c);
}

void Communicator::ResolveAll(int32_t kind, int32_t) {
    walkKind_ = kind;
    ManagedUser* first = users_->First();
    walkNext_ = first;
    ContinueResolveAll(0);
}

void Communicator::ContinueResolveAll(int32_t error) {
    if (walkKind_ < 0) return;
    ManagedUser* local = users_->GetLocalUser();
    while (error == 0 && walkNext_ != nullptr) {
        ManagedUser* u = walkNext_;
        walkNext_ = u->next;
        if (!u->ReferencedUnder(walkKind_) || u->user.id == 0 || u == local) continue;
        if (walkKind_ == CindraUserManager::kKindBuddy) {
            BuddyEntry* pending =
                buddies_.FindIf([&](BuddyEntry* e) { return e->user == u && e->state != kBuddyConfirmed; });
            if (pending != nullptr) continue;
        }
        // The next user is remembered by its number: the answer may come
        // after that user was released.
        const int32_t nextNumber = walkNext_ != nullptr ? walkNext_->number : 0;
        UserCompletion c;
        c.object = this;
        c.argument = reinterpret_cast<void*>(intptr_t(nextNumber));
        c.function = [](void* object, int32_t code, void* argument) {
            auto* self = static_cast<Communicator*>(object);
            const int32_t number = int32_t(reinterpret_cast<intptr_t>(argument));
            self->walkNext_ = number != 0 ? self->users_->FindUserByNumber(number) : nullptr;
            self->ContinueResolveAll(code);
        };
        u->SetPresenceTracking(true, &c);
        return;
    }
    walkKind_ = -1;
    users_->RunRequests(false);
}

void Communicator::UserLeft(int32_t, ManagedUser* user) {
    if (user == nullptr || user->trackRefs <= 0) return;
    UserCompletion c;
    c.function = [](void*, int32_t, void*) {};
    user->SetPresenceTracking(false, &c);
}

namespace {
struct TrackingRecord {
    int32_t number;
    bool on;
    UserCompletion completion;
};
} // namespace

void Communicator::SendPresenceTracking(ManagedUser* user, bool on, const UserCompletion* completion) {
    if (on) {
        if (user->presence == nullptr) user->presence = New<BuddyPresence>();
    } else {
        Delete(user->presence);
        user->presence = nullptr;
    }
    if (state_ == kDisconnected) {
        // No connection to ask: the change stands locally.
        if (completion != nullptr) completion->Run(0);
        return;
    }
    TrackingRecord* record = New<TrackingRecord>();
    if (record == nullptr) {
        if (completion != nullptr) completion->Run(kTxnNoRoom);
        return;
    }
    *record = TrackingRecord{user->number, on, completion != nullptr ? *completion : UserCompletion{}};
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    if (on)
        link_->Requests()->PADD(packet, user->Name());
    else
        link_->Requests()->PDEL(packet, user->Name());
    Request(packet, &Communicator::OnTrackingAnswer, record);
}

void Communicator::ReportPresenceTracking(ManagedUser* user) {
    Post(
        0,
        [](Communicator* self, int32_t code, void* argument) {
            ManagedUser* u = self->users_->FindUserByNumber(int32_t(reinterpret_cast<intptr_t>(argument)));
            if (u == nullptr) return;
            self->listeners_.Call([&](CommListener* l) { l->OnPresenceSubscribed(u, code); });
        },
        reinterpret_cast<void*>(intptr_t(user->number)));
}

void Communicator::OnTrackingAnswer(Packet& answer, void* data) {
    auto* record = static_cast<TrackingRecord*>(data);
    const TrackingRecord r = *record;
    Delete(record);
    const int32_t raw = answer.error;
    ManagedUser* user = users_ != nullptr ? users_->FindUserByNumber(r.number) : nullptr;
    if (raw != 0 && user != nullptr) {
        // Put the presence record back as it was.
        if (r.on) {
            Delete(user->presence);
            user->presence = nullptr;
        } else if (user->presence == nullptr) {
            user->presence = New<BuddyPresence>();
        }
    }
    if (r.completion.IsSet()) {
        r.completion.Run(raw);
        return;
    }
    lastError_ = raw;
    if (user == nullptr) return;
    const int32_t error = MapMessengerError(raw);
    listeners_.Call([&](CommListener* l) { l->OnPresenceSubscribed(user, error); });
}

// ------------------------------------------------------------------ answers of the local presence

void Communicator::OnPublishAnswer(Packet& answer, void*) {
    lastError_ = answer.error;
    const int32_t error = MapMessengerError(answer.error);
    listeners_.Call([&](CommListener* l) { l->OnPresencePublished(&local_, error); });
}

void Communicator::OnAddressSaved(Packet& answer, void*) {
    const int32_t raw = answer.error;
    lastError_ = raw;
    if (raw == 0) {
        local_.SetFlag(0x40, local_.pendingEnable);
        Utilities::StringCopy(local_.storedAddress, sizeof local_.storedAddress, local_.pendingAddress);
    }
    const int32_t error = MapExcept(raw, {MessengerCode("addr")});
    listeners_.Call([&](CommListener* l) { l->OnAddressSettingsSaved(&local_, error); });
}

// ------------------------------------------------------------------ entries and registries

GameInvitation* Communicator::InvitationFor(ManagedUser* user, bool create) {
    GameInvitation* found = invitations_.FindIf([&](GameInvitation* g) { return g->user == user; });
    if (found != nullptr || !create) return found;
    found = New<GameInvitation>();
    if (found == nullptr) return nullptr;
    found->owner = this;
    found->user = user;
    if (!invitations_.Append(found)) {
        Delete(found);
        return nullptr;
    }
    return found;
}

Conversation* Communicator::ConversationFor(ManagedUser* user, bool create) {
    Conversation* found = conversations_.FindIf([&](Conversation* c) { return c->user == user; });
    if (found != nullptr || !create) return found;
    found = New<Conversation>();
    if (found == nullptr) return nullptr;
    found->owner = this;
    found->user = user;
    found->messages.ResetPool(16, 16);
    if (!conversations_.Append(found)) {
        Delete(found);
        return nullptr;
    }
    return found;
}

void Communicator::ReleaseInvitation(GameInvitation* invitation) {
    if (invitation == nullptr || !invitations_.Contains(invitation)) return;
    if (--invitation->refs > 0) return;
    if (invitation->temporaryTracking) TrackTemporarily(invitation, false);
    invitations_.Remove(invitation);
    Delete(invitation);
}

void Communicator::ReleaseConversation(Conversation* conversation) {
    if (conversation == nullptr || !conversations_.Contains(conversation)) return;
    if (--conversation->refs > 0) return;
    // Its messages stay in the inbox, without a sender.
    conversation->messages.ForEach([&](MessengerMessage* m) {
        m->conversation = nullptr;
        m->user = nullptr;
        unthreaded_.Prepend(m);
    });
    conversation->messages.Clear();
    conversations_.Remove(conversation);
    Delete(conversation);
}

void Communicator::EmptyRegistries() {
    invitations_.ForEach([&](GameInvitation* g) {
        if (g->temporaryTracking) TrackTemporarily(g, false);
        Delete(g);
    });
    invitations_.Clear();
    // The recent players keep theirs: each gets a fresh record in the emptied
    // registry (pointing on at the freed one, it would be used after its
    // deletion, or released again once its memory held another's record).
    recent_.ForEach([&](RecentPlayerEntry* e) {
        e->invitation = InvitationFor(e->user, true);
        if (e->invitation != nullptr) ++e->invitation->refs;
    });
    conversations_.ForEach([&](Conversation* c) {
        c->refs = 1;
        ReleaseConversation(c);
    });
    conversations_.Clear();
}

bool Communicator::ValidInvitation(const GameInvitation* invitation) const {
    return invitation != nullptr && invitations_.Contains(invitation);
}

bool Communicator::ValidConversation(const Conversation* conversation) const {
    return conversation != nullptr && conversations_.Contains(conversation);
}

ManagedUser* Communicator::FindUser(const char* name) const {
    if (users_ == nullptr || name == nullptr || name[0] == 0) return nullptr;
    if (ManagedUser* exact = users_->FindUserByName(name)) return exact;
    for (ManagedUser* u = users_->First(); u != nullptr; u = u->next)
        if (SameMessengerName(u->Name(), name)) return u;
    return nullptr;
}

const char* Communicator::Spelling(const char* name) const {
    ManagedUser* u = FindUser(name);
    return u != nullptr ? u->Name() : name;
}

bool Communicator::Blocks(const ManagedUser* user) const {
    return blocks_.FindIf([&](BlockEntry* b) { return b->user == user && (b->mode == 1 || b->mode == 3); }) !=
           nullptr;
}

BuddyEntry* Communicator::NewBuddy(const char* name, uint64_t id, int32_t state) {
    if (users_ == nullptr) return nullptr;
    BuddyEntry* entry = New<BuddyEntry>();
    if (entry == nullptr) return nullptr;
    entry->owner = this;
    entry->state = state;
    entry->user = users_->AddUserRef(CindraUserManager::kKindBuddy, Spelling(name), id);
    if (entry->user == nullptr || !buddies_.Append(entry)) {
        if (entry->user != nullptr) users_->ReleaseUserRef(CindraUserManager::kKindBuddy, entry->user);
        Delete(entry);
        return nullptr;
    }
    if (entry->user->user.id == 0) entry->user->user.id = id;
    entry->invitation = InvitationFor(entry->user, true);
    if (entry->invitation != nullptr) ++entry->invitation->refs;
    entry->conversation = ConversationFor(entry->user, true);
    if (entry->conversation != nullptr) ++entry->conversation->refs;
    return entry;
}

void Communicator::DestroyBuddy(BuddyEntry* entry) {
    ReleaseInvitation(entry->invitation);
    ReleaseConversation(entry->conversation);
    if (users_ != nullptr && entry->user != nullptr)
        users_->ReleaseUserRef(CindraUserManager::kKindBuddy, entry->user);
    Delete(entry);
}

BlockEntry* Communicator::NewBlock(const char* name, uint64_t id, int32_t mode) {
    if (users_ == nullptr) return nullptr;
    BlockEntry* entry = New<BlockEntry>();
    if (entry == nullptr) return nullptr;
    entry->owner = this;
    entry->mode = mode;
    entry->user = users_->AddUserRef(CindraUserManager::kKindBlock, Spelling(name), id);
    if (entry->user == nullptr || !blocks_.Append(entry)) {
        if (entry->user != nullptr) users_->ReleaseUserRef(CindraUserManager::kKindBlock, entry->user);
        Delete(entry);
        return nullptr;
    }
    return entry;
}

void Communicator::DestroyBlock(BlockEntry* entry) {
    if (users_ != nullptr && entry->user != nullptr)
        users_->ReleaseUserRef(CindraUserManager::kKindBlock, entry->user);
    Delete(entry);
}

void Communicator::DestroyRecent(RecentPlayerEntry* entry) {
    ReleaseInvitation(entry->invitation);
    if (users_ != nullptr && entry->user != nullptr)
        users_->ReleaseUserRef(CindraUserManager::kKindRecent, entry->user);
    Delete(entry);
}

BuddyEntry* Communicator::FindBuddy(const char* text) {
    MessengerAddress address;
    address.Parse(text, domain_);
    return buddies_.FindIf([&](BuddyEntry* e) { return SameMessengerName(e->Name(), address.name); });
}

BlockEntry* Communicator::FindBlock(const char* text) {
    MessengerAddress address;
    address.Parse(text, domain_);
    return blocks_.FindIf([&](BlockEntry* e) { return SameMessengerName(e->Name(), address.name); });
}

void Communicator::SortBuddiesByPresence() {
    buddies_.Sort([](BuddyEntry* a, BuddyEntry* b) {
        const int32_t sa = a->user->PresenceCode(), sb = b->user->PresenceCode();
        const bool onA = sa != 0 && sa != 1, onB = sb != 0 && sb != 1;
        if (onA != onB) return onA;
        const char* x = a->Name();
        const char* y = b->Name();
        for (; *x != 0 && *y != 0; ++x, ++y) {
            const char cx = *x >= 'A' && *x <= 'Z' ? char(*x + 32) : *x;
            const char cy = *y >= 'A' && *y <= 'Z' ? char(*y + 32) : *y;
            if (cx != cy) return cx < cy;
        }
        return *x == 0 && *y != 0;
    });
}

// ------------------------------------------------------------------ buddy list

void Communicator::AddBuddy(const char* text) {
    if (local_.Gagged()) {
        Post(
            kMessengerGagged,
            [](Communicator* self, int32_t code, void*) {
                self->listeners_.Call([&](CommListener* l) { l->OnBuddyAdded(nullptr, code); });
            },
            nullptr);
        return;
    }
    MessengerAddress address;
    address.Parse(text, domain_);
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->RADM(packet, address.name, nullptr, local_.resourceHead, true, VoiceAttachment{});
    Request(packet, &Communicator::OnBuddyRequestAnswer, nullptr);
}

void Communicator::OnBuddyRequestAnswer(Packet& answer, void*) {
    const int32_t raw = answer.error;
    lastError_ = raw;
    const int32_t error = MapExcept(raw, {MessengerCode("blck"), MessengerCode("exst"), MessengerCode("full"),
                                          MessengerCode("user"), kMessengerGagged});
    BuddyEntry* entry = nullptr;
    if (raw == 0) {
        char user[128];
        answer.GetString("USER", user, sizeof user);
        MessengerAddress address;
        address.Parse(user, domain_);
        if (address.name[0] != 0) entry = NewBuddy(address.name, 0, kBuddyOwnRequest);
    }
    listeners_.Call([&](CommListener* l) {
        l->OnBuddyAdded(entry, entry != nullptr ? 0 : (error != 0 ? error : kMessengerRefused));
    });
}

void Communicator::RemoveBuddy(BuddyEntry* entry) {
    if (entry == nullptr || !buddies_.Contains(entry)) return;
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->RDEM(packet, entry->Name(), nullptr, local_.resourceHead);
    Request(packet, &Communicator::OnRemoveBuddyAnswer, entry);
}

void Communicator::OnRemoveBuddyAnswer(Packet& answer, void* data) {
    auto* entry = static_cast<BuddyEntry*>(data);
    lastError_ = answer.error;
    if (!buddies_.Contains(entry)) return; // removed by the server meanwhile
    const int32_t error = MapMessengerError(answer.error);
    if (error == 0) buddies_.Remove(entry);
    listeners_.Call([&](CommListener* l) { l->OnBuddyRemoved(entry, error); });
    if (error == 0) DestroyBuddy(entry);
}

void BuddyEntry::AnswerBuddyRequest(int32_t answer) {
    Communicator* c = owner;
    if (state != kBuddyTheirRequest) {
        c->lastError_ = kMessengerWrongState;
        c->listeners_.Call(
            [&](CommListener* l) { l->OnReceivedBuddyRequestEnded(this, answer == 0, kMessengerRefused); });
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    c->link_->Requests()->RRSP(packet, Name(), c->local_.resourceHead, answer, true);
    AnswerContext* context = NewContext(this, nullptr, answer);
    if (context == nullptr) return;
    c->Request(packet, &Communicator::OnBuddyResponseAnswer, context);
}

void Communicator::OnBuddyResponseAnswer(Packet& answer, void* data) {
    auto* context = static_cast<AnswerContext*>(data);
    auto* entry = static_cast<BuddyEntry*>(context->object);
    const int32_t value = context->value;
    Delete(context);
    lastError_ = answer.error;
    if (!buddies_.Contains(entry)) return;
    const int32_t error = MapMessengerError(answer.error);
    if (error == 0) {
        entry->state = kBuddyConfirmed;
        if (value == 2) NewBlock(entry->Name(), entry->UserId(), 1);
        if (value == 1 || value == 2) buddies_.Remove(entry);
        if (value == 0 && entry->user->presence == nullptr) entry->user->presence = New<BuddyPresence>();
    }
    listeners_.Call([&](CommListener* l) { l->OnReceivedBuddyRequestEnded(entry, value == 0, error); });
    if (error == 0 && (value == 1 || value == 2)) DestroyBuddy(entry);
}

void Communicator::BroadcastToBuddies(int32_t type, const char* subject, const char* body, int32_t seconds) {
    const int32_t n = buddies_.Count();
    auto** users =
        static_cast<ManagedUser**>(Allocator::Alloc(uint32_t(n > 0 ? n : 1) * sizeof(ManagedUser*)));
    if (users == nullptr) return;
    int32_t count = 0;
    buddies_.ForEach([&](BuddyEntry* e) {
        if (e->state == kBuddyConfirmed) users[count++] = e->user;
    });
    BroadcastMessage(users, count, type, subject, body, seconds);
    Allocator::Free(users);
}

// ------------------------------------------------------------------ block list

void Communicator::AddBlock(const char* text, int32_t mode) {
    MessengerAddress address;
    address.Parse(text, domain_);
    BlockEntry* entry = NewBlock(address.name, 0, mode);
    if (entry == nullptr) return;
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->RADD(packet, 2, address.name, nullptr, local_.resourceHead, false, mode);
    Request(packet, &Communicator::OnAddBlockAnswer, entry);
}

void Communicator::OnAddBlockAnswer(Packet& answer, void* data) {
    auto* entry = static_cast<BlockEntry*>(data);
    lastError_ = answer.error;
    if (!blocks_.Contains(entry)) return;
    const int32_t error =
        MapExcept(answer.error, {MessengerCode("exst"), MessengerCode("full"), MessengerCode("user")});
    if (error != 0) {
        blocks_.Remove(entry);
        DestroyBlock(entry);
        listeners_.Call([&](CommListener* l) { l->OnBlockAdded(nullptr, error); });
        return;
    }
    UserCompletion c;
    c.object = this;
    c.argument = entry;
    c.function = [](void* object, int32_t, void* argument) {
        auto* self = static_cast<Communicator*>(object);
        auto* e = static_cast<BlockEntry*>(argument);
        if (!self->blocks_.Contains(e)) return;
        self->listeners_.Call([&](CommListener* l) { l->OnBlockAdded(e, 0); });
    };
    users_->QueueRequest(CindraUserManager::kKindBlock, entry->user, &c);
}

void Communicator::RemoveBlock(BlockEntry* entry) {
    if (entry == nullptr || !blocks_.Contains(entry)) return;
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->RDEL(packet, 2, entry->Name(), nullptr, local_.resourceHead, false);
    Request(packet, &Communicator::OnRemoveBlockAnswer, entry);
}

void Communicator::OnRemoveBlockAnswer(Packet& answer, void* data) {
    auto* entry = static_cast<BlockEntry*>(data);
    lastError_ = answer.error;
    if (!blocks_.Contains(entry)) return;
    const int32_t error = MapExcept(answer.error, {MessengerCode("user")});
    if (error == 0) {
        entry->mode = 0;
        blocks_.Remove(entry);
    }
    listeners_.Call([&](CommListener* l) { l->OnBlockRemoved(entry, error); });
    if (error == 0) DestroyBlock(entry);
}

void BlockEntry::SetBlockMode(int32_t value) {
    Communicator* c = owner;
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    c->link_->Requests()->RADD(packet, 2, Name(), nullptr, c->local_.resourceHead, false, value);
    AnswerContext* context = NewContext(this, nullptr, value);
    if (context == nullptr) return;
    c->Request(packet, &Communicator::OnBlockModeAnswer, context);
}

void Communicator::OnBlockModeAnswer(Packet& answer, void* data) {
    auto* context = static_cast<AnswerContext*>(data);
    auto* entry = static_cast<BlockEntry*>(context->object);
    const int32_t value = context->value;
    Delete(context);
    lastError_ = answer.error;
    if (!blocks_.Contains(entry)) return;
    const int32_t error = MapMessengerError(answer.error);
    if (error == 0) entry->mode = value;
    listeners_.Call([&](CommListener* l) { l->OnBlockModeChanged(entry, error); });
}

// ------------------------------------------------------------------ recent players

void Communicator::AddRecentPlayer(const char* text, uint64_t id) {
    if (users_ == nullptr) return;
    MessengerAddress address;
    address.Parse(text, domain_);
    if (address.name[0] == 0) return;
    if (RecentPlayerEntry* same = recent_.FindIf(
            [&](RecentPlayerEntry* e) { return SameMessengerName(e->Name(), address.name); })) {
        recent_.Remove(same);
        DestroyRecent(same);
    }
    if (maxRecent_ <= 0) return;
    while (recent_.Count() >= maxRecent_)
        RemoveRecentPlayer(recent_.Last());
    RecentPlayerEntry* entry = New<RecentPlayerEntry>();
    if (entry == nullptr) return;
    entry->user = users_->AddUserRef(CindraUserManager::kKindRecent, Spelling(address.name), id);
    if (entry->user == nullptr || !recent_.Prepend(entry)) {
        if (entry->user != nullptr) users_->ReleaseUserRef(CindraUserManager::kKindRecent, entry->user);
        Delete(entry);
        return;
    }
    entry->invitation = InvitationFor(entry->user, true);
    if (entry->invitation != nullptr) ++entry->invitation->refs;
    UserCompletion c;
    c.object = this;
    c.argument = entry;
    c.function = [](void* object, int32_t, void* argument) {
        auto* self = static_cast<Communicator*>(object);
        auto* e = static_cast<RecentPlayerEntry*>(argument);
        if (!self->recent_.Contains(e)) return;
        self->listeners_.Call([&](CommListener* l) { l->OnRecentPlayerAdded(e); });
    };
    users_->QueueRequest(CindraUserManager::kKindRecent, entry->user, &c);
}

void Communicator::RemoveRecentPlayer(RecentPlayerEntry* entry) {
    if (entry == nullptr || !recent_.Remove(entry)) return;
    listeners_.Call([&](CommListener* l) { l->OnRecentPlayerRemoved(entry, 0); });
    DestroyRecent(entry);
}

void Communicator::SetMaxRecentPlayers(int32_t n) {
    maxRecent_ = n < 0 ? 0 : n;
    while (recent_.Count() > maxRecent_)
        RemoveRecentPlayer(recent_.Last());
}

// ------------------------------------------------------------------ search

void Communicator::SearchUsers(const char* name, bool anyResource, int32_t maxResults) {
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    link_->Requests()->UserSearch(packet, name, nullptr, anyResource ? nullptr : local_.resource, false,
                                  maxResults);
    Request(packet, &Communicator::OnSearchAnswer, nullptr);
}

void Communicator::OnSearchAnswer(Packet& answer, void*) {
    const int32_t raw = answer.error;
    lastError_ = raw;
    if (raw != 0) {
        const int32_t error = MapMessengerError(raw);
        listeners_.Call([&](CommListener* l) { l->OnUserSearchFinished(nullptr, error); });
        return;
    }
    const int32_t n = answer.GetNumber("SIZE", 0);
    if (n <= 0) {
        listeners_.Call([&](CommListener* l) { l->OnUserSearchFinished(&search_, 0); });
        return;
    }
    EmptySearch();
    search_.ResetPool(n, 16);
    searchRemaining_ = n;
    searchDeadline_ = link_->Now() + kSearchStallMs;
}

void Communicator::EmptySearch() {
    search_.ForEach([&](ManagedUser* u) {
        if (users_ != nullptr) users_->ReleaseUserRef(CindraUserManager::kKindSearch, u);
    });
    search_.Clear();
}

// ------------------------------------------------------------------ invitations

void GameInvitation::Invite() {
    Communicator* c = owner;
    if (SentPending() || (flags & 4) != 0) {
        c->lastError_ = kMessengerWrongState;
        c->listeners_.Call([&](CommListener* l) { l->OnInvitationSent(user, kMessengerRefused); });
        return;
    }
    if (c->local_.Gagged()) {
        c->Post(
            kMessengerGagged,
            [](Communicator* self, int32_t code, void* argument) {
                auto* g = static_cast<GameInvitation*>(argument);
                if (!self->ValidInvitation(g)) return;
                self->listeners_.Call([&](CommListener* l) { l->OnInvitationSent(g->user, code); });
            },
            this);
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    c->link_->Requests()->GINV(packet, user->Name(), 0, c->local_.titleId, c->local_.resource,
                               c->local_.product, VoiceAttachment{});
    flags |= 4; // in flight until answered
    c->Request(packet, &Communicator::OnInviteAnswer, this);
}

void Communicator::OnInviteAnswer(Packet& answer, void* data) {
    auto* invitation = static_cast<GameInvitation*>(data);
    lastError_ = answer.error;
    if (!ValidInvitation(invitation)) return;
    const int32_t error = MapExcept(answer.error, {kMessengerGagged});
    invitation->flags &= uint8_t(~4);
    if (error == 0) invitation->flags |= 2;
    listeners_.Call([&](CommListener* l) { l->OnInvitationSent(invitation->user, error); });
}

void GameInvitation::RevokeInvitation() {
    Communicator* c = owner;
    if (!SentPending()) {
        c->lastError_ = kMessengerWrongState;
        c->listeners_.Call([&](CommListener* l) { l->OnRevocationSent(user, kMessengerRefused); });
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    c->link_->Requests()->GRVK(packet, user->Name(), c->local_.resource, 0);
    c->Request(packet, &Communicator::OnRevokeAnswer, this);
}

void Communicator::OnRevokeAnswer(Packet& answer, void* data) {
    auto* invitation = static_cast<GameInvitation*>(data);
    lastError_ = answer.error;
    if (!ValidInvitation(invitation)) return;
    const int32_t error = MapMessengerError(answer.error);
    if (error == 0) invitation->flags &= uint8_t(~2);
    listeners_.Call([&](CommListener* l) { l->OnRevocationSent(invitation->user, error); });
}

void GameInvitation::AnswerInvitation(int32_t answer) {
    Communicator* c = owner;
    if (!ReceivedPending()) {
        c->lastError_ = kMessengerWrongState;
        c->listeners_.Call(
            [&](CommListener* l) { l->OnInvitationAnswerSent(user, answer == 0, kMessengerRefused); });
        return;
    }
    char buffer[kPacketBuffer];
    Packet packet(buffer, sizeof buffer);
    c->link_->Requests()->GRSP(packet, user->Name(), c->local_.resource, answer);
    AnswerContext* context = NewContext(this, nullptr, answer);
    if (context == nullptr) return;
    c->Request(packet, &Communicator::OnInviteResponseAnswer, context);
}

void Communicator::OnInviteResponseAnswer(Packet& answer, void* data) {
    auto* context = static_cast<AnswerContext*>(data);
    auto* invitation = static_cast<GameInvitation*>(context->object);
    const int32_t value = context->value;
    Delete(context);
    lastError_ = answer.error;
    if (!ValidInvitation(invitation)) return;
    const int32_t error = MapMessengerError(answer.error);
    if (error == 0) invitation->flags &= uint8_t(~1);
    listeners_.Call([&](CommListener* l) { l->OnInvitationAnswerSent(invitation->user, value == 0, error); });
    if (invitation->temporaryTracking && ValidInvitation(invitation)) TrackTemporarily(invitation, false);
}

void Communicator::RevokeAllInvitations() {
    invitations_.ForEach([&](GameInvitation* g) {
        if (g->SentPending()) g->RevokeInvitation();
    });
}

// ------------------------------------------------------------------ messages

MessengerMessage* Communicator::AddMessage(Conversation* conversation, int32_t time, const char* subject,
                                           const char* body, bool incoming) {
    if (maxInbox_ <= 0) return nullptr;
    while (inbox_.Count() >= maxInbox_)
        RemoveMessage(inbox_.Last());
    MessengerMessage* m = New<MessengerMessage>();
    if (m == nullptr) return nullptr;
    const size_t ls = std::strlen(subject != nullptr ? subject : "");
    const size_t lb = std::strlen(body != nullptr ? body : "");
    m->pool = static_cast<char*>(Allocator::Alloc(uint32_t(ls + lb + 2)));
    if (m->pool == nullptr || !inbox_.Prepend(m)) {
        Delete(m);
        return nullptr;
    }
    std::memcpy(m->pool, subject != nullptr ? subject : "", ls + 1);
    std::memcpy(m->pool + ls + 1, body != nullptr ? body : "", lb + 1);
    m->subject = m->pool;
    m->body = m->pool + ls + 1;
    m->id = g_nextMessageId++;
    m->time = time;
    m->incoming = incoming;
    m->unread = incoming;
    m->conversation = conversation;
    m->user = conversation != nullptr ? conversation->user : nullptr;
    PooledList<MessengerMessage>& list = conversation != nullptr ? conversation->messages : unthreaded_;
    if (!list.Prepend(m)) {
        inbox_.Remove(m);
        Delete(m);
        return nullptr;
    }
    return m;
}

void Communicator::RemoveMessage(MessengerMessage* message) {
    if (message == nullptr || !inbox_.Remove(message)) return;
    if (message->conversation != nullptr && ValidConversation(message->conversation))
        message->conversation->messages.Remove(message);
    else
        unthreaded_.Remove(message);
    Delete(message);
}

void Communicator::EmptyInbox() {
    while (MessengerMessage* m = inbox_.First())
        RemoveMessage(m);
    unthreaded_.Clear();
}

void Communicator::SetMaxInbox(int32_t n) {
    maxInbox_ = n < 0 ? 0 : n;
    while (inbox_.Count() > maxInbox_)
        RemoveMessage(inbox_.Last());
}

void Conversation::SendAnnouncement(const char* body) {
    Send(2, "", body, 0);
}

void Conversation::SendChat(const char* subject, const char* body, int32_t seconds) {
    owner->link_->LogTelemetry("COMM", "ACTS", 0, "");
    Send(1, subject, body, seconds);
}

void Conversation::Send(int32_t type, const char* subject, const char* body, int32_t seconds) {
    owner->SendMessage(this, type, subject, body, seconds);
}

void Communicator::SendMessage(Conversation* conversation, int32_t type, const char* subject,
                               const char* body, int32_t seconds) {
    if (type != 2 && local_.Gagged()) {
        Post(
            kMessengerGagged,
            [](Communicator* self, int32_t code, void* argument) {
                auto* conv = static_cast<Conversation*>(argument);
                if (!self->ValidConversation(conv)) return;
                self->listeners_.Call([&](CommListener* l) { l->OnMessageSent(conv->user, nullptr, code); });
            },
            conversation);
        return;
    }
    if (subject == nullptr) subject = "";
    if (body == nullptr) body = "";
    const uint32_t size = uint32_t(std::strlen(subject) + std::strlen(body) + 256);
    char* buffer = static_cast<char*>(Allocator::Alloc(size));
    if (buffer == nullptr) return;
    MessengerMessage* stored = nullptr;
    if (type == 1) stored = AddMessage(conversation, int32_t(link_->Now()), subject, body, false);
    AnswerContext* context =
        NewContext(conversation, stored, type, stored != nullptr ? int32_t(stored->id) : 0);
    if (context == nullptr) {
        Allocator::Free(buffer);
        return;
    }
    {
        Packet packet(buffer, size);
        link_->Requests()->SEND(packet, type, conversation->user->Name(), subject, body, seconds);
        Request(packet, &Communicator::OnSendAnswer, context);
    }
    Allocator::Free(buffer);
}

void Communicator::OnSendAnswer(Packet& answer, void* data) {
    auto* context = static_cast<AnswerContext*>(data);
    auto* conversation = static_cast<Conversation*>(context->object);
    auto* stored = static_cast<MessengerMessage*>(context->second);
    const uint32_t id = uint32_t(context->number);
    Delete(context);
    lastError_ = answer.error;
    if (stored != nullptr && (!inbox_.Contains(stored) || stored->id != id)) stored = nullptr;
    if (!ValidConversation(conversation)) return;
    const int32_t error = MapExcept(answer.error, {kMessengerGagged});
    listeners_.Call([&](CommListener* l) { l->OnMessageSent(conversation->user, stored, error); });
    if (error != 0 && stored != nullptr && inbox_.Contains(stored)) RemoveMessage(stored);
}

void Communicator::BroadcastMessage(ManagedUser* const* recipients, int32_t count, int32_t type,
                                    const char* subject, const char* body, int32_t seconds) {
    auto fail = [&](int32_t code) {
        Post(
            code,
            [](Communicator* self, int32_t c, void*) {
                self->listeners_.Call([&](CommListener* l) { l->OnBroadcastSent(c, 0, nullptr, nullptr); });
            },
            nullptr);
    };
    if (count < 1 || recipients == nullptr) return fail(kMessengerNoRecipients);
    if (local_.Gagged()) return fail(kMessengerGagged);
    size_t textSize = 1;
    const size_t resourceLength = std::strlen(local_.resource);
    for (int32_t i = 0; i < count; ++i)
        textSize += resourceLength + std::strlen(recipients[i] != nullptr ? recipients[i]->Name() : "") + 1;
    char* text = static_cast<char*>(Allocator::Alloc(uint32_t(textSize)));
    if (text == nullptr) return;
    text[0] = 0;
    size_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = recipients[i] != nullptr ? recipients[i]->Name() : "";
        const int written =
            std::snprintf(text + at, textSize - at, "%s%s%s", i > 0 ? "," : "", name, local_.resource);
        if (written > 0) at += size_t(written);
        if (at >= textSize) break;
    }
    if (subject == nullptr) subject = "";
    if (body == nullptr) body = "";
    const uint32_t size = uint32_t(std::strlen(subject) + std::strlen(body) + std::strlen(text) + 256);
    char* buffer = static_cast<char*>(Allocator::Alloc(size));
    if (buffer != nullptr) {
        Packet packet(buffer, size);
        link_->Requests()->BRDC(packet, type, text, subject, body, seconds);
        Request(packet, &Communicator::OnBroadcastAnswer, nullptr);
        Allocator::Free(buffer);
    }
    Allocator::Free(text);
}

void Communicator::OnBroadcastAnswer(Packet& answer, void*) {
    lastError_ = answer.error;
    if (answer.error != 0) {
        const int32_t error = MapMessengerError(answer.error);
        listeners_.Call([&](CommListener* l) { l->OnBroadcastSent(error, 0, nullptr, nullptr); });
        return;
    }
    char errs[256];
    answer.GetString("ERRS", errs, sizeof errs);
    BroadcastFailure failures[64];
    int32_t n = ReadBroadcastFailures(errs, failures, 64);
    if (n > 64) n = 64;
    ManagedUser* users[64] = {};
    int32_t reasons[64] = {};
    for (int32_t i = 0; i < n; ++i) {
        // The recipients went out as name and resource: the name ends at
        // the at sign or the first "/".
        char name[32];
        size_t length = std::strcspn(failures[i].address, "@/");
        if (length > sizeof name - 1) length = sizeof name - 1;
        std::memcpy(name, failures[i].address, length);
        name[length] = 0;
        users[i] = FindUser(name);
        reasons[i] = failures[i].reason;
    }
    listeners_.Call([&](CommListener* l) {
        l->OnBroadcastSent(0, n, n > 0 ? users : nullptr, n > 0 ? reasons : nullptr);
    });
}

} // namespace Zorv
