#include "tools/mkdata/MemcardLocaleSample.h"

#include <string>

namespace SampleData {

void AddMemcardLocaleFile(std::vector<File>& files) {
    // The answers (a question's options are 4, which cancels, then 3, which
    // goes on), then the save, load and delete messages: each done, or failed
    // ("%0" is the library's argument: the save's name).
    const struct {
        int number;
        const char* text;
    } kTexts[] = {
        {3, "Yes"},
        {4, "No"},
        {5, "OK"},
        {7, "A saved game is already there. Overwrite it?"},
        {8, "The game was saved."},
        {9, "%0 could not be saved."},
        {10, "The saved game was loaded."},
        {11, "%0 could not be loaded."},
        {12, "Delete %0?"},
        {13, "The saved game was deleted."},
        {14, "%0 could not be deleted."},
    };
    std::string text = "# Save-device messages: number, tab, text.\n";
    for (const auto& t : kTexts)
        text += std::to_string(t.number) + "\t" + t.text + "\n";
    files.push_back({"memcard\\LOCALE_ENGLISH.loc", std::vector<uint8_t>(text.begin(), text.end())});
}

} // namespace SampleData
