/*
 * Performs the RSA public-key operation on a block held in an RsaOperation, and builds or checks
 * the PKCS#1 v1.5 layout around it. For encryption the order is RsaSetKey, RsaSetBlockType2, then
 * RsaCompute, which replaces the block with the result. RsaVerifySignature runs the same
 * computation on a local operation and compares the recovered block with one it builds itself. A
 * modulusLength of 0 marks an operation without a key, and the later calls refuse to work on it.
 */
#include "net/crypto/Rsa.h"

#include "net/crypto/BigNum.h"
#include "net/crypto/SecureMem.h"

#include <cstring>

namespace {

constexpr int kMinPadding = 8;

// Rounds up, so an odd length such as 3 bytes takes 2 words, with the upper half of the top word
// zero. The 512-byte limit gives 256 words, exactly kBigMaxWords.
int WordCount(int bytes) {
    return (bytes + 1) / 2;
}

// result = x ^ e mod m, every number count words long and below m.
void ModPow(int count, uint16_t* result, const uint16_t* x, uint32_t e, const uint16_t* m) {
    // Intermediate values stay out of result because RsaCompute passes the same array as x and
    // result, and x is still needed for the last multiplication.
    uint16_t acc[kBigMaxWords];
    if (e == 3 || e == 17 || e == 65537) {
        // x^(2^s + 1): s squarings, then one multiplication by x.
        const int squarings = e == 3 ? 1 : e == 17 ? 4 : 16;
        memcpy(acc, x, sizeof(uint16_t) * size_t(count));
        for (int s = 0; s < squarings; ++s)
            BigModMul(count, acc, acc, acc, m);
        BigModMul(count, result, acc, x, m);
        SecureWipe(acc, sizeof acc);
        return;
    }
    uint16_t base[kBigMaxWords];
    memcpy(base, x, sizeof(uint16_t) * size_t(count));
    // acc = 1 mod m (0 when m is 1).
    memset(acc, 0, sizeof(uint16_t) * size_t(count));
    // Words are stored most significant first, so the last one holds the units.
    acc[count - 1] = 1;
    if (BigCompare(count, acc, m) >= 0) acc[count - 1] = 0;
    // Base runs through x, x^2, x^4 and so on, and acc collects those whose exponent bit is set.
    // For e = 5 (binary 101) it takes x and x^4, giving x^5.
    while (e != 0) {
        if (e & 1) BigModMul(count, acc, acc, base, m);
        e >>= 1;
        // No bits are left after the top one, so a further squaring would be wasted.
        if (e != 0) BigModMul(count, base, base, base, m);
    }
    memcpy(result, acc, sizeof(uint16_t) * size_t(count));
    SecureWipe(acc, sizeof acc);
    SecureWipe(base, sizeof base);
}

// DER headers of the DigestInfo structures that precede the hash in a
// signature block.
const uint8_t kMd5Header[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                              0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t kSha1Header[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                               0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

} // namespace

bool RsaSetKey(RsaOperation* op, const uint8_t* modulus, int modulusLength, const uint8_t* exponent,
               int exponentLength) {
    // Clearing the length first means a refused key also disables whatever key was set before.
    op->modulusLength = 0;
    op->exponent = 0;
    if (modulus == nullptr || modulusLength < 1 || modulusLength > kRsaMaxBytes || exponent == nullptr ||
        exponentLength < 1)
        return false;
    bool nonzero = false;
    for (int k = 0; k < modulusLength; ++k)
        nonzero |= modulus[k] != 0;
    if (!nonzero) return false;
    uint32_t e = 0;
    for (int k = 0; k < exponentLength; ++k) {
        // Bytes ahead of the last four may only be zeros: 00 00 01 00 01 is accepted as 65537,
        // while 01 00 00 00 00 is refused.
        if (k < exponentLength - 4) {
            if (exponent[k] != 0) return false; // more than 32 significant bits
            continue;
        }
        e = e << 8 | exponent[k];
    }
    memcpy(op->modulus, modulus, size_t(modulusLength));
    op->modulusLength = modulusLength;
    op->exponent = e;
    return true;
}

bool RsaSetBlockType2(RsaOperation* op, const uint8_t* message, int length, RsaRandomFn random,
                      void* context) {
    const int n = op->modulusLength;
    if (n < 1 || length < 0 || (length > 0 && message == nullptr) || random == nullptr) return false;
    // Three bytes go to the fixed 00, 02 and the 00 separator. A 128-byte modulus and a 48-byte
    // message leave 77 bytes of padding.
    const int padding = n - 3 - length;
    if (padding < kMinPadding) return false;
    uint8_t* block = op->block;
    block[0] = 0x00;
    block[1] = 0x02;
    if (!random(context, block + 2, padding)) {
        SecureWipe(block, size_t(n));
        return false;
    }
    // A zero inside the padding would be taken for the separator and shift the start of the
    // message. The limit on tries, counted per byte, ends the loop if the source keeps returning
    // zeros.
    for (int k = 0; k < padding; ++k) {
        // Padding bytes must not be zero: draw again until one is not.
        int tries = 0;
        while (block[2 + k] == 0) {
            if (++tries > 1000 || !random(context, block + 2 + k, 1)) {
                SecureWipe(block, size_t(n));
                return false;
            }
        }
    }
    block[2 + padding] = 0x00;
    if (length > 0) memcpy(block + 3 + padding, message, size_t(length));
    return true;
}

bool RsaCompute(RsaOperation* op) {
    const int n = op->modulusLength;
    if (n < 1 || n > kRsaMaxBytes) return false;
    const int count = WordCount(n);
    uint16_t m[kBigMaxWords], x[kBigMaxWords];
    BigFromBytes(count, m, op->modulus, n);
    BigFromBytes(count, x, op->block, n);
    // BigModMul requires its operands to be below the modulus. The check runs before the block is
    // written, so a refused block stays intact.
    if (BigCompare(count, x, m) >= 0) {
        SecureWipe(x, sizeof x);
        return false;
    }
    ModPow(count, x, x, op->exponent, m);
    BigToBytes(count, x, op->block, n);
    SecureWipe(x, sizeof x);
    return true;
}

bool RsaVerifySignature(const uint8_t* modulus, int modulusLength, const uint8_t* exponent,
                        int exponentLength, const uint8_t* signature, int signatureLength, RsaHash hash,
                        const uint8_t* hashValue) {
    // Equal lengths matter for the copy below too: RsaSetKey caps modulusLength at kRsaMaxBytes,
    // and that bounds signatureLength as well.
    if (signature == nullptr || hashValue == nullptr || signatureLength != modulusLength) return false;
    RsaOperation op;
    if (!RsaSetKey(&op, modulus, modulusLength, exponent, exponentLength)) return false;
    memcpy(op.block, signature, size_t(signatureLength));
    if (!RsaCompute(&op)) return false;

    const uint8_t* header = hash == RsaHash::Md5 ? kMd5Header : kSha1Header;
    const int headerLength = hash == RsaHash::Md5 ? int(sizeof kMd5Header) : int(sizeof kSha1Header);
    const int hashLength = hash == RsaHash::Md5 ? 16 : 20;
    const int n = modulusLength;
    // For a 128-byte modulus this is 128 - 3 - 18 - 16 = 91 with MD5 and 128 - 3 - 15 - 20 = 90
    // with SHA-1.
    const int fill = n - 3 - headerLength - hashLength;
    if (fill < kMinPadding) return false;

    uint8_t expected[kRsaMaxBytes];
    expected[0] = 0x00;
    expected[1] = 0x01;
    memset(expected + 2, 0xFF, size_t(fill));
    expected[2 + fill] = 0x00;
    memcpy(expected + 3 + fill, header, size_t(headerLength));
    memcpy(expected + 3 + fill + headerLength, hashValue, size_t(hashLength));
    return ConstantTimeEqual(expected, op.block, size_t(n));
}
