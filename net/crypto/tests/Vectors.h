#pragma once
// Readers for the published test-vector files that Debian's
// python3-cryptography-vectors package installs. Tests skip when the
// package is missing, except under the project's test command, which
// installs it: there a missing reference fails (REQUIRE_REFERENCE).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vectors {

inline std::string Root() {
    const char* const kRoots[] = {"/usr/lib/python3/dist-packages/cryptography_vectors",
                                  "/usr/local/lib/python3/dist-packages/cryptography_vectors"};
    for (const char* root : kRoots) {
        std::ifstream probe(std::string(root) + "/hashes/MD5/rfc-1321.txt");
        if (probe) return root;
    }
    return {};
}

// True when the environment says every outside reference is installed
// (TARMAC_REQUIRE_REFERENCES=1, set by the test preset).
inline bool ReferencesRequired() {
    const char* value = std::getenv("TARMAC_REQUIRE_REFERENCES");
    return value != nullptr && value[0] == '1';
}

// Skips the test when `present` is false, or fails it where references are
// required.
#define REQUIRE_REFERENCE(present, what)                                                                     \
    if (!(present)) {                                                                                        \
        if (::vectors::ReferencesRequired()) FAIL() << what << " (the test command installs it)";            \
        GTEST_SKIP() << what;                                                                                \
    }

#define REQUIRE_VECTORS(root)                                                                                \
    const std::string root = ::vectors::Root();                                                              \
    REQUIRE_REFERENCE(                                                                                       \
        !root.empty(),                                                                                       \
        "python3-cryptography-vectors is not installed; its published vectors are not checked")

inline std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Hex digits (blanks ignored) as bytes, left-padded with zeros to at least
// width bytes.
inline std::vector<uint8_t> Hex(const std::string& text, size_t width = 0) {
    std::string digits;
    for (char c : text)
        if (isxdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2) digits.insert(digits.begin(), '0');
    std::vector<uint8_t> out;
    for (size_t k = 0; k < digits.size(); k += 2)
        out.push_back(uint8_t(std::stoul(digits.substr(k, 2), nullptr, 16)));
    if (out.size() < width) out.insert(out.begin(), width - out.size(), 0);
    return out;
}

using Record = std::map<std::string, std::string>;

// "Key = value" records separated by blank lines; "[...]" section lines and
// '#' comments are passed over. Each record also gets the last section line
// under "section".
inline std::vector<Record> ReadRecords(const std::string& path) {
    std::ifstream in(path);
    std::vector<Record> records;
    Record current;
    std::string section, line;
    auto flush = [&] {
        if (!current.empty()) {
            current["section"] = section;
            records.push_back(current);
            current.clear();
        }
    };
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            flush();
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        current[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    flush();
    return records;
}

} // namespace vectors
