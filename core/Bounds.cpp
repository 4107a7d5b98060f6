/*
 * Answers two plane questions: whether a point lies in a polygon, by counting edge crossings, and
 * how far it is from a segment.
 */
#include "core/Bounds.h"

namespace {

template <typename C> bool CrossingTest(float x, float y, const C* corners, int count) {
    if (corners == nullptr || count < 3) return false;
    bool inside = false;
    for (int i = 0, j = count - 1; i < count; j = i++) {
        const float xi = corners[i].x, yi = corners[i].y;
        const float xj = corners[j].x, yj = corners[j].y;
        // An edge counts only if its ends lie on different sides of y, which skips level edges and
        // so avoids a zero divisor.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

} // namespace

bool PointInPolygon2D(float x, float y, const Vector2* corners, int count) {
    return CrossingTest(x, y, corners, count);
}

bool PointInPolygon2DVec4(float x, float y, const Vector4* corners, int count) {
    return CrossingTest(x, y, corners, count);
}

float DistancePointToSegment2D(float startX, float startY, float endX, float endY, float x, float y) {
    const float dx = endX - startX, dy = endY - startY;
    const float px = x - startX, py = y - startY;
    const float len2 = dx * dx + dy * dy;
    float t = 0.0f;
    // Clamping picks the nearer end: from (0, 0)–(4, 0) to (7, 4), t is 1.75, becomes 1 and gives
    // 5.
    if (len2 > 0.0f) t = ClampFloat((px * dx + py * dy) / len2, 0.0f, 1.0f);
    const float ex = px - dx * t, ey = py - dy * t;
    return std::sqrt(ex * ex + ey * ey);
}
