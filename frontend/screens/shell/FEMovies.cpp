#include "frontend/screens/shell/FEMovies.h"

#include "frontend/engine/text/LanguageTable.h"
#include "render/device/RenderServices.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

FEMoviesStateManager::FEMoviesStateManager(FEStateManager* parent, const char* movie)
    : FEStateManager(parent) {
    std::snprintf(mMovie, sizeof mMovie, "%s", movie != nullptr ? movie : "");
    FEUnplugAllowList::Add(this);
}

FEMoviesStateManager::~FEMoviesStateManager() {
    FEUnplugAllowList::Remove(this);
}

void FEMoviesStateManager::Start() {
    render::SoundPausesService::Get().SetPauseReason(true, kMovieSoundPause, "FEMoviesStateManager");
    SetBusy(false);
    SetSubState(0);
    PlayAnyMovie(mMovie);
}

void FEMoviesStateManager::OnAccept() {
    if (IsBusy()) OnMovieSkipped();
}

void FEMoviesStateManager::OnMovieSkipped() {
    if (mSubState == 0) GoForwardToState(1);
}

void FEMoviesStateManager::OnSubStateChanged() {
    if (mSubState != 1) return;
    render::SoundPausesService::Get().SetPauseReason(false, kMovieSoundPause, "FEMoviesStateManager");
    ReturnToParent(false);
}

const char* MovieAudioLanguageCode(const char* movie, int32_t language) {
    static constexpr const char* kLocalisedMovies[] = {"Tutorial", "IntroKing05", "FMV17_Showdown_King_Def",
                                                       "FMV01_Career_intro", "FMV02_Career_extro"};
    int32_t id = 0;
    if (movie != nullptr)
        for (const char* prefix : kLocalisedMovies)
            if (strncasecmp(movie, prefix, std::strlen(prefix)) == 0) id = language;
    const FELanguageRow* row = FindLanguageRow(id);
    return row != nullptr && row->code != nullptr ? row->code : "EN";
}
