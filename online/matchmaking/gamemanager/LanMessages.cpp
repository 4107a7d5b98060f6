/*
 * Turns LAN messages into bytes and back. Each message is a type byte followed by the fields of
 * that type, with no field names or lengths of its own, so the writing and reading switches must
 * keep the same order and widths. Errors gather in the packet buffer and are returned at the end.
 * Reading fills the fields its type carries and leaves the others with their earlier values, so a
 * caller looks at the return value and the type before anything else.
 */
#include "online/matchmaking/gamemanager/LanMessages.h"

#include <cstring>

namespace Zorv {

namespace {

// Null is stored as an empty text and longer texts are cut. strncpy writes no terminator when the
// source fills the room, hence the explicit zero.
void CopyText(char* destination, const char* source) {
    std::strncpy(destination, source != nullptr ? source : "", kLanTextSize - 1);
    destination[kLanTextSize - 1] = 0;
}

// Taking the array by reference makes a buffer of another size fail to compile, so the limit
// always belongs to the array it is used on.
void ReadText(GameManagerPacketBuffer& in, char (&text)[kLanTextSize]) {
    in.ReadString(text, kLanTextSize - 1);
}

// Shared by the game info and game data messages; a change here needs the same change in ReadGame,
// and alters both messages.
void WriteGame(const LanGameRecord& g, GameManagerPacketBuffer& out) {
    out.WriteS32(g.gid);
    out.WriteString(g.name);
    out.WriteS8(g.type);
    out.WriteU16(g.participantCapacity);
    out.WriteU16(g.participants);
    out.WriteU16(g.observerCapacity);
    out.WriteU16(g.observers);
    out.WriteU16(g.linkPort);
    out.WriteU16(g.connected);
    out.WriteU16(g.listed);
    out.WriteString(g.hostName);
    out.WriteS64(g.hostUserId);
    out.WriteString(g.version);
    out.WriteS8(g.access);
    out.WriteAttributeList(g.attributes);
}

void ReadGame(GameManagerPacketBuffer& in, LanGameRecord& g) {
    g.gid = in.ReadS32();
    ReadText(in, g.name);
    g.type = in.ReadS8();
    g.participantCapacity = in.ReadU16();
    g.participants = in.ReadU16();
    g.observerCapacity = in.ReadU16();
    g.observers = in.ReadU16();
    g.linkPort = in.ReadU16();
    g.connected = in.ReadU16();
    g.listed = in.ReadU16();
    ReadText(in, g.hostName);
    g.hostUserId = in.ReadS64();
    ReadText(in, g.version);
    g.access = in.ReadS8();
    // The record may still hold the pairs of an earlier message, so the list is emptied before
    // reading.
    g.attributes.count = 0;
    in.ReadAttributeList(g.attributes);
}

} // namespace

// An index outside the list gives two empty texts, so the outputs are always set.
void LanAttributes::PairAt(int32_t index, char (&key)[kTextSize], char (&value)[kTextSize]) const {
    if (index < 0 || index >= count) {
        key[0] = value[0] = 0;
        return;
    }
    std::memcpy(key, keys[index], kTextSize);
    std::memcpy(value, values[index], kTextSize);
}

// A full list drops the pair without a sign to the caller. Equal keys are not merged: both are
// stored, and Find returns the first.
void LanAttributes::AddPair(const char* key, const char* value) {
    if (count >= kMaxPairs) return;
    CopyText(keys[count], key);
    CopyText(values[count], value);
    ++count;
}

// The result points into this object and lasts only as long as the pair does. Null means no such
// key, which differs from a key with an empty value.
const char* LanAttributes::Find(const char* key) const {
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(keys[i], key) == 0) return values[i];
    return nullptr;
}

