#pragma once
// A participant of the races: the local player, a remote player or a computer
// driver. It outlives single races, keeps its identity, name, damage and grid
// slot, and joins each race as one racer of the race status. What kind of
// participant it is shows in the faces it offers (local, remote, human,
// artificial); the racer and the race status ask by face.
#include <cstdint>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;

class GOpponent {
public:
    // The faces an opponent offers.
    enum Face : uint32_t {
        kLocal = 0x1,      // driven on this machine
        kRemote = 0x2,     // driven by another machine
        kHuman = 0x4,      // a player
        kArtificial = 0x8, // a computer driver
    };
    // Damage levels at which the damage state steps up.
    static constexpr float kDamageLevels[4] = {0.01f, 1.0f, 2.0f, 3.0f};
    static constexpr int kStateLeaving = 4;

    GOpponent(uint32_t faces, uint32_t key);
    virtual ~GOpponent();
    GOpponent(const GOpponent&) = delete;
    GOpponent& operator=(const GOpponent&) = delete;

    bool Offers(uint32_t faces) const { return (mFaces & faces) == faces; }
    bool IsLocal() const { return Offers(kLocal); }
    bool IsHuman() const { return Offers(kHuman); }
    bool IsLocalHuman() const { return Offers(kLocal | kHuman); }
    bool IsArtificial() const { return Offers(kArtificial); }

    HSIMABLE GetSimable() const { return mSimable; }
    void SetSimable(HSIMABLE simable) { mSimable = simable; }
    int GetState() const { return mState; }
    void SetState(int state) { mState = state; }
    uint32_t GetKey() const { return mKey; }
    const char* GetName() const { return mName; }
    // Copies at most 31 characters; the name stays terminated.
    void SetName(const char* name);

    float GetDamage() const { return mDamage; }
    void SetDamage(float level) { mDamage = level; }
    float GetStartDamage() const { return mStartDamage; }
    void SetStartDamage(float level) { mStartDamage = level; }
    // 0 below 0.01, 1 below 1.0, 2 below 2.0, 3 below 3.0, else 4 (totalled).
    int GetDamageState() const;

    float GetTargetTime() const { return mTargetTime; }
    void SetTargetTime(float t) { mTargetTime = t; }
    // The opponent's racer slot (and grid slot); -1 while not racing.
    int GetRacerSlot() const { return mRacerSlot; }
    void SetRacerSlot(int slot) { mRacerSlot = slot; }
    bool HasNoCollisions() const { return mNoCollisions != 0; }
    void SetNoCollisions(bool on) { mNoCollisions = on ? 1 : 0; }
    // The player number of a local player; -1 for every other opponent.
    int GetPlayerNumber() const { return IsLocalHuman() ? mPlayerNumber : -1; }
    void SetPlayerNumber(int n) { mPlayerNumber = n; }
    // The opponent reports itself out of the race.
    virtual bool IsOut() const { return false; }

private:
    uint32_t mFaces;
    HSIMABLE mSimable = nullptr;
    int32_t mState = 1;
    char mName[32] = {};
    uint32_t mKey;
    float mDamage = 0.0f;
    float mStartDamage = 0.0f;
    float mTargetTime = 0.0f;
    int32_t mRacerSlot = -1;
    uint8_t mNoCollisions = 0;
    int32_t mPlayerNumber = 0;
};
