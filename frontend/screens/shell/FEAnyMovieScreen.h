#pragma once
// The front-end movie screen of "FEAnyMovie.fng". This build's front end
// has no movie client over the movie player yet, so the screen reports the
// movie as ended at its first tick, as it does for a missing movie file:
// the flows then go on as after a movie.
#include "frontend/engine/framework/MenuScreen.h"

class FEAnyMovieScreen final : public MenuScreen {
public:
    explicit FEAnyMovieScreen(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    bool HasReportedEnd() const { return mReported; }

private:
    bool mReported = false;
};

MenuScreen* CreateFEAnyMovieScreen(const ScreenConstructorData& data);
