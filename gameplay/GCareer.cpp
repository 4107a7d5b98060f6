/*
 * Keeps the unlock and progress entries of a career's hubs and tiers, and packs them into a byte
 * section of the save block or reads them back. The entries run parallel to the hub and tier lists
 * but are looked up by collection key, and nearly all unlock and completion questions end in their
 * flags. Save works out every offset before writing a byte. ReadLayout walks the same offsets with
 * bounds checks for both CheckSection and Load, so a change to the layout must be made in both
 * places. Load resets the career first and applies a section only after ReadLayout accepts it.
 */
#include "gameplay/GCareer.h"

#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"

#include <cstring>

namespace {

constexpr uint32_t kMovieQueueBytes = 10 * 32;

// Rounds up to the next multiple of 16 and leaves multiples alone: 17 gives 32, 32 stays 32.
// Offsets are counted from the save block's start, not from the section.
uint32_t AlignUp(uint32_t offset) {
    return (offset + GCareer::kAlign - 1) / GCareer::kAlign * GCareer::kAlign;
}

// Copied with memcpy because the target address need not be aligned for a 32-bit access. The value
// is stored in the machine's own byte order, and Get32 reads it the same way.
void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Bytes of one stored vehicle slot: car key, player, length, data.
constexpr uint32_t kSlotBytes = 12 + CareerVehicleSlot::kMaxData;

// Set by the first career constructed and cleared only by that one's destructor. A second career
// alive at that moment does not take over; Get returns null until another is constructed.
GCareer* gCareer = nullptr;

bool HubBool(const GHub& hub, uint32_t key) {
    return GameplayAttrib::Read<uint8_t>(&hub, key) != 0;
}

// How many markers of kind 15 and of kind 16 one hub or tier redeems.
struct MarkerList {
    uint32_t key;
    int count15, count16;
};
// Reward markers redeemed when these hubs and tiers first unlock.
constexpr MarkerList kHubMarkers[] = {
    {0xD8243C7Cu, 5, 5}, {0xFA5D360Au, 5, 3}, {0xB1C976EFu, 5, 3}, {0x882A5A72u, 5, 3}, {0x258D62FCu, 5, 3}};
constexpr MarkerList kTierMarkers[] = {{0xC48E4F03u, 3, 1}, {0xE74EA27Bu, 3, 2}, {0x710DC39Fu, 3, 3}};

// Makes one RedeemMarker call per marker, so a tier listed with 3 and 2 makes five calls. A key
// that is not in the list redeems nothing.
template <size_t N> void RedeemMarkers(const MarkerList (&lists)[N], uint32_t key) {
    for (const MarkerList& m : lists) {
        if (m.key != key) continue;
        for (int i = 0; i < m.count15; ++i)
            CareerRewardsService::Get().RedeemMarker(GCareer::kMarkerA);
        for (int i = 0; i < m.count16; ++i)
            CareerRewardsService::Get().RedeemMarker(GCareer::kMarkerB);
    }
}

} // namespace

// The size with a count of zero: at offset 0 that is 4 + 320 = 324 bytes, padded to 336.
uint32_t CareerSectionParts::MovieSectionSize(uint32_t offset) {
    return AlignUp(offset + 4 + kMovieQueueBytes) - offset;
}

// All zeros means a count of 0, which CareerMovieSectionBytes reads back as the same size.
void CareerSectionParts::WriteMovieSection(uint8_t* out, uint32_t offset) {
    std::memset(out, 0, MovieSectionSize(offset));
}

int32_t CareerMovieSectionBytes(const uint8_t* in, uint32_t available, uint32_t offset) {
    if (available < 4) return -1;
    const uint32_t count = Get32(in);
    // Dividing the space, rather than multiplying the count, keeps a huge count from wrapping in 4
    // * count below.
    if (count > (available - 4) / 4) return -1;
    // With 3 keys at offset 0 this is 4 + 12 + 320 = 336, already aligned; a fourth key makes 340,
    // padded to 352.
    const uint32_t used = AlignUp(offset + 4 + 4 * count + kMovieQueueBytes) - offset;
    return used <= available ? static_cast<int32_t>(used) : -1;
}

