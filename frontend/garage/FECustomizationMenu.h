#pragma once
// The customisation flow's category menu ("FECustomizationMenu.fng"): the
// animated tree menu showing the level of the flow's menu (its entries with
// their label keys, the handling entry named for the car's mode); choosing
// and moving go to the flow through the menu's own messages. The level is
// shown as the screen arrives and whenever the flow changes it; the top
// level also shows the car panel.
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/garage/FEDyno.h"

#include <cstdint>
#include <vector>

namespace Garage {

struct GarageMenu;

class FECustomizationMenu final : public FEAnimMenu {
public:
    static constexpr const char* kPackage = "FECustomizationMenu.fng";
    static constexpr uint32_t kTitle = 0xCFC1136C;
    static constexpr uint32_t kCashObject = 0x1930B057, kCurrencyFormat = 0xE97F5CFC;

    explicit FECustomizationMenu(const ScreenConstructorData& data);
    ~FECustomizationMenu() override;
    static FECustomizationMenu* Get();
    static MenuScreen* Create(const ScreenConstructorData& data);

    // Shows the flow's level: its entries with their label keys (the first
    // level is pushed, later ones replace it), the focus on the flow's
    // selected entry.
    void ShowLevel(const GarageMenu& menu, const std::vector<uint32_t>& labels);
    // The car's name, mode and icon, the cash (which already leaves out the
    // cart), and the rating bars and tier of its blueprint with the cart's
    // parts.
    void ShowCarPanel(const DALCarListEntry& car);
    // The highlighted entry's preview: its picture and description, and the
    // level it opens (its entries and labels) in the look-ahead column.
    void ShowLookAhead(uint32_t texture, uint32_t description, const std::vector<int>& entries,
                       const std::vector<uint32_t>& labels);
    // An entry without a preview.
    void Minimize();

private:
    CarStatsWidget mStats;
};

// The entries of a category group in the category tree's order (none for a
// group without entries: an entry that opens no level).
std::vector<int> CategoryGroupEntries(int group);
// The label key of a category entry (79-115); 0 for another id.
uint32_t CategoryLabel(int entry);
// The preview of a category entry: its picture's name and description key;
// false for an entry without one.
bool CategoryPreview(int entry, const char** picture, uint32_t* description);
// The look-ahead of the flow's highlighted entry shown on the menu.
void ShowCustomizationLookAhead(int entry);
void RefreshCustomizationMenu();
void InstallCustomizationMenu();

} // namespace Garage
