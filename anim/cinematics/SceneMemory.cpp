/*
 * Loads the bank files of a cinematic scene back to back into one block of memory, and works out
 * where in the world the scene stands. LoadScene sums the bank sizes, picks a pool for the block
 * and starts the first bank; each bank's completion callback then starts the next until both
 * groups of the entry are used up. gLoad describes the single load in progress, while gBanks and
 * gBlocks remember by scene hash what must be released later. Placement is separate: the start
 * location has to be published before BuildSceneMatrices can use it.
 */
#include "anim/cinematics/SceneMemory.h"

#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/SceneData.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/main/MainLoop.h"
#include "world/collision/WCollisionMgr.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/WorldMarkers.h"

#include <cmath>
#include <vector>

namespace NIS {

namespace {

struct BankRecord {
    ResourceFile* file;
    void* memory;
    int source;
    uint32_t sceneHash;
};

// One block per started load, kept even when none of its banks could be started. `source` must
// stay with the pointer, since it decides which pool FreeBlock gives it back to.
struct SceneBlock {
    uint32_t sceneHash;
    void* block;
    int source;
};

// LoadScene sets these fields one by one instead of replacing the struct, so the flag-girl marks
// and the reserved block survive from one load to the next. `bump` is where the next bank goes;
// `startedA` and `startedB` count banks tried, skipped ones included.
struct LoadState {
    bool loading = false;
    uint32_t hash = 0;
    SceneEntry entry{};
    int startedA = 0, startedB = 0;
    uint8_t* bump = nullptr;
    int source = kMainPools;
    bool flagGirls1 = false, flagGirls2 = false;
    void* reserved = nullptr;
    uint32_t reservedSize = 0;
};

LoadState gLoad;
// Each record's memory points into the block that gBlocks holds under the same hash, so the two
// lists are cleared together.
std::vector<BankRecord> gBanks;
std::vector<SceneBlock> gBlocks;
int gLastSource = -1;

bVector3 gStartPos{0, 0, 0, 0};
Angle16 gStartHeading = 0;

int NoVariant() {
    return 0;
}
FlagGirlVariantQuery gVariant = NoVariant;
SceneLoadingFrame gLoadingFrame = RunLoadingFrame;

// `height` is written only when ground is found.
bool WorldGround(const bVector3& r, float* height) {
    // Dropped from 2 units above the start onto the world's collision.
    Vector3 p = RenderToSimAxes(r.x, r.y, r.z + 2.0f);
    float h = 0.0f;
    if (!FindWorldHeight(p, h, nullptr)) return false;
    *height = h;
    return true;
}
SceneGroundQuery gGround = WorldGround;

// 0 stays 0, 1 to 16 give 16, and 17 gives 32.
uint32_t RoundUp16(uint32_t n) {
    return (n + 15u) & ~15u;
}

// The row is the set and the column the variant.
const char* const kFlagGirlSets[2][3] = {{"FGirl1BV1", "FGirl1BV2", "FGirl1BV3"},
                                         {"FGirl2BV1", "FGirl2BV2", "FGirl2BV3"}};

void FreeBlock(void* block, int source) {
    if (block == nullptr) return;
    if (source == kStreamerPool)
        TrackStreamer::Get().FreeUserMemory(block);
    else
        PoolFree(block);
}

void LoadNextBank(void* argument);

// Gives the file its slice of the scene's block. Banks of 100 and 40 bytes take 112 and 48, so the
// second starts at offset 112. LoadScene sums the same rounded sizes, which keeps `bump` inside
// the block.
bool StartBank(uint32_t nameIndex) {
    const char* name = GetBankName(nameIndex);
    const int size = name != nullptr ? bFileSize(name) : -1;
    ResourceFile* f = size >= 0 ? CreateResourceFile(name, 5, 0, 0, 0) : nullptr;
    if (f == nullptr) return false;
    f->SetAllocationParams(kBankFileFlags, name);
    f->ReportFailureAs("the cinematic plays without it");
    f->SetMemory(gLoad.bump, static_cast<int>(RoundUp16(static_cast<uint32_t>(size))));
    // The record and the moved `bump` must be in place before BeginLoading, because its callback
    // starts the next bank from them.
    gBanks.push_back(BankRecord{f, gLoad.bump, gLoad.source, gLoad.hash});
    gLoad.bump += RoundUp16(static_cast<uint32_t>(size));
    f->BeginLoading(LoadNextBank, reinterpret_cast<void*>(static_cast<uintptr_t>(gLoad.hash)));
    return true;
}

// Starts the next bank of the scene (each bank's completion calls it
// again); a bank that cannot be started is skipped.
void LoadNextBank(void*) {
    // Once ResetSceneMemory has cleared `loading`, a late completion falls straight through.
    while (gLoad.loading) {
        if (gLoad.startedA < gLoad.entry.groupACount) {
            // The count goes up before the start is tried, so a bank that fails is not tried
            // again.
            const uint32_t index = uint32_t(gLoad.entry.groupAFirst) + uint32_t(gLoad.startedA++);
            if (StartBank(index)) return;
        } else if (gLoad.startedB < gLoad.entry.groupBCount) {
            const uint32_t index = uint32_t(gLoad.entry.groupBFirst) + uint32_t(gLoad.startedB++);
            if (StartBank(index)) return;
        } else {
            gLoad.loading = false;
        }
    }
}

// Returns false even when the set starts loading, because the scene that asked has not started;
// its caller has to call LoadScene again. The mark makes that later call pass this set.
bool StartFlagGirlSet(int set) {
    const int v = gVariant();
    // Variants 1 and 2 pick the first two names; any other value, including the default 0, picks
    // the third.
    const char* name = kFlagGirlSets[set][v == 1 ? 0 : v == 2 ? 1 : 2];
    LoadScene(StringHash(name), true);
    (set == 0 ? gLoad.flagGirls1 : gLoad.flagGirls2) = true;
    return false;
}

// Files go first, as their contents lie in the blocks freed by the second loop. A hash with no
// entries changes nothing.
void UnloadBanksOf(uint32_t hash) {
    for (auto it = gBanks.begin(); it != gBanks.end();) {
        if (it->sceneHash == hash) {
            UnloadResourceFile(it->file);
            it = gBanks.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = gBlocks.begin(); it != gBlocks.end();) {
        if (it->sceneHash == hash) {
            FreeBlock(it->block, it->source);
            it = gBlocks.erase(it);
        } else {
            ++it;
        }
    }
}

// Asks gBlocks, not gBanks, so a scene whose banks were all skipped still counts and its block can
// be freed.
bool HasBanks(uint32_t hash) {
    for (const SceneBlock& b : gBlocks)
        if (b.sceneHash == hash) return true;
    return false;
}

} // namespace

void InstallFlagGirlVariant(FlagGirlVariantQuery query) {
    gVariant = query != nullptr ? query : NoVariant;
}

void InstallSceneLoadingFrame(SceneLoadingFrame frame) {
    gLoadingFrame = frame != nullptr ? frame : RunLoadingFrame;
}

void InstallSceneGround(SceneGroundQuery query) {
    gGround = query != nullptr ? query : WorldGround;
}

bool SceneGroundHeight(const bVector3& renderPoint, float* height) {
    return gGround(renderPoint, height);
}

// An earlier reserve is given back first, so after a failure nothing is set aside.
bool ReserveSceneMemory(uint32_t size) {
    TrackStreamer& ts = TrackStreamer::Get();
    if (gLoad.reserved != nullptr) FreeBlock(gLoad.reserved, kStreamerPool);
    gLoad.reserved = nullptr;
    gLoad.reservedSize = 0;
    if (!ts.MakeSpaceInPool(static_cast<int>(size), true)) return false;
    void* block = ts.AllocateUserMemory(static_cast<int>(size), "NISMemory", 0);
    if (block == nullptr) return false;
    gLoad.reserved = block;
    gLoad.reservedSize = size;
    return true;
}

uint32_t ReservedSceneMemory() {
    return gLoad.reserved != nullptr ? gLoad.reservedSize : 0u;
}

bool IsSceneLoading() {
    return gLoad.loading;
}

// False for every scene while any load runs, even for one loaded earlier.
bool IsSceneLoaded(uint32_t hash) {
    return !gLoad.loading && FindSceneData(hash) != nullptr;
}

int LastSceneBlockSource() {
    return gLastSource;
}

int LoadedBankCount(uint32_t hash) {
    int n = 0;
    for (const BankRecord& b : gBanks)
        if (b.sceneHash == hash) ++n;
    return n;
}

// `i` goes down only on records of this scene, so other scenes' banks in between do not shift the
// index.
const void* LoadedBankMemory(uint32_t hash, int i) {
    for (const BankRecord& b : gBanks)
        if (b.sceneHash == hash && i-- == 0) return b.memory;
    return nullptr;
}

bool LoadScene(uint32_t hash, bool allowStreamerPool) {
    // 1-2.
    if (gLoad.loading || !HasSceneList()) return false;
    if (IsSceneLoaded(hash)) return true;
    const SceneEntry* e = FindSceneEntry(hash);
    if (e == nullptr) return false;
    const SceneEntry entry = *e;

    // 3. The flag-girl sets first.
    if ((entry.flags & kSceneNeedsFlagGirls1) && !gLoad.flagGirls1) return StartFlagGirlSet(0);
    // Only one load runs at a time, so a scene needing both sets takes three calls: one starts
    // each set and the third starts the scene.
    if ((entry.flags & kSceneNeedsFlagGirls2) && !gLoad.flagGirls2) return StartFlagGirlSet(1);

    // 4-5. The size of every bank, each rounded up to 16.
    uint64_t size = 0;
    for (int g = 0; g < 2; ++g) {
        const uint32_t first = g == 0 ? entry.groupAFirst : entry.groupBFirst;
        const uint32_t count = g == 0 ? entry.groupACount : entry.groupBCount;
        for (uint32_t i = 0; i < count; ++i) {
            const char* name = GetBankName(first + i);
            const int s = name != nullptr ? bFileSize(name) : -1;
            if (s < 0) return false; // a bank file that is not there
            size += RoundUp16(static_cast<uint32_t>(s));
        }
    }
    if (size > kSceneMemoryLimit) {
        if (gLoad.reserved != nullptr) FreeBlock(gLoad.reserved, kStreamerPool);
        gLoad.reserved = nullptr;
        gLoad.reservedSize = 0;
        return false;
    }

    // 6. The block.
    void* block = nullptr;
    int source = kMainPools;
    const int n = static_cast<int>(size);
    // Scenes of up to 20,000 bytes use the main pools even when the streamer's pool is allowed.
    if (allowStreamerPool && size > kMainPoolSceneLimit) {
        TrackStreamer& ts = TrackStreamer::Get();
        ts.RefreshZone();
        while (!ts.IsLoadingComplete())
            gLoadingFrame();
        source = kStreamerPool;
        // The reserved block passes to the scene whole, even if it is larger than needed, and is
        // freed with it as streamer memory.
        if (gLoad.reserved != nullptr && size <= gLoad.reservedSize) {
            block = gLoad.reserved;
            gLoad.reserved = nullptr;
            gLoad.reservedSize = 0;
        } else if (ts.MakeSpaceInPool(n, true)) {
            block = ts.AllocateUserMemory(n, "NISMemory", 0);
        }
        if (block == nullptr) {
            block = PoolMallocImpl(n, "NISMemory", 0);
            source = kFallbackPool;
        }
    } else {
        // A scene without bank bytes still gets 16, so it has a block to be recorded and unloaded
        // by.
        block = PoolMallocImpl(n > 0 ? n : 16, kSceneBlockFlags);
    }
    if (block == nullptr) return false;

    // 7.
    gLastSource = source;
    // Recorded before the first bank starts, so the block has an owner whatever the banks do.
    gBlocks.push_back(SceneBlock{hash, block, source});
    gLoad.loading = true;
    gLoad.hash = hash;
    gLoad.entry = entry;
    gLoad.startedA = gLoad.startedB = 0;
    gLoad.bump = static_cast<uint8_t*>(block);
    gLoad.source = source;
    LoadNextBank(nullptr);
    return true;
}

bool UnloadScene(uint32_t hash) {
    if (gLoad.loading) return false;
    TrackStreamer::Get().EnableZoneSwitching();
    // A scene whose banks loaded without its data is still let go.
    if (!IsSceneLoaded(hash) && !HasBanks(hash)) return false;
    // Which variant was loaded is not remembered, so all three names of a marked set are unloaded;
    // those not loaded match nothing.
    for (int set = 0; set < 2; ++set) {
        bool& marked = set == 0 ? gLoad.flagGirls1 : gLoad.flagGirls2;
        if (!marked) continue;
        marked = false;
        for (const char* name : kFlagGirlSets[set])
            UnloadBanksOf(StringHash(name));
    }
    UnloadBanksOf(hash);
    return true;
}

void ResetSceneMemory() {
    // Cleared first, so that a completion arriving during the unloading starts no further bank.
    gLoad.loading = false;
    for (const BankRecord& b : gBanks)
        UnloadResourceFile(b.file);
    gBanks.clear();
    for (const SceneBlock& b : gBlocks)
        FreeBlock(b.block, b.source);
    gBlocks.clear();
    if (gLoad.reserved != nullptr) FreeBlock(gLoad.reserved, kStreamerPool);
    gLoad = LoadState();
    gLastSource = -1;
}

// ---- start locations -----------------------------------------------------------------------

namespace {

struct MarkerSearch {
    uint32_t key;
    bVector3 at;
    Angle16 heading;
    WorldMarker* best;
    float bestScore;
    int bestIndex;
    int qualifying;
};

// Keeps the lowest score seen; the strict comparison lets the first of equals win.
bool ScoreMarker(WorldMarker* m, void* argument) {
    auto& s = *static_cast<MarkerSearch*>(argument);
    if (m->nameKey != s.key) return true;
    const float dx = m->position[0] - s.at.x, dy = m->position[1] - s.at.y, dz = m->position[2] - s.at.z;
    // Headings wrap at 65,536, so the shorter way round is taken: a difference of 64,000 becomes
    // 1,536 and adds about 0.59. The most a heading can add is 12.5, for half a turn.
    int diff = std::abs(int(m->Heading()) - int(s.heading));
    if (diff > 32768) diff = 65536 - diff;
    const float score = std::sqrt(dx * dx + dy * dy + dz * dz) + kMarkerAngleWeight * float(diff) / 65536.0f;
    if (s.best == nullptr || score < s.bestScore) {
        s.best = m;
        s.bestScore = score;
        // The index counts only markers with the wanted key, not all markers visited.
        s.bestIndex = s.qualifying;
    }
    ++s.qualifying;
    return true;
}

} // namespace

WorldMarker* FindStartMarker(uint32_t sceneHash, const bVector3& renderPos, int* markerIndex, float* score,
                             Angle16 heading) {
    const int kind = GetMarkerKind(sceneHash);
    if (kind < 0 || kind >= kMarkerKinds) return nullptr;
    MarkerSearch s{StringHash(GetMarkerKindName(kind)), renderPos, heading, nullptr, 0.0f, -1, 0};
    ForEachMarker(ScoreMarker, &s);
    if (s.best == nullptr) return nullptr;
    if (markerIndex != nullptr) *markerIndex = s.bestIndex;
    if (score != nullptr) *score = s.bestScore;
    return s.best;
}

void PublishNISStartLocation(const bVector3& renderPos, Angle16 heading) {
    gStartPos = renderPos;
    gStartHeading = heading;
}

bool GetNISStartLocation(bVector3* pos, Angle16* heading, bool valid) {
    *pos = valid ? gStartPos : bVector3{0, 0, 0, 0};
    *heading = valid ? gStartHeading : Angle16(0);
    return true;
}

void BuildSceneMatrices(Matrix4& rotation, Matrix4& placement, bool useStart) {
    rotation = Matrix4Identity();
    placement = Matrix4Identity();
    if (!useStart) return;
    float height = gStartPos.z;
    float ground = 0.0f;
    // Without ground below, the published height is kept.
    if (gGround(gStartPos, &ground)) height = ground;
    placement.m[3][0] = gStartPos.x;
    placement.m[3][1] = gStartPos.y;
    placement.m[3][2] = height;
    // 16,384 is a quarter of 65,536. A heading of 16,384 gives no rotation, and 0 wraps to 49,152,
    // three quarters of a turn.
    eMatrixRotateZ(rotation, static_cast<Angle16>(gStartHeading - 16384));
}

} // namespace NIS
