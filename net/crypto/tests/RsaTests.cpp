/*
 * Checks the RSA code against libcrypto on generated numbers, against published test vectors, and
 * against hand-built blocks that must be refused. Tests that compute directly keep one order:
 * RsaSetKey loads the key into an RsaOperation, the block is filled by hand or through
 * RsaSetBlockType2, and RsaCompute replaces it in place. Random input is scripted, so runs repeat
 * exactly. The signature tests that alter blocks make their own signatures with private exponents
 * from the vector file, which lets them sign malformed blocks too. Tests that need the vector
 * files stop at REQUIRE_VECTORS when those are not installed.
 */
#include "net/crypto/BigNum.h"
#include "net/crypto/Rsa.h"
#include "net/crypto/Sha1.h"
#include "net/crypto/tests/Vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

// Hands out the given bytes in order, then fails.
struct FixedRandom {
    // Borrowed, not owned: the vector must outlive this source.
    const Bytes* bytes;
    // Count of bytes handed out so far; a test can read it afterwards to see how much the padding
    // consumed.
    size_t at = 0;
    // Static with an untyped context so that it can be passed as the callback of RsaSetBlockType2;
    // the context must be a FixedRandom.
    static bool Fill(void* context, uint8_t* out, int length) {
        auto* self = static_cast<FixedRandom*>(context);
        // Checked before copying, so a refused request writes nothing and leaves the position
        // where it was.
        if (self->at + size_t(length) > self->bytes->size()) return false;
        memcpy(out, self->bytes->data() + self->at, size_t(length));
        self->at += size_t(length);
        return true;
    }
};

// A small deterministic generator for test numbers.
struct TestRandom {
    // Must not start at zero: the shifts and XORs in Next would then give zero for ever.
    uint32_t state;
    uint8_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return uint8_t(state >> 24);
    }
    Bytes Take(size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = Next();
        return b;
    }
};

// Big-endian and four bytes long whatever the value, so 3 becomes 00 00 00 03 and RsaSetKey also
// meets exponents with leading zeros.
Bytes Exponent(uint32_t e) {
    return {uint8_t(e >> 24), uint8_t(e >> 16), uint8_t(e >> 8), uint8_t(e)};
}

// x ^ e mod n through libcrypto, as big-endian bytes of n's length.
Bytes ReferenceModExp(const Bytes& x, const Bytes& e, const Bytes& n) {
    BN_CTX* ctx = BN_CTX_new();
    // With a null third argument BN_bin2bn allocates the number, so each one needs its own BN_free
    // below.
    BIGNUM* bx = BN_bin2bn(x.data(), int(x.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), int(e.size()), nullptr);
    BIGNUM* bn = BN_bin2bn(n.data(), int(n.size()), nullptr);
    BIGNUM* r = BN_new();
    EXPECT_EQ(BN_mod_exp(r, bx, be, bn, ctx), 1);
    Bytes out(n.size());
    // Pads on the left with zeros, so a small result still has the modulus length and can be
    // compared byte for byte with the block.
    EXPECT_EQ(BN_bn2binpad(r, out.data(), int(out.size())), int(out.size()));
    BN_free(r);
    BN_free(bn);
    BN_free(be);
    BN_free(bx);
    BN_CTX_free(ctx);
    return out;
}

TEST(Rsa, ComputeMatchesLibcrypto) {
    // The fixed sequences (3, 17, 65537) and the bit-by-bit path (the rest),
    // over moduli of even and odd byte lengths up to the 4096-bit limit.
    struct Case {
        size_t bytes;
        uint32_t e;
    };
    // Includes the edge exponents 0 and 1, one with its top bit set, and moduli of 1 and 3 bytes;
    // 512 bytes is the 4096-bit limit.
    const Case cases[] = {{64, 3},  {64, 5},   {64, 17},     {64, 65537},        {64, 1},  {64, 0},  {129, 3},
                          {129, 5}, {129, 17}, {129, 65537}, {129, 0xC0000001u}, {129, 7}, {512, 5}, {512, 3},
                          {1, 5},   {3, 65537}};
    TestRandom random{0x12345678u};
    for (const Case& c : cases) {
        Bytes n = random.Take(c.bytes);
        // The set top bit gives the modulus its full length. It also makes n[0] at least 0x80
        // while x[0] is at most 0x7F, so x is below n without a comparison. The low bit is left to
        // chance, so even moduli can occur.
        n[0] |= 0x80;
        Bytes x = random.Take(c.bytes);
        x[0] &= 0x7F; // below the modulus
        const Bytes e = Exponent(c.e);
        RsaOperation op;
        ASSERT_TRUE(RsaSetKey(&op, n.data(), int(n.size()), e.data(), int(e.size())));
        memcpy(op.block, x.data(), x.size());
        ASSERT_TRUE(RsaCompute(&op));
        EXPECT_EQ(Bytes(op.block, op.block + c.bytes), ReferenceModExp(x, e, n))
            << c.bytes << " bytes, exponent " << c.e;
    }
}

