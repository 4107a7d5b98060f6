/*
 * Sets a voice as send target on the library's audio-core vector under the library lock, returning
 * WAYR_NOLOCK or WAYR_BADARG on failure.
 */
#include "audio/game/music/MusicLibrary.h"

#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreaveVectors.h"

int32_t MusicLibraryCalls::SetSendTarget(int32_t key, void* voice) {
    if (WAYR_lock("SetSendTarget", kWayreaveWaitForever) != 1) return WAYR_NOLOCK;
    const int32_t r =
        gWayreave.mAudioCore != nullptr ? gWayreave.mAudioCore->SetSendTarget(key, voice) : WAYR_BADARG;
    WAYR_unlock();
    return r;
}
