/*
 * Captures the numbers and texts that callers pass through it into a checksummed file, and on
 * replay hands the recorded ones back in their place. All state sits in one process-wide Recorder,
 * whose mode decides whether a call writes, reads or does nothing. A capture gathers bytes in
 * memory, writes them in blocks, and gets its end record from Stop. A replay checks and indexes
 * the whole recording first, then reads each channel through its own cursor, so the game must
 * repeat the order of calls within a channel but not between channels. The first mismatch ends the
 * replay, and the game goes on live.
 */
#include "game/recorder/Joylog.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "files/ResourceLoadRecording.h"
#include "platform/fs/File.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// File layout (all numbers little-endian):
//   header   16 bytes: "JLOG", u16 version, u16 header size, u32 flags (0), u32 reserved (0)
//   records  u8 channel (0..31), u8 kind, payload
//              kind 1..32:  a value of that many bits in (kind + 7) / 8 bytes
//              kind 0x81:   text, u16 length, that many bytes
//              kind 0x82:   16-bit text, u16 length, that many 16-bit characters
//   end      u8 0xFF, u8 0, u32 record count, u32 CRC of every record byte
struct JoylogHeader {
    char magic[4];
    uint16_t version;
    uint16_t headerSize;
    uint32_t flags;
    uint32_t reserved;
};
// StartCapture copies the struct's bytes straight into the file and Parse insists on this size, so
// a new field or padding would change the format.
static_assert(sizeof(JoylogHeader) == 16);

constexpr uint16_t kVersion = 1;
constexpr uint8_t kKindText = 0x81;
constexpr uint8_t kKindWideText = 0x82;
constexpr uint8_t kEndChannel = 0xFF;
// Channel byte, zero byte, four bytes of count and four of CRC.
constexpr size_t kEndRecordSize = 10;
// A gigabyte also keeps each record's offset within the 32 bits the index stores.
constexpr size_t kMaxFileSize = size_t(1) << 30;
constexpr size_t kFlushSize = 64 * 1024;
// The largest length the u16 in front of a text can hold; longer texts are cut when captured.
constexpr uint32_t kMaxTextLength = 0xFFFF;

enum class Mode { Off, Capturing, Replaying };

struct Recorder {
    Mode mode = Mode::Off;
    // Outlives the session it describes, so LastError can still be asked after a capture or replay
    // has ended; the next successful start clears it.
    std::string error;
    uint32_t frames = 0;
    // Stop leaves this alone, so a source set once serves later captures and replays too.
    uint32_t (*syncSource)() = nullptr;

    // Capture.
    platform::fs::File file;
    // Bytes not yet written to the file. The header and the end record pass through here as well,
    // but they bypass the CRC and the record count.
    std::vector<uint8_t> pending;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t crcLength = 0;
    uint32_t records = 0;
    // Stays set after a broken capture has gone to Off, so that the next Stop can still report the
    // failure.
    bool writeFailed = false;

    // Replay.
    std::vector<uint8_t> data;
    // For each channel, where its records start in data, in recorded order. An offset points at
    // the channel byte, so the kind is at +1 and the payload at +2.
    std::vector<uint32_t> offsets[JoylogChannel::kCount];
    // Index into offsets of the record each channel reads next.
    size_t cursor[JoylogChannel::kCount] = {};
};

Recorder& R() {
    static Recorder recorder;
    return recorder;
}

uint32_t ReadU16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Mask(int bits) {
    // Shifting a 32-bit number by 32 is undefined in C++, so the full width is a case of its own;
    // 5 bits give 31.
    return bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1u;
}
bool ValidBits(int bits) {
    return bits >= 1 && bits <= 32;
}
bool ValidChannel(int channel) {
    return channel >= 0 && channel < JoylogChannel::kCount;
}

// The CRC over record bytes: the cksum CRC with seed -1, taken a record at a
// time while capturing.
void CrcAppend(Recorder& r, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        r.crc = HashDetail::CksumByte(r.crc, bytes[i]);
    r.crcLength += uint32_t(n);
}
// cksum ends by feeding in the length, low byte first and without leading zero bytes, and then
// inverting. A length of 300 (0x12C) adds 0x2C and then 0x01; a length of 0 adds nothing. The
// running value is passed by copy, so the caller's stays as it was.
uint32_t CrcFinish(uint32_t crc, uint32_t length) {
    for (uint32_t n = length; n != 0; n >>= 8)
        crc = HashDetail::CksumByte(crc, n & 0xFFu);
    return ~crc;
}

