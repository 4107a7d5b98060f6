#pragma once
// The front-end movie screen of "FEAnyMovie.fng": the letterbox, the
// movie's name written into the package's Movie object (which then plays it
// when the package has loaded), the subtitles fed every tick, and the
// movie made skippable once it has run 5 seconds.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/shell/SubTitler.h"

class FEAnyMovieScreen final : public MenuScreen, public FEUnplugErrorAllowable {
public:
    static constexpr int kMovieSoundPause = 11;
    static constexpr uint32_t kSkippableAfterTicks = 5 * 4000;

    explicit FEAnyMovieScreen(const ScreenConstructorData& data);
    ~FEAnyMovieScreen() override;
    bool IsUnplugErrorAllowable() override { return false; }
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    const GenericSubTitler& GetSubtitles() const { return mSubtitles; }
    bool IsSequence() const { return mSequence; }

private:
    GenericSubTitler mSubtitles;
    bool mToldGarage = false;
    uint32_t mCreated = 0;
    bool mSequence = false;
};

// A trailer keeps the standard letterbox on a wide screen: its name begins
// with one of the trailer prefixes (without case).
bool IsTrailerMovie(const char* movie);

MenuScreen* CreateFEAnyMovieScreen(const ScreenConstructorData& data);
