/*
 * Plays front-end movies by joining the movie library to the menu packages, the renderer and the
 * root's hooks. Starting a package's movie finds its Movie object, builds a file path from the
 * object's name and replaces the single global player. From then on the render thread's update
 * shows pictures and reports the finished state, while the hooks let the root poll, stop or
 * restart the player. Player replacement and updates share gMovieLock, which is recursive because
 * locked functions call one another. A movie that is missing or will not open is reported to its
 * package as skipped, so the flow waiting for it can continue.
 */
#include "frontend/screens/shell/MoviePlayerXJ.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/shell/FEMovies.h"
#include "frontend/screens/shell/SubTitler.h"

#include "core/Timer.h"
#include "files/bFile.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "movie/player/AudioRenderer_Tamsel.h"
#include "movie/player/MovieAudioDecoder.h"
#include "movie/player/MovieContainer.h"
#include "movie/player/MoviePlayer.h"
#include "movie/player/eVideoRenderableOperations.h"
#include "movie/player/eVideoRenderer.h"
#include "movie/vp6/Vp6VideoDecoder.h"
#include "platform/sys/Time.h"
#include "render/frame/FrameServices.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

bMemoryCoreAllocator gMoviePool(7);
QZ::Allocator::ICoreAllocator* gTestAllocator = nullptr;

// The player is made and played on the game thread and updated on the
// render thread; the lock keeps it alive across an update.
std::recursive_mutex gMovieLock;
MoviePlayerImplBase* gPlayer = nullptr;
FEMovieParameters gLastParameters;
// Room for three characters and the terminator; a longer code is cut.
char gLastLanguage[4] = {};
bool gStopping = false;
uint32_t gPlayerSerial = 0; // players made so far

// The Movie object's package resource is its name (a 256-byte string).
constexpr uint32_t kStringResource = 4;
constexpr size_t kMovieNameBytes = 256;

char* MovieNameBuffer(const FEObject* object) {
    // The object's handle holds the address of its name buffer. The type test must come first,
    // since the handle is read as that address only for a Movie object.
    if (object == nullptr || object->type != FEObjType_Movie || object->handle == 0) return nullptr;
    return reinterpret_cast<char*>(static_cast<uintptr_t>(object->handle));
}

bool IsNamedMovie(const FEPackage* package, const FEObject* object) {
    if (object == nullptr || object->type != FEObjType_Movie || package == nullptr) return false;
    // The cast turns an index of -1 into 65535, which then fails the count test for any package
    // with fewer resources, so no lookup is made with it.
    const uint16_t index = static_cast<uint16_t>(object->resourceIndex);
    return index < package->resourceCount && package->resources[index].type == kStringResource &&
           object->handle != 0;
}

class FirstMovie final : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override {
        if (object->type != FEObjType_Movie) return true;
        found = object;
        // Returning false ends the walk, so the first Movie object is the one used when a package
        // holds several.
        return false;
    }
    FEObject* found = nullptr;
};

FEObject* FindMovieObject(FEPackage* package) {
    FirstMovie visitor;
    if (package != nullptr) package->VisitObjects(&visitor);
    return visitor.found;
}

std::vector<FEMoviePlayed> gPlayed;

void NotePlayed(const char* path, int pictures, int soundMs) {
    // "MOVIES\<name>_english_ntsc.vp6"
    std::string name = path;
    // "MOVIES\fmv01_career_intro_english_ntsc.vp6" loses its folder here and its ending on the
    // next step, leaving "fmv01_career_intro". A path on a drive gives the same name, so both
    // count as one movie.
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    if (const size_t suffix = name.find("_english_ntsc"); suffix != std::string::npos) name.erase(suffix);
    for (FEMoviePlayed& p : gPlayed)
        if (p.name == name) {
            ++p.plays;
            // Repeat plays keep the longest run, so a play cut short does not lower the figures.
            if (pictures > p.pictures) p.pictures = pictures;
            if (soundMs > p.soundMs) p.soundMs = soundMs;
            return;
        }
    gPlayed.push_back({name, 1, pictures, soundMs});
}

