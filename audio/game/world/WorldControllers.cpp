/*
 * Turns the player's surroundings and the game's options into figures and mixer inputs for the
 * sound. Three controllers work side by side without calling one another: one measures the reverb
 * zone around the first listener's car and averages the distances over recent updates, one looks
 * for tunnel zones at a car and a little ahead of it and requests drive-by wooshes, and one passes
 * on volume options and game states. The first two get their zones from TrackPathManager and read
 * the sound data in them through ReadZoneSoundParams. The tunnel's PostUpdate sends what its
 * Update found, so Update must run first.
 */
#include "audio/game/world/WorldControllers.h"

#include "audio/game/AudioListeners.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/mixer/MixConversions.h"
#include "audio/game/objects/FrontEndSound.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "world/streaming/TrackPathManager.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kFull = 32767;

// The first zone of the type holding the point whose height (when it has
// one) is at least the point's height.
const TrackPathZone* ZoneAt(const bVector3& p, int type) {
    // Passing the last zone back to FindZone continues the search after it. A height of 0 sets no
    // ceiling; a point at z = 12 skips a zone of height 10 and takes one of height 15. The first
    // fit wins, not the lowest.
    TrackPathManager& paths = TrackPathManager::Get();
    for (const TrackPathZone* z = paths.FindZone(&p, type, nullptr); z != nullptr;
         z = paths.FindZone(&p, type, z)) {
        if (z->height == 0.0f || z->height >= p.z) return z;
    }
    return nullptr;
}

// The player-car state of an index, or null.
QZXCar* PlayerCarState(int index) {
    QZXSound* sound = QZXSound::Get();
    return sound != nullptr ? dynamic_cast<QZXCar*>(sound->GetPlayerCarState(index)) : nullptr;
}

// The race place of a car (its racer record's place; `missing` without one).
int RacePlace(GRaceStatus& race, const QZX_CarState& car, int missing) {
    for (int i = 0; i < race.GetRacerCount(); ++i) {
        const GRacerInfo* r = race.GetRacerInfoByIndex(i);
        const ISimable* s = r != nullptr ? ISimable::FindInstance(r->simable) : nullptr;
        // A racer is matched to the car through the owner of its simable; a racer whose simable is
        // not found is passed over.
        if (s != nullptr && static_cast<const UCOM::IUnknown*>(s)->GetOwner() == car.owner) return r->place;
    }
    return missing;
}

// The car the tunnel follows: the first player's, or the second player's
// when it is ahead in the race (or when there is no race to tell).
QZXCar* LeadCarState() {
    QZXCar* first = PlayerCarState(0);
    QZXCar* second = PlayerCarState(1);
    // The race is consulted only when both players have a car and the first one's carType is 0.
    // Otherwise the first state is returned, which may be null, so the caller has to test it.
    if (first == nullptr || second == nullptr || first->mCar == nullptr || second->mCar == nullptr ||
        first->mCar->carType != 0)
        return first;
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || race->GetRaceParameters() == nullptr) return second;
    const int r1 = RacePlace(*race, *first->mCar, 200);
    const int r2 = RacePlace(*race, *second->mCar, 201);
    return r1 < r2 ? second : first;
}

} // namespace

// ---- Zones ---------------------------------------------------------------------------

ZoneSoundParams ReadZoneSoundParams(const TrackPathZone& zone) {
    ZoneSoundParams p{};
    // The fields are copied out byte by byte rather than through a cast pointer, so the zone's
    // alignment does not matter.
    std::memcpy(&p.worldReverbKey, zone.users4 + 0, 4);
    std::memcpy(&p.minimumDistance, zone.users4 + 4, 4);
    std::memcpy(&p.maximumDistance, zone.users4 + 8, 4);
    std::memcpy(&p.positionedPreset, zone.users4 + 12, 4);
    std::memcpy(&p.sideFlag, zone.users28, 2);
    return p;
}

// Casts a ray from (x, y) along (dx, dy) and gives the nearest crossing with the zone's outline.
// The result counts in lengths of (dx, dy), so it is a true distance only for a unit direction.
// `out` is left alone when false is returned.
bool ZoneSideDistance(const TrackPathZone& zone, float x, float y, float dx, float dy, float& out) {
    const int n = zone.cornerCount;
    if (n < 3 || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    const Vector2* c = zone.Corners();
    bool found = false;
    float best = 0.0f;
    for (int i = 0; i < n; ++i) {
        const Vector2& a = c[i];
        const Vector2& b = c[(i + 1) % n];
        const float ex = b.x - a.x, ey = b.y - a.y;
        // Solves point + t * d = a + u * e with cross products. From (0, 0) along (1, 0), the edge
        // (5, -1) to (5, 3) gives denom = 4, t = 20 / 4 = 5 and u = 1 / 4, a hit at distance 5.
        // Parallel and zero-length edges have denom near 0 and are skipped.
        const float denom = dx * ey - dy * ex;
        if (!(std::fabs(denom) > 1e-9f)) continue;
        const float ax = a.x - x, ay = a.y - y;
        const float t = (ax * ey - ay * ex) / denom; // along the ray
        const float u = (ax * dy - ay * dx) / denom; // along the edge
        if (!(t >= 0.0f) || !(u >= 0.0f) || !(u <= 1.0f) || !std::isfinite(t)) continue;
        if (!found || t < best) best = t;
        found = true;
    }
    if (found) out = best;
    return found;
}

// ---- Track path ------------------------------------------------------------------------

const SoundClassRecord* SFXCTL_TrackPath::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_TrackPath");
    return record;
}

