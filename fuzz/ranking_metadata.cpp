// Another player's ranking row carries a metadata text of "key: value"
// entries that the game reads by key. From any bytes (the output buffer's
// size, the key asked for, the 128-byte text, terminated or not) both
// readers stay inside the row and the buffer: a string comes back
// terminated within the size given, canaries around it intact, a number or
// text only when the key is there, and the output untouched when it is not.
#include "fuzz/InputReader.h"
#include "online/play/stats/RVarRanker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int kGuard = 8;
constexpr uint8_t kCanary = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const int bufferSize = int(in.Byte() % 48) - 2; // -2..45: refusals too
    char key[40];
    const size_t keyLength = in.Byte() % sizeof(key);
    in.Bytes(key, keyLength);
    key[keyLength] = '\0';

    RVarRankRow row;
    std::memset(&row, 0, sizeof(row));
    in.Bytes(row.text, sizeof(row.text)); // zeros past the input's end
    const RVarRankRow before = row;

    int number = 0x5EED;
    const bool hasNumber = row.GetMetaDataInt(key, &number);
    if (!hasNumber) Check(number == 0x5EED);

    uint8_t buffer[kGuard + 64 + kGuard];
    std::memset(buffer, kCanary, sizeof(buffer));
    char* out = reinterpret_cast<char*>(buffer + kGuard);
    const bool hasText = row.GetMetaDataString(key, out, bufferSize);
    Check(!hasText || bufferSize > 0);
    if (hasText) {
        Check(hasNumber); // the same key found by both readers
        Check(std::memchr(out, '\0', size_t(bufferSize)) != nullptr);
    }
    const int written = hasText ? bufferSize : 0;
    for (int i = 0; i < kGuard; ++i)
        Check(buffer[i] == kCanary);
    for (size_t i = size_t(kGuard + written); i < sizeof(buffer); ++i)
        Check(buffer[i] == kCanary);

    // Reading never changes the row.
    Check(std::memcmp(&row, &before, sizeof(row)) == 0);
    // A null key is no key.
    Check(!row.GetMetaDataInt(nullptr, &number));
    Check(!row.GetMetaDataString(nullptr, out, bufferSize));
    return 0;
}
