/*
 * Writes append to the end of one vector while reads move an index forward through that same
 * vector, so a test can fill a stream and then read its own output back. Wider integers break down
 * into 16-bit halves, and the integer reads all end in ReadBytes, the one place that checks bounds
 * and sets the error.
 */
#pragma once
// A byte stream for the layer's stream forms, big-endian as the peer
// streams; a nested value is written and read in place.
#include "online/service/PeerStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace svctest {

struct ByteStream : Zorv::IPeerStreamWriter, Zorv::IPeerStreamReader {
    std::vector<uint8_t> bytes;
    size_t read = 0;
    int32_t error = 0;
    void Write16(uint16_t v) override { bytes.insert(bytes.end(), {uint8_t(v >> 8), uint8_t(v)}); }
    void Write32(uint32_t v) override {
        Write16(uint16_t(v >> 16));
        Write16(uint16_t(v));
    }
    void Write64(uint64_t v) override {
        Write32(uint32_t(v >> 32));
        Write32(uint32_t(v));
    }
    void WriteBytes(const void* p, int32_t n) override {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    }
    void WriteNested(const Zorv::Serializable& value) override { value.Write(*this); }
    uint16_t Read16() override {
        // Zeroed because a failed ReadBytes leaves the buffer untouched, so a read past the end
        // yields 0.
        uint8_t b[2] = {};
        ReadBytes(b, 2);
        return uint16_t(b[0] << 8 | b[1]);
    }
    uint32_t Read32() override { return uint32_t(Read16()) << 16 | Read16(); }
    uint64_t Read64() override { return uint64_t(Read32()) << 32 | Read32(); }
    void ReadBytes(void* p, int32_t n) override {
        // The error sticks: after one read past the end, later reads fail too, even those that
        // would fit. With 3 bytes held and read at 2, asking for 2 fails as 4 > 3, and read stays
        // at 2.
        if (error != 0 || read + size_t(n) > bytes.size()) {
            error = Zorv::kStreamReadPastEnd;
            return;
        }
        std::memcpy(p, bytes.data() + read, size_t(n));
        read += size_t(n);
    }
    void ReadNested(Zorv::Serializable& value) override { value.Read(*this); }
    int32_t Error() const override { return error; }
};

} // namespace svctest
