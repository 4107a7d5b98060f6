#pragma once
// The transfer interface of a damage image (a memory image of the rig's
// records: a 20-byte header, the rig's definition and core blocks, the data
// section the records live in and one relocation word per pointer) and its
// reading side. AttachSystemInPhysics::TransferImage is the one traversal
// that knows the layout: the loader runs it with MemImageLoadObj, the image
// writer (physics/damage/writers) with a writing implementation whose
// BeginData answers true.
//
// Relocation words: 0 is a null pointer, v the data-section start + v - 1.
//
// The reader checks what the traversal leans on before it is used: every
// block copy and relocation word inside the image, every resolved pointer
// inside the data section and every record the traversal reaches through a
// pointer whole inside it and on a 4-byte boundary (Holds). The first failure
// stops the traversal.
#include <cstdint>

class MemImageInterface {
public:
    enum Mode : int32_t { kBlocks = 0, kData = 1, kPointers = 2 };

    virtual ~MemImageInterface() = default;
    virtual void Begin() { mMode = kBlocks; }
    // True when the data section is to be transferred record by record (the
    // writing side); a reader skips it.
    virtual bool BeginData() {
        mMode = kData;
        return true;
    }
    virtual void BeginPointers() { mMode = kPointers; }
    virtual void End() {}
    // Blocks: the bytes at data; data section: a record's bytes; pointers: one
    // relocation word per 4 bytes at data. Nothing for null data or no bytes.
    virtual void Transfer(void*, uint32_t) {}
    virtual void Align(uint32_t) {}
    virtual uint32_t GetPosition() { return 0; }
    // Whether an array's owns-storage flag is cleared after its relocation.
    virtual bool ReleasesStorage() { return true; }
    // Whether the record [p, p + bytes) lies whole in storage the traversal
    // may use; with a null p, whether bytes is 0.
    virtual bool Holds(const void*, uint64_t) { return true; }
    virtual bool HasFailed() const { return false; }

    int32_t GetMode() const { return mMode; }

protected:
    int32_t mMode = kBlocks;
};

// Reads the image the reader was pointed at. One load runs at a time: the
// image's base, cursor and end are the reader's globals.
class MemImageLoadObj final : public MemImageInterface {
public:
    struct Header {
        uint32_t words[5];
    };
    static constexpr uint32_t kHeaderSize = 20;

    // Points the reader at a loaded block of `size` bytes: cursor 0, the end
    // of the image 8 bytes behind header word 1. False (and the reader not
    // pointed) when the block cannot hold the header, or the image does not
    // fit in the block, or its data section does not fit in the image, or
    // another load is in progress.
    static bool SetImage(const void* block, uint32_t size, const char** why = nullptr);
    static bool IsLoadInProgress();

    MemImageLoadObj() = default;
    // Clears the reader's in-progress flag.
    ~MemImageLoadObj() override;

    void Begin() override;
    bool BeginData() override;
    void Transfer(void* data, uint32_t bytes) override;
    void Align(uint32_t n) override;
    uint32_t GetPosition() override;
    bool Holds(const void* p, uint64_t bytes) override;
    bool HasFailed() const override { return mFailed; }

    const Header& GetHeader() const { return mHeader; }
    const uint8_t* GetDataStart() const { return mData; }
    uint32_t GetDataSize() const { return mHeader.words[3]; }
    // Why the traversal was stopped (null while nothing failed).
    const char* GetFailure() const { return mWhy; }
    void Fail(const char* why);

private:
    Header mHeader{};
    const uint8_t* mData = nullptr;
    bool mFailed = false;
    const char* mWhy = nullptr;
};
