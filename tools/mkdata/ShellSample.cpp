#include "tools/mkdata/ShellSample.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "input/ActionQueue.h"
#include "tools/mkdata/RaceFlowSample.h"
#include "tools/mkdata/SampleFrontEnd.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;
using FEWriters::PutRecord;
using FEWriters::U32s;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kImage = 1, kString = 2;
constexpr uint32_t kTextSet = 0x2;
constexpr uint32_t kCentred = 0x1 | 0x4, kWordWrap = 0x10;
// The widths texts wrap at on the screens' panel and on the dialogs' (the
// panels' insides less a margin, in the body font's units at twice its
// size).
constexpr uint32_t kPanelWrap = 224, kDialogWrap = 268;
constexpr uint32_t kButtonFlag = 0x10000000u;
constexpr uint32_t kToGame = 2;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kTitleColour = 0xFFFFB428u;
// A focused button is drawn in the title's colour, as the menus draw their
// highlighted row.
constexpr uint32_t kFocusColour = kTitleColour;

// The pad messages a screen hears (the last two pad buttons 0 and 5: the
// demonstration's quit question and controller settings), and the end of
// its transitions.
constexpr uint32_t kPadMessages[] = {0x406415E3u, 0x911AB364u, 0xB5AF2461u, 0x72619778u,    0x911C0A4Bu,
                                     0x9120409Eu, 0xB5971BF1u, 0xC519BFBFu, 0xC519BFBFu + 5};
constexpr uint32_t kForwardTransition = 0x2E76EDFBu, kBackTransition = 0x93E8A57Cu;
constexpr uint32_t kTransitionDone = 0xE1FDE1D1u;
constexpr uint32_t kButtonSelected = 0x0C407210u;
// A response's command that starts a script on the object, and the dialog's
// helper object that plays its closing.
constexpr uint32_t kSetScript = 0;
constexpr uint32_t kDialogCloser = 0x3C1D5E07u;

constexpr uint32_t kEnableInput = 0x59BED120u;
constexpr uint32_t kFocusEvent = 0x1B3909AAu;
constexpr int32_t kToEngine = -6;
constexpr int32_t kToGameSide = -1;
constexpr uint32_t kScreenReady = 0x5B481ED5u;

// A response: on `message`, the commands {opcode, argument} in order.
void Response(Bytes* out, uint32_t message, std::vector<std::pair<uint32_t, uint32_t>> commands) {
    PutRecord(out, "Mi", U32s({message}));
    PutRecord(out, "Mc", U32s({static_cast<uint32_t>(commands.size())}));
    for (const auto& [opcode, argument] : commands) {
        PutRecord(out, "Ri", U32s({opcode}));
        PutRecord(out, "Ru", U32s({argument}));
        PutRecord(out, "Rt", U32s({0xFFFFFFFFu}));
    }
}

// On `message`, send `sent` to the game.
void Response(Bytes* out, uint32_t message, uint32_t sent) {
    Response(out, message, {{kToGame, sent}});
}

// The opening script (the title's "INIT"): at its start the package takes
// input and focuses its first button (by guid; none for 0).
Bytes OpeningScript(uint32_t colour, uint32_t firstButton) {
    std::vector<uint32_t> events = {kEnableInput, static_cast<uint32_t>(kToEngine), 0};
    if (firstButton != 0) events.insert(events.end(), {kFocusEvent, firstButton, 0});
    return FEWriters::Script("INIT", 100, 0, {FEWriters::ColourTrack(colour)}, events);
}

Bytes PackageResponses(uint32_t firstButton) {
    Bytes r;
    for (uint32_t m : kPadMessages)
        Response(&r, m, m);
    Response(&r, kForwardTransition, kTransitionDone);
    Response(&r, kBackTransition, kTransitionDone);
    (void)firstButton;
    return r;
}

// The canvas's centre is the origin of positions.
FEWriters::ObjectParams Placed(float x, float y, float z, float w, float h, uint32_t colour) {
    FEWriters::ObjectParams p;
    p.colour = colour;
    p.position[0] = x - 320;
    p.position[1] = y - 240;
    p.position[2] = z;
    p.size[0] = w;
    p.size[1] = h;
    return p;
}

