#pragma once
// Pan2D1: pans a source of 1, 2, 4 or 6 channels onto 2, 4 or 6 speakers.
// The whole source is placed by an angle and a distance; each input channel
// sits around that point at a size (spread) and a twist (rotation). Every
// input channel gets its own row of speaker gains, a blend of pairwise
// amplitude panning and an even spread that grows as it nears the centre;
// the rows are added and scaled by the normalisation mode. A six-channel
// input's LFE passes to the LFE output; otherwise the LFE output takes the
// sum of the inputs. Changes ramp over 64 samples.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Pan2D1 : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETPANANGLE = 0,
        ATTRIBUTE_SETPANDISTANCE = 1,
        ATTRIBUTE_SETPANSIZE = 2,
        ATTRIBUTE_SETPANTWIST = 3,
        ATTRIBUTE_SETCENTERLEVEL = 4,
        ATTRIBUTE_SETMAINLEVEL = 5,
        ATTRIBUTE_SETLFELEVEL = 6,
    };
    enum NormalizationMode : int32_t {
        NORMALIZATIONMODE_UNIT = 0,
        NORMALIZATIONMODE_NUM_INPUT_CHANNELS = 1,
        NORMALIZATIONMODE_SQRT_NUM_INPUT_CHANNELS = 2,
    };
    // Row entries in this order (stereo: left, right in the first two).
    enum RowGain : uint32_t { ROW_FL = 0, ROW_C = 1, ROW_FR = 2, ROW_RL = 3, ROW_RR = 4 };
    static constexpr uint32_t kMaxPanned = 5;

    struct CreationParams {
        float frontAngle; // degrees
        float rearAngle;
        float normalizationMode;
    };
    struct Position {
        float x, y; // x ahead, y to the left
        float q;    // squared distance, at most 1
        float alpha;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[7];
    float mValues[7]; // the values the rows were computed from
    float mFront;     // radians
    float mRear;
    float mNormalisation;
    float mKF;
    float mPairs[4][4]; // front, left side, rear, right side
    uint32_t mInputsPanned;
    uint32_t mOutputsPanned;
    float mRows[kMaxPanned][5];
    float mLfeGain;
    float mSpeakers[5][2]; // FL, FR, RL, RR, C
    Position mPositions[kMaxPanned];
};

} // namespace xj::audio::core
