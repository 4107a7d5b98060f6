/*
 * Holds the shared log pointer and the update call that notes its time step.
 */
#include "audio/game/tests/support/LogNodes.h"

#include "audio/game/tests/support/SoundTestRig.h"

namespace sound_test {

std::vector<std::string>* NodeLog = nullptr;

void LogNode::Update(float dt) {
    Note("update " + SpeechRecorder::Num(dt));
}

} // namespace sound_test
