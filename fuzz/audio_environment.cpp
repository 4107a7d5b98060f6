// Places reverb and tunnel zones, spectators, grandstands and a car path from
// the input, then runs the track-path controller, the world reverb, the
// loudspeaker reverb (over loudspeaker markers) and the environment manager
// (with its crowd emitters) for a few hundred frames as the listener drives
// the path.
// Input: counts (zones, corners per zone, spectators, grandstands, path
// points) as bytes, then each zone's type byte, sound words and corners, the
// spectators' and grandstands' positions and the path's points, all raw
// little-endian floats (any bit pattern, numbers or not); then a count of
// loudspeakers as a byte and their positions.
#include "audio/game/AudioListeners.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/world/EnvironmentSounds.h"
#include "audio/game/world/PositionedReverb.h"
#include "audio/game/world/WorldControllers.h"
#include "audio/game/world/WorldReverb.h"
#include "audio/game/writers/SoundZoneWriter.h"
#include "core/Chunk.h"
#include "core/Hash.h"
#include "fuzz/InputReader.h"
#include "game/hermes/ScriptMessages.h"
#include "world/streaming/TrackPathManager.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace {

// Points and Speakers stand in for game services and serve positions taken from the input. The
// entry point reads the whole scene first, installs both services, loads the zones as a chunk and
// runs the controllers for 300 frames, updating the track path before the two reverbs that depend
// on it. Afterwards it queries the zones directly, then shuts down, unloads the chunk and puts the
// previous services back.
struct Points : CrowdScenery {
    void ForEach(uint32_t typeKey, void (*take)(void*, const float[3]), void* user) override {
        for (const Vector3& p : points[typeKey]) {
            // This array lives only for the call, so a taker must copy the position to keep it.
            const float at[3] = {p.x, p.y, p.z};
            take(user, at);
        }
    }
    std::map<uint32_t, std::vector<Vector3>> points;
};

struct Speakers : AudioWorldServices {
    int FindMarkers(uint32_t, float (*out)[3], int capacity) override {
        int n = 0;
        // Stops at the smaller of capacity and the number held: 79 speakers with a capacity of 8
        // fill 8 entries and return 8.
        for (; n < capacity && n < int(points.size()); ++n) {
            out[n][0] = points[size_t(n)].x;
            out[n][1] = points[size_t(n)].y;
            out[n][2] = points[size_t(n)].z;
        }
        return n;
    }
    std::vector<Vector3> points;
};

