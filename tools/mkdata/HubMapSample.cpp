#include "tools/mkdata/HubMapSample.h"
#include "tools/mkdata/QuickRaceSample.h"
#include "tools/mkdata/SampleFrontEnd.h"
#include "tools/mkdata/SampleRoads.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

#include <cstdio>
#include <string>
#include <utility>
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
constexpr uint32_t kScreenReady = 0x5B481ED5u;
// The info panel's preview picture.
constexpr uint32_t kPreviewImage = 0x588C893Au;

// The backing's size on the canvas: the map's group moves its centre from
// (-0.75 - 0.5) x 640 to (1.36 - 0.5) x 640 across the pan table.
constexpr float kBackingWidth = 2400, kBackingHeight = 640;

// A backing picture: blocks of a street grid on a ground colour, two
// highways a little lighter and a river winding across a little darker, so
// that the map's labels stand out from all of them (colours 0xRRGGBB).
struct BackingColours {
    uint32_t ground, street, highway, water;
};
render::TextureSpec Backing(const char* name, const BackingColours& colours) {
    return SampleFrontEnd::Texture(name, 256, 64, [&](int x, int y) {
        uint32_t c = colours.ground;
        if (x % 16 == 5 || y % 8 == 3) c = colours.street;
        const int rising = x - (2 * y + 40), falling = x - (200 - y);
        if ((rising >= -1 && rising <= 1) || (falling >= 0 && falling <= 1)) c = colours.highway;
        // The river: a band that swings up and down across the map.
        const int bend = (x / 4) % 24, river = 20 + (bend < 12 ? bend : 24 - bend);
        if (y >= river && y < river + 3) c = colours.water;
        return 0xFF000000u | c;
    });
}

// The sample track's preview: its circuit as a light ring on a brown
// ground, the start line red. The name is the one the data layer gives the races of
// the sample track's layout ("PREVIEW_%u" of the layout key).
render::TextureSpec TrackPreview() {
    constexpr uint32_t kGround = 0x6A4A20, kRoad = 0xC8C8C8, kStart = 0xE03020;
    char name[32];
    std::snprintf(name, sizeof name, "PREVIEW_%u", unsigned(kSampleLayoutKey));
    return SampleFrontEnd::Texture(name, 64, 32, [](int x, int y) {
        // A rounded oblong ring two texels wide: the distance from the
        // inner straight segment, between 9 and 11 texels.
        const int dx = x < 20 ? 20 - x : (x > 43 ? x - 43 : 0), dy = y - 16;
        const int d2 = dx * dx + dy * dy;
        uint32_t c = kGround;
        if (d2 >= 81 && d2 <= 121) c = kRoad;
        if (c == kRoad && x == 32 && y > 16) c = kStart;
        return 0xFF000000u | c;
    });
}

uint32_t Numbered(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return FEHashUpper(name);
}

// A hub icon's looks: hidden until the map shows it, grey while locked,
// white when open, green when won, gold when dominated; the selected looks
// brighter. The animations end on the look they lead to.
std::vector<std::pair<std::string, uint32_t>> IconLooks() {
    constexpr uint32_t kClear = 0x00000000u, kLocked = 0xFF707070u, kLockedSelected = 0xFFB8B8B8u,
                       kOpen = 0xFFE0E0E0u, kOpenSelected = 0xFFFFD200u, kWon = 0xFF40C040u,
                       kWonSelected = 0xFF90FF90u, kDominated = 0xFFD09000u, kDominatedSelected = 0xFFFFE070u;
    return {{"HIDE", kClear},
            {"LOCK", kLocked},
            {"LOCK_SEL", kLockedSelected},
            {"UNLOCK", kOpen},
            {"UNLOCK_SEL", kOpenSelected},
            {"UNLOCK_ANI", kOpen},
            {"WIN", kWon},
            {"WIN_SEL", kWonSelected},
            {"WIN_ANI", kWon},
            {"DOMINATE", kDominated},
            {"DOMINATE_SEL", kDominatedSelected},
            {"DOMINATE_ANI", kDominated}};
}

