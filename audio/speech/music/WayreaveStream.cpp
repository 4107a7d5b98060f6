// Streams: creation, the choice and queueing of the next node with its
// rollback, ramps, the properties events read and write, the state code and
// the stream part of the service pass.
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreavePlayer.h"

namespace {

// Runs the streams of a map: each stream moves from node to node and hands their segments to its
// player. WAYRI_createstream fills a free slot of the current map; after that WayreaveStreamPass
// drives the stream, stepping its ramps, carrying out timed pauses and resumes, and calling
// Advance when the player's queue runs low. Advance chooses the next node and PlayNode queues it;
// if queueing fails, the stream is put back as it was. Events reach the same state by number
// through GetProperty and SetProperty. Creation, Advance and the variables work on
// gWayreave.mCurrent, so the right map must be current before they are used.
WayreaveMapState* Current() {
    return gWayreave.mCurrent;
}

bool IsNameCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Type 0 marks the entry as free for StartRamp, and curve -1 makes the service pass and
// VolumeRampRunning pass over it.
void FreeRamp(WayreaveRamp* r) {
    r->mType = 0;
    r->mStartTime = 0;
    r->mDuration = 0;
    r->mParameter = -1;
    r->mStart = -1;
    r->mTarget = -1;
    r->mCurve = -1;
}

struct Range {
    int32_t low;
    int32_t high;
};

// Gives the limits to which StartRamp clamps a target. The highest, 32767, still fits the int16_t
// fields of a ramp, so a clamped target survives the cast. An unknown type returns false and
// leaves range unset, so range may be read only after true.
bool RampRange(uint32_t type, Range* range) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 6:
        *range = {0, 127};
        return true;
    case 4:
        *range = {0, 16384};
        return true;
    case 5:
        *range = {2048, 8192};
        return true;
    case 7:
        *range = {0, 32767};
        return true;
    case 8:
    case 9:
    case 10:
        *range = {0, 16384};
        return true;
    default:
        return false;
    }
}

// The current value of a ramped parameter as the player holds it.
int32_t RampedValue(WayreaveStream* s, uint32_t type, int32_t parameter) {
    WayreavePlayer* p = s->mPlayer;
    if (!p) return 0;
    switch (type) {
    case 1:
        return p->GetVolume();
    case 2:
        return p->GetSendLevel();
    case 3:
        return p->GetDryLevel();
    case 4:
        return p->GetRate();
    case 5:
        return p->GetSecondRate();
    case 6:
        return p->GetTrackVolume(parameter);
    // Types 7 to 10 share one call: the type less 7 gives the index 0 to 3, and parameter is
    // passed through beside it.
    case 7:
    case 8:
    case 9:
    case 10:
        return p->GetTrackPan(parameter, int32_t(type) - 7);
    default:
        return 0;
    }
}

// Uses the same type numbers as RampedValue but has no null check of its own: the caller must make
// sure that there is a player, as StepRamp does.
void SetRampedValue(WayreaveStream* s, uint32_t type, int32_t parameter, int32_t value) {
    WayreavePlayer* p = s->mPlayer;
    switch (type) {
    case 1:
        p->SetVolume(value);
        break;
    case 2:
        p->SetSendLevel(int32_t(s->Bus()), value);
        break;
    case 3:
        p->SetDryLevel(value);
        break;
    case 4:
        p->SetRate(value);
        break;
    case 5:
        p->SetSecondRate(value);
        break;
    case 6:
        p->SetTrackVolume(parameter, value, -1, -1, -1);
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        p->SetTrackPan(parameter, int32_t(type) - 7, value);
        break;
    default:
        break;
    }
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

// Fetches the whole status to return one word of it. Without a player the answer is 0, which a
// property read cannot tell from a real 0.
int32_t StatusWord(WayreaveStream* s, uint32_t word) {
    if (!s->mPlayer) return 0;
    WayreaveStatus status;
    s->mPlayer->GetStatus(&status);
    return status.mWord[word];
}

} // namespace

bool WayreaveStream::VolumeRampRunning() const {
    for (const WayreaveRamp& r : mRamps)
        if (r.mType == 1 && r.mCurve >= 0) return true;
    return false;
}

// ---- Random numbers ---------------------------------------------------------------

