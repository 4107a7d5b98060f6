/*
 * Builds the packages of the options and related screens: display options, controller set-up with
 * its remap dialog, demo options, on-screen keyboard, terms viewer, marker screen and career
 * overview. Each function is independent, fills its own SampleScreenPackage and returns the image;
 * AddOptionsPackages wraps the images and records them in the bundle. Numbered objects get their
 * hash from a name pattern and a count from 1, so the patterns and the loop limits together decide
 * which objects exist.
 */
#include "tools/mkdata/OptionsSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>
#include <string>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;
// Accept on a button reports it to the flow as the selected button.
constexpr uint32_t kButtonSelected = 0x0C407210u;

Bytes PCOptions() {
    SampleScreenPackage p("FePCOptions.fng", true);
    p.Text(0x79C0F990u, 0, -160, 1.0f, kWhite, "DISPLAY");
    // Three rows at y -60, -10 and 40, the header on the left and its value on the right.
    for (int row = 1; row <= 3; ++row) {
        const float y = -60.0f + 50.0f * float(row - 1);
        p.Marker(FEHashNumbered("UNDER_SCROLL_%d", row), {"HIGHLIGHT", "UNHIGHLIGHT", "INIT", "GREY"});
        p.Text(FEHashNumbered("SCROLL_HEADER_%d", row), -120, y, 0.8f, kGrey, "");
        p.Text(FEHashNumbered("SCROLL_DATA_%d", row), 120, y, 0.8f, kWhite, "", {}, 200);
    }
    return p.Build();
}

Bytes ControllerConfig() {
    SampleScreenPackage p("FEControllerConfig_PC.fng", true);
    p.Text(0x6C2F3907u, 0, -200, 0.8f, kWhite, "", {}, 300);
    p.Text(0x5930E151u, 0, -170, 0.8f, kGrey, "");
    p.Marker(0x5F7515C9u, {"SHOW", "HIDE"});
    // Each of the eight rows has one caption and two key boxes, from y -120 to y 132.
    for (int row = 1; row <= 8; ++row) {
        const float y = -120.0f + 36.0f * float(row - 1);
        p.Text(FEHashNumbered("KEY_TEXT_%d", row), -180, y, 0.6f, kGrey, "", {}, 200);
        for (const char* side : {"P", "S"}) {
            // Only the side's letter is put in here; the "%d" stays in the string for
            // FEHashNumbered to fill. Row 3 thus gets KEY_BOX_P3 and KEY_BOX_S3.
            const std::string box = std::string("KEY_BOX_") + side + "%d";
            const std::string text = std::string("KEY_TEXT_") + side + "%d";
            p.Marker(FEHashNumbered(box.c_str(), row), {"HIGHLIGHT", "UNHIGHLIGHT", "INIT", "GREY"});
            p.Text(FEHashNumbered(text.c_str(), row), side[0] == 'P' ? 60.0f : 200.0f, y, 0.6f, kWhite, "", {}, 130);
        }
    }
    return p.Build();
}

// The first line starts empty and only the prompt under it has a fixed text.
Bytes RemapDialog() {
    SampleScreenPackage p("FeControllerConfig_PC_ReMap_Dialog.fng", true);
    p.Text(0x2DBFFB5Cu, 0, -30, 0.9f, kWhite, "", {}, 300);
    p.Text(0x8860E4CDu, 0, 30, 0.9f, kGrey, "PRESS A KEY", {}, 300);
    return p.Build();
}

