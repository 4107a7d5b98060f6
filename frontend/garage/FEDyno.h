#pragma once
// The dyno screen ("FEDyno.fng"): puts the car being customised, its
// blueprint with every part in the cart, on the dynamometer. It shows the
// configuration's figures at once, with placeholders in the rows of the
// car's race mode; the simulation then runs the car on the rolling road
// under fast simulation, and when the run posts its measurements
// (MDynoResults on the dyno port) the mode rows are filled in.
#include "attrib/Instance.h"
#include "core/Service.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/DynoRows.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cstdint>
#include <memory>
#include <string>

class RideInfo;
namespace Hermes {
struct Message;
}

namespace Garage {

// The front-end simulation that runs the dyno car. The null form makes no
// car (the screen then waits on its placeholders).
class DynoSimulation {
public:
    virtual ~DynoSimulation() = default;
    // Makes the simulated car from the physics collection and the
    // configuration and attaches it to the front-end simulation.
    virtual bool CreateDynoVehicle(const Attrib::Instance& physics, const RideInfo& ride, int flag) = 0;
    // The dyno screen has gone.
    virtual void DynoEnded() = 0;
};
class NullDynoSimulation final : public DynoSimulation {
public:
    bool CreateDynoVehicle(const Attrib::Instance&, const RideInfo&, int) override { return false; }
    void DynoEnded() override {}
};
using DynoSimulationService = Service<DynoSimulation, NullDynoSimulation>;

// The session car's configuration (its blueprint with the cart's parts;
// null when out of memory) and its vehicle collection (0 without a car).
std::unique_ptr<RideInfo> SessionRide();
uint32_t SessionVehicle();

// The three rating bars of a car (0.0-0.25 each) with the car's name, mode
// and tier, drawn on the package's "STATS_*" objects.
class CarStatsWidget {
public:
    static constexpr int kBars = 3;
    static constexpr float kMinimum = 0.0f, kMaximum = 0.25f;
    explicit CarStatsWidget(const char* package) : mPackage(package) {}
    // "CAR_TYPE_DATA" the name key, "MODE_TYPE_DATA" the mode's name,
    // "MODE_ICON_GRIP" its icon.
    void ShowCar(uint32_t nameKey, int mode);
    // The configuration's three slider bars (no delta) and its tier.
    void ShowConfiguration(const RideInfo& ride, uint32_t vehicleKey, int mode);
    void SetBarWithDelta(int index, uint32_t headerKey, int level, float value, float delta);
    void ShowTier(int tier);

private:
    const char* mPackage;
    uint32_t mIcon = 0;
    int mTier = -1;
};

class FEDyno : public MenuScreen {
public:
    static constexpr const char* kPackage = "FEDyno.fng";
    static constexpr int kMetricOption = 5052;

    explicit FEDyno(const ScreenConstructorData& data);
    ~FEDyno() override;
    FEDyno(const FEDyno&) = delete;
    FEDyno& operator=(const FEDyno&) = delete;

    // The live dyno screen, or null.
    static FEDyno* Live();

    // Shows the car record's car in the widget, rates the session's
    // configuration, listens for the results and runs it.
    void Setup(DALCarListEntry car);
    // Puts the configuration (null: none could be built) on the dynamometer.
    void Run(const RideInfo* ride);
    void ShowSpecifications();
    void OnDynoResults(const Hermes::Message& message);

    const DynoPage& GetPage() const { return mPage; }
    int GetMode() const { return mMode; }
    bool IsMetric() const { return mMetric; }
    uint32_t GetSubscription() const { return mSubscription; }
    const Physics::Info::CorrectedPerformance& GetPerformance() const { return mPerformance; }

protected:
    // A message to the package ("LOADING", "SET_%d", "LOADING_DONE").
    virtual void SendToPackage(const char* message);

private:
    void SetRow(int row, const DynoRow& values);
    void HideRow(int row);
    void DrawRows(int first, int last);

    Physics::Info::CorrectedPerformance mPerformance;
    Attrib::Instance mPhysics;
    uint32_t mSubscription = 0;
    CarStatsWidget mWidget;
    DynoPage mPage;
    int mMode = 0;
    bool mMetric = false;
    float mMass = 0.0f, mRedLine = 0.0f;
};

// What dyno screens showed in the run, for its report: the text of each
// row's data object as first drawn for the configuration and as last drawn,
// and the results the screens took.
struct DynoShown {
    std::string first[DynoPage::kRows];
    std::string last[DynoPage::kRows];
    int results = 0;
};
const DynoShown& LastDynoShown();

// Makes the dyno package's screen FEDyno and runs its car in the front-end
// simulation.
void InstallDynoScreen();

} // namespace Garage
