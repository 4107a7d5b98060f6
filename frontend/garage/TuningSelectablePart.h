#pragma once
// The tuning choice of the garage: the car's slider positions in the four
// tuning categories, within the ranges its installed performance parts
// unlock, and the suspension balance (the ride-drop word of a configuration
// and a blueprint). The cart buys it like any part; outside the garage it is
// written straight into the car's blueprint.
#include "attrib/Types.h"
#include "core/Hash.h"
#include "frontend/garage/SelectableParts.h"
#include "frontend/garage/TuningRules.h"

#include <cstddef>
#include <cstdint>
#include <map>

struct FEPlayerCarEntry;

namespace Garage {

// One slider record of a tuning category's list (attribute 0x27025C30 of
// a collection of class 0xCC5C3A32): the slider reference, then its key,
// label and description keys and its stored range.
struct FETuningSliderRecord {
    uint32_t mClassKey;
    uint32_t mCollectionKey;
    uint32_t mReferenceSlot; // the reference's cache slot, never read
    uint32_t mKey;
    uint32_t mLabelKey;
    uint32_t mDescriptionKey;
    float mLower;
    float mUpper;
};
static_assert(sizeof(FETuningSliderRecord) == 32);
static_assert(offsetof(FETuningSliderRecord, mKey) == 12 && offsetof(FETuningSliderRecord, mLower) == 24);

// The category words; each names its collection by StringToKey.
inline constexpr const char* kTuningCategoryNames[kNumTuningCategories] = {"suspension", "engine",
                                                                           "drivetrain", "brakes"};
// Slider records of a category: 0 for a category outside 0-3 or without a
// list. A short element reads its bytes and zeros beyond.
int GetTuningSliderCount(int category);
bool GetTuningSliderRecord(int category, int index, FETuningSliderRecord* out);

struct TuningRange {
    float mLower = 0.0f;
    float mUpper = 0.0f;
};

class TuningSelectablePart final : public ISelectablePart {
public:
    static constexpr uint32_t kKey = StringHash("TuningSelectablePart");
    static constexpr float kDefaultBalance = 0.5f;

    // Balance 0.5, then the car's blueprint values.
    TuningSelectablePart(FEPlayerCarEntry* car, int blueprint);
    TuningSelectablePart(const TuningSelectablePart& other) = default;

    uint32_t GetKey() const override { return kKey; }
    uint32_t GetIdentityKey() const override { return kKey; }
    ISelectablePart* Clone() const override;
    bool ApplyToRideInfo(RideInfo* ride) const override;
    bool WriteToCarRecord(FECustomizationRecord* record, int blueprint) const override;
    void Preview(bool deferred) const override;
    bool IsStockLevel() const override { return false; }

    // Empties the values and takes the car's stored balance and every
    // non-zero blueprint value.
    void LoadFromBlueprint();
    // Empties the values, balance 0.5 (the reset question's answer).
    void Reset();
    // The ranges the configuration's parts unlock and its balance word.
    void RefreshFromRideInfo(const RideInfo& ride);
    // A category's slider record of that index: value (0 when unset) and
    // its unlocked range (0..0 when none); false without such a record.
    bool GetSliderValueAndRange(int category, int index, float* value, float* lower, float* upper,
                                FETuningSliderRecord* record = nullptr) const;
    void SetValue(const Attrib::RefSpec& slider, float value);
    // One slider's unlocked range, as a configuration's parts give it.
    void SetRange(const Attrib::RefSpec& slider, float lower, float upper) {
        mRanges[slider] = TuningRange{lower, upper};
    }
    float GetValue(const Attrib::RefSpec& slider) const;
    float GetBalance() const { return mBalance; }
    void SetBalance(float balance) { mBalance = balance; }
    FEPlayerCarEntry* GetCar() const { return mCar; }
    int GetBlueprint() const { return mBlueprint; }
    const std::map<Attrib::RefSpec, float>& Values() const { return mValues; }

private:
    std::map<Attrib::RefSpec, float> mValues;
    std::map<Attrib::RefSpec, TuningRange> mRanges;
    float mBalance = kDefaultBalance;
    FEPlayerCarEntry* mCar;
    int mBlueprint;
};

// The gear sliders a configuration's gearbox allows: its transmission's
// gear-ratio list less 2, or 6 when no physics collection can be built.
int GetForwardGearCount(const RideInfo& ride, uint32_t vehicleKey);

} // namespace Garage
