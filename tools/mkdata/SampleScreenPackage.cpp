/*
 * Assembles a front-end package in memory as tagged records and hands it to the package writer.
 * The adding methods append objects to one shared spec, and Build turns that spec into bytes,
 * merging in the message routes gathered on the way. A running guid numbers the objects, so the
 * order of calls fixes both their order and their identities. The first string added to a package
 * that takes input also carries the script events that open it, so opening messages must be
 * registered before it. References to an object hold until the next object is added, since the
 * objects live in a vector.
 */
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"

#include <algorithm>
#include <utility>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;
using FEWriters::PutRecord;
using FEWriters::U32s;

constexpr uint32_t kImage = 1, kString = 2, kGroup = 5;
// Stands in an object's resource field when it has no texture of its own; otherwise that field is
// an index into the spec's resource list.
constexpr uint16_t kNoResource = 0xFFFF;
constexpr uint32_t kStartsHidden = 0x1;
// Strings are centred across and down; wrapped ones also break their lines.
constexpr uint32_t kCentred = 0x1 | 0x4, kWordWrap = 0x10;
// Strings and markers sit at depth 5; a backdrop lies behind them.
constexpr float kBackdropDepth = 50;
constexpr uint32_t kResponseToGame = 2;
constexpr uint32_t kClear = 0x00000000u;
constexpr uint32_t kEnableInput = 0x59BED120u;
// Targets are negative numbers stored in unsigned words, so -1 is written as 0xFFFFFFFF.
constexpr int32_t kToEngine = -6, kToGame = -1;
// Accept, back, start, the four directions and button 4; the transitions
// end at once.
constexpr uint32_t kPadMessages[] = {0x406415E3u, 0x911AB364u, 0xB5AF2461u, 0x72619778u,
                                     0x911C0A4Bu, 0x9120409Eu, 0xB5971BF1u, 0xC519BFBFu + 4};
constexpr uint32_t kTransitions[] = {0x2E76EDFBu, 0x93E8A57Cu};
constexpr uint32_t kTransitionDone = 0xE1FDE1D1u;

// Appends one message with exactly one command: the count record says 1, and the target is the
// same -1 as kToGame. The records must stay in this order, message, count, then command, as
// OnMessage writes them too.
void Response(Bytes* out, uint32_t message, uint32_t sent) {
    PutRecord(out, "Mi", U32s({message}));
    PutRecord(out, "Mc", U32s({1}));
    PutRecord(out, "Ri", U32s({kResponseToGame}));
    PutRecord(out, "Ru", U32s({sent}));
    PutRecord(out, "Rt", U32s({0xFFFFFFFFu}));
}

// Converts canvas coordinates with the origin at the top left of 640 x 480 into offsets from the
// middle: (320, 240) becomes (0, 0) and (0, 0) becomes (-320, -240). The scale goes into both
// sizes; images overwrite it with a width and height, and callers wanting another depth overwrite
// position[2].
FEWriters::ObjectParams Placed(float x, float y, float scale, uint32_t colour) {
    FEWriters::ObjectParams p;
    p.colour = colour;
    p.position[0] = x - 320;
    p.position[1] = y - 240;
    p.position[2] = 5;
    p.size[0] = scale;
    p.size[1] = scale;
    return p;
}

// The events are a flat list of words in threes: message, target, then 0.
Bytes Colour(const std::string& name, uint32_t colour, std::vector<uint32_t> events = {}) {
    return FEWriters::Script(name, 0, 0, {FEWriters::ColourTrack(colour)}, events);
}

} // namespace

// Without input the package counts as already opened, so no string gets the opening events and no
// pad or transition responses are written.
SampleScreenPackage::SampleScreenPackage(const char* name, bool takesInput) : mOpened(!takesInput) {
    mSpec.name = name;
    mSpec.fileName = name;
    // Each type is paired with its parameter block's size, which must match the size passed to
    // ParamBlock for that type: 84 for images, 68 for strings and groups.
    mSpec.types = {{kImage, 84}, {kString, 68}, {5, 68}};
    // The order matters, because objects refer to resources by index: strings use 0, the font, and
    // markers and boxes use 1, the white texture.
    mSpec.resources = {"FONTS\\BODY.FFN", "FRONTEND\\FE_WHITE.TGA"};
    if (!takesInput) return;
    // Pad messages reach the game unchanged, while both transition messages are answered with the
    // single "done" message.
    for (uint32_t m : kPadMessages)
        Response(&mSpec.packageResponses, m, m);
    for (uint32_t m : kTransitions)
        Response(&mSpec.packageResponses, m, kTransitionDone);
}

