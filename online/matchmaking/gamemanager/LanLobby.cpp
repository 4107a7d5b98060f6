/*
 * Answers lobby requests for games on the local network, as a transport that can sit in front of a
 * server transport. Send forwards a request to the server or has it answered here, with packets
 * put in a queue or with a LAN message that other machines respond to. Incoming LAN messages run
 * through OnBroadcast and OnLanMessage and mostly end as queued packets as well. Idle drives all
 * of it: it sets the clock, hands the listener one queued packet and runs the timed actions that
 * end a wait, so it has to be called regularly.
 */
#include "online/matchmaking/gamemanager/LanLobby.h"

#include "core/Format.h"
#include "online/matchmaking/gamemanager/LanLobbyAnswers.h"
#include "online/matchmaking/gamemanager/LobbyMessages.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

// Entrants are numbered from 2: player 1 is the hosting machine's own.
constexpr int32_t kFirstEntrantId = 2;
// The platform the enter notices name for a LAN host.
constexpr const char* kLanPlatform = "PC";

bool Is(uint32_t kind, const char* text) {
    return kind == LobbyKind(text);
}

// The pairs of every key that starts with prefix, the prefix taken off.
void ReadPrefixed(const Packet& packet, const char* prefix, LanAttributes& out) {
    // Lines are bounded by the packet's length, and a last line without a newline ends with the
    // text. A line without '=' gets key length 0 and is passed over. With the prefix "R-U-", the
    // line "R-U-level=3" has a key of 9 characters and adds the pair "level" and "3".
    const char* text = packet.Text();
    if (text == nullptr) return;
    const size_t prefixLength = std::strlen(prefix);
    const char* end = text + packet.Length();
    for (const char* line = text; line < end;) {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (next == nullptr) next = end;
        const char* equals = static_cast<const char*>(std::memchr(line, '=', size_t(next - line)));
        const size_t keyLength = equals != nullptr ? size_t(equals - line) : 0;
        // At least one character must follow the prefix. The rest of the key has to be shorter
        // than kLanTextSize, which also keeps the whole key and its closing zero inside key[] as
        // long as the prefix is no longer than kLanTextSize.
        if (keyLength > prefixLength && keyLength < size_t(kLanTextSize) + prefixLength &&
            std::strncmp(line, prefix, prefixLength) == 0) {
            char key[2 * kLanTextSize];
            std::memcpy(key, line, keyLength);
            key[keyLength] = 0;
            char value[kLanTextSize];
            if (packet.GetString(key, value, sizeof(value))) out.AddPair(key + prefixLength, value);
        }
        line = next + 1;
    }
}

// An empty message to start each one from: the records are large, so no
// temporary is made on the stack.
const LanMessage kEmptyMessage{};

// Overwrites the whole message, so fields a caller leaves unset hold their defaults and not
// leftovers of the last use. The messages passed in are reused members, so what they hold lasts
// only until the next Fresh on the same one.
LanMessage& Fresh(LanMessage& message) {
    message = kEmptyMessage;
    return message;
}

// A request as the made-up answers need it: its kind and "TID".
void MakeRequest(uint32_t kind, int32_t tid, Packet& request) {
    request.kind = kind;
    request.tid = uint32_t(tid);
    request.SetNumber("TID", tid);
}

void BroadcastLog(void*, const char* text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    DebugPrintf(256, "%s", text);
}

} // namespace

// The object lives in Allocator memory, so it must be released with Destroy and not with delete.
// If the allocation fails, the constructor has not run: the server has not been taken over and its
// listener is unchanged.
LanLobby* LanLobby::Create(Transport* server, LanGameSource* games) {
    void* memory = Allocator::Alloc(sizeof(LanLobby));
    if (memory == nullptr) return nullptr;
    return new (memory) LanLobby(server, games);
}

// Takes over the server: this object becomes its listener, passes its events on and destroys it in
// the destructor. A null server makes this a LAN-only lobby. With null games the methods below
// fall back to an empty name, user id 0 and no described games.
LanLobby::LanLobby(Transport* server, LanGameSource* games)
    : Transport(nullptr), server_(server), games_(games) {
    for (PendingList& list : lists_)
        list.used = false;
    broadcast_.SetListener(&LanLobby::OnBroadcast, this);
    broadcast_.SetLog(&BroadcastLog, nullptr);
    if (server_ != nullptr) server_->SetListener(this);
}

LanLobby::~LanLobby() {
    broadcast_.Close();
    if (server_ != nullptr) server_->Destroy();
}

// Undoes Create by hand, destructor first and memory second. Nothing may touch the object
// afterwards.
void LanLobby::Destroy() {
    this->~LanLobby();
    Allocator::Free(this);
}

// The clock is set here because a request sent before the first Idle already computes its deadline
// from now_. If opening fails, started_ stays false and OnPacket passes the server's lobby list on
// unchanged.
bool LanLobby::Start(int32_t port, const char* identity, uint32_t localAddress, uint32_t now) {
    localAddress_ = localAddress;
    now_ = now;
    started_ = broadcast_.Open(port, identity, localAddress, now);
    return started_;
}

// Sets the same state as Start but readies broadcast_ with Prepare, without a port. There is no
// result to check, so the LAN lobby is added to the server's lists from here on.
void LanLobby::StartDetached(const char* identity, uint32_t localAddress, uint32_t now) {
    localAddress_ = localAddress;
    now_ = now;
    broadcast_.Prepare(identity, localAddress, now);
    started_ = true;
}

void LanLobby::SetListener(TransportListener* listener) {
    listener_ = listener;
}

// Without a server the caller gets 0 at once and OnConnected later, from Idle and not from inside
// this call. A Disconnect before that Idle withdraws it.
int32_t LanLobby::Connect(const InetAddress& address, bool secure) {
    if (server_ != nullptr) return server_->Connect(address, secure);
    // Without a server the connection is up at the next idle.
    connectPending_ = true;
    return 0;
}

// With a server the queue is left alone, and the listener hears of the end when the server reports
// it. Without one, the queue is emptied before the listener is told, so the answer to a request it
// sends from OnDisconnected is not thrown away.
void LanLobby::Disconnect() {
    if (server_ != nullptr) {
        server_->Disconnect();
        return;
    }
    connectPending_ = false;
    queue_.clear();
    if (listener_ != nullptr) listener_->OnDisconnected();
}

void LanLobby::SetIdleTimeout(uint32_t ms) {
    if (server_ != nullptr) server_->SetIdleTimeout(ms);
}

