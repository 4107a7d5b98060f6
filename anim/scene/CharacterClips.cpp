/*
 * Turns scene time into controller positions for characters, shares ground heights between them,
 * and steps the performance-capture frame. Collect gathers an owner's clips, then each Advance
 * maps the sequence time onto a clip through PositionClips, which calls SelectClip when a clip
 * runs out, and evaluates the controller. The ground functions share one cache that has to be
 * marked dirty for fresh heights. The UCap functions change the most recently constructed capture
 * entity, and its next SetPosition turns those settings into the frame and blend weight that the
 * bound model reads.
 */
#include "anim/scene/CharacterClips.h"

#include "anim/AnimController.h"
#include "anim/qzgl4/FnAnim.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/Random.h"
#include "render/handoff/FrameHandOff.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>

using QZGL4Anim::RdU16;
using QZGL4Anim::RdU32;

// ---- clip sequencer --------------------------------------------------------------------

float ClipSequencer::A(int i) const {
    // Clip fields count frames at 30 per second, while the sequencer works in seconds: 45 becomes
    // 1.5.
    return static_cast<float>(RdU16(clips[i] + 4)) / 30.0f;
}
float ClipSequencer::B(int i) const {
    return static_cast<float>(RdU16(clips[i] + 6)) / 30.0f;
}
float ClipSequencer::C(int i) const {
    return static_cast<float>(RdU16(clips[i] + 8)) / 30.0f;
}

// Counts first so the list can be allocated at its exact size, then fills it, relying on Release
// having set count to 0. The entries point into events, which must outlive the list. playType has
// to be set beforehand, as it decides the start.
void ClipSequencer::Collect(const uint8_t* events, int n, uint32_t owner) {
    Release();
    int found = 0;
    for (int i = 0; i < n; ++i)
        if (RdU32(events + i * kSceneClipBytes) == owner) ++found;
    if (found > 0) {
        clips = static_cast<const uint8_t**>(
            QZGL4Anim::LibAlloc(static_cast<uint32_t>(found) * sizeof(uint8_t*), "Character clip list"));
        for (int i = 0; i < n; ++i)
            if (RdU32(events + i * kSceneClipBytes) == owner) clips[count++] = events + i * kSceneClipBytes;
    }
    sequenceTime = 0;
    current = count > 0 ? 0 : -1;
    PositionClips(0);
    if (playType == kThenRandom) RandomStart();
}

void ClipSequencer::Release() {
    // The size passed to LibFree comes from count, so count is cleared afterwards.
    QZGL4Anim::LibFree(clips, static_cast<uint32_t>(count) * sizeof(uint8_t*));
    clips = nullptr;
    count = 0;
    current = -1;
}

void ClipSequencer::PositionClips(float x) {
    sequenceTime = x;
    if (current < 0 || current >= count) return;
    float offset = 0;
    switch (playType) {
    case kSequential: {
        float sum = 0;
        int hit = -1;
        for (int i = 0; i < count; ++i) {
            // The first clip whose window from A to B + C holds x wins, so a time shared by two
            // windows stays with the earlier clip. The offset is x less the lengths of the clips
            // before it.
            if (A(i) <= x && x <= (RdU16(clips[i] + 8) + RdU16(clips[i] + 6)) / 30.0f) {
                hit = i;
                break;
            }
            sum += C(i);
        }
        if (hit >= 0) {
            current = hit;
            offset = x - sum;
        } else {
            // No window holds x, so the current clip is held at its end.
            finished = 1;
            offset = C(current);
        }
        break;
    }
    case kLoopOne:
        offset = FModPositiveTrunc(x, C(current));
        break;
    case kThenClipOne:
        // SelectClip restarts sequenceTime, so the offset below is taken from that and not from x.
        // Once clip 1 runs out it is selected again and so repeats; a single clip wraps to index
        // 0.
        if (x > C(current)) SelectClip(1);
        if (current < 0) return;
        offset = FModPositiveTrunc(sequenceTime, C(current));
        break;
    default:
        // A draw of 0.5 with three clips gives floor(1.5), clip 1. The same clip may be drawn
        // again.
        if (x > C(current))
            SelectClip(
                static_cast<int>(std::floor(PresentationRandomFloat(0.99f) * static_cast<float>(count))));
        if (current < 0) return;
        offset = FModPositiveTrunc(sequenceTime, C(current));
        break;
    }
    offset += A(current);
    // Back from seconds to frames, scaled by the rate: 0.5 s into a clip with A = 20 at rate 0.5
    // gives 35 * 0.5 = 17.5.
    if (controller != nullptr) controller->position = controller->rate * offset * 30.0f;
}

