// Fuzz target: the game music object and its controller over a scripted
// music library, and the speech observer and music flow on a race built in
// code. Input: a jukebox record (a count byte, then entries of track number,
// key and mode), then operations, each a byte choosing a message, a frame or
// a race change, followed by the words it uses.
#include "audio/game/SFXObj_Music.h"
#include "audio/game/SoundServices.h"
#include "audio/game/music/Jukebox.h"
#include "audio/game/music/MusicController.h"
#include "audio/game/music/MusicLibrary.h"
#include "audio/speech/soundai/MusicFlow.h"
#include "audio/speech/soundai/SoundAI.h"
#include "audio/speech/soundai/SpeechObserver.h"
#include "fuzz/InputReader.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The library answers what the input says.
struct ScriptedLibrary final : MusicLibraryCalls {
    // Must be set before the library is installed, since the answering methods use it unchecked.
    // It is the reader that also supplies the operations, so each answer a step asks for shifts
    // where the next operation byte is read.
    InputReader* in = nullptr;
    // Sign-extends one byte, giving -128 to 127: 0x05 answers 5 and 0xFF answers -1, so callers
    // meet both failures and successes.
    int32_t Answer() { return int32_t(int8_t(in->Byte())); }
    int32_t AddMapFile(void*, uint32_t) override { return Answer(); }
    int32_t Destroy(WayreaveHandle) override { return 0; }
    int32_t CacheStreamData(WayreaveHandle, void*, int32_t) override { return Answer(); }
    // A null path or one of 200 characters or more answers -8 and takes no input byte; the check
    // also walks the string to its terminator.
    int32_t CreateStreamTrack(WayreaveHandle, const char* path, int32_t) override {
        return path != nullptr && std::strlen(path) < 200 ? Answer() : -8;
    }
    WayreavePlayer* CreateStreamImp(WayreaveHandle, int32_t, float) override { return nullptr; }
    int32_t Gain(WayreaveHandle, float g) override {
        // The isfinite test is needed for NaN, which would pass both range comparisons.
        if (!std::isfinite(g) || g < 0.0f || g > 1.28f) __builtin_trap();
        return 0;
    }
    int32_t FxSendLevel(WayreaveHandle, int32_t, int32_t) override { return 0; }
    int32_t DryLevel(WayreaveHandle, int32_t) override { return 0; }
    int32_t FxSendLevelRamp(WayreaveHandle, int32_t level, int32_t, int32_t) override {
        // Ramp targets must stay within 0 to 127. The plain setters above accept any level.
        if (level < 0 || level > 127) __builtin_trap();
        return 0;
    }
    int32_t DryLevelRamp(WayreaveHandle, int32_t level, int32_t, int32_t) override {
        if (level < 0 || level > 127) __builtin_trap();
        return 0;
    }
    int32_t Pause(WayreaveHandle, int32_t) override { return 0; }
    int32_t Status(WayreaveHandle, WayreaveStatus* status) override {
        // The whole structure is cleared first, so the caller reads zero everywhere but word 9,
        // which is 0 to 255. That byte is taken before the one for the return value.
        std::memset(status, 0, sizeof *status);
        status->mWord[9] = int32_t(in->Byte());
        return Answer();
    }
    int32_t Stop(WayreaveHandle) override { return 0; }
    // A byte of 7 answers not-ready and ends there. Any other byte is dropped and the next one
    // becomes the answer, so 7 takes one byte and 8 takes two.
    int32_t Event(WayreaveHandle, uint32_t) override { return in->Byte() == 7 ? WAYR_NOTREADY : Answer(); }
    int32_t ClearAllEvents(WayreaveHandle) override { return 0; }
    int32_t SetVariable(WayreaveHandle, const char* name, int32_t) override {
        return name != nullptr ? 0 : -8;
    }
    int32_t StreamState(WayreaveHandle) override { return int32_t(in->Byte() & 3); }
    int32_t Shutdown() override { return 1; }
    // The callbacks are dropped, so this library never reports a node by itself; operation 10
    // calls OnNode directly instead.
    void SetCallbacks(WayreaveNodeCallback, WayreaveEventRemovedCallback,
                      WayreaveCustomActionCallback) override {}
    void SetAllocator(QZ::Allocator::ICoreAllocator*, uint32_t) override {}
    int32_t VectorToAudioCore() override { return 0; }
    int32_t VectorToFileSystem(void*) override { return 0; }
    int32_t Lock(const char*, uint32_t) override { return 1; }
    void Unlock() override {}
    int32_t SetSendTarget(int32_t, void*) override { return 0; }
};

