/*
 * Draws the car gauges by turning car and HUD data into scripts, sizes, rotations and text on FE
 * objects. Constructors look the objects up once, and the updates then tolerate some optional ones
 * being absent. The tachometer needs Reset before its figures mean anything: it binds the command
 * to the player and fixes the scale, piece count and red range that Update draws with. Its two
 * message handlers rate shifts and launches from the values the command already holds, without
 * executing it again. The boost gauge likewise takes its maximum in Reset, while the nitrous and
 * wheel gauges work from Update alone.
 */
#include "frontend/engine/hud/HudGauges.h"

#include "ai/IInput.h"
#include "core/Hash.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/hud/HudFlashers.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint32_t kShiftZoneIn = 0xFE0ADD8Cu;
constexpr uint32_t kShiftZoneOut = 0xBE67CD83u;
constexpr uint32_t kRedPieceOff = 0x120A9D6Du;
constexpr uint32_t kRedPieceOn = 0x44681736u;
constexpr uint32_t kKmhLabel = 0x6127965Bu;
constexpr uint32_t kMphLabel = 0x61279EDDu;
constexpr uint32_t kReadyText = 0xD51E0499u;
constexpr uint32_t kShiftPerfect = 0x3A9DFE6Bu;
constexpr uint32_t kShiftGood = 0x9DAD790Bu;
constexpr uint32_t kLaunchPerfect = 0x52F0FDCEu;
constexpr uint32_t kLaunchGood = 0x90B2FB4Eu;
constexpr uint32_t kLaunchPoor = 0x96F3E20Au;
constexpr uint32_t kNitrousText = 0xF38D034Bu;
constexpr uint32_t kNitrousBar = 0x6642F96Cu;
constexpr uint32_t kWheelOff = 0x7970B957u;
// Indexed by the gearbox's gear number, so 0 is reverse, 1 is neutral and 2 is first gear. The
// comparisons with gear 1 further down therefore mean neutral.
constexpr const char* kGearNames[10] = {"R", "N", "1", "2", "3", "4", "5", "6", "7", "8"};

using HudData::IsDragKind;
using HudData::SettingsOf;

using HudData::Face;

void SetScript(FEObject* object, const char* name, bool restart = true) {
    FEngSetScript(object, StringHash(name), restart);
}

} // namespace

// --- the tachometer

DigitalTachometer::DigitalTachometer(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    // Objects are named from 1 but stored from 0: REVPIECE_1 is mRevPieces[0].
    for (int i = 0; i < kMaxPieces; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "REVPIECE_%d", i + 1);
        mRevPieces[i] = Find(StringHash(name));
    }
    AddGroupObjects(Find(StringHash("MAIN_TAC_GAUGE")));
    // The group itself is returned although only its leaves join the list, so a script can be set
    // on the whole group.
    mReadyGroup = AddGroupObjects(Find(StringHash("READY_GROUP")));
    mGear = Find(StringHash("GEAR_GROUP"));
    mSpeed = Find(StringHash("SPEED_TEXT"));
    mUnits = Find(StringHash("KMH_GROUP"));
    mLights[0] = Find(StringHash("DRIVERASSIST_LIGHT_ABS"));
    mLights[1] = Find(StringHash("DRIVERASSIST_LIGHT_ESC"));
    mLights[2] = Find(StringHash("DRIVERASSIST_LIGHT_TC"));
    mDrag = IsDragKind(HudData::RaceKind());
    // mShiftZone stays null outside this case, and Update uses that null to skip the shift zone
    // drawing.
    if (mDrag && HudData::Int(3035, -1) == 0) {
        mShiftZone = Find(StringHash("SHIFT_ZONE"));
        AddGroupObjects(Find(StringHash("SHIFT_ZONE_GROUP")));
    }
    mShiftedUpSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<DigitalTachometer, &DigitalTachometer::HearShiftedUp>(
            this, Hermes::MShiftedUp::kKind),
        Hermes::Ports::kFrontend);
    mDragLaunchSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<DigitalTachometer, &DigitalTachometer::HearDragLaunch>(
            this, Hermes::MDragLaunch::kKind),
        Hermes::Ports::kFrontend);
}

