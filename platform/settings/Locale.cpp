/*
 * Turns a POSIX locale name into language and country codes by cutting it into parts and checking
 * the length and characters of each. LocaleFromEnvironment gives ParseLocaleName the first
 * non-empty variable and otherwise answers a default marked by fromDefault.
 */
#include "platform/settings/Locale.h"

#include <cstdlib>

namespace platform::settings {

namespace {

bool AllLetters(std::string_view s) {
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

bool AllDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

bool ParseLocaleName(std::string_view name, Locale& out) {
    out = Locale{};
    // Without an '@', find gives npos and substr keeps the whole name. "de_DE.UTF-8@euro" becomes
    // "de_DE.UTF-8" here and "de_DE" after the next cut.
    name = name.substr(0, name.find('@'));
    name = name.substr(0, name.find('.'));
    const size_t cut = name.find_first_of("_-");
    const std::string_view language = name.substr(0, cut);
    const std::string_view country = cut == name.npos ? std::string_view() : name.substr(cut + 1);
    if (language.size() < 2 || language.size() > 3 || !AllLetters(language)) return false;
    const bool letters = country.size() == 2 && AllLetters(country);
    const bool number = country.size() == 3 && AllDigits(country);
    if (!country.empty() && !letters && !number) return false;
    // Setting bit 0x20 lowers an ASCII letter, 'D' (0x44) to 'd' (0x64); this holds only because
    // AllLetters has passed.
    for (char c : language)
        out.language += static_cast<char>(c | 0x20);
    for (char c : country)
        out.country += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return true;
}

Locale LocaleFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        Locale locale;
        if (ParseLocaleName(value, locale)) return locale;
        break; // the first one set decides, even when it names no language
    }
    return Locale{"en", "US", true};
}

} // namespace platform::settings
