#pragma once
// The racer display commands: the HUD widgets keep one each as a member,
// initialise it with the HUD's player and execute it on every refresh, then
// read its result fields and text buffers. Unlike the other commands they
// live as long as their widget and carry state from one execution to the
// next (split marks, laps seen, the last best-lap holder, whether a
// distance announcement is showing, the last announced launch fraction).
//
// A command returns early, leaving its results as they were, without a race
// status, race parameters, a player, a racer for the player or the vehicle
// interface it reads. Texts are written into their fixed buffers, always
// terminated; race values that are NaN or huge read as no time or 0.
#include "frontend/dal/DALInterface.h"

#include <cstdint>

class IPlayer;
class IVehicle;
class IEngine;
class ITransmission;
class IChassis;
struct GRacerInfo;

namespace DALRacerCommands {

// The label key that means "no label".
constexpr uint32_t kNoLabel = 0x881F8EFA;
// The style of the generic flashers these commands post.
constexpr uint32_t kFlasherStyle = 0xA2B7D07C; // "ZOOMINWHITE"

// What every display command shares: the HUD's player and its player index,
// which names its racer row in the racer data.
class RacerDisplayCommand : public DLCommandObject {
public:
    IPlayer* GetPlayer() const { return mPlayer; }
    int GetPlayerIndex() const { return mPlayerIndex; }

protected:
    void SetPlayer(IPlayer* player);
    // The player's racer in the live race, and its slot (-1 without).
    GRacerInfo* Racer() const;
    int RacerSlot() const;
    // The live race's kind 1-10, -1 without a race.
    static int RaceKind();

    IPlayer* mPlayer = nullptr;
    int mPlayerIndex = 0;
};

// A km/h value for display: unchanged when metric, else through m/s to mph,
// each product kept in single precision.
float DisplaySpeedFromKmh(float kmh, bool metric);

class RaceInformationCmd : public RacerDisplayCommand {
public:
    static constexpr int kTextSize = 40;
    static constexpr int kAnnouncementSize = 96;
    enum Text { kLap, kLabelValue, kThird, kFourth, kTimer, kValue, kSpare, kNumTexts };

    void Init(IPlayer* player, int playerIndex);
    bool Execute() override;

    uint32_t GetLabelA() const;
    uint32_t GetLabelB() const;
    uint32_t GetLabelC() const;
    uint32_t GetLabelD() const;
    uint32_t GetLabelE() const { return kNoLabel; }
    bool HasLabelA() const { return GetLabelA() != kNoLabel; }
    bool HasLabelB() const { return GetLabelB() != kNoLabel; }
    bool HasLabelC() const { return GetLabelC() != kNoLabel; }
    bool HasLabelD() const;

    char mTexts[kNumTexts][kTextSize] = {};
    char mAnnouncement[kAnnouncementSize] = {};
    int mRaceKind = -1;
    bool mPractice = false;
    int mUnits = 0;
    int mLapCount = 0;
    int mEventValue = 0;        // event id 3059 for the player
    float mDistanceToGo = 0.0f; // km or miles
    float mAnnounceThreshold = 9999.0f;
    float mLapTimerValue = 0.0f;
    const GRacerInfo* mBestLapHolder = nullptr;
    bool mBestLapChanged = false;
    bool mAnyBestLap = false;
    bool mStaging = false;
    bool mAnnouncementShown = false;
    int mTrapsInLap = 0;
    int32_t mLastRenewTick = 0;

private:
    void TakeDistanceToGo(const GRacerInfo& racer);
    void AnnounceDistance();
};

class SplitTimeCmd : public RacerDisplayCommand {
public:
    static constexpr uint32_t kSplitLabel = 0x7771A159;
    void Init(IPlayer* player);
    bool Execute() override;
    // The gap the widget shows: the one ahead, or behind when none is ahead.
    float GetShownGap() const { return mGapAhead != 0.0f ? mGapAhead : mGapBehind; }

    int mRaceKind = -1;
    int mRacerSlot = -1;
    bool mPractice = false;
    uint32_t mLabel = 0;
    float mGapAhead = 0.0f;
    float mGapBehind = 0.0f;
    int mNextMark = 0;
    int mLapsSeen = 0;
};

class LapTimeCmd : public RacerDisplayCommand {
public:
    static constexpr int kMessageSize = 96;
    static constexpr uint32_t kFirstLap = 0xAC0A3717;
    static constexpr uint32_t kNewBest = 0xDC6CCFE0;
    static constexpr uint32_t kLapLabel = 0xBF64ACCE;
    static constexpr uint32_t kFinalLap = 0x8F138CC5;
    void Init(IPlayer* player);
    // True when a lap just ended gave a new lap time and label.
    bool Execute() override;
    void BuildMessage();

    int mRaceKind = -1;
    int mLapsSeen = 0;
    int mRacerSlot = -1;
    bool mPractice = false;
    int mLapCount = 0;
    uint32_t mLabel = 0;
    float mLapTime = 0.0f;
    char mMessage[kMessageSize] = {};
    uint32_t mMessageKind = 0;
};

class LeaderboardCmd : public RacerDisplayCommand {
public:
    static constexpr int kRows = 8;
    static constexpr int kTextSize = 40;
    static constexpr uint32_t kRowKey = 0x6EBBFB68;
    static constexpr uint32_t kPlayerRowKey = 0xEC2DD763;
    static constexpr uint32_t kStyleKey = 0x0016A259;
    struct Row {
        char value[kTextSize];
        char second[kTextSize];
        uint32_t style;
        uint32_t key;
    };

