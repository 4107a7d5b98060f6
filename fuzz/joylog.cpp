// Recorder files: a damaged or hostile recording must be refused or replayed
// without reading outside the file; values read are no wider than asked, and
// after the stop nothing replays.
#include "game/recorder/Joylog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Joylog::StartReplayFromMemory(data, size)) {
        char text[8];
        uint16_t wide[4];
        for (int channel = 0; channel < JoylogChannel::kCount && Joylog::IsReplaying(); ++channel) {
            if (Joylog::ReadValue(8, channel) > 0xFFu) std::abort();
            Joylog::ReadSignedValue(32, channel);
            Joylog::RecordString(text, sizeof text, channel);
            Joylog::RecordWideString(wide, 4, channel);
        }
        Joylog::CheckFrameSync();
    }
    Joylog::Stop();
    if (Joylog::IsReplaying()) std::abort();
    return 0;
}
