/*
 * Keeps the track sections that the slot positions need in memory and gives back the rest. Update
 * turns the slots into section numbers and, on a change, SwitchZones rebuilds mNeeded and restarts
 * the phase machine. ServiceLoading, called repeatedly, then allocates and reads texture, geometry
 * and regular sections in that order; the read callbacks activate them and lower mPendingReads,
 * which gates the next phase. A section goes from not in memory through allocated, loading and
 * loaded to activated, and its state, neededMask and the counters must change together. The pool
 * and the section table must exist before sections can be placed.
 */
#include "world/streaming/TrackStreamer.h"

#include "core/Angle16.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "files/Bundle.h"
#include "files/DataFileCheck.h"
#include "files/DataFileReport.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "platform/sys/Time.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackPathManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

namespace N = TrackSectionNumbers;

// Size of the direct number-to-index table. Letter 26 with the largest two-digit index gives 2699,
// so the section numbers fit; FindSection searches the table linearly for a number outside the
// range.
constexpr int kIndexedNumbers = 2800;
// Reads and activations name a section by its 8 stored characters.
struct SectionName {
    // The stored name may fill all its bytes without a terminator, so the copy has one byte more
    // and ends itself.
    explicit SectionName(const TrackStreamingSection& s) {
        std::memcpy(text, s.name, sizeof s.name);
        text[sizeof s.name] = '\0';
    }
    char text[sizeof(TrackStreamingSection::name) + 1];
};

float Length2(float x, float y) {
    return std::sqrt(x * x + y * y);
}

float Length3(const bVector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The unit vector of (x, y); a zero vector stays zero.
Vector2 Unit(float x, float y) {
    const float len = Length2(x, y);
    // Avoids a division by zero for a slot at rest or a centre that coincides with the point.
    // Otherwise (3, 4) gives (0.6, 0.8).
    if (len == 0.0f) return Vector2{0.0f, 0.0f};
    return Vector2{x / len, y / len};
}

bool Aligned4(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3u) == 0;
}

// SwitchZones passes over these letters. ServiceLoading removes the unneeded ones later: texture
// letters before geometry is allocated, geometry letters before regular sections are, so the old
// ones stay until their replacements have been through their own phase.
bool IsKeptLetter(int number) { // kept activated across zone switches
    return N::IsTextureLetter(number) || N::IsGeometryLetter(number);
}

} // namespace

const char* TrackStreamerPhaseName(int phase) {
    static const char* const kNames[] = {
        "LOADING_IDLE",
        "ALLOCATING_TEXTURE_SECTIONS",
        "LOADING_TEXTURE_SECTIONS",
        "ALLOCATING_GEOMETRY_SECTIONS",
        "LOADING_GEOMETRY_SECTIONS",
        "ALLOCATING_REGULAR_SECTIONS",
        "LOADING_REGULAR_SECTIONS",
    };
    // The table order must match the phase values, because the phase is the index.
    return phase >= 0 && phase <= 6 ? kNames[phase] : "?";
}

TrackStreamer& TrackStreamer::Get() {
    static TrackStreamer streamer;
    return streamer;
}

TrackStreamer::TrackStreamer() {
    // Linking from the last node to the first leaves node 0 at the head of the free list.
    for (int i = kDeferredNodes; i-- > 0;) {
        mDeferredNodes[i].next = mDeferredFree;
        mDeferredFree = &mDeferredNodes[i];
    }
}

// ---- set-up --------------------------------------------------------------------

bool TrackStreamer::InitMemoryPool(int size) {
    // The upper limit keeps the rounding below from overflowing: with a unit of 128, 0x7FFFFF80 +
    // 127 is exactly the largest int. A second call while a pool exists is refused too.
    if (mPool != nullptr || size <= 0 || size > 0x7FFFFF80) return false;
    // Rounds up to a whole number of units, which works because the unit is a power of two: 1000
    // becomes 1127 & ~127 = 1024.
    const int rounded = (size + TSMemoryPool::kUnit - 1) & ~(TSMemoryPool::kUnit - 1);
    // The alignment is passed in 4-byte words, hence kUnit / 4, so that pool offsets counted in
    // units are aligned addresses as well.
    void* block = PoolMallocImpl(rounded, kPoolName,
                                 kMainPool | (TSMemoryPool::kUnit / 4) << kMemoryPoolAlignmentShift);
    if (block == nullptr) {
        ConsolePrintf("TrackStreamer: no memory for the streaming pool (%d bytes)\n", rounded);
        return false;
    }
    mPoolBlock = block;
    mPool = std::make_unique<TSMemoryPool>(block, rounded, kPoolName, kPoolNumber);
    return true;
}

void TrackStreamer::Shutdown() {
    // Comes first: it waits for reads that still write into the pool and returns section memory to
    // mPool, which must still exist.
    UnloadAllSections();
    FreeDeferred();
    mListenerCount = 0;
    mZoneCallbackCount = 0;
    mZoneSwitchingDisabled = false;
    mDisabledBy[0] = '\0';
    // With no prediction standing, the next PredictBlocking samples the slots afresh.
    mLastPrediction = false;
    // The next renderer served may count its frames from the start again.
    mWaitedRenderFrame = 0;
    for (StreamingPositionSlot& s : mSlots)
        s = StreamingPositionSlot{};
    // The pool object goes before the block it manages is handed back.
    mPool.reset();
    if (mPoolBlock != nullptr) PoolFree(mPoolBlock);
    mPoolBlock = nullptr;
}

// Drops queued calls without running them and returns their nodes to the free list.
void TrackStreamer::FreeDeferred() {
    while (Deferred* d = mDeferredHead) {
        // The head must advance before d->next is reused as the free-list link.
        mDeferredHead = d->next;
        d->next = mDeferredFree;
        mDeferredFree = d;
    }
    // QueueDeferredCall appends behind a non-null tail, so a stale tail would link new calls to a
    // free node.
    mDeferredTail = nullptr;
}

bool TrackStreamer::InitRegion(const char* fileName, bool twoPlayer) {
    // A length strictly below the limit leaves room for the terminator that the strcpy below
    // writes.
    if (fileName == nullptr || std::strlen(fileName) >= size_t(kFileNameLength)) {
        ConsolePrintf("TrackStreamer: stream file name refused\n");
        return false;
    }
    mTwoPlayer = twoPlayer;
    std::strcpy(mFileNames[1], fileName);
    mFileNames[0][0] = '\0';
    ResetStreamingState();
    // Counts the start of a region as a jump, which keeps PredictBlocking from predicting during a
    // race until FinishLoading clears the flag.
    mFarJump = true;
    TrackSectionLayout& layout = TrackSectionLayout::Get();
    // Repeats the lookup made when the section table was loaded, since a table that arrived before
    // the layout would have found no boundaries then.
    for (int i = 0; i < mSectionCount; ++i)
        mSections[i].boundary = layout.FindBoundaryBySection(mSections[i].number);
    return true;
}

void TrackStreamer::ResetStreamingState() {
    // Going through mNeeded is enough, because a section has a non-zero mask just while it is in
    // that list.
    for (TrackStreamingSection* s : mNeeded)
        s->neededMask = 0;
    mNeeded.clear();
    mDroppedCount = 0;
    mDroppedTotal = 0;
    for (StreamingPositionSlot& slot : mSlots) {
        // Zero differs from a real section and from the -1 of an invalid slot, so the next
        // evaluation reports a change for either.
        slot.currentSection = 0;
        slot.lastComputed = 0;
    }
    mForce = false;
    mRetry = false;
    mAllocationIncomplete = false;
    mDroppedSomething = false;
    mNotFittedCount = 0;
    std::fill(mFailed.begin(), mFailed.end(), 0);
}

void TrackStreamer::ClearSlots() {
    // An invalid slot evaluates to -1, so the next evaluation switches it away from its section.
    // The stored position is left as it was.
    for (StreamingPositionSlot& s : mSlots)
        s.valid = false;
}

// For a position that jumps rather than moves. Zero velocity means no looking ahead, and mForce
// makes the next evaluation switch zones even if the section turns out to be the same.
void TrackStreamer::SetSlotPosition(int slot, const bVector3& position) {
    if (slot < 0 || slot >= kNumSlots) return;
    const bVector3 zero{0.0f, 0.0f, 0.0f, 0.0f};
    SetSlotState(slot, position, zero, zero);
    StreamingPositionSlot& s = mSlots[slot];
    // EvaluateSlots turns -1 into 1000 when the section differs from lastComputed. Clearing
    // lastComputed below makes that so for any section found, since real sections are not 0.
    s.repeatCount = -1;
    s.lastComputed = 0;
    mForce = true;
}

