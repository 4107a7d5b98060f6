// Stat keys are built from qualifier patterns and arguments that come from
// outside (blueprint and race-day GUIDs, hub keys). The input chooses the
// statistic id, a qualifier and up to four arguments, each a text or a
// number. Checked: the key is terminated, at most 31 characters and its
// length is the one answered; it starts with the id in eight upper-case
// hexadecimal digits and '_'; a qualifier without '%' is copied as it
// stands, and a text argument under "%s" is copied as it stands whatever
// '%' it holds (never run through a formatter).
//
// Input: {id (4 bytes, little-endian), qualifier length, qualifier bytes,
// argument count, then per argument a kind byte (even: text, odd: number)
// and a text length with the text's bytes or a number of 4 bytes}.
#include "online/play/stats/StatKey.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    std::string Text(size_t length) {
        std::string s;
        while (length-- > 0 && at < size)
            s.push_back(char(data[at++]));
        return std::string(s.c_str()); // up to a terminator inside
    }
};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "stat_keys: %s\n", what);
        std::abort();
    }
}

std::string Cut(const std::string& s) {
    return s.substr(0, OnlineStats::kStatKeySize - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const uint32_t id = in.Word();
    const std::string qualifier = in.Text(in.Byte());
    const int count = in.Byte() % 5;
    std::vector<std::string> texts;
    texts.reserve(4);
    std::vector<OnlineStats::StatKeyArg> args;
    for (int i = 0; i < count; ++i) {
        if (in.Byte() % 2 == 0) {
            texts.push_back(in.Text(in.Byte()));
            args.emplace_back(texts.back().c_str());
        } else {
            args.emplace_back(in.Word());
        }
    }

    char key[OnlineStats::kStatKeySize];
    std::memset(key, 0x55, sizeof(key));
    const int length =
        OnlineStats::BuildStatKey(key, id, qualifier.c_str(), args.empty() ? nullptr : args.data(), count);
    Check(std::memchr(key, '\0', sizeof(key)) != nullptr, "the key is not terminated");
    Check(length >= 0 && length <= OnlineStats::kStatKeySize - 1, "the length is out of range");
    Check(size_t(length) == std::strlen(key), "the length answered is not the key's");
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%08X_", unsigned(id));
    Check(std::strncmp(key, prefix, 9) == 0, "the key does not start with the id");

    if (qualifier.find('%') == std::string::npos)
        Check(key == Cut(prefix + qualifier), "a plain qualifier is not copied");
    if (count >= 1 && !texts.empty() && !args.empty() && args[0].kind == OnlineStats::StatKeyArg::Text) {
        char direct[OnlineStats::kStatKeySize];
        OnlineStats::MakeStatKey(direct, id, "%s", texts.front().c_str());
        Check(direct == Cut(prefix + texts.front()), "a text argument is not copied as it stands");
    }
    return 0;
}
