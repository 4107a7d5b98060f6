#pragma once
// A cinematic scene's memory: its animation bank files load one after the
// other into one block ("NISMemory") taken from the main pools, the track
// streamer's pool or a fallback, with the flag-girl bank sets loaded in
// front of the scenes that need them; the world marker a scene is placed
// at; and the published start location the scenes are built around. One
// load at a time. Game thread only.
#include "core/Angle16.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

struct WorldMarker;

namespace NIS {

constexpr uint32_t kSceneMemoryLimit = 10964608; // 0xA74E80
constexpr uint32_t kMainPoolSceneLimit = 20000;
constexpr uint32_t kTrackLoadReserve = 1228800;
constexpr uint32_t kSceneBlockFlags = 0x40000;
constexpr uint32_t kReservedBlockFlags = 0x2007;
constexpr uint32_t kBankFileFlags = 0x2040;
constexpr float kMarkerAngleWeight = 25.0f;

enum SceneBlockSource : int { kMainPools = 0, kStreamerPool = 1, kFallbackPool = 2 };

// Sets aside a block of the streamer's pool for the next load (used once).
bool ReserveSceneMemory(uint32_t size);
// The size of the block set aside and not yet used (0 for none).
uint32_t ReservedSceneMemory();
// Starts loading the scene's banks: false while another load runs, without a
// scene list, for an unknown or too large scene, while a flag-girl set it
// needs is started first, or when no block can be had. True at once when
// the scene is already loaded.
bool LoadScene(uint32_t hash, bool allowStreamerPool);
bool IsSceneLoading();
bool IsSceneLoaded(uint32_t hash);
bool UnloadScene(uint32_t hash);
// The block source of the last load (tests and the scene memory's users).
int LastSceneBlockSource();
// Bank files of the scene still loaded.
int LoadedBankCount(uint32_t hash);
// The memory of the scene's i-th bank file, or null.
const void* LoadedBankMemory(uint32_t hash, int i);

// The flag-girl variant (0 to 3) the next flag-girl set loads; the scene
// choice installs the real one (default 0).
using FlagGirlVariantQuery = int (*)();
void InstallFlagGirlVariant(FlagGirlVariantQuery query);

// The loading frame run while the streamer finishes before a scene takes
// its pool (the main loop's by default).
using SceneLoadingFrame = void (*)();
void InstallSceneLoadingFrame(SceneLoadingFrame frame);

// The best enabled marker of the scene's start-location kind: the lowest
// distance + 25 x heading difference / 65,536 (the first on equal scores).
// Null when the scene has no start location or its kind is past 28;
// `markerIndex` and `score` are written only with a marker.
WorldMarker* FindStartMarker(uint32_t sceneHash, const bVector3& renderPos, int* markerIndex, float* score,
                             Angle16 heading);

void PublishNISStartLocation(const bVector3& renderPos, Angle16 heading);
// Copies the published values when `valid`, else zeros; always true.
bool GetNISStartLocation(bVector3* pos, Angle16* heading, bool valid);

// The ground height below a render-space point (world collision by default).
using SceneGroundQuery = bool (*)(const bVector3& renderPoint, float* height);
void InstallSceneGround(SceneGroundQuery query);
// The installed ground query: the height below a render-space point.
bool SceneGroundHeight(const bVector3& renderPoint, float* height);

// Identity, or with `useStart` a rotation about the up axis by the published
// heading minus a quarter turn and a translation to the published start on
// the ground.
void BuildSceneMatrices(Matrix4& rotation, Matrix4& placement, bool useStart);

// Forgets every load (tests; the end of the process).
void ResetSceneMemory();

} // namespace NIS
