#include "ai/roadnav/PathSolver.h"

#include "core/PrivateHeap.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace PathSolver {

namespace {

int gHeapUses = 0;
void* gHeapBlock = nullptr;
PrivateHeap* gHeap = nullptr;
// The block holds the heap's own bookkeeping beside its 20,480 bytes.
constexpr int kHeapBlockSize = kHeapSize + int(sizeof(PrivateHeap)) + 16;

} // namespace

void AcquireHeap() {
    if (gHeapUses++ == 0) {
        gHeapBlock = ::operator new(size_t(kHeapBlockSize), std::nothrow);
        gHeap = gHeapBlock != nullptr ? PrivateHeap::Create(gHeapBlock, kHeapBlockSize) : nullptr;
    }
}

void ReleaseHeap() {
    if (gHeapUses <= 0) return;
    if (--gHeapUses == 0) {
        ::operator delete(gHeapBlock);
        gHeapBlock = nullptr;
        gHeap = nullptr;
    }
}

PrivateHeap* GetHeap() {
    return gHeap;
}

int GetHeapUses() {
    return gHeapUses;
}

void SolveBand(float (*a)[5], float (*al)[2], float* b, int n) {
    constexpr int kBelow = 2, kWidth = 5;
    // Shift the first rows left so that every row starts at its first
    // non-zero column.
    int l = kBelow;
    for (int i = 0; i < kBelow && i < n; ++i) {
        for (int j = kBelow - i; j < kWidth; ++j)
            a[i][j - l] = a[i][j];
        --l;
        for (int j = kWidth - l - 1; j < kWidth; ++j)
            a[i][j] = 0.0f;
    }
    // Elimination without pivoting, the multipliers kept apart.
    l = kBelow;
    for (int k = 0; k < n; ++k) {
        if (std::fabs(a[k][0]) <= 1e-15f) a[k][0] = 1e-15f;
        if (l < n) ++l;
        for (int i = k + 1; i < l; ++i) {
            const float m = a[i][0] / a[k][0];
            al[k][i - k - 1] = m;
            for (int j = 1; j < kWidth; ++j)
                a[i][j - 1] = a[i][j] - m * a[k][j];
            a[i][kWidth - 1] = 0.0f;
        }
    }
    // Forward elimination of the right-hand side, then back substitution.
    l = kBelow;
    for (int k = 0; k < n; ++k) {
        if (l < n) ++l;
        for (int i = k + 1; i < l; ++i)
            b[i] -= al[k][i - k - 1] * b[k];
    }
    l = 1;
    for (int i = n - 1; i >= 0; --i) {
        float x = b[i];
        for (int k = 1; k < l; ++k)
            x -= a[i][k] * b[k + i];
        b[i] = x / a[i][0];
        if (l < kWidth) ++l;
    }
}

} // namespace PathSolver

