#pragma once
// Services the renderer takes from subsystems above it. Each is a hook the
// owning library installs at start-up; null restores the default, and each
// setter returns the hook it replaces. Defaults:
//   car view update          does nothing;
//   sound manager            absent (pause reasons are not touched);
//   front-end state query    never in the asked state;
//   keyboard-input object    none (queued keys are dropped);
//   dynamic advertising      the null object: every operation does nothing,
//                            is-active answers false;
//   online deactivation      does nothing.
#include <cstdint>

using CarViewUpdateHook = void (*)();
using SoundManagerExistsHook = bool (*)();
using SoundPauseReasonHook = void (*)(bool set, uint32_t reason, const char* caller);
using FEStateTypeQueryHook = bool (*)(int type);
using OnlineDeactivationHook = void (*)(bool active);

// The front end's keyboard-input object.
class FEKeyboardInput {
public:
    virtual ~FEKeyboardInput() = default;
    virtual void Char(uint32_t code) = 0;
    virtual void Delete() = 0;
    virtual void CursorLeft() = 0;
    virtual void CursorRight() = 0;
    virtual void Home() = 0;
    virtual void End() = 0;
};

// The dynamic-advertising interface.
class DynamicAds {
public:
    virtual ~DynamicAds() = default;
    virtual void Init(int flag, const char* provider) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsActive() = 0;
    virtual void Update() = 0;
};

// The only implementation: does nothing and is never active.
class NullObjectAds : public DynamicAds {
public:
    void Init(int, const char*) override {}
    void Shutdown() override {}
    bool IsActive() override { return false; }
    void Update() override {}
};

CarViewUpdateHook SetCarViewUpdateHook(CarViewUpdateHook hook);
SoundManagerExistsHook SetSoundManagerExistsHook(SoundManagerExistsHook hook);
SoundPauseReasonHook SetSoundPauseReasonHook(SoundPauseReasonHook hook);
FEStateTypeQueryHook SetFEStateTypeQueryHook(FEStateTypeQueryHook hook);
FEKeyboardInput* SetFEKeyboardInput(FEKeyboardInput* input);
DynamicAds* SetDynamicAds(DynamicAds* ads);
OnlineDeactivationHook SetOnlineDeactivationHook(OnlineDeactivationHook hook);

void UpdateCarRenderViews();
bool SoundManagerExists();
void SetSoundPauseReason(bool set, uint32_t reason, const char* caller);
bool FEIsInStateOfType(int type);
FEKeyboardInput* GetFEKeyboardInput();
DynamicAds& GetDynamicAds();
void NotifyOnlineActivation(bool active);
