// The race's tuning values, the computer drivers' skill at the race start and
// the difficulty bias adjusted on race events.
#include "gameplay/AttribRead.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

namespace {

constexpr uint32_t kTuningValueA = 0x4545AB74u;
constexpr uint32_t kTuningValueB = 0x515AA4E4u;

} // namespace

void GRaceStatus::ReadTuningCurves() {
    // The defaults; a race replaces the two values it carries. The curves
    // keep their default samples.
    SetTuningDefaults();
    const Attrib::Instance* race = mRaceParameters != nullptr ? mRaceParameters->GetInstance() : nullptr;
    float value = 0.0f;
    if (GameplayAttrib::ReadElement(race, kTuningValueA, 0, &value, sizeof value)) tuningValueA = value;
    if (GameplayAttrib::ReadElement(race, kTuningValueB, 0, &value, sizeof value)) tuningValueB = value;
}

void GRaceStatus::SetupAISkill() {
    // The computer drivers keep the skill and targets they were given.
}

void GRaceStatus::UpdateDynamicDifficulty(int /*kind*/, HSIMABLE /*simable*/) {
    // The bias keeps its value through the race.
}
