#pragma once
// The three kinds of saved file: the profile ("ALIAS_": settings and account
// records), the career ("CAREER_": career progress, statistics, unlocks and
// the whole-block records) and the ghost ("SHADOW_": one recorded shadow
// car). Each names its entry, builds its header and data block for a save
// and takes a loaded one back in.
#include "save/MemcardFile.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"

#include <cstdint>
#include <memory>

class GRaceParameters;

namespace QZ::Memcard {

// Localised type-label keys of the kinds.
constexpr uint32_t kProfileTypeLabelKey = 0xAE07B73F;
constexpr uint32_t kCareerTypeLabelKey = 0x9C9DB116;
constexpr uint32_t kShadowTypeLabelKey = 0x31AD7749;
// The career's progress text ("%d" style, formatted with the progression).
constexpr uint32_t kCareerProgressTextKey = 0x1141B47D;
// The hub key a career saved in the front end carries.
constexpr uint32_t kFrontEndHubKey = 0xF5B386C6;

// What the file kinds ask of the game beyond the front-end interface's
// texts and names. Missing entries answer 0 / false.
struct MemcardGameHooks {
    // Ghost save: fills the header's opponent value and 64-byte text and
    // points at the kept best recording (149,772 bytes); false when no
    // recording can be stored now.
    bool (*prepareShadow)(int32_t* opponentValue, char* text64, const uint8_t** recording) = nullptr;
    // Ghost load: hands a loaded recording to the shadow-car holder.
    void (*takeShadow)(const uint8_t* recording, uint32_t size) = nullptr;
    // The running race's event id, or null: names the ghost when the hub's
    // race key finds no race (a race entered from outside a hub).
    const char* (*currentRaceEventId)() = nullptr;
    // Ghosts may be saved for the current race (data id 3045) and a best
    // recording is kept.
    bool (*shadowSavable)() = nullptr;
    // Every loaded shadow car forgotten.
    void (*clearShadows)() = nullptr;
    // The music's playable-track mask rebuilt from the profile's jukebox for
    // that play mode.
    void (*rebuildJukeboxMask)(int playMode) = nullptr;
    // A loaded profile's audio value handed to the sound manager.
    void (*audioOutputMode)(int32_t value) = nullptr;
};
void SetMemcardGameHooks(const MemcardGameHooks& hooks);
const MemcardGameHooks& GetMemcardGameHooks();

// The localised text of a key through the front-end interface ("" without).
const char* MemcardLocalizedText(uint32_t key);
// Copies a byte text into 16-bit characters, at most `capacity - 1`, always
// terminated.
void WidenText(char16_t* out, size_t capacity, const char* text);

// The race a hub's race key names: in a custom hub the race of that event
// slot of its race day, else the race whose event-id hash is the key; null
// without a current hub or such a race.
GRaceParameters* MemcardRaceOfKey(uint32_t raceKey);
// The career header's figures: the career progression (percent) and the hub
// key (outside the front end the current hub's, else kFrontEndHubKey).
int32_t MemcardCareerProgression();
uint32_t MemcardCareerHubKey();

// The profile and career kinds share the save container.
class MemcardContainerFile : public IMemcardFile {
public:
    explicit MemcardContainerFile(int fileKind) : mImpl(fileKind) {}
    uint32_t HeaderSize() const override { return mImpl.HeaderSize(); }
    uint32_t DataSize() const override { return mImpl.DataSize(); }
    int Verify(const uint8_t* data) override { return mImpl.Verify(data); }
    void DefaultAll() override { mImpl.DefaultAll(); }
    // When the deleted entry is the current one: every record of the kind
    // takes its defaults and the loaded and in-sync flags clear.
    bool OnDeleted(const char* entryName) override;
    void BuildTypeLabel() override;

protected:
    // The name of the current profile or career.
    virtual const char* CurrentName() const = 0;
    // Allocates, writes the container and returns its length; -1 (buffers
    // dropped) when the buffers cannot be had or the records do not fit.
    int32_t WriteContainer();
    // The shared part of a load after the header was taken in.
    void LoadRecords(uint32_t headerVersion, int32_t gameVersion, uint32_t savedLength);

    MemcardSavableImpl mImpl;
};

class MemcardProfile : public MemcardContainerFile {
public:
    MemcardProfile() : MemcardContainerFile(kFileKindProfile) {}
    bool PrepareSave() override;
    void Load() override;
    const char* Prefix() const override { return "ALIAS_"; }
    int KindIndex() const override { return 0; }
    const MemcardProfileHeader& Header() const { return mHeaderObject; }

protected:
    const char* CurrentName() const override;

private:
    MemcardProfileHeader mHeaderObject{};
};

class MemcardCareer : public MemcardContainerFile {
public:
    MemcardCareer() : MemcardContainerFile(kFileKindCareer) {}
    bool PrepareSave() override;
    void Load() override;
    const char* Prefix() const override { return "CAREER_"; }
    int KindIndex() const override { return 1; }
    void SortEntries(std::vector<MemcardEntry>& entries) const override { SortEntriesByName(entries); }
    // The type label, a space and the name part.
    void BuildDisplayName() override;
    // " - " and the localised progress text with the progression value.
    void BuildDescription(char* out, size_t capacity) const;
    // The entry name from a career number: two digits (01, 02, ...).
    void SetEntryNameFromNumber(int number);
    const MemcardCareerHeader& Header() const { return mHeaderObject; }

protected:
    const char* CurrentName() const override;

private:
    MemcardCareerHeader mHeaderObject{};
};

class MemcardShadow : public IMemcardFile {
public:
    bool PrepareSave() override;
    // Frees the buffers, the save information and the header; a ghost has
    // no saved or in-sync state.
    void OnSaved() override { DropBuffers(); }
    // Takes the header; unless the skip-load flag is set, hands the loaded
    // recording to the shadow-car holder.
    void Load() override;
    void AfterLoad() override { DropBuffers(); }
    bool OnDeleted(const char*) override {
        DropBuffers();
        return false;
    }
    const char* Prefix() const override { return "SHADOW_"; }
    int KindIndex() const override { return 2; }
    uint32_t HeaderSize() const override { return kShadowHeaderSize; }
    uint32_t DataSize() const override { return kShadowDataSize; }
    void BuildTypeLabel() override;
    // As the career's: the type label, a space and the name part.
    void BuildDisplayName() override;
    // The display name once the entry has a name of its own, else the type
    // label.
    const char16_t* SaveInfoName() const override;
    // The first description line: the hub preview's two texts and the
    // race's name while a hub's race runs, else empty (at most 300
    // characters).
    void BuildDescription(char* out, size_t capacity) const;
    // Entry name from a race's event id: letters and digits only, letters
    // upper-cased ("sf.1.1" gives SHADOW_SF11).
    void SetEntryNameFromEventId(const char* eventId);
    const MemcardShadowHeader& Header() const { return mHeaderObject; }

private:
    MemcardShadowHeader mHeaderObject{};
};

// The three file objects, as the front-end interface owns them.
struct MemcardFileSet {
    std::unique_ptr<IMemcardFile> profile;
    std::unique_ptr<IMemcardFile> career;
    std::unique_ptr<IMemcardFile> ghost;
};
MemcardFileSet CreateMemcardFiles();

} // namespace QZ::Memcard
