/*
 * Builds upgrade packages, each a group with at most one part of the same level from each slot
 * list, and fills the garage part list with them. BuildQuickUpgradeList collects the parts slot by
 * slot, MakeUpgradePackages groups them by level, and FillQuickUpgrade shows the result. A package
 * stores only its kind and level beyond the group; its price, lock, ownership and fitted state are
 * worked out from the members at each call.
 */
#include "frontend/garage/QuickUpgrades.h"

#include "car/CarSlotID.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizePartList.h"
#include "frontend/garage/FECustomizeStateManager.h"

#include <limits>
#include <new>
#include <set>

namespace Garage {

namespace {
uint32_t PackageKey(int kind) {
    // Any kind other than 0 gets the handling key; BuildQuickUpgradeList lets only 0 and 1
    // through.
    return kind == 0 ? StringHash("QuickUpgradePowerPackage") : StringHash("QuickUpgradeHandlingPackage");
}
} // namespace

UpgradePackagePart::UpgradePackagePart(int kind, int level)
    : GroupSelectablePart(PackageKey(kind)), mKind(kind), mLevel(level) {}

ISelectablePart* UpgradePackagePart::Clone() const {
    return new (std::nothrow) UpgradePackagePart(*this);
}

void UpgradePackagePart::Preview(bool deferred) const {
    CustomizeSession& session = CustomizeSession::Get();
    session.PushPreview(new (std::nothrow) UpgradePackagePart(*this), 0);
    // The preview is pushed either way; only the rebuild depends on there being a garage display.
    if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
}

uint32_t UpgradePackagePart::GetNameKey() const {
    return mKind == 0 ? kPowerPackageName : kHandlingPackageName;
}

uint32_t UpgradePackagePart::GetPrice() const {
    const CustomizeSession& session = CustomizeSession::Get();
    // Owned members cost nothing: parts at 500, 300 and 200 with the first one owned come to 500.
    // The sum is 64-bit so that it cannot wrap before it is capped at the largest 32-bit price.
    uint64_t total = 0;
    for (const ISelectablePart* m : Members())
        if (m != nullptr && !session.IsOwned(m)) total += m->GetPrice();
    return total > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : uint32_t(total);
}

// One locked member locks the package. Null members are skipped and an empty package counts as
// unlocked, unlike the ownership and blueprint tests below.
bool UpgradePackagePart::IsUnlocked() const {
    for (const ISelectablePart* m : Members())
        if (m != nullptr && !m->IsUnlocked()) return false;
    return true;
}

bool UpgradePackagePart::IsOwnedByCarRecord(const FECustomizationRecord* record) const {
    // Without this an empty package would pass the loop and count as owned.
    if (Members().empty()) return false;
    for (const ISelectablePart* m : Members())
        if (m == nullptr || !m->IsOwnedByCarRecord(record)) return false;
    return true;
}

bool UpgradePackagePart::IsInBlueprint(const FECustomizationRecord* record, int blueprint) const {
    if (Members().empty()) return false;
    for (const ISelectablePart* m : Members())
        if (m == nullptr || !m->IsInBlueprint(record, blueprint)) return false;
    return true;
}

bool UpgradePackagePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || !FECustomizationRecord::ValidSlot(blueprint) || Members().empty()) return false;
    // Members are tried on a copy first, so one that does not fit makes the call fail before the
    // record is touched. The copy is carried from member to member, so each is tried with the
    // earlier ones in place.
    FEBlueprint scratch = record->mBlueprints[blueprint];
    for (const ISelectablePart* m : Members()) {
        const CarPart* part = m != nullptr ? m->GetCarPart() : nullptr;
        if (part == nullptr) return false;
        // A body part is not tried on the copy; its kit number is checked against the limit
        // instead.
        const bool fits =
            m->GetSlot() == kCarSlotBody
                ? part->mKitNumber <= kMaxOwnedKitNumber
                : GetFECarDataSource().SetPartFromCarPart(record->mCarTypeKey, &scratch, m->GetSlot(), part);
        if (!fits) return false;
    }
    return GroupSelectablePart::WriteToCarRecord(record, blueprint);
}

void MakeUpgradePackages(SelectablePartList* out, int kind, SelectablePartList* const* slotLists, int lists) {
    if (out == nullptr || slotLists == nullptr) return;
    // The set drops repeated levels and yields them in ascending order, which becomes the order of
    // the rows. Lists with levels 1, 2 and 2, 3 give three packages, of one, two and one members.
    // Parts of level 0 or below join none.
    std::set<int> levels;
    for (int i = 0; i < lists; ++i)
        if (slotLists[i] != nullptr)
            for (const ISelectablePart* p = slotLists[i]->First(); p != nullptr; p = p->mNext)
                if (p->GetLevel() > 0) levels.insert(p->GetLevel());
    for (int level : levels) {
        auto* package = new (std::nothrow) UpgradePackagePart(kind, level);
        if (package == nullptr) continue;
        for (int i = 0; i < lists; ++i) {
            if (slotLists[i] == nullptr) continue;
            // The first part of the level in list order stands for its slot; later ones of that
            // level are passed over.
            for (const ISelectablePart* p = slotLists[i]->First(); p != nullptr; p = p->mNext)
                if (p->GetLevel() == level) {
                    package->AddOrReplace(p);
                    break;
                }
        }
        out->Append(package);
    }
}

void BuildQuickUpgradeList(SelectablePartList* out, int kind) {
    if (out == nullptr || kind < 0 || kind > 1) return;
    const int* slots = kind == 0 ? kPowerPackageSlots : kHandlingPackageSlots;
    const int count = kind == 0 ? 4 : 3;
    SelectablePartList perSlot[4];
    SelectablePartList* lists[4] = {};
    for (int i = 0; i < count; ++i) {
        // The front brake slot is listed together with the rear one as its pair; the other slots
        // have none.
        const int paired = slots[i] == kBrakeFrontSlot ? kBrakeRearSlot : kNoSlot;
        BuildUpgradePartList(&perSlot[i], slots[i], paired, nullptr);
        lists[i] = &perSlot[i];
    }
    MakeUpgradePackages(out, kind, lists, count);
}

void GaragePartList::FillQuickUpgrade(int kind) {
    // Packages are appended, so without the clear the old rows would stay ahead of the new ones.
    mParts.Clear();
    mFocused = 0;
    mPreviewOnFocus = false;
    PrepareRating();
    BuildQuickUpgradeList(&mParts, kind);
    Focus(0);
    // Focusing the first row shows the rows; an empty list shows here.
    if (mParts.Count() == 0) RefreshPartListScreen(*this);
}

} // namespace Garage