void SFXCTL_TrackPath::Init() {
    mZone = nullptr;
    mMinimum = 20.0f;
    mMaximum = 100.0f;
    mLeft = mRight = 20.0f;
    mAverageMinimum = 20.0f;
    mAverageMaximum = 100.0f;
    mZoneChanged = mInZone = 0;
    // The rings start at zero, so until kRing updates inside a zone have filled them, the averages
    // still include these zeros.
    std::memset(mRings, 0, sizeof mRings);
    mRingPosition = 0;
}

// Needs a zone that is not null. A minimum below 1 becomes 1, while a maximum below 1 counts as
// unset and becomes 100. mZoneChanged lasts until the next Update clears it.
void SFXCTL_TrackPath::TakeZone(const TrackPathZone* zone) {
    mZone = zone;
    mZoneChanged = 1;
    const ZoneSoundParams p = ReadZoneSoundParams(*zone);
    mWorldReverbKey = p.worldReverbKey;
    mMinimum = p.minimumDistance < 1 ? 1.0f : float(p.minimumDistance);
    mMaximum = p.maximumDistance < 1 ? 100.0f : float(p.maximumDistance);
    mPositionedPreset = p.positionedPreset;
}

void SFXCTL_TrackPath::Update(float) {
    mZoneChanged = 0;
    mInZone = 0;
    const AudioListener& l = AudioListeners[0];
    const bVector3 p{l.carPosition.x, l.carPosition.y, l.carPosition.z, 0.0f};
    TrackPathManager& paths = TrackPathManager::Get();
    const TrackPathZone* first = paths.FindZone(&p, kReverbZoneType, nullptr);
    // Outside every reverb zone only the two flags change; the last zone, its limits and the
    // averages stay as they were.
    if (first == nullptr) return;
    mInZone = 1;
    const TrackPathZone* second = paths.FindZone(&p, kReverbZoneType, first);
    const float hx = l.cameraHeading[0][0], hy = l.cameraHeading[0][1];
    // The rays run at right angles to the camera's heading but start at the car. A heading of (1,
    // 0) gives p = (0, 1), so left is measured along (0, -1) and right along (0, 1).
    const float px = -hy, py = hx; // d+; d- is its opposite
    const float nan = std::nanf("");
    float left = nan, right = nan, d;
    if (second != nullptr) {
        // Where two zones overlap, each side takes the farther of the two outlines, so the border
        // inside the overlap does not count as a wall. The negated comparison also accepts the
        // first hit while the side is still NaN.
        for (const TrackPathZone* z : {first, second}) {
            if (ZoneSideDistance(*z, p.x, p.y, -px, -py, d) && !(d <= left)) left = d;
            if (ZoneSideDistance(*z, p.x, p.y, px, py, d) && !(d <= right)) right = d;
        }
        // The zone already held is kept during an overlap, so the change to the next one comes
        // only when a single zone is left.
        if (mZone == nullptr) TakeZone(first);
    } else {
        if (mZone != first) TakeZone(first);
        if (ZoneSideDistance(*mZone, p.x, p.y, -px, -py, d)) left = d;
        if (ZoneSideDistance(*mZone, p.x, p.y, px, py, d)) right = d;
    }
    // Adding kRing - 1 instead of subtracting 1 keeps the index from going negative when the
    // position is 0.
    const int previous = (mRingPosition + kRing - 1) % kRing;
    // A side that crosses nothing (or reads no number) keeps its last entry.
    left = std::isfinite(left) ? std::fmin(std::fmax(left, mMinimum), mMaximum) : mRings[0][previous];
    // The maximum is applied last and wins if the limits cross: a minimum of 120 with a maximum of
    // 100 gives 100.
    right = std::isfinite(right) ? std::fmin(std::fmax(right, mMinimum), mMaximum) : mRings[1][previous];
    mRings[0][mRingPosition] = left;
    mRings[1][mRingPosition] = right;
    mRings[2][mRingPosition] = mMinimum;
    mRings[3][mRingPosition] = mMaximum;
    mRingPosition = (mRingPosition + 1) % kRing;
    float sums[4] = {};
    for (int r = 0; r < 4; ++r)
        for (float v : mRings[r])
            sums[r] += v;
    mLeft = sums[0] / kRing;
    mRight = sums[1] / kRing;
    mAverageMinimum = sums[2] / kRing;
    mAverageMaximum = sums[3] / kRing;
}

