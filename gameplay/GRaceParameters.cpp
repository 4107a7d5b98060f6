/*
 * Answers questions about one race from two sources: attributes in a gameplay collection, or a
 * packed 64-byte record of the values read most. Once a record is attached, accessors with a
 * matching record field use it and leave the collection alone. Checkpoints, start, finish and
 * barriers live in a separate layout collection, looked up again on each call through the layout
 * key. The constructor holds the data packs behind both collections, and EnsurePacks loads them on
 * demand. GRaceCustom copies a template under a new key, and its lap and flag setters write both
 * copy and record; PrepareForRace then settles the opponents and creates the activity.
 */
#include "gameplay/GRaceParameters.h"

#include "gameplay/GActivity.h"
#include "gameplay/GMarker.h"
#include "gameplay/GTrigger.h"
#include "gameplay/GameplayServices.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/Hash.h"
#include "core/Matrix.h"
#include "core/String.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Race type codes.

int RaceTypeToRaceKind(int type) {
    // Kinds 1 to 10 cover three consecutive codes each, one per sub-type, and codes 33 to 35 are
    // extra members of kinds 2 and 3. The gaps at 15, 22 and 32 belong to no kind and give -1.
    if (type >= 0 && type <= 2) return 1;
    if ((type >= 3 && type <= 5) || type == 34) return 2;
    if ((type >= 6 && type <= 8) || type == 33 || type == 35) return 3;
    if (type >= 9 && type <= 11) return 4;
    if (type >= 12 && type <= 14) return 5;
    if (type >= 16 && type <= 18) return 6;
    if (type >= 19 && type <= 21) return 7;
    if (type >= 23 && type <= 25) return 8;
    if (type >= 26 && type <= 28) return 9;
    if (type >= 29 && type <= 31) return 10;
    return -1;
}

// Ranges here are contiguous, so 15 and 22 get a mode although they have no kind. Codes 33 to 35
// are the reverse case: they have a kind but give mode 0.
int RaceTypeToRaceMode(int type) {
    if (type < 0 || type >= 32) return 0;
    if (type <= 5) return 2;
    if (type <= 15) return 1;
    if (type <= 22) return 3;
    return 4;
}

// Groups the codes by kind: 1, 3, 4, 5 and 6 give format 1, kind 2 gives 2, and kinds 7 to 10 give
// 3. The last range also takes in everything from 23 to 31 without a gap.
int GetScoreFormat(int type) {
    if ((type >= 0 && type <= 2) || (type >= 6 && type <= 14) || (type >= 16 && type <= 18) || type == 33 ||
        type == 35)
        return 1;
    if ((type >= 3 && type <= 5) || type == 34) return 2;
    if ((type >= 19 && type <= 21) || (type >= 23 && type <= 31)) return 3;
    return 0;
}

// Inverse of RaceTypeToRaceKind for sub-types 0 to 2: kind 5 with sub-type 1 gives 12 + 1 = 13,
// which maps back to kind 5. The table must change together with the ranges there.
int RaceTypeFromKind(int kind, int subType) {
    static constexpr int kBase[11] = {-1, 0, 3, 6, 9, 12, 16, 19, 23, 26, 29};
    return (kind >= 1 && kind <= 10 ? kBase[kind] : -1) + subType;
}

