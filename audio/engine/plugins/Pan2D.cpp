/*
 * Turns one mono channel into two, four or six speaker channels by working out a gain for each
 * speaker and scaling the input by it. Create fixes what depends on the speaker angles, so mPairs,
 * mKF and mKR stay constant afterwards. Process reads the parameter slots and recomputes the gains
 * on the first frame or when a value differs from mValues. ComputeGains reads mDiffuse, so
 * ComputeDiffuse has to run before it whenever the centre level has changed. The results stay in
 * mGains, which also supplies the starting point of the next ramp.
 */
#include "audio/engine/plugins/Pan2D.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

// Defaults used when no creation record is given.
constexpr float kDefaultFront = 45.0f;
constexpr float kDefaultRear = 135.0f;
constexpr float kTwoPi = 6.2831855f;

// Indexes mPairs, clockwise from the front, in the order of the four PairMatrix calls in Create.
enum Pair : uint32_t { PAIR_FRONT = 0, PAIR_RIGHT = 1, PAIR_REAR = 2, PAIR_LEFT = 3 };

// For speakers a and b: ga = sin(phi - b) / sin(a - b), gb = sin(a - phi) / sin(a - b).
void PairMatrix(float a, float b, float* m) {
    // Expanding the sine of each difference leaves only sin phi and cos phi to compute later: ga =
    // m[0] sin phi + m[1] cos phi, and gb = m[2] sin phi + m[3] cos phi.
    const float d = 1.0f / std::sin(a - b);
    m[0] = std::cos(b) * d;
    m[1] = -std::sin(b) * d;
    m[2] = -std::cos(a) * d;
    m[3] = std::sin(a) * d;
}

// Builds a spread that favours no direction: the forward pull 2 f cos F + c and the backward pull
// 2 r cos(pi - R) are both 1 and cancel, then e brings the power to 1. With angles of 45 and 135
// degrees and centre level 1, f is 0 and r is 0.7071, so the centre gets 0.7071 and each rear
// speaker 0.5. At centre level 0 the four corner speakers get 0.5 each.
void ComputeDiffuse(Pan2D* p, float centreLevel) {
    // Without a centre speaker the front pair has to carry the whole forward share, and GAIN_C
    // stays 0.
    const float c = p->mOutputChannels == 6 ? centreLevel : 0.0f;
    const float f = (1.0f - c) / p->mKF;
    const float r = 1.0f / p->mKR;
    const float e = 1.0f / std::sqrt(c * c + 2.0f * f * f + 2.0f * r * r);
    p->mDiffuse[Pan2D::GAIN_FL] = p->mDiffuse[Pan2D::GAIN_FR] = f * e;
    p->mDiffuse[Pan2D::GAIN_RL] = p->mDiffuse[Pan2D::GAIN_RR] = r * e;
    p->mDiffuse[Pan2D::GAIN_C] = c * e;
}