DigitalTachometer::~DigitalTachometer() {
    // The subscriptions hold this object's address, so they must end before it goes away.
    Hermes::Handler::Unsubscribe(mShiftedUpSubscription);
    Hermes::Handler::Unsubscribe(mDragLaunchSubscription);
}

// Picks the smallest scale that holds the limit: 7500 gives 8000 and 8001 gives 10000. Anything
// above 10000 gives 12000, even a limit beyond 12000.
int DigitalTachometer::ScaleFor(float rpmLimit) {
    if (rpmLimit <= 8000.0f) return 8000;
    if (rpmLimit <= 10000.0f) return 10000;
    return 12000;
}

// 4000 rpm on 41 pieces and a scale of 8000 is 20.5, so piece 20. The result can lie outside the
// piece array, from -1 to kMaxPieces + 1, so compare it with indices but do not index with it.
int DigitalTachometer::PieceOf(int pieces, float rpm, int scale) {
    const float piece = float(pieces) * rpm / float(scale);
    // A wild value (NaN, a huge rpm) lights nothing or everything rather
    // than overflowing.
    if (!(piece > -1.0f)) return -1;
    if (piece >= float(kMaxPieces + 1)) return kMaxPieces + 1;
    return int(piece);
}

// A missing engine leaves limit and redline at 0. Reset then picks the 8000 scale and puts both
// piece marks at 0, so Update switches every piece in use OFF.
void DigitalTachometer::ReadCar(IPlayer* player) {
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    IEngine* engine = Face<IEngine>(simable);
    ITransmission* gearbox = Face<ITransmission>(simable);
    mRpmLimit = engine != nullptr ? engine->GetMaxRPM() : 0.0f;
    mRedline = engine != nullptr ? engine->GetRedline() : 0.0f;
    mGearCount = gearbox != nullptr ? gearbox->GetTopGear() : 0;
}

void DigitalTachometer::QueueMessage(uint32_t hash) const {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(hash, GetPackageName(), nullptr);
}

void DigitalTachometer::Reset(IPlayer* player, int) {
    if (player == nullptr) return;
    mPlayer = player;
    mTach.Init(player);
    // Must come before the scale and piece marks below, which are worked out from the limit and
    // redline read here.
    ReadCar(player);
    const int settings = SettingsOf(player, GetPlayerNumber());
    QueueMessage(FEHashString(HudData::Int(2034, settings) != 0 ? "USE_BIG_SHIFT_INDICATOR"
                                                                : "NO_BIG_SHIFT_INDICATOR"));
    // The long 55-piece bar needs all three conditions; any other combination uses 41 pieces.
    mPieces = HudData::Int(3057, -1) == 3 && HudData::Int(2035, settings) == 0 && HudData::Int(3035, -1) == 0
                  ? kMaxPieces
                  : kPieces;
    mScale = ScaleFor(mRpmLimit);
    // Rounds up and holds the result to 0..kMaxPieces; a NaN fails the comparison and gives 0.
    // With 41 pieces and a scale of 8000, a redline of 7000 is 35.875, so piece 36, and a limit of
    // 7500 is 38.4, so piece 39.
    auto ceilPiece = [&](float value) {
        const float piece = std::ceil(value);
        return piece > 0.0f ? int(std::min(piece, float(kMaxPieces))) : 0;
    };
    mRedlinePiece = ceilPiece(mRedline / float(mScale) * float(mPieces));
    mLimitPiece = ceilPiece(float(mPieces) * mRpmLimit / float(mScale));
    QueueMessage(FEHashNumbered("RPM_TEMPLATE_%d", mScale));
    // Without a simable, the racer and the waiting flag keep their earlier values.
    if (ISimable* simable = player->GetSimable()) {
        GRaceStatus* race = GRaceStatus::Get();
        mRacer = race != nullptr ? race->GetRacerInfo(simable->GetInstanceHandle()) : nullptr;
        mWaitingForStart = mRacer != nullptr && mRacer->GetRaceTime() <= 0.0f;
    }
}

