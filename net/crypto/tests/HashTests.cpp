// MD5 and SHA-1 against the published vectors, fed in uneven pieces so the
// buffering between calls is exercised as much as the compression.
#include "net/crypto/Md5.h"
#include "net/crypto/Sha1.h"
#include "net/crypto/tests/Vectors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The sizes sit on both sides of the 64-byte block: small ones fill the buffer gradually, 61 and
// 63 nearly complete it, and 65 and 127 run over a block boundary.
const int kChunkSizes[] = {1, 3, 7, 13, 61, 63, 65, 127};

// Feeds data in pieces whose sizes cycle through the table, starting at pattern. With pattern 5
// and 130 bytes the pieces are 63, 65 and 2: the second completes the buffer with one byte and
// passes a whole block directly. Empty data causes no update call at all.
template <class State, class Update>
void FeedInChunks(State* state, Update update, const std::vector<uint8_t>& data, size_t pattern) {
    size_t at = 0;
    while (at < data.size()) {
        const size_t chunk = size_t(kChunkSizes[pattern++ % std::size(kChunkSizes)]);
        const size_t take = std::min(chunk, data.size() - at);
        update(state, data.data() + at, int(take));
        at += take;
    }
}

// Len counts bits, hence the division by 8. Resizing to it makes a record with Len 0 an empty
// message even if its Msg field holds a placeholder byte.
std::vector<uint8_t> Message(const vectors::Record& r) {
    auto msg = vectors::Hex(r.at("Msg"));
    msg.resize(std::stoul(r.at("Len")) / 8);
    return msg;
}

// Digits are lower-case, and the comparisons with the published hashes are by exact text.
std::string ToHex(const uint8_t* p, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += kHex[p[k] >> 4];
        s += kHex[p[k] & 15];
    }
    return s;
}

TEST(Md5, PublishedVectorsAsBytesAndAsText) {
    REQUIRE_VECTORS(root);
    const auto records = vectors::ReadRecords(root + "/hashes/MD5/rfc-1321.txt");
    ASSERT_FALSE(records.empty());
    size_t pattern = 0;
    for (const auto& r : records) {
        const auto msg = Message(r);
        Md5State state;
        Md5Init(&state);
        // Moving pattern on for each record varies the first piece size, so messages of similar
        // length are split differently.
        FeedInChunks(&state, Md5Update, msg, pattern++);
        uint8_t raw[16];
        Md5Final(&state, raw, 16);
        EXPECT_EQ(ToHex(raw, 16), r.at("MD")) << r.at("Msg");

        char text[40];
        memset(text, '#', sizeof text);
        // Md5Final wiped the state, so it must be initialised again before the second hash.
        Md5Init(&state);
        Md5Update(&state, msg.data(), int(msg.size()));
        // 33 is the smallest size that selects the hexadecimal form, and it leaves text[33]
        // untouched.
        Md5Final(&state, text, 33);
        EXPECT_STREQ(text, r.at("MD").c_str());
        EXPECT_EQ(text[33], '#');
    }
}

TEST(Md5, ShortOutputTakesLeadingBytesOnly) {
    // Sizes up to 32 give raw bytes, at most 16; nothing past them is written.
    for (int size : {4, 16, 32}) {
        uint8_t out[40];
        memset(out, 0xAA, sizeof out);
        Md5State state;
        Md5Init(&state);
        Md5Final(&state, out, size);
        const int written = std::min(size, 16);
        // No data was fed, so this is the MD5 of the empty message; each raw byte corresponds to
        // two digits of it.
        EXPECT_EQ(ToHex(out, size_t(written)),
                  std::string("d41d8cd98f00b204e9800998ecf8427e").substr(0, 2 * written));
        EXPECT_EQ(out[written], 0xAA) << size;
    }
}

TEST(Sha1, ShortAndLongMessagesInUnevenPieces) {
    REQUIRE_VECTORS(root);
    size_t pattern = 0, count = 0;
    for (const char* file : {"SHA1ShortMsg.rsp", "SHA1LongMsg.rsp"}) {
        for (const auto& r : vectors::ReadRecords(root + "/hashes/SHA1/" + file)) {
            if (!r.count("Msg")) continue;
            const auto msg = Message(r);
            Sha1State state;
            Sha1Init(&state);
            FeedInChunks(&state, Sha1Update, msg, pattern++);
            uint8_t out[20];
            Sha1Final(&state, out, 20);
            EXPECT_EQ(ToHex(out, 20), r.at("MD")) << file << " Len " << r.at("Len");
            ++count;
        }
    }
    // Guards against a pass in which no record was hashed.
    EXPECT_GT(count, 0u);
}

TEST(Sha1, MonteCarloChain) {
    REQUIRE_VECTORS(root);
    const auto records = vectors::ReadRecords(root + "/hashes/SHA1/SHA1Monte.rsp");
    // Lives outside the loop because the chain runs through the records: each one starts from the
    // hash the one before it ended with.
    std::vector<uint8_t> seed;
    size_t checked = 0;
    for (const auto& r : records) {
        if (r.count("Seed")) {
            seed = vectors::Hex(r.at("Seed"));
            continue;
        }
        ASSERT_EQ(seed.size(), 20u);
        uint8_t md[3][20];
        // All three slots start as the seed, so the first message is the seed three times over.
        for (auto& m : md)
            memcpy(m, seed.data(), 20);
        // Runs 1000 hashes per record; i only counts them.
        for (int i = 3; i < 1003; ++i) {
            Sha1State state;
            Sha1Init(&state);
            // 60 bytes in pieces of 7, 33 and 20 so the buffer is carried.
            uint8_t message[60];
            memcpy(message, md[0], 20);
            memcpy(message + 20, md[1], 20);
            memcpy(message + 40, md[2], 20);
            Sha1Update(&state, message, 7);
            Sha1Update(&state, message + 7, 33);
            Sha1Update(&state, message + 40, 20);
            // Drops the oldest hash and moves the other two down, with memmove because the ranges
            // overlap. This must come after the message is built and before Sha1Final overwrites
            // the third slot, or the previous hash would be lost from the chain.
            memmove(md[0], md[1], 40);
            Sha1Final(&state, md[2], 20);
        }
        seed.assign(md[2], md[2] + 20);
        ASSERT_EQ(ToHex(seed.data(), 20), r.at("MD")) << "COUNT " << r.at("COUNT");
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

// Asks for 24 bytes although SHA-1 has 20; the four beyond the hash must not be written.
TEST(Sha1, OutputSizeLimitsWrittenBytes) {
    uint8_t out[24];
    memset(out, 0xAA, sizeof out);
    Sha1State state;
    Sha1Init(&state);
    Sha1Update(&state, "abc", 3);
    Sha1Final(&state, out, 24);
    EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(out[20], 0xAA);
}

} // namespace