// One hub of a map: its icon (a label), the highlight the selected and
// normal looks go with, its crown, the lock sign of a locked career hub and
// its key object at the icon's place.
struct MapIcon {
    int number;
    std::string label;
    float x, y;
};

// A map: its backing, its title and help, one icon per hub number with the
// state scripts, a crown per hub, the dimmer and the race preview.
Bytes MapPackage(const char* name, const char* title, const std::vector<MapIcon>& icons) {
    SampleScreenPackage p(name, true);
    // The backing the map streams in, wide enough to fill the screen at
    // every place the map pans to.
    p.Backdrop(FEHashUpper("MAP_SLIDE_GROUP"), FEHashUpper("MAP_BACKGROUND"), kBackingWidth, kBackingHeight);
    // The shoulder buttons step between the tiers; the map's steps wait for
    // the word that the package is up.
    p.Answer(kLeftTriggerPressed);
    p.Answer(kRightTriggerPressed);
    p.TellOnOpening(kScreenReady);
    p.Text(FEHashUpper("TITLE"), 320, 60, 2, kWhite, title, {}, 160);
    p.Text(FEHashUpper("MAP_HELP"), 320, 440, 1, kWhite, "ENTER open   ESC back   TAB info", {}, 200);
    // The hubs' own looks; their animations they borrow from the package's
    // templates (a hub without a backer: icon 0x75829DBD, highlight
    // 0xAA716814), which are never shown themselves.
    std::vector<std::pair<std::string, uint32_t>> looks, animations;
    for (const auto& look : IconLooks())
        (look.first.size() > 4 && look.first.compare(look.first.size() - 4, 4, "_ANI") == 0 ? animations
                                                                                            : looks)
            .push_back(look);
    std::vector<std::string> lookNames, animationNames;
    for (const auto& look : looks)
        lookNames.push_back(look.first);
    for (const auto& look : animations)
        animationNames.push_back(look.first);
    p.Label(0x75829DBDu, -400, -400, 1, "", animations, 200);
    p.Marker(0xAA716814u, animationNames);
    for (const MapIcon& icon : icons) {
        p.Label(Numbered("HUB_%02d", icon.number), icon.x, icon.y, 1, icon.label, looks, 200);
        p.Marker(Numbered("HUB_HIGHLIGHT_%02d", icon.number), lookNames);
        p.Marker(Numbered(icon.number <= 9 ? "CR_0%d" : "CR_%d", icon.number), {"DELAY", "APPEAR", "HIDE"});
        p.Marker(Numbered("LOCK_%02d", icon.number), {"SHOW", "HIDE"});
        // Where the directional moves take the hub to be.
        p.MarkerAt(Numbered("HUB_KEY_%02d", icon.number), icon.x, icon.y, {});
    }
    p.Marker(FEHashUpper("DIM_PANEL"), {"SHOW"});
    // The selected hub's race preview, streamed like the backing (the map
    // window test looks for it there).
    p.Picture(kPreviewImage, 530, 372, 160, 80);
    // The online signs: each hub's traffic bar and friends tag, and the
    // traffic panel with its caption.
    for (const MapIcon& icon : icons) {
        const bool low = icon.number <= 9;
        p.Marker(Numbered(low ? "TI_0%d" : "TI_%d", icon.number), {"SHOW", "HIDE"});
        p.Marker(Numbered(low ? "TI_BAR_0%d" : "TI_BAR_%d", icon.number), {"LOW", "MEDIUM", "HIGH", "NONE"});
        p.Marker(Numbered("TAG_ONLINE_FRIENDS%d", icon.number), {"SHOW", "HIDE"});
    }
    p.Label(FEHashUpper("TRAFFIC_INDICATOR_GRP"), 560, 60, 0.8f, "Traffic",
            {{"INIT", 0}, {"SHOW", kWhite}, {"HIDE", 0}}, 120);
    p.Text(FEHashUpper("CAREER_OVERVIEW_TEXT_4"), 560, 84, 0.7f, kWhite, "", {}, 120);
    return p.Build();
}

