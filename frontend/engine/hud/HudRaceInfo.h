#pragma once
// The HUD widgets that tell the player where they stand: laps or completion
// and the scores with the lap-record flashers, the full and the four-up
// leaderboards, the position, the lap-time and split flashers, the sector
// display and the wrong-way warning. Each binds its racer display command to
// its player on reset and executes it on its refreshes; the widget decides
// which objects show what, when its animations run and when to raise a
// flasher. Flasher texts live in the widget, since the flasher event keeps
// only a pointer until it is processed.
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/engine/hud/HudElement.h"

#include <cstdint>

struct GRacerInfo;
namespace Hermes {
class Message;
}

class RaceInformation : public HudElement {
public:
    static constexpr int kStrings = 7;
    static constexpr int kFlasherSize = 64;

    RaceInformation(const char* packageName, int playerNumber);
    ~RaceInformation() override;
    const char* GetName() const override { return "HUD_RaceInfo"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

    float GetBestLap() const { return mBestLap; }
    bool IsNameToShow() const { return mShowName; }
    DALRacerCommands::RaceInformationCmd& Command() { return mCommand; }

private:
    void HearLapFinished(const Hermes::Message& message);
    void HearRacerFinished(const Hermes::Message& message);
    GRacerInfo* PlayerRacer() const;

    DALRacerCommands::RaceInformationCmd mCommand;
    DALRacerCommands::TweakableFlashers mFlashers;
    FEObject* mStrings[kStrings] = {};
    bool mShowName = true;
    IPlayer* mPlayer = nullptr;
    float mBestLap = 10000000.0f;
    char mNameFlasher[kFlasherSize] = {};
    char mLapFlasher[kFlasherSize] = {};
    uint32_t mLapSubscription = 0;
    uint32_t mFinishSubscription = 0;
};

// The full leaderboard (12 rows) and the four-up one share their start and
// toggle rules and their row texts.
class LeaderBoardBase : public HudElement {
public:
    static constexpr float kCycleSeconds = 2.1f;
    LeaderBoardBase(const char* packageName, int playerNumber);
    void ToggleDisplay(bool flag) override;

    int GetCycleState() const { return mCycleState; }
    bool IsStarted() const { return mStarted; }
    int GetRacerCount() const { return mRacerCount; }
    DALRacerCommands::LeaderboardCmd& Command() { return mCommand; }

protected:
    // The place text of a row (one-based).
    static void PlaceText(int row, char* out, int size);
    // The row's second text: the command's value of the racer (its gap,
    // score or best lap, or why it is out).
    const char* SecondText(int racer) const;
    bool HasSecondText(int racer) const;
    // The toggle (data id 5043) against the started state; true while
    // started.
    bool Toggle(IPlayer* player);
    // The extra row's texts: the target time and how far ahead or behind.
    void ExtraRow(uint32_t label, uint32_t value);

    DALRacerCommands::LeaderboardCmd mCommand;
    FEObject* mGroup = nullptr;
    bool mStarted = false;
    int32_t mCycleStart = 0;
    int mCycleState = 0;
    int mRacerCount = 0;
    int mRaceKind = 0;
};

class LeaderBoard : public LeaderBoardBase {
public:
    static constexpr int kRows = 12;
    LeaderBoard(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_LeaderBoard"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;
    void SetAutoCycle(bool on) { mAutoCycle = on; }

private:
    void Cycle(int32_t now);
    struct Row {
        FEObject* group;
        FEObject* name;
        FEObject* position;
        FEObject* voice;
    };
    Row mRows[kRows] = {};
    bool mHasSecond[kRows] = {};
    FEObject* mBacking = nullptr;
    bool mAutoCycle = true;
};

class LeaderBoard4Up : public LeaderBoardBase {
public:
    static constexpr int kRows = 4;
    static constexpr float kRefreshSeconds = 0.1f;
    LeaderBoard4Up(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_LeaderBoard4Up"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;
    int GetRefreshCount() const { return mRefreshes; }

private:
    struct Row {
        FEObject* group;
        FEObject* name;
        FEObject* position;
        FEObject* score;
        FEObject* voice;
    };
    Row mRows[kRows] = {};
    int32_t mLastRefresh = 0;
    bool mRefreshed = false;
    int mRefreshes = 0;
};

class PositionIndicator : public HudElement {
public:
    PositionIndicator(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_PositionIndicator"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

private:
    DALRacerCommands::PositionCmd mCommand;
    FEObject* mGroup = nullptr;
    FEObject* mCurrent = nullptr;
    FEObject* mTotal = nullptr;
};

class LapTime : public HudElement {
public:
    using HudElement::HudElement;
    const char* GetName() const override { return "HUD_LapTime"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

private:
    DALRacerCommands::LapTimeCmd mCommand;
};

class SplitTime : public HudElement {
public:
    static constexpr int kLineSize = 32;
    static constexpr int kFlasherSize = 96;
    using HudElement::HudElement;
    const char* GetName() const override { return "HUD_SplitTime"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;
    bool IsDisabled() const { return mDisabled; }
    DALRacerCommands::SplitTimeCmd& Command() { return mCommand; }
    const char* GetFlasher() const { return mFlasher; }

private:
    DALRacerCommands::SplitTimeCmd mCommand;
    bool mDisabled = false;
    char mFirst[kLineSize] = {};
    char mSecond[kLineSize] = {};
    char mFlasher[kFlasherSize] = {};
};

class SectorDisplay : public HudElement {
public:
    static constexpr int kRows = 4;
    static constexpr int kFlasherSize = 64;
    SectorDisplay(const char* packageName, int playerNumber);
    ~SectorDisplay() override;
    const char* GetName() const override { return "HUD_SectorDisplay"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

    int GetCycleState() const { return mCycleState; }
    // The player's progress through the four sectors, 0 to 1.
    float GetFraction() const;

private:
    void HearRecordBroken(const Hermes::Message& message);
    void HearRacerFinished(const Hermes::Message& message);
    void Refresh();
    GRacerInfo* PlayerRacer() const;

    DALRacerCommands::SectorDisplayCmd mCommand;
    FEObject* mTexts[kRows] = {};
    FEObject* mSectors[kRows] = {};
    FEObject* mAnims[kRows] = {};
    FEObject* mNeedle = nullptr;
    float mTrackWidth = 0.0f;
    int mCycleState = 0;
    int32_t mAccumulator = 0;
    bool mPointsShown = false;
    int32_t mRecordBroken = 0;
    int32_t mLastRefresh = 0;
    bool mRefreshed = false;
    IPlayer* mPlayer = nullptr;
    char mFlasher[kFlasherSize] = {};
    uint32_t mRecordSubscription = 0;
    uint32_t mFinishSubscription = 0;
};

class WrongWIndi : public HudElement {
public:
    WrongWIndi(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_WrongWay"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

private:
    FEObject* mGroup = nullptr;
    int mLast = 0;
    int32_t mWrongSince = 0;
    int32_t mRightSince = 0;
    int32_t mDimmedSince = 0;
};
