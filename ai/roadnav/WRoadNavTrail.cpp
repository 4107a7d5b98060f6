// The navigator's look-ahead trail: samples of the drivable corridor dropped
// every 3 m into a ring of 78, and the tracking of the owner car along them.
#include "ai/roadnav/WRoadNav.h"

#include "game/sim/Simable.h"
#include "vehicle/behavior/IVehicle.h"

#include <cmath>
#include <new>

namespace {

// u outside 0..1 extrapolates, which TrackVehicle relies on when the car is still behind the first
// sample's plane.
float Lerp(float a, float b, float u) {
    return a + (b - a) * u;
}

// The comparisons send NaN to 0, and adding 0.5 rounds to the nearest step, so 0.5 becomes 32768.
uint16_t PackParameter(float t) {
    const float clamped = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    return uint16_t(clamped * 65535.0f + 0.5f);
}

} // namespace

void WRoadNav::SetTrailEnabled(bool on) {
    if (on && trail == nullptr) {
        // Header and samples share one block, so a single delete releases both. If the allocation
        // fails, trail stays null while hasTrail still becomes 1, which is why DropSample and
        // TrackVehicle test both.
        void* block = ::operator new(sizeof(WRoadNavCookieRing) + sizeof(WRoadNavCookie) * kTrailCapacity,
                                     std::nothrow);
        if (block != nullptr) {
            auto* ring = static_cast<WRoadNavCookieRing*>(block);
            *ring = WRoadNavCookieRing{0, -1, kTrailCapacity, 0};
            trail = mOwnedTrail = ring;
        }
    }
    hasTrail = on ? 1 : 0;
    restartFlag = 1;
    aheadCursor = 0;
}

void WRoadNav::AttachTrailStore(WRoadNavCookieRing* store) {
    // The owned block is freed when another store, or null, replaces it. Passing the owned block
    // itself back keeps it alive.
    if (mOwnedTrail != nullptr && store != mOwnedTrail) {
        ::operator delete(mOwnedTrail);
        mOwnedTrail = nullptr;
    }
    trail = store;
    hasTrail = store != nullptr ? 1 : 0;
    restartFlag = 1;
    aheadCursor = 0;
}

void WRoadNav::ResetTrail() {
    if (trail != nullptr) trail->Clear();
    restartFlag = 1;
    // Both cursors count from the oldest sample, so they mean nothing once the ring is emptied.
    aheadCursor = passedCursor = 0;
}

void WRoadNav::RestartTrail() {
    ResetTrail();
    // With the ring empty there is no newest sample to measure from, so a valid navigator drops
    // one at once whatever the spacing.
    DropSample(3.0f);
}

void WRoadNav::DropSample(float spacing) {
    if (!IsValid() || !hasTrail || trail == nullptr) return;
    float c = 0.0f;
    if (const WRoadNavCookie* newest = trail->Newest()) {
        const float dx = position.x - newest->centreX, dy = position.y - newest->centreY,
                    dz = position.z - newest->centreZ;
        c = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float l = std::hypot(leftEdge.x - newest->leftX, leftEdge.z - newest->leftZ);
        const float r = std::hypot(rightEdge.x - newest->rightX, rightEdge.z - newest->rightZ);
        // The outer edge of a bend can trigger a sample before the centre does: centre moved 2 m
        // and right edge 3.2 m still passes a spacing of 3.
        if (std::fmax(c, std::fmax(l, r)) < spacing) return;
        // Turned back by more than about 172 degrees: the trail starts again.
        const float flat = std::hypot(dx, dz);
        if (c > 0.0f && flat > 0.0f) {
            const float cosine = (newest->forwardX * dx + newest->forwardZ * dz) / flat;
            if (cosine < -0.99f) {
                ResetTrail();
                c = 0.0f;
            }
        }
    }
    // Read after the possible reset above, so a restarted trail also begins with distance 0.
    const bool first = trail->count == 0;
    WRoadNavCookie sample{};
    sample.leftX = leftEdge.x;
    sample.leftZ = leftEdge.z;
    sample.rightX = rightEdge.x;
    sample.rightZ = rightEdge.z;
    // Forward is the left-to-right vector turned a quarter turn in the x-z plane: left (0, 0) and
    // right (4, 0) give (0, 4), which points along +z.
    sample.SetForward(-(rightEdge.z - leftEdge.z), rightEdge.x - leftEdge.x);
    sample.distance = first ? 0.0f : c;
    sample.curvature = curvature;
    sample.centreX = position.x;
    sample.centreY = position.y;
    sample.centreZ = position.z;
    // Lateral is asked of the sample itself, so the offsets come after its forward and centre have
    // been filled in.
    sample.leftOffset = sample.Lateral(leftEdge.x, leftEdge.z);
    sample.rightOffset = sample.Lateral(rightEdge.x, rightEdge.z);
    sample.parameter = PackParameter(t);
    // The top bit holds the direction and the low 15 bits the segment: segment 5 with a nonzero
    // direction packs to 0x8005.
    sample.location = uint16_t((direction != 0 ? 0x8000u : 0u) | (uint32_t(segment) & 0x7FFFu));
    if (first) currentSample = sample;
    // Pushing into a full ring drops the oldest sample and moves the others down one index. The
    // cursors step back with them to stay on the same samples; one already at 0 stays there.
    if (trail->IsFull()) {
        if (aheadCursor > 0) --aheadCursor;
        if (passedCursor > 0) --passedCursor;
    }
    trail->Push(sample);
}

