#pragma once
// The audio core's lock for callers outside the engine (the movie sound
// brackets each call into the legacy sound library with it). Re-entrant;
// does nothing while there is no audio core.
void LockAudioCoreSystem();
void UnlockAudioCoreSystem();