int32_t WriteLanMessage(const LanMessage& m, GameManagerPacketBuffer& out) {
    // Refused before anything is written, so the buffer is left as it was.
    if (m.type < 0 || m.type >= kLanMessageTypeCount) return kLanUnknownType;
    out.WriteU8(uint8_t(kLanTypeBase + m.type));
    switch (m.type) {
    case kLanGameQuery: {
        // Queries and game infos carry the id in 16 bits, the other requests in 32. An id up to
        // 65535 comes back unchanged; 70000 would come back as 4464.
        out.WriteU16(uint16_t(m.tid));
        out.WriteS8(m.gameType);
        out.WriteBool(m.notFull);
        out.WriteBool(m.notPrivate);
        out.WriteS32(m.minimumSize);
        // The count written must equal the number of names that follow, or the reader would take
        // the filters for names. A count of -1 is sent as 0, one above the limit as the limit.
        const int32_t n = m.favouriteCount < 0                   ? 0
                          : m.favouriteCount > kLanMaxFavourites ? kLanMaxFavourites
                                                                 : m.favouriteCount;
        out.WriteU16(uint16_t(n));
        for (int32_t i = 0; i < n; ++i)
            out.WriteString(m.favourites[i]);
        out.WriteAttributeList(m.filters);
        break;
    }
    case kLanGameInfo:
        out.WriteU16(uint16_t(m.tid));
        WriteGame(m.game, out);
        break;
    case kLanGameDataRequest:
        out.WriteS32(m.tid);
        out.WriteS32(m.gid);
        break;
    case kLanGameData: {
        out.WriteS32(m.tid);
        out.WriteBool(m.found);
        // A game not found ends the message after the flag; the reader stops at the same place.
        if (!m.found) break;
        WriteGame(m.game, out);
        out.WriteAttributeList(m.details);
        const int32_t n = m.playerCount < 0                ? 0
                          : m.playerCount > kLanMaxPlayers ? kLanMaxPlayers
                                                           : m.playerCount;
        out.WriteU16(uint16_t(n));
        for (int32_t i = 0; i < n; ++i) {
            out.WriteU16(m.players[i].id);
            out.WriteS64(m.players[i].userId);
            out.WriteString(m.players[i].name);
            out.WriteAttributeList(m.players[i].attributes);
        }
        break;
    }
    case kLanEnterRequest:
        out.WriteS32(m.tid);
        out.WriteS32(m.gid);
        out.WriteString(m.name);
        out.WriteS64(m.userId);
        out.WriteBool(m.observer);
        out.WriteAttributeList(m.entrant);
        break;
    case kLanEnterResult:
        out.WriteS32(m.tid);
        out.WriteS8(m.result);
        out.WriteS32(m.gid);
        break;
    case kLanEnterGrant:
        out.WriteS32(m.gid);
        out.WriteBool(m.allowed);
        // The flag decides which fields follow, and the reader branches on it in the same way.
        if (m.allowed) {
            out.WriteU32(m.playerId);
            out.WriteU16(m.port);
            out.WriteS64(m.hostUserId);
        } else {
            out.WriteS32(m.reason);
        }
        break;
    case kLanCancelEnter:
    case kLanGameRemoved:
    case kLanHostAcknowledge:
        out.WriteS32(m.gid);
        break;
    case kLanHostLost:
        out.WriteS32(m.gid);
        out.WriteU32(m.hostPlayerId);
        break;
    case kLanHostTransferStart:
        out.WriteS32(m.gid);
        out.WriteU32(m.hostPlayerId);
        out.WriteBool(m.keep);
        break;
    case kLanHostTransferFinish:
        // A game id holds its host's LAN id above the low 8 bits, so a new host means a new id:
        // game 1283 of LAN id 5 could become 2305 under LAN id 9. Both are sent so that receivers
        // can find the game under its old id.
        out.WriteS32(m.gid);
        out.WriteS32(m.newGid);
        out.WriteU16(m.port);
        out.WriteS64(m.hostUserId);
        break;
    default:
        break;
    }
    // Single writes are not checked above; a message that did not fit shows here, so its bytes
    // must not be sent unless this is 0.
    return out.Error();
}