// Works in three steps: find the last sample the car has passed, blend it with the next one into
// currentSample, then move aheadCursor on to the first sample far enough in front.
void WRoadNav::TrackVehicle(bool, bool) {
    if (!hasTrail || trail == nullptr || trail->count == 0 || vehicle == nullptr) return;
    const ISimable* simable = vehicle->GetSimable();
    if (vehicle->GetAI() == nullptr || simable == nullptr || simable->GetRigidBody() == nullptr) return;
    const Vector3 car = vehicle->GetPosition();
    const float vx = car.x, vz = car.z;
    const int count = trail->count;
    // The trail may have become shorter since the last call. The count is at least 1 here, so the
    // cursor ends on a real sample.
    if (passedCursor >= count) passedCursor = count - 1;

    float window = 2.0f;
    const float cap = pathMode == kPathLanes ? 4.0f : 8.0f;
    const float margin = pathMode == kPathLanes ? 1.5f : 1.0f;
    auto along = [&](const WRoadNavCookie& s) {
        return s.forwardX * (vx - s.centreX) + s.forwardZ * (vz - s.centreZ);
    };
    // Taken before the loop because the car may be behind every sample plane; fP is then negative
    // and the loop leaves it unchanged.
    float fP = along(*trail->Get(passedCursor));
    for (int i = passedCursor; i < count; ++i) {
        const WRoadNavCookie& s = *trail->Get(i);
        const float f = along(s);
        if (f >= 0.0f) {
            passedCursor = i;
            fP = f;
            const float a = s.Lateral(vx, vz);
            const float e = std::fmax(a - s.rightOffset, s.leftOffset - a);
            // A car outside the corridor gets a longer search. Outside lane mode, 1.5 m past an
            // edge turns the window of 2 into 2 * 2.5 + 2 = 7; the next passed sample would take
            // it beyond the cap of 8.
            window = std::fmin(2.0f * std::fmax(margin + e, 0.0f) + window, cap);
        }
        // A sample only slightly ahead does not end the search, so a later one whose plane the car
        // has already crossed can still be found.
        if (f < -window) break;
    }

    const WRoadNavCookie& P = *trail->Get(passedCursor);
    const WRoadNavCookie* N = trail->Get(passedCursor + 1);
    WRoadNavCookie current = P;
    if (N != nullptr) {
        // The blend is the car's share of the way between the two samples, measured along P's
        // forward: 1 m past P and 2 m short of N gives 1/3.
        const float sum = std::fabs(P.forwardX * (vx - N->centreX) + P.forwardZ * (vz - N->centreZ)) + fP;
        const float u = sum > 0.001f ? fP / sum : 0.0f;
        current.leftX = Lerp(P.leftX, N->leftX, u);
        current.leftZ = Lerp(P.leftZ, N->leftZ, u);
        current.rightX = Lerp(P.rightX, N->rightX, u);
        current.rightZ = Lerp(P.rightZ, N->rightZ, u);
        current.SetForward(Lerp(P.forwardX, N->forwardX, u), Lerp(P.forwardZ, N->forwardZ, u));
        current.centreX = Lerp(P.centreX, N->centreX, u);
        current.centreY = Lerp(P.centreY, N->centreY, u);
        current.centreZ = Lerp(P.centreZ, N->centreZ, u);
        current.leftOffset = Lerp(P.leftOffset, N->leftOffset, u);
        current.rightOffset = Lerp(P.rightOffset, N->rightOffset, u);
        current.curvature = Lerp(P.curvature, N->curvature, u);
        if (P.Segment() == N->Segment()) {
            current.parameter = PackParameter(Lerp(P.Parameter(), N->Parameter(), u));
        } else if (WRoadNetwork::IsSegmentIndex(P.Segment()) && WRoadNetwork::IsSegmentIndex(N->Segment())) {
            const float lengthP = WRoadNetwork::GetSegment(P.Segment()).Length();
            const float lengthN = WRoadNetwork::GetSegment(N->Segment()).Length();
            // H is the length left on P's segment and G the length used on N's, so the join lies
            // at H / (H + G) of the way. With H = 2 and G = 1 that is 2/3, and a car at u = 0.5
            // still takes P's location.
            const float H = (1.0f - P.Parameter()) * lengthP, G = N->Parameter() * lengthN;
            const float s = H + G > 0.0f ? u - H / (H + G) : u;
            if (s < 0.0f) {
                current.location = P.location;
                current.parameter = PackParameter(lengthP > 0.0f ? 1.0f + H * s / lengthP : 0.0f);
            } else {
                current.location = N->location;
                current.parameter = PackParameter(lengthN > 0.0f ? G * s / lengthN : 0.0f);
            }
        }
    } else {
        // Past the newest sample the corridor is carried straight on: edges and centre slide fP
        // along P's forward, while height and offsets stay as they were.
        current.leftX += fP * P.forwardX;
        current.leftZ += fP * P.forwardZ;
        current.rightX += fP * P.forwardX;
        current.rightZ += fP * P.forwardZ;
        current.centreX += fP * P.forwardX;
        current.centreZ += fP * P.forwardZ;
    }
    currentSample = current;
    const float a = current.Lateral(vx, vz);
    // Positive once the car's half width reaches over an edge: right offset 4, car at 3.5 and half
    // width 1 give 0.5.
    lateralExcess = halfWidth + std::fmax(a - current.rightOffset, current.leftOffset - a);

    while (aheadCursor < count) {
        const WRoadNavCookie& s = *trail->Get(aheadCursor);
        // The negated test also stops on NaN. If no sample lies 3 m ahead, the cursor ends equal
        // to count.
        if (!(s.forwardX * (s.centreX - vx) + s.forwardZ * (s.centreZ - vz) < 3.0f)) break;
        ++aheadCursor;
    }
}

