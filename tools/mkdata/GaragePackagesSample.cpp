#include "tools/mkdata/GaragePackagesSample.h"
#include "tools/mkdata/GaragePaintVinylSample.h"
#include "tools/mkdata/MorphsmithSample.h"
#include "tools/mkdata/SampleScreenPackage.h"
#include "tools/mkdata/TuningSample.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "frontend/garage/FECustomizePartList.h"

#include <cstdio>
#include <utility>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;

} // namespace

void StatBars(SampleScreenPackage& p, int bars) {
    p.Marker(FEHashUpper("CAR_TIER"), {});
    for (int bar = 1; bar <= bars; ++bar) {
        const float y = -170.0f + 22.0f * float(bar - 1);
        p.Text(FEHashNumbered("STATS_HEADER_%d", bar), -220, y, 0.5f, kGrey, "");
        p.Marker(FEHashNumbered("STATS_BACKING_%d", bar), {});
        p.Marker(FEHashNumbered("STATS_BAR_%d", bar), {});
        p.Text(FEHashNumbered("STATS_LEVEL_%d", bar), 160, y, 0.5f, kWhite, "");
        p.Text(FEHashNumbered("STATS_DELTA_%d", bar), 220, y, 0.5f, kWhite, "");
    }
}

FileWriters::Bytes DynoPackage() {
    SampleScreenPackage p("FEDyno.fng", true);
    p.Text(FEHashUpper("CAR_TYPE_DATA"), -200, -210, 0.8f, kWhite, "");
    p.Text(FEHashUpper("MODE_TYPE_DATA"), 200, -210, 0.6f, kGrey, "");
    p.Marker(FEHashUpper("MODE_ICON_GRIP"), {});
    StatBars(p, 3);
    for (uint32_t hidden :
         {0x82F7F8A7u, FEHashUpper("TORQUE_DATA"), 0x2E9FFD15u, FEHashUpper("HORSEPOWER_DATA")})
        p.Text(hidden, 0, 200, 0.5f, kGrey, "");
    for (int row = 1; row <= 10; ++row) {
        const float y = -90.0f + 26.0f * float(row - 1);
        p.Text(FEHashNumbered("HEADER_DATA_%d", row), -120, y, 0.55f, kGrey, "", {}, 240);
        p.Text(FEHashNumbered("DATA_%d", row), 160, y, 0.55f, kWhite, "", {}, 200);
    }
    return p.Build();
}

FileWriters::Bytes BlueprintSummaryPackage() {
    SampleScreenPackage p("FEBlueprint_Summary.fng", true);
    p.Text(FEHashUpper("CAR_TITLE_DATA"), 0, -210, 0.8f, kWhite, "");
    p.Marker(FEHashUpper("MODE_ICON"), {});
    p.Marker(0x697A1648u, {"HIDE"});
    StatBars(p, 3);
    p.Text(FEHashUpper("TOGGLE_DATA_1"), -200, 210, 0.5f, kGrey, "");
    p.Text(FEHashUpper("PC_TOGGLE_DATA_1"), 200, 210, 0.5f, kGrey, "");
    p.Text(FEHashUpper("HORSEPOWER_DATA"), -120, -100, 0.55f, kWhite, "", {}, 240);
    p.Text(FEHashUpper("TORQUE_DATA"), 120, -100, 0.55f, kWhite, "", {}, 240);
    for (int row = 1; row <= 11; ++row) {
        const float y = -70.0f + 24.0f * float(row - 1);
        p.Text(FEHashNumbered("HEADER_DATA_%d", row), -160, y, 0.5f, kGrey, "", {}, 200);
        p.Text(FEHashNumbered("DATA_%d", row), 60, y, 0.5f, kWhite, "", {}, 160);
        p.Text(FEHashNumbered("SHARED_GAMERTAG_%d", row), 220, y, 0.5f, kGrey, "", {}, 120);
    }
    return p.Build();
}

