#pragma once
// The part list screen ("FECustomizePart_LIST.fng"): four rows of the
// customise flow's part list, each with the part's name, its stage (hidden
// for level 0) and its price or a mark (installed, or owned). The flow holds
// the list and its focus; the screen shows the window of rows around the
// focus whenever the flow fills the list or moves the focus, and once as it
// arrives (the package comes after the flow has filled the list).
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/FEDyno.h"

#include <cstdint>

namespace Garage {

class ISelectablePart;
struct GaragePartList;

// What a row's price column shows.
enum class PartPriceMark { kPrice, kInstalled, kOwned };
// Installed (in the cart, or in the current blueprint) shows the installed
// mark, unless the cart holds a different part of the same key, which makes
// this one only owned; else owned; else the price.
PartPriceMark PriceMarkOf(const ISelectablePart& part);
// The first of the four rows shown for a focus: the focus stays in view.
int FirstShownRow(int focused, int count);

class FECustomizePartList final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FECustomizePart_LIST.fng";
    static constexpr int kRows = 4;
    static constexpr uint32_t kInstalledMark = 0x4BB5B97D, kOwnedMark = 0xF58D6D7A, kStageFormat = 0x555558D9;
    // The reshape notice: shapeable or not.
    static constexpr uint32_t kMorphNotice = 0x92C47D2E, kCanMorphText = 0x663D2A11,
                              kCannotMorphText = 0xAC258B54;

    explicit FECustomizePartList(const ScreenConstructorData& data);
    // Clears both shaping highlights of the garage car.
    ~FECustomizePartList() override;
    static FECustomizePartList* Get();
    static MenuScreen* Create(const ScreenConstructorData& data);

    // The rows around the focus, then the focused part's logo, rating and
    // reshape notice.
    void ShowRows(const GaragePartList& list);
    void OnPartSelected(const ISelectablePart& part, const GaragePartList& list);
    // The preview car's ratings against the list's base ratings, and its
    // tier.
    void RateSelection(const GaragePartList& list);
    // A pending shaping reset runs once the preview is rebuilt and the car
    // is ready: the top preview's shaping goes back to the car's.
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

private:
    CarStatsWidget mStats;
};

// The flow's list changed: the screen, when it is up, shows it.
void RefreshPartListScreen(const GaragePartList& list);
void InstallPartListScreen();

} // namespace Garage
