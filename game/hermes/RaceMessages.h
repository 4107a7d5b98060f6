#pragma once
// Payloads of the message kinds the race status and its racers post: finishes,
// racer and race state changes, named racer timers, destroyed vehicles and
// wheelies. Each is the 16-byte header followed by the kind's fields.
#include "core/Hash.h"
#include "game/hermes/Hermes.h"

#include <cstdint>

struct HSIMABLE__;

namespace Hermes {

// A racer's race is over for `Reason` (a finish-reason word).
struct MNotifyRacerFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerFinished"};
    MNotifyRacerFinished(HSIMABLE__* racer, int reason) : Message(kKind, 24), Racer(racer), Reason(reason) {}
    HSIMABLE__* Racer;
    int32_t Reason;
};
static_assert(MNotifyRacerFinished::kKind.GetValue() == 0x6BFF60A2u);
static_assert(sizeof(MNotifyRacerFinished) == 24);

// One vehicle named: racer started, vehicle destroyed.
template <class Self> struct RacerMessage : Message {
    explicit RacerMessage(HSIMABLE__* racer) : Message(Self::kKind, 20), Racer(racer) {}
    HSIMABLE__* Racer;
};
struct MNotifyRacerStarted : RacerMessage<MNotifyRacerStarted> {
    static constexpr UCrc32 kKind{"MNotifyRacerStarted"};
    using RacerMessage::RacerMessage;
};
static_assert(sizeof(MNotifyRacerStarted) == 20);
struct MNotifyVehicleDestroyed : RacerMessage<MNotifyVehicleDestroyed> {
    static constexpr UCrc32 kKind{"MNotifyVehicleDestroyed"};
    using RacerMessage::RacerMessage;
};
static_assert(sizeof(MNotifyVehicleDestroyed) == 20);

// A racer's named timer ran out; `Name` points at the timer's stored name.
struct MNotifyRacerTimer : Message {
    static constexpr UCrc32 kKind{"MNotifyRacerTimer"};
    MNotifyRacerTimer(const char* name, HSIMABLE__* racer) : Message(kKind, 24), Name(name), Racer(racer) {}
    const char* Name;
    HSIMABLE__* Racer;
};
static_assert(sizeof(MNotifyRacerTimer) == 24);

// A racer leaves or enters a racer state.
template <class Self> struct PlayerStateMessage : Message {
    PlayerStateMessage(HSIMABLE__* racer, uint32_t state)
        : Message(Self::kKind, 24), Racer(racer), State(state) {}
    HSIMABLE__* Racer;
    uint32_t State;
};
struct MPlayerStateExit : PlayerStateMessage<MPlayerStateExit> {
    static constexpr UCrc32 kKind{"MPlayerStateExit"};
    using PlayerStateMessage::PlayerStateMessage;
};
struct MPlayerStateEnter : PlayerStateMessage<MPlayerStateEnter> {
    static constexpr UCrc32 kKind{"MPlayerStateEnter"};
    using PlayerStateMessage::PlayerStateMessage;
};
static_assert(sizeof(MPlayerStateEnter) == 24);

// The last racer left a state; the first racer entered one.
template <class Self> struct RaceStateMessage : Message {
    explicit RaceStateMessage(uint32_t state) : Message(Self::kKind, 20), State(state) {}
    uint32_t State;
};
struct MRaceStateExit : RaceStateMessage<MRaceStateExit> {
    static constexpr UCrc32 kKind{"MRaceStateExit"};
    using RaceStateMessage::RaceStateMessage;
};
struct MRaceStateEnter : RaceStateMessage<MRaceStateEnter> {
    static constexpr UCrc32 kKind{"MRaceStateEnter"};
    using RaceStateMessage::RaceStateMessage;
};
static_assert(sizeof(MRaceStateEnter) == 20);

// A wheelie starts or ends; `Element` carries the vehicle's world id.
template <class Self> struct WheelieMessage : Message {
    explicit WheelieMessage(uint32_t worldId) : Message(Self::kKind, 20), Element(worldId) {}
    uint32_t Element;
};
struct MWheelieStart : WheelieMessage<MWheelieStart> {
    static constexpr UCrc32 kKind{"MWheelieStart"};
    using WheelieMessage::WheelieMessage;
};
struct MWheelieEnd : WheelieMessage<MWheelieEnd> {
    static constexpr UCrc32 kKind{"MWheelieEnd"};
    using WheelieMessage::WheelieMessage;
};
static_assert(sizeof(MWheelieEnd) == 20);

// The race clock, each update: elapsed master time, whether the race has a
// time limit, and the time remaining.
struct MNotifyRaceTime : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTime"};
    MNotifyRaceTime(float elapsed, bool limited, float remaining)
        : Message(kKind, 28), TimeElapsed(elapsed), TimeIsLimited(limited ? 1 : 0), TimeRemaining(remaining) {
    }
    float TimeElapsed;
    uint8_t TimeIsLimited;
    float TimeRemaining;
};
static_assert(sizeof(MNotifyRaceTime) == 28);

// A whole second of master time has passed.
struct MNotifyRaceTimeSecTick : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTimeSecTick"};
    explicit MNotifyRaceTimeSecTick(float elapsed) : Message(kKind, 20), TimeElapsed(elapsed) {}
    float TimeElapsed;
};
static_assert(sizeof(MNotifyRaceTimeSecTick) == 20);

// The race's time limit ran out with some racer still racing.
struct MNotifyRaceTimeExpired : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceTimeExpired"};
    MNotifyRaceTimeExpired() : Message(kKind, 16) {}
};

// The hurry-up countdown starts with a duration in seconds.
struct MStartHurryUpTimer : Message {
    static constexpr UCrc32 kKind{"MStartHurryUpTimer"};
    explicit MStartHurryUpTimer(float duration) : Message(kKind, 20), CountdownTime(duration) {}
    float CountdownTime;
};
static_assert(sizeof(MStartHurryUpTimer) == 20);

// The race is over for everyone (`FinishType` 2: the hurry-up ran out).
struct MNotifyRaceFinished : Message {
    static constexpr UCrc32 kKind{"MNotifyRaceFinished"};
    explicit MNotifyRaceFinished(int type) : Message(kKind, 20), FinishType(type) {}
    int32_t FinishType;
};
static_assert(sizeof(MNotifyRaceFinished) == 20);

// The hurry-up countdown stops.
struct MStopHurryUpTimer : Message {
    static constexpr UCrc32 kKind{"MStopHurryUpTimer"};
    MStopHurryUpTimer() : Message(kKind, 16) {}
};

} // namespace Hermes
