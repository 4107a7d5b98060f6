#include "world/streaming/TrackStreamingStartup.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "platform/sys/Time.h"
#include "world/WorldServices.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/TrackStreamer.h"

#include <cstdio>
#include <cstring>

namespace {

InitHook gPreviousPoolsStep = nullptr;
ResourceFile* gRegionBundle = nullptr;

bool PoolsStep(GameStartup& startup) {
    if (gPreviousPoolsStep != nullptr && !gPreviousPoolsStep(startup)) return false;
    if (!TrackStreamer::Get().InitMemoryPool(kTrackStreamingPoolSize)) {
        startup.error = "the track streaming pool could not be made";
        return false;
    }
    // Compressed streaming entries are unpacked in the streaming pool.
    StreamingDecompressionPool = TrackStreamer::kPoolNumber;
    return true;
}

// The simulation frame is y up, the streamer's z up.
void StreamWorldAround(const Vector3& position, bool wait) {
    TrackStreamer& streamer = TrackStreamer::Get();
    streamer.SetSlotPosition(0, bVector3{position.z, -position.x, position.y, 0.0f});
    if (wait)
        streamer.RefreshZoneAndBlock();
    else
        streamer.RefreshZone();
}

} // namespace

void CurrentRegionName(char* out, int capacity) {
    if (out == nullptr || capacity <= 0) return;
    GameFlowManager& flow = TheGameFlowManager();
    // The region record of the current region, or the pending track's name.
    if (const TrackRegion* region = TrackSectionLayout::Get().FindRegionById(int(flow.CurrentRegion()))) {
        const size_t n = strnlen(region->name, sizeof region->name);
        const size_t take = n < size_t(capacity - 1) ? n : size_t(capacity - 1);
        std::memcpy(out, region->name, take);
        out[take] = '\0';
    } else {
        std::snprintf(out, size_t(capacity), "%s", flow.PendingTrack().c_str());
    }
}

namespace TrackStreamingWiring {

void FrameStep() {
    TrackStreamer& streamer = TrackStreamer::Get();
    streamer.ServiceLoading();
    streamer.Update();
    if (streamer.PredictBlocking()) WorldFrontEnd().ShowStreamerLoadingScreen(TrackStreamer::kLoadingScreen);
}

void OnLoadRegion(void*) {
    // Positions of the region before mean nothing in the new one.
    TrackStreamer::Get().ClearSlots();
    // The region's own bundle: its section table and layout, its collision
    // tree and the track-wide chunks. Read whole before the track loads.
    UnloadResourceFile(gRegionBundle);
    gRegionBundle = nullptr;
    char path[kTrackBundleNameSize];
    if (!MakeRegionBundleName(TheGameFlowManager().PendingTrack().c_str(), path, sizeof path)) return;
    if (!bFileExists(path)) {
        ConsolePrintf("TrackStreamer: no region bundle %s\n", path);
        return;
    }
    // Without it the track has no sections to stream: the race runs on an
    // empty world, and the file is named.
    gRegionBundle = CreateResourceFile(path, 3, 0, 0, 0);
    if (gRegionBundle != nullptr) {
        gRegionBundle->ReportFailureAs("the race goes on without its track");
        gRegionBundle->BeginLoading(nullptr, nullptr);
    }
    while (gRegionBundle != nullptr && gRegionBundle->IsLoading()) {
        ServiceResourceLoading();
        if (gRegionBundle->IsLoading()) platform::sys::SleepMs(8);
    }
    if (gRegionBundle != nullptr && !gRegionBundle->IsLoaded()) {
        ConsolePrintf("TrackStreamer: region bundle %s refused\n", path);
        UnloadResourceFile(gRegionBundle);
        gRegionBundle = nullptr;
    }
}

void OnLoadTrack(void*) {
    // The region's name names the stream file.
    char name[sizeof(TrackRegion::name) + 1] = {};
    CurrentRegionName(name, sizeof name);
    char path[kTrackBundleNameSize];
    if (!MakeTrackBundleName(name, path, sizeof path)) {
        ConsolePrintf("TrackStreamer: region name refused as a stream file name\n");
        return;
    }
    TrackStreamer::Get().InitRegion(path, false);
    TrackPathManager::Get().ClearBarriers();
}

void OnUnloadTrack(void*) {
    TrackStreamer& streamer = TrackStreamer::Get();
    streamer.ClearSlots();
    streamer.UnloadAllSections();
}

void OnUnloadRegion(void*) {
    // The undo record of an active overlay goes before the layout does.
    TrackSectionLayout::Get().RemoveOverlay();
    UnloadResourceFile(gRegionBundle);
    gRegionBundle = nullptr;
}

bool IsRegionBundleLoaded() {
    return gRegionBundle != nullptr;
}

void OnRestart(void*) {
    TrackStreamer::Get().RefreshZone();
}

} // namespace TrackStreamingWiring

bool MakeRegionBundleName(const char* name, char* out, int capacity) {
    // The same plain names as the stream file's.
    char stream[kTrackBundleNameSize];
    if (out == nullptr || capacity <= 0) return false;
    out[0] = '\0';
    if (!MakeTrackBundleName(name, stream, sizeof stream)) return false;
    const int n = std::snprintf(out, size_t(capacity), kRegionBundleFormat, name);
    if (n < 0 || n >= capacity) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void InstallTrackStreaming() {
    InitHook previous = SetInitHook(InitStep::TimersAndPools, &PoolsStep);
    if (previous != &PoolsStep) gPreviousPoolsStep = previous;
    SetFrameHook(FrameStep::TrackStreamer, [](const FrameContext&) { TrackStreamingWiring::FrameStep(); });
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::LoadRegion, "track streamer region", &TrackStreamingWiring::OnLoadRegion);
    flow.AddHook(GameFlowHook::LoadTrack, "track streamer track", &TrackStreamingWiring::OnLoadTrack);
    flow.AddHook(GameFlowHook::UnloadTrack, "track streamer track unload",
                 &TrackStreamingWiring::OnUnloadTrack);
    flow.AddHook(GameFlowHook::UnloadRegion, "track streamer region unload",
                 &TrackStreamingWiring::OnUnloadRegion);
    flow.AddHook(GameFlowHook::Restart, "track streamer restart", &TrackStreamingWiring::OnRestart);
    Sim::SetStreamWorldAroundHook(&StreamWorldAround);
}
