/*
 * Turns lobby and game requests into tagged packets and tagged packets back into records. A
 * request method starts its packet with Begin, which resets it, then adds keys through small
 * helpers that leave a key out when its value is out of range or not given. A Decode method reads
 * keys with defaults, so a missing key gives zero or empty text instead of an old value. Records
 * holding id lists own those arrays: Decode frees the old ones first and Release frees the last
 * ones.
 */
#include "online/service/LobbyService.h"

#include "net/socket/Socket.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/Utilities.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// The array size of 5 admits just four-character literals with their terminator; a code of another
// length does not compile.
constexpr uint32_t Kind(const char (&code)[5]) {
    return uint32_t(NetCode(code));
}

// Must come before any other write to the packet, since the reset would undo it. This is why the
// request methods set their keys, and an error where there is one, after this call.
void Begin(Packet& packet, const char (&kind)[5]) {
    packet.Reset();
    packet.kind = Kind(kind);
    packet.requiredState = kRequiresConnected;
}

// Lets a caller pass null for a text whose key is sent regardless; the value is then empty.
const char* Text(const char* text) {
    return text != nullptr ? text : "";
}

// For optional keys: null and empty text both count as not given, and the caller then leaves the
// key out.
bool Given(const char* text) {
    return text != nullptr && text[0] != '\0';
}

void Ids(Packet& packet, int32_t lobbyId, int32_t gameId) {
    packet.SetNumber("LID", lobbyId);
    packet.SetNumber("GID", gameId);
}

// Types other than 0 and 1 write no TYPE key, so a caller can pass such a value to leave the type
// open.
void GameType(Packet& packet, int32_t type) {
    if (type == 0) packet.SetString("TYPE", "G");
    if (type == 1) packet.SetString("TYPE", "P");
}

// The reverse of LobbyJoinMode: 0 is sent as "O", 1 as "W" and 2 as "C". A mode outside 0 to 2
// writes no key.
void JoinMode(Packet& packet, int32_t mode) {
    static const char* const kLetters[] = {"O", "W", "C"};
    if (mode >= 0 && mode <= 2) packet.SetString("JOIN", kLetters[mode]);
}

void Braced(Packet& packet, const AttributeMap* map, const char* prefix) {
    if (map != nullptr) map->WriteBraced(packet, prefix, "");
}

// The local address and its port under the keys; nothing while unknown.
void LocalAddress(Packet& packet, const char* portKey, const char* ipKey, int32_t port, uint32_t address) {
    if (address == 0) return;
    char ip[32];
    std::snprintf(ip, sizeof(ip), "%hu.%hu.%hu.%hu", (unsigned short)(address >> 24 & 0xFF),
                  (unsigned short)(address >> 16 & 0xFF), (unsigned short)(address >> 8 & 0xFF),
                  (unsigned short)(address & 0xFF));
    packet.SetNumber(portKey, port);
    packet.SetString(ipKey, ip);
}

void Filters(Packet& packet, const LobbyListFilter& filter) {
    packet.SetBool("FILTER-FAV-ONLY", filter.favouritesOnly);
    packet.SetBool("FILTER-NOT-FULL", filter.notFull);
    packet.SetBool("FILTER-NOT-PRIVATE", filter.notPrivate);
    packet.SetBool("FILTER-NOT-CLOSED", filter.notClosed);
    packet.SetNumber("FILTER-MIN-SIZE", filter.minSize);
    Braced(packet, filter.attributes, "FILTER-ATTR-U-");
}

// Without a hub or title parameters the answer is 0, for which CGAM adds neither of its two
// dedicated-server key pairs.
int32_t DedicatedServerType() {
    ServiceHubImpl* hub = GetServiceHub();
    TitleParameters* parameters = hub != nullptr ? hub->GetTitleParameters() : nullptr;
    return parameters != nullptr ? parameters->GameManager().xb360DedicatedServerType : 0;
}

// Clears the destination when the key cannot be read, so a record that is decoded again does not
// keep text from the packet before. The size must be at least 1.
void Copy(const Packet& packet, const char* key, char* destination, int32_t size) {
    if (!packet.GetString(key, destination, size)) destination[0] = '\0';
}

