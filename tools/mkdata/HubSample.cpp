/*
 * Builds a set of front-end screens in memory, and a small bundle of flat-coloured textures. Each
 * screen has a builder function that fills one LoadingPackage with texts and markers, identified
 * by name hash, and returns the finished bytes; AddLoadingPackages runs the builders and records
 * their results in the caller's bundle. AddLoadingFiles works apart from that: it packs the
 * textures into a bundle of its own and appends it to the file list. The two entry points share no
 * state, so they can be called in either order.
 */
#include "tools/mkdata/HubSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A loading package: centred white texts and the objects the screens set,
// each with the scripts they run. The loading screens take no input; a
// screen built the same way that the player works takes it.
class LoadingPackage {
public:
    explicit LoadingPackage(const char* name, bool input = false) : mPackage(name, input) {}
    void Text(uint32_t hash, float y, const std::string& text) {
        // Only hash, height and string vary: 320 is the middle of the 640-wide screen, and size 2
        // and white are fixed for the texts of these packages. The empty list names no scripts.
        mPackage.Text(hash, 320, y, 2, kWhite, text, {}, 128);
    }
    void Marker(uint32_t hash, std::vector<std::string> scripts) {
        mPackage.Marker(hash, std::move(scripts));
    }
    void Button(uint32_t hash, float x, float y, std::vector<std::string> scripts,
                const std::vector<uint32_t>& sent) {
        mPackage.Button(hash, x, y, std::move(scripts), sent);
    }
    Bytes Build() const { return mPackage.Build(); }

private:
    SampleScreenPackage mPackage;
};

Bytes PlainLoading() {
    LoadingPackage p("Loading.fng");
    p.Text(FEHashUpper("TITLE"), 240, "LOADING");
    p.Marker(0x06D91704u, {});
    p.Marker(StringHash("IMAGE_GROUP"), {"SHOW"});
    return p.Build();
}

Bytes TipsLoading() {
    LoadingPackage p("Loading_Tips.fng");
    p.Text(0x0D555245u, 200, "");
    p.Text(0xC5FBC710u, 260, "");
    p.Marker(StringHash("IMAGE_GROUP"), {"SHOW"});
    // An empty script list still puts an object with that hash into the package.
    for (uint32_t h : {0xC9D77CB6u, 0xBE087255u, 0xBE087256u, 0xBE087257u})
        p.Marker(h, {});
    p.Marker(0x3248E720u, {"APPEAR"});
    return p.Build();
}

Bytes ControllerLoading() {
    LoadingPackage p("Loading_Controller.fng");
    p.Text(FEHashUpper("TITLE"), 240, "CONTROLS");
    return p.Build();
}