// The career map: hubs 0 to 15 in four columns, the garage at the end of
// the first row (the career map's moves go along rows).
std::vector<MapIcon> CareerIcons() {
    std::vector<MapIcon> icons;
    for (int n = 0; n <= 15; ++n)
        icons.push_back(
            {n, "HUB " + std::to_string(n), 140 + 120.0f * float(n % 4), 130 + 50.0f * float(n / 4)});
    icons.push_back({99, "GARAGE", 590, 130});
    return icons;
}

// The race-day map: the five user-made slots in a column, the preset race
// day below them.
std::vector<MapIcon> RaceDayIcons() {
    std::vector<MapIcon> icons;
    for (int slot = 0; slot < 5; ++slot)
        icons.push_back(
            {16 + slot, "RACE DAY SLOT " + std::to_string(slot + 1), 320, 120 + 42.0f * float(slot)});
    icons.push_back({kPresetRaceDayNumber, "SAMPLE RACE DAY", 320, 350});
    return icons;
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

// The king's challenge: its picture, name and text, the kind markers and
// the race names of every king hub's event numbers (1-15).
Bytes KingFlow() {
    SampleScreenPackage p("FEKingFlow.fng", true);
    p.Marker(0x69C5DF58u, {});
    p.Text(0x749F0F67u, 320, 60, 1.2f, kWhite, "", {}, 400);
    p.Text(0x1A6153E9u, 320, 110, 0.8f, kWhite, "", {}, 560);
    for (uint32_t mark : {0xD76AD261u, 0xD76AD262u, 0x009DD331u})
        p.Marker(mark, {"SHOW", "FADE"});
    for (int n = 1; n <= 15; ++n)
        p.Text(Numbered("EVENT_%02d", n), 320, 160 + 30.0f * float((n - 1) % 5), 0.8f, kWhite, "", {}, 400);
    return p.Build();
}

// The king's reward: the car's bars, name, tier and mode, and the cash.
Bytes KingFlowRewards() {
    SampleScreenPackage p("FEKingFlowRewards.fng", true);
    p.Text(0x41C46A4Fu, 320, 80, 1.0f, kWhite, "", {}, 400);
    p.Text(0x32404CEBu, 320, 300, 1.0f, kWhite, "", {}, 300);
    for (uint32_t image : {0xB2751DE8u, 0x3C12EF41u, 0xEE048814u})
        p.Marker(image, {});
    for (int n = 1; n <= 3; ++n) {
        p.MarkerAt(Numbered("STATS_BACKING_%d", n), 320, 140 + 40.0f * float(n), {});
        p.MarkerAt(Numbered("STATS_BAR_%d", n), 320, 140 + 40.0f * float(n), {});
        p.Text(Numbered("STATS_LEVEL_%d", n), 520, 140 + 40.0f * float(n), 0.7f, kWhite, "");
        p.Text(Numbered("STATS_HEADER_%d", n), 120, 140 + 40.0f * float(n), 0.7f, kWhite, "");
    }
    return p.Build();
}

} // namespace

void AddMapPictures(render::TexturePackWriter& pack) {
    pack.Add(Backing("CAREERMAP_BACKING", {0x1E3A5A, 0x2E5274, 0x46627E, 0x122A48}));
    pack.Add(Backing("CAREERMAP_CE_BACKING", {0x3C2854, 0x523C6C, 0x624C78, 0x2A1C42}));
    pack.Add(Backing("RACEDAYMAP_BACKING", {0x1C4634, 0x2E5E48, 0x406E54, 0x10343A}));
    pack.Add(TrackPreview());
}

// A hub's menu: its events and the hub's own items; in a joined online
// hub the newest chat lines under it, and the keyboard entry's place.
Bytes HubMenuPackage() {
    SampleScreenPackage p(
        FEWriters::TreeMenuPackageSpec("FEHubOnline.fng", "FONTS\\BODY.FFN", "ENTER race   ESC leave"));
    for (int n = 1; n <= 3; ++n)
        p.Text(Numbered("CHAT_TEXT_%d", n), 320, 380 + 18.0f * float(n - 1), 0.6f, kWhite, "", {}, 560);
    p.Marker(0x7F7787E7u, {"SHOW", "HIDE"});
    return p.Build();
}

