/*
 * Works out where the maps pan, which hub or tier a push selects and how a race's distance reads,
 * and runs the preview picture. The pan, search, tier and distance functions keep no state; the
 * animators hold the moving position and zoom. For the preview, Request starts or queues a
 * texture, Start hands it to the loader, and OnLoaded passes the result to Completed, which shows
 * it or starts the queued one. One loader, held in gLoader, serves the preview and the callers of
 * FEMapTextures().
 */
#include "frontend/screens/career/FEMapView.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"

#include "core/MemoryPool.h"
#include "files/ResourceFile.h"
#include "render/resources/StreamingPacks.h"

#include <cmath>

namespace {

// Where raceDayListed is false the raceDay entry is only a zero filler, and FEMapPanTarget gives
// the race-day default instead.
struct PanRow {
    FEMapTarget career;
    FEMapTarget raceDay;
    bool raceDayListed;
};

constexpr FEMapTarget kCareerDefault = {1.36f, 0.5f, 1.0f};
constexpr FEMapTarget kRaceDayDefault = {1.15f, 0.505f, 1.1f};

// Groups 2 to 11 (group 1 keeps the default).
constexpr PanRow kPanRows[10] = {
    {{0.85f, 0.5f, 1.0f}, {0.89f, 0.505f, 1.1f}, true},
    {{0.7f, 0.5f, 1.0f}, {0.38f, 0.505f, 1.1f}, true},
    {{0.32f, 0.5f, 0.96f}, {0.1f, 0.505f, 1.1f}, true},
    {{0.0f, 0.5f, 0.96f}, {-0.24f, 0.505f, 1.1f}, true},
    {{-0.2f, 0.5f, 0.96f}, {}, false},
    {{-0.5f, 0.55f, 0.93f}, {}, false},
    {{-0.5f, 0.55f, 0.93f}, {}, false},
    {{-0.6f, 0.55f, 0.93f}, {}, false},
    {{-0.6f, 0.55f, 0.93f}, {}, false},
    {{-0.75f, 0.55f, 0.93f}, {}, false},
};

constexpr uint32_t kKilometres = 0x61279603u;
constexpr uint32_t kMiles = 0x49870DB2u;
constexpr float kMilesPerKilometre = 0.621504f;

// Calls done inside Load, so a caller must have its own state in order before it calls Load.
class ImmediateLoader final : public FEMapTextureLoader {
public:
    void Load(uint32_t, Done done, void* argument) override { done(argument); }
    void Release(uint32_t) override {}
};
ImmediateLoader gImmediate;
FEMapTextureLoader* gLoader = &gImmediate;

} // namespace

FEMapTarget FEMapPanTarget(int group, bool raceDayMap) {
    if (group < 2 || group > 11) return raceDayMap ? kRaceDayDefault : kCareerDefault;
    // Group 2 is row 0. Group 5 on the race-day map reads row 3 and pans to x -0.24; group 6 has
    // no race-day entry and gets x 1.15.
    const PanRow& row = kPanRows[group - 2];
    if (!raceDayMap) return row.career;
    return row.raceDayListed ? row.raceDay : kRaceDayDefault;
}

// --- the directional search -------------------------------------------------

FEMapSearch FEMapSearchParameters(bool raceDayMap, bool fromGateHub) {
    FEMapSearch s = raceDayMap ? FEMapSearch{0.72f, 100.0f, 150.0f} : FEMapSearch{0.95f, 40.0f, 600.0f};
    // The wide radius, 600 or 150, holds only when leaving a gate hub; from other hubs both maps
    // search within 92.5.
    if (!fromGateHub) s.radius = 92.5f;
    return s;
}

