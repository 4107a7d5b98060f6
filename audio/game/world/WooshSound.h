#pragma once
// The woosh of passing a roadside object (SFXObj_WooshNG, the only object
// of the drive-by sound states): one splice group of the drive-by bank,
// chosen by the drive-by's kind, its speed and a rotation counter, played
// once at the drive-by's position; the drive-by ends when the set has
// finished.
#include "audio/game/SndBase.h"

#include <cstdint>

struct SpliceSet;
class SFXCTL_3DObjPos;
class CSTATE_DriveBy;

// A woosh table row: first group, intensity levels and variations.
struct WooshRow {
    int firstGroup;
    int levels;
    int variations;
};
// The row of a drive-by kind (the default row for kinds not in the table).
WooshRow WooshRowOfKind(int kind);
// The mixer output that carries a kind's volume.
int WooshVolumeOutput(int kind);
// The velocity of a drive-by speed: the woosh ramp limited to 0..0.99,
// times 127 (0 for a speed that is not finite).
float WooshVelocity(float speed);
// The group a woosh of a kind at a speed plays, advancing the counter it
// reads (kind 12 has a counter of its own; every other kind shares one).
int NextWooshGroup(int kind, float speed);
// The two rotation counters (kind 12's and the others').
int& WooshCounter(bool kind12);
void ResetWooshCounters();

inline constexpr uint32_t kWooshBankNameKey = 0xEF1FE1ABu;

class SFXObj_WooshNG : public CARSFX {
public:
    ~SFXObj_WooshNG() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override { return index == 0 ? 0 : -1; }
    void SetDependency(SndBase* controller) override;
    void SetState(CSTATE_Base* state) override;
    void Init() override;
    void Stop() override;
    void Detach() override { Stop(); }
    void Update(float dt) override;
    void Process() override;
    void PostUpdate() override {}

    SpliceSet* mSplice = nullptr;
    CSTATE_DriveBy* mDriveBy = nullptr;
    SFXCTL_3DObjPos* mPosition = nullptr;
    int mGroup = -1;
};

AudioMemBase* CreateWooshObject(int createArgument);