// New guids continue from the number of objects in the base, so they stay unique as long as the
// base numbers its own from 1 without gaps. A base of 12 objects gives the next one guid 13.
SampleScreenPackage::SampleScreenPackage(FEWriters::PackageSpec base)
    : mSpec(std::move(base)), mGuid(uint32_t(mSpec.objects.size()) + 1), mOpened(true) {
    // The markers take the white texture as their second resource.
    if (mSpec.resources.empty()) mSpec.resources.push_back("FONTS\\BODY.FFN");
    // A base with two or more resources keeps its list as it is, and its entry 1 is then what
    // markers and boxes draw.
    if (mSpec.resources.size() == 1) mSpec.resources.push_back("FRONTEND\\FE_WHITE.TGA");
}

void SampleScreenPackage::Answer(uint32_t message) {
    Response(&mSpec.packageResponses, message, message);
}

// Must follow directly after Text or Label: it changes the last object but divides by the scale of
// the last string.
void SampleScreenPackage::WrapLast(float pixels) {
    FEWriters::ObjectSpec& o = Last();
    // The later records override the string's justification.
    PutRecord(&o.definition, "Sj", U32s({kCentred | kWordWrap}));
    // The width is stored in the string's unscaled units, so 300 pixels at scale 0.5 is written as
    // 600; any fraction is cut off.
    PutRecord(&o.definition, "Sw", U32s({static_cast<uint32_t>(pixels / mLastScale)}));
}

// Appends to the responses the object already has. The count must equal the number of command
// triples that follow; an empty list writes a count of 0.
void SampleScreenPackage::OnMessage(FEWriters::ObjectSpec& object, uint32_t message,
                                    const std::vector<Command>& commands) {
    PutRecord(&object.responses, "Mi", U32s({message}));
    PutRecord(&object.responses, "Mc", U32s({static_cast<uint32_t>(commands.size())}));
    for (const Command& c : commands) {
        PutRecord(&object.responses, "Ri", U32s({c.opcode}));
        PutRecord(&object.responses, "Ru", U32s({c.argument}));
        PutRecord(&object.responses, "Rt", U32s({static_cast<uint32_t>(c.target)}));
    }
}

// Works on a copy of the spec, so building twice does not add the target records twice.
FileWriters::Bytes SampleScreenPackage::Build() const {
    if (mRoutes.empty()) return FEWriters::BuildPackage(mSpec);
    // One target record per message, listing its objects in order.
    std::vector<std::vector<uint32_t>> records;
    for (const auto& [message, guid] : mRoutes) {
        // Messages keep the order of their first route. Routes (A, 1), (B, 2), (A, 3) give the
        // records {A, 1, 3} and {B, 2}, with a count of 2 ahead of them.
        auto record = std::find_if(records.begin(), records.end(),
                                   [message = message](const auto& r) { return r.front() == message; });
        if (record == records.end()) record = records.insert(records.end(), {message});
        record->push_back(guid);
    }
    FEWriters::PackageSpec spec = mSpec;
    PutRecord(&spec.targets, "Tc", U32s({static_cast<uint32_t>(records.size())}));
    for (const std::vector<uint32_t>& record : records) {
        Bytes words;
        for (uint32_t word : record)
            FEWriters::PutU32(&words, word);
        PutRecord(&spec.targets, "Mt", words);
    }
    return FEWriters::BuildPackage(spec);
}

void SampleScreenPackage::Text(uint32_t hash, float x, float y, float scale, uint32_t colour,
                               const std::string& text, std::vector<std::string> scripts, uint32_t boxWidth) {
    FEWriters::ObjectSpec& o = StringObject(hash, x, y, scale, colour, text, colour, boxWidth);
    for (const std::string& s : scripts)
        o.scripts.push_back(Colour(s, colour));
}

void SampleScreenPackage::Label(uint32_t hash, float x, float y, float scale, const std::string& text,
                                const std::vector<std::pair<std::string, uint32_t>>& scripts,
                                uint32_t boxWidth) {
    // Both the parameter block and "INIT" are clear, so the string stays unseen until one of the
    // given scripts colours it.
    FEWriters::ObjectSpec& o = StringObject(hash, x, y, scale, kClear, text, kClear, boxWidth);
    for (const auto& [name, colour] : scripts)
        o.scripts.push_back(Colour(name, colour));
}

