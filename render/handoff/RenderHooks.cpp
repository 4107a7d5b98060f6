/*
 * Holds one replaceable hook per service the renderer needs from above and forwards each call to
 * the one installed. The setters return the previous hook, so a caller can put it back later;
 * apart from the keyboard object, null is replaced by a default, which lets the forwarding
 * functions call without a test.
 */
#include "render/handoff/RenderHooks.h"

namespace {

void NoCarViews() {}
bool NoSoundManager() {
    return false;
}
void NoPauseReason(bool, uint32_t, const char*) {}
bool NeverInState(int) {
    return false;
}
void NoDeactivation(bool) {}

NullObjectAds sNullAds;

CarViewUpdateHook sCarViews = &NoCarViews;
SoundManagerExistsHook sSoundExists = &NoSoundManager;
SoundPauseReasonHook sPauseReason = &NoPauseReason;
FEStateTypeQueryHook sStateQuery = &NeverInState;
// The one service whose default is null, so users of GetFEKeyboardInput have to test for it.
FEKeyboardInput* sKeyboard = nullptr;
DynamicAds* sAds = &sNullAds;
OnlineDeactivationHook sDeactivation = &NoDeactivation;

// The old hook is read before the slot changes. It may be the default itself, which can be passed
// back in.
template <class F> F Swap(F& slot, F hook, F fallback) {
    F old = slot;
    slot = hook != nullptr ? hook : fallback;
    return old;
}

} // namespace

CarViewUpdateHook SetCarViewUpdateHook(CarViewUpdateHook hook) {
    return Swap(sCarViews, hook, &NoCarViews);
}
SoundManagerExistsHook SetSoundManagerExistsHook(SoundManagerExistsHook hook) {
    return Swap(sSoundExists, hook, &NoSoundManager);
}
SoundPauseReasonHook SetSoundPauseReasonHook(SoundPauseReasonHook hook) {
    return Swap(sPauseReason, hook, &NoPauseReason);
}
FEStateTypeQueryHook SetFEStateTypeQueryHook(FEStateTypeQueryHook hook) {
    return Swap(sStateQuery, hook, &NeverInState);
}
FEKeyboardInput* SetFEKeyboardInput(FEKeyboardInput* input) {
    FEKeyboardInput* old = sKeyboard;
    sKeyboard = input;
    return old;
}
DynamicAds* SetDynamicAds(DynamicAds* ads) {
    // The object is not owned: it is neither copied nor deleted here and must stay alive while
    // installed.
    DynamicAds* old = sAds;
    sAds = ads != nullptr ? ads : &sNullAds;
    return old;
}
OnlineDeactivationHook SetOnlineDeactivationHook(OnlineDeactivationHook hook) {
    return Swap(sDeactivation, hook, &NoDeactivation);
}

void UpdateCarRenderViews() {
    sCarViews();
}
bool SoundManagerExists() {
    return sSoundExists();
}
void SetSoundPauseReason(bool set, uint32_t reason, const char* caller) {
    sPauseReason(set, reason, caller);
}
bool FEIsInStateOfType(int type) {
    return sStateQuery(type);
}
FEKeyboardInput* GetFEKeyboardInput() {
    return sKeyboard;
}
DynamicAds& GetDynamicAds() {
    return *sAds;
}
void NotifyOnlineActivation(bool active) {
    sDeactivation(active);
}