// A list tag's pieces, converted one by one: the value is copied, its
// separators counted (one more piece than separators) and an array of that
// many taken from the layer's allocator. A missing or empty value, or one
// whose array cannot be had, gives no list.
template <class Id> Id* ParseList(const Packet& packet, const char* key, char separator, int32_t& count) {
    // Set before the first return, so every way out without a list leaves a count of 0 beside the
    // null pointer.
    count = 0;
    const int32_t length = packet.GetStringLength(key);
    if (length <= 0) return nullptr;
    auto* text = static_cast<char*>(Allocator::Alloc(uint32_t(length) + 1, kAllocScratch));
    if (text == nullptr) return nullptr;
    if (!packet.GetString(key, text, length + 1)) {
        Allocator::Free(text, kAllocScratch);
        return nullptr;
    }
    // Empty pieces count too: "5,,7" has two separators and so three pieces.
    int32_t pieces = 1;
    for (const char* c = text; *c != '\0'; ++c)
        if (*c == separator) ++pieces;
    auto* ids = static_cast<Id*>(Allocator::Alloc(uint32_t(pieces) * sizeof(Id)));
    if (ids != nullptr) {
        const char* piece = text;
        for (int32_t i = 0; i < pieces; ++i) {
            // Conversion stops at the separator, so the pieces need not be cut apart. A piece
            // without digits gives 0: "5,,7" becomes 5, 0, 7. The width of Id picks the 64-bit or
            // the 32-bit conversion.
            ids[i] = sizeof(Id) == 8 ? Id(std::strtoll(piece, nullptr, 10))
                                     : Id(int32_t(std::strtol(piece, nullptr, 10)));
            const char* next = std::strchr(piece, separator);
            // After the last piece this rests on the terminator, so the pointer never leaves the
            // text.
            piece = next != nullptr ? next + 1 : piece + std::strlen(piece);
        }
        count = pieces;
    }
    // The scratch copy goes back under the tag it was taken with. The id array was taken without
    // that tag; it passes to the caller, who gives it back through FreeList or a plain Free.
    Allocator::Free(text, kAllocScratch);
    return ids;
}

// Takes both by reference and clears them, so a second call finds null and frees nothing.
template <class Id> void FreeList(Id*& list, int32_t& count) {
    if (list != nullptr) Allocator::Free(list);
    list = nullptr;
    count = 0;
}

} // namespace

// ---------------------------------------------------------------- records

void LobbyGameRecord::SetVersion(const char* text) {
    // Null is stored as empty text; the same holds for the name and rt setters below.
    Utilities::StringCopy(version, sizeof(version), Text(text));
}

void LobbyGameRecord::SetName(const char* text) {
    Utilities::StringCopy(name, sizeof(name), Text(text));
}

void LobbyGameRecord::SetRt(const char* text) {
    Utilities::StringCopy(rt, sizeof(rt), Text(text));
}

LobbyGameLookupKey::LobbyGameLookupKey(const char* text, int32_t first, int32_t second, int32_t third,
                                       int32_t fourth)
    : values{first, second, third, fourth} {
    Utilities::StringCopy(name, sizeof(name), Text(text));
}

// Shares the assignment's code, so a new field has to be added to the copy in one place.
LobbyGameLookupKey::LobbyGameLookupKey(const LobbyGameLookupKey& other) {
    *this = other;
}

LobbyGameLookupKey& LobbyGameLookupKey::operator=(const LobbyGameLookupKey& other) {
    // Copying onto itself would hand StringCopy and memcpy overlapping memory.
    if (this == &other) return *this;
    Utilities::StringCopy(name, sizeof(name), other.name);
    std::memcpy(values, other.values, sizeof(values));
    return *this;
}

// Looks at the first letter alone, in lower case; text that starts with none of the known letters
// is read as a decimal number. So "12" gives 12, and null, empty or unreadable text gives 0, the
// same answer as for 'f'.
int32_t LobbyReasonCode(const char* text, bool queueStatus) {
    if (text == nullptr) return 0;
    switch (text[0]) {
    case 'c':
        return 2;
    case 'f':
        return 0;
    case 'h':
        return 10;
    case 'q':
        return 9;
    case 'r':
        return 1;
    case 't':
        return 5;
    case 'w':
        // The letter 'w' has a code just in a queue status. Elsewhere it drops to the number
        // conversion below, which finds no digits and gives 0.
        if (queueStatus) return 3;
        break;
    default:
        break;
    }
    return int32_t(std::strtol(text, nullptr, 10));
}

// Only the first letter counts, and it must be upper case. Null, empty text and any other letter,
// "O" included, give 0, so a reply without the key decodes as mode 0.
int32_t LobbyJoinMode(const char* text) {
    if (text == nullptr) return 0;
    return text[0] == 'C' ? 2 : text[0] == 'W' ? 1 : 0;
}

// ---------------------------------------------------------------- requests

void TollbrayService::CONN(Packet& packet, const char* product, const char* version, const char* platform,
                           const char* locale, const char* sdkVersion) {
    Begin(packet, "CONN");
    packet.SetString("PROT", "2");
    packet.SetString("PROD", Text(product));
    packet.SetString("VERS", Text(version));
    // The one optional key here: with no platform it is left out, while the other texts are sent
    // even when empty.
    if (Given(platform)) packet.SetString("PLAT", platform);
    packet.SetString("LOCALE", Text(locale));
    packet.SetString("SDKVERSION", Text(sdkVersion));
}

