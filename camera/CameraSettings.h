#pragma once
// The driving camera's tuning as the attribute database holds it: the
// CameraSettings class of one point of view (fixed fields by byte position,
// named arrays of terms and ranges), the per-car render collection that
// names the nine points of view, and the readers that keep outside data
// safe: a layout field beyond the class's layout reads 0, a reference is
// read in either stored form (a collection key or a full reference).
#include "attrib/Instance.h"
#include "attrib/Key.h"

#include <cstdint>
#include <cstring>

namespace CameraSettingsData {

inline constexpr uint32_t kCameraSettingsClass = 0x82DB3963u;
inline constexpr uint32_t kCarRenderClass = 0xA5B543B7u;
// The layout the driving camera reads (its last field is byte 68).
inline constexpr uint32_t kLayoutSize = 72;

// Byte positions of the fixed fields.
inline constexpr uint32_t kUpDuration = 36;      // float, seconds
inline constexpr uint32_t kSnapOnSelect = 40;    // bool
inline constexpr uint32_t kEyeDuration = 44;     // float, seconds
inline constexpr uint32_t kTargetDuration = 48;  // float, seconds
inline constexpr uint32_t kLookAheadOn = 52;     // bool
inline constexpr uint32_t kSideOffset = 56;      // float, metres
inline constexpr uint32_t kAvailable = 60;       // bool, read by the front end's view choice
inline constexpr uint32_t kHoodView = 61;        // bool
inline constexpr uint32_t kNoDriftLift = 62;     // bool
inline constexpr uint32_t kBumperView = 63;      // bool
inline constexpr uint32_t kFovDuration = 64;     // float, seconds
inline constexpr uint32_t kVerticalDamping = 68; // signed 8-bit percent

// Named arrays.
inline constexpr uint32_t kFov = Attrib::StringToKey("Fov");
inline constexpr uint32_t kPosition = Attrib::StringToKey("Position");
inline constexpr uint32_t kHeight = Attrib::StringToKey("Height");
inline constexpr uint32_t kPitch = Attrib::StringToKey("Pitch");
inline constexpr uint32_t kTilt = Attrib::StringToKey("Tilt");
inline constexpr uint32_t kDirectionDuration = Attrib::StringToKey("DirectionDuration");
inline constexpr uint32_t kDirectionLock = Attrib::StringToKey("DirectionLock");
// The sideways aim angle (degrees, one float).
inline constexpr uint32_t kAimAngle = 0x695FDC9Eu;
// The references to the behaviours' and the vibration's collections.
inline constexpr uint32_t kNitrousRef = 0x77790508u;
inline constexpr uint32_t kBrakingRef = 0x017D9064u;
inline constexpr uint32_t kGearChangeRef = 0xA1CA6812u;
inline constexpr uint32_t kImpactRef = 0xF667285Fu;
inline constexpr uint32_t kVibrationRef = 0x96A7F891u;

// The per-car render attributes that name each point of view's settings;
// the alternative ones of points of view 1 and 5 while the data-access
// value 3035 is set. Point of view 1 otherwise uses the reference stored
// first in the render collection's layout (kFirstInLayout).
inline constexpr uint32_t kFirstInLayout = 0;
inline constexpr uint32_t kPovReferences[9] = {0x7EC95311u, kFirstInLayout, 0x7C16918Bu,
                                               0xFF75EFD9u, 0xF882A69Bu,    0xF8E4CDD5u,
                                               0x0EFD238Fu, 0xFBAB2C4Cu,    0xF02EC178u};
inline constexpr uint32_t kPovReferencesAlt[9] = {0x7EC95311u, 0x7EC95311u, 0x7C16918Bu,
                                                  0xFF75EFD9u, 0xF882A69Bu, 0x85B50860u,
                                                  0x0EFD238Fu, 0xFBAB2C4Cu, 0xF02EC178u};
inline constexpr int kNumPointsOfView = 9;

// One speed-dependent term: kinds 0 (added), 1 (a percentage factor on the
// blend part), 2 (added to the blend), 3 and 4 (blend by forward or
// sideways acceleration); the value pair is indexed by the split-screen
// column.
struct CameraTerm {
    int32_t kind;
    float speedLow;
    float valueLow[2];
    float speedHigh;
    float valueHigh[2];
};
static_assert(sizeof(CameraTerm) == 28);

struct CameraRange {
    float speedLow;
    float valueLow;
    float speedHigh;
    float valueHigh;
};
static_assert(sizeof(CameraRange) == 16);

// A layout field of the instance's collection; 0 when the class's layout
// does not reach it (or the instance is unbound).
template <class T> T LayoutValue(const Attrib::Instance& instance, uint32_t offset) {
    T value{};
    const Attrib::Collection* c = instance.GetCollection();
    const Attrib::Class* cls = c != nullptr ? c->GetClass() : nullptr;
    const auto* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    if (cls == nullptr || layout == nullptr || cls->GetLayoutSize() < offset + sizeof(T)) return value;
    std::memcpy(&value, layout + offset, sizeof(T));
    return value;
}
inline bool LayoutFlag(const Attrib::Instance& instance, uint32_t offset) {
    return LayoutValue<uint8_t>(instance, offset) != 0;
}

// The first element of a keyed float attribute; 0 when absent.
float ScalarFloat(const Attrib::Instance& instance, uint32_t key);

// The collection key a reference attribute names, at element `index`: a
// 4-byte element is the key itself, a 12-byte one a reference {class,
// collection, cache}. 0 when absent.
uint32_t ReferencedKey(const Attrib::Instance& instance, uint32_t key, uint32_t index = 0);

// Binds the instance to the collection of `classKey` the reference names,
// or to the class's "default" collection when it does not resolve.
void BindReferenceOrDefault(Attrib::Instance& instance, uint32_t classKey, uint32_t collectionKey);
// Binds the instance to the class's "default" collection once (unbound when
// there is none); used by the behaviours' shared instances.
void BindDefault(Attrib::Instance& instance, uint32_t classKey);

// The element count of an array attribute and its element of a type whose
// size the stored element must have; null for a missing or mis-sized one.
template <class T> const T* ArrayElement(const Attrib::Instance& instance, uint32_t key, uint32_t index) {
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->mElementSize != sizeof(T)) return nullptr;
    return static_cast<const T*>(a.GetElementPointer(index));
}
inline uint32_t ArrayLength(const Attrib::Instance& instance, uint32_t key) {
    return instance.Get(key).GetLength();
}

} // namespace CameraSettingsData
