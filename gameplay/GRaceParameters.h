#pragma once
// The read-only view of one race collection (`GRaceParameters`) with the
// packed record of its most-read values, and the race made at run time from
// a template (`GRaceCustom`), which owns a writable copy of its collection.
#include "core/Vector.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
struct GameplayPack;
class GActivity;
class GMarker;
class GTrigger;

// Race type codes 0..31: 0..5 speed, 6..15 grip, 16..22 drag, 23..31 drift.
int RaceTypeToRaceKind(int type);
int RaceTypeToRaceMode(int type);
int GetScoreFormat(int type);
// base(kind) + sub-type; a kind outside 1..10 gives sub-type - 1.
int RaceTypeFromKind(int kind, int subType);

// Three significant digits in 16 bits: bits 0-4 a signed exponent, bits
// 5-15 a signed mantissa.
uint16_t EncodeCompactDecimal(float x);
float DecodeCompactDecimal(uint16_t v);

// Float to integer with truncation toward zero; NaN gives 0 and values out of
// range the nearest limit.
int32_t TruncateToInt(float x);

struct RaceRecord {
    uint32_t collectionKey;
    char eventID[10];
    uint32_t eventIDHash;
    uint32_t flags;
    float raceLength;
    int16_t numberAttrib;
    uint16_t compactValue;
    uint16_t hundredthsValue;
    uint8_t numLaps;
    int8_t raceType;
    int8_t intValue;
    uint32_t nameKey;
    float recordScore;
    uint32_t trackKey;
    uint32_t trackLayoutKey;
    uint32_t parentKey;
    uint32_t recordHolderKey;
};
static_assert(sizeof(RaceRecord) == 64);

// Record flag bits and the boolean attribute each packs.
enum RaceRecordFlag : uint32_t {
    kRaceFlagCustom = 0x00400000u,
};
struct RaceFlagBit {
    uint32_t mask;
    uint32_t attribute; // key; the two named ones are keys of their names
};
extern const RaceFlagBit kRaceFlagBits[20];

class GRaceParameters {
public:
    // Attribute keys of the race collection read by several owners.
    static constexpr uint32_t kPackName = 0x93FD9FDAu;
    static constexpr uint32_t kTrackLayout = 0x7668D5A9u;
    static constexpr uint32_t kEventID = 0xA78403ECu;
    static constexpr uint32_t kOpponents = 0x5839FA1Au;
    static constexpr uint32_t kRaceKind = 0x6A5825B7u;
    static constexpr uint32_t kRaceSubType = 0xB35F38C2u;
    static constexpr uint32_t kNumLaps = 0x0EBDC165u;
    static constexpr uint32_t kCheckpoints = 0x34AAE3FCu;
    static constexpr uint32_t kFinish = 0xB0A24ADCu;
    static constexpr uint32_t kStart = 0xE43B2CCCu;
    static constexpr uint32_t kDefaultOpponent = 0x9F3B88C5u;

    GRaceParameters(uint32_t collectionKey, RaceRecord* record);
    virtual void GetCheckpointPosition(int index, Vector3& out);
    virtual void GetCheckpointDirection(int index, Vector3& out);
    virtual ~GRaceParameters();
    GRaceParameters(const GRaceParameters&) = delete;
    GRaceParameters& operator=(const GRaceParameters&) = delete;

    const RaceRecord* GetRecord() const { return mRecord; }
    Attrib::Instance* GetInstance() const { return mInstance; }
    GameplayPack* GetPack(int n) const { return mPacks[n]; }