void TollbrayService::USER(Packet& packet, const char* clientId, const char* machine, const char* sku,
                           const char* lkey, const char* name) {
    Begin(packet, "USER");
    packet.SetString("CID", Text(clientId));
    packet.SetString("MAC", Text(machine));
    packet.SetString("SKU", Text(sku));
    packet.SetString("LKEY", Text(lkey));
    packet.SetString("NAME", Text(name));
}

void TollbrayService::RLST(Packet& packet) {
    Begin(packet, "RLST");
}

// The four favourites keys are sent even when unset, as empty text or the ids as they stand. GLST
// sends the same four.
void TollbrayService::LLST(Packet& packet, const LobbyListFilter& filter, const LobbyFavourites& favourites) {
    Begin(packet, "LLST");
    Filters(packet, filter);
    packet.SetString("FAV-PLAYER", Text(favourites.player));
    packet.SetString("FAV-GAME", Text(favourites.game));
    packet.SetInt64("FAV-PLAYER-UID", favourites.playerId);
    packet.SetInt64("FAV-GAME-UID", favourites.gameId);
}

void TollbrayService::GLST(Packet& packet, int32_t lobbyId, int32_t gameType, const LobbyListFilter& filter,
                           int32_t gameId, int32_t count, const LobbyFavourites& favourites) {
    Begin(packet, "GLST");
    packet.SetNumber("LID", lobbyId);
    GameType(packet, gameType);
    Filters(packet, filter);
    packet.SetString("FAV-PLAYER", Text(favourites.player));
    packet.SetString("FAV-GAME", Text(favourites.game));
    // Zero or a negative id means no particular game, so the key is left out; COUNT is sent either
    // way.
    if (gameId > 0) packet.SetNumber("GID", gameId);
    packet.SetNumber("COUNT", count);
    packet.SetInt64("FAV-PLAYER-UID", favourites.playerId);
    packet.SetInt64("FAV-GAME-UID", favourites.gameId);
}

void TollbrayService::GdatNotOffered(Packet& packet) {
    Begin(packet, "GDAT");
    // Set after Begin, which resets the packet. No search keys are added: the packet holds just
    // its kind, its required state and this error.
    packet.error = kLobbyFormNotOffered;
}

// GDAT has three forms that differ in how the game is named: by user id, by user name, or by lobby
// and game id. The first two may also narrow the game type.
void TollbrayService::GdatByUserId(Packet& packet, int64_t userId, int32_t gameType) {
    Begin(packet, "GDAT");
    packet.SetInt64("UID", userId);
    GameType(packet, gameType);
}

void TollbrayService::GdatByUserName(Packet& packet, const char* user, int32_t gameType) {
    Begin(packet, "GDAT");
    packet.SetString("USER", Text(user));
    GameType(packet, gameType);
}

void TollbrayService::GdatByGame(Packet& packet, int32_t lobbyId, int32_t gameId) {
    Begin(packet, "GDAT");
    Ids(packet, lobbyId, gameId);
}

// Fills the packet from the record, whose attributes come from attributeSource when that is set
// and from the record's own map otherwise. The port and local address are passed in by the caller,
// while the internal port comes from the record.
void TollbrayService::CGAM(Packet& packet, const LobbyGameRecord& game, int32_t port, uint32_t localAddress) {
    Begin(packet, "CGAM");
    packet.SetNumber("LID", game.lobbyId);
    packet.SetBool("RESERVE-HOST", game.reserveHost);
    packet.SetString("NAME", game.name);
    packet.SetNumber("PORT", port);
    // The title's setting decides which extra address goes along: 2 sends the sg port and id, 3
    // the xlsp port and name, and other values send neither.
    const int32_t dedicated = DedicatedServerType();
    if (dedicated == 2) {
        packet.SetNumber("SG-PORT", game.sgPort);
        packet.SetString("SID", game.sgId);
    } else if (dedicated == 3) {
        packet.SetNumber("XLSP-PORT", game.xlspPort);
        packet.SetString("XLSP-NAME", game.xlspName);
    }
    packet.SetString("HTTYPE", game.dedicatedHost ? "D" : "A");
    GameType(packet, game.type);
    packet.SetNumber("QLEN", game.queueLength);
    packet.SetBool("DISABLE-AUTO-DEQUEUE", game.disableAutoDequeue);
    packet.SetBool("HXFR", game.hostTransfer);
    LocalAddress(packet, "INT-PORT", "INT-IP", game.internalPort, localAddress);
    packet.SetNumber("MAX-PLAYERS", game.maxPlayers);
    packet.SetNumber("B-maxObservers", game.maxObservers);
    packet.SetNumber("B-numObservers", 0);
    // Only the fact that there is a password is sent, as 1; with none the key is left out.
    if (game.password) packet.SetNumber("PASSWORD", 1);
    packet.SetString("UGID", game.ugid);
    packet.SetString("SECRET", game.secret);
    (game.attributeSource != nullptr ? *game.attributeSource : game.attributes)
        .WriteBraced(packet, "B-U-", "");
    packet.SetString("B-version", game.version);
    // Held between 0 and kMaxReserved, so a wrong count in the record cannot make the loop read
    // past the reserved array.
    const int32_t reserved = game.reservedCount < 0 ? 0
                             : game.reservedCount > LobbyGameRecord::kMaxReserved
                                 ? LobbyGameRecord::kMaxReserved
                                 : game.reservedCount;
    if (reserved > 0) {
        // "<id>-<n>" per entry, n counting from 1, joined by ";".
        const uint32_t size = uint32_t(reserved) * 35;
        // An entry needs at most 32 characters: a separator, 20 for a signed 64-bit id, the dash
        // and 10 for the position. At 35 bytes each, the text and its terminator fit and no entry
        // is cut.
        if (auto* list = static_cast<char*>(Allocator::Alloc(size, kAllocScratch))) {
            size_t used = 0;
            list[0] = '\0';
            for (int32_t i = 0; i < reserved; ++i) {
                // The separator goes before each entry but the first: ids 100 and 200 become
                // "100-1;200-2".
                const int n = std::snprintf(list + used, size - used, i == 0 ? "%lld-%d" : ";%lld-%d",
                                            (long long)game.reserved[i], int(i + 1));
                if (n > 0) used += size_t(n);
            }
            packet.SetString("RESERVE-IDS", list);
            Allocator::Free(list, kAllocScratch);
        }
        packet.SetNumber("RESERVE-TIMEOUT", game.reserveTimeout);
    }
    JoinMode(packet, game.joinMode);
    packet.SetString("RT", game.rt);
}

