// The localiser: string tables and the packed-text table taken from chunks,
// lookups, conversions, formats, language switches over real files, and
// UCS-2 text files.
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/LocalizerTexts.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/engine/text/UCS2TextFile.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include "core/Hash.h"
#include "files/Bundle.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "frontend/dal/DALManager.h"
#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using FEWriters::LanguageString;
using FEWriters::StringTableSpec;
using FileWriters::Bytes;

std::u16string Wide(const uint16_t* s) {
    std::u16string out;
    while (s != nullptr && *s != 0)
        out.push_back(static_cast<char16_t>(*s++));
    return out;
}

// A chunk in 4-byte aligned memory, as a bundle holds it.
class ChunkBuffer {
public:
    // The 8 extra bytes are the id and size fields ahead of the payload. The total is rounded up
    // to whole words, with one word to spare: a 5-byte payload needs 13 bytes and gets (5 + 8 + 3)
    // / 4 + 1 = 5 words, or 20 bytes.
    ChunkBuffer(uint32_t id, const Bytes& payload) : mWords((payload.size() + 8 + 3) / 4 + 1) {
        auto* header = Header();
        header->id = id;
        header->size = static_cast<uint32_t>(payload.size());
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!payload.empty()) std::memcpy(header->GetData(), payload.data(), payload.size());
    }
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(mWords.data()); }

private:
    std::vector<uint32_t> mWords;
};

Bytes Table(const std::string& name, std::vector<LanguageString> strings) {
    return FEWriters::StringTablePayload(StringTableSpec{name, std::move(strings)});
}

// Every table loaded by a test is unloaded at its end.
class LocalizerTables : public ::testing::Test {
protected:
    void TearDown() override {
        // Refused chunks are in this list too, and one test has already unloaded its first chunk,
        // so the unload also runs on chunks that hold no slot. The check below then catches a
        // table left behind.
        for (auto it = mLoaded.rbegin(); it != mLoaded.rend(); ++it)
            UnloadStringTableChunk((*it)->Header());
        for (int i = 0; i < kStringTableSlots; ++i)
            EXPECT_EQ(GetStringTableSlot(i).count, 0u) << "slot " << i;
        SetPackedTextTable(nullptr, 0);
    }
    // The chunk is kept whether or not the load takes it. Each buffer has its own allocation, so
    // its header stays at one address while the vector grows, and TearDown passes the same header
    // that was loaded.
    int Load(const Bytes& payload) {
        mLoaded.push_back(std::make_unique<ChunkBuffer>(kStringTableChunk, payload));
        return LoadStringTableChunk(mLoaded.back()->Header());
    }
    std::vector<std::unique_ptr<ChunkBuffer>> mLoaded;
};

// The missing-text listener hears each look-up that falls back, with the
// hash asked for, and nothing for texts the tables have or for presence
// tests.
std::vector<uint32_t> gHeardMissing;
TEST_F(LocalizerTables, MissingTextListenerHearsOnlyTheLookUpsThatFallBack) {
    const uint32_t ok = StringHash("ID_OK"), missing = StringHash("ID_MISSING");
    ASSERT_EQ(Load(Table("FIRST", {{ok, "First"}, {StringHash("DEBUG_UNLOCALIZED"), "???"}})), 1);
    gHeardMissing.clear();
    // The lambda captures nothing, so what it hears has to go to a global, which is emptied first
    // because it outlives the test.
    SetMissingTextListener([](uint32_t hash) { gHeardMissing.push_back(hash); });
    EXPECT_STREQ(GetLocalizedString(ok), "First");
    EXPECT_FALSE(IsLanguageStringPresent(missing));
    EXPECT_EQ(LookupLanguageString(missing), nullptr);
    EXPECT_TRUE(gHeardMissing.empty());
    uint16_t wide[8];
    EXPECT_NE(GetLocalizedWideString(wide, 8, missing), 0); // the fallback's text
    EXPECT_STREQ(GetLocalizedString(missing), "???");
    SetMissingTextListener(nullptr);
    EXPECT_STREQ(GetLocalizedString(missing), "???");
    // The wide and the narrow look-up each reported once. The last look-up still got the fallback
    // text, but the listener was gone by then, so there are two entries and not three.
    EXPECT_EQ(gHeardMissing, (std::vector<uint32_t>{missing, missing}));
}

