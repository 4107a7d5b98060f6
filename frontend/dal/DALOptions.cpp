/*
 * Reads, writes and steps the game's options by numeric id. Small lookup functions turn an id into
 * a field of the settings record, a numbered render option or a process-wide word, and the getters
 * and setters share these lookups, so a change in one reaches both. Most integer steps read
 * through GetInt, wrap, and write back through SetInt, which keeps the side effects of a write in
 * one place. A display mode is first held as pending and reaches the renderer when the confirm
 * command runs. The commands and driver reads at the end pick the driving aid that fits the
 * current race type.
 */
#include "frontend/dal/DALOptions.h"

#include "core/Math.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicle.h"
#include "frontend/dal/UserProfile.h"
#include "game/hermes/Ports.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GRaceStatus.h"
#include "render/device/DisplayModes.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const DALSubLayerRegistration gRegistration(
    DALOptions::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALOptions; },
    DALSubLayerRegistration::kDefault);

// Process-wide words.
int32_t gAudioOutputMode = -1; // -1: not yet taken from the renderer's stored mode
// 0 stands for no track: GetInt then refuses id 5075.
int32_t gJukeboxTrack = 0;
int32_t gPerformanceLevel = -1; // -1: not yet taken from the renderer
// The mode chosen on the screen but not yet applied; -1 until PendingDisplayMode or SetupPCOptions
// fills it.
int32_t gPendingDisplayMode = -1;
// The mode last confirmed. ConfirmPCOptions compares against it to decide whether the device needs
// a reset.
int32_t gConfirmedDisplayMode = -1;
// A copy of the stored strength, refreshed when id 5006 is set, that can be read without a user
// profile.
float gForceFeedbackStrength = 1.0f;
// Follows the last write of id 5045, whichever player it was for.
bool gHudFlag5045 = true;
// Raised by StepCameraView when it stores a view it found available, and held until it is cleared
// or the words are reset.
bool gCameraChanged = false;

constexpr uint32_t kOn = 0x417B2604, kOff = 0x70DFE5C2;
constexpr uint32_t kLow = 0x70DFDA39, kMedium = 0x31BFE5C8, kHigh = 0x8CD8D487;
constexpr uint32_t kPercentFormat = 0x1141B47D;
constexpr uint32_t kDisplayModeFormat = 0x36D1DB62;
constexpr uint32_t kMissingText = 0; // the localiser's missing-text fallback

// Asks the renderer while the word is negative and then keeps the answer; setting id 5066 replaces
// the kept word.
int32_t AudioOutputMode() {
    if (gAudioOutputMode < 0) gAudioOutputMode = RenderPlatform::AudioMode();
    return gAudioOutputMode;
}

int32_t PerformanceLevel() {
    if (gPerformanceLevel < 0) gPerformanceLevel = RenderPlatform::GetOption(13);
    return gPerformanceLevel;
}

// Updates the kept word together with render option 13, so later reads of either agree.
void SetPerformanceLevel(int32_t level) {
    gPerformanceLevel = level;
    RenderPlatform::SetOption(13, level);
}

// Fills the word on first use. DALOptionWords::GetPendingDisplayMode returns the bare word
// instead, which may still be -1.
int32_t PendingDisplayMode() {
    if (gPendingDisplayMode < 0) gPendingDisplayMode = RenderPlatform::CurrentDisplayModeIndex();
    return gPendingDisplayMode;
}

// The renderer takes the changed options: they are stored and the device is
// asked to reset with them.
void ApplyRenderSettings() {
    RenderPlatform::WriteCurrentOptions();
    RenderPlatform::ResetDevice();
}

// A read that fails counts as one player.
bool TwoPlayers() {
    int v = 0;
    return DALManager::Get().GetInt(3035, &v, -1, -1, -1) && v != 0;
}

// lo + the positive remainder of (value - lo) over the range.
int Wrap(long long value, int lo, int hi) {
    // An empty range gives lo, which also avoids a remainder by zero.
    if (hi < lo) return lo;
    const long long range = (long long)hi - lo + 1;
    // The remainder keeps the sign of the value in C++, so a negative one is shifted up by the
    // range. In 0 to 2, the value 3 gives 0, and -1 gives remainder -1, then 2.
    long long r = (value - lo) % range;
    if (r < 0) r += range;
    return int(lo + r);
}

// Truncation toward zero that saturates (NaN gives 0).
int32_t Truncate(float x) {
    if (!(x == x)) return 0;
    // 2147483520 is the largest float below 2 to the 31st. Larger values must not reach the cast,
    // whose result would be undefined.
    if (x >= 2147483520.0f) return INT_MAX;
    if (x <= -2147483648.0f) return INT_MIN;
    return static_cast<int32_t>(x);
}

int RoundUpTo5(int v) {
    // Adding 4 before the division rounds up: 61 becomes 65 and 60 stays 60. The sum is 64-bit,
    // and a result above INT_MAX is capped.
    const long long r = ((long long)v + 4) / 5 * 5;
    return r > INT_MAX ? INT_MAX : int(r);
}

// Callers test IsAvailable before they dereference this.
SettingsSet* Settings() {
    return GetSettings();
}

// The result can be null for a player index, and callers test it before use.
PlayerSettings* Player(int a) {
    return GetPlayerSettings(a);
}

// The per-player byte of an id; null for an id that is not one.
uint8_t* PlayerByte(PlayerSettings& p, DALDataId id) {
    using P = PlayerSettings;
    // The eleven ids map straight onto mFlags, 5025 to index 0 and 5035 to index 10, so the array
    // must keep this order.
    if (id >= 5025 && id <= 5035) return &p.mFlags[id - 5025];
    switch (id) {
    case 5039:
        return &p.mByte5039;
    case 5040:
        return &p.mByte5040;
    case 5041:
        return &p.mByte5041;
    case 5043:
        return &p.mLeaderboard;
    case 5044:
        return &p.mByte5044;
    case 5045:
        return &p.mByte5045;
    case 5046:
        return &p.mByte5046;
    case 5102:
        return &p.mAids[P::kTransmission];
    case 5103:
        return &p.mAids[P::kCameraGrip];
    case 5104:
        return &p.mAids[P::kAntiLock];
    case 5105:
        return &p.mAids[P::kTractionGrip];
    case 5106:
        return &p.mAids[P::kStabilityGrip];
    case 5107:
        return &p.mAids[P::kByte5107];
    case 5108:
        return &p.mAids[P::kCameraDrift];
    case 5109:
        return &p.mAids[P::kTractionDrift];
    case 5110:
        return &p.mAids[P::kStabilityDrift];
    case 5112:
        return &p.mAids[P::kCameraDrag];
    case 5113:
        return &p.mAids[P::kByte5113];
    case 5116:
        return &p.mAids[P::kByte5116];
    case 5117:
        return &p.mAids[P::kCameraSpeed];
    case 5118:
        return &p.mAids[P::kTractionSpeed];
    case 5119:
        return &p.mAids[P::kStabilitySpeed];
    default:
        return nullptr;
    }
}

