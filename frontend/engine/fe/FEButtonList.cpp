/*
 * Chooses the button that takes the focus when a direction is pressed. FindNext places the focused
 * button and the others through the game's object matrices, scores each candidate by its distance
 * plus a penalty for lying off the direction, and keeps the lowest score. Directions come from the
 * tables here, which are indexed in steps of 45 degrees clockwise from up.
 */
#include "frontend/engine/fe/FEButtonList.h"

#include "frontend/engine/fe/FEUtil.h"

#include <cmath>

const FEDirection kFEDirections[8] = {
    {0x72619778, 0.0f, -1.0f},      {0x6FD81B16, 0.7071f, -0.7071f},  {0xB5971BF1, 1.0f, 0.0f},
    {0xAB1A49C9, 0.7071f, 0.7071f}, {0x911C0A4B, 0.0f, 1.0f},         {0x79891376, -0.7071f, 0.7071f},
    {0x9120409E, -1.0f, 0.0f},      {0x6FFB6F23, -0.7071f, -0.7071f},
};

const FENavigationEntry kFENavigation[8] = {
    {FEPad_Up | FEPad_Left, 7},
    {FEPad_Up | FEPad_Right, 1},
    {FEPad_Down | FEPad_Left, 5},
    {FEPad_Down | FEPad_Right, 3},
    {FEPad_Up, 0},
    {FEPad_Left, 6},
    {FEPad_Down, 4},
    {FEPad_Right, 2},
};

FEVector3 FEObject::GetScreenPosition(FEGameInterface* game) const {
    FEMatrix4 m;
    if (!game->GetObjectMatrix(renderContext, &m.m[0][0])) Matrix4Identity(&m);
    FEVector3 p;
    Matrix4TransformPoint(&p, m, GetPosition());
    return p;
}

namespace FEButtonList {
FEObject* FindNext(const FEPackage* package, const FEObject* focused, int direction, FEGameInterface* game,
                   uint32_t wrap) {
    if (focused == nullptr || direction < 0 || direction > 7) return nullptr;
    const FEDirection& d = kFEDirections[direction];
    const FEVector3 origin = focused->GetScreenPosition(game);
    // Wrapping moves the origin by one 640 by 480 screen instead of moving the buttons: from x =
    // 600 going right, the origin -40 puts a button at x = 50 90 units ahead.
    const struct {
        float x, y;
        uint32_t needs;
    } offsets[] = {{0, 0, 0}, {640, 0, 1}, {-640, 0, 1}, {0, 480, 2}, {0, -480, 2}};
    FEObject* best = nullptr;
    float bestScore = kNoScore;
    for (const auto& o : offsets) {
        if (o.needs != 0 && (wrap & o.needs) == 0) continue;
        for (uint32_t i = 0; i < package->buttonCount; ++i) {
            FEObject* candidate = package->buttons[i];
            if (candidate == nullptr || candidate == focused || (candidate->flags & FEObjFlag_Disabled) != 0)
                continue;
            const FEVector3 p = candidate->GetScreenPosition(game);
            const float vx = p.x - (origin.x + o.x), vy = p.y - (origin.y + o.y);
            const float r = std::sqrt(vx * vx + vy * vy);
            if (r < 0.0001f) continue;
            float c = (d.x * vx + d.y * vy) / r;
            // Squared only when not negative, or a button behind would pass the test below. 0.25
            // admits up to 60 degrees off the direction; at 45 degrees and r = 100, c is 0.5 and
            // the score 200.
            if (c >= 0) c *= c;
            const float score = c >= 0.25f ? r + (1.0f - c) * 200.0f : kNoScore;
            if (score < bestScore) {
                bestScore = score;
                best = candidate;
            }
        }
    }
    return bestScore < kNoScore ? best : nullptr;
}
} // namespace FEButtonList
