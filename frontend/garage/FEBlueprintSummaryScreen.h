#pragma once
// The garage's blueprint summary screen ("FeBlueprint_Summary.fng") and the
// pages the summary flow shows on it: the car's stat bars and tier, the
// records page, the performance page and the online records page, with up
// to eleven rows of a header, a value and a creator's name.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/FEDyno.h"
#include "frontend/garage/SummaryRows.h"
#include "frontend/screens/common/FEBlueprintSummary.h"

#include <cstdint>
#include <memory>
#include <vector>

class RideInfo;

namespace Garage {

class FEBlueprintSummary : public MenuScreen {
public:
    static constexpr const char* kPackage = FEBlueprintSummaryStateManager::kPackage;
    static constexpr int kRows = 11;

    explicit FEBlueprintSummary(const ScreenConstructorData& data);
    ~FEBlueprintSummary() override;
    FEBlueprintSummary(const FEBlueprintSummary&) = delete;
    FEBlueprintSummary& operator=(const FEBlueprintSummary&) = delete;

    static FEBlueprintSummary* Live();

    // The stat bars and the tier of the configuration.
    void ShowCar(const RideInfo& ride, uint32_t vehicleKey, int mode);
    // "MODE_ICON" gets the texture when it differs.
    void ShowModeIcon(uint32_t texture);
    // Rows 1-11 on "HEADER_DATA_%d", "DATA_%d" and "SHARED_GAMERTAG_%d";
    // then "STATS_OFF" below eleven rows, else "STATS_ON".
    void ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows);
    // The page's name on both toggle objects.
    void ShowToggle(uint32_t key);
    void ShowPower(const std::string& power, const std::string& torque);

protected:
    virtual void SendToPackage(const char* message);

private:
    CarStatsWidget mWidget;
    uint32_t mModeIcon = 0;
};

// The summary flow's pages of the customise session's car.
class GarageSummaryPages final : public BlueprintSummaryPages {
public:
    void FillSubject(int32_t carHandle, int blueprint, FEBlueprintSummarySubject& subject) override;
    const char* ScreenPackage() override;
    void ShowSliderStats(const FEBlueprint& blueprint, uint32_t carKey, int mode) override;
    void BuildPage(int page, const FEBlueprintSummarySubject& subject,
                   const DALOnlineStats::GetBlueprintStatsCommand* stats,
                   std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) override;
    void ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) override;
};

// Makes the summary package's screen FEBlueprintSummary and installs the
// garage's pages into the summary flow.
void InstallBlueprintSummaryScreen();

} // namespace Garage