int32_t CareerSectionParts::ReadMovieSection(const uint8_t* in, uint32_t available, uint32_t offset) {
    return CareerMovieSectionBytes(in, available, offset);
}

GCareer::GCareer(std::vector<GHub*> hubs, std::vector<GTier*> tiers)
    : mHubs(std::move(hubs)), mTiers(std::move(tiers)), mHubEntries(mHubs.size(), CareerHubEntry{}),
      mTierEntries(mTiers.size(), CareerTierEntry{}) {
    if (!gCareer) gCareer = this;
    // Hub entries must have their keys before the tiers are set up, because a tier that starts
    // unlocked sets flags in the entries of its hubs.
    InitHubEntries();
    InitTierEntries();
    ResetCareer();
}

GCareer::~GCareer() {
    if (gCareer == this) gCareer = nullptr;
}

GCareer* GCareer::Get() {
    return gCareer;
}

GTier* GCareer::FindTier(uint32_t key) const {
    // Key 0 means no tier, so it is refused before the search; null places in the list are
    // skipped.
    if (key == 0) return nullptr;
    for (GTier* tier : mTiers)
        if (tier && tier->GetCollectionKey() == key) return tier;
    return nullptr;
}

bool GCareer::IsTierUnlocked(const GTier& tier) {
    const CareerTierEntry* e = FindTierEntry(tier.GetCollectionKey());
    return e && (e->flags & CareerTierEntry::kUnlocked) != 0;
}

// A mask of several bits is true as soon as one of them is set: flags 4 against mask 6 gives true.
bool GCareer::HasHubEntryFlag(const GHub& hub, uint32_t flag) {
    const CareerHubEntry* e = FindHubEntry(hub.GetCollectionKey());
    return e && (e->flags & flag) != 0;
}

void GCareer::SetHubEntryFlag(const GHub& hub, uint32_t flag) {
    if (CareerHubEntry* e = FindHubEntry(hub.GetCollectionKey())) e->flags |= flag;
}

bool GCareer::IsHubEntryFlag4(const GHub& hub) {
    return HasHubEntryFlag(hub, CareerHubEntry::kProgress4);
}

bool GCareer::IsHubCompleted(const GHub& hub) {
    return HasHubEntryFlag(hub, CareerHubEntry::kCompleted);
}

// Four cases, in order: a hub outside the career is open; a career hub without a tier is open
// unless its attribute locks it; a locked tier closes its hubs whatever their own flags say;
// otherwise the hub's entry flag decides. A one-at-a-time hub closes again once it is completed.
bool GCareer::IsHubUnlocked(const GHub& hub) {
    if (!hub.IsCareer()) return true;
    const GTier* tier = hub.GetTier();
    if (!tier) return !HubBool(hub, kLockedWithoutTier);
    if (!IsTierUnlocked(*tier)) return false;
    const bool unlocked = HasHubEntryFlag(hub, CareerHubEntry::kUnlocked);
    if (!hub.IsOneAtATime()) return unlocked;
    return unlocked && !HasHubEntryFlag(hub, CareerHubEntry::kCompleted);
}

void GCareer::UnlockHub(GHub& hub) {
    // Asked before the flag is set. Afterwards a hub in an unlocked tier could already read as
    // unlocked, and would be neither listed as new nor given its markers.
    if (!IsHubUnlocked(hub)) {
        mNewlyUnlocked.push_back(&hub);
        RedeemMarkers(kHubMarkers, hub.GetCollectionKey());
    }
    SetHubEntryFlag(hub, CareerHubEntry::kUnlocked);
}

// Changes the tier's own entry only; its hubs are opened separately by UnlockTierHubs. The markers
// are redeemed only while the flag is still clear, so repeating the call redeems nothing more.
void GCareer::UnlockTier(GTier& tier) {
    CareerTierEntry* e = FindTierEntry(tier.GetCollectionKey());
    if (!e) return;
    if ((e->flags & CareerTierEntry::kUnlocked) == 0) RedeemMarkers(kTierMarkers, tier.GetCollectionKey());
    e->flags |= CareerTierEntry::kUnlocked;
}

