#include "core/Format.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Output: a window of characters that either drops what does not fit (bounded
// buffers) or hands full windows to a writer function (the console).

class Output {
public:
    Output(char* area, int capacity, FormatWriteFunction write, void* context)
        : mArea(area), mCapacity(capacity), mWrite(write), mContext(context) {}

    void Put(const char* text, int length) {
        while (length > 0) {
            if (mUsed == mCapacity) {
                if (mWrite == nullptr) {
                    mTotal += length; // dropped: no room left
                    return;
                }
                Flush();
            }
            int n = mCapacity - mUsed < length ? mCapacity - mUsed : length;
            std::memcpy(mArea + mUsed, text, size_t(n));
            mUsed += n;
            mTotal += n;
            text += n;
            length -= n;
        }
    }

    void Repeat(char c, int count) {
        if (count <= 0) return;
        if (mUsed == mCapacity && mWrite == nullptr) { // full: only count what is dropped
            mTotal += count;
            return;
        }
        char run[32];
        std::memset(run, c, sizeof run);
        while (count > 0) {
            int n = count < int(sizeof run) ? count : int(sizeof run);
            Put(run, n);
            count -= n;
        }
    }

    void Flush() {
        if (mWrite != nullptr && mUsed > 0) mWrite(mContext, mArea, mUsed);
        mUsed = 0;
    }

    int Used() const { return mUsed; }
    int Total() const { return mTotal; }

private:
    char* mArea;
    int mCapacity;
    int mUsed = 0;
    int mTotal = 0;
    FormatWriteFunction mWrite;
    void* mContext;
};

// ---------------------------------------------------------------------------
// Number format: {decimal point, group separator, group size} packed in one
// word so that readers on any thread see a consistent triple.

constexpr uint32_t PackNumberFormat(uint8_t point, uint8_t separator, uint8_t size) {
    return uint32_t(point) | (uint32_t(separator) << 8) | (uint32_t(size) << 16);
}

std::atomic<uint32_t> gNumberFormat{PackNumberFormat('.', ',', 3)};

struct NumberFormat {
    char point;
    char separator;
    int groupSize; // 0 when digits are not grouped
};

NumberFormat CurrentNumberFormat() {
    const uint32_t packed = gNumberFormat.load(std::memory_order_relaxed);
    NumberFormat f;
    f.point = char(packed & 0xFF);
    if (f.point == '\0') f.point = '.';
    f.separator = char((packed >> 8) & 0xFF);
    const int size = int((packed >> 16) & 0xFF);
    f.groupSize = (size >= 1 && size <= 127 && f.separator != '\0') ? size : 0;
    return f;
}

// ---------------------------------------------------------------------------
// One conversion directive: flags, width, precision and length.

struct Directive {
    bool left = false;      // '-'
    bool plus = false;      // '+'
    bool space = false;     // ' '
    bool alternate = false; // '#'
    bool zero = false;      // '0'
    bool grouped = false;   // '$'
    int width = 0;
    int precision = -1; // -1: none
    int length = 0;     // bytes of the integer argument: 1, 2, 4, 8; 16 marks long double
    bool wide = false;  // 'l' on c and s
};

// One formatted field: prefix (sign, "0x"), zeros, body, trailing zeros,
// suffix (exponent), padded to the width.
struct Field {
    const char* prefix = "";
    int prefixLength = 0;
    int leadingZeros = 0;
    const char* body = "";
    int bodyLength = 0;
    int trailingZeros = 0;
    const char* suffix = "";
    int suffixLength = 0;
    bool zeroPadAllowed = true;
};

void Emit(Output& out, const Directive& directive, const Field& f) {
    const int length = f.prefixLength + f.leadingZeros + f.bodyLength + f.trailingZeros + f.suffixLength;
    const int pad = directive.width > length ? directive.width - length : 0;
    const bool zeroPad = directive.zero && !directive.left && f.zeroPadAllowed;
    if (!directive.left && !zeroPad) out.Repeat(' ', pad);
    out.Put(f.prefix, f.prefixLength);
    if (zeroPad) out.Repeat('0', pad);
    out.Repeat('0', f.leadingZeros);
    out.Put(f.body, f.bodyLength);
    out.Repeat('0', f.trailingZeros);
    out.Put(f.suffix, f.suffixLength);
    if (directive.left) out.Repeat(' ', pad);
}