// Rounds outwards so that partly covered pieces count. On 41 pieces and a scale of 8000, a window
// of 6000 to 6500 rpm is 30.75 to 33.3, giving 30 to 34. The ends are not held to the bar, so
// callers must clamp them before indexing.
void DigitalTachometer::WindowPieces(int* low, int* high) const {
    *low = int(std::floor(float(mPieces) * mTach.mShiftLow / float(mScale)));
    *high = int(std::ceil(float(mPieces) * mTach.mShiftHigh / float(mScale)));
}

void DigitalTachometer::Update(IPlayer*) {
    mTach.Execute();
    const bool dragMode = HudData::Int(3057, -1) == 3;
    if (dragMode && mWaitingForStart && (mRacer == nullptr || mRacer->GetRaceTime() <= 0.0f)) {
        FEngSetLanguageHash(Find(kReadyText), FEHashUpper("HUD_READY"));
        SetScript(mReadyGroup, "SHOW");
        // Clearing the flag makes the ready text appear once per reset instead of restarting its
        // script every frame.
        mWaitingForStart = false;
    }
    const int rpm = PieceOf(mPieces, mTach.mEngineSpeed, mScale);
    int low = 0;
    int high = 0;
    WindowPieces(&low, &high);
    const int pieces = std::min(mPieces, kMaxPieces);
    // Pieces fall into three ranges: below the redline here, past the limit in the next loop, and
    // the red ones between them at the end of Update. The reading's own piece is lit too, so piece
    // 20 lights indices 0 to 20.
    for (int i = 0; i < std::min(mRedlinePiece, pieces); ++i)
        SetScript(mRevPieces[i], rpm < i ? "INACTIVE" : "ACTIVE");
    for (int i = std::max(mRedlinePiece, mLimitPiece); i < pieces; ++i)
        SetScript(mRevPieces[i], "OFF");
    if (mShiftZone != nullptr)
        FEngSetScript(Find(StringHash("SHIFT_ZONE_GROUP")),
                      low <= rpm && rpm <= high ? kShiftZoneIn : kShiftZoneOut, true);
    const int kind = HudData::RaceKind();
    const bool drag = IsDragKind(kind);
    if (drag || mTach.mFlags[2]) {
        // The redline test comes first and wins over the window. In top gear there is nothing to
        // shift up to, so the window does not count as GOOD there.
        const char* indicator = rpm >= mRedlinePiece ? "SHIFT_INDICATOR_HIGH"
                                : low <= rpm && rpm <= high && mTach.mGear != mGearCount
                                    ? "SHIFT_INDICATOR_GOOD"
                                    : "SHIFT_INDICATOR_LOW";
        QueueMessage(FEHashString(indicator));
    }
    // The bounds are the largest floats that still fit an int, which keeps the conversion defined.
    // A NaN ends up at the lower bound.
    FEPrintfObject(mSpeed, "{0:d}", int(std::max(-2147483520.0f, std::min(mTach.mSpeed, 2147483520.0f))));
    FEPrintfObject(mUnits, "{0:s}", GetLocalizedString(mTach.mMetric ? kKmhLabel : kMphLabel));
    const int gear = mTach.mGear;
    FEPrintfObject(mGear, "{0:s}", gear >= 0 && gear < 10 ? kGearNames[gear] : "N");
    // The message goes out only when the level changes; the initial -1 makes the first real level
    // count as a change.
    if (mTach.mCarLevel != mLastCarLevel) {
        mLastCarLevel = mTach.mCarLevel;
        QueueMessage(mLastCarLevel == 3 ? 0x89067946u : mLastCarLevel == 4 ? 0x89067947u : 0x89067944u);
    }
    // The lights in the command's order of its three flags: ABS, ESC, TC.
    for (int i = 0; i < 3; ++i)
        SetScript(mLights[i], mTach.mFlags[i] ? "ON" : "OFF");
    if (drag && mShiftZone != nullptr) {
        const bool started = mRacer != nullptr && mRacer->GetRaceTime() > 0.5f;
        // The zone is hidden in neutral once the race has run for half a second, and in top gear,
        // where no upshift is left.
        if ((gear == 1 && started) || gear == mGearCount) {
            FEngSetVisible(mShiftZone, false);
        } else {
            FEngSetVisible(mShiftZone, true);
            // The window's low end sets the rotation and its width sets the value: for 30 to 34
            // these are -3 and 22.
            FEngSetRotationZ(mShiftZone, 27.0f - float(low));
            FEngSetValue(mShiftZone, 27.0f - float(high - low) - 1.0f);
            // Recolours the window's pieces over the scripts set earlier in this update, so it has
            // to run after those loops. The bounds are clamped because the window may reach past
            // either end of the bar.
            for (int i = std::max(low, 0); i <= std::min(high, pieces - 1); ++i)
                FEngSetScript(mRevPieces[i], rpm < i ? kShiftZoneOut : kShiftZoneIn, true);
        }
    }
    // Runs last, so a piece that lies in both the shift window and the red range ends up red.
    for (int i = std::max(mRedlinePiece, 0); i < std::min(mLimitPiece, pieces); ++i)
        FEngSetScript(mRevPieces[i], rpm < i ? kRedPieceOff : kRedPieceOn, true);
}

