#pragma once
// Conversions between the string files' packed 8-bit text, plain 8-bit text,
// UTF-8 and the UCS-2 text of front-end strings.
//
// Packed text: bytes below 0x80 are themselves. For a byte b of 0x80 or
// more, map[b] of the packed-text table is a UCS-2 character (128 or more),
// a page p (1-127) whose character is map[p * 128 + (d - 128)] for the next
// byte d (0x80 or more), or 0: the byte stands for itself. Without a table
// every byte stands for itself.
#include <cstdint>

// The packed-text table in use (null: none) and its entry count.
void SetPackedTextTable(const uint16_t* map, uint32_t count);
const uint16_t* GetPackedTextTable(uint32_t* count);

// Unpacks into at most count UCS-2 characters, the terminator included; a
// character that cannot be decoded (a map index past the table, a page
// without a valid second byte) becomes '_'. False when count is 0.
bool PackedToUSC2(uint16_t* destination, uint32_t count, const char* text);
// Packs UCS-2 text into at most size bytes, the terminator included:
// U+FF80-U+FFFF are reduced by 0xFF00 first; characters the table lacks are
// skipped. Without a table characters below 256 are written as themselves.
void USC2ToPacked(char* destination, uint32_t size, const uint16_t* text);

// Widens every byte, the terminator included.
void AsciiToUCS2(uint16_t* destination, const char* text);
// Keeps only characters below 256, at most size - 1 of them, terminated.
void UCS2ToAscii(char* destination, uint32_t size, const uint16_t* text);
// Decodes one-, two- and three-byte sequences into at most count - 1
// characters and a terminator; an undecodable lead byte is copied as itself.
// False when a byte could not be decoded.
bool UTF8ToUCS2(uint16_t* destination, uint32_t count, const char* text);