// GetInt and SetInt try this after PlayerByte. No id appears in both functions, so the order does
// not change the result.
int32_t* PlayerInt(PlayerSettings& p, DALDataId id) {
    switch (id) {
    case 5036:
        return &p.mInt5036;
    case 5037:
        return &p.mControllerConfig;
    case 5038:
        return &p.mCameraView;
    case 5042:
        return &p.mInt5042;
    default:
        return nullptr;
    }
}

uint8_t* GameplayByte(GameplaySettings& g, DALDataId id) {
    switch (id) {
    case 5047:
        return &g.mAutoSave;
    case 5048:
        return &g.mRearView;
    case 5049:
        return &g.mByte5049;
    case 5050:
        return &g.mDamage;
    case 5051:
        return &g.mByte5051;
    // Two ids share one byte, so a write through either shows in the other.
    case 5052:
    case 5135:
        return &g.mSpeedUnits;
    case 5054:
        return &g.mMinimap;
    case 5055:
        return &g.mByte5055;
    case 5058:
        return &g.mByte5058;
    case 5059:
        return &g.mByte5059;
    case 5060:
        return &g.mByte5060;
    case 5061:
        return &g.mSwitch5061;
    case 5062:
        return &g.mSwitch5062;
    case 5063:
        return &g.mMoments;
    case 5064:
        return &g.mByte5064;
    case 5134:
        return &g.mByte5134;
    default:
        return nullptr;
    }
}

// Bytes that store value != 0 rather than the low 8 bits.
bool IsFlag(DALDataId id) {
    return (id >= 5025 && id <= 5035) || id == 5047 || id == 5048 || id == 5049 || id == 5050 ||
           (id >= 5061 && id <= 5063) || id == 5065;
}

// The difference shows for a value such as 256: a flag id stores 1, another id stores the low
// byte, 0.
uint8_t StoredByte(DALDataId id, int value) {
    return IsFlag(id) ? uint8_t(value != 0 ? 1 : 0) : uint8_t(value & 0xFF);
}

int32_t* AudioInt(AudioSettings& s, DALDataId id) {
    switch (id) {
    case 5067:
        return &s.mInt5067;
    case 5068:
        return &s.mInt5068;
    case 5070:
        return &s.mInt5070;
    case 5071:
        return &s.mInt5071;
    default:
        return nullptr;
    }
}

// Index of a volume in the audio record, -1 for another id.
int VolumeIndex(DALDataId id) {
    // Index 0 is special: GetFloat multiplies the other volumes by it to get their effective
    // values.
    switch (id) {
    case 5007:
        return 0;
    case 5008:
        return 1;
    case 5011:
        return 2;
    case 5013:
        return 3;
    case 5015:
        return 4;
    case 5017:
        return 5;
    case 5019:
        return 6;
    case 5021:
        return 7;
    case 5023:
        return 8;
    default:
        return -1;
    }
}

// The volume whose effective value an id reads (5010 reads 5008, the
// volume stored before it), 0 for another id.
DALDataId EffectiveVolumeOf(DALDataId id) {
    switch (id) {
    case 5010:
        return 5008;
    case 5012:
        return 5011;
    case 5014:
        return 5013;
    case 5016:
        return 5015;
    case 5018:
        return 5017;
    case 5020:
        return 5019;
    case 5022:
        return 5021;
    case 5024:
        return 5023;
    default:
        return 0;
    }
}

// Named fields come first, then the volumes. Null means the id has no stored float and the caller
// must look elsewhere.
float* FloatField(SettingsSet& s, DALDataId id) {
    switch (id) {
    case 5000:
        return &s.mGameplay.mValue5000;
    case 5001:
        return &s.mVideo.mValue5001;
    case 5002:
        return &s.mVideo.mValue5002;
    case 5003:
        return &s.mVideo.mValue5003;
    case 5006:
        return &s.mForceFeedback.mStrength;
    default:
        break;
    }
    const int v = VolumeIndex(id);
    return v >= 0 ? &s.mAudio.mVolumes[v] : nullptr;
}

// Ids that AddFloat may step. Others, such as 5017, 5021 and 5023, can be read and set but not
// stepped.
bool HasFloatAdd(DALDataId id) {
    switch (id) {
    case 5007:
    case 5008:
    case 5011:
    case 5013:
    case 5015:
    case 5019:
    case 5095:
        return true;
    default:
        return false;
    }
}

// The render option a video id reads and writes; 0 for another id.
int RenderOptionOf(DALDataId id) {
    // Callers use the 0 as a false condition, so an entry mapped to render option 0 would be taken
    // for an unknown id.
    switch (id) {
    case 5081:
        return 2;
    case 5082:
        return 1;
    case 5084:
        return 3;
    case 5085:
        return 4;
    case 5086:
        return 6;
    case 5087:
        return 5;
    case 5089:
        return 7;
    case 5090:
        return 8;
    case 5092:
        return 9;
    case 5093:
        return 12;
    case 5094:
        return 10;
    case 5096:
        return 30;
    case 5097:
        return 14;
    case 5098:
        return 27;
    case 5099:
        return 28;
    case 5100:
        return 25;
    case 5101:
        return 23;
    default:
        return 0;
    }
}

// Ids for which SetInt stores the options and resets the device after the write. AddInt writes
// 5092 and 5094 by itself and repeats that step there.
bool AppliesAfterSet(DALDataId id) {
    switch (id) {
    case 5081:
    case 5084:
    case 5086:
    case 5092:
    case 5094:
    case 5096:
    case 5097:
    case 5098:
    case 5100:
    case 5101:
        return true;
    default:
        return false;
    }
}

// The car detail option shown reversed.
int CarDetailShown(int stored) {
    // SetInt holds the inverse mapping for id 5087: shown 3, 2 and 1 go back to stored 0, 1 and 2.
    // The two must be changed together.
    switch (stored) {
    case 0:
        return 3;
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return 1;
    }
}

int DisplayModeCount() {
    return int(RenderPlatform::DisplayModeCount());
}

// The discipline view of the running race through the camera accessors.
bool StepCameraView(PlayerSettings& p, int delta) {
    // A delta other than 1 or -1 writes the current view back and does not raise the changed flag.
    if (delta != 1 && delta != -1) {
        p.SetCameraForRace(p.GetCameraForRace());
        return true;
    }
    const int start = p.GetCameraForRace();
    int view = start;
    // Five tries cover the views 0 to 4 once and end on the starting one. From view 3 with delta
    // 1, if 4 is unavailable, the next try is 0.
    for (int tries = 0; tries < 5; ++tries) {
        view = Wrap((long long)view + delta, 0, 4);
        if (IsCameraViewAvailable(view)) {
            p.SetCameraForRace(view);
            gCameraChanged = true;
            return true;
        }
    }
    // No view is available: the view stays as it was.
    p.SetCameraForRace(start);
    return true;
}

