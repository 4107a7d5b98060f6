#include "tools/mkdata/SampleData.h"
#include "tools/mkdata/AccountSample.h"
#include "tools/mkdata/CareerSample.h"
#include "tools/mkdata/ChyronSample.h"
#include "tools/mkdata/CodeEntrySample.h"
#include "tools/mkdata/CreditsSample.h"
#include "tools/mkdata/DataAccessSample.h"
#include "tools/mkdata/GaragePackagesSample.h"
#include "tools/mkdata/GarageSample.h"
#include "tools/mkdata/GarageScreensSample.h"
#include "tools/mkdata/HubMapSample.h"
#include "tools/mkdata/HubSample.h"
#include "tools/mkdata/LeaderboardSample.h"
#include "tools/mkdata/MemcardLocaleSample.h"
#include "tools/mkdata/MemcardSample.h"
#include "tools/mkdata/MessengerSample.h"
#include "tools/mkdata/MovieSample.h"
#include "tools/mkdata/NISFlasherSample.h"
#include "tools/mkdata/OptionsSample.h"
#include "tools/mkdata/PhotoModeSample.h"
#include "tools/mkdata/RaceDaySample.h"
#include "tools/mkdata/RaceFlowSample.h"
#include "tools/mkdata/RaceFlowScripts.h"
#include "tools/mkdata/RaceTextsSample.h"
#include "tools/mkdata/SampleCarDrawing.h"
#include "tools/mkdata/SampleDamage.h"
#include "tools/mkdata/SampleLightFlares.h"
#include "tools/mkdata/SampleParticles.h"
#include "tools/mkdata/SamplePeriphery.h"
#include "tools/mkdata/SampleRoads.h"
#include "tools/mkdata/SampleScripts.h"
#include "tools/mkdata/SampleSunAndLensFlare.h"
#include "tools/mkdata/SampleTestCar.h"
#include "tools/mkdata/SampleTrackDressing.h"
#include "tools/mkdata/ScreenSample.h"
#include "tools/mkdata/ShellSample.h"
#include "tools/mkdata/StatsSample.h"

#include "attrib/Key.h"
#include "attrib/VaultChunks.h"
#include "attrib/writers/VaultChunkWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/game/world/AudioWorldLink.h"
#include "camera/writers/ICETakeWriter.h"
#include "car/CarTypeDatabase.h"
#include "car/writers/TestCarWriter.h"
#include "car/writers/VinylWriters.h"
#include "core/Hash.h"
#include "files/writers/BundleWriter.h"
#include "files/writers/CodecWriters.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "game/main/GameMain.h"
#include "gameplay/FESimActivity.h"
#include "gameplay/writers/GameplayDataWriter.h"
#include "online/play/OnlineMatchmakingSample.h"
#include "platform/gfx/writers/DdsWriter.h"
#include "render/effects/EffectDescriptors.h"
#include "render/handoff/DeferredCommands.h"
#include "render/lighting/LightPacks.h"
#include "render/lighting/Lighting.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"
#include "render/writers/LightPackWriter.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/StreamingPackWriter.h"
#include "render/writers/TexturePackWriter.h"
#include "tools/mkdata/QuickRaceSample.h"
#include "tools/mkdata/SampleAnimation.h"
#include "tools/mkdata/SampleAudio.h"
#include "tools/mkdata/SampleCinematics.h"
#include "tools/mkdata/SampleContactEffects.h"
#include "tools/mkdata/SampleDrawing.h"
#include "tools/mkdata/SampleEngine.h"
#include "tools/mkdata/SampleFrontEnd.h"
#include "tools/mkdata/SampleMilestones.h"
#include "tools/mkdata/SampleMusic.h"
#include "tools/mkdata/SampleSoundModules.h"
#include "tools/mkdata/SampleWorldSounds.h"
#include "tools/mkdata/ScreenTextsSample.h"
#include "tools/mkdata/TuningSample.h"
#include "vehicle/assembly/Smackable.h"
#include "vehicle/assembly/writers/PropWriter.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/engine/EngineTuning.h"
#include "vehicle/engine/SteeringHuman.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/writers/UpgradeWriter.h"
#include "world/props/PropModels.h"
#include "world/writers/SampleTrack.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace SampleData {

