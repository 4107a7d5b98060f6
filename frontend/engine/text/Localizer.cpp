/*
 * Loads the current language's string files and answers text lookups by hash. SetLanguage drops
 * the old files, then LoadLanguageFiles brings in the global file plus either the front-end or the
 * in-game file; their chunks fill table slots through LoadStringTableChunk, which also parses the
 * formats again. GetLocalizedString searches those slots and falls back to a placeholder text. All
 * of this shares gState and gFormats, without locks. InstallLocalizer registers the hooks,
 * InitLanguages must run before the files are used, and ShutdownLanguages returns the memory pool
 * at the end.
 */
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/FEFormat.h"

#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/LocalizedText.h"
#include "frontend/engine/text/LocalizerTexts.h"
#include "frontend/engine/text/TextConversion.h"

#include "core/BuildRegion.h"
#include "core/Console.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/Thread.h"
#include "files/DataFileCheck.h"
#include "files/DataFileReport.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "frontend/dal/DALManager.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "game/main/StartupOptions.h"
#include "render/resources/StreamingPacks.h"
#include "world/streaming/TrackStreamer.h"

#include <cstring>

namespace {

constexpr DALDataId kUnitsOption = 5052;
constexpr uint32_t kTimeOptionKey = 0xBE88E9C6u;
constexpr uint32_t kFileType = 7;
constexpr unsigned kDefaultFileFlags = 0x2000;
constexpr unsigned kFrontEndFileFlags = 0x2047;

// An id of -1 means no language and a pool of -1 means no pool of its own. The slots and the
// packed map point into loaded chunks and do not own that memory.
struct LocalizerState {
    int32_t id = -1;
    int32_t index = -1;
    int32_t subCode = 0;
    ResourceFile* global = nullptr;
    ResourceFile* second = nullptr; // the FRONTEND or the INGAME file
    bool secondIsFrontEnd = false;
    int pool = -1;
    void* poolBlock = nullptr;
    FEStringTableSlot slots[kStringTableSlots] = {};
    const uint16_t* packedChunkMap = nullptr; // the installed packed-text chunk's map
    FEHashRemap remap = nullptr;
    FEMissingTextListener missing = nullptr;
    uint32_t unlocalizedHash = 0;
    uint32_t dateHash = 0;
    uint32_t timeHash = 0;
    uint32_t numberHash = 0;
    uint32_t currencyHash = 0;
    bool timeOption = false;
    std::string problem;     // the first language file asked for that did not load
    std::string problemFile; // its name
};

LocalizerState gState;
FELanguageFormats gFormats;

const ChunkLoader gStringTableLoader(kStringTableChunk, LoadStringTableChunk, UnloadStringTableChunk);
const ChunkLoader gPackedTextLoader(kPackedTextChunk, LoadPackedTextChunk, UnloadPackedTextChunk);

void ComputeSpecialHashes() {
    gState.unlocalizedHash = StringHash("DEBUG_UNLOCALIZED");
    gState.dateHash =
        StringHash(IsEuropeanBuildRegion() ? "ID_COMMON_DATE_FORMAT_EUROPE" : "ID_COMMON_DATE_FORMAT");
    // A zero numberHash is how ParseLanguageFormats sees that these hashes have not been computed
    // yet.
    gState.timeHash = StringHash("ID_COMMON_TIME_FORMAT");
    gState.numberHash = StringHash("ID_COMMON_NUMBER");
    gState.currencyHash = StringHash("ID_COMMON_CURRENCY");
}

const FELanguageRow* CurrentRow() {
    return FindLanguageRow(gState.id);
}

// Rounds up to a multiple of 128: 128 stays 128 and 129 becomes 256. A zero or negative size adds
// nothing to a sum.
uint32_t RoundUp128(int size) {
    return size > 0 ? (static_cast<uint32_t>(size) + 127u) & ~127u : 0;
}

void ReadTimeOption() {
    const char* text = LookupLanguageString(kTimeOptionKey);
    // The limit of 10 reaches past the terminator of "true", so the whole text must match; "trues"
    // gives false, as does a missing text.
    gState.timeOption = text != nullptr && std::strncmp(text, "true", 10) == 0;
}

// The format string of a key, or null (with the message) when it is missing,
// empty or the language takes the defaults.
const char* FormatText(uint32_t hash, const char* message) {
    // Sub code 2, set for language 22, skips the tables so that the defaults apply. The message is
    // printed in that case too.
    const char* text = gState.subCode == 2 || hash == 0 ? nullptr : LookupLanguageString(hash);
    if (text == nullptr || text[0] == '\0') {
        ConsolePrintf("%s\n", message);
        return nullptr;
    }
    return text;
}

// A list with all eight places filled has no ending 0, so the count stops at 8 by itself.
int CountHashes(const uint32_t* list) {
    int n = 0;
    while (n < 8 && list[n] != 0)
        ++n;
    return n;
}

// Part numbers are 0 for global, 1 for in-game and 2 for front end, the same order as the loaded
// flags.
const uint32_t* FontList(FELanguageFontTextures* fonts, int part) {
    return part == 0 ? fonts->global : part == 1 ? fonts->inGame : fonts->frontEnd;
}

void ReleaseFontTextures(FELanguageFontTextures* fonts, int part) {
    if (!fonts->loaded[part]) return;
    const uint32_t* list = FontList(fonts, part);
    render::eUnloadStreamingTextures(list, CountHashes(list));
    fonts->loaded[part] = false;
}

void RequestFontTextures(FELanguageFontTextures* fonts, int part) {
    if (fonts->loaded[part]) return;
    const uint32_t* list = FontList(fonts, part);
    const int pool = gState.pool >= 0 ? gState.pool : 0;
    render::eLoadStreamingTextures(list, CountHashes(list), nullptr, nullptr, pool | 0x2000, -1);
    // Set when the textures are requested, not when they arrive, so a second request is not sent
    // meanwhile. A caller that needs them must wait, as LoadLanguageFiles does.
    fonts->loaded[part] = true;
}

// Chooses the memory for the file, starts the load and, with wait set, stays until it ends.
// Without wait the returned file may still be loading, and no problem is recorded for it.
ResourceFile* LoadOneFile(const char* name, bool wait) {
    const int size = bFileSize(name);
    unsigned flags = kDefaultFileFlags;
    if (std::strstr(name, "_FRONTEND.BIN") != nullptr) {
        // The front-end texts go to the track-streaming pool when it exists.
        MemoryPool* streaming = GetMemoryPool(kTrackStreamingPool);
        if (streaming != nullptr && streaming->IsInUse()) {
            TrackStreamer::Get().MakeSpaceInPool(size > 0 ? size : 0, true);
            flags = kFrontEndFileFlags;
        }
    } else if (gState.pool >= 0 && GetPoolLargestFree(gState.pool) >= size + 128) {
        // The language pool is used only if one free block holds the file plus 128 bytes: a
        // 1000-byte file needs 1128. Otherwise the default flags stay.
        flags = static_cast<unsigned>(gState.pool) | kDefaultFileFlags;
    }
    ResourceFile* file = CreateResourceFile(name, kFileType, 0, 0, 0);
    if (file == nullptr) return nullptr;
    file->SetAllocationParams(flags, name);
    file->BeginLoading(nullptr, nullptr);
    while (wait && file->IsLoading()) {
        ServiceResourceLoading();
        // Tests again after servicing, so a load that has just finished does not cost another 8
        // ms.
        if (file->IsLoading()) SleepMs(8);
    }
    // A file that was asked for and did not load is named; it is let go, so
    // that no half state stays behind.
    if (wait && !file->IsLoaded()) {
        std::string problem;
        // If the file itself can be read, the failed load is reported as damage; otherwise the
        // message from the check stands.
        if (CheckDataFileReadable(name, problem)) problem = DamagedDataFileMessage(name);
        // The first problem is kept until TakeLanguageFileProblem clears it, so follow-up failures
        // do not hide it.
        if (gState.problem.empty()) {
            gState.problem = problem;
            gState.problemFile = name;
        }
        UnloadResourceFile(file);
        return nullptr;
    }
    // An empty file is reported but still returned, unlike one that failed to load.
    if (wait && file->GetSize() == 0 && gState.problem.empty()) {
        gState.problem = EmptyDataFileMessage(name);
        gState.problemFile = name;
    }
    return file;
}

void UnloadAllFiles() {
    UnloadResourceFile(gState.second);
    UnloadResourceFile(gState.global);
    gState.second = nullptr;
    gState.global = nullptr;
    for (int part = 0; part < 3; ++part)
        ReleaseFontTextures(&FELanguageFonts, part);
}

// The body of a chunk, 4-byte aligned as the tables need; null otherwise.
const unsigned char* AlignedBody(const ChunkHeader* chunk) {
    const unsigned char* body = chunk->GetData();
    return reinterpret_cast<uintptr_t>(body) % 4 == 0 ? body : nullptr;
}

} // namespace

