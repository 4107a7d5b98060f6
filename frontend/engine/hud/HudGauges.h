#pragma once
// The car gauges of the HUD: the tachometer (speed, gear, rev pieces against
// the car's redline and limit, the driver-aid lights and, in drag races, the
// shift zone and the shift and launch ratings), the nitrous and boost gauges
// and the steering-wheel gauge. Each reads the player's car every frame.
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/engine/hud/HudElement.h"

#include <cstdint>

struct GRacerInfo;
namespace Hermes {
class Message;
}

class DigitalTachometer : public HudElement {
public:
    static constexpr int kMaxPieces = 55;
    static constexpr int kPieces = 41;

    DigitalTachometer(const char* packageName, int playerNumber);
    ~DigitalTachometer() override;
    const char* GetName() const override { return "HUD_Tach"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

    // The rpm scale of a car's rpm limit: 8000, 10000 or 12000.
    static int ScaleFor(float rpmLimit);
    // The piece of an rpm on a scale of `pieces` pieces (truncated).
    static int PieceOf(int pieces, float rpm, int scale);

    int GetPieceCount() const { return mPieces; }
    int GetScale() const { return mScale; }
    int GetRedlinePiece() const { return mRedlinePiece; }
    int GetLimitPiece() const { return mLimitPiece; }
    bool HasShiftZone() const { return mShiftZone != nullptr; }
    bool IsWaitingForStart() const { return mWaitingForStart; }
    // The car's gear count, rpm limit and redline as of the last reset.
    int GetGearCount() const { return mGearCount; }
    float GetRpmLimit() const { return mRpmLimit; }
    float GetRedline() const { return mRedline; }
    DALRacerCommands::TachCmd& Command() { return mTach; }

private:
    void HearShiftedUp(const Hermes::Message& message);
    void HearDragLaunch(const Hermes::Message& message);
    bool MayRate() const;
    void ReadCar(IPlayer* player);
    void QueueMessage(uint32_t hash) const;
    void WindowPieces(int* low, int* high) const;

    FEObject* mRevPieces[kMaxPieces] = {};
    FEObject* mReadyGroup = nullptr;
    FEObject* mGear = nullptr;
    FEObject* mSpeed = nullptr;
    FEObject* mUnits = nullptr;
    FEObject* mLights[3] = {}; // ABS, ESC, TC
    FEObject* mShiftZone = nullptr;
    int mPieces = kPieces;
    int mScale = 8000;
    int mRedlinePiece = 0;
    int mLimitPiece = 0;
    int mLastCarLevel = -1;
    bool mWaitingForStart = true;
    bool mDrag = false;
    GRacerInfo* mRacer = nullptr;
    IPlayer* mPlayer = nullptr;
    int mGearCount = 0;
    float mRpmLimit = 0.0f;
    float mRedline = 0.0f;
    DALRacerCommands::TachCmd mTach;
    uint32_t mShiftedUpSubscription = 0;
    uint32_t mDragLaunchSubscription = 0;
};

class NitrousGauge : public HudElement {
public:
    NitrousGauge(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_NOS"; }
    // Reads the player's nitrous and shows it.
    void Update(IPlayer* player) override;
    // Shows a count of bottles and the charge (0..1) of the current one.
    void Show(int count, float level, bool empty);
    bool IsDial() const { return mDial != nullptr; }

private:
    FEObject* mText = nullptr;
    FEObject* mBar = nullptr;
    FEObject* mDial = nullptr;
    float mFullWidth = 0.0f;
    float mLeft = 0.0f;
    float mRange = 0.0f;
};

class BoostGauge : public HudElement {
public:
    static constexpr int kPieces = 16;
    BoostGauge(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_BoostGauge"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;
    float GetMaximum() const { return mMaximum; }

private:
    FEObject* mPieces[kPieces] = {};
    float mMaximum = 0.0f;
};

class RevolutionWheel : public HudElement {
public:
    RevolutionWheel(const char* packageName, int playerNumber);
    const char* GetName() const override { return "HUD_WiiWheel"; }
    void Update(IPlayer* player) override;

private:
    FEObject* mGroup = nullptr;
    FEObject* mWheel = nullptr;
    FEObject* mArrowhead = nullptr;
};
