#include "tools/mkdata/ScreenSample.h"

#include "core/Hash.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <cstdio>
#include <map>
#include <string>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;

// A HUD package drawn in the body font, with its gauges' and backings'
// colours.
FileWriters::Bytes HudBundle(const char* package) {
    FileWriters::BundleWriter bundle;
    bundle.Record(kPlainPackage,
                  FEWriters::PlainPackageResource(FEWriters::HudPackageImage(package, "FONTS\\BODY.FFN")));
    return bundle.Finish();
}

// The sample race names no track layout, so its map is "MINIMAP_0".
constexpr const char* kSampleMap = "MINIMAP_0";

// A texture pack of the HUD's plain white texture and, for the race, the
// sample's track map (grey, half transparent).
FileWriters::Bytes HudTexturePack(const char* packName, const char* fileName, bool withMap) {
    render::TextureSpec white;
    white.name = FEWriters::kHudTextureName;
    white.width = white.height = 8;
    white.image.assign(8 * 8 * 4, 0xFF);
    // Blended, so that the HUD's translucent backings, dimmed gauge pieces
    // and fades show the picture behind them.
    white.blendType = 1;
    render::TexturePackWriter pack(packName, fileName, 0);
    pack.Add(white);
    if (withMap) {
        render::TextureSpec map;
        map.name = kSampleMap;
        map.width = map.height = 16;
        map.image.assign(16 * 16 * 4, 0x80);
        map.blendType = 1;
        pack.Add(map);
    }
    FileWriters::BundleWriter bundle;
    pack.WritePack(bundle);
    return bundle.Finish();
}

// The texts of the labels the menus' data names, by node id.
const std::map<uint32_t, const char*>& NamedLabels() {
    static const std::map<uint32_t, const char*> names = {{1, "Events"},
                                                          {2, "Progress"},
                                                          {3, "Car"},
                                                          {4, "Repair"},
                                                          {8, "Save"},
                                                          {9, "Leave hub"},
                                                          {16, "Practice"},
                                                          {17, "Race your shadow"},
                                                          {18, "Race your best online"},
                                                          {19, "Race the leader"},
                                                          {21, "Race a ranked shadow"},
                                                          {22, "Leaderboards"},
                                                          {24, "Career"},
                                                          {26, "Online"},
                                                          {27, "Messenger"},
                                                          {29, "Community"},
                                                          {30, "Options"},
                                                          {31, "Memory card"},
                                                          {33, "Quit"},
                                                          {56, "Quit"},
                                                          {57, "Restart"},
                                                          {116, "New career"},
                                                          {117, "Load"},
                                                          {118, "Save game"},
                                                          {119, "Resume"},
                                                          {120, "Load"},
                                                          {122, "Save"},
                                                          {168, "Controller settings"}};
    return names;
}

} // namespace

void AddHudFiles(std::vector<File>& files) {
    files.push_back({"GLOBAL\\HUD_InGameSingleRace.bun", HudBundle("HUD_SingleRace.fng")});
    files.push_back({"GLOBAL\\HUD_InGameSingleRaceDrag.bun", HudBundle("HUD_SingleRaceDrag.fng")});
    files.push_back({"GLOBAL\\InGameSplitScreen.bun", HudBundle("HUD_Player1.fng")});
    files.push_back({"GLOBAL\\InGameSplitScreenPlayer2.bun", HudBundle("HUD_Player2.fng")});
    files.push_back({"GLOBAL\\HUDTEXRACE.BIN", HudTexturePack("HUDTEXRACE", "GLOBAL\\HUDTEXRACE.BIN", true)});
    files.push_back(
        {"GLOBAL\\HUDTEXSPLIT.BIN", HudTexturePack("HUDTEXSPLIT", "GLOBAL\\HUDTEXSPLIT.BIN", false)});
    // The minimap's files: the sample map's origin, turn and scale, and no
    // flipped map.
    auto text = [](const std::string& t) { return FileWriters::Bytes(t.begin(), t.end()); };
    files.push_back({"MINI_MAPS\\MinimapOffsets.moo",
                     text(std::string("// map: x offset, y offset, rotation (degrees), scale\n") +
                          kSampleMap + ": 0 0 0 4\n")});
    files.push_back({"MINI_MAPS\\MinimapFlip.hoo", text("// maps drawn turned half a turn\n")});
}

void AddTreeMenuPackage(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(FEWriters::TreeMenuPackageImage(
                                     "FeMainMenu.fng", "FONTS\\BODY.FFN", kDrivingKeysHelp)));
}

std::vector<FEWriters::LanguageString> WithTreeLabels(std::vector<FEWriters::LanguageString> strings) {
    std::map<uint32_t, std::string> labels;
    // The main menu's title.
    labels.emplace(0x30CDA579u, "MAIN MENU");
    for (const FETreeRow& row : kOptionTreeTable) {
        auto named = NamedLabels().find(row.id);
        std::string text;
        if (named != NamedLabels().end()) {
            text = named->second;
        } else {
            char generic[32];
            std::snprintf(generic, sizeof(generic), row.kind == 0 ? "Menu %u" : "Setting %u",
                          unsigned(row.id));
            text = generic;
        }
        labels.emplace(row.labelHash, text);
    }
    for (const FEWriters::LanguageString& s : strings)
        labels.erase(s.hash);
    for (const auto& [hash, text] : labels)
        strings.push_back({hash, text});
    return strings;
}

} // namespace SampleData
