// Feeds arbitrary bytes to the game-path parser, the search-pattern matcher
// and the resolver (against an empty folder made once), and checks that a
// path the parser accepts can never name anything outside its root.
#include "platform/fs/Path.h"
#include "platform/fs/Root.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

platform::fs::Root& EmptyRoot() {
    static platform::fs::Root* root = [] {
        char pattern[] = "/tmp/tarmac-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        static std::string folder = made;
        std::atexit([] { ::rmdir(folder.c_str()); });
        return new platform::fs::Root(folder);
    }();
    return *root;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    platform::fs::GamePath parsed;
    const platform::fs::Status st = platform::fs::ParseGamePath(text, parsed);
    if (st) {
        for (const std::string& part : parsed.parts) {
            Check(!part.empty() && part != "." && part != "..");
            Check(part.find_first_of(std::string_view("\\/\0", 3)) == std::string::npos);
        }
        Check(parsed.drive == 0 || (parsed.drive >= 'A' && parsed.drive <= 'Z'));
    } else {
        Check(!st.message.empty());
        Check(parsed.parts.empty());
    }

    // Split the input in two for the matcher: pattern, then name.
    const size_t cut = size / 2;
    platform::fs::MatchPattern(text.substr(0, cut), text.substr(cut));

    platform::fs::Root& root = EmptyRoot();
    std::string native;
    for (auto want : {platform::fs::Root::Want::Existing, platform::fs::Root::Want::ForCreate}) {
        const platform::fs::Status rs = root.Resolve(text, want, native);
        if (rs) {
            // Only paths with no drive letter get here (no drive is mapped),
            // and the folder is empty: the root itself or one new name in it.
            Check(native == root.Folder() || native.starts_with(root.Folder() + "/"));
            Check(native.find("/../") == std::string::npos && !native.ends_with("/.."));
        } else {
            Check(native.empty());
        }
    }
    return 0;
}