void TollbrayService::UgamCapacity(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t joinMode,
                                   int32_t maxPlayers, int32_t maxObservers, int32_t observers) {
    Begin(packet, "UGAM");
    Ids(packet, lobbyId, gameId);
    // A join mode outside 0 to 2 leaves JOIN out of the update, while the three sizes are sent on
    // every call.
    JoinMode(packet, joinMode);
    packet.SetNumber("MAX-PLAYERS", maxPlayers);
    packet.SetNumber("B-maxObservers", maxObservers);
    packet.SetNumber("B-numObservers", observers);
}

void TollbrayService::UgamDetails(Packet& packet, int32_t lobbyId, int32_t gameId, const char* name,
                                  const AttributeMap* attributes, int32_t joinMode, const char* rt) {
    Begin(packet, "UGAM");
    Ids(packet, lobbyId, gameId);
    // Null leaves the key out of the update. An empty name is still sent, so the two are not the
    // same to the caller; the rt text below works alike.
    if (name != nullptr) packet.SetString("NAME", name);
    Braced(packet, attributes, "B-U-");
    JoinMode(packet, joinMode);
    if (rt != nullptr) packet.SetString("RT", rt);
}

// The "D-" prefix is the one LobbyGameDetails::Decode loads its details from.
void TollbrayService::UGDE(Packet& packet, int32_t lobbyId, int32_t gameId, const AttributeMap* attributes) {
    Begin(packet, "UGDE");
    Ids(packet, lobbyId, gameId);
    Braced(packet, attributes, "D-");
}

void TollbrayService::UPLA(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId,
                           const AttributeMap* attributes, int32_t hmo) {
    Begin(packet, "UPLA");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PID", playerId);
    packet.SetNumber("HMO", hmo);
    // The same prefix is used by PENT for its pairs and by LobbyPlayer::Decode when reading
    // attributes back.
    Braced(packet, attributes, "P-");
}

void TollbrayService::UBRA(Packet& packet, int32_t lobbyId, int32_t gameId, bool start) {
    Begin(packet, "UBRA");
    Ids(packet, lobbyId, gameId);
    packet.SetBool("START", start);
}

// Adds the keys that all EGAM forms share. It does not call Begin, so each form has to do that
// first. LobbyEnterRequest::Decode reads several of these keys back: the R-U- attributes, the
// internal address, the groups and PTYPE.
void TollbrayService::EgamBase(Packet& packet, const LobbyEnterBase& base) {
    Braced(packet, base.attributes, "R-U-");
    packet.SetNumber("PORT", base.port);
    LocalAddress(packet, "R-INT-PORT", "R-INT-IP", base.internalPort, base.localAddress);
    if (base.groupIds != nullptr && base.groupCount > 0) {
        // The count goes under "GROUP.[]" and the ids under numbered keys from 0, so three ids
        // give a count of 3 and GROUP.0 to GROUP.2. Without a list no GROUP key is written.
        packet.SetNumber("GROUP.[]", base.groupCount);
        for (int32_t i = 0; i < base.groupCount; ++i) {
            char key[24];
            std::snprintf(key, sizeof(key), "GROUP.%i", int(i));
            packet.SetInt64(key, base.groupIds[i]);
        }
    }
    // A group id of 0 stands for none, which is also what the decoders assume when the key is
    // missing.
    if (base.groupId != 0) packet.SetInt64("R-GROUPID", base.groupId);
    if (base.playerType == 0) packet.SetString("PTYPE", "P");
    if (base.playerType == 1) packet.SetString("PTYPE", "O");
}