// Shuts the current player down and deletes it (the movie lock held).
void DeletePlayer() {
    // Taking the lock waits out an update in progress on the render thread before the player is
    // destroyed. Callers that already hold it may still call this.
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    if (gPlayer == nullptr) return;
    MoviePlayerImplBase* player = gPlayer;
    // Cleared before the shutdown, so code that looks at gPlayer meanwhile finds no player.
    gPlayer = nullptr;
    player->Shutdown();
    delete player;
}

void CreateAndPlay(const FEMovieParameters& parameters, const char* language) {
    // The old player goes first, which means a reference into its own parameters would dangle
    // afterwards; callers must pass a copy.
    DeletePlayer();
    auto* player = new MoviePlayerXJ(parameters, gTestAllocator);
    player->Init();
    gLastParameters = parameters;
    std::snprintf(gLastLanguage, sizeof gLastLanguage, "%s", language != nullptr ? language : "");
    // The render thread's update waits until the movie has started.
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    gPlayer = player;
    ++gPlayerSerial;
    // Play answers kPlaying or kStopped, and both state fields start from it. FEngMovieStarter
    // reads mState to learn whether the file opened.
    const int state = player->Play(language);
    player->mState = state;
    player->mReportedState = state;
}

// The movie's clock: the front end's real-time clock (4,000 ticks a
// second), which follows the frames the game shows.
uint32_t FrontEndMilliseconds(void*) {
    // Four ticks make a millisecond: 8,000 ticks give 2,000 ms.
    return RealTimeTicks / 4;
}

// Tells the package's screen that its movie will not play.
void ReportMissingMovie(FEPackage* package) {
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(FEStateMessages::kMovieSkipped, package->GetName(),
                           reinterpret_cast<FEObject*>(intptr_t(-1)), 255);
}

// The renderer's view of the front end: the movie frame while a movie
// plays, and the player's update on the render thread before the overlay.
class MovieFrameFrontEnd final : public render::FrameFrontEnd {
public:
    bool IsMoviePlaying() override { return FEMoviePlaybackService::Get().IsFEMoviePlaying(); }
    bool IsFirstPlayerActive() override { return false; }
    bool ApplyPendingScreenChange() override { return false; }
    void RunFrontEndHook() override { FEManager::UpdateFEMoviePlayer(); }
    uint32_t MoviePicture() override {
        std::lock_guard<std::recursive_mutex> lock(gMovieLock);
        if (gPlayer == nullptr) return 0;
        // The player's serial, the picture on the screen and the state the
        // update reported, mixed into one word.
        uint32_t word = gPlayerSerial * 0x9E3779B1u;
        // The serial makes a restarted movie differ from the last one even on the same picture,
        // and the state goes into the top four bits.
        word ^= uint32_t(gPlayer->GetCurrentFrame()) * 0x85EBCA77u;
        word ^= uint32_t(gPlayer->mReportedState.load()) << 28;
        // Setting the lowest bit keeps the word from being 0, which is the answer for no player.
        return word | 1u;
    }
};

class PackageMovies final : public FEPackageMovies {
public:
    void StartMovies(FEPackage* package) override { FEngMovieStarter(package); }
    void StopMovies(FEPackage* package) override { FEngMovieStopper(package); }
};

} // namespace

// --- the player over the movie library ---------------------------------------

MoviePlayerXJ::MoviePlayerXJ(const FEMovieParameters& parameters, QZ::Allocator::ICoreAllocator* allocator)
    : MoviePlayerImplBase(parameters), mAllocator(allocator != nullptr ? allocator : &gMoviePool) {}

MoviePlayerXJ::~MoviePlayerXJ() {
    // Harmless after an explicit Shutdown: the pointers are null by then, so nothing is freed or
    // counted twice.
    Shutdown();
}

template <class T, class... A> T* MoviePlayerXJ::Make(const char* label, A... args) {
    // Alignment is never below 16: a type that needs 4 gets 16, one that needs 32 keeps 32. A
    // failed allocation gives null and runs no constructor.
    void* block = mAllocator->Alloc(sizeof(T), label, 0, alignof(T) < 16 ? 16 : alignof(T), 0);
    return block != nullptr ? new (block) T(args...) : nullptr;
}