Vector3 ReadPoint(InputReader& in) {
    // Declarators are evaluated left to right, so the input bytes always map to x, y, z in that
    // order.
    const float x = in.Float(), y = in.Float(), z = in.Float();
    return Vector3{x, y, z};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    InputReader in(data, size);
    const int zoneCount = in.Byte() % 6;
    // One count serves every zone and can be 0, 1 or 2, so zones without a proper outline occur as
    // well.
    const int cornerCount = in.Byte() % 12;
    const int spectators = in.Byte() % 200;
    const int stands = in.Byte() % 20;
    // The added 1 keeps the path from being empty; the frame loop takes a remainder by its size
    // and the zone queries use its first point.
    const int pathPoints = 1 + in.Byte() % 16;
    std::vector<SoundZoneWriter::Zone> zones;
    static const int32_t kTypes[] = {48, 3, 4, 5, 7, 10};
    for (int z = 0; z < zoneCount; ++z) {
        SoundZoneWriter::Zone zone;
        zone.type = kTypes[in.Byte() % 6];
        zone.height = in.Float();
        // About half the byte values pick a fixed key and the rest a raw word, so both a named
        // reverb and arbitrary keys are tried.
        zone.worldReverbKey = in.Byte() < 128 ? StringHash("world_reverb_03") : in.Word();
        // The distances are raw words read as signed, so they may be negative, and the minimum may
        // exceed the maximum.
        zone.minimumDistance = int32_t(in.Word());
        zone.maximumDistance = int32_t(in.Word());
        zone.positionedPreset = in.Word();
        zone.sideFlag = uint16_t(in.Word());
        for (int c = 0; c < cornerCount; ++c) {
            const float x = in.Float(), y = in.Float();
            zone.corners.push_back({x, y});
        }
        zones.push_back(zone);
    }
    Points scenery;
    for (int i = 0; i < spectators; ++i)
        scenery.points[StringHash("CrowdCharacter")].push_back(ReadPoint(in));
    for (int i = 0; i < stands; ++i)
        scenery.points[StringHash("GrandStandCrowd")].push_back(ReadPoint(in));
    std::vector<Vector3> path;
    for (int i = 0; i < pathPoints; ++i)
        path.push_back(ReadPoint(in));
    Speakers speakers;
    const int speakerCount = in.Byte() % 80;
    for (int i = 0; i < speakerCount; ++i)
        speakers.points.push_back(ReadPoint(in));
    AudioWorldServices* previousWorld = InstallAudioService<AudioWorldServices>(&speakers);

    RegisterSoundClasses();
    ResetAudioListeners();
    CrowdScenery* previous = InstallCrowdScenery(&scenery);
    std::vector<uint8_t> container = SoundZoneWriter::Container(zones);
    // The chunk is a view into container, so the vector must stay alive and unresized until the
    // chunk is unloaded.
    auto* chunk = reinterpret_cast<ChunkHeader*>(container.data());
    // A refused load does not end the run: the controllers still go through all frames without
    // these zones.
    const bool loaded = TrackPathManager::LoadChunk(chunk) != 0;
    {
        // The inner scope destroys the controllers before the chunk is unloaded and the services
        // are replaced.
        SFXCTL_TrackPath trackPath;
        trackPath.Init();
        SFXObj_WorldReverb reverb;
        reverb.SetDependency(&trackPath);
        reverb.Init();
        SFXObj_PositionedReverb loudspeakers;
        loudspeakers.SetDependency(&trackPath);
        loudspeakers.Init();
        CSTATEMGR_Enviro environment;
        environment.SetIndex(5);
        environment.Start(5);
        Hermes::MNotifyCrowdInit init;
        environment.OnCrowdInit(init);
        AudioListenerCount = 1;
        for (int frame = 0; frame < 300; ++frame) {
            // The path wraps round: with 16 points, frame 20 uses point 4. The listener jumps a
            // whole point each frame, and a one-point path keeps it still.
            const Vector3& at = path[size_t(frame) % path.size()];
            AudioListeners[0].carPosition = at;
            AudioListeners[0].cameraPosition = at;
            // The heading reuses the position's floats, so it need not have unit length or even be
            // a number.
            AudioListeners[0].cameraHeading[0][0] = at.y;
            AudioListeners[0].cameraHeading[0][1] = at.z;
            trackPath.Update(1.0f / 60.0f);
            reverb.Update(1.0f / 60.0f);
            reverb.Process();
            loudspeakers.Update(1.0f / 60.0f);
            loudspeakers.Process();
            // Update and Process keep being called after the stop, for the remaining 99 frames.
            if (frame == 200) loudspeakers.Stop();
            environment.Update(1.0f / 60.0f);
            environment.PostUpdate();
            // Repeats the crowd notice sent before the loop, now with the manager already running.
            if (frame == 150) environment.OnCrowdInit(init);
        }
        if (loaded)
            for (int type : kTypes)
                for (const TrackPathZone* z = TrackPathManager::Get().FindZone(nullptr, type, nullptr);
                     z != nullptr; z = TrackPathManager::Get().FindZone(nullptr, type, z)) {
                    float d;
                    ZoneSideDistance(*z, path[0].x, path[0].y, 1.0f, 0.0f, d);
                    ReadZoneSoundParams(*z);
                }
        environment.Shutdown();
    }
    if (loaded) TrackPathManager::UnloadChunk(chunk);
    // Both services are locals of this function, so the earlier ones must be back before it
    // returns or dangling pointers would stay installed.
    InstallCrowdScenery(previous);
    InstallAudioService<AudioWorldServices>(previousWorld);
    ResetAudioListeners();
    ClearSoundClassLists();
    return 0;
}