void TollbrayService::EgamNotOffered(Packet& packet, int32_t gameType, const LobbyEnterBase& base) {
    Begin(packet, "EGAM");
    EgamBase(packet, base);
    // The rest of the packet is filled as for the other forms; this error marks it as a form that
    // is not offered.
    packet.error = kLobbyFormNotOffered;
    GameType(packet, gameType);
}

void TollbrayService::EgamByUserId(Packet& packet, int64_t userId, int32_t gameType,
                                   const LobbyEnterBase& base) {
    Begin(packet, "EGAM");
    EgamBase(packet, base);
    packet.SetInt64("UID", userId);
    // The id goes out twice: UID together with TYPE, and R-UID, which LobbyEnterRequest::Decode
    // reads as rUid. EgamByUserName does likewise with USER and R-USER.
    packet.SetInt64("R-UID", userId);
    GameType(packet, gameType);
}

void TollbrayService::EgamByUserName(Packet& packet, const char* user, int32_t gameType,
                                     const LobbyEnterBase& base) {
    Begin(packet, "EGAM");
    EgamBase(packet, base);
    packet.SetString("USER", Text(user));
    packet.SetString("R-USER", Text(user));
    GameType(packet, gameType);
}

void TollbrayService::EgamByGame(Packet& packet, int32_t lobbyId, int32_t gameId,
                                 const LobbyEnterBase& base) {
    Begin(packet, "EGAM");
    EgamBase(packet, base);
    Ids(packet, lobbyId, gameId);
}

void TollbrayService::ECNL(Packet& packet, int32_t lobbyId, int32_t gameId) {
    Begin(packet, "ECNL");
    Ids(packet, lobbyId, gameId);
}

void TollbrayService::EGRS(Packet& packet, int32_t lobbyId, int32_t gameId, bool allowed, int32_t playerId,
                           int32_t reason) {
    Begin(packet, "EGRS");
    Ids(packet, lobbyId, gameId);
    packet.SetBool("ALLOWED", allowed);
    packet.SetNumber("PID", playerId);
    // A reason goes along only with a refusal; when the player is allowed the argument is ignored.
    if (!allowed) packet.SetNumber("REASON", reason);
}

void TollbrayService::PENT(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId,
                           const LobbyTextPair* pairs, int32_t count) {
    Begin(packet, "PENT");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PID", playerId);
    // The null test is part of the loop condition, so a null array sends just the ids, whatever
    // the count says.
    for (int32_t i = 0; pairs != nullptr && i < count; ++i) {
        char tag[300];
        // The tag holds 299 characters, two of them the prefix, so a name longer than 297 is cut.
        // A null name gives the bare tag "P-".
        std::snprintf(tag, sizeof(tag), "P-%s", Text(pairs[i].name));
        packet.SetString(tag, Text(pairs[i].value));
    }
}

void TollbrayService::PLVT(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId) {
    Begin(packet, "PLVT");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PID", playerId);
}

// RGAM has two forms: this one names no game and sends at most a type, the next names one by lobby
// and game id.
void TollbrayService::RgamByType(Packet& packet, int32_t gameType) {
    Begin(packet, "RGAM");
    GameType(packet, gameType);
}

void TollbrayService::RgamByGame(Packet& packet, int32_t lobbyId, int32_t gameId) {
    Begin(packet, "RGAM");
    Ids(packet, lobbyId, gameId);
}

void TollbrayService::PING(Packet& packet) {
    Begin(packet, "PING");
}

void TollbrayService::ABUS(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId, int32_t type,
                           const char* reason) {
    static const char* const kTypes[] = {"Language", "Harassment", "Cheating", "Illegal", "General", "Other"};
    Begin(packet, "ABUS");
    Ids(packet, lobbyId, gameId);
    // A player id of 0 leaves PID out, so the report then names just the lobby and game.
    if (playerId != 0) packet.SetNumber("PID", playerId);
    // Types count from 1 but the table from 0, so type 3 sends "Cheating". A type outside 1 to 6
    // sends no TYPE.
    if (type >= 1 && type <= 6) packet.SetString("TYPE", kTypes[type - 1]);
    if (Given(reason)) packet.SetString("REASON", reason);
}

