/*
 * Checks the packet class that carries message bodies as lines of key=value text. Table cases run
 * the writers in a caller's buffer and the readers over a fixed body, then compare text, numbers
 * and errors. A second group uses packets without a buffer, which take chunks from an allocator
 * replaced for the test, and follows them through growth, key removal, gathering for sending,
 * reset and sharing between copies. The replaced allocator has to be installed before such a
 * packet writes and removed after it is gone.
 */
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Packet.h"
#include "online/service/tests/support/PacketText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Zorv::Packet;

using svctest::WrapText;

std::string Body(const Packet& p) {
    return svctest::BodyText(p);
}

// The packet writers: each case builds a body in a caller buffer.
struct WriteCase {
    const char* name;
    uint32_t capacity;
    std::function<void(Packet&)> write;
    const char* body;
    // The error left after all writes. It stays set once a write fails, and later writes still go
    // in: after b is refused with -100, c=2 is added.
    int32_t error;
};

TEST(ServicePacket, WritersProduceTheWireText) {
    const std::string long300(300, 'x');
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const uint8_t bytes[3] = {0x00, 0xAB, 0x7F};
    // SetString drops the old line and appends the new one, matching keys without regard to case,
    // so A replaces a and moves to the end. SetEncodedValue replaces a plain key where it stands,
    // also escapes : and ^, and leaves no newline after a last line; the next write supplies it.
    const WriteCase cases[] = {
        {"plain and numbers", 256,
         [](Packet& p) { p.SetString("TXN", "Hello"), p.SetNumber("a", 7), p.SetNumber("b", -40); },
         "TXN=Hello\na=7\nb=-40\n", 0},
        {"space or comma quotes", 256, [](Packet& p) { p.SetString("s", "a b"), p.SetString("c", "x,y"); },
         "s=\"a b\"\nc=\"x,y\"\n", 0},
        {"escapes", 256, [](Packet& p) { p.SetString("e", "k=v\n%\"\x7f"); }, "e=k%3dv%0a%25%22%7f\n", 0},
        {"a reset key moves to the end", 256,
         [](Packet& p) { p.SetString("a", "1"), p.SetString("b", "2"), p.SetString("A", "3"); }, "b=2\nA=3\n",
         0},
        {"a null value deletes", 256, [](Packet& p) { p.SetString("a", "1"), p.SetString("a", nullptr); }, "",
         0},
        {"a line that does not fit", 256,
         [&](Packet& p) { p.SetString("a", "1"), p.SetString("b", long300.c_str()), p.SetString("c", "2"); },
         "a=1\nc=2\n", -100},
        {"the old line goes even when the new one does not fit", 256,
         [&](Packet& p) { p.SetString("a", "1"), p.SetString("a", long300.c_str()); }, "", -100},
        {"null key", 64, [](Packet& p) { p.SetString(nullptr, "x"); }, "", 21},
        {"bytes", 64, [&](Packet& p) { p.SetBinary("d", bytes, 3); }, "d=$00ab7f\n", 0},
        {"booleans and 64-bit", 64, [](Packet& p) { p.SetBool("f", true), p.SetInt64("u", -5000000000LL); },
         "f=1\nu=-5000000000\n", 0},
        {"base64 fill travels escaped", 64, [&](Packet& p) { p.SetBase64("k", five, 5); }, "k=AQIDBAU%3d", 0},
        {"encoded value escapes and quotes", 64, [](Packet& p) { p.SetEncodedValue("v", "a:b^c d,e"); },
         "v=\"a%3ab%5ec d,e\"", 0},
        {"encoded value replaces its key in place", 64,
         [](Packet& p) { p.SetEncodedValue("k", "1"), p.SetString("z", "9"), p.SetEncodedValue("K", "22"); },
         "K=22\nz=9\n", 0},
        {"encoded keys with other bytes always append", 64,
         [](Packet& p) { p.SetEncodedValue("a.b", "1"), p.SetEncodedValue("a.b", "2"); }, "a.b=1\na.b=2", 0},
        {"a tilde key always appends", 64,
         [](Packet& p) { p.SetEncodedValue("~t", "1"), p.SetEncodedValue("~t", "1"); }, "~t=1\n~t=1", 0},
        {"encoded value goes before a line starting with '='", 64,
         [](Packet& p) { p.AppendRaw("=x\ny=1", 6), p.SetEncodedValue("k", "2"); }, "k=2\n=x\ny=1", 0},
        {"encoded value refuses a blank key", 64, [](Packet& p) { p.SetEncodedValue(" k", "2"); }, "", -1},
    };
    for (const WriteCase& c : cases) {
        // Filled with a non-zero byte so that a missing terminator shows: the length check below
        // would count past the body.
        std::vector<char> buffer(c.capacity, '\x55');
        Packet p(buffer.data(), c.capacity);
        c.write(p);
        EXPECT_EQ(c.body, Body(p)) << c.name;
        EXPECT_EQ(c.error, p.error) << c.name;
        EXPECT_EQ(std::strlen(buffer.data()), p.Length()) << c.name;
    }
}