void TrackStreamer::SetSlotState(int slot, const bVector3& position, const bVector3& velocity,
                                 const bVector3& direction) {
    if (slot < 0 || slot >= kNumSlots) return;
    StreamingPositionSlot& s = mSlots[slot];
    s.position = position;
    s.velocity = velocity;
    s.direction = direction;
    // The ground-plane copies serve the distance and priority code, which ignores height.
    s.position2 = Vector2{position.x, position.y};
    s.velocity2 = Vector2{velocity.x, velocity.y};
    s.direction2 = Vector2{direction.x, direction.y};
    s.valid = true;
}

// ---- sections ---------------------------------------------------------------------

TrackStreamingSection* TrackStreamer::FindSection(int number) {
    // The index holds -1 for a number without a section. The linear search below serves numbers
    // outside the index and returns the first match, as the index does.
    if (number >= 0 && number < kIndexedNumbers && !mIndexByNumber.empty()) {
        const int i = mIndexByNumber[size_t(number)];
        return i >= 0 ? &mSections[i] : nullptr;
    }
    for (int i = 0; i < mSectionCount; ++i)
        if (mSections[i].number == number) return &mSections[i];
    return nullptr;
}

// Swaps a regular number that has no section for its alternate, N higher. With N = 10, a missing
// 105 becomes 115 if that section exists; if neither exists, 105 comes back unchanged.
int TrackStreamer::ResolveAlternate(int number) {
    if (!IsRegularSection(number) || FindSection(number) != nullptr) return number;
    const int alternate = number + GetRegularSectionCount();
    return FindSection(alternate) != nullptr ? alternate : number;
}

bool TrackStreamer::HasFailed(const TrackStreamingSection* s) const {
    const int i = Index(s);
    // The bounds test covers a section that has no entry in mFailed, which is then taken as not
    // failed.
    return i >= 0 && size_t(i) < mFailed.size() && mFailed[size_t(i)] != 0;
}

// ---- per frame -----------------------------------------------------------------------

void TrackStreamer::EvaluateSlots(int16_t results[kNumSlots], bool* changed) {
    *changed = false;
    for (int i = 0; i < kNumSlots; ++i) {
        StreamingPositionSlot& s = mSlots[i];
        // -1 stands for an invalid slot and 0 for a valid slot outside all sections, so the two
        // count as different answers.
        const int16_t section = s.valid ? int16_t(FindSectionForSlot(i)) : int16_t(-1);
        // repeatCount tells how many evaluations in a row gave the same answer. A new answer
        // starts at 1, or at 1000 after a forced refresh left -1 there.
        if (section == s.lastComputed) {
            ++s.repeatCount;
        } else {
            s.lastComputed = section;
            s.repeatCount = s.repeatCount == -1 ? 1000 : 1;
        }
        results[i] = section;
        // The comparison is with the section that the last SwitchZones adopted, not with
        // lastComputed. A change found while nothing switched is therefore reported again next
        // time.
        if (section != s.currentSection) *changed = true;
    }
}

void TrackStreamer::ReevaluateSlots() {
    // While switching is disabled the slots are not evaluated, and a pending mForce stays set
    // until switching is enabled again.
    if (mZoneSwitchingDisabled || mPool == nullptr) return;
    int16_t results[kNumSlots];
    bool changed = false;
    EvaluateSlots(results, &changed);
    if (changed || mForce) SwitchZones(results[0], results[1]);
}

void TrackStreamer::Update() {
    // The frame number stamps lastNeededFrame and loadedFrame; OldestUnneeded orders evictions by
    // the first.
    ++mFrame;
    ReevaluateSlots();
    // Gives the renderer a cleared scratch value for the needed sections each frame.
    for (TrackStreamingSection* s : mNeeded)
        s->rendererScratch = 0;
}

void TrackStreamer::RefreshZone() {
    mForce = true;
    for (StreamingPositionSlot& s : mSlots)
        s.repeatCount = -1;
    // If switching is disabled this does nothing yet, but mForce stays set, so the first Update
    // after enabling performs the switch.
    ReevaluateSlots();
}

void TrackStreamer::RefreshZoneAndBlock() {
    RefreshZone();
    BlockUntilLoaded();
}

// Answers with the section ahead of the slot when the slot is in a prediction zone that lists that
// section, else with the section at the slot itself, or 0 if there is none.
int TrackStreamer::FindSectionForSlot(int slot) {
    const StreamingPositionSlot& s = mSlots[slot];
    const float speed = Length3(s.velocity);
    int answer = 0;
    bool zoneAnswered = false;
    TrackPathManager& paths = TrackPathManager::Get();
    // Passing the previous zone back continues the search, so overlapping zones are tried one
    // after the other.
    for (const TrackPathZone* zone = paths.FindZone(&s.position, kZoneStreamerPrediction, nullptr);
         zone != nullptr; zone = paths.FindZone(&s.position, kZoneStreamerPrediction, zone)) {
        const float h = zone->height;
        // The sign of the height gives the side: 0 applies at any z, 20 applies from z = 20
        // upward, and -20 applies at z = 20 and below.
        const bool applies = h == 0.0f || (h > 0.0f && s.position.z >= h) || (h < 0.0f && s.position.z <= -h);
        if (!applies) continue;
        bVector3 ahead = s.position;
        // Above the limit the velocity is not used for prediction and the point stays at the slot.
        if (!(speed > kMaxPredictSpeed)) {
            // Looks 1.5 velocities ahead but at most 100 units. A speed of 50 gives 75 units; a
            // speed of 80 would give 120, so t becomes 1.25. At speed 0 the test is false, so
            // nothing is divided by zero.
            const float t = 1.5f * speed > 100.0f ? 100.0f / speed : 1.5f;
            ahead.x += s.velocity.x * t;
            ahead.y += s.velocity.y * t;
            ahead.z += s.velocity.z * t;
        }
        const TrackVisibilityList* at = FindTrackSectionAt(ahead);
        if (at == nullptr) continue;
        for (uint32_t number : zone->sections) {
            // A zero ends a zone's section list early.
            if (number == 0) break;
            if (int(number) == at->number) {
                // The point ahead does not depend on the zone, so several zones that match give
                // the same number.
                answer = at->number;
                zoneAnswered = true;
                break;
            }
        }
    }
    if (zoneAnswered) return answer;
    const TrackVisibilityList* here = FindTrackSectionAt(s.position);
    return here != nullptr ? here->number : 0;
}

// Phase changes go through here so that the read priority follows: 5 from allocating texture
// sections up to allocating regular sections, 0 while regular sections load and when idle.
void TrackStreamer::SetPhase(int phase) {
    mPhase = phase;
    SetDefaultReadPriority(phase >= kAllocatingTextureSections && phase <= kAllocatingRegularSections ? 5
                                                                                                      : 0);
}

// Adopts the new slot sections and starts loading over. The order matters: needed masks first,
// then eviction by those masks, then the release of memory reserved for the old zone, then the
// first phase and the read priorities.
void TrackStreamer::SwitchZones(int section0, int section1) {
    mForce = false;
    TrackSectionLayout& layout = TrackSectionLayout::Get();
    const int results[kNumSlots] = {section0, section1};
    for (int i = 0; i < kNumSlots; ++i) {
        StreamingPositionSlot& slot = mSlots[i];
        // An unchanged slot gets no callbacks. On a forced refresh the rest of the function still
        // runs.
        if (results[i] == slot.currentSection) continue;
        const int left = slot.currentSection;
        if (slot.currentSection > 0 && results[i] > 0) {
            const TrackSectionBoundary* from = layout.FindBoundaryBySection(slot.currentSection);
            const TrackSectionBoundary* to = layout.FindBoundaryBySection(results[i]);
            if (from != nullptr && to != nullptr) {
                // Measures the gap as the smallest distance from a corner of the old section to
                // the new one's polygon. Touching sections give about 0; a wide gap marks a jump.
                float nearest = 10000.0f;
                for (int c = 0; c < from->cornerCount; ++c) {
                    const Vector2& corner = from->Corners()[c];
                    nearest = std::fmin(nearest, BoundaryDistance(*to, corner.x, corner.y, 999.0f));
                }
                if (nearest > kFarJumpDistance) mFarJump = true;
            }
        }
        // Set before the callbacks, so they already see the new section in the slot.
        slot.currentSection = int16_t(results[i]);
        // Slot 0 follows the first player.
        if (i == 0) {
            for (int c = 0; c < mZoneCallbackCount; ++c) {
                // The section left is announced before the one entered. Values of 0 or less are no
                // sections and are skipped.
                if (left > 0) mZoneCallbacks[c](static_cast<uint32_t>(left), false);
                if (results[i] > 0) mZoneCallbacks[c](static_cast<uint32_t>(results[i]), true);
            }
        }
    }
    // A section whose read failed is tried again after a switch.
    std::fill(mFailed.begin(), mFailed.end(), 0);
    ComputeNeededSections();

    WorldRenderServices& renderer = WorldRenderer();
    // Holds back the special texture refresh while sections go one by one; a single refresh
    // follows if something was removed.
    renderer.SuspendSpecialTextureRefresh(true);
    bool deactivated = false;
    for (int i = 0; i < mSectionCount; ++i) {
        TrackStreamingSection& s = mSections[i];
        // A needed section stays activated across the switch, so sections common to both zones are
        // not read again.
        if (s.state == kSectionActivated && s.neededMask == 0 && !IsKeptLetter(s.number)) {
            DeactivateSection(&s);
            deactivated = true;
        }
    }
    renderer.SuspendSpecialTextureRefresh(false);
    if (deactivated) {
        renderer.RefreshSpecialTexturesIfAllowed();
        // Makes the next ServiceLoading call return without work, so allocation starts one call
        // after the memory was given up.
        mRetry = true;
    }
    // Affects just sections that have memory but no read yet. Reads under way run on, and the
    // allocating phases wait for them.
    ReleasePendingAllocations();
    SetPhase(kAllocatingTextureSections);
    mDroppedSomething = false;
    mAllocationIncomplete = false;
    mDroppedCount = 0;
    mDroppedTotal = 0;
    // Needs the new masks, and must run before IssueReads compares the keys.
    ComputeSectionPriorities();
}

