#include "world/WorldRaceLine.h"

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
        for (size_t k = 0; ok && k < mPoints[i].size(); ++k)
            ok = std::isfinite(mPoints[i][k].x) && std::isfinite(mPoints[i][k].y) &&
                 std::isfinite(mHeights[i][k]);
        if (!ok) {
            Reset();
            return false;
        }
    }
    const size_t n = mPoints[2].size();
    if (n >= 2) mStretches.push_back(Stretch{0, int32_t(n)});
    mLoaded = true;
    return true;
}

const std::vector<Vector2>& WorldRaceLine::GetPoints(int line) const {
    static const std::vector<Vector2> none;
    return Valid(line) ? mPoints[line] : none;
}

const std::vector<float>& WorldRaceLine::GetHeights(int line) const {
    static const std::vector<float> none;
    return Valid(line) ? mHeights[line] : none;
}
