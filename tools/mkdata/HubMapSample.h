#pragma once
// The sample's hub map screens in the front-end bundle: the career map
// "FEHubMap.fng", the race-day map "FERaceDayHubMap.fng" (hub icons, crowns
// and the dimmer the map runs scripts on), the career's tree menu
// "FEHubTree.fng" and the not-eligible screen "FEHubNotEligible.fng" with
// its four mode lines and icons.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"

namespace SampleData {

void AddHubMapPackages(FileWriters::BundleWriter& bundle);

// The gameplay records the race-day map stands on: the hub template the
// five user-made race-day slots are copied from (under the hubs' parent)
// and the race days' tier.
void AddHubMapHubs(Attrib::VaultWriter& w, uint32_t gameplayClass);

} // namespace SampleData
