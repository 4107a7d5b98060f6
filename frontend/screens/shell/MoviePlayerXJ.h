#pragma once
// The front end's movie player: one full-screen movie at a time, started by
// the Movie object of a package when the package loads and stopped when it
// unloads. The movie library decodes on its own thread; the player's
// per-frame update (which hands the picture to the renderer) runs on the
// render thread from the movie frame, and the game thread's start, stop and
// queries take the movie lock so the player is never deleted while it is
// updated.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngServices.h"

#include "core/Allocator.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class FEObject;
class FEPackage;

namespace xj::movie {
class MoviePlayer;
class MovieAudioDecoder;
class AudioRenderer_Tamsel;
class eVideoRenderer;
class eVideoRenderableOperations;
} // namespace xj::movie
namespace movie::vp6 {
class Vp6VideoDecoder;
}

// What a movie is played with, kept for looping.
struct FEMovieParameters {
    int32_t volume = 127; // 0..128
    int32_t sizeValue = 0xA0000;
    int32_t reserved[3] = {};
    uint8_t flag0 = 0;
    bool audioOn = false;
    bool loop = false;
    uint8_t flag1 = 0;
    char path[256] = {};
};
static_assert(sizeof(FEMovieParameters) == 280);

class MoviePlayerImplBase : public FEUnplugErrorAllowable {
public:
    static constexpr int kStopped = 2; // stopped, or the file could not be opened
    static constexpr int kPlaying = 5;
    static constexpr int kFinished = 0; // reported by the update once the movie ended

    explicit MoviePlayerImplBase(const FEMovieParameters& parameters) : mParameters(parameters) {}
    bool IsUnplugErrorAllowable() override { return false; }
    ~MoviePlayerImplBase() override = default;
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    // The new state.
    virtual int Play(const char* audioLanguage) = 0;
    virtual int GetState() = 0;
    virtual void Stop() = 0;
    // 0..128; the previous volume.
    virtual int SetVolume(int volume) = 0;
    virtual void Update() = 0;
    virtual int GetCurrentFrame() = 0;

    int mState = kStopped;
    std::atomic<int> mReportedState{kStopped};
    FEMovieParameters mParameters;
};

// The player over the movie library: VP6 pictures into the renderer's
// textures, the sound through the legacy sound library.
class MoviePlayerXJ final : public MoviePlayerImplBase {
public:
    static constexpr uint32_t kStreamBufferBytes = 0x200000;

    // Null: the movie pool's allocator ("Movie allocator", pool 7).
    MoviePlayerXJ(const FEMovieParameters& parameters, QZ::Allocator::ICoreAllocator* allocator = nullptr);
    ~MoviePlayerXJ() override;
    void Init() override;
    void Shutdown() override;
    int Play(const char* audioLanguage) override;
    int GetState() override;
    void Stop() override;
    int SetVolume(int volume) override;
    void Update() override;
    int GetCurrentFrame() override;

private:
    template <class T, class... A> T* Make(const char* label, A... args);
    template <class T> void Destroy(T*& object);

    QZ::Allocator::ICoreAllocator* mAllocator;
    xj::movie::MoviePlayer* mPlayer = nullptr;
    movie::vp6::Vp6VideoDecoder* mDecoder = nullptr;
    xj::movie::eVideoRenderer* mVideoRenderer = nullptr;
    xj::movie::MovieAudioDecoder* mAudioDecoder = nullptr;
    xj::movie::AudioRenderer_Tamsel* mAudioRenderer = nullptr;
    xj::movie::eVideoRenderableOperations* mOperations = nullptr;
    bool mApplyVolume = false;
    bool mBegun = false;
    int mPictures = 0; // shown so far
    int mSoundMs = 0;  // of the sound track heard
    char mLanguage[4] = {};
};

// The movie played when a package holding a Movie object loads: its name,
// "MOVIES\<name>_english_ntsc.vp6", volume from the movie volume table. A
// missing file tells the package's screen the movie was skipped, so every
// flow goes on as after its end. Only the first Movie object counts.
void FEngMovieStarter(FEPackage* package);
// A package holding a Movie object unloads: its movie stops.
void FEngMovieStopper(FEPackage* package);
// Stops and deletes the front-end movie player (the black curtain posted).
void StopFEMovie();
// The player's per-frame update (the render thread's movie frame).
void UpdateFEMoviePlayer();
// The movie plays again from its start each time it ends.
void LoopFEMovie();
// The current front-end movie player, or null.
MoviePlayerImplBase* GetFEMoviePlayer();
// The movie name of a Movie object (its string resource), or null.
const char* FEMovieName(const FEObject* object);
// Writes the name into a Movie object (256 characters at most) and restarts it.
void SetFEMovieName(FEObject* object, const char* name);

// The movies played so far (a looping one counts each play): the most
// pictures shown and milliseconds of sound heard in one play.
struct FEMoviePlayed {
    std::string name;
    int plays;
    int pictures;
    int soundMs;
};
const std::vector<FEMoviePlayed>& FEMoviesPlayed();

// The player the tests make instead of the movie pool's.
void SetFEMovieAllocator(QZ::Allocator::ICoreAllocator* allocator);

// The root's movie and chyron hooks over the front-end movie player and the
// chyrons; the program's root hooks derive from it.
class FEMovieRootHooks : public FERootHooks {
public:
    bool MovieExists() override;
    int MovieState() override;
    void SetMovieState(int state) override;
    int MovieReportedState() override;
    // A pass of a replay's wait for the player's end: a millisecond, in
    // which its decoding and the render thread's update go on.
    void MovieWaitPass() override;
    void UpdateMoviePlayer() override;
    int MovieFrame() override;
    void StopFEMovie(bool) override;
    bool RestartLoopingMovie() override;
    // The chyrons' packages go when loaded.
    void UnloadChyronPackage() override;
    void UnloadMusicBarPackage() override;
};

// The starter and stopper for every package, and the movie frame's hook on
// the render thread.
void InstallFrontEndMovies();
