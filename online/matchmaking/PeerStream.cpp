/*
 * Packs values into a caller's buffer and unpacks them again, highest byte first. Writes pass
 * through Room and reads through Take, which check the space before a byte moves and record the
 * first failure. Callers can therefore chain calls and ask Error() once at the end. A failed read
 * yields zeros, so a zero counts as data only while the error is 0.
 */
#include "online/matchmaking/PeerStream.h"

#include <cstring>

namespace Zorv {

PeerStreamWriter::PeerStreamWriter(void* buffer, int32_t capacity)
    : buffer_(static_cast<uint8_t*>(buffer)), capacity_(capacity < 0 || buffer == nullptr ? 0 : capacity) {}

bool PeerStreamWriter::Room(int32_t count) {
    if (error_ != 0) return false;
    // Comparing with the space left, instead of adding count to position_, cannot overflow for a
    // huge count.
    if (count < 0 || count > capacity_ - position_) {
        error_ = kStreamReadPastEnd;
        return false;
    }
    return true;
}

void PeerStreamWriter::Write16(uint16_t value) {
    if (!Room(2)) return;
    buffer_[position_++] = uint8_t(value >> 8);
    buffer_[position_++] = uint8_t(value);
}

void PeerStreamWriter::Write32(uint32_t value) {
    if (!Room(4)) return;
    for (int shift = 24; shift >= 0; shift -= 8)
        buffer_[position_++] = uint8_t(value >> shift);
}

void PeerStreamWriter::Write64(uint64_t value) {
    if (!Room(8)) return;
    for (int shift = 56; shift >= 0; shift -= 8)
        buffer_[position_++] = uint8_t(value >> shift);
}

void PeerStreamWriter::WriteBytes(const void* bytes, int32_t count) {
    if (!Room(count)) return;
    if (count > 0) std::memcpy(buffer_ + position_, bytes, size_t(count));
    position_ += count;
}

// Leaves two bytes open, lets the value write itself, then fills in the length. A value of 6 bytes
// begun at position 10 takes 12 to 17, and 00 06 goes to 10 and 11.
void PeerStreamWriter::WriteNested(const Serializable& value) {
    if (!Room(2)) return;
    const int32_t lengthAt = position_;
    position_ += 2;
    value.Write(*this);
    if (error_ != 0) return;
    const int32_t length = position_ - lengthAt - 2;
    if (length > 0xFFFF) {
        error_ = kStreamNestedOverrun;
        return;
    }
    buffer_[lengthAt] = uint8_t(length >> 8);
    buffer_[lengthAt + 1] = uint8_t(length);
}

PeerStreamReader::PeerStreamReader(const void* buffer, int32_t length)
    : buffer_(static_cast<const uint8_t*>(buffer)), length_(length < 0 || buffer == nullptr ? 0 : length),
      limit_(length_) {}

const uint8_t* PeerStreamReader::Take(int32_t count) {
    if (error_ != 0) return nullptr;
    if (count < 0 || count > limit_ - position_) {
        error_ = overrunError_;
        return nullptr;
    }
    const uint8_t* p = buffer_ + position_;
    position_ += count;
    return p;
}

uint16_t PeerStreamReader::Read16() {
    const uint8_t* p = Take(2);
    return p != nullptr ? uint16_t(p[0] << 8 | p[1]) : 0;
}

uint32_t PeerStreamReader::Read32() {
    const uint8_t* p = Take(4);
    if (p == nullptr) return 0;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t PeerStreamReader::Read64() {
    const uint8_t* p = Take(8);
    if (p == nullptr) return 0;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

void PeerStreamReader::ReadBytes(void* bytes, int32_t count) {
    const uint8_t* p = Take(count);
    if (p == nullptr) {
        if (count > 0 && bytes != nullptr) std::memset(bytes, 0, size_t(count));
        return;
    }
    if (count > 0) std::memcpy(bytes, p, size_t(count));
}

void PeerStreamReader::ReadNested(Serializable& value) {
    const uint16_t room = Read16();
    if (error_ != 0) return;
    if (room > limit_ - position_) {
        error_ = overrunError_;
        return;
    }
    const int32_t outerLimit = limit_;
    const int32_t outerOverrun = overrunError_;
    const int32_t end = position_ + room;
    // The value sees the end of its room as the end of the buffer: with room 8 at position 12 the
    // limit is 20, and a Read32 at 18 fails with the nested error. The outer limit and error code
    // are put back afterwards, so rooms can nest.
    limit_ = end;
    overrunError_ = kStreamNestedOverrun;
    value.Read(*this);
    limit_ = outerLimit;
    overrunError_ = outerOverrun;
    // Bytes of the room the value did not read are skipped.
    if (error_ == 0) position_ = end;
}

} // namespace Zorv
