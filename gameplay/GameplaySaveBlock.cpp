// The gameplay manager's save block: what of the activities, timers, progress
// and career must outlive the program, in one digest-guarded binary block.
//
// Layout: bytes 0-15 hold the MD5 of bytes 16 to the end; a 128-byte header
// (tag, version, counts) follows; then the sections, each starting at the
// next 16-byte boundary: store records, timers, progress values, milestones,
// speed traps, the flag set, saved values, the career start marker, the
// alternate start marker and the career section.
#include "attrib/Types.h"
#include "core/Hash.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GManager.h"
#include "gameplay/GMilestones.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "net/crypto/Md5.h"

#include <cstring>

namespace {

// These sizes are part of the stored format. Both directions use the same values, so changing one
// makes blocks already written unreadable unless the version goes up too.
constexpr uint32_t kDigestSize = 16;
constexpr uint32_t kTimerEntrySize = 32;
constexpr uint32_t kProgressEntrySize = 16;
constexpr uint32_t kFlagSetSize = 64;
// A timer's name starts at byte 12 of its 32-byte entry. Nineteen characters reach byte 30, which
// leaves byte 31 as a terminating zero.
constexpr uint32_t kMaxTimerName = 19;

// Header words (offsets from the block's start).
constexpr uint32_t kTagAt = 16;
constexpr uint32_t kVersionAt = 20;
constexpr uint32_t kRecordCountAt = 24;
constexpr uint32_t kTimerCountAt = 28;
constexpr uint32_t kProgressCountAt = 32;
constexpr uint32_t kMilestoneCountAt = 36;
constexpr uint32_t kSpeedTrapCountAt = 40;
constexpr uint32_t kFlagBitsAt = 48;
constexpr uint32_t kSavedValueCountAt = 56;

// Rounds up to the next multiple of 16: 20 becomes 32, and 32 stays 32.
uint64_t Align16(uint64_t offset) {
    return (offset + 15u) & ~uint64_t(15u);
}

// Copying bytes avoids any alignment demand on the buffer; values are stored in the machine's own
// byte order.
void Put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}
uint32_t Get32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
void PutFloat(uint8_t* at, float value) {
    std::memcpy(at, &value, 4);
}
float GetFloat(const uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

// The first 16 bytes are skipped because the digest itself is stored there. `length` must be at
// least 16 or the subtraction wraps; both callers test it against the header size first.
void Digest(const uint8_t* block, uint32_t length, uint8_t out[kDigestSize]) {
    Md5State md5;
    Md5Init(&md5);
    Md5Update(&md5, block + kDigestSize, static_cast<int>(length - kDigestSize));
    Md5Final(&md5, out, kDigestSize);
}

// Every activity saves its state into the store and stays active.
void SaveActivityStates() {
    GRuntimeInstance* head = GRuntimeInstance::ListHead(kKindActivity);
    if (!head) return;
    GRuntimeInstance* i = head;
    do {
        // The next pointer is read before the save, so the walk does not depend on the links of an
        // activity that has just been saved. The list may be a ring, so it ends at the head again
        // or at null.
        GRuntimeInstance* next = i->GetNext();
        static_cast<GActivity*>(i)->SaveState(false);
        i = next;
    } while (i && i != head);
}

// Key 0 never names a collection, and nothing exists until the gameplay class has loaded.
bool CollectionExists(uint32_t key) {
    Attrib::Class* cls = GameplayClass();
    return key != 0 && cls && cls->GetCollection(key) != nullptr;
}

// Where each section of a block with these counts starts; `end` is the
// first byte past the alternate start marker (where the career section
// starts). 64-bit so that no count can wrap.
struct SectionOffsets {
    uint64_t timers, progress, milestones, speedTraps, flags, savedValues, marker, alternateMarker, career;
};

// Writing and reading share this calculation, so the layout cannot differ between them. With
// records ending at 160, two timers fill 160 to 224, and three progress values run from there to
// 272, where the milestones start. An empty section takes no room, and its offset equals that of
// the next one.
SectionOffsets Sections(uint64_t recordsEnd, uint32_t timers, uint32_t progress, uint32_t milestones,
                        uint32_t speedTraps, uint32_t savedValues) {
    SectionOffsets s;
    s.timers = Align16(recordsEnd);
    s.progress = Align16(s.timers + uint64_t(timers) * kTimerEntrySize);
    s.milestones = Align16(s.progress + uint64_t(progress) * kProgressEntrySize);
    s.speedTraps = Align16(s.milestones + uint64_t(milestones) * sizeof(GMilestoneRecord));
    s.flags = Align16(s.speedTraps + uint64_t(speedTraps) * sizeof(GSpeedTrapRecord));
    s.savedValues = Align16(s.flags + kFlagSetSize);
    s.marker = Align16(s.savedValues + uint64_t(savedValues) * 4);
    s.alternateMarker = Align16(s.marker + 4);
    s.career = Align16(s.alternateMarker + 4);
    return s;
}

} // namespace