FileWriters::Bytes ShowroomPackage() {
    SampleScreenPackage p("FECarLot.fng", true);
    p.Text(FEHashUpper("CAR_TYPE_DATA"), 0, -210, 0.8f, kWhite, "");
    p.Text(FEHashUpper("FONT_QRV_BODY_1"), 0, -180, 0.5f, kGrey, "");
    p.Marker(FEHashUpper("CAR_LOGO"), {});
    p.Marker(FEHashUpper("MODE_ICON_DRIFT"), {});
    // Position, price, cash, drive layout, the six figure headers, the tier
    // and the two purchase marks the screen fills or hides.
    p.Text(0x5E74C695u, 0, 200, 0.5f, kGrey, "");
    p.Text(0x281E2E87u, -160, 170, 0.6f, kWhite, "");
    p.Text(0x1930B057u, 160, 170, 0.6f, kWhite, "");
    p.Text(0x8ACE2709u, 0, -150, 0.5f, kGrey, "");
    for (uint32_t i = 0; i < 6; ++i)
        p.Text(0x7767EBC4u + i, -200, -100.0f + 24.0f * float(i), 0.5f, kGrey, "", {}, 200);
    p.Marker(0x24344458u, {});
    p.Marker(0x4530BBA3u, {"HIDE"});
    p.Marker(0x5488C150u, {"HIDE"});
    return p.Build();
}

