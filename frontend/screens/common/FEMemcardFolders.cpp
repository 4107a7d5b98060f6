/*
 * Reads the save-device library's message texts and works out save folder paths and counts.
 * ParseLocale goes through the bytes line by line, decoding with NextCodePoint and reporting
 * through Fail, and collects into its own map until the whole file has passed. LoadLocaleTexts
 * feeds it the language's file and then the English one, and returns the first that parses.
 * SaveFolderPath and CountOldSaves put their folder name through PlainName before joining it to a
 * path, so it stays a single path component.
 */
#include "frontend/screens/common/FEMemcardFolders.h"

#include "frontend/engine/text/LanguageTable.h"

#include "core/MemoryPool.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "platform/fs/Root.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace FEMemcardFolders {

namespace {

// One code point of valid UTF-8 (no overlong form, no surrogate, at most
// U+10FFFF); false at a bad sequence.
bool NextCodePoint(const unsigned char*& p, const unsigned char* end, uint32_t& out) {
    const unsigned char c = *p;
    int extra = 0;
    uint32_t cp = 0, minimum = 0;
    if (c < 0x80) {
        out = c;
        ++p;
        return true;
    }
    // The lead byte gives the number of continuation bytes, and minimum is the smallest code point
    // that needs that length. For 0xC3 0xA9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) {
        extra = 1, cp = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2, cp = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3, cp = c & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    // The sequence takes extra + 1 bytes, so a three-byte form with two bytes left fails here,
    // before p[2] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // 0xC0 0x80 decodes to 0, below its minimum 0x80, and is refused as overlong. p moves only
    // after this check, so a refused sequence leaves it where it was.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
    out = cp;
    return true;
}

bool Fail(std::string* error, int line, const char* what) {
    if (error != nullptr) {
        char text[96];
        std::snprintf(text, sizeof text, "line %d: %s", line, what);
        *error = text;
    }
    return false;
}

// One plain folder name: not empty, not "." or "..", no separator, drive
// colon or control character.
bool PlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

} // namespace

bool ParseLocale(const char* data, size_t size, std::map<int, std::string>& out, std::string* error) {
    if (data == nullptr && size != 0) return Fail(error, 0, "no data");
    std::map<int, std::string> texts;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + size;
    // A byte-order mark at the start is allowed.
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    int line = 0;
    while (p < end) {
        ++line;
        const unsigned char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        // Taken before the CR is cut off, so the next line starts after the LF in both line-ending
        // styles.
        const unsigned char* next = lineEnd < end ? lineEnd + 1 : lineEnd;
        if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
        if (lineEnd == p || *p == '#') {
            p = next;
            continue;
        }
        long number = 0;
        int digits = 0;
        while (p < lineEnd && *p >= '0' && *p <= '9') {
            number = number * 10 + (*p - '0');
            // Checked at each digit, so number is at most 65,535 before it is multiplied and a
            // long run of digits can't overflow it.
            if (number > kMaxLocaleNumber) return Fail(error, line, "message number out of range");
            ++p;
            ++digits;
        }
        if (digits == 0) return Fail(error, line, "no message number");
        if (p == lineEnd || *p != '\t') return Fail(error, line, "no tab after the number");
        ++p;
        std::string text;
        while (p < lineEnd) {
            uint32_t cp = 0;
            if (!NextCodePoint(p, lineEnd, cp)) return Fail(error, line, "invalid UTF-8");
            if ((cp < 0x20 && cp != '\t') || cp == 0x7F) return Fail(error, line, "control character");
            // Each code point becomes one byte: U+00E9 is kept as 0xE9, U+20AC becomes '?'. The
            // length limit below therefore counts characters, not the file's UTF-8 bytes.
            text.push_back(cp <= 0xFF ? char(cp) : '?');
            if (text.size() > kMaxLocaleText) return Fail(error, line, "text too long");
        }
        // emplace keeps an existing entry and reports false, which is how a repeated number shows
        // up.
        if (!texts.emplace(int(number), std::move(text)).second)
            return Fail(error, line, "message number given twice");
        p = next;
    }
    out = std::move(texts);
    return true;
}

std::string LocaleFileName(int languageId) {
    const char* name = GetLanguageName(languageId);
    const std::string language = name != nullptr && *name != 0 ? name : "ENGLISH";
    if (languageId == 10) return "memcard/LOCALE_" + language + "_SPANISH.loc";
    if (languageId == 21 || languageId == 22) return kEnglishLocaleFile;
    return "memcard/LOCALE_" + language + ".loc";
}

std::map<int, std::string> LoadLocaleTexts(int languageId) {
    std::map<int, std::string> texts;
    for (const std::string& name : {LocaleFileName(languageId), std::string(kEnglishLocaleFile)}) {
        if (!bFileExists(name.c_str())) continue;
        int size = 0;
        void* block = bLoadFile(name.c_str(), &size, 0);
        if (block == nullptr) continue;
        // A file that is there but empty or refused is named once; the next
        // one (the English texts) is tried.
        constexpr const char* kWithout = "the save device's messages go without its texts";
        std::string error;
        // An empty file skips the parser. ParseLocale copies the texts into strings, so the block
        // can be freed right after, ahead of the exits below.
        const bool ok = size > 0 && ParseLocale(static_cast<const char*>(block), size_t(size), texts, &error);
        PoolFree(block);
        if (ok) return texts;
        if (size == 0)
            ReportDataFileFault(name.c_str(), DataFileFault::Empty, nullptr, kWithout);
        else
            ReportDataFileFault(name.c_str(), DataFileFault::Damaged, error.c_str(), kWithout);
    }
    return {};
}

bool SaveFolderPath(const std::string& documents, const std::string& title, std::string& out) {
    if (!PlainName(title)) return false;
    out = documents.empty() ? title : documents + "/" + title;
    return true;
}

int CountOldSaves(const std::string& base, const std::string& name) {
    if (base.empty() || !PlainName(name)) return 0;
    platform::fs::Root root(base);
    std::vector<platform::fs::DirEntry> entries;
    if (!root.Search(name + "/*", entries).Ok()) return 0;
    int count = 0;
    for (const platform::fs::DirEntry& e : entries)
        if (e.name != "." && e.name != "..") ++count;
    return count;
}

} // namespace FEMemcardFolders
