#pragma once
// The career sub-layer (ids 6000-6053): the saved career record (cash, hub
// cars, flags, markers, the career-car tables, damage maps), the damage and
// repair state of the player's cars, the career's unlock state and its
// progression; and the career commands that start and resume the career,
// report and repair damage, price repairs, measure progression and close the
// first-day flow, the car select and a challenge hub. The player selector -1
// means player 0; another player outside 0-1 is not handled.
#include "frontend/dal/DALInterface.h"

#include <cstdint>

class DALCareer : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 6;
    static constexpr int kTextSize = 64;

    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool SetFloat(DALDataId id, float value, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool AddInt(DALDataId id, int delta, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
    bool SetString(DALDataId id, const char* text, int size, int a, int b, int c) override;
    bool GetDefaultInt(DALDataId id, int* out, int a, int b, int c) override;

private:
    char mText[kTextSize + 1] = {}; // id 6052
};

// A car's damage as a level: 0 below 1.0, 1 below 2.0, 2 below 3.0, 3
// (totalled) from 3.0 on; and a level back as the damage 0, 1, 2 or 3.
int DamageLevelOf(float damage);
float DamageOfLevel(int level);

namespace DALCareerCommands {

// Marker types of the owned reward markers.
constexpr int kRepairMarker = 15;
constexpr int kTotalRepairMarker = 16;
// The most markers of a type the career flows add.
constexpr int kMarkerLimit = 25;

class StartCareer : public DLCommandObject {
public:
    bool Execute() override;
};

class ResumeCareer : public DLCommandObject {
public:
    bool Execute() override;
};

// The repair cost of a car with a damage, a multiple of 10.
class GetCarRepairCost : public DLCommandObject {
public:
    GetCarRepairCost(int32_t handle, float damage, int entry)
        : mHandle(handle), mDamage(damage), mEntry(entry) {}
    bool Execute() override;
    int32_t mHandle;
    float mDamage;
    int mEntry;
    int32_t mCost = 0;
};

// The damage of a player's hub car after a race and its repair.
class CarDamageInfoFromRace : public DLCommandObject {
public:
    static constexpr int kPayCash = 0;
    static constexpr int kUseMarker = 1;
    explicit CarDamageInfoFromRace(int player) : mPlayer(player) {}
    bool Execute() override;
    // Repairs by cash (0) or a marker (1); true when the car was repaired.
    bool Repair(int choice);
    int mPlayer;
    int32_t mHandle = 0;
    int mRepairMarkers = 0;
    int mTotalRepairMarkers = 0;
    int32_t mCash = 0;
    int32_t mRepairCost = 0;
    int mDamageLevel = 0;
    float mDamage = 0.0f;
};

// The damage of a car in the front end and its repair.
class CarDamageInfoFromFE : public DLCommandObject {
public:
    explicit CarDamageInfoFromFE(int32_t handle) : mHandle(handle) {}
    bool Execute() override;
    // Repairs by cash (0), a marker (1) or freely (any other choice); true
    // when the car was repaired.
    bool Repair(int choice);
    int32_t mHandle;
    int mRepairMarkers = 0;
    int mTotalRepairMarkers = 0;
    int32_t mCash = 0;
    int32_t mRepairCost = 0;
    int mDamageLevel = 0;
};

// The career's completion in percent (0-100) and five tier bytes.
class CalcCareerProgression : public DLCommandObject {
public:
    bool Execute() override;
    float mPercent = 0.0f;
    uint8_t mTierBytes[5] = {};
};

class DDayFlowDone : public DLCommandObject {
public:
    bool Execute() override;
};

class ExitForwardFromCarSelect : public DLCommandObject {
public:
    bool Execute() override;
};

// Leaving a hub for the front end: the quit event with its reason, queued
// and kept here (null when it could not be queued).
class CareerHubQuitToFE : public DLCommandObject {
public:
    static constexpr int kDefaultReason = 25;
    bool Execute() override;
    int mReason = kDefaultReason;
    void* mEvent = nullptr;
};

class CareerHubQuitToFEAchievments : public DLCommandObject {
public:
    bool Execute() override;
};

} // namespace DALCareerCommands
