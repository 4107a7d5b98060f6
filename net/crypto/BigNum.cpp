/*
 * Does unsigned arithmetic on numbers of count 16-bit words, most significant word first. Addition
 * and subtraction therefore run from the last index to the first, while comparison starts at index
 * 0. BigModMul builds on these three, and the byte conversions use big-endian order.
 */
#include "net/crypto/BigNum.h"

#include <cstring>

uint32_t BigAdd(int count, uint16_t* result, const uint16_t* a, const uint16_t* b) {
    uint32_t carry = 0;
    for (int k = count - 1; k >= 0; --k) {
        const uint32_t sum = uint32_t(a[k]) + b[k] + carry;
        result[k] = uint16_t(sum);
        carry = sum >> 16;
    }
    return carry;
}

uint32_t BigSub(int count, uint16_t* result, const uint16_t* a, const uint16_t* b) {
    uint32_t borrow = 0;
    for (int k = count - 1; k >= 0; --k) {
        const uint32_t diff = uint32_t(a[k]) - b[k] - borrow;
        result[k] = uint16_t(diff);
        // A negative difference wraps in 32 bits and sets bit 16: 0 - 1 stores 0xFFFF and borrows
        // 1.
        borrow = (diff >> 16) & 1;
    }
    return borrow;
}

bool BigFromBytes(int count, uint16_t* result, const uint8_t* bytes, int length) {
    // The length alone decides, so leading zero bytes count towards the limit.
    if (count < 0 || length < 0 || length > 2 * count) return false;
    for (int k = 0; k < count; ++k) {
        // Word k (from the bottom) holds bytes length-1-2k (low) and
        // length-2-2k (high).
        const int low = length - 1 - 2 * k;
        const int high = low - 1;
        const uint32_t lo = low >= 0 ? bytes[low] : 0;
        const uint32_t hi = high >= 0 ? bytes[high] : 0;
        // With count 2, the bytes 01 02 03 become the words 0x0001 and 0x0203.
        result[count - 1 - k] = uint16_t(hi << 8 | lo);
    }
    return true;
}

void BigToBytes(int count, const uint16_t* number, uint8_t* bytes, int length) {
    for (int b = 0; b < length; ++b) {
        const int fromBottom = length - 1 - b; // byte index counted from the least significant
        const int word = count - 1 - fromBottom / 2;
        // Bytes above the top word become zero. If length is shorter than the number, its high
        // bytes are dropped.
        bytes[b] = word >= 0 ? uint8_t(number[word] >> (8 * (fromBottom & 1))) : 0;
    }
}

int BigCompare(int count, const uint16_t* a, const uint16_t* b) {
    for (int k = 0; k < count; ++k) {
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    }
    return 0;
}

// Double-and-add over the bits of a, from the top. The caller must keep b below the modulus, or
// one subtraction per step no longer reduces the sum, and count within kBigMaxWords, the size of
// the local arrays.
void BigModMul(int count, uint16_t* result, const uint16_t* a, const uint16_t* b, const uint16_t* modulus) {
    uint16_t acc[kBigMaxWords];
    uint16_t ca[kBigMaxWords];
    memcpy(ca, a, sizeof(uint16_t) * size_t(count)); // result may alias a
    memset(acc, 0, sizeof(uint16_t) * size_t(count));
    bool started = false;
    for (int k = 0; k < count; ++k) {
        for (int bit = 15; bit >= 0; --bit) {
            const bool set = (ca[k] >> bit) & 1;
            // Until the first set bit acc is zero, so doubling it would change nothing.
            if (started) {
                // acc = 2 * acc mod m. acc < m, so one subtraction suffices;
                // a carry out of the top word means the value passed m.
                const uint32_t carry = BigAdd(count, acc, acc, acc);
                if (carry || BigCompare(count, acc, modulus) >= 0) BigSub(count, acc, acc, modulus);
            }
            if (set) {
                const uint32_t carry = BigAdd(count, acc, acc, b);
                // The borrow cancels the lost carry. With one word, modulus 0xFFF1 and acc and b
                // both 0xFFF0, the sum leaves 0xFFE0 and a carry, and subtracting wraps to the
                // correct 0xFFEF.
                if (carry || BigCompare(count, acc, modulus) >= 0) BigSub(count, acc, acc, modulus);
                started = true;
            }
        }
    }
    memcpy(result, acc, sizeof(uint16_t) * size_t(count));
}
