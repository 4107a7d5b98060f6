/*
 * Turns race, hub and event state into small numeric codes and posts them as speech requests for
 * the race announcer. The code getters read the current race, hub, event and tuning values on each
 * call and return 0 when what they need is absent; the trigger methods combine those codes and
 * hand them to Say, which goes through Post. State carried between calls sits in a few globals, in
 * the staging and progress members, and in the opponent tables of PersistantSpeechData. SayIntro
 * fills the race opponent table, SayPostRace writes heat results into it, and SayResults then
 * reads the winning rival from it, so they need to run in that order.
 */
#include "audio/speech/soundai/Announcer.h"

#include "ai/IVehicleAI.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/music/Jukebox.h"
#include "audio/speech/PersistantSpeechData.h"
#include "audio/speech/SpeechRequests.h"
#include "audio/speech/soundai/SoundAI.h"
#include "audio/speech/soundai/SpeechEvents.h"
#include "audio/speech/soundai/SpeechObserver.h"
#include "core/Hash.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GManager.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "vehicle/behavior/IVehicle.h"

#include <algorithm>
#include <cmath>

namespace Speech {

// Corner code from the player's last accepted trigger zone: 1 or 2 for corner kinds 1 and 2 in a
// zone of kind 1, and 4 for anything else. SayRaceStart puts it back to 4 so that a corner from an
// earlier race does not carry over.
int32_t CrashCornerCode = 4;
uint8_t PlayerTotalledSpoken = 0;
uint8_t OpponentTotalledSpoken = 0;

namespace {

constexpr uint32_t kTierKey = 0xE0861FD4u;
constexpr uint32_t kCharacterNameKey = 0xBEAB64C5u;
constexpr uint32_t kTrackNumberKey = 0xF77B36C2u;
constexpr uint32_t kZoneKindKey = 0x8D076FF3u;
constexpr uint32_t kCornerKindKey = 0x807BF59Du;
constexpr uint32_t kCarKindKey = 0x247E0956u;
constexpr uint32_t kRecordKey = 0x8AF21A27u;
constexpr uint32_t kDragTargetKey = 0xF0007E81u;
constexpr uint32_t kGameplayClass = 0x5C2D2D1Eu; // "gameplay"

// Stand in for a rival's character code in the winner line. 0x200000 is not a value
// CharacterCodeOfKey can return, while 0x100000 is also the code of one listed character.
constexpr uint32_t kNoRival = 0x100000u;
constexpr uint32_t kNoCompatibleRival = 0x200000u;
constexpr int kIntroTopic = 473;

GRaceStatus* Race() {
    return GRaceStatus::Get();
}

GRaceParameters* Parameters() {
    GRaceStatus* race = Race();
    return race != nullptr ? race->GetRaceParameters() : nullptr;
}

// Gives -1 without a race or its parameters, which falls outside the 19 to 21 range IsWheelieDrag
// tests, so callers need no separate check.
int RaceType() {
    GRaceStatus* race = Race();
    return race != nullptr && race->GetRaceParameters() != nullptr ? race->GetRaceType() : -1;
}

bool IsWheelieDrag() {
    const int t = RaceType();
    return t >= 19 && t <= 21;
}

// Without a SoundAI each tuning value reads as 0, so thresholds built from it collapse to 0 and a
// non-negative measurement then falls in the first band of the drift codes.
float Tune(uint32_t offset) {
    SoundAI* ai = SoundAI::Get();
    return ai != nullptr ? ai->TuningFloat(offset) : 0.0f;
}

const GCharacter* CharacterOf(const GRacerInfo* r) {
    return r != nullptr ? static_cast<const GCharacter*>(r->character) : nullptr;
}

bool OpponentOut(const GRacerInfo* r) {
    return r != nullptr && r->opponent != nullptr && r->opponent->IsOut();
}

// Reads a float attribute of the current race's parameters. A result of 0 also covers a missing
// race, so callers test for a value above 0 before they use it.
float ParameterFloat(uint32_t key) {
    GRaceParameters* p = Parameters();
    return p != nullptr ? GameplayAttrib::Read<float>(p->GetInstance(), key) : 0.0f;
}

bool Finished(const GRacerInfo* r) {
    return r != nullptr && r->TestFinishReason(kFinished);
}

} // namespace

GHub* CurrentSpeechHub() {
    return CurrentMusicHub();
}

GRacerInfo* PlayerRacer() {
    return TheSoundAIWorld().PlayerRacer();
}

GRacerInfo* LeaderRacer() {
    GRaceStatus* race = Race();
    return race != nullptr ? race->GetLeader() : nullptr;
}

int CurrentRaceMode() {
    GRaceStatus* race = Race();
    return race != nullptr ? race->GetCurrentRaceMode() : 0;
}

// ---- Tables ------------------------------------------------------------------------------

uint32_t CharacterCodeOfKey(uint32_t key) {
    // Each code is a distinct single bit. The SpeakerAccepts lists and the rival comparison in
    // SayResults use these same numbers, so a changed value has to change there too.
    static const std::pair<uint32_t, uint32_t> kCodes[] = {
        {0x8B729540u, 1},        {0xBCAD99B1u, 2},        {0xBCAD99B2u, 4},       {0xBCAD99B3u, 8},
        {0xD222CE05u, 16},       {0xD297A2D6u, 32},       {0xD297A2D7u, 64},      {0xD297A2D8u, 128},
        {0x135328C0u, 256},      {0x96B53D31u, 512},      {0x96B53D32u, 1024},    {0x96B53D33u, 2048},
        {0xAC6874B9u, 4096},     {0x9B90370Au, 8192},     {0x9B90370Bu, 0x4000},  {0x9B90370Cu, 0x8000},
        {0xAC0AF8FDu, 0x10000},  {0x2432C6CEu, 0x20000},  {0x2432C6CFu, 0x40000}, {0x2432C6D0u, 0x80000},
        {0x44885A91u, 0x100000}, {0xBCAD99B4u, 0x400000},
    };
    for (const auto& [k, code] : kCodes)
        if (k == key) return code;
    // 0 means no code. WinningRivalCode skips such opponents and SayPostRace does not count their
    // wins.
    return 0;
}

uint32_t TrackCodeOfNumber(int32_t n) {
    static const std::pair<int32_t, uint32_t> kCodes[] = {
        {6000, 1}, {6010, 128}, {6022, 8192}, {6030, 256},  {6050, 2},  {6071, 512}, {6080, 4},
        {6090, 8}, {6100, 16},  {6111, 2048}, {6131, 1024}, {6140, 64}, {6150, 32},  {6170, 4096},
    };
    for (const auto& [k, code] : kCodes)
        if (k == n) return code;
    return 0;
}

// Tells whether a speaker has a given character code for a topic. Only speakers 2, 3 and 4 with
// topics 545 and 489 have lists; any other pair, and code 0, gives false.
bool SpeakerAccepts(uint32_t speaker, int topic, uint32_t code) {
    static const uint32_t k2_545[] = {2, 4, 8, 32, 256, 512, 1024, 2048, 8192, 0x20000, 0x400000};
    static const uint32_t k2_489[] = {4, 32, 256, 512, 8192, 0x20000};
    static const uint32_t k3_545[] = {1,       2,       4,       8,       16,      32,     64,
                                      128,     512,     1024,    2048,    8192,    0x4000, 0x8000,
                                      0x10000, 0x20000, 0x40000, 0x80000, 0x400000};
    static const uint32_t k3_489[] = {2, 4, 8, 16, 128, 2048, 0x8000, 0x10000, 0x80000, 0x400000};
    static const uint32_t k4_545[] = {2,    4,    8,      32,     64,      512,    1024,
                                      4096, 8192, 0x4000, 0x8000, 0x20000, 0x40000};
    static const uint32_t k4_489[] = {8, 64, 1024, 4096, 0x4000, 0x40000};
    auto in = [code](const uint32_t* b, const uint32_t* e) { return std::find(b, e, code) != e; };
#define TM_LIST(a) in(std::begin(a), std::end(a))
    if (topic == 545) {
        if (speaker == 2) return TM_LIST(k2_545);
        if (speaker == 3) return TM_LIST(k3_545);
        if (speaker == 4) return TM_LIST(k4_545);
    } else if (topic == 489) {
        if (speaker == 2) return TM_LIST(k2_489);
        if (speaker == 3) return TM_LIST(k3_489);
        if (speaker == 4) return TM_LIST(k4_489);
    }
#undef TM_LIST
    return false;
}

// ---- Posting -----------------------------------------------------------------------------

int PAAnnouncer::Post(int entry, const uint32_t* words, int count) {
    if (Race() == nullptr || CurrentSpeechHub() == nullptr) return -1;
    uint32_t block[16];
    // The block has 16 slots and the speaker id takes one, so the limit of 14 words keeps the copy
    // below inside the array.
    if (count < 0 || count > 14) return -7;
    block[0] = GetSpeakerId();
    for (int i = 0; i < count; ++i)
        block[i + 1] = words[i];
    // The size is in bytes and counts the speaker id: two words give 4 * (2 + 1) = 12, and an
    // empty list still gives 4.
    return PostSpeechRequest(uint32_t(4 * (count + 1)), block, &AnnouncerEventLookup(entry),
                             &AnnouncerEventHandle(entry), this);
}

int PAAnnouncer::Say(int entry, std::initializer_list<uint32_t> words) {
    return Post(entry, words.begin(), int(words.size()));
}

// ---- Codes -------------------------------------------------------------------------------

uint32_t PAAnnouncer::RaceModeCode() const {
    if (Parameters() == nullptr) return 0;
    switch (CurrentRaceMode()) {
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 1;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// An event of one heat gives 1 whatever its heat index, and longer events give 2, 4 or 8 for heat
// indices 0, 1 and 2. SayResults relies on 8 meaning the third heat, so a single-heat event does
// not take that branch.
uint32_t PAAnnouncer::HeatCode() const {
    const GEvent* event = GEvent::Get();
    if (Race() == nullptr || CurrentSpeechHub() == nullptr || event == nullptr) return 0;
    if (event->GetHeatCount() <= 1) return 1;
    switch (event->GetHeat()) {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 8;
    default:
        return 0;
    }
}

uint32_t PAAnnouncer::OrganisationCode() const {
    const GHub* hub = CurrentSpeechHub();
    // Indexed by the hub's organisation index. The order is irregular, so the code cannot be
    // computed by shifting the index.
    static const uint32_t kCodes[7] = {64, 16, 32, 8, 4, 2, 1};
    const int org = hub != nullptr ? hub->GetOrgIndex() : -1;
    return org >= 0 && org <= 6 ? kCodes[org] : 0;
}

uint32_t PAAnnouncer::CompetitorsCode() const {
    const GRaceStatus* race = Race();
    if (race == nullptr) return 0;
    const int c = race->CountCompetingRacers();
    // Mode 4 counts as a single competitor however many racers are still competing.
    if (CurrentRaceMode() == 4 || c == 1) return 1;
    if (c == 2) return 2;
    if (c > 2) return 4;
    return 0;
}

// Maps stages 1 to 4 to the bits 1, 2, 4 and 8. SayRaceStart sets the stage to 0, which gives code
// 0.
uint32_t PAAnnouncer::ProgressStageCode() const {
    switch (mProgressStage) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case 4:
        return 8;
    default:
        return 0;
    }
}

// Describes the leader's lap, not the player's. In a five-lap race 0, 1, 2, 3 and 4 completed laps
// give 1, 2, 4, 4 and 8. A leader who has not moved yet, or has completed the last lap, gives 0.
uint32_t PAAnnouncer::LapCode() const {
    const GRacerInfo* leader = LeaderRacer();
    GRaceParameters* p = Parameters();
    if (leader == nullptr || p == nullptr || leader->distanceDriven == 0.0f) return 0;
    const int n = p->GetNumLaps();
    const int k = leader->results.lapsCompleted;
    if (k == n) return 0;
    // Tested before the first-lap case, so in a one-lap race the only lap counts as the last one
    // and gives 8, not 1.
    if (n == k + 1) return 8;
    if (k == 0) return 1;
    if (k == 1) return 2;
    return 4;
}

// Tiers 1 to 6 give 1, 2, 4, 8, 16 and 128, and a tier outside that range gives 64. Only a null
// character gives 0.
uint32_t PAAnnouncer::CharacterTierCode(const void* character) const {
    if (character == nullptr) return 0;
    const int32_t tier = GameplayAttrib::Read<int32_t>(static_cast<const GCharacter*>(character), kTierKey);
    static const uint32_t kCodes[6] = {1, 2, 4, 8, 16, 128};
    return tier >= 1 && tier <= 6 ? kCodes[tier - 1] : 64;
}

// Hashes the character's name attribute and looks the hash up, so a character whose name is not in
// the table gets 0, the same as a null one.
uint32_t PAAnnouncer::CharacterCode(const void* character) const {
    if (character == nullptr) return 0;
    const char* name = GameplayAttrib::ReadText(static_cast<const GCharacter*>(character), kCharacterNameKey);
    return name != nullptr ? CharacterCodeOfKey(StringHash(name)) : 0;
}

uint32_t PAAnnouncer::TrackCode() const {
    const GHub* hub = CurrentSpeechHub();
    if (hub == nullptr) return 0;
    // The hub stores the key of its track, so the track record is opened first and its number is
    // then read from it and mapped, for example 6030 to 256.
    const Attrib::Gen::gameplay track(GameplayAttrib::Read<uint32_t>(hub, GHub::kTrack));
    return TrackCodeOfNumber(GameplayAttrib::Read<int32_t>(&track, kTrackNumberKey));
}

uint32_t PAAnnouncer::IntroCode() const {
    if (CurrentRaceMode() == 4) return 2;
    return AudioService<AudioCinematicServices>().IsPlaying() ? 2 : 1;
}

// Speeds below 5 mph, and a missing SoundAI, give 0. The upper bounds belong to the lower band:
// exactly 50 gives 1 and exactly 100 gives 2.
uint32_t PAAnnouncer::SpeedCode() const {
    const SoundAI* ai = SoundAI::Get();
    const float s = ai != nullptr ? ai->mPlayerSpeedMph : 0.0f;
    if (s >= 5.0f && s <= 50.0f) return 1;
    if (s > 50.0f && s <= 100.0f) return 2;
    if (s > 100.0f) return 4;
    return 0;
}

// Compares the angle with three tuned bands, each multiplied by a common scale. The first match
// wins, so the bands have to be tuned in descending order for codes 2 and 4 to be reachable.
uint32_t PAAnnouncer::DriftAngleCode(float a) const {
    const float s = Tune(Tuning::kAngleScale);
    if (a >= s * Tune(Tuning::kAngleBand1)) return 1;
    if (a >= s * Tune(Tuning::kAngleBand2)) return 2;
    if (a >= s * Tune(Tuning::kAngleBand3)) return 4;
    return 0;
}

// Works like DriftAngleCode, but the tuned bands are fractions of b, which the caller passes as
// the vehicle's top speed.
uint32_t PAAnnouncer::DriftClipCode(float a, float b) const {
    if (a >= Tune(Tuning::kClipBand1) * b) return 1;
    if (a >= Tune(Tuning::kClipBand2) * b) return 2;
    if (a >= Tune(Tuning::kClipBand3) * b) return 4;
    return 0;
}

uint32_t PAAnnouncer::BurnoutCode() const {
    const float v = TheSoundAIWorld().BurnoutFigure();
    const float w = TheSoundAIWorld().WheelFigure();
    // Has to come before the bands, because a burnout figure of 0 would otherwise end up as code 1
    // even when the wheel figure is 0.5 or more.
    if (v <= 0.0f && w >= 0.5f) return 16;
    if (v >= 0.85f) return 8;
    if (v >= 0.45f) return 4;
    if (v >= 0.15f) return 2;
    return 1;
}

// Rates the player against a reference score, from 1 for well ahead to 8 for well behind. Only
// modes 3 and 4 have a rating; other modes give 0.
uint32_t PAAnnouncer::StandingCode() const {
    const GRacerInfo* r = PlayerRacer();
    GEvent* event = GEvent::Get();
    const int mode = CurrentRaceMode();
    if (r == nullptr || event == nullptr) return 0;
    if (mode == 3) {
        // In mode 3 the score is a time, so lower is better. Without a first-place score the
        // target time from the race parameters is used, and without that either there is nothing
        // to compare with.
        float l = event->GetFirstPlaceScore();
        if (l <= 0.0f) {
            const float target = ParameterFloat(kDragTargetKey);
            if (target > 0.0f) l = target;
        }
        if (!(l > 0.0f)) return 0;
        const float t = r->GetRaceTime();
        // With a reference of 10 seconds, a time up to about 8.70 gives 1, up to 10 gives 2, up to
        // about 11.76 gives 4, and a slower one gives 8.
        if (l / 1.15f >= t) return 1;
        if (l >= t) return 2;
        if (t <= l / 0.85f) return 4;
        return 8;
    }
    if (mode == 4) {
        const float l = event->GetFirstPlaceScore();
        // Without a first-place score there is no reference for points, so the progress stage is
        // given as the rating.
        if (l <= 0.0f) return ProgressStageCode();
        // Scales the reference to the part of the race already done, so the rating also works
        // mid-race. With a first-place score of 1000 at 50 percent, e is 500: 575 points give 1,
        // 500 give 2, 375 give 4 and fewer give 8.
        const float e = l * (r->completion / 100.0f);
        if (!(e > 0.0f)) return 0;
        const float p = r->results.points;
        if (p >= 1.15f * e) return 1;
        if (p >= e) return 2;
        if (p >= 0.75f * e) return 4;
        return 8;
    }
    return 0;
}

// Returns the first opponent in the table whose state is 1, the heat place that SayPostRace stores
// there. The result is 0 when no listed rival won or the winner has no character code.
uint32_t PAAnnouncer::WinningRivalCode() const {
    for (const SpeechRaceOpponentInfo& o : PersistantSpeechData::Get().mRaceOpponents)
        if (o.opponentId != 0 && o.present != 0 && o.state == 1) return o.opponentId;
    return 0;
}

uint32_t PAAnnouncer::PlayerLeadsCode() const {
    const GRacerInfo* r = PlayerRacer();
    return r != nullptr && r->place == 1 ? 1 : 0;
}

// ---- Opponent bookkeeping ----------------------------------------------------------------

void PAAnnouncer::BuildRaceOpponents() {
    auto& table = PersistantSpeechData::Get().mRaceOpponents;
    table.Clear();
    GRaceStatus* race = Race();
    if (race == nullptr) return;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo* r = race->GetRacerInfoByIndex(i);
        const GCharacter* c = CharacterOf(r);
        if (r == nullptr || r->GetIsHuman() || r->opponent == nullptr || c == nullptr) continue;
        const uint32_t key = c->GetCollectionKey();
        if (key == 0) continue;
        // Two racers can share a character, and the later lookups go by collection key, so each
        // key is entered only once. Once the table is full, further racers are left out.
        bool present = false;
        for (const SpeechRaceOpponentInfo& o : table)
            present = present || o.collectionKey == key;
        if (present || table.IsFull()) continue;
        table.PushBack({key, CharacterCode(c), 1, 0});
    }
}

// Highest value among the non-human racers: distance driven for kind 0, the first counter for kind
// 1, points for any other kind. It starts at 0, so the result is never negative and is 0 when
// there are no opponents.
float PAAnnouncer::MaxOpponentValue(int kind) const {
    GRaceStatus* race = Race();
    float best = 0.0f;
    if (race == nullptr) return 0.0f;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo* r = race->GetRacerInfoByIndex(i);
        if (r == nullptr || r->GetIsHuman()) continue;
        const float v = kind == 0 ? r->distanceDriven : (kind == 1 ? r->counters[0] : r->results.points);
        best = std::max(best, v);
    }
    return best;
}