void WayreaveResetRandom() {
    // Fixed starting words make the sequence repeat from the same point after each reset.
    static const uint32_t kStart[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                                       0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
    for (uint32_t i = 0; i < 6; ++i)
        gWayreave.mRandom[i] = kStart[i];
}

// One state in gWayreave serves all callers, so any draw, even a read of property 18, shifts what
// the next caller gets. The words are added from the low end upwards, each taking in the already
// updated word below it, and the top word is the result.
uint32_t WayreaveRandom() {
    uint32_t* w = gWayreave.mRandom; // w[0] most significant .. w[4], then the counter
    uint32_t carry = 0;
    const uint32_t old4 = w[4];
    w[4] += w[5];
    carry = w[4] < old4 ? 1u : 0u;
    for (int i = 3; i >= 0; --i) {
        const uint32_t old = w[i];
        w[i] += w[i + 1] + carry;
        carry = w[i] < old ? 1u : 0u;
    }
    // The counter moves on by one per draw. Only when it wraps to 0 does the increment run on into
    // the words above, stopping at the first that does not wrap.
    if (++w[5] == 0) {
        for (int i = 4; i >= 0; --i)
            if (++w[i] != 0) break;
    }
    return w[0];
}

int32_t WayreaveRandom127() {
    return int32_t(WayreaveRandom() & 0x7Fu);
}

// ---- Creation and destruction ------------------------------------------------------

int32_t WAYRI_createstream(WayreaveHandle handle, const char* path) {
    WayreaveMapState* m = Current();
    if (!m || !(handle & kWayreaveStreamBits) || !(handle & kWayreaveGroupBits) ||
        !(handle & kWayreaveInstanceBits))
        return WAYR_BADARG;
    // The lowest set bit of the handle is the slot. The loop needs no bound because the check
    // above has made sure that a bit is set.
    uint32_t slot = 0;
    while (!(handle & (1u << slot)))
        ++slot;
    if (m->mStreams[slot]) return WAYR_NOROOM;
    auto* s = static_cast<WayreaveStream*>(WayreaveAlloc(sizeof(WayreaveStream)));
    if (!s) return WAYR_NOMEMORY;
    std::memset(static_cast<void*>(s), 0, sizeof(WayreaveStream));
    s->mSlot = uint8_t(slot);
    s->mGain = gWayreave.mDefaultGain;
    s->mNode = -1;
    s->mRepeatNode = -1;
    s->mFlags = kFlagChosen;
    s->mVolume = 127;
    for (WayreaveRamp& r : s->mRamps)
        FreeRamp(&r);
    s->mLastResult = -1;
    s->mState = 1;
    // The top four bits of the handle are the instance bits. Only a handle with just the lowest of
    // them set makes its stream primary from the start; SetPrimary can move the flag later.
    const uint32_t instances = (handle & kWayreaveInstanceBits) >> 28;
    if (instances == 1) s->mFlags |= kFlagPrimary;

    // The path is copied as it stands, cut to the record.
    const char* name = path ? path : "";
    uint32_t length = 0;
    while (length < sizeof(s->mPath) - 1 && name[length]) {
        s->mPath[length] = name[length];
        ++length;
    }
    // Short name: the instance digit, then the file name's letters and
    // digits up to the first other character, padded with spaces.
    uint32_t instance = 0;
    while (!(instances & (1u << instance)))
        ++instance;
    static const char kHex[] = "0123456789ABCDEF";
    // Instance bit 0 gives the digit 1 and bit 3 gives 4, so instance bits of 4 (bit 2) are shown
    // as 3.
    s->mShortName[0] = kHex[instance + 1];
    // The name starts after the last separator: "music/ab_c.xyz" with digit 1 becomes "1ab" and
    // eight spaces, as the underscore ends it. Once ended is set, file is not read again, which
    // keeps the loop from running past the end of a short path.
    const char* file = s->mPath;
    for (const char* c = s->mPath; *c; ++c)
        if (*c == '/' || *c == ':' || *c == '\\') file = c + 1;
    bool ended = false;
    for (uint32_t i = 1; i < 11; ++i) {
        if (!ended && IsNameCharacter(file[i - 1]))
            s->mShortName[i] = file[i - 1];
        else {
            ended = true;
            s->mShortName[i] = ' ';
        }
    }
    s->mShortName[11] = 0;
    m->mStreams[slot] = s;
    return int32_t(slot);
}

// Frees the player before the stream that points to it. The slot in the map's mStreams is not
// cleared here, so the caller must not leave the old pointer there. s must not be null.
void WayreaveStreamDestroy(WayreaveStream* s) {
    if (s->mPlayer) WayreaveDeletePlayer(s->mPlayer);
    WayreaveFree(s);
}

namespace WayreaveStreamOps {

// ---- Node sequencing ----------------------------------------------------------------

int32_t PlayNode(WayreaveStream* s) {
    // Running out of nodes is not an error: the stream becomes idle with node -1 and the result is
    // 0, so Advance does not roll it back.
    if (s->mNode < 0 || !WayreaveMap::Node(s->mNode)) {
        s->mNode = -1;
        s->MarkChosen();
        s->mControlNode = nullptr;
        s->mLastResult = -1;
        return 0;
    }
    const WayreaveNode node(WayreaveMap::Node(s->mNode));
    s->mControlNode = WayreaveMap::Node(int32_t(node.ControlNode()));
    const uint32_t length = WayreaveMap::SegmentLength(s->mNode);
    s->mBeatLength = length;
    s->mBarLength = length;
    // With a length of 48000, 4 bars and 4 beats per bar, a bar is 12000 and a beat 3000. Without
    // bars the same 4 beats give 12000 each. A count of 0 leaves the whole segment as the length
    // and avoids a division by zero.
    const uint32_t bars = node.Bars();
    const uint32_t beats = node.BeatsPerBar();
    if (bars) s->mBarLength = length / bars;
    // Beats per bar without bars: the beats divide the whole segment.
    if (beats) s->mBeatLength = length / (beats * (bars ? bars : 1u));
    s->MarkChosen();
    if (!s->mPlayer) return WAYR_NOPLAYER;
    s->mLastResult = s->mPlayer->QueueSegment(s->mNode, WayreaveMap::SegmentStart(s->mNode), 0, 0, length);
    return s->mLastResult;
}

// Moves the stream to the node that follows mNode and queues it. A stream without a node returns 0
// unchanged. If no branch is found, the node callback is told -1, and PlayNode then makes the
// stream idle.
int32_t Advance(WayreaveStream* s) {
    WayreaveMapState* m = Current();
    const uint32_t running = m->mRunningCount;
    WayreaveStream saved;
    // The copy is taken before the choice because choosing, MarkChosen and PlayNode all change the
    // stream. mRunningCount belongs to the map, so it is saved apart from the copy.
    std::memcpy(static_cast<void*>(&saved), s, sizeof(WayreaveStream));
    if (s->mNode < 0) return 0;
    int32_t next = WayreaveMap::ChooseBranch(s->mNode, s->Intensity(), true);
    if (next == -1) {
        if (gWayreave.mNodeCallback) gWayreave.mNodeCallback(m->mHandle, -1);
    } else {
        next = WayreaveMap::Resolve(s->mNode, next, s->Intensity(), true);
    }
    s->mNode = int16_t(next);
    s->MarkChosen();
    const int32_t result = PlayNode(s);
    // After a failure the old node is back in place, so a later task pass can choose again.
    // WAYR_NOTREADY is let through: the stream then keeps the newly chosen node.
    if (result < 0 && result != WAYR_NOTREADY) {
        std::memcpy(static_cast<void*>(s), &saved, sizeof(WayreaveStream));
        m->mRunningCount = running;
    }
    return result;
}

// Adds up what remains of each queued entry from index 0 until the player answers with a negative
// number, which marks the end of the queue.
int32_t QueuedTime(WayreaveStream* s) {
    if (!s->mPlayer) return 0;
    int32_t total = 0;
    for (int32_t i = 0;; ++i) {
        const int32_t r = s->mPlayer->GetRemaining(i);
        if (r < 0) break;
        total += r;
    }
    return total;
}

// Clearing the node matters as much as stopping the player: with mNode still set, the next task
// pass would see a short queue and call Advance.
void Stop(WayreaveStream* s) {
    if (s->mPlayer) s->mPlayer->Stop();
    s->mNode = -1;
    s->MarkChosen();
}

// ---- Ramps ----------------------------------------------------------------------------

void StartRamp(WayreaveStream* s, uint32_t type, int32_t parameter, int32_t target, uint32_t duration,
               int32_t curve) {
    // A ramp on the same type and parameter is taken over, so two ramps never pull at one value.
    // Otherwise the first free entry is used, and with none free the request is dropped without a
    // report.
    WayreaveRamp* entry = nullptr;
    for (WayreaveRamp& r : s->mRamps)
        if (r.mType == type && r.mParameter == parameter) {
            entry = &r;
            break;
        }
    if (!entry)
        for (WayreaveRamp& r : s->mRamps)
            if (r.mType == 0) {
                entry = &r;
                break;
            }
    if (!entry) return;
    entry->mType = type;
    entry->mParameter = int16_t(parameter);
    entry->mStartTime = gWayreave.mNow;
    entry->mDuration = duration;
    // A negative curve keeps the one the entry already has. In a fresh entry that is -1, which the
    // service pass does not step.
    if (curve >= 0) entry->mCurve = int16_t(curve);
    Range range;
    if (RampRange(type, &range)) target = Clamp(target, range.low, range.high);
    entry->mTarget = int16_t(target);
    // Starting from the player's present value lets a ramp that replaces a running one go on from
    // where that one had got to.
    entry->mStart = int16_t(RampedValue(s, type, parameter));
    // mVolume takes the target at once, while property 23 reads the player's own volume for as
    // long as the ramp runs.
    if (type == 1) s->mVolume = uint8_t(target);
}

void StepRamp(WayreaveStream* s, WayreaveRamp* r) {
    int32_t value;
    // The unsigned difference stays right when the clock wraps between the start and now.
    const uint32_t elapsed = gWayreave.mNow - r->mStartTime;
    // A ramp of no duration ends at once.
    const float f = r->mDuration ? float(elapsed) / float(r->mDuration) : 1.0f;
    // Type and parameter are copied first because FreeRamp wipes them, and both are still needed
    // to set the final value.
    const uint32_t type = r->mType;
    const int32_t parameter = r->mParameter;
    if (f >= 1.0f) {
        value = r->mTarget;
        FreeRamp(r);
    } else {
        const int32_t d = int32_t(r->mTarget) - int32_t(r->mStart);
        // The curves are written for a fall, and a rise runs them backwards in time. A linear ramp
        // from 0 to 100 has f = 0.25, g = 0.75 and weight 0.25 after a quarter, so the value is
        // 25; from 100 to 0 the weight is 0.75 and the value 75.
        const float g = d >= 0 ? 1.0f - f : f;
        float weight;
        switch (r->mCurve) {
        case 1:
            weight = 1.0f - g;
            break;
        case 2:
            weight = 1.0f - g * g;
            break;
        case 3:
            // The weight passes 1 when g is below 0.04, so the first 4% of a fall and the last 4%
            // of a rise change nothing. At g = 0.5 it is 0.08.
            weight = 1.0f / (25.0f * g);
            break;
        default:
            weight = -1.0f;
            break;
        }
        // Weights outside 0 to 1 are skipped, including the infinity from g = 0 and the -1 of an
        // unlisted curve. With such a curve the value stays put and jumps to the target when the
        // time is up.
        if (!(weight >= 0.0f && weight <= 1.0f)) return;
        const int32_t low = r->mStart < r->mTarget ? r->mStart : r->mTarget;
        value = low + int32_t(float(d < 0 ? -d : d) * weight);
    }
    if (!s->mPlayer) return;
    if (RampedValue(s, type, parameter) != value) SetRampedValue(s, type, parameter, value);
}

// ---- Properties ------------------------------------------------------------------------

int32_t GetProperty(WayreaveStream* s, int32_t id, uint32_t kind, uint32_t* event) {
    // Kind 2 reads a map variable, with 0 if the read fails; kind 1 reads one of the numbered
    // properties below; with other kinds id is itself the value.
    if (kind == 2) {
        int32_t value = 0;
        return WayreaveMap::ReadVariable(id, &value) ? value : 0;
    }
    if (kind != 1) return id;
    WayreavePlayer* p = s->mPlayer;
    switch (id) {
    case 1:
        return s->Intensity();
    case 2:
        return s->mNode;
    case 3: {
        const uint8_t* n = WayreaveMap::Node(s->mNode);
        return n && s->mNode >= 0 ? int32_t(WayreaveNode(n).ControlNode()) : -1;
    }
    case 4: {
        const uint8_t* n = WayreaveMap::Node(s->mNode);
        return n && s->mNode >= 0 ? int32_t(WayreaveNode(n).Tag()) : -1;
    }
    case 5:
        return event ? int32_t(event[1]) : 0;
    case 6:
        // The priority is a signed number in bits 12 to 15. Moving it to the top of a byte and
        // back extends the sign: 0xD becomes 0xD0, which is -48, and the shift gives -3.
        return event ? int32_t(int8_t(uint8_t(((event[4] >> 12) & 15u) << 4)) >> 4) : 0;
    case 7:
        return int32_t(s->Bus());
    case 8:
        return s->mDryLevel;
    case 9:
        return s->mSendLevel;
    case 10:
        return s->Primary() ? 1 : 0;
    case 11: {
        if (s->mNode < 0) return -1;
        // A look ahead only: the last argument is false here, where Advance passes true, and the
        // stream keeps its node.
        const int32_t next = WayreaveMap::ChooseBranch(s->mNode, s->Intensity(), false);
        if (next == -1) return -1;
        return WayreaveMap::Resolve(s->mNode, next, s->Intensity(), false);
    }
    case 12:
        return (s->mFlags & kFlagUser) ? 1 : 0;
    case 13:
        return StatusWord(s, 6);
    case 14:
        return s->Paused() ? 1 : 0;
    case 15:
        return p ? p->GetRate() : 1;
    case 16:
        return StatusWord(s, 0);
    case 17:
        return State(s);
    case 18:
        return int32_t((WayreaveRandom() / 23u) & 0xFFFFu);
    case 19:
        return int32_t(gWayreave.mNow);
    case 20:
        return StatusWord(s, 11);
    case 21:
        return StatusWord(s, 10);
    case 22:
        return StatusWord(s, 9);
    case 23:
        return p && s->VolumeRampRunning() ? p->GetVolume() : s->mVolume;
    case 24:
        return p ? p->GetSecondRate() : 1;
    case 25:
        return StatusWord(s, 7);
    case 26:
        return StatusWord(s, 8);
    case 27:
        return s->mNode >= 0 ? WayreaveMap::CueClass(s->mNode) : -1;
    case 28:
        return WayreaveMap::CueClass(StatusWord(s, 0));
    default:
        return 0;
    }
}

void SetProperty(WayreaveStream* s, int32_t id, uint32_t kind, int32_t value, uint32_t* event,
                 uint32_t groups) {
    if (kind == 2) {
        // The same variable in every map the writing action addresses.
        WayreaveMapState* current = Current();
        for (WayreaveMapState* m : gWayreave.mMaps) {
            if (!m || !(m->mHandle & (groups << 24) & kWayreaveGroupBits)) continue;
            // WriteVariable works on the current map, so each addressed map is made current in
            // turn and the caller's map is put back after the loop.
            gWayreave.mCurrent = m;
            WayreaveMap::WriteVariable(id, value);
        }
        gWayreave.mCurrent = current;
        return;
    }
    if (kind != 1) return;
    WayreavePlayer* p = s->mPlayer;
    switch (id) {
    case 1:
        // The intensity lies in the lowest bits of mFlags and is cut by the mask, not clamped.
        s->mFlags = (s->mFlags & ~kFlagIntensity) | (uint32_t(value) & kFlagIntensity);
        break;
    case 5:
        if (event) event[1] = uint32_t(value);
        break;
    case 6:
        if (event) {
            const int32_t priority = Clamp(value, -7, 7);
            event[4] = (event[4] & ~0xF000u) | ((uint32_t(priority) & 15u) << 12);
        }
        break;
    case 7:
        s->mFlags = (s->mFlags & ~kFlagBus) | ((uint32_t(value) & 7u) << kFlagBusShift);
        break;
    case 8:
        s->mDryLevel = int16_t(Clamp(value, 0, 127));
        if (p) p->SetDryLevel(s->mDryLevel);
        break;
    case 9:
        s->mSendLevel = int16_t(Clamp(value, 0, 127));
        if (p) p->SetSendLevel(int32_t(s->Bus()), s->mSendLevel);
        break;
    case 10:
        SetPrimary(s, value);
        break;
    case 12:
        if (value)
            s->mFlags |= kFlagUser;
        else
            s->mFlags &= ~kFlagUser;
        break;
    case 14:
        if (value)
            s->mFlags |= kFlagPaused;
        else
            s->mFlags &= ~kFlagPaused;
        if (p) p->Pause(value ? 1 : 0);
        break;
    case 15:
        if (p) p->SetRate(value);
        break;
    case 23:
        s->mVolume = uint8_t(Clamp(value, 0, 127));
        // A volume ramp left running would overwrite the new volume at its next step.
        for (WayreaveRamp& r : s->mRamps)
            if (r.mType == 1) FreeRamp(&r);
        if (p) p->SetVolume(s->mVolume);
        break;
    case 24:
        if (p) p->SetSecondRate(value);
        break;
    default:
        break;
    }
}

// The order decides which code wins: paused (3) comes before no node (1), and a running volume
// ramp (6) replaces 2, 4 and 5. The answer is also stored in mState.
int32_t State(WayreaveStream* s) {
    int32_t state;
    if (s->Paused()) {
        state = 3;
    } else if (s->mNode < 0) {
        state = 1;
    } else {
        state = 5;
        if (WayreavePlayer* p = s->mPlayer) {
            if (p->HasRoom() && QueuedTime(s) <= int32_t(s->mQueueAhead))
                state = 4;
            else if (p->GetRemaining(-1) > 0)
                state = 2;
        }
        if (s->VolumeRampRunning()) state = 6;
    }
    s->mState = state;
    return state;
}

void SetPrimary(WayreaveStream* s, int32_t value) {
    if (value != 0)
        s->mFlags |= kFlagPrimary;
    else
        s->mFlags &= ~kFlagPrimary;
    // Streams in the same slot of the other maps compete for the flag. A positive value clears it
    // in all of them. With 0, the first other stream found takes it over and the rest lose it; if
    // there is no other, s gets it back.
    bool taken = value > 0;
    for (WayreaveMapState* m : gWayreave.mMaps) {
        if (!m) continue;
        WayreaveStream* other = m->mStreams[s->mSlot];
        if (!other || other == s) continue;
        if (taken)
            other->mFlags &= ~kFlagPrimary;
        else
            other->mFlags |= kFlagPrimary;
        taken = true;
    }
    if (!taken) s->mFlags |= kFlagPrimary;
}

} // namespace WayreaveStreamOps

// ---- The stream part of a service pass ------------------------------------------------------

void WayreaveStreamPass(WayreaveMapState* m, char kind) {
    // A pass of kind space is the full one, with events and queueing. Any other kind only steps
    // ramps and handles timed pauses. Advance uses the current map rather than m, so m has to be
    // current.
    const bool task = kind == ' ';
    const uint32_t lookAhead = task ? m->mTaskLookAhead : m->mTimerLookAhead;
    const uint32_t now = gWayreave.mNow;
    if (task) WayreaveEvent::Pass();
    for (uint32_t slot = 0; slot < kWayreaveStreams; ++slot) {
        WayreaveStream* s = m->mStreams[slot];
        if (!s || !s->mPlayer) continue;
        if (s->mNode >= 0 && s->mControlNode)
            for (WayreaveRamp& r : s->mRamps)
                if (r.mCurve >= 0) WayreaveStreamOps::StepRamp(s, &r);
        // Time 0 means that no pause is set. The pause comes up to half the look-ahead early: with
        // a look-ahead of 40, a pause at 1000 is carried out from 980 on.
        if (s->mPauseAt && now + lookAhead / 2 >= s->mPauseAt) {
            s->mPlayer->Pause(1);
            s->mFlags |= kFlagPaused;
            s->mPauseAt = 0;
        }
        // Tested after the pause, so when both are due in one pass the stream ends up running.
        if (s->mResumeAt && now + lookAhead / 2 >= s->mResumeAt) {
            s->mPlayer->Pause(0);
            s->mFlags &= ~kFlagPaused;
            s->mResumeAt = 0;
        }
        // Comes after the pause checks, so a stream paused just now is not fed. At most one node
        // is queued per stream in a pass.
        if (task && s->mNode >= 0 && s->mControlNode && !s->Paused() && s->mPlayer->HasRoom() &&
            WayreaveStreamOps::QueuedTime(s) < int32_t(s->mQueueAhead))
            WayreaveStreamOps::Advance(s);
    }
    if (!task) return;
    // Events that start events can keep each other going; a pass stops
    // after a bound so that such a map cannot hold the thread.
    for (uint32_t round = 0; round < 256 && WayreaveEvent::Pass() > 0; ++round) {
    }
}
