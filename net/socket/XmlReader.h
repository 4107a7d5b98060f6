#pragma once
// A read-only XML path reader over a zero-terminated text, enough for the
// answers of Internet gateways. Nothing is allocated or changed; every
// routine stops at the terminating zero.
#include <cstdint>

// Finds an element by a path of names separated by '.'; "%*" in a name
// matches any run of characters up to the character that follows it in the
// path ("%*:Envelope" matches any namespace prefix). A path starting with
// '.' searches inside the element at position; otherwise among the siblings
// from position on. Processing instructions, comments and declarations are
// skipped; the search ends at a closing tag. Returns the element's '<', or
// null.
const char* XmlFind(const char* position, const char* path);

// The next element after element with the same name, or null.
const char* XmlNextSibling(const char* element);

// The first non-blank position after the element at position (with all that
// it nests), or null at the end of the text.
const char* XmlSkipElement(const char* position);

// The position after the element's start tag, or null for an empty element
// ("<a/>") or an unterminated start tag.
const char* XmlElementContent(const char* element);

// Decodes the entity whose '&' is at text into *out and returns the position
// after it: "&#x" hexadecimal, "&#" decimal, or amp, apos, quot, lt, gt, the
// closing ';' optional. Anything else gives '~' and consumes only the '&';
// so does a character code of 0 or above 255.
const char* XmlDecodeEntity(const char* text, char* out);

// Copies the element's text into buffer: leading blanks skipped, entities
// decoded, CDATA sections copied unchanged, ending at the next '<', cut to
// size - 1 characters, trailing blanks removed, always terminated. A null
// or empty element copies defaultText. Returns the length, or -1 without a
// buffer or with a size below 1.
int XmlGetText(const char* element, char* buffer, int size, const char* defaultText);

// The element's content as a signed decimal number (one leading '+' or '-');
// defaultValue for a null or empty element or content without digits.
int32_t XmlGetNumber(const char* element, int32_t defaultValue);

// The element's dotted IPv4 content as a 32-bit number, first part in the
// top byte; defaultValue for a null or empty element, a part without digits
// or above 255, or one of the first three parts not followed by '.'.
uint32_t XmlGetAddress(const char* element, uint32_t defaultValue);