// The limits are tested before the cast because converting an out-of-range float to an integer is
// undefined in C++. The upper test uses 2^31, which a float holds exactly, while INT32_MAX has no
// exact float form.
int32_t TruncateToInt(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// Works on the magnitude and puts the sign back at the end. 1234.5 becomes mantissa 1234, then 123
// with exponent 1, stored as 1 + 123 * 32 = 3937. 0.5 is scaled up to 500 with exponent -3. Digits
// past the third are cut off, not rounded, and NaN and zero both encode as 0.
uint16_t EncodeCompactDecimal(float x) {
    if (std::isnan(x)) return 0;
    const bool negative = x < 0;
    if (negative) x = -x;
    int e = 0;
    int32_t m = 0;
    if (x > 0) {
        // The exponent stays inside its five bits: tiny values lose digits,
        // huge ones saturate.
        while (x < 100 && e > -16) {
            --e;
            x *= 10;
        }
        // Brings the value inside int32_t range before the cast below. Infinity stays infinite
        // through the divisions, so the exponent limit is what ends this loop.
        while (x >= 2147483648.0f && e < 15) {
            x /= 10;
            ++e;
        }
        m = x >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(x);
        while (m >= 1000 && e < 15) {
            m /= 10;
            ++e;
        }
        // Reached with a large mantissa only when the exponent is already 15. Capping at 999 keeps
        // the signed value inside its eleven bits, which span -1024 to 1023.
        if (m >= 1000) m = 999;
    }
    if (negative) m = -m;
    // Masking keeps the low five bits of a negative exponent in two's complement, so -3 is stored
    // as 29. The mantissa is shifted as unsigned to avoid shifting a negative number.
    return static_cast<uint16_t>((e & 0x1F) | (static_cast<uint32_t>(m) << 5));
}

float DecodeCompactDecimal(uint16_t v) {
    int e = v & 0x1F;
    // Sign-extends the five-bit exponent: a stored 29 has bit 4 set and becomes 29 - 32 = -3.
    if (e & 0x10) e -= 32;
    // Going through int16_t first makes the right shift carry the mantissa's sign down.
    const int m = static_cast<int16_t>(v) >> 5;
    float scale = 1;
    for (int i = 0; i < (e < 0 ? -e : e); ++i)
        scale *= 10;
    // A negative exponent divides by a whole power of ten instead of multiplying by an inexact
    // fraction, so 500 with exponent -3 returns exactly 0.5.
    return e < 0 ? static_cast<float>(m) / scale : static_cast<float>(m) * scale;
}

// Pairs each packed bit with the attribute it is filled from. The last two keys are zero because
// they are hashed from names at run time; RecordFlag substitutes them by mask, so a new named flag
// needs a case there too.
const RaceFlagBit kRaceFlagBits[20] = {
    {0x00000001u, 0xB39ED8C3u}, {0x00000002u, 0x39509746u}, {0x00000004u, 0xEA855EAFu},
    {0x00000010u, 0x8CB01ABFu}, {0x00000020u, 0xFF5EE5D6u}, {0x00000080u, 0x2B1F54F6u},
    {0x00000100u, 0x6A9A6F5Bu}, {0x00000200u, 0x5EC1880Fu}, {0x00000400u, 0x9E7A18CEu},
    {0x00000800u, 0x3918E889u}, {0x00001000u, 0x0E47FE63u}, {0x00002000u, 0xA4E6FCFDu},
    {0x00004000u, 0x1C650104u}, {0x00008000u, 0x637584FEu}, {0x00010000u, 0x096FDDEBu},
    {0x00020000u, 0xB91EC73Eu}, {0x00040000u, 0x1CB5F238u}, {0x00080000u, 0x9593A322u},
    {0x00100000u, 0},           {0x00200000u, 0},
};

int CurrentRacePlayMode() {
    GameplayPeers& peers = GameplayPeersService::Get();
    return peers.HasRaceStatus() ? peers.GetPlayMode() : -1;
}

// ---------------------------------------------------------------------------
// Attribute reading.

namespace {

constexpr uint32_t kRecordHolder = 0x9CD29187u;
constexpr uint32_t kNameString = 0xC0EEB909u;
// The same attribute also fills flag bit 0x00080000. Here it selects which hash
// GetStringKeyC0EEB909 uses.
constexpr uint32_t kNameHashNoCase = 0x9593A322u;
constexpr uint32_t kRaceLength = 0x80E84D31u;
constexpr uint32_t kNumberAttrib = 0xDB89AB5Cu;
constexpr uint32_t kCompact = 0xD8BAA07Bu;
constexpr uint32_t kHundredths = 0xF9120D73u;
constexpr uint32_t kIntCC46590B = 0xCC46590Bu;
constexpr uint32_t kRecordScore = 0x8AF21A27u;
constexpr uint32_t kTracksRoot = 0x41B22371u;
constexpr uint32_t kLayoutMarkers = 0xF380286Bu;
// Equal to kLayoutMarkers: one key names a list in both collections, and the instance it is read
// from decides which list is meant.
constexpr uint32_t kRaceMarkers = 0xF380286Bu; // the race's own marker list
constexpr uint32_t kLayoutMarkers7B = 0x7B6D296Eu;
constexpr uint32_t kLayoutNames = 0xF4540F2Eu;
constexpr uint32_t kLayoutNames2 = 0x68DAEAD5u;
constexpr uint32_t kBarrierNumbers = 0xE244F26Bu;
constexpr uint32_t kBarrierTexts = 0x084499ADu;

using GameplayAttrib::ListLength;
using GameplayAttrib::Read;
using GameplayAttrib::ReadText;

// A temporary instance of a gameplay collection (unbound when missing).
struct TempInstance {
    explicit TempInstance(uint32_t key) : instance(Attrib::FindCollection(kGameplayClassKey, key)) {}
    Attrib::Instance instance;
};

} // namespace

// The function-local static hashes the name once, on the first call, and not during program
// start-up.
uint32_t GRaceParameters::PracticeModeKey() {
    static const uint32_t key = Attrib::StringToKey("IsPracticeMode");
    return key;
}

uint32_t GRaceParameters::SlotcarRaceKey() {
    static const uint32_t key = Attrib::StringToKey("IsSlotcarRace");
    return key;
}

// This and the next four helpers load the held packs before touching mInstance, so a plain getter
// can trigger a load. They read the collection even when a record is attached.
int GRaceParameters::Int(uint32_t key) {
    EnsurePacks();
    return Read<int32_t>(mInstance, key);
}

float GRaceParameters::Float(uint32_t key) {
    EnsurePacks();
    return Read<float>(mInstance, key);
}

bool GRaceParameters::Bool(uint32_t key) {
    EnsurePacks();
    return Read<uint8_t>(mInstance, key) != 0;
}

const char* GRaceParameters::String(uint32_t key) {
    EnsurePacks();
    return Read<const char*>(mInstance, key);
}

uint32_t GRaceParameters::Length(uint32_t key) {
    EnsurePacks();
    return ListLength(mInstance, key);
}

uint32_t GRaceParameters::GetListLength(uint32_t key) const {
    return ListLength(mInstance, key);
}

// The record wins whenever there is one, so changing only the attribute of such a race has no
// effect on this result. Without a record the attribute is read, which is how PackRecord obtains
// the bits in the first place.
bool GRaceParameters::Flag(uint32_t mask, uint32_t key) {
    if (mRecord) return (mRecord->flags & mask) != 0;
    return Bool(key);
}

bool GRaceParameters::RecordFlag(uint32_t mask) {
    for (const RaceFlagBit& bit : kRaceFlagBits) {
        if (bit.mask != mask) continue;
        const uint32_t key = mask == 0x00100000u   ? PracticeModeKey()
                             : mask == 0x00200000u ? SlotcarRaceKey()
                                                   : bit.attribute;
        return Flag(mask, key);
    }
    // Masks outside the table, such as kRaceFlagCustom, have no attribute behind them, so they are
    // false unless a record carries the bit.
    return mRecord && (mRecord->flags & mask) != 0;
}

// ---------------------------------------------------------------------------
// Construction and packs.

GRaceParameters::GRaceParameters(uint32_t collectionKey, RaceRecord* record) {
    // The record, if given, is filled here from the collection and then kept by pointer. It is not
    // owned: the destructor only clears the pointer, so the caller must keep it alive as long as
    // this object.
    mInstance = new Attrib::Instance(Attrib::FindCollection(kGameplayClassKey, collectionKey));
    // mRecord is still null at this point, so the accessors used for packing read attributes.
    // Assigning it first would make them copy the record onto itself.
    if (record) PackRecord(record);
    mRecord = record;
    GManagerBase* data = TheGameplayData();
    if (!data) return;
    if (const char* name = Read<const char*>(mInstance, kPackName))
        HoldPack(1, data->FindPack(name), GameplayPack::kKindRaceNamed, false);
    // The race's own pack is held even when resident, and gets no kind bit. The other three slots
    // stay empty for resident packs.
    HoldPack(0, data->FindPackOfCollection(collectionKey), 0, true);
    const uint32_t layoutKey = Read<uint32_t>(mInstance, kTrackLayout);
    if (layoutKey) {
        HoldPack(3, data->FindPackOfCollection(layoutKey), GameplayPack::kKindLayout, false);
        TempInstance layout(layoutKey);
        if (const char* name = Read<const char*>(&layout.instance, kPackName))
            HoldPack(2, data->FindPack(name), GameplayPack::kKindLayoutNamed, false);
    }
    // Called for its side effect: it runs EnsurePacks, which loads the packs just held. With a
    // record the load waits until something needs the collection.
    if (!mRecord) GetRaceType();
}

GRaceParameters::~GRaceParameters() {
    ReleaseInstance();
    mRecord = nullptr;
}

void GRaceParameters::ReleaseInstance() {
    delete mInstance;
    mInstance = nullptr;
}

// A null pack, or a resident one unless allowed, leaves the slot unchanged. Kind bits are added to
// whatever the pack already carries, since several races may hold the same pack.
void GRaceParameters::HoldPack(int slot, GameplayPack* pack, uint32_t kind, bool evenResident) {
    if (!pack || (!evenResident && pack->IsResident())) return;
    mPacks[slot] = pack;
    pack->flags |= kind;
}

// The null test matters because empty slots are null and would otherwise match a null argument.
bool GRaceParameters::UsesPack(const GameplayPack* pack) const {
    return pack && (mPacks[0] == pack || mPacks[1] == pack || mPacks[2] == pack || mPacks[3] == pack);
}

// Packs load one at a time and loaded ones are skipped, so repeated calls cost little. Without a
// gameplay data manager nothing is loaded.
void GRaceParameters::EnsurePacks() {
    GManagerBase* data = TheGameplayData();
    if (!data) return;
    static constexpr int kOrder[4] = {0, 3, 2, 1}; // race, layout, layout named, race named
    for (int slot : kOrder)
        if (mPacks[slot] && !mPacks[slot]->IsLoaded()) data->LoadRacePack(mPacks[slot]);
}

// Empty slots do not count against the result, so a race holding no packs is reported as loaded.
bool GRaceParameters::ArePacksLoaded() const {
    for (GameplayPack* p : mPacks)
        if (p && !p->IsLoaded()) return false;
    return true;
}

// Unlike EnsurePacks, this first asks the manager to unload race packs, passing the named and
// layout packs of this race as ones to keep, then loads all four slots in one call. Both arrays
// can contain nulls for empty slots.
void GRaceParameters::PreloadPacks() {
    if (ArePacksLoaded()) return;
    GManagerBase* data = TheGameplayData();
    if (!data) return;
    GameplayPack* keep[3] = {mPacks[1], mPacks[3], mPacks[2]};
    data->UnloadRacePacks(keep, 3, 0x38);
    if (!ArePacksLoaded()) {
        GameplayPack* all[4] = {mPacks[0], mPacks[3], mPacks[2], mPacks[1]};
        data->LoadRacePacks(all, 4);
    }
}

// Recreates the instance after it was released or became invalid, from the keys saved in the
// record. A valid instance is left alone, and without a record there is nothing to rebuild from.
// The packs in slots 0 and 2 must be loaded first, if held.
void GRaceParameters::RebuildInstance() {
    if (mInstance && mInstance->IsValid()) return;
    if ((mPacks[0] && !mPacks[0]->IsLoaded()) || (mPacks[2] && !mPacks[2]->IsLoaded())) return;
    if (!mRecord) return;
    ReleaseInstance();
    if (!(mRecord->flags & kRaceFlagCustom)) {
        mInstance = new Attrib::Instance(Attrib::FindCollection(kGameplayClassKey, mRecord->collectionKey));
        return;
    }
    // A custom race's key was generated at run time, so the lookup starts from the template in
    // parentKey and the copy is made again under the old key.
    mInstance = new Attrib::Instance(Attrib::FindCollection(kGameplayClassKey, mRecord->parentKey));
    if (!mInstance->IsValid() || !mInstance->Modify(kGameplayClassKey, mRecord->collectionKey)) return;
    mInstance->SetParent(mRecord->parentKey);
    // Both tests are answered by the record. The new copy starts with the template's lap count, so
    // the count saved in the record is written over it.
    if (GetIntAttribCC46590B() < 2 && IsFlag6A9A6F5B()) {
        const int32_t laps = mRecord->numLaps;
        if (!mInstance->HasAttribute(kNumLaps)) mInstance->AddAttribute(kNumLaps, 1);
        const Attrib::Attribute a = mInstance->Get(kNumLaps);
        if (a.IsValid() && a.IsMutable())
            if (void* p = a.GetElementPointer(0)) std::memcpy(p, &laps, sizeof(laps));
    }
}

// Builds the result in a local and copies it at the end, so out may even be the record currently
// being read from. Several fields are narrower than their attributes, so values must fit: laps in
// 0 to 255, the race type in a signed byte.
void GRaceParameters::PackRecord(RaceRecord* out) {
    if (!out) return;
    RaceRecord r{};
    r.collectionKey = GetCollectionKey();
    StrCpyTruncate(r.eventID, GetEventID() ? GetEventID() : "", sizeof(r.eventID));
    // When packing from attributes the hash covers the full id, while the text above is limited to
    // the ten-byte field. Compare hashes, not the stored text, for long ids.
    r.eventIDHash = GetEventIDHash();
    // kRaceFlagCustom is not in the table, so it is not carried over; GRaceCustom sets it after
    // packing.
    for (const RaceFlagBit& bit : kRaceFlagBits)
        if (RecordFlag(bit.mask)) r.flags |= bit.mask;
    r.raceLength = GetRaceLength();
    r.numberAttrib = static_cast<int16_t>(GetNumberAttrib());
    r.compactValue = EncodeCompactDecimal(GetFloatAttribD8BAA07B());
    // Fixed point with two decimals: 12.5 is stored as 1250 and read back as 12.5. The 16-bit
    // field reaches 655.35.
    r.hundredthsValue = static_cast<uint16_t>(TruncateToInt(GetFloatAttribF9120D73() * 100.0f));
    r.numLaps = static_cast<uint8_t>(GetNumLaps());
    r.raceType = static_cast<int8_t>(GetRaceType());
    r.intValue = static_cast<int8_t>(GetIntAttribCC46590B());
    r.nameKey = GetStringKeyC0EEB909();
    r.recordScore = GetFloatAttrib8AF21A27();
    r.trackKey = GetTrackKey();
    r.trackLayoutKey = GetTrackLayoutKey();
    r.parentKey = mInstance ? mInstance->GetParentCollectionKey() : 0;
    r.recordHolderKey = GetRecordHolderKey();
    *out = r;
}

// ---------------------------------------------------------------------------
// Record accessors.

uint32_t GRaceParameters::GetCollectionKey() const {
    if (mRecord) return mRecord->collectionKey;
    return mInstance ? mInstance->GetCollectionKey() : 0;
}

// With a record, the returned pointer is into the record itself and lives only as long as it does.
const char* GRaceParameters::GetEventID() const {
    if (mRecord) return mRecord->eventID;
    return Read<const char*>(mInstance, kEventID);
}

uint32_t GRaceParameters::GetEventIDHash() {
    if (mRecord) return mRecord->eventIDHash;
    EnsurePacks();
    const char* id = Read<const char*>(mInstance, kEventID);
    return id ? Attrib::StringToKey(id) : 0;
}

// Combines the stored kind with the sub-type: kind 3 and sub-type 1 give 6 + 1 = 7. An invalid
// instance gives -1, which matches no kind.
int GRaceParameters::GetRaceType() {
    if (mRecord) return mRecord->raceType;
    EnsurePacks();
    if (!mInstance || !mInstance->IsValid()) return -1;
    return RaceTypeFromKind(Read<int32_t>(mInstance, kRaceKind), GetRaceSubType());
}

// Folds each value other than 0 and 1 into 2, which keeps the sum in RaceTypeFromKind within the
// kind's three codes.
int GRaceParameters::GetRaceSubType() {
    const int sub = Int(kRaceSubType);
    return sub == 0 ? 0 : sub == 1 ? 1 : 2;
}

// Splits the value into bands: up to 33 is level 0, 34 to 66 is level 1, and 67 or more is level
// 2.
int GRaceParameters::GetLevel88A7E3BE() {
    const int v = Int(0x88A7E3BEu);
    return v <= 33 ? 0 : v < 67 ? 1 : 2;
}

// Being const, this and the next few accessors do not load packs. Without a record, the caller
// must already have the collection's data loaded.
int GRaceParameters::GetNumLaps() const {
    return mRecord ? mRecord->numLaps : Read<int32_t>(mInstance, kNumLaps);
}

int GRaceParameters::GetNumberAttrib() const {
    return mRecord ? mRecord->numberAttrib : Read<int32_t>(mInstance, kNumberAttrib);
}

int GRaceParameters::GetIntAttribCC46590B() const {
    return mRecord ? mRecord->intValue : Read<int32_t>(mInstance, kIntCC46590B);
}

float GRaceParameters::GetFloatAttrib8AF21A27() const {
    return mRecord ? mRecord->recordScore : Read<float>(mInstance, kRecordScore);
}

// The record keeps three significant digits, so an attribute of 1234.5 is reported as 1230 once
// packed.
float GRaceParameters::GetFloatAttribD8BAA07B() const {
    return mRecord ? DecodeCompactDecimal(mRecord->compactValue) : Read<float>(mInstance, kCompact);
}

float GRaceParameters::GetFloatAttribF9120D73() const {
    return mRecord ? mRecord->hundredthsValue / 100.0f : Read<float>(mInstance, kHundredths);
}

// The layout stores one length, multiplied by the laps when the flag is set: 2000 with 3 laps
// gives 6000. The record already holds this product as computed at packing time, so it must not be
// multiplied again.
float GRaceParameters::GetRaceLength() {
    if (mRecord) return mRecord->raceLength;
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    float length = Read<float>(&layout.instance, kRaceLength);
    if (IsFlag6A9A6F5B()) length *= static_cast<float>(GetNumLaps());
    return length;
}

// The collection itself chooses the hash: its boolean picks the case-insensitive one. Missing text
// gives key 0.
uint32_t GRaceParameters::GetStringKeyC0EEB909() {
    if (mRecord) return mRecord->nameKey;
    const char* text = String(kNameString);
    if (!text) return 0;
    return Bool(kNameHashNoCase) ? StringHashNoCase(text) : Attrib::StringToKey(text);
}

uint32_t GRaceParameters::GetTrackLayoutKey() {
    if (mRecord) return mRecord->trackLayoutKey;
    EnsurePacks();
    return Read<uint32_t>(mInstance, kTrackLayout);
}

uint32_t GRaceParameters::GetTrackKey() {
    if (mRecord) return mRecord->trackKey;
    return FindTrackOfLayout(GetTrackLayoutKey());
}

uint32_t GRaceParameters::GetRecordHolderKey() {
    if (mRecord) return mRecord->recordHolderKey;
    const char* text = String(kRecordHolder);
    return text ? Attrib::StringToKey(text) : 0;
}

// Walks two levels: the root's children are tracks and each track's children are layouts. It
// returns the first track listing the layout, or 0 for a zero key or no match. The cost grows with
// the total number of layouts, which the record's trackKey avoids.
uint32_t GRaceParameters::FindTrackOfLayout(uint32_t layoutKey) {
    if (!layoutKey) return 0;
    TempInstance root(kTracksRoot);
    const uint32_t tracks = ListLength(&root.instance, kChildrenAttribute);
    for (uint32_t t = 0; t < tracks; ++t) {
        const uint32_t trackKey = Read<uint32_t>(&root.instance, kChildrenAttribute, t);
        TempInstance track(trackKey);
        const uint32_t layouts = ListLength(&track.instance, kChildrenAttribute);
        for (uint32_t l = 0; l < layouts; ++l)
            if (Read<uint32_t>(&track.instance, kChildrenAttribute, l) == layoutKey) return trackKey;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Track-layout accessors.

void GRaceParameters::CollectionGeometry(uint32_t key, float headingOffset, Vector3* position,
                                         Vector3* heading) {
    // Outputs are cleared first, so a zero key or a collection without layout data yields zero
    // vectors. Either pointer may be null when the caller wants only one result.
    Vector3 zero{0, 0, 0};
    if (position) *position = zero;
    if (heading) *heading = zero;
    if (!key) return;
    TempInstance c(key);
    const GameplayLayout* layout = GameplayLayoutOf(c.instance.GetCollection());
    if (!layout) return;
    if (position) *position = RenderToSimAxes(layout->position[0], layout->position[1], layout->position[2]);
    if (heading) {
        const float degrees = layout->heading + headingOffset;
        Matrix4 turn;
        // Converts degrees to a fraction of a turn with the sign flipped: 90 becomes -0.25, and
        // with an offset of 180 it becomes -0.75. A non-finite heading leaves the forward axis
        // unturned.
        Matrix4RotateY(Matrix4Identity(), std::isfinite(degrees) ? degrees / -360.0f : 0.0f, turn);
        const Vector3 forward{0, 0, 1};
        Vector3Rotate(forward, turn, *heading);
    }
}

int GRaceParameters::GetNumCheckpoints() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    return static_cast<int>(ListLength(&layout.instance, kCheckpoints));
}

uint32_t GRaceParameters::GetCheckpointKey(int index) {
    const int n = GetNumCheckpoints();
    // The range test comes before mirroring, so the mirrored index is also in range. With five
    // checkpoints, a reversed race maps index 0 to 4 and index 4 to 0.
    if (index < 0 || index >= n) return 0;
    if (IsReversed()) index = n - 1 - index;
    TempInstance layout(GetTrackLayoutKey());
    return Read<uint32_t>(&layout.instance, kCheckpoints, static_cast<uint32_t>(index));
}

// An index outside the list has key 0 and so gives the zero vector.
void GRaceParameters::GetCheckpointPosition(int index, Vector3& out) {
    CollectionGeometry(GetCheckpointKey(index), 0, &out, nullptr);
}

// A reversed race meets each checkpoint from the other side, so its heading is turned by half a
// circle.
void GRaceParameters::GetCheckpointDirection(int index, Vector3& out) {
    CollectionGeometry(GetCheckpointKey(index), IsReversed() ? 180.0f : 0.0f, nullptr, &out);
}

// Returns the position in the stored list, or the checkpoint count for the finish. An unknown key
// gives 0, the same as the first checkpoint, so the result cannot be used to test membership.
int GRaceParameters::GetCheckpointIndex(uint32_t triggerKey) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    const uint32_t n = ListLength(&layout.instance, kCheckpoints);
    for (uint32_t i = 0; i < n; ++i)
        if (Read<uint32_t>(&layout.instance, kCheckpoints, i) == triggerKey) return static_cast<int>(i);
    // A layout without a finish reads as key 0, so the first test keeps a zero triggerKey from
    // being taken for the finish.
    if (triggerKey && Read<uint32_t>(&layout.instance, kFinish) == triggerKey) return static_cast<int>(n);
    return 0;
}

void GRaceParameters::GetStartPosition(Vector3& out) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    CollectionGeometry(Read<uint32_t>(&layout.instance, kStart), 0, &out, nullptr);
}

