/*
 * Feeds the online photo with a rendered picture, a blueprint's figures and a way to report the
 * outcome. Install gives Photo the three adapters; the other functions pass the front end's
 * commands on to it. Upload, Request and Overwrite refuse unless logged in. The capture is shared
 * between threads: the render thread's callback only sets an atomic flag, and Poll does the rest
 * on the game thread.
 */
#include "game/program/OnlinePhotoWiring.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "online/play/ConnectionSys.h"
#include "online/play/Photo.h"
#include "render/post/PhotoCapture.h"

#include <atomic>
#include <cstring>

namespace OnlinePhotoWiring {

namespace {

// The renderer's one photo request as the photo's picture capture. The end
// of the player view takes the picture on the render thread and tells this
// object there; the photo hears of it on the game thread, in Poll. A picture
// that arrives after its request was withdrawn is let go of unseen.
class RenderPictureCapture final : public PhotoPictureCapture, public render::PhotoListener {
public:
    void Request(PhotoPictureListener* listener) override {
        listener_ = listener;
        // Cleared before the request goes out; afterwards it could wipe the signal of a picture
        // the render thread had already finished.
        ready_.store(false);
        pending_ = true;
        render::RequestPhotoCapture(render::GetPhotoRequest(), this);
    }
    void Poll() override {
        // The exchange consumes the signal, so each picture is handled once.
        if (!ready_.exchange(false)) return;
        if (!pending_) {
            render::ReleasePhotoCapture(render::GetPhotoRequest());
            return;
        }
        // Lowered before the callback, so a listener that calls Request again from inside it does
        // not have its new request cancelled here.
        pending_ = false;
        if (listener_ != nullptr) listener_->OnPictureReady();
    }
    void Withdraw() override {
        // ready_ is left alone: a picture already signalled is then released by the next Poll
        // instead of reaching the listener.
        pending_ = false;
        render::CancelPhotoCapture(render::GetPhotoRequest());
    }
    void Release() override {
        pending_ = false;
        render::ReleasePhotoCapture(render::GetPhotoRequest());
    }
    const void* Data() override {
        const render::PhotoRequest& r = render::GetPhotoRequest();
        // Data and Size check each other's half, so an unfinished or empty picture gives null and
        // 0 together.
        return r.state == render::PhotoRequest::kDone && r.bufferSize > 0 ? r.buffer : nullptr;
    }
    int32_t Size() override {
        const render::PhotoRequest& r = render::GetPhotoRequest();
        return r.state == render::PhotoRequest::kDone && r.buffer != nullptr ? int32_t(r.bufferSize) : 0;
    }
    // Render thread.
    void OnPhotoReady() override { ready_.store(true); }

private:
    PhotoPictureListener* listener_ = nullptr;
    std::atomic<bool> ready_{false};
    bool pending_ = false;
};

// A blueprint's summary as the photo reads it.
class SummaryFigures final : public PhotoCarFigures {
public:
    bool Read(int32_t car, int32_t blueprint) override {
        summary_.mHandle = car;
        summary_.mSlot = blueprint;
        FEPlayerCarDB* db = GetPlayerCarDB();
        const FEPlayerCarEntry* entry = db != nullptr ? db->FindCarByHandle(car) : nullptr;
        const FECustomizationRecord* record = entry != nullptr ? entry->GetCustomization() : nullptr;
        // The slot is range-checked before it indexes mBlueprints. A refusal here leaves model_
        // and mode_ as an earlier read set them, so the figures hold only after true.
        if (record == nullptr || blueprint < 0 || blueprint >= FECustomizationRecord::kNumSlots) return false;
        model_ = entry->mVehicleKey;
        mode_ = int32_t(record->mBlueprints[blueprint].mBlueprintType);
        return DALManager::Get().ExecuteCommand(&summary_, DALManager::kExecuteNow);
    }
    int32_t Discipline() override { return mode_; }
    const char* Tuner() override { return summary_.mName; }
    void Peak(const char* name, float& value, uint32_t& engineSpeed) override {
        const bool power = std::strcmp(name, "VHorsePower") == 0;
        value = power ? summary_.mHorsepower : summary_.mPeakTorque;
        const float speed = power ? summary_.mHorsepowerRpm : summary_.mPeakTorqueRpm;
        // Converting NaN or a float outside the range of uint32_t is undefined, so those give 0;
        // 6500.7 gives 6500.
        engineSpeed = speed >= 0.0f && speed < 4294967296.0f ? uint32_t(speed) : 0;
    }
    float Value(const char* name) override { return SummaryFigure(summary_, mode_, name); }
    bool Integer(const char* name, uint32_t& value) override {
        if (std::strcmp(name, "VModel") != 0) return false;
        value = model_;
        return true;
    }

private:
    DALVehicleCommands::GetBlueprintSummary summary_{-1, 0};
    uint32_t model_ = 0;
    int32_t mode_ = 0;
};

// The outcome goes to the photo upload flow in front, when there is one.
class FlowReport final : public PhotoUploadReport {
public:
    void OnPhotoUploaded() override {
        if (UploadPhotoStateManager* flow = UploadPhotoStateManager::Live()) flow->OnPhotoUploaded();
    }
    void OnPhotoFailed(int32_t code) override {
        if (UploadPhotoStateManager* flow = UploadPhotoStateManager::Live()) flow->OnPhotoNotUploaded(code);
    }
    // A photo that is already there is reported as not uploaded, with code 0.
    void OnPhotoExists() override {
        if (UploadPhotoStateManager* flow = UploadPhotoStateManager::Live()) flow->OnPhotoNotUploaded(0);
    }
};

RenderPictureCapture gCapture;
SummaryFigures gFigures;
FlowReport gReport;

struct Figure {
    const char* name;
    int index; // into the mode's figures
};
// Each mode's figures in the summary's order: its four bests (two for grip
// and drift), then its measured times and speeds.
constexpr Figure kGrip[] = {{"PFastMPH0To60", 0}, {"PFastMPH0To100", 1}, {"VMPH0To60", 2}, {"VMPH0To100", 3},
                            {"VMPH60To0", 4}};
constexpr Figure kDrift[] = {{"PDriftScore", 0}, {"PHighestNumDrifts", 1}};
constexpr Figure kDrag[] = {{"PFast60", 0},   {"PFastQuartMile", 1}, {"PHighestTrapSpeed", 2},
                            {"PLongestWheelie", 3}, {"VTimeOf60", 4}, {"VQuartMileTime", 5},
                            {"VTrapSpeed", 6}};
// Places 2 and 3 have no name here, so the measured figures still start at 4.
constexpr Figure kSpeed[] = {{"PHighestTopSpeed", 0}, {"PHighestRecordSpeed", 1}, {"VTopSpeed", 4},
                             {"VMPH70To150", 5}};

template <size_t N> bool Find(const Figure (&table)[N], const char* name, int& index) {
    for (const Figure& f : table)
        if (std::strcmp(f.name, name) == 0) {
            index = f.index;
            return true;
        }
    return false;
}

} // namespace

float SummaryFigure(const DALVehicleCommands::GetBlueprintSummary& s, int mode, const char* name) {
    // Names are compared with strcmp, which must not be given null. The figures common to all
    // modes are tried first; unknown names end as 0.
    if (name == nullptr) return 0.0f;
    if (std::strcmp(name, "VRedline") == 0) return s.mLayoutValue540;
    if (std::strcmp(name, "VWeight") == 0) return s.mWeightPounds;
    if (std::strcmp(name, "VWeightOverPower") == 0) return s.mWeightToPower;
    if (std::strcmp(name, "PRaceNum") == 0) return float(s.mRaces);
    if (std::strcmp(name, "PWinNum") == 0) return float(s.mWins);
    if (std::strcmp(name, "PWinPercentage") == 0) return s.mWinPercent;
    if (std::strcmp(name, "PNumOfTotaled") == 0) return float(s.mThirdCounter);
    int index = -1;
    // Any mode other than 1, 2 or 3 uses the grip table.
    const bool found = mode == 1   ? Find(kDrift, name, index)
                       : mode == 2 ? Find(kDrag, name, index)
                       : mode == 3 ? Find(kSpeed, name, index)
                                   : Find(kGrip, name, index);
    // The count test keeps a name known to the table from reading past what the summary holds:
    // VTopSpeed in mode 3 is index 4, so it needs a count of at least 5.
    return found && index < s.mModeFigureCount ? s.mModeFigures[index] : 0.0f;
}

void Install() {
    Photo::Get().SetSources(&gFigures, &gCapture);
    Photo::Get().SetReport(&gReport);
}

bool Upload(int32_t carKey, int slot) {
    if (!IsOnlineLoggedIn()) return false;
    return Photo::Get().Prepare(carKey, slot);
}

void Cancel() {
    Photo::Get().CancelIfLoggedIn();
}

bool Request(DALPhotoRequest& out) {
    if (!IsOnlineLoggedIn()) return false;
    Photo& photo = Photo::Get();
    const void* data = photo.GetData();
    const int32_t size = photo.GetDataSize();
    if (data == nullptr || size <= 0) return false;
    // Only the pointer is handed over, with no copy made here, so it depends on the photo's data
    // staying in place; out is left untouched on every refusal above.
    out.data = data;
    out.size = uint32_t(size);
    out.errorCode = 0;
    return true;
}

bool Overwrite() {
    if (!IsOnlineLoggedIn()) return false;
    Photo::Get().OverwriteOldest();
    // True means the overwrite was asked for, not that it succeeded.
    return true;
}

} // namespace OnlinePhotoWiring
