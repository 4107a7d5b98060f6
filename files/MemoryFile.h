#pragma once
// Memory files: an in-memory image holding byte ranges of named files. While
// an image is registered, opening one of its names reads from the image: a
// read that lies inside a range the image holds is copied from memory, any
// other read of that file goes to the file on disk. The image layout is
// described in files/FORMATS.md ("Memory-file images").
//
// Registration turns each entry's offset word into the address of its bytes
// in place; unregistration turns it back, so an image may be registered again.
// The list is guarded by a lock, so reads on the queued-file thread may copy
// from an image while the game thread registers or unregisters another.
#include <cstdint>

struct MemoryFileHeader {
    uint32_t Magic;      // kMemoryFileMagic
    uint32_t NumEntries; // entries right after the header
    uint32_t Registered; // 0 in the file; 1 while registered (offsets are addresses)
    uint32_t Reserved;   // 0
};
static_assert(sizeof(MemoryFileHeader) == 16, "the memory-file header is 16 bytes");

struct MemoryFileEntry {
    uint32_t NameHash;   // MemoryFileNameHash of the file's name
    uint32_t Data;       // offset of the bytes in the image; their address while registered
    uint32_t Size;       // bytes held
    uint32_t FileOffset; // where those bytes lie in the named file
    uint32_t FileSize;   // the named file's whole size
};
static_assert(sizeof(MemoryFileEntry) == 20, "a memory-file entry is 20 bytes");

constexpr uint32_t kMemoryFileMagic = 0x464D454Du; // "MEMF"
constexpr int kMaxMemoryFiles = 16;

// The key under which an image names a file: the case-folding string hash of
// the name with "/" taken as "\" (so "Global/x.bin" and "GLOBAL\X.BIN" agree).
uint32_t MemoryFileNameHash(const char* name);

// Checks the image (size bytes) and links it into the list. False, with the
// image untouched, when it is damaged (bad magic, a table or a range outside
// the image, a range outside its file), already registered, or the list is
// full.
bool RegisterMemoryFile(void* image, uint32_t size);
// Unlinks a registered image and restores its offsets. False when the image
// is not registered.
bool UnregisterMemoryFile(void* image);

// The whole size of the named file when a registered image holds any range of
// it.
bool FindMemoryFile(uint32_t nameHash, uint32_t* fileSize);
// Copies [offset, offset + size) of the named file into dest when one
// registered range holds all of it; false otherwise (nothing copied).
bool ReadMemoryFile(uint32_t nameHash, uint64_t offset, void* dest, uint32_t size);