void GCareer::UnlockTierHubs(const GTier& tier) {
    const uint32_t n = tier.GetHubCount();
    for (uint32_t i = 0; i < n; ++i) {
        GHub* hub = FindHub(tier.GetHubKey(i));
        if (hub && HubBool(*hub, GTier::kStartsUnlocked)) UnlockHub(*hub);
    }
}

bool GCareer::AreAllTierHubsComplete(uint32_t tierKey) {
    const GTier* tier = FindTier(tierKey);
    if (!tier) return false;
    uint32_t completed = 0, counted = 0;
    const uint32_t n = tier->GetHubCount();
    for (uint32_t i = 0; i < n; ++i) {
        const GHub* hub = FindHub(tier->GetHubKey(i));
        if (!hub || !hub->IsCareer()) continue;
        if (IsHubCompleted(*hub)) ++completed;
        if (!HubBool(*hub, kOutsideProgression)) ++counted;
    }
    return completed == counted;
}

// The one test shared by CountCompletedCareerHubs and CountProgressionHubs, which keeps the
// completed count from exceeding the total.
bool GCareer::IsProgressionHub(const GHub& hub) const {
    return hub.IsCareer() && !HubBool(hub, kOutsideProgression) && !HubBool(hub, kOutsideProgression2) &&
           hub.GetCollectionKey() != kHubOutsideProgression;
}

uint32_t GCareer::CountCompletedCareerHubs() {
    uint32_t n = 0;
    for (GHub* hub : mHubs)
        if (hub && IsProgressionHub(*hub) && IsHubCompleted(*hub)) ++n;
    return n;
}

uint32_t GCareer::CountProgressionHubs() const {
    uint32_t n = 0;
    for (GHub* hub : mHubs)
        if (hub && IsProgressionHub(*hub)) ++n;
    return n;
}

void GCareer::AcknowledgeEliteTier() {
    if (mRememberedTier) mRememberedTier->AcknowledgeCounts();
    // Forgotten afterwards, so a second call does nothing until another tier is remembered.
    mRememberedTier = nullptr;
}

// The pointer leads into a vector sized once at construction. Unlike FindHub, this does not refuse
// key 0, which is the key given to the entry of a null hub.
CareerHubEntry* GCareer::FindHubEntry(uint32_t hubKey) {
    for (CareerHubEntry& e : mHubEntries)
        if (e.hubKey == hubKey) return &e;
    return nullptr;
}

CareerTierEntry* GCareer::FindTierEntry(uint32_t tierKey) {
    for (CareerTierEntry& e : mTierEntries)
        if (e.tierKey == tierKey) return &e;
    return nullptr;
}

GHub* GCareer::FindHub(uint32_t key) const {
    if (key == 0) return nullptr;
    for (GHub* hub : mHubs)
        if (hub && hub->GetCollectionKey() == key) return hub;
    return nullptr;
}

// A null hub keeps its place with key 0, so entry i goes on matching hub i.
void GCareer::InitHubEntries() {
    for (size_t i = 0; i < mHubEntries.size(); ++i)
        mHubEntries[i] = CareerHubEntry{mHubs[i] ? mHubs[i]->GetCollectionKey() : 0, 0, 0};
}

void GCareer::InitTierEntries() {
    for (size_t i = 0; i < mTierEntries.size(); ++i) {
        mTierEntries[i] = CareerTierEntry{};
        if (!mTiers[i]) continue;
        // Key and flag are stored before UnlockTierHubs runs, because IsHubUnlocked finds the
        // tier's entry by key and tests its flag.
        mTierEntries[i].tierKey = mTiers[i]->GetCollectionKey();
        if (mTiers[i]->StartsUnlocked()) {
            mTierEntries[i].flags = CareerTierEntry::kUnlocked;
            UnlockTierHubs(*mTiers[i]);
        }
    }
}

