#pragma once
// Stand-in sound-module classes for the effect voices: a runtime module per
// module id whose classes' constructors record every instance made, the
// words it was handed, and every notification after.
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/tests/support/SoundTestRig.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sound_test {

struct RecordedVoice {
    std::string cls;
    VriskInstance* instance = nullptr;
    const int32_t* words = nullptr; // word 1 of the live record
    int wordCount = 0;
    std::vector<std::vector<int32_t>> notes; // the words at creation, then at each notification
    bool released = false;
};

// Runs the sound-object runtime over plain memory for the life of the
// object (the runtime is reset before and after), with the classes given.
class EffectRecorder {
public:
    struct Class {
        std::string name;
        uint16_t module;
        uint16_t entry;
        int words;
    };
    explicit EffectRecorder(const std::vector<Class>& classes, bool ownRuntime = true);
    ~EffectRecorder();
    EffectRecorder(const EffectRecorder&) = delete;
    EffectRecorder& operator=(const EffectRecorder&) = delete;

    // Every voice made of a class, oldest first.
    std::vector<RecordedVoice*> Of(const std::string& cls);
    // The module lets go of a voice's instance, as when its sound has played
    // out: only the object's reference is left, and nothing more is recorded.
    void Finish(RecordedVoice* voice);
    std::deque<RecordedVoice> voices;
    // Blocks the runtime holds (records and instances).
    int liveBlocks = 0;
    // Off: notifications are counted, not copied (the benchmark's frames
    // allocate nothing).
    bool keepNotes = true;
    long notifications = 0;

    struct Binding {
        EffectRecorder* owner;
        Class cls;
        VriskHandle handle;
        VriskCallbackNode constructor;
    };
    struct Listener {
        EffectRecorder* owner;
        RecordedVoice* voice;
        VriskCallbackNode subscriber;
        VriskCallbackNode release;
    };

private:
    std::map<uint16_t, std::vector<uint8_t>> mImages;
    std::deque<Binding> mBindings;
    std::deque<Listener> mListeners;
    bool mOwnRuntime;
    friend void RecordConstruction(VriskInstance*, void*, void*);
};

// The effect classes of the car sounds.
const std::vector<EffectRecorder::Class>& CarEffectClasses();

} // namespace sound_test
