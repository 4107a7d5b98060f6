/*
 * Does the arithmetic on a layer's packed placement and turns a direction press into such an edit.
 * A press starts with the camera angle, which picks a view; view, mode and direction pick one
 * table entry, and that entry's type and amount go to EditPlacement. The setters clamp what they
 * store, and EditPlacement normalises first, so it can count on non-zero scales. PlacementEditor
 * keeps the mode and the time of the last press, and reports once when the presses have stopped
 * for long enough.
 */
#include "frontend/garage/VinylPlacement.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "frontend/garage/CustomizeSession.h"

#include <cmath>
#include <cstring>

namespace Garage {

namespace {

int ClampInt(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Packs two signed nibbles into a byte, which SignedNibble undoes. Step(0, -1) is 0xF0, and its
// high nibble 15 reads back as 15 - 16 = -1. Either value must lie in -8 to 7.
constexpr uint8_t Step(int type, int amount) {
    return uint8_t((type & 0x0F) | ((amount & 0x0F) << 4));
}

// [view][mode][direction]: type in the low four bits, amount above, both signed.
constexpr uint8_t kEditTable[5][4][4] = {
    {{Step(0, 1), Step(0, -1), Step(1, -1), Step(1, 1)},
     {Step(5, 1), Step(5, -1), Step(6, -1), Step(6, 1)},
     {Step(2, -1), Step(2, 1), Step(2, -1), Step(2, 1)},
     {Step(4, -1), Step(4, 1), Step(3, 1), Step(3, -1)}},
    {{Step(0, -1), Step(0, 1), Step(1, 1), Step(1, -1)},
     {Step(5, 1), Step(5, -1), Step(6, -1), Step(6, 1)},
     {Step(2, -1), Step(2, 1), Step(2, -1), Step(2, 1)},
     {Step(4, -1), Step(4, 1), Step(3, 1), Step(3, -1)}},
    {{Step(0, -1), Step(0, 1), Step(1, 1), Step(1, -1)},
     {Step(5, 1), Step(5, -1), Step(6, -1), Step(6, 1)},
     {Step(2, -1), Step(2, 1), Step(2, -1), Step(2, 1)},
     {Step(3, -1), Step(3, 1), Step(4, 0), Step(4, 0)}},
    {{Step(1, -1), Step(1, 1), Step(0, -1), Step(0, 1)},
     {Step(6, 1), Step(6, -1), Step(5, -1), Step(5, 1)},
     {Step(2, -1), Step(2, 1), Step(2, -1), Step(2, 1)},
     {Step(3, 1), Step(3, -1), Step(4, -1), Step(4, 1)}},
    {{Step(1, 1), Step(1, -1), Step(0, 1), Step(0, -1)},
     {Step(6, 1), Step(6, -1), Step(5, -1), Step(5, 1)},
     {Step(2, -1), Step(2, 1), Step(2, -1), Step(2, 1)},
     {Step(3, 1), Step(3, -1), Step(4, -1), Step(4, 1)}},
};

int SignedNibble(int v) {
    return v >= 8 ? v - 16 : v;
}

// Leaves *out alone on failure, so the caller's default survives. The size test keeps the
// four-byte copy inside the element.
bool ReadFloat(const Attrib::Instance& inst, uint32_t key, float* out) {
    const Attrib::Attribute a = inst.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(float)) return false;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return false;
    float v;
    std::memcpy(&v, p, sizeof(v));
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

} // namespace

int16_t PackedPlacement::GetX() const {
    // Low byte first; the cast through 16 bits restores the sign, so the bytes 0x00, 0xFE give
    // 0xFE00, which is -512.
    return int16_t(uint16_t(mBytes[0] | mBytes[1] << 8));
}

int16_t PackedPlacement::GetY() const {
    return int16_t(uint16_t(mBytes[2] | mBytes[3] << 8));
}

void PackedPlacement::SetX(int x) {
    const uint16_t v = uint16_t(int16_t(ClampInt(x, kPlacementMin, kPlacementMax)));
    mBytes[0] = uint8_t(v);
    mBytes[1] = uint8_t(v >> 8);
}

void PackedPlacement::SetY(int y) {
    const uint16_t v = uint16_t(int16_t(ClampInt(y, kPlacementMin, kPlacementMax)));
    mBytes[2] = uint8_t(v);
    mBytes[3] = uint8_t(v >> 8);
}

void PackedPlacement::SetSlant(int slant) {
    // The slant shares its byte with the aspect lock, so bit 0 is kept. The top slant 127 becomes
    // 254 and still fits.
    mBytes[7] = uint8_t((mBytes[7] & 1) | (ClampInt(slant, 0, kMaxSlant) << 1));
}

void PackedPlacement::SetAspectLock(bool on) {
    mBytes[7] = uint8_t((mBytes[7] & ~1) | (on ? 1 : 0));
}

// Reading and setting x and y again clamps them, so a stored 600 becomes 511. A zero scale becomes
// 1, which also keeps the division by the width in EditPlacement from dividing by zero.
void PackedPlacement::Normalise() {
    SetX(GetX());
    SetY(GetY());
    if (mBytes[5] == 0) mBytes[5] = 1;
    if (mBytes[6] == 0) mBytes[6] = 1;
}

bool IsTurnedSideways(uint8_t angle) {
    // With 256 steps a turn, the two ranges are the quarters centred on 64 and 192, a quarter and
    // three quarters of a turn.
    return (angle >= 32 && angle <= 95) || (angle >= 160 && angle <= 223);
}

void EditPlacement(PackedPlacement* p, int type, int amount, bool fixedShape) {
    if (p == nullptr) return;
    p->Normalise();
    switch (type) {
    case kPlacementMoveX:
        p->SetX(p->GetX() + amount);
        break;
    case kPlacementMoveY:
        p->SetY(p->GetY() + amount);
        break;
    case kPlacementTurn:
        // The angle wraps in its byte: 255 + 1 gives 0, and 0 - 1 gives 255.
        p->mBytes[4] = uint8_t(p->mBytes[4] + amount);
        break;
    case kPlacementSlant:
    case kPlacementTurnAndSlant: {
        // Leaves before the turn, so for a fixed shape the combined edit changes neither angle nor
        // slant.
        if (fixedShape) break;
        if (type == kPlacementTurnAndSlant) p->mBytes[4] = uint8_t(p->mBytes[4] + amount);
        const int slant = p->GetSlant() + amount;
        // Going up saturates at the top; going below 0 comes round to the top.
        p->SetSlant(slant < 0 ? kMaxSlant : slant);
        break;
    }
    case kPlacementWidth:
    case kPlacementHeight: {
        if (fixedShape) {
            // Uniform scale: the locked height ratio stays, the width changes.
            if (!p->IsAspectLocked()) {
                // The ratio is in sixteenths: width 50 and height 100 store 100 * 16 / 50 = 32,
                // twice the width. It is worked out only on entering the lock, so rounding does
                // not build up over further edits.
                p->mBytes[6] = uint8_t(ClampInt(p->mBytes[6] * 16 / p->mBytes[5], 1, 255));
                p->SetAspectLock(true);
            }
            // Width and height edits both land here and scale the whole shape through the width
            // byte.
            p->mBytes[5] = uint8_t(ClampInt(p->mBytes[5] + amount, 1, 255));
            break;
        }
        if (p->IsAspectLocked()) {
            // Leave locked mode: the height byte becomes a scale again.
            const int height = p->mBytes[5] * p->mBytes[6] / 16;
            p->mBytes[6] = uint8_t(ClampInt(height, 1, 255));
            p->SetAspectLock(false);
        }
        bool width = type == kPlacementWidth;
        // On a layer turned sideways the two scales trade places on screen, so at angle 64 a width
        // edit changes the height byte.
        if (IsTurnedSideways(p->mBytes[4])) width = !width;
        uint8_t& scale = p->mBytes[width ? 5 : 6];
        scale = uint8_t(ClampInt(scale + amount, 1, 255));
        break;
    }
    default:
        break;
    }
}

// Null outputs are allowed, and on false neither output is written.
bool GetPlacementStep(int mode, int view, int direction, int* type, int* amount) {
    if (mode < 0 || mode > 3 || view < 0 || view > 4 || direction < 0 || direction > 3) return false;
    const uint8_t entry = kEditTable[view][mode][direction];
    if (type != nullptr) *type = SignedNibble(entry & 0x0F);
    if (amount != nullptr) *amount = SignedNibble(entry >> 4);
    return true;
}

TransformTunables ReadTransformTunables() {
    // Starts from the defaults and replaces each value only when its own read succeeds, so a
    // partly filled collection works.
    TransformTunables t;
    const Attrib::Collection* c =
        Attrib::FindCollection(kCustomizationClassKey, Attrib::StringToKey("customization"));
    if (c == nullptr) return t;
    Attrib::Instance inst(c);
    float v;
    if (ReadFloat(inst, kCommitDelayKey, &v) && v >= 0.0f) t.mCommitDelay = v;
    for (int i = 0; i < 4; ++i)
        if (ReadFloat(inst, kCameraThresholdKeys[i], &v)) t.mThresholds[i] = v;
    return t;
}

int GetPlacementView(float a, const TransformTunables& t) {
    if (a < t.mThresholds[1]) return 3;
    if (a < t.mThresholds[2]) return 0;
    if (a < t.mThresholds[3]) return 4;
    if (a < t.mThresholds[0]) return 1;
    return 3;
}

PlacementEditor::PlacementEditor(PackedPlacement* placement, bool fixedShape,
                                 const TransformTunables& tunables)
    : mPlacement(placement), mFixedShape(fixedShape), mTunables(tunables) {}

void PlacementEditor::StepMode(int direction) {
    const int count = GetModeCount();
    // Going back adds count - 1 to keep the sum from going negative: from mode 0 of 4, (0 + 3) % 4
    // = 3.
    mMode = (mMode + (direction < 0 ? count - 1 : 1)) % count;
}

void PlacementEditor::Press(int direction, float cameraAngle, double now) {
    if (mPlacement == nullptr) return;
    int type = 0, amount = 0;
    if (!GetPlacementStep(mMode, GetPlacementView(cameraAngle, mTunables), direction, &type, &amount)) return;
    mEditing = true;
    // Each accepted press restarts the commit delay, so a run of presses is reported once, after
    // the last.
    mLastStep = now;
    EditPlacement(mPlacement, type, amount, mFixedShape);
}

bool PlacementEditor::Tick(double now) {
    // The delay must be exceeded, not just reached: with 3.0 seconds, a press at 10.0 gives false
    // at 13.0 and true at 13.1. Clearing the flag then keeps later ticks false until the next
    // press.
    if (!mEditing || !(now - mLastStep > double(mTunables.mCommitDelay))) return false;
    mEditing = false;
    return true;
}

} // namespace Garage
