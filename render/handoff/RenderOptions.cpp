/*
 * Keeps the graphics options in effect, the limits the device sets on them, and their path to and
 * from the settings store. Options are addressed by number through a table of field offsets; three
 * of them (4, 27 and 28) also set other fields. Reading the store fills only the saved fields, so
 * ApplyDerivedOptions has to follow, and ClampOptionsToDevice is meaningful only after
 * BuildOptionMaxima. Brightness, performance level, audio mode and install directory live outside
 * the record.
 */
#include "render/handoff/RenderOptions.h"

#include "game/main/GameMain.h"
#include "platform/fs/Folders.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/settings/ISettingsStore.h"
#include "platform/sys/Cpu.h"
#include "render/device/GammaRamp.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/effects/EffectSystem.h"

#include <cstring>
#include <string>

namespace gfx = platform::gfx;
namespace settings = platform::settings;

// Field order: 7, 16, 6, 10, 23, 17, 12, 4, 27, 28, 5, 2, 8, 1, 9, 14, 24, 25,
// 30, 31, 20, 21, 22, 15, 3, reduced world detail.
const RenderOptions kDefaultOptionRows[3] = {
    {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 640, 480, 60, 1, 0, 0},
    {0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 640, 480, 60, 1, 0, 0},
    {0, 1, 2, 1, 1, 1, 1, 2, 2, 1, 0, 0, 0, 1, 1, 2, 2, 2, 1, 1, 640, 480, 60, 1, 0, 0},
};

// Adapters that get row 2 of the defaults; searched before the medium list, which gives row 1.
const uint32_t kHighRowDeviceIds[27] = {
    0x0091, 0x0291, 0x0290, 0x0191, 0x7100, 0x7240, 0x7245, 0x7249, 0x724E,
    0x7246, 0x724A, 0x724D, 0x724F, 0x7243, 0x7244, 0x7247, 0x7248, 0x724B,
    0x724C, 0x7280, 0x72A0, 0x7260, 0x7264, 0x7268, 0x7288, 0x72A8, 0x9400,
};

const uint32_t kMediumRowDeviceIds[38] = {
    0x0343, 0x0341, 0x0302, 0x0302, 0x0333, 0x0161, 0x0141, 0x01DF, 0x01D1, 0x4144, 0x4149, 0x4E45, 0x4E65,
    0x4153, 0x4150, 0x4E44, 0x4148, 0x4E48, 0x4E4A, 0x5B60, 0x5B63, 0x3E50, 0x5E4B, 0x4A49, 0x554B, 0x5549,
    0x5D57, 0x4B49, 0x7146, 0x0211, 0x0045, 0x0212, 0x0215, 0x00F0, 0x0391, 0x0092, 0x71CD, 0x7109,
};

namespace {

// Where each numbered option lives in the record.
struct OptionField {
    int number;
    size_t offset;
    // Tells the clamp how to compare: read as signed, 0xFFFFFFFF would be -1 and slip under the
    // limit.
    bool isUnsigned;
};
// Offset and signedness are taken from the member itself, so the table stays right when the struct
// is reordered or a field changes sign.
#define OPTION_FIELD(n, member)                                                                              \
    OptionField {                                                                                            \
        n, offsetof(RenderOptions, member), std::is_unsigned_v<decltype(RenderOptions::member)>              \
    }
// Numbers 11 and 13 are absent because their values live outside the record; GetOption and
// SetOption handle them separately.
constexpr OptionField kFields[] = {
    OPTION_FIELD(1, textureFiltering),
    OPTION_FIELD(2, fsaaLevel),
    OPTION_FIELD(3, vsync),
    OPTION_FIELD(4, worldLod),
    OPTION_FIELD(5, carLod),
    OPTION_FIELD(6, roadReflection),
    OPTION_FIELD(7, carEffectTier),
    OPTION_FIELD(8, rain),
    OPTION_FIELD(9, bloom),
    OPTION_FIELD(10, worldPassEffect),
    OPTION_FIELD(12, particles),
    OPTION_FIELD(14, shadowDetail),
    OPTION_FIELD(15, firstTime),
    OPTION_FIELD(16, worldPass),
    OPTION_FIELD(17, textureAnimation),
    OPTION_FIELD(20, width),
    OPTION_FIELD(21, height),
    OPTION_FIELD(22, refresh),
    OPTION_FIELD(23, smoke),
    OPTION_FIELD(24, textureSizeLimit),
    OPTION_FIELD(25, carDamageDetail),
    OPTION_FIELD(27, worldFxLevel),
    OPTION_FIELD(28, carEffects),
    OPTION_FIELD(30, shaderDetail),
    OPTION_FIELD(31, audioDetail),
};
#undef OPTION_FIELD

// The options the device limits.
constexpr int kCappedOptions[] = {1, 2, 4, 6, 7, 8, 9, 10, 12, 14, 16, 17, 23, 25};

// Null for a number not in the table. ClampOptionsToDevice does not test the result, so each entry
// of kCappedOptions must be listed in kFields.
const OptionField* FindField(int number) {
    for (const OptionField& f : kFields)
        if (f.number == number) return &f;
    return nullptr;
}

// The word of a field; unsigned fields are read through their signed twin,
// which the language allows.
int32_t& Word(RenderOptions& options, const OptionField& field) {
    // Holds only for fields that are exactly 32 bits wide; with a narrower one the access would
    // spill into its neighbour.
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&options) + field.offset);
}

