#pragma once
// The saved form of the front end's career: the career progress record, the
// statistics (career share in the career file, profile share in the profile
// file), the unlock table, the reward markers and the custom race days. The
// live values stay where the front end keeps them (the career record, the
// statistics record, the marker manager, the custom hubs); these records
// write them into their chunks and take loaded values back after checking
// every count against its table.
#include "save/MemcardSavable.h"

#include <cstdint>
#include <vector>

struct FECareer;

namespace QZ::Memcard {

// The career record's fields that only its saved form names, kept in the
// record's own reserved bytes so that the live record stays one block.
struct CareerMessage {
    uint8_t index; // 255: none
    uint8_t state;
    uint16_t value;
};
static_assert(sizeof(CareerMessage) == 4);
constexpr int kCareerMessages = 150;
constexpr int kCareerNameSize = 32;
CareerMessage* CareerMessages(FECareer& career);
uint16_t& CareerShortValue(FECareer& career);
int32_t& CareerWordValue(FECareer& career);
// The 32-byte career name (not always terminated).
char* CareerNameField(FECareer& career);
uint32_t& CareerEasterEggMask(FECareer& career);
// The current career's name, terminated (empty without a career).
const char* CurrentCareerName();
void SetCurrentCareerName(const char* name);

// The money a new career starts with (before the start-up option's 10,000).
void SetStartingCareerMoney(int32_t money);
int32_t StartingCareerMoney();
// Whether the language tables hold a text (the message table's defaults).
void SetCareerTextExists(bool (*exists)(const char* name));
// The start-up option that gives a new career the preset cars of the five
// modes (off unless a development build sets it).
void SetPresetCareerCars(bool on);

class FECareerSavable : public IMemcardSavable {
public:
    FECareerSavable() : IMemcardSavable("FECareer", 1) {}
    void Save(int fileKind) override;
    // More stored messages than the table holds are read and dropped; the
    // load then fails.
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

// One object, two chunks: "CareerStats" (15 career statistics) in the career
// file and "ProfileStats" (5 profile statistics) in the profile file.
class FEStatsSavable : public IMemcardSavable {
public:
    explicit FEStatsSavable(int fileKind)
        : IMemcardSavable(fileKind == 1 ? "CareerStats" : "ProfileStats", fileKind) {}
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

// The unlocked items of the career: at most 1,000 {key, flag}.
class UnlockSystem : public IMemcardSavable {
public:
    static constexpr int kCapacity = 1000;
    struct Entry {
        uint32_t key;
        uint8_t flag;
    };
    UnlockSystem() : IMemcardSavable("UnlockSystem", 1) {}
    static UnlockSystem* Get();

    // Key 0, a key already held and a full table add nothing.
    bool Unlock(uint32_t key);
    bool IsUnlocked(uint32_t key) const;
    int Count() const { return static_cast<int>(mEntries.size()); }
    const int32_t* Words() const { return mWords; }

    void Save(int fileKind) override;
    // A stored count above the table is read and dropped past the table; the
    // load then fails.
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;

private:
    std::vector<Entry> mEntries;
    int32_t mWords[3] = {};
};

// The reward markers: the owned marker types and the five saved words.
class MarkerSavable : public IMemcardSavable {
public:
    MarkerSavable() : IMemcardSavable("MarkerSystem", 1) {}
    void Save(int fileKind) override;
    // The stored marker count is bounded by the chunk (one value record of
    // 16 bytes each) before anything is allocated.
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

// The race days of the five custom hubs and the profile's race-day counter.
class CustomRaceDayMemcard : public IMemcardSavable {
public:
    CustomRaceDayMemcard() : IMemcardSavable("CustomRaceDayMemcard", 1) {}
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int fileKind) override;
};

// Creates the career records once per process and registers them in their
// order (the career record, the career statistics, the unlock table, the
// markers, the custom race days) and the profile statistics with the
// profile file. Later calls do nothing.
void RegisterCareerRecords();

// What a reward marker gives: types 1-9 unlock the value; 12 adds the value
// to the career money and reports the winnings online; 18 adds the part
// marked for the key in map `extra` (1 won, 2 dominated) to the car whose
// handle is the value; 19 makes a customisable car from the car of the value
// in mode `key`; 15-17 are kept while at most 24 of the type are owned;
// other types are kept as owned markers. Type 11 gives nothing.
void RedeemMarker(int32_t type, int32_t value, uint32_t key, int32_t extra);

// The career's reward markers as the gameplay layer redeems them when a hub
// or tier unlocks (kinds 15 and 16).
void InstallCareerMarkerRewards();

} // namespace QZ::Memcard