// Gains from v = {azimuth (radians), radius, centre, main, LFE}.
void ComputeGains(Pan2D* p, const float* v) {
    const float theta = v[0], radius = v[1], centre = v[2], main = v[3], lfe = v[4];
    float* g = p->mGains;
    if (p->mOutputChannels < 4) {
        // Radius, centre level and LFE level play no part in stereo. The squares of both gains add
        // up to main squared in every direction: azimuth 0 gives pan 0.5 and 0.7071 main per side,
        // while 90 degrees gives pan 1 and puts everything on the right.
        const float pan = 0.5f + 0.5f * std::sin(theta);
        for (uint32_t i = 0; i < 6; ++i)
            g[i] = 0.0f;
        g[Pan2D::GAIN_FL] = std::sqrt(1.0f - pan) * main;
        g[Pan2D::GAIN_FR] = std::sqrt(pan) * main;
        return;
    }
    // ReadValues keeps radius within 0 to 1, so the root is real. Radius 0.6 weights the even
    // spread by 0.8 and the direct part by 0.6, whose squares add up to 1.
    const float spread = std::sqrt(1.0f - radius * radius);
    for (uint32_t i = 0; i < 5; ++i)
        g[i] = p->mDiffuse[i] * spread;
    // Set apart from the five entries scaled at the end, so the main level does not reach the LFE.
    g[Pan2D::GAIN_LFE] = lfe;

    const float F = p->mFront, R = p->mRear;
    const float phi = WrapFromFront(theta, F);
    uint32_t pair;
    uint32_t a, b;
    // The tests rise with the angle, so each relies on the earlier ones having failed. With F = 45
    // and R = 135 degrees, a phi of 180 is below 360 - 135 = 225 and takes the rear pair. Here a
    // and b must name the speakers in the order in which Create passed their angles to PairMatrix.
    if (phi < F) {
        pair = PAIR_FRONT;
        a = Pan2D::GAIN_FL;
        b = Pan2D::GAIN_FR;
    } else if (phi < R) {
        pair = PAIR_RIGHT;
        a = Pan2D::GAIN_FR;
        b = Pan2D::GAIN_RR;
    } else if (phi < kTwoPi - R) {
        pair = PAIR_REAR;
        a = Pan2D::GAIN_RR;
        b = Pan2D::GAIN_RL;
    } else {
        pair = PAIR_LEFT;
        a = Pan2D::GAIN_RL;
        b = Pan2D::GAIN_FL;
    }
    // The left matrix was built from the negative angles -R and -F, yet it fits a phi near a full
    // turn because sine and cosine repeat.
    const float* m = p->mPairs[pair];
    const float s = std::sin(phi), c = std::cos(phi);
    float ga = m[0] * s + m[1] * c;
    float gb = m[2] * s + m[3] * c;
    float centrePortion = 0.0f;
    if (pair == PAIR_FRONT && p->mOutputChannels == 6) {
        // The smaller gain limits what both speakers give up, so neither is driven below zero. Two
        // equal gains k at -F and F add up to 2 k cos F straight ahead, hence the factor mKF. At
        // azimuth 0 with F = 45 degrees and centre level 1, k is 0.7071, the pair drops to 0 and
        // the centre takes 0.7071 * 1.4142 = 1.
        const float k = (ga < gb ? ga : gb) * centre;
        ga -= k;
        gb -= k;
        centrePortion = k * p->mKF;
    }
    const float squares = ga * ga + gb * gb + centrePortion * centrePortion;
    // Gives the direct part unit power before the radius weights it; a zero sum yields silence
    // instead of a division by zero.
    const float n = squares > 0.0f ? 1.0f / std::sqrt(squares) : 0.0f;
    g[a] += radius * n * ga;
    g[b] += radius * n * gb;
    g[Pan2D::GAIN_C] += radius * n * centrePortion;
    float total = 0.0f;
    for (uint32_t i = 0; i < 5; ++i)
        total += g[i] * g[i];
    // The spread and direct parts add up on shared speakers, so their powers no longer sum to 1.
    // This rescales the five gains to a total power of main squared.
    const float scale = total > 0.0f ? main / std::sqrt(total) : 0.0f;
    for (uint32_t i = 0; i < 5; ++i)
        g[i] *= scale;
}

// The last argument of each clamp equals the default that Create stores in that slot. The azimuth
// becomes radians here, so v and mValues are compared in the same unit.
void ReadValues(const Pan2D* p, float* v) {
    v[0] = DegreesToRadians(ClampToRange(p->mSlots[Pan2D::ATTRIBUTE_SETAZIMUTH].mFloat, 0.0f, 360.0f, 0.0f));
    v[1] = ClampToRange(p->mSlots[Pan2D::ATTRIBUTE_SETRADIUS].mFloat, 0.0f, 1.0f, 1.0f);
    v[2] = ClampToRange(p->mSlots[Pan2D::ATTRIBUTE_SETCENTERLEVEL].mFloat, 0.0f, 1.0f, 1.0f);
    v[3] = ClampToRange(p->mSlots[Pan2D::ATTRIBUTE_SETMAINLEVEL].mFloat, 0.0f, 1.0f, 1.0f);
    v[4] = ClampToRange(p->mSlots[Pan2D::ATTRIBUTE_SETLFELEVEL].mFloat, 0.0f, 1.0f, 0.0f);
}

