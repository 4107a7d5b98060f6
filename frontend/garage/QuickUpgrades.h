#pragma once
// The quick upgrades of the customise flow: performance packages bought in
// one step. A power package holds, for one performance level, the engine,
// drivetrain, forced-induction and nitrous parts of that level; a handling
// package the suspension, brakes and tyres. A package costs what its parts
// cost (the parts the car owns already count nothing), so an upgrade is
// never free; buying it writes every part into the blueprint.
#include "core/Hash.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>

namespace Garage {

inline constexpr int kPowerPackageSlots[4] = {124, 123, 125, 131};
inline constexpr int kHandlingPackageSlots[3] = {144, 10, 146};
// The front brakes pair with the rear ones.
inline constexpr int kBrakeFrontSlot = 10, kBrakeRearSlot = 11;
// What a package row is named: the menu entries' own labels.
inline constexpr uint32_t kPowerPackageName = 0xF55E8855, kHandlingPackageName = 0xFE8F9B0D;

class UpgradePackagePart final : public GroupSelectablePart {
public:
    // kind 0 power, 1 handling; level 1 and above.
    UpgradePackagePart(int kind, int level);
    UpgradePackagePart(const UpgradePackagePart& other) = default;

    ISelectablePart* Clone() const override;
    void Preview(bool deferred) const override;
    uint32_t GetNameKey() const override;
    uint32_t GetCartDescriptionKey() const override { return GetNameKey(); }
    // The members the session does not own, summed (saturating).
    uint32_t GetPrice() const override;
    int GetLevel() const override { return mLevel; }
    bool IsStockLevel() const override { return false; }
    bool IsUnlocked() const override;
    bool IsOwnedByCarRecord(const FECustomizationRecord* record) const override;
    bool IsInBlueprint(const FECustomizationRecord* record, int blueprint) const override;
    // All parts or none: each is first tried on a copy of the blueprint, so
    // that a part the car cannot take leaves none of the others in it
    // unpaid.
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    int GetKind() const { return mKind; }

private:
    int mKind;
    int mLevel;
};

// The packages of a kind made from per-slot part lists (one list per slot
// of the kind, in the kind's slot order): one package per level above 0
// that any list offers, holding each list's first part of that level, in
// rising level order.
void MakeUpgradePackages(SelectablePartList* out, int kind, SelectablePartList* const* slotLists, int lists);
// The same from the edited car's part lists.
void BuildQuickUpgradeList(SelectablePartList* out, int kind);

} // namespace Garage