void GRaceParameters::GetStartDirection(Vector3& out) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    CollectionGeometry(Read<uint32_t>(&layout.instance, kStart), 0, nullptr, &out);
}

// Goes through GetCheckpointKey, so reversed races get the mirrored checkpoint here as well.
GTrigger* GRaceParameters::GetCheckpointTrigger(int index) {
    const uint32_t key = GetCheckpointKey(index);
    return key ? FindTriggerByKey(key) : nullptr;
}

GTrigger* GRaceParameters::GetFinishTrigger() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    const uint32_t key = Read<uint32_t>(&layout.instance, kFinish);
    return key ? FindTriggerByKey(key) : nullptr;
}

GMarker* GRaceParameters::GetLayoutMarker7B6D296E(int index) {
    // Negative values are rejected before the cast, which would turn them into huge unsigned
    // indices.
    if (index < 0) return nullptr;
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    const uint32_t key = Read<uint32_t>(&layout.instance, kLayoutMarkers7B, static_cast<uint32_t>(index));
    return key ? FindMarkerByKey(key) : nullptr;
}

// Reads the race collection's own list, not the layout's.
GMarker* GRaceParameters::GetRaceMarker(int index) {
    if (index < 0) return nullptr;
    EnsurePacks();
    const uint32_t key = Read<uint32_t>(mInstance, kRaceMarkers, static_cast<uint32_t>(index));
    return key ? FindMarkerByKey(key) : nullptr;
}