// Holds only in a hub whose flags equal the career value. Heat indices start at 0, so with three
// heats the last is index 2, and a single-heat event is on its last heat from the start.
bool PAAnnouncer::IsLastHeatOfSpeechHub() const {
    const GHub* hub = CurrentSpeechHub();
    const GEvent* event = GEvent::Get();
    return Race() != nullptr && hub != nullptr && event != nullptr &&
           GameplayAttrib::Read<int32_t>(hub, GHub::kFlags) == GHub::kCareerHubFlags &&
           event->GetHeat() == event->GetHeatCount() - 1;
}

bool PAAnnouncer::PlayerWonFinalHeat() const {
    const GRaceStatus* race = Race();
    const GHub* hub = CurrentSpeechHub();
    const GEvent* event = GEvent::Get();
    return race != nullptr && race->DidPlayerWin() && hub != nullptr && event != nullptr &&
           event->GetHeatCount() > 1 &&
           GameplayAttrib::Read<int32_t>(hub, GHub::kFlags) == GHub::kCareerHubFlags && event->GetHeat() == 2;
}

void PAAnnouncer::ClearIntroTopics() {
    PersistantSpeechData::Get().mRemarkCandidates.Clear();
    PersistantSpeechData::Get().mRemarksUsed.Clear();
}