// Fills a zeroed buffer with the records, the fixed sections, the counts and the career section,
// and adds the digest last. On false the buffer may hold a partly written block without a digest,
// so it must not be kept as a save.
bool GManager::WriteSaveBlock(void* buffer, uint32_t length) {
    if (!buffer) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, length);
    // Activities must save before the store is walked below; otherwise the block would hold their
    // earlier state.
    SaveActivityStates();
    if (length < kSaveHeaderSize) return false;

    Put32(out + kTagAt, kSaveBlockTag);
    Put32(out + kVersionAt, kSaveBlockVersion);
    uint64_t at = kSaveHeaderSize;
    uint32_t records = 0;
    bool fits = true;
    Store().ForEachPersistent([&](uint32_t key, const uint8_t* data, uint32_t size) {
        const uint64_t room = Align16(uint64_t(RuntimeStore::kRecordHeader) + size);
        // The walk has no early exit, so once a record does not fit, `fits` stays false and later
        // records are skipped, even smaller ones that would fit.
        if (!fits || at + room > length) {
            fits = false;
            return;
        }
        Put32(out + at, key);
        Put32(out + at + 4, size);
        if (size) std::memcpy(out + at + 8, data, size);
        at += room;
        ++records;
    });
    if (!fits) return false;
    Put32(out + kRecordCountAt, records);

    const std::vector<GMilestoneRecord>& milestones = GMilestones::Milestones();
    const std::vector<GSpeedTrapRecord>& speedTraps = GMilestones::SpeedTraps();
    const uint32_t progressCount = static_cast<uint32_t>(mProgress.size());
    const uint32_t milestoneCount = static_cast<uint32_t>(milestones.size());
    const uint32_t speedTrapCount = static_cast<uint32_t>(speedTraps.size());
    const uint32_t savedCount = static_cast<uint32_t>(mSavedValues.size());
    const SectionOffsets s =
        Sections(at, kNumTimers, progressCount, milestoneCount, speedTrapCount, savedCount);
    // Section offsets only grow, so this one test covers every section up to the career section.
    if (s.career > length) return false;

    for (int i = 0; i < kNumTimers; ++i) {
        const Timer& t = GetTimer(i);
        uint8_t* e = out + s.timers + uint64_t(i) * kTimerEntrySize;
        PutFloat(e, t.duration);
        e[4] = t.running;
        PutFloat(e + 8, t.elapsed);
        // At most 19 characters are copied, and the zeroed buffer supplies the terminator.
        std::memcpy(e + 12, t.name, strnlen(t.name, kMaxTimerName));
    }
    uint8_t* e = out + s.progress;
    for (const auto& [key, value] : mProgress) {
        Put32(e, value.key);
        PutFloat(e + 4, value.current);
        PutFloat(e + 8, value.best);
        Put32(e + 12, value.flags);
        e += kProgressEntrySize;
    }
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (milestoneCount)
        std::memcpy(out + s.milestones, milestones.data(), milestoneCount * sizeof(GMilestoneRecord));
    if (speedTrapCount)
        std::memcpy(out + s.speedTraps, speedTraps.data(), speedTrapCount * sizeof(GSpeedTrapRecord));
    std::memcpy(out + s.flags, mFlags, kFlagSetSize);
    for (uint32_t i = 0; i < savedCount; ++i)
        Put32(out + s.savedValues + 4 * i, mSavedValues[i]);
    Put32(out + s.marker, mCareerStartMarker);
    Put32(out + s.alternateMarker, mAlternateStartMarker);

    Put32(out + kTimerCountAt, kNumTimers);
    Put32(out + kProgressCountAt, progressCount);
    Put32(out + kMilestoneCountAt, milestoneCount);
    Put32(out + kSpeedTrapCountAt, speedTrapCount);
    Put32(out + kFlagBitsAt, kSaveFlagBits);
    Put32(out + kSavedValueCountAt, savedCount);

    // The career section never runs past the buffer.
    if (GCareer* career = GCareer::Get()) {
        // The earlier test of s.career against the length keeps this subtraction from wrapping.
        const uint64_t room = length - s.career;
        const uint32_t limit = room < kCareerSectionLimit ? static_cast<uint32_t>(room) : kCareerSectionLimit;
        uint32_t written = 0;
        // With a career present, no room left or a failed save fails the whole block. Without a
        // career object the section simply stays zero.
        if (limit == 0 || !career->Save(out + s.career, out, limit, &written)) return false;
    }

    // This has to be the last write, since any later change past byte 15 would no longer match.
    // The output overlaps only the bytes that the digest leaves out.
    Digest(out, length, out);
    return true;
}

