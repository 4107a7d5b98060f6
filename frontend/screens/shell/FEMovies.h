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