void GCareer::ResetHubEntry(const GHub& hub) {
    if (CareerHubEntry* e = FindHubEntry(hub.GetCollectionKey()))
        *e = CareerHubEntry{hub.GetCollectionKey(), 0, 0};
}

// Entries of hubs outside the career keep their flags.
void GCareer::ResetCareerHubEntries() {
    for (GHub* hub : mHubs)
        if (hub && hub->IsCareer()) ResetHubEntry(*hub);
}

// Adds to the counters inside the saved block, so the result is stored by the next Save and lost
// on ResetCareer. Without a known race, or with a mode other than 1 to 4, nothing is counted. A
// win raises both counters, a loss only the finished one.
void GCareer::CountEventResult() {
    GRaceDatabase* db = GRaceDatabase::Get();
    CareerServices& services = CareerServicesService::Get();
    GRaceParameters* race = db ? db->FindRaceOrAlias(services.CurrentEventRaceKey()) : nullptr;
    if (!race) return;
    CareerSavedBlock::ModeCounters* counters = nullptr;
    switch (GetRaceMode(race)) {
    case 1:
        counters = &mSaved.grip;
        break;
    case 2:
        counters = &mSaved.speed;
        break;
    case 3:
        counters = &mSaved.drag;
        break;
    case 4:
        counters = &mSaved.drift;
        break;
    default:
        return;
    }
    ++counters->finished;
    if (services.DidPlayerWin()) ++counters->won;
}

// Only the hub part is cleared; the mode counters and careerStarted stay.
void GCareer::ClearStats() {
    std::memset(&mSaved.hub, 0, sizeof(mSaved.hub));
}

// Works once per saved hub, since the state is cleared whether or not the hub was found. A saved
// key of 0 finds no hub, so nothing is shown.
void GCareer::RestoreSavedHub() {
    if (FindHub(mSaved.hub.hubKey)) {
        CareerServicesService::Get().ShowHub(mSaved.hub.hubKey);
        GHub::SetResetSuppressed(true);
    }
    ClearStats();
}

void GCareer::NewCareer() {
    CareerServices& services = CareerServicesService::Get();
    services.LogTelemetry(0, 0, "");
    ResetCareer();
    services.ResetCodeEntryForNewCareer();
    CareerSectionPartsService::Get().ClearMovieQueue();
    services.EmptyPlayedMovies();
    services.StartNewCareerGame();
    // Lifts the suppression RestoreSavedHub may have left on, which belongs to the previous
    // career's hub.
    GHub::SetResetSuppressed(false);
    // ResetCareer has zeroed this already; doing it last makes it 0 whatever the service calls in
    // between did.
    mSaved.careerStarted = 0;
}

// The order matters: InitTierEntries unlocks the starting hubs, so clearing the hub entries after
// it would lock them again. The new-hub list is emptied after that, so hubs open from the start
// are not reported as newly unlocked. The remembered tier and the capture flag are left alone.
void GCareer::ResetCareer() {
    ResetCareerHubEntries();
    InitTierEntries();
    mNewlyUnlocked.clear();
    CareerSectionPartsService::Get().ClearMovieQueue();
    mVehicleDestroyed = 0;
    std::memset(&mSaved, 0, sizeof(mSaved));
}