TEST(Rsa, KeysThatCannotBeUsedAreRefused) {
    const Bytes n(128, 0xC5), zero(128, 0), huge(kRsaMaxBytes + 1, 0xC5);
    // The padded exponent is ten bytes long but its value is 65537, which fits 32 bits; the wide
    // one is 0x0100000003, which needs 33.
    const Bytes e3 = {3}, padded = {0, 0, 0, 0, 0, 0, 0, 1, 0, 1}, wide = {1, 0, 0, 0, 3};
    struct Case {
        const char* what;
        const Bytes& modulus;
        // Kept apart from the vector's size so that the empty case can pass length 0 with a valid
        // pointer.
        int modulusLength;
        const Bytes& exponent;
        bool usable;
    };
    const Case cases[] = {
        {"plain", n, 128, e3, true},
        {"exponent with leading zero bytes", n, 128, padded, true},
        {"empty modulus", n, 0, e3, false},
        {"zero modulus", zero, 128, e3, false},
        {"modulus above 4096 bits", huge, int(huge.size()), e3, false},
        {"exponent above 32 bits", n, 128, wide, false},
    };
    for (const Case& c : cases) {
        RsaOperation op;
        EXPECT_EQ(
            RsaSetKey(&op, c.modulus.data(), c.modulusLength, c.exponent.data(), int(c.exponent.size())),
            c.usable)
            << c.what;
        // Written after RsaSetKey and below the 0xC5 modulus, so the block itself gives no cause
        // for refusal. RsaCompute must therefore fail purely because the key was refused, even
        // when a caller ignores the result of RsaSetKey.
        memset(op.block, 0x01, sizeof op.block);
        EXPECT_EQ(RsaCompute(&op), c.usable) << c.what;
    }
}

TEST(Rsa, BlockNotBelowModulusIsRefusedAndKept) {
    TestRandom random{99};
    Bytes n = random.Take(64);
    n[0] |= 0x80;
    const Bytes e = Exponent(65537);
    RsaOperation op;
    ASSERT_TRUE(RsaSetKey(&op, n.data(), 64, e.data(), 4));
    // Equality and one above are the two nearest values outside the permitted range, so a
    // comparison that is off by one shows up here.
    for (int bump : {0, 1}) {
        memcpy(op.block, n.data(), 64);
        op.block[63] = uint8_t(op.block[63] + bump); // n itself, then n + 1 (no carry: n is random)
        const Bytes before(op.block, op.block + 64);
        EXPECT_FALSE(RsaCompute(&op));
        EXPECT_EQ(Bytes(op.block, op.block + 64), before);
    }
}

// The published PKCS#1 v1.5 encryption examples use their seed as the
// padding, which makes the ciphertext predictable.
struct CryptCase {
    // The number from the "# Example" heading, which groups the examples that share a key.
    int key;
    Bytes modulus, exponent, message, seed, encryption;
};

