#pragma once
// The speech system's state that outlives a race: race-state flags, counters
// and small lists the commentary refers back to. The four saved lists go
// into the career file as the record "SPEECH DATA": the row count 7, then
// seven rows of four values, row i holding element i of each list (0 where
// a list is shorter); a load keeps only the non-zero values.
#include "core/FixedVector.h"
#include "save/MemcardSavable.h"

#include <cstdint>

namespace Speech {

struct SpeechEventParmPair {
    uint32_t first;
    uint32_t second;
};
struct SpeechRaceOpponentInfo {
    uint32_t collectionKey;
    uint32_t opponentId;
    uint32_t present;
    uint32_t state;
};
struct SpeechHubOpponentInfo {
    uint32_t key;
    uint32_t opponentId;
    uint32_t counter;
};

constexpr uint32_t kSavedListCapacity = 7;

class PersistantSpeechData : public QZ::Memcard::IMemcardSavable {
public:
    PersistantSpeechData();
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;

    static PersistantSpeechData& Get();

    uint8_t mRaceFlags[2] = {};
    uint32_t mStates[6] = {};
    uint8_t mStateByte = 0;
    uint32_t mWords[11] = {};
    UTL::FixedVector<uint32_t, kSavedListCapacity> mSaved[4];
    UTL::FixedVector<SpeechEventParmPair, 69> mPairs[3];
    UTL::FixedVector<SpeechRaceOpponentInfo, 10> mRaceOpponents;
    UTL::FixedVector<SpeechHubOpponentInfo, 23> mHubOpponents;
    UTL::FixedVector<uint32_t, 8> mRemarkCandidates;
    UTL::FixedVector<uint32_t, 10> mRemarksUsed;
};

// Whether either race flag of the sound AI is set.
bool AnyRaceFlag();

} // namespace Speech
