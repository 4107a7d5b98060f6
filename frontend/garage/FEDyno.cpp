/*
 * Shows the session car's ratings and specifications and puts the car through a dyno run in the
 * front-end simulation. Setup fills the statistics widget, subscribes to the results and calls
 * Run, which applies the car's physics, creates the dyno car and speeds up the game clock. The
 * specifications appear straight away; the results message later fills the rows from the sixth on
 * and restores the clock. The dyno settings and clock flags are global, so the destructor puts
 * them back even if no result ever came. CarStatsWidget, which draws the bars, deltas and tier,
 * also serves the tuning screen.
 */
#include "frontend/garage/FEDyno.h"

#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStatsWidget.h"
#include "frontend/garage/TuningRules.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameClock.h"
#include "game/sim/Activity.h"
#include "game/sim/LocalPlayer.h"
#include "gameplay/FESimActivity.h"
#include "vehicle/engine/DynoSettings.h"
#include "vehicle/performance/Upgrades.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

namespace Garage {

namespace {

FEDyno* gLiveDyno = nullptr;
// Outlives the screen: holds the text last drawn in each row, a copy from the first page drawn,
// and the number of results received.
DynoShown gShown;
// Set by the first ShowSpecifications and not cleared again, so gShown.first stays as that page
// left it even when the screen is opened anew.
bool gFirstDrawn = false;

int SessionMode() {
    const FEPlayerCarEntry* car = CustomizeSession::Get().GetCar();
    return DynoMode(car != nullptr ? int(car->GetCarMode()) : 0);
}

FEFormatArg Arg(const DynoValue& v) {
    return v.integer ? FEFormatArg(v.i) : FEFormatArg(v.f);
}

MenuScreen* MakeDyno(const ScreenConstructorData& data) {
    return new FEDyno(data);
}

// The dyno car runs in the front-end simulation as the first player's car:
// the rolling road drives only a player's car, and takes the player's input
// away while it runs.
class FrontEndDynoSimulation final : public DynoSimulation {
public:
    bool CreateDynoVehicle(const Attrib::Instance& physics, const RideInfo& ride, int flag) override {
        // The player from an earlier run must let go of its car before a new one is made.
        LeavePlayer();
        if (!FESimActivity::CreateDynoVehicle(physics, &ride, flag)) return false;
        ISimable* car =
            FESimActivity::Current() != nullptr ? FESimActivity::Current()->GetDynoVehicle() : nullptr;
        if (car == nullptr) return false;
        LocalPlayerParams params;
        params.settings = GetPlayerSettings(0);
        params.settingsIndex = 0;
        params.controllerPort = 0;
        mPlayer = Sim::Entity::Create(UCrc32(LocalPlayer::kClassName),
                                      Sim::Param(UCrc32(LocalPlayer::kParamsName), &params));
        // If the player could not be created, the call still reports success, because the car
        // itself exists.
        if (mPlayer != nullptr) mPlayer->AttachPhysics(car);
        return true;
    }
    void DynoEnded() override {
        // The player detaches before the activity ends the dyno; otherwise it would still be
        // attached to a car that is going away.
        LeavePlayer();
        FESimActivity::DynoEnded();
    }

private:
    void LeavePlayer() {
        if (mPlayer == nullptr) return;
        // Physics is detached before the reference is released, and the cleared pointer makes a
        // repeated call do nothing.
        mPlayer->DetachPhysics();
        mPlayer->Release();
        mPlayer = nullptr;
    }
    Sim::IEntity* mPlayer = nullptr;
};
FrontEndDynoSimulation gSimulation;

} // namespace

// Gives the caller a new configuration of the session's car with its blueprint applied, or null
// when memory runs out; Setup and Run both allow for null.
std::unique_ptr<RideInfo> SessionRide() {
    CustomizeSession& session = CustomizeSession::Get();
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (ride == nullptr) return ride;
    ride->Init(session.GetCarType(), 0, false, nullptr);
    session.BuildBlueprintRideInfo(ride.get());
    return ride;
}

uint32_t SessionVehicle() {
    const FEPlayerCarEntry* car = CustomizeSession::Get().GetCar();
    return car != nullptr ? car->mVehicleKey : 0;
}

// ---- statistics widget

void CarStatsWidget::ShowCar(uint32_t nameKey, int mode) {
    FEngSetLanguageHash(FEngFindObject(mPackage, FEHashUpper("CAR_TYPE_DATA")), nameKey);
    DALVehicleCommands::GetModeHashes modes(mode);
    modes.Execute();
    FEngSetLanguageHash(FEngFindObject(mPackage, FEHashUpper("MODE_TYPE_DATA")), modes.mNameHash);
    // The icon's texture is set just when the hash differs from the last one shown. ShowTier does
    // the same with the tier number.
    if (modes.mIconHash != mIcon) {
        mIcon = modes.mIconHash;
        FEngSetTextureHash(FEngFindObject(mPackage, FEHashUpper("MODE_ICON_GRIP")), mIcon);
    }
}

void CarStatsWidget::SetBarWithDelta(int index, uint32_t headerKey, int level, float value, float delta) {
    // SetBar has its own range check, but the delta text below needs this one too: index kBars
    // would address an object past the last bar.
    if (index < 0 || index >= kBars) return;
    FECustomizeStatsWidget(mPackage, kBars, kMinimum, kMaximum).SetBar(index, headerKey, level, value);
    // A rating that is not a number reads as no change, a huge one is capped:
    // the text never comes from an undefined conversion.
    char text[16];
    FormatStatsDelta(delta, text, sizeof(text));
    // The text is passed as an argument and not as the format, so its characters are not read as
    // placeholders.
    FEPrintf(mPackage, FEHashNumbered("STATS_DELTA_%d", index + 1), "{0:s}", static_cast<const char*>(text));
}

void CarStatsWidget::ShowConfiguration(const RideInfo& ride, uint32_t vehicleKey, int mode) {
    DALVehicleCommands::GetSliderStats stats(&ride, vehicleKey, mode);
    stats.Execute();
    for (int i = 0; i < kBars; ++i) {
        const auto& s = stats.mSliders[i];
        // There is nothing to compare with here, so the delta is 0. The tuning screen calls
        // SetBarWithDelta itself with a real difference.
        SetBarWithDelta(i, s.label, s.position.segment, s.position.fraction, 0.0f);
    }
    DALVehicleCommands::GetTierForCustomizableCar tier(&ride, vehicleKey, mode);
    tier.Execute();
    ShowTier(tier.mTier);
}

void CarStatsWidget::ShowTier(int tier) {
    if (tier == mTier) return;
    mTier = tier;
    FEngSetTextureHash(FEngFindObject(mPackage, FEHashUpper("CAR_TIER")),
                       FEHashNumbered("CAR_TIER_%d", tier));
}

// ---- the screen

FEDyno::FEDyno(const ScreenConstructorData& data) : MenuScreen(data), mWidget(data.packageName) {
    gLiveDyno = this;
}

FEDyno::~FEDyno() {
    // Unsubscribing comes first, because the handler holds a pointer to this screen and a result
    // must not reach it during destruction.
    if (mSubscription != 0) Hermes::Handler::Unsubscribe(mSubscription);
    SendToPackage("LOADING_DONE");
    DynoSimulationService::Get().DynoEnded();
    Physics::DynoSettings& dyno = Physics::GetDynoSettings();
    dyno.testRunning = false;
    dyno.testKind = Physics::DynoSettings::kFullProgramme;
    GameClock::FastSimulation = false;
    GameClock::KeepDrawing = false;
    // The physics is let go after DynoEnded, since the dyno car was created from it, and before
    // CollectGarbage, so that this screen no longer holds on to the collection.
    mPhysics.ChangeCollection(nullptr);
    Physics::Upgrades::CollectGarbage();
    if (gLiveDyno == this) gLiveDyno = nullptr;
}

FEDyno* FEDyno::Live() {
    return gLiveDyno;
}

void FEDyno::SendToPackage(const char* message) {
    QueueForPackage(FEHashUpper(message));
}

void FEDyno::Setup(DALCarListEntry car) {
    mWidget.ShowCar(car.mNameHash, car.mMode);
    const std::unique_ptr<RideInfo> ride = SessionRide();
    if (ride != nullptr) mWidget.ShowConfiguration(*ride, SessionVehicle(), car.mMode);
    // Subscribes before Run starts the test, so that its results find a listener. The test for 0
    // keeps a second Setup from subscribing twice.
    if (mSubscription == 0)
        mSubscription = Hermes::Handler::Subscribe(
            Hermes::Handler::ForMember<FEDyno, &FEDyno::OnDynoResults>(this, Hermes::MDynoResults::kKind),
            Hermes::Ports::kDyno);
    Run(ride.get());
}

void FEDyno::Run(const RideInfo* ride) {
    SendToPackage("LOADING");
    mMetric = DALRead::Metric();
    mMode = SessionMode();
    // Cleared first, so that a configuration whose physics cannot be applied, or which has no
    // valid reference vehicle, shows zeros and not the last car's figures.
    mMass = mRedLine = 0.0f;
    if (ride != nullptr && DALApplyRidePhysics(*ride, SessionVehicle(), mPhysics)) {
        // Needs mPhysics as DALApplyRidePhysics has just filled it; the reference vehicle and the
        // dyno car below depend on it as well.
        mPerformance.Build(mPhysics, mMode);
        const Physics::VehicleView vehicle(Physics::Info::ReferenceVehicle(mPhysics, 0));
        if (vehicle.IsValid()) {
            mMass = vehicle.Float(Physics::VehicleLayout::kMass);
            mRedLine = vehicle.Float(Physics::VehicleLayout::kRedLineRpm);
        }
        DynoSimulationService::Get().CreateDynoVehicle(mPhysics, *ride, 0);
    }
    Physics::DynoSettings& dyno = Physics::GetDynoSettings();
    dyno.testKind = mMode;
    dyno.testRunning = true;
    GameClock::FastSimulation = true;
    GameClock::KeepDrawing = true;
    ShowSpecifications();
}

void FEDyno::ShowSpecifications() {
    DynoConfiguration car;
    car.values = mPerformance.values;
    car.ratings = mPerformance.ratings;
    car.mass = mMass;
    car.redLine = mRedLine;
    BuildDynoSpecifications(car, mMode, mMetric, mPage);
    // Splits the page at its last used row. If that is 4, rows 0 to 4 are drawn and those from 5
    // on are hidden.
    const int last = mPage.LastUsed();
    DrawRows(0, last);
    // Sixteen characters hold the longest case: "SET_", eleven characters for the lowest 32-bit
    // number and the closing zero.
    char set[16];
    std::snprintf(set, sizeof set, "SET_%d", mPage.set);
    SendToPackage(set);
    for (int row = last + 1; row < DynoPage::kRows; ++row)
        HideRow(row);
    if (!gFirstDrawn)
        for (int row = 0; row < DynoPage::kRows; ++row)
            gShown.first[row] = gShown.last[row];
    gFirstDrawn = true;
    // The dyno shows power and torque in its first two rows.
    for (uint32_t object :
         {0x82F7F8A7u, FEHashUpper("TORQUE_DATA"), 0x2E9FFD15u, FEHashUpper("HORSEPOWER_DATA")})
        FEngHide(FEngFindObject(mPackageName, object));
}

void FEDyno::OnDynoResults(const Hermes::Message& message) {
    // The size is checked as well as the kind before the cast, since a shorter message would be
    // read past its end.
    if (message.GetKind() != Hermes::MDynoResults::kKind.GetValue() ||
        message.GetSize() < sizeof(Hermes::MDynoResults))
        return;
    ApplyDynoResults(static_cast<const Hermes::MDynoResults&>(message), mMode, mMetric, mPage);
    // Rows 0 to 4 keep the specifications already drawn; the results are added to the same page
    // from row 5 on.
    DrawRows(5, DynoPage::kRows - 1);
    ++gShown.results;
    GameClock::FastSimulation = false;
    GameClock::KeepDrawing = false;
    SendToPackage("LOADING_DONE");
}

// Skips unused rows and stops at the page's end whatever last says. A last below first draws
// nothing.
void FEDyno::DrawRows(int first, int last) {
    for (int row = first; row <= last && row < DynoPage::kRows; ++row)
        if (mPage.rows[row].used) SetRow(row, mPage.rows[row]);
}

void FEDyno::SetRow(int row, const DynoRow& r) {
    FEngSetLanguageHash(FEngFindObject(mPackageName, FEHashNumbered("HEADER_DATA_%d", row + 1)), r.header);
    char text[64] = {};
    // Without values the row's format key names a finished text, which is copied as it is.
    // Otherwise count tells the formatter how many of the two arguments to use, so it must not
    // exceed 2.
    if (r.count == 0) {
        CopyLocalizedString(text, int(sizeof text) - 1, r.format);
    } else {
        const FEFormatArg args[2] = {Arg(r.values[0]), Arg(r.values[1])};
        FELocalizedVsprintf(text, r.format, FEFormatArgs{args, r.count});
    }
    FEPrintf(mPackageName, FEHashNumbered("DATA_%d", row + 1), "{0:s}", static_cast<const char*>(text));
    // The text is kept for LastDynoShown. Rows that are hidden or unused do not come through here
    // and keep their earlier text.
    if (row >= 0 && row < DynoPage::kRows) gShown.last[row] = text;
}

void FEDyno::HideRow(int row) {
    FEngHide(FEngFindObject(mPackageName, FEHashNumbered("HEADER_DATA_%d", row + 1)));
    FEngHide(FEngFindObject(mPackageName, FEHashNumbered("DATA_%d", row + 1)));
}

const DynoShown& LastDynoShown() {
    return gShown;
}

void InstallDynoScreen() {
    RegisterScreenFactory(FEDyno::kPackage, &MakeDyno);
    // The service gets the address of a file-level object, which stays valid after this function
    // returns.
    DynoSimulationService::Install(&gSimulation);
}

} // namespace Garage
