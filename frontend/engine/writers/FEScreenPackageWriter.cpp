#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include "core/Hash.h"

#include <cstdio>
#include <cstring>
#include <tuple>

namespace FEWriters {
namespace {

constexpr uint32_t kMouseTarget = 0x00020000u; // the object takes mouse clicks
constexpr uint32_t kHidden = 0x00000001u;      // the object starts hidden
constexpr uint8_t kTextFromGame = 0x02;        // a string's text is the game's, not a language text
// The tree menu's messages: a row appeared (+ the row 1-9), the column shown.
constexpr uint32_t kItemAppeared = 0x4E17B3CBu, kColumnShown = 0xE4C80BABu;
constexpr uint32_t kToGame = 0xFFFFFFFFu; // a script event's target: the game's screens
// A response's command that sends its message on to the game, the pad's
// messages (accept, back, start, up, down, left, right), the forward and back
// transitions and the message that ends them.
constexpr uint32_t kSendToGame = 2, kSetScript = 0;
constexpr uint32_t kPadMessages[] = {0x406415E3u, 0x911AB364u, 0xB5AF2461u, 0x72619778u,
                                     0x911C0A4Bu, 0x9120409Eu, 0xB5971BF1u};
constexpr uint32_t kTransitions[] = {0x2E76EDFBu, 0x93E8A57Cu};
constexpr uint32_t kTransitionDone = 0xE1FDE1D1u;
// The engine's message that opens a package's input, and its target.
constexpr uint32_t kEnableInput = 0x59BED120u, kToEngine = 0xFFFFFFFAu;

void ApplyMenuLook(PackageSpec& spec, uint16_t fontIndex);

// Images and strings sit at depth 1, groups at 0 so that their children
// keep their own depth.
Bytes Block(uint32_t bytes, float x, float y, float w, float h, float z = 1) {
    return ObjectData(bytes, x, y, w, h, z);
}

// The mouse's messages a clickable object tells the game (the screens
// choose by them): left and right pressed, the wheel up and down.
constexpr uint32_t kMouseMessages[] = {0xF459B307u, 0xCE59C3DAu, 0x1301F220u, 0xDB3DAEF3u};

void TellTheGameOfTheMouse(ObjectSpec& o) {
    for (uint32_t m : kMouseMessages) {
        PutRecord(&o.responses, "Mi", U32s({m}));
        PutRecord(&o.responses, "Mc", U32s({1}));
        PutRecord(&o.responses, "Ri", U32s({kSendToGame}));
        PutRecord(&o.responses, "Ru", U32s({m}));
        PutRecord(&o.responses, "Rt", U32s({kToGame}));
    }
}

// Every object starts with its "INIT" script (the loader evaluates it), then
// the others. An image that takes the mouse tells the game of its clicks (a
// group's box is only its position, so the pointer cannot tell groups apart).
ObjectSpec Finish(ObjectSpec o, std::initializer_list<const char*> scripts, uint32_t parent,
                  uint32_t flags = 0) {
    if ((flags & kMouseTarget) != 0) TellTheGameOfTheMouse(o);
    if (parent != 0) PutRecord(&o.definition, "PA", U32s({parent}));
    o.scripts.push_back(Script("INIT", 100, 0, {}));
    for (const char* s : scripts)
        if (std::strcmp(s, "INIT") != 0) o.scripts.push_back(Script(s, 100, 0, {}));
    return o;
}

std::string Numbered(const char* format, int n) {
    char name[64];
    std::snprintf(name, sizeof(name), format, n);
    return name;
}

// A script known only by its hash: empty, of 100 ticks.
Bytes HashedScript(uint32_t hash) {
    Bytes b;
    PutRecord(&b, "Sn", Str(""));
    PutRecord(&b, "Sh", U32s({hash, 100, 0, 0}));
    return b;
}

// An object known only by its hash.
ObjectSpec Hashed(ObjectSpec o, uint32_t hash) {
    PutRecord(&o.definition, "Oh", U32s({hash}));
    return o;
}

ObjectSpec WithHashedScripts(ObjectSpec o, std::initializer_list<uint32_t> hashes) {
    for (uint32_t h : hashes)
        o.scripts.push_back(HashedScript(h));
    return o;
}

} // namespace

Bytes ObjectData(uint32_t bytes, float x, float y, float w, float h, float z) {
    Bytes b(bytes, 0);
    auto putF = [&](size_t at, float v) { std::memcpy(&b[at], &v, 4); };
    for (size_t c = 0; c < 4; ++c) {
        const int32_t full = 255;
        std::memcpy(&b[4 * c], &full, 4);
    }
    putF(28, x);
    putF(32, y);
    putF(36, z);
    putF(52, 1); // rotation w
    putF(56, w);
    putF(60, h);
    putF(64, 1);
    if (bytes >= 84) {
        putF(76, 1);
        putF(80, 1);
    }
    return b;
}

ObjectSpec PackageImage(uint32_t guid, const std::string& name, float x, float y, float w, float h,
                        std::initializer_list<const char*> scripts, uint32_t flags, uint32_t parent,
                        uint16_t resourceIndex) {
    ObjectSpec o;
    o.definition = ObjectHeader(1, guid, name, flags, resourceIndex);
    PutRecord(&o.definition, "SA", Block(84, x, y, w, h));
    return Finish(std::move(o), scripts, parent, flags);
}

ObjectSpec PackageString(uint32_t guid, const std::string& name, float x, float y, uint32_t capacity,
                         std::initializer_list<const char*> scripts, uint32_t parent) {
    ObjectSpec o;
    o.definition = ObjectHeader(2, guid, name);
    PutRecord(&o.definition, "SA", Block(68, x, y, 1, 1));
    PutRecord(&o.definition, "Sb", U32s({capacity}));
    return Finish(std::move(o), scripts, parent);
}

ObjectSpec PackageGroup(uint32_t guid, const std::string& name, std::initializer_list<const char*> scripts,
                        uint32_t parent, uint32_t flags) {
    ObjectSpec o;
    o.definition = ObjectHeader(5, guid, name, flags);
    PutRecord(&o.definition, "SA", Block(68, 0, 0, 1, 1, 0));
    return Finish(std::move(o), scripts, parent);
}

Bytes WidgetMenuPackageImage(const std::string& name, int rows, bool groups) {
    PackageSpec spec;
    spec.name = name;
    spec.fileName = name;
    uint32_t guid = 1;
    auto add = [&](ObjectSpec o) {
        spec.objects.push_back(std::move(o));
        return guid++;
    };
    const std::initializer_list<const char*> scripts = {"INIT",  "HIGHLIGHT", "UNHIGHLIGHT", "GREY",
                                                        "HIDE",  "NORMAL",    "INACTIVE",    "PRESSED",
                                                        "BLINK", "DISABLE"};
    const std::initializer_list<const char*> noGrey = {
        "INIT", "HIGHLIGHT", "UNHIGHLIGHT", "HIDE", "NORMAL", "INACTIVE", "PRESSED", "BLINK", "DISABLE"};
    for (int n = 1; n <= rows; ++n) {
        const float y = -160.0f + 30.0f * float(n);
        add(PackageImage(guid, Numbered(groups ? "WIDGET_GROUP_%d" : "WIDGET_HIGHLIGHT_%d", n), 0, y, 400, 26,
                         scripts, kMouseTarget));
        add(PackageString(guid, Numbered("OPTION_NAME_%d", n), -180, y, 64, scripts));
        const uint32_t group = add(PackageGroup(guid, Numbered("TEXT_GROUP_%d", n), scripts));
        add(PackageString(guid, Numbered("OPTION_DATA_%d", n), 60, y, 64, n % 2 == 0 ? noGrey : scripts,
                          group));
        add(PackageImage(guid, Numbered("LEFT_ARROW_%d", n), 20, y, 12, 12, scripts));
        add(PackageImage(guid, Numbered("RIGHT_ARROW_%d", n), 180, y, 12, 12, scripts));
        add(PackageImage(guid, Numbered("BLINKER_%d", n), 100, y, 2, 16, scripts));
        add(PackageImage(guid, Numbered("BASE_SLIDER_%d", n), 40, y, 120, 10, scripts));
        add(PackageImage(guid, Numbered("FILLBAR_SLIDER_%d", n), 40, y, 120, 10, scripts));
        add(PackageString(guid, Numbered("VALUE_SLIDER_%d", n), 170, y, 16, scripts));
        add(PackageString(guid, Numbered("SLIDER_PERCENT_%d", n), 190, y, 16, scripts));
    }
    return BuildPackage(spec);
}

Bytes RibbonPackageImage(const std::string& name, int options, const std::string& font) {
    PackageSpec spec;
    spec.name = name;
    spec.fileName = name;
    uint32_t guid = 1;
    auto add = [&](ObjectSpec o) {
        spec.objects.push_back(std::move(o));
        return guid++;
    };
    add(PackageString(guid, "OPTION_MASTER", 0, 0, 16, {"INIT"}));
    add(PackageImage(guid, "ICON_SCROLL_REGION", -150, -20, 300, 40, {"INIT"}));
    if (!font.empty()) spec.resources = {font};
    for (int n = 1; n <= options; ++n) {
        if (font.empty()) {
            add(PackageImage(guid, Numbered("OPTION_%d", n), 0, 0, 60, 20, {"INIT", "GREY", "APPEAR"}));
            continue;
        }
        ObjectSpec o;
        o.definition = ObjectHeader(2, guid, Numbered("OPTION_%d", n), 0, 0);
        PutRecord(&o.definition, "SA", Block(68, 0, 0, 1, 1));
        PutRecord(&o.definition, "Sb", U32s({64}));
        add(Finish(std::move(o), {"INIT", "GREY", "APPEAR"}, 0));
    }
    for (int n = 1; n <= 2; ++n)
        add(PackageImage(guid, Numbered("OPTION_bookend_%d", n), 0, 0, 20, 40, {"INIT"}));
    for (int n = 1; n <= 2; ++n) {
        add(PackageImage(guid, Numbered("Locked_Fabricator_New_Icon_%d", n), 0, 0, 8, 8, {"INIT"}));
        add(PackageImage(guid, Numbered("Check_Mark_%d", n), 0, 0, 8, 8, {"INIT"}));
    }
    for (const char* text : {"X_OF_TEXT", "X_OF_SHADOW", "OF_X_TEXT", "OF_X_SHADOW"})
        add(PackageString(guid, text, 0, 100, 8, {"INIT"}));
    return BuildPackage(spec);
}

Bytes TreeMenuPackageImage(const std::string& name, const std::string& font, const std::string& help) {
    return BuildPackage(TreeMenuPackageSpec(name, font, help));
}

PackageSpec TreeMenuPackageSpec(const std::string& name, const std::string& font, const std::string& help) {
    PackageSpec spec;
    spec.name = name;
    spec.fileName = name;
    if (!font.empty()) spec.resources = {font};
    uint32_t guid = 1;
    auto add = [&](ObjectSpec o) {
        spec.objects.push_back(std::move(o));
        return guid++;
    };
    const std::initializer_list<const char*> rowScripts = {"INIT", "SHOW", "HIDE", "HIGHLIGHT",
                                                           "UNHIGHLIGHT"};
    for (int n = 1; n <= 9; ++n) {
        const float y = -160.0f + 30.0f * float(n);
        const uint32_t group =
            add(PackageGroup(guid, Numbered("ITEM_GROUP_%d", n), rowScripts, 0, kMouseTarget));
        add(PackageImage(guid, Numbered("ITEM_BASE_%d", n), -200, y, 180, 24, rowScripts, 0, group));
        add(PackageString(guid, Numbered("ITEM_DATA_%d", n), -200, y, 64, rowScripts, group));
        add(PackageString(guid, Numbered("ITEM_DATA_GREY_%d", n), -200, y, 64, rowScripts, group));
        add(PackageImage(guid, Numbered("ITEM_UNHIGHLIGHT_%d", n), -200, y, 180, 24, rowScripts, 0, group));
        add(PackageImage(guid, Numbered("LOOK_AHEAD_%d", n), -100, y, 12, 12, rowScripts, 0, group));
        add(PackageGroup(guid, Numbered("SUB_ITEM_GROUP_%d", n), rowScripts));
        add(PackageImage(guid, Numbered("SUB_ITEM_BASE_%d", n), 40, y, 180, 24, {"APPEAR"}));
        add(PackageString(guid, Numbered("SUB_ITEM_DATA_%d", n), 40, y, 64, {"APPEAR"}));
        add(PackageImage(guid, Numbered("SUB_ITEM_REVEAL_%d", n), 40, y, 180, 24, {"DELAY"}));
        add(PackageImage(guid, Numbered("SUB_LOOK_AHEAD_%d", n), 140, y, 12, 12, {"SHOW"}));
        add(PackageGroup(guid, Numbered("OPTION_GROUP_%d", n), rowScripts, 0, kMouseTarget));
        add(PackageString(guid, Numbered("OPTION_HEADER_%d", n), 40, y, 64, rowScripts));
        add(PackageString(guid, Numbered("OPTION_DATA_%d", n), 160, y, 64, rowScripts));
        add(PackageImage(guid, Numbered("OPTION_DATA_BASE_%d", n), 160, y, 100, 24, rowScripts));
        add(PackageImage(guid, Numbered("ITEM_OPTION_DIMMER_%d", n), 40, y, 240, 24, {"SHOW", "HIDE"}));
        add(PackageImage(guid, Numbered("OPTION_ITEM_REVEAL_%d", n), 40, y, 240, 24, {"DELAY"}));
        add(PackageImage(guid, Numbered("MINIMISE_TRANSITION_%d", n), 40, y, 240, 24, {"SHOW"}));
    }
    for (int n = 1; n <= 5; ++n) {
        add(PackageString(guid, Numbered("LIST_OPTION_TEXT_1_%d", n), 160, 30.0f * float(n), 64,
                          {"INIT", "HIGHLIGHT", "UNHIGHLIGHT", "GREY"}));
        add(PackageImage(guid, Numbered("LIST_BACKING_1_%d", n), 160, 30.0f * float(n), 100, 24, {"INIT"},
                         kMouseTarget));
    }
    // The title's opening script opens the package's input.
    ObjectSpec title = PackageString(guid, "TITLE_TEXT", -200, -200, 64, {"INIT"});
    title.scripts.front() = Script("INIT", 100, 0, {}, {kEnableInput, kToEngine, 0});
    add(std::move(title));
    add(PackageImage(guid, "UNDER_TITLE", -200, -190, 200, 4, {"INIT"}));
    add(PackageImage(guid, "HIGHLIGHT_BASE", -200, 0, 180, 24, {"APPEAR", "SHOW"}));
    add(PackageImage(guid, "HIGHLIGHT_POSITION", -200, 0, 180, 24,
                     {"HIDE", "POS1", "POS2", "POS3", "POS4", "POS5", "POS6", "POS7", "POS8", "POS9"}));
    add(PackageImage(guid, "SUB_DELAY", 0, 0, 1, 1, {"DELAY"}));
    add(PackageImage(guid, "LOOK_BACK_1", -240, 0, 10, 200, {"APPEAR", "SHOW"}));
    add(PackageImage(guid, "LOOK_BACK_2", -240, 0, 10, 200, {"SHOW"}));
    add(PackageImage(guid, "BACK_MASTER", 0, 200, 100, 20, {"SHOW", "HIDE"}));
    // The objects known by hash only carry no name of their own: the slider
    // bar and fill.
    for (const auto& [hashed, x, w] :
         {std::tuple{0x1DECFF80u, 160.0f, 200.0f}, std::tuple{0x4E4963DDu, 140.0f, 50.0f}}) {
        ObjectSpec o = PackageImage(guid, "", x, 0, w, 10, {"INIT"});
        PutRecord(&o.definition, "Oh", U32s({hashed}));
        add(std::move(o));
    }
    // The columns' animation targets, the container, the look-ahead column
    // and the back prompt, known by hash.
    for (uint32_t hashed :
         {0x18AF9C2Au, 0x780722E7u, 0x9DD95AA8u, 0xDCF3E0C1u, 0xB04669E3u, 0x8324DF29u, 0x6E64174Au,
          0x5161F04Fu, 0x1EC25508u, 0x20F70A78u, 0xF7128860u, 0x1C4D2F9Cu, 0x4322CEB6u, 0xDF4DFD48u}) {
        ObjectSpec o =
            PackageImage(guid, "", 0, 0, 10, 10, {"INIT", "SHOW", "HIDE", "POS1", "POS2", "TRANSITION"});
        PutRecord(&o.definition, "Oh", U32s({hashed}));
        // The first column's appear animations of 1-9 rows: each row says
        // it has appeared, then the column says it is shown (the menu takes
        // input from then on).
        if (hashed == 0x6E64174Au)
            for (uint32_t rows = 1; rows <= 9; ++rows) {
                std::vector<uint32_t> events;
                for (uint32_t row = 1; row <= rows; ++row)
                    events.insert(events.end(), {kItemAppeared + row, kToGame, 4 * row});
                events.insert(events.end(), {kColumnShown, kToGame, 4 * rows + 4});
                o.scripts.push_back(Script(Numbered("APPEAR_%d", int(rows)), 100, 0, {}, events));
            }
        add(std::move(o));
    }
    // The package hands the pad's messages to its screen. A transition,
    // sent to the package twice (for the package and for the game), restarts
    // the closing script of a helper object, which ends it once.
    auto respond = [](Bytes* out, uint32_t message, uint32_t opcode, uint32_t argument) {
        PutRecord(out, "Mi", U32s({message}));
        PutRecord(out, "Mc", U32s({1}));
        PutRecord(out, "Ri", U32s({opcode}));
        PutRecord(out, "Ru", U32s({argument}));
        PutRecord(out, "Rt", U32s({0xFFFFFFFFu}));
    };
    for (uint32_t pad : kPadMessages)
        respond(&spec.packageResponses, pad, kSendToGame, pad);
    const uint32_t closer = guid;
    ObjectSpec closing = PackageImage(guid, "TRANSITION_CLOSER", 0, 0, 1, 1, {"INIT"});
    closing.scripts.push_back(Script("CLOSE", 10, 0, {}, {kTransitionDone, kToGame, 1}));
    for (uint32_t transition : kTransitions)
        respond(&closing.responses, transition, kSetScript, FEHashUpper("CLOSE"));
    add(std::move(closing));
    PutRecord(&spec.targets, "Tc", U32s({2}));
    for (uint32_t transition : kTransitions)
        PutRecord(&spec.targets, "Mt", U32s({transition, closer}));
    if (!font.empty() && !help.empty()) {
        // The help line's text is its own (set, not a language text).
        ObjectSpec line;
        line.definition = ObjectHeader(2, guid, "KEYS_HELP", kTextFromGame);
        PutRecord(&line.definition, "SA", Block(68, -300, 220, 1, 1));
        PutRecord(&line.definition, "Sb", U32s({uint32_t(help.size() + 1)}));
        PutRecord(&line.definition, "St", WideText(help));
        add(Finish(std::move(line), {}, 0));
    }
    if (!font.empty()) ApplyMenuLook(spec, 0);
    return spec;
}

namespace {

// The race information widgets' objects: laps, scores and the start group;
// both leaderboards with their rows, backings and extra row; the position;
// the sector display; the wrong-way warning. Objects the widgets know by hash
// only carry that hash.
void AddRaceInfoObjects(PackageSpec& spec, uint32_t& guid, uint32_t main) {
    auto add = [&](ObjectSpec o) {
        spec.objects.push_back(std::move(o));
        return guid++;
    };
    const std::initializer_list<const char*> shown = {"INIT", "SHOW", "HIDE"};
    auto group = [&](const std::string& name, uint32_t hash, std::initializer_list<const char*> scripts,
                     uint32_t parent) {
        ObjectSpec o = PackageGroup(guid, name, scripts, parent);
        return add(hash != 0 ? Hashed(std::move(o), hash) : std::move(o));
    };
    auto text = [&](const std::string& name, uint32_t hash, float x, float y, uint32_t parent,
                    std::initializer_list<const char*> scripts = {"INIT"},
                    std::initializer_list<uint32_t> hashed = {}) {
        ObjectSpec o = WithHashedScripts(PackageString(guid, name, x, y, 40, scripts, parent), hashed);
        return add(hash != 0 ? Hashed(std::move(o), hash) : std::move(o));
    };
    auto image = [&](const std::string& name, uint32_t hash, float x, float y, float w, float h,
                     uint32_t parent, std::initializer_list<const char*> scripts = {"INIT"},
                     std::initializer_list<uint32_t> hashed = {}) {
        ObjectSpec o = WithHashedScripts(PackageImage(guid, name, x, y, w, h, scripts, 0, parent, 0), hashed);
        return add(hash != 0 ? Hashed(std::move(o), hash) : std::move(o));
    };
    // Laps or completion, timer and scores, top right.
    const uint32_t laps = group("", 0xB1C5ED0Du, shown, main);
    text("", 0x1B139137u, 230, -210, laps);
    text("", 0xB99C998Au, 260, -210, laps, {"INIT", "LAPS", "PERCENT"});
    text("", 0x3E50C33Fu, 200, -210, laps);
    const uint32_t secondary = group("", 0xCE5C13FBu, shown, main);
    text("", 0xA92532DBu, 230, -195, secondary);
    text("", 0x09E26FAEu, 260, -195, secondary);
    text("", 0x5409CE63u, 200, -195, secondary);
    text("", 0x00965CD4u, 230, -180, main);
    const uint32_t primary = group("PRIMARY_SCORE", 0, shown, main);
    text("", 0x9C029A78u, 230, -165, primary);
    text("PRIMARY_SCORE_HEADER", 0, 200, -165, primary);
    const uint32_t second = group("SECONDARY_SCORE", 0, shown, main);
    text("", 0xA1163044u, 230, -150, second);
    text("SECONDARY_SCORE_HEADER", 0, 200, -150, second);
    const uint32_t names = group("", 0x51150857u, shown, main);
    text("", 0x865498F6u, 200, -135, names);
    image("", 0xB117EDEEu, 200, -120, 40, 10, main);
    image("", 0x786434ADu, 200, -105, 40, 10, main);
    // The full leaderboard, left.
    const uint32_t board = group("LEADERBOARDGROUP", 0, {"INIT", "SHOW", "HIDE", "FADEIN", "FADEOUT"}, main);
    image("LBBACKING_BOTTOM", 0, -250, 0, 120, 4, board,
          {"INIT", "POS1", "POS2", "POS3", "POS4", "POS5", "POS6", "POS7", "POS8", "POS9", "POS10", "POS11",
           "POS12", "POS13"});
    constexpr uint32_t kRowKey = 0x6EBBFB68u, kPlayerRowKey = 0xEC2DD763u, kVoiceKey = 0x0016A259u,
                       kRowCycle = 0x033113ACu;
    for (int n = 1; n <= 12; ++n) {
        const float y = -120.0f + 14.0f * float(n);
        const uint32_t outer = group(Numbered("RACER_GROUP_%d", n), 0, shown, board);
        const uint32_t row = add(WithHashedScripts(
            PackageGroup(guid, Numbered("RACER_%d", n), {"INIT", "APPEAR"}, outer), {kRowCycle}));
        text(Numbered("POSITION_%d", n), 0, -290, y, row, {"INIT"}, {kRowKey, kPlayerRowKey});
        text(Numbered("RACER_POSITION_%d", n), 0, -260, y, row, {"INIT"}, {kRowKey, kPlayerRowKey});
        image(Numbered("VOIP_ICON_RACER_%d", n), 0, -300, y, 8, 8, row, {"INIT", "VOIP_UNAVAILABLE"},
              {kVoiceKey});
    }
    image("BASEPOLY_6", 0, -250, 60, 120, 12, board);
    text("", 0x81750EC3u, -280, 70, board, {"INIT", "AHEAD", "BEHIND"});
    text("", 0x81750EC4u, -220, 70, board, {"INIT", "AHEAD", "BEHIND"});
    // The four-up leaderboard.
    const uint32_t four = group("", 0x5BC3E13Au, {"INIT", "SHOW", "HIDE", "FADEIN", "FADEOUT"}, main);
    const std::initializer_list<const char*> backing = {"INIT", "HIDE", "POS1", "POS2", "POS3",
                                                        "POS4", "POS5", "POS6", "POS7", "POS8"};
    image("LBBACKING_BOTTOM_4UP", 0, -250, 100, 120, 4, four, backing);
    image("", 0x6F95AD95u, -250, 104, 120, 4, four, backing);
    for (int n = 1; n <= 4; ++n) {
        const float y = 100.0f + 14.0f * float(n);
        const uint32_t row = group(Numbered("RACER_4UP_%d", n), 0, shown, four);
        for (const char* part : {"POSITION_4UP_%d", "RACER_POSITION_4UP_%d", "RACER_SCORE_4UP_%d"})
            text(Numbered(part, n), 0, -290, y, row, {"INIT"}, {kRowKey, kPlayerRowKey});
        image(Numbered("VOIP_ICON_RACER_4UP_%d", n), 0, -300, y, 8, 8, row, {"INIT"}, {kVoiceKey});
    }
    text("", 0x81750EC5u, -280, 180, four, {"INIT", "AHEAD", "BEHIND"});
    text("", 0x81750EC6u, -220, 180, four, {"INIT", "AHEAD", "BEHIND"});
    // The position, top left.
    const uint32_t position = group("POSITIONGROUP", 0, shown, main);
    text("CURRENT_POSITION", 0, -280, -210, position);
    text("TOTAL_POSITION", 0, -260, -210, position);
    // The sector display: four sectors along a track with a needle.
    const uint32_t sectors = group("", 0x162A5654u, shown, main);
    for (int n = 1; n <= 4; ++n) {
        const float x = -150.0f + 100.0f * float(n - 1);
        text(Numbered("SECTORTEXT%d", n), 0, x, 200, sectors, {"INIT", "NORMAL", "CURRENT_POSITION"});
        image(Numbered("SECTOR%d", n), 0, x, 215, 96, 6, sectors, {"INIT"}, {0x36AEE17Cu, 0xB7747541u});
        const uint32_t anim = add(WithHashedScripts(
            PackageGroup(guid, Numbered("SS_ANIM_GROUP_%d", n), {"INIT", "APPEAR"}, sectors), {kRowCycle}));
        image(Numbered("SS_ANIM_IMAGE_%d", n), 0, x, 225, 8, 8, anim);
    }
    image("", 0xDAAB0A2Cu, 0, 215, 400, 6, sectors);
    image("", 0x15497855u, 0, 215, 4, 12, sectors);
    // The minimap: its group holds the map, the icons (the opponent and
    // marker icons are the templates the widget copies) and the finish line;
    // three hidden images carry the icon colours.
    const uint32_t map = group("", 0x600B0B81u, shown, main);
    image("", 0x40C7BCE4u, 230, 120, 128, 128, map, {"INIT", "SHOW"});
    image("", 0xE926598Au, 230, 120, 8, 4, map);
    image("", 0xFD82C857u, 230, 120, 6, 6, map);
    image("", 0x676E6CD9u, 230, 120, 6, 6, map);
    image("", 0xB32FCC0Eu, 230, 120, 8, 8, map);
    for (uint32_t colour : {0x00EC8F7Au, 0x69BB9F9Au, 0x66C12A18u})
        add(Hashed(PackageImage(guid, "", 0, 0, 1, 1, {"INIT"}, kHidden, main, 0), colour));
    // The drift widget: multiplier, headers, meter, angle and partner
    // distance.
    const uint32_t multiplier = add(WithHashedScripts(
        PackageGroup(guid, "X_MULTIPLIER_FLASHER", {"INIT", "APPEAR"}, main), {0xDC17F4DEu, 0x48645D39u}));
    text("MULTIPLIER1", 0, 0, -170, multiplier);
    const uint32_t driftHeader = group("HEADERSECONDARY_DRIFT", 0, {"INIT", "APPEAR", "HIDE"}, main);
    text("HEADERSECONDARY_DRIFT_TEXT", 0, 0, -150, driftHeader);
    text("HEADERSECONDARY_DRIFT2", 0, 0, -135, main, {"INIT", "PULSEYELLOW"}, {0x9847B3E3u, kRowCycle});
    const uint32_t meter = group("DRIFT_METER", 0, shown, main);
    image("DRIFT_METER_COLOR", 0, 0, -190, 120, 8, meter,
          {"INIT", "RED_ZONE", "ORANGE_ZONE", "YELLOW_ZONE", "GREEN_ZONE", "BLUE_ZONE"});
    const uint32_t angle = group("DRIFT_ANGLE_GROUP", 0, shown, main);
    text("DRIFT_ANGLE_TEXT", 0, 60, -170, angle);
    const uint32_t partner = group("DRIFT_DIST_TO_FRIEND_GROUP", 0, shown, main);
    text("DRIFT_DIST_TO_FRIEND_TEXT", 0, 60, -155, partner);
    // The drag statistics: six rows of header, marker and value.
    const uint32_t stats = group("", 0x786434AEu, shown, main);
    for (int n = 1; n <= 6; ++n) {
        const float y = -100.0f + 14.0f * float(n);
        text(Numbered("DRAG_STAT_HEADER_%d", n), 0, -280, y, stats);
        image(Numbered("DRAG_STAT_%d", n), 0, -300, y, 8, 8, stats, {"INIT", "HIDE", "HIGHLIGHT"});
        text(Numbered("DRAG_STAT_VALUE_%d", n), 0, -200, y, stats);
    }
    // The staging meter: 41 rev pieces, the launch bar and the grip window.
    const uint32_t staging = group("DRAGSTAGINGGROUP", 0, shown, main);
    for (int n = 1; n <= 41; ++n)
        image(Numbered("STAGING_REVPIECE_%d", n), 0, -80.0f + 4.0f * float(n), 150, 3, 10, staging,
              {"INIT", "ACTIVE GREEN", "INACTIVE GREEN", "ACTIVE", "INACTIVE", "ACTIVE RED", "INACTIVE RED",
               "OFF"});
    image("BOOSTMETERBAR", 0, 0, 165, 160, 4, staging);
    image("GRIPWINDOWGROWTH", 0, 0, 140, 40, 40, staging);
    for (uint32_t label : {0x94B51F10u, 0x96792F80u, 0x96792F81u})
        text("", label, 0, 125, staging);
    const uint32_t preStaging = group("PRE_STAGING_GROUP", 0, shown, main);
    image("PRE_STAGING_IMAGE", 0, 100, 100, 40, 20, preStaging);
    // The wrong-way warning.
    const uint32_t wrong = group("WRONGWAY_CONTROLLER", 0, {"INIT", "SHOW", "HIDE", "DIM"}, main);
    image("WRONGWAY_IMAGE", 0, 0, -60, 80, 30, wrong);
}

// The drawn HUD look: colours by object and script.
constexpr uint32_t kClear = 0x00FFFFFFu, kLit = 0xFFFFFFFFu, kDimmed = 0x50FFFFFFu, kBacking = 0x90000000u;
constexpr uint32_t kRed = 0xFFFF3030u, kGreen = 0xFF30E050u, kYellow = 0xFFFFD030u, kOrange = 0xFFFF9020u,
                   kBlue = 0xFF40A0FFu, kAmber = 0xFFFFB000u, kGauge = 0xFF60D0FFu;

bool Starts(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool OneOf(const std::string& s, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (s == n) return true;
    return false;
}

// An object's colour while shown: its loaded colour unless it starts hidden.
uint32_t LookShown(uint32_t kind, const std::string& name, uint32_t hash) {
    if (kind == 5) return kLit;
    if (kind == 2) return Starts(name, "SUBHEADER") || Starts(name, "DEBUG_TEXT") ? kYellow : kLit;
    if (Starts(name, "REVPIECE_") || Starts(name, "BOOSTPIECE_") || Starts(name, "STAGING_REVPIECE_"))
        return kGauge;
    if (Starts(name, "DRIVERASSIST_LIGHT_")) return kAmber;
    if (Starts(name, "LBBACKING") || name == "BASEPOLY_6" || hash == 0x6F95AD95u || name == "GO_BACKING")
        return kBacking;
    if (Starts(name, "SECTOR") || hash == 0xDAAB0A2Cu) return 0x80FFFFFFu;
    if (hash == 0x15497855u) return kYellow; // the sector display's needle
    if (hash == 0x6642F96Cu || name == "BOOSTMETERBAR") return kBlue;
    if (hash == 0x40C7BCE4u) return 0xC0FFFFFFu; // the minimap
    if (name == "SHIFT_ZONE" || name == "WRONGWAY_IMAGE") return kRed;
    if (name == "FADE_TO_BLACK") return 0xFF000000u;
    return kLit;
}

// Images a player sees from the start: the gauges, backings, the sector
// display and the minimap's icons. The others (faders, flashers, the
// countdown's pictures, icons of other modes) show only when a script does.
bool LookVisibleAtLoad(uint32_t kind, const std::string& name, uint32_t hash) {
    if (kind == 2) return true;
    if (kind == 5)
        return !OneOf(name, {"GO_GROUP", "321_GO_GROUP", "READY_GROUP", "GENERICMESSAGEPRIMARY1",
                             "GENERICMESSAGESECONDARY1", "TURN_INDICATOR_GROUP", "WRONGWAY_CONTROLLER",
                             "X_MULTIPLIER_FLASHER", "HEADERSECONDARY_DRIFT", "MASTER_FLASHER_ICON_GROUP"});
    // The tachometer's pieces past the gauge's count stay hidden.
    if (Starts(name, "BOOSTPIECE_") || Starts(name, "STAGING_REVPIECE_") || Starts(name, "LBBACKING") ||
        Starts(name, "SECTOR") || name == "BASEPOLY_6" || name == "SHIFT_ZONE" || name == "GO_BACKING" ||
        name == "WRONGWAY_IMAGE" || name == "BOOSTMETERBAR")
        return true;
    return hash == 0x6F95AD95u || hash == 0xDAAB0A2Cu || hash == 0x15497855u || hash == 0x6642F96Cu ||
           hash == 0x40C7BCE4u || hash == 0xE926598Au || hash == 0xFD82C857u || hash == 0x676E6CD9u ||
           hash == 0xB32FCC0Eu;
}

// The colour a script gives: off and hidden states clear, inactive ones
// dimmed, coloured states their colour, every other state the object shown.
uint32_t LookScriptColour(uint32_t kind, const std::string& name, uint32_t hash, const std::string& script) {
    // The tachometer's pieces past the red line are off: a dim red zone.
    if (script == "OFF" && Starts(name, "REVPIECE_")) return 0x50FF3030u;
    if (OneOf(script, {"HIDE", "OFF", "FADEOUT", "VOIP_UNAVAILABLE"})) return kClear;
    if (Starts(script, "INACTIVE") || script == "EMPTY") return kDimmed;
    if (script == "DIM") return (LookShown(kind, name, hash) & 0x00FFFFFFu) | 0x80000000u;
    if (OneOf(script, {"ACTIVE RED", "RED_ZONE", "PULSERED", "OVERHEATING", "REDGREEN"})) return kRed;
    if (OneOf(script, {"ACTIVE GREEN", "GREEN_ZONE", "GREEN", "GREENRED"})) return kGreen;
    if (OneOf(script, {"YELLOW_ZONE", "YELLOW", "PULSEYELLOW"})) return kYellow;
    if (script == "ORANGE_ZONE") return kOrange;
    if (OneOf(script, {"BLUE_ZONE", "PULSEBLUE"})) return kBlue;
    return LookShown(kind, name, hash);
}

// A record list's records, by tag.
template <typename Visit> void ForEachRecord(Bytes& records, Visit visit) {
    for (size_t at = 0; at + 4 <= records.size();) {
        const size_t length = size_t(records[at + 2]) | size_t(records[at + 3]) << 8;
        if (at + 4 + length > records.size()) return;
        visit(std::string(reinterpret_cast<const char*>(&records[at]), 2), &records[at + 4], length);
        at += 4 + length;
    }
}

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteColour(unsigned char* block, uint32_t colour) {
    // Blue, green, red, alpha: four 32-bit channels.
    const uint32_t channels[4] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour >> 24};
    std::memcpy(block, channels, sizeof(channels));
}

std::string RecordText(const unsigned char* data, size_t length) {
    return std::string(reinterpret_cast<const char*>(data),
                       strnlen(reinterpret_cast<const char*>(data), length));
}

// A script's name ("" when it is known by its hash only) and length.
void ReadScriptHeader(Bytes& script, std::string& name, uint32_t& length) {
    length = 100;
    ForEachRecord(script, [&](const std::string& tag, unsigned char* data, size_t size) {
        if (tag == "Sn") name = RecordText(data, size);
        if (tag == "Sh" && size >= 8) length = ReadU32(data + 4);
    });
}

// A string drawn in the font (resource `fontIndex`) at `scale` times its
// cells' size.
void SetStringFont(unsigned char* op, unsigned char* block, uint16_t fontIndex, float scale) {
    if (op != nullptr) std::memcpy(op + 12, &fontIndex, 2);
    if (block != nullptr) {
        std::memcpy(block + 56, &scale, 4);
        std::memcpy(block + 60, &scale, 4);
    }
}

// Gives every object of a HUD package the drawn look: strings in the
// font (resource `fontIndex`), their texts the game's, and larger for the figures a player reads at a
// glance, colours as loaded, and each named script a colour track (its
// length kept). The GO sign's show fades out after a second.
void ApplyHudLook(PackageSpec& spec, uint16_t fontIndex) {
    for (ObjectSpec& o : spec.objects) {
        uint32_t kind = 0, hash = 0;
        std::string name;
        ForEachRecord(o.definition, [&](const std::string& tag, unsigned char* data, size_t length) {
            if (tag == "Ot" && length >= 4) kind = ReadU32(data);
            if (tag == "OP" && length >= 8 && hash == 0) hash = ReadU32(data + 4);
            if (tag == "Oh" && length >= 4) hash = ReadU32(data);
            if (tag == "On") name = RecordText(data, length);
        });
        const uint32_t loaded = LookVisibleAtLoad(kind, name, hash) ? LookShown(kind, name, hash) : kClear;
        const float scale = name == "SPEED_TEXT"                              ? 3.0f
                            : OneOf(name, {"GEAR_GROUP", "CURRENT_POSITION"}) ? 2.0f
                            : name == "321_GO"                                ? 4.0f
                                                                              : 1.0f;
        ForEachRecord(o.definition, [&](const std::string& tag, unsigned char* data, size_t length) {
            if (tag == "OP" && length >= 14 && kind == 2) {
                // The game gives the strings their texts.
                data[8] |= kTextFromGame;
                SetStringFont(data, nullptr, fontIndex, scale);
            }
            if (tag == "SA" && length >= 16) WriteColour(data, loaded);
            if (tag == "SA" && length >= 64 && kind == 2) SetStringFont(nullptr, data, fontIndex, scale);
        });
        for (Bytes& script : o.scripts) {
            std::string scriptName;
            uint32_t length = 100;
            ReadScriptHeader(script, scriptName, length);
            // Scripts known only by their hash, and "INIT" (the colour as
            // loaded), stay as they are.
            if (scriptName.empty() || scriptName == "INIT") continue;
            const uint32_t colour = LookScriptColour(kind, name, hash, scriptName);
            TrackSpec track = ColourTrack(colour);
            if (name == "GO_GROUP" && scriptName == "SHOW") {
                // Keys after the first add to it: held for a second, then
                // the alpha goes to none.
                length = 1500;
                track.keys.push_back({1000, {0, 0, 0, 0}});
                track.keys.push_back({1500, {0, 0, 0, -track.keys[0].second[3]}});
            }
            script = Script(scriptName, length, 0, {track});
        }
    }
}

// Gives a menu package's strings the drawn look: the font (resource
// `fontIndex`) at twice its cells' size, the title in the title's colour,
// the grey rows dimmed, and the rows' highlight in the title's colour (their
// unhighlight white again). The images stay without a texture: undrawn.
void ApplyMenuLook(PackageSpec& spec, uint16_t fontIndex) {
    constexpr uint32_t kTitle = 0xFFFFB428u, kGrey = 0xFF808080u;
    for (ObjectSpec& o : spec.objects) {
        uint32_t kind = 0;
        std::string name;
        ForEachRecord(o.definition, [&](const std::string& tag, unsigned char* data, size_t length) {
            if (tag == "Ot" && length >= 4) kind = ReadU32(data);
            if (tag == "On") name = RecordText(data, length);
        });
        if (kind != 2) continue;
        const bool grey = name.find("GREY") != std::string::npos;
        const bool help = name == "KEYS_HELP";
        const uint32_t colour = name == "TITLE_TEXT" ? kTitle : grey || help ? kGrey : kLit;
        const float size = help ? 1.0f : 2.0f;
        // The options' values are printed by the game, not language texts.
        const bool printed = name.rfind("OPTION_DATA_", 0) == 0 || name.rfind("LIST_OPTION_TEXT_", 0) == 0;
        ForEachRecord(o.definition, [&](const std::string& tag, unsigned char* data, size_t length) {
            if (tag == "OP" && length >= 14 && printed) data[8] |= kTextFromGame;
            if (tag == "OP" && length >= 14) SetStringFont(data, nullptr, fontIndex, size);
            if (tag == "SA" && length >= 64) {
                WriteColour(data, colour);
                SetStringFont(nullptr, data, fontIndex, size);
            }
        });
        for (Bytes& script : o.scripts) {
            std::string scriptName;
            uint32_t length = 100;
            ReadScriptHeader(script, scriptName, length);
            if (scriptName == "HIGHLIGHT" && !grey)
                script = Script(scriptName, length, 0, {ColourTrack(kTitle)});
            else if (scriptName == "UNHIGHLIGHT" || scriptName == "HIGHLIGHT")
                script = Script(scriptName, length, 0, {ColourTrack(colour)});
        }
    }
}

} // namespace

Bytes HudPackageImage(const std::string& name, const std::string& font) {
    PackageSpec spec;
    spec.name = name;
    spec.fileName = name;
    spec.resources = {std::string("GLOBAL\\") + kHudTextureName + ".TGA"};
    if (!font.empty()) spec.resources.push_back(font);
    uint32_t guid = 1;
    auto add = [&](ObjectSpec o) {
        spec.objects.push_back(std::move(o));
        return guid++;
    };
    const uint32_t main = add(
        WithHashedScripts(PackageGroup(guid, "MAIN_GROUP", {"INIT", "FADEIN", "FADEOUT"}), {0x162A5654u}));
    add(PackageImage(guid, "MIRROR_FADER", 0, -200, 200, 60, {"INIT", "FADEIN", "FADEOUT"}, 0, 0, 0));
    const uint32_t go = add(PackageGroup(guid, "GO_GROUP", {"INIT", "SHOW"}, main));
    add(PackageImage(guid, "GO_BACKING", 0, 0, 120, 40, {"INIT"}, 0, go, 0));
    // The countdown's groups and text.
    const uint32_t countdown = add(PackageGroup(guid, "321_GO_GROUP", {"THREE", "TWO", "ONE", "HIDE"}, main));
    add(PackageString(guid, "321_GO", 0, 0, 8, {"INIT"}, countdown));
    for (const char* group :
         {"321GO_PULSE_GROUP", "MAIN_TICK_GROUP", "321_GO_TEXT_GROUP", "COUNTDOWN_RING"}) {
        const uint32_t g = add(PackageGroup(guid, group, {"INIT"}, main));
        add(PackageImage(guid, std::string(group) + "_IMAGE", 0, 0, 40, 40, {"INIT"}, 0, g, 0));
    }
    // The debug lines.
    const uint32_t debug = add(PackageGroup(guid, "GAMEPLAY_DEBUG_GROUP", {"INIT"}, main));
    for (int n = 1; n <= 10; ++n)
        add(PackageString(guid, Numbered("DEBUG_TEXT_%d", n), -300, -200.0f + 16.0f * float(n), 64, {"INIT"},
                          debug));
    // The tachometer: its rev pieces (with the shift-zone and red-zone
    // scripts known by hash), the speed, units, gear, driver-aid lights,
    // ready text and shift zone.
    constexpr uint32_t kZoneIn = 0xFE0ADD8Cu, kZoneOut = 0xBE67CD83u, kRedOff = 0x120A9D6Du,
                       kRedOn = 0x44681736u;
    const uint32_t tach = add(PackageGroup(guid, "MAIN_TAC_GAUGE", {"INIT"}, main));
    for (int n = 1; n <= 55; ++n)
        add(WithHashedScripts(PackageImage(guid, Numbered("REVPIECE_%d", n), 200.0f + 2.0f * float(n), 180, 2,
                                           10, {"INIT", "ACTIVE", "INACTIVE", "OFF"}, 0, tach, 0),
                              {kZoneIn, kZoneOut, kRedOff, kRedOn}));
    add(PackageString(guid, "SPEED_TEXT", 210, 195, 8, {"INIT"}, tach));
    add(PackageString(guid, "KMH_GROUP", 290, 215, 16, {"INIT"}, tach));
    add(PackageString(guid, "GEAR_GROUP", 240, 130, 4, {"INIT", "SHOW", "HIDE"}, tach));
    for (const char* light : {"DRIVERASSIST_LIGHT_ABS", "DRIVERASSIST_LIGHT_ESC", "DRIVERASSIST_LIGHT_TC"})
        add(PackageImage(guid, light, 200, 210, 8, 8, {"INIT", "ON", "OFF"}, 0, tach, 0));
    const uint32_t ready = add(PackageGroup(guid, "READY_GROUP", {"INIT", "SHOW", "HIDE"}, main));
    add(Hashed(PackageString(guid, "", 0, 0, 16, {"INIT"}, ready), 0xD51E0499u));
    const uint32_t zone =
        add(WithHashedScripts(PackageGroup(guid, "SHIFT_ZONE_GROUP", {"INIT"}, main), {kZoneIn, kZoneOut}));
    add(PackageImage(guid, "SHIFT_ZONE", 240, 170, 20, 4, {"INIT"}, 0, zone, 0));
    // The nitrous gauge: its count and bar (the drag dial is the same
    // image), the boost gauge's pieces and the steering wheel.
    const uint32_t nos = add(PackageGroup(guid, "NOS_GAUGE", {"INIT"}, main));
    add(Hashed(PackageString(guid, "", 160, 200, 4, {"INIT"}, nos), 0xF38D034Bu));
    add(Hashed(PackageImage(guid, "", 160, 210, 60, 6, {"INIT", "EMPTY", "GLOW", "DIM"}, 0, nos, 0),
               0x6642F96Cu));
    const uint32_t nos2 = add(PackageGroup(guid, "NOS_GAUGE_2", {"INIT"}, main));
    add(PackageImage(guid, "NOS_GAUGE_2_IMAGE", 160, 220, 20, 20, {"INIT"}, 0, nos2, 0));
    const uint32_t boost = add(PackageGroup(guid, "BOOSTGROUP", {"INIT", "SHOW", "HIDE"}, main));
    for (int n = 1; n <= 16; ++n)
        add(PackageImage(guid, Numbered("BOOSTPIECE_%d", n), 120.0f + 3.0f * float(n), 200, 2, 8,
                         {"INIT", "ACTIVE", "INACTIVE"}, 0, boost, 0));
    const uint32_t wheel = add(PackageGroup(guid, "STEERING_WHEEL_GROUP", {"INIT"}, main));
    for (const char* part : {"HUD_WII_STEERING_WHEEL", "HIGHLIGHT_BAR_ARROWHEAD"})
        add(WithHashedScripts(PackageImage(guid, part, 0, 180, 40, 40, {"INIT", "ON", "OFF"}, 0, wheel, 0),
                              {0x7970B957u}));
    // The flashers' two channels, the turn indicator (its carrier's show and
    // hide scripts and the arrow's colours known by hash) and the fade.
    const std::initializer_list<const char*> flasherScripts = {"INIT",        "HIDE",     "ZOOMIN",
                                                               "ZOOMINWHITE", "PULSERED", "PULSEBLUE",
                                                               "GREENRED",    "REDGREEN", "OVERHEATING"};
    const uint32_t primary = add(PackageGroup(guid, "GENERICMESSAGEPRIMARY1", flasherScripts, main));
    for (const char* text : {"HEADER1", "SUBHEADER_1", "SUBHEADER_2"})
        add(PackageString(guid, text, 0, -100, 96, {"INIT"}, primary));
    add(PackageImage(guid, "FLASHER_ICON1", -60, -100, 24, 24, {"INIT"}, 0, primary, 0));
    add(PackageImage(guid, "MAINFLASHER_PULSE1", -60, -100, 24, 24, {"INIT"}, 0, primary, 0));
    const uint32_t secondary = add(PackageGroup(guid, "GENERICMESSAGESECONDARY1", flasherScripts, main));
    for (const char* text : {"HEADERSECONDARY1", "SUBHEADERSECONDARY_1"})
        add(PackageString(guid, text, 0, -60, 96, {"INIT"}, secondary));
    const uint32_t turn = add(PackageGroup(guid, "TURN_INDICATOR_GROUP", {"INIT", "SHOW", "HIDE"}, main));
    add(Hashed(WithHashedScripts(PackageImage(guid, "", 0, -140, 10, 10, {"INIT", "HIDE"}, 0, turn, 0),
                                 {0x15F0A950u, 0x0670CAC3u, 0xD405EE11u, 0xD48A3DE4u}),
               0xBB319784u));
    add(Hashed(
        WithHashedScripts(PackageImage(guid, "", 0, -140, 32, 32, {"INIT", "GREEN", "YELLOW"}, 0, turn, 0),
                          {0x0000D99Au}),
        0x2F47BC5Fu));
    add(Hashed(PackageImage(guid, "", 0, -140, 32, 32, {"INIT"}, 0, turn, 0), 0x2FB83F92u));
    // A stand-in of one pixel: the sample draws its images opaque white.
    add(PackageImage(guid, "FADE_TO_BLACK", 0, 0, 1, 1, {"INIT", "APPEAR", "HIDE"}, 0, main, 0));
    // The other widgets' groups, one image each.
    AddRaceInfoObjects(spec, guid, main);
    for (const char* group : {"MASTER_FLASHER_ICON_GROUP"}) {
        const uint32_t g = add(PackageGroup(guid, group, {"INIT", "SHOW", "HIDE"}, main));
        add(PackageImage(guid, std::string(group) + "_IMAGE", 100, 100, 40, 20, {"INIT"}, 0, g, 0));
    }
    if (!font.empty()) ApplyHudLook(spec, 1);
    return BuildPackage(spec);
}

} // namespace FEWriters