// Negative indices are ignored and those past the end wrap to clip 0. Sequential play resumes at
// the clip's B, because its time runs across all clips; other types start at 0. A valid selection
// moves the controller at the next PositionClips.
void ClipSequencer::SelectClip(int a) {
    if (a < 0) return;
    if (a >= count) a = 0;
    if (current >= 0) {
        current = a;
        sequenceTime = playType == kSequential && current < count ? B(current) : 0.0f;
    }
    if (current < 0 || current >= count) {
        current = -1;
        if (controller != nullptr) controller->position = controller->length;
    }
}

float ClipSequencer::JumpToSecondClip() {
    SelectClip(count < 2 ? 0 : 1);
    return current >= 0 ? B(current) : -1.0f;
}

// The selection runs under the old play type, so a loop entered from sequential play starts from
// B(a) and not from 0.
void ClipSequencer::PlayClipLooped(int a) {
    SelectClip(a);
    playType = kLoopOne;
}

void ClipSequencer::PlayClipsFrom(int a) {
    // Set before SelectClip, which then starts the time at B(a).
    playType = kSequential;
    SelectClip(a);
}

void ClipSequencer::RandomStart() {
    if (count <= 0) return;
    SelectClip(static_cast<int>(std::floor(PresentationRandomFloat(0.99f) * static_cast<float>(count))));
    if (current < 0) return;
    // The tiny fallback keeps the random range above zero for a clip of no length.
    PositionClips(PresentationRandomFloat(C(current) > 0 ? C(current) : 1e-6f));
}

void ClipSequencer::Advance(float dt) {
    sequenceTime += dt;
    if (controller == nullptr) return;
    if (count > 0) {
        PositionClips(sequenceTime);
        // PositionClips has already set the absolute position, so advancing by dt here would count
        // the step twice.
        controller->Advance(0);
    } else {
        controller->Advance(dt);
    }
    controller->Evaluate(true);
}

// ---- description rules ------------------------------------------------------------------

uint32_t CharacterControllerFlags(uint32_t play, bool namedSkeleton) {
    uint32_t f = 0;
    if (play & 0x40)
        f |= 0x60;
    else if (play & 0x20)
        f |= 0x20;
    f |= (play & 0x10) ? 0x10 : 0x8;
    f |= play & (0x80 | 0x100 | 0x200 | 0x400);
    f |= namedSkeleton ? 0x1 : 0x2;
    return f | 0x80;
}

float CharacterRate(float described, bool alternativeOnNamedSkeleton) {
    // The default applies before the halving, so a described 0 with the alternative channel gives
    // 0.5.
    float rate = described == 0.0f ? 1.0f : described;
    if (alternativeOnNamedSkeleton) rate *= 0.5f;
    return rate;
}

CharacterTypeInfo CharacterTypeForSkeleton(uint32_t key) {
    static const char* const kStartLine[] = {
        "FGirl3Askl",   "FGirl1Askl",   "FGirl1Bskl",   "FGirl2Askl",   "FGirl2Bskl",   "RaceOfficial01Skel",
        "FGirl3AsklSD", "FGirl1AsklSD", "FGirl1BsklSD", "FGirl2AsklSD", "FGirl2BsklSD", "RO01SkelSD"};
    for (const char* name : kStartLine)
        if (StringHash(name) == key) return {0, true, false};
    if (key == StringHash("FlagMSkel01")) return {12, false, false};
    if (key == StringHash("TSSkel01")) return {1, false, true};
    if (key == StringHash("HUBSkel01")) return {2, true, false};
    if (key == StringHash("Bip28")) return {10, false, false};
    if (key == StringHash("Bip38")) return {7, false, false};
    // An unlisted skeleton still casts the blob shadow.
    return {-1, true, false};
}

// ---- ground heights ---------------------------------------------------------------------

uint32_t gSceneDirtyWords[kGroundCacheSize];
float gSceneGroundHeights[kGroundCacheSize];

void MarkSceneGroundDirty() {
    for (uint32_t& w : gSceneDirtyWords)
        w = 1;
}

namespace {
class WorldGround final : public CharacterGround {
public:
    bool FindHeight(const Vector3& p, float* height) override { return FindWorldHeight(p, *height, nullptr); }
};
WorldGround gWorldGround;
CharacterGround* gGround = &gWorldGround;
} // namespace

// The pointer is kept without ownership, so an installed ground must outlive its use.
void InstallCharacterGround(CharacterGround* ground) {
    gGround = ground != nullptr ? ground : &gWorldGround;
}

bool CharacterFindGround(const Vector3& p, float* height) {
    return gGround->FindHeight(p, height);
}

bool CharacterGroundHeight(int index, const float* b, float* height) {
    if (index < 0 || index >= kGroundCacheSize) return false;
    // Index 0 queries on each call. For other indices the first successful query clears the word,
    // and later callers get that height whatever their own position. A failed query leaves the
    // word dirty, so the next caller tries again.
    if (index == 0 || gSceneDirtyWords[index] != 0) {
        float h = 0;
        // A bone at (3, 4, 1) queries from (-4, 3, 3).
        if (!gGround->FindHeight(Vector3{-b[1], b[2] + 2.0f, b[0]}, &h)) return false;
        gSceneDirtyWords[index] = 0;
        gSceneGroundHeights[index] = h;
    }
    *height = gSceneGroundHeights[index];
    return true;
}