// ---- Tunnel ------------------------------------------------------------------------------

const SoundClassRecord* SFXCTL_Tunnel::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_Tunnel");
    return record;
}

void SFXCTL_Tunnel::Init() {
    mInTunnel = 0;
    mInTunnelCopy = 0;
}

void SFXCTL_Tunnel::Update(float dt) {
    QZXCar* state = LeadCarState();
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    // Without a car nothing is updated, and the results of the last update stand.
    if (car == nullptr) return;
    const Vector3 at = car->Position();
    const bVector3 here{at.x, at.y, at.z, 0.0f};
    mTypeHere = 0;
    // The order of the list decides when zones of several types overlap. Type 10 is tried only
    // after these, and a sideFlag of 1 rules it out.
    for (int type : {3, 4, 5, 7}) {
        if (ZoneAt(here, type) != nullptr) {
            mTypeHere = type;
            break;
        }
    }
    if (mTypeHere == 0) {
        const TrackPathZone* z = ZoneAt(here, 10);
        if (z != nullptr && ReadZoneSoundParams(*z).sideFlag != 1) mTypeHere = 10;
    }
    mInTunnel = mTypeHere != 0 ? 1 : 0;
    const Vector3& v = car->velocity;
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const Vector3 f = car->Forward();
    float fx = f.x, fy = f.y;
    const float fl = std::sqrt(fx * fx + fy * fy);
    // A car pointing straight up or down has no horizontal direction, so x is used instead of
    // dividing by zero.
    if (fl > 0.0f) {
        fx /= fl;
        fy /= fl;
    } else {
        fx = 1.0f;
        fy = 0.0f;
    }
    // The probe lies 0.4 seconds of travel ahead along the car's facing, not its velocity: at
    // speed 50 that is 20 units.
    const bVector3 ahead{at.x + fx * speed * 0.4f, at.y + fy * speed * 0.4f, at.z, 0.0f};
    const TrackPathZone* zoneAhead = nullptr;
    mTypeAhead = 0;
    for (int type : {3, 4, 5}) {
        zoneAhead = ZoneAt(ahead, type);
        if (zoneAhead != nullptr) {
            mTypeAhead = type;
            break;
        }
    }
    mEntryHold = std::fmax(mEntryHold - dt, 0.0f);
    mExitHold = std::fmax(mExitHold - dt, 0.0f);
    mEntry = 0;
    mExit = 0;
    // Reads mProbe and speed when called, so the probe must be set first. With no manager or no
    // free state the woosh is dropped, though the hold time has already started.
    auto request = [&](int kind) {
        DriveByRequest r{kind, state, speed, {mProbe[0], mProbe[1], mProbe[2]}, 0, 0};
        QZXSound* sound = QZXSound::Get();
        CSTATEMGR_Base* driveBy = sound != nullptr ? sound->mManagers[kMgrDriveBy] : nullptr;
        if (driveBy == nullptr) return;
        if (CSTATE_Base* s = driveBy->GetFreeState(&r)) s->Attach(&r);
    };
    const float k = WooshTunnelRamp.Evaluate(std::isfinite(speed) ? speed : 0.0f);
    // The hold only blocks a repeat for the same zone; a different zone ahead triggers at once.
    // The ramp test keeps slow cars from making a woosh.
    if (mInTunnel == 0 && zoneAhead != nullptr &&
        ((mEntryHold < 0.01f && zoneAhead == mEntryZone) || zoneAhead != mEntryZone) && k > 0.01f) {
        mEntryHold = kHoldSeconds;
        mEntry = 1;
        mEntryZone = zoneAhead;
        mProbe[0] = ahead.x;
        mProbe[1] = ahead.y;
        mProbe[2] = at.z + 10.0f;
        mEntryFactor = k;
        request(4);
    }
    // Leaving is reported only from a type 3 zone, and here the hold applies whichever zone is
    // being left.
    if (mInTunnel != 0 && zoneAhead == nullptr && mTypeHere == 3 && mExitHold < 0.01f && k > 0.01f) {
        mExitHold = kHoldSeconds;
        mExit = 1;
        mProbe[0] = ahead.x;
        mProbe[1] = ahead.y;
        mProbe[2] = at.z + 10.0f;
        mExitFactor = k;
        request(5);
    }
}

