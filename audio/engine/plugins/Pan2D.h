#pragma once
// Pan2D: places a mono signal on a ring of 2, 4 or 6 speakers by an azimuth
// (degrees clockwise from straight ahead) and a radius. Pairwise amplitude
// panning between the two speakers around the direction is blended with an
// even spread over all speakers as the radius falls; on six outputs the
// centre takes the middle of the front pair by the centre level. Stereo
// uses a plain sine law. Changes ramp over 64 samples.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class Pan2D : public PlugIn {
public:
    enum Attribute : uint32_t {
        ATTRIBUTE_SETAZIMUTH = 0,
        ATTRIBUTE_SETRADIUS = 1,
        ATTRIBUTE_SETCENTERLEVEL = 2,
        ATTRIBUTE_SETMAINLEVEL = 3,
        ATTRIBUTE_SETLFELEVEL = 4,
    };
    // Speaker gains in this order.
    enum Gain : uint32_t { GAIN_FL = 0, GAIN_FR = 1, GAIN_RL = 2, GAIN_RR = 3, GAIN_C = 4, GAIN_LFE = 5 };

    struct CreationParams {
        float frontAngle; // degrees
        float rearAngle;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[5];
    float mValues[5]; // azimuth (radians), radius, centre, main, LFE of the gains
    float mFrontDegrees;
    float mRearDegrees;
    uint8_t mAnglesGiven;
    float mFront; // radians
    float mRear;
    float mKF;          // 2 cos F
    float mKR;          // 2 cos (pi - R)
    float mPairs[4][4]; // front, right, rear, left
    float mDiffuse[5];  // FL, FR, RL, RR, C
    float mGains[6];    // FL, FR, RL, RR, C, LFE
};

} // namespace xj::audio::core