// Also guards the handlers' use of mRacer: it returns false when there is no racer, so it must
// stay the first test in them.
bool DigitalTachometer::MayRate() const {
    if (GRaceStatus::Get() == nullptr || mRacer == nullptr || !IsDragKind(HudData::RaceKind())) return false;
    // Traction control helping a part-throttle launch or shift earns no
    // rating.
    const IInput* input = Face<IInput>(mPlayer != nullptr ? mPlayer->GetSimable() : nullptr);
    return !(input != nullptr && input->GetTractionControl() != 0 && input->GetGas() <= 0.99f);
}

void DigitalTachometer::HearShiftedUp(const Hermes::Message&) {
    if (!MayRate() || mTach.mGear == 1 || !mRacer->IsStillRacing()) return;
    const int rpm = PieceOf(mPieces, mTach.mEngineSpeed, mScale);
    int low = 0;
    int high = 0;
    WindowPieces(&low, &high);
    // With a window of 30 to 34, pieces 30 to 34 are perfect, and 28, 29, 35 and 36 are good.
    // Anything further out shows no flasher.
    if (low <= rpm && rpm <= high)
        PostGenericFlasherByHash(kShiftPerfect, "ZOOMINWHITE", 2, mPlayer, 0);
    else if (rpm >= low - 2 && rpm <= high + 2)
        PostGenericFlasherByHash(kShiftGood, "ZOOMINWHITE", 2, mPlayer, 0);
}

void DigitalTachometer::HearDragLaunch(const Hermes::Message&) {
    // The launch message names no car: it is the player's own.
    if (!MayRate() || mTach.mGear == 0 || mTach.mGear == 1 || !(mTach.mSpeed > 0.1f)) return;
    const int rpm = PieceOf(mPieces, mTach.mEngineSpeed, mScale);
    int low = 0;
    int high = 0;
    WindowPieces(&low, &high);
    uint32_t text = kLaunchPoor;
    // Stricter than the shift rating, as the top piece is left out of perfect: with 30 to 34,
    // pieces 30 to 33 are perfect, 29 and 34 are good, and all others are poor. Unlike a shift, a
    // launch that gets this far always posts a rating.
    if (low <= rpm && rpm < high)
        text = kLaunchPerfect;
    else if (rpm >= low - 1 && rpm <= high)
        text = kLaunchGood;
    PostGenericFlasherByHash(text, "ZOOMINWHITE", 2, mPlayer, 0);
}

// --- nitrous

NitrousGauge::NitrousGauge(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    AddGroupObjects(Find(StringHash("NOS_GAUGE")));
    mText = Find(kNitrousText);
    mBar = Find(kNitrousBar);
    if (mBar != nullptr) {
        float top = 0.0f;
        // The left edge and full width are taken before Show first resizes the bar; later the
        // bar's own size no longer tells what full is.
        FEngGetTopLeft(mBar, &mLeft, &top);
        mFullWidth = FEngGetWidth(mBar);
    }
    if (IsDragKind(HudData::RaceKind()) && HudData::Int(3035, -1) == 0) {
        // The dial is the same object as the bar. A non-null mDial is what makes Show set a value
        // on it instead of resizing it.
        mDial = mBar;
        AddGroupObjects(Find(StringHash("NOS_GAUGE_2")));
        if (mDial != nullptr) mRange = mDial->GetPivot().y;
    }
}

