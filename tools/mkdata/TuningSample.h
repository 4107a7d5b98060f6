#pragma once
// The garage's tuning in the sample: the four tuning categories with their
// slider records (each listed in the car's tuning-slider list so that a
// configuration keeps its value), and the tuning screen's package
// "FeCustomization_TUNING.fng": four widget rows (label, arrows, the bar's
// end objects and knob, lock icon), the category tabs, the title, the
// description, the rating bars and the tier.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"
#include "vehicle/performance/Upgrades.h"

#include <cstdint>

namespace SampleData {

// Sliders per category (suspension, engine, drivetrain, brakes); the
// drivetrain's eight are the gears 0-5, 6 (the final drive) and 7.
inline constexpr int kTuningSliderCounts[4] = {3, 2, 8, 1};
// The class the sliders' references name: the one the parts' tuning ranges
// name their sliders by.
inline constexpr uint32_t kTuningSliderRefClass = Physics::Upgrades::kTuningSliderClassKey;
// The collection key of slider i of a category: its tuning reference.
uint32_t TuningSliderKey(int category, int index);
void AddTuningRecords(Attrib::VaultWriter& w);
// The tuning ranges the test car's performance parts unlock: one part
// physics record per part and kit number, opening every slider of the
// part's category to +-0.2 at kit 0, +-0.5 at kit 1 and fully at kit 2.
struct TuningPartRanges {
    const char* mCollection; // the car-part collection
    int mCategory;
};
inline constexpr TuningPartRanges kTuningPartRanges[] = {
    {"testcar_suspension", 0}, {"testcar_engine", 1}, {"testcar_induction", 1}, {"testcar_tires", 3}};
inline constexpr int kTuningRangeKits = 3;
// The part physics record of a part's kit.
uint32_t TuningPartPhysicsKey(const char* collection, int kit);
// Needs the upgrade classes of the vault defined.
void AddTuningRanges(Attrib::VaultWriter& w);
FileWriters::Bytes TuningPackage();

} // namespace SampleData
