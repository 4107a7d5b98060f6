#pragma once
// The flow base the speech observer and the music flow share: a state
// (-1 after a reset), the previous state and an active flag.
#include <cstdint>

namespace Speech {

class SpeechFlow {
public:
    virtual ~SpeechFlow() = default;
    virtual void Update() = 0;
    // The observer answers true, the music flow false.
    virtual bool IsObserver() const = 0;
    virtual void SetState(int32_t state) {
        if (state == mState) return;
        mPreviousState = mState;
        mState = state;
    }
    virtual int32_t GetState() const { return mState; }
    virtual void Reset() {
        SetState(-1);
        mActive = 0;
    }
    virtual bool IsActive() const { return mActive != 0; }
    virtual void Notice1(int32_t) {}
    virtual void Notice2(int32_t) {}

    int32_t mState = -1;
    int32_t mPreviousState = -1;
    uint8_t mActive = 0;
};

// Sends the music cue `port`: a control message with four payload words,
// at once.
void SendMusicCue(const char* port, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0);

} // namespace Speech
