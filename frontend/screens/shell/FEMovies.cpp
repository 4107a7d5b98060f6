#include "frontend/screens/shell/FEMovies.h"

#include "render/device/RenderServices.h"

#include <cstdio>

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
