/*
 * Writes small network values into byte buffers and reads them back, checking the bytes, the
 * lengths and the error codes. Writer and reader move forward through their buffer, so values must
 * be read in the order they were written, and a reader that has failed stays failed.
 */
#include "online/matchmaking/PeerStream.h"
#include "online/service/Values.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PeerStream, ValuesRoundTripBigEndian) {
    uint8_t buffer[64];
    Zorv::PeerStreamWriter w(buffer, sizeof(buffer));
    Zorv::InetAddress a;
    a.address = 0x0A000001u;
    a.port = 3658;
    EXPECT_EQ(0, a.Write(w));
    EXPECT_EQ(6, w.Length());
    // Port 3658 is 0x0E4A, high byte first.
    const uint8_t expected[] = {0x0A, 0, 0, 1, 0x0E, 0x4A};
    EXPECT_EQ(0, std::memcmp(buffer, expected, 6));

    Zorv::EndpointPair pair;
    pair.first = a;
    Zorv::InetAddress b;
    b.address = 0x7F000001u;
    b.port = 9;
    pair.SetFromAddress(b);
    EXPECT_EQ(0, pair.Write(w));
    Zorv::IdWithNumber id;
    id.id = 0x0102030405060708ull;
    id.number = 0xBEEF;
    EXPECT_EQ(0, id.Write(w));
    Zorv::TagWithNumber tag;
    std::memcpy(tag.tag, "pnow", 4);
    tag.number = 7;
    EXPECT_EQ(0, tag.Write(w));
    // Address 4+2, pair 2 x (2+6) with its lengths, id 8+2 and tag 4+2: 38 bytes.
    EXPECT_EQ(6 + 16 + 10 + 6, w.Length());
    // Nested rooms: a 16-bit length before each member.
    EXPECT_EQ(0, buffer[6]);
    EXPECT_EQ(6, buffer[7]);

    Zorv::PeerStreamReader r(buffer, w.Length());
    Zorv::InetAddress a2;
    Zorv::EndpointPair pair2;
    Zorv::IdWithNumber id2;
    Zorv::TagWithNumber tag2;
    EXPECT_EQ(0, a2.Read(r));
    EXPECT_EQ(0, pair2.Read(r));
    EXPECT_EQ(0, id2.Read(r));
    EXPECT_EQ(0, tag2.Read(r));
    EXPECT_EQ(a.address, a2.address);
    EXPECT_EQ(a.port, a2.port);
    EXPECT_EQ(0x0A000001u, pair2.first.address);
    EXPECT_EQ(0x7F000001u, pair2.second.address);
    EXPECT_EQ(9, pair2.second.port);
    EXPECT_EQ(id.id, id2.id);
    EXPECT_EQ(0xBEEF, id2.number);
    EXPECT_EQ(0, std::memcmp(tag2.tag, "pnow", 4));

    // One more read passes the end: -1004, and the error sticks.
    EXPECT_EQ(Zorv::kStreamReadPastEnd, a2.Read(r));
    EXPECT_EQ(0u, r.Read32());
}

TEST(PeerStream, Errors) {
    // A nested room too small for its value.
    const uint8_t shortRoom[] = {0, 4, 10, 0, 0, 1, 0, 80, 0, 0};
    // The room says 4 bytes but an address takes 6; the read fails on the room's limit although 8
    // bytes are left in the buffer.
    Zorv::PeerStreamReader r(shortRoom, sizeof(shortRoom));
    Zorv::EndpointPair pair;
    EXPECT_EQ(Zorv::kStreamNestedOverrun, pair.Read(r));

    // A room larger than what is left.
    const uint8_t longRoom[] = {0, 40, 10, 0, 0, 1, 0, 80};
    Zorv::PeerStreamReader r2(longRoom, sizeof(longRoom));
    Zorv::EndpointPair pair2;
    EXPECT_EQ(Zorv::kStreamReadPastEnd, pair2.Read(r2));

    // Extra bytes in a room are skipped.
    const uint8_t roomy[] = {0, 8, 10, 0, 0, 1, 0, 80, 0xEE, 0xEE, 0, 6, 1, 2, 3, 4, 0, 5};
    // The second length is at offset 10, past the two 0xEE bytes; it is found only if the reader
    // jumps to the end of the first room.
    Zorv::PeerStreamReader r3(roomy, sizeof(roomy));
    Zorv::EndpointPair pair3;
    EXPECT_EQ(0, pair3.Read(r3));
    EXPECT_EQ(0x01020304u, pair3.second.address);

    // Writing past the buffer.
    uint8_t small[5];
    // The four address bytes would fit, the port does not; writing reports the same code as
    // reading.
    Zorv::PeerStreamWriter w(small, sizeof(small));
    Zorv::InetAddress a;
    EXPECT_EQ(Zorv::kStreamReadPastEnd, a.Write(w));
    // A null buffer counts as having no bytes, even with a length of 10: the read gives 0 and sets
    // the error.
    Zorv::PeerStreamReader empty(nullptr, 10);
    EXPECT_EQ(0u, empty.Read16());
    EXPECT_EQ(Zorv::kStreamReadPastEnd, empty.Error());
}

} // namespace
