#pragma once
// What the data-access layer asks of the libraries above it and of parts not
// built yet, one typed interface per owner; until the program entry installs
// an owner's object the null forms answer:
//  - the localiser: no texts (an empty text is written), language 0, no
//    localised formats;
//  - the socket layer: no machine address (a new GUID starts with twelve
//    zeros);
//  - the code-entry screens: no code is entered;
//  - online play: no online career object, no achievement request;
//  - gameplay's statistics store: the career statistics are not kept;
//  - the screens: no pending purchases, no car select, no state;
//  - the race timing: no lap time is recorded (every entry 0) and no racer
//    has a drift scorer;
//  - the garage: the body-morph parts of a slot are its standard parts, each
//    offered in both variants, and every part is unlocked.
#include "core/Service.h"

#include <cstdint>
#include <vector>

class DALTexts {
public:
    virtual ~DALTexts() = default;
    // The localised text of a key (the missing-text fallback for an unknown
    // key); null when the language tables are not loaded.
    virtual const char* GetText(uint32_t key) = 0;
    virtual bool HasText(uint32_t key) = 0;
    virtual int32_t GetCurrentLanguage() = 0;
    // The localised format under formatKey filled with whole numbers {0},
    // {1}, ... into at most size - 1 characters; false when the format is
    // missing.
    virtual bool FormatNumbers(char* out, int size, uint32_t formatKey, const int32_t* values, int count) = 0;
};
class NullDALTexts final : public DALTexts {
public:
    const char* GetText(uint32_t) override { return nullptr; }
    bool HasText(uint32_t) override { return false; }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char*, int, uint32_t, const int32_t*, int) override { return false; }
};
using DALTextsService = Service<DALTexts, NullDALTexts>;

class DALMachineAddress {
public:
    virtual ~DALMachineAddress() = default;
    // "$" and twelve hexadecimal digits of the network adapter's address;
    // null when unknown.
    virtual const char* GetMachineAddressText() = 0;
};
class NullDALMachineAddress final : public DALMachineAddress {
public:
    const char* GetMachineAddressText() override { return nullptr; }
};
using DALMachineAddressService = Service<DALMachineAddress, NullDALMachineAddress>;

class DALUnlockCodes {
public:
    virtual ~DALUnlockCodes() = default;
    // Whether unlock code n has been entered (code 16 frees two car prices).
    virtual bool IsCodeEntered(int code) = 0;
};
class NullDALUnlockCodes final : public DALUnlockCodes {
public:
    bool IsCodeEntered(int) override { return false; }
};
using DALUnlockCodesService = Service<DALUnlockCodes, NullDALUnlockCodes>;

// Online play's side of the career: the online career object (its state
// report and its text) and the achievement manager.
class DALOnlineCareer {
public:
    virtual ~DALOnlineCareer() = default;
    // Whether the online career object exists; whether it reports its state.
    virtual bool HasCareerObject() = 0;
    virtual bool ReportsState() = 0;
    // Its text (id 6053); null when it has none.
    virtual const char* GetStateText() = 0;
    // The achievement manager requests the statistics of its table.
    virtual void RequestAchievementStats() = 0;
};
class NullDALOnlineCareer final : public DALOnlineCareer {
public:
    bool HasCareerObject() override { return false; }
    bool ReportsState() override { return false; }
    const char* GetStateText() override { return nullptr; }
    void RequestAchievementStats() override {}
};
using DALOnlineCareerService = Service<DALOnlineCareer, NullDALOnlineCareer>;

// The career statistics of gameplay's statistics store (ids 192-205 among
// them), changed by the career commands and then submitted.
class DALCareerStatistics {
public:
    virtual ~DALCareerStatistics() = default;
    virtual void AddStat(int id, float value) = 0;
    virtual void SetStat(int id, float value) = 0;
    virtual void Submit() = 0;
};
class NullDALCareerStatistics final : public DALCareerStatistics {
public:
    void AddStat(int, float) override {}
    void SetStat(int, float) override {}
    void Submit() override {}
};
using DALCareerStatisticsService = Service<DALCareerStatistics, NullDALCareerStatistics>;

// The front-end screens and the garage: the price of the garage's pending
// purchases, the hub map's car select, whether the screen flow is in a
// state of a type.
class DALScreens {
public:
    virtual ~DALScreens() = default;
    virtual int32_t PendingPurchasesTotal() = 0;
    virtual void EnterHubMapCarSelect(int a, int b) = 0;
    virtual bool IsInStateOfType(int type) = 0;
};
class NullDALScreens final : public DALScreens {
public:
    int32_t PendingPurchasesTotal() override { return 0; }
    void EnterHubMapCarSelect(int, int) override {}
    bool IsInStateOfType(int) override { return false; }
};
using DALScreensService = Service<DALScreens, NullDALScreens>;

// The drift scorer of one racer, as the racer data reads it.
struct DALDriftScore {
    bool hasCurrentRecord = false;
    float recordDistance = 0.0f; // metres
    int recordCount = 0;
    bool hasCurrentSection = false;
    float sectionValue = 0.0f;
    float currentLength = 0.0f; // metres
    float total = 0.0f;
    int state = 0;
    bool idle = true;
    int runningScore = 1;
    int multiplier = 0;
    int bestLapScore = 0;
    int partCount = 0;
    int recordsCount = 0;
};

class DALRaceTiming {
public:
    virtual ~DALRaceTiming() = default;
    // The lap-time table of the race status: the time of racer slot s for
    // lap k, 0 when unset.
    virtual float GetLapTime(int slot, int lap) = 0;
    // The drift scorer of racer slot s; false when the racer has none.
    virtual bool GetDriftScore(int slot, DALDriftScore& out) = 0;
    // The drift score of a lap (part -1: the whole lap); false when there is
    // no record for it.
    virtual bool GetDriftLapScore(int slot, int lap, int part, int& score) = 0;
};
class NullDALRaceTiming final : public DALRaceTiming {
public:
    float GetLapTime(int, int) override { return 0.0f; }
    bool GetDriftScore(int, DALDriftScore&) override { return false; }
    bool GetDriftLapScore(int, int, int, int&) override { return false; }
};
using DALRaceTimingService = Service<DALRaceTiming, NullDALRaceTiming>;

// A selectable part of a slot's parts list: the part (16-bit reference of
// the car type's part lists) and its variant.
struct DALSelectablePart {
    int16_t part;
    uint16_t variant;
};

class DALGarageParts {
public:
    virtual ~DALGarageParts() = default;
    // Appends the body-morph parts of a slot of the car type.
    virtual void AppendBodyMorphParts(uint32_t carTypeKey, int slot, std::vector<DALSelectablePart>& out) = 0;
    // Whether the unlock system has an entry for the part and reports it
    // locked.
    virtual bool IsPartLocked(uint32_t carTypeKey, int16_t part) = 0;
};
// The standard parts list of the slot, each part in both variants.
class NullDALGarageParts final : public DALGarageParts {
public:
    void AppendBodyMorphParts(uint32_t carTypeKey, int slot, std::vector<DALSelectablePart>& out) override;
    bool IsPartLocked(uint32_t, int16_t) override { return false; }
};
using DALGaragePartsService = Service<DALGarageParts, NullDALGarageParts>;

// The texts written by the layer's text ids: the localised text of a key
// cut to size (an empty text when there is none); false for no buffer.
bool DALCopyText(char* buffer, int size, uint32_t key);
// A plain copy cut to size, always terminated; false for no buffer.
bool DALCopyString(char* buffer, int size, const char* text);
