#pragma once
// The hub map's career overview ("FECareerOverview.fng"): the career's
// progress as a percentage with a bar and its marker, and the kings beaten
// of each kind, told to the package as messages. Read only: back returns to
// the hub map. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FECareerOverviewFigures {
struct Bar {
    float width;   // the bar's width
    float markerX; // the marker's centre
};
// The bar at `percent` (kept within 0..100; a value that is not a number
// counts 0) of a bar image spanning left..right whose full width is `width`.
Bar ProgressBar(float percent, float left, float right, float width);
// The package messages for the kings beaten: speed, drift, grip and drag
// (each at most 4) and showdown (at most 5), then "ALL_KINGS_DEFEAT" when
// every count is at its top.
std::vector<std::string> KingMessages(const uint8_t counts[5]);
} // namespace FECareerOverviewFigures

class FECareerOverview : public MenuScreen {
public:
    static constexpr const char* kPackage = "FECareerOverview.fng";
    static constexpr uint32_t kImage = 0x420F6CE7u;
    explicit FECareerOverview(const ScreenConstructorData& data);
    ~FECareerOverview() override;
    static FECareerOverview* Get();
    void Show(float percent, const uint8_t counts[5]);
};

class FECareerOverviewStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FECareerOverviewStateManager";
    FECareerOverviewStateManager(FEStateManager* parent, int entryValue);
    ~FECareerOverviewStateManager() override;
    static FECareerOverviewStateManager* Get();
    void Start() override;
    void OnActivate() override;
    void OnBack() override;
    void OnExit() override;
};

void RegisterCareerOverview();
