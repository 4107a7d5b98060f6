// The sample's words for its screens: every row of the menus' option tree
// has a text of its own in the sample's language files (not a number, not
// the fallback), the dialogs' buttons are there in the front end and in a
// race alike, and no text of the files is a placeholder. (The runs of the
// program on the sample check that every text its screens ask for is there:
// their summaries list the missing ones.)
#include "core/Chunk.h"
#include "core/Hash.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"
#include "tools/mkdata/SampleData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// Every chunk of a bundle image, nested ones included (a container's id has
// its top bit set); a size past the image ends the walk.
void ForEachChunk(const std::vector<uint8_t>& bytes, size_t at, size_t end,
                  const std::function<void(uint32_t, const uint8_t*, uint32_t)>& visit) {
    while (at + 8 <= end) {
        uint32_t id = 0, size = 0;
        std::memcpy(&id, &bytes[at], 4);
        std::memcpy(&size, &bytes[at + 4], 4);
        if (size > end - at - 8) return;
        if ((id & 0x80000000u) != 0)
            ForEachChunk(bytes, at + 8, at + 8 + size, visit);
        else
            visit(id, &bytes[at + 8], size);
        at += 8 + size;
    }
}

// A chunk copied into 4-byte aligned memory, as the string-table loader
// takes it.
struct AlignedChunk {
    AlignedChunk(uint32_t id, const uint8_t* data, uint32_t size) : words((size + 8 + 3) / 4 + 1) {
        auto* header = Header();
        header->id = id;
        header->size = size;
        std::memcpy(header->GetData(), data, size);
    }
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(words.data()); }
    std::vector<uint32_t> words;
};

class SampleScreenTexts : public ::testing::Test {
protected:
    void SetUp() override {
        for (SampleData::File& f : SampleData::Build())
            if (f.gamePath.rfind("LANGUAGES\\ENGLISH_", 0) == 0) languageFiles.push_back(f);
    }
    void TearDown() override { UnloadTables(); }

    // Loads the string tables of the English files whose names hold one of
    // the parts (GLOBAL, FRONTEND, INGAME).
    void LoadTables(std::initializer_list<const char*> parts) {
        UnloadTables();
        for (const SampleData::File& f : languageFiles) {
            bool wanted = false;
            for (const char* part : parts)
                wanted = wanted || f.gamePath.find(part) != std::string::npos;
            if (!wanted) continue;
            std::vector<uint8_t> bytes(f.bytes.begin(), f.bytes.end());
            ForEachChunk(bytes, 0, bytes.size(), [&](uint32_t id, const uint8_t* data, uint32_t size) {
                if (id != kStringTableChunk) return;
                tables.push_back(std::make_unique<AlignedChunk>(id, data, size));
                ASSERT_EQ(LoadStringTableChunk(tables.back()->Header()), 1) << f.gamePath;
            });
        }
    }
    void UnloadTables() {
        for (auto it = tables.rbegin(); it != tables.rend(); ++it)
            UnloadStringTableChunk((*it)->Header());
        tables.clear();
    }

    std::vector<SampleData::File> languageFiles;
    std::vector<std::unique_ptr<AlignedChunk>> tables;
};

// A text a person should never read: the fallback, a menu row named by its
// number, or nothing at all.
bool IsPlaceholder(const char* text) {
    static const std::regex numbered("(Menu|Setting|Item|Row) [0-9]+");
    return text == nullptr || std::strcmp(text, "???") == 0 || std::regex_match(text, numbered);
}

TEST_F(SampleScreenTexts, EveryMenuRowHasAWordOfItsOwn) {
    LoadTables({"GLOBAL", "FRONTEND"});
    for (const FETreeRow& row : kOptionTreeTable) {
        const char* text = LookupLanguageString(row.labelHash);
        EXPECT_FALSE(IsPlaceholder(text) || text[0] == '\0')
            << "row " << row.id << " under " << row.parent << ": " << (text != nullptr ? text : "no text");
    }
    // The pause menu's rows, in a race.
    LoadTables({"GLOBAL", "INGAME"});
    for (uint32_t label : {0x1DA94388u, 0x19A8C0AFu, 0xCB02C38Bu, 0x2DF709C0u})
        EXPECT_FALSE(IsPlaceholder(LookupLanguageString(label))) << std::hex << label;
}

TEST_F(SampleScreenTexts, DialogButtonsAreThereInTheFrontEndAndInARace) {
    // OK, Cancel, No and Yes: the notices', waits' and questions' buttons,
    // and the text entry's.
    for (const char* part : {"FRONTEND", "INGAME"}) {
        LoadTables({"GLOBAL", part});
        for (uint32_t button : {0x13950307u, 0x136AD633u, 0xCFEF68CAu, 0xD8E7E79Eu, 0x417B2601u})
            EXPECT_FALSE(IsPlaceholder(LookupLanguageString(button))) << part << " " << std::hex << button;
    }
}

TEST_F(SampleScreenTexts, NoTextOfTheFilesIsAPlaceholder) {
    LoadTables({"GLOBAL", "FRONTEND", "INGAME"});
    const uint32_t fallback = StringHash("DEBUG_UNLOCALIZED");
    int texts = 0;
    for (int slot = 0; slot < kStringTableSlots; ++slot) {
        const FEStringTableSlot& table = GetStringTableSlot(slot);
        for (uint32_t i = 0; i < table.count; ++i) {
            if (table.entries[i].hash == fallback) continue;
            const char* text = FindStringInTable(table.entries[i].hash, slot);
            ++texts;
            EXPECT_FALSE(text == nullptr || IsPlaceholder(text))
                << table.name << " " << std::hex << table.entries[i].hash << ": " << (text ? text : "");
        }
    }
    EXPECT_GT(texts, 500);
}

} // namespace
