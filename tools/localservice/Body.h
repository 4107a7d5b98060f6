#pragma once
// Framed messages as the service layer's connections carry them: a 12-byte
// header (kind, code word and total length, big-endian), then the body, a
// text of "key=value" lines, and its terminating zero. Values travel with
// "%XX" escapes and in double quotes when they hold a space; keys compare
// without regard to case.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace localservice {

constexpr uint32_t kHeaderSize = 12;
// Frames above this are refused: the client sends small requests.
constexpr uint32_t kMaxFrame = 1u << 20;

uint32_t KindOf(const char* four);
std::string KindText(uint32_t kind);

class Body {
public:
    Body() = default;
    // Reads the lines of a received body; a line without "=" is skipped.
    static Body Parse(const std::string& text);

    // The decoded value of key ("" when missing) and whether it is there.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    int64_t GetNumber(const std::string& key, int64_t fallback) const;
    const std::vector<std::pair<std::string, std::string>>& Lines() const { return lines_; }

    // Adds a line in order (a key given twice is written twice).
    Body& Set(const std::string& key, const std::string& value);
    Body& Set(const std::string& key, int64_t value);
    // The body as it travels, escapes applied.
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

struct Frame {
    uint32_t kind = 0;
    uint32_t code = 0;
    std::string body; // without its terminating zero
};

std::string EncodeFrame(const Frame& frame);
// Takes whole frames off the front of input. False when the stream is
// broken (a length below the header or above maxFrame); input is then of
// no further use.
bool TakeFrames(std::string& input, std::vector<Frame>& out, uint32_t maxFrame = kMaxFrame);

// `bytes` random bytes from the system's generator as hex digits (upper
// case unless asked), or an empty text when the generator fails.
std::string RandomHex(size_t bytes, bool lowerCase = false);

} // namespace localservice
