#pragma once
// The HUD widgets of the two special disciplines: the drift multiplier,
// meter, angle and the leader flasher of drift races; the six drag
// statistics as they become known with the over-heating and finish
// flashers; and the staging display of a drag start (a 41-piece rev bar
// with the grip window, the launch bar, the staging announcements and the
// countdown hint).
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/engine/hud/HudElement.h"
#include "frontend/engine/hud/HudInterfaces.h"

#include <cstdint>

struct GRacerInfo;
namespace Hermes {
class Message;
}

class DriftScores : public HudElement, public IDriftScores {
public:
    DriftScores(const char* packageName, int playerNumber, UCOM::Object* hud);
    const char* GetName() const override { return "HUD_DriftScore"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;
    void NotifyNewBest() override { mNewBest = true; }
    // The meter's zone script of a value 0..1.
    static const char* ZoneOf(float value);
    DALRacerCommands::DriftRaceScores& Command() { return mCommand; }
    bool IsLeaderShown() const { return mLeaderShown; }

private:
    DALRacerCommands::DriftRaceScores mCommand;
    GRacerInfo* mRacer = nullptr;
    IPlayer* mPlayer = nullptr;
    FEObject* mMultiplierFlasher = nullptr;
    FEObject* mHeader = nullptr;
    FEObject* mMultiplier = nullptr;
    FEObject* mHeader2 = nullptr;
    FEObject* mMeter = nullptr;
    FEObject* mMeterColour = nullptr;
    FEObject* mAngle = nullptr;
    FEObject* mPartner = nullptr;
    uint32_t mLastMultiplier = 0;
    bool mNewBest = false;
    bool mLeaderShown = false;
};

class DragStats : public HudElement {
public:
    static constexpr int kRows = DALRacerCommands::DragRaceExtraStats::kStats;
    static constexpr int kFlasherSize = 96;
    DragStats(const char* packageName, int playerNumber);
    ~DragStats() override;
    const char* GetName() const override { return "HUD_DragStats"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;
    uint32_t GetShownMask() const { return mShown; }
    DALRacerCommands::DragRaceExtraStats& Command() { return mCommand; }

private:
    void HearRacerFinished(const Hermes::Message& message);

    DALRacerCommands::DragRaceExtraStats mCommand;
    FEObject* mRows[kRows] = {};
    FEObject* mValues[kRows] = {};
    uint32_t mShown = 0;
    IPlayer* mPlayer = nullptr;
    GRacerInfo* mRacer = nullptr;
    bool mOverheating = false;
    char mFlasher[kFlasherSize] = {};
    uint32_t mFinishSubscription = 0;
};

class DragStagingMeter : public HudElement {
public:
    static constexpr int kPieces = 41;
    static constexpr int kHintSize = 64;
    DragStagingMeter(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_Staging"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

    // ceil (or floor) of 41 x rpm / scale, a wild value held to the bar's ends.
    static int PieceOf(float rpm, int scale, bool up);
    int GetScale() const { return mScale; }
    int GetRedlinePiece() const { return mRedlinePiece; }
    int GetLimitPiece() const { return mLimitPiece; }
    DALRacerCommands::StagingTachCmd& Command() { return mCommand; }

private:
    DALRacerCommands::StagingTachCmd mCommand;
    FEObject* mPieces[kPieces] = {};
    FEObject* mBoostBar = nullptr;
    FEObject* mGripWindow = nullptr;
    int mScale = 8000;
    int mRedlinePiece = 0;
    int mLimitPiece = 0;
    bool mBoosted = false;
    bool mHintShown = false;
    int32_t mOverRevSince = 0;
    bool mOverRev = false;
    char mHint[kHintSize] = {};
};