// Fills out with pairs of label key and value, in the order they are listed. An unknown id leaves
// out as it was and returns false.
bool ListOf(DALDataId id, std::vector<std::pair<uint32_t, float>>& out) {
    auto add = [&](std::initializer_list<std::pair<uint32_t, float>> items) { out.assign(items); };
    switch (id) {
    case 5025:
    case 5027:
    case 5043:
    case 5044:
    case 5045:
    case 5046:
    case 5047:
    case 5048:
    case 5050:
    case 5054:
    case 5063:
    case 5065:
    case 5068:
    case 5084:
    case 5096:
    case 5101:
    case 5104:
    case 5105:
    case 5106:
    case 5109:
    case 5110:
    case 5113:
    case 5114:
    case 5115:
    case 5118:
    case 5119:
    case 5132:
    case 5134:
    case 12000:
    case 12003:
        add({{kOn, 1.0f}, {kOff, 0.0f}});
        return true;
    // The same two choices as above with Off listed first.
    case 5051:
        add({{kOff, 0.0f}, {kOn, 1.0f}});
        return true;
    case 5066:
    case 5133:
        add({{0x6B803EC6, 1.0f}, {0x9594B9EE, 2.0f}});
        return true;
    case 5135:
        add({{0xB92B77CD, 1.0f}, {0x5E78621C, 0.0f}});
        return true;
    case 5136:
        add({{0xB75F900D, 1.0f}, {0xA35190EB, 0.0f}});
        return true;
    case 5102:
    case 5107:
    case 5111:
    case 5116:
        add({{0x798A2F5A, 0.0f}, {0xA177D9D1, 1.0f}, {0x577E0333, 2.0f}});
        return true;
    case 5103:
    case 5108:
    case 5112:
    case 5117: {
        // With two players the choice of value 1 is left out of the list. GetInt matches this by
        // reporting a stored 1 as 0 for these ids, though it asks a different id for the player
        // count.
        int twoPlayers = 0;
        const bool two = DALManager::Get().GetInt(14024, &twoPlayers, -1, -1, -1) && twoPlayers != 0;
        out = {{0x8504FAA8, 2.0f}, {0x46A54F0B, 3.0f}};
        if (!two) out.push_back({0x1B50849C, 1.0f});
        out.push_back({0x23F0DE5D, 0.0f});
        return true;
    }
    case 5042:
        add({{0xD18E484E, 0.0f}, {0x8B139859, 1.0f}, {0xDD697FF5, 2.0f}});
        return true;
    case 5085:
    case 5099:
    case 5100:
        add({{kOff, 0.0f}, {kLow, 1.0f}, {kHigh, 2.0f}});
        return true;
    case 5097:
    case 5098:
        add({{kOff, 0.0f}, {kLow, 1.0f}, {kMedium, 2.0f}, {kHigh, 3.0f}});
        return true;
    case 5087:
        add({{kLow, 1.0f}, {kMedium, 2.0f}, {kHigh, 3.0f}});
        return true;
    case 5009:
        add({{kLow, 1.0f}, {kHigh, 3.0f}});
        return true;
    case 5081: {
        out = {{kOff, 0.0f}};
        // The list ends at the renderer's maximum, capped at the three levels that have labels. A
        // maximum of 2 gives Off, level 1 and level 2.
        const int largest = int(RenderPlatform::OptionMaxima().fsaaLevel);
        const uint32_t keys[3] = {0x417B2251, 0x417B2293, 0x417B2317};
        for (int level = 1; level <= largest && level <= 3; ++level)
            out.push_back({keys[level - 1], float(level)});
        return true;
    }
    case 5082:
        add({{0xCE751CD2, 2.0f}, {0xC10A9A2D, 0.0f}, {0x81299571, 1.0f}});
        return true;
    default:
        return false;
    }
}

// The label key of a display id's value; false when the id writes nothing
// for that value.
bool LabelOf(DALDataId id, int v, uint32_t& key) {
    // An out-of-range value is handled in two ways: ids 5042, 5066, 5102 and 5135 return false, so
    // GetString fails with its buffer unwritten, while the others give kMissingText and still
    // produce a text.
    switch (id) {
    case 5042:
        if (v < 0 || v > 2) return false;
        key = v == 0 ? 0xD18E484E : v == 1 ? 0x8B139859 : 0xDD697FF5;
        return true;
    case 5066:
        if (v < 0 || v > 2) return false;
        key = v == 0 ? 0x886E4AAD : v == 1 ? 0x6B803EC6 : 0x9594B9EE;
        return true;
    case 5081: {
        const uint32_t keys[4] = {kOff, 0x417B2251, 0x417B2293, 0x417B2317};
        key = v >= 0 && v <= 3 ? keys[v] : kMissingText;
        return true;
    }
    case 5082:
        key = v == 0 ? 0xC10A9A2D : v == 1 ? 0x81299571 : v == 2 ? 0xCE751CD2 : kMissingText;
        return true;
    case 5085:
    case 5099:
    case 5100:
        key = v == 0 ? kOff : v == 1 ? kLow : v == 2 ? kHigh : kMissingText;
        return true;
    case 5087:
        key = v == 1 ? kLow : v == 2 ? kMedium : v == 3 ? kHigh : kMissingText;
        return true;
    case 5097:
    case 5098:
        key = v == 0 ? kOff : v == 1 ? kLow : v == 2 ? kMedium : v == 3 ? kHigh : kMissingText;
        return true;
    case 5102:
        if (v < 0 || v > 2) return false;
        key = v == 0 ? 0x798A2F5A : v == 1 ? 0xA177D9D1 : 0x577E0333;
        return true;
    case 5103:
        key = v == 0   ? 0x23F0DE5D
              : v == 1 ? 0x1B50849C
              : v == 2 ? 0x8504FAA8
              : v == 3 ? 0x46A54F0B
                       : kMissingText;
        return true;
    case 5135:
        if (v != 0 && v != 1) return false;
        key = v == 0 ? 0x5E78621C : 0xB92B77CD;
        return true;
    default:
        return false;
    }
}

