#pragma once
// The demonstration's two small flows. The quit question opens over any
// flow on pad button 0: its second button leaves the demonstration, back or
// the first button returns to the flow below in the sub-state it had. The
// marketing screen ("DEMO_MARKETING.fng") stays up for 5 s and cannot be
// skipped; made by the root's end-of-demonstration finish (entry 1) its exit
// restarts the demonstration when the disc asks for that, else ends the
// program. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>

class FEDemoQuitStateManager final : public FEStateManager {
public:
    static constexpr uint32_t kQuestionText = 0xFA7495B7u;
    explicit FEDemoQuitStateManager(FEStateManager* parent);
    void Start() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
};

class FEDemoExitStateManager final : public FEStateManager {
public:
    static constexpr const char* kPackage = "DEMO_MARKETING.fng";
    static constexpr uint32_t kShowTicks = 5 * 4000;
    static constexpr uint32_t kSpent = 0x7FFFFFFFu;
    static constexpr int kRestartLaunchMode = 4;

    FEDemoExitStateManager(FEStateManager* parent, int entryValue);
    void Start() override;
    void Update() override;
    void OnExit() override;
    uint32_t GetRequestTime() const { return mRequestTime; }

private:
    uint32_t mRequestTime = kSpent;
};

// The two flows' rows.
void RegisterDemoQuitAndExit();
