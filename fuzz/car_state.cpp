// Car-state streams as they arrive from peers and ghost files: any bytes
// through the bit reads, the length-prefixed blocks and the packed car-state
// records. Nothing may be stored past a destination, the read position never
// passes the written bits, and an accepted record holds only finite values
// inside the quantisers' ranges.
#include "gameplay/carstate/BitStream.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "gameplay/carstate/Quantizer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void CheckRange(float x, const FloatQuantizer& q) {
    Check(std::isfinite(x) && x >= q.minimum && x <= q.maximum);
}

void CheckAccepted(const QuantizedCarState& s) {
    const CarStateQuantizers& q = CarStateQuantizers::Get();
    Check(std::isfinite(s.time));
    CheckRange(s.position.x, q.PositionQuantizerX);
    CheckRange(s.position.y, q.PositionQuantizerY);
    CheckRange(s.position.z, q.PositionQuantizerZ);
    for (float v : {s.velocity.x, s.velocity.y, s.velocity.z})
        CheckRange(v, q.VelocityQuantizer);
    for (float c : s.compression)
        CheckRange(c, q.CompressionQuantizer);
    for (float c : {s.gas, s.brake, s.handbrake})
        CheckRange(c, q.ControlQuantizer);
    for (float o : {s.orientation.x, s.orientation.y, s.orientation.z, s.orientation.w})
        CheckRange(o, q.MatrixQuantizer);
    Check(s.gear <= 7 && s.nitrous <= 1 && s.airborne <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks what is read: bits 0-1 the reader, bit 2 the
    // section flags, bit 3 the car kind, bits 2-7 a block's capacity.
    const uint8_t mode = data[0];
    const uint8_t* bytes = data + 1;
    const int length = int(size - 1 < size_t(BitStream::kBytes) ? size - 1 : BitStream::kBytes);

    BitStream stream;
    if (size - 1 > size_t(BitStream::kBytes)) Check(!stream.Assign(bytes, int(size - 1)));
    stream.Reset();
    Check(stream.Assign(bytes, length));

    switch (mode & 3) {
    case 0: // raw bits of every width
        for (int k = 0; !stream.Failed(); ++k) {
            const int n = k % 32 + 1;
            const uint32_t peeked = stream.PeekBits(n);
            Check(stream.ReadBits(n) == peeked);
            Check(stream.GetReadPosition() <= stream.GetWritePosition());
        }
        break;
    case 1: { // length-prefixed blocks and texts
        const int capacity = mode >> 2;
        uint8_t destination[64 + 8];
        while (!stream.Failed()) {
            std::memset(destination, 0xA5, sizeof destination);
            const bool text = stream.PeekBits(1) != 0;
            const int result = text ? stream.ReadString16(reinterpret_cast<char*>(destination), capacity)
                                    : stream.ReadBytes16(destination, capacity);
            Check(result <= (text ? capacity - 1 : capacity));
            for (int k = capacity; k < int(sizeof destination); ++k)
                Check(destination[k] == 0xA5);
            if (text && capacity > 0) Check(std::memchr(destination, 0, size_t(capacity)) != nullptr);
            Check(stream.GetReadPosition() <= stream.GetWritePosition());
        }
        break;
    }
    default: { // a series of car-state entries
        const uint8_t flags = (mode & 4) ? 0x0F : 0x2F;
        const int kind = (mode & 8) ? QuantizedCarState::kOnlineRacer : QuantizedCarState::kShadowCar;
        QuantizedCarState state;
        float offset = 0.0f;
        for (int k = 0; k < 64 && !stream.Failed(); ++k) {
            const float before = offset;
            const float time = stream.ReadFloat();
            BitStream ahead = stream;
            const Vector3 p = QuantizedCarState::ReadPosition(ahead, flags);
            Check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            const int reset = state.Read(stream, time, flags, kind, offset);
            if (reset >= 0) {
                Check(reset <= 3);
                CheckAccepted(state);
                Check(state.position.x == p.x && state.position.z == p.z);
            } else {
                Check(offset == before);
            }
            Check(stream.GetReadPosition() <= stream.GetWritePosition());
        }
        break;
    }
    }
    return 0;
}