bool FormatPercent(float value, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return false;
    // A non-finite value is taken as 0 before scaling. Adding a half and flooring rounds to the
    // nearest percent: 0.625 gives 62.5, then 63.
    const float x = FiniteOrZero(value) * 100.0f;
    const int32_t number[1] = {Truncate(std::floor(x + 0.5f))};
    // The localised format comes first; the plain form is the fallback when it cannot be produced.
    if (!DALTextsService::Get().FormatNumbers(buffer, size, kPercentFormat, number, 1))
        std::snprintf(buffer, size_t(size), "%d%%", int(number[0]));
    return true;
}

// The default of id 5037: in a game booted straight into a race the startup word decides,
// otherwise the preset does.
int BootControllerConfig() {
    if (TheBootToRace.active) return TheStartupWords.bootRaceValue;
    return TheStartupOptionDefaults.presetControllerConfig;
}

} // namespace

// ---------------------------------------------------------------------------
// The process-wide words.

namespace DALOptionWords {
int32_t GetAudioOutputMode() {
    return AudioOutputMode();
}
int32_t GetJukeboxTrack() {
    return gJukeboxTrack;
}
int32_t GetPerformanceLevel() {
    return PerformanceLevel();
}
// The bare word, without asking the renderer, so -1 means that no mode has been taken yet.
int32_t GetPendingDisplayMode() {
    return gPendingDisplayMode;
}
int32_t GetConfirmedDisplayMode() {
    return gConfirmedDisplayMode;
}
float GetForceFeedbackStrength() {
    return gForceFeedbackStrength;
}
bool GetHudFlag5045() {
    return gHudFlag5045;
}
bool CameraChanged() {
    return gCameraChanged;
}
void ClearCameraChanged() {
    gCameraChanged = false;
}
// Puts back the same values the words are initialised with; keep the two lists in step. The words
// set to -1 that are read through a helper are then fetched from the renderer again.
void Reset() {
    gAudioOutputMode = -1;
    gJukeboxTrack = 0;
    gPerformanceLevel = -1;
    gPendingDisplayMode = -1;
    gConfirmedDisplayMode = -1;
    gForceFeedbackStrength = 1.0f;
    gHudFlag5045 = true;
    gCameraChanged = false;
}
} // namespace DALOptionWords

// ---------------------------------------------------------------------------
// The sub-layer.

DALOptions::~DALOptions() = default;

// Depends on the first user profile alone, so it is true even for ids this sub-layer does not
// know; the switches below refuse those.
bool DALOptions::IsAvailable(DALDataId, int, int, int) {
    return GetUserProfile(0) != nullptr;
}

bool DALOptions::GetFloat(DALDataId id, float* out, int, int, int) {
    if (out == nullptr || !IsAvailable(id, -1, -1, -1)) return false;
    SettingsSet& s = *Settings();
    if (float* field = FloatField(s, id)) {
        *out = *field;
        return true;
    }
    // An effective volume is the stored volume times volume 0: with 0.8 stored for 5011 and 0.5
    // for 5007, id 5012 reads 0.4. These ids have no stored field, so SetFloat refuses them.
    if (const DALDataId volume = EffectiveVolumeOf(id)) {
        *out = *FloatField(s, volume) * s.mAudio.mVolumes[0];
        return true;
    }
    switch (id) {
    // The option is a switch, shown as 3 or 1 to match the values ListOf gives for this id.
    case 5009:
        *out = RenderPlatform::GetOption(31) != 0 ? 3.0f : 1.0f;
        return true;
    // The option holds a whole percentage and is read in steps of 5: a stored 42 reads as 0.45.
    case 5095:
        *out = float(RoundUpTo5(RenderPlatform::GetOption(11))) / 100.0f;
        return true;
    default:
        return false;
    }
}

bool DALOptions::SetFloat(DALDataId id, float value, int, int, int) {
    // NaN is refused up front because it would pass the range comparisons further on and be
    // stored.
    if (!IsAvailable(id, -1, -1, -1) || std::isnan(value)) return false;
    SettingsSet& s = *Settings();
    // Must come before the FloatField lookup, which also knows id 5006 and would store the value
    // without the lower limit of 0.3 and without updating the process-wide copy.
    if (id == 5006) {
        const float strength = value < 0.3f ? 0.3f : value;
        s.mForceFeedback.mStrength = strength;
        gForceFeedbackStrength = strength;
        return true;
    }
    // Stored as given; the limit to 0 through 1 is applied in AddFloat, not here.
    if (float* field = FloatField(s, id)) {
        *field = value;
        return true;
    }
    switch (id) {
    case 5009:
        RenderPlatform::SetOption(31, value != 1.0f ? 1 : 0);
        return true;
    case 5095:
        // The fraction of the percentage is dropped: 0.456 is stored as 45 and reads back as 0.45.
        RenderPlatform::SetOption(11, Truncate(value * 100.0f));
        return true;
    default:
        return false;
    }
}

bool DALOptions::AddFloat(DALDataId id, float delta, int a, int b, int c) {
    if (!IsAvailable(id, -1, -1, -1) || std::isnan(delta)) return false;
    // Flips between the two values and ignores the size and sign of delta.
    if (id == 5009) {
        float stored = 0.0f;
        if (!GetFloat(id, &stored, a, b, c)) return false;
        return SetFloat(id, stored == 3.0f ? 1.0f : 3.0f, a, b, c);
    }
    if (!HasFloatAdd(id)) return false;
    float v = 0.0f;
    if (!GetFloat(id, &v, a, b, c)) return false;
    v += delta;
    // The sum is held between 0 and 1 before it is written: 0.9 plus 0.2 stores 1.
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return SetFloat(id, v, a, b, c);
}

