#include "audio/codecs/legacy/TamselConfig.h"

#include "audio/codecs/legacy/TamselDecode.h"

namespace {

// The record as the library gives it out first: its defaults.
const TamselConfig& StartRecord() {
    static const TamselConfig record = [] {
        TamselConfig c;
        TamselGetConfig(&c);
        return c;
    }();
    return record;
}

// Reads the record, changes one field and applies it back.
template <class Field, class Value> int SetField(Field TamselConfig::*field, Value value) {
    StartRecord();
    TamselConfig c;
    TamselGetConfig(&c);
    c.*field = Field(value);
    return TamselSetConfig(&c);
}

} // namespace

int TamselSetBankCount(uint16_t count) {
    return SetField(&TamselConfig::bankCount, count);
}

int TamselSetVoiceCount(uint8_t count) {
    return SetField(&TamselConfig::voiceCount, count);
}

int TamselSetStreamCount(uint8_t count) {
    return SetField(&TamselConfig::streamCount, count);
}

void TamselResetConfigForTesting() {
    const TamselConfig record = StartRecord();
    if (TamselIsRunning()) TamselStop();
    TamselSetConfig(&record);
    TamselClearLayer3Rows();
}