// ---- Triggers ----------------------------------------------------------------------------

void PAAnnouncer::SayHubGreeting() {
    Say(kHubAa, {1, OrganisationCode(), TrackCode()});
}

void PAAnnouncer::SayCountdown() {
    Say(kCountDown, {IntroCode(), CompetitorsCode()});
}

// Mode 3 has a start line of its own, which leaves out the competitor count; the other modes use
// the countdown line.
void PAAnnouncer::SayStartLights() {
    if (CurrentRaceMode() == 3)
        Say(kDragTree, {IntroCode()});
    else
        SayCountdown();
}

// Clears what the previous race left behind. The resets stand outside the parameter check, so they
// happen even when no line can be posted.
void PAAnnouncer::SayRaceStart() {
    PlayerTotalledSpoken = 0;
    OpponentTotalledSpoken = 0;
    mProgressStage = 0;
    if (Parameters() != nullptr) {
        const int mode = CurrentRaceMode();
        const uint32_t kind = mode == 1 || mode == 2 ? 32 : (mode == 3 || mode == 4 ? 64 : 16);
        Say(kInStart, {kind, CompetitorsCode()});
    }
    CrashCornerCode = 4;
}

// Says nothing once the player has completed all laps, since SayResults covers the finish. In a
// three-lap race, 1 lap completed gives lap code 1 and 2 laps give 8, the code for the last lap.
void PAAnnouncer::SayLapFinished() {
    const GRacerInfo* r = PlayerRacer();
    GRaceParameters* p = Parameters();
    if (r == nullptr || p == nullptr) return;
    const int n = p->GetNumLaps();
    const int k = r->results.lapsCompleted;
    const int rank = r->place;
    if (k == n) return;
    uint32_t lap, rival, lead;
    if (k == n - 1) {
        lap = 8;
        if (rank == 1) {
            rival = 128;
            lead = 1;
        } else {
            lead = 2;
            const uint32_t tier = CharacterTierCode(CharacterOf(LeaderRacer()));
            // Only the tier codes 2, 8 and 128 are passed on. Every other tier, and a leader
            // without a character, becomes 64.
            rival = tier == 2 || tier == 8 || tier == 128 ? tier : 64;
        }
    } else {
        lap = k == 1 ? 1 : (k == 2 ? 2 : 4);
        rival = 128;
        lead = rank == 1 ? 1 : 2;
    }
    Say(kGpLpC, {lap, rival, lead});
}

