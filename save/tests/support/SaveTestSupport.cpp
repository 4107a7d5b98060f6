/*
 * Supplies the working parts of the save test fixtures: records with known contents, a file object
 * that fills and reads back save buffers, a builder and checker for stored files, and two event
 * recorders. PrepareSave writes the records into the data buffer and puts the resulting length in
 * the header, which Load later uses to bound the read. MakeSaveFile and EnvelopeIsSound share one
 * envelope layout and one bit-by-bit checksum. The recorders turn callbacks into text lines in
 * arrival order, so a test can compare whole sequences.
 */
#include "save/tests/support/SaveTestSupport.h"

#include "save/QRVMemcardInterface.h"
#include "save/SaveFormat.h"

#include <algorithm>
#include <cstring>

namespace QZ::Memcard::testing {

// The lists are copied before being emptied, so a test starts with no records of either kind and
// the destructor has something to restore.
ScopedRecordLists::ScopedRecordLists() {
    for (int k = 0; k < 2; ++k) {
        mSaved[k] = RegisteredSavables(k);
        RegisteredSavables(k).clear();
    }
}

// Assignment replaces the whole list, so whatever was registered during the scope drops out of it.
// The records themselves are not deleted here.
ScopedRecordLists::~ScopedRecordLists() {
    for (int k = 0; k < 2; ++k)
        RegisteredSavables(k) = mSaved[k];
}

void TestRecord::Save(int) {
    WriteInt(i, 1);
    // Load stops at the same point for an integer-only record. The two methods must keep the same
    // fields in the same order, or later reads would take the wrong bytes.
    if (mIntOnly) return;
    WriteByte(b, 2);
    WriteFloat(f, 3);
    WriteBlock(block, sizeof(block), 4);
}

bool TestRecord::Load(int) {
    // Counted before anything is read, so a load that fails partway still shows up in the count.
    ++loads;
    i = ReadInt(true);
    if (mIntOnly) return true;
    b = ReadByte(true);
    f = ReadFloat(true);
    return ReadBlock(block, sizeof(block), true);
}

void TestRecord::SetDefaults(int) {
    ++defaults;
    // Only the integer changes. The value -1 differs from its initial 0, so a test can tell a
    // defaulted record from an untouched one.
    i = -1;
}

// Fills both buffers for a save and returns false if any step fails. The data block is written
// first because the header has to carry its length.
bool ContainerFile::PrepareSave() {
    if (failPrepare) return false;
    SetEntryName(name.c_str());
    if (!AllocateBuffers()) return false;
    const int32_t length = mImpl.Write(mData);
    // A negative length means the records could not be written, so the buffers are released rather
    // than left holding a partial save.
    if (length < 0) {
        DropBuffers();
        return false;
    }
    if (mKind == kFileKindProfile) {
        MemcardProfileHeader h{};
        h.savedLength = static_cast<uint32_t>(length);
        h.headerVersion = kHeaderVersion;
        h.gameVersion = kGameVersion;
        // The struct starts zeroed and the copy stops one byte short, so a name that is too long
        // is cut but still terminated.
        std::strncpy(h.profileName, name.c_str(), sizeof(h.profileName) - 1);
        h.value50 = 50.0f;
        h.value25 = 25.0f;
        std::memcpy(mHeader, &h, sizeof(h));
    } else {
        MemcardCareerHeader h{};
        h.savedLength = static_cast<uint32_t>(length);
        h.headerVersion = kHeaderVersion;
        h.gameVersion = kGameVersion;
        h.hubKey = 0xF5B386C6;
        std::memcpy(mHeader, &h, sizeof(h));
    }
    BuildSaveInfo();
    return true;
}

// Without a data buffer this returns at once and leaves the earlier state alone. Otherwise the
// header's words 1, 2 and 3 are taken as saved length, header version and game version, matching
// what PrepareSave stores.
void ContainerFile::Load() {
    if (!mData) return;
    uint32_t words[4];
    std::memcpy(words, mHeader, sizeof(words));
    // Both versions are recorded before the check, so a test can see which ones a rejected header
    // carried.
    lastHeaderVersion = words[2];
    gLastHeaderGameVersion = static_cast<int32_t>(words[3]);
    // Cleared first so that a rejected header leaves the file marked as not loaded.
    mLoaded = mInSync = false;
    if (!CheckHeader(words[2], static_cast<int32_t>(words[3]))) return;
    mImpl.Read(mData, words[1]);
    mLoaded = mInSync = true;
}

// Returns true only when the deleted entry is the current one. For a profile named Alias1, the
// entry ALIAS_Alias1 has its first six characters skipped and the rest compared. The length test
// keeps the skip inside the string.
bool ContainerFile::OnDeleted(const char* entryName) {
    IMemcardFile::OnDeleted(entryName);
    const size_t prefix = std::strlen(Prefix());
    const bool current = entryName && std::strlen(entryName) >= prefix && name == entryName + prefix;
    if (current) {
        DefaultAll();
        mLoaded = mInSync = false;
    }
    return current;
}

void ContainerFile::SortEntries(std::vector<MemcardEntry>& entries) const {
    if (mKind == kFileKindCareer)
        SortEntriesByName(entries);
    else
        IMemcardFile::SortEntries(entries);
}

// The first four bytes, taken high byte first and inverted, seed the register; the remaining bytes
// are then shifted through it. With exactly four bytes the loop does not run and the two
// inversions cancel, so 00 00 00 01 gives 1. Shorter input gives 0.
uint32_t BitwiseBlockCrc(const uint8_t* data, size_t length) {
    if (length < 4) return 0;
    uint32_t r =
        ~((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]);
    for (size_t i = 4; i < length; ++i) {
        // Shift the byte in one bit at a time, reducing whenever a one leaves
        // the top: the long division the table implements.
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit must be read before the shift discards it, since it decides whether the
            // polynomial is applied.
            const bool top = (r & 0x80000000u) != 0;
            r = (r << 1) | ((data[i] >> bit) & 1u);
            if (top) r ^= 0x04C11DB7u;
        }
    }
    return ~r;
}

