/*
 * Mixes a source of several channels onto two, four or six speakers through a gain matrix with one
 * row per placed input. ComputePositions puts the inputs at points in a unit disc around the
 * listener, with x pointing forward and y to the left, and ComputeRow turns a point into speaker
 * gains. Process then mixes the inputs by those rows. Rows and LFE gain persist in the instance
 * and are recomputed on the first frame or when a parameter changes. Create must have prepared the
 * speaker positions, pair matrices and normalisation that these steps read.
 */
#include "audio/engine/plugins/Pan2D1.h"

#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

constexpr float kDefaultFront = 45.0f;
constexpr float kDefaultRear = 135.0f;
// A float like the other creation values; 2 selects scaling by the square root of the input count.
constexpr float kDefaultMode = 2.0f;
constexpr float kTwoPi = 6.2831855f;

// Runs counter-clockwise from the front, because angles here grow to the left. The order must
// match the PairMatrix calls in Create and the rows of kPairRows.
enum Pair : uint32_t { PAIR_FRONT = 0, PAIR_LEFT = 1, PAIR_REAR = 2, PAIR_RIGHT = 3 };
enum Speaker : uint32_t { SPEAKER_FL = 0, SPEAKER_FR = 1, SPEAKER_RL = 2, SPEAKER_RR = 3, SPEAKER_C = 4 };

// The row entries of each pair's two speakers.
const uint32_t kPairRows[4][2] = {
    {Pan2D1::ROW_FR, Pan2D1::ROW_FL},
    {Pan2D1::ROW_FL, Pan2D1::ROW_RL},
    {Pan2D1::ROW_RL, Pan2D1::ROW_RR},
    {Pan2D1::ROW_RR, Pan2D1::ROW_FR},
};

// Gains g1, g2 with g1 A + g2 B = (cos phi, sin phi) for unit vectors at
// angles t1 and t2: g1 = m0 cos phi + m1 sin phi, g2 = m2 cos phi + m3 sin phi.
void PairMatrix(float t1, float t2, float* m) {
    // The limits in Create keep neighbouring speakers between 2 and 178 degrees apart, so the sine
    // is at least about 0.0349 and the division stays finite.
    const float d = 1.0f / std::sin(t2 - t1);
    m[0] = std::sin(t2) * d;
    m[1] = -std::cos(t2) * d;
    m[2] = -std::sin(t1) * d;
    m[3] = std::cos(t1) * d;
}

// Six channels include an LFE, which has no direction, so only five of them are placed.
uint32_t Panned(uint32_t channels) {
    return channels == 6 ? 5 : channels;
}

// Angle and twist stay in degrees here and ComputePositions converts them. Distance may be
// negative, which puts the source on the opposite side; size may not.
void ReadValues(const Pan2D1* p, float* v) {
    v[0] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETPANANGLE].mFloat, -FLT_MAX, FLT_MAX, 0.0f);
    v[1] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETPANDISTANCE].mFloat, -FLT_MAX, FLT_MAX, 1.0f);
    v[2] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETPANSIZE].mFloat, 0.0f, FLT_MAX, 1.0f);
    v[3] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETPANTWIST].mFloat, -FLT_MAX, FLT_MAX, 0.0f);
    v[4] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETCENTERLEVEL].mFloat, 0.0f, 1.0f, 1.0f);
    v[5] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETMAINLEVEL].mFloat, 0.0f, 1.0f, 1.0f);
    v[6] = ClampToRange(p->mSlots[Pan2D1::ATTRIBUTE_SETLFELEVEL].mFloat, 0.0f, 1.0f, 0.0f);
}

