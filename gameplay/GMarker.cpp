/*
 * Turns stored positions and headings into world space, once per marker, at construction.
 */
#include "gameplay/GMarker.h"

#include "core/Math.h"

#include <cmath>

Vector3 GameplayWorldPosition(const float stored[3]) {
    // Stored (1, 2, 3) becomes (-2, 3, 1).
    return Vector3{-stored[1], stored[2], stored[0]};
}

Vector3 GameplayFacing(float headingDegrees) {
    // (0, 0, 1) turned about the vertical axis by -heading.
    const float turn = -headingDegrees * (6.2831855f / 360.0f);
    // Heading 90 gives about (-1, 0, 0).
    return Vector3{std::sin(turn), 0.0f, std::cos(turn)};
}

GMarker::GMarker(uint32_t collectionKey) : GRuntimeInstance(collectionKey, kKindMarker) {
    if (const GameplayLayout* l = Layout()) {
        mPosition = GameplayWorldPosition(l->position);
        mFacing = GameplayFacing(FiniteOrZero(l->heading));
    } else {
        // Same facing as heading 0; the position stays zero.
        mFacing = Vector3{0.0f, 0.0f, 1.0f};
    }
}
