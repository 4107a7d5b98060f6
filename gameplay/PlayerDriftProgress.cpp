/*
 * Scores a player's drifting as a series of combos. Update judges from the car's state whether it
 * is drifting, opens a combo, adds raw score and bonuses to the current record, and on an end
 * request has BankCombo turn that record into points. Banked records are filed by pass and
 * section, and Recompute rebuilds the totals, bests and averages from them. Raw score counts five
 * to a point, while totals are in points; the maximum score converts between points and displayed
 * values. Reset must come before a run, and after FinalizeScore further updates are ignored.
 */
#include "gameplay/PlayerDriftProgress.h"

#include "core/Math.h"
#include "game/events/Events.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/RaceServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// These two are shared by all PlayerDriftProgress objects. Entry 0 scales the conversions between
// points and values; the other entries are just stored and handed back here.
uint32_t driftMaxScore[PlayerDriftProgress::kSections] = {};
uint8_t driftUseSections = 0;

// Angles are measured in turns, so 9 degrees become about 0.025.
constexpr float kDegreesToTurns = 0.00277778f;
constexpr float kMinDriftSpeed = 5.0f;
constexpr float kFullAngle = 0.11111119f; // 40 degrees in turns
constexpr float kLimiterWindow = 2.0f;
constexpr float kLongDrift = 15.0f;
constexpr float kFastEntryMph = 75.0f;
constexpr int kFeedbackDataValue = 3050;
const Hermes::PortKey kDriftPort{"PlayerDriftProgress"};

// Converting a non-finite or out-of-range double to int is undefined, so the first becomes 0 and
// the second is clamped. The bound is 2^31 - 128, the largest float below 2^31.
int Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(v, -2147483520.0, 2147483520.0));
}

// A language text used as a format for one whole number: used as a format
// only when it holds exactly one integer conversion (and "%%" escapes);
// otherwise the number follows the text.
void FormatValue(char* out, size_t size, const char* text, int value) {
    if (text == nullptr) text = "";
    int conversions = 0;
    bool usable = true;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && std::strchr("-+ 0", *p) != nullptr)
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p != 'd' && *p != 'i') usable = false;
        ++conversions;
        // A text ending inside a conversion stops here; the loop's own step would otherwise move
        // past the terminator.
        if (*p == '\0') break;
    }
    if (usable && conversions == 1)
        std::snprintf(out, size, text, value);
    else if (conversions == 0)
        std::snprintf(out, size, "%s %d", text, value);
    else
        std::snprintf(out, size, "%d", value);
}

} // namespace

void PlayerDriftProgress::SetMaxScore(int section, uint32_t score) {
    if (section >= 0 && section < kSections) driftMaxScore[section] = score;
}
uint32_t PlayerDriftProgress::GetMaxScore(int section) {
    return section >= 0 && section < kSections ? driftMaxScore[section] : 0;
}
void PlayerDriftProgress::SetUseSections(uint8_t use) {
    driftUseSections = use;
}
uint8_t PlayerDriftProgress::GetUseSections() {
    return driftUseSections;
}
// Turns section use off, whereas Reset turns it on.
void PlayerDriftProgress::ResetTables() {
    std::fill(std::begin(driftMaxScore), std::end(driftMaxScore), 0u);
    driftUseSections = 0;
}

// Scales a displayed value by the maximum score. With a maximum of 1000 and a scale of 500, a
// value of 100 would be 200 points; with no maximum set the result is 0.
int PlayerDriftProgress::PointsForValue(float v) {
    return Trunc(double(v) * double(driftMaxScore[0]) / double(GetValueScale()));
}

// The inverse of PointsForValue, without its truncation. The test for a maximum above 0 avoids a
// division by zero.
float PlayerDriftProgress::ValueForPoints(float p) {
    const float m = float(driftMaxScore[0]);
    return m > 0.0f ? p / m * GetValueScale() : 0.0f;
}