// The part list: four rows of a name, a stage and a price or mark; the
// focused part's logo, reshape notice and rating bars.
FileWriters::Bytes PartListPackage() {
    SampleScreenPackage p("FECustomizePart_LIST.fng", true);
    p.Text(FEHashUpper("TITLE"), 0, -210, 0.8f, kWhite, "PARTS");
    for (int row = 1; row <= 4; ++row) {
        const float y = -90.0f + 30.0f * float(row - 1);
        p.Marker(FEHashNumbered("UNDER_OPTION_%d", row), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Text(FEHashNumbered("LIST_DATA_%d", row), -120, y, 0.55f, kWhite, "", {}, 240);
        p.Text(FEHashNumbered("LIST_STAGE_DATA_%d", row), 60, y, 0.5f, kGrey, "", {}, 100);
        p.Text(FEHashNumbered("PART_PRICE_DATA_%d", row), 180, y, 0.55f, kWhite, "", {}, 120);
    }
    // The focused part's logo, reshape notice and rating.
    p.Marker(FEHashUpper("MANUFACTURER_LOGO"), {});
    p.Text(Garage::FECustomizePartList::kMorphNotice, 0, 40, 0.5f, kGrey, "", {}, 300);
    StatBars(p, 3);
    return p.Build();
}

// The car and blueprint list: the title, the filter's name and six icons,
// the car's mode, name, logo and the cash, the arrows, three blueprint tabs
// with their names, the filled, active and tab marks, the position, the
// damage bars, the rating bars, five option rows (with the places the
// pointer picks them by), the sell button's prompt,
// the title line and the shared panel.
FileWriters::Bytes CarListPackage() {
    SampleScreenPackage p("FECarsBlueprints.fng", true);
    p.Text(0xC7BBD8D6u, 0, -215, 0.8f, kWhite, "");
    p.Text(0x06A923E2u, 0, -185, 0.5f, kGrey, "");
    for (int n = 1; n <= 6; ++n)
        p.Marker(FEHashNumbered("MODE_ICON_%d", n), {"HIGHLIGHT", "UNHIGHLIGHT"});
    p.Marker(0x872B5DBCu, {"POS1", "POS2", "POS3", "POS4", "POS5", "POS6"});
    p.Text(FEHashUpper("CAR_TYPE_DATA"), 0, -150, 0.7f, kWhite, "");
    p.Text(FEHashUpper("MODE_TYPE_DATA"), 0, -125, 0.5f, kGrey, "");
    p.Marker(FEHashUpper("CAR_LOGO"), {});
    p.Text(0x1930B057u, 200, -215, 0.5f, kWhite, "");
    for (const char* arrow : {"LEFT_ARROW", "RIGHT_ARROW"})
        p.Marker(FEHashUpper(arrow), {"SHOW", "HIDE"});
    for (uint32_t mark : {0x320CBCCBu, 0x4530BBA5u, 0x9A794106u, 0xA934550Fu})
        p.Marker(mark, {"SHOW", "HIDE"});
    for (int n = 1; n <= 3; ++n) {
        p.Marker(FEHashNumbered("UNDER_TEXT_%d", n), {"HIGHLIGHT", "HIGHLIGHT_IDLE", "UNHIGHLIGHT", "GREY"});
        p.Text(FEHashNumbered("BLUEPRINT_DATA_%d", n), -200.0f + 200.0f * float(n - 1), 120, 0.5f, kWhite, "",
               {"HIGHLIGHT"}, 180);
    }
    for (uint32_t mark : {0x4C3F69E8u, 0xB1142291u, 0x9DD95AA8u})
        p.Marker(mark, {"HIDE", "POS1", "POS2", "POS3"});
    p.Text(0x5E74C695u, 0, -100, 0.5f, kGrey, "");
    p.Text(0xB79423A7u, 0, 90, 0.5f, kGrey, "");
    for (uint32_t prompt : {0x7C73CA77u, 0xD1BA1865u, 0xD1BA1866u})
        p.Marker(prompt, {});
    // The sell / repair / remove button's prompt, the title line and the
    // shared panel, both changed while a car is chosen for a shared
    // blueprint.
    p.Text(0xBC000461u, 0, 200, 0.5f, kGrey, "", {}, 240);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -195, 0.6f, kWhite, "", {}, 300);
    p.Marker(0xBF476111u, {});
    for (int n = 1; n <= 3; ++n)
        p.Marker(FEHashNumbered("DAMAGE_BAR_%d", n), {"FILLED", "UNFILLED"});
    StatBars(p, 3);
    for (int n = 1; n <= 5; ++n) {
        p.Text(FEHashNumbered("OPTION_DATA_%d", n), 0, 150.0f + 18.0f * float(n - 1), 0.5f, kWhite, "",
               {"HIGHLIGHT", "UNHIGHLIGHT"}, 240);
        p.Marker(FEHashNumbered("OPTION_HIGHLIGHT_%d", n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Marker(FEHashNumbered("BUTTON_HIGHLIGHT_%d", n), {});
    }
    return p.Build();
}

// The repair dialog: its eight labels, the cash, the cost, both marker
// counts, and the three choices' markers the dialog highlights.
FileWriters::Bytes RepairDialogPackage() {
    SampleScreenPackage p("FeGarageRepairDialog.fng", true);
    const uint32_t labels[8] = {FEHashUpper("FONT_QRV_TITLE"),
                                0x04DA37D9u,
                                0x96792F80u,
                                0x94B51F10u,
                                0x96792F81u,
                                0xD8BAAB4Au,
                                0x25B4E80Bu,
                                0x72AF24CCu};
    for (int i = 0; i < 8; ++i)
        p.Text(labels[i], i == 0 ? 0.0f : -160.0f, -210.0f + 34.0f * float(i), i == 0 ? 0.8f : 0.5f,
               i == 0 ? kWhite : kGrey, "", {}, 240);
    p.Text(FEHashUpper("CASH_AVAILABLE_DATA"), 160, -142, 0.5f, kWhite, "");
    p.Text(0x55769933u, 160, -108, 0.5f, kWhite, "");
    p.Text(0x19141B1Cu, 160, -74, 0.5f, kWhite, "");
    p.Text(FEHashUpper("TOTAL_MARKER_DATA"), 160, -40, 0.5f, kWhite, "");
    return p.Build();
}

// The car-mode dialog: its title, the four mode buttons (grip, drift, drag,
// speed) and the image that marks drift as not offered.
FileWriters::Bytes ModeSelectPackage() {
    SampleScreenPackage p("FE_ModeSelect.fng", true);
    p.Text(0x14D27F66u, 0, -210, 0.8f, kWhite, "");
    // One row of buttons, each on its own place so the pad moves between them.
    float x = 200.0f;
    for (uint32_t button : {0x260C2FB0u, 0x213135D7u, 0xD223FF01u, 0xE53C9F6Fu}) {
        p.Button(button, x, 240.0f, {"UNHIGHLIGHT", "INACTIVE"}, {});
        x += 80.0f;
    }
    p.Marker(0x96D847ABu, {"HIDE", "SHOW"});
    return p.Build();
}

void AddGaragePackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(DynoPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(BlueprintSummaryPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(ShowroomPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(PartListPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(RepairDialogPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(ModeSelectPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(CarListPackage()));
    // The tuning and body-shaping screens.
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(TuningPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(MorphsmithPackage()));
    // The category menu is a tree menu.
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(FEWriters::TreeMenuPackageImage(
                                     "FECustomizationMenu.fng", "FONTS\\BODY.FFN")));
    AddPaintAndVinylPackages(bundle);
}

} // namespace SampleData
