#include "tools/mkdata/GaragePaintVinylSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/VinylCatalogue.h"

#include <cstring>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;
const std::vector<std::string> kHighlight = {"HIGHLIGHT", "UNHIGHLIGHT"};
// The pad messages the screens use beyond the directions, accept and back.
constexpr uint32_t kLeftTrigger = 0x5073EF13u, kRightTrigger = 0xD9FEEC59u;
constexpr uint32_t kButton0 = 0xC519BFBFu, kButton1 = kButton0 + 1, kButton5 = kButton0 + 5;

} // namespace

FileWriters::Bytes PaintPackage() {
    SampleScreenPackage p("FePaint.fng", true);
    // The triggers step the finish (or a vinyl's colour channel), the first
    // two buttons the panel being painted, the sixth commits the colour.
    for (uint32_t message : {kLeftTrigger, kRightTrigger, kButton0, kButton1, kButton5})
        p.Answer(message);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -215, 0.8f, kWhite, "");
    p.Text(FEHashUpper("FINISH_DATA"), -160, -185, 0.5f, kGrey, "");
    p.Text(FEHashUpper("TARGET_DATA"), 160, -185, 0.5f, kGrey, "");
    p.Text(0xF6630882u, 0, 200, 0.5f, kGrey, "");
    p.Text(FEHashUpper("VALUE_COLOURBAR"), 250, -150, 0.5f, kWhite, "");
    // The hue bar: its base across the top and its selector, shown while
    // the bar has the focus.
    p.Box(FEHashUpper("BASE_COLOURBAR"), 320, 96, 320, 6, kGrey, {});
    p.Label(FEHashUpper("SELECTOR_COLOURBAR"), 320, 90, 0.6f, "V", {{"SHOW", kWhite}, {"HIDE", 0}}, 16);
    for (uint32_t object : {0x32105229u, 0x8ACFA9D9u, 0xC35E41CFu, 0x6DBAAF8Cu})
        p.Marker(object, {"SHOW", "HIDE"});
    // The grid: 14 columns of 9 rows of coloured cells, 24 units apart,
    // then the cursor that frames the selected one (drawn behind them).
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 14; ++column)
            p.Box(FEHashNumbered("COLOUR_SWATCH_%d", row * 14 + column + 1), 164.0f + 24.0f * float(column),
                  130.0f + 24.0f * float(row), 22, 22, kGrey, kHighlight);
    p.Box(0xD03E7115u, 164, 130, 26, 26, kWhite, {});
    return p.Build();
}

FileWriters::Bytes VinylLayerListPackage() {
    SampleScreenPackage p("FeVinylsLayerList.fng", true);
    // The triggers move the selected layer up and down, the sixth button
    // deletes it.
    for (uint32_t message : {kLeftTrigger, kRightTrigger, kButton5})
        p.Answer(message);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -215, 0.8f, kWhite, "LAYERS");
    p.Text(0x1930B057u, -160, 200, 0.5f, kWhite, "");
    p.Text(0x20C83C31u, 160, 200, 0.5f, kWhite, "");
    for (int n = 1; n <= 6; ++n) {
        const float y = -120.0f + 30.0f * float(n - 1);
        p.Marker(FEHashNumbered("LIST_MASTER_%d", n), kHighlight);
        p.Text(FEHashNumbered("LIST_HEADER_%d", n), -150, y, 0.5f, kGrey, "", {}, 160);
        p.Text(FEHashNumbered("LIST_DATA_%d", n), 80, y, 0.55f, kWhite, "", {}, 240);
    }
    return p.Build();
}

FileWriters::Bytes VinylSelectPackage() {
    SampleScreenPackage p("FeVinylSelect.fng", true);
    // The triggers step the category, the first two buttons the default
    // placement, the sixth a decal's black or white.
    for (uint32_t message : {kLeftTrigger, kRightTrigger, kButton0, kButton1, kButton5})
        p.Answer(message);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -215, 0.8f, kWhite, "");
    p.Text(0x84DFD1CAu, 0, -180, 0.5f, kGrey, "", {}, 200);
    p.Text(0x3460C78Fu, 0, -150, 0.6f, kWhite, "", {}, 240);
    p.Text(0x9149E0D2u, 0, 180, 0.5f, kGrey, "", {}, 240);
    p.Text(0x576DBA9Du, 0, 205, 0.5f, kGrey, "", {}, 200);
    return p.Build();
}

FileWriters::Bytes VinylModifyPackage() {
    SampleScreenPackage p("FeVinylModify.fng", true);
    // The triggers step the editor's mode (move, size, turn, slant), the
    // sixth button mirrors the layer.
    for (uint32_t message : {kLeftTrigger, kRightTrigger, kButton5})
        p.Answer(message);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -215, 0.8f, kWhite, "");
    p.Text(0xA08E01D7u, 0, -185, 0.5f, kGrey, "");
    p.Text(0x716620ADu, 0, 170, 0.5f, kGrey, "", {}, 240);
    p.Text(0x7A287ED3u, 0, 200, 0.5f, kGrey, "", {}, 200);
    p.Marker(0x4530BBA4u, {"SHOW", "HIDE"});
    for (int mode = 1; mode <= 4; ++mode)
        for (int k = 1; k <= 3; ++k)
            p.Marker(FEHashNumbered("MODE_%d_%d", mode, k), kHighlight);
    return p.Build();
}

void AddPaintAndVinylPackages(FileWriters::BundleWriter& bundle) {
    for (const FileWriters::Bytes& package :
         {PaintPackage(), VinylLayerListPackage(), VinylSelectPackage(), VinylModifyPackage()})
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(package));
}

void AddDefaultVinylPlacements(Attrib::VaultWriter& w) {
    const uint32_t cls = Garage::kCustomizationClassKey;
    const uint32_t key = Attrib::StringToKey("default_testcar");
    w.Define(cls, Garage::kDefaultPlacementsKey, Attrib::StringToKey("DefaultVinylPlacement"),
             sizeof(Garage::DefaultPlacementRecord), true);
    w.AddCollection(cls, key);
    // The labels name the ten places; each a quarter-size layer.
    static constexpr uint32_t kLabels[kTestCarPlacements] = {0x6EB60ABD, 0x6EB60ABE, 0x6EB60ABF, 0x6EB60AC0,
                                                             0x6EB60AC1, 0x6EB60AC2, 0x6EB60AC3, 0x6EB60AC4,
                                                             0x6EB60AC5, 0x4577628D};
    Garage::DefaultPlacementRecord records[kTestCarPlacements] = {};
    for (int i = 0; i < kTestCarPlacements; ++i) {
        const int16_t x = int16_t(i == 0 ? 0 : (i % 3 - 1) * 160);
        const int16_t y = int16_t(i == 0 ? 0 : (i / 3 - 1) * 160);
        records[i].mKey = kLabels[i];
        std::memcpy(&records[i].mPlacement[0], &x, 2);
        std::memcpy(&records[i].mPlacement[2], &y, 2);
        records[i].mPlacement[4] = 0;
        records[i].mPlacement[5] = 64;
        records[i].mPlacement[6] = 64;
        records[i].mPlacement[7] = 0;
    }
    w.SetArray(cls, key, Garage::kDefaultPlacementsKey, sizeof(records[0]), kTestCarPlacements, records);
}

} // namespace SampleData
