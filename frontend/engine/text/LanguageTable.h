#pragma once
// The languages the game offers: one row per language with its three string
// files and its number format, and the font textures every language shares.
#include <cstdint>

// {decimal point, group separator, group size, unused}: the record the core
// number formatter takes.
struct FENumberFormat {
    char decimal;
    char separator;
    uint8_t groupSize;
    uint8_t unused;
};
static_assert(sizeof(FENumberFormat) == 4);

// Up to eight texture name hashes per part (0 ends a list) and whether each
// part's list is loaded.
struct FELanguageFontTextures {
    uint32_t global[8];
    uint32_t inGame[8];
    uint32_t frontEnd[8];
    bool loaded[3];
};

struct FELanguageRow {
    int32_t id;
    const char* name;
    const char* code;
    const char* globalFile;
    const char* frontEndFile;
    const char* inGameFile;
    FELanguageFontTextures* fonts;
    FENumberFormat numberFormat;
};

constexpr int kLanguageRows = 16;
extern const FELanguageRow FELanguageTable[kLanguageRows];
// The font textures of every row; the names of the textures in
// "LANGUAGES\LANGUAGETEXTURES.BIN".
extern FELanguageFontTextures FELanguageFonts;
constexpr const char* kLanguageTexturePack = "LANGUAGES\\LANGUAGETEXTURES.BIN";
extern const char* const kGlobalFontTextures[2];
extern const char* const kInGameFontTextures[1];
extern const char* const kFrontEndFontTextures[2];

// The row with the id, or null.
const FELanguageRow* FindLanguageRow(int32_t id);
// The row's name; "UNKNOWN" for an id no row has.
const char* GetLanguageName(int32_t id);
