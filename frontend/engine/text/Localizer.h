#pragma once
// The localiser: the current language, its string files and font textures,
// lookups of localised text by 32-bit string hash and the language's
// formats.
//
// A language string file is a bundle whose string-table chunks (0x00039000)
// and packed-text chunk (0x00039001) are taken by this file's chunk loaders:
//   string table: {u32 count, u32 entry-array offset, u32 text-block offset,
//                  char name[16]}, entries {u32 hash, u32 text offset}
//                  sorted by hash, texts zero-terminated packed 8-bit text;
//   packed text:  {u32 count, u16 map[count]} (frontend/engine/text/TextConversion.h).
// Offsets are relative to the chunk body. A chunk whose counts, offsets or
// texts do not lie inside it is refused, and so is a sixth table.
#include "frontend/engine/text/LanguageFormats.h"
#include "frontend/engine/text/LanguageTable.h"

#include "core/Chunk.h"
#include "core/Service.h"

#include <cstdint>
#include <string>

constexpr uint32_t kStringTableChunk = 0x00039000;
constexpr uint32_t kPackedTextChunk = 0x00039001;
constexpr int kStringTableSlots = 5;

struct FEStringTableHeader {
    uint32_t count;
    uint32_t entryOffset;
    uint32_t textOffset;
    char name[16];
};
static_assert(sizeof(FEStringTableHeader) == 28);

struct FEStringTableEntry {
    uint32_t hash;
    uint32_t textOffset;
};
static_assert(sizeof(FEStringTableEntry) == 8);

// A resident table; free while count is 0.
struct FEStringTableSlot {
    char name[17];
    uint32_t count;
    const char* textBase;
    uint32_t textSize;
    const FEStringTableEntry* entries;
};

// The chunk loaders (also reached by the bundle layer through the registry).
int LoadStringTableChunk(ChunkHeader* chunk);
int UnloadStringTableChunk(ChunkHeader* chunk);
int LoadPackedTextChunk(ChunkHeader* chunk);
int UnloadPackedTextChunk(ChunkHeader* chunk);

// Start-up: pool sizing from the file sizes, the language pool, the special
// hashes, then SetLanguage of the platform's language.
void InitLanguages();
// Switches language (nothing when it is current): files reloaded, formats
// parsed, number format, units option 5052 and every FE object re-marked.
void SetLanguage(int32_t id);
// Loads and unloads the current language's files to match the wanted parts.
void LoadLanguageFiles(bool global, bool frontEnd, bool inGame, bool wait);
// Tests and shut-down: every file unloaded, no language current, the pool
// released.
void ShutdownLanguages();
// The first language file that a waiting load asked for and could not load
// ("cannot load LANGUAGES\ENGLISH_GLOBAL.BIN: the file is damaged"), moved
// into `out` and forgotten; empty when every file loaded.
const std::string& TakeLanguageFileProblem(std::string& out);

const char* FindStringInTable(uint32_t hash, int slot);
// The first text found in slots 0 to 4, or null.
const char* LookupLanguageString(uint32_t hash);
bool IsLanguageStringPresent(uint32_t hash);
// As LookupLanguageString after the hash remap; the "DEBUG_UNLOCALIZED" text
// when missing (null when that is missing too).
const char* GetLocalizedString(uint32_t hash);
using FEHashRemap = uint32_t (*)(uint32_t hash);
void SetLocalizedHashRemap(FEHashRemap remap);
// Told of every text a screen asked for and the tables lack (the asked hash,
// after the remap): GetLocalizedString's look-ups that fall back and the FE
// strings drawn without their label's text. None by default; the program's
// diagnostics and tests listen, so that a screen showing the fallback text
// or a blank label is found.
using FEMissingTextListener = void (*)(uint32_t hash);
void SetMissingTextListener(FEMissingTextListener listener);
void ReportMissingText(uint32_t hash);
// Copies at most length characters of GetLocalizedString (terminated when
// there is room); an empty text when there is none.
void CopyLocalizedString(char* destination, int length, uint32_t hash);
// 0 when neither the text nor the fallback exists; otherwise the text
// unpacked into at most count UCS-2 characters and non-zero.
int GetLocalizedWideString(uint16_t* destination, uint32_t count, uint32_t hash);

// The current language index (the id, or 21 or 22 for the two variants).
int32_t GetCurrentLanguage();
int32_t GetCurrentLanguageId();
int32_t GetLanguageSubCode();
const FELanguageFormats& GetLanguageFormats();
// The language's boolean time option (key 0xBE88E9C6 reads "true").
bool GetLanguageTimeOption();
const FEStringTableSlot& GetStringTableSlot(int slot);
// The number of the language memory pool, -1 when there is none.
int GetLanguagePoolNumber();
// Re-parses the formats from the loaded tables.
void ParseLanguageFormats();

// The game's memory-card language command, run when the language changes.
class MemcardLanguage {
public:
    virtual ~MemcardLanguage() = default;
    virtual void LoadMemcardLanguage(int32_t id) = 0;
};
class NullMemcardLanguage final : public MemcardLanguage {
public:
    void LoadMemcardLanguage(int32_t) override {}
};
using MemcardLanguageService = Service<MemcardLanguage, NullMemcardLanguage>;
