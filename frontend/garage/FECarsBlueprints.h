#pragma once
// The car and blueprint list screen ("FECarsBlueprints.fng"): the cars the
// player owns (or the shared blueprint cars), the selected car's mode,
// name, logo and the cash, its three blueprint tabs, the filled mark, the
// filter icons and the option list of a blueprint. The customise flow owns
// the list, the selection, the filter and the options; the screen shows
// them as it arrives and whenever the flow changes them, with the car's
// damage bar and the selected blueprint's rating bars and tier.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/FEDyno.h"

#include <cstdint>
#include <memory>

class RideInfo;
struct DALCarListEntry;

namespace Garage {

struct GarageCarList;

// The ride of a listed player car's blueprint, or null when the car has no
// customisation record or the blueprint is empty (with stockWhenEmpty, an
// empty blueprint gives the stock car instead).
std::unique_ptr<RideInfo> ListedCarRide(const DALCarListEntry& car, int blueprint, bool stockWhenEmpty);

class FECarsBlueprints final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FECarsBlueprints.fng";
    static constexpr uint32_t kEmptyTabLabel = 0xAEE31E40;
    // Labels of the option ids 0-6.
    static constexpr uint32_t kOptionLabels[7] = {0x0795BF00, 0xC65697FF, 0x944FA564, 0x4B4D7214,
                                                  0x187C27B8, 0x4A1FCDD7, 0x849E5ACD};

    explicit FECarsBlueprints(const ScreenConstructorData& data);
    ~FECarsBlueprints() override;
    // The screen of the second slot when one is there, else of the first.
    static FECarsBlueprints* GetCurrent();
    static MenuScreen* Create(const ScreenConstructorData& data);

    void Show(const GarageCarList& list);

    // The pointer's movement and the left button's release go to the
    // pointer handling; the rest to the base routing.
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    static constexpr uint32_t kPointerMoved = 0x9803F6E2, kPointerReleased = 0x7EABCA56;
    static constexpr uint32_t kAccept = 0x406415E3;

private:
    // The title line and the shared panel while a car is chosen for a
    // shared blueprint, and once that ends.
    void ShowTitle(const GarageCarList& list);
    void ShowFilter(const GarageCarList& list);
    void ShowSelectedCar(const GarageCarList& list);
    void ShowBlueprints(const GarageCarList& list);
    void ShowOptions(const GarageCarList& list);
    // Levels 1-3 fill that many damage bars and show the damage note; 0
    // hides them.
    void ShowDamageBar(int level);
    // The selected blueprint's rating bars and tier.
    void ShowSliderStats(const GarageCarList& list);
    void Script(uint32_t object, const char* script);
    void ScriptHash(uint32_t object, uint32_t script);
    void ScriptNumbered(const char* format, int n, const char* script);
    void Send(uint32_t message);
    void SetVisible(uint32_t object, bool visible);
    bool PointerOver(const FEObject* object) const;
    // With the option list open the row under the pointer is highlighted;
    // closed, the blueprint tab under it is selected. A release over either
    // accepts it.
    void OnMouseOver(GarageCarList& list, bool released);

    CarStatsWidget mStats;
    // The selected car's damage level as last shown.
    int mDamageLevel = 0;
    // The three blueprint tabs and the option rows, looked up once.
    FEObject* mTabs[3] = {};
    FEObject* mOptionRows[5] = {};
};

void RefreshCarListScreen(const GarageCarList& list);
void InstallCarListScreen();

} // namespace Garage