struct ReadCase {
    const char* key;
    int32_t number;
    const char* text;
};

TEST(ServicePacket, ReadersFindKeysAndDecodeValues) {
    // xname and name2 sit beside Name to catch matches on part of a key. $1F is read as hex, 12ab
    // stops at 12, and a quoted value ends at its second quote, so the x after it is ignored.
    char body[] = "Name=1\nxname=2\nname2=3\nh=$1F\nn=-12\np=+7\nm=12ab\nq=\"a b\"x\ne=a%3db%0a%zz%\n"
                  "big=-5000000000\n";
    Packet p = WrapText(body);
    const ReadCase cases[] = {
        {"NAME", 1, "1"}, {"name", 1, "1"},  {"xname", 2, "2"}, {"h", 31, "$1F"},     {"n", -12, "-12"},
        {"p", 7, "+7"},   {"m", 12, "12ab"}, {"q", 0, "a b"},   {"e", 0, "a=b\n\0%"}, {"missing", 99, ""},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(c.number, p.GetNumber(c.key, 99)) << c.key;
        char text[32];
        EXPECT_EQ(std::strcmp(c.key, "missing") != 0, p.GetString(c.key, text, sizeof(text))) << c.key;
        // The expected text for e contains a zero byte, at which a string compare would stop.
        if (std::strcmp(c.key, "e") != 0) {
            EXPECT_STREQ(c.text, text) << c.key;
        }
    }
    EXPECT_EQ(-1, p.GetStringLength("missing"));
    EXPECT_EQ(3, p.GetStringLength("q"));
    EXPECT_EQ(-5000000000LL, p.GetInt64("big", 0));
    // GetInt64 falls back to the default for text that is not a number, where GetNumber gave 0 for
    // this same key.
    EXPECT_EQ(77, p.GetInt64("q", 77)) << "not a number gives the default";
    EXPECT_EQ(nullptr, p.FindValue("ame")) << "keys start after a blank";

    // A value cut to the destination stays terminated.
    char small[4];
    EXPECT_TRUE(p.GetString("xname", small, 2));
    EXPECT_STREQ("2", small);
}

TEST(ServicePacket, CodeWordsAndTids) {
    Packet p(nullptr, 0);
    p.code = 0xC0000005u;
    EXPECT_EQ(5u, p.GetTid());
    EXPECT_FALSE(p.IsChunk());
    // The two code words differ in 0x30000000 alone. Those bits decide IsChunk, and GetTid leaves
    // them out, so both yield 5.
    p.code = 0xF0000005u;
    EXPECT_EQ(5u, p.GetTid());
    EXPECT_TRUE(p.IsChunk());
}