void LanLobby::MarkInactive() {
    if (server_ != nullptr) server_->MarkInactive();
}

void LanLobby::OnConnected() {
    if (listener_ != nullptr) listener_->OnConnected();
}

void LanLobby::OnDisconnected() {
    if (listener_ != nullptr) listener_->OnDisconnected();
}

void LanLobby::OnError(int32_t code) {
    if (listener_ != nullptr) listener_->OnError(code);
}

void LanLobby::OnPacket(const ReceiveRecord& record) {
    if (listener_ == nullptr) return;
    // The server's lobby list gets the LAN lobby as one more lobby.
    if (!Is(record.kind, "LLST") || !started_) {
        listener_->OnPacket(record);
        return;
    }
    // The server's body is copied into a packet so that the LAN lobby can be added to it. The
    // listener then gets a copy of the record in which only the body and its length are replaced.
    Packet reply;
    reply.kind = record.kind;
    reply.code = record.code;
    reply.AppendRaw(record.body, record.length);
    Packet lobbyData;
    AddLanLobby(reply, lobbyData);
    SendRecord raised;
    if (!reply.MakeSendRecord(&raised)) {
        // The list still answers its request, without the LAN lobby.
        listener_->OnPacket(record);
        return;
    }
    ReceiveRecord out = record;
    out.body = raised.body;
    // A send record's length counts the closing zero and a receive record's does not, so one is
    // taken off. A length of 0 stays 0 and does not wrap round to a huge number. Send converts in
    // the same way.
    out.length = raised.length > 0 ? raised.length - 1 : 0;
    listener_->OnPacket(out);
    // out.body points into raised, so the release has to wait until the listener has returned. The
    // lobby's data goes through the queue and so arrives after the list that names the lobby.
    Packet::ReleaseSendRecord(&raised);
    Queue(lobbyData);
}

int32_t LanLobby::Send(const SendRecord& record) {
    ReceiveRecord in;
    in.kind = record.kind;
    in.code = record.code;
    in.body = record.body != nullptr ? record.body : "";
    in.length = record.length > 0 ? record.length - 1 : 0;
    Packet request = Packet::Wrap(in);
    request.tid = uint32_t(request.GetNumber("TID", 0));
    // A request is handled here if there is no server or if its LID names the LAN lobby; a missing
    // LID reads as 0. With a server present, a kind the LAN does not know is forwarded all the
    // same, whatever its LID.
    const bool local = server_ == nullptr || request.GetNumber("LID", 0) == kLanLobbyId;
    if (!local) return server_->Send(record);
    if (ClassifyLanRequest(record.kind) == LanRequestHandling::Unknown && server_ != nullptr)
        return server_->Send(record);
    // The 0 returned after this only says that the request was taken. A refusal also arrives
    // later, as a queued packet with an error.
    Answer(request);
    return 0;
}

int32_t LanLobby::Idle(uint32_t now) {
    // The clock comes first because the steps below time their sends and deadlines by it.
    // broadcast_ is idled before RunActions, so an answer it hands over in this call still cancels
    // its time-out. What RunActions queues waits for a later call, since Deliver has already run.
    now_ = now;
    if (connectPending_) {
        connectPending_ = false;
        if (listener_ != nullptr) listener_->OnConnected();
    }
    broadcast_.Idle(now);
    Deliver();
    RunActions(now);
    return server_ != nullptr ? server_->Idle(now) : 0;
}

// ------------------------------------------------------------ requests

void LanLobby::Answer(const Packet& request) {
    Packet reply;
    switch (ClassifyLanRequest(request.kind)) {
    case LanRequestHandling::Dropped:
        return;
    case LanRequestHandling::Acknowledged:
        WriteLanReply(request, 0, reply);
        Queue(reply);
        return;
    case LanRequestHandling::Refused:
    case LanRequestHandling::Unknown:
        // With no server behind it, a kind the LAN does not know fails as
        // one it cannot serve rather than waiting out its time-out.
        WriteLanReply(request, kLanNotServed, reply);
        Queue(reply);
        return;
    case LanRequestHandling::Served:
        break;
    }
    const uint32_t kind = request.kind;
    const int32_t gid = request.GetNumber("GID", 0);
    // A missing GID would read as 0, so its presence is tested separately. ECNL and RGAM send
    // their LAN message only if this holds, but queue their reply in either case.
    const bool lanGame = request.GetNumber("LID", 0) == kLanLobbyId && request.FindValue("GID") != nullptr;
    if (Is(kind, "LLST")) {
        Packet lobbyData;
        WriteLanLobbyList(request, reply, lobbyData);
        Queue(reply);
        Queue(lobbyData);
    } else if (Is(kind, "GLST")) {
        AnswerGameList(request);
    } else if (Is(kind, "GDAT")) {
        AnswerGameData(request);
    } else if (Is(kind, "CGAM")) {
        AnswerCreate(request);
    } else if (Is(kind, "EGAM")) {
        AnswerEnter(request);
    } else if (Is(kind, "ECNL")) {
        if (lanGame) {
            LanMessage& m = Fresh(answer_);
            m.type = kLanCancelEnter;
            m.gid = gid;
            // The upper bits of a game id are its host's LAN id, as NewGid builds it, so the
            // cancel goes to that machine alone: game 0x1205 belongs to machine 0x12. The cast
            // keeps the shift from copying a sign bit.
            SendMessage(uint32_t(gid) >> 8, m);
            DropHosted(gid);
        }
        WriteLanReply(request, 0, reply);
        Queue(reply);
    } else if (Is(kind, "EGRS")) {
        AnswerEnterResult(request);
    } else if (Is(kind, "PENT")) {
        WriteLanReply(request, 0, reply);
        reply.SetNumber("PID", request.GetNumber("PID", 0));
        Queue(reply);
    } else if (Is(kind, "PLVT")) {
        if (Hosted* h = FindHosted(gid)) {
            const int32_t pid = request.GetNumber("PID", -1);
            // The last mapping moves into the gap, and i steps back so that the moved entry is
            // checked too. With players 2, 3 and 4 and PID 2 leaving, 4 takes the first place and
            // is tested next.
            for (int32_t i = 0; i < h->mappingCount; ++i)
                if (h->mappings[i].playerId == pid) h->mappings[i--] = h->mappings[--h->mappingCount];
        }
        WriteLanReply(request, 0, reply);
        Queue(reply);
    } else if (Is(kind, "RGAM")) {
        DropHosted(gid);
        WriteLanReply(request, 0, reply);
        Queue(reply);
        if (lanGame) {
            LanMessage& m = Fresh(answer_);
            m.type = kLanGameRemoved;
            m.gid = gid;
            SendMessage(0, m);
        }
    } else if (Is(kind, "HACK")) {
        // On the machines that receive it, this ends the transfer they hold for the game, see
        // OnHostAcknowledge. The request itself gets no queued reply.
        LanMessage& m = Fresh(answer_);
        m.type = kLanHostAcknowledge;
        m.gid = gid;
        SendMessage(0, m);
    } else if (Is(kind, "HLST")) {
        AnswerHostLost(request);
    } else if (Is(kind, "HXFR")) {
        AnswerHostTransfer(request);
    } else if (Is(kind, "HTRS")) {
        AnswerTransferDone(request);
    }
}

