// The saves folder, the old-save counts and the save-device library's text
// files: good and damaged files, the file chosen by language, and names that
// would leave the folder they belong to.
#include "frontend/screens/common/FEMemcardFolders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using namespace FEMemcardFolders;

// Passes the length along with the data, so a NUL inside the text reaches the parser instead of
// ending the input early.
bool Parse(const std::string& text, std::map<int, std::string>& out, std::string* error = nullptr) {
    return ParseLocale(text.data(), text.size(), out, error);
}

TEST(MemcardLocale, ReadsNumberedLinesAndSkipsBlankAndCommentLines) {
    std::map<int, std::string> texts;
    ASSERT_TRUE(Parse("\xEF\xBB\xBF# the library's texts\n5\tOK\r\n\n3\tNo\n7\tOverwrite "
                      "\"%0\"?\n12\t\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n"
                      "65535\t\n",
                      texts));
    // The byte order mark, comment, blank line and carriage return leave no trace. Each character
    // ends as one byte: C3 A9 becomes E9, while the three bytes of the euro sign become a single
    // '?'. The highest number, 65535, is kept even with an empty text.
    EXPECT_EQ(texts, (std::map<int, std::string>{
                         {3, "No"}, {5, "OK"}, {7, "Overwrite \"%0\"?"}, {12, "\xE9t\xE9 ?"}, {65535, ""}}));
    // The map still holds five entries here, so an empty file must succeed and also replace what
    // was there.
    ASSERT_TRUE(Parse("", texts));
    EXPECT_TRUE(texts.empty());
}

TEST(MemcardLocale, ADamagedFileIsRefusedWholeAndChangesNothing) {
    const struct {
        const char* what;
        // A std::string because the NUL case is six characters long with the NUL fourth; a C
        // string would end after the 'O' and look like a good line.
        std::string text;
    } cases[] = {
        {"no number", "\tOK\n"},
        {"no tab", "5 OK\n"},
        {"a number too large", "65536\tOK\n"},
        {"a huge number", "99999999999999999999\tOK\n"},
        {"a negative number", "-5\tOK\n"},
        {"twice the same number", "5\tOK\n5\tYes\n"},
        {"a truncated sequence", "5\tO\xC3\n"},
        {"an overlong form", "5\t\xC0\xAF\n"},
        {"a surrogate", "5\t\xED\xA0\x80\n"},
        {"a NUL", std::string("5\tO\0K\n", 6)},
        {"a control character", "5\tO\x01K\n"},
        {"a text too long", "5\t" + std::string(1024, 'x') + "\n"},
        {"a bad line after good ones", "5\tOK\n3\tNo\nbad\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The map starts with an entry so that both a cleared map and a partly filled one would
        // show.
        std::map<int, std::string> texts = {{1, "kept"}};
        std::string error;
        EXPECT_FALSE(Parse(c.text, texts, &error));
        EXPECT_EQ(texts, (std::map<int, std::string>{{1, "kept"}}));
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
    std::map<int, std::string> texts;
    // 1023 characters pass, while the table above has 1024 refused.
    EXPECT_TRUE(Parse("5\t" + std::string(1023, 'x'), texts)) << "the longest text, no final newline";
}

TEST(MemcardLocale, TheFileFollowsTheLanguage) {
    EXPECT_EQ(LocaleFileName(0), "memcard/LOCALE_ENGLISH.loc");
    EXPECT_EQ(LocaleFileName(1), "memcard/LOCALE_FRENCH.loc");
    EXPECT_EQ(LocaleFileName(10), "memcard/LOCALE_MEXICAN_SPANISH.loc");
    // 21 and 22 share the English file with 0.
    EXPECT_EQ(LocaleFileName(21), "memcard/LOCALE_ENGLISH.loc");
    EXPECT_EQ(LocaleFileName(22), "memcard/LOCALE_ENGLISH.loc");
}

TEST(PCSaveFolders, TheTitleMustBeOnePlainFolderName) {
    std::string path = "unchanged";
    EXPECT_TRUE(SaveFolderPath("/home/u/Documents", "Tarmac", path));
    EXPECT_EQ(path, "/home/u/Documents/Tarmac");
    // These would climb out of the folder, name a nested one, or hold a character that is refused;
    // the output must stay untouched.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "C:", "a\nb"}) {
        path = "unchanged";
        EXPECT_FALSE(SaveFolderPath("/home/u/Documents", bad, path)) << bad;
        EXPECT_EQ(path, "unchanged");
    }
}

TEST(PCSaveFolders, OldSavesCountTheEntriesOfTheNamedFolder) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path base = fs::temp_directory_path() / ("tarmac-oldsaves-" + std::to_string(::getpid()));
    fs::create_directories(base / "Old Game" / "slot1");
    // The temporary stream closes at the end of the statement, so the file exists before the
    // count. With the folder slot1 it makes two direct entries.
    std::ofstream(base / "Old Game" / "profile.sav") << "x";
    fs::create_directories(base / "Empty");
    EXPECT_EQ(CountOldSaves(base.string(), "Old Game"), 2);
    EXPECT_EQ(CountOldSaves(base.string(), "Empty"), 0);
    EXPECT_EQ(CountOldSaves(base.string(), "Missing"), 0);
    EXPECT_EQ(CountOldSaves(base.string(), ""), 0) << "an unset sibling name counts 0";
    // The parent folder exists and is not empty, so 0 here means the name itself was refused.
    EXPECT_EQ(CountOldSaves(base.string(), ".."), 0);
    EXPECT_EQ(CountOldSaves("", "Old Game"), 0);
    fs::remove_all(base);
}

} // namespace