template <class T> void MoviePlayerXJ::Destroy(T*& object) {
    if (object == nullptr) return;
    object->~T();
    // The block is returned with the size Make asked for, so an object must be destroyed through
    // its exact type and not through a base pointer.
    mAllocator->Free(object, sizeof(T));
    object = nullptr;
}

void MoviePlayerXJ::Init() {
    // A second call while a player exists would otherwise overwrite the pointers and lose the
    // first set of objects.
    if (mPlayer != nullptr) return;
    mPlayer = Make<xj::movie::MoviePlayer>("MoviePlayer::xjMoviePlayer", mAllocator);
    mDecoder = Make<movie::vp6::Vp6VideoDecoder>("MoviePlayer::videoDecoder", 0);
    mVideoRenderer = Make<xj::movie::eVideoRenderer>("MoviePlayer::videoRenderer");
    mAudioDecoder = Make<xj::movie::MovieAudioDecoder>("MoviePlayer::audioDecoder", mAllocator);
    mAudioRenderer = Make<xj::movie::AudioRenderer_Tamsel>("MoviePlayer::audioRenderer");
    mOperations = Make<xj::movie::eVideoRenderableOperations>("MoviePlayer::renderableOperations");
    if (mPlayer == nullptr) return;
    mAudioRenderer->SetVolume(1.0f);
    mOperations->SetAllocator(mAllocator);
    mPlayer->SetVideoDecoder(mDecoder);
    mPlayer->SetVideoRenderer(mVideoRenderer);
    mPlayer->SetAudioDecoder(mAudioDecoder);
    mPlayer->SetAudioRenderer(mAudioRenderer);
    mPlayer->SetRenderableOperations(mOperations);
}

int MoviePlayerXJ::Play(const char* audioLanguage) {
    if (mPlayer == nullptr) return kStopped;
    std::snprintf(mLanguage, sizeof mLanguage, "%s", audioLanguage != nullptr ? audioLanguage : "");
    mPlayer->SetParseFunction(xj::movie::MovieChunkParse);
    mPlayer->SetTimeSource(&FrontEndMilliseconds, nullptr);
    mPlayer->SetVideoChunkTest(xj::movie::MovieVideoChunkTest);
    // Without sound the movie plays silent: no track is taken.
    if (mParameters.audioOn) mPlayer->SetAudioChunkTest(xj::movie::MovieAudioChunkTest, mLanguage);
    // A negative answer becomes kStopped, which the starter treats like a missing file.
    if (mPlayer->Open(mParameters.path, 0, 0, 0, 0) < 0) return kStopped;
    mPlayer->Prepare(kStreamBufferBytes, 0);
    // Subtitles start from the same tick counter that the movie's clock reads, so the two advance
    // together.
    if (SubTitler* subtitles = SubTitler::Current()) subtitles->RestartClock(RealTimeTicks);
    if (FEManager* root = FEManager::Get()) root->GetDeepestActive()->OnMovieStarted();
    // The volume is left for the first Update, which applies it on the render thread before the
    // movie begins.
    mApplyVolume = true;
    return kPlaying;
}

int MoviePlayerXJ::GetState() {
    return mPlayer != nullptr ? mPlayer->GetState() : kStopped;
}

void MoviePlayerXJ::Stop() {
    if (mPlayer != nullptr) mPlayer->Close();
}

int MoviePlayerXJ::SetVolume(int volume) {
    const int previous = mParameters.volume;
    // An unchanged volume, or a movie that is already done, leaves the stored value alone. The
    // library takes a fraction, so 64 becomes 0.5 and 128 becomes 1.0.
    if (volume != previous && mPlayer != nullptr && !mPlayer->IsDone()) {
        mParameters.volume = volume;
        mPlayer->SetVolume(static_cast<float>(volume) / 128.0f);
    }
    return previous;
}

