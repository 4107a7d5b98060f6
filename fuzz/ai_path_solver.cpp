// Builds a driver's path ring from a trail of samples and a speed model out
// of the input's bytes, then runs the line solver over it as a driver does:
// the optimiser, the speed plan, moving the window on with the solution
// carried over, the race line's corridor and the advance along the plan.
// Every figure may be any float (NaN and infinities included) and the
// geometry may be degenerate: offsets must stay inside their node's bounds,
// the corridor inside the bounds, and nothing may be read outside the ring's
// slots or the band systems.
// Input: four control bytes (samples, first sample, flags, planned nodes),
// the model (8 floats), the vehicle's start, heading, speed and nitrous
// (8 floats), then per sample its 64 bytes and the node's two weights and
// target (3 floats), then the race line's points (pairs of floats, half low
// and half high). Missing bytes read as zero.
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/PathSolver.h"
#include "ai/roadnav/PathSpeedModel.h"
#include "ai/roadnav/WRoadNavCookie.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    void Bytes(void* out, size_t n) {
        std::memset(out, 0, n);
        const size_t take = mAt < mSize ? std::min(n, mSize - mAt) : 0;
        if (take > 0) std::memcpy(out, mData + mAt, take);
        mAt += n;
    }
    uint8_t Byte() {
        uint8_t b;
        Bytes(&b, 1);
        return b;
    }
    float Float() {
        float f;
        Bytes(&f, sizeof f);
        return f;
    }
    Vector3 Vector() {
        const float x = Float(), y = Float(), z = Float();
        return Vector3{x, y, z};
    }
    size_t Left() const { return mAt < mSize ? mSize - mAt : 0; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

struct Trail {
    WRoadNavCookieRing header{0, -1, PathRing::kSlots, 0};
    WRoadNavCookie samples[PathRing::kSlots];
};

// The solution of every node lies between its bounds.
void CheckOffsets(const PathRing& ring) {
    if (ring.GetCount() > PathRing::kSlots) std::abort();
    for (int k = 0; k < ring.GetCount(); ++k) {
        const PathNode& n = ring.Node(k);
        if (!(n.offset >= n.minOffset && n.offset <= n.maxOffset)) std::abort();
    }
}

void CheckCorridor(const PathRing& ring, int end) {
    for (int k = 0; k < end && k < ring.GetCount(); ++k) {
        const PathNode& n = ring.Node(k);
        if (!(n.lineLow >= n.minOffset && n.lineLow <= n.maxOffset)) std::abort();
        if (!(n.lineHigh >= n.minOffset && n.lineHigh <= n.maxOffset)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const int samples = in.Byte() % 120; // past 78 the trail wraps
    const int first = in.Byte() % 100;
    const uint8_t flags = in.Byte();
    const int planned = in.Byte() % 100;

    AISpeedModel model;
    in.Bytes(&model, sizeof model);
    const Vector3 start = in.Vector();
    const Vector3 heading = in.Vector();
    const float entrySpeed = in.Float();
    const float nitrous = in.Float();

    static Trail trail;
    trail.header.Clear();
    float weights[PathRing::kSlots][3] = {};
    for (int i = 0; i < samples; ++i) {
        WRoadNavCookie sample;
        in.Bytes(&sample, sizeof sample);
        trail.header.Push(sample);
        float* w = weights[i % PathRing::kSlots];
        w[0] = in.Float();
        w[1] = in.Float();
        w[2] = in.Float();
    }
    std::vector<Vector2> low, high;
    while (in.Left() >= 16 && low.size() < 40) {
        const float x = in.Float(), z = in.Float();
        low.push_back(Vector2{x, z});
        const float hx = in.Float(), hz = in.Float();
        high.push_back(Vector2{hx, hz});
    }

    static PathRing ring, old;
    PathRing::Rebuild(ring, trail.header, first);
    CheckOffsets(ring);
    for (int k = 0; k < ring.GetCount(); ++k) {
        PathNode& n = ring.Node(k);
        const float* w = weights[k];
        n.curvatureWeight = w[0];
        n.targetWeight = w[1];
        n.targetOffset = w[2];
    }
    const int n = std::min(planned, ring.GetCount());
    PathSolver::AcquireHeap();
    OptimisePathLine(ring, n, start, heading, (flags & 1) != 0 ? 1.0f : 0.0f);
    CheckOffsets(ring);
    ProfilePathSpeeds(ring, start, heading, entrySpeed, nitrous, (flags & 2) != 0, model);

    // The window moves on: the solution of the nodes that stay is kept, or
    // carried onto a rebuilt ring.
    old = ring;
    PathRing::Update(ring, trail.header, first + (flags >> 4));
    CheckOffsets(ring);
    PathRing::Rebuild(ring, trail.header, first / 2);
    PathRing::CarryOver(old, ring);
    CheckOffsets(ring);
    SolvePathRuns(ring, std::min(planned / 2, ring.GetCount()), start, heading, 0.5f);
    CheckOffsets(ring);
    PathSolver::ReleaseHeap();

    const PathPolyline lowLine{low.data(), int(low.size())};
    const PathPolyline highLine{high.data(), int(high.size())};
    int lowCursor = int(flags) - 100, highCursor = int(planned) * 7;
    SetRaceLineCorridor(ring, first % 10, ring.GetCount(), lowLine, highLine, lowCursor, highCursor,
                        (flags & 4) != 0, (flags & 8) != 0);
    CheckCorridor(ring, ring.GetCount());
    // A cursor the crossing used is left on the line.
    const bool crossed = (flags & 8) == 0 && ring.GetCount() > first % 10;
    if (crossed && low.size() >= 2 && (lowCursor < 0 || lowCursor >= int(low.size()))) std::abort();

    Vector3 position = start;
    int node = 0;
    float speed = entrySpeed;
    AdvanceAlongPath(position, node, ring, nitrous, speed);
    if (ring.GetCount() > 0 && (node < 0 || node >= ring.GetCount())) std::abort();
    return 0;
}
