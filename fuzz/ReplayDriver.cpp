// Replays a fuzz target's corpus without libFuzzer: every file named on the
// command line (folders are walked, one level) is fed to the target once.
// With FUZZ_REPLAY_SHARD=i/n only the files of a folder whose place in name
// order is i modulo n run, so that a slow corpus can be replayed in parts
// side by side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's size, so reads past the end are caught.
    std::vector<uint8_t> exact(bytes);
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    return true;
}

int main(int argc, char** argv) {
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
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            std::vector<std::filesystem::path> entries;
            for (const auto& e : std::filesystem::directory_iterator(p, ec))
                if (e.is_regular_file()) entries.push_back(e.path());
            std::sort(entries.begin(), entries.end());
            for (size_t k = shard; k < entries.size(); k += shards) {
                if (!RunFile(entries[k])) return 1;
                ++files;
            }
        } else {
            if (!RunFile(p)) return 1;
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