namespace {
// Appends the low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}
// Reverses Put32. The cast to an unsigned byte stops values from 0x80 up being sign-extended over
// the higher bytes. The caller must ensure four bytes exist at the offset.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
} // namespace

std::string MakeSaveFile(const std::string& header, const std::string& data) {
    std::string env;
    env += "20CM";
    // The envelope is 28 bytes: a 4-byte tag and six 32-bit fields. The total counts it too, so a
    // 100-byte header with 200 bytes of data gives 328.
    Put32(env, static_cast<uint32_t>(28 + header.size() + data.size()));
    Put32(env, static_cast<uint32_t>(header.size()));
    Put32(env, static_cast<uint32_t>(data.size()));
    Put32(env, BitwiseBlockCrc(Bytes(header), header.size()));
    Put32(env, BitwiseBlockCrc(Bytes(data), data.size()));
    // Covers the 24 bytes written so far, so it has to be appended last and does not include
    // itself.
    Put32(env, BitwiseBlockCrc(Bytes(env), 24));
    return env + header + data;
}

bool EnvelopeIsSound(const std::string& file, uint32_t headerLength, uint32_t dataLength) {
    // Tested first because the fields below are read at fixed offsets without bounds checks.
    if (file.size() != 28u + headerLength + dataLength) return false;
    const uint8_t* p = Bytes(file);
    return file.compare(0, 4, "20CM") == 0 && Get32(file, 4) == file.size() &&
           Get32(file, 8) == headerLength && Get32(file, 12) == dataLength &&
           Get32(file, 16) == BitwiseBlockCrc(p + 28, headerLength) &&
           Get32(file, 20) == BitwiseBlockCrc(p + 28 + headerLength, dataLength) &&
           Get32(file, 24) == BitwiseBlockCrc(p, 24);
}

// Keeps logs plain ASCII. Null gives an empty string, and each unit from 0x80 up becomes a
// question mark, so a surrogate pair yields two.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

void RecordingGame::OnShowMessage(const char16_t* text, int optionCount, const char16_t* const* options) {
    // The full UTF-16 text and options are kept apart from the log, where Narrow loses non-ASCII
    // characters.
    lastMessage = text ? text : u"";
    lastOptions.clear();
    for (int i = 0; i < optionCount; ++i)
        lastOptions.push_back(options[i]);
    log.push_back("show " + Narrow(text) + " /" + std::to_string(optionCount));
}

void RecordingGame::OnBootupCheckDone(int32_t code, int32_t w1, int32_t w2, int32_t w3) {
    log.push_back("boot " + std::to_string(code) + " " + std::to_string(w1) + " " + std::to_string(w2) + " " +
                  std::to_string(w3));
}

void RecordingGame::OnSaveCheckDone(int32_t result, int32_t code) {
    log.push_back("savecheck " + std::to_string(result) + " " + std::to_string(code));
}

