/*
 * Keeps the one process-wide record of speech state and moves its saved lists to and from the
 * career file. Save and Load must walk rows and lists in the same order, because every value
 * carries the same tag and only its position tells which list it belongs to. The other members
 * stay in memory.
 */
#include "audio/speech/PersistantSpeechData.h"

#include <cstring>

namespace Speech {

namespace {

constexpr int kCareerFile = 1;
constexpr int32_t kRowCount = 7;
constexpr uint32_t kValueTag = 0;

// The one record, registered with the save system as the process starts.
PersistantSpeechData gData;

} // namespace

PersistantSpeechData::PersistantSpeechData() : IMemcardSavable("SPEECH DATA", kCareerFile) {
    SetDefaults(kCareerFile);
}

PersistantSpeechData& PersistantSpeechData::Get() {
    return gData;
}

void PersistantSpeechData::Save(int) {
    WriteInt(kRowCount, kValueTag);
    // Short lists are padded, so the record is always 1 + 7 x 4 = 29 integers.
    for (uint32_t row = 0; row < kSavedListCapacity; ++row)
        for (auto& list : mSaved)
            WriteInt(row < list.Size() ? int32_t(list[row]) : 0, kValueTag);
}

bool PersistantSpeechData::Load(int fileKind) {
    for (auto& list : mSaved)
        list.Clear();
    if (ReadInt(true) != kRowCount) {
        // A record of another shape starts afresh rather than failing the
        // career's load.
        SetDefaults(fileKind);
        return true;
    }
    for (uint32_t row = 0; row < kSavedListCapacity; ++row)
        for (auto& list : mSaved) {
            const int32_t v = ReadInt(true);
            // Zero counts as padding, so 5, 0, 9 comes back as 5, 9; seven rows cannot overfill a
            // list.
            if (v != 0) list.PushBack(uint32_t(v));
        }
    return true;
}

void PersistantSpeechData::SetDefaults(int) {
    mRaceFlags[0] = mRaceFlags[1] = 0;
    std::memset(mStates, 0, sizeof mStates);
    mStateByte = 0;
    std::memset(mWords, 0, sizeof mWords);
    for (auto& list : mSaved)
        list.Clear();
}

bool AnyRaceFlag() {
    const PersistantSpeechData& d = PersistantSpeechData::Get();
    return d.mRaceFlags[0] != 0 || d.mRaceFlags[1] != 0;
}

} // namespace Speech
