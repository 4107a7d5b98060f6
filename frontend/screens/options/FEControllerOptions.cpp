/*
 * Lets the player rebind the controls of the keyboard or a game controller. The state manager
 * edits the bindings held by ControllerConfig in place and keeps a copy taken when the device was
 * opened: comparing the two shows whether there are edits, and writing the copy back drops them.
 * The sub-state decides what a button does, and Refresh rebuilds the rows and texts from the live
 * bindings after a change. The screens hold no bindings of their own; they register in file-level
 * pointers, which the manager reads through Get and checks for null.
 */
#include "frontend/screens/options/FEControllerOptions.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/options/FEOptionsServices.h"

#include "core/Hash.h"

#include <cstdio>
#include <cstring>

namespace CC = ControllerConfig;
using namespace FEControllerStates;

namespace {

// Keys of the stored choices. SelectDevice writes the device index and kind, and ReadDevice reads
// them back when the flow is entered.
constexpr DALDataId kDalSwitch = 5030, kDalDeviceIndex = 5076, kDalDeviceKind = 5077;
constexpr uint32_t kRestoreText = 0x7ECC9071u, kUnsavedText = 0x90E6E300u;
constexpr uint32_t kOff = 0x70DFE5C2u, kOn = 0x417B2604u;

// Non-owning pointers to the living screens, set by their constructors and cleared by their
// destructors. They are null while no such screen exists.
FeControllerConfigPC* gConfigScreen = nullptr;
FePCControlsDialog* gControlsDialog = nullptr;

// Builds an object name from a format with one number, such as "KEY_TEXT_P%d" and 3 for
// "KEY_TEXT_P3", and looks it up by hash. Names longer than 31 characters would be cut and hash to
// something else.
FEObject* Find(FEPackage* package, const char* format, int n) {
    if (package == nullptr) return nullptr;
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return package->FindObjectByHash(FEHashUpper(name));
}

int Int(DALDataId id, int fallback) {
    return FEScreenInt(id, 0, fallback);
}

void SetInt(DALDataId id, int value) {
    ScreenDataAccess().SetInt(id, value, 0, -1, -1);
}

// The binding's text: empty for an empty binding.
std::string BindingText(int kind, int row, bool primary, int index) {
    // A missing binding and an unusable one both give the empty text, so callers need not tell
    // them apart.
    const ControllerBinding* b = CC::GetBinding(kind, row, primary, index);
    if (b == nullptr || !CC::IsUsableBinding(*b)) return std::string();
    // Zeroed so that the result is an empty string if no name is written.
    char text[260] = {};
    CC::GetBindingDisplayName(text, sizeof text, kind, *b);
    return text;
}

} // namespace

// --- the screens ---------------------------------------------------------------

KeyConfigDatum::KeyConfigDatum(int row, bool primary, uint32_t label, const char* text)
    : ArrayDatum(label, uint32_t(row * 2 + (primary ? 0 : 1))), mRow(row), mPrimary(primary) {
    CopyDatumText(mText, text);
}

// The base update runs first, even for a null item; the texts are written only when there is a
// datum to take them from. The two slots of a row share one action object, and both write the same
// label to it.
void KeyConfigSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    auto* datum = static_cast<KeyConfigDatum*>(item);
    if (datum == nullptr) return;
    FEngSetLanguageHash(mAction, datum->id);
    FEPrintfObject(mBinding, "{0:s}", datum->mText);
}

// Slots are added row by row, primary before secondary, sixteen in all. Refresh adds its data in
// the same order, which is what puts a binding in the right column.
FeControllerConfigPC::FeControllerConfigPC(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 2, 8, true, false, false) {
    for (int row = 1; row <= 8; ++row) {
        FEObject* action = Find(mPackage, "KEY_TEXT_%d", row);
        AddSlot(new KeyConfigSlot(Find(mPackage, "KEY_BOX_P%d", row), action,
                                  Find(mPackage, "KEY_TEXT_P%d", row)));
        AddSlot(new KeyConfigSlot(Find(mPackage, "KEY_BOX_S%d", row), action,
                                  Find(mPackage, "KEY_TEXT_S%d", row)));
    }
    gConfigScreen = this;
}

FeControllerConfigPC::~FeControllerConfigPC() {
    // Cleared only if this screen is still the registered one; a newer screen that has already
    // taken the pointer keeps it.
    if (gConfigScreen == this) gConfigScreen = nullptr;
}

