/*
 * Shows the customise flow's current menu as an animated list, with a car panel and a look-ahead
 * of a category's picture, description and sub-entries. Labels and grouping come from
 * kOptionTreeTable, pictures from a table of id ranges here. RefreshCustomizationMenu reads the
 * menu from the flow, hands the labels back to it and passes both to the screen;
 * ShowCustomizationLookAhead does the like for one entry. Both find the screen through a global
 * pointer that its constructor sets.
 */
#include "frontend/garage/FECustomizationMenu.h"

#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/engine/framework/FEngUtil.h"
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
// The latest screen built, not owned; null when there is none.
FECustomizationMenu* gMenu = nullptr;
// Whether the current screen already has a level to replace. It outlives a screen, so the
// constructor resets it.
bool gLevelShown = false;

// Both ends of the range are included, so several entries can share a picture: 82 falls in 80 to
// 84.
struct Preview {
    int first, last;
    const char* picture;
    uint32_t description;
};
// Entries 85 to 88 have no row, so CategoryPreview fails for them and the look-ahead is minimised.
constexpr Preview kPreviews[] = {
    {79, 79, "LOOKAHEAD_QUICK_UPGRADE", 0x75EE4828},    {80, 84, "LOOKAHEAD_CUSTOM_UPGRADE", 0x69FE4E66},
    {89, 89, "LOOKAHEAD_POWER_PACKAGES", 0xDF3C67BC},   {90, 90, "LOOKAHEAD_HANDLING_PACKAGES", 0x59681CF4},
    {91, 91, "LOOKAHEAD_ENGINE", 0xA16CC35A},           {92, 92, "LOOKAHEAD_DRIVETRAIN", 0xC1D1E9FC},
    {93, 93, "LOOKAHEAD_FORCED_INDUCTION", 0xEB4F5F23}, {94, 94, "LOOKAHEAD_SUSPENSION", 0xC82EBE5B},
    {95, 95, "LOOKAHEAD_BRAKES", 0x9AB2689C},           {96, 96, "LOOKAHEAD_TIRES", 0x0DB3146B},
    {97, 97, "LOOKAHEAD_NITROUS", 0x7917BAD8},          {98, 101, "LOOKAHEAD_BODY", 0xAB0B2A12},
    {102, 102, "LOOKAHEAD_VISUALS", 0xE0D8F0CB},        {103, 103, "LOOKAHEAD_BODYKIT", 0x320B43D9},
    {104, 104, "LOOKAHEAD_HOOD", 0xAB0E75AE},           {105, 105, "LOOKAHEAD_SPOILER", 0x09EF8E42},
    {106, 106, "LOOKAHEAD_ROOFSCOOP", 0x9363C27D},      {107, 107, "LOOKAHEAD_WHEELS", 0xCAFBE1AC},
    {108, 108, "LOOKAHEAD_EXHAUST_TIPS", 0xBAC65EE5},   {109, 109, "LOOKAHEAD_ROLLCAGES", 0x9B58EC3F},
    {110, 110, "LOOKAHEAD_SEATS", 0x0D9E8404},          {111, 111, "LOOKAHEAD_VINYLS", 0xC8BE1609},
    {112, 112, "LOOKAHEAD_DECALS", 0x0C8F1A7D},         {113, 113, "LOOKAHEAD_PAINT_BODY", 0xF1F7344D},
    {114, 114, "LOOKAHEAD_PAINT_WHEELS", 0x3255EBD4},   {115, 115, "LOOKAHEAD_WINDOW_TINT", 0x7D2A6AB7},
};
} // namespace

// Collects the group's children in table order. An entry without children in the range gives an
// empty list, for which ShowLookAhead opens no level.
std::vector<int> CategoryGroupEntries(int group) {
    std::vector<int> entries;
    for (const FETreeRow& row : kOptionTreeTable)
        if (int(row.parent) == group && row.id >= 79 && row.id <= 115) entries.push_back(int(row.id));
    return entries;
}

// Either output may be null, and neither is written when no range matches.
bool CategoryPreview(int entry, const char** picture, uint32_t* description) {
    for (const Preview& p : kPreviews)
        if (entry >= p.first && entry <= p.last) {
            if (picture != nullptr) *picture = p.picture;
            if (description != nullptr) *description = p.description;
            return true;
        }
    return false;
}

