// Checks arbitrary engine-sound synthesis data the way a loader does and
// plays what passes: the engine speed and grain spread come from the first
// two bytes, the data is the rest. Data the check refuses is never played;
// data it accepts plays without reading outside itself.
#include "audio/codecs/HarvelPlayer.h"
#include "audio/codecs/tools/PlayerRig.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace audio_tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    std::vector<uint8_t> synth(data + 2, data + size);
    if (!HarvelSynthData::Check(synth.data(), uint32_t(synth.size()))) return 0;
    Rig rig;
    if (!rig.Ok()) std::abort();
    const HarvelPlayer::CreationParams params{synth.data()};
    // The voice may still refuse data whose tables do not fit an instance.
    if (!rig.Build({&params, HarvelPlayer::GetDescriptor(), 1})) return 0;
    rig.Event(HarvelPlayer::EVENT_START, nullptr);
    for (int frame = 0; frame < 12; ++frame) {
        rig.SetParameter(HarvelPlayer::ATTRIBUTE_SETRPM, float(data[0]) * 80.0f + float(frame) * 300.0f);
        rig.SetParameter(HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD, float(data[1] & 15));
        rig.Frame();
        if (rig.MixAllocations() != 0) std::abort();
        rig.Passes().clear();
    }
    rig.Shutdown();
    if (rig.allocator.Live() != 0) std::abort();
    return 0;
}