// Collects answers for a fixed time. The query goes out, a PendingList gathers the kLanGameInfo
// answers in OnLanMessage, and the kListDone action replies after kListWaitMs with however many
// games came, even none. If all the lists are taken, the request fails at once.
void LanLobby::AnswerGameList(const Packet& request) {
    PendingList* list = nullptr;
    for (PendingList& l : lists_)
        if (!l.used && list == nullptr) list = &l;
    if (list == nullptr) {
        Packet reply;
        WriteLanReply(request, kLanNotServed, reply);
        Queue(reply);
        return;
    }
    LanMessage& m = scratch_;
    Fresh(m);
    m.type = kLanGameQuery;
    // Only the low 16 bits of the TID travel, and OnLanMessage compares just those: request
    // 0x12345 goes out as 0x2345, and answers carrying 0x2345 land in its list. The full TID is
    // kept in the list and as the action's key.
    m.tid = int32_t(request.tid & 0xFFFFu);
    char text[kLanTextSize];
    m.gameType = request.GetString("TYPE", text, sizeof(text)) && std::strcmp(text, "P") == 0 ? 1 : 0;
    m.notFull = request.GetBool("FILTER-NOT-FULL", false);
    m.notPrivate = request.GetBool("FILTER-NOT-PRIVATE", false);
    m.minimumSize = request.GetNumber("FILTER-MIN-SIZE", 0);
    char favourites[kLanMaxFavourites * kLanTextSize];
    if (request.GetString("FAV-GAME", favourites, sizeof(favourites))) {
        // Splits the names at ';', skips empty ones and cuts long ones to fit. "a;;b" gives "a"
        // and "b": the second round starts on a ';', finds length 0 and steps over it.
        for (const char* at = favourites; *at != 0 && m.favouriteCount < kLanMaxFavourites;) {
            const char* end = std::strchr(at, ';');
            const size_t length = end != nullptr ? size_t(end - at) : std::strlen(at);
            if (length > 0) {
                const size_t kept = length < size_t(kLanTextSize) ? length : size_t(kLanTextSize) - 1;
                std::memcpy(m.favourites[m.favouriteCount], at, kept);
                m.favourites[m.favouriteCount++][kept] = 0;
            }
            at += length + (end != nullptr ? 1 : 0);
        }
    }
    ReadPrefixed(request, "FILTER-ATTR-U-", m.filters);
    SendMessage(0, m);
    list->used = true;
    list->kind = request.kind;
    list->tid = int32_t(request.tid);
    list->count = 0;
    AddAction(kListDone, int32_t(request.tid), now_ + kListWaitMs);
}

void LanLobby::AnswerGameData(const Packet& request) {
    const int32_t gid = request.GetNumber("GID", 0);
    if (request.GetNumber("LID", 0) != kLanLobbyId || request.FindValue("GID") == nullptr) {
        Packet reply;
        WriteLanReply(request, kLanNotServed, reply);
        Queue(reply);
        return;
    }
    if (FindHosted(gid) != nullptr) return;
    LanMessage& m = Fresh(answer_);
    m.type = kLanGameDataRequest;
    m.tid = int32_t(request.tid);
    m.gid = gid;
    // Only the host the game id names is asked, so only its answer counts.
    const uint32_t host = uint32_t(gid) >> 8;
    SendMessage(host, m);
    // The host asked is stored with the action because OnGameData accepts an answer from that
    // machine only. If none comes within kRequestWaitMs, RunActions replies with "ngam" instead.
    AddAction(kDataTimeout, int32_t(request.tid), now_ + kRequestWaitMs, host);
}

void LanLobby::AnswerCreate(const Packet& request) {
    Hosted* slot = nullptr;
    for (Hosted& h : hosted_)
        if (!h.used && slot == nullptr) slot = &h;
    Packet reply;
    if (slot == nullptr) {
        WriteLanReply(request, kLanNotServed, reply);
        Queue(reply);
        return;
    }
    const int32_t gid = NewGid();
    // The slot is filled only if WriteLanCreateReply succeeds, so a failed creation leaves no
    // hosted game behind, while its reply is still queued. Resetting the slot drops the mappings
    // of the game that used it before.
    if (WriteLanCreateReply(request, gid, reply)) {
        *slot = Hosted{};
        slot->used = true;
        slot->gid = gid;
        slot->nextPlayerId = kFirstEntrantId;
    }
    Queue(reply);
}

