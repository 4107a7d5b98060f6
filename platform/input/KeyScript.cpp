/*
 * Turns a text script of timed key presses into key states on a scripted input, frame by frame.
 * Parse reads lines into presses and anchors, and BuildChanges flattens them into a frame-ordered
 * list of downs and ups that Apply walks with a cursor. Presses tied to an anchor stay out of that
 * list until AnchorAt or ReachStage reports the frame it was reached on, when Release shifts them
 * and adds them. IsDown and HasEnded compute from the presses themselves, whatever Apply has done
 * so far.
 */
#include "platform/input/KeyScript.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::input {

namespace {

// Two names may share a code, as BACK and BACKSPACE do. A code fits in a byte, so it can index the
// 256-entry key tables.
struct KeyName {
    const char* name;
    uint8_t scanCode;
};

// The keyboard's scan codes by name (the codes the input layer reads).
constexpr KeyName kKeyNames[] = {
    {"ESCAPE", 0x01},    {"1", 0x02},          {"2", 0x03},        {"3", 0x04},           {"4", 0x05},
    {"5", 0x06},         {"6", 0x07},          {"7", 0x08},        {"8", 0x09},           {"9", 0x0A},
    {"0", 0x0B},         {"MINUS", 0x0C},      {"EQUALS", 0x0D},   {"BACK", 0x0E},        {"BACKSPACE", 0x0E},
    {"TAB", 0x0F},       {"Q", 0x10},          {"W", 0x11},        {"E", 0x12},           {"R", 0x13},
    {"T", 0x14},         {"Y", 0x15},          {"U", 0x16},        {"I", 0x17},           {"O", 0x18},
    {"P", 0x19},         {"LBRACKET", 0x1A},   {"RBRACKET", 0x1B}, {"RETURN", 0x1C},      {"ENTER", 0x1C},
    {"LCONTROL", 0x1D},  {"A", 0x1E},          {"S", 0x1F},        {"D", 0x20},           {"F", 0x21},
    {"G", 0x22},         {"H", 0x23},          {"J", 0x24},        {"K", 0x25},           {"L", 0x26},
    {"SEMICOLON", 0x27}, {"APOSTROPHE", 0x28}, {"GRAVE", 0x29},    {"LSHIFT", 0x2A},      {"BACKSLASH", 0x2B},
    {"Z", 0x2C},         {"X", 0x2D},          {"C", 0x2E},        {"V", 0x2F},           {"B", 0x30},
    {"N", 0x31},         {"M", 0x32},          {"COMMA", 0x33},    {"PERIOD", 0x34},      {"SLASH", 0x35},
    {"RSHIFT", 0x36},    {"MULTIPLY", 0x37},   {"LMENU", 0x38},    {"LALT", 0x38},        {"SPACE", 0x39},
    {"CAPITAL", 0x3A},   {"F1", 0x3B},         {"F2", 0x3C},       {"F3", 0x3D},          {"F4", 0x3E},
    {"F5", 0x3F},        {"F6", 0x40},         {"F7", 0x41},       {"F8", 0x42},          {"F9", 0x43},
    {"F10", 0x44},       {"NUMLOCK", 0x45},    {"SCROLL", 0x46},   {"NUMPAD7", 0x47},     {"NUMPAD8", 0x48},
    {"NUMPAD9", 0x49},   {"SUBTRACT", 0x4A},   {"NUMPAD4", 0x4B},  {"NUMPAD5", 0x4C},     {"NUMPAD6", 0x4D},
    {"ADD", 0x4E},       {"NUMPAD1", 0x4F},    {"NUMPAD2", 0x50},  {"NUMPAD3", 0x51},     {"NUMPAD0", 0x52},
    {"DECIMAL", 0x53},   {"F11", 0x57},        {"F12", 0x58},      {"NUMPADENTER", 0x9C}, {"RCONTROL", 0x9D},
    {"DIVIDE", 0xB5},    {"RMENU", 0xB8},      {"RALT", 0xB8},     {"PAUSE", 0xC5},       {"HOME", 0xC7},
    {"UP", 0xC8},        {"PRIOR", 0xC9},      {"PAGEUP", 0xC9},   {"LEFT", 0xCB},        {"RIGHT", 0xCD},
    {"END", 0xCF},       {"DOWN", 0xD0},       {"NEXT", 0xD1},     {"PAGEDOWN", 0xD1},    {"INSERT", 0xD2},
    {"DELETE", 0xD3},
};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Carriage return counts as blank, so files with CRLF line ends parse like the others.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A decimal count from min to kMaxFrame; false for anything else.
bool ParseCount(const std::string& text, uint32_t min, uint32_t& out) {
    // Ten digits at most keep the 64-bit sum from overflowing before the range check. The output
    // is written only on success.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value < min || value > KeyScript::kMaxFrame) return false;
    out = uint32_t(value);
    return true;
}

} // namespace