TEST_F(LocalizerTables, LowerSlotWinsFallbackCoversMissingAndSixthTableIsRefused) {
    const uint32_t ok = StringHash("ID_OK");
    ASSERT_EQ(Load(Table("FIRST", {{ok, "First"}, {StringHash("DEBUG_UNLOCALIZED"), "???"}})), 1);
    ASSERT_EQ(Load(Table("SECOND", {{ok, "Second"}, {StringHash("ID_ONLY"), "Only"}})), 1);
    EXPECT_STREQ(LookupLanguageString(ok), "First");
    EXPECT_STREQ(LookupLanguageString(StringHash("ID_ONLY")), "Only");
    EXPECT_EQ(LookupLanguageString(StringHash("ID_MISSING")), nullptr);
    EXPECT_STREQ(GetLocalizedString(StringHash("ID_MISSING")), "???");
    uint16_t wide[8];
    EXPECT_NE(GetLocalizedWideString(wide, 8, ok), 0);
    EXPECT_EQ(Wide(wide), u"First");

    // Three more tables bring the count to five, which fills the slots. Adding i gives each of
    // them a hash of its own.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Load(Table("MORE", {{StringHash("X") + i, "x"}})), 1);
    EXPECT_EQ(Load(Table("SIXTH", {{StringHash("ID_SIXTH"), "six"}})), 0);
    EXPECT_FALSE(IsLanguageStringPresent(StringHash("ID_SIXTH")));

    // Unloading the first table frees its slot: the second one answers.
    UnloadStringTableChunk(mLoaded[0]->Header());
    EXPECT_STREQ(LookupLanguageString(ok), "Second");
    // The fallback text was in the first table as well, so with that table gone a missing hash
    // gives null, and the wide form returns 0.
    EXPECT_EQ(GetLocalizedString(StringHash("ID_MISSING")), nullptr);
    EXPECT_EQ(GetLocalizedWideString(wide, 8, StringHash("ID_MISSING")), 0);
}

