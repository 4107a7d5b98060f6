#include "tools/mkdata/HubMapSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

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
        MapPackage("FERaceDayHubMap.fng", "RACE DAYS", {16, 17, 18, 19, 20}),
        FEWriters::TreeMenuPackageImage("FEHubTree.fng", "FONTS\\BODY.FFN", "ENTER choose   ESC back"),
        NotEligible()};
    for (const Bytes& image : images)
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

} // namespace SampleData
