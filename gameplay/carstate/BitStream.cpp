#include "gameplay/carstate/BitStream.h"

#include <cstring>

void BitStream::Reset() {
    writePosition_ = 0;
    readPosition_ = 0;
    buffer_[0] = 0;
    failed_ = false;
}

bool BitStream::Assign(const void* bytes, int length) {
    if (length < 0 || length > kBytes || (length > 0 && bytes == nullptr)) {
        failed_ = true;
        return false;
    }
    if (length > 0) std::memcpy(buffer_, bytes, size_t(length));
    writePosition_ = length * 8;
    return true;
}

void BitStream::WriteBits(uint32_t value, int n) {
    if (n < 1 || n > 32 || writePosition_ + n > kBits) {
        failed_ = true;
        return;
    }
    // The n bits at the top of a 64-bit word, so that shifting by a whole
    // word never happens.
    uint64_t bits = uint64_t(value) << (64 - n);
    int index = writePosition_ >> 3;
    int remaining = n;
    const int used = writePosition_ & 7;
    if (used != 0) {
        buffer_[index] = uint8_t(buffer_[index] | uint8_t(bits >> (56 + used)));
        bits <<= 8 - used;
        remaining -= 8 - used;
        ++index;
    }
    // Whole bytes by assignment; the last one (possibly all zeros) clears the
    // low bits the next write ORs into. It is not stored past the buffer.
    for (;;) {
        if (index < kBytes) buffer_[index] = uint8_t(bits >> 56);
        if (remaining <= 8) break;
        bits <<= 8;
        remaining -= 8;
        ++index;
    }
    writePosition_ += n;
}

uint32_t BitStream::PeekBits(int n) {
    if (n < 1 || n > 32) {
        failed_ = true;
        return 0;
    }
    const int available = writePosition_ - readPosition_;
    if (n <= available) return Gather(readPosition_, n);
    failed_ = true;
    if (available <= 0) return 0;
    return Gather(readPosition_, available) << (n - available);
}

// ReadBits for a bad width or a read that passes the written bits.
uint32_t BitStream::ReadBitsPastEnd(int n) {
    const uint32_t value = PeekBits(n);
    if (n >= 1 && n <= 32) Skip(n);
    return value;
}

// Moves the read position on by bits, never past the written bits.
void BitStream::Skip(int bits) {
    if (bits < 0) return;
    if (bits > writePosition_ - readPosition_) {
        failed_ = true;
        if (readPosition_ < writePosition_) readPosition_ = writePosition_;
        return;
    }
    readPosition_ += bits;
}

void BitStream::WriteBytes16(const void* bytes, int length) {
    if (length > 0 && (bytes == nullptr || length > 0x7FFF || writePosition_ + 16 + length * 8 > kBits)) {
        failed_ = true;
        return;
    }
    WriteBits(uint32_t(length) & 0xFFFF, 16);
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (int k = 0; k < length; ++k)
        WriteBits(p[k], 8);
}

int BitStream::ReadBytes16(void* destination, int capacity) {
    const int length = int16_t(uint16_t(ReadBits(16)));
    if (length <= 0) return length;
    if (length > capacity || destination == nullptr) {
        Skip(length * 8);
        failed_ = true;
        return -1;
    }
    uint8_t* p = static_cast<uint8_t*>(destination);
    for (int k = 0; k < length; ++k)
        p[k] = uint8_t(ReadBits(8));
    return length;
}

void BitStream::WriteString16(const char* text) {
    WriteBytes16(text, text != nullptr ? int(std::strlen(text)) : 0);
}

int BitStream::ReadString16(char* destination, int capacity) {
    const int length = ReadBytes16(destination, capacity > 0 ? capacity - 1 : 0);
    if (destination != nullptr && capacity > 0) destination[length > 0 ? length : 0] = '\0';
    // A text holds no zero byte: one inside would cut it short of what was
    // sent (the peer writes the text's own length).
    if (!failed_ && destination != nullptr && length > 0 &&
        std::memchr(destination, 0, size_t(length)) != nullptr) {
        failed_ = true;
        destination[0] = '\0';
        return -1;
    }
    return length;
}

void BitStream::WriteFloat(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    WriteBits(bits, 32);
}

float BitStream::ReadFloat() {
    const uint32_t bits = ReadBits(32);
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}
