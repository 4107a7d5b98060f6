#pragma once
// The numbered game data of the tests' message storms: a kind byte (1
// reliable, 2 not), a sequence number and a check word of the number and
// the sender, 9 bytes in all.
#include "online/matchmaking/gamemanager/PacketBuffer.h"

#include <cstdint>

namespace meshtest {

constexpr uint8_t kStormReliable = 1;
constexpr uint8_t kStormUnreliable = 2;

inline uint32_t StormCheck(uint32_t seq, int32_t sender) {
    return seq * 2654435761u ^ uint32_t(sender);
}

inline void WriteStormMessage(Zorv::GameManagerPacketBuffer& out, uint8_t kind, uint32_t seq,
                              int32_t sender) {
    out.WriteU8(kind);
    out.WriteU32(seq);
    out.WriteU32(StormCheck(seq, sender));
}

// False for a message that is not one whole, undamaged storm message of
// the sender.
inline bool ReadStormMessage(const void* data, int32_t length, int32_t sender, uint8_t* kind, uint32_t* seq) {
    Zorv::GameManagerPacketBuffer reader(data, length);
    *kind = reader.ReadU8();
    *seq = reader.ReadU32();
    const uint32_t check = reader.ReadU32();
    return reader.Error() == 0 && length == 9 && check == StormCheck(*seq, sender) &&
           (*kind == kStormReliable || *kind == kStormUnreliable);
}

} // namespace meshtest
