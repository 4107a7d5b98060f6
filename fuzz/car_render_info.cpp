// A drawable car is built from a configuration that comes from saves,
// blueprints and other players, the car's render attributes and the car
// detail option: none of it may make the car read outside its model table,
// its texture tables or its frame records, and every matrix it draws with
// must stay finite.
//
// Input, read as a stream (missing bytes read as zero):
//   per slot of a fixed list, one byte: 0 leaves the stock part, 1 clears
//     the slot, n >= 2 installs the (n - 2)th part the database finds for it;
//   the kit type and index; the 17 LOD words (signed bytes);
//   the vinyl layer count (0-3);
//   four wheel records of four floats (the render attributes);
//   41 morph zones' first two values (floats);
//   the view: its id, its pixel scale, the eye's offset (three signed bytes,
//     tenths) and a reflection flag; the forced LOD and secondary LOD.
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarLoadWorld.h"
#include "core/FrameAllocator.h"
#include "render/device/RenderServices.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool Finite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

struct EyeAt : render::ViewCameras {
    float eye[3] = {0, 0, 0};
    void EyeAndForward(const void*, float e[3], float f[3]) override {
        for (int i = 0; i < 3; ++i)
            e[i] = eye[i], f[i] = i == 0 ? 1.0f : 0.0f;
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

// Every part drawn: its matrix must be finite.
struct FiniteParts : CarModelSubmitter {
    void Submit(const render::eView&, const render::eModel&, const Matrix4& matrix,
                const render::ModelColourBlock*, uint32_t) override {
        Check(Finite(matrix));
    }
};

// The test car with its packs in, its whole configuration's models and
// morph targets resident: the car the fuzzed configurations draw from.
struct World {
    CarTest::LoadWorld load;
    RideInfo resident;
    World() {
        Check(load.Loaded());
        TheCarLoader().SetMode(0, 0);
        resident.Init(TestCarWriter::kTestCar, 3, false, nullptr);
        resident.SetStockParts();
        for (int slot : {int(kCarSlotBumperRear), 79, int(kCarSlotExhaust)})
            resident.SetPart(slot, CarPartDatabase::GetCarPart("fuzz", TestCarWriter::kTestCar, slot, 0, -1),
                             false);
        TheCarLoader().LoadCar(resident);
        TheCarLoader().Begin(nullptr, nullptr);
        CarTest::LoadWorld::Settle();
    }
};

constexpr int kSlots[] = {
    kCarSlotBody, kCarSlotBumperFront, kCarSlotBumperRear,  79, kCarSlotExhaust, kCarSlotSpoiler, 95,
    96,           kCarSlotLivery,      kCarSlotDamage0Front};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept for the process: its packs and pools outlive every input.
    static World* world = new World;
    (void)world;
    static EyeAt eye;
    static FiniteParts parts;
    static const render::ViewCamerasService::Scoped eyeInstalled{eye};
    static const CarModelSubmitterService::Scoped partsInstalled{parts};
    Input in(data, size);

    auto ride = std::make_unique<RideInfo>();
    ride->Init(TestCarWriter::kTestCar, 3, false, nullptr);
    ride->SetStockParts();
    for (int slot : kSlots) {
        const uint8_t pick = in.Byte();
        if (pick == 1) ride->SetPart(slot, nullptr, false);
        if (pick < 2) continue;
        const CarPart* part = nullptr;
        for (int n = 0; n <= pick - 2; ++n) {
            part = CarPartDatabase::NewGetCarPart("fuzz", TestCarWriter::kTestCar, slot, 0, part, -1);
            if (part == nullptr) break;
        }
        if (part != nullptr) ride->SetPart(slot, part, false);
    }
    ride->mKitType = in.Byte() % 5;
    ride->mKitIndex = in.Byte();
    for (int32_t& word : ride->mLodLimits)
        word = int8_t(in.Byte());
    const int layers = in.Byte() % 4;
    for (int i = 0; i < layers; ++i) {
        ride->InsertVinylLayer(i);
        ride->SetVinylLayerPart(
            i, CarPartDatabase::GetCarPart("fuzz", TestCarWriter::kTestCar, kCarSlotVectorVinyl, 0, -1));
    }

    // The render attributes: the wheel records.
    float wheels[4][4];
    for (auto& record : wheels)
        for (float& v : record)
            v = in.Float();
    Attrib::VaultWriter w("fuzz_render");
    w.AddClass(CarRenderInfo::kRenderClass, 96);
    w.Define(CarRenderInfo::kRenderClass, CarRenderInfo::kWheelRecordsKey,
             Attrib::StringToKey("UMath::Vector4"), 16, true);
    const uint32_t key = Attrib::HashString("TESTCAR_R");
    w.AddCollection(CarRenderInfo::kRenderClass, key);
    w.SetArray(CarRenderInfo::kRenderClass, key, CarRenderInfo::kWheelRecordsKey, 16, 4, wheels);
    const Attrib::Test::LoadedVault attributes("fuzz_render", w.Build());

    for (MorphZone& zone : ride->mMorphZones) {
        zone.mValues[0] = in.Float();
        zone.mValues[1] = in.Float();
    }

    render::eView view;
    view.id = in.Byte() % render::kRenderViewCount;
    view.pixelScale = float(in.Byte()) * 8.0f;
    for (float& e : eye.eye)
        e = float(int8_t(in.Byte())) * 0.1f;
    const bool reflection = (in.Byte() & 1) != 0;
    CarDrawSwitches& switches = GetCarDrawSwitches();
    switches.forcedLod = int8_t(in.Byte()) % 8;
    switches.forcedSecondaryLod = int8_t(in.Byte()) % 8;

    {
        CarRenderInfo car(ride.get());
        Check(car.mMinLod >= 0 && car.mMaxLod < CarRenderInfo::kNumLods && car.mMinLod <= car.mMaxLod);
        const uint32_t* names = car.TextureNames();
        Check(names[CarTextureName::kPermanentCount] <= uint32_t(CarTextureName::kMaxPermanent));
        Check(names[CarTextureName::kCompositingCount] <= uint32_t(CarTextureName::kMaxCompositing));
        for (int t = 0; t < CarRenderInfo::kNumTables; ++t)
            Check(car.Table(t).count <= CarRenderInfo::kTableSizes[t]);
        for (int slot = 0; slot < CarRenderInfo::kNumPartSlots; ++slot)
            (void)car.GetPartModel(slot);
        for (const Vector4& record : car.mWheelRecords)
            (void)record;
        BodyMorph::ApplyBodyMorph(ride->mMorphZones, *ride);

        const Vector3 position{4.0f, 0.0f, 0.5f};
        const Matrix4 orientation = Matrix4Identity();
        int lod = 0, secondary = 0;
        car.ChooseLod(view, position, orientation, reflection, &lod, &secondary);
        Check(lod >= -1 && lod < CarRenderInfo::kNumLods && secondary >= -1 &&
              secondary < CarRenderInfo::kNumLods);
        SwapFrameMallocBuffers();
        ++RenderFrameCounter;
        car.PrepareForView(view, position, nullptr, orientation, reflection);
        for (const Matrix4* m : {car.mWorldMatrix, car.mViewMatrix, car.mLocalMatrix})
            Check(m == nullptr || Finite(*m));
        car.Render(view, position, nullptr, orientation, 0, 0, reflection);
    }
    switches = CarDrawSwitches{};
    return 0;
}