void Flush(Recorder& r) {
    if (r.pending.empty() || r.writeFailed) return;
    const int64_t written = r.file.Write(r.pending.data(), r.pending.size());
    // A short write counts as a failure too. The flag makes later flushes return at once, so
    // nothing is written after the gap.
    if (written != int64_t(r.pending.size())) {
        r.writeFailed = true;
        r.error = "recording could not be written in full";
        ConsolePrintf("Joylog: %s\n", r.error.c_str());
    }
    r.pending.clear();
}

void AppendRecord(Recorder& r, const std::vector<uint8_t>& record) {
    // The checksum and the count cover a record as soon as it is queued, whether or not its block
    // has been written yet.
    CrcAppend(r, record.data(), record.size());
    r.pending.insert(r.pending.end(), record.begin(), record.end());
    ++r.records;
    if (r.pending.size() >= kFlushSize) Flush(r);
    if (r.writeFailed) {
        // A broken capture is ended; the partial file has no end record, so
        // it is never mistaken for a whole one.
        r.file.Close();
        r.pending.clear();
        r.mode = Mode::Off;
    }
}

// Drops the recording's bytes, so a record pointer got from NextRecord must not be used after
// this. The cursors stay as they are, because BeginReplay resets them.
void FinishReplay(Recorder& r, std::string reason) {
    r.error = std::move(reason);
    ConsolePrintf("Joylog: replay ended: %s\n", r.error.c_str());
    r.mode = Mode::Off;
    r.data.clear();
    for (auto& o : r.offsets)
        o.clear();
}

// The next record of a channel during replay, or null (the replay is ended)
// when there is none or it is not of the expected kind.
const uint8_t* NextRecord(Recorder& r, int channel, uint8_t kind) {
    const auto& list = r.offsets[channel];
    size_t& cursor = r.cursor[channel];
    if (cursor >= list.size()) {
        FinishReplay(r, "recording exhausted on channel " + std::to_string(channel));
        return nullptr;
    }
    const uint8_t* rec = r.data.data() + list[cursor];
    // A value's kind is its bit count, so asking for 8 bits where 9 were recorded counts as a
    // mismatch, just like asking for text.
    if (rec[1] != kind) {
        FinishReplay(r, "channel " + std::to_string(channel) + " record " + std::to_string(cursor) +
                            " is of kind " + std::to_string(rec[1]) + ", the game asked for kind " +
                            std::to_string(kind));
        return nullptr;
    }
    // Moves on only after both checks, so the record number in the mismatch message is that of the
    // offending record.
    ++cursor;
    return rec;
}