// Output channel j takes gain index kLayout[j]; -1 leaves it silent.
const int8_t* Layout(uint32_t outputs) {
    static const int8_t kSix[6] = {Pan2D::GAIN_FL, Pan2D::GAIN_C,  Pan2D::GAIN_FR,
                                   Pan2D::GAIN_RL, Pan2D::GAIN_RR, Pan2D::GAIN_LFE};
    static const int8_t kFour[4] = {Pan2D::GAIN_FL, Pan2D::GAIN_FR, Pan2D::GAIN_RL, Pan2D::GAIN_RR};
    static const int8_t kTwo[2] = {Pan2D::GAIN_FL, Pan2D::GAIN_FR};
    // Unsupported counts get kTwo as well, but LayoutSize returns 0 for them, so Process reads no
    // entry of it.
    return outputs == 6 ? kSix : (outputs == 4 ? kFour : kTwo);
}

uint32_t LayoutSize(uint32_t outputs) {
    return outputs == 6 ? 6 : (outputs == 4 ? 4 : (outputs == 2 ? 2 : 0));
}

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Pan2D);
}

bool Create(PlugIn* instance, const void* creationParameters) {
    auto* p = static_cast<Pan2D*>(instance);
    PlugIn::Construct(p);
    p->mParameters = p->mSlots;
    const float defaults[5] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        p->mSlots[i].mDouble = 0.0;
        p->mSlots[i].mFloat = defaults[i];
        p->mValues[i] = defaults[i];
    }
    const auto* params = static_cast<const Pan2D::CreationParams*>(creationParameters);
    p->mAnglesGiven = params ? 1 : 0;
    p->mFrontDegrees = params ? ClampToRange(params->frontAngle, 1.0f, 90.0f, kDefaultFront) : kDefaultFront;
    p->mRearDegrees = params ? ClampToRange(params->rearAngle, 91.0f, 179.0f, kDefaultRear) : kDefaultRear;
    const float F = DegreesToRadians(p->mFrontDegrees), R = DegreesToRadians(p->mRearDegrees);
    p->mFront = F;
    p->mRear = R;
    p->mKF = 2.0f * std::cos(F);
    // The lower rear limit of 91 degrees keeps this factor above 0, as ComputeDiffuse divides by
    // it: at 91 degrees it is 2 cos 89 = 0.0349.
    p->mKR = 2.0f * std::cos(kPiFloat - R);
    PairMatrix(-F, F, p->mPairs[PAIR_FRONT]);
    PairMatrix(F, R, p->mPairs[PAIR_RIGHT]);
    PairMatrix(R, -R, p->mPairs[PAIR_REAR]);
    PairMatrix(-R, -F, p->mPairs[PAIR_LEFT]);
    std::memset(p->mDiffuse, 0, sizeof(p->mDiffuse));
    std::memset(p->mGains, 0, sizeof(p->mGains));
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool firstFrame) {
    auto* p = static_cast<Pan2D*>(instance);
    float v[5];
    ReadValues(p, v);
    const float* in = context->GetInput()->GetChannel(0);
    BufferSet* out = context->GetOutput();
    const uint32_t outputs = FrameChannels(p->mOutputChannels);
    const uint32_t placed = LayoutSize(outputs);
    const int8_t* layout = Layout(outputs);

    float old[6];
    bool ramp = false;
    // The first frame has no earlier gains to ramp from, so it starts directly at the target.
    if (firstFrame) {
        ComputeDiffuse(p, v[2]);
        ComputeGains(p, v);
        std::memcpy(p->mValues, v, sizeof(v));
    } else if (v[0] != p->mValues[0] || v[1] != p->mValues[1] || v[2] != p->mValues[2] ||
               v[3] != p->mValues[3] || v[4] != p->mValues[4]) {
        if (v[2] != p->mValues[2]) ComputeDiffuse(p, v[2]);
        // The old gains must be saved before ComputeGains overwrites them, or the ramp would start
        // at its own end.
        std::memcpy(old, p->mGains, sizeof(old));
        ComputeGains(p, v);
        std::memcpy(p->mValues, v, sizeof(v));
        ramp = true;
    }
    // A changed gain moves in equal steps: from 0.2 to 0.84 over 64 samples the step is 0.01. On
    // the next unchanged frame the plain copy continues at the final gain.
    for (uint32_t j = 0; j < placed; ++j) {
        const float gain = p->mGains[layout[j]];
        if (ramp)
            CopyWithGainRamp(out->GetChannel(j), in, old[layout[j]],
                             (gain - old[layout[j]]) / float(kGainRampSamples), kFrameSamples);
        else
            ScaledCopy(out->GetChannel(j), in, gain, kFrameSamples);
    }
    for (uint32_t j = placed; j < outputs; ++j)
        std::memset(out->GetChannel(j), 0, kFrameSamples * sizeof(float));
    context->SwapBuffers();
    return 1;
}