    LeaderboardCmd();
    void Init(IPlayer* player);
    bool Execute() override;

    const char* GetValueText(int slot) const;
    const char* GetSecondText(int slot) const;
    uint32_t GetStyleKey(int slot) const;
    uint32_t GetRowKey(int slot) const;
    const char* GetRacerName(int slot) const;
    // The racer's display place - 1; -1 without one.
    int GetPlaceIndex(int slot) const;
    bool IsInPlayerGroup(int slot) const;
    bool HasSecondText(int slot) const;
    const char* GetGapText() const { return mGap; }

    Row mRows[kRows];
    char mGap[kTextSize] = {};
    uint32_t mPlayerRowKey = kPlayerRowKey;
    int mEventValue = 0; // event id 3010 for the player
    int mRaceKind = -1;
    bool mAhead = false;
};

class PositionCmd : public RacerDisplayCommand {
public:
    static constexpr int kTextSize = 3;
    void Init(IPlayer* player);
    bool Execute() override;
    bool IsShown() const;

    int mRacerSlot = -1;
    int mEventValue = 0; // event id 3010 for the player
    int mRaceKind = -1;
    char mPlace[kTextSize] = {};
};

class SectorDisplayCmd : public RacerDisplayCommand {
public:
    static constexpr int kSectors = 4;
    static constexpr int kTextSize = 20;
    static constexpr uint32_t kOwnStyle = 0x36AEE17C;
    static constexpr uint32_t kOtherStyle = 0xB7747541;
    void Init(IPlayer* player);
    bool Execute() override;

    // Per sector 0-3: the owner's name ("---" for none), its style, whether
    // it names a racer, and the player's progress through the sector (percent).
    const char* GetOwnerName(int sector) const;
    uint32_t GetOwnerStyle(int sector) const;
    bool HasOwner(int sector) const;
    float GetProgress(int sector) const;

    char mTexts[kSectors][kTextSize] = {};
    int mRacerSlot = -1;
    int mRacerCount = 0;

private:
    int mOwners[kSectors] = {-1, -1, -1, -1};
    float mProgress[kSectors] = {};
};

class TachCmd : public RacerDisplayCommand {
public:
    static constexpr uint32_t kNoticeKind = 0x1A7825BF;
    static constexpr uint32_t kNoticePort = 0x4B505784;
    void Init(IPlayer* player);
    bool Execute() override;

    float mSpeed = 0.0f; // display units
    bool mMetric = false;
    int mGear = 0;
    float mEngineSpeed = 0.0f;
    float mShiftLow = 0.0f;
    float mShiftHigh = 0.0f;
    bool mLive = false;
    int mCarLevel = 0; // vehicle id 2025
    bool mFlags[3] = {};
    bool mNoticeSent = false;
    float mIdle = 0.0f;
    float mLimit = 0.0f;
    int mRaceKind = -1;
};

class StagingTachCmd : public RacerDisplayCommand {
public:
    static constexpr uint32_t kLaunchNow = 0xB05AE747;
    static constexpr uint32_t kAlmost = 0x3A2FC14D;
    static constexpr uint32_t kHalfway = 0xA6B0DB66;
    static constexpr uint32_t kQuarter = 0xAD5491C8;
    void Init(IPlayer* player);
    bool Execute() override;
    // The next launch-readiness mark passed since the last one announced,
    // each once; 0 when none.
    uint32_t NextAnnouncement();

    float mEngineSpeed = 0.0f;
    float mBandEdges[2] = {}; // the band's ends as fractions of the engine's span
    float mBandLow = 0.0f;
    float mBandHigh = 0.0f;
    float mIdle = 0.0f;
    float mLimit = 0.0f;
    float mFraction = 0.0f;
    float mLastFraction = 0.0f;
};

class DragRaceExtraStats : public RacerDisplayCommand {
public:
    static constexpr int kStats = 6;
    void Init(IPlayer* player);
    bool Execute() override;
    bool IsStatShown(int i) const;
    void GetStatText(int i, char* out, int size) const;
    static uint32_t GetStatLabel(int i);

    int32_t mTicks[kStats] = {};
    bool mStrongEngine = false;
};

class DriftRaceScores : public RacerDisplayCommand {
public:
    void Init(IPlayer* player);
    bool Execute() override;

    int mRunningScore = 0;
    int mChainScore = 0;
    int mZero[2] = {};
    float mDriftValue = 0.0f;
    int mRaceKind = -1;
};

// Switches the first local player's control of the car off (flag set: its
// steering and throttle zeroed first) or back on.
class TogglePlayerCarInput : public DLCommandObject {
public:
    explicit TogglePlayerCarInput(bool off) : mFlag(off) {}
    bool Execute() override;
    bool mFlag;
};

// The keys of the cinematic flasher styles the flasher pages use, by the
// case-sensitive string hash of their names (the names are upper case, so
// the case-folding hash gives the same keys).
class TweakableFlashers : public DLCommandObject {
public:
    static constexpr int kKeys = 18;
    TweakableFlashers();
    bool Execute() override { return true; }
    uint32_t mKeys[kKeys] = {};
};

} // namespace DALRacerCommands