int FEMapFindInDirection(float x, float y, float stickX, float stickY, const FEMapCandidate* candidates,
                         int count, const FEMapSearch& search) {
    const float stick = std::sqrt(stickX * stickX + stickY * stickY);
    // Written as a negated comparison so that a stick that is not a number is refused too.
    if (!(stick >= 0.95f) || !std::isfinite(stick) || !std::isfinite(x) || !std::isfinite(y) ||
        candidates == nullptr)
        return -1;
    const float ux = stickX / stick, uy = stickY / stick;
    int best = -1;
    // The first candidate has only the search limits to pass: -2 lies below any cosine, and the
    // radius itself is the first distance to beat.
    float bestDot = -2.0f, bestDistance = search.radius;
    for (int i = 0; i < count; ++i) {
        const FEMapCandidate& c = candidates[i];
        if (!c.selectable) continue;
        const float dx = c.x - x, dy = c.y - y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // A hub on the starting point has no direction; positions that are
        // not finite never take part.
        if (!std::isfinite(distance) || distance <= 0.0f) continue;
        // The cosine of the angle between the push and the hub: 1 is straight ahead, and the
        // career map's 0.95 allows about 18 degrees to either side.
        const float dot = (dx * ux + dy * uy) / distance;
        // A later hub replaces the held one only if it is at least as well aligned and strictly
        // nearer. With 0.96 at distance 50 held, 0.99 at distance 60 does not take over.
        if (dot >= search.minAlignment && dot >= bestDot && distance < bestDistance &&
            std::fabs(dy) < search.maxVertical) {
            best = i;
            bestDot = dot;
            bestDistance = distance;
        }
    }
    return best;
}

int FEMapNextTier(const FEMapTierStep* tiers, int count, int current) {
    if (tiers == nullptr || current < 0 || current >= count) return -1;
    // Takes the first match by list position, not the closest index, and does not wrap round at
    // the end.
    for (int i = current + 1; i < count; ++i)
        if (tiers[i].index > tiers[current].index && tiers[i].gateSelectable) return i;
    return -1;
}

int FEMapPreviousTier(const FEMapTierStep* tiers, int count, int current) {
    if (tiers == nullptr || current < 0 || current >= count) return -1;
    for (int i = current - 1; i >= 0; --i)
        if (tiers[i].index < tiers[current].index && tiers[i].gateReachableBack) return i;
    return -1;
}

// --- animators ---------------------------------------------------------------

FEMapAnimators::FEMapAnimators() {
    for (HermiteAxis2* animator : {&mPosition, &mZoom})
        for (HermiteAxis& axis : animator->axis)
            axis.duration = kDuration;
}

void FEMapAnimators::SetTarget(const FEMapTarget& target, bool animatePan, bool animateZoom) {
    auto apply = [](HermiteAxis2& animator, float x, float y, bool animate) {
        if (animate) {
            animator.SetTarget(x, y);
            return;
        }
        const float v[2] = {x, y};
        for (int i = 0; i < 2; ++i) {
            HermiteAxis& axis = animator.axis[i];
            // Value and target are set together and the motion flags cleared, so a snapped pair
            // does not count for IsMoving.
            axis.value = axis.target = v[i];
            axis.velocity = 0.0f;
            axis.restart = axis.running = false;
        }
    };
    apply(mPosition, target.x, target.y, animatePan);
    // Both zoom axes get the same target, which is why Current can keep the first and drop the
    // second.
    apply(mZoom, target.zoom, target.zoom, animateZoom);
}

void FEMapAnimators::Advance(float frameSeconds) {
    mPosition.Advance(frameSeconds);
    mZoom.Advance(frameSeconds);
}

bool FEMapAnimators::IsMoving() const {
    for (const HermiteAxis2* animator : {&mPosition, &mZoom})
        for (const HermiteAxis& axis : animator->axis)
            if (axis.running || axis.restart) return true;
    return false;
}

FEMapTarget FEMapAnimators::Current() const {
    FEMapTarget t{};
    mPosition.GetValue(t.x, t.y);
    float zoomY = 0.0f;
    mZoom.GetValue(t.zoom, zoomY);
    return t;
}

void FEMapAnimators::GroupCentre(float* x, float* y) const {
    const FEMapTarget t = Current();
    if (x != nullptr) *x = (t.x - 0.5f) * 640.0f;
    if (y != nullptr) *y = (t.y - 0.5f) * 480.0f;
}

