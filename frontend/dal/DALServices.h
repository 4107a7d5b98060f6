#pragma once
// What the data-access layer asks of the libraries above it and of parts not
// built yet, one typed interface per owner; until the program entry installs
// an owner's object the null forms answer:
//  - the localiser: no texts (an empty text is written), language 0, no
//    localised formats, and the front end's formatter writes empty texts;
//  - the socket layer: no machine address (a new GUID starts with twelve
//    zeros);
//  - the code-entry screens: no code is entered;
//  - online play: no online career object, no achievement request;
//  - gameplay's statistics store: the career statistics are not kept;
//  - the screens: no pending purchases, no car select, no state;
//  - the race timing: no lap time is recorded (every entry 0) and no racer
//    has a drift scorer;
//  - the garage: the body-morph parts of a slot are its standard parts, each
//    offered in both variants, and every part is unlocked;
//  - online play: no online game (no hub, no active game, no matchmaking,
//    no photo uploader; the clock has not advanced).
#include "core/Service.h"

#include <cstdint>
#include <vector>

// One typed argument of the front end's formatter ("{0:d}", "{1:f.1}",
// "{2:s}"): formats come from language files, so each argument carries its
// kind and a placeholder of another kind inserts nothing.
struct DALFormatArg {
    enum Kind : uint8_t { kInt, kFloat, kText };
    Kind kind;
    int32_t i = 0;
    double d = 0.0;
    const char* s = nullptr;

    DALFormatArg(int v) : kind(kInt), i(v) {}
    DALFormatArg(unsigned v) : kind(kInt), i(int32_t(v)) {}
    DALFormatArg(float v) : kind(kFloat), d(v) {}
    DALFormatArg(double v) : kind(kFloat), d(v) {}
    DALFormatArg(const char* v) : kind(kText), s(v) {}
};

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
    // The front end's formatter: the format expanded with the typed
    // arguments into at most size - 1 characters, always terminated; the
    // characters written.
    virtual int Format(char* out, int size, const char* format, const DALFormatArg* args, int count) = 0;
};
class NullDALTexts final : public DALTexts {
public:
    const char* GetText(uint32_t) override { return nullptr; }
    bool HasText(uint32_t) override { return false; }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char*, int, uint32_t, const int32_t*, int) override { return false; }
    int Format(char* out, int size, const char*, const DALFormatArg*, int) override {
        if (out != nullptr && size > 0) out[0] = '\0';
        return 0;
    }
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

// Online play as the data layer sees it: the online hub of the hub screens,
// the active online game with its players, the matchmaking manager, the
// service layer's presence and game manager, and the photo uploader. The
// login and the current persona come from the statistics' ranking requests.
struct DALOnlinePlayer {
    const char* personaName = nullptr; // may be null or unterminated past 32
    const char* clanTag = nullptr;
    int32_t values[2] = {};
    int32_t ready = 0;
    uint32_t opponentKey = 0;
};

// A photo upload's prepared request.
struct DALPhotoRequest {
    const void* data = nullptr;
    uint32_t size = 0;
    int32_t errorCode = 0; // the packet's error code, 0 for none
    void (*done)(void* context, int code) = nullptr;
    void* context = nullptr;
};