bool GRaceParameters::HasFinish() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    return Read<uint32_t>(&layout.instance, kFinish) != 0;
}

void GRaceParameters::GetFinishPosition(Vector3& out) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    CollectionGeometry(Read<uint32_t>(&layout.instance, kFinish), 0, &out, nullptr);
}

void GRaceParameters::GetFinishDirection(Vector3& out) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    CollectionGeometry(Read<uint32_t>(&layout.instance, kFinish), 0, nullptr, &out);
}

int GRaceParameters::GetNumLayoutMarkers() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    return static_cast<int>(ListLength(&layout.instance, kLayoutMarkers));
}

int GRaceParameters::GetNumLayoutMarkers7B6D296E() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    return static_cast<int>(ListLength(&layout.instance, kLayoutMarkers7B));
}

int GRaceParameters::GetNumLayoutNames() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    uint32_t n = ListLength(&layout.instance, kLayoutNames);
    // The second list counts only when the layout's own kind is 4. This must agree with
    // GetLayoutName, or callers looping to this count would get nulls.
    if (Read<int32_t>(&layout.instance, kRaceKind) == 4) n += ListLength(&layout.instance, kLayoutNames2);
    return static_cast<int>(n);
}

// Treats the two lists as one sequence. With three names in the first, index 4 is element 1 of the
// second. An index past the end, or in the second list for another kind, gives null.
const char* GRaceParameters::GetLayoutName(int index) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    if (index < 0) return nullptr;
    const uint32_t first = ListLength(&layout.instance, kLayoutNames);
    if (uint32_t(index) < first) return ReadText(&layout.instance, kLayoutNames, uint32_t(index));
    if (Read<int32_t>(&layout.instance, kRaceKind) != 4) return nullptr;
    const uint32_t i = uint32_t(index) - first;
    if (i >= ListLength(&layout.instance, kLayoutNames2)) return nullptr;
    return ReadText(&layout.instance, kLayoutNames2, i);
}