// Common to Text and Label. The returned reference lets them append their scripts after "INIT",
// and is valid until another object is added.
FEWriters::ObjectSpec& SampleScreenPackage::StringObject(uint32_t hash, float x, float y, float scale,
                                                         uint32_t colour, const std::string& text,
                                                         uint32_t initColour, uint32_t boxWidth) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kString}));
    Bytes op = U32s({mGuid++, hash, 0x2});
    FEWriters::PutU16(&op, 0);
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(Placed(x, y, scale, colour), 68));
    PutRecord(&o.definition, "Sj", U32s({kCentred}));
    PutRecord(&o.definition, "Sb", U32s({boxWidth}));
    // An empty text leaves the record out altogether.
    if (!text.empty()) PutRecord(&o.definition, "St", FEWriters::WideText(text));
    std::vector<uint32_t> opening;
    // Only the first string of a package that takes input gets these events. With one opening
    // message M the list is {enable input, -6, 0, M, -1, 0}, so input is enabled before the game
    // hears of the opening.
    if (!mOpened) {
        opening = {kEnableInput, static_cast<uint32_t>(kToEngine), 0};
        for (uint32_t message : mOpeningMessages)
            opening.insert(opening.end(), {message, static_cast<uint32_t>(kToGame), 0});
    }
    mOpened = true;
    mLastScale = scale;
    o.scripts.push_back(Colour("INIT", initColour, opening));
    mSpec.objects.push_back(std::move(o));
    return mSpec.objects.back();
}

void SampleScreenPackage::Panel(const SampleFrontEnd::Rect& area) {
    constexpr const char* kBackdrop = "FRONTEND\\FE_BACKDROP.TGA";
    auto at = std::find(mSpec.resources.begin(), mSpec.resources.end(), kBackdrop);
    // The backdrop texture is added once and shared by later panels. It goes at the end so that
    // the indices already written into objects stay right, and the type list, when in use, grows
    // with it.
    if (at == mSpec.resources.end()) {
        at = mSpec.resources.insert(mSpec.resources.end(), kBackdrop);
        if (!mSpec.resourceTypes.empty()) mSpec.resourceTypes.push_back(1);
    }
    const auto resource = static_cast<uint16_t>(at - mSpec.resources.begin());
    mSpec.objects.push_back(SampleFrontEnd::PanelObject(mGuid++, resource, area));
}

void SampleScreenPackage::Marker(uint32_t hash, std::vector<std::string> scripts) {
    MarkerObject(hash, std::move(scripts), 0);
}

void SampleScreenPackage::MarkerAt(uint32_t hash, float x, float y, std::vector<std::string> scripts) {
    MarkerObject(hash, std::move(scripts), 0, x, y);
}

void SampleScreenPackage::Box(uint32_t hash, float x, float y, float w, float h, uint32_t colour,
                              std::vector<std::string> scripts) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kImage}));
    Bytes op = U32s({mGuid++, hash, 0});
    FEWriters::PutU16(&op, 1);
    PutRecord(&o.definition, "OP", op);
    FEWriters::ObjectParams params = Placed(x, y, 1, colour);
    params.size[0] = w;
    params.size[1] = h;
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(params, 84));
    // No colour track here or in the named scripts, so playing them leaves the colour from the
    // parameter block, or one set by code, untouched.
    o.scripts.push_back(FEWriters::Script("INIT", 0, 0, {}));
    for (const std::string& name : scripts)
        o.scripts.push_back(FEWriters::Script(name, 0, 0, {}));
    mSpec.objects.push_back(std::move(o));
}

void SampleScreenPackage::Backdrop(uint32_t groupHash, uint32_t imageHash, float w, float h) {
    // The group's guid is kept because the image names it as its parent.
    const uint32_t group = mGuid++;
    FEWriters::ObjectSpec g;
    PutRecord(&g.definition, "Ot", U32s({kGroup}));
    Bytes op = U32s({group, groupHash, 0});
    FEWriters::PutU16(&op, kNoResource);
    PutRecord(&g.definition, "OP", op);
    FEWriters::ObjectParams at = Placed(320, 240, 1, 0xFFFFFFFFu);
    at.position[2] = 0;
    PutRecord(&g.definition, "SA", FEWriters::ParamBlock(at, 68));
    g.scripts.push_back(FEWriters::Script("INIT", 0, 0, {}));
    mSpec.objects.push_back(std::move(g));
    // Its image at the group's centre (the group's own place is the
    // screen's middle).
    TexturedImage(imageHash, 320, 240, w, h, 0, kBackdropDepth, group);
}

void SampleScreenPackage::Picture(uint32_t hash, float x, float y, float w, float h) {
    TexturedImage(hash, x, y, w, h, kStartsHidden, 5, 0);
}