bool GCareer::Save(uint8_t* cursor, const uint8_t* blockStart, uint32_t limit, uint32_t* sizeOut) {
    if (sizeOut) *sizeOut = 0;
    if (!cursor || !blockStart || cursor < blockStart) return false;
    CareerSectionParts& parts = CareerSectionPartsService::Get();
    const uint32_t start = static_cast<uint32_t>(cursor - blockStart);
    if (limit > kSectionLimit) limit = kSectionLimit;
    // As with every offset here, this is counted from the block start, so it compares directly
    // with the layout's positions.
    const uint32_t end = start + limit;

    // Step 2: the saved hub state and the vehicle slots of a career hub.
    std::vector<CareerVehicleSlot> slots;
    // In flow state 3 the saved block goes out as it stands, with no vehicle slots.
    if (parts.GameFlowState() != 3) {
        GHub* hub = parts.CurrentHub();
        if (hub && hub->IsCareer()) {
            // A cleared capture flag keeps the earlier hub key for one save of a career hub,
            // though the hub still writes its progress; the flag is then set again.
            if (mCaptureHubKey) mSaved.hub.hubKey = hub->GetCollectionKey();
            hub->SaveToCareerEntry(mSaved.hub);
            mCaptureHubKey = 1;
            parts.GetVehicleSlots(slots);
        }
        if (parts.BootedIntoCareer()) mSaved.careerStarted = 1;
    }
    if (slots.size() > kMaxVehicleSlots) slots.resize(kMaxVehicleSlots);

    // Layout: marker, saved block, slots, tiers, hubs, movies, tail.
    const uint32_t blockAt = AlignUp(start + 2);
    const uint32_t slotsAt = AlignUp(blockAt + sizeof(CareerSavedBlock));
    // Computes all positions for a given slot count and returns the padded end. The first slot
    // starts right after the 4-byte count, the later ones on multiples of 16, so each slot adds
    // 15264 bytes. Four take 61056 of the 64512 allowed and five would take 76320, so at most four
    // are ever stored.
    auto layoutAfterSlots = [&](uint32_t slotCount, uint32_t& tiersAt, uint32_t& hubsAt, uint32_t& moviesAt,
                                uint32_t& tailAt) {
        uint32_t p = slotsAt + 4;
        for (uint32_t i = 0; i < slotCount; ++i)
            p = AlignUp(p + kSlotBytes);
        tiersAt = AlignUp(p);
        hubsAt = AlignUp(tiersAt + 4 + static_cast<uint32_t>(mTierEntries.size() * sizeof(CareerTierEntry)));
        moviesAt = AlignUp(hubsAt + 4 + static_cast<uint32_t>(mHubEntries.size() * sizeof(CareerHubEntry)));
        tailAt = AlignUp(moviesAt + parts.MovieSectionSize(moviesAt));
        return AlignUp(tailAt + 20);
    };
    uint32_t tiersAt = 0, hubsAt = 0, moviesAt = 0, tailAt = 0;
    uint32_t count = static_cast<uint32_t>(slots.size());
    // Slots that do not fit are left out: their damage is not kept.
    while (layoutAfterSlots(count, tiersAt, hubsAt, moviesAt, tailAt) > end && count > 0)
        --count;
    const uint32_t total = layoutAfterSlots(count, tiersAt, hubsAt, moviesAt, tailAt);
    // Nothing has been written to the buffer yet, so a refusal leaves it untouched.
    if (total > end) return false;

    uint8_t* base = cursor - start;
    // Padding, and the rest of a slot whose data is short, are stored as zeros.
    std::memset(base + start, 0, total - start);
    base[start] = kSectionMarker;
    std::memcpy(base + blockAt, &mSaved, sizeof(mSaved));
    Put32(base + slotsAt, count);
    uint32_t p = slotsAt + 4;
    for (uint32_t i = 0; i < count; ++i) {
        const CareerVehicleSlot& s = slots[i];
        Put32(base + p, s.carKey);
        Put32(base + p + 4, static_cast<uint32_t>(s.player));
        // A length above kMaxData is stored as 0, because ReadLayout refuses the whole section
        // over such a length.
        const uint32_t length = s.length <= CareerVehicleSlot::kMaxData ? s.length : 0;
        Put32(base + p + 8, length);
        // Bounded by what the vector really holds, not by the stated length, so the copy never
        // reads past its end.
        const size_t copy =
            s.data.size() < CareerVehicleSlot::kMaxData ? s.data.size() : CareerVehicleSlot::kMaxData;
        if (copy) std::memcpy(base + p + 12, s.data.data(), copy);
        p = AlignUp(p + kSlotBytes);
    }
    Put32(base + tiersAt, static_cast<uint32_t>(mTierEntries.size()));
    if (!mTierEntries.empty())
        std::memcpy(base + tiersAt + 4, mTierEntries.data(), mTierEntries.size() * sizeof(CareerTierEntry));
    Put32(base + hubsAt, static_cast<uint32_t>(mHubEntries.size()));
    if (!mHubEntries.empty())
        std::memcpy(base + hubsAt + 4, mHubEntries.data(), mHubEntries.size() * sizeof(CareerHubEntry));
    parts.WriteMovieSection(base + moviesAt, moviesAt);
    uint32_t counts[4];
    parts.GetTrackRecordCounts(counts);
    for (int i = 0; i < 4; ++i)
        Put32(base + tailAt + 4 * i, counts[i]);
    Put32(base + tailAt + 16, parts.GetEliteMovieFlags());
    if (sizeOut) *sizeOut = total - start;
    return true;
}