namespace {

using Bytes = std::vector<uint8_t>;

// The "frontend" attribute class: the global vault defines it, the front-end
// vault holds its collection with the factor by which a part's performance
// is detuned per unit.
constexpr uint32_t kFrontEndClass = Attrib::StringToKey("frontend");
constexpr uint32_t kDetuningCollection = 0x38FE7948u;
constexpr uint32_t kDetuningFactor = 0x79594B02u;
constexpr float kSampleDetuningFactor = 0.125f;

// A bundle holding one vault: its data chunk, then its directory chunk.
FileWriters::BundleWriter& AddVault(FileWriters::BundleWriter& bundle, const Attrib::VaultWriter& vault) {
    const Attrib::VaultImage image = vault.Build();
    const std::string& name = vault.GetName();
    return bundle.Chunk(Attrib::kVaultDataChunkId, Attrib::VaultChunkPayload(name + ".bin", image.mBin))
        .Chunk(Attrib::kVaultDirectoryChunkId, Attrib::VaultChunkPayload(name + ".vlt", image.mVlt));
}

// The performance tables start-up loads: per mode the ranges of the figures
// the composite ratings are made of (and of the composites, 0..1), the
// composites' formulas, and the class thresholds of the four modes.
void AddPerformanceTables(Attrib::VaultWriter& w) {
    using namespace Physics;
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    w.AddClass(kPerformanceStatsClassKey, 4);
    w.Define(kPerformanceStatsClassKey, kMetricRangesKey, Attrib::StringToKey("MetricRange"), 12, true);
    w.AddClass(kPerformanceTiersClassKey, 0);
    w.Define(kPerformanceTiersClassKey, kTierThresholdsKey, floatType, 4, true);
    w.AddClass(kPerformanceFormulasClassKey, 0);
    w.Define(kPerformanceFormulasClassKey, kFormulaTermsKey, Attrib::StringToKey("FormulaTerm"), 12, true);

    std::vector<MetricRangeElement> ranges = {
        {TIME_0_TO_60_MPH, 2.5f, 9.0f},    {TIME_QUARTER_MILE, 10.0f, 17.0f},
        {TIME_60_FEET, 1.5f, 3.0f},        {TOPSPEED, 100.0f, 240.0f},
        {MAX_GS_30_MPH, 0.7f, 1.3f},       {MAX_GS_60_MPH, 0.7f, 1.3f},
        {MAX_GS_100_MPH, 0.7f, 1.4f},      {MIN_TIME_CORNER_200M_40M_300M, 14.0f, 24.0f},
        {DOWNFORCE, 0.0f, 0.5f},           {DRAG_COEFFICIENT, 0.2f, 0.6f},
        {FRONT_WEIGHT_BIAS, 0.35f, 0.65f}, {HORSEPOWER, 100.0f, 700.0f},
        {PEAKTORQUE, 100.0f, 600.0f},
    };
    for (int composite = kFirstCompositeMetric; composite < kNumMetrics; ++composite)
        ranges.push_back({composite, 0.0f, 1.0f});
    for (int32_t mode = 0; mode < 4; ++mode) {
        const uint32_t key = Attrib::StringToKey(("mode" + std::to_string(mode)).c_str());
        w.AddCollection(kPerformanceStatsClassKey, key);
        w.SetLayout(kPerformanceStatsClassKey, key, 0, mode);
        w.SetArray(kPerformanceStatsClassKey, key, kMetricRangesKey, 12, uint16_t(ranges.size()),
                   ranges.data());
    }

    const struct {
        const char* composite;
        std::vector<FormulaTermElement> terms;
    } formulas[] = {
        {"grip", {{MAX_GS_60_MPH, 0, {}, 2.0f}, {TOPSPEED, 0, {}, 1.0f}, {TIME_0_TO_60_MPH, 0, {}, 1.0f}}},
        {"drift", {{MAX_GS_30_MPH, 0, {}, 1.0f}, {HORSEPOWER, 0, {}, 1.0f}}},
        {"drag", {{TIME_QUARTER_MILE, 0, {}, 2.0f}, {TIME_0_TO_60_MPH, 0, {}, 1.0f}}},
        {"wheelie", {{TIME_60_FEET, 0, {}, 1.0f}}},
        {"speed_challenge", {{TOPSPEED, 0, {}, 2.0f}, {HORSEPOWER, 0, {}, 1.0f}}},
        {"power", {{HORSEPOWER, 0, {}, 1.0f}, {PEAKTORQUE, 0, {}, 1.0f}}},
        {"traction", {{MAX_GS_30_MPH, 0, {}, 1.0f}}},
        {"aero", {{DOWNFORCE, 0, {}, 1.0f}, {DRAG_COEFFICIENT, 0, {}, 1.0f}}},
        {"handling", {{MAX_GS_60_MPH, 0, {}, 1.0f}, {MIN_TIME_CORNER_200M_40M_300M, 0, {}, 1.0f}}},
        {"control", {{MAX_GS_100_MPH, 0, {}, 1.0f}}},
        {"stability", {{FRONT_WEIGHT_BIAS, 1, {}, 1.0f}}},
    };
    for (const auto& f : formulas) {
        const uint32_t key = Attrib::StringToKey(f.composite);
        w.AddCollection(kPerformanceFormulasClassKey, key);
        w.SetArray(kPerformanceFormulasClassKey, key, kFormulaTermsKey, 12, uint16_t(f.terms.size()),
                   f.terms.data());
    }
    const float thresholds[2] = {0.33f, 0.66f};
    for (const char* mode : {"grip", "drift", "drag", "speed_challenge"}) {
        const uint32_t key = Attrib::StringToKey(mode);
        w.AddCollection(kPerformanceTiersClassKey, key);
        w.SetArray(kPerformanceTiersClassKey, key, kTierThresholdsKey, 4, 2, thresholds);
    }
}

// One table of the table class over inputs 0..1.
void AddTable(Attrib::VaultWriter& w, uint32_t key, const float* values, int32_t count) {
    w.AddCollection(kThrottleTableClassKey, key);
    w.SetLayout(kThrottleTableClassKey, key, 0, count);
    w.SetLayout(kThrottleTableClassKey, key, 4, 0.0f);
    w.SetLayout(kThrottleTableClassKey, key, 8, 1.0f);
    w.SetLayoutBytes(kThrottleTableClassKey, key, 12, values, uint32_t(count) * sizeof(float));
}

// The engine's throttle response tables (drag and drift, grip racing in
// first and in second gear) and the players' steering tables' digital
// responses: eleven values rising evenly over 0..1; the steering's input
// speed and output rate factors flat at 1; the launch weight transfer.
void AddThrottleAndSteeringTables(Attrib::VaultWriter& w) {
    w.AddClass(kThrottleTableClassKey, 416);
    const int32_t count = 11;
    float rising[count], flat[count];
    for (int i = 0; i < count; ++i) {
        rising[i] = float(i) / float(count - 1);
        flat[i] = 1.0f;
    }
    for (uint32_t key :
         {kThrottleTableDragDrift, kThrottleTableRacingFirst, kThrottleTableRacingSecond,
          SteeringTables::kDigital, SteeringTables::kDigitalSpeedChallenge, SteeringTables::kDigitalDrift})
        AddTable(w, key, rising, count);
    for (uint32_t key : {SteeringTables::kInputSpeed, SteeringTables::kOutputRate})
        AddTable(w, key, flat, count);
    // A drag start's weight transfer: the gas moves up to 4 % of the car's
    // weight from the front axle to the rear.
    float transfer[count];
    for (int i = 0; i < count; ++i)
        transfer[i] = -4.0f * rising[i];
    AddTable(w, kLaunchTransferCollection, transfer, count);
}

// The part data of upgrades and tuning: an engine upgrade whose stages
// raise the torque and the final drive, a brake part that changes the
// brakes by a value, the kit that fits both, and a gearing slider that tunes
// the final drive within a range the engine part gives.
void AddUpgradeData(Attrib::VaultWriter& w) {
    using namespace UpgradeWriter;
    const uint32_t vehicle = Physics::kVehicleClassKey;
    const uint32_t torque = Attrib::StringToKey("TORQUE"), finalGear = Attrib::StringToKey("FINAL_GEAR");
    const uint32_t brakes = Attrib::StringToKey("BRAKES");
    DefineClasses(w);
    AddUpgradeSet(w, Attrib::StringToKey("engine_power"),
                  {{vehicle, torque, -1, 1.0f}, {vehicle, finalGear, -1, 0.46f}});
    AddTuningTarget(w, Attrib::StringToKey("gearing_final"),
                    Physics::Upgrades::TuningTargetLayout{0, -10.0f, 0, 10.0f, vehicle, finalGear});
    AddSlider(w, Attrib::StringToKey("gearing"), {{Attrib::StringToKey("gearing_final"), true}});
    PartPhysics engine;
    engine.sets = {{Attrib::StringToKey("engine_power"), 0.5f}};
    engine.presets = {{Attrib::StringToKey("gearing"), true, 0.0f}};
    engine.ranges = {{Attrib::StringToKey("gearing"), 1.0f}};
    engine.stats = {{Attrib::StringToKey("acceleration"), 2.0f}};
    AddPartPhysics(w, Attrib::StringToKey("engine_stage1"), engine);
    PartPhysics brake;
    brake.modifications = {{vehicle, brakes, 2, 1.2f}};
    AddPartPhysics(w, Attrib::StringToKey("brakes_stage1"), brake);
    AddCarPart(w, Attrib::StringToKey("engine_part"), {Attrib::StringToKey("engine_stage1")});
    AddCarPart(w, Attrib::StringToKey("brake_part"), {Attrib::StringToKey("brakes_stage1")});
    AddCarKit(w, Attrib::StringToKey("street_kit"),
              {Attrib::StringToKey("engine_stage1"), Attrib::StringToKey("brakes_stage1")});
}

// The attribute class of smackable props and the sample's props: a cone
// that sinks away once it has come to rest, a sign on a post that holds
// against light knocks, and a heavier bin that sinks away more slowly. The
// sample track's cones are such cones that drivers also steer around and
// that go 4 s after a knock-over once out of view.
void AddSampleProps(Attrib::VaultWriter& w) {
    namespace K = Props::SmackableKeys;
    const uint32_t cls = Props::kSmackableClass;
    PropWriter::DefineClass(w);
    w.Define(cls, K::kAIAvoidable, Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    w.Define(cls, K::kOutOfViewTime, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    PropWriter::Prop cone{"cone", 4.0f};
    cone.sink[0] = 1.5f;
    cone.sink[1] = 0.3f;
    cone.simplifyAge = 4.0f;
    cone.explosionFactor = 1.0f;
    cone.cost = 5;
    cone.listener = "cone";
    PropWriter::Prop sign{"sign", 15.0f};
    sign.anchorStrength = 400.0f;
    sign.simplifyAge = 8.0f;
    sign.explosionFactor = 0.5f;
    sign.cost = 20;
    sign.listener = "sign";
    PropWriter::Prop bin{"bin", 10.0f};
    bin.sink[0] = 2.0f;
    bin.sink[1] = 0.2f;
    bin.simplifyAge = 6.0f;
    bin.explosionFactor = 1.0f;
    bin.cost = 10;
    bin.listener = "bin";
    PropWriter::Prop trackCone = cone;
    trackCone.name = TrackWriters::SampleTrack::kConeCollection;
    // The track's spike strip: a simple body that stays where it lies and
    // punctures the tyres that roll onto it ("SpikeStrip", loaded as an
    // extra behaviour once a car has knocked it into motion).
    PropWriter::Prop spikeStrip{TrackWriters::SampleTrack::kSpikeStripCollection, 20.0f};
    spikeStrip.forced = 1;
    spikeStrip.listener = "";
    for (const PropWriter::Prop& p : {cone, sign, bin, trackCone, spikeStrip})
        PropWriter::AddProp(w, p);
    w.Define(cls, Smackable::kExtraBehaviorsKey, Attrib::StringToKey("Attrib::StringKey"), 8, true);
    w.SetStringKeyArray(cls, Attrib::StringToKey(spikeStrip.name), Smackable::kExtraBehaviorsKey,
                        {"SpikeStrip"});
    const uint32_t trackConeKey = Attrib::StringToKey(trackCone.name);
    w.Set(cls, trackConeKey, K::kAIAvoidable, uint8_t(1));
    w.Set(cls, trackConeKey, K::kOutOfViewTime, 4.0f);
    // The track's cones are heard as a car passes them: while they stand
    // with the overpass's woosh (kind 10, whose samples the sample's woosh
    // bank holds), the fallen prop's once knocked down.
    w.Define(cls, DriveByPropKeys::kFlag, Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    w.Define(cls, DriveByPropKeys::kKind, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Set(cls, trackConeKey, DriveByPropKeys::kFlag, uint8_t(1));
    w.Set(cls, trackConeKey, DriveByPropKeys::kKind, int32_t(10));
}

Attrib::VaultWriter GlobalVault() {
    Attrib::VaultWriter w("global");
    w.AddClass(kFrontEndClass, kFrontEndLayoutSize);
    w.Define(kFrontEndClass, kDetuningFactor, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    AddDataAccessRecords(w);
    AddGarageRecords(w);
    AddShowroomCar(w);
    SampleCarDrawing::AddCarRenderAttributes(w);
    SampleLightFlares::AddFlareElements(w);
    SampleSunAndLensFlare::AddLensFlares(w);
    SampleParticles::AddEffects(w);
    // The data-access records define the preset-ride class; the test car's
    // preset rides need its further attributes.
    TestCarWriter::DefinePresetRideClass(w, false);
    AddRacerPresetRide(w);
    AddPerformanceTables(w);
    AddThrottleAndSteeringTables(w);
    AddUpgradeData(w);
    // The tuning ranges the test car's performance parts unlock.
    AddTuningRanges(w);
    // The upgrade data define the car-part and kit classes; the test car's
    // parts and kits need the part database's attributes of them.
    TestCarWriter::DefinePartClasses(w, false);
    DefinePartRecords(w);
    AddSampleProps(w);
    AddAudioCollections(w);
    SampleWorldSounds::AddWorldReverbPresets(w);
    SampleWorldSounds::AddPositionedReverbPresets(w);
    AddTestCarDriving(w);
    SampleContactEffects::AddContactEffects(w);
    SampleCarDrawing::AddExhaustEffects(w);
    AddDamageZoneTuning(w);
    AddDamageSettings(w);
    SampleDrawing::AddTimeOfDay(w);
    AddPeripheryRecords(w);
    SampleCinematics::AddDescriptions(w);
    return w;
}

Attrib::VaultWriter FrontEndVault() {
    // Named as start-up looks for it: "<name>.vlt".
    const std::string vault = kFrontEndVaultName;
    Attrib::VaultWriter w(vault.substr(0, vault.rfind('.')));
    w.AddCollection(kFrontEndClass, kDetuningCollection, 0, kFrontEndLayoutSize);
    w.Set(kFrontEndClass, kDetuningCollection, kDetuningFactor, kSampleDetuningFactor);
    return w;
}

// A small smooth noise in a volume: each texel's grey from the sum of three
// waves, alpha opaque (A8R8G8B8, 8 x 8 x 4).
Bytes NoiseVolume() {
    const platform::gfx::DdsSpec spec{
        platform::gfx::image::DdsKind::Volume, platform::gfx::Format::A8R8G8B8, 8, 8, 4, 1};
    Bytes texels;
    for (uint32_t z = 0; z < spec.depth; ++z) {
        for (uint32_t y = 0; y < spec.height; ++y) {
            for (uint32_t x = 0; x < spec.width; ++x) {
                // Integer arithmetic only: the bytes must not depend on the
                // machine's floating point.
                const uint32_t v = (x * 37 + y * 59 + z * 83 + ((x * y * 13) ^ (z * 29))) & 0x7F;
                const uint8_t grey = uint8_t(64 + v);
                texels.insert(texels.end(), {grey, grey, grey, 0xFF}); // B, G, R, A
            }
        }
    }
    return platform::gfx::MakeDds(spec, texels);
}

// A sky for reflections: each face of the cube runs from a pale blue at the
// top to a dark grey at the bottom (A8R8G8B8, 8 x 8 per face).
Bytes SkyCube() {
    const platform::gfx::DdsSpec spec{
        platform::gfx::image::DdsKind::Cube, platform::gfx::Format::A8R8G8B8, 8, 8, 1, 1};
    Bytes texels;
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t y = 0; y < spec.height; ++y) {
            for (uint32_t x = 0; x < spec.width; ++x) {
                // +Y (face 2) is all sky, -Y (face 3) all ground.
                const uint32_t t = face == 2 ? 0 : face == 3 ? 7 : y;
                const uint8_t r = uint8_t(170 - t * 16), g = uint8_t(200 - t * 20), b = uint8_t(235 - t * 25);
                texels.insert(texels.end(), {b, g, r, 0xFF});
            }
        }
    }
    return platform::gfx::MakeDds(spec, texels);
}

// One upright triangle of 32-byte vertices (positions stored × 32767 / 10,
// shown, normal +z).
Bytes TriangleVertices(const int16_t (&corners)[3][3]) {
    Bytes out;
    auto put16 = [&](int16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(uint16_t(v) >> 8)}); };
    for (const auto& c : corners) {
        for (int16_t p : c)
            put16(p);
        put16(32767); // shown
        put16(0);
        put16(0); // texture coordinates
        out.insert(out.end(), 4, 0);
        put16(0);
        put16(0);
        put16(32767); // normal
        put16(0);
        put16(32767);
        put16(0);
        put16(0); // tangent
        put16(0);
    }
    return out;
}

Bytes GlobalBundle() {
    FileWriters::BundleWriter bundle;
    // The sky's packs first: their chunks are aligned from their own start.
    bundle.Raw(SampleDrawing::SkyDrawing());
    AddVault(bundle, GlobalVault());
    bundle.Chunk(render::kVolumeTextureChunk, NoiseVolume(), 128);
    bundle.Chunk(render::kCubeTextureChunk, SkyCube(), 128);
    // A solid pack: one solid without geometry, textured with the default
    // texture, carrying a marker at its origin; and a triangle drawn with the
    // world effect, its one texture slot the diffuse usage.
    render::SolidSpec triangle{"SAMPLE_TRIANGLE", {render::kDefaultTextureName}, {}, {}};
    triangle.vertices = TriangleVertices({{-3276, 0, 0}, {3276, 0, 0}, {0, 3276, 0}});
    triangle.effect = EEFFECT_WORLD;
    triangle.usages = {"DIFFUSE"};
    // The route guidance's direction-aid arrow: a flat arrow head pointing
    // along the model's forward axis (the renderer's +x), lying in the
    // ground plane.
    render::SolidSpec arrow{"MARKER_DIRECTION_AID", {render::kDefaultTextureName}, {}, {}};
    arrow.vertices = TriangleVertices({{16384, 0, 0}, {-16384, 12000, 0}, {-16384, -12000, 0}});
    arrow.effect = EEFFECT_WORLD;
    arrow.usages = {"DIFFUSE"};
    render::SolidPackWriter("GLOBALSOLIDS")
        .Add({"SAMPLE_MARKER", {render::kDefaultTextureName}, {}, {"ORIGIN"}})
        .Add(triangle)
        .Add(arrow)
        .WritePack(bundle);
    SampleCarDrawing::WriteTextures(bundle);
    SampleLightFlares::WriteTextures(bundle);
    SampleLightFlares::WriteSunRecords(bundle);
    SampleSunAndLensFlare::WriteTextures(bundle);
    SampleParticles::WriteEffects(bundle);
    SampleTrackDressing::WriteTrackDressing(bundle);
    // The default light material, and a light pack of two lamps by the
    // origin: a warm point light and a white spot shining down.
    bundle.Chunk(render::kLightMaterialChunk, render::LightMaterialRecord("DEFAULT"));
    render::LightSpec lamp;
    lamp.position[0] = -6.0f;
    lamp.position[2] = 4.0f;
    lamp.colour = 0x4080FF;
    lamp.innerRadius = 3.0f;
    lamp.outerRadius = 12.0f;
    render::LightSpec spot = lamp;
    spot.type = render::kLightSpot;
    spot.position[0] = 6.0f;
    spot.colour = 0xFFFFFF;
    spot.coneAngle = 1.2f;
    render::WriteLightPack(bundle, 0, {lamp, spot});
    // The camera takes: the shake library and a front-end camera move.
    bundle.Chunk(ICE::kTakeBundleChunk, CameraWriters::SampleTakeBundlePayload());
    // The vinyl catalogue: one car type with a square vinyl area and empty
    // group tables.
    const VinylCatalogueCar sampleCar{StringHash("SAMPLE_CAR"), 0, 0, 0, 0, 1.0f, 1.0f};
    bundle.Chunk(kVinylCatalogueChunk, VinylWriters::CataloguePayload({sampleCar}, 0, 0, 0, 0));
    // The car-type table: the sample car, a racing car; and a keyed scale.
    CarTypeInfo carType = {};
    std::strcpy(carType.mBaseName, "SAMPLE_CAR");
    std::strcpy(carType.mCollectionName, "SAMPLE_CAR");
    carType.mCarTypeHash = StringHash("SAMPLE_CAR");
    carType.mCarTypeKey = StringHash("SAMPLE_CAR");
    carType.mMemoryClassHash = StringHash("Racing");
    const auto* carTypeBytes = reinterpret_cast<const uint8_t*>(&carType);
    bundle.Chunk(kCarTypeTableChunk, Bytes(carTypeBytes, carTypeBytes + sizeof(carType)));
    const CarTypeDatabase::KeyedScale scale{StringHash("SAMPLE_CAR"), 1.0f};
    const auto* scaleBytes = reinterpret_cast<const uint8_t*>(&scale);
    bundle.Chunk(kKeyedScaleChunk, Bytes(scaleBytes, scaleBytes + sizeof(scale)));
    AddTestCarChunks(bundle);
    AddTestCarBounds(bundle);
    AddPeripheryBounds(bundle);
    AddAnimationSample(bundle);
    SampleCinematics::AddSceneTables(bundle);
    return bundle.Finish();
}

Bytes FrontEndBundle() {
    FileWriters::BundleWriter bundle;
    AddVault(bundle, FrontEndVault());
    SampleFrontEnd::AddScreenRecords(bundle);
    AddTreeMenuPackage(bundle);
    AddShellPackages(bundle);
    AddCreditsPackage(bundle);
    AddLoadingPackages(bundle);
    AddRaceDayPackages(bundle);
    AddMemcardPackages(bundle);
    AddHubMapPackages(bundle);
    AddOptionsPackages(bundle);
    AddStatsPackages(bundle);
    AddGaragePackages(bundle);
    AddGarageMarkers(bundle);
    AddAccountPackages(bundle);
    AddMessengerPackages(bundle);
    AddLeaderboardPackage(bundle);
    AddChyronPackages(bundle);
    AddPhotoModePackage(bundle);
    return bundle.Finish();
}

// The boot textures: a texture pack with the default texture every look-up
// falls back on and the helper textures the effects bind (32-bit, 8 x 8).
Bytes BootTexturesBundle() {
    auto texture = [](const char* name, auto texel) {
        render::TextureSpec t;
        t.name = name;
        t.width = t.height = 8;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t c = texel(x, y);
                t.image.insert(t.image.end(),
                               {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
            }
        return t;
    };
    render::TexturePackWriter pack("UNIQUEBOOTTEXTURES", "GLOBAL\\UNIQUEBOOTTEXTURES.BIN", 0x0B007E00);
    pack.Add(texture(render::kDefaultTextureName, [](uint32_t, uint32_t) { return 0x80FFFFFFu; }));
    // A fixed hash of the texel position stands in for noise.
    pack.Add(texture("2DNOISE", [](uint32_t x, uint32_t y) {
        const uint32_t v = ((x * 73u + y * 151u) * 2654435761u) >> 24;
        return 0xFF000000u | v * 0x010101u;
    }));
    pack.Add(
        texture("CAR_SCRATCH", [](uint32_t x, uint32_t y) { return x == y ? 0xFFC0C0C0u : 0x00000000u; }));
    FileWriters::BundleWriter bundle;
    pack.WritePack(bundle);
    return bundle.Finish();
}

// A texture pack written as a streaming pack: its header in the pack's
// table, each texture an entry of its own, read when it is asked for.
Bytes StreamedTexturePack(const render::TexturePackWriter& pack) {
    std::vector<render::StreamedEntrySpec> entries;
    for (const auto& placed : pack.Layout())
        entries.push_back(
            {placed.nameHash, render::TexturePackWriter::StreamedEntry(placed), render::Packing::kBlock});
    return render::WriteStreamingPack(
        render::kTexturePackChunk,
        [&](const Bytes& table) {
            FileWriters::BundleWriter header;
            pack.WriteHeader(header, false, &table);
            return header.Finish();
        },
        entries);
}

// The car textures: a streaming texture pack whose one texture, a plain
// body colour, is read on demand as its own entry.
constexpr const char* kCarTexturesPack = "CARS\\TEXTURES.BIN";
Bytes CarTexturesPack() {
    render::TextureSpec paint;
    paint.name = "SAMPLE_CAR_PAINT";
    paint.width = paint.height = 8;
    for (int i = 0; i < 64; ++i)
        paint.image.insert(paint.image.end(), {0x20, 0x30, 0xC0, 0xFF});
    render::TexturePackWriter pack("CARTEXTURES", kCarTexturesPack, 0);
    pack.Add(paint);
    return StreamedTexturePack(pack);
}

// The gameplay data file: its pack table and the resident pack "gpcore",
// which defines the gameplay class (its fixed layout and the runtime-kind,
// children, pack-name and race-list attributes) and holds the "race" root
// collection and the collection the event being raced copies, and the quick
// race's collection.
// The compressed copy ".LZC" is what start-up reads.
Bytes GameplayFile() {
    constexpr uint32_t kGameplayClass = 0x5CEA9D46u;
    Attrib::VaultWriter w("gpcore");
    w.AddClass(kGameplayClass, 28);
    w.Define(kGameplayClass, 0x0357A77Bu, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(kGameplayClass, 0x916E0E78u, Attrib::StringToKey("GCollectionKey"), 4, true);
    w.Define(kGameplayClass, 0x93FD9FDAu, Attrib::StringToKey("QZ::Reflection::Text"), 4);
    w.Define(kGameplayClass, 0x50FF45C2u, Attrib::StringToKey("GCollectionKey"), 4, true);
    SampleScripts::AddRaceFlow(w, kGameplayClass);
    w.AddCollection(kGameplayClass, Attrib::StringToKey("race"));
    RaceFlowScripts::AddRaceFlow(w, kGameplayClass, Attrib::StringToKey("race"));
    w.AddCollection(kGameplayClass, 0x475305B7u);
    AddDataAccessRaceRecords(w, kGameplayClass, Attrib::StringToKey("race"));
    SampleData::AddMilestones(w, kGameplayClass);
    SampleData::AddQuickRace(w, kGameplayClass, Attrib::StringToKey("race"));
    SampleData::AddHubMapHubs(w, kGameplayClass);
    SampleData::AddCareerHubs(w, kGameplayClass);
    const Attrib::VaultImage core = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", core.mBin, core.mVlt}});
}

// The font textures every language shares: a streaming texture pack whose
// entries are read when a language's parts are loaded. The body font's
// texture holds its glyphs; the others are small plain textures.
Bytes LanguageTexturesPack() {
    auto texture = [](const char* name, int16_t side) {
        render::TextureSpec t;
        t.name = name;
        t.width = t.height = side;
        t.image.assign(size_t(side) * size_t(side) * 4, 0xFF);
        return t;
    };
    render::TexturePackWriter pack("LANGUAGETEXTURES", "LANGUAGES\\LANGUAGETEXTURES.BIN", 0);
    pack.Add(SampleFrontEnd::BodyFontTexture());
    for (const char* name : {"FONT_TITLE", "FONT_HUD", "FONT_MENU", "FONT_MENU_BOLD"})
        pack.Add(texture(name, 8));
    return StreamedTexturePack(pack);
}

// The English string files: the global one with the texts every screen
// falls back on and the formats of the language, and the front-end and
// in-race ones with a table each.
Bytes LanguageFile(const char* table, std::vector<FEWriters::LanguageString> strings) {
    FEWriters::LanguageFileSpec spec;
    spec.tables.push_back({table, std::move(strings)});
    return FEWriters::WriteLanguageFile(spec);
}

Bytes EnglishGlobal() {
    return LanguageFile("GLOBAL", WithOptionValueTexts(WithGlobalScreenTexts(WithMemcardTexts(
                                      {{StringHash("DEBUG_UNLOCALIZED"), "???"},
                                       {StringHash("ID_COMMON_NUMBER"), "XXX,XXX.XX"},
                                       {StringHash("ID_COMMON_CURRENCY"), "$XXX,XXX.XX"},
                                       {StringHash("ID_COMMON_TIME_FORMAT"), "hh:mm:ss.ff"},
                                       {StringHash("ID_COMMON_DATE_FORMAT"), "MM/dd/yyyy"},
                                       {StringHash("ID_COMMON_DATE_FORMAT_EUROPE"), "dd/MM/yyyy"},
                                       {StringHash("COMMON_OK"), "OK"},
                                       {StringHash("COMMON_BACK"), "Back"}}))));
}

} // namespace

std::vector<uint8_t> DynamicTexturesPack() {
    render::TexturePackWriter pack("DYNTEX", FEManager::kDynamicTexturePack, 0);
    AddMapPictures(pack);
    return StreamedTexturePack(pack);
}

std::vector<File> Build() {
    TrackWriters::SampleTrack::Extras extras = SampleTrackRoads();
    extras.roadDrawing = SampleWorldSounds::WithRoadSounds(SampleDrawing::RoadDrawing());
    SampleDrawing::AddRoadScenery(extras);
    SampleWorldSounds::AddSoundZones(extras);
    SampleWorldSounds::AddSpeakerMarkers(extras);
    SampleWorldSounds::AddCrowd(extras);
    const TrackWriters::SampleTrack track = TrackWriters::SampleTrack::Build(extras);
    std::vector<File> files = {
        {kGlobalBundle, GlobalBundle()},
        {kFrontEndVaultBundle, FrontEndBundle()},
        {FESimActivity::kGarageWorldBundle, GarageWorldBundle()},
        {kGameplayBundle, GameplayFile()},
        {"GLOBAL\\GAMEPLAY.LZC", CodecWriters::Compress(GameplayFile())},
        {kBootTexturesBundle, BootTexturesBundle()},
        {kCarTexturesPack, CarTexturesPack()},
        {FEManager::kDynamicTexturePack, DynamicTexturesPack()},
        TestCarGeometryPackFile(),
        TestCarTexturePackFile(),
        // The car headers image the shared solid packs read their headers
        // from; the sample has no shared solid packs, so it holds no entries.
        // (The game names its folder "Global"; names are found without regard
        // to case, and the sample keeps one folder.)
        {"GLOBAL\\CarHeadersMemoryFile.bin", FileWriters::MemoryFileImageWriter().Finish()},
        {"LANGUAGES\\LANGUAGETEXTURES.BIN", LanguageTexturesPack()},
        {"LANGUAGES\\ENGLISH_GLOBAL.BIN", EnglishGlobal()},
        {"LANGUAGES\\ENGLISH_FRONTEND.BIN",
         LanguageFile(
             "FRONTEND",
             WithFrontEndScreenTexts(WithPhotoModeTexts(WithJukeboxTexts(
                 WithRaceDayTexts(WithLeaderboardTexts(WithMessengerTexts(WithHubMapTexts(WithAccountTexts(
                     WithCodeEntryTexts(WithTreeLabels({{StringHash("FE_PRESS_START"), "Press Start"},
                                                        // The splash screen's prompt.
                                                        {0x8E7ACDFEu, "Press Enter"}})))))))))))},
        {"LANGUAGES\\ENGLISH_INGAME.BIN",
         LanguageFile("INGAME", WithInGameScreenTexts(WithNISFlasherTexts(WithRacerNames(
                                    WithRaceFlowTexts(WithRaceTexts({{StringHash("HUD_LAP"), "Lap"},
                                                                     // The pause menu's rows (the front end's
                                                                     // texts are away during a race).
                                                                     {0x1DA94388u, "Restart"},
                                                                     {0x19A8C0AFu, "Options"},
                                                                     {0xCB02C38Bu, "Controller settings"},
                                                                     {0x2DF709C0u, "Quit"}}))))))},
        TestCarVinylsFile(),
        MixMapFile(1),
        MixMapFile(2),
        RevDataFile(),
        // The sample track: its region bundle, its stream file and its
        // preculler script.
        {TrackWriters::SampleTrack::kRegionBundle, track.regionBundle},
        {TrackWriters::SampleTrack::kStreamFile, track.streamFile},
        {TrackWriters::SampleTrack::kPrecullerScript,
         std::vector<uint8_t>(track.precullerScript.begin(), track.precullerScript.end())},
        SampleRaceLineFile(),
    };
    for (File& f : TestCarSoundFiles())
        files.push_back(std::move(f));
    for (File& f : MusicFiles())
        files.push_back(std::move(f));
    for (File& f : SoundModuleFiles())
        files.push_back(std::move(f));
    for (const SpliceBankFile& bank : SpliceBanks())
        files.push_back({std::string("SOUND\\SPLICER\\") + bank.name, SpliceBankBytes(bank)});
    AddHudFiles(files);
    AddRaceScreenFiles(files);
    AddCreditsFile(files);
    AddMovieFiles(files);
    AddMemcardLocaleFile(files);
    AddRaceFlowFiles(files);
    AddLoadingFiles(files);
    files.push_back(
        {"ONLINE\\PLAYNOWCONFIG.TXT",
         {std::begin(kSampleMatchmakingOptionsText), std::end(kSampleMatchmakingOptionsText) - 1}});
    AddDamageImages(files);
    SampleCinematics::AddFiles(files);
    return files;
}

std::string NativePath(const std::string& gamePath) {
    std::string path = gamePath;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool Write(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    for (const File& file : Build()) {
        const fs::path target = fs::path(folder) / NativePath(file.gamePath);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) {
            error = "cannot make " + target.parent_path().string() + ": " + ec.message();
            return false;
        }
        const fs::path temporary = target.string() + ".part";
        std::FILE* out = std::fopen(temporary.c_str(), "wb");
        bool ok = out != nullptr;
        if (ok && !file.bytes.empty())
            ok = std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) == file.bytes.size();
        const int savedErrno = errno;
        if (out != nullptr && std::fclose(out) != 0) ok = false;
        if (ok) {
            fs::rename(temporary, target, ec);
            if (!ec) continue;
            error = "cannot write " + target.string() + ": " + ec.message();
        } else {
            error = "cannot write " + target.string() + ": " +
                    std::strerror(savedErrno != 0 ? savedErrno : errno);
        }
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

} // namespace SampleData
