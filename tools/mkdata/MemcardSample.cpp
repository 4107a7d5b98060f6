#include "tools/mkdata/MemcardSample.h"

#include "core/Hash.h"

#include <cstdio>

namespace SampleData {

std::vector<FEWriters::LanguageString> WithMemcardTexts(std::vector<FEWriters::LanguageString> strings) {
    const FEWriters::LanguageString texts[] = {
        {0x393CA814u, "Driver"},     // the name a profile starts with
        {0xDE2F0F6Fu, "Player One"}, // the name a created profile takes
        {0xFAB1E830u, "Tarmac"},     // the game title: the saves folder
        {0xAE07B73Fu, "Profile"},    // the file kinds' labels
        {0x9C9DB116u, "Career"},      {0x31AD7749u, "Ghost"},
        {0x1141B47Du, "%d complete"}, // the career's progress text
    };
    for (const FEWriters::LanguageString& t : texts)
        strings.push_back(t);
    // The career's first text messages (the others stay without a text).
    for (int i = 0; i < 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "SMS_MESSAGE_%03d", i);
        strings.push_back({StringHash(name), "A message from the crew"});
    }
    return strings;
}

} // namespace SampleData
