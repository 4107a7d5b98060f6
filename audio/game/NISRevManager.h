#pragma once
// The cinematic engine-rev manager: for the scene being played, per-actor
// lists of engine-rev records read from "sound\NISRevData\<scene>.bin", and
// each frame the mapping of the scene's car actors to the audio records of
// the cars that play them. It tells the AI's engine-rev logic, by message,
// when scripted revving ends. The sound system makes the one manager at
// start-up; the cinematic player calls LoadScene when a scene has loaded
// and EndScene when it ends (through LoadCinematicRevData and
// EndCinematicRevs below, which its hook reaches).
#include "audio/game/AudioMemory.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <cstdint>

// The engine-rev message (28 bytes, zero payload), sent to "RevOFF" or
// "QRev".
struct EngineRevMessage : Hermes::Message {
    EngineRevMessage() : Hermes::Message(Hermes::Kinds::kMAIEngineRev, 28) {}
    uint32_t mPayload[3] = {};
};
static_assert(sizeof(EngineRevMessage) == 28);

class NIS_RevManager : public AudioMemBase {
public:
    // Actors 0-29 are "car1" to "car30", 30-37 "cop1" to "cop8".
    static constexpr int kActors = 38;
    static constexpr int kCarActors = 30;
    static constexpr uint32_t kRecordBytes = 12;

    // One actor's records: three words each, stored as the file holds them
    // (their meaning belongs to whoever consumes the lists).
    struct ActorList {
        int32_t count;
        const uint8_t* records; // into the rev-data block; null when empty
    };

    NIS_RevManager();
    ~NIS_RevManager() override;
    NIS_RevManager(const NIS_RevManager&) = delete;
    NIS_RevManager& operator=(const NIS_RevManager&) = delete;

    // The live manager, or null.
    static NIS_RevManager* Get() { return sLive; }

    // Reads the scene's rev file. A missing file is no error: the loaded
    // flag stays 0 and the lists stay as they were.
    void LoadScene(const char* sceneName);
    // Frees the rev data, tells "RevOFF", clears the loaded flag.
    void RevsOff();
    // RevsOff, then tells "QRev".
    void EndScene();
    // Points every car record at the cinematic actor it plays (-1 for
    // none), while a cinematic with car actors plays.
    void MapActors(float frameTime);
    // Frees the rev data without a message (the sound system's shutdown
    // sends its own).
    void FreeRevData();

    bool IsLoaded() const { return mLoaded != 0; }
    const ActorList& List(int actor) const { return mLists[actor]; }
    // "car%d" or "cop%d" of an actor.
    static void ActorName(int actor, char out[16]);
    // The file of a scene: "sound\NISRevData\<scene>.bin".
    static void FileName(const char* sceneName, char* out, uint32_t capacity);

private:
    void ClearLists();

    uint8_t* mRevData;
    ActorList mLists[kActors];
    int32_t mLoaded;
    void* mSecondBlock;
    uint32_t mWord;

    static inline NIS_RevManager* sLive = nullptr;
};

// The cinematic player's calls, forwarded to the live manager (nothing
// without one).
void LoadCinematicRevData(const char* sceneName);
void EndCinematicRevs();