// Positions of the panned inputs around the source point. Sums of huge
// distances and sizes are formed in double precision so they stay finite.
void ComputePositions(Pan2D1* p, const float* v) {
    // The angles are given clockwise but the plane counts counter-clockwise, hence the minus
    // signs. An angle of 90 degrees gives theta = -90, and y = -1 at distance 1 is on the right.
    const double theta = -(double(v[0]) * double(kPiFloat) / 180.0);
    const double twist = -(double(v[3]) * double(kPiFloat) / 180.0);
    const double d = v[1], s = v[2];
    const double sx = d * std::cos(theta), sy = d * std::sin(theta);
    double offsets[Pan2D1::kMaxPanned];
    uint32_t count = 0;
    switch (p->mInputsPanned) {
    // A single input sits on the source point itself, so count stays 0 and size and twist have no
    // effect.
    case 1:
        break;
    case 2:
        // Only the left input's angle is stored; the loop mirrors it through the source point for
        // the right one.
        offsets[0] = theta + twist + double(kPiFloat) / 2.0;
        count = 2;
        break;
    case 4:
        offsets[0] = theta + twist + p->mFront;
        offsets[1] = theta + twist - p->mFront;
        offsets[2] = theta + twist + p->mRear;
        offsets[3] = theta + twist - p->mRear;
        count = 4;
        break;
    case 5:
        // Five placed inputs follow the channel order front left, centre, front right, rear left,
        // rear right, so the centre comes second.
        offsets[0] = theta + twist + p->mFront;
        offsets[1] = theta + twist;
        offsets[2] = theta + twist - p->mFront;
        offsets[3] = theta + twist + p->mRear;
        offsets[4] = theta + twist - p->mRear;
        count = 5;
        break;
    default:
        return; // other counts place nothing
    }
    for (uint32_t i = 0; i < (count ? count : 1); ++i) {
        double x = sx, y = sy;
        // With the default angle 0, distance 1 and size 1, the left input lands on (1, 1) and the
        // right one on (1, -1). Pulled back to the circle they lie at 45 and -45 degrees, exactly
        // on the default front speakers.
        if (count == 2) {
            const double sign = i == 0 ? 1.0 : -1.0;
            x += sign * s * std::cos(offsets[0]);
            y += sign * s * std::sin(offsets[0]);
        } else if (count) {
            x += s * std::cos(offsets[i]);
            y += s * std::sin(offsets[i]);
        }
        // q is the squared distance from the listener. Points outside the unit circle are moved
        // onto it along their direction, so q never exceeds 1. A distance near FLT_MAX, about
        // 3.4e38, squares to about 1.2e77, which a double holds and a float does not.
        double q = x * x + y * y;
        if (q > 1.0) {
            const double length = std::sqrt(q);
            x /= length;
            y /= length;
            q = 1.0;
        }
        Pan2D1::Position& pos = p->mPositions[i];
        pos.x = float(x);
        pos.y = float(y);
        pos.q = float(q);
        if (count)
            pos.alpha = std::atan2(pos.y, pos.x);
        else
            pos.alpha = float(d <= 0.0 ? theta + double(kPiFloat) : theta);
    }
}

// Gives the factor that brings a group of gains to the power in numerator; a group whose gains are
// all 0 stays silent instead of dividing by zero.
float SquareRootOfRatio(float numerator, float sumOfSquares) {
    return sumOfSquares > 0.0f ? std::sqrt(numerator / sumOfSquares) : 0.0f;
}