FeControllerConfigPC* FeControllerConfigPC::Get() {
    return gConfigScreen;
}

FePCControlsDialog::FePCControlsDialog(const ScreenConstructorData& data) : MenuScreen(data) {
    gControlsDialog = this;
}

FePCControlsDialog::~FePCControlsDialog() {
    if (gControlsDialog == this) gControlsDialog = nullptr;
}

FePCControlsDialog* FePCControlsDialog::Get() {
    return gControlsDialog;
}

void FePCControlsDialog::SetBindingText(const char* text) {
    if (mPackage != nullptr) FEPrintfObject(mPackage->FindObjectByHash(kBindingObject), "{0:s}", text);
}

void FePCControlsDialog::SetActionText(const char* text) {
    if (mPackage != nullptr) FEPrintfObject(mPackage->FindObjectByHash(kActionObject), "{0:s}", text);
}

// --- the flow ------------------------------------------------------------------

PCFeControllerOptionsStateManager::PCFeControllerOptionsStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {}

PCFeControllerOptionsStateManager::~PCFeControllerOptionsStateManager() {
    // A capture still running would otherwise outlive the flow that polls it.
    if (mCapturing) CC::CancelRemap();
}

// The value from GetDeviceKind is used as a row count, capped at kRemappableRows. The cap keeps
// the rows within those that TakeCopy saves.
int PCFeControllerOptionsStateManager::RowCount() const {
    int rows = CC::GetDeviceKind(mKind, mKind == CC::kDeviceKeyboard ? 0 : mIndex);
    return rows > CC::kRemappableRows ? CC::kRemappableRows : rows;
}

void PCFeControllerOptionsStateManager::Start() {
    mSwitch = Int(kDalSwitch, 0) != 0;
    mSwitchAtEntry = mSwitch;
    SwitchToPackage(FeControllerConfigPC::kPackage, kEntering);
}

// kEntering is only passed through: it asks for a new copy and moves on to the list. The copy
// itself is taken later, in OnActivate.
void PCFeControllerOptionsStateManager::OnSubStateChanged() {
    if (mSubState != kEntering) return;
    mTakeCopy = true;
    SetSubState(kList);
}

// Entry 0 is the keyboard and entry n is controller n - 1. With two controllers connected, a
// stored index of 1 gives entry 2, while a stored index of 2 falls back to the keyboard at entry
// 0. The stored values are not corrected here.
void PCFeControllerOptionsStateManager::ReadDevice() {
    // A stored kind other than a game controller, a negative index or one
    // past the connected controllers means the keyboard.
    const int kind = Int(kDalDeviceKind, CC::kDeviceKeyboard);
    const int index = kind == CC::kDeviceController ? Int(kDalDeviceIndex, 0) : 0;
    const int count = CC::GetGameControllerCount();
    if (kind != CC::kDeviceController || index < 0 || index >= count || count == 0) {
        mKind = CC::kDeviceKeyboard;
        mIndex = 0;
        mDeviceEntry = 0;
        return;
    }
    mKind = CC::kDeviceController;
    mIndex = index;
    mDeviceEntry = index + 1;
}

// Saves two bindings per row, primary first, so a binding sits at row * 2, plus 1 for the
// secondary: the secondary of row 3 is element 7. PutCopyBack and BindingsChanged walk in this
// same order.
void PCFeControllerOptionsStateManager::TakeCopy() {
    mSaved.clear();
    for (int row = 0; row < CC::kRemappableRows; ++row)
        for (bool primary : {true, false}) {
            const ControllerBinding* b = CC::GetBinding(mKind, row, primary, mIndex);
            // A missing binding still takes a place, as an empty one, or the later elements would
            // shift.
            mSaved.push_back(b != nullptr ? *b : ControllerBinding{});
        }
}

// Writes through mKind and mIndex, so it must run while they still name the device the copy was
// taken from.
void PCFeControllerOptionsStateManager::PutCopyBack() {
    size_t i = 0;
    for (int row = 0; row < CC::kRemappableRows; ++row)
        for (bool primary : {true, false}) {
            ControllerBinding* b = CC::GetBinding(mKind, row, primary, mIndex);
            if (b != nullptr && i < mSaved.size()) *b = mSaved[i];
            // Advances for a missing binding too, to stay in step with the copy.
            ++i;
        }
}

