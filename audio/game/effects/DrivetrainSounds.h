#pragma once
// The player car's mechanical sounds played through sound-object instances:
// the drivetrain (gear shifts, gas stabs, the reverse whine, the boost
// grind, sweeteners and the transmission loop, SFXOBJ_Drivetrain) and the
// engine sputter after a long full-throttle run (SFXOBJ_Sputter).
#include "attrib/Key.h"
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
class SFXCTL_3DObjPos;
class SFXCTL_Drivetrain;
class SFXCTL_Engine;
namespace Attrib {
class Instance;
}

// Keys the objects read. Engine bank A's list of bank references and its
// sweetener and sputter volumes have no key of their own in the data the
// game was given; they carry these names.
namespace DrivetrainSoundKey {
inline constexpr uint32_t kShiftVolumes = 0x8CB696A8u; // engine sound set: int[2], down and up
inline constexpr uint32_t kShiftingBank = 0x364EFA6Au; // engine sound set: bank name
inline constexpr uint32_t kWhineVolume = 0xF5D3BA75u;  // engine bank A: int
inline constexpr uint32_t kBankReferences =
    Attrib::StringToKey("BankReferences"); // engine bank A: bank names
inline constexpr uint32_t kSweetenerVolume = Attrib::StringToKey("SweetenerVolume"); // engine bank A: int
inline constexpr uint32_t kSputterVolume = Attrib::StringToKey("SputterVolume");     // engine bank A: int
} // namespace DrivetrainSoundKey

// The number of three digits before a name's four-character extension
// ("SWT_012.abk" gives 12); 0 when they are not digits.
int BankNumberOf(const char* name);

class SFXOBJ_Drivetrain : public CARSFX {
public:
    ~SFXOBJ_Drivetrain() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Start() override;
    void Init() override;
    void Stop() override;
    void Update(float dt) override;
    void Process() override;

    EffectVoice* mShift = nullptr;
    EffectVoice* mGasStab = nullptr;
    EffectVoice* mSweetener = nullptr;
    EffectVoice* mWhine = nullptr;
    EffectVoice* mTransmission = nullptr;
    EffectVoice* mGrind = nullptr;
    SFXCTL_3DObjPos* mCarPosition = nullptr;
    SFXCTL_Drivetrain* mDrivetrain = nullptr;
    SFXCTL_Engine* mEngine = nullptr;
    int mSweetenerBank = 0;

private:
    void Shift(uint32_t flags);
    void GasStab();
    void Whine();
    void Grind();
    void Sweetener(uint32_t flags);
    void Transmission();
};

class SFXOBJ_Sputter : public CARSFX {
public:
    enum Flags : uint8_t { kArmed = 0x1, kSputtering = 0x2, kStarted = 0x4 };

    ~SFXOBJ_Sputter() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Start() override;
    void Init() override;
    void Stop() override;
    void Update(float dt) override;
    void Process() override;

    SFXCTL_Drivetrain* mDrivetrain = nullptr;
    SFXCTL_Engine* mEngine = nullptr;
    SFXCTL_3DObjPos* mCarPosition = nullptr;
    EffectVoice* mSputter = nullptr;
    int mSputterBank = 0;
    const Attrib::Instance* mBankA = nullptr;
    uint8_t mFlags = 0;
    int32_t mIntensity = 0;
    float mHeld = 0.0f; // seconds at full throttle while armed
};

AudioMemBase* CreateDrivetrainObject(int createArgument);
AudioMemBase* CreateSputterObject(int createArgument);
