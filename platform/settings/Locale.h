#pragma once
#include <string>
#include <string_view>

namespace platform::settings {

// The user's language and country, as the locale environment gives them.
struct Locale {
    std::string language;     // ISO 639 code in lower case: "de"
    std::string country;      // ISO 3166 code in upper case ("DE"), a UN M.49 number ("419"), or ""
    bool fromDefault = false; // no usable locale was set: "en" / "US"
};

// Reads a POSIX locale name: language[_territory][.codeset][@modifier]
// ("de_DE.UTF-8@euro"). False for "C", "POSIX" and names that give no language.
bool ParseLocaleName(std::string_view name, Locale& out);

// The locale for messages: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty decides; when it names no language, "en" / "US".
Locale LocaleFromEnvironment();

} // namespace platform::settings