// Adds the mask to the listed sections and puts each one into mNeeded once. The mask must not be
// 0, or a section would be listed again on the next call.
void TrackStreamer::MarkNeeded(const int16_t* numbers, int count, uint8_t mask) {
    for (int i = 0; i < count; ++i) {
        TrackStreamingSection* s = FindSection(numbers[i]);
        // A visibility list may name sections that this table does not hold.
        if (s == nullptr) continue;
        s->lastNeededFrame = mFrame;
        // Must be tested before the mask is added, since a zero mask is the sign that the section
        // is not listed yet.
        if (s->neededMask == 0) mNeeded.push_back(s);
        s->neededMask |= mask;
    }
}

void TrackStreamer::ComputeNeededSections() {
    for (TrackStreamingSection* s : mNeeded)
        s->neededMask = 0;
    mNeeded.clear();
    // These sections and those of the switched-on scenery groups are needed wherever the slots
    // are, so mask 3 marks them for both.
    int16_t global[3 + kMaxSwitchedOnGroupSections] = {2500, 2400, 2600};
    const int groups = SceneryGroup::ListSwitchedOnSections(global + 3, kMaxSwitchedOnGroupSections);
    MarkNeeded(global, 3 + groups, 3);
    TrackSectionLayout& layout = TrackSectionLayout::Get();
    for (int i = 0; i < kNumSlots; ++i) {
        const int n = mSlots[i].currentSection;
        if (n <= 0) continue;
        const uint8_t bit = uint8_t(1u << i);
        // Where sections meet, the transition's merged list takes the place of the section's own
        // visibility list.
        if (const TrackTransition* t = layout.FindTransition(n)) {
            int16_t list[TrackSectionLayout::kTransitionListCapacity];
            const int count =
                layout.BuildTransitionList(*t, list, TrackSectionLayout::kTransitionListCapacity);
            MarkNeeded(list, count, bit);
        } else if (const TrackVisibilityList* v = layout.FindVisibilityList(n)) {
            MarkNeeded(v->Numbers(), v->count, bit);
        }
    }
}

// Returns 0, 1 or 2, from near to far. The distance is measured from a point one velocity ahead of
// the slot and shrunk for sections that lie in the direction of travel.
int TrackStreamer::SectionDistanceClass(const TrackStreamingSection& section, int slot,
                                        bool useDirection) const {
    // Without a boundary there is no distance, so the section counts as nearest.
    if (section.boundary == nullptr) return 0;
    const StreamingPositionSlot& s = mSlots[slot];
    // With useDirection the fixed speed of 100 gives the view direction its full effect. Otherwise
    // a slot slower than 1 has no usable heading, so the sections all count as nearest.
    float speed = Length3(s.velocity);
    if (useDirection)
        speed = 100.0f;
    else if (speed < 1.0f)
        return 0;
    const float aheadX = s.position2.x + s.velocity2.x;
    const float aheadY = s.position2.y + s.velocity2.y;
    const float d = BoundaryDistance(*section.boundary, aheadX, aheadY, 999.0f);
    const Vector2 heading =
        useDirection ? Unit(s.direction2.x, s.direction2.y) : Unit(s.velocity2.x, s.velocity2.y);
    const Vector2 to = Unit(section.centre[0] - aheadX, section.centre[1] - aheadY);
    const float dot = heading.x * to.x + heading.y * to.y;
    // Ninety degrees minus the arc sine is the angle between the heading and the section's centre.
    // A 16-bit angle has 65536 steps per turn, so a dot of 1 gives 16384 steps, or 90 degrees, and
    // an angle of 0.
    float angle = 90.0f - float(int16_t(ASinAngle16(dot))) * (360.0f / 65536.0f);
    // Within 20 degrees counts as straight ahead; sideways and behind are treated alike.
    angle = std::fmin(std::fmax(angle, 20.0f), 90.0f);
    // At 90 degrees the factor is 1. At 20 degrees and a speed of 60 or more it falls to 1 - 0.67
    // = 0.33.
    const float factor = 1.0f - ((90.0f - angle) / 70.0f) * std::fmin(speed / 60.0f, 1.0f) * 0.67f;
    const float scaled = d * factor;
    // A section 200 units off to the side gives 200 / 75, class 2. Straight ahead at speed 60 the
    // same distance counts as 66 and gives class 0.
    const int cls = int(scaled / 75.0f);
    return cls <= 0 ? 0 : (cls > 2 ? 2 : cls);
}

// Builds the read order, in which lower keys go first. The class weighs 100000, so class 1 with
// base priority 250 gives 100250 and comes after class 0 with any base priority below that.
void TrackStreamer::ComputeSectionPriorities() {
    for (TrackStreamingSection* s : mNeeded) {
        int cls = 99;
        for (int i = 0; i < kNumSlots; ++i) {
            // Just the slots that need the section count, and the nearest of them decides.
            if ((s->neededMask & (1u << i)) == 0) continue;
            const int c = SectionDistanceClass(*s, i, false);
            if (c < cls) cls = c;
        }
        // Unsigned arithmetic: a stored priority near the limits wraps
        // instead of overflowing.
        s->priorityKey = int32_t(uint32_t(cls) * 100000u + uint32_t(s->basePriority));
    }
}

// ---- the phase machine ----------------------------------------------------------------

bool TrackStreamer::IsAllowedInPhase(int number) const {
    // Special numbers pass in whatever phase, so the first allocating phase can already place
    // them.
    if (N::IsSpecial(number)) return true;
    switch (mPhase) {
    case kAllocatingTextureSections:
        return N::IsTextureLetter(number);
    case kAllocatingGeometrySections:
        return N::IsGeometryLetter(number);
    case kAllocatingRegularSections:
        // Letters that are neither texture nor geometry belong to the last phase.
        return !N::IsTextureLetter(number) && !N::IsGeometryLetter(number);
    default:
        return false;
    }
}

// Removes activated sections that are no longer needed and whose letter passes the test.
// DeactivateSection frees the memory too. True means something went, and the caller then ends its
// step.
bool TrackStreamer::DeactivateUnneeded(bool (*letters)(int number)) {
    bool any = false;
    for (int i = 0; i < mSectionCount; ++i) {
        TrackStreamingSection& s = mSections[i];
        if (s.state == kSectionActivated && s.neededMask == 0 && letters(s.number)) {
            DeactivateSection(&s);
            any = true;
        }
    }
    return any;
}

// One step of loading. The loop runs through phases until it must wait for reads, has just removed
// sections, or is idle, so it has to be called again until loading completes.
void TrackStreamer::ServiceLoading() {
    for (;;) {
        // Uses up one call, which leaves a pause between removing sections and allocating in their
        // place.
        if (mRetry) {
            mRetry = false;
            return;
        }
        switch (mPhase) {
        case kLoadingTextureSections:
        case kLoadingGeometrySections:
        case kLoadingRegularSections:
            IssueReads();
            // The phase ends when its last read has reported, whether it succeeded or failed.
            if (mPendingReads > 0) return;
            // The last allocating pass stopped at its limit, so the phase before this one runs
            // again for the remaining sections.
            if (mAllocationIncomplete) {
                SetPhase(mPhase - 1);
            } else if (mPhase == kLoadingRegularSections) {
                FinishLoading();
                return;
            } else {
                SetPhase(mPhase + 1);
            }
            break;
        case kAllocatingTextureSections:
        case kAllocatingGeometrySections:
        case kAllocatingRegularSections: {
            // Sections being read hold memory that cannot be moved or freed, so allocation waits
            // for their callbacks.
            if (mPendingReads > 0) return;
            bool any = false;
            // By now the new texture sections have had their phase, so old ones can go to make
            // room; the next line does the same for geometry before the regular sections.
            if (mPhase == kAllocatingGeometrySections) any = DeactivateUnneeded(&N::IsTextureLetter);
            if (mPhase == kAllocatingRegularSections) any = DeactivateUnneeded(&N::IsGeometryLetter);
            // Ends this call, and mRetry ends the next one, so allocation begins with the call
            // after that.
            if (any) {
                mRetry = true;
                return;
            }
            WorldRenderServices& renderer = WorldRenderer();
            renderer.SuspendSpecialTextureRefresh(true);
            AllocateNeededSections();
            renderer.SuspendSpecialTextureRefresh(false);
            // The loop goes straight on into the matching loading phase, so reads start in the
            // same call.
            SetPhase(mPhase + 1);
            // Sections dropped to make textures or geometry fit become needed again for a later
            // phase. After the regular phase they stay dropped until a zone switch computes the
            // needs anew.
            if (mPhase == kLoadingTextureSections || mPhase == kLoadingGeometrySections) PutDroppedBack();
            break;
        }
        default:
            return;
        }
    }
}