Bytes DemoOptions() {
    SampleScreenPackage p("DEMO_OPTIONS_PC.fng", true);
    p.Text(0xFC216F05u, 0, -210, 1.0f, kWhite, "OPTIONS");
    // Thirteen rows 28 apart end at y 166, hence the smaller text than on the display screen.
    for (int row = 1; row <= 13; ++row) {
        const float y = -170.0f + 28.0f * float(row - 1);
        p.Marker(FEHashNumbered("UNDER_SCROLL_%d", row), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Text(FEHashNumbered("SCROLL_HEADER_%d", row), -140, y, 0.55f, kGrey, "", {"ACTIVE", "INACTIVE"}, 220);
        p.Text(FEHashNumbered("SCROLL_DATA_%d", row), 140, y, 0.55f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"}, 160);
        p.Marker(FEHashNumbered("SCROLL_ARROW_LEFT_%d", row), {"ACTIVE", "INACTIVE"});
        p.Marker(FEHashNumbered("SCROLL_ARROW_RIGHT_%d", row), {"ACTIVE", "INACTIVE"});
    }
    return p.Build();
}

Bytes Keyboard() {
    SampleScreenPackage p("Keyboard.fng", true);
    p.Panel(SampleFrontEnd::kScreenPanel);
    p.Text(0x42ADB44Cu, 0, -200, 0.9f, kWhite, "ENTER A NAME", {}, 300);
    p.Text(FEHashUpper("KEYBOARD_TEXT"), 0, -150, 0.9f, kWhite, "", {}, 300);
    p.Text(0x59C69891u, 0, -120, 0.6f, kGrey, "", {}, 300);
    p.Marker(0xEB8B1E5Au, {"SHOW", "HIDE"});
    p.Text(0xDE045B21u, 0, 190, 0.6f, kGrey, "SHIFT");
    for (int key = 1; key <= 45; ++key) {
        // Twelve keys to a row. Key 12 is at x 200, key 13 starts the second row at x -240, and
        // key 45 is at x 80, y 90.
        const float x = -240.0f + 40.0f * float((key - 1) % 12);
        // The division must stay in whole numbers: done in float, each key would sit a little
        // lower than the one before.
        const float y = -60.0f + 50.0f * float((key - 1) / 12);
        // "%.2d" pads to two digits, so the first key is KEY_01; without the padding the hashes of
        // keys 1 to 9 would change.
        p.Marker(FEHashNumbered("KEY_%.2d", key), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Marker(FEHashNumbered("KEY_%.2d DISABLE", key), {"SHOW", "HIDE"});
        // A black copy one unit right and down, which needs the same text as the key itself.
        p.Text(FEHashNumbered("KEYNUM_SHADOW_%.2d", key), x + 1, y + 1, 0.7f, 0xFF000000u, "", {}, 30);
        p.Text(FEHashNumbered("KEYNUM_%.2d", key), x, y, 0.7f, kWhite, "", {}, 30);
    }
    return p.Build();
}

Bytes TermsViewer() {
    SampleScreenPackage p("FEOnlineTOS.fng", true);
    p.Panel(SampleFrontEnd::kScreenPanel);
    p.Marker(FEHashUpper("Screen_Description"), {"SHOW", "HIDE"});
    p.Marker(FEHashUpper("FORMAT_SHORT"), {"SHOW"});
    // Places on the 640 x 480 screen: the lines from the top, the buttons
    // below them. The login takes BUTTON_1 as the terms accepted and any
    // other button as declined; the options' viewer leaves on any button.
    for (int line = 1; line <= 12; ++line) {
        // The lines lie at y 40 to 370, above the buttons at 420. WrapLast works on the object
        // added last, so it has to follow this call directly.
        p.Text(FEHashNumbered("MESSAGE_TEXT_%d", line), 320, 40.0f + 30.0f * float(line - 1), 0.55f, kWhite,
               "", {}, 560);
        // A long line of the terms breaks into three at most in its row.
        p.WrapLast(560);
    }
    struct TermsButton {
        const char* name;
        const char* label;
        float x;
        const char* shown;
    };
    for (const TermsButton& b : {TermsButton{"BUTTON_1", "BUTTON_1_TEXT", 220, "Accept"},
                                 TermsButton{"BUTTON_2", "BUTTON_2_TEXT", 420, "Decline"}}) {
        const SampleScreenPackage::Bar bar{120, 24, 0xFF8C6418u};
        // Both buttons carry the same message, so only their hashes tell Accept from Decline.
        p.Button(FEHashUpper(b.name), b.x, 420, {"HIGHLIGHT", "UNHIGHLIGHT"}, {kButtonSelected}, &bar);
        p.Text(FEHashUpper(b.label), b.x, 420, 0.8f, kWhite, b.shown);
    }
    return p.Build();
}

Bytes MarkerShop() {
    SampleScreenPackage p("FEMarkerManagement.fng", true);
    const uint32_t lines[] = {0x7A4D5975u, 0x3281C256u, 0xB5782F3Cu, 0x4A9293A0u,
                              0x43099725u, 0x43099726u, 0x43099727u};
    for (size_t i = 0; i < sizeof(lines) / sizeof(lines[0]); ++i)
        p.Text(lines[i], i < 4 ? -100.0f : 160.0f, -120.0f + 40.0f * float(i % 4), 0.7f, kWhite, "", {}, 220);
    for (uint32_t arrow : {0x948DB070u, 0x90FE8D63u, 0xA792E231u, 0x14126CC4u})
        p.Marker(arrow, {"HIGHLIGHT", "UNHIGHLIGHT"});
    return p.Build();
}

// One text, empty at first, and three markers that have no scripts.
Bytes CareerOverview() {
    SampleScreenPackage p("FECareerOverview.fng", true);
    p.Text(0x0D9A2910u, 0, -120, 1.0f, kWhite, "");
    p.Marker(0x57E38B94u, {});
    p.Marker(0xF54C95ECu, {});
    p.Marker(0x420F6CE7u, {});
    return p.Build();
}

} // namespace

// The braced list builds all eight images before the first is recorded, and they go into the
// bundle in the order listed.
void AddOptionsPackages(FileWriters::BundleWriter& bundle) {
    for (const Bytes& image : {PCOptions(), ControllerConfig(), RemapDialog(), DemoOptions(), Keyboard(),
                               TermsViewer(), MarkerShop(), CareerOverview()})
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

} // namespace SampleData