void MoviePlayerXJ::Update() {
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    if (mPlayer == nullptr) return;
    if (mApplyVolume) {
        mApplyVolume = false;
        mPlayer->SetVolume(static_cast<float>(mParameters.volume) / 128.0f);
    }
    if (mPlayer->IsDone()) {
        mReportedState = kFinished;
        return;
    }
    if (!mBegun) {
        // Begin is tried again on each update until it succeeds; until then no picture is
        // presented.
        mBegun = mPlayer->Begin(false);
        if (!mBegun) return;
    }
    mPlayer->Update();
    const int state = mPlayer->Present();
    // Frames count from 0, so frame 99 on screen means 100 pictures. The highest value is kept for
    // NotePlayed.
    if (mPlayer->GetFrameOnScreen() + 1 > mPictures) mPictures = mPlayer->GetFrameOnScreen() + 1;
    const float heard = mAudioRenderer->GetTime();
    if (heard > static_cast<float>(mSoundMs)) mSoundMs = static_cast<int>(heard);
    // The end is reported in the same update that presents it, without waiting for the IsDone test
    // of the next one. Only mReportedState changes; mState is left to the game side.
    if (state == xj::movie::MoviePlayer::kFinished) mReportedState = kFinished;
}

int MoviePlayerXJ::GetCurrentFrame() {
    if (mPlayer == nullptr || !mPlayer->HasVideo()) return 0;
    const int frame = mPlayer->GetFrameOnScreen();
    // A negative frame, before the first picture, is answered as 0.
    return frame > 0 ? frame : 0;
}

void MoviePlayerXJ::Shutdown() {
    if (mPlayer != nullptr) {
        // The play is recorded while the figures and the player still exist. On a second call
        // mPlayer is null, so the play is not counted again.
        NotePlayed(mParameters.path, mPictures, mSoundMs);
        // Closing comes before the parts are destroyed, because the player was given pointers to
        // the decoders and renderers.
        mPlayer->Close();
    }
    Destroy(mDecoder);
    Destroy(mVideoRenderer);
    Destroy(mAudioDecoder);
    Destroy(mAudioRenderer);
    Destroy(mPlayer);
    Destroy(mOperations);
}

// --- starting and stopping ---------------------------------------------------

const char* FEMovieName(const FEObject* object) {
    return MovieNameBuffer(object);
}

void SetFEMovieName(FEObject* object, const char* name) {
    char* buffer = MovieNameBuffer(object);
    if (buffer == nullptr) return;
    std::snprintf(buffer, kMovieNameBytes, "%s", name != nullptr ? name : "");
    // The cast holds because MovieNameBuffer answers non-null for Movie objects alone. The time is
    // reset so that the new name does not inherit the old movie's position.
    static_cast<FEMovie*>(object)->playbackTime = 0;
}

void FEngMovieStarter(FEPackage* package) {
    FEObject* object = FindMovieObject(package);
    if (object == nullptr) return;
    const char* name = IsNamedMovie(package, object) ? FEMovieName(object) : "";
    char path[64];
    // The buffer holds 63 characters, and the folder and ending take 7 + 17 = 24, so names up to
    // 39 characters fit. The drive form below adds 3 more, leaving 36.
    std::snprintf(path, sizeof path, "MOVIES\\%s_english_ntsc.vp6", name);
    bool found = name[0] != '\0' && bFileExists(path);
    // A movie left on the installation disc is looked for on its drive.
    if (name[0] != '\0' && !found) {
        const char drive = FEShellServicesService::Get().InstallDriveLetter();
        // An answer that is not a letter means there is no drive to try.
        if (std::isalpha(static_cast<unsigned char>(drive))) {
            std::snprintf(path, sizeof path, "%c:\\MOVIES\\%s_english_ntsc.vp6", drive, name);
            found = bFileExists(path);
        }
    }
    if (!found) {
        ReportMissingMovie(package);
        return;
    }
    FEMovieParameters parameters;
    parameters.audioOn = FEShellServicesService::Get().IsAudioEnabled();
    std::snprintf(parameters.path, sizeof parameters.path, "%s", path);
    parameters.volume = MovieVolume(name);
    CreateAndPlay(parameters, MovieAudioLanguageCode(name, GetCurrentLanguage()));
    // A file that cannot be played goes as a missing one: the flows go on.
    if (gPlayer != nullptr && gPlayer->mState != MoviePlayerImplBase::kPlaying) {
        DeletePlayer();
        ReportMissingMovie(package);
    }
}

