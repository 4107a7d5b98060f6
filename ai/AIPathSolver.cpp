#include "ai/AIPathSolver.h"

#include <algorithm>
#include <cmath>

namespace AIPathSolver {

namespace {

struct Flat {
    float x, z;
};

Flat Sub(Flat a, Flat b) {
    return {a.x - b.x, a.z - b.z};
}

float Cross(Flat a, Flat b) {
    return a.x * b.z - a.z * b.x;
}

float Length2(Flat a) {
    return a.x * a.x + a.z * a.z;
}

// The unweighted curvature at a vertex between segments a and b; a vertex
// with a segment of no length has none.
float RawCurvature(Flat a, Flat b) {
    const Flat sum{a.x + b.x, a.z + b.z};
    const float d = std::sqrt(Length2(a) * Length2(b) * Length2(sum));
    return d > 0.0f ? Cross(a, b) / d : 0.0f;
}

float Sqrt0(float x) {
    return std::sqrt(std::max(0.0f, x));
}

} // namespace

bool PlanRaceLineStretch(const RaceLineStretch& stretch, const Vector3& entry, const Vector3& heading,
                         float entrySpeed, float nitrousTime, const AISpeedModel& model,
                         std::vector<float>& out) {
    out.clear();
    if (stretch.points == nullptr || stretch.heights == nullptr) return false;
    const size_t size = stretch.points->size();
    const int n = stretch.count;
    if (n < 2 || size == 0 || stretch.heights->size() != size || stretch.first < 0) return false;

    // The stretch's points and heights; indices wrap at the polyline's end.
    std::vector<Flat> p(static_cast<size_t>(n));
    std::vector<float> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const size_t k = (size_t(stretch.first) + size_t(i)) % size;
        p[size_t(i)] = {(*stretch.points)[k].x, (*stretch.points)[k].y};
        y[size_t(i)] = (*stretch.heights)[k];
    }
    const Flat s{entry.x, entry.z};

    // Lengths: L[0] from the entry to point 0, L[i + 1] from point i to i + 1.
    std::vector<float> length(size_t(n) + 1, 0.0f);
    length[0] = std::sqrt(Length2(Sub(p[0], s)));
    for (int i = 0; i + 1 < n; ++i)
        length[size_t(i) + 1] = std::sqrt(Length2(Sub(p[size_t(i) + 1], p[size_t(i)])));

    // Raw curvature at the start vertex (incoming 3 h) and at every point.
    const float start = 0.25f * RawCurvature(Flat{3.0f * heading.x, 3.0f * heading.z}, Sub(p[0], s));
    std::vector<float> raw(size_t(n), 0.0f);
    for (int i = 0; i + 1 < n; ++i) {
        const Flat before = i == 0 ? s : p[size_t(i) - 1];
        raw[size_t(i)] = RawCurvature(Sub(p[size_t(i)], before), Sub(p[size_t(i) + 1], p[size_t(i)]));
    }
    raw[0] *= 0.5f;
    const auto rawAt = [&](int i) { return i < 0 ? start : (i >= n ? 0.0f : raw[size_t(i)]); };
    std::vector<float> curvature(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        curvature[size_t(i)] = (rawAt(i - 1) + rawAt(i) + rawAt(i + 1)) / 3.0f;
    const float startCurvature = (0.0f + start + raw[0]) / 3.0f;

    // Grades of the segments leaving each point, averaged over the three
    // segments up to the point.
    std::vector<float> rise(size_t(n), 0.0f);
    for (int i = 0; i + 1 < n; ++i) {
        const float l = length[size_t(i) + 1];
        rise[size_t(i)] = l > 0.0f ? (y[size_t(i) + 1] - y[size_t(i)]) / l : 0.0f;
    }
    const auto riseAt = [&](int i) { return i < 0 ? 0.0f : rise[size_t(i)]; };
    std::vector<float> grade(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        grade[size_t(i)] = (riseAt(i - 2) + riseAt(i - 1) + riseAt(i)) / 3.0f;
    const float startGrade = grade[0];

    // Forward: as fast as the engine and the curves allow.
    out.assign(size_t(n), 0.0f);
    float previous = entrySpeed, time = 0.0f;
    float reach =
        Sqrt0(entrySpeed * entrySpeed +
              2.0f * Acceleration(model, startCurvature, startGrade, 0.0f, entrySpeed, nitrousTime > 0.0f) *
                  length[0]);
    for (int i = 0; i + 1 < n; ++i) {
        const size_t k = size_t(i);
        const float v = std::min(reach, CorneringLimit(model, curvature[k], grade[k], 0.0f, 1.0f));
        out[k] = v;
        time += 2.0f * length[k] / (v + previous);
        previous = v;
        reach =
            Sqrt0(v * v + 2.0f * Acceleration(model, curvature[k], grade[k], 0.0f, v, time < nitrousTime) *
                              length[k + 1]);
    }
    out[size_t(n) - 1] = reach;

    // Backward: braking in time for every slower point ahead.
    for (int i = n - 2; i >= 0; --i) {
        const size_t k = size_t(i);
        const float next = out[k + 1];
        if (!(next < out[k])) continue;
        float u = next;
        for (int pass = 0; pass < 3; ++pass) {
            const float d1 = Braking(model, curvature[k], grade[k], 0.0f, u, 1.0f);
            const float u1 = Sqrt0(next * next + 2.0f * d1 * length[k + 1]);
            const float d2 = Braking(model, curvature[k], grade[k], 0.0f, u1, 1.0f);
            u = Sqrt0(next * next + (d1 + d2) * length[k + 1]);
        }
        if (u < out[k]) out[k] = u;
    }
    return true;
}

} // namespace AIPathSolver
