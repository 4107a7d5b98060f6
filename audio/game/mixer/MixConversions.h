#pragma once
// The dynamic mixer's units and their fixed-table conversions: 15-bit
// linear levels (0..0x7fff, 0x7fff unity), millibels (0 unity, -10000
// silence), cents (pitch ratios as ratio x 4096) and the level-shaping
// curves that turn a 15-bit input into a 15-bit level.
#include <cstdint>

namespace Zandrel {

constexpr int kUnity = 0x7fff;
constexpr int kSilenceMB = -10000;

// Millibels to a 15-bit level: 0 (and above) gives 0x7fff; otherwise with
// n = -mB - 1 the level is T[n mod 602] >> (n / 602), T[k] being
// 32768 x 10^(-(k+1)/2000) rounded (T[601] = 16384); levels below 50 are 0.
int MBToLinear(int mB);
// A 15-bit level to millibels: 0 gives -10000; otherwise -602 x (i + 1) +
// L[m], i counting the clear bits above the highest set bit from bit 14
// and m the nine bits below it (missing low bits read as ones),
// L[m] = 2000 x log10(1 + m / 512) rounded; never below -10000.
int LinearToMB(int linear);
// 2^(cents / 1200) x 4096, by whole octaves, semitones and cents.
int CentsToRatio4096(int cents);
float CentsToRatio(int cents);
// The cents of a pitch ratio (through the level conversion).
int RatioToCents(float ratio);

// Level shaping of a 15-bit input (clamped to 0..0x7fff) by curve type:
// 0 a falling quarter cosine, 4 its mirror (falling, 1 - sine), 2 and 6
// their squares, 8 the falling line; each odd type is the type below it
// applied to 0x7fff - x. Types 10 and above give 0.
int LevelShape(int type, int x);
// The same in millibels: values below -9600 become -10000; an odd type is
// the negated millibels of the type below it at x.
int LevelShapeMB(int type, int x);

} // namespace Zandrel