// Inserts the group separator into a run of digits, in place; the buffer must
// hold the grown text. Returns the new length.
int GroupDigits(char* digits, int count, const NumberFormat& nf) {
    if (nf.groupSize == 0 || count <= nf.groupSize) return count;
    const int separators = (count - 1) / nf.groupSize;
    int to = count + separators;
    const int grown = to;
    int from = count;
    int run = 0;
    while (from > 0) {
        digits[--to] = digits[--from];
        if (++run == nf.groupSize && from > 0) {
            digits[--to] = nf.separator;
            run = 0;
        }
    }
    return grown;
}

// ---------------------------------------------------------------------------
// Integers.

void FormatInteger(Output& out, const Directive& directive, char conversion, uint64_t magnitude,
                   bool negative) {
    const bool isSigned = conversion == 'd' || conversion == 'i';
    int base = 10;
    const char* digitSet = "0123456789abcdef";
    if (conversion == 'o') base = 8;
    if (conversion == 'x' || conversion == 'X' || conversion == 'p') base = 16;
    if (conversion == 'X') digitSet = "0123456789ABCDEF";

    // Digits, most significant first, at the end of a buffer with room for
    // separators (22 octal digits of a 64-bit value, grouped by 1 at worst).
    char buffer[64];
    int count = 0;
    char* end = buffer + 32;
    for (uint64_t v = magnitude; v != 0; v /= uint64_t(base)) {
        *--end = digitSet[v % uint64_t(base)];
        ++count;
    }
    int precisionZeros = 0;
    if (directive.precision >= 0) {
        if (directive.precision > count) precisionZeros = directive.precision - count;
    } else if (count == 0) {
        precisionZeros = 1; // plain zero
    }
    if (conversion == 'o' && directive.alternate && precisionZeros == 0) precisionZeros = 1; // leading 0

    char prefix[3];
    int prefixLength = 0;
    if (isSigned) {
        if (negative)
            prefix[prefixLength++] = '-';
        else if (directive.plus)
            prefix[prefixLength++] = '+';
        else if (directive.space)
            prefix[prefixLength++] = ' ';
    }
    if ((conversion == 'x' || conversion == 'X') && directive.alternate && magnitude != 0) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = conversion;
    }

    Field f;
    f.prefix = prefix;
    f.prefixLength = prefixLength;
    f.zeroPadAllowed = directive.precision < 0;
    if (directive.grouped && base == 10) {
        const NumberFormat nf = CurrentNumberFormat();
        // Precision zeros join the digits so that they are grouped too.
        char grouped[160];
        int n = 0;
        const int zeros = precisionZeros < 60 ? precisionZeros : 60;
        for (int i = 0; i < zeros; ++i)
            grouped[n++] = '0';
        std::memcpy(grouped + n, end, size_t(count));
        n += count;
        f.leadingZeros = precisionZeros - zeros; // beyond 60 they stay ungrouped
        n = GroupDigits(grouped, n, nf);
        f.body = grouped;
        f.bodyLength = n;
        Emit(out, directive, f);
        return;
    }
    f.leadingZeros = precisionZeros;
    f.body = end;
    f.bodyLength = count;
    Emit(out, directive, f);
}

// ---------------------------------------------------------------------------
// Floating point: exact decimal expansion of a double with a small big-number
// type, so every digit is the true digit of the binary value.

class BigFraction {
public:
    // The fraction numerator / 2^bits, numerator < 2^bits.
    void Set(uint64_t numerator, int bits) {
        std::memset(mLimb, 0, sizeof mLimb);
        mLimb[0] = uint32_t(numerator);
        mLimb[1] = uint32_t(numerator >> 32);
        mCount = 2;
        mBits = bits;
        Trim();
    }

