#pragma once
// The world's race-line store for the loaded track layout: three polylines
// of horizontal points, each point with its height, and the runs of the
// third polyline (cut where two samples lie more than 6 apart, each with its
// bounding box) that the human driver's speed plan runs over. The race-line
// loader fills it (Reset, SetKey, the appends, then PostProcess); the AI
// reads the first polyline as the low edge of its corridor and the second as
// the high edge. Game thread only.
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class WorldRaceLine {
public:
    static constexpr int kPolylines = 3;

    // A run of consecutive points of the third polyline (64 bytes): its
    // first sample and number of samples (indices wrap after the last), and
    // the box of its samples (x, height, z).
    struct Stretch {
        int32_t first = 0;
        int32_t count = 0;
        uint8_t unused8[8] = {};
        float boxMin[3] = {};
        uint32_t word0 = 0;
        float boxMax[3] = {};
        uint32_t word1 = 0;
        uint8_t flag = 0;
        uint8_t unused49[15] = {};
    };
    static_assert(sizeof(Stretch) == 64);
    // Samples farther apart than this (in x and z) start a new run.
    static constexpr float kRunGap = 6.0f;

    static WorldRaceLine& Get();

    // Empties every array and the stretches; key 0, not loaded.
    void Reset();
    uint32_t GetKey() const { return mKey; }
    void SetKey(uint32_t key) { mKey = key; }

    // Polyline `line` is 0, 1 or 2; other numbers are ignored. Points are
    // (x, z) in the simulation frame, held in a Vector2's x and y.
    void Reserve(int line, size_t points);
    void AppendPoint(int line, const Vector2& xz);
    void AppendHeight(int line, float y);

    // Checks the data and makes the runs: every polyline must have one
    // finite height per finite point. Marks the line loaded and answers true;
    // a line that fails the checks is reset and answers false.
    bool PostProcess();
    // Cuts the third polyline into runs: the first run starts right after
    // the first gap wider than kRunGap (at sample 0 without one), and no run
    // straddles a gap.
    void BuildRuns();
    bool IsLoaded() const { return mLoaded; }

    // Empty for a line number out of range.
    const std::vector<Vector2>& GetPoints(int line) const;
    const std::vector<float>& GetHeights(int line) const;
    // Replaces one point's height (the ground found under it); an index or
    // line out of range, or a height that is not finite, changes nothing.
    void SetHeight(int line, size_t index, float y);
    const std::vector<Stretch>& GetStretches() const { return mStretches; }

private:
    static bool Valid(int line) { return line >= 0 && line < kPolylines; }

    uint32_t mKey = 0;
    bool mLoaded = false;
    std::vector<Vector2> mPoints[kPolylines];
    std::vector<float> mHeights[kPolylines];
    std::vector<Stretch> mStretches;
};
