// Speed of a driver's re-plan: the line optimiser over the 20 nodes it
// plans and the speed plan over the whole ring of 78, on a ring made from a
// trail through a sweeper into a hairpin; and the band solve of a 78-node
// run beside LAPACK's general band solver (sgbsv) on the same system, when
// the build found LAPACK. The solutions of the two must agree within 1e-4.
// The re-plan must make no heap allocation (every operator new is counted).
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/PathSolver.h"
#include "ai/roadnav/PathSpeedModel.h"
#include "ai/roadnav/WRoadNavCookie.h"
#include "bench/support/CountedNew.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#if TM_BENCH_LAPACK
extern "C" void sgbsv_(const int* n, const int* kl, const int* ku, const int* nrhs, float* ab,
                       const int* ldab, int* ipiv, float* b, const int* ldb, int* info);
#endif

namespace {

constexpr int kSlots = PathRing::kSlots;
constexpr int kPlanned = 20;

struct Trail {
    WRoadNavCookieRing header{0, -1, kSlots, 0};
    WRoadNavCookie samples[kSlots];
};

// A trail of 78 samples 5 m apart on a road 12 m wide: 100 m of straight,
// a right-hand sweeper of 150 m radius over 90 degrees, then a left-hand
// hairpin of 25 m radius.
void MakeTrail(Trail& trail) {
    trail.header.Clear();
    float x = 0.0f, z = 0.0f, heading = 0.0f; // heading 0 along +z, positive turns right
    for (int i = 0; i < kSlots; ++i) {
        const float s = 5.0f * float(i);
        float curvature = 0.0f;
        if (s >= 100.0f && s < 100.0f + 150.0f * 1.5707963f)
            curvature = 1.0f / 150.0f;
        else if (s >= 100.0f + 150.0f * 1.5707963f)
            curvature = -1.0f / 25.0f;
        WRoadNavCookie c{};
        const float fx = std::sin(heading), fz = std::cos(heading);
        c.SetForward(fx, fz);
        c.centreX = x;
        c.centreY = 0.0f;
        c.centreZ = z;
        // The lateral direction runs left to right: (forward.z, -forward.x).
        c.leftX = x - 6.0f * fz;
        c.leftZ = z + 6.0f * fx;
        c.rightX = x + 6.0f * fz;
        c.rightZ = z - 6.0f * fx;
        c.leftOffset = -6.0f;
        c.rightOffset = 6.0f;
        c.distance = i == 0 ? 0.0f : 5.0f;
        c.curvature = curvature;
        trail.header.Push(c);
        heading += curvature * 5.0f;
        x += 5.0f * std::sin(heading);
        z += 5.0f * std::cos(heading);
    }
}

AISpeedModel Model() {
    AISpeedModel m;
    m.power = 150.0f;
    m.nitrousPower = 200.0f;
    m.grip = 1.0f;
    m.traction = 1.0f;
    m.downforce = 0.0005f;
    m.drag = 0.0004f;
    return ScaleModel(m, 1.0f, 1.0f, 1.0f);
}

void BM_Replan(benchmark::State& state) {
    static Trail trail;
    MakeTrail(trail);
    static PathRing ring, fresh;
    PathRing::Rebuild(fresh, trail.header, 0);
    for (int k = 0; k < fresh.GetCount(); ++k)
        fresh.Node(k).targetWeight = 0.05f;
    const AISpeedModel model = Model();
    const Vector3 start{0.0f, 0.0f, -5.0f}, heading{0.0f, 0.0f, 1.0f};
    // The drivers hold the solver's heap for as long as any of them exists.
    PathSolver::AcquireHeap();
    const uint64_t before = CountedAllocations();
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(&ring), &fresh, sizeof ring);
        OptimisePathLine(ring, kPlanned, start, heading, 1.0f);
        ProfilePathSpeeds(ring, start, heading, 30.0f, 0.0f, true, model);
        benchmark::DoNotOptimize(ring.nodes[ring.start].offset);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = CountedAllocations() - before;
    PathSolver::ReleaseHeap();
    state.counters["allocations"] = benchmark::Counter(double(allocations));
    if (allocations != 0) state.SkipWithError("the re-plan allocated from the heap");
}
BENCHMARK(BM_Replan)->Unit(benchmark::kMicrosecond);