void TollbrayService::RESV(Packet& packet, int32_t lobbyId, int32_t gameId, const int64_t* userIds,
                           int32_t count, int32_t action, int32_t timeout) {
    static const char* const kActions[] = {"HLD", "REL", "RAL"};
    Begin(packet, "RESV");
    Ids(packet, lobbyId, gameId);
    // Whole ids only: one that would make the text reach 256 characters
    // ends the list.
    char uids[256] = {};
    size_t used = 0;
    for (int32_t i = 0; userIds != nullptr && i < count; ++i) {
        char one[32];
        const int n = std::snprintf(one, sizeof(one), i == 0 ? "%lld" : ";%lld", (long long)userIds[i]);
        // The test keeps a byte for the terminator, which the copy below takes along. With
        // 19-digit ids the first takes 19 characters and each later one 20, so twelve make 239 and
        // a thirteenth would make 259 and is dropped with all after it.
        if (n <= 0 || used + size_t(n) >= sizeof(uids)) break;
        std::memcpy(uids + used, one, size_t(n) + 1);
        used += size_t(n);
    }
    // Sent even when empty, as after a null list or a count of 0; UQUE leaves its key out in that
    // case.
    packet.SetString("UIDS", uids);
    packet.SetNumber("TIMO", timeout);
    // Actions 0, 1 and 2 send "HLD", "REL" and "RAL"; any other value sends no ACTION.
    if (action >= 0 && action <= 2) packet.SetString("ACTION", kActions[action]);
}

void TollbrayService::PCNT(Packet& packet, int32_t lobbyId) {
    Begin(packet, "PCNT");
    packet.SetNumber("LID", lobbyId);
}

void TollbrayService::HLST(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t hostPlayerId) {
    Begin(packet, "HLST");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("HPID", hostPlayerId);
}

void TollbrayService::HACK(Packet& packet, int32_t lobbyId, int32_t gameId) {
    Begin(packet, "HACK");
    Ids(packet, lobbyId, gameId);
}

void TollbrayService::HXFR(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId, bool keep) {
    Begin(packet, "HXFR");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PID", playerId);
    packet.SetBool("HKEEP", keep);
}

void TollbrayService::HTRS(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t internalPort,
                           int32_t port, uint32_t localAddress) {
    Begin(packet, "HTRS");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PORT", port);
    // An unknown local address, passed as 0, leaves out both INT keys, the internal port included.
    LocalAddress(packet, "INT-PORT", "INT-IP", internalPort, localAddress);
}

void TollbrayService::QKCK(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId,
                           int32_t reason) {
    Begin(packet, "QKCK");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PID", playerId);
    packet.SetNumber("REASON", reason);
}

void TollbrayService::DQEG(Packet& packet, int32_t lobbyId, int32_t gameId, int32_t playerId) {
    Begin(packet, "DQEG");
    Ids(packet, lobbyId, gameId);
    packet.SetNumber("PID", playerId);
}

void TollbrayService::UQUE(Packet& packet, int32_t lobbyId, int32_t gameId, const int32_t* ids,
                           int32_t count) {
    Begin(packet, "UQUE");
    Ids(packet, lobbyId, gameId);
    // Without ids the packet goes out with LID and GID alone and no QUEUE key.
    if (ids == nullptr || count <= 0) return;
    char queue[512];
    size_t used = 0;
    queue[0] = '\0';
    for (int32_t i = 0; i < count; ++i) {
        // Written straight into the rest of the buffer, with a comma before each number but the
        // first: 7, 9 and 12 become "7,9,12".
        const int n = std::snprintf(queue + used, sizeof(queue) - used, i == 0 ? "%d" : ",%d", int(ids[i]));
        if (n <= 0 || used + size_t(n) >= sizeof(queue)) {
            queue[used] = '\0'; // a number that does not fit is left out whole
            break;
        }
        used += size_t(n);
    }
    packet.SetString("QUEUE", queue);
}

// ---------------------------------------------------------------- decoders

void LobbyReply::DecodeHead(const Packet& p) {
    lid = p.GetNumber("LID", 0);
    gid = p.GetNumber("GID", 0);
    // The record keeps a pointer to the packet, not a copy. Whoever reads through it later, as
    // LobbyEnterRequest::GetGroup does, needs the packet to be still alive.
    packet = &p;
}

void LobbyGame::Decode(const Packet& p) {
    DecodeHead(p);
    attributes.Load(p, "B-U-", "");
    Copy(p, "N", name, sizeof(name));
    Copy(p, "TYPE", type, sizeof(type));
    pType = std::strcmp(type, "P") == 0;
    Copy(p, "I", i, sizeof(i));
    // The parameter hides the member of the same name, hence the explicit this.
    this->p = p.GetNumber("P", 0);
    pw = p.GetNumber("PW", 0) != 0;
    mp = p.GetNumber("MP", 0);
    ap = p.GetNumber("AP", 0);
    maxObservers = p.GetNumber("B-maxObservers", 0);
    numObservers = p.GetNumber("B-numObservers", 0);
    jp = p.GetNumber("JP", 0);
    qp = p.GetNumber("QP", 0);
    Copy(p, "HN", hn, sizeof(hn));
    hu = p.GetInt64("HU", 0);
    Copy(p, "V", v, sizeof(v));
    Copy(p, "B-version", version, sizeof(version));
    f = p.GetNumber("F", 0) != 0;
    nf = p.GetNumber("NF", 0);
    Copy(p, "PL", pl, sizeof(pl));
    // The comparison is exact and in upper case, unlike LobbyHostAddress::Decode, which lowers the
    // text first. For any other platform the id is cleared, so nothing stays from an earlier
    // decode.
    if (std::strcmp(pl, "XBOX") == 0)
        Utilities::StringCopy(platformId, sizeof(platformId), i);
    else
        platformId[0] = '\0';
    char join[8];
    // The key here is "J", while LobbyCreateAnswer reads the mode from "JOIN"; both go through
    // LobbyJoinMode.
    Copy(p, "J", join, sizeof(join));
    joinMode = LobbyJoinMode(join);
}