// The car select: the mode and filter texts, the counter, the list's image
// and car name, the event icons and their markers, the arrows, the car
// panel. It takes the player's keys.
Bytes CarSelect() {
    LoadingPackage p("Car_Select.fng", true);
    p.Text(0x679B3495u, 60, "");
    p.Text(0x5E74C695u, 300, "");
    p.Text(FEHashUpper("CAR_TYPE_DATA"), 340, "");
    p.Text(0x900B24F3u, 380, "");
    // Five numbered sets, counted from 1 as in the names. The texts stand at 130 for n = 1 down to
    // 250 for n = 5, which keeps them between the texts at 60 and 300.
    for (int n = 1; n <= 5; ++n) {
        const std::string s = std::to_string(n);
        p.Text(FEHashUpper(("CAR_TYPE_DATA_" + s).c_str()), 100 + 30.0f * float(n), "");
        p.Marker(FEHashUpper(("EVENT_ICON_GROUP_" + s).c_str()), {"SHOW"});
        p.Marker(FEHashUpper(("EVENT_ICON_" + s).c_str()), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Marker(FEHashUpper(("UNDER_EVENT_" + s).c_str()), {"HIGHLIGHT", "UNHIGHLIGHT"});
    }
    // Each of these markers gets all five position scripts, so a position asked for by name exists
    // on whichever marker is used.
    for (uint32_t h : {0x48A0C5A4u, 0xBD9A874Bu, 0x49D13770u, 0x05F0FCE3u, 0xEBE8CFBCu, 0xB54D4550u})
        p.Marker(h, {"POS_1", "POS_2", "POS_3", "POS_4", "POS_5"});
    for (const char* arrow : {"LEFT_ARROW", "RIGHT_ARROW"})
        p.Marker(FEHashUpper(arrow), {"DISABLE", "NORMAL"});
    for (uint32_t h : {0xF40E4E73u, 0x4F617281u, 0x9F34B537u, 0x92F83B2Du, 0xFBA7D6DDu, 0xB960C19Au})
        p.Marker(h, {"SHOW", "HIDE"});
    for (uint32_t h : {0x321D416Fu, 0xC4F177A1u, 0xBA661EC7u, 0x1B4D866Fu, 0x3C12EF41u, 0x612ACF56u})
        p.Marker(h, {});
    return p.Build();
}

Bytes PressStart() {
    LoadingPackage p("FePressStart.fng");
    p.Text(0x6BDEE191u, 240, "PLAYER 2: PRESS START");
    return p.Build();
}

Bytes HubProgress() {
    LoadingPackage p("FEHubProgress.fng");
    float y = 120;
    // The list's order is the order down the screen: seven texts, 36 apart, from 120 to 336. A
    // hash put in the middle moves the later ones down.
    for (uint32_t h :
         {0x6AF9734Cu, 0x48E22B08u, 0x5039D68Bu, 0x55D52EBDu, 0xB5B110D6u, 0xC2E88044u, 0x0DBA46E4u}) {
        p.Text(h, y, "");
        y += 36;
    }
    for (uint32_t h : {0xCA45C2B7u, 0x413AC5F1u, 0x9ACB14D4u})
        p.Marker(h, {"SHOW", "HIDE"});
    return p.Build();
}

Bytes HubVisit() {
    LoadingPackage p("FESdominate.fng", true);
    float y = 140;
    for (uint32_t h : {0x7CF2326Au, 0x25E5E34Eu, 0x96792F81u, 0xD51E0499u, 0x94B19B49u}) {
        p.Text(h, y, "");
        y += 36;
    }
    p.Marker(0x87E1B5F2u, {"ANIMATE"});
    p.Marker(0xD19C3C5Fu, {"SHOW"});
    p.Marker(0x555823E0u, {"SHOW"});
    // The screen's animation ends when the player accepts it.
    p.Button(FEHashUpper("CONTINUE"), 320, 400, {}, {FEHashUpper("ANIMATION_DONE")});
    return p.Build();
}

Bytes HubRepair() {
    LoadingPackage p("FEHubForcedCarRepair.fng");
    p.Text(FEHashUpper("TITLE_DATA"), 60, "");
    // One running height serves both text loops. The eight texts here stand 20 apart from 90 to
    // 230 and leave y at 250, where the first numbered set begins, so the loops must keep this
    // order.
    float y = 90;
    for (uint32_t h : {0x1B473D73u, 0x92C47D2Eu, 0xF6630882u, 0xBC000461u, 0xDE6AD890u, 0xC42A3B34u,
                       0x6D8ECB28u, 0x1930B057u}) {
        p.Text(h, y, "");
        y += 20;
    }
    for (uint32_t h : {0xF1C4C53Bu, 0x76558FC3u, 0xA76BA526u, 0x52C9F98Du})
        p.Marker(h, {"SHOW", "HIDE", "INIT"});
    for (int n = 1; n <= 5; ++n) {
        const std::string s = std::to_string(n);
        // The number ends two of the names but sits inside the third: for n = 2 they are
        // CAR_DATA_2, COST_2_DATA and DAMAGE_HEADER_2. A set takes 3 * 12 = 36 in height, so the
        // last text of the fifth is at 250 + 14 * 12 = 418, still on the 480-high screen.
        for (const std::string& name : {"CAR_DATA_" + s, "COST_" + s + "_DATA", "DAMAGE_HEADER_" + s}) {
            p.Text(FEHashUpper(name.c_str()), y, "");
            y += 12;
        }
        p.Marker(FEHashUpper(("UNDER_HIGHLIGHT_" + s).c_str()), {"HIGHLIGHT", "UNHIGHLIGHT"});
        // The set's number comes first, then the bar's: DAMAGE_BAR_2_3 is the third bar of set 2.
        for (int bar = 1; bar <= 3; ++bar)
            p.Marker(FEHashUpper(("DAMAGE_BAR_" + s + "_" + std::to_string(bar)).c_str()),
                     {"FILLED", "UNFILLED"});
    }
    return p.Build();
}

Bytes MarkerSelection() {
    LoadingPackage p("FEMarkerSelection.fng");
    p.Text(0x2BD9F6BDu, 80, "");
    p.Text(FEHashUpper("FONT_QRV_BODY"), 120, "");
    for (int n = 1; n <= 5; ++n)
        p.Marker(FEHashUpper(("MARKER_" + std::to_string(n)).c_str()), {"HIGHLIGHT", "UNHIGHLIGHT"});
    p.Marker(0x07533C97u, {"SHOW"});
    return p.Build();
}

Bytes RewardCar() {
    LoadingPackage p("FE_SelectRewardCar.fng");
    p.Text(FEHashUpper("TITLE_DATA"), 80, "");
    p.Text(FEHashUpper("DATA_CAR_1"), 200, "");
    p.Text(FEHashUpper("DATA_CAR_2"), 280, "");
    p.Marker(FEHashUpper("CAR_LOGO_1"), {});
    p.Marker(FEHashUpper("CAR_LOGO_2"), {});
    return p.Build();
}

render::TextureSpec Plain(const std::string& name, uint32_t colour) {
    render::TextureSpec t;
    t.name = name;
    t.width = t.height = 8;
    // 64 is width times height and must follow them if the size changes. Each pixel is four bytes,
    // lowest byte first: 0xFF404040 goes in as 40 40 40 FF, and the image ends up 256 bytes long.
    for (int i = 0; i < 64; ++i)
        t.image.insert(t.image.end(),
                       {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24)});
    return t;
}

} // namespace

