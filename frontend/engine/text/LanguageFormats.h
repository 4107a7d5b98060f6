#pragma once
// The current language's number, currency, time, date and collation formats,
// parsed from special strings of the loaded tables.
#include <cstdint>

// The "none" values of a separator and a group size.
constexpr char kFormatNoSeparator = '-';
constexpr uint8_t kFormatNoGroup = 255;

struct FENumberFormatSpec {
    char separator = kFormatNoSeparator;
    uint8_t groupSize = kFormatNoGroup;
    char decimal = kFormatNoSeparator;
};

struct FECurrencyFormatSpec {
    char prefix[16] = {}; // written before the amount
    char suffix[16] = {}; // written after it
    char separator = kFormatNoSeparator;
    uint8_t groupSize = 3;
    char decimal = kFormatNoSeparator;
    uint8_t decimals = 0;
};

// One field of a time or date template: first index, letter count and the
// character that follows it (0 at the end).
struct FEFormatField {
    int8_t first = -1;
    uint8_t count = 0;
    char separator = 0;
};

struct FETimeFormatSpec {
    char layout[32] = {}; // the letters as '-', the kept separators
    FEFormatField hours, minutes, seconds, fractions;
};

struct FEDateFormatSpec {
    char layout[32] = {}; // the letters as '0', the kept separators
    FEFormatField day, month, year;
};

struct FELanguageFormats {
    FENumberFormatSpec number;
    FECurrencyFormatSpec currency;
    FETimeFormatSpec time;
    FEDateFormatSpec date;
    uint16_t collation[1024] = {};
};

void ParseNumberFormat(const char* text, FENumberFormatSpec* out);
void ParseCurrencyFormat(const char* text, FECurrencyFormatSpec* out);
void ParseTimeFormat(const char* text, FETimeFormatSpec* out);
void ParseDateFormat(const char* text, FEDateFormatSpec* out);

// The defaults used when a format string is missing, empty or invalid.
extern const char* const kDefaultNumberFormat;
extern const char* const kDefaultTimeFormat;
extern const char* const kDefaultCurrencyFormat;
extern const char* const kDefaultDateFormat;
extern const char* const kDefaultCollation;
