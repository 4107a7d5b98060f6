#pragma once
// Fixtures for the save tests: container-backed file kinds, small records, a
// recorder of library callbacks, a recorder of screen events and helpers
// that check saved files independently of the library.
#include "save/MemcardFile.h"
#include "save/MemcardSavable.h"
#include "save/MemcardSavableImpl.h"
#include "save/MemcardTasks.h"
#include "save/device/Ostrel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QZ::Memcard::testing {

// Empties both registered-record lists for the life of the object and puts
// the old lists back afterwards.
class ScopedRecordLists {
public:
    ScopedRecordLists();
    ~ScopedRecordLists();

private:
    std::vector<IMemcardSavable*> mSaved[2];
};

// A record holding one value of each kind, or only an integer.
class TestRecord : public IMemcardSavable {
public:
    TestRecord(const char* name, int kind, bool intOnly = false)
        : IMemcardSavable(name, kind), mIntOnly(intOnly) {}
    void Save(int) override;
    bool Load(int) override;
    void SetDefaults(int) override;

    int32_t i = 0;
    uint8_t b = 0;
    float f = 0.0f;
    uint8_t block[21] = {};
    int loads = 0;
    int defaults = 0;

private:
    bool mIntOnly;
};

// A record that writes a block of a given size (to fill a data block).
class FillRecord : public IMemcardSavable {
public:
    FillRecord(const char* name, int kind, uint32_t size) : IMemcardSavable(name, kind), mBytes(size, 0x5A) {}
    void Save(int) override { WriteBlock(mBytes.data(), static_cast<uint32_t>(mBytes.size()), 7); }
    bool Load(int) override { return ReadBlock(mBytes.data(), static_cast<uint32_t>(mBytes.size()), true); }
    void SetDefaults(int) override {}
    std::vector<uint8_t> mBytes;
};

// A profile-style (kind 0, "ALIAS_") or career-style (kind 1, "CAREER_")
// file object over the save container, with the header layouts of its kind.
class ContainerFile : public IMemcardFile {
public:
    explicit ContainerFile(int kind) : mKind(kind), mImpl(kind) {}
    bool PrepareSave() override;
    void Load() override;
    bool OnDeleted(const char* entryName) override;
    const char* Prefix() const override { return mKind == 1 ? "CAREER_" : "ALIAS_"; }
    int KindIndex() const override { return mKind; }
    uint32_t HeaderSize() const override { return mImpl.HeaderSize(); }
    uint32_t DataSize() const override { return mImpl.DataSize(); }
    int Verify(const uint8_t* data) override { return mImpl.Verify(data); }
    void DefaultAll() override { mImpl.DefaultAll(); }
    void SortEntries(std::vector<MemcardEntry>& entries) const override;

    std::string name = "Alias1"; // the current profile or career name
    uint32_t lastHeaderVersion = 0;
    bool failPrepare = false;

private:
    int mKind;
    MemcardSavableImpl mImpl;
};

// Builds a saved file's bytes (envelope, header, data) exactly as stored.
std::string MakeSaveFile(const std::string& header, const std::string& data);
// Independent checks of a stored file: the envelope fields and the three
// checksums, computed bit by bit.
uint32_t BitwiseBlockCrc(const uint8_t* data, size_t length);
bool EnvelopeIsSound(const std::string& file, uint32_t headerLength, uint32_t dataLength);

// Records every library callback as a line of text; answers OnLoadReady with
// its own buffers unless told to refuse.
class RecordingGame : public OstrelIface::IGameInterface {
public:
    void OnShowMessage(const char16_t* text, int optionCount, const char16_t* const* options) override;
    void OnClearMessage() override { log.push_back("clear"); }
    void OnBootupCheckDone(int32_t code, int32_t w1, int32_t w2, int32_t w3) override;
    void OnSaveCheckDone(int32_t result, int32_t code) override;
    void OnSaveDone(const char* name) override { log.push_back(std::string("saved ") + name); }
    int OnLoadReady(const char* name, uint32_t h, uint32_t d, uint8_t** hs, uint8_t** ds) override;
    int OnCheckLoadedData(const uint8_t*) override { return 0; }
    void OnLoadDone(const char* name) override { log.push_back(std::string("loaded ") + name); }
    void OnDeleteDone(const char* name) override { log.push_back(std::string("deleted ") + name); }
    void OnClearEntries() override { log.push_back("clear entries"); }
    void OnEntryFound(Ostrel::EntryInfo& info) override;
    void OnFindEntriesDone(int32_t code) override;
    void OnRetry(int32_t code) override;
    void OnFailed(int32_t result, int32_t code) override;
    void OnCardChecked(Ostrel::CardInfo& info) override;
    void OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) override;
    void OnCardRemoved() override { log.push_back("removed"); }
    void OnSetMonitorDone(int32_t result, int32_t code) override;
    void OnCardChanged(int32_t result, int32_t code) override;
    void OnUnused() override {}

    std::vector<std::string> log;
    std::vector<Ostrel::EntryInfo> entries;
    std::u16string lastMessage;
    std::vector<std::u16string> lastOptions;
    bool refuseLoad = false;
    std::string header, data; // buffers handed out by OnLoadReady
};

// Records the events the memory-card tasks deliver; finishes each task.
class RecordingScreen : public IMemcardScreen {
public:
    void OnBootupCheckDone(int32_t w0, int32_t w1, int32_t w2, int32_t w3) override;
    void OnCardChanged(int32_t result, int32_t code) override;
    void OnCardChecked(const Ostrel::CardInfo& info) override;
    void OnCardRemoved() override;
    void OnDeleteDone(const char* name) override;
    void OnFailed(int32_t result, int32_t code) override;
    void OnFindEntriesDone(int32_t result) override;
    void OnLoadDone(const char* name) override;
    void OnRetry(int32_t code) override;
    void OnSaveDone(const char* name) override;
    void OnSaveCheckDone(int32_t result, int32_t code) override;
    void OnSetActiveCardDone(int32_t result, int32_t code) override;
    void OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) override;
    void OnSetMonitorDone(int32_t result, int32_t code) override;
    void OnShowMessage(const MemcardMessage& message) override;
    void OnClearMessage() override;

    std::vector<std::string> log;
    bool finish = true;

private:
    void Add(std::string line);
};

std::string Narrow(const char16_t* text);

} // namespace QZ::Memcard::testing