void LobbyGameDetails::Decode(const Packet& p) {
    DecodeHead(p);
    Copy(p, "UGID", ugid, 37);
    details.Load(p, "D-", "");
}

void LobbyPlayer::Decode(const Packet& p) {
    DecodeHead(p);
    pid = p.GetNumber("PID", 0);
    Copy(p, "NAME", name, sizeof(name));
    uid = p.GetInt64("UID", 0);
    attributes.Load(p, "P-", "");
}

void LobbyCreateAnswer::Decode(const Packet& p) {
    DecodeHead(p);
    maxPlayers = p.GetNumber("MAX-PLAYERS", 0);
    Copy(p, "SECRET", secret, sizeof(secret));
    Copy(p, "UGID", ugid, 37);
    char join[8];
    Copy(p, "JOIN", join, sizeof(join));
    joinMode = LobbyJoinMode(join);
    Copy(p, "EKEY", ekey, sizeof(ekey));
}

void LobbyQueueStatus::Decode(const Packet& p) {
    DecodeHead(p);
    char text[32];
    Copy(p, "REASON", text, sizeof(text));
    // True lets a text starting with 'w' count as code 3, which LobbyEnterGame does not accept.
    reason = LobbyReasonCode(text, true);
    position = p.GetNumber("QPOS", 0);
    length = p.GetNumber("QLEN", 0);
}

void LobbyPlayerRef::Decode(const Packet& p) {
    DecodeHead(p);
    pid = p.GetNumber("PID", 0);
}

void LobbyGameReset::Decode(const Packet& p) {
    // Frees the list of an earlier decode, whose pointer ParseList's result would otherwise
    // overwrite. The list pointer must therefore be null or a live array before the first call.
    Release();
    DecodeHead(p);
    attributes.Load(p, "B-U-", "");
    Copy(p, "RT", rt, sizeof(rt));
    maxGameSize = p.GetNumber("B-maxGameSize", 0);
    reserveIds = ParseList<int64_t>(p, "RESERVE-IDS", ',', reserveCount);
}

void LobbyGameReset::Release() {
    FreeList(reserveIds, reserveCount);
}

void LobbyHostTransfer::Decode(const Packet& p) {
    DecodeHead(p);
    hpid = p.GetNumber("HPID", 0);
    Copy(p, "SECRET", secret, sizeof(secret));
    Copy(p, "UGID", ugid, 37);
}

void LobbyHostAddress::Decode(const Packet& p) {
    DecodeHead(p);
    huid = p.GetInt64("HUID", 0);
    Copy(p, "I", i, sizeof(i));
    Copy(p, "PL", pl, sizeof(pl));
    // Lowering the text makes the comparisons below hold for any letter case. The cast keeps
    // negative char values away from tolower, which is undefined for them.
    for (char* c = pl; *c != '\0'; ++c)
        *c = char(std::tolower(uint8_t(*c)));
    port = p.GetNumber("P", 0);
    platformIdText[0] = '\0';
    platformId = 0;
    if (std::strcmp(pl, "xbox") == 0 || std::strcmp(pl, "xbox360") == 0) {
        if (pl[4] == '\0')
            Utilities::StringCopy(platformIdText, sizeof(platformIdText), i);
        else
            platformId = p.GetInt64("I", 0);
        // These platforms get no internal address, and clearing it here keeps the parse below from
        // seeing the text of an earlier decode.
        internalIp[0] = '\0';
        internalPort = 0;
    } else {
        Copy(p, "INT-IP", internalIp, sizeof(internalIp));
        internalPort = p.GetNumber("INT-PORT", 0);
    }
    // Both addresses start fresh, so a parse that sets nothing cannot leave the old address in
    // place. The parses come last because they need the texts and ports filled in above.
    internal = InetAddress();
    external = InetAddress();
    internal.Parse(internalIp, uint16_t(internalPort));
    external.Parse(i, uint16_t(port));
}

