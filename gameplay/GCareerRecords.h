#pragma once
// The stored records of career progress: a hub's and a tier's progress
// entries, the progress of the hub the player was in when saving, and the
// saved block that holds it with the per-mode event counters. All are
// little-endian and kept byte for byte in the save.
#include <cstddef>
#include <cstdint>

struct CareerHubEntry {
    // Entry flags.
    static constexpr uint32_t kUnlocked = 0x002;
    static constexpr uint32_t kProgress4 = 0x004;
    static constexpr uint32_t kCompleted = 0x008;
    static constexpr uint32_t kIntroNISShown = 0x200;
    static constexpr uint32_t kDelayedNISShown = 0x400;
    static constexpr uint32_t kUnlockNISShown = 0x800;

    uint32_t hubKey;
    uint32_t flags;
    uint32_t value; // kept for the front end (the hub's best points)
};
static_assert(sizeof(CareerHubEntry) == 12);

struct CareerTierEntry {
    static constexpr uint32_t kUnlocked = 0x002;

    uint32_t tierKey;
    uint32_t flags;
    uint32_t dominated;
    uint32_t won;
    uint32_t records;
};
static_assert(sizeof(CareerTierEntry) == 20);

struct CareerHubState {
    static constexpr uint32_t kMaxResults = 8;

    uint32_t hubKey; // 0: no saved hub
    uint32_t runtimeFlags;
    uint32_t points[2];
    uint32_t zero;
    uint8_t notWritten[20];
    uint32_t eventCount;
    uint32_t bestPoints[kMaxResults];
    uint32_t place[kMaxResults];
    uint32_t eventIDHash[kMaxResults]; // 0 ends the list
    uint32_t done[kMaxResults];
};
static_assert(sizeof(CareerHubState) == 172);
static_assert(offsetof(CareerHubState, eventCount) == 40);
static_assert(offsetof(CareerHubState, bestPoints) == 44);
static_assert(offsetof(CareerHubState, place) == 76);
static_assert(offsetof(CareerHubState, eventIDHash) == 108);
static_assert(offsetof(CareerHubState, done) == 140);

struct CareerSavedBlock {
    struct ModeCounters {
        uint32_t finished;
        uint32_t won;
    };
    ModeCounters grip;  // race mode 1
    ModeCounters drift; // race mode 4
    ModeCounters drag;  // race mode 3
    ModeCounters speed; // race mode 2
    CareerHubState hub;
    uint8_t careerStarted;
    uint8_t zero[3];
};
static_assert(sizeof(CareerSavedBlock) == 208);
static_assert(offsetof(CareerSavedBlock, hub) == 32);
static_assert(offsetof(CareerSavedBlock, careerStarted) == 204);