int GRaceParameters::GetNumBarriers() {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    return static_cast<int>(ListLength(&layout.instance, kBarrierNumbers) +
                            ListLength(&layout.instance, kBarrierTexts));
}

// Barriers are numbered across two lists, numbers first and texts after. With numbers 5 and -12
// and the text *WALL, index 1 writes BARRIER_SPLINE_12 and index 2 writes WALL. The minus sign and
// the star are flip marks, read by IsBarrierFlipped and left out of the name.
bool GRaceParameters::GetBarrierName(int index, char* out, int size) {
    if (!out || size <= 0) return false;
    out[0] = 0;
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    const uint32_t numbers = ListLength(&layout.instance, kBarrierNumbers);
    if (index < 0) return false;
    if (uint32_t(index) < numbers) {
        // Widening to int first lets even -32768 be negated without overflow.
        const int n = Read<int16_t>(&layout.instance, kBarrierNumbers, uint32_t(index));
        std::snprintf(out, size_t(size), "BARRIER_SPLINE_%d", n < 0 ? -n : n);
        return true;
    }
    const uint32_t i = uint32_t(index) - numbers;
    if (i >= ListLength(&layout.instance, kBarrierTexts)) return false;
    const char* text = Read<const char*>(&layout.instance, kBarrierTexts, i);
    // The index exists, so this still counts as success, with the empty string set at the top.
    if (!text) return true;
    StrCpyTruncate(out, text[0] == '*' ? text + 1 : text, size);
    return true;
}