// Reads line by line with the current label as its state: a "# Name:" line selects a field, hex
// lines append to it, and a blank, '#' or '=' line closes it. Modulus and exponent stay in the map
// for the later examples of the same key, while each flush drops the message, seed and encryption.
std::vector<CryptCase> ReadCryptCases(const std::string& path) {
    std::ifstream in(path);
    std::vector<CryptCase> cases;
    CryptCase current{};
    std::map<std::string, Bytes> fields;
    std::string label, line;
    int key = 0;
    auto flush = [&] {
        // An example is stored only when all three parts are there. A flush straight after another
        // therefore adds nothing, which lets the loop call it at several places.
        if (fields.count("Message") && fields.count("Seed") && fields.count("Encryption")) {
            cases.push_back({key, fields["Modulus"], fields["Exponent"], fields["Message"], fields["Seed"],
                             fields["Encryption"]});
        }
        fields.erase("Message");
        fields.erase("Seed");
        fields.erase("Encryption");
    };
    while (std::getline(in, line)) {
        line = vectors::Trim(line);
        if (line.rfind("# Example ", 0) == 0) {
            // Must come before key changes, because flush reads key by reference and would file
            // the last example under the next key.
            flush();
            key = std::stoi(line.substr(10));
            fields.clear();
            label.clear();
        } else if (line.rfind("# ", 0) == 0 && line.back() == ':') {
            // Drops the leading "# " and the final colon: "# Seed:" has 7 characters, so 4 are
            // taken from position 2.
            label = line.substr(2, line.size() - 3);
            if (label == "Message") flush();
            // The private key repeats the modulus and names its own exponent:
            // the first of each belongs to the public key.
            if ((label == "Modulus" || label == "Exponent") && fields.count(label))
                label = "private " + label;
            // Creates the entry even before any digits arrive, so the count test above recognises
            // a repeated label.
            fields[label].clear();
        } else if (line.empty() || line[0] == '#' || line[0] == '=') {
            if (label == "Encryption") flush();
            // Without a label, hex-looking text that follows is ignored instead of being added to
            // the last field.
            label.clear();
        } else if (!label.empty() && line.find_first_not_of("0123456789abcdefABCDEF ") == std::string::npos) {
            const Bytes more = vectors::Hex(line);
            // Appends, since long values run over several lines. Each line is decoded alone, so it
            // has to hold whole bytes: an odd digit count would get a zero in front.
            fields[label].insert(fields[label].end(), more.begin(), more.end());
        }
    }
    // The last example may end with the file, with no closing line to trigger the flush.
    flush();
    return cases;
}

TEST(Rsa, PublishedType2EncryptionsWithTheirSeeds) {
    REQUIRE_VECTORS(root);
    const auto all = ReadCryptCases(root + "/asymmetric/RSA/pkcs1v15crypt-vectors.txt");
    // Each key's first example and its shortest and longest messages (the
    // most and the least padding): the other examples take the same paths.
    std::vector<const CryptCase*> cases;
    for (int key = 1; key <= 13; ++key) { // the 1024- to 1031-bit keys
        const CryptCase* first = nullptr;
        const CryptCase* shortest = nullptr;
        const CryptCase* longest = nullptr;
        for (const auto& c : all) {
            if (c.key != key) continue;
            if (!first) first = &c;
            // Strict comparisons keep the earliest example among equal lengths, so the choice is
            // often the first one again; the pointer tests below keep it from being run twice.
            if (!shortest || c.message.size() < shortest->message.size()) shortest = &c;
            if (!longest || c.message.size() > longest->message.size()) longest = &c;
        }
        if (!first) continue;
        cases.push_back(first);
        if (shortest != first) cases.push_back(shortest);
        if (longest != first && longest != shortest) cases.push_back(longest);
    }
    size_t checked = 0;
    for (const CryptCase* p : cases) {
        const CryptCase& c = *p;
        RsaOperation op;
        ASSERT_TRUE(RsaSetKey(&op, c.modulus.data(), int(c.modulus.size()), c.exponent.data(),
                              int(c.exponent.size())));
        FixedRandom seed{&c.seed};
        ASSERT_TRUE(RsaSetBlockType2(&op, c.message.data(), int(c.message.size()), FixedRandom::Fill, &seed));
        // The seed has to be used up exactly: padding of another length would leave the position
        // elsewhere or make the source fail.
        EXPECT_EQ(seed.at, c.seed.size());
        ASSERT_TRUE(RsaCompute(&op));
        EXPECT_EQ(Bytes(op.block, op.block + op.modulusLength), c.encryption) << "key " << c.key;
        ++checked;
    }
    // Guards against a reader that silently finds too little: 13 keys with at least two distinct
    // examples each make 26.
    EXPECT_GE(checked, 13u * 2);
}