    bool IsZero() const { return mCount == 0; }

    // Multiplies by ten and takes the integer part out: the next digit.
    int NextDigit() {
        if (mCount == 0) return 0;
        uint32_t carry = 0;
        for (int i = 0; i < mCount; ++i) {
            const uint64_t t = uint64_t(mLimb[i]) * 10u + carry;
            mLimb[i] = uint32_t(t);
            carry = uint32_t(t >> 32);
        }
        if (carry != 0) mLimb[mCount++] = carry;
        const int index = mBits / 32, shift = mBits % 32;
        uint32_t digit = 0;
        if (index < mCount) {
            digit = mLimb[index] >> shift;
            if (shift != 0 && index + 1 < mCount) digit |= mLimb[index + 1] << (32 - shift);
            mLimb[index] &= shift == 0 ? 0u : ((1u << shift) - 1u);
            for (int i = index + 1; i < mCount; ++i)
                mLimb[i] = 0;
            mCount = index + 1;
        }
        Trim();
        return int(digit);
    }

private:
    void Trim() {
        while (mCount > 0 && mLimb[mCount - 1] == 0)
            --mCount;
    }

    static constexpr int kLimbs = 36; // 1,074 fraction bits plus the digit
    uint32_t mLimb[kLimbs];
    int mCount = 0;
    int mBits = 0;
};

// The decimal digits of a finite, non-negative double: the integer part as a
// digit string and the fraction as a digit stream.
class ExactDecimal {
public:
    explicit ExactDecimal(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        const int biased = int((bits >> 52) & 0x7FF);
        uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
        int exponent;
        if (biased == 0) {
            exponent = -1074;
        } else {
            mantissa |= uint64_t(1) << 52;
            exponent = biased - 1075;
        }
        // value = mantissa * 2^exponent
        if (exponent >= 0) {
            SetInteger(mantissa, exponent);
            mFraction.Set(0, 1);
        } else {
            const int shift = -exponent;
            const uint64_t integer = shift >= 64 ? 0 : mantissa >> shift;
            const uint64_t fraction = shift >= 64 ? mantissa : mantissa & ((uint64_t(1) << shift) - 1);
            SetInteger(integer, 0);
            mFraction.Set(fraction, shift);
        }
    }

    const char* IntegerDigits() const { return mInteger + mIntegerStart; }
    int IntegerLength() const { return kIntegerDigits - mIntegerStart; } // 0 when the integer part is 0

    int NextFractionDigit() { return mFraction.NextDigit(); }
    bool FractionIsZero() const { return mFraction.IsZero(); }

private:
    // Writes the decimal digits of value * 2^shift.
    void SetInteger(uint64_t value, int shift) {
        uint32_t limb[34] = {};
        const int words = shift / 32, bitShift = shift % 32;
        uint32_t w0 = uint32_t(value), w1 = uint32_t(value >> 32), w2 = 0;
        if (bitShift != 0) {
            w2 = w1 >> (32 - bitShift);
            w1 = (w1 << bitShift) | (w0 >> (32 - bitShift));
            w0 <<= bitShift;
        }
        limb[words] = w0;
        limb[words + 1] = w1;
        limb[words + 2] = w2;
        int count = words + 3;
        while (count > 0 && limb[count - 1] == 0)
            --count;
        mIntegerStart = kIntegerDigits;
        while (count > 0) {
            // Divide by 10^9 and write the remainder as nine digits.
            uint64_t remainder = 0;
            for (int i = count - 1; i >= 0; --i) {
                const uint64_t t = (remainder << 32) | limb[i];
                limb[i] = uint32_t(t / 1000000000u);
                remainder = t % 1000000000u;
            }
            while (count > 0 && limb[count - 1] == 0)
                --count;
            for (int d = 0; d < 9; ++d) {
                mInteger[--mIntegerStart] = char('0' + remainder % 10);
                remainder /= 10;
            }
        }
        while (mIntegerStart < kIntegerDigits && mInteger[mIntegerStart] == '0')
            ++mIntegerStart;
    }

