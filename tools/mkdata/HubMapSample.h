#pragma once
// The sample's hub map screens in the front-end bundle: the career map
// "FEHubMap.fng", the race-day map "FERaceDayHubMap.fng" (hub icons as
// labels in their looks, highlights, crowns, lock signs and the dimmer the
// map runs scripts on), the career's tree menu "FEHubTree.fng" and the not-eligible screen
// "FEHubNotEligible.fng" with its four mode lines and icons.
#include "attrib/writers/VaultWriter.h"
#include "files/writers/BundleWriter.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <vector>

namespace SampleData {

void AddHubMapPackages(FileWriters::BundleWriter& bundle);

// The maps' pictures, streamed from the dynamic texture pack while a map is
// up: the backings "CAREERMAP_BACKING", "CAREERMAP_CE_BACKING" (the career
// with its additional hub set) and "RACEDAYMAP_BACKING", and the sample
// track's race preview.
void AddMapPictures(render::TexturePackWriter& pack);

// "FEHubOnline.fng": a hub's tree menu, and under it a joined online hub's
// three newest chat lines "CHAT_TEXT_1" to "CHAT_TEXT_3" and the place of
// its keyboard entry.
FileWriters::Bytes HubMenuPackage();

// The strings given, then the texts of the hub map flow's dialogs.
std::vector<FEWriters::LanguageString> WithHubMapTexts(std::vector<FEWriters::LanguageString> strings);

// The gameplay records the race-day map stands on: the hub template the
// five user-made race-day slots are copied from (under the hubs' parent)
// and the race days' tier.
void AddHubMapHubs(Attrib::VaultWriter& w, uint32_t gameplayClass);

} // namespace SampleData
