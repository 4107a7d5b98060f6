#include "tools/mkdata/HubMapSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

#include <cstdio>
#include <string>
#include <vector>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The race-day map's second tier and its gate hub, as the map's data
// layer names them.
constexpr uint32_t kPresetRaceDayTier = 0x4A65E953u, kPresetRaceDayHub = 0x8FEB3CC6u;
constexpr int kPresetRaceDayNumber = 21;
constexpr uint32_t kLeftTriggerPressed = 0x5073EF13u, kRightTriggerPressed = 0xD9FEEC59u;

uint32_t Numbered(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return FEHashUpper(name);
}

// A map: its title and help, one icon per hub number (the career's hubs,
// the five race-day slots 16 to 20, the garage 99) with the state scripts,
// a crown per hub and the dimmer.
Bytes MapPackage(const char* name, const char* title, const std::vector<int>& numbers) {
    SampleScreenPackage p(name, true);
    // The shoulder buttons step between the tiers.
    p.Answer(kLeftTriggerPressed);
    p.Answer(kRightTriggerPressed);
    p.Text(FEHashUpper("TITLE"), 320, 60, 2, kWhite, title, {}, 160);
    p.Text(FEHashUpper("MAP_HELP"), 320, 440, 1, kWhite, "ENTER open   ESC back   TAB info", {}, 200);
    for (int n : numbers) {
        p.Marker(Numbered("HUB_%02d", n), {"LOCK", "LOCK_SEL", "UNLOCK", "UNLOCK_SEL", "WIN", "WIN_SEL",
                                           "DOMINATE", "DOMINATE_SEL", "HIDE"});
        p.Marker(Numbered(n <= 9 ? "CR_0%d" : "CR_%d", n), {"DELAY", "APPEAR", "HIDE"});
    }
    p.Marker(FEHashUpper("DIM_PANEL"), {"SHOW"});
    return p.Build();
}

Bytes NotEligible() {
    SampleScreenPackage p("FEHubNotEligible.fng", true);
    p.Text(0xDACD79D0u, 320, 120, 1, kWhite, "YOU HAVE NO CAR FOR THESE RACES", {}, 200);
    for (int n = 1; n <= 4; ++n)
        p.Text(Numbered("MODE_%d_DATA", n), 320, 160 + 30.0f * float(n), 1, kWhite, "", {"SHOW"}, 160);
    for (const char* icon : {"MODE_ICON_GRIP", "MODE_ICON_DRIFT", "MODE_ICON_DRAG", "MODE_ICON_SPEED"})
        p.Marker(FEHashUpper(icon), {"ELIGIBLE"});
    return p.Build();
}

} // namespace

void AddHubMapPackages(FileWriters::BundleWriter& bundle) {
    std::vector<int> career;
    for (int n = 0; n <= 15; ++n)
        career.push_back(n);
    career.push_back(99);
    const std::vector<Bytes> images = {
        MapPackage("FEHubMap.fng", "CAREER MAP", career),
        MapPackage("FERaceDayHubMap.fng", "RACE DAYS", {16, 17, 18, 19, 20, kPresetRaceDayNumber}),
        FEWriters::TreeMenuPackageImage("FEHubTree.fng", "FONTS\\BODY.FFN", "ENTER choose   ESC back"),
        NotEligible()};
    for (const Bytes& image : images)
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

void AddHubMapHubs(Attrib::VaultWriter& w, uint32_t gameplayClass) {
    using Game = GKelmorathGame;
    const uint32_t text = Attrib::StringToKey("QZ::Reflection::Text");
    const uint32_t int32 = Attrib::StringToKey("QZ::Reflection::Int32");
    w.Define(gameplayClass, Game::kLocationName, text, 4);
    w.Define(gameplayClass, Game::kHubFlags, int32, 4);
    w.Define(gameplayClass, GHub::kHubNumber, int32, 4);
    w.Define(gameplayClass, GHub::kChallenge, Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    w.Define(gameplayClass, Game::kTierHubList, Attrib::StringToKey("GCollectionKey"), 4, true);
    w.AddCollection(gameplayClass, Game::kHubParent);
    w.AddCollection(gameplayClass, Game::kTierParent);
    // The user-made race days' template and tier.
    w.AddCollection(gameplayClass, Game::kTemplateHub, Game::kHubParent);
    w.SetText(gameplayClass, Game::kTemplateHub, Game::kLocationName, "RACE DAY");
    w.Set(gameplayClass, Game::kTemplateHub, Game::kHubFlags, int32_t(GHub::kFlagCustom));
    w.AddCollection(gameplayClass, Game::kCustomHubTier, Game::kTierParent);
    // One preset race day on the race-day map's second tier, as its gate
    // hub: a challenge, so it supplies its cars.
    w.AddCollection(gameplayClass, kPresetRaceDayTier, Game::kTierParent);
    w.SetArray(gameplayClass, kPresetRaceDayTier, Game::kTierHubList, 4, 1, &kPresetRaceDayHub);
    w.AddCollection(gameplayClass, kPresetRaceDayHub, Game::kHubParent);
    w.SetText(gameplayClass, kPresetRaceDayHub, Game::kLocationName, "SAMPLE RACE DAY");
    w.Set(gameplayClass, kPresetRaceDayHub, Game::kHubFlags, int32_t(1));
    w.Set(gameplayClass, kPresetRaceDayHub, GHub::kHubNumber, int32_t(kPresetRaceDayNumber));
    w.Set(gameplayClass, kPresetRaceDayHub, GHub::kChallenge, uint8_t(1));
}

} // namespace SampleData
