/*
 * Answers queries on XML by scanning the caller's null-terminated text in place, with no tree and
 * no allocation. An element is a pointer to the '<' of its start tag, and null stands for "not
 * found". The search functions accept null and pass it on, so their results can be nested without
 * checks in between, and the getters turn it into the caller's default. Searching rests on
 * stepping over whole elements to reach siblings and on entering an element's content to go one
 * level down. Each call scans afresh and keeps no state.
 */
#include "net/socket/XmlReader.h"

#include <cstring>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool StartsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Position after the first occurrence of terminator, or null.
const char* After(const char* text, const char* terminator) {
    const char* found = strstr(text, terminator);
    return found ? found + strlen(terminator) : nullptr;
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// Position of the '>' ending the tag that starts at p, with quoted
// attribute values passed over; null when the text ends first.
const char* TagEnd(const char* p) {
    char quote = 0;
    // The first step passes the '<', so p must not be at the end of the text. The quote state
    // keeps a '>' inside a value, as in <a t="x>y">, from ending the tag.
    for (++p; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            return p;
        }
    }
    return nullptr;
}

// Markup that is not an element: comment, CDATA, processing instruction or
// declaration. Returns the position after it, or null when it is unterminated.
const char* SkipOther(const char* p) {
    // The search starts behind the opening mark so that the two cannot overlap: "<!-->" does not
    // count as a complete comment.
    if (StartsWith(p, "<!--")) return After(p + 4, "-->");
    if (StartsWith(p, "<![CDATA[")) return After(p + 9, "]]>");
    if (StartsWith(p, "<?")) return After(p + 2, "?>");
    const char* end = TagEnd(p);
    return end ? end + 1 : nullptr;
}

bool IsOther(const char* p) {
    return p[0] == '<' && (p[1] == '!' || p[1] == '?');
}

// The terminator counts as an end, so loops over a name stop at the end of cut-off text; '/' ends
// the name in "<a/>".
bool IsNameEnd(char c) {
    return c == '\0' || IsBlank(c) || c == '>' || c == '/';
}

// Does the name of the element at tag match the path segment [seg, segEnd)?
bool NameMatches(const char* tag, const char* seg, const char* segEnd) {
    const char* n = tag + 1;
    while (seg < segEnd) {
        // "%*" passes over name characters up to the first one equal to the character after it, or
        // to the end of the name when it comes last. There is no second try further on: "a%*c"
        // matches "abc" but not "abcac".
        if (seg[0] == '%' && seg + 1 < segEnd && seg[1] == '*') {
            seg += 2;
            const char stop = seg < segEnd ? *seg : '\0';
            while (!IsNameEnd(*n) && *n != stop)
                ++n;
            continue;
        }
        if (IsNameEnd(*n) || *n != *seg) return false;
        ++n;
        ++seg;
    }
    return IsNameEnd(*n);
}

// The next element start tag from p among siblings, or null at a closing
// tag or the end of the text. Text between elements is passed over.
const char* NextElement(const char* p) {
    while (p && *p) {
        if (*p != '<') {
            ++p;
            continue;
        }
        // This closing tag belongs to the parent, so the search stays on one level.
        if (p[1] == '/') return nullptr;
        if (IsOther(p)) {
            p = SkipOther(p);
            continue;
        }
        return p;
    }
    return nullptr;
}

} // namespace

const char* XmlSkipElement(const char* position) {
    if (position == nullptr) return nullptr;
    const char* p = position;
    if (*p != '<') {
        while (*p && *p != '<')
            ++p;
    } else if (IsOther(p)) {
        p = SkipOther(p);
    } else if (p[1] == '/') {
        const char* end = TagEnd(p);
        p = end ? end + 1 : nullptr;
    } else {
        // Depth counts open elements. In "<a><b/></a><c/>" it is 1 after <a>, still 1 after <b/>
        // and 0 after </a>, which leaves p at <c/>. A self-closed first element ends the loop at
        // once. Names of closing tags are not compared.
        int depth = 0;
        while (p) {
            if (*p == '\0') return nullptr; // the element never closes
            if (*p != '<') {
                ++p;
                continue;
            }
            if (IsOther(p)) {
                p = SkipOther(p);
                continue;
            }
            const char* end = TagEnd(p);
            if (end == nullptr) return nullptr;
            if (p[1] == '/')
                --depth;
            else if (end[-1] != '/')
                ++depth;
            p = end + 1;
            if (depth == 0) break;
        }
    }
    if (p == nullptr) return nullptr;
    p = SkipBlanks(p);
    // Null also when the element closed properly but only blanks follow, so null alone does not
    // tell malformed text from the end.
    return *p ? p : nullptr;
}

const char* XmlElementContent(const char* element) {
    if (element == nullptr || *element != '<') return nullptr;
    const char* end = TagEnd(element);
    if (end == nullptr || end[-1] == '/') return nullptr;
    return end + 1;
}