void TrackStreamer::PutDroppedBack() {
    for (int i = 0; i < mDroppedCount; ++i) {
        TrackStreamingSection* s = mDropped[i];
        // Testing the mask first keeps a section from being listed twice.
        if (s->neededMask == 0) mNeeded.push_back(s);
        s->neededMask = 1;
    }
    mDroppedCount = 0;
    mDroppedTotal = 0;
}

// Undoes allocations for which no read was started, which lets the allocator try again from the
// same start.
void TrackStreamer::ReleasePendingAllocations() {
    // The next allocation pass counts the sections that do not fit, including failed ones, from
    // zero.
    mNotFittedCount = 0;
    for (int i = 0; i < mSectionCount; ++i) {
        TrackStreamingSection& s = mSections[i];
        if (s.state != kSectionAllocated) continue;
        FreeSectionMemory(&s);
        s.group = nullptr;
        s.state = kSectionNotInMemory;
    }
}

void TrackStreamer::FreeSectionMemory(TrackStreamingSection* s) {
    if (s->memory != nullptr) {
        // The memory may lie outside the streaming pool, as for the main pool section, so the
        // address decides which pool takes it back.
        if (mPool != nullptr && mPool->Contains(s->memory))
            mPool->Free(s->memory);
        else
            PoolFree(s->memory);
    }
    // The cleared pointer makes a second call harmless.
    s->memory = nullptr;
    s->bytesHeld = 0;
}

// Tries to reserve memory for the needed sections and returns the number of bytes that found no
// place. On a full pass, total receives the bytes the pass asked for, placed or not. After
// kAllocationsPerPass allocations it stops, and total receives the sum of the last full pass.
int TrackStreamer::AllocateSectionMemory(int* total) {
    int allocations = 0;
    int sum = 0;
    int missing = 0;
    // Whole groups come first, since one read can fill them. This applies just to the last
    // allocating phase.
    if (mPhase == kAllocatingRegularSections) {
        for (TrackLayoutGroup* g : mGroups) {
            TrackLayoutGroupEntry* entries = g->Entries();
            // A group is used when all its sections are needed, absent and not marked as failed;
            // otherwise its sections are handled alone below.
            bool ready = g->count > 0;
            for (int i = 0; i < g->count && ready; ++i) {
                const TrackStreamingSection* s = entries[i].section;
                ready =
                    s != nullptr && s->neededMask != 0 && s->state == kSectionNotInMemory && !HasFailed(s);
            }
            if (!ready || mPool->GetLargestFree() < int(g->size)) continue;
            char name[sizeof g->name + 1];
            std::memcpy(name, g->name, sizeof g->name);
            name[sizeof g->name] = '\0';
            // Finds a gap that takes the whole group. The block is freed at once because each
            // section needs its own block, placed inside that gap at its offset.
            auto* base =
                static_cast<uint8_t*>(mPool->Allocate(int(g->size), nullptr, name, true, false, nullptr));
            if (base == nullptr) continue;
            mPool->Free(base);
            // The group was checked to tile its block, so each place is free;
            // only a lack of block records can refuse one.
            int placed = 0;
            for (; placed < g->count; ++placed) {
                TrackStreamingSection* s = entries[placed].section;
                const TSMemoryPool::OwnerRecord owner = {0, 1, nullptr, s};
                const SectionName sectionName(*s);
                s->memory = mPool->Allocate(s->memorySize, &owner, sectionName.text, false, false,
                                            base + uint32_t(entries[placed].offset128) * TSMemoryPool::kUnit);
                if (s->memory == nullptr) break;
                s->group = g;
                s->state = kSectionAllocated;
            }
            // Takes back the entries placed before the refusal, so that they can be tried singly
            // below.
            if (placed < g->count) {
                for (int i = 0; i < placed; ++i) {
                    FreeSectionMemory(entries[i].section);
                    entries[i].section->group = nullptr;
                    entries[i].section->state = kSectionNotInMemory;
                }
                continue;
            }
            allocations += g->count;
            sum += int(g->size);
            if (allocations >= kAllocationsPerPass) {
                mAllocationIncomplete = true;
                *total = mAllocationTotal;
                return missing;
            }
        }
    }
    for (TrackStreamingSection* s : mNeeded) {
        // Sections already allocated as part of a group are passed over here, as are those loading
        // or in memory.
        if (s->state != kSectionNotInMemory) continue;
        // A section whose read failed, and in the last allocating phase one
        // that only an earlier phase loads (dropped there and put back), waits
        // for the next zone switch: it counts as not fitted, so that loading
        // completes without it.
        if (HasFailed(s)) {
            ++mNotFittedCount;
            continue;
        }
        if (!IsAllowedInPhase(s->number)) {
            if (mPhase == kAllocatingRegularSections) ++mNotFittedCount;
            continue;
        }
        // Added before the attempt, so the sum also covers sections that do not fit;
        // AllocateNeededSections compares it with the free space.
        sum += s->memorySize;
        const SectionName name(*s);
        void* memory = nullptr;
        if (s->number == N::kMainPoolSection) {
            memory = PoolMalloc(s->memorySize, name.text,
                                kMainPool | (TSMemoryPool::kUnit / 4) << kMemoryPoolAlignmentShift);
        } else if (mPool->GetLargestFree() >= s->memorySize) {
            const TSMemoryPool::OwnerRecord owner = {0, 1, nullptr, s};
            memory = mPool->Allocate(s->memorySize, &owner, name.text, true, false, nullptr);
        }
        if (memory == nullptr) {
            missing += s->memorySize;
            ++mNotFittedCount;
            continue;
        }
        s->memory = memory;
        s->state = kSectionAllocated;
        // The limit spreads a large zone over several rounds of allocating and reading.
        if (++allocations >= kAllocationsPerPass) {
            mAllocationIncomplete = true;
            *total = mAllocationTotal;
            return missing;
        }
    }
    mAllocationIncomplete = false;
    // Kept for passes that stop early and cannot give a full sum.
    mAllocationTotal = sum;
    *total = sum;
    return missing;
}

// Considers loaded sections that are not activated. Among equal frames the first in the table is
// returned.
TrackStreamingSection* TrackStreamer::OldestUnneeded() {
    TrackStreamingSection* oldest = nullptr;
    for (int i = 0; i < mSectionCount; ++i) {
        TrackStreamingSection& s = mSections[i];
        if (s.state == kSectionLoaded && s.neededMask == 0 &&
            (oldest == nullptr || s.lastNeededFrame < oldest->lastNeededFrame))
            oldest = &s;
    }
    return oldest;
}

int TrackStreamer::UnloadOldestUnneededSection() {
    TrackStreamingSection* s = OldestUnneeded();
    if (s == nullptr) return 0;
    // Read before unloading, because freeing the memory sets bytesHeld to 0.
    const int freed = s->bytesHeld;
    UnloadSection(s);
    return freed;
}