void LanLobby::AnswerEnter(const Packet& request) {
    const int32_t gid = request.GetNumber("GID", 0);
    Packet reply;
    if (request.GetNumber("LID", 0) != kLanLobbyId || request.FindValue("GID") == nullptr) {
        WriteLanReply(request, kLanNotServed, reply);
        Queue(reply);
        return;
    }
    char type[4];
    const bool observer = request.GetString("PTYPE", type, sizeof(type)) && std::strcmp(type, "O") == 0;
    // These are read into a local because scratch_ is overwritten further down, first by
    // DescribeHosted, whose text is not used here, and then by the enter message.
    LanAttributes attributes;
    ReadPrefixed(request, "R-U-", attributes);
    const char* name = games_ != nullptr ? games_->LocalUserName() : "";
    const int64_t userId = games_ != nullptr ? games_->LocalUserId() : 0;
    Hosted* h = FindHosted(gid);
    LanHostedState state;
    if (h != nullptr && games_ != nullptr && games_->DescribeHosted(gid, state, scratch_) &&
        h->mappingCount < kLanMaxPlayers) {
        // A game hosted on this machine is entered without the network. The reply comes first, and
        // then the notice lets the listener decide as host, which it does with an EGRS request.
        WriteLanReply(request, 0, reply);
        Queue(reply);
        LanEntrant e;
        e.gid = gid;
        e.name = name;
        e.userId = userId;
        // Ids only go up and are not reused when a player leaves, so a late request for an old PID
        // cannot hit a newer entrant. In a newly created game the entrants get 2, 3 and so on.
        e.playerId = h->nextPlayerId++;
        e.lanId = broadcast_.LanId();
        e.observer = observer;
        e.attributes = &attributes;
        h->mappings[h->mappingCount++] = {e.playerId, e.lanId};
        Packet notice;
        WriteLanEnterRequest(e, notice);
        Queue(notice);
        return;
    }
    LanMessage& m = scratch_;
    Fresh(m);
    m.type = kLanEnterRequest;
    m.tid = int32_t(request.tid);
    m.gid = gid;
    FormatStringN(m.name, sizeof(m.name), "%s", name != nullptr ? name : "");
    m.userId = userId;
    m.observer = observer;
    m.entrant = attributes;
    const uint32_t host = uint32_t(gid) >> 8;
    SendMessage(host, m);
    AddAction(kEnterTimeout, int32_t(request.tid), now_ + kRequestWaitMs, host);
}

void LanLobby::AnswerEnterResult(const Packet& request) {
    const int32_t gid = request.GetNumber("GID", 0);
    const int32_t pid = request.GetNumber("PID", -1);
    Packet reply;
    Hosted* h = FindHosted(gid);
    int32_t at = -1;
    for (int32_t i = 0; h != nullptr && i < h->mappingCount; ++i)
        if (h->mappings[i].playerId == pid) at = i;
    // The two failures carry different errors: "ngam" if the game is not hosted here, "ntfn" if it
    // is but no entrant has this PID.
    if (h == nullptr || at < 0) {
        WriteLanReply(request, int32_t(LobbyKind(h == nullptr ? "ngam" : "ntfn")), reply);
        Queue(reply);
        return;
    }
    const bool allowed = request.GetBool("ALLOWED", false);
    const uint32_t lanId = h->mappings[at].lanId;
    const uint16_t port = games_ != nullptr ? games_->GamePort() : 0;
    const int64_t hostUserId = games_ != nullptr ? games_->LocalUserId() : 0;
    // An entrant on this machine gets its grant as a queued notice with the local address. A
    // remote one gets a LAN message that carries no address, as OnEnterGrant over there uses the
    // one the message came from.
    if (lanId == broadcast_.LanId()) {
        LanGrant g;
        g.gid = gid;
        g.allowed = allowed;
        g.reason = request.GetNumber("REASON", 0);
        g.playerId = pid;
        g.lanId = lanId;
        g.hostAddress = localAddress_;
        g.hostPort = port;
        g.hostUserId = hostUserId;
        g.platform = kLanPlatform;
        Packet notice;
        WriteLanEnterGrant(g, notice);
        Queue(notice);
    } else {
        LanMessage& m = Fresh(answer_);
        m.type = kLanEnterGrant;
        m.gid = gid;
        m.allowed = allowed;
        m.playerId = uint32_t(pid);
        m.port = port;
        m.hostUserId = hostUserId;
        m.reason = request.GetNumber("REASON", 0);
        SendMessage(lanId, m);
    }
    // A refused entrant gives up its place, and the last mapping fills it. An allowed one stays
    // mapped, so that MappedLanId, PLVT and a later cancel can find it.
    if (!allowed) h->mappings[at] = h->mappings[--h->mappingCount];
    WriteLanReply(request, 0, reply);
    Queue(reply);
}

// Announces the loss and then waits. Within kRequestWaitMs a host that is still there can deny it,
// which ends the transfer in OnHostAcknowledge, or a machine with a lower LAN id can report it
// too, which cancels the kHostLost action here. If neither happens, RunActions goes on to
// ContinueTransfer.
void LanLobby::AnswerHostLost(const Packet& request) {
    const int32_t gid = request.GetNumber("GID", 0);
    const int32_t host = request.GetNumber("HPID", -1);
    Transfer& t = TakeTransfer(gid);
    t.reportedHost = host;
    t.currentHost = host;
    LanMessage& m = Fresh(answer_);
    m.type = kLanHostLost;
    m.gid = gid;
    m.hostPlayerId = uint32_t(host);
    SendMessage(0, m);
    AddAction(kHostLost, gid, now_ + kRequestWaitMs);
}

void LanLobby::AnswerHostTransfer(const Packet& request) {
    const int32_t gid = request.GetNumber("GID", 0);
    Transfer& t = TakeTransfer(gid);
    t.currentHost = -1; // the transfer's first step reads the game's host
    t.named = request.GetNumber("PID", -1);
    t.keep = request.GetBool("HKEEP", false);
    // TakeTransfer may return a transfer already under way, whose last candidate would otherwise
    // be passed on as the previous choice.
    t.candidate = -1;
    ContinueTransfer(t);
}

// Completes a transfer on the machine that becomes the host. The game needs a new id because an id
// contains its host's LAN id. The other machines learn it from the LAN message, and the listener
// here from the HTFN notice.
void LanLobby::AnswerTransferDone(const Packet& request) {
    const int32_t gid = request.GetNumber("GID", 0);
    Transfer* t = FindTransfer(gid);
    const int32_t newGid = NewGid();
    const uint16_t port = uint16_t(request.GetNumber("PORT", games_ != nullptr ? games_->GamePort() : 0));
    const int64_t userId = games_ != nullptr ? games_->LocalUserId() : 0;
    LanMessage& m = Fresh(answer_);
    m.type = kLanHostTransferFinish;
    m.gid = gid;
    m.newGid = newGid;
    m.port = port;
    m.hostUserId = userId;
    SendMessage(0, m);
    Packet notice;
    notice.kind = LobbyKind("HTFN");
    notice.SetNumber("LID", kLanLobbyId);
    notice.SetNumber("GID", gid);
    notice.SetNumber("NGID", newGid);
    notice.SetBool("HKEEP", t != nullptr ? t->keep : true);
    if (t != nullptr && t->candidate >= 0) notice.SetNumber("HPID", t->candidate);
    WriteLanHostAddress(notice, localAddress_, port, userId, kLanPlatform);
    Queue(notice);
    // This machine hosts the game from now on, under its new id.
    for (Hosted& h : hosted_) {
        if (h.used) continue;
        h = Hosted{};
        h.used = true;
        h.gid = newGid;
        h.nextPlayerId = kFirstEntrantId;
        LanTransferPlayer players[kLanMaxPlayers];
        int32_t host = -1;
        // The players are still listed under the old id. They keep their own ids, so numbering
        // continues above the highest: with players 1, 3 and 7 the next entrant becomes 8.
        const int32_t n = games_ != nullptr ? games_->TransferPlayers(gid, players, kLanMaxPlayers, host) : 0;
        for (int32_t i = 0; i < n; ++i)
            if (players[i].id >= h.nextPlayerId) h.nextPlayerId = players[i].id + 1;
        break;
    }
    if (t != nullptr) {
        // Both timers go with the transfer, so that they neither occupy action slots nor fire into
        // a later transfer of the same game id.
        CancelAction(kCandidate, gid);
        CancelAction(kHostLost, gid);
        t->used = false;
    }
}