// Uses the same index order as GetBarrierName: a negative number or a leading star marks the
// barrier as flipped, so the two methods must be changed together.
bool GRaceParameters::IsBarrierFlipped(int index) {
    EnsurePacks();
    TempInstance layout(GetTrackLayoutKey());
    const uint32_t numbers = ListLength(&layout.instance, kBarrierNumbers);
    if (index < 0) return false;
    if (uint32_t(index) < numbers)
        return Read<int16_t>(&layout.instance, kBarrierNumbers, uint32_t(index)) < 0;
    const char* text = Read<const char*>(&layout.instance, kBarrierTexts, uint32_t(index) - numbers);
    return text && text[0] == '*';
}

// ---------------------------------------------------------------------------
// Custom races.

GRaceCustom::GRaceCustom(const GRaceParameters& templateRace)
    : GRaceParameters(templateRace.GetCollectionKey(), nullptr) {
    if (mInstance && mInstance->IsValid()) {
        // Taken before Modify puts the instance under the new key, because the template must
        // become the copy's parent.
        const uint32_t templateKey = mInstance->GetCollectionKey();
        const uint32_t key = Attrib::GenerateUniqueCollectionKey(kGameplayClassKey, "GRaceCustom");
        if (mInstance->Modify(kGameplayClassKey, key)) mInstance->SetParent(templateKey);
    }
    // The base was given no record because mOwnRecord is initialised only after the base
    // constructor ends, which would erase anything packed earlier. Packing also has to precede
    // setting mRecord, so that the values come from attributes.
    PackRecord(&mOwnRecord);
    mOwnRecord.flags |= kRaceFlagCustom;
    mRecord = &mOwnRecord;
    // Starting from the template's count means PrepareForRace leaves the list alone unless the
    // count is changed or the opponents are dropped.
    mWantedOpponents = static_cast<int32_t>(GetListLength(kOpponents));
    mValueE4211F4F = Read<int32_t>(mInstance, kAttribE4211F4F);
}

