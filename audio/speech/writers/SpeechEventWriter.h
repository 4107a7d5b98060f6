#pragma once
// Writer of the speech event attribute class and its collections (the
// request queue's rules, audio/speech/SpeechRequests.h), into a vault being
// built. A collection is keyed by the event's sound-object entry name in
// lower case.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace SpeechEventWriter {

struct SpeechEvent {
    std::string name;            // the sound-object entry's name
    uint32_t id = 0;             // 0..568
    std::vector<float> distance; // maximum, then minimum (0 to 2 elements)
    float minimumSpeed = 0.0f;
    float minimumInterval = 0.0f;
    bool interruptible = false;
    float startDelay = 0.0f;
    float timeOut = 60.0f;
    float hold = 0.0f;
    bool replayWithoutChance = false;
    float prerequisiteWindow = 0.0f;
    int16_t priority = 0;
    // Keyed rules; a negative play limit or speed means the event has none.
    bool interrupting = false;
    std::vector<std::string> cancels;
    int32_t mostPlays = -1;
    float silence = 0.0f;
    std::vector<std::string> prerequisites;
    bool objectValid = false;
    bool markerSet = false;
    float maximumSpeed = -1.0f;
    uint8_t volume = 10; // tenths
};

// Defines the class with its keyed attributes (once per vault).
void DefineClass(Attrib::VaultWriter& w);
void AddEvent(Attrib::VaultWriter& w, const SpeechEvent& event);
// The collection key of an entry name.
uint32_t CollectionKey(const std::string& name);

} // namespace SpeechEventWriter