void PAAnnouncer::SayProgress(int stage) {
    const GRacerInfo* r = PlayerRacer();
    // 128 stands for the player leading. Otherwise the tier code of the leader's character is
    // sent.
    const uint32_t leader =
        r != nullptr && r->place == 1 ? 128 : CharacterTierCode(CharacterOf(LeaderRacer()));
    Say(kGpProg, {uint32_t(stage), leader});
}

void PAAnnouncer::SayFiller() {
    Say(kGpFiller, {LapCode(), 64});
}

// Wheelie drags are rated by the launch angle and other races by the time on the master timer,
// where a quicker start gives a higher code. An angle of 0 or less, or of 90 or more, leaves the
// code at 0, and the line is still posted.
void PAAnnouncer::SayLaunch(float angle) {
    uint32_t code = 0;
    if (IsWheelieDrag()) {
        if (angle > 0.0f && angle < 15.0f)
            code = 8;
        else if (angle >= 15.0f && angle < 45.0f)
            code = 16;
        else if (angle >= 45.0f && angle < 90.0f)
            code = 32;
    } else if (const GRaceStatus* race = Race()) {
        const float t = race->GetMasterTimerTime();
        if (t > 0.0f && t < 2.0f)
            code = 4;
        else if (t >= 2.0f && t < 4.0f)
            code = 2;
        else if (t >= 4.0f)
            code = 1;
    }
    Say(kDgOffLine, {code});
}

