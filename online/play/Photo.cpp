/*
 * Gathers a car's figures as sets of name, kind and text and sends them along with a captured
 * picture. Prepare fills rows_ and pairs_ and asks for the picture; Update polls the capture,
 * which calls OnPictureReady, and that starts the upload or reports a missing picture. The outcome
 * comes back through OnUploadDone and OnUploadFail, which release the picture and tell the report
 * unless the upload was cancelled. The figures, the capture and the report may each be null, so
 * their uses are guarded.
 */
#include "online/play/Photo.h"

#include "core/Format.h"
#include "online/service/TransactionManager.h"

#include <cstring>

static_assert(Photo::kNoPicture == Zorv::kTxnWrongState, "a missing picture is the wrong state");

namespace {

struct RowName {
    const char* name;
    int32_t kind;
};

// The position here is the row's index in rows_, and the number is a ValueKind: kinds 3 and 4
// write the engine speed after the figure, as in 312@6500.
constexpr RowName kGeneral[Photo::kGeneralRows] = {
    {"VModel", 0},   {"VTuner", 2},         {"VHorsePower", 3},      {"VTorque", 4},
    {"VRedline", 0}, {"VWeight", 0},        {"VWeightOverPower", 1}, {"PRaceNum", 0},
    {"PWinNum", 0},  {"PWinPercentage", 1}, {"PNumOfTotaled", 0}};
// Per discipline (grip, drift, drag, speed) its rows; the rest stay empty.
constexpr RowName kGroupRowNames[Photo::kGroups][Photo::kGroupRows] = {
    {{"VMPH0To60", 1}, {"VMPH0To100", 1}, {"VMPH60To0", 1}, {"PFastMPH0To60", 1}, {"PFastMPH0To100", 1}},
    {{"PDriftScore", 0}, {"PHighestNumDrifts", 0}},
    {{"VTimeOf60", 1},
     {"VQuartMileTime", 1},
     {"VTrapSpeed", 0},
     {"PHighestTrapSpeed", 0},
     {"PFast60", 1},
     {"PFastQuartMile", 1},
     {"PLongestWheelie", 1}},
    {{"VTopSpeed", 0}, {"VMPH70To150", 1}, {"PHighestTopSpeed", 0}, {"PHighestRecordSpeed", 0}},
};

// The value's integer part, as an unsigned number (a value that is not a
// finite number at or above zero reads as 0).
unsigned IntegerPart(float value) {
    // Written as a negated test so that NaN, which fails >=, also gives 0; from 2^32 up the cast
    // to unsigned would be undefined.
    if (!(value >= 0.0f) || value >= 4294967296.0f) return 0;
    return unsigned(value);
}

} // namespace

Photo& Photo::Get() {
    static Photo photo;
    return photo;
}

Photo::Photo() {
    for (int32_t i = 0; i < kGeneralRows; ++i) {
        FormatStringN(rows_[i].name, sizeof(rows_[i].name), "%s", kGeneral[i].name);
        rows_[i].kind = kGeneral[i].kind;
    }
    for (int32_t g = 0; g < kGroups; ++g) {
        for (int32_t r = 0; r < kGroupRows; ++r) {
            // Group rows follow the 11 general ones, 9 to a discipline: drag (2), row 1 is 11 + 2
            // * 9 + 1 = 30.
            Row& row = rows_[kGeneralRows + g * kGroupRows + r];
            if (kGroupRowNames[g][r].name == nullptr) continue;
            FormatStringN(row.name, sizeof(row.name), "%s", kGroupRowNames[g][r].name);
            row.kind = kGroupRowNames[g][r].kind;
        }
    }
}

void Photo::SetSources(PhotoCarFigures* figures, PhotoPictureCapture* capture) {
    figures_ = figures;
    capture_ = capture;
}