    static constexpr int kIntegerDigits = 324; // 309 digits, rounded up to whole groups of nine
    char mInteger[kIntegerDigits];
    int mIntegerStart = kIntegerDigits;
    BigFraction mFraction;
};

// Digits generated in full; anything asked beyond is a run of zeros, which is
// exact because a double has at most 1,074 fraction digits.
constexpr int kMaxGenerated = 1100;

// Adds one at the last of `count` digits, carrying left. Returns true when the
// carry ran out of the first digit (all digits were nines, now zeros).
bool RoundUp(char* digits, int count) {
    for (int i = count - 1; i >= 0; --i) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return false;
        }
    }
    return true;
}

bool ShouldRoundUp(int next, bool sticky, char last) {
    if (next > 5) return true;
    if (next < 5) return false;
    if (sticky) return true;
    return ((last - '0') & 1) != 0; // an exact tie goes to the even digit
}

// Fixed notation: `digits` receives the integer digits and `precision`
// fraction digits (precision <= kMaxGenerated); returns the count of integer
// digits (at least 1).
int FixedDigits(double value, int precision, char* digits, int* total) {
    ExactDecimal d(value);
    int n = 0;
    if (d.IntegerLength() == 0) {
        digits[n++] = '0';
    } else {
        std::memcpy(digits, d.IntegerDigits(), size_t(d.IntegerLength()));
        n = d.IntegerLength();
    }
    int integerCount = n;
    for (int i = 0; i < precision; ++i)
        digits[n++] = char('0' + d.NextFractionDigit());
    const int next = d.NextFractionDigit();
    if (ShouldRoundUp(next, !d.FractionIsZero(), digits[n - 1]) && RoundUp(digits, n)) {
        std::memmove(digits + 1, digits, size_t(n));
        digits[0] = '1';
        ++n;
        ++integerCount;
    }
    *total = n;
    return integerCount;
}

// Scientific notation: `count` significant digits (1..kMaxGenerated); returns
// the decimal exponent of the first digit.
int ScientificDigits(double value, int count, char* digits) {
    ExactDecimal d(value);
    const char* integer = d.IntegerDigits();
    const int integerLength = d.IntegerLength();
    int integerUsed = 0;
    int exponent;
    auto next = [&]() -> int {
        if (integerUsed < integerLength) return integer[integerUsed++] - '0';
        return d.NextFractionDigit();
    };
    int first;
    if (integerLength > 0) {
        exponent = integerLength - 1;
        first = next();
    } else if (d.FractionIsZero()) {
        std::memset(digits, '0', size_t(count));
        return 0;
    } else {
        exponent = -1;
        first = next();
        while (first == 0) {
            first = next();
            --exponent;
        }
    }
    digits[0] = char('0' + first);
    for (int i = 1; i < count; ++i)
        digits[i] = char('0' + next());
    const int following = next();
    bool sticky = !d.FractionIsZero();
    for (int i = integerUsed; i < integerLength && !sticky; ++i)
        sticky = integer[i] != '0';
    if (ShouldRoundUp(following, sticky, digits[count - 1]) && RoundUp(digits, count)) {
        digits[0] = '1'; // 9.99 -> 10.0: one more in the exponent, same digit count
        ++exponent;
    }
    return exponent;
}

struct FloatText {
    char text[kMaxGenerated + 720]; // grouped integer digits, point, fraction
    int length = 0;
    int trailingZeros = 0; // precision asked beyond what was generated
    char suffix[8];
    int suffixLength = 0;
};

// Writes the fraction part ".ddd" when wanted.
void AppendFraction(FloatText& t, const char* fraction, int count, char point, bool forcePoint) {
    if (count > 0 || forcePoint) t.text[t.length++] = point;
    std::memcpy(t.text + t.length, fraction, size_t(count));
    t.length += count;
}

