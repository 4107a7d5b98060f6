// The readers of the service layer's answers from arbitrary bodies: the
// ranking service's stat lists, leaderboard rows and per-owner stats, the
// achievement service's chunked lists, blob listings and content; every
// record stays terminated inside its fields and no index passes its count.
#include "online/service/AchievementService.h"
#include "online/service/BlobServices.h"
#include "online/service/Packet.h"
#include "online/service/PresenceRanking.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::vector<char> body(data, data + size);
    body.push_back(0);
    // The length stops at the first zero byte of the input: for the four bytes a, b, 0, c it is 2.
    // The added terminator gives a body without zeros an end, and an empty input a valid pointer.
    const uint32_t length = uint32_t(strnlen(body.data(), size));
    const Zorv::Packet packet = Zorv::Packet::Wrap({0x72616e6bu, 0x80000001u, body.data(), length, 0, 0, 0});

    Zorv::StatListReader list;
    list.Begin(packet);
    Zorv::StatValue stat;
    for (int32_t i = 0; i < 64; ++i) {
        // The index runs to 63 whatever the count, so Get must turn down an i at or past Count();
        // the text fields are checked only when it reports a read.
        if (list.Get(i, stat) && (i >= list.Count() || std::memchr(stat.key, 0, sizeof stat.key) == nullptr ||
                                  std::memchr(stat.text, 0, sizeof stat.text) == nullptr))
            __builtin_trap();
        Zorv::TopNEntry row;
        if (list.GetTopN(i, row) && (std::memchr(row.name, 0, sizeof row.name) == nullptr ||
                                     std::memchr(row.text, 0, sizeof row.text) == nullptr))
            __builtin_trap();
    }
    Zorv::OwnerStatsReader owners;
    owners.Begin(packet);
    Zorv::StatOwner owner;
    for (int32_t i = 0; i < 16; ++i) {
        // The result is not used: GetStat is tried even where there is no such owner, and must
        // refuse an index at or past either count.
        owners.GetOwner(i, owner);
        for (int32_t j = 0; j < 16; ++j)
            if (owners.GetStat(i, j, stat) && (i >= owners.OwnerCount() || j >= owners.StatCount()))
                __builtin_trap();
    }
    // The achievement lists end by themselves (at most one entry per index).
    Zorv::ChunkedListReader chunked;
    // Begin restarts the one shared reader for each list. Index() must equal the number of entries
    // read so far: after the first success n is 0 and Index() has to be 1. A false from next ends
    // the walk, at the latest after 64 entries.
    auto bounded = [&](auto next) {
        chunked.Begin(packet);
        for (int32_t n = 0; n < 64 && next(); ++n)
            if (chunked.Index() != n + 1) __builtin_trap();
    };
    Zorv::OwnerAchievementInGroup achievement;
    bounded([&] { return chunked.NextOwnerAchievementInGroup(achievement); });
    Zorv::AchievementDefinition definition;
    bounded([&] { return chunked.NextDefinition(definition) && definition.attributes.Count() >= 0; });
    char group[32];
    Zorv::PacketAttributeView view;
    bounded([&] { return chunked.NextGroupDefinition(group, sizeof group, view); });
    Zorv::AchievementHistoryTyped history;
    bounded([&] {
        const bool read = chunked.NextHistoryTyped(history);
        if (read && (history.date.month < 1 || history.date.month > 12)) __builtin_trap();
        // Handing read back lets bounded stop at the end of the list; the month is looked at only
        // after a successful read.
        return read;
    });
    Zorv::AchievementChange change;
    bounded([&] { return chunked.NextChange(change); });
    Zorv::BlobInfo blob;
    bounded([&] {
        const bool read = chunked.NextBlobInfo(blob);
        if (read && (blob.blobId == -1 ||
                     std::memchr(blob.longDescription, 0, sizeof blob.longDescription) == nullptr))
            __builtin_trap();
        return read;
    });
    Zorv::BlobContent content;
    content.Decode(packet);
    uint8_t bytes[64];
    // The result is not checked; what matters is that content of any decoded size respects the
    // 64-byte limit.
    content.GetContent(bytes, sizeof bytes);
    return 0;
}
