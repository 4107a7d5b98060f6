#pragma once
// Markers (named places with a facing) and track layouts (collections the
// race data read).
#include "core/Vector.h"
#include "gameplay/GRuntimeInstance.h"

// The world position of a stored (x, y, z) triple: (-y, z, x).
Vector3 GameplayWorldPosition(const float stored[3]);
// The facing of a heading in degrees: (0, 0, 1) turned about the vertical
// axis by -heading/360 of a turn.
Vector3 GameplayFacing(float headingDegrees);

class GMarker : public GRuntimeInstance {
public:
    explicit GMarker(uint32_t collectionKey);
    const Vector3& GetMarkerPosition() const { return mPosition; }
    const Vector3& GetFacing() const { return mFacing; }

private:
    Vector3 mPosition{};
    Vector3 mFacing{};
};

class GTrackLayout : public GRuntimeInstance {
public:
    explicit GTrackLayout(uint32_t collectionKey) : GRuntimeInstance(collectionKey, kKindTrackLayout) {}
};