TEST_F(LocalizerTables, DamagedTablesAreRefusedAndLeaveTheSlotsAlone) {
    ASSERT_EQ(Load(Table("GOOD", {{1, "one"}})), 1);
    const Bytes good = Table("BAD", {{2, "two"}, {3, "three"}});
    // The payload is taken by value, so the patch lands on a copy and the good table stays intact
    // for the next case.
    auto put = [](Bytes b, size_t at, uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // The table header takes 28 bytes and the two entries 8 bytes each, a hash and a text offset,
    // so the texts begin at byte 44.
    const uint32_t textOffset = 28 + 16;
    auto unterminated = [](Bytes b) {
        for (size_t i = textOffset; i < b.size(); ++i)
            if (b[i] == 0) b[i] = 'x';
        return b;
    };
    // Each case breaks one thing. An entry array at 0xFFFFFFF0 plus its 16 bytes comes to 0 in
    // 32-bit arithmetic, so a bounds check on the wrapped sum would accept it. The last case keeps
    // 5 of the 10 bytes that "two" and "three" need with their terminators.
    struct Case {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 20)},
        {"count past the chunk", put(good, 0, 0x10000000)},
        {"entry array past the chunk", put(good, 4, 0xFFFFFFF0)},
        {"misaligned entry array", put(good, 4, 29)},
        {"text block past the chunk", put(good, 8, static_cast<uint32_t>(good.size()) + 1)},
        {"text offset past the block", put(good, 28 + 4, 1000)},
        {"texts without terminator", unterminated(good)},
        {"texts cut at the end", Bytes(good.begin(), good.begin() + textOffset + 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Load(c.payload), 0) << c.what;
    EXPECT_STREQ(LookupLanguageString(1), "one");
    EXPECT_EQ(GetStringTableSlot(1).count, 0u);

    // The payload holds two map entries, but its leading count is overwritten to claim 40. The
    // load must refuse it and leave no table set.
    ChunkBuffer shortMap(kPackedTextChunk, FEWriters::PackedTextPayload({0, 1}));
    uint32_t count = 40;
    std::memcpy(shortMap.Header()->GetData(), &count, 4);
    EXPECT_EQ(LoadPackedTextChunk(shortMap.Header()), 0);
    EXPECT_EQ(GetPackedTextTable(nullptr), nullptr);
}

// A packed-text map of 260 entries: 0x80 is 'é' (0xE9), 0x81 a page (2),
// 0x82 stands for itself; page 2 holds U+0416 at 256 + 3.
std::vector<uint16_t> SampleMap() {
    std::vector<uint16_t> map(260, 0);
    map[0x80] = 0xE9;
    map[0x81] = 2;
    map[259] = 0x0416;
    return map;
}

TEST(LocalizerText, PackedTextUnpacksPacksBackAndMarksWhatItCannotDecode) {
    const std::vector<uint16_t> map = SampleMap();
    SetPackedTextTable(map.data(), static_cast<uint32_t>(map.size()));
    uint16_t wide[16];
    // 0x80 maps straight to 0xE9. 0x81 gives page 2 and the next byte picks the entry in it: 2 *
    // 128 + (0x83 - 0x80) = 259, which holds 0x0416. The entry for 0x82 is zero, so that byte
    // comes out unchanged.
    ASSERT_TRUE(PackedToUSC2(wide, 16, "a\x80\x81\x83\x82z"));
    EXPECT_EQ(Wide(wide), (std::u16string{u'a', 0xE9, 0x0416, 0x82, u'z'}));

    char packed[16];
    USC2ToPacked(packed, sizeof(packed), wide);
    EXPECT_STREQ(packed, "a\x80\x81\x83\x82z");

    // Text that cannot be decoded is no failure: the call still returns true and an underscore
    // marks the spot. A q is not swallowed as a second byte. The pair 0x81 0xFF leads to 2 * 128 +
    // 127 = 383, past the 260 entries, and both bytes give one underscore.
    struct Case {
        const char* text;
        std::u16string expected;
    } cases[] = {
        {"\x81q", u"_q"},   // a page without its second byte
        {"\x81\xFF", u"_"}, // a page entry past the map
        {"\x81", u"_"},     // a page at the end of the text
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(PackedToUSC2(wide, 16, c.text));
        EXPECT_EQ(Wide(wide), c.expected) << c.text;
    }
    // The count includes the terminator, and nothing past it is written.
    uint16_t small[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    PackedToUSC2(small, 3, "abcdef");
    EXPECT_EQ(Wide(small), u"ab");
    EXPECT_EQ(small[3], 0xAAAA);
    // Characters the map lacks are skipped; a full destination stops.
    const uint16_t unknown[] = {u'x', 0x4E00, u'y', 0x0416, 0};
    // With x and y written and one byte kept for the terminator, one of the four bytes is left,
    // and U+0416 takes two.
    USC2ToPacked(packed, 4, unknown);
    EXPECT_STREQ(packed, "xy"); // no room for both bytes of U+0416
    // A character with 0xFF as its high byte packs by its low byte: 0xFFE9 is found as 0xE9, which
    // the map holds at 0x80.
    const uint16_t halfWidth[] = {0xFFE9, 0};
    USC2ToPacked(packed, sizeof(packed), halfWidth);
    EXPECT_STREQ(packed, "\x80");

    // A byte past a shorter map cannot be decoded.
    SetPackedTextTable(map.data(), 0x90);
    ASSERT_TRUE(PackedToUSC2(wide, 16, "\xF0q"));
    EXPECT_EQ(Wide(wide), u"_q");

    SetPackedTextTable(nullptr, 0);
    ASSERT_TRUE(PackedToUSC2(wide, 16, "\x80\xFF"));
    EXPECT_EQ(Wide(wide), (std::u16string{0x80, 0xFF}));
}

TEST(LocalizerText, OtherConversionsStayInsideTheirBuffers) {
    // The two-byte case works out as (3 << 6) | 0x29 = 0xE9. A sequence cut short returns false,
    // yet its bytes are left in the destination as one character each, and the text is still
    // terminated.
    struct Case {
        const char* utf8;
        uint32_t count;
        std::u16string expected;
        bool ok;
    } cases[] = {
        {"abc", 8, u"abc", true},
        {"\xC3\xA9t\xC3\xA9", 8, u"\u00e9t\u00e9", true},
        {"\xE2\x82\xAC", 8, u"\u20ac", true},
        {"\xEF\xBF\xBD", 8, std::u16string(1, char16_t(0xFD)), true}, // above 0xFF7F: the low byte
        {"\xC3", 8, u"\u00c3", false},                                // cut sequence, lead kept
        {"\xE2\x82", 8, std::u16string{0xE2, 0x82}, false},
        {"abcdef", 4, u"abc", true},
    };
    for (const Case& c : cases) {
        uint16_t out[8];
        std::fill(std::begin(out), std::end(out), 0xAAAA);
        EXPECT_EQ(UTF8ToUCS2(out, c.count, c.utf8), c.ok) << c.utf8;
        EXPECT_EQ(Wide(out), c.expected) << c.utf8;
        if (c.count < 8) {
            EXPECT_EQ(out[c.count], 0xAAAA);
        }
    }
    const uint16_t text[] = {u'H', 0x0416, u'i', 0xE9, u'!', 0};
    char narrow[4];
    // The four bytes take H, i, 0xE9 and the terminator. U+0416 does not fit in one byte and is
    // left out, and the exclamation mark finds no room.
    UCS2ToAscii(narrow, sizeof(narrow), text);
    EXPECT_STREQ(narrow, "Hi\xE9");
    uint16_t wide[4];
    AsciiToUCS2(wide, "\xE9z");
    EXPECT_EQ(Wide(wide), (std::u16string{0xE9, u'z'}));
}

TEST(LocalizerFormats, FormatStringsParseAsTheLanguageWritesThem) {
    FENumberFormatSpec number;
    ParseNumberFormat("XXX XXX,XX", &number);
    EXPECT_EQ(number.separator, ' ');
    EXPECT_EQ(number.groupSize, 3);
    EXPECT_EQ(number.decimal, ',');
    // The same struct is parsed into again, so the parser has to reset the fields that this plain
    // format does not mention.
    ParseNumberFormat("XXXXXX", &number);
    EXPECT_EQ(number.separator, kFormatNoSeparator);
    EXPECT_EQ(number.groupSize, kFormatNoGroup);
    EXPECT_EQ(number.decimal, kFormatNoSeparator);

    FECurrencyFormatSpec currency;
    ParseCurrencyFormat("$XXX,XXX.XX", &currency);
    EXPECT_STREQ(currency.prefix, "$");
    EXPECT_STREQ(currency.suffix, "");
    EXPECT_EQ(currency.separator, ',');
    EXPECT_EQ(currency.groupSize, 3);
    EXPECT_EQ(currency.decimal, '.');
    EXPECT_EQ(currency.decimals, 2);
    ParseCurrencyFormat("XXX.XXX,XX\xA4", &currency);
    EXPECT_STREQ(currency.prefix, "");
    EXPECT_STREQ(currency.suffix, "\xA4");
    EXPECT_EQ(currency.separator, '.');
    EXPECT_EQ(currency.decimal, ',');

    FETimeFormatSpec time;
    // Letters become dashes in the layout and the marks between them stay. A field's first is the
    // index of its first letter, so minutes start at 3 and fractions at 9. Its separator is the
    // character right after it, or zero where the text ends.
    ParseTimeFormat("hh:mm:ss.ff", &time);
    EXPECT_STREQ(time.layout, "--:--:--.--");
    EXPECT_EQ(time.minutes.first, 3);
    EXPECT_EQ(time.minutes.count, 2);
    EXPECT_EQ(time.minutes.separator, ':');
    EXPECT_EQ(time.fractions.first, 9);
    EXPECT_EQ(time.fractions.separator, '\0');

    FEDateFormatSpec date;
    ParseDateFormat("yyyy-MM-dd", &date);
    EXPECT_STREQ(date.layout, "0000-00-00");
    EXPECT_EQ(date.year.first, 0);
    EXPECT_EQ(date.year.count, 4);
    EXPECT_EQ(date.day.first, 8);
    EXPECT_EQ(date.month.separator, '-');
}

TEST(LocalizerTextFile, SwappedFileIsSwappedCutIntoLinesAndWrapped) {
    // "\xFEFF" "ab cd ef\r\n\r\nxy" stored byte-swapped, then a last character.
    const std::u16string text = u"\xFEFF"
                                u"ab cd ef\r\n\r\nxy!";
    Bytes bytes;
    // With the high byte first, the byte order mark reads as 0xFFFE on a little-endian machine,
    // which is the sign to swap.
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c >> 8));
        bytes.push_back(static_cast<uint8_t>(c));
    }
    UCS2TextFile file;
    ASSERT_TRUE(file.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
    // Wrapping at 2 cuts "ab cd ef" at both spaces. The empty line between the two line ends
    // yields nothing, and the final character is not part of the last line.
    file.Wrap(2);
    std::vector<std::u16string> lines;
    for (const uint16_t* line = file.FirstLine(); line != nullptr; line = file.NextLine())
        lines.push_back(Wide(line));
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"ab", u"cd", u"ef", u"xy"}));

    // The first input is empty and the second has three bytes, which cannot be whole 16-bit
    // characters. A refusal must also drop the text loaded before it.
    for (const Bytes& bad : {Bytes{}, Bytes{'a', 0, 'b'}}) {
        EXPECT_FALSE(file.LoadFromMemory(bad.data(), static_cast<uint32_t>(bad.size())));
        EXPECT_EQ(file.FirstLine(), nullptr);
    }
}

