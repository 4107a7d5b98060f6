// The race status's side of the computer drivers: their racers, and the
// names of racers that have none.
#include "core/Hash.h"
#include "core/Random.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/RaceServices.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kNameLabelAttribute = 0xBEAB64C5u;
constexpr uint32_t kCharacterRankAttribute = 0x3B798AA2u;
// The labels run from RACERNAME_000 to RACERNAME_161.
constexpr unsigned kRacerNameCount = 162;
// Draws before a name equal to another racer's is kept after all: the
// language table may give every label the same text.
constexpr int kMaxNameDraws = 4 * kRacerNameCount;
constexpr int kDebugNameCount = 15;
// Shared by all racers and cycling through 1 to 15: after 15, 15 % 15 + 1 gives 1 again.
int gDebugRacerNumber = 0;

} // namespace

// Takes the next free slot of mRacers and returns a pointer into it, or null when the table is
// full.
GRacerInfo* GRaceStatus::AddRacerForCharacter(const GCharacter* character) {
    if (mRacerCount >= kMaxRacers) return nullptr;
    GRacerInfo& racer = mRacers[mRacerCount];
    const int index = mRacerCount++;
    racer.ResetAll();
    // Only the pointer is kept, so the character has to outlive its use by the racer.
    racer.character = character;
    racer.index = index;
    if (racer.name[0] == '\0') {
        const char* label = character != nullptr
                                ? GameplayAttrib::Read<const char*>(character, kNameLabelAttribute)
                                : nullptr;
        if (label == nullptr || label[0] == '\0')
            racer.AssignRandomName();
        else
            std::snprintf(racer.name, sizeof racer.name, "%s",
                          RaceWorldService::Get().GetLanguageText(StringHash(label)));
    }
    // Outside play mode 3 the rank isn't read; a racer without a character gets 0.
    if (mPlayMode == 3)
        racer.characterRank =
            character != nullptr ? GameplayAttrib::Read<int32_t>(character, kCharacterRankAttribute) : 0;
    return &racer;
}

void GRacerInfo::AssignRandomName() {
    RaceWorld& world = RaceWorldService::Get();
    // The first label serves as a probe: if it has no text, the names are taken as missing and a
    // numbered one is used, with no check for duplicates.
    const char* first = world.GetLanguageText(StringHash("RACERNAME_000"));
    if (first == nullptr || first[0] == '\0') {
        gDebugRacerNumber = gDebugRacerNumber % kDebugNameCount + 1;
        std::snprintf(name, sizeof name, "debug racer %d", gDebugRacerNumber);
        return;
    }
    const GRaceStatus* race = GRaceStatus::Get();
    const char* text = "";
    // Draws until the text differs from every other racer's name. When the draws run out, the last
    // text stays.
    for (int draw = 0; draw < kMaxNameDraws; ++draw) {
        char label[32];
        std::snprintf(label, sizeof label, "RACERNAME_%03u", RandomInt(kRacerNameCount));
        text = world.GetLanguageText(StringHash(label));
        if (text == nullptr) text = "";
        bool taken = false;
        for (int i = 0; race != nullptr && i < race->GetRacerCount() && !taken; ++i) {
            const GRacerInfo& other = race->Slot(i);
            // The racer skips its own slot, which may already be part of the count.
            taken = &other != this && std::strncmp(other.name, text, sizeof other.name) == 0;
        }
        if (!taken) break;
    }
    std::snprintf(name, sizeof name, "%s", text);
}
