#pragma once
// Payloads of the message kinds the gameplay manager, its runtime instances
// and the gameplay activity post on the "Gameplay" and "AIAction" ports. Each
// is the 16-byte header followed by the kind's fields, each at a multiple of
// its own width; texts travel as pointers that must outlive the delivery.
#include "core/Hash.h"
#include "game/hermes/Hermes.h"

#include <cstdint>

struct HSIMABLE__;

namespace Hermes {

// A kind without payload: the header alone.
template <class Self> struct EmptyMessage : Message {
    EmptyMessage() : Message(Self::kKind, sizeof(Message)) {}
};

// Gameplay has started: the runtime instances exist and the start
// activities are active.
struct MEnteringGameplay : EmptyMessage<MEnteringGameplay> {
    static constexpr UCrc32 kKind{"MEnteringGameplay"};
};
static_assert(MEnteringGameplay::kKind.GetValue() == 0x32F2E00Bu);
static_assert(sizeof(MEnteringGameplay) == 16);

// The state an activity leaves and the one it enters.
struct MStateExit : EmptyMessage<MStateExit> {
    static constexpr UCrc32 kKind{"MStateExit"};
};
static_assert(MStateExit::kKind.GetValue() == 0x9C020C14u);
struct MStateEnter : EmptyMessage<MStateEnter> {
    static constexpr UCrc32 kKind{"MStateEnter"};
};
static_assert(MStateEnter::kKind.GetValue() == 0x5E1AA4C2u);

// One run of the gameplay activity's simulation task.
struct MNotifySimTick : Message {
    static constexpr UCrc32 kKind{"MNotifySimTick"};
    MNotifySimTick(float simTime, float timeStep)
        : Message(kKind, 24), SimTime(simTime), TimeStep(timeStep) {}
    float SimTime;
    float TimeStep;
};
static_assert(sizeof(MNotifySimTick) == 24);

// A gameplay timer ran out; `Name` is the timer's stored name.
struct MNotifyTimer : Message {
    static constexpr UCrc32 kKind{"MNotifyTimer"};
    explicit MNotifyTimer(const char* name) : Message(kKind, 20), Name(name) {}
    const char* Name;
};
static_assert(MNotifyTimer::kKind.GetValue() == 0x029084E4u);
static_assert(sizeof(MNotifyTimer) == 20);

// A progress value reached a new best.
struct MNotifyMilestoneProgress : Message {
    static constexpr UCrc32 kKind{"MNotifyMilestoneProgress"};
    MNotifyMilestoneProgress(const char* name, float value)
        : Message(kKind, 24), MilestoneName(name), ValueReached(value) {}
    const char* MilestoneName;
    float ValueReached;
};
static_assert(MNotifyMilestoneProgress::kKind.GetValue() == 0xC9EABFC6u);
static_assert(sizeof(MNotifyMilestoneProgress) == 24);

// A track record of the race mode was broken.
struct MNotifyTrackRecordBroken : Message {
    static constexpr UCrc32 kKind{"MNotifyTrackRecordBroken"};
    explicit MNotifyTrackRecordBroken(int32_t mode) : Message(kKind, 20), RaceMode(mode) {}
    int32_t RaceMode;
};
static_assert(sizeof(MNotifyTrackRecordBroken) == 20);

// Speeds of a traffic or character vehicle, in miles per hour, addressed to
// the vehicle's id on the "AIAction" port.
struct MSetTrafficSpeed : Message {
    static constexpr UCrc32 kKind{"MSetTrafficSpeed"};
    MSetTrafficSpeed(float speedDefault, float speedHighway, uint32_t fixSpeed, uint32_t target = 0)
        : Message(kKind, 28, target), SpeedDefault(speedDefault), SpeedHighway(speedHighway),
          FixSpeed(fixSpeed) {}
    float SpeedDefault;
    float SpeedHighway;
    uint32_t FixSpeed;
};
static_assert(sizeof(MSetTrafficSpeed) == 28);

// An object entered, is inside or left a gameplay trigger: the trigger's
// collection key and the object's handle.
template <class Self> struct TriggerMessage : Message {
    TriggerMessage(uint32_t sender, HSIMABLE__* element)
        : Message(Self::kKind, 24), Sender(sender), Element(element) {}
    uint32_t Sender;
    HSIMABLE__* Element;
};
struct MTriggerEnter : TriggerMessage<MTriggerEnter> {
    static constexpr UCrc32 kKind{"MTriggerEnter"};
    using TriggerMessage::TriggerMessage;
};
static_assert(MTriggerEnter::kKind.GetValue() == 0x459EABF5u);
struct MTriggerInside : TriggerMessage<MTriggerInside> {
    static constexpr UCrc32 kKind{"MTriggerInside"};
    using TriggerMessage::TriggerMessage;
};
static_assert(MTriggerInside::kKind.GetValue() == 0xB8AA9733u);
struct MTriggerExit : TriggerMessage<MTriggerExit> {
    static constexpr UCrc32 kKind{"MTriggerExit"};
    using TriggerMessage::TriggerMessage;
};
static_assert(sizeof(MTriggerEnter) == 24 && sizeof(MTriggerExit) == 24);

} // namespace Hermes
