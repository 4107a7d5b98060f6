// Recorded input actions: a damaged or hostile recording must end its replay
// cleanly (after the stop nothing replays), and no recorded queue id, action
// id or value may be used as an index.
#include "game/recorder/Joylog.h"
#include "input/ActionQueue.h"
#include "input/InputSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Joylog::StartReplayFromMemory(data, size)) {
        ActionQueue q0(false);
        ActionQueue q1(false);
        q1.SetDevice(0);
        ActionQueue q2(true);
        for (int frame = 0; frame < 4096 && Joylog::IsReplaying(); ++frame) {
            InputSystem::ReplayRecordedActions();
            for (ActionQueue* q : {&q0, &q1, &q2})
                while (q->GetAction() != nullptr)
                    q->PopAction();
        }
    }
    Joylog::Stop();
    if (Joylog::IsReplaying()) std::abort();
    return 0;
}
