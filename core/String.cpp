/*
 * Provides C string routines that accept null pointers and do not consult the locale for case,
 * blanks or digits. The four ordering functions share one template, which settles nulls first and
 * then compares byte by byte, with or without case folding. The copying routines treat a null
 * source as empty text. The number parsers skip blanks, read the longest prefix they accept and
 * ignore what follows, giving 0 when there is no number.
 */
#include "core/String.h"

#include <cstdlib>
#include <cstring>

namespace {

// Only a to z change; bytes above 0x7F pass through, so accented letters are not folded.
inline unsigned char Upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Null ordering shared by the comparisons: true with *result set when either
// side is null.
inline bool CompareNulls(const char* a, const char* b, int* result) {
    // Null sorts before every text, even an empty one: null against "" gives -1, and two nulls are
    // equal.
    if (a != nullptr && b != nullptr) return false;
    *result = (a == b) ? 0 : (a == nullptr ? -1 : 1);
    return true;
}

template <bool kFold> int Compare(const char* a, const char* b, long long limit) {
    int nulls;
    if (CompareNulls(a, b, &nulls)) return nulls;
    for (long long i = 0; i < limit; ++i) {
        // Bytes compare as unsigned, so 0xE9 sorts after 'z' even where char is signed.
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (kFold) {
            ca = Upper(ca);
            cb = Upper(cb);
        }
        // A shorter text meets its terminator here: "ab" against "abc" returns 0 - 99 = -99. Past
        // this test the bytes are equal, so a zero means that both texts have ended.
        if (ca != cb) return int(ca) - int(cb);
        if (ca == 0) break;
    }
    return 0;
}

constexpr long long kNoLimit = 0x7FFFFFFFFFFFFFFFll;

} // namespace

int StrLen(const char* text) {
    return text == nullptr ? 0 : int(std::strlen(text));
}

// Counts 16-bit units, not characters, so a surrogate pair counts as two.
template <typename Char> static int WideLength(const Char* text) {
    if (text == nullptr) return 0;
    int n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int WStrLen(const uint16_t* text) {
    return WideLength(text);
}
int WStrLen(const char16_t* text) {
    return WideLength(text);
}

char* StrCpy(char* destination, const char* source) {
    if (destination == nullptr) return destination;
    if (source == nullptr) source = "";
    // memmove lets source and destination overlap; the added 1 carries the terminator across.
    std::memmove(destination, source, std::strlen(source) + 1);
    return destination;
}

char* StrNCpy(char* destination, const char* source, int n) {
    if (destination == nullptr) return destination;
    if (source == nullptr) source = "";
    // Stops after the terminator without padding the rest. If the source has n or more characters
    // no terminator is written: "abc" with n = 3 stores just the three letters.
    for (int i = 0; i < n; ++i) {
        destination[i] = source[i];
        if (source[i] == '\0') break;
    }
    return destination;
}

char* StrCpyTruncate(char* destination, const char* source, int size) {
    if (destination == nullptr || size <= 0) return destination;
    if (source == nullptr || size < 2) {
        destination[0] = '\0';
        return destination;
    }
    int i = 0;
    // size includes the terminator, so "hello" with size 4 becomes "hel".
    for (; i < size - 1 && source[i] != '\0'; ++i)
        destination[i] = source[i];
    destination[i] = '\0';
    return destination;
}

char* StrConcat(char* destination, const char* a, const char* b) {
    if (destination == nullptr) return destination;
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    // Both lengths are taken before anything moves, because the moves may overwrite a source. With
    // b = "cd" in the destination and a = "ab", "cd" shifts up by two and "ab" fills the gap.
    size_t la = std::strlen(a), lb = std::strlen(b);
    // b first, then a: either source may be the destination itself.
    std::memmove(destination + la, b, lb + 1);
    std::memmove(destination, a, la);
    return destination;
}

int StrCmp(const char* a, const char* b) {
    return Compare<false>(a, b, kNoLimit);
}
int StrICmp(const char* a, const char* b) {
    return Compare<true>(a, b, kNoLimit);
}

int StrNCmp(const char* a, const char* b, int n) {
    // Returns before the null handling, so with no characters to compare even null equals any
    // text.
    if (n <= 0) return 0;
    return Compare<false>(a, b, n);
}

int StrNICmp(const char* a, const char* b, int n) {
    if (n <= 0) return 0;
    return Compare<true>(a, b, n);
}

bool StringsEqualNoCase(const char* a, const char* b) {
    return StrICmp(a, b) == 0;
}

char* StrStr(const char* text, const char* part) {
    if (text == nullptr || part == nullptr) return nullptr;
    return const_cast<char*>(std::strstr(text, part));
}

char* StrChr(const char* text, int character) {
    if (text == nullptr) return nullptr;
    const char c = static_cast<char>(character);
    for (;; ++text) {
        // The match is tested before the end, so searching for 0 returns the address of the
        // terminator.
        if (*text == c) return const_cast<char*>(text);
        if (*text == '\0') return nullptr;
    }
}

char* StrToUpper(char* text) {
    if (text == nullptr) return text;
    for (char* p = text; *p != '\0'; ++p)
        *p = static_cast<char>(Upper(static_cast<unsigned char>(*p)));
    return text;
}

int StrToInt(const char* text) {
    if (text == nullptr) return 0;
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Accumulating unsigned makes overflow wrap modulo 2^32 instead of being undefined:
    // "4294967295" comes back as -1.
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The sign was taken earlier, so "-0x10" gives -16; "0x" with no digit after it gives 0.
        for (text += 2;; ++text) {
            const char c = *text;
            uint32_t digit;
            if (IsDigit(c))
                digit = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = uint32_t(c - 'A' + 10);
            else
                break;
            value = value * 16u + digit;
        }
    } else {
        for (; IsDigit(*text); ++text)
            value = value * 10u + uint32_t(*text - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

float StrToFloat(const char* text) {
    if (text == nullptr) return 0.0f;
    while (IsBlank(*text))
        ++text;
    // Measure the valid prefix: sign, digits, fraction, exponent. Only this
    // grammar is accepted (no "inf", "nan" or hexadecimal forms).
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (IsDigit(*p))
        ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (IsDigit(*p))
            ++p, ++digits;
    }
    // At least one digit is needed on either side of the point: ".5" and "5." pass, "." gives 0.
    if (digits == 0) return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        // The exponent counts only if a digit follows, so "2e+" is read as 2.
        if (IsDigit(*e)) {
            while (IsDigit(*e))
                ++e;
            p = e;
        }
    }
    const size_t length = size_t(p - text);
    char local[128];
    // The strict comparison leaves room for the terminator: up to 127 characters use the stack
    // buffer, and longer numbers go to the heap.
    char* copy = length < sizeof local ? local : static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return 0.0f;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    // strtof sees only the measured prefix. Given "0x10" the copy holds "0", so the hexadecimal
    // form is not parsed.
    const float value = std::strtof(copy, nullptr);
    if (copy != local) std::free(copy);
    return value;
}
