#pragma once
// The game's achievements: each tied to one statistic and the threshold at
// which it is earned.
#include <cstdint>

struct AchievementRow {
    const char* name;
    int32_t statistic;
    float threshold;
    uint32_t flags; // 2: awarded by the game
};

constexpr int32_t kAchievementCount = 56;
extern const AchievementRow kAchievementTable[kAchievementCount];