void FEngMovieStopper(FEPackage* package) {
    // A package without a Movie object leaves the current player running, so closing one does not
    // stop a movie that another started.
    if (FindMovieObject(package) != nullptr && GetFEMoviePlayer() != nullptr) StopFEMovie();
}

void StopFEMovie() {
    gStopping = true;
    if (gPlayer != nullptr) {
        // The services are told while the player still exists, and the curtain event is posted
        // after it is gone. With no player neither happens.
        FEShellServicesService::Get().FrontEndMovieStopping();
        DeletePlayer();
        EventSys::Post<EMagicBlackCurtain>(EventSys::kGeneralQueue);
    }
    gStopping = false;
}

void UpdateFEMoviePlayer() {
    // Held across both the pointer test and the update, so the player cannot be deleted between
    // them. Update takes the same lock again.
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    if (gPlayer != nullptr) gPlayer->Update();
}

void LoopFEMovie() {
    gLastParameters.loop = true;
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    // The live player's flag is the one RestartLoopingMovie tests, so setting the remembered
    // parameters alone would not loop the movie now playing.
    if (gPlayer != nullptr) gPlayer->mParameters.loop = true;
}

MoviePlayerImplBase* GetFEMoviePlayer() {
    return gPlayer;
}

const std::vector<FEMoviePlayed>& FEMoviesPlayed() {
    return gPlayed;
}

void SetFEMovieAllocator(QZ::Allocator::ICoreAllocator* allocator) {
    gTestAllocator = allocator;
}

// --- the root's movie hooks --------------------------------------------------

bool FEMovieRootHooks::MovieExists() {
    return gPlayer != nullptr;
}

int FEMovieRootHooks::MovieState() {
    return gPlayer != nullptr ? gPlayer->mState : 0;
}

void FEMovieRootHooks::SetMovieState(int state) {
    if (gPlayer != nullptr) gPlayer->mState = state;
}

int FEMovieRootHooks::MovieReportedState() {
    // The render thread writes this value during its update; the atomic load reads it without
    // taking the movie lock.
    return gPlayer != nullptr ? gPlayer->mReportedState.load() : 0;
}

void FEMovieRootHooks::MovieWaitPass() {
    platform::sys::SleepMs(1);
}

void FEMovieRootHooks::UpdateMoviePlayer() {
    UpdateFEMoviePlayer();
}

int FEMovieRootHooks::MovieFrame() {
    std::lock_guard<std::recursive_mutex> lock(gMovieLock);
    return gPlayer != nullptr ? gPlayer->GetCurrentFrame() : 0;
}

void FEMovieRootHooks::StopFEMovie(bool) {
    ::StopFEMovie();
}

bool FEMovieRootHooks::RestartLoopingMovie() {
    if (gPlayer == nullptr || !gPlayer->mParameters.loop) return false;
    // Copied because CreateAndPlay deletes the player that owns these parameters before it uses
    // them.
    const FEMovieParameters parameters = gPlayer->mParameters;
    char language[4];
    // Also a copy: CreateAndPlay writes gLastLanguage from this argument, and passing that buffer
    // itself would make source and target overlap.
    std::snprintf(language, sizeof language, "%s", gLastLanguage);
    // Each loop is a new player, so the serial goes up and the play count for the name rises by
    // one.
    CreateAndPlay(parameters, language);
    return true;
}

void InstallFrontEndMovies() {
    // Static, because the services keep using these objects after this function returns.
    static PackageMovies packages;
    static MovieFrameFrontEnd frame;
    FEPackageMoviesService::Install(&packages);
    render::FrameFrontEndService::Install(&frame);
}

void FEMovieRootHooks::UnloadChyronPackage() {
    ::UnloadChyronPackage();
}

void FEMovieRootHooks::UnloadMusicBarPackage() {
    ::UnloadMusicBarPackage();
}