namespace {

constexpr int kSlots = PathRing::kSlots;
constexpr float kLargest = 3.4028235e38f;

struct Flat {
    float x, z;
};

Flat Sub(Flat a, Flat b) {
    return {a.x - b.x, a.z - b.z};
}
Flat Add(Flat a, Flat b) {
    return {a.x + b.x, a.z + b.z};
}
float Cross(Flat a, Flat b) {
    return a.x * b.z - a.z * b.x;
}
float Length2(Flat a) {
    return a.x * a.x + a.z * a.z;
}
float Clamp(float x, float lo, float hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
float Sqrt0(float x) {
    return std::sqrt(std::max(0.0f, x));
}

// One vertex of the line: its incoming and outgoing segments, its weight
// over the normalising lengths, and its curvature term.
struct Vertex {
    Flat a{}, b{};
    float g = 0.0f;
    float kappa = 0.0f;
};

// The line through the start point and the ring's solution points, as the
// optimiser reads it.
class Line {
public:
    Line(const PathRing& ring, const Vector3& start, const Vector3& heading)
        : mRing(ring), mCount(ring.GetCount()), mS{start.x, start.z}, mH{heading.x, heading.z} {}

    int Count() const { return mCount; }
    Flat P(int i) const {
        const PathNode& n = mRing.Node(i);
        return {n.baseX + n.dirX * n.offset, n.baseZ + n.dirZ * n.offset};
    }
    Flat D(int i) const { return {mRing.Node(i).dirX, mRing.Node(i).dirZ}; }

    // The start vertex: incoming h, outgoing S -> P0; weight w over
    // |h| |b|². A segment of no length gives it no term.
    Vertex Start(float w) const {
        Vertex v;
        v.a = mH;
        v.b = Sub(P(0), mS);
        const float den = std::sqrt(Length2(mH)) * Length2(v.b);
        v.g = den > 0.0f ? w / den : 0.0f;
        if (!std::isfinite(v.g)) v.g = 0.0f;
        v.kappa = v.g * Cross(v.a, v.b);
        return v;
    }
    // The vertex of node i; the ring's last node leaves along its forward
    // direction.
    Vertex At(int i) const {
        const PathNode& n = mRing.Node(i);
        Vertex v;
        v.a = Sub(P(i), i == 0 ? mS : P(i - 1));
        v.b = i + 1 < mCount ? Sub(P(i + 1), P(i)) : Flat{-n.dirZ, n.dirX};
        const float product = Length2(v.a) * Length2(v.b) * Length2(Add(v.a, v.b));
        v.g = product > 0.0f ? n.curvatureWeight / std::sqrt(product) : 0.0f;
        if (!std::isfinite(v.g)) v.g = 0.0f;
        v.kappa = v.g * Cross(v.a, v.b);
        return v;
    }
    // The vertex before node i (the start vertex for node 0).
    Vertex Before(int i, float startWeight) const { return i == 0 ? Start(startWeight) : At(i - 1); }

    // d(vertex before i)/d(o_i), d(vertex i)/d(o_i), d(vertex i+1)/d(o_i).
    float JPrev(int i, const Vertex& before) const { return before.g * Cross(before.a, D(i)); }
    float JSelf(int i, const Vertex& own) const { return own.g * Cross(D(i), Add(own.a, own.b)); }
    float JNext(int i, const Vertex& next) const { return next.g * Cross(next.b, D(i)); }

private:
    const PathRing& mRing;
    int mCount;
    Flat mS, mH;
};

// One single-node step of node i from its neighbours' offsets.
void SweepNode(PathRing& ring, const Line& line, int i) {
    PathNode& node = ring.Node(i);
    const bool last = i + 1 == line.Count();
    const Vertex before = line.Before(i, ring.Node(0).curvatureWeight);
    const Vertex own = line.At(i);
    float jk = 0.0f, jj = 0.0f;
    float j = line.JPrev(i, before);
    jk += j * before.kappa;
    jj += j * j;
    j = line.JSelf(i, own);
    jk += j * own.kappa;
    jj += j * j;
    if (!last) {
        const Vertex next = line.At(i + 1);
        j = line.JNext(i, next);
        jk += j * next.kappa;
        jj += j * j;
    }
    const float t = node.targetWeight;
    float delta = -(jk - t * (node.targetOffset - node.offset)) / (jj + t);
    // A step that is no number (no curvature and no pull) leaves the node.
    if (!std::isfinite(delta)) return;
    if (!last) delta = Clamp(delta, node.minOffset - node.offset, node.maxOffset - node.offset);
    node.offset = Clamp(node.offset + delta, node.minOffset, node.maxOffset);
}

// One Newton step on the run of m free nodes from node a.
void NewtonRun(PathRing& ring, const Line& line, int a, int m, float startWeight) {
    PrivateHeap* heap = PathSolver::GetHeap();
    const int bytes = m * int(sizeof(float)) * (5 + 2 + 1);
    void* block = heap != nullptr ? heap->Malloc(bytes) : nullptr;
    if (block == nullptr) {
        // No room for the system: the run is swept instead.
        for (int i = a; i < a + m; ++i)
            SweepNode(ring, line, i);
        return;
    }
    auto* h = static_cast<float(*)[5]>(block);
    auto* multipliers = reinterpret_cast<float(*)[2]>(static_cast<float*>(block) + 5 * m);
    float* r = static_cast<float*>(block) + 7 * m;
    for (int i = 0; i < m; ++i) {
        for (float& x : h[i])
            x = 0.0f;
        r[i] = 0.0f;
    }
    // H[k][l] with the diagonal at column 2.
    auto at = [&](int k, int l) -> float& { return h[k][l - k + 2]; };

    // The vertex before the run depends on the run's first offset only.
    const Vertex before = line.Before(a, startWeight);
    {
        const float j = line.JPrev(a, before);
        at(0, 0) += j * j;
        r[0] -= j * before.kappa;
    }
    for (int k = 0; k < m; ++k) {
        const int v = a + k;
        const Vertex own = line.At(v);
        const PathNode& node = ring.Node(v);
        // The vertex's derivatives by the offsets of the run it depends on.
        float jv[3] = {0.0f, line.JSelf(v, own), 0.0f};
        const bool hasPrev = k > 0, hasNext = k < m - 1;
        if (hasPrev) jv[0] = line.JNext(v - 1, own);
        if (hasNext) jv[2] = own.g * Cross(own.a, line.D(v + 1));
        for (int p = 0; p < 3; ++p) {
            if ((p == 0 && !hasPrev) || (p == 2 && !hasNext)) continue;
            for (int q = 0; q < 3; ++q) {
                if ((q == 0 && !hasPrev) || (q == 2 && !hasNext)) continue;
                at(k + p - 1, k + q - 1) += jv[p] * jv[q];
            }
            r[k + p - 1] -= jv[p] * own.kappa;
        }
        // The curvature times its mixed second derivatives.
        const float gk = own.g * own.kappa;
        if (hasPrev) {
            const float x = gk * Cross(line.D(v - 1), line.D(v));
            at(k - 1, k) += x;
            at(k, k - 1) += x;
        }
        if (hasNext) {
            const float x = gk * Cross(line.D(v), line.D(v + 1));
            at(k, k + 1) += x;
            at(k + 1, k) += x;
        }
        if (hasPrev && hasNext) {
            const float x = gk * Cross(line.D(v + 1), line.D(v - 1));
            at(k - 1, k + 1) += x;
            at(k + 1, k - 1) += x;
        }
        at(k, k) += node.targetWeight;
        r[k] += node.targetWeight * (node.targetOffset - node.offset);
    }
    // The vertex after the run depends on the run's last offset only.
    if (a + m < line.Count()) {
        const Vertex after = line.At(a + m);
        const float j = line.JNext(a + m - 1, after);
        at(m - 1, m - 1) += j * j;
        r[m - 1] -= j * after.kappa;
    }

    PathSolver::SolveBand(h, multipliers, r, m);

    // One step length for the run: no node passes a bound, none moves more
    // than 0.2.
    float e = 0.5f;
    bool finite = true;
    for (int k = 0; k < m; ++k) {
        const PathNode& node = ring.Node(a + k);
        const float s = r[k];
        if (!std::isfinite(s)) finite = false;
        if (s > (node.maxOffset - node.offset) / e)
            e = (node.maxOffset - node.offset) / s;
        else if (s < (node.minOffset - node.offset) / e)
            e = (node.minOffset - node.offset) / s;
        if (std::fabs(s) > 0.2f / e) e = 0.2f / std::fabs(s);
    }
    // A system without a solution moves nothing.
    if (finite && std::isfinite(e)) {
        for (int k = 0; k < m; ++k) {
            PathNode& node = ring.Node(a + k);
            float o = node.offset + e * r[k];
            // Within 0.001 of a bound the node joins it.
            if (o - node.minOffset < 0.001f)
                o = node.minOffset;
            else if (node.maxOffset - o < 0.001f)
                o = node.maxOffset;
            node.offset = Clamp(o, node.minOffset, node.maxOffset);
        }
    }
    heap->Free(block);
}

// Ring count and planned count within the ring's slots.
int PlannedOf(const PathRing& ring, int n) {
    return std::clamp(n, 0, std::min(ring.GetCount(), kSlots));
}

} // namespace

void SweepPathLine(PathRing& ring, int first, int last, const Vector3& start, const Vector3& heading) {
    if (ring.GetCount() == 0) return;
    const Line line(ring, start, heading);
    last = PlannedOf(ring, last);
    for (int i = std::max(first, 0); i < last; ++i)
        SweepNode(ring, line, i);
}

void SolvePathRuns(PathRing& ring, int n, const Vector3& start, const Vector3& heading, float startWeight) {
    if (ring.GetCount() == 0) return;
    n = PlannedOf(ring, n);
    const Line line(ring, start, heading);
    const int count = ring.GetCount();
    auto free = [&](int i) { return !ring.Node(i).IsOnBound(); };
    int i = 0;
    while (i < n) {
        if (free(i) && i + 1 == n) {
            SweepNode(ring, line, i);
            break;
        }
        if (free(i) && free(i + 1)) {
            int j = i + 1;
            while (j < n && free(j))
                ++j;
            NewtonRun(ring, line, i, j - i, startWeight);
            i = j;
        } else {
            int j = i + 1;
            while (j < n && !(free(j) && j != count - 1 && free(j + 1)))
                ++j;
            for (int k = i; k < j; ++k)
                SweepNode(ring, line, k);
            i = j;
        }
    }
}

void OptimisePathLine(PathRing& ring, int n, const Vector3& start, const Vector3& heading,
                      float startWeight) {
    if (ring.GetCount() == 0) return;
    // The band systems need the heap: hold a use while the line is solved.
    PathSolver::AcquireHeap();
    SweepPathLine(ring, 0, n, start, heading);
    SolvePathRuns(ring, n, start, heading, startWeight);
    PathSolver::ReleaseHeap();
}

namespace {

// A line measured for the speed plan: segment lengths (L[0] from the entry
// point to point 0, L[i+1] from point i to i+1), the curvature and grade at
// each point and at the entry.
struct Measured {
    float* length;
    float* curvature;
    float* grade;
    float startCurvature = 0.0f;
    float startGrade = 0.0f;
};

// The unweighted curvature at a vertex between segments a and b; a vertex
// with a segment of no length has none.
float RawCurvature(Flat a, Flat b) {
    const float d = std::sqrt(Length2(a) * Length2(b) * Length2(Add(a, b)));
    const float c = d > 0.0f ? Cross(a, b) / d : 0.0f;
    return std::isfinite(c) ? c : 0.0f;
}

// Measures n points (x, z) with heights from the entry s along h; `raw` and
// `rise` are scratch arrays of n.
void MeasureLine(const Flat* p, const float* y, int n, Flat s, Flat h, float* raw, float* rise, Measured& m) {
    m.length[0] = std::sqrt(Length2(Sub(p[0], s)));
    for (int i = 0; i + 1 < n; ++i)
        m.length[i + 1] = std::sqrt(Length2(Sub(p[i + 1], p[i])));
    // Raw curvature at the start vertex (incoming 3 h) and at every point.
    const float start = 0.25f * RawCurvature(Flat{3.0f * h.x, 3.0f * h.z}, Sub(p[0], s));
    for (int i = 0; i + 1 < n; ++i)
        raw[i] = RawCurvature(Sub(p[i], i == 0 ? s : p[i - 1]), Sub(p[i + 1], p[i]));
    raw[n - 1] = 0.0f;
    raw[0] *= 0.5f;
    const auto rawAt = [&](int i) { return i < 0 ? start : (i >= n ? 0.0f : raw[i]); };
    for (int i = 0; i < n; ++i)
        m.curvature[i] = (rawAt(i - 1) + rawAt(i) + rawAt(i + 1)) / 3.0f;
    m.startCurvature = (0.0f + start + raw[0]) / 3.0f;
    // Grades of the segments leaving each point, averaged over the three
    // segments up to the point; a segment of no length has none.
    for (int i = 0; i + 1 < n; ++i) {
        const float g = (y[i + 1] - y[i]) / m.length[i + 1];
        rise[i] = std::isfinite(g) ? g : 0.0f;
    }
    rise[n - 1] = 0.0f;
    const auto riseAt = [&](int i) { return i < 0 ? 0.0f : rise[i]; };
    for (int i = 0; i < n; ++i)
        m.grade[i] = (riseAt(i - 2) + riseAt(i - 1) + riseAt(i)) / 3.0f;
    m.startGrade = m.grade[0];
}

// What the plan reads beside the measured line: per point the bank and the
// speed limit (none: 0 and no limit), the heights for the crest handling.
struct PlanExtras {
    const float* bank = nullptr;
    const float* limit = nullptr;
    const float* height = nullptr;
    bool airborne = false;
};

// The forward and backward passes; `grip` is scratch of n.
void PlanSpeeds(const Measured& m, int n, const PlanExtras& x, float v0, float nitrousTime,
                const AISpeedModel& model, float* speed, float* grip) {
    const auto bankAt = [&](int i) { return x.bank != nullptr ? x.bank[i] : 0.0f; };
    float previous = v0, time = 0.0f;
    float vy = x.airborne ? (x.height[1] - x.height[0]) * v0 / m.length[1] : 0.0f;
    if (!std::isfinite(vy)) vy = 0.0f;
    float air = 0.0f;
    float reach =
        Sqrt0(v0 * v0 +
              2.0f * Acceleration(model, m.startCurvature, m.startGrade, bankAt(0), v0, nitrousTime > 0.0f) *
                  m.length[0]);
    for (int i = 0; i + 1 < n; ++i) {
        float g = 1.0f, cap = kLargest;
        if (x.airborne) {
            // How far the line drops away under a car that keeps its
            // vertical speed and falls freely.
            const float v = std::max(previous, 0.2777778f);
            const float t = m.length[i + 1] / v;
            const float dh = x.height[i + 1] - x.height[i];
            const float y = vy * t + (air - dh) - 4.9f * t * t;
            if (t > 0.0f) vy = std::max(dh / t, vy - 9.8f * t);
            air = std::max(y, 0.0f);
            g = 1.0f - std::min(std::max((y - 0.05f) * 5.0f, 0.0f), 0.8f);
            if (y > 5.0f) cap = (1.0f - std::min(std::max((y - 5.0f) / 5.0f, 0.0f), 0.8f)) * 35.76218f;
        }
        SpeedModelPoint point;
        float v = std::min(std::min(reach, cap),
                           CorneringLimit(model, m.curvature[i], m.grade[i], bankAt(i), g, point));
        if (x.limit != nullptr) v = std::min(v, x.limit[i]);
        speed[i] = v;
        grip[i] = g;
        if (v + previous > 0.0f) time += 2.0f * m.length[i] / (v + previous);
        previous = v;
        reach = Sqrt0(v * v + 2.0f * Acceleration(model, point, v, time < nitrousTime) * m.length[i + 1]);
    }
    // The last point keeps the speed carried to it.
    speed[n - 1] = reach;
    // Backward: braking in time for every slower point ahead.
    for (int i = n - 2; i >= 0; --i) {
        const float next = speed[i + 1];
        if (!(next < speed[i])) continue;
        const SpeedModelPoint point = ModelPoint(model, m.curvature[i], m.grade[i], bankAt(i), grip[i]);
        float u = next;
        for (int pass = 0; pass < 3; ++pass) {
            const float d1 = Braking(model, point, u);
            const float u1 = Sqrt0(next * next + 2.0f * d1 * m.length[i + 1]);
            const float d2 = Braking(model, point, u1);
            u = Sqrt0(next * next + (d1 + d2) * m.length[i + 1]);
        }
        if (u < speed[i]) speed[i] = u;
    }
}

} // namespace

void ProfilePathSpeeds(PathRing& ring, const Vector3& start, const Vector3& heading, float entrySpeed,
                       float nitrousTime, bool airborne, const AISpeedModel& model) {
    const int n = std::min(ring.GetCount(), kSlots);
    if (n < 2) return;
    Flat p[kSlots];
    float y[kSlots], bank[kSlots], limit[kSlots], length[kSlots], curvature[kSlots], grade[kSlots];
    float raw[kSlots], rise[kSlots], speed[kSlots], grip[kSlots];
    for (int i = 0; i < n; ++i) {
        const PathNode& node = ring.Node(i);
        p[i] = {node.baseX + node.dirX * node.offset, node.baseZ + node.dirZ * node.offset};
        y[i] = node.height;
        bank[i] = node.bank;
        limit[i] = node.speedLimit;
    }
    Measured m{length, curvature, grade};
    MeasureLine(p, y, n, Flat{start.x, start.z}, Flat{heading.x, heading.z}, raw, rise, m);
    PlanExtras extras;
    extras.bank = bank;
    extras.limit = limit;
    extras.height = y;
    extras.airborne = airborne;
    PlanSpeeds(m, n, extras, entrySpeed, nitrousTime, model, speed, grip);
    for (int i = 0; i < n; ++i)
        ring.Node(i).speed = speed[i];
}

void ProfileRaceLineSpeeds(const RaceLineStretch& stretch, float* speeds, uint32_t size, const Vector3& entry,
                           const Vector3& heading, float entrySpeed, float nitrousTime,
                           const AISpeedModel& model) {
    if (stretch.points == nullptr || stretch.heights == nullptr || speeds == nullptr || size == 0) return;
    const size_t points = stretch.points->size();
    const int n = stretch.count;
    if (n < 2 || points == 0 || stretch.heights->size() != points || stretch.first < 0) return;
    // The stretch's points and heights; indices wrap at the polyline's end.
    std::vector<Flat> p(static_cast<size_t>(n));
    std::vector<float> scratch(static_cast<size_t>(n) * 8);
    float* y = scratch.data();
    for (int i = 0; i < n; ++i) {
        const size_t k = (size_t(stretch.first) + size_t(i)) % points;
        p[size_t(i)] = {(*stretch.points)[k].x, (*stretch.points)[k].y};
        y[i] = (*stretch.heights)[k];
    }
    Measured m{y + n, y + 2 * n, y + 3 * n};
    MeasureLine(p.data(), y, n, Flat{entry.x, entry.z}, Flat{heading.x, heading.z}, y + 4 * n, y + 5 * n, m);
    float* speed = y + 6 * n;
    PlanSpeeds(m, n, PlanExtras{}, entrySpeed, nitrousTime, model, speed, y + 7 * n);
    for (int i = 0; i < n; ++i)
        speeds[(size_t(stretch.first) + size_t(i)) % size] = speed[i];
}

bool AdvanceAlongPath(Vector3& p, int& k, const PathRing& ring, float time, float& v) {
    const int count = std::min(ring.GetCount(), kSlots);
    if (k < 0) k = 0;
    const int k0 = k;
    while (k < count && v >= 0.0f) {
        const PathNode& node = ring.Node(k);
        const Vector3 q = node.Point3();
        const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float target = node.speed;
        // A node already reached takes no time.
        const float tau = d > 0.0f ? 2.0f * d / (v + target) : 0.0f;
        if (tau >= time) {
            const float u = tau > 0.0f ? std::max(time / tau, 0.0f) : 0.0f;
            // The distance covered under a linear change of speed.
            const float s = u * ((target - v) * u + 2.0f * v) / (target + v + 1e-6f);
            p = Vector3{p.x + dx * s, p.y + dy * s, p.z + dz * s};
            v += (target - v) * u;
            return true;
        }
        p = q;
        v = target;
        time -= tau;
        ++k;
    }
    if (k != k0) --k;
    return false;
}