// ------------------------------------------------------------ LAN messages

void LanLobby::OnBroadcast(void* self, uint32_t sender, uint32_t address, const uint8_t* data, int32_t length,
                           bool) {
    // broadcast_ calls a plain function, so the object comes back through self, as registered in
    // the constructor.
    static_cast<LanLobby*>(self)->OnLanMessage(sender, address, data, length);
}

void LanLobby::OnLanMessage(uint32_t sender, uint32_t address, const uint8_t* data, int32_t length) {
    // The message being read stays in scratch_ while its handler runs. Handlers therefore build
    // what they send in answer_; a Fresh on scratch_ would wipe the message under their hands.
    LanMessage& m = scratch_;
    Fresh(m);
    const int32_t read = ReadLanMessage(data, length, m);
    if (read == kLanUnknownType) {
        DebugPrintf(128, "Received unknown LAN packet type %i from 0x%x\n", int(m.type), unsigned(sender));
        return;
    }
    if (read != 0) return;
    switch (m.type) {
    case kLanGameQuery:
        OnGameQuery(sender, m);
        break;
    case kLanGameInfo:
        // A finished list has its used flag off, so an answer that comes too late finds no taker.
        // Answers beyond kMaxCollected are ignored.
        for (PendingList& l : lists_)
            if (l.used && (l.tid & 0xFFFF) == m.tid && l.count < kMaxCollected) l.games[l.count++] = m.game;
        break;
    case kLanGameDataRequest:
        OnGameDataRequest(sender, m);
        break;
    case kLanGameData:
        OnGameData(sender, m);
        break;
    case kLanEnterRequest:
        OnEnterRequest(sender, m);
        break;
    case kLanEnterResult:
        OnEnterResult(sender, m);
        break;
    case kLanEnterGrant:
        // A grant names its game's host; one from elsewhere is forged.
        if (LanSentByGameHost(sender, m.gid)) OnEnterGrant(address, m);
        break;
    case kLanCancelEnter:
        OnCancelEnter(sender, m);
        break;
    case kLanGameRemoved:
        if (MayRemove(sender, address, m.gid)) QueueNotice("GREM", m.gid, -1);
        break;
    case kLanHostLost:
        // This machine still hosts the game reported as lost, so its listener is told and can deny
        // the loss with a HACK request.
        if (FindHosted(m.gid) != nullptr) {
            QueueNotice("HACK", m.gid, -1);
        } else if (games_ != nullptr && games_->HasLiveGame(m.gid)) {
            // Only a game this machine is in has a transfer here to join.
            Transfer& t = TakeTransfer(m.gid);
            t.reportedHost = int32_t(m.hostPlayerId);
            // -1 means that no host has been noted yet. A transfer that already has one keeps it,
            // so the comparison below fails when the reports name different players. Between
            // machines 0x10 and 0x20, 0x20 hears 0x10 and drops its timer, while 0x10 hears 0x20
            // and keeps its own.
            if (t.currentHost == -1) t.currentHost = t.reportedHost;
            // Of the machines that lost the host, the one with the lowest
            // LAN id runs the transfer; the others stand down.
            if (t.reportedHost == t.currentHost && sender < broadcast_.LanId())
                CancelAction(kHostLost, m.gid);
        }
        break;
    case kLanHostAcknowledge:
        OnHostAcknowledge(m);
        break;
    case kLanHostTransferStart:
        OnTransferStart(m);
        break;
    case kLanHostTransferFinish:
        OnTransferFinish(address, m);
        break;
    default:
        break;
    }
}

void LanLobby::OnGameQuery(uint32_t sender, const LanMessage& query) {
    if (games_ == nullptr) return;
    const LanMessage& q = query;
    // Each hosted game that passes the filters is sent as a message of its own, so one query can
    // get several answers. The buffer is emptied for every game, so nothing carries over from the
    // one before.
    for (const Hosted& h : hosted_) {
        if (!h.used) continue;
        LanHostedState state;
        LanMessage& d = answer_;
        Fresh(d);
        if (!games_->DescribeHosted(h.gid, state, d)) continue;
        LanQueryCandidate c;
        c.onLan = true;
        c.state = state.state;
        c.type = d.game.type;
        c.listed = d.game.listed;
        c.totalCapacity = d.game.participantCapacity + d.game.observerCapacity;
        c.joinStatus = state.joinStatus;
        c.name = d.game.name;
        c.attributes = &d.game.attributes;
        if (!LanQueryAccepts(q, c)) continue;
        // The description just written is the answer: only its kind, the
        // query's id and the game's id change.
        d.type = kLanGameInfo;
        d.tid = q.tid;
        d.game.gid = h.gid;
        SendMessage(sender, d);
    }
}

void LanLobby::OnGameDataRequest(uint32_t sender, const LanMessage& m) {
    LanMessage& d = answer_;
    Fresh(d);
    LanHostedState state;
    const bool found = FindHosted(m.gid) != nullptr && games_ != nullptr &&
                       games_->DescribeHosted(m.gid, state, d) && state.state == 5;
    const int32_t tid = m.tid;
    const int32_t gid = m.gid;
    // DescribeHosted may have filled the message although the state rules the game out, so it is
    // emptied again. The asker still gets an answer, with found false, and need not wait for its
    // time-out.
    if (!found) Fresh(d);
    d.type = kLanGameData;
    d.tid = tid;
    d.gid = gid;
    d.found = found;
    d.game.gid = gid;
    SendMessage(sender, d);
}