// Walks a whole recording; fills the per-channel record offsets when asked.
bool Parse(const uint8_t* p, size_t size, std::string& error, std::vector<uint32_t>* offsets) {
    // The smallest recording is 26 bytes: a 16-byte header and a 10-byte end record.
    if (p == nullptr || size < sizeof(JoylogHeader) + kEndRecordSize) {
        error = "recording too short (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (size > kMaxFileSize) {
        error = "recording too large (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (std::memcmp(p, "JLOG", 4) != 0) {
        error = "not a recording (no JLOG mark)";
        return false;
    }
    const uint32_t version = ReadU16(p + 4);
    if (version != kVersion) {
        error = "unsupported recording version " + std::to_string(version);
        return false;
    }
    if (ReadU16(p + 6) != sizeof(JoylogHeader) || ReadU32(p + 8) != 0 || ReadU32(p + 12) != 0) {
        error = "damaged recording header";
        return false;
    }
    size_t pos = sizeof(JoylogHeader);
    uint32_t records = 0;
    // Leaving this loop by break means the bytes ran out inside a record and is reported as
    // truncation; contents that contradict the format return with their own error.
    while (pos < size) {
        const size_t start = pos;
        if (size - pos < 2) break;
        const uint8_t channel = p[pos];
        const uint8_t kind = p[pos + 1];
        if (channel == kEndChannel) {
            if (size - pos < kEndRecordSize) break;
            // The end record must be the last thing in the file, so bytes after it are refused as
            // well.
            if (size - pos != kEndRecordSize || kind != 0) {
                error = "damaged end record at byte " + std::to_string(pos);
                return false;
            }
            if (ReadU32(p + pos + 2) != records) {
                error = "record count does not match the end record";
                return false;
            }
            // Computed afresh from the bytes between header and end record, the same range
            // CrcAppend covered during capture.
            const uint32_t crc = CrcFinish(
                [&] {
                    uint32_t c = 0xFFFFFFFFu;
                    for (size_t i = sizeof(JoylogHeader); i < pos; ++i)
                        c = HashDetail::CksumByte(c, p[i]);
                    return c;
                }(),
                uint32_t(pos - sizeof(JoylogHeader)));
            if (ReadU32(p + pos + 6) != crc) {
                error = "recording damaged (checksum mismatch)";
                return false;
            }
            return true;
        }
        if (channel >= JoylogChannel::kCount) {
            error = "unknown channel " + std::to_string(channel) + " at byte " + std::to_string(pos);
            return false;
        }
        pos += 2;
        size_t payload = 0;
        if (kind >= 1 && kind <= 32) {
            // Rounds up to whole bytes: 1 to 8 bits take one byte, 9 bits take two.
            payload = (size_t(kind) + 7) / 8;
            if (size - pos < payload) break;
            uint32_t v = 0;
            for (size_t i = 0; i < payload; ++i)
                v |= uint32_t(p[pos + i]) << (8 * i);
            // Unused high bits must be zero, as WriteValue masks them. A 5-bit value stored as
            // 0x20 is refused, since 0x20 >> 5 is 1. ReadValue relies on this and does not mask.
            if (kind < 32 && (uint64_t(v) >> kind) != 0) {
                error =
                    "value wider than its " + std::to_string(kind) + " bits at byte " + std::to_string(start);
                return false;
            }
        } else if (kind == kKindText || kind == kKindWideText) {
            if (size - pos < 2) break;
            const size_t n = ReadU16(p + pos);
            pos += 2;
            // The stored length counts characters, so 16-bit text takes twice as many bytes.
            payload = kind == kKindText ? n : 2 * n;
            if (size - pos < payload) break;
        } else {
            error = "unknown record kind " + std::to_string(kind) + " at byte " + std::to_string(start);
            return false;
        }
        pos += payload;
        ++records;
        if (offsets != nullptr) offsets[channel].push_back(uint32_t(start));
    }
    error = "recording truncated (no end record)";
    return false;
}

bool BeginReplay(std::vector<uint8_t> bytes) {
    Recorder& r = R();
    std::string error;
    std::vector<uint32_t> offsets[JoylogChannel::kCount];
    // Parsed into local vectors before Stop is called, so a bad recording leaves a running capture
    // or replay going and changes just the error text.
    if (!Parse(bytes.data(), bytes.size(), error, offsets)) {
        r.error = error;
        ConsolePrintf("Joylog: %s\n", error.c_str());
        return false;
    }
    Joylog::Stop();
    r.data = std::move(bytes);
    for (int c = 0; c < JoylogChannel::kCount; ++c) {
        r.offsets[c] = std::move(offsets[c]);
        r.cursor[c] = 0;
    }
    r.error.clear();
    r.frames = 0;
    r.mode = Mode::Replaying;
    return true;
}

} // namespace

bool Joylog::StartCapture(const std::string& nativePath) {
    // Ends the session in progress before the new file is opened, so that session is over even if
    // the open then fails.
    Stop();
    Recorder& r = R();
    platform::fs::Status status;
    platform::fs::File f = platform::fs::File::Open(nativePath, platform::fs::OpenMode::Write, &status);
    if (!f.IsOpen()) {
        r.error = "cannot create " + nativePath + ": " + status.message;
        ConsolePrintf("Joylog: %s\n", r.error.c_str());
        return false;
    }
    r.file = std::move(f);
    r.error.clear();
    r.frames = 0;
    r.pending.clear();
    r.crc = 0xFFFFFFFFu;
    r.crcLength = 0;
    r.records = 0;
    r.writeFailed = false;
    const JoylogHeader header{{'J', 'L', 'O', 'G'}, kVersion, sizeof(JoylogHeader), 0, 0};
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&header);
    // Put into pending directly instead of through AppendRecord, because Parse leaves the header
    // out of both the CRC and the record count.
    r.pending.assign(h, h + sizeof header);
    r.mode = Mode::Capturing;
    return true;
}

