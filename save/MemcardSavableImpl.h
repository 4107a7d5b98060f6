#pragma once
// The save container writer, reader and verifier of the profile and career
// data blocks.
#include <cstdint>

namespace QZ::Memcard {

class MemcardSavableImpl {
public:
    explicit MemcardSavableImpl(int fileKind) : mFileKind(fileKind) {}
    virtual ~MemcardSavableImpl() = default;

    virtual uint32_t HeaderSize() const;
    virtual uint32_t DataSize() const;
    virtual int FileKind() const { return mFileKind; }

    // Builds the container of every registered record of the file kind in a
    // data block of DataSize bytes and returns the chunk-area length, or -1
    // when the records do not fit (the block must then not be stored).
    int32_t Write(uint8_t* data);
    // Loads the registered records from a data block of DataSize bytes.
    // Failures set gMemcardLoadAborted; records whose chunk does not match or
    // whose load fails keep their values.
    void Read(uint8_t* data, uint32_t savedLength);
    // 0 when the signature and the record count agree, else 1.
    int Verify(const uint8_t* data) const;
    // Every record's defaults, unless the manager's do-not-default flag is set.
    void DefaultAll();

private:
    int mFileKind;
};

// Whether a loaded header may be used: header version 1 and a valid game
// version. Records the game version in gLastHeaderGameVersion.
bool CheckHeader(uint32_t headerVersion, int32_t gameVersion);

} // namespace QZ::Memcard
