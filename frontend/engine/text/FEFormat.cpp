/*
 * Expands typed placeholder formats and writes numbers, currency, times and dates in the current
 * language's layout. FEvsnprintf takes three passes: it records the placeholders, hands them
 * arguments in index order, then copies plain text and values into a bounded Out, with PutValue
 * calling the number writers. The FEPrintf functions format into one shared buffer and then set
 * its text on strings, so the buffer must be filled before SetCutText runs and holds only the
 * latest result. The time and date writers copy a layout template and overwrite its fields by
 * position, with a default format when the language has none.
 */
#include "frontend/engine/text/FEFormat.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"
#include "core/TickTime.h"

#include <cmath>
#include <cstring>

namespace {

// A bounded writer: keeps at most size - 1 characters, counts what it kept.
class Out {
public:
    // A size of 0 or less gives mCap -1, so neither Put nor Finish touches the destination; a size
    // of 1 gives 0, which leaves room for the terminator alone.
    Out(char* destination, int size) : mDst(destination), mCap(size > 0 ? size - 1 : -1) {}
    void Put(char c) {
        if (mLen < mCap) mDst[mLen++] = c;
    }
    void Put(const char* text) {
        if (text == nullptr) return;
        while (*text != '\0')
            Put(*text++);
    }
    // The result counts kept characters, not wanted ones, so unlike snprintf it cannot tell the
    // caller how much was cut.
    int Finish() {
        if (mCap >= 0) mDst[mLen] = '\0';
        return mLen;
    }

private:
    char* mDst;
    int mCap;
    int mLen = 0;
};

constexpr int kMaxPlaceholders = 64;
constexpr int kNumberText = 96;

struct Placeholder {
    char kind;
    int index;
    int start;
    int length; // from '{' to '}'
    int precision;
    // PutValue reads value only when this is set, because until then the union member need not
    // match the letter.
    bool valued;
    FEFormatArg value{0};
};

// A hash travels in the same 32-bit member as an integer, so 'h' shares Int with 'd'. Letters
// without a case, '~' among them, are text, which is why PutValue may read value.s in its default
// case.
FEFormatArg::Kind ArgKindOf(char kind) {
    switch (kind) {
    case 'd':
    case 'h':
        return FEFormatArg::Int;
    case 'f':
    case '$':
        return FEFormatArg::Double;
    default:
        return FEFormatArg::Text;
    }
}

// Scans one placeholder starting at the '{' at format[at]. False when it is
// not one (unterminated, or without a digit index before ':'), and then the
// '{' is ordinary text.
bool ScanPlaceholder(const char* format, int at, Placeholder* out) {
    out->kind = 0;
    out->index = -1;
    out->start = at;
    out->precision = 3;
    out->valued = false;
    bool haveColon = false;
    for (int i = at + 1; format[i] != '\0'; ++i) {
        const char c = format[i];
        if (c == '}') {
            out->length = i - at + 1;
            return haveColon && out->index >= 0 && out->index <= 9;
        }
        if (c == ':' && !haveColon) {
            haveColon = true;
            // Only the character just before the first colon is the index, so "{12:d}" yields 2. A
            // character that is not a digit lands outside 0 to 9 and is rejected at the closing
            // brace.
            out->index = i > at + 1 ? format[i - 1] - '0' : -1;
            if (format[i + 1] == '\0') return false;
            out->kind = format[i + 1];
            if (out->kind == '}') {
                out->length = i + 1 - at + 1;
                return false;
            }
            // Steps over the kind letter, so that it is not itself read as a colon, dot or brace.
            ++i;
        } else if (c == '.') {
            const char d = format[i + 1];
            if (d == '\0') return false;
            if (d >= '0' && d <= '9') out->precision = d - '0';
            ++i;
        }
    }
    return false;
}

void PutLocalisedHash(Out& out, uint32_t hash) {
    out.Put(GetLocalizedString(hash));
}

void PutValue(Out& out, const Placeholder& p) {
    if (!p.valued) return;
    char number[kNumberText];
    const FELanguageFormats& formats = GetLanguageFormats();
    switch (p.kind) {
    case 'd':
        FormatLocalizedInteger(number, sizeof(number), p.value.i);
        out.Put(number);
        break;
    case 'f':
        FormatLocalizedFloat(number, sizeof(number), static_cast<float>(p.value.d), formats.number.separator,
                             formats.number.groupSize, formats.number.decimal, p.precision);
        out.Put(number);
        break;
    case 'h':
        PutLocalisedHash(out, static_cast<uint32_t>(p.value.i));
        break;
    case '~':
        if (p.value.s != nullptr) PutLocalisedHash(out, StringHash(p.value.s));
        break;
    case '$':
        FormatLocalizedCurrency(number, sizeof(number), static_cast<float>(p.value.d));
        out.Put(number);
        break;
    default:
        out.Put(p.value.s);
        break;
    }
}

char gPrintBuffer[kFEPrintBufferSize];

// A usable group size: 1 to 127 with a real separator, else 0 (no groups).
int GroupSize(char separator, int size) {
    return separator != kFormatNoSeparator && size >= 1 && size <= 127 ? size : 0;
}

const FETimeFormatSpec& CurrentTimeFormat() {
    const FETimeFormatSpec& spec = GetLanguageFormats().time;
    if (spec.layout[0] != '\0') return spec;
    // Parsed once, on first need, and kept from then on, so the returned reference stays valid.
    static const FETimeFormatSpec fallback = [] {
        FETimeFormatSpec s;
        ParseTimeFormat(kDefaultTimeFormat, &s);
        return s;
    }();
    return fallback;
}

const FEDateFormatSpec& CurrentDateFormat() {
    const FEDateFormatSpec& spec = GetLanguageFormats().date;
    if (spec.layout[0] != '\0') return spec;
    static const FEDateFormatSpec fallback = [] {
        FEDateFormatSpec s;
        ParseDateFormat(kDefaultDateFormat, &s);
        return s;
    }();
    return fallback;
}

// Writes a value right-aligned with leading zeros in count places (its last
// digits when it has more) at text[at..], staying inside limit characters.
void PutField(char* text, int limit, int at, int count, int value) {
    // Widened to 64 bits because the most negative int has no positive counterpart in 32.
    int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
    for (int k = count - 1; k >= 0; --k) {
        if (at + k >= 0 && at + k < limit) text[at + k] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

// Checks only where the field starts; one that runs past the limit still counts as usable, and
// PutField leaves out the places beyond it.
bool FieldUsable(const FEFormatField& f, int limit) {
    return f.first >= 0 && f.first < limit && f.count > 0;
}

} // namespace

int FEvsnprintf(char* destination, int size, const char* format, FEFormatArgs args) {
    if (destination == nullptr || size <= 0) return 0;
    Out out(destination, size);
    if (format == nullptr) return out.Finish();

    // Scan.
    Placeholder records[kMaxPlaceholders];
    int count = 0;
    int largest = -1;
    for (int i = 0; format[i] != '\0'; ++i) {
        // Of two braces in a row only the second can open a placeholder, so "{{0:d}" prints a '{'
        // and then the value. Once all records are taken, further placeholders come out as plain
        // text.
        if (format[i] != '{' || format[i + 1] == '{' || count == kMaxPlaceholders) continue;
        Placeholder& p = records[count];
        if (!ScanPlaceholder(format, i, &p)) continue;
        if (p.index > largest) largest = p.index;
        // With the loop's own step this resumes right after the '}'. The records therefore lie in
        // ascending order without overlap, which the output pass relies on.
        i += p.length - 1;
        ++count;
    }

    // Fetch, in index order: the first placeholder of an index decides its
    // kind; one argument per used index.
    int next = 0;
    // Arguments go by rank among the used indices, not by the index number: in "{1:s} {3:d}" index
    // 1 takes args[0] and index 3 takes args[1].
    for (int index = 0; index <= largest; ++index) {
        const Placeholder* first = nullptr;
        for (int k = 0; k < count && first == nullptr; ++k)
            if (records[k].index == index) first = &records[k];
        if (first == nullptr) continue;
        const char kind = first->kind;
        const FEFormatArg::Kind wanted = ArgKindOf(kind);
        if (next >= args.count) break;
        const FEFormatArg& arg = args.args[next++];
        // The argument is already consumed here, so a mismatch blanks this index alone and later
        // indices keep their own arguments.
        if (arg.kind != wanted) continue;
        // Repeats of an index share its argument only when the letter is the same. In "{0:d}
        // {0:h}" the second inserts nothing, although both letters take an Int.
        for (int k = 0; k < count; ++k)
            if (records[k].index == index && records[k].kind == kind) {
                records[k].value = arg;
                records[k].valued = true;
            }
    }

    // Output.
    int k = 0;
    for (int i = 0; format[i] != '\0';) {
        // One cursor is enough, since the records are sorted by start; a placeholder without a
        // value is still skipped over in full.
        if (k < count && i == records[k].start) {
            PutValue(out, records[k]);
            i += records[k].length;
            ++k;
        } else {
            out.Put(format[i++]);
        }
    }
    return out.Finish();
}

int FELocalizedVsnprintf(char* destination, int size, uint32_t formatHash, FEFormatArgs args) {
    const char* format = GetLocalizedString(formatHash);
    return FEvsnprintf(destination, size, format != nullptr ? format : "", args);
}

const char* FEPrintBuffer() {
    return gPrintBuffer;
}

namespace {

// Sets the shared buffer's text on a string, cut to its capacity.
void SetCutText(FEString* string) {
    char cut[kFEPrintBufferSize];
    const char* text = gPrintBuffer;
    if (string->capacity < static_cast<uint32_t>(kFEPrintBufferSize)) {
        const size_t keep = string->capacity == 0 ? 0 : string->capacity - 1;
        // strncpy adds no terminator when the text fills all keep characters, hence the explicit
        // one. A capacity of 16 keeps 15 characters, and a capacity of 0 sets the empty text.
        std::strncpy(cut, gPrintBuffer, keep);
        cut[keep] = '\0';
        text = cut;
    }
    string->SetText(text);
    string->flags |= FEObjFlag_Dirty;
}

// Copies the already formatted shared text to each String it visits and passes over other types.
// Unlike FEPrintfString it also raises the TextSet flag.
class FEngGroupFEPrintf final : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override {
        if (object->type == FEObjType_String) {
            auto* string = static_cast<FEString*>(object);
            SetCutText(string);
            string->flags |= FEObjFlag_TextSet;
        }
        return true;
    }
};

} // namespace

// The format and its text arguments must not point into the shared buffer, which is overwritten
// while they are being read. The returned length is that of the buffer's text and can exceed what
// the string's capacity kept.
int FEPrintfString(FEFormatArgs args, const char* format, FEString* string) {
    if (string == nullptr) return 0;
    const int length = FEvsnprintf(gPrintBuffer, kFEPrintBufferSize, format, args);
    SetCutText(string);
    return length;
}

int FEPrintfObjectV(FEObject* object, const char* format, FEFormatArgs args) {
    if (object == nullptr) return -1;
    if (object->type == FEObjType_Group) {
        // Formatted once, before the visit, because the visitor only reads the shared buffer.
        FEvsnprintf(gPrintBuffer, kFEPrintBufferSize, format, args);
        FEngGroupFEPrintf visitor;
        static_cast<FEGroup*>(object)->VisitChildren(&visitor);
        return 0;
    }
    if (object->type == FEObjType_String) return FEPrintfString(args, format, static_cast<FEString*>(object));
    return 0;
}

int FEPrintfV(const char* packageName, uint32_t objectHash, const char* format, FEFormatArgs args) {
    if (packageName == nullptr || cFEng::Get() == nullptr) return -1;
    FEPackage* package = cFEng::Get()->FindPackage(packageName);
    if (package == nullptr) return -1;
    FEObject* object = package->FindObjectByHash(objectHash);
    if (object == nullptr) return -1;
    // The result is dropped, so an object that is found but is neither a String nor a Group also
    // answers 0.
    FEPrintfObjectV(object, format, args);
    return 0;
}

// The text is cut to the buffer before hashing, so results that agree in their first 255
// characters get the same hash.
uint32_t FEHashFormatV(const char* format, FEFormatArgs args) {
    char buffer[kFEHashFormatSize];
    FEvsnprintf(buffer, sizeof(buffer), format, args);
    return StringHash(buffer);
}

// Collects the characters from the last digit to the first and then writes them backwards. With
// ',' and groups of 3, 1234567 is stored as "765,432,1" and comes out as "1,234,567".
int FormatLocalizedInteger(char* destination, int size, int32_t value) {
    const FENumberFormatSpec& number = GetLanguageFormats().number;
    const int group = GroupSize(number.separator, number.groupSize);
    char reversed[kNumberText];
    int n = 0;
    // In 64 bits the lowest int32_t can be negated without overflow.
    int64_t v = value;
    const bool negative = v < 0;
    if (negative) v = -v;
    int digits = 0;
    // The test comes after the body so that 0 still yields one digit.
    do {
        if (group > 0 && digits > 0 && digits % group == 0) reversed[n++] = number.separator;
        reversed[n++] = static_cast<char>('0' + v % 10);
        ++digits;
        v /= 10;
    } while (v != 0);
    if (negative) reversed[n++] = '-';
    Out out(destination, size);
    while (n > 0)
        out.Put(reversed[--n]);
    return out.Finish();
}

int FormatLocalizedFloat(char* destination, int size, float value, char groupSeparator, int groupSize,
                         char decimalPoint, int decimals) {
    // Large enough for the widest float: 39 integer digits, 38 separators at a group size of 1, a
    // sign, the decimal point, 9 decimals and the spare place make 89 characters.
    char text[kNumberText + 2];
    int n = 1; // text[0] is kept for a carry's leading '1'
    double v = value;
    if (!std::isfinite(v)) v = 0.0;
    if (v < 0.0) {
        text[n++] = '-';
        v = -v;
    }
    const int digitsFrom = n;
    const int group = GroupSize(groupSeparator, groupSize);
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    if (decimalPoint == kFormatNoSeparator) decimalPoint = '.';

    // Integer digits from the most significant.
    if (v < 1.0) {
        text[n++] = '0';
    } else {
        double power = 1.0;
        int count = 1;
        // Stops at the highest power of ten not above v: 1234.5 gives a power of 1000 and a count
        // of 4.
        while (power * 10.0 <= v) {
            power *= 10.0;
            ++count;
        }
        for (int left = count; left > 0; --left) {
            double digit = std::floor(v / power);
            // Floating-point division and subtraction can miss by a little, so the digit and the
            // remainder are clamped to keep the character within '0' to '9'.
            if (digit < 0.0) digit = 0.0;
            if (digit > 9.0) digit = 9.0;
            // left counts the digits still to write, this one included. For 1234 in groups of 3
            // the separator goes in at left 3, before the '2', and the first digit gets none.
            if (group > 0 && left != count && left % group == 0) text[n++] = groupSeparator;
            text[n++] = static_cast<char>('0' + static_cast<int>(digit));
            v -= digit * power;
            if (v < 0.0) v = 0.0;
            power /= 10.0;
        }
        // The decimals loop takes one digit per step and needs v below 1.
        if (v >= 1.0) v = 0.999999;
    }
    if (decimals > 0) {
        text[n++] = decimalPoint;
        for (int k = 0; k < decimals; ++k) {
            v *= 10.0;
            double digit = std::floor(v);
            if (digit > 9.0) digit = 9.0;
            text[n++] = static_cast<char>('0' + static_cast<int>(digit));
            v -= digit;
        }
    }
    // Round at the last digit, carrying to the left over separators.
    int start = 1;
    // v now holds what lies beyond the last written digit, so this tests whether the next digit is
    // 5 or more. For 9.996 with two decimals the text is "9.99" with about 0.6 left; the carry
    // turns it into "0.00" and runs off the front, and the spare place makes it "10.00".
    if (v * 10.0 >= 5.0) {
        int at = n - 1;
        for (; at >= digitsFrom; --at) {
            if (text[at] < '0' || text[at] > '9') continue;
            if (text[at] == '9') {
                text[at] = '0';
                continue;
            }
            ++text[at];
            break;
        }
        if (at < digitsFrom) {
            // Carry out of the first digit: a leading '1' (after any sign).
            if (digitsFrom == 2) {
                text[0] = '-';
                text[1] = '1';
            } else {
                text[0] = '1';
            }
            start = 0;
        }
    }
    Out out(destination, size);
    for (int k = start; k < n; ++k)
        out.Put(text[k]);
    return out.Finish();
}

int FormatLocalizedCurrencyWith(char* destination, int size, float value,
                                const FECurrencyFormatSpec& format) {
    char number[kNumberText];
    FormatLocalizedFloat(number, sizeof(number), value, format.separator, format.groupSize, format.decimal,
                         format.decimal != kFormatNoSeparator ? 2 : 0);
    // The extra zero byte terminates the copy even when the affix fills its whole array. A minus
    // sign belongs to the number and so follows the prefix.
    char prefix[sizeof(format.prefix) + 1] = {};
    char suffix[sizeof(format.suffix) + 1] = {};
    std::memcpy(prefix, format.prefix, sizeof(format.prefix));
    std::memcpy(suffix, format.suffix, sizeof(format.suffix));
    Out out(destination, size);
    out.Put(prefix);
    out.Put(number);
    out.Put(suffix);
    return out.Finish();
}

int FormatLocalizedCurrency(char* destination, int size, float value) {
    return FormatLocalizedCurrencyWith(destination, size, value, GetLanguageFormats().currency);
}

// Starts at the largest unit that matters and drops the layout before it. With a layout
// "00:00:00.00" whose fields start at 0, 3, 6 and 9, 1 minute 5 seconds 23 hundredths copies from
// 3, fills in "01:05.23" and ends as "1:05.23" when timeOption is off.
void FormatLocalizedTimeWith(char* destination, int hours, int minutes, int seconds, int hundredths,
                             unsigned flags, const FETimeFormatSpec& format, bool timeOption) {
    if (destination == nullptr) return;
    constexpr int kMax = TickTime::kDefaultTextSize - 1;
    const int layoutLength = static_cast<int>(strnlen(format.layout, sizeof(format.layout)));
    const FEFormatField* fields[4] = {&format.hours, &format.minutes, &format.seconds, &format.fractions};
    const int values[3] = {hours, minutes, seconds};
    const bool alwaysHours = (flags & TickTime::kAlwaysHours) != 0;

    int lead = 3;
    if (hours != 0 || alwaysHours)
        lead = 0;
    else if (minutes != 0)
        lead = 1;
    else if (seconds != 0)
        lead = 2;
    // A unit the layout has no field for cannot lead, so the next smaller usable one does.
    while (lead < 3 && !FieldUsable(*fields[lead], layoutLength))
        ++lead;
    const bool allZero = lead == 3;

    // One spare place in front for a sign that moves the text right.
    char buf[sizeof(format.layout) + 4] = {};
    char* text = buf + 1;
    int len = 0;
    const FEFormatField& fr = format.fractions;
    const bool haveFraction = FieldUsable(fr, layoutLength);
    int start = 0;
    // With no leading unit a literal zero stands in for the seconds, followed by the character
    // that precedes the fraction field: 23 hundredths give "0.23", or "00.23" with timeOption.
    if (allZero) {
        text[len++] = '0';
        if (timeOption) text[len++] = '0';
        if (haveFraction) {
            if (fr.first > 0) text[len++] = format.layout[fr.first - 1];
            start = fr.first;
        } else {
            start = layoutLength;
        }
    } else {
        start = fields[lead]->first;
    }
    const int base = len; // where the template copy begins in text
    for (int i = start; i < layoutLength && len < static_cast<int>(sizeof(buf)) - 2; ++i) {
        char c = format.layout[i];
        if (c == '-' && (flags & TickTime::kZeroFill) != 0) c = '0';
        text[len++] = c;
    }
    const int limit = len;
    // Maps a layout position to its place in text, which lost the start characters before the copy
    // and gained base characters in front of it.
    auto at = [&](const FEFormatField& f) { return base + f.first - start; };
    // Fields that the layout places before the leading one were not copied, so they are skipped.
    for (int k = allZero ? 3 : lead; k < 3; ++k)
        if (FieldUsable(*fields[k], layoutLength) && fields[k]->first >= start)
            PutField(text, limit, at(*fields[k]), fields[k]->count, values[k]);
    if (haveFraction && fr.first >= start) {
        const int h = hundredths < 0 ? 0 : hundredths % 100;
        const int p = at(fr);
        if (fr.count == 1) {
            int tens = h / 10;
            // Rounds to one digit but holds at 9, since a carry would have to change the seconds
            // already written: 47 gives 5 and 97 gives 9.
            if (h % 10 >= 5 && tens < 9) ++tens;
            PutField(text, limit, p, 1, tens);
        } else {
            PutField(text, limit, p, 2, h);
            for (int k = 2; k < fr.count; ++k)
                if (p + k < limit) text[p + k] = '0';
        }
    }

    // A one-digit leading field loses its zero.
    bool oneDigit = false;
    // Moving the start by one leaves a free place that a sign can take below.
    if (!allZero && values[lead] < 10 && !timeOption && !alwaysHours && fields[lead]->count >= 2 && len > 0 &&
        text[0] == '0') {
        ++text;
        --len;
        oneDigit = true;
    }

    const char sign = (flags & TickTime::kMinusSign) != 0  ? '-'
                      : (flags & TickTime::kPlusSign) != 0 ? '+'
                                                           : '\0';
    const bool noFraction = (flags & TickTime::kNoFraction) != 0;
    // The sign takes the place of the dropped zero, so nothing else moves: "01:05.23" becomes
    // "-1:05.23".
    if (sign != '\0' && oneDigit) {
        --text;
        ++len;
        text[0] = sign;
        if (noFraction) len -= 3;
    } else if (sign != '\0') {
        text = buf;
        ++len;
        // Without kKeepLastChar the sign costs the last character and the length stays the same:
        // "12:05.23" becomes "-12:05.2".
        if ((flags & TickTime::kKeepLastChar) == 0) --len;
        if (noFraction) len -= 3;
        if (len < 1) len = 1;
        text[0] = sign;
    } else if (noFraction) {
        // Takes off a separator and two digits, so "12:05.23" becomes "12:05".
        len -= 3;
    }
    if (len < 0) len = 0;
    // The destination's size is not passed in, so it must hold TickTime::kDefaultTextSize bytes.
    if (len > kMax) len = kMax;
    std::memcpy(destination, text, static_cast<size_t>(len));
    destination[len] = '\0';
}

void FormatLocalizedTime(char* destination, int hours, int minutes, int seconds, int hundredths,
                         unsigned flags) {
    FormatLocalizedTimeWith(destination, hours, minutes, seconds, hundredths, flags, CurrentTimeFormat(),
                            GetLanguageTimeOption());
}

// Copies the layout, separators included, then overwrites the digits in place, so the order of
// day, month and year comes from the layout alone. A year field of two places turns 2005 into
// "05". The destination must hold kFEDateTextSize bytes.
void FormatLocalizedDateWith(char* destination, int day, int month, int year,
                             const FEDateFormatSpec& format) {
    if (destination == nullptr) return;
    const int length = static_cast<int>(strnlen(format.layout, sizeof(format.layout)));
    const int limit = length < kFEDateTextSize - 1 ? length : kFEDateTextSize - 1;
    std::memcpy(destination, format.layout, static_cast<size_t>(limit));
    destination[limit] = '\0';
    const FEFormatField* fields[3] = {&format.day, &format.month, &format.year};
    const int values[3] = {day, month, year};
    for (int k = 0; k < 3; ++k)
        if (FieldUsable(*fields[k], limit))
            PutField(destination, limit, fields[k]->first, fields[k]->count, values[k]);
}

void FormatLocalizedDate(char* destination, int day, int month, int year) {
    FormatLocalizedDateWith(destination, day, month, year, CurrentDateFormat());
}

// FormatLocalizedTime looks up the language's format on each call, so the installed writer does
// not hold on to one format.
void InstallLocalizedTimeWriter() {
    TickTime::SetTimeWriter(&FormatLocalizedTime);
}