// Makes the needed sections of this phase fit. Unneeded loaded sections go first; then, as long as
// bytes are missing, a round gives up one more unneeded section or drops needed ones and tries
// again. If nothing can be dropped, what fits is kept and the rest counts as not fitted.
bool TrackStreamer::AllocateNeededSections() {
    while (TrackStreamingSection* s = OldestUnneeded())
        UnloadSection(s);
    ReleasePendingAllocations();
    int total = 0;
    int missing = AllocateSectionMemory(&total);
    while (missing > 0) {
        // Trial allocations are released before something is evicted, so the next attempt starts
        // from one larger free space.
        ReleasePendingAllocations();
        TrackStreamingSection* oldest = OldestUnneeded();
        const int freed = oldest != nullptr ? oldest->bytesHeld : 0;
        if (oldest != nullptr) UnloadSection(oldest);
        if (oldest == nullptr || freed == 0) {
            // Drops sections until the free bytes cover the demand plus slack. The allocation
            // inside the loop just refreshes total after a drop and is released again.
            while (mPool->GetTotalFree() < total + kGroupSlack) {
                mDroppedSomething = true;
                TrackStreamingSection* drop = ChooseSectionToDrop();
                if (drop == nullptr) break;
                DropNeededSection(drop);
                AllocateSectionMemory(&total);
                ReleasePendingAllocations();
            }
            // Reached even when the total free space would suffice: bytes were missing all the
            // same, since free space can be split into gaps too small to use, so one more section
            // goes.
            if (TrackStreamingSection* drop = ChooseSectionToDrop()) {
                DropNeededSection(drop);
            } else {
                // This last attempt is kept, not released. Sections without memory are in
                // mNotFittedCount, so loading can still complete.
                AllocateSectionMemory(&total);
                return true;
            }
        }
        ReleasePendingAllocations();
        missing = AllocateSectionMemory(&total);
    }
    return true;
}

// The needed section with the highest rank goes first; rank 0 is not dropped. Drivable sections
// rank 100, 110 or 120 by distance, texture and geometry sections mostly 2, and the unneeded half
// of a loaded pair does not appear, as just mNeeded is searched.
TrackStreamingSection* TrackStreamer::ChooseSectionToDrop() {
    // The dropped list holds what comes back later; nothing is dropped past it.
    if (mDroppedCount >= kDroppedCapacity) return nullptr;
    TrackStreamingSection* best = nullptr;
    int bestRank = 0;
    for (TrackStreamingSection* s : mNeeded) {
        const int number = s->number;
        int rank = 0;
        if (N::IsDrivableLetter(number)) {
            // With two players the nearer one decides, so a section close to either is held
            // longer.
            int cls = SectionDistanceClass(*s, 0, true);
            if (mTwoPlayer) cls = std::min(cls, SectionDistanceClass(*s, 1, true));
            rank = 100 + 10 * cls;
        } else if (N::IsTextureLetter(number) || N::IsGeometryLetter(number)) {
            // An activated section of the letter kind now being allocated can rank 10000, ahead of
            // the drivable ones, but just with one player.
            const bool activated = s->state == kSectionActivated;
            if (number == 2300 || number == 2400 || number == 2500 || N::IsLateY(number))
                rank = 1;
            else if (mPhase == kAllocatingTextureSections && N::IsTextureLetter(number) && activated &&
                     !mTwoPlayer)
                rank = 10000;
            else if (mPhase == kAllocatingGeometrySections && N::IsGeometryLetter(number) && activated &&
                     !mTwoPlayer)
                rank = 10000;
            else
                rank = 2;
        }
        // Among equals, a section that is not in memory yet goes before one already read. A far
        // one still waiting gets 100 + 20 + 1 = 121, a loaded one 120.
        if (rank != 0 && s->state < kSectionLoaded) ++rank;
        // The strict comparison keeps the first of several with the same rank.
        if (rank > bestRank) {
            bestRank = rank;
            best = s;
        }
    }
    return best;
}

void TrackStreamer::DropNeededSection(TrackStreamingSection* s) {
    // The list is what PutDroppedBack restores. ChooseSectionToDrop stops choosing when it is
    // full.
    if (mDroppedCount < kDroppedCapacity) {
        mDropped[mDroppedCount++] = s;
        mDroppedTotal += s->memorySize;
    }
    // Both ways end with the memory freed. A section that is just allocated keeps its memory here,
    // so pending allocations must be released as well.
    if (s->state == kSectionActivated)
        DeactivateSection(s);
    else if (s->state == kSectionLoaded)
        UnloadSection(s);
    // The mask and the list entry go together; a zero mask with the entry left in would let
    // MarkNeeded list the section twice.
    s->neededMask = 0;
    for (size_t i = 0; i < mNeeded.size(); ++i) {
        if (mNeeded[i] == s) {
            mNeeded.erase(mNeeded.begin() + std::ptrdiff_t(i));
            break;
        }
    }
}

// ---- reads -----------------------------------------------------------------------------

void TrackStreamer::IssueReads() {
    // Fills the read slots in order of priority. A section that is picked leaves the allocated
    // state, so the next round picks another.
    while (mPendingReads < kMaxReads) {
        // Sections that were loaded while nobody needed them are activated here without a new
        // read. Indexing stays valid should mNeeded grow during an activation.
        for (size_t i = 0; i < mNeeded.size(); ++i) {
            if (mNeeded[i]->state == kSectionLoaded) ActivateSection(mNeeded[i]);
        }
        TrackStreamingSection* best = nullptr;
        int32_t bestKey = 0;
        for (TrackStreamingSection* s : mNeeded) {
            if (s->state != kSectionAllocated) continue;
            // Groups take -1, ahead of a single section with a key of 0 or more.
            const int32_t key = s->group != nullptr ? -1 : s->priorityKey;
            if (best == nullptr || key < bestKey) {
                best = s;
                bestKey = key;
            }
        }
        if (best == nullptr) return;
        if (best->group != nullptr)
            ReadGroup(best->group);
        else
            ReadSection(best);
    }
}

void TrackStreamer::ReadSection(TrackStreamingSection* s) {
    // Counted and marked before queueing, because a refused read goes to FailSection, which lowers
    // the count again.
    ++mPendingReads;
    s->state = kSectionLoading;
    const char* file = mFileNames[s->fileIndex];
    bool queued;
    // Equal sizes mean the data is stored as it is. A smaller stored size means it is packed and
    // needs the unpacking parameters; in both cases OnSectionRead expects memorySize as the
    // result.
    if (s->discSize == s->memorySize) {
        queued = bQueueFileRead(s->memory, file, uint32_t(s->fileOffset), s->memorySize, &OnSectionRead, s,
                                nullptr);
    } else {
        const bFileReadParams unpack = {5, kFileReadLimit, 1, s->memorySize};
        queued =
            bQueueFileRead(s->memory, file, uint32_t(s->fileOffset), s->discSize, &OnSectionRead, s, &unpack);
    }
    if (!queued) FailSection(s, "could not be read");
}

// One read fills all the sections, because AllocateSectionMemory placed them side by side,
// starting with the first entry's memory.
void TrackStreamer::ReadGroup(TrackLayoutGroup* g) {
    TrackLayoutGroupEntry* entries = g->Entries();
    for (int i = 0; i < g->count; ++i)
        entries[i].section->state = kSectionLoading;
    // The whole group counts as one pending read until OnGroupRead splits it up.
    ++mPendingReads;
    if (!bQueueFileRead(entries[0].section->memory, mFileNames[1], g->fileOffset, int(g->size), &OnGroupRead,
                        g, nullptr))
        OnGroupRead(g, -1);
}

void TrackStreamer::OnSectionRead(void* argument, int result) {
    TrackStreamer& streamer = Get();
    auto* s = static_cast<TrackStreamingSection*>(argument);
    // A short result is as bad as an error, since the chunks would be incomplete.
    if (result != s->memorySize)
        streamer.FailSection(s, result < 0 ? "could not be read" : "was read with the wrong size");
    else
        streamer.OnSectionLoaded(s);
}

void TrackStreamer::OnGroupRead(void* argument, int result) {
    TrackStreamer& streamer = Get();
    auto* g = static_cast<TrackLayoutGroup*>(argument);
    TrackLayoutGroupEntry* entries = g->Entries();
    // Both outcomes below lower the count once per section, but the group was counted once. For 4
    // sections the count goes up by 3 and then down by 4, which takes off the single read.
    streamer.mPendingReads += g->count - 1;
    for (int i = 0; i < g->count; ++i) {
        TrackStreamingSection* s = entries[i].section;
        // The group is done with, so if the section is allocated alone later, it is read alone.
        s->group = nullptr;
        if (result != int(g->size))
            streamer.FailSection(s, "could not be read with its group");
        else
            streamer.OnSectionLoaded(s);
    }
}

void TrackStreamer::ReportSectionProblem(const TrackStreamingSection* s, const char* why) {
    const char* file = mFileNames[s->fileIndex];
    // Without a file name there is no data file to report on.
    if (file[0] == '\0') return;
    char detail[96];
    std::snprintf(detail, sizeof detail, "section %s %s", FormatSectionName(s->number), why);
    // The size separates the cases: negative for a missing file, 0 for an empty one, and otherwise
    // the content is blamed.
    const int size = bFileSize(file);
    if (size < 0)
        ReportDataFile(file, "warning: " + MissingDataFileMessage(file) +
                                 "; the race goes on without its sections");
    else if (size == 0)
        ReportDataFileFault(file, DataFileFault::Empty, nullptr, "the race goes on without its sections");
    else
        ReportDataFileFault(file, DataFileFault::Damaged, detail, "the race goes on without the section");
}

