// Running events: copies of the map's event records in the map's event
// buffer, stepped action by action by the task pass. Actions test stream
// properties and map variables, wait for time or musical boundaries, play
// nodes, ramp levels, set values, do arithmetic, pause and resume, and call
// the game back.
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreavePlayer.h"
#include "audio/speech/music/WayreaveVectors.h"

namespace {

// Event words: 0 start time, 1 time-out, 2 last step, 3 id and action
// count, 4 flags; then three words per action.
uint32_t ActionCount(const uint32_t* ev) {
    return ev[3] >> 24;
}
uint32_t Words(const uint32_t* ev) {
    return 5u + 3u * ActionCount(ev);
}
uint32_t NextAction(const uint32_t* ev) {
    return ev[4] & 0xFFu;
}
void SetNextAction(uint32_t* ev, uint32_t next) {
    ev[4] = (ev[4] & ~0xFFu) | (next & 0xFFu);
}
// A signed four-bit number, -8 to 7: the bits 13 mean -3. Zero keeps the event out of the contest
// in PriorityCheck.
int32_t Priority(const uint32_t* ev) {
    const int32_t p = int32_t((ev[4] >> 12) & 15u);
    return p >= 8 ? p - 16 : p;
}
uint32_t* Action(uint32_t* ev, uint32_t i) {
    return ev + 5 + 3 * i;
}

// Action word 1.
uint32_t Op(const uint32_t* a) {
    return (a[1] >> 8) & 0x7Fu;
}
bool Done(const uint32_t* a) {
    return (a[1] >> 15) & 1u;
}
void SetDone(uint32_t* a, bool done) {
    a[1] = done ? (a[1] | 0x8000u) : (a[1] & ~0x8000u);
}
uint32_t KindA(const uint32_t* a) {
    return (a[1] >> 16) & 3u;
}
uint32_t KindB(const uint32_t* a) {
    return (a[1] >> 18) & 3u;
}
uint32_t Role(const uint32_t* a) {
    return (a[1] >> 20) & 7u;
}
uint32_t Comparison(const uint32_t* a) {
    return (a[1] >> 23) & 7u;
}
uint32_t Depth(const uint32_t* a) {
    return (a[1] >> 26) & 7u;
}
void SetDepth(uint32_t* a, uint32_t depth) {
    a[1] = (a[1] & ~(7u << 26)) | ((depth & 7u) << 26);
}

enum Role : uint32_t { kWhile = 0, kIf = 1, kElseIf = 2, kElse = 3, kEnd = 4 };

constexpr int32_t kGoOn = 2; // the operation did not answer early

uint32_t Clock() {
    return gWayreave.mFileSystem ? gWayreave.mFileSystem->Clock() : 0;
}

// Flips the sign bit, then subtracts it: with 3 bits, 5 becomes 5 ^ 4 = 1 and then 1 - 4 = -3.
// Higher bits are masked off, so callers may pass a shifted word.
int32_t SignExtend(uint32_t value, uint32_t bits) {
    const uint32_t m = 1u << (bits - 1);
    value &= (1u << bits) - 1u;
    return int32_t((value ^ m) - m);
}

// Drops the first reference to `event` from the map's slots.
bool DropReference(WayreaveMapState* m, const uint32_t* event) {
    for (uint32_t i = 0; i < kWayreaveEventSlots; ++i) {
        if (m->mEvents[i] != event) continue;
        // Later slots move down, so the events stay packed in their order; a caller walking the
        // slots must look at the same index again.
        for (uint32_t j = i; j + 1 < kWayreaveEventSlots; ++j)
            m->mEvents[j] = m->mEvents[j + 1];
        m->mEvents[kWayreaveEventSlots - 1] = nullptr;
        if (i < m->mRunningCount) --m->mRunningCount;
        return true;
    }
    return false;
}

// Skips the branches a condition did not take (result r), from the action
// after `index`.
void SkipForward(uint32_t* ev, uint32_t index, bool r) {
    // Start gave an if, its else branches and its end the same depth, and the actions between them
    // a greater one. With r true the first branch is left to run, and what follows the next action
    // of the same depth is marked done up to the end. With r false the first branch is marked done
    // and the walk stops at the next else, which is left to run.
    const uint32_t depth = Depth(Action(ev, index));
    bool metSame = false;
    for (uint32_t j = index + 1; j < ActionCount(ev); ++j) {
        uint32_t* b = Action(ev, j);
        const uint32_t d = Depth(b);
        if (d > depth) {
            if (!(r && !metSame)) SetDone(b, true);
        } else if (d == depth) {
            if (Op(b) == 1 && Role(b) == kEnd) {
                SetDone(b, true);
                return;
            }
            if (!r) return;
            SetDone(b, true);
            metSame = true;
        }
    }
}

struct BeatStatus {
    uint32_t numerator;
    int32_t beatLength;
    int32_t barLength;
    int32_t word10;
};

bool ReadBeatStatus(WayreaveStream* s, BeatStatus* out) {
    const uint8_t* node = WayreaveMap::Node(s->mNode);
    if (s->mNode < 0 || !node) return false;
    WayreaveStatus status;
    s->mPlayer->GetStatus(&status);
    out->numerator = WayreaveNode(node).GridNumerator();
    out->beatLength = status.mWord[8];
    out->barLength = status.mWord[7];
    out->word10 = status.mWord[10];
    return true;
}

// Time from the present place in the bar to the next grid mark; 0 or less means no wait. With
// numerator 4, power 4 and a beat of 500 a unit is 500. In a bar of 2000 with word10 at 1300 the
// place is 700, so steps of 1 from offset 0 try 0, 500 and 1000, and the wait is 300. A mark
// beyond the bar's end gives way to the first mark of the next bar.
int32_t Grid(uint32_t steps, uint32_t power, uint32_t offsets, const BeatStatus& b) {
    const float unit = float(b.numerator) / float(power) * float(b.beatLength);
    const int32_t p = b.barLength - b.word10;
    const int32_t first = int32_t(float(offsets) * unit);
    int32_t t = first;
    if (first < p && first < b.barLength) {
        const int32_t step = int32_t(float(steps) * unit);
        // A step of nothing would never leave the bar.
        if (step > 0)
            while (p >= t && t < b.barLength)
                t += step;
    }
    return (t <= b.barLength ? t : b.barLength + first) - p;
}

int32_t Arithmetic(int32_t first, uint32_t op, int32_t second) {
    // 64 bits hold the sum, difference or product of two 32-bit values, and the lowest one divided
    // by -1 too. The cast at the end keeps the low 32 bits, so 2147483647 + 1 gives -2147483648.
    const int64_t a = first;
    const int64_t b = second;
    int64_t r;
    switch (op) {
    case 1:
        r = a + b;
        break;
    case 2:
        r = a - b;
        break;
    case 3:
        r = a * b;
        break;
    case 4:
        // Nothing to divide by: the first operand stays.
        r = b ? a / b : a;
        break;
    case 5:
        r = b ? a % b : a;
        break;
    default:
        r = a;
        break;
    }
    return int32_t(uint32_t(uint64_t(r)));
}

// Runs action `index` of the event for one stream: kGoOn, or an early
// answer (0 pending, 1 passed).
int32_t RunOperation(WayreaveMapState* m, uint32_t* ev, uint32_t index, WayreaveStream* s, uint32_t groups) {
    using namespace WayreaveStreamOps;
    uint32_t* a = Action(ev, index);
    const uint32_t w = a[2];
    const uint32_t now = gWayreave.mNow;
    switch (Op(a)) {
    case 1: {
        const uint32_t role = Role(a);
        if (role == kElse) {
            SetDone(a, true);
            return 1;
        }
        if (role == kEnd) {
            SetDone(a, true);
            for (uint32_t j = index; j-- > 0;) {
                uint32_t* b = Action(ev, j);
                if (Op(b) != 1 || Depth(b) != Depth(a)) continue;
                if (Role(b) != kWhile) return 1;
                SetNextAction(ev, j);
                // The done bits of the body must be cleared, or Step would pass over it on the
                // next round.
                for (uint32_t k = j; k <= index; ++k)
                    SetDone(Action(ev, k), false);
                // The answer 0 ends the stepping for this pass, and a last step set one ahead
                // makes Step refuse the event until the pass time moves on, so a loop without
                // waits cannot hold the thread.
                if (ev[2] == now) ev[2] = now + 1;
                return 0;
            }
            return 1;
        }
        const int32_t idA = int16_t(w & 0xFFFFu);
        const int32_t A = GetProperty(s, idA, KindA(a), ev);
        const int32_t B = GetProperty(s, int16_t(w >> 16), KindB(a), ev);
        if (KindA(a) == 1 && idA == 17 && B == 4 && A == 1) SetDone(a, true);
        // The done bit carries the result of the comparison to the code below. Comparison 0 holds
        // whatever the values are; 7 leaves the bit as it stands.
        switch (Comparison(a)) {
        case 0:
            SetDone(a, true);
            break;
        case 1:
            SetDone(a, A == B);
            break;
        case 2:
            SetDone(a, A != B);
            break;
        case 3:
            SetDone(a, A > B);
            break;
        case 4:
            SetDone(a, A < B);
            break;
        case 5:
            SetDone(a, A >= B);
            break;
        case 6:
            SetDone(a, A <= B);
            break;
        default:
            break;
        }
        if (role == kIf || role == kElseIf) {
            SkipForward(ev, index, Done(a));
            SetDone(a, true);
            return kGoOn;
        }
        // A while inverts the bit: a condition that holds leaves the while open, to be tested
        // again when its end jumps back. One that fails closes it, with its body and end marked
        // done so that no jump back follows.
        if (role == kWhile) {
            if (!Done(a)) SkipForward(ev, index, false);
            SetDone(a, !Done(a));
            return 1;
        }
        // With a role beyond the five named ones the comparison is a wait: while it fails the done
        // bit stays clear, and a later pass tries again.
        return kGoOn;
    }
    case 2: {
        const uint32_t id = w & 0xFFFFu;
        const int32_t value = GetProperty(s, int32_t(id), KindB(a), ev);
        int32_t duration = value;
        const int32_t scratch = int16_t(w >> 16);
        // The upper half of word 2 remembers the smallest time seen. With boundary readings 300,
        // 120 and then 1900, the wait goes on at 300 and 120; at 1900 the remembered 120 is
        // smaller, so the duration becomes 0 and the wait ends.
        if (scratch > 0 && scratch < duration) duration = 0;
        const bool toBoundary = KindB(a) == 1 && (id == 20 || id == 21 || id == 22);
        if (toBoundary) {
            // The time to the boundary falls until it wraps: the smallest
            // value seen tells the wrap.
            if (value > 0 && (scratch <= 0 || value < scratch)) {
                const uint32_t kept = uint32_t(value > 0x7FFF ? 0x7FFF : value);
                a[2] = (a[2] & 0xFFFFu) | (kept << 16);
            }
            if (value > 0 && duration != 0) return kGoOn;
        }
        if (int32_t(Clock() - ev[2]) >= duration) {
            SetDone(a, true);
            // Forgets the smallest time, so that the same action in a loop starts afresh.
            a[2] &= 0xFFFFu;
        }
        return kGoOn;
    }
    case 3: {
        int32_t stored = int16_t(w & 0xFFFFu);
        // The low half holds the wait once it has been worked out; 0 asks for the calculation.
        // Storing it fixes the target, since the place in the bar moves on between passes.
        if (stored == 0) {
            s->mPlayer->Refresh();
            BeatStatus b;
            if (!ReadBeatStatus(s, &b)) {
                SetDone(a, true);
                return kGoOn;
            }
            const int32_t wait = Grid((w >> 16) & 15u, 1u << ((w >> 20) & 15u), (w >> 24) & 15u, b);
            if (wait <= 0) {
                SetDone(a, true);
                return kGoOn;
            }
            stored = wait > 0x7FFF ? 0x7FFF : wait;
            a[2] = (a[2] & ~0xFFFFu) | uint32_t(stored);
        }
        if (int32_t(Clock() - ev[2]) >= stored) {
            SetDone(a, true);
            a[2] |= 0xFFFFu; // -1: done at once if run again
        }
        return kGoOn;
    }
    case 4: {
        int32_t n = GetProperty(s, int16_t(w & 0xFFFFu), KindA(a), ev);
        const int32_t tag = GetProperty(s, int8_t((w >> 16) & 0xFFu), KindB(a), ev);
        if (n < -1 || n > int32_t(m->NodeBound())) n = -1;
        if (tag >= 0 && n >= 0) {
            n = WayreaveMap::FindTaggedDecision(n, tag);
            if (n < 0) return kGoOn;
        }
        // An action aimed at several streams plays a node on the one whose slot the node belongs
        // to. If none fits, the action stays open and is tried again.
        if (n >= 0 && WayreaveNode(WayreaveMap::Node(n)).Slot() != s->mSlot) return kGoOn;
        if (s->mFlags & kFlagUser) return kGoOn;
        if (w & (1u << 24)) Stop(s);
        WayreaveStream saved;
        std::memcpy(static_cast<void*>(&saved), s, sizeof(WayreaveStream));
        const uint32_t running = m->mRunningCount;
        if (s->mPlayer->HasRoom()) {
            s->MarkChosen();
            s->mNode = int16_t(WayreaveMap::Resolve(s->mNode, n, s->Intensity(), true));
            if (PlayNode(s) >= 0) {
                SetDone(a, true);
                return kGoOn;
            }
        }
        // Without room or after a failed play, the stream and the count of running events go back
        // to what they were, though a stop made above stays. The done bit is still clear, so the
        // next pass tries again.
        std::memcpy(static_cast<void*>(s), &saved, sizeof(WayreaveStream));
        m->mRunningCount = running;
        return kGoOn;
    }
    case 5:
    case 6:
    case 7: {
        const int32_t duration = GetProperty(s, int32_t(w >> 16), KindB(a), ev);
        StartRamp(s, Op(a) == 5 ? 1u : 2u, -1, int32_t(w & 0xFFu), uint32_t(duration < 0 ? 0 : duration),
                  SignExtend(w >> 8, 7));
        SetDone(a, true);
        return kGoOn;
    }
    case 8: {
        const int32_t value = GetProperty(s, int16_t(w & 0xFFFFu), KindB(a), ev);
        SetProperty(s, int32_t((w >> 16) & 0xFFu), KindA(a), value, ev, groups);
        SetDone(a, true);
        return kGoOn;
    }
    case 9: {
        const uint32_t field = w & 0xFFFFFFu;
        const uint32_t kind = KindA(a);
        // An id read from a property is looked up with a 16-bit mask, one written in the action
        // with all 24 bits. The new event takes a slot behind the running ones, so the same pass
        // can still reach it.
        if (kind == 1 || kind == 2)
            WayreaveEvent::StartFromMusic(uint32_t(GetProperty(s, int32_t(field), kind, ev)), 0xFFFFu);
        else
            WayreaveEvent::StartFromMusic(field, 0xFFFFFFu);
        SetDone(a, true);
        return kGoOn;
    }
    case 13: {
        const int32_t A = GetProperty(s, int16_t(w & 0xFFFFu), KindA(a), ev);
        const int32_t B = GetProperty(s, int32_t(w >> 16), KindB(a), ev);
        if (gWayreave.mCustomCallback) gWayreave.mCustomCallback(int32_t(1u << s->mSlot), B, A);
        SetDone(a, true);
        return kGoOn;
    }
    case 14: {
        const int32_t target = int32_t(w & 0xFFu);
        const int32_t first = GetProperty(s, target, KindA(a), ev);
        const int32_t second = GetProperty(s, int16_t(w >> 16), KindB(a), ev);
        SetProperty(s, target, KindA(a), Arithmetic(first, (w >> 8) & 0xFFu, second), ev, groups);
        SetDone(a, true);
        return kGoOn;
    }
    case 15: {
        const int32_t delay = GetProperty(s, int32_t(w & 0xFFFFu), KindB(a), ev);
        const bool pause = (w >> 16) & 1u;
        SetDone(a, true);
        // A delay above 0 leaves a time for later; otherwise flag and player change together, so
        // that they agree.
        if (delay > 0) {
            (pause ? s->mPauseAt : s->mResumeAt) = now + uint32_t(delay);
        } else {
            if (pause)
                s->mFlags |= kFlagPaused;
            else
                s->mFlags &= ~kFlagPaused;
            s->mPlayer->Pause(pause ? 1 : 0);
        }
        return kGoOn;
    }
    case 16: {
        const int32_t file = GetProperty(s, int32_t(w & 0xFFu), KindB(a), ev);
        SetDone(a, true);
        if ((w >> 8) & 0xFFu)
            s->mPlayer->DropSegmentFile(file);
        else
            s->mPlayer->CacheSegmentFile(file);
        return kGoOn;
    }
    case 17:
    case 18: {
        const int32_t duration = GetProperty(s, int32_t(w >> 18), KindB(a), ev);
        StartRamp(s, 2, -1, int32_t(w & 0x3FFFu), uint32_t(duration < 0 ? 0 : duration),
                  SignExtend(w >> 14, 3));
        SetDone(a, true);
        return kGoOn;
    }
    default:
        // 10, 11, 12 do nothing; codes the format does not define neither.
        SetDone(a, true);
        return kGoOn;
    }
}

// Executes an action on each of its target streams: 1 when it is passed.
int32_t Execute(WayreaveMapState* m, uint32_t* ev, uint32_t index) {
    uint32_t* a = Action(ev, index);
    const uint32_t w0 = a[0];
    const uint32_t groups = (w0 >> 24) & 15u;
    const uint32_t instances = w0 >> 28;
    if (groups & (1u << m->Group())) {
        for (uint32_t bit = 0; bit < kWayreaveStreams; ++bit) {
            if (!(w0 & (1u << bit))) continue;
            WayreaveStream* s = m->mStreams[bit];
            if (!s || !s->mPlayer) continue;
            // Instance bits choose among the streams: 0 takes both kinds, bit 0 set takes the
            // primary ones, and other bits without it take the rest. A value of 2 thus skips
            // primary streams.
            if (instances & 1u) {
                if (!s->Primary()) continue;
            } else if (instances && s->Primary()) {
                continue;
            }
            const int32_t r = RunOperation(m, ev, index, s, groups);
            // Flow control answers for the whole event, so the first stream that meets it decides
            // and the others are not asked.
            if (r != kGoOn) return r;
        }
    }
    // With no stream to run on, the action stays open and holds the event there until a stream
    // fits or the event is removed.
    return Done(a) ? 1 : 0;
}

int32_t Step(WayreaveMapState* m, uint32_t* ev) {
    const uint32_t now = gWayreave.mNow;
    // The signed difference works across the clock's wrap, and it holds back a loop that set its
    // last step ahead.
    if (int32_t(now - ev[2]) < 0) return 0;
    int32_t advanced = 0;
    while (NextAction(ev) < ActionCount(ev)) {
        const uint32_t index = NextAction(ev);
        if (!Done(Action(ev, index)) && Execute(m, ev, index) == 0) break;
        SetNextAction(ev, NextAction(ev) + 1);
        // Waits measure from this stamp, so a wait starts when the action before it has passed.
        ev[2] = now;
        ++advanced;
    }
    return advanced;
}

// False when event i must give way to a later one.
bool PriorityCheck(WayreaveMapState* m, uint32_t i) {
    const int32_t p = Priority(m->mEvents[i]);
    // Sizes are compared without their signs. A positive p cancels later events of smaller size,
    // and of equal size when that is odd: 3 cancels a later 3, but 2 lets a later 2 stand. Failing
    // that, event i gives way to a later one that is larger, or negative and of equal odd size: 2
    // gives way to -3, and -3 to a later -3.
    const int32_t a = p < 0 ? -p : p;
    for (uint32_t j = i + 1; j < m->mRunningCount;) {
        const int32_t q = Priority(m->mEvents[j]);
        if (q == 0) {
            ++j;
            continue;
        }
        const int32_t b = q < 0 ? -q : q;
        if (p > 0 && b < a + (a & 1)) {
            WayreaveEvent::Remove(m, j, kRemovedCancelled);
            continue;
        }
        if ((q < 0 || b > a) && a < b + (b & 1)) return false;
        ++j;
    }
    return true;
}

} // namespace

