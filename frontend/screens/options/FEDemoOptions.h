#pragma once
// The demonstration build's options: one flat page of thirteen option rows
// ("DEMO_OPTIONS_PC.fng"), the general page (entry 0) or the video page
// (entry 1). Up and down move the highlight (wrapping), left and right step
// the row's value; leaving the video page with a changed display mode asks
// to apply it and then runs a keep-or-revert countdown. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

namespace FEDemoOptions {
inline constexpr int kRows = 13;
struct Row {
    uint32_t label;
    int32_t dalId;
};
extern const Row kPages[2][kRows];
// The row after a step up (-1) or down (+1), wrapping within the page.
int StepRow(int row, int direction);
// One left (-1) or right (+1) step of the option: the integer step (which
// wraps within the choices), else 0.05 on the float level (kept within 0
// and 1).
void StepValue(int32_t dalId, int direction);
} // namespace FEDemoOptions

class FEDemoOptionsScreen : public MenuScreen {
public:
    static constexpr const char* kPackage = "DEMO_OPTIONS_PC.fng";
    static constexpr uint32_t kSoundSet = 0x4EDD9B9Cu, kTitleObject = 0xFC216F05u, kTitleText = 0x19A8C0AFu;
    explicit FEDemoOptionsScreen(const ScreenConstructorData& data);
    ~FEDemoOptionsScreen() override;
    static FEDemoOptionsScreen* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void FillPage(int page);
    void RefreshRowValue(int row);
    void HighlightRow(int row);
    void UnhighlightRow(int row);
    int GetSelectedRow() const { return mRow; }
    int GetPage() const { return mPage; }

private:
    FEObject* RowObject(const char* format, int row) const;
    int mRow = 0;
    int mPage = 0;
};

class FEDemoOptionsStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEDemoOptionsStateManager";
    static constexpr int kShown = 0, kApplyQuestion = 1, kKeepOrRevert = 2;
    static constexpr int32_t kDisplayMode = 5080;

    FEDemoOptionsStateManager(FEStateManager* parent, int entryValue);
    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void OnActivate() override;
    void Update() override;
    void ShowState() override;

    int GetSavedMode() const { return mSavedMode; }
    bool IsCountdownRunning() const { return mCountdownStart != kNoCountdown; }
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);

private:
    static constexpr uint32_t kNoCountdown = 0x7FFFFFFFu;
    void Revert();
    void RefreshRows();

    int mSavedMode = 0;
    uint32_t mCountdownStart = kNoCountdown;
};

void RegisterDemoOptions();