    // Record accessors.
    uint32_t GetCollectionKey() const;
    const char* GetEventID() const;
    uint32_t GetEventIDHash();
    int GetRaceType();
    int GetNumLaps() const;
    int GetNumberAttrib() const;
    int GetIntAttribCC46590B() const;
    float GetFloatAttrib8AF21A27() const;
    float GetFloatAttribD8BAA07B() const;
    float GetFloatAttribF9120D73() const;
    float GetRaceLength();
    uint32_t GetStringKeyC0EEB909();
    uint32_t GetTrackKey();
    uint32_t GetTrackLayoutKey();
    uint32_t GetRecordHolderKey();
    bool IsFlag8CB01ABF() { return Flag(0x00000010u, 0x8CB01ABFu); }
    bool IsFlagFF5EE5D6() { return Flag(0x00000020u, 0xFF5EE5D6u); }
    bool IsPursuitRace() { return Flag(0x00000080u, 0x2B1F54F6u); }
    bool IsFlag6A9A6F5B() { return Flag(0x00000100u, 0x6A9A6F5Bu); }
    bool IsFlag3918E889() { return Flag(0x00000800u, 0x3918E889u); }
    bool IsFlag0E47FE63() { return Flag(0x00001000u, 0x0E47FE63u); }
    bool IsFlagA4E6FCFD() { return Flag(0x00002000u, 0xA4E6FCFDu); }
    bool IsFlag1C650104() { return Flag(0x00004000u, 0x1C650104u); }
    bool IsFlag637584FE() { return Flag(0x00008000u, 0x637584FEu); }
    bool IsFlag096FDDEB() { return Flag(0x00010000u, 0x096FDDEBu); }
    bool IsFlag1CB5F238() { return Flag(0x00040000u, 0x1CB5F238u); }
    bool IsPracticeMode() { return Flag(0x00100000u, PracticeModeKey()); }
    bool IsSlotcarRace() { return Flag(0x00200000u, SlotcarRaceKey()); }
    // Any bit of the record's flag table (bits 0, 1, 2 and the packed-only ones).
    bool RecordFlag(uint32_t mask);
    static uint32_t PracticeModeKey();
    static uint32_t SlotcarRaceKey();

    // Attribute accessors of the race collection.
    int GetRaceSubType();
    float GetFloatAttribF0007E81() { return Float(0xF0007E81u); }
    int GetIntAttribC64BC341() { return Int(0xC64BC341u); }
    int GetLevel88A7E3BE();
    int GetNumOpponents() { return static_cast<int>(Length(kOpponents)); }
    // The marker instance of element i of the race's marker list (null when
    // none).
    GMarker* GetRaceMarker(int index);
    float GetTimeLimit() { return Float(0x7585F041u); }
    bool IsFlag40F9929F() { return Bool(0x40F9929Fu); }
    float GetFloatAttrib3A0E4B19() { return Float(0x3A0E4B19u); }
    bool IsFlagB809D19C() { return Bool(0xB809D19Cu); }
    int GetKnockoutsPerLap() { return Int(0x181462DAu); }
    bool IsFlag10DB04E6() { return Bool(0x10DB04E6u); }
    const char* GetStringAttrib8069B5A9() { return String(0x8069B5A9u); }
    const char* GetStringAttribA18A07BA() { return String(0xA18A07BAu); }
    float GetFloatAttrib4545AB74() { return Float(0x4545AB74u); }
    float GetFloatAttrib515AA4E4() { return Float(0x515AA4E4u); }
    bool IsFlag2AD67092() { return Bool(0x2AD67092u); }
    const char* GetStringAttrib6319B692() { return String(0x6319B692u); }
    float GetFloatAttrib839602AB() { return Float(0x839602ABu); }
    int GetIntAttrib05E907A7() { return Int(0x05E907A7u); }
    int GetIntAttrib1388CC5A() { return Int(0x1388CC5Au); }
    float GetFloatAttribFE48F161() { return Float(0xFE48F161u); }
    float GetFloatAttribA7F56338() { return Float(0xA7F56338u); }
    bool IsFlag22B910A8() { return Bool(0x22B910A8u); }
    bool IsFlagFA0740BD() { return Bool(0xFA0740BDu); }
    bool IsFlag852ECE38() { return Bool(0x852ECE38u); }
    int GetIntAttribCDD89C94() { return Int(0xCDD89C94u); }
    int GetIntAttrib33A6E282() { return Int(0x33A6E282u); }
    int GetIntAttrib5C76C761() { return Int(0x5C76C761u); }
    int GetRaceBehaviour() { return Int(0x1447B6F1u); }
    const char* GetTutorialMovie() { return String(0x0CFCBDF8u); }
    int GetScoreFormat() { return ::GetScoreFormat(GetRaceType()); }
    // Element count of a list attribute of the race (no pack loads).
    uint32_t GetListLength(uint32_t key) const;

