// tarmac-mkdata: writes the sample data folder (tools/mkdata/SampleData.h),
// on which the program runs without game data of its own.
#include "tools/mkdata/SampleData.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] = "usage: tarmac-mkdata FOLDER\n"
                      "  writes the sample data folder into FOLDER (made when missing); other files\n"
                      "  in FOLDER are left alone. The same bytes on every run.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An empty name or one with a leading dash is refused, so a mistyped option does not become a
    // folder. Wrong usage returns 2, a failed write 1.
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    if (!SampleData::Write(argv[1], error)) {
        std::fprintf(stderr, "tarmac-mkdata: %s\n", error.c_str());
        return 1;
    }
    // Write reports only success or an error, so the set is built again for the totals, which
    // match because each build gives the same bytes.
    size_t bytes = 0;
    const std::vector<SampleData::File> files = SampleData::Build();
    for (const SampleData::File& f : files)
        bytes += f.bytes.size();
    std::printf("tarmac-mkdata: wrote %zu files (%zu bytes) into %s\n", files.size(), bytes, argv[1]);
    return 0;
}
