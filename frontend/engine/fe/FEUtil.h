#pragma once
// Strings, wide text and small vector and matrix helpers of the front-end
// engine.
#include "frontend/engine/fe/FETypes.h"

#include <cstdint>

// An owned copy of the string (new[]); null for null.
char* FEStrDup(const char* text);
// Compares with a-z taken as upper case: the difference of the first
// differing characters, 0 when equal.
int FEStrCmpUpper(const char* a, const char* b);
// The front end's hash without case folding (-1 for null).
uint32_t FEHashString(const char* text);

// Length of a zero-terminated UCS-2 string (0 for null).
uint32_t FEWideLen(const uint16_t* text);
// Copies a zero-terminated UCS-2 string; a null source writes an empty one.
void FEWideCopy(uint16_t* destination, const uint16_t* source);

// An owned UCS-2 buffer with its terminator; capacity counts characters
// without the terminator.
class FEWideString {
public:
    FEWideString() = default;
    ~FEWideString();
    FEWideString(const FEWideString&) = delete;
    FEWideString& operator=(const FEWideString&) = delete;

    void FromNarrow(const char* text);
    void FromWide(const uint16_t* text);
    void Copy(const FEWideString& other);
    // Grows to hold n characters when the text is shorter than n (keeping the
    // text); returns the current length.
    uint32_t Reserve(uint32_t n);
    // Copies the text with its terminator, growing when needed.
    void Assign(const uint16_t* text);
    // Writes the text as 8-bit characters; escape characters (bit 15 set) are
    // written as "\name<low byte>\" or dropped when unknown. Zero-terminated;
    // the destination must hold NarrowLength() + 1 bytes.
    void ToNarrow(char* destination) const;
    uint32_t NarrowLength() const;

    const uint16_t* GetChars() const { return mChars; }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetLength() const { return FEWideLen(mChars); }

    // Writes one escape character as text; returns the bytes written (0 when
    // the escape is unknown). Null destination only measures.
    static uint32_t FormatEscape(char* destination, uint16_t c);

private:
    void Replace(uint16_t* chars, uint32_t capacity);
    uint16_t* mChars = nullptr;
    uint32_t mCapacity = 0;
};

// 4x4 matrices, row-major for row vectors, translation in the fourth row.
struct FEMatrix4 {
    float m[4][4];
};

void Matrix4Identity(FEMatrix4* m);
// The rotation matrix of a quaternion (no translation).
void FEQuaternionToMatrix(FEMatrix4* m, const FEQuaternion& q);
// out = (x, y, z, 1) × M, without the fourth column.
void Matrix4TransformPoint(FEVector3* out, const FEMatrix4& m, const FEVector3& point);
void Matrix4TransformCorners(const FEMatrix4& m, FEVector3 corners[4]);
// out = B × A.
void FEMatrix4Multiply(FEMatrix4* out, const FEMatrix4& a, const FEMatrix4& b);

float Corners4MaxX(const FEVector3 corners[4]);
float Corners4MinX(const FEVector3 corners[4]);
float Corners4MaxY(const FEVector3 corners[4]);
float Corners4MinY(const FEVector3 corners[4]);

// Scales to unit length and returns the former length.
float Vector2Normalize(FEVector2* v);
bool FEVector3Near(const FEVector3& a, const FEVector3& b);
bool FEColorNear(const FEColor& a, const FEColor& b);

// v mod n for v >= 0; for v < 0, n - (-v mod n) when n >= 2, else 0.
int WrapIndex(int v, int n);