GRaceCustom::~GRaceCustom() {
    // The activity made for the race goes with it, its runtime objects first.
    if (mActivity) {
        mActivity->Deactivate();
        delete mActivity;
        mActivity = nullptr;
    }
}

// Writes element 0 of an attribute in this race's own copy. An attribute that is missing or not
// mutable is first added to the copy, then fetched again. The element size check prevents writing
// past the element; the attribute's type is not checked, so callers must pass a matching one.
bool GRaceCustom::WriteAttrib(uint32_t key, const void* value, uint32_t size) {
    if (!mInstance || !mInstance->IsWritable()) return false;
    if (!mInstance->HasAttribute(key) || !mInstance->Get(key).IsMutable()) mInstance->AddAttribute(key, 1);
    const Attrib::Attribute a = mInstance->Get(key);
    if (!a.IsValid() || !a.IsMutable() || a.mNode->mDefinition->mElementSize < size) return false;
    void* p = a.GetElementPointer(0);
    if (!p) return false;
    std::memcpy(p, value, size);
    return true;
}

bool GRaceCustom::SetIntAttrib(uint32_t key, int32_t value) {
    return WriteAttrib(key, &value, sizeof(value));
}

bool GRaceCustom::SetBoolAttrib(uint32_t key, bool value) {
    const uint8_t b = value ? 1 : 0;
    return WriteAttrib(key, &b, sizeof(b));
}

