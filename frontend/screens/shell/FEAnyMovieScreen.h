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

// The subtitles of an in-game cinematic's movie over "FESubtitler.fng": the
// movie named beforehand, the subtitler's clock started with the screen
// and fed every tick. The controller-unplugged prompt may show over it while
// the front end is in a hub.
class FESubtitler final : public MenuScreen, public FEUnplugErrorAllowable {
public:
    static constexpr const char* kPackage = "FESubtitler.fng";
    static constexpr int kMovieNameSize = 64;

    explicit FESubtitler(const ScreenConstructorData& data);
    ~FESubtitler() override;
    bool IsUnplugErrorAllowable() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The movie whose subtitles the next screen shows (cut to 63 characters).
    static void SetMovieName(const char* movie);
    static const char* GetMovieName();
    const GenericSubTitler& GetSubtitles() const { return mSubtitles; }

private:
    GenericSubTitler mSubtitles;
};

// A trailer keeps the standard letterbox on a wide screen: its name begins
// with one of the trailer prefixes (without case).
bool IsTrailerMovie(const char* movie);

MenuScreen* CreateFEAnyMovieScreen(const ScreenConstructorData& data);
MenuScreen* CreateFESubtitler(const ScreenConstructorData& data);
