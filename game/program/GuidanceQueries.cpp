/*
 * Answers the guidance arrow's questions straight from the live cinematic, HUD and settings,
 * keeping no state of its own; the install hands the arrow's service one object that stays for the
 * life of the process.
 */
#include "game/program/GuidanceQueries.h"

#include "anim/cinematics/INIS.h"
#include "car/drawing/GuidanceArrow.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/engine/hud/HudMessages.h"

namespace {

class Queries final : public GuidanceArrowQueries {
public:
    bool CinematicRunning() override { return INIS::Get() != nullptr; }
    bool HudShowsMessage(const char* name) override { return AnyHudShowsMessage(name); }
    bool HighArrowPlacement() override {
        // Without settings the high placement is refused.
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
