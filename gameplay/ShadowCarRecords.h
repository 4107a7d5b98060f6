#pragma once
// The one holder of the current shadow-car recording, the kept best one and
// the shadows loaded for playback.
#include "core/Service.h"
#include "physics/vehicle/ShadowCar.h"

#include <cstddef>
#include <cstdint>

class LoadableGhostCar;

// Online play's transfer service as the ghost sees it: the number of the
// current race in its hub (0 without a current hub) and the start of a
// transfer, whose end comes back through LoadableGhostCar::OnTransferDone.
class GhostTransfers {
public:
    virtual ~GhostTransfers() = default;
    virtual uint32_t CurrentRaceNumber() = 0;
    virtual bool StartUpload(LoadableGhostCar& ghost) = 0;
    virtual bool StartDownload(LoadableGhostCar& ghost, uint32_t contentId) = 0;
    virtual void Cancel(LoadableGhostCar& ghost) = 0;
};
class NullGhostTransfers final : public GhostTransfers {
public:
    uint32_t CurrentRaceNumber() override { return 0; }
    bool StartUpload(LoadableGhostCar&) override { return false; }
    bool StartDownload(LoadableGhostCar&, uint32_t) override { return false; }
    void Cancel(LoadableGhostCar&) override {}
};
using GhostTransfersService = Service<GhostTransfers, NullGhostTransfers>;

// A shadow-car recording that can also be saved, uploaded and downloaded.
class LoadableGhostCar : public ShadowCar {
public:
    static constexpr const char* kAllocationLabel = "ShadowCarRecord";
    static constexpr int kContentType = 11;
    static constexpr const char* kLocale = "en_US";
    static constexpr int kNameSize = 28;
    static constexpr int kTitleSize = 80;

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void Finished(int result) = 0;
        virtual void Failed(int code) = 0;
        virtual uint32_t ContentId() = 0; // of the ghost to download
    };

    LoadableGhostCar() = default;
    LoadableGhostCar(const LoadableGhostCar& other) : ShadowCar(other) {}

    // "GHOST_%08X" and "Ghost Car - %08X" with the current race's number.
    bool Upload(Listener* listener);
    // Takes a buffer when it has none and asks the listener for the content.
    bool Download(Listener* listener);
    // A transfer's end: reported to the listener once, then the listener is
    // forgotten. A downloaded recording that is not sound is cleared and
    // reported as a failure.
    void OnTransferDone(bool ok, int resultOrCode);

    const void* GetData() const { return GetRecording(); }
    void* GetDownloadBuffer() { return GetRecording(); }
    static uint32_t GetDataSize() { return GhostRecording::kSize; }
    const char* GetUploadName() const { return name_; }
    const char* GetUploadTitle() const { return title_; }

    // Failure code of a downloaded recording that is not sound.
    static constexpr int kBadRecording = -1;

private:
    Listener* listener_ = nullptr;
    bool downloading_ = false;
    char name_[kNameSize] = {};
    char title_[kTitleSize] = {};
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
    bool DownloadShadow(LoadableGhostCar::Listener* listener, int i);
    void CancelShadowDownloads();
    // Swaps best into current when a best exists, then uploads current.
    bool UploadBest(LoadableGhostCar::Listener* listener);
    void CancelUpload();
    void ClearShadows();
    void ClearBest();
    void Clear();

    // The front end's ghost choice: 17 to 21 map to 1, 2, 3, 5, 4, others 0.
    void SetGhostSourceChoice(int choice);
    int GetGhostSource() const { return ghostSource_; }

private:
    ShadowCarRecords() = default;
    static void DeleteShadow(LoadableGhostCar*& shadow);

    LoadableGhostCar* current_ = nullptr;
    LoadableGhostCar* best_ = nullptr;
    LoadableGhostCar* shadows_[kMaxShadows] = {};
    int shadowCount_ = 0;
    int bestValue_ = -1;
    int ghostSource_ = 0;
};