// Ends a read that was counted in mPendingReads; calling it for a section without one would upset
// the count.
void TrackStreamer::FailSection(TrackStreamingSection* s, const char* why) {
    ConsolePrintf("TrackStreamer: section %s %s\n", FormatSectionName(s->number), why);
    ReportSectionProblem(s, why);
    --mPendingReads;
    FreeSectionMemory(s);
    s->group = nullptr;
    s->state = kSectionNotInMemory;
    // Keeps the allocator from trying the section again until a zone switch or a reset clears the
    // mark.
    mFailed[size_t(Index(s))] = 1;
    // A needed section that will not arrive has to be counted here, or IsLoadingComplete would
    // wait for it.
    if (s->neededMask != 0) ++mNotFittedCount;
}

void TrackStreamer::OnSectionLoaded(TrackStreamingSection* s) {
    s->state = kSectionLoaded;
    // Activation passes this size to the chunk loaders, so it must be set first.
    s->bytesHeld = s->memorySize;
    --mPendingReads;
    ++mLoadedCount;
    s->loadedFrame = mFrame;
    // The zone may have changed during the read. A section no longer needed stays loaded until
    // AllocateNeededSections evicts it or a later switch needs it again.
    if (s->neededMask != 0) ActivateSection(s);
}

// Hands the section's chunks to their loaders. Requires a loaded section with its memory and
// bytesHeld set.
void TrackStreamer::ActivateSection(TrackStreamingSection* s) {
    ++mActivatedCount;
    const SectionName name(*s);
    // The chunk loading gets the addresses of these copies and may change both, so the section is
    // updated from them afterwards.
    void* memory = s->memory;
    int size = s->bytesHeld;
    WorldRenderServices& renderer = WorldRenderer();
    // A section of nothing but zero bytes holds no chunk: it is refused as
    // damaged, not taken as an empty one.
    const bool blank = IsBlankData(memory, size_t(size > 0 ? size : 0));
    renderer.SetLoadingIdleFlag(false);
    const bool loaded =
        !blank && LoadChunksInPlace(&memory, &size,
                                    kPoolNumber | kMemoryPoolBestFit |
                                        (TSMemoryPool::kUnit / 4) << kMemoryPoolAlignmentShift,
                                    name.text);
    // Set back after success and failure alike.
    renderer.SetLoadingIdleFlag(true);
    if (!loaded) {
        // Its chunks were refused: nothing of it is registered.
        --mActivatedCount;
        // OnSectionLoaded had counted the section as loaded, and it is about to leave memory.
        --mLoadedCount;
        ConsolePrintf("TrackStreamer: section %s refused by its chunk loaders\n",
                      FormatSectionName(s->number));
        ReportSectionProblem(s, blank ? "holds nothing but zero bytes" : "is refused by its chunk loaders");
        FreeSectionMemory(s);
        s->state = kSectionNotInMemory;
        // Stops the same data from being read again in this zone; the count below lets loading
        // complete without the section.
        mFailed[size_t(Index(s))] = 1;
        if (s->neededMask != 0) ++mNotFittedCount;
        return;
    }
    // The chunk layer may have moved the chunks into a new block.
    s->memory = memory;
    // This size may differ from memorySize now; deactivation and eviction use it.
    s->bytesHeld = size;
    s->state = kSectionActivated;
    // Listeners are told once the section is fully in place.
    NotifyListeners(s->number, 1);
}

void TrackStreamer::DeactivateSection(TrackStreamingSection* s) {
    WorldRenderServices& renderer = WorldRenderer();
    // Remembers in which render frame the section was last usable, for the check in UnloadSection.
    s->deactivatedRenderFrame = int32_t(renderer.RenderFrameNumber());
    const SectionName name(*s);
    // The loaders must let go of the chunks while their memory still exists.
    UnloadChunks(s->memory, s->bytesHeld, name.text);
    --mActivatedCount;
    // UnloadSection would call this function again for an activated section, so the state changes
    // first.
    s->state = kSectionLoaded;
    UnloadSection(s);
    // Comes after the memory is gone, so listeners must not touch the section's data.
    NotifyListeners(s->number, 0);
}

// Frees a section in whatever loaded state it is; an activated one goes through DeactivateSection,
// which calls back here. Sections in other states are left alone.
void TrackStreamer::UnloadSection(TrackStreamingSection* s) {
    if (s->state == kSectionActivated) {
        DeactivateSection(s);
        return;
    }
    if (s->state != kSectionLoaded) return;
    WorldRenderServices& renderer = WorldRenderer();
    const uint32_t stamp = uint32_t(s->deactivatedRenderFrame);
    // Data deactivated in the current render frame may still be in use by the render thread, so it
    // is waited for before freeing. If several sections go in frame 120, the first one waits and
    // the others find 120 in mWaitedRenderFrame.
    if (stamp != 0 && stamp == renderer.RenderFrameNumber() && stamp != mWaitedRenderFrame) {
        renderer.WaitForRenderThreadIdle();
        mWaitedRenderFrame = stamp;
    }
    FreeSectionMemory(s);
    s->state = kSectionNotInMemory;
    --mLoadedCount;
}

void TrackStreamer::NotifyListeners(int number, int activated) {
    for (int i = 0; i < mListenerCount; ++i)
        mListeners[i](number, activated);
}

void TrackStreamer::FinishLoading() {
    // Must precede the queued requests: MakeSpaceInPool blocks until loading is complete, which
    // requires the idle phase.
    SetPhase(kLoadingIdle);
    mFarJump = false;
    WorldCarRenderer().RefreshSkyModels();
    // The list is detached first, so calls queued while these run form a new list.
    Deferred* d = mDeferredHead;
    mDeferredHead = mDeferredTail = nullptr;
    while (d != nullptr) {
        Deferred* next = d->next;
        // The node is copied and freed before its request runs, so that request can queue a call
        // even if this was the last node.
        const int space = d->spaceRequest;
        const DeferredCall fn = d->fn;
        void* const argument = d->argument;
        d->next = mDeferredFree;
        mDeferredFree = d;
        // A positive space request makes room; other nodes carry a function, which is handed on to
        // the deferred callbacks.
        if (space > 0)
            MakeSpaceInPool(space, true);
        else if (fn != nullptr)
            QueueDeferredCallback(fn, argument);
        d = next;
    }
}

// ---- control ----------------------------------------------------------------------------

void TrackStreamer::EnableZoneSwitching() {
    mZoneSwitchingDisabled = false;
}

// Stops new zone switches, while loading already begun goes on, because ServiceLoading does not
// test the flag.
void TrackStreamer::DisableZoneSwitching(const char* name) {
    mZoneSwitchingDisabled = true;
    std::snprintf(mDisabledBy, sizeof mDisabledBy, "%s", name != nullptr ? name : "");
}

bool TrackStreamer::IsLoadingComplete() {
    // A needed section counts as settled when it is activated or known not to fit: 40 needed, 38
    // activated and 2 not fitted is complete. Kept sections that are no longer needed raise the
    // activated count, hence the comparison with <=.
    return mPhase == kLoadingIdle && int(mNeeded.size()) <= mActivatedCount + mNotFittedCount &&
           (mPool == nullptr || !mPool->HasBusyUserBlock());
}

bool TrackStreamer::WaitForCurrentLoadingToComplete() {
    // Returns at once: true means loading is still going on and the caller should ask again.
    return !IsLoadingComplete();
}

// Drives both the phase machine and the file loading itself, so it finishes without the frame
// loop.
void TrackStreamer::BlockUntilLoaded() {
    while (!IsLoadingComplete()) {
        ServiceLoading();
        ServiceResourceLoading();
        platform::sys::SleepMs(8);
    }
}

// Brings the streamer back to an empty, idle state while the section table stays in place.
void TrackStreamer::UnloadAllSections() {
    // A read in flight writes into section memory, so nothing may be freed before the last
    // callback has run.
    while (mPendingReads > 0) {
        ServiceResourceLoading();
        if (mPendingReads > 0) platform::sys::SleepMs(1);
    }
    for (int i = 0; i < mSectionCount; ++i) {
        TrackStreamingSection& s = mSections[i];
        if (s.state == kSectionActivated || s.state == kSectionLoaded) UnloadSection(&s);
    }
    // Covers the sections that had memory but no read yet.
    ReleasePendingAllocations();
    ResetStreamingState();
    SetPhase(kLoadingIdle);
}

// ---- prediction ------------------------------------------------------------------------------

