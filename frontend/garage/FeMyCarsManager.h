#pragma once
// The player's customisable cars as one row of five icons (the package
// "FeMyCarsManager.fng") with the shown car's three stat bars, and the debug
// screen of the part-installing tool (the package "UI_DebugCarCustomize.fng")
// with its fixed labels and help panel.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/Slider.h"

#include <cstdint>

namespace Garage {

inline constexpr const char* kMyCarsPackage = "FeMyCarsManager.fng";
inline constexpr const char* kDebugCustomizePackage = "UI_DebugCarCustomize.fng";

// One car of the list: its name key and handle.
class CarDatum final : public ArrayDatum {
public:
    CarDatum(uint32_t nameKey, int32_t handle) : ArrayDatum(nameKey, uint32_t(handle)), mHandle(handle) {}
    int32_t GetHandle() const { return mHandle; }

private:
    int32_t mHandle;
};

// One icon of the row.
class CarSlot final : public ArraySlot {
public:
    using ArraySlot::ArraySlot;
};

class FeMyCarsManager final : public ArrayScrollerMenu {
public:
    static constexpr uint32_t kRebuildMessage = 0x82252400u;

    explicit FeMyCarsManager(const ScreenConstructorData& data);
    static MenuScreen* Create(const ScreenConstructorData& data);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // One item per customisable car of the player's database, in database
    // order; the selected position is kept.
    void Rebuild();

private:
    TwoStageSlider mAcceleration;
    TwoStageSlider mTopSpeed;
    TwoStageSlider mHandling;
};

class FeDebugCarCustomizeScreen final : public MenuScreen {
public:
    explicit FeDebugCarCustomizeScreen(const ScreenConstructorData& data);
    static MenuScreen* Create(const ScreenConstructorData& data);
    void ToggleHelp();
    bool IsHelpShown() const { return mHelpShown; }

private:
    bool mHelpShown = false;
};

// The two screens' factory rows.
void InstallMyCarsScreens();

} // namespace Garage