    // Track-layout accessors.
    int GetNumCheckpoints();
    uint32_t GetCheckpointKey(int index);
    // The runtime instances the layout names (null when none is registered).
    GTrigger* GetCheckpointTrigger(int index);
    GTrigger* GetFinishTrigger();
    GMarker* GetLayoutMarker7B6D296E(int index);
    int GetCheckpointIndex(uint32_t triggerKey);
    void GetStartPosition(Vector3& out);
    void GetStartDirection(Vector3& out);
    bool HasFinish();
    void GetFinishPosition(Vector3& out);
    void GetFinishDirection(Vector3& out);
    int GetNumLayoutMarkers();
    int GetNumLayoutMarkers7B6D296E();
    int GetNumLayoutNames();
    const char* GetLayoutName(int index);
    int GetNumBarriers();
    // Writes at most `size` bytes, terminated; false past the end.
    bool GetBarrierName(int index, char* out, int size);
    bool IsBarrierFlipped(int index);

    // Packs.
    void EnsurePacks();
    bool ArePacksLoaded() const;
    void PreloadPacks();
    void RebuildInstance();
    void ReleaseInstance();
    void PackRecord(RaceRecord* out);
    bool UsesPack(const GameplayPack* pack) const;

    // The race collection's mode attribute as stored (0 when absent).
    int GetRaceModeValue() { return Int(kRaceSubType); }

    // Collection-key helpers shared with the database.
    static uint32_t FindTrackOfLayout(uint32_t layoutKey);

protected:
    bool Flag(uint32_t mask, uint32_t key);
    int Int(uint32_t key);
    float Float(uint32_t key);
    bool Bool(uint32_t key);
    const char* String(uint32_t key);
    uint32_t Length(uint32_t key);
    void HoldPack(int slot, GameplayPack* pack, uint32_t kind, bool evenResident);
    // Reversed custom races walk checkpoints from the end, headings turned.
    virtual bool IsReversed() const { return false; }
    void CollectionGeometry(uint32_t key, float headingOffset, Vector3* position, Vector3* heading);

    RaceRecord* mRecord = nullptr;
    Attrib::Instance* mInstance = nullptr;
    GameplayPack* mPacks[4] = {}; // race, race named, layout named, layout
};

class GRaceCustom : public GRaceParameters {
public:
    static constexpr uint32_t kMaxOpponents = 8;
    static constexpr uint32_t kAttribE4211F4F = 0xE4211F4Fu;

    explicit GRaceCustom(const GRaceParameters& templateRace);
    ~GRaceCustom() override;

    void SetNumLaps(int n);
    void SetIntAttribC64BC341(int v);
    void SetLevel88A7E3BE(int level);
    void SetFlag3918E889(bool b) { SetRecordFlag(0x00000800u, 0x3918E889u, b); }
    void SetPracticeMode(bool b) { SetRecordFlag(0x00100000u, PracticeModeKey(), b); }
    void SetSlotcarRace(bool b) { SetRecordFlag(0x00200000u, SlotcarRaceKey(), b); }
    void SetReversed(bool b) { mReversed = b ? 1 : 0; }
    void SetNumOpponents(int n) { mWantedOpponents = n; }
    bool SetIntAttrib(uint32_t key, int32_t value);
    bool SetBoolAttrib(uint32_t key, bool value);
    // Makes the opponent list match the wanted count and writes the held
    // 0xE4211F4F value back.
    void PrepareForRace();

    int GetWantedOpponents() const { return mWantedOpponents; }
    // The activity made for the race by PrepareForRace, null before.
    GActivity* GetActivity() const { return mActivity; }
    bool IsHeld() const { return mHeld != 0; }
    void SetHeld(bool held) { mHeld = held ? 1 : 0; }
    bool IsReversed() const override { return mReversed != 0; }

private:
    void SetRecordFlag(uint32_t mask, uint32_t key, bool b);
    bool WriteAttrib(uint32_t key, const void* value, uint32_t size);

    GActivity* mActivity = nullptr;
    int32_t mWantedOpponents = 0;
    uint8_t mReversed = 0;
    uint8_t mHeld = 0;
    uint8_t mSpare[2] = {1, 1};
    int32_t mValueE4211F4F = -1;
    RaceRecord mOwnRecord{};
};

// The play mode of the race being run: the race status's (3 career), -1
// while no race status exists.
int CurrentRacePlayMode();
