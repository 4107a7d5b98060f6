/*
 * Converts packet records to and from an ordered run of typed values in a GameManagerPacketBuffer.
 * No field is tagged or skipped by name, so the order and width of the calls are the format, and
 * each writer must change together with its reader. A roster element travels alone or nested in
 * HostHello and JoinAnnouncement through WriteObject and ReadObject. The Read methods return
 * nothing and store values without range checks: the caller looks at the buffer's error first,
 * then calls Fits or FitsTables before using slots or capacities as table bounds.
 */
#include "online/matchmaking/gamemanager/SystemPackets.h"

#include <cstring>

namespace Zorv {

int32_t RosterElement::WriteTo(GameManagerPacketBuffer& b) const {
    b.WriteS32(playerId);
    b.WriteS32(slotIndex);
    b.WriteS32(voiceSlot);
    b.WriteString(userName);
    b.WriteS64(userId);
    b.WriteS8(state);
    b.WriteU64(userValue);
    b.WriteS8(type);
    b.WriteS8(address.kind);
    // Kind 2 passes the address as four raw bytes, with no integer conversion, followed by one
    // port. Other kinds send two address and port pairs through the integer writers, so the two
    // forms differ in length and the kind must come first.
    if (address.kind == 2) {
        b.WriteBytes(&address.address[0], 4);
        b.WriteU16(address.port[0]);
    } else {
        for (int i = 0; i < 2; ++i) {
            b.WriteU32(address.address[i]);
            b.WriteU16(address.port[i]);
        }
    }
    b.WriteBool(voiceOn);
    b.WriteS64(playgroupId);
    return b.Error();
}

int32_t RosterElement::ReadFrom(GameManagerPacketBuffer& b) {
    playerId = b.ReadS32();
    slotIndex = b.ReadS32();
    voiceSlot = b.ReadS32();
    // Ends the text at once, so a read that stores nothing leaves an empty name and not the
    // previous one. The array has one byte more than the size passed.
    userName[0] = 0;
    b.ReadString(userName, kKeptTextSize);
    userId = b.ReadS64();
    state = b.ReadS8();
    userValue = b.ReadU64();
    type = b.ReadS8();
    // Resets both pairs, so a kind 2 address read into a reused element keeps no old second
    // address or port.
    address = RosterAddress();
    address.kind = b.ReadS8();
    if (address.kind == 2) {
        b.ReadBytes(&address.address[0], 4);
        address.port[0] = b.ReadU16();
    } else if (address.kind == 0) {
        for (int i = 0; i < 2; ++i) {
            address.address[i] = b.ReadU32();
            address.port[i] = b.ReadU16();
        }
    } else if (b.Error() == 0) {
        // The length of an unknown kind's address can't be known, so reading stops here, with
        // voiceOn and playgroupId left as they were. If the buffer already has an error, that
        // error is returned at the end instead.
        return kPacketOverrun;
    }
    voiceOn = b.ReadBool();
    playgroupId = b.ReadS64();
    return b.Error();
}

// With 8 slots, −1 to 7 pass and 8 is refused; with 0 slots only −1 passes.
bool RosterElement::FitsTables(int32_t slotCount, int32_t voiceSlotCount) const {
    return slotIndex >= -1 && slotIndex < slotCount && voiceSlot >= -1 && voiceSlot < voiceSlotCount;
}

void HelloPacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteS16(version);
    b.WriteString(ticket);
}

// The version is stored as received; comparing it with kGameManagerProtocolVersion is left to the
// caller.
void HelloPacket::Read(GameManagerPacketBuffer& b) {
    version = b.ReadS16();
    ticket[0] = 0;
    b.ReadString(ticket, kKeptTextSize);
}

namespace {

void WriteCapacities(GameManagerPacketBuffer& b, const GameProperties& p) {
    b.WriteU16(p.participantCapacity);
    b.WriteBool(p.participantVoice);
    b.WriteU16(p.observerCapacity);
    b.WriteBool(p.observerVoice);
}

void ReadCapacities(GameManagerPacketBuffer& b, GameProperties& p) {
    p.participantCapacity = b.ReadU16();
    p.participantVoice = b.ReadBool();
    p.observerCapacity = b.ReadU16();
    p.observerVoice = b.ReadBool();
}

} // namespace

void HostHelloPacket::Write(GameManagerPacketBuffer& b) const {
    const GameProperties& p = properties;
    b.WriteS16(version);
    b.WriteString(p.name);
    b.WriteS16(creationValue);
    b.WriteS8(p.meshMode);
    b.WriteS8(p.voiceMode);
    b.WriteS8(p.joinPolicy);
    b.WriteU16(p.restrictions);
    b.WriteBool(p.inProgress);
    b.WriteBool(p.rFlag);
    b.WriteBool(p.joinInProgress);
    b.WriteBool(p.presenceJoinable);
    b.WriteS8(p.joinMode);
    b.WriteBool(p.migration);
    WriteCapacities(b, p);
    // A constant zero holds this place; the reader consumes and drops it to stay aligned with the
    // roster count.
    b.WriteU64(0);
    b.WriteU16(rosterCount);
    b.WriteBool(hasHostElement);
    if (hasHostElement) b.WriteObject(host);
}