// True means only that a picture was asked for; the outcome arrives later through the report.
// Without a blueprint or a readable summary the photo has no pairs.
bool Photo::Prepare(int32_t car, int32_t blueprint) {
    car_ = car;
    blueprint_ = blueprint;
    for (UploadStatPair& pair : pairs_)
        pair = UploadStatPair();
    pairCount_ = 0;
    if (blueprint != kNoBlueprint && figures_ != nullptr && figures_->Read(car, blueprint)) {
        for (int32_t i = 0; i < kGeneralRows; ++i)
            Fill(i);
        const int32_t discipline = figures_->Discipline();
        // A discipline outside 0 to 3 leaves just the general rows.
        if (discipline >= 0 && discipline < kGroups)
            for (int32_t r = 0; r < kGroupRows; ++r)
                if (kGroupRowNames[discipline][r].name != nullptr)
                    Fill(kGeneralRows + discipline * kGroupRows + r);
    }
    if (capture_ == nullptr) {
        if (report_ != nullptr) report_->OnPhotoFailed(kNoPicture);
        return false;
    }
    capture_->Request(this);
    return true;
}

void Photo::Update() {
    if (capture_ != nullptr) capture_->Poll();
}

void Photo::OnPictureReady() {
    if (GetData() == nullptr || GetDataSize() <= 0) {
        ReleasePicture();
        if (report_ != nullptr) report_->OnPhotoFailed(kNoPicture);
        return;
    }
    Upload();
}

void Photo::Fill(int32_t index) {
    Row& row = rows_[index];
    const bool peak = std::strcmp(row.name, "VHorsePower") == 0 || std::strcmp(row.name, "VTorque") == 0;
    float value = 0.0f;
    uint32_t engineSpeed = 0;
    const char* text = "";
    uint32_t whole = 0;
    bool exact = false;
    if (std::strcmp(row.name, "VTuner") == 0) {
        text = figures_->Tuner();
        if (text == nullptr) text = "";
    } else if (peak) {
        figures_->Peak(row.name, value, engineSpeed);
    } else if (row.kind == kInteger && figures_->Integer(row.name, whole)) {
        // A float holds every whole number only up to 2^24, so 16777217 would come out as
        // 16777216; the exact path avoids that.
        exact = true;
    } else {
        value = figures_->Value(row.name);
    }
    switch (row.kind) {
    case kInteger:
        FormatStringN(row.value, sizeof(row.value), "%u", exact ? unsigned(whole) : IntegerPart(value));
        break;
    case kFloat:
        FormatStringN(row.value, sizeof(row.value), "%f", double(value));
        break;
    case kText:
        FormatStringN(row.value, sizeof(row.value), "%s", text);
        break;
    case kIntegerAtSpeed:
        FormatStringN(row.value, sizeof(row.value), "%u@%u", IntegerPart(value), unsigned(engineSpeed));
        break;
    default:
        FormatStringN(row.value, sizeof(row.value), "%f@%u", double(value), unsigned(engineSpeed));
        break;
    }
    if (pairCount_ < ContentTransfer::kMaxStatPairs) pairs_[pairCount_++] = {row.name, row.kind, row.value};
}

void Photo::Cancel() {
    // The capture goes first, so that a finished picture cannot start an upload after the pending
    // requests are cancelled.
    if (capture_ != nullptr) capture_->Withdraw();
    IUploadable::Cancel();
}

void Photo::ReleasePicture() {
    if (capture_ != nullptr) capture_->Release();
}

void Photo::OnUploadDone(int64_t) {
    // Released before the report is told, so that a report which prepares the next photo does not
    // lose that one's picture.
    ReleasePicture();
    if (report_ != nullptr) report_->OnPhotoUploaded();
}

void Photo::OnUploadFail(int32_t code) {
    // A cancel is the caller's own doing: nothing to tell.
    if (code == Zorv::kTxnCancelled) return;
    ReleasePicture();
    if (report_ != nullptr) report_->OnPhotoFailed(code);
}

void Photo::OnSlotsFull() {
    if (report_ != nullptr) report_->OnPhotoExists();
}

const void* Photo::GetData() {
    return capture_ != nullptr ? capture_->Data() : nullptr;
}

int32_t Photo::GetDataSize() {
    return capture_ != nullptr ? capture_->Size() : 0;
}