RenderOptions sOptions = kDefaultOptionRows[0];
RenderOptions sMaxima{};
int32_t sBrightness = kDefaultBrightness;
int32_t sPerformanceLevel = kDefaultPerformanceLevel;
int32_t sAudioMode = kDefaultAudioMode;
char sInstallDir[settings::kMaxStringBytes] = {};
settings::ISettingsStore* sStore = nullptr;

// Particles start at level 1, bloom at 2 and the world-pass effect at 3. A value outside 1 to 3
// switches all three off, so 4 acts like 0 and not like 3.
void DeriveFromWorldFx(RenderOptions& o) {
    switch (o.worldFxLevel) {
    case 1:
        o.bloom = 0, o.particles = 1, o.worldPassEffect = 0;
        break;
    case 2:
        o.bloom = 1, o.particles = 1, o.worldPassEffect = 0;
        break;
    case 3:
        o.worldPassEffect = 1, o.bloom = 1, o.particles = 1;
        break;
    default:
        o.bloom = 0, o.particles = 0, o.worldPassEffect = 0;
        break;
    }
}

// Values below 0 are taken as the lowest detail.
void DeriveFromWorldLod(RenderOptions& o) {
    // Everything from 2 up shares the top settings: 3 gives worldPass 1 and textureSizeLimit 2,
    // just as 2 does.
    if (o.worldLod >= 2)
        o.worldPass = 1, o.textureSizeLimit = 2;
    else if (o.worldLod == 1)
        o.worldPass = 0, o.textureSizeLimit = 1;
    else
        o.worldPass = 0, o.textureSizeLimit = 0;
}

// A value outside 0 to 2 leaves the tier as it was; there is no fallback as in the other two.
void DeriveFromCarEffects(RenderOptions& o) {
    if (o.carEffects >= 0 && o.carEffects <= 2) o.carEffectTier = o.carEffects;
}

int32_t ClampSigned(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The technique reselection of options 14 and 30 runs only while the render
// thread draws nothing: at once on the render thread, else after waiting for
// it to finish the frame in progress.
void ReselectTechniques() {
    // Only details 0 and 1 have a technique level (2 and 3); with another value the option stays
    // stored but nothing is reselected.
    int level;
    if (sOptions.shaderDetail == 0)
        level = 2;
    else if (sOptions.shaderDetail == 1)
        level = 3;
    else
        return;
    if (!render::IsRenderThread()) WaitForRenderThreadIdle();
    SetEffectDetailLevels(level, sOptions.shadowDetail);
}

// A value the store holds, as the field's 32-bit word.
void ReadWord(settings::ISettingsStore& store, settings::Key key, const char* name, int32_t& field) {
    // When the query fails the field keeps what it held, so defaults set beforehand survive.
    uint32_t v = 0;
    if (store.QueryDword(key, name, v)) field = static_cast<int32_t>(v);
}
void ReadWord(settings::ISettingsStore& store, settings::Key key, const char* name, uint32_t& field) {
    uint32_t v = 0;
    if (store.QueryDword(key, name, v)) field = v;
}
void WriteWord(settings::ISettingsStore& store, settings::Key key, const char* name, int32_t value) {
    store.SetDword(key, name, static_cast<uint32_t>(value));
}

// Clearing first means that a failed read leaves an empty string and not the earlier path.
void ReadInstallDir(settings::ISettingsStore& store, settings::Key key) {
    std::memset(sInstallDir, 0, sizeof sInstallDir);
    std::string text;
    if (!store.QueryString(key, "Install Dir", text)) return;
    std::string path;
    // Tries the long form of the saved path, then the current directory, and settles for an empty
    // path if both fail.
    if (!platform::fs::LongPathName(text, path) && !platform::fs::CurrentDirectory(path)) path.clear();
    // A path that does not fit stays out: a cut one would name another folder.
    if (path.size() < sizeof sInstallDir) std::memcpy(sInstallDir, path.c_str(), path.size() + 1);
}

} // namespace