void HostHelloPacket::Read(GameManagerPacketBuffer& b) {
    GameProperties& p = properties;
    version = b.ReadS16();
    p.name[0] = 0;
    b.ReadString(p.name, kKeptTextSize);
    creationValue = b.ReadS16();
    p.meshMode = b.ReadS8();
    p.voiceMode = b.ReadS8();
    p.joinPolicy = b.ReadS8();
    p.restrictions = b.ReadU16();
    p.inProgress = b.ReadBool();
    p.rFlag = b.ReadBool();
    p.joinInProgress = b.ReadBool();
    p.presenceJoinable = b.ReadBool();
    p.joinMode = b.ReadS8();
    p.migration = b.ReadBool();
    ReadCapacities(b, p);
    b.ReadU64();
    rosterCount = b.ReadU16();
    hasHostElement = b.ReadBool();
    // Without the flag no element follows, and host keeps its earlier contents, so check
    // hasHostElement before using it.
    if (hasHostElement) b.ReadObject(host);
}

// Participants and observers share one table: 8 and 2 give capacity 10, so a roster of 10 fits, 11
// doesn't, and the host's slot may be at most 9. The sum is taken in int, so two 16-bit capacities
// can't wrap.
bool HostHelloPacket::Fits(int32_t maxPlayers) const {
    const int32_t capacity = properties.TotalCapacity();
    if (capacity > maxPlayers || rosterCount > capacity) return false;
    return !hasHostElement || host.FitsTables(capacity, capacity);
}

// The order differs from HostHello's: joinMode precedes joinPolicy and the name comes last. Mesh
// mode, voice mode, inProgress and migration aren't sent, so after a read they hold whatever the
// record had before.
void HostPropertyChangePacket::Write(GameManagerPacketBuffer& b) const {
    const GameProperties& p = properties;
    b.WriteBool(p.rFlag);
    b.WriteBool(p.joinInProgress);
    // Under join policy 0 the receiver is told false even when the record says true; the record
    // itself is unchanged.
    b.WriteBool(p.presenceJoinable && p.joinPolicy != 0);
    b.WriteS8(p.joinMode);
    b.WriteS8(p.joinPolicy);
    b.WriteU16(p.restrictions);
    WriteCapacities(b, p);
    b.WriteString(p.name);
}

void HostPropertyChangePacket::Read(GameManagerPacketBuffer& b) {
    GameProperties& p = properties;
    p.rFlag = b.ReadBool();
    p.joinInProgress = b.ReadBool();
    p.presenceJoinable = b.ReadBool();
    p.joinMode = b.ReadS8();
    p.joinPolicy = b.ReadS8();
    p.restrictions = b.ReadU16();
    ReadCapacities(b, p);
    p.name[0] = 0;
    b.ReadString(p.name, kKeptTextSize);
}

bool HostPropertyChangePacket::Fits(int32_t maxPlayers) const {
    return properties.TotalCapacity() <= maxPlayers;
}

void JoinAnnouncementPacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteS32(playerId);
    b.WriteObject(element);
}

void JoinAnnouncementPacket::Read(GameManagerPacketBuffer& b) {
    playerId = b.ReadS32();
    b.ReadObject(element);
}

void JoinQueryResultPacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteS64(userId);
    b.WriteU8(result);
}

void JoinQueryResultPacket::Read(GameManagerPacketBuffer& b) {
    userId = b.ReadS64();
    result = b.ReadU8();
}

void LeaveAnnouncementPacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteS32(playerId);
    b.WriteS8(reason);
}

void LeaveAnnouncementPacket::Read(GameManagerPacketBuffer& b) {
    playerId = b.ReadS32();
    reason = b.ReadS8();
}

void VoipChangePacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteS32(playerId);
    b.WriteBool(voiceOn);
}

void VoipChangePacket::Read(GameManagerPacketBuffer& b) {
    playerId = b.ReadS32();
    voiceOn = b.ReadBool();
}

void VoipReceiverChangePacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteU8(addCount);
    for (int32_t i = 0; i < addCount; ++i)
        b.WriteS32(add[i]);
    b.WriteU8(removeCount);
    for (int32_t i = 0; i < removeCount; ++i)
        b.WriteS32(remove[i]);
}

// A count is one byte, at most 255, which equals kMaxIds, so neither loop can run past its array.
void VoipReceiverChangePacket::Read(GameManagerPacketBuffer& b) {
    addCount = b.ReadU8();
    for (int32_t i = 0; i < addCount; ++i)
        add[i] = b.ReadS32();
    removeCount = b.ReadU8();
    for (int32_t i = 0; i < removeCount; ++i)
        remove[i] = b.ReadS32();
    // A list cut short voids both: if 3 additions arrive whole but the removals break off, both
    // counts become 0 and no partial change is applied. The ids already stored stay in the arrays
    // but no longer count.
    if (b.Error() != 0) addCount = removeCount = 0;
}

void PlaygroupChangePacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteS32(playerId);
    b.WriteS64(playgroupId);
    b.WriteBool(relay);
}

void PlaygroupChangePacket::Read(GameManagerPacketBuffer& b) {
    playerId = b.ReadS32();
    playgroupId = b.ReadS64();
    relay = b.ReadBool();
}

// The strings, user ids and attribute lists are borrowed pointers, so they must stay valid until
// this returns.
void PlayNowHostHandoverPacket::Write(GameManagerPacketBuffer& b) const {
    b.WriteU16(totalCapacity);
    b.WriteString(resetTag);
    b.WriteString(version);
    b.WriteU8(flag);
    b.WriteU16(reservedCount);
    for (uint16_t i = 0; i < reservedCount && reservedUsers != nullptr; ++i)
        b.WriteS64(reservedUsers[i]);
    if (attributes != nullptr) {
        b.WriteAttributeList(*attributes);
    } else {
        // A single zero byte takes the place of an absent list, so the field is still present and
        // the second list keeps its position.
        b.WriteS8(0);
    }
    if (playNowAttributes != nullptr) {
        b.WriteAttributeList(*playNowAttributes);
    } else {
        b.WriteS8(0);
    }
}

} // namespace Zorv
