/*
 * Runs two movie screens and keeps subtitles in step with them. FEAnyMovieScreen does most of its
 * work in the constructor: it reads the front-end movie name, pauses sound, clears away what lies
 * around it, fits the frame and sets up the subtitles. Ticks then feed the subtitles, and the
 * destructor lifts the sound pause and brings the surroundings back. FESubtitler takes its movie
 * name from a buffer shared by the whole program, so SetMovieName must run before that screen is
 * built.
 */
#include "frontend/screens/shell/FEAnyMovieScreen.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/shell/MoviePlayerXJ.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "frontend/dal/DALInterface.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderServices.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidescreenOption = 5065;
constexpr uint32_t kMovieUpForGarage = 0x0AD4BBDCu;
constexpr uint32_t kMovieGoneForGarage = 0x18883F75u;
constexpr uint32_t kSecondMovieObject = 0xA1C35F05u;
constexpr const char* kGaragePackage = "FeGarageMain.fng";
constexpr const char* kMusicBarPackage = "QZ_JORVA.fng";
constexpr int kMusicBarPriority = 104;

bool InFrontEnd() {
    return GetGameFlowState() == kGameFlowState_InFrontEnd;
}

// A null name matches nothing. Letter case is ignored, so "SEQ_01" begins with "seq".
bool BeginsWith(const char* name, const char* prefix) {
    return name != nullptr && strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// Tests the start of the name alone: "trailer2" matches "TRAIL", while "MY_TRAILER" matches no
// prefix. A null name is no trailer.
bool IsTrailerMovie(const char* movie) {
    static constexpr const char* kTrailerPrefixes[] = {"TRL", "TRAIL", "PROMO", "TEASER", "SPOT"};
    for (const char* prefix : kTrailerPrefixes)
        if (BeginsWith(movie, prefix)) return true;
    return false;
}

FEAnyMovieScreen::FEAnyMovieScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    const char* movie = FEStateManager::GetFrontEndMovie();
    FEUnplugAllowList::Add(this);
    // Start of the count that NotificationMessage compares with kSkippableAfterTicks; the global
    // busy flag cleared next is raised there once the count has passed.
    mCreated = RealTimeTicks;
    FEStateManager::SetGlobalBusy(false);
    mSequence = BeginsWith(movie, "seq");
    cFEng* feng = cFEng::Get();
    if (feng != nullptr) feng->QueuePackageMessage(FEHashUpper("PC"), nullptr, nullptr);
    render::SoundPausesService::Get().SetPauseReason(true, kMovieSoundPause, "FEAnyMovieScreen");
    FERootHooksService::Get().UnloadChyronPackage();
    if (feng != nullptr && feng->IsPackageLoaded(kMusicBarPackage)) feng->UnloadPackage(kMusicBarPackage);
    // The garage scene behind the front end hears of the screen, as of
    // any screen put in front of it.
    if (InFrontEnd()) FERootHooksService::Get().GarageRefresh();
    ELoadingScreenOff::Post(ELoadingScreenOff::kMaxKind);
    // The garage is told if its package is loaded now, and mToldGarage records it so that the
    // destructor sends the matching message in just that case.
    if (feng != nullptr && feng->IsPackageLoaded(kGaragePackage)) {
        feng->QueueMessage(kMovieUpForGarage, kGaragePackage, reinterpret_cast<FEObject*>(intptr_t(-1)), 255);
        mToldGarage = true;
    }
    FEPackage* p = mPackage;
    auto find = [p](uint32_t hash) { return p != nullptr ? p->FindObjectByHash(hash) : nullptr; };
    int wide = 0;
    ScreenDataAccess().GetInt(kWidescreenOption, &wide, -1, -1, -1);
    if (FEObject* frame = find(FEHashUpper("movie"))) {
        // Three outcomes: option 0 plays the letterbox script, a wide screen plays WS_MOVIE, and a
        // trailer on a wide screen gets no script here, so the frame keeps the state it already
        // has.
        if (wide == 0)
            FEngSetScript(frame, FEHashUpper("STANDARD_LETTERBOX"), false);
        else if (!IsTrailerMovie(movie))
            FEngSetScript(frame, FEHashUpper("WS_MOVIE"), true);
    }
    FEObject* object = find(FEHashUpper("MOVIE"));
    SetFEMovieName(object, movie);
    mSubtitles.Setup(movie, data.packageName);
    if (InFrontEnd() && feng != nullptr)
        if (FEPackage* garage = feng->FindPackage(kGaragePackage))
            if (FEObject* curtain = garage->FindObjectByHash(FEHashUpper("BLACK_POLY_FRAME"))) {
                FEngSetScript(curtain, FEHashUpper("HIDE"), true);
                FEngSetVisible(curtain, false);
            }
    if (object != nullptr) FEngSetScript(object, FEHashUpper("HIDE"), false);
    if (FEObject* second = find(kSecondMovieObject)) FEngSetScript(second, FEHashUpper("HIDE"), false);
}