bool DALOptions::GetInt(DALDataId id, int* out, int a, int, int) {
    if (out == nullptr || !IsAvailable(id, -1, -1, -1)) return false;
    SettingsSet& s = *Settings();
    // Handled ahead of the general player ids because a stored 1 is shown as 0 with two players.
    // The record itself is not changed, so the choice returns with one player.
    if (id == 5103 || id == 5108 || id == 5112 || id == 5117) {
        PlayerSettings* p = Player(a);
        if (p == nullptr) return false;
        const int v = *PlayerByte(*p, id);
        *out = v == 1 && TwoPlayers() ? 0 : v;
        return true;
    }
    if ((id >= 5025 && id <= 5046) || (id >= 5102 && id <= 5119)) {
        // These three ids lie inside the range but have no field in the record.
        if (id == 5111 || id == 5114 || id == 5115) return false;
        PlayerSettings* p = Player(a);
        if (p == nullptr) return false;
        if (uint8_t* byte = PlayerByte(*p, id)) {
            *out = *byte;
            return true;
        }
        if (int32_t* word = PlayerInt(*p, id)) {
            *out = *word;
            return true;
        }
        return false;
    }
    // Must precede GameplayByte, which would answer with the stored byte even when two players
    // force the value to 1.
    if (id == 5054) {
        *out = TwoPlayers() ? 1 : s.mGameplay.mMinimap;
        return true;
    }
    if (uint8_t* byte = GameplayByte(s.mGameplay, id)) {
        *out = *byte;
        return true;
    }
    if (int32_t* word = AudioInt(s.mAudio, id)) {
        *out = *word;
        return true;
    }
    // Option 0 means no render option, so the lookup doubles as the test.
    if (const int option = RenderOptionOf(id)) {
        const int v = RenderPlatform::GetOption(option);
        *out = id == 5087 ? CarDetailShown(v) : v;
        return true;
    }
    // Reads as 0; SetInt accepts the same ids and drops the value.
    if (id >= 5120 && id <= 5131) {
        *out = 0;
        return true;
    }
    switch (id) {
    case 5053: {
        int code = 0;
        // Only the success of this read matters, not the code it returns: it selects whether 5054
        // or 5055 answers. Neither of them leads back here, so the call goes one level deep.
        const DALDataId source = DALManager::Get().GetInt(3013, &code, -1, -1, -1) ? 5054 : 5055;
        return GetInt(source, out, a, -1, -1);
    }
    case 5056:
        *out = s.mGameplay.mMask;
        return true;
    // Selector a is a bit mask, not a player: with mask 5, a = 4 gives 1 and a = 2 gives 0.
    // Several bits in a give 1 if at least one of them is set.
    case 5057:
        *out = (s.mGameplay.mMask & a) != 0 ? 1 : 0;
        return true;
    case 5065:
        *out = RenderPlatform::IsWideScreen() ? 1 : 0;
        return true;
    case 5066:
        *out = AudioOutputMode();
        return true;
    case 5075:
        if (gJukeboxTrack == 0) return false;
        *out = gJukeboxTrack;
        return true;
    case 5076:
        *out = s.mPCController.mDevice;
        return true;
    case 5077:
        *out = s.mPCController.mMode;
        return true;
    case 5079: {
        // Level 4 is the custom level that AddInt sets when a single option is changed; it is
        // presented as 3.
        const int level = PerformanceLevel();
        *out = level == 4 ? 3 : level;
        return true;
    }
    case 5080:
        *out = PendingDisplayMode();
        return true;
    case 5083:
    case 5091:
        return true;
    case 5095:
        *out = RoundUpTo5(RenderPlatform::GetOption(11));
        return true;
    // The value is 0 either way; the return value tells whether a names one of the ids 5120 to
    // 5131.
    case 5136:
        *out = 0;
        return a >= 5120 && a <= 5131;
    default:
        return false;
    }
}

bool DALOptions::SetInt(DALDataId id, int value, int a, int b, int) {
    if (!IsAvailable(id, -1, -1, -1)) return false;
    SettingsSet& s = *Settings();
    if ((id >= 5025 && id <= 5046) || (id >= 5102 && id <= 5119)) {
        if (id == 5111 || id == 5114 || id == 5115) return false;
        PlayerSettings* p = Player(a);
        if (p == nullptr) return false;
        if (uint8_t* byte = PlayerByte(*p, id)) {
            *byte = StoredByte(id, value);
            // Setting the camera of 5103 also sets the one of 5117, so a caller that wants them
            // different must write 5117 afterwards.
            if (id == 5103) p->mAids[PlayerSettings::kCameraSpeed] = *byte;
            // Keeps the process-wide copy current, whichever player is written.
            if (id == 5045) gHudFlag5045 = *byte != 0;
            return true;
        }
        if (int32_t* word = PlayerInt(*p, id)) {
            *word = value;
            return true;
        }
        return false;
    }
    if (uint8_t* byte = GameplayByte(s.mGameplay, id)) {
        *byte = StoredByte(id, value);
        return true;
    }
    if (int32_t* word = AudioInt(s.mAudio, id)) {
        *word = value;
        return true;
    }
    if (const int option = RenderOptionOf(id)) {
        if (id == 5087) {
            // The value arrives on the shown scale and is turned back to the stored one: 3 becomes
            // 0, which CarDetailShown reads as 3 again.
            if (value < 1 || value > 3) return true; // other values are ignored
            value = value == 1 ? 2 : value == 2 ? 1 : 0;
        }
        RenderPlatform::SetOption(option, value);
        // The apply step stores the current options, so it has to follow the option write.
        if (AppliesAfterSet(id)) ApplyRenderSettings();
        return true;
    }
    if (id >= 5120 && id <= 5131) return true;
    switch (id) {
    case 5056:
        s.mGameplay.mMask = value;
        return true;
    case 5057:
        // Sets or clears the bits given in a and leaves the other mask bits alone.
        if (value != 0)
            s.mGameplay.mMask |= a;
        else
            s.mGameplay.mMask &= ~a;
        return true;
    case 5065:
        s.mVideo.mWidescreen = value != 0 ? 1 : 0;
        return true;
    case 5066:
        // Changes the process-wide word; no renderer call is made here.
        gAudioOutputMode = value;
        return true;
    case 5072: {
        Jukebox* jukebox = GetJukebox();
        // Here value is the index of a jukebox entry, and the message carries that entry's track.
        const JukeboxEntry* entry = jukebox != nullptr ? jukebox->GetEntry(value) : nullptr;
        if (entry == nullptr) return false;
        // The payload lies directly behind the header, and the size passed to the header counts it
        // as 16 bytes. Changing the number of payload words means changing that size too.
        struct {
            Hermes::Message header;
            int32_t payload[4];
        } message{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16),
                  {1, entry->mTrack, 0, 0}};
        message.header.Send(Hermes::Ports::kWayreave5);
        return true;
    }
    case 5074: {
        Jukebox* jukebox = GetJukebox();
        JukeboxEntry* entry = jukebox != nullptr ? jukebox->GetEntry(b) : nullptr;
        if (entry == nullptr) return false;
        // The flag is stored as 0 or 2, the same two values AddInt switches between.
        entry->mPlayFlag = value <= 0 ? 0 : 2;
        return true;
    }
    case 5075:
        gJukeboxTrack = value;
        return true;
    case 5076:
        s.mPCController.mDevice = value;
        return true;
    case 5077:
        s.mPCController.mMode = value;
        return true;
    // Acts as a trigger: the value is ignored.
    case 5078:
        ApplyRenderSettings();
        return true;
    case 5079:
        // The shown 3 is stored as 4, the reverse of what GetInt does.
        SetPerformanceLevel(value == 3 ? 4 : value);
        return true;
    case 5080:
        // Just remembers the choice; ConfirmPCOptions hands it to the renderer.
        gPendingDisplayMode = value;
        return true;
    case 5083:
    case 5091:
        return true;
    case 5095:
        RenderPlatform::SetOption(11, value);
        return true;
    default:
        return false;
    }
}