void PlayerDriftProgress::Reset() {
    mResetRequest = mComboActive = mFinalised = mInSection = mDriftingLast = 0;
    mOffRoadWarned = mCleanRunGiven = mLimiterGiven = mLimiterLast = mLimiterArmed = mFastEntryGiven = 0;
    mSectionId = 0;
    // Entering section 0 adds one, so the first such entry starts pass 0.
    mPassNumber = -1;
    mDirection = 0;
    mSinceChange = mHoldOff = mWrongWayHold = mNotDrifting = mSectionValue = mLimiterTime = 0.0f;
    mLastPosition = Vector3{};
    // Overwrites the shared switch, so a caller that wants drifting scored outside sections must
    // call SetUseSections after this. The maximum scores are kept.
    driftUseSections = 1;
    mCombos.clear();
    // Update, BankCombo and the combo getters work on a current record, so one must exist before
    // the first drift.
    mCombos.emplace_back();
    mTotal = mAverageScore = mWrongWayEnds = mOtherEnds = mBonusTotal = 0;
    mAverageDistance = mAverageTime = 0.0f;
    mBest = mLongestTime = mLongestDistance = DriftComboRecord{};
    mHasBest = false;
    mSections.clear();
    mPassTotals.clear();
    mSectionTotals.clear();
    lastFlasherText = 0;
}

// Section 0 marks the start of a pass; the other ids stay within the pass already running.
void PlayerDriftProgress::EnterSection(int id, float value) {
    mInSection = 1;
    mSectionId = id;
    mSectionValue = value;
    if (id == 0) ++mPassNumber;
}

void PlayerDriftProgress::ExitSection(int /*id*/) {
    // A combo under way is not ended here. Update ends it at the next change of drift direction
    // outside a section, or for its usual reasons.
    mInSection = 0;
}

// Raw score is divided by 5 and the rest dropped: 1237 shows as 247 points.
int PlayerDriftProgress::GetComboPoints() const {
    return mCombos.empty() ? 0 : int(Current().entries.back() / 5u);
}

int PlayerDriftProgress::GetComboMultiplier() const {
    if (!mComboActive) return 1;
    const DriftComboRecord& c = Current();
    // With three entries and a flagged section worth 2.5, the multiplier is 3 + 2 = 5.
    return int(c.entries.size()) + (c.sectionFlag != 0 ? Trunc(mSectionValue) : 0);
}

float PlayerDriftProgress::GetTotalValue() const {
    // Both parts are converted before rounding up, so their fractions are added and not rounded
    // separately.
    return std::ceil(ValueForPoints(float(GetComboPoints())) + ValueForPoints(float(mTotal)));
}

int PlayerDriftProgress::GetSectionTotal(int pass, int section) const {
    const auto it = mSectionTotals.find({pass, section});
    return it != mSectionTotals.end() ? it->second : 0;
}

int PlayerDriftProgress::GetPassTotal(int pass) const {
    const auto it = mPassTotals.find(pass);
    return it != mPassTotals.end() ? it->second : 0;
}

void PlayerDriftProgress::Flash(const DriftCarState& car, uint32_t text, int value, int priority) {
    // Remembered even when the car has no player number and nothing is shown.
    lastFlasherText = text;
    if (car.player < 0) return;
    FormatValue(mFlasherText, sizeof mFlasherText, RaceWorldService::Get().GetLanguageText(text), value);
    EFlasherGeneric::Post(car.player, mFlasherText, 0u, kFlasherId, 1, 1, priority);
}