TEST(Rsa, Type2PaddingRefusalsAndZeroBytes) {
    // A 64-byte block with a 40-byte message leaves 64 - 40 - 3 = 21 padding bytes, the other
    // three being the 00 02 start and the 00 separator.
    const Bytes n(64, 0xE1), e = {3}, message(40, 0x33);
    RsaOperation op;
    ASSERT_TRUE(RsaSetKey(&op, n.data(), 64, e.data(), 1));

    // A source that first gives zeros: every zero is drawn again.
    Bytes draws(21, 0x00);
    // Twenty-one zeros to be rejected and 21 good bytes to be kept: 42 draws in all, with none to
    // spare.
    draws.insert(draws.end(), 21, 0x5A);
    FixedRandom zeros{&draws};
    ASSERT_TRUE(RsaSetBlockType2(&op, message.data(), 40, FixedRandom::Fill, &zeros));
    EXPECT_EQ(op.block[0], 0x00);
    EXPECT_EQ(op.block[1], 0x02);
    // The padding fills positions 2 to 22, the separator stands at 23 and the message runs from 24
    // to 63.
    for (int k = 2; k < 23; ++k)
        EXPECT_EQ(op.block[k], 0x5A) << k;
    EXPECT_EQ(op.block[23], 0x00);
    EXPECT_EQ(Bytes(op.block + 24, op.block + 64), message);

    // Fewer than 8 padding bytes would be left: refused.
    const Bytes longMessage(54, 0x33), plenty(200, 0x77);
    FixedRandom source{&plenty};
    // 54 message bytes leave 64 - 54 - 3 = 7 for padding and 53 leave 8. The source holds 200
    // bytes, so the length alone decides.
    EXPECT_FALSE(RsaSetBlockType2(&op, longMessage.data(), 54, FixedRandom::Fill, &source));
    EXPECT_TRUE(RsaSetBlockType2(&op, longMessage.data(), 53, FixedRandom::Fill, &source));

    // A failing source leaves no message bytes behind.
    const Bytes none;
    FixedRandom empty{&none};
    // The block still holds the 53-byte message accepted above, so the zeros checked next prove
    // that it was cleared.
    EXPECT_FALSE(RsaSetBlockType2(&op, message.data(), 40, FixedRandom::Fill, &empty));
    EXPECT_EQ(Bytes(op.block, op.block + 64), Bytes(64, 0));
}

Bytes Sha1Of(const Bytes& data) {
    Sha1State state;
    Sha1Init(&state);
    Sha1Update(&state, data.data(), int(data.size()));
    Bytes out(20);
    Sha1Final(&state, out.data(), 20);
    return out;
}

struct SigCase {
    // d is the private exponent, which SignRaw needs to make new signatures.
    Bytes n, e, d, msg, s;
    bool pass;
    std::string result;
};

std::vector<SigCase> ReadSha1SigCases(const std::string& root) {
    std::vector<SigCase> cases;
    std::string n;
    for (const auto& r : vectors::ReadRecords(root + "/asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp")) {
        if (r.at("section") != "[mod = 1024]") continue;
        // The modulus is carried forward, because a record without its own belongs to the last one
        // given.
        if (r.count("n")) n = r.at("n");
        if (!r.count("SHAAlg") || r.at("SHAAlg") != "SHA1") continue;
        const Bytes modulus = vectors::Hex(n);
        // The signature is padded to the modulus length, so leading zeros missing from the text do
        // not turn it into a short signature, which would be refused for its length.
        cases.push_back({modulus, vectors::Hex(r.at("e")), vectors::Hex(r.at("d")), vectors::Hex(r.at("Msg")),
                         vectors::Hex(r.at("S"), modulus.size()), r.at("Result")[0] == 'P', r.at("Result")});
    }
    return cases;
}

TEST(Rsa, PublishedSha1SignatureChecks) {
    REQUIRE_VECTORS(root);
    const auto cases = ReadSha1SigCases(root);
    // With no cases the loop below would pass without checking anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const Bytes hash = Sha1Of(c.msg);
        EXPECT_EQ(RsaVerifySignature(c.n.data(), int(c.n.size()), c.e.data(), int(c.e.size()), c.s.data(),
                                     int(c.s.size()), RsaHash::Sha1, hash.data()),
                  c.pass)
            << c.result;
    }
}

// Signs a block with the private exponent through libcrypto.
Bytes SignRaw(const Bytes& block, const SigCase& key) {
    // No hashing or padding takes place here, so any block below the modulus can be signed,
    // malformed ones included.
    return ReferenceModExp(block, key.d, key.n);
}