void AppendExponent(FloatText& t, int exponent, bool upper) {
    int n = 0;
    t.suffix[n++] = upper ? 'E' : 'e';
    t.suffix[n++] = exponent < 0 ? '-' : '+';
    const int e = exponent < 0 ? -exponent : exponent;
    if (e >= 100) t.suffix[n++] = char('0' + e / 100);
    t.suffix[n++] = char('0' + (e / 10) % 10);
    t.suffix[n++] = char('0' + e % 10);
    t.suffixLength = n;
}

// Fixed notation of a non-negative finite value.
void BuildFixed(FloatText& t, double value, int precision, bool alternate, bool grouped, bool stripZeros) {
    int generated = precision > kMaxGenerated ? kMaxGenerated : precision;
    t.trailingZeros = precision - generated;
    char digits[kMaxGenerated + 340];
    int total;
    const int integerCount = FixedDigits(value, generated, digits, &total);
    int fractionCount = total - integerCount;
    if (stripZeros) {
        t.trailingZeros = 0;
        while (fractionCount > 0 && digits[integerCount + fractionCount - 1] == '0')
            --fractionCount;
    }
    const NumberFormat nf = CurrentNumberFormat();
    std::memcpy(t.text, digits, size_t(integerCount));
    t.length = grouped ? GroupDigits(t.text, integerCount, nf) : integerCount;
    AppendFraction(t, digits + integerCount, fractionCount, grouped ? nf.point : '.',
                   alternate || (t.trailingZeros > 0));
}

void BuildScientific(FloatText& t, double value, int precision, bool alternate, bool upper, bool stripZeros) {
    int generated = precision + 1 > kMaxGenerated ? kMaxGenerated : precision + 1;
    t.trailingZeros = precision + 1 - generated;
    char digits[kMaxGenerated];
    const int exponent = ScientificDigits(value, generated, digits);
    int fractionCount = generated - 1;
    if (stripZeros) {
        t.trailingZeros = 0;
        while (fractionCount > 0 && digits[fractionCount] == '0')
            --fractionCount;
    }
    t.text[0] = digits[0];
    t.length = 1;
    AppendFraction(t, digits + 1, fractionCount, '.', alternate || t.trailingZeros > 0);
    AppendExponent(t, exponent, upper);
}

void FormatFloat(Output& out, const Directive& directive, char conversion, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    char sign[1];
    int signLength = 0;
    if (negative)
        sign[signLength++] = '-';
    else if (directive.plus)
        sign[signLength++] = '+';
    else if (directive.space)
        sign[signLength++] = ' ';

    const bool upper = conversion == 'F' || conversion == 'E' || conversion == 'G';
    Field f;
    f.prefix = sign;
    f.prefixLength = signLength;
    if (value != value || value - value != 0.0) { // NaN or infinity
        f.body = value != value ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        f.bodyLength = 3;
        f.zeroPadAllowed = false;
        Emit(out, directive, f);
        return;
    }
    if (negative) value = -value;

    FloatText t;
    const int precision = directive.precision < 0 ? 6 : directive.precision;
    switch (conversion) {
    case 'f':
    case 'F':
        BuildFixed(t, value, precision, directive.alternate, directive.grouped, false);
        break;
    case 'e':
    case 'E':
        BuildScientific(t, value, precision, directive.alternate, upper, false);
        break;
    default: { // g, G
        int p = precision == 0 ? 1 : precision;
        if (p > kMaxGenerated) p = kMaxGenerated;
        char digits[kMaxGenerated];
        const int x = ScientificDigits(value, p, digits);
        if (x < p && x >= -4)
            BuildFixed(t, value, p - 1 - x, directive.alternate, directive.grouped, !directive.alternate);
        else
            BuildScientific(t, value, p - 1, directive.alternate, upper, !directive.alternate);
        break;
    }
    }
    f.body = t.text;
    f.bodyLength = t.length;
    f.trailingZeros = t.trailingZeros;
    f.suffix = t.suffix;
    f.suffixLength = t.suffixLength;
    Emit(out, directive, f);
}

