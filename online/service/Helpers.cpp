/*
 * Turns small values of the service layer into text or numbers, keeping no state between calls.
 * The formatting and joining functions write into a buffer the caller provides, and both joins
 * share one append step that adds an item whole or leaves the text alone. The remaining functions
 * are plain calculations, apart from the decimal reader, which falls back to the caller's default.
 */
#include "online/service/Helpers.h"

#include "core/Format.h"
#include "net/socket/TagField.h"
#include "online/service/Packet.h"

#include <cstdlib>
#include <cstring>

namespace Zorv {

// Empty parts after the domain are skipped without a slash, so domain "a" with key "k" and no
// sub-domain gives "/a/k". Three full parts take 3 * 33 = 99 characters plus the terminator, which
// fits kPartitionTextSize.
void FormatPartition(const DomainPartition& partition, char* buffer) {
    buffer[0] = 0;
    if (partition.domain[0] == 0) return;
    // Each field is read only up to its own 33 bytes.
    char field[34];
    int32_t n = 0;
    const char* parts[3] = {partition.domain, partition.subDomain, partition.key};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(field, parts[i], 33);
        field[33] = 0;
        if (field[0] == 0) continue;
        n += FormatStringN(buffer + n, kPartitionTextSize - n, "/%s", field);
    }
}

// The result is negative: bytes 01 00 02 00 sum to 3 and give ~3 = -4. A length below 2 gives -1.
int64_t Checksum16(const void* bytes, int32_t length) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    int64_t sum = 0;
    for (int32_t i = 0; i + 1 < length; i += 2) {
        sum += int16_t(uint16_t(b[i] | (b[i + 1] << 8)));
        // Pairs are signed, so the sum can leave the range on either side: FE FF adds -2, which
        // folds to 65534 + 1 = 65535.
        if (sum < 0 || sum > 65535) sum = (sum & 0xFFFF) + 1;
    }
    return ~(sum & 0xFFFF);
}

// In kind 1 the first word is the low half, so words {1, 1} give "$4294967297". Kind 4 copies its
// eight bytes raw, and an unknown kind leaves the buffer untouched.
bool FormatOwnerId(const OwnerId& id, char* buffer) {
    switch (id.kind) {
    case 0:
        return FormatAddressHex(buffer, &id.words[0]) == 1;
    case 1: {
        const uint64_t value = uint64_t(id.words[0]) | (uint64_t(id.words[1]) << 32);
        FormatStringN(buffer, 24, "$%I64u", value);
        return true;
    }
    case 4:
        std::memcpy(buffer, id.words, sizeof(id.words));
        buffer[sizeof(id.words)] = 0;
        return true;
    default:
        return false;
    }
}

namespace {

// Returns the new length, or -1 with the buffer unchanged. With size 4, "ab" plus a separator and
// "c" needs 2 + 2 = 4 characters and no room is left for the terminator, so "c" is refused.
int32_t Append(char* buffer, int32_t size, int32_t length, char separator, const char* item) {
    const int32_t itemLength = int32_t(std::strlen(item));
    const int32_t extra = (length > 0 ? 1 : 0) + itemLength;
    if (length + extra >= size) return -1;
    if (length > 0) buffer[length++] = separator;
    std::memcpy(buffer + length, item, size_t(itemLength));
    length += itemLength;
    buffer[length] = 0;
    return length;
}

} // namespace

int32_t JoinNumbers(const int64_t* items, int32_t count, char separator, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    int32_t length = 0;
    for (int32_t i = 0; i < count; ++i) {
        char text[24];
        FormatStringN(text, sizeof(text), "%I64d", items[i]);
        const int32_t next = Append(buffer, size, length, separator, text);
        if (next < 0) break;
        length = next;
    }
    return length;
}

// A null item counts as empty. Empty items at the front leave no separator, while later ones do:
// "", "a", "", "b" joined with ',' give "a,,b".
int32_t JoinTexts(const char* const* items, int32_t count, char separator, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    int32_t length = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t next = Append(buffer, size, length, separator, items[i] != nullptr ? items[i] : "");
        if (next < 0) break;
        length = next;
    }
    return length;
}

// Bit 1, combined bits such as 6, and zero all give 0.
int32_t BitToIndex(uint32_t bit) {
    switch (bit) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 5;
    case 64:
        return 6;
    default:
        return 0;
    }
}

bool IsLeapYear(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

float ReadDecimal(const Packet& packet, const char* tag, float defaultValue) {
    char text[64];
    if (!packet.GetString(tag, text, sizeof text)) return defaultValue;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // Text after the number is ignored, so "1.5x" reads as 1.5. The decimal point strtof expects
    // follows the C locale.
    return end == text ? defaultValue : value;
}

} // namespace Zorv
