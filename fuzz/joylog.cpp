// Recorder files: a damaged or hostile recording must be refused or replayed
// without reading outside the file.
#include "game/recorder/Joylog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Joylog::StartReplayFromMemory(data, size)) {
        char text[8];
        uint16_t wide[4];
        for (int channel = 0; channel < JoylogChannel::kCount && Joylog::IsReplaying(); ++channel) {
            Joylog::ReadValue(8, channel);
            Joylog::ReadSignedValue(32, channel);
            Joylog::RecordString(text, sizeof text, channel);
            Joylog::RecordWideString(wide, 4, channel);
        }
        Joylog::CheckFrameSync();
    }
    Joylog::Stop();
    return 0;
}
