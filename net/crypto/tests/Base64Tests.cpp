/*
 * Exercises Base64 encoding, strict decoding and prefix decoding. Output buffers are mostly
 * prefilled with '#', so a write past the result shows up as a changed byte. Strict decoding must
 * refuse bad text as a whole and leave the output alone, while prefix decoding returns the bytes
 * it could get before the text went wrong or the room ran out.
 */
#include "net/crypto/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};
// Plain lengths 0 to 6 cover each remainder modulo 3, and so no fill, one fill character and two.
const Vector kVectors[] = {{"", ""},
                           {"f", "Zg=="},
                           {"fo", "Zm8="},
                           {"foo", "Zm9v"},
                           {"foob", "Zm9vYg=="},
                           {"fooba", "Zm9vYmE="},
                           {"foobar", "Zm9vYmFy"},
                           {"A", "QQ=="}};

TEST(Base64, StandardVectorsBothWays) {
    for (const Vector& v : kVectors) {
        const int n = int(strlen(v.plain));
        // The additional byte lies just past the stated size, which has to include the terminating
        // zero.
        std::vector<char> text(size_t(Base64EncodedSize(n)) + 1, '#');
        Base64Encode(n, v.plain, text.data());
        EXPECT_STREQ(text.data(), v.encoded);
        EXPECT_EQ(text.back(), '#') << "wrote past the stated size";

        uint8_t out[16];
        memset(out, '#', sizeof out);
        // The room passed is exactly n, so a result that just fits must be accepted, including an
        // empty one with room 0.
        ASSERT_EQ(Base64Decode(int(strlen(v.encoded)), v.encoded, out, n), 1) << v.encoded;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), v.plain);
        EXPECT_EQ(out[n], '#') << "decoded past the result";
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<uint8_t> data(256);
    for (int k = 0; k < 256; ++k)
        data[size_t(k)] = uint8_t(255 - k);
    // The remainders modulo 3 are 2, 0 and 1, so each kind of final group occurs on longer data;
    // only 256 covers all byte values.
    for (int n : {254, 255, 256}) {
        std::vector<char> text(size_t(Base64EncodedSize(n)));
        Base64Encode(n, data.data(), text.data());
        std::vector<uint8_t> back(static_cast<size_t>(n));
        ASSERT_EQ(Base64Decode(int(strlen(text.data())), text.data(), back.data(), n), 1);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    }
}

TEST(Base64, MalformedTextIsRefusedAndOutputUntouched) {
    struct Bad {
        const char* what;
        std::string text;
        int length;
        int room;
    };
    // The length is given apart from the text so that it can be negative: -4 is a multiple of
    // four, so a divisibility check alone would let it pass. The text with a zero byte needs its
    // explicit size, or the string would end at that byte.
    const Bad cases[] = {
        {"six characters", "Zm9vYm", 6, 16},
        {"seven characters", "Zm9vYmE", 7, 16},
        {"negative length", "Zm9v", -4, 16},
        {"fill before the last two places", "Z===", 4, 16},
        {"fill then a letter", "Zg=a", 4, 16},
        {"fill in a group that is not the last", "Zg==Zm8=", 8, 16},
        {"blank", "Zm 9", 4, 16},
        {"inside the range, outside the alphabet", "Zm-9", 4, 16},
        {"below the range", "Zm9\x01", 4, 16},
        {"above the range", "Zm9{", 4, 16},
        {"high byte", "Zm9\xC3", 4, 16},
        {"zero byte inside the length", std::string("Zm\0v", 4), 4, 16},
        {"result larger than the output", "Zm9vYmFy", 8, 5},
    };
    for (const Bad& c : cases) {
        uint8_t out[16];
        memset(out, '#', sizeof out);
        EXPECT_EQ(Base64Decode(c.length, c.text.data(), out, c.room), 0) << c.what;
        // Comparing all 16 bytes also catches a decoder that writes the good groups before it
        // meets the bad one.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out), std::string(16, '#')) << c.what;
    }
}

TEST(Base64, PrefixDecodingStopsAtTheFirstByteOutsideTheAlphabet) {
    struct Case {
        const char* text;
        int room;
        std::string bytes;
    };
    // Each character carries 6 bits and only whole bytes count: "Zm9" before the '*' has 18 bits
    // and gives 2 bytes, "Zg" has 12 and gives 1, "Z" gives none. Too little room shortens the
    // result here instead of refusing it.
    const Case cases[] = {
        {"Zm9vYmFy", 16, "foobar"},
        {"Zm9vYg==", 16, "foob"},
        {"Zm9*YmFy", 16, "fo"},
        {"Zg", 16, "f"},
        {"Z", 16, ""},
        {"Zm9vYmFy", 4, "foob"},
    };
    for (const Case& c : cases) {
        uint8_t out[16];
        memset(out, '#', sizeof out);
        const int n = Base64DecodePrefix(c.text, int(strlen(c.text)), out, c.room);
        EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), size_t(n))) << c.text;
        EXPECT_EQ('#', out[c.bytes.size()]) << c.text;
    }
}

} // namespace