bool DALOptions::AddInt(DALDataId id, int delta, int a, int b, int c) {
    if (!IsAvailable(id, -1, -1, -1)) return false;
    // Steps of a list choice: read, add, wrap, write back.
    auto step = [&](int player, int lo, int hi) {
        // The addition is done in 64 bits, so a large delta cannot overflow before Wrap brings the
        // value into range. If the read fails, nothing is written.
        int v = 0;
        if (!GetInt(id, &v, player, b, c)) return false;
        return SetInt(id, Wrap((long long)v + delta, lo, hi), player, b, c);
    };
    // For options whose change leaves the preset: after a successful step the performance level
    // becomes 4. A failed step leaves the level alone.
    auto stepAndCustom = [&](int lo, int hi) {
        if (!step(-1, lo, hi)) return false;
        SetPerformanceLevel(4);
        return true;
    };
    switch (id) {
    case 5036:
        // The step acts on player 0 and does not use selector a, as do the other per-player ids
        // that go through step.
        return step(0, 0, 2);
    case 5037: {
        PlayerSettings* p = Player(a);
        if (p == nullptr) return false;
        // With c equal to 1 the only configuration is 0; otherwise 0 and 1 alternate, so 1 plus 1
        // goes to 0 and 0 minus 1 goes to 1.
        const int top = c == 1 ? 0 : 1;
        const long long v = (long long)p->mControllerConfig + delta;
        p->mControllerConfig = v < 0 ? top : v > top ? 0 : int32_t(v);
        return true;
    }
    case 5038: {
        PlayerSettings* p = Player(a);
        return p != nullptr && StepCameraView(*p, delta);
    }
    case 5042:
    case 5102:
        return step(0, 0, 2);
    case 5045:
    case 5046:
    case 5104:
    case 5105:
    case 5106:
        return step(0, 0, 1);
    case 5103:
        return step(0, 0, 3);
    case 5053:
        return true;
    case 5054:
    case 5055: {
        SettingsSet& s = *Settings();
        uint8_t& field = id == 5054 ? s.mGameplay.mMinimap : s.mGameplay.mByte5055;
        int v = Wrap((long long)field + delta, 0, 1);
        // With two players the same step is made a second time, which brings a 0 or 1 back to
        // where it was: from 1 with delta 1, first 0 and then 1.
        if (TwoPlayers()) v = Wrap((long long)v + delta, 0, 1);
        field = uint8_t(v);
        return true;
    }
    case 5066:
        return step(-1, 0, 2);
    case 5070:
    // Switches between 0 and 1 whatever delta is; any other stored number becomes 0.
    case 5071: {
        int32_t* word = AudioInt(Settings()->mAudio, id);
        *word = *word == 0 ? 1 : 0;
        return true;
    }
    case 5135:
        return step(-1, 0, 1);
    case 5073: {
        Jukebox* jukebox = GetJukebox();
        if (jukebox == nullptr || jukebox->GetEntry(b) == nullptr) return false;
        // A delta below 1, including 0, moves the entry towards the front, otherwise towards the
        // end.
        const int other = delta < 1 ? b - 1 : b + 1;
        // Both positions must have an entry before the array is indexed directly. At either end of
        // the list the move therefore fails and nothing is swapped.
        if (jukebox->GetEntry(other) == nullptr) return false;
        const JukeboxEntry held = jukebox->mEntries[b];
        jukebox->mEntries[b] = jukebox->mEntries[other];
        jukebox->mEntries[other] = held;
        return true;
    }
    case 5074: {
        Jukebox* jukebox = GetJukebox();
        JukeboxEntry* entry = jukebox != nullptr ? jukebox->GetEntry(b) : nullptr;
        if (entry == nullptr) return false;
        entry->mPlayFlag = entry->mPlayFlag == 0 ? 2 : 0;
        return true;
    }
    case 5079: {
        // Starts from the renderer's stored option, not from the shown level. From 3 a step up
        // gives 4, which wraps to 0; from the custom 4 a step up gives 5, which wraps to 1.
        const int v = Wrap((long long)RenderPlatform::GetOption(13) + delta, 0, 3);
        SetPerformanceLevel(v);
        ApplyRenderSettings();
        return true;
    }
    case 5080: {
        const int modes = DisplayModeCount();
        // Delta is subtracted, so a positive step goes to a lower mode index.
        long long v = (long long)PendingDisplayMode() - delta;
        // The index stops at the ends instead of wrapping. The upper limit comes first, so with no
        // modes at all the -1 it gives is raised to 0.
        v = v > modes - 1 ? modes - 1 : v;
        gPendingDisplayMode = v < 0 ? 0 : int32_t(v);
        return true;
    }
    case 5081:
        return stepAndCustom(0, int(RenderPlatform::OptionMaxima().fsaaLevel));
    case 5082:
        return step(-1, 0, 2);
    case 5083:
        return true;
    case 5084:
        return step(-1, 0, 1);
    case 5085:
        return step(-1, 0, 2);
    case 5086:
        return stepAndCustom(0, RenderPlatform::OptionMaxima().roadReflection);
    case 5087:
        // Steps on the shown scale of 1 to 3; GetInt and SetInt translate from and to the stored
        // value.
        return step(-1, 1, 3);
    case 5089: {
        const long long v = (long long)RenderPlatform::GetOption(7) + delta;
        // Wraps upwards only: 2 plus 1 gives 0, while a step below 0 leaves the option as it is.
        // The level becomes custom in both cases.
        if (v >= 0) RenderPlatform::SetOption(7, Wrap(v, 0, 2));
        SetPerformanceLevel(4);
        return true;
    }
    case 5090:
    case 5092:
    case 5093:
    case 5094: {
        const int option = RenderOptionOf(id);
        // A switch that ignores delta; a nonzero option of any size becomes 0.
        RenderPlatform::SetOption(option, RenderPlatform::GetOption(option) != 0 ? 0 : 1);
        // The custom level is set before the apply step below, so the options stored there already
        // include it.
        SetPerformanceLevel(4);
        if (id == 5092 || id == 5094) ApplyRenderSettings();
        return true;
    }
    case 5091:
        SetPerformanceLevel(4);
        return true;
    case 5096:
        return step(-1, 0, 1);
    case 5097:
    case 5098:
        return step(-1, 0, 3);
    case 5099:
    case 5100:
        return step(-1, 0, 2);
    case 5101:
        return step(-1, 0, 1);
    default:
        return false;
    }
}

