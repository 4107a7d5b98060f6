#pragma once
// The printf engine. Every formatted text of the program (FormatString and
// its variants, ConsolePrintf, FEHashFormat) goes through this one engine.
//
// Conversions: %d %i %u %o %x %X %c %s %p %f %F %e %E %g %G %%, with the
// flags '-', '+', ' ', '#', '0', a width and a precision (either may be '*'),
// and the length modifiers hh, h, l, ll, q, j, t, L, I, I32 and I64 (l is 32
// bits in this build; I64, ll, q and j read 64-bit integers; L reads a long
// double and formats it at double precision). %ls reads 16-bit text and
// writes characters above 0xFF as '?'. %p writes "0x" and lower-case
// hexadecimal digits, "(nil)" for null; %s writes "(null)" for null. Floats
// are converted exactly and rounded to nearest (ties to even), as the C
// library does. %n is not supported (it writes through an argument): like any
// unknown conversion its text is copied literally and no argument is taken.
//
// Extensions:
//  - %v3: a pointer to three floats (a vector's x, y, z), written as
//    "(x, y, z)" where each component is formatted as %f with the flags,
//    width and precision given (so "%.2v3" writes "(1.00, -2.50, 0.00)");
//    a null pointer writes "(null)".
//  - %z: a 32-bit 16.16 fixed-point number (an int), written as %f of
//    value / 65536 with the flags, width and precision given ("%.3z" of
//    0x18000 writes "1.500"). Since 'z' is this conversion, the C size
//    modifier 'z' does not exist here (size_t is 32 bits: use no modifier).
//  - the '$' flag: the number formatter's separators (SetNumberFormat) are
//    used. For d, i and u the group separator goes between every group of
//    group-size digits counted from the right ("%$d" of -1234567 writes
//    "-1,234,567" in the default format); for f, F, %z, %v3, and g, G when
//    they choose fixed notation, the integer digits are grouped the same way
//    and the decimal point is the formatter's. Grouping applies for group
//    sizes 1 to 127 only.
#include <cstdarg>

// Formats into a buffer of unbounded size; returns the characters written
// (without the terminator). A null buffer writes nothing and returns 0.
int FormatString(char* buffer, const char* format, ...);
int VFormatString(char* buffer, const char* format, va_list args);

// Formats at most size - 1 characters and always terminates (nothing is
// written for a size of 0 or less); returns the characters written, at most
// size - 1, without the terminator.
int FormatStringN(char* buffer, int size, const char* format, ...);
int VFormatStringN(char* buffer, int size, const char* format, va_list args);

// Formats to a writer function that receives the text in pieces (never
// terminated); returns the total length. Used by the console print routine.
using FormatWriteFunction = void (*)(void* context, const char* text, int length);
int VFormatStringToWriter(FormatWriteFunction write, void* context, const char* format, va_list args);

// Sets the number formatter's separators from a four-byte record {decimal
// point, group separator, group size, unused}: the decimal point is the low
// byte of the record's first word. The default is {'.', ',', 3}. A null record
// changes nothing.
void SetNumberFormat(const void* record);