// Fills one input's row in three stages: a spread over all speakers weighted by nearness, a direct
// part between the two speakers around the direction, and a final scaling of the power. It reads
// the position only, so rows do not depend on each other.
void ComputeRow(const Pan2D1* p, const Pan2D1::Position& pos, const float* v, float* row) {
    const float centreLevel = v[4], main = v[5];
    for (uint32_t i = 0; i < 5; ++i)
        row[i] = 0.0f;
    if (p->mOutputsPanned < 4) {
        // For stereo only the sideways position counts. At y = 0.5 pan is 0.75, the root is
        // 0.7906, and the gains before normalisation and main level are 0.9487 left and 0.3162
        // right, whose squares add up to 1. The root is never below 0.7071, so the division is
        // sound.
        const float pan = 0.5f + 0.5f * pos.y;
        const float scale = p->mNormalisation * main / std::sqrt(pan * pan + (1.0f - pan) * (1.0f - pan));
        row[0] = pan * scale;
        row[1] = (1.0f - pan) * scale;
        return;
    }
    const bool six = p->mOutputsPanned == 5;
    // Speakers lie on the unit circle and positions within it, so the distance runs from 0 to 2
    // and the weight from 1 down to 0. A source at the listener gives every speaker 0.5.
    auto weight = [&](uint32_t speaker) {
        const float dx = p->mSpeakers[speaker][0] - pos.x, dy = p->mSpeakers[speaker][1] - pos.y;
        return 1.0f - std::sqrt(dx * dx + dy * dy) / 2.0f;
    };
    row[Pan2D1::ROW_FL] = weight(SPEAKER_FL);
    row[Pan2D1::ROW_FR] = weight(SPEAKER_FR);
    row[Pan2D1::ROW_RL] = weight(SPEAKER_RL);
    row[Pan2D1::ROW_RR] = weight(SPEAKER_RR);
    row[Pan2D1::ROW_C] = six ? weight(SPEAKER_C) * centreLevel : 0.0f;
    // Shares the power between front and rear by the forward position; a and b add up to 1. Values
    // under 0.0005 become exactly 0, so a source with x above 0.999 leaves the rear out of the
    // spread altogether.
    float a = 0.5f + 0.5f * pos.x;
    float b = 1.0f - a;
    if (std::fabs(a) < 0.0005f) a = 0.0f;
    if (std::fabs(b) < 0.0005f) b = 0.0f;
    // Each group is scaled as a whole, which keeps the balance inside it. At the listener with
    // four outputs, a is 0.5 and the front weights of 0.5 have a power of 0.5, so the factor is 1.
    const float front = SquareRootOfRatio(a, row[Pan2D1::ROW_FL] * row[Pan2D1::ROW_FL] +
                                                 row[Pan2D1::ROW_FR] * row[Pan2D1::ROW_FR] +
                                                 row[Pan2D1::ROW_C] * row[Pan2D1::ROW_C]);
    const float rear = SquareRootOfRatio(b, row[Pan2D1::ROW_RL] * row[Pan2D1::ROW_RL] +
                                                row[Pan2D1::ROW_RR] * row[Pan2D1::ROW_RR]);
    row[Pan2D1::ROW_FL] *= front;
    row[Pan2D1::ROW_FR] *= front;
    row[Pan2D1::ROW_C] *= front;
    row[Pan2D1::ROW_RL] *= rear;
    row[Pan2D1::ROW_RR] *= rear;
    // The spread takes sqrt(1 - q^2) and the direct part below takes q, so their squares add up to
    // 1. A single input at distance 0.5 has q = 0.25, which gives 0.9682 spread and 0.25 direct.
    const float oneMinus = 1.0f - pos.q * pos.q;
    const float spread = oneMinus > 0.0f ? std::sqrt(oneMinus) : 0.0f;
    for (uint32_t i = 0; i < 5; ++i)
        row[i] *= spread;

    // The direction, between the pair of speakers around it.
    const float F = p->mFront, R = p->mRear;
    const float phi = WrapFromFront(pos.alpha, F);
    // The order of the tests matters: each assumes that the angle has passed the limits before it.
    const uint32_t pair =
        phi < F ? PAIR_FRONT : (phi < R ? PAIR_LEFT : (phi < kTwoPi - R ? PAIR_REAR : PAIR_RIGHT));
    const float* m = p->mPairs[pair];
    const float c = std::cos(phi), s = std::sin(phi);
    float g1 = m[0] * c + m[1] * s;
    float g2 = m[2] * c + m[3] * s;
    float centre = 0.0f;
    if (pair == PAIR_FRONT && six) {
        // Both speakers give up the same amount, limited by the weaker one, so neither gain falls
        // below zero. Straight ahead with front angle 45 and centre level 0.5, both gains are
        // 0.7071 and k is 0.3536; the pair keeps 0.3536 each and the centre gets 0.3536 * 1.4142 =
        // 0.5.
        const float k = (g1 < g2 ? g1 : g2) * centreLevel;
        g1 -= k;
        g2 -= k;
        centre = k * p->mKF;
    }
    const float squares = g1 * g1 + g2 * g2 + centre * centre;
    // Normalises the direct part and weights it by q in one step.
    const float scale = squares > 0.0f ? pos.q / std::sqrt(squares) : 0.0f;
    row[kPairRows[pair][0]] += g1 * scale;
    row[kPairRows[pair][1]] += g2 * scale;
    row[Pan2D1::ROW_C] += centre * scale;

    float total = 0.0f;
    for (uint32_t i = 0; i < 5; ++i)
        total += row[i] * row[i];
    // Spread and direct part overlap on the same speakers, so the sum is scaled once more, to the
    // power of main times the normalisation factor. The LFE is not in the row and keeps its own
    // level.
    const float norm = total > 0.0f ? p->mNormalisation * main / std::sqrt(total) : 0.0f;
    for (uint32_t i = 0; i < 5; ++i)
        row[i] *= norm;
}

// Positions must be refreshed first, since each row is computed from its own. The cap at
// kMaxPanned keeps larger input counts within mPositions and mRows.
void ComputeRows(Pan2D1* p, const float* v) {
    ComputePositions(p, v);
    const uint32_t rows = p->mInputsPanned < Pan2D1::kMaxPanned ? p->mInputsPanned : Pan2D1::kMaxPanned;
    for (uint32_t i = 0; i < rows; ++i)
        ComputeRow(p, p->mPositions[i], v, p->mRows[i]);
    p->mLfeGain = v[6];
}

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Pan2D1);
}