void LanLobby::OnGameData(uint32_t sender, const LanMessage& m) {
    // Accepts the first answer from the host that was asked. A repeated answer, one after the
    // time-out or one from another machine finds no matching action and is dropped, so the request
    // is not answered twice. OnEnterResult relies on the same check.
    if (!TakeAnswer(kDataTimeout, m.tid, sender)) return;
    if (!m.found) {
        QueueReply(LobbyKind("GDAT"), m.tid, int32_t(LobbyKind("ngam")));
        return;
    }
    // A found game becomes a series of packets under one TID: GDAT, GDET and then a PDAT for each
    // player. Deliver hands out one packet per Idle, so a game with 4 players takes 6 calls to
    // arrive in full.
    Packet reply;
    WriteLanGameData(m.game, m.tid, reply);
    Queue(reply);
    Packet details;
    details.kind = LobbyKind("GDET");
    details.SetNumber("TID", m.tid);
    details.SetNumber("LID", kLanLobbyId);
    details.SetNumber("GID", m.game.gid);
    details.SetString("UGID", "NOGUID");
    WriteLanPairs(m.details, "D-", details);
    Queue(details);
    for (int32_t i = 0; i < m.playerCount; ++i) {
        const LanPlayerRecord& p = m.players[i];
        Packet player;
        player.kind = LobbyKind("PDAT");
        player.SetNumber("TID", m.tid);
        player.SetNumber("LID", kLanLobbyId);
        player.SetNumber("GID", m.game.gid);
        player.SetNumber("PID", p.id);
        player.SetString("NAME", p.name);
        player.SetInt64("UID", p.userId);
        WriteLanPairs(p.attributes, "P-", player);
        Queue(player);
    }
}

void LanLobby::OnEnterRequest(uint32_t sender, const LanMessage& m) {
    Hosted* h = FindHosted(m.gid);
    LanMessage& d = answer_;
    Fresh(d);
    LanHostedState state;
    // 0 admits the entrant, 1 means that the game is not available here, 2 that there is no room
    // and 3 that its access setting keeps the entrant out. Observers are refused at access 2 only,
    // players at any access but 0. With 8 of 8 participants at access 0, a player gets 2, while an
    // observer gets 0 if mappings has room.
    int8_t result = 1;
    if (h != nullptr && games_ != nullptr && games_->DescribeHosted(m.gid, state, d)) {
        const bool open = d.game.access == 0;
        if (m.observer)
            result = d.game.access == 2 ? 3 : 0;
        else if (!open)
            result = 3;
        else
            result = d.game.participants < d.game.participantCapacity ? 0 : 2;
        // The entrant must also fit into mappings, which is filled below without another check.
        if (result == 0 && h->mappingCount >= kLanMaxPlayers) result = 2;
    }
    if (result == 0) {
        LanEntrant e;
        e.gid = m.gid;
        e.name = m.name;
        e.userId = m.userId;
        e.playerId = h->nextPlayerId++;
        e.lanId = sender;
        e.observer = m.observer;
        e.attributes = &m.entrant;
        h->mappings[h->mappingCount++] = {e.playerId, sender};
        Packet notice;
        WriteLanEnterRequest(e, notice);
        Queue(notice);
    }
    // The same buffer held the game's description, which must not go out with the result. Result 0
    // only confirms that the request was taken up; the decision follows as a kLanEnterGrant once
    // the listener has sent its EGRS.
    Fresh(d);
    d.type = kLanEnterResult;
    d.tid = m.tid;
    d.result = result;
    d.gid = m.gid;
    SendMessage(sender, d);
}

void LanLobby::OnEnterResult(uint32_t sender, const LanMessage& m) {
    if (!TakeAnswer(kEnterTimeout, m.tid, sender)) return;
    Packet reply;
    MakeRequest(LobbyKind("EGAM"), m.tid, reply);
    reply.SetNumber("LID", kLanLobbyId);
    reply.SetNumber("GID", m.gid);
    // Results 2 and 3 share one error and are told apart by REASON alone. Result 0 leaves the
    // error untouched.
    if (m.result == 1) reply.error = int32_t(LobbyKind("ngam"));
    if (m.result == 2 || m.result == 3) {
        reply.error = int32_t(LobbyKind("jden"));
        reply.SetString("REASON", m.result == 2 ? "f" : "c");
    }
    Queue(reply);
}

void LanLobby::OnEnterGrant(uint32_t address, const LanMessage& m) {
    LanGrant g;
    g.gid = m.gid;
    g.allowed = m.allowed;
    g.reason = m.reason;
    g.playerId = int32_t(m.playerId);
    g.lanId = broadcast_.LanId();
    g.hostAddress = address;
    g.hostPort = m.port;
    g.hostUserId = m.hostUserId;
    g.platform = kLanPlatform;
    Packet notice;
    WriteLanEnterGrant(g, notice);
    Queue(notice);
}

void LanLobby::OnCancelEnter(uint32_t sender, const LanMessage& m) {
    Hosted* h = FindHosted(m.gid);
    if (h == nullptr) return;
    for (int32_t i = 0; i < h->mappingCount; ++i) {
        if (h->mappings[i].lanId != sender) continue;
        // The sender is known by its LAN id, so the player id comes from the mapping, and a
        // machine can withdraw only an entrant of its own. The notice has to be queued before the
        // mapping is overwritten.
        QueueNotice("KICK", m.gid, h->mappings[i].playerId);
        h->mappings[i] = h->mappings[--h->mappingCount];
        return;
    }
}

void LanLobby::OnHostAcknowledge(const LanMessage& m) {
    Transfer* t = FindTransfer(m.gid);
    if (t == nullptr) return;
    // A loss report sets reportedHost. A new transfer begun by HXFR or by OnTransferStart leaves
    // it at -1 and ends here without a KICK notice.
    if (t->reportedHost != -1 && t->currentHost == t->reportedHost) {
        CancelAction(kHostLost, m.gid);
        QueueNotice("KICK", m.gid, t->currentHost);
    }
    CancelAction(kCandidate, m.gid);
    t->used = false;
}

