#pragma once
// A UCS-2 text file read whole and cut into lines: a byte-swapped file (mark
// 0xFFFE) is swapped, every CR and LF becomes a terminator and the last
// character is forced to 0. An empty or odd-sized file gives no lines.
#include <cstdint>

class UCS2TextFile {
public:
    UCS2TextFile() = default;
    ~UCS2TextFile();
    UCS2TextFile(const UCS2TextFile&) = delete;
    UCS2TextFile& operator=(const UCS2TextFile&) = delete;

    // False when the file cannot be read or holds no lines.
    bool Load(const char* name);
    bool LoadFromMemory(const void* bytes, uint32_t size);

    // The first line (after a leading 0xFEFF), or null.
    const uint16_t* FirstLine();
    // The line after the current one, skipping empty lines; null at the end.
    const uint16_t* NextLine();
    // Cuts every line at the first run of spaces after a non-space character
    // once width characters have been reached, again for each piece.
    void Wrap(uint32_t width);

private:
    void Release();
    uint16_t* mChars = nullptr;
    uint32_t mCount = 0;
    uint32_t mCurrent = 0;
};