void PAAnnouncer::SayDragHalfway() {
    const GRacerInfo* r = PlayerRacer();
    if (r == nullptr) return;
    GEvent* event = GEvent::Get();
    if (IsWheelieDrag()) {
        const float x = float(r->counters[0]);
        const float score = event != nullptr ? event->GetFirstPlaceScore() : 0.0f;
        // The first-place score is the preferred reference; the best opponent's counter replaces
        // it only when there is no score yet.
        const float b = score > 0.0f ? score : MaxOpponentValue(1);
        Say(kDgWheelie, {x >= 1.2f * b ? 1u : (x >= b ? 2u : 4u)});
        return;
    }
    if (event == nullptr) return;
    const float x = r->distanceDriven;
    const float b = MaxOpponentValue(0);
    // With the best opponent at 200, a distance of 230 gives 1, 200 gives 2, 150 gives 4 and less
    // gives 8.
    Say(kDgProg, {x >= 1.15f * b ? 1u : (x >= b ? 2u : (x >= 0.75f * b ? 4u : 8u))});
}

void PAAnnouncer::SayBurnout() {
    Say(kDragBurn, {BurnoutCode()});
}

void PAAnnouncer::SayDisqualified() {
    // Codes other than 74 and 1034 are still posted, with the word 0.
    Say(kDgDisq, {mStagingCode == 74 ? 1u : (mStagingCode == 1034 ? 2u : 0u)});
}

