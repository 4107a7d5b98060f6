#pragma once
// The black screen ("FeBlackScreen.fng" pushed with caller value 1): a plain
// screen that, while it exists, holds back the unplugged-controller prompt.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"

class FeBlackScreen final : public MenuScreen, public FEUnplugErrorAllowable {
public:
    explicit FeBlackScreen(const ScreenConstructorData& data);
    ~FeBlackScreen() override;
    bool IsUnplugErrorAllowable() override { return false; }
};

// The black screen's factory in the screen table.
void RegisterBlackScreen();
