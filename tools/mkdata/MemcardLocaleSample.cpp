#include "tools/mkdata/MemcardLocaleSample.h"

#include <string>

namespace SampleData {

void AddMemcardLocaleFile(std::vector<File>& files) {
    // The answers, then the save, load and delete messages ("%0" is the
    // library's argument: the save's name or the error).
    const struct {
        int number;
        const char* text;
    } kTexts[] = {
        {3, "No"},
        {4, "Yes"},
        {5, "OK"},
        {7, "A saved game is already there. Overwrite it?"},
        {8, "The game could not be saved."},
        {9, "The game could not be saved (%0)."},
        {10, "The saved game could not be loaded."},
        {11, "The saved game could not be loaded (%0)."},
        {12, "Delete %0?"},
        {13, "The saved game could not be deleted."},
        {14, "The saved game could not be deleted (%0)."},
    };
    std::string text = "# Save-device messages: number, tab, text.\n";
    for (const auto& t : kTexts)
        text += std::to_string(t.number) + "\t" + t.text + "\n";
    files.push_back({"memcard\\LOCALE_ENGLISH.loc", std::vector<uint8_t>(text.begin(), text.end())});
}

} // namespace SampleData
