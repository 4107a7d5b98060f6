// Ghost recordings as they come from files and downloads, replayed. A
// recording is accepted only when it has the exact size, a sample count the
// blocks can hold and a finite start time; playback of any bytes (even a
// recording damaged after its checks) never reads past the last block,
// always ends, and keeps the replayed states finite.
#include "fuzz/FiniteRoad.h"
#include "gameplay/ExtrapolatedCar.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "physics/vehicle/ShadowCar.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Replayer final : public CarStatePlayer {
public:
    void WriteState(ShadowVehicle, float) override {}
    void WriteLatest(BitStream&, uint8_t) override {}
    void WriteLast(BitStream&, uint8_t) override {}
    void ReceiveState(BitStream& stream, uint8_t flags, float now) override {
        const float t = stream.ReadFloat();
        Check(stream.GetReadPosition() <= stream.GetWritePosition());
        float offset = 0.0f;
        if (received_.Read(stream, t, flags, QuantizedCarState::kShadowCar, offset) >= 0)
            Check(std::isfinite(received_.time));
        stream.ReadBits(1);
        received_.Extrapolate(now);
        ++consumed;
    }
    void Update(ShadowVehicle, float frameTime, float now) override {
        QuantizedCarState next = received_;
        next.Extrapolate(now);
        next.BlendInto(shown_, frameTime);
        Check(std::isfinite(shown_.time));
    }
    void Reset(ShadowVehicle) override { received_.Reset(); }
    int consumed = 0;

private:
    QuantizedCarState received_, shown_;
};

class World final : public ShadowCarServices {
public:
    float MasterTime() override { return now; }
    CarStatePlayer* CreateCarStatePlayer() override {
        if (smooth) return new ExtrapolatedCar(QuantizedCarState::kShadowCar, 0);
        return &player;
    }
    void DestroyCarStatePlayer(CarStatePlayer* p) override {
        if (p != &player) delete p;
    }
    bool smooth = false;
    ShadowVehicle CreateGhost(uint32_t carKey) override { return carKey != 0 ? 9 : 0; }
    bool Exists(ShadowVehicle v) override { return v == 9; }
    uint32_t CarKey(ShadowVehicle) override { return 0; }
    bool IsGhost(ShadowVehicle v) override { return v == 9; }
    bool IsActive(ShadowVehicle) override { return true; }
    void Activate(ShadowVehicle) override {}
    void Deactivate(ShadowVehicle) override {}
    void PlaceAtOrigin(ShadowVehicle) override {}
    void Kill(ShadowVehicle) override {}
    float now = 0.0f;
    Replayer player;
};

void Play(ShadowCar& car, World& world) {
    car.PrepareGhost();
    world.now = 3.0f;
    car.StartPlayback();
    // One entry per 0.05 s: every block is reached well within this.
    for (int step = 1; step <= 6000 && !car.IsPlaybackDone(); ++step) {
        world.now = 3.0f + float(step) * 0.05f;
        car.PlaybackStep(0.05f);
        Check(car.GetBlock() <= GhostRecording::kBlocks);
    }
    if (!world.smooth) Check(world.player.consumed <= int(GhostRecording::kMaxSamples));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World world;
    ShadowCarServicesService::Scoped install(world);
    FiniteRoad road;
    CarStateWorldService::Scoped installRoad(road);
    // The last byte picks the plain replayer or the smoothing car, and a drag race.
    if (size > 0) {
        world.smooth = (data[size - 1] & 1) != 0;
        road.drag = (data[size - 1] & 2) != 0;
    }

    // As received: refused unless it is a sound recording.
    {
        ShadowCar car;
        const bool ok = car.LoadRecording(data, size);
        Check(ok == GhostRecording::Validate(data, size));
        Check(ok == (car.GetRecording() != nullptr));
        if (ok) Play(car, world);
    }
    // Any bytes laid over an accepted recording, as if damaged in memory:
    // short inputs fill the head (car key, count, first blocks) and the rest
    // stays zero.
    {
        std::vector<uint8_t> blank(GhostRecording::kSize);
        ShadowCar car;
        Check(car.LoadRecording(blank.data(), blank.size()));
        if (size > 0)
            std::memcpy(car.GetRecording(), data,
                        size < GhostRecording::kSize ? size : GhostRecording::kSize);
        world.player = Replayer();
        Play(car, world);
    }
    Check(GhostRecordingPool::InUse() == 0);
    return 0;
}
