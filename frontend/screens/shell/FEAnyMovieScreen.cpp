#include "frontend/screens/shell/FEAnyMovieScreen.h"

#include "frontend/engine/framework/FEStateManager.h"

#include "core/Timer.h"

FEAnyMovieScreen::FEAnyMovieScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    mSubtitles.Setup(FEStateManager::GetFrontEndMovie(), data.packageName);
    mSubtitles.RestartClock(RealTimeTicks);
}

void FEAnyMovieScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    if (message == FEStateMessages::kTick) mSubtitles.Tick(RealTimeTicks);
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    if (message != FEStateMessages::kTick || mReported) return;
    mReported = true;
    if (FEStateManager* deepest = Deepest()) deepest->OnMovieSkipped();
}

MenuScreen* CreateFEAnyMovieScreen(const ScreenConstructorData& data) {
    return new FEAnyMovieScreen(data);
}