// Compares the raw bytes of the rows the device has and stops at the first difference. A missing
// binding or an exhausted copy ends the search as unchanged.
bool PCFeControllerOptionsStateManager::BindingsChanged() const {
    size_t i = 0;
    for (int row = 0; row < RowCount(); ++row)
        for (bool primary : {true, false}) {
            const ControllerBinding* b = CC::GetBinding(mKind, row, primary, mIndex);
            if (b == nullptr || i >= mSaved.size()) return false;
            if (std::memcmp(b, &mSaved[i], sizeof(ControllerBinding)) != 0) return true;
            ++i;
        }
    return false;
}

void PCFeControllerOptionsStateManager::OnActivate() {
    // In the dialog, the datum number gives both halves of the choice: 7 is row 3 (7 / 2) and its
    // secondary binding (7 % 2 is 1).
    if (mSubState == kCapture) {
        if (FePCControlsDialog* dialog = FePCControlsDialog::Get()) {
            const int datum = SelectedDatum();
            const int row = datum / 2;
            dialog->SetBindingText(BindingText(mKind, row, datum % 2 == 0, mIndex).c_str());
            dialog->SetActionText(GetLocalizedString(CC::GetRowLabelKey(row)));
        }
        return;
    }
    if (mSubState != kList && mSubState != kEntering) return;
    // The copy is taken only when asked for. Coming back from a capture activates the list again,
    // and a new copy then would hide the edit just made.
    if (mTakeCopy) {
        ReadDevice();
        TakeCopy();
        mTakeCopy = false;
    }
    Refresh();
}

bool PCFeControllerOptionsStateManager::SwitchAvailable() const {
    return mKind == CC::kDeviceController &&
           FEOptionsServicesService::Get().ControllerSwitchAvailable(mIndex);
}

// Rebuilds names and rows before looking at the package, so GetRows and GetDeviceNames are filled
// even without a screen.
void PCFeControllerOptionsStateManager::Refresh() {
    mDeviceNames.clear();
    // The keyboard goes first, so that mDeviceEntry indexes this list directly.
    mDeviceNames.push_back(CC::GetControllerName(CC::kDeviceKeyboard, 0));
    for (int i = 0; i < CC::GetGameControllerCount(); ++i)
        mDeviceNames.push_back(CC::GetControllerName(CC::kDeviceController, i));
    FeControllerConfigPC* screen = FeControllerConfigPC::Get();
    FEPackage* package = screen != nullptr ? screen->GetPackage() : nullptr;
    FEObject* switchRow = package != nullptr ? package->FindObjectByHash(kSwitchObject) : nullptr;
    const bool available = SwitchAvailable();
    FEngSetScript(switchRow, FEHashUpper(available ? "HIDE" : "SHOW"), true);
    mSwitchAtRefresh = Int(kDalSwitch, 0);
    // Without an available switch the text reads off, whatever value is stored.
    const bool shownSwitch = available ? mSwitchAtRefresh != 0 : false;
    mRows.clear();
    for (int row = 0; row < RowCount(); ++row)
        mRows.push_back({StringHash(CC::GetRowName(row)), BindingText(mKind, row, true, mIndex),
                         BindingText(mKind, row, false, mIndex)});
    // A package can only come from an existing screen, so past this point screen is not null
    // either.
    if (package == nullptr) return;
    // The entry can lie beyond the names if a controller has gone; the text is then empty.
    FEPrintfObject(package->FindObjectByHash(kDeviceText), "{0:s}",
                   size_t(mDeviceEntry) < mDeviceNames.size() ? mDeviceNames[size_t(mDeviceEntry)].c_str()
                                                              : "");
    FEPrintfObject(package->FindObjectByHash(kSwitchText), "{0:s}",
                   GetLocalizedString(shownSwitch ? kOn : kOff));
    screen->ClearData();
    for (int row = 0; row < int(mRows.size()); ++row) {
        const Row& r = mRows[size_t(row)];
        // Two data per row, primary first: 25 rows make 50 data, and datum / 2 and datum % 2 lead
        // back to the row and the binding.
        screen->AddDatum(new KeyConfigDatum(row, true, CC::GetRowLabelKey(row), r.primary.c_str()));
        screen->AddDatum(new KeyConfigDatum(row, false, CC::GetRowLabelKey(row), r.secondary.c_str()));
    }
    screen->SetSelection(0, 0);
    screen->RefreshSlots();
}

