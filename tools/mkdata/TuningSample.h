#pragma once
// The garage's tuning in the sample: the four tuning categories with their
// slider records (each listed in the car's tuning-slider list so that a
// configuration keeps its value), and the tuning screen's package
// "FeCustomization_TUNING.fng": four widget rows (label, arrows, the bar's
// end objects and knob, lock icon), the category tabs, the title, the
// description, the rating bars and the tier.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"

#include <cstdint>

namespace SampleData {

// Sliders per category (suspension, engine, drivetrain, brakes); the
// drivetrain's eight are the gears 0-5, 6 (the final drive) and 7.
inline constexpr int kTuningSliderCounts[4] = {3, 2, 8, 1};
// The collection key of slider i of a category: its tuning reference.
uint32_t TuningSliderKey(int category, int index);
void AddTuningRecords(Attrib::VaultWriter& w);
FileWriters::Bytes TuningPackage();

} // namespace SampleData
