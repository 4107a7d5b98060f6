/*
 * Builds the sample's HUD files, its tree menu package and the texts of the menus' labels, all in
 * memory. AddHudFiles makes the bundles and texture packs through HudBundle and HudTexturePack,
 * which fill a bundle writer of their own and hand back its finished bytes, and appends them to
 * the caller's list. AddTreeMenuPackage instead records into a bundle that the caller finishes.
 * The two functions that work on strings take a list, extend it and return it, so their calls can
 * be nested. The option tree's texts are looked up by node id here but stored under the rows'
 * label hashes.
 */
#include "tools/mkdata/ScreenSample.h"

#include "core/Hash.h"
#include "frontend/engine/widgets/FEOptionTreeTable.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "tools/mkdata/NISFlasherSample.h"
#include "render/writers/TexturePackWriter.h"

#include <map>
#include <string>

namespace SampleData {

namespace {

// The number both HudBundle and AddTreeMenuPackage give to Record for their packages. It is kept
// in one place because the HUD's packages and the main menu's are wrapped by the same
// PlainPackageResource call and have to be recorded alike.
constexpr uint32_t kPlainPackage = 0x30203;

// A HUD package drawn in the body font, with its gauges' and backings'
// colours; the first player's bundle also holds the cinematic cards.
FileWriters::Bytes HudBundle(const char* package, bool withCards) {
    // A writer for this call alone: each HUD file gets a bundle of its own, and nothing carries
    // over from one file to the next.
    FileWriters::BundleWriter bundle;
    // The package's image is built first, then wrapped as a resource, and only the wrapped form is
    // recorded. The name given here is the package's own (such as "HUD_SingleRace.fng"), which
    // differs from the name of the .bun file that AddHudFiles stores the bytes under.
    bundle.Record(kPlainPackage,
                  FEWriters::PlainPackageResource(FEWriters::HudPackageImage(package, "FONTS\\BODY.FFN")));
    // The cards go into the same bundle, after the HUD's package, so this has to come before
    // Finish. With `withCards` false the bundle holds the HUD's package alone.
    if (withCards) AddNISFlasherPackage(bundle);
    // The bytes returned are the whole file's content; AddHudFiles puts them beside a path without
    // changing them.
    return bundle.Finish();
}

// The sample race names no track layout, so its map is "MINIMAP_0".
constexpr const char* kSampleMap = "MINIMAP_0";

// A texture pack of the HUD's plain white texture and, for the race, the
// sample's track map (grey, half transparent).
FileWriters::Bytes HudTexturePack(const char* packName, const char* fileName, bool withMap) {
    // The white texture goes into both packs, whatever `withMap` says.
    render::TextureSpec white;
    // The name comes from the package writers' constant and not from a literal here, so a change
    // of the name there reaches the texture as well.
    white.name = FEWriters::kHudTextureName;
    // The sides are also written out in the buffer size on the next line: 8 x 8 pixels of 4 bytes
    // make 256 bytes. A change of the size must be made in both places.
    white.width = white.height = 8;
    // With every byte at 0xFF the colour and the opacity are both at their highest, so the order
    // of the four channels does not matter.
    white.image.assign(8 * 8 * 4, 0xFF);
    // Blended, so that the HUD's translucent backings, dimmed gauge pieces
    // and fades show the picture behind them.
    white.blendType = 1;
    // Both names are passed on to the pack itself. The caller gives `fileName` the same text as
    // the path it stores the file under, so the two literals in AddHudFiles have to be changed
    // together.
    render::TexturePackWriter pack(packName, fileName, 0);
    pack.Add(white);
    // Only the race's pack asks for the map. The split-screen pack is made with `withMap` false
    // and then holds the white texture alone.
    if (withMap) {
        render::TextureSpec map;
        // The same constant starts the map's line in MinimapOffsets.moo, so the texture and its
        // offsets cannot come to have different names.
        map.name = kSampleMap;
        map.width = map.height = 16;
        // 16 x 16 pixels of 4 bytes make 1024 bytes, tied to the sides set above. Each byte is
        // 0x80, or 128 of 255, so colour and opacity both come to about one half; as the four
        // channels are equal, their order does not matter here either.
        map.image.assign(16 * 16 * 4, 0x80);
        // Blended like the white texture, since the map's half opacity is meant to let the picture
        // show through.
        map.blendType = 1;
        pack.Add(map);
    }
    // The pack is written only after its last texture was added, so anything new for the pack
    // belongs above this line.
    FileWriters::BundleWriter bundle;
    pack.WritePack(bundle);
    return bundle.Finish();
}

// The texts of the labels the menus' data names, by node id.
const std::map<uint32_t, const char*>& NamedLabels() {
    // Built at the first call and kept until the program ends. The order of the entries has no
    // meaning, since the map sorts them by id, but an id may stand only once: for a repeated key
    // the standard does not say which text is kept. Several ids may share a text, as 7 and 47 do
    // with "Garage".
    static const std::map<uint32_t, const char*> names = {{1, "Events"},
                                                          {7, "Garage"},
                                                          // The career map's tree and its garage folder.
                                                          {32, "Codes"},
                                                          {35, "Statistics"},
                                                          {43, "Hints"},
                                                          {45, "Hub map"},
                                                          {46, "Career overview"},
                                                          {47, "Garage"},
                                                          {48, "Markers"},
                                                          {49, "Car lot"},
                                                          {50, "Customise"},
                                                          // The main menu's quick matches and
                                                          // leaderboards.
                                                          {36, "Ranked match"},
                                                          {37, "Open match"},
                                                          {38, "Hub times"},
                                                          {39, "Race day times"},
                                                          {41, "Rankings"},
                                                          // The pause menu's photo mode and tuning.
                                                          {58, "Photo mode"},
                                                          {60, "Tuning"},
                                                          // The garage's customisation menus.
                                                          {79, "Quick upgrades"},
                                                          {80, "Custom upgrades"},
                                                          {85, "Tuning"},
                                                          {86, "Dyno"},
                                                          {87, "Body shaping"},
                                                          {88, "Done"},
                                                          {89, "Power packages"},
                                                          {90, "Handling packages"},
                                                          {91, "Engine"},
                                                          {92, "Drivetrain"},
                                                          {93, "Forced induction"},
                                                          {94, "Suspension"},
                                                          {95, "Brakes"},
                                                          {96, "Tyres"},
                                                          {97, "Nitrous"},
                                                          {98, "Body parts"},
                                                          {102, "Visuals"},
                                                          {103, "Body kits"},
                                                          {104, "Hoods"},
                                                          {105, "Spoilers"},
                                                          {106, "Roof scoops"},
                                                          {107, "Wheels"},
                                                          {108, "Exhaust tips"},
                                                          {109, "Roll cages"},
                                                          {110, "Seats"},
                                                          {111, "Vinyls"},
                                                          {112, "Decals"},
                                                          {113, "Body paint"},
                                                          {114, "Wheel paint"},
                                                          {115, "Window tint"},
                                                          // The user popup's rows.
                                                          {128, "Profile"},
                                                          {146, "Praise"},
                                                          {147, "Thank"},
                                                          {148, "Challenge"},
                                                          {149, "Ignore"},
                                                          // The messenger's user popup.
                                                          {129, "Statistics"},
                                                          {130, "Blueprints"},
                                                          {131, "Friend"},
                                                          {132, "Chat"},
                                                          {133, "Block"},
                                                          {135, "Game"},
                                                          {136, "Share"},
                                                          {137, "Report"},
                                                          {138, "Ask to be friends"},
                                                          {139, "Answer the request"},
                                                          {140, "Cancel the request"},
                                                          {141, "Remove the friend"},
                                                          {142, "Chat"},
                                                          {143, "Read the messages"},
                                                          {144, "Block"},
                                                          {145, "Unblock"},
                                                          {150, "Invite to the game"},
                                                          {151, "Withdraw the invitation"},
                                                          {152, "Answer the invitation"},
                                                          {153, "Send a blueprint"},
                                                          {154, "Send a race day"},
                                                          {157, "Report: name"},
                                                          {158, "Report: cheating"},
                                                          {159, "Report: language"},
                                                          {160, "Report: harassment"},
                                                          {161, "Report: threats"},
                                                          {162, "Report: spam"},
                                                          {163, "Report: other"},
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
                                                          {27, "Quick match"},
                                                          {29, "Messenger"},
                                                          {30, "Options"},
                                                          {31, "Memory card"},
                                                          {33, "Quit"},
                                                          {56, "Quit"},
                                                          {57, "Restart"},
                                                          {116, "Continue"},
                                                          {117, "Load"},
                                                          {118, "Save game"},
                                                          {119, "New career"},
                                                          {120, "Load"},
                                                          {122, "Save"},
                                                          {168, "Controller settings"},
                                                          // The options and their groups.
                                                          {164, "Audio"},
                                                          {179, "Gameplay"},
                                                          {167, "Controls"},
                                                          {174, "Online"},
                                                          {169, "HUD"},
                                                          {178, "Video"},
                                                          {171, "Jukebox"},
                                                          {172, "Credits"},
                                                          {196, "Units"},
                                                          {197, "Driving"},
                                                          {166, "Wheel"},
                                                          {170, "Help"},
                                                          {201, "Grip"},
                                                          {202, "Drift"},
                                                          {203, "Drag"},
                                                          {204, "Speed"},
                                                          {223, "Account"},
                                                          {224, "Network"},
                                                          {262, "Screen"},
                                                          {177, "Picture"},
                                                          {175, "World"},
                                                          {176, "Cars"},
                                                          {181, "Effects"},
                                                          {182, "Engine"},
                                                          {184, "Speech"},
                                                          {185, "Detail"},
                                                          {183, "Menus"},
                                                          {187, "Music"},
                                                          {188, "Ambient"},
                                                          {189, "Output"},
                                                          {195, "Autosave"},
                                                          {200, "Units"},
                                                          {205, "Gearbox"},
                                                          {206, "Camera"},
                                                          {207, "ABS"},
                                                          {208, "Traction"},
                                                          {209, "Stable"},
                                                          {210, "Gearbox"},
                                                          {211, "Camera"},
                                                          {215, "Launch"},
                                                          {216, "Camera"},
                                                          {219, "Gearbox"},
                                                          {220, "Camera"},
                                                          {221, "Traction"},
                                                          {222, "Stable"},
                                                          {194, "Feedback"},
                                                          {253, "Help"},
                                                          {227, "Voice"},
                                                          {246, "Invites"},
                                                          {228, "Presence"},
                                                          {241, "Map"},
                                                          {250, "Gauges"},
                                                          {251, "Arrows"},
                                                          {252, "Board"},
                                                          {192, "Bright"},
                                                          {263, "Smooth"},
                                                          {264, "Filter"},
                                                          {265, "V-sync"},
                                                          {254, "Detail"},
                                                          {255, "Shaders"},
                                                          {256, "Shadows"},
                                                          {257, "Effects"},
                                                          {258, "Detail"},
                                                          {259, "Effects"},
                                                          {260, "Damage"},
                                                          {261, "Smoke"}};
    // Returned by reference, so no call copies the table. An id that is not in it has no default
    // text: callers look it up with find and compare with end(), as WithTreeLabels does.
    return names;
}

// The texts the options' values are shown in (the percent format is the
// memory-card texts'): switches, levels, the audio output, anti-aliasing,
// texture filtering, speed units, gearboxes and cameras.
const FEWriters::LanguageString kOptionValueTexts[] = {
    {0x417B2604u, "On"},     {0x70DFE5C2u, "Off"},     {0x70DFDA39u, "Low"},    {0x31BFE5C8u, "Medium"},
    {0x8CD8D487u, "High"},   {0x886E4AADu, "Mono"},    {0x6B803EC6u, "Stereo"}, {0x9594B9EEu, "5.1"},
    {0x417B2251u, "2x"},     {0x417B2293u, "4x"},      {0x417B2317u, "8x"},     {0xC10A9A2Du, "Bilinear"},
    {0x81299571u, "Trilin."}, {0xCE751CD2u, "Aniso."}, {0xB92B77CDu, "km/h"},   {0x5E78621Cu, "mph"},
    {0xB75F900Du, "On"},     {0xA35190EBu, "Off"},     {0x798A2F5Au, "Auto"},   {0xA177D9D1u, "Manual"},
    {0x577E0333u, "Clutch"}, {0x8504FAA8u, "Hood"},    {0x46A54F0Bu, "Chase"},  {0x1B50849Cu, "Bumper"},
    {0x23F0DE5Du, "Far"},
};

} // namespace

// Appends to `files` and leaves what is already there alone; it does not look for a path that is
// already in the list, so a second call would add each file again. The paths use backslashes,
// which are doubled in the literals.
void AddHudFiles(std::vector<File>& files) {
    files.push_back({"GLOBAL\\HUD_InGameSingleRace.bun", HudBundle("HUD_SingleRace.fng", true)});
    files.push_back({"GLOBAL\\HUD_InGameSingleRaceDrag.bun", HudBundle("HUD_SingleRaceDrag.fng", true)});
    files.push_back({"GLOBAL\\InGameSplitScreen.bun", HudBundle("HUD_Player1.fng", true)});
    // The second player's bundle is the one made without the cinematic cards, as the first
    // player's bundle above already has them.
    files.push_back({"GLOBAL\\InGameSplitScreenPlayer2.bun", HudBundle("HUD_Player2.fng", false)});
    // The race's pack is the one with the track map in it; its name without folder and ending is
    // the pack's name, and the full path is given to the pack once more.
    files.push_back({"GLOBAL\\HUDTEXRACE.BIN", HudTexturePack("HUDTEXRACE", "GLOBAL\\HUDTEXRACE.BIN", true)});
    // The same pack without the map: only the plain white texture that the HUD is drawn with.
    files.push_back(
        {"GLOBAL\\HUDTEXSPLIT.BIN", HudTexturePack("HUDTEXSPLIT", "GLOBAL\\HUDTEXSPLIT.BIN", false)});
    // The minimap's files: the sample map's origin, turn and scale, and no
    // flipped map.
    auto text = [](const std::string& t) { return FileWriters::Bytes(t.begin(), t.end()); };
    // The file's second line comes out as "MINIMAP_0: 0 0 0 4": no offset in x or y, no rotation
    // and a scale of 4, in the order the first line names. The first literal is wrapped in
    // std::string because two plain character pointers cannot be joined with +. The bytes are the
    // characters alone, with no null at the end.
    files.push_back({"MINI_MAPS\\MinimapOffsets.moo",
                     text(std::string("// map: x offset, y offset, rotation (degrees), scale\n") +
                          kSampleMap + ": 0 0 0 4\n")});
    // The file is present but holds nothing except its heading line, so it names no map and the
    // sample's map is not among the turned ones.
    files.push_back({"MINI_MAPS\\MinimapFlip.hoo", text("// maps drawn turned half a turn\n")});
}

// Only adds a record; the bundle stays the caller's, who may record more before or after this and
// has to call Finish. That differs from HudBundle, which makes and finishes a bundle by itself.
void AddTreeMenuPackage(FileWriters::BundleWriter& bundle) {
    // The package takes the same two steps as the HUD's, image and then resource, and uses the
    // same font file. The help line is handed over as finished text and not as a label's hash, so
    // it does not depend on the strings that WithTreeLabels adds.
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(FEWriters::TreeMenuPackageImage(
                                     "FeMainMenu.fng", "FONTS\\BODY.FFN", kDrivingKeysHelp)));
}