namespace RenderPlatform {

RenderOptions& Options() {
    return sOptions;
}
RenderOptions& OptionMaxima() {
    return sMaxima;
}
int32_t Brightness() {
    return sBrightness;
}
int32_t PerformanceLevel() {
    return sPerformanceLevel;
}
int32_t AudioMode() {
    return sAudioMode;
}
const char* InstallDirectory() {
    return sInstallDir;
}
// The store is borrowed, not owned. With null, reading does nothing and writing only clears
// firstTime.
void SetSettingsStore(settings::ISettingsStore* store) {
    sStore = store;
}

int32_t GetOption(int number) {
    if (number == 11) return sBrightness;
    if (number == 13) return sPerformanceLevel;
    const OptionField* field = FindField(number);
    return field != nullptr ? Word(sOptions, *field) : 0;
}

void SetOption(int number, int32_t value) {
    switch (number) {
    // The unsigned comparison also catches negatives: with a maximum of 3, both 5 and -1
    // (0xFFFFFFFF) give 3.
    case 2: {
        const uint32_t level = static_cast<uint32_t>(value);
        sOptions.fsaaLevel = level < sMaxima.fsaaLevel ? level : sMaxima.fsaaLevel;
        return;
    }
    case 4:
        sOptions.worldLod = value;
        DeriveFromWorldLod(sOptions);
        return;
    case 11:
        sBrightness = value;
        // The option counts in hundredths and the ramp takes a fraction: 50 becomes 0.5.
        render::TheGammaRamp().SetBrightness(float(value) / 100.0f);
        return;
    case 13:
        sPerformanceLevel = value;
        return;
    case 14:
        sOptions.shadowDetail = value;
        ReselectTechniques();
        return;
    case 30:
        sOptions.shaderDetail = value;
        ReselectTechniques();
        return;
    case 27:
        sOptions.worldFxLevel = value;
        DeriveFromWorldFx(sOptions);
        return;
    case 28:
        sOptions.carEffects = value;
        DeriveFromCarEffects(sOptions);
        return;
    default:
        // Stored as given, with no limit and no derivation. A derived field such as 16 set this
        // way lasts until its source, here option 4, is set again.
        if (const OptionField* field = FindField(number)) Word(sOptions, *field) = value;
        return;
    }
}

// The three write separate fields, so their order does not matter. Bloom, particles or
// textureSizeLimit set on their own before this are overwritten.
void ApplyDerivedOptions(RenderOptions& options) {
    DeriveFromCarEffects(options);
    DeriveFromWorldFx(options);
    DeriveFromWorldLod(options);
}

// Fills o, but brightness, performance level, audio mode and install directory go to the shared
// state whichever record is passed. Without a store or a key nothing changes.
void ReadOptionsFromRegistry(RenderOptions& o) {
    if (sStore == nullptr) return;
    settings::ISettingsStore& s = *sStore;
    const settings::Key key = s.OpenKey(GetSettingsKeyPath(), settings::Access::Read);
    if (key == settings::kNoKey) return;
    uint32_t v = 0;
    // The cast comes before the clamp, so a stored 0xFFFFFFFF counts as -1 and becomes 0, not 2.
    if (s.QueryDword(key, "g_CarEffects", v)) o.carEffects = ClampSigned(int32_t(v), 0, 2);
    ReadWord(s, key, "g_WorldFXLevel", o.worldFxLevel);
    ReadWord(s, key, "g_RoadReflectionEnable", o.roadReflection);
    ReadWord(s, key, "g_WorldLodLevel", o.worldLod);
    ReadWord(s, key, "g_CarLodLevel", o.carLod);
    ReadWord(s, key, "g_FSAALevel", o.fsaaLevel);
    ReadWord(s, key, "g_RainEnable", o.rain);
    ReadWord(s, key, "g_TextureFiltering", o.textureFiltering);
    ReadWord(s, key, "g_SmokeEnable", o.smoke);
    ReadWord(s, key, "g_CarDamageDetail", o.carDamageDetail);
    ReadWord(s, key, "g_PerformanceLevel", sPerformanceLevel);
    ReadWord(s, key, "g_VSyncOn", o.vsync);
    ReadWord(s, key, "g_ShadowEnable", o.shadowDetail);
    // Limited to 0 and 1, the two values ReselectTechniques has a level for.
    if (s.QueryDword(key, "g_ShaderDetailLevel", v)) o.shaderDetail = ClampSigned(int32_t(v), 0, 1);
    ReadWord(s, key, "g_AudioDetail", o.audioDetail);
    ReadWord(s, key, "FirstTime", o.firstTime);
    // Kept for the comparison below, because the read overwrites sBrightness.
    const int32_t brightnessInEffect = sBrightness;
    ReadWord(s, key, "g_Brightness", sBrightness);
    // A saved brightness other than the one the ramp was made for re-aims the
    // ramp; the device takes it when it is made.
    if (sBrightness != brightnessInEffect) SetOption(11, sBrightness);
    ReadWord(s, key, "g_AudioMode", sAudioMode);
    ReadWord(s, key, "g_Width", o.width);
    ReadWord(s, key, "g_Height", o.height);
    ReadWord(s, key, "g_Refresh", o.refresh);
    ReadInstallDir(s, key);
    s.CloseKey(key);
}

void WriteOptionsToRegistry(RenderOptions& o) {
    // Cleared before the store is looked at, so the record in memory is marked even if nothing can
    // be saved, and the value written below is 0.
    o.firstTime = 0;
    if (sStore == nullptr) return;
    settings::ISettingsStore& s = *sStore;
    const settings::Key key = settings::OpenKeyForWriting(s, GetSettingsKeyPath());
    if (key == settings::kNoKey) return;
    // Derived fields such as bloom and worldPass are not saved; ApplyDerivedOptions works them out
    // again from the levels that are.
    WriteWord(s, key, "g_CarEffects", o.carEffects);
    WriteWord(s, key, "g_WorldFXLevel", o.worldFxLevel);
    WriteWord(s, key, "g_RoadReflectionEnable", o.roadReflection);
    WriteWord(s, key, "g_WorldLodLevel", o.worldLod);
    WriteWord(s, key, "g_CarLodLevel", o.carLod);
    WriteWord(s, key, "g_FSAALevel", int32_t(o.fsaaLevel));
    WriteWord(s, key, "g_RainEnable", int32_t(o.rain));
    WriteWord(s, key, "g_TextureFiltering", o.textureFiltering);
    WriteWord(s, key, "FirstTime", o.firstTime);
    WriteWord(s, key, "g_PerformanceLevel", sPerformanceLevel);
    WriteWord(s, key, "g_VSyncOn", o.vsync);
    WriteWord(s, key, "g_ShadowEnable", o.shadowDetail);
    WriteWord(s, key, "g_SmokeEnable", int32_t(o.smoke));
    WriteWord(s, key, "g_Brightness", sBrightness);
    WriteWord(s, key, "g_ShaderDetailLevel", o.shaderDetail);
    WriteWord(s, key, "g_AudioDetail", o.audioDetail);
    WriteWord(s, key, "g_AudioMode", sAudioMode);
    WriteWord(s, key, "g_Width", o.width);
    WriteWord(s, key, "g_Height", o.height);
    WriteWord(s, key, "g_Refresh", o.refresh);
    WriteWord(s, key, "g_CarDamageDetail", o.carDamageDetail);
    s.CloseKey(key);
}

void WriteCurrentOptions() {
    WriteOptionsToRegistry(sOptions);
}

int DefaultRowForAdapter(bool safeMode, uint32_t id) {
    if (safeMode) return 0;
    for (uint32_t high : kHighRowDeviceIds)
        if (high == id) return 2;
    for (uint32_t medium : kMediumRowDeviceIds)
        if (medium == id) return 1;
    return 0;
}

// Lowers values above their limit and never raises one: textureFiltering 2 with a limit of 1
// becomes 1, while a negative signed value passes through. Fields are changed directly, so nothing
// is derived again.
void ClampOptionsToDevice() {
    for (int number : kCappedOptions) {
        const OptionField& f = *FindField(number);
        int32_t& value = Word(sOptions, f);
        const int32_t max = Word(sMaxima, f);
        if (f.isUnsigned) {
            if (uint32_t(value) > uint32_t(max)) value = max;
        } else if (value > max) {
            value = max;
        }
    }
}

void BuildOptionMaxima(const gfx::Caps& caps, gfx::IGfxSystem* system, uint32_t adapter) {
    RenderOptions& m = sMaxima;
    // Starts from a fresh record so that limits of an earlier device do not linger.
    m = RenderOptions{};
    if (caps.textureFilterCaps & gfx::kFilterCapsMinAnisotropic)
        m.textureFiltering = 2;
    else if (caps.textureFilterCaps & gfx::kFilterCapsMipLinear)
        m.textureFiltering = 1;
    m.worldLod = 2;
    // With a limit of 0 the clamp turns road reflection off: the 2 of default row 2 becomes 0.
    // Rain below is treated alike.
    m.roadReflection = 0;
    m.carEffectTier = 2;
    m.rain = 0;
    m.bloom = 1;
    m.worldPassEffect = 1;
    m.particles = 1;
    m.worldPass = 1;
    m.textureAnimation = 1;
    m.smoke = (caps.primitiveMiscCaps & gfx::kPrimMiscSeparateAlphaBlend) ? 1 : 0;
    m.carDamageDetail = platform::sys::GetCpuInfo().sse2 ? 2 : 0;

    // Without the system object the format checks cannot run, so shadowDetail and fsaaLevel keep
    // their reset values.
    if (system == nullptr) return;
    const bool windowed = Windowed != 0;
    // Shadows need a single-float render-target texture on the display format
    // with a matching D24S8 depth buffer.
    const bool shadowTarget =
        gfx::Succeeded(system->CheckDeviceFormat(adapter, gfx::DeviceType::Hal, gfx::Format::X8R8G8B8,
                                                 gfx::kUsageRenderTarget, gfx::ResourceType::Texture,
                                                 gfx::Format::R32F)) &&
        gfx::Succeeded(system->CheckDepthStencilMatch(adapter, gfx::DeviceType::Hal, gfx::Format::X8R8G8B8,
                                                      gfx::Format::R32F, gfx::Format::D24S8));
    m.shadowDetail = shadowTarget ? 3 : 0;
    // The anti-aliasing level every buffer format supports.
    const gfx::Format formats[] = {gfx::Format::D16, gfx::Format::D24S8, gfx::Format::X8R8G8B8,
                                   gfx::Format::A8R8G8B8};
    // Starts at the top so that the first count replaces it. Counts of 4, 4, 3 and 4 leave 3, and
    // since levels start at 0 the limit is 2. One failed query ends the loop and the limit is 0.
    uint32_t smallest = UINT32_MAX;
    bool all = true;
    for (gfx::Format format : formats) {
        uint32_t levels = 0;
        if (gfx::Failed(system->CheckDeviceMultiSampleType(adapter, gfx::DeviceType::Hal, format, windowed,
                                                           gfx::MultiSampleType::NonMaskable, &levels))) {
            all = false;
            break;
        }
        if (levels < smallest) smallest = levels;
    }
    // A format reporting no quality level at all allows none (not a wrapped
    // maximum).
    m.fsaaLevel = all && smallest > 0 ? smallest - 1 : 0;
}

// Option 27 turns worldPassEffect on at level 3, so changing that option can change this answer.
bool NeedsDepthTexture() {
    return sOptions.worldPassEffect != 0 || sOptions.smoke != 0;
}

int32_t UpdateReducedWorldDetail() {
    // SetOption does not refresh this field, so the call has to be repeated after worldLod
    // changes.
    sOptions.reducedWorldDetail = sOptions.worldLod != 2 ? 1 : 0;
    return sOptions.reducedWorldDetail;
}

bool LowShadowDetail() {
    return sOptions.shadowDetail < 2;
}

int32_t CarLodLevel() {
    return sOptions.carLod;
}

int32_t WorldDetailTier() {
    if (sOptions.worldLod == 2 || sOptions.worldLod == 3) return 2;
    return sOptions.worldLod == 1 ? 1 : 0;
}

// The installed settings store is kept, and neither the techniques nor the gamma ramp are touched.
void ResetOptionsState() {
    sOptions = kDefaultOptionRows[0];
    sMaxima = RenderOptions{};
    sBrightness = kDefaultBrightness;
    sPerformanceLevel = kDefaultPerformanceLevel;
    sAudioMode = kDefaultAudioMode;
    std::memset(sInstallDir, 0, sizeof sInstallDir);
}

} // namespace RenderPlatform
