// Track streaming on a generated 400-section track with 3,000 path zones:
// - one frame: TrackStreamer::Update with two moving slots, the section at
//   the position of 8 cars and 20 zone queries. Target: under 20 µs.
// - a zone switch with its first allocation pass (and the reads it issues).
//   Target: under 1 ms.
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "platform/sys/Time.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/tests/support/TrackWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

using namespace TrackTest;

namespace {

constexpr float kCell = 100.0f;
constexpr int kSide = 20; // 20 × 20 sections

// The track, its stream file in a temporary data folder, and the streamer's
// pool; made once.
class Track {
public:
    static Track& Get() {
        static Track track;
        return track;
    }
    GridTrack grid;

private:
    Track() {
        grid.columns = kSide;
        grid.rows = kSide;
        grid.regularCount = 50;
        grid.cell = kCell;
        grid.sectionBytes = 1024;
        GridTrack::Built built = grid.Build();
        mFolder = std::filesystem::temp_directory_path() / "tarmac-bench-streaming";
        std::filesystem::create_directories(mFolder / "TRACKS");
        std::ofstream(mFolder / "TRACKS" / "STREAMBENCH.BUN", std::ios::binary)
            .write(reinterpret_cast<const char*>(built.streamFile.data()),
                   std::streamsize(built.streamFile.size()));
        bSetDataFolder(mFolder.string().c_str());

        std::mt19937 rng(3);
        std::vector<ZoneSpec> zones;
        for (int i = 0; i < 3000; ++i) {
            ZoneSpec z;
            z.type = int(rng() % kNumZoneTypes);
            const float x = float(rng() % 2000), y = float(rng() % 2000);
            const float w = 10.0f + float(rng() % 50), h = 10.0f + float(rng() % 50);
            z.corners = Rect(x, y, x + w, y + h);
            z.sections[0] = uint32_t(grid.NumberAt(int(x / kCell), int(y / kCell)));
            zones.push_back(z);
        }
        // The path zone loader wants the zones of one type together.
        std::sort(zones.begin(), zones.end(),
                  [](const ZoneSpec& a, const ZoneSpec& b) { return a.type < b.type; });
        ChunkBuilder b;
        WriteZones(b, zones);
        mRegion = std::make_unique<LoadedBundle>(built.regionBundle);
        mZones = std::make_unique<LoadedBundle>(b.Finish());
        if (!mRegion->IsLoaded() || !mZones->IsLoaded())
            std::fprintf(stderr, "streaming bench: track refused\n");
        TrackStreamer& s = TrackStreamer::Get();
        s.InitMemoryPool(2 * 1024 * 1024);
        s.InitRegion("TRACKS\\STREAMBENCH.BUN", true);
    }
    std::filesystem::path mFolder;
    std::unique_ptr<LoadedBundle> mRegion, mZones;
};

void Settle() {
    TrackStreamer& s = TrackStreamer::Get();
    for (int i = 0; i < 100000 && !(s.IsLoadingComplete() && s.GetPendingReads() == 0); ++i) {
        ServiceResourceLoading();
        s.ServiceLoading();
        if (s.GetPendingReads() > 0) platform::sys::SleepMs(0);
    }
}

void BM_StreamingFrame(benchmark::State& state) {
    Track& track = Track::Get();
    TrackStreamer& s = TrackStreamer::Get();
    TrackPathManager& paths = TrackPathManager::Get();
    // Two players crossing the track at 30 m/s, eight cars around them.
    bVector3 p0{150, 150, 0, 0}, p1{1850, 1850, 0, 0};
    const bVector3 v0{30, 12, 0, 0}, v1{-30, -12, 0, 0};
    s.SetSlotState(0, p0, v0, v0);
    s.SetSlotState(1, p1, v1, v1);
    s.Update();
    Settle();
    int frames = 0;
    for (auto _ : state) {
        const float dt = 1.0f / 60.0f;
        p0.x += v0.x * dt;
        p0.y += v0.y * dt;
        p1.x += v1.x * dt;
        p1.y += v1.y * dt;
        if (p0.x > 1850) p0 = bVector3{150, 150, 0, 0}, p1 = bVector3{1850, 1850, 0, 0};
        s.SetSlotState(0, p0, v0, v0);
        s.SetSlotState(1, p1, v1, v1);
        s.Update();
        int found = 0;
        for (int car = 0; car < 8; ++car) {
            const bVector3 at{p0.x + float(car % 4) * 6.0f, p0.y + float(car / 4) * 4.0f, 0, 0};
            found += FindTrackSectionAt(at) != nullptr ? 1 : 0;
        }
        for (int q = 0; q < 20; ++q) {
            const bVector3& at = q % 2 == 0 ? p0 : p1;
            found += paths.FindZone(&at, q, nullptr) != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
        // The loads the switches start happen between frames, untimed.
        if (++frames % 16 == 0 && !s.IsLoadingComplete()) {
            state.PauseTiming();
            Settle();
            state.ResumeTiming();
        }
    }
    (void)track;
}
BENCHMARK(BM_StreamingFrame);

void BM_ZoneSwitch(benchmark::State& state) {
    Track& track = Track::Get();
    TrackStreamer& s = TrackStreamer::Get();
    s.ClearSlots();
    bool far = false;
    for (auto _ : state) {
        far = !far;
        s.SetSlotState(0, track.grid.Centre(far ? 15 : 3, far ? 12 : 4), bVector3{0, 0, 0, 0},
                       bVector3{1, 0, 0, 0});
        s.RefreshZone();
        s.ServiceLoading(); // returns at once after deactivating
        s.ServiceLoading(); // the first allocation pass, and its reads
        state.PauseTiming();
        Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZoneSwitch);

} // namespace
