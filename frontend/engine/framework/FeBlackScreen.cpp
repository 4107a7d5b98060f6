/*
 * Enters the screen in the unplug allow list on construction and takes it out on destruction, so
 * the list keeps no pointer to it afterwards.
 */
#include "frontend/engine/framework/FeBlackScreen.h"

#include "frontend/engine/framework/ScreenFactory.h"

namespace {

MenuScreen* MakeBlackScreen(const ScreenConstructorData& data) {
    return new FeBlackScreen(data);
}

} // namespace

FeBlackScreen::FeBlackScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    FEUnplugAllowList::Add(this);
}

FeBlackScreen::~FeBlackScreen() {
    FEUnplugAllowList::Remove(this);
}

void RegisterBlackScreen() {
    RegisterBlackScreenFactory(&MakeBlackScreen);
}