uint32_t CategoryLabel(int entry) {
    if (entry < 79 || entry > 115) return 0;
    // The parent is tested as well as the id, so a row with the same id in another part of the
    // tree does not supply the label.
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
    // A newer screen may have taken the pointer before this one is destroyed; it must then stay.
    if (gMenu == this) gMenu = nullptr;
}

FECustomizationMenu* FECustomizationMenu::Get() {
    return gMenu;
}

MenuScreen* FECustomizationMenu::Create(const ScreenConstructorData& data) {
    auto* screen = new (std::nothrow) FECustomizationMenu(data);
    // The refresh finds the screen through gMenu, so it works only after the constructor has set
    // it.
    if (screen != nullptr) RefreshCustomizationMenu();
    return screen;
}

void FECustomizationMenu::ShowLevel(const GarageMenu& menu, const std::vector<uint32_t>& labels) {
    FETreeNodeList list;
    for (size_t i = 0; i < menu.mEntries.size(); ++i) {
        // A labels list shorter than the entries gives label 0 for the rest instead of reading
        // past its end.
        const uint32_t label = i < labels.size() ? labels[i] : 0;
        list.AddTail(new FETreeDataNode(uint32_t(menu.mEntries[i]), GetLocalizedString(label), -1, label));
    }
    // The first level is pushed and later ones replace it, so levels do not pile up as the flow
    // moves between menus.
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
    // Without a session ride the name, mode and cash are still updated, but no configuration is
    // passed to the stats.
    if (const std::unique_ptr<RideInfo> ride = SessionRide())
        mStats.ShowConfiguration(*ride, SessionVehicle(), car.mMode);
}

void FECustomizationMenu::ShowLookAhead(uint32_t texture, uint32_t description,
                                        const std::vector<int>& entries,
                                        const std::vector<uint32_t>& labels) {
    // With no sub-entries the picture and description are shown without opening a level.
    if (!entries.empty()) {
        FETreeNodeList list;
        for (size_t i = 0; i < entries.size(); ++i) {
            const uint32_t label = i < labels.size() ? labels[i] : 0;
            list.AddTail(new FETreeDataNode(uint32_t(entries[i]), GetLocalizedString(label), -1, label));
        }
        OpenLevel(&list);
        ClearNodeList(&list);
    }
    QueueForPackage(FEHashUpper("SHOW_LOOKAHEAD"));
    FEngSetTextureHash(FEngFindObject(mPackageName, FEHashUpper("LOOK_AHEAD_GRAPHIC")), texture);
    FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashUpper("LOOK_AHEAD_DESC")), description);
}

void FECustomizationMenu::Minimize() {
    QueueForPackage(FEHashUpper("MINIMIZE"));
}

void ShowCustomizationLookAhead(int entry) {
    FECustomizationMenu* screen = FECustomizationMenu::Get();
    FECustomizeStateManager* flow = FECustomizeStateManager::Current();
    if (screen == nullptr) return;
    const char* picture = nullptr;
    uint32_t description = 0;
    // An entry without a preview closes the panel, so the picture of the entry before it does not
    // linger.
    if (!CategoryPreview(entry, &picture, &description)) {
        screen->Minimize();
        return;
    }
    const std::vector<int> entries = CategoryGroupEntries(entry);
    std::vector<uint32_t> labels;
    for (int e : entries)
        labels.push_back(CategoryLabel(e));
    // The labels are shown even without a flow; it just does not receive them.
    if (flow != nullptr) flow->SetMenuItemLabels(labels);
    screen->ShowLookAhead(FEHashUpper(picture), description, entries, labels);
}

void RefreshCustomizationMenu() {
    FECustomizationMenu* screen = FECustomizationMenu::Get();
    FECustomizeStateManager* flow = FECustomizeStateManager::Current();
    // Needs both the screen and the flow, so a call made before either exists has no effect.
    if (screen == nullptr || flow == nullptr) return;
    const GarageMenu& menu = flow->Menu();
    std::vector<uint32_t> labels;
    for (int entry : menu.mEntries)
        labels.push_back(CategoryLabel(entry));
    flow->SetMenuItemLabels(labels);
    screen->ShowLevel(menu, labels);
    // The panel is refreshed in this sub-state alone; in others it keeps what it last showed.
    if (flow->GetSubState() == 13) screen->ShowCarPanel(flow->CurrentCar());
}

void InstallCustomizationMenu() {
    RegisterScreenFactory(FECustomizationMenu::kPackage, &FECustomizationMenu::Create);
}

} // namespace Garage
