/*
 * Runs the screen where the player buys repair and total-repair markers, with a third row that
 * only shows the car markers owned. Up and down change a basket held in mBuyRepair and
 * mBuyTotalRepair, and left and right move between rows; cash and markers stay untouched until
 * Purchase. Accept and back lead to dialogs whose answers arrive in OnButtonSelected. A confirmed
 * purchase goes on to a memory-card child flow, and its end returns to the parent. The screen
 * class only turns row messages into sub-states of the live flow, which it finds through Get().
 */
#include "frontend/screens/career/FEMarkerManagement.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"

#include <cstdio>

namespace {

using State = FEMarkerManagementStateManager::State;

FEMarkerManagementStateManager* gMarkerFlow = nullptr;

constexpr DALDataId kDalCash = 6005;
constexpr uint32_t kPriceFormat = 0xF070F6B8u, kCashFormat = 0x40F7F28Du;
// kCountLines is indexed by row number less one.
constexpr uint32_t kRepairPriceLine = 0x7A4D5975u, kTotalPriceLine = 0x3281C256u, kBasketLine = 0xB5782F3Cu,
                   kCashLine = 0x4A9293A0u, kCountLines[3] = {0x43099725u, 0x43099726u, 0x43099727u};
// In each pair the first arrow stands for adding a marker and the second for taking one out of the
// basket.
constexpr uint32_t kRepairArrows[2] = {0x948DB070u, 0x90FE8D63u},
                   kTotalArrows[2] = {0xA792E231u, 0x14126CC4u};
constexpr uint32_t kDiscardText = 0x08E23BADu, kPurchaseText = 0xE0DA7A89u, kNotEnoughText = 0xA48915BAu;
// The memory-card save of the career after a purchase.
constexpr int kCareerSaveMode = 18;

FEObject* Object(uint32_t hash) {
    return FEngFindObject(FEMarkerManagement::kPackage, hash);
}

void Script(uint32_t hash, bool highlight) {
    FEngSetScript(Object(hash), FEHashUpper(highlight ? "HIGHLIGHT" : "UNHIGHLIGHT"), true);
}

// A reward marker of the type added, within the cap every redemption keeps.
void Redeem(int32_t type) {
    // The count is read anew for each marker, so a run of redemptions stops adding once the cap is
    // reached. Without a manager nothing is added.
    FEMarkerManager* markers = GetFEMarkerManager();
    if (markers != nullptr && markers->CountMarkersOfType(type) < FEMarkerManagementStateManager::kMaxOwned)
        markers->AddMarker(type);
}

} // namespace

FEMarkerManagement::FEMarkerManagement(const ScreenConstructorData& data) : MenuScreen(data) {}

void FEMarkerManagement::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                             FEPackage* package) {
    // The base screen handles the message first; the row messages are then matched on top of that.
    // Message 0 selects sub-state 1, and without a live flow the message has no further effect.
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    for (int row = 0; row < 3; ++row)
        if (message == kRowMessages[row])
            if (FEMarkerManagementStateManager* flow = FEMarkerManagementStateManager::Get())
                flow->SetSubState(row + 1);
}

FEMarkerManagementStateManager::FEMarkerManagementStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {
    gMarkerFlow = this;
}

FEMarkerManagementStateManager::~FEMarkerManagementStateManager() {
    // Cleared only if it still points here, so that a flow created later keeps its place.
    if (gMarkerFlow == this) gMarkerFlow = nullptr;
}

FEMarkerManagementStateManager* FEMarkerManagementStateManager::Get() {
    return gMarkerFlow;
}

int FEMarkerManagementStateManager::GetOwned(int32_t type) const {
    // Answers from the counts held by the flow, not from the marker manager. Any type other than
    // the two repair types gives the car count.
    return type == kRepairType ? mOwnedRepair : type == kTotalRepairType ? mOwnedTotalRepair : mOwnedCar;
}

void FEMarkerManagementStateManager::Start() {
    SwitchToPackage(FEMarkerManagement::kPackage, kComing);
}

void FEMarkerManagementStateManager::OnActivate() {
    // Only the first arrival is handled; an activation in a later sub-state must not throw the
    // player back to the repair row.
    if (mSubState != kComing) return;
    if (!mRefreshed) Refresh();
    mRefreshed = true;
    SetSubState(kRepairRow);
}