// Works out everything that stays fixed for the instance. The channel counts must be in place when
// they are read here, because the normalisation and the choice of layout follow from them.
bool Create(PlugIn* instance, const void* creationParameters) {
    auto* p = static_cast<Pan2D1*>(instance);
    PlugIn::Construct(p);
    p->mParameters = p->mSlots;
    p->mInputsPanned = Panned(FrameChannels(p->mInputChannels));
    p->mOutputsPanned = Panned(FrameChannels(p->mOutputChannels));
    const auto* params = static_cast<const Pan2D1::CreationParams*>(creationParameters);
    const float front = params ? ClampToRange(params->frontAngle, 1.0f, 89.0f, kDefaultFront) : kDefaultFront;
    const float rear = params ? ClampToRange(params->rearAngle, 91.0f, 179.0f, kDefaultRear) : kDefaultRear;
    // The conversion drops the fraction, so 1.9 selects mode 1.
    const int32_t mode =
        int32_t(params ? ClampToRange(params->normalizationMode, 0.0f, 2.0f, kDefaultMode) : kDefaultMode);
    p->mFront = DegreesToRadians(front);
    p->mRear = DegreesToRadians(rear);
    // Counts placed inputs, so a six-channel source counts as 5: mode 1 scales by 0.2 and mode 2
    // by 0.4472. The lower bound of 1 avoids a division by zero.
    const float n = float(p->mInputsPanned > 0 ? p->mInputsPanned : 1);
    p->mNormalisation =
        mode == Pan2D1::NORMALIZATIONMODE_UNIT
            ? 1.0f
            : (mode == Pan2D1::NORMALIZATIONMODE_NUM_INPUT_CHANNELS ? 1.0f / n : 1.0f / std::sqrt(n));
    const float defaults[7] = {0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f};
    for (uint32_t i = 0; i < 7; ++i) {
        p->mSlots[i].mDouble = 0.0;
        p->mSlots[i].mFloat = defaults[i];
        p->mValues[i] = defaults[i];
    }
    const float F = p->mFront, R = p->mRear;
    p->mKF = 2.0f * std::cos(F);
    // Unit vectors in the order of the Speaker enum, with positive y on the left.
    const float speakers[5][2] = {{std::cos(F), std::sin(F)},
                                  {std::cos(F), -std::sin(F)},
                                  {std::cos(R), std::sin(R)},
                                  {std::cos(R), -std::sin(R)},
                                  {1.0f, 0.0f}};
    std::memcpy(p->mSpeakers, speakers, sizeof(speakers));
    // Each call takes the speakers in the same order as kPairRows; the front pair starts at -F,
    // which is the front right speaker. Swapping the angles without the table would exchange the
    // two gains.
    PairMatrix(-F, F, p->mPairs[PAIR_FRONT]);
    PairMatrix(F, R, p->mPairs[PAIR_LEFT]);
    PairMatrix(R, kTwoPi - R, p->mPairs[PAIR_REAR]);
    PairMatrix(-R, -F, p->mPairs[PAIR_RIGHT]);
    std::memset(p->mRows, 0, sizeof(p->mRows));
    std::memset(p->mPositions, 0, sizeof(p->mPositions));
    p->mLfeGain = 0.0f;
    return true;
}