// Takes an entry, not an index: 0 or less is the keyboard, 2 is controller index 1. The upper end
// is not checked, so the caller must keep the value within the connected controllers.
void PCFeControllerOptionsStateManager::SelectDevice(int value) {
    if (value <= 0) {
        mKind = CC::kDeviceKeyboard;
        mIndex = 0;
        mDeviceEntry = 0;
    } else {
        mKind = CC::kDeviceController;
        mIndex = value - 1;
        mDeviceEntry = value;
    }
    SetInt(kDalDeviceIndex, mIndex);
    SetInt(kDalDeviceKind, mKind);
    Refresh();
    // Copied after the device has changed, so later comparisons are against the new device's
    // bindings.
    TakeCopy();
}

// Does nothing for the keyboard or for a controller whose switch is not available; mSwitch then
// keeps its value.
void PCFeControllerOptionsStateManager::SetControllerSwitch(bool on) {
    if (!SwitchAvailable()) return;
    mSwitch = on;
    SetInt(kDalSwitch, on ? 1 : 0);
    if (on) FEOptionsServicesService::Get().ControllerSwitchOn(0);
    Refresh();
}

// Goes by the stored kind and index. A controller that is still connected gets its own default
// mapping; the other cases restore the default bindings through RestoreDefaultBindings.
void PCFeControllerOptionsStateManager::RestoreDefaults() {
    const int kind = Int(kDalDeviceKind, CC::kDeviceKeyboard);
    const int index = Int(kDalDeviceIndex, 0);
    if (kind == CC::kDeviceController && CC::GetGameControllerCount() > 0 && index >= 0 &&
        index < CC::GetGameControllerCount())
        CC::BuildDefaultControllerMapping(index);
    else
        CC::RestoreDefaultBindings();
    SetInt(kDalSwitch, 1);
    // The restored bindings are the player's new ones: they are kept (and
    // saved by the options) as a kept edit is.
    mKept = true;
    Refresh();
}

// The screen's selection comes first; with no screen, or a negative selection, the remembered
// datum is used.
int PCFeControllerOptionsStateManager::SelectedDatum() const {
    if (const FeControllerConfigPC* screen = FeControllerConfigPC::Get()) {
        const int index = screen->GetSelectedIndex();
        if (index >= 0) return index;
    }
    return mSelectedDatum;
}

void PCFeControllerOptionsStateManager::BeginCapture(int datum) {
    // Remembered before the package changes, because OnActivate asks for the selected datum again
    // and the list screen may be gone by then.
    mSelectedDatum = datum;
    const int row = datum / 2;
    if (row < 0 || row >= RowCount()) return;
    SwitchToPackage(FePCControlsDialog::kPackage, kCapture);
    CC::StartRemap(mKind, row, datum % 2 == 0, mIndex);
    // Asks whether the remap really started; Update polls only if it did.
    mCapturing = CC::IsRemapActive();
}

void PCFeControllerOptionsStateManager::OnUnhandledPadMessage(uint32_t message) {
    if (message == FEStateMessages::kAcceptReleased && mSubState == kList) BeginCapture(SelectedDatum());
}

// Polls the capture until it ends, then returns to the list. No new copy is requested, so the
// captured binding counts as an edit.
void PCFeControllerOptionsStateManager::Update() {
    if (mSubState != kCapture || !mCapturing) return;
    CC::ProcessRemapCapture();
    if (CC::IsRemapActive()) return;
    mCapturing = false;
    SwitchToPackage(FeControllerConfigPC::kPackage, kList);
    Refresh();
}

void PCFeControllerOptionsStateManager::OnButtonPressed4() {
    if (mSubState != kList) return;
    const int datum = SelectedDatum();
    // An empty list or an outdated selection can point past the device's last row.
    if (datum / 2 >= RowCount()) return;
    CC::ClearBinding(mKind, datum / 2, datum % 2 == 0, mIndex);
    Refresh();
}

void PCFeControllerOptionsStateManager::OnButtonPressed5() {
    if (mSubState == kList) ShowSubState(kRestoreQuestion);
}

// Stops at entry 0, the keyboard. Its counterpart stops at the controller count, which is the last
// controller's entry.
void PCFeControllerOptionsStateManager::OnLeftTriggerPressed() {
    if (mDeviceEntry <= 0) return;
    --mDeviceEntry;
    ChooseDevice();
}