// Checks a string table and enters it in a free slot without copying, so the chunk must stay in
// memory until UnloadStringTableChunk runs. Returns 0 for a rejected table and 1 otherwise.
int LoadStringTableChunk(ChunkHeader* chunk) {
    const unsigned char* body = AlignedBody(chunk);
    const uint32_t size = chunk->size;
    if (body == nullptr || size < sizeof(FEStringTableHeader)) return 0;
    FEStringTableHeader header;
    std::memcpy(&header, body, sizeof(header));
    // The order matters: testing entryOffset first keeps the subtraction from wrapping, and
    // dividing the remaining size avoids an overflow that multiplying a huge count could cause.
    if (header.entryOffset > size || header.entryOffset % 4 != 0 ||
        header.count > (size - header.entryOffset) / sizeof(FEStringTableEntry) || header.textOffset > size)
        return 0;
    const auto* entries = reinterpret_cast<const FEStringTableEntry*>(body + header.entryOffset);
    const char* textBase = reinterpret_cast<const char*>(body + header.textOffset);
    const uint32_t textSize = size - header.textOffset;
    for (uint32_t i = 0; i < header.count; ++i) {
        const uint32_t at = entries[i].textOffset;
        // Each text must start inside the text area and end there too, because lookups hand out
        // bare pointers without a length. The range test comes first so that textSize - at cannot
        // wrap.
        if (at >= textSize || std::memchr(textBase + at, 0, textSize - at) == nullptr) return 0;
    }
    FEStringTableSlot* slot = nullptr;
    for (FEStringTableSlot& s : gState.slots)
        if (s.count == 0) {
            slot = &s;
            break;
        }
    // A count of 0 marks a free slot, so an empty table must not take one; it is accepted without
    // being stored.
    if (slot == nullptr || header.count == 0) {
        if (slot == nullptr) ConsolePrintf("Localizer: no free slot for table %.16s\n", header.name);
        return slot == nullptr ? 0 : 1; // an empty table holds nothing to look up
    }
    std::memset(slot->name, 0, sizeof(slot->name));
    std::memcpy(slot->name, header.name, sizeof(header.name));
    slot->count = header.count;
    slot->entries = entries;
    slot->textBase = textBase;
    slot->textSize = textSize;
    // The new table may carry format strings, so the formats are parsed again after it becomes
    // visible to lookups.
    ParseLanguageFormats();
    return 1;
}