// Both places are written because GetNumLaps answers from the record, while code reading the
// instance sees the attribute. The record field holds 0 to 255.
void GRaceCustom::SetNumLaps(int n) {
    mOwnRecord.numLaps = static_cast<uint8_t>(n);
    SetIntAttrib(kNumLaps, n);
}

// Clamps to 0 to 100, so 150 is stored as 100.
void GRaceCustom::SetIntAttribC64BC341(int v) {
    SetIntAttrib(0xC64BC341u, v < 0 ? 0 : v > 100 ? 100 : v);
}

// Writes the top value of each band used by GetLevel88A7E3BE, so 33, 66 and 100 read back as
// levels 0, 1 and 2. Another level stores 0, which reads back as level 0.
void GRaceCustom::SetLevel88A7E3BE(int level) {
    SetIntAttrib(0x88A7E3BEu, level == 0 ? 33 : level == 1 ? 66 : level == 2 ? 100 : 0);
}

// mask and key must come from the same kRaceFlagBits entry. Flag reads only the record here, and
// the attribute is written to keep the collection in agreement.
void GRaceCustom::SetRecordFlag(uint32_t mask, uint32_t key, bool b) {
    if (b)
        mOwnRecord.flags |= mask;
    else
        mOwnRecord.flags &= ~mask;
    SetBoolAttrib(key, b);
}

// Call after the setters, since SetNumOpponents only stores a wish that is applied to the
// collection here.
void GRaceCustom::PrepareForRace() {
    int n = GetNumOpponents();
    // In play modes other than 3, this flag discards the template's opponents, so the list is
    // treated as empty and refilled with the default one.
    const bool dropped = CurrentRacePlayMode() != 3 && IsFlagFF5EE5D6();
    if (dropped) n = 0;
    if (n != mWantedOpponents) {
        // The old keys are saved before the list is added or resized, since both steps change what
        // a later read returns.
        std::vector<uint32_t> existing;
        if (!dropped)
            for (int i = 0; i < n && i < int(kMaxOpponents); ++i)
                existing.push_back(Read<uint32_t>(mInstance, kOpponents, uint32_t(i)));
        if (mWantedOpponents > int(kMaxOpponents)) mWantedOpponents = kMaxOpponents;
        if (mWantedOpponents < 0) mWantedOpponents = 0;
        const uint32_t wanted = static_cast<uint32_t>(mWantedOpponents);
        if (mInstance && mInstance->IsWritable()) {
            if (!mInstance->HasAttribute(kOpponents) || !mInstance->Get(kOpponents).IsMutable())
                mInstance->AddAttribute(kOpponents, wanted);
            Attrib::Attribute list = mInstance->Get(kOpponents);
            if (list.IsValid() && list.IsMutable() && list.Resize(wanted)) {
                for (uint32_t i = 0; i < wanted; ++i) {
                    // Repeats the old opponents in order to fill the list: two opponents A and B
                    // with five wanted give A, B, A, B, A. With none to repeat, each slot gets
                    // kDefaultOpponent.
                    const uint32_t key = existing.empty() ? kDefaultOpponent : existing[i % existing.size()];
                    if (void* p = list.GetElementPointer(i)) std::memcpy(p, &key, sizeof(key));
                }
            }
        }
    }
    // -1 and 0 both mean there is no held value to write.
    if (mValueE4211F4F != -1 && mValueE4211F4F != 0) SetIntAttrib(kAttribE4211F4F, mValueE4211F4F);
    // The race's activity, over the race's own collection, with a link table
    // of its own; a second preparation keeps the first activity.
    if (!mActivity && mInstance && mInstance->GetCollectionKey() != 0) {
        mActivity = new GActivity(mInstance->GetCollectionKey());
        // On failure the pointer goes back to null, so GetActivity reports no activity and a later
        // preparation can try again.
        if (!mActivity->AllocateHeapLinks()) {
            delete mActivity;
            mActivity = nullptr;
        }
    }
}