// The list is taken by value: a caller may pass a temporary or move its own list in, and a list
// passed by copy stays as it was. The texts go to the end in the table's order.
std::vector<FEWriters::LanguageString> WithOptionValueTexts(std::vector<FEWriters::LanguageString> strings) {
    // No check is made for a hash that is already in the list, unlike in WithTreeLabels, so a text
    // given by the caller under one of these hashes would stand beside the table's. Two entries
    // may share a text, as the two "On" do, because they are told apart by hash.
    for (const FEWriters::LanguageString& value : kOptionValueTexts)
        strings.push_back(value);
    return strings;
}

// Gathers the title and the tree's texts by label hash, drops those the caller's list already has,
// and appends the rest. The texts given therefore win over the ones made here. A row whose id is
// not in NamedLabels adds nothing, so a new row of the option tree needs an entry there to get a
// text.
std::vector<FEWriters::LanguageString> WithTreeLabels(std::vector<FEWriters::LanguageString> strings) {
    // Keyed by hash so that each label comes out once, however many rows use it. emplace leaves an
    // existing key alone, so the title, put in first, cannot be replaced by a row. If two rows
    // share a label while their ids have different texts, the row that stands earlier in the
    // tree's table decides.
    std::map<uint32_t, std::string> labels;
    // The main menu's title, and its career level's first item while no
    // career is loaded (a new one starts).
    labels.emplace(0x30CDA579u, "MAIN MENU");
    // Every row is named; rows sharing a label share its text.
    for (const FETreeRow& row : kOptionTreeTable)
        if (auto named = NamedLabels().find(row.id); named != NamedLabels().end())
            labels.emplace(row.labelHash, named->second);
    // Has to run before the loop below: once the labels are appended, the given strings and the
    // new ones can no longer be told apart, and everything would be erased. Erasing a hash that is
    // not in the map does nothing. For example, a list that already has 0x30CDA579 keeps its own
    // title, and "MAIN MENU" is dropped.
    for (const FEWriters::LanguageString& s : strings)
        labels.erase(s.hash);
    // Goes through the map and not the vector, because push_back may move the vector's storage.
    // The new strings follow the given ones in rising order of their hashes, not in the order of
    // the tree's rows, so the result is the same however the table is arranged.
    for (const auto& [hash, text] : labels)
        strings.push_back({hash, text});
    // The given strings keep their places at the front. The parameter is moved out on return, so
    // the list is not copied again.
    return strings;
}

} // namespace SampleData
