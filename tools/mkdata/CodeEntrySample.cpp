/*
 * Appends the code-entry screen's texts, each under a fixed 32-bit key, to a list taken by value,
 * so a caller gets them only through the returned list; keys already present are not looked for or
 * replaced.
 */
#include "tools/mkdata/CodeEntrySample.h"

namespace SampleData {

std::vector<FEWriters::LanguageString> WithCodeEntryTexts(std::vector<FEWriters::LanguageString> strings) {
    strings.insert(strings.end(), {
                                      {0xAF0F5DD3u, "ENTER A CODE"},
                                      {0x8926193Cu, "Enter: type a code, Escape: back"},
                                      {0x652B7151u, "That code is not known."},
                                      {0x71B00299u, "That code is already active."},
                                      {0x9C982CBEu, "Your garage is full."},
                                      {0x080922BAu, "Code accepted."},
                                  });
    return strings;
}

} // namespace SampleData
