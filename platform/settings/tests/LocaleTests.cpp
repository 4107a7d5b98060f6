/*
 * Checks which language and country LocaleFromEnvironment picks from LC_ALL, LC_MESSAGES and LANG.
 * One table holds the three variables and the expected result, and a single loop sets them, reads
 * the locale and compares.
 */
#include "platform/settings/Locale.h"

#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace platform::settings {
namespace {

using fs::testing::ScopedEnv;

TEST(Locale, ChosenFromTheLocaleEnvironment) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* language;
        const char* country;
        bool fromDefault;
    };
    // The rows expect the first non-empty variable, in the order all, messages, lang, to decide
    // alone. An empty string is passed over, so "es_419.UTF-8" is used in its row. Malformed names
    // such as "de_DEU" give en, US with fromDefault set.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de", "DE", false},
        {nullptr, "fr_CA", "de_DE.UTF-8", "fr", "CA", false},
        {"it_IT@euro", "fr_CA", "de_DE", "it", "IT", false},
        {"", "", "es_419.UTF-8", "es", "419", false},
        {nullptr, nullptr, "sv", "sv", "", false},
        {nullptr, nullptr, "pt-br", "pt", "BR", false},
        {nullptr, nullptr, "C.UTF-8", "en", "US", true},
        {"POSIX", nullptr, "de_DE", "en", "US", true}, // the first one set decides
        {nullptr, nullptr, nullptr, "en", "US", true},
        {nullptr, nullptr, "x_YY", "en", "US", true},
        {nullptr, nullptr, "de_DEU", "en", "US", true},
    };
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", c.all);
        ScopedEnv messages("LC_MESSAGES", c.messages);
        ScopedEnv lang("LANG", c.lang);
        const Locale locale = LocaleFromEnvironment();
        SCOPED_TRACE(c.lang ? c.lang : "(no LANG)");
        EXPECT_EQ(locale.language, c.language);
        EXPECT_EQ(locale.country, c.country);
        EXPECT_EQ(locale.fromDefault, c.fromDefault);
    }
}

} // namespace
} // namespace platform::settings
