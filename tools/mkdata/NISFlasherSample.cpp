#include "tools/mkdata/NISFlasherSample.h"

#include "core/Hash.h"
#include "frontend/engine/hud/HudNISFlasher.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include <string>
#include <utility>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFB0B0B0u, kGold = 0xFFFFB428u, kShadow = 0xC0000000u;

uint32_t H(const char* name) {
    return FEHashUpper(name);
}

// A card's group: hidden until the page shows it.
void Group(SampleScreenPackage& p, uint32_t hash) {
    p.Marker(hash, {"SHOW", "HIDE"});
}

// A line the page shows or hides itself: clear until "SHOW".
void Shown(SampleScreenPackage& p, uint32_t hash, float x, float y, float scale, uint32_t colour) {
    p.Label(hash, x, y, scale, "", {{"SHOW", colour}, {"HIDE", 0x00000000u}}, 400);
}

void Line(SampleScreenPackage& p, uint32_t hash, float x, float y, float scale, uint32_t colour) {
    p.Text(hash, x, y, scale, colour, "", {"SHOW", "HIDE"}, 400);
}

} // namespace

FileWriters::Bytes NISFlasherPackage() {
    SampleScreenPackage p(NISFlasherPages::kPackage, false);
    // Staging (drag races): the call to stage, then each player's launch
    // rating, each with its shadow line.
    Shown(p, H("PRE_STAGING_GROUP"), 320, 300, 2, kGold);
    Shown(p, H("PRE_STAGING_GROUP_P2"), 320, 330, 1.5f, kGold);
    Line(p, 0x00CC4A01u, 322, 302, 2, kShadow);
    Shown(p, 0x16CDA551u, 320, 300, 2, kWhite);
    Line(p, H("POST_STAGING_2P2"), 322, 342, 1.5f, kShadow);
    Shown(p, H("POST_STAGING_P2"), 320, 340, 1.5f, kWhite);
    // The intro card: the racer, the target's label and time, the car line.
    Group(p, 0xE5C6EC02u);
    Line(p, 0xEA05E060u, 320, 250, 2, kGold);
    Line(p, 0x0F43F2B5u, 320, 285, 1.2f, kGrey);
    Line(p, 0x3EA75443u, 320, 310, 1.5f, kWhite);
    Line(p, H("HORSEPOWER"), 320, 340, 1.2f, kWhite);
    // The rounds' card without a score target.
    Group(p, 0x75C56F66u);
    Line(p, 0x75C56F65u, 320, 370, 1.2f, kGrey);
    Line(p, 0x75C56F7Fu, 322, 372, 1.2f, kShadow);
    // The drag pair: the round, both lanes' racers and cars, the target.
    Group(p, 0xD8B7C751u);
    Line(p, 0x781247BFu, 320, 200, 1.5f, kGold);
    Line(p, 0xEA05E05Eu, 190, 240, 1.5f, kWhite);
    Line(p, 0xEA05E05Fu, 450, 240, 1.5f, kWhite);
    Line(p, 0xB1B0EBE8u, 190, 265, 1.0f, kGrey);
    Line(p, 0xB1B0EBE9u, 450, 265, 1.0f, kGrey);
    Group(p, H("TARGET_TIME"));
    Line(p, 0x94B51F10u, 320, 395, 1.0f, kGrey);
    Line(p, 0x96792F84u, 320, 415, 1.2f, kWhite);
    // The result card: the winner, or the place with its label; a drag's
    // time or distance; a drift's score.
    Group(p, 0x0A0159BCu);
    Line(p, 0x2BD9F6BDu, 320, 150, 3, kGold);
    Group(p, 0x3968B8F5u);
    Line(p, H("PLACE"), 320, 150, 3, kWhite);
    Line(p, 0xD4293449u, 320, 185, 1.2f, kGrey);
    Group(p, 0x26B7B5A3u);
    Line(p, 0x171F859Eu, 320, 210, 1.2f, kGrey);
    Line(p, H("DRAG_SCORE"), 320, 235, 2, kWhite);
    Group(p, H("DRIFT_SCORE"));
    Line(p, 0x7E5B37B9u, 320, 210, 1.2f, kGrey);
    Line(p, H("SCORE"), 320, 235, 2, kWhite);
    // The knocked-out card: its text with three shadow layers.
    Group(p, 0x039C6B24u);
    Line(p, 0x94B19B4Bu, 326, 156, 3, kShadow);
    Line(p, 0x94B19B4Au, 324, 154, 3, kShadow);
    Line(p, 0x94B19B49u, 322, 152, 3, kShadow);
    Line(p, 0xD51E0499u, 320, 150, 3, kWhite);
    return p.Build();
}

void AddNISFlasherPackage(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(NISFlasherPackage()));
}

std::vector<FEWriters::LanguageString> WithNISFlasherTexts(std::vector<FEWriters::LanguageString> strings) {
    const FEWriters::LanguageString texts[] = {
        // The launch ratings, worst to best.
        {0x363765D5u, "SLOW LAUNCH"},
        {0x362ECC16u, "GOOD LAUNCH"},
        {0x02B6ADFEu, "GREAT LAUNCH"},
        {0x5EBBB153u, "PERFECT LAUNCH"},
        // The intro card's target labels, the rounds and the score target.
        {H("HUD_TARGET_TIME"), "TARGET TIME"},
        {0xD83162D0u, "TIME TO BEAT"},
        {0xF497AA7Au, "ROUND {0:d}"},
        {0x35A66EB8u, "ROUND {0:d} OF {1:d}"},
        {0xDA5DE198u, "TARGET SCORE"},
        // The result card: the winner, the places and their label, a drag's
        // false start and wreck, time, distance and the drift score.
        {0xE4EFD789u, "WINNER"},
        {0xE8ECBF9Au, "{0:d}ND"},
        {0xE8ECC01Eu, "{0:d}RD"},
        {0xE8ECC064u, "{0:d}TH"},
        {0x4AB13665u, "PLACE"},
        {0x38809A24u, "FALSE START"},
        {0x0C569456u, "WRECKED"},
        {H("HUD_DRAG_TIME"), "TIME"},
        {0x5B8B4DACu, "DISTANCE"},
        {H("HUD_DISTANCE_METER"), "{0:f.1} M"},
        {0xEFB8B863u, "{0:f.1} FT"},
        {0xC2A4B8FCu, "DRIFT SCORE"},
        // The knocked-out card.
        {0x195F04B8u, "KNOCKED OUT"},
    };
    for (const FEWriters::LanguageString& s : texts)
        strings.push_back(s);
    return strings;
}

} // namespace SampleData