// Records what the localiser sets through the data-access layer.
class RecordingOptions final : public DALInterface {
public:
    // The object is made by the factory below, so the tests have no pointer to it. The value goes
    // to a static member they can read, and other ids are accepted without being recorded.
    bool SetInt(DALDataId id, int value, int, int, int) override {
        if (id == 5052) units = value;
        return true;
    }
    static inline int units = -1;
};
const DALSubLayerRegistration gOptionsLayer(5, []() -> DALInterface* { return new RecordingOptions; });

class LocalizerLanguages : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        bSetDataFolder(mFolder.Path().c_str());
        FEWriters::LanguageFileSpec english;
        // The English table alone has the third hash. The switching test expects the time option
        // to be true with the English texts and false with the French ones.
        english.tables.push_back({"ENGLISH",
                                  {{StringHash("ID_HELLO"), "Hello"},
                                   {StringHash("ID_COMMON_NUMBER"), "XXX XXX,XX"},
                                   {0xBE88E9C6u, "true"}}});
        FEWriters::LanguageFileSpec french;
        french.tables.push_back({"FRENCH", {{StringHash("ID_HELLO"), "Bonjour"}}});
        Write("LANGUAGES/ENGLISH_GLOBAL.BIN", FEWriters::WriteLanguageFile(english));
        Write("LANGUAGES/FRENCH_GLOBAL.BIN", FEWriters::WriteLanguageFile(french));
    }
    // This runs before mFolder is destroyed, so the languages are shut down while their files
    // still exist.
    void TearDown() override { ShutdownLanguages(); }
    void Write(const std::string& path, const Bytes& bytes) {
        mFolder.Write(path, std::string(bytes.begin(), bytes.end()));
    }
    platform::fs::testing::TempFolder mFolder;
};

