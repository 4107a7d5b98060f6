#pragma once
// The game audio's test rig: stand-in descriptors for the plug-ins whose
// code is not in this build (their ids, stage kinds, parameter counts and
// channel configurations), services that record what the sound system asks
// of them, and a fixture that runs the whole sound system over the memory
// sink on a manual clock, with a data folder of its own.
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/music/MusicLibrary.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "platform/audio/MemorySinkOutput.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Attrib {
class VaultWriter;
}

namespace sound_test {

// The stand-in set: every game plug-in of the build's set plus stand-ins.
const GamePlugInSet& StandInPlugIns();
// The same without the descriptors of the given ids.
GamePlugInSet StandInPlugInsWithout(std::initializer_list<uint32_t> ids);

// A sound-object runtime module image (4-byte aligned): named symbols and
// classes {entry id, name} of one module id.
struct NamedEntry {
    uint16_t id;
    std::string name;
};
std::vector<uint8_t> VriskModuleImage(uint16_t moduleId, const std::vector<NamedEntry>& symbols,
                                      const std::vector<NamedEntry>& classes);
// A sound-module image of `size` bytes (at least the 88-byte header) that
// keeps all of itself and has no sample bank; its bytes after the header
// are `fill`.
std::vector<uint8_t> SoundModuleImage(uint32_t size, uint8_t fill = 0x5A);

// The audio attribute collection: bank-name lists by attribute key, and
// the language collections.
struct AudioAttributes {
    std::vector<std::pair<uint32_t, std::vector<std::string>>> names;
    int languages = 0; // collections 1..n of the class, element i naming collection i + 1
    // Texts of every language collection's layout, by byte offset.
    std::vector<std::pair<uint32_t, std::string>> languageTexts = {};
    // Further classes and collections of the same vault.
    std::function<void(Attrib::VaultWriter&)> more = nullptr;
};
// Loads the vault for the life of the returned object.
std::shared_ptr<void> LoadAudioVault(const AudioAttributes& attributes);

// Keeps a manual clock moving (10 ms per real millisecond) so the audio
// thread runs, until paused or stopped.
class ClockPump {
public:
    explicit ClockPump(platform::sys::ManualClock& clock);
    ~ClockPump();
    void Pause();
    void Resume();
    void Stop();

private:
    platform::sys::ManualClock& mClock;
    std::atomic<bool> mRun{true};
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mIdle{false};
    std::thread mThread;
};

// What the recording services heard, in order.
using Log = std::vector<std::string>;

struct SpeechRecorder : AudioSpeechServices {
    Log* log;
    explicit SpeechRecorder(Log* l) : log(l) {}
    void Init(int mode) override { log->push_back("speech init " + std::to_string(mode)); }
    void Unload() override { log->push_back("speech unload"); }
    void Update(float dt) override { log->push_back("speech " + Num(dt)); }
    void ServiceRequests() override { log->push_back("speech requests"); }
    void ClearAllRequests() override { log->push_back("speech clear"); }
    void Stop() override { log->push_back("speech stop"); }
    void PauseNotice(bool paused) override { log->push_back(paused ? "speech paused" : "speech free"); }
    static std::string Num(float v);
};

// The music library: only its pauses are recorded ("-1" every stream).
struct MusicRecorder : MusicLibraryCalls {
    Log* log;
    explicit MusicRecorder(Log* l) : log(l) {}
    int32_t Pause(WayreaveHandle stream, int32_t pause) override {
        log->push_back("music pause " + std::to_string(int32_t(stream)) + " " + std::to_string(pause));
        return 0;
    }
};

struct SoundAIRecorder : AudioSoundAIServices {
    Log* log;
    bool flow = true;
    explicit SoundAIRecorder(Log* l) : log(l) {}
    bool HasMusicFlow() override { return flow; }
    void UpdateMusicFlow() override { log->push_back("music flow"); }
};

struct CinematicRecorder : AudioCinematicServices {
    Log* log;
    bool exists = true;
    explicit CinematicRecorder(Log* l) : log(l) {}
    bool Exists() override { return exists; }
    void RequestContinue() override { log->push_back("cinematic continue"); }
    // Asked by the engine-rev manager's actor mapping, every frame.
    bool HasCarActors() override {
        log->push_back("cinematic car actors");
        return false;
    }
    int StateWord() override { return state; }
    int state = 0;
};

struct FrontEndOptions : AudioFrontEndServices {
    int outputMode = 1;
    int splitScreen = 0;
    int language = 0;
    float frontEndLevel = 0.5f;
    float gameLevel = 0.75f;
    bool GetFloat(int id, float* out) override;
    bool GetInt(int id, int* out) override;
    int CurrentLanguage() override { return language; }
};

// The whole sound system over the memory sink, on a manual clock kept
// moving, with a data folder of its own and recording services.
class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // CreateUlmaManager and StartAudio.
    void Start();
    // A frame of the game: file completions, then the audio update.
    void Frame(float dt = 1.0f / 60.0f);
    // Calls a load entry point and runs frames until its callback ran
    // (bounded).
    void Load(void (*entry)(AudioLoadCallback, void*));
    void LoadFrontEnd() { Load(LoadFrontEndAudio); }
    void LoadTrack() { Load(LoadTrackAudio); }
    // Waits until the audio thread has run n more frames.
    void WaitForAudioFrames(uint32_t n);
    void Write(const std::string& path, const std::vector<uint8_t>& bytes) { folder.Write(path, bytes); }
    std::vector<std::string> Take();

    platform::sys::testing::ManualClockScope clockScope;
    std::unique_ptr<ClockPump> pump;
    platform::audio::MemorySinkConfig sinkConfig;
    std::unique_ptr<platform::audio::MemorySinkOutput> sink;
    xj::core::testing::FileSysTestFolder folder;
    Log log;
    SpeechRecorder speech{&log};
    MusicRecorder music{&log};
    SoundAIRecorder soundAI{&log};
    CinematicRecorder cinematic{&log};
    FrontEndOptions options;
    const GamePlugInSet* plugIns = &StandInPlugIns();

    GamePlugInSet customPlugIns;
};

} // namespace sound_test
