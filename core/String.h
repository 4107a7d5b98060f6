#pragma once
// Text routines and number parsing. Texts are zero-terminated 8-bit strings;
// "ignoring case" folds ASCII a-z to upper case (so '_' sorts after the
// letters). Characters are compared as unsigned bytes. Bounded routines never
// write past the size they are given.
#include <cstdint>

// Length of a text; 0 for null.
int StrLen(const char* text);

// Length of a 16-bit text; 0 for null.
int WStrLen(const uint16_t* text);
int WStrLen(const char16_t* text);

// Copies source with its terminator; returns destination. A null source
// copies an empty text; a null destination writes nothing.
char* StrCpy(char* destination, const char* source);

// Copies at most n characters, stopping after the terminator; no terminator is
// added when the limit is reached. A null source counts as an empty text.
char* StrNCpy(char* destination, const char* source, int n);

// Copies at most size - 1 characters and always terminates. A null source or a
// size of 1 gives an empty text; a size of 0 or less writes nothing.
char* StrCpyTruncate(char* destination, const char* source, int size);

// Writes a followed by b into destination (either may be destination itself);
// returns destination. Null texts count as empty.
char* StrConcat(char* destination, const char* a, const char* b);

// The difference of the first differing characters, 0 when equal. Two nulls
// are equal and null sorts first.
int StrCmp(const char* a, const char* b);
// The same with a-z folded to upper case.
int StrICmp(const char* a, const char* b);
// Compares at most n characters (0 for n <= 0); null-safe as StrCmp.
int StrNCmp(const char* a, const char* b, int n);
int StrNICmp(const char* a, const char* b, int n);
// True when the texts are equal ignoring case (two nulls are equal).
bool StringsEqualNoCase(const char* a, const char* b);

// The first occurrence of part in text, or null (also for a null text or
// part). An empty part is found at the start.
char* StrStr(const char* text, const char* part);

// The first occurrence of the character, the terminator included (character
// 0 finds it); null when absent or for a null text.
char* StrChr(const char* text, int character);

// Converts a-z to upper case in place; returns text.
char* StrToUpper(char* text);

// Parses "0x" hexadecimal (digits up to the first non-digit) or an optionally
// signed decimal integer after optional leading blanks. Parsing stops at the
// first character that does not fit; overflow wraps modulo 2^32; null, empty
// or no digits give 0. A sign may also precede "0x".
int StrToInt(const char* text);

// Parses an optionally signed decimal with fraction and e/E exponent after
// optional leading blanks; the valid prefix is converted (rounded to nearest)
// and anything after it is ignored. Null or no digits give 0.
float StrToFloat(const char* text);
