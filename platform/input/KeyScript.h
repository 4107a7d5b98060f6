#pragma once
// A timed key script: which keyboard keys are held on which frames of a run
// without a person. One press a line, "frame key held-frames": the key goes
// down on frame `frame` (counted from 0, the run's first frame) and stays
// down for `held-frames` frames. Keys go by their scan-code names (RETURN,
// UP, A, F1, NUMPAD0, ...; any case). Blank lines and lines starting with
// '#' are skipped; presses of one key may overlap (it is down while any of
// them lasts).
//
// A line "@track frame" anchors the presses on the lines after it (up to the
// next anchor line) to the run's first track load: they were timed for a run
// whose track loaded on `frame`, and move with the run's own load
// (AnchorAt), so that a race's keys keep their place in the race when the
// front end before it takes a frame more or less (its movies and loads end
// by the real clock). Until the track has loaded, anchored presses wait.
//
// A line "@stage name frame" anchors the presses after it to the first time
// the run reaches the named stage (the stages a run's summary lists, as
// "logged in" or "login form"): they were timed for a run that reached it on
// `frame`, wait until this run reaches it and move by the difference, so
// that keys after an answer that comes by the real clock (a service's) keep
// their place after it. Each anchor line holds the presses up to the next
// anchor line; presses before the first are timed from the run's start.
//
// A line "@end frame" ends the run on that frame, moved with the anchor
// above it as a press is: a run whose keys wait on the real clock is given
// frames enough for a slow answer and still stops once its keys are done.
#include "platform/input/ScriptedInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::input {

class KeyScript {
public:
    static constexpr size_t kMaxFileBytes = 1u << 20;
    static constexpr size_t kMaxLineLength = 200;
    static constexpr uint32_t kMaxFrame = 0x7FFFFFFFu;

    struct Press {
        uint32_t frame = 0;
        uint32_t scanCode = 0;
        uint32_t heldFrames = 0;
        int anchor = -1; // the anchor line it follows (Anchors()), -1 for none
    };
    struct Anchor {
        std::string stage;  // empty for the "@track" line
        uint32_t frame = 0; // the frame the presses after it were timed for
    };

    // Reads a script's text. False, with "line N: <reason>" in error and the
    // script left empty, for an unknown key, a frame or a held count that is
    // not a decimal number in range (frames 0 to 2^31 - 1, held 1 to
    // 2^31 - 1), a missing or extra field, a line over kMaxLineLength
    // characters or a zero byte, a second "@track" line, an "@stage" line
    // without a name or a second one for the same stage, a second "@end"
    // line, or an anchored press or end timed on or before its anchor's
    // frame.
    bool Parse(const std::string& text, std::string& error);
    // Reads a script file (at most kMaxFileBytes); the error names the file
    // and, for a bad line, the line.
    bool Load(const std::string& path, std::string& error);

    const std::vector<Press>& Presses() const { return presses_; }
    const std::vector<Anchor>& Anchors() const { return anchors_; }
    // Whether the script has an "@track" line.
    bool HasAnchor() const { return trackAnchor_ >= 0; }
    // The run's track loaded on the frame: the presses after "@track" move
    // by its distance from the line's frame. Only the first call counts.
    void AnchorAt(uint32_t frame);
    // The run reached the stage on the frame (the current one, after its
    // keys were applied): the presses after its "@stage" line move by the
    // frame's distance from the line's. Only the first call counts; a stage
    // the script does not name changes nothing.
    void ReachStage(const std::string& stage, uint32_t frame);
    // Whether the run's end has come by the frame: its "@end" line's frame,
    // once its anchor (if any) has been reached.
    bool HasEnded(uint32_t frame) const;
    // Whether the key is down on the frame.
    bool IsDown(uint32_t scanCode, uint32_t frame) const;
    // Sets every key the script names to its state on the frame, on a
    // keyboard of a scripted input backend. Frames are expected in rising
    // order (each call costs the changes since the last one); an earlier
    // frame than the last starts over.
    void Apply(uint32_t frame, ScriptedInput& input, uint32_t keyboard);

private:
    struct Change {
        uint64_t frame;
        uint32_t scanCode;
        int delta; // +1 a press begins, -1 it ends
    };
    void BuildChanges();
    // The frame a press begins on in this run; false for an anchored press
    // while its anchor has not been reached.
    bool StartFrame(const Press& p, uint64_t& frame) const;
    // The anchor was reached on the frame: its presses join the changes.
    void Release(size_t anchor, uint32_t frame);
    void Clear();

    std::vector<Press> presses_;
    std::vector<Anchor> anchors_;
    int trackAnchor_ = -1; // the "@track" line's anchor
    bool hasEnd_ = false;
    Press end_; // the "@end" line's frame and anchor (no key)
    struct Reached {
        bool seen = false;
        int64_t shift = 0; // the frame it was reached on less the anchor's frame
    };
    std::vector<Reached> reached_; // by anchor
    std::vector<Change> changes_;  // by frame
    size_t next_ = 0;              // the first change not yet applied
    uint64_t lastFrame_ = 0;
    bool started_ = false;
    int held_[256] = {};
    bool named_[256] = {};
};

// The scan code of a key name (any case), false for a name it does not know.
bool ScanCodeFromName(const std::string& name, uint32_t& scanCode);

} // namespace platform::input