Bytes ColourScript(const char* name, uint32_t colour) {
    return FEWriters::Script(name, 0, 0, {FEWriters::ColourTrack(colour)});
}

// A string of the body font (resource 0), centred at (x, y), `scale` times
// the font's cells, with its text and the named scripts (each keeping the
// colour). With a wrap width (in the font's units) its lines break at the
// spaces before a word that would pass it, so that it stays on its panel.
FEWriters::ObjectSpec Text(uint32_t guid, uint32_t nameHash, float x, float y, float scale, uint32_t colour,
                           const std::string& text, std::vector<std::string> scripts, uint32_t flags = 0,
                           uint32_t wrapWidth = 0) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kString}));
    Bytes op = U32s({guid, nameHash, kTextSet | flags});
    FEWriters::PutU16(&op, 0);
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(Placed(x, y, 5, scale, scale, colour), 68));
    PutRecord(&o.definition, "Sj", U32s({wrapWidth != 0 ? kCentred | kWordWrap : kCentred}));
    PutRecord(&o.definition, "Sb", U32s({96}));
    if (wrapWidth != 0) PutRecord(&o.definition, "Sw", U32s({wrapWidth}));
    // A text record holds at least one character and its terminator.
    if (!text.empty()) PutRecord(&o.definition, "St", FEWriters::WideText(text));
    o.scripts.push_back(ColourScript("INIT", colour));
    for (const std::string& s : scripts)
        o.scripts.push_back(ColourScript(s.c_str(), colour));
    return o;
}

// A button of the package: a string (as Text) that takes the focus, tells
// the game when accept is pressed on it, and shows whether it has the
// focus: gaining it plays "HIGHLIGHT" (the focus colour), losing it
// "UNHIGHLIGHT" (its own colour again).
FEWriters::ObjectSpec ButtonText(uint32_t guid, uint32_t nameHash, float x, float y, float scale,
                                 const std::string& text) {
    constexpr uint32_t kFocusGained = 0xABC08912u, kFocusLost = 0x55D1E635u;
    FEWriters::ObjectSpec button =
        Text(guid, nameHash, x, y, scale, kWhite, text, {"UNHIGHLIGHT", "SHOW", "HIDE"}, kButtonFlag);
    button.scripts.push_back(ColourScript("HIGHLIGHT", kFocusColour));
    Response(&button.responses, kButtonSelected, kButtonSelected);
    Response(&button.responses, kFocusGained, {{kSetScript, FEHashUpper("HIGHLIGHT")}});
    Response(&button.responses, kFocusLost, {{kSetScript, FEHashUpper("UNHIGHLIGHT")}});
    return button;
}

// A hidden helper image (resource 1, the white texture) the code finds by
// name and runs scripts on.
FEWriters::ObjectSpec Marker(uint32_t guid, uint32_t nameHash, std::vector<std::string> scripts) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kImage}));
    Bytes op = U32s({guid, nameHash, 0});
    FEWriters::PutU16(&op, 1);
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(Placed(0, 0, 6, 1, 1, 0x00000000u), 84));
    o.scripts.push_back(ColourScript("INIT", 0x00000000u));
    for (const std::string& s : scripts)
        o.scripts.push_back(ColourScript(s.c_str(), 0x00000000u));
    return o;
}

struct Screen {
    std::string name;
    std::string title;
    std::string subtitle;
    // Buttons: object name and caption, in focus order.
    std::vector<std::pair<std::string, std::string>> buttons;
    // Named helper objects the screen's code runs scripts on.
    std::vector<std::pair<uint32_t, std::vector<std::string>>> markers;
    // Further strings: name hash and text.
    std::vector<std::pair<uint32_t, std::string>> strings;
    // A Movie object "MOVIE" (its name a string resource) with these scripts.
    std::vector<std::string> movieScripts;
};

constexpr uint32_t kMovie = 7;
constexpr uint32_t kStringResource = 4;