void LanLobby::OnTransferStart(const LanMessage& m) {
    // A transfer of a game this machine is not in is none of its business
    // (and would take a transfer slot another game may need).
    if (games_ == nullptr || !games_->HasLiveGame(m.gid)) return;
    Transfer& t = TakeTransfer(m.gid);
    t.running = true;
    t.keep = m.keep;
    // Kept for OnTransferFinish, which checks the sender's address against this player. No timer
    // is started here: the machine running the transfer is the one that times the candidate.
    t.candidate = int32_t(m.hostPlayerId);
    Packet notice;
    notice.kind = LobbyKind("HTSN");
    notice.SetNumber("LID", kLanLobbyId);
    notice.SetNumber("GID", m.gid);
    notice.SetNumber("HPID", int32_t(m.hostPlayerId));
    notice.SetString("SECRET", "NULLWORD");
    notice.SetString("UGID", "NOGUID");
    Queue(notice);
}

void LanLobby::OnTransferFinish(uint32_t address, const LanMessage& m) {
    // The new host's address comes from the datagram, so only the
    // candidate the transfer asked may give it.
    Transfer* t = FindTransfer(m.gid);
    // Without a candidate there is no player to check the address against, so a finish whose start
    // was not seen here is ignored.
    if (t == nullptr || t->candidate < 0 || games_ == nullptr || !games_->HasLiveGame(m.gid)) return;
    if (address == 0 || !games_->IsPlayerAddress(m.gid, t->candidate, address)) return;
    Packet notice;
    notice.kind = LobbyKind("HTFN");
    notice.SetNumber("LID", kLanLobbyId);
    notice.SetNumber("GID", m.gid);
    notice.SetNumber("NGID", m.newGid);
    notice.SetBool("HKEEP", t->keep);
    notice.SetNumber("HPID", t->candidate);
    WriteLanHostAddress(notice, address, m.port, m.hostUserId, kLanPlatform);
    Queue(notice);
    CancelAction(kCandidate, m.gid);
    CancelAction(kHostLost, m.gid);
    t->used = false;
}

// The word of the game's host is enough by itself. For other senders the LAN id does not count;
// the address must belong to one of the players TransferPlayers lists for the game, and address 0
// is turned away.
bool LanLobby::MayRemove(uint32_t sender, uint32_t address, int32_t gid) {
    if (LanSentByGameHost(sender, gid)) return true;
    // A host transfer that finds no new host ends with the removal from the
    // machine that ran it: while this machine knows of the transfer, a
    // machine where one of the game's players is known may send it.
    if (FindTransfer(gid) == nullptr || games_ == nullptr || address == 0) return false;
    LanTransferPlayer players[kLanMaxPlayers];
    int32_t host = -1;
    const int32_t n = games_->TransferPlayers(gid, players, kLanMaxPlayers, host);
    for (int32_t i = 0; i < n; ++i)
        if (games_->IsPlayerAddress(gid, players[i].id, address)) return true;
    return false;
}

// ------------------------------------------------------------ host transfer

void LanLobby::ContinueTransfer(Transfer& t) {
    // Takes one step of a transfer: at once for HXFR, after the wait for a lost host, and again
    // each time a candidate has not finished within kCandidateWaitMs. t.candidate still holds the
    // previous choice here and goes into the search for the next one.
    LanTransferPlayer players[kLanMaxPlayers];
    int32_t host = -1;
    const int32_t n = games_ != nullptr ? games_->TransferPlayers(t.gid, players, kLanMaxPlayers, host) : 0;
    if (t.currentHost == -1) t.currentHost = host;
    const int32_t next = NextLanHostCandidate(players, n, t.named, t.candidate, t.currentHost);
    // Nobody is left to take over, so the game is removed, here by the queued notice and elsewhere
    // by the LAN message, which the receivers check with MayRemove.
    if (next == -1) {
        QueueNotice("GREM", t.gid, -1);
        LanMessage& m = Fresh(answer_);
        m.type = kLanGameRemoved;
        m.gid = t.gid;
        SendMessage(0, m);
        CancelAction(kCandidate, t.gid);
        t.used = false;
        return;
    }
    t.candidate = next;
    t.running = true;
    LanMessage& m = Fresh(answer_);
    m.type = kLanHostTransferStart;
    m.gid = t.gid;
    m.hostPlayerId = uint32_t(next);
    m.keep = t.keep;
    SendMessage(0, m);
    Packet notice;
    notice.kind = LobbyKind("HTSN");
    notice.SetNumber("LID", kLanLobbyId);
    notice.SetNumber("GID", t.gid);
    notice.SetNumber("HPID", next);
    notice.SetString("SECRET", "NULLWORD");
    notice.SetString("UGID", "NOGUID");
    Queue(notice);
    // AddAction does not look for an earlier entry with the same key. Without this cancel, a wait
    // still running for the previous candidate would cut the new one's time short.
    CancelAction(kCandidate, t.gid);
    AddAction(kCandidate, t.gid, now_ + kCandidateWaitMs);
}

// ------------------------------------------------------------ queue and actions

void LanLobby::Queue(const Packet& packet) {
    // Room is made before the packet is added, so the queue never holds more than kMaxQueued.
    if (int32_t(queue_.size()) >= kMaxQueued) {
        DebugPrintf(128, "GMLAN: lobby message queue full, dropping the oldest\n");
        queue_.pop_front();
    }
    SendRecord record;
    if (!packet.MakeSendRecord(&record)) return;
    Queued q;
    q.kind = packet.kind;
    q.code = packet.error;
    // The body is copied into a string, so the record can be released right away. The length
    // counts the closing zero: "TID=4" with its newline has length 7, of which 6 characters are
    // kept.
    if (record.body != nullptr && record.length > 1) q.body.assign(record.body, record.length - 1);
    Packet::ReleaseSendRecord(&record);
    queue_.push_back(std::move(q));
}

void LanLobby::QueueReply(uint32_t kind, int32_t tid, int32_t error) {
    Packet reply;
    MakeRequest(kind, tid, reply);
    reply.SetNumber("LID", kLanLobbyId);
    reply.error = error;
    Queue(reply);
}

// A playerId below 0 leaves PID out of the notice, which is why callers with no player to name
// pass -1.
void LanLobby::QueueNotice(const char* kind, int32_t gid, int32_t playerId) {
    Packet notice;
    notice.kind = LobbyKind(kind);
    notice.SetNumber("LID", kLanLobbyId);
    notice.SetNumber("GID", gid);
    if (playerId >= 0) notice.SetNumber("PID", playerId);
    Queue(notice);
}

