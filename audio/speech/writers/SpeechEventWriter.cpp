/*
 * Writes speech events into a vault as collections of one attribute class. DefineClass declares
 * the class and its keyed attributes; AddEvent adds one collection per event, with the common
 * values at fixed layout offsets and the optional rules as keyed attributes that are left out when
 * unset. CollectionKey makes both an event's own key and the keys in references to other events,
 * so a reference matches whatever the case of its name.
 */
#include "audio/speech/writers/SpeechEventWriter.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "audio/speech/SpeechRequests.h"

#include <cctype>

namespace SpeechEventWriter {

using namespace Speech;

uint32_t CollectionKey(const std::string& name) {
    std::string lower = name;
    // std::tolower is undefined for negative values other than EOF, so each char passes through
    // unsigned char first.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return Attrib::StringToKey(lower.c_str());
}

void DefineClass(Attrib::VaultWriter& w) {
    const uint32_t cls = kSpeechEventClass;
    const uint32_t boolean = Attrib::StringToKey("QZ::Reflection::Bool");
    const uint32_t integer = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t real = Attrib::StringToKey("QZ::Reflection::Float");
    const uint32_t byte = Attrib::StringToKey("QZ::Reflection::UInt8");
    w.AddClass(cls, EventLayout::kSize);
    w.Define(cls, EventKey::kInterrupting, boolean, 1);
    // An element is 12 bytes, the three words AddEvent builds for each reference. The two
    // attributes defined with a final true are the ones it writes through SetArray.
    w.Define(cls, EventKey::kCancels, Attrib::RefSpecTypeKey(), 12, true);
    w.Define(cls, EventKey::kMostPlays, integer, 4);
    w.Define(cls, EventKey::kSilence, real, 4);
    w.Define(cls, EventKey::kPrerequisites, Attrib::RefSpecTypeKey(), 12, true);
    w.Define(cls, EventKey::kObjectValid, boolean, 1);
    w.Define(cls, EventKey::kMarkerSet, boolean, 1);
    w.Define(cls, EventKey::kMaximumSpeed, real, 4);
    w.Define(cls, EventKey::kVolume, byte, 1);
}

void AddEvent(Attrib::VaultWriter& w, const SpeechEvent& e) {
    const uint32_t cls = kSpeechEventClass;
    const uint32_t key = CollectionKey(e.name);
    w.AddCollection(cls, key);
    // The count is capped at 2 to agree with the loop below, which ignores further distances.
    w.SetLayout(cls, key, EventLayout::kDistanceCount,
                uint32_t(e.distance.size() > 2 ? 2 : e.distance.size()));
    for (size_t i = 0; i < e.distance.size() && i < 2; ++i)
        w.SetLayout(cls, key, uint32_t(EventLayout::kDistanceRange + 4 * i), e.distance[i]);
    w.SetLayout(cls, key, EventLayout::kEventId, e.id);
    w.SetLayout(cls, key, EventLayout::kMinimumSpeed, e.minimumSpeed);
    w.SetLayout(cls, key, EventLayout::kMinimumInterval, e.minimumInterval);
    w.SetLayout(cls, key, EventLayout::kInterruptible, uint8_t(e.interruptible ? 1 : 0));
    w.SetLayout(cls, key, EventLayout::kStartDelay, e.startDelay);
    w.SetLayout(cls, key, EventLayout::kTimeOut, e.timeOut);
    w.SetLayout(cls, key, EventLayout::kHold, e.hold);
    w.SetLayout(cls, key, EventLayout::kReplayWithoutChance, uint8_t(e.replayWithoutChance ? 1 : 0));
    w.SetLayout(cls, key, EventLayout::kPrerequisiteWindow, e.prerequisiteWindow);
    w.SetLayout(cls, key, EventLayout::kPriority, e.priority);
    if (e.interrupting) w.Set(cls, key, EventKey::kInterrupting, uint8_t(1));
    // Turns names into references of class key, collection key and a zero word. Two names give six
    // words and a count of 2; an empty list leaves the attribute out.
    auto refs = [&](uint32_t attribute, const std::vector<std::string>& names) {
        if (names.empty()) return;
        std::vector<uint32_t> words;
        for (const std::string& n : names)
            words.insert(words.end(), {cls, CollectionKey(n), 0});
        w.SetArray(cls, key, attribute, 12, uint16_t(names.size()), words.data());
    };
    refs(EventKey::kCancels, e.cancels);
    refs(EventKey::kPrerequisites, e.prerequisites);
    // Zero is a real limit and is written; only a negative value means no limit. The maximum speed
    // below follows the same rule, while a silence of 0 is left out.
    if (e.mostPlays >= 0) w.Set(cls, key, EventKey::kMostPlays, e.mostPlays);
    if (e.silence > 0.0f) w.Set(cls, key, EventKey::kSilence, e.silence);
    if (e.objectValid) w.Set(cls, key, EventKey::kObjectValid, uint8_t(1));
    if (e.markerSet) w.Set(cls, key, EventKey::kMarkerSet, uint8_t(1));
    if (e.maximumSpeed >= 0.0f) w.Set(cls, key, EventKey::kMaximumSpeed, e.maximumSpeed);
    w.Set(cls, key, EventKey::kVolume, e.volume);
}

} // namespace SpeechEventWriter
