/*
 * Plays one movie as a flow and looks up the language and volume that front-end movies use. Start
 * holds a sound-pause reason and plays in sub-state 0; a skip moves to sub-state 1, whose handler
 * drops the reason and returns to the parent. The two lookups keep no state, and each falls back
 * to a default when its data is absent.
 */
#include "frontend/screens/shell/FEMovies.h"

#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/LanguageTable.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "core/Hash.h"
#include "render/device/RenderServices.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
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
    // A second skip finds sub-state 1 and does nothing, so the pause is released and the parent
    // resumed once.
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
    // Id 0 stands unless a prefix matches. "tutorial_02" matches "Tutorial", so it takes the given
    // language.
    int32_t id = 0;
    if (movie != nullptr)
        for (const char* prefix : kLocalisedMovies)
            if (strncasecmp(movie, prefix, std::strlen(prefix)) == 0) id = language;
    const FELanguageRow* row = FindLanguageRow(id);
    return row != nullptr && row->code != nullptr ? row->code : "EN";
}

int MovieVolume(const char* movie) {
    constexpr int kDefaultVolume = 127, kMaxVolume = 128;
    if (movie == nullptr) return kDefaultVolume;
    const uint32_t cls = FESoundSetClassKey();
    const Attrib::Collection* collection = Attrib::FindCollection(cls, kFESoundList);
    if (collection == nullptr) collection = Attrib::FindCollection(cls, kFESoundSetDefault);
    if (collection == nullptr) return kDefaultVolume;
    char upper[256];
    size_t n = 0;
    // Keeps at most 255 characters plus the terminator. The table's keys are hashes of upper-case
    // names, so the case must be changed before hashing.
    for (; movie[n] != '\0' && n + 1 < sizeof upper; ++n)
        upper[n] = char(std::toupper(static_cast<unsigned char>(movie[n])));
    upper[n] = '\0';
    const uint32_t key = StringHash(upper);
    const Attrib::Instance instance(collection);
    const Attrib::Attribute table = instance.Get(kMovieVolumeTable);
    // Refusing elements smaller than the entry keeps the eight-byte copy below inside each
    // element.
    if (!table.IsValid() || table.mNode->mDefinition->mElementSize < sizeof(MovieVolumeEntry))
        return kDefaultVolume;
    for (uint32_t i = 0; i < table.GetLength(); ++i) {
        const void* p = table.GetElementPointer(i);
        if (p == nullptr) break;
        MovieVolumeEntry entry;
        std::memcpy(&entry, p, sizeof entry);
        // The first matching key wins. A stored 200 comes back as 128, and -5 as 0.
        if (entry.nameKey == key) return std::clamp(int(entry.volume), 0, kMaxVolume);
    }
    return kDefaultVolume;
}