// Looks for the place where the point changes from in front of a sample's plane to behind it, or
// back: distances 5, 2, -1 give index 2. Where the trail passes the point more than once, the
// crossing nearest in three dimensions wins. The result is -1 when there is none.
int WRoadNav::FindSampleCrossing(const Vector3& point, const WRoadNavCookieRing& ring, int count) const {
    int answer = -1;
    float answerDistance = 0.0f, previous = 0.0f;
    if (count > ring.count) count = ring.count;
    for (int i = 0; i < count; ++i) {
        const WRoadNavCookie& s = *ring.Get(i);
        const float e = s.forwardX * (point.x - s.centreX) + s.forwardZ * (point.z - s.centreZ);
        if (i == 0) {
            // The point lies behind the first sample, so there is no earlier one to compare with.
            if (e < 0.0f) return 0;
        } else if ((e < 0.0f) != (previous < 0.0f)) {
            const float dx = point.x - s.centreX, dy = point.y - s.centreY, dz = point.z - s.centreZ;
            const float d = dx * dx + dy * dy + dz * dz;
            if (answer < 0 || d < answerDistance) {
                answer = i;
                answerDistance = d;
            }
        }
        previous = e;
    }
    return answer;
}

bool WRoadNav::IsInCorridor(const Vector3& point, float margin) const {
    const WRoadNavCookieRing* ring = GetTrail();
    if (ring == nullptr) return false;
    const int i = FindSampleCrossing(point, *ring, ring->count);
    // A crossing before passedCursor is on road the car has already left behind.
    if (i < passedCursor || i < 0) return false;
    const WRoadNavCookie& s = *ring->Get(i);
    // The height limit keeps a road passing over or under the trail from counting as inside it.
    if (std::fabs(point.y - s.centreY) > 5.0f) return false;
    const float a = s.Lateral(point.x, point.z);
    return a >= s.leftOffset - margin && a <= s.rightOffset + margin;
}

bool WRoadNav::TrailContainsSegment(int index, bool fromStart) const {
    const WRoadNavCookieRing* ring = GetTrail();
    if (ring == nullptr) return false;
    // Unless asked to search from the start, samples already passed are ignored.
    for (int i = fromStart ? 0 : passedCursor; i < ring->count; ++i)
        if (ring->Get(i)->Segment() == index) return true;
    return false;
}

WRoadNavWithCookies::WRoadNavWithCookies() {
    mStore.header = WRoadNavCookieRing{0, -1, kTrailCapacity, 0};
    // The store is part of this object and never becomes mOwnedTrail, so AttachTrailStore will not
    // try to delete it.
    AttachTrailStore(&mStore.header);
}

WRoadNavWithCookies::~WRoadNavWithCookies() {
    // The embedded store is destroyed before the base part, so the base's pointer to it is dropped
    // first.
    AttachTrailStore(nullptr);
}