// The package's Movie object: its resource (the third) is the movie's name,
// which the screen's code writes before the movie starts.
FEWriters::ObjectSpec MovieObject(uint32_t guid, const std::vector<std::string>& scripts) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kMovie}));
    Bytes op = U32s({guid, FEHashUpper("MOVIE"), 0});
    FEWriters::PutU16(&op, 2);
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(Placed(320, 240, 7, 640, 480, kWhite), 68));
    o.scripts.push_back(ColourScript("INIT", kWhite));
    for (const std::string& script : scripts)
        o.scripts.push_back(ColourScript(script.c_str(), kWhite));
    return o;
}

Bytes BuildScreen(const Screen& screen) {
    FEWriters::PackageSpec spec;
    spec.name = screen.name;
    spec.fileName = screen.name;
    spec.types = {{kImage, 84}, {kString, 68}, {5, 68}, {kMovie, 68}};
    spec.resources = {"FONTS\\BODY.FFN", "FRONTEND\\FE_WHITE.TGA"};
    if (!screen.movieScripts.empty()) {
        spec.resources.push_back("MOVIES\\MOVIE.VP6");
        spec.resourceTypes = {1, 1, kStringResource};
    }
    // A screen without a movie draws the framed backdrop panel, deepest,
    // behind its texts.
    const bool backdrop = screen.movieScripts.empty() && !screen.title.empty();
    if (backdrop) spec.resources.push_back("FRONTEND\\FE_BACKDROP.TGA");
    uint32_t guid = 1;
    const uint32_t firstButton = screen.buttons.empty() ? 0 : 2 + (screen.subtitle.empty() ? 0 : 1);
    FEWriters::ObjectSpec title =
        Text(guid++, FEHashUpper("TITLE"), 320, 140, 3, kTitleColour, screen.title, {});
    title.scripts.front() = OpeningScript(kTitleColour, firstButton);
    spec.objects.push_back(title);
    if (!screen.subtitle.empty())
        spec.objects.push_back(
            Text(guid++, FEHashUpper("SUBTITLE"), 320, 200, 2, kWhite, screen.subtitle, {}, 0, kPanelWrap));
    float y = 250;
    for (const auto& [name, caption] : screen.buttons) {
        spec.objects.push_back(ButtonText(guid++, FEHashUpper(name.c_str()), 320, y, 2, caption));
        y += 36;
    }
    for (const auto& [hash, text] : screen.strings) {
        spec.objects.push_back(Text(guid++, hash, 320, y, 2, kWhite, text, {"SHOW", "HIDE", "APPEAR"}));
        y += 36;
    }
    for (const auto& [hash, scripts] : screen.markers)
        spec.objects.push_back(Marker(guid++, hash, scripts));
    if (!screen.movieScripts.empty()) spec.objects.push_back(MovieObject(guid++, screen.movieScripts));
    if (backdrop) spec.objects.push_back(SampleFrontEnd::BackdropObject(guid++, 2));
    spec.buttons = static_cast<int>(screen.buttons.size());
    spec.packageResponses = PackageResponses(firstButton);
    return FEWriters::BuildPackage(spec);
}

void AddScreen(FileWriters::BundleWriter& bundle, const Screen& screen) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(BuildScreen(screen)));
}

// The dialog: body and button-measure strings, the two sets of three
// buttons and the layout objects the dialog screen plays scripts on.
Screen DialogScreen() {
    Screen s{"FeDialog.fng", "", "", {}, {}, {}, {}};
    s.strings = {{0x7EC0107Au, ""}, {0xDA473D2Fu, ""}};
    s.markers = {{0x8F095FD5u, {}},
                 {0xBEB8E38Bu, {"BUTTONS", "NO_BUTTONS"}},
                 {0x144873E9u, {"HIDE", "EXIT_STATIC"}},
                 {0x794DE656u, {}},
                 {0x86C5C568u, {"APPEAR"}},
                 {0x1126C511u, {"POS0", "POS1", "POS2", "POS3"}}};
    return s;
}

