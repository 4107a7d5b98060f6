// Runs the performance test drive, the metric measurement and the drivetrain
// figures over a vehicle whose every field comes from the input:
//   652 bytes of the vehicle layout (the torque curve's array pointers are
//   the harness's), then for GEAR_RATIO, GEAR_EFFICIENCY, SPEED_LIMITER, TOE,
//   ENGINE_BRAKING, SPEED_BAND_GRIP and SPEED_BAND_FACTOR a count byte (taken
//   modulo 17) and that many elements, then the torque curve's point count
//   (modulo 33) and its X, Y and Y2 arrays, then a byte whose bit 0 gives the
//   vehicle a nitrous record. Bytes past the end read as zero.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "vehicle/performance/DrivetrainUtil.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/PerformanceTestDrive.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Physics;

constexpr uint32_t kBase = 0x100, kNos = 0x900;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    void Read(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i)
            o[i] = mPos < mSize ? mData[mPos++] : 0;
    }
    uint8_t Byte() {
        uint8_t b;
        Read(&b, 1);
        return b;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

const Attrib::Test::LoadedVault& Vault() {
    static const std::unique_ptr<Attrib::Test::LoadedVault> vault = [] {
        PerformanceTest::PerformanceVault v("fuzzcars");
        PerformanceTest::CarSpec car;
        car.torque.clear();
        car.gears.clear();
        car.efficiency.clear();
        car.bandGrip.clear();
        car.bandFactor.clear();
        car.engineBraking.clear();
        v.AddVehicle(kBase, car);
        v.AddNos(kNos, 0.4f, 2.0f);
        return v.Load();
    }();
    return *vault;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Vault().Get() == nullptr) std::abort();
    Reader in(data, size);
    float x[32], y[32], y2[32];
    {
        Attrib::Instance vehicle(Attrib::FindCollection(kVehicleClassKey, kBase));
        if (!vehicle.Modify(kVehicleClassKey,
                            Attrib::GenerateUniqueCollectionKey(kVehicleClassKey, "FuzzCar")))
            std::abort();
        auto* layout = static_cast<uint8_t*>(vehicle.GetWritableLayout());
        in.Read(layout, kVehicleLayoutSize);

        const struct {
            uint32_t key;
            uint32_t size;
        } arrays[] = {{VehicleKey::kGearRatio, 4},      {VehicleKey::kGearEfficiency, 4},
                      {VehicleKey::kSpeedLimiter, 4},   {VehicleKey::kToe, 8},
                      {VehicleKey::kEngineBraking, 4},  {VehicleKey::kSpeedBandGrip, 8},
                      {VehicleKey::kSpeedBandFactor, 4}};
        for (const auto& a : arrays) {
            const uint32_t count = in.Byte() % 17;
            if (!vehicle.AddAttribute(a.key, count)) std::abort();
            for (uint32_t i = 0; i < count; ++i)
                in.Read(vehicle.GetAttributePointer(a.key, i), a.size);
        }

        // The torque curve reads the harness's arrays.
        const uint32_t points = in.Byte() % 33;
        in.Read(x, points * 4);
        in.Read(y, points * 4);
        in.Read(y2, points * 4);
        auto* curve = reinterpret_cast<Curve*>(layout + VehicleLayout::kTorqueCurve);
        curve->X = x;
        curve->Y = y;
        curve->Y2 = y2;
        curve->xCount = curve->yCount = curve->y2Count = points;
        if ((in.Byte() & 1) != 0) {
            vehicle.AddAttribute(VehicleKey::kNos, 1);
            const Attrib::RefSpec nos(kNosClassKey, kNos);
            std::memcpy(vehicle.GetAttributePointer(VehicleKey::kNos, 0), &nos, sizeof nos);
        }

        PerformanceMetricTable table;
        table.Init(0);
        table.Measure(vehicle);
        const PerformanceTestDrive drive(vehicle);
        PerformanceTestDrive::Marks speeds{{60.0f, {}}}, none;
        drive.Accelerate(0.0f, speeds, none, true, true);
        drive.EngineBrakingTorque(30.0f);
        float top = 0.0f, values[8], up[12], down[12], rpm = 0.0f;
        Info::GetAccelerationTable(vehicle, &top, values, 8);
        Info::AverageTorque(vehicle, false);
        Info::ComputeShiftPoints(vehicle, up, down, 12);
        Info::GearTopSpeedAtRedline(vehicle, 3);
        Info::GetPeakTorque(vehicle, &rpm);
        Info::LateralGripAt(vehicle, 40.0f);
        Info::EngineLoadFactor(vehicle, false);
    }
    Attrib::Database::Get().CollectGarbage();
    return 0;
}