bool Joylog::StartReplay(const std::string& nativePath) {
    Recorder& r = R();
    platform::fs::Status status;
    platform::fs::File f = platform::fs::File::Open(nativePath, platform::fs::OpenMode::Read, &status);
    if (!f.IsOpen()) {
        r.error = "cannot open " + nativePath + ": " + status.message;
        ConsolePrintf("Joylog: %s\n", r.error.c_str());
        return false;
    }
    const int64_t size = f.Size();
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size < 0 || uint64_t(size) > kMaxFileSize) {
        r.error = nativePath + ": recording too large or unreadable";
        ConsolePrintf("Joylog: %s\n", r.error.c_str());
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (f.Read(bytes.data(), bytes.size()) != size) {
        r.error = nativePath + ": read failed";
        ConsolePrintf("Joylog: %s\n", r.error.c_str());
        return false;
    }
    if (!BeginReplay(std::move(bytes))) {
        // BeginReplay knows nothing of the path, so it is put in front of its message here.
        r.error = nativePath + ": " + r.error;
        return false;
    }
    return true;
}

bool Joylog::StartReplayFromMemory(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Works on a copy, so the caller may release its memory afterwards. Null becomes an empty
    // recording, which Parse refuses as too short.
    return BeginReplay(p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + size));
}

// Returns false if a capture could not be written or closed, including one that AppendRecord had
// already ended. It reports that once, since the flag is cleared below. Stopping a replay, or
// stopping when nothing runs, returns true.
bool Joylog::Stop() {
    Recorder& r = R();
    bool ok = true;
    if (r.mode == Mode::Capturing) {
        // Built outside AppendRecord so that it does not count itself. A capture without records
        // ends with count 0 and CRC 0, the inverse of the untouched seed.
        std::vector<uint8_t> end{kEndChannel, 0};
        PutU32(end, r.records);
        PutU32(end, CrcFinish(r.crc, r.crcLength));
        r.pending.insert(r.pending.end(), end.begin(), end.end());
        Flush(r);
        // Close is called even after a failed write, but the write's error message is kept because
        // it came first.
        if (!r.file.Close() && !r.writeFailed) {
            r.writeFailed = true;
            r.error = "recording could not be closed";
        }
        ok = !r.writeFailed;
    } else if (r.mode == Mode::Off && r.writeFailed) {
        ok = false;
    }
    r.mode = Mode::Off;
    r.writeFailed = false;
    r.pending.clear();
    r.data.clear();
    for (auto& o : r.offsets)
        o.clear();
    return ok;
}

bool Joylog::IsCapturing() {
    return R().mode == Mode::Capturing;
}

bool Joylog::IsReplaying() {
    return R().mode == Mode::Replaying;
}

const std::string& Joylog::LastError() {
    return R().error;
}

uint32_t Joylog::Frames() {
    return R().frames;
}

// Stores the low bits of the value, low byte first: 300 in 9 bits becomes the channel, 9, 0x2C,
// 0x01. Calls with a bad width or channel are dropped, and ReadValue skips the same ones, so both
// runs stay in step.
void Joylog::WriteValue(uint32_t value, int bits, int channel) {
    Recorder& r = R();
    if (r.mode != Mode::Capturing || !ValidBits(bits) || !ValidChannel(channel)) return;
    std::vector<uint8_t> rec{uint8_t(channel), uint8_t(bits)};
    value &= Mask(bits);
    for (int i = 0; i < (bits + 7) / 8; ++i)
        rec.push_back(uint8_t(value >> (8 * i)));
    AppendRecord(r, rec);
}

// Returns 0 when not replaying, and also when this very read ends the replay; a caller that must
// tell this from a recorded 0 has to check IsReplaying afterwards.
uint32_t Joylog::ReadValue(int bits, int channel) {
    Recorder& r = R();
    if (r.mode != Mode::Replaying || !ValidBits(bits) || !ValidChannel(channel)) return 0;
    const uint8_t* rec = NextRecord(r, channel, uint8_t(bits));
    if (rec == nullptr) return 0;
    uint32_t v = 0;
    for (int i = 0; i < (bits + 7) / 8; ++i)
        v |= uint32_t(rec[2 + i]) << (8 * i);
    return v;
}

