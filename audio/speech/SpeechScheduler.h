#pragma once
// The speech-event scheduler: turns a speech event (with arguments such as a
// racer or a position) into a sentence of recorded phrases chosen from
// phrase banks. It knows nothing of the game: the host gives it event
// databases, phrase-bank headers and a seed, posts events, asks it to build
// and speak the best pending event of a channel, and receives the chosen
// phrases through its sample callback. Plain functions over global state,
// for the game thread only.
//
// Eight channels (one per registered database), sixteen rows of pending
// events shared by all channels, and per channel the sentence being built.
// Choice is data: priorities, chances, time-outs, repeat limits, weighted
// sentences with conditions on the arguments, and per phrase a pick among
// the bank's entries that avoids the ones heard last.
//
// Databases and bank headers are used in place (the scheduler writes their
// variables, history, enabled bits and binding records), so each is checked
// whole against the size of its loaded block when it is registered: one
// whose offsets, counts, records or names do not fit is refused.
//
// Event database (little-endian; offsets in bytes):
//   0 format marks 3 and 21; 4 u32 offset of the binding table (0: none);
//   8, 9 the database id (bits 24-31 and 16-23 of event keys); 11 the bound
//   flag; 16 u16 event count E; 18 u16 variable count V; 24 u16 x E event
//   offsets (4-byte units); 24 + align4(2E) V database variables.
//   Event (at 4 x its offset; each part 4-aligned): 0 u16 id; 2 u16 time-out
//   (ms); 4 u16 priority; 6 sentence count S; 7 parameter count P (<= 32);
//   8 low nibble the repeat limit, high nibble the argument-condition count
//   C; 9 s8 chance (%); 10 flags (0x04 kept when a newer row is spoken, 0x08
//   sentences keyed by argument presence, 0x10 follow-up list, 0x20 speak at
//   once); 11 argument count A; 12 u16 x S sentence offsets (4-byte units
//   from the event); P x {id, argument index, kind (0, 3: output)};
//   2 x S x ceil(P/8) expected values then care masks (most significant byte
//   first); C x {-, argument index, -}; with 0x08 a u32 key pattern and
//   u16 x S sentence keys; with 0x10 {count, -, u16 ids}.
//   Sentence: 0 weight ((low 5 bits) x 4^(high 3)); 1 chance; 2 slot count N
//   << 2 | type; 3 variable count W; 4 mask count; 8 N slot offsets (4-byte
//   units); align4 u32 masks; u32 x W variables.
//   Phrase slot: s16 bank id; selector argument; lookup mode (0 id, 1 id and
//   version, 2 id and copy); condition count K; 3 bytes; K x {u32 allowed
//   values, kind (1..253 argument, 254 capture, 255 compare), output
//   parameter (255 none), variable (bit 7: sentence variable), -}.
//   Binding table: E x {u32 name offset from the table's end, u16 module id,
//   u16 entry id, 8-byte sound-object handle, 16-byte subscription}.
// Phrase-bank header: 0 u16 id; 2 bit 7 entry groups, bits 0-6 feature
//   count F; 3 entry count M; 4 s32 version; 8 history length H; 9 unit - 1
//   (positions in (value + 1) x 256 bytes); 10 u16 end position; 12 u16
//   copies (0xffff none); 16 M x {position high, position low, F features
//   (0..31)}; align4 u32 x F accepted sets; with groups: group count G and
//   M enabled bits; with H: write index and H entries; copy bits (entry +
//   copy x M).
#include <cstdint>

namespace Speech {

constexpr int kChannels = 8;
constexpr int kRows = 16;
constexpr int kMaxSlots = 12;
constexpr int kMaxCandidates = 255;
// The words of an argument block: the event key and up to 15 arguments.
constexpr int kArgumentWords = 16;
constexpr uint32_t kArgumentBlockBytes = kArgumentWords * 4;
// The most combinations the choice of entries tries before it gives the
// sentence up (data could otherwise stall the game thread).
constexpr uint32_t kMaxCombinations = 4096;

} // namespace Speech

// One chosen phrase, as the sample callback receives it.
struct PhraseOut {
    int32_t bankHandle;
    uint32_t start;  // bytes
    uint32_t length; // bytes
    uint32_t eventKey;
    uint32_t channel;
    int32_t bankVersion;
    uint32_t databaseId; // database byte 9
    uint32_t firstOfSpokenAtOnce;
};
static_assert(sizeof(PhraseOut) == 32);

// The payload a sound-object event carries to the scheduler: its size in
// bytes and the argument block (word 0 the event key).
struct SpeechEventPayload {
    uint32_t bytes;
    const uint32_t* words;
};