TEST_F(LocalizerLanguages, SwitchingLoadsTheLanguagesFilesAndSetsItsUnits) {
    SetLanguage(1); // French
    EXPECT_EQ(GetCurrentLanguage(), 1);
    EXPECT_STREQ(LookupLanguageString(StringHash("ID_HELLO")), "Bonjour");
    EXPECT_EQ(RecordingOptions::units, 1);
    EXPECT_FALSE(GetLanguageTimeOption());
    // The same language again reloads nothing.
    const uint32_t loaded = DataFilesLoaded();
    SetLanguage(1);
    EXPECT_EQ(DataFilesLoaded(), loaded);

    // Japanese shows the English texts with metric units.
    SetLanguage(14);
    EXPECT_EQ(GetCurrentLanguage(), 14);
    EXPECT_STREQ(LookupLanguageString(StringHash("ID_HELLO")), "Hello");
    EXPECT_EQ(GetStringTableSlot(1).count, 0u) << "the French table went with its file";
    EXPECT_EQ(RecordingOptions::units, 1);
    EXPECT_TRUE(GetLanguageTimeOption());
    EXPECT_EQ(GetLanguageFormats().number.separator, ' ');
    EXPECT_EQ(GetLanguageFormats().number.decimal, ',');

    SetLanguage(0);
    // Japanese and English read the same file here, yet the units go from 1 to 0, so they follow
    // the language number and not the texts.
    EXPECT_EQ(RecordingOptions::units, 0);
    EXPECT_STREQ(GetLanguageName(17), "POLISH");
    EXPECT_STREQ(GetLanguageName(11), "UNKNOWN");
}

