#pragma once
// Interned, reference-counted copies of texts (file and pack names). Equal
// texts (byte for byte) share one copy; each Add takes a reference and each
// Release drops one, the copy going at zero. Game thread only.

namespace SharedStrings {
// The shared copy of text with one more reference; null for null.
const char* Add(const char* text);
// Drops one reference of a shared copy returned by Add; anything else
// (including null) is ignored.
void Release(const char* shared);
// References held on a shared copy; 0 when it is not one.
int GetReferenceCount(const char* shared);
} // namespace SharedStrings

inline const char* AddSharedString(const char* text) {
    return SharedStrings::Add(text);
}
inline void ReleaseSharedString(const char* shared) {
    SharedStrings::Release(shared);
}
