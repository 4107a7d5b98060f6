#pragma once
// The plug-ins the game's voices use beyond the audio core's built-ins, as
// the descriptors the audio-core wrapper registers. A plug-in whose code is
// not part of the build has no descriptor here; a voice that needs a
// plug-in the registry does not hold is not built.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace GamePlugInIds {
using xj::audio::core::MakeFourCC;
constexpr uint32_t kSubMix = MakeFourCC('S', 'u', 'b', '0');
constexpr uint32_t kSend = MakeFourCC('S', 'e', 'n', '0');
constexpr uint32_t kRoute = MakeFourCC('R', 'o', 'u', '0');
constexpr uint32_t kDac = MakeFourCC('D', 'a', 'c', '0');
constexpr uint32_t kGain = MakeFourCC('G', 'a', 'i', '0');
constexpr uint32_t kDelay = MakeFourCC('D', 'e', 'l', '0');
constexpr uint32_t kHighPassIir2 = MakeFourCC('H', 'I', '2', '0');
constexpr uint32_t kLowPassIir2 = MakeFourCC('L', 'I', '2', '0');
constexpr uint32_t kPeakingIir2 = MakeFourCC('P', 'I', '2', '0');
constexpr uint32_t kLowPassButterworth = MakeFourCC('L', 'P', 'B', '0');
constexpr uint32_t kHighPassButterworth = MakeFourCC('H', 'P', 'B', '0');
constexpr uint32_t kPan2D = MakeFourCC('P', 'n', '2', '0');
constexpr uint32_t kReverbModel1 = MakeFourCC('R', 'M', '1', '0');
constexpr uint32_t kSndPlayer1 = MakeFourCC('S', 'n', 'P', '1');
constexpr uint32_t kHarvelPlayer = MakeFourCC('H', 'r', 'v', '0');
} // namespace GamePlugInIds

struct GamePlugInSet {
    xj::audio::core::PlugInDescriptor* harvelPlayer = nullptr;
    xj::audio::core::PlugInDescriptor* peakingIir2 = nullptr;
    xj::audio::core::PlugInDescriptor* pan2D = nullptr;
    xj::audio::core::PlugInDescriptor* lowPassButterworth = nullptr;
    xj::audio::core::PlugInDescriptor* highPassButterworth = nullptr;
    xj::audio::core::PlugInDescriptor* reverbModel1 = nullptr;
    xj::audio::core::PlugInDescriptor* delay = nullptr;
    xj::audio::core::PlugInDescriptor* highPassIir2 = nullptr;
    xj::audio::core::PlugInDescriptor* lowPassIir2 = nullptr;
    xj::audio::core::PlugInDescriptor* route = nullptr;
    xj::audio::core::PlugInDescriptor* gain = nullptr;
};

// The set in use: the plug-ins of this build, unless another set is
// installed.
const GamePlugInSet& GamePlugIns();
// Installs a set (null: the build's own) and returns the one it replaces.
const GamePlugInSet* InstallGamePlugIns(const GamePlugInSet* set);

class ScopedGamePlugIns {
public:
    explicit ScopedGamePlugIns(const GamePlugInSet* set) : mPrevious(InstallGamePlugIns(set)) {}
    ~ScopedGamePlugIns() { InstallGamePlugIns(mPrevious); }
    ScopedGamePlugIns(const ScopedGamePlugIns&) = delete;
    ScopedGamePlugIns& operator=(const ScopedGamePlugIns&) = delete;

private:
    const GamePlugInSet* mPrevious;
};

// Registers the descriptor when there is one; returns the registered one
// (null without a descriptor).
xj::audio::core::PlugInDescriptor* RegisterGamePlugIn(xj::audio::core::PlugInRegistry* registry,
                                                      xj::audio::core::PlugInDescriptor* descriptor);
