#pragma once
// Placing a vinyl layer on the car: the 8-byte packed placement and its
// edits (move, turn, slant, scale with the sideways swap and the aspect
// lock), the editor's table of steps per mode, camera view and direction,
// the camera view of the garage camera's angle, and the editor's tunables
// from the "customization" collection.
#include <cstdint>

namespace Garage {

// Edit types of EditPlacement.
enum PlacementEdit : int {
    kPlacementMoveX = 0,
    kPlacementMoveY = 1,
    kPlacementTurn = 2,
    kPlacementSlant = 3,
    kPlacementTurnAndSlant = 4,
    kPlacementWidth = 5,
    kPlacementHeight = 6,
};

inline constexpr int16_t kPlacementMin = -512;
inline constexpr int16_t kPlacementMax = 511;
inline constexpr int kMaxSlant = 127;

// The packed placement: x, y (signed 16-bit), angle (256 a turn), width and
// height scale (1..255; in aspect-locked mode the height byte is height /
// width x 16), bit 0 of byte 7 the aspect lock and bits 1-7 the slant.
struct PackedPlacement {
    int16_t GetX() const;
    int16_t GetY() const;
    uint8_t GetAngle() const { return mBytes[4]; }
    uint8_t GetWidth() const { return mBytes[5]; }
    uint8_t GetHeight() const { return mBytes[6]; }
    bool IsAspectLocked() const { return (mBytes[7] & 1) != 0; }
    int GetSlant() const { return mBytes[7] >> 1; }
    void SetX(int x);
    void SetY(int y);
    void SetSlant(int slant);
    void SetAspectLock(bool on);
    // Brings every field into its range (a stored placement may not be).
    void Normalise();

    uint8_t mBytes[8] = {0, 0, 0, 0, 0, 255, 255, 0};
};

// True when the angle byte turns the layer sideways (32..95 or 160..223).
bool IsTurnedSideways(uint8_t angle);
// One edit; fixed-shape groups keep their aspect lock (uniform scaling) and
// take no slant. Unknown types change nothing.
void EditPlacement(PackedPlacement* placement, int type, int amount, bool fixedShape);

// The step of the edit table for mode 0-3, view 0-4 and direction (up 0,
// down 1, left 2, right 3); false outside the table.
bool GetPlacementStep(int mode, int view, int direction, int* type, int* amount);

// The editor's tunables: commit delay and four camera angle thresholds.
struct TransformTunables {
    float mCommitDelay = 3.0f;
    float mThresholds[4] = {45.0f, 135.0f, 225.0f, 315.0f};
};
// Read from the "customization" collection; missing, short or non-finite
// values and a negative delay keep the defaults.
TransformTunables ReadTransformTunables();
inline constexpr uint32_t kCommitDelayKey = 0x5139BE4C;
inline constexpr uint32_t kCameraThresholdKeys[4] = {0x4F7722A5, 0x43F98C6A, 0xB52F7055, 0x2A333E0D};

// The camera view (0, 1, 3 or 4) of the garage camera's angle in degrees.
int GetPlacementView(float angle, const TransformTunables& tunables);

// The placement editor's step rules without its screen objects.
class PlacementEditor {
public:
    PlacementEditor(PackedPlacement* placement, bool fixedShape, const TransformTunables& tunables);
    int GetModeCount() const { return mFixedShape ? 3 : 4; }
    int GetMode() const { return mMode; }
    // Trigger: back (-1) or forward (+1), wrapping.
    void StepMode(int direction);
    // A direction press (0-3) at a camera angle and a time in seconds.
    void Press(int direction, float cameraAngle, double now);
    // A frame tick: true once when the commit delay has passed since the
    // last press (the layer is then previewed).
    bool Tick(double now);
    bool IsEditing() const { return mEditing; }

private:
    PackedPlacement* mPlacement;
    bool mFixedShape;
    TransformTunables mTunables;
    int mMode = 0;
    bool mEditing = false;
    double mLastStep = 0.0;
};

} // namespace Garage