void LobbyEnterGame::Decode(const Packet& p) {
    // The host part, lobby and game ids included, is decoded by the base; the qualified call adds
    // to it instead of calling this method again.
    LobbyHostAddress::Decode(p);
    pid = p.GetNumber("PID", 0);
    Copy(p, "TICKET", ticket, sizeof(ticket));
    Copy(p, "UGID", ugid, 37);
    Copy(p, "EKEY", ekey, sizeof(ekey));
    char text[32];
    Copy(p, "REASON", text, sizeof(text));
    reason = LobbyReasonCode(text, false);
}

void LobbyEnterRequest::Decode(const Packet& p) {
    DecodeHead(p);
    Copy(p, "NAME", name, sizeof(name));
    uid = p.GetInt64("UID", 0);
    pid = p.GetNumber("PID", 0);
    Copy(p, "TICKET", ticket, sizeof(ticket));
    Copy(p, "IP", ip, sizeof(ip));
    external = InetAddress();
    external.Parse(ip, uint16_t(p.GetNumber("PORT", 0)));
    internal = InetAddress();
    // Records whether the key was there at all, so a reader can tell a missing internal address
    // from one that was sent but is empty.
    hasInternal = p.FindValue("R-INT-IP") != nullptr;
    internalIp[0] = '\0';
    if (hasInternal) {
        Copy(p, "R-INT-IP", internalIp, sizeof(internalIp));
        internal.Parse(internalIp, uint16_t(p.GetNumber("R-INT-PORT", 0)));
    }
    xuid = p.GetInt64("XUID", 0);
    attributes.Load(p, "R-U-", "");
    rXuid = p.GetInt64("R-XUID", 0);
    rUid = p.GetInt64("R-UID", 0);
    Copy(p, "R-USER", rUser, sizeof(rUser));
    // Only the count is taken here, and a negative one becomes 0. The ids stay in the packet and
    // are read one at a time by GetGroup.
    groupCount = p.GetNumber("GROUP.[]", 0);
    if (groupCount < 0) groupCount = 0;
    groupId = p.GetInt64("R-GROUPID", 0);
    char type[8];
    Copy(p, "PTYPE", type, sizeof(type));
    // True for the "O" that EgamBase sends for player type 1; "P" or a missing key gives false.
    oType = type[0] == 'O';
}

// Reads from the packet kept by DecodeHead, so it works only while that packet lives. The index is
// not held against groupCount; one with no key gives 0.
int64_t LobbyEnterRequest::GetGroup(int32_t index) const {
    if (packet == nullptr) return 0;
    char key[24];
    std::snprintf(key, sizeof(key), "GROUP.%i", int(index));
    return packet->GetInt64(key, 0);
}

void LobbyQueueEntry::Decode(const Packet& p) {
    Release();
    DecodeHead(p);
    pid = p.GetNumber("PID", 0);
    uid = p.GetInt64("UID", 0);
    Copy(p, "NAME", name, sizeof(name));
    groupId = p.GetInt64("R-GROUPID", 0);
    attributes.Load(p, "R-U-", "");
    // 32-bit numbers, each widened with its sign.
    int32_t* narrow = ParseList<int32_t>(p, "GROUP", ',', groupCount);
    // Release has already cleared the list and ParseList has set the count to 0, so the entry is
    // left with no group.
    if (narrow == nullptr) return;
    // The entry owns this wider array until Release. If it cannot be had the count goes back to 0,
    // so the count never promises ids that are not there.
    group = static_cast<int64_t*>(Allocator::Alloc(uint32_t(groupCount) * sizeof(int64_t)));
    if (group == nullptr)
        groupCount = 0;
    else
        for (int32_t i = 0; i < groupCount; ++i)
            group[i] = narrow[i];
    // The narrow list is only a step on the way and is freed whether or not the wide one could be
    // had.
    Allocator::Free(narrow);
}

void LobbyQueueEntry::Release() {
    FreeList(group, groupCount);
}

// Release comes first because both lists are replaced. The separators differ: RESERVE is split at
// commas, CANCEL at semicolons.
void LobbyReservation::Decode(const Packet& p) {
    Release();
    lid = p.GetNumber("LID", 0);
    gid = p.GetNumber("GID", 0);
    reserve = ParseList<int32_t>(p, "RESERVE", ',', reserveCount);
    cancel = ParseList<int32_t>(p, "CANCEL", ';', cancelCount);
}

void LobbyReservation::Release() {
    FreeList(reserve, reserveCount);
    FreeList(cancel, cancelCount);
}

// Reads CANCEL as LobbyReservation does, split at semicolons, but looks for no RESERVE list. The
// old list is freed before the new one is stored.
void LobbyReservationCancel::Decode(const Packet& p) {
    Release();
    lid = p.GetNumber("LID", 0);
    gid = p.GetNumber("GID", 0);
    cancel = ParseList<int32_t>(p, "CANCEL", ';', cancelCount);
}

void LobbyReservationCancel::Release() {
    FreeList(cancel, cancelCount);
}

} // namespace Zorv