using SpeechAllocFn = void* (*)(uint32_t bytes);
using SpeechFreeFn = void (*)(void* block);
using SpeechSampleFn = void (*)(const PhraseOut& phrase);
using SpeechLogFn = void (*)(const char* format, ...);
using SpeechClockFn = uint32_t (*)();
using SpeechEvaluateFn = int (*)(uint32_t eventKey, uint32_t parameterId, uint32_t value,
                                 uint32_t databaseId);
using SpeechEmitFn = void (*)(uint32_t eventKey, uint32_t parameterId, uint32_t value, uint32_t databaseId);
using SpeechMaySpeakFn = int (*)(uint32_t eventKey);
using SpeechRetryFn = int (*)(int attempt, uint32_t* block);

struct SpeechSchedHost {
    SpeechLogFn log;
    SpeechClockFn clock; // milliseconds; without it the clock reads 0
};

void SpeechSched_SetAllocator(SpeechAllocFn alloc, SpeechFreeFn free);
// 0 without an allocator; else resets everything but the registry's storage
// and the databases' data, seeds the generator and returns 1.
int SpeechSched_Init(SpeechSampleFn sample, int32_t seed, uint32_t bytesPer100ms);
SpeechSchedHost* SpeechSched_GetHostCallbacks();
// Accepted only once initialised.
void SpeechSched_SetParameterHooks(SpeechEvaluateFn evaluate, SpeechEmitFn emit);
void SpeechSched_SetMaySpeakHook(SpeechMaySpeakFn hook);
void SpeechSched_SetRetryHook(SpeechRetryFn hook);

uint32_t SpeechSched_BankRegistryBytes(uint32_t banks);
void SpeechSched_InitBankRegistry(uint32_t capacity, void* storage);
// The bank's handle, or -1 without registry storage, with the registry full,
// for a bank of a registered id and version, or for a header that does not
// fit its size.
int32_t SpeechSched_RegisterBank(void* header, uint32_t size);
// Whether a database image passes the checks registration makes of it:
// every event, sentence, slot and name inside it, and nothing the scheduler
// writes over what it reads.
bool SpeechSched_IsDatabaseWhole(const void* database, uint32_t size);
// 1 when the database took a slot; 0 for a channel above 7, a damaged or
// already registered database, or no free slot.
int SpeechSched_RegisterDatabase(void* database, uint32_t size, uint32_t channel);
// Takes the database's sound-object subscriptions back (before its block
// goes).
void SpeechSched_UnbindDatabase(void* database);

// 1 when a row took the block (a 64-byte block from the allocator, word 0
// the event key; the row owns it); 0 otherwise (the caller frees it).
int SpeechSched_Post(uint32_t* block);
// Copies the values into a new block and posts it (freed when refused);
// more than 15 arguments are refused.
int SpeechSched_PostV(uint32_t eventKey, int count, ...);
// The handler bound to each event's sound-object entry; a payload shorter
// than the event's argument words is refused.
void SpeechSched_OnSoundObjectEvent(void* payload, void* eventKey);
int SpeechSched_ServiceChannel(uint32_t channel);
int SpeechSched_SpeakChannel(uint32_t channel);
// A value in 0..n-1; with a key other than -1 the recent draws of that key
// are avoided.
uint32_t SpeechSched_Random(uint32_t n, int32_t key);

// ---- Reads for the host and tests ---------------------------------------------

namespace Speech {

struct SchedRow {
    uint32_t postTime;
    uint16_t sequence;
    uint8_t active;
    uint8_t channel;
    const uint8_t* event;
    uint32_t* block;
};

struct SchedPhraseRecord {
    int32_t bankHandle;
    int32_t copySelector; // -1 none
    int16_t registryIndex;
    uint16_t entry;
};

struct SchedSentenceState {
    const uint8_t* event;
    const uint8_t* sentence;
    uint8_t sentenceIndex;
    uint8_t ready;
    uint8_t phraseCount;
    uint32_t* arguments;
    SchedPhraseRecord phrases[kMaxSlots];
};

struct SchedChannel {
    int activeRows;
    int lastPosted;         // -1 none
    uint32_t lastSpokenKey; // low 16 bits 0xffff: none
    int repeatCount;
    SchedSentenceState sentence;
};

const SchedRow& SchedRowAt(int row);
const SchedChannel& SchedChannelAt(int channel);
// The generator's six words.
void SchedGeneratorWords(uint32_t out[6]);
uint32_t SchedGeneratorStep();
int SchedBankCount();
// The bank header of a handle, or null.
const uint8_t* SchedFindBank(int32_t handle);

} // namespace Speech
