/*
 * Shows the summary of one blueprint: its car, mode icon and pages of records, rated performance
 * or online records. FillSubject resolves a car handle and slot into a subject, BuildPage turns
 * that subject into rows, and ShowRows writes them into the screen's package objects. The pages
 * object reaches the screen only through gLiveSummary, which the screen's constructor sets and its
 * destructor clears. With no screen alive the rows can still be built, and the drawing steps are
 * skipped.
 */
#include "frontend/garage/FEBlueprintSummaryScreen.h"

#include "car/RideInfo.h"
#include "core/Hash.h"
#include "core/String.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"

#include <cstdio>
#include <new>

namespace Garage {

namespace {

// Whether a blueprint (car handle, slot) has online records.
constexpr int kOnlineRecordsItem = 2036;

// Not owned. It is null while no summary screen exists, so users of Live() must test it.
FEBlueprintSummary* gLiveSummary = nullptr;
GarageSummaryPages gPages;

// Passes the text as an argument and not as the format, so braces in a label or value are not read
// as placeholders.
void SetText(const char* package, uint32_t object, const char* text) {
    FEPrintf(package, object, "{0:s}", text);
}

MenuScreen* MakeSummary(const ScreenConstructorData& data) {
    return new FEBlueprintSummary(data);
}

// Appends to rows without clearing them. When an allocation fails it stops there and keeps the
// rows already added, so a page may come out short.
void AddRows(const std::vector<SummaryRowText>& texts,
             std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) {
    for (const SummaryRowText& t : texts) {
        std::unique_ptr<FEBlueprintSummaryRow> row(new (std::nothrow) FEBlueprintSummaryRow());
        if (row == nullptr) return;
        CopyLocalizedString(row->label, int(sizeof(row->label)) - 1, t.header);
        StrCpyTruncate(row->value, t.value.c_str(), int(sizeof(row->value)));
        rows.push_back(std::move(row));
    }
}

// The rated figures as the summary command reports them: its mode figures
// follow the blueprint's mode after the record's figures.
SummaryPerformance PerformanceOf(const DALVehicleCommands::GetBlueprintSummary& s, int mode) {
    // The start of the mode's figures in mModeFigures depends on the mode: index 2 for mode 1 and
    // the default, index 4 for modes 2 and 3. Only the fields of the given mode are assigned, so
    // readers must use the same mode.
    SummaryPerformance p;
    p.horsepower = s.mHorsepower, p.horsepowerRpm = s.mHorsepowerRpm;
    p.peakTorque = s.mPeakTorque, p.peakTorqueRpm = s.mPeakTorqueRpm;
    p.weightPounds = s.mWeightPounds, p.weightToPower = s.mWeightToPower, p.redLine = s.mLayoutValue540;
    const float* f = s.mModeFigures;
    switch (mode) {
    case 1:
        p.maxGs60 = f[2], p.maxGs100 = f[3];
        break;
    case 2:
        p.time60Feet = f[4], p.timeQuarterMile = f[5], p.speedQuarterMile = f[6];
        break;
    // time100To0 therefore carries the whole sum in this mode, and time0To100 is not assigned.
    case 3:
        // The command gives the stop and the run to 100 as one sum.
        p.topSpeed = f[4], p.time70To150 = f[5], p.time100To0 = f[6];
        break;
    default:
        p.time0To60 = f[2], p.time0To100 = f[3], p.distance60To0Feet = f[4];
        break;
    }
    return p;
}

} // namespace

// ---- the screen

FEBlueprintSummary::FEBlueprintSummary(const ScreenConstructorData& data)
    : MenuScreen(data), mWidget(data.packageName) {
    gLiveSummary = this;
}

FEBlueprintSummary::~FEBlueprintSummary() {
    // The test matters when a second summary is constructed before the first is destroyed: the
    // pointer then already names the newer screen and must not be cleared.
    if (gLiveSummary == this) gLiveSummary = nullptr;
}

FEBlueprintSummary* FEBlueprintSummary::Live() {
    return gLiveSummary;
}

void FEBlueprintSummary::SendToPackage(const char* message) {
    QueueForPackage(FEHashUpper(message));
}

void FEBlueprintSummary::ShowCar(const RideInfo& ride, uint32_t vehicleKey, int mode) {
    mWidget.ShowConfiguration(ride, vehicleKey, mode);
}

// Remembers the last texture and skips the package lookup when it has not changed.
void FEBlueprintSummary::ShowModeIcon(uint32_t texture) {
    if (texture == mModeIcon) return;
    mModeIcon = texture;
    FEngSetTextureHash(FEngFindObject(mPackageName, FEHashUpper("MODE_ICON")), texture);
}

// Package objects are numbered from 1 while the vector starts at 0, so HEADER_DATA_1 shows
// rows[0]. Rows beyond kRows are ignored. With fewer than kRows the remaining objects keep their
// old text, and STATS_OFF is sent in place of STATS_ON.
void FEBlueprintSummary::ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) {
    for (int n = 1; n <= kRows && n <= int(rows.size()); ++n) {
        const FEBlueprintSummaryRow& row = *rows[size_t(n - 1)];
        SetText(mPackageName, FEHashNumbered("HEADER_DATA_%d", n), row.label);
        SetText(mPackageName, FEHashNumbered("DATA_%d", n), row.value);
        // An empty extra leaves the object's present text alone; it does not blank it.
        if (row.extra[0] != '\0') SetText(mPackageName, FEHashNumbered("SHARED_GAMERTAG_%d", n), row.extra);
    }
    SendToPackage(rows.size() < size_t(kRows) ? "STATS_OFF" : "STATS_ON");
}