class DALOnlinePlay {
public:
    virtual ~DALOnlinePlay() = default;
    // The online hub: whether it exists, its remaining seconds and state, its
    // stored persona name, its flag, its three state queries (1-3), its
    // readiness test and whether its game query holds.
    virtual bool HasOnlineHub() = 0;
    virtual float HubSecondsLeft() = 0;
    virtual int HubState() = 0;
    virtual const char* HubPersonaName() = 0;
    virtual bool HubFlag() = 0;
    virtual bool HubQuery(int n) = 0;
    virtual bool HubReady() = 0;
    virtual bool HubGameQuery() = 0;
    // The online clock's advance during the last frame (seconds); false when
    // the clock is not synchronised.
    virtual bool ClockDelta(float& seconds) = 0;
    // The active-game manager has a game; an active game with a live peer
    // game exists (an online race is active); its game value; its players.
    virtual bool HasActiveGame() = 0;
    virtual bool IsOnlineRaceActive() = 0;
    virtual int32_t GameValue() = 0;
    virtual int PlayerCount() = 0;
    virtual bool GetPlayer(int i, DALOnlinePlayer& out) = 0;
    // The service hub's game manager leaves the current game.
    virtual void LeaveGame() = 0;
    // The matchmaking manager's requests of its current state; false when
    // matchmaking has not started (the request is ignored), else its answer.
    virtual bool StartQuickMatch(uint32_t mode) = 0;
    virtual bool StartQuickMatchFreestyle(uint32_t mode) = 0;
    virtual bool ContinueSearchQuickMatchFreestyle() = 0;
    virtual bool StartCustomRaceDayMultiplayerHub(const uint32_t words[4], const uint8_t bytes[2]) = 0;
    virtual bool CancelQuickMatch() = 0;
    // The status service: a value set, then published with a mode.
    virtual void SetPresence(int value) = 0;
    virtual void PublishPresence(int mode) = 0;
    // The photo uploader: upload (car key, blueprint slot), cancel, its
    // prepared request (false without an uploader); the blob service sends a
    // request (version text, data, size) and calls done when it ends; false
    // when it could not be sent.
    virtual bool UploadPhoto(int32_t carKey, int slot) = 0;
    virtual void CancelPhoto() = 0;
    virtual bool GetPhotoRequest(DALPhotoRequest& out) = 0;
    virtual bool SendBlob(const char* version, const void* data, uint32_t size, void (*done)(void*, int),
                          void* context, uint32_t timeoutMs) = 0;
};
class NullDALOnlinePlay : public DALOnlinePlay {
public:
    bool HasOnlineHub() override { return false; }
    float HubSecondsLeft() override { return 0.0f; }
    int HubState() override { return 0; }
    const char* HubPersonaName() override { return nullptr; }
    bool HubFlag() override { return false; }
    bool HubQuery(int) override { return false; }
    bool HubReady() override { return false; }
    bool HubGameQuery() override { return false; }
    bool ClockDelta(float& seconds) override {
        seconds = 0.0f;
        return false;
    }
    bool HasActiveGame() override { return false; }
    bool IsOnlineRaceActive() override { return false; }
    int32_t GameValue() override { return 0; }
    int PlayerCount() override { return 0; }
    bool GetPlayer(int, DALOnlinePlayer&) override { return false; }
    void LeaveGame() override {}
    bool StartQuickMatch(uint32_t) override { return false; }
    bool StartQuickMatchFreestyle(uint32_t) override { return false; }
    bool ContinueSearchQuickMatchFreestyle() override { return false; }
    bool StartCustomRaceDayMultiplayerHub(const uint32_t*, const uint8_t*) override { return false; }
    bool CancelQuickMatch() override { return false; }
    void SetPresence(int) override {}
    void PublishPresence(int) override {}
    bool UploadPhoto(int32_t, int) override { return false; }
    void CancelPhoto() override {}
    bool GetPhotoRequest(DALPhotoRequest&) override { return false; }
    bool SendBlob(const char*, const void*, uint32_t, void (*)(void*, int), void*, uint32_t) override {
        return false;
    }
};
using DALOnlinePlayService = Service<DALOnlinePlay, NullDALOnlinePlay>;

// The texts written by the layer's text ids: the localised text of a key
// cut to size (an empty text when there is none); false for no buffer.
bool DALCopyText(char* buffer, int size, uint32_t key);
// A plain copy cut to size, always terminated; false for no buffer.
bool DALCopyString(char* buffer, int size, const char* text);

// The front end's formatter over typed arguments, into a buffer of size
// bytes (always terminated); the characters written.
template <class... A> int DALFormat(char* out, int size, const char* format, A... a) {
    if (out == nullptr || size <= 0) return 0;
    if (format == nullptr) {
        out[0] = '\0';
        return 0;
    }
    if constexpr (sizeof...(A) == 0) {
        return DALTextsService::Get().Format(out, size, format, nullptr, 0);
    } else {
        const DALFormatArg args[] = {DALFormatArg(a)...};
        return DALTextsService::Get().Format(out, size, format, args, int(sizeof...(A)));
    }
}
// The same with the localised format of a key (an empty text without one).
template <class... A> int DALFormatKey(char* out, int size, uint32_t key, A... a) {
    return DALFormat(out, size, DALTextsService::Get().GetText(key), a...);
}
