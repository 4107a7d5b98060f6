#pragma once
// The small driver through which a racer starts, advances and stops a
// recording or a playback.
#include "physics/vehicle/ShadowCar.h"

class Timeline {
public:
    enum State { kStopped = 0, kPlaying = 1, kRecording = 2 };
    static constexpr const char* kRecordLabel = "Record Timeline";
    static constexpr const char* kPlaybackLabel = "Playback Timeline";

    explicit Timeline(IStateRecordable* target) : target_(target) {}

    void Record();
    void Spawn();
    void Play();
    void Update(float frameTime);
    void Stop();
    void Release();

    State GetState() const { return state_; }
    IStateRecordable* GetTarget() const { return target_; }

private:
    IStateRecordable* target_;
    State state_ = kStopped;
};
