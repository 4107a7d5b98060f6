/*
 * Checks the ARC4 key setup, skipping and encryption against published keystreams, a
 * hand-traceable permutation and a second key schedule written out in the test. The cases also pin
 * down behaviour at the edges: empty keys, zero or several setup passes, and data handed over in
 * separate calls.
 */
#include "net/crypto/Arc4.h"
#include "net/crypto/tests/Vectors.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each published case gives a key, an offset into the keystream and 16 bytes
// of it; the offset is reached with Arc4Skip on a fresh state.
TEST(Arc4, PublishedKeystreamsAtOffsets) {
    REQUIRE_VECTORS(root);
    size_t checked = 0;
    for (const char* bits : {"40", "56", "64", "80", "128", "192", "256"}) {
        const auto records = vectors::ReadRecords(root + "/ciphers/ARC4/rfc-6229-" + bits + ".txt");
        for (const auto& r : records) {
            // Records that carry no key hold no case to run.
            if (!r.count("KEY")) continue;
            const auto key = vectors::Hex(r.at("KEY"));
            auto data = vectors::Hex(r.at("PLAINTEXT"));
            Arc4State state;
            Arc4Init(&state, key.data(), int(key.size()), 1);
            Arc4Skip(&state, std::stoi(r.at("OFFSET")));
            Arc4Crypt(&state, data.data(), int(data.size()));
            EXPECT_EQ(data, vectors::Hex(r.at("CIPHERTEXT")))
                << bits << "-bit key, offset " << r.at("OFFSET");
            ++checked;
        }
    }
    // Without this the test would pass when no record was found at all.
    EXPECT_GT(checked, 0u);
}

// With no key the table stays s[k] = k despite the three passes asked for. The first step has i =
// 1, j = 1 and yields s[2] = 2; the second has i = 2, j = 3, swaps those entries and yields s[5] =
// 5.
TEST(Arc4, EmptyKeyLeavesIdentityPermutation) {
    for (int length : {0, -1}) {
        Arc4State state;
        Arc4Init(&state, "ignored", length, 3);
        uint8_t stream[4] = {};
        Arc4Crypt(&state, stream, 4);
        EXPECT_EQ(stream[0], 2);
        EXPECT_EQ(stream[1], 5);
        EXPECT_EQ(stream[2], 7);
        EXPECT_EQ(stream[3], 13);
    }
}

TEST(Arc4, ExtraPassesCarryTheIndexAndZeroPassesMeanOne) {
    // Each extra pass goes on from the permutation and the j that the pass
    // before it left; zero passes count as one.
    const uint8_t key[] = {1, 2, 3, 4, 5};
    Arc4State one, zero, three;
    Arc4Init(&one, key, 5, 1);
    Arc4Init(&zero, key, 5, 0);
    Arc4Init(&three, key, 5, 3);
    EXPECT_EQ(memcmp(one.s, zero.s, 256), 0);

    uint8_t s[256];
    for (int k = 0; k < 256; ++k)
        s[k] = uint8_t(k);
    // Declared outside the pass loop on purpose: resetting j for each pass would give a different
    // permutation.
    uint8_t j = 0;
    for (int pass = 0; pass < 3; ++pass)
        for (int k = 0; k < 256; ++k) {
            j = uint8_t(j + s[k] + key[k % 5]);
            std::swap(s[k], s[j]);
        }
    EXPECT_EQ(memcmp(three.s, s, 256), 0);
    // Both indices must be back at zero after setup, whatever j the passes ended with.
    EXPECT_EQ(three.i, 0);
    EXPECT_EQ(three.j, 0);
}

TEST(Arc4, CryptIsItsOwnInverseAcrossSplitCalls) {
    const char key[] = "tunnel key";
    uint8_t data[300];
    for (int k = 0; k < 300; ++k)
        data[k] = uint8_t(k * 7);
    uint8_t copy[300];
    memcpy(copy, data, sizeof data);
    Arc4State a, b;
    Arc4Init(&a, key, int(strlen(key)), 1);
    Arc4Init(&b, key, int(strlen(key)), 1);
    Arc4Crypt(&a, data, 300);
    // The split at 17 works only if the state keeps its indices and table between calls; otherwise
    // the second part would not decrypt.
    Arc4Crypt(&b, data, 17);
    Arc4Crypt(&b, data + 17, 283);
    EXPECT_EQ(memcmp(data, copy, sizeof data), 0);
}

} // namespace
