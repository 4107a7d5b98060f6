#pragma once
// Small helpers of the service layer: the domain-partition path, a 16-bit
// checksum, owner ids, joined lists, bit indices, leap years, and the
// tags and decimal values of request and answer packets.
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace Zorv {

class Packet;

// A domain partition: three texts of up to 32 characters; all three empty
// means no partition.
struct DomainPartition {
    char domain[33];
    char subDomain[33];
    char key[33];

    // Reads "domainPartition.domain", ".subDomain" and ".Key" (empty when
    // missing).
    static void Decode(DomainPartition& partition, const Packet& packet);
    // "/domain/sub/key": up to three non-empty parts; an empty text clears
    // the partition; a null text, or one without the leading slash, leaves
    // it as it was.
    static void Parse(DomainPartition& partition, const char* text);
};

// Bytes FormatPartition may write, terminator included.
constexpr int32_t kPartitionTextSize = 3 * 33 + 3;

// "/domain", then "/sub-domain" and "/key" when present; an empty domain
// gives an empty text. The buffer holds kPartitionTextSize bytes.
void FormatPartition(const DomainPartition& partition, char* buffer);

// Ones'-complement style sum of the little-endian signed 16-bit pairs (an
// odd last byte is ignored); the complement of the sum's low 16 bits.
int64_t Checksum16(const void* bytes, int32_t length);

// An owner id: kind 0 an address word (network order), kind 1 a 64-bit id,
// kind 4 two words kept as they are.
struct OwnerId {
    int32_t kind;
    uint32_t words[2];
};
// Writes the id's text into a buffer of at least 24 bytes; false for other
// kinds.
bool FormatOwnerId(const OwnerId& id, char* buffer);

// Joins items with a one-character separator, stopping before the item that
// would make the text reach the buffer's size. Returns the text length.
int32_t JoinNumbers(const int64_t* items, int32_t count, char separator, char* buffer, int32_t size);
int32_t JoinTexts(const char* const* items, int32_t count, char separator, char* buffer, int32_t size);

// 2 → 1, 4 → 2, … 64 → 6; anything else 0.
int32_t BitToIndex(uint32_t bit);

bool IsLeapYear(int32_t year);

// A tag made from a format into the buffer (cut to its size), for the list
// entries of requests and answers ("stats.%d.key").
template <size_t N, class... Args> const char* FormatTag(char (&tag)[N], const char* format, Args... args) {
    std::snprintf(tag, N, format, args...);
    return tag;
}

// The decimal value of a tag's text (read as at most 63 characters), or the
// default when the tag is missing or holds no number.
float ReadDecimal(const Packet& packet, const char* tag, float defaultValue);

} // namespace Zorv
