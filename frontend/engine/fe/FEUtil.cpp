/*
 * Holds the engine's value helpers: packed colours, quaternions and matrices, text copies and a
 * growable 16-bit string. Matrices act on row vectors, with the translation in row 3, and the
 * multiply and transform functions share that convention. FEWideString owns its buffer and swaps
 * it through Replace, and its units with the top bit set are escape codes that become backslash
 * text when narrowed.
 */
#include "frontend/engine/fe/FEUtil.h"

#include "core/Hash.h"
#include "core/String.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
struct EscapeEntry {
    const char* name;
    uint16_t code;
};

// Codes are compared with bits 1-7 of the character cleared.
constexpr EscapeEntry kEscapes[] = {
    {"cmod", 0xC100}, {"cset", 0xC200}, {"cseta", 0xC300}, {"cadd", 0xC400}, {"wa", 0x8600},
    {"sr", 0x8700},   {"sg", 0x8800},   {"sb", 0x8900},    {"r", 0x8100},    {"g", 0x8200},
    {"b", 0x8300},    {"a", 0x8400},    {"w", 0x8500},
};
} // namespace

FEColor FEColor::FromPacked(uint32_t packed) {
    // For example, 0x80FF4020 gives b 32, g 64, r 255 and a 128.
    return FEColor{static_cast<int32_t>(packed & 0xFF), static_cast<int32_t>((packed >> 8) & 0xFF),
                   static_cast<int32_t>((packed >> 16) & 0xFF), static_cast<int32_t>(packed >> 24)};
}

uint32_t FEColor::ToPacked() const {
    auto clamp = [](int32_t v) -> uint32_t { return v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v); };
    uint32_t packed = clamp(b) | clamp(g) << 8 | clamp(r) << 16;
    if (a >= 0) packed |= clamp(a) << 24;
    return packed;
}