void PAAnnouncer::SaySpin() {
    Say(kInSpin, {CrashCornerCodeNow(), RaceModeCode()});
}

void PAAnnouncer::SayIdle() {
    Say(kInIdle, {RaceModeCode()});
}

void PAAnnouncer::SayOffRoad() {
    Say(kDftOff, {SpeedCode()});
}

void PAAnnouncer::SayLostIt() {
    Say(kDftLost, {8});
}

// Posts two lines, first the crash itself and then its after-effect, both with the same severity
// code. Severity codes run backwards: 1, 2 and 3 become 4, 2 and 1. A kind outside 0 to 4 does not
// use the corner and sends 4.
void PAAnnouncer::SayCrash(int kind, int severity, int afterEffect) {
    const uint32_t severityCode = severity == 1 ? 4 : (severity == 2 ? 2 : (severity == 3 ? 1 : 0));
    const uint32_t kindCode = kind >= 0 && kind <= 4 ? CrashCornerCodeNow() : 4;
    const uint32_t afterCode = afterEffect == 1 ? 1 : (afterEffect == 2 ? 2 : (afterEffect == 3 ? 4 : 0));
    Say(kInCrA, {severityCode, kindCode, RaceModeCode()});
    Say(kInCrB, {severityCode, afterCode});
}

void PAAnnouncer::SayTriggerZone(HSIMABLE handle, uint32_t triggerKey) {
    const GHub* hub = CurrentSpeechHub();
    if ((hub != nullptr && (hub->GetRuntimeFlags() & 1u) != 0) || Parameters() == nullptr) return;
    const Attrib::Gen::gameplay trigger(triggerKey);
    const int32_t t = GameplayAttrib::Read<int32_t>(&trigger, kZoneKindKey);
    ISimable* simable = ISimable::FindInstance(handle);
    GRaceStatus* race = Race();
    // The racer is looked up only when both the race and the object exist, so a non-null racer
    // also proves that race is non-null for the code below.
    GRacerInfo* racer = race != nullptr && simable != nullptr ? race->GetRacerInfo(handle) : nullptr;
    if (simable == nullptr || t == 0 || racer == nullptr || OpponentOut(racer)) return;
    const int32_t z = GameplayAttrib::Read<int32_t>(&trigger, kCornerKindKey);
    // Updated in every race mode, before the mode checks below, and only by the player's own car.
    if (simable->IsPlayer()) CrashCornerCode = z == 1 && t == 1 ? 1 : (z == 2 && t == 1 ? 2 : 4);
    const int mode = CurrentRaceMode();
    if (mode != 4) {
        const GRacerInfo* r = PlayerRacer();
        if (mode != 1 || r == nullptr) return;
        float remaining = race->raceLength - r->distanceDriven;
        if (remaining < 0.0f) remaining = 0.0f;
        // In mode 1 a line needs the player to be racing for more than 0.1 seconds, the car in the
        // zone to be in first place, and the player to be at least the tuned margin from the
        // finish. That car may be an opponent's.
        if (!r->IsStillRacing() || r->GetRaceTime() <= 0.1f || racer->place != 1 ||
            remaining < Tune(Tuning::kFinishMargin))
            return;
        // LapCode follows the leader, so corner kind 1 on the first lap reports stage 1 and corner
        // kind 2 on the last lap reports stage 4. A one-lap race can only reach the second.
        if (z == 1 && t == 1 && LapCode() == 1) SayProgress(1);
        if (z == 2 && t == 1 && LapCode() == 8) SayProgress(4);
        return;
    }
    SoundAI* ai = SoundAI::Get();
    const IVehicle* vehicle = QueryOf<IVehicle>(simable);
    // The zone lines of mode 4 are for a player who is driving, so they are skipped while the
    // observer's human AI flag is set.
    const bool humanFlag =
        ai != nullptr && ai->mObserver != nullptr && (ai->mObserver->mFlags & Observer::kHumanAIFlag) != 0;
    if (!simable->IsPlayer() || ai == nullptr || humanFlag || vehicle == nullptr) return;
    // Converts metres per second to miles per hour.
    const float mph = vehicle->GetSpeed() * 2.237f;
    if (t == 1) {
        Say(kDfCrnr, {z == 1 ? 1u : (z == 2 ? 2u : 4u), CompetitorsCode(), SpeedCode()});
    } else if (t == 2) {
        const IVehicleAI* vai = vehicle->GetAI();
        if (vai == nullptr) return;
        const float drift = std::fabs(vehicle->GetSlip()) * 360.0f;
        Say(kDfsClip, {DriftClipCode(mph, vai->GetTopSpeed()), DriftAngleCode(drift)});
    } else if (t == 3) {
        Say(kDfDone, {CompetitorsCode(), StandingCode()});
    }
}