// ---------------------------------------------------------------------------
// Strings.

void FormatText(Output& out, const Directive& directive, const char* text) {
    if (text == nullptr) text = "(null)";
    int length = 0;
    while ((directive.precision < 0 || length < directive.precision) && text[length] != '\0')
        ++length;
    Field f;
    f.body = text;
    f.bodyLength = length;
    f.zeroPadAllowed = false;
    Emit(out, directive, f);
}

void FormatWideText(Output& out, const Directive& directive, const char16_t* text) {
    if (text == nullptr) {
        FormatText(out, directive, nullptr);
        return;
    }
    int length = 0;
    while ((directive.precision < 0 || length < directive.precision) && text[length] != 0)
        ++length;
    const int pad = directive.width > length ? directive.width - length : 0;
    if (!directive.left) out.Repeat(' ', pad);
    for (int i = 0; i < length; ++i) {
        const char c = text[i] <= 0xFF ? char(text[i]) : '?';
        out.Put(&c, 1);
    }
    if (directive.left) out.Repeat(' ', pad);
}

// ---------------------------------------------------------------------------
// The engine.

// Arguments are read through a pointer to one va_list so that helpers share
// the position.
struct Arguments {
    va_list list;
};

int64_t ReadSigned(Arguments& a, int length) {
    switch (length) {
    case 1:
        return static_cast<signed char>(va_arg(a.list, int));
    case 2:
        return static_cast<short>(va_arg(a.list, int));
    case 8:
        return va_arg(a.list, long long);
    default:
        return va_arg(a.list, int);
    }
}

uint64_t ReadUnsigned(Arguments& a, int length) {
    switch (length) {
    case 1:
        return static_cast<unsigned char>(va_arg(a.list, unsigned int));
    case 2:
        return static_cast<unsigned short>(va_arg(a.list, unsigned int));
    case 8:
        return va_arg(a.list, unsigned long long);
    default:
        return va_arg(a.list, unsigned int);
    }
}

void FormatVector(Output& out, const Directive& directive, const float* v) {
    if (v == nullptr) {
        Directive plain;
        FormatText(out, plain, nullptr);
        return;
    }
    out.Put("(", 1);
    for (int i = 0; i < 3; ++i) {
        if (i != 0) out.Put(", ", 2);
        FormatFloat(out, directive, 'f', double(v[i]));
    }
    out.Put(")", 1);
}