// Returns 0 to accept a load and 1 to refuse it. The request is logged first, so refused loads
// appear too, and a block above 1,048,576 bytes is refused without allocating.
int RecordingGame::OnLoadReady(const char* name, uint32_t h, uint32_t d, uint8_t** hs, uint8_t** ds) {
    log.push_back(std::string("ready ") + name + " " + std::to_string(h) + " " + std::to_string(d));
    if (refuseLoad || h > (1u << 20) || d > (1u << 20)) return 1;
    // The pointers handed out refer to these strings, so they must be sized first and not resized
    // while the load is filling them. The next accepted load reuses them.
    header.assign(h, '\0');
    data.assign(d, '\0');
    *hs = reinterpret_cast<uint8_t*>(header.data());
    *ds = reinterpret_cast<uint8_t*>(data.data());
    return 0;
}

void RecordingGame::OnEntryFound(Ostrel::EntryInfo& info) {
    entries.push_back(info);
    log.push_back(std::string("entry ") + info.name);
}

void RecordingGame::OnFindEntriesDone(int32_t code) {
    log.push_back("found " + std::to_string(code));
}

void RecordingGame::OnRetry(int32_t code) {
    log.push_back("retry " + std::to_string(code));
}

void RecordingGame::OnFailed(int32_t result, int32_t code) {
    log.push_back("failed " + std::to_string(result) + " " + std::to_string(code));
}

void RecordingGame::OnCardChecked(Ostrel::CardInfo& info) {
    log.push_back("card " + std::to_string(info.code) + " " + std::to_string(info.freeClusters) + " " +
                  std::to_string(info.totalClusters));
}

void RecordingGame::OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) {
    log.push_back("autosave " + std::to_string(result) + " " + std::to_string(code) + " " +
                  std::to_string(state));
}

void RecordingGame::OnSetMonitorDone(int32_t result, int32_t code) {
    log.push_back("monitor " + std::to_string(result) + " " + std::to_string(code));
}

void RecordingGame::OnCardChanged(int32_t result, int32_t code) {
    log.push_back("changed " + std::to_string(result) + " " + std::to_string(code));
}

// Each screen event passes through here. The line is stored before the task is finished, so the
// log already holds the event when FinishTask runs. With finish off, the event is only logged and
// the task is left open.
void RecordingScreen::Add(std::string line) {
    log.push_back(std::move(line));
    if (finish) QRVMemcardInterface::FinishTask();
}

void RecordingScreen::OnBootupCheckDone(int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
    Add("boot " + std::to_string(w0) + " " + std::to_string(w1) + " " + std::to_string(w2) + " " +
        std::to_string(w3));
}
void RecordingScreen::OnCardChanged(int32_t r, int32_t c) {
    Add("changed " + std::to_string(r) + " " + std::to_string(c));
}
void RecordingScreen::OnCardChecked(const Ostrel::CardInfo& i) {
    Add("card " + std::to_string(i.code) + " " + std::to_string(i.freeClusters) + " " +
        std::to_string(i.totalClusters) + " " + std::to_string(i.present));
}
void RecordingScreen::OnCardRemoved() {
    Add("removed");
}
void RecordingScreen::OnDeleteDone(const char* n) {
    Add(std::string("deleted ") + n);
}
void RecordingScreen::OnFailed(int32_t r, int32_t c) {
    Add("failed " + std::to_string(r) + " " + std::to_string(c));
}
void RecordingScreen::OnFindEntriesDone(int32_t r) {
    Add("found " + std::to_string(r));
}
void RecordingScreen::OnLoadDone(const char* n) {
    Add(std::string("loaded ") + n);
}
void RecordingScreen::OnRetry(int32_t c) {
    Add("retry " + std::to_string(c));
}
void RecordingScreen::OnSaveDone(const char* n) {
    Add(std::string("saved ") + n);
}
void RecordingScreen::OnSaveCheckDone(int32_t r, int32_t c) {
    Add("savecheck " + std::to_string(r) + " " + std::to_string(c));
}
void RecordingScreen::OnSetActiveCardDone(int32_t r, int32_t c) {
    Add("active " + std::to_string(r) + " " + std::to_string(c));
}
void RecordingScreen::OnSetAutosaveDone(int32_t r, int32_t c, int32_t s) {
    Add("autosave " + std::to_string(r) + " " + std::to_string(c) + " " + std::to_string(s));
}
void RecordingScreen::OnSetMonitorDone(int32_t r, int32_t c) {
    Add("monitor " + std::to_string(r) + " " + std::to_string(c));
}
// Unlike RecordingGame, this puts the button labels on the log line itself, as in: show Title /2
// Yes No.
void RecordingScreen::OnShowMessage(const MemcardMessage& m) {
    std::string line = "show " + Narrow(m.title) + " /" + std::to_string(m.count);
    for (int i = 0; i < m.count; ++i)
        line += " " + Narrow(m.buttons[i]);
    Add(line);
}
void RecordingScreen::OnClearMessage() {
    Add("clear");
}

} // namespace QZ::Memcard::testing