struct Options final : AudioFrontEndServices {
    std::vector<AudioJukeboxEntry> jukebox;
    uint32_t count = 0;
    float level = 1.0f;
    bool GetFloat(int, float* out) override {
        *out = level;
        return true;
    }
    bool GetInt(int, int* out) override {
        *out = 0;
        return true;
    }
    // Reports the claimed count, which can exceed the entries held. A count byte of 200 stores 45
    // entries but still reports 200, and GetJukeboxEntry then refuses indices 45 to 199.
    int JukeboxCount() override { return int(count > 1000 ? 1000 : count); }
    bool GetJukeboxEntry(int i, AudioJukeboxEntry& out) override {
        if (i < 0 || size_t(i) >= jukebox.size()) return false;
        out = jukebox[size_t(i)];
        return true;
    }
};

struct World final : Speech::SoundAIWorld {
    // Not owned: it points at the racer added to the race status, so it must not be used once that
    // instance is destroyed.
    GRacerInfo* racer = nullptr;
    Speech::PlayerReading player;
    float line = 0.0f, damage = 0.0f;
    bool GetPlayer(Speech::PlayerReading& out) override {
        out = player;
        return true;
    }
    GRacerInfo* PlayerRacer() override { return racer; }
    bool RoadDirection(Vector3& out) override {
        out = {0, 0, 1};
        return true;
    }
    bool RaceLineDistance(float& out) override {
        out = line;
        return true;
    }
    bool PlayerDamage(float& out) override {
        out = damage;
        return true;
    }
};

void SendControl(const char* port, InputReader& in) {
    // One bit picks between two message kinds, and the stated size is 32, 28, 24 or 20 bytes, so
    // receivers also see messages shorter than the full set of words. The first word is held to
    // 0-255, the next two to 0-15, and the last is unrestricted.
    struct {
        Hermes::Message header;
        uint32_t words[4];
    } m{Hermes::Message(in.Byte() & 1 ? Hermes::Kinds::kMControlWayreave : Hermes::MControlWayreave::kKind,
                        32 - 4 * (in.Byte() & 3)),
        {in.Word() & 0xFF, in.Word() & 0xF, in.Word() & 0xF, in.Word()}};
    m.header.Send(Hermes::PortKey(port));
}

// Operation 0 indexes this with a byte modulo 8 and operation 11 indexes the table below modulo 7;
// change those divisors along with the tables.
const char* const kPorts[] = {"Wayreave5",     "Event",          "Juke",          "PlayerTotalled",
                              "MatchupScreen", "FrontendScreen", "33PctGripDone", "LoadEvent"};
