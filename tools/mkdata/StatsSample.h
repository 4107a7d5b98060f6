#pragma once
// The sample's statistics screens in the front-end bundle: the career event
// records "FeEventRecords.fng" with its eleven rows of two columns, the
// selection labels, the layout picture, the scroll bar and the row-count
// object.
#include "files/writers/BundleWriter.h"

namespace SampleData {

FileWriters::Bytes EventRecordsPackage();
void AddStatsPackages(FileWriters::BundleWriter& bundle);

} // namespace SampleData