void FEBlueprintSummary::ShowToggle(uint32_t key) {
    FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashUpper("TOGGLE_DATA_1")), key);
    FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashUpper("PC_TOGGLE_DATA_1")), key);
}

void FEBlueprintSummary::ShowPower(const std::string& power, const std::string& torque) {
    SetText(mPackageName, FEHashUpper("HORSEPOWER_DATA"), power.c_str());
    SetText(mPackageName, FEHashUpper("TORQUE_DATA"), torque.c_str());
}

// ---- the pages

void GarageSummaryPages::FillSubject(int32_t carHandle, int blueprint, FEBlueprintSummarySubject& subject) {
    // The opener's car; without one (or a free handle) the car being
    // customised.
    FEPlayerCarDB* db = GetPlayerCarDB();
    // A handle of -1 skips the lookup, and a handle that is not found also ends in the session's
    // car below. A car that is found but has no customisation does not fall back, because the test
    // is on car and not on record.
    const FEPlayerCarEntry* car = carHandle != -1 && db != nullptr ? db->FindCarByHandle(carHandle) : nullptr;
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (car == nullptr) {
        CustomizeSession& session = CustomizeSession::Get();
        car = session.GetCar();
        record = session.GetCarRecord();
    }
    // The handle and slot are set before the early return, so they are filled even when there is
    // no car or record: -1 for no car, and slot 0 for a blueprint out of range. The other fields
    // are then left as the caller passed them.
    subject.carHandle = car != nullptr ? car->mHandle : -1;
    subject.slot = blueprint >= 0 && blueprint < FECustomizationRecord::kNumSlots ? blueprint : 0;
    if (car == nullptr || record == nullptr) return;
    // Assigned into the subject, and the mode and shared key below are read from that copy, so
    // they agree with the blueprint being shown.
    subject.blueprint = record->mBlueprints[subject.slot];
    subject.carKey = car->mVehicleKey;
    subject.mode = int(subject.blueprint.mBlueprintType);
    subject.blueprint.GetGuidText(subject.sharedKey, int(sizeof(subject.sharedKey)));
    int online = 0;
    // Needs both a successful read and a non-zero answer; a failed read counts as no online
    // records.
    subject.hasOnlineRecords =
        DALManager::Get().GetInt(kOnlineRecordsItem, &online, subject.carHandle, subject.slot, -1) &&
        online != 0;
}

const char* GarageSummaryPages::ScreenPackage() {
    return FEBlueprintSummary::Live() != nullptr ? FEBlueprintSummary::kPackage : nullptr;
}