bool DALOptions::GetString(DALDataId id, char* buffer, int size, int, int, int) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, -1, -1, -1)) return false;
    switch (id) {
    case 5002:
    case 5003:
    case 5005:
    case 5006:
    case 5007:
    case 5008:
    case 5011:
    case 5013:
    case 5015:
    case 5019:
    case 5095: {
        float v = 0.0f;
        // A value that cannot be read is shown as 0 percent rather than failing the call.
        if (!GetFloat(id, &v, -1, -1, -1)) v = 0.0f;
        return FormatPercent(v, buffer, size);
    }
    case 5009: {
        float v = 0.0f;
        GetFloat(id, &v, -1, -1, -1);
        return DALCopyText(buffer, size, v == 3.0f ? kHigh : kLow);
    }
    case 5045:
    case 5046:
    case 5054:
    case 5084:
    case 5096:
    case 5101:
    case 5104:
    case 5105:
    case 5106: {
        int v = 0;
        // Texts of per-player options describe player 0, since the selectors are not used here.
        if (!GetInt(id, &v, 0, -1, -1)) return false;
        return DALCopyText(buffer, size, v != 0 ? kOn : kOff);
    }
    case 5080: {
        DisplayModeEntry mode{};
        // Describes the pending mode, which may differ from the one in use until it is confirmed.
        const int index = PendingDisplayMode();
        if (index < 0 || !RenderPlatform::GetDisplayMode(uint32_t(index), mode)) return false;
        const int32_t numbers[3] = {int32_t(mode.width), int32_t(mode.height), int32_t(mode.refreshRate)};
        if (!DALTextsService::Get().FormatNumbers(buffer, size, kDisplayModeFormat, numbers, 3))
            std::snprintf(buffer, size_t(size), "%d x %d %d", int(numbers[0]), int(numbers[1]),
                          int(numbers[2]));
        return true;
    }
    default:
        break;
    }
    // The remaining ids are read as integers for player 0 and shown through their label; an id
    // that either lookup refuses gives no text.
    int v = 0;
    uint32_t key = 0;
    if (!GetInt(id, &v, 0, -1, -1) || !LabelOf(id, v, key)) return false;
    return DALCopyText(buffer, size, key);
}

bool DALOptions::GetDefaultInt(DALDataId id, int* out, int, int, int) {
    // Unlike the other reads, this does not need a user profile.
    if (out == nullptr) return false;
    auto is = [&](int v) {
        *out = v;
        return true;
    };
    if (id >= 5025 && id <= 5035) return is(1);
    // A render option has no fixed default: its present value is returned, so restoring defaults
    // writes back what is already there.
    if (const int option = RenderOptionOf(id)) {
        const int v = RenderPlatform::GetOption(option);
        return is(id == 5087 ? CarDetailShown(v) : v);
    }
    switch (id) {
    case 5036:
        return is(1);
    case 5037:
        return is(BootControllerConfig());
    case 5038:
        return is(3);
    case 5039:
        return is(1);
    case 5040:
        return is(0);
    case 5041:
        return is(1);
    case 5042:
        return is(0);
    case 5043:
        return is(RenderPlatform::IsWideScreen() ? 1 : 0);
    case 5044:
    case 5045:
    case 5046:
        return is(1);
    case 5047:
        return is(0);
    // Writes 0 but reports no default, so RestoreOptionDefaults leaves this option as the player
    // has it.
    case 5048:
        *out = 0;
        return false;
    case 5049:
    case 5050:
    case 5051:
        return is(1);
    case 5052:
    case 5135:
        return is(DALTextsService::Get().GetCurrentLanguage() != 0 ? 1 : 0);
    case 5054:
        // The startup word is inverted: a nonzero word gives a default of 0.
        return is(TheStartupWords.negatedDefault5054 != 0 ? 0 : 1);
    case 5055:
        return is(1);
    case 5056:
        // -1 has every bit set, so after a restore id 5057 reads 1 for any nonzero mask.
        return is(-1);
    case 5058:
        return is(1);
    case 5059:
        return is(2);
    case 5060:
    case 5061:
    case 5062:
        return is(0);
    case 5063:
    case 5064:
        return is(1);
    case 5065:
        return is(RenderPlatform::IsWideScreen() ? 1 : 0);
    case 5066:
        return is(RenderPlatform::AudioMode());
    case 5067:
        return is(1);
    case 5068:
        return is(0);
    case 5070:
    case 5071:
        return is(1);
    case 5076:
        return is(0);
    case 5077:
        return is(1);
    // Like the render options, this gives the current level and not a fixed one.
    case 5079: {
        const int level = PerformanceLevel();
        return is(level == 4 ? 3 : level);
    }
    case 5080:
        return is(PendingDisplayMode());
    case 5083:
    case 5088:
    case 5091:
        return true;
    case 5095:
        return is(RoundUpTo5(RenderPlatform::GetOption(11)));
    case 5102:
        return is(0);
    case 5103:
    case 5108:
    case 5112:
    case 5117:
        return is(3);
    case 5104:
    case 5105:
    case 5106:
    case 5109:
    case 5110:
    case 5118:
    case 5119:
        return is(1);
    case 5107:
    case 5113:
    case 5116:
        return is(0);
    case 5111:
        return is(1);
    case 5134:
        return is(1);
    default:
        return false;
    }
}