int32_t ReadLanMessage(const uint8_t* data, int32_t length, LanMessage& m) {
    GameManagerPacketBuffer in(data, length);
    const uint8_t typeByte = in.ReadU8();
    if (in.Error() != 0) return in.Error();
    m.type = int32_t(typeByte) - kLanTypeBase;
    // The byte is compared as well because one below the base gives a negative type. On this
    // return m.type already holds the value out of range.
    if (typeByte < kLanTypeBase || m.type >= kLanMessageTypeCount) return kLanUnknownType;
    switch (m.type) {
    case kLanGameQuery: {
        m.tid = in.ReadU16();
        m.gameType = in.ReadS8();
        m.notFull = in.ReadU8() != 0;
        m.notPrivate = in.ReadU8() != 0;
        m.minimumSize = in.ReadS32();
        const int32_t n = in.ReadU16();
        m.favouriteCount = 0;
        // The count comes from the network, so the loop also ends at the first read error instead
        // of running up to 65535 times over a short message.
        for (int32_t i = 0; i < n && in.Error() == 0; ++i) {
            // Names past the record's room are read and dropped.
            char name[kLanTextSize];
            ReadText(in, name);
            if (in.Error() == 0 && m.favouriteCount < kLanMaxFavourites)
                std::memcpy(m.favourites[m.favouriteCount++], name, kLanTextSize);
        }
        m.filters.count = 0;
        in.ReadAttributeList(m.filters);
        break;
    }
    case kLanGameInfo:
        m.tid = in.ReadU16();
        ReadGame(in, m.game);
        // Copied out of the record so that the game id is found in the same field as for the other
        // messages.
        m.gid = m.game.gid;
        break;
    case kLanGameDataRequest:
        m.tid = in.ReadS32();
        m.gid = in.ReadS32();
        break;
    case kLanGameData: {
        m.tid = in.ReadS32();
        // Exactly 1 counts as found here, while the other flags take any value but 0.
        m.found = in.ReadU8() == 1;
        m.playerCount = 0;
        // The game id is not set on this path and keeps its earlier value; the transaction id is
        // what ties the answer to its request.
        if (!m.found) break;
        ReadGame(in, m.game);
        m.gid = m.game.gid;
        m.details.count = 0;
        in.ReadAttributeList(m.details);
        const int32_t n = in.ReadU16();
        if (in.Error() != 0) break;
        // Unlike surplus favourites, too many players refuse the whole message. The player count
        // is still 0 from above.
        if (n > kLanMaxPlayers) return kLanTooManyPlayers;
        for (int32_t i = 0; i < n && in.Error() == 0; ++i) {
            LanPlayerRecord& p = m.players[i];
            p.id = in.ReadU16();
            p.userId = in.ReadS64();
            ReadText(in, p.name);
            p.attributes.count = 0;
            in.ReadAttributeList(p.attributes);
        }
        m.playerCount = n;
        break;
    }
    case kLanEnterRequest:
        m.tid = in.ReadS32();
        m.gid = in.ReadS32();
        ReadText(in, m.name);
        m.userId = in.ReadS64();
        m.observer = in.ReadU8() != 0;
        m.entrant.count = 0;
        in.ReadAttributeList(m.entrant);
        break;
    case kLanEnterResult:
        m.tid = in.ReadS32();
        m.result = in.ReadS8();
        m.gid = in.ReadS32();
        break;
    case kLanEnterGrant:
        m.gid = in.ReadS32();
        m.allowed = in.ReadU8() != 0;
        // The fields of the branch not taken keep earlier values: a reason means nothing when
        // allowed, a player id or port nothing when refused.
        if (m.allowed) {
            m.playerId = in.ReadU32();
            m.port = in.ReadU16();
            m.hostUserId = in.ReadS64();
        } else {
            m.reason = in.ReadS32();
        }
        break;
    case kLanCancelEnter:
    case kLanGameRemoved:
    case kLanHostAcknowledge:
        m.gid = in.ReadS32();
        break;
    case kLanHostLost:
        m.gid = in.ReadS32();
        m.hostPlayerId = in.ReadU32();
        break;
    case kLanHostTransferStart:
        m.gid = in.ReadS32();
        m.hostPlayerId = in.ReadU32();
        m.keep = in.ReadU8() != 0;
        break;
    case kLanHostTransferFinish:
        m.gid = in.ReadS32();
        m.newGid = in.ReadS32();
        m.port = in.ReadU16();
        m.hostUserId = in.ReadS64();
        break;
    default:
        break;
    }
    // The loop may have stopped partway with the full count already stored. Setting it to 0 keeps
    // half-read players, and entries left from an earlier message, from being taken as this
    // game's.
    if (in.Error() != 0 && m.type == kLanGameData) m.playerCount = 0;
    return in.Error();
}

} // namespace Zorv