// Looks ahead by whole records of the channel, 0 being the next one. Unlike ReadValue it neither
// moves the cursor nor ends the replay on a mismatch, and it leaves out untouched when it returns
// false.
bool Joylog::PeekValue(int bits, int channel, int ahead, uint32_t& out) {
    Recorder& r = R();
    if (r.mode != Mode::Replaying || !ValidBits(bits) || !ValidChannel(channel) || ahead < 0) return false;
    const auto& list = r.offsets[channel];
    const size_t at = r.cursor[channel] + size_t(ahead);
    if (at >= list.size()) return false;
    const uint8_t* rec = r.data.data() + list[at];
    if (rec[1] != uint8_t(bits)) return false;
    uint32_t v = 0;
    for (int i = 0; i < (bits + 7) / 8; ++i)
        v |= uint32_t(rec[2 + i]) << (8 * i);
    out = v;
    return true;
}

int32_t Joylog::ReadSignedValue(int bits, int channel) {
    const uint32_t v = ReadValue(bits, channel);
    if (!ValidBits(bits) || bits == 32) return int32_t(v);
    const uint32_t sign = uint32_t(1) << (bits - 1);
    // Extends the sign by flipping the sign bit and subtracting it. With 4 bits, 15 becomes 7 - 8
    // = -1, while 5 becomes 13 - 8 = 5.
    return int32_t((v ^ sign) - sign);
}

// The value must fit its bits for both runs to agree: 0x1FF in 8 bits is returned whole while
// capturing but comes back as 0xFF on replay.
uint32_t Joylog::RecordValue(uint32_t value, int bits, int channel) {
    if (IsReplaying()) return ReadValue(bits, channel);
    WriteValue(value, bits, channel);
    return value;
}

void Joylog::RecordString(char* text, size_t capacity, int channel) {
    Recorder& r = R();
    if (!ValidChannel(channel)) return;
    if (r.mode == Mode::Capturing) {
        // A null text is recorded as an empty one, so the replay still finds a record for this
        // call.
        const size_t n = text == nullptr ? 0 : std::min<size_t>(strnlen(text, capacity), kMaxTextLength);
        std::vector<uint8_t> rec{uint8_t(channel), kKindText};
        PutU16(rec, uint32_t(n));
        if (n != 0) rec.insert(rec.end(), text, text + n);
        AppendRecord(r, rec);
    } else if (r.mode == Mode::Replaying) {
        const uint8_t* rec = NextRecord(r, channel, kKindText);
        if (rec == nullptr || text == nullptr || capacity == 0) return;
        // The text is cut to leave room for the terminator: 10 recorded characters in a buffer of
        // 8 give 7 and a zero. The cursor has passed the whole record either way.
        const size_t n = std::min<size_t>(ReadU16(rec + 2), capacity - 1);
        std::memcpy(text, rec + 4, n);
        text[n] = '\0';
    }
}

void Joylog::RecordWideString(uint16_t* text, size_t capacity, int channel) {
    Recorder& r = R();
    // The MemoryCard channel is skipped in both modes, so the replay does not look for a record
    // the capture left out.
    if (!ValidChannel(channel) || channel == JoylogChannel::MemoryCard) return;
    if (r.mode == Mode::Capturing) {
        size_t n = 0;
        while (text != nullptr && n < capacity && n < kMaxTextLength && text[n] != 0)
            ++n;
        std::vector<uint8_t> rec{uint8_t(channel), kKindWideText};
        PutU16(rec, uint32_t(n));
        for (size_t i = 0; i < n; ++i)
            PutU16(rec, text[i]);
        AppendRecord(r, rec);
    } else if (r.mode == Mode::Replaying) {
        const uint8_t* rec = NextRecord(r, channel, kKindWideText);
        if (rec == nullptr || text == nullptr || capacity == 0) return;
        const size_t n = std::min<size_t>(ReadU16(rec + 2), capacity - 1);
        for (size_t i = 0; i < n; ++i)
            text[i] = uint16_t(ReadU16(rec + 4 + 2 * i));
        text[n] = 0;
    }
}