const char* XmlFind(const char* position, const char* path) {
    if (position == nullptr || path == nullptr) return nullptr;
    const char* p = position;
    // A leading '.' starts the search inside the element at position; otherwise that element is
    // itself the first candidate.
    if (*path == '.') {
        p = XmlElementContent(p);
        ++path;
    }
    while (p) {
        const char* segEnd = strchr(path, '.');
        if (segEnd == nullptr) segEnd = path + strlen(path);
        // Each segment settles on its first match and never goes back: for "a.b", when the first
        // <a> holds no <b>, a later <a> is not tried.
        const char* element = NextElement(p);
        while (element && !NameMatches(element, path, segEnd))
            element = NextElement(XmlSkipElement(element));
        if (element == nullptr || *segEnd == '\0') return element;
        p = XmlElementContent(element);
        path = segEnd + 1;
    }
    return nullptr;
}

const char* XmlNextSibling(const char* element) {
    if (element == nullptr || *element != '<') return nullptr;
    const char* nameEnd = element + 1;
    while (!IsNameEnd(*nameEnd))
        ++nameEnd;
    const size_t nameLength = size_t(nameEnd - element - 1);
    const char* next = NextElement(XmlSkipElement(element));
    // The character after the compared part must end the name, or "item" would accept "items". It
    // is read only after the comparison succeeded, so it lies within the text.
    while (next && !(strncmp(next + 1, element + 1, nameLength) == 0 && IsNameEnd(next[1 + nameLength])))
        next = NextElement(XmlSkipElement(next));
    return next;
}

// Text must point at the '&'. One byte is written in every case. When the entity is not
// understood, that byte is '~' and only the '&' is consumed, so "&foo;" comes out as "~foo;".
const char* XmlDecodeEntity(const char* text, char* out) {
    *out = '~';
    const char* p = text + 1;
    if (*p == '#') {
        ++p;
        const bool hex = *p == 'x';
        if (hex) ++p;
        uint32_t value = 0;
        const char* digits = p;
        for (;; ++p) {
            int d;
            if (*p >= '0' && *p <= '9')
                d = *p - '0';
            else if (hex && *p >= 'a' && *p <= 'f')
                d = *p - 'a' + 10;
            else if (hex && *p >= 'A' && *p <= 'F')
                d = *p - 'A' + 10;
            else
                break;
            // Growth stops once the value reaches 0x10000, so long digit runs cannot wrap round to
            // a small number and pass the range test below.
            if (value < 0x10000) value = value * (hex ? 16 : 10) + uint32_t(d);
        }
        if (p == digits || value == 0 || value > 255) return text + 1;
        *out = char(uint8_t(value));
    } else {
        static const struct {
            const char* name;
            char c;
        } kNames[] = {{"amp", '&'}, {"apos", '\''}, {"quot", '"'}, {"lt", '<'}, {"gt", '>'}};
        bool found = false;
        for (const auto& entry : kNames) {
            if (StartsWith(p, entry.name)) {
                *out = entry.c;
                p += strlen(entry.name);
                found = true;
                break;
            }
        }
        if (!found) return text + 1;
    }
    // The ';' is optional, so "&lt" followed by other text still decodes.
    if (*p == ';') ++p;
    return p;
}

// Size includes the terminator; longer text is cut. The default serves for a missing or
// self-closed element, while "<a></a>" gives an empty string and 0.
int XmlGetText(const char* element, char* buffer, int size, const char* defaultText) {
    if (buffer == nullptr || size < 1) return -1;
    const char* p = XmlElementContent(element);
    int length = 0;
    if (p == nullptr) {
        for (const char* d = defaultText ? defaultText : ""; *d && length < size - 1; ++d)
            buffer[length++] = *d;
        buffer[length] = '\0';
        return length;
    }
    p = SkipBlanks(p);
    while (*p && length < size - 1) {
        if (*p == '<') {
            // Any other markup ends the text, so in "<a>one<b/>two</a>" only "one" is returned.
            if (!StartsWith(p, "<![CDATA[")) break;
            p += 9;
            // CDATA is copied as it stands, with entities left undecoded.
            while (*p && !StartsWith(p, "]]>") && length < size - 1)
                buffer[length++] = *p++;
            if (StartsWith(p, "]]>")) p += 3;
        } else if (*p == '&') {
            p = XmlDecodeEntity(p, &buffer[length++]);
        } else {
            buffer[length++] = *p++;
        }
    }
    while (length > 0 && IsBlank(buffer[length - 1]))
        --length;
    buffer[length] = '\0';
    return length;
}

int32_t XmlGetNumber(const char* element, int32_t defaultValue) {
    const char* p = XmlElementContent(element);
    if (p == nullptr) return defaultValue;
    p = SkipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return defaultValue;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop counting once the value exceeds 2147483648. That leaves it out of range for
        // the clamping below without overflowing 64 bits, and still lets -2147483648 through
        // exactly.
        if (value <= int64_t(INT32_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

uint32_t XmlGetAddress(const char* element, uint32_t defaultValue) {
    const char* p = XmlElementContent(element);
    if (p == nullptr) return defaultValue;
    p = SkipBlanks(p);
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (*p < '0' || *p > '9') return defaultValue;
        uint32_t value = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + uint32_t(*p - '0');
            // Testing after each digit also keeps value from overflowing.
            if (value > 255) return defaultValue;
        }
        address = address << 8 | value;
        if (part < 3) {
            if (*p != '.') return defaultValue;
            ++p;
        }
    }
    return address;
}