// Adds input x to output y with gain from old to new: the first input of a
// channel copies, the others add.
void Apply(float* y, const float* x, float oldGain, float newGain, bool ramp, bool first) {
    // The first input overwrites the output, so the buffer needs no clearing, but that call must
    // come before the adding ones. Without a ramp oldGain is ignored.
    if (ramp) {
        const float step = (newGain - oldGain) / float(kGainRampSamples);
        if (first)
            CopyWithGainRamp(y, x, oldGain, step, kFrameSamples);
        else
            MixWithGainRamp(y, x, oldGain, step, kFrameSamples);
    } else if (first) {
        ScaledCopy(y, x, newGain, kFrameSamples);
    } else {
        ScaledAdd(y, x, newGain, kFrameSamples);
    }
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool firstFrame) {
    auto* p = static_cast<Pan2D1*>(instance);
    float v[7];
    ReadValues(p, v);
    bool same = true;
    for (uint32_t i = 0; i < 7; ++i)
        same = same && v[i] == p->mValues[i];
    float oldRows[Pan2D1::kMaxPanned][5];
    float oldLfe = p->mLfeGain;
    // Saved before ComputeRows overwrites the rows, as these are the gains a ramp starts from.
    std::memcpy(oldRows, p->mRows, sizeof(oldRows));
    bool ramp = false;
    if (same) {
        // On the first frame the values can equal the defaults in mValues while the rows are still
        // zero from Create, so the comparison alone would leave the output silent.
        if (firstFrame) ComputeRows(p, v);
        std::memcpy(oldRows, p->mRows, sizeof(oldRows));
        oldLfe = p->mLfeGain;
    } else {
        ComputeRows(p, v);
        std::memcpy(p->mValues, v, sizeof(v));
        // A change on the first frame takes effect at once, since no earlier output exists to fade
        // from.
        ramp = !firstFrame;
    }

    const BufferSet* in = context->GetInput();
    BufferSet* out = context->GetOutput();
    const uint32_t outputs = FrameChannels(p->mOutputChannels);
    const uint32_t inputs = FrameChannels(p->mInputChannels);
    const uint32_t panned = p->mInputsPanned < Pan2D1::kMaxPanned ? p->mInputsPanned : Pan2D1::kMaxPanned;
    // Maps output channels to row entries. Four outputs pass over entry 1, which feeds the second
    // of six channels.
    static const uint32_t kSix[5] = {0, 1, 2, 3, 4};
    static const uint32_t kFour[4] = {0, 2, 3, 4};
    static const uint32_t kTwo[2] = {0, 1};
    const uint32_t* rows = outputs == 6 ? kSix : (outputs == 4 ? kFour : kTwo);
    // No placed inputs means no written outputs; the clearing loop then silences all of them.
    const uint32_t placed =
        panned == 0 ? 0 : (outputs == 6 ? 5 : (outputs == 4 ? 4 : (outputs == 2 ? 2 : 0)));
    for (uint32_t j = 0; j < placed; ++j) {
        uint32_t i = 0;
        if (!ramp && panned >= 2) {
            // The first two inputs in one pass, with the bits of a copy and an add.
            ScaledSum(out->GetChannel(j), in->GetChannel(0), p->mRows[0][rows[j]], in->GetChannel(1),
                      p->mRows[1][rows[j]], kFrameSamples);
            // Inputs 0 and 1 are already in the output, so the loop goes on from 2 and only adds.
            // With five placed inputs it handles 2, 3 and 4.
            i = 2;
        }
        for (; i < panned; ++i)
            Apply(out->GetChannel(j), in->GetChannel(i), oldRows[i][rows[j]], p->mRows[i][rows[j]], ramp,
                  i == 0);
    }
    uint32_t cleared = placed;
    if (outputs == 6 && panned > 0) {
        // A six-channel source feeds the LFE from its own sixth channel alone. Any other source
        // sends the sum of its placed inputs there, all with the same gain.
        if (inputs == 6)
            Apply(out->GetChannel(5), in->GetChannel(5), oldLfe, p->mLfeGain, ramp, true);
        else if (!ramp && panned >= 2) {
            ScaledSum(out->GetChannel(5), in->GetChannel(0), p->mLfeGain, in->GetChannel(1), p->mLfeGain,
                      kFrameSamples);
            for (uint32_t i = 2; i < panned; ++i)
                Apply(out->GetChannel(5), in->GetChannel(i), oldLfe, p->mLfeGain, false, false);
        } else
            for (uint32_t i = 0; i < panned; ++i)
                Apply(out->GetChannel(5), in->GetChannel(i), oldLfe, p->mLfeGain, ramp, i == 0);
        // Channel 5 has been written by now, so the clearing loop must not touch it.
        cleared = 6;
    }
    for (uint32_t j = cleared; j < outputs; ++j)
        std::memset(out->GetChannel(j), 0, kFrameSamples * sizeof(float));
    context->SwapBuffers();
    return 1;
}

// Any input count is accepted for 2, 4 or 6 outputs; an end pair closes the list.
const int8_t kChannelConfiguration[] = {kChannelsAny, 2, kChannelsAny, 4,
                                        kChannelsAny, 6, kChannelsEnd, kChannelsEnd};

