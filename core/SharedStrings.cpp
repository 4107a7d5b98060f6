/*
 * Keeps one counted copy of each distinct text in a chained hash table. Every copy is a single
 * allocation, a header with the text behind it, and callers hold only the pointer to the text.
 * Adding finds a copy by content through its bucket, while releasing and counting search all
 * chains by address, so their cost grows with the number of live copies.
 */
#include "core/SharedStrings.h"

#include "core/Console.h"
#include "core/FastMem.h"

#include <cstdint>
#include <cstring>

namespace {

struct Entry {
    Entry* Next;
    uint32_t Hash;
    int References;
    uint32_t Length;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

constexpr uint32_t kBuckets = 256;
Entry* gBuckets[kBuckets] = {};

// This is 32-bit FNV-1a. Bytes are taken as unsigned so that the hash does not depend on whether
// char is signed.
uint32_t HashText(const char* text, size_t length) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    return h;
}

// The extra byte is the terminator. Release recomputes this size from the stored Length, so Length
// must stay as Add set it.
size_t EntryBytes(uint32_t length) {
    return sizeof(Entry) + length + 1;
}

// The link that points at the entry whose text is the given copy. Found by
// address alone, so a pointer that is no shared copy (or no longer one) is
// never read.
Entry** FindShared(const char* shared) {
    // Taking the head by reference makes &head the table's own link, so the first entry of a chain
    // is unlinked like any other.
    for (Entry*& head : gBuckets) {
        for (Entry** link = &head; *link != nullptr; link = &(*link)->Next)
            if ((*link)->Text() == shared) return link;
    }
    return nullptr;
}

} // namespace

const char* SharedStrings::Add(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    const uint32_t hash = HashText(text, length);
    Entry*& bucket = gBuckets[hash % kBuckets];
    for (Entry* e = bucket; e != nullptr; e = e->Next) {
        // The length test also keeps memcmp within both texts.
        if (e->Hash == hash && e->Length == length && std::memcmp(e->Text(), text, length) == 0) {
            ++e->References;
            return e->Text();
        }
    }
    Entry* e = static_cast<Entry*>(FastMemAlloc(EntryBytes(static_cast<uint32_t>(length)), "SharedString"));
    e->Next = bucket;
    e->Hash = hash;
    e->References = 1;
    e->Length = static_cast<uint32_t>(length);
    std::memcpy(e->Text(), text, length + 1);
    bucket = e;
    return e->Text();
}

void SharedStrings::Release(const char* shared) {
    if (shared == nullptr) return;
    Entry** link = FindShared(shared);
    if (link == nullptr) {
        ConsolePrintf("ReleaseSharedString: %p is not a shared string\n", static_cast<const void*>(shared));
        return;
    }
    Entry* e = *link;
    if (--e->References > 0) return;
    *link = e->Next;
    FastMemFree(e, EntryBytes(e->Length), "SharedString");
}

int SharedStrings::GetReferenceCount(const char* shared) {
    if (shared == nullptr) return 0;
    Entry** link = FindShared(shared);
    return link != nullptr ? (*link)->References : 0;
}