// Pairs of input and output counts: mono to 2, 4 or 6, closed by an end pair.
const int8_t kChannelConfiguration[] = {1, 2, 1, 4, 1, 6, kChannelsEnd, kChannelsEnd};

// The two creation parameters come first, then the attributes in enum order. The limits repeat
// those in Create and ReadValues and have to change with them.
const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 1.0, 90.0, {0, 0}},   // frontAngle
    {0, RANGE_FLOAT, 91.0, 179.0, {0, 0}}, // rearAngle
    {0, RANGE_FLOAT, 0.0, 360.0, {0, 0}},  // azimuth
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},    // radius
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},    // centre level
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},    // main level
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},    // LFE level
};

const ParameterHelp kParameterHelp[] = {
    {"frontAngle", "Front angle", "Angle of the front speakers from straight ahead.", "N/A", 45.0, 1.0, 90.0,
     nullptr, 0},
    {"rearAngle", "Rear angle", "Angle of the rear speakers from straight ahead.", "N/A", 135.0, 91.0, 179.0,
     nullptr, 0},
    {"ATTRIBUTE_SETAZIMUTH", "Azimuth", "Direction, clockwise from 0 (straight ahead) to 360.", "degrees",
     0.0, 0.0, 360.0, nullptr, 0},
    {"ATTRIBUTE_SETRADIUS", "Radius", "0 spreads the sound evenly around the listener; 1 is sharpest.", "N/A",
     1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETCENTERLEVEL", "Center level",
     "As it falls, the centre hands its portion to the front pair.", "linear", 1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETMAINLEVEL", "Main level", "Scales all speakers but the LFE.", "linear", 1.0, 0.0, 1.0,
     nullptr, 0},
    {"ATTRIBUTE_SETLFELEVEL", "LFE level", "Level of the LFE output.", "linear", 0.0, 0.0, 1.0, nullptr, 0},
};

// The 7 counts the entries of kParameterHelp.
const PlugInHelp kHelp = {"Pans a mono signal around a ring of 2, 4 or 6 speakers.", kParameterHelp, 7,
                          nullptr, 0};

// The 2 and 5 in the flags match the creation parameters and attributes in kRanges.
PlugInDescriptor gDescriptor = {
    .mName = "Pan2D",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('P', 'n', '2', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 2, 5, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// The static initialiser registers the lane process once, on the first call, before the descriptor
// is handed out.
PlugInDescriptor* Pan2D::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanesInTurn);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* Pan2D::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