void SFXCTL_Tunnel::PostUpdate() {
    for (int i = 0; i < 4; ++i)
        SetInput(i, 0);
    if (mInTunnel == 0) return;
    // One of inputs 0 to 2 tells the type: 7 gives 2, 4 and 5 give 1, and 3 and 10 give 0. Input 3
    // is raised for all of them.
    const int word = mTypeHere == 7 ? 2 : (mTypeHere == 4 || mTypeHere == 5 ? 1 : 0);
    SetInput(word, kFull);
    SetInput(3, kFull);
}

// ---- Master volume ----------------------------------------------------------------------

SFXCTL_MasterVol::SFXCTL_MasterVol() {
    std::memset(FrontEndMixTable, 0, sizeof FrontEndMixTable);
    mSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<SFXCTL_MasterVol, &SFXCTL_MasterVol::OnMusicFlow>(
            this, Hermes::Kinds::kMNotifyMusicFlow),
        Hermes::Ports::kPostRaceFlow);
}

SFXCTL_MasterVol::~SFXCTL_MasterVol() {
    // The handler was built with this object's pointer, so it must be removed before the object
    // goes away.
    Hermes::Unsubscribe(mSubscription);
}

const SoundClassRecord* SFXCTL_MasterVol::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_MasterVol");
    return record;
}

void SFXCTL_MasterVol::OnMusicFlow(const Hermes::Message& message) {
    // Short messages are dropped before the payload is read. A negative part is sent as 0.
    if (message.GetSize() < 20) return;
    int32_t part;
    std::memcpy(&part, message.GetPayload(), sizeof part);
    SetInput(9, part < 0 ? 0 : part);
}

void SFXCTL_MasterVol::Update(float) {
    AudioFrontEndServices& options = AudioService<AudioFrontEndServices>();
    float master = 0.0f;
    options.GetFloat(kMasterOption, &master);
    if (!std::isfinite(master)) master = 0.0f;
    const float scale = float(options.MasterVolumeWord() & 0xFFFF) / 10.0f;
    TheAudioFrame.masterLevel = scale;
    options.SetFloat(kMasterOption, master * scale);
    const float shaped = float(Zandrel::LevelShape(1, TruncFigure(master * 32767.0f))) / 32767.0f;
    auto attenuation = [&](int id) {
        float option = 0.0f;
        options.GetFloat(id, &option);
        // The inputs carry attenuation, not level: 0 is full volume and 32767 is silence. An
        // option of 0.5 with shaped at 0.8 gives 0.6 * 32767, about 19660. If the lookup writes
        // nothing, the option stays 0 and the result is silence.
        return TruncFigure((1.0f - option * shaped) * 32767.0f);
    };
    SetInput(0, attenuation(5012));
    SetInput(1, attenuation(5014));
    SetInput(2, attenuation(5010));
    SetInput(3, attenuation(5016));
    SetInput(4, attenuation(5020));
    SetInput(5, attenuation(5020));
    SetInput(6, IsAudioTimeFrozen() ? kFull : 0);
    AudioCinematicServices& cinematic = AudioService<AudioCinematicServices>();
    SetInput(7, cinematic.FrontEndMoviePlaying() ? kFull : 0);
    // Both branches write inputs 8, 11 and 13, so leaving this view puts back 0, full and 0.
    // Inside it, a time scale of 0.25 sends about 8191 on input 11 and raises input 13.
    if (AudioListeners[0].viewKind == kViewTrackCar) {
        const float timeScale = Sim::GetTimeScale();
        SetInput(8, kFull);
        SetInput(11, TruncFigure(std::fmin(std::fmax(timeScale, 0.0f), 1.0f) * 32767.0f));
        SetInput(13, timeScale < 0.99f ? kFull : 0);
    } else {
        SetInput(8, 0);
        SetInput(11, kFull);
        SetInput(13, 0);
    }
    SetInput(12, cinematic.StateWord() == 13 ? kFull : 0);
    const GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    // Without a race or its parameters the input is 0.
    SetInput(10, parameters != nullptr && parameters->IsFlag096FDDEB() ? kFull : 0);
    int twoPlayer = 0;
    options.GetInt(kTwoPlayerOption, &twoPlayer);
    SetInput(14, twoPlayer != 0 ? kFull : 0);
}

AudioMemBase* CreateTrackPathController(int createArgument) {
    return new ("SFXCTL_TrackPath", createArgument != 0) SFXCTL_TrackPath();
}

AudioMemBase* CreateTunnelController(int createArgument) {
    return new ("SFXCTL_Tunnel", createArgument != 0) SFXCTL_Tunnel();
}

AudioMemBase* CreateMasterVolController(int createArgument) {
    return new ("SFXCTL_MasterVol", createArgument != 0) SFXCTL_MasterVol();
}
