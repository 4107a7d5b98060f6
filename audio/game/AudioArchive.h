#pragma once
// The archive holder game speech reads its data through: archive files
// added to the middleware's "big:" device (created and mounted by the
// audio-core wrapper), their entries read whole into audio memory.
#include <cstdint>

namespace xj::core {
class BigHandler;
}

class AudioArchive {
public:
    AudioArchive() = default;
    ~AudioArchive() { Close(); }
    AudioArchive(const AudioArchive&) = delete;
    AudioArchive& operator=(const AudioArchive&) = delete;

    // Adds the archive file to the device; false when there is no device or
    // the archive cannot be read (nothing changes then).
    bool Open(const char* fileName);
    // Removes the archive from the device.
    void Close();
    bool IsOpen() const { return mArchive != 0; }
    // Reads an entry into a new block of audio memory (freed with AudioFree);
    // false, with nothing allocated, when the entry is unknown, too large or
    // cannot be read.
    bool Read(const char* entryName, void** block, uint32_t* size);
    // Where an entry lies in the archive file; false when it is unknown.
    bool Locate(const char* entryName, uint64_t* offset, uint64_t* size) const;
    const char* FileName() const { return mFileName; }

    // The device the holder uses (set by the audio-core wrapper; null: none).
    static void SetHandler(xj::core::BigHandler* handler);
    static xj::core::BigHandler* GetHandler();

private:
    uint32_t mArchive = 0;
    char mFileName[260] = {};
};