TEST(ServicePacket, Base64RoundTripAndShortValues) {
    const uint8_t data[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    char buffer[128];
    Packet p(buffer, sizeof(buffer));
    p.SetBase64("blob", data, 10);
    uint8_t back[10] = {};
    ASSERT_TRUE(p.GetBase64("blob", back, 10));
    EXPECT_EQ(0, std::memcmp(data, back, 10));

    // Decoding stops at the first byte outside the alphabet: the rest of the
    // block is left as it was.
    char cut[] = "blob=AQI*AAAA\n";
    Packet q = WrapText(cut);
    uint8_t block[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // AQI holds 18 bits, enough for the two bytes 1 and 2. The result is true although the block
    // was not filled, so a caller cannot take it as proof of a full block.
    EXPECT_TRUE(q.GetBase64("blob", block, 6));
    EXPECT_EQ(1, block[0]);
    EXPECT_EQ(2, block[1]);
    EXPECT_EQ(0xEE, block[2]);
    EXPECT_FALSE(q.GetBase64("none", block, 6));
}

// Chunk sizes come from the allocator through its flag 3.
std::vector<uint32_t> gChunkSizes;
void* ChunkAllocate(uint32_t size, const char*, int32_t flags) {
    if (flags == Zorv::kAllocPacketChunk) gChunkSizes.push_back(size);
    return std::malloc(size);
}
void ChunkFree(void* block, int32_t) {
    std::free(block);
}

class GrowingPacket : public ::testing::Test {
protected:
    void SetUp() override {
        gChunkSizes.clear();
        Zorv::Allocator::Init(ChunkAllocate, ChunkFree);
    }
    // Packets are local to the test body and thus gone by now, so their chunks went back through
    // ChunkFree before the functions are withdrawn.
    void TearDown() override { Zorv::Allocator::Shutdown(); }
};

TEST_F(GrowingPacket, LargeValueTakesWholeFragments) {
    Packet p;
    EXPECT_EQ(0, p.ChunkCount());
    const std::string big(20000, 'q');
    p.SetString("big", big.c_str());
    ASSERT_EQ(1u, gChunkSizes.size());
    // The key, the value, the newline and the terminator need 20,006 bytes. Two fragments hold
    // 16,192, so the size is rounded up to three.
    EXPECT_EQ(24288u, p.FirstChunk()->capacity) << "three fragments of 8,096";
    EXPECT_EQ(0, p.error);
    char out[20001];
    ASSERT_TRUE(p.GetString("big", out, sizeof(out)));
    EXPECT_EQ(big, out);
}

TEST_F(GrowingPacket, ChunksHoldWholeLinesAndGatherInOrder) {
    Packet p;
    const std::string value(3000, 'v');
    std::string expected;
    for (int i = 0; i < 8; ++i) {
        const std::string key = "k" + std::to_string(i);
        p.SetString(key.c_str(), value.c_str());
        expected += key + "=" + value + "\n";
    }
    p.SetNumber("n", 5);
    expected += "n=5\n";
    const uint8_t bytes[2] = {1, 2};
    p.SetBase64("z", bytes, 2);
    expected += "z=AQI%3d\n";
    EXPECT_GT(p.ChunkCount(), 1);
    EXPECT_EQ(expected, Body(p));
    uint32_t capacity = 0;
    for (const Zorv::PacketChunk* c = p.FirstChunk(); c != nullptr; c = c->next) {
        capacity += c->capacity;
        // Each chunk is a terminated text of its own that ends on a line break, so a key and its
        // value are not split between two chunks.
        EXPECT_EQ(std::strlen(c->Text()), c->used);
        EXPECT_TRUE(c->used == 0 || c->Text()[c->used - 1] == '\n');
    }
    EXPECT_EQ(capacity, p.Capacity());
    EXPECT_EQ(5, p.GetNumber("n", 0));

    // Setting a key again removes it from the chunk that held it.
    p.SetString("k0", "short");
    // The old line of 3,000 + 4 bytes goes, and k0=short with its newline, 9 bytes, comes in.
    EXPECT_EQ(expected.size() - 3000 - 4 + 9, p.Length());
    EXPECT_TRUE(p.DeleteKey("k3"));
    EXPECT_EQ(nullptr, p.FindValue("k3"));

    Zorv::SendRecord record;
    ASSERT_TRUE(p.MakeSendRecord(&record));
    // The record joins the chunks into one block, and its length counts the terminator. It is
    // released by its own call, apart from the packet.
    EXPECT_EQ(p.Length() + 1, record.length);
    EXPECT_EQ(0, record.body[p.Length()]);
    Packet::ReleaseSendRecord(&record);

    // Reset keeps the first chunk only.
    p.Reset();
    EXPECT_EQ(1, p.ChunkCount());
    EXPECT_EQ(0u, p.Length());
    EXPECT_EQ(nullptr, p.FindValue("k1"));
}

TEST_F(GrowingPacket, CopiesShareButNeverOwn) {
    Packet owner;
    owner.SetString("a", "1");
    owner.kind = 0x66737973u;
    {
        // The inner block ends the copy's life first, so the check after it covers both its Reset
        // and its destructor. A copy uses the owner's chunks and must not outlive them.
        Packet copy(owner);
        EXPECT_FALSE(copy.OwnsChunks());
        EXPECT_EQ(1, copy.GetNumber("a", 0));
        EXPECT_EQ(owner.kind, copy.kind);
        copy.Reset(); // a copy leaves the shared chunks alone
    }
    EXPECT_EQ(1, owner.GetNumber("a", 0));
    Packet other;
    other.SetString("b", "2");
    other = owner; // other's own chunks go first
    EXPECT_EQ(1, other.GetNumber("a", 0));
    EXPECT_EQ(nullptr, other.FindValue("b"));
}

TEST(ServicePacket, CopyBodyAndAppendRaw) {
    char buffer[16];
    Packet p(buffer, sizeof(buffer));
    p.AppendRaw("a=1\n", 4);
    char out[8];
    EXPECT_EQ(nullptr, p.CopyBody(out, 3));
    // Four bytes of room are enough for a four-byte body, because no terminator is copied; hence
    // the memcmp. A packet's own buffer needs one byte more than its text.
    ASSERT_EQ(out, p.CopyBody(out, 4));
    EXPECT_EQ(0, std::memcmp(out, "a=1\n", 4));
    Packet small(buffer, 4);
    small.AppendRaw("a=1\n", 4);
    EXPECT_EQ(-100, small.error) << "room for the terminator is needed";
}

} // namespace
