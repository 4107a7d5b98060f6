#pragma once
// A racer's drift score keeper. Each frame of a drift race the racer's update
// feeds it the car's drift angle, speed and position; it recognises drifts,
// grows the points of the current combo, banks the combo when the drift
// ends, files banked combos by pass and section, keeps totals and bests and
// grants one-time bonuses with HUD flashers. Points are kept in fifths (raw
// points): a raw total r shows as trunc(r / 5) points.
//
// The process-wide tables (each section's maximum score, whether combos need
// a section) are its static members; only section 0's maximum (M) scales
// scores and values.
#include "core/Vector.h"

#include <cstdint>
#include <map>
#include <vector>

class ISimable;

struct DriftComboRecord {
    enum EndReason : int32_t { kOpen = 0, kWrongWay = 2, kEnded = 3, kOffRoad = 4 };
    int32_t endReason = kOpen;
    int32_t banked = 0; // raw points
    int32_t score = 0;
    uint8_t sectionFlag = 0;
    int32_t sectionId = 0;
    int32_t passNumber = 0;
    float driftTime = 0.0f;
    float segmentTime = 0.0f;
    float previousSegmentTime = 0.0f;
    float distance = 0.0f;
    uint8_t longDriftBonus = 0;
    // The points entries; every point goes to the last. The entry count is
    // the combo's multiplier.
    std::vector<uint32_t> entries{0u};
};

// What the car reports each frame.
struct DriftCarState {
    Vector3 position{};
    Vector3 forward{0, 0, 1};
    float angle = 0.0f; // signed, in turns
    float speed = 0.0f; // m/s
    // A road navigator placed at the car: whether it was placed and the road
    // direction there.
    bool onRoad = false;
    Vector3 roadDirection{0, 0, 1};
    bool aiDriving = false;   // the AI drives the player's car
    bool hasAIDriver = false; // the car has an AI driver face
    bool wheel = false;       // a connected steering wheel: lenient mode
    float offRoadMeasure = 0.0f;
    float offRoadLimit = 0.0f;
    bool isRacer = false;
    float completion = 100.0f;
    float bestCompletion = 0.0f;
    float raceLength = 0.0f;
    float driverCompletion = 0.0f; // the AI driver's race completion
    bool limiter = false;          // the engine's limiter query
    float speedRatingFactor = 1.0f;
    int player = -1; // for the flashers, -1 none
};

class PlayerDriftProgress {
public:
    static constexpr int kSections = 4;
    static constexpr uint32_t kFlasherId = 0xA2B7D07Cu;
    static constexpr uint32_t kLimiterText = 0xB813E30Bu;
    static constexpr uint32_t kOffRoadText = 0xA54C1386u;
    static constexpr uint32_t kCleanRunText = 0x099D7049u;
    static constexpr uint32_t kLongDriftText = 0xF7421274u;
    static constexpr uint32_t kFastEntryText = 0xAB835807u;
    static constexpr uint32_t kRatingTexts[4] = {0x03DDCB81u, 0x28966162u, 0xC585FE5Bu, 0xEEDAE2B9u};

    // ---- the process-wide tables
    // A section's maximum score (0..3; others ignored).
    static void SetMaxScore(int section, uint32_t score);
    static uint32_t GetMaxScore(int section);
    static void SetUseSections(uint8_t use);
    static uint8_t GetUseSections();
    static constexpr float GetValueScale() { return 3000.0f; }
    // Start-up values: every maximum 0, sections off.
    static void ResetTables();
    static int PointsForValue(float v);
    static float ValueForPoints(float p);

    PlayerDriftProgress() { Reset(); }

    // Clears everything, sections on, a new open combo.
    void Reset();
    void Update(float dt, const DriftCarState& car);
    void BankCombo();
    void FinalizeScore();
    void EnterSection(int id, float value);
    void ExitSection(int id);
    // Rates the drift so far against the section's expected share (shown to
    // a player's racer while no race has its data value 3050 set); the
    // rating 1..4, 0 when none is given.
    int EvaluateFeedback(int id, float percent, ISimable* vehicle);
    int RatingFor(float percent) const;

    // ---- queries
    const DriftComboRecord& Current() const { return mCombos.back(); }
    DriftComboRecord& Current() { return mCombos.back(); }
    int GetComboPoints() const;
    int GetBankedComboPoints() const { return Current().banked / 5; }
    int GetComboMultiplier() const;
    float GetComboValue() const { return ValueForPoints(float(GetComboPoints())); }
    int GetTotalPoints() const { return GetComboPoints() + mTotal; }
    float GetTotalValue() const;
    uint32_t GetMaxScore() const { return GetMaxScore(0); }
    bool IsFinalised() const { return mFinalised != 0; }
    bool IsComboActive() const { return mComboActive != 0; }
    int GetStatisticsTotal() const { return mTotal; }
    int GetBonusTotal() const { return mBonusTotal; }
    int GetWrongWayEnds() const { return mWrongWayEnds; }
    int GetAverageScore() const { return mAverageScore; }
    int GetPassNumber() const { return mPassNumber; }
    int GetSectionId() const { return mSectionId; }
    float GetSectionValue() const { return mSectionValue; }
    bool IsInSection() const { return mInSection != 0; }
    const DriftComboRecord* GetBestCombo() const { return mHasBest ? &mBest : nullptr; }
    // The filed combos: pass → section id → records.
    using SectionTable = std::map<int32_t, std::map<int32_t, std::vector<DriftComboRecord>>>;
    const SectionTable& Sections() const { return mSections; }
    // Per-section and per-pass totals of the last recompute.
    int GetSectionTotal(int pass, int section) const;
    int GetPassTotal(int pass) const;

    // The text key of the last flasher shown.
    uint32_t lastFlasherText = 0;

private:
    void Recompute();
    void Flash(const DriftCarState& car, uint32_t text, int value, int priority);
    void AddRaw(uint32_t raw) { Current().entries.back() += raw; }

    uint8_t mResetRequest = 0, mComboActive = 0, mFinalised = 0, mInSection = 0, mDriftingLast = 0;
    uint8_t mOffRoadWarned = 0, mCleanRunGiven = 0, mLimiterGiven = 0, mLimiterLast = 0, mLimiterArmed = 0;
    uint8_t mFastEntryGiven = 0;
    int32_t mSectionId = 0, mPassNumber = -1, mDirection = 0;
    float mSinceChange = 0.0f, mHoldOff = 0.0f, mWrongWayHold = 0.0f, mNotDrifting = 0.0f;
    float mSectionValue = 0.0f, mLimiterTime = 0.0f;
    Vector3 mLastPosition{};
    std::vector<DriftComboRecord> mCombos;
    int32_t mTotal = 0, mAverageScore = 0, mWrongWayEnds = 0, mOtherEnds = 0, mBonusTotal = 0;
    float mAverageDistance = 0.0f, mAverageTime = 0.0f;
    DriftComboRecord mBest, mLongestTime, mLongestDistance;
    bool mHasBest = false;
    SectionTable mSections;
    char mFlasherText[64] = {};
    std::map<int32_t, int32_t> mPassTotals;
    std::map<std::pair<int32_t, int32_t>, int32_t> mSectionTotals;
};
