// Replays fuzz targets' corpora without libFuzzer:
//   fuzz_replay <target> <file or folder>...
// feeds every file named (folders are walked, one level) to the named target
// once.
// With FUZZ_REPLAY_SHARD=i/n only the files of a folder whose place in name
// order is i modulo n run, so that a slow corpus can be replayed in parts
// side by side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/ReplayTargets.h"

static const FuzzReplayTarget* FindTarget(const char* name) {
    for (size_t i = 0; i < kFuzzReplayTargetCount; ++i)
        if (std::strcmp(kFuzzReplayTargets[i].name, name) == 0) return &kFuzzReplayTargets[i];
    return nullptr;
}

static bool RunFile(const FuzzReplayTarget& target, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's size, so reads past the end are caught.
    std::vector<uint8_t> exact(bytes);
    target.run(exact.empty() ? nullptr : exact.data(), exact.size());
    return true;
}

int main(int argc, char** argv) {
    const FuzzReplayTarget* target = argc > 1 ? FindTarget(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: fuzz_replay <target> <file or folder>...\n");
        if (argc > 1) std::fprintf(stderr, "replay: no fuzz target \"%s\"; the targets:\n", argv[1]);
        for (size_t i = 0; i < kFuzzReplayTargetCount; ++i) std::fprintf(stderr, "  %s\n", kFuzzReplayTargets[i].name);
        return 1;
    }
    size_t shard = 0, shards = 1;
    if (const char* spec = std::getenv("FUZZ_REPLAY_SHARD")) {
        unsigned i = 0, n = 0;
        if (std::sscanf(spec, "%u/%u", &i, &n) != 2 || n == 0 || i >= n) {
            std::fprintf(stderr, "replay: FUZZ_REPLAY_SHARD must read i/n with i < n, not \"%s\"\n", spec);
            return 1;
        }
        shard = i;
        shards = n;
    }
    int files = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> entries;
            for (const auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file()) entries.push_back(e.path());
            std::sort(entries.begin(), entries.end());
            for (size_t k = shard; k < entries.size(); k += shards) {
                if (!RunFile(*target, entries[k])) return 1;
                ++files;
            }
        } else {
            if (!RunFile(*target, p)) return 1;
            ++files;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "replay: no corpus files given\n");
        return 1;
    }
    std::printf("replay: %d inputs run\n", files);
    return 0;
}
