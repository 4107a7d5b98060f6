#pragma once
// The front-end movie screen of "FEAnyMovie.fng". This build's front end
// has no movie client over the movie player yet, so the screen reports the
// movie as ended at its first tick, as it does for a missing movie file:
// the flows then go on as after a movie. The movie's subtitles are set up
// and fed the ticks.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/shell/SubTitler.h"

class FEAnyMovieScreen final : public MenuScreen {
public:
    explicit FEAnyMovieScreen(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    bool HasReportedEnd() const { return mReported; }

    const GenericSubTitler& GetSubtitles() const { return mSubtitles; }

private:
    GenericSubTitler mSubtitles;
    bool mReported = false;
};

MenuScreen* CreateFEAnyMovieScreen(const ScreenConstructorData& data);