// Meant to run once a frame, as it advances the count that dates the resource loads. Capturing
// stores the source's number and replaying compares it; with no source set, both sides use 0.
void Joylog::CheckFrameSync() {
    Recorder& r = R();
    if (r.mode == Mode::Off) return;
    ++r.frames;
    const uint32_t live = r.syncSource != nullptr ? r.syncSource() : 0;
    if (r.mode == Mode::Capturing) {
        WriteValue(live, 32, JoylogChannel::FrameSync);
        return;
    }
    const uint32_t recorded = ReadValue(32, JoylogChannel::FrameSync);
    // The read above may itself have ended the replay and returned 0. Testing the mode again keeps
    // that first reason from being replaced by a false loss of sync.
    if (r.mode == Mode::Replaying && recorded != live) {
        char text[96];
        std::snprintf(text, sizeof text, "frame sync lost (recorded %08x, live %08x)", recorded, live);
        FinishReplay(r, text);
    }
}

void Joylog::SetFrameSyncSource(uint32_t (*source)()) {
    R().syncSource = source;
}

// Touches no Recorder state, so it can be called during a capture or replay.
bool Joylog::Validate(const void* data, size_t size, std::string& error) {
    return Parse(static_cast<const uint8_t*>(data), size, error, nullptr);
}

void Joylog::EndReplay(const std::string& reason) {
    Recorder& r = R();
    // Without a running replay this does nothing, so the last error is not overwritten.
    if (r.mode == Mode::Replaying) FinishReplay(r, reason);
}

namespace {

// Each finished file as two values: the whole frames before it (the frame it
// was finished on) and its serial.
class JoylogResourceLoadRecording final : public ResourceLoadRecording {
public:
    bool IsReplaying() override { return Joylog::IsReplaying(); }
    void NoteFinished(uint32_t serial) override {
        // Frame first, then serial: NextDue peeks at them in this order and TakeDue removes them
        // as a pair.
        Joylog::WriteValue(Joylog::Frames(), 32, JoylogChannel::ResourceLoads);
        Joylog::WriteValue(serial, 32, JoylogChannel::ResourceLoads);
    }
    // Only looks, so it keeps naming the same file until TakeDue is called. A file noted at frame
    // count 120 is held back while the replay's count is 119 and is due from 120 on.
    bool NextDue(uint32_t& serial) override {
        uint32_t frame = 0;
        const uint32_t now = Joylog::Frames();
        if (Joylog::PeekValue(32, JoylogChannel::ResourceLoads, 0, frame) && frame <= now &&
            Joylog::PeekValue(32, JoylogChannel::ResourceLoads, 1, serial))
            return true;
        // Passes that keep coming on one frame with nothing due are a loop
        // waiting for a file the recording finished later: the run has left
        // its recording (a recorded run never waited so), and the loop is
        // let go on live.
        const auto clock = std::chrono::steady_clock::now();
        // The first idle pass on a frame starts the clock, and a new frame starts it again. The
        // flag is needed besides the frame number because mIdleFrame begins at 0, which is also a
        // real frame count.
        if (now != mIdleFrame || !mIdle) {
            mIdleFrame = now;
            mIdle = true;
            mIdleSince = clock;
        } else if (clock - mIdleSince > kStuckWait) {
            mIdle = false;
            Joylog::EndReplay("a loop waits on frame " + std::to_string(now) +
                              " for a resource file the recording finished later");
        }
        return false;
    }
    // Call this after NextDue has returned true; with no pair left, the reads would end the replay
    // as exhausted.
    void TakeDue() override {
        Joylog::ReadValue(32, JoylogChannel::ResourceLoads);
        Joylog::ReadValue(32, JoylogChannel::ResourceLoads);
        // A file taken is progress, so the wait is timed afresh even on the same frame.
        mIdle = false;
    }
    void LeftRecording(const char* reason) override { Joylog::EndReplay(reason); }

private:
    static constexpr std::chrono::seconds kStuckWait{10};
    bool mIdle = false;
    uint32_t mIdleFrame = 0;
    std::chrono::steady_clock::time_point mIdleSince;
};

} // namespace

// One object for the whole process, since it holds the idle clock between passes.
ResourceLoadRecording& JoylogResourceLoads() {
    static JoylogResourceLoadRecording recording;
    return recording;
}
