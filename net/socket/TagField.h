#pragma once
// Tag fields: small records as a zero-terminated text of name=value entries,
// one per line. Names compare without regard to ASCII case; values end at a
// blank or control byte unless they are enclosed in double quotes; text
// values escape control bytes, '"', '%', '=' and 127 as %xx; numbers are
// decimal (readers also take '$' hexadecimal and a leading '+'); byte
// blocks are '$' and two hexadecimal digits per byte.
//
// Every routine works in place on the caller's buffer of the stated
// capacity and never allocates.
#include <cstdint>

// Writers: each removes an existing entry of the same name, appends the new
// one at the end followed by a line feed, and returns the new text length,
// or -1 when the entry does not fit (the text is then left without it).
int32_t TagFieldSetNumber(char* text, int32_t capacity, const char* name, int32_t value);
// A null value deletes the entry and returns 0.
int32_t TagFieldSetString(char* text, int32_t capacity, const char* name, const char* value);
int32_t TagFieldSetBinary(char* text, int32_t capacity, const char* name, const void* bytes, int32_t count);
// The first step of the writers: the position where a value of valueRoom
// bytes is to be written, or null. A null name empties the text and returns
// its start.
char* TagFieldSetupAppend(char* text, int32_t capacity, const char* name, int32_t valueRoom);

// Readers. A null value pointer stands for an absent entry.
const char* TagFieldFind(const char* text, const char* name);
int32_t TagFieldGetNumber(const char* value, int32_t defaultValue);
uint32_t TagFieldGetAddress(const char* value, uint32_t defaultValue);
// Unescaped value (quotes removed) cut to size - 1 bytes; the length
// written. A null buffer gives the whole value's length. With a null value
// the default is copied; -1 when that is null too, or when a value is
// present and size is 0 or less.
int32_t TagFieldGetString(const char* value, char* buffer, int32_t size, const char* defaultText);
// The value as written (quotes and escapes kept).
int32_t TagFieldGetRaw(const char* value, char* buffer, int32_t size, const char* defaultText);
// The value of the next entry at or after position, its name copied into
// the buffer (cut to size - 1); null when no entry follows.
const char* TagFieldNextToken(const char* position, char* name, int32_t size);
// 0, or -1 when there is no such entry.
int32_t TagFieldDelete(char* text, const char* name);

// '$' and eight lower-case hexadecimal digits of the address stored in
// network order at address (10.0.0.1 gives $0a000001) into a buffer of at
// least 10 bytes. 0 when the pointer is null or not 4-byte aligned, else 1.
int32_t FormatAddressHex(char* buffer, const uint32_t* address);
// Reads the hexadecimal number after the first character of the text and
// stores it in network order: 9, or 0 when size is below 4.
int32_t ParseAddressHex(void* address, int32_t size, const char* text);
