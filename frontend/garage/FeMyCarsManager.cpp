/*
 * Fills a one-row scroller with the player's cars that are in use and customizable, and sets up a
 * separate debug screen of fixed texts. The scroller's constructor binds the stat sliders, turns
 * the icon objects it finds into slots and then runs Rebuild, which turns database entries into
 * items. A rebuild message repeats that last step and refreshes the scroller. The debug screen
 * writes its labels at construction and changes afterwards through ToggleHelp.
 * InstallMyCarsScreens ties both screens' factory functions to their package names.
 */
#include "frontend/garage/FeMyCarsManager.h"

#include "core/Hash.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"

#include <cstdio>
#include <new>

namespace Garage {

namespace {
// The largest "EVENT_ICON_%d" number looked for.
constexpr int kMaxIcons = 32;
} // namespace

FeMyCarsManager::FeMyCarsManager(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 5, 1, true, false, true) {
    mAcceleration.Bind(MenuScreen::mPackageName, "ACCELERATION");
    mTopSpeed.Bind(MenuScreen::mPackageName, "TOPSPEED");
    mHandling.Bind(MenuScreen::mPackageName, "HANDLING");
    // The bound is inclusive, so EVENT_ICON_0 to EVENT_ICON_32 are tried. Numbers the package
    // lacks are skipped, so the icons may start at 0 or 1 and may have gaps.
    for (int i = 0; i <= kMaxIcons; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "EVENT_ICON_%d", i);
        FEObject* icon = FEngFindObject(MenuScreen::mPackageName, FEHashUpper(name));
        if (icon == nullptr) continue;
        if (CarSlot* slot = new (std::nothrow) CarSlot(icon)) AddSlot(slot);
    }
    Rebuild();
}

MenuScreen* FeMyCarsManager::Create(const ScreenConstructorData& data) {
    return new (std::nothrow) FeMyCarsManager(data);
}

void FeMyCarsManager::Rebuild() {
    // Read before ClearData, so the old position does not depend on what clearing does to the
    // selection.
    const int selected = GetSelectedIndex();
    ClearData();
    if (FEPlayerCarDB* db = GetPlayerCarDB())
        for (const FEPlayerCarEntry& car : db->mEntries)
            if (car.InUse() && (car.mFlags & kCarFlagCustomizable) != 0)
                if (CarDatum* datum = new (std::nothrow) CarDatum(car.GetNameHash(), car.mHandle))
                    AddDatum(datum);
    // The position is kept, not the car. An index past the new end falls back to 0: with index 3
    // selected and three cars left, the first is selected, not the last. An empty list selects
    // nothing.
    if (GetDatumCount() > 0) SetSelection(selected >= 0 && selected < GetDatumCount() ? selected : 0, -1);
}

void FeMyCarsManager::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                          FEPackage* package) {
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    if (message != kRebuildMessage) return;
    Rebuild();
    ArrayScroller::Refresh();
}

// ---- the debug screen
namespace {
constexpr const char* kLabels[7] = {"CarName",  "LookupSlotID", "Preset",    "BodyKitType",
                                    "PartInfo", "PartKitNum",   "BodyKitNum"};
// Label i goes to object kLabelFirst + i, so the order of kLabels matters: "Preset" at index 2
// lands on 0x036DB744.
constexpr uint32_t kLabelFirst = 0x036DB742; // 0x036DB742-0x036DB748
constexpr uint32_t kFieldObjects[4] = {0xD28B9316, 0xBF8BFF42, 0xB271B295, 0xDD51C8B0};
constexpr const char* kFieldTexts[4] = {"Name", "PartID", "Car", "Material"};
constexpr uint32_t kKitObjects[2] = {0x03E40716, 0x03E40717};
constexpr const char* kKitTexts[2] = {"None", "Stock"};
constexpr uint32_t kHelpToggle = 0x243F4B37;
constexpr uint32_t kHelpLineFirst = 0x243F4B38; // 0x243F4B38-0x243F4B3C
constexpr uint32_t kHelpPanel = 0x17B1F254;
constexpr const char* kHelpLines[5] = {"Install Part", "Uninstall Part in Slot", "Free Roam",
                                       "Save to Memcard", "Dump Preset Data"};

void Text(const char* package, uint32_t object, const char* text) {
    FEPrintf(package, object, "{0:s}", text);
}
} // namespace

FeDebugCarCustomizeScreen::FeDebugCarCustomizeScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    for (int i = 0; i < 7; ++i)
        Text(mPackageName, kLabelFirst + uint32_t(i), kLabels[i]);
    for (int i = 0; i < 4; ++i)
        Text(mPackageName, kFieldObjects[i], kFieldTexts[i]);
    for (int i = 0; i < 2; ++i)
        Text(mPackageName, kKitObjects[i], kKitTexts[i]);
    // mHelpShown starts false, so this first toggle opens the panel and the screen starts with its
    // help showing.
    ToggleHelp();
}

MenuScreen* FeDebugCarCustomizeScreen::Create(const ScreenConstructorData& data) {
    return new (std::nothrow) FeDebugCarCustomizeScreen(data);
}

void FeDebugCarCustomizeScreen::ToggleHelp() {
    mHelpShown = !mHelpShown;
    if (!mHelpShown) {
        Text(mPackageName, kHelpToggle, "Help");
        FEngHideObject(mPackageName, kHelpPanel);
        return;
    }
    Text(mPackageName, kHelpToggle, "Hide");
    for (int i = 0; i < 5; ++i)
        Text(mPackageName, kHelpLineFirst + uint32_t(i), kHelpLines[i]);
    FEngShowObject(mPackageName, kHelpPanel);
}

void InstallMyCarsScreens() {
    RegisterScreenFactory(kMyCarsPackage, &FeMyCarsManager::Create);
    RegisterScreenFactory(kDebugCustomizePackage, &FeDebugCarCustomizeScreen::Create);
}

} // namespace Garage