void SampleScreenPackage::TexturedImage(uint32_t hash, float x, float y, float w, float h, uint32_t flags,
                                        float depth, uint32_t parent) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kImage}));
    Bytes op = U32s({mGuid++, hash, flags});
    FEWriters::PutU16(&op, kNoResource);
    PutRecord(&o.definition, "OP", op);
    // Guids start at 1, so 0 is free to mean no parent.
    if (parent != 0) PutRecord(&o.definition, "PA", U32s({parent}));
    FEWriters::ObjectParams params = Placed(x, y, 1, 0xFFFFFFFFu);
    params.position[2] = depth;
    params.size[0] = w;
    params.size[1] = h;
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(params, 84));
    o.scripts.push_back(FEWriters::Script("INIT", 0, 0, {}));
    mSpec.objects.push_back(std::move(o));
}

void SampleScreenPackage::Button(uint32_t hash, float x, float y, std::vector<std::string> scripts,
                                 const std::vector<uint32_t>& sent, const Bar* bar) {
    constexpr uint32_t kButtonFlag = 0x10000000u, kButtonSelected = 0x0C407210u;
    constexpr uint32_t kFocusEvent = 0x1B3909AAu;
    constexpr uint32_t kFocusGained = 0xABC08912u, kFocusLost = 0x55D1E635u;
    // A bar lies behind its row's strings, in front of a panel.
    constexpr float kBarDepth = 8;
    // Read before MarkerObject uses it up, for the focus event below.
    const uint32_t guid = mGuid;
    // A negative button count means none yet. For the first button a focus object is added after
    // it, so Last() and LastGuid() then refer to that object and not to the button.
    const bool first = mSpec.buttons < 0;
    FEWriters::ObjectSpec& o = MarkerObject(hash, std::move(scripts), kButtonFlag, x, y);
    // A second parameter block gives the marker the bar's size and depth but keeps it clear;
    // colour comes from "HIGHLIGHT" alone. The "UNHIGHLIGHT" that clears it again comes from the
    // caller's scripts.
    if (bar != nullptr) {
        FEWriters::ObjectParams params = Placed(x, y, 1, kClear);
        params.position[2] = kBarDepth;
        params.size[0] = bar->width;
        params.size[1] = bar->height;
        Bytes& definition = o.definition;
        PutRecord(&definition, "SA", FEWriters::ParamBlock(params, 84));
        bool highlight = false;
        for (Bytes& script : o.scripts) {
            Bytes named;
            PutRecord(&named, "Sn", FEWriters::Str("HIGHLIGHT"));
            // Scripts are recognised by their leading bytes, which relies on the name record
            // coming first. The size test keeps the comparison from reading past a shorter script.
            if (script.size() >= named.size() && std::equal(named.begin(), named.end(), script.begin())) {
                // Replaces the clear script MarkerObject made under this name, which would
                // otherwise keep the bar invisible.
                script = Colour("HIGHLIGHT", bar->colour);
                highlight = true;
            }
        }
        if (!highlight) o.scripts.push_back(Colour("HIGHLIGHT", bar->colour));
    }
    PutRecord(&o.responses, "Mi", U32s({kButtonSelected}));
    PutRecord(&o.responses, "Mc", U32s({static_cast<uint32_t>(sent.size())}));
    for (uint32_t message : sent) {
        PutRecord(&o.responses, "Ri", U32s({kResponseToGame}));
        PutRecord(&o.responses, "Ru", U32s({message}));
        PutRecord(&o.responses, "Rt", U32s({0xFFFFFFFFu}));
    }
    // The command's argument is the hash of the script's name.
    OnMessage(o, kFocusGained, {{0, FEHashUpper("HIGHLIGHT")}});
    OnMessage(o, kFocusLost, {{0, FEHashUpper("UNHIGHLIGHT")}});
    // The package lists its buttons.
    mSpec.buttons = mSpec.buttons < 0 ? 1 : mSpec.buttons + 1;
    // The first button takes the focus as the package opens, through an
    // object of its own: screens play a row's "INIT" again when it loses the
    // highlight, which would pull the focus back to the first row.
    if (first) MarkerObject(0, {}, 0).scripts.front() = Colour("INIT", kClear, {kFocusEvent, guid, 0});
}

FEWriters::ObjectSpec& SampleScreenPackage::MarkerObject(uint32_t hash, std::vector<std::string> scripts,
                                                         uint32_t flags, float x, float y) {
    FEWriters::ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kImage}));
    Bytes op = U32s({mGuid++, hash, flags});
    FEWriters::PutU16(&op, 1);
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", FEWriters::ParamBlock(Placed(x, y, 1, kClear), 84));
    // "INIT" must be the first script: Button replaces the front one to build its focus object.
    o.scripts.push_back(Colour("INIT", kClear));
    for (const std::string& s : scripts)
        o.scripts.push_back(Colour(s, kClear));
    mSpec.objects.push_back(std::move(o));
    return mSpec.objects.back();
}

} // namespace SampleData
