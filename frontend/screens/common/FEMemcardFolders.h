#pragma once
// Where the PC keeps its saves and which texts the save-device library
// shows: the saves folder (the documents folder and the localised title as
// one more folder), the counts of old saves found in other folders, the
// choice of the library's text file by language and the reading of that
// file.
//
// The text file ("memcard/LOCALE_<LANGUAGE>.loc") is UTF-8 text of lines
// "number<TAB>text": a decimal message number 0-65,535, one tab, the text
// (at most 1,023 bytes, no control character but the tab). Blank lines and
// lines starting with "#" are skipped; a line may end with CR LF. The texts
// are kept in the localiser's 8-bit form (code points above 255 become '?').
// A damaged file (a malformed line, a number out of range or given twice,
// invalid UTF-8) is refused as a whole.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace FEMemcardFolders {

inline constexpr int kMaxLocaleNumber = 65535;
inline constexpr size_t kMaxLocaleText = 1023;
inline constexpr uint32_t kSaveFolderText = 0xFAB1E830u, kOldSaveFolderText = 0xEF5DB83Cu;

// Parses a text file into `out` (replaced only on success). On failure,
// `error` (when given) names the first bad line.
bool ParseLocale(const char* data, size_t size, std::map<int, std::string>& out,
                 std::string* error = nullptr);

// The file the library's texts come from for a language id: 10
// "memcard/LOCALE_<name>_SPANISH.loc", 21 and 22 the English file, any other
// "memcard/LOCALE_<name>.loc" with the language table's name.
std::string LocaleFileName(int languageId);
inline constexpr const char* kEnglishLocaleFile = "memcard/LOCALE_ENGLISH.loc";
// The texts of the language's file, else of the English file, read through
// the data files; empty when neither can be read and parsed.
std::map<int, std::string> LoadLocaleTexts(int languageId);

// The saves folder: `documents` + "/" + `title`. False (and `out` left
// alone) when the title is not one plain folder name: empty, "." or "..",
// or holding a path separator, a drive colon or a control character.
bool SaveFolderPath(const std::string& documents, const std::string& title, std::string& out);

// The number of entries in the named folder under the base folder, past
// the first one the search returns (the folder's own entry), 0 for a folder
// that cannot be searched or a name that is not one plain folder name.
int CountOldSaves(const std::string& base, const std::string& name);

} // namespace FEMemcardFolders
