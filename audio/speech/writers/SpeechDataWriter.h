#pragma once
// Writers of the speech data: event databases and phrase-bank headers in the
// scheduler's formats (audio/speech/SpeechScheduler.h), and whole speech
// data sets (the database, the header archive, the sound-object module, the
// sample-table archive and the stream archive) for the tests, the fuzz seeds
// and tarmac-mkdata.
#include <cstdint>
#include <string>
#include <vector>

namespace SpeechDataWriter {

using Bytes = std::vector<uint8_t>;

struct Parameter {
    uint8_t id = 0;
    uint8_t argument = 0; // 0: none
    uint8_t kind = 1;     // 0 and 3: output parameters
};

struct Condition {
    uint32_t allowed = 0xFFFFFFFFu;
    uint8_t kind = 0; // 1..253 argument, 254 capture, 255 compare
    uint8_t output = 255;
    uint8_t variable = 0; // bit 7: a sentence variable
};

struct Slot {
    int16_t bank = 0;
    uint8_t selector = 0;
    uint8_t mode = 0;
    std::vector<Condition> conditions;
};

struct Sentence {
    uint8_t weight = 1; // (low 5 bits) x 4^(high 3 bits)
    uint8_t chance = 100;
    uint8_t type = 0;
    // Written as the slot count when set (a count past the slots written).
    int slotCount = -1;
    std::vector<Slot> slots;
    std::vector<uint32_t> masks; // per argument condition
    uint8_t variables = 0;
    uint32_t expected = 0; // parameter i in bit 31 - i
    uint32_t care = 0;
    uint16_t key = 0;
};

struct Event {
    uint16_t id = 0;
    uint16_t timeOut = 0;
    uint16_t priority = 0;
    uint8_t repeatLimit = 0;
    int8_t chance = 100;
    uint8_t flags = 0;
    uint8_t arguments = 0;
    std::vector<Parameter> parameters;
    std::vector<Sentence> sentences;
    std::vector<uint8_t> conditionArguments;
    uint32_t keyPattern = 0;
    std::vector<uint16_t> followUps;
    // The sound-object entry the event is bound to (empty: the binding table
    // names nothing for it).
    std::string soundObject;
    uint16_t moduleId = 0;
    uint16_t entryId = 0;
};

struct Database {
    uint8_t id8 = 1;
    uint8_t id9 = 2;
    uint16_t variables = 0;
    bool binding = true;
    std::vector<Event> events;
};

Bytes WriteDatabase(const Database& database);

struct BankEntry {
    uint16_t position = 0; // in units
    std::vector<uint8_t> features;
};

struct Bank {
    uint16_t id = 0;
    int32_t version = 0;
    uint8_t features = 0;
    bool grouped = false;
    uint8_t groups = 1;
    uint8_t history = 0;
    uint8_t unitMinusOne = 0;
    uint16_t endPosition = 0;
    uint16_t copies = 0xFFFF;
    std::vector<BankEntry> entries;
    std::vector<uint32_t> accepted; // per column; absent: every value
    std::vector<bool> copyBits;     // entry + copy x M
};

Bytes WriteBank(const Bank& bank);

// A whole speech data set: one bank per phrase list, each phrase a mono
// 16-bit signal at 22,050 Hz played from the stream archive.
struct Phrase {
    std::vector<uint8_t> features;
    std::vector<float> samples;
};
struct BankData {
    std::string name; // the header entry's name, e.g. "race.hdr" (its stream "race.dat")
    Bank bank;        // entries, positions and end position filled from the phrases
    std::vector<Phrase> phrases;
};
struct SpeechData {
    Bytes events;
    Bytes headers;      // archive: entry i the header of bank i
    Bytes module;       // the sound-object module naming the events
    Bytes sampleTables; // archive: entry i the sample table of bank i
    Bytes stream;       // archive: entry "<bank>.dat" the phrases of bank i
};
// The module id and symbol entries the database's binding table names.
SpeechData WriteSpeechData(const Database& database, std::vector<BankData> banks, uint16_t moduleId);

} // namespace SpeechDataWriter
