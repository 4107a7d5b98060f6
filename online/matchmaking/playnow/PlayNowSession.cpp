/*
 * Drives one server-side search for a game from start to a single outcome: join a game, list
 * games, create a game, or finish with a code. Start sends the request through port_, the start
 * reply supplies the id, and OnStatus accepts statuses matching that id. JOIN and LIST results are
 * checked by querying the returned games one after another, with progress kept in list_ and
 * confirmed games in games_. active_ blocks a second Start, while clearing id_ makes later
 * statuses be ignored; the two are cleared at different moments, because queries and a cancel
 * reply can still be outstanding after the id is gone.
 */
#include "online/matchmaking/playnow/PlayNowSession.h"

#include "net/socket/Socket.h"
#include "online/service/Debug.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"
#include "online/service/Telemetry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace Zorv {

namespace {

// Being constexpr lets the result serve as a case label. The array reference accepts exactly four
// characters plus the terminator, so a tag of another length does not compile.
constexpr uint32_t Code(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// More result games than a lobby server lists are refused, not allocated.
constexpr int32_t kMaxResultGames = 1024;

void PrintText(const char* text) {
    if (Debug* debug = Debug::Get()) debug->Print(text);
}

} // namespace

// An error flagged on the packet itself wins over the code returned by GetErrorCode; zero means
// success to the callers here.
int32_t ReplyError(const Packet& packet) {
    return packet.HasError() ? packet.error : packet.GetErrorCode();
}

// Reduces lobby codes to the smaller set passed to listeners. Codes without a rule, including 0,
// come back unchanged, so callers may pass success through as well. lastRaw is optional and
// receives the code before mapping.
int32_t MapLobbyError(int32_t code, int32_t* lastRaw) {
    if (lastRaw != nullptr) *lastRaw = code;
    switch (uint32_t(code)) {
    case Code("ntfn"):
    case Code("ngam"):
        TelemetryLogInt(Code("BRWR"), Code("ENVZ"), -303);
        return -303;
    case Code("prot"):
    case Code("told"):
    case Code("nrom"):
    case Code("bpar"):
    case Code("auth"):
        return -602;
    case Code("misc"):
        return -601;
    case Code("band"):
        return -208;
    default:
        break;
    }
    // For example, -104 becomes -602, while -101 matches nothing here and is returned as it is.
    if (code == -100 || code == -103 || code == -104 || code == -105 || code == -109) return -602;
    // These two codes are logged but not translated. A cancel answered with 15002 does not reach
    // this point with that value, because FinishCancel turns it into 0 first.
    if (code == 15002 || code == 15003) TelemetryLogInt(Code("PNOW"), Code("ERRR"), code);
    return code;
}

// Does nothing while a session is active. The state is set up before SendStart because
// OnStartReply drops a reply unless active_ is true and startReplied_ is false.
void PlayNowSession::Start(const PlayNowOptions& options) {
    if (active_) return;
    games_.clear();
    id_ = PlayNowSessionId();
    queryTransaction_ = -1;
    active_ = true;
    startReplied_ = false;
    pendingCancel_ = kNoCancel;
    const int32_t sent =
        port_.SendStart(options, TransactionCallback::Bind<&PlayNowSession::OnStartReply>(this),
                        TransactionCallback::Bind<&PlayNowSession::OnStatus>(this),
                        TransactionCallback::Bind<&PlayNowSession::OnUpdate>(this));
    if (sent < 0) {
        // Nothing went out: the session ends here and the listeners hear why.
        active_ = false;
        const int32_t error = MapLobbyError(sent);
        Notify([&](PlayNowListener* l) { l->OnPlayNowStarted(error); });
    }
}

// Accepts one reply per session. On success the id is stored and startReplied_ set before
// listeners are told, so a Cancel made from their callback finds the id and can be sent at once.
void PlayNowSession::OnStartReply(Packet& packet, void*) {
    if (!active_ || startReplied_) return;
    const int32_t error = ReplyError(packet);
    if (error != 0) {
        ResetSession();
        const int32_t mapped = MapLobbyError(error);
        Notify([&](PlayNowListener* l) { l->OnPlayNowStarted(mapped); });
        return;
    }
    startReplied_ = true;
    id_.id = packet.GetInt64("id.id", -1);
    packet.GetString("id.partition", id_.partition, sizeof(id_.partition));
    Notify([](PlayNowListener* l) { l->OnPlayNowStarted(0); });
    // A cancel requested before the id was known is sent now, after the started notice. The held
    // value is cleared first so that it is used once.
    if (pendingCancel_ != kNoCancel) {
        const int32_t value = pendingCancel_;
        pendingCancel_ = kNoCancel;
        Cancel(value);
    }
}

void PlayNowSession::Cancel(int32_t value) {
    if (!active_) return;
    // A result query may run after the id was cleared by the final status:
    // it is cancelled first, so the cancel is not held for a reply that
    // never comes.
    if (queryTransaction_ != -1) {
        const int32_t transaction = queryTransaction_;
        queryTransaction_ = -1;
        port_.CancelTransaction(transaction);
        FinishCancel(0, value);
        return;
    }
    if (!id_.Known()) {
        // Before the start reply the cancel waits for the id; after a final
        // status cleared the id there is no server session left to cancel.
        if (startReplied_)
            FinishCancel(0, value);
        else
            pendingCancel_ = value;
        return;
    }
    // The value is kept because the reply packet does not carry it back to OnCancelReply. The id
    // must be cleared after SendCancel has used it; from then on OnStatus ignores this session,
    // though active_ still blocks Start until the cancel finishes.
    cancelValue_ = value;
    port_.SendCancel(id_, TransactionCallback::Bind<&PlayNowSession::OnCancelReply>(this));
    id_ = PlayNowSessionId();
}

void PlayNowSession::OnCancelReply(Packet& packet, void*) {
    FinishCancel(ReplyError(packet), cancelValue_);
}

// Common end of the cancel paths, with or without a server reply. It frees any half-checked list
// and resets the state before notifying, so a listener may call Start from its callback.
void PlayNowSession::FinishCancel(int32_t error, int32_t value) {
    // For a cancel, 15002 counts as success, so listeners receive error 0 together with their own
    // value.
    if (error == 15002) error = 0;
    games_.clear();
    delete list_;
    list_ = nullptr;
    ResetSession();
    queryTransaction_ = -1;
    const int32_t mapped = MapLobbyError(error);
    Notify([&](PlayNowListener* l) { l->OnPlayNowFinished(mapped, value, nullptr); });
}

// Leaves games_, list_ and queryTransaction_ alone. FinishGameList depends on this, as it reads
// games_ after the reset.
void PlayNowSession::ResetSession() {
    active_ = false;
    id_ = PlayNowSessionId();
}

void PlayNowSession::StatusStep(const AttributeMap* attributes) {
    Notify([&](PlayNowListener* l) { l->OnPlayNowStatus(attributes); });
}

// Drops statuses that do not belong to the current session: both the numeric id and the partition
// must match, the partition without regard to letter case.
void PlayNowSession::OnStatus(Packet& packet, void*) {
    if (!id_.Known() || packet.GetInt64("id.id", -1) != id_.id) return;
    char partition[sizeof(id_.partition)] = {};
    packet.GetString("id.partition", partition, sizeof(partition));
    if (strcasecmp(partition, id_.partition) != 0) return;

    // The position of a name in this table is its case number below, so the order must not change.
    // Missing or unlisted text keeps state at 6 and is forwarded by the default case, as are NEW
    // and DELETED.
    static const char* const kStates[] = {"NEW", "ACTIVE", "COMPLETE", "ERROR", "CANCELLED", "DELETED"};
    char text[128] = {};
    int32_t state = 6;
    if (packet.GetString("sessionState", text, sizeof(text)))
        for (int32_t i = 0; i < 6; ++i)
            if (std::strcmp(text, kStates[i]) == 0) state = i;
    char type[128] = {};
    const bool typed = packet.GetString("props.{resultType}", type, sizeof(type));
    const std::string result = type;
    const PacketAttributeView attributes(packet, "props.{A-", "}");

    switch (state) {
    case 1: // ACTIVE
        if (typed && result == "CREATE_PROXY") {
            // A proxy create applies only while the port hosts the current game, and it leaves the
            // session running, so further statuses are still handled.
            if (port_.HostsCurrentGame()) CreateStep(packet, true);
            return;
        }
        StatusStep(&attributes);
        return;
    case 2: // COMPLETE
        games_.clear();
        // Clearing the id makes a repeated final status ignored. active_ stays true for JOIN and
        // LIST, since their games still have to be queried.
        id_ = PlayNowSessionId();
        if (!typed) return;
        if (result == "NOMATCH" || result == "NOSERVER") {
            ResetSession();
            const int32_t code = result == "NOMATCH" ? 1 : 2;
            Notify([&](PlayNowListener* l) { l->OnPlayNowFinished(0, code, &attributes); });
        } else if (result == "JOIN" || result == "LIST") {
            GameListStep(packet);
        } else if (result == "CREATE") {
            CreateStep(packet, false);
        } else {
            StatusStep(&attributes);
        }
        return;
    case 3: { // ERROR
        games_.clear();
        const int32_t length = packet.GetStringLength("props.{reasonString}");
        if (packet.FindValue("props.{reasonString}") != nullptr && length >= 0) {
            // One extra byte holds the terminator: a reason of 10 characters needs a buffer of 11.
            std::string reason(size_t(length) + 1, '\0');
            packet.GetString("props.{reasonString}", reason.data(), length + 1);
            PrintText("\nPlayNow Server's Error ReasonString: ");
            PrintText(reason.c_str());
            PrintText("\n\n");
        }
        ResetSession();
        Notify([](PlayNowListener* l) { l->OnPlayNowFinished(0, 3, nullptr); });
        return;
    }
    case 4: // CANCELLED
        return;
    default:
        StatusStep(&attributes);
        return;
    }
}

// Copies everything needed from the status into list_, because the query replies arrive in other
// packets. The attributes are copied for the same reason.
void PlayNowSession::GameListStep(const Packet& status) {
    char type[128] = {};
    status.GetString("props.{resultType}", type, sizeof(type));
    const int32_t available = status.GetNumber("props.{availableServerCount}", 0);
    const int32_t count = status.GetNumber("props.{games}.[]", 0);
    if (count < 0 || count > kMaxResultGames) {
        // A count that cannot be a list: no game can be joined or listed.
        ResetSession();
        Notify([](PlayNowListener* l) { l->OnPlayNowFinished(0, 2, nullptr); });
        return;
    }
    if (count == 0) {
        ResetSession();
        TelemetryLogText(Code("PNOW"), Code("EVNZ"), nullptr);
        Notify([&](PlayNowListener* l) { l->OnPlayNowListServers(available, nullptr); });
        return;
    }
    delete list_;
    list_ = new ListResult();
    list_->join = std::strcmp(type, "JOIN") == 0;
    list_->count = count;
    list_->available = available;
    list_->averageFit = ReadDecimal(status, "props.{avgFit}", 0.0f);
    list_->attributes.CopyAll(PacketAttributeView(status, "props.{A-", "}"));
    char key[64];
    for (int32_t i = 0; i < count; ++i) {
        PlayNowResultGame game{};
        // For the third game, i is 2 and the key reads props.{games}.2.lid. Absent fields become
        // 0.
        std::snprintf(key, sizeof(key), "%s.%i.%s", "props.{games}", int(i), "lid");
        game.lobbyId = status.GetNumber(key, 0);
        std::snprintf(key, sizeof(key), "%s.%i.%s", "props.{games}", int(i), "gid");
        game.gameId = status.GetNumber(key, 0);
        std::snprintf(key, sizeof(key), "%s.%i.%s", "props.{games}", int(i), "fit");
        game.fit = ReadDecimal(status, key, 0.0f);
        list_->entries.push_back(game);
    }
    queryIndex_ = 0;
    QueryNext();
}

// Sends one query and returns, leaving OnGameReply to continue. queryIndex_ moves on before the
// send, so it names the next game and the awaited one is at queryIndex_ - 1. When nothing is left
// to send, the list is finished here.
void PlayNowSession::QueryNext() {
    // A query that cannot be sent counts as a missing game.
    while (queryIndex_ < list_->count) {
        const PlayNowResultGame& game = list_->entries[size_t(queryIndex_)];
        ++queryIndex_;
        const int32_t transaction = port_.QueryGame(
            game.lobbyId, game.gameId, TransactionCallback::Bind<&PlayNowSession::OnGameReply>(this));
        if (transaction >= 0) {
            queryTransaction_ = transaction;
            return;
        }
        ++list_->missing;
    }
    FinishGameList();
}

void PlayNowSession::OnGameReply(Packet& packet, void*) {
    if (queryTransaction_ == -1 || list_ == nullptr) return;
    queryTransaction_ = -1;
    const int32_t error = ReplyError(packet);
    if (error == -104) {
        games_.clear();
        delete list_;
        list_ = nullptr;
        return;
    }
    if (error != 0) {
        ++list_->missing;
    } else {
        PlayNowResultGame game = list_->entries[size_t(queryIndex_ - 1)];
        // A nonzero average replaces the fit of each confirmed game, so the best fit logged for a
        // list then equals that average.
        if (list_->averageFit != 0.0f) game.fit = list_->averageFit;
        games_.push_back(game);
    }
    if (queryIndex_ < list_->count)
        QueryNext();
    else
        FinishGameList();
}

// Ownership of the list moves to a local and the session is reset before listeners run, so they
// may start a new session while the old result is still readable. The list is freed after the last
// notification.
void PlayNowSession::FinishGameList() {
    ListResult* list = list_;
    list_ = nullptr;
    ResetSession();
    if (list->join) {
        // A join needs every returned game confirmed. With three games and one failed query, JOIN
        // finishes with code 2, while LIST still reports and keeps the other two in games_.
        if (list->missing > 0 || games_.empty()) {
            Notify([](PlayNowListener* l) { l->OnPlayNowFinished(0, 2, nullptr); });
        } else {
            // Copied because a listener that calls Start clears games_ during the notification.
            const PlayNowResultGame first = games_.front();
            Notify([&](PlayNowListener* l) {
                l->OnPlayNowJoinGame(first.lobbyId, first.gameId, &list->attributes, list->averageFit);
            });
        }
    } else {
        if (!games_.empty()) {
            float best = games_.front().fit;
            for (const PlayNowResultGame& game : games_)
                best = game.fit > best ? game.fit : best;
            TelemetryLogFloat(Code("PNOW"), Code("FITC"), best);
        } else {
            TelemetryLogText(Code("PNOW"), Code("EVNZ"), nullptr);
        }
        Notify([&](PlayNowListener* l) { l->OnPlayNowListServers(list->available, &list->attributes); });
    }
    delete list;
}

// Builds host settings from the status. With proxy set they go to the port and the session
// continues; otherwise the session ends and listeners are asked to create the game.
void PlayNowSession::CreateStep(const Packet& status, bool proxy) {
    HostSettings record;
    record.reserveHost = true;
    const char* name = port_.LocalUserName();
    std::snprintf(record.properties.name, sizeof(record.properties.name), "%s", name != nullptr ? name : "");
    const int32_t size = status.GetNumber("props.{maxGameSize}", 0);
    // The range check keeps the narrowing cast from wrapping: 65537 would otherwise become 1, but
    // gives 0 here.
    record.properties.participantCapacity = uint16_t(size > 0 && size <= 0xffff ? size : 0);
    record.reserveTimeout = 120;
    status.GetString("props.{resetTag}", record.region, sizeof(record.region));
    const int32_t reserved = status.GetNumber("props.{reservation}.[]", 0);
    char key[64];
    for (int32_t i = 0; i < reserved && record.reservedCount < HostSettings::kMaxReserved; ++i) {
        std::snprintf(key, sizeof(key), "props.{reservation}.%d.id", int(i));
        record.reserved[record.reservedCount++] = status.GetInt64(key, 0);
    }
    AttributeMap64 attributes(64);
    const int32_t count = status.GetNumber("props.{attrib}.[]", 0);
    for (int32_t i = 0; i < count && i < kMaxResultGames; ++i) {
        char attribute[64] = {}, value[64] = {};
        std::snprintf(key, sizeof(key), "%s.%d.name", "props.{attrib}", int(i));
        status.GetString(key, attribute, sizeof(attribute));
        std::snprintf(key, sizeof(key), "%s.%d.value", "props.{attrib}", int(i));
        status.GetString(key, value, sizeof(value));
        if (std::strcmp(attribute, "version") == 0) {
            std::snprintf(record.version, sizeof(record.version), "%s", value);
            continue;
        }
        // The stored name loses a leading U-, so U-mode is kept as mode. The version attribute
        // never gets this far; it goes into record.version.
        const char* stored = std::strncmp(attribute, "U-", 2) == 0 ? attribute + 2 : attribute;
        attributes.SetText(stored, value); // a refused name is skipped
    }
    // The record points at a local map, so the pointer is valid only until this function returns.
    record.attributes = &attributes;
    if (proxy) {
        port_.SendProxyCreate(record, attributes, status.GetInt64("props.{newHostId}", 0));
        return;
    }
    ResetSession();
    const float fit = ReadDecimal(status, "props.{avgFit}", 0.0f);
    const PacketAttributeView result(status, "props.{A-", "}");
    Notify([&](PlayNowListener* l) { l->OnPlayNowCreateGame(record, &result, fit); });
}

void PlayNowSession::OnUpdate(Packet& packet, void*) {
    const int32_t length = packet.GetStringLength("debugTrace");
    // A missing or negative length still gives a one-byte buffer, so an empty string is printed.
    // Listeners get a pointer that lives only for the callback.
    std::string trace(size_t(length > 0 ? length : 0) + 1, '\0');
    packet.GetString("debugTrace", trace.data(), int32_t(trace.size()));
    PrintText("\n\tPlayNowDebugMessage: ");
    PrintText(trace.c_str());
    PrintText("\n\n");
    Notify([&](PlayNowListener* l) { l->OnPlayNowDebugMessage(trace.c_str()); });
}

} // namespace Zorv
