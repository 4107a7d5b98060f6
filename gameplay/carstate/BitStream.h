#pragma once
// A fixed 2,048-byte buffer written and read bit by bit: the form in which
// car states are stored in ghost recordings and every online peer message is
// built. Bit k is bit 7 - (k mod 8) of byte k / 8, and values go most
// significant bit first.
//
// Streams come from the network and from files, so nothing here touches a
// byte outside the buffer: a write that would pass its end is refused, and a
// read past the written bits yields zeros. Either marks the stream failed,
// and a message read from a failed stream is refused by its reader.
#include "gameplay/carstate/Quantizer.h"

#include <cstdint>

class BitStream {
public:
    static constexpr int kBytes = 2048;
    static constexpr int kBits = kBytes * 8;

    BitStream() { Reset(); }

    // Write and read positions 0, first byte 0, not failed.
    void Reset();

    // Copies length bytes to the start of the buffer and sets the write
    // position after them; the read position is left as it is. A length
    // outside 0..2,048 copies nothing and marks the stream failed.
    bool Assign(const void* bytes, int length);

    // Appends the low n bits of value, n from 1 to 32.
    void WriteBits(uint32_t value, int n);
    // The next n bits (1 to 32), zero-extended; bits past the written ones
    // read as zeros.
    uint32_t ReadBits(int n) {
        if (n >= 1 && n <= 32 && n <= writePosition_ - readPosition_) {
            const uint32_t value = Gather(readPosition_, n);
            readPosition_ += n;
            return value;
        }
        return ReadBitsPastEnd(n);
    }
    // As ReadBits without moving the read position.
    uint32_t PeekBits(int n);

    // A 16-bit length, then each byte as 8 bits.
    void WriteBytes16(const void* bytes, int length);
    // Reads a signed 16-bit length; 0 or below is returned with nothing more
    // read. Otherwise that many bytes are stored in destination, which holds
    // capacity bytes. A length above the capacity stores nothing, skips the
    // bytes, marks the stream failed and returns -1.
    int ReadBytes16(void* destination, int capacity);

    // WriteBytes16 of the characters of text without its terminator.
    void WriteString16(const char* text);
    // ReadBytes16 into destination with a terminator after the characters;
    // capacity counts the terminator. An empty text for a length of 0 or
    // below, or for one that does not fit or holds a zero byte (-1
    // returned, stream failed).
    int ReadString16(char* destination, int capacity);

    // The 32 bits of an IEEE-754 single-precision value.
    void WriteFloat(float x);
    float ReadFloat();

    // Reads the quantiser's bit count and dequantises it.
    float ReadQuantized(const FloatQuantizer& quantizer) {
        return quantizer.Dequantize(ReadBits(quantizer.bits));
    }

    int GetWritePosition() const { return writePosition_; }
    int GetReadPosition() const { return readPosition_; }
    // Bytes holding the written bits.
    int GetByteCount() const { return (writePosition_ + 7) / 8; }
    const uint8_t* GetBuffer() const { return buffer_; }
    // True once a write did not fit or a read went past the written bits.
    bool Failed() const { return failed_; }

private:
    // The n bits (1 to 32) from position on, all of them written ones.
    uint32_t Gather(int position, int n) const {
        const int first = position >> 3;
        const int offset = position & 7;
        const int count = (offset + n + 7) >> 3; // at most 5 bytes
        uint64_t word = 0;
        for (int k = 0; k < count; ++k)
            word = (word << 8) | buffer_[first + k];
        word >>= count * 8 - offset - n;
        return uint32_t(word & ((uint64_t(1) << n) - 1));
    }
    uint32_t ReadBitsPastEnd(int n);
    void Skip(int bits);

    uint8_t buffer_[kBytes];
    int32_t writePosition_;
    int32_t readPosition_;
    bool failed_;
};