// Runs in a fixed order: timers, faults in driving, drift test, combo start or swing, then
// bonuses, scoring and banking. The last three need a car with an AI driver component. A combo
// opened in this call can score in the same call, and one asked to end scores no drift in it.
void PlayerDriftProgress::Update(float dt, const DriftCarState& car) {
    if (mFinalised) return;
    if (!std::isfinite(dt)) dt = 0.0f;
    mHoldOff -= dt;
    mWrongWayHold -= dt;
    // A wheel gets a smaller angle to start a drift, 5 degrees against 9, and a longer pause
    // before the combo ends.
    const float threshold = (car.wheel ? 5.0f : 9.0f) * kDegreesToTurns;
    const float grace = car.wheel ? 5.0f : 1.5f;

    bool wrongWay = false;
    if (mWrongWayHold <= 0.0f && car.onRoad) {
        const float s = car.aiDriving ? -1.0f : 1.0f;
        const Vector3& r = car.roadDirection;
        const Vector3& f = car.forward;
        // For unit vectors, -0.7 is a heading about 134 degrees away from the road's direction.
        // The hold set below keeps the test from firing again, and drifting from counting, until
        // 1.0 of time has passed.
        if (s * (r.x * f.x + r.y * f.y + r.z * f.z) < -0.7f) {
            wrongWay = true;
            mWrongWayHold = 1.0f;
        }
    }
    const bool offRoad = car.offRoadMeasure > car.offRoadLimit;
    bool backwards = false;
    if (car.isRacer) {
        // One unit of race length as a percentage: for a length of 5000 it is 0.02, so a racer
        // whose best is 50 counts as going backwards below 49.98. Without a length, 0.2 is used.
        const float metre = car.raceLength > 0.0f ? 100.0f / car.raceLength : 0.2f;
        backwards =
            car.completion < 0.1f || car.completion < std::clamp(car.bestCompletion - metre, 0.0f, 100.0f);
    }
    const float angle = std::isfinite(car.angle) ? car.angle : 0.0f;
    const float speed = std::isfinite(car.speed) ? car.speed : 0.0f;
    // Kept apart from drifting because a change of direction is noticed even while a hold is
    // running.
    const bool angleAbove = std::fabs(angle) > threshold && speed > kMinDriftSpeed;
    const int direction = angle > 0.0f ? 1 : 2;
    const bool drifting = angleAbove && mHoldOff <= 0.0f && mWrongWayHold <= 0.0f;

    bool endRequest = false;
    if (mComboActive) {
        // Any drifting update clears the pause, so short gaps inside the grace time do not break a
        // combo.
        mNotDrifting = drifting ? 0.0f : mNotDrifting + dt;
        endRequest = wrongWay || offRoad || backwards || mNotDrifting >= grace;
        DriftComboRecord& c = Current();
        bool changed = false;
        if (angleAbove && direction != mDirection && c.entries.back() > 0u) {
            // With sections in use, a swing to the other side after leaving the section ends the
            // combo instead of extending it.
            if (driftUseSections == 1 && !mInSection) {
                endRequest = true;
            } else if (mSinceChange > 0.0f) {
                c.previousSegmentTime = c.segmentTime;
                c.segmentTime = 0.0f;
                mSinceChange = 0.0f;
                mDirection = direction;
                changed = true;
            }
        }
        if (!changed) mSinceChange += dt;
    } else if (drifting && (mInSection || driftUseSections == 0)) {
        mComboActive = 1;
        mSinceChange = mNotDrifting = 0.0f;
        mDirection = direction;
        // The combo is filed under the section and pass where it began, even if it ends in
        // another.
        Current().sectionId = mSectionId;
        Current().passNumber = mPassNumber;
    }

    if (car.hasAIDriver) {
        const bool driftStart = drifting && !mDriftingLast;
        if (!mLimiterGiven) {
            // Arms when the limiter comes on while not drifting. A drift must then start within
            // 2.0 of time in an active combo; starting it off the road or backwards uses up the
            // attempt without a bonus.
            if (car.limiter && !mLimiterLast && !drifting) {
                mLimiterArmed = 1;
                mLimiterTime = 0.0f;
            } else if (mLimiterArmed) {
                mLimiterTime += dt;
                if (mLimiterTime > kLimiterWindow) mLimiterArmed = 0;
            }
            if (mLimiterArmed && driftStart && mComboActive) {
                if (!offRoad && !backwards) {
                    // Multiplied by 5 because the record holds raw score; max keeps a negative
                    // result from wrapping to a huge unsigned number.
                    AddRaw(uint32_t(std::max(0, 5 * PointsForValue(100.0f))));
                    mLimiterGiven = 1;
                    Flash(car, kLimiterText, 100, 2);
                }
                mLimiterArmed = 0;
            }
            mLimiterLast = car.limiter ? 1 : 0;
        }
        // Must precede the clean run test, so that leaving the road in this very update already
        // denies that bonus.
        if (offRoad && !mOffRoadWarned) {
            mOffRoadWarned = 1;
            Flash(car, kOffRoadText, 0, 2);
        }
        if (!mCleanRunGiven && car.driverCompletion > 90.0f && !mOffRoadWarned) {
            mCleanRunGiven = 1;
            // Added in points, without the factor of 5, since it goes past the combo straight into
            // the total. Recompute brings it into mTotal.
            mBonusTotal += PointsForValue(200.0f);
            Recompute();
            Flash(car, kCleanRunText, 200, 2);
        }
        if (mComboActive && !car.aiDriving && !offRoad && !backwards && drifting && !endRequest) {
            DriftComboRecord& c = Current();
            c.driftTime += dt;
            c.segmentTime += dt;
            // Grows with the time held on this side plus half of the previous swing: 2.0 before
            // and 1.0 now weigh 2.0. Drifting requires a speed above 5, so pow never gets a
            // negative base.
            const double raw = double(c.previousSegmentTime * 0.5f + c.segmentTime) * double(dt) *
                               std::pow(double(speed), 1.65) *
                               double(RampFloat(std::fabs(angle), 0.0f, kFullAngle)) * 10000.0;
            const float factor = std::isfinite(car.speedRatingFactor) ? car.speedRatingFactor : 1.0f;
            // Truncated before and after the rating factor, so a fraction below one raw unit is
            // lost in each step.
            const int scaled = Trunc(double(Trunc(raw)) * double(factor));
            if (scaled > 0) AddRaw(uint32_t(scaled));
            if (c.driftTime > kLongDrift && !c.longDriftBonus) {
                c.longDriftBonus = 1;
                AddRaw(uint32_t(std::max(0, 5 * PointsForValue(250.0f))));
                Flash(car, kLongDriftText, 250, 2);
            }
            // Judged on the first update of a drift and given once per Reset. 2.237 turns metres
            // per second into miles per hour, so 75 is reached at about 33.5.
            if (!mFastEntryGiven && driftStart && speed * 2.237f > kFastEntryMph) {
                mFastEntryGiven = 1;
                AddRaw(uint32_t(std::max(0, 5 * PointsForValue(250.0f))));
                Flash(car, kFastEntryText, 250, 2);
            }
            const float dx = car.position.x - mLastPosition.x, dy = car.position.y - mLastPosition.y,
                        dz = car.position.z - mLastPosition.z;
            const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (std::isfinite(moved)) c.distance += moved;
        }
        if (endRequest) {
            DriftComboRecord& c = Current();
            // Wrong way takes precedence when several reasons hold together. Without either, the
            // reason stays open and BankCombo marks a plain end.
            if (wrongWay)
                c.endReason = DriftComboRecord::kWrongWay;
            else if (offRoad || backwards)
                c.endReason = DriftComboRecord::kOffRoad;
            BankCombo();
            mSinceChange = mNotDrifting = 0.0f;
            mComboActive = 0;
        }
        mDriftingLast = drifting ? 1 : 0;
        // Updated also when not drifting, so the distance of a later drift does not include the
        // road driven in between.
        mLastPosition = car.position;
        mResetRequest = 0;
    }
}

