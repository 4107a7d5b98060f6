#include "tools/mkdata/RaceDaySample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <string>
#include <vector>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

const std::vector<std::string> kHighlight = {"HIGHLIGHT", "UNHIGHLIGHT"};
const std::vector<std::string> kShowHide = {"SHOW", "HIDE"};
const std::vector<std::string> kArrow = {"ACTIVE", "INACTIVE", "HIGHLIGHT", "UNHIGHLIGHT"};

uint32_t Named(const std::string& name, int n) {
    return FEHashUpper((name + std::to_string(n)).c_str());
}

class Screen {
public:
    explicit Screen(const char* name) : mPackage(name, true) {}
    void Text(uint32_t hash, float x, float y, std::vector<std::string> scripts = {}) {
        mPackage.Text(hash, x, y, 1, kWhite, "", std::move(scripts), 160);
    }
    void Marker(uint32_t hash, std::vector<std::string> scripts) {
        mPackage.Marker(hash, std::move(scripts));
    }
    Bytes Build() const { return mPackage.Build(); }

private:
    SampleScreenPackage mPackage;
};

// The rows' scroll objects: data strings and headers, arrows, highlights.
void ScrollRows(Screen& p, int rows, float y) {
    for (int n = 1; n <= rows; ++n) {
        p.Text(Named("SCROLL_DATA_", n), 400, y + 30.0f * float(n), kHighlight);
        p.Text(Named("SCR0LL_HEADER_", n), 200, y + 30.0f * float(n), {"ACTIVE", "INACTIVE"});
        p.Text(Named("SCR0LL_NUMBER_OF_", n), 560, y + 30.0f * float(n));
        p.Marker(Named("UNDER_SCROLL_", n), kHighlight);
        p.Marker(Named("SCROLL_ARROW_LEFT_", n), kArrow);
        p.Marker(Named("SCROLL_ARROW_RIGHT_", n), kArrow);
    }
}

Bytes Management() {
    Screen p("FE_RaceDayCreation.fng");
    p.Text(0x5B2F50BDu, 320, 40);
    p.Text(0xB78B4BFCu, 320, 440);
    p.Text(0x57E71B75u, 320, 70);
    p.Text(0xCBA5B722u, 320, 100);
    p.Text(0xEA57CFD9u, 100, 40);
    p.Text(0xEA57CFDAu, 540, 100);
    p.Text(0xE64C5C94u, 320, 400);
    for (int n = 1; n <= 5; ++n)
        p.Marker(FEHashUpper(("SLOT_" + std::to_string(n) + "_SUB").c_str()), {"FILLED", "AVAILABLE"});
    for (uint32_t h : {0xB54D454Fu, 0x209B751Fu, 0xE1AA38ADu, 0x551FE4DCu, 0x1BE6E97Du, 0x5E7899F1u})
        p.Marker(h, kHighlight);
    for (uint32_t h : {0xBF49ECECu, 0xE0788A4Du, 0xE3C1CF5Fu})
        p.Marker(h, kShowHide);
    p.Marker(0x321D4174u, {});
    p.Marker(0xF4051583u, {});
    p.Marker(0x588C893Au, {});
    ScrollRows(p, 4, 120);
    for (int n = 1; n <= 8; ++n) {
        p.Marker(Named("EVENT_GROUP_", n), kShowHide);
        p.Marker(Named("EVENT_ICON_", n), kHighlight);
    }
    return p.Build();
}

Bytes EventEditor() {
    Screen p("FE_RaceDayDefineEvents_New.fng");
    p.Text(0x73A61D51u, 320, 40);
    p.Text(0x4E4185EBu, 320, 60);
    p.Text(0x19141B1Cu, 320, 80);
    for (int n = 1; n <= 9; ++n) {
        p.Text(Named("EVENT_LIST_DATA_", n), 160, 100 + 28.0f * float(n), kHighlight);
        p.Marker(Named("EVENTS_HIGHLIGHT_", n), kHighlight);
        if (n <= 8) p.Marker(Named("EVENT_GROUP_", n), {"SHOW", "HIDE", "HIGHLIGHT", "UNHIGHLIGHT"});
    }
    for (int n = 1; n <= 4; ++n) {
        p.Marker(Named("EVENT_ICON_GROUP_", n), kHighlight);
        p.Marker(Named("MODE_YELLOW_HIGHLIGHT_", n), kShowHide);
        p.Marker(0x06297247u + uint32_t(n - 1), {});
    }
    std::vector<std::string> delays, items;
    for (int n = 1; n <= 9; ++n) {
        delays.push_back("DELAY_" + std::to_string(n));
        delays.push_back("STATIC_" + std::to_string(n));
        items.push_back("ITEM_" + std::to_string(n));
    }
    p.Marker(0x825AEE59u, delays);
    p.Marker(0x55DB62B9u, items);
    for (uint32_t h : {0x5E061F3Au, 0x61ADF3FCu, 0xBF49ECECu})
        p.Marker(h, kShowHide);
    for (uint32_t h : {0x38EAFBCDu, 0x3A64F111u})
        p.Marker(h, {"APPEAR"});
    p.Marker(0x588C893Au, {});
    ScrollRows(p, 3, 360);
    return p.Build();
}

Bytes Settings() {
    Screen p("FE_RaceDayEventSettings_New.fng");
    p.Text(0x1BEC60F0u, 320, 40);
    ScrollRows(p, 5, 100);
    return p.Build();
}

} // namespace

void AddRaceDayPackages(FileWriters::BundleWriter& bundle) {
    for (const Bytes& image : {Management(), EventEditor(), Settings()})
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

} // namespace SampleData