FEAnyMovieScreen::~FEAnyMovieScreen() {
    FEStateManager::ClearFrontEndMovie();
    render::SoundPausesService::Get().SetPauseReason(false, kMovieSoundPause, "FEAnyMovieScreen");
    cFEng* feng = cFEng::Get();
    if (mToldGarage && feng != nullptr)
        feng->QueueMessage(kMovieGoneForGarage, kGaragePackage, reinterpret_cast<FEObject*>(intptr_t(-1)),
                           255);
    // The music bar comes back (where the data holds it).
    uint32_t size = 0;
    // Outside the front end, with the bar already loaded, or without a package image, nothing is
    // pushed.
    if (InFrontEnd() && feng != nullptr && !feng->IsPackageLoaded(kMusicBarPackage) &&
        FEPackageRecordsService::Get().GetImage(kMusicBarPackage, &size) != nullptr)
        feng->PushPackageWithPriority(kMusicBarPackage, kMusicBarPriority, 0);
    // The list was given this object's address, so the entry has to go before the object does.
    FEUnplugAllowList::Remove(this);
    FEScreenServicesService::Get().NotifyAudioScreenPackage(false, mPackageName);
}

void FEAnyMovieScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    if (message == FEStateMessages::kTick) {
        mSubtitles.Tick(RealTimeTicks);
        // The unsigned difference stays right when the tick counter wraps. With mCreated at 1000,
        // tick 21000 gives 20000 and is not yet enough; tick 21001 is.
        if (RealTimeTicks - mCreated > kSkippableAfterTicks) FEStateManager::SetGlobalBusy(true);
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

MenuScreen* CreateFEAnyMovieScreen(const ScreenConstructorData& data) {
    return new FEAnyMovieScreen(data);
}

namespace {
char gSubtitledMovie[FESubtitler::kMovieNameSize] = {};
}

// A null movie stores an empty name.
void FESubtitler::SetMovieName(const char* movie) {
    std::snprintf(gSubtitledMovie, sizeof gSubtitledMovie, "%s", movie != nullptr ? movie : "");
}

// Points into the shared buffer, so the text changes with the next SetMovieName and becomes empty
// when a FESubtitler is destroyed.
const char* FESubtitler::GetMovieName() {
    return gSubtitledMovie;
}

FESubtitler::FESubtitler(const ScreenConstructorData& data) : MenuScreen(data) {
    FEUnplugAllowList::Add(this);
    mSubtitles.Setup(gSubtitledMovie, data.packageName);
    mSubtitles.RestartClock(RealTimeTicks);
}

FESubtitler::~FESubtitler() {
    // A name serves one screen. Name the next movie after this point, since a name set while the
    // old screen still lives is wiped here.
    gSubtitledMovie[0] = '\0';
    FEUnplugAllowList::Remove(this);
}

bool FESubtitler::IsUnplugErrorAllowable() {
    // With no manager the prompt is refused.
    FEManager* root = FEManager::Get();
    return root != nullptr && root->IsInStateOfType(FEStateType_Hub);
}

void FESubtitler::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                      FEPackage* package) {
    if (message == FEStateMessages::kTick) mSubtitles.Tick(RealTimeTicks);
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

MenuScreen* CreateFESubtitler(const ScreenConstructorData& data) {
    return new FESubtitler(data);
}
