/*
 * Defines the shared node log, null at start, and notes each update's step.
 */
#include "audio/game/tests/LogNodes.h"

#include "audio/game/tests/SoundTestRig.h"

namespace sound_test {

std::vector<std::string>* NodeLog = nullptr;

void LogNode::Update(float dt) {
    Note("update " + SpeechRecorder::Num(dt));
}

} // namespace sound_test
