#pragma once
// The video and audio options: one record of 32-bit words owned by the render
// platform, read and changed by option number, loaded from and stored to the
// settings store, replaced by a default row chosen from the graphics adapter
// on the first run or in safe mode, and limited by what the device supports.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform::gfx {
struct Caps;
class IGfxSystem;
} // namespace platform::gfx
namespace platform::settings {
class ISettingsStore;
}

// The fields in stored order; the comment gives each one's option number.
struct RenderOptions {
    int32_t carEffectTier;      // 7, follows 28
    int32_t worldPass;          // 16, follows 4
    int32_t roadReflection;     // 6
    uint32_t worldPassEffect;   // 10, follows 27
    uint32_t smoke;             // 23
    int32_t textureAnimation;   // 17
    uint32_t particles;         // 12, follows 27
    int32_t worldLod;           // 4
    int32_t worldFxLevel;       // 27
    int32_t carEffects;         // 28
    int32_t carLod;             // 5
    uint32_t fsaaLevel;         // 2
    uint32_t rain;              // 8
    int32_t textureFiltering;   // 1
    uint32_t bloom;             // 9, follows 27
    int32_t shadowDetail;       // 14
    int32_t textureSizeLimit;   // 24, follows 4
    int32_t carDamageDetail;    // 25
    int32_t shaderDetail;       // 30
    int32_t audioDetail;        // 31
    int32_t width;              // 20
    int32_t height;             // 21
    int32_t refresh;            // 22
    int32_t firstTime;          // 15
    int32_t vsync;              // 3
    int32_t reducedWorldDetail; // written by UpdateReducedWorldDetail
};
static_assert(sizeof(RenderOptions) == 104);
static_assert(offsetof(RenderOptions, carEffectTier) == 0);
static_assert(offsetof(RenderOptions, worldPassEffect) == 12);
static_assert(offsetof(RenderOptions, fsaaLevel) == 44);
static_assert(offsetof(RenderOptions, shadowDetail) == 60);
static_assert(offsetof(RenderOptions, width) == 80);
static_assert(offsetof(RenderOptions, vsync) == 96);
static_assert(offsetof(RenderOptions, reducedWorldDetail) == 100);
static_assert(std::is_unsigned_v<decltype(RenderOptions::worldPassEffect)> &&
              std::is_unsigned_v<decltype(RenderOptions::smoke)> &&
              std::is_unsigned_v<decltype(RenderOptions::particles)> &&
              std::is_unsigned_v<decltype(RenderOptions::fsaaLevel)> &&
              std::is_unsigned_v<decltype(RenderOptions::rain)> &&
              std::is_unsigned_v<decltype(RenderOptions::bloom)>);
static_assert(std::is_signed_v<decltype(RenderOptions::carEffectTier)> &&
              std::is_signed_v<decltype(RenderOptions::shadowDetail)> &&
              std::is_signed_v<decltype(RenderOptions::textureFiltering)> &&
              std::is_signed_v<decltype(RenderOptions::carEffects)>);

// Default rows: 0 low (also a fresh platform's options), 1 medium, 2 high.
extern const RenderOptions kDefaultOptionRows[3];

// Adapter device ids that select the high and the medium default row.
extern const uint32_t kHighRowDeviceIds[27];
extern const uint32_t kMediumRowDeviceIds[38];

// The defaults of the platform's own option words.
constexpr int32_t kDefaultBrightness = 68;      // option 11, percent
constexpr int32_t kDefaultPerformanceLevel = 0; // option 13
constexpr int32_t kDefaultAudioMode = 1;

namespace RenderPlatform {

// The option value by number: 11 is the brightness, 13 the performance
// level; a number that carries no option gives 0.
int32_t GetOption(int number);
// Stores the value and applies its follow-ups; numbers that carry no option
// are ignored. Options 14 and 30 reselect the effect techniques
// (SetEffectDetailLevels): called off the render thread, this waits until the
// render thread has no frame in progress first, so it must not be called
// inside a frame build.
void SetOption(int number, int32_t value);

// The platform's option record, its device maxima and its own words.
RenderOptions& Options();
RenderOptions& OptionMaxima();
int32_t Brightness();
int32_t PerformanceLevel();
int32_t AudioMode();
// The installation folder read with the options ("" when absent); always
// terminated, at most 255 characters.
const char* InstallDirectory();

// The settings store the options are read from and written to (none: reads
// and writes do nothing).
void SetSettingsStore(platform::settings::ISettingsStore* store);

void ReadOptionsFromRegistry(RenderOptions& options);
// Sets firstTime to 0 and stores the record and the platform's words.
void WriteOptionsToRegistry(RenderOptions& options);
// The options screens' forwarder: writes the current record.
void WriteCurrentOptions();
void ApplyDerivedOptions(RenderOptions& options);
// The default row for the adapter's device id: 0 in safe mode.
int DefaultRowForAdapter(bool safeMode, uint32_t deviceId);
// Lowers every capped option to its maximum.
void ClampOptionsToDevice();
// Fills the maxima from the device's answers: its capabilities, the formats
// and multisample levels the graphics system reports for the adapter (none
// without a system) and the processor.
void BuildOptionMaxima(const platform::gfx::Caps& caps, platform::gfx::IGfxSystem* system, uint32_t adapter);

bool NeedsDepthTexture();
int32_t UpdateReducedWorldDetail();
bool LowShadowDetail();
int32_t CarLodLevel();
int32_t WorldDetailTier();

// Back to a fresh platform's options and words (tests).
void ResetOptionsState();

} // namespace RenderPlatform
