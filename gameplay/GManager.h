#pragma once
// The gameplay manager's saved state: the career state the gameplay layer
// keeps between sessions, written into and read from one fixed-size save
// block, and its run-time state.
#include <cstdint>

class GManager {
public:
    static constexpr uint32_t kSaveBlockSize = 65536;
    // Head of the block: magic, version, length of the state that follows.
    static constexpr uint32_t kSaveBlockMagic = 0x42535047; // "GPSB"
    static constexpr uint32_t kSaveBlockVersion = 1;
    static constexpr uint32_t kHeadSize = 16;
    static constexpr uint32_t kStateSize = kSaveBlockSize - kHeadSize;

    static GManager& Get();

    // Writes the save block into a buffer of exactly kSaveBlockSize bytes.
    void WriteSaveBlock(void* buffer, uint32_t size) const;
    // Takes a save block in; false (nothing changed) for a block of another
    // size, magic or version, or whose state length does not fit.
    bool ReadSaveBlock(const void* buffer, uint32_t size);
    // Clears the run-time state.
    void ResetState();

    // The saved career state (kStateSize bytes).
    uint8_t* SavedState() { return mSaved; }
    const uint8_t* SavedState() const { return mSaved; }
    // Run-time state: counts races started since the last reset.
    uint32_t RunCounter() const { return mRunCounter; }
    void CountRun() { ++mRunCounter; }

private:
    friend void ResetGameplaySaveState();
    uint8_t mSaved[kStateSize] = {};
    uint32_t mRunCounter = 0;
};

// Resets the gameplay layer's saved career state.
void ResetGameplaySaveState();