void PlayerDriftProgress::BankCombo() {
    DriftComboRecord& c = Current();
    if (c.endReason == DriftComboRecord::kWrongWay) ++mWrongWayEnds;
    if (c.endReason == DriftComboRecord::kOpen) c.endReason = DriftComboRecord::kEnded;
    // Rounds raw score down to a multiple of 5. Starting from nothing banked, 1237 becomes 1235,
    // and with three entries the score is 247 * 3 = 741.
    c.banked += 5 * int32_t(c.entries.back() / 5u);
    if (c.banked != 0) {
        c.score = c.banked / 5 * int32_t(c.entries.size());
        mTotal += c.score;
        mSections[c.passNumber][c.sectionId].push_back(c);
        Recompute();
    }
    // Comes last, after the finished record has been copied into its section. A combo worth
    // nothing is not filed, but still gives way to a fresh record.
    mCombos.emplace_back();
}

// Banks what the current combo has earned so far; a second call does nothing, so the score cannot
// be counted twice.
void PlayerDriftProgress::FinalizeScore() {
    if (mFinalised) return;
    BankCombo();
    mFinalised = 1;
}

// Rebuilds everything from the filed records instead of adjusting sums, so it can be called at any
// time with the same result. Clean run bonuses enter the total but not the averages.
void PlayerDriftProgress::Recompute() {
    int64_t total = 0, count = 0;
    double distance = 0.0, time = 0.0;
    mHasBest = false;
    mPassTotals.clear();
    mSectionTotals.clear();
    for (const auto& [pass, sections] : mSections) {
        int32_t passTotal = 0;
        for (const auto& [section, records] : sections) {
            int32_t sectionTotal = 0;
            for (const DriftComboRecord& r : records) {
                sectionTotal += r.score;
                ++count;
                // The first record takes all three places, which is why mHasBest is set after the
                // three tests. On a tie the record visited later wins.
                if (!mHasBest || r.score >= mBest.score) mBest = r;
                if (!mHasBest || r.driftTime >= mLongestTime.driftTime) mLongestTime = r;
                if (!mHasBest || r.distance >= mLongestDistance.distance) mLongestDistance = r;
                mHasBest = true;
                distance += r.distance;
                time += r.driftTime;
            }
            mSectionTotals[{pass, section}] = sectionTotal;
            passTotal += sectionTotal;
        }
        mPassTotals[pass] = passTotal;
        total += passTotal;
    }
    if (count > 0) {
        mAverageScore = int32_t(total / count);
        mAverageDistance = float(distance / double(count));
        mAverageTime = float(time / double(count));
    } else {
        mAverageScore = 0;
        mAverageDistance = mAverageTime = 0.0f;
    }
    // Summed in 64 bits and clamped, so a very large score stops at the int32 limit instead of
    // wrapping.
    mTotal = int32_t(std::clamp<int64_t>(total + mBonusTotal, INT32_MIN, INT32_MAX));
}