int UnloadStringTableChunk(ChunkHeader* chunk) {
    const unsigned char* body = AlignedBody(chunk);
    if (body == nullptr || chunk->size < sizeof(FEStringTableHeader)) return 1;
    FEStringTableHeader header;
    std::memcpy(&header, body, sizeof(header));
    // The slot this chunk filled (its entries lie in this chunk).
    for (FEStringTableSlot& s : gState.slots)
        if (s.count != 0 && reinterpret_cast<uintptr_t>(s.entries) - reinterpret_cast<uintptr_t>(body) ==
                                header.entryOffset) {
            // The reset puts the count back to 0, which frees the slot and hides it from searches.
            // The parsed formats are copies and stay as they are.
            s = FEStringTableSlot{};
            break;
        }
    return 1;
}

int LoadPackedTextChunk(ChunkHeader* chunk) {
    const unsigned char* body = AlignedBody(chunk);
    if (body == nullptr || chunk->size < 4) return 0;
    uint32_t count;
    std::memcpy(&count, body, 4);
    // The map holds two-byte entries after the four-byte count, so a 10-byte chunk can hold at
    // most three. The size test above keeps size - 4 from wrapping.
    if (count > (chunk->size - 4) / 2) return 0;
    gState.packedChunkMap = reinterpret_cast<const uint16_t*>(body + 4);
    SetPackedTextTable(gState.packedChunkMap, count);
    return 1;
}

