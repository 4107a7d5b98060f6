// Arbitrary bytes parsed as game-manager fields of every kind: each read
// stays inside the bytes, a failed read sticks, and a string is always cut
// to its destination.
#include "online/matchmaking/gamemanager/PacketBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Pairs : Zorv::PacketAttributes {
    int32_t count = 0;
    int32_t PairCount() const override { return 0; }
    void PairAt(int32_t, char (&)[kTextSize], char (&)[kTextSize]) const override {}
    void AddPair(const char* key, const char* value) override {
        if (std::strlen(key) >= kTextSize || std::strlen(value) >= kTextSize) __builtin_trap();
        ++count;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    // The first byte chooses the order of the reads.
    const uint8_t plan = data[0];
    Zorv::GameManagerPacketBuffer r(data + 1, int32_t(size - 1));
    for (int step = 0; step < 64 && r.Error() == 0 && r.Remaining() > 0; ++step) {
        char text[33];
        uint8_t blob[48];
        int32_t length = 0;
        Pairs pairs;
        switch ((plan + step * 7) % 8) {
        case 0:
            r.ReadS8();
            break;
        case 1:
            r.ReadS16();
            break;
        case 2:
            r.ReadU32();
            break;
        case 3:
            r.ReadS64();
            break;
        case 4:
            r.ReadString(text, 32);
            if (r.Error() == 0 && std::strlen(text) > 32) __builtin_trap();
            break;
        case 5:
            r.ReadBlob(blob, &length, sizeof(blob));
            if (length < 0 || length > int32_t(sizeof(blob))) __builtin_trap();
            break;
        case 6:
            r.ReadAttributeList(pairs);
            break;
        default:
            r.ReadBool();
            break;
        }
        if (r.Position() < 0 || r.Position() > r.Length()) __builtin_trap();
    }
    return 0;
}