Bytes DialogPackage() {
    Screen s = DialogScreen();
    FEWriters::PackageSpec spec;
    spec.name = s.name;
    spec.fileName = s.name;
    spec.types = {{kImage, 84}, {kString, 68}, {5, 68}};
    spec.resources = {"FONTS\\BODY.FFN", "FRONTEND\\FE_WHITE.TGA", "FRONTEND\\FE_BACKDROP.TGA"};
    uint32_t guid = 1;
    FEWriters::ObjectSpec body = Text(guid++, 0x7EC0107Au, 320, 200, 2, kWhite, "", {}, 0, kDialogWrap);
    // The dialog focuses the first button of the set it shows once the
    // package tells it that it is ready.
    body.scripts.front() = FEWriters::Script("INIT", 100, 0, {FEWriters::ColourTrack(kWhite)},
                                             {kEnableInput, static_cast<uint32_t>(kToEngine), 0, kScreenReady,
                                              static_cast<uint32_t>(kToGameSide), 0});
    spec.objects.push_back(body);
    spec.objects.push_back(Text(guid++, 0xDA473D2Fu, 320, 480 + 100, 1, 0x00000000u, "", {}));
    const uint32_t buttons[6] = {0xD93FE803u, 0x263A24C4u, 0x73346185u,
                                 0xD8BAEF95u, 0x25B52C56u, 0x72AF6917u};
    for (int i = 0; i < 6; ++i) {
        // Both sets in the same place: only the set in use is shown.
        spec.objects.push_back(ButtonText(guid++, buttons[i], 320, 260 + 36.0f * (i % 3), 2, ""));
    }
    for (const auto& [hash, scripts] : s.markers)
        spec.objects.push_back(Marker(guid++, hash, scripts));
    // Its panel, behind the message and the buttons, hides the screen below.
    spec.objects.push_back(SampleFrontEnd::PanelObject(guid++, 2, SampleFrontEnd::kDialogPanel));
    spec.buttons = 6;
    // The dialog sits over another screen: a transition sent to it twice
    // (once for the package, once for the game) restarts its closing script,
    // which ends the transition once, so that only the dialog is removed.
    const uint32_t closer = guid++;
    FEWriters::ObjectSpec closing = Marker(closer, kDialogCloser, {});
    closing.scripts.push_back(FEWriters::Script("CLOSE", 10, 0, {FEWriters::ColourTrack(0)},
                                                {kTransitionDone, static_cast<uint32_t>(kToGameSide), 1}));
    for (uint32_t m : {kForwardTransition, kBackTransition})
        Response(&closing.responses, m, {{kSetScript, FEHashUpper("CLOSE")}});
    spec.objects.push_back(closing);
    for (uint32_t m : kPadMessages)
        Response(&spec.packageResponses, m, m);
    PutRecord(&spec.targets, "Tc", U32s({2}));
    for (uint32_t m : {kForwardTransition, kBackTransition})
        PutRecord(&spec.targets, "Mt", U32s({m, closer}));
    return FEWriters::BuildPackage(spec);
}

// The jukebox's list: three rows of title, artist, album, play state and
// number, each row's highlight, and the mode and help lines.
Screen JukeboxScreen() {
    Screen s{"FEJukebox.fng", "JUKEBOX", "Left and right: play or skip, Enter: listen", {}, {}, {}, {}};
    for (int row = 1; row <= 3; ++row) {
        for (const char* part : {"TITLE", "ARTIST", "ALBUM", "STATE", "INDEX"})
            s.strings.push_back(
                {FEHashUpper(("JORVA_" + std::string(part) + "_" + std::to_string(row)).c_str()), ""});
        s.markers.push_back({FEHashUpper(("JORVA_INFO_" + std::to_string(row)).c_str()),
                             {"HIGHLIGHT", "UNHIGHLIGHT", "GREY"}});
    }
    s.strings.push_back({0xCA74A2FAu, ""});
    s.strings.push_back({0x4B2CF2D1u, ""});
    return s;
}

