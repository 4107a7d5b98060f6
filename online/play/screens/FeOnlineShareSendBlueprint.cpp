/*
 * Lets the player choose one of their blueprints to share and shows the car it belongs to.
 * ListShareableBlueprints gathers car and slot pairs, Fill turns them into rows, Selected maps the
 * current row back to its pair, and ShowCar draws that pair's names, logo, creator and stat bars.
 * The rows hold only an index into mChoices, so the two must be rebuilt together.
 */
#include "online/play/screens/FeOnlineShareSendBlueprint.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"

#include <algorithm>

namespace {

// The live chooser, or null when the screen is not up.
FeOnlineShareSendBlueprint* gChooser = nullptr;

// A blueprint's row: its name as the text, its place in the choices as the
// value.
class BlueprintRow final : public ArrayDatum {
public:
    BlueprintRow(const char* text, size_t index) : ArrayDatum(0, uint32_t(index)) { CopyDatumText(name, text); }
    const char* GetText() override { return name; }
    char name[64] = {};
};

// Adds one entry per blueprint slot of each car. A car with handle 7 and three rows adds {7,0},
// {7,1} and {7,2}.
void AddCars(const std::vector<DALCarListEntry>& cars, std::vector<ShareableBlueprint>& out) {
    for (const DALCarListEntry& car : cars) {
        // A car can be in both source lists. Once its handle is in the output it is skipped, so
        // its blueprints are not offered twice. Negative handles are skipped too.
        const bool listed = std::any_of(out.begin(), out.end(),
                                        [&](const ShareableBlueprint& b) { return b.carHandle == car.mHandle; });
        if (listed || car.mHandle < 0) continue;
        DALVehicleCommands::GetBlueprintInfo info{car.mHandle};
        info.Execute();
        for (size_t slot = 0; slot < info.mRows.size(); ++slot)
            out.push_back({car.mHandle, int(slot)});
    }
}

} // namespace

// Customisable cars are added first, so they lead the list, and a shared car already among them
// adds nothing.
std::vector<ShareableBlueprint> ListShareableBlueprints() {
    std::vector<ShareableBlueprint> out;
    DALVehicleCommands::GetCustomizableCars customisable(4);
    customisable.Execute();
    AddCars(customisable.mCars, out);
    DALVehicleCommands::GetSharedBlueprintCars shared(4);
    shared.Execute();
    AddCars(shared.mCars, out);
    return out;
}

FeOnlineShareSendBlueprint::FeOnlineShareSendBlueprint(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, true, false, true),
      mBars(data.packageName, kStatBars, kBarMinimum, kBarMaximum) {
    for (int row = 1; row <= kRows; ++row)
        if (FEObject* object = FEngFindObject(data.packageName, FEHashNumbered("ROW_%d", row)))
            AddSlot(new StringArraySlot(object));
    // Set before Fill, so Get finds the screen while the list is being built.
    gChooser = this;
    Fill();
}

FeOnlineShareSendBlueprint::~FeOnlineShareSendBlueprint() {
    if (gChooser == this) gChooser = nullptr;
}

FeOnlineShareSendBlueprint* FeOnlineShareSendBlueprint::Get() {
    return gChooser;
}

// Rebuilds the choices and their rows, selects the first and shows its car. Blueprint rows are
// queried again for every choice, because only the handle and slot are stored.
void FeOnlineShareSendBlueprint::Fill() {
    mChoices = ListShareableBlueprints();
    ClearData();
    for (size_t i = 0; i < mChoices.size(); ++i) {
        DALVehicleCommands::GetBlueprintInfo info{mChoices[i].carHandle};
        info.Execute();
        // The slot is checked against this fresh query; if it is no longer there the row stays
        // with an empty name, which keeps row indices in step with mChoices.
        const size_t slot = size_t(mChoices[i].slot);
        AddDatum(new BlueprintRow(slot < info.mRows.size() ? info.mRows[slot].mName : "", i));
    }
    if (GetDatumCount() > 0) SetSelection(0, 0);
    RefreshSlots();
    UpdateScrollIndicator();
    if (FEObject* empty = FEngFindObject(MenuScreen::GetPackageName(), kEmpty)) FEngSetVisible(empty, mChoices.empty());
    ShareableBlueprint first;
    // With no choices Selected returns false and the car panel is left as it was.
    if (Selected(first)) ShowCar(first);
}

// Returns false and leaves out untouched when nothing is selected or the row's value lies beyond
// the choices.
bool FeOnlineShareSendBlueprint::Selected(ShareableBlueprint& out) const {
    ArrayDatum* d = GetSelected();
    if (d == nullptr || d->value >= mChoices.size()) return false;
    out = mChoices[d->value];
    return true;
}

// Collects the panel from several queries: name and logo depend on the car alone, while the
// blueprint name, creator and bars also depend on the slot.
void FeOnlineShareSendBlueprint::ShowCar(const ShareableBlueprint& choice) {
    const char* package = MenuScreen::GetPackageName();
    DALVehicleCommands::GetCareerOrSharedCarInfo car{choice.carHandle};
    car.Execute();
    if (FEObject* name = FEngFindObject(package, kCarName)) FEngSetLanguageHash(name, car.mNameHash);
    if (FEObject* logo = FEngFindObject(package, kCarLogo)) FEngSetTextureHash(logo, car.mLogoHash);
    DALVehicleCommands::GetBlueprintInfo info{choice.carHandle};
    info.Execute();
    const size_t slot = size_t(choice.slot);
    // Player-made text is passed as an argument, so braces in it are not read as format fields.
    FEPrintf(package, kBlueprintName, "{0:s}", slot < info.mRows.size() ? info.mRows[slot].mName : "");
    DALVehicleCommands::GetBlueprintOnlineInfo online{choice.carHandle, choice.slot};
    online.Execute();
    FEPrintf(package, kCreator, "{0:s}", online.mCreatorName);
    // The bars rate the car as the chosen blueprint builds it; a car
    // without a customisation record rates as no ride (empty bars).
    FEPlayerCarDB* db = GetPlayerCarDB();
    // Without a car database the record is null, the same case as a car that has none.
    DALVehicleCommands::GetSliderStats stats(db != nullptr ? db->FindCarByHandle(choice.carHandle) : nullptr,
                                             choice.slot);
    stats.Execute();
    for (int bar = 0; bar < kStatBars; ++bar)
        mBars.SetBar(bar, stats.mSliders[bar].label, stats.mSliders[bar].position);
}
