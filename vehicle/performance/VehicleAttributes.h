#pragma once
// The vehicle physics attributes the performance routines read: the fixed
// layout of the "vehicle" class (652 bytes) by byte offset, its array
// attributes by key, and the classes the reference cars and the designers'
// tables live in. Reads are checked: an instance of another class or with a
// shorter layout reads zeros, an array whose elements are smaller than the
// record read counts as absent, and arrays are cut at the caller's capacity.
#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "core/Hash.h"
#include "vehicle/performance/Curve.h"

#include <cstdint>
#include <cstring>

namespace Physics {

inline constexpr uint32_t kVehicleClassKey = Attrib::StringToKey("vehicle");
inline constexpr uint32_t kVehicleLayoutSize = 652;
using VehicleInstance = Attrib::Gen::TypedInstance<kVehicleClassKey, kVehicleLayoutSize>;

inline constexpr uint32_t kPVehicleClassKey = Attrib::StringToKey("pvehicle");
// The pvehicle's array of references to vehicle collections: element 0 the
// car's own physics, 1..8 the stock and high-end reference cars by mode.
inline constexpr uint32_t kVehicleReferencesKey = Attrib::StringToKey("vehicle");

inline constexpr uint32_t kNosClassKey = Attrib::StringToKey("nos");
inline constexpr uint32_t kNosLayoutSize = 28;
using NosInstance = Attrib::Gen::TypedInstance<kNosClassKey, kNosLayoutSize>;

// Byte offsets in the vehicle layout.
namespace VehicleLayout {
inline constexpr uint32_t kFrontGripDivisor = 4; // second of the four leading words
inline constexpr uint32_t kShiftTime = 20;
inline constexpr uint32_t kTorqueCurve = 104;
inline constexpr uint32_t kSwayBar = 280;      // front, rear at +4
inline constexpr uint32_t kSpring = 288;       // front, rear at +4
inline constexpr uint32_t kShockValving = 304; // front, rear at +4
inline constexpr uint32_t kShockDigression = 312;
inline constexpr uint32_t kSectionWidth = 320; // mm
inline constexpr uint32_t kRimSize = 328;      // inches
inline constexpr uint32_t kBrakeTorque = 416;  // ft-lb
inline constexpr uint32_t kAspectRatio = 424;  // percent
inline constexpr uint32_t kFrontDriveShare = 476;
inline constexpr uint32_t kSteeringAlignmentTorque = 512;
inline constexpr uint32_t kRollCentre = 532;
inline constexpr uint32_t kRedLineRpm = 540;
inline constexpr uint32_t kMass = 560;
inline constexpr uint32_t kInductionGainLow = 564;
inline constexpr uint32_t kMinRpm = 572;
inline constexpr uint32_t kInductionGainHigh = 576;
inline constexpr uint32_t kFrontWeightBias = 584;
inline constexpr uint32_t kFlywheel = 592;
inline constexpr uint32_t kFinalDrive = 596;
inline constexpr uint32_t kHandbrake = 600;
inline constexpr uint32_t kDragCoefficient = 616;
inline constexpr uint32_t kCaster = 628;
inline constexpr uint32_t kDownforceCoefficient = 644;
inline constexpr uint32_t kAeroCg = 648;
} // namespace VehicleLayout

// Array attributes of the vehicle class and the designers' classes.
namespace VehicleKey {
inline constexpr uint32_t kGearRatio = Attrib::StringToKey("GEAR_RATIO");
inline constexpr uint32_t kGearEfficiency = Attrib::StringToKey("GEAR_EFFICIENCY");
inline constexpr uint32_t kSpeedLimiter = 0xA2D9ECB4u;
inline constexpr uint32_t kToe = Attrib::StringToKey("TOE");
inline constexpr uint32_t kEngineBraking = Attrib::StringToKey("ENGINE_BRAKING");
inline constexpr uint32_t kSpeedBandGrip = 0x696EB84Cu;
inline constexpr uint32_t kSpeedBandFactor = 0xC2094707u;
inline constexpr uint32_t kNos = Attrib::StringToKey("NOS");
inline constexpr uint32_t kTrueMetrics = 0x843425E0u;
inline constexpr uint32_t kRatingBias = 0x50E0D2D4u;
} // namespace VehicleKey

// Layout fields of the vehicle class that data may also address by key (the
// upgrades blend, scale and modify them by key): key, byte offset, value
// type name and size.
struct VehicleLayoutField {
    uint32_t key;
    uint32_t offset;
    const char* type;
    uint16_t size;
};
inline constexpr VehicleLayoutField kVehicleLayoutFields[] = {
    {Attrib::StringToKey("TORQUE"), VehicleLayout::kTorqueCurve, "Curve", 44},
    {Attrib::StringToKey("SPRING_STIFFNESS"), VehicleLayout::kSpring, "AxlePair", 8},
    {Attrib::StringToKey("BRAKES"), VehicleLayout::kBrakeTorque, "AxlePair", 8},
    {Attrib::StringToKey("MASS"), VehicleLayout::kMass, "QZ::Reflection::Float", 4},
    {Attrib::StringToKey("FINAL_GEAR"), VehicleLayout::kFinalDrive, "QZ::Reflection::Float", 4},
    {Attrib::StringToKey("DRAG_COEFFICIENT"), VehicleLayout::kDragCoefficient, "QZ::Reflection::Float", 4},
    {Attrib::StringToKey("DOWNFORCE"), VehicleLayout::kDownforceCoefficient, "QZ::Reflection::Float", 4},
};

// A view of one vehicle collection's physics: the layout and the arrays.
class VehicleView {
public:
    explicit VehicleView(const Attrib::Instance& vehicle) : mInstance(vehicle.GetCollection()) {}
    explicit VehicleView(const Attrib::Collection* vehicle) : mInstance(vehicle) {}

    bool IsValid() const { return mInstance.IsValid(); }
    const Attrib::Instance& GetInstance() const { return mInstance; }

    float Float(uint32_t offset) const {
        float v;
        std::memcpy(&v, mInstance.GetLayoutBytes() + offset, sizeof v);
        return v;
    }
    // The front (rear = false) or rear value of an axle pair.
    float Axle(uint32_t frontOffset, bool rear) const { return Float(frontOffset + (rear ? 4 : 0)); }
    const Curve& TorqueCurve() const;

    // The number of elements of an array attribute, 0 when absent or when
    // its elements are smaller than `elementSize`.
    uint32_t Count(uint32_t key, uint32_t elementSize) const;
    // Copies up to `capacity` elements of `elementSize` bytes; the number
    // copied.
    uint32_t Read(uint32_t key, void* out, uint32_t elementSize, uint32_t capacity) const;
    // Element `index` of a float array, 0 when absent.
    float Element(uint32_t key, uint32_t index) const;

private:
    VehicleInstance mInstance;
};

// The element size of an attribute as its class defines it, 0 when absent.
uint32_t ElementSize(const Attrib::Attribute& attribute);
// Copies up to `capacity` elements of an attribute whose elements hold at
// least `elementSize` bytes; the number copied (0 when smaller or absent).
uint32_t ReadElements(const Attrib::Instance& instance, uint32_t key, void* out, uint32_t elementSize,
                      uint32_t capacity);

} // namespace Physics