void NitrousGauge::Update(IPlayer* player) {
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    DALVehicleCommands::GetIngameNos nos(Face<IVehicle>(simable));
    nos.Execute();
    Show(nos.mCount, nos.mLevel, nos.mEmpty);
}

void NitrousGauge::Show(int count, float level, bool empty) {
    FEPrintfObject(mText, "{0:d}", count);
    // GLOW needs a level of exactly 1; 0.99 is already DIM.
    const char* script = empty ? "EMPTY" : level == 1.0f ? "GLOW" : "DIM";
    if (mDial != nullptr) {
        // The value runs from minus the range up to 0 as the level rises: with a range of 100, a
        // level of 0.75 gives -25.
        FEngSetValue(mDial, empty ? 0.0f : mRange * level - mRange);
        SetScript(mDial, script, false);
    } else if (mBar != nullptr) {
        const float width = empty ? mFullWidth : mFullWidth * level;
        float height = 0.0f;
        float unused = 0.0f;
        FEngGetObjectSize(mBar, &unused, &height);
        float x = 0.0f;
        float y = 0.0f;
        FEngGetTopLeft(mBar, &x, &y);
        FEngSetSize(mBar, width, height);
        // Puts back the stored left edge and the y read before the resize, so the bar shrinks from
        // its right end. A 200-wide bar at level 0.25 becomes 50 wide.
        FEngSetTopLeft(mBar, mLeft, y);
        SetScript(mBar, script, false);
    }
}

// --- boost

BoostGauge::BoostGauge(const char* packageName, int playerNumber) : HudElement(packageName, playerNumber) {
    AddGroupObjects(Find(StringHash("BOOSTGROUP")));
    for (int i = 0; i < kPieces; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "BOOSTPIECE_%d", i + 1);
        mPieces[i] = Find(StringHash(name));
    }
}

void BoostGauge::Reset(IPlayer* player, int) {
    mMaximum = HudData::Float(2012, SettingsOf(player, GetPlayerNumber()));
}

void BoostGauge::Update(IPlayer* player) {
    // Avoids dividing by zero. The maximum is 0 until Reset reads one, and the pieces are left
    // untouched meanwhile.
    if (mMaximum == 0.0f) return;
    const float boost = HudData::Float(2011, SettingsOf(player, GetPlayerNumber()));
    const float share = boost / mMaximum * float(kPieces);
    // Part pieces are dropped and the count is held to 0..16: a boost of 5 out of 8 lights 10
    // pieces, and a negative or NaN share lights none.
    const int lit = share > 0.0f ? int(std::min(share, float(kPieces))) : 0;
    for (int i = 0; i < kPieces; ++i)
        SetScript(mPieces[i], i < lit ? "ACTIVE" : "INACTIVE");
}

// --- the steering wheel

RevolutionWheel::RevolutionWheel(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    mGroup = AddGroupObjects(Find(StringHash("STEERING_WHEEL_GROUP")));
    mWheel = Find(StringHash("HUD_WII_STEERING_WHEEL"));
    mArrowhead = AddObjectByHash(StringHash("HIGHLIGHT_BAR_ARROWHEAD"));
}

void RevolutionWheel::Update(IPlayer* player) {
    const int settings = SettingsOf(player, GetPlayerNumber());
    const float steering = HudData::Float(2008, settings);
    int wheel = 0;
    const bool handled = ScreenDataAccess().GetInt(2033, &wheel, settings, -1, -1);
    if (handled && wheel != 0) {
        // Steering of 0.5 turns the group by 45. The arrowhead is ON only while steering is
        // exactly 0.
        FEngSetRotationZ(mGroup, steering * 90.0f);
        SetScript(mArrowhead, steering != 0.0f ? "OFF" : "ON");
        SetScript(mWheel, "INIT");
    } else if (wheel == 0) {
        FEngSetScript(mWheel, kWheelOff, true);
        FEngSetScript(mArrowhead, kWheelOff, true);
    }
}