void FEMarkerManagementStateManager::Refresh() {
    int cash = 0;
    // A failed read or a negative balance counts as no cash. Without the test a negative value
    // would turn into a huge unsigned one and make everything affordable.
    mCash = ScreenDataAccess().GetInt(kDalCash, &cash, -1, -1, -1) && cash > 0 ? uint32_t(cash) : 0;
    const FEMarkerManager* markers = GetFEMarkerManager();
    mOwnedRepair = markers != nullptr ? markers->CountMarkersOfType(kRepairType) : 0;
    mOwnedTotalRepair = markers != nullptr ? markers->CountMarkersOfType(kTotalRepairType) : 0;
    mOwnedCar = markers != nullptr ? markers->CountMarkersOfType(kCarType) : 0;
    PrintRow(1);
    PrintRow(2);
    FEPrintfObject(Object(kCashLine), GetLocalizedString(kCashFormat), int(mCash));
    // Printed here because car markers cannot be bought, so PrintRow has no line for them.
    FEPrintfObject(Object(kCountLines[2]), "X {0:d}", mOwnedCar);
}

void FEMarkerManagementStateManager::PrintRow(int row) {
    if (row == 1) {
        FEPrintfObject(Object(kRepairPriceLine), GetLocalizedString(kPriceFormat), int(mBuyRepair),
                       int(kRepairPrice));
        // Shows what the player would own after buying: 2 owned and 1 in the basket print as "X
        // 3".
        FEPrintfObject(Object(kCountLines[0]), "X {0:d}", mOwnedRepair + int(mBuyRepair));
    } else if (row == 2) {
        FEPrintfObject(Object(kTotalPriceLine), GetLocalizedString(kPriceFormat), int(mBuyTotalRepair),
                       int(kTotalRepairPrice));
        FEPrintfObject(Object(kCountLines[1]), "X {0:d}", mOwnedTotalRepair + int(mBuyTotalRepair));
    }
    // The basket total covers both kinds, so it is printed again whichever row changed.
    FEPrintfObject(Object(kBasketLine), GetLocalizedString(kCashFormat), int(BasketCost()));
}

void FEMarkerManagementStateManager::DrawArrows(int row) {
    // On the car row all four arrows go dark, as nothing there can be added or taken away.
    const bool affordable = BasketCost() < mCash;
    Script(kRepairArrows[0], row == 1 && affordable);
    Script(kRepairArrows[1], row == 1 && mBuyRepair > 0);
    Script(kTotalArrows[0], row == 2 && affordable);
    Script(kTotalArrows[1], row == 2 && mBuyTotalRepair > 0);
}

