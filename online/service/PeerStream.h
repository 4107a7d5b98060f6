#pragma once
// The big-endian stream interface through which the layer's plain values
// serialise themselves; the peer-to-peer layer provides the streams.
#include <cstdint>

namespace Zorv {

// Stream error codes.
constexpr int32_t kStreamReadPastEnd = -1004;
constexpr int32_t kStreamNestedOverrun = -1002;

class IPeerStreamWriter;
class IPeerStreamReader;

// A value that writes and reads itself; both return the stream's error code
// (0 when fine).
class Serializable {
public:
    virtual int32_t Write(IPeerStreamWriter& stream) const = 0;
    virtual int32_t Read(IPeerStreamReader& stream) = 0;

protected:
    ~Serializable() = default;
};

class IPeerStreamWriter {
public:
    virtual void Write16(uint16_t value) = 0;
    virtual void Write32(uint32_t value) = 0;
    virtual void Write64(uint64_t value) = 0;
    virtual void WriteBytes(const void* bytes, int32_t count) = 0;
    // A value inside its own sized room.
    virtual void WriteNested(const Serializable& value) = 0;
    // The first error met, 0 when none.
    virtual int32_t Error() const = 0;

protected:
    ~IPeerStreamWriter() = default;
};

class IPeerStreamReader {
public:
    virtual uint16_t Read16() = 0;
    virtual uint32_t Read32() = 0;
    virtual uint64_t Read64() = 0;
    virtual void ReadBytes(void* bytes, int32_t count) = 0;
    virtual void ReadNested(Serializable& value) = 0;
    virtual int32_t Error() const = 0;

protected:
    ~IPeerStreamReader() = default;
};

} // namespace Zorv