void PCFeControllerOptionsStateManager::OnRightTriggerPressed() {
    if (mDeviceEntry >= CC::GetGameControllerCount()) return;
    ++mDeviceEntry;
    ChooseDevice();
}

// At this point mDeviceEntry is already the new device, while mKind and mIndex still name the old
// one until SelectDevice runs. That is why BindingsChanged still checks the device being left.
void PCFeControllerOptionsStateManager::ChooseDevice() {
    // Edits of the device left are kept or dropped first.
    if (!BindingsChanged())
        SelectDevice(mDeviceEntry);
    else
        ShowSubState(kDeviceChangeQuestion);
}

void PCFeControllerOptionsStateManager::ShowState() {
    switch (mSubState) {
    case kRestoreQuestion:
        FEShowDialogCancelOK(GetLocalizedString(kRestoreText));
        break;
    case kDeviceChangeQuestion:
    case kLeaveQuestion:
        FEShowDialogChoice(GetLocalizedString(kUnsavedText));
        break;
    default:
        break;
    }
}

// The result is 1 if edits or restored defaults were kept, otherwise 0.
void PCFeControllerOptionsStateManager::Leave() {
    // The screens this flow showed go with it: a parent that pushed it (the
    // demonstration's map and pause menu) shows its own package again only
    // by their going.
    ExitWithResult(mKept ? 1 : 0, true);
}

void PCFeControllerOptionsStateManager::OnAccept() {
    if (mSubState == kSwitchRow) {
        SetControllerSwitch(mSwitch);
    } else if (mSubState == kDeviceRow) {
        ChooseDevice();
    }
}

void PCFeControllerOptionsStateManager::OnBack() {
    switch (mSubState) {
    case kList:
        if (!BindingsChanged())
            Leave();
        else
            ShowSubState(kLeaveQuestion);
        break;
    case kSwitchRow:
    case kDeviceRow:
        SetSubState(kList);
        break;
    case kRestoreQuestion:
        GoBackToState(kEntering);
        break;
    case kCapture:
        // Cancels only a capture that is still running, then clears the flag so that Update stops
        // polling.
        if (mCapturing) CC::CancelRemap();
        mCapturing = false;
        SwitchToPackage(FeControllerConfigPC::kPackage, kList);
        break;
    case kDeviceChangeQuestion:
    case kLeaveQuestion:
        GoBackToState(kList);
        break;
    default:
        break;
    }
}

void PCFeControllerOptionsStateManager::OnButtonSelected(uint32_t button) {
    const int index = FEDialogButtonIndex(button);
    switch (mSubState) {
    case kRestoreQuestion:
        // Button 1 confirms; another button leaves the bindings alone.
        if (index == 1) RestoreDefaults();
        GoBackToState(kEntering);
        break;
    case kDeviceChangeQuestion:
        // Button 0 drops the edits and button 1 keeps them. This has to happen before
        // SelectDevice, which changes the device PutCopyBack writes to and replaces the copy.
        if (index == 0)
            PutCopyBack();
        else if (index == 1)
            mKept = true;
        SelectDevice(mDeviceEntry);
        GoBackToState(kEntering);
        break;
    case kLeaveQuestion:
        if (index == 0) {
            PutCopyBack();
            SetInt(kDalSwitch, mSwitchAtRefresh);
            Refresh();
        } else if (index == 1) {
            // Keeping needs no write, since the edits are already in the live bindings; the flag
            // only changes the result Leave reports.
            mKept = true;
        }
        Leave();
        break;
    default:
        break;
    }
}

namespace {
FEStateManager* MakeController(const FEFlowRequest& r) {
    return new PCFeControllerOptionsStateManager(r.parent, r.entryValue);
}
MenuScreen* CreateConfig(const ScreenConstructorData& data) {
    return new FeControllerConfigPC(data);
}
MenuScreen* CreateRemapDialog(const ScreenConstructorData& data) {
    return new FePCControlsDialog(data);
}
} // namespace

// Ties the flow name and the two package names to their creators. It has to run before the flow is
// requested by name or switches to either package.
void RegisterControllerOptions() {
    FEFlows::Register(PCFeControllerOptionsStateManager::kFlowName, &MakeController);
    RegisterScreenFactory(FeControllerConfigPC::kPackage, &CreateConfig);
    RegisterScreenFactory(FePCControlsDialog::kPackage, &CreateRemapDialog);
}