// The section's layout as read: every count and offset checked against the
// limit, nothing applied.
struct GCareer::SectionLayout {
    // Saved block and slots are copies, but the tier, hub, movie and tail parts are only offsets
    // from the block start. The buffer must therefore stay in place until Load has copied from it.
    CareerSavedBlock saved{};
    std::vector<CareerVehicleSlot> slots;
    uint32_t tiersAt = 0, tierCount = 0, hubsAt = 0, hubCount = 0, moviesAt = 0, tailAt = 0, end = 0;
};

bool GCareer::ReadLayout(const uint8_t* cursor, const uint8_t* blockStart, uint32_t limit,
                         SectionLayout& out) {
    if (!cursor || !blockStart || cursor < blockStart || limit == 0) return false;
    if (cursor[0] != kSectionMarker) return false;
    const uint32_t start = static_cast<uint32_t>(cursor - blockStart);
    if (limit > kSectionLimit) limit = kSectionLimit;
    const uint32_t end = start + limit;
    out.end = end;
    // The position is tested first so that end - at cannot wrap, and sizes are 64-bit so that a
    // huge count times the entry size cannot wrap to a small number.
    auto fits = [&](uint32_t at, uint64_t bytes) { return at <= end && bytes <= uint64_t(end - at); };

    const uint32_t blockAt = AlignUp(start + 2);
    if (!fits(blockAt, sizeof(CareerSavedBlock))) return false;
    std::memcpy(&out.saved, blockStart + blockAt, sizeof(out.saved));

    const uint32_t slotsAt = AlignUp(blockAt + sizeof(CareerSavedBlock));
    if (!fits(slotsAt, 4)) return false;
    const uint32_t slotCount = Get32(blockStart + slotsAt);
    // Checked before the vector is sized, so a bad count cannot cause a large allocation.
    if (slotCount > kMaxVehicleSlots) return false;
    out.slots.assign(slotCount, CareerVehicleSlot{});
    uint32_t p = slotsAt + 4;
    for (CareerVehicleSlot& s : out.slots) {
        if (!fits(p, kSlotBytes)) return false;
        s.carKey = Get32(blockStart + p);
        s.player = static_cast<int32_t>(Get32(blockStart + p + 4));
        s.length = Get32(blockStart + p + 8);
        if (s.length > CareerVehicleSlot::kMaxData) return false;
        // All 15240 bytes are taken whatever the length says; the fit test above covered the full
        // slot.
        s.data.assign(blockStart + p + 12, blockStart + p + 12 + CareerVehicleSlot::kMaxData);
        p = AlignUp(p + kSlotBytes);
    }

    out.tiersAt = AlignUp(p);
    if (!fits(out.tiersAt, 4)) return false;
    out.tierCount = Get32(blockStart + out.tiersAt);
    if (!fits(out.tiersAt + 4, uint64_t(out.tierCount) * sizeof(CareerTierEntry))) return false;
    out.hubsAt = AlignUp(out.tiersAt + 4 + out.tierCount * static_cast<uint32_t>(sizeof(CareerTierEntry)));
    if (!fits(out.hubsAt, 4)) return false;
    out.hubCount = Get32(blockStart + out.hubsAt);
    if (!fits(out.hubsAt + 4, uint64_t(out.hubCount) * sizeof(CareerHubEntry))) return false;
    out.moviesAt = AlignUp(out.hubsAt + 4 + out.hubCount * static_cast<uint32_t>(sizeof(CareerHubEntry)));
    // Without this the space passed on below, end - moviesAt, would wrap to a huge number.
    if (out.moviesAt > end) return false;
    // The movie player reads its own section; its size is checked first so
    // that a damaged tail leaves nothing half applied.
    const int32_t movieBytes =
        CareerMovieSectionBytes(blockStart + out.moviesAt, end - out.moviesAt, out.moviesAt);
    if (movieBytes < 0) return false;
    out.tailAt = AlignUp(out.moviesAt + static_cast<uint32_t>(movieBytes));
    return fits(out.tailAt, 20);
}

