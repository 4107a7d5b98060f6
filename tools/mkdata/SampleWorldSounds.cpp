#include "tools/mkdata/SampleWorldSounds.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "audio/game/world/PositionedReverb.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/world/WorldReverb.h"
#include "audio/game/writers/SoundZoneWriter.h"
#include "core/Hash.h"
#include "world/writers/SampleTrack.h"
#include "world/writers/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <string>

namespace SampleWorldSounds {

namespace {
constexpr int32_t kRoadSection = 101;         // the sample track's drivable section
constexpr uint32_t kDriveByMarker = 0x10007u; // the trigger type the drive-by sounds look for
} // namespace

float OverpassDistance() {
    const Vector3 centre = TrackWriters::SampleTrack::Overpass::Centre();
    return TrackWriters::SampleCircuit::Locate(centre.x, centre.z);
}

std::vector<uint8_t> WithRoadSounds(const std::vector<uint8_t>& roadChunks) {
    using TrackWriters::SampleCircuit;
    TrackWriters::ChunkBuilder b;
    if (!roadChunks.empty()) b.Raw(roadChunks);
    TrackWriters::DriveByPackSpec pack;
    pack.section = kRoadSection;
    // The marker stands on the circuit's centre line under the overpass; the
    // pack's grid is the world collision's (render axes: x = simulation z,
    // y = -simulation x), over the whole circuit.
    using TrackWriters::SampleTrack;
    const SampleCircuit::Station at = SampleCircuit::At(OverpassDistance());
    pack.minX = SampleTrack::kGridMinZ;
    pack.minY = -(SampleTrack::kGridMinX + SampleTrack::kGridSize);
    pack.cellSize = SampleTrack::kCellSize;
    pack.columns = SampleTrack::kCells;
    pack.rows = SampleTrack::kCells;
    TrackWriters::DriveByTriggerSpec overpass;
    overpass.bits = kDriveByMarker;
    overpass.word = StringHash("OVERPASS");
    overpass.centre[0] = at.point.z;
    overpass.centre[1] = -at.point.x;
    overpass.radius = kOverpassRadius;
    pack.triggers.push_back(overpass);
    TrackWriters::WriteDriveByPack(b, pack);
    return b.Finish();
}

namespace {

// A zone following the circuit's centre line from one distance to another:
// its left edge forward, then its right edge back (render axes: x =
// simulation z, y = -simulation x).
std::vector<SoundZoneWriter::Corner> Stretch(float from, float to, float halfWidth) {
    using TrackWriters::SampleCircuit;
    std::vector<SoundZoneWriter::Corner> left, right;
    for (float s = from;; s += 20.0f) {
        if (s > to) s = to;
        const SampleCircuit::Station at = SampleCircuit::At(s);
        // The side across the heading, in the ground plane.
        const float sx = at.heading.z, sz = -at.heading.x;
        left.push_back({at.point.z + sz * halfWidth, -(at.point.x + sx * halfWidth)});
        right.push_back({at.point.z - sz * halfWidth, -(at.point.x - sx * halfWidth)});
        if (s >= to) break;
    }
    left.insert(left.end(), right.rbegin(), right.rend());
    return left;
}

} // namespace

void AddSoundZones(TrackWriters::SampleTrack::Extras& extras) {
    SoundZoneWriter::Zone reverb;
    reverb.type = kReverbZoneType;
    reverb.worldReverbKey = StringHash(kReverbPreset);
    reverb.minimumDistance = 8;
    reverb.maximumDistance = 60;
    reverb.positionedPreset = 3;
    reverb.corners = Stretch(kReverbFrom, kReverbTo, kReverbHalfWidth);
    SoundZoneWriter::Zone tunnel;
    tunnel.type = 3;
    tunnel.corners = Stretch(kTunnelFrom, kTunnelTo, kTunnelHalfWidth);
    const std::vector<uint8_t> container = SoundZoneWriter::Container({reverb, tunnel});
    // The region bundle's chunk: the container's payload under its id.
    extras.chunks.push_back({0x80034147u, std::vector<uint8_t>(container.begin() + 8, container.end())});
}

void AddSpeakerMarkers(TrackWriters::SampleTrack::Extras& extras) {
    using TrackWriters::SampleCircuit;
    for (float s : kSpeakerStations) {
        const SampleCircuit::Station at = SampleCircuit::At(s);
        // Beside the road on its left (render axes).
        const float sx = at.heading.z, sz = -at.heading.x;
        TrackWriters::MarkerSpec m;
        m.name = "SpeakerPosition";
        m.position[0] = at.point.z + sz * kSpeakerSide;
        m.position[1] = -(at.point.x + sx * kSpeakerSide);
        m.position[2] = 4.0f;
        extras.markers.push_back(m);
    }
}

void AddCrowd(TrackWriters::SampleTrack::Extras& extras) {
    using TrackWriters::SampleCircuit;
    // Spectators in two rows beside the start straight, on its right.
    for (int i = 0; i < kSpectators; ++i) {
        const SampleCircuit::Station at = SampleCircuit::At(kCrowdFrom + 8.0f * float(i / 2));
        const float sx = at.heading.z, sz = -at.heading.x;
        const float side = kCrowdSide + 2.0f * float(i % 2);
        extras.roadScenery.push_back(
            {StringHash("CrowdCharacter"), Vector3{at.point.z - sz * side, -(at.point.x - sx * side), 0.0f}});
    }
}

void AddPositionedReverbPresets(Attrib::VaultWriter& w) {
    using namespace PositionedReverbKey;
    w.AddClass(kPresetClass, uint32_t(kPresetWords) * 4u);
    for (int i = 0; i < SFXObj_PositionedReverb::kPresets; ++i) {
        const uint32_t key = kPresetKeys[i];
        w.AddCollection(kPresetClass, key);
        float words[kPresetWords] = {};
        // The speech and music equalisers flat at 1 kHz, slowly swept.
        words[0] = words[42] = 0.7f;
        words[1] = words[43] = 0.2f;
        words[2] = words[44] = 0.1f;
        words[3] = words[45] = 1.0f;
        words[4] = words[46] = 1000.0f;
        // The reflections: filters, gains and delays, their sweeps.
        for (int side = 0; side < 2; ++side) {
            const int hp = side == 0 ? 22 : 6, lp = side == 0 ? 21 : 5, gain = side == 0 ? 23 : 7;
            words[hp] = 200.0f;
            words[lp] = 6000.0f;
            words[gain] = 0.5f;
            const int send = side == 0 ? 19 : 17, dgain = side == 0 ? 18 : 16, delay = side == 0 ? 24 : 8,
                      feedback = side == 0 ? 27 : 11, rate = side == 0 ? 25 : 9, depth = side == 0 ? 26 : 10;
            words[send] = 0.5f;
            words[dgain] = 0.7f;
            words[delay] = 0.05f + 0.01f * float(side);
            words[feedback] = 0.2f;
            words[rate] = 0.1f;
            words[depth] = 0.1f;
        }
        words[12] = 0.05f;
        words[13] = 0.2f;
        // The reverberator grows with the preset's number.
        words[14] = 0.6f + 0.15f * float(i);
        words[15] = 20.0f + 5.0f * float(i);
        words[20] = 0.5f;
        // The speakers: filter limits (low-pass caps 28, 31, 34, 37; high-pass
        // floors 29, 32, 35, 38), feedback, speed factor and send.
        for (int k = 0; k < 4; ++k) {
            words[28 + 3 * k] = 8000.0f;
            words[29 + 3 * k] = 150.0f;
        }
        words[39] = 0.1f;
        words[40] = 1.0f;
        words[41] = 0.3f;
        for (int k = 0; k < kPresetWords; ++k)
            w.SetLayout(kPresetClass, key, uint32_t(k) * 4u, words[k]);
    }
}

void AddWorldReverbPresets(Attrib::VaultWriter& w) {
    w.AddClass(WorldReverbKey::kPresetClass, WorldReverbKey::kRecordSize);
    for (int i = 0; i < SFXObj_WorldReverb::kPresets; ++i) {
        const std::string name = std::string(i < 10 ? "world_reverb_0" : "world_reverb_") + std::to_string(i);
        const uint32_t key = Attrib::StringToKey(name.c_str());
        w.AddCollection(WorldReverbKey::kPresetClass, key);
        // Words 1..20: sends, equaliser, reverberator, fade and side chains;
        // the rooms grow with the preset's number.
        const float words[20] = {0.5f,
                                 1.0f,
                                 0.0f,
                                 0.0f,
                                 1.0f,
                                 1000.0f,
                                 0.6f + 0.15f * float(i),
                                 20.0f + 5.0f * float(i),
                                 0.5f,
                                 0.5f,
                                 0.0f,
                                 0.3f,
                                 2.0f,
                                 10.0f,
                                 8000.0f,
                                 200.0f,
                                 0.0f,
                                 1.0f,
                                 0.03f,
                                 0.0f};
        for (int k = 0; k < 20; ++k)
            w.SetLayout(WorldReverbKey::kPresetClass, key, uint32_t(k) * 4u, words[k]);
    }
}

} // namespace SampleWorldSounds