// Three creation parameters, then the seven attributes in the order of their slots. The limits
// match the clamps in Create and ReadValues.
const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, 1.0, 89.0, {0, 0}},         // frontAngle
    {0, RANGE_FLOAT, 91.0, 179.0, {0, 0}},       // rearAngle
    {0, RANGE_INTEGER, 0.0, 2.0, {0, 0}},        // normalizationMode
    {0, RANGE_FLOAT, -FLT_MAX, FLT_MAX, {0, 0}}, // pan angle
    {0, RANGE_FLOAT, -FLT_MAX, FLT_MAX, {0, 0}}, // pan distance
    {0, RANGE_FLOAT, 0.0, FLT_MAX, {0, 0}},      // pan size
    {0, RANGE_FLOAT, -FLT_MAX, FLT_MAX, {0, 0}}, // pan twist
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},          // centre level
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},          // main level
    {0, RANGE_FLOAT, 0.0, 1.0, {0, 0}},          // LFE level
};

// The last number of each entry is the mode value that Create compares against.
const EnumValueHelp kModeValues[] = {
    {"NORMALIZATIONMODE_UNIT", "None", "The contributions of the input channels are added.", 0},
    {"NORMALIZATIONMODE_NUM_INPUT_CHANNELS", "Num Input Channels",
     "The sum is scaled by 1/N (correlated inputs).", 1},
    {"NORMALIZATIONMODE_SQRT_NUM_INPUT_CHANNELS", "Square Root Num Input Channels",
     "The sum is scaled by 1/sqrt(N) (uncorrelated inputs).", 2},
};

const EnumHelp kMode = {"Normalization mode", "How the input channels' contributions are scaled.", 3,
                        kModeValues};

// The ranges shown here are narrower than those accepted: the angle is listed as 0 to 360 and the
// distance as -1000 to 1000, while ReadValues takes any finite float for both.
const ParameterHelp kParameterHelp[] = {
    {"frontAngle", "Front angle", "Angle of the front speakers from straight ahead.", "degrees", 45.0, 1.0,
     89.0, nullptr, 0},
    {"rearAngle", "Rear angle", "Angle of the rear speakers from straight ahead.", "degrees", 135.0, 91.0,
     179.0, nullptr, 0},
    {"normalizationMode", "Normalization mode", "How the input channels' contributions are scaled.", "N/A",
     2.0, 0.0, 2.0, &kMode, 0},
    {"ATTRIBUTE_SETPANANGLE", "Pan angle", "Direction, clockwise from 0 (straight ahead) to 360.", "degrees",
     0.0, 0.0, 360.0, nullptr, 0},
    {"ATTRIBUTE_SETPANDISTANCE", "Pan distance",
     "0 spreads the sound evenly around the listener; 1 is sharpest.", "N/A", 1.0, -1000.0, 1000.0, nullptr,
     0},
    {"ATTRIBUTE_SETPANSIZE", "Pan size", "Distance of each input channel from the sound's location.", "N/A",
     1.0, 0.0, 1000.0, nullptr, 0},
    {"ATTRIBUTE_SETPANTWIST", "Pan twist", "Rotates the input channels about the sound's location.",
     "degrees", 0.0, 0.0, 360.0, nullptr, 0},
    {"ATTRIBUTE_SETCENTERLEVEL", "Center level",
     "As it falls, the centre hands its portion to the front pair.", "linear", 1.0, 0.0, 1.0, nullptr, 0},
    {"ATTRIBUTE_SETMAINLEVEL", "Main level", "Scales all speakers but the LFE.", "linear", 1.0, 0.0, 1.0,
     nullptr, 0},
    {"ATTRIBUTE_SETLFELEVEL", "LFE level", "Level of the LFE output.", "linear", 0.0, 0.0, 1.0, nullptr, 0},
};

// The 10 counts the entries of kParameterHelp, three for creation and seven attributes.
const PlugInHelp kHelp = {"Pans a source of 1, 2, 4 or 6 channels onto 2, 4 or 6 speakers.", kParameterHelp,
                          10, nullptr, 0};

// The 3 and 7 in the flags follow the same split as kRanges, so a new parameter changes both.
PlugInDescriptor gDescriptor = {
    .mName = "Pan2D1",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('P', 'n', '2', '1'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 3, 7, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// The local static makes the registration happen once, on the first call, before any caller
// receives the descriptor.
PlugInDescriptor* Pan2D1::GetDescriptor() {
    // Touches only its own state and the frame: may run beside other voices.
    static const bool registered = RegisterLaneProcess(&gDescriptor, ProcessLanesInTurn);
    (void)registered;
    return &gDescriptor;
}

const PlugInHelp* Pan2D1::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