bool DALOptions::GetDefaultFloat(DALDataId id, float* out, int, int, int) {
    // Needs a user profile, unlike GetDefaultInt.
    if (out == nullptr || !IsAvailable(id, -1, -1, -1)) return false;
    switch (id) {
    case 5000:
        *out = 127.5f;
        return true;
    case 5001:
    case 5006:
    case 5007:
    case 5008:
    case 5011:
    case 5013:
    case 5015:
    case 5017:
    case 5021:
    case 5023:
        *out = 1.0f;
        return true;
    case 5019:
        *out = 0.5f;
        return true;
    case 5002:
    case 5003:
        *out = 0.0f;
        return true;
    case 5009:
        *out = 3.0f;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Restore defaults.

void RestoreOptionDefaults(const DALDataId* ids, int count) {
    if (ids == nullptr) return;
    // Goes through the manager rather than this class, so the list may also hold ids of other
    // sub-layers.
    DALManager& dal = DALManager::Get();
    for (int i = 0; i < count; ++i) {
        const DALDataId id = ids[i];
        // Starts at 0 because some ids report a default without writing one.
        int value = 0;
        if (dal.GetDefaultInt(id, &value, -1, -1, -1)) {
            // A restore turns this option on, although its default reads as 0.
            if (id == 5047) value = 1;
            // The player ids, here and in 5102 to 5119, are written once for each player; the
            // others use -1 for the selector.
            if (id >= 5025 && id <= 5046)
                for (int p = 0; p < SettingsSet::kNumPlayers; ++p)
                    dal.SetInt(id, value, p, -1, -1);
            else if (id >= 5102 && id <= 5119)
                for (int p = 0; p < SettingsSet::kNumPlayers; ++p)
                    dal.SetInt(id, value, p, -1, -1);
            else
                dal.SetInt(id, value, -1, -1, -1);
        }
        // The integer and float defaults are asked for independently, because an id may have one
        // kind and not the other; volumes, for example, have just the float.
        float f = 0.0f;
        if (dal.GetDefaultFloat(id, &f, -1, -1, -1)) dal.SetFloat(id, f, -1, -1, -1);
    }
}

// ---------------------------------------------------------------------------
// Commands.

namespace DALOptionsCommands {

bool GetOptionList::Execute() {
    mItems.clear();
    std::vector<std::pair<uint32_t, float>> entries;
    // An id without a list is not an error: the command succeeds with the items left empty.
    if (!ListOf(mId, entries)) return true;
    for (const auto& [key, value] : entries) {
        const char* text = DALTextsService::Get().GetText(key);
        // A label without text is kept as an empty string, so its value stays in the list at the
        // same position.
        mItems.push_back({text != nullptr ? text : "", value});
    }
    return true;
}

bool GetPercentOptionString::Execute() {
    return FormatPercent(mValue, mBuffer, mSize);
}

// The range does not depend on an id: 0 to 1 in steps of 0.05, which makes 20 steps.
bool GetOptionRange::Execute() {
    mMinimum = 0.0f;
    mMaximum = 1.0f;
    mStep = 0.05f;
    return true;
}

bool SetupPCOptions::Execute() {
    // Both words start equal, so confirming without a change causes no device reset.
    gPendingDisplayMode = gConfirmedDisplayMode = RenderPlatform::CurrentDisplayModeIndex();
    return true;
}

bool ConfirmPCOptions::Execute() {
    // Without mApply nothing is changed, and the pending choice stays in its word.
    if (!mApply) return true;
    const int pending = PendingDisplayMode();
    RenderPlatform::SetDisplayMode(pending);
    // Compared with the old confirmed mode, so that word may be updated only after this test.
    if (gConfirmedDisplayMode != pending) ApplyRenderSettings();
    gConfirmedDisplayMode = pending;
    return true;
}

bool GetTransmission::Execute() {
    mResult = mSettings != nullptr ? mSettings->mAids[PlayerSettings::kTransmission] : 0;
    return true;
}

bool GetCameraType::Execute() {
    // Without a settings record the result is 3, the same number GetDefaultInt gives for the
    // camera aids and for 5038.
    if (mSettings == nullptr) {
        mResult = 3;
        return true;
    }
    const int aid = CameraAidForRaceType(CurrentRaceType());
    // Race types without a camera aid of their own fall back to the player's general camera view.
    mResult = aid >= 0 ? mSettings->mAids[aid] : mSettings->mCameraView;
    return true;
}

bool GetTractionControl::Execute() {
    mResult = 0;
    if (mSettings == nullptr) return true;
    const int type = CurrentRaceType();
    // The three ranges do not overlap, so at most one applies. Types between them, above 31 or -1
    // for no race keep the 0 set at the start.
    if (type >= 0 && type <= 5) mResult = mSettings->mAids[PlayerSettings::kTractionSpeed];
    if (type >= 6 && type <= 14) mResult = mSettings->mAids[PlayerSettings::kTractionGrip];
    if (type >= 23 && type <= 31) mResult = mSettings->mAids[PlayerSettings::kTractionDrift];
    return true;
}

bool GetElectronicControl::Execute() {
    mResult = 0;
    if (mSettings == nullptr) return true;
    const int type = CurrentRaceType();
    // Uses the same race type ranges as GetTractionControl; a change to the ranges belongs in both
    // and in CameraAidForRaceType.
    if (type >= 0 && type <= 5) mResult = mSettings->mAids[PlayerSettings::kStabilitySpeed];
    if (type >= 6 && type <= 14) mResult = mSettings->mAids[PlayerSettings::kStabilityGrip];
    if (type >= 23 && type <= 31) mResult = mSettings->mAids[PlayerSettings::kStabilityDrift];
    return true;
}

bool GetABSBreaks::Execute() {
    mResult = mSettings != nullptr ? mSettings->mAids[PlayerSettings::kAntiLock] : 0;
    return true;
}

} // namespace DALOptionsCommands

// ---------------------------------------------------------------------------
// Race helpers and the human driver's reads.

int CurrentRaceType() {
    GRaceStatus* race = GRaceStatus::Get();
    // -1 lies outside the ranges tested by the callers here, so no race selects no aid.
    return race != nullptr ? race->GetRaceType() : -1;
}

// Returns an index into mAids, or -1 for types such as 15 and 22. Types 16 to 21 have a camera aid
// but no traction or stability aid, so those two commands give 0 for them.
int CameraAidForRaceType(int type) {
    if (type >= 0 && type <= 5) return PlayerSettings::kCameraSpeed;
    if (type >= 6 && type <= 14) return PlayerSettings::kCameraGrip;
    if (type >= 16 && type <= 21) return PlayerSettings::kCameraDrag;
    if (type >= 23 && type <= 31) return PlayerSettings::kCameraDrift;
    return -1;
}

namespace {

// Runs a settings-record command at once and hands its result out.
template <class Command> bool ReadSetting(const PlayerSettings& settings, int32_t& out) {
    // The command lives on this stack frame and holds a pointer to the settings, so it must be run
    // at once and not queued.
    Command command(&settings);
    if (!DALManager::Get().ExecuteCommand(&command, DALManager::kExecuteNow)) return false;
    out = command.mResult;
    return true;
}

} // namespace

// An unknown option returns false and leaves out untouched, as does a command that could not be
// run.
bool DALHumanDriverData::GetOption(Option option, const PlayerSettings& settings, int32_t& out) {
    using namespace DALOptionsCommands;
    switch (option) {
    case kTransmission:
        return ReadSetting<GetTransmission>(settings, out);
    case kTractionControl:
        return ReadSetting<GetTractionControl>(settings, out);
    case kStabilityControl:
        return ReadSetting<GetElectronicControl>(settings, out);
    case kAntiLockBrakes:
        return ReadSetting<GetABSBreaks>(settings, out);
    default:
        return false;
    }
}

uint32_t DALHumanDriverData::GetControlConfigKey(const PlayerSettings& settings, int context,
                                                 bool forceDefault) {
    return settings.GetControlConfigKey(context, forceDefault);
}

// Takes the same path as a step of id 5038, so the changed flag is raised here too.
void DALHumanDriverData::NextCameraView(PlayerSettings& settings) {
    StepCameraView(settings, 1);
}

// The answer is the same for each player; the argument is not looked at.
bool DALHumanDriverData::UsesDefaultControls(const IPlayer&) {
    return false;
}

DALHumanDriverData& TheDALHumanDriverData() {
    // Built on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static DALHumanDriverData data;
    return data;
}
