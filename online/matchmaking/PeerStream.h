#pragma once
// Big-endian writer and reader over a caller's buffer for peer-to-peer
// messages. Each keeps the first error it meets (-1004 past the end of the
// buffer, -1002 a nested value overran its room) and does nothing after it.
// A nested value sits in a room of its own: a 16-bit length, then its bytes.
#include "online/service/PeerStream.h"

#include <cstdint>

namespace Zorv {

class PeerStreamWriter final : public IPeerStreamWriter {
public:
    PeerStreamWriter(void* buffer, int32_t capacity);

    void Write16(uint16_t value) override;
    void Write32(uint32_t value) override;
    void Write64(uint64_t value) override;
    void WriteBytes(const void* bytes, int32_t count) override;
    void WriteNested(const Serializable& value) override;
    int32_t Error() const override { return error_; }

    int32_t Length() const { return position_; }

private:
    bool Room(int32_t count);

    uint8_t* buffer_;
    int32_t capacity_;
    int32_t position_ = 0;
    int32_t error_ = 0;
};

class PeerStreamReader final : public IPeerStreamReader {
public:
    PeerStreamReader(const void* buffer, int32_t length);

    uint16_t Read16() override;
    uint32_t Read32() override;
    uint64_t Read64() override;
    void ReadBytes(void* bytes, int32_t count) override;
    void ReadNested(Serializable& value) override;
    int32_t Error() const override { return error_; }

    int32_t Position() const { return position_; }

private:
    // Takes count bytes or sets the error for the current limit.
    const uint8_t* Take(int32_t count);

    const uint8_t* buffer_;
    int32_t length_;
    int32_t limit_; // end of the current room
    int32_t position_ = 0;
    int32_t error_ = 0;
    int32_t overrunError_ = kStreamReadPastEnd;
};

} // namespace Zorv