// Compares the standing, open combo included, with the given percentage of the maximum score. At
// 50 percent of 1000 the expectation is worth 500 points: a standing near 450 points is 0.9 of it
// and rates 2. 1 is the best rating and 4 the worst.
int PlayerDriftProgress::RatingFor(float percent) const {
    const float m = float(driftMaxScore[0]);
    const float p = std::isfinite(percent) ? std::clamp(percent / 100.0f, 0.0f, 1.0f) : 0.0f;
    const float expected = ValueForPoints(float(Trunc(double(m) * double(p))));
    const float current = std::ceil(GetComboValue() + ValueForPoints(float(mTotal)));
    if (current >= 1.1f * expected) return 1;
    if (current >= 0.8f * expected) return 2;
    if (current >= 0.5f * expected) return 3;
    return 4;
}

// Returns 0, with no text or sound, unless the vehicle is a player's with a racer in the current
// race and the data value is 0. Otherwise the rating from 1 to 4 picks both the text and the
// sound.
int PlayerDriftProgress::EvaluateFeedback(int /*id*/, float percent, ISimable* vehicle) {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || vehicle == nullptr) return 0;
    const HSIMABLE handle = vehicle->GetInstanceHandle();
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    if (!vehicles.IsPlayer(handle) || race->GetRacerInfo(handle) == nullptr) return 0;
    if (RaceWorldService::Get().GetDataValue(kFeedbackDataValue) != 0) return 0;
    const int rating = RatingFor(percent);
    DriftCarState car;
    car.player = vehicles.PlayerNumber(handle);
    Flash(car, kRatingTexts[rating - 1], 0, 3);
    Hermes::MMiscSound sound;
    sound.SoundID = rating;
    sound.Send(kDriftPort);
    return rating;
}
