/*
 * Builds the body-shaping screen's package in one pass: the messages it answers, the titles, three
 * option rows counted from 1, the markers with their scripts, and last the rating bars, which
 * StatBars adds to the same package before Build() turns it into bytes.
 */
#include "tools/mkdata/MorphsmithSample.h"
#include "tools/mkdata/GaragePackagesSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/garage/FEMorphsmith.h"

#include <cstdio>

namespace SampleData {

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;
} // namespace

FileWriters::Bytes MorphsmithPackage() {
    // The name comes from the screen's own class, so the two cannot drift apart.
    SampleScreenPackage p(Garage::FE_Morphsmith::kPackage, true);
    // The triggers step the zone row (or the area, or turn the camera), the
    // sixth button the wind-tunnel view.
    for (uint32_t message : {0x5073EF13u, 0xD9FEEC59u, 0xC519BFBFu + 5})
        p.Answer(message);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -210, 0.8f, kWhite, "");
    // All seven titles share one place and start empty, so they would overprint if more than one
    // were filled at a time.
    for (uint32_t title :
         {0x2616DDAAu, 0x2616DDABu, 0x6FA8CDEBu, 0x21754A54u, 0xBC12AD11u, 0x5F1268DBu, 0x5F1268DCu})
        p.Text(title, 0, -180, 0.5f, kGrey, "", {}, 300);
    // Indexed by n - 1, as the rows count from 1. The rows' texts lie at y -60, -20 and 20.
    const uint32_t rows[3] = {0xF85A401Du, 0xF85A401Eu, 0xF85A401Fu};
    for (int n = 1; n <= 3; ++n) {
        const float y = -60.0f + 40.0f * float(n - 1);
        p.Marker(FEHashNumbered("WIDGET_HIGHLIGHT_%d", n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Marker(rows[n - 1], {"SHOW", "HIDE"});
        p.Text(FEHashNumbered("OPTION_NAME_%d", n), -200, y, 0.5f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"},
               200);
        p.MarkerAt(FEHashNumbered("LEFT_ARROW_%d", n), -90, y,
                   {"NORMAL", "INACTIVE", "HIGHLIGHT", "UNHIGHLIGHT"});
        p.MarkerAt(FEHashNumbered("RIGHT_ARROW_%d", n), 210, y,
                   {"NORMAL", "INACTIVE", "HIGHLIGHT", "UNHIGHLIGHT"});
        p.Marker(FEHashNumbered("UV_SLIDER_BAR_%d", n), {});
    }
    for (uint32_t marker : {0xC1DE8600u, 0x9A9A801Eu, 0x13D7DA50u, 0x72BFBBC5u, 0x34102662u, 0x26D5CA82u,
                            0xC4F177A1u, 0x7C73CA77u, 0x7ACB4C10u, 0x794EEE23u, 0x321D4171u, 0x321D4172u})
        p.Marker(marker, {"SHOW", "HIDE", "POS1"});
    StatBars(p, 2);
    return p.Build();
}

} // namespace SampleData