// Needs no career object. The movie player's own reading is not part of it, so Load can still fail
// if ReadMovieSection returns a negative value.
bool GCareer::CheckSection(const uint8_t* cursor, const uint8_t* blockStart, uint32_t limit) {
    SectionLayout layout;
    return ReadLayout(cursor, blockStart, limit, layout);
}

bool GCareer::Load(const uint8_t* cursor, const uint8_t* blockStart, uint32_t limit) {
    ResetCareer();
    CareerSectionParts& parts = CareerSectionPartsService::Get();
    // Everything is checked before anything is applied.
    SectionLayout layout;
    if (!ReadLayout(cursor, blockStart, limit, layout)) return false;
    const uint32_t end = layout.end, tiersAt = layout.tiersAt, tierCount = layout.tierCount;
    const uint32_t hubsAt = layout.hubsAt, hubCount = layout.hubCount, moviesAt = layout.moviesAt;
    const uint32_t tailAt = layout.tailAt;
    const CareerSavedBlock& saved = layout.saved;
    const std::vector<CareerVehicleSlot>& slots = layout.slots;

    // Apply.
    mSaved = saved;
    // Whatever the section held in these bytes is dropped.
    std::memset(mSaved.zero, 0, sizeof(mSaved.zero));
    // A saved hub this career does not have loses its key, so HasSavedHub then answers false.
    if (GHub* hub = FindHub(mSaved.hub.hubKey))
        hub->LoadFromCareerEntry(mSaved.hub);
    else
        mSaved.hub.hubKey = 0;
    parts.SetVehicleSlots(slots);
    // Entries are copied by position, key included. With 5 stored and 3 in the career, the last 2
    // are ignored; with fewer stored, the remaining entries keep their reset state.
    for (uint32_t i = 0; i < tierCount && i < mTierEntries.size(); ++i) {
        std::memcpy(&mTierEntries[i], blockStart + tiersAt + 4 + i * sizeof(CareerTierEntry),
                    sizeof(CareerTierEntry));
        if (mTiers[i]) mTiers[i]->RestoreCounts(mTierEntries[i]);
    }
    for (uint32_t i = 0; i < hubCount && i < mHubEntries.size(); ++i)
        std::memcpy(&mHubEntries[i], blockStart + hubsAt + 4 + i * sizeof(CareerHubEntry),
                    sizeof(CareerHubEntry));
    // The first step after the checks that can still fail, which is why the career is reset again
    // here. Track-record counts and elite-movie flags are handed over only once it succeeds.
    if (parts.ReadMovieSection(blockStart + moviesAt, end - moviesAt, moviesAt) < 0) {
        ResetCareer();
        return false;
    }
    uint32_t counts[4];
    for (int i = 0; i < 4; ++i)
        counts[i] = Get32(blockStart + tailAt + 4 * i);
    parts.SetTrackRecordCounts(counts);
    // Stored as 32 bits, but only the low byte is used.
    parts.SetEliteMovieFlags(static_cast<uint8_t>(Get32(blockStart + tailAt + 16)));
    return true;
}