void AddLoadingPackages(FileWriters::BundleWriter& bundle) {
    // The braced list runs the builders from left to right and holds all their images before the
    // first is recorded, so the records follow the list's order.
    for (const Bytes& image : {PlainLoading(), TipsLoading(), ControllerLoading(), CarSelect(), PressStart(),
                               HubProgress(), HubVisit(), HubRepair(), MarkerSelection(), RewardCar()})
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

void AddLoadingFiles(std::vector<File>& files) {
    // The shared loading pictures, and the pictures of the first tip.
    render::TexturePackWriter pack("LOADINGTEXTURES", "GLOBAL\\LOADINGTEXTURES.BUN", 0x10AD0000);
    pack.Add(Plain("BLACK", 0xFF000000u));
    // Gives LOAD_TIP_001_L, LOAD_TIP_001_M and LOAD_TIP_001_RIGHT. The std::string is needed
    // because two C strings cannot be joined with a plus sign.
    for (const char* part : {"_L", "_M", "_RIGHT"})
        pack.Add(Plain(std::string("LOAD_TIP_001") + part, 0xFF404040u));
    FileWriters::BundleWriter bundle;
    pack.WritePack(bundle);
    // The path repeats the one given to the pack's constructor, so change both together. Finish
    // has to come after WritePack, or the textures would not be in the bytes.
    files.push_back({"GLOBAL\\LOADINGTEXTURES.BUN", bundle.Finish()});
}

} // namespace SampleData