int UnloadPackedTextChunk(ChunkHeader* chunk) {
    const unsigned char* body = chunk->GetData();
    // Only the chunk whose map is installed may clear it; unloading an older one after a newer one
    // was loaded leaves the newer map in place.
    if (gState.packedChunkMap != nullptr &&
        reinterpret_cast<const unsigned char*>(gState.packedChunkMap) == body + 4) {
        gState.packedChunkMap = nullptr;
        SetPackedTextTable(nullptr, 0);
    }
    return 1;
}

// Binary search over the half-open range lo to hi, which needs entries in ascending hash order.
// With five entries it tests index 2 first, then 4 if the hash is larger. A free slot has count 0
// and gives null without touching its entries.
const char* FindStringInTable(uint32_t hash, int index) {
    if (index < 0 || index >= kStringTableSlots) return nullptr;
    const FEStringTableSlot& slot = gState.slots[index];
    uint32_t lo = 0;
    uint32_t hi = slot.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t h = slot.entries[mid].hash;
        if (h == hash) return slot.textBase + slot.entries[mid].textOffset;
        if (h < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// Slots are searched in index order, so the lowest slot wins when two tables hold the same hash.
// Neither the remap nor the missing-text listener takes part here.
const char* LookupLanguageString(uint32_t hash) {
    for (int i = 0; i < kStringTableSlots; ++i)
        if (const char* text = FindStringInTable(hash, i)) return text;
    return nullptr;
}

bool IsLanguageStringPresent(uint32_t hash) {
    return LookupLanguageString(hash) != nullptr;
}

void SetLocalizedHashRemap(FEHashRemap remap) {
    gState.remap = remap;
}

void SetMissingTextListener(FEMissingTextListener listener) {
    gState.missing = listener;
}

void ReportMissingText(uint32_t hash) {
    if (gState.missing != nullptr) gState.missing(hash);
}

// Applies the remap, then searches; on a miss the listener gets the remapped hash and the
// DEBUG_UNLOCALIZED text is returned instead. The result is null when that text is missing as
// well, so callers must test it. The pointer leads into a loaded table and is not valid after that
// table unloads.
const char* GetLocalizedString(uint32_t hash) {
    if (gState.remap != nullptr) hash = gState.remap(hash);
    if (const char* text = LookupLanguageString(hash)) return text;
    ReportMissingText(hash);
    return LookupLanguageString(gState.unlocalizedHash != 0 ? gState.unlocalizedHash
                                                            : StringHash("DEBUG_UNLOCALIZED"));
}

void CopyLocalizedString(char* destination, int length, uint32_t hash) {
    if (destination == nullptr || length <= 0) return;
    const char* text = GetLocalizedString(hash);
    std::strncpy(destination, text != nullptr ? text : "", static_cast<size_t>(length));
}

int GetLocalizedWideString(uint16_t* destination, uint32_t count, uint32_t hash) {
    const char* text = GetLocalizedString(hash);
    if (text == nullptr) return 0;
    return PackedToUSC2(destination, count, text) ? 1 : 0;
}

bool LocalizerUnpackText(const char* text, uint16_t* out, uint32_t count) {
    return PackedToUSC2(out, count, text);
}

int32_t GetCurrentLanguage() {
    return gState.index;
}

int32_t GetCurrentLanguageId() {
    return gState.id;
}

int32_t GetLanguageSubCode() {
    return gState.subCode;
}

const FELanguageFormats& GetLanguageFormats() {
    return gFormats;
}

bool GetLanguageTimeOption() {
    return gState.timeOption;
}

const FEStringTableSlot& GetStringTableSlot(int slot) {
    // An index out of range gives slot 0, so the reference is always to a real slot.
    return gState.slots[slot >= 0 && slot < kStringTableSlots ? slot : 0];
}

int GetLanguagePoolNumber() {
    return gState.pool;
}

// Each format falls back to its own default, so one missing string does not affect the others. It
// also works before InitLanguages, since the hashes are computed on demand.
void ParseLanguageFormats() {
    if (gState.numberHash == 0) ComputeSpecialHashes();
    const char* number = FormatText(gState.numberHash, "Localizer: Invalide number format string");
    ParseNumberFormat(number != nullptr ? number : kDefaultNumberFormat, &gFormats.number);
    const char* time = FormatText(gState.timeHash, "Localizer: Invalide time format string");
    ParseTimeFormat(time != nullptr ? time : kDefaultTimeFormat, &gFormats.time);
    const char* currency = FormatText(gState.currencyHash, "Localizer: Invalide currency format string");
    ParseCurrencyFormat(currency != nullptr ? currency : kDefaultCurrencyFormat, &gFormats.currency);
    const char* date = FormatText(gState.dateHash, "Localizer: Invalide date format string");
    ParseDateFormat(date != nullptr ? date : kDefaultDateFormat, &gFormats.date);
    // No collation string exists in this build's tables.
    const char* order = FormatText(0, "Localizer: Invalide sorting order string");
    PackedToUSC2(gFormats.collation, 1024, order != nullptr ? order : kDefaultCollation);
}

// Lets go of what is no longer wanted before loading anything, so memory is free for the new
// parts. Parts already loaded and still wanted are kept. Without a row for the current id nothing
// happens.
void LoadLanguageFiles(bool global, bool frontEnd, bool inGame, bool wait) {
    const FELanguageRow* row = CurrentRow();
    if (row == nullptr) return;
    if (!global && gState.global != nullptr) {
        UnloadResourceFile(gState.global);
        gState.global = nullptr;
    }
    // The second file is kept only if its own kind is still wanted: with a front-end file loaded,
    // a call for in-game texts alone unloads it and makes room for the in-game file.
    if (gState.second != nullptr && (gState.secondIsFrontEnd ? !frontEnd : !inGame)) {
        UnloadResourceFile(gState.second);
        gState.second = nullptr;
    }
    if (!global) ReleaseFontTextures(row->fonts, 0);
    if (!inGame) ReleaseFontTextures(row->fonts, 1);
    if (!frontEnd) ReleaseFontTextures(row->fonts, 2);

    if (global && gState.global == nullptr) gState.global = LoadOneFile(row->globalFile, wait);
    if (gState.second == nullptr) {
        // The front-end file comes first when both kinds are asked for, because there is only one
        // place for a second file.
        if (frontEnd && bFileExists(row->frontEndFile)) {
            gState.second = LoadOneFile(row->frontEndFile, wait);
            gState.secondIsFrontEnd = true;
        } else if (inGame && bFileExists(row->inGameFile)) {
            gState.second = LoadOneFile(row->inGameFile, wait);
            gState.secondIsFrontEnd = false;
        }
    }
    if (global) RequestFontTextures(row->fonts, 0);
    if (inGame) RequestFontTextures(row->fonts, 1);
    if (frontEnd) RequestFontTextures(row->fonts, 2);
    if (wait) render::eWaitForStreamingTexturePack(kLanguageTexturePack);
}

// Switches language; asking for the current id does nothing. Text pointers obtained earlier must
// not be used after a switch, because the old files are unloaded first.
void SetLanguage(int32_t id) {
    if (id == gState.id) return;
    UnloadAllFiles();
    gState.index = id;
    gState.subCode = 0;
    if (id == 21) gState.subCode = 1;
    if (id == 22) gState.subCode = 2;
    // With the old files let go, this resets the formats, and the sub code must already be set for
    // it. Tables loaded below parse them again.
    ParseLanguageFormats();
    // Must be set before LoadLanguageFiles, which finds its row through this id.
    gState.id = id;
    if (id != -1) {
        const int flow = GetGameFlowState();
        // In flow states other than the front end and racing only the global file is loaded; the
        // flow hooks bring the other part later.
        LoadLanguageFiles(true, flow == kGameFlowState_InFrontEnd, flow == kGameFlowState_Racing, true);
        if (const FELanguageRow* row = CurrentRow()) SetNumberFormat(&row->numberFormat);
        // Language 0 stores 0 and any other language stores 1, so id 10 also gives 1.
        DALManager::Get().SetInt(kUnitsOption, gState.index != 0 ? 1 : 0, -1, -1, -1);
        cFEng::MarkAllObjectsDirtyIfCreated();
    }
    // Read after the load because the option is itself a string in the tables.
    ReadTimeOption();
    MemcardLanguageService::Get().LoadMemcardLanguage(id);
}

namespace {

// A blueprint's display name: the language's template formatted with the
// mode's name, the share number and the name.
bool FormatDisplayName(char* text, int size, uint32_t templateHash, uint32_t modeNameHash, int shareNumber,
                       const char* name) {
    // Without this test a missing template would be replaced by the placeholder text, which would
    // then be used as the format string.
    if (!IsLanguageStringPresent(templateHash)) return false;
    FEsnprintf(text, size, GetLocalizedString(templateHash), GetLocalizedString(modeNameHash), shareNumber,
               name);
    return true;
}

} // namespace

void InitLanguages() {
    SetBlueprintDisplayNameFormatter(&FormatDisplayName);
    uint32_t largestPair = 0;
    for (const FELanguageRow& row : FELanguageTable) {
        // The pool must hold the global and in-game files of any one language, so the largest pair
        // counts. Sizes of 1000 and 500 bytes add 1024 + 512 = 1536. Front-end files are left out,
        // as LoadOneFile does not place them in this pool.
        const uint32_t pair = RoundUp128(bFileSize(row.globalFile)) + RoundUp128(bFileSize(row.inGameFile));
        if (pair > largestPair) largestPair = pair;
    }
    // Build region 2 asks for language 11, which the table lacks: the first
    // row with id 0 serves both.
    const FELanguageRow* defaultRow = FindLanguageRow(0);
    uint32_t globalTextures = 0;
    uint32_t inGameTextures = 0;
    if (render::eOpenStreamingTexturePack(kLanguageTexturePack, nullptr, nullptr, 0)) {
        render::eWaitForStreamingTexturePack(kLanguageTexturePack);
        // Takes the largest single texture of a list, not the sum; names the pack does not contain
        // are skipped.
        auto largest = [](const uint32_t* list) {
            uint32_t most = 0;
            for (int i = 0; i < 8 && list[i] != 0; ++i)
                if (const render::eStreamingEntry* e = render::TextureStreamingManager().FindEntry(list[i]))
                    most = e->unpackedSize > most ? e->unpackedSize : most;
            return most;
        };
        globalTextures = largest(defaultRow->fonts->global);
        inGameTextures = largest(defaultRow->fonts->inGame);
    }
    if (render::eStreamingTexturePackRefused(kLanguageTexturePack) && gState.problem.empty()) {
        gState.problem = DamagedDataFileMessage(kLanguageTexturePack);
        gState.problemFile = kLanguageTexturePack;
    }
    const uint32_t poolSize = largestPair + RoundUp128(static_cast<int>(globalTextures)) +
                              RoundUp128(static_cast<int>(inGameTextures)) + 320;
    // An existing pool is kept if this runs again. If no number or memory is available the pool
    // stays -1, and files load with the default flags.
    if (gState.pool < 0) {
        const int number = FindFreePoolNumber();
        void* block =
            number >= 0 ? PoolMallocImpl(static_cast<int>(poolSize), "LanguageMemoryPool", 0) : nullptr;
        if (block != nullptr && InitPool(number, block, static_cast<int>(poolSize), "LanguageMemoryPool")) {
            gState.pool = number;
            gState.poolBlock = block;
        } else {
            PoolFree(block);
        }
    }
    for (FEStringTableSlot& s : gState.slots)
        s = FEStringTableSlot{};
    ComputeSpecialHashes();
    SetLanguage(static_cast<int32_t>(TheStartupWords.bootLanguage));
    // SetLanguage reads this as well, except when it returns early because the id has not changed.
    ReadTimeOption();
}

// Files and textures go first, then queued completions run, and only then is the pool destroyed.
// The limit of 1000 passes keeps a load that never ends from blocking shut-down.
void ShutdownLanguages() {
    UnloadAllFiles();
    // The texture requests' completions still queued run now.
    for (int pass = 0; pass < 1000 && HasPendingResourceLoads(); ++pass)
        ServiceResourceLoading();
    // Back to -1 so that a later InitLanguages does not take the boot language for the current one
    // and skip the load.
    gState.id = -1;
    gState.index = -1;
    gState.subCode = 0;
    gState.remap = nullptr;
    gState.problem.clear();
    if (gState.pool >= 0) {
        // The pool lies inside the block, so it is destroyed before the block is freed.
        DestroyPool(gState.pool);
        PoolFree(gState.poolBlock);
        gState.pool = -1;
        gState.poolBlock = nullptr;
    }
}

// Copies at most capacity - 1 bytes and ends them, so a capacity of 8 holds seven. An unknown key
// usually still gives true with the placeholder text; on false a valid buffer holds an empty
// string.
bool LocalizerTexts::Text(uint32_t key, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return false;
    buffer[0] = '\0';
    const char* text = GetLocalizedString(key);
    if (text == nullptr) return false;
    std::strncpy(buffer, text, static_cast<size_t>(capacity) - 1);
    buffer[capacity - 1] = '\0';
    return true;
}

LocalizerTexts& TheLocalizerTexts() {
    // Made on the first call and kept until the program exits, so the pointer given to the service
    // stays valid.
    static LocalizerTexts texts;
    return texts;
}

const std::string& TakeLanguageFileProblem(std::string& out) {
    out = std::move(gState.problem);
    // A moved-from string has no guaranteed content, so it is cleared; LoadOneFile relies on empty
    // to mean no problem yet.
    gState.problem.clear();
    return out;
}

namespace {

// The front end and a race each bring their part of the texts. A part the
// game can do without that does not load is named in one warning line.
void LoadLanguagePartsFor(bool frontEnd, bool inGame) {
    // It has to wait, because LoadOneFile records a problem only when waiting.
    LoadLanguageFiles(true, frontEnd, inGame, true);
    const std::string file = gState.problemFile;
    std::string problem;
    if (!TakeLanguageFileProblem(problem).empty())
        ReportDataFile(file.c_str(), "warning: " + problem + "; going on without its texts");
}

} // namespace

// Only registers services and hooks; no language file is loaded until the start-up step or a flow
// hook runs.
void InstallLocalizer() {
    LocalizedTextsService::Install(&TheLocalizerTexts());
    InstallLocalizedTimeWriter();
    // Start-up stops on a language file it cannot load, naming it.
    SetInitHook(InitStep::Languages, [](GameStartup& startup) {
        InitLanguages();
        std::string problem;
        if (TakeLanguageFileProblem(problem).empty()) return true;
        startup.error = problem;
        return false;
    });
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::EnterFrontEnd, "front-end texts",
                 [](void*) { LoadLanguagePartsFor(true, false); });
    // Asking for the in-game part alone also releases the front-end texts and fonts, and the hook
    // above does the reverse.
    flow.AddHook(GameFlowHook::LoadTrack, "in-race texts", [](void*) { LoadLanguagePartsFor(false, true); });
}