void AddHubMapPackages(FileWriters::BundleWriter& bundle) {
    const std::vector<Bytes> images = {
        MapPackage("FEHubMap.fng", "CAREER MAP", CareerIcons()),
        MapPackage("FERaceDayHubMap.fng", "RACE DAYS", RaceDayIcons()),
        FEWriters::TreeMenuPackageImage("FEHubTree.fng", "FONTS\\BODY.FFN", "ENTER choose   ESC back"),
        HubMenuPackage(),
        NotEligible(),
        KingFlow(),
        KingFlowRewards()};
    for (const Bytes& image : images)
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

std::vector<FEWriters::LanguageString> WithHubMapTexts(std::vector<FEWriters::LanguageString> strings) {
    const FEWriters::LanguageString texts[] = {
        // The players' question before a hub or a new race day, its buttons.
        {0x39763E7Fu, "How many players?"},
        {0xD1F1D3BDu, "Players for the new race day?"},
        {0x5FA7FDFCu, "One player"},
        {0xD7A787A5u, "Split screen"},
        // An empty slot while the career is not on the save device.
        {0x4D178195u, "Save your career first."},
        // A saved race day: race it or delete it.
        {0xA2E6BFCEu, "Race or delete this race day?"},
        {0x6168ADEAu, "Race"},
        {0x0F24F1A1u, "Delete"},
        {0xA35C786Du, "Delete shared race day {0:s}?"},
        {0x1A6A6197u, "Delete this race day?"},
        {0xE6750FBCu, "The race day is deleted."},
        // The maps' first-visit hints.
        {0x5959FD16u, "Make race days in empty slots."},
        {0x330215B9u, "Win races to open more hubs."},
        // The notices' one button.
        {0x13950307u, "OK"},
        // The kings' names and challenges.
        {0xF6160472u, "THE SHOWDOWN"},
        {0x37358751u, "Beat the showdown's champion on every race."},
        {0x34EA1632u, "DRIFT KING"},
        {0x0847EC71u, "Out-drift the king to take the crown."},
        {0x56EFD117u, "DRAG KING"},
        {0xB2C55F96u, "Beat the king off the line."},
        {0x35F85BCAu, "SPEED KING"},
        {0x38997109u, "Outrun the king at top speed."},
        {0x56F1774Bu, "GRIP KING"},
        {0x8D0B064Au, "Take the king's line on the circuit."},
        // The hub shadow's notices and waits.
        {0x33A5519Au, "The shadow could not be downloaded."},
        {0xC345C2B8u, "No shadow is stored for this race."},
        {0x82E463BDu, "Log in online to race other players' shadows."},
        {0xA47A6CAFu, "The online connection was lost."},
        {0xA97D5B31u, "Downloading the shadow..."},
        {0xA9804EA3u, "Asking for the race's ranking..."}};
    for (const FEWriters::LanguageString& t : texts)
        strings.push_back(t);
    return strings;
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
    // Its race: the sample track's circuit, which also gives a new race
    // day on the sample track a race to choose.
    w.Define(gameplayClass, GHub::kRaceList, Attrib::StringToKey("GCollectionKey"), 4, true);
    const uint32_t race = Attrib::StringToKey(kQuickRaceCollection);
    w.SetArray(gameplayClass, kPresetRaceDayHub, GHub::kRaceList, 4, 1, &race);
    // The demonstration map's two hubs (the shell's choice makes one the
    // current hub for the race it starts); on no tier, so no map lists them.
    const std::pair<uint32_t, const char*> demo[] = {{0x4C90B329u, "DEMO HUB ONE"},
                                                     {0x5262B260u, "DEMO HUB TWO"}};
    for (const auto& [key, name] : demo) {
        w.AddCollection(gameplayClass, key, Game::kHubParent);
        w.SetText(gameplayClass, key, Game::kLocationName, name);
    }
}

} // namespace SampleData
