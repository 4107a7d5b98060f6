#pragma once
// The audio core's lock for callers outside the engine (the movie sound
// brackets each call into the legacy sound library with it). Re-entrant;
// does nothing while there is no audio core.
void LockAudioCoreSystem();
void UnlockAudioCoreSystem();

// Holds the audio core's lock for a scope.
class AudioCoreSystemLock {
public:
    AudioCoreSystemLock() { LockAudioCoreSystem(); }
    ~AudioCoreSystemLock() { UnlockAudioCoreSystem(); }
    AudioCoreSystemLock(const AudioCoreSystemLock&) = delete;
    AudioCoreSystemLock& operator=(const AudioCoreSystemLock&) = delete;
};
