/*
 * Forwards the free lock functions to the current System's own Lock and Unlock.
 */
#include "audio/engine/core/AudioCoreLock.h"

#include "audio/engine/core/System.h"

void LockAudioCoreSystem() {
    if (xj::audio::core::System* system = GetAudioSystem()) system->Lock();
}

void UnlockAudioCoreSystem() {
    if (xj::audio::core::System* system = GetAudioSystem()) system->Unlock();
}
