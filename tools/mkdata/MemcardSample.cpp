#include "tools/mkdata/MemcardSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>

namespace SampleData {

std::vector<FEWriters::LanguageString> WithMemcardTexts(std::vector<FEWriters::LanguageString> strings) {
    const FEWriters::LanguageString texts[] = {
        {0x393CA814u, "Driver"},     // the name a profile starts with
        {0xDE2F0F6Fu, "Player One"}, // the name a created profile takes
        {0xFAB1E830u, "Tarmac"},     // the game title: the saves folder
        {0xAE07B73Fu, "Profile"},    // the file kinds' labels
        {0x9C9DB116u, "Career"},     {0x31AD7749u, "Ghost"},
        {0x1141B47Du, "{0:d}%"}, // the career's progress, and the options' levels
    };
    for (const FEWriters::LanguageString& t : texts)
        strings.push_back(t);
    // The dialogs of a profile's or a career's creation, the on-screen
    // keyboard's labels and the driving question (asked there, in the options
    // and on the demonstration hub's start screen), with its two sets of
    // three answers.
    const FEWriters::LanguageString dialogs[] = {
        {0xCFEF68CAu, "No"},
        {0xD8E7E79Eu, "Yes"},
        {0x03910E7Fu, "No profile was found. Create one?"},
        {0x7C90E034u, "No career was found. Start one?"},
        {0x8B705270u, "A profile is loaded. Create a new one in its place?"},
        {0x22C42871u, "A career is loaded. Start a new one in its place?"},
        {0x2277B4EDu, "Stop creating the profile?"},
        {0x50676163u, "Stop starting the career?"},
        {0x9467F974u, "The name cannot be empty."},
        {0xAD810259u, "There is no room to save the profile."},
        {0x41F38747u, "There is no room to save the career."},
        {0xB04DA4ADu, "The new save could not be written."},
        {0x5836B63Au, "A career needs a profile. Create the profile first?"},
        {0x1A294DADu, "Back"},
        // The answer that goes on (here: make the profile first), and the
        // career level's item that goes on with the loaded career.
        {0x8098A54Cu, "Continue"},
        {0x91681B6Cu, "Your name"},
        {0xFD5DC341u, "ENTER A NAME"},
        {0xD83CCAE7u, "SHIFT"},
        {0xEE72A644u, "SHIFT (ON)"},
        {0x2B01FEECu, "How much help while driving?"},
        {0xD18E484Eu, "Full help"},
        {0x8B139859u, "Some help"},
        {0xDD697FF5u, "No help"},
        {0xAA8A9D74u, "Full help"},
        {0xD58AAC5Fu, "Some help"},
        {0x288DB57Bu, "No help"},
    };
    for (const FEWriters::LanguageString& t : dialogs)
        strings.push_back(t);
    // The file lists: their titles, a saved career's label (before its
    // number), the new slot, a career's completion and the lists' messages.
    const FEWriters::LanguageString lists[] = {
        {0x0B6392FFu, "PROFILES"},
        {0x7BFA1320u, "CAREERS"},
        {0xF11632B6u, "Career"},
        {0xFEE4EF9Eu, "New career"},
        {0xA65C822Bu, "{0:d}% complete"},
        {0xAE5EF241u, "There are too many profiles saved."},
        {0x5CEF63AFu, "There are too many careers saved."},
        {0xA2D012D3u, "Go on without loading a profile?"},
        {0xED2BE874u, "Go on without loading a career?"},
        {0xA0783CFCu, "No profile is saved."},
        {0xB217E1C4u, "No career is saved."},
        // A load over what is loaded asks first; a save of another version
        // is refused; several profiles at the start load the first.
        {0x2FA2E96Cu, "Load the saved profile over the one in play?"},
        {0xCDD5243Du, "Load the saved career over the one in play?"},
        {0x99C1B48Au, "The saved game is of another version and cannot be loaded."},
        {0x30076B00u, "Several profiles were found: the first one is loaded."},
        {0xF5B386C6u, "None"}, // a saved career's hub outside a hub (its file details)
        {0x1F2BF631u, "Looking for profiles..."},
    };
    for (const FEWriters::LanguageString& t : lists)
        strings.push_back(t);
    // The career's first text messages (the others stay without a text).
    for (int i = 0; i < 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "SMS_MESSAGE_%03d", i);
        strings.push_back({StringHash(name), "A message from the crew"});
    }
    return strings;
}

void AddMemcardPackages(FileWriters::BundleWriter& bundle) {
    constexpr uint32_t kPlainPackage = 0x30203;
    SampleScreenPackage overlay("Autosave_Overlay.fng", false);
    overlay.Text(FEHashUpper("AUTOSAVE_TEXT"), 560, 450, 0.8f, 0xFFFFFFFFu, "SAVING...");
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(overlay.Build()));
}

} // namespace SampleData