// For unit quaternions the product rotates by q first and then by p.
FEQuaternion FEQuaternionMultiply(const FEQuaternion& p, const FEQuaternion& q) {
    return FEQuaternion{
        p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
        p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

FEQuaternion QuaternionNormalize(const FEQuaternion& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero length would make the reciprocal infinite and the components NaN.
    if (len == 0.0f) return q;
    const float inv = 1.0f / len;
    return FEQuaternion{q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

char* FEStrDup(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

int FEStrCmpUpper(const char* a, const char* b) {
    return StrICmp(a, b);
}

uint32_t FEHashString(const char* text) {
    return StringHash(text);
}

uint32_t FEWideLen(const uint16_t* text) {
    uint32_t n = 0;
    if (text != nullptr)
        while (text[n] != 0)
            ++n;
    return n;
}

void FEWideCopy(uint16_t* destination, const uint16_t* source) {
    if (source == nullptr) {
        destination[0] = 0;
        return;
    }
    const uint32_t n = FEWideLen(source);
    // The count includes the terminator, so destination needs room for the length plus one.
    // memmove permits the two to overlap.
    std::memmove(destination, source, (n + 1) * sizeof(uint16_t));
}

FEWideString::~FEWideString() {
    delete[] mChars;
}

// Takes ownership of chars, which must come from new[]. The capacity leaves out the terminator, so
// the array holds capacity + 1 units.
void FEWideString::Replace(uint16_t* chars, uint32_t capacity) {
    delete[] mChars;
    mChars = chars;
    mCapacity = capacity;
}

void FEWideString::FromNarrow(const char* text) {
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0;
    auto* chars = new uint16_t[n + 1];
    for (uint32_t i = 0; i < n; ++i)
        chars[i] = static_cast<unsigned char>(text[i]);
    chars[n] = 0;
    Replace(chars, n);
}

void FEWideString::FromWide(const uint16_t* text) {
    const uint32_t n = FEWideLen(text);
    auto* chars = new uint16_t[n + 1];
    // Copying comes before Replace frees the old buffer, so text may point into this string.
    FEWideCopy(chars, text);
    Replace(chars, n);
}

void FEWideString::Copy(const FEWideString& other) {
    if (&other != this) FromWide(other.mChars);
}

// Grows the buffer while keeping the text, and returns the current length, not the capacity. It
// never shrinks: a length of 5 with capacity 5 and n = 10 allocates 11 units and returns 5.
uint32_t FEWideString::Reserve(uint32_t n) {
    const uint32_t length = GetLength();
    if (length < n && (mChars == nullptr || mCapacity < n)) {
        auto* chars = new uint16_t[n + 1];
        FEWideCopy(chars, mChars);
        Replace(chars, n);
    }
    return length;
}

void FEWideString::Assign(const uint16_t* text) {
    const uint32_t n = FEWideLen(text);
    // A buffer that is large enough is reused. Text lying inside this string is no longer than the
    // capacity, so it takes that path and is not freed before the copy.
    if (mChars == nullptr || mCapacity < n) {
        auto* chars = new uint16_t[n + 1];
        Replace(chars, n);
    }
    FEWideCopy(mChars, text);
}

uint32_t FEWideString::FormatEscape(char* destination, uint16_t c) {
    const uint16_t code = c & ~0x00FEu;
    for (const EscapeEntry& e : kEscapes) {
        if (e.code != code) continue;
        char text[16];
        // Unit 0xC180 matches the entry 0xC100 and yields cmod128 between backslashes, 9
        // characters. The copy into destination carries no terminator, and a null destination just
        // measures.
        const int n = std::snprintf(text, sizeof text, "\\%s%u\\", e.name, static_cast<unsigned>(c & 0xFF));
        if (destination != nullptr) std::memcpy(destination, text, static_cast<size_t>(n));
        return static_cast<uint32_t>(n);
    }
    return 0;
}

// Must apply the same top-bit test as ToNarrow, whose destination needs this length plus one byte.
// The units 0x41, 0xC180 and 0x42 count 1 + 9 + 1 = 11.
uint32_t FEWideString::NarrowLength() const {
    uint32_t n = 0;
    for (const uint16_t* p = mChars; p != nullptr && *p != 0; ++p)
        n += (*p & 0x8000) != 0 ? FormatEscape(nullptr, *p) : 1;
    return n;
}

void FEWideString::ToNarrow(char* destination) const {
    char* out = destination;
    for (const uint16_t* p = mChars; p != nullptr && *p != 0; ++p) {
        if ((*p & 0x8000) != 0)
            out += FormatEscape(out, *p);
        else
            *out++ = static_cast<char>(*p & 0xFF);
    }
    *out = '\0';
}

void Matrix4Identity(FEMatrix4* m) {
    std::memset(m, 0, sizeof *m);
    for (int i = 0; i < 4; ++i)
        m->m[i][i] = 1.0f;
}

// Expects a unit quaternion, as nothing is normalised here. A quarter turn about z, with z and w
// near 0.7071, sets m[0][1] to 1 and m[1][0] to -1, taking (1, 0, 0) to (0, 1, 0).
void FEQuaternionToMatrix(FEMatrix4* m, const FEQuaternion& q) {
    Matrix4Identity(m);
    m->m[0][0] = 1 - 2 * q.y * q.y - 2 * q.z * q.z;
    m->m[0][1] = 2 * q.x * q.y + 2 * q.z * q.w;
    m->m[0][2] = 2 * q.x * q.z - 2 * q.y * q.w;
    m->m[1][0] = 2 * q.x * q.y - 2 * q.z * q.w;
    m->m[1][1] = 1 - 2 * q.x * q.x - 2 * q.z * q.z;
    m->m[1][2] = 2 * q.y * q.z + 2 * q.x * q.w;
    m->m[2][0] = 2 * q.x * q.z + 2 * q.y * q.w;
    m->m[2][1] = 2 * q.y * q.z - 2 * q.x * q.w;
    m->m[2][2] = 1 - 2 * q.x * q.x - 2 * q.y * q.y;
}

void Matrix4TransformPoint(FEVector3* out, const FEMatrix4& m, const FEVector3& p) {
    // The copy lets out and p be the same point, as Matrix4TransformCorners passes them; otherwise
    // the new x would feed into y and z.
    const FEVector3 in = p;
    out->x = in.x * m.m[0][0] + in.y * m.m[1][0] + in.z * m.m[2][0] + m.m[3][0];
    out->y = in.x * m.m[0][1] + in.y * m.m[1][1] + in.z * m.m[2][1] + m.m[3][1];
    out->z = in.x * m.m[0][2] + in.y * m.m[1][2] + in.z * m.m[2][2] + m.m[3][2];
}

void Matrix4TransformCorners(const FEMatrix4& m, FEVector3 corners[4]) {
    for (int i = 0; i < 4; ++i)
        Matrix4TransformPoint(&corners[i], m, corners[i]);
}

// Computes b times a, which for row vectors applies b first and then a. Gathering the result in r
// allows out to be either input.
void FEMatrix4Multiply(FEMatrix4* out, const FEMatrix4& a, const FEMatrix4& b) {
    FEMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += b.m[i][k] * a.m[k][j];
            r.m[i][j] = s;
        }
    *out = r;
}

float Corners4MaxX(const FEVector3 c[4]) {
    return std::fmax(std::fmax(c[0].x, c[1].x), std::fmax(c[2].x, c[3].x));
}
float Corners4MinX(const FEVector3 c[4]) {
    return std::fmin(std::fmin(c[0].x, c[1].x), std::fmin(c[2].x, c[3].x));
}
float Corners4MaxY(const FEVector3 c[4]) {
    return std::fmax(std::fmax(c[0].y, c[1].y), std::fmax(c[2].y, c[3].y));
}
float Corners4MinY(const FEVector3 c[4]) {
    return std::fmin(std::fmin(c[0].y, c[1].y), std::fmin(c[2].y, c[3].y));
}

// Returns the length from before scaling; a zero vector stays as it is and returns 0.
float Vector2Normalize(FEVector2* v) {
    const float len = std::sqrt(v->x * v->x + v->y * v->y);
    if (len != 0.0f) {
        v->x /= len;
        v->y /= len;
    }
    return len;
}

bool FEVector3Near(const FEVector3& a, const FEVector3& b) {
    return std::fabs(a.x - b.x) <= 1e-6f && std::fabs(a.y - b.y) <= 1e-6f && std::fabs(a.z - b.z) <= 1e-6f;
}

bool FEColorNear(const FEColor& a, const FEColor& b) {
    return std::abs(a.b - b.b) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.r - b.r) <= 1 &&
           std::abs(a.a - b.a) <= 1;
}

int WrapIndex(int v, int n) {
    // A non-negative v wraps by remainder, so 7 with n = 3 gives 1, and the test on n avoids
    // dividing by zero.
    if (v >= 0) return n > 0 ? v % n : 0;
    if (n < 2) return 0;
    return n - ((-v) % n);
}
