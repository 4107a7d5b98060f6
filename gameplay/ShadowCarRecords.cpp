#include "gameplay/ShadowCarRecords.h"

namespace {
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

ShadowCarRecords::~ShadowCarRecords() {
    Clear();
}

bool ShadowCarRecords::IsRecordingAllowed() {
    return ShadowRaceConditionsService::Get().IsRecordingAllowed();
}

bool ShadowCarRecords::IsPracticeRace() {
    return ShadowRaceConditionsService::Get().IsPracticeRace();
}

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
    if (i < 0 || i >= shadowCount_ || !GhostRecording::Validate(data, size)) return false;
    if (shadows_[i] == nullptr) shadows_[i] = new LoadableGhostCar();
    return shadows_[i]->LoadRecording(data, size);
}

void ShadowCarRecords::ResizeShadows(int n) {
    if (n < 0) n = 0;
    if (n > kMaxShadows) n = kMaxShadows;
    for (int i = n; i < kMaxShadows; ++i)
        Delete(shadows_[i]);
    shadowCount_ = n;
    Prepare();
}

void ShadowCarRecords::ClearShadows() {
    for (LoadableGhostCar*& shadow : shadows_)
        Delete(shadow);
    shadowCount_ = 0;
}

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
    static constexpr int kSources[] = {1, 2, 3, 5, 4};
    ghostSource_ = choice >= 17 && choice <= 21 ? kSources[choice - 17] : 0;
}
