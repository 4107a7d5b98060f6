/*
 * Keeps the run being recorded, the best run and a set of shadows, and passes them to and from the
 * transfer service. Prepare readies the cars for a run and KeepBest promotes the current one.
 * Upload and Download remember a listener and start a transfer; OnTransferDone checks downloaded
 * data and reports the outcome to that listener once. Shadow slots at or beyond shadowCount_ stay
 * null, which the resizing and clearing code maintains.
 */
#include "gameplay/ShadowCarRecords.h"

#include <cstdio>
#include <cstring>

bool LoadableGhostCar::Upload(Listener* listener) {
    listener_ = listener;
    downloading_ = false;
    // The names are built from the race number before the car is handed over: race 6699 gives
    // GHOST_00001A2B.
    const uint32_t number = GhostTransfersService::Get().CurrentRaceNumber();
    std::snprintf(name_, sizeof name_, "GHOST_%08X", unsigned(number));
    std::snprintf(title_, sizeof title_, "Ghost Car - %08X", unsigned(number));
    return GhostTransfersService::Get().StartUpload(*this);
}

bool LoadableGhostCar::Download(Listener* listener) {
    listener_ = listener;
    downloading_ = true;
    if (GetRecording() == nullptr) {
        // Taking an empty buffer: a zero recording is sound.
        static const GhostRecording blank{};
        if (!LoadRecording(&blank, sizeof blank)) return false;
    }
    const uint32_t id = listener != nullptr ? listener->ContentId() : 0;
    return GhostTransfersService::Get().StartDownload(*this, id);
}

void LoadableGhostCar::OnTransferDone(bool ok, int resultOrCode) {
    // Only a download reported as successful is validated; uploads and failed transfers pass their
    // code straight on. A recording that does not validate turns success into failure with
    // kBadRecording.
    if (ok && downloading_ && !GhostRecording::Validate(GetRecording(), GhostRecording::kSize)) {
        // Nothing of a damaged download is kept.
        if (GetRecording() != nullptr) std::memset(GetRecording(), 0, GhostRecording::kSize);
        ok = false;
        resultOrCode = kBadRecording;
    }
    downloading_ = false;
    // The listener is taken out of the member before it is called, so it can start another
    // transfer on this car from its callback without the new listener being wiped afterwards.
    Listener* listener = listener_;
    listener_ = nullptr;
    if (listener == nullptr) return;
    if (ok)
        listener->Finished(resultOrCode);
    else
        listener->Failed(resultOrCode);
}

namespace {
// Returned by reference so that Create and Destroy can assign the pointer; after Destroy, Get
// gives null until Create is called again.
ShadowCarRecords*& Instance() {
    static ShadowCarRecords* records = nullptr;
    return records;
}

void Delete(LoadableGhostCar*& car) {
    if (car != nullptr) {
        car->ClearRecording();
        delete car;
    }
    car = nullptr;
}
} // namespace

ShadowCarRecords& ShadowCarRecords::Create() {
    if (Instance() == nullptr) Instance() = new ShadowCarRecords();
    return *Instance();
}

ShadowCarRecords* ShadowCarRecords::Get() {
    return Instance();
}

void ShadowCarRecords::Destroy() {
    delete Instance();
    Instance() = nullptr;
}

// Clearing the shadows cancels their transfers, so the transfer service must still be usable when
// the records are destroyed.
ShadowCarRecords::~ShadowCarRecords() {
    Clear();
}

bool ShadowCarRecords::IsRecordingAllowed() {
    return ShadowRaceConditionsService::Get().IsRecordingAllowed();
}

bool ShadowCarRecords::IsPracticeRace() {
    return ShadowRaceConditionsService::Get().IsPracticeRace();
}

// Recording takes precedence over practice: only the current car is touched then, and the shadows
// are left alone. When neither applies, nothing changes.
void ShadowCarRecords::Prepare() {
    if (IsRecordingAllowed()) {
        if (current_ != nullptr)
            current_->ClearRecording();
        else
            current_ = new LoadableGhostCar();
    } else if (IsPracticeRace()) {
        // Loaded shadows are rewound to their start; their recordings stay.
        for (int i = 0; i < shadowCount_; ++i) {
            if (shadows_[i] != nullptr)
                shadows_[i]->ResetClocks();
            else
                shadows_[i] = new LoadableGhostCar();
        }
    }
}