// Works in two passes: the digest, version, sizes and career section are checked first, then the
// state is replaced. A false result therefore leaves the manager's progress as it was.
bool GManager::ReadSaveBlock(const void* buffer, uint32_t length) {
    if (!buffer || length < kSaveHeaderSize) return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint8_t digest[kDigestSize];
    Digest(in, length, digest);
    if (std::memcmp(digest, in, kDigestSize) != 0) return false;
    // A version number below the current one is refused; an equal or higher one passes.
    if (Get32(in + kTagAt) != kSaveBlockTag || Get32(in + kVersionAt) < kSaveBlockVersion) return false;

    // Every count, size and offset is checked before anything changes.
    const uint32_t records = Get32(in + kRecordCountAt);
    uint64_t at = kSaveHeaderSize;
    // Follows the stored sizes to find where the records end. Each step moves at least 16 bytes,
    // so even an absurd record count soon runs past `length` and is refused.
    for (uint32_t i = 0; i < records; ++i) {
        if (at + RuntimeStore::kRecordHeader > length) return false;
        at += Align16(uint64_t(RuntimeStore::kRecordHeader) + Get32(in + at + 4));
        if (at > length) return false;
    }
    const uint32_t timerCount = Get32(in + kTimerCountAt);
    const uint32_t progressCount = Get32(in + kProgressCountAt);
    const uint32_t milestoneCount = Get32(in + kMilestoneCountAt);
    const uint32_t speedTrapCount = Get32(in + kSpeedTrapCountAt);
    const uint32_t savedCount = Get32(in + kSavedValueCountAt);
    const SectionOffsets s =
        Sections(at, timerCount, progressCount, milestoneCount, speedTrapCount, savedCount);
    if (s.career > length) return false;
    GCareer* career = GCareer::Get();
    const uint64_t careerRoom = length - s.career;
    const uint32_t careerLimit =
        careerRoom < kCareerSectionLimit ? static_cast<uint32_t>(careerRoom) : kCareerSectionLimit;
    // The section is checked with the same start and limit that Load gets later, so the two see
    // the same bytes. Without a career object it is not checked at all.
    if (career && !GCareer::CheckSection(in + s.career, in, careerLimit)) return false;

    // Nothing after this line returns false, so any new check that can refuse a block belongs
    // above it.
    ResetProgress();

    at = kSaveHeaderSize;
    for (uint32_t i = 0; i < records; ++i) {
        const uint32_t key = Get32(in + at);
        const uint32_t size = Get32(in + at + 4);
        // A record the store has no room for is dropped.
        if (void* data = Store().Allocate(key, size, true)) {
            if (size) std::memcpy(data, in + at + 8, size);
        }
        // The step is taken even for a dropped record, because the next one is found only from
        // this record's size.
        at += Align16(uint64_t(RuntimeStore::kRecordHeader) + size);
    }

    // Entries beyond the manager's own timers are ignored. With fewer entries, the remaining
    // timers keep what ResetProgress left them.
    for (uint32_t i = 0; i < timerCount && i < uint32_t(kNumTimers); ++i) {
        const uint8_t* e = in + s.timers + uint64_t(i) * kTimerEntrySize;
        Timer& t = MutableTimer(static_cast<int>(i));
        t.duration = GetFloat(e);
        t.running = e[4];
        t.elapsed = GetFloat(e + 8);
        // Clearing first keeps the tail of a longer old name from surviving behind a shorter one.
        std::memset(t.name, 0, sizeof(t.name));
        std::memcpy(t.name, e + 12, strnlen(reinterpret_cast<const char*>(e + 12), kMaxTimerName));
        // The name's hash is not stored in the block, so it is worked out again here.
        t.nameKey = StringHash(t.name);
    }

    // Progress values are taken whole: the table has just been emptied, and
    // looking the entries up in it would restore none of a player's progress.
    mProgress.clear();
    for (uint32_t i = 0; i < progressCount; ++i) {
        const uint8_t* e = in + s.progress + uint64_t(i) * kProgressEntrySize;
        RestoreProgressValue({Get32(e), GetFloat(e + 4), GetFloat(e + 8), Get32(e + 12)});
    }

    // Milestone and speed-trap records go over the live record of the same
    // collection; those of collections no longer in the data are dropped.
    std::vector<GMilestoneRecord>& milestones = GMilestones::Milestones();
    for (uint32_t i = 0; i < milestoneCount; ++i) {
        GMilestoneRecord saved;
        // The copy into a local record avoids reading a structure straight from a buffer that may
        // not be aligned for it.
        std::memcpy(&saved, in + s.milestones + uint64_t(i) * sizeof(saved), sizeof(saved));
        for (GMilestoneRecord& live : milestones)
            if (live.collection == saved.collection) {
                live = saved;
                break;
            }
    }
    std::vector<GSpeedTrapRecord>& speedTraps = GMilestones::SpeedTraps();
    for (uint32_t i = 0; i < speedTrapCount; ++i) {
        GSpeedTrapRecord saved;
        std::memcpy(&saved, in + s.speedTraps + uint64_t(i) * sizeof(saved), sizeof(saved));
        for (GSpeedTrapRecord& live : speedTraps)
            if (live.collection == saved.collection) {
                live = saved;
                break;
            }
    }

    // Turns a bit count into whole bytes, rounding up: 10 bits give 17 / 8, so 2 bytes. The 64-bit
    // sum cannot wrap, and the cap keeps the copy within the 64-byte flag section.
    uint64_t flagBytes = (uint64_t(Get32(in + kFlagBitsAt)) + 7) / 8;
    if (flagBytes > kFlagSetSize) flagBytes = kFlagSetSize;
    std::memcpy(mFlags, in + s.flags, flagBytes);

    mSavedValues.clear();
    for (uint32_t i = 0; i < savedCount; ++i)
        mSavedValues.push_back(Get32(in + s.savedValues + 4 * i));

    const uint32_t marker = Get32(in + s.marker);
    const uint32_t alternate = Get32(in + s.alternateMarker);
    // A marker that is 0 or no longer in the data is passed over, and the manager keeps the one it
    // has.
    if (CollectionExists(marker)) mCareerStartMarker = marker;
    if (CollectionExists(alternate)) mAlternateStartMarker = alternate;

    if (career) career->Load(in + s.career, in, careerLimit);
    return true;
}