namespace WayreaveEvent {

// Running needs a copy because the actions store done bits, depths and waiting times in their own
// words; the record itself stays unchanged. Null when no map is current or the buffer has no room.
uint32_t* Copy(const uint8_t* record) {
    WayreaveMapState* m = gWayreave.mCurrent;
    if (!m || !record) return nullptr;
    uint32_t position = 0; // words
    // Free space begins behind the last event that this map's slots name in its own buffer. A copy
    // that got no slot is not counted, so the next copy overwrites it.
    for (uint32_t* e : m->mEvents) {
        if (!e || !m->OwnsEvent(e)) continue;
        const uint32_t at = uint32_t(e - m->mEventBuffer);
        if (at >= position) position = at + Words(e);
    }
    const uint32_t words = 5u + 3u * record[15];
    if (position + words > kWayreaveEventBufferBytes / 4) return nullptr;
    uint32_t* copy = m->mEventBuffer + position;
    std::memcpy(copy, record, words * 4);
    copy[4] &= ~(7u << 18);
    return copy;
}

// The selected maps share the one instance, so a step taken for one of them shows in the others. A
// full map ends the search at once; maps already reached keep the event.
int32_t Start(uint32_t bits, uint32_t* instance) {
    uint32_t d = 0;
    uint32_t marker = 7; // -1 in three bits
    // The marker stays one below d, at the depth of the enclosing condition. For if, play, else,
    // play, end the depths come out as 0, 1, 0, 1, 0, which SkipForward and the search back from
    // an end rely on. Both count modulo 8.
    for (uint32_t i = 0; i < ActionCount(instance); ++i) {
        uint32_t* a = Action(instance, i);
        if (Op(a) != 1) {
            SetDepth(a, d);
            continue;
        }
        switch (Role(a)) {
        case kElseIf:
        case kElse:
            SetDepth(a, marker);
            break;
        case kEnd:
            d = (d - 1) & 7u;
            marker = (marker - 1) & 7u;
            SetDepth(a, d);
            break;
        case kWhile:
        case kIf:
            SetDepth(a, d);
            d = (d + 1) & 7u;
            marker = (marker + 1) & 7u;
            break;
        default:
            break;
        }
    }
    int32_t result = WAYR_BADARG;
    for (WayreaveMapState* m : gWayreave.mMaps) {
        if (!m || (m->mHandle & ~bits)) continue;
        if (m->mRunningCount >= kWayreaveEventSlots) return WAYR_NOROOM;
        instance[0] = instance[2] = Clock();
        m->mEvents[m->mRunningCount++] = instance;
        result = WAYR_OK;
    }
    return result;
}

void StartFromMusic(uint32_t id, uint32_t mask) {
    WayreaveMapState* m = gWayreave.mCurrent;
    if (!m) return;
    const uint8_t* record = WayreaveMap::FindEvent(id, mask);
    if (!record) return;
    // With the instance bits all set, maps that differ from the current one in instance alone take
    // the event too.
    if (uint32_t* copy = Copy(record)) Start(m->mHandle | kWayreaveInstanceBits, copy);
}

void Remove(WayreaveMapState* map, uint32_t slot, int32_t reason) {
    (void)reason; // the event-removed callback is not asked
    uint32_t* event = map->mEvents[slot];
    if (!event) return;
    // Every map lets go of the event first, so that only slots that named
    // it are emptied ...
    for (WayreaveMapState* m : gWayreave.mMaps)
        if (m) DropReference(m, event);
    // ... then the buffer that holds it closes the gap, and the slots of
    // every map that point behind it move with their events.
    for (WayreaveMapState* owner : gWayreave.mMaps) {
        if (!owner || !owner->OwnsEvent(event)) continue;
        const uint32_t words = Words(event);
        uint32_t* end = owner->mEventBuffer + kWayreaveEventBufferBytes / 4;
        uint32_t* after = event + words;
        // An action count reaching past the buffer is cut at its end; otherwise the length of the
        // move would turn negative and, as a size, huge.
        if (after > end) after = end;
        // With an event of 8 words at word 0 and another behind it at word 8, the other moves to
        // word 0 and the slots naming it step back by 8.
        std::memmove(event, after, size_t(end - after) * 4);
        for (WayreaveMapState* m : gWayreave.mMaps) {
            if (!m) continue;
            for (uint32_t*& e : m->mEvents)
                if (e && e >= after && e < end) e -= words;
        }
        break;
    }
}

void ClearAll(WayreaveMapState* map) {
    // Removal moves the next event into slot 0, so that slot is taken until none is left. Other
    // maps sharing an event lose it as well.
    while (map->mRunningCount > 0 && map->mEvents[0])
        Remove(map, 0, kRemovedCancelled);
    map->mRunningCount = 0;
    for (uint32_t*& e : map->mEvents)
        e = nullptr;
}

// Other maps may run events that lie in this map's buffer; their slots must be emptied before the
// buffer goes.
void ForgetBuffer(WayreaveMapState* owner) {
    for (WayreaveMapState* m : gWayreave.mMaps) {
        if (!m || m == owner) continue;
        for (uint32_t i = 0; i < kWayreaveEventSlots;) {
            if (m->mEvents[i] && owner->OwnsEvent(m->mEvents[i]))
                DropReference(m, m->mEvents[i]);
            else
                ++i;
        }
    }
}

// Needs a current map and the pass time set beforehand. Returns the number of actions passed.
int32_t Pass() {
    WayreaveMapState* m = gWayreave.mCurrent;
    const uint32_t now = gWayreave.mNow;
    int32_t advanced = 0;
    for (uint32_t i = 0; i < kWayreaveEventSlots; ++i) {
        // Looks at the same slot again after a removal, since the next event has moved into it.
        for (;;) {
            if (i >= m->mRunningCount) {
                m->mEvents[i] = nullptr;
                break;
            }
            uint32_t* ev = m->mEvents[i];
            // An event that runs its last action keeps its slot until the next pass and, with a
            // priority, can still cancel later ones first. Start and time-out are added in 64 bits
            // so the sum does not wrap; a time-out of 0 sets no limit.
            int32_t reason = 0;
            if (NextAction(ev) >= ActionCount(ev))
                reason = kRemovedFinished;
            else if (ev[1] && uint64_t(ev[0]) + ev[1] < now)
                reason = kRemovedTimedOut;
            if (Priority(ev) != 0 && !PriorityCheck(m, i)) {
                Remove(m, i, kRemovedCancelled);
                continue;
            }
            if (reason) {
                Remove(m, i, reason);
                continue;
            }
            advanced += Step(m, ev);
            break;
        }
    }
    return advanced;
}

} // namespace WayreaveEvent
