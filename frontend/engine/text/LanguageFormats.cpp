/*
 * Turns format patterns such as "XXX,XXX.XX" or "dd/MM/yyyy" into small records that say where
 * digits, separators and fields go. Each parser first resets its output record, then makes one
 * pass over the text, so nothing from an earlier pattern survives. Time and date share
 * ParseLayout, while numbers and currency share only the separator test. No state is kept between
 * calls, and the text must not be null.
 */
#include "frontend/engine/text/LanguageFormats.h"

#include <cstring>

const char* const kDefaultNumberFormat = "XXX,XXX.XX";
const char* const kDefaultTimeFormat = "hh:mm:ss.ff";
const char* const kDefaultCurrencyFormat = "$XXX,XXX.XX";
const char* const kDefaultDateFormat = "dd/MM/yyyy";
const char* const kDefaultCollation =
    "_-!@#$%^&*()0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {

// The argument is unsigned because 0xA0, the Latin-1 no-break space, would be negative in a signed
// char and never match.
bool IsNumberSeparator(unsigned char c) {
    return c == ' ' || c == ',' || c == '.' || c == 0xA0;
}

// Fills a template and its fields: letters of a field become `mark`, the
// kept separators stay, anything else leaves nothing in the template. A
// field's separator is the character right after its last letter.
template <int N>
void ParseLayout(const char* text, char (&layout)[32], const char* keep, char mark, bool fold,
                 const char (&letters)[N], FEFormatField* const (&fields)[N]) {
    auto letter = [fold](char c) { return fold ? static_cast<char>(c | 0x20) : c; };
    std::memset(layout, 0, sizeof(layout));
    int at = 0;
    for (const char* p = text; *p != '\0' && at < 31;) {
        int field = -1;
        for (int i = 0; i < N; ++i)
            if (letter(*p) == letters[i]) field = i;
        if (field < 0) {
            if (std::strchr(keep, *p) != nullptr) layout[at++] = *p;
            ++p;
            continue;
        }
        FEFormatField* f = fields[field];
        // Only a field's first run sets its index, count and separator; a later run of the same
        // letter still writes marks. "hh:mm:ss.ff" gives "--:--:--.--" with minutes at index 3,
        // count 2, separator ':'.
        const bool first = f->first < 0;
        if (first) f->first = static_cast<int8_t>(at);
        while (*p != '\0' && letter(*p) == letters[field] && at < 31) {
            layout[at++] = mark;
            if (first) ++f->count;
            ++p;
        }
        if (first) f->separator = *p;
    }
}

} // namespace

void ParseNumberFormat(const char* text, FENumberFormatSpec* out) {
    *out = FENumberFormatSpec{};
    bool haveGroup = false;
    for (int i = 0; text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!IsNumberSeparator(c)) continue;
        if (!haveGroup) {
            out->separator = static_cast<char>(c);
            // The first separator's index is the group size: 3 for "XXX,XXX.XX". Later separators
            // each overwrite the decimal, so the last one wins.
            out->groupSize = static_cast<uint8_t>(i > 254 ? 254 : i);
            haveGroup = true;
        } else {
            out->decimal = static_cast<char>(c);
        }
    }
}

void ParseCurrencyFormat(const char* text, FECurrencyFormatSpec* out) {
    *out = FECurrencyFormatSpec{};
    const char* p = text;
    size_t prefix = 0;
    while (p[prefix] != '\0' && p[prefix] != 'X')
        ++prefix;
    // Text before the first 'X' is cut to 15 bytes, so the zero from the reset still ends it.
    const size_t kept = prefix < sizeof(out->prefix) - 1 ? prefix : sizeof(out->prefix) - 1;
    std::memcpy(out->prefix, p, kept);
    p += prefix;
    int digits = 0;
    bool haveGroup = false;
    bool haveDecimal = false;
    for (; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == 'X') {
            ++digits;
        } else if (IsNumberSeparator(c)) {
            if (!haveGroup) {
                out->separator = static_cast<char>(c);
                out->groupSize = static_cast<uint8_t>(digits);
                haveGroup = true;
            } else {
                out->decimal = static_cast<char>(c);
                out->decimals = 2;
                haveDecimal = true;
            }
        } else if ((!haveDecimal && digits == 6) || (haveDecimal && digits == 8)) {
            // A suffix starts only after exactly six digits without a decimal or eight with one:
            // "XXX,XXX.XXkr" gives "kr". Other characters are skipped.
            std::strncpy(out->suffix, p, sizeof(out->suffix) - 1);
            break;
        }
    }
}

void ParseTimeFormat(const char* text, FETimeFormatSpec* out) {
    *out = FETimeFormatSpec{};
    FEFormatField* const fields[4] = {&out->hours, &out->minutes, &out->seconds, &out->fractions};
    ParseLayout(text, out->layout, ",.:", '-', false, {'h', 'm', 's', 'f'}, fields);
}

void ParseDateFormat(const char* text, FEDateFormatSpec* out) {
    *out = FEDateFormatSpec{};
    FEFormatField* const fields[3] = {&out->day, &out->month, &out->year};
    // Folding lets the capital "MM" match 'm'; "dd/MM/yyyy" becomes "00/00/0000" with the year at
    // index 6, count 4.
    ParseLayout(text, out->layout, "-./", '0', true, {'d', 'm', 'y'}, fields);
}
