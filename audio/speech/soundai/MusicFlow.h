#pragma once
// The music flow: a two-state machine (-1 idle, 333 active) that follows
// the music-flow notices on seven ports. While active it sends a control
// message to the port "Control" every frame; a post-race notice while idle
// can send one to "Force". The sound AI owns it; the sound system updates
// it every frame.
#include "audio/speech/soundai/SpeechFlow.h"

#include <cstdint>

namespace Hermes {
class Message;
}

namespace Speech {

class MusicFlow : public SpeechFlow {
public:
    static constexpr int32_t kIdle = -1;
    static constexpr int32_t kActive = 333;
    static constexpr uint32_t kPostRaceMusic = 1u << 5;

    MusicFlow();
    ~MusicFlow() override;
    void Update() override;
    bool IsObserver() const override { return false; }
    void SetState(int32_t state) override;
    void Reset() override;

    void OnInit(const Hermes::Message& m);
    void OnPartUpdate(const Hermes::Message& m);
    void OnTerminate(const Hermes::Message& m);
    void OnInteractiveDone(const Hermes::Message& m);
    void OnUserTunes(const Hermes::Message& m);
    void OnPostRaceFlow(const Hermes::Message& m);
    void OnTransition(const Hermes::Message& m);

    int32_t mStartStamp = 0;
    float mIntensity = 0.0f;
    uint32_t mFlags = 3;
    int32_t mPartWords[2] = {};
    uint8_t mUserTunes = 0;
    uint32_t mSubscriptions[7] = {};
};

} // namespace Speech
