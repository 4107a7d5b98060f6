#pragma once
// The localiser as the input layer's localised-text service.
#include "input/InputServices.h"

class LocalizerTexts final : public LocalizedTexts {
public:
    bool Text(uint32_t key, char* buffer, int capacity) override;
};

LocalizerTexts& TheLocalizerTexts();

// The localiser's place in the program: input's localised-text service and
// the language-tables start-up step (InitLanguages) and the localised time
// writer of TickTime::Format.
void InstallLocalizer();