int Engine(Output& out, const char* format, va_list args) {
    if (format == nullptr) return 0;
    Arguments a;
    va_copy(a.list, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* run = p;
            while (*p != '\0' && *p != '%')
                ++p;
            out.Put(run, int(p - run));
            continue;
        }
        const char* start = p++;
        Directive directive;
        for (;; ++p) {
            if (*p == '-')
                directive.left = true;
            else if (*p == '+')
                directive.plus = true;
            else if (*p == ' ')
                directive.space = true;
            else if (*p == '#')
                directive.alternate = true;
            else if (*p == '0')
                directive.zero = true;
            else if (*p == '$')
                directive.grouped = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            directive.width = va_arg(a.list, int);
            if (directive.width < 0) {
                directive.left = true;
                directive.width = directive.width == INT32_MIN ? 0 : -directive.width;
            }
        } else {
            for (; *p >= '0' && *p <= '9'; ++p)
                directive.width =
                    directive.width > 100000000 ? directive.width : directive.width * 10 + (*p - '0');
        }
        if (*p == '.') {
            ++p;
            directive.precision = 0;
            if (*p == '*') {
                ++p;
                directive.precision = va_arg(a.list, int);
                if (directive.precision < 0) directive.precision = -1;
            } else {
                for (; *p >= '0' && *p <= '9'; ++p)
                    directive.precision = directive.precision > 100000000
                                              ? directive.precision
                                              : directive.precision * 10 + (*p - '0');
            }
        }
        directive.length = 4;
        if (p[0] == 'h' && p[1] == 'h')
            directive.length = 1, p += 2;
        else if (p[0] == 'h')
            directive.length = 2, ++p;
        else if (p[0] == 'l' && p[1] == 'l')
            directive.length = 8, p += 2;
        else if (p[0] == 'l')
            directive.wide = true, ++p;
        else if (p[0] == 'q' || p[0] == 'j')
            directive.length = 8, ++p;
        else if (p[0] == 't')
            ++p;
        else if (p[0] == 'L')
            directive.length = 16, ++p;
        else if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
            directive.length = 8, p += 3;
        else if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
            p += 3;
        else if (p[0] == 'I')
            ++p;

        const char c = *p;
        if (c == '\0') { // format ends inside a conversion: copy what was read
            out.Put(start, int(p - start));
            break;
        }
        ++p;
        switch (c) {
        case 'd':
        case 'i': {
            const int64_t v = ReadSigned(a, directive.length);
            const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            FormatInteger(out, directive, c, magnitude, v < 0);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            FormatInteger(out, directive, c, ReadUnsigned(a, directive.length), false);
            break;
        case 'p': {
            const uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(a.list, void*));
            if (v == 0) {
                FormatText(out, directive, "(nil)");
            } else {
                Directive hex = directive;
                hex.alternate = true;
                hex.precision = -1;
                hex.plus = hex.space = false;
                FormatInteger(out, hex, 'x', v, false);
            }
            break;
        }
        case 'c': {
            const char ch = char(va_arg(a.list, int));
            Field f;
            f.body = &ch;
            f.bodyLength = 1;
            f.zeroPadAllowed = false;
            Emit(out, directive, f);
            break;
        }
        case 's':
            if (directive.wide)
                FormatWideText(out, directive, va_arg(a.list, const char16_t*));
            else
                FormatText(out, directive, va_arg(a.list, const char*));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            const double v =
                directive.length == 16 ? double(va_arg(a.list, long double)) : va_arg(a.list, double);
            FormatFloat(out, directive, c, v);
            break;
        }
        case 'z': {
            const int32_t fixed = va_arg(a.list, int32_t);
            FormatFloat(out, directive, 'f', double(fixed) / 65536.0);
            break;
        }
        case 'v':
            if (*p == '3') {
                ++p;
                FormatVector(out, directive, va_arg(a.list, const float*));
            } else {
                out.Put(start, int(p - start));
            }
            break;
        case '%':
            out.Put("%", 1);
            break;
        default: // unknown (and %n): the text is copied, no argument is taken
            out.Put(start, int(p - start));
            break;
        }
    }
    va_end(a.list);
    return out.Total();
}

// Unbounded buffers: the capacity is as large as the address space allows.
constexpr int kUnbounded = 0x7FFFFFFF;

} // namespace

int VFormatString(char* buffer, const char* format, va_list args) {
    if (buffer == nullptr) return 0;
    Output out(buffer, kUnbounded, nullptr, nullptr);
    Engine(out, format, args);
    buffer[out.Used()] = '\0';
    return out.Used();
}

int FormatString(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VFormatString(buffer, format, args);
    va_end(args);
    return n;
}

int VFormatStringN(char* buffer, int size, const char* format, va_list args) {
    if (buffer == nullptr || size <= 0) return 0;
    Output out(buffer, size - 1, nullptr, nullptr);
    Engine(out, format, args);
    buffer[out.Used()] = '\0';
    return out.Used();
}

int FormatStringN(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = VFormatStringN(buffer, size, format, args);
    va_end(args);
    return n;
}

int VFormatStringToWriter(FormatWriteFunction write, void* context, const char* format, va_list args) {
    if (write == nullptr) return 0;
    char area[256];
    Output out(area, int(sizeof area), write, context);
    const int total = Engine(out, format, args);
    out.Flush();
    return total;
}

void SetNumberFormat(const void* record) {
    if (record == nullptr) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(record);
    gNumberFormat.store(PackNumberFormat(bytes[0], bytes[1], bytes[2]), std::memory_order_relaxed);
}