// Hands over at most one packet per call and leaves the queue as it is while no listener is set.
// The packet is moved out and popped first because the listener may call Send or Disconnect from
// OnPacket and so change the queue. record.body points into the local copy and is valid only
// during the call.
void LanLobby::Deliver() {
    if (queue_.empty() || listener_ == nullptr) return;
    const Queued q = std::move(queue_.front());
    queue_.pop_front();
    ReceiveRecord record;
    record.kind = q.kind;
    record.code = uint32_t(q.code);
    record.body = q.body.c_str();
    record.length = uint32_t(q.body.size());
    listener_->OnPacket(record);
}

// Target 0 names no single machine and serves queries and announcements; other targets are LAN
// ids. A message that does not fit is dropped whole and the caller is not told, so a request
// waiting for its answer ends by its time-out.
void LanLobby::SendMessage(uint32_t target, const LanMessage& message) {
    GameManagerPacketBuffer out(kLanMaxMessage);
    if (WriteLanMessage(message, out) != 0) {
        DebugPrintf(128, "GMLAN: message type %i does not fit\n", int(message.type));
        return;
    }
    broadcast_.SendLan(target, out.Data(), out.Length(), kAnswerIntervalMs, kAnswerSends, now_);
}

void LanLobby::AddAction(int32_t kind, int32_t key, uint32_t deadline, uint32_t asked) {
    // A free slot, or else the one due first gives way.
    Action* slot = &actions_[0];
    for (Action& a : actions_) {
        if (!a.used) {
            slot = &a;
            break;
        }
        // The signed difference keeps the order right when the millisecond clock wraps: 0x00000010
        // minus 0xFFFFFFF0 is 32, so the first counts as later although it is the smaller number.
        // This holds while deadlines lie less than 2^31 ms apart. RunActions compares in the same
        // way.
        if (int32_t(a.deadline - slot->deadline) < 0) slot = &a;
    }
    *slot = {true, kind, key, deadline, asked};
}

// Clears every match and not just the first, because AddAction can store the same kind and key
// more than once.
bool LanLobby::CancelAction(int32_t kind, int32_t key) {
    bool found = false;
    for (Action& a : actions_) {
        if (!a.used || a.kind != kind || a.key != key) continue;
        a.used = false;
        found = true;
    }
    return found;
}

bool LanLobby::TakeAnswer(int32_t kind, int32_t tid, uint32_t sender) {
    for (const Action& a : actions_)
        if (a.used && a.kind == kind && a.key == tid && a.asked == sender) return CancelAction(kind, tid);
    return false;
}

int32_t LanLobby::ActionCount() const {
    int32_t n = 0;
    for (const Action& a : actions_)
        n += a.used ? 1 : 0;
    return n;
}

void LanLobby::RunActions(uint32_t now) {
    for (Action& a : actions_) {
        if (!a.used || int32_t(now - a.deadline) < 0) continue;
        // The action is copied and its slot freed before it runs, because ContinueTransfer cancels
        // and adds actions in this same array and may reuse this very slot.
        const Action due = a;
        a.used = false;
        switch (due.kind) {
        case kListDone:
            for (PendingList& l : lists_) {
                if (!l.used || l.tid != due.key) continue;
                Packet request;
                // The request packet is gone by now, so its kind and TID are put into a new one
                // for the reply writer. The count goes out first and the games follow, so 3 games
                // make 4 packets.
                MakeRequest(l.kind, l.tid, request);
                Packet reply;
                WriteLanGameListReply(request, l.count, reply);
                Queue(reply);
                for (int32_t i = 0; i < l.count; ++i) {
                    Packet game;
                    WriteLanGameData(l.games[i], l.tid, game);
                    Queue(game);
                }
                l.used = false;
            }
            break;
        case kDataTimeout:
            QueueReply(LobbyKind("GDAT"), due.key, int32_t(LobbyKind("ngam")));
            break;
        case kEnterTimeout:
            QueueReply(LobbyKind("EGAM"), due.key, int32_t(LobbyKind("ngam")));
            break;
        case kHostLost:
        case kCandidate:
            // If the transfer has ended or its slot has gone to another game, it is not found and
            // the action does nothing.
            if (Transfer* t = FindTransfer(due.key)) ContinueTransfer(*t);
            break;
        default:
            break;
        }
    }
}

// ------------------------------------------------------------ records

LanLobby::Hosted* LanLobby::FindHosted(int32_t gid) {
    for (Hosted& h : hosted_)
        if (h.used && h.gid == gid) return &h;
    return nullptr;
}

const LanLobby::Hosted* LanLobby::FindHosted(int32_t gid) const {
    for (const Hosted& h : hosted_)
        if (h.used && h.gid == gid) return &h;
    return nullptr;
}

// Covers only games hosted on this machine. The result is 0 for an unknown game as well as for a
// player without a mapping.
uint32_t LanLobby::MappedLanId(int32_t gid, int32_t playerId) const {
    const Hosted* h = FindHosted(gid);
    for (int32_t i = 0; h != nullptr && i < h->mappingCount; ++i)
        if (h->mappings[i].playerId == playerId) return h->mappings[i].lanId;
    return 0;
}

// Only the flag is cleared. The old mappings stay in the slot until AnswerCreate or
// AnswerTransferDone resets it for another game.
void LanLobby::DropHosted(int32_t gid) {
    if (Hosted* h = FindHosted(gid)) h->used = false;
}

LanLobby::Transfer* LanLobby::FindTransfer(int32_t gid) {
    for (Transfer& t : transfers_)
        if (t.used && t.gid == gid) return &t;
    return nullptr;
}

// Always returns a transfer: the game's own with its fields as they are, or a new one with -1 in
// the player fields. If every slot is taken, the first is given to the new game. Callers must
// therefore set each field they depend on.
LanLobby::Transfer& LanLobby::TakeTransfer(int32_t gid) {
    if (Transfer* t = FindTransfer(gid)) return *t;
    Transfer* slot = &transfers_[0];
    for (Transfer& t : transfers_)
        if (!t.used) {
            slot = &t;
            break;
        }
    *slot = {true, gid, -1, -1, -1, -1, false, false};
    return *slot;
}

int32_t LanLobby::NewGid() {
    // The host's LAN id in the upper bits tells every machine who hosts it;
    // the counter skips 0 so a GID is never 0.
    if (++gameCounter_ == 0) ++gameCounter_;
    // LAN id 0x1234 and counter 5 give 0x123405. Shifting that right by 8 gives 0x1234 back, the
    // target to which enter, cancel and data requests are sent.
    return int32_t((broadcast_.LanId() << 8) | gameCounter_);
}

} // namespace Zorv
