/*
 * Collects three polylines in one shared object, checks them, and cuts the last into runs with
 * bounding boxes. Points and heights are appended separately and pair up by index, so nothing is
 * checked until PostProcess. Reset must come before a refill, because the appends only add to what
 * is there.
 */
#include "world/WorldRaceLine.h"

#include <algorithm>
#include <cmath>

WorldRaceLine& WorldRaceLine::Get() {
    static WorldRaceLine line;
    return line;
}

void WorldRaceLine::Reset() {
    mKey = 0;
    mLoaded = false;
    for (int i = 0; i < kPolylines; ++i) {
        mPoints[i].clear();
        mHeights[i].clear();
    }
    mStretches.clear();
}

void WorldRaceLine::Reserve(int line, size_t points) {
    if (!Valid(line)) return;
    mPoints[line].reserve(points);
    mHeights[line].reserve(points);
}

void WorldRaceLine::AppendPoint(int line, const Vector2& xz) {
    if (Valid(line)) mPoints[line].push_back(xz);
}

void WorldRaceLine::AppendHeight(int line, float y) {
    if (Valid(line)) mHeights[line].push_back(y);
}

bool WorldRaceLine::PostProcess() {
    mStretches.clear();
    for (int i = 0; i < kPolylines; ++i) {
        bool ok = mPoints[i].size() == mHeights[i].size();
        // A size mismatch clears ok before the loop starts, so mHeights[i][k] stays in range.
        for (size_t k = 0; ok && k < mPoints[i].size(); ++k)
            ok = std::isfinite(mPoints[i][k].x) && std::isfinite(mPoints[i][k].y) &&
                 std::isfinite(mHeights[i][k]);
        if (!ok) {
            Reset();
            return false;
        }
    }
    BuildRuns();
    mLoaded = true;
    return true;
}

void WorldRaceLine::BuildRuns() {
    mStretches.clear();
    const std::vector<Vector2>& p = mPoints[2];
    const size_t n = p.size();
    if (n == 0) return;
    mStretches.reserve(40);
    const auto within = [&p](size_t a, size_t b) {
        const float dx = p[a].x - p[b].x, dz = p[a].y - p[b].y;
        return dx * dx + dz * dz <= kRunGap * kRunGap;
    };
    size_t start = 0;
    // Starting just after a gap keeps a run that crosses the end of the array in one piece.
    for (size_t i = 1; i < n; ++i)
        if (!within(i, i - 1)) {
            start = i;
            break;
        }
    size_t g = start;
    do {
        size_t length = 1;
        size_t previous = g;
        // With 5 points and gaps only between 1 and 2 and between 4 and 0, start is 2: the first
        // run is 2, 3, 4 and the next is 0, 1. With no gap from 4 to 0, one run of 5 wraps round.
        // Stopping at start ends the walk on a closed loop without gaps.
        for (size_t next = (g + 1) % n; next != start && within(next, previous); next = (next + 1) % n) {
            ++length;
            previous = next;
        }
        Stretch run;
        run.first = int32_t(g);
        run.count = int32_t(length);
        mStretches.push_back(run);
        g = (g + length) % n;
    } while (g != start);
    const std::vector<float>& heights = mHeights[2];
    for (Stretch& run : mStretches) {
        for (int k = 0; k < 3; ++k) {
            run.boxMin[k] = 1e30f;
            run.boxMax[k] = -1e30f;
        }
        for (int32_t i = 0; i < run.count; ++i) {
            const size_t at = (size_t(run.first) + size_t(i)) % n;
            // BuildRuns can be called without PostProcess, so a sample lacking a height counts as
            // 0.
            const float point[3] = {p[at].x, at < heights.size() ? heights[at] : 0.0f, p[at].y};
            for (int k = 0; k < 3; ++k) {
                run.boxMin[k] = std::min(run.boxMin[k], point[k]);
                run.boxMax[k] = std::max(run.boxMax[k], point[k]);
            }
        }
    }
}

const std::vector<Vector2>& WorldRaceLine::GetPoints(int line) const {
    static const std::vector<Vector2> none;
    return Valid(line) ? mPoints[line] : none;
}

const std::vector<float>& WorldRaceLine::GetHeights(int line) const {
    static const std::vector<float> none;
    return Valid(line) ? mHeights[line] : none;
}

void WorldRaceLine::SetHeight(int line, size_t index, float y) {
    // Refusing non-finite values keeps what PostProcess established.
    if (!Valid(line) || index >= mHeights[line].size() || !std::isfinite(y)) return;
    mHeights[line][index] = y;
}