Bytes SingleScreenBundle(const Screen& screen) {
    FileWriters::BundleWriter bundle;
    AddScreen(bundle, screen);
    return bundle.Finish();
}

// The movie screen: its Movie object plays the movie it is told (the
// letterbox scripts on the same object).
Screen MovieScreen() {
    return {"FEAnyMovie.fng", "", "", {}, {}, {}, {"STANDARD_LETTERBOX", "WS_MOVIE", "SHOW", "HIDE"}};
}

} // namespace

void AddShellPackages(FileWriters::BundleWriter& bundle) {
    AddScreen(bundle, {"DEMO_NOTICE.fng", "NOTICE", "A sample of the game's own making", {}, {}, {}, {}});
    AddScreen(bundle, {"DEMO_ESRB.fng", "RATING", "Everyone", {}, {}, {}, {}});
    AddScreen(bundle, {"DEMO_CAR_LEGAL.fng", "CARS", "The cars of this sample are made up", {}, {}, {}, {}});
    AddScreen(bundle, {"DEMO_MUSIC_LEGAL.fng", "MUSIC", "No music", {}, {}, {}, {}});
    AddScreen(bundle, MovieScreen());
    AddScreen(bundle, {"FeBlackScreen.fng", "", "", {}, {{0x98C469EBu, {"SHOW", "HIDE"}}}, {}, {}});
    AddScreen(bundle, {"Splash.fng",
                       "TARMAC",
                       "",
                       {},
                       {{FEHashUpper("HD_GROUP"), {"SHOW", "HIDE"}},
                        {FEHashUpper("XENON_ESRB"), {"SHOW", "HIDE"}},
                        {0x9CDB8E9Au, {"APPEAR"}},
                        {0xEB4CF244u, {"SHOW", "HIDE"}}},
                       {{FEHashUpper("START_CLICK"), "Press Enter"}, {0x69EF31D7u, ""}},
                       // The background movie, looping behind the splash.
                       {"WS_LETTERBOX_MOVIE", "STANDARD_LETTERBOX", "SHOW", "HIDE"}});
    AddScreen(bundle, {"FE_DemoMapScreen.fng",
                       "CHOOSE A HUB",
                       "",
                       {{"BUTTON_1", "Harbour"}, {"BUTTON_2", "Hills"}},
                       {},
                       {},
                       {}});
    AddScreen(bundle, JukeboxScreen());
    AddScreen(bundle, {"DEMO_MARKETING.fng", "THANKS FOR PLAYING", "The full game has more", {}, {}, {}, {}});
    AddScreen(bundle, {"FE_CodeEntry.fng",
                       "CODE ENTRY",
                       "",
                       {{"BUTTON_1_SMALL", "Type a code"}},
                       {},
                       {{FEHashUpper("MAIN_STRING"), ""},
                        {FEHashUpper("TEXT_GROUP_1"), ""},
                        {FEHashUpper("CODE_TEXT"), "**********"}},
                       {}});
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(DialogPackage()));
}