TEST_F(LocalizerLanguages, AFileThatDoesNotLoadIsNamedAndAMissingPartIsSkipped) {
    // English has no front-end or in-race file: skipped without a word.
    SetLanguage(0);
    LoadLanguageFiles(true, true, false, true);
    std::string problem;
    EXPECT_EQ(TakeLanguageFileProblem(problem), "");
    // A damaged front-end file is named; the global texts stay.
    FEWriters::LanguageFileSpec frontEnd;
    frontEnd.tables.push_back({"FRONTEND", {{StringHash("ID_FE"), "Start"}}});
    const Bytes whole = FEWriters::WriteLanguageFile(frontEnd);
    // Twenty bytes make a file that exists but cannot be read as a whole, which is reported,
    // unlike an absent front-end file.
    Write("LANGUAGES/ENGLISH_FRONTEND.BIN", Bytes(whole.begin(), whole.begin() + 20));
    LoadLanguageFiles(true, true, false, true);
    EXPECT_EQ(TakeLanguageFileProblem(problem),
              "cannot load LANGUAGES\\ENGLISH_FRONTEND.BIN: the file is damaged");
    EXPECT_EQ(TakeLanguageFileProblem(problem), ""); // taken once
    EXPECT_STREQ(LookupLanguageString(StringHash("ID_HELLO")), "Hello");
    // Mended, it loads on the next call.
    Write("LANGUAGES/ENGLISH_FRONTEND.BIN", whole);
    LoadLanguageFiles(true, true, false, true);
    EXPECT_EQ(TakeLanguageFileProblem(problem), "");
    EXPECT_STREQ(LookupLanguageString(StringHash("ID_FE")), "Start");

    // The global file of a language is always asked for: a missing one is
    // named too.
    SetLanguage(2); // German: no files at all
    EXPECT_EQ(TakeLanguageFileProblem(problem), "missing data file: LANGUAGES\\GERMAN_GLOBAL.BIN");
}

TEST_F(LocalizerLanguages, StartUpMakesTheLanguagePoolAndTakesThePlatformLanguage) {
    InitLanguages();
    EXPECT_GE(GetLanguagePoolNumber(), 0);
    EXPECT_EQ(GetCurrentLanguage(), 0);
    EXPECT_STREQ(GetLocalizedString(StringHash("ID_HELLO")), "Hello");
    // Input's key names read the same texts, cut to their buffer.
    char name[4];
    EXPECT_TRUE(TheLocalizerTexts().Text(StringHash("ID_HELLO"), name, sizeof(name)));
    EXPECT_STREQ(name, "Hel");
    // An unknown hash returns false and empties the buffer, which still held "Hel" from the call
    // before.
    EXPECT_FALSE(TheLocalizerTexts().Text(StringHash("ID_NONE"), name, sizeof(name)));
    EXPECT_STREQ(name, "");
}

} // namespace