// The symmetric band system of a 78-node run as the Newton steps build it:
// the squared second differences of the offsets with a pull to each target.
struct BandSystem {
    float band[kSlots][5];
    float rhs[kSlots];
};

void MakeSystem(BandSystem& s) {
    std::memset(&s, 0, sizeof s);
    const float row[5] = {1.0f, -4.0f, 6.0f, -4.0f, 1.0f};
    for (int i = 0; i < kSlots; ++i) {
        for (int j = 0; j < 5; ++j) {
            const int col = i + j - 2;
            if (col >= 0 && col < kSlots) s.band[i][j] = row[j] * 0.04f;
        }
        s.band[i][2] += 1.0f; // the pull toward the target
        s.rhs[i] = std::sin(0.3f * float(i)) * 0.5f;
    }
}

void BM_BandSolve(benchmark::State& state) {
    BandSystem pristine, work;
    MakeSystem(pristine);
    float multipliers[kSlots][2];
    for (auto _ : state) {
        std::memcpy(&work, &pristine, sizeof work);
        PathSolver::SolveBand(work.band, multipliers, work.rhs, kSlots);
        benchmark::DoNotOptimize(work.rhs[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BandSolve);

#if TM_BENCH_LAPACK
// LAPACK's storage of the same system: column-major, 2 * 2 + 2 + 1 = 7 rows
// (two spare rows for the pivoting's fill-in above the upper band).
struct LapackSystem {
    float ab[kSlots * 7];
    float b[kSlots];
};

void MakeLapack(LapackSystem& l, const BandSystem& s) {
    std::memset(&l, 0, sizeof l);
    constexpr int kl = 2, ku = 2, ldab = 7;
    for (int i = 0; i < kSlots; ++i) {
        for (int j = 0; j < 5; ++j) {
            const int col = i + j - 2;
            if (col < 0 || col >= kSlots) continue;
            l.ab[col * ldab + (kl + ku + i - col)] = s.band[i][j];
        }
        l.b[i] = s.rhs[i];
    }
}

void BM_BandSolveLapack(benchmark::State& state) {
    BandSystem system, ours;
    MakeSystem(system);
    LapackSystem pristine, work;
    MakeLapack(pristine, system);
    const int n = kSlots, kl = 2, ku = 2, nrhs = 1, ldab = 7, ldb = kSlots;
    int pivots[kSlots];
    int info = 0;
    // The two solutions agree.
    std::memcpy(&work, &pristine, sizeof work);
    sgbsv_(&n, &kl, &ku, &nrhs, work.ab, &ldab, pivots, work.b, &ldb, &info);
    std::memcpy(&ours, &system, sizeof ours);
    float multipliers[kSlots][2];
    PathSolver::SolveBand(ours.band, multipliers, ours.rhs, kSlots);
    float worst = 0.0f;
    for (int i = 0; i < kSlots; ++i)
        worst = std::max(worst, std::fabs(ours.rhs[i] - work.b[i]));
    state.counters["largest_difference"] = benchmark::Counter(double(worst));
    if (info != 0 || !(worst <= 1e-4f)) {
        state.SkipWithError("the band solves disagree");
        return;
    }
    for (auto _ : state) {
        std::memcpy(&work, &pristine, sizeof work);
        sgbsv_(&n, &kl, &ku, &nrhs, work.ab, &ldab, pivots, work.b, &ldb, &info);
        benchmark::DoNotOptimize(work.b[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BandSolveLapack);
#endif

} // namespace
