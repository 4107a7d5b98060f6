/*
 * Holds the constant data that ties a language id to its string files, shared font textures and
 * number format, and finds a row by id. The Localizer takes file names and the number format from
 * the row it finds, and flips the loaded flags of the one font record that the rows share.
 */
#include "frontend/engine/text/LanguageTable.h"

#include "core/Hash.h"

#define TM_LANGUAGE_FILES(NAME)                                                                              \
    "LANGUAGES\\" NAME "_GLOBAL.BIN", "LANGUAGES\\" NAME "_FRONTEND.BIN", "LANGUAGES\\" NAME "_INGAME.BIN"

const char* const kGlobalFontTextures[2] = {"FONT_BODY", "FONT_TITLE"};
const char* const kInGameFontTextures[1] = {"FONT_HUD"};
const char* const kFrontEndFontTextures[2] = {"FONT_MENU", "FONT_MENU_BOLD"};

// The lists stand in the order global, in-game, front end, matching the three loaded flags. This
// record is not const because the flags change as textures are requested and released.
FELanguageFontTextures FELanguageFonts = {
    {StringHash("FONT_BODY"), StringHash("FONT_TITLE"), 0},
    {StringHash("FONT_HUD"), 0},
    {StringHash("FONT_MENU"), StringHash("FONT_MENU_BOLD"), 0},
    {false, false, false},
};

// Ids are not row positions: id 17 stands at index 7, so never index this table by id. Codes
// repeat too, so "EN" does not identify a row.
const FELanguageRow FELanguageTable[kLanguageRows] = {
    {0, "ENGLISH", "EN", TM_LANGUAGE_FILES("ENGLISH"), &FELanguageFonts, {'.', ',', 3, 0}},
    {1, "FRENCH", "FR", TM_LANGUAGE_FILES("FRENCH"), &FELanguageFonts, {',', ' ', 3, 0}},
    {2, "GERMAN", "GE", TM_LANGUAGE_FILES("GERMAN"), &FELanguageFonts, {',', '.', 3, 0}},
    {3, "ITALIAN", "IT", TM_LANGUAGE_FILES("ITALIAN"), &FELanguageFonts, {',', '.', 3, 0}},
    {4, "SPANISH", "SP", TM_LANGUAGE_FILES("SPANISH"), &FELanguageFonts, {',', '.', 3, 0}},
    {5, "DUTCH", "EN", TM_LANGUAGE_FILES("DUTCH"), &FELanguageFonts, {',', '.', 3, 0}},
    {6, "SWEDISH", "EN", TM_LANGUAGE_FILES("SWEDISH"), &FELanguageFonts, {',', ' ', 3, 0}},
    {17, "POLISH", "EN", TM_LANGUAGE_FILES("POLISH"), &FELanguageFonts, {',', ' ', 3, 0}},
    {18, "FINNISH", "EN", TM_LANGUAGE_FILES("FINNISH"), &FELanguageFonts, {',', ' ', 3, 0}},
    {7, "DANISH", "EN", TM_LANGUAGE_FILES("DANISH"), &FELanguageFonts, {',', '.', 3, 0}},
    {8, "HUNGARIAN", "EN", TM_LANGUAGE_FILES("HUNGARIAN"), &FELanguageFonts, {',', '.', 3, 0}},
    {9, "CZECH", "EN", TM_LANGUAGE_FILES("CZECH"), &FELanguageFonts, {',', ' ', 3, 0}},
    {10, "MEXICAN", "EN", TM_LANGUAGE_FILES("MEXICAN"), &FELanguageFonts, {'.', ',', 3, 0}},
    {15, "RUSSIAN", "RU", TM_LANGUAGE_FILES("RUSSIAN"), &FELanguageFonts, {'.', ',', 3, 0}},
    {19, "NORWEGIAN", "EN", TM_LANGUAGE_FILES("NORWEGIAN"), &FELanguageFonts, {'.', ',', 3, 0}},
    // Japanese shows the English texts.
    {14, "JAPANESE", "JA", TM_LANGUAGE_FILES("ENGLISH"), &FELanguageFonts, {'.', ',', 3, 0}},
};

// A linear search that returns the first row with the id, so ids should stay unique. Id 11, for
// example, has no row and gives null.
const FELanguageRow* FindLanguageRow(int32_t id) {
    for (const FELanguageRow& row : FELanguageTable)
        if (row.id == id) return &row;
    return nullptr;
}

const char* GetLanguageName(int32_t id) {
    const FELanguageRow* row = FindLanguageRow(id);
    return row != nullptr ? row->name : "UNKNOWN";
}
