#pragma once
// The one holder of the current shadow-car recording, the kept best one and
// the shadows loaded for playback.
#include "core/Service.h"
#include "physics/vehicle/ShadowCar.h"

#include <cstddef>

// A shadow-car recording that can also be saved and shared.
class LoadableGhostCar : public ShadowCar {
public:
    static constexpr const char* kAllocationLabel = "ShadowCarRecord";
    LoadableGhostCar() = default;
    LoadableGhostCar(const LoadableGhostCar& other) = default;
};

// The race conditions the records depend on, from the data-access values.
class ShadowRaceConditions {
public:
    virtual ~ShadowRaceConditions() = default;
    // Value 3025 set, and 3050 (practice), 3036 (online), 3035 and 3027 clear.
    virtual bool IsRecordingAllowed() = 0;
    // Value 3050.
    virtual bool IsPracticeRace() = 0;
};
class NullShadowRaceConditions final : public ShadowRaceConditions {
public:
    bool IsRecordingAllowed() override { return false; }
    bool IsPracticeRace() override { return false; }
};
using ShadowRaceConditionsService = Service<ShadowRaceConditions, NullShadowRaceConditions>;

class ShadowCarRecords {
public:
    static constexpr int kMaxShadows = 1;

    static ShadowCarRecords& Create();
    static ShadowCarRecords* Get();
    static void Destroy();

    ~ShadowCarRecords();

    static bool IsRecordingAllowed();
    static bool IsPracticeRace();
    bool CanUpload() const { return IsRecordingAllowed() || IsPracticeRace(); }

    // Makes the recordings the coming race needs.
    void Prepare();
    // Keeps the current recording as the best (v > 0, recording allowed).
    void KeepBest(int value);
    bool HasUsableCurrent() const;
    // The best recording's buffer, null without one.
    const GhostRecording* GetBestData() const;
    LoadableGhostCar* GetCurrent() const { return current_; }
    LoadableGhostCar* GetBest() const { return best_; }
    int GetBestValue() const { return bestValue_; }
    LoadableGhostCar* GetShadow(int i) const;
    int GetShadowCount() const { return shadowCount_; }
    // Copies a recording into loaded shadow i, giving it a buffer first;
    // false when i is out of range or the data is not a sound recording.
    bool SetShadowData(const void* data, size_t size, int i);
    void ResizeShadows(int n);
    void ClearShadows();
    void ClearBest();
    void Clear();

    // The front end's ghost choice: 17 to 21 map to 1, 2, 3, 5, 4, others 0.
    void SetGhostSourceChoice(int choice);
    int GetGhostSource() const { return ghostSource_; }

private:
    ShadowCarRecords() = default;

    LoadableGhostCar* current_ = nullptr;
    LoadableGhostCar* best_ = nullptr;
    LoadableGhostCar* shadows_[kMaxShadows] = {};
    int shadowCount_ = 0;
    int bestValue_ = -1;
    int ghostSource_ = 0;
};