// The icon is set before the ride is built, so if the allocation or BuildRide fails the icon has
// changed while the car display has not been updated.
void GarageSummaryPages::ShowSliderStats(const FEBlueprint& blueprint, uint32_t carKey, int mode) {
    FEBlueprintSummary* screen = FEBlueprintSummary::Live();
    if (screen == nullptr) return;
    DALVehicleCommands::GetModeHashes modes(mode);
    modes.Execute();
    screen->ShowModeIcon(modes.mIconHash);
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    FECarDataSource& cars = GetFECarDataSource();
    if (ride == nullptr || !cars.BuildRide(ride.get(), cars.GetCarTypeKey(carKey), blueprint, 0)) return;
    screen->ShowCar(*ride, carKey, mode);
}

// Page 2 is the online records, page 0 the saved records, and any other number the performance
// page. The screen is needed only for the toggle label and the power texts; rows are produced
// without it.
void GarageSummaryPages::BuildPage(int page, const FEBlueprintSummarySubject& subject,
                                   const DALOnlineStats::GetBlueprintStatsCommand* stats,
                                   std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) {
    FEBlueprintSummary* screen = FEBlueprintSummary::Live();
    const bool metric = DALRead::Metric();
    std::vector<SummaryRowText> texts;
    if (page == 2) {
        if (screen != nullptr) screen->ShowToggle(SummaryKeys::kOnlineToggle);
        // The request's first three values are the counts, the next four
        // the figures of the mode.
        SummaryRecords records;
        // Without stats the records keep their initial values and the rows are still built.
        // Otherwise mValues 0 to 2 become the counts and 3 to 6 the figures.
        if (stats != nullptr) {
            for (int i = 0; i < 3; ++i)
                records.counts[i] = stats->mValues[i];
            for (int i = 0; i < 4; ++i)
                records.figures[i] = stats->mValues[3 + i];
        }
        BuildSummaryRecordRows(records, subject.mode, metric, true, texts);
    } else {
        // The subject's own car and slot: the summary may be opened away
        // from the garage's session (from the hub).
        const int slot =
            subject.slot >= 0 && subject.slot < FECustomizationRecord::kNumSlots ? subject.slot : 0;
        // The command must be executed before its members are read; both the records and the
        // performance page take their data from it.
        DALVehicleCommands::GetBlueprintSummary summary(subject.carHandle, slot);
        summary.Execute();
        if (page == 0) {
            if (screen != nullptr) screen->ShowToggle(SummaryKeys::kRecordsToggle);
            SummaryRecords records;
            records.counts[0] = float(summary.mRaces);
            records.counts[1] = float(summary.mWins);
            records.counts[2] = float(summary.mThirdCounter);
            // The record's own figures, also when the configuration could
            // not be rated.
            FEPlayerCarDB* db = GetPlayerCarDB();
            // Looks only at the subject's handle, with no fallback to the session's car. When no
            // car or record is found, the loop below takes the first four of the command's mode
            // figures.
            const FEPlayerCarEntry* car = db != nullptr ? db->FindCarByHandle(subject.carHandle) : nullptr;
            const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
            for (int i = 0; i < 4; ++i)
                records.figures[i] =
                    record != nullptr ? record->mStats[slot].mBest[i] : summary.mModeFigures[i];
            BuildSummaryRecordRows(records, subject.mode, metric, false, texts);
        } else {
            // Uses the subject's mode both to unpack the figures and to build the rows, so the
            // fields filled are those of the mode being shown.
            const SummaryPerformance car = PerformanceOf(summary, subject.mode);
            if (screen != nullptr) {
                screen->ShowToggle(SummaryKeys::kPerformanceToggle);
                screen->ShowPower(SummaryPowerText(car), SummaryTorqueText(car, metric));
            }
            BuildSummaryPerformanceRows(car, subject.mode, metric, texts);
        }
    }
    AddRows(texts, rows);
}

void GarageSummaryPages::ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) {
    if (FEBlueprintSummary* screen = FEBlueprintSummary::Live()) screen->ShowRows(rows);
}

// Both registrations are needed: the factory lets the package create its screen, and the service
// gives callers the pages that feed it. gPages has static storage, so the installed pointer stays
// valid after this returns.
void InstallBlueprintSummaryScreen() {
    RegisterScreenFactory(FEBlueprintSummary::kPackage, &MakeSummary);
    BlueprintSummaryPagesService::Install(&gPages);
}

} // namespace Garage