void AddFrontEndControls(Attrib::VaultWriter& w, uint32_t drivingConfig) {
    const uint32_t cls = UCrc32("controller").GetValue();
    const uint32_t bindingType = 0x5A0F1A12u;
    struct Action {
        const char* name;
        const char* channel;
    };
    const Action actions[] = {{"FRONTENDACTION_UP", "FE_ACTION_UP"},
                              {"FRONTENDACTION_DOWN", "FE_ACTION_DOWN"},
                              {"FRONTENDACTION_LEFT", "FE_ACTION_LEFT"},
                              {"FRONTENDACTION_RIGHT", "FE_ACTION_RIGHT"},
                              {"FRONTENDACTION_ACCEPT", "FE_ACTION_ACCEPT"},
                              {"FRONTENDACTION_CANCEL", "FE_ACTION_CANCEL"},
                              {"FRONTENDACTION_START", "FE_ACTION_START"},
                              {"FRONTENDACTION_BUTTON0", "FE_ACTION_B0"},
                              {"FRONTENDACTION_BUTTON4", "FE_ACTION_B4"},
                              {"FRONTENDACTION_BUTTON5", "FE_ACTION_B5"},
                              {"FRONTENDACTION_LTRIGGER", "FE_ACTION_LTRIGGER"},
                              {"FRONTENDACTION_RTRIGGER", "FE_ACTION_RTRIGGER"}};
    for (const Action& a : actions)
        w.Define(cls, Attrib::StringToKey(a.name), bindingType, sizeof(ActionBindingRecord), true);
    const char* const pause = "HUDACTION_PAUSEREQUEST";
    w.Define(cls, Attrib::StringToKey(pause), bindingType, sizeof(ActionBindingRecord), true);
    // The front end's default and alternative configurations.
    for (uint32_t config : {0x82D21520u, 0x58364113u}) {
        w.AddCollection(cls, config);
        // A press and a release each: the front end holds the button's
        // value until the release comes.
        for (const Action& a : actions) {
            const uint32_t key = Attrib::StringToKey(a.channel);
            const ActionBindingRecord button[2] = {{key, a.channel, kMapPress, 0.0f, 0.0f},
                                                   {key, a.channel, kMapRelease, 0.0f, 0.0f}};
            w.SetArrayWithTexts(cls, config, Attrib::StringToKey(a.name), sizeof(ActionBindingRecord), 2,
                                button, offsetof(ActionBindingRecord, channelText), {a.channel, a.channel});
        }
    }
    const char* const channel = "HUD_ACTION_PAUSEREQUEST";
    const ActionBindingRecord press[1] = {{Attrib::StringToKey(channel), channel, kMapPress, 0.0f, 0.0f}};
    w.SetArrayWithTexts(cls, drivingConfig, Attrib::StringToKey(pause), sizeof(ActionBindingRecord), 1, press,
                        offsetof(ActionBindingRecord, channelText), {channel});
    // The race HUD reads the menus' configuration: its pause request is
    // there, so Escape during a race opens the pause menu.
    constexpr uint32_t kMenusConfig = 0x26190AC6u;
    w.AddCollection(cls, kMenusConfig);
    w.SetArrayWithTexts(cls, kMenusConfig, Attrib::StringToKey(pause), sizeof(ActionBindingRecord), 1, press,
                        offsetof(ActionBindingRecord, channelText), {channel});
}

void AddRaceScreenFiles(std::vector<File>& files) {
    Screen pause{"DEMO_PAUSE_MENU.fng", "PAUSED", "", {}, {}, {}, {}};
    for (int row = 1; row <= 4; ++row)
        pause.strings.push_back({FEHashUpper(("DATA_ROW_" + std::to_string(row)).c_str()), ""});
    files.push_back({"GLOBAL\\DemoInGamePause.bun", SingleScreenBundle(pause)});
    Screen results{"DEMO_FEPostRaceResults.fng", "RACE OVER", "Enter: continue", {}, {}, {}, {}};
    std::vector<std::string> positions;
    for (int p = 1; p <= 8; ++p)
        positions.push_back("pos" + std::to_string(p));
    results.markers = {{0x27C5F4ABu, positions}, {FEHashUpper("TIMER_GROUP"), {"SHOW", "HIDE"}}};
    FileWriters::BundleWriter postRace;
    AddScreen(postRace, results);
    AddRaceResultPackages(postRace);
    files.push_back({"GLOBAL\\InGamePostrace.bun", postRace.Finish()});
    // The demonstration hub's start screen: the hub's title and subtitle
    // objects the hub flow writes.
    Screen hub{"Demo_HubStart.fng", "HUB", "Enter: start the event", {}, {}, {}, {}};
    hub.strings = {{0x96792F83u, ""}, {0x96792F81u, ""}};
    files.push_back({"GLOBAL\\InGameHub.bun", SingleScreenBundle(hub)});
    // The in-game movie bundle: the movie screen again, for movies played
    // while the front-end bundle is away (the demonstration hub's event
    // movies load it too).
    files.push_back({"GLOBAL\\InGameMovie.bun", SingleScreenBundle(MovieScreen())});
}

} // namespace SampleData