// Ignores ASCII case, and leaves scanCode untouched when the name is unknown.
bool ScanCodeFromName(const std::string& name, uint32_t& scanCode) {
    if (name.empty() || name.size() > 16) return false;
    std::string upper(name);
    for (char& c : upper)
        c = Upper(c);
    for (const KeyName& k : kKeyNames)
        if (upper == k.name) {
            scanCode = k.scanCode;
            return true;
        }
    return false;
}

// Leaves the change list, cursor and held counts alone; Parse and Load call BuildChanges straight
// after to reset those.
void KeyScript::Clear() {
    presses_.clear();
    anchors_.clear();
    reached_.clear();
    trackAnchor_ = -1;
    hasEnd_ = false;
    end_ = Press{};
}

bool KeyScript::Parse(const std::string& text, std::string& error) {
    // The old script is dropped first and new lines gather in locals until the last one passes, so
    // a failed parse leaves an empty script, not a partial one.
    Clear();
    BuildChanges();
    std::vector<Press> presses;
    std::vector<Anchor> anchors;
    int trackAnchor = -1;
    bool hasEnd = false;
    Press endAt;
    size_t at = 0;
    for (uint32_t line = 1; at < text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(at, end - at);
        // For a last line without a newline this lands one past the end of the text, which stops
        // the loop.
        at = end + 1;
        // Always answers false, so a caller can set the message and return in one statement.
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line) + ": " + why;
            return false;
        };
        if (row.size() > kMaxLineLength)
            return fail("longer than " + std::to_string(kMaxLineLength) + " characters");
        if (row.find('\0') != std::string::npos) return fail("holds a zero byte");
        std::vector<std::string> fields;
        for (size_t i = 0; i < row.size();) {
            while (i < row.size() && IsBlank(row[i]))
                ++i;
            if (i >= row.size()) break;
            const size_t from = i;
            while (i < row.size() && !IsBlank(row[i]))
                ++i;
            fields.push_back(row.substr(from, i - from));
        }
        // A field holds at least one character by the way it is split, so reading its first one is
        // valid.
        if (fields.empty() || fields[0][0] == '#') continue;
        if (fields[0] == "@track") {
            if (trackAnchor >= 0) return fail("a second \"@track\" line");
            Anchor a;
            if (fields.size() != 2 || !ParseCount(fields[1], 0, a.frame))
                return fail("expected \"@track frame\"");
            trackAnchor = int(anchors.size());
            anchors.push_back(a);
            continue;
        }
        if (fields[0] == "@stage") {
            // The name is the words between, one space apart, as the
            // summary writes it.
            Anchor a;
            // The last field is the frame and those between form the name: "@stage lap two 300"
            // gives "lap two" at frame 300.
            if (fields.size() < 3 || !ParseCount(fields.back(), 0, a.frame))
                return fail("expected \"@stage name frame\"");
            for (size_t i = 1; i + 1 < fields.size(); ++i)
                a.stage += (i == 1 ? "" : " ") + fields[i];
            // The track anchor has an empty stage and a parsed name is never empty, so the two
            // cannot clash.
            for (const Anchor& b : anchors)
                if (b.stage == a.stage) return fail("a second \"@stage " + a.stage + "\" line");
            anchors.push_back(a);
            continue;
        }
        // The anchor's own frame has had its keys by the time the anchor is
        // known: anchored presses (and the end) come after it.
        auto anchorTo = [&](Press& p, const std::string& frameText) {
            if (anchors.empty()) return true;
            // A press or end belongs to the nearest anchor line above it, so the order of lines in
            // the script matters.
            p.anchor = int(anchors.size()) - 1;
            const Anchor& a = anchors.back();
            // The comparison is strict: under an anchor at 100, frame 100 is refused and 101
            // accepted.
            if (p.frame > a.frame) return true;
            return fail(
                "frame " + frameText + " is not after " +
                (a.stage.empty() ? std::string("the track's load") : "the stage \"" + a.stage + "\"") +
                " at " + std::to_string(a.frame));
        };
        if (fields[0] == "@end") {
            if (hasEnd) return fail("a second \"@end\" line");
            if (fields.size() != 2 || !ParseCount(fields[1], 0, endAt.frame))
                return fail("expected \"@end frame\"");
            // Must follow ParseCount, because anchorTo compares the frame that was just parsed.
            if (!anchorTo(endAt, fields[1])) return false;
            hasEnd = true;
            continue;
        }
        if (fields.size() != 3) return fail("expected \"frame key held-frames\"");
        Press p;
        if (!ParseCount(fields[0], 0, p.frame)) return fail("bad frame \"" + fields[0] + "\"");
        if (!anchorTo(p, fields[0])) return false;
        if (!ScanCodeFromName(fields[1], p.scanCode)) return fail("unknown key \"" + fields[1] + "\"");
        // At least one held frame is required, so the release falls on a later frame than the
        // press.
        if (!ParseCount(fields[2], 1, p.heldFrames))
            return fail("bad count of held frames \"" + fields[2] + "\"");
        presses.push_back(p);
    }
    presses_ = std::move(presses);
    anchors_ = std::move(anchors);
    // Runs index for index with anchors_, as StartFrame and Release look both up by the same
    // number.
    reached_.assign(anchors_.size(), Reached{});
    trackAnchor_ = trackAnchor;
    hasEnd_ = hasEnd;
    end_ = endAt;
    BuildChanges();
    return true;
}