bool TrackStreamer::PredictBlocking() {
    // The starting value stands for nothing near, so leaving the loop early gives no blocking.
    float best = 999.0f;
    const bool racing = GetGameFlowState() == kGameFlowState_Racing;
    for (StreamingPositionSlot& slot : mSlots) {
        // While a prediction stands, the sampled position and velocity are kept, so the answer
        // then changes with the sections that arrive and not with further movement.
        if (!mLastPrediction) {
            slot.predictionBasis[0] = slot.position2.x;
            slot.predictionBasis[1] = slot.position2.y;
            slot.predictionBasis[2] = slot.velocity2.x;
            slot.predictionBasis[3] = slot.velocity2.y;
        }
        if (IsLoadingComplete()) break;
        if (racing) {
            const float groundSpeed = Length2(slot.velocity2.x, slot.velocity2.y);
            // In a race no estimate is made after a jump, for an invalid slot, at rest or above
            // the speed limit.
            if (mFarJump || !slot.valid || groundSpeed == 0.0f || groundSpeed > kMaxPredictSpeed) break;
        }
        const float* basis = slot.predictionBasis;
        for (const TrackStreamingSection* s : mNeeded) {
            const int number = s->number;
            // Just drivable sections that are still missing can leave a hole in the road;
            // activated ones are ready.
            if (s->boundary == nullptr || s->state == kSectionActivated || !N::IsDrivableLetter(number) ||
                !(IsRegularSection(number) || IsAlternateSection(number)))
                continue;
            // Takes the distance now and 0.01 velocities later; the difference gives the closing
            // speed. At 15 units and a closing speed of 60, the estimate 0.2 later is 15 - 12 = 3,
            // below the limit of 5, so the caller should block.
            const float nearNow = BoundaryDistance(*s->boundary, basis[0], basis[1], 999.0f);
            const float nearNext = BoundaryDistance(*s->boundary, basis[0] + 0.01f * basis[2],
                                                    basis[1] + 0.01f * basis[3], 999.0f);
            const float closing = (nearNow - nearNext) / 0.01f;
            best = std::fmin(best, nearNow - 0.2f * closing);
        }
    }
    mLastPrediction = best < 5.0f;
    return mLastPrediction;
}

// ---- memory lending --------------------------------------------------------------------------

bool TrackStreamer::MakeSpaceInPool(int size, bool allowDropping) {
    if (mPool == nullptr) return false;
    // Comes first, so that no section is allocated or loading while memory is taken away.
    BlockUntilLoaded();
    // The largest gap counts, not the sum, since the request needs one piece. Unneeded sections go
    // first, then needed ones if the caller allows it.
    while (mPool->GetLargestFree() < size) {
        TrackStreamingSection* oldest = OldestUnneeded();
        const int freed = oldest != nullptr ? oldest->bytesHeld : 0;
        if (oldest != nullptr) UnloadSection(oldest);
        if (oldest == nullptr || freed == 0) {
            if (!allowDropping) break;
            TrackStreamingSection* drop = ChooseSectionToDrop();
            if (drop == nullptr) break;
            DropNeededSection(drop);
        }
    }
    // Tested again, because the loop can also end with nothing left to remove.
    return mPool->GetLargestFree() >= size;
}

void TrackStreamer::RequestSpaceInPool(int size, UserMemoryCallback callback, void* argument) {
    // The queued requests run when the phase machine finishes, so they wait
    // only while it runs.
    if (mPhase == kLoadingIdle) {
        MakeSpaceInPool(size, true);
        // The callback runs whether or not enough room was made, so it must cope with an
        // allocation that fails.
        if (callback != nullptr) callback(argument);
        return;
    }
    // The new node is the tail, which is why the space request can be written to it right after.
    QueueDeferredCall(nullptr, nullptr);
    // At least 1, because a request of 0 marks an ordinary call and would be skipped.
    mDeferredTail->spaceRequest = size > 0 ? size : 1;
    // Queued behind the request, so room is made before the callback is passed on.
    if (callback != nullptr) QueueDeferredCall(callback, argument);
}

bool TrackStreamer::IsRoomRequestPending() const {
    for (const Deferred* d = mDeferredHead; d != nullptr; d = d->next)
        if (d->spaceRequest > 0) return true;
    return false;
}

// Services loading until no space request is queued. With maxSteps = 10 it makes up to 11 rounds
// and 10 sleeps of 8 ms before giving up; the requests stay queued then.
bool TrackStreamer::WaitForRoomRequests(int maxSteps) {
    for (int step = 0; IsRoomRequestPending(); ++step) {
        ServiceLoading();
        ServiceResourceLoading();
        // Checked before the limit, so success in the last round still counts.
        if (!IsRoomRequestPending()) break;
        if (step >= maxSteps) return false;
        platform::sys::SleepMs(8);
    }
    return true;
}

void* TrackStreamer::AllocateUserMemory(int size, const char* name, int alignmentOffset) {
    // The pool takes the offset in 4-byte words, so 16 bytes become 4; the mask keeps it inside
    // its own bits.
    const uint32_t offsetBits =
        (uint32_t(alignmentOffset / 4) << kMemoryPoolOffsetShift) & kMemoryPoolOffsetMask;
    const uint32_t aligned = (TSMemoryPool::kUnit / 4) << kMemoryPoolAlignmentShift;
    // The size test ignores alignment, so the allocation can still fail and fall through to the
    // main pool.
    if (mPool != nullptr && mPool->GetLargestFree() >= size) {
        if (void* p = PoolMallocImpl(size, name, kPoolNumber | kMemoryPoolFromTop | aligned | offsetBits))
            return p;
    }
    // The streaming pool could not hold it (with its alignment slack): the
    // main pool serves it.
    return PoolMalloc(size, name, kMainPool | aligned | offsetBits);
}

void TrackStreamer::FreeUserMemory(void* block) {
    // Works from the address alone, as the block may have come from either pool.
    FreeInPool(block);
}

bool TrackStreamer::MarkUserBlockBusy(void* address, TSBlockCallback callback) {
    return mPool != nullptr && mPool->MarkUserBlockBusy(address, callback);
}

bool TrackStreamer::MarkUserBlockDone(void* address) {
    return mPool != nullptr && mPool->MarkUserBlockDone(address);
}

void* TrackStreamer::MoveUserBlock(void* address) {
    return mPool != nullptr ? mPool->MoveUserBlock(address) : nullptr;
}

int TrackStreamer::GetUnlentPoolSize() {
    return mPool != nullptr ? mPool->GetUnlentSize() : 0;
}

// ---- listeners and deferred calls ------------------------------------------------------------

void TrackStreamer::AddSectionListener(SectionListener fn) {
    // A null function or one past the capacity is ignored without notice. The same function added
    // twice is called twice.
    if (fn != nullptr && mListenerCount < kMaxListeners) mListeners[mListenerCount++] = fn;
}

void TrackStreamer::AddZoneCallback(ZoneCallback fn) {
    if (fn != nullptr && mZoneCallbackCount < kMaxListeners) mZoneCallbacks[mZoneCallbackCount++] = fn;
}

void TrackStreamer::RemoveZoneCallback(ZoneCallback fn) {
    // Removes the first match; a function added twice needs two calls.
    for (int i = 0; i < mZoneCallbackCount; ++i) {
        if (mZoneCallbacks[i] == fn) {
            // The others keep their order.
            for (int j = i + 1; j < mZoneCallbackCount; ++j)
                mZoneCallbacks[j - 1] = mZoneCallbacks[j];
            mZoneCallbacks[--mZoneCallbackCount] = nullptr;
            return;
        }
    }
}

void TrackStreamer::RemoveSectionListener(SectionListener fn) {
    for (int i = 0; i < mListenerCount; ++i) {
        if (mListeners[i] == fn) {
            // The last listener fills the gap, so the order is not kept: removing A from A, B, C
            // leaves C, B.
            mListeners[i] = mListeners[--mListenerCount];
            mListeners[mListenerCount] = nullptr;
            return;
        }
    }
}

// Appends to the end, so calls run in the order they were queued. Running out of nodes stops the
// program.
void TrackStreamer::QueueDeferredCall(DeferredCall fn, void* argument) {
    Deferred* d = mDeferredFree;
    if (d == nullptr) FatalStop("TrackStreamer: more than %d deferred calls queued\n", kDeferredNodes);
    // The node leaves the free list before its next pointer is overwritten below.
    mDeferredFree = d->next;
    *d = Deferred{nullptr, fn, argument, 0};
    if (mDeferredTail != nullptr)
        mDeferredTail->next = d;
    else
        mDeferredHead = d;
    mDeferredTail = d;
}

// ---- the section tables ------------------------------------------------------------------------

namespace {

// A section larger than the main pool could never be placed anywhere: the
// table is damaged.
bool CheckSection(const TrackStreamingSection& s) {
    // The file index selects a row of mFileNames, and a stored size above the memory size would
    // not fit the block reserved for it.
    return (s.fileIndex == 0 || s.fileIndex == 1) && s.memorySize > 0 && s.discSize > 0 &&
           s.discSize <= s.memorySize && uint32_t(s.memorySize) <= kMainPoolSize && s.fileOffset >= 0;
}

// Gives the whole record's length, which depends on the count in its header: 3 entries make 20 +
// 24 = 44 bytes. 0 means that not even the header fits.
uint32_t GroupSize(const uint8_t* p, uint32_t left) {
    if (left < sizeof(TrackLayoutGroup)) return 0;
    return reinterpret_cast<const TrackLayoutGroup*>(p)->RecordSize();
}

} // namespace

