#pragma once
// The public-address announcer: a voice actor that follows nothing, whose
// triggers turn race situations into speech events. Each trigger gathers a
// few argument words (the codes below: one bit per value, 0 for no value,
// which makes the queue refuse the post) and posts one named event with
// the announcer's speaker id as the first word.
#include "audio/speech/VoiceActor.h"

#include <cstdint>

struct GRacerInfo;
class GRaceStatus;
class GHub;
struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

namespace Speech {

// The code of the last crash corner (4 at race start), and the two wreck
// flags of the sound AI (one wreck comment each per race).
extern int32_t CrashCornerCode;
extern uint8_t PlayerTotalledSpoken;
extern uint8_t OpponentTotalledSpoken;

// Whether a speaker may speak about a character under a topic (545 the
// winner comment, 489 an opponent at staging).
bool SpeakerAccepts(uint32_t speaker, int topic, uint32_t characterCode);
// The code of a character key and of a track number (0 for others).
uint32_t CharacterCodeOfKey(uint32_t key);
uint32_t TrackCodeOfNumber(int32_t trackNumber);

class PAAnnouncer : public VoiceActor {
public:
    explicit PAAnnouncer(uint32_t speakerId) : VoiceActor(speakerId) {}
    void Update() override {}

    // Posts event `entry` with the speaker id followed by `count` words
    // (needs a race status and a current hub); the queue's answer, or -1.
    virtual int Post(int entry, const uint32_t* words, int count);

    // ---- Codes ----
    uint32_t RaceModeCode() const;
    uint32_t HeatCode() const;
    uint32_t OrganisationCode() const;
    uint32_t CompetitorsCode() const;
    uint32_t ProgressStageCode() const;
    uint32_t LapCode() const;
    uint32_t CharacterTierCode(const void* character) const;
    uint32_t CharacterCode(const void* character) const;
    uint32_t TrackCode() const;
    uint32_t IntroCode() const;
    uint32_t SpeedCode() const;
    uint32_t DriftAngleCode(float a) const;
    uint32_t DriftClipCode(float a, float b) const;
    uint32_t BurnoutCode() const;
    uint32_t StandingCode() const;
    uint32_t WinningRivalCode() const;
    uint32_t PlayerLeadsCode() const;
    uint32_t CrashCornerCodeNow() const { return uint32_t(CrashCornerCode); }

    // ---- Opponent bookkeeping ----
    void BuildRaceOpponents();
    float MaxOpponentValue(int kind) const;
    bool IsLastHeatOfSpeechHub() const;
    bool PlayerWonFinalHeat() const;

    // ---- Triggers ----
    void SayHubGreeting();
    void SayCountdown();
    void SayStartLights();
    void SayRaceStart();
    void SayLapFinished();
    void SayProgress(int stage);
    void SayFiller();
    void SayLaunch(float angleDegrees);
    void SayDragHalfway();
    void SayBurnout();
    void SayDisqualified();
    void SaySpin();
    void SayIdle();
    void SayOffRoad();
    void SayLostIt();
    void SayCrash(int kind, int severity, int afterEffect);
    void SayTriggerZone(HSIMABLE simable, uint32_t triggerKey);
    void SayIntro();
    void SayPostRace();
    void SayResults();
    void StagingResult(int32_t code);
    void NoteStagingCar(HSIMABLE simable);
    // Empties the intro-topic candidates and the used topics.
    void ClearIntroTopics();

    int32_t mStagingCode = -1;
    int32_t mProgressStage = 0;

private:
    int Say(int entry, std::initializer_list<uint32_t> words);
};

// The player's racer (the first local player's), and the racer in first
// place (rank 1 and not knocked out; else the first slot).
GRacerInfo* PlayerRacer();
GRacerInfo* LeaderRacer();
// The race mode of the current race (1 grip, 2 speed, 3 drag, 4 drift; 0
// without race parameters).
int CurrentRaceMode();
GHub* CurrentSpeechHub();

} // namespace Speech