bool KeyScript::Load(const std::string& path, std::string& error) {
    // Emptied before the file is opened, so a failed load does not leave the previous script
    // active.
    Clear();
    BuildChanges();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    bool tooBig = false;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Checked before appending, so the text never grows past the limit.
        if (text.size() + n > kMaxFileBytes) {
            tooBig = true;
            break;
        }
        text.append(buffer, n);
    }
    // The error flag has to be read before fclose, which ends the life of the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooBig) {
        error = path + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    if (failed) {
        error = path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!Parse(text, why)) {
        // Parse's message begins with the line number, so the joined text reads as path, line,
        // reason.
        error = path + " " + why;
        return false;
    }
    return true;
}

// Gives the real frame a press starts on, or false while its anchor has not been reached. With an
// anchor written at 100 but reached at 250, the shift is 150 and a press at 120 starts at 270.
bool KeyScript::StartFrame(const Press& p, uint64_t& frame) const {
    if (p.anchor < 0) {
        frame = p.frame;
        return true;
    }
    const Reached& r = reached_[size_t(p.anchor)];
    if (!r.seen) return false;
    frame = uint64_t(int64_t(p.frame) + r.shift); // never below the anchor's frame
    return true;
}

// Rebuilds the list from the presses whose start is known and rewinds playback to before the first
// Apply.
void KeyScript::BuildChanges() {
    changes_.clear();
    for (const Press& p : presses_) {
        uint64_t from = 0;
        if (!StartFrame(p, from)) continue;
        changes_.push_back({from, p.scanCode, +1});
        // The release frame is the first one with the key up: a press at 10 held for 5 frames is
        // down on 10 to 14.
        changes_.push_back({from + p.heldFrames, p.scanCode, -1});
    }
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
    next_ = 0;
    lastFrame_ = 0;
    started_ = false;
    std::memset(held_, 0, sizeof held_);
    std::memset(named_, 0, sizeof named_);
    // Includes presses whose anchor is still unreached, so the first Apply sets those keys too, as
    // up.
    for (const Press& p : presses_)
        named_[p.scanCode] = true;
}

