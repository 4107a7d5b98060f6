/*
 * Joins the running cinematic and the sound system in both directions. Questions from the sound
 * side are answered afresh on each call from the current INIS or NISActivity; nothing is
 * remembered between calls, so each answer has its own value for "no cinematic". The other way,
 * the cinematic's calls load or end the engine-rev data and are counted in gRevCalls, while its
 * front-end calls go on to cFEng when there is one. InstallCinematicAudio registers the two
 * service objects.
 */
#include "game/program/CinematicAudio.h"

#include "anim/cinematics/INIS.h"
#include "anim/cinematics/NISActivity.h"
#include "anim/cinematics/SceneMemory.h"
#include "audio/game/NISRevManager.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/IVehicle.h"

namespace {

class CinematicQuestions final : public AudioCinematicServices {
public:
    bool Exists() override { return Nis() != nullptr; }
    bool IsPlaying() override {
        INIS* nis = Nis();
        return nis != nullptr && nis->IsPlaying();
    }
    bool HasCarActors() override {
        INIS* nis = Nis();
        return nis != nullptr && nis->GetSceneCarCount() > 0;
    }
    // Goes from the actor's name hash to its vehicle, then its simable, then the world id. A break
    // anywhere in that chain gives false and leaves worldId as the caller had it.
    bool FindCarActor(uint32_t nameHash, uint32_t& worldId) override {
        INIS* nis = Nis();
        IVehicle* car = nis != nullptr ? nis->GetCar(nameHash) : nullptr;
        const ISimable* simable = car != nullptr ? car->GetSimable() : nullptr;
        if (simable == nullptr) return false;
        worldId = simable->GetWorldID();
        return true;
    }

    // The sound system calls a playing scene's state 13; the cinematic's
    // other states pass as they are, and its phases are those states.
    int StateWord() override {
        const NIS::NISActivity* activity = NIS::NISActivity::Current();
        if (activity == nullptr) return 0;
        return activity->GetState() == NIS::kNISPlaying ? kScenePlaying : activity->GetState();
    }
    bool InPhase(int phase) override {
        const NIS::NISActivity* activity = NIS::NISActivity::Current();
        // Compared with the cinematic's own state, not with StateWord's translated one: a playing
        // scene matches kNISPlaying here.
        return activity != nullptr && activity->GetState() == phase;
    }
    uint32_t SceneKey() override {
        const NIS::NISActivity* activity = NIS::NISActivity::Current();
        return activity != nullptr ? activity->GetSceneKey() : 0;
    }
    // The scene's start, in render axes, which are the sound system's.
    bool SceneStart(float position[3], uint16_t& heading) override {
        // Without an activity neither output is written, so the caller must test the result first.
        if (NIS::NISActivity::Current() == nullptr) return false;
        bVector3 at{};
        Angle16 angle = 0;
        NIS::GetNISStartLocation(&at, &angle, true);
        position[0] = at.x;
        position[1] = at.y;
        position[2] = at.z;
        heading = uint16_t(angle);
        return true;
    }

private:
    static constexpr int kScenePlaying = 13;
    static INIS* Nis() { return INIS::Get(); }
};

// What the cinematic tells the sound system; everything else keeps the
// cinematic's defaults.
CinematicRevCounts gRevCalls;

class RevManagerCalls final : public NIS::NISServices {
public:
    void StartRevManager(const char* sceneName) override {
        // The load has to come before the IsLoaded test below. Each start is counted, loaded or
        // not: three scenes of which one has no rev data in place afterwards give starts 3, loaded
        // 2.
        LoadCinematicRevData(sceneName);
        ++gRevCalls.starts;
        const NIS_RevManager* manager = NIS_RevManager::Get();
        if (manager != nullptr && manager->IsLoaded()) ++gRevCalls.loaded;
    }
    void StopRevManager() override {
        EndCinematicRevs();
        ++gRevCalls.stops;
    }
    // The front end's engine runs once with no time as a race's cinematic
    // starts.
    void UpdateFrontEnd() override {
        if (cFEng* fe = cFEng::Get()) fe->UpdateEngineNow();
    }
    // The front end's packages and message queue, and its movie flag.
    bool IsFrontEndPackageLoaded(const char* name) override {
        cFEng* fe = cFEng::Get();
        // No front end reads as "not loaded" here, while the camera effects' IsOverlayLoaded in
        // CinematicHud.cpp answers true in that case.
        return fe != nullptr && fe->IsPackageLoaded(name);
    }
    void UnloadFrontEndPackage(const char* name) override {
        if (cFEng* fe = cFEng::Get()) fe->UnloadPackage(name);
    }
    void ServiceFrontEndMessages(int n) override {
        if (cFEng* fe = cFEng::Get()) fe->ServiceMessages(n);
    }
    void SetFrontEndMovieFlag(int value) override { FEMovieFlag = value; }
};

} // namespace

AudioCinematicServices& CinematicAudio() {
    // Made on the first call and kept until the program ends, so the installed pointer stays good.
    static CinematicQuestions questions;
    return questions;
}

NIS::NISServices& CinematicRevCalls() {
    static RevManagerCalls calls;
    return calls;
}

const CinematicRevCounts& CinematicRevCallCounts() {
    // A reference to the live counts, not a snapshot: a caller that wants a difference must copy
    // them first.
    return gRevCalls;
}

void InstallCinematicAudio() {
    InstallAudioService<AudioCinematicServices>(&CinematicAudio());
    NIS::InstallNISServices(&CinematicRevCalls());
}