// --- distance ----------------------------------------------------------------

FEMapDistance FEMapRaceDistance(int32_t metres, bool metric) {
    // The integer division drops the last two digits: 12,345 m gives 123, then 12.3 km. Miles are
    // taken from that truncated figure, about 7.64 here, and are not rounded again.
    const float kilometres = float(metres / 100) / 10.0f;
    if (metric) return {kilometres, kKilometres};
    return {kilometres * kMilesPerKilometre, kMiles};
}

// --- the preview picture -----------------------------------------------------

void SetFEMapTextureLoader(FEMapTextureLoader* loader) {
    gLoader = loader != nullptr ? loader : &gImmediate;
}

FEMapTextureLoader& FEMapTextures() {
    return *gLoader;
}

void FEMapStreamingTextures::Load(uint32_t texture, Done done, void* argument) {
    // Every load request in use: the load is answered as done all the same
    // (later, as a load would be), so that no waiter waits for ever.
    if (render::eLoadStreamingTextures(&texture, 1, done, argument, kMainPool, -1) == nullptr && done != nullptr)
        QueueDeferredCallback(done, argument);
}

void FEMapStreamingTextures::Release(uint32_t texture) {
    render::eUnloadStreamingTextures(&texture, 1);
}

// What a load carries back: the panel while it lives (cleared when it goes)
// and the texture.
struct FEMapPreview::Ticket {
    FEMapPreview* panel;
    uint32_t texture;
};

FEMapPreview::~FEMapPreview() {
    // A load still out finds no panel and releases its texture.
    if (mTicket != nullptr) mTicket->panel = nullptr;
    // Covers only a finished texture; while one loads, mLoaded is kNone.
    if (mLoaded != kNone) gLoader->Release(mLoaded);
}

void FEMapPreview::Request(uint32_t texture) {
    if (mLoading != kNone) {
        // A single slot: with A loading, a request for B and then C leaves only C waiting. Asking
        // again for A queues A, and Completed then finds it already loaded.
        mQueued = texture;
        return;
    }
    if (texture == mLoaded) {
        if (mImage != nullptr) {
            FEngSetTextureHash(mImage, texture);
            FEngSetVisible(mImage, true);
        }
        return;
    }
    Start(texture);
}

void FEMapPreview::Start(uint32_t texture) {
    // The image is hidden before its texture is released, so that it does not go on showing one
    // that has been given back.
    if (mImage != nullptr) {
        FEngSetTextureHash(mImage, kNone);
        FEngSetVisible(mImage, false);
    }
    if (mLoaded != kNone) gLoader->Release(mLoaded);
    mLoaded = kNone;
    // mLoading and mTicket must be set before Load: the immediate loader runs Completed inside the
    // call, and setting them afterwards would leave the panel loading for ever.
    mLoading = texture;
    mTicket = new Ticket{this, texture};
    gLoader->Load(texture, &OnLoaded, mTicket);
}

void FEMapPreview::OnLoaded(void* argument) {
    Ticket* ticket = static_cast<Ticket*>(argument);
    FEMapPreview* panel = ticket->panel;
    const uint32_t texture = ticket->texture;
    delete ticket;
    if (panel == nullptr) {
        gLoader->Release(texture);
        return;
    }
    panel->mTicket = nullptr;
    panel->Completed(texture);
}

void FEMapPreview::Completed(uint32_t texture) {
    mLoaded = texture;
    mLoading = kNone;
    if (mQueued != kNone) {
        const uint32_t next = mQueued;
        // Emptied before Start, which may complete within the call and come back here.
        mQueued = kNone;
        // A texture overtaken by a newer request is never shown; Start releases it as the loaded
        // one. If the queued texture is the one just loaded, it is shown below.
        if (next != mLoaded) {
            Start(next);
            return;
        }
    }
    if (mImage != nullptr) {
        FEngSetTextureHash(mImage, texture);
        FEngSetVisible(mImage, true);
    }
}
