#pragma once
// The front end's text formatter: placeholders "{N:k}" name their argument by
// index (one digit) and kind, so a translated format may reorder them.
//
//   d  integer (32-bit)          localised digit grouping
//   f  float (".n" after the letter sets the decimals, 3 by default)
//   h  localised string by hash  ~  localised string by name (text)
//   $  currency                  s  (or any other letter) text unchanged
//
// Formats come from language files, so arguments reach the formatter typed:
// each argument records its kind, and a placeholder whose kind does not match
// its argument, or whose index has no argument, inserts nothing. Every writer
// is bounded by its destination's size and always terminates.
//
// Also the language's number, currency, time and date writers, and the
// FEPrintf family that formats into one shared buffer and sets the result on
// FE strings. Game thread only.
#include "frontend/engine/text/LanguageFormats.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class FEObject;
class FEString;

// One typed argument of a format.
struct FEFormatArg {
    enum Kind : uint8_t { Int, Double, Text };
    Kind kind;
    union {
        int32_t i;
        double d;
        const char* s;
    };

    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    FEFormatArg(T v) : kind(Int), i(static_cast<int32_t>(v)) {}
    FEFormatArg(float v) : kind(Double), d(v) {}
    FEFormatArg(double v) : kind(Double), d(v) {}
    FEFormatArg(const char* v) : kind(Text), s(v) {}
    FEFormatArg(std::nullptr_t) : kind(Text), s(nullptr) {}
};

// A typed argument list: forwarded as it stands by the "v" forms.
struct FEFormatArgs {
    const FEFormatArg* args = nullptr;
    int count = 0;
};

template <class... A> struct FEArgPack {
    FEFormatArg args[sizeof...(A) > 0 ? sizeof...(A) : 1];
    explicit FEArgPack(A... a) : args{FEFormatArg(a)...} {}
    FEFormatArgs List() const { return {args, static_cast<int>(sizeof...(A))}; }
};
template <> struct FEArgPack<> {
    FEFormatArgs List() const { return {}; }
};

// The shared print buffer of the FEPrintf family.
constexpr int kFEPrintBufferSize = 1024;
// The buffer of FEHashPlaceholders.
constexpr int kFEHashFormatSize = 256;

// Expands the format into at most size - 1 characters and a terminator; the
// characters written. A size of 0 writes nothing.
int FEvsnprintf(char* destination, int size, const char* format, FEFormatArgs args);

template <class... A> int FEsnprintf(char* destination, int size, const char* format, A... a) {
    return FEvsnprintf(destination, size, format, FEArgPack<A...>(a...).List());
}
template <size_t N, class... A> int FEsprintf(char (&destination)[N], const char* format, A... a) {
    return FEvsnprintf(destination, static_cast<int>(N), format, FEArgPack<A...>(a...).List());
}
template <size_t N> int FEvsprintf(char (&destination)[N], const char* format, FEFormatArgs args) {
    return FEvsnprintf(destination, static_cast<int>(N), format, args);
}

// The format is the localised string of the hash (remap and fallback as
// GetLocalizedString); none gives the empty text.
int FELocalizedVsnprintf(char* destination, int size, uint32_t formatHash, FEFormatArgs args);
template <size_t N, class... A> int FELocalizedSprintf(char (&destination)[N], uint32_t formatHash, A... a) {
    return FELocalizedVsnprintf(destination, static_cast<int>(N), formatHash, FEArgPack<A...>(a...).List());
}
template <size_t N> int FELocalizedVsprintf(char (&destination)[N], uint32_t formatHash, FEFormatArgs args) {
    return FELocalizedVsnprintf(destination, static_cast<int>(N), formatHash, args);
}

// The shared print buffer (the text of the last FEPrintf call).
const char* FEPrintBuffer();

// Formats into the shared buffer and sets the text on the string, cut to
// capacity - 1 characters when the capacity is below the buffer's size;
// marks it dirty. The formatted length; 0 for a null string.
int FEPrintfString(FEFormatArgs args, const char* format, FEString* string);
// A String as FEPrintfString (its length returned); a Group sets the text on
// every String among its descendants (0); other kinds nothing (0); -1 for
// null.
int FEPrintfObjectV(FEObject* object, const char* format, FEFormatArgs args);
template <class... A> int FEPrintfObject(FEObject* object, const char* format, A... a) {
    return FEPrintfObjectV(object, format, FEArgPack<A...>(a...).List());
}
// By package name and object hash: -1 when the name is null, the package is
// not loaded or the object is missing; else 0.
int FEPrintfV(const char* packageName, uint32_t objectHash, const char* format, FEFormatArgs args);
template <class... A> int FEPrintf(const char* packageName, uint32_t objectHash, const char* format, A... a) {
    return FEPrintfV(packageName, objectHash, format, FEArgPack<A...>(a...).List());
}
// As FEPrintfObject, answering 0 for any object that is not null (the name is
// not used).
template <class... A>
int FEPrintfPackageObject(const char* /*packageName*/, FEObject* object, const char* format, A... a) {
    const int r = FEPrintfObjectV(object, format, FEArgPack<A...>(a...).List());
    return r < 0 ? -1 : 0;
}

// Formats into a 256-byte buffer and answers the string hash of the result.
// The format takes "{0:d}" placeholders; names numbered printf-style
// ("%d") are core/Hash.h's FEHashFormat and FEHashNumbered.
uint32_t FEHashFormatV(const char* format, FEFormatArgs args);
template <class... A> uint32_t FEHashPlaceholders(const char* format, A... a) {
    return FEHashFormatV(format, FEArgPack<A...>(a...).List());
}

// The number writers. Each writes a terminated text of at most size - 1
// characters and answers its length. Negative values are written with a
// leading '-'; non-finite floats as "0".
int FormatLocalizedInteger(char* destination, int size, int32_t value);
int FormatLocalizedFloat(char* destination, int size, float value, char groupSeparator, int groupSize,
                         char decimalPoint, int decimals);
int FormatLocalizedCurrency(char* destination, int size, float value);
int FormatLocalizedCurrencyWith(char* destination, int size, float value, const FECurrencyFormatSpec& format);

// The time writer of TickTime::Format (flags are TickTime::FormatFlags):
// writes at most TickTime::kDefaultTextSize bytes with the terminator.
void FormatLocalizedTime(char* destination, int hours, int minutes, int seconds, int hundredths,
                         unsigned flags);
void FormatLocalizedTimeWith(char* destination, int hours, int minutes, int seconds, int hundredths,
                             unsigned flags, const FETimeFormatSpec& format, bool timeOption);
// The date writer: at most kFEDateTextSize bytes with the terminator.
constexpr int kFEDateTextSize = 32;
void FormatLocalizedDate(char* destination, int day, int month, int year);
void FormatLocalizedDateWith(char* destination, int day, int month, int year, const FEDateFormatSpec& format);

// Makes FormatLocalizedTime the time writer of TickTime::Format.
void InstallLocalizedTimeWriter();
