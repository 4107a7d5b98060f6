#include "game/program/GuidanceQueries.h"

#include "anim/cinematics/INIS.h"
#include "car/drawing/GuidanceArrow.h"
#include "frontend/dal/DALOptionsRecord.h"

namespace {

class Queries final : public GuidanceArrowQueries {
public:
    bool CinematicRunning() override { return INIS::Get() != nullptr; }
    // No HUD message widget answers by name yet: nothing is reported shown.
    bool HudShowsMessage(uint32_t) override { return false; }
    bool HighArrowPlacement() override {
        const SettingsSet* settings = GetSettings();
        return settings != nullptr && settings->mGameplay.mRearView != 0;
    }
};

} // namespace

GuidanceArrowQueries& ProgramGuidanceQueries() {
    static Queries queries;
    return queries;
}

void InstallGuidanceQueries() {
    GuidanceArrowQueriesService::Install(&ProgramGuidanceQueries());
}
