#pragma once
// The sample's hub map screens in the front-end bundle: the career map
// "FEHubMap.fng", the race-day map "FERaceDayHubMap.fng" (hub icons, crowns
// and the dimmer the map runs scripts on), the career's tree menu
// "FEHubTree.fng" and the not-eligible screen "FEHubNotEligible.fng" with
// its four mode lines and icons.
#include "files/writers/BundleWriter.h"

namespace SampleData {

void AddHubMapPackages(FileWriters::BundleWriter& bundle);

} // namespace SampleData