const char* const kFlowPorts[] = {"Init",          "PartUpdate",   "Terminate", "InteractiveDone",
                                  "X360UserTunes", "PostRaceFlow", "Transition"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    ScriptedLibrary library;
    library.in = &in;
    MusicLibraryService::Scoped libraryScope(library);
    Options options;
    InstallAudioService<AudioFrontEndServices>(&options);
    World world;
    Speech::InstallSoundAIWorld(&world);
    // The selection outlives a single call, so it is reset here and again at the end to keep one
    // input from affecting the next.
    ResetJukeboxSelection();

    options.count = in.Byte();
    const int entries = options.count > 45 ? 45 : int(options.count);
    for (int i = 0; i < entries; ++i)
        options.jukebox.push_back({in.Word(), in.Word(), in.Byte()});

    {
        // Record and parameters are handed on by address. Both are declared in this block so that
        // they outlive the race, which is destroyed on its last line.
        RaceRecord record{};
        record.raceType = int8_t(in.Byte() % 32);
        record.numLaps = in.Byte() % 5;
        GRaceParameters parameters(0x7ace, &record);
        GRaceStatus* race = GRaceStatus::CreateInstance();
        race->SetRaceParameters(&parameters);
        race->SetRaceActive(true);
        race->raceLength = 1000.0f;
        world.racer = race->AddRacerForCharacter(nullptr);

        auto* controller = new ("fuzz") SFXCTL_Music();
        controller->SetState(nullptr);
        auto* music = new ("fuzz") SFXObj_Music();
        // The controller has to exist before the music object can be linked to it, and it is
        // deleted after it below.
        music->SetDependency(controller);
        music->mFlags |= SFXObj_Music::kActive;
        auto* observer = new Speech::Observer();
        auto* flow = new Speech::MusicFlow();
        // Static, so the address stored in the block stays valid throughout. The contents don't
        // steer the library, whose AddMapFile ignores both pointer and size.
        static uint8_t image[64];
        music->mBlock.mMapImage = image;
        music->mBlock.mMapSize = sizeof image;

        // The step limit bounds the run time of long inputs. Operation values 0 to 14 have their
        // own case and 15 falls to the default.
        for (int step = 0; step < 400 && !in.Done(); ++step) {
            const uint8_t op = in.Byte();
            switch (op % 16) {
            case 0:
                SendControl(kPorts[in.Byte() % 8], in);
                break;
            case 1: {
                Hermes::MPlayJukeboxSong song;
                song.AttribKey[0] = in.Word();
                song.Send(Hermes::Ports::kFrontend);
                break;
            }
            case 2: {
                Hermes::MRaceDone done;
                done.Send(Hermes::Ports::kGameplay);
                break;
            }
            case 3: {
                Hermes::MNotifyRacerFinished finished(nullptr, int32_t(in.Word()));
                finished.Send(Hermes::Ports::kGameplay);
                break;
            }
            case 4:
                music->Update(1.0f / 60.0f);
                controller->Update(1.0f / 60.0f);
                break;
            case 5:
                music->Process();
                break;
            case 6:
                // Written straight into the object, so context and mode can change between any two
                // updates and in any combination.
                music->mContext = in.Byte() % 7;
                music->mMode = in.Byte() % 3;
                break;
            case 7:
                BuildJukeboxTrackMask(in.Byte() & 1, 1);
                PickJukeboxTrack(*music);
                UpdateNowPlaying(*music);
                break;
            case 8:
                controller->LoadMap(&music->mBlock, in.Byte() % 4, in.Byte() % 24);
                break;
            case 9:
                // An even byte passes null instead of the block. Loads and unloads come in any
                // order, so an unload may have no load before it and a load may repeat.
                controller->UnloadMap(in.Byte() & 1 ? &music->mBlock : nullptr);
                break;
            case 10:
                SFXCTL_Music::OnNode(in.Word(), int32_t(in.Word()));
                break;
            case 11: {
                Hermes::MNotifyMusicFlow notice;
                notice.Part = int32_t(in.Word());
                notice.Send(Hermes::PortKey(kFlowPorts[in.Byte() % 7]));
                // Updating in the same step lets the flow react to this notice before another
                // operation intervenes.
                flow->Update();
                break;
            }
            case 12:
                // Values may go beyond what the race allows: distance reaches 1999 against a
                // length of 1000, and laps completed reach 5 while the record has at most 4. The
                // forward vector is not normalised; bytes 0x80 and 0 give (-1, 0, 0), and two zero
                // bytes give a zero vector.
                world.racer->completion = float(in.Byte());
                world.racer->distanceDriven = float(in.Word() % 2000);
                world.racer->results.lapsCompleted = in.Byte() % 6;
                world.line = float(int8_t(in.Byte()));
                world.damage = float(in.Byte() % 5);
                world.player.forward = {float(int8_t(in.Byte())) / 128.0f, 0,
                                        float(int8_t(in.Byte())) / 128.0f};
                break;
            case 13:
                observer->Update();
                break;
            case 14: {
                Hermes::MTriggerEnter trigger(in.Word(), nullptr);
                trigger.Send(Hermes::Ports::kGameplay);
                Hermes::MNotifyStagingEntered staging;
                staging.Send(Hermes::Ports::kGameplay);
                break;
            }
            default:
                // Gives 0, 0.5 or 1 (a byte of 5 leaves remainder 2, hence 1), which GetFloat then
                // returns for every option.
                options.level = float(in.Byte() % 3) * 0.5f;
                break;
            }
        }
        // Reverse order of creation, with the race status last because world.racer points into it.
        delete flow;
        delete observer;
        delete music;
        delete controller;
        GRaceStatus::DestroyInstance();
    }
    // World and options are locals, so the installed pointers must be cleared before returning or
    // they would dangle into the next call.
    Speech::InstallSoundAIWorld(nullptr);
    InstallAudioService<AudioFrontEndServices>(nullptr);
    ResetJukeboxSelection();
    return 0;
}
