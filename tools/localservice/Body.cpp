/*
 * Converts between the bytes of a connection and the key and value lines the requests are read
 * from. On the way in, TakeFrames cuts whole frames off a buffer and Body::Parse splits and
 * decodes their text; on the way out, Body::Text escapes the lines and EncodeFrame adds the header
 * and the closing zero. A Body keeps its lines in order in a plain vector, so lookups are linear
 * and return the first line with the key.
 */
#include "tools/localservice/Body.h"

#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

namespace localservice {

namespace {

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool SameKey(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded, 32 apart, so the result does not depend on the locale.
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string Decode(std::string raw) {
    // Quotes come off before the escapes are decoded, so a "%22" at either end survives as part of
    // the value.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two hex digits after the sign; a cut-off "%4" or a "%zz" is copied as it
        // stands.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int hi = Hex(raw[i + 1]), lo = Hex(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi << 4 | lo));
                i += 2;
                continue;
            }
        }
        out.push_back(raw[i]);
    }
    return out;
}

void PutBe32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(uint8_t(v >> shift)));
}

uint32_t GetBe32(const std::string& s, size_t at) {
    // The casts through uint8_t stop bytes of 0x80 and above from being sign-extended into the
    // higher bits. The caller must make sure that four bytes are there.
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

} // namespace

uint32_t KindOf(const char* four) {
    // The first character lands in the highest byte: "PING" becomes 0x50494E47, which reads as the
    // same four letters on the wire.
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
           uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

std::string KindText(uint32_t kind) {
    return std::string{char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind)};
}

Body Body::Parse(const std::string& text) {
    Body body;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // The first "=" splits the line, so "A=b=c" has the value "b=c". A last line without a
        // newline is read as well.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            body.lines_.emplace_back(line.substr(0, equals), Decode(line.substr(equals + 1)));
        at = end + 1;
    }
    return body;
}

std::string Body::Get(const std::string& key) const {
    for (const auto& line : lines_)
        if (SameKey(line.first, key)) return line.second;
    return std::string();
}

bool Body::Has(const std::string& key) const {
    for (const auto& line : lines_)
        if (SameKey(line.first, key)) return true;
    return false;
}

int64_t Body::GetNumber(const std::string& key, int64_t fallback) const {
    if (!Has(key)) return fallback;
    const std::string text = Get(key);
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Leading digits are enough: "12x" gives 12, while "abc" gives the fallback.
    return end != text.c_str() ? int64_t(v) : fallback;
}

Body& Body::Set(const std::string& key, const std::string& value) {
    lines_.emplace_back(key, value);
    return *this;
}

Body& Body::Set(const std::string& key, int64_t value) {
    return Set(key, std::to_string(value));
}

std::string Body::Text() const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& line : lines_) {
        out += line.first;
        out += '=';
        const bool quoted = line.second.find(' ') != std::string::npos;
        if (quoted) out += '"';
        for (const char ch : line.second) {
            const uint8_t c = uint8_t(ch);
            // A raw newline would end the line early and a raw quote or percent sign would confuse
            // Decode, so they travel as "%0A", "%22" and "%25".
            if (c < 32 || c == '"' || c == '%' || c >= 127) {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
        if (quoted) out += '"';
        out += '\n';
    }
    return out;
}

std::string EncodeFrame(const Frame& frame) {
    std::string out;
    PutBe32(out, frame.kind);
    PutBe32(out, frame.code);
    // The length covers header, body and zero: a body of 4 bytes gives 12 + 4 + 1 = 17.
    PutBe32(out, uint32_t(kHeaderSize + frame.body.size() + 1));
    out += frame.body;
    out.push_back('\0');
    return out;
}

bool TakeFrames(std::string& input, std::vector<Frame>& out, uint32_t maxFrame) {
    size_t at = 0;
    bool whole = true;
    while (input.size() - at >= kHeaderSize) {
        const uint32_t total = GetBe32(input, at + 8);
        // This check comes before the subtraction below, where a length under 12 would wrap
        // around. Frames taken earlier in the loop are still delivered.
        if (total < kHeaderSize || total > maxFrame) {
            whole = false;
            break;
        }
        // The rest of this frame has not arrived; its start stays in input for the next call.
        if (input.size() - at < total) break;
        Frame frame;
        frame.kind = GetBe32(input, at);
        frame.code = GetBe32(input, at + 4);
        frame.body = input.substr(at + kHeaderSize, total - kHeaderSize);
        const size_t zero = frame.body.find('\0');
        if (zero != std::string::npos) frame.body.resize(zero);
        at += total;
        out.push_back(std::move(frame));
    }
    // Erasing once after the loop avoids moving the remaining bytes for each frame.
    input.erase(0, at);
    return whole;
}

std::string RandomHex(size_t bytes, bool lowerCase) {
    std::vector<unsigned char> raw(bytes);
    // Callers must test for the empty text, as it stands for no random bytes at all.
    if (RAND_bytes(raw.data(), int(raw.size())) != 1) return std::string();
    const char* hex = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace localservice
