#pragma once
// The speech observer: it watches the race from the announcer's seat. Game
// messages (countdown, start, laps, staging, triggers, the post-race flow)
// become the announcer's comments; every 0.25 s it samples the player's
// progress, damage, heading and position for milestones of its own, some
// of which also go out as music cues.
#include "audio/speech/soundai/SpeechFlow.h"
#include "core/Vector.h"

#include <cstdint>

namespace Hermes {
class Message;
}

namespace Speech {

class Observer : public SpeechFlow {
public:
    static constexpr uint32_t kSpinTracking = 1u << 0;
    static constexpr uint32_t kSpinConfirmed = 1u << 4;
    static constexpr uint32_t kHumanAIFlag = 1u << 14;
    static constexpr uint32_t kBurnoutTimer = 1u << 15;
    static constexpr uint32_t kOffRoad = 1u << 16;
    static constexpr int kSubscriptionCount = 17;

    Observer();
    ~Observer() override;
    void Update() override;
    bool IsObserver() const override { return true; }
    void Reset() override;
    void Snapshot();
    // Road direction · the player's direction; -666.6 without a player or AI.
    float Alignment() const;

    void CrashDrivableCheck(int mode);
    void IdleCheck();
    void SpinCheck();
    void OffRoadCheck(int mode);

    // Handlers.
    void OnRaceStarted(const Hermes::Message& m);
    void OnRacerStarted(const Hermes::Message& m);
    void OnPostRaceFlow(const Hermes::Message& m);
    void OnHubEventStarted(const Hermes::Message& m);
    void OnCountdownDone(const Hermes::Message& m);
    void OnLapFinished(const Hermes::Message& m);
    void OnKnockedOut(const Hermes::Message&) {}
    void OnStagingEntered(const Hermes::Message& m);
    void OnExitStaging(const Hermes::Message& m);
    void OnExitEvent(const Hermes::Message& m);
    void OnRacerReady(const Hermes::Message& m);
    void OnTriggerEnter(const Hermes::Message& m);
    void OnControl(const Hermes::Message& m);
    void OnMiscSound(const Hermes::Message& m);
    void OnDriftProgress(const Hermes::Message& m);

    uint32_t mFlags = 0;
    uint32_t mSpinStamp = 0;
    uint32_t mOffTrackSince = 0;
    uint32_t mBurnoutSince = 0;
    float mSpinMinAlignment = 0.0f;
    uint8_t mDragLaunchDone = 0;
    uint8_t mDragHalfDone = 0;
    uint8_t mLeaderLastLapDone = 0;
    uint8_t mCue33Sent = 0;
    uint8_t mCue66Sent = 0;
    uint8_t mCueFinalSent = 0;
    uint8_t mBurnoutPending = 0;
    uint8_t mStagingExited = 0;
    float mStagingValue = 0.0f;
    float mLastDamageLevel = 0.0f;
    uint8_t mCrashCueArmed = 0;
    Vector3 mForwardSnapshot{};
    Vector3 mRoadSnapshot{};
    uint32_t mSubscriptions[kSubscriptionCount] = {};

    // The spin detector's state, shared by every observer.
    static Vector3 sSpinRoad;
    static Vector3 sSpinStart;
    static int8_t sSpinSteps;
};

} // namespace Speech
