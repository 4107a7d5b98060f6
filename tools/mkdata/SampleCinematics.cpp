#include "tools/mkdata/SampleCinematics.h"

#include "anim/cinematics/SceneCars.h"
#include "anim/cinematics/SceneChooser.h"
#include "anim/cinematics/writers/SceneDataWriter.h"
#include "anim/writers/AnimImageWriter.h"
#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "camera/ice/ICETakes.h"
#include "camera/writers/ICETakeWriter.h"
#include "core/Hash.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>
#include <string>

namespace SampleCinematics {

namespace {

constexpr int kSceneFrames = 90;  // three seconds
constexpr int kTrackFrames = 46;  // the cars' tracks play at half rate
constexpr int kArriveFrames = 36; // the tracks' cars stand still after this

// Bone 1's translation over the frames, in scene space (x along the start's
// heading, y to its left): a car rolling along x from `from` to `to` in its
// lane, slowing down as it comes, then standing there, so that it is let go
// at rest where it arrived.
uint32_t CarTrack(AnimWriters::ImageWriter& w, float from, float to, float lane) {
    AnimWriters::StatelessF3Block b;
    b.frames = kTrackFrames;
    b.indices = {20};
    b.scales = {1.0f / 64, 1.0f / 64, 1.0f / 64};
    for (int f = 0; f < kTrackFrames; ++f) {
        const float left = f < kArriveFrames ? 1.0f - float(f) / float(kArriveFrames - 1) : 0.0f;
        const float x = to + (from - to) * left * left;
        b.values.push_back(static_cast<int16_t>(std::lround(x * 64.0f)));
        b.values.push_back(static_cast<int16_t>(std::lround(lane * 64.0f)));
        b.values.push_back(0);
    }
    return AnimWriters::WriteStatelessF3(w, b);
}

// The scene starts at the player's car on the grid, whose spots (in scene
// space) are the program's quick race's: the player's car at the origin,
// the computer racers' column 5 to its left, the first 16 ahead. The
// player's car rolls up to its spot from 16 behind, the first computer
// racer the last 3 to its own; the scene's own car stands and watches, to
// the right.
FileWriters::Bytes TrackBank() {
    AnimWriters::ImageWriter w;
    const std::string prefix = kSceneName;
    const uint32_t car1 = CarTrack(w, -16.0f, 0.0f, 0.0f);
    const uint32_t car2 = CarTrack(w, 13.0f, 16.0f, 5.0f);
    const uint32_t car5 = CarTrack(w, 6.0f, 6.0f, -4.5f);
    AnimWriters::WriteBank(
        w, "Intro01Tracks",
        {{prefix + "ZPM_Car1_t", car1}, {prefix + "ZPM_Car2_t", car2}, {prefix + "ZPM_Car5_t", car5}}, 0);
    return w.Finish();
}

NISWriters::SceneSpec Scene() {
    NISWriters::SceneSpec s;
    s.name = kSceneName;
    s.trackPrefix = kSceneName;
    s.type = 1; // slots the race's cars and cops, not placed
    s.drivesCars = 1;
    s.frames = kSceneFrames;
    // The starter at the line: the sample walk on the "ROOT" skeleton, the
    // sample wave swaying bones 2 to 7 over it, placed once.
    AnimEntityDescription d{};
    d.kind = 1;
    d.ownerKey = StringHash("Intro01Starter");
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(d.local, identity, sizeof d.local);
    d.channelKeys[1] = StringHash("SampleWalk");
    d.channelKeys[2] = StringHash("SampleWave");
    d.placement = 99;
    s.entities.push_back(d);
    s.events.push_back({d.ownerKey, 0, 0, static_cast<uint16_t>(kSceneFrames)});
    // An onlooker beside the grid on the hub skeleton, idling, placed once:
    // it casts a blob shadow on the road.
    AnimEntityDescription o{};
    o.kind = 1;
    o.ownerKey = StringHash("Intro01Onlooker");
    std::memcpy(o.local, identity, sizeof o.local);
    o.local[12] = 4.0f;  // ahead of the player's spot
    o.local[13] = -9.0f; // to the right of the cars
    o.skeletonKey = StringHash("HUBSkel01");
    o.channelKeys[0] = StringHash("SampleIdle");
    o.alternativeChannel0 = StringHash("SampleIdle");
    o.placement = 99;
    s.entities.push_back(o);
    return s;
}

// The scene's camera take (its take group, keyed by the scene's name, in the
// scenes' context): from behind the cars at the start line, rising and
// following them down the straight, in scene space.
std::vector<uint8_t> SceneTakes() {
    CameraWriters::Take take;
    take.duration = float(kSceneFrames) / 30.0f;
    take.Keys(ICE::kChannelMain, {0.5f});
    take.Set(ICE::kEyeX, {-8.0f, 4.0f, 14.0f});
    take.Set(ICE::kEyeY, {6.0f, 7.0f, 5.0f});
    take.Set(ICE::kEyeZ, {1.5f, 3.0f, 4.0f});
    take.Set(ICE::kLookX, {4.0f, 12.0f, 22.0f});
    take.Set(ICE::kLookY, {0.0f, 0.0f, 0.0f});
    take.Set(ICE::kLookZ, {0.5f, 0.5f, 0.5f});
    take.Set(ICE::kLensLength, {28.0f, 35.0f, 45.0f});
    take.SetInt(ICE::kSpaceEye, {3, 3});
    take.SetInt(ICE::kSpaceLook, {3, 3});
    const std::vector<uint8_t> chunk =
        CameraWriters::WriteTakeBundle({{kSceneTakeContext, {{StringHash(kSceneName), {take}}}}});
    return std::vector<uint8_t>(chunk.begin() + 8, chunk.end());
}

} // namespace

void AddDescriptions(Attrib::VaultWriter& w) {
    // The "nis" class: a layout of two words, the second the scene's name;
    // its car list of preset cars.
    const uint32_t nis = Attrib::StringToKey("nis");
    w.AddClass(nis, 8);
    w.Define(nis, NIS::kPresetCarsKey, Attrib::StringToKey("GCollectionKey"), sizeof(Attrib::RefSpec), true);
    // The intro's cars: the race's four, then one the scene makes itself
    // (the test car), which it lets go when it ends.
    const uint32_t intro = Attrib::StringToKey("intro01");
    w.AddCollection(nis, intro);
    w.SetLayoutText(nis, intro, 4, kSceneName);
    std::vector<Attrib::RefSpec> cars(
        kSceneCarsListed, Attrib::RefSpec(Physics::kPVehicleClassKey, Attrib::StringToKey(kSceneCar)));
    w.SetArray(nis, intro, NIS::kPresetCarsKey, sizeof(Attrib::RefSpec), uint16_t(cars.size()), cars.data());
    // The intro chooser's class: the sample's scene for any race (any kind,
    // racer group, racer count, hub and practice), offline, with its first
    // take for the intro and for the countdown, so a race that asks for its
    // intro without naming it has the chooser pick this record over the
    // fallback (which names the same scene, without a countdown take).
    w.AddClass(NIS::kIntroClass, 20);
    const uint32_t intType = Attrib::StringToKey("QZ::Reflection::Int32");
    w.Define(NIS::kIntroClass, NIS::kRaceKindsKey, intType, 4, true);
    w.Define(NIS::kIntroClass, NIS::kRacerGroupsKey, intType, 4, true);
    w.Define(NIS::kIntroClass, NIS::kHubOrganisationsKey, intType, 4, true);
    w.AddCollection(NIS::kIntroClass, NIS::kDefaultDescription);
    w.SetLayoutText(NIS::kIntroClass, NIS::kDefaultDescription, 0, kSceneName);
    w.SetLayout<int8_t>(NIS::kIntroClass, NIS::kDefaultDescription, 18, 0);
    w.SetLayout<int8_t>(NIS::kIntroClass, NIS::kDefaultDescription, 19, -1);
    w.AddCollection(NIS::kIntroClass, intro);
    w.SetLayoutText(NIS::kIntroClass, intro, 0, kSceneName);
    w.SetLayout<int32_t>(NIS::kIntroClass, intro, 4, 2);  // any practice value
    w.SetLayout<int32_t>(NIS::kIntroClass, intro, 12, 5); // any number of racers
    w.SetLayout<uint8_t>(NIS::kIntroClass, intro, 17, 1); // enabled
    w.SetLayout<int8_t>(NIS::kIntroClass, intro, 18, 0);
    w.SetLayout<int8_t>(NIS::kIntroClass, intro, 19, 0);
    const int32_t anyKind[1] = {11}, anyGroup[1] = {3}, anyHub[1] = {7};
    w.SetArray(NIS::kIntroClass, intro, NIS::kRaceKindsKey, 4, 1, anyKind);
    w.SetArray(NIS::kIntroClass, intro, NIS::kRacerGroupsKey, 4, 1, anyGroup);
    w.SetArray(NIS::kIntroClass, intro, NIS::kHubOrganisationsKey, 4, 1, anyHub);
}

void AddSceneTables(FileWriters::BundleWriter& bundle) {
    NISWriters::AddSceneTables(bundle, {{kSceneName, 1, 0, 0, 0, 0x100}}, {kSceneBank}, {{kSceneName, -1}});
}

void AddFiles(std::vector<SampleData::File>& files) {
    FileWriters::BundleWriter bank;
    NISWriters::AddSceneData(bank, {Scene()});
    bank.Chunk(AnimWriters::kBankChunkId, TrackBank());
    bank.Chunk(ICE::kTakeBundleChunk, SceneTakes());
    files.push_back({kSceneBank, bank.Finish()});
    // The intro scenes' overlay textures: none in the sample, one padding
    // chunk.
    FileWriters::BundleWriter overlays;
    overlays.Raw(FileWriters::Bytes(8, 0));
    files.push_back({"GLOBAL\\NISOverlayTextures.BIN", overlays.Finish()});
}

} // namespace SampleCinematics
