/*
 * Carries a car's slider values, unlocked ranges and balance between its blueprint, a ride
 * configuration and the cart. One walk over the database's slider records drives loading, applying
 * and writing back, so all three cover the same sliders. Values are keyed by slider reference, and
 * a missing one reads as 0. Loading does not fill the ranges: they come from RefreshFromRideInfo
 * or SetRange and read as 0 to 0 until then. CustomizeSession::GetTuningPart ties this together by
 * finding or creating the cart's item and returning a refreshed copy.
 */
#include "frontend/garage/TuningSelectablePart.h"

#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/config/MorphZones.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/garage/CustomizeSession.h"
#include "vehicle/performance/Upgrades.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstring>
#include <new>

namespace Garage {

// The garage and the physics code each define this key; the build stops if the two ever differ.
static_assert(Physics::VehicleKey::kGearRatio == kGearRatioKey);

namespace {

Attrib::Attribute CategoryList(const Attrib::Instance& inst) {
    return inst.Get(kTuningSliderListKey);
}

const Attrib::Collection* CategoryCollection(int category) {
    // Guards the index into the name table below; callers see null as a category without sliders.
    if (category < 0 || category >= kNumTuningCategories) return nullptr;
    return Attrib::FindCollection(kTuningClassKey, Attrib::StringToKey(kTuningCategoryNames[category]));
}

// Calls f(record) for every slider record of every category.
template <typename F> void ForEachSlider(F&& f) {
    for (int category = 0; category < kNumTuningCategories; ++category) {
        const int n = GetTuningSliderCount(category);
        for (int i = 0; i < n; ++i) {
            FETuningSliderRecord record;
            // A record that cannot be read is skipped, so the callback never receives a zeroed
            // one.
            if (GetTuningSliderRecord(category, i, &record)) f(record);
        }
    }
}

Attrib::RefSpec SliderRef(const FETuningSliderRecord& record) {
    return Attrib::RefSpec(record.mClassKey, record.mCollectionKey);
}

} // namespace

int GetTuningSliderCount(int category) {
    const Attrib::Collection* c = CategoryCollection(category);
    if (c == nullptr) return 0;
    const Attrib::Instance inst(c);
    const Attrib::Attribute list = CategoryList(inst);
    return list.IsValid() ? int(list.GetLength()) : 0;
}

bool GetTuningSliderRecord(int category, int index, FETuningSliderRecord* out) {
    if (out == nullptr) return false;
    // Cleared before any check can fail, so a caller that ignores the result still holds a defined
    // record. GetSliderValueAndRange depends on this.
    std::memset(out, 0, sizeof(*out));
    const Attrib::Collection* c = CategoryCollection(category);
    if (c == nullptr || index < 0) return false;
    const Attrib::Instance inst(c);
    const Attrib::Attribute list = CategoryList(inst);
    if (!list.IsValid() || uint32_t(index) >= list.GetLength()) return false;
    const void* element = list.GetElementPointer(uint32_t(index));
    if (element == nullptr) return false;
    const uint32_t size = list.mNode->mDefinition->GetElementSize();
    // Copies the smaller of the two sizes. A 24-byte element fills the fields up to the
    // description key and leaves both limits 0; a longer element loses its tail.
    std::memcpy(out, element, size < sizeof(*out) ? size : sizeof(*out));
    return true;
}

TuningSelectablePart::TuningSelectablePart(FEPlayerCarEntry* car, int blueprint)
    : mCar(car), mBlueprint(blueprint) {
    LoadFromBlueprint();
}

ISelectablePart* TuningSelectablePart::Clone() const {
    return new (std::nothrow) TuningSelectablePart(*this);
}

void TuningSelectablePart::Reset() {
    mValues.clear();
    mBalance = kDefaultBalance;
}

void TuningSelectablePart::LoadFromBlueprint() {
    // Resetting first means that each early return below leaves defaults, not values from an
    // earlier load.
    Reset();
    if (mCar == nullptr) return;
    mBalance = mCar->GetRideDrop(mBlueprint);
    const FECustomizationRecord* record = mCar->GetCustomization();
    if (record == nullptr || !FECustomizationRecord::ValidSlot(mBlueprint)) return;
    const FEBlueprint& bp = record->mBlueprints[mBlueprint];
    ForEachSlider([&](const FETuningSliderRecord& r) {
        const float v = Morphsmith::GetBlueprintTuningValue(bp, r.mClassKey, r.mCollectionKey);
        // Zeros need no entry, because GetValue already returns 0 for a slider that is absent.
        if (v != 0.0f) mValues[SliderRef(r)] = v;
    });
}

bool TuningSelectablePart::ApplyToRideInfo(RideInfo* ride) const {
    if (ride == nullptr) return false;
    // Unset sliders are written as 0 too. Skipping them would leave an older setting in the
    // configuration.
    ForEachSlider([&](const FETuningSliderRecord& r) {
        Morphsmith::SetTuningValue(*ride, r.mClassKey, r.mCollectionKey, GetValue(SliderRef(r)));
    });
    ride->mEffectScale = mBalance;
    return true;
}

// The slot comes from the argument, not from mBlueprint, so the choice can be stored in another
// blueprint than the one it was loaded from.
bool TuningSelectablePart::WriteToCarRecord(FECustomizationRecord* record, int blueprint) const {
    if (record == nullptr || !FECustomizationRecord::ValidSlot(blueprint)) return false;
    FEBlueprint& bp = record->mBlueprints[blueprint];
    ForEachSlider([&](const FETuningSliderRecord& r) {
        Morphsmith::SetBlueprintTuningValue(bp, r.mClassKey, r.mCollectionKey, GetValue(SliderRef(r)));
    });
    return record->SetRideDrop(blueprint, mBalance);
}

void TuningSelectablePart::Preview(bool deferred) const {
    CustomizeSession& session = CustomizeSession::Get();
    // The session receives a copy, so later changes to this object show only after another Preview
    // call. The rebuild is scheduled only while a garage display exists.
    session.PushPreview(new (std::nothrow) TuningSelectablePart(*this), 0);
    if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
}

void TuningSelectablePart::RefreshFromRideInfo(const RideInfo& ride) {
    // Cleared first so that sliders the current parts no longer unlock lose their range. The
    // values are kept and are not clamped to the new ranges.
    mRanges.clear();
    Physics::Upgrades::TuningMap map;
    GetTuningMap(ride, &map);
    for (const auto& [slider, range] : map)
        mRanges[slider] = TuningRange{range.lower, range.upper};
    mBalance = ride.mEffectScale;
}

bool TuningSelectablePart::GetSliderValueAndRange(int category, int index, float* value, float* lower,
                                                  float* upper, FETuningSliderRecord* out) const {
    FETuningSliderRecord record;
    const bool found = GetTuningSliderRecord(category, index, &record);
    // Without a record this reference is built from zeros, so each output below tests found before
    // using a lookup. Null output pointers are simply skipped.
    const Attrib::RefSpec ref = SliderRef(record);
    const auto range = mRanges.find(ref);
    if (value != nullptr) *value = found ? GetValue(ref) : 0.0f;
    if (lower != nullptr) *lower = found && range != mRanges.end() ? range->second.mLower : 0.0f;
    if (upper != nullptr) *upper = found && range != mRanges.end() ? range->second.mUpper : 0.0f;
    if (out != nullptr) *out = record;
    return found;
}

// Stores the value as given; the range is not applied here, so callers limit it first, as
// StepTuningValue does.
void TuningSelectablePart::SetValue(const Attrib::RefSpec& slider, float value) {
    mValues[slider] = value;
}

float TuningSelectablePart::GetValue(const Attrib::RefSpec& slider) const {
    const auto it = mValues.find(slider);
    return it != mValues.end() ? it->second : 0.0f;
}

int GetForwardGearCount(const RideInfo& ride, uint32_t vehicleKey) {
    // Starts at the count used without physics, which stands if the call below fails.
    int gears = ForwardGearCount(0, false);
    {
        // The inner block ends this instance's life before CollectGarbage runs.
        Attrib::Instance pvehicle;
        if (DALApplyRidePhysics(ride, vehicleKey, pvehicle)) {
            const Attrib::Attribute ratios = pvehicle.Get(kGearRatioKey);
            // Physics without a gear-ratio list counts as length 0 and gives no forward gears,
            // unlike missing physics, which gives 6.
            gears = ForwardGearCount(ratios.IsValid() ? int(ratios.GetLength()) : 0, true);
        }
    }
    Physics::Upgrades::CollectGarbage();
    return gears;
}

// ---- the session's tuning choice

TuningSelectablePart* CustomizeSession::GetTuningPart() {
    ShoppingCart& cart = ShoppingCart::Get();
    // Matches on the part key, which is also what makes the static_cast further down valid. It
    // runs twice because the item may only be created in between.
    auto find = [&cart] {
        for (ShoppingCartItem* i : cart.Items())
            if (i->mPart != nullptr && i->mPart->GetKey() == TuningSelectablePart::kKey) return i;
        return static_cast<ShoppingCartItem*>(nullptr);
    };
    ShoppingCartItem* item = find();
    if (item == nullptr) {
        // With no tuning item in the cart, a fresh choice is pushed as a preview, then added to
        // the cart, and the search is repeated. The preview has to come before AddTopSelection.
        const TuningSelectablePart fresh(mCar, mBlueprint);
        fresh.Preview(true);
        cart.AddTopSelection();
        item = find();
    }
    if (item == nullptr || item->mPart == nullptr) return nullptr;
    // The caller receives its own clone and must delete it; editing it leaves the cart's item
    // unchanged.
    auto* copy = static_cast<TuningSelectablePart*>(item->mPart->Clone());
    if (copy == nullptr) return nullptr;
    RideInfo ride;
    // If no configuration can be built, the copy keeps the ranges and balance it was cloned with.
    if (BuildBlueprintRideInfo(&ride)) copy->RefreshFromRideInfo(ride);
    return copy;
}

} // namespace Garage
