// A peer's address in its three kinds: what each creator keeps, the stream
// layout of each kind, reads that run short, arena placement and clones.
#include "online/service/PeerAddress.h"
#include "online/service/tests/support/ByteStream.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Zorv::LobbyPeerAddress;

// Expects zero from Write before handing back the bytes, so each layout comparison below also
// checks that the write reported success.
std::vector<uint8_t> Written(const LobbyPeerAddress& a) {
    svctest::ByteStream s;
    EXPECT_EQ(0, a.Write(s));
    return s.bytes;
}

TEST(PeerAddress, EachKindWritesItsLayoutAndReadsItBack) {
    svctest::LogCapture allocator;
    LobbyPeerAddress* pair = LobbyPeerAddress::MakePairFromText("10.0.0.2", 3658, "81.2.3.4", 0x1234);
    ASSERT_NE(nullptr, pair);
    EXPECT_EQ(LobbyPeerAddress::kPair, pair->GetKind());
    EXPECT_EQ(0x0A000002u, pair->Pair().first.address);
    EXPECT_EQ(0x51020304u, pair->Pair().second.address);
    // Both addresses and ports go out high byte first: port 3658 is 0x0E4A, so it becomes 0x0E,
    // 0x4A, and 0x1234 becomes 0x12, 0x34.
    const std::vector<uint8_t> pairBytes = {10, 0, 0, 2, 0x0E, 0x4A, 81, 2, 3, 4, 0x12, 0x34};
    EXPECT_EQ(pairBytes, Written(*pair)) << "internal first, each address then its port";

    svctest::ByteStream in;
    in.bytes = pairBytes;
    LobbyPeerAddress* read = LobbyPeerAddress::ReadPair(in);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(pairBytes, Written(*read));
    read->Destroy();

    struct IdCase {
        const char* text;
        uint64_t id;
    };
    // The first two ids don't fit in 32 bits, so a narrower parse would show. Text without a
    // number and a null text both give id 0, and MakeId still returns an object for them.
    for (const IdCase& c : {IdCase{"18446744073709551615", ~0ull}, IdCase{"5000000001", 5000000001ull},
                            IdCase{"abc", 0}, IdCase{nullptr, 0}}) {
        LobbyPeerAddress* id = LobbyPeerAddress::MakeId(c.text, 7);
        ASSERT_NE(nullptr, id);
        EXPECT_EQ(LobbyPeerAddress::kPlatformId, id->GetKind());
        EXPECT_EQ(c.id, id->PlatformId().id) << (c.text ? c.text : "null");
        EXPECT_EQ(10u, Written(*id).size()) << "64-bit id, 16-bit port";
        id->Destroy();
    }

    svctest::ByteStream raw;
    // Four content bytes, then a 16-bit number high byte first: 0x00, 0x09 reads as 9.
    raw.bytes = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x09};
    LobbyPeerAddress* tag = LobbyPeerAddress::ReadRaw(raw);
    ASSERT_NE(nullptr, tag);
    EXPECT_EQ(LobbyPeerAddress::kRaw, tag->GetKind());
    EXPECT_EQ(9, tag->Raw().number);
    EXPECT_EQ(raw.bytes, Written(*tag));

    // A clone is its own object with the same kind, content and base.
    Zorv::InetAddress base;
    base.Parse("192.168.1.9", 4000);
    tag->SetBase(base);
    LobbyPeerAddress* copy = tag->Clone();
    ASSERT_NE(nullptr, copy);
    // The original ends before the clone is looked at, so the checks below can rest only on what
    // the clone holds itself.
    tag->Destroy();
    EXPECT_EQ(LobbyPeerAddress::kRaw, copy->GetKind());
    EXPECT_EQ(raw.bytes, Written(*copy));
    EXPECT_EQ(0xC0A80109u, copy->address);
    EXPECT_EQ(4000, copy->port);
    copy->Destroy();
    pair->Destroy();
}

TEST(PeerAddress, AReadThatRunsShortMakesNothing) {
    svctest::LogCapture allocator;
    // A pair takes 12 bytes, two times 4 for the address and 2 for the port. The lengths cover an
    // empty stream, one that ends inside the first port and one that lacks just the last byte.
    for (size_t length : {0u, 5u, 11u}) {
        svctest::ByteStream in;
        in.bytes.assign(length, 1);
        EXPECT_EQ(nullptr, LobbyPeerAddress::ReadPair(in)) << length;
    }
    svctest::ByteStream shortRaw;
    shortRaw.bytes = {1, 2, 3, 4, 5};
    EXPECT_EQ(nullptr, LobbyPeerAddress::ReadRaw(shortRaw));
}

TEST(PeerAddress, AnArenaPlacesObjectsAlignedWhileTheyFit) {
    alignas(8) uint8_t memory[3 * sizeof(LobbyPeerAddress) + 8];
    std::memset(memory, 0, sizeof memory);
    // One byte counts as used, so the first object moves up to offset 4 and two objects then end
    // exactly at the capacity. The memory itself is larger, so the third object is refused by the
    // capacity and not by the size of the array.
    Zorv::AddressArena arena{memory, uint32_t(2 * sizeof(LobbyPeerAddress) + 4), 1};
    Zorv::InetAddress a, b;
    LobbyPeerAddress* first = LobbyPeerAddress::MakePair(a, b, &arena);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(static_cast<void*>(memory + 4), static_cast<void*>(first)) << "the next 4-byte position";
    EXPECT_EQ(4 + sizeof(LobbyPeerAddress), arena.used);
    LobbyPeerAddress* second = LobbyPeerAddress::MakeId("12", 1, &arena);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(arena.capacity, arena.used) << "fits exactly";
    EXPECT_EQ(nullptr, LobbyPeerAddress::MakeId("13", 1, &arena)) << "no room";
    // A refused placement leaves the used count as it was.
    EXPECT_EQ(arena.capacity, arena.used);
    // Ending an arena object returns nothing to the allocator.
    first->Destroy();
    second->Destroy();
    // Without memory the stated capacity of 100 doesn't help: the creator returns null.
    Zorv::AddressArena none{nullptr, 100, 0};
    EXPECT_EQ(nullptr, LobbyPeerAddress::MakeId("1", 1, &none));
}

} // namespace