void FEMarkerManagementStateManager::Send(const char* format, int n) const {
    // The longest name sent, "UNHIGHLIGHT_MARKER_3", takes 21 bytes with its terminator.
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(FEHashUpper(name), FEMarkerManagement::kPackage,
                           reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
}

void FEMarkerManagementStateManager::OnSubStateChanged() {
    // Dialogs, saving and the opening sub-state have no row to light.
    if (mSubState < kRepairRow || mSubState > kCarRow) return;
    // All rows are put out first, so the code need not know which one was lit before.
    for (int row = 1; row <= 3; ++row)
        Send("UNHIGHLIGHT_MARKER_%d", row);
    Send("HIGHLIGHT_MARKER_%d", mSubState);
    DrawArrows(mSubState);
}

void FEMarkerManagementStateManager::OnUp() {
    // Each addition is priced against the whole basket, in units of 5,000.
    const uint64_t units = uint64_t(mBuyRepair) + 2 * uint64_t(mBuyTotalRepair);
    if (mSubState == kRepairRow) {
        // A total repair counts as two units, which ties its price to twice kRepairPrice. With
        // 20,000 cash and one of each in the basket (3 units), another repair needs 20,000 and
        // passes, while another total repair needs 25,000 and is refused. The sum is done in 64
        // bits so that it cannot wrap, and the cap counts owned and basket markers together.
        if ((units + 1) * kRepairPrice <= mCash && mOwnedRepair + int64_t(mBuyRepair) < kMaxOwned) {
            ++mBuyRepair;
            FEPlayEventSound(6);
        } else {
            FEPlayEventSound(21);
        }
    } else if (mSubState == kTotalRow) {
        if ((units + 2) * kRepairPrice <= mCash && mOwnedTotalRepair + int64_t(mBuyTotalRepair) < kMaxOwned) {
            ++mBuyTotalRepair;
            FEPlayEventSound(6);
        } else {
            FEPlayEventSound(21);
        }
    } else {
        // The car row and the dialogs ignore the button, without even the refusal sound.
        return;
    }
    PrintRow(mSubState);
    DrawArrows(mSubState);
}

void FEMarkerManagementStateManager::OnDown() {
    uint32_t* count = mSubState == kRepairRow  ? &mBuyRepair
                      : mSubState == kTotalRow ? &mBuyTotalRepair
                                               : nullptr;
    if (count == nullptr) return;
    // The counts are unsigned: stepping below zero would wrap to a huge number.
    if (*count > 0) {
        --*count;
        FEPlayEventSound(5);
    } else {
        FEPlayEventSound(20);
    }
    PrintRow(mSubState);
    DrawArrows(mSubState);
}

void FEMarkerManagementStateManager::OnLeft(uint32_t) {
    if (mSubState < kRepairRow || mSubState > kCarRow) return;
    FEPlayEventSound(7);
    // Wraps from the first row to the last. The step by one relies on the three row sub-states
    // being consecutive numbers.
    SetSubState(mSubState == kRepairRow ? kCarRow : mSubState - 1);
}

void FEMarkerManagementStateManager::OnRight(uint32_t) {
    if (mSubState < kRepairRow || mSubState > kCarRow) return;
    FEPlayEventSound(8);
    SetSubState(mSubState == kCarRow ? kRepairRow : mSubState + 1);
}

void FEMarkerManagementStateManager::OnAccept() {
    // An empty basket is ignored in silence. Accept buys the whole basket from any row, the car
    // row included.
    if (mSubState < kRepairRow || mSubState > kCarRow || BasketCost() == 0) return;
    FEPlayEventSound(1);
    ShowSubState(kPurchase);
}

void FEMarkerManagementStateManager::OnBack() {
    if (mSubState < kRepairRow || mSubState > kCarRow) return;
    // A basket with something in it is not dropped without asking; an empty one leaves at once.
    if (BasketCost() != 0) {
        ShowSubState(kDiscard);
        return;
    }
    FEPlayEventSound(2);
    ReturnToParent(true);
}

bool FEMarkerManagementStateManager::Purchase() {
    const uint32_t cost = BasketCost();
    // Checked before anything changes, so a refusal leaves markers, cash and basket as they were,
    // and the subtraction below cannot wrap.
    if (cost > mCash) return false;
    for (uint32_t i = 0; i < mBuyRepair; ++i)
        Redeem(kRepairType);
    for (uint32_t i = 0; i < mBuyTotalRepair; ++i)
        Redeem(kTotalRepairType);
    mCash -= cost;
    ScreenDataAccess().SetInt(kDalCash, int(mCash), -1, -1, -1);
    mOwnedRepair += int(mBuyRepair);
    mOwnedTotalRepair += int(mBuyTotalRepair);
    // Emptied last, because the loops and the owned counts above still read the basket.
    mBuyRepair = mBuyTotalRepair = 0;
    return true;
}

void FEMarkerManagementStateManager::ShowState() {
    if (mSubState == kDiscard || mSubState == kPurchase) {
        // The row highlight is put out while a dialog is up.
        for (int row = 1; row <= 3; ++row)
            Send("UNHIGHLIGHT_MARKER_%d", row);
        FEShowDialogCancelOK(GetLocalizedString(mSubState == kDiscard ? kDiscardText : kPurchaseText));
    } else if (mSubState == kNotEnough) {
        FEShowDialogOK(GetLocalizedString(kNotEnoughText));
    }
}

void FEMarkerManagementStateManager::OnButtonSelected(uint32_t button) {
    const bool second = FEIsConfirmButton(button);
    switch (mSubState) {
    case kDiscard:
        if (second)
            ReturnToParent(true);
        else
            GoBackToState(mPreviousSubState);
        break;
    case kPurchase:
        if (!second) {
            GoBackToState(mPreviousSubState);
        } else if (Purchase()) {
            // The purchase is already made at this point. If no memory-card flow can be created,
            // this flow closes without that save.
            if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, kCareerSaveMode}))
                PushChild(card, kSaving);
            else
                ReturnToParent(true);
        } else {
            // The row to return to is kept in its own field before the notice replaces the
            // purchase dialog; closing the notice reads this field, not mPreviousSubState.
            mNoticeReturnState = mPreviousSubState;
            ShowSubState(kNotEnough);
        }
        break;
    case kNotEnough:
        GoBackToState(mNoticeReturnState);
        break;
    default:
        break;
    }
}

void FEMarkerManagementStateManager::OnChildFinished(int) {
    // The child's result is ignored: whether or not the save worked, the flow ends.
    if (mSubState == kSaving) ReturnToParent(true);
}

namespace {
FEStateManager* MakeMarkerFlow(const FEFlowRequest& r) {
    return new FEMarkerManagementStateManager(r.parent, r.entryValue);
}
MenuScreen* CreateMarkerScreen(const ScreenConstructorData& data) {
    return new FEMarkerManagement(data);
}
} // namespace

// Flow and screen are registered separately: the flow is created by its name, and the screen
// factory is keyed by the package that Start switches to.
void RegisterMarkerManagement() {
    FEFlows::Register(FEMarkerManagementStateManager::kFlowName, &MakeMarkerFlow);
    RegisterScreenFactory(FEMarkerManagement::kPackage, &CreateMarkerScreen);
}
