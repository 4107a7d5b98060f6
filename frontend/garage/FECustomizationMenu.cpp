#include "frontend/garage/FECustomizationMenu.h"

#include "car/RideInfo.h"
#include "frontend/dal/DALManager.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/garage/FECustomizeStateManager.h"

#include <memory>
#include <new>

namespace Garage {

namespace {
FECustomizationMenu* gMenu = nullptr;
bool gLevelShown = false;
} // namespace

uint32_t CategoryLabel(int entry) {
    if (entry < 79 || entry > 115) return 0;
    for (const FETreeRow& row : kOptionTreeTable)
        if (int(row.id) == entry && row.parent >= 74 && row.parent <= 102) return row.labelHash;
    return 0;
}

FECustomizationMenu::FECustomizationMenu(const ScreenConstructorData& data)
    : FEAnimMenu(data), mStats(data.packageName) {
    gMenu = this;
    gLevelShown = false;
    SetTitleText(GetLocalizedString(kTitle));
}

FECustomizationMenu::~FECustomizationMenu() {
    if (gMenu == this) gMenu = nullptr;
}

FECustomizationMenu* FECustomizationMenu::Get() {
    return gMenu;
}

MenuScreen* FECustomizationMenu::Create(const ScreenConstructorData& data) {
    auto* screen = new (std::nothrow) FECustomizationMenu(data);
    if (screen != nullptr) RefreshCustomizationMenu();
    return screen;
}

void FECustomizationMenu::ShowLevel(const GarageMenu& menu, const std::vector<uint32_t>& labels) {
    FETreeNodeList list;
    for (size_t i = 0; i < menu.mEntries.size(); ++i) {
        const uint32_t label = i < labels.size() ? labels[i] : 0;
        list.AddTail(new FETreeDataNode(uint32_t(menu.mEntries[i]), GetLocalizedString(label), -1, label));
    }
    if (!gLevelShown) {
        PushLevel(&list);
    } else {
        // The new level keeps the old one's focus row: the flow's selection
        // (a new level's first entry) becomes it first.
        if (FEAnimMenuLevel* old = GetFrontLevel()) old->SelectItem(menu.mSelected, true);
        ReplaceFrontLevel(&list, true);
    }
    gLevelShown = true;
    ClearNodeList(&list);
}

void FECustomizationMenu::ShowCarPanel(const DALCarListEntry& car) {
    mStats.ShowCar(car.mNameHash, car.mMode);
    int cash = 0;
    DALManager::Get().GetInt(6005, &cash, -1, -1, -1);
    FEPrintf(mPackageName, kCashObject, GetLocalizedString(kCurrencyFormat), cash);
    if (const std::unique_ptr<RideInfo> ride = SessionRide())
        mStats.ShowConfiguration(*ride, SessionVehicle(), car.mMode);
}

void RefreshCustomizationMenu() {
    FECustomizationMenu* screen = FECustomizationMenu::Get();
    FECustomizeStateManager* flow = FECustomizeStateManager::Current();
    if (screen == nullptr || flow == nullptr) return;
    const GarageMenu& menu = flow->Menu();
    std::vector<uint32_t> labels;
    for (int entry : menu.mEntries)
        labels.push_back(CategoryLabel(entry));
    flow->SetMenuItemLabels(labels);
    screen->ShowLevel(menu, labels);
    if (flow->GetSubState() == 13) screen->ShowCarPanel(flow->CurrentCar());
}

void InstallCustomizationMenu() {
    RegisterScreenFactory(FECustomizationMenu::kPackage, &FECustomizationMenu::Create);
}

} // namespace Garage