TEST(Rsa, SignatureBlockMustMatchAsAWhole) {
    // With exponent 3 a signature can be forged whose block merely ends in
    // the right hash; each altered block below still ends in it and must
    // fail, while the true encoding passes.
    REQUIRE_VECTORS(root);
    const auto cases = ReadSha1SigCases(root);
    // Points into cases, and the last matching key wins. Exponent 3 is recognised by its last two
    // bytes, 00 03.
    const SigCase* key = nullptr;
    for (const auto& c : cases)
        if (c.pass && c.e.back() == 3 && c.e[c.e.size() - 2] == 0) key = &c;
    ASSERT_NE(key, nullptr);
    const size_t n = key->n.size();
    const Bytes hash = Sha1Of({'a', 'b', 'c'});
    const Bytes header = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                          0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    Bytes good(n, 0xFF);
    good[0] = 0x00;
    good[1] = 0x01;
    // For a 128-byte modulus this is 128 - 1 - 15 - 20 = 92, so the FF fill covers positions 2 to
    // 91 and the header starts at 93.
    const size_t sep = n - 1 - header.size() - hash.size();
    good[sep] = 0x00;
    std::copy(header.begin(), header.end(), good.begin() + long(sep + 1));
    std::copy(hash.begin(), hash.end(), good.end() - 20);

    struct Change {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Position 0 doubles as the mark of the unchanged case: it writes the 00 already there, and it
    // alone is expected to pass. The other positions lie before the final 20 bytes, so the hash
    // stays right in each.
    const Change changes[] = {
        {"unchanged", 0, 0x00},           {"block type 2", 1, 0x02},
        {"fill byte not FF", 5, 0x00},    {"garbage in the fill", 40, 0x12},
        {"separator missing", sep, 0xFF}, {"algorithm header", sep + 9, 0x1b},
        {"header length", sep + 2, 0x30},
    };
    for (const Change& c : changes) {
        Bytes block = good;
        block[c.at] = c.value;
        // Signed with the real private exponent, so verification recovers exactly the altered
        // block and the format check has to reject it.
        const Bytes s = SignRaw(block, *key);
        EXPECT_EQ(RsaVerifySignature(key->n.data(), int(n), key->e.data(), int(key->e.size()), s.data(),
                                     int(n), RsaHash::Sha1, hash.data()),
                  c.at == 0)
            << c.what;
    }

    // The right block checked as an MD5 signature, and a signature one byte
    // short, fail.
    const Bytes s = SignRaw(good, *key);
    EXPECT_FALSE(RsaVerifySignature(key->n.data(), int(n), key->e.data(), int(key->e.size()), s.data(),
                                    int(n), RsaHash::Md5, hash.data()));
    EXPECT_FALSE(RsaVerifySignature(key->n.data(), int(n), key->e.data(), int(key->e.size()), s.data() + 1,
                                    int(n) - 1, RsaHash::Sha1, hash.data()));
}

TEST(Rsa, SignaturePlusModulusIsRefused) {
    // s + n gives the same block as s once reduced; only s itself may pass.
    // Sign hashes of a few messages until one signature leaves room for the
    // modulus to be added within the modulus length.
    REQUIRE_VECTORS(root);
    const auto cases = ReadSha1SigCases(root);
    const SigCase* key = nullptr;
    for (const auto& c : cases)
        if (c.pass && c.e.back() == 3 && c.e[c.e.size() - 2] == 0) key = &c;
    ASSERT_NE(key, nullptr);
    const size_t n = key->n.size();
    // Rounds up to 16-bit words: 128 bytes give 64.
    const int words = int(n + 1) / 2;
    const Bytes header = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                          0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    bool tried = false;
    for (uint8_t m = 0; m < 64 && !tried; ++m) {
        const Bytes hash = Sha1Of({m});
        Bytes block(n, 0xFF);
        block[0] = 0x00;
        block[1] = 0x01;
        block[n - 1 - header.size() - hash.size()] = 0x00;
        std::copy(header.begin(), header.end(), block.end() - 35);
        std::copy(hash.begin(), hash.end(), block.end() - 20);
        const Bytes s = SignRaw(block, *key);
        uint16_t sw[kBigMaxWords], nw[kBigMaxWords];
        BigFromBytes(words, sw, s.data(), int(n));
        BigFromBytes(words, nw, key->n.data(), int(n));
        // A carry means that s + n does not fit the modulus length, so another message is tried.
        // The sum replaces s in sw, while the bytes in s stay intact for the check below.
        if (BigAdd(words, sw, sw, nw) != 0) continue;
        tried = true;
        Bytes plus(n);
        BigToBytes(words, sw, plus.data(), int(n));
        // Shows that s itself passes, so the refusal of the sum can only come from its size.
        EXPECT_TRUE(RsaVerifySignature(key->n.data(), int(n), key->e.data(), int(key->e.size()), s.data(),
                                       int(n), RsaHash::Sha1, hash.data()));
        EXPECT_FALSE(RsaVerifySignature(key->n.data(), int(n), key->e.data(), int(key->e.size()), plus.data(),
                                        int(n), RsaHash::Sha1, hash.data()));
    }
    // Fails if none of the 64 messages gave a usable signature, since the refusal would then never
    // have been tested.
    EXPECT_TRUE(tried);
}

} // namespace
