#pragma once
// GainFader: scheduled fades. A fade starts at a given engine time, lasts a
// given time, ends at a given gain and follows one of three profiles; the
// gain reached is published as an output attribute. A request made before
// the next frame replaces a pending one; start time and duration both 0 set
// the gain at once and stop a running fade.
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class GainFader : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_GETCURRENTGAIN = 0 };
    enum Event : int32_t { EVENT_STARTFADE = 0 };
    enum FadeType : int32_t {
        FADETYPE_LINEARAMPLITUDE = 0,
        FADETYPE_LINEARPOWER = 1,
        FADETYPE_SINAMPLITUDE = 2,
    };
    enum State : uint8_t { STATE_IDLE = 0, STATE_SCHEDULED = 1, STATE_FADING = 2 };

    struct StartFadeParams {
        double startTime; // engine seconds; 0 starts at once
        float fadeTime;   // seconds
        float endGain;    // linear
        float fadeType;   // a FadeType value
    };

    struct Request {
        double mStartTime;
        float mFadeTime;
        float mEndGain;
        int32_t mFadeType;
    };
    struct Fade {
        double mStartTime;
        float mFadeTime;
        int32_t mLength;   // samples, at least 1
        int32_t mPosition; // samples into the fade at the start of the frame
        float mStartGain;
        float mEndGain;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    ParameterSlot mSlots[1];
    Request mPending;
    Fade mFade;
    float mCurrentGain;
    uint8_t mRequestPending;
    uint8_t mState;
    uint8_t mFadeType;
};

} // namespace xj::audio::core