// The code is kept because SayResults reads it again after the race to choose the disqualification
// lines; SayPostRace sets it back to -1 afterwards. Only mode 3 also speaks at once.
void PAAnnouncer::StagingResult(int32_t code) {
    mStagingCode = code;
    if (CurrentRaceMode() == 3) SayDisqualified();
}

void PAAnnouncer::NoteStagingCar(HSIMABLE handle) {
    const GHub* hub = CurrentSpeechHub();
    if (hub != nullptr && (hub->GetRuntimeFlags() & 1u) != 0) return;
    ISimable* simable = ISimable::FindInstance(handle);
    const IVehicle* vehicle = QueryOf<IVehicle>(simable);
    GRaceStatus* race = Race();
    const GRacerInfo* racer = race != nullptr ? race->GetRacerInfo(handle) : nullptr;
    // Only a car of the racer class whose opponent is still in the event clears the flag, so
    // traffic, the player and eliminated opponents leave it as it is.
    if (vehicle != nullptr && vehicle->GetDriverClass() == DRIVER_RACER && racer != nullptr &&
        racer->opponent != nullptr && !racer->opponent->IsOut())
        OpponentTotalledSpoken = 0;
}

void PAAnnouncer::SayIntro() {
    GRaceParameters* p = Parameters();
    if (p == nullptr) return;
    // The table has to be rebuilt here, before the race, because SayPostRace only updates entries
    // that already exist.
    BuildRaceOpponents();
    PersistantSpeechData& data = PersistantSpeechData::Get();
    data.mRemarkCandidates.Clear();
    data.mRemarkCandidates.PushBack(kIntroTopic);
    QZXSound* sound = QZXSound::Get();
    const int pick = sound != nullptr ? sound->Random(int(data.mRemarkCandidates.Size())) : 0;
    // The index is checked against the list size, so a pick out of range falls back to the first
    // candidate. The list is not empty, since the intro topic was just added.
    const uint32_t topic =
        data.mRemarkCandidates[size_t(pick) < data.mRemarkCandidates.Size() ? size_t(pick) : 0];
    if (topic == kIntroTopic) {
        uint32_t carKind = 0;
        IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
        const ISimable* s = player != nullptr ? player->GetSimable() : nullptr;
        const IVehicle* v = QueryOf<IVehicle>(s);
        if (v != nullptr) {
            const int32_t k = GameplayAttrib::Read<int32_t>(&v->GetVehicleAttributes(), kCarKindKey);
            carKind = k == 1 ? 4 : (k == 2 ? 1 : (k == 3 ? 2 : 0));
        }
        Say(kPreMAa, {carKind});
        Say(kPreMAb, {RaceModeCode()});
    }
    // Emptying the full list first leaves room for the new topic, at the cost of forgetting the
    // earlier ones.
    if (data.mRemarksUsed.IsFull()) data.mRemarksUsed.Clear();
    data.mRemarksUsed.PushBack(topic);
}

// Stores the final heat's results in the opponent table and then has the results spoken. Outside
// the last heat of a career hub only the staging code is reset.
void PAAnnouncer::SayPostRace() {
    const GHub* hub = CurrentSpeechHub();
    if (hub != nullptr && (hub->GetRuntimeFlags() & 1u) != 0) return;
    GEvent* event = GEvent::Get();
    if (Race() != nullptr && IsLastHeatOfSpeechHub() && event != nullptr) {
        PersistantSpeechData& data = PersistantSpeechData::Get();
        const GRacerInfo* player = PlayerRacer();
        // Returns the place for word 0 and the group for any other word. A missing opponent or
        // result gives 0, which is not a winning place.
        auto heatResult = [event](GOpponent* o, int word) -> int32_t {
            const GHeatResult* h = o != nullptr ? event->GetRacerHeatResult(o, 3) : nullptr;
            if (h == nullptr) return 0;
            return word == 0 ? h->place : h->group;
        };
        int32_t g = 0;
        // The player's group has to be known before the opponents are handled, because the next
        // loop takes only those in the same group.
        for (int i = 0; i < event->GetEntrantCount(); ++i) {
            GOpponent* o = GOpponentManager::Get() != nullptr
                               ? GOpponentManager::Get()->FindOpponent(event->GetEntrantKey(i))
                               : nullptr;
            if (o != nullptr && player != nullptr && o->GetSimable() == player->simable) g = heatResult(o, 2);
        }
        for (int i = 0; i < event->GetEntrantCount(); ++i) {
            GOpponent* o = GOpponentManager::Get() != nullptr
                               ? GOpponentManager::Get()->FindOpponent(event->GetEntrantKey(i))
                               : nullptr;
            if (o == nullptr || (player != nullptr && o->GetSimable() == player->simable)) continue;
            const GIArtificalOpponent* ai = QueryOpponent<GIArtificalOpponent>(o);
            const GCharacter* c = ai != nullptr ? ai->GetCharacter() : nullptr;
            if (c == nullptr) continue;
            const uint32_t s = c->GetCollectionKey();
            for (SpeechRaceOpponentInfo& entry : data.mRaceOpponents) {
                if (entry.collectionKey != s || heatResult(o, 2) != g) continue;
                entry.present = 1;
                // The state is the opponent's place in the heat, and 1 is what WinningRivalCode
                // looks for.
                entry.state = uint32_t(heatResult(o, 0));
                if (entry.state != 1) continue;
                const uint32_t code = CharacterCode(GManager::FindCharacterByKey(s));
                if (code == 0) continue;
                // Adds a win to the hub's tally for this character, matched by character code, not
                // by collection key.
                for (SpeechHubOpponentInfo& h : data.mHubOpponents)
                    if (h.opponentId == code) ++h.counter;
            }
        }
        // Has to follow the loops, since SayResults asks WinningRivalCode for the states stored
        // there.
        SayResults();
    }
    mStagingCode = -1;
}