// ---- performance capture ---------------------------------------------------------------------

namespace {
CUCapAnimEntity* gUCap = nullptr;
}

CUCapAnimEntity::CUCapAnimEntity() {
    gUCap = this;
}
CUCapAnimEntity::~CUCapAnimEntity() {
    if (model != nullptr) model->frameBlock = nullptr;
    // Destroying an older entity must not unregister a newer one.
    if (gUCap == this) gUCap = nullptr;
}

CUCapAnimEntity* LiveUCapEntity() {
    return gUCap;
}

bool CUCapAnimEntity::Init(const AnimEntityDescription& d, render::SpaceNode*) {
    ownerKey = d.ownerKey;
    sequenceId = d.captureSequenceId;
    kind = kCapture;
    return true;
}

void CUCapAnimEntity::BindModel(UCapModel* m) {
    if (model != nullptr) model->frameBlock = nullptr;
    model = m;
    if (m == nullptr) {
        bound = false;
        frameCount = 0;
        return;
    }
    // The model reads the blend frame and weight through this same pointer, so shownFrame,
    // blendSourceFrame and blendWeight must keep their order and layout.
    m->frameBlock = &shownFrame;
    BindCapture(m->frameCount);
}

void CUCapAnimEntity::Release() {
    // The render thread may be reading the frame block.
    if (model != nullptr) render::WaitForRenderThreadIdle();
    if (model != nullptr) model->frameBlock = nullptr;
    model = nullptr;
    bound = false;
    shownFrame = 0;
    blendSourceFrame = 0;
    blendWeight = 0;
}

void CUCapAnimEntity::BindCapture(uint16_t frames) {
    bound = true;
    frameCount = frames;
}

void CUCapAnimEntity::Advance(float dt) {
    time += dt;
    SetPosition(time);
}

void CUCapAnimEntity::SetPosition(float t) {
    if (!bound || frameCount == 0) return;
    time = t;
    const int32_t count = frameCount;
    if (!paused) {
        // With 100 frames, startFrame 90 and t = 0.5, frame 105 wraps to 5.
        int32_t f = startFrame + QZGL4Anim::TruncTime(t * 30.0f);
        if (f < 0) f = count - f;
        f %= count;
        currentFrame = f;
        shownFrame = static_cast<uint16_t>(f);
    }
    // A blend keeps running while playback is paused. Time moved back before its start cancels it.
    if (blendDuration > 0) {
        const float u = t - blendStart;
        if (u < 0) {
            blendDuration = 0;
            blendWeight = 0;
        } else if (u <= blendDuration) {
            // A blend from frame 40 over 0.5 s has, after 0.25 s, weight 0.5 and source frame 47.
            blendWeight = u / blendDuration;
            // Kept within the capture whatever frame the event named.
            const int32_t source = (blendFrom + QZGL4Anim::TruncTime(u * 30.0f)) % count;
            blendSourceFrame = static_cast<uint16_t>(source < 0 ? source + count : source);
        } else {
            // The shown frame continues from the blend's source frame.
            startFrame = blendSourceFrame - QZGL4Anim::TruncTime(t * 30.0f);
            blendDuration = 0;
            blendWeight = 0;
        }
    }
}

void UCapSetFrame(int frame) {
    CUCapAnimEntity* e = gUCap;
    if (e == nullptr) return;
    e->paused = 0;
    if (frame < 0) {
        e->startFrame = 0;
    } else {
        const int last = e->frameCount > 0 ? e->frameCount - 1 : 0;
        // Subtracting the elapsed frames makes the present time land on the requested frame: at 2
        // s, frame 10 needs startFrame -50. The shown frame follows at the next SetPosition.
        e->startFrame = (frame < last ? frame : last) - QZGL4Anim::TruncTime(e->time * 30.0f);
    }
}

// Records the request for SetPosition to carry out. A duration of zero or less starts no blend.
void UCapStartBlend(int fromFrame, float duration) {
    CUCapAnimEntity* e = gUCap;
    if (e == nullptr) return;
    e->blendFrom = fromFrame;
    e->blendDuration = duration;
    e->blendStart = e->time;
}

void UCapPause(int frame) {
    CUCapAnimEntity* e = gUCap;
    if (e == nullptr) return;
    e->paused = 1;
    // The renderer reads the shown frame from the capture: a frame past its
    // end wraps as playback does.
    if (frame >= 0) e->shownFrame = static_cast<uint16_t>(e->frameCount > 0 ? frame % e->frameCount : 0);
}
