/*
 * Defines compile-time constants that name where a message goes (a PortKey) and what it is (a
 * UCrc32 kind), plus two small message structs built on Message. A sender fills in a message whose
 * kind comes from Kinds, or from the struct's own kKind, and posts or sends it on one of the
 * Ports. Sender and receiver agree through the numeric key alone, so a changed string or literal
 * here breaks the match with any peer that still uses the old key. The static_asserts hold the
 * structs to the byte sizes that their constructors pass to Message.
 */
#pragma once
// The named message ports and the message kinds the game exchanges. Every key
// is the UCrc32 of the name, except the music-control kind 0x7EEE418E, which
// the audio and front-end peers carry as a literal.
#include "core/Hash.h"
#include "game/hermes/Hermes.h"

namespace Hermes {

namespace Ports {
// The string is what gets hashed; the C++ identifier takes no part in it. Renaming kGameplay is
// therefore harmless, while editing "Gameplay" yields another port.
inline constexpr PortKey kGameplay{"Gameplay"}; // the scripts hear this port only
inline constexpr PortKey kFrontend{"Frontend"};
inline constexpr PortKey kPostRaceFlow{"PostRaceFlow"};
inline constexpr PortKey kOverallDamage{"OverallDamage"};
inline constexpr PortKey kCameraMessagePort{"CameraMessagePort"};
inline constexpr PortKey kAIAction{"AIAction"};
inline constexpr PortKey kAICopManager{"AICopManager"};
inline constexpr PortKey kSnd{"Snd"};
inline constexpr PortKey kHighImpactCollision{"HighImpactCollision"};
// Identifier and hashed name may differ in spelling, as here and in kRevOff, so copy the string
// itself, not the constant's name, when a key has to be reproduced elsewhere.
inline constexpr PortKey kFrontBarrierHit{"FRONT_BARRIER_HIT"};
inline constexpr PortKey kRevOff{"RevOFF"};
inline constexpr PortKey kQRev{"QRev"};
inline constexpr PortKey kDemoSplash{"DemoSplash"};
inline constexpr PortKey kPlayStart{"PlayStart"};
inline constexpr PortKey kNoSentence{"NoSentence"};
inline constexpr PortKey kNisStart{"NisStart"};
inline constexpr PortKey kWayreave5{"Wayreave5"};
inline constexpr PortKey kEvent{"Event"};
inline constexpr PortKey kJuke{"Juke"};
inline constexpr PortKey kFrontendScreen{"FrontendScreen"};
inline constexpr PortKey kDyno{"yo"};
// An integer argument is taken as the finished key and is not hashed. MessageSendFromRecord relies
// on the same constructor when it rebuilds a port from the number in a parameter record.
inline constexpr PortKey kOnlineHub{0x353D9A44u}; // the online layer's port, known by key only
} // namespace Ports

namespace Kinds {
// The kinds are kept apart from the ports by type as well as by namespace: a UCrc32 tells what a
// message is, a PortKey where it is delivered. Where a struct has its own kKind made from the same
// string, such as MNotifyRaceFinished, both constants have the same value.
inline constexpr UCrc32 kMAIEngineRev{"MAIEngineRev"};
inline constexpr UCrc32 kMAudioReflection{"MAudioReflection"};
inline constexpr UCrc32 kMChatMessageReceived{"MChatMessageReceived"};
inline constexpr UCrc32 kMCommandRacerStart{"MCommandRacerStart"};
inline constexpr UCrc32 kMControlWayreave{0x7EEE418Eu}; // carried as a literal, not the name's key
inline constexpr UCrc32 kMCountdownDone{"MCountdownDone"};
inline constexpr UCrc32 kMDragLaunch{"MDragLaunch"};
inline constexpr UCrc32 kMDynoResults{"MDynoResults"};
inline constexpr UCrc32 kMEnterPostRaceFlow{"MEnterPostRaceFlow"};
inline constexpr UCrc32 kMEnterRaceOverFlow{"MEnterRaceOverFlow"};
inline constexpr UCrc32 kMFlowReadyForOutro{"MFlowReadyForOutro"};
inline constexpr UCrc32 kMFreezeCamera{"MFreezeCamera"};
inline constexpr UCrc32 kMHideHUD{"MHideHUD"};
inline constexpr UCrc32 kMHubCarChanged{"MHubCarChanged"};
inline constexpr UCrc32 kMHubCarChangedAcknowledge{"MHubCarChangedAcknowledge"};
inline constexpr UCrc32 kMHubEntered{"MHubEntered"};
inline constexpr UCrc32 kMHubEventChanged{"MHubEventChanged"};
inline constexpr UCrc32 kMHubEventChangedAcknowledge{"MHubEventChangedAcknowledge"};
inline constexpr UCrc32 kMHubEventLoad{"MHubEventLoad"};
// A different kind from "MHubEventStart", which the script table lists with an EventIndex payload;
// this one has none there.
inline constexpr UCrc32 kMHubEventStarted{"MHubEventStarted"};
inline constexpr UCrc32 kMHubPlayersChanged{"MHubPlayersChanged"};
inline constexpr UCrc32 kMHubRoomStateChanged{"MHubRoomStateChanged"};
inline constexpr UCrc32 kMHubTimerChanged{"MHubTimerChanged"};
// Listed in the script table as not visible to scripts, as are the car damage, car repaired,
// collision and glass damage kinds below.
inline constexpr UCrc32 kMICECarAttach{"MICECarAttach"};
inline constexpr UCrc32 kMJumpCut{"MJumpCut"};
inline constexpr UCrc32 kMMiscSound{"MMiscSound"};
inline constexpr UCrc32 kMNISComplete{"MNISComplete"};
inline constexpr UCrc32 kMNISFailed{"MNISFailed"};
inline constexpr UCrc32 kMNISFlagGirlStart{"MNISFlagGirlStart"};
inline constexpr UCrc32 kMNISLoaded{"MNISLoaded"};
inline constexpr UCrc32 kMNotifyAbandoned{"MNotifyAbandoned"};
inline constexpr UCrc32 kMNotifyAudioTransitionDone{"MNotifyAudioTransitionDone"};
inline constexpr UCrc32 kMNotifyCarDamage{"MNotifyCarDamage"};
inline constexpr UCrc32 kMNotifyCarRepaired{"MNotifyCarRepaired"};
inline constexpr UCrc32 kMNotifyCollision{"MNotifyCollision"};
inline constexpr UCrc32 kMNotifyCrowdInit{"MNotifyCrowdInit"};
inline constexpr UCrc32 kMNotifyEngineBlown{"MNotifyEngineBlown"};
inline constexpr UCrc32 kMNotifyEscaped{"MNotifyEscaped"};
inline constexpr UCrc32 kMNotifyExitArbitration{"MNotifyExitArbitration"};
inline constexpr UCrc32 kMNotifyExitEvent{"MNotifyExitEvent"};
inline constexpr UCrc32 kMNotifyExitHeat{"MNotifyExitHeat"};
inline constexpr UCrc32 kMNotifyExitMatchup{"MNotifyExitMatchup"};
inline constexpr UCrc32 kMNotifyExitStaging{"MNotifyExitStaging"};
inline constexpr UCrc32 kMNotifyFadeToBlackDone{"MNotifyFadeToBlackDone"};
inline constexpr UCrc32 kMNotifyGlassDamage{"MNotifyGlassDamage"};
inline constexpr UCrc32 kMNotifyHudLoaded{"MNotifyHudLoaded"};
inline constexpr UCrc32 kMNotifyInitiateHandicap{"MNotifyInitiateHandicap"};
inline constexpr UCrc32 kMNotifyKnockedOut{"MNotifyKnockedOut"};
inline constexpr UCrc32 kMNotifyLapFinished{"MNotifyLapFinished"};
inline constexpr UCrc32 kMNotifyLoadHeat{"MNotifyLoadHeat"};
inline constexpr UCrc32 kMNotifyMatchupEntered{"MNotifyMatchupEntered"};
inline constexpr UCrc32 kMNotifyMovieFinished{"MNotifyMovieFinished"};
inline constexpr UCrc32 kMNotifyMusicFlow{"MNotifyMusicFlow"};
inline constexpr UCrc32 kMNotifyRaceFinished{"MNotifyRaceFinished"};
inline constexpr UCrc32 kMNotifyRaceStarted{"MNotifyRaceStarted"};
inline constexpr UCrc32 kMNotifyRacerFinished{"MNotifyRacerFinished"};
inline constexpr UCrc32 kMNotifyRacerReady{"MNotifyRacerReady"};
inline constexpr UCrc32 kMNotifyRacerStarted{"MNotifyRacerStarted"};
inline constexpr UCrc32 kMNotifyRoamStarted{"MNotifyRoamStarted"};
inline constexpr UCrc32 kMNotifySectorRecordBroken{"MNotifySectorRecordBroken"};
inline constexpr UCrc32 kMNotifySectorTriggerEnter{"MNotifySectorTriggerEnter"};
inline constexpr UCrc32 kMNotifySimTick{"MNotifySimTick"};
inline constexpr UCrc32 kMNotifySpeechStatus{"MNotifySpeechStatus"};
inline constexpr UCrc32 kMNotifyStagingEntered{"MNotifyStagingEntered"};
inline constexpr UCrc32 kMNotifySurfaceFX{"MNotifySurfaceFX"};
inline constexpr UCrc32 kMNotifyTrackRecordBroken{"MNotifyTrackRecordBroken"};
inline constexpr UCrc32 kMNotifyVehicleDestroyed{"MNotifyVehicleDestroyed"};
inline constexpr UCrc32 kMPlayJukeboxSong{"MPlayJukeboxSong"};
inline constexpr UCrc32 kMRaceDone{"MRaceDone"};
inline constexpr UCrc32 kMRestartRace{"MRestartRace"};
inline constexpr UCrc32 kMReturnToHub{"MReturnToHub"};
inline constexpr UCrc32 kMShiftedUp{"MShiftedUp"};
inline constexpr UCrc32 kMShowHUD{"MShowHUD"};
inline constexpr UCrc32 kMTriggerEnter{"MTriggerEnter"};
inline constexpr UCrc32 kMWheelieEnd{"MWheelieEnd"};
inline constexpr UCrc32 kMWheelieStart{"MWheelieStart"};
} // namespace Kinds

// A message without payload (16 bytes).
struct MEmpty : Message {
    // The 16 is the header size alone. Use it for kinds whose script table entry has size 16, such
    // as MHubEntered; for a kind with fields, such as MHideHUD with 24 bytes, a reader would look
    // for a payload that is not there.
    explicit constexpr MEmpty(UCrc32 kind) : Message(kind, 16) {}
};
// Fails the build if Message grows or MEmpty gains a member, since the literal 16 in the
// constructor would then be wrong.
static_assert(sizeof(MEmpty) == 16);

// {Racer handle, Delay}: tells a racer to start (24 bytes).
struct MCommandRacerStart : Message {
    // Lets templates and senders take the kind from the type, without naming the constant in
    // Kinds.
    static constexpr UCrc32 kKind = Kinds::kMCommandRacerStart;
    // The total of 24 is the 16-byte header plus two 4-byte fields, and it has to follow any
    // change to the members.
    constexpr MCommandRacerStart(uint32_t racer, float delay)
        : Message(kKind, 24), mRacer(racer), mDelay(delay) {}
    // At byte 16, the place where the script table expects the Racer handle.
    uint32_t mRacer;
    // At byte 20, directly behind the racer without padding.
    float mDelay;
};
static_assert(sizeof(MCommandRacerStart) == 24);

} // namespace Hermes