// Chooses the closing lines by mode. Mode 1 speaks only for a player who finished; modes 3 and 4
// have one set of lines for a finish and another for staging codes 74 and 1034. Other modes, and a
// player who neither finished nor has one of those codes, get no line.
void PAAnnouncer::SayResults() {
    GRaceStatus* race = Race();
    const GRacerInfo* r = PlayerRacer();
    if (race == nullptr || r == nullptr || Parameters() == nullptr) return;
    const int mode = CurrentRaceMode();
    const bool won = race->DidPlayerWin();
    const bool wonOrRival = won || WinningRivalCode() != 0;
    const float record = ParameterFloat(kRecordKey);
    // A record of 0 means none is set, so it cannot be beaten.
    const bool beatRecord = record > 0.0f && r->results.points > record;
    const uint32_t heat = HeatCode();
    auto winner = [&] {
        const uint32_t x = won ? kNoRival : WinningRivalCode();
        // A code the current speaker has no entry for under topic 545 is replaced by
        // kNoCompatibleRival. That covers 0, when no rival won, and also kNoRival, which is in
        // none of the lists.
        Say(kPstWinner, {SpeakerAccepts(GetSpeakerId(), 545, x) ? x : kNoCompatibleRival});
    };
    auto ext = [&] { Say(kPstExt, {OrganisationCode(), RaceModeCode(), heat == 8 ? 1u : 2u}); };
    auto rec = [&] { Say(kPstRec, {1, TrackCode(), RaceModeCode()}); };
    auto wd = [&] { Say(kPstWd, {2, wonOrRival ? 1u : 2u, StandingCode()}); };
    auto wdg = [&] {
        Say(kPstWdg, {wonOrRival ? 1u : 2u, StandingCode(), !won && WinningRivalCode() == 16 ? 2u : 1u});
    };
    if (mode == 1) {
        if (!Finished(r)) return;
        if (won) Say(kPstWoohoo, {StandingCode()});
        // The finishing gap: the positive difference between the player's
        // finishing time and that of the other finished player it is
        // measured against (the second when the player won, else the
        // first).
        float gap = 0.0f;
        const float mine = r->results.finalRaceTime;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo* o = race->GetRacerInfoByIndex(i);
            if (o == nullptr || o == r || !Finished(o) || !o->GetIsHuman()) continue;
            if ((won && o->place == 2) || (!won && o->place == 1))
                gap = std::fabs(mine - o->results.finalRaceTime);
        }
        const float closeGap = Tune(Tuning::kCloseFinishGap);
        // The gap stays 0 when no other human finished in the place looked for, and that passes a
        // tuned limit of 0 or more, so the winner lines are then spoken with gap code 0.
        if (closeGap >= gap) {
            if (beatRecord) {
                rec();
            } else {
                winner();
                // Gaps of 1, 3 and 7 seconds give 1, 2 and 4, as far as the tuned limit lets them
                // through.
                const uint32_t gapCode = gap >= 6.0f ? 4 : (gap >= 2.0f ? 2 : (gap > 0.0f ? 1 : 0));
                Say(kPstWG, {wonOrRival ? 1u : 2u, gapCode});
            }
        }
        ext();
        return;
    }
    if (mode != 3 && mode != 4) return;
    const bool drag = mode == 3;
    if (Finished(r)) {
        if (PlayerWonFinalHeat()) Say(kPstWoohoo, {StandingCode()});
        // The third heat closes the event, so the overall winner is announced. Earlier heats and
        // single-heat events get a line about the player's standing and one with the heat code.
        if (heat == 8) {
            if (beatRecord) {
                rec();
            } else {
                winner();
                if (drag)
                    wdg();
                else
                    wd();
            }
            ext();
        } else {
            if (beatRecord)
                rec();
            else if (IsWheelieDrag())
                Say(kPstWheelie, {StandingCode()});
            else
                Say(drag ? kPstDragTrnyA : kPstDriftTrnyA, {StandingCode()});
            Say(drag ? kPstDragTrnyB : kPstDriftTrnyB, {heat});
        }
        return;
    }
    if (mStagingCode == 1034 || mStagingCode == 74) {
        // A player can win the final heat while disqualified from this run, and then hears the
        // winner lines in place of the plain disqualification.
        if (PlayerWonFinalHeat()) {
            Say(kPstDisqC, {});
            winner();
            if (drag)
                wdg();
            else
                wd();
        } else {
            Say(kPstDisqA, {mStagingCode == 74 ? 1u : 2u});
            if (heat == 8)
                ext();
            else
                Say(kPstDisqB, {StandingCode()});
        }
    }
}

} // namespace Speech