// Links group entries to sections and checks that one read can fill them. Called after the section
// table and after the groups are loaded, because either may come first.
void TrackStreamer::ResolveGroups() {
    const int unit = TSMemoryPool::kUnit;
    for (TrackLayoutGroup* g : mGroups) {
        TrackLayoutGroupEntry* entries = g->Entries();
        bool tiles = g->count > 0;
        int64_t end = 0;
        for (int i = 0; i < g->count; ++i) {
            TrackStreamingSection* s = FindSection(entries[i].number);
            entries[i].section = s;
            if (s == nullptr) tiles = false;
            // A refused group still has its remaining entries looked up, but needs no more checks.
            if (!tiles) continue;
            // A group is read in one piece into its first section's memory:
            // its sections must tile the block from offset 0, each right after
            // the last, unpacked, in stream file 1, and the read must cover
            // them exactly.
            const int64_t at = int64_t(entries[i].offset128) * unit;
            // Places are whole units: a section of 300 bytes takes 384, so the next entry must
            // have an offset of 3 units.
            const int64_t rounded = (int64_t(s->memorySize) + unit - 1) / unit * unit;
            // A section listed twice would be given two blocks.
            for (int k = 0; k < i; ++k)
                if (entries[k].section == s) tiles = false;
            if (at != end || s->fileIndex != 1 || s->discSize != s->memorySize) tiles = false;
            // The group's read must reach the end of the last section but may not go past that
            // section's last unit.
            if (i + 1 == g->count &&
                (int64_t(g->size) < at + s->memorySize || int64_t(g->size) > at + rounded))
                tiles = false;
            end = at + rounded;
        }
        if (!tiles) {
            // Without a section table no number is found, so a message would mean nothing; the
            // check runs again when the table arrives.
            if (mSections != nullptr) {
                char name[sizeof g->name + 1];
                std::memcpy(name, g->name, sizeof g->name);
                name[sizeof g->name] = '\0';
                ConsolePrintf("TrackStreamer: layout group %s refused; its sections load alone\n", name);
            }
            // Null sections make AllocateSectionMemory pass the group over.
            for (int i = 0; i < g->count; ++i)
                entries[i].section = nullptr;
        }
    }
}

int TrackStreamer::LoadSectionTableChunk(ChunkHeader* chunk) {
    TrackStreamer& streamer = Get();
    uint8_t* data = chunk->GetData();
    const uint32_t size = chunk->size;
    switch (chunk->id & kChunkIdMask) {
    case TrackLayoutChunks::kSectionTable: {
        if (!Aligned4(data)) return 0;
        auto* sections = reinterpret_cast<TrackStreamingSection*>(data);
        const uint32_t count = size / sizeof(TrackStreamingSection);
        // Indices are stored as int16_t, with -1 for none.
        if (count > 0x7FFF) return 0;
        // The whole table is checked before anything changes, so a refused one leaves the current
        // table in use.
        for (uint32_t i = 0; i < count; ++i) {
            if (!CheckSection(sections[i])) {
                ConsolePrintf("TrackStreamer: section table refused (record %u)\n", i);
                return 0;
            }
        }
        // The old sections must be unloaded while their records are still the current ones.
        if (streamer.mSections != nullptr) streamer.UnloadAllSections();
        for (uint32_t i = 0; i < count; ++i) {
            TrackStreamingSection& s = sections[i];
            // The records are used in place, so their run-time fields hold whatever the chunk
            // contained and have to be set.
            s.rendererScratch = 0;
            s.neededMask = 0;
            s.state = kSectionNotInMemory;
            s.lastNeededFrame = 0;
            s.deactivatedRenderFrame = 0;
            s.loadedFrame = 0;
            s.priorityKey = 0;
            s.memory = nullptr;
            s.group = nullptr;
            s.bytesHeld = 0;
            s.boundary = TrackSectionLayout::Get().FindBoundaryBySection(s.number);
        }
        streamer.mSections = sections;
        streamer.mSectionCount = int(count);
        streamer.mNeeded.clear();
        // A section is listed at most once, so the list fits without growing.
        streamer.mNeeded.reserve(count);
        streamer.mFailed.assign(count, 0);
        streamer.mIndexByNumber.assign(kIndexedNumbers, -1);
        // Runs backward so that for a repeated number the first record ends up in the index, as in
        // the linear search.
        for (int i = int(count); i-- > 0;) {
            const int n = sections[i].number;
            if (n >= 0 && n < kIndexedNumbers) streamer.mIndexByNumber[size_t(n)] = int16_t(i);
        }
        streamer.ResolveGroups();
        return 1;
    }
    case TrackLayoutChunks::kOtherTable:
        streamer.mOtherTable = data;
        return 1;
    case TrackLayoutChunks::kOtherRecords:
        streamer.mOtherRecords = data;
        // The records are 16 bytes each; a partial one at the end is not counted.
        streamer.mOtherRecordCount = int(size / 16);
        return 1;
    case TrackLayoutChunks::kLayoutGroups: {
        std::vector<TrackLayoutGroup*> groups;
        uint32_t at = 0;
        while (at < size) {
            // Alignment first: the group's header is read in place.
            const uint32_t record = Aligned4(data + at) ? GroupSize(data + at, size - at) : 0;
            // Refuses a record that runs past the chunk. It also ensures progress, as an accepted
            // record is at least 20 bytes long.
            if (record == 0 || record > size - at) {
                ConsolePrintf("TrackStreamer: layout groups refused\n");
                return 0;
            }
            groups.push_back(reinterpret_cast<TrackLayoutGroup*>(data + at));
            at += record;
        }
        // Replaced after the whole chunk has been checked.
        streamer.mGroups = std::move(groups);
        streamer.mGroupChunk = data;
        streamer.ResolveGroups();
        return 1;
    }
    default:
        return 0;
    }
}

int TrackStreamer::UnloadSectionTableChunk(ChunkHeader* chunk) {
    TrackStreamer& streamer = Get();
    const uint8_t* data = chunk->GetData();
    switch (chunk->id & kChunkIdMask) {
    case TrackLayoutChunks::kSectionTable:
        // If another table has taken over since, unloading the old chunk must not disturb it.
        if (streamer.mSections == reinterpret_cast<const TrackStreamingSection*>(data)) {
            // Needs the records, so it comes before the pointer is cleared.
            streamer.UnloadAllSections();
            streamer.mSections = nullptr;
            streamer.mSectionCount = 0;
            streamer.mNeeded.clear();
            streamer.mFailed.clear();
            streamer.mIndexByNumber.clear();
        }
        return 1;
    case TrackLayoutChunks::kOtherTable:
        if (streamer.mOtherTable == data) streamer.mOtherTable = nullptr;
        return 1;
    case TrackLayoutChunks::kOtherRecords:
        if (streamer.mOtherRecords == data) {
            streamer.mOtherRecords = nullptr;
            streamer.mOtherRecordCount = 0;
        }
        return 1;
    case TrackLayoutChunks::kLayoutGroups:
        if (streamer.mGroupChunk == data) {
            // A group read still in flight names its group record.
            while (streamer.mPendingReads > 0) {
                ServiceResourceLoading();
                if (streamer.mPendingReads > 0) platform::sys::SleepMs(1);
            }
            // The group records vanish with the chunk. A section that was allocated for a group is
            // then read alone.
            for (int i = 0; i < streamer.mSectionCount; ++i)
                streamer.mSections[i].group = nullptr;
            streamer.mGroups.clear();
            streamer.mGroupChunk = nullptr;
        }
        return 1;
    default:
        return 0;
    }
}

namespace {
// The same two functions serve all four chunk ids and tell them apart by the id in the chunk
// header.
ChunkLoader sSectionTableLoader(TrackLayoutChunks::kSectionTable, &TrackStreamer::LoadSectionTableChunk,
                                &TrackStreamer::UnloadSectionTableChunk);
ChunkLoader sOtherTableLoader(TrackLayoutChunks::kOtherTable, &TrackStreamer::LoadSectionTableChunk,
                              &TrackStreamer::UnloadSectionTableChunk);
ChunkLoader sOtherRecordsLoader(TrackLayoutChunks::kOtherRecords, &TrackStreamer::LoadSectionTableChunk,
                                &TrackStreamer::UnloadSectionTableChunk);
ChunkLoader sLayoutGroupLoader(TrackLayoutChunks::kLayoutGroups, &TrackStreamer::LoadSectionTableChunk,
                               &TrackStreamer::UnloadSectionTableChunk);
} // namespace