void KeyScript::Release(size_t anchor, uint32_t frame) {
    Reached& r = reached_[anchor];
    // Only the first report of an anchor counts; later ones do not move its presses.
    if (r.seen) return;
    r.seen = true;
    // Signed, because an anchor may be reached early: written at 100 and reached at 60 gives -40,
    // and a press at 120 then starts at 80.
    r.shift = int64_t(frame) - int64_t(anchors_[anchor].frame);
    // The anchor's presses join the changes not yet applied; each begins
    // after the frame it was reached on, so none lies among those already
    // applied.
    std::vector<Change> added;
    for (const Press& p : presses_) {
        uint64_t from = 0;
        if (p.anchor != int(anchor) || !StartFrame(p, from)) continue;
        added.push_back({from, p.scanCode, +1});
        added.push_back({from + p.heldFrames, p.scanCode, -1});
    }
    changes_.insert(changes_.end(), added.begin(), added.end());
    // Sorting starts at the cursor. Moving entries before it would make Apply repeat some changes
    // and miss others.
    std::stable_sort(changes_.begin() + std::ptrdiff_t(next_), changes_.end(),
                     [](const Change& a, const Change& b) { return a.frame < b.frame; });
}

void KeyScript::AnchorAt(uint32_t frame) {
    if (trackAnchor_ >= 0) Release(size_t(trackAnchor_), frame);
}

void KeyScript::ReachStage(const std::string& stage, uint32_t frame) {
    // The track anchor is stored with an empty stage, so without this test an empty name would
    // release it.
    if (stage.empty()) return;
    for (size_t i = 0; i < anchors_.size(); ++i)
        if (anchors_[i].stage == stage) Release(i, frame);
}

// Stays false without an end line, and also while the anchor the end hangs on has not been
// reached.
bool KeyScript::HasEnded(uint32_t frame) const {
    uint64_t at = 0;
    return hasEnd_ && StartFrame(end_, at) && uint64_t(frame) >= at;
}

// Tests each press on its own, so overlapping presses of one key keep it down until the last of
// them ends.
bool KeyScript::IsDown(uint32_t scanCode, uint32_t frame) const {
    for (const Press& p : presses_) {
        uint64_t from = 0;
        if (p.scanCode == scanCode && StartFrame(p, from) && frame >= from &&
            uint64_t(frame) < from + p.heldFrames)
            return true;
    }
    return false;
}

void KeyScript::Apply(uint32_t frame, ScriptedInput& input, uint32_t keyboard) {
    // A lower frame than last time means playback went back. The list is replayed from its start
    // with zero counts, and clearing started_ makes every named key be set again.
    if (started_ && frame < lastFrame_) {
        // Anchors released since the last start joined behind it: all in
        // order again.
        std::stable_sort(changes_.begin(), changes_.end(),
                         [](const Change& a, const Change& b) { return a.frame < b.frame; });
        next_ = 0;
        std::memset(held_, 0, sizeof held_);
        started_ = false;
    }
    bool touched[256] = {};
    // Takes all changes due up to this frame, so skipped frames are caught up. A press lying
    // wholly inside the skip adds up to zero, and its key is only set as up.
    for (; next_ < changes_.size() && changes_[next_].frame <= frame; ++next_) {
        // A count, not a flag: with two overlapping presses, the first release takes it from 2 to
        // 1 and the key stays down.
        held_[changes_[next_].scanCode] += changes_[next_].delta;
        touched[changes_[next_].scanCode] = true;
    }
    // Every named key is set on the first call; later only those that changed.
    for (uint32_t key = 0; key < 256; ++key)
        if (named_[key] && (!started_ || touched[key])) input.SetKey(keyboard, key, held_[key] > 0);
    started_ = true;
    lastFrame_ = frame;
}

} // namespace platform::input
