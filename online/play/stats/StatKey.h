#pragma once
// Stat keys: the texts under which the online service keeps a statistic,
// "%08X_" with the statistic's id in upper-case hexadecimal followed by a
// qualifier pattern with its arguments ("%s" a blueprint or race-day GUID,
// "%X" a hub key or event index), at most 31 characters.
//
// The arguments are put in place directly rather than by running the built
// key through a formatter again: a GUID or other text from outside that
// holds '%' is copied as it stands and never steers the formatting.
#include <cstdint>
#include <type_traits>

namespace OnlineStats {

constexpr int kStatKeySize = 32; // 31 characters and the terminator

// One argument of a qualifier: a text for "%s", a number for "%X".
struct StatKeyArg {
    enum Kind : uint8_t { Text, Number };
    Kind kind;
    const char* text = nullptr;
    uint32_t number = 0;

    StatKeyArg(const char* t) : kind(Text), text(t) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    StatKeyArg(T v) : kind(Number), number(static_cast<uint32_t>(v)) {}
};

// Writes the key into out and answers its length. In the qualifier, "%s"
// takes the next argument's text as it stands (a null text is empty), "%X"
// its number in upper-case hexadecimal and "%%" a '%'; every other
// character, and a '%' before anything else, is copied. An argument of the
// other kind, or a missing one, puts nothing. A null qualifier is empty.
// The key is cut at 31 characters.
int BuildStatKey(char (&out)[kStatKeySize], uint32_t id, const char* qualifier, const StatKeyArg* args,
                 int count);

template <class... A>
int MakeStatKey(char (&out)[kStatKeySize], uint32_t id, const char* qualifier, A... args) {
    if constexpr (sizeof...(A) == 0) {
        return BuildStatKey(out, id, qualifier, nullptr, 0);
    } else {
        const StatKeyArg list[] = {StatKeyArg(args)...};
        return BuildStatKey(out, id, qualifier, list, int(sizeof...(A)));
    }
}

} // namespace OnlineStats
