#pragma once
// A flow that plays one named movie in the front end and returns (the
// career, hub, hub-map, car-select and showdown flows push it). Accept skips
// the movie once it has run long enough for the root's busy rule.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>

class FEMoviesStateManager final : public FEStateManager, public FEUnplugErrorAllowable {
public:
    static constexpr int kMovieSoundPause = 11;

    FEMoviesStateManager(FEStateManager* parent, const char* movie);
    ~FEMoviesStateManager() override;
    bool IsUnplugErrorAllowable() override { return false; }

    void Start() override;
    void OnAccept() override;
    void OnMovieSkipped() override;
    void OnSubStateChanged() override;

    const char* GetMovie() const { return mMovie; }

private:
    char mMovie[64] = {};
};

// The audio language a front-end movie plays in: the language's own code for
// the tutorials and the few story movies recorded in every language (names
// matched by prefix, without case), English ("EN") for every other movie. A
// language id the language table lacks answers "EN".
const char* MovieAudioLanguageCode(const char* movie, int32_t language);

// A front-end movie's volume (0 to 128) from the movie volume table in the
// front-end sound list (pairs of the upper-cased name's hash and a volume);
// 127 when the table, the collection or the name is absent. A volume out of
// range is held to the range.
int MovieVolume(const char* movie);
inline constexpr uint32_t kMovieVolumeTable = 0x2FE59AD9u;
struct MovieVolumeEntry {
    uint32_t nameKey;
    int32_t volume;
};
static_assert(sizeof(MovieVolumeEntry) == 8);
