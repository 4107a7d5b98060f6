// Attribute maps under arbitrary changes and stream bytes: every SetText is
// checked against a plain reference model (codes, order, count, values),
// and a map read from the rest of the input holds only sorted keys and
// values inside its limits.
#include "InputReader.h"
#include "online/service/AttributeMap.h"
#include "online/service/PeerStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

// The entry point drives one map with SetText calls from the input while a std::map model holds
// what it should contain. Expected predicts each return code from the model, and any disagreement
// traps. The map is then walked in step with the model. Last, a second map is filled by ReadBinary
// through Reader, which serves the remaining input as a stream, and its keys and values are
// checked.
struct Reader final : Zorv::IPeerStreamReader {
    InputReader& in;
    bool past = false;
    explicit Reader(InputReader& input) : in(input) {}
    uint16_t Read16() override {
        uint8_t b[2];
        ReadBytes(b, 2);
        // High byte first: bytes 0x12, 0x34 give 0x1234.
        return uint16_t(b[0] << 8 | b[1]);
    }
    uint32_t Read32() override { return uint32_t(Read16()) << 16 | Read16(); }
    uint64_t Read64() override { return uint64_t(Read32()) << 32 | Read32(); }
    void ReadBytes(void* bytes, int32_t count) override {
        // Asked before the read, so it marks reads that begin with the input used up. It is never
        // cleared, so Error keeps reporting it.
        if (in.Done()) past = true;
        in.Bytes(bytes, size_t(count));
    }
    void ReadNested(Zorv::Serializable&) override {}
    int32_t Error() const override { return past ? Zorv::kStreamReadPastEnd : 0; }
};

int32_t Expected(const std::map<std::string, std::string>& model, const std::string& key,
                 const std::string& value, int32_t maxCount, int32_t keyLimit, int32_t valueLimit) {
    // The order of the tests decides which code wins when several apply: a key that is both too
    // long and holds a space gives kAttribBadName.
    if (key.empty()) return Zorv::kAttribEmptyName;
    if (key.find_first_of(" \t\n}\"=") != std::string::npos) return Zorv::kAttribBadName;
    // Limits are exclusive, leaving room for the terminator: a limit of 20 takes at most 19
    // characters.
    if (int32_t(key.size()) >= keyLimit) return Zorv::kAttribNameTooLong;
    if (int32_t(value.size()) >= valueLimit) return Zorv::kAttribValueTooLong;
    // A full map still takes a new value for a key it already holds.
    if (int32_t(model.size()) >= maxCount && model.count(key) == 0) return Zorv::kAttribFull;
    return 0;
}

std::string Text(InputReader& in, int32_t longest) {
    // The + 1 makes the longest length reachable: for 80, byte 80 gives 80 and byte 81 gives 0.
    const int32_t length = int32_t(in.Byte()) % (longest + 1);
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        char c = char(in.Byte());
        text.push_back(c == 0 ? 'x' : c); // a NUL would end the text early
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    InputReader in(data, size);
    const int32_t maxCount = int32_t(in.Byte() % 12);
    const int32_t sizes[4][2] = {{20, 32}, {100, 10}, {200, 200}, {64, 64}};
    const auto& request = sizes[in.Byte() % 4];
    Zorv::BoundedAttributeMap* map = Zorv::CreateAttributeMap(maxCount, request[0], request[1]);
    if (map == nullptr) return 0;
    std::map<std::string, std::string> model;
    const int32_t operations = in.Byte() % 40;
    for (int32_t i = 0; i < operations; ++i) {
        const std::string key = Text(in, 80), value = Text(in, 140);
        const int32_t code = map->SetText(key.c_str(), value.c_str());
        // Uses the limits the map reports, not the requested ones, and the model as it was before
        // this call.
        const int32_t expected =
            Expected(model, key, value, maxCount, map->MaxKeyLength(), map->MaxValueLength());
        if (code != expected) __builtin_trap();
        if (code == 0) model[key] = value;
        if (map->Count() != int32_t(model.size())) __builtin_trap();
    }
    // The entries in the model's (byte) order with the model's values.
    char key[300], value[300];
    Zorv::AttributeIterator at = map->Begin();
    auto expected = model.begin();
    while (map->Next(at, key, sizeof key)) {
        if (expected == model.end() || expected->first != key) __builtin_trap();
        if (!map->GetText(key, value, sizeof value) || expected->second != value) __builtin_trap();
        ++expected;
    }
    // Catches a walk that ended before reaching every model entry.
    if (expected != model.end()) __builtin_trap();

    // A map read from the rest of the input.
    Zorv::BoundedAttributeMap* read = Zorv::CreateAttributeMap(int32_t(in.Byte() % 12), 64, 64);
    if (read != nullptr) {
        Reader stream(in);
        read->ReadBinary(stream);
        std::string previous;
        bool first = true;
        Zorv::AttributeIterator walk = read->Begin();
        while (read->Next(walk, key, sizeof key)) {
            // Keys must strictly ascend, so duplicates trap too. The first flag lets an empty
            // first key pass, which would not compare greater than the empty previous.
            if (std::strlen(key) >= 64 || (!first && !(previous < std::string(key)))) __builtin_trap();
            if (std::strlen(read->Find(key)) >= 64) __builtin_trap();
            previous = key;
            first = false;
        }
        Zorv::DestroyAttributeMap(read);
    }
    Zorv::DestroyAttributeMap(map);
    return 0;
}