// The value is not compared with the stored best, so the caller decides that the run is better.
// With A current and B best, A becomes best and B current, still holding its old data until
// Prepare clears it. The first best has nothing to swap with, so it is a copy.
void ShadowCarRecords::KeepBest(int value) {
    if (!IsRecordingAllowed() || value <= 0 || current_ == nullptr) return;
    if (best_ != nullptr) {
        // The new recording becomes the best; the old best is recorded over next.
        LoadableGhostCar* old = best_;
        best_ = current_;
        current_ = old;
    } else {
        best_ = new LoadableGhostCar(*current_);
    }
    bestValue_ = value;
}

bool ShadowCarRecords::HasUsableCurrent() const {
    return current_ != nullptr && current_->GetRecording() != nullptr && !current_->IsFull();
}

const GhostRecording* ShadowCarRecords::GetBestData() const {
    return best_ != nullptr ? best_->GetRecording() : nullptr;
}

LoadableGhostCar* ShadowCarRecords::GetShadow(int i) const {
    return i >= 0 && i < shadowCount_ ? shadows_[i] : nullptr;
}

bool ShadowCarRecords::SetShadowData(const void* data, size_t size, int i) {
    // Validation comes before the slot is touched, so bad data neither creates a car nor disturbs
    // a shadow already loaded.
    if (i < 0 || i >= shadowCount_ || !GhostRecording::Validate(data, size)) return false;
    if (shadows_[i] == nullptr) shadows_[i] = new LoadableGhostCar();
    return shadows_[i]->LoadRecording(data, size);
}

// A shadow's transfer still out would write into it once it is gone: it is
// cancelled first.
void ShadowCarRecords::DeleteShadow(LoadableGhostCar*& shadow) {
    if (shadow != nullptr) GhostTransfersService::Get().Cancel(*shadow);
    Delete(shadow);
}

void ShadowCarRecords::ResizeShadows(int n) {
    if (n < 0) n = 0;
    if (n > kMaxShadows) n = kMaxShadows;
    // Running to kMaxShadows keeps each slot past the new count null. The closing Prepare fills
    // the slots in a practice race, but where recording is allowed it clears the current recording
    // instead.
    for (int i = n; i < kMaxShadows; ++i)
        DeleteShadow(shadows_[i]);
    shadowCount_ = n;
    Prepare();
}

void ShadowCarRecords::ClearShadows() {
    for (LoadableGhostCar*& shadow : shadows_)
        DeleteShadow(shadow);
    shadowCount_ = 0;
}

// The car itself stays allocated, so the next KeepBest swaps with it rather than making a copy.
void ShadowCarRecords::ClearBest() {
    bestValue_ = -1;
    if (best_ != nullptr) best_->ClearRecording();
}

void ShadowCarRecords::Clear() {
    Delete(current_);
    Delete(best_);
    ClearShadows();
}

void ShadowCarRecords::SetGhostSourceChoice(int choice) {
    // Choices 17 to 21 index this table, whose last two entries are out of sequence: 20 gives 5
    // and 21 gives 4. Other choices give 0.
    static constexpr int kSources[] = {1, 2, 3, 5, 4};
    ghostSource_ = choice >= 17 && choice <= 21 ? kSources[choice - 17] : 0;
}

bool ShadowCarRecords::DownloadShadow(LoadableGhostCar::Listener* listener, int i) {
    if (i < 0 || i >= shadowCount_) return false;
    if (shadows_[i] == nullptr) shadows_[i] = new LoadableGhostCar();
    return shadows_[i]->Download(listener);
}

void ShadowCarRecords::CancelShadowDownloads() {
    for (int i = 0; i < shadowCount_; ++i)
        if (shadows_[i] != nullptr) GhostTransfersService::Get().Cancel(*shadows_[i]);
}

// The best car is swapped into current_, the slot CancelUpload looks at, so the upload can be
// cancelled there. best_ then holds the former current car, which may be null. Without a best, the
// current car is uploaded.
bool ShadowCarRecords::UploadBest(LoadableGhostCar::Listener* listener) {
    if (best_ != nullptr) {
        LoadableGhostCar* old = current_;
        current_ = best_;
        best_ = old;
    }
    return current_ != nullptr && current_->Upload(listener);
}

void ShadowCarRecords::CancelUpload() {
    if (current_ != nullptr) GhostTransfersService::Get().Cancel(*current_);
}
